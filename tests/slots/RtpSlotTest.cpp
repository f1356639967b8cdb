/*
 * Follows an RTP slot from its creation to its end: the RTCP packets it sends, the gain and loss
 * of its input, driver events, PD detection and codec changes. Commands enter through the
 * controller, and their effects are read from the simulator's request log, from the session held
 * by the simulated driver and from a UDP peer that receives RTCP. Events go the other way: a test
 * injects a record into the driver, and the slot turns it into a signal for the controller. Pcap
 * and Tshark pass the captured RTCP packets to an outside decoder where one is installed.
 */
#include "RtpTest.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

using C = LGCP::Command;
using Lines = std::vector<std::string>;
using TestSupport::StreamCapture;

// Remote RTP at 127.0.0.1:5004, local RTP port 6004: RTCP goes from 6005 to 5005.
class RtpSlotTest : public RtpTest {
protected:
    // The local address is set here whatever the caller filled in, because the RTCP port the tests
    // expect depends on it.
    int Make(unsigned int slot, RtpCreate c = {}) {
        c.shost = {{"127.0.0.1", 6004}};
        return CreateRtp(slot, c);
    }
    std::vector<std::string> Ioctl(unsigned int slot, LGCP::IoctlParams const& params) {
        return Answer(slot, IoctlCommand(params));
    }
    // The encoder mode changes the transmit payload type and the decoder mode the receive one. The
    // select call returns a reference, so the mode is assigned in the same statement.
    static LGCP::IoctlParams CodecChange(bool encoder, LGCP::CodecMode::NamedNumber mode) {
        LGCP::IoctlParams params;
        if (encoder)
            params.select_encoder_mode() = mode;
        else
            params.select_decoder_mode() = mode;
        return params;
    }
    // A whole record is nine 32-bit words, 36 bytes, of which the first three carry type, value
    // and timeout.
    static board::rtp_event_params Event(int type, int value, int timeout) {
        return board::rtp_event_params{{type, value, timeout, 0, 0, 0, 0, 0, 0}};
    }
    // Runs the loop until the controller has the next message; its text, "" when none came.
    std::string NextSignal() {
        auto const message = controller->Receive(1000);
        if (!message)
            return "";
        std::ostringstream text;
        text << SignalOf(*message);
        return text.str();
    }

    // As a fixture member the peer exists before the test body runs, so it is listening when a
    // create sends its SDES.
    UdpPeer peer{5005};
};

// A capture of the datagrams as UDP from 6005 to 5005 on the loopback, raw IPv4 links.
std::string Pcap(std::vector<std::vector<unsigned char>> const& datagrams) {
    // The casts keep the low byte of each shifted value. The capture's own headers are written low
    // byte first, the network headers below high byte first.
    auto le32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8),
                           static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
    };
    auto be16 = [](unsigned int v) {
        return std::string{static_cast<char>(v >> 8), static_cast<char>(v)};
    };
    // The leading number tells a reader the byte order of the file, so it must be written by the
    // same helper as the other header fields. The 2 and the 4 are the format version, and 101 is
    // the link type for packets that begin at the IP header.
    std::string file =
        le32(0xA1B2C3D4) + std::string{2, 0, 4, 0} + le32(0) + le32(0) + le32(65535) + le32(101);
    for (auto const& datagram : datagrams) {
        std::string const payload(datagram.begin(), datagram.end());
        // The UDP length includes its own 8 header bytes. A checksum of 0 means none was computed,
        // which IPv4 allows.
        std::string const udp = be16(6005) + be16(5005) + be16(8 + payload.size()) + be16(0);
        // The total length is 20 bytes of IP header, 8 of UDP and the payload. The checksum field
        // has to be zero while the sum below is taken.
        std::string ip = std::string{0x45, 0} + be16(28 + payload.size()) + be16(1) + be16(0) +
                         std::string{64, 17} + be16(0) + std::string{127, 0, 0, 1} +
                         std::string{127, 0, 0, 1};
        unsigned int sum = 0;
        // The bytes are made unsigned first, since a negative char would disturb the sum when it
        // is widened.
        for (std::size_t i = 0; i < ip.size(); i += 2)
            sum += static_cast<unsigned char>(ip[i]) << 8 | static_cast<unsigned char>(ip[i + 1]);
        // The carry is added back once, which is enough for packets this short. With a 20 byte
        // payload the sum is 0x18344, folded 0x8345, and its complement 0x7CBA goes into bytes 10
        // and 11.
        sum = (sum & 0xFFFF) + (sum >> 16);
        ip.replace(10, 2, be16(~sum & 0xFFFF));
        std::string const packet = ip + udp + payload;
        auto const size = static_cast<std::uint32_t>(packet.size());
        // The record header holds a zero time and the size twice, once as captured and once as
        // sent, because nothing was cut off.
        file += le32(0) + le32(0) + le32(size) + le32(size) + packet;
    }
    return file;
}

