/*
 * Creates RTP sessions on the board's RTP device and runs a slot for each. The factory checks the
 * request, binds the RTCP socket, opens the device, begins a session and adds a channel, and
 * builds the slot only after all of this has worked. The slot keeps the session parameters,
 * because a codec change edits them, closes the device and opens a new session on the same
 * channel. Device events arrive through rtpEvent, which is released before the device is closed
 * and scheduled again after a successful reopening.
 */
#include "slots/RtpSlot.h"

#include "board/Device.h"
#include "core/Text.h"
#include "hardware/DeviceNames.h"
#include "hardware/HwMux.h"
#include "server/SlotEvents.h"
#include "slots/DspIoctl.h"
#include "slots/RTPC.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <iostream>
#include <optional>
#include <string>

namespace {

using board::rtp_connection_params;

char const cname[] = "Kavolun Tessaline";
char const supportEmail[] = "support@kavolun.example";
char const supportPhone[] = "+1 555 0100";
char const byeReason[] = "session end";

// The address of a dotted quad in network byte order; none for anything else.
std::optional<std::uint32_t> DottedQuad(std::string const& text) {
    // inet_pton resolves no names, so a host name or an empty text gives no value. The result can
    // go into a sockaddr_in as it is, without htonl.
    in_addr address{};
    if (::inet_pton(AF_INET, text.c_str(), &address) != 1)
        return std::nullopt;
    return address.s_addr;
}

} // namespace

// --- the slot ---

RtpSlot::RtpSlot(int channel, Fd device, rtp_connection_params const& params)
    : channel(channel), device(device), params(params), lbrcPayload(params.rx_pt) {
    rtpEvent.Bind("RtpSlot::OnRtpEvent", &RtpSlot::OnRtpEvent, this);
    Watch();
}

RtpSlot::~RtpSlot() {
    // The goodbye goes out through rtcpSocket, so it must precede the close. IBeforeDestroy leaves
    // this socket open for that reason.
    send(RTPC::BYE(params.ssrc, byeReason));
    rtcpSocket.close();
    TonecReceiver::CleanBeforeDestroy();
    DSProcReceiver::CleanBeforeDestroy();
}

void RtpSlot::PutHeader(std::ostream& os) const {
    os << "rtp[" << std::dec << channel << "]: ";
}

// Needed after every opening of the device, not just the first. OnRtpEvent reads until nothing is
// left, and on a blocking descriptor its last read would hang.
void RtpSlot::Watch() {
    // The watcher's duplicate shares the descriptor's status flags.
    device.NonBlock();
    rtpEvent.Schedule(device, POLLIN);
}

void RtpSlot::startRTPC(Fd& socket, sockaddr_in const& remote) {
    // Destination and socket must both be set before the first send, which happens at the end of
    // this method.
    rtcpDestination = remote;
    rtcpSocket = socket;
    RTPC::SDES sdes(params.ssrc);
    sdes.add(RTPC::SDES::Item::CNAME, cname);
    sdes.add(RTPC::SDES::Item::EMAIL, supportEmail);
    sdes.add(RTPC::SDES::Item::PHONE, supportPhone);
    send(sdes);
}

void RtpSlot::send(RTPC::Msg const& message) {
    // Large enough for the longest packet sent here: a description with three items of at most 257
    // bytes, 8 bytes of header and SSRC and the closing zero comes to 780 bytes.
    unsigned char buffer[1024];
    std::size_t const length = message.encode(buffer, sizeof buffer);
    if (length == 0)
        return;
    // A packet that cannot go is dropped.
    (void)::sendto(rtcpSocket.lowlevel_fd(), buffer, length, MSG_DONTWAIT,
                   reinterpret_cast<sockaddr const*>(&rtcpDestination), sizeof rtcpDestination);
}

void RtpSlot::IAfterCreate() {
    OnChangeOutputStream(true);
    OnChangeInputStream(true);
}

bool RtpSlot::IBeforeDestroy() {
    // The driver calls need the open descriptor, so they come first, and their results are ignored
    // so that teardown runs to its end even if one fails. The watcher is released before the close
    // so that it does not outlive the session.
    int const fd = device.lowlevel_fd();
    board::ioctl(fd, board::RTP_STOP_SESSION);
    board::ioctl(fd, board::RTP_REMOVE_CHANNEL);
    board::ioctl(fd, board::RTP_END_SESSION);
    std::int32_t type = board::RTP_EVENT_PD;
    board::ioctl(fd, board::RTP_RESET_EVENT, &type);
    rtpEvent.Release();
    device.close();
    HwMux::instance().Disable(channel);
    return true;
}

