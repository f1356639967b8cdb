// "/dev/mixer" of the simulated board: the conference mixer units, which tests add and remove
// (the daemon's executable fits two).
// Each channel of a unit has a cross-connect timeslot and a summing point that keeps its inputs
// with their gains. A request that names a unit or channel that does not exist fails.
#pragma once

#include "board/Requests.h"
#include "board/Simulator.h"

#include <map>
#include <vector>

namespace board::sim {

class Mixer : public Device {
public:
    static constexpr const char* node = "/dev/mixer";
    // Units take timeslots from here on, in the order they are added, one per TDM channel.
    static constexpr int firstTimeslot = 512;

    // An input of a summing point: a channel of the same unit.
    struct Input {
        int channel;
        int gain;
        bool operator==(const Input& other) const {
            return channel == other.channel && gain == other.gain;
        }
    };

    Mixer();

    // Adds a unit, or replaces the one of that id with a fresh one.
    void addUnit(int id, int tdmChannels, int mixerInputs);
    void removeUnit(int id);
    // A faulty driver: past its own units, the next `answers` MIX_ENUM calls each report a unit
    // of a new id (one channel, one input) before the enumeration ends.
    void reportNewIds(int answers) { newIds_ = answers; }
    // The channel's timeslot, -1 for a channel that does not exist.
    int timeslot(int id, int channel) const;
    // The inputs of the channel's summing point in the order added; empty for none.
    std::vector<Input> point(int id, int channel) const;

protected:
    int request(Handle& handle, unsigned long code, unsigned long arg) override;

private:
    struct Unit {
        int tdmChannels = 0;
        int mixerInputs = 0;
        int firstTimeslot = 0;
        std::map<int, std::vector<Input>> points; // by channel
    };

    // The unit and channel that the record names; null when either does not exist.
    Unit* unitOf(const mix_slot& slot);

    std::map<int, Unit> units_; // by id, the order of MIX_ENUM
    int nextTimeslot_ = firstTimeslot;
    int newIds_ = 0;
};

} // namespace board::sim
