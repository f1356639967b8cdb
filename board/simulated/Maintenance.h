// "/dev/maintenance" of the simulated board: the status of the four E1 trunks, their
// transmit-clock mask and the clock source.
#pragma once

#include "board/Simulator.h"

#include <array>
#include <cstdint>

namespace board::sim {

class Maintenance : public Device {
public:
    static constexpr const char* node = "/dev/maintenance";
    static constexpr int trunks = 4;

    enum State { normal, lossBF, lossCarrier, ais, rai, unknown, disabled };
    struct Trunk {
        int state = normal;
        int slips = 0;
        int lossBF = 0;
        int lossCarrier = 0;
        int lossAIS = 0;
        int lossRAI = 0;
    };

    Maintenance();

    // What E1_SYNC_STATUS reports for a trunk; tests change it as the line would.
    Trunk& trunk(int number) { return trunks_.at(static_cast<std::size_t>(number)); }
    std::uint32_t tclk() const { return tclk_; }
    int clockSource() const { return clockSource_; } // -1 until selected

protected:
    int request(Handle& handle, unsigned long code, unsigned long arg) override;

private:
    std::array<Trunk, trunks> trunks_{};
    std::uint32_t tclk_ = 0;
    int clockSource_ = -1;
};

} // namespace board::sim
