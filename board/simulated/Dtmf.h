// "/dev/dtmf" of the simulated board: the tone DSP. Per timeslot it keeps what the requests set;
// detected tones are read from the device as tonec_event records.
#pragma once

#include "board/Requests.h"
#include "board/Simulator.h"

#include <cstdint>
#include <map>

namespace board::sim {

class Dtmf : public Device {
public:
    static constexpr const char* node = "/dev/dtmf";
    static constexpr std::uint32_t timeslots = 1024;

    struct Timeslot {
        dtmf_configure thresholds{};
        bool detector = false;
        std::uint32_t id = 0; // of the last detector enable
        dtmf_dial generator{};
        bool echoCanceller = false;
        bool rejection = false;
        bool iva = false;
        std::int32_t ivaLevel = 0;
        selcal_dial selcal{}; // the last sequence sent
    };

    Dtmf();

    Timeslot timeslot(std::uint32_t number) const;
    // The DSP detects a tone on a timeslot: an event with the id of the last detector enable;
    // the number of descriptors that got it.
    std::size_t detect(std::uint32_t timeslot, std::uint32_t code, std::uint32_t timestamp);

protected:
    int request(Handle& handle, unsigned long code, unsigned long arg) override;

private:
    std::map<std::uint32_t, Timeslot> timeslots_;
};

} // namespace board::sim
