// The radio RTP slots and their factory, driven by a test controller through the slot manager
// on the simulated board: the session records, the extension session beside the RTP session,
// the radio status and requests in both directions, codec changes and the slot's end.

#include "radio/control/RtpVESKSlot.h"
#include "tests/slots/RtpTest.h"

#include "board/simulated/RtpExt.h"
#include "radio/control/sig_proto.h"
#include "tests/support/ServerProcess.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
using Lines = std::vector<std::string>;
using P = TERM::Payload;
using TestSupport::StreamCapture;

// The result stays in network byte order, the form in which the session filter is compared later.
// Because the record starts zeroed, text that does not parse gives 0 and not garbage.
std::uint32_t Address(char const* dotted) {
    in_addr address{};
    inet_pton(AF_INET, dotted, &address);
    return address.s_addr;
}

// The create's radio status: every status group of the gateway side is due with it.
TERM::VeskRadioStatus Status() {
    // Each group set here feeds one of the four periodic packets: the flags go into WM_FLAG,
    // frequency, squelch and RTE into WM_CHAN, the remote numbers into WM_SELECT_RC_CHAN and the
    // standby values into WM_STANDBY. The packet tests compare against these exact values, so a
    // change here must be followed there.
    TERM::VeskRadioStatus status;
    // The setters hand out references into the record, so repeated calls such as set_freq() fill
    // the same group piece by piece.
    TERM::RadioFlags& flags = status.set_flags();
    flags.set_prio(3);
    flags.set_sql(true);
    status.set_freq().set_channel(3);
    status.set_freq().set_frequency("145.5");
    status.set_remote().set_no(2);
    status.set_remote().set_ch(5);
    status.set_squelshe(TERM::RadioSquelshe::on);
    status.set_rte(TERM::RadioRTE::j3e);
    status.set_standby_state_channel(TERM::RadioStandby::active);
    status.set_standby_group(4);
    status.set_standby_state_receiver(TERM::RadioStandby::standby);
    return status;
}

// An unset optional leaves its parameter out of the create altogether, which is a different case
// from sending false or 0. The tests need both forms to check the defaults.
struct RadioCreate : RtpCreate {
    bool vesk = true; // else the ed-137 status
    std::optional<int> rxDelay;
    std::optional<int> txDelay;
    std::optional<bool> bss;
    std::optional<bool> ng;
    // Absent leaves the rtp_e2m group out, while NoMode sends the group with slot and channel but
    // selects no mode in it. The fields fd and pid below enter the create only with OnlyRtp.
    enum class Mode { Absent, NoMode, Both, OnlyRtp } mode = Mode::Absent;
    int fd = 0;
    int pid = 0;
};

// Starts from the plain RTP create built out of the base part of c and adds the radio parts to a
// copy of it. That copy becomes the selected variant only at the end, once all the nested
// references into it have been written through.
LGCP::CreateParams Radio(RadioCreate const& c) {
    LGCP::CreateRtpParams rtp = Rtp(c).get_rtp();
    TERM::RtpParams& codec = rtp.set_codecRTP();
    TERM::RtpRadioRequest& radio = codec.set_radio();
    if (c.vesk)
        radio.set_status().select_vesk(Status());
    else
        radio.set_status().select_ed_137();
    if (c.rxDelay)
        radio.set_rx_delay(*c.rxDelay);
    if (c.txDelay)
        radio.set_tx_delay(*c.txDelay);
    if (c.bss)
        radio.set_bss_enable(*c.bss);
    if (c.ng)
        radio.set_ng_enable(*c.ng);
    // The mode is a choice inside the group, so slot and channel are filled for all three
    // remaining modes, and NoMode simply passes both inner conditions.
    if (c.mode != RadioCreate::Mode::Absent) {
        TERM::RtpE2M& e2m = codec.set_rtp_e2m();
        e2m.set_slot(1);
        e2m.set_channel(2);
        if (c.mode == RadioCreate::Mode::Both)
            e2m.set_mode().select_both_rtp_and_rtp_ext();
        if (c.mode == RadioCreate::Mode::OnlyRtp) {
            TERM::RtpExtDescription& other = e2m.set_mode().select_only_rtp();
            other.set_fd(c.fd);
            other.set_pid(c.pid);
        }
    }
    LGCP::CreateParams params;
    params.select_rtp(rtp);
    return params;
}

// The sender's address must be a dotted quad for the slot to take the request. The parameter lets
// a test put a bad one in its place.
TERM::VeskRadioModifier Modifier(char const* from = "10.0.0.1") {
    TERM::VeskRadioModifier modifier;
    modifier.set_addr().set_session_addr(from);
    modifier.set_addr().set_session_ssrc(5);
    return modifier;
}

LGCP::IoctlParams RtpExt(TERM::VeskRadioModifier const& modifier) {
    LGCP::IoctlParams params;
    params.select_rtpExt().select_vesk(modifier);
    return params;
}

// The count includes the two dot entries and the descriptor that opendir itself holds. Those
// extras are the same at each call, so only the difference between two counts means anything.
std::size_t OpenDescriptors() {
    std::size_t count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir) != nullptr)
            ++count;
        ::closedir(dir);
    }
    return count;
}

class RtpVESKSlotTest : public RtpTest {
protected:
    void SetUp() override {
        RtpTest::SetUp();
        // Asked before the plain RTP factory, as in the daemon.
        RtpVESKFactory::instance();
    }

    static board::sim::RtpExt& ext() { return simulator().device<board::sim::RtpExt>(); }
    static board::sim::Dsp& dsp() { return simulator().device<board::sim::Dsp>(); }
    static RtpVESKFactory& factory() { return RtpVESKFactory::instance(); }

