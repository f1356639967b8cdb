// The tone DSP on "/dev/dtmf": per timeslot it detects DTMF digits, fax tones and IVA codes,
// generates tones, cancels line echo and rejects DTMF. The service owns the device; a receiver
// is the client of one timeslot, mixed into the slot types that own a DSP channel.
#pragma once

#include "board/Requests.h"
#include "core/Event.h"
#include "core/List.h"
#include "core/Timer.h"
#include "messages/lgcp/LGCP.h"

#include <cstdint>

namespace Hardware {

class TonecReceiver;

class TonecReceiverService {
public:
    static TonecReceiverService& instance();

    TonecReceiverService(TonecReceiverService const&) = delete;
    TonecReceiverService& operator=(TonecReceiverService const&) = delete;

    // Opens the device and watches it for events.
    void init();

    bool configureDTMF(unsigned int timeslot, LGCP::DTMFParams const& params);
    bool enableDTMF(TonecReceiver& receiver, bool on);
    bool echoCancel(unsigned int timeslot, bool on);
    bool enableDTMFReject(unsigned int timeslot, bool on);
    bool enableToneGenerator(unsigned int timeslot, unsigned short freq1, unsigned short freq2,
                             unsigned short amp1, unsigned short amp2);
    bool configureIVA(TonecReceiver& receiver, LGCP::IVAParams const& params);
    bool enableIVA(TonecReceiver& receiver, bool on);
    bool translateSelcal(TonecReceiver& receiver, TERM::SelcalCommand const& command);

    // Reads the queued event records and hands each to the receiver of its timeslot.
    void OnEvent(int fd, short revents);

protected:
    // Tests build their own; the daemon has the one of instance().
    TonecReceiverService();
    ~TonecReceiverService() = default;

    std::uint32_t lastId = 0; // the last event id handed out

private:
    struct Switch;

    // Opens the device when it is not; false, with the line "<what> fail: (interface not
    // opened)", when it stays closed.
    bool opened(char const* what, unsigned int timeslot);
    bool setSwitch(Switch const& which, unsigned int timeslot, bool on);
    void route(board::tonec_event const& event);

    Event watcher;
};

class TonecReceiver {
public:
    // A detected tone: the DSP's event code and timestamp, passed on unchanged.
    struct Params {
        std::int32_t code;
        std::uint32_t timestamp;
    };

    // A receiver of the daemon's service, or of the given one.
    TonecReceiver();
    explicit TonecReceiver(TonecReceiverService& service);
    TonecReceiver(TonecReceiver const&) = delete;
    TonecReceiver& operator=(TonecReceiver const&) = delete;
    // Switches nothing off: the owner runs CleanBeforeDestroy() while its timeslot is known.
    virtual ~TonecReceiver();

    virtual void tonec_event(Params const& params) = 0;
    virtual unsigned int tonec_timeslot() const = 0;
    // A DTMF string has been sent completely.
    virtual void tone_gen_complete() {}

    // Stops everything this receiver started on the DSP.
    void CleanBeforeDestroy();

    bool configureDTMF(LGCP::DTMFParams const& params);
    bool enableDTMF(bool on);
    bool disableDTMF() { return enableDTMF(false); }
    bool echoCancel(bool on);
    bool enableDTMFReject(bool on);
    bool enableIVA(bool on);
    bool configureIVA(LGCP::IVAParams const& params);

    // The controller's values; refused when they do not fit the generator's 16-bit fields.
    bool enableToneGenerator(int freq1, int freq2, int amp1, int amp2);
    bool enableSilence();
    // Stops a DTMF string and switches the generator off; without force only while a string
    // is being sent.
    bool disableToneGenerator(bool force);
    // Starts sending the digits, or replaces the digits still to send; false when a value does
    // not fit, and then nothing changes.
    bool translateDTMF(LGCP::TranslateDtmfParams const& params);
    // The waiting tone: 425 Hz for a second, three seconds of silence, repeated.
    void activateAudibleCall();
    void cancelAudibleCall();
    bool translateSelcal(TERM::SelcalCommand const& command);
    bool is_inDTMFTransmit() const { return sending; }

private:
    friend class TonecReceiverService;

    void on_DTMFToneFinish(Timer* timer);
    void on_DTMFPauseFinish(Timer* timer);
    void on_waitToneFinish(Timer* timer);
    void on_waitPauseFinish(Timer* timer);
    bool dial(unsigned short freq1, unsigned short freq2, unsigned short amp1, unsigned short amp2);
    // Events are taken while either detector is on through this receiver.
    bool detecting() const { return dtmfDetection || ivaDetection; }

    TonecReceiverService& service;
    // The two detectors keep their own state: switching one never changes the other.
    bool dtmfDetection = false;
    bool ivaDetection = false;
    Timer timer; // the DTMF string's steps and the waiting tone's cadence
    bool sending = false;
    std::uint32_t rid = 0;          // the id of the DTMF detector enable in force
    LGCP::TranslateDtmfParams dtmf; // the digits still to send, with their tone settings
    Containers::CyclicList link;    // in the list of live receivers
    bool rejection = false;
    bool echo = false;
    bool generator = false; // the generator was last left on (or in an unknown state)
};

} // namespace Hardware
