// Feeds the TPKT layer a byte stream in arbitrary chunks, with pauses between them, and checks
// every delivered body against a reference model of the framing.
//
// An input is a run of records: a control octet, a length octet and that many octets of the
// stream (fewer at the end of the input). The control octet, taken modulo the number of pauses,
// picks how long the clock moves on before the chunk arrives.

#include "core/Multiplexer.h"
#include "core/Time.h"
#include "net/Tpkt.h"
#include "tests/support/Silence.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bodies = std::vector<std::string>;

// The framing as a byte-at-a-time reading of the stream: a frame is 03, 00 and a 16-bit
// big-endian length counting the four header octets; a partial frame is dropped once no byte
// came for the timeout.
class Model {
public:
    void Chunk(std::uint8_t const* data, std::size_t size) {
        quiet = 0;
        for (std::size_t i = 0; i < size; ++i)
            Octet(data[i]);
    }
    void Pause(unsigned int ms) {
        quiet += ms;
        if (quiet < Tpkt_protocol::partial_timeout_ms)
            return;
        header.clear();
        body.reset();
    }
    Bodies bodies;

private:
    struct Body {
        std::size_t wanted;
        std::string octets;
    };

    void Octet(std::uint8_t octet) {
        if (body) {
            body->octets += static_cast<char>(octet);
            return Complete();
        }
        // A wrong start octet is skipped alone; a wrong second octet ends the header with it.
        if ((header.empty() && octet != 3) || (header.size() == 1 && octet != 0)) {
            header.clear();
            return;
        }
        header += static_cast<char>(octet);
        if (header.size() < 4)
            return;
        std::size_t const total =
            static_cast<std::uint8_t>(header[2]) * 256u + static_cast<std::uint8_t>(header[3]);
        header.clear();
        if (total < 4)
            return;
        body = Body{total - 4, std::string()};
        Complete();
    }
    void Complete() {
        if (body->octets.size() < body->wanted)
            return;
        bodies.push_back(body->octets);
        body.reset();
    }

    std::string header;
    std::optional<Body> body;
    unsigned int quiet = 0;
};

class Stack : public ProtocolsFamily {
public:
    Stack() { add_protocol_tail(new Tpkt_protocol); }
    void on_message(Packet& p) override {
        bodies.emplace_back(reinterpret_cast<char const*>(p.data()), p.length());
    }
    Bodies bodies;
};

// The loop's clock stands still but for the pauses, which fire the due timers.
void Advance(unsigned int ms) {
    long const us = Mux::g_tv_steady.tv_usec + static_cast<long>(ms % 1000) * 1000;
    Mux::g_tv_steady.tv_sec += ms / 1000 + us / 1000000;
    Mux::g_tv_steady.tv_usec = us % 1000000;
    multiplexer.timers_schedule();
}

constexpr unsigned int pauses[] = {0, 1, Tpkt_protocol::partial_timeout_ms - 1,
                                   Tpkt_protocol::partial_timeout_ms, 10000};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    static bool const ready = [] {
        TestSupport::Silence(std::clog);
        Mux::mux_settimeofday();
        return true;
    }();
    (void)ready;

    Model model;
    {
        Stack stack;
        std::size_t at = 0;
        while (at + 2 <= size) {
            unsigned int const pause = pauses[data[at] % std::size(pauses)];
            std::size_t const length = std::min<std::size_t>(data[at + 1], size - at - 2);
            std::uint8_t const* const chunk = data + at + 2;
            at += 2 + length;

            Advance(pause);
            model.Pause(pause);
            Packet p;
            p.reserve_head(0);
            std::copy(chunk, chunk + length, p.put(static_cast<unsigned int>(length)));
            stack.receive(p);
            model.Chunk(chunk, length);
            if (stack.bodies != model.bodies)
                std::abort();
        }
    }
    // The stack is gone: its timer must be too.
    Advance(10000);
    return 0;
}
