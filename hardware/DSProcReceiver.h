// The voice DSP on "/dev/dsp": per timeslot it runs voice activity detection (VAD), SD, BSS,
// NG, muting, delays, a receive gain and tone filters, and reports what it detects. The service
// owns the device; a receiver is the client of one timeslot, mixed into the slot types that own
// a DSP channel.
#pragma once

#include "board/Requests.h"
#include "core/Event.h"
#include "core/List.h"
#include "messages/lgcp/LGCP.h"

#include <cstdint>
#include <string>

namespace Hardware {

// -1 for a direction the DSP did not report; otherwise 0 no voice, non-zero voice.
struct DSProcVADEvent {
    std::int32_t vad_rx;
    std::int32_t vad_tx;
};

struct DSProcSDEvent {
    std::int32_t sd_rx;
};

class DSProcReceiver;

class DSProcReceiverService {
public:
    static DSProcReceiverService& instance();

    DSProcReceiverService(DSProcReceiverService const&) = delete;
    DSProcReceiverService& operator=(DSProcReceiverService const&) = delete;

    // Opens the device and watches it for events.
    void init();

    bool configureVAD(unsigned int timeslot, LGCP::VADParams const& params);
    bool configureSD(unsigned int timeslot);
    bool configureDelays(unsigned int timeslot, unsigned int rx, unsigned int tx);
    bool configureRxGain(unsigned int timeslot, std::int8_t gain);
    bool configureToneFilter(unsigned int timeslot, unsigned short freq, bool enable,
                             unsigned short durationMs, unsigned char levelDb);
    bool disableToneAll(DSProcReceiver& receiver);
    bool enableVAD(DSProcReceiver& receiver, bool on);
    bool enableSD(DSProcReceiver& receiver, bool on);
    bool enableBSS(DSProcReceiver& receiver, bool on);
    bool enableNG(DSProcReceiver& receiver, bool on);
    bool enableMute(DSProcReceiver& receiver, bool rx, bool tx);

    // Reads the queued event records and hands each to the receiver of its timeslot.
    void OnEvent(int fd, short revents);

    // A configuration type with the texts of its lines (in the source file).
    struct Configuration;

protected:
    // Tests build their own; the daemon has the one of instance().
    DSProcReceiverService();
    ~DSProcReceiverService() = default;

    std::uint32_t lastId = 0; // the last event id handed out

private:
    struct Feature;

    // Opens the device when it is not; false, with the interface-not-opened line, when it
    // stays closed.
    bool opened(Configuration const& what, unsigned int timeslot);
    bool configure(Configuration const& what, board::dsproc_configure& request,
                   std::string const& detail);
    bool setFeature(DSProcReceiver& receiver, Feature const& feature, bool on);
    bool switchMask(char const* name, unsigned int timeslot, std::uint32_t id, std::uint32_t mask,
                    bool on);
    void route(board::dsproc_event const& event);
    void deliver(DSProcReceiver& receiver, board::dsproc_event const& event, bool trace);

    Event watcher;
};

class DSProcReceiver {
public:
    // A receiver of the daemon's service, or of the given one.
    DSProcReceiver();
    explicit DSProcReceiver(DSProcReceiverService& service);
    DSProcReceiver(DSProcReceiver const&) = delete;
    DSProcReceiver& operator=(DSProcReceiver const&) = delete;
    // Switches nothing off: the owner runs CleanBeforeDestroy() while its timeslot is known.
    virtual ~DSProcReceiver();

    virtual void dsproc_vad_event(DSProcVADEvent const& event) = 0;
    virtual void dsproc_bss_event(board::dsproc_bss_event const* event) = 0;
    virtual void dsproc_sd_event(DSProcSDEvent const& event) = 0;
    virtual void dsproc_tone_flt_event(board::dsproc_tone_event const* event) = 0;
    virtual void dsproc_flags_event(board::dsproc_flags_event const* event) = 0;
    virtual unsigned int dsproc_timeslot() const = 0;

    // Stops everything this receiver started on the DSP.
    void CleanBeforeDestroy();

    bool configureVAD(LGCP::VADParams const& params);
    bool enableVAD(bool on);
    bool disableVAD() { return enableVAD(false); }
    bool configureSD();
    bool enableSD(bool on);
    bool disableSD() { return enableSD(false); }
    bool enableBSS(bool on);
    bool disableBSS() { return enableBSS(false); }
    bool enableNG(bool on);
    bool disableNG() { return enableNG(false); }
    bool enableMute(bool rx, bool tx);
    bool disableMute() { return enableMute(false, false); }

    // The controller's values; each is refused when it does not fit the device's field.
    bool configureDelays(int rx, int tx);
    bool configureRxGain(int gainDb);
    bool configureToneFilter(int freq, bool enable, int durationMs, int levelDb);
    // Switches every tone filter of the timeslot off.
    bool disableToneAll();

private:
    friend class DSProcReceiverService;

    static constexpr int unknown = -1; // no request has succeeded yet

    DSProcReceiverService& service;
    // Feature states: unknown, 0 off, 1 on.
    int vad = unknown;
    std::uint32_t vadId = 0; // the id of the VAD enable in force
    int bss = 0;
    int ng = 0;
    int sd = unknown;
    std::uint32_t sdId = 0; // the id of the SD enable in force
    int rxMute = unknown;
    int txMute = unknown;
    bool delays = false;         // the last delay setting was not zero
    bool gain = false;           // the last receive gain was not zero
    Containers::CyclicList link; // in the list of live receivers
};

} // namespace Hardware
