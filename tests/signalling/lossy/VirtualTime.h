// One virtual clock for our side and libpri's terminals. This executable defines
// gettimeofday, so the dynamic linker binds libpri's calls (and this program's own) to it
// rather than to the C library: while a VirtualTime lives the time is virtual, else real.
#pragma once

#include "tests/net/Loop.h"

class VirtualTime {
public:
    VirtualTime();
    ~VirtualTime();
    VirtualTime(VirtualTime const&) = delete;
    VirtualTime& operator=(VirtualTime const&) = delete;

    // Milliseconds since the clock started.
    long long now() const;
    // Moves both clocks on; our side's due timers fire.
    void advance(unsigned ms);

private:
    FrozenClock loop;
};
