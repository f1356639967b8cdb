// Linked into the daemon only: its simulated board keeps no request log, which only tests
// read. The cross-connect refresh alone asks hundreds of requests per loop pass.
#include "board/Simulator.h"

namespace {

[[maybe_unused]] bool const logOff = [] {
    board::sim::Simulator::instance().logRequests(0);
    return true;
}();

} // namespace
