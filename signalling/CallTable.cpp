#include "signalling/CallTable.h"

#include "core/Text.h"
#include "signalling/LAPD.h"

#include <algorithm>
#include <iostream>
#include <new>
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
// Q.931 4.5: the elements read, and the Null state a STATUS reports for a call that has ended.
constexpr unsigned char cause_element = 0x08;
constexpr unsigned char call_state_element = 0x14;
constexpr int null_state = 0;
// Cause octet 3 of the table's own messages: the public network serving the local user.
constexpr unsigned char network_location = 0x82;

bool ends_call(CallMessage const& m) {
    return m.type == release_complete || (m.type == status && m.state == null_state);
}

bool clears(int type) {
    return type == disconnect || type == release;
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

void CallTable::PutHeader(std::ostream& os) const {
    os << "LAPD(NT BRI):";
}

// What a message does to a terminal's part in a call: the phase it leaves, whether it ends it,
// and whether a terminal's message goes on to the slot. `offered` tells a call the slot offered
// from one the terminal started, `answered` whether some terminal answered the offer first.
CallTable::Effect CallTable::effect(Phase phase, bool offered, bool answered, bool from_slot,
                                    CallMessage const& m) {
    if (from_slot) {
        if (ends_call(m))
            return {phase, End::delivered};
        if (m.type == release) {
            switch (phase) {
            case Phase::releasing: // both sides released (Q.931 5.3.5)
            case Phase::released:  // the slot's T308 repeat: it gives the call up after this one
            case Phase::excluded:
                return {phase, End::delivered};
            default:
                return {offered && m.cause == non_selected_user_clearing ? Phase::excluded
                                                                         : Phase::released};
            }
        }
        return {phase == Phase::calling ? Phase::open : phase};
    }
    if (phase == Phase::excluded) {
        // Another terminal got the call: all it has to say is that it is done. Its RELEASE crossed
        // the slot's, which ends the call for both (Q.931 5.3.5).
        if (m.type == release_complete)
            return {phase, End::now};
        return {phase, m.type == release || ends_call(m) ? End::now : End::none, false};
    }
    if (ends_call(m))
        return {phase, End::now};
    switch (m.type) {
    case release:
        if (phase == Phase::released)
            return {phase, End::now}; // crossed the slot's
        return {Phase::releasing};
    case disconnect:
        if (phase == Phase::released || phase == Phase::releasing)
            return {phase};
        return {Phase::disconnecting};
    case connect:
        // The first answer gets the call (Q.931 5.2.8: the network connects the first user).
        if (phase == Phase::ringing)
            return {answered ? Phase::not_chosen : Phase::chosen};
        return {phase};
    default:
        return {phase};
    }
}

// Whether a terminal's message goes on to the slot.
bool CallTable::apply(Call& call, bool from_slot, CallMessage const& m) {
    Effect const e =
        effect(call.phase, !call.terminals, !call.terminals && answered[call.value], from_slot, m);
    if (from_slot) {
        if (m.type == status || call.asked == Asked::status)
            call.asked = Asked::nothing; // answered, or the slot found nothing to object to
        if (m.type == release && e.end == End::none) {
            call.before = call.phase;
            call.cause = m.cause;
            call.released_at = ++release_order;
        }
    } else if (m.type == status_enquiry) {
        call.asked = Asked::status_enquiry;
    } else if (m.type == status) {
        call.asked = Asked::status;
    }
    if (!e.passes && log_)
        std::clog << ext::header(this) << "call reference " << std::dec << unsigned(call.value)
                  << " went to another terminal: message dropped" << std::endl;
    if (e.next == Phase::chosen && call.phase != Phase::chosen) {
        answered.set(call.value);
        for (Call& other : calls)
            if (!other.terminals && other.value == call.value && other.phase == Phase::ringing)
                other.phase = Phase::not_chosen;
    }
    call.phase = e.next;
    if (e.end == End::now)
        doom(call);
    else if (e.end == End::delivered)
        close(call);
    return e.passes;
}

// The terminals a message of the slot reaches.
std::vector<CallTable::Call*> CallTable::targets(CallMessage const& m) {
    unsigned char const value = m.value();
    if (m.flag()) { // the slot's answer on a call a terminal started: one call has its value
        for (Call& call : calls)
            if (call.terminals && call.slot_value == value && !doomed(call))
                return {&call};
        return {};
    }
    std::vector<Call*> holders;
    for (Call& call : calls)
        if (!call.terminals && call.value == value && !doomed(call))
            holders.push_back(&call);
    auto const first = [&holders](auto const& wanted) -> std::vector<Call*> {
        for (Call* call : holders)
            if (wanted(*call))
                return {call};
        return {};
    };
    auto const all = [&holders](auto const& wanted) {
        std::vector<Call*> found;
        for (Call* call : holders)
            if (wanted(*call))
                found.push_back(call);
        return found;
    };
    auto const in = [](Phase phase) { return [phase](Call const& c) { return c.phase == phase; }; };
    bool const is_answered = answered[value];
    auto const awaits_release = [](Call const& c) {
        return c.phase == Phase::disconnecting ||
               ((c.phase == Phase::released || c.phase == Phase::excluded) &&
                c.before == Phase::disconnecting);
    };
    auto const others = [&]() {
        return is_answered ? first(in(Phase::chosen)) : all(in(Phase::ringing));
    };
    switch (m.type) {
    case release: {
        if (m.cause == non_selected_user_clearing) {
            Call* call = release26_target(holders);
            return call ? std::vector<Call*>{call} : std::vector<Call*>{};
        }
        // The answer to a terminal's DISCONNECT, even one released as not chosen meanwhile;
        // else the slot's T308 repeat reaches those the first one reached and that have not
        // answered it; else the call's own clearing. A repeat the slot numbers as that of
        // another RELEASE, answered meanwhile by a terminal that was sent that one, goes to the
        // terminal released longest ago that has not answered.
        if (auto to = first(awaits_release); !to.empty())
            return to;
        std::vector<Call*> to =
            all([&m](Call const& c) { return c.phase == Phase::released && c.cause == m.cause; });
        if (!is_answered || to.empty())
            for (Call* call : others())
                to.push_back(call);
        if (!to.empty())
            return to;
        Call* unanswered = nullptr;
        for (Call* call : holders)
            if ((call->phase == Phase::released || call->phase == Phase::excluded) &&
                (!unanswered || call->released_at < unanswered->released_at))
                unanswered = call;
        return unanswered ? std::vector<Call*>{unanswered} : std::vector<Call*>{};
    }
    case release_complete:
        // The answer to one terminal's message: its RELEASE, a STATUS the slot objects to, or a
        // DISCONNECT the slot did not need to release; else the call's own clearing.
        if (auto to = first(in(Phase::releasing)); !to.empty())
            return to;
        if (auto to = first([](Call const& c) { return c.asked == Asked::status; }); !to.empty())
            return to;
        if (auto to = first(awaits_release); !to.empty())
            return to;
        return others();
    case status:
        if (auto to = first([](Call const& c) { return c.asked == Asked::status_enquiry; });
            !to.empty())
            return to;
        return others();
    default:
        return others();
    }
}

// The one responder a RELEASE 26 goes to: terminals on the bus still ringing first, as one
// clearing already needs it less and one away gets it when it comes back; once every responder
// has had one, the slot's T308 repeat goes to the one released longest ago.
CallTable::Call* CallTable::release26_target(std::vector<Call*> const& holders) {
    auto const rank = [this](Call const& c) -> unsigned long {
        if (c.phase == Phase::excluded)
            return 4 + c.released_at;
        if (away(c)) {
            bool const kept = std::any_of(c.kept.begin(), c.kept.end(),
                                          [](Kept const& k) { return k.type == release; });
            return kept ? 3 : 2;
        }
        return c.phase == Phase::ringing || c.phase == Phase::not_chosen ? 0 : 1;
    };
    Call* best = nullptr;
    for (Call* call : holders) {
        switch (call->phase) {
        case Phase::ringing:
        case Phase::not_chosen:
        case Phase::disconnecting:
        case Phase::releasing:
        case Phase::excluded:
            if (call->tei != no_tei && (!best || rank(*call) < rank(*best)))
                best = call;
            break;
        default:
            break;
        }
    }
    return best;
}

unsigned char CallTable::up(unsigned char tei, CallMessage const& m) {
    bool const terminals = !m.flag();
    Call* call = find(tei, m.value(), terminals);
    // A SETUP on a reference whose call waits for the terminal with messages kept is a new
    // call: the terminal went away and dropped the old one. On a call it never left it is its
    // own repeat (Q.931 T303; libpri sends one with the digits it sent since).
    if (call && terminals && m.type == setup && !call->kept.empty()) {
        drop_terminal(*call);
        call = nullptr;
    }
    unsigned char value = 0;
    // A terminal's word on its own call that is over answers the slot's last; of the slot's
    // offer, the offer's own rules judge it.
    auto const over = std::find_if(closing.begin(), closing.end(), [&](Over const& c) {
        return terminals && c.same_call(Over{tei, m.value(), 0, true});
    });
    if (call) {
        value = apply(*call, false, m) ? call->slot_value : 0;
        if (!call->terminals)
            end_calls_away(call->value);
    } else if (over != closing.end() && m.type != setup) {
        value = over->slot_value;
    } else {
        value = unheld(tei, m);
    }
    purge();
    send_to_slot();
    return value;
}

// A terminal's message of a call it holds no part in.
unsigned char CallTable::unheld(unsigned char tei, CallMessage const& m) {
    unsigned char const value = m.value();
    bool const terminals = !m.flag();
    Phase phase = Phase::open;
    unsigned char slot_value = value;
    if (terminals) {
        slot_value = slot_value_for(value);
        if (slot_value == 0) {
            log_drop("no value left toward the slot for call reference", value);
            return 0;
        }
        if (m.type == setup)
            phase = Phase::calling;
    } else if (answered[value]) {
        // Another terminal got the call. A late response to the offer goes up, for the slot's
        // RELEASE 26; anything else the table answers as a call the terminal does not hold
        // (Q.931 5.8.3.2, 5.8.11), on that TEI alone.
        switch (m.type) {
        case call_proceeding:
        case alerting:
        case progress:
        case connect:
            phase = Phase::not_chosen;
            break;
        case release_complete:
            return value;
        case status:
            if (m.state != null_state)
                answer(tei, value, release_complete, wrong_state);
            return 0;
        case status_enquiry:
            answer(tei, value, status, status_enquiry_response);
            return 0;
        default:
            answer(tei, value, release_complete, invalid_call_reference);
            return 0;
        }
    } else {
        phase = Phase::ringing;
    }
    if (ends_call(m)) // a call nobody holds: nothing to keep
        return slot_value;
    Call* call = open(Call(tei, value, slot_value, terminals, phase));
    if (!call) {
        log_drop("no room for call reference", value);
        return 0;
    }
    apply(*call, false, m);
    // What was left for the terminal of an old call with the reference would reach the new one.
    left.erase(std::remove_if(left.begin(), left.end(),
                              [&](Left const& l) {
                                  return l.call.same_call(Over{tei, value, 0, terminals});
                              }),
               left.end());
    return slot_value;
}

// The table's own answer to a terminal's message, on the terminal's link alone.
void CallTable::answer(unsigned char tei, unsigned char value, int type, int cause) {
    if (log_)
        std::clog << ext::header(this) << "call reference " << std::dec << unsigned(value)
                  << " went to another terminal: message answered" << std::endl;
    Packet msg;
    try {
        msg = built(value, type, cause);
    } catch (std::bad_alloc const&) {
    }
    if (msg.null() || !links.send(tei, value, msg, 0))
        std::clog << ext::header(this) << "no packet buffer left: answer lost" << std::endl;
}

bool CallTable::down(Packet const& msg, CallMessage const& m) {
    std::vector<Call*> const to = targets(m);
    if (to.empty()) {
        // What the slot still says of a terminal's call it is over with goes where its last word
        // went: no other call has the value.
        auto const over = std::find_if(closing.begin(), closing.end(), [&m](Over const& c) {
            return m.flag() && c.flag && c.slot_value == m.value();
        });
        if (over != closing.end() && links.send(over->tei, over->value, msg, 0))
            return true;
        log_drop("no terminal holds call reference", m.value());
        return false;
    }
    // Behind messages kept for its terminal, a message waits its turn.
    for (Call* call : to) {
        if (away(*call) || waiting(call->tei))
            keep(*call, msg, 0);
        else
            reach(*call, msg, 0, m);
    }
    if (!m.flag())
        end_calls_away(m.value());
    purge();
    bound_kept();
    send_to_slot();
    return true;
}

// One message of the slot reaches the terminal of the call, or nobody once the terminal dropped
// it; either way the call goes on as the terminal would have it.
void CallTable::reach(Call& call, Packet const& msg, unsigned header, CallMessage const& m) {
    if (call.tei == no_tei) {
        log_drop("the terminal went away: call reference", call.slot_value);
        // Nobody else will complete the slot's clearing of the call.
        if (m.type == release) {
            to_slot_as_terminal(call, release_complete, -1);
            return doom(call);
        }
    } else if (!links.send(call.tei, call.value, msg, header)) {
        return keep(call, msg, header); // for want of a buffer: it goes when one is back
    }
    apply(call, true, m);
}

// A message for a terminal away, or behind others kept for it. The slot's repeat of one kept
// already adds nothing, but a second RELEASE is the slot's T308 repeat, whatever else it carries,
// after which the slot gives the call up; so does a final message. Either way the call leaves the
// routing, its RELEASE or final message kept for the terminal.
void CallTable::keep(Call& call, Packet const& msg, unsigned header) {
    CallMessage const m = CallMessage::of(msg, header);
    bool const released =
        m.type == release && std::any_of(call.kept.begin(), call.kept.end(),
                                         [](Kept const& k) { return k.type == release; });
    if (released || ends_call(m)) {
        if (ends_call(m))
            call.kept.clear();
        else
            call.kept.erase(std::remove_if(call.kept.begin(), call.kept.end(),
                                           [](Kept const& k) { return k.type != release; }),
                            call.kept.end());
        if (call.kept.empty())
            call.kept.push_back(Kept{kept_order++, m.type, msg, header});
        return leave(call);
    }
    if (std::any_of(call.kept.begin(), call.kept.end(),
                    [&](Kept const& k) { return same(k.msg, k.header, msg, header); }))
        return;
    // Messages that wait for a buffer are the pool's own: only a terminal away is bounded.
    if (away(call) && call.kept.size() >= kept_limit) {
        log_drop_kept(call.slot_value);
        call.kept.erase(call.kept.begin());
    }
    call.kept.push_back(Kept{kept_order++, m.type, msg, header});
    if (log_)
        std::clog << ext::header(this) << "the terminal went away: call reference " << std::dec
                  << unsigned(call.slot_value) << ": message kept" << std::endl;
}

void CallTable::offered(unsigned char value) {
    for (Call& call : calls) {
        if (call.terminals || call.value != value)
            continue;
        // Only a RELEASE kept for a terminal away is of use to it still.
        call.kept.erase(std::remove_if(call.kept.begin(), call.kept.end(),
                                       [](Kept const& k) { return k.type != release; }),
                        call.kept.end());
        leave(call);
    }
    answered.reset(value);
    purge();
}

// The link hands back what the terminal may not have had: its call gets it back, a RELEASE
// undoing what it did, or, of a call that is over, it waits apart.
void CallTable::take_back(unsigned char tei, Packet const& msg, unsigned header) {
    CallMessage const m = CallMessage::of(msg, header);
    Call* call = m.followed() ? find(tei, m.value(), m.flag()) : nullptr;
    if (call) {
        if (m.type == release && (call->phase == Phase::released || call->phase == Phase::excluded))
            call->phase = call->before;
        keep(*call, msg, header);
    } else if (auto const c = std::find_if(
                   closing.begin(), closing.end(),
                   [&](Over const& c) {
                       return m.followed() && c.same_call(Over{tei, m.value(), 0, m.flag()});
                   });
               c != closing.end()) {
        left.push_back(Left{*c, Kept{kept_order++, m.type, msg, header}});
    } else {
        std::clog << ext::header(this) << "the terminal went away: message lost" << std::endl;
    }
    purge();
    bound_kept();
}

// What waits for a terminal away is bounded, whatever waited for a buffer before; and it may
// have been the last on the bus of the slot's calls it took part in.
void CallTable::went_away(unsigned char tei) {
    std::vector<unsigned char> offers;
    for (Call& call : calls) {
        if (call.tei != tei)
            continue;
        while (call.kept.size() > kept_limit) {
            log_drop_kept(call.slot_value);
            call.kept.erase(call.kept.begin());
        }
        if (!call.terminals)
            offers.push_back(call.value);
    }
    for (unsigned char value : offers)
        end_calls_away(value);
    purge();
    bound_kept();
}

void CallTable::settle() {
    std::vector<unsigned char> teis;
    for (Call const& call : calls)
        if (!call.kept.empty())
            teis.push_back(call.tei);
    for (Left const& l : left)
        teis.push_back(l.call.tei);
    std::sort(teis.begin(), teis.end());
    teis.erase(std::unique(teis.begin(), teis.end()), teis.end());
    for (unsigned char tei : teis)
        if (links.on_bus(tei))
            deliver(tei);
    closing.erase(
        std::remove_if(closing.begin(), closing.end(),
                       [this](Over const& c) { return !links.holds(c.tei, c.value, c.flag); }),
        closing.end());
}

// What was kept for a terminal on the bus goes to it, oldest first across its calls, until a
// buffer is wanting.
void CallTable::deliver(unsigned char tei) {
    for (;;) {
        Call* call = nullptr;
        auto oldest_left = left.end();
        unsigned long order = ~0ul;
        for (Call& c : calls) {
            if (c.tei == tei && !c.kept.empty() && c.kept.front().order < order) {
                call = &c;
                order = c.kept.front().order;
            }
        }
        for (auto l = left.begin(); l != left.end(); ++l) {
            if (l->call.tei == tei && l->kept.order < order) {
                oldest_left = l;
                order = l->kept.order;
                call = nullptr;
            }
        }
        if (oldest_left != left.end()) {
            Left const l = *oldest_left;
            if (!links.send(tei, l.call.value, l.kept.msg, l.kept.header))
                return;
            left.erase(oldest_left);
            add_closing(l.call);
        } else if (call) {
            Kept const k = call->kept.front();
            if (!links.send(tei, call->value, k.msg, k.header))
                return;
            call->kept.erase(call->kept.begin());
            apply(*call, true, CallMessage::of(k.msg, k.header));
            if (!call->terminals)
                end_calls_away(call->value);
            purge();
        } else {
            return;
        }
    }
}

void CallTable::forget(unsigned char tei) {
    std::vector<unsigned char> offers;
    for (Call& call : calls) {
        if (call.tei != tei)
            continue;
        if (call.terminals || call.phase == Phase::chosen) {
            drop_terminal(call);
        } else {
            doom(call);
            offers.push_back(call.value);
        }
    }
    left.erase(std::remove_if(left.begin(), left.end(),
                              [tei](Left const& l) { return l.call.tei == tei; }),
               left.end());
    closing.erase(std::remove_if(closing.begin(), closing.end(),
                                 [tei](Over const& c) { return c.tei == tei; }),
                  closing.end());
    for (unsigned char value : offers)
        end_calls_away(value);
    purge();
    send_to_slot();
}

// The terminal dropped the call, or its TEI went to another: the call routes to nobody, and its
// value stays the call's toward the slot until the slot ends it. A call the slot would hold open
// with no timer running is cleared toward it, as Q.931's T309 clears a call whose link failed.
void CallTable::drop_terminal(Call& call) {
    if (log_)
        std::clog << ext::header(this) << "call reference " << std::dec << unsigned(call.slot_value)
                  << ": the terminal dropped the call" << std::endl;
    call.tei = no_tei;
    call.kept.clear();
    call.asked = Asked::nothing;
    if (call.phase != Phase::calling && call.phase != Phase::open && call.phase != Phase::chosen)
        return;
    call.phase = Phase::disconnecting;
    to_slot_as_terminal(call, disconnect, destination_out_of_order);
}

// A message of the table's own to the slot, in place of the terminal of the call; it goes once
// the table is settled.
void CallTable::to_slot_as_terminal(Call const& call, int type, int cause) {
    try {
        for_slot.push_back(
            built(static_cast<unsigned char>((call.terminals ? 0 : 0x80) | call.slot_value), type,
                  cause));
    } catch (std::bad_alloc const&) {
        std::clog << ext::header(this) << "no packet buffer left: clearing lost" << std::endl;
    }
}

// The call no longer routes; what was kept for its terminal waits apart.
void CallTable::leave(Call& call) {
    for (Kept& k : call.kept)
        left.push_back(Left{call.over(), std::move(k)});
    call.kept.clear();
    std::sort(left.begin(), left.end(),
              [](Left const& a, Left const& b) { return a.kept.order < b.kept.order; });
    doom(call);
}

// The slot's last message of the call reached the terminal's link: the call leaves once the
// terminal has it.
void CallTable::close(Call& call) {
    if (call.tei != no_tei)
        add_closing(call.over());
    leave(call);
}

void CallTable::add_closing(Over call) {
    if (std::none_of(closing.begin(), closing.end(),
                     [&call](Over const& c) { return c.same_call(call); }))
        closing.push_back(call);
}

// Once no terminal on the bus takes part in the slot's call, the clearing kept for those away
// is all that is left of it: they leave the routing with it, as nothing else will end them.
void CallTable::end_calls_away(unsigned char value) {
    for (Call const& call : calls)
        if (!call.terminals && call.value == value && !doomed(call) && call.tei != no_tei &&
            !away(call))
            return;
    for (Call& call : calls) {
        if (call.terminals || call.value != value || doomed(call) || !away(call))
            continue;
        if (std::any_of(call.kept.begin(), call.kept.end(),
                        [](Kept const& k) { return clears(k.type); }))
            leave(call);
    }
}

// Past the bound in all, the oldest kept of calls over go first, then the oldest of terminals
// away; what waits for a terminal on the bus is never dropped for it.
void CallTable::bound_kept() {
    for (unsigned count = kept(); count > kept_total; --count) {
        if (!left.empty()) {
            log_drop_kept(left.front().call.value);
            left.erase(left.begin());
            continue;
        }
        Call* oldest = nullptr;
        for (Call& call : calls)
            if (!call.kept.empty() && away(call) &&
                (!oldest || call.kept.front().order < oldest->kept.front().order))
                oldest = &call;
        if (!oldest)
            return;
        log_drop_kept(oldest->slot_value);
        oldest->kept.erase(oldest->kept.begin());
    }
}

void CallTable::send_to_slot() {
    std::vector<Packet> pending = std::move(for_slot);
    for_slot.clear();
    for (Packet& msg : pending)
        links.to_slot(msg);
}

void CallTable::clear() {
    calls.clear();
    closing.clear();
    left.clear();
    answered.reset();
    for_slot.clear();
}

void CallTable::doom(Call& call) {
    if (!doomed(call))
        ending.push_back(&call);
}

bool CallTable::doomed(Call const& call) const {
    return std::find(ending.begin(), ending.end(), &call) != ending.end();
}

void CallTable::purge() {
    if (ending.empty())
        return;
    calls.erase(std::remove_if(calls.begin(), calls.end(),
                               [this](Call const& call) { return doomed(call); }),
                calls.end());
    ending.clear();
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
        if (call.tei == tei && call.value == value && call.terminals == terminals && !doomed(call))
            return &call;
    return nullptr;
}

bool CallTable::waiting(unsigned char tei) const {
    return std::any_of(calls.begin(), calls.end(),
                       [tei](Call const& c) { return c.tei == tei && !c.kept.empty(); }) ||
           std::any_of(left.begin(), left.end(),
                       [tei](Left const& l) { return l.call.tei == tei; });
}

// The slot may hold a call for some time after it gave it up (T308), and the value of one whose
// last messages still wait for its terminal.
bool CallTable::uses_slot_value(unsigned char value) const {
    return std::any_of(calls.begin(), calls.end(),
                       [value](Call const& c) { return c.terminals && c.slot_value == value; }) ||
           std::any_of(closing.begin(), closing.end(),
                       [value](Over const& c) { return c.flag && c.slot_value == value; }) ||
           std::any_of(left.begin(), left.end(), [value](Left const& l) {
               return l.call.flag && l.call.slot_value == value;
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

unsigned CallTable::kept() const {
    std::size_t count = left.size();
    for (Call const& call : calls)
        count += call.kept.size();
    return static_cast<unsigned>(count);
}

unsigned CallTable::kept(unsigned char tei) const {
    std::size_t count = static_cast<std::size_t>(std::count_if(
        left.begin(), left.end(), [tei](Left const& l) { return l.call.tei == tei; }));
    for (Call const& call : calls)
        if (call.tei == tei)
            count += call.kept.size();
    return static_cast<unsigned>(count);
}

// A full table makes room by dropping the oldest call of a terminal that went away or left;
// the calls of terminals still on the bus stay.
CallTable::Call* CallTable::open(Call call) {
    if (calls.size() >= limit) {
        auto const off = std::find_if(calls.begin(), calls.end(), [this](Call const& c) {
            return c.tei == no_tei || !links.on_bus(c.tei);
        });
        if (off == calls.end())
            return nullptr;
        calls.erase(off);
    }
    calls.push_back(std::move(call));
    return &calls.back();
}

void CallTable::describe(std::ostream& os) const {
    static char const* const names[] = {"calling",   "open",       "ringing",
                                        "chosen",    "not chosen", "disconnecting",
                                        "releasing", "released",   "excluded"};
    char const* separator = "";
    auto const tei_of = [&os](unsigned char tei) -> std::ostream& {
        return tei == no_tei ? os << "-" : os << unsigned(tei);
    };
    os << std::dec;
    for (Call const& call : calls) {
        os << separator;
        tei_of(call.tei) << ":" << unsigned(call.value);
        if (call.slot_value != call.value)
            os << "(" << unsigned(call.slot_value) << ")";
        os << " " << names[static_cast<int>(call.phase)];
        if (call.asked != Asked::nothing)
            os << " asked";
        if (!call.kept.empty())
            os << " kept " << call.kept.size();
        separator = ", ";
    }
    for (Over const& c : closing) {
        os << separator << unsigned(c.tei) << ":" << unsigned(c.value) << " closing";
        separator = ", ";
    }
    for (Left const& l : left) {
        os << separator << unsigned(l.call.tei) << ":" << unsigned(l.call.value) << " left";
        separator = ", ";
    }
}

bool CallTable::consistent() const {
    if (calls.size() > limit || !ending.empty() || !for_slot.empty())
        return false;
    unsigned away_kept = static_cast<unsigned>(left.size());
    for (std::size_t k = 0; k < calls.size(); ++k) {
        Call const& a = calls[k];
        if (a.value == 0 || a.value > 127 || a.slot_value == 0 || a.slot_value > 127)
            return false;
        if (a.tei == no_tei && !a.kept.empty())
            return false;
        if (away(a)) {
            if (a.kept.size() > kept_limit)
                return false;
            away_kept += static_cast<unsigned>(a.kept.size());
        }
        switch (a.phase) {
        case Phase::calling:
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
            bool const same_slot_value = a.terminals && b.terminals && a.slot_value == b.slot_value;
            bool const both_chosen = !a.terminals && !b.terminals && a.value == b.value &&
                                     a.phase == Phase::chosen && b.phase == Phase::chosen;
            bool const twice = a.tei == b.tei && a.tei != no_tei && a.value == b.value &&
                               a.terminals == b.terminals;
            if (same_slot_value || both_chosen || twice)
                return false;
        }
    }
    if (away_kept > kept_total)
        return false;
    for (std::size_t k = 0; k < closing.size(); ++k)
        for (std::size_t j = k + 1; j < closing.size(); ++j)
            if (closing[k].same_call(closing[j]))
                return false;
    return true;
}

} // namespace ISDN