    // Creates a radio slot; its channel, -1 when the create failed.
    int CreateRadio(unsigned int slot, RadioCreate const& c = {}) {
        // Brief reduces the controller's messages to short lines. The first must be the answer to
        // the create, and the comparison below then demands exactly two activation lines,
        // transmitter before receiver.
        std::vector<std::string> const got = Brief(Create(slot, Radio(c)));
        if (got.empty() || got.front() != "success") {
            ADD_FAILURE() << (got.empty() ? "no answer" : got.front());
            return -1;
        }
        // The newest slot is taken to be the last in the factory's list. Both directions of a
        // radio slot are expected on this one channel.
        int const channel = factory().GetSlots().back()->GetTransmitChannel();
        std::string const number = std::to_string(slot);
        EXPECT_EQ((Lines{"success", number + " transmitter active " + std::to_string(channel),
                         number + " receiver active " + std::to_string(channel)}),
                  got);
        return channel;
    }
    Lines Refused(RadioCreate const& c) {
        // Clearing first means that requests seen afterwards come from this create alone. The
        // create goes to slot 1, so a caller must not have a live slot there.
        simulator().clearRequests();
        return Brief(Create(1, Radio(c)));
    }
    static board::rtp_connection_params Session() {
        // Takes the latest session begun since the requests were last cleared. With none begun it
        // gives a zeroed record, so a caller's comparison fails instead of reading past the end.
        auto const begun = RequestsNamed("/dev/rtp", "RTP_BEGIN_SESSION");
        return begun.empty() ? board::rtp_connection_params{}
                             : begun.back().record<board::rtp_connection_params>();
    }

    // The extension session of the only radio slot.
    static board::sim::Handle& extHandle() { return *ext().handles().at(0); }
    // The lookup goes through index 0 with a range check, so it throws when no extension session
    // is open. Callers that may run without one test the number of handles first.
    static board::sim::RtpExt::Session& extSession() { return ext().session(extHandle()); }
    static std::vector<Bytes> const& Written() { return extSession().written; }
    // The packets written from index `from` on, unpacked.
    static std::vector<sig_proto> WrittenFrom(std::size_t from) {
        // Packets that do not unpack are left out, so an index into this result need not match the
        // same index into Written(). The tests therefore check the size before they index.
        std::vector<sig_proto> packets;
        for (std::size_t i = from; i < Written().size(); ++i) {
            sig_proto packet;
            sig_proto_init(&packet);
            // A copy, because unpacking takes a pointer to bytes it may change and the recorded
            // packet must stay as it was written.
            Bytes bytes = Written()[i];
            if (sig_proto_unpack(&packet, bytes.data(), static_cast<int>(bytes.size())) == 0)
                packets.push_back(packet);
        }
        return packets;
    }
    // Waits for the packets of the four status groups; their types in order.
    std::vector<std::uint32_t> StatusTypes(std::size_t from) {
        // The handle count is tested first because Written() throws without a session. A timeout
        // is not reported here: the result is then too short and the caller's comparison fails.
        // Packets beyond the fourth would be returned too, so this is to be called before another
        // round is due.
        WaitFor([from] { return ext().handles().size() == 1 && Written().size() >= from + 4; },
                3000);
        std::vector<std::uint32_t> types;
        for (sig_proto const& packet : WrittenFrom(from))
            types.push_back(packet.type);
        return types;
    }

    // The names of the requests made of the RTP and extension devices, in order.
    static Lines SessionSteps() {
        // Other requests on the RTP device, such as those that stop or end a session, are left
        // out. What remains is the order that matters when a radio session is set up or moved.
        Lines steps;
        for (auto const& request : simulator().requests()) {
            if (request.device == "/dev/rtp_ext" || request.name == "RTP_BEGIN_SESSION" ||
                request.name == "RTP_ADD_CHANNEL")
                steps.push_back(request.name + (request.result < 0 ? " failed" : ""));
        }
        return steps;
    }
    // The RTP session that the extension session's attach record names.
    static board::sim::Rtp::Session const* AttachedSession() {
        // Gives null unless exactly one extension session is open and attached, so one null check
        // in a test covers all of these conditions.
        if (ext().handles().size() != 1 || !extSession().attached)
            return nullptr;
        // Resolving the recorded descriptor shows which RTP session it refers to now. Comparing
        // descriptor numbers would not show that, since a closed number can be used again.
        return rtp().sessionOf(extSession().attach.fd_rtp);
    }
};

TEST_F(RtpVESKSlotTest, SessionRecordHoldsTheCreateParameters) {
    auto bytes = [](std::initializer_list<std::pair<std::size_t, Bytes>> parts) {
        // The record is compared byte by byte, and whatever a case does not list must be zero.
        // This catches stray values in padding and unused fields as well as wrong offsets.
        Bytes record(36, 0);
        for (auto const& part : parts)
            std::copy(part.second.begin(), part.second.end(), record.begin() + part.first);
        return record;
    };
    // Low byte first: port 5004 is 0x138C and becomes 8C 13.
    auto le16 = [](unsigned v) {
        return Bytes{static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    };
    struct Case {
        char const* name;
        RadioCreate create;
        Bytes expected; // the ssrc aside when the create has none
    };
    // Every field gets a value different from its default. Receive is G.729 and transmit is u-law,
    // so offsets 14 and 16 hold 18 and 0 and a swap of the directions would show.
    RadioCreate full;
    full.payload = P::ptG729;
    full.rx = P::ptG729;
    full.tx = P::ptG711_Ulaw;
    full.dhost = "10.1.2.3";
    full.dport = 5004;
    full.shost = {{"192.168.7.9", 6004}};
    full.pfactor = 160;
    // A crate of 2 still gives a flag byte of 1, just as vad does: the two bytes at offset 20 hold
    // yes or no and not the number.
    full.crate = 2;
    full.vad = true;
    full.ssrc = 0xCAFEF00D;
    // Without a local address the record keeps zeros at offset 8, but the local port at offset 12
    // is taken from the remote one, 7000 here. Both directions fall back to payload type 8.
    RadioCreate bare;
    bare.dhost = "10.9.8.7";
    bare.dport = 7000;
    // Explicit false and 0 must give the same record as parameters that are absent, hence the same
    // expected bytes as in the case before.
    RadioCreate off = bare;
    off.vad = false;
    off.crate = 0;
    Case const cases[] = {
        {"Full", full,
         bytes({{0, {10, 1, 2, 3}},
                {4, le16(5004)},
                {8, {192, 168, 7, 9}},
                {12, le16(6004)},
                {14, le16(18)},
                {16, le16(0)},
                {18, le16(160)},
                {20, {1, 1}},
                {24, {0x0D, 0xF0, 0xFE, 0xCA}}})},
        {"Bare", bare,
         bytes({{0, {10, 9, 8, 7}},
                {4, le16(7000)},
                {12, le16(7000)},
                {14, le16(8)},
                {16, le16(8)}})},
        {"FlagsOff", off,
         bytes({{0, {10, 9, 8, 7}},
                {4, le16(7000)},
                {12, le16(7000)},
                {14, le16(8)},
                {16, le16(8)}})},
    };
    unsigned int slot = 1;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        simulator().clearRequests();
        ASSERT_GE(CreateRadio(slot, c.create), 0);
        auto const begun = RequestsNamed("/dev/rtp", "RTP_BEGIN_SESSION");
        ASSERT_EQ(1u, begun.size());
        Bytes got = begun.front().data;
        // The size is asserted before the fixed offsets of the ssrc are touched below.
        ASSERT_EQ(36u, got.size());
        // A create without an ssrc gets one made up, so its value cannot be listed. It is checked
        // for not being zero and then blanked, which lets the whole record be compared at once.
        if (!c.create.ssrc) {
            EXPECT_NE(Bytes(4, 0), Bytes(got.begin() + 24, got.begin() + 28)) << "a random ssrc";
            std::fill(got.begin() + 24, got.begin() + 28, 0);
        }
        EXPECT_EQ(c.expected, got);
        EXPECT_EQ((Lines{"success"}), Answer(slot, CommandOf(LGCP::Command::destroy::id_)));
        ++slot;
    }
}

