/*
 * Tests the cross-connect, clock selection and SPI registers of the simulated hardware device,
 * using small helpers that wrap each request. An output is unset, constant, connected or disabled,
 * and reading a connected one follows its chain of sources to a byte. Inputs and status registers
 * are set on the device object, as the hardware would do it.
 */
#include "BoardTest.h"

#include "board/Requests.h"
#include "board/simulated/Hal.h"

#include <cerrno>
#include <cstdint>

namespace {

using board::sim::Hal;

class HalTest : public BoardTest {
protected:
    void SetUp() override {
        fd = open(Hal::node, O_RDWR);
        ASSERT_GE(fd, 0);
    }

    int write(int channel, int value) {
        board::hwmux_channel r{channel, value};
        return board::ioctl(fd, board::HWMUX_WRITE, &r);
    }

    int connect(int source, int output) {
        // The record holds the output first, the reverse of this helper's argument order.
        board::hwmux_connect r{output, source};
        return board::ioctl(fd, board::HWMUX_CONNECT, &r);
    }

    int disable(std::int32_t output) { return board::ioctl(fd, board::HWMUX_DISABLE, &output); }

    int read(int channel) {
        board::hwmux_channel r{channel, 255};
        // Bytes are 0 to 255, so a negated errno cannot be mistaken for a value.
        return board::ioctl(fd, board::HWMUX_READ, &r) == 0 ? r.value : -errno;
    }

    int spi(unsigned long request, int channel, int reg, int value) {
        board::spi_access r{static_cast<std::uint8_t>(channel), static_cast<std::uint8_t>(reg),
                            static_cast<std::uint8_t>(value)};
        // The result is passed on as it is, because a read returns the register there.
        return board::ioctl(fd, request, &r);
    }

    Hal& hal = simulator.device<Hal>();
    int fd = -1;
};

TEST_F(HalTest, WrittenByteReadsBack) {
    for (int channel : {0, 4096, 8192, 8192 + 128 * 7 + 31, 10239}) {
        // The value depends on the channel, cut to one byte: channel 9119 gives 92 and channel
        // 10239 gives 252.
        const int value = (channel * 7 + 3) & 0xFF;
        ASSERT_EQ(write(channel, value), 0) << channel;
        EXPECT_EQ(read(channel), value) << channel;
        EXPECT_EQ(hal.output(channel).drive, Hal::Drive::Constant);
    }
}

TEST_F(HalTest, ConnectedOutputCarriesItsSource) {
    hal.setInput(17, 0x2A);
    ASSERT_EQ(connect(17, 8300), 0);
    EXPECT_EQ(read(8300), 0x2A);
    EXPECT_EQ(hal.output(8300).source, 17);

    // Through a second hop, and following the source when it changes.
    ASSERT_EQ(connect(8300, 9000), 0);
    // The constant replaces the connection to channel 17, and output 9000 must now show it through
    // 8300.
    ASSERT_EQ(write(8300, 0x5A), 0);
    EXPECT_EQ(read(9000), 0x5A);

    // A loop carries nothing rather than hanging the driver.
    ASSERT_EQ(connect(9000, 8300), 0);
    EXPECT_EQ(read(9000), Hal::floating);
}

// What the cross-connect does when it opens the device: every bus output off.
TEST_F(HalTest, DisablingEveryBusOutput) {
    ASSERT_EQ(write(8192, 0x11), 0);
    ASSERT_EQ(connect(5, 10239), 0);
    // Drops the two set-up requests, so the log holds the loop's alone: 10239 - 8192 + 1 = 2048.
    simulator.clearRequests();
    for (int output = 8192; output <= 10239; ++output) {
        ASSERT_EQ(disable(output), 0);
    }

    const auto log = simulator.requests(Hal::node);
    ASSERT_EQ(log.size(), 2048u);
    for (int output = 8192; output <= 10239; ++output) {
        EXPECT_EQ(hal.output(output).drive, Hal::Drive::Disabled);
        // The log keeps the order of the requests, so output 8192 is entry 0.
        EXPECT_EQ(log[output - 8192].record<std::int32_t>(), output);
    }
    EXPECT_EQ(read(8192), Hal::floating);
    // The channel just below the range stays untouched, and unset is a state apart from disabled.
    EXPECT_EQ(hal.output(8191).drive, Hal::Drive::Unset);
}

TEST_F(HalTest, ChannelsTheCrossConnectDoesNotHave) {
    // The values just outside either end of the valid range.
    for (int channel : {-1, Hal::channels}) {
        EXPECT_EQ(write(channel, 1), -1);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(connect(8192, channel), -1);
        EXPECT_EQ(connect(channel, 8192), -1);
        EXPECT_EQ(disable(channel), -1);
        EXPECT_EQ(read(channel), -EINVAL);
    }
    // One refused connection named 8192 as its output, which must not have changed it.
    EXPECT_EQ(hal.output(8192).drive, Hal::Drive::Unset);
}

TEST_F(HalTest, ClockSource) {
    EXPECT_EQ(hal.clockSource(), -1);
    std::int32_t source = 4;
    EXPECT_EQ(board::ioctl(fd, board::HW_CLOCK_SELECT, &source), 0);
    EXPECT_EQ(hal.clockSource(), 4);
    source = 8;
    EXPECT_EQ(board::ioctl(fd, board::HW_CLOCK_SELECT, &source), -1);
    EXPECT_EQ(errno, EINVAL);
    // A refused selection leaves the earlier one in force.
    EXPECT_EQ(hal.clockSource(), 4);
}

TEST_F(HalTest, SpiRegisters) {
    EXPECT_EQ(spi(board::SPI_WRITE, 7, 87, 0x38), 0);
    EXPECT_EQ(hal.spiRegister(7, 87), 0x38);
    // Registers belong to one channel: the same register of channel 6 is still 0.
    EXPECT_EQ(hal.spiRegister(6, 87), 0);

    // The line sets the status register; a read returns it as the request's result.
    hal.setSpiRegister(3, 51, 0xC5);
    EXPECT_EQ(spi(board::SPI_READ, 3, 51, 0xFF), 0xC5);

    EXPECT_EQ(spi(board::SPI_READ, 8, 51, 0xFF), -1);
    EXPECT_EQ(errno, EINVAL);

    // A board without SPI bus.
    hal.failRequest(board::SPI_WRITE, ENODEV);
    EXPECT_EQ(spi(board::SPI_WRITE, 0, 50, 0x80), -1);
    EXPECT_EQ(errno, ENODEV);
}

} // namespace
