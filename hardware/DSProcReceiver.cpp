/*
 * Drives the voice DSP for the receivers of the timeslots. A receiver joins a shared list when
 * constructed and passes its requests to the service, which issues the ioctls and records the
 * feature states back in the receiver. Events travel the other way: OnEvent() reads records,
 * route() finds the receiver by timeslot, and deliver() checks VAD, SD and BSS events against the
 * recorded state before calling the handler. The owner must call CleanBeforeDestroy() before its
 * destruction reaches the receiver base, because the cleanup needs the virtual dsproc_timeslot().
 */
#include "hardware/DSProcReceiver.h"

#include "board/Device.h"
#include "hardware/DeviceNames.h"
#include "hardware/DspRequest.h"
#include "server/TraceCtl.h"

#include <fcntl.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <limits>

namespace Hardware {

// One feature switched with DSPROC_ENABLE and DSPROC_DISABLE, and where a receiver keeps it.
struct DSProcReceiverService::Feature {
    std::uint32_t mask;
    char const* name;
    // A pointer to the receiver's state field, which lets one setFeature() serve VAD, SD, BSS and
    // NG.
    int DSProcReceiver::*state;
    std::uint32_t DSProcReceiver::*id; // null: the feature's events are not judged by id
};

// One configuration type, with the texts of its lines.
struct DSProcReceiverService::Configuration {
    std::uint32_t type;
    char const* closed; // before " fail: (interface not opened)"
    // Followed directly by " ts=" and the timeslot in the log line, so a text brings its own
    // ending.
    char const* done;
    char const* failed; // before " fail:"
};

namespace {

using Configuration = DSProcReceiverService::Configuration;

// Bodies of the VAD configuration for DSP versions without the v2 parameters.
constexpr int vadVersion2 = 2;
// Copied whole into request.body.vad, so that array must have room for each entry added here.
constexpr std::uint32_t vadDefaults[] = {3, 127, 0};

constexpr std::uint32_t muteBoth = board::DSPROC_RX_MUTE | board::DSPROC_TX_MUTE;

constexpr Configuration vadConfiguration{board::DSPROC_VAD, "configure VAD", "DSPROC_CONFIGURE VAD",
                                         "DSPROC_CONFIGURE VAD"};
constexpr Configuration sdConfiguration{board::DSPROC_SD, "configure SD", "DSPROC_CONFIGURE SD",
                                        "DSPROC_CONFIGURE SD"};
constexpr Configuration delaysConfiguration{board::DSPROC_DELAYS, "configure Delays",
                                            "DSPROC_CONFIGURE DELAYS", "DSPROC_CONFIGURE DELAYS"};
constexpr Configuration gainConfiguration{board::DSPROC_RX_GAIN, "Configure Rx gain",
                                          "DSPROC_CONFIGURE RX GAIN", "DSPROC_CONFIGURE Rx Gain"};
constexpr Configuration toneFilterConfiguration{board::DSPROC_TONE_FILTER, "Configure Tone Filter",
                                                "DSPROC_CONFIGURE TONE FILTER",
                                                "DSPROC_CONFIGURE Tone Filter"};
// Not a configuration type, but opened and logged like one.
constexpr Configuration toneOffConfiguration{board::DSPROC_TONE_FILTER, "Disable All Tone",
                                             "DISABLE ALL TONE done: ", "Disable All Tone"};

// The live receivers, oldest first: an event goes to the oldest of its timeslot.
Containers::CyclicList& receivers() {
    // Built on first use, so a receiver constructed during static initialisation already finds the
    // list ready.
    static Containers::CyclicList list;
    return list;
}

std::ostream& operator<<(std::ostream& os, board::dsproc_event const& event) {
    return os << " timeslot=" << event.timeslot << " id=" << event.id << " type=" << event.type;
}

// The last 12 bytes of an event record, as the view of its type.
template <class View>
View viewOf(board::dsproc_event const& event) {
    // The view must cover exactly the bytes from field a to the end of the record; a larger one
    // would make the copy read past the event. Copying, rather than casting the pointer, also
    // keeps clear of aliasing rules.
    static_assert(sizeof(View) == sizeof event - offsetof(board::dsproc_event, a));
    View view;
    std::memcpy(&view, &event.a, sizeof view);
    return view;
}

void trace(board::dsproc_event const& event) {
    std::clog << "dsproc event: " << event << std::endl;
    switch (event.type) {
    case board::DSPROC_VAD:
        // The values travel as unsigned words and are shown signed, so 0xFFFFFFFF is logged as -1.
        std::clog << "dsproc vad event: "
                  << " dir_mask=" << event.a << " vad_rx=" << static_cast<std::int32_t>(event.b)
                  << " vad_tx=" << static_cast<std::int32_t>(event.c) << std::endl;
        break;
    case board::DSPROC_SD:
        std::clog << "dsproc sd event: "
                  << " sd_rx=" << static_cast<std::int32_t>(event.a) << std::endl;
        break;
    case board::DSPROC_BSS:
        std::clog << "dsproc bss event: "
                  << " score=" << viewOf<board::dsproc_bss_event>(event).score << std::endl;
        break;
    case board::DSPROC_FLAGS:
        // The stream keeps its number base, so std::dec has to follow or later log lines would
        // print in hex.
        std::clog << "dsproc flags event: "
                  << " flags=" << std::hex << event.a << ", mask=" << event.b << std::dec
                  << std::endl;
        break;
    default:
        break;
    }
}

} // namespace

DSProcReceiverService& DSProcReceiverService::instance() {
    static DSProcReceiverService service;
    return service;
}

DSProcReceiverService::DSProcReceiverService() {
    init();
}

// Returns nothing: on failure the watcher is left unscheduled, and opened() learns the result from
// IsActive(). The descriptor must be non-blocking, because OnEvent() reads until nothing is left.
void DSProcReceiverService::init() {
    int const fd = board::open(GetDSPDevName(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        Errno const error;
        std::cerr << "open dsproc fail, VAD proceeding disabled: " << error << std::endl;
        return;
    }
    watcher.Bind("DSProcReceiverService::OnEvent", &DSProcReceiverService::OnEvent, this);
    watcher.Schedule(Fd(fd), POLLIN);
}

// Tries the open again on each request while the watcher is inactive, so a device that was absent
// when the service was built can still come into use later. The second IsActive() is what tells
// whether init() succeeded.
bool DSProcReceiverService::opened(Configuration const& what, unsigned int timeslot) {
    if (!watcher.IsActive())
        init();
    if (watcher.IsActive())
        return true;
    std::cerr << what.closed << " fail: (interface not opened)"
              << " timeslot=" << timeslot << std::endl;
    return false;
}

// Fills in the type itself, so callers set just the timeslot and the body that belongs to that
// type. The detail text appears only in the success line.
bool DSProcReceiverService::configure(Configuration const& what, board::dsproc_configure& request,
                                      std::string const& detail) {
    request.type = what.type;
    if (board::ioctl(watcher.lowlevel_fd(), board::DSPROC_CONFIGURE, &request) < 0) {
        dsp::ErrorSuffix const error;
        std::cerr << what.failed << " fail:"
                  << " timeslot=" << request.timeslot << error << std::endl;
        return false;
    }
    std::clog << what.done << " ts=" << request.timeslot << detail << std::endl;
    return true;
}

// The DSP is asked for its version on each call, and the answer decides which body layout is sent.
// Version 2 insists on the v2 parameters and fails without them; any other answer leads to the
// fixed defaults, whatever the caller passed.
bool DSProcReceiverService::configureVAD(unsigned int timeslot, LGCP::VADParams const& params) {
    if (!opened(vadConfiguration, timeslot))
        return false;
    int const version = board::ioctl(watcher.lowlevel_fd(), board::DSPROC_VERSION);
    board::dsproc_configure request{};
    request.timeslot = timeslot;
    if (version == vadVersion2) {
        if (!params.v2_isSelected()) {
            std::cerr << "DSPROC_CONFIGURE VAD: params not specified for v2: "
                      << " timeslot=" << timeslot << std::endl;
            return false;
        }
        TERM::VADParamsV2 const& v2 = params.get_v2();
        int const voice = v2.get_voice_th_msec().getValue();
        int const silence = v2.get_silence_th_msec().getValue();
        int const energy = v2.get_e_th_dB().getValue();
        // The checks run on the full int values, before the casts below could cut them: 65536
        // would become 0 in a 16-bit field. The first value that does not fit ends the request
        // with nothing configured.
        if (!dsp::fits(vadConfiguration.failed, timeslot, "voice-th-msec", voice, 0,
                       dsp::maxField16) ||
            !dsp::fits(vadConfiguration.failed, timeslot, "silence-th-msec", silence, 0,
                       dsp::maxField16) ||
            !dsp::fits(vadConfiguration.failed, timeslot, "e-th-dB", energy, dsp::minField8Signed,
                       dsp::maxField8))
            return false;
        request.body.vad_v2.voice_th_msec = static_cast<std::uint16_t>(voice);
        request.body.vad_v2.silence_th_msec = static_cast<std::uint16_t>(silence);
        // A negative threshold is stored as its two's complement byte, so -1 goes out as 255.
        request.body.vad_v2.e_th_dB = static_cast<std::uint8_t>(energy);
    } else {
        if (params.v2_isSelected()) {
            std::cerr << "DSPROC_CONFIGURE VAD: v2 params not taken by DSP version " << version
                      << ", defaults used:"
                      << " timeslot=" << timeslot << std::endl;
        }
        std::copy(std::begin(vadDefaults), std::end(vadDefaults), request.body.vad);
    }
    return configure(vadConfiguration, request, "");
}

bool DSProcReceiverService::configureSD(unsigned int timeslot) {
    if (!opened(sdConfiguration, timeslot))
        return false;
    board::dsproc_configure request{};
    request.timeslot = timeslot;
    return configure(sdConfiguration, request, "");
}

bool DSProcReceiverService::configureDelays(unsigned int timeslot, unsigned int rx,
                                            unsigned int tx) {
    if (!opened(delaysConfiguration, timeslot))
        return false;
    board::dsproc_configure request{};
    request.timeslot = timeslot;
    request.body.delays.rx = rx;
    request.body.delays.tx = tx;
    return configure(delaysConfiguration, request,
                     " rx=" + std::to_string(rx) + " tx=" + std::to_string(tx));
}

bool DSProcReceiverService::configureRxGain(unsigned int timeslot, std::int8_t gain) {
    if (!opened(gainConfiguration, timeslot))
        return false;
    board::dsproc_configure request{};
    request.timeslot = timeslot;
    request.body.rx_gain_dB = gain;
    // The int8_t is promoted to int here, so the log shows a number and not a character.
    return configure(gainConfiguration, request, " gain_dB=" + std::to_string(gain));
}

bool DSProcReceiverService::configureToneFilter(unsigned int timeslot, unsigned short freq,
                                                bool enable, unsigned short durationMs,
                                                unsigned char levelDb) {
    if (!opened(toneFilterConfiguration, timeslot))
        return false;
    board::dsproc_configure request{};
    request.timeslot = timeslot;
    request.body.tone_filter.freq = freq;
    request.body.tone_filter.enable = enable ? 1 : 0;
    request.body.tone_filter.dur_th_msec = durationMs;
    request.body.tone_filter.det_lvl_dB = levelDb;
    // The level is logged as the unsigned byte that is sent: a caller's -1 arrives here as 255 and
    // is printed so.
    return configure(toneFilterConfiguration, request,
                     " freq=" + std::to_string(freq) + ", en=" + std::to_string(enable ? 1 : 0) +
                         ", dur_th_msec=" + std::to_string(durationMs) +
                         ", det_lvl_dB=" + std::to_string(levelDb));
}

// Opens the device if needed and sends the disable each time, because a receiver keeps no state
// for tone filters that could show there is nothing to do. The zero id matches the other disable
// requests.
bool DSProcReceiverService::disableToneAll(DSProcReceiver& receiver) {
    unsigned int const timeslot = receiver.dsproc_timeslot();
    if (!opened(toneOffConfiguration, timeslot))
        return false;
    board::dsproc_enable request{timeslot, 0, board::DSPROC_TONE_FILTER};
    if (board::ioctl(watcher.lowlevel_fd(), board::DSPROC_DISABLE, &request) < 0) {
        dsp::ErrorSuffix const error;
        std::cerr << toneOffConfiguration.failed << " fail:"
                  << " timeslot=" << timeslot << error << std::endl;
        return false;
    }
    std::clog << toneOffConfiguration.done << " ts=" << timeslot << std::endl;
    return true;
}

// Sends one enable or disable for all bits of the mask and logs the outcome. It leaves the
// receiver's state alone, so the caller must record the change, and only after a true result. The
// id is logged for enables only, as disables pass 0.
bool DSProcReceiverService::switchMask(char const* name, unsigned int timeslot, std::uint32_t id,
                                       std::uint32_t mask, bool on) {
    board::dsproc_enable request{timeslot, id, mask};
    char const* const verb = on ? "DSPROC_ENABLE " : "DSPROC_DISABLE ";
    if (board::ioctl(watcher.lowlevel_fd(), on ? board::DSPROC_ENABLE : board::DSPROC_DISABLE,
                     &request) < 0) {
        dsp::ErrorSuffix const error;
        std::cerr << verb << name << " fail:"
                  << " timeslot=" << timeslot;
        if (on)
            std::cerr << " id=" << id;
        std::cerr << error << std::endl;
        return false;
    }
    std::cerr << verb << name << " done:"
              << " timeslot=" << timeslot;
    if (on)
        std::cerr << " id=" << id;
    std::cerr << std::endl;
    return true;
}

// Skips the ioctl when the feature is already in the wanted state, which also keeps the id in
// force. State and id change only after the device has accepted the request, so a failure can be
// retried.
bool DSProcReceiverService::setFeature(DSProcReceiver& receiver, Feature const& feature, bool on) {
    int& state = receiver.*feature.state;
    // Unknown needs its own test, since -1 would otherwise pass for off. VAD starts unknown, so a
    // first enableVAD(false) does reach the device; BSS starts at 0, so a first enableBSS(false)
    // returns at once.
    if (state != DSProcReceiver::unknown && (state == 1) == on)
        return true;
    unsigned int const timeslot = receiver.dsproc_timeslot();
    std::uint32_t const id = on ? dsp::nextId(lastId) : 0;
    if (!switchMask(feature.name, timeslot, id, feature.mask, on))
        return false;
    state = on ? 1 : 0;
    if (on && feature.id != nullptr)
        receiver.*feature.id = id;
    return true;
}

bool DSProcReceiverService::enableVAD(DSProcReceiver& receiver, bool on) {
    static constexpr Feature vad{board::DSPROC_VAD, "VAD", &DSProcReceiver::vad,
                                 &DSProcReceiver::vadId};
    return setFeature(receiver, vad, on);
}

bool DSProcReceiverService::enableSD(DSProcReceiver& receiver, bool on) {
    static constexpr Feature sd{board::DSPROC_SD, "SD", &DSProcReceiver::sd, &DSProcReceiver::sdId};
    return setFeature(receiver, sd, on);
}

bool DSProcReceiverService::enableBSS(DSProcReceiver& receiver, bool on) {
    // With no id field, BSS events are accepted on the on or off state alone.
    static constexpr Feature bss{board::DSPROC_BSS, "BSS", &DSProcReceiver::bss, nullptr};
    return setFeature(receiver, bss, on);
}

bool DSProcReceiverService::enableNG(DSProcReceiver& receiver, bool on) {
    // No id is kept because deliver() has no case for NG events.
    static constexpr Feature ng{board::DSPROC_NG, "NG", &DSProcReceiver::ng, nullptr};
    return setFeature(receiver, ng, on);
}

bool DSProcReceiverService::enableMute(DSProcReceiver& receiver, bool rx, bool tx) {
    int& rxState = receiver.rxMute;
    int& txState = receiver.txMute;
    // Both directions must be known and as wanted before the request can be skipped; one unknown
    // direction is enough to send it.
    if (rxState != DSProcReceiver::unknown && txState != DSProcReceiver::unknown &&
        (rxState == 1) == rx && (txState == 1) == tx)
        return true;
    unsigned int const timeslot = receiver.dsproc_timeslot();
    // Both directions off takes a single disable with both bits. Past this point at least one
    // direction is to be muted, so the mask of the final enable is not empty.
    if (!rx && !tx) {
        if (!switchMask("MUTE", timeslot, 0, muteBoth, false))
            return false;
        rxState = txState = 0;
        return true;
    }
    // DSPROC_ENABLE leaves a direction outside its mask as it was: one that this receiver
    // muted is unmuted on its own first.
    std::uint32_t const unmute = (!rx && rxState == 1 ? board::DSPROC_RX_MUTE : 0) |
                                 (!tx && txState == 1 ? board::DSPROC_TX_MUTE : 0);
    // Going from both muted to rx only, unmute holds just the TX bit: TX is disabled and recorded
    // as 0, then the enable below is sent with the RX bit.
    if (unmute != 0) {
        if (!switchMask("MUTE", timeslot, 0, unmute, false))
            return false;
        // Recorded before the enable, so that if the enable fails the states still show which
        // direction has already been unmuted.
        rxState = rx ? rxState : 0;
        txState = tx ? txState : 0;
    }
    std::uint32_t const mute = (rx ? board::DSPROC_RX_MUTE : 0) | (tx ? board::DSPROC_TX_MUTE : 0);
    // The id comes from the counter that VAD and SD use, but it is not stored, as no event is
    // compared with it.
    if (!switchMask("MUTE", timeslot, dsp::nextId(lastId), mute, true))
        return false;
    rxState = rx ? 1 : 0;
    txState = tx ? 1 : 0;
    return true;
}

void DSProcReceiverService::OnEvent(int fd, short revents) {
    if ((revents & POLLIN) == 0)
        return;
    // One wake-up may stand for several queued records, so the loop goes on until a read fails or
    // comes up short. EAGAIN is the normal end, meaning the queue is empty, and is not logged.
    for (;;) {
        board::dsproc_event event{};
        ssize_t const got = board::read(fd, &event, sizeof event);
        if (got < 0) {
            Errno const error;
            if (error.value() != EAGAIN)
                std::cerr << "fail to read from dsproc: " << error << std::endl;
            return;
        }
        // A partial record, or a read of 0 bytes, ends the round without being routed, so route()
        // sees only full records.
        if (got != static_cast<ssize_t>(sizeof event))
            return;
        route(event);
    }
}

// Traces the event before looking for its receiver, so the log also shows events that are then
// dropped. An event for a timeslot without a receiver is discarded, with a line only while
// tracing.
void DSProcReceiverService::route(board::dsproc_event const& event) {
    bool const tracing = traces.signalling.events;
    if (tracing)
        trace(event);
    for (Containers::CyclicList& node : receivers()) {
        DSProcReceiver& receiver = Containers::offset<DSProcReceiver>(node, &DSProcReceiver::link);
        // The timeslot is asked for at each event and not cached, so the answer follows the
        // receiver's current one.
        if (receiver.dsproc_timeslot() == event.timeslot) {
            deliver(receiver, event, tracing);
            // Leaving straight after the delivery keeps the walk from stepping on from a node that
            // the handler may have taken off the list.
            return;
        }
    }
    if (tracing)
        std::cerr << "receive dsproc event from unknown timeslot " << event.timeslot << std::endl;
}

void DSProcReceiverService::deliver(DSProcReceiver& receiver, board::dsproc_event const& event,
                                    bool tracing) {
    // VAD and SD events count only under the id of the enable in force.
    auto const current = [&](int state, std::uint32_t id) {
        // Only a plain 0 counts as disabled here; the unknown state goes on to the id comparison.
        if (state == 0) {
            if (tracing)
                std::clog << "ignore spurious dsproc vad event (dsproc disabled): " << event
                          << std::endl;
            return false;
        }
        // Drops records left in the queue from an earlier enable. If VAD was enabled with id 7,
        // disabled and enabled again with id 8, a late event carrying 7 is ignored though VAD is
        // on.
        if (event.id != id) {
            if (tracing)
                std::clog << "ignore spurious dsproc vad event: " << event << " rid=" << id
                          << std::endl;
            return false;
        }
        return true;
    };
    switch (event.type) {
    case board::DSPROC_VAD:
        if (current(receiver.vad, receiver.vadId)) {
            // Bits 0 and 1 of field a tell which directions are reported. With a = 1, b = 5 and c
            // = 3 the handler gets vad_rx = 5 and vad_tx = -1, and c is ignored.
            receiver.dsproc_vad_event(
                {(event.a & 0x1) != 0 ? static_cast<std::int32_t>(event.b) : -1,
                 (event.a & 0x2) != 0 ? static_cast<std::int32_t>(event.c) : -1});
        }
        break;
    case board::DSPROC_SD:
        if (current(receiver.sd, receiver.sdId))
            receiver.dsproc_sd_event({static_cast<std::int32_t>(event.a)});
        break;
    case board::DSPROC_BSS:
        if (receiver.bss != 0) {
            // The view is a local copy, so the pointer is good only during the handler call; a
            // handler that needs the data later must copy it. The same holds for the tone and
            // flags views below.
            auto const view = viewOf<board::dsproc_bss_event>(event);
            receiver.dsproc_bss_event(&view);
        } else if (tracing) {
            std::clog << "ignore spurious dsproc bss event (dsproc disabled): " << event
                      << std::endl;
        }
        break;
    // Tone and flags events go through without a check, as the receiver keeps neither a state nor
    // an id for them.
    case board::DSPROC_TONE_FILTER: {
        auto const view = viewOf<board::dsproc_tone_event>(event);
        receiver.dsproc_tone_flt_event(&view);
        break;
    }
    case board::DSPROC_FLAGS: {
        auto const view = viewOf<board::dsproc_flags_event>(event);
        receiver.dsproc_flags_event(&view);
        break;
    }
    default:
        break;
    }
}

DSProcReceiver::DSProcReceiver() : DSProcReceiver(DSProcReceiverService::instance()) {}

DSProcReceiver::DSProcReceiver(DSProcReceiverService& service) : service(service) {
    // Adding at the tail keeps the list in order of construction, which route() relies on to find
    // the oldest receiver of a timeslot first.
    receivers().AddToTail(&link);
}

DSProcReceiver::~DSProcReceiver() = default;

// Switches off only what is recorded as on, so features left unknown cause no request. A step that
// fails does not stop those after it, since the results are not looked at.
void DSProcReceiver::CleanBeforeDestroy() {
    if (vad == 1)
        enableVAD(false);
    if (bss == 1)
        disableBSS();
    if (ng == 1)
        disableNG();
    if (sd == 1)
        disableSD();
    if (rxMute == 1 || txMute == 1)
        disableMute();
    // Delays and gain have no off switch; setting them to zero is what undoes them, and the flags
    // limit this to receivers that last asked for something else.
    if (delays)
        configureDelays(0, 0);
    if (gain)
        configureRxGain(0);
    // Runs without a condition because no field remembers whether a tone filter was configured.
    disableToneAll();
}

bool DSProcReceiver::configureVAD(LGCP::VADParams const& params) {
    return service.configureVAD(dsproc_timeslot(), params);
}

bool DSProcReceiver::enableVAD(bool on) {
    return service.enableVAD(*this, on);
}

bool DSProcReceiver::configureSD() {
    return service.configureSD(dsproc_timeslot());
}

bool DSProcReceiver::enableSD(bool on) {
    return service.enableSD(*this, on);
}

bool DSProcReceiver::enableBSS(bool on) {
    return service.enableBSS(*this, on);
}

bool DSProcReceiver::enableNG(bool on) {
    return service.enableNG(*this, on);
}

bool DSProcReceiver::enableMute(bool rx, bool tx) {
    return service.enableMute(*this, rx, tx);
}

// The range check has to come before the conversion to unsigned, where -1 would turn into
// 4294967295. A refused value returns before the delays flag is touched, so cleanup still goes by
// the setting before it.
bool DSProcReceiver::configureDelays(int rx, int tx) {
    unsigned int const timeslot = dsproc_timeslot();
    if (!dsp::fits(delaysConfiguration.failed, timeslot, "rx", rx, 0, dsp::maxField32) ||
        !dsp::fits(delaysConfiguration.failed, timeslot, "tx", tx, 0, dsp::maxField32))
        return false;
    bool const done = service.configureDelays(timeslot, static_cast<unsigned int>(rx),
                                              static_cast<unsigned int>(tx));
    delays = rx != 0 || tx != 0;
    return done;
}

// The limits are those of int8_t: without the check a gain of 200 would be cut to -56 by the cast.
bool DSProcReceiver::configureRxGain(int gainDb) {
    unsigned int const timeslot = dsproc_timeslot();
    if (!dsp::fits(gainConfiguration.failed, timeslot, "gain_dB", gainDb,
                   std::numeric_limits<std::int8_t>::min(),
                   std::numeric_limits<std::int8_t>::max()))
        return false;
    bool const done = service.configureRxGain(timeslot, static_cast<std::int8_t>(gainDb));
    gain = gainDb != 0;
    return done;
}

// The enable flag is sent as part of the filter's settings, so turning one filter off is also a
// configure request with its frequency. Nothing is recorded in the receiver.
bool DSProcReceiver::configureToneFilter(int freq, bool enable, int durationMs, int levelDb) {
    unsigned int const timeslot = dsproc_timeslot();
    char const* const request = toneFilterConfiguration.failed;
    if (!dsp::fits(request, timeslot, "freq", freq, 0, dsp::maxField16) ||
        !dsp::fits(request, timeslot, "dur_th_msec", durationMs, 0, dsp::maxField16) ||
        !dsp::fits(request, timeslot, "det_lvl_dB", levelDb, dsp::minField8Signed, dsp::maxField8))
        return false;
    return service.configureToneFilter(timeslot, static_cast<unsigned short>(freq), enable,
                                       static_cast<unsigned short>(durationMs),
                                       static_cast<unsigned char>(levelDb));
}

bool DSProcReceiver::disableToneAll() {
    return service.disableToneAll(*this);
}

} // namespace Hardware
