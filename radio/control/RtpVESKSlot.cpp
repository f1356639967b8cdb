/*
 * Runs a radio control session beside the RTP stream of a slot, and turns create requests into
 * such slots. The factory filters the request, opens an RTP session, picks a slot constructor from
 * the requested mode, starts the slot and then applies the optional settings. Each gateway or
 * workstation constructor builds the RTP base first and then installs its control through
 * SetControl. From then on the slot passes creation, destruction and ioctl calls on to the
 * control, which reports back through VeskRadioControlNotify. Both work on the slot's device, so
 * the extension session is stopped before the RTP session under it is changed or destroyed.
 */
#include "radio/control/RtpVESKSlot.h"

#include "core/Text.h"
#include "radio/control/VeskRadioGWControl.h"
#include "radio/control/VeskRadioWSControl.h"

#include <unistd.h>

#include <iostream>

namespace {

// What the extension driver asks of an extension session on an RTP session.
constexpr std::uint16_t extensionType = 0x1337;

} // namespace

// --- the slots ---

RtpVESKSlot::RtpVESKSlot(int channel, Fd device, board::rtp_connection_params const& params,
                         rtp_ext_attach_session_params const&, rtp_ext_init_params const&)
    : RtpSlot(channel, device, params) {}

// The session parameters are unnamed in these base constructors and go unread: they only select
// the overload, and the derived constructor hands them to its control.
RtpVESKSlot::RtpVESKSlot(int channel, Fd device, board::rtp_connection_params const& params,
                         rtp_ext_init_params const&)
    : RtpSlot(channel, device, params) {}

RtpVESKSlot::RtpVESKSlot(int channel, Fd device, board::rtp_connection_params const& params,
                         rtp_attach_session_params const&)
    : RtpSlot(channel, device, params) {}

RtpVESKSlot::~RtpVESKSlot() = default;

// The control must not be null, as it is used at once. The derived constructors call this from
// their bodies, when the RTP base is already built and can be bound.
void RtpVESKSlot::SetControl(std::unique_ptr<VeskRadioControl> control, bool periodicStatus,
                             VeskRadioControl::RadioControlMode mode) {
    radioControl = std::move(control);
    radioControl->Bind(this);
    radioControl->SetDebug(false);
    radioControl->SetTimerEnable(periodicStatus);
    radioControl->SetRadioControlMode(mode);
}

// Works on a copy: only the descriptor is replaced, and the process id passes through unchanged.
rtp_ext_attach_session_params RtpVESKSlot::OwnSession(rtp_ext_attach_session_params attach) const {
    // The creator's descriptor may close before the slot does; the slot's own stays open.
    attach.fd_rtp = device.lowlevel_fd();
    return attach;
}

void RtpVESKSlot::IAfterCreate() {
    RtpSlot::IAfterCreate();
    // The status goes out after the base has finished its own creation step. The result of the
    // send is dropped, so a failed send does not fail the creation.
    if (radioControl)
        radioControl->SendASNToChan(radioStatus);
}

bool RtpVESKSlot::IBeforeDestroy() {
    if (radioControl)
        radioControl->RtpExtStop();
    return RtpSlot::IBeforeDestroy();
}

// Radio modifiers go to the control alone, and one that is not of the VESK kind returns false.
// Encoder and decoder changes are wrapped in a stop and restart of the extension session;
// everything else goes straight to the base.
bool RtpVESKSlot::Ioctl(LGCP::IoctlParams const& params) {
    using P = LGCP::IoctlParams;
    if (!radioControl)
        return RtpSlot::Ioctl(params);
    if (params.rtpExt_isSelected()) {
        TERM::RadioModifier const& modifier = params.get_rtpExt();
        return modifier.vesk_isSelected() && radioControl->SendASNToChan(modifier.get_vesk());
    }
    int const request = params.currentSelection();
    if (request != P::encoder_mode::id_ && request != P::decoder_mode::id_)
        return RtpSlot::Ioctl(params);
    // A codec change begins a new RTP session: the radio session follows it, and comes back
    // on the old one when the change is refused.
    radioControl->RtpExtStop();
    radioControl->SetRtpSession(Fd());
    bool const changed = RtpSlot::Ioctl(params);
    // The member is read after the base call, so the control gets the descriptor the slot holds
    // now.
    radioControl->SetRtpSession(device);
    bool const restarted = radioControl->RtpExtStart(false);
    // The restart is attempted even after a refused change. If the codec change succeeds but the
    // restart fails, the caller gets false although the new codec stays in place.
    return changed && restarted;
}

void RtpVESKSlot::VeskRadioControlNotify(TERM::RtpRadioRequest const& request) {
    OnRtpRadioEvent(request);
}

RtpVESKRadioGWSlot::RtpVESKRadioGWSlot(int channel, Fd device,
                                       board::rtp_connection_params const& params,
                                       rtp_ext_attach_session_params const& attach,
                                       rtp_ext_init_params const& init, bool periodicStatus)
    : RtpVESKSlot(channel, device, params, attach, init) {
    SetControl(std::make_unique<VeskRadioGWControl>(channel, OwnSession(attach), init),
               periodicStatus, VeskRadioControl::GatewayMode);
}

RtpVESKRadioGWSlot::RtpVESKRadioGWSlot(int channel, Fd device,
                                       board::rtp_connection_params const& params,
                                       rtp_ext_init_params const& init)
    : RtpVESKSlot(channel, device, params, init) {
    SetControl(std::make_unique<VeskRadioGWControl>(init), false, VeskRadioControl::GatewayMode);
}

