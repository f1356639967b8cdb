// Feeds arbitrary frames from a basic-rate bus to the network side's TEI manager with three
// terminals assigned, and messages from layer 3 between them. Input: a mode octet, then frames
// each preceded by its length octet; a length octet with bit 7 set marks a layer-3 message
// instead, and bit 6 lets one second pass afterwards. A layer-3 message of two octets or more is
// the slot's: the octet after its length octet tells in bits 0-2 how long the slot took to send
// it, from at once to a spike of 900 ms, the virtual time that passes before it is handed down,
// so the call table meets a slot whose answers take a varying time. An empty layer-3 message makes
// the packet pool short, or gives it back; one of a single octet lets that many seconds pass, for
// the call table's own clock. The mode octet's bits 0-4 are the buffers a short pool leaves
// free, bit 5 makes the pool short once the terminals are assigned, and bits 6-7 the steps for
// which the stack below holds on to each frame it is given, as a channel's transmit queue does.
// After each step the links and the routing table must be consistent: among the table's own
// invariants, nothing went to a terminal before what was kept for it and due first, and a
// terminal away keeps the final message of its call. A message of a followed call goes to a
// terminal only with a call reference that terminal used itself since it took its TEI, the flag
// the other way: what was left of an old terminal's calls never reaches a new one on the TEI.
// A check request to every TEI goes out only once the window (T201) of every check request before
// it has run; a TEI held is removed for a check answer, as held by two terminals, only within the
// window of a check request for it that went out; a TEI whose removal went out goes to a terminal
// again only by an identity request, never by the terminal's frame or check answer. Whatever the
// frames, the links give every packet back to the pool once the stack is gone.

#include "core/Time.h"
#include "signalling/LAPD.h"
#include "signalling/LAPD_NT.h"
#include "tests/net/Loop.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iostream>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

