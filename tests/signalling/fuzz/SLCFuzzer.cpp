// Drives one link with arbitrary units and events: each input byte picks an operation and the
// bytes after it are its argument. The link must neither crash nor leave its buffers' bounds,
// in whatever state the sequence leads it to.

#include "../SS7Harness.h"

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <sstream>

using namespace ss7test;

namespace {

// A cursor over the fuzzer's bytes, which it does not own. Running out is no error: reads then
// give zero or fewer bytes, so an operation cut short at the end still runs.
struct Input {
    std::uint8_t const* data;
    std::size_t size;

    bool more() const { return size > 0; }
    std::uint8_t byte() {
        if (size == 0)
            return 0;
        --size;
        return *data++;
    }
    Bytes bytes(std::size_t n) {
        // The clamp keeps the copy inside the input: with 5 bytes left, a request for 20 gives 5.
        n = std::min(n, size);
        Bytes out(data, data + n);
        data += n;
        size -= n;
        return out;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    // Static because both log streams keep writing to its buffer from one input to the next.
    static std::ostringstream sink;
    static bool const silenced = [] {
        std::clog.rdbuf(sink.rdbuf());
        std::cerr.rdbuf(sink.rdbuf());
        return true;
    }();
    (void)silenced;
    sink.str({});

    // Locals are destroyed in reverse order, so upper goes while the channel and the clock still
    // exist.
    ManualClock clock;
    RecordingChannel channel;
    Upper upper;
    auto* link = new SS7::SLC;
    upper.add_protocol_tail(link);
    link->hdlc(&channel);

    Input in{data, size};
    while (in.more()) {
        switch (in.byte() % 9) {
        case 0: {
            // The length byte is consumed first: 200 asks for 200 % 80 = 40 bytes, and 0 gives an
            // empty unit.
            Packet p = ToPacket(in.bytes(in.byte() % 80));
            link->receive(p);
            break;
        }
        case 1: {
            Packet p = ToPacket(in.bytes(in.byte() % 80));
            link->message(p);
            break;
        }
        case 2:
            // One step advances by at most 255 * 200 = 51000.
            clock.advance(in.byte() * 200u);
            break;
        case 3:
            link->on_hdlc_ready();
            break;
        case 4:
            channel.accept = !channel.accept;
            break;
        case 5:
            link->local_activate();
            break;
        case 6:
            link->local_deactivate();
            break;
        case 7:
            link->OnTrunkHardStatus(in.byte() & 1);
            break;
        case 8: {
            std::uint8_t const t = in.byte();
            link->trace = SS7::SLC::Trace{bool(t & 1),  bool(t & 2),  bool(t & 4),  bool(t & 8),
                                          bool(t & 16), bool(t & 32), bool(t & 64), bool(t & 128)};
            // Bit 0 also sets the first trace flag, so the two always change together.
            link->set_emergency(t & 1);
            break;
        }
        }
        // Nothing reads these records, so dropping them at each step bounds memory on long inputs.
        channel.units.clear();
        upper.msus.clear();
    }
    link->statistics();
    return 0;
}