TEST_F(RtpVESKSlotTest, ChannelRecordCarriesTheBssRequest) {
    struct Case {
        std::optional<bool> bss;
        int word;
        bool scoring;
    } const cases[] = {{std::nullopt, 0, false}, {false, 0, false}, {true, 1, true}};
    unsigned int slot = 1;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.word);
        RadioCreate create;
        create.bss = c.bss;
        simulator().clearRequests();
        int const channel = CreateRadio(slot, create);
        ASSERT_GE(channel, 0);
        auto const added = RequestsNamed("/dev/rtp", "RTP_ADD_CHANNEL");
        ASSERT_EQ(1u, added.size());
        auto const asked = added.front().record<board::rtp_channel_params>();
        // The record is seen as it was when the request was made: the channel is still -1 and the
        // driver chooses it. Only the last word depends on the create, and an absent request
        // counts as false.
        EXPECT_EQ((std::vector<int>{-1, -1, -1, c.word}),
                  (std::vector<int>{asked.channel, asked.unused1, asked.unused2, asked.bss}));
        // The same request must also switch the feature on or off in the signal processor's
        // timeslot, not only in the channel record.
        EXPECT_EQ(c.scoring, (dsp().timeslot(channel).features & board::DSPROC_BSS) != 0);
        EXPECT_EQ((Lines{"success"}), Answer(slot, CommandOf(LGCP::Command::destroy::id_)));
        ++slot;
    }
}

TEST_F(RtpVESKSlotTest, ExtensionSessionAttachesToTheSlotsOwnSession) {
    simulator().clearRequests();
    int const channel = CreateRadio(1);
    ASSERT_GE(channel, 0);
    // The RTP session and its channel have to exist before the extension session can attach,
    // because the attach record names the RTP session by descriptor.
    EXPECT_EQ(
        (Lines{"RTP_BEGIN_SESSION", "RTP_ADD_CHANNEL", "open", "RTP_EXT_INIT", "RTP_EXT_ATTACH"}),
        SessionSteps());
    auto const init = RequestsNamed("/dev/rtp_ext", "RTP_EXT_INIT");
    ASSERT_EQ(1u, init.size());
    EXPECT_EQ(0x1337, init.front().record<board::rtp_ext_init_params>().etype);
    // The slot runs inside the test process here, so its process id is the one that belongs with
    // the descriptor in the attach record.
    EXPECT_EQ(getpid(), extSession().attach.pid_rtp);
    // The factory's descriptor is closed by now: the record names one the slot holds.
    board::sim::Rtp::Session const* attached = AttachedSession();
    ASSERT_NE(nullptr, attached);
    // Matching the channel proves that the record leads to this slot's session and not merely to
    // some open one.
    EXPECT_EQ(channel, attached->channel);
}

TEST_F(RtpVESKSlotTest, StatusGroupsCarryTheCreatesStatusEverySecond) {
    ASSERT_GE(CreateRadio(1), 0);
    EXPECT_EQ((std::vector<std::uint32_t>{WM_FLAG, WM_CHAN, WM_SELECT_RC_CHAN, WM_STANDBY}),
              StatusTypes(0));
    std::vector<sig_proto> const packets = WrittenFrom(0);
    // Guards the indexing below, and also shows that all four packets could be unpacked.
    ASSERT_EQ(4u, packets.size());
    // Bytes 4 to 7 hold channel 3, high byte first. Bytes 8 to 11 hold the frequency as a
    // big-endian IEEE float: 0x43118000 is 128 * 1.13671875 = 145.5. The 2 after it stands for
    // squelch on and the 7 for j3e.
    EXPECT_EQ(Bytes({132, 0x31, 0, 0, 0, 0, 0, 3, 0x43, 0x11, 0x80, 0x00, 2, 7, 0, 0}),
              Written()[1]);
    EXPECT_EQ(2u, packets[2].body.wm_select_rc_chan.interface);
    EXPECT_EQ(5u, packets[2].body.wm_select_rc_chan.channel);
    // The standby values are numbered from the active side: active is sent as 0 and standby as 1.
    // The channel and the receiver are given different states so that mixing them up would fail.
    EXPECT_EQ(0u, packets[3].body.wm_standby.state);
    EXPECT_EQ(4u, packets[3].body.wm_standby.group);
    EXPECT_EQ(1u, packets[3].body.wm_standby.receiver_state);
    // And again a second later.
    EXPECT_EQ((std::vector<std::uint32_t>{WM_FLAG, WM_CHAN, WM_SELECT_RC_CHAN, WM_STANDBY}),
              StatusTypes(4));
}

