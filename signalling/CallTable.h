// The calls open between the terminals of a basic-rate bus and the slot above it, as the
// network side of the bus routes their messages.
//
// Terminals number their calls each on their own link; the slot sees one set of values. A call
// a terminal starts keeps its value toward the slot unless another call already goes there with
// it, when it gets the lowest free one. A call the slot offers (a broadcast SETUP) is held by
// every terminal that responded: the first CONNECT gets the call, and the slot's releases of the
// others (RELEASE, cause 26) go one to each of them.
//
// Each entry is one terminal's part in one call, in one phase (`Phase`); `effect` says what every
// message does to it and `targets` which entries a message of the slot reaches. Entries are kept
// by the terminal's TEI, so a call outlives the terminal's link: the slot's messages for a
// terminal that went away are kept with its call and reach it when it comes back on its TEI; a
// message that reached nobody changes nothing, so the slot's repeat finds the call as the first
// did.
//
// What no longer routes lives apart: a call that is over leaves the routing at once, but stays
// `closing` until its link has its last message acknowledged, so a link that ends first hands the
// message back for the terminal's return; what was kept for a terminal away of a call that is
// over stays `left` for it, outside the routing. Kept messages are bounded a call and in all,
// since every link and every message of the controller draws on the same packet pool.
#pragma once

#include "net/Packet.h"

#include <bitset>
#include <iosfwd>
#include <vector>

namespace ISDN {

// What the routing reads of a Q.931 message, `at` octets into the packet: its call reference
// (octet 2 gives its length, the message type follows it), the cause of its Cause element and the
// state of its Call state element. Only a one-octet reference other than the global one names a
// call the table follows; the dummy reference, the global one and longer ones pass as they are.
struct CallMessage {
    unsigned length = 0;     // of the call reference
    unsigned char first = 0; // the first octet of the reference, flag included
    int type = -1;           // -1 when the message ends before its type
    int cause = -1;          // -1 without a Cause element
    int state = -1;          // -1 without a Call state element

    static CallMessage of(Packet const& msg, unsigned at = 0);

    bool followed() const { return length == 1 && (first & 0x7F) != 0 && type >= 0; }
    unsigned char value() const { return first & 0x7F; }
    bool flag() const { return first & 0x80; }
    // Tells references that are not followed apart well enough to route an answer back.
    unsigned short key() const { return static_cast<unsigned short>(length << 8 | value()); }
};

class CallTable {
public:
    // Calls the table routes: far more than eight terminals keep open. Calls of terminals that
    // went away make room for new ones, oldest first; live calls never do.
    static constexpr unsigned limit = 256;
    // The slot's messages kept for one call of a terminal away, and for all of them: one
    // sixteenth of the packet pool. The oldest go first.
    static constexpr unsigned kept_limit = 4;
    static constexpr unsigned kept_total = packet_pool_size / 16;
    // Q.931 Table 9-1: T305 and T308 of the network side. Once the slot's call ends with one
    // responder's clearing, the table times each other responder's part itself, `slack_ms` after
    // the slot would, so the slot's own timers go first while it still holds the call. A RELEASE
    // sooner than `repeat_ms` after the last that reached a part is not the slot's T308 repeat.
    static constexpr unsigned t305_ms = 30000;
    static constexpr unsigned t308_ms = 4000;
    static constexpr unsigned slack_ms = 2000;
    static constexpr unsigned repeat_ms = 3000;
    // The longest a part outlives the slot's DISCONNECT when its terminal never answers.
    static constexpr unsigned clearing_ms = t305_ms + t308_ms + 2 * slack_ms;

    // What the table needs of the bus's links.
    class Links {
    public:
        // Whether a terminal holds the TEI on the bus now.
        virtual bool on_bus(unsigned char tei) const = 0;
        // Whether the TEI's link still holds a message of the call, unsent or unacknowledged;
        // `flag` is that of the call reference as the message carries it.
        virtual bool holds(unsigned char tei, unsigned char value, bool flag) const = 0;
        // Hands a message to the TEI's link, its reference rewritten to `value`, the first
        // `header` octets left out; false when that needs a buffer the pool has not got.
        virtual bool send(unsigned char tei, unsigned char value, Packet const& msg,
                          unsigned header) = 0;
        // A message of the table's own to the slot.
        virtual void to_slot(Packet& msg) = 0;

    protected:
        ~Links() = default;
    };

    explicit CallTable(Links& links) : links(links) {}

    void set_log(unsigned log) { log_ = log; }
    void PutHeader(std::ostream& os) const;

    // A terminal's message of a followed call: the value it goes to the slot with, 0 when it does
    // not go up (dropped, or answered by the table itself).
    unsigned char up(unsigned char tei, CallMessage const& m);
    // A message of the slot's of a followed call: sent to the terminals it reaches, kept for
    // those that went away; false when no call holds it.
    bool down(Packet const& msg, CallMessage const& m);
    // The slot offers a new call with this value, so it holds the old one no longer.
    void offered(unsigned char value);
    // A message the link of a terminal that went away still held, or had not had acknowledged,
    // `header` octets into the packet: it waits for the terminal to come back.
    void take_back(unsigned char tei, Packet const& msg, unsigned header);
    // The TEI's link ended, after handing back what it held.
    void went_away(unsigned char tei);
    // After every event of the bus: what was kept for terminals on the bus goes to them, in the
    // order it came (they came back, or buffers did), and calls that are over leave once their
    // links hold none of their messages.
    void settle();
    // A new terminal took the TEI: the calls left on it are nobody's on the bus any more.
    void forget(unsigned char tei);
    void clear();

