// The calls open between the terminals of a basic-rate bus and the slot above it, as the
// network side of the bus routes their messages.
//
// Terminals number their calls each on their own link; the slot sees one set of values. A call
// a terminal starts keeps its value toward the slot unless another call already goes there with
// it, when it gets the lowest free one. A call the slot offers (a broadcast SETUP) is held by
// every terminal that responded: the first CONNECT gets the call, and the slot's releases of the
// others (RELEASE, cause 26) go one to each of them.
//
// An offer never shares its value on the bus with a call a terminal may still hold: the slot may
// offer a value anew as soon as its call is over for it, while a terminal still says what it
// made of the old one. Such an offer goes on the bus with a value of the table's own, translated
// both ways, and what terminals say of the older call is answered here, as the network answers
// a call reference it does not hold.
//
// Each entry is one terminal's part in one call, in one phase (`Phase`); `effect` says what every
// event does to it: a message either way, a message handed back by a link that ended, another
// terminal answering first, a new terminal on the TEI, the slot offering the value anew, and the
// table's own clock. The slot's messages carry no TEI, but it answers in turn: an answer (a
// RELEASE to a DISCONNECT, a RELEASE COMPLETE to a RELEASE, a STATUS to a STATUS ENQUIRY, either
// for a call it does not hold to any message) goes to the part, routed or ended, whose question
// is the oldest unanswered one. The slot's reply time tells which questions it has heard and let
// pass, but it answers late at times: an answer no open question awaits goes to one it let pass,
// till the Q.931 time that bounds that question has run; one that none awaits reaches no
// terminal, and only the slot's other messages reach the call's holders (`targets`). What the
// slot read while it held the call, as its RELEASE of a DISCONNECT up after tells, awaits no
// answer for a call it does not hold; a STATUS it read where it held no call of the value it
// answers all the same (Q.931 5.8.11).
//
// Entries are kept by the terminal's TEI, so a call outlives the terminal's link: the slot's
// messages for a terminal that went away are kept with its part and reach it when it comes back
// on its TEI; so is the last word on a call the terminal holds and the table does not, the
// table's own answer among them. The slot's call ends with one responder's clearing and the slot
// times no other, so the table clears a responder that does not answer the slot's DISCONNECT or
// RELEASE itself, a little after the slot's own T305 or T308 would have; so it does, as a last
// resort, one still ringing when the slot holds its call no longer.
//
// A terminal's part is one record from its first message to the last acknowledgement of the
// last message for it: a part that is over leaves the routing at once, but stays until its link
// has its last message acknowledged, so a link that ends first hands the message back for the
// terminal's return, and until what was kept for its terminal away reached it. Kept messages are
// bounded a call and in all, since every link and every message of the controller draws on the
// same packet pool.
#pragma once

