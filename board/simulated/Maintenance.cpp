/*
 * Serves the trunk status and clock requests of the simulated device from plain fields, which a
 * test sets and reads through the class's accessors. Errors go back as negative errno values.
 */
#include "board/simulated/Maintenance.h"

#include "board/Requests.h"

#include <cerrno>

namespace board::sim {

Maintenance::Maintenance()
    : Device(node, {{E1_SYNC_STATUS, "E1_SYNC_STATUS", Arg::Record},
                    {E1_SET_TCLK, "E1_SET_TCLK", Arg::Value},
                    {E1_SELECT_CLOCK, "E1_SELECT_CLOCK", Arg::Value}}) {}

int Maintenance::request(Handle&, unsigned long code, unsigned long arg) {
    switch (code) {
    case E1_SYNC_STATUS: {
        auto& status = record<e1_sync_status>(arg);
        // The caller names the trunk in the same record that carries the answer: 0 to 3 pass,
        // while 4 gets -EINVAL with the record untouched.
        if (status.trunk < 0 || status.trunk >= trunks) {
            return -EINVAL;
        }
        const Trunk& trunk = trunks_[static_cast<std::size_t>(status.trunk)];
        status.slips = trunk.slips;
        status.lossBF = trunk.lossBF;
        status.lossCarrier = trunk.lossCarrier;
        status.lossAIS = trunk.lossAIS;
        status.lossRAI = trunk.lossRAI;
        status.state = trunk.state;
        return 0;
    }
    case E1_SET_TCLK:
        tclk_ = static_cast<std::uint32_t>(arg);
        return 0;
    case E1_SELECT_CLOCK:
        clockSource_ = static_cast<int>(arg);
        return 0;
    default:
        return -ENOTTY;
    }
}

} // namespace board::sim
