// "/dev/dsp" of the simulated board: the voice DSP. Per timeslot it keeps the features switched
// on with their ids and the last configuration of each type; what the DSP detects is read from
// the device as dsproc_event records.
#pragma once

#include "board/Requests.h"
#include "board/Simulator.h"

#include <cstdint>
#include <map>

namespace board::sim {

class Dsp : public Device {
public:
    static constexpr const char* node = "/dev/dsp";
    static constexpr std::uint32_t timeslots = 1024;

    struct Timeslot {
        std::uint32_t features = 0;                        // mask of the features switched on
        std::map<std::uint32_t, std::uint32_t> ids;        // by feature: id of its last enable
        std::map<std::uint32_t, dsproc_configure> configs; // by configuration type
    };

    Dsp();

    Timeslot timeslot(std::uint32_t number) const;
    void setVersion(int version) { version_ = version; }
    // The DSP reports an event of a type (a feature's or DSPROC_FLAGS) with the id of the
    // feature's last enable; the number of descriptors that got it.
    std::size_t report(std::uint32_t timeslot, std::uint32_t type, std::uint32_t a,
                       std::uint32_t b = 0, std::uint32_t c = 0);

protected:
    int request(Handle& handle, unsigned long code, unsigned long arg) override;

private:
    std::map<std::uint32_t, Timeslot> timeslots_;
    int version_ = 2;
};

} // namespace board::sim