bool RtpSlot::IOnInputStream() {
    board::ioctl(device.lowlevel_fd(), board::RTP_START_RX);
    return true;
}

void RtpSlot::IOnInputRelease() {
    board::ioctl(device.lowlevel_fd(), board::RTP_STOP_RX);
}

void RtpSlot::OnRtpEvent(int, short revents) {
    if ((revents & POLLIN) == 0)
        return;
    // One wakeup can stand for several queued records, so the loop reads until the device has no
    // more.
    for (;;) {
        board::rtp_event_params record{};
        ssize_t const got = board::read(device.lowlevel_fd(), &record, sizeof record);
        if (got < 0) {
            Errno const error;
            // EAGAIN is the normal way out of the loop and is not logged.
            if (error.value() != EAGAIN && error.value() != EWOULDBLOCK)
                std::cerr << ext::header(this) << "fail to read from rtp: " << error << std::endl;
            return;
        }
        if (got == 0) { // the engine is gone: nothing more will come
            // A descriptor at end of file stays readable, so without the release this handler
            // would be called again and again.
            rtpEvent.Release();
            return;
        }
        if (static_cast<std::size_t>(got) < sizeof record) {
            std::cerr << ext::header(this) << "short rtp event record: " << std::dec << got
                      << " bytes" << std::endl;
            return;
        }
        std::clog << ext::header(this) << "rtp event: "
                  << " type=" << std::dec << record.words[0] << std::endl;
        // Only the first three words of the record are passed on.
        processRtpEvent(rtp_event{record.words[0], record.words[1], record.words[2]});
    }
}

bool RtpSlot::enablePD(LGCP::PDParams const& pd) {
    std::int32_t const timeout = pd.get_timeout().getValue();
    // The timeout is written twice, at index 2 and index 5; apart from the event type at index 0
    // the other words are zero.
    board::rtp_event_params record{{board::RTP_EVENT_PD, 0, timeout, 0, 0, timeout, 0, 0, 0}};
    if (board::ioctl(device.lowlevel_fd(), board::RTP_SET_EVENT, &record) == -1) {
        Errno const error;
        std::cerr << ext::header(this) << "RTP SET EVENT PD fail:"
                  << " errno=" << ext::quoted(error) << std::endl;
        return false;
    }
    std::clog << ext::header(this) << "RTP SET EVENT PD "
              << "timeout=" << std::dec << timeout << std::endl;
    return true;
}

bool RtpSlot::disablePD() {
    // Unlike RTP_SET_EVENT, the reset takes a pointer to the event type alone, not to a full
    // record.
    std::int32_t type = board::RTP_EVENT_PD;
    if (board::ioctl(device.lowlevel_fd(), board::RTP_RESET_EVENT, &type) == -1) {
        Errno const error;
        std::cerr << ext::header(this) << "RTP RESET EVENT PD fail:"
                  << " errno=" << ext::quoted(error) << std::endl;
        return false;
    }
    std::clog << ext::header(this) << "RTP RESET EVENT PD" << std::endl;
    return true;
}

// Modes other than the two G.711 laws map to lbrcPayload, the receive type the slot was created
// with. A slot created with 18 can thus go to A-law (8) and later back to 18.
unsigned int RtpSlot::translate_payload(LGCP::CodecMode const& mode) const {
    switch (mode.asInt()) {
    case LGCP::CodecMode::alaw:
        return 8;
    case LGCP::CodecMode::ulaw:
        return 0;
    default:
        return lbrcPayload;
    }
}

// Opens a fresh device descriptor and rebuilds a session on it, giving an empty Fd if a step
// fails. It leaves the device member and the watcher alone, so the caller must install the result
// and call Watch.
Fd RtpSlot::Open(rtp_connection_params const& session) const {
    Fd fd(board::open(GetRtpDevName(), 0));
    if (!fd)
        return Fd();
    // The driver call takes a writable record, so it works on a copy and the caller's parameters
    // stay as they are.
    rtp_connection_params record = session;
    // The slot's channel number never changes, so this asks for that very channel and treats any
    // other number in the answer as a failure.
    board::rtp_channel_params wanted{channel, -1, -1, 0};
    if (board::ioctl(fd.lowlevel_fd(), board::RTP_BEGIN_SESSION, &record) == -1 ||
        board::ioctl(fd.lowlevel_fd(), board::RTP_ADD_CHANNEL, &wanted) == -1 ||
        wanted.channel != channel)
        return Fd();
    return fd;
}

