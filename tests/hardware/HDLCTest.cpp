/*
 * Exercises an HDLC channel on the simulated MCC and multiplexer devices, from activation through
 * reading and writing to failure. Activate sets up the channel and finds its MCC number, through
 * which a test feeds frames in, fills the channel or looks at what was sent. Readiness, frames and
 * read errors are reported from the event loop to the journal, so tests run the loop until the
 * journal has the expected number of events. The count includes the first ready, which comes
 * before the frames if the loop runs before any are queued.
 */
#include "HardwareTest.h"

#include "board/Requests.h"
#include "board/simulated/Hal.h"
#include "board/simulated/Mcc.h"
#include "hardware/HDLC.h"
#include "hardware/HwMux.h"
#include "net/Packet.h"

#include <cerrno>
#include <cstdint>
#include <functional>

namespace {

using board::sim::Hal;
using board::sim::Mcc;
using Bytes = std::vector<std::uint8_t>;

// Keeps what the channel reports, in order.
class Journal : public HDLC::Notify {
public:
    void on_hdlc_receive(Packet& packet) override {
        // Copies the bytes, so the journal does not depend on the packet after the callback
        // returns.
        frames.emplace_back(packet.data(), packet.data() + packet.length());
        // Recorded before the hook runs, so the event is kept even when the hook deactivates the
        // channel.
        events.push_back("rx");
        if (onReceive)
            onReceive();
    }
    void on_hdlc_error(Cause::Type cause) override {
        events.push_back("error " + std::to_string(cause));
    }
    void on_hdlc_ready() override { events.push_back("ready"); }

    std::vector<Bytes> frames;
    std::vector<std::string> events;
    std::function<void()> onReceive;
};

// An empty list gives a packet of length 0, which the write test uses.
Packet Frame(Bytes const& bytes) {
    Packet packet;
    packet.reserve_head(0);
    unsigned char* at = packet.put(static_cast<unsigned int>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), at);
    return packet;
}

class HDLCTest : public HardwareTest {
protected:
    HDLCTest() {
        channel.trunk(1);
        channel.bind(&journal);
    }

    // Activates on trunk 1 timeslot 5 and returns the MCC channel's number.
    int Activate(int mode = 0, int tdm = 37, int transmit = -1) {
        HDLC::Params params;
        params.trunk = 1;
        params.timeslot = 5;
        params.tdm = tdm;
        params.transmit = transmit;
        params.mode = mode;
        channel.params(params);
        if (!channel.activate())
            return -1;
        // The last number listed is taken as the new channel's. A result of -1 stands for a failed
        // activation or an empty list.
        auto const numbers = mcc.channels();
        return numbers.empty() ? -1 : numbers.back();
    }
    // Runs the loop until the journal holds count events.
    bool RunUntilEvents(std::size_t count) {
        return RunUntil([&] { return journal.events.size() >= count; });
    }

    Hal& hal = simulator.device<Hal>();
    Mcc& mcc = simulator.device<Mcc>();
    // The journal and the multiplexer are declared before the channel that is given both. Members
    // are destroyed in reverse order, so the two outlive it.
    Journal journal;
    FreshPlain<HwMux> mux;
    HDLC channel{mux};
};

TEST_F(HDLCTest, ModeSelectsChannelTypeAndPaths) {
    struct Case {
        int mode;
        int type;
        int transmit; // the output the MCC channel drives
    } const cases[] = {{0, 3, 37}, {1, 0, 37}, {2, 1, 900}};
    for (auto const& c : cases) {
        // Output 900 is passed in each mode, but modes 0 and 1 transmit on the tdm channel 37;
        // mode 2 alone uses 900.
        int const number = Activate(c.mode, 37, 900);
        ASSERT_GE(number, 0) << c.mode;
        EXPECT_EQ(mcc.channel(number)->params.type, c.type) << c.mode;
        EXPECT_EQ(mcc.channel(number)->params.rx_size, 512);
        EXPECT_EQ(mcc.channel(number)->params.rx_threshold, 1);
        EXPECT_EQ(mcc.channel(number)->params.tx_threshold, 4);
        // The two directions are separate connections: the MCC channel feeds the transmit output,
        // and channel 37 feeds the MCC channel.
        EXPECT_EQ(hal.output(c.transmit).source, number) << c.mode;
        EXPECT_EQ(hal.output(number).source, 37) << c.mode;
        EXPECT_TRUE(channel.is_open());
    }
    EXPECT_EQ(mcc.channels().size(), 1u) << "reactivation closes the old channel";
}