TEST_F(RtpVESKSlotTest, PushToTalkFromTheChannelBecomesTheSlotsSignal) {
    ASSERT_GE(CreateRadio(7), 0);
    // The packet is built with the protocol's own pack function and put into the simulated
    // channel, as if a remote side had sent it. The ssrc 1234 and the address given with it are
    // the sender's.
    sig_proto packet;
    sig_proto_init(&packet);
    packet.type = GW_FLAG_PTT;
    packet.priority = 2;
    packet.flag_p = 1;
    unsigned char bytes[64];
    int const size = sig_proto_pack(&packet, bytes, sizeof bytes);
    ASSERT_GT(size, 0);
    ASSERT_TRUE(ext().inject(extHandle(), {1234, Address("192.0.2.9")}, bytes,
                             static_cast<std::size_t>(size)));

    auto const message = controller->Receive(3000);
    ASSERT_TRUE(message);
    // Slot 7, and not the usual 1, shows that the signal carries the number of the slot that
    // received the packet.
    EXPECT_EQ(7u, SlotOf(*message));
    LGCP::Signal const signal = SignalOf(*message);
    ASSERT_TRUE(signal.rtpExt_isSelected());
    TERM::RtpRadioRequest const& request = signal.get_rtpExt();
    ASSERT_TRUE(request.get_status().vesk_isSelected());
    TERM::VeskRadioStatus const& status = request.get_status().get_vesk();
    // The signal carries the status from the create along with the request, so the controller gets
    // both in one message.
    EXPECT_EQ(3, status.get_freq().get_channel().getValue());
    // The text is written anew from the number, with six decimals, so "145.5" does not come back
    // as it was given.
    EXPECT_EQ("145.500000", std::string(status.get_freq().get_frequency()));
    EXPECT_EQ(4u, status.get_standby_group().getValue());
    ASSERT_TRUE(request.request_isPresent() && request.get_request().vesk_isSelected());
    TERM::VeskRadioModifier const& modifier = request.get_request().get_vesk();
    ASSERT_TRUE(modifier.get_params().gw_set_ptt_isSelected());
    EXPECT_TRUE(modifier.get_params().get_gw_set_ptt().get_flags().get_ptt());
    // The modifier's address and ssrc come from the sender of the packet, so the controller can
    // tell which remote side pressed the key.
    EXPECT_EQ("192.0.2.9", std::string(modifier.get_addr().get_session_addr()));
    EXPECT_EQ(1234u, modifier.get_addr().get_session_ssrc().getValue());
}

TEST_F(RtpVESKSlotTest, RadioRequestsGoIntoTheChannel) {
    ASSERT_GE(CreateRadio(1), 0);

    TERM::VeskRadioModifier chan = Modifier();
    auto& wmChan = chan.set_params().select_wm_chan();
    wmChan.set_freq().set_channel(6);
    wmChan.set_freq().set_frequency("150.25");
    wmChan.set_squelshe(TERM::RadioSquelshe::off);
    wmChan.set_rte(TERM::RadioRTE::h3e);
    // The packet is looked for at this index. The periodic status may add more behind it at any
    // moment, so the test asks for growth and not for an exact count.
    std::size_t before = Written().size();
    EXPECT_EQ((Lines{"success"}), Ioctl(1, RtpExt(chan)));
    // Laid out like the periodic channel packet: channel 6, then 0x43164000, which is 150.25 as a
    // float. Squelch off is sent as 1 and h3e as 5.
    Bytes const expected{132, 0x31, 0, 0, 0, 0, 0, 6, 0x43, 0x16, 0x40, 0x00, 1, 5, 0, 0};
    ASSERT_GT(Written().size(), before);
    EXPECT_EQ(expected, Written()[before]);

    TERM::VeskRadioModifier trans = Modifier();
    auto& wmTrans = trans.set_params().select_wm_trans();
    wmTrans.set_flags().set_prio(2);
    wmTrans.set_flags().set_ptt(true);
    wmTrans.set_ip("198.51.100.7");
    wmTrans.set_ssrc(77);
    before = Written().size();
    EXPECT_EQ((Lines{"success"}), Ioctl(1, RtpExt(trans)));
    ASSERT_GT(Written().size(), before);
    Bytes const& sent = Written()[before];
    ASSERT_GE(sent.size(), 12u);
    EXPECT_EQ(130, sent[0]);
    EXPECT_EQ(Bytes({7, 100, 51, 198, 0, 0, 0, 77}), Bytes(sent.begin() + 4, sent.begin() + 12));
    // The transmit request has a second effect: it sets the session's filter to the address it
    // names.
    EXPECT_TRUE(extSession().filtered);
    EXPECT_EQ(Address("198.51.100.7"), extSession().filter);

    // Two requests the slot must refuse: one of the other radio kind, and one whose sender address
    // is a name and not a dotted quad.
    LGCP::IoctlParams ed137;
    ed137.select_rtpExt().select_ed_137();
    TERM::VeskRadioModifier badSender = Modifier("radio-7");
    // Priority 1 serves as a marker. The create's status uses priority 3, so a periodic packet
    // that falls into the same stretch cannot be mistaken for the refused request.
    badSender.set_params().select_wm_flags().set_flags().set_prio(1);
    before = Written().size();
    for (LGCP::IoctlParams const& refused : {ed137, RtpExt(badSender)})
        EXPECT_EQ((Lines{"error " + std::to_string(unsupported)}), Ioctl(1, refused));
    for (sig_proto const& packet : WrittenFrom(before))
        EXPECT_NE(1u, packet.priority) << "the refused request sent nothing";
}

