/*
 * Checks the syslog client from the daemon's side. The fixture binds a socket at /dev/log, the
 * tests write through syslogManager or a stream buffer on top of it, and what arrives is split at
 * its NULs and matched against the expected priority, identity and text. Records collect in a
 * batch, so a test has to flush the stream or call sendmsg before it can receive them.
 * syslogManager outlives the single test, so TearDown closes it along with the socket.
 */
#include "core/SysLog.h"

#include "tests/core/LogSocket.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

namespace {

// A syslog daemon's socket at "/dev/log" of the test's own /dev.
class SysLogTest : public testing::Test {
protected:
    void SetUp() override { Listen(SOCK_DGRAM); }

    void TearDown() override {
        syslogManager.closelog();
        close(receiver_);
        unlink("/dev/log");
    }

    // Overwrites receiver_ without closing it, so a test that listens again closes the old
    // descriptor first. A failed ASSERT leaves only this function, not the test that called it.
    void Listen(int type) {
        receiver_ = BindLogSocket(type, 2);
        ASSERT_GE(receiver_, 0);
    }

    // One datagram; empty when none arrives in time.
    std::string Receive(int flags = 0) {
        // recv cuts a datagram that does not fit and drops the rest, so the buffer is far larger
        // than the biggest batch here, about 13 KB.
        char data[70000];
        ssize_t const n = recv(receiver_, data, sizeof data, flags);
        // A timeout or error (-1) and an empty datagram (0) both give an empty string. The length
        // is passed along because the data holds NULs.
        return n > 0 ? std::string(data, n) : std::string();
    }

    // Cuts at each NUL, so two NULs in a row give an empty record. After the loop, start stands
    // behind the last NUL and equals the size only if nothing trails it; a tail without a NUL is
    // not returned but fails the check. An empty datagram passes and gives no records, so callers
    // check the count or use at(0).
    static std::vector<std::string> Records(std::string const& datagram) {
        std::vector<std::string> records;
        std::string::size_type start = 0;
        for (auto end = datagram.find('\0'); end != std::string::npos;
             start = end + 1, end = datagram.find('\0', start))
            records.push_back(datagram.substr(start, end - start));
        EXPECT_EQ(datagram.size(), start) << "every record ends with a NUL";
        return records;
    }

    // Matches a record of the given priority and identity against the message.
    static void ExpectRecord(std::string const& record, int priority, std::string const& message,
                             std::string const& identity = "orv-test") {
        // The identity becomes part of the regular expression, so callers escape characters such
        // as brackets. The time is checked by its shape only, with a day below 10 padded by a
        // blank.
        std::regex const form("<" + std::to_string(priority) +
                              R"(>[A-Z][a-z]{2} [ 123]\d [0-2]\d:[0-5]\d:[0-6]\d )" + identity +
                              ": (.*)");
        std::smatch match;
        // Leaves the helper on a mismatch, since match[1] holds no text then.
        ASSERT_TRUE(std::regex_match(record, match, form)) << record;
        EXPECT_EQ(message, match[1].str());
    }

    int receiver_ = -1;
};

// The daemon's output stream: notice of the daemon facility.
class OutputStream : public SysLogTest {
protected:
    // LOG_NDELAY connects at once, so the base class has to bind the socket before openlog is
    // called.
    void SetUp() override {
        SysLogTest::SetUp();
        syslogManager.openlog("orv-test", LOG_NDELAY, 0);
    }

