/*
 * Runs ASync::Copy from files, pipes and a TCP connection into a pipe, and checks the bytes that
 * arrive and the outcome reported. The copier writes at one end while the reader event, served by
 * the same multiplexer, empties the other end into received and stops the loop at end of file.
 * That end comes only when no write descriptor is left, so Drain closes the fixture's own and
 * depends on the copier to let go of its hold. With a flush mask of 0 the copier completes without
 * waiting for a further event on the destination.
 */
#include "core/ASyncCopy.h"

#include "tests/core/LoopHelpers.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using Status = ASync::Copy::Status;

// Collects what arrives at the read end of the destination pipe, and the copier's outcomes.
class ASyncCopyTest : public testing::Test {
protected:
    ASyncCopyTest() {
        // One thread serves both ends, so a blocking write to a full pipe, or a read from an empty
        // one, would stall the very loop that has to relieve it.
        fcntl(destination.write.lowlevel_fd(), F_SETFL, O_NONBLOCK);
        fcntl(destination.read.lowlevel_fd(), F_SETFL, O_NONBLOCK);
        copy.Bind(&ASyncCopyTest::OnCopied, this);
        reader.Bind("reader", &ASyncCopyTest::OnReadable, this);
    }

    void OnCopied(Status::Type status) { statuses.push_back(status); }

    void OnReadable(int fd, short revents) {
        // A pipe whose writers are gone can show POLLHUP without POLLIN, and the read that returns
        // 0 must still take place to end the loop.
        if (!(revents & (POLLIN | POLLHUP)))
            return;
        char data[4096];
        ssize_t n;
        // Ends with -1 when the pipe is empty for now and with 0 at its end; only the second
        // finishes the run.
        while ((n = read(fd, data, sizeof data)) > 0)
            received.append(data, n);
        if (n == 0) {
            reader.Release();
            multiplexer.terminate();
        }
    }

    // Runs the loop until the destination reaches its end.
    void Drain() {
        // The copier keeps its own hold on the write end, so pending data still arrives after this
        // close.
        destination.write.close();
        reader.Schedule(destination.read, POLLIN);
        LoopDeadline deadline(5000);
        multiplexer.run(false, true);
    }

    static ASync::Copy::EventsParams Flush(int mask) {
        ASync::Copy::EventsParams events;
        events.flush = mask;
        return events;
    }

    Pipe destination;
    ASync::Copy copy;
    Event reader;
    std::string received;
    std::vector<Status::Type> statuses;
};

TEST_F(ASyncCopyTest, FileArrivesIdenticalThroughPipe) {
    // More than the 65536 bytes a Linux pipe holds by default, so the copier has to wait for the
    // reader and resume. The fixed seed gives the same bytes on each run.
    std::string content(200000, '\0');
    std::mt19937 random(7);
    for (char& c : content)
        c = static_cast<char>(random());
    // The temporary stream is destroyed at the end of this statement, which flushes the content
    // before the file is opened for reading.
    std::ofstream("/var/tmp/source.bin", std::ios::binary) << content;
    Fd source(open("/var/tmp/source.bin", O_RDONLY));
    ASSERT_TRUE(source.is_valid());

    copy.Start(source, destination.write);
    Drain();
    EXPECT_EQ(content.size(), received.size());
    // Compared as a bool, so that a mismatch does not print 200000 random bytes.
    EXPECT_TRUE(content == received);
    EXPECT_EQ(std::vector<Status::Type>{Status::Done}, statuses);
}

TEST_F(ASyncCopyTest, EmptySourceCompletesWithoutWriting) {
    Pipe source;
    source.write.close();
    copy.set_events(Flush(0));
    // Changing the masks while no copy runs reports nothing.
    EXPECT_TRUE(statuses.empty());
    copy.Start(source.read, destination.write);
    EXPECT_EQ(std::vector<Status::Type>{Status::Done}, statuses);

    // With a flush mask the copier waits for the destination's flush event.
    statuses.clear();
    copy.set_events(Flush(POLLWRNORM));
    Pipe again;
    again.write.close();
    copy.Start(again.read, destination.write);
    EXPECT_TRUE(statuses.empty());
    Drain();
    EXPECT_EQ("", received);
    EXPECT_EQ(std::vector<Status::Type>{Status::Done}, statuses);
}

TEST_F(ASyncCopyTest, StopDeliversPendingBytes) {
    // A destination of one page that nobody reads yet: the fifth buffer must wait.
    ASSERT_EQ(4096, fcntl(destination.write.lowlevel_fd(), F_SETPIPE_SZ, 4096));
    Pipe source;
    source.put(std::string(8000, 's').c_str());
    copy.set_events(Flush(0));
    copy.Start(source.read, destination.write);
    ASSERT_TRUE(statuses.empty());
    // Four buffers of 1024 fill the 4096 bytes of the pipe, and the fifth is already read but
    // unwritten. Stop takes nothing more from the source but still delivers that one: 5 * 1024 =
    // 5120 bytes arrive and 8000 - 5120 = 2880 remain.
    copy.Stop();
    Drain();
    EXPECT_EQ(std::string(5 * 1024, 's'), received);
    EXPECT_EQ(std::vector<Status::Type>{Status::Done}, statuses);
    char rest[8000];
    EXPECT_EQ(8000 - 5 * 1024, read(source.read.lowlevel_fd(), rest, sizeof rest));
}

