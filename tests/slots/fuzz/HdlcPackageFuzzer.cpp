// Feeds arbitrary received frames to an HDLC package slot of address 0x1234, with its trace
// on, so the frame dumps run too. Input: frames each preceded by its length octet; a length of
// 255 lets the flush timer's 100 ms pass instead.

#include "server/TraceCtl.h"
#include "slots/HdlcSlot.h"
#include "tests/net/Loop.h"

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    static std::ostringstream sink;
    static bool const quiet = [] {
        std::clog.rdbuf(sink.rdbuf());
        std::cerr.rdbuf(sink.rdbuf());
        traces.signalling.hdlc = true;
        return true;
    }();
    (void)quiet;
    sink.str("");

    FrozenClock clock;
    LGCP::HdlcParams params;
    params.set_trunk(1);
    params.set_log(0);
    params.set_address(0x1234);
    HdlcSlot slot(params);
    std::size_t at = 0;
    while (at < size) {
        std::size_t const length = data[at++];
        if (length == 255) {
            clock.advance(HdlcSlot::flushMs);
            continue;
        }
        std::size_t const taken = length < size - at ? length : size - at;
        Packet frame;
        frame.reserve_head(0);
        for (std::size_t k = 0; k < taken; ++k)
            frame.put8(data[at + k]);
        at += taken;
        slot.on_hdlc_receive(frame);
    }
    return 0;
}
