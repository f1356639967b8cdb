// What the SS7 link tests share: signal units as bytes, a channel that records what the link
// sends, the layer above that records what the link reports, and a pinned clock that moves
// only when a test says so.
#pragma once

#include "LapdCapture.h"
#include "signalling/SLC.h"
#include "tests/core/LoopHelpers.h"

#include <string>
#include <vector>

namespace ss7test {

Packet ToPacket(Bytes const& bytes);
Bytes ToBytes(Packet const& p);

// One unit as the far end sends it; li < 0 gives the LI that matches the content.
Bytes Unit(unsigned bsn, bool bib, unsigned fsn, bool fib, Bytes const& content = {}, int li = -1);
// Every LSSU leaves with BSN 127, BIB 1, FSN 127, FIB 1.
Bytes Lssu(unsigned char status);

class RecordingChannel : public GenericHDLC {
public:
    bool hdlc_transmit(Packet& p) override;
    bool is_open() const override { return true; }
    bool is_ready() const override { return accept; }

    // The units sent since the last call.
    std::vector<Bytes> take();

    bool accept = true;
    std::vector<Bytes> units;
};

// The layer above the link: its reports as text, its MSUs as bytes.
class Upper : public ProtocolsFamily {
public:
    void on_activated(Protocol*) override { events.push_back("in service"); }
    void on_deactivated(Protocol*, Status status) override {
        events.push_back("out of service: " + status->message());
    }
    void on_message(Packet& p) override { msus.push_back(ToBytes(p)); }

    std::vector<std::string> events;
    std::vector<Bytes> msus;
};

// The loop's clock, moved by hand; each move fires the timers that fell due.
class ManualClock {
public:
    void advance(unsigned long long ms) {
        now_ += ms;
        clock.set(now_);
        multiplexer.timers_schedule();
    }
    unsigned long long now() const { return now_; }

private:
    unsigned long long now_ = 1000;
    PinnedClock clock{now_};
};

} // namespace ss7test