// Replaces the running session with one built from the current params. On false the slot has no
// device and no watcher, and the caller has to recover.
bool RtpSlot::restart() {
    // The engine may hold the channel and port until the old session is gone.
    rtpEvent.Release();
    device.close();
    device = Open(params);
    if (!device)
        return false;
    Watch();
    return true;
}

// The member pointer selects rx_pt or tx_pt, so both directions share the same change and rollback
// steps.
bool RtpSlot::ChangeCodec(LGCP::IoctlParams const& request,
                          std::uint16_t rtp_connection_params::*field, LGCP::CodecMode const& mode,
                          char const* what) {
    std::clog << ext::header(this) << what << request;
    auto const type = static_cast<std::uint16_t>(translate_payload(mode));
    // An unchanged payload type skips the restart, which would interrupt the session for nothing.
    if (params.*field == type) {
        std::clog << " - Nothing to do" << std::endl;
        return true;
    }
    // The whole record is saved before the edit, since restart reads params and a failure must
    // bring back the old values.
    rtp_connection_params const previous = params;
    params.*field = type;
    if (restart()) {
        std::clog << " - OK" << std::endl;
        return true;
    }
    std::cerr << ext::header(this) << "fail to restart RTP session!" << std::endl;
    // By now restart has closed the old session, so going back means opening it anew with the
    // saved values. The result is still false when that works, because the requested codec is not
    // in use.
    params = previous;
    device = Open(params);
    if (device)
        Watch();
    else
        std::cerr << ext::header(this) << "previous RTP session lost!" << std::endl;
    return false;
}

bool RtpSlot::Ioctl(LGCP::IoctlParams const& request) {
    using P = LGCP::IoctlParams;
    // Pulse detection and codec changes are handled by the slot itself; everything else goes to
    // DspIoctl with the list of requests this slot supports, and an empty answer from there
    // becomes false.
    switch (request.currentSelection()) {
    case P::pd_enable::id_:
        return enablePD(request.get_pd_enable());
    case P::pd_disable::id_:
        return disablePD();
    case P::encoder_mode::id_:
        return ChangeCodec(request, &rtp_connection_params::tx_pt, request.get_encoder_mode(),
                           "do restart RTP session (change tx payload):");
    case P::decoder_mode::id_:
        return ChangeCodec(request, &rtp_connection_params::rx_pt, request.get_decoder_mode(), "");
    default:
        return DspIoctl(request,
                        {P::echoSuppressor::id_, P::dtmf_enable::id_, P::dtmf_reject_enable::id_,
                         P::activateWaitTone::id_, P::deactivateWaitTone::id_,
                         P::translateDTMF::id_, P::dtmf_params::id_, P::vad_enable::id_,
                         P::vad_disable::id_, P::vad_params::id_, P::sd_enable::id_,
                         P::sd_disable::id_, P::sd_params::id_, P::rx_gain::id_,
                         P::tone_filter::id_, P::selcal::id_},
                        *this, *this)
            .value_or(false);
    }
}

// --- the factory ---

RtpFactory& RtpFactory::instance() {
    // Built on first use, and the constructor then already queries the board for its channel
    // counts.
    static RtpFactory factory;
    return factory;
}

// The generator is seeded once here and supplies an SSRC for each session whose request brings
// none.
RtpFactory::RtpFactory() : ssrcs(std::random_device{}()) {
    IQuery();
}

void RtpFactory::PutHeader(std::ostream& os) const {
    os << "rtp[" << std::dec << g723 << "," << g729 << "," << g711 << "," << universal << "]: ";
}

void RtpFactory::Query(LGCP::Resources& resources) {
    // The counts are refreshed first, so the answer reflects the driver's present state and not
    // that of the last query.
    IQuery();
    resources.set_rtp_g729(g729);
    resources.set_rtp_g723(g723);
    resources.set_rtp_g711(g711);
    resources.set_rtp_g711mcc(g711mcc);
    resources.set_universal(universal);
}

