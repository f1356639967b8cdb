// The calls open between the terminals of a basic-rate bus and the slot above it, as the
// network side of the bus routes their messages.
//
// Terminals number their calls each on their own link; the slot sees one set of values. A call
// a terminal starts keeps its value toward the slot unless another open call already goes there
// with it, when it gets the lowest free one. A call the slot offers (a broadcast SETUP) is held
// by every terminal that responded: the first CONNECT gets the call, and the slot's releases of
// the others (RELEASE, cause 26) go one to each of them.
//
// Entries are kept by the terminal's TEI, so a call outlives the terminal's link. The slot's
// messages for a terminal that went away are kept with its call, a few a call, and reach it when
// it comes back on its TEI; a message that reached nobody changes nothing in the routing, so the
// slot's repeat finds the call as the first did. A call the slot gives up meanwhile leaves its
// RELEASE for the terminal, which would otherwise go on ringing.
#pragma once

#include "net/Packet.h"

#include <functional>
#include <iosfwd>
#include <vector>

namespace ISDN {

// What the routing reads of a Q.931 message: its call reference (octet 2 gives its length, the
// message type follows it), the cause of its Cause element and the state of its Call state
// element. Only a one-octet reference other than the global one names a call the table
// follows; the dummy reference, the global one and longer ones pass as they are.
struct CallMessage {
    unsigned length = 0;     // of the call reference
    unsigned char first = 0; // the first octet of the reference, flag included
    int type = -1;           // -1 when the message ends before its type
    int cause = -1;          // -1 without a Cause element
    int state = -1;          // -1 without a Call state element

    static CallMessage of(Packet const& msg);

    bool followed() const { return length == 1 && (first & 0x7F) != 0 && type >= 0; }
    unsigned char value() const { return first & 0x7F; }
    bool flag() const { return first & 0x80; }
    // Tells references that are not followed apart well enough to route an answer back.
    unsigned short key() const { return static_cast<unsigned short>(length << 8 | value()); }
};

class CallTable {
public:
    // Calls the table holds: far more than eight terminals keep open. Calls of terminals that
    // went away make room for new ones, oldest first; live calls never do.
    static constexpr unsigned limit = 256;
    // The slot's messages kept for a call whose terminal went away; the oldest goes first.
    static constexpr unsigned kept_limit = 4;

    // Whether a terminal holds the TEI on the bus now.
    using OnBus = std::function<bool(unsigned char tei)>;
    // Hands a message of the slot to the terminal on the bus, to go with the terminal's value.
    using Send = std::function<void(unsigned char tei, unsigned char value, Packet& msg)>;

    CallTable(OnBus on_bus, Send send);

    void set_log(unsigned log) { log_ = log; }
    void PutHeader(std::ostream& os) const;

    // A terminal's message of a followed call: the value it goes to the slot with, 0 when it
    // is dropped.
    unsigned char up(unsigned char tei, CallMessage const& m);
    // A message of the slot's of a followed call: sent to the terminals it reaches, kept for
    // those that went away; false when no call holds it.
    bool down(Packet const& msg, CallMessage const& m);
    // The slot offers a new call with this value, so it holds the old one no longer.
    void offered(unsigned char value);
    // A message the link of a terminal that went away still held, or had not had acknowledged:
    // it waits with the slot's later ones for the terminal to come back.
    void take_back(unsigned char tei, Packet const& msg);
    // The terminal is back on its TEI: what was kept for it goes now, in the order it came.
    void returned(unsigned char tei);
    // A new terminal took the TEI: the calls left on it are nobody's on the bus any more.
    void forget(unsigned char tei);
    void clear() { calls.clear(); }

    // The calls the slot holds.
    unsigned size() const;
    unsigned kept() const;
    // The messages kept for the terminal of this TEI.
    unsigned kept(unsigned char tei) const;
    // The value the slot sees for a call a terminal starts with `value`: the value itself, or
    // the lowest one free when another open call already goes to the slot with it; 0 when none
    // is free.
    unsigned char slot_value_for(unsigned char value) const;
    // No value toward the slot given to two calls terminals started, at most one terminal
    // chosen for a call, no call twice, messages kept only for terminals off the bus.
    bool consistent() const;

private:
    // What a terminal's own clearing of a call waits for from the slot.
    enum class Awaits : unsigned char {
        nothing,
        release,          // it sent DISCONNECT
        release_complete, // it sent RELEASE
    };
    static constexpr unsigned char gone = 0xFF;

    struct Kept {
        unsigned long order; // of all messages kept, so a returning terminal gets them in turn
        int type;
        Packet msg;
    };

    // One open call of one terminal. The terminal's calls carry flag 0 up from it, the slot's
    // calls flag 1.
    struct Call {
        Call(unsigned char tei, unsigned char value, unsigned char slot_value, bool terminals)
            : tei(tei), value(value), slot_value(slot_value), terminals(terminals) {}

        unsigned char tei;        // the terminal's; `gone` once another terminal took the TEI
        unsigned char value;      // as the terminal numbers it
        unsigned char slot_value; // as the slot sees it
        bool terminals;           // started by the terminal, else offered by the slot
        bool chosen = false;      // an offered call this terminal answered first
        bool released = false;    // the terminal was handed the slot's RELEASE
        bool excluded = false;    // as a responder not chosen: only its RELEASE COMPLETE goes up
        bool asked = false;       // its STATUS ENQUIRY awaits the slot's STATUS
        Awaits awaits = Awaits::nothing;
        // The slot released it twice while the terminal was away, and so gave it up (T308):
        // only the RELEASE kept for the terminal remains of it.
        bool ended = false;
        bool done = false; // to leave the table
        std::vector<Kept> kept;
    };

    std::vector<Call*> answered_call(unsigned char slot_value);
    std::vector<Call*> offered_call(CallMessage const& m);
    void reach(Call& call, Packet const& msg, CallMessage const& m);
    void keep(Call& call, Packet const& msg);
    void drop(char const* why, unsigned char value) const;
    Call* find(unsigned char tei, unsigned char value, bool terminals);
    Call const* chosen_of(unsigned char value) const;
    bool uses_slot_value(unsigned char value) const;
    bool away(Call const& call) const { return call.tei != gone && !on_bus(call.tei); }
    Call* open(Call call);
    void end_done();

    OnBus on_bus;
    Send send;
    unsigned log_ = 0;
    unsigned long kept_order = 0;
    std::vector<Call> calls; // oldest first
};

} // namespace ISDN
