/*
 * Drives ProtoVeskUartCtl over a simulated serial line with a digital and an analog unit at its
 * far end. Packets go out through Write and are judged by the frames the units record; frames sent
 * by the units come back as notify calls, which the fixture stores. Tests set the configuration
 * before opening the port, then turn the loop with run_until or run_for until the result shows.
 * Tests of the retry freeze the clock before the first attempt and move it by hand in steps of
 * retry_ms.
 */
#include "Vesk.h"

#include "board/simulated/LineUnits.h"
#include "radio/serial/ProtoVeskUartCtl.h"
#include "tests/net/Loop.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

using namespace vesk_test;
using VESKGW::ProtoVeskPacket;
using VESKGW::ProtoVeskPackets;
using Frame = board::sim::LineUnits::Frame;
using Faults = std::vector<std::string>;

namespace {

// Keeps one entry per notify call, so a test can check how frames were grouped into calls as well
// as which ones came.
class Notified : public IProtoVeskNotify {
public:
    // Stores a copy, so the packets can still be examined after the call has returned.
    void ProtoVeskNotify(ProtoVeskPackets const& packets) override { calls.push_back(packets); }
    std::vector<ProtoVeskPackets> calls;
};

// The message ids of one notify call, in order.
std::vector<int> ids(ProtoVeskPackets const& packets) {
    std::vector<int> out;
    for (auto const& p : packets.get_packets())
        out.push_back(p.get_msgID().asInt());
    return out;
}

// Address 2 reaches the digital unit and 3 the analog one.
ProtoVeskPacket to_unit(int id, int address, int mode = 1) {
    ProtoVeskPacket p;
    p.set_msgID().setFromInt(id);
    p.set_stateMode().setFromInt(mode);
    p.set_dstAddr().setFromInt(address);
    return p;
}

// A GW_TEST to the digital unit whose frame takes 18 + 2 + bytes (padded) bytes, tagged.
ProtoVeskPacket tagged_test(int tag, int bytes = 255) {
    // The tag is split over two bytes, because one test sends more than 256 packets: tag 300 gives
    // test mode 44 and first data byte 1, and tag_of puts them together as 1 * 256 + 44. The
    // filler after it brings the data to the requested size; the default 255 makes 18 + 2 + 255 =
    // 275 bytes, padded to 276.
    ProtoVeskPacket p = to_unit(GW_TEST, 2);
    auto& test = p.set_payload().select_gw_test();
    test.set_test_mode(tag & 0xFF);
    fill(test.set_payload(), {tag >> 8});
    fill(test.set_payload(), bytes - 1, 0x5A);
    return p;
}

// GW_TEST's payload: test mode, data size, data.
int tag_of(Frame const& frame) {
    return frame.payload[2] << 8 | frame.payload[0];
}

class ProtoVeskUartCtlTest : public testing::Test {
protected:
    // The owner gets the port name and the receiver here but opens nothing, so a test can still
    // change the configuration first.
    ProtoVeskUartCtlTest() : line("/dev/ttyUB0"), units(line) {
        owner.config.device = line.path();
        owner.notify = &notified;
    }

    // A failed assertion leaves only this helper; the calling test carries on with the failure
    // recorded.
    void Open() {
        owner.TryOpen();
        ASSERT_TRUE(owner.IsOpen());
    }

    // The sender follows from the top digit of the id: 0x3000 to 0x3FFF comes from unit 3, any
    // other id from unit 2.
    Frame unit_frame(u16 id, std::vector<u8> payload = {}) {
        Frame f;
        f.id = id;
        f.mode = PROTO_STATE_RADIO;
        f.source = (id & 0xF000) == 0x3000 ? 3 : 2;
        f.destination = PROTO_ADDR_LGW;
        f.payload = std::move(payload);
        return f;
    }

    // Everything the units received, both of them, in the order of the digital unit's.
    std::vector<Frame> const& received() { return units.digital.received; }