void RtpFactory::IQuery() {
    // Every count is read afresh: a codec the driver no longer answers has no channels.
    g729 = g723 = g711 = g711mcc = universal = 0;
    Fd voice(board::open(GetVoiceDevName(), 0));
    if (!voice) {
        Errno const error;
        std::cerr << ext::header(this) << "device " << ext::quoted(GetVoiceDevName())
                  << " open fail: " << error << std::endl;
        // The counts were cleared above, so a device that cannot be opened reports no channels at
        // all.
        return;
    }
    struct Count {
        int* count;
        std::int32_t codec;
    };
    for (Count const& entry :
         {Count{&g729, board::VOICE_CODEC_G729}, Count{&g723, board::VOICE_CODEC_G723},
          Count{&g711, board::VOICE_CODEC_G711}, Count{&g711mcc, board::VOICE_CODEC_G711MCC},
          Count{&universal, board::VOICE_CODEC_UNIVERSAL}}) {
        std::int32_t codec = entry.codec;
        int const channels = board::ioctl(voice.lowlevel_fd(), board::VOICE_CODEC_CHANNELS, &codec);
        // An error answer of -1 is filtered out here and leaves the count at zero.
        if (channels > 0)
            *entry.count = channels;
    }
}

// The values up to 18 are the static RTP payload types of these codecs. The two mcc variants are
// the G.711 numbers plus 128 (8 becomes 136, 0 becomes 128), which lies beyond the 7 bits of an
// RTP payload type.
unsigned int RtpFactory::translateCodec(TERM::Payload::NamedNumber payload) {
    switch (payload) {
    case TERM::Payload::ptG711_Alaw:
        return 8;
    case TERM::Payload::ptG711_Ulaw:
        return 0;
    case TERM::Payload::ptG723:
        return 4;
    case TERM::Payload::ptG729:
        return 18;
    case TERM::Payload::ptG711mcc_Alaw:
        return 136;
    case TERM::Payload::ptG711mcc_Ulaw:
        return 128;
    case TERM::Payload::ptG728:
        return 15;
    default:
        // The same value as G.711 mu-law, so a caller cannot recognise an unknown payload by the
        // result; INewSlot asks Accepted beforehand.
        return 0;
    }
}

// A direction's own payload counts only when it is one of the two G.711 laws. With G.729 as
// payload, A-law for the direction gives 8, but G.723 for the direction is ignored and gives 18.
unsigned int RtpFactory::translateCodec(TERM::Payload::NamedNumber payload,
                                        TERM::Payload::NamedNumber direction) {
    bool const g711 =
        direction == TERM::Payload::ptG711_Alaw || direction == TERM::Payload::ptG711_Ulaw;
    return translateCodec(g711 && direction != payload ? direction : payload);
}

namespace {

// Has to list the same payloads as the cases of translateCodec: one missing here is refused, and
// one missing there would silently become 0.
bool Accepted(TERM::Payload::NamedNumber payload) {
    switch (payload) {
    case TERM::Payload::ptG711_Alaw:
    case TERM::Payload::ptG711_Ulaw:
    case TERM::Payload::ptG723:
    case TERM::Payload::ptG729:
    case TERM::Payload::ptG711mcc_Alaw:
    case TERM::Payload::ptG711mcc_Ulaw:
    case TERM::Payload::ptG728:
        return true;
    default:
        return false;
    }
}

} // namespace

