#include "VirtualTime.h"

#include <sys/time.h>

#include <ctime>

namespace {

// Milliseconds of virtual time since the clock started; negative while none runs.
long long virtual_ms = -1;

} // namespace

// The sanitizer runtime's weak interceptor yields to this definition; other test executables
// keep the real clock.
extern "C" int gettimeofday(struct timeval* tv, void*) {
    if (virtual_ms < 0) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        tv->tv_sec = now.tv_sec;
        tv->tv_usec = now.tv_nsec / 1000;
        return 0;
    }
    tv->tv_sec = 1000000 + virtual_ms / 1000;
    tv->tv_usec = static_cast<suseconds_t>(virtual_ms % 1000 * 1000);
    return 0;
}

VirtualTime::VirtualTime() {
    virtual_ms = 0;
}

VirtualTime::~VirtualTime() {
    virtual_ms = -1;
}

long long VirtualTime::now() const {
    return virtual_ms;
}

void VirtualTime::advance(unsigned ms) {
    virtual_ms += ms;
    loop.advance(ms);
}
