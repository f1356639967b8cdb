/*
 * Drives the simulated MCC device through the board calls and checks both what the caller sees and
 * what the device object recorded. A descriptor has to be given a channel before it can be asked
 * for its timeslot or written to, so most tests begin with the allocating helper. After that,
 * frames go out by write and are found in the channel's sent list or at an attached far end, and
 * come in by injection or from that far end to be read back. Refusals are told apart by errno,
 * read after the failing call.
 */
#include "BoardTest.h"

#include "board/Requests.h"
#include "board/simulated/Mcc.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace {

using board::sim::Mcc;
using Frame = std::vector<std::uint8_t>;

class MccTest : public BoardTest {
protected:
    // A channel as an HDLC channel sets it up; its cross-connect number.
    int allocate(int& fd, int type = 3) {
        // The descriptor goes to the caller through the reference, so it is known there even when
        // the allocation below fails and -1 is returned.
        fd = open(Mcc::node);
        board::mcc_allocate params{type, 512, 0, 1, 4};
        if (fd < 0 || board::ioctl(fd, board::MCC_ALLOCATE, &params) != 0) {
            return -1;
        }
        // The number is the return value of the request itself, which takes no record.
        return board::ioctl(fd, board::MCC_TIMESLOT);
    }

    // A failed read and an empty frame both give an empty Frame, so a caller that must tell them
    // apart looks at errno afterwards.
    Frame read(int fd) {
        std::uint8_t buffer[65536];
        const ssize_t n = board::read(fd, buffer, sizeof buffer);
        return n < 0 ? Frame{} : Frame(buffer, buffer + n);
    }

    Mcc& mcc = simulator.device<Mcc>();
};

TEST_F(MccTest, AllocatesOneChannelPerDescriptor) {
    int first = -1;
    int second = -1;
    const int a = allocate(first, 3);
    const int b = allocate(second, 1);
    ASSERT_GE(a, Mcc::firstChannel);
    ASSERT_GE(b, Mcc::firstChannel);
    EXPECT_NE(a, b);
    // The list is expected in ascending order, while the test leaves open which descriptor got the
    // lower number.
    EXPECT_EQ(mcc.channels(), (std::vector<int>{std::min(a, b), std::max(a, b)}));
    EXPECT_EQ(mcc.channel(b)->params.type, 1);
    EXPECT_EQ(mcc.channel(a)->params.rx_size, 512);

    // Closing gives the number back.
    close(first);
    EXPECT_EQ(mcc.channel(a), nullptr);
    int third = -1;
    // The second channel is still held here, so the new descriptor gets exactly the number that
    // was given back.
    EXPECT_EQ(allocate(third), a);
}