TEST_F(RtpVESKSlotTest, CodecChangeMovesTheRadioSessionToTheNewRtpSession) {
    RadioCreate create;
    // Payload and both directions start as G.729, type 18, so the change to u-law, type 0, is
    // visible in the new session's record.
    create.payload = create.rx = create.tx = P::ptG729;
    int const channel = CreateRadio(1, create);
    ASSERT_GE(channel, 0);
    simulator().clearRequests();
    EXPECT_EQ((Lines{"success"}), Ioctl(1, CodecChange(true, LGCP::CodecMode::ulaw)));
    // The extension session lets go before the new RTP session begins, since its attachment names
    // the old one. It is then opened afresh and attached to the new session.
    EXPECT_EQ((Lines{"RTP_EXT_DETACH", "RTP_BEGIN_SESSION", "RTP_ADD_CHANNEL", "open",
                     "RTP_EXT_INIT", "RTP_EXT_ATTACH"}),
              SessionSteps());
    board::sim::Rtp::Session const* attached = AttachedSession();
    ASSERT_NE(nullptr, attached);
    EXPECT_EQ(channel, attached->channel);
    ASSERT_TRUE(attached->params);
    EXPECT_EQ(0, attached->params->tx_pt) << "the session that the slot holds now";
    // The old session must be gone by now: two sessions would mean that a descriptor to it was
    // still held.
    EXPECT_EQ(1u, rtp().sessions());

    // A refused change keeps the old RTP session, and the radio session comes back on it.
    rtp().refusePayload(8);
    // The refusal of type 8 makes the begin for A-law fail. A second begin follows, and the type 0
    // checked below shows that it uses the parameters from before the change.
    simulator().clearRequests();
    EXPECT_EQ((Lines{"error " + std::to_string(unsupported)}),
              Ioctl(1, CodecChange(true, LGCP::CodecMode::alaw)));
    EXPECT_EQ((Lines{"RTP_EXT_DETACH", "RTP_BEGIN_SESSION failed", "RTP_BEGIN_SESSION",
                     "RTP_ADD_CHANNEL", "open", "RTP_EXT_INIT", "RTP_EXT_ATTACH"}),
              SessionSteps());
    // The pointer has to be fetched again, because the session it referred to earlier has been
    // replaced.
    attached = AttachedSession();
    ASSERT_NE(nullptr, attached);
    ASSERT_TRUE(attached->params);
    EXPECT_EQ(0, attached->params->tx_pt);
    EXPECT_EQ(channel, attached->channel);
    // Still serving: the status goes on.
    EXPECT_EQ((std::vector<std::uint32_t>{WM_FLAG, WM_CHAN, WM_SELECT_RC_CHAN, WM_STANDBY}),
              StatusTypes(0));
}

TEST_F(RtpVESKSlotTest, CodecChangeKeepsTheChannelsBssRequest) {
    RadioCreate create;
    create.bss = true;
    ASSERT_GE(CreateRadio(1, create), 0);
    simulator().clearRequests();
    // The change makes a new RTP session with a new channel record, so the slot has to remember
    // the request from the create and repeat it there.
    EXPECT_EQ((Lines{"success"}), Ioctl(1, CodecChange(false, LGCP::CodecMode::ulaw)));
    auto const added = RequestsNamed("/dev/rtp", "RTP_ADD_CHANNEL");
    ASSERT_EQ(1u, added.size());
    EXPECT_EQ(1, added.front().record<board::rtp_channel_params>().bss);
}

TEST_F(RtpVESKSlotTest, DestroyDetachesAndFreesEverything) {
    // The services open their devices on first use and keep them.
    ASSERT_GE(CreateRadio(2), 0);
    EXPECT_EQ((Lines{"success"}), Answer(2, CommandOf(LGCP::Command::destroy::id_)));
    // Taken after one slot has come and gone, so descriptors that stay open for good are already
    // part of the baseline.
    std::size_t const open = OpenDescriptors();
    UdpPeer peer(5005);
    RadioCreate create;
    // Without a local address the slot would use the remote port for its own side as well, and its
    // RTCP socket would collide with the peer's. Port 6004 keeps the two apart.
    create.shost = {{"127.0.0.1", 6004}};
    int const channel = CreateRadio(1, create);
    ASSERT_GE(channel, 0);
    ASSERT_TRUE(peer.Receive()) << "the SDES";
    simulator().clearRequests();
    EXPECT_EQ((Lines{"success"}), Answer(1, CommandOf(LGCP::Command::destroy::id_)));
    // The teardown runs from the outside in: the radio session detaches while the RTP session
    // still exists, the stream stops, the channel goes, and only then does the session end.
    EXPECT_EQ((Lines{"RTP_EXT_DETACH", "RTP_STOP_SESSION", "RTP_REMOVE_CHANNEL", "RTP_END_SESSION",
                     "RTP_RESET_EVENT"}),
              [] {
                  Lines names;
                  for (auto const& request : simulator().requests())
                      if (request.device == "/dev/rtp_ext" || request.device == "/dev/rtp")
                          names.push_back(request.name);
                  return names;
              }());
    EXPECT_TRUE(ext().handles().empty());
    EXPECT_EQ(0u, rtp().sessions());
    EXPECT_TRUE(Disabled(channel));
    ASSERT_TRUE(peer.Receive()) << "the BYE";
    // Past the status period nothing is left to fire or watch.
    simulator().clearRequests();
    // The condition never holds, so this waits the full 1.5 seconds, longer than the one-second
    // status period. A timer left behind would show up as a request.
    WaitFor([] { return false; }, 1500);
    EXPECT_TRUE(simulator().requests("/dev/rtp_ext").empty());
    EXPECT_TRUE(simulator().requests("/dev/rtp").empty());
    EXPECT_EQ(open + 1, OpenDescriptors()) << "only the peer's socket is new";
}

// A radio session that cannot be opened or attached does not fail the create: the voice connection
// still comes up and the trouble is only logged.
TEST_F(RtpVESKSlotTest, FailedRadioSessionKeepsTheSlot) {
    struct Case {
        char const* name;
        // A plain function pointer is enough since the lambdas capture nothing. The same function
        // sets the error and, called with 0, takes it away again.
        void (*inject)(board::sim::RtpExt&, int error);
        char const* line;
    } const cases[] = {
        {"Open", [](board::sim::RtpExt& device, int error) { device.failOpen(error); },
         ":create rtp_ext session fail !!!\n"},
        {"Attach",
         [](board::sim::RtpExt& device, int error) {
             device.failRequest(board::RTP_EXT_ATTACH, error);
         },
         ":attach rtp_ext session fail !!!\n"},
    };
    unsigned int slot = 1;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        c.inject(ext(), EIO);
        StreamCapture lines(std::cerr);
        int const channel = CreateRadio(slot, {});
        // The fault is lifted before the assertion that can leave the test, and before the next
        // case puts its own in place.
        c.inject(ext(), 0);
        ASSERT_GE(channel, 0);
        EXPECT_NE(std::string::npos, lines.str().find(c.line)) << lines.str();
        EXPECT_NE(nullptr, rtp().session(channel)) << "the RTP session serves on";
        EXPECT_EQ((Lines{"success"}), Answer(slot, CommandOf(LGCP::Command::destroy::id_)));
        ++slot;
    }
}

