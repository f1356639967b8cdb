// RTP slots that carry a radio channel beside the voice. A radio RTP slot owns the channel's
// radio control: the create's radio status goes into the channel once the create is answered,
// the controller's rtpExt ioctl carries radio requests into it, and what the control lets
// through comes back as the slot's rtpExt signal. The radio session pauses around a codec
// change, which begins a new RTP session, and stops before the slot goes.
#pragma once

#include "messages/term/TERM.h"
#include "radio/control/VeskRadioControl.h"
#include "slots/RtpSlot.h"

#include <memory>

class RtpVESKSlot : public RtpSlot, public IVeskRadioControlNotify {
public:
    // The further arguments serve the radio slots; a plain one has no control.
    RtpVESKSlot(int channel, Fd device, board::rtp_connection_params const& params,
                rtp_ext_attach_session_params const& attach, rtp_ext_init_params const& init);
    RtpVESKSlot(int channel, Fd device, board::rtp_connection_params const& params,
                rtp_ext_init_params const& init);
    RtpVESKSlot(int channel, Fd device, board::rtp_connection_params const& params,
                rtp_attach_session_params const& attach);
    ~RtpVESKSlot() override;

    void SetRadioStatus(TERM::VeskRadioStatus const& status) { radioStatus = status; }

    void IAfterCreate() override;
    bool IBeforeDestroy() override;
    bool Ioctl(LGCP::IoctlParams const& params) override;
    char const* GetName() const override { return "rtp ext VESK"; }

    void VeskRadioControlNotify(TERM::RtpRadioRequest const& request) override;

protected:
    // Takes the control and sets it up for this slot.
    void SetControl(std::unique_ptr<VeskRadioControl> control, bool periodicStatus,
                    VeskRadioControl::RadioControlMode mode);
    // The attach record naming the RTP session this slot holds, which lives as long as it.
    rtp_ext_attach_session_params OwnSession(rtp_ext_attach_session_params attach) const;

    TERM::VeskRadioStatus radioStatus;
    std::unique_ptr<VeskRadioControl> radioControl;
};

// The gateway end, at the radio. The factory makes the first (control type 0); the others
// stand ready.
class RtpVESKRadioGWSlot : public RtpVESKSlot {
public:
    RtpVESKRadioGWSlot(int channel, Fd device, board::rtp_connection_params const& params,
                       rtp_ext_attach_session_params const& attach, rtp_ext_init_params const& init,
                       bool periodicStatus);
    RtpVESKRadioGWSlot(int channel, Fd device, board::rtp_connection_params const& params,
                       rtp_ext_init_params const& init);
    RtpVESKRadioGWSlot(int channel, Fd device, board::rtp_connection_params const& params,
                       rtp_attach_session_params const& attach);

    char const* GetName() const override { return "rtp ext VESK (GW)"; }
};

// The workstation end; no factory makes it.
class RtpVESKRadioWSSlot : public RtpVESKSlot {
public:
    RtpVESKRadioWSSlot(int channel, Fd device, board::rtp_connection_params const& params,
                       rtp_ext_attach_session_params const& attach,
                       rtp_ext_init_params const& init);
    RtpVESKRadioWSSlot(int channel, Fd device, board::rtp_connection_params const& params,
                       rtp_ext_init_params const& init);
    RtpVESKRadioWSSlot(int channel, Fd device, board::rtp_connection_params const& params,
                       rtp_attach_session_params const& attach);

    char const* GetName() const override { return "rtp ext VESK (WS)"; }
};

// Takes the RTP creates whose radio request holds the VESK status.
class RtpVESKFactory : public RtpSessionFactory {
public:
    static RtpVESKFactory& instance();

    char const* GetName() const override { return "RTP Ext VESK"; }

protected:
    RtpVESKFactory();
    ~RtpVESKFactory() override = default;

    std::unique_ptr<Slot> INewSlot(LGCP::CreateParams const& params) override;

private:
    // The slot of the create's mode, none for a mode it cannot serve.
    std::unique_ptr<RtpVESKSlot> MakeSlot(Session& session, TERM::RtpParams const& codec);
};