#include "core/Timer.h"
#include "net/Packet.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstddef>
#include <deque>
#include <iosfwd>
#include <optional>
#include <utility>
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

    // The message's call reference takes the value, its flag kept; false when that needs a
    // buffer the pool has not got.
    static bool write_value(Packet& msg, unsigned char value);
    // What a message says, but for its call reference: a T303 repeat of a SETUP says the same.
    static std::size_t digest(Packet const& msg);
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
    // the slot would, so the slot's own timers go first while it still holds the call. The
    // slot's T308 repeat of a RELEASE comes `repeat_ms` after the first left the slot: after it
    // came, less how late that one showed itself to be. A RELEASE sooner answers a question
    // instead.
    static constexpr unsigned t305_ms = 30000;
    static constexpr unsigned t308_ms = 4000;
    static constexpr unsigned slack_ms = 2000;
    static constexpr unsigned repeat_ms = t308_ms;
    // The longest a part outlives the slot's DISCONNECT when its terminal never answers.
    static constexpr unsigned clearing_ms = t305_ms + t308_ms + 2 * slack_ms;
    // Q.931 Table 9-1: a first response to an offer counts as the offer's until T312 (T303 and
    // 2 s) has run, and the slot repeats an unanswered SETUP once, a T303 after the first.
    static constexpr unsigned t303_ms = 4000;
    static constexpr unsigned t312_ms = t303_ms + 2000;
    // The slot answers a message within this, or within twice the longest it took lately: a
    // question older than that it is taken to have let pass. It may still answer it later, as
    // any answer of a controller over TCP may come late: the question stays answerable, behind
    // every open one, till the Q.931 time that bounds it has run: only a STATUS and a message
    // that may get the answer for a call the slot does not hold are let pass, and each is
    // answered within the slot's T308, as the RELEASE it would clear with.
    static constexpr unsigned reply_ms = 1000;
    // How long the table remembers when its events came: longer than any window it judges by.
    static constexpr unsigned remembered_ms = clearing_ms;

    // A message the table hands a terminal's link, its call reference as the terminal numbers
    // the call; the slot's offer goes to every terminal (`everyone`).
    struct Delivery {
        unsigned char tei;
        Packet msg;
    };
    static constexpr unsigned char everyone = 127;

    // What the table needs of the bus's links.
    class Links {
    public:
        // Whether a terminal holds the TEI on the bus now.
        virtual bool on_bus(unsigned char tei) const = 0;
        // Whether the TEI's link still holds a message of the call, unsent or unacknowledged;
        // `flag` is that of the call reference as the message carries it.
        virtual bool holds(unsigned char tei, unsigned char value, bool flag) const = 0;
        // What the table decided to send to the terminals since it last handed them over, in
        // order: the links take them all.
        virtual void deliver(std::vector<Delivery>& messages) = 0;
        // A message of the table's own to the slot.
        virtual void to_slot(Packet& msg) = 0;

    protected:
        ~Links() = default;
    };

    explicit CallTable(Links& links) : links(links) {}
    CallTable(CallTable const&) = delete;
    CallTable& operator=(CallTable const&) = delete;

    void set_log(unsigned log) { log_ = log; }
    void PutHeader(std::ostream& os) const;

    // A terminal's message of a followed call: the value it goes to the slot with, 0 when it does
    // not go up (dropped, or answered by the table itself).
    unsigned char up(unsigned char tei, CallMessage const& m);
    // A message of the slot's of a followed call, its offers included: sent to the terminals it
    // reaches, kept for those that went away; false when no call holds it.
    bool down(Packet const& msg, CallMessage const& of_slot);
    // The value an offer of the slot's has on the bus; 0 for a value that names no call there.
    unsigned char bus_value(unsigned char value) const;
    // A message the link of a terminal that went away still held, or had not had acknowledged,
    // `header` octets into the packet: it waits for the terminal to come back.
    void take_back(unsigned char tei, Packet const& msg, unsigned header);
    // The TEI's link ended, after handing back what it held.
    void went_away(unsigned char tei);
    // After every event of the bus: what was kept for terminals on the bus goes to them, in the
    // order it came (they came back, or buffers did), and calls that are over leave once their
    // links hold none of their messages.
    void settle();
    // A new terminal took the TEI, or the TEI was removed: the calls left on it are nobody's on
    // the bus any more. Each ends at once, and the slot's side of it within its answer.
    void forget(unsigned char tei);
    // Every TEI was removed.
    void forget_all();
    void clear();

    // The calls on the bus: routed, or over and awaiting their last acknowledgement.
    unsigned size() const;
    unsigned kept() const;
    unsigned kept(unsigned char tei) const;
    // The pool blocks the kept messages hold: one message kept for several terminals is one.
    unsigned kept_blocks() const;
    // The value the slot sees for a call a terminal starts with `value`: the value itself, or
    // the lowest one free when another call already goes to the slot with it; 0 when none is
    // free.
    unsigned char slot_value_for(unsigned char value) const;
    // Each call, as "64:7 ringing": TEI ("-" for none), the terminal's value, the slot's in
    // brackets where it differs, the phase, the messages kept; then the calls closing and what was
    // left for terminals away.
    void describe(std::ostream& os) const;
    // No value toward the slot given to two calls terminals started, at most one terminal chosen
    // for a call, no call twice, kept messages within their bounds and only for terminals, the
    // clock running for every part it times; no message ever sent to a terminal before one kept
    // for it and due first, and a terminal away keeping its call's final message; no bus value
    // shared by two offers the slot holds, nor by an offer and a part of another.
    bool consistent() const;

