/*
 * Tests the simulated RTP device, and briefly the voice device beside it. A session begins on a
 * descriptor and is then bound to a channel; from there the Rtp object finds it by channel number,
 * to inject events or to look at its state. Closing the descriptor frees the channel for the next
 * one.
 */
#include "BoardTest.h"

#include "board/Requests.h"
#include "board/simulated/Rtp.h"
#include "board/simulated/Voice.h"

#include <cerrno>
#include <cstdint>

namespace {

using board::sim::Rtp;
using board::sim::Voice;

class RtpDevice : public BoardTest {
protected:
    // Opens a descriptor, as the RTP slots do, and binds a session to the channel asked for.
    int Session(int wanted, int* given = nullptr) {
        const int fd = open(Rtp::node, 0);
        board::rtp_connection_params params{};
        params.rx_pt = 8;
        // A channel of -1 leaves the choice to the device, which writes the number it gave back
        // into this record.
        board::rtp_channel_params channel{wanted, -1, -1, 0};
        // The session must begin before a channel can be added. If adding fails, the descriptor is
        // not closed here, so its session lives on without a channel.
        if (fd < 0 || board::ioctl(fd, board::RTP_BEGIN_SESSION, &params) != 0 ||
            board::ioctl(fd, board::RTP_ADD_CHANNEL, &channel) != 0) {
            return -1;
        }
        if (given != nullptr) {
            *given = channel.channel;
        }
        return fd;
    }

    Rtp& rtp = simulator.device<Rtp>();
};

TEST_F(RtpDevice, HandsOutTheChannelAskedForOrAFreeOne) {
    int first = 0;
    int second = 0;
    const int any = Session(-1, &first);
    ASSERT_GE(any, 0);
    EXPECT_EQ(Rtp::firstChannel, first);
    ASSERT_GE(Session(-1, &second), 0);
    EXPECT_EQ(Rtp::firstChannel + 1, second);
    EXPECT_EQ(Session(first), -1) << "taken";
    EXPECT_EQ(errno, EBUSY);

    close(any);
    ASSERT_GE(Session(first), 0) << "free once its descriptor is closed";
    ASSERT_NE(rtp.session(first), nullptr);
    EXPECT_EQ(rtp.session(first)->params->rx_pt, 8);
    // The three are the second session, the one refused with EBUSY and the one that took over the
    // first channel. The closed descriptor no longer counts.
    EXPECT_EQ(rtp.sessions(), 3u) << "the refused descriptor keeps its session, without channel";
}

TEST_F(RtpDevice, EventsAreReadWithoutBlocking) {
    int channel = 0;
    const int fd = Session(-1, &channel);
    ASSERT_GE(fd, 0);
    // The descriptor itself is in blocking mode, so the EAGAIN below comes from the device and not
    // from O_NONBLOCK.
    ASSERT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    board::rtp_event_params event{};
    EXPECT_EQ(board::read(fd, &event, sizeof event), -1);
    EXPECT_EQ(errno, EAGAIN);

    ASSERT_TRUE(rtp.inject(channel, board::rtp_event_params{{1, 2, 3, 0, 0, 0, 0, 0, 0}}));
    EXPECT_EQ(events(fd, POLLIN), POLLIN);
    // An event is read as one whole record, hence the full size.
    EXPECT_EQ(board::read(fd, &event, sizeof event), static_cast<ssize_t>(sizeof event));
    EXPECT_EQ(event.words[2], 3);
    EXPECT_FALSE(rtp.inject(channel + 1, event)) << "no session there";
}

TEST_F(RtpDevice, ArmsAndDisarmsPd) {
    int channel = 0;
    const int fd = Session(-1, &channel);
    board::rtp_event_params pd{{board::RTP_EVENT_PD, 0, 100, 0, 0, 100, 0, 0, 0}};
    ASSERT_EQ(board::ioctl(fd, board::RTP_SET_EVENT, &pd), 0);
    ASSERT_TRUE(rtp.session(channel)->pd);
    // Disarming takes just the event type, the first word of the record used to arm it.
    std::int32_t type = board::RTP_EVENT_PD;
    ASSERT_EQ(board::ioctl(fd, board::RTP_RESET_EVENT, &type), 0);
    EXPECT_FALSE(rtp.session(channel)->pd);
    EXPECT_EQ(board::ioctl(fd, board::RTP_STOP_SESSION), 0);
    EXPECT_EQ(simulator.requests().back().name, "RTP_STOP_SESSION");
}

TEST_F(RtpDevice, VoiceDeviceAnswersItsCounts) {
    simulator.device<Voice>().setChannels(board::VOICE_CODEC_G711, 30);
    const int fd = open(Voice::node, 0);
    std::int32_t codec = board::VOICE_CODEC_G711;
    // The count comes back as the return value; the record only names the codec.
    EXPECT_EQ(board::ioctl(fd, board::VOICE_CODEC_CHANNELS, &codec), 30);
    codec = board::VOICE_CODEC_G729;
    // A codec with no channels set answers 0, which is a count and not a failure.
    EXPECT_EQ(board::ioctl(fd, board::VOICE_CODEC_CHANNELS, &codec), 0);
    board::voice_driver_version version{};
    EXPECT_EQ(board::ioctl(fd, board::VOICE_DRIVER_VERSION, &version), 0);
    EXPECT_EQ(version.driverMajor, 1);
}

} // namespace