TEST_F(RtpVESKSlotTest, RefusedCreatesLogAndOpenNothing) {
    struct Case {
        char const* name;
        RadioCreate create;
        char const* line; // after the header
    };
    RadioCreate reserved;
    reserved.payload = P::reserv_1;
    RadioCreate named;
    named.dhost = "gateway.example";
    RadioCreate badLocal;
    badLocal.shost = {{"10.0.1", 5004}};
    RadioCreate large;
    // One more than the 65535 that the record's two-byte field can hold. Cut down to 16 bits it
    // would become 0, so it has to be refused.
    large.pfactor = 65536;
    RadioCreate negativeFd;
    negativeFd.mode = RadioCreate::Mode::OnlyRtp;
    negativeFd.fd = -1;
    negativeFd.pid = 100;
    // Copies the previous case and repairs the descriptor, so that the process id is the only
    // thing wrong.
    RadioCreate negativePid = negativeFd;
    negativePid.fd = 5;
    negativePid.pid = -2;
    Case const cases[] = {
        {"Reserved", reserved, "rtp do not created: payload reserv-1not found\n"},
        {"NamedHost", named, "rtp do not created: bad address \"gateway.example\"\n"},
        {"ShortQuad", badLocal, "rtp do not created: bad address \"10.0.1\"\n"},
        {"LargeFactor", large, "rtp do not created: packet factor 65536 out of range\n"},
        {"NegativeFd", negativeFd, "rtp do not created: bad only-rtp session [fd=-1, pid=100]\n"},
        {"NegativePid", negativePid, "rtp do not created: bad only-rtp session [fd=5, pid=-2]\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        StreamCapture lines(std::clog);
        // The answer to the controller is the same for each case, so only the logged line tells
        // which check refused the create.
        EXPECT_EQ((Lines{"error " + std::to_string(insufficient)}), Refused(c.create));
        EXPECT_NE(std::string::npos,
                  lines.str().find("rtp ext VESK[0,0,0,0]: do create rtp ext VESK: "))
            << lines.str();
        EXPECT_NE(std::string::npos,
                  lines.str().find(std::string("rtp ext VESK[0,0,0,0]: ") + c.line))
            << lines.str();
        // The checks come before any resource is taken: no RTP session, no extension session, and
        // port 5005 can still be bound.
        EXPECT_EQ(0u, rtp().sessions());
        EXPECT_TRUE(ext().handles().empty());
        EXPECT_TRUE(UdpPeer(5005).bound) << "no RTCP socket";
    }
}

TEST_F(RtpVESKSlotTest, OtherCreatesAreNotTaken) {
    RadioCreate ed137;
    ed137.vesk = false;
    RtpCreate plain;
    StreamCapture lines(std::clog);
    // Null without a log line means "not mine", which lets the next factory be asked. A radio
    // create that is refused for its values is logged instead, as the test above shows.
    EXPECT_EQ(nullptr, factory().NewSlot(Radio(ed137)));
    EXPECT_EQ(nullptr, factory().NewSlot(Rtp(plain)));
    EXPECT_EQ(nullptr, factory().NewSlot(Trunk(0, 1)));
    EXPECT_EQ("", Logged(lines));
    // Nor does the plain factory take a radio create: the controller hears why.
    EXPECT_EQ((Lines{"error " + std::to_string(insufficient)}), Refused(ed137));
}

TEST_F(RtpVESKSlotTest, DirectionsFallBackToG711Only) {
    // A direction gets its own codec if that is plain A-law or u-law, and otherwise the codec of
    // the payload. In the first row receive asks for u-law and gets 0, while transmit asks for
    // G.729 and falls back to A-law, 8. In the third, G.711 mcc does not count as plain, so
    // transmit becomes G.723, 4.
    struct Case {
        P::NamedNumber payload, rx, tx;
        int rxType, txType;
    } const cases[] = {
        {P::ptG711_Alaw, P::ptG711_Ulaw, P::ptG729, 0, 8},
        {P::ptG729, P::ptG723, P::ptG729, 18, 18},
        {P::ptG723, P::ptG711_Alaw, P::ptG711mcc_Ulaw, 8, 4},
        {P::ptG728, P::ptG728, P::ptG711_Ulaw, 15, 0},
    };
    unsigned int slot = 1;
    for (Case const& c : cases) {
        SCOPED_TRACE(slot);
        RadioCreate create;
        create.payload = c.payload;
        create.rx = c.rx;
        create.tx = c.tx;
        // The slots of earlier cases stay alive in this test, so each case needs ports of its own:
        // 5010, 5020 and so on.
        create.dport = 5000 + 10 * slot;
        simulator().clearRequests();
        ASSERT_GE(CreateRadio(slot++, create), 0);
        EXPECT_EQ(c.rxType, Session().rx_pt);
        EXPECT_EQ(c.txType, Session().tx_pt);
    }
    // The payload's codec comes first and the direction's second: G.723 is not kept, and the
    // payload's G.729 gives 18.
    EXPECT_EQ(18u, RtpVESKFactory::translateCodec(P::ptG729, P::ptG723));
}

TEST_F(RtpVESKSlotTest, ModesChooseTheControl) {
    struct Case {
        char const* name;
        RadioCreate::Mode mode;
        bool extension; // an extension session of its own, with the periodic status
    } const cases[] = {
        {"NoMode", RadioCreate::Mode::NoMode, true},
        {"Both", RadioCreate::Mode::Both, true},
    };
    unsigned int slot = 1;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        RadioCreate create;
        create.mode = c.mode;
        ASSERT_GE(CreateRadio(slot, create), 0);
        ASSERT_NE(nullptr, AttachedSession());
        EXPECT_EQ((std::vector<std::uint32_t>{WM_FLAG, WM_CHAN, WM_SELECT_RC_CHAN, WM_STANDBY}),
                  StatusTypes(0));
        // The slot has to go before the next case, because the helpers above expect exactly one
        // extension session.
        EXPECT_EQ((Lines{"success"}), Answer(slot, CommandOf(LGCP::Command::destroy::id_)));
        ++slot;
    }

    // Here the caller names a session that exists elsewhere by descriptor and process id. The slot
    // hands both to its RTP session and opens no extension device.
    RadioCreate only;
    only.mode = RadioCreate::Mode::OnlyRtp;
    only.fd = 42;
    only.pid = 4242;
    simulator().clearRequests();
    int const channel = CreateRadio(slot, only);
    ASSERT_GE(channel, 0);
    EXPECT_TRUE(Requests("/dev/rtp_ext").empty()) << "no extension session of its own";
    board::sim::Rtp::Session const* session = rtp().session(channel);
    ASSERT_NE(nullptr, session);
    ASSERT_TRUE(session->attached);
    EXPECT_EQ(42, session->attached->fd_rtp);
    EXPECT_EQ(4242, session->attached->pid_rtp);
    // No periodic status, and a radio request has nowhere to go but is taken.
    TERM::VeskRadioModifier chan = Modifier();
    chan.set_params().select_wm_chan().set_freq().set_frequency("100");
    EXPECT_EQ((Lines{"success"}), Ioctl(slot, RtpExt(chan)));
    // A codec change attaches the new session again.
    simulator().clearRequests();
    EXPECT_EQ((Lines{"success"}), Ioctl(slot, CodecChange(true, LGCP::CodecMode::ulaw)));
    session = rtp().session(channel);
    ASSERT_NE(nullptr, session);
    ASSERT_TRUE(session->attached);
    // Type 0 shows that this is the new session, and the descriptor below that the attachment was
    // carried over to it.
    EXPECT_EQ(0, session->params->tx_pt);
    EXPECT_EQ(42, session->attached->fd_rtp);
    EXPECT_EQ(1u, rtp().sessions());
}