RtpVESKRadioGWSlot::RtpVESKRadioGWSlot(int channel, Fd device,
                                       board::rtp_connection_params const& params,
                                       rtp_attach_session_params const& attach)
    : RtpVESKSlot(channel, device, params, attach) {
    // The constructor parameter hides the member of the same name, so this-> is needed to hand
    // over the slot's own descriptor.
    SetControl(std::make_unique<VeskRadioGWControl>(channel, this->device, attach), false,
               VeskRadioControl::GatewayMode);
}

RtpVESKRadioWSSlot::RtpVESKRadioWSSlot(int channel, Fd device,
                                       board::rtp_connection_params const& params,
                                       rtp_ext_attach_session_params const& attach,
                                       rtp_ext_init_params const& init)
    : RtpVESKSlot(channel, device, params, attach, init) {
    SetControl(std::make_unique<VeskRadioWSControl>(channel, OwnSession(attach), init), false,
               VeskRadioControl::WorkstationMode);
}

RtpVESKRadioWSSlot::RtpVESKRadioWSSlot(int channel, Fd device,
                                       board::rtp_connection_params const& params,
                                       rtp_ext_init_params const& init)
    : RtpVESKSlot(channel, device, params, init) {
    SetControl(std::make_unique<VeskRadioWSControl>(init), false,
               VeskRadioControl::WorkstationMode);
}

RtpVESKRadioWSSlot::RtpVESKRadioWSSlot(int channel, Fd device,
                                       board::rtp_connection_params const& params,
                                       rtp_attach_session_params const& attach)
    : RtpVESKSlot(channel, device, params, attach) {
    SetControl(std::make_unique<VeskRadioWSControl>(channel, this->device, attach), false,
               VeskRadioControl::WorkstationMode);
}

// --- the factory ---

RtpVESKFactory& RtpVESKFactory::instance() {
    static RtpVESKFactory factory;
    return factory;
}

RtpVESKFactory::RtpVESKFactory()
    : RtpSessionFactory({"rtp ext VESK", "do create rtp ext VESK: ", false}) {}

// Returns null both for a request of another kind and for one that fails. The kind is checked
// before a session is opened, so a foreign request costs nothing.
std::unique_ptr<Slot> RtpVESKFactory::INewSlot(LGCP::CreateParams const& create) {
    if (!create.rtp_isSelected())
        return nullptr;
    TERM::RtpParams const& codec = create.get_rtp().get_codecRTP();
    if (!codec.radio_isPresent() || !codec.get_radio().get_status().vesk_isSelected())
        return nullptr;
    TERM::RtpRadioRequest const& radio = codec.get_radio();
    // An absent flag and a false one both open the session with 0. They differ later:
    // enableBSS(false) is called for the false one, and nothing for the absent one.
    bool const bss = radio.bss_enable_isPresent() && radio.get_bss_enable();
    std::optional<Session> session = OpenSession(create.get_rtp(), bss ? 1 : 0);
    if (!session)
        return nullptr;
    std::unique_ptr<RtpVESKSlot> slot = MakeSlot(*session, codec);
    if (!slot)
        return nullptr;
    // The status is stored before the slot starts, because IAfterCreate sends it to the channel.
    slot->SetRadioStatus(radio.get_status().get_vesk());
    StartSlot(*slot, *session, codec);
    // One delay is enough to configure both, and the missing one counts as 0: an rx_delay of 40
    // alone gives configureDelays(40, 0).
    if (radio.rx_delay_isPresent() || radio.tx_delay_isPresent())
        slot->configureDelays(radio.rx_delay_isPresent() ? radio.get_rx_delay().getValue() : 0,
                              radio.tx_delay_isPresent() ? radio.get_tx_delay().getValue() : 0);
    if (radio.bss_enable_isPresent())
        slot->enableBSS(radio.get_bss_enable());
    if (radio.ng_enable_isPresent())
        slot->enableNG(radio.get_ng_enable());
    return slot;
}

std::unique_ptr<RtpVESKSlot> RtpVESKFactory::MakeSlot(Session& session,
                                                      TERM::RtpParams const& codec) {
    TERM::RtpExtMode const* mode = codec.rtp_e2m_isPresent() && codec.get_rtp_e2m().mode_isPresent()
                                       ? &codec.get_rtp_e2m().get_mode()
                                       : nullptr;
    // A request that names no mode is treated like one that asks for both sessions.
    if (mode == nullptr || mode->both_rtp_and_rtp_ext_isSelected()) {
        rtp_ext_init_params const init{extensionType};
        // A descriptor number has meaning only within its process, so the process id travels with
        // it.
        rtp_ext_attach_session_params const attach{session.device.lowlevel_fd(),
                                                   static_cast<std::int32_t>(::getpid())};
        return std::make_unique<RtpVESKRadioGWSlot>(session.channel, session.device, session.params,
                                                    attach, init, true);
    }
    if (!mode->only_rtp_isSelected())
        return nullptr; // a mode of a later version of the protocol
    TERM::RtpExtDescription const& other = mode->get_only_rtp();
    int const fd = other.get_fd().getValue();
    int const pid = other.get_pid().getValue();
    // Only negative values are refused, so 0 passes for either; fd -1 with pid 500 is logged and
    // gives no slot.
    if (fd < 0 || pid < 0) {
        std::clog << ext::header(this)
                  << "rtp do not created: bad only-rtp session [fd=" << std::dec << fd
                  << ", pid=" << pid << "]" << std::endl;
        return nullptr;
    }
    return std::make_unique<RtpVESKRadioGWSlot>(session.channel, session.device, session.params,
                                                rtp_attach_session_params{fd, pid});
}
