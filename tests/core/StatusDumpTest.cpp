/*
 * Checks the text form of poll events and the status table that the multiplexer dumps. The table
 * is compared character by character, so the clock is pinned to keep durations at 0 and the dump
 * is taken from a deferred call inside a running loop. Descriptor numbers vary between runs and
 * are filled into the expected text.
 */
#include "core/Dpc.h"
#include "core/Event.h"
#include "core/Multiplexer.h"
#include "core/Profile.h"

#include "LoopHelpers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

// 0x19 is 0x01 + 0x08 + 0x10, giving three names. The eleven known names fill the bits of 0x7FF,
// so 0x800 is the first bit without a name and yields nothing.
TEST(PollEventAsText, NamesTheKnownBitsInOrder) {
    EXPECT_EQ("POLLIN|POLLERR|POLLHUP", PollEventAsText(0x19));
    EXPECT_EQ("", PollEventAsText(0));
    EXPECT_EQ("", PollEventAsText(0x800));
    EXPECT_EQ("POLLIN|POLLPRI|POLLOUT|POLLERR|POLLHUP|POLLNVAL|POLLRDNORM|POLLRDBAND|POLLWRNORM|"
              "POLLWRBAND|POLLMSG",
              PollEventAsText(0x7FF));
}

// The fd column is five wide: one digit sits at the centre, two lean left.
std::string fdCell(int fd) {
    // The result is five characters wide for descriptors below 100: 7 gives two blanks on either
    // side, 12 gives one before and two after.
    return fd < 10 ? "  " + std::to_string(fd) + "  " : " " + std::to_string(fd) + "  ";
}

// Dumps from the deferred call right before the first poll, when the events are active.
struct Dumper {
    void OnRun() {
        // Ending the loop here, after the dump, means that neither event has been serviced, so the
        // table shows a count of 0.
        if (++runs == 2) {
            multiplexer.dump(text);
            multiplexer.terminate();
        }
    }
    int runs = 0;
    std::ostringstream text;
    Dpc dpc;
};

struct Reader {
    void OnRead(int, short) {}
};

// One event is bound and waits for two poll bits; the other is scheduled without Bind() and with
// no bits. The table must show the first by name as attached, and the second as "Unknown", with an
// empty event column and unattached.
TEST(StatusDump, ListsMeasuresPointsAndActiveEvents) {
    PinnedClock clock(1000); // every duration is 0
    Profile::Point point("probe");
    Pipe pipe;
    Reader reader;
    Event watched, idle;
    watched.Bind("reader", &Reader::OnRead, &reader);
    watched.Schedule(pipe.read, POLLIN | POLLPRI);
    idle.Schedule(pipe.write, 0);
    Dumper dumper;
    dumper.dpc.Bind(&dumper, &Dumper::OnRun);
    dumper.dpc.Activate();
    multiplexer.run(false, true);

    const std::string delimiter =
        "+----------------------------------------+------------------------------+----------+"
        "----------+-----+------------------------------------------------------------+\n";
    const std::string measure = "|                min=0 max=0 avg=0 counter=0                 |\n";
    // The loop's measures live as long as the process: only their form is fixed here.
    const std::string text = dumper.text.str();
    std::istringstream lines(text);
    // The counters of these three lines carry over from earlier runs in the same process, so they
    // are matched by pattern.
    for (char const* name : {"dpc", "event", "timer"}) {
        std::string line;
        std::getline(lines, line);
        EXPECT_THAT(line, ::testing::MatchesRegex(std::string(name) +
                                                  " transition measurement \\(min/max/cur/"
                                                  "counter\\): min=[0-9]+ max=[0-9]+ avg=[0-9]+ "
                                                  "counter=[0-9]+"));
    }
    // After three getline calls the read position is the start of the fourth line, from where the
    // text is fully predictable.
    const std::string rest = text.substr(static_cast<std::size_t>(lines.tellg()));
    EXPECT_EQ(
        "[probe]: min=0 max=0 avg=0 counter=0\n" + delimiter +
            "|                  name                  |            events            |  count   "
            "| handler  | fd  |                          measure                           |\n" +
            delimiter +
            "|                 reader                 |        POLLIN|POLLPRI        |    0     "
            "| attached |" +
            fdCell(watched.lowlevel_fd()) + measure +
            "|                Unknown                 |                              |    0     "
            "|unattached|" +
            fdCell(idle.lowlevel_fd()) + measure + delimiter + "\n",
        rest);
}

} // namespace