TEST_F(RtpVESKSlotTest, DelaysAndDspFeaturesFollowTheRadioRequest) {
    // Only the receive delay is given. The delays are still set as a pair, with 0 for the absent
    // transmit side.
    RadioCreate create;
    create.rxDelay = 40;
    create.ng = true;
    int const channel = CreateRadio(1, create);
    ASSERT_GE(channel, 0);
    board::sim::Dsp::Timeslot const timeslot = dsp().timeslot(channel);
    // Asserted first because at() throws when the delays were never configured.
    ASSERT_EQ(1u, timeslot.configs.count(board::DSPROC_DELAYS));
    EXPECT_EQ(40u, timeslot.configs.at(board::DSPROC_DELAYS).body.delays.rx);
    EXPECT_EQ(0u, timeslot.configs.at(board::DSPROC_DELAYS).body.delays.tx);
    EXPECT_NE(0u, timeslot.features & board::DSPROC_NG);
    EXPECT_EQ(0u, timeslot.features & board::DSPROC_BSS);
}

TEST_F(RtpVESKSlotTest, ResourceReportCarriesTheVoiceDeviceCounts) {
    voice().setChannels(board::VOICE_CODEC_G729, 4);
    voice().setChannels(board::VOICE_CODEC_G723, 8);
    voice().setChannels(board::VOICE_CODEC_G711, 30);
    voice().setChannels(board::VOICE_CODEC_G711MCC, 2);
    voice().setChannels(board::VOICE_CODEC_UNIVERSAL, 16);
    // Asks the factory anew at each call, so every report below reflects the driver's state at
    // that moment.
    auto const report = [] {
        LGCP::Resources resources;
        factory().Query(resources);
        return std::vector<int>{
            resources.get_rtp_g729().getValue(), resources.get_rtp_g723().getValue(),
            resources.get_rtp_g711().getValue(), resources.get_rtp_g711mcc().getValue(),
            resources.get_universal().getValue()};
    };
    EXPECT_EQ((std::vector<int>{4, 8, 30, 2, 16}), report());
    {
        StreamCapture lines(std::clog);
        RadioCreate reserved;
        reserved.payload = P::reserv_1;
        Refused(reserved);
        // The log header lists the counts in another order than the report: G.723, G.729, G.711,
        // universal. That gives 8, 4, 30, 16, and the G.711 mcc count of 2 is not in it.
        EXPECT_NE(std::string::npos, lines.str().find("rtp ext VESK[8,4,30,16]: ")) << lines.str();
    }
    // A count the driver no longer gives is 0 in the next report.
    voice().setChannels(board::VOICE_CODEC_G729, 0);
    voice().setChannels(board::VOICE_CODEC_UNIVERSAL, 0);
    EXPECT_EQ((std::vector<int>{0, 8, 30, 2, 0}), report());
    voice().failOpen(ENOENT);
    StreamCapture errors(std::cerr);
    // The counts are cleared before the device is opened: the header of the failure line already
    // shows zeros, although the previous report still had 8 and 30.
    EXPECT_EQ((std::vector<int>{0, 0, 0, 0, 0}), report());
    EXPECT_NE(std::string::npos,
              errors.str().find("rtp ext VESK[0,0,0,0]: device \"/dev/voice\" open fail: "))
        << errors.str();
}

