/*
 * Sends bus pattern test commands through a controller exchange and checks both the brief reply
 * and what the simulated Hal holds on each channel afterwards. A channel is numbered 8192 + bus *
 * 128 + timeslot. Expected bytes are recomputed by reseeding the C library's generator, so a case
 * has to call srandom with the command's seed right before it draws from random. The Hal keeps its
 * outputs between the commands of one case, which lets a read check an earlier write.
 */
#include "HardwareTest.h"

#include "board/Requests.h"
#include "board/simulated/Hal.h"
#include "hardware/HwMux.h"
#include "hardware/HwTests.h"

#include <cerrno>
#include <cstdlib>

namespace {

using board::sim::Hal;
using Lines = std::vector<std::string>;

LGCP::Command TestBpc(unsigned int bus, int seed, int mode, unsigned int start,
                      unsigned int length) {
    LGCP::BpcTestParams params;
    params.set_bus(bus);
    params.set_seed(seed);
    switch (mode) {
    case 0:
        params.set_mode().select_read();
        break;
    case 1:
        params.set_mode().select_write();
        break;
    default:
        params.set_mode().select_disconnect();
        break;
    }
    params.set_timeslot_start(start);
    params.set_timeslot_length(length);
    return LGCP::Command(LGCP::Command::testBpc::id_, params);
}

enum { readMode, writeMode, disconnectMode };

std::string const success = "success";
std::string const busError = "error " + std::to_string(LGCP::ErrorCause::busError);

class HwTestsTest : public HardwareTest {
protected:
    // The body runs after the members below are built, so the service is complete when it is
    // started.
    HwTestsTest() { Start({&service}); }

    Hal& hal = simulator.device<Hal>();
    FreshPlain<HwMux> mux;
    Fresh<HwTests> service{mux};
};

TEST_F(HwTestsTest, WriteThenReadWithTheSameSeed) {
    EXPECT_EQ(Brief(Exchange(TestBpc(3, 1234, writeMode, 10, 20))), Lines{success});
    // The pattern is the C library's sequence after the seed, one byte per channel.
    ::srandom(1234);
    // Bus 3 starts at 8192 + 384 = 8576, so timeslot 10 is channel 8586 and the twenty written
    // channels end at 8605.
    int const first = 8192 + 3 * 128 + 10;
    for (int channel = first; channel < first + 20; ++channel) {
        EXPECT_EQ(hal.output(channel).drive, Hal::Drive::Constant);
        EXPECT_EQ(hal.byteOn(channel), ::random() & 0xFF) << channel;
    }
    // Channel 8606 is the first one past the range; finding it driven would mean the length was
    // overrun.
    EXPECT_EQ(hal.output(first + 20).drive, Hal::Drive::Disabled);
    EXPECT_EQ(Brief(Exchange(TestBpc(3, 1234, readMode, 10, 20))), Lines{success});
}

TEST_F(HwTestsTest, MismatchIsABusError) {
    Exchange(TestBpc(0, 1, writeMode, 0, 8));
    // The bus still carries the bytes of seed 1 while this read expects those of seed 2.
    EXPECT_EQ(Brief(Exchange(TestBpc(0, 2, readMode, 0, 8))), Lines{busError});
    ::srandom(1);
    int const wrote = ::random() & 0xFF;
    ::srandom(2);
    int const expected = ::random() & 0xFF;
    char line[80];
    std::snprintf(line, sizeof line, "bus 0: test failed on channel 0 expected %02X  read %02X \n",
                  expected, wrote);
    EXPECT_NE(errors.str().find(line), std::string::npos) << errors.str();

    // A write that does not reach the bus reads back what the disabled output carries.
    hal.failRequest(board::HWMUX_WRITE, EIO);
    // Seed 2 again, so the first byte to write is the one already held in expected.
    EXPECT_EQ(Brief(Exchange(TestBpc(15, 2, writeMode, 120, 7))), Lines{busError});
    std::snprintf(line, sizeof line,
                  "bus 15: write failed on channel 120 write %02X  written FF \n", expected);
    EXPECT_NE(errors.str().find(line), std::string::npos) << errors.str();
}

TEST_F(HwTestsTest, DisconnectSwitchesOutputsOff) {
    Exchange(TestBpc(1, 5, writeMode, 0, 4));
    EXPECT_EQ(Brief(Exchange(TestBpc(1, 5, disconnectMode, 1, 2))), Lines{success});
    // Bus 1 starts at channel 8320. Timeslots 1 and 2 of the four written are disconnected, and
    // their neighbours on both sides must keep driving.
    int const first = 8192 + 128;
    EXPECT_EQ(hal.output(first).drive, Hal::Drive::Constant);
    EXPECT_EQ(hal.output(first + 1).drive, Hal::Drive::Disabled);
    EXPECT_EQ(hal.output(first + 2).drive, Hal::Drive::Disabled);
    EXPECT_EQ(hal.output(first + 3).drive, Hal::Drive::Constant);
}

TEST_F(HwTestsTest, RangesStayOnTheirBus) {
    simulator.clearRequests();
    for (int mode : {readMode, writeMode, disconnectMode}) {
        // A length of zero is valid and succeeds without touching a channel.
        EXPECT_EQ(Brief(Exchange(TestBpc(2, 0, mode, 0, 0))), Lines{success});
        // 100 + 29 = 129 passes the 128 timeslots of a bus, although the start alone fits.
        EXPECT_EQ(Brief(Exchange(TestBpc(15, 0, mode, 100, 29))),
                  Lines{"error " + std::to_string(LGCP::ErrorCause::invalidParams)});
        EXPECT_EQ(Brief(Exchange(TestBpc(4, 0, mode, 127, 2))),
                  Lines{"error " + std::to_string(LGCP::ErrorCause::invalidParams)});
    }
    // The cross-connect's own refresh keeps disabling outputs meanwhile.
    EXPECT_TRUE(RequestsNamed(simulator, Hal::node, "HWMUX_WRITE").empty());
    EXPECT_TRUE(RequestsNamed(simulator, Hal::node, "HWMUX_READ").empty());
    // The last timeslot of the last bus is still inside.
    EXPECT_EQ(Brief(Exchange(TestBpc(15, 9, writeMode, 100, 28))), Lines{success});
    // 8192 + 15 * 128 + 127 = 10239.
    EXPECT_EQ(hal.output(10239).drive, Hal::Drive::Constant);
}

} // namespace
