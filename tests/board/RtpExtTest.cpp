/*
 * Tests the simulated RTP extension device from two sides: requests, reads and writes on
 * descriptors, and the session the RtpExt object keeps for each open handle. Packets enter by
 * injection or from a linked session, wait in order, and are taken one per read. The status
 * request tells who sent the packet that the next read will return, so it has to come before that
 * read.
 */
#include "BoardTest.h"

#include "board/Requests.h"
#include "board/simulated/RtpExt.h"

#include <cerrno>
#include <cstdint>
#include <string>

namespace {

using board::sim::RtpExt;

class RtpExtTest : public BoardTest {
protected:
    RtpExt& ext = simulator.device<RtpExt>();

    // The tests count on handles standing in the order they were opened, 0 being the first. With
    // too few open, at() throws instead of giving a bad reference.
    board::sim::Handle& handle(std::size_t index) { return *ext.handles().at(index); }

    // A failed read and an empty one both give an empty string, so errno has to be checked by a
    // read of one's own, as the end of the packet test does.
    std::string readText(int fd) {
        char buffer[64];
        const ssize_t n = board::read(fd, buffer, sizeof buffer);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }
};

TEST_F(RtpExtTest, AttachNeedsAnInitialisedSessionAndADescriptorOfThisProcess) {
    const int fd = open(RtpExt::node);
    ASSERT_GE(fd, 0);
    const int other = open(RtpExt::node); // any open descriptor of this process
    board::rtp_ext_attach_session_params attach{other, static_cast<std::int32_t>(::getpid())};
    // The record itself is valid, and the same one is accepted later; only the missing
    // initialisation makes this fail.
    EXPECT_EQ(-1, board::ioctl(fd, board::RTP_EXT_ATTACH, &attach));
    EXPECT_EQ(EINVAL, errno);

    board::rtp_ext_init_params init{0x1337};
    ASSERT_EQ(0, board::ioctl(fd, board::RTP_EXT_INIT, &init));
    EXPECT_EQ(0x1337, ext.session(handle(0)).etype);
    // The right descriptor number with another process id is refused as an unknown process.
    board::rtp_ext_attach_session_params stranger{other, 1};
    EXPECT_EQ(-1, board::ioctl(fd, board::RTP_EXT_ATTACH, &stranger));
    EXPECT_EQ(ESRCH, errno);
    // Here the process is right, but 1000 is not a descriptor it has open.
    board::rtp_ext_attach_session_params closed{1000, static_cast<std::int32_t>(::getpid())};
    EXPECT_EQ(-1, board::ioctl(fd, board::RTP_EXT_ATTACH, &closed));
    EXPECT_EQ(EBADF, errno);
    // The refused attempts have left the session as it was, so no second initialisation is needed.
    ASSERT_EQ(0, board::ioctl(fd, board::RTP_EXT_ATTACH, &attach));
    EXPECT_TRUE(ext.session(handle(0)).attached);

    ASSERT_EQ(0, board::ioctl(fd, board::RTP_EXT_DETACH, &attach));
    // Nothing is attached any more, so a second detach is an error and not a silent success.
    EXPECT_EQ(-1, board::ioctl(fd, board::RTP_EXT_DETACH, &attach));
    EXPECT_EQ(EINVAL, errno);
}

TEST_F(RtpExtTest, PacketsKeepTheirBoundariesAndTheirSenders) {
    const int fd = open(RtpExt::node);
    board::rtp_ext_rx_status status{};
    EXPECT_EQ(-1, board::ioctl(fd, board::RTP_EXT_RX_STATUS, &status));
    EXPECT_EQ(EAGAIN, errno);

    ASSERT_TRUE(ext.inject(handle(0), {7, 0x0100007F}, "first", 5));
    ASSERT_TRUE(ext.inject(handle(0), {8, 0x0200007F}, "second", 6));
    // Asking for the status does not consume the packet: the read after it still returns the text
    // of the same packet.
    ASSERT_EQ(0, board::ioctl(fd, board::RTP_EXT_RX_STATUS, &status));
    EXPECT_EQ(7u, status.ssrc);
    EXPECT_EQ(0x0100007Fu, status.session_addr);
    EXPECT_EQ("first", readText(fd));
    ASSERT_EQ(0, board::ioctl(fd, board::RTP_EXT_RX_STATUS, &status));
    EXPECT_EQ(8u, status.ssrc);
    EXPECT_EQ("second", readText(fd));
    EXPECT_EQ(-1, board::read(fd, &status, sizeof status));
    EXPECT_EQ(EAGAIN, errno);
}

TEST_F(RtpExtTest, LinkedSessionsReadEachOthersWritesThroughTheirFilters) {
    const int a = open(RtpExt::node);
    const int b = open(RtpExt::node);
    // A session's own identity is what its peer sees as the sender, so it is set before anything
    // is written.
    ext.session(handle(0)).self = {1, 0x0A000001};
    ext.session(handle(1)).self = {2, 0x0A000002};
    ext.link(handle(0), handle(1));

    ASSERT_EQ(3, board::write(a, "abc", 3));
    board::rtp_ext_rx_status status{};
    ASSERT_EQ(0, board::ioctl(b, board::RTP_EXT_RX_STATUS, &status));
    EXPECT_EQ(1u, status.ssrc);
    EXPECT_EQ("abc", readText(b));
    EXPECT_EQ(1u, ext.session(handle(0)).written.size());

    // The filter names an address that the other session does not have. It is set on the receiving
    // side, so the writer is still told that its 2 bytes were taken.
    board::rtp_ext_filter filter{0x0A000009, 0};
    ASSERT_EQ(0, board::ioctl(a, board::RTP_EXT_SET_FILTER, &filter));
    ASSERT_EQ(2, board::write(b, "no", 2));
    EXPECT_EQ(0, events(a, POLLIN)) << "kept out by the filter";
    ASSERT_EQ(0, board::ioctl(a, board::RTP_EXT_RESET_FILTER, &filter));
    ASSERT_EQ(3, board::write(b, "yes", 3));
    // The packet kept out earlier was dropped, not held: lifting the filter brings only what was
    // written afterwards.
    EXPECT_EQ("yes", readText(a));

    close(b);
    EXPECT_EQ(3, board::write(a, "abc", 3)) << "a write with the link gone is taken";
}

} // namespace
