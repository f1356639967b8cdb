// Feeds arbitrary frames from a basic-rate bus to the network side's TEI manager with three
// terminals assigned, and messages from layer 3 between them. Input: a mode octet, then frames
// each preceded by its length octet; a length octet with bit 7 set marks a layer-3 message
// instead, and bit 6 lets one second pass afterwards. An empty layer-3 message makes the packet
// pool short, or gives it back; one of a single octet lets that many seconds pass, for the call
// table's own clock. The mode octet's bits 0-4 are the buffers a short pool leaves
// free, bit 5 makes the pool short once the terminals are assigned, and bits 6-7 the steps for
// which the stack below holds on to each frame it is given, as a channel's transmit queue does.
// After each step the links and the routing table must be consistent: among the table's own
// invariants, nothing went to a terminal before what was kept for it and due first, and a
// terminal away keeps the final message of its call. Whatever the frames, the links give every
// packet back to the pool once the stack is gone.

#include "signalling/LAPD_NT.h"
#include "tests/net/Loop.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iostream>
#include <sstream>
#include <utility>
#include <vector>

namespace {

class Stack : public ProtocolsFamily {
public:
    explicit Stack(unsigned hold_steps) : hold_steps(hold_steps) {}
    void transmit(Packet& p) override {
        if (hold_steps != 0)
            held.emplace_back(step + hold_steps, p);
    }
    void on_message(Packet&) override {}
    // The frames held long enough go.
    void next_step() {
        ++step;
        while (!held.empty() && held.front().first <= step)
            held.pop_front();
    }

private:
    unsigned const hold_steps;
    unsigned step = 0;
    std::deque<std::pair<unsigned, Packet>> held;
};

// The pool's free buffers but a few, held while the pool is short.
class ShortPool {
public:
    explicit ShortPool(std::size_t left) : left(left) {}
    void toggle() {
        if (is_short) {
            hoard.clear();
        } else {
            hoard = hold_every_buffer();
            hoard.resize(hoard.size() - std::min(left, hoard.size()));
        }
        is_short = !is_short;
    }

private:
    std::size_t const left;
    bool is_short = false;
    std::vector<Packet> hoard;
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
    if (size == 0)
        return;
    std::uint8_t const mode = data[0];
    FrozenClock clock;
    Stack stack(mode >> 6);
    auto* nt = new ISDN::LAPD_NT;
    nt->set_log(2);
    stack.add_protocol_tail(nt);
    nt->local_activate();
    static std::uint8_t const request[] = {0xFC, 0xFF, 0x03, 0x0F, 0x01, 0x02, 0x01, 0xFF};
    for (int k = 0; k < 3; ++k) {
        Packet p = packet(request, sizeof request);
        nt->receive(p);
    }
    ShortPool pool(mode & 0x1F);
    if (mode & 0x20)
        pool.toggle();
    for (std::size_t at = 1; at < size;) {
        std::uint8_t const kind = data[at++];
        std::size_t length = kind & 0x3F;
        if (length > size - at)
            length = size - at;
        if ((kind & 0x80) && length == 0) {
            pool.toggle();
        } else if ((kind & 0x80) && length == 1) {
            clock.advance(data[at] * 1000u);
        } else {
            // A frame or message that finds no buffer never comes this far.
            Packet p;
            bool built = true;
            try {
                p = packet(data + at, length);
            } catch (std::bad_alloc const&) {
                built = false;
            }
            if (built && (kind & 0x80))
                nt->message(p);
            else if (built)
                nt->receive(p);
        }
        at += length;
        if (kind & 0x40)
            clock.advance(1000);
        stack.next_step();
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
