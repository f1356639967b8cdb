/*
 * Sends create requests for RTP slots and checks what the factory makes of them: the records
 * handed to /dev/rtp, the RTCP port taken, the canceller request, and the error answer when a
 * parameter or a device fails. Most tests fill an RtpCreate, send it through the fixture and then
 * read the simulator's request log, so the log is cleared before a step whose requests are
 * counted. Two tests call the factory directly, for payload translation and for radio requests.
 * Failures injected into a device are switched off again in the same test.
 */
#include "RtpTest.h"

#include <cerrno>

namespace {

using Lines = std::vector<std::string>;
using P = TERM::Payload;
using TestSupport::StreamCapture;

// SessionRecord and Session read the same request, once as raw bytes and once as a struct. Without
// any session they return an empty or zeroed value, so a test fails in its comparison instead of
// calling back() on an empty list.
class RtpFactoryTest : public RtpTest {
protected:
    // The record of the last RTP_BEGIN_SESSION.
    static std::vector<unsigned char> SessionRecord() {
        auto const begun = RequestsNamed("/dev/rtp", "RTP_BEGIN_SESSION");
        return begun.empty() ? std::vector<unsigned char>() : begun.back().data;
    }
    static board::rtp_connection_params Session() {
        auto const begun = RequestsNamed("/dev/rtp", "RTP_BEGIN_SESSION");
        return begun.empty() ? board::rtp_connection_params{}
                             : begun.back().record<board::rtp_connection_params>();
    }
    // Whether a plain UDP socket can take the port, that is, no RTCP socket holds it.
    static bool PortFree(unsigned short port) { return UdpPeer(port).bound; }
    // Clearing first means that a later look at the log shows only what this create did.
    std::vector<std::string> Refused(RtpCreate const& c) {
        simulator().clearRequests();
        return Brief(Create(1, Rtp(c)));
    }
};

TEST(RtpPayload, TranslatesToRtpPayloadTypes) {
    // Payloads without a translation give 0, which is also the type of G.711 u-law, so the result
    // alone does not tell the two apart. The mcc variants are the plain G.711 types plus 128: 8
    // becomes 136 and 0 becomes 128.
    struct Case {
        P::NamedNumber payload;
        unsigned int type;
    } const cases[] = {{P::ptG711_Alaw, 8},    {P::ptG711_Ulaw, 0},      {P::ptG723, 4},
                       {P::ptG729, 18},        {P::ptG711mcc_Alaw, 136}, {P::ptG711mcc_Ulaw, 128},
                       {P::reserv_1, 0},       {P::reserv_5, 0},         {P::ptT38_UDP_TL, 0},
                       {P::ptT38_TCP_TPKT, 0}, {P::ptG728, 15}};
    for (Case const& c : cases)
        EXPECT_EQ(c.type, RtpFactory::translateCodec(c.payload)) << c.payload;

    // Only a G.711 direction overrides the payload.
    EXPECT_EQ(8u, RtpFactory::translateCodec(P::ptG729, P::ptG711_Alaw));
    EXPECT_EQ(0u, RtpFactory::translateCodec(P::ptG729, P::ptG711_Ulaw));
    EXPECT_EQ(18u, RtpFactory::translateCodec(P::ptG729, P::ptG729));
    EXPECT_EQ(8u, RtpFactory::translateCodec(P::ptG711_Alaw, P::ptG729));
    // The mcc variants do not count as G.711 for a direction, so G.723 keeps its 4.
    EXPECT_EQ(4u, RtpFactory::translateCodec(P::ptG723, P::ptG711mcc_Alaw));
    EXPECT_EQ(0u, RtpFactory::translateCodec(P::ptG711_Ulaw, P::ptG711_Ulaw));
}

TEST_F(RtpFactoryTest, SessionRecordHoldsTheCreateParameters) {
    RtpCreate c;
    c.payload = P::ptG729;
    c.rx = P::ptG729;
    // Receive and transmit differ on purpose: the record must hold 18 for one and 8 for the other,
    // which shows swapped fields.
    c.tx = P::ptG711_Alaw;
    c.dhost = "10.1.2.3";
    c.dport = 5004;
    c.shost = {{"192.168.7.9", 6004}};
    c.pfactor = 160;
    c.crate = 2;
    c.vad = true;
    c.ssrc = 0xCAFEF00D;
    simulator().clearRequests();
    int const channel = CreateRtp(1, c);
    ASSERT_GE(channel, 0);

    // The expected record is built by byte offset, independent of the struct's declaration. Bytes
    // that are not set below, such as 6, 7 and everything from 28 on, must be zero in the request
    // too.
    std::vector<unsigned char> expected(36, 0);
    auto put = [&expected](std::size_t at, auto value) {
        std::memcpy(expected.data() + at, &value, sizeof value);
    };
    // The address bytes stand in the order they are written, while the ports, types and SSRC go
    // through put in the host's byte order.
    expected[0] = 10, expected[1] = 1, expected[2] = 2, expected[3] = 3;
    put(4, std::uint16_t{5004});
    expected[8] = 192, expected[9] = 168, expected[10] = 7, expected[11] = 9;
    put(12, std::uint16_t{6004});
    put(14, std::uint16_t{18});
    put(16, std::uint16_t{8});
    put(18, std::uint16_t{160});
    // Both flag bytes are 1: the crate of 2 is reduced to a flag and not copied as a number.
    expected[20] = 1;
    expected[21] = 1;
    put(24, std::uint32_t{0xCAFEF00D});
    EXPECT_EQ(expected, SessionRecord());

    auto const added = RequestsNamed("/dev/rtp", "RTP_ADD_CHANNEL");
    ASSERT_EQ(1u, added.size());
    auto const asked = added.front().record<board::rtp_channel_params>();
    // A new slot passes -1 as its channel, where a restart after a codec change passes the number
    // the slot already has.
    EXPECT_EQ((std::vector<int>{-1, -1, -1, 0}),
              (std::vector<int>{asked.channel, asked.unused1, asked.unused2, asked.zero}));
    ASSERT_NE(nullptr, rtp().session(channel));
    std::vector<unsigned char> kept(36);
    // This compares the copy held by the simulated session, not the logged request, so it also
    // covers what later requests on the channel work with.
    std::memcpy(kept.data(), &*rtp().session(channel)->params, kept.size());
    EXPECT_EQ(expected, kept) << "the engine keeps the record";
}

TEST_F(RtpFactoryTest, OptionalFieldsAbsent) {
    RtpCreate c;
    c.dport = 7000;
    c.crate = 0;
    c.vad = false;
    ASSERT_GE(CreateRtp(1, c), 0);
    board::rtp_connection_params const session = Session();
    // With no local address given, the source address is zero and the local port is taken from the
    // remote one.
    EXPECT_EQ(0u, session.saddr);
    EXPECT_EQ(7000, session.sport);
    EXPECT_EQ(7000, session.dport);
    EXPECT_EQ(0, session.packet_factor);
    EXPECT_EQ(0, session.vad);
    EXPECT_EQ(0, session.crate);
    EXPECT_FALSE(PortFree(7001)) << "RTCP is bound to the remote port plus 1";
    // The port after the RTCP port serves as a control: it shows that PortFree can succeed while
    // the session is open.
    EXPECT_TRUE(PortFree(7002));
}

TEST_F(RtpFactoryTest, LocalPortChoosesTheRtcpPort) {
    RtpCreate c;
    c.dport = 7000;
    c.shost = {{"127.0.0.1", 5004}};
    ASSERT_GE(CreateRtp(1, c), 0);
    // RTCP takes the local port plus 1, and the neighbour of the remote port stays free.
    EXPECT_FALSE(PortFree(5005));
    EXPECT_TRUE(PortFree(7001));
    // Another session on the same local port binds as well.
    c.dport = 7100;
    // The local port is unchanged, so both sessions want 5005 for RTCP; only the remote port
    // differs.
    EXPECT_GE(CreateRtp(2, c), 0);
}

TEST_F(RtpFactoryTest, HighestPortWrapsToZero) {
    RtpCreate c;
    // The RTCP port would be 65536, which does not fit in 16 bits. The create has to succeed all
    // the same, with the RTP port unchanged in the record.
    c.dport = 65535;
    ASSERT_GE(CreateRtp(1, c), 0);
    EXPECT_EQ(65535, Session().sport);
}

TEST_F(RtpFactoryTest, RefusedParametersOpenNothing) {
    struct Case {
        char const* name;
        RtpCreate create;
        char const* line;
    };
    // Each of the following requests changes one field of a default request, so the refusal can
    // only come from that field.
    RtpCreate t38;
    t38.payload = P::ptT38_UDP_TL;
    RtpCreate reserved;
    reserved.payload = P::reserv_2;
    RtpCreate name;
    // Host names are not resolved; the address must be written in numbers.
    name.dhost = "localhost";
    RtpCreate shortQuad;
    // Three-part addresses are accepted by some parsers, such as inet_aton, but the factory wants
    // all four parts.
    shortQuad.shost = {{"10.0.1", 5004}};
    RtpCreate large;
    // The record has 16 bits for the packet factor: cut to size, 65536 would become 0 and -1 would
    // become 65535.
    large.pfactor = 65536;
    RtpCreate negative;
    negative.pfactor = -1;
    Case const cases[] = {
        {"T38", t38, "rtp[0,0,0,0]: rtp do not created: payload ptT38-UDP-TLnot found\n"},
        {"Reserved", reserved, "rtp[0,0,0,0]: rtp do not created: payload reserv-2not found\n"},
        {"NamedHost", name, "rtp[0,0,0,0]: rtp do not created: bad address \"localhost\"\n"},
        {"ShortQuad", shortQuad, "rtp[0,0,0,0]: rtp do not created: bad address \"10.0.1\"\n"},
        {"LargeFactor", large,
         "rtp[0,0,0,0]: rtp do not created: packet factor 65536 out of range\n"},
        {"NegativeFactor", negative,
         "rtp[0,0,0,0]: rtp do not created: packet factor -1 out of range\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Refused parameters are reported on std::clog, while the device failures in the next test
        // go to std::cerr.
        StreamCapture lines(std::clog);
        EXPECT_EQ((Lines{"error " + std::to_string(insufficient)}), Refused(c.create));
        EXPECT_NE(std::string::npos, lines.str().find(c.line)) << lines.str();
        // The log records opens as well, so an empty list means that the parameters were checked
        // before the device was touched.
        EXPECT_TRUE(Requests("/dev/rtp").empty());
        EXPECT_TRUE(PortFree(5005)) << "no RTCP socket";
    }
}

TEST_F(RtpFactoryTest, DeviceFailuresReleaseWhatTheCreateOpened) {
    // The three cases fail one step later each time, so each leaves more for the factory to undo.
    // Lambdas without captures convert to the plain function pointer; an error of 0 switches the
    // failure off.
    struct Case {
        char const* name;
        void (*inject)(board::sim::Rtp&, int error);
        char const* line;
    } const cases[] = {
        {"Open", [](board::sim::Rtp& device, int error) { device.failOpen(error); },
         "rtp[0,0,0,0]: device \"/dev/rtp\" open fail: "},
        {"Begin",
         [](board::sim::Rtp& device, int error) {
             device.failRequest(board::RTP_BEGIN_SESSION, error);
         },
         "rtp[0,0,0,0]: begin session fail !!! \n"},
        {"Channel",
         [](board::sim::Rtp& device, int error) {
             device.failRequest(board::RTP_ADD_CHANNEL, error);
         },
         "rtp[0,0,0,0]: add channel fail !!!\n"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        c.inject(rtp(), EIO);
        StreamCapture lines(std::cerr);
        EXPECT_EQ((Lines{"error " + std::to_string(insufficient)}), Refused({}));
        // The failure is lifted before the checks, so the next case meets only its own.
        c.inject(rtp(), 0);
        EXPECT_NE(std::string::npos, lines.str().find(c.line)) << lines.str();
        // In the last case the session had already begun, and it must be gone along with the RTCP
        // socket.
        EXPECT_EQ(0u, rtp().sessions());
        EXPECT_TRUE(PortFree(5005));
    }
}

TEST_F(RtpFactoryTest, RadioRequestsAreLeftToTheRadioFactory) {
    RtpCreate c;
    c.radio = true;
    // The factory is asked directly, because an answer through the controller would not show which
    // factory handled the request.
    EXPECT_EQ(nullptr, RtpFactory::instance().NewSlot(Rtp(c)));
}

TEST_F(RtpFactoryTest, EchoSuppressorSwitchesTheCanceller) {
    RtpCreate c;
    // The two creates differ only in the first member of the pair, and that is the one that
    // switches the canceller; the second alone sends nothing to /dev/dtmf.
    c.echo = {{true, true}};
    simulator().clearRequests();
    int const first = CreateRtp(1, c);
    auto on = RequestsNamed("/dev/dtmf", "CHANNEL_LMS_ON");
    ASSERT_EQ(1u, on.size());
    EXPECT_EQ(static_cast<unsigned long>(first), on.front().value);

    c.echo = {{false, true}};
    simulator().clearRequests();
    CreateRtp(2, c);
    EXPECT_TRUE(Requests("/dev/dtmf").empty());
}

TEST_F(RtpFactoryTest, SsrcWithoutParameterIsRandomAndSharedWithRtcp) {
    // The peer has to be bound before the first create, since the SDES is sent while the slot is
    // being made and UDP does not keep it for a later listener.
    UdpPeer peer(5005);
    RtpCreate c;
    c.shost = {{"127.0.0.1", 6004}};
    std::vector<std::uint32_t> ssrcs;
    for (unsigned int slot : {1u, 2u}) {
        // Slots 1 and 2 get local ports 6014 and 6024, so their RTCP ports differ as well.
        c.shost->second = 6004 + 10 * slot;
        ASSERT_GE(CreateRtp(slot, c), 0);
        auto const sdes = peer.Receive();
        ASSERT_TRUE(sdes);
        ASSERT_GE(sdes->bytes.size(), 8u);
        // The SSRC follows the 4 header bytes, highest byte first. The first byte is widened to
        // unsigned before the shift, as 0x80 or more shifted by 24 would not fit an int.
        std::uint32_t const sent = static_cast<std::uint32_t>(sdes->bytes[4]) << 24 |
                                   sdes->bytes[5] << 16 | sdes->bytes[6] << 8 | sdes->bytes[7];
        // Session reads the latest begin request, so this comparison must stay inside the loop,
        // before the next create.
        EXPECT_EQ(Session().ssrc, sent);
        ssrcs.push_back(sent);
    }
    EXPECT_NE(ssrcs[0], ssrcs[1]);
}

TEST_F(RtpFactoryTest, ResourceReportCarriesTheVoiceDeviceCounts) {
    voice().setChannels(board::VOICE_CODEC_G729, 4);
    voice().setChannels(board::VOICE_CODEC_G723, 8);
    voice().setChannels(board::VOICE_CODEC_G711, 30);
    voice().setChannels(board::VOICE_CODEC_G711MCC, 2);
    voice().setChannels(board::VOICE_CODEC_UNIVERSAL, 16);
    // Each call sends a new query and takes both its answer and its signal, so nothing is left
    // over for the next call. A missing signal gives default resources instead of a crash.
    auto const report = [this] {
        controller->Send(TestSupport::MakeCommand(CommandOf(LGCP::Command::query::id_), 1));
        EXPECT_TRUE(controller->ReceiveAnswer());
        auto const signal = controller->ReceiveSignal();
        LGCP::Resources const resources =
            signal ? SignalOf(*signal).get_query() : LGCP::Resources();
        return std::vector<int>{
            resources.get_rtp_g729().getValue(), resources.get_rtp_g723().getValue(),
            resources.get_rtp_g711().getValue(), resources.get_rtp_g711mcc().getValue(),
            resources.get_universal().getValue()};
    };
    EXPECT_EQ((std::vector<int>{4, 8, 30, 2, 16}), report());
    {
        StreamCapture lines(std::clog);
        RtpCreate c;
        c.payload = P::ptT38_UDP_TL;
        Create(1, Rtp(c));
        // The log prefix has its own order: G.723, G.729, G.711, universal. The mcc count of 2 is
        // not in it.
        EXPECT_NE(std::string::npos, lines.str().find("rtp[8,4,30,16]: do create rtp: "))
            << lines.str();
    }

    // A count that drops to 0 must be reported as 0 and not keep its earlier value; the other four
    // stay as they were.
    voice().setChannels(board::VOICE_CODEC_G711, 0);
    EXPECT_EQ((std::vector<int>{4, 8, 0, 2, 16}), report());
    // If the voice device cannot be opened, the counts set above must not be reported from memory.
    voice().failOpen(ENOENT);
    {
        StreamCapture lines(std::cerr);
        EXPECT_EQ((std::vector<int>{0, 0, 0, 0, 0}), report()) << "every count falls";
        EXPECT_NE(std::string::npos, lines.str().find("device \"/dev/voice\" open fail: "));
    }
    voice().failOpen(0);
    // The refusal lines expected in other tests start with four zero counts. G.711 is left out
    // here because it was set to 0 above.
    for (std::int32_t codec : {board::VOICE_CODEC_G729, board::VOICE_CODEC_G723,
                               board::VOICE_CODEC_G711MCC, board::VOICE_CODEC_UNIVERSAL})
        voice().setChannels(codec, 0);
}

} // namespace