// tshark's reading of the packets as RTCP: one line per packet.
std::string Tshark(std::vector<std::vector<unsigned char>> const& datagrams) {
    // The process number keeps test runs in parallel from overwriting each other's capture.
    std::string const path = testing::TempDir() + "rtcp-" + std::to_string(getpid()) + ".pcap";
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before tshark opens it.
    std::ofstream(path, std::ios::binary) << Pcap(datagrams);
    // Port 5005 is assigned to RTCP explicitly instead of relying on tshark to recognise it.
    // Fields are separated by tabs, and repeated values of one field are joined with commas, so
    // each packet stays on one line.
    std::string const command = "tshark -r " + path +
                                " -d udp.port==5005,rtcp -T fields -e rtcp.pt -e rtcp.length"
                                " -e rtcp.sdes.text -e _ws.malformed -E occurrence=a"
                                " -E aggregator=, 2>/dev/null";
    std::string decoded;
    // If the command cannot be started, the result is an empty string and the caller's comparisons
    // fail.
    if (FILE* out = popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, out))
            decoded += buffer;
        pclose(out);
    }
    std::remove(path.c_str());
    return decoded;
}

TEST_F(RtpSlotTest, AnnouncesTheSessionAndEndsItInOrder) {
    ASSERT_TRUE(peer.bound);
    RtpCreate c;
    c.ssrc = 0x01020304;
    int const channel = Make(1, c);
    ASSERT_GE(channel, 0);
    auto const sdes = peer.Receive();
    ASSERT_TRUE(sdes);
    EXPECT_EQ(6005, sdes->from);
    std::string const text(sdes->bytes.begin(), sdes->bytes.end());
    // 0x81 is version 2 with one source, and 0xCA is 202, the SDES type. The two length bytes that
    // follow are skipped, and the next comparison starts at the SSRC.
    EXPECT_EQ(std::string("\x81\xCA", 2), text.substr(0, 2));
    EXPECT_EQ(std::string("\x01\x02\x03\x04\x01\x11Kavolun Tessaline\x03", 21), text.substr(4, 21));

    Drive(channel);
    simulator().clearRequests();
    EXPECT_EQ((Lines{"success"}), Answer(1, CommandOf(C::destroy::id_)));
    // The order matters: the stream stops, the channel leaves the session, and only then does the
    // session end. The event reset comes last and names PD although this test never armed it.
    EXPECT_EQ(
        (Lines{"RTP_STOP_SESSION", "RTP_REMOVE_CHANNEL", "RTP_END_SESSION", "RTP_RESET_EVENT"}),
        Requests("/dev/rtp"));
    EXPECT_EQ(board::RTP_EVENT_PD,
              RequestsNamed("/dev/rtp", "RTP_RESET_EVENT").front().record<std::int32_t>());
    EXPECT_TRUE(Disabled(channel));
    EXPECT_EQ(nullptr, rtp().session(channel)) << "the session ended with its descriptor";
    auto const bye = peer.Receive();
    ASSERT_TRUE(bye);
    EXPECT_EQ(std::vector<unsigned char>({0x81, 0xCB, 0x00, 0x04, 1,   2,   3,   4,   0x0B, 's',
                                          'e',  's',  's',  'i',  'o', 'n', ' ', 'e', 'n',  'd'}),
              bye->bytes);

    // Everything up to here works without tshark, so skipping at this point gives up only the
    // second opinion on the packets.
    if (std::system("command -v tshark >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "tshark is not installed";
    std::string const decoded = Tshark({sdes->bytes, bye->bytes});
    std::istringstream lines(decoded);
    std::string first, second;
    std::getline(lines, first);
    std::getline(lines, second);
    EXPECT_EQ(0u, first.find("202\t")) << decoded;
    EXPECT_NE(std::string::npos, first.find("Kavolun Tessaline,")) << decoded;
    EXPECT_EQ(0u, second.find("203\t4")) << decoded;
    EXPECT_EQ(std::string::npos, decoded.find("malformed")) << decoded;
    // One line for each datagram: an extra line would mean that a packet was read as more than it
    // is.
    EXPECT_EQ(2, std::count(decoded.begin(), decoded.end(), '\n')) << decoded;
}

TEST_F(RtpSlotTest, InputOpensAndClosesWithItsSource) {
    int const channel = Make(1);
    ASSERT_EQ(3u, Create(2, Trunk(1, 5)).size());
    simulator().clearRequests();
    Reply const joined = ConnectSlots(2, 1);
    EXPECT_EQ("success", Brief(joined.answer));
    EXPECT_TRUE(joined.before.empty()) << "the streams are active already";
    // Connecting a source starts only the receive direction; the session and its channel remain as
    // the create made them.
    EXPECT_EQ((Lines{"RTP_START_RX"}), Requests("/dev/rtp"));
    EXPECT_EQ(37, DrivenBy(channel));
    EXPECT_EQ((Lines{"success"}), Answer(1, CommandOf(C::disconnect::id_)));
    // The log was not cleared in between, so the list still begins with the start from the
    // connect.
    EXPECT_EQ((Lines{"RTP_START_RX", "RTP_STOP_RX"}), Requests("/dev/rtp"));
}

TEST_F(RtpSlotTest, DriverEventsBecomeSignals) {
    int const channel = Make(1);
    // Both streams are captured after the create, so its own messages do not end up in the
    // comparison.
    StreamCapture lines(std::clog);
    StreamCapture failures(std::cerr);
    ASSERT_TRUE(rtp().inject(channel, Event(1, 3, 500)));
    ASSERT_TRUE(rtp().inject(channel, Event(2, 4, 600)));
    ASSERT_TRUE(rtp().inject(channel, Event(1, 5, 700)));
    // Three words are 12 bytes, less than a whole record. Its first word is 1, so without the
    // length check it would look like a PD event.
    std::int32_t const shortRecord[3] = {1, 6, 800};
    ASSERT_TRUE(rtp().inject(channel, shortRecord, sizeof shortRecord));
    EXPECT_EQ("rtp : pd : {\n  value 3,\n  timeout 500\n}", NextSignal());
    EXPECT_EQ("rtp : pd : {\n  value 5,\n  timeout 700\n}", NextSignal());
    // Silence after two signals shows that neither the type 2 event nor the short record was
    // passed on.
    EXPECT_TRUE(controller->ExpectSilence(quietMs));
    std::string const prefix = "rtp[" + std::to_string(channel) + "]: ";
    // Type 2 is logged even though no signal comes of it, while the short record is reported only
    // on std::cerr.
    EXPECT_EQ(prefix + "rtp event:  type=1\n" + prefix + "rtp event:  type=2\n" + prefix +
                  "rtp event:  type=1\n",
              Logged(lines));
    EXPECT_EQ(prefix + "short rtp event record: 12 bytes\n", failures.str());

    // The loop goes on: a later record is read as well.
    ASSERT_TRUE(rtp().inject(channel, Event(1, 7, 900)));
    EXPECT_EQ("rtp : pd : {\n  value 7,\n  timeout 900\n}", NextSignal());
}

TEST_F(RtpSlotTest, PdIsArmedAndDisarmed) {
    int const channel = Make(1);
    std::string const prefix = "rtp[" + std::to_string(channel) + "]: ";
    LGCP::IoctlParams enable;
    enable.select_pd_enable().set_timeout(100);
    LGCP::IoctlParams disable;
    disable.select_pd_disable();
    {
        StreamCapture lines(std::clog);
        EXPECT_EQ((Lines{"success"}), Ioctl(1, enable));
        EXPECT_EQ(prefix + "RTP SET EVENT PD timeout=100\n", Logged(lines));
    }
    ASSERT_TRUE(rtp().session(channel)->pd);
    // This refers to the words inside the session's PD entry, so it may be used only until the
    // disable below removes that entry.
    auto const& words = rtp().session(channel)->pd->words;
    // Type 1 with a timeout of 100, which the slot writes twice, at index 2 and index 5.
    EXPECT_EQ((std::vector<int>{1, 0, 100, 0, 0, 100, 0, 0, 0}),
              std::vector<int>(std::begin(words), std::end(words)));
    {
        StreamCapture lines(std::clog);
        EXPECT_EQ((Lines{"success"}), Ioctl(1, disable));
        EXPECT_EQ(prefix + "RTP RESET EVENT PD\n", Logged(lines));
    }
    EXPECT_FALSE(rtp().session(channel)->pd);

    // Both requests fail from here on. The slot reports the driver's reason on std::cerr and
    // answers with the same error as for an unsupported command.
    rtp().failRequest(board::RTP_SET_EVENT, EIO);
    rtp().failRequest(board::RTP_RESET_EVENT, EIO);
    StreamCapture failures(std::cerr);
    EXPECT_EQ((Lines{"error " + std::to_string(unsupported)}), Ioctl(1, enable));
    EXPECT_EQ((Lines{"error " + std::to_string(unsupported)}), Ioctl(1, disable));
    rtp().failRequest(board::RTP_SET_EVENT, 0);
    rtp().failRequest(board::RTP_RESET_EVENT, 0);
    EXPECT_EQ(prefix + "RTP SET EVENT PD fail: errno=\"Input/output error\"\n" + prefix +
                  "RTP RESET EVENT PD fail: errno=\"Input/output error\"\n",
              failures.str());
}

TEST_F(RtpSlotTest, CodecChangeRestartsTheSessionOnItsChannel) {
    int const channel = Make(1); // alaw both ways: payload types 8
    std::string const prefix = "rtp[" + std::to_string(channel) + "]: ";
    simulator().clearRequests();
    {
        StreamCapture lines(std::clog);
        // The channel already sends type 8, so the command succeeds without a request to the
        // driver and the stream is not interrupted.
        EXPECT_EQ((Lines{"success"}), Ioctl(1, CodecChange(true, LGCP::CodecMode::alaw)));
        EXPECT_EQ(prefix + "do restart RTP session (change tx payload):encoder-mode : alaw - "
                           "Nothing to do\n",
                  Logged(lines));
        EXPECT_TRUE(Requests("/dev/rtp").empty());
    }
    {
        StreamCapture lines(std::clog);
        EXPECT_EQ((Lines{"success"}), Ioctl(1, CodecChange(false, LGCP::CodecMode::ulaw)));
        EXPECT_EQ(prefix + "decoder-mode : ulaw - OK\n", Logged(lines));
    }
    // The new session begins on a newly opened descriptor, and no stop or end request is made for
    // the old one; that one is gone all the same, as the session count below shows.
    EXPECT_EQ((Lines{"open", "RTP_BEGIN_SESSION", "RTP_ADD_CHANNEL"}), Requests("/dev/rtp"));
    auto const begun = RequestsNamed("/dev/rtp", "RTP_BEGIN_SESSION").front();
    EXPECT_EQ(0, begun.record<board::rtp_connection_params>().rx_pt);
    EXPECT_EQ(8, begun.record<board::rtp_connection_params>().tx_pt);
    // The restart asks for the channel the slot already had, so the number stays valid for
    // whatever uses it.
    EXPECT_EQ(channel, RequestsNamed("/dev/rtp", "RTP_ADD_CHANNEL")
                           .front()
                           .record<board::rtp_channel_params>()
                           .channel);
    EXPECT_EQ(1u, rtp().sessions()) << "the first session is gone";

    // The event arrives through the new session, so the loop must be watching the new descriptor.
    ASSERT_TRUE(rtp().inject(channel, Event(1, 9, 10)));
    EXPECT_EQ("rtp : pd : {\n  value 9,\n  timeout 10\n}", NextSignal());
}

TEST_F(RtpSlotTest, LowBitRateModeReturnsToTheCreatedPayload) {
    RtpCreate c;
    c.payload = TERM::Payload::ptG729;
    c.rx = TERM::Payload::ptG729;
    c.tx = TERM::Payload::ptG711_Alaw;
    int const channel = Make(1, c);
    // The slot starts with receive type 18 and transmit type 8, and the two commands swap them.
    // lbrc names no codec itself: it selects the payload given at creation, here G.729 and so 18.
    ASSERT_EQ((Lines{"success"}), Ioctl(1, CodecChange(false, LGCP::CodecMode::alaw)));
    ASSERT_EQ((Lines{"success"}), Ioctl(1, CodecChange(true, LGCP::CodecMode::lbrc)));
    ASSERT_NE(nullptr, rtp().session(channel));
    // The second restart changes only the transmit type; the receive type from the first one has
    // to be carried over.
    EXPECT_EQ(8, rtp().session(channel)->params->rx_pt);
    EXPECT_EQ(18, rtp().session(channel)->params->tx_pt);
}

TEST_F(RtpSlotTest, FailedRestartKeepsThePreviousSessionServing) {
    int const channel = Make(1);
    // The driver now refuses type 0, the one for u-law, so the restart fails after the slot has
    // started on it; -1 below lifts the refusal.
    rtp().refusePayload(0);
    StreamCapture failures(std::cerr);
    EXPECT_EQ((Lines{"error " + std::to_string(unsupported)}),
              Ioctl(1, CodecChange(false, LGCP::CodecMode::ulaw)));
    rtp().refusePayload(-1);
    EXPECT_EQ("rtp[" + std::to_string(channel) + "]: fail to restart RTP session!\n",
              failures.str());
    // The old session must be intact, with type 8, and be the only one: the failed attempt may
    // leave nothing open.
    ASSERT_NE(nullptr, rtp().session(channel));
    EXPECT_EQ(8, rtp().session(channel)->params->rx_pt);
    EXPECT_EQ(1u, rtp().sessions());

    // Being listed is not enough: the event shows that the loop still reads the old descriptor.
    ASSERT_TRUE(rtp().inject(channel, Event(1, 2, 3)));
    EXPECT_EQ("rtp : pd : {\n  value 2,\n  timeout 3\n}", NextSignal());
    // The slot knows the payload type it has: the same change is tried again.
    simulator().clearRequests();
    EXPECT_EQ((Lines{"success"}), Ioctl(1, CodecChange(false, LGCP::CodecMode::ulaw)));
    // If the slot had already noted u-law during the failed attempt, it would answer that there is
    // nothing to do and begin no session.
    EXPECT_EQ(1u, RequestsNamed("/dev/rtp", "RTP_BEGIN_SESSION").size());
}

} // namespace
