/*
 * Computes an event's deadline on the wrapping millisecond clock and passes the event to the
 * global multiplexer, which is also told when to drop it.
 */
#include "core/Timer.h"

#include "core/Multiplexer.h"

void TimerEvent::schedule(unsigned int ms) {
    deadline_ = Mux::milliseconds() + ms;
    multiplexer.set(this);
}

void TimerEvent::reset() {
    multiplexer.reset(this);
}
