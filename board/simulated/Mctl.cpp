/*
 * Simulates a pool of DSP modems in memory, driven by requests on open descriptors. A descriptor
 * first takes a free modem with MCTL_ALLOCATE; later settings and call requests are accepted only
 * from that holder and are just recorded, to be read through modem. The holder field ties this
 * together: request sets it, while closed and releaseClosed clear it. Failures come back as
 * negative errno values.
 */
#include "board/simulated/Mctl.h"

#include "board/Requests.h"

#include <cerrno>

namespace board::sim {

Mctl::Mctl(int modems)
    : Device(node, {{MCTL_ANSWER, "MCTL_ANSWER", Arg::Record, sizeof(mctl_modem)},
                    {MCTL_ORIGINATE, "MCTL_ORIGINATE", Arg::Record, sizeof(mctl_modem)},
                    {MCTL_ALLOCATE, "MCTL_ALLOCATE", Arg::Value},
                    {MCTL_ENUMERATE, "MCTL_ENUMERATE", Arg::Value},
                    {MCTL_TIMESLOT, "MCTL_TIMESLOT", Arg::Value},
                    {MCTL_SET_DDM, "MCTL_SET_DDM", Arg::Record, sizeof(mctl_modem)},
                    {MCTL_SET_DMP, "MCTL_SET_DMP", Arg::Record, sizeof(mctl_dmp)},
                    {MCTL_RESET_DMP, "MCTL_RESET_DMP", Arg::Record, sizeof(mctl_modem)},
                    {MCTL_FAX_ORIGINATE, "MCTL_FAX_ORIGINATE", Arg::Record, sizeof(mctl_modem)}}) {
    for (int number = 0; number < modems; ++number) {
        // With the default four modems, numbers 0 to 3 get channels 6144 to 6147.
        modems_[number].channel = firstChannel + number;
    }
}

std::vector<int> Mctl::modems() const {
    std::vector<int> numbers;
    for (const auto& entry : modems_) {
        numbers.push_back(entry.first);
    }
    return numbers;
}

// Stale holders are dropped first, so the answer does not depend on closed having run. An unknown
// number makes at throw std::out_of_range.
bool Mctl::allocated(int number) {
    releaseClosed();
    return modems_.at(number).holder != 0;
}

// A descriptor the daemon closed directly, or whose last copy a child held, may not have been
// reaped yet; the modem is free all the same.
void Mctl::releaseClosed() {
    for (auto& entry : modems_) {
        const int holder = entry.second.holder;
        if (holder == 0) {
            continue;
        }
        bool open = false;
        for (Handle* handle : handles()) {
            open = open || (handle->id() == holder && !handle->closed());
        }
        if (!open) {
            entry.second.holder = 0;
        }
    }
}

Mctl::Modem* Mctl::held(const Handle& handle, int number) {
    auto it = modems_.find(number);
    return it != modems_.end() && it->second.holder == handle.id() ? &it->second : nullptr;
}

int Mctl::request(Handle& handle, unsigned long code, unsigned long arg) {
    switch (code) {
    case MCTL_ENUMERATE: {
        // The argument is the last number seen and the reply the next higher one: -1 gives 0, and
        // 3 of four modems gives -ENODEV.
        auto next = modems_.upper_bound(static_cast<int>(arg));
        return next == modems_.end() ? -ENODEV : next->first;
    }
    case MCTL_ALLOCATE:
        releaseClosed();
        for (auto& entry : modems_) {
            if (entry.second.holder == handle.id()) {
                return -EBUSY; // one modem per descriptor
            }
        }
        for (auto& entry : modems_) {
            if (entry.second.holder == 0) {
                // Everything but the channel starts afresh here, so a new holder inherits no
                // settings or calls from the last one.
                entry.second = Modem{entry.second.channel, handle.id(), 0, false, {}, {}};
                return entry.first;
            }
        }
        return -EBUSY;
    case MCTL_TIMESLOT:
        for (auto& entry : modems_) {
            if (entry.second.holder == handle.id()) {
                return entry.second.channel;
            }
        }
        return -EINVAL;
    case MCTL_SET_DMP: {
        const auto& r = record<mctl_dmp>(arg);
        Modem* modem = held(handle, r.modem);
        if (modem == nullptr) {
            return -EINVAL;
        }
        modem->dmp[r.offset] = r.value;
        return 0;
    }
    default:
        break;
    }
    // The codes left share the mctl_modem record, so one holder check serves them all.
    const auto& r = record<mctl_modem>(arg);
    Modem* modem = held(handle, r.modem);
    if (modem == nullptr) {
        return -EINVAL;
    }
    switch (code) {
    case MCTL_SET_DDM:
        modem->ddm = r.value;
        return 0;
    case MCTL_RESET_DMP:
        modem->dmpReset = true;
        modem->dmp.clear();
        return 0;
    case MCTL_ANSWER:
        modem->calls.push_back("MCTL_ANSWER");
        return 0;
    case MCTL_ORIGINATE:
        modem->calls.push_back("MCTL_ORIGINATE");
        return 0;
    // This is MCTL_FAX_ORIGINATE, the last of the constructor's codes. A code added there needs
    // its own case, or it is recorded as a fax call.
    default:
        modem->calls.push_back("MCTL_FAX_ORIGINATE");
        return 0;
    }
}

// Clears only the holder: the settings and calls stay readable until the modem is allocated again.
void Mctl::closed(Handle& handle) {
    for (auto& entry : modems_) {
        if (entry.second.holder == handle.id()) {
            entry.second.holder = 0;
        }
    }
}

} // namespace board::sim
