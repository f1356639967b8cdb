// "/dev/mctl" of the simulated board: the DSP modems. A modem allocated on a descriptor stays
// with it until every duplicate of that descriptor is closed, a child process's too.
#pragma once

#include "board/Simulator.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace board::sim {

class Mctl : public Device {
public:
    static constexpr const char* node = "/dev/mctl";
    static constexpr int firstChannel = 6144; // cross-connect number of modem 0

    struct Modem {
        int channel = -1;
        int holder = 0; // handle id, 0 when free
        std::uint32_t ddm = 0;
        bool dmpReset = false;
        std::map<int, int> dmp; // by offset
        // MCTL_ANSWER, MCTL_ORIGINATE or MCTL_FAX_ORIGINATE once asked for
        std::vector<std::string> calls;
    };

    explicit Mctl(int modems = 4);

    // The board's modem numbers, lowest first.
    std::vector<int> modems() const;
    const Modem& modem(int number) const { return modems_.at(number); }
    bool allocated(int number);

protected:
    int request(Handle& handle, unsigned long code, unsigned long arg) override;
    void closed(Handle& handle) override;

private:
    // The modem this handle holds, or null.
    Modem* held(const Handle& handle, int number);
    void releaseClosed();

    std::map<int, Modem> modems_;
};

} // namespace board::sim
