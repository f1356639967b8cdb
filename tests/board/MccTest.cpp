#include "BoardTest.h"

#include "board/Requests.h"
#include "board/simulated/Mcc.h"

#include <sys/socket.h>
#include <sys/wait.h>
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
    int allocate(int& fd, int type = 3, int flags = O_RDWR | O_NONBLOCK) {
        fd = open(Mcc::node, flags);
        board::mcc_allocate params{type, 512, 0, 1, 4};
        if (fd < 0 || board::ioctl(fd, board::MCC_ALLOCATE, &params) != 0) {
            return -1;
        }
        return board::ioctl(fd, board::MCC_TIMESLOT);
    }

    Frame read(int fd, std::size_t size = 65536) {
        std::vector<std::uint8_t> buffer(size);
        const ssize_t n = board::read(fd, buffer.data(), size);
        return n < 0 ? Frame{} : Frame(buffer.begin(), buffer.begin() + n);
    }

    static Frame pattern(std::size_t size) {
        Frame bytes(size);
        for (std::size_t i = 0; i < size; ++i) {
            bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
        }
        return bytes;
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
    EXPECT_EQ(mcc.channels(), (std::vector<int>{std::min(a, b), std::max(a, b)}));
    EXPECT_EQ(mcc.channel(b)->params.type, 1);
    EXPECT_EQ(mcc.channel(a)->params.rx_size, 512);

    // Closing gives the number back.
    close(first);
    EXPECT_EQ(mcc.channel(a), nullptr);
    int third = -1;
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
    EXPECT_EQ(board::ioctl(fd, board::MCC_ALLOCATE, &params), -1);
    EXPECT_EQ(errno, EBUSY);
}

TEST_F(MccTest, FramesKeepTheirBoundaries) {
    int fd = -1;
    const int number = allocate(fd);
    ASSERT_GE(number, 0);

    const Frame first{0x02, 0x01, 0x7F};
    const Frame second(300, 0xA5);
    ASSERT_EQ(board::write(fd, first.data(), first.size()), 3);
    ASSERT_EQ(board::write(fd, second.data(), second.size()), 300);
    EXPECT_EQ(mcc.channel(number)->sent, (std::vector<Frame>{first, second}));

    EXPECT_EQ(events(fd, POLLIN), 0);
    ASSERT_TRUE(mcc.receive(number, second));
    ASSERT_TRUE(mcc.receive(number, first));
    EXPECT_EQ(events(fd, POLLIN), POLLIN);
    EXPECT_EQ(read(fd), second);
    EXPECT_EQ(read(fd), first);
    EXPECT_TRUE(read(fd).empty());
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_EQ(events(fd, POLLIN), 0);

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
    ASSERT_EQ(::recv(far, buffer, sizeof buffer, MSG_DONTWAIT), 3);
    EXPECT_EQ(Frame(buffer, buffer + 3), out);
    ASSERT_EQ(::send(far, in.data(), in.size(), 0), 300);
    EXPECT_EQ(events(fd, POLLIN), POLLIN);
    EXPECT_EQ(read(fd), in);

    // A far end that stops reading soon stops the writes; reading makes room again.
    int written = 0;
    while (written < 1000 && board::write(fd, out.data(), out.size()) == 3) {
        ++written;
    }
    EXPECT_LT(written, 1000);
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_EQ(events(fd, POLLOUT), 0);
    for (int i = 0; i < written; ++i) {
        EXPECT_EQ(::recv(far, buffer, sizeof buffer, MSG_DONTWAIT), 3);
    }
    EXPECT_EQ(events(fd, POLLOUT), POLLOUT);
    EXPECT_EQ(board::write(fd, out.data(), out.size()), 3);

    // The far end sees the daemon's descriptor close.
    EXPECT_EQ(::recv(far, buffer, sizeof buffer, MSG_DONTWAIT), 3);
    close(fd);
    EXPECT_EQ(::recv(far, buffer, sizeof buffer, MSG_DONTWAIT), 0);
    ::close(far);
}

TEST_F(MccTest, ResourcesCountWhatIsLeftAndBoundTheAllocations) {
    mcc.setResources({2, 1, 1, 0});
    const auto resources = [&] {
        const int fd = open(Mcc::node, O_RDONLY | O_NONBLOCK);
        board::mcc_resources counts{-1, -1, -1, -1};
        EXPECT_EQ(board::ioctl(fd, board::MCC_RESOURCES, &counts), 0);
        close(fd);
        return std::vector<int>{counts.data, counts.bri, counts.transparent};
    };
    EXPECT_EQ(resources(), (std::vector<int>{2, 1, 1}));

    // ss7 channels come out of the data channels.
    int data = -1;
    int ss7 = -1;
    int bri = -1;
    int trans = -1;
    ASSERT_GE(allocate(data, 0), 0);
    ASSERT_GE(allocate(ss7, 3), 0);
    ASSERT_GE(allocate(bri, 1), 0);
    ASSERT_GE(allocate(trans, Mcc::transparent), 0);
    EXPECT_EQ(resources(), (std::vector<int>{0, 0, 0}));
    for (int type : {0, 1, 2, 3}) {
        int fd = -1;
        EXPECT_EQ(allocate(fd, type), -1) << type;
        EXPECT_EQ(errno, ENOSPC) << type;
    }

    close(trans);
    close(ss7);
    EXPECT_EQ(resources(), (std::vector<int>{1, 0, 1}));
    int again = -1;
    EXPECT_GE(allocate(again, Mcc::transparent), 0);
}

