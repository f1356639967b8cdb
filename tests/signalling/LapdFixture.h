// A LAPD layer alone in a stack, over a channel that records each frame, with the loop's clock
// frozen so the tests move the timers.
#pragma once

#include "LapdCapture.h"

#include "hardware/HDLC.h"
#include "net/Protocol.h"
#include "signalling/LAPD.h"
#include "tests/net/Loop.h"

#include <string>
#include <vector>

// Octets as "02 01 7F".
std::string hex(Bytes const& bytes);
std::string hex(Packet const& p);
Bytes bytes_of(std::string const& hex_text);
// A packet of the octets, with no head room.
Packet packet_of(std::string const& hex_text);
// Hands a layer-3 message down the stack as the slot does, after the stack's head room.
void send_down(ProtocolsFamily& stack, Bytes const& message);

class RecordingChannel : public GenericHDLC {
public:
    bool hdlc_transmit(Packet& p) override;
    bool is_open() const override { return true; }
    bool is_ready() const override { return !refuse; }

    // Frames taken since the last call, joined by " | ".
    std::string take();

    bool refuse = false;
    std::vector<Bytes> sent;
    LapdCapture capture; // every frame taken
};

// The slot's side of the stack: what the layer hands up, in order.
class RecordingStack : public ProtocolsFamily, public ISDN::LAPD::Notify {
public:
    void on_activated(Protocol*) override { events.push_back("up"); }
    void on_deactivated(Protocol*, Status status) override;
    void on_status(Status status) override { events.push_back("status " + status->message()); }
    void on_message(Packet& p) override { messages.push_back(hex(p)); }
    void OnLAPD_FlowStatusChange(ISDN::LAPD* layer) override;

    // Events since the last call, joined by " | ".
    std::string take();

    std::vector<std::string> events;
    std::vector<std::string> messages;
    std::vector<int> flow;
};

// One link under test; the tests build one per case.
class Link {
public:
    explicit Link(ISDN::Side::type side = ISDN::Side::user, unsigned log = 0);

    ISDN::LAPDFullState const& state() const { return lapd->full_state(); }
    void rx(Bytes const& frame);
    void rx(std::string const& hex_text) { rx(bytes_of(hex_text)); }
    // A layer-3 message with the stack's head room, its octets counted from `first`.
    void send(unsigned char first, unsigned size = 3);
    void send(Bytes const& message);
    void advance(unsigned ms) { clock.advance(ms); }

    // The peer's frames, C/R set for its side.
    Bytes u(unsigned char modifier, bool pf, bool command) const;
    Bytes s(unsigned char type, bool pf, unsigned nr, bool command) const;
    Bytes i(unsigned ns, unsigned nr, bool p, Bytes const& info = {0x08, 0x01, 0x01, 0x05}) const;

    // Brings the link to the state: 3 as built, 4 after DL-ESTABLISH, 5 after a release asked
    // for from state 6, 6 established through our SABME and the peer's UA, 7 after T203.
    void to_state(unsigned target);
    // Acknowledges everything sent so far, as the peer's RR response.
    void ack_all();

    FrozenClock clock;
    CapturedStreams streams;
    RecordingChannel channel;
    RecordingStack stack;
    ISDN::LAPD* lapd;
    ISDN::Side::type side;
};