    // LOG_DAEMON is 3 << 3 = 24 and LOG_NOTICE is 5, which makes the 29 expected in the records.
    // The buffer is declared before the stream that points to it, so it is built first and
    // destroyed last.
    ManagedSysLogStreamBuf buffer{LOG_DAEMON, LOG_NOTICE};
    std::ostream out{&buffer};
};

TEST_F(OutputStream, LineBecomesOneRecord) {
    out << "hello" << std::endl;
    std::string const datagram = Receive();
    ASSERT_EQ('\0', datagram.back());
    std::vector<std::string> const records = Records(datagram);
    ASSERT_EQ(1u, records.size());
    ExpectRecord(records[0], 29, "hello");
}

TEST_F(OutputStream, LinesOfOneFlushShareOneDatagram) {
    // The text must never serve as a format: "%s %d" has to arrive as written. The empty line
    // counts as a record of its own.
    out << "one\n\ntwo %s %d\n";
    out << "three" << std::flush;
    std::vector<std::string> const records = Records(Receive());
    ASSERT_EQ(4u, records.size());
    ExpectRecord(records[0], 29, "one");
    ExpectRecord(records[1], 29, "");
    ExpectRecord(records[2], 29, "two %s %d");
    ExpectRecord(records[3], 29, "three");
}

TEST_F(OutputStream, PartialLineWaitsForItsEnd) {
    out << "par" << std::flush;
    // MSG_DONTWAIT returns at once, so proving that nothing was sent does not cost the receive
    // timeout.
    EXPECT_EQ("", Receive(MSG_DONTWAIT));
    out << "tial" << std::endl;
    std::vector<std::string> const records = Records(Receive());
    ASSERT_EQ(1u, records.size());
    ExpectRecord(records[0], 29, "partial");
}

TEST_F(OutputStream, LongLineIsCutTo1023Characters) {
    std::string const line(2000, 'x');
    out << line << std::endl;
    std::string const datagram = Receive();
    ASSERT_EQ(1024u, datagram.size());
    std::string const record = Records(datagram).at(0);
    // The limit covers the header as well. The first ": " ends the identity, as the colons in the
    // time have no blank behind them. With "<29>", 16 characters of time and "orv-test" it stands
    // at 28, which leaves 1023 - 28 - 2 = 993 characters of text.
    ExpectRecord(record, 29, line.substr(0, 1023 - record.find(": ") - 2));
}

TEST_F(OutputStream, FullBufferGoesOutWithoutLineEnd) {
    // Five characters more than 16383. The first 16383 leave as one record, cut to 1023
    // characters, and the other five stay in the buffer until the line ends.
    std::string const text(16383 + 5, 'y');
    out << text;
    std::vector<std::string> const records = Records(Receive());
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(1023u, records[0].size());
    EXPECT_EQ("", Receive(MSG_DONTWAIT));
    out << std::endl;
    ExpectRecord(Records(Receive()).at(0), 29, "yyyyy");
}

TEST_F(SysLogTest, PriorityTakesDefaultFacility) {
    // A default facility of 0 gives LOG_USER, and a facility within the priority wins over the
    // default. 0x400 lies outside the facility bits, which spoils the whole default: LOG_LOCAL1 is
    // ignored as well and LOG_USER | LOG_ERR, 11, is sent.
    struct Case {
        int facility;
        int priority;
        int expected;
    } const cases[] = {
        {0, LOG_ERR, LOG_USER | LOG_ERR},
        {LOG_LOCAL0, LOG_DEBUG, LOG_LOCAL0 | LOG_DEBUG},
        {LOG_LOCAL0, LOG_DAEMON | LOG_INFO, LOG_DAEMON | LOG_INFO},
        {0x400 | LOG_LOCAL1, LOG_ERR, LOG_USER | LOG_ERR},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.expected);
        syslogManager.closelog();
        syslogManager.openlog("orv-test", LOG_NDELAY, c.facility);
        syslogManager.syslog(c.priority, "value %d", 7);
        syslogManager.sendmsg();
        ExpectRecord(Records(Receive()).at(0), c.expected, "value 7");
        // Back to the client's own default for the next case.
        syslogManager.openlog("orv-test", LOG_NDELAY, LOG_USER);
    }
}

