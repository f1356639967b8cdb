// The simulated line units judged on their own: gateway frames written byte by byte from the
// unit-bus layout reach them on their line, and their answers must come back as the layout
// gives them. A round trip through the gateway's own frame channel would pass a fault both
// sides shared.
#include "board/simulated/LineUnits.h"

#include "LineBytes.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using board::sim::LineUnits;
using board::sim::SerialLine;
using Frame = LineUnits::Frame;
using Faults = std::vector<std::string>;

// The units on a line, and the gateway's end of it.
struct Bus {
    // The units work on the line, so the line is declared, and therefore built, before them. The
    // gateway's descriptor is closed in the destructor body, while both still exist.
    Bus() : line("/dev/ttyUB0"), units(line) {
        // Non-blocking, as read_count expects; O_NOCTTY keeps the terminal from becoming the
        // controlling one of the test process.
        gateway = ::open(line.terminal().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        // Without raw mode the terminal would act on frame bytes such as 03, 0A and 11 as control
        // characters and alter or drop them.
        termios raw{};
        ::tcgetattr(gateway, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(gateway, TCSANOW, &raw);
    }
    ~Bus() { ::close(gateway); }

    // Writes the gateway's bytes, lets the units serve them, and reads `count` answer bytes.
    Bytes exchange(const Bytes& bytes, std::size_t count = 0) {
        // Everything runs in one thread: the units handle the bytes inside serve, which must take
        // as many as were written, and their answers are read afterwards. A count of 0 reads
        // nothing.
        EXPECT_TRUE(write_all(gateway, bytes));
        EXPECT_EQ(bytes.size(), units.serve(bytes.size()));
        return read_count(gateway, count);
    }

    SerialLine line;
    LineUnits units;
    int gateway = -1;
};

// Frames of the gateway, and the units' answers to them.
const char* const get_id_v1 = "2D AB E5 E4 00 00 00 00 00 00 01 10 00 00 01 08 F9 65";
// Version 2 gives the destination as an index and version 1 as a mask: index 3 and mask 8, which
// is 1 << 3, are the same analog unit. The version field holds one less than the version.
const char* const get_id_v2 = "2D AB E5 E4 00 00 05 00 00 00 01 10 00 10 01 03 59 33";
// The second payload byte counts the data: one byte, 61. That makes three bytes, so a zero pads
// the payload to the two words the header gives.
const char* const test_to_digital =
    "2D AB E5 E4 02 00 00 00 00 00 00 12 00 00 01 04 01 01 61 00 03 B1";
// The length of 0A words covers 20 bytes: 19 of configuration and one of padding. The gains and
// the pattern each follow their own count, so a wrong count would shift the fields behind it.
const char* const analog_radio_config =
    "2D AB E5 E4 0A 00 00 00 00 00 03 10 00 01 01 08 "
    "05 06 00 02 01 01 03 10 02 AA BB 80 25 00 00 03 02 01 02 00 "
    "9E 38";

TEST(LineUnits, RequestsOfTheLayoutGetTheAnswersOfTheLayout) {
    struct Case {
        const char* what;
        const char* request;
        const char* answer;
        // Mask 0C reaches both units, so both counts are 1 and the analog unit's answer is
        // expected first.
        std::size_t analog, digital; // frames each unit took
    } const cases[] = {
        {"identity of version 1, destination mask 8", get_id_v1,
         "2D AB E5 E4 01 00 00 00 00 00 00 30 00 00 03 01 31 00 0A EF", 1, 0},
        {"identity of version 2, destination index 3", get_id_v2,
         "2D AB E5 E4 01 00 00 00 00 00 00 30 00 10 03 00 31 00 0A 6B", 1, 0},
        {"configuration asked on the digital unit's channel 2",
         "2D AB E5 E4 00 00 03 00 00 00 04 10 00 01 01 24 B1 39",
         "2D AB E5 E4 07 00 00 00 00 00 11 20 00 01 22 01 "
         "21 01 00 09 00 02 01 00 01 00 02 00 00 00 EB EF",
         0, 1},
        {"keep-alive of a radio channel to both units",
         "2D AB E5 E4 00 00 01 00 00 00 02 10 00 01 01 0C C1 69",
         "2D AB E5 E4 02 00 00 00 00 00 10 30 00 01 03 01 31 00 00 00 15 CF "
         "2D AB E5 E4 02 00 00 00 00 00 10 20 00 01 02 01 21 00 00 00 5F CF",
         1, 1},
        {"keep-alive of version 2 with the gateway's window",
         "2D AB E5 E4 02 00 00 00 00 00 02 10 00 12 01 02 07 34 12 00 BC 35",
         "2D AB E5 E4 01 00 00 00 00 00 10 20 00 12 02 00 21 00 2F 7A", 0, 1},
        {"analog radio configuration of version 1", analog_radio_config,
         "2D AB E5 E4 0A 00 00 00 00 00 12 30 00 01 03 01 "
         "05 06 00 02 01 01 03 10 02 AA BB 80 25 00 00 03 02 01 02 00 D4 0C",
         1, 0},
        {"identity asked of the gateway's own address",
         "2D AB E5 E4 00 00 00 00 00 00 01 10 00 00 01 01 F9 77", "", 0, 0},
        {"a unit's frame", "2D AB E5 E4 00 00 00 00 00 00 21 20 00 01 02 01 FE F2", "", 0, 0},
    };
    for (const Case& c : cases) {
        // A new bus for each case starts the frame counts and the numbering of the answers from 0.
        Bus bus;
        const Bytes answer = hex(c.answer);
        EXPECT_EQ(answer, bus.exchange(hex(c.request), answer.size())) << c.what;
        EXPECT_EQ(c.analog, bus.units.analog.received.size()) << c.what;
        EXPECT_EQ(c.digital, bus.units.digital.received.size()) << c.what;
        // A frame addressed to the gateway or sent by a unit is passed over, which is not a fault.
        EXPECT_EQ(Faults{}, bus.units.rejected) << c.what;
    }
}

TEST(LineUnits, TheHeaderIsReadFieldByField) {
    Bus bus;
    // Numbers are low byte first: 07 01 is sequence 0x107. Byte 81 holds the master bit, version 0
    // and mode 1. In 31 and 24 the high half is the channel and the low half the unit, so 24 is
    // channel 2 of destination 4.
    bus.exchange(hex("2D AB E5 E4 01 00 07 01 00 00 00 12 00 81 31 24 05 00 6C 12"));
    ASSERT_EQ(1u, bus.units.digital.received.size());
    const Frame& frame = bus.units.digital.received[0];
    EXPECT_EQ(0x1200, frame.id);
    EXPECT_EQ(0x107u, frame.sequence);
    EXPECT_TRUE(frame.master);
    EXPECT_EQ(0, frame.version);
    EXPECT_EQ(1, frame.mode);
    EXPECT_EQ(1, frame.source);
    EXPECT_EQ(3, frame.source_channel);
    EXPECT_EQ(4, frame.destination);
    EXPECT_EQ(2, frame.destination_channel);
    EXPECT_EQ(hex("05 00"), frame.payload);
}

TEST(LineUnits, AConfigurationIsReadFieldByField) {
    Bus bus;
    bus.exchange(hex(analog_radio_config));
    ASSERT_TRUE(bus.units.analog.configured);
    const LineUnits::AnalogRadioChannel& radio = bus.units.analog.radio;
    EXPECT_EQ(0x05, radio.flags);
    EXPECT_EQ(6, radio.radio_type);
    // Sent as 02 01, low byte first.
    EXPECT_EQ(0x0102, radio.radio_conn);
    // Stops the test here if the list is empty, before gains[0] is used.
    ASSERT_EQ(1u, radio.gains.size());
    EXPECT_EQ(0x03, radio.gains[0][0]);
    EXPECT_EQ(0x10, radio.gains[0][1]);
    EXPECT_EQ(hex("AA BB"), radio.pattern);
    // The four bytes 80 25 00 00 are 0x2580, which is 9600.
    EXPECT_EQ(9600u, radio.baud);
    EXPECT_EQ(3, radio.data_bits);
    EXPECT_EQ(2, radio.parity_bit);
    EXPECT_EQ(1, radio.stop_bits);
    EXPECT_EQ(2, radio.uart_mode);
    // Destination mask 8 selects the analog unit alone.
    EXPECT_FALSE(bus.units.digital.configured);
}

// Each broken frame is followed by a good one, which must still be read.
TEST(LineUnits, FramesThatBreakTheLayoutAreRejectedAndTheNextIsRead) {
    struct Case {
        const char* what;
        const char* bytes;
        // The exact text of the fault. For a broken payload it names the message id and the
        // payload size from the header, padding included: 01 05 61 62 promises five data bytes,
        // has two, and is reported as 4 bytes.
        const char* fault;
    } const cases[] = {
        {"a damaged checksum", "2D AB E5 E4 00 00 00 00 00 00 01 10 00 00 01 08 F9 66",
         "a wrong checksum"},
        {"a length past 768 words", "2D AB E5 E4 01 03 00 00 00 00 01 10 00 00 01 08",
         "a length of 769 words"},
        {"test data short of its count",
         "2D AB E5 E4 02 00 00 00 00 00 00 12 00 00 01 04 01 05 61 62 03 65",
         "0x1200: a payload that breaks its layout (4 payload bytes)"},
        {"test data past its count",
         "2D AB E5 E4 03 00 00 00 00 00 00 12 00 00 01 04 01 01 61 00 09 09 15 72",
         "0x1200: a payload that breaks its layout (6 payload bytes)"},
        {"a pad byte that is not zero",
         "2D AB E5 E4 02 00 00 00 00 00 00 12 00 00 01 04 01 01 61 07 03 BF",
         "0x1200: a payload that breaks its layout (4 payload bytes)"},
        {"a keep-alive of version 1 with a payload",
         "2D AB E5 E4 01 00 00 00 00 00 02 10 00 01 01 04 01 00 40 F3",
         "0x1002: a payload that breaks its layout (2 payload bytes)"},
        {"more gains than the configuration holds",
         "2D AB E5 E4 14 00 00 00 00 00 03 10 00 01 01 08 05 06 00 02 01 0C "
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
         "00 80 25 00 00 03 02 01 02 00 8E 10",
         "0x1003: a payload that breaks its layout (40 payload bytes)"},
    };
    for (const Case& c : cases) {
        Bus bus;
        // Both frames go out in one write. The frame with the length of 769 words ends after its
        // header, so a reader that waited for its payload would swallow the good frame.
        bus.exchange(hex(c.bytes) + hex(test_to_digital));
        // Exactly one fault is expected: finding the next frame must not report the leftover bytes
        // again.
        EXPECT_EQ(Faults{c.fault}, bus.units.rejected) << c.what;
        EXPECT_TRUE(bus.units.analog.received.empty()) << c.what;
        ASSERT_EQ(1u, bus.units.digital.received.size()) << c.what;
        EXPECT_EQ(hex("01 01 61 00"), bus.units.digital.received[0].payload) << c.what;
    }
}

TEST(LineUnits, AFrameReadPieceByPieceIsTakenOnceWhole) {
    // The stray bytes 2D AB 11 begin like a frame and then break off. They have to be skipped
    // without a fault and without losing the real start behind them.
    const Bytes frame = hex("00 2D AB 11") + hex(test_to_digital);
    // The real frame starts at byte 4. The cuts fall inside the false start, after one and two
    // bytes of the real one, one byte before the header ends (4 + 15 = 19), and one byte into the
    // payload.
    for (std::size_t cut : {2u, 5u, 6u, 19u, 21u}) {
        Bus bus;
        bus.exchange(Bytes(frame.begin(), frame.begin() + cut));
        // A partial frame is held back until the next exchange brings the rest.
        EXPECT_TRUE(bus.units.digital.received.empty()) << cut;
        bus.exchange(Bytes(frame.begin() + cut, frame.end()));
        EXPECT_EQ(1u, bus.units.digital.received.size()) << cut;
        EXPECT_EQ(Faults{}, bus.units.rejected) << cut;
    }
}

TEST(LineUnits, SentFramesAreNumberedPerMessageAndPadded) {
    Bus bus;
    Frame number;
    number.id = 0x2013; // DLI_SET_NUMBER
    number.mode = 1;
    number.source = 2;
    number.destination = 1;
    // One byte is sent as 07 00 with a length of one word, as the payload has to fill whole words.
    number.payload = {7};
    // Same id as the frame before, so it is expected with sequence 1. The frames with other ids
    // start at 0, since each id has its own count.
    Frame next = number;
    next.payload = {8};
    Frame link = number;
    link.id = 0x2021; // DLI_RAD_LINK_ERR
    link.payload = {};
    Frame identity;
    identity.id = 0x3000; // ALI_SET_ID, version 2
    // The field value 1 stands for version 2 and is sent as 10 in the byte it shares with the
    // mode.
    identity.version = 1;
    identity.source = 3;
    identity.payload = {9};
    const Bytes expected = hex("2D AB E5 E4 01 00 00 00 00 00 13 20 00 01 02 01 07 00 53 E6"
                               "  2D AB E5 E4 01 00 01 00 00 00 13 20 00 01 02 01 08 00 0D E6"
                               "  2D AB E5 E4 00 00 00 00 00 00 21 20 00 01 02 01 FE F2"
                               "  2D AB E5 E4 01 00 00 00 00 00 00 30 00 10 03 00 09 00 7A 6B");
    const int written = bus.units.send({number, next, link}) + bus.units.send(identity);
    // send returns the bytes written, padding and checksums included: 20 + 20 + 18 + 20 = 78.
    EXPECT_EQ(static_cast<int>(expected.size()), written);
    EXPECT_EQ(expected, read_count(bus.gateway, expected.size()));
}

} // namespace