std::unique_ptr<Slot> RtpFactory::INewSlot(LGCP::CreateParams const& create) {
    // Requests for another kind of slot, or with radio parameters, are turned down without a log
    // entry.
    if (!create.rtp_isSelected() || create.get_rtp().get_codecRTP().radio_isPresent())
        return nullptr;
    LGCP::CreateRtpParams const& rtp = create.get_rtp();
    TERM::RtpParams const& codec = rtp.get_codecRTP();
    std::clog << ext::header(this) << "do create rtp: " << codec << std::endl;

    auto const payload = static_cast<TERM::Payload::NamedNumber>(codec.get_payload().asInt());
    if (!Accepted(payload)) {
        std::clog << ext::header(this) << "rtp do not created: payload " << codec.get_payload()
                  << "not found" << std::endl;
        return nullptr;
    }
    TERM::HostAddress const& remote = codec.get_dhost();
    bool const local = codec.shost_isPresent();
    std::optional<std::uint32_t> const daddr = DottedQuad(remote.get_iaddr());
    // Without a source host the address is 0, which counts as present, so only an address that was
    // given but cannot be parsed fails the check below.
    std::optional<std::uint32_t> const saddr =
        local ? DottedQuad(codec.get_shost().get_iaddr()) : std::optional<std::uint32_t>(0);
    if (!daddr || !saddr) {
        std::clog << ext::header(this) << "rtp do not created: bad address "
                  << ext::quoted(
                         std::string(!daddr ? remote.get_iaddr() : codec.get_shost().get_iaddr()))
                  << std::endl;
        return nullptr;
    }
    int const pfactor = codec.pfactor_isPresent() ? codec.get_pfactor().getValue() : 0;
    // The session field has 16 bits; unchecked, 70000 would be cut to 4464.
    if (pfactor < 0 || pfactor > 0xFFFF) {
        std::clog << ext::header(this) << "rtp do not created: packet factor " << std::dec
                  << pfactor << " out of range" << std::endl;
        return nullptr;
    }

    // The RTCP socket is bound before the device is opened, so a port already taken ends the
    // request before any board session exists.
    Fd socket(::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    if (!socket) {
        Errno const error;
        std::clog << ext::header(this)
                  << "rtp do not created: can not create socket [errno=" << error << "]"
                  << std::endl;
        return nullptr;
    }
    // Lets the bind succeed while another socket that also set this option still holds the port.
    int const reuse = 1;
    ::setsockopt(socket.lowlevel_fd(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    // Without a source host the local port equals the remote one.
    auto const dport = static_cast<std::uint16_t>(remote.get_port().getValue());
    auto const sport =
        local ? static_cast<std::uint16_t>(codec.get_shost().get_port().getValue()) : dport;
    // RTCP uses the port after the RTP port, so RTP on 5004 puts this socket on 5005.
    auto const rtcpPort = static_cast<std::uint16_t>(sport + 1);
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_addr.s_addr = htonl(INADDR_ANY);
    bound.sin_port = htons(rtcpPort);
    if (::bind(socket.lowlevel_fd(), reinterpret_cast<sockaddr const*>(&bound), sizeof bound) !=
        0) {
        Errno const error;
        std::clog << ext::header(this) << "rtp do not created: can not bind socket [errno=" << error
                  << ", port=" << std::dec << rtcpPort << "]" << std::endl;
        return nullptr;
    }

    Fd device(board::open(GetRtpDevName(), 0));
    if (!device) {
        Errno const error;
        std::cerr << ext::header(this) << "device " << ext::quoted(GetRtpDevName())
                  << " open fail: " << error << std::endl;
        return nullptr;
    }

    // The addresses go in as network byte order, but the ports stay in host order; only the
    // sockaddr_in structures get htons.
    rtp_connection_params session{};
    session.daddr = *daddr;
    session.dport = dport;
    session.saddr = *saddr;
    session.sport = sport;
    session.packet_factor = static_cast<std::uint16_t>(pfactor);
    auto const direction = [](TERM::Payload const& value) {
        return static_cast<TERM::Payload::NamedNumber>(value.asInt());
    };
    // Receive and transmit types are worked out separately, so the two directions may use
    // different G.711 laws.
    session.rx_pt =
        static_cast<std::uint16_t>(translateCodec(payload, direction(rtp.get_rxPayload())));
    session.tx_pt =
        static_cast<std::uint16_t>(translateCodec(payload, direction(rtp.get_txPayload())));
    // Both flags need the field to be present and non-zero; an absent one counts as off.
    session.vad = codec.vad_isPresent() && codec.get_vad() ? 1 : 0;
    session.crate = codec.crate_isPresent() && codec.get_crate().getValue() != 0 ? 1 : 0;
    // An SSRC given in the request is taken as it is, even 0.
    session.ssrc = codec.ssrc_isPresent() ? static_cast<std::uint32_t>(codec.get_ssrc().getValue())
                                          : static_cast<std::uint32_t>(ssrcs());

    if (board::ioctl(device.lowlevel_fd(), board::RTP_BEGIN_SESSION, &session) == -1) {
        std::cerr << ext::header(this) << "begin session fail !!! " << std::endl;
        return nullptr;
    }
    // No particular channel is named here; the slot takes the number found in the record after the
    // call, and Open later insists on the same one.
    board::rtp_channel_params added{-1, -1, -1, 0};
    if (board::ioctl(device.lowlevel_fd(), board::RTP_ADD_CHANNEL, &added) == -1) {
        std::cerr << ext::header(this) << "add channel fail !!!" << std::endl;
        return nullptr;
    }

    // The slot receives the finished record, including a drawn SSRC, so restarts and RTCP packets
    // keep the identity the session began with.
    auto slot = std::make_unique<RtpSlot>(added.channel, device, session);
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_addr.s_addr = session.daddr;
    // The peer's RTCP port follows the same rule as the local one: its RTP port plus one.
    destination.sin_port = htons(static_cast<std::uint16_t>(dport + 1));
    // This already sends the source description, so it waits until the board has accepted both
    // session and channel.
    slot->startRTPC(socket, destination);
    // An echo section whose suppressor is off leaves the echo setting untouched.
    if (codec.echo_isPresent() && codec.get_echo().get_suppressor())
        slot->echoCancel(codec.get_echo().get_canceller());
    return slot;
}