TEST_F(ASyncCopyTest, ChangingMasksOrBufferCancelsRun) {
    Pipe source;
    // The source stays empty with its writer open, so a blocking read would hang; this way the
    // copy is still running when the masks change.
    source.read.NonBlock();
    copy.set_bufsize(16);
    copy.Start(source.read, destination.write);
    copy.set_events(ASync::Copy::EventsParams());
    EXPECT_EQ(std::vector<Status::Type>{Status::Cancelled}, statuses);
    // The run was cancelled above, so there is none left to cancel and no second status.
    copy.set_bufsize(32);
    EXPECT_EQ(1u, statuses.size());

    copy.Start(source.read, destination.write);
    copy.set_bufsize(64);
    EXPECT_EQ((std::vector<Status::Type>{Status::Cancelled, Status::Cancelled}), statuses);
}

TEST_F(ASyncCopyTest, EmptyBufferEndsAtOnce) {
    Pipe source;
    source.put("data");
    // With no room for data the run ends as Done within Start, although four bytes are waiting.
    copy.set_bufsize(0);
    statuses.clear();
    copy.set_events(Flush(0));
    copy.Start(source.read, destination.write);
    EXPECT_EQ(std::vector<Status::Type>{Status::Done}, statuses);
}

TEST_F(ASyncCopyTest, DestinationErrorWhileFlushingFails) {
    Pipe source;
    source.write.close();
    // A pipe never reports this flush event; the closed reader then shows as an error.
    copy.set_events(Flush(POLLPRI));
    copy.Start(source.read, destination.write);
    // A write end without readers polls as POLLERR, which poll reports even when it was not asked
    // for.
    destination.read.close();
    destination.write.close();
    // Keeps the loop polling until the deadline once the copier is done.
    Pipe idle;
    reader.Schedule(idle.read, POLLIN);
    LoopDeadline deadline(300);
    multiplexer.run(false, true);
    EXPECT_EQ(std::vector<Status::Type>{Status::Failed}, statuses);
}

TEST_F(ASyncCopyTest, WithoutHandlerCompletionReleasesDescriptors) {
    // Completion now shows only in the pipe reaching its end, which requires the copier to drop
    // the write end.
    copy.UnBind();
    Pipe source;
    source.put("abc");
    source.write.close();
    copy.set_events(Flush(0));
    copy.Start(source.read, destination.write);
    Drain();
    EXPECT_EQ("abc", received);
    EXPECT_TRUE(statuses.empty());
}

// A TCP peer that sends some bytes and then resets the connection, once the bytes went
// through the copier.
class ResetPeer : public ASyncCopyTest {
public:
    void OnResetReadable(int fd, short revents) {
        std::string::size_type const before = received.size();
        OnReadable(fd, revents);
        if (before == 0 && !received.empty()) {
            // Lingering for 0 seconds makes close send a reset instead of an orderly end, so a
            // later read on the client fails rather than returning 0.
            linger abort = {1, 0};
            setsockopt(peer.lowlevel_fd(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            peer.close();
        }
        if (!statuses.empty())
            multiplexer.terminate();
    }

protected:
    Fd peer;
};

TEST_F(ResetPeer, ReadErrorAfterDataIsAnError) {
    Fd listener(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(0, bind(listener.lowlevel_fd(), reinterpret_cast<sockaddr*>(&address), length));
    ASSERT_EQ(0, listen(listener.lowlevel_fd(), 1));
    getsockname(listener.lowlevel_fd(), reinterpret_cast<sockaddr*>(&address), &length);
    Fd client(socket(AF_INET, SOCK_STREAM, 0));
    ASSERT_EQ(0, connect(client.lowlevel_fd(), reinterpret_cast<sockaddr*>(&address), length));
    peer = Fd(accept(listener.lowlevel_fd(), nullptr, nullptr));
    ASSERT_TRUE(peer.is_valid());
    ASSERT_EQ(5, write(peer.lowlevel_fd(), "hello", 5));
    // The connection stays open after the five bytes, and a blocking read for more would stop the
    // loop before the reader could trigger the reset.
    client.NonBlock();

    copy.set_events(Flush(0));
    copy.Start(client, destination.write);
    reader.Bind("reader", &ResetPeer::OnResetReadable, this);
    reader.Schedule(destination.read, POLLIN);
    LoopDeadline deadline(3000);
    multiplexer.run(false, true);
    EXPECT_EQ("hello", received);
    EXPECT_EQ(std::vector<Status::Type>{Status::Failed}, statuses);
}

} // namespace
