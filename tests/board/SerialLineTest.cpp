/*
 * Tests a simulated serial line that the code under test opens by its usual device path while the
 * test holds the other end. The path leads to a real terminal, so the system's calls work on it
 * next to the board's.
 */
#include "board/simulated/SerialLine.h"
#include "board/Device.h"
#include "board/Requests.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using board::sim::SerialLine;

int open_count(int fd) {
    int count = -1;
    return board::ioctl(fd, board::TTY_OPEN_COUNT, &count) < 0 ? -1 : count;
}

TEST(SerialLine, CountsOpenersNotDuplicates) {
    SerialLine line("/dev/ttyS3");
    const int fd = board::open("/dev/ttyS3", O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(isatty(fd));
    EXPECT_EQ(open_count(fd), 1);
    // A duplicate shares the open file of the original, so it adds no opener; opening the terminal
    // anew does.
    const int copy = dup(fd);
    EXPECT_EQ(open_count(fd), 1);
    const int other = ::open(line.terminal().c_str(), O_RDWR | O_NOCTTY);
    EXPECT_EQ(open_count(fd), 2);
    ::close(other);
    ::close(copy);
    EXPECT_EQ(open_count(fd), 1);
    line.count_error = EIO;
    EXPECT_EQ(open_count(fd), -1);
    EXPECT_EQ(errno, EIO);
    board::close(fd);
    EXPECT_EQ(line.openers(), 0);
    // The direct open of the terminal raised the opener count for a while, but only the open
    // through the board is counted here.
    EXPECT_EQ(line.opens, 1);
}

TEST(SerialLine, CarriesBytesBothWays) {
    SerialLine line("/dev/ttyS3");
    const int fd = board::open("/dev/ttyS3", O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    termios raw{};
    tcgetattr(fd, &raw);
    // Without raw mode the terminal would by default turn the 0x0A into two bytes on the way out,
    // and would hold back the two incoming bytes until a line ended.
    cfmakeraw(&raw);
    tcsetattr(fd, TCSANOW, &raw);
    const unsigned char out[] = {0x2D, 0x00, 0x0A, 0xFF};
    ASSERT_EQ(board::write(fd, out, sizeof out), 4);
    unsigned char got[8] = {};
    EXPECT_EQ(::read(line.far(), got, sizeof got), 4);
    EXPECT_EQ(got[2], 0x0A);
    ASSERT_EQ(::write(line.far(), out, 2), 2);
    EXPECT_EQ(board::read(fd, got, sizeof got), 2);
    board::close(fd);
}

TEST(SerialLine, HungUpLineOpensNoMoreUntilReconnected) {
    SerialLine line("/dev/ttyS3");
    line.hangUp();
    EXPECT_LT(board::open("/dev/ttyS3", O_RDWR | O_NOCTTY | O_NONBLOCK), 0);
    EXPECT_EQ(errno, ENOENT);
    line.reconnect();
    const int fd = board::open("/dev/ttyS3", O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_GE(fd, 0);
    board::close(fd);
}

} // namespace
