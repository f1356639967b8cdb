/*
 * Records what the tone requests set on each timeslot and reports detected tones. request() finds
 * the timeslot in the argument, then changes one part of its state; detect() reads the id stored
 * there by the last detector enable and broadcasts it with the tone.
 */
#include "board/simulated/Dtmf.h"

#include <cerrno>

namespace board::sim {

Dtmf::Dtmf()
    : Device(node, {{DTMF_CONFIGURE_DETECTOR, "DTMF_CONFIGURE_DETECTOR", Arg::Record},
                    {DTMF_ENABLE_DETECTOR, "DTMF_ENABLE_DETECTOR", Arg::Record},
                    {DTMF_DISABLE_DETECTOR, "DTMF_DISABLE_DETECTOR", Arg::Value},
                    {DTMF_DIAL, "DTMF_DIAL", Arg::Record},
                    {CHANNEL_LMS_ON, "CHANNEL_LMS_ON", Arg::Value},
                    {CHANNEL_LMS_OFF, "CHANNEL_LMS_OFF", Arg::Value},
                    {DTMF_REJECTION_ENABLE, "DTMF_REJECTION_ENABLE", Arg::Value},
                    {DTMF_REJECTION_DISABLE, "DTMF_REJECTION_DISABLE", Arg::Value},
                    {IVA_DETECTOR_ENABLE, "IVA_DETECTOR_ENABLE", Arg::Value},
                    {IVA_DETECTOR_DISABLE, "IVA_DETECTOR_DISABLE", Arg::Value},
                    {IVA_CONFIGURE_DETECTOR, "IVA_CONFIGURE_DETECTOR", Arg::Record},
                    {SELCAL_DIAL, "SELCAL_DIAL", Arg::Record}}) {}

// Returns a copy, and a default timeslot for a number no request has touched, so looking never
// adds an entry.
Dtmf::Timeslot Dtmf::timeslot(std::uint32_t number) const {
    auto it = timeslots_.find(number);
    return it == timeslots_.end() ? Timeslot{} : it->second;
}

std::size_t Dtmf::detect(std::uint32_t timeslot, std::uint32_t code, std::uint32_t timestamp) {
    // The event goes out whether or not the detector is on; a test that expects silence has to
    // check the detector flag itself.
    const tonec_event event{code, timeslot, timestamp, this->timeslot(timeslot).id};
    return broadcast(&event, sizeof event);
}

int Dtmf::request(Handle&, unsigned long code, unsigned long arg) {
    // Records start with the timeslot; the others pass it by value.
    const std::uint32_t number = find(code)->arg == Arg::Value ? static_cast<std::uint32_t>(arg)
                                                               : record<std::uint32_t>(arg);
    if (number >= timeslots) {
        return -EINVAL;
    }
    Timeslot& ts = timeslots_[number];
    switch (code) {
    case DTMF_CONFIGURE_DETECTOR:
        ts.thresholds = record<dtmf_configure>(arg);
        break;
    case DTMF_ENABLE_DETECTOR:
        ts.detector = true;
        ts.id = record<dtmf_enable>(arg).id;
        break;
    case DTMF_DISABLE_DETECTOR:
        // The id is kept, so a tone detected after this still carries that of the last enable.
        ts.detector = false;
        break;
    case DTMF_DIAL:
        ts.generator = record<dtmf_dial>(arg);
        break;
    case CHANNEL_LMS_ON:
    case CHANNEL_LMS_OFF:
        ts.echoCanceller = code == CHANNEL_LMS_ON;
        break;
    case DTMF_REJECTION_ENABLE:
    case DTMF_REJECTION_DISABLE:
        ts.rejection = code == DTMF_REJECTION_ENABLE;
        break;
    case IVA_DETECTOR_ENABLE:
    case IVA_DETECTOR_DISABLE:
        ts.iva = code == IVA_DETECTOR_ENABLE;
        break;
    case IVA_CONFIGURE_DETECTOR:
        // Only the level is kept from the record, and it is stored whether or not the IVA detector
        // is on.
        ts.ivaLevel = record<iva_configure>(arg).det_lvl_dB;
        break;
    case SELCAL_DIAL:
        ts.selcal = record<selcal_dial>(arg);
        break;
    default:
        return -ENOTTY;
    }
    return 0;
}

} // namespace board::sim
