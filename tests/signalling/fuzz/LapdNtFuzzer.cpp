// Feeds arbitrary frames from a basic-rate bus to the network side's TEI manager with three
// terminals assigned, and messages from layer 3 between them. Input: frames each preceded by
// its length octet; a length octet with bit 7 set marks a layer-3 message instead, and bit 6
// lets one second pass afterwards. After each step the links and the routing table must be
// consistent, and whatever the frames, the links give every packet back to the pool once the
// stack is gone.

#include "signalling/LAPD_NT.h"
#include "tests/net/Loop.h"

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <sstream>

namespace {

class Stack : public ProtocolsFamily {
public:
    void transmit(Packet&) override {}
    void on_message(Packet&) override {}
};

Packet packet(std::uint8_t const* data, std::size_t size) {
    Packet p;
    p.reserve_head(4);
    for (std::size_t k = 0; k < size; ++k)
        p.put8(data[k]);
    return p;
}

// One bus from activation to its end, under the input.
void run(std::uint8_t const* data, std::size_t size) {
    FrozenClock clock;
    Stack stack;
    auto* nt = new ISDN::LAPD_NT;
    nt->set_log(2);
    stack.add_protocol_tail(nt);
    nt->local_activate();
    static std::uint8_t const request[] = {0xFC, 0xFF, 0x03, 0x0F, 0x01, 0x02, 0x01, 0xFF};
    for (int k = 0; k < 3; ++k) {
        Packet p = packet(request, sizeof request);
        nt->receive(p);
    }
    for (std::size_t at = 0; at < size;) {
        std::uint8_t const kind = data[at++];
        std::size_t length = kind & 0x3F;
        if (length > size - at)
            length = size - at;
        Packet p = packet(data + at, length);
        if (kind & 0x80)
            nt->message(p);
        else
            nt->receive(p);
        at += length;
        if (kind & 0x40)
            clock.advance(1000);
        if (!nt->consistent())
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    static std::ostringstream sink;
    static std::streambuf* const saved = std::clog.rdbuf(sink.rdbuf());
    (void)saved;
    sink.str("");
    unsigned const free_before = Packet_allocator::free_count();
    run(data, size);
    if (Packet_allocator::free_count() != free_before)
        __builtin_trap();
    return 0;
}