namespace {

constexpr unsigned char identity_request = 1;
constexpr unsigned char check_response = 5;

// The call references each terminal used in its messages up, by TEI, since a terminal took the
// TEI; the messages of followed calls that went to a terminal on one it never used.
class Calls {
public:
    // A frame of a terminal's: an I frame's message names a call of its.
    void heard(Packet const& frame) {
        if (frame.length() < 4)
            return;
        unsigned char const address = ISDN::octet(frame, 0);
        unsigned char const tei = ISDN::octet(frame, 1);
        // An I frame is a command, C/R 0 from the terminal side.
        if ((address & 3) != 0 || !(tei & 1) || tei >> 1 == group ||
            (ISDN::octet(frame, 2) & 1) != 0)
            return;
        ISDN::CallMessage const m = ISDN::CallMessage::of(frame, 4);
        if (m.followed())
            used[tei >> 1].set(m.first);
    }
    // A frame of ours: an I frame's message goes on a reference the terminal used, the flag the
    // other way; a TEI assigned or removed is a new terminal's next.
    void sent(Packet const& frame) {
        if (frame.length() < 4)
            return;
        unsigned char const tei = ISDN::octet(frame, 1) >> 1;
        if (ISDN::octet(frame, 0) == 0xFE && tei == group && frame.length() >= 8 &&
            ISDN::octet(frame, 3) == 0x0F) {
            unsigned char const type = ISDN::octet(frame, 6);
            unsigned char const ai = ISDN::octet(frame, 7) >> 1;
            if (type == identity_assigned || type == identity_remove) {
                for (unsigned k = 0; k < used.size(); ++k)
                    if (ai == group || k == ai)
                        used[k].reset();
            }
            return;
        }
        if (ISDN::octet(frame, 0) != 0x02 || tei == group || (ISDN::octet(frame, 2) & 1) != 0)
            return;
        ISDN::CallMessage const m = ISDN::CallMessage::of(frame, 4);
        if (m.followed() && !used[tei].test(m.first ^ 0x80))
            stray = true;
    }
    bool stray = false;

private:
    static constexpr unsigned char group = 127;
    static constexpr unsigned char identity_assigned = 2;
    static constexpr unsigned char identity_remove = 6;
    std::array<std::bitset<256>, 128> used;
};

// The TEI management frames of ours that went out: by TEI, when it was last asked to answer a
// check, and whether its removal went out since a terminal last held it.
class Teis {
public:
    // A terminal's frame to the TEI manager: its message type and Ai, else 0.
    static std::pair<unsigned char, unsigned char> management(Packet const& frame) {
        if (frame.length() < 8 || (ISDN::octet(frame, 0) | 2) != 0xFE ||
            ISDN::octet(frame, 1) != 0xFF || ISDN::octet(frame, 2) != 0x03 ||
            ISDN::octet(frame, 3) != 0x0F)
            return {0, 0};
        return {ISDN::octet(frame, 6), static_cast<unsigned char>(ISDN::octet(frame, 7) >> 1)};
    }
    void sent(Packet const& frame) {
        if (frame.length() < 8 || ISDN::octet(frame, 0) != 0xFE || ISDN::octet(frame, 1) != 0xFF ||
            ISDN::octet(frame, 3) != 0x0F)
            return;
        unsigned char const type = ISDN::octet(frame, 6);
        unsigned char const ai = ISDN::octet(frame, 7) >> 1;
        if (type == check_request) {
            for (unsigned char k = 0; ai == group && k <= group; ++k)
                overlap = overlap || asked(k);
            asked_at[ai] = Mux::milliseconds();
        } else if (type == identity_remove && ai == group) {
            removed.set();
        } else if (type == identity_remove) {
            removed.set(ai);
        }
    }
    // A check request for the TEI went out less than its window ago.
    bool asked(unsigned char tei) const {
        auto const within = [](std::optional<unsigned> const& at) {
            return at && Mux::milliseconds() - *at < ISDN::LAPD_NT_user::check_ms;
        };
        return within(asked_at[tei]) || within(asked_at[group]);
    }
    std::bitset<128> removed;
    bool overlap = false; // a check of every TEI went out in the window of an earlier request

private:
    static constexpr unsigned char group = 127;
    static constexpr unsigned char check_request = 4;
    static constexpr unsigned char identity_remove = 6;
    std::array<std::optional<unsigned>, 128> asked_at;
};

class Stack : public ProtocolsFamily {
public:
    explicit Stack(unsigned hold_steps) : hold_steps(hold_steps) {}
    void transmit(Packet& p) override {
        calls.sent(p);
        teis.sent(p);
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
    Calls calls;
    Teis teis;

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

// The slot's reply times that a message's delay octet picks from, in ms: a quick answer, one
// over a loaded link, and the spikes of one.
constexpr unsigned reply_ms[] = {0, 2, 10, 30, 80, 200, 500, 900};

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
        bool assigning = false;
        std::size_t length = kind & 0x3F;
        if ((kind & 0x80) && length >= 2 && at < size)
            clock.advance(reply_ms[data[at++] & 7]);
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
            else if (built) {
                stack.calls.heard(p);
                auto const [type, ai] = Teis::management(p);
                bool const held = nt->find_Tei(ai) != nullptr;
                std::bitset<128> const removed = stack.teis.removed;
                stack.teis.removed.reset();
                nt->receive(p);
                if (type == check_response && held && stack.teis.removed.test(ai) &&
                    !stack.teis.asked(ai))
                    __builtin_trap();
                stack.teis.removed |= removed;
                assigning = type == identity_request;
            }
        }
        at += length;
        if (kind & 0x40)
            clock.advance(1000);
        stack.next_step();
        if (!nt->consistent() || stack.calls.stray || stack.teis.overlap)
            __builtin_trap();
        for (unsigned k = 0; k < ISDN::LAPD_NT::users_count; ++k) {
            ISDN::LAPD_NT_user const& u = nt->user(k);
            if (!u.is_assigned())
                continue;
            if (stack.teis.removed.test(u.get_Tei()) && !assigning)
                __builtin_trap();
            stack.teis.removed.reset(u.get_Tei());
        }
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