    // The calls on the bus: routed, or over and awaiting their last acknowledgement.
    unsigned size() const { return static_cast<unsigned>(calls.size() + closing.size()); }
    unsigned kept() const;
    unsigned kept(unsigned char tei) const;
    // The value the slot sees for a call a terminal starts with `value`: the value itself, or
    // the lowest one free when another call already goes to the slot with it; 0 when none is
    // free.
    unsigned char slot_value_for(unsigned char value) const;
    // Each call, as "64:7 ringing": TEI ("-" for none), the terminal's value, the slot's in
    // brackets where it differs, the phase, the messages kept; then the calls closing and what was
    // left for terminals away.
    void describe(std::ostream& os) const;
    // No value toward the slot given to two calls terminals started, at most one terminal chosen
    // for a call, no call twice, kept messages within their bounds and only for terminals.
    bool consistent() const;

private:
    // A terminal's part in a call, as Q.931's call states of the two sides meet in it.
    enum class Phase : unsigned char {
        calling,       // its SETUP went up; the slot has not answered yet
        open,          // its own call, answered
        ringing,       // the slot's offer, which it responded to; nobody answered yet
        chosen,        // the slot's offer, which it answered first
        not_chosen,    // the slot's offer, which another answered first: its RELEASE 26 is due
        disconnecting, // it sent DISCONNECT: the slot's RELEASE is due
        releasing,     // it sent RELEASE: the slot's RELEASE COMPLETE is due
        released,      // the slot's RELEASE reached it: its RELEASE COMPLETE is due
        excluded,      // released as not chosen (cause 26): only its RELEASE COMPLETE goes up
    };
    // How a message ends a terminal's part in a call.
    enum class End : unsigned char {
        none,
        now,      // the terminal's own last word: nothing more for it
        delivered // the slot's last word: the call leaves once the terminal has it
    };
    // What a message does to the entry it reaches.
    struct Effect {
        Phase next;
        End end = End::none;
        bool passes = true; // a terminal's message goes up
    };
    // A question of the terminal's that awaits the slot's answer, beside the phase.
    enum class Asked : unsigned char { nothing, status_enquiry, status };
    static constexpr unsigned char no_tei = 0xFF;

    struct Kept {
        unsigned long order; // of all messages kept, so a terminal gets them in turn
        int type;
        Packet msg;
        unsigned header; // octets before the message
    };

    // A call that no longer routes, as its terminal's link numbers it: `flag` is that of the
    // slot's messages. One closing is over while its terminal's link still holds its last
    // messages; what the terminal says of it meanwhile answers them, and goes up as the call's.
    struct Over {
        unsigned char tei;
        unsigned char value;
        unsigned char slot_value;
        bool flag;

        bool same_call(Over const& other) const {
            return tei == other.tei && value == other.value && flag == other.flag;
        }
    };
    struct Call {
        Call(unsigned char tei, unsigned char value, unsigned char slot_value, bool terminals,
             Phase phase)
            : tei(tei), value(value), slot_value(slot_value), terminals(terminals), phase(phase) {}

        unsigned char tei;        // the terminal's; `no_tei` once it dropped the call or left
        unsigned char value;      // as the terminal numbers it
        unsigned char slot_value; // as the slot sees it
        bool terminals;           // started by the terminal, else offered by the slot
        Phase phase;
        Asked asked = Asked::nothing;
        // Of the slot's RELEASE that reached it: its cause, the phase it ended (a link that hands
        // the RELEASE back undoes it), and when, so repeats go to those released longest ago.
        int cause = -1;
        Phase before = Phase::open;
        unsigned long released_at = 0;
        std::vector<Kept> kept;

        // The call once it no longer routes; the slot's messages of it carry flag 1 when the
        // terminal started it.
        Over over() const { return Over{tei, value, slot_value, terminals}; }
    };
    // A message kept for a terminal away, of a call that no longer routes.
    struct Left {
        Over call;
        Kept kept;
    };

    static Effect effect(Phase phase, bool offered, bool answered, bool from_slot,
                         CallMessage const& m);
    bool apply(Call& call, bool from_slot, CallMessage const& m);
    std::vector<Call*> targets(CallMessage const& m);
    Call* release26_target(std::vector<Call*> const& holders);
    unsigned char unheld(unsigned char tei, CallMessage const& m);
    void answer(unsigned char tei, unsigned char value, int type, int cause);
    void reach(Call& call, Packet const& msg, unsigned header, CallMessage const& m);
    void keep(Call& call, Packet const& msg, unsigned header);
    void deliver(unsigned char tei);
    void drop_terminal(Call& call);
    void to_slot_as_terminal(Call const& call, int type, int cause);
    void leave(Call& call);
    void close(Call& call);
    void add_closing(Over call);
    void end_calls_away(unsigned char value);
    void bound_kept();
    void send_to_slot();
    // An entry ends within an operation and leaves `calls` at its end, so pointers to the others
    // hold meanwhile.
    void doom(Call& call);
    bool doomed(Call const& call) const;
    void purge();
    Call* find(unsigned char tei, unsigned char value, bool terminals);
    Call* open(Call call);
    bool away(Call const& call) const { return call.tei != no_tei && !links.on_bus(call.tei); }
    bool waiting(unsigned char tei) const;
    bool uses_slot_value(unsigned char value) const;
    void log_drop(char const* why, unsigned value) const;
    void log_drop_kept(unsigned value) const;

    Links& links;
    unsigned log_ = 0;
    unsigned long kept_order = 0;
    unsigned long release_order = 0;
    std::vector<Call> calls; // oldest first
    std::vector<Call const*> ending;
    std::vector<Over> closing;
    std::vector<Left> left;       // oldest first
    std::bitset<128> answered;    // offered values some terminal answered
    std::vector<Packet> for_slot; // the table's own messages, sent once it is settled
};

} // namespace ISDN
