/*
 * Keeps the features, ids and configurations that requests set for each timeslot, and builds the
 * events a test wants reported. The ids link the two: an enable stores one under each feature bit,
 * and report() puts it into the event.
 */
#include "board/simulated/Dsp.h"

#include <cerrno>

namespace board::sim {

namespace {

constexpr std::uint32_t configurations =
    DSPROC_VAD | DSPROC_SD | DSPROC_DELAYS | DSPROC_RX_GAIN | DSPROC_TONE_FILTER;
constexpr std::uint32_t features = DSPROC_VAD | DSPROC_SD | DSPROC_RX_MUTE | DSPROC_TX_MUTE |
                                   DSPROC_BSS | DSPROC_NG | DSPROC_TONE_FILTER;

} // namespace

Dsp::Dsp()
    : Device(node, {{DSPROC_CONFIGURE, "DSPROC_CONFIGURE", Arg::Record},
                    {DSPROC_ENABLE, "DSPROC_ENABLE", Arg::Record},
                    {DSPROC_DISABLE, "DSPROC_DISABLE", Arg::Record},
                    {DSPROC_VERSION, "DSPROC_VERSION", Arg::None}}) {}

// An untouched timeslot reads as a default one without being added to the map.
Dsp::Timeslot Dsp::timeslot(std::uint32_t number) const {
    auto it = timeslots_.find(number);
    return it == timeslots_.end() ? Timeslot{} : it->second;
}

std::size_t Dsp::report(std::uint32_t timeslot, std::uint32_t type, std::uint32_t a,
                        std::uint32_t b, std::uint32_t c) {
    const Timeslot ts = this->timeslot(timeslot);
    // The id is 0 for a type never enabled. Whether the feature is on now is not checked.
    auto id = ts.ids.find(type);
    const dsproc_event event{timeslot, id == ts.ids.end() ? 0 : id->second, type, a, b, c};
    return broadcast(&event, sizeof event);
}

int Dsp::request(Handle&, unsigned long code, unsigned long arg) {
    if (code == DSPROC_VERSION) {
        return version_;
    }
    // Each record that gets here starts with its timeslot, so the number can be read before the
    // record's type is known.
    const std::uint32_t number = record<std::uint32_t>(arg);
    if (number >= timeslots) {
        return -EINVAL;
    }
    if (code == DSPROC_CONFIGURE) {
        const auto& config = record<dsproc_configure>(arg);
        // One type per request.
        if ((config.type & configurations) == 0 || (config.type & (config.type - 1)) != 0) {
            return -EINVAL;
        }
        timeslots_[number].configs[config.type] = config;
        return 0;
    }
    const auto& r = record<dsproc_enable>(arg);
    if (r.mask == 0 || (r.mask & ~features) != 0) {
        return -EINVAL;
    }
    Timeslot& ts = timeslots_[number];
    if (code == DSPROC_DISABLE) {
        // The ids stay, so an event reported after a disable still carries the id of the last
        // enable.
        ts.features &= ~r.mask;
        return 0;
    }
    ts.features |= r.mask;
    // One enable may switch on several features: a mask with bits 1 and 4 set stores the id under
    // 1 and 4 and leaves that of 2 alone.
    for (std::uint32_t bit = 1; bit <= r.mask; bit <<= 1) {
        if ((r.mask & bit) != 0) {
            ts.ids[bit] = r.id;
        }
    }
    return 0;
}

} // namespace board::sim
