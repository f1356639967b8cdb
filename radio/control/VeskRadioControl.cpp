/*
 * Carries radio control between the controller's TERM messages and the signalling packets of an
 * RTP extension device, with VeskRadioState as the common form between them. Packets read in
 * OnRtpExtEvent are decoded, judged by the access check, merged into chanState and passed to the
 * notify object as a request. Controller messages enter through SendASNToChan, are merged into
 * chanState and written to the device as one packet. Both directions end in UpdateAccess, which
 * fits the device's receive filter to the PTT and transmitter address now in chanState. A session
 * has to be open before packets flow, and replacing the RTP session means stop, SetRtpSession,
 * start.
 */
#include "radio/control/VeskRadioControl.h"

#include "board/Device.h"
#include "core/Time.h"
#include "hardware/DeviceNames.h"
#include "messages/term/TERM.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace {

// Six decimals are enough to bring a radio frequency back to the same float: 118.1f is written as
// "118.099998", which textFloat reads as 118.1f again. The width of 4 has no effect, since six
// decimals already need more characters.
std::string floatText(float value) {
    char text[256];
    std::snprintf(text, sizeof text, "%4.6f", static_cast<double>(value));
    return text;
}

// Text that does not begin with a number gives 0, with no sign of the failure to the caller.
float textFloat(ASN1::IA5String const& text) {
    return static_cast<float>(std::atof(text.c_str()));
}