TEST_F(HDLCTest, ReadsFrameByFrameAndWrites) {
    int const number = Activate();
    ASSERT_GE(number, 0);
    ASSERT_TRUE(RunUntilEvents(1));
    EXPECT_EQ(journal.events, std::vector<std::string>{"ready"});
    EXPECT_TRUE(channel.is_ready());

    ASSERT_TRUE(mcc.receive(number, {1, 2, 3}));
    // Both frames are queued before the loop runs again and must still arrive as two, not joined.
    // With the ready before them that makes three events.
    ASSERT_TRUE(mcc.receive(number, {4, 5}));
    ASSERT_TRUE(RunUntilEvents(3));
    EXPECT_EQ(journal.frames, (std::vector<Bytes>{{1, 2, 3}, {4, 5}}));
    EXPECT_EQ(channel.statistics().rxSU, 2u);

    Packet frame = Frame({9, 8, 7});
    EXPECT_TRUE(channel.hdlc_transmit(frame));
    // An empty packet is accepted but neither sent nor counted, so one frame and a txSU of 1
    // remain.
    Packet empty = Frame({});
    EXPECT_TRUE(channel.hdlc_transmit(empty));
    EXPECT_EQ(mcc.channel(number)->sent, (std::vector<Bytes>{{9, 8, 7}}));
    EXPECT_EQ(channel.statistics().txSU, 1u);
}

TEST_F(HDLCTest, FullChannelWaitsForReadiness) {
    int const number = Activate();
    ASSERT_TRUE(RunUntilEvents(1));
    mcc.setFull(number, true);
    Packet frame = Frame({1});
    EXPECT_FALSE(channel.hdlc_transmit(frame));
    EXPECT_FALSE(channel.is_ready());
    // A frame refused because the channel is full appears in none of these counters. The caller
    // keeps it and sends the same packet below once ready is reported again.
    auto const stats = channel.statistics();
    EXPECT_EQ(stats.txSU + stats.txError + stats.txOverflow + stats.txDiscard, 0u);

    // Not ready again while the channel stays full.
    Run(50);
    EXPECT_EQ(journal.events.size(), 1u);
    mcc.setFull(number, false);
    ASSERT_TRUE(RunUntilEvents(2));
    EXPECT_EQ(journal.events, (std::vector<std::string>{"ready", "ready"}));
    EXPECT_TRUE(channel.hdlc_transmit(frame));
}

TEST_F(HDLCTest, ReadErrorDeactivatesAndReports) {
    int const number = Activate();
    ASSERT_TRUE(RunUntilEvents(1));
    // Set before the frame is queued: the frame makes the channel readable, and the read it
    // triggers fails.
    mcc.failRead(EIO);
    ASSERT_TRUE(mcc.receive(number, {1}));
    ASSERT_TRUE(RunUntilEvents(2));
    EXPECT_EQ(journal.events.back(), "error 0");
    EXPECT_FALSE(channel.is_open());
    EXPECT_NE(errors.str().find("hdlc [1/5]: read error: Input/output error\n"), std::string::npos);

    Packet frame = Frame({1});
    EXPECT_FALSE(channel.hdlc_transmit(frame));
    // Unlike a frame refused by a full channel, one offered to a closed channel counts as
    // discarded.
    EXPECT_EQ(channel.statistics().txDiscard, 1u);
}

TEST_F(HDLCTest, EndOfChannelIsReportedAsClosed) {
    int const number = Activate();
    ASSERT_TRUE(RunUntilEvents(1));
    ASSERT_TRUE(mcc.receive(number, {})); // the driver's read gives 0
    // A read that returns 0 does not set errno. Leaving an old error there shows that the message
    // says the channel closed and does not print whatever errno held.
    errno = EIO;
    ASSERT_TRUE(RunUntilEvents(2));
    EXPECT_EQ(journal.events.back(), "error 0");
    EXPECT_FALSE(channel.is_open());
    EXPECT_NE(errors.str().find("hdlc [1/5]: read error: channel closed\n"), std::string::npos)
        << errors.str();
}

TEST_F(HDLCTest, DeactivationInsideReceiveEndsThePass) {
    int const number = Activate();
    ASSERT_TRUE(mcc.receive(number, {1}));
    // Closes the channel from within its own receive callback. The handler must then stop: no
    // ready may follow the rx, although the channel had not reported one yet.
    journal.onReceive = [&] { channel.deactivate(); };
    Run(100);
    EXPECT_EQ(journal.events, std::vector<std::string>{"rx"});
    EXPECT_TRUE(mcc.channels().empty());
}

TEST_F(HDLCTest, FailedActivation) {
    struct Case {
        // Each injection looks its device up when called, which is after the reset, so it reaches
        // the new board.
        std::function<void()> inject;
        char const* line;
    } const cases[] = {
        {[&] { simulator.device<Mcc>().failOpen(ENOENT); },
         "hdlc [1/5]: fail to open MCC device: No such file or directory\n"},
        {[&] { simulator.device<Mcc>().failRequest(board::MCC_ALLOCATE, ENOSPC); },
         "hdlc [1/5]: MCC_ALLOCATE fail: No space left on device\n"},
        {[&] { simulator.device<Mcc>().failRequest(board::MCC_TIMESLOT, EINVAL); },
         "hdlc [1/5]: MCC_TIMESLOT fail: Invalid argument\n"},
    };
    // A fresh board per case; the fixture's device references are not used here.
    for (auto const& c : cases) {
        // The reset also lifts the previous case's failure; otherwise a device that cannot be
        // opened would hide the later steps.
        simulator.reset();
        c.inject();
        EXPECT_EQ(Activate(), -1) << c.line;
        EXPECT_FALSE(channel.is_open());
        EXPECT_NE(errors.str().find(c.line), std::string::npos) << c.line;
    }
}

} // namespace