TEST_F(MccTest, RequestsOutOfOrder) {
    const int fd = open(Mcc::node);
    EXPECT_EQ(board::ioctl(fd, board::MCC_TIMESLOT), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(board::write(fd, "\x01", 1), -1);
    EXPECT_EQ(errno, EINVAL);

    board::mcc_allocate params{3, 512, 0, 1, 4};
    ASSERT_EQ(board::ioctl(fd, board::MCC_ALLOCATE, &params), 0);
    // A descriptor holds one channel at most: the same parameters that were just accepted are now
    // refused.
    EXPECT_EQ(board::ioctl(fd, board::MCC_ALLOCATE, &params), -1);
    EXPECT_EQ(errno, EBUSY);
}

TEST_F(MccTest, FramesKeepTheirBoundaries) {
    int fd = -1;
    const int number = allocate(fd);
    ASSERT_GE(number, 0);

    const Frame first{0x02, 0x01, 0x7F};
    // With 300 bytes the length does not fit in eight bits; cut to one byte it would come back as
    // 44.
    const Frame second(300, 0xA5);
    ASSERT_EQ(board::write(fd, first.data(), first.size()), 3);
    ASSERT_EQ(board::write(fd, second.data(), second.size()), 300);
    EXPECT_EQ(mcc.channel(number)->sent, (std::vector<Frame>{first, second}));

    EXPECT_EQ(events(fd, POLLIN), 0);
    // The long frame arrives first. The read buffer has room for both, so getting 300 bytes and
    // then 3 shows one frame per read, in order of arrival.
    ASSERT_TRUE(mcc.receive(number, second));
    ASSERT_TRUE(mcc.receive(number, first));
    EXPECT_EQ(events(fd, POLLIN), POLLIN);
    EXPECT_EQ(read(fd), second);
    EXPECT_EQ(read(fd), first);
    EXPECT_TRUE(read(fd).empty());
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_EQ(events(fd, POLLIN), 0);

    // Only one channel is allocated, so the next number has nobody to receive for.
    EXPECT_FALSE(mcc.receive(number + 1, first));
}

TEST_F(MccTest, FullChannelRaisesPollOutWhenItEmpties) {
    int fd = -1;
    const int number = allocate(fd);
    ASSERT_GE(number, 0);
    EXPECT_EQ(events(fd, POLLOUT), POLLOUT);

    mcc.setFull(number, true);
    const Frame frame{0x01, 0x03};
    EXPECT_EQ(board::write(fd, frame.data(), frame.size()), -1);
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_EQ(events(fd, POLLOUT), 0);
    EXPECT_TRUE(mcc.channel(number)->sent.empty());

    // Frames still arrive while the channel is full.
    ASSERT_TRUE(mcc.receive(number, frame));
    EXPECT_EQ(events(fd), POLLIN);
    EXPECT_EQ(read(fd), frame);

    mcc.setFull(number, false);
    EXPECT_EQ(events(fd, POLLOUT), POLLOUT);
    EXPECT_EQ(board::write(fd, frame.data(), frame.size()), 2);
    // One frame, not two: the write refused with EAGAIN was not queued for later.
    EXPECT_EQ(mcc.channel(number)->sent.size(), 1u);
}

TEST_F(MccTest, FarEndCarriesFramesBothWaysAndPacesTheChannel) {
    int fd = -1;
    const int number = allocate(fd);
    ASSERT_GE(number, 0);
    EXPECT_EQ(mcc.attach(number + 1), -1);
    const int far = mcc.attach(number);
    ASSERT_GE(far, 0);

    const Frame out{0x00, 0x01, 0x7F};
    const Frame in(300, 0x5A);
    ASSERT_EQ(board::write(fd, out.data(), out.size()), 3);
    std::uint8_t buffer[1024];
    // MSG_DONTWAIT makes a lost frame fail the test instead of hanging it.
    ASSERT_EQ(::recv(far, buffer, sizeof buffer, MSG_DONTWAIT), 3);
    EXPECT_EQ(Frame(buffer, buffer + 3), out);
    ASSERT_EQ(::send(far, in.data(), in.size(), 0), 300);
    EXPECT_EQ(events(fd, POLLIN), POLLIN);
    EXPECT_EQ(read(fd), in);

    // A far end that stops reading soon stops the writes; reading makes room again.
    int written = 0;
    // The loop ends at the first write that is not taken whole, which leaves its errno for the
    // check below. The limit of 1000 only keeps it finite should the device never fill.
    while (written < 1000 && board::write(fd, out.data(), out.size()) == 3) {
        ++written;
    }
    EXPECT_LT(written, 1000);
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_EQ(events(fd, POLLOUT), 0);
    // Each accepted write is one frame at the far end, so as many receives as writes empty it.
    for (int i = 0; i < written; ++i) {
        EXPECT_EQ(::recv(far, buffer, sizeof buffer, MSG_DONTWAIT), 3);
    }
    EXPECT_EQ(events(fd, POLLOUT), POLLOUT);
    EXPECT_EQ(board::write(fd, out.data(), out.size()), 3);

    // The far end sees the daemon's descriptor close.
    EXPECT_EQ(::recv(far, buffer, sizeof buffer, MSG_DONTWAIT), 3);
    close(fd);
    // A result of 0 means end of stream. The last frame had to be taken first, or this call would
    // return its 3 bytes instead.
    EXPECT_EQ(::recv(far, buffer, sizeof buffer, MSG_DONTWAIT), 0);
    ::close(far);
}

} // namespace