    // Members are destroyed in reverse order, so the owner goes first, while the receiver it
    // points to and the line it uses still exist.
    board::sim::SerialLine line;
    board::sim::LineUnits units;
    Notified notified;
    ProtoVeskUartCtl owner;
};

// A pseudo-terminal keeps eight data bits without parity whatever it is told, so seven bits
// and parity cannot be read back here.
TEST_F(ProtoVeskUartCtlTest, LineSettingsApplyAndReadBack) {
    // Each row pairs configured numbers with the flags expected on the terminal. Values without a
    // setting of their own fall back: 1800 baud reads back as 9600, and 3 stop bits leave CSTOPB
    // clear, as 0 and 1 do.
    struct Case {
        int baud, data_bits, parity, stop_bits;
        speed_t speed;
        tcflag_t size, parity_flags, stop;
    } const cases[] = {
        {1800, 5, 3, 0, B9600, CS8, 0, 0},
        {57600, 8, 0, 2, B57600, CS8, 0, CSTOPB},
        {115200, 9, 0, 1, B115200, CS8, 0, 0},
        {75, 8, 0, 3, B75, CS8, 0, 0},
    };
    for (auto const& c : cases) {
        owner.config.baud = c.baud;
        owner.config.data_bits = c.data_bits;
        owner.config.parity = c.parity;
        owner.config.stop_bits = c.stop_bits;
        Open();
        termios const s = line.settings();
        EXPECT_EQ(cfgetospeed(&s), c.speed) << c.baud;
        EXPECT_EQ(cfgetispeed(&s), c.speed) << c.baud;
        EXPECT_EQ(s.c_cflag & CSIZE, c.size) << c.data_bits;
        EXPECT_EQ(s.c_cflag & (PARENB | PARODD), c.parity_flags) << c.parity;
        EXPECT_EQ(s.c_cflag & CSTOPB, c.stop) << c.stop_bits;
        EXPECT_EQ(s.c_cflag & (CREAD | CLOCAL), tcflag_t(CREAD | CLOCAL));
        EXPECT_EQ(s.c_lflag & (ICANON | ECHO | ISIG), 0u);
        // Compared whole rather than masked, so any input translation or software flow control
        // left on, which would alter binary frames, fails here.
        EXPECT_EQ(s.c_iflag, tcflag_t(IGNPAR));
        EXPECT_EQ(s.c_cc[VMIN], 1);
        owner.Close();
        EXPECT_FALSE(owner.IsOpen());
    }
}

TEST_F(ProtoVeskUartCtlTest, PortHeldByAnotherOpenerIsRetriedAfterThePeriod) {
    FrozenClock clock;
    // Opens the terminal directly, past the owner, to play a second program; O_NOCTTY keeps it
    // from becoming the test's controlling terminal.
    int const other = ::open(line.terminal().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    owner.TryOpen();
    EXPECT_FALSE(owner.IsOpen());
    EXPECT_EQ(line.openers(), 1); // the owner let go of its own descriptor
    ::close(other);
    // One millisecond short of the period there must still be just the first attempt; the next
    // millisecond brings the second, which succeeds because the other descriptor is closed by
    // then.
    clock.advance(ProtoVeskUartCtl::retry_ms - 1);
    EXPECT_EQ(line.opens, 1);
    clock.advance(1);
    EXPECT_EQ(line.opens, 2);
    EXPECT_TRUE(owner.IsOpen());
}

TEST_F(ProtoVeskUartCtlTest, OpeningAgainDoesNotCountItself) {
    Open();
    // The port is already open here. Had the owner taken its own descriptor for another opener, it
    // would have refused the port; one opener afterwards shows that no extra descriptor stays
    // behind.
    Open();
    EXPECT_EQ(line.openers(), 1);
}

TEST_F(ProtoVeskUartCtlTest, FailingOpenCountDoesNotStopTheOpening) {
    int const other = ::open(line.terminal().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // The port is held by another opener as in the retry test, but now the count itself fails. An
    // unknown count must not be treated as a busy port.
    line.count_error = EINVAL;
    owner.TryOpen();
    EXPECT_TRUE(owner.IsOpen());
    ::close(other);
}

TEST_F(ProtoVeskUartCtlTest, MissingPortIsRetriedForever) {
    FrozenClock clock;
    owner.config.device = "/dev/ttyUB9";
    owner.TryOpen();
    EXPECT_FALSE(owner.IsOpen());
    // The name changes while the retry is pending, so success shows that each attempt reads the
    // configuration afresh.
    owner.config.device = line.path();
    clock.advance(ProtoVeskUartCtl::retry_ms);
    EXPECT_TRUE(owner.IsOpen());
}

TEST_F(ProtoVeskUartCtlTest, FramesOfOneReadReachOneNotifyInOrder) {
    Open();
    Frame id = unit_frame(DLI_SET_ID, {4, 0});
    Frame number = unit_frame(ALI_SET_ID, {0, 0});
    Frame alive = unit_frame(DLI_RAD_LINK_ERR);
    // Waits until all three frames are in the line before the loop turns, so that a single read
    // can pick them up together.
    ASSERT_TRUE(line.arrived(units.send({id, number, alive})));
    ASSERT_TRUE(run_until([&] { return !notified.calls.empty(); }));
    // Gives a wrongly split second call time to appear before the calls are counted.
    run_for(20);
    ASSERT_EQ(notified.calls.size(), 1u);
    EXPECT_EQ(ids(notified.calls[0]), (std::vector<int>{DLI_SET_ID, ALI_SET_ID, DLI_RAD_LINK_ERR}));
    EXPECT_EQ(notified.calls[0].get_packets()[0].get_payload().get_dli_set_id().get_id().getValue(),
              4);
}

// More frames than the channel's queue holds, all in one read.
TEST_F(ProtoVeskUartCtlTest, FullQueueLosesNoFrameOfTheRead) {
    Open();
    std::vector<Frame> many(100, unit_frame(DLI_RAD_LINK_ERR));
    ASSERT_TRUE(line.arrived(units.send(many)));
    ASSERT_TRUE(run_until([&] { return !notified.calls.empty(); }));
    run_for(20);
    std::size_t total = 0;
    for (auto const& call : notified.calls)
        total += call.get_packets().size();
    // Both checks are needed: the total catches lost frames, and the single call shows that a full
    // queue does not split the read into several notifications.
    EXPECT_EQ(notified.calls.size(), 1u);
    EXPECT_EQ(total, 100u);
}

TEST_F(ProtoVeskUartCtlTest, BadFramesAreDroppedAndTraced) {
    Open();
    owner.trace = true;
    CapturedStreams streams;
    Frame good = unit_frame(DLI_SET_NUMBER, {0, 0});
    std::vector<u8> garbage(40, 0);
    garbage[0] = 0x2D; // a start marker alone, then a frame that fails its checksum
    units.put({0x2D, 0xAB, 0xE5, 0xE4, 1, 0, 0, 0, 0, 0, 0x13, 0x20, 0, 0, 2, 1, 0, 0, 0xFF, 0xFF});
    // A sound frame follows directly behind the bad bytes, so its arrival shows that the receiver
    // finds the next start after dropping them.
    units.send(good);
    ASSERT_TRUE(run_until([&] { return !notified.calls.empty(); }));
    EXPECT_EQ(ids(notified.calls.back()), (std::vector<int>{DLI_SET_NUMBER}));
    EXPECT_EQ(streams.count("veskgw: error unpacked message = "), 1);
}

TEST_F(ProtoVeskUartCtlTest, UnitsAnswerIdentityConfigurationAndKeepAlive) {
    Open();
    ProtoVeskPackets list;
    list.set_packets().push_back(to_unit(GW_GET_ID, 2));
    list.set_packets().push_back(to_unit(GW_GET_CONFIG, 3));
    ProtoVeskPacket config = to_unit(GW_SET_CONFIG, 3);
    auto& radio = config.set_payload().select_gw_set_config().select_radio_analog_v1();
    VESKGW::ProtoVeskPacketPayloadRadioChannelAnalogV1 channel;
    channel.set_radio_type(6);
    channel.set_uart_config().set_baud(9600);
    radio.set_channels().push_back(channel);
    list.set_packets().push_back(config);
    ProtoVeskPacket alive = to_unit(GW_KEEP_ALIVE, 2);
    // Selecting the alternative is enough; none of its fields is set.
    alive.set_payload().select_gw_keep_alive().select_keep_alive_v1();
    list.set_packets().push_back(alive);
    owner.Write(list);

    // Each unit answers its own requests in order; the two units' answers interleave freely.
    std::vector<int> got;
    ASSERT_TRUE(run_until([&] {
        units.serve();
        // The predicate runs many times and collects all calls anew, so the list is emptied first;
        // otherwise earlier answers would be counted twice.
        got.clear();
        for (auto const& call : notified.calls)
            for (int id : ids(call))
                got.push_back(id);
        return got.size() >= 4;
    }));
    // Sorting removes the free interleaving of the two units, leaving the ids in ascending order
    // for the comparison.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<int>{DLI_SET_ID, DLI_KEEP_ALIVE, ALI_GET_CONFIG, ALI_SET_CONFIG}));
    ASSERT_TRUE(units.analog.configured);
    EXPECT_EQ(units.analog.radio.radio_type, 6);
    EXPECT_EQ(units.analog.radio.baud, 9600u);
    EXPECT_EQ(units.rejected, Faults{});
}

TEST_F(ProtoVeskUartCtlTest, ListPastTheThresholdSkipsTheRest) {
    Open();
    owner.trace = true;
    CapturedStreams streams;
    ProtoVeskPackets list;
    for (int tag = 0; tag < 15; ++tag)
        list.set_packets().push_back(tagged_test(tag));
    owner.Write(list);
    // 276-byte frames: twelve of them start below 3072 bytes.
    EXPECT_EQ(owner.Waiting(), 0u);
    units.serve(12 * 276);
    ASSERT_EQ(received().size(), 12u);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(tag_of(received()[i]), i);
    EXPECT_EQ(streams.count("veskgw: error decode asn for msgID  = 1200"), 3);
    EXPECT_EQ(units.rejected, Faults{});
}

TEST_F(ProtoVeskUartCtlTest, RefusedPacketsDoNotStopTheList) {
    Open();
    ProtoVeskPackets list;
    list.set_packets().push_back(tagged_test(1, 3));
    // A command packet without its parameters, placed between two good ones: it must produce no
    // frame, and the packet behind it must still go out.
    ProtoVeskPacket no_parameters = to_unit(GW_RAD_COMMAND, 2);
    no_parameters.set_stateProtocol().setFromInt(1);
    no_parameters.set_payload().select_gw_rad_command().set_command().setFromInt(1);
    list.set_packets().push_back(no_parameters);
    list.set_packets().push_back(tagged_test(2, 3));
    owner.Write(list);
    units.serve(2 * 26);
    ASSERT_EQ(received().size(), 2u);
    EXPECT_EQ(tag_of(received()[1]), 2);
    // Nothing of the earlier packet was left in the record sent after it.
    EXPECT_EQ(received()[1].payload[1], 3);
}

TEST_F(ProtoVeskUartCtlTest, StalledUnitsGetEveryFrameWholeOnceTheyRead) {
    Open();
    units.stalled = true;
    int tag = 0;
    // Writes lists of ten until the line takes no more and bytes stay with the owner. The limit of
    // 400 lists keeps the test from running on if that never happens.
    for (int lists = 0; lists < 400 && owner.Waiting() == 0; ++lists) {
        ProtoVeskPackets list;
        for (int i = 0; i < 10; ++i)
            list.set_packets().push_back(tagged_test(tag++));
        owner.Write(list);
    }
    ASSERT_GT(owner.Waiting(), 0u) << "the line never backed up";
    units.stalled = false;
    ASSERT_TRUE(run_until([&] {
        units.serve();
        return owner.Waiting() == 0;
    }));
    // The owner may have handed its last bytes to the line after the units' previous turn, so they
    // read once more before the frames are checked.
    units.serve();
    EXPECT_EQ(units.rejected, Faults{});
    ASSERT_FALSE(received().empty());
    for (std::size_t i = 1; i < received().size(); ++i)
        ASSERT_LT(tag_of(received()[i - 1]), tag_of(received()[i])) << i;
    // Only packets of the last list found the threshold reached.
    EXPECT_GE(tag_of(received().back()), tag - 10);
}

TEST_F(ProtoVeskUartCtlTest, HangUpClosesAndRetries) {
    FrozenClock clock;
    Open();
    line.hangUp();
    ASSERT_TRUE(run_until([&] { return !owner.IsOpen(); }, 5000));
    // Nothing of the dead port is left in the loop.
    EXPECT_EQ(line.openers(), 0);
    // The port is still gone, so this attempt fails and has to arm the next one; only then can the
    // attempt after the reconnection succeed.
    clock.advance(ProtoVeskUartCtl::retry_ms);
    EXPECT_FALSE(owner.IsOpen());
    line.reconnect();
    clock.advance(ProtoVeskUartCtl::retry_ms);
    ASSERT_TRUE(owner.IsOpen());
    // A frame arriving now shows that the loop watches the new descriptor, not merely that the
    // port opened.
    units.send(unit_frame(DLI_SET_NUMBER, {0, 0}));
    EXPECT_TRUE(run_until([&] { return !notified.calls.empty(); }));
}

TEST_F(ProtoVeskUartCtlTest, CloseRestoresTheSettingsAndStopsTheRetry) {
    FrozenClock clock;
    // Taken before the owner touches the line, as this is the state Close has to bring back.
    termios const before = line.settings();
    owner.config.baud = 300;
    Open();
    owner.Close();
    termios const after = line.settings();
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
    EXPECT_EQ(after.c_lflag, before.c_lflag);

    owner.config.device = "/dev/ttyUB9";
    // This attempt fails and leaves a retry pending, which Close must cancel. The device name is
    // then made valid, so a retry that survived would open the port and be noticed.
    owner.TryOpen();
    owner.Close();
    owner.config.device = line.path();
    clock.advance(ProtoVeskUartCtl::retry_ms);
    EXPECT_FALSE(owner.IsOpen());
}

} // namespace
