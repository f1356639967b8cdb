// Feeds arbitrary frames to a data link brought to one of its eight states first, at log level
// 4, so every handler and the frame dumps run. Input: state, mode (bit 0 the network side, bit 1
// basic rate with its TEI management, as the daemon runs on frames from the line), then frames
// each preceded by its length octet. The random generator starts afresh for each input, so the
// seeds answer the link's first identity request with its Ri (67 45).

#include "signalling/LAPD.h"
#include "tests/net/Loop.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sstream>

namespace {

class Channel : public GenericHDLC {
public:
    bool hdlc_transmit(Packet&) override { return ++written % 5 != 0; }
    bool is_open() const override { return true; }
    bool is_ready() const override { return true; }
    unsigned written = 0;
};

class Stack : public ProtocolsFamily {};

Packet frame(std::uint8_t const* data, std::size_t size) {
    Packet p;
    p.reserve_head(4);
    for (std::size_t k = 0; k < size; ++k)
        p.put8(data[k]);
    return p;
}

void to_state(ISDN::LAPD& lapd, unsigned state, FrozenClock& clock) {
    static std::uint8_t const ua[] = {0x00, 0x01, 0x73};
    static std::uint8_t const message[] = {0x08, 0x01, 0x01, 0x05};
    if (state <= 2) {
        lapd.mdl_remove();
        if (state >= 1) {
            Packet m = frame(message, sizeof message);
            lapd.message(m);
        }
        if (state == 2)
            lapd.local_activate();
        return;
    }
    if (state >= 4)
        lapd.local_activate();
    if (state >= 5) {
        Packet p = frame(ua, sizeof ua);
        lapd.receive(p);
        Packet m = frame(message, sizeof message);
        lapd.message(m);
    }
    if (state == 5)
        lapd.local_deactivate();
    if (state == 7)
        clock.advance(ISDN::LAPD::t200_ms);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    if (size < 2)
        return 0;
    static std::ostringstream sink;
    static std::streambuf* const saved = std::clog.rdbuf(sink.rdbuf());
    (void)saved;
    sink.str("");
    std::srand(1);
    FrozenClock clock;
    Channel channel;
    Stack stack;
    auto* lapd = new ISDN::LAPD(data[1] & 1 ? ISDN::Side::network : ISDN::Side::user, 4);
    lapd->hdlc(&channel);
    if (data[1] & 2)
        lapd->change_to_bri();
    stack.add_protocol_tail(lapd);
    to_state(*lapd, data[0] % 8, clock);
    for (std::size_t at = 2; at < size;) {
        std::size_t length = data[at++];
        if (length > size - at)
            length = size - at;
        Packet p = frame(data + at, length);
        lapd->on_hdlc_receive(p);
        at += length;
        if (data[0] & 0x80)
            clock.advance(ISDN::LAPD::t200_ms);
    }
    return 0;
}