// The address is in network byte order, as in_addr keeps it. The buffer starts empty, so a failed
// conversion yields an empty string, which textAddress would refuse on the way back.
std::string addressText(in_addr address) {
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

// Only a dotted IPv4 address is taken; anything else would name a wrong sender.
bool textAddress(ASN1::IA5String const& text, in_addr& address) {
    return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

// Flags become booleans, so a nonzero value other than 1 comes back from decodeFlags as 1. The
// fields prio, selcall and li are numbers and keep their value.
TERM::RadioFlags flagsOf(VeskRadioState const& s) {
    TERM::RadioFlags flags;
    flags.set_prio(s.prio);
    flags.set_ptt(s.ptt != 0);
    flags.set_bss(s.bss != 0);
    flags.set_vad_rx(s.vad_rx != 0);
    flags.set_vad_tx(s.vad_tx != 0);
    flags.set_sql(s.sql != 0);
    flags.set_sh(s.sh != 0);
    flags.set_pwr(s.pwr != 0);
    flags.set_rv(s.rv != 0);
    flags.set_resv(s.resv != 0);
    flags.set_selcall(static_cast<unsigned>(s.selcall));
    flags.set_li(static_cast<unsigned>(s.li));
    return flags;
}

// The frequency travels as text and the channel as a number; decodeFreq is the reverse and must
// change together with this.
TERM::RadioFrequency freqOf(VeskRadioState const& s) {
    TERM::RadioFrequency freq;
    freq.set_channel(s.freq_channel);
    freq.set_frequency(floatText(s.frequency));
    return freq;
}

TERM::RadioRemote remoteOf(VeskRadioState const& s) {
    TERM::RadioRemote remote;
    remote.set_no(static_cast<unsigned>(s.remote_no));
    remote.set_ch(static_cast<unsigned>(s.remote_ch));
    return remote;
}

TERM::RadioSquelshe::NamedNumber squelsheOf(VeskRadioState const& s) {
    return TERM::RadioSquelshe::NamedNumber(s.squelshe);
}

TERM::RadioRTE::NamedNumber rteOf(VeskRadioState const& s) {
    return TERM::RadioRTE::NamedNumber(s.rte);
}

// Serves both the channel's and the receiver's state, which share one message type.
TERM::RadioStandby::NamedNumber standby(int state) {
    return TERM::RadioStandby::NamedNumber(state);
}

// The commands that name a transmitting session: flags, ip and ssrc, and a caller ID where
// the command has one.
template <class Command>
void encodeTransmitter(VeskRadioState const& s, Command& command) {
    command.set_flags(flagsOf(s));
    command.set_ip(addressText(s.ip));
    command.set_ssrc(s.ssrc);
}

// Adds the caller ID to what encodeTransmitter writes. It fits the gateway's and the workstation's
// selective call alike, as both commands have the same setters.
template <class Command>
void encodeSelCall(VeskRadioState const& s, Command& command) {
    encodeTransmitter(s, command);
    // A caller ID holds at most 255 characters, even in a state whose zero byte is missing.
    command.set_cid(std::string(s.cid, strnlen(s.cid, sizeof s.cid - 1)));
}

// The command picks the alternative, and only the fields belonging to that alternative are
// written. GW_FLAG_PTT, for example, sends the whole set of flags, though GWCommandFields lets
// only the PTT of it into a merge. A new command needs a case here, one in decodeParams and an
// entry in commandOfParams.
void encodeParams(VeskRadioState const& s, TERM::RadioModifierParams& params) {
    switch (s.command) {
    case GW_FLAG:
        params.select_gw_set_flags().set_flags(flagsOf(s));
        break;
    case GW_ADJUST_CHAN:
        params.select_gw_set_freq().set_freq(freqOf(s));
        break;
    case GW_FLAG_PTT:
        params.select_gw_set_ptt().set_flags(flagsOf(s));
        break;
    case GW_FLAG_BSS:
        params.select_gw_set_bss().set_flags(flagsOf(s));
        break;
    case GW_FLAG_RV:
        params.select_gw_set_rv().set_flags(flagsOf(s));
        break;
    case GW_FLAG_SH:
        params.select_gw_set_sh().set_flags(flagsOf(s));
        break;
    case GW_FLAG_PW:
        params.select_gw_set_pwr().set_flags(flagsOf(s));
        break;
    case GW_FLAG_RS:
        params.select_gw_set_resv().set_flags(flagsOf(s));
        break;
    case GW_SEL_CALL:
        encodeSelCall(s, params.select_gw_set_selcall());
        break;
    case GW_SELECT_RC_CHAN:
        params.select_gw_set_remote().set_remote(remoteOf(s));
        break;
    case GW_ADJUST_SQUELSHE:
        params.select_gw_set_squelshe().set_squelshe(squelsheOf(s));
        break;
    case GW_ADJUST_RTE:
        params.select_gw_set_rte().set_rte(rteOf(s));
        break;
    case GW_ADJUST_STANDBY:
        params.select_gw_set_standby().set_state(standby(s.standby_state_channel));
        break;
    case WM_FLAG:
        params.select_wm_flags().set_flags(flagsOf(s));
        break;
    case WM_TRANS:
        encodeTransmitter(s, params.select_wm_trans());
        break;
    case WM_RADIO_QUALITY:
        params.select_wm_quality().set_bss_val(floatText(s.bss_val));
        break;
    // One report holds the frequency, squelch and RTE together, where the gateway commands set
    // each of the three by a request of its own.
    case WM_CHAN: {
        auto& chan = params.select_wm_chan();
        chan.set_freq(freqOf(s));
        chan.set_squelshe(squelsheOf(s));
        chan.set_rte(rteOf(s));
        break;
    }
    case WM_SEL_CALL_TRANS:
        encodeSelCall(s, params.select_wm_selcall());
        break;
    case WM_SELECT_RC_CHAN:
        params.select_wm_remote().set_remote(remoteOf(s));
        break;
    case WM_STANDBY: {
        auto& state = params.select_wm_standby();
        state.set_state_channel(standby(s.standby_state_channel));
        state.set_group(static_cast<unsigned>(s.standby_group));
        state.set_state_receiver(standby(s.standby_state_receiver));
        break;
    }
    default:
        break; // only packets that unpacked are encoded, so there is no other command
    }
}

// Reverse of flagsOf: booleans become 0 or 1, so later tests against zero and the packet header's
// flag fields get plain values.
void decodeFlags(TERM::RadioFlags const& flags, VeskRadioState& s) {
    s.prio = flags.get_prio().getValue();
    s.ptt = flags.get_ptt() ? 1 : 0;
    s.bss = flags.get_bss() ? 1 : 0;
    s.vad_rx = flags.get_vad_rx() ? 1 : 0;
    s.vad_tx = flags.get_vad_tx() ? 1 : 0;
    s.sql = flags.get_sql() ? 1 : 0;
    s.sh = flags.get_sh() ? 1 : 0;
    s.pwr = flags.get_pwr() ? 1 : 0;
    s.rv = flags.get_rv() ? 1 : 0;
    s.resv = flags.get_resv() ? 1 : 0;
    s.li = static_cast<int>(flags.get_li().getValue());
    s.selcall = static_cast<int>(flags.get_selcall().getValue());
}

void decodeFreq(TERM::RadioFrequency const& freq, VeskRadioState& s) {
    s.freq_channel = freq.get_channel().getValue();
    s.frequency = textFloat(freq.get_frequency());
}

void decodeRemote(TERM::RadioRemote const& remote, VeskRadioState& s) {
    s.remote_no = static_cast<int>(remote.get_no().getValue());
    s.remote_ch = static_cast<int>(remote.get_ch().getValue());
}

// Flags and ssrc are written before the address is checked, so on false the state is already
// partly changed. Callers must work on a copy, as the modifier's DecodeASN does.
template <class Command>
bool decodeTransmitter(Command const& command, VeskRadioState& s) {
    decodeFlags(command.get_flags(), s);
    s.ssrc = command.get_ssrc().getValue();
    return textAddress(command.get_ip(), s.ip);
}

// Clearing first and copying one byte less than the array keeps a closing zero byte, so a longer
// caller ID is cut rather than left open-ended. The result is that of the address check in
// decodeTransmitter.
template <class Command>
bool decodeSelCall(Command const& command, VeskRadioState& s) {
    std::memset(s.cid, 0, sizeof s.cid);
    std::strncpy(s.cid, command.get_cid().c_str(), sizeof s.cid - 1);
    return decodeTransmitter(command, s);
}

// The packet type of each alternative of the modifier's params, in their order.
int const commandOfParams[] = {
    GW_FLAG,           GW_ADJUST_CHAN,    GW_FLAG_PTT,        GW_FLAG_BSS,
    GW_FLAG_SH,        GW_FLAG_PW,        GW_FLAG_RV,         GW_FLAG_RS,
    GW_SEL_CALL,       GW_SELECT_RC_CHAN, GW_ADJUST_SQUELSHE, GW_ADJUST_RTE,
    GW_ADJUST_STANDBY, WM_FLAG,           WM_TRANS,           WM_RADIO_QUALITY,
    WM_CHAN,           WM_SEL_CALL_TRANS, WM_SELECT_RC_CHAN,  WM_STANDBY};

// False for an alternative this system does not know or an address it cannot take.
bool decodeParams(TERM::RadioModifierParams const& params, VeskRadioState& s) {
    using P = TERM::RadioModifierParams;
    // Each case writes only the fields its alternative carries; the rest of the state keeps what
    // the caller put there, which for SendASNToChan is the channel's present state.
    switch (params.currentSelection()) {
    case P::gw_set_flags::id_:
        decodeFlags(params.get_gw_set_flags().get_flags(), s);
        return true;
    case P::gw_set_freq::id_:
        decodeFreq(params.get_gw_set_freq().get_freq(), s);
        return true;
    case P::gw_set_ptt::id_:
        decodeFlags(params.get_gw_set_ptt().get_flags(), s);
        return true;
    case P::gw_set_bss::id_:
        decodeFlags(params.get_gw_set_bss().get_flags(), s);
        return true;
    case P::gw_set_sh::id_:
        decodeFlags(params.get_gw_set_sh().get_flags(), s);
        return true;
    case P::gw_set_pwr::id_:
        decodeFlags(params.get_gw_set_pwr().get_flags(), s);
        return true;
    case P::gw_set_rv::id_:
        decodeFlags(params.get_gw_set_rv().get_flags(), s);
        return true;
    case P::gw_set_resv::id_:
        decodeFlags(params.get_gw_set_resv().get_flags(), s);
        return true;
    case P::gw_set_selcall::id_:
        return decodeSelCall(params.get_gw_set_selcall(), s);
    case P::gw_set_remote::id_:
        decodeRemote(params.get_gw_set_remote().get_remote(), s);
        return true;
    case P::gw_set_squelshe::id_:
        s.squelshe = params.get_gw_set_squelshe().get_squelshe().asInt();
        return true;
    case P::gw_set_rte::id_:
        s.rte = params.get_gw_set_rte().get_rte().asInt();
        return true;
    case P::gw_set_standby::id_:
        s.standby_state_channel = params.get_gw_set_standby().get_state().asInt();
        return true;
    case P::wm_flags::id_:
        decodeFlags(params.get_wm_flags().get_flags(), s);
        return true;
    case P::wm_trans::id_:
        return decodeTransmitter(params.get_wm_trans(), s);
    case P::wm_quality::id_:
        s.bss_val = textFloat(params.get_wm_quality().get_bss_val());
        return true;
    case P::wm_chan::id_: {
        auto const& chan = params.get_wm_chan();
        decodeFreq(chan.get_freq(), s);
        s.rte = chan.get_rte().asInt();
        s.squelshe = chan.get_squelshe().asInt();
        return true;
    }
    case P::wm_selcall::id_:
        return decodeSelCall(params.get_wm_selcall(), s);
    case P::wm_remote::id_:
        decodeRemote(params.get_wm_remote().get_remote(), s);
        return true;
    case P::wm_standby::id_: {
        auto const& state = params.get_wm_standby();
        s.standby_state_channel = state.get_state_channel().asInt();
        s.standby_group = static_cast<int>(state.get_group().getValue());
        s.standby_state_receiver = state.get_state_receiver().asInt();
        return true;
    }
    default:
        return false;
    }
}

} // namespace

// Writes the whole channel status, whatever the command was. The command, session address,
// transmitter, caller ID and radio quality have no place in a status and are left out.
int VeskRadioControl::EncodeStatusASN(VeskRadioState const& s, TERM::RtpRadioRequest& request) {
    auto& status = request.set_status().select_vesk();
    status.set_flags(flagsOf(s));
    status.set_freq(freqOf(s));
    status.set_remote(remoteOf(s));
    status.set_squelshe(squelsheOf(s));
    status.set_rte(rteOf(s));
    status.set_standby_state_channel(standby(s.standby_state_channel));
    status.set_standby_group(static_cast<unsigned>(s.standby_group));
    status.set_standby_state_receiver(standby(s.standby_state_receiver));
    return 0;
}

// The request has two parts from two states: the status shows the channel after the merge, and the
// modifier shows the one packet that led to it, with the session it came from.
int VeskRadioControl::EncodeASN(VeskRadioState const& chan, VeskRadioState const& packet,
                                TERM::RtpRadioRequest& request) {
    EncodeStatusASN(chan, request);
    auto& modifier = request.set_request().select_vesk();
    modifier.set_addr().set_session_addr(addressText(packet.session_addr));
    modifier.set_addr().set_session_ssrc(packet.session_ssrc);
    encodeParams(packet, modifier.set_params());
    return 0;
}

int VeskRadioControl::DecodeASN(TERM::VeskRadioModifier const& modifier, VeskRadioState& state) {
    // Decoded on a copy, so that a refused message leaves the state as it was.
    VeskRadioState s = state;
    s.command = 0;
    // Without a readable session address the message is refused before its params are looked at.
    if (!textAddress(modifier.get_addr().get_session_addr(), s.session_addr))
        return -1;
    s.session_ssrc = modifier.get_addr().get_session_ssrc().getValue();
    auto const& params = modifier.get_params();
    // This check must come before the table lookup: it refuses an unknown alternative, whose
    // selection could lie outside commandOfParams.
    if (!decodeParams(params, s))
        return -1;
    // The selection is used directly as the index, so the table must keep the order of the
    // alternatives. Index 2, for example, gives GW_FLAG_PTT. An alternative inserted in the middle
    // would shift every later command.
    s.command = commandOfParams[params.currentSelection()];
    state = s;
    return 0;
}

// Unlike the modifier's form, this one writes straight into the given state and has nothing to
// refuse. Fields a status does not carry, such as the transmitter's ip and ssrc or the caller ID,
// keep their former values.
int VeskRadioControl::DecodeASN(TERM::VeskRadioStatus const& status, VeskRadioState& s) {
    // A status names no command, so an earlier one left in the state must not be taken for it.
    s.command = 0;
    decodeFlags(status.get_flags(), s);
    decodeFreq(status.get_freq(), s);
    s.rte = status.get_rte().asInt();
    s.squelshe = status.get_squelshe().asInt();
    decodeRemote(status.get_remote(), s);
    s.standby_state_channel = status.get_standby_state_channel().asInt();
    s.standby_group = static_cast<int>(status.get_standby_group().getValue());
    s.standby_state_receiver = status.get_standby_state_receiver().asInt();
    return 0;
}

namespace board {

// Decimal is set explicitly because a stream stays in hex once something has switched it, and the
// debug output here prints commands in hex.
std::ostream& operator<<(std::ostream& os, rtp_ext_init_params const& params) {
    return os << "  rtp_ext_init_params\n  {\n   etype = " << std::dec << params.etype << "\n  }\n";
}

std::ostream& operator<<(std::ostream& os, rtp_ext_attach_session_params const& params) {
    return os << "  rtp_ext_attach_session_params\n  {\n   fd_rtp = " << std::dec << params.fd_rtp
              << "\n   pid_rtp = " << params.pid_rtp << "\n  }\n";
}

} // namespace board

// Opens its own extension session and attaches it to the RTP session named in the attach record.
// That record holds only a descriptor number, so the RTP session must stay open for as long as it
// is attached.
VeskRadioControl::VeskRadioControl(int channel, rtp_ext_attach_session_params const& attach,
                                   rtp_ext_init_params const& init)
    : controlType(ExtAttached), extAttachParams(attach), extInitParams(init), channel(channel) {
    Init(ExtAttached);
}

// Opens an extension session with no RTP session behind it. No channel number is given, which is
// why GetPrefix leaves it out for this type.
VeskRadioControl::VeskRadioControl(rtp_ext_init_params const& init)
    : controlType(ExtOnly), extInitParams(init) {
    Init(ExtOnly);
}

// Works on the RTP descriptor alone and opens no extension device. Such a control therefore
// neither receives packets through extEvent nor sends any; requests are still merged into
// chanState.
VeskRadioControl::VeskRadioControl(int channel, Fd rtpFd, rtp_attach_session_params const& attach)
    : controlType(RtpAttached), rtpFd(rtpFd), rtpAttachParams(attach), channel(channel) {
    Init(RtpAttached);
}

VeskRadioControl::~VeskRadioControl() = default;

// Common tail of the constructors. It clears the notify object and the timer, so these can be set
// only after construction, and it ends by starting the session. A failed start is reported on the
// error stream but does not stop the construction; the control then exists without a session.
void VeskRadioControl::Init(VeskRadioControlType type) {
    controlType = type;
    now = Mux::milliseconds();
    // Every group counts as just sent, so none falls due until a full period has passed.
    std::fill(std::begin(lastSent), std::end(lastSent), now);
    sig_proto_init(&rxPacket);
    sig_proto_init(&lastPacket);
    filterSet = false;
    notify = nullptr;
    timerEnabled = false;
    debug = false;
    // Bound whatever the first start gives, so that a session started later is read.
    if (type == ExtAttached || type == ExtOnly)
        extEvent.Bind("VeskRadioControl::OnRtpExtEvent", &VeskRadioControl::OnRtpExtEvent, this);
    RtpExtStart(true);
}

// Returns false so that a caller can report and fail in a single return statement.
bool VeskRadioControl::Failed(char const* what) {
    std::cerr << GetPrefix() << what << std::endl;
    return false;
}

// The new descriptor stays in a local until init and attach have both succeeded. A failure part
// way therefore leaves extFd, the event and the filter as they were.
bool VeskRadioControl::OpenExtSession(bool attach) {
    // Non-blocking, so that the receive loop ends when the device is empty.
    Fd session(board::open(GetRtpExtDevName(), O_RDWR | O_NONBLOCK));
    if (!session)
        return Failed("create rtp_ext session fail !!!");
    if (board::ioctl(session.lowlevel_fd(), board::RTP_EXT_INIT, &extInitParams) < 0)
        return Failed("init rtp_ext session fail !!!");
    if (attach && board::ioctl(session.lowlevel_fd(), board::RTP_EXT_ATTACH, &extAttachParams) < 0)
        return Failed("attach rtp_ext session fail !!!");
    extFd = session;
    // Must follow the binding in Init, which names the handler this event calls.
    extEvent.Schedule(extFd, POLLIN);
    // A new session receives from everyone until the next update sets its filter.
    filter = rtp_ext_filter{};
    filterSet = false;
    return true;
}

// Also used to start again after a stop. An attached control then opens a new session with the
// current attach record. An ExtOnly control opens its session just once, from Init with withInit
// true, because RtpExtStop leaves that session open and a restart has nothing to do.
bool VeskRadioControl::RtpExtStart(bool withInit) {
    switch (controlType) {
    case ExtAttached:
        return OpenExtSession(true);
    case RtpAttached:
        if (board::ioctl(rtpFd.lowlevel_fd(), board::RTP_ATTACH_SESSION, &rtpAttachParams) < 0)
            return Failed("attach rtp session fail !!!");
        return true;
    case ExtOnly:
        return withInit ? OpenExtSession(false) : true;
    }
    return true;
}

// Only an ExtAttached control has something to undo, as its session is bound to an RTP session
// that may go away. The other types return true untouched.
bool VeskRadioControl::RtpExtStop() {
    if (controlType != ExtAttached)
        return true;
    // A failed detach is reported, but the close goes on, so the result is true and a later start
    // can open a new session.
    if (board::ioctl(extFd.lowlevel_fd(), board::RTP_EXT_DETACH, &extAttachParams) < 0)
        Failed("detach rtp_ext session fail !!!");
    extFd.close();
    extEvent.Release();
    return true;
}

// Takes effect at the next RtpExtStart; a session already attached stays with the old RTP session.
// Only the number goes into the attach record and pid_rtp is left as given, while a control of
// type RtpAttached also keeps the Fd for its own ioctl.
void VeskRadioControl::SetRtpSession(Fd const& session) {
    extAttachParams.fd_rtp = session.lowlevel_fd();
    if (controlType == RtpAttached)
        rtpFd = session;
}

// Builds the text anew with the present time and returns a reference to the member, so the next
// call overwrites it. Copy it to keep it longer.
std::string const& VeskRadioControl::GetPrefix() {
    Mux::timeval tv;
    Mux::gettimeval(tv);
    std::string const time = Mux::timevaltostring(tv);
    char text[255] = {};
    if (controlType == ExtOnly)
        std::snprintf(text, sizeof text - 1, "rtp_ext %s:", time.c_str());
    else
        std::snprintf(text, sizeof text - 1,
                      "rtp_ext[%lu] %s:", static_cast<unsigned long>(channel), time.c_str());
    prefix = text;
    return prefix;
}

// Reads a bounded number of packets, so a busy sender cannot hold the event loop. Other poll
// events than POLLIN are ignored.
void VeskRadioControl::OnRtpExtEvent(int, short revents) {
    if (!(revents & POLLIN))
        return;
    if (debug)
        std::clog << GetPrefix() << "receive extension packet(s)!" << std::endl;
    // A run of packets of one type from one sender is delivered once, as its last packet.
    sig_proto_init(&lastPacket);
    int run = 0;
    for (int i = 0; i < packetsPerEvent; ++i) {
        // The sender is not part of what read returns, so it is asked for separately, before the
        // read that removes the packet. Swapping the two could pair a packet with another sender.
        bool const senderKnown =
            board::ioctl(extFd.lowlevel_fd(), board::RTP_EXT_RX_STATUS, &rxStatus) >= 0;
        unsigned char buffer[1024];
        ssize_t const got = board::read(extFd.lowlevel_fd(), buffer, sizeof buffer);
        // Ends the loop when the device is empty, and likewise on an error; the sender status just
        // fetched is then not used.
        if (got <= 0)
            break;
        sig_proto_init(&rxPacket);
        // Without its sender a packet cannot be judged: it is dropped.
        if (!senderKnown || sig_proto_unpack(&rxPacket, buffer, static_cast<int>(got)) != 0)
            continue;
        // Must be filled in before the comparison below, which tells senders apart, and before the
        // copy into lastPacket, from which DecodeProto takes the session.
        rxPacket.session_addr.s_addr = rxStatus.session_addr;
        rxPacket.session_ssrc = rxStatus.ssrc;
        // Delivers the finished run before the new packet replaces it, which keeps the order. For
        // types A, A, B from one sender, the second A is delivered when B arrives, and B itself
        // after the loop; the first A is dropped.
        if (run > 0 && cmp_sig_proto_header(&rxPacket, &lastPacket) != 0)
            OnRtpProtoRXEvent(lastPacket);
        lastPacket = rxPacket;
        ++run;
    }
    if (run > 0)
        OnRtpProtoRXEvent(lastPacket);
}

// Runs one received packet through the access check. A refused packet changes nothing in chanState
// and is not reported. An admitted one is merged first, so that the status in the request already
// includes it.
int VeskRadioControl::OnRtpProtoRXEvent(sig_proto const& packet) {
    VeskRadioState state;
    DecodeProto(packet, state);
    if (AccessFormChanToRadio(state)) {
        PutProtoFromChanToRadio(state);
        TERM::RtpRadioRequest request;
        EncodeASN(chanState, state, request);
        if (debug)
            std::clog << GetPrefix() << "command=0x" << std::hex << state.command << std::dec
                      << " send extension to controller: " << request << std::endl;
        if (notify != nullptr)
            notify->VeskRadioControlNotify(request);
    }
    // Done for refused packets too, so that a filter request that failed earlier gets another try.
    UpdateAccess();
    return 0;
}

// The header fields are filled for every type, the body fields only where the type has them; the
// others keep the value the caller's state began with. An unknown type gives -1 with the header
// already copied.
int VeskRadioControl::DecodeProto(sig_proto const& packet, VeskRadioState& state) {
    state.command = static_cast<int>(packet.type);
    state.prio = static_cast<int>(packet.priority);
    state.ptt = static_cast<int>(packet.flag_p);
    state.vad_tx = static_cast<int>(packet.flag_t);
    state.vad_rx = static_cast<int>(packet.flag_r);
    state.sql = static_cast<int>(packet.flag_s);
    state.bss = static_cast<int>(packet.flag_b);
    state.rv = static_cast<int>(packet.flag_rv);
    state.sh = static_cast<int>(packet.flag_sh);
    state.resv = static_cast<int>(packet.flag_rs);
    state.pwr = static_cast<int>(packet.flag_pw);
    state.selcall = static_cast<int>(packet.flag_c);
    state.li = static_cast<int>(packet.status);
    state.session_addr = packet.session_addr;
    state.session_ssrc = packet.session_ssrc;
    auto const& body = packet.body;
    // Copies a fixed count of bytes without looking for a zero, and leaves the last byte of cid
    // zero. Each callerID field must therefore be at least sizeof cid - 1 bytes long.
    auto copyCid = [&state](char const* callerID) {
        std::memset(state.cid, 0, sizeof state.cid);
        std::memcpy(state.cid, callerID, sizeof state.cid - 1);
    };
    switch (packet.type) {
    case GW_FLAG:
    case GW_FLAG_PTT:
    case GW_FLAG_BSS:
    case GW_FLAG_RV:
    case GW_FLAG_SH:
    case GW_FLAG_PW:
    case GW_FLAG_RS:
    case WM_FLAG:
        return 0;
    case GW_ADJUST_CHAN:
        state.freq_channel = static_cast<int>(body.gw_adjust_chan.id);
        state.frequency = body.gw_adjust_chan.freq;
        return 0;
    case GW_SEL_CALL:
        copyCid(body.gw_sel_call.callerID);
        return 0;
    case GW_SELECT_RC_CHAN:
        state.remote_no = body.gw_select_rc_chan.interface;
        state.remote_ch = body.gw_select_rc_chan.channel;
        return 0;
    case WM_SELECT_RC_CHAN:
        state.remote_no = body.wm_select_rc_chan.interface;
        state.remote_ch = body.wm_select_rc_chan.channel;
        return 0;
    case GW_ADJUST_SQUELSHE:
        state.squelshe = body.gw_adjust_squelsh.squelsh;
        return 0;
    case GW_ADJUST_RTE:
        state.rte = body.gw_adjust_rte.rte;
        return 0;
    case GW_ADJUST_STANDBY:
        state.standby_state_channel = body.gw_adjust_standby.state;
        return 0;
    case WM_TRANS:
        state.ip = body.wm_trans.session_addr;
        state.ssrc = body.wm_trans.ssrc;
        return 0;
    case WM_RADIO_QUALITY:
        state.bss_val = body.wm_radio_quality.radio_quality;
        return 0;
    case WM_CHAN:
        state.freq_channel = static_cast<int>(body.wm_chan.id);
        state.frequency = body.wm_chan.freq;
        state.squelshe = body.wm_chan.squelsh;
        state.rte = body.wm_chan.rte;
        return 0;
    case WM_SEL_CALL_TRANS:
        state.ip = body.wm_sel_call_trans.session_addr;
        state.ssrc = body.wm_sel_call_trans.ssrc;
        copyCid(body.wm_sel_call_trans.callerID);
        return 0;
    case WM_STANDBY:
        state.standby_state_channel = body.wm_standby.state;
        state.standby_group = body.wm_standby.group;
        state.standby_state_receiver = body.wm_standby.receiver_state;
        return 0;
    default:
        return -1;
    }
}

// Starting from the channel's state keeps the fields a status does not carry. Without that copy
// they would reach the merge as defaults.
bool VeskRadioControl::SendASNToChan(TERM::VeskRadioStatus const& status) {
    VeskRadioState state = chanState;
    DecodeASN(status, state);
    return SendRadioStateToChan(state) == 0;
}

// A message that cannot be decoded returns false before anything is merged or sent.
bool VeskRadioControl::SendASNToChan(TERM::VeskRadioModifier const& modifier) {
    VeskRadioState state = chanState;
    if (DecodeASN(modifier, state) != 0)
        return false;
    return SendRadioStateToChan(state) == 0;
}

// Merges the state into the channel and sends it as a packet, if the merge lets it through. A
// merge that returns nonzero sends nothing, yet the result stays 0; -1 is kept for a packet that
// should have gone out and did not.
int VeskRadioControl::SendRadioStateToChan(VeskRadioState const& state) {
    int result = 0;
    // Taken before the merge, which changes chanState, so that a failed send can put it back.
    VeskRadioState const before = chanState;
    sig_proto packet;
    if (PutProtoFromRadioToChan(state) == 0 && EncodeProto(state, packet) == 0) {
        // A control of type 1 has no extension session by design: it never sends. Elsewhere
        // a request that did not go out is refused, and so leaves the channel as it was. Only
        // a packet that went out puts off the periodic status of its group.
        bool const sent = SendProtoToChan(packet) > 0;
        if (!sent && controlType != RtpAttached) {
            result = -1;
            chanState = before;
        }
        now = Mux::milliseconds();
        // In gateway mode a report just sent counts as the periodic one of its group. A WM_CHAN,
        // for instance, restarts the wait of GroupB and leaves the other three groups' times
        // alone.
        if (sent && controlMode == GatewayMode) {
            switch (state.command) {
            case WM_FLAG:
            case WM_TRANS:
            case WM_SEL_CALL_TRANS:
                lastSent[GroupA] = now;
                break;
            case WM_CHAN:
                lastSent[GroupB] = now;
                break;
            case WM_SELECT_RC_CHAN:
                lastSent[GroupC] = now;
                break;
            case WM_STANDBY:
                lastSent[GroupD] = now;
                break;
            }
        }
    }
    if (debug) {
        TERM::RtpRadioRequest request;
        EncodeStatusASN(chanState, request);
        std::clog << GetPrefix() << "command=0x" << std::hex << state.command << std::dec
                  << " receive extension from controller: " << request << std::endl;
    }
    UpdateAccess();
    return result;
}

// Gives the number of bytes written, 0 if the packet could not be packed and a negative value if
// the write failed, so only a result above 0 means it was sent.
int VeskRadioControl::SendProtoToChan(sig_proto& packet) {
    unsigned char buffer[1024];
    int const length = sig_proto_pack(&packet, buffer, sizeof buffer);
    if (length < 1)
        return 0;
    return static_cast<int>(
        board::write(extFd.lowlevel_fd(), buffer, static_cast<std::size_t>(length)));
}

// While the PTT is set, the device is asked to receive from the transmitter's address alone;
// otherwise the filter is taken off. Requests go out only on a change: PTT with address A sets the
// filter, a repeat does nothing, a switch to B sets it again, and releasing the PTT resets it.
int VeskRadioControl::UpdateAccess() {
    bool const transmitting = chanState.ptt != 0;
    rtp_ext_filter wanted{transmitting ? chanState.ip.s_addr : 0, 0};
    // When transmitting, nothing is to be done if the filter is already on this address; when not,
    // if no filter is set. Only the address is compared, as the second field of the filter is 0 in
    // each request.
    if (transmitting ? filterSet && filter.session_addr == wanted.session_addr : !filterSet)
        return 0;
    auto const take = [&] {
        filter = wanted;
        filterSet = transmitting;
    };
    // With a session the filter is taken once the device has taken it, so a failed request is
    // retried at the next update. Without one every request fails: the filter is taken as
    // asked, so the failure comes once per change of the transmitter or drop of the PTT.
    if (!extFd.is_valid())
        take();
    if (board::ioctl(extFd.lowlevel_fd(),
                     transmitting ? board::RTP_EXT_SET_FILTER : board::RTP_EXT_RESET_FILTER,
                     &wanted) < 0)
        Failed(transmitting ? "set filer rtp_ext session fail !!!"
                            : "reset filer rtp_ext session fail !!!");
    else
        take();
    return 0;
}

// Switching on waits one full period before the first status. Switching off drops a tick that is
// still pending.
void VeskRadioControl::SetTimerEnable(bool on) {
    timerEnabled = on;
    if (on)
        SetTimer(statusPeriod);
    else
        statusTimer.reset();
}

// A zero or negative time falls back to the full period, which also keeps the cast to unsigned
// from turning it into a huge delay.
void VeskRadioControl::SetTimer(int ms) {
    if (ms <= 0)
        ms = statusPeriod;
    statusTimer.set(static_cast<unsigned>(ms), &VeskRadioControl::OnSendStatus, this);
}

// Sends what is due, then sets the timer again itself, with a delay that differs from tick to
// tick.
void VeskRadioControl::OnSendStatus(Timer*) {
    now = Mux::milliseconds();
    SendRadioStatus(now);
    // The next tick comes shortly after the oldest group falls due.
    std::uint32_t elapsed = 0;
    for (std::uint32_t sent : lastSent)
        elapsed = std::max(elapsed, Elapsed(now, sent));
    int next = statusPeriod;
    // Were the period 200 ms and the oldest group sent 150 ms ago, the next tick would come in 60
    // ms, when that group is 210 ms old and surely due. An age of 0, or of a period and more,
    // gives a full period.
    if (elapsed > 0 && elapsed < static_cast<std::uint32_t>(statusPeriod))
        next = statusPeriod + 10 - static_cast<int>(elapsed);
    SetTimer(next);
}

// The signed difference survives the wrap of the 32-bit millisecond clock: now 5 and since
// 0xFFFFFFFB give 10. A since later than now gives 0 instead of a huge age. This holds for spans
// below 2^31 ms, about 24 days.
std::uint32_t VeskRadioControl::Elapsed(std::uint32_t now, std::uint32_t since) {
    auto const difference = static_cast<std::int32_t>(now - since);
    return difference > 0 ? static_cast<std::uint32_t>(difference) : 0;
}

// Says which fields a gateway command may change, as a mask for CopyFields. A GW_FLAG_PTT takes
// over only command, priority and PTT, so stale values in its other fields cannot retune the
// channel. An init command covers all that a gateway can set, and an unknown one only command and
// priority.
unsigned VeskRadioControl::GWCommandFields(int command) {
    unsigned const flags = Ptt | Bss | Sh | Rv | Pwr | Resv;
    if (isDefaultInitCommand(command))
        return CommandPrio | flags | Freq | Squelshe | Rte | Remote | StandbyChannel | Cid;
    switch (command) {
    case GW_FLAG:
        return CommandPrio | flags;
    case GW_FLAG_PTT:
        return CommandPrio | Ptt;
    case GW_FLAG_BSS:
        return CommandPrio | Bss;
    case GW_FLAG_SH:
        return CommandPrio | Sh;
    case GW_FLAG_RV:
        return CommandPrio | Rv;
    case GW_FLAG_PW:
        return CommandPrio | Pwr;
    case GW_FLAG_RS:
        return CommandPrio | Resv;
    case GW_ADJUST_CHAN:
        return CommandPrio | Freq;
    case GW_SEL_CALL:
        return CommandPrio | Cid;
    case GW_SELECT_RC_CHAN:
        return CommandPrio | Remote;
    case GW_ADJUST_SQUELSHE:
        return CommandPrio | Squelshe;
    case GW_ADJUST_RTE:
        return CommandPrio | Rte;
    case GW_ADJUST_STANDBY:
        return CommandPrio | StandbyChannel;
    default:
        return CommandPrio;
    }
}

// Mask for the reports, which, unlike gateway commands, bring all line and radio flags each time;
// the command only adds the values of its body. Transmitter and Cid are in no mask here, not even
// for WM_TRANS and WM_SEL_CALL_TRANS, so a caller that wants them has to add them.
unsigned VeskRadioControl::WMReportFields(int command) {
    unsigned const always = CommandPrio | LineFlags | Ptt | Bss | Sh | Rv | Pwr | Resv;
    if (isDefaultInitCommand(command))
        return always | Freq | Squelshe | Rte | Remote | BssVal | StandbyChannel | StandbyRest;
    switch (command) {
    case WM_CHAN:
        return always | Freq | Squelshe | Rte;
    case WM_SELECT_RC_CHAN:
        return always | Remote;
    case WM_RADIO_QUALITY:
        return always | BssVal;
    case WM_STANDBY:
        return always | StandbyChannel | StandbyRest;
    default:
        return always;
    }
}

// Copies the fields named in the mask and leaves all others in the target alone. Values that
// belong together, such as channel and frequency or ip and ssrc, share one bit so that they cannot
// be split between two sources.
void VeskRadioControl::CopyFields(VeskRadioState const& from, VeskRadioState& into,
                                  unsigned fields) {
    if (fields & CommandPrio) {
        into.command = from.command;
        into.prio = from.prio;
    }
    if (fields & LineFlags) {
        into.li = from.li;
        into.vad_rx = from.vad_rx;
        into.vad_tx = from.vad_tx;
        into.sql = from.sql;
        into.selcall = from.selcall;
    }
    // Bits that stand for exactly one int are handled by a table of member pointers; a new field
    // of that kind needs just a row here and its bit in the masks above.
    struct {
        unsigned field;
        int VeskRadioState::*member;
    } const single[] = {{Ptt, &VeskRadioState::ptt},
                        {Bss, &VeskRadioState::bss},
                        {Sh, &VeskRadioState::sh},
                        {Rv, &VeskRadioState::rv},
                        {Pwr, &VeskRadioState::pwr},
                        {Resv, &VeskRadioState::resv},
                        {Squelshe, &VeskRadioState::squelshe},
                        {Rte, &VeskRadioState::rte},
                        {StandbyChannel, &VeskRadioState::standby_state_channel}};
    for (auto const& f : single) {
        if (fields & f.field)
            into.*f.member = from.*f.member;
    }
    if (fields & Freq) {
        into.freq_channel = from.freq_channel;
        into.frequency = from.frequency;
    }
    if (fields & Remote) {
        into.remote_no = from.remote_no;
        into.remote_ch = from.remote_ch;
    }
    if (fields & Transmitter) {
        into.ip = from.ip;
        into.ssrc = from.ssrc;
    }
    if (fields & BssVal)
        into.bss_val = from.bss_val;
    if (fields & StandbyRest) {
        into.standby_group = from.standby_group;
        into.standby_state_receiver = from.standby_state_receiver;
    }
    if (fields & Cid)
        std::memcpy(into.cid, from.cid, sizeof into.cid);
}

// An init command yields -1, any other 0. SendRadioStateToChan goes on to encode and send only
// when its merge returns 0, so a merge ending in this result takes over an init state without
// sending a packet.
int VeskRadioControl::MergeResult(int command) {
    return isDefaultInitCommand(command) ? -1 : 0;
}

// Reverse of the header part of DecodeProto, and to be kept in step with it. The packet is
// initialised first, so the body must be filled in after this call.
void VeskRadioControl::EncodeHeader(VeskRadioState const& s, sig_proto& packet) {
    sig_proto_init(&packet);
    packet.type = static_cast<std::uint32_t>(s.command);
    packet.session_addr = s.session_addr;
    packet.session_ssrc = s.session_ssrc;
    packet.priority = static_cast<std::uint32_t>(s.prio);
    packet.flag_t = static_cast<std::uint32_t>(s.vad_tx);
    packet.flag_p = static_cast<std::uint32_t>(s.ptt);
    packet.flag_r = static_cast<std::uint32_t>(s.vad_rx);
    packet.flag_s = static_cast<std::uint32_t>(s.sql);
    packet.flag_b = static_cast<std::uint32_t>(s.bss);
    packet.flag_rv = static_cast<std::uint32_t>(s.rv);
    packet.flag_sh = static_cast<std::uint32_t>(s.sh);
    packet.flag_rs = static_cast<std::uint32_t>(s.resv);
    packet.flag_pw = static_cast<std::uint32_t>(s.pwr);
    packet.flag_c = static_cast<std::uint32_t>(s.selcall);
    packet.status = static_cast<std::uint32_t>(s.li);
}

// Stops at the last byte but one, so a caller ID with no zero byte counts as 255, the largest
// value an unsigned char can hold.
unsigned char VeskRadioControl::CallerIDLength(VeskRadioState const& state) {
    return static_cast<unsigned char>(strnlen(state.cid, sizeof state.cid - 1));
}
