// RTP sessions as slots. A session of the RTP engine ("/dev/rtp") carries the audio of one TDM
// channel; the slot also serves the tone and voice DSPs of that channel, turns the engine's
// events into signals, changes codec by restarting the session, and announces the session
// over RTCP at its start and end. The radio RTP slots derive from it.
#pragma once

#include "board/Requests.h"
#include "core/Event.h"
#include "core/Fd.h"
#include "hardware/DSProcReceiver.h"
#include "hardware/TonecReceiver.h"
#include "server/Slot.h"
#include "server/SlotFactory.h"

#include <netinet/in.h>

#include <iosfwd>
#include <memory>
#include <random>

namespace RTPC {
class Msg;
}

class RtpSlot : public Slot, private Hardware::TonecReceiver, private Hardware::DSProcReceiver {
public:
    // Takes over a session on which RTP_BEGIN_SESSION with params and RTP_ADD_CHANNEL, which
    // gave the channel, have succeeded; keeps its own duplicate of the descriptor.
    RtpSlot(int channel, Fd device, board::rtp_connection_params const& params);
    // Sends the RTCP goodbye and switches off what the ioctls left on in the DSPs.
    ~RtpSlot() override;

    // Sends RTCP from the bound socket to the remote address, starting with the SDES.
    void startRTPC(Fd& socket, sockaddr_in const& remote);
    void send(RTPC::Msg const& message);

    void IAfterCreate() override;
    // Ends the session and switches the channel off.
    bool IBeforeDestroy() override;
    bool Ioctl(LGCP::IoctlParams const& params) override;
    bool IOnOutputStream() override { return true; }
    bool IOnInputStream() override;
    void IOnOutputRelease() override {}
    void IOnInputRelease() override;
    int IGetTransmitChannel() const override { return channel; }
    int IGetReceiveChannel() const override { return channel; }
    char const* GetName() const override { return "rtp"; }

    using TonecReceiver::echoCancel;

    void PutHeader(std::ostream& os) const;

protected:
    void OnRtpEvent(int fd, short revents);
    bool enablePD(LGCP::PDParams const& params);
    bool disablePD();
    // Ends the session and opens a new one on the same channel with the present params.
    bool restart();
    unsigned int translate_payload(LGCP::CodecMode const& mode) const;

    int const channel;
    Fd device;
    Event rtpEvent;
    board::rtp_connection_params params;

private:
    void tonec_event(Params const& params) override { processTonecEvent(params); }
    unsigned int tonec_timeslot() const override { return static_cast<unsigned int>(channel); }
    void dsproc_vad_event(Hardware::DSProcVADEvent const& event) override {
        processVADEvent(event);
    }
    void dsproc_bss_event(board::dsproc_bss_event const* event) override { processBSSEvent(event); }
    void dsproc_sd_event(Hardware::DSProcSDEvent const& event) override { processSDEvent(event); }
    void dsproc_tone_flt_event(board::dsproc_tone_event const* event) override {
        processToneFltEvent(event);
    }
    void dsproc_flags_event(board::dsproc_flags_event const* event) override {
        processFlagsEvent(event);
    }
    unsigned int dsproc_timeslot() const override { return static_cast<unsigned int>(channel); }

    // A session on the channel with these params on a new descriptor; none when it fails.
    Fd Open(board::rtp_connection_params const& session) const;
    // Watches the live descriptor for driver events, without blocking on reads.
    void Watch();
    // Changes the payload type of one direction, restarting the session when it differs; a
    // failed restart brings the previous session back.
    bool ChangeCodec(LGCP::IoctlParams const& request,
                     std::uint16_t board::rtp_connection_params::*field,
                     LGCP::CodecMode const& mode, char const* what);

    sockaddr_in rtcpDestination{};
    Fd rtcpSocket;
    unsigned int const lbrcPayload;
};

class RtpFactory : public SlotFactory {
public:
    static RtpFactory& instance();

    char const* GetName() const override { return "RTP"; }
    // Reports the engine's channel counts per codec.
    void Query(LGCP::Resources& resources) override;
    void IQuery();

    // The RTP payload type of a payload, 0 for one the factory does not take.
    static unsigned int translateCodec(TERM::Payload::NamedNumber payload);
    // A direction may fall back to G.711: its own payload counts only when it is G.711.
    static unsigned int translateCodec(TERM::Payload::NamedNumber payload,
                                       TERM::Payload::NamedNumber direction);

    void PutHeader(std::ostream& os) const;

protected:
    RtpFactory();
    ~RtpFactory() override = default;

    std::unique_ptr<Slot> INewSlot(LGCP::CreateParams const& params) override;

private:
    int g729 = 0;
    int g723 = 0;
    int g711 = 0;
    int g711mcc = 0;
    int universal = 0;
    // RFC 3550 asks for a random SSRC: seeded once per run.
    std::mt19937 ssrcs;
};