TEST_F(MccTest, TransparentChannelCarriesABytestreamBothWays) {
    int fd = -1;
    const int number = allocate(fd, Mcc::transparent);
    ASSERT_GE(number, 0);
    EXPECT_EQ(events(fd, POLLOUT), POLLOUT);

    // What is written comes out in order whatever the pieces; frames are not kept.
    const Frame out = pattern(5000);
    ASSERT_EQ(board::write(fd, out.data(), 3000), 3000);
    ASSERT_EQ(board::write(fd, out.data() + 3000, 2000), 2000);
    EXPECT_TRUE(mcc.channel(number)->sent.empty());
    const int far = mcc.attach(number);
    ASSERT_GE(far, 0);
    Frame got;
    std::uint8_t piece[7];
    ssize_t n = 0;
    while ((n = ::recv(far, piece, sizeof piece, MSG_DONTWAIT)) > 0) {
        got.insert(got.end(), piece, piece + n);
    }
    EXPECT_EQ(got, out);

    // Bytes fed from the test and from the far end are read in order, in any sizes.
    const Frame in = pattern(900);
    ASSERT_TRUE(mcc.receive(number, Frame(in.begin(), in.begin() + 400)));
    ASSERT_EQ(::send(far, in.data() + 400, 500, 0), 500);
    EXPECT_EQ(events(fd, POLLIN), POLLIN);
    got = read(fd, 5);
    while (got.size() < in.size()) {
        const Frame more = read(fd, 333);
        ASSERT_FALSE(more.empty());
        got.insert(got.end(), more.begin(), more.end());
    }
    EXPECT_EQ(got, in);
    EXPECT_TRUE(read(fd).empty());
    EXPECT_EQ(errno, EAGAIN);
    ::close(far);
}

TEST_F(MccTest, PlayerAndRecorderOnTransparentChannels) {
    int player = -1;
    const int played = allocate(player, Mcc::transparent, O_WRONLY | O_NONBLOCK);
    ASSERT_GE(played, 0);
    // Nobody reads: the channel fills, stops being writable and is again once drained.
    const Frame block = pattern(4096);
    Frame written;
    ssize_t n = 0;
    while (written.size() < (8u << 20) &&
           (n = board::write(player, block.data(), block.size())) > 0) {
        written.insert(written.end(), block.begin(), block.begin() + n);
    }
    ASSERT_EQ(n, -1);
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_EQ(events(player, POLLOUT), 0);
    EXPECT_EQ(mcc.drain(played), written);
    EXPECT_EQ(events(player, POLLOUT), POLLOUT);
    EXPECT_EQ(board::read(player, nullptr, 0), -1);

    int recorder = -1;
    const int recorded = allocate(recorder, Mcc::transparent, O_RDONLY | O_NONBLOCK);
    ASSERT_GE(recorded, 0);
    EXPECT_TRUE(read(recorder).empty());
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_EQ(board::write(recorder, "x", 1), -1);
    EXPECT_EQ(errno, EBADF);
    ASSERT_TRUE(mcc.receive(recorded, block));
    EXPECT_EQ(read(recorder), block);
}

// A program that holds the channel as its blocking standard input, as the T.38 slot runs one:
// it echoes every byte back, and the stream keeps them all in order both ways.
TEST_F(MccTest, TransparentChannelServesAChildsStandardInput) {
    int fd = -1;
    const int number = allocate(fd, Mcc::transparent, O_RDWR);
    ASSERT_GE(number, 0);
    const int far = mcc.attach(number);
    ASSERT_GE(far, 0);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(fd, 0);
        std::uint8_t buffer[1000];
        ssize_t got = 0;
        while ((got = ::read(0, buffer, sizeof buffer)) > 0) {
            for (ssize_t done = 0; done < got;) {
                const ssize_t put = ::write(0, buffer + done, static_cast<std::size_t>(got - done));
                if (put <= 0) {
                    ::_exit(1);
                }
                done += put;
            }
        }
        ::_exit(got == 0 ? 0 : 2);
    }
    close(fd);

    // More than a socket's buffers hold, so the child blocks and resumes on the way.
    const Frame sent = pattern(1u << 20);
    Frame echoed;
    std::size_t offset = 0;
    while (echoed.size() < sent.size()) {
        pollfd p{far, static_cast<short>(POLLIN | (offset < sent.size() ? POLLOUT : 0)), 0};
        ASSERT_EQ(::poll(&p, 1, 10000), 1);
        if ((p.revents & POLLOUT) != 0) {
            const ssize_t put = ::send(far, sent.data() + offset,
                                       std::min<std::size_t>(sent.size() - offset, 65536),
                                       MSG_DONTWAIT | MSG_NOSIGNAL);
            ASSERT_GT(put, 0);
            offset += static_cast<std::size_t>(put);
        }
        if ((p.revents & POLLIN) != 0) {
            std::uint8_t buffer[3000];
            const ssize_t got = ::recv(far, buffer, sizeof buffer, MSG_DONTWAIT);
            ASSERT_GT(got, 0);
            echoed.insert(echoed.end(), buffer, buffer + got);
        }
    }
    EXPECT_EQ(echoed, sent);
    ::shutdown(far, SHUT_WR);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::close(far);
    // The child's copy was the last: the channel is given back.
    EXPECT_TRUE(mcc.channels().empty());
}

} // namespace
