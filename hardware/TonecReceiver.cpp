/*
 * Drives the tone DSP for many timeslots through one device descriptor and plays timed tone
 * sequences without blocking. A receiver's calls go to the service, which issues the driver
 * request and logs a failure; in the other direction OnEvent() reads records and route() passes
 * each to a receiver from the shared list. DTMF strings and the waiting tone are chains of timer
 * callbacks that share one timer and one generator per receiver, with sending set while a string
 * is under way. A receiver's flags record what it has switched on, so that CleanBeforeDestroy()
 * can undo it while the timeslot is still known.
 */
#include "hardware/TonecReceiver.h"

#include "board/Device.h"
#include "hardware/DeviceNames.h"
#include "hardware/DspRequest.h"

#include <fcntl.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <utility>

namespace Hardware {

namespace {

constexpr unsigned short digitAmplitude = 16384;
constexpr unsigned int digitToneMs = 70;
constexpr unsigned int digitPauseMs = 70;
constexpr unsigned short waitFrequency = 425;
constexpr unsigned short waitAmplitude = 2048;
constexpr unsigned int waitToneMs = 1000;
constexpr unsigned int waitPauseMs = 3000;
// Played with both amplitudes at zero, so the frequency is not heard; being non-zero, it makes
// dial() count the generator as on.
constexpr unsigned short silenceFrequency = 1000;
// Used when the command carries no amplitude of its own.
constexpr unsigned short selcalAmplitude = 12000;
constexpr std::size_t selcalSigns = 4;

// A step of a DTMF string is a wait of the event loop, which takes at most two hours.
constexpr long long maxStepMs = 7200000;

// The live receivers, oldest first: an event goes to the oldest of its timeslot.
Containers::CyclicList& receivers() {
    // A local static is built at first use, so a receiver can register however early it is
    // constructed.
    static Containers::CyclicList list;
    return list;
}

std::ostream& operator<<(std::ostream& os, board::tonec_event const& event) {
    return os << " timestamp=" << event.timestamp << " timeslot=" << event.timeslot
              << " code=" << event.code << " id=" << event.id;
}

} // namespace

// A pair of requests that switch one function of a timeslot, with the names of their lines.
struct TonecReceiverService::Switch {
    // The log joins name with on or off: "CHANNEL_LMS" and "_ON" for timeslot 5 print
    // "CHANNEL_LMS_ON[5] ok".
    char const* name;
    char const* on;
    char const* off;
    unsigned long onCode;
    unsigned long offCode;
};

TonecReceiverService& TonecReceiverService::instance() {
    static TonecReceiverService service;
    return service;
}

// A device that cannot be opened is not fatal here: the service exists without a watcher and
// opened() tries again later.
TonecReceiverService::TonecReceiverService() {
    init();
}

void TonecReceiverService::init() {
    // Non-blocking, because OnEvent() reads until the queue is empty and would otherwise hang the
    // event loop on its last read.
    int const fd = board::open(GetDTMFDevName(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        Errno const error;
        std::cerr << "open tonec fail, DTMF proceeding disabled: " << error << std::endl;
        return;
    }
    watcher.Bind("TonecReceiverService::OnEvent", &TonecReceiverService::OnEvent, this);
    watcher.Schedule(Fd(fd), POLLIN);
}

// Makes one new attempt per call while the device is closed. The two configure functions go
// through here; the other requests use the watcher's descriptor as it stands.
bool TonecReceiverService::opened(char const* what, unsigned int timeslot) {
    if (!watcher.IsActive())
        init();
    if (watcher.IsActive())
        return true;
    std::cerr << what << " fail: (interface not opened)"
              << " timeslot=" << timeslot << std::endl;
    return false;
}

// Sets the detector's thresholds for the timeslot without switching it on; no receiver state
// changes.
bool TonecReceiverService::configureDTMF(unsigned int timeslot, LGCP::DTMFParams const& params) {
    if (!opened("configure DTMF", timeslot))
        return false;
    board::dtmf_configure request{};
    request.timeslot = timeslot;
    request.twist = params.get_threshold().get_twist().getValue();
    request.ratio = params.get_threshold().get_ratio().getValue();
    request.noise = params.get_threshold().get_noise().getValue();
    request.silence = params.get_level().get_silence().getValue();
    if (board::ioctl(watcher.lowlevel_fd(), board::DTMF_CONFIGURE_DETECTOR, &request) < 0) {
        dsp::ErrorSuffix const error;
        std::cerr << "DTMF_CONFIGURE_DETECTOR fail:"
                  << " timeslot=" << timeslot << error << std::endl;
        return false;
    }
    std::clog << "DTMF_CONFIGURE_DETECTOR"
              << " ts=" << timeslot << " twist=" << request.twist << " ratio=" << request.ratio
              << " noise=" << request.noise << " silence=" << request.silence << std::endl;
    return true;
}

// Asking for the state already in force succeeds without a request, so a repeated enable keeps its
// id. The flag and the id change only after the driver has accepted, and a refused disable leaves
// the detector marked as on.
bool TonecReceiverService::enableDTMF(TonecReceiver& receiver, bool on) {
    if (receiver.dtmfDetection == on)
        return true;
    unsigned int const timeslot = receiver.tonec_timeslot();
    if (!on) {
        if (board::ioctl(watcher.lowlevel_fd(), board::DTMF_DISABLE_DETECTOR, timeslot) < 0) {
            dsp::ErrorSuffix const error;
            std::cerr << "DTMF_DISABLE_DETECTOR fail:"
                      << " timeslot=" << timeslot << error << std::endl;
            return false;
        }
        receiver.dtmfDetection = false;
        std::cerr << "DTMF_DISABLE_DETECTOR done:"
                  << " timeslot=" << timeslot << std::endl;
        return true;
    }
    board::dtmf_enable request{};
    request.timeslot = timeslot;
    // A new id for each enable lets route() tell events of this one from those still queued from
    // an earlier one. If the detector was enabled with id 7, disabled, and enabled again with id
    // 8, a late record with id 7 is dropped.
    request.id = dsp::nextId(lastId);
    if (board::ioctl(watcher.lowlevel_fd(), board::DTMF_ENABLE_DETECTOR, &request) < 0) {
        dsp::ErrorSuffix const error;
        std::cerr << "DTMF_ENABLE_DETECTOR fail:"
                  << " timeslot=" << timeslot << " id=" << request.id << error << std::endl;
        return false;
    }
    receiver.rid = request.id;
    receiver.dtmfDetection = true;
    std::cerr << "DTMF_ENABLE_DETECTOR done:"
              << " timeslot=" << timeslot << " id=" << request.id << std::endl;
    return true;
}

// The timeslot itself is the request's argument here, not a record that holds it, which is why one
// function can serve all three switches.
bool TonecReceiverService::setSwitch(Switch const& which, unsigned int timeslot, bool on) {
    char const* state = on ? which.on : which.off;
    if (board::ioctl(watcher.lowlevel_fd(), on ? which.onCode : which.offCode, timeslot) < 0) {
        dsp::ErrorSuffix const error;
        std::cerr << which.name << state << " fail:"
                  << " timeslot=" << timeslot << error << std::endl;
        return false;
    }
    std::clog << which.name << state << '[' << timeslot << "] ok" << std::endl;
    return true;
}

bool TonecReceiverService::echoCancel(unsigned int timeslot, bool on) {
    static constexpr Switch lms{"CHANNEL_LMS", "_ON", "_OFF", board::CHANNEL_LMS_ON,
                                board::CHANNEL_LMS_OFF};
    return setSwitch(lms, timeslot, on);
}

bool TonecReceiverService::enableDTMFReject(unsigned int timeslot, bool on) {
    static constexpr Switch rejection{"DTMF_REJECTION", "_ENABLE", "_DISABLE",
                                      board::DTMF_REJECTION_ENABLE, board::DTMF_REJECTION_DISABLE};
    return setSwitch(rejection, timeslot, on);
}

// Unlike enableDTMF(), this sends the request even when the state would not change. These requests
// carry no id, so route() has none to compare while IVA alone is on.
bool TonecReceiverService::enableIVA(TonecReceiver& receiver, bool on) {
    static constexpr Switch iva{"IVA_DETECTOR", "_ENABLE", "_DISABLE", board::IVA_DETECTOR_ENABLE,
                                board::IVA_DETECTOR_DISABLE};
    if (!setSwitch(iva, receiver.tonec_timeslot(), on))
        return false;
    receiver.ivaDetection = on;
    return true;
}

bool TonecReceiverService::configureIVA(TonecReceiver& receiver, LGCP::IVAParams const& params) {
    unsigned int const timeslot = receiver.tonec_timeslot();
    if (!opened("configure IVA", timeslot))
        return false;
    board::iva_configure request{};
    request.timeslot = timeslot;
    request.det_lvl_dB = params.get_det_lvl_dB().getValue();
    if (board::ioctl(watcher.lowlevel_fd(), board::IVA_CONFIGURE_DETECTOR, &request) < 0) {
        dsp::ErrorSuffix const error;
        std::cerr << "IVA_CONFIGURE_DETECTOR fail:"
                  << " timeslot=" << timeslot << error << std::endl;
        return false;
    }
    std::clog << "IVA_CONFIGURE_DETECTOR"
              << " ts=" << timeslot << " det_lvl_dB=" << request.det_lvl_dB << std::endl;
    return true;
}

// Four zeros are how the callers switch the generator off. The request goes out unchecked: ranges
// are the caller's concern, and whether the generator is on is tracked in TonecReceiver::dial().
bool TonecReceiverService::enableToneGenerator(unsigned int timeslot, unsigned short freq1,
                                               unsigned short freq2, unsigned short amp1,
                                               unsigned short amp2) {
    board::dtmf_dial request{};
    request.timeslot = timeslot;
    request.freq1 = freq1;
    request.freq2 = freq2;
    request.amp1 = amp1;
    request.amp2 = amp2;
    if (board::ioctl(watcher.lowlevel_fd(), board::DTMF_DIAL, &request) < 0) {
        dsp::ErrorSuffix const error;
        std::cerr << "DTMF_DIAL fail:"
                  << " timeslot=" << timeslot << error << std::endl;
        return false;
    }
    return true;
}

// Sends the first four signs and ignores the rest, so "ABCDE" goes out as "ABCD"; a shorter string
// is refused before anything reaches the driver.
bool TonecReceiverService::translateSelcal(TonecReceiver& receiver,
                                           TERM::SelcalCommand const& command) {
    unsigned int const timeslot = receiver.tonec_timeslot();
    std::string const& signs = command.get_signs();
    if (signs.size() < selcalSigns) {
        std::cerr << "SELCAL_DIAL fail:"
                  << " timeslot=" << timeslot << " incorect signs:" << signs << std::endl;
        return false;
    }
    board::selcal_dial request{};
    request.timeslot = timeslot;
    request.amplitude = selcalAmplitude;
    if (command.amp_isPresent()) {
        // Checked as an int before the narrowing below, which would turn 65537 into 1.
        int const amp = command.get_amp().getValue();
        if (!dsp::fits("SELCAL_DIAL", timeslot, "amp", amp, 0, dsp::maxField16))
            return false;
        request.amplitude = static_cast<unsigned short>(amp);
    }
    std::copy_n(signs.begin(), selcalSigns, request.signs);
    if (board::ioctl(watcher.lowlevel_fd(), board::SELCAL_DIAL, &request) < 0) {
        dsp::ErrorSuffix const error;
        std::cerr << "SELCAL_DIAL fail:"
                  << " timeslot=" << timeslot << error << std::endl;
        return false;
    }
    return true;
}

// Empties the queue in one call, one record per read. EAGAIN is the normal end and is not logged;
// other errors are logged and end the loop too.
void TonecReceiverService::OnEvent(int fd, short revents) {
    if ((revents & POLLIN) == 0)
        return;
    for (;;) {
        board::tonec_event event{};
        ssize_t const got = board::read(fd, &event, sizeof event);
        if (got < 0) {
            Errno const error;
            if (error.value() != EAGAIN)
                std::cerr << "fail to read from tonec: " << error << std::endl;
            return;
        }
        // A record is used only when it arrived whole; an end of file, read as 0 bytes, also stops
        // here.
        if (got != static_cast<ssize_t>(sizeof event))
            return;
        route(event);
    }
}

// The first receiver with the event's timeslot decides its fate: if that one ignores the event, no
// younger receiver on the same timeslot is asked.
void TonecReceiverService::route(board::tonec_event const& event) {
    std::clog << "dtmf event: " << event << std::endl;
    for (Containers::CyclicList& node : receivers()) {
        // The list holds only the link members, so the receiver is computed back from the address
        // of its link.
        TonecReceiver& receiver = Containers::offset<TonecReceiver>(node, &TonecReceiver::link);
        if (receiver.tonec_timeslot() != event.timeslot)
            continue;
        if (!receiver.detecting()) {
            std::clog << "ignore spurious dtmf event (DTMF disabled): " << event << std::endl;
        } else if (receiver.dtmfDetection && receiver.rid != event.id) {
            // IVA alone gives no id to judge by; with the DTMF detector on, its id is in force.
            std::clog << "ignore spurious dtmf event: " << event << " rid=" << receiver.rid
                      << std::endl;
        } else {
            // The loop is left right after this call, so it does not step on through a list that
            // the handler may have changed.
            receiver.tonec_event({static_cast<std::int32_t>(event.code), event.timestamp});
        }
        return;
    }
    std::cerr << "receive tonec event from unknown timeslot " << event.timeslot << std::endl;
}

TonecReceiver::TonecReceiver() : TonecReceiver(TonecReceiverService::instance()) {}

// Joining at the tail keeps the list in order of age, on which the choice in route() depends.
TonecReceiver::TonecReceiver(TonecReceiverService& service) : service(service) {
    receivers().AddToTail(&link);
}

// The derived part is already gone when this runs, and with it the implementation of
// tonec_timeslot(), so no request could be addressed from here.
TonecReceiver::~TonecReceiver() = default;

// Each flag limits the work to what this receiver switched on itself. The timer is stopped before
// the generator, or a pending step could start a tone again after the switch-off. A second call
// repeats only what failed the first time.
void TonecReceiver::CleanBeforeDestroy() {
    if (dtmfDetection)
        disableDTMF();
    if (ivaDetection)
        enableIVA(false);
    if (rejection)
        enableDTMFReject(false);
    if (echo)
        echoCancel(false);
    // No string, cadence or tone outlives the slot on its timeslot.
    timer.reset();
    sending = false;
    if (generator)
        dial(0, 0, 0, 0);
}

bool TonecReceiver::configureDTMF(LGCP::DTMFParams const& params) {
    return service.configureDTMF(tonec_timeslot(), params);
}

bool TonecReceiver::enableDTMF(bool on) {
    return service.enableDTMF(*this, on);
}

// The flag follows the driver's answer: after a refused switch-off it stays set, and the clean-up
// asks once more.
bool TonecReceiver::echoCancel(bool on) {
    if (!service.echoCancel(tonec_timeslot(), on))
        return false;
    echo = on;
    return true;
}

bool TonecReceiver::enableDTMFReject(bool on) {
    if (!service.enableDTMFReject(tonec_timeslot(), on))
        return false;
    rejection = on;
    return true;
}

bool TonecReceiver::enableIVA(bool on) {
    return service.enableIVA(*this, on);
}

bool TonecReceiver::configureIVA(LGCP::IVAParams const& params) {
    return service.configureIVA(*this, params);
}

bool TonecReceiver::dial(unsigned short freq1, unsigned short freq2, unsigned short amp1,
                         unsigned short amp2) {
    // Silence also counts as on: (1000, 1000, 0, 0) leaves the generator running, while only four
    // zeros stop it. A failed switch-off therefore leaves the flag as it was.
    bool const on = freq1 != 0 || freq2 != 0 || amp1 != 0 || amp2 != 0;
    bool const done = service.enableToneGenerator(tonec_timeslot(), freq1, freq2, amp1, amp2);
    // A generator that failed to switch may be on: the clean-up switches it off again.
    if (done || on)
        generator = on;
    return done;
}

// All four values are checked before any is narrowed to 16 bits, where 65536 would become 0 and
// might pass for a request to switch off.
bool TonecReceiver::enableToneGenerator(int freq1, int freq2, int amp1, int amp2) {
    std::pair<char const*, int> const values[] = {
        {"freq1", freq1}, {"freq2", freq2}, {"amp1", amp1}, {"amp2", amp2}};
    for (auto const& [field, value] : values) {
        if (!dsp::fits("DTMF_DIAL", tonec_timeslot(), field, value, 0, dsp::maxField16))
            return false;
    }
    return dial(static_cast<unsigned short>(freq1), static_cast<unsigned short>(freq2),
                static_cast<unsigned short>(amp1), static_cast<unsigned short>(amp2));
}

// Keeps the generator running without sound between tones, so the flag stays set and the clean-up
// still switches it off.
bool TonecReceiver::enableSilence() {
    return dial(silenceFrequency, silenceFrequency, 0, 0);
}

// Returns false without touching the DSP when no string is being sent and force is not given.
// Otherwise the result is that of the switch-off request.
bool TonecReceiver::disableToneGenerator(bool force) {
    if (!force && !sending)
        return false;
    if (sending) {
        timer.reset();
        sending = false;
    }
    return dial(0, 0, 0, 0);
}

// Every value is checked before the first change, so a refused call leaves a running string
// intact. During a string only the stored parameters are replaced: the current tone or pause ends
// at its set time, and the next step uses the new digits and durations.
bool TonecReceiver::translateDTMF(LGCP::TranslateDtmfParams const& params) {
    unsigned int const timeslot = tonec_timeslot();
    auto const fits = [timeslot](char const* field, int value, long long high) {
        return dsp::fits("DTMF_DIAL", timeslot, field, value, 0, high);
    };
    for (LGCP::DualTone const& digit : params.get_digits()) {
        if (!fits("freq1", digit.get_freq1().getValue(), dsp::maxField16) ||
            !fits("freq2", digit.get_freq2().getValue(), dsp::maxField16))
            return false;
    }
    if ((params.amp1_isPresent() && !fits("amp1", params.get_amp1().getValue(), dsp::maxField16)) ||
        (params.amp2_isPresent() && !fits("amp2", params.get_amp2().getValue(), dsp::maxField16)) ||
        (params.toneDuration_isPresent() &&
         !fits("toneDuration", params.get_toneDuration().getValue(), maxStepMs)) ||
        (params.pauseDuration_isPresent() &&
         !fits("pauseDuration", params.get_pauseDuration().getValue(), maxStepMs)))
        return false;

    dtmf = params;
    if (!sending) {
        // Set before the first step, because an empty string finishes inside that call and clears
        // the flag again; set afterwards, it would stay on with no timer running.
        sending = true;
        on_DTMFPauseFinish(&timer);
    }
    return true;
}

// Plays the next digit, or ends the string when none is left. With the default times, two digits
// sound at 0 and 140 ms, each for 70 ms, and the string ends at 280 ms, after the pause that
// follows the last digit too.
void TonecReceiver::on_DTMFPauseFinish(Timer*) {
    auto& digits = dtmf.set_digits();
    if (digits.empty()) {
        // This clears sending before the completion call, so the handler may start another string
        // at once.
        disableToneGenerator(true);
        tone_gen_complete();
        return;
    }
    LGCP::DualTone const& digit = digits[0];
    dial(static_cast<unsigned short>(digit.get_freq1().getValue()),
         static_cast<unsigned short>(digit.get_freq2().getValue()),
         dtmf.amp1_isPresent() ? static_cast<unsigned short>(dtmf.get_amp1().getValue())
                               : digitAmplitude,
         dtmf.amp2_isPresent() ? static_cast<unsigned short>(dtmf.get_amp2().getValue())
                               : digitAmplitude);
    // Removed only after dial() has read it, since digit refers to this element and is invalid
    // from here on.
    digits.erase(digits.begin());
    unsigned int const ms = dtmf.toneDuration_isPresent()
                                ? static_cast<unsigned int>(dtmf.get_toneDuration().getValue())
                                : digitToneMs;
    timer.set(ms, &TonecReceiver::on_DTMFToneFinish, this);
}

// The pause length is read now, not when the string began, so a string replaced during the tone
// already brings its own pause.
void TonecReceiver::on_DTMFToneFinish(Timer*) {
    enableSilence();
    unsigned int const ms = dtmf.pauseDuration_isPresent()
                                ? static_cast<unsigned int>(dtmf.get_pauseDuration().getValue())
                                : digitPauseMs;
    timer.set(ms, &TonecReceiver::on_DTMFPauseFinish, this);
}

// The first step is called directly, so the tone starts at once. Digits not yet sent stay stored
// but are not played; the next translateDTMF() overwrites them.
void TonecReceiver::activateAudibleCall() {
    // The waiting tone takes the generator: a string still being sent is given up, so that
    // cancelAudibleCall() can end the cadence and a later string starts afresh.
    sending = false;
    on_waitPauseFinish(&timer);
}

// The result of dial() is not used: the cadence goes on after a failed request and tries the tone
// again in the next round.
void TonecReceiver::on_waitPauseFinish(Timer*) {
    dial(waitFrequency, 0, waitAmplitude, waitAmplitude);
    timer.set(waitToneMs, &TonecReceiver::on_waitToneFinish, this);
}

// One second of tone and three of silence make a round of four seconds, so the tone starts at 0, 4
// and 8 seconds, until the timer is reset or taken for a string.
void TonecReceiver::on_waitToneFinish(Timer*) {
    enableSilence();
    timer.set(waitPauseMs, &TonecReceiver::on_waitPauseFinish, this);
}

// While a string is being sent, the timer and the generator belong to it, and stopping them here
// would cut it off without tone_gen_complete().
void TonecReceiver::cancelAudibleCall() {
    if (sending)
        return;
    timer.reset();
    dial(0, 0, 0, 0);
}

bool TonecReceiver::translateSelcal(TERM::SelcalCommand const& command) {
    return service.translateSelcal(*this, command);
}

} // namespace Hardware
