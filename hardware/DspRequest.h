// What the tone and voice DSP services share: event ids, the failure suffix of their request
// lines, and the check of the controller's values against the devices' fields.
#pragma once

#include "core/Fd.h"

#include <cstdint>
#include <iostream>

namespace Hardware::dsp {

// The largest values of the devices' unsigned fields.
constexpr long long maxField8 = 0xFF;
constexpr long long maxField16 = 0xFFFF;
constexpr long long maxField32 = 0xFFFFFFFF;
// Levels in dB go to a byte and are negative in practice: the byte takes them signed as well.
constexpr long long minField8Signed = -0x80;

// The next event id of a device: ids count from 1, and 0 is skipped when the counter wraps.
inline std::uint32_t nextId(std::uint32_t& last) {
    if (++last == 0)
        last = 1;
    return last;
}

// " errno=" and the system text in double quotes; built right after the failed request, before
// any output can change errno.
class ErrorSuffix {
public:
    void Put(std::ostream& os) const { os << " errno=\"" << error << '"'; }

private:
    Errno error;
};

inline std::ostream& operator<<(std::ostream& os, ErrorSuffix const& suffix) {
    suffix.Put(os);
    return os;
}

// Whether a value from the controller fits a device field that holds low to high. A value that
// does not is refused with a line on the error stream: cutting it to the field's width would
// put something else on the line than the controller asked for.
inline bool fits(char const* request, unsigned int timeslot, char const* field, long long value,
                 long long low, long long high) {
    if (value >= low && value <= high)
        return true;
    std::cerr << request << " fail:"
              << " timeslot=" << timeslot << ' ' << field << '=' << value << " out of range " << low
              << ".." << high << std::endl;
    return false;
}

} // namespace Hardware::dsp
