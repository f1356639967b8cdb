/*
 * Simulates conference mixer units in memory. Units are added and removed directly, while requests
 * enumerate them, look up timeslots and edit the summing points, whose state timeslot and point
 * read back. Slots named in requests are checked by unitOf before any summing point is touched,
 * and failures return negative errno values.
 */
#include "board/simulated/Mixer.h"

#include <algorithm>
#include <cerrno>

namespace board::sim {

Mixer::Mixer()
    : Device(node, {{MIX_RX_CLEAR, "MIX_RX_CLEAR", Arg::Record},
                    {MIX_RX_ADD, "MIX_RX_ADD", Arg::Record},
                    {MIX_RX_REMOVE, "MIX_RX_REMOVE", Arg::Record},
                    {MIX_TDM, "MIX_TDM", Arg::Record},
                    {MIX_ENUM, "MIX_ENUM", Arg::Record}}) {}

// Timeslots are not given back: after a 32-channel unit at 512 the next one starts at 544, even
// when it replaces the same id.
void Mixer::addUnit(int id, int tdmChannels, int mixerInputs) {
    units_[id] = Unit{tdmChannels, mixerInputs, nextTimeslot_, {}};
    nextTimeslot_ += tdmChannels;
}

void Mixer::removeUnit(int id) {
    units_.erase(id);
}

int Mixer::timeslot(int id, int channel) const {
    auto it = units_.find(id);
    if (it == units_.end() || channel < 0 || channel >= it->second.tdmChannels) {
        return -1;
    }
    return it->second.firstTimeslot + channel;
}

std::vector<Mixer::Input> Mixer::point(int id, int channel) const {
    auto it = units_.find(id);
    if (it == units_.end()) {
        return {};
    }
    auto inputs = it->second.points.find(channel);
    return inputs == it->second.points.end() ? std::vector<Input>() : inputs->second;
}

Mixer::Unit* Mixer::unitOf(const mix_slot& slot) {
    auto it = units_.find(slot.dev_no);
    if (it == units_.end() || slot.type != MIX_TYPE_TDM || slot.number < 0 ||
        slot.number >= it->second.tdmChannels) {
        return nullptr;
    }
    return &it->second;
}

int Mixer::request(Handle&, unsigned long code, unsigned long arg) {
    if (code == MIX_ENUM) {
        auto& info = record<mix_unit_info>(arg);
        // dev_no is both question and answer: with units 0 and 2, asking with 0 reports 2, and
        // asking with 2 reaches the end.
        auto next = units_.upper_bound(info.dev_no);
        if (next == units_.end() && newIds_ > 0) {
            --newIds_;
            // The invented unit is not stored in units_, so it can be enumerated but has no
            // timeslots or summing points.
            info = mix_unit_info{info.dev_no + 1, 1, 0, 1};
            return 0;
        }
        if (next == units_.end()) {
            return -ENODEV;
        }
        info = mix_unit_info{next->first, next->second.tdmChannels, 0, next->second.mixerInputs};
        return 0;
    }
    if (code == MIX_RX_CLEAR || code == MIX_TDM) {
        const auto& slot = record<mix_slot>(arg);
        Unit* unit = unitOf(slot);
        if (unit == nullptr) {
            return -EINVAL;
        }
        if (code == MIX_TDM) {
            return unit->firstTimeslot + slot.number;
        }
        unit->points.erase(slot.number);
        return 0;
    }
    // MIX_RX_ADD and MIX_RX_REMOVE: the input is a channel of the summing point's unit.
    const auto& rx = record<mix_rx>(arg);
    Unit* unit = unitOf(rx.rx);
    // Both slots must resolve to the same Unit object, which also rejects an input that does not
    // exist.
    if (unit == nullptr || unitOf(rx.tx) != unit) {
        return -EINVAL;
    }
    std::vector<Input>& inputs = unit->points[rx.rx.number];
    auto found = std::find_if(inputs.begin(), inputs.end(),
                              [&rx](const Input& input) { return input.channel == rx.tx.number; });
    if (code == MIX_RX_REMOVE) {
        if (found == inputs.end()) {
            return -ENOENT;
        }
        inputs.erase(found);
    } else if (found == inputs.end()) {
        inputs.push_back(Input{rx.tx.number, rx.gain});
    } else {
        // Adding an input again changes its gain in place, so a channel appears once and keeps its
        // position.
        found->gain = rx.gain;
    }
    if (inputs.empty()) {
        // Removing the last input drops the whole entry. This ends the life of the list that
        // inputs refers to, so it must stay the last step.
        unit->points.erase(rx.rx.number);
    }
    return 0;
}

} // namespace board::sim