private:
    // A terminal's part in a call, as Q.931's call states of the two sides meet in it.
    enum class Phase : unsigned char {
        none,          // no part yet: what the terminal's first message of the call makes it
        open,          // its own call
        ringing,       // the slot's offer, which it responded to; nobody answered yet
        chosen,        // the slot's offer, which it answered first
        not_chosen,    // the slot's offer, which another answered first: its RELEASE 26 is due
        disconnected,  // the slot's DISCONNECT reached it: its RELEASE is due
        disconnecting, // it sent DISCONNECT: the slot's RELEASE is due
        releasing,     // it sent RELEASE: the slot's RELEASE COMPLETE is due
        released,      // the slot's RELEASE reached it: its RELEASE COMPLETE is due
        excluded,      // released as not chosen (cause 26): only its RELEASE COMPLETE goes up
        // Once it routes no more, it stays for what remains of it, until its time at most:
        over,           // its link holds its last messages, or it awaits the slot's answers
        held,           // a later part of its terminal's call took its reference: only its value
                        // toward the slot stays, while the slot may still repeat its RELEASE
        remembering,    // so too, and the slot's RELEASE reached it last: the repeat may cross
        twice,          // the slot's repeat of the RELEASE that reached it ended it
        twice_answered, // its terminal answered one of the two: the other answer stays here
    };
    enum class Event : unsigned char {
        up,            // a message of the terminal's
        down,          // a message of the slot's, or the table's own, reached the part or was kept
        reached,       // a message kept for the terminal reached its link
        handed_back,   // a RELEASE the link of a terminal that went away had not delivered
        sibling_chose, // another terminal answered the offer first
        dropped,       // the terminal dropped the call, or a new terminal took the TEI
        clock,         // the table's clock of the part ran out
        new_offer,     // the slot offers the value anew
        unknown,       // the slot said it holds the call no longer (cause 81)
        given_up,      // the slot gave the offer up before it took the answer that crossed it
        unreached,     // the slot holds no longer the offer it cleared, unknown to this part
        passed_over,   // so too, and it read past what it owed this part an answer to
        link_done,     // its link holds none of its messages any more
        abandoned,     // the slot gave the offer up with its DISCONNECT
        superseded,    // a later part of its terminal's call remembers the slot's RELEASE
    };
    // How an event ends a terminal's part in a call.
    enum class End : unsigned char {
        none,
        now,       // nothing more for it
        crossed,   // its RELEASE crossed the slot's: nothing more for it
        delivered, // the slot's last word: the part leaves once the terminal has it
        left,      // the slot holds the call no longer: only a RELEASE kept for it survives
        expired,   // so too, past the slot's times: nor does it hold its value toward the slot
    };
    // What the table's clock of a part does on entering a phase; `heard`: runs out once the
    // slot has had its reply time to hear what the part said last; `repeat`: once the slot's T308
    // repeat of the RELEASE that reached the part is past.
    enum class Clock : unsigned char { keep, t305, t308, heard, repeat, stop };
    // Whether a part that routes no more waits for its link to deliver its last messages.
    enum class Link : unsigned char { keep, holds, done };
    // A message of the table's own.
    enum class Reply : unsigned char {
        none,
        release,                  // to the terminal: the part's clock ran out
        release_complete_81,      // to the terminal: it holds no part in a call another got
        release_complete_101,     // to the terminal: its STATUS of a call it holds no part in
        status_null,              // to the terminal: its enquiry of a call it holds no part in
        disconnect_27,            // to the slot: the terminal dropped a call the slot holds open
        release_27,               // to the slot: the terminal dropped a call the slot clears
        release_complete_to_slot, // to the slot: its RELEASE of a call the terminal dropped
    };
    // A question of the terminal's that awaits the slot's answer, beside the phase: a RELEASE
    // answers a DISCONNECT, a STATUS a STATUS ENQUIRY, a RELEASE COMPLETE a RELEASE, a RELEASE
    // COMPLETE or STATUS a STATUS, unless the slot's later messages tell it found nothing to
    // object to. A response to an offer the slot heard only once it gave the call up with its
    // DISCONNECT (`response`) gets a RELEASE, in turn with the DISCONNECTs; so does an answer
    // that crossed that DISCONNECT (`answer`), whose RELEASE 26 it is first. Each other message
    // the slot has not spoken to the part since (`spoke`) may get its own answer for a call the
    // slot does not hold (a RELEASE or RELEASE COMPLETE, cause 81).
    enum class Asked : unsigned char {
        disconnect,
        status_enquiry,
        status,
        release,
        response,
        answer,
        spoke
    };
    // The messages of a part that may each get an answer for a call the slot does not hold: more
    // than a terminal sends while the slot says nothing to it.
    static constexpr unsigned spoken_limit = 8;
    // The questions of a part, each dated by the table's events (0 for none): the slot answers
    // the oldest first, whether the part is still routed or ended meanwhile. They are asked,
    // answered, let pass and dropped here alone.
    struct Questions {
        std::array<unsigned long, 6> asked{};
        std::vector<unsigned long> spoken; // oldest first
        // Those the slot was taken to have let pass, oldest first: an answer no open question
        // awaits still goes to one, till its time has run.
        struct Passed {
            Asked kind;
            unsigned long at;
            bool read = false; // an answer showed the slot read it
        };
        std::vector<Passed> passed;
        // The response question is of a response up before the slot's DISCONNECT came down,
        // which the slot may have heard before it: heard by now, it is let pass.
        bool unsure_response = false;
        // A RELEASE answered that unsure response: whether the slot also owes one to the
        // part's DISCONNECT after it, or that RELEASE answered the DISCONNECT, as it does had it
        // heard the response in time, nobody can tell.
        bool unsure_disconnect = false;
        // The RELEASE question is of one that crossed the slot's and never went up: only a stray
        // answer of the slot's comes for it, after any it surely owes another part.
        bool unsure_release = false;
        // What the part said up to this event the slot read while it held the call: a
        // DISCONNECT or RELEASE of then gets its answer as of a call the slot holds.
        unsigned long held_to = 0;
        // The messages dropped for a rejecting terminal's clearing, which the slot may have
        // read after it gave the offer up, oldest first: kept till the slot shows which.
        std::vector<Passed> maybe_held;
        // The terminal's repeat of a RELEASE the slot has yet to answer, among `spoken`: once the
        // slot answered the first, it awaits its own answer, for a call the slot holds or not.
        unsigned long release_again = 0;
        // A STATUS the terminal sent while its last still awaited the slot's answer.
        unsigned long status_again = 0;
        // The STATUS question is of one up before the slot's DISCONNECT of the offer came down,
        // which the slot may have read before it, and found nothing to object to then.
        bool unsure_status = false;
        // The STATUS question is of one up after that DISCONNECT came down: the slot, clearing
        // the call or holding it no more, objects to it however long it takes to read it.
        bool owed_status = false;

        unsigned long operator[](Asked what) const {
            if (what == Asked::spoke)
                return spoken.empty() ? 0 : spoken.front();
            return asked[static_cast<int>(what)];
        }
        // The part asks a question of the kind, at the event `at`: of `spoke`, one more, while
        // it has fewer than `spoken_limit`; of any other, the one.
        void ask(Asked what, unsigned long at);
        // The part's response came up before the slot's DISCONNECT came down: the slot may have
        // heard it before, and then never answers it.
        void ask_unsure_response(unsigned long at);
        // The slot answered the part's question of the kind: of `spoke`, its oldest.
        void answer(Asked what);
        // The slot let the part's questions of the kind up to `up_to` pass; `read`: an answer
        // showed it read them, else its time alone tells.
        void pass(Asked what, unsigned long up_to, bool read = false);
        // What the slot heard by now it let pass, as `heard` tells for a question; a question
        // let pass expires once `expired` says its time has run.
        template <typename Heard, typename Expired>
        void judge(Heard const& heard, Expired const& expired);
        // The part's messages up to `up_to` can get no answer for a call the slot does not
        // hold: it heard them while it held the call. `surely`: else, it did so had it not
        // given its offer up meanwhile.
        void drop_spoken(unsigned long up_to, bool surely = true);
        // The slot gave its offer up and may have read what came up from `from` on where it
        // held its call no longer: the messages dropped for a later clearing may still get
        // their answer as of a call it does not hold, as ones it let pass.
        void unheld_from(unsigned long from);
        // The question of the kind, of those that may get an answer for a call the slot does not
        // hold (cause 81), 0 for none.
        unsigned long of_unknown_call(Asked what) const {
            unsigned long const q = (*this)[what];
            return (what == Asked::disconnect || what == Asked::release) && q <= held_to ? 0 : q;
        }
        // A message of the slot's reached the part: it answers the question the routing took
        // for it (`kind`, asked at `answers`, 0 for none; `was_passed`: one let pass), and no
        // other but the part's other records of the same message, or what only the clearing of
        // the part answers. `each_its_own`: the slot answers each message of a call it does not
        // hold with its own RELEASE COMPLETE. The one place a question closes on an answer.
        void take(CallMessage const& m, Asked kind, unsigned long answers, bool was_passed,
                  bool each_its_own);

    private:
        void take_open(CallMessage const& m, Asked kind, unsigned long answers, bool each_its_own);

    public:
        // Whether a question of the kind is open or let pass.
        bool awaits(Asked what) const {
            return (*this)[what] != 0 ||
                   std::any_of(passed.begin(), passed.end(),
                               [what](Passed const& q) { return q.kind == what; });
        }
        bool any() const {
            return !spoken.empty() ||
                   std::any_of(asked.begin(), asked.end(), [](unsigned long q) { return q != 0; });
        }
        // What a message of the slot answers, in the order it takes the questions: of each turn
        // the oldest question any part of the call asked, of the first turn some part asked in.
        // The slot's T308 repeat and its release of a responder not chosen follow rules of
        // their own before these (`release_targets`).
        using Turns = std::vector<std::vector<Asked>>;
        static Turns answered_by(CallMessage const& m);
    };
    // What an event does to the part it reaches.
    struct Effect {
        Phase next;
        End end = End::none;
        bool passes = true; // a terminal's message goes up
        Clock clock = Clock::keep;
        Reply reply = Reply::none;
        Link link = Link::keep;
    };
    static constexpr unsigned char no_tei = 0xFF;

    struct Kept {
        unsigned long order; // of all messages kept, so a terminal gets them in turn
        int type;
        Packet msg;
        unsigned header; // octets before the message
        bool pending;    // handed back undelivered: its effect comes when it reaches the link
    };

    // A terminal's part in one call, from its first message to the last acknowledgement of the
    // last message for it. While it routes, the slot's messages of the call reach it by its
    // phase and questions; once it no longer routes (a phase from `over` on) it stays for as
    // long as anything of it remains, its time (`deadline`) at most:
    // - `on_link`: its link still holds its last messages; what the terminal says of it
    //   meanwhile answers them, and goes up as the call's. One whose questions the slot has yet
    //   to answer stays till its time: each answer reaches its terminal, and no other holder of
    //   the call.
    // - `kept`: the slot's messages waiting for its terminal to come back, or for a buffer.
    // - `remembering`: the slot's RELEASE reached it last, and its T308 repeat, which may cross
    //   the answer, is not past yet.
    // - `held`: it remembered so, till a later part of its terminal's call came to remember
    //   another: its terminal is done with it, but the slot may still repeat its RELEASE, and
    //   the value stays the call's till then.
    // - `twice`: the slot's T308 repeat of its RELEASE ended it, the first having reached it: it
    //   answers each, the slot awaits one answer, and takes another for the clearing of the call
    //   it may hold with the terminal that answered.
    struct Call {
        Call(unsigned char tei, unsigned char value, unsigned char slot_value, bool terminals)
            : tei(tei), value(value), slot_value(slot_value), terminals(terminals) {}

        unsigned char tei;        // the terminal's; `no_tei` once it dropped the call
        unsigned char value;      // as the terminal numbers it
        unsigned char slot_value; // as the slot sees it
        bool terminals;           // started by the terminal, else offered by the slot
        Phase phase = Phase::none;
        bool routed() const { return phase < Phase::over; }
        // When it entered its phase, and when it first spoke, in the order of the table's
        // events; the questions it asked still unanswered.
        unsigned long since = 0;
        unsigned long first = 0;
        unsigned long said = 0;      // its latest message that went up
        unsigned long connected = 0; // its CONNECT
        // What it said the slot had heard by its last message that reached it, but cause 81:
        // up to the question that answered, else up to the message itself.
        unsigned long spoken_to = 0;
        // Of what it said, what the slot had surely heard by then: up to the question the
        // message answered, else what came up the slot's reply time before it.
        unsigned long heard_to = 0;
        Questions asked;
        unsigned long question(Asked what) const { return asked[what]; }
        // It spoke first after another had answered the offer; it was the one that answered.
        bool late = false;
        bool got_call = false;
        bool responded = false; // to the offer, with more than a STATUS
        // Of the slot's DISCONNECT or RELEASE that reached it: the cause, the phase a RELEASE
        // ended (a link that hands the RELEASE back undoes it) and when, on the millisecond clock
        // (a RELEASE kept for the terminal away reaches it later than it came down); the event
        // the last came down with, whose time the table's record of its events gives.
        int cause = -1;
        Phase before = Phase::open;
        unsigned released_at = 0;
        bool released_here = false; // by the table's own RELEASE, whose answer stays here
        unsigned long released = 0;
        // That RELEASE was the slot's T308 repeat: it sends no other (Q.931 5.3.4).
        bool repeated = false;
        int released_cause = -1;
        // How late the slot's last RELEASE showed itself to be when it came: its repeat may come
        // as much less than a T308 after it.
        unsigned released_late = 0;
        bool released_answering = false; // that RELEASE answered the part's DISCONNECT
        unsigned long disconnected = 0;
        // When the slot's CONNECT ACKNOWLEDGE reached the one that answered.
        bool acknowledged = false;
        unsigned acknowledged_at = 0;
        // The table's clock of the part, on the millisecond clock: while it routes, when the
        // table releases it; once it no longer does, when what remains of it but its link and
        // what was kept runs out.
        bool timed = false;
        unsigned deadline = 0;
        std::vector<Kept> kept;
        // The kept message that holds the slot's latest message for it; the type of the final
        // one of a call that ended with its terminal away (-1 for none).
        unsigned long latest = 0;
        int final_word = -1;
        bool on_link = false;     // once it no longer routes: its link holds its last messages
        unsigned long closed = 0; // when it last went to its link so, in the order of closings

        bool key(unsigned char t, unsigned char v, bool own) const {
            return tei == t && value == v && terminals == own;
        }
        bool same_key(Call const& other) const {
            return key(other.tei, other.value, other.terminals);
        }
        // The slot's messages of the call, once an offer's value is read as the bus has it,
        // carry this value, with the flag set when the terminal started it.
        unsigned char slot_side() const { return terminals ? slot_value : value; }
        // It lingers for the slot's answers, to questions open or let pass, till their time. Of
        // the messages that await a cause-81 answer, a terminal's own call lingers only for those
        // that may have crossed the slot's last word to it: the slot answers them on the call's
        // value, which no other call may take till then.
        bool lingers() const {
            auto const crossed = [this](unsigned long at) {
                return heard_to != 0 && at > heard_to;
            };
            return awaits() ||
                   (terminals ? std::any_of(asked.spoken.begin(), asked.spoken.end(), crossed)
                              : !asked.spoken.empty()) ||
                   std::any_of(asked.passed.begin(), asked.passed.end(), [&](auto const& q) {
                       return !terminals || q.kind != Asked::spoke || (!q.read && crossed(q.at));
                   });
        }
        bool awaits() const {
            return std::any_of(asked.asked.begin(), asked.asked.end(),
                               [](unsigned long q) { return q != 0; });
        }
        // Once it no longer routes: its link, or its questions till its time, hold it.
        bool closing() const { return !routed() && (on_link || (timed && lingers())); }
        bool remembers() const { return phase >= Phase::remembering; }
        // Its value toward the slot, while the slot may still speak of the call: what waits for
        // its terminal away holds it only till the part's time has run.
        bool holds_slot_value() const {
            return routed() || closing() || remembers() ||
                   (timed && (phase == Phase::held || !kept.empty()));
        }
        bool twice_released() const {
            return phase == Phase::twice || phase == Phase::twice_answered;
        }
        // Whether anything of it remains once it no longer routes.
        bool remains() const {
            return closing() || !kept.empty() || (timed && (remembers() || phase == Phase::held));
        }
        // A RELEASE waits for the terminal; one its link handed back undelivered.
        bool keeps_release() const;
        bool release_handed_back() const;
        // The slot's RELEASE 26 for a responder its RELEASE of another cause reached already: it
        // releases each responder it heard as it takes the answer, one it released too (Q.931
        // 5.2.8). No repeat of that first RELEASE, which is still to come.
        bool another_release(CallMessage const& m, bool repeat) const;
    };
    // Where a message of the slot goes: to parts of the call that route, or to the terminal of
    // a part that ended; else `why` it goes nowhere.
    struct Route {
        std::vector<Call*> calls;
        Call* over = nullptr;
        char const* why = "no terminal holds call reference";
        unsigned long answers = 0; // the question it answers
        Asked kind = Asked::spoke; // of that question
        bool passed = false;       // that question was let pass
        bool certain = false;      // no other question could have it
        bool repeat = false;       // the slot's T308 repeat of a RELEASE
        // Taken as the youngest of the responses, or STATUSes, the slot may have heard late:
        // which it read first, it does not tell.
        bool youngest = false;

        bool any() const { return !calls.empty() || over; }
    };

    unsigned long next_event();
    // How long ago an event came, in milliseconds; -1 once it is older than `remembered_ms`.
    int age(unsigned long event) const;
    // How long ago an event came, in milliseconds: `forgotten_ms` once it is older than
    // `remembered_ms`, as it is for no event (0).
    static constexpr int forgotten_ms = 1 << 24;
    int ago(unsigned long event) const;
    void reply_came(unsigned long question);
    unsigned hears_within() const;
    // The longest the slot took to answer lately, judged for what it heard: what took longer
    // is a question it let pass.
    unsigned longest_reply(unsigned at_most = reply_ms) const;
    void came_down(Route const& to);
    unsigned long heard_by_now() const;
    unsigned long heard_by(int took) const;
    // Whether the slot's RELEASE that reached the part is old enough to be repeated now.
    bool repeat_due_for(Call const& call) const;
    // Whether the slot's T308 repeat of the last RELEASE that reached the part may come by now:
    // a T308 after that one left the slot, as soon as it came less how late it showed itself.
    bool repeat_may_come(Call const& call) const;
    bool heard(unsigned long question) const;
    void judge(Questions& asked) const;
    Effect effect(Call const& call, Event event, CallMessage const& m) const;
    Effect held_for_repeat(Call const& call, Reply reply) const;
    Effect after(Call const& call, Event event, CallMessage const& m) const;
    bool slot_clearing(unsigned char value) const;
    bool slot_holds(unsigned char value) const;
    void release_unreached(unsigned char value);
    void release_passed_over(unsigned char bus, unsigned long read);
    bool offer_cleared(unsigned char bus) const;
    void cleared_with_one(Call const& by, unsigned long heard, bool answered);
    unsigned long first_release(unsigned char bus, unsigned long since, unsigned long heard) const;
    bool cleared_before(unsigned char bus, unsigned long question) const;
    void read_while_held(unsigned char bus, unsigned long up_to, bool surely = true);
    bool apply(Call& call, Event event, CallMessage const& m);
    void enter(Call& call, Phase next, CallMessage const& m);
    void run_clock(Call& call, Clock clock);
    void reply(Call& call, Reply what);
    void end(Call& call, End how, CallMessage const& m);
    void remember_release(Call& call);

    Route targets(CallMessage const& m, unsigned char slot_value);
    Route release_targets(std::vector<Call*> const& holders, std::vector<Call*> const& ended,
                          CallMessage const& m);
    // A RELEASE of the slot's on an offered call, as the rules that route it read it: each rule
    // routes it, or leaves it to the next with nothing.
    struct SlotRelease {
        std::vector<Call*> const& holders;
        std::vector<Call*> const& ended;
        CallMessage const& m;
        unsigned now;
        unsigned long disconnect; // the oldest DISCONNECT it may answer, 0 for none
        bool just_asked;          // that DISCONNECT came up too lately for the slot to have heard
        int within;               // how soon the slot hears a message
        bool of_answered;         // that DISCONNECT is the one of the phone in the answered call
    };
    using ReleaseRule = std::optional<Route> (CallTable::*)(SlotRelease const&) const;
    std::optional<Route> unknown_call_answer(SlotRelease const& r) const;
    std::optional<Route> t308_repeat(SlotRelease const& r) const;
    std::optional<Route> non_selected_release(SlotRelease const& r) const;
    std::optional<Route> disconnect_answer(SlotRelease const& r) const;
    std::optional<Route> crossed_repeat(SlotRelease const& r) const;
    std::optional<Route> unheard_response(SlotRelease const& r) const;
    std::optional<Route> late_response_release(SlotRelease const& r) const;
    std::optional<Route> own_clearing(SlotRelease const& r) const;
    std::optional<Route> crossed_clearing(SlotRelease const& r) const;
    std::optional<Route> longest_unanswered_repeat(SlotRelease const& r) const;
    static bool repeat_due(SlotRelease const& r, unsigned long released, int down_ago);
    Call* longest_unanswered(std::vector<Call*> const& holders) const;
    // A question as the event it was asked at, and its kind: the older of two, 0 standing for
    // none.
    using Question = std::pair<unsigned long, Asked>;
    static Question older(Question const& a, Question const& b);
    template <typename Asks>
    static Route earliest(std::vector<Call*> const& holders, std::vector<Call*> const& ended,
                          Asks asked, bool youngest = false);
    static Route oldest(std::vector<Call*> const& holders, std::vector<Call*> const& ended,
                        std::vector<Asked> const& what, bool unknown_call = false);
    static Route objected(std::vector<Call*> const& holders, std::vector<Call*> const& ended);
    static unsigned long release_before(std::vector<Call*> const& holders,
                                        std::vector<Call*> const& ended, unsigned long question);
    static Route answer_of(std::vector<Call*> const& holders, std::vector<Call*> const& ended,
                           CallMessage const& m, char const* why);
    static Route held_answer(std::vector<Call*> const& holders, std::vector<Call*> const& ended,
                             CallMessage const& m);
    static Route in_turn(std::vector<Call*> const& holders, std::vector<Call*> const& ended,
                         bool since_spoken_to);
    Route offer_targets(std::vector<Call*> const& holders, std::vector<Call*> const& ended,
                        CallMessage const& m);
    static Route passed_answer(std::vector<Call*> const& holders, std::vector<Call*> const& ended,
                               CallMessage const& m);
    static Route passed_of(std::vector<Call*> const& holders, std::vector<Call*> const& ended,
                           std::vector<Asked> const& turn, bool youngest = false);
    template <typename Keep>
    static Route passed_of(std::vector<Call*> const& holders, std::vector<Call*> const& ended,
                           std::vector<Asked> const& turn, Keep keep, bool youngest = false);
    // Of those, only questions no answer to a later question showed the slot read: it took
    // those as it should then, and answers them no more.
    static Route unread_passed(std::vector<Call*> const& holders, std::vector<Call*> const& ended,
                               std::vector<Asked> const& turn);
    bool read_unheld(Call const& call, unsigned long question) const;
    static unsigned candidates(std::vector<Call*> const& holders, std::vector<Call*> const& ended,
                               CallMessage const& m);
    Call* late_responder(std::vector<Call*> const& holders, std::vector<Call*> const& ended) const;
    // The CONNECT the slot took of its offer on the bus value; 0 for none.
    unsigned long answer_taken(unsigned char bus) const;
    // `repeats`: once each responder had one, one whose repeat may come.
    Call* release26_target(std::vector<Call*> const& holders, unsigned char bus,
                           bool repeats) const;

    unsigned char unheld(unsigned char tei, CallMessage const& m);
    bool of_older_offer(unsigned char bus) const;
    void answer_older(unsigned char tei, CallMessage const& m);
    Call* twice_released(unsigned char tei, CallMessage const& m);
    void answer(unsigned char tei, unsigned char value, int type, int cause,
                char const* why = "went to another terminal");
    static constexpr unsigned long no_order = ~0ul; // of a message that was not kept
    bool due(unsigned char tei, unsigned long before = no_order) const;
    bool send(unsigned char tei, unsigned char value, Packet const& msg, unsigned header,
              unsigned long order);
    void handle(Call& call, Packet const& msg, CallMessage const& m);
    bool pass(Call& call, Packet const& msg);
    Kept& keep(Call& call, Packet const& msg, unsigned header);
    void keep_last_word(unsigned char tei, CallMessage const& m, Packet const& msg,
                        unsigned header);
    void deliver(unsigned char tei);
    void to_slot_as_terminal(Call const& call, int type, int cause);
    void bound_kept();
    void forget_heard(Call& call);
    void finish();
    void send_to_slot();
    void on_clock();
    void rearm();
    void purge();
    Call* find(unsigned char tei, unsigned char value, bool terminals);
    Call* over(unsigned char tei, unsigned char value, bool terminals);
    Call* open(Call call);
    bool away(Call const& call) const { return call.tei != no_tei && !links.on_bus(call.tei); }
    bool waiting(unsigned char tei) const;
    bool uses_slot_value(unsigned char value) const;
    void log_drop(char const* why, unsigned value) const;
    void log_drop_kept(unsigned value) const;

    Links& links;
    unsigned log_ = 0;
    unsigned long kept_order = 0;
    unsigned long closings = 0;
    unsigned long events = 0;       // the table's events, in order
    unsigned long down_event = 0;   // of the slot's message being handled
    unsigned long down_answers = 0; // the question it answers
    Asked down_kind = Asked::spoke;
    bool down_passed = false;
    bool down_repeat = false; // taken for the slot's T308 repeat of a RELEASE
    unsigned down_late = 0;   // how late it can be
    // The latest question the slot surely answered: it read everything that went up before.
    unsigned long read_to = 0;
    // When the slot's latest messages came down, in one millisecond, and the latest any of them
    // can be.
    bool burst = false;
    unsigned burst_at = 0;
    unsigned burst_late = 0;
    // When the events of the last `remembered_ms` came, on the millisecond clock, and how long
    // the slot took to answer its latest questions: it hears a message within twice the longest.
    std::deque<std::pair<unsigned long, unsigned>> event_times;
    std::deque<unsigned> reply_times;
    // An offer of the slot's, from its SETUP until another takes its bus value, or until the slot
    // offers its value anew and then T312 has run from its last SETUP and no part holds its bus
    // value: what terminals say on that value is of it.
    struct Offer {
        unsigned char slot;
        unsigned char bus;
        unsigned at;            // its last SETUP, sent or resent, on the millisecond clock
        std::size_t setup;      // what that SETUP said, to tell its T303 repeat
        bool current = true;    // the slot's latest offer of its value
        bool repeated = false;  // the slot resent the SETUP: it does so once
        bool spoken = false;    // the slot said something of it since: a SETUP now is a new offer
        bool responded = false; // a terminal's message of it reached the slot
        // Once the slot's clearing with one responder was complete: till then it held the call.
        bool cleared = false;
        // A rejecting responder's clearing was complete: once each it heard of was, and its T303
        // has run, the slot lets the offer go unseen.
        bool rejected = false;
        // The slot acknowledged an answer, or released the others with cause 26: it holds the
        // call (Q.931 5.2.8), whatever responders rejected.
        bool took_answer = false;
        unsigned long given_up = 0; // when the slot's DISCONNECT came down
        // What the slot had surely read by then, as our side judges it: a response up later it
        // may have read only after, and releases.
        unsigned long read_by = 0;
        // The rejecting terminals' clearings up before that, oldest first: the first the slot
        // read after it gave up completed its clearing of the call.
        std::vector<unsigned long> clearings{};
        // The first of those too recent for the slot to have read before it gave up, 0 for
        // none: it may have ended the slot's call, and what came up after it the slot may have
        // read as of a call it does not hold, whatever clearing completes later.
        unsigned long ended_by = 0;
        // The first question of it the slot answered as of a call it does not hold: what came
        // up after, it reads where it holds no call of the value.
        unsigned long unheld = 0;
        // The slot's RELEASEs it awaits an answer to, oldest first, as the slot counts them:
        // each RELEASE COMPLETE up answers its oldest, whoever sent it. Its T308 repeats the
        // oldest left a T308 after it came down. One answered stays till the slot has had its
        // reply time to hear the answer.
        struct Awaited {
            int cause;
            unsigned down;         // on the millisecond clock
            unsigned late;         // how late it can be when it came
            bool answered = false; // and when, on the same clock
            unsigned answered_at = 0;

            bool repeat_may_cross(unsigned now) const;
        };
        std::deque<Awaited> awaited{};

        // Whether the slot may still hold its call: its latest offer of the value, neither
        // given up nor cleared, which a terminal responded to or may still respond to.
        bool lives(unsigned now) const;
    };
    // The slot offers a call with this value (a new one, or its T303 repeat of the last, which
    // says what the first said: `setup` digests it): the value it goes on the bus with.
    unsigned char offered(unsigned char value, std::size_t setup);
    // Whether the TEI's link holds a message of the call, or will once the table hands over
    // what it sends.
    bool link_holds(unsigned char tei, unsigned char value, bool flag) const;
    void hand_over();
    Offer const* offer_on_bus(unsigned char bus) const;
    Offer const* current_offer(unsigned char bus) const;
    Offer* current_offer(unsigned char bus);
    // Whether the slot awaits an answer to a RELEASE of the cause on its offer, so that its T308
    // may repeat it (one answered too lately for the slot to have heard counts), and when the
    // oldest came down; true with `down` left as it was where the table keeps no count for the
    // value.
    bool slot_awaits(unsigned char bus, int cause, unsigned const** down = nullptr) const;
    void answered_release(unsigned char bus);
    void read_later(Offer& offer, unsigned long read);
    bool offer_given_up(unsigned char bus) const;
    bool let_go_unseen(Offer const& offer) const;
    void read_after_giving_up(Offer& offer);
    bool bus_value_free(unsigned char bus) const;
    bool holds_bus_value(unsigned char bus) const;
    void purge_offers();
    std::vector<Offer> offers;
    std::vector<Call> calls;      // every part, routed or not, oldest first
    std::bitset<128> answered;    // offered values some terminal answered
    std::vector<Packet> for_slot; // the table's own messages, sent once it is settled
    std::vector<Delivery> outbox; // what goes to the terminals' links at the end of the event
    Timer clock;
    bool releasing_here = false; // the RELEASE handled is the table's own
    bool redelivering = false;   // a RELEASE a link handed back reaches the terminal again
    bool overtaken = false;      // a message went to a terminal before one due to it first
    // How the slot answers a message of a call it does not hold, but a RELEASE (Q.931 5.8.3.2
    // allows either): 1 with RELEASE COMPLETE, which comes in turn with those to RELEASEs, -1
    // with RELEASE, 0 not seen yet.
    int unknown_answers = 0;
    bool clock_set = false;
    unsigned clock_at = 0;
};

} // namespace ISDN
