// The radio channel control of a radio RTP slot. It exchanges radio signalling packets with
// the far end of the slot's RTP session through an extension session on "/dev/rtp_ext", and
// keeps two copies of the channel's state: radioState, as last taken from the channel towards
// the controller, and chanState, as last given into the channel. A received packet becomes a
// state that, when the side lets it through, merges into radioState and goes to the owner as
// a controller message; a controller request merges into chanState and goes into the channel
// as a packet. After either, the receive filter follows the transmitting session. The two
// sides of the channel (gateway and workstation) supply the merge, access and packet rules.
#pragma once

#include "board/Requests.h"
#include "core/Event.h"
#include "core/Fd.h"
#include "core/Timer.h"
#include "radio/control/VeskRadioState.h"
#include "radio/control/sig_proto.h"

#include <cstdint>
#include <iosfwd>
#include <string>

namespace TERM {
class RtpRadioRequest;
class VeskRadioModifier;
class VeskRadioStatus;
} // namespace TERM

using board::rtp_attach_session_params;
using board::rtp_ext_attach_session_params;
using board::rtp_ext_filter;
using board::rtp_ext_init_params;
using board::rtp_ext_rx_status;

namespace board {
std::ostream& operator<<(std::ostream& os, rtp_ext_init_params const& params);
std::ostream& operator<<(std::ostream& os, rtp_ext_attach_session_params const& params);
} // namespace board

// The owner of a control: takes the controller messages of the packets let through.
class IVeskRadioControlNotify {
public:
    virtual ~IVeskRadioControlNotify() = default;
    virtual void VeskRadioControlNotify(TERM::RtpRadioRequest const&) {}
};

class VeskRadioControl {
public:
    enum VeskRadioControlType {
        ExtAttached = 0, // an extension session of its own, attached to an RTP session
        RtpAttached = 1, // no extension session; the RTP session attached to another
        ExtOnly = 2,     // an extension session, initialised but not attached
    };
    enum RadioControlMode { GatewayMode = 0, WorkstationMode = 1 };

    static constexpr int statusPeriod = 1000; // ms
    // A burst of input is read in rounds of this many packets, so a flood cannot hold the loop.
    static constexpr int packetsPerEvent = 64;

    VeskRadioControl(int channel, rtp_ext_attach_session_params const& attach,
                     rtp_ext_init_params const& init);
    explicit VeskRadioControl(rtp_ext_init_params const& init);
    VeskRadioControl(int channel, Fd rtpFd, rtp_attach_session_params const& attach);
    VeskRadioControl(VeskRadioControl const&) = delete;
    VeskRadioControl& operator=(VeskRadioControl const&) = delete;
    virtual ~VeskRadioControl();

    void Bind(IVeskRadioControlNotify* notify) { this->notify = notify; }
    void SetDebug(bool on) { debug = on; }
    void SetRadioControlMode(RadioControlMode mode) { controlMode = mode; }
    void SetTimerEnable(bool on);

    bool RtpExtStart(bool withInit);
    bool RtpExtStop();

    // A controller request into the channel; false when the message was refused or its
    // packet could not be sent.
    bool SendASNToChan(TERM::VeskRadioStatus const& status);
    bool SendASNToChan(TERM::VeskRadioModifier const& modifier);
    // 0, or -1 when the state's packet was due but could not be sent.
    int SendRadioStateToChan(VeskRadioState const& state);
    // The result of the write; 0 when the packet did not pack.
    int SendProtoToChan(sig_proto& packet);
    // 0, or -1 for a packet type without a body rule.
    static int DecodeProto(sig_proto const& packet, VeskRadioState& state);
    std::string const& GetPrefix();

    virtual int UpdateAccess();

    void OnRtpExtEvent(int fd, short revents);
    int OnRtpProtoRXEvent(sig_proto const& packet);
    void OnSendStatus(Timer*);
    void SetTimer(int ms);