// The slots that no factory makes stand ready: each with its control and side.
TEST_F(RtpVESKSlotTest, EverySlotConstructorSetsUpItsControl) {
    using Make = std::unique_ptr<RtpVESKSlot> (*)(int, Fd, board::rtp_connection_params const&);
    // Static, so that the lambdas below can use these without capturing and still convert to plain
    // function pointers. The attach record is not const because each case fills it with its own
    // session before the slot is made.
    static rtp_ext_attach_session_params attach{};
    static rtp_ext_init_params const init{0x1337};
    static rtp_attach_session_params const other{42, 4242};
    struct Case {
        char const* name;
        Make make;
        char const* slotName;
        Lines extRequests;
        bool rtpAttached;
        bool sendsCommands; // the workstation side sends GW_ commands into the channel
    } const cases[] = {
        {"Plain",
         [](int c, Fd fd, board::rtp_connection_params const& p) {
             return std::make_unique<RtpVESKSlot>(c, fd, p, init);
         },
         "rtp ext VESK",
         {},
         false,
         false},
        {"GWExt",
         [](int c, Fd fd, board::rtp_connection_params const& p) -> std::unique_ptr<RtpVESKSlot> {
             return std::make_unique<RtpVESKRadioGWSlot>(c, fd, p, attach, init, false);
         },
         "rtp ext VESK (GW)",
         {"open", "RTP_EXT_INIT", "RTP_EXT_ATTACH"},
         false,
         false},
        {"GWExtOnly",
         [](int c, Fd fd, board::rtp_connection_params const& p) -> std::unique_ptr<RtpVESKSlot> {
             // Without an attach record the constructor opens and initialises the extension device
             // but attaches it to nothing.
             return std::make_unique<RtpVESKRadioGWSlot>(c, fd, p, init);
         },
         "rtp ext VESK (GW)",
         {"open", "RTP_EXT_INIT"},
         false,
         false},
        {"GWRtp",
         [](int c, Fd fd, board::rtp_connection_params const& p) -> std::unique_ptr<RtpVESKSlot> {
             return std::make_unique<RtpVESKRadioGWSlot>(c, fd, p, other);
         },
         "rtp ext VESK (GW)",
         {},
         true,
         false},
        {"WSExt",
         [](int c, Fd fd, board::rtp_connection_params const& p) -> std::unique_ptr<RtpVESKSlot> {
             return std::make_unique<RtpVESKRadioWSSlot>(c, fd, p, attach, init);
         },
         "rtp ext VESK (WS)",
         {"open", "RTP_EXT_INIT", "RTP_EXT_ATTACH"},
         false,
         true},
        {"WSExtOnly",
         [](int c, Fd fd, board::rtp_connection_params const& p) -> std::unique_ptr<RtpVESKSlot> {
             return std::make_unique<RtpVESKRadioWSSlot>(c, fd, p, init);
         },
         "rtp ext VESK (WS)",
         {"open", "RTP_EXT_INIT"},
         false,
         true},
        {"WSRtp",
         [](int c, Fd fd, board::rtp_connection_params const& p) -> std::unique_ptr<RtpVESKSlot> {
             // The workstation side over a bare RTP session has no extension channel, so it takes
             // a request but writes no command.
             return std::make_unique<RtpVESKRadioWSSlot>(c, fd, p, other);
         },
         "rtp ext VESK (WS)",
         {},
         true,
         false},
    };
    TERM::VeskRadioModifier flags = Modifier();
    flags.set_params().select_gw_set_flags().set_flags().set_prio(2);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // The session is prepared by hand, as the factory would otherwise do it, because these
        // constructors expect a running session that already has a channel.
        Fd session(board::open("/dev/rtp", 0));
        board::rtp_connection_params params{};
        board::rtp_channel_params channel{-1, -1, -1, 0};
        ASSERT_EQ(0, board::ioctl(session.lowlevel_fd(), board::RTP_BEGIN_SESSION, &params));
        // The driver writes the channel it chose back into the record. The slot is then made with
        // that number, so this must come first.
        ASSERT_EQ(0, board::ioctl(session.lowlevel_fd(), board::RTP_ADD_CHANNEL, &channel));
        // Has to be set before the slot is made: the constructors that take the record attach at
        // once.
        attach = {session.lowlevel_fd(), static_cast<std::int32_t>(getpid())};
        // Drops the requests of the preparation, so that what is compared below was made by the
        // constructor.
        simulator().clearRequests();
        std::unique_ptr<RtpVESKSlot> slot = c.make(channel.channel, session, params);
        EXPECT_STREQ(c.slotName, slot->GetName());
        EXPECT_EQ(c.extRequests, Requests("/dev/rtp_ext"));
        board::sim::Rtp::Session const* rtpSession = rtp().session(channel.channel);
        ASSERT_NE(nullptr, rtpSession);
        EXPECT_EQ(c.rtpAttached, rtpSession->attached.has_value());
        // An extension handle is expected only where the constructor opened the device. The
        // condition covers the whole "or", so an attached RTP session means none.
        EXPECT_EQ(c.rtpAttached || c.extRequests.empty() ? 0u : 1u, ext().handles().size());

        bool const plain = std::string(c.name) == "Plain";
        // The plain slot has no control and turns the request down. The others accept it, even
        // where it leads to no packet.
        EXPECT_EQ(!plain, slot->Ioctl(RtpExt(flags)));
        // The handles are tested first because Written() throws when there is no extension
        // session.
        std::size_t const sent = ext().handles().empty() ? 0 : Written().size();
        EXPECT_EQ(c.sendsCommands ? 1u : 0u, sent);
        // The first byte of a packet is its type, so this tells a gateway command from a status
        // packet.
        if (sent == 1)
            EXPECT_EQ(GW_FLAG, Written().front()[0]);
    }
}

// The daemon places the radio factory in its chain, ahead of the plain RTP factory.
TEST(RtpVESKDaemon, RadioCreateReachesTheRadioFactory) {
    // This runs the real server program as a separate process, since the order of the factories is
    // set up there and not in the fixture used above.
    unsigned short const port = TestSupport::FreePort();
    TestSupport::ServerProcess daemon(SERVER_EXECUTABLE, {"--port", std::to_string(port)});
    ASSERT_TRUE(TestSupport::WaitListening(port)) << daemon.Errors();
    TestSupport::Controller controller(port);
    ASSERT_TRUE(controller.WaitConnected());

    LGCP::Command create(LGCP::Command::create::id_, Radio({}));
    EXPECT_TRUE(
        TestSupport::IsSuccess(controller.Exchange(TestSupport::MakeCommand(create, 1, 3u))))
        << daemon.Errors();
    // The search text starts at the closing bracket of the log header, so the test does not depend
    // on the channel counts in front of it.
    EXPECT_TRUE(daemon.WaitErrors("]: do create rtp ext VESK: ")) << daemon.Errors();
    LGCP::Command destroy;
    destroy.select_destroy();
    EXPECT_TRUE(
        TestSupport::IsSuccess(controller.Exchange(TestSupport::MakeCommand(destroy, 2, 3u))));

    // The log is read for the last checks only after the process has ended, so lines written
    // during shutdown are included.
    daemon.Signal(SIGTERM);
    EXPECT_EQ(0, daemon.WaitExit()) << daemon.Errors();
    std::string const errors = daemon.Errors();
    // The plain factory's own line must be missing, which shows that the radio factory took the
    // create before the plain one acted on it.
    EXPECT_EQ(std::string::npos, errors.find("do create rtp: ")) << errors;
    // The messages about a radio session that could not be opened or attached end this way, and
    // such a failure would not have shown in the answer to the create.
    EXPECT_EQ(std::string::npos, errors.find("fail !!!")) << errors;
}

} // namespace
