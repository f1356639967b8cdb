#include "signalling/CallTable.h"

#include "core/Text.h"
#include "signalling/LAPD.h"

#include <algorithm>
#include <iostream>
#include <utility>

namespace ISDN {

namespace {

// Q.931 message types that route the messages of a call, and the cause of a release that
// tells a terminal another one got the call.
constexpr int connect = 0x07;
constexpr int disconnect = 0x45;
constexpr int release = 0x4D;
constexpr int release_complete = 0x5A;
constexpr int status_enquiry = 0x75;
constexpr int status = 0x7D;
constexpr int non_selected_user_clearing = 26;
// Q.931 4.5: the elements read, and the Null state a STATUS reports for a call that has ended.
constexpr unsigned char cause_element = 0x08;
constexpr unsigned char call_state_element = 0x14;
constexpr int null_state = 0;

bool same(Packet const& a, Packet const& b) {
    unsigned const length = a.length();
    if (b.length() != length)
        return false;
    for (unsigned k = 0; k < length; ++k)
        if (octet(a, static_cast<int>(k)) != octet(b, static_cast<int>(k)))
            return false;
    return true;
}

bool ends_call(CallMessage const& m) {
    return m.type == release_complete || (m.type == status && m.state == null_state);
}

} // namespace

// Elements of other code sets than 0 are not looked at.
CallMessage CallMessage::of(Packet const& msg) {
    CallMessage m;
    unsigned const size = msg.length();
    if (size < 2)
        return m;
    m.length = octet(msg, 1);
    if (m.length > 0 && size > 2)
        m.first = octet(msg, 2);
    if (2 + m.length >= size)
        return m;
    m.type = octet(msg, static_cast<int>(2 + m.length));
    bool shifted = false;
    for (unsigned at = 3 + m.length; at < size;) {
        unsigned char const id = octet(msg, static_cast<int>(at));
        if (id & 0x80) { // a single-octet element
            if ((id & 0xF0) == 0x90) {
                if (!(id & 0x08))
                    return m; // locking shift: the rest is of another code set
                shifted = true;
            }
            ++at;
            continue;
        }
        if (at + 1 >= size)
            return m;
        unsigned const end = at + 2 + octet(msg, static_cast<int>(at + 1));
        if (end > size)
            return m;
        unsigned k = at + 2;
        if (!shifted && id == cause_element && m.cause < 0) {
            if (k < end && !(octet(msg, static_cast<int>(k)) & 0x80))
                ++k; // octet 3a follows
            if (++k < end)
                m.cause = octet(msg, static_cast<int>(k)) & 0x7F;
        }
        if (!shifted && id == call_state_element && m.state < 0 && k < end)
            m.state = octet(msg, static_cast<int>(k)) & 0x3F;
        shifted = false;
        at = end;
    }
    return m;
}

CallTable::CallTable(OnBus on_bus, Send send) : on_bus(std::move(on_bus)), send(std::move(send)) {}

void CallTable::PutHeader(std::ostream& os) const {
    os << "LAPD(NT BRI):";
}

unsigned char CallTable::up(unsigned char tei, CallMessage const& m) {
    bool const terminals = !m.flag();
    Call* call = find(tei, m.value(), terminals);
    if (!call) {
        unsigned char const slot_value = terminals ? slot_value_for(m.value()) : m.value();
        if (slot_value == 0) {
            drop("no value left toward the slot for call reference", m.value());
            return 0;
        }
        if (ends_call(m)) // a call nobody holds: nothing to keep
            return slot_value;
        call = open(Call(tei, m.value(), slot_value, terminals));
        if (!call) {
            drop("no room for call reference", m.value());
            return 0;
        }
    }
    // A responder the slot released as not chosen says only that it is done; its RELEASE
    // crossing the slot's ends the call for both (Q.931 5.3.5).
    if (call->excluded && m.type != release_complete) {
        if (log_)
            std::clog << ext::header(this) << "call reference " << std::dec << unsigned(m.value())
                      << " went to another terminal: message dropped" << std::endl;
        call->done = m.type == release;
        end_done();
        return 0;
    }
    bool const collision = call->released && m.type == release;
    // The first answer gets the call (Q.931 5.2.8: the network connects the first user).
    if (m.type == connect && !terminals && !chosen_of(m.value()))
        call->chosen = true;
    if (m.type == disconnect)
        call->awaits = Awaits::release;
    else if (m.type == release)
        call->awaits = Awaits::release_complete;
    else if (m.type == status_enquiry)
        call->asked = true;
    unsigned char const slot_value = call->slot_value;
    // A STATUS reporting the Null state ends the call on both sides (Q.931 5.8.11).
    if (ends_call(m) || collision) {
        call->done = true;
        end_done();
    }
    return slot_value;
}

bool CallTable::down(Packet const& msg, CallMessage const& m) {
    std::vector<Call*> const targets = m.flag() ? answered_call(m.value()) : offered_call(m);
    if (targets.empty()) {
        drop("no terminal holds call reference", m.value());
        return false;
    }
    // Behind messages kept for it, a message waits its turn: the terminal is coming back.
    for (Call* call : targets) {
        if (away(*call) || !call->kept.empty())
            keep(*call, msg);
        else
            reach(*call, msg, m);
    }
    end_done();
    return true;
}

void CallTable::offered(unsigned char value) {
    for (Call& call : calls)
        call.done = call.done || (!call.terminals && call.value == value);
    end_done();
}

void CallTable::take_back(unsigned char tei, Packet const& msg) {
    CallMessage const m = CallMessage::of(msg);
    Call* call = m.followed() ? find(tei, m.value(), m.flag()) : nullptr;
    if (!call) {
        std::clog << ext::header(this) << "the terminal went away: message lost" << std::endl;
        return;
    }
    // It never reached the terminal: the routing goes on as if the slot had not sent it.
    if (m.type == release) {
        call->released = false;
        call->excluded = call->excluded && m.cause != non_selected_user_clearing;
    }
    keep(*call, msg);
}

void CallTable::returned(unsigned char tei) {
    std::vector<std::pair<Call*, Kept>> waiting;
    for (Call& call : calls) {
        if (call.tei != tei)
            continue;
        for (Kept& kept : call.kept)
            waiting.emplace_back(&call, std::move(kept));
        call.kept.clear();
    }
    std::sort(waiting.begin(), waiting.end(),
              [](auto const& a, auto const& b) { return a.second.order < b.second.order; });
    for (auto& [call, kept] : waiting) {
        reach(*call, kept.msg, CallMessage::of(kept.msg));
        call->done = call->done || call->ended;
    }
    end_done();
}

void CallTable::forget(unsigned char tei) {
    for (Call& call : calls) {
        if (call.tei != tei)
            continue;
        call.tei = gone;
        call.kept.clear();
        call.done = call.ended;
    }
    end_done();
}

// The slot answers a call a terminal started: one call at most has this value toward it.
std::vector<CallTable::Call*> CallTable::answered_call(unsigned char slot_value) {
    for (Call& call : calls)
        if (!call.ended && call.terminals && call.slot_value == slot_value)
            return {&call};
    return {};
}

// The terminals a message of a call the slot offered goes to, among those that responded.
// Once one has answered the call is its own, but for the releases of the others (cause 26),
// one each, and the answers to a terminal's own clearing or enquiry. Before an answer the slot
// speaks to every terminal the call still rings on.
std::vector<CallTable::Call*> CallTable::offered_call(CallMessage const& m) {
    std::vector<Call*> holders;
    Call* chosen = nullptr;
    for (Call& call : calls) {
        if (call.ended || call.terminals || call.value != m.value())
            continue;
        holders.push_back(&call);
        if (call.chosen)
            chosen = &call;
    }
    auto const first = [&holders](auto const& wanted) -> std::vector<Call*> {
        for (Call* call : holders)
            if (wanted(*call))
                return {call};
        return {};
    };
    if (m.type == release && m.cause == non_selected_user_clearing) {
        // Terminals on the bus still ringing first: one that is clearing already needs the
        // RELEASE less, and one away gets it when it comes back. A responder whose RELEASE is
        // kept gets the slot's repeat only when nobody else is left.
        auto const rank = [this](Call const& c) {
            bool const kept = std::any_of(c.kept.begin(), c.kept.end(),
                                          [](Kept const& k) { return k.type == release; });
            if (c.tei == gone)
                return 3;
            if (away(c))
                return kept ? 4 : 2;
            return c.awaits == Awaits::nothing ? 0 : 1;
        };
        Call* best = nullptr;
        for (Call* call : holders)
            if (!call->chosen && !call->released && (!best || rank(*call) < rank(*best)))
                best = call;
        if (best)
            return {best};
        return {};
    }
    if (m.type == release)
        if (auto to = first([](Call const& c) { return c.awaits == Awaits::release; }); !to.empty())
            return to;
    if (m.type == release_complete) {
        // It may answer the terminal's clearing of a call the slot no longer held.
        for (Awaits awaits : {Awaits::release_complete, Awaits::release})
            if (auto to = first([awaits](Call const& c) { return c.awaits == awaits; });
                !to.empty())
                return to;
    }
    if (m.type == status)
        if (auto to = first([](Call const& c) { return c.asked; }); !to.empty())
            return to;
    if (chosen)
        return {chosen};
    std::vector<Call*> ringing;
    for (Call* call : holders)
        if (!call->released && call->awaits == Awaits::nothing)
            ringing.push_back(call);
    return ringing;
}

// One message of the slot reaches the terminal of the call, or nobody when another terminal
// took its TEI; either way the call goes on as the terminal would have it.
void CallTable::reach(Call& call, Packet const& msg, CallMessage const& m) {
    bool const answer = (m.type == release && m.cause != non_selected_user_clearing &&
                         call.awaits == Awaits::release) ||
                        (m.type == release_complete && call.awaits == Awaits::release_complete);
    if (ends_call(m)) {
        call.done = true;
    } else if (m.type == release) {
        call.excluded = call.excluded || m.cause == non_selected_user_clearing;
        // Both sides released (Q.931 5.3.5), or the slot gives up a call nobody on the bus
        // holds after asking twice (T308).
        call.done = call.awaits == Awaits::release_complete || (call.tei == gone && call.released);
        if (answer && call.released) {
            // The terminal's DISCONNECT crossed a release the slot meant for a responder: it
            // has its RELEASE already.
            call.awaits = Awaits::nothing;
            if (log_)
                std::clog << ext::header(this) << "call reference " << std::dec
                          << unsigned(call.slot_value) << " released already: RELEASE dropped"
                          << std::endl;
            return;
        }
        call.released = true;
    }
    if (answer)
        call.awaits = Awaits::nothing;
    if (m.type == status)
        call.asked = false;
    if (call.tei == gone)
        return drop("the terminal went away: call reference", call.slot_value);
    Packet copy = msg;
    send(call.tei, call.value, copy);
}

// The slot's repeat of a message kept already adds nothing. A second RELEASE is the slot's T308
// repeat, whatever else it carries: the slot gives the call up when that goes unanswered too.
void CallTable::keep(Call& call, Packet const& msg) {
    int const type = CallMessage::of(msg).type;
    bool const repeat = std::any_of(call.kept.begin(), call.kept.end(), [&](Kept const& kept) {
        return (type == release && kept.type == release) || same(kept.msg, msg);
    });
    if (repeat) {
        call.ended = call.ended || (away(call) && type == release);
        return;
    }
    if (call.kept.size() >= kept_limit) {
        std::clog << ext::header(this) << "the terminal went away: call reference " << std::dec
                  << unsigned(call.slot_value) << ": oldest kept message dropped" << std::endl;
        call.kept.erase(call.kept.begin());
    }
    call.kept.push_back(Kept{kept_order++, type, msg});
    if (log_)
        std::clog << ext::header(this) << "the terminal went away: call reference " << std::dec
                  << unsigned(call.slot_value) << ": message kept" << std::endl;
}

void CallTable::drop(char const* why, unsigned char value) const {
    std::clog << ext::header(this) << why << " " << std::dec << unsigned(value)
              << ": message dropped" << std::endl;
}

CallTable::Call* CallTable::find(unsigned char tei, unsigned char value, bool terminals) {
    for (Call& call : calls)
        if (!call.ended && call.tei == tei && call.value == value && call.terminals == terminals)
            return &call;
    return nullptr;
}

CallTable::Call const* CallTable::chosen_of(unsigned char value) const {
    for (Call const& call : calls)
        if (!call.ended && !call.terminals && call.value == value && call.chosen)
            return &call;
    return nullptr;
}

bool CallTable::uses_slot_value(unsigned char value) const {
    for (Call const& call : calls)
        if (!call.ended && call.terminals && call.slot_value == value)
            return true;
    return false;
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
    unsigned count = 0;
    for (Call const& call : calls)
        count += static_cast<unsigned>(call.kept.size());
    return count;
}

unsigned CallTable::kept(unsigned char tei) const {
    unsigned count = 0;
    for (Call const& call : calls)
        if (call.tei == tei)
            count += static_cast<unsigned>(call.kept.size());
    return count;
}

// A full table makes room by dropping the oldest call of a terminal that went away; the
// calls of terminals still on the bus stay.
CallTable::Call* CallTable::open(Call call) {
    if (calls.size() >= limit) {
        auto const off = std::find_if(calls.begin(), calls.end(), [this](Call const& c) {
            return c.tei == gone || !on_bus(c.tei);
        });
        if (off == calls.end())
            return nullptr;
        calls.erase(off);
    }
    calls.push_back(std::move(call));
    return &calls.back();
}

void CallTable::end_done() {
    calls.erase(std::remove_if(calls.begin(), calls.end(), [](Call const& c) { return c.done; }),
                calls.end());
}

unsigned CallTable::size() const {
    return static_cast<unsigned>(
        std::count_if(calls.begin(), calls.end(), [](Call const& c) { return !c.ended; }));
}

bool CallTable::consistent() const {
    if (calls.size() > limit)
        return false;
    for (std::size_t k = 0; k < calls.size(); ++k) {
        Call const& a = calls[k];
        if (a.value == 0 || a.value > 127 || a.slot_value == 0 || a.slot_value > 127 || a.done)
            return false;
        if (a.kept.size() > kept_limit || (!a.kept.empty() && !away(a)))
            return false;
        if (a.ended && a.kept.empty())
            return false;
        for (std::size_t j = k + 1; j < calls.size(); ++j) {
            Call const& b = calls[j];
            if (a.ended || b.ended)
                continue;
            bool const same_slot_value = a.terminals && b.terminals && a.slot_value == b.slot_value;
            bool const both_chosen =
                !a.terminals && !b.terminals && a.value == b.value && a.chosen && b.chosen;
            bool const twice =
                a.tei == b.tei && a.tei != gone && a.value == b.value && a.terminals == b.terminals;
            if (same_slot_value || both_chosen || twice)
                return false;
        }
    }
    return true;
}

} // namespace ISDN