    // The controller's messages of a state. The status carries the whole of `chan`; the
    // request, the command of `packet` and its sender.
    static int EncodeStatusASN(VeskRadioState const& state, TERM::RtpRadioRequest& request);
    static int EncodeASN(VeskRadioState const& chan, VeskRadioState const& packet,
                         TERM::RtpRadioRequest& request);
    // Overwrite in `state` the fields that the message carries. -1, with `state` unchanged,
    // for an address that is no dotted IPv4 address or a command this system does not know.
    static int DecodeASN(TERM::VeskRadioModifier const& modifier, VeskRadioState& state);
    static int DecodeASN(TERM::VeskRadioStatus const& status, VeskRadioState& state);

protected:
    // Merges a state on its way into the channel into chanState; 0 means send it.
    virtual int PutProtoFromRadioToChan(VeskRadioState const&) { return 0; }
    // Merges a received state into radioState.
    virtual int PutProtoFromChanToRadio(VeskRadioState const&) { return 0; }
    // May a received state reach the controller.
    virtual bool AccessFormChanToRadio(VeskRadioState const&) { return true; }
    // Builds the packet of a state; 0 means a packet was built.
    virtual int EncodeProto(VeskRadioState const&, sig_proto&) { return 0; }
    virtual int SendRadioStatus(std::uint32_t /*now*/) { return 0; }

    // The groups of fields that the sides merge.
    enum MergeField : unsigned {
        CommandPrio = 1u << 0,
        LineFlags = 1u << 1, // li, vad_rx, vad_tx, sql, selcall
        Ptt = 1u << 2,
        Bss = 1u << 3,
        Sh = 1u << 4,
        Rv = 1u << 5,
        Pwr = 1u << 6,
        Resv = 1u << 7,
        Freq = 1u << 8, // freq_channel, frequency
        Squelshe = 1u << 9,
        Rte = 1u << 10,
        Remote = 1u << 11,      // remote_no, remote_ch
        Transmitter = 1u << 12, // ip, ssrc
        BssVal = 1u << 13,
        StandbyChannel = 1u << 14,
        StandbyRest = 1u << 15, // standby_group, standby_state_receiver
        Cid = 1u << 16,
    };
    // The fields that a GW_ command carries, and those of a WM_ report (the transmitter of
    // WM_TRANS and WM_SEL_CALL_TRANS aside, which the sides take differently).
    static unsigned GWCommandFields(int command);
    static unsigned WMReportFields(int command);
    static void CopyFields(VeskRadioState const& from, VeskRadioState& into, unsigned fields);
    // What a merge returns: -1 for a whole state, which is never sent as a packet.
    static int MergeResult(int command);
    // The packet header of a state; the side adds the body.
    static void EncodeHeader(VeskRadioState const& state, sig_proto& packet);
    // The caller ID travels with at most 255 characters.
    static unsigned char CallerIDLength(VeskRadioState const& state);
    // Milliseconds since a stamp, as a signed 32-bit difference so that a clock wrap is
    // harmless; 0 for a stamp in the future.
    static std::uint32_t Elapsed(std::uint32_t now, std::uint32_t since);

    enum StatusGroup { GroupA, GroupB, GroupC, GroupD, StatusGroups };

    VeskRadioControlType controlType;
    Fd rtpFd;
    Fd extFd;
    Event extEvent;
    Timer statusTimer;
    rtp_attach_session_params rtpAttachParams{};
    rtp_ext_attach_session_params extAttachParams{};
    rtp_ext_init_params extInitParams{};
    rtp_ext_rx_status rxStatus{};
    sig_proto rxPacket{};
    sig_proto lastPacket{};
    RadioControlMode controlMode = GatewayMode;
    std::uint32_t lastSent[StatusGroups] = {};
    std::uint32_t now = 0;
    int channel = 0;
    bool debug = false;
    bool timerEnabled = false;
    bool filterSet = false;
    rtp_ext_filter filter{};
    VeskRadioState radioState;
    VeskRadioState chanState;
    IVeskRadioControlNotify* notify = nullptr;
    std::string prefix;

private:
    void Init(VeskRadioControlType type);
    bool OpenExtSession(bool attach);
    bool Failed(char const* what);
    void Deliver();
};
