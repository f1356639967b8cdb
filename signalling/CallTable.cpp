#include "signalling/CallTable.h"

#include "core/Text.h"
#include "core/Time.h"
#include "signalling/LAPD.h"

#include <algorithm>
#include <iostream>
#include <iterator>
#include <new>
#include <tuple>
#include <utility>

namespace ISDN {

namespace {

// Q.931 message types that route the messages of a call, and the causes the routing reads or
// gives.
constexpr int alerting = 0x01;
constexpr int call_proceeding = 0x02;
constexpr int progress = 0x03;
constexpr int setup = 0x05;
constexpr int connect = 0x07;
constexpr int connect_acknowledge = 0x0F;
constexpr int disconnect = 0x45;
constexpr int release = 0x4D;
constexpr int release_complete = 0x5A;
constexpr int status_enquiry = 0x75;
constexpr int status = 0x7D;
constexpr int non_selected_user_clearing = 26;
constexpr int destination_out_of_order = 27;
constexpr int status_enquiry_response = 30;
constexpr int invalid_call_reference = 81;
constexpr int wrong_state = 101;
constexpr int recovery_on_timer_expiry = 102;
// Q.931 4.5: the elements read, and the Null state a STATUS reports for a call that has ended.
constexpr unsigned char cause_element = 0x08;
constexpr unsigned char call_state_element = 0x14;
constexpr int null_state = 0;
// Cause octet 3 of the table's own messages: the public network serving the local user.
constexpr unsigned char network_location = 0x82;

// Q.931 Table 5-1: the user side's states of a call offered to it, before it clears.
bool offered_state(int state) {
    switch (state) {
    case 6:  // call present
    case 7:  // call received
    case 8:  // connect request
    case 9:  // incoming call proceeding
    case 25: // overlap receiving
        return true;
    default:
        return false;
    }
}

// Q.931 5.8.11: the slot objects to a STATUS with cause 101, in a RELEASE COMPLETE, a RELEASE
// or a DISCONNECT.
bool objects(CallMessage const& m) {
    return m.cause == wrong_state &&
           (m.type == release_complete || m.type == release || m.type == disconnect);
}

bool ends_call(CallMessage const& m) {
    return m.type == release_complete || (m.type == status && m.state == null_state);
}

// Signed difference on the wrapping millisecond clock.
int since(unsigned now, unsigned then) {
    return static_cast<int>(now - then);
}

// The slot's repeat of a message carries the reference as the slot numbers it, one handed back by
// a link as the terminal does: the value aside, they are the same message.
bool same(Packet const& a, unsigned a_at, Packet const& b, unsigned b_at) {
    unsigned const length = a.length() - a_at;
    if (b.length() - b_at != length)
        return false;
    for (unsigned k = 0; k < length; ++k) {
        unsigned char const x = octet(a, static_cast<int>(a_at + k));
        unsigned char const y = octet(b, static_cast<int>(b_at + k));
        if (k == 2 ? (x & 0x80) != (y & 0x80) : x != y)
            return false;
    }
    return true;
}

// A message of the table's own: the reference as given, the type, a Cause unless `cause` is -1
// and, for a STATUS, the Null state.
Packet built(unsigned char reference, int type, int cause) {
    Packet msg;
    msg.reserve_head(4);
    msg.put8(0x08);
    msg.put8(0x01);
    msg.put8(reference);
    msg.put8(static_cast<unsigned char>(type));
    if (cause >= 0) {
        msg.put8(cause_element);
        msg.put8(0x02);
        msg.put8(network_location);
        msg.put8(static_cast<unsigned char>(0x80 | cause));
    }
    if (type == status) {
        msg.put8(call_state_element);
        msg.put8(0x01);
        msg.put8(null_state);
    }
    return msg;
}

} // namespace

// Elements of other code sets than 0 are not looked at.
CallMessage CallMessage::of(Packet const& msg, unsigned at) {
    CallMessage m;
    unsigned const size = msg.length();
    if (size < at + 2)
        return m;
    auto const get = [&msg](unsigned k) { return octet(msg, static_cast<int>(k)); };
    m.length = get(at + 1);
    if (m.length > 0 && size > at + 2)
        m.first = get(at + 2);
    if (at + 2 + m.length >= size)
        return m;
    m.type = get(at + 2 + m.length);
    bool shifted = false;
    for (unsigned k = at + 3 + m.length; k < size;) {
        unsigned char const id = get(k);
        if (id & 0x80) { // a single-octet element
            if ((id & 0xF0) == 0x90) {
                if (!(id & 0x08))
                    return m; // locking shift: the rest is of another code set
                shifted = true;
            }
            ++k;
            continue;
        }
        if (k + 1 >= size)
            return m;
        unsigned const end = k + 2 + get(k + 1);
        if (end > size)
            return m;
        unsigned content = k + 2;
        if (!shifted && id == cause_element && m.cause < 0) {
            if (content < end && !(get(content) & 0x80))
                ++content; // octet 3a follows
            if (++content < end)
                m.cause = get(content) & 0x7F;
        }
        if (!shifted && id == call_state_element && m.state < 0 && content < end)
            m.state = get(content) & 0x3F;
        shifted = false;
        k = end;
    }
    return m;
}

bool CallMessage::write_value(Packet& msg, unsigned char value) {
    unsigned char const reference = octet(msg, 2);
    if ((reference & 0x7F) == value)
        return true;
    try {
        msg[2] = static_cast<unsigned char>((reference & 0x80) | value);
    } catch (std::bad_alloc const&) {
        return false;
    }
    return true;
}

std::size_t CallMessage::digest(Packet const& msg) {
    std::size_t hash = 14695981039346656037ull; // FNV-1a
    for (unsigned k = 0; k < msg.length(); ++k)
        if (k != 2) {
            hash ^= octet(msg, static_cast<int>(k));
            hash *= 1099511628211ull;
        }
    return hash;
}

void CallTable::PutHeader(std::ostream& os) const {
    os << "LAPD(NT BRI):";
}

bool CallTable::Call::keeps_release() const {
    return std::any_of(kept.begin(), kept.end(), [](Kept const& k) { return k.type == release; });
}

// Only a RELEASE is handed back pending.
bool CallTable::Call::release_handed_back() const {
    return std::any_of(kept.begin(), kept.end(), [](Kept const& k) { return k.pending; });
}

bool CallTable::Call::another_release(CallMessage const& m, bool repeat) const {
    return m.type == release && m.cause == non_selected_user_clearing && !terminals && !repeat &&
           released != 0 && released_cause != non_selected_user_clearing &&
           phase == Phase::released && !release_handed_back();
}

// A part that routes no more holds its value while the slot's T308 repeat of its RELEASE may
// still come; once that time ran, the value is free at once.
CallTable::Effect CallTable::held_for_repeat(Call const& call, Reply reply) const {
    if (ago(call.released) >= static_cast<int>(t308_ms + slack_ms))
        return {call.phase, End::now, true, Clock::stop, reply, Link::done};
    return {Phase::held, End::none, true, Clock::repeat, reply, Link::done};
}

// What every event does to a terminal's part in a call: the phase it leaves, whether that ends
// the part, whether a terminal's message goes on to the slot, the part's clock, and the table's
// own message. Only a responder to the slot's offer is timed: the slot times a terminal's own call
// itself, as its only holder, till its RELEASE waits for the terminal away; the slot gives the
// call up by its T308 whether the terminal had that RELEASE or not.
CallTable::Effect CallTable::effect(Call const& call, Event event, CallMessage const& m) const {
    Phase const phase = call.phase;
    bool const offered = !call.terminals;
    Clock const t305 = offered ? Clock::t305 : Clock::keep;
    Clock const t308 = offered ? Clock::t308 : Clock::stop;
    if (!call.routed())
        return after(call, event, m);
    switch (event) {
    case Event::up:
        // A terminal answers no SETUP with cause 81: one whose part in the offer no message of
        // the slot reached ends a call it no longer holds, of an offer of the value before, and
        // the slot would take it for the new offer's.
        if (offered && m.type == release_complete && m.cause == invalid_call_reference &&
            call.spoken_to == 0 && call.released == 0)
            return {phase, End::none, false};
        if (phase == Phase::none) {
            // The first phase of a part. Nor does a terminal answer a SETUP with a STATUS of a
            // state no responder to an offer is in before it clears: it reports a call it held
            // with the value before, which the slot does not hold (Q.931 5.8.11).
            if (offered && m.type == status && m.state > null_state && !offered_state(m.state))
                return {Phase::none, End::none, false, Clock::keep, Reply::release_complete_101};
            if (offered && answered[call.value]) {
                // Another terminal got the call. A late response to the offer goes up, for the
                // slot's RELEASE 26; anything else the table answers as for a call the terminal
                // does not hold (Q.931 5.8.3.2, 5.8.11), on that TEI alone.
                switch (m.type) {
                case call_proceeding:
                case alerting:
                case progress:
                case connect:
                    return {Phase::not_chosen, End::none, true, Clock::t308};
                case release_complete:
                    return {Phase::none};
                case status:
                    return {Phase::none, End::none, false, Clock::keep,
                            m.state == null_state ? Reply::none : Reply::release_complete_101};
                case status_enquiry:
                    return {Phase::none, End::none, false, Clock::keep, Reply::status_null};
                default:
                    return {Phase::none, End::none, false, Clock::keep, Reply::release_complete_81};
                }
            }
            // Nobody answered the offer, so no RELEASE 26 of it went down: the RELEASE COMPLETE
            // of a responder not chosen ends an older call of the value, and the slot would count
            // it among this offer's responders.
            if (offered && m.type == release_complete && m.cause == non_selected_user_clearing)
                return {Phase::none, End::none, false};
            if (ends_call(m)) // a call nobody holds: nothing to keep
                return {Phase::none};
            // A RELEASE answers no SETUP: the terminal clears a call the slot never heard it in,
            // an old one of the value or one whose responses its link dropped, and the slot
            // would count it among the responders to the offer (Q.931 5.8.3.2).
            if (offered && m.type == release)
                return {Phase::none, End::none, false, Clock::keep, Reply::release_complete_81};
            // One that responds only once the slot clears the call may hear nothing of it from
            // the slot: it is timed as the responders the slot's DISCONNECT reached.
            if (offered && slot_clearing(call.value))
                return {Phase::ringing, End::none, true, Clock::t305};
            return {offered ? Phase::ringing : Phase::open};
        }
        if (phase == Phase::excluded) {
            // Another terminal got the call: all it has to say is that it is done. Its RELEASE
            // crossed the slot's, which ends the call for both (Q.931 5.3.5). Its answer to the
            // table's own RELEASE is the table's.
            if (m.type == release_complete)
                return {phase, End::now, !call.released_here};
            return {phase,
                    m.type == release ? End::crossed
                    : ends_call(m)    ? End::now
                                      : End::none,
                    false};
        }
        if (ends_call(m))
            return {phase, End::now, !(phase == Phase::released && call.released_here)};
        switch (m.type) {
        case release:
            if (phase == Phase::released)
                return {phase, End::crossed, !call.released_here};
            return {Phase::releasing};
        case disconnect:
            // Once either side released, a DISCONNECT changes nothing (Q.931 5.3.5).
            if (phase == Phase::released || phase == Phase::releasing ||
                phase == Phase::disconnecting)
                return {phase};
            // Another terminal got the call: the RELEASE 26 due to this one crosses it, and the
            // slot would take it for the clearing of the call it holds with the one that answered.
            if (phase == Phase::not_chosen)
                return {phase, End::none, false};
            // The slot's RELEASE is due; should it reach another phone, this one's T305 sends
            // RELEASE, and the table releases it should it leave the bus first.
            return {Phase::disconnecting, End::none, true, t305};
        case connect:
            // The first answer gets the call (Q.931 5.2.8: the network connects the first user);
            // the others were moved on when it came. One after the slot gave the offer up gets
            // nothing but its release.
            if (offered && phase == Phase::ringing && offer_given_up(call.value))
                return {phase};
            return {phase == Phase::ringing ? Phase::chosen : phase};
        default:
            return {phase};
        }
    case Event::down:
        if (call.tei == no_tei) {
            // The terminal dropped the call: nobody else completes the slot's clearing of it.
            if (m.type == release)
                return {phase, End::now, true, Clock::keep, Reply::release_complete_to_slot};
            return {phase, ends_call(m) ? End::now : End::none};
        }
        if (ends_call(m))
            return {phase, End::delivered};
        switch (m.type) {
        case release:
            // A RELEASE waits for the terminal already, handed back by its link: this one is the
            // slot's T308 repeat of it.
            if (call.release_handed_back())
                return {phase, End::delivered};
            switch (phase) {
            case Phase::releasing: // both sides released (Q.931 5.3.5)
            case Phase::released:  // the slot's T308 repeat, or the table's: the part is given up
            case Phase::excluded:
                if (call.another_release(m, down_repeat))
                    return {phase};
                return {phase, End::delivered};
            default:
                // One that waits for a terminal's return is timed as one its link handed back.
                return {offered && m.cause == non_selected_user_clearing ? Phase::excluded
                                                                         : Phase::released,
                        End::none, true, call.keeps_release() ? Clock::t308 : t308};
            }
        case disconnect:
            switch (phase) {
            case Phase::open:
            case Phase::ringing:
            case Phase::chosen:
            case Phase::not_chosen:
                return {Phase::disconnected, End::none, true, t305};
            default:
                return {phase};
            }
        default:
            return {phase};
        }
    case Event::reached:
        // The T308 of a RELEASE kept for the terminal runs from its delivery.
        if (m.type == release && (phase == Phase::released || phase == Phase::excluded))
            return {phase, End::none, true, t308};
        return {phase};
    case Event::handed_back:
        // The terminal was not released: it is where the RELEASE found it, and its clock runs
        // on, so a terminal that never comes back still leaves. One that was ringing when another
        // answered meanwhile has its RELEASE 26 due.
        if (m.type != release || (phase != Phase::released && phase != Phase::excluded))
            return {phase};
        if (call.before == Phase::ringing && answered[call.value])
            return {Phase::not_chosen};
        // The slot gives its own call up a T308 after its last RELEASE (Q.931 5.3.4): the
        // table's clock runs for it, whether the slot repeats that RELEASE or not.
        return {call.before, End::none, true, offered ? Clock::keep : Clock::t308};
    case Event::sibling_chose:
        // The slot releases the others as it acknowledges the answer: one it did not count
        // would ring on for good, so the table's clock runs for each.
        if (phase == Phase::ringing)
            return {Phase::not_chosen, End::none, true, Clock::t308};
        return {phase};
    case Event::given_up:
        // Nobody got the call: each responder the slot heard is one its DISCONNECT clears.
        if (phase == Phase::chosen || phase == Phase::not_chosen)
            return {Phase::ringing};
        return {phase};
    case Event::dropped:
        // The slot's side of the part ends within its answer. A part the slot's DISCONNECT
        // reached releases, as the terminal would have; a call the slot would hold open with no
        // timer running is cleared toward it, as Q.931's T309 clears a call whose link failed;
        // the slot's RELEASE of its own call or the one it chose is completed, that of a
        // terminal's own call too once its link handed it back; the slot's T308 repeat may cross
        // that answer, so the call holds its value till the repeat is past. Another responder's
        // part leaves at once.
        if (!offered && call.release_handed_back())
            return held_for_repeat(call, Reply::release_complete_to_slot);
        if (phase == Phase::disconnected)
            return {Phase::releasing, End::none, true, Clock::stop, Reply::release_27};
        if (!call.terminals && phase != Phase::chosen)
            return {phase, End::now};
        if (phase == Phase::open || phase == Phase::chosen)
            return {Phase::disconnecting, End::none, true, Clock::stop, Reply::disconnect_27};
        if (phase == Phase::released && !call.released_here)
            return held_for_repeat(call, Reply::release_complete_to_slot);
        return {phase, End::none, true, Clock::stop};
    case Event::clock:
        // A RELEASE already waits for the terminal (its link handed it back): that one is the
        // last word, else the table releases the part itself. The slot gave a terminal's own
        // call up meanwhile (Q.931 5.3.4): only the RELEASE stays for its terminal.
        if (!offered)
            return {phase, End::expired};
        if (call.keeps_release())
            return {phase, End::delivered};
        return {phase, End::none, true, Clock::stop, Reply::release};
    case Event::new_offer:
        // The slot frees a value once its call is over for it, which may be before a responder
        // had its RELEASE. A terminal away would come back to a call nobody ends: a RELEASE waits
        // for it. One on the bus that still rings would ignore the new offer and ring on, no
        // timer of its own running: its RELEASE goes before the new SETUP. Any other has its own
        // timers, or meets the new offer.
        if (phase == Phase::released || phase == Phase::excluded || call.keeps_release())
            return {phase, End::left};
        if (away(call) || phase == Phase::ringing || phase == Phase::not_chosen)
            return {phase, End::left, true, Clock::keep, Reply::release};
        return {phase, End::left};
    case Event::unknown:
        // A last resort, should the slot's answers miss the terminal: a part still ringing, or
        // answered, that no clock times ends as one the slot's DISCONNECT reached.
        if (offered && !call.timed && (phase == Phase::ringing || phase == Phase::chosen))
            return {phase, End::none, true, Clock::t305};
        return {phase};
    case Event::passed_over:
        // The slot read past what it owed the part and holds the call no longer: nothing else
        // clears a phone still ringing.
        if (offered && (phase == Phase::ringing || phase == Phase::not_chosen))
            return {phase, End::none, true, Clock::keep, Reply::release};
        return {phase};
    case Event::unreached: {
        // Nobody but the table clears it, once the slot had time to hear what it said last and
        // kept silent.
        if (heard(call.said))
            return {phase, End::none, true, Clock::keep, Reply::release};
        return {phase, End::none, true, Clock::heard};
    }
    case Event::link_done:
    case Event::abandoned:
    case Event::superseded:
        return {phase};
    }
    return {phase};
}

// What remains of a part that routes no more: its link's last messages, the slot's answers to
// its questions, and the slot's repeat of the RELEASE that reached it, each till its time.
CallTable::Effect CallTable::after(Call const& call, Event event, CallMessage const& m) const {
    Phase const phase = call.phase;
    // The slot's RELEASE is remembered for its repeat.
    bool const slot_release = m.type == release && !call.terminals;
    Phase const remembered = slot_release ? std::max(phase, Phase::remembering) : phase;
    switch (event) {
    case Event::up:
        // Only a twice released part's terminal speaks to it: an answer to each RELEASE. The
        // slot awaits one; the table's own RELEASEs, both.
        if (call.released_here)
            return {phase, End::none, false};
        if (phase == Phase::twice)
            return {Phase::twice_answered};
        if (phase == Phase::twice_answered)
            return {Phase::remembering, End::none, false};
        return {phase};
    case Event::down: {
        // What the slot still says reaches its terminal, or waits for it; the slot's repeat of
        // a RELEASE may cross the answer again.
        if (call.tei == no_tei)
            return {phase};
        Link const link = call.kept.empty() ? Link::holds : Link::keep;
        Clock const clock = link == Link::holds || slot_release ? Clock::t308 : Clock::keep;
        return {remembered, End::none, true, clock, Reply::none, link};
    }
    case Event::reached:
        // A RELEASE kept for the terminal reached it at last: its call holds the value till it
        // answers, or a T308 has run; that of a terminal's own call no longer once its time ran
        // out, as the slot's did.
        if (call.terminals && !call.timed)
            return {phase};
        return {remembered, End::none, true, Clock::t308, Reply::none, Link::holds};
    case Event::link_done:
        return {phase, End::none, true, Clock::keep, Reply::none, Link::done};
    case Event::dropped:
        // Nobody's on the bus any more: the slot's answers to what it asked end here.
        return {Phase::over, End::none, true, Clock::t308, Reply::none, Link::done};
    case Event::clock:
        return {Phase::over, End::none, true, Clock::stop};
    case Event::superseded:
        // Only the latest part of a terminal's call remembers the slot's RELEASE; the value
        // of a terminal's own call stays this one's till the slot's repeat of its own is past.
        if (phase != Phase::remembering)
            return {phase};
        if (!call.terminals)
            return {Phase::over};
        return held_for_repeat(call, Reply::none);
    default:
        return {phase};
    }
}

// The slot's DISCONNECT reached a part of the offer it now holds.
bool CallTable::slot_clearing(unsigned char value) const {
    if (offer_given_up(value))
        return true;
    return std::any_of(calls.begin(), calls.end(), [value](Call const& c) {
        return !c.terminals && c.value == value && c.disconnected != 0;
    });
}

// Whether a terminal's message goes on to the slot. The questions a part asks are kept beside
// its phase: the slot answers them in turn, whatever the phase meanwhile.
bool CallTable::apply(Call& call, Event event, CallMessage const& m) {
    Phase const from = call.phase;
    bool const routed = call.routed();
    Effect const e = effect(call, event, m);
    if (event == Event::up && e.passes && !call.terminals &&
        (m.type == call_proceeding || m.type == alerting || m.type == progress ||
         m.type == connect))
        call.responded = true;
    if (routed && event == Event::up && !e.passes && log_)
        std::clog << ext::header(this) << "call reference " << std::dec << unsigned(call.value)
                  << " went to another terminal: message dropped" << std::endl;
    if (routed && event == Event::up && e.passes && from != Phase::none) {
        call.said = next_event();
        if (m.type == connect) {
            call.connected = call.said;
            // An answer after the slot gave the offer up awaits its release as a late one,
            // whether the part still rang or the slot released it already: the slot answers
            // every answer it reads with a RELEASE 26 while it holds the offer.
            if (!call.terminals && !call.got_call && offer_given_up(call.value) &&
                (from == Phase::ringing || from == Phase::disconnected ||
                 from == Phase::disconnecting || from == Phase::releasing ||
                 from == Phase::released))
                call.asked.ask(Asked::answer, call.said);
        }
        // Of a call it does not hold, the slot answers each message but a RELEASE COMPLETE or a
        // STATUS: a RELEASE with a RELEASE COMPLETE, any other with a RELEASE.
        // The terminal's T308 repeat of a RELEASE the slot has yet to answer gets its own
        // answer, of a call the slot no longer holds.
        if (m.type == release && !call.question(Asked::release)) {
            call.asked.ask(Asked::release, next_event());
        } else if (!ends_call(m) && m.type != status && m.type != status_enquiry &&
                   call.asked.spoken.size() < spoken_limit) {
            call.asked.ask(Asked::spoke, next_event());
            // Whether the slot holds the call or not, it answers the repeat once it answered the
            // first.
            if (m.type == release && call.asked.release_again == 0)
                call.asked.release_again = call.asked.spoken.back();
        }
        // One that crossed the slot's RELEASE or DISCONNECT leaves the phase as it is, and has
        // its answer all the same.
        if (m.type == disconnect && e.next != Phase::disconnecting &&
            !call.question(Asked::disconnect))
            call.asked.ask(Asked::disconnect, next_event());
        if (m.type == status_enquiry)
            call.asked.ask(Asked::status_enquiry, next_event());
        if (!call.terminals && ends_call(m) && from == Phase::released && !call.released_here &&
            call.cause != invalid_call_reference)
            cleared_with_one(call, next_event(), false);
        else if (m.type == status && m.state != null_state) {
            call.asked.ask(Asked::status, next_event());
            if (!call.terminals && !call.got_call && offer_given_up(call.value))
                call.asked.owed_status = true;
        }
    }
    // The slot completes the clearing of a responder that released: what the call's parts said
    // before that RELEASE, it heard while it held the call.
    if (event == Event::down && !call.terminals && m.type == release_complete &&
        m.cause != invalid_call_reference && !(objects(m) && down_kind == Asked::status) &&
        call.question(Asked::release) != 0)
        cleared_with_one(call, call.question(Asked::release), true);
    if (event == Event::down) {
        call.asked.take(m, down_kind, down_answers, down_passed, unknown_answers >= 0);
        // The table's own RELEASE is no word of the slot's: it tells nothing the slot heard.
        if (routed && m.cause != invalid_call_reference && !releasing_here) {
            call.spoken_to = down_answers != 0 ? down_answers
                             : down_event != 0 ? down_event
                                               : next_event();
            call.heard_to = down_answers != 0 ? down_answers : heard_by_now();
        }
    }
    if (routed && event == Event::down && m.type == connect_acknowledge) {
        call.acknowledged = true;
        call.acknowledged_at = Mux::milliseconds();
    }
    // Parts one RELEASE reached share its event: its repeat goes to them all, a T308 after the
    // slot sent it, though a link handed it back and it reached the terminal only later.
    if (event == Event::down && m.type == release && !redelivering && (routed || !call.terminals) &&
        !call.another_release(m, down_repeat)) {
        call.released = down_event != 0 ? down_event : next_event();
        call.released_cause = m.cause;
        call.released_late = down_late;
        call.repeated = down_repeat;
        call.released_answering =
            !releasing_here && down_answers != 0 && down_kind == Asked::disconnect;
    }
    if (routed && event == Event::reached && m.type == release)
        call.released_at = Mux::milliseconds();
    if (event == Event::dropped && e.end == End::none) {
        if (routed && log_)
            std::clog << ext::header(this) << "call reference " << std::dec
                      << unsigned(call.slot_value) << ": the terminal dropped the call"
                      << std::endl;
        // The slot's answers to what it asked still end here, and nowhere else; what it spoke
        // to since, it holds the call for.
        call.tei = no_tei;
        call.kept.clear();
        call.final_word = -1;
        call.asked.answer(Asked::response);
        forget_heard(call);
    }
    // Its terminal numbers a later call so: nothing of this one reaches it any more.
    if (event == Event::superseded && e.next == Phase::held) {
        call.tei = no_tei;
        call.kept.clear();
        call.final_word = -1;
    }
    if (event == Event::unreached || event == Event::passed_over)
        call.cause = m.cause;
    // The slot gave its offer up: a STATUS too recent for it to have heard it may have read
    // before, when it had nothing to object to.
    if (event == Event::abandoned && !call.got_call &&
        call.question(Asked::status) > heard_by_now())
        call.asked.unsure_status = true;
    // A response too recent for it to have heard, whether its DISCONNECT reaches the
    // responder or not, it releases once it hears it.
    if (event == Event::abandoned && !call.got_call && call.tei != no_tei &&
        call.first > heard_by_now() &&
        (from == Phase::ringing || from == Phase::disconnected || from == Phase::disconnecting ||
         from == Phase::releasing))
        call.asked.ask_unsure_response(call.first);
    // The answer the slot never took awaits its release as a late one.
    if (event == Event::given_up) {
        if (call.got_call && call.connected != 0)
            call.asked.ask(Asked::answer, call.connected);
        call.got_call = false;
        call.late = false;
    }
    if (routed && e.next != call.phase)
        enter(call, e.next, m);
    else if (e.next != call.phase)
        call.phase = e.next;
    if (!routed && e.next == Phase::remembering && from != Phase::remembering)
        remember_release(call);
    switch (e.link) {
    case Link::keep:
        break;
    case Link::holds:
        call.on_link = true;
        call.closed = ++closings;
        break;
    case Link::done:
        call.on_link = false;
        break;
    }
    run_clock(call, e.clock);
    reply(call, e.reply);
    end(call, e.end, m);
    // A part's first message makes it, then has its effect in the phase it made.
    if (event == Event::up && from == Phase::none && call.routed() && call.phase != Phase::none) {
        bool const passes = apply(call, event, m);
        // Its first message is one question: what it asks as a response dates from when it
        // awaits its answer for a call the slot does not hold.
        if (!call.asked.spoken.empty()) {
            if (call.question(Asked::response) == call.first)
                call.asked.ask(Asked::response, call.asked.spoken.front());
            call.first = call.asked.spoken.front();
        }
        return passes;
    }
    return e.passes;
}

// A message of the slot reached a part, routed or ended: the question it was routed to is
// answered. One for a call the slot does not hold answers one message, and each record the part
// keeps of it; the slot's clearing of the part answers what only a clearing answers.
void CallTable::Questions::take(CallMessage const& m, Asked kind, unsigned long answers,
                                bool was_passed, bool each_its_own) {
    // A question let pass is answered after all: an open one of its kind stays open.
    unsigned long const open = kind == Asked::spoke ? 0 : asked[static_cast<int>(kind)];
    unsigned long const again = status_again;
    if (was_passed) {
        auto const q = std::find_if(passed.begin(), passed.end(), [&](Passed const& p) {
            return p.kind == kind && p.at == answers;
        });
        if (q == passed.end())
            return;
        passed.erase(q);
        if (kind == Asked::spoke)
            spoken.insert(std::lower_bound(spoken.begin(), spoken.end(), answers), answers);
        else
            asked[static_cast<int>(kind)] = answers;
    }
    take_open(m, kind, answers, each_its_own);
    if (was_passed && kind != Asked::spoke) {
        asked[static_cast<int>(kind)] = open;
        status_again = again;
    }
}

void CallTable::Questions::take_open(CallMessage const& m, Asked kind, unsigned long answers,
                                     bool each_its_own) {
    Questions const& q = *this;
    // A RELEASE COMPLETE for a call the slot does not hold answers the message it was routed
    // to: one of those that await such an answer, and then no RELEASE of the part's.
    bool const to_spoken =
        m.cause == invalid_call_reference && answers != 0 && answers == q[Asked::spoke];
    bool const unknown =
        to_spoken || (m.cause == invalid_call_reference &&
                      (m.type == release || (m.type == release_complete && !q[Asked::release])));
    if (unknown && !spoken.empty()) {
        // The answer to an answer the slot never took, as to any message of a call it does
        // not hold, is its release.
        if (q[Asked::answer] != 0 && spoken.front() >= q[Asked::answer])
            answer(Asked::answer);
        answer(Asked::spoke);
    }
    // The slot's clearing of the part answers its response; a RELEASE answers its answer in
    // turn.
    if (m.type == release || m.type == release_complete)
        answer(Asked::response);
    if (m.type == release_complete ||
        (m.type == release && answers != 0 && answers == q[Asked::answer]))
        answer(Asked::answer);
    // A STATUS answers the enquiry or the STATUS it was routed to, and an objection the STATUS:
    // neither the other.
    bool const objection = objects(m) && kind == Asked::status && answers != 0;
    if ((kind == Asked::status_enquiry || kind == Asked::status) && answers != 0 &&
        answers == q[kind])
        answer(kind);
    // A RELEASE 26 releases a responder the slot counted as not chosen: a DISCONNECT that
    // crossed it still has its own answer to come. One for a call the slot does not hold
    // answers the DISCONNECT once it answered what came before, and so does one that answers a
    // response the slot heard only once it gave the call up.
    unsigned long const disconnect_asked = q[Asked::disconnect];
    bool const before = !spoken.empty() && spoken.front() < disconnect_asked;
    // A slot that answers every message of a call it does not hold with RELEASE COMPLETE
    // answers the part's DISCONNECT and RELEASE each with its own: this one answers the message
    // it was routed to.
    bool const one_of_two = m.cause == invalid_call_reference && each_its_own && answers != 0 &&
                            q[Asked::release] != 0 && q[Asked::disconnect] != 0;
    if (one_of_two && m.type == release_complete && !to_spoken) {
        answer(answers == q[Asked::disconnect] ? Asked::disconnect : Asked::release);
    } else if (m.type == release_complete && !to_spoken) {
        answer(Asked::disconnect);
        if (!objection && q[Asked::release] != 0) {
            answer(Asked::release);
            // The terminal's repeat of that RELEASE awaits its own answer now.
            if (release_again != 0) {
                spoken.erase(std::remove(spoken.begin(), spoken.end(), release_again),
                             spoken.end());
                passed.erase(std::remove_if(passed.begin(), passed.end(),
                                            [this](Passed const& p) {
                                                return p.kind == Asked::spoke &&
                                                       p.at == release_again;
                                            }),
                             passed.end());
                asked[static_cast<int>(Asked::release)] = release_again;
                release_again = 0;
            }
        }
    }
    if (m.type == release_complete && to_spoken && !before)
        answer(Asked::disconnect);
    bool const earlier =
        m.cause != invalid_call_reference && answers != 0 && answers < disconnect_asked;
    if (m.type == release && m.cause != non_selected_user_clearing &&
        !(m.cause == invalid_call_reference && before) && !earlier)
        answer(Asked::disconnect);
    else if (m.type == release && earlier && kind == Asked::response && unsure_response &&
             q[Asked::disconnect] != 0)
        unsure_disconnect = true;
}

// The part enters a phase: the question it asks dates from now, a RELEASE records what it ended,
// and the first answer moves the other responders on.
void CallTable::enter(Call& call, Phase next, CallMessage const& m) {
    Phase const from = call.phase;
    call.phase = next;
    call.since = next_event();
    if (from == Phase::none) {
        call.first = call.since;
        call.late = next == Phase::not_chosen;
        // The slot gave the call up before this responder spoke: it releases it once it hears.
        if (!call.terminals && slot_clearing(call.value))
            call.asked.ask(Asked::response, call.since);
    }
    switch (next) {
    case Phase::disconnecting:
        // Back from a RELEASE its link handed back, it asks nothing again: that RELEASE answered
        // its DISCONNECT.
        if (from != Phase::released && from != Phase::excluded)
            call.asked.ask(Asked::disconnect, call.since);
        break;
    case Phase::disconnected:
        call.cause = m.cause;
        call.disconnected = call.since;
        break;
    case Phase::released:
    case Phase::excluded:
        if (from != Phase::released && from != Phase::excluded)
            call.before = from;
        call.cause = m.cause;
        call.released_at = Mux::milliseconds();
        call.released_here = releasing_here;
        break;
    case Phase::chosen:
        call.got_call = true;
        answered.set(call.value);
        for (Call& other : calls)
            if (&other != &call && other.routed() && !other.terminals && other.value == call.value)
                apply(other, Event::sibling_chose, m);
        break;
    default:
        break;
    }
}

void CallTable::run_clock(Call& call, Clock clock) {
    switch (clock) {
    case Clock::keep:
        return;
    case Clock::stop:
        call.timed = false;
        return;
    case Clock::t305:
    case Clock::t308:
        call.timed = true;
        call.deadline = Mux::milliseconds() + slack_ms + (clock == Clock::t305 ? t305_ms : t308_ms);
        return;
    case Clock::heard:
        call.timed = true;
        call.deadline = Mux::milliseconds() +
                        static_cast<unsigned>(std::max(0, static_cast<int>(hears_within()) -
                                                              std::max(0, age(call.said))));
        return;
    case Clock::repeat:
        call.timed = true;
        call.deadline = Mux::milliseconds() +
                        static_cast<unsigned>(
                            std::max(0, static_cast<int>(t308_ms + slack_ms) - ago(call.released)));
        return;
    }
}

void CallTable::reply(Call& call, Reply what) {
    switch (what) {
    case Reply::none:
        return;
    case Reply::release_complete_81:
        return answer(call.tei, call.value, release_complete, invalid_call_reference);
    case Reply::release_complete_101:
        return answer(call.tei, call.value, release_complete, wrong_state);
    case Reply::status_null:
        return answer(call.tei, call.value, status, status_enquiry_response);
    case Reply::disconnect_27:
        // The part speaks to the slot: an answer for a call the slot no longer holds is its own,
        // as is the RELEASE that answers the DISCONNECT.
        if (call.asked.spoken.size() < spoken_limit)
            call.asked.ask(Asked::spoke, call.question(Asked::disconnect) != 0
                                             ? call.question(Asked::disconnect)
                                             : next_event());
        return to_slot_as_terminal(call, disconnect, destination_out_of_order);
    case Reply::release_27:
        // The slot's RELEASE COMPLETE answers it, and stays here.
        call.asked.ask(Asked::release, next_event());
        return to_slot_as_terminal(call, release, destination_out_of_order);
    case Reply::release_complete_to_slot:
        return to_slot_as_terminal(call, release_complete, -1);
    case Reply::release: {
        // Q.931 5.3.4: the cause of the DISCONNECT, or of the RELEASE sent again; a responder
        // not chosen is cleared as such.
        int const cause = call.cause >= 0                   ? call.cause
                          : call.phase == Phase::not_chosen ? non_selected_user_clearing
                                                            : recovery_on_timer_expiry;
        if (log_)
            std::clog << ext::header(this) << "call reference " << std::dec
                      << unsigned(call.slot_value) << ": released in the slot's place" << std::endl;
        Packet msg;
        try {
            msg = built(call.value, release, cause);
        } catch (std::bad_alloc const&) {
            // Tried again once a T308 has run.
            std::clog << ext::header(this) << "no packet buffer left: release lost" << std::endl;
            return run_clock(call, Clock::t308);
        }
        releasing_here = true;
        handle(call, msg, CallMessage::of(msg));
        releasing_here = false;
        return;
    }
    }
}

// The part ends: it routes no more, but stays for what remains of it, each till its time. A
// responder's terminal may still be owed the slot's answer to its RELEASE that the slot's
// crossed, or to its DISCONNECT: the part keeps its questions, so the answer reaches none of the
// call's other holders.
void CallTable::end(Call& call, End how, CallMessage const& m) {
    if (how == End::none)
        return;
    if (how == End::crossed && !call.question(Asked::release)) {
        call.asked.ask(Asked::release, next_event());
        call.asked.unsure_release = true;
    }
    Phase const was = call.phase;
    unsigned const now = Mux::milliseconds();
    // The slot clears no part that is over for its response.
    call.asked.answer(Asked::response);
    call.phase = Phase::over;
    call.timed = false;
    auto const hold = [&call](unsigned until) {
        if (!call.timed || since(until, call.deadline) > 0)
            call.deadline = until;
        call.timed = true;
    };
    unsigned const later = now + t308_ms + slack_ms;
    // The slot's T308 repeat of its last RELEASE may cross the terminal's answer to it, and the
    // slot holds the call until its T308 has run.
    int const repeat_in = static_cast<int>(t308_ms + slack_ms) - ago(call.released);
    if (call.released != 0 && call.tei != no_tei && repeat_in > 0) {
        call.phase = Phase::remembering;
        remember_release(call);
        hold(now + static_cast<unsigned>(repeat_in));
    }
    switch (how) {
    case End::none:
        return;
    case End::now:
    case End::crossed:
        call.kept.clear();
        if (call.lingers()) {
            call.closed = ++closings;
            hold(later);
        }
        return;
    case End::delivered:
        // The part leaves once the terminal has the slot's last word; for one away, that word
        // alone waits: the first RELEASE kept, or the final message.
        if (call.tei == no_tei)
            return;
        call.on_link = true;
        call.closed = ++closings;
        hold(later);
        if (!call.terminals && m.type == release &&
            (was == Phase::released || was == Phase::excluded) && !away(call) && call.kept.empty())
            call.phase = Phase::twice;
        if (away(call) && !call.kept.empty()) {
            auto const last =
                ends_call(m)
                    ? std::find_if(call.kept.begin(), call.kept.end(),
                                   [&call](Kept const& k) { return k.order == call.latest; })
                    : std::find_if(call.kept.begin(), call.kept.end(),
                                   [](Kept const& k) { return k.type == release; });
            if (last != call.kept.end()) {
                Kept word = std::move(*last);
                call.kept.clear();
                call.kept.push_back(std::move(word));
                if (ends_call(m))
                    call.final_word = m.type;
            }
        }
        return;
    case End::left:
        // The call is over for the slot: it still answers what it heard before, and only a
        // RELEASE kept for a terminal away is of use to it still.
        call.phase = Phase::over;
        if (call.tei != no_tei) {
            call.on_link = true;
            call.closed = ++closings;
        }
        hold(later);
        call.kept.erase(std::remove_if(call.kept.begin(), call.kept.end(),
                                       [](Kept const& k) { return k.type != release; }),
                        call.kept.end());
        return;
    case End::expired: {
        // Its time ran out with its terminal away: the first RELEASE kept waits for it, and
        // the slot's answers to what it asked, if any, still end here.
        auto const first = std::find_if(call.kept.begin(), call.kept.end(),
                                        [](Kept const& k) { return k.type == release; });
        if (first == call.kept.end()) {
            call.kept.clear();
        } else {
            Kept word = std::move(*first);
            call.kept.clear();
            call.kept.push_back(std::move(word));
        }
        if (call.lingers()) {
            call.closed = ++closings;
            hold(later);
        }
        return;
    }
    }
}

// Only the latest part of a terminal's call remembers the slot's RELEASE.
void CallTable::remember_release(Call& call) {
    for (Call& other : calls)
        if (&other != &call && other.phase == Phase::remembering && other.same_key(call))
            apply(other, Event::superseded, CallMessage{});
}

// The parts a message of the slot reaches. A terminal's own call has its value alone; the
// slot's answers on an offered call go to the part whose question is the oldest of its kind,
// whether it still routes or ended with the question unanswered. An answer that matches no
// question reaches no holder of the call: it would be another's, perhaps of a newer call.
CallTable::Route CallTable::targets(CallMessage const& m, unsigned char slot_value) {
    unsigned char const value = m.value();
    std::vector<Call*> holders;
    std::vector<Call*> ended;
    for (Call& call : calls) {
        if (call.terminals != m.flag())
            continue;
        // The offer's parts route by its bus value; what parts that ended asked of the slot
        // before it offered the value anew, it may still answer.
        if (call.routed() && call.slot_side() == value)
            holders.push_back(&call);
        else if (!call.routed() && !m.flag() && call.slot_value == slot_value)
            ended.push_back(&call);
    }
    if (m.flag()) {
        // A terminal's own call has one part. What the slot still says of one it is over with
        // goes where its last word went, or waits with it till the part's time: no other call
        // has the value till then.
        Route route{holders};
        if (holders.empty()) {
            auto const over = std::find_if(calls.begin(), calls.end(), [&m](Call const& c) {
                return !c.routed() && (c.closing() || (c.timed && !c.kept.empty())) &&
                       c.terminals && c.slot_value == m.value();
            });
            if (over == calls.end())
                return route;
            route.over = &*over;
        }
        // An answer tells which of its questions the slot took, and so what it had heard by
        // then of every call.
        if (holders.size() > 1 || m.cause == invalid_call_reference)
            return route;
        Call const& part = route.over ? *route.over : *holders.front();
        auto const answers = [&route, &part](Asked kind) {
            route.kind = kind;
            route.answers = part.question(kind);
        };
        if (objects(m) && part.question(Asked::status))
            answers(Asked::status);
        else if (m.type == release_complete)
            answers(Asked::release);
        else if (m.type == release)
            answers(Asked::disconnect);
        else if (m.type == status)
            answers(part.question(Asked::status_enquiry) != 0 ? Asked::status_enquiry
                                                              : Asked::status);
        // Only the answer to an enquiry says for sure which question it answers.
        route.certain =
            route.answers != 0 && (m.type != status || m.cause == status_enquiry_response);
        return route;
    }
    // An answer as of a call the slot does not hold answers none of an offer it surely holds:
    // one it has neither given up, cleared nor answered so, whose SETUP it has not repeated (its
    // T303 gives an offer nobody responded to up unseen only after the repeat), and that its T303
    // may not have let go. It is of an older call of the value.
    if (m.cause == invalid_call_reference)
        if (Offer const* offer = current_offer(value); offer && offer->given_up == 0 &&
                                                       !offer->cleared && offer->unheld == 0 &&
                                                       !offer->repeated && !let_go_unseen(*offer))
            holders.clear();
    Route route = offer_targets(holders, ended, m);
    // An answer goes nowhere only while no part holds a question of its kind the slot may still
    // be answering; it measures how long the slot takes only when no other could have it.
    if (!route.any())
        if (Route late = passed_answer(holders, ended, m); late.any())
            route = late;
    if (!route.any() && m.cause == invalid_call_reference)
        if (Route held = held_answer(holders, ended, m); held.any())
            route = held;
    route.certain = route.answers != 0 && candidates(holders, ended, m) == 1;
    // Once the slot gave the offer up, a responder's RELEASE it read first ended its call: it
    // answers a DISCONNECT up after that one as of a call it does not hold, and a RELEASE of
    // another cause routed there is no sure answer of it.
    if (m.type == release && m.cause != invalid_call_reference && route.kind == Asked::disconnect &&
        cleared_before(m.value(), route.answers))
        route.certain = false;
    return route;
}

// Where a message of the slot's on an offered call goes, by the questions still open.
CallTable::Route CallTable::offer_targets(std::vector<Call*> const& holders,
                                          std::vector<Call*> const& ended, CallMessage const& m) {
    // The call's holders, where no question awaits the message: those ringing or chosen, and
    // for its clearing those the slot's DISCONNECT reached.
    auto const holding = [&holders, &m]() {
        Route route;
        for (Call* call : holders)
            if (call->phase == Phase::ringing || call->phase == Phase::chosen ||
                (call->phase == Phase::disconnected && m.type != disconnect))
                route.calls.push_back(call);
        return route;
    };
    // An objection answers a STATUS, open or let pass; with none to answer, the slot cleared or
    // released the call whatever its cause, and the message is what it says. One the slot read
    // where it held no call of the value it lets none pass (Q.931 5.8.11): taken as let pass by
    // its time alone, it awaits its objection in turn with those open. One it surely read it
    // found nothing to object to.
    if (objects(m)) {
        Route const owed = passed_of(holders, ended, {Asked::status},
                                     [this](Call const& call, Questions::Passed const& q) {
                                         return !q.read && read_unheld(call, q.at);
                                     });
        Route const open = objected(holders, ended);
        if (owed.any() && (!open.any() || owed.answers < open.answers))
            return owed;
        if (open.any())
            return open;
        if (Route route = unread_passed(holders, ended, {Asked::status}); route.any())
            return route;
    }
    switch (m.type) {
    case release:
        return release_targets(holders, ended, m);
    case release_complete:
        // One for a call the slot does not hold never reaches the call's other holders.
        if (m.cause == invalid_call_reference) {
            // A slot that answers other messages so too answers all in turn; one seen to answer
            // them with RELEASE keeps this for RELEASEs. Till the slot shows which, a message a
            // part said since the slot last spoke to it is answered in turn with the RELEASEs.
            if (unknown_answers >= 0)
                if (Route route = in_turn(holders, ended, unknown_answers == 0); route.any())
                    return route;
            if (unknown_answers == 0 && !oldest(holders, ended, {Asked::release}).any() &&
                oldest(holders, ended, {Asked::spoke}).any())
                unknown_answers = 1;
            return answer_of(holders, ended, m, "no question awaits the answer on call reference");
        }
        if (Route route = answer_of(holders, ended, m, ""); route.any())
            return route;
        return holding();
    case status:
        // The answer to an enquiry reaches only a part that asked.
        if (Route route = answer_of(holders, ended, m, ""); route.any())
            return route;
        if (m.cause == status_enquiry_response) {
            Route none;
            none.why = "no enquiry awaits the answer on call reference";
            return none;
        }
        return holding();
    default:
        return holding();
    }
}

// The part, routed or ended, whose oldest question `asked` gives is the oldest of all;
// `youngest`: the youngest of all.
template <typename Asks>
CallTable::Route CallTable::earliest(std::vector<Call*> const& holders,
                                     std::vector<Call*> const& ended, Asks asked, bool youngest) {
    Route route;
    for (auto const* parts : {&holders, &ended}) {
        for (Call* call : *parts) {
            auto const [q, kind] = asked(*call);
            if (q != 0 &&
                (route.answers == 0 || (youngest ? q > route.answers : q < route.answers))) {
                route.answers = q;
                route.kind = kind;
                route.over = call;
            }
        }
    }
    if (route.over && route.over->routed()) {
        route.calls.push_back(route.over);
        route.over = nullptr;
    }
    return route;
}

// The part, routed or ended, whose RELEASE, DISCONNECT or message awaiting a cause-81 answer is
// the oldest: a slot that answers a call it does not hold with RELEASE COMPLETE answers each of
// them so, in the order it heard them (Q.931 5.8.3.2 a); `since_spoken_to`: only a message said
// since the slot last spoke to the part.
CallTable::Route CallTable::in_turn(std::vector<Call*> const& holders,
                                    std::vector<Call*> const& ended, bool since_spoken_to) {
    return earliest(holders, ended, [since_spoken_to](Call const& call) {
        unsigned long const spoke = call.question(Asked::spoke);
        return older(older({call.asked.of_unknown_call(Asked::release), Asked::release},
                           {call.asked.of_unknown_call(Asked::disconnect), Asked::disconnect}),
                     {!since_spoken_to || spoke > call.heard_to ? spoke : 0ul, Asked::spoke});
    });
}

CallTable::Question CallTable::older(Question const& a, Question const& b) {
    return a.first == 0 || (b.first != 0 && b.first < a.first) ? b : a;
}

// The part, routed or ended, whose question of those kinds is the oldest; `unknown_call`: of
// those that may get an answer for a call the slot does not hold. A response the slot may have
// heard before it gave the call up, and then never answers, comes after every question it surely
// awaits: the answer reaches a phone that needs it either way, and should the slot answer that
// response too, its answer is alike. A RELEASE that never went up comes after them too. So does the
// DISCONNECT of a part whose unsure response a RELEASE answered: that RELEASE may have been the
// DISCONNECT's. Of unsure responses alone the youngest comes first: the slot reads in turn, so it
// answers only the youngest of them, one or more. The part's own questions it answers in turn.
CallTable::Route CallTable::oldest(std::vector<Call*> const& holders,
                                   std::vector<Call*> const& ended, std::vector<Asked> const& what,
                                   bool unknown_call) {
    auto const question = [&](Call const& call, bool unsure_too) {
        Question first{0, Asked::spoke};
        for (Asked kind : what)
            if (unsure_too || !((kind == Asked::response && call.asked.unsure_response) ||
                                (kind == Asked::disconnect && call.asked.unsure_disconnect) ||
                                (kind == Asked::release && call.asked.unsure_release)))
                first = older(
                    first,
                    {unknown_call ? call.asked.of_unknown_call(kind) : call.question(kind), kind});
        return first;
    };
    // The unsure questions up before `below` (0: all of them), the youngest unsure response first.
    auto const unsure_before = [&](unsigned long below) {
        auto const earlier = [&](Call const& call) {
            Question const q = question(call, true);
            return below == 0 || q.first < below ? q : Question{0, Asked::spoke};
        };
        Route const unsure = earliest(holders, ended, earlier);
        if (!unsure.any() || unsure.kind != Asked::response)
            return unsure;
        Route young = earliest(
            holders, ended,
            [&](Call const& call) {
                Question const q = earlier(call);
                return call.asked.unsure_response && q.second == Asked::response
                           ? q
                           : Question{0, Asked::spoke};
            },
            true);
        if (!young.any())
            return unsure;
        young.youngest = true;
        return young;
    };
    Route sure = earliest(holders, ended, [&](Call const& call) { return question(call, false); });
    if (!sure.any())
        return unsure_before(0);
    // The slot answers in turn: while a RELEASE it surely answers, up before the sure question,
    // still awaits its RELEASE COMPLETE, an answer of another kind is of a question up before
    // that RELEASE, an unsure one, whatever sure question came after.
    if (std::find(what.begin(), what.end(), Asked::release) == what.end()) {
        unsigned long const first =
            question(sure.over ? *sure.over : *sure.calls.front(), false).first;
        if (unsigned long const before = release_before(holders, ended, first); before != 0)
            if (Route unsure = unsure_before(before); unsure.any())
                return unsure;
    }
    std::tie(sure.answers, sure.kind) =
        question(sure.over ? *sure.over : *sure.calls.front(), true);
    return sure;
}

// The STATUS an objection answers: the oldest open. But of those up as the slot gave its offer
// up, it objects only to the ones it read after, the youngest of them: to one alone, the
// youngest; should it object to more, its objections are alike.
CallTable::Route CallTable::objected(std::vector<Call*> const& holders,
                                     std::vector<Call*> const& ended) {
    Route const open = oldest(holders, ended, {Asked::status});
    Call const* const part = open.over ? open.over : open.any() ? open.calls.front() : nullptr;
    if (!part || !part->asked.unsure_status)
        return open;
    Route young = earliest(
        holders, ended,
        [](Call const& call) {
            return Question{call.asked.unsure_status ? call.question(Asked::status) : 0,
                            Asked::status};
        },
        true);
    young.youngest = true;
    return young;
}

// An answer no open question awaits: the part whose question of its kind the slot was taken to
// have let pass, and not surely read, is the oldest.
CallTable::Route CallTable::passed_answer(std::vector<Call*> const& holders,
                                          std::vector<Call*> const& ended, CallMessage const& m) {
    for (std::vector<Asked> const& turn : Questions::answered_by(m))
        if (Route route = unread_passed(holders, ended, turn); route.any())
            return route;
    return {};
}

CallTable::Route CallTable::unread_passed(std::vector<Call*> const& holders,
                                          std::vector<Call*> const& ended,
                                          std::vector<Asked> const& turn) {
    return passed_of(holders, ended, turn,
                     [](Call const&, Questions::Passed const& q) { return !q.read; });
}

// The part, routed or ended, whose question of those kinds let pass is the oldest (`youngest`:
// the youngest); of those `keep` keeps.
CallTable::Route CallTable::passed_of(std::vector<Call*> const& holders,
                                      std::vector<Call*> const& ended,
                                      std::vector<Asked> const& turn, bool youngest) {
    return passed_of(
        holders, ended, turn, [](Call const&, Questions::Passed const&) { return true; }, youngest);
}

template <typename Keep>
CallTable::Route CallTable::passed_of(std::vector<Call*> const& holders,
                                      std::vector<Call*> const& ended,
                                      std::vector<Asked> const& turn, Keep keep, bool youngest) {
    Call* part = nullptr;
    auto found = Questions::Passed{};
    for (auto const* parts : {&holders, &ended})
        for (Call* call : *parts)
            for (Questions::Passed const& q : call->asked.passed)
                if (std::find(turn.begin(), turn.end(), q.kind) != turn.end() &&
                    (!part || (youngest ? q.at > found.at : q.at < found.at)) && keep(*call, q)) {
                    part = call;
                    found = q;
                }
    Route route;
    if (!part)
        return route;
    route.answers = found.at;
    route.kind = found.kind;
    route.passed = true;
    if (part->routed())
        route.calls.push_back(part);
    else
        route.over = part;
    return route;
}

// The questions, open or let pass, that an answer could be the slot's answer to: those of the
// first kinds it answers that some part asked.
unsigned CallTable::candidates(std::vector<Call*> const& holders, std::vector<Call*> const& ended,
                               CallMessage const& m) {
    for (std::vector<Asked> const& turn : Questions::answered_by(m)) {
        unsigned count = 0;
        for (Asked kind : turn)
            for (auto const* parts : {&holders, &ended})
                for (Call const* call : *parts) {
                    count +=
                        static_cast<unsigned>(kind == Asked::spoke ? call->asked.spoken.size()
                                                                   : call->question(kind) != 0);
                    count += static_cast<unsigned>(std::count_if(
                        call->asked.passed.begin(), call->asked.passed.end(),
                        [kind](Questions::Passed const& q) { return q.kind == kind; }));
                }
        if (count != 0)
            return count;
    }
    return 0;
}

CallTable::Questions::Turns CallTable::Questions::answered_by(CallMessage const& m) {
    // An objection answers a STATUS first; with none, it is what it says.
    if (objects(m)) {
        CallMessage plain = m;
        plain.cause = -1;
        Turns turns = answered_by(plain);
        turns.insert(turns.begin(), {Asked::status});
        return turns;
    }
    bool const unknown = m.cause == invalid_call_reference;
    switch (m.type) {
    case release:
        // One for a call the slot does not hold answers the part that spoke to it first since,
        // else the DISCONNECT of a part that ended; any other but 26 a DISCONNECT, or a
        // response the slot heard only once it gave the call up.
        if (unknown)
            return {{Asked::spoke}, {Asked::disconnect}};
        if (m.cause == non_selected_user_clearing)
            return {{Asked::answer}};
        return {{Asked::disconnect, Asked::response, Asked::answer}};
    case release_complete:
        // The answer to a RELEASE, else to a STATUS, else to a DISCONNECT the slot did not need
        // to release; one for a call the slot does not hold, to the oldest message that awaits
        // it (Q.931 5.8.3.2).
        if (unknown)
            return {{Asked::release}, {Asked::spoke}, {Asked::disconnect}};
        return {{Asked::release}, {Asked::status}, {Asked::disconnect}};
    case status:
        return {{Asked::status_enquiry}, {Asked::status}};
    default:
        return {};
    }
}

// An answer as of a call the slot does not hold that no question awaits shows the slot read one
// the table took as read while it held the call, its give-up unseen then: the oldest such of a
// part that did not answer the call.
CallTable::Route CallTable::held_answer(std::vector<Call*> const& holders,
                                        std::vector<Call*> const& ended, CallMessage const& m) {
    auto const unanswered = [](std::vector<Call*> const& parts) {
        std::vector<Call*> kept;
        std::copy_if(parts.begin(), parts.end(), std::back_inserter(kept),
                     [](Call const* c) { return !c->got_call; });
        return kept;
    };
    std::vector<Call*> const held = unanswered(holders);
    std::vector<Call*> const over = unanswered(ended);
    for (std::vector<Asked> const& turn : Questions::answered_by(m))
        if (Route route = oldest(held, over, turn); route.any())
            return route;
    return {};
}

// The part, routed or ended, whose question the message answers; else `why` it reaches none.
CallTable::Route CallTable::answer_of(std::vector<Call*> const& holders,
                                      std::vector<Call*> const& ended, CallMessage const& m,
                                      char const* why) {
    for (std::vector<Asked> const& turn : Questions::answered_by(m))
        if (Route route = oldest(holders, ended, turn, m.cause == invalid_call_reference);
            route.any())
            return route;
    Route none;
    none.why = why;
    return none;
}

// A RELEASE of an offered call goes by the first of these rules that takes it:
// - one of cause 81 answers the part that spoke to the slot first since, else the DISCONNECT of
//   a part that ended;
// - the slot's T308 repeat goes to the parts its first reached that have not answered, before
//   any DISCONNECT that came after the first, unless it comes sooner than a T308 after the first;
// - one of cause 26 is the slot's release of a responder not chosen, one for each it counted,
//   and goes to one of them; once each had one, to a STATUS of one still ringing;
// - any other answers the oldest DISCONNECT, or a response the slot heard only once it gave the
//   call up;
// - a repeat whose first the terminal answered meanwhile goes to a part yet to answer its own, or
//   nowhere;
// - one more that no open question awaits answers the youngest response taken as heard before
//   the slot gave the offer up;
// - one soon after the slot's DISCONNECT releases a responder the slot heard of only after it;
// - the call's own clearing reaches its holders;
// - one more RELEASE, sooner than a repeat, goes to the part whose DISCONNECT the last answered;
// - a repeat the slot numbers as another's goes to the part released longest ago.
CallTable::Route CallTable::release_targets(std::vector<Call*> const& holders,
                                            std::vector<Call*> const& ended, CallMessage const& m) {
    // The slot answers a call it does not hold with RELEASE (Q.931 5.8.3.2 allows either).
    if (m.cause == invalid_call_reference)
        unknown_answers = -1;
    Route const asked = oldest(holders, ended, {Asked::disconnect});
    Call const* const asker = asked.over            ? asked.over
                              : asked.calls.empty() ? nullptr
                                                    : asked.calls.front();
    unsigned long const disconnect = asked.answers;
    SlotRelease const r{holders,
                        ended,
                        m,
                        Mux::milliseconds(),
                        disconnect,
                        disconnect != 0 && !heard(disconnect),
                        static_cast<int>(hears_within()),
                        asker && asker->got_call};
    // Sized by its list: no rule is ever left empty.
    static constexpr std::array rules{
        &CallTable::unknown_call_answer,       // cause 81: Q.931 5.8.3.2
        &CallTable::t308_repeat,               // Q.931 5.3.4, T308
        &CallTable::non_selected_release,      // cause 26: Q.931 5.2.5.3
        &CallTable::disconnect_answer,         // Q.931 5.3.2, T305
        &CallTable::crossed_repeat,            // Q.931 5.3.4, T308
        &CallTable::unheard_response,          // Q.931 5.2.5.4, T312
        &CallTable::late_response_release,     // Q.931 5.2.5.4, T312
        &CallTable::own_clearing,              // the call's clearing
        &CallTable::crossed_clearing,          // Q.931 5.3.5
        &CallTable::longest_unanswered_repeat, // Q.931 5.3.4, T308
    };
    for (ReleaseRule const rule : rules)
        if (std::optional<Route> route = (this->*rule)(r))
            return *route;
    return {};
}

// The slot holds no such call: the answer to the part that spoke to it first since.
std::optional<CallTable::Route> CallTable::unknown_call_answer(SlotRelease const& r) const {
    if (r.m.cause != invalid_call_reference)
        return std::nullopt;
    return answer_of(r.holders, r.ended, r.m, "no question awaits the answer on call reference");
}

// The slot repeats each RELEASE on its own, the oldest first: this one goes where that one went,
// to all its first reached at once or to one alone.
std::optional<CallTable::Route> CallTable::t308_repeat(SlotRelease const& r) const {
    if (r.m.cause == non_selected_user_clearing)
        return std::nullopt;
    // Its timer runs from the RELEASE the slot counts unanswered, which need not be the one that
    // reached the part yet to answer.
    unsigned const* counted = nullptr;
    if (!slot_awaits(r.m.value(), r.m.cause, &counted))
        return std::nullopt;
    // A RELEASE the link handed back still waits for its terminal: the repeat goes with it.
    auto const handed_back = [&r](Call const& c) {
        return c.released_cause == r.m.cause && c.release_handed_back();
    };
    Route repeat;
    repeat.repeat = true;
    unsigned long first = 0;
    for (Call* call : r.holders) {
        if (!(((call->phase == Phase::released && call->cause == r.m.cause &&
                repeat_due_for(*call)) ||
               handed_back(*call)) &&
              repeat_due(r, call->released,
                         counted ? since(r.now, *counted) : ago(call->released))))
            continue;
        if (first == 0 || call->released < first) {
            first = call->released;
            repeat.calls.clear();
        }
        if (call->released == first)
            repeat.calls.push_back(call);
    }
    if (repeat.calls.empty())
        return std::nullopt;
    return repeat;
}

// The slot's release of a responder not chosen: an answer it did not take first, else one of
// those it counted.
std::optional<CallTable::Route> CallTable::non_selected_release(SlotRelease const& r) const {
    if (r.m.cause != non_selected_user_clearing)
        return std::nullopt;
    if (Route route = answer_of(r.holders, r.ended, r.m, ""); route.any())
        return route;
    auto const those = [](std::vector<Call*> const& parts, auto const& keep) {
        std::vector<Call*> kept;
        std::copy_if(parts.begin(), parts.end(), std::back_inserter(kept), keep);
        return kept;
    };
    auto const not_chosen = [](Call const* c) { return !c->got_call; };
    std::vector<Call*> const holders = those(r.holders, not_chosen);
    std::vector<Call*> const ended = those(r.ended, not_chosen);
    // A STATUS of a phone the offer rang for, up before the answer the slot took, it counted as
    // one more responder, though it heard the phone's response too: its RELEASE 26 goes with
    // those it sent as it took the answer, before any for a response after.
    Call* const counted = release26_target(r.holders, r.m.value(), false);
    unsigned long const answer = answer_taken(r.m.value());
    if (answer != 0 && (!counted || counted->first > answer)) {
        auto const responded = [&r](Call const* c) {
            return c->responded && c->value == r.m.value();
        };
        std::vector<Call*> const reporters = those(holders, responded);
        std::vector<Call*> const reported = those(ended, responded);
        if (Route route = oldest(reporters, reported, {Asked::status});
            route.any() && route.answers < answer)
            return route;
        if (Route route = passed_of(
                reporters, reported, {Asked::status},
                [answer](Call const&, Questions::Passed const& q) { return q.at < answer; });
            route.any())
            return route;
    }
    if (counted)
        return Route{{counted}};
    // Each responder had one: one more answers, in turn, a STATUS of a phone the offer still
    // rings for, else it is the repeat of one.
    if (Route route = oldest(holders, ended, {Asked::status}); route.any())
        return route;
    if (Route route = passed_of(holders, ended, {Asked::status}); route.any())
        return route;
    if (Call* call = release26_target(r.holders, r.m.value(), true))
        return Route{{call}};
    Route none;
    if (std::any_of(r.holders.begin(), r.holders.end(), [](Call const* c) {
            return c->phase == Phase::released || c->phase == Phase::excluded;
        }))
        none.why = "every responder was released just now: call reference";
    return none;
}

// In turn: a DISCONNECT, or a response the slot heard only once it gave the call up. While a
// RELEASE up before that question still awaits its answer, the slot has not read so far: a
// response it was taken to have heard before, the youngest, is the one.
std::optional<CallTable::Route> CallTable::disconnect_answer(SlotRelease const& r) const {
    if (r.m.cause == non_selected_user_clearing)
        return std::nullopt;
    Route route = answer_of(r.holders, r.ended, r.m, "");
    if (!route.any())
        return std::nullopt;
    unsigned long const before = release_before(r.holders, r.ended, route.answers);
    if (before == 0)
        return route;
    if (Route passed = passed_of(
            r.holders, r.ended, {Asked::response},
            [before](Call const&, Questions::Passed const& q) { return q.at < before; }, true);
        passed.any())
        return passed;
    // Else a responder taken as heard before the slot gave up, which it read only after: the
    // youngest the slot has not released, as of those it read late the youngest surely is one.
    Call* late = nullptr;
    for (Call* call : r.holders)
        if (!call->terminals && call->responded && !call->got_call && call->tei != no_tei &&
            call->released == 0 && offer_given_up(call->value) && call->first != 0 &&
            call->first < before && (!late || call->first > late->first))
            late = call;
    if (!late)
        return route;
    Route earlier{{late}};
    earlier.answers = late->first;
    return earlier;
}

// The oldest RELEASE of a part up before the question that the slot surely answers and has not
// yet: it answers in turn, so it has read no further; 0 for none.
unsigned long CallTable::release_before(std::vector<Call*> const& holders,
                                        std::vector<Call*> const& ended, unsigned long question) {
    unsigned long before = 0;
    for (auto const* parts : {&holders, &ended})
        for (Call const* call : *parts)
            if (unsigned long const q = call->question(Asked::release);
                q != 0 && !call->asked.unsure_release && q < question &&
                (before == 0 || q < before))
                before = q;
    return before;
}

// The slot's repeat of a RELEASE whose answer crossed it, a T308 after the first: the slot counts
// its RELEASEs answered, not whose, so it is for a part yet to answer its own, or for nobody;
// never for the call's other holders.
std::optional<CallTable::Route> CallTable::crossed_repeat(SlotRelease const& r) const {
    if (r.m.cause == non_selected_user_clearing)
        return std::nullopt;
    bool const crossed = slot_awaits(r.m.value(), r.m.cause) &&
                         std::any_of(calls.begin(), calls.end(), [this, &r](Call const& c) {
                             return !c.routed() && c.remembers() && !c.terminals &&
                                    c.value == r.m.value() && c.released_cause == r.m.cause &&
                                    repeat_may_come(c) &&
                                    ago(c.released) < static_cast<int>(t308_ms + slack_ms) &&
                                    repeat_due(r, c.released, ago(c.released));
                         });
    if (!crossed)
        return std::nullopt;
    Route route;
    route.repeat = true;
    if (Call* call = longest_unanswered(r.holders))
        route.calls.push_back(call);
    else
        route.why = "the slot's repeat crossed the answer to its first: call reference";
    return route;
}

// A response the slot was taken to have heard before it gave the offer up, as a RELEASE answered
// a question up after it, or by its time alone: that RELEASE may have been the response's, alike.
// One more that no open question awaits answers such a response, the youngest first: the slot
// reads in turn, so of those it read only after giving up, the youngest is surely one. Any it read
// late is younger than a response the table took as surely heard, which comes after.
std::optional<CallTable::Route> CallTable::unheard_response(SlotRelease const& r) const {
    if (r.m.cause == non_selected_user_clearing)
        return std::nullopt;
    if (Route route = passed_of(r.holders, r.ended, {Asked::response}, true); route.any())
        return route;
    return std::nullopt;
}

// A responder the slot heard of only after its DISCONNECT, by T312 still the offer's.
std::optional<CallTable::Route> CallTable::late_response_release(SlotRelease const& r) const {
    if (r.m.cause == non_selected_user_clearing)
        return std::nullopt;
    Call* const late = late_responder(r.holders, r.ended);
    if (!late)
        return std::nullopt;
    Route route{{late}};
    route.answers = late->first;
    return route;
}

// The call's own clearing reaches those ringing or chosen, and those its DISCONNECT reached.
std::optional<CallTable::Route> CallTable::own_clearing(SlotRelease const& r) const {
    if (r.m.cause == non_selected_user_clearing)
        return std::nullopt;
    Route route;
    for (Call* call : r.holders)
        if (call->phase == Phase::ringing || call->phase == Phase::chosen ||
            call->phase == Phase::disconnected)
            route.calls.push_back(call);
    if (route.calls.empty())
        return std::nullopt;
    return route;
}

// The slot's own clearing crossed a DISCONNECT: its RELEASE and its answer to that DISCONNECT
// both reach the part, whichever came first. One more RELEASE that nothing else awaits, sooner
// than the repeat of the one that took the DISCONNECT, goes to that part, where there is one.
std::optional<CallTable::Route> CallTable::crossed_clearing(SlotRelease const& r) const {
    if (r.m.cause == non_selected_user_clearing)
        return std::nullopt;
    Route route;
    for (auto const* parts : {&r.holders, &r.ended})
        for (Call* call : *parts) {
            bool const released =
                call->routed() ? call->phase == Phase::released : call->phase == Phase::remembering;
            if (!released || !call->released_answering || call->tei == no_tei ||
                repeat_may_come(*call))
                continue;
            if (route.any())
                return std::nullopt;
            (call->routed() ? route.calls.push_back(call) : void(route.over = call));
        }
    if (!route.any())
        return std::nullopt;
    return route;
}

// A repeat the slot numbers as another's: the part released longest ago.
std::optional<CallTable::Route> CallTable::longest_unanswered_repeat(SlotRelease const& r) const {
    if (r.m.cause == non_selected_user_clearing)
        return std::nullopt;
    if (Call* call = longest_unanswered(r.holders))
        return Route{{call}};
    return std::nullopt;
}

// The repeat comes a T308 after the first: sooner, a RELEASE answers a DISCONNECT since. So does
// one just the slot's answer time after a DISCONNECT, long after a repeat was due. But one that
// may be the repeat, as late as the first showed itself, never clears the answered call in its
// place: the phone in it gets the answer to its DISCONNECT next.
bool CallTable::repeat_due(SlotRelease const& r, unsigned long released, int down_ago) {
    int const late = down_ago - static_cast<int>(t308_ms);
    return r.disconnect == 0 || (released < r.disconnect && (late >= 0 || r.of_answered) &&
                                 !(r.just_asked && late > r.within));
}

// Of the parts whose RELEASE the slot could repeat now, the one released longest ago.
CallTable::Call* CallTable::longest_unanswered(std::vector<Call*> const& holders) const {
    Call* longest = nullptr;
    for (Call* call : holders)
        if (repeat_due_for(*call) &&
            (!longest || since(call->released_at, longest->released_at) < 0))
            longest = call;
    return longest;
}

// A RELEASE soon after the slot's DISCONNECT releases a responder the slot heard of only after
// it, those in the order they came up: the oldest that came up less than its reply time before
// the DISCONNECT. Should it take longer than it did lately, or answer before it ever did: had it
// heard a response by its DISCONNECT, it had heard each that came up sooner by more than it has
// taken since, so the first it had not heard came up at least that long after the one before
// it. Of those that did, the latest, as the shortest reply time has it.
CallTable::Call* CallTable::late_responder(std::vector<Call*> const& holders,
                                           std::vector<Call*> const& ended) const {
    if (std::none_of(holders.begin(), holders.end(), [this](Call const* c) {
            return c->disconnected != 0 &&
                   ago(c->disconnected) < static_cast<int>(repeat_ms - reply_ms);
        }))
        return nullptr;
    std::vector<Call*> reached;
    for (Call* call : holders)
        if (call->disconnected != 0 && call->tei != no_tei && !call->got_call &&
            (call->phase == Phase::disconnected || call->phase == Phase::disconnecting ||
             call->phase == Phase::releasing))
            reached.push_back(call);
    if (reached.empty())
        return nullptr;
    auto const in_turn = [](Call const* a, Call const* b) { return a->first < b->first; };
    std::sort(reached.begin(), reached.end(), in_turn);
    // One up after a response the slot released as late came later to it still: the next in
    // turn. Only a release since this DISCONNECT tells it: one of an older call of the value
    // says nothing of what the slot heard by this one.
    unsigned long gave_up = reached.front()->disconnected;
    for (Call const* call : reached)
        gave_up = std::min(gave_up, call->disconnected);
    unsigned long latest_released = 0;
    for (std::vector<Call*> const* parts : {&holders, &ended})
        for (Call const* other : *parts)
            if (!other->terminals && other->disconnected >= gave_up &&
                other->released > other->disconnected && other->before == Phase::disconnected)
                latest_released = std::max(latest_released, other->first);
    if (latest_released != 0)
        for (Call* call : reached)
            if (call->first > latest_released)
                return call;
    if (!reply_times.empty()) {
        int const took = static_cast<int>(longest_reply());
        for (Call* call : reached) {
            int const said = age(call->first);
            if (said >= 0 && said < ago(call->disconnected) + took)
                return call;
        }
    }
    for (auto call = reached.rbegin(); call != reached.rend(); ++call) {
        unsigned long before = 0;
        for (std::vector<Call*> const* parts : {&holders, &ended})
            for (Call const* other : *parts)
                if (!other->terminals && other->first != 0 && other->first < (*call)->first)
                    before = std::max(before, other->first);
        int const said = age((*call)->first);
        int const earlier = before != 0 ? age(before) : -1;
        if (said >= 0 && (earlier < 0 || earlier - said >= ago((*call)->disconnected)))
            return *call;
    }
    return reached.back();
}

// The CONNECT the slot took of its offer on the bus value; 0 for none.
unsigned long CallTable::answer_taken(unsigned char bus) const {
    unsigned long answer = 0;
    for (Call const& c : calls)
        if (!c.terminals && c.value == bus && c.got_call && c.connected != 0)
            answer = c.connected;
    return answer;
}

// The one responder a RELEASE 26 goes to, never the one that answered: one that has had no
// RELEASE yet. The slot reads in the order things went up: it releases those it heard before the
// answer as it acknowledges it, then each it hears of later in turn. So first those that
// responded before the answer, on the bus still ringing first, as one clearing already needs it
// less and one away gets it when it comes back; then those after it, in the order they went up.
// Once each has had one, one that has not answered its last, only once most of a T308 has run
// since that reached its link.
CallTable::Call* CallTable::release26_target(std::vector<Call*> const& holders, unsigned char bus,
                                             bool repeats) const {
    unsigned long const answer = answer_taken(bus);
    // Without it: the slot releases those it counted as it acknowledges the answer, before it
    // hears of any later response; a late response the slot heard longer ago than it takes to
    // answer, with no RELEASE 26 for it since, is one it did not count.
    unsigned const now = Mux::milliseconds();
    bool const with_answer = std::any_of(holders.begin(), holders.end(), [now](Call const* c) {
        return c->got_call && c->acknowledged && c->acknowledged_at == now;
    });
    // A late response the slot read past, answering a message that went up after it, with no
    // RELEASE 26 for it first, is one it did not count.
    auto const rank = [this, answer, with_answer](Call const& c) -> std::pair<int, unsigned long> {
        if (answer != 0 && c.first > answer)
            return {c.first < read_to ? 5 : 4, c.first};
        if (answer == 0 && c.late && !with_answer && !heard(c.first))
            return {0, 0};
        if (away(c))
            return {3, 0};
        return {c.phase == Phase::ringing || c.phase == Phase::not_chosen ? 1 : 2, 0};
    };
    Call* best = nullptr;
    for (Call* call : holders) {
        if (call->got_call)
            continue;
        switch (call->phase) {
        case Phase::ringing:
        case Phase::not_chosen:
        case Phase::disconnected:
        case Phase::disconnecting:
        case Phase::releasing:
            if (call->tei != no_tei && !call->keeps_release() &&
                (!best || rank(*call) < rank(*best)))
                best = call;
            break;
        default:
            break;
        }
    }
    if (best || !repeats)
        return best;
    for (Call* call : holders)
        if (repeat_due_for(*call) && !call->got_call && !call->keeps_release() &&
            (!best || since(call->released_at, best->released_at) < 0))
            best = call;
    return best;
}

unsigned char CallTable::up(unsigned char tei, CallMessage const& m) {
    bool const terminals = !m.flag();
    Call* call = find(tei, m.value(), terminals);
    // A SETUP on a reference whose call waits for the terminal with messages kept is a new
    // call: the terminal went away and dropped the old one. On a call it never left it is its
    // own repeat (Q.931 T303; libpri sends one with the digits it sent since).
    if (call && terminals && m.type == setup && !call->kept.empty()) {
        apply(*call, Event::dropped, m);
        call = nullptr;
    }
    unsigned char value = 0;
    bool const held = m.flag() && slot_holds(m.value());
    // A terminal's word on its own call that is over answers the slot's last; of an offer the
    // slot holds no longer the table answers itself; of the slot's offer, its own rules judge it.
    Call* const over = this->over(tei, m.value(), terminals);
    // The terminal's answer to each of the slot's two RELEASEs: the slot awaits one.
    auto const spare = [&]() {
        Call* const twice = twice_released(tei, m);
        return twice && !apply(*twice, Event::up, m);
    };
    if (call) {
        value = apply(*call, Event::up, m) ? call->slot_value : 0;
    } else if (over && terminals && m.type != setup) {
        value = over->slot_value;
    } else if (!terminals && of_older_offer(m.value())) {
        answer_older(tei, m);
    } else if (m.type == release_complete && spare()) {
        if (log_)
            std::clog << ext::header(this) << "call reference " << std::dec << unsigned(m.value())
                      << ": the answer to a repeat: message dropped" << std::endl;
    } else {
        value = unheld(tei, m);
    }
    if (value != 0 && !terminals && m.type == release_complete)
        answered_release(m.value());
    if (value != 0 && !terminals)
        if (Offer* offer = current_offer(m.value()))
            offer->responded = true;
    if (held)
        release_unreached(m.value());
    finish();
    return value;
}

// The answer came up after the slot's repeat could leave, a T308 after the RELEASE: the slot may
// not have heard it first, and its repeat, as late as a T308 at most, may still come.
bool CallTable::Offer::Awaited::repeat_may_cross(unsigned now) const {
    return answered && since(answered_at, down + t308_ms - late) >= 0 &&
           since(now, answered_at) < static_cast<int>(t308_ms);
}

// A RELEASE COMPLETE of an offer reaches the slot: it counts its oldest RELEASE answered.
void CallTable::answered_release(unsigned char bus) {
    Offer* const offer = current_offer(bus);
    if (!offer)
        return;
    unsigned const now = Mux::milliseconds();
    auto& awaited = offer->awaited;
    awaited.erase(std::remove_if(awaited.begin(), awaited.end(),
                                 [now](Offer::Awaited const& a) {
                                     return a.answered &&
                                            since(now, a.answered_at) >=
                                                static_cast<int>(reply_ms) &&
                                            !a.repeat_may_cross(now);
                                 }),
                  awaited.end());
    auto const oldest = std::find_if(awaited.begin(), awaited.end(),
                                     [](Offer::Awaited const& a) { return !a.answered; });
    if (oldest != awaited.end()) {
        oldest->answered = true;
        oldest->answered_at = now;
    }
}

// Whether the slot holds the offered call with a responder: one it answered, or reached in
// its clearing. A responder it never spoke to but its offer counts for nothing.
bool CallTable::slot_holds(unsigned char value) const {
    return std::any_of(calls.begin(), calls.end(), [value](Call const& c) {
        return c.routed() && !c.terminals && c.value == value &&
               !(c.phase == Phase::ringing && c.disconnected == 0 && c.released == 0);
    });
}

// The slot's clearing of an offer is over with every responder it reached: it holds the call
// no longer. A responder its clearing never reached has nobody to clear it but the table, with
// the clearing's cause: once the slot had time to hear what it said last and kept silent.
void CallTable::release_unreached(unsigned char value) {
    if (slot_holds(value))
        return;
    int cause = -1;
    for (Call const& c : calls)
        if (!c.terminals && c.value == value && c.disconnected != 0)
            cause = c.cause;
    if (cause < 0)
        return;
    CallMessage clearing;
    clearing.cause = cause;
    for (Call& c : calls)
        if (c.routed() && !c.terminals && c.value == value && c.tei != no_tei)
            apply(c, Event::unreached, clearing);
}

// A responder the slot read and holds the offer no longer for, whose release it owed before
// what it answered last: that went to another part, or never came. Nobody but the table clears it
// now, with the clearing's cause.
void CallTable::release_passed_over(unsigned char bus, unsigned long read) {
    CallMessage clearing;
    for (Call const& c : calls)
        if (!c.terminals && c.value == bus && c.disconnected != 0)
            clearing.cause = c.cause;
    for (Call& c : calls) {
        if (!c.routed() || c.terminals || c.value != bus || c.tei == no_tei)
            continue;
        unsigned long const owed =
            c.phase == Phase::not_chosen
                ? c.first
                : older(
                      {c.asked.unsure_response ? 0 : c.question(Asked::response), Asked::response},
                      {c.question(Asked::answer), Asked::answer})
                      .first;
        if (owed != 0 && owed < read)
            apply(c, Event::passed_over, clearing);
    }
}

// Whether the slot's clearing of the offer it now makes on the bus value is complete.
bool CallTable::offer_cleared(unsigned char bus) const {
    Offer const* const offer = current_offer(bus);
    return offer && offer->cleared;
}

// Whether the slot's T303 may have let its offer go unseen though terminals responded: only
// where every responder it may have heard rejected it (Q.931 5.2.5.3), so once a rejecting
// responder's clearing was complete, never once it took an answer, nor while one it surely heard
// before its T303 could run is not clearing; and once its T303 ran, as late as the slot's
// replies.
bool CallTable::let_go_unseen(Offer const& offer) const {
    int const late = static_cast<int>(longest_reply(t303_ms));
    int const offered = since(Mux::milliseconds(), offer.at);
    if (!offer.rejected || offer.took_answer || offered + late < static_cast<int>(t303_ms))
        return false;
    unsigned long const heard = std::max(read_to, heard_by_now());
    return std::none_of(calls.begin(), calls.end(), [&](Call const& c) {
        return c.routed() && !c.terminals && c.value == offer.bus && c.responded &&
               c.first <= heard && offered - ago(c.first) + late < static_cast<int>(t303_ms) &&
               (c.phase == Phase::ringing || c.phase == Phase::chosen ||
                c.phase == Phase::not_chosen);
    });
}

// The slot's clearing of a responder is complete: what any part said before `heard`, the slot
// heard while it held the call, and answers none of it as a call it does not hold. Once it gave
// the offer up, or of the one that answered, it completes the clearing of the call, the first
// time: a responder's RELEASE since the slot gave the offer up, still to be answered, completed it
// sooner, as the slot takes messages in turn. One that rejected the offer ends no more than its
// own part: the offer goes on with the others, unless the slot gave it up before it read that
// clearing, as its DISCONNECT may yet show; `answered`: the slot's answer showed it held the call.
void CallTable::cleared_with_one(Call const& by, unsigned long heard, bool answered) {
    unsigned char const bus = by.value;
    Offer* const offer = current_offer(bus);
    if (!offer || offer->cleared)
        return;
    if (offer->given_up == 0 && !by.got_call)
        offer->rejected = true;
    if (offer->given_up != 0 || by.got_call) {
        offer->cleared = true;
        heard = first_release(bus, offer->given_up, heard);
        if (offer->ended_by != 0)
            heard = std::min(heard, offer->ended_by);
    } else if (!answered) {
        if (offer->clearings.size() >= spoken_limit)
            offer->clearings.erase(offer->clearings.begin());
        offer->clearings.push_back(heard);
    }
    if (heard != 0)
        read_while_held(bus, heard - 1, offer->cleared || answered);
}

// Whether the slot read the question after it gave the offer up and then a responder's RELEASE:
// it reads in turn, and that one completed its clearing of the call.
bool CallTable::cleared_before(unsigned char bus, unsigned long question) const {
    Offer const* const offer = current_offer(bus);
    return offer && offer->given_up != 0 &&
           first_release(bus, offer->given_up, question) < question;
}

// The oldest RELEASE of a part of the offer on the bus value, up after the event `since` and
// before `heard`, that the slot has yet to answer; `heard` for none.
unsigned long CallTable::first_release(unsigned char bus, unsigned long since,
                                       unsigned long heard) const {
    for (Call const& c : calls) {
        unsigned long const released = c.question(Asked::release);
        if (!c.terminals && c.value == bus && released > since && released < heard)
            heard = released;
    }
    return heard;
}

// The slot read what every part of its offer said up to the event while it held the call: it
// holds it from its SETUP on, and reads in turn, till the first question it answered as of a call
// it does not hold.
void CallTable::read_while_held(unsigned char bus, unsigned long up_to, bool surely) {
    if (Offer const* offer = offer_on_bus(bus); offer && offer->unheld != 0)
        up_to = std::min(up_to, offer->unheld - 1);
    for (Call& c : calls)
        if (!c.terminals && c.value == bus)
            c.asked.drop_spoken(up_to, surely);
}

// The slot's DISCONNECT of its offer came down: it gave the offer up, it may be, before it read
// rejecting terminals' clearings too recent for it to have heard; the first of those it read then
// ended its call, and what came up after, it read as of a call it does not hold.
void CallTable::read_after_giving_up(Offer& offer) {
    unsigned long const heard = offer.read_by;
    auto const first = std::find_if(offer.clearings.begin(), offer.clearings.end(),
                                    [heard](unsigned long c) { return c > heard; });
    if (first != offer.clearings.end()) {
        offer.ended_by = *first;
        for (Call& c : calls)
            if (!c.terminals && c.value == offer.bus)
                c.asked.unheld_from(*first);
    }
    offer.clearings.clear();
}

// Whether the slot read the part's question where it held no call of the value: after one of
// the offer's it answered as of a call it does not hold.
bool CallTable::read_unheld(Call const& call, unsigned long question) const {
    Offer const* const offer = call.terminals ? nullptr : offer_on_bus(call.value);
    return offer && offer->unheld != 0 && offer->unheld < question;
}

// Whether a value on the bus names an offer the slot holds no longer: it offered the slot's value
// anew since, or the value is the slot's own for an offer that went on the bus with another.
bool CallTable::of_older_offer(unsigned char bus) const {
    if (Offer const* o = offer_on_bus(bus))
        return !o->current;
    return std::any_of(offers.begin(), offers.end(),
                       [bus](Offer const& o) { return o.current && o.slot == bus; });
}

// What a terminal says of an offer over for the slot, the table answers as the network answers
// a call reference it does not hold (Q.931 5.8.3.2, 5.8.11), and the slot hears nothing of it.
void CallTable::answer_older(unsigned char tei, CallMessage const& m) {
    char const* const why = "an offer over for the slot";
    switch (m.type) {
    case release:
        return answer(tei, m.value(), release_complete, -1, why);
    case release_complete:
        break;
    case status:
        if (m.state != null_state)
            return answer(tei, m.value(), release_complete, wrong_state, why);
        break;
    case status_enquiry:
        return answer(tei, m.value(), status, status_enquiry_response, why);
    default:
        return answer(tei, m.value(), release_complete, invalid_call_reference, why);
    }
    if (log_)
        std::clog << ext::header(this) << "call reference " << std::dec << unsigned(m.value())
                  << ": " << why << ": message dropped" << std::endl;
}

// The part the slot's T308 repeat of a RELEASE ended, whose terminal answers each.
CallTable::Call* CallTable::twice_released(unsigned char tei, CallMessage const& m) {
    for (Call& c : calls)
        if (c.twice_released() && c.key(tei, m.value(), !m.flag()))
            return &c;
    return nullptr;
}

// A terminal's message of a call it holds no part in.
unsigned char CallTable::unheld(unsigned char tei, CallMessage const& m) {
    unsigned char const value = m.value();
    bool const terminals = !m.flag();
    unsigned char slot_value = value;
    if (terminals) {
        slot_value = slot_value_for(value);
        if (slot_value == 0) {
            log_drop("no value left toward the slot for call reference", value);
            return 0;
        }
    } else if (Offer const* o = offer_on_bus(value)) {
        slot_value = o->slot;
    }
    Call fresh(tei, value, slot_value, terminals);
    Effect const e = effect(fresh, Event::up, m);
    if (e.next == Phase::none) {
        // No part: the table answers the message itself, or it passes as it is.
        if (!e.passes && e.reply == Reply::none && log_)
            std::clog << ext::header(this) << "call reference " << std::dec << unsigned(value)
                      << ": the end of a call no longer held: message dropped" << std::endl;
        reply(fresh, e.reply);
        return e.passes ? slot_value : 0;
    }
    purge();
    Call* call = open(std::move(fresh));
    if (!call) {
        log_drop("no room for call reference", value);
        return 0;
    }
    apply(*call, Event::up, m);
    // What was left for the terminal of an old call with the reference would reach the new one.
    for (Call& c : calls) {
        if (!c.routed() && c.key(tei, value, terminals)) {
            c.kept.clear();
            c.final_word = -1;
        }
    }
    return slot_value;
}

// The table's own answer to a terminal's message, on the terminal's link alone, behind what
// was kept for it; it has no part to wait with, so a want of buffers loses it.
void CallTable::answer(unsigned char tei, unsigned char value, int type, int cause,
                       char const* why) {
    if (log_)
        std::clog << ext::header(this) << "call reference " << std::dec << unsigned(value) << " "
                  << why << ": message answered" << std::endl;
    deliver(tei);
    Packet msg;
    try {
        if (!due(tei))
            msg = built(value, type, cause);
    } catch (std::bad_alloc const&) {
    }
    if (msg.null() || !send(tei, value, msg, 0, no_order))
        std::clog << ext::header(this) << "no packet buffer left: answer lost" << std::endl;
}

// Whether something kept for the terminal is due to it before `before`.
bool CallTable::due(unsigned char tei, unsigned long before) const {
    return std::any_of(calls.begin(), calls.end(), [&](Call const& c) {
        return c.tei == tei && std::any_of(c.kept.begin(), c.kept.end(),
                                           [before](Kept const& k) { return k.order < before; });
    });
}

// Every message for a terminal goes through here: one that would pass what is due to it before
// (`order`, of those kept) breaks the table's promise, which `consistent` tells.
bool CallTable::send(unsigned char tei, unsigned char value, Packet const& msg, unsigned header,
                     unsigned long order) {
    overtaken = overtaken || due(tei, order);
    Packet copy = msg;
    try {
        if (header)
            copy.pull(header);
    } catch (std::bad_alloc const&) {
        return false;
    }
    if (!CallMessage::write_value(copy, value))
        return false;
    outbox.push_back({tei, std::move(copy)});
    return true;
}

// What the table decided to send goes to the links at the end of each event, in order.
void CallTable::hand_over() {
    if (outbox.empty())
        return;
    std::vector<Delivery> messages = std::move(outbox);
    outbox.clear();
    links.deliver(messages);
}

bool CallTable::link_holds(unsigned char tei, unsigned char value, bool flag) const {
    unsigned char const reference = static_cast<unsigned char>((flag ? 0x80 : 0) | value);
    return links.holds(tei, value, flag) ||
           std::any_of(outbox.begin(), outbox.end(), [&](Delivery const& d) {
               return d.tei == tei && d.msg.length() > 2 && octet(d.msg, 2) == reference;
           });
}

// Events are remembered for as long as any window that reads their age, however many come
// meanwhile: a busy bus must not make a message the slot is still answering look long heard.
unsigned long CallTable::next_event() {
    unsigned const now = Mux::milliseconds();
    while (!event_times.empty() &&
           since(now, event_times.front().second) > static_cast<int>(remembered_ms))
        event_times.pop_front();
    event_times.emplace_back(++events, now);
    return events;
}

int CallTable::age(unsigned long event) const {
    auto const at = std::lower_bound(
        event_times.begin(), event_times.end(), event,
        [](std::pair<unsigned long, unsigned> const& e, unsigned long n) { return e.first < n; });
    if (at == event_times.end() || at->first != event)
        return -1;
    int const old = since(Mux::milliseconds(), at->second);
    return old > static_cast<int>(remembered_ms) ? -1 : std::max(0, old);
}

int CallTable::ago(unsigned long event) const {
    int const old = age(event);
    return old < 0 ? forgotten_ms : old;
}

void CallTable::reply_came(unsigned long question) {
    int const took = age(question);
    if (took < 0)
        return;
    reply_times.push_back(static_cast<unsigned>(took));
    if (reply_times.size() > 8)
        reply_times.pop_front();
}

// The one rule by which the slot is taken to have heard a question and let it pass: it came up
// at least the slot's reply time ago.
bool CallTable::heard(unsigned long question) const {
    int const said = age(question);
    return said < 0 || said >= static_cast<int>(hears_within());
}

void CallTable::Questions::ask(Asked what, unsigned long at) {
    if (what == Asked::response)
        unsure_response = false;
    if (what == Asked::disconnect)
        unsure_disconnect = false;
    if (what == Asked::release)
        unsure_release = false;
    // The slot answers each STATUS: a second awaits its answer after the first's; with a third,
    // the first waits among those let pass.
    if (what == Asked::status && asked[static_cast<int>(what)] != 0) {
        if (status_again != 0)
            pass(Asked::status, asked[static_cast<int>(what)]);
        status_again = at;
    } else if (what == Asked::status) {
        asked[static_cast<int>(what)] = at;
        unsure_status = false;
    } else if (what != Asked::spoke)
        asked[static_cast<int>(what)] = at;
    else if (spoken.size() < spoken_limit)
        spoken.push_back(at);
}

void CallTable::Questions::ask_unsure_response(unsigned long at) {
    ask(Asked::response, at);
    unsure_response = true;
}

void CallTable::Questions::answer(Asked what) {
    if (what == Asked::disconnect)
        unsure_disconnect = false;
    if (what == Asked::release)
        unsure_release = false;
    if (what == Asked::status) {
        asked[static_cast<int>(what)] = status_again;
        if (status_again == 0)
            owed_status = false;
        status_again = 0;
        unsure_status = false;
    } else if (what != Asked::spoke)
        asked[static_cast<int>(what)] = 0;
    else if (!spoken.empty())
        spoken.erase(spoken.begin());
}

void CallTable::Questions::pass(Asked what, unsigned long up_to, bool read) {
    // Each stays answerable till its time has run (`judge`), however many a terminal says
    // meanwhile: what the link lets it say in a T308 bounds them.
    auto const keep = [this, read](Asked kind, unsigned long at) {
        passed.insert(std::upper_bound(passed.begin(), passed.end(), at,
                                       [](unsigned long a, Passed const& q) { return a < q.at; }),
                      {kind, at, read});
    };
    // A STATUS already let pass by its time, an answer to a later question shows read too.
    if (read && what == Asked::status)
        for (Passed& q : passed)
            if (q.kind == what && q.at <= up_to)
                q.read = true;
    if (what == Asked::spoke) {
        auto const end = std::upper_bound(spoken.begin(), spoken.end(), up_to);
        for (auto q = spoken.begin(); q != end; ++q)
            keep(what, *q);
        spoken.erase(spoken.begin(), end);
    } else {
        while ((*this)[what] != 0 && (*this)[what] <= up_to) {
            keep(what, (*this)[what]);
            answer(what);
        }
    }
}

template <typename Heard, typename Expired>
void CallTable::Questions::judge(Heard const& heard, Expired const& expired) {
    passed.erase(std::remove_if(passed.begin(), passed.end(),
                                [&expired](Passed const& q) { return expired(q.at); }),
                 passed.end());
    if ((*this)[Asked::status] != 0 && !owed_status && heard((*this)[Asked::status]))
        pass(Asked::status, (*this)[Asked::status]);
    if (unsure_response && (*this)[Asked::response] != 0 && heard((*this)[Asked::response]))
        pass(Asked::response, (*this)[Asked::response]);
    auto const recent =
        std::find_if(spoken.begin(), spoken.end(), [&heard](unsigned long q) { return !heard(q); });
    if (recent != spoken.begin())
        pass(Asked::spoke, *std::prev(recent));
}

// What the slot has heard by now it let pass: a STATUS it found nothing to object to, a message
// it found a call it holds in. Each stays answerable till its time, the slot's T308.
void CallTable::judge(Questions& asked) const {
    asked.judge([this](unsigned long q) { return heard(q); },
                [this](unsigned long q) {
                    int const old = age(q);
                    return old < 0 || old >= static_cast<int>(t308_ms);
                });
}

void CallTable::Questions::drop_spoken(unsigned long up_to, bool surely) {
    auto const read = [up_to](Passed const& q) { return q.kind == Asked::spoke && q.at <= up_to; };
    auto const last = std::upper_bound(spoken.begin(), spoken.end(), up_to);
    if (surely) {
        maybe_held.erase(std::remove_if(maybe_held.begin(), maybe_held.end(), read),
                         maybe_held.end());
    } else {
        std::copy_if(passed.begin(), passed.end(), std::back_inserter(maybe_held), read);
        std::transform(spoken.begin(), last, std::back_inserter(maybe_held), [](unsigned long q) {
            return Passed{Asked::spoke, q};
        });
        std::sort(maybe_held.begin(), maybe_held.end(),
                  [](Passed const& a, Passed const& b) { return a.at < b.at; });
        if (maybe_held.size() > spoken_limit)
            maybe_held.erase(maybe_held.begin(), maybe_held.end() - spoken_limit);
    }
    passed.erase(std::remove_if(passed.begin(), passed.end(), read), passed.end());
    spoken.erase(spoken.begin(), last);
    held_to = std::max(held_to, up_to);
}

void CallTable::Questions::unheld_from(unsigned long from) {
    for (Passed const& q : maybe_held)
        if (q.at >= from)
            passed.push_back(q);
    std::stable_sort(passed.begin(), passed.end(),
                     [](Passed const& a, Passed const& b) { return a.at < b.at; });
    maybe_held.clear();
}

unsigned CallTable::hears_within() const {
    if (reply_times.empty())
        return reply_ms;
    return std::clamp(2 * longest_reply(), 1u, reply_ms);
}

// The latest event the slot has surely heard by now: one at least as old as the longest it
// took to answer lately. What came up since, a message of its own may have crossed.
unsigned long CallTable::heard_by_now() const {
    return heard_by(static_cast<int>(longest_reply()));
}

unsigned long CallTable::heard_by(int took) const {
    unsigned const now = Mux::milliseconds();
    for (auto e = event_times.rbegin(); e != event_times.rend(); ++e)
        if (since(now, e->second) >= took)
            return e->first;
    return 0;
}

unsigned CallTable::longest_reply(unsigned at_most) const {
    if (reply_times.empty())
        return 0;
    return std::min(*std::max_element(reply_times.begin(), reply_times.end()), at_most);
}

// It left the slot at the latest when it came, and at the earliest as long before as the
// question it answers went up, a T308 at most: the slot cannot answer what it has not heard. Its
// T308 repeat is judged by that, however quick the slot is later; without a question, by how long
// the slot takes to answer by now.
void CallTable::came_down(Route const& to) {
    unsigned const now = Mux::milliseconds();
    down_late = to.answers != 0
                    ? static_cast<unsigned>(std::min(ago(to.answers), static_cast<int>(t308_ms)))
                    : longest_reply(t308_ms);
    if (!burst || burst_at != now)
        burst_late = 0;
    burst = true;
    burst_at = now;
    burst_late = std::max(burst_late, down_late);
}

// The slot read no more than `read` of its offer before it gave it up: each response up since
// that the give-up took as read it may have read only after, and releases.
void CallTable::read_later(Offer& offer, unsigned long read) {
    if (read >= offer.read_by)
        return;
    for (Call& call : calls)
        if (call.routed() && !call.terminals && call.value == offer.bus && !call.got_call &&
            call.tei != no_tei && call.first > read && call.first <= offer.read_by &&
            call.question(Asked::response) == 0 &&
            (call.phase == Phase::disconnected || call.phase == Phase::disconnecting ||
             call.phase == Phase::releasing || call.phase == Phase::released))
            call.asked.ask_unsure_response(call.first);
    offer.read_by = read;
}

bool CallTable::repeat_due_for(Call const& call) const {
    return (call.phase == Phase::released || call.phase == Phase::excluded) &&
           repeat_may_come(call);
}

bool CallTable::repeat_may_come(Call const& call) const {
    return !call.repeated && ago(call.released) >= static_cast<int>(repeat_ms - call.released_late);
}

bool CallTable::down(Packet const& msg, CallMessage const& of_slot) {
    // The slot's offer goes to every terminal, with the value it has on the bus.
    if (of_slot.type == setup && !of_slot.flag()) {
        Packet offer = msg;
        if (CallMessage::write_value(offer, offered(of_slot.value(), CallMessage::digest(msg))))
            outbox.push_back({everyone, std::move(offer)});
        else
            std::clog << ext::header(this) << "no packet buffer left: message lost" << std::endl;
        hand_over();
        return true;
    }
    // An offer's messages are read with the value it has on the bus.
    CallMessage m = of_slot;
    if (!m.flag()) {
        m.first = bus_value(of_slot.value());
        if (m.first == 0) {
            log_drop("no terminal holds call reference", of_slot.value());
            finish();
            return false;
        }
    }
    // What the slot has heard by now is judged before the answer is matched to a question.
    for (Call& call : calls)
        judge(call.asked);
    bool const held = !m.flag() && slot_holds(m.value());
    // The slot gives its offer up: a response too recent for it to have heard, whether the
    // DISCONNECT reaches the responder or not, it releases once it hears it; so it does one it
    // hears only later.
    if (!m.flag() && m.type == disconnect) {
        for (Offer& offer : offers)
            if (offer.current && offer.bus == m.value() && offer.given_up == 0) {
                offer.given_up = next_event();
                offer.read_by = heard_by_now();
                read_after_giving_up(offer);
            }
        // An answer it has not acknowledged crossed the DISCONNECT: the slot gave the offer up
        // before it heard the answer, and clears every responder it heard of.
        auto const of_offer = [&m](Call const& c) {
            return c.routed() && !c.terminals && c.value == m.value();
        };
        // An objection to a STATUS gives nothing up; with no STATUS to answer it clears the call.
        bool const objection =
            objects(m) && std::any_of(calls.begin(), calls.end(), [&](Call const& c) {
                return !c.terminals &&
                       (c.routed() ? c.value == m.value() : c.slot_value == of_slot.value()) &&
                       c.asked.awaits(Asked::status);
            });
        if (!objection && std::any_of(calls.begin(), calls.end(), [&](Call const& c) {
                return of_offer(c) && c.got_call && !c.acknowledged;
            })) {
            answered.reset(m.value());
            for (Call& call : calls)
                if (of_offer(call))
                    apply(call, Event::given_up, m);
        }
        for (Call& call : calls)
            if (of_offer(call))
                apply(call, Event::abandoned, m);
    }
    // A give-up that came in this burst is as late as the burst showed itself: what came up
    // within that and the slot's reply time before it, the slot may have read only after it.
    if (burst && burst_at == Mux::milliseconds())
        for (Offer& offer : offers)
            if (offer.current && offer.given_up != 0 && age(offer.given_up) == 0)
                read_later(offer, heard_by(static_cast<int>(burst_late + longest_reply())));
    Route const to = targets(m, of_slot.value());
    // Whatever the slot says of its offer, a SETUP after it is no repeat; its answer to what a
    // terminal said of an older call of the value is not of the offer.
    bool const of_older = to.over && to.over->value != m.value();
    if (!m.flag() && !of_older)
        if (Offer* offer = current_offer(m.value())) {
            offer->spoken = true;
            if (m.type == connect_acknowledge ||
                (m.type == release && m.cause == non_selected_user_clearing))
                offer->took_answer = true;
        }
    down_event = next_event();
    down_answers = to.answers;
    down_kind = to.kind;
    down_passed = to.passed;
    down_repeat = to.repeat;
    if (to.certain) {
        reply_came(to.answers);
        read_to = std::max(read_to, to.answers);
    }
    came_down(to);
    // The slot awaits an answer from each responder its RELEASE reached.
    if (!m.flag() && m.type == release && m.cause != invalid_call_reference && !to.repeat)
        if (Offer* offer = current_offer(m.value()))
            for (std::size_t k = std::max<std::size_t>(1, to.calls.size()); k > 0; --k) {
                if (offer->awaited.size() >= limit)
                    offer->awaited.pop_front();
                offer->awaited.push_back({m.cause, Mux::milliseconds(), down_late});
            }
    if (!to.any())
        log_drop(to.why, of_slot.value());
    if (to.over) {
        Call& over = *to.over;
        if (over.tei == no_tei) {
            if (log_)
                std::clog << ext::header(this) << "call reference " << std::dec
                          << unsigned(of_slot.value())
                          << ": the answer to a terminal gone: taken here" << std::endl;
        } else {
            pass(over, msg);
        }
        apply(over, Event::down, m);
    }
    for (Call* call : to.calls)
        handle(*call, msg, m);
    down_event = down_answers = 0;
    down_passed = false;
    down_repeat = false;
    down_late = 0;
    // The slot holds the offered call no longer: a part it may have missed is timed. An answer
    // to what a terminal said of an older call of the value says nothing of the offer on it.
    if (!m.flag() && m.cause == invalid_call_reference && !of_older &&
        (m.type == release || m.type == release_complete))
        for (Call& call : calls)
            if (call.routed() && !call.terminals && call.value == m.value())
                apply(call, Event::unknown, m);
    // The slot acknowledges the answer it took while it held the call (Q.931 5.2.8): that
    // CONNECT, its record as a message that may get an answer for a call the slot does not hold
    // (the event after it), and all that went up on the offer before, it read while it held it.
    if (!m.flag() && m.type == connect_acknowledge)
        for (Call const* call : to.calls)
            if (call->got_call && call->connected != 0)
                read_while_held(m.value(), call->connected + 1);
    // The slot releases a call it holds (Q.931 5.3.3): the DISCONNECT its RELEASE surely
    // answers, and all that went up on the offer before, it read while it held the call.
    if (!m.flag() && m.type == release && m.cause != invalid_call_reference && to.certain &&
        to.kind == Asked::disconnect)
        read_while_held(m.value(), to.answers);
    // The slot answers in the order it reads: a RELEASE of a response, or of a DISCONNECT,
    // shows it heard in time each response up before that it may have heard and has not
    // answered.
    if (!m.flag() && m.type == release && m.cause != invalid_call_reference &&
        m.cause != non_selected_user_clearing && to.answers != 0 && !to.passed && !to.youngest &&
        (to.kind == Asked::response || to.kind == Asked::disconnect))
        for (Call& call : calls)
            if (call.routed() && !call.terminals && call.value == m.value() &&
                call.asked.unsure_response && call.question(Asked::response) != 0 &&
                call.question(Asked::response) < to.answers)
                call.asked.pass(Asked::response, call.question(Asked::response));
    // It read the question it answers where it held no call of the value, and so what came up
    // after, till it offers the value anew.
    if (!m.flag() && m.cause == invalid_call_reference && to.answers != 0 &&
        (m.type == release || m.type == release_complete)) {
        unsigned char const bus = to.over ? to.over->value : m.value();
        auto const offer = std::find_if(offers.rbegin(), offers.rend(),
                                        [bus](Offer const& o) { return o.bus == bus; });
        if (offer != offers.rend() && (offer->unheld == 0 || to.answers < offer->unheld))
            offer->unheld = to.answers;
    }
    // The slot takes the terminals' messages in turn: a STATUS it heard before the question
    // this answers, of any call, it found nothing to object to; nor did it find a call it does
    // not hold in what a part said before that question, nor in the question itself unless this
    // says so. Not so a STATUS up as the slot gave its offer up, where the objection was taken as
    // of the youngest such: the slot may have objected to it first.
    if (to.answers != 0)
        for (Call& call : calls) {
            if (!(to.youngest && to.kind == Asked::status && call.asked.unsure_status))
                call.asked.pass(Asked::status, to.answers - 1, true);
            call.asked.pass(Asked::spoke,
                            m.cause == invalid_call_reference ? to.answers - 1 : to.answers, true);
        }
    if (held)
        release_unreached(m.value());
    // The slot answered a question of an offer it holds no longer: it read all that went up
    // before, and said what it had to of that first.
    if (!m.flag() && to.answers != 0 && !of_older &&
        (m.cause == invalid_call_reference || offer_cleared(m.value())))
        release_passed_over(m.value(), to.answers);
    finish();
    return to.any();
}

// One message of the slot, or of the table's own, for a part: it reaches the terminal, or waits
// for it behind what was kept for it, or for a buffer; either way the part goes on as the
// terminal would have it.
void CallTable::handle(Call& call, Packet const& msg, CallMessage const& m) {
    if (call.tei == no_tei)
        log_drop("the terminal went away: call reference", call.slot_value);
    else
        pass(call, msg);
    apply(call, Event::down, m);
}

// A message for the terminal of a part, routed or not: to its link, unless the terminal is away
// or what was kept for it goes first, or no buffer is left; then it waits with the part.
bool CallTable::pass(Call& call, Packet const& msg) {
    call.latest = 0;
    if (away(call) || waiting(call.tei) || !send(call.tei, call.value, msg, 0, no_order)) {
        keep(call, msg, 0);
        return false;
    }
    return true;
}

// A message for a terminal away, or behind others kept for it. The slot's repeat of one kept
// already adds nothing; what waits for a terminal away is bounded.
CallTable::Kept& CallTable::keep(Call& call, Packet const& msg, unsigned header) {
    auto const kept = std::find_if(call.kept.begin(), call.kept.end(), [&](Kept const& k) {
        return same(k.msg, k.header, msg, header);
    });
    if (kept != call.kept.end()) {
        call.latest = kept->order;
        return *kept;
    }
    // Messages that wait for a buffer are the pool's own: only a terminal away is bounded. The
    // final message of a call over stays.
    if (away(call) && call.kept.size() >= kept_limit) {
        log_drop_kept(call.slot_value);
        auto const oldest =
            std::find_if(call.kept.begin(), call.kept.end(),
                         [&call](Kept const& k) { return k.type != call.final_word; });
        call.kept.erase(oldest != call.kept.end() ? oldest : call.kept.begin());
    }
    call.kept.push_back(Kept{kept_order++, CallMessage::of(msg, header).type, msg, header, false});
    call.latest = call.kept.back().order;
    if (log_)
        std::clog << ext::header(this) << "the terminal went away: call reference " << std::dec
                  << unsigned(call.slot_value) << ": message kept" << std::endl;
    return call.kept.back();
}

unsigned char CallTable::offered(unsigned char value, std::size_t setup) {
    unsigned const now = Mux::milliseconds();
    auto const last = std::find_if(offers.begin(), offers.end(), [value](Offer const& o) {
        return o.current && o.slot == value;
    });
    // The slot's T303 repeat of a SETUP it has said nothing else of goes where the first went,
    // to the same parts: a response may cross it. T312 runs anew from it (Q.931 Table 9-1).
    if (last != offers.end() && last->setup == setup && !last->spoken && !last->repeated &&
        since(now, last->at) < static_cast<int>(2 * t303_ms)) {
        last->at = now;
        last->repeated = true;
        return last->bus;
    }
    // The slot is over with the call its messages of the value reached till now.
    unsigned char const old_bus = bus_value(value);
    if (last != offers.end())
        last->current = false;
    else if (old_bus != 0 && holds_bus_value(old_bus))
        offers.push_back(Offer{value, old_bus, now, 0, false});
    if (old_bus != 0)
        for (Call& call : calls)
            if (call.routed() && !call.terminals && call.value == old_bus)
                apply(call, Event::new_offer, CallMessage{});
    unsigned char bus = bus_value_free(value) ? value : 0;
    for (unsigned char v = 1; v < 128 && bus == 0; ++v)
        if (bus_value_free(v))
            bus = v;
    if (bus == 0) {
        // Every value is held on the bus: the offer takes one whose call is over, the slot's own
        // where it can, and the parts left on it stop routing. One no living offer has is always
        // left: the slot has no more values than the bus, and its offer of this one is over.
        auto const lives_on = [this, now](unsigned char v) {
            return std::any_of(offers.begin(), offers.end(),
                               [v, now](Offer const& o) { return o.bus == v && o.lives(now); });
        };
        bus = value;
        for (unsigned char v = 1; v < 128 && lives_on(bus); ++v)
            bus = v;
        std::clog << ext::header(this) << "no value free on the bus: call reference " << std::dec
                  << unsigned(value) << " offered as " << unsigned(bus) << std::endl;
        for (Call& call : calls)
            if (call.routed() && !call.terminals && call.value == bus)
                apply(call, Event::new_offer, CallMessage{});
    } else if (bus != value && log_) {
        std::clog << ext::header(this) << "call reference " << std::dec << unsigned(value)
                  << " still held on the bus: offered as " << unsigned(bus) << std::endl;
    }
    // The offers that had the value are over: what is said on it now is of this one.
    offers.erase(std::remove_if(offers.begin(), offers.end(),
                                [bus](Offer const& o) { return o.bus == bus; }),
                 offers.end());
    offers.push_back(Offer{value, bus, now, setup});
    answered.reset(bus);
    finish();
    return bus;
}

unsigned char CallTable::bus_value(unsigned char value) const {
    for (Offer const& o : offers)
        if (o.current && o.slot == value)
            return o.bus;
    // A value the slot never offered, or whose offer's bus value another offer took: it names a
    // call on the bus only where no offer has that value, so a late word of an old call reaches
    // none of another offer's parts.
    bool const taken = std::any_of(offers.begin(), offers.end(),
                                   [value](Offer const& o) { return o.bus == value; });
    return taken ? 0 : value;
}

// The latest offer that went on the bus with the value.
CallTable::Offer const* CallTable::offer_on_bus(unsigned char bus) const {
    for (auto o = offers.rbegin(); o != offers.rend(); ++o)
        if (o->bus == bus)
            return &*o;
    return nullptr;
}

// The offer the slot now makes on the bus value.
CallTable::Offer const* CallTable::current_offer(unsigned char bus) const {
    auto const offer = std::find_if(offers.begin(), offers.end(),
                                    [bus](Offer const& o) { return o.current && o.bus == bus; });
    return offer != offers.end() ? &*offer : nullptr;
}

CallTable::Offer* CallTable::current_offer(unsigned char bus) {
    return const_cast<Offer*>(std::as_const(*this).current_offer(bus));
}

bool CallTable::slot_awaits(unsigned char bus, int cause, unsigned const** down) const {
    Offer const* const offer = current_offer(bus);
    if (!offer)
        return true;
    unsigned const now = Mux::milliseconds();
    // An answer may cross the repeat as long as the slot takes to answer by now, or took when
    // the RELEASE came: its repeat may cross an answer it showed the slot that late in hearing.
    unsigned const took = longest_reply();
    auto const oldest =
        std::find_if(offer->awaited.begin(), offer->awaited.end(), [&](Offer::Awaited const& a) {
            return a.cause == cause &&
                   (!a.answered ||
                    since(now, a.answered_at) < static_cast<int>(std::max(took, a.late)) ||
                    a.repeat_may_cross(now));
        });
    if (oldest == offer->awaited.end())
        return false;
    if (down)
        *down = &oldest->down;
    return true;
}

// The slot gave up the offer it now makes on the bus value.
bool CallTable::offer_given_up(unsigned char bus) const {
    Offer const* offer = offer_on_bus(bus);
    return offer && offer->current && offer->given_up != 0;
}

// Whether a part on the bus, routed or not, still holds an offer's value.
bool CallTable::holds_bus_value(unsigned char bus) const {
    return std::any_of(calls.begin(), calls.end(),
                       [bus](Call const& c) { return !c.terminals && c.value == bus; });
}

// A value is free for a new offer when no part holds it and the call of every offer that had
// it is over, T312 past its last SETUP, so no first response to it may still come.
bool CallTable::bus_value_free(unsigned char bus) const {
    if (holds_bus_value(bus))
        return false;
    unsigned const now = Mux::milliseconds();
    return std::none_of(offers.begin(), offers.end(), [bus, now](Offer const& o) {
        return o.bus == bus && (o.lives(now) || since(now, o.at) < static_cast<int>(t312_ms));
    });
}

// An offer the slot holds no longer leaves once T312 has run from its last SETUP and no part
// holds its value. The slot's latest offer of a value stays till another offer takes its bus
// value: what is said of it till then names its call.
void CallTable::purge_offers() {
    unsigned const now = Mux::milliseconds();
    offers.erase(std::remove_if(offers.begin(), offers.end(),
                                [this, now](Offer const& o) {
                                    return !o.current &&
                                           since(now, o.at) >= static_cast<int>(t312_ms) &&
                                           !holds_bus_value(o.bus);
                                }),
                 offers.end());
}

// The slot gives an offer nobody responded to up once T303 has run twice; that is within T312 of
// its last SETUP.
bool CallTable::Offer::lives(unsigned now) const {
    return current && !cleared && given_up == 0 &&
           (responded || since(now, at) < static_cast<int>(t312_ms));
}

// The link hands back what the terminal may not have had: its call gets it back, a RELEASE
// undoing what it did, or, of a call that is over, it waits with the part.
void CallTable::take_back(unsigned char tei, Packet const& msg, unsigned header) {
    CallMessage const m = CallMessage::of(msg, header);
    Call* call = m.followed() ? find(tei, m.value(), m.flag()) : nullptr;
    Call* over = m.followed() ? this->over(tei, m.value(), m.flag()) : nullptr;
    if (call) {
        bool const undone =
            m.type == release && (call->phase == Phase::released || call->phase == Phase::excluded);
        Kept& kept = keep(*call, msg, header);
        kept.pending = kept.pending || undone;
        apply(*call, Event::handed_back, m);
    } else if (over) {
        // The call is over: one RELEASE of it is all its terminal needs, whichever repeat.
        bool const kept = std::any_of(over->kept.begin(), over->kept.end(), [&](Kept const& k) {
            return same(k.msg, k.header, msg, header) || (m.type == release && k.type == release);
        });
        if (!kept)
            over->kept.push_back(Kept{kept_order++, m.type, msg, header, false});
    } else if (m.followed() && ends_call(m)) {
        // The last word on a call the terminal holds and the table does not, its own answer
        // among them: nothing else would end the call for it.
        keep_last_word(tei, m, msg, header);
    } else {
        std::clog << ext::header(this) << "the terminal went away: message lost" << std::endl;
    }
    finish();
}

// It waits with what is left of the terminal's call, else in a record of its own, as the final
// message of a call kept for a terminal away: till the terminal comes back, or another takes the
// TEI.
void CallTable::keep_last_word(unsigned char tei, CallMessage const& m, Packet const& msg,
                               unsigned header) {
    bool const terminals = !m.flag();
    auto left = std::find_if(calls.begin(), calls.end(), [&](Call const& c) {
        return !c.routed() && c.key(tei, m.value(), terminals);
    });
    if (left == calls.end()) {
        Call last(tei, m.value(), m.value(), terminals);
        last.phase = Phase::over;
        calls.push_back(std::move(last));
        left = std::prev(calls.end());
    }
    if (std::any_of(left->kept.begin(), left->kept.end(),
                    [&](Kept const& k) { return same(k.msg, k.header, msg, header); }))
        return;
    left->kept.push_back(Kept{kept_order++, m.type, msg, header, false});
    left->final_word = m.type;
    if (log_)
        std::clog << ext::header(this) << "the terminal went away: call reference " << std::dec
                  << unsigned(m.value()) << ": message kept" << std::endl;
}

// What waits for a terminal away is bounded, whatever waited for a buffer before.
void CallTable::went_away(unsigned char tei) {
    for (Call& call : calls) {
        if (!call.routed() || call.tei != tei)
            continue;
        while (call.kept.size() > kept_limit) {
            log_drop_kept(call.slot_value);
            call.kept.erase(call.kept.begin());
        }
    }
    finish();
}

void CallTable::settle() {
    std::vector<unsigned char> teis;
    for (Call& call : calls) {
        if (call.kept.empty())
            continue;
        teis.push_back(call.tei);
    }
    std::sort(teis.begin(), teis.end());
    teis.erase(std::unique(teis.begin(), teis.end()), teis.end());
    for (unsigned char tei : teis)
        if (links.on_bus(tei))
            deliver(tei);
    for (Call& call : calls) {
        // What a part said a while ago, the slot has heard.
        judge(call.asked);
        if (!call.routed() && call.on_link && !link_holds(call.tei, call.value, call.terminals))
            apply(call, Event::link_done, CallMessage{});
    }
    finish();
}

// What was kept for a terminal on the bus goes to it, oldest first across its calls, until a
// buffer is wanting.
void CallTable::deliver(unsigned char tei) {
    for (;;) {
        Call* next = nullptr;
        for (Call& c : calls) {
            if (c.tei != tei || c.kept.empty())
                continue;
            if (!next || c.kept.front().order < next->kept.front().order)
                next = &c;
        }
        if (!next)
            return;
        Kept const k = next->kept.front();
        if (!send(tei, next->value, k.msg, k.header, k.order))
            return;
        next->kept.erase(next->kept.begin());
        if (k.type == next->final_word)
            next->final_word = -1; // the terminal has it
        redelivering = k.pending && next->routed();
        apply(*next, redelivering ? Event::down : Event::reached, CallMessage::of(k.msg, k.header));
        redelivering = false;
    }
}

// The parts that ended on the TEI are nobody's on the bus any more, but the slot's answers to
// what they asked are still theirs: they stay for those, a T308 at most, and take them here.
void CallTable::forget(unsigned char tei) {
    for (Call& call : calls)
        if (call.routed() && call.tei == tei)
            apply(call, Event::dropped, CallMessage{});
    for (Call& call : calls)
        if (!call.routed() && call.tei == tei)
            apply(call, Event::dropped, CallMessage{});
    finish();
}

// A message of the slot's other than one for a call it does not hold tells it held the call
// when it heard what the part said before: none of that awaits such an answer.
void CallTable::forget_heard(Call& call) {
    call.asked.pass(Asked::spoke, call.heard_to);
}

void CallTable::forget_all() {
    std::vector<unsigned char> teis;
    for (Call const& call : calls)
        if (call.tei != no_tei)
            teis.push_back(call.tei);
    std::sort(teis.begin(), teis.end());
    teis.erase(std::unique(teis.begin(), teis.end()), teis.end());
    for (unsigned char tei : teis)
        forget(tei);
}

// A message of the table's own to the slot, in place of the terminal of the call; it goes once
// the table is settled.
void CallTable::to_slot_as_terminal(Call const& call, int type, int cause) {
    if (!call.terminals && type == release_complete)
        answered_release(call.value);
    try {
        for_slot.push_back(
            built(static_cast<unsigned char>((call.terminals ? 0 : 0x80) | call.slot_value), type,
                  cause));
    } catch (std::bad_alloc const&) {
        std::clog << ext::header(this) << "no packet buffer left: clearing lost" << std::endl;
    }
}

// Past the bound in all, the oldest kept of calls over go first, then the oldest of terminals
// away; what waits for a terminal on the bus is never dropped for it.
void CallTable::bound_kept() {
    for (unsigned count = kept(); count > kept_total; --count) {
        auto const oldest = [this](bool routed) {
            Call* found = nullptr;
            for (Call& call : calls)
                if (call.routed() == routed && !call.kept.empty() && (!routed || away(call)) &&
                    (!found || call.kept.front().order < found->kept.front().order))
                    found = &call;
            return found;
        };
        Call* call = oldest(false);
        if (!call)
            call = oldest(true);
        if (!call)
            return;
        log_drop_kept(call->routed() ? call->slot_value : call->value);
        call->kept.erase(call->kept.begin());
        if (std::none_of(call->kept.begin(), call->kept.end(),
                         [call](Kept const& k) { return k.type == call->final_word; }))
            call->final_word = -1;
    }
}

// The end of every operation: kept messages are bounded, parts of which nothing remains leave,
// the clock is set for the next part it times, and the table's own messages go to the slot.
void CallTable::finish() {
    hand_over();
    bound_kept();
    purge();
    rearm();
    send_to_slot();
}

void CallTable::send_to_slot() {
    std::vector<Packet> pending = std::move(for_slot);
    for_slot.clear();
    for (Packet& msg : pending)
        links.to_slot(msg);
}

// The parts whose clock ran out are released by the table, as the slot would have.
void CallTable::on_clock() {
    clock_set = false;
    unsigned const now = Mux::milliseconds();
    for (std::size_t k = 0; k < calls.size(); ++k) {
        Call& call = calls[k];
        if (call.timed && since(now, call.deadline) >= 0)
            apply(call, Event::clock, CallMessage{});
    }
    settle();
}

// The clock wakes for the next part it times, and for what remains of parts that ended.
void CallTable::rearm() {
    bool any = false;
    unsigned next = 0;
    auto const consider = [&any, &next](unsigned at) {
        if (!any || since(at, next) < 0)
            next = at;
        any = true;
    };
    // One due already waits for the next event of the bus: a want of buffers holds it.
    unsigned const now = Mux::milliseconds();
    // What remains of a part that ended leaves at its time too, not at the next frame.
    for (Call const& call : calls)
        if (call.timed)
            consider(call.deadline);
    if (!any) {
        clock.reset();
        clock_set = false;
        return;
    }
    if (clock_set && clock_at == next)
        return;
    int const wait = since(next, now);
    clock.set(wait > 0 ? static_cast<unsigned>(wait) : 0u, &CallTable::on_clock, this);
    clock_set = true;
    clock_at = next;
}

void CallTable::clear() {
    calls.clear();
    offers.clear();
    overtaken = false;
    answered.reset();
    for_slot.clear();
    burst = false;
    clock.reset();
    clock_set = false;
}

void CallTable::purge() {
    calls.erase(std::remove_if(calls.begin(), calls.end(),
                               [](Call const& c) { return !c.routed() && !c.remains(); }),
                calls.end());
    purge_offers();
}

void CallTable::log_drop(char const* why, unsigned value) const {
    std::clog << ext::header(this) << why << " " << std::dec << value << ": message dropped"
              << std::endl;
}

void CallTable::log_drop_kept(unsigned value) const {
    std::clog << ext::header(this) << "the terminal went away: call reference " << std::dec << value
              << ": oldest kept message dropped" << std::endl;
}

CallTable::Call* CallTable::find(unsigned char tei, unsigned char value, bool terminals) {
    for (Call& call : calls)
        if (call.routed() && call.key(tei, value, terminals))
            return &call;
    return nullptr;
}

// The part of the terminal's that ended and whose link may still hold its last messages, or
// that awaits more than an answer for a call the slot does not hold.
CallTable::Call* CallTable::over(unsigned char tei, unsigned char value, bool terminals) {
    for (Call& call : calls)
        if (call.closing() && (call.on_link || call.awaits()) && call.key(tei, value, terminals))
            return &call;
    return nullptr;
}

bool CallTable::waiting(unsigned char tei) const {
    return std::any_of(calls.begin(), calls.end(),
                       [tei](Call const& c) { return c.tei == tei && !c.kept.empty(); });
}

// The slot may hold a call for some time after it gave it up (T308), and the value of one whose
// last messages still wait for its terminal, till its time.
bool CallTable::uses_slot_value(unsigned char value) const {
    return std::any_of(calls.begin(), calls.end(), [value](Call const& c) {
        return c.terminals && c.slot_value == value && c.holds_slot_value();
    });
}

unsigned char CallTable::slot_value_for(unsigned char value) const {
    if (!uses_slot_value(value))
        return value;
    for (unsigned char v = 1; v < 128; ++v)
        if (!uses_slot_value(v))
            return v;
    return 0;
}

unsigned CallTable::size() const {
    return static_cast<unsigned>(std::count_if(
        calls.begin(), calls.end(), [](Call const& c) { return c.routed() || c.closing(); }));
}

unsigned CallTable::kept() const {
    std::size_t count = 0;
    for (Call const& call : calls)
        count += call.kept.size();
    return static_cast<unsigned>(count);
}

unsigned CallTable::kept_blocks() const {
    std::vector<Packet const*> seen;
    for (Call const& call : calls)
        for (Kept const& k : call.kept)
            if (std::none_of(seen.begin(), seen.end(),
                             [&k](Packet const* other) { return other->shares(k.msg); }))
                seen.push_back(&k.msg);
    return static_cast<unsigned>(seen.size());
}

unsigned CallTable::kept(unsigned char tei) const {
    std::size_t count = 0;
    for (Call const& call : calls)
        if (call.tei == tei)
            count += call.kept.size();
    return static_cast<unsigned>(count);
}

// A full table makes room by dropping the oldest call of a terminal that went away, the slot
// told as when the terminal drops it; the calls of terminals still on the bus stay. A part that
// awaits only the slot's answer to the table's own clearing counts for nothing.
CallTable::Call* CallTable::open(Call call) {
    auto const counts = [](Call const& c) { return c.routed() && c.tei != no_tei; };
    if (static_cast<unsigned>(std::count_if(calls.begin(), calls.end(), counts)) >= limit) {
        auto const off = std::find_if(calls.begin(), calls.end(), [&](Call const& c) {
            return counts(c) && !links.on_bus(c.tei);
        });
        if (off == calls.end())
            return nullptr;
        std::clog << ext::header(this) << "no room: call reference " << std::dec
                  << unsigned(off->slot_value) << " of a terminal away dropped" << std::endl;
        apply(*off, Event::dropped, CallMessage{});
        if (!off->routed())
            apply(*off, Event::dropped, CallMessage{});
        purge();
    }
    calls.push_back(std::move(call));
    return &calls.back();
}

void CallTable::describe(std::ostream& os) const {
    static char const* const names[] = {"none",        "open",         "ringing",       "chosen",
                                        "not chosen",  "disconnected", "disconnecting", "releasing",
                                        "released",    "excluded",     "over",          "held",
                                        "remembering", "twice",        "twice answered"};
    char const* separator = "";
    auto const tei_of = [&os](unsigned char tei) -> std::ostream& {
        return tei == no_tei ? os << "-" : os << unsigned(tei);
    };
    os << std::dec;
    std::vector<Call const*> closing;
    std::vector<std::pair<unsigned long, Call const*>> left;
    for (Call const& call : calls) {
        if (!call.routed()) {
            if (call.closing())
                closing.push_back(&call);
            for (Kept const& k : call.kept)
                left.emplace_back(k.order, &call);
            continue;
        }
        os << separator;
        tei_of(call.tei) << ":" << unsigned(call.value);
        if (call.slot_value != call.value)
            os << "(" << unsigned(call.slot_value) << ")";
        os << " " << names[static_cast<int>(call.phase)];
        if (call.question(Asked::status_enquiry) || call.question(Asked::status) ||
            (call.question(Asked::disconnect) && call.phase != Phase::disconnecting))
            os << " asked";
        if (!call.kept.empty())
            os << " kept " << call.kept.size();
        separator = ", ";
    }
    std::sort(closing.begin(), closing.end(),
              [](Call const* a, Call const* b) { return a->closed < b->closed; });
    std::sort(left.begin(), left.end());
    for (Call const* c : closing) {
        os << separator;
        tei_of(c->tei) << ":" << unsigned(c->value) << " closing";
        separator = ", ";
    }
    for (auto const& [order, c] : left) {
        os << separator;
        tei_of(c->tei) << ":" << unsigned(c->value) << " left";
        separator = ", ";
    }
}

bool CallTable::consistent() const {
    if (!for_slot.empty() || overtaken)
        return false;
    unsigned away_kept = 0;
    unsigned routed = 0; // with a TEI
    bool timed = false;
    bool returning = false;
    for (std::size_t k = 0; k < calls.size(); ++k) {
        Call const& a = calls[k];
        if (a.value == 0 || a.value > 127 || a.slot_value == 0 || a.slot_value > 127)
            return false;
        if (!a.routed()) {
            // What remains of a part that ended is its terminal's, or, once the terminal is
            // gone, only the answers it awaits, or the value held; one held is nobody's.
            if (!a.remains() || (a.remembers() && !a.timed))
                return false;
            if (a.phase == Phase::held && a.tei != no_tei)
                return false;
            if (a.tei == no_tei && (!a.kept.empty() || a.remembers() || a.on_link ||
                                    !(a.closing() || a.phase == Phase::held)))
                return false;
            // A terminal away keeps the final message of its call.
            if (a.final_word >= 0 && !a.kept.empty() &&
                std::none_of(a.kept.begin(), a.kept.end(),
                             [&a](Kept const& k) { return k.type == a.final_word; }))
                return false;
            away_kept += static_cast<unsigned>(a.kept.size());
            returning = returning || a.timed;
            continue;
        }
        routed += a.tei != no_tei;
        if (a.phase == Phase::none)
            return false;
        if (a.tei == no_tei && (!a.kept.empty() || a.timed))
            return false;
        // The table times a terminal's own call only once the slot's RELEASE reached it, and for
        // as long as the RELEASE its link handed back waits for the terminal.
        if (a.terminals && (a.timed ? a.released == 0 : a.release_handed_back()))
            return false;
        timed = timed || a.timed;
        if (away(a)) {
            if (a.kept.size() > kept_limit)
                return false;
            away_kept += static_cast<unsigned>(a.kept.size());
        }
        switch (a.phase) {
        case Phase::open:
            if (!a.terminals)
                return false;
            break;
        case Phase::ringing:
        case Phase::not_chosen:
        case Phase::excluded:
            if (a.terminals)
                return false;
            break;
        case Phase::chosen:
            if (a.terminals || !answered[a.value])
                return false;
            break;
        default:
            break;
        }
        for (std::size_t j = k + 1; j < calls.size(); ++j) {
            Call const& b = calls[j];
            if (!b.routed())
                continue;
            bool const same_slot_value = a.terminals && b.terminals && a.slot_value == b.slot_value;
            bool const both_chosen = !a.terminals && !b.terminals && a.value == b.value &&
                                     a.phase == Phase::chosen && b.phase == Phase::chosen;
            bool const twice = a.tei == b.tei && a.tei != no_tei && a.same_key(b);
            if (same_slot_value || both_chosen || twice)
                return false;
        }
    }
    // An offer the slot holds has a bus value of its own, and its parts alone route on it.
    for (std::size_t k = 0; k < offers.size(); ++k)
        for (std::size_t j = k + 1; j < offers.size(); ++j)
            if (offers[k].bus == offers[j].bus && offers[k].current && offers[j].current)
                return false;
    for (Call const& c : calls) {
        Offer const* o = c.terminals ? nullptr : offer_on_bus(c.value);
        if (o && c.routed() && (!o->current || o->slot != c.slot_value))
            return false;
    }
    return routed <= limit && away_kept <= kept_total &&
           !((timed || returning) && !clock.is_running());
}

} // namespace ISDN