TEST_F(SysLogTest, PidOptionAndEmptyIdentity) {
    syslogManager.openlog("orv-test", LOG_NDELAY | LOG_PID, 0);
    syslogManager.syslog(LOG_DAEMON | LOG_NOTICE, "up");
    // Opening again changes identity and options for later records only. The first record stays in
    // the batch with its PID, and both leave in one datagram.
    syslogManager.openlog("", LOG_NDELAY, 0);
    syslogManager.syslog(LOG_DAEMON | LOG_NOTICE, "bare");
    syslogManager.sendmsg();
    std::vector<std::string> const records = Records(Receive());
    ASSERT_EQ(2u, records.size());
    ExpectRecord(records[0], 29, "up", "orv-test\\[" + std::to_string(getpid()) + "\\]");
    // An empty identity drops the ": " too, so the text follows the time directly and ExpectRecord
    // cannot match it.
    EXPECT_TRUE(std::regex_match(records[1], std::regex(R"(<29>[A-Z][a-z]{2} [ 123]\d \S+ bare)")))
        << records[1];
}

TEST_F(SysLogTest, BatchGoesOutOnceThreeQuartersFull) {
    syslogManager.openlog("orv-test", LOG_NDELAY, 0);
    std::string const text(980, 'z');
    int sent = 0;
    // Looks for a datagram before each write, so the loop ends on the pass after the write that
    // caused the sending, and sent includes that write. A record has 1011 bytes with its NUL:
    // twelve make 12132, thirteen make 13143. The bound of 20 ends the loop if nothing is ever
    // sent.
    for (; sent < 20 && Receive(MSG_DONTWAIT).empty(); ++sent)
        syslogManager.syslog(LOG_NOTICE, "%s", text.c_str());
    // Records of about 1010 bytes: the thirteenth takes the batch beyond 12288 bytes.
    EXPECT_EQ(13, sent);
}

TEST_F(SysLogTest, ConnectsWithoutDelayOptionAtFirstRecord) {
    syslogManager.openlog("orv-test", 0, 0);
    EXPECT_EQ(-1, syslogManager.fd());
    syslogManager.syslog(LOG_NOTICE, "late");
    // Writing the record opens the socket, before sendmsg is called.
    EXPECT_GT(syslogManager.fd(), 0);
    syslogManager.sendmsg();
    // 13 is LOG_USER, 8, plus LOG_NOTICE, 5, as the default facility was given as 0.
    ExpectRecord(Records(Receive()).at(0), 13, "late");
}

TEST_F(SysLogTest, StreamSocketIsTakenWhenDatagramRefused) {
    close(receiver_);
    Listen(SOCK_STREAM);
    syslogManager.openlog("orv-test", LOG_NDELAY, 0);
    // openlog has already connected by now, and the connection waits in the socket's queue, so one
    // thread can play both sides.
    int const connection = accept(receiver_, nullptr, nullptr);
    ASSERT_GE(connection, 0);
    syslogManager.syslog(LOG_NOTICE, "over %s", "stream");
    syslogManager.syslog(LOG_NOTICE, "second");
    syslogManager.sendmsg();
    std::string received;
    char data[4096];
    // A stream keeps no borders between messages, so the two records may come in one read or in
    // several. Two NULs mean that both are complete.
    while (std::count(received.begin(), received.end(), '\0') < 2) {
        ssize_t const n = recv(connection, data, sizeof data, 0);
        ASSERT_GT(n, 0);
        received.append(data, n);
    }
    std::vector<std::string> const records = Records(received);
    ASSERT_EQ(2u, records.size());
    ExpectRecord(records[0], 13, "over stream");
    ExpectRecord(records[1], 13, "second");
    close(connection);
}

TEST_F(SysLogTest, WithoutDaemonRecordsAreDropped) {
    close(receiver_);
    unlink("/dev/log");
    receiver_ = -1;
    syslogManager.openlog("orv-test", LOG_NDELAY, 0);
    syslogManager.syslog(LOG_NOTICE, "lost");
    EXPECT_EQ(-1, syslogManager.fd());
    // The record was dropped when it was written, not kept for later, so there is nothing to send.
    EXPECT_EQ(0, syslogManager.sendmsg());
    Listen(SOCK_DGRAM);
    // This write connects by itself once the socket is back; no further openlog is needed.
    syslogManager.syslog(LOG_NOTICE, "found");
    syslogManager.sendmsg();
    std::vector<std::string> const records = Records(Receive());
    ASSERT_EQ(1u, records.size());
    ExpectRecord(records[0], 13, "found");
}

} // namespace
