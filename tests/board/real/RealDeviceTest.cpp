/*
 * Checks that the board calls reach the operating system, first for nodes that are absent and then
 * with a FIFO in the place of a device.
 */
#include "board/Device.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace {

// The tests run over an empty /dev, as on a board whose drivers are not loaded.
TEST(RealDevice, MissingNodesFailToOpen) {
    for (const char* node :
         {"/dev/hal", "/dev/mcc/ctl", "/dev/maintenance", "/dev/e1-cas", "/dev/dtmf", "/dev/dsp"}) {
        errno = 0;
        EXPECT_EQ(board::open(node, O_RDWR | O_NONBLOCK), -1) << node;
        EXPECT_EQ(errno, ENOENT) << node;
    }
}

TEST(RealDevice, ReachesTheNodeThroughTheSystemCalls) {
    ASSERT_EQ(::mkfifo("/dev/node", 0600), 0);
    // Opened for both directions, a FIFO hands this one descriptor back its own writes, with no
    // second process.
    const int fd = board::open("/dev/node", O_RDWR | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(board::write(fd, "PING", 4), 4);
    char buffer[8] = {};
    EXPECT_EQ(board::read(fd, buffer, sizeof buffer), 4);
    EXPECT_EQ(std::string(buffer), "PING");
    EXPECT_EQ(board::ioctl(fd, 0x4D02), -1);
    EXPECT_EQ(errno, ENOTTY);
    EXPECT_EQ(board::close(fd), 0);
}

} // namespace
