#include "PhoneBus.h"

#ifdef HAVE_LIBPRI

extern "C" {
#include <libpri.h>
}

#include <cstdio>
#include <cstdlib>
#include <tuple>
#include <type_traits>

namespace phone_bus {

using namespace q931;

namespace {

// A command of the phone (C/R 0) with P = 1, on its link.
bool is_poll(Bytes const& frame) {
    if (frame.size() < 3 || frame[0] != 0x00 || frame[1] >> 1 == 127)
        return false;
    return (frame[2] & 3) == 3 ? (frame[2] & 0x10) != 0 : frame.size() >= 4 && (frame[3] & 1);
}

} // namespace

Phone::Phone(int index) : peer(-1, PRI_CPE, true), index(index) {
    pri_set_debug(peer.pri, PRI_DEBUG_Q931_DUMP | PRI_DEBUG_Q931_STATE);
}

int Phone::state_of(int cref) const {
    auto const found = states.find(cref);
    return found == states.end() ? -1 : found->second.back().second;
}

int Phone::state_at(int cref, long long at) const {
    auto const found = states.find(cref);
    if (found == states.end())
        return -1;
    int state = -1;
    for (auto const& [when, entered] : found->second) {
        if (when > at)
            break;
        state = entered;
    }
    return state;
}

bool Phone::idle() const {
    return std::all_of(states.begin(), states.end(),
                       [](auto const& s) { return s.second.back().second == null_state; });
}

int Phone::lost_between(long long from, long long to) const {
    return static_cast<int>(std::count_if(lost.begin(), lost.end(),
                                          [&](long long at) { return at >= from && at <= to; }));
}

Bus::Bus(int phones, double loss, unsigned seed) : rng(seed), lose(loss), nt(new ISDN::LAPD_NT) {
    srandom(seed); // libpri's Ri values
    stack.add_protocol_tail(nt);
    for (int k = 0; k < phones; ++k)
        this->phones.push_back(std::make_unique<Phone>(k));
    nt->local_activate();
}

void Bus::step() {
    time.advance(step_ms);
    // What our side sent up on its own: its timers', its answers to the slot.
    own.insert(own.end(), stack.messages.begin(), stack.messages.end());
    stack.messages.clear();
    hand_up(std::exchange(own, {}), nullptr, {});
    for (auto& p : phones)
        if (p)
            carry_up(*p);
    carry_down();
    for (auto& p : phones) {
        if (!p)
            continue;
        p->peer.service();
        read_log(*p);
    }
}

void Bus::send(Bytes const& message) {
    send_down(stack, message);
    own.insert(own.end(), stack.messages.begin(), stack.messages.end());
    stack.messages.clear();
}

// The message the phone's frame carried is the last of its type, flag and cause that went up;
// our side's own go up before it. A frame whose message our side dropped may still bring some
// of our side's own, of other calls: a DISCONNECT 27 of each call of a TEI it removed.
void Bus::hand_up(std::vector<Bytes> const& messages, Phone const* p, Bytes const& frame) {
    Message const phones = p ? carried(frame).message : Message{};
    std::size_t phones_own = messages.size();
    for (std::size_t k = messages.size(); phones.type >= 0 && k-- > 0;) {
        Message const m = parse(messages[k]);
        if (m.type == phones.type && (m.cref & 0x80) == (phones.cref & 0x80) &&
            m.cause == phones.cause) {
            phones_own = k;
            break;
        }
    }
    for (std::size_t k = 0; k < messages.size(); ++k)
        if (slot)
            slot(messages[k], k == phones_own ? p->index : -1);
}

void Bus::replace(int index) {
    unplug(index);
    auto& place = phones[static_cast<std::size_t>(index)];
    place = std::make_unique<Phone>(index);
    place->plugged_at = now();
}

void Bus::unplug(int index) {
    auto& place = phones[static_cast<std::size_t>(index)];
    if (!place)
        return;
    place->left_at = now();
    left.push_back(std::move(place));
}

bool Bus::holds_tei(int tei) const {
    for (unsigned k = 0; k < ISDN::LAPD_NT::users_count; ++k)
        if (nt->user(k).is_assigned() && nt->user(k).get_Tei() == tei)
            return true;
    return false;
}

Phone const* Bus::phone_at(int index, long long at) const {
    for (auto const& p : left)
        if (p->index == index && p->plugged_at <= at && at < p->left_at)
            return p.get();
    Phone const* p = phones[static_cast<std::size_t>(index)].get();
    return p && p->plugged_at <= at ? p : nullptr;
}

Phone const* Bus::sender_at(int index, long long at) const {
    for (auto const& p : left)
        if (p->index == index && p->plugged_at < at && at <= p->left_at)
            return p.get();
    Phone const* p = phones[static_cast<std::size_t>(index)].get();
    return p && p->plugged_at < at ? p : nullptr;
}

void Bus::carry_up(Phone& p) {
    long long const t = now();
    for (; !p.peer.written.empty(); p.peer.written.pop_front()) {
        Bytes const& frame = p.peer.written.front();
        if (frame.size() == 8 && frame[0] == 0xFC && frame[6] == 1) { // asks for a TEI
            p.ri = frame[4] | frame[5] << 8;
            ++p.requests;
            if (p.first_request < 0)
                p.first_request = t;
        } else if (frame.size() >= 3 && frame[0] >> 2 == 0 && frame[1] >> 1 != 127) {
            p.tei = frame[1] >> 1;
            if (p.tei_at < 0)
                p.tei_at = t;
            // We answered each of its polls, and the relay lost every answer.
            if (frame.size() == 3 && (frame[2] & ~0x10) == 0x6F &&
                t - p.last_heard >= gives_up_ms && p.unheard >= p.polls)
                p.gave_up.push_back(t);
        }
        bool const lost = lose(rng) || (also_lose && also_lose(p, frame, true));
        p.up.push_back({t, frame, lost});
        if (lost) {
            p.lost.push_back(t);
            continue;
        }
        p.polls += is_poll(frame);
        Packet packet;
        packet.reserve_head(0);
        for (unsigned char b : frame)
            packet.put8(b);
        nt->receive(packet);
        std::vector<Bytes> const up = std::move(stack.messages);
        stack.messages.clear();
        hand_up(up, &p, frame);
    }
}

void Bus::carry_down() {
    std::vector<Bytes> const down = std::move(stack.frames);
    stack.frames.clear();
    for (Bytes const& frame : down) {
        if (frame.size() >= 4 && frame[0] >> 2 == 0 && frame[1] >> 1 == 127 && frame[2] == 0x03)
            broadcast.push_back({now(), frame, false});
        for (auto& p : phones) {
            if (!p)
                continue;
            int const tei = frame.size() >= 2 ? frame[1] >> 1 : -1;
            bool const for_it = tei == 127 || tei == p->tei;
            bool const lost = lose(rng) || (also_lose && also_lose(*p, frame, false));
            if (for_it)
                p->down.push_back({now(), frame, lost});
            if (lost) {
                if (for_it)
                    p->lost.push_back(now());
                p->unheard += tei == p->tei;
                continue;
            }
            if (tei == p->tei) {
                p->last_heard = now();
                p->unheard = p->polls = 0;
            }
            p->peer.inject(frame);
        }
    }
}

// The lines of libpri's log: its call states ("Call 10 enters state 7 (Call Received)"),
// the state a call is freed in ("Hangup other cref:10", then "ourstate Null, ..."; a call
// given up after T308 reaches Null only so) and its dump of each message.
void Bus::read_log(Phone& p) {
    std::size_t const complete = p.peer.log.rfind('\n');
    if (complete == std::string::npos)
        return;
    std::string const text = p.peer.log.substr(0, complete + 1);
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1) {
        std::string const line = text.substr(start, end - start);
        if (on_log)
            on_log(p, line);
        std::size_t const entered = line.find(" enters state ");
        std::size_t const hangup = line.find(" cref:");
        if (entered != std::string::npos) {
            int const cref = std::atoi(line.c_str() + line.rfind(' ', entered - 1) + 1);
            p.states[cref].emplace_back(now(), std::atoi(line.c_str() + entered + 14));
        } else if (line.find(": Hangup ") != std::string::npos && hangup != std::string::npos) {
            p.hanging_up = std::atoi(line.c_str() + hangup + 6);
        } else if (line.find("_hangup: ourstate Null") != std::string::npos) {
            auto const found = p.states.find(p.hanging_up);
            if (found != p.states.end() && found->second.back().second != null_state)
                found->second.emplace_back(now(), null_state);
        }
    }
    for (Dumped const& m : p.dump.read(p.peer.log))
        (m.sent ? p.sent : p.received).push_back({now(), m});
}

Bytes SlotMessages::build(int cref, int type, int cause, int repeat_of) {
    // A T303 repeat says what the first SETUP said, its number too: our side tells a repeat so.
    std::string const number = std::to_string(
        type == setup && repeat_of >= 0 ? static_cast<std::size_t>(repeat_of) : sent.size());
    sent.push_back({cref, type, cause, repeat_of});
    Bytes m{0x08, 0x01, static_cast<unsigned char>(cref), static_cast<unsigned char>(type)};
    if (type == setup)
        m.insert(m.end(), {0xA1, 0x04, 0x03, 0x80, 0x90, 0xA3, 0x18, 0x01, 0x89});
    if (type == call_proceeding || type == setup_acknowledge)
        m.insert(m.end(), {0x18, 0x01, 0x89});
    if (cause >= 0)
        m.insert(m.end(), {0x08, 0x02, 0x82, static_cast<unsigned char>(0x80 | cause)});
    if (type == status)
        m.insert(m.end(), {0x14, 0x01, 0x00}); // Null
    m.push_back(0x28);
    m.push_back(static_cast<unsigned char>(number.size()));
    m.insert(m.end(), number.begin(), number.end());
    if (type == setup)
        m.insert(m.end(), {0x70, 0x04, 0x81, 0x31, 0x30, 0x30});
    return m;
}

Carried carried(Bytes const& frame) {
    Carried c;
    if (frame.size() < 3 || frame[0] >> 2 != 0)
        return c;
    std::size_t const header = (frame[2] & 1) == 0 ? 4 : frame[2] == 0x03 ? 3 : frame.size();
    if (header >= frame.size())
        return c;
    Bytes const m(frame.begin() + static_cast<long>(header), frame.end());
    c.message = parse(m);
    if (c.message.type < 0)
        return c;
    for (std::size_t at = 4; at + 1 < m.size();) {
        if (m[at] & 0x80) { // a single-octet element
            ++at;
            continue;
        }
        std::size_t const end = std::min(m.size(), at + 2 + m[at + 1]);
        if (m[at] == 0x28 && end > at + 2)
            c.number = std::atoi(std::string(m.begin() + static_cast<long>(at) + 2,
                                             m.begin() + static_cast<long>(end))
                                     .c_str());
        at = end;
    }
    return c;
}

std::vector<Exchange> exchanges_of(Phone const& p) {
    struct Link {
        Phone::Frame const* frame;
        bool up;
    };
    std::vector<Link> link;
    for (bool up : {true, false})
        for (Phone::Frame const& frame : up ? p.up : p.down)
            if (frame.bytes.size() >= 4 && frame.bytes[0] >> 2 == 0 && frame.bytes[1] >> 1 != 127)
                link.push_back({&frame, up});
    // In one step the phones' frames go up before ours come down.
    std::stable_sort(link.begin(), link.end(), [](Link const& a, Link const& b) {
        return a.frame->at != b.frame->at ? a.frame->at < b.frame->at : a.up > b.up;
    });
    std::vector<Exchange> found;
    std::vector<std::pair<std::size_t, int>> open[2]; // (exchange, N(S)) by direction
    for (Link const& l : link) {
        Bytes const& b = l.frame->bytes;
        if ((b[2] & 1) == 0) {
            found.push_back({l.up, l.frame->at, -1, carried(b).message, {}});
            open[l.up].emplace_back(found.size() - 1, b[2] >> 1);
        }
        if (l.frame->lost) {
            for (auto const& waiting : open)
                for (auto const& [k, ns] : waiting)
                    found[k].lost.push_back(l.frame);
            continue;
        }
        auto const close = [&](std::vector<std::pair<std::size_t, int>>& waiting,
                               auto const& done) {
            for (auto it = waiting.begin(); it != waiting.end();) {
                if (!done(it->second)) {
                    ++it;
                    continue;
                }
                found[it->first].to = l.frame->at;
                it = waiting.erase(it);
            }
        };
        if ((b[2] & 3) != 3) { // its N(R) acknowledges frames the other way
            int const nr = b[3] >> 1;
            close(open[!l.up], [nr](int ns) {
                int const ahead = (nr - ns) & 127;
                return ahead > 0 && ahead < 64;
            });
        } else if ((b[2] & ~0x10) != 0x03) { // a SABME, UA, DM or DISC heard: a new link
            for (auto& waiting : open)
                close(waiting, [](int) { return true; });
        }
    }
    return found;
}

std::vector<Reset> link_resets(Phone const& p) {
    std::vector<Reset> found;
    for (bool up : {true, false})
        for (Phone::Frame const& frame : up ? p.up : p.down)
            if (frame.bytes.size() == 3 && frame.bytes[0] >> 2 == 0 && frame.bytes[1] >> 1 != 127 &&
                (frame.bytes[2] & ~0x10) == 0x6F)
                found.push_back({frame.at, up});
    return found;
}

std::vector<Reset> given_up(Phone const& p) {
    std::vector<Reset> found;
    for (long long at : p.gave_up)
        found.push_back({at, true});
    return found;
}

std::vector<Exchange const*> CallExchanges::of_call(Phone const& p, int cref) {
    auto cached = cache.find(&p);
    if (cached == cache.end())
        cached = cache.emplace(&p, exchanges_of(p)).first;
    std::vector<Exchange> const& all = cached->second;
    // When each of the phone's messages of the call waited to go in a frame: until it went in
    // one, or until a reset of the link dropped it unsent, or for good.
    std::vector<Reset> const resets = link_resets(p);
    std::vector<std::pair<long long, long long>> held;
    for (Phone::Logged const& m : p.sent) {
        if (m.message.cref != (cref & 0x7F) || m.message.flag != ((cref & 0x80) != 0))
            continue;
        long long until = std::numeric_limits<long long>::max();
        for (Reset const& r : resets)
            if (r.at > m.at)
                until = std::min(until, r.at);
        auto const framed = std::find_if(all.begin(), all.end(), [&](Exchange const& e) {
            return e.up && e.from >= m.at && e.from <= until && e.message.type == m.message.type &&
                   e.message.cref == cref;
        });
        held.emplace_back(m.at, framed != all.end() ? framed->from : until);
    }
    std::vector<Exchange const*> found;
    for (Exchange const& e : all) {
        bool const of_call = e.message.type >= 0 && e.message.cref == (e.up ? cref : cref ^ 0x80);
        bool const holding = e.up && std::any_of(held.begin(), held.end(), [&](auto const& wait) {
                                 return e.from < wait.second && e.until() > wait.first;
                             });
        if (of_call || holding)
            found.push_back(&e);
    }
    return found;
}

int CallExchanges::lost(Phone const& p, int cref, long long from, long long to) {
    std::vector<Phone::Frame const*> lost;
    for (Exchange const* e : of_call(p, cref))
        for (Phone::Frame const* frame : e->lost)
            if (frame->at >= from && frame->at <= to)
                lost.push_back(frame);
    std::sort(lost.begin(), lost.end());
    return static_cast<int>(std::unique(lost.begin(), lost.end()) - lost.begin());
}

long long CallExchanges::reset(Phone const& p, int cref, std::vector<Reset> const& resets,
                               long long from, long long to) {
    std::vector<Exchange const*> const of = of_call(p, cref);
    long long last = -1;
    for (Reset const& r : resets) {
        // In the step of the reset the phone's frames went up before ours came down, and either
        // side sends the I frames of a new link after its SABME.
        auto const open = [&r](Exchange const* e) {
            bool const before = e->from < r.at || (e->from == r.at && e->up && !r.up);
            return before && e->until() >= r.at;
        };
        if (r.at >= from && r.at <= to && std::any_of(of.begin(), of.end(), open))
            last = std::max(last, r.at);
    }
    return last;
}

int Network::offer() {
    int cref = lowest_free ? 1 : next_cref;
    for (int k = 0; k < 127 && (knows(cref) || (held && held(cref))); ++k)
        cref = cref % 127 + 1;
    next_cref = cref % 127 + 1;
    Offered& call = offered[cref] = Offered{};
    call.open = true;
    call.counts_reports = supervises;
    call.offered_at = call.setup_at = bus.now();
    call.setups = 1;
    call.setup = static_cast<int>(messages.sent.size());
    outcomes[call.setup] = Outcome{};
    send(cref, setup);
    return cref;
}

void Network::clear(int cref) {
    Offered& call = offered[cref];
    call.given_up = !call.answered;
    call.done_when_given_up = call.done();
    call.clearing = true;
    call.disconnected_at = bus.now();
    send(cref, disconnect, normal_clearing);
}

bool Network::knows(int cref) const {
    auto const found = offered.find(cref);
    return found != offered.end() && found->second.open;
}

bool Network::active(int cref) const {
    auto const found = offered.find(cref);
    return found != offered.end() && found->second.open && found->second.answered &&
           !found->second.clearing;
}

void Network::put_through(int cref) {
    if (!placed.count(cref) || !placed[cref].open)
        return;
    send(cref | 0x80, alerting);
    send(cref | 0x80, q931::connect);
    placed[cref].connected_at = placed[cref].enquiry.heard = bus.now();
}

void Network::clear_placed(int cref) {
    auto const found = placed.find(cref);
    if (found == placed.end() || !found->second.open || found->second.clearing)
        return;
    found->second.clearing = true;
    found->second.disconnected_at = bus.now();
    send(cref | 0x80, disconnect, normal_clearing);
}

std::map<int, long long> Network::placed_open() const {
    std::map<int, long long> open;
    for (auto const& [cref, call] : placed)
        if (call.open)
            open[cref] = call.connected_at;
    return open;
}

int Network::open_calls() const {
    int open = 0;
    for (auto const& [cref, call] : offered)
        open += call.open;
    for (auto const& [cref, call] : placed)
        open += call.open;
    return open;
}

void Network::receive(Bytes const& bytes, int phone) {
    received.push_back({bus.now(), parse(bytes), phone});
    std::size_t const k = received.size() - 1;
    if (link_ms) {
        long long const due = bus.now() + link_ms();
        waiting.emplace_back(k, waiting.empty() ? due : std::max(due, waiting.back().second));
    } else if (latency_ms > 0)
        waiting.emplace_back(k, bus.now() + latency_ms);
    else
        handle(received.back());
}

void Network::handle(Received const& r) {
    ++handled;
    if (r.message.type < 0)
        return;
    asking = &r;
    if (r.message.cref & 0x80)
        offered_message(r.message);
    else
        placed_message(r.message);
    asking = nullptr;
}

void Network::answers_asker() {
    if (asking && asking->phone >= 0)
        replies[last_sent()] = {asking->phone, asking->at, asking->message};
}

void Network::run() {
    for (; !waiting.empty() && waiting.front().second <= bus.now(); waiting.pop_front())
        handle(received[waiting.front().first]);
    deliver();
    for (auto it = due.begin(); it != due.end();) {
        if (it->at > bus.now()) {
            ++it;
            continue;
        }
        auto const call = placed.find(it->cref);
        if (call != placed.end() && call->second.open && !call->second.clearing) {
            send(it->cref | 0x80, it->type);
            if (it->type == q931::connect)
                call->second.connected_at = call->second.enquiry.heard = bus.now();
        }
        it = due.erase(it);
    }
    for (auto& [cref, call] : offered)
        if (call.open)
            run_offered(cref, call);
    for (auto& [cref, call] : placed)
        if (call.open)
            run_placed(cref, call);
}

void Network::run_offered(int cref, Offered& call) {
    long long const now = bus.now();
    if (!supervises) {
        // Q.931 T305: a phone that has not released 30 s after our DISCONNECT is released,
        // and the call forgotten; what it answers then finds no call.
        if (call.disconnected_at >= 0 && now - call.disconnected_at >= t305_ms) {
            send(cref, release, timer_expired);
            call.open = false;
            return;
        }
        run_t308(cref, call, call.given_up_on);
        close_if_done(call);
        return;
    }
    // T303: nobody responded to the SETUP. It stops once the caller gave up: the slot's
    // DISCONNECT clears the call (Q.931 5.2.5.1).
    if (!call.responded && !call.given_up && now - call.setup_at >= t303_ms) {
        if (call.setups < 2) {
            ++call.setups;
            call.setup_at = now;
            note(cref, Did::t303_repeated);
            send(cref, setup, -1, call.setup);
        } else {
            note(cref, Did::t303_gave_up);
            call.open = false;
            return;
        }
    }
    // Every responder of an offer nobody answered cleared it, and T303 has run: no phone is left
    // to answer, and the call is cleared toward the caller (Q.931 5.2.5.3).
    if (call.responded && !call.answered && !call.given_up && now - call.setup_at >= t303_ms &&
        call.responders() > 0 && call.awaited.empty() &&
        call.done() >= call.responders() + call.past_ringing) {
        note(cref, Did::all_responders_cleared);
        call.open = false;
        return;
    }
    if (call.disconnected_at >= 0 && now - call.disconnected_at >= t305_ms) {
        call.disconnected_at = -1;
        note(cref, Did::t305_released);
        send_release(call, cref, timer_expired, true);
    }
    if (run_t308(cref, call, call.given_up_on)) {
        call.open = false;
        return;
    }
    close_if_done(call);
    if (call.open && call.answered && !call.clearing)
        enquire(cref, call);
}

template <class Call>
bool Network::run_t308(int cref, Call& call, int& finished) {
    for (auto it = call.awaited.begin(); it != call.awaited.end();) {
        if (bus.now() - it->at < t308_ms) {
            ++it;
            continue;
        }
        if (it->repeated) { // nobody answers: that responder is done with
            bool const closes = it->closes;
            it = call.awaited.erase(it);
            ++finished;
            note(cref, Did::t308_gave_up);
            if (closes)
                return true;
            continue;
        }
        it->repeated = true;
        it->at = bus.now();
        note(cref, Did::t308_repeated);
        send(cref, release, it->cause, it->number);
        if (auto const first = replies.find(it->number); first != replies.end())
            replies[last_sent()] = first->second;
        ++it;
    }
    return false;
}

// Q.931 5.8.10: the enquiry of an active call heard nothing of, asked once more after T322; the
// call is cleared when both go unanswered.
template <class Call>
void Network::enquire(int cref, Call& call) {
    long long const now = bus.now();
    Enquiry& e = call.enquiry;
    if (e.asked_at < 0) {
        if (now - e.heard < enquiry_ms)
            return;
        e.asked_at = now;
        e.asked = 1;
        note(cref, Did::enquired);
        return send(cref, status_enquiry);
    }
    if (now - e.asked_at < t322_ms)
        return;
    if (e.asked < 2) {
        e.asked_at = now;
        ++e.asked;
        note(cref, Did::enquired_again);
        return send(cref, status_enquiry);
    }
    e = Enquiry{};
    note(cref, Did::enquiries_unanswered);
    if constexpr (std::is_same_v<Call, Offered>) {
        // The slot clears the call: a STATUS of the phone's clearing now asks nothing of it.
        call.clearing = true;
        send_release(call, cref, temporary_failure, true);
    } else
        release_placed(cref & 0x7F, call, temporary_failure);
}

void Network::offered_message(Message const& m) {
    int const cref = m.cref & 0x7F;
    auto const found = offered.find(cref);
    // What came up before the offer reached our side, or in the step it did, is of an earlier
    // call with the value: frames go up first in a step.
    long long const reached = found == offered.end()
                                  ? -1
                                  : messages.sent[static_cast<std::size_t>(found->second.setup)].at;
    if (found == offered.end() || !found->second.open ||
        (asking && (reached < 0 || asking->at <= reached)))
        return unknown(m);
    Offered& call = found->second;
    call.responded = true;
    call.enquiry.heard = bus.now();
    switch (m.type) {
    case call_proceeding:
    case alerting: {
        // Each phone sends each of them once, so the larger count is that of the phones
        // that responded, as far as the slot can tell.
        int const before = call.responders();
        ++(m.type == alerting ? call.alerts : call.proceedings);
        if (call.responders() == before)
            break;
        if (call.answered) { // a late response: this phone was not chosen
            send_release(call, cref, non_selected_user_clearing);
            answers_asker();
        } else if (call.given_up) { // it goes with those still clearing, if any
            send(cref, release, normal_clearing);
            answers_asker();
        }
        break;
    }
    case q931::connect:
        // A late answer is told it was not chosen. The others' releases answer no message of
        // theirs: the slot sends them to whoever responded.
        if (call.answered || call.given_up) {
            send_release(call, cref, non_selected_user_clearing);
            answers_asker();
            break;
        }
        call.answered = true;
        call.answered_at = bus.now();
        outcomes[call.setup].answered = true;
        send(cref, connect_acknowledge);
        answers_asker();
        for (int k = call.responders() - 1 - call.cleared; k > 0; --k)
            send_release(call, cref, non_selected_user_clearing);
        for (int k = 0; k < call.reports && !supervises; ++k)
            send(cref, release, non_selected_user_clearing);
        break;
    case disconnect:
        if (!call.answered && !call.given_up && (m.cause == call_rejected || m.cause == user_busy))
            outcomes[call.setup].rejected = true;
        ++call.cleared;
        call.clearing = call.clearing || call.answered;
        send_release(call, cref, normal_clearing);
        answers_asker();
        break;
    case release:
        ++call.cleared;
        ++call.finished;
        call.clearing = call.clearing || call.answered;
        send(cref, release_complete);
        answers_asker();
        break;
    case release_complete:
        if (!call.awaited.empty()) {
            // The slot's own clearing completed frees the call reference (Q.931 5.3.4).
            call.open = !call.awaited.front().closes;
            call.awaited.pop_front();
        } else if (call.given_up_on > 0) {
            // Late for a RELEASE the slot gave up on: that responder counted as done then.
            --call.given_up_on;
        } else {
            ++call.cleared;
            call.clearing = call.clearing || call.answered;
        }
        ++call.finished;
        break;
    case status:
        call.enquiry.asked_at = -1;
        call.enquiry.asked = 0;
        // A phone still offered the call, that the slot may never have heard: its link
        // reset dropped its responses. Releases that find nobody left to release are lost.
        if (!(m.call_state == call_present || m.call_state == call_received ||
              m.call_state == incoming_call_proceeding)) {
            call.past_ringing += !call.answered && m.call_state != null_state;
            if (supervises && call.answered && !call.clearing)
                answered_status(call, cref, m.call_state);
            break;
        }
        if (supervises) {
            // Its RELEASE COMPLETE counts it as finished like any other responder.
            ++call.reports;
            if (call.answered)
                send_release(call, cref, non_selected_user_clearing);
            else if (call.given_up)
                send_release(call, cref, wrong_state);
        } else if (call.answered) {
            send(cref, release, non_selected_user_clearing);
        } else if (call.given_up) {
            send(cref, release, wrong_state);
        } else {
            ++call.reports;
        }
        if (call.answered || call.given_up)
            answers_asker();
        break;
    default:
        break;
    }
    close_if_done(call);
}

// Q.931 5.8.11: the state the phone that answered reports, while the slot holds the call
// active. A clearing the slot never heard goes on from where the phone is.
void Network::answered_status(Offered& call, int cref, int state) {
    switch (state) {
    case q931::active:
    case connect_request:
        return;
    case null_state:
        note(cref, Did::status_null);
        call.clearing = true;
        ++call.cleared;
        ++call.finished;
        return;
    case disconnect_request:
        call.clearing = true;
        ++call.cleared;
        send_release(call, cref, normal_clearing);
        break;
    case release_request:
        call.clearing = true;
        ++call.cleared;
        ++call.finished;
        send(cref, release_complete);
        break;
    default:
        note(cref, Did::status_cleared);
        call.clearing = true;
        send_release(call, cref, wrong_state, true);
        break;
    }
    answers_asker();
}

void Network::close_if_done(Offered& call) {
    bool const one_cleared =
        ends_with_first_clearing && call.given_up && call.done() > call.done_when_given_up;
    // An answered call is over once cleared: the phone that answered may be one whose
    // responses the slot never heard, and so never counted.
    if (one_cleared || (((call.answered && call.clearing) || call.given_up) &&
                        call.awaited.empty() && call.done() >= call.responders()))
        call.open = false;
}

void Network::send_release(Offered& call, int cref, int cause, bool closes) {
    call.awaited.push_back(
        {static_cast<int>(messages.sent.size()), cause, bus.now(), false, closes});
    send(cref, release, cause);
}

void Network::placed_message(Message const& m) {
    int const cref = m.cref;
    if (m.type == setup) {
        // Q.931 5.8.3.2 d): a SETUP of a call the slot holds is ignored.
        if (supervises && placed.count(cref) && placed[cref].open)
            return;
        Placed& call = placed[cref] = Placed{};
        call.open = true;
        call.enquiry.heard = bus.now();
        send(cref | 0x80, overlap ? setup_acknowledge : call_proceeding);
        answers_asker();
        if (overlap || !answers)
            return;
        due.push_back({bus.now() + 100, cref, alerting});
        due.push_back({bus.now() + 300, cref, q931::connect});
        return;
    }
    if (!placed.count(cref) || !placed[cref].open)
        return unknown(m);
    Placed& call = placed[cref];
    call.enquiry.heard = bus.now();
    if (!supervises) {
        if (m.type == disconnect || m.type == release) {
            send(cref | 0x80, m.type == disconnect ? release : release_complete,
                 m.type == disconnect ? normal_clearing : -1);
            answers_asker();
        }
        if (m.type == release || m.type == release_complete)
            call.open = false;
        return;
    }
    switch (m.type) {
    case disconnect:
        if (call.awaited.empty()) {
            release_placed(cref, call, normal_clearing);
            answers_asker();
        }
        break;
    case release:
        send(cref | 0x80, release_complete);
        answers_asker();
        call.open = false;
        break;
    case release_complete:
        call.open = false;
        break;
    case status:
        call.enquiry.asked_at = -1;
        call.enquiry.asked = 0;
        if (m.call_state == null_state) {
            note(cref | 0x80, Did::status_null);
            call.open = false;
        } else if (call.clearing || m.call_state == call_initiated ||
                   m.call_state == overlap_sending || m.call_state == outgoing_call_proceeding ||
                   m.call_state == call_delivered || m.call_state == q931::active ||
                   m.call_state == connect_request) {
            break;
        } else if (m.call_state == disconnect_request) {
            release_placed(cref, call, normal_clearing);
            answers_asker();
        } else if (m.call_state == release_request) {
            send(cref | 0x80, release_complete);
            answers_asker();
            call.open = false;
        } else {
            note(cref | 0x80, Did::status_cleared);
            release_placed(cref, call, wrong_state);
            answers_asker();
        }
        break;
    default:
        break;
    }
}

void Network::run_placed(int cref, Placed& call) {
    if (!supervises)
        return;
    if (call.disconnected_at >= 0 && bus.now() - call.disconnected_at >= t305_ms) {
        call.disconnected_at = -1;
        note(cref | 0x80, Did::t305_released);
        release_placed(cref, call, timer_expired);
    }
    int finished = 0;
    if (run_t308(cref | 0x80, call, finished)) {
        call.open = false;
        return;
    }
    if (call.connected_at >= 0 && !call.clearing)
        enquire(cref | 0x80, call);
}

// The slot's RELEASE of a phone's call: the reference is free once the phone completes it, or
// after the second T308.
void Network::release_placed(int cref, Placed& call, int cause) {
    call.clearing = true;
    call.disconnected_at = -1;
    call.awaited.push_back({static_cast<int>(messages.sent.size()), cause, bus.now(), false, true});
    send(cref | 0x80, release, cause);
}

// Q.931 5.8.3.2: a message for a call reference the slot does not know.
void Network::unknown(Message const& m) {
    int const cref = m.cref ^ 0x80;
    switch (m.type) {
    case release_complete:
        return;
    case release:
        send(cref, release_complete, invalid_call_reference);
        break;
    case status_enquiry:
        send(cref, status, status_enquiry_response);
        break;
    case status:
        if (m.call_state == null_state)
            return;
        send(cref, release_complete, wrong_state);
        break;
    default:
        send(cref, unknown_completes ? release_complete : release, invalid_call_reference);
        break;
    }
    answers_asker();
    note(cref, Did::unknown_call);
}

void Network::send(int cref, int type, int cause, int repeat_of) {
    Bytes m = messages.build(cref, type, cause, repeat_of);
    SlotMessages::Sent& s = messages.sent.back();
    s.sent_at = bus.now();
    s.heard = handled;
    if (!link_ms) {
        s.at = bus.now();
        bus.send(m);
        return;
    }
    long long const due = bus.now() + link_ms();
    on_link.push_back({messages.sent.size() - 1,
                       on_link.empty() ? due : std::max(due, on_link.back().due), std::move(m)});
    deliver();
}

void Network::deliver() {
    for (; !on_link.empty() && on_link.front().due <= bus.now(); on_link.pop_front()) {
        messages.sent[on_link.front().number].at = bus.now();
        bus.send(on_link.front().bytes);
    }
}

int link_cref(Phone const& p, long long at, Message const& m) {
    // The phone's frames go up in the order of time.
    auto it = std::lower_bound(p.up.begin(), p.up.end(), at,
                               [](Phone::Frame const& f, long long t) { return f.at < t; });
    for (; it != p.up.end() && it->at == at; ++it) {
        Message const c = carried(it->bytes).message;
        if (!it->lost && c.type == m.type && (c.cref & 0x80) == (m.cref & 0x80))
            return c.cref;
    }
    return m.cref;
}

int libpri_key(int cref) {
    return cref & 0x80 ? cref & 0x7F : 0x8000 | cref;
}

namespace {

// A frame of the phone's link reached our side after `from`, up to `to`: frames go up first in a
// step, so one up at `from` was sent before anything our side said then.
bool heard(Phone const& p, long long from, long long to) {
    return std::any_of(p.up.begin(), p.up.end(), [&](Phone::Frame const& frame) {
        return !frame.lost && frame.at > from && frame.at <= to && frame.bytes.size() >= 3 &&
               frame.bytes[0] >> 2 == 0 && frame.bytes[1] >> 1 != 127;
    });
}

// The frames of ours on the phone's link the relay lost from `from` to `to`: our link holds what
// follows each until it is resent.
long long lost_down(Phone const& p, long long from, long long to) {
    return std::count_if(p.down.begin(), p.down.end(), [&](Phone::Frame const& frame) {
        return frame.lost && frame.at >= from && frame.at <= to && frame.bytes.size() >= 3 &&
               frame.bytes[0] >> 2 == 0 && frame.bytes[1] >> 1 == p.tei;
    });
}

} // namespace

int up_before_first_answer(Network const& network, int cref, int type,
                           std::function<bool(int, long long)> const& of) {
    auto const picked = [&](int phone, long long at, Message const& m) {
        return m.type == type && m.cref == cref && phone >= 0 && of(phone, at);
    };
    long long first_answer = std::numeric_limits<long long>::max();
    for (auto const& [n, reply] : network.replies)
        if (picked(reply.phone, reply.asked_at, reply.asked))
            first_answer =
                std::min(first_answer, network.messages.sent[static_cast<std::size_t>(n)].at);
    // Frames go up first in a step: what came up in the step the answer reached our side in
    // went up before it.
    return static_cast<int>(std::count_if(
        network.received.begin(), network.received.end(), [&](Network::Received const& r) {
            return picked(r.phone, r.at, r.message) && r.at <= first_answer;
        }));
}

AnswerFigures& AnswerFigures::operator+=(AnswerFigures const& other) {
    answers += other.answers;
    reached += other.reached;
    elsewhere += other.elsewhere;
    unheard += other.unheard;
    left += other.left;
    over += other.over;
    reset += other.reset;
    lost += other.lost;
    released += other.released;
    removed += other.removed;
    displaced += other.displaced;
    displacements.insert(displacements.end(), other.displacements.begin(),
                         other.displacements.end());
    wrong.insert(wrong.end(), other.wrong.begin(), other.wrong.end());
    misroutes.insert(misroutes.end(), other.misroutes.begin(), other.misroutes.end());
    return *this;
}

// Whether another RELEASE 26 of the call reached the phone less than our side's `repeat_ms`
// before `at`, or was on its way then: our side holds a second one back within that time.
bool released_26_near(Phone const& p, std::vector<SlotMessages::Sent> const& sent, int cref,
                      long long at, std::vector<int> const& numbers) {
    return std::any_of(p.received.begin(), p.received.end(), [&](Phone::Logged const& r) {
        int const n = r.message.number;
        if (n < 0 || static_cast<std::size_t>(n) >= sent.size() ||
            std::find(numbers.begin(), numbers.end(), n) != numbers.end())
            return false;
        SlotMessages::Sent const& s = sent[static_cast<std::size_t>(n)];
        return s.type == release && s.cause == non_selected_user_clearing &&
               (s.cref & 0x7F) == (cref & 0x7F) && r.at + ISDN::CallTable::repeat_ms > at &&
               r.at <= at + recovery_ms;
    });
}

// The slot counts its RELEASEs of a call answered, not which phone answered: when several await
// their answers, its T308 repeat of the last is for none of them in particular. A phone that had
// a RELEASE of the call within the two T308 the slot awaits one may rightly get it: its answer may
// be the one the slot misses, or cross the repeat. So may one whose answer to its RELEASE had not
// reached the slot when it sent the one it repeats (it came only after, or the phone's link lost
// it): another's answer counted for its own.
bool owed_repeat(Bus const& bus, Network const& network, Phone const& p, int repeat) {
    std::vector<SlotMessages::Sent> const& sent = network.messages.sent;
    SlotMessages::Sent const& r = sent[static_cast<std::size_t>(repeat)];
    SlotMessages::Sent const& first = sent[static_cast<std::size_t>(r.repeat_of)];
    // The slot had heard no answer of the phone's to the RELEASE when it sent the first.
    auto const unanswered = [&](SlotMessages::Sent const& released) {
        auto const heard = network.received.begin() + static_cast<std::ptrdiff_t>(first.heard);
        return std::none_of(network.received.begin(), heard, [&](auto const& m) {
            return m.at >= released.at && m.message.type == release_complete &&
                   (m.message.cref ^ released.cref) == 0x80 && bus.sender_at(m.phone, m.at) == &p;
        });
    };
    return std::any_of(p.received.begin(), p.received.end(), [&](Phone::Logged const& got) {
        int const n = got.message.number;
        if (n < 0 || static_cast<std::size_t>(n) >= sent.size() || n == r.repeat_of ||
            sent[static_cast<std::size_t>(n)].repeat_of >= 0)
            return false;
        SlotMessages::Sent const& s = sent[static_cast<std::size_t>(n)];
        return s.type == release && (s.cref & 0x7F) == (r.cref & 0x7F) && n < repeat &&
               (r.sent_at - s.sent_at <= 2 * t308_ms || (n < r.repeat_of && unanswered(s)));
    });
}

// The phone left the bus before our link recovered the frames of ours the relay lost from an
// answer wait before the answer: our link holds what follows a lost frame, and the phone drops
// what comes out of sequence. Each frame lost puts the recovery off by an answer wait, and so
// did each loss before of the frame the phone lacked when the answer went, the first its last
// acknowledgement before then did not cover: our link gives the TEI up once it was lost N200
// times and once more.
bool left_in_recovery(Phone const& p, long long at) {
    if (p.left_at < 0)
        return false;
    auto const on_link = [&p](Phone::Frame const& f) {
        return f.bytes.size() >= 4 && f.bytes[0] >> 2 == 0 && f.bytes[1] >> 1 == p.tei &&
               (f.bytes[2] & 3) != 3;
    };
    int lacked = -1;
    for (Phone::Frame const& f : p.up)
        if (f.at <= at && !f.lost && on_link(f))
            lacked = f.bytes[3] >> 1;
    long long const since = at - (ISDN::LAPD_NT_user::n200 + 2) * recovery_ms;
    long long const before = std::count_if(p.down.begin(), p.down.end(), [&](auto const& f) {
        return f.lost && f.at >= since && f.at < at - recovery_ms && on_link(f) &&
               (f.bytes[2] & 1) == 0 && f.bytes[2] >> 1 == lacked;
    });
    return p.left_at - at < (lost_down(p, at - recovery_ms, p.left_at) + before) * recovery_ms;
}

// Our link sends no I frame while it awaits the phone's UA to its SABME: when the relay lost that
// SABME or that UA before the answer, and no UA of the phone's came through before it left, the
// answer waited behind it till then. Our link resends the SABME each answer wait, N200 times.
bool left_awaiting_ua(Phone const& p, long long at) {
    if (p.left_at < 0)
        return false;
    auto const on_link = [&p](Phone::Frame const& f, int control) {
        return f.bytes.size() >= 3 && f.bytes[0] >> 2 == 0 && f.bytes[1] >> 1 == p.tei &&
               (f.bytes[2] & ~0x10) == control;
    };
    long long asked = -1;
    for (Phone::Frame const& f : p.down)
        if (f.at <= at && on_link(f, 0x6F))
            asked = f.at;
    if (asked < 0 || p.left_at - asked > (ISDN::LAPD_NT_user::n200 + 1) * recovery_ms)
        return false;
    bool const lost = std::any_of(p.down.begin(), p.down.end(),
                                  [&](Phone::Frame const& f) {
                                      return f.lost && f.at == asked && on_link(f, 0x6F);
                                  }) ||
                      std::any_of(p.up.begin(), p.up.end(), [&](Phone::Frame const& f) {
                          return f.lost && f.at >= asked && f.at <= at && on_link(f, 0x63);
                      });
    bool const answered = std::any_of(p.up.begin(), p.up.end(), [&](Phone::Frame const& f) {
        return !f.lost && f.at >= asked && f.at <= p.left_at && on_link(f, 0x63);
    });
    return lost && !answered;
}

namespace {

// The phone that asked cleared the call itself before the answer: its own DISCONNECT or RELEASE
// of that call, as its link numbers it, reached the slot after its question. A phone plugged
// into the same place later is another phone.
bool cleared_first(Bus const& bus, Network const& network, Phone const& asker,
                   Network::Reply const& a, int cref, long long answer_at) {
    return std::any_of(network.received.begin(), network.received.end(), [&](auto const& r) {
        return r.phone >= 0 && r.at > a.asked_at && r.at <= answer_at &&
               (r.message.type == disconnect || r.message.type == release) &&
               bus.sender_at(r.phone, r.at) == &asker && link_cref(asker, r.at, r.message) == cref;
    });
}

// The phone's library had ended the call when the slot answered: the call entered its Null
// state after the library sent the question and by the answer. A state unknown, or a Null of an
// earlier call with the reference, says nothing of this call.
bool ended_first(Phone const& asker, Network::Reply const& a, int cref, long long answer_at) {
    long long asked = a.asked_at;
    for (Phone::Logged const& m : asker.sent)
        if (m.at <= a.asked_at && m.message.type == a.asked.type &&
            m.message.cref == (cref & 0x7F) && m.message.flag == ((cref & 0x80) != 0))
            asked = m.at;
    auto const states = asker.states.find(libpri_key(cref));
    if (states == asker.states.end() || asker.state_at(libpri_key(cref), answer_at) != null_state)
        return false;
    return std::any_of(states->second.begin(), states->second.end(), [&](auto const& s) {
        return s.second == null_state && s.first >= asked && s.first <= answer_at;
    });
}

// Our side removed the phone's TEI after the answer went, and the call went to its Null state
// at the removal: the answer had no link left to go on.
bool removed_first(Phone const& asker, int key, long long answer_at) {
    auto const states = asker.states.find(key);
    if (states == asker.states.end())
        return false;
    int tei = -1;
    auto up = asker.up.begin();
    for (Phone::Frame const& frame : asker.down) {
        for (; up != asker.up.end() && up->at <= frame.at; ++up)
            if (up->bytes.size() >= 3 && up->bytes[0] >> 2 == 0 && up->bytes[1] >> 1 != 127)
                tei = up->bytes[1] >> 1;
        Bytes const& b = frame.bytes;
        if (frame.at < answer_at || frame.lost || b.size() != 8 || b[0] != 0xFE || b[6] != 6 ||
            b[7] >> 1 != tei || asker.state_at(key, frame.at - 1) == null_state)
            continue;
        return std::any_of(states->second.begin(), states->second.end(), [&](auto const& s) {
            return s.second == null_state && s.first >= frame.at && s.first <= frame.at + step_ms;
        });
    }
    return false;
}

// The I frame reached the phone while its link awaited our side's answer (UA) to its SABME:
// the phone takes no I frame then.
bool before_link_up(Phone const& p, Phone::Frame const& frame) {
    Bytes const& carrying = frame.bytes;
    if (carrying.size() < 3)
        return false;
    int const tei = carrying[1] >> 1;
    auto const on_link = [tei](Phone::Frame const& f) {
        return f.bytes.size() >= 3 && f.bytes[0] >> 2 == 0 && f.bytes[1] >> 1 == tei;
    };
    long long asked = -1;
    for (Phone::Frame const& f : p.up)
        if (f.at <= frame.at && on_link(f) && (f.bytes[2] & ~0x10) == 0x6F)
            asked = f.at;
    if (asked < 0)
        return false;
    return std::none_of(p.down.begin(), p.down.end(), [&](Phone::Frame const& f) {
        return f.at >= asked && f.at < frame.at && !f.lost && on_link(f) &&
               (f.bytes[2] & ~0x10) == 0x63;
    });
}

// An I frame that came through while the phone's link was waiting for one sent before it, which
// was lost: the phone dropped it as out of turn. The relay lost an I frame of ours before it on
// the link, since the link's last reset, of a number before its own and not carried since, or
// the phone dropped that one as it awaited our answer to its SABME; and the phone's own frames
// tell: each it sent after, up to its link's next reset, still asks for this frame or one before
// it.
bool out_of_turn(Phone const& p, Phone::Frame const& frame) {
    Bytes const& carrying = frame.bytes;
    if (carrying.size() < 4 || (carrying[2] & 1) != 0)
        return false;
    int const tei = carrying[1] >> 1;
    int const ns = carrying[2] >> 1;
    auto const on_link = [tei](Phone::Frame const& f) {
        return f.bytes.size() >= 3 && f.bytes[0] >> 2 == 0 && f.bytes[1] >> 1 == tei;
    };
    auto const resets = [&](Phone::Frame const& f) { return on_link(f) && (f.bytes[2] & 3) == 3; };
    // Ours before it, in the order they went: the frame is one of p.down.
    std::size_t const before = static_cast<std::size_t>(&frame - p.down.data());
    bool gap = false;
    for (std::size_t k = before; k-- > 0 && !gap;) {
        Phone::Frame const& f = p.down[k];
        if (resets(f))
            break;
        if (!on_link(f) || f.bytes.size() < 4 || (f.bytes[2] & 1) != 0 ||
            !(f.lost || before_link_up(p, f)))
            continue;
        int const lost_ns = f.bytes[2] >> 1;
        if (((ns - lost_ns) & 127) == 0 || ((ns - lost_ns) & 127) >= 64)
            continue;
        bool const carried_since =
            std::any_of(p.down.begin() + static_cast<long>(k) + 1,
                        p.down.begin() + static_cast<long>(before), [&](Phone::Frame const& g) {
                            return !g.lost && !before_link_up(p, g) && on_link(g) &&
                                   g.bytes.size() >= 4 && (g.bytes[2] & 1) == 0 &&
                                   g.bytes[2] >> 1 == lost_ns;
                        });
        bool const phone_reset = std::any_of(p.up.begin(), p.up.end(), [&](Phone::Frame const& g) {
            return g.at >= f.at && g.at <= frame.at && resets(g);
        });
        gap = !carried_since && !phone_reset;
    }
    if (!gap)
        return false;
    bool told = false;
    for (Phone::Frame const& f : p.up) {
        if (f.at < frame.at || f.bytes.size() < 3 || f.bytes[0] >> 2 != 0 || f.bytes[1] >> 1 != tei)
            continue;
        if ((f.bytes[2] & 3) == 3) // SABME, UA, DM, DISC: the link starts anew
            break;
        if (f.bytes.size() < 4)
            continue;
        int const nr = f.bytes[3] >> 1;
        if (((nr - ns - 1) & 127) < 64) // past it: the phone took it
            return false;
        told = true;
    }
    return told;
}

} // namespace

AnswerFigures judge_answers(Bus const& bus, Network const& network, CallExchanges& exchanges,
                            long long since) {
    std::vector<SlotMessages::Sent> const& sent = network.messages.sent;
    std::map<int, std::vector<std::pair<Phone const*, long long>>> reached; // by number
    for (auto const* all : {&bus.phones, &bus.left})
        for (auto const& p : *all)
            for (Phone::Logged const& r : p ? p->received : std::vector<Phone::Logged>{})
                if (r.message.number >= 0)
                    reached[r.message.number].emplace_back(p.get(), r.at);
    AnswerFigures f;
    std::vector<std::pair<int, std::string>> unexcused; // by number
    auto const same_answer = [](SlotMessages::Sent const& a, SlotMessages::Sent const& b) {
        return a.type == b.type && a.cause == b.cause && a.cref == b.cref;
    };
    // The slot's first SETUP of the offer an answer is of: its last of the value before it; -1
    // for an answer of a phone's own call, which no other phone is in.
    auto const offer_of = [&sent](int number) {
        int const cref = sent[static_cast<std::size_t>(number)].cref;
        if (cref & 0x80)
            return -1;
        for (int n = number - 1; n >= 0; --n) {
            SlotMessages::Sent const& s = sent[static_cast<std::size_t>(n)];
            if (s.type == setup && s.cref == cref && s.repeat_of < 0)
                return n;
        }
        return -1;
    };
    // Alike to the octet and of one offer: to the phones offered it, one answer as good as the
    // other.
    auto const alike_in_offer = [&](int a, int b) {
        return same_answer(sent[static_cast<std::size_t>(a)], sent[static_cast<std::size_t>(b)]) &&
               offer_of(a) >= 0 && offer_of(a) == offer_of(b);
    };
    // Each answer with the T308 repeats of it, in the order the slot sent them.
    std::map<int, std::vector<int>> groups;
    for (auto const& [n, also] : network.replies) {
        int const first = sent[static_cast<std::size_t>(n)].repeat_of;
        groups[first >= 0 ? first : n].push_back(n);
    }
    auto const group_of = [&groups](int number) { return groups[number]; };
    // The first of the group that reached the phone, -1 for none.
    auto const got = [&reached](std::vector<int> const& group, Phone const* p) {
        for (int n : group)
            for (auto const& r : reached[n])
                if (r.first == p)
                    return n;
        return -1;
    };
    std::vector<int> judged; // the answers judged here, in the order they came
    for (auto const& [n, also] : network.replies)
        if (sent[static_cast<std::size_t>(n)].repeat_of < 0 &&
            sent[static_cast<std::size_t>(n)].at >= since)
            judged.push_back(n);
    // No answer of the group reached any phone.
    auto const nowhere = [&reached](std::vector<int> const& group) {
        return std::all_of(group.begin(), group.end(), [&](int n) { return reached[n].empty(); });
    };
    auto const asker_of = [&](int number) {
        Network::Reply const& r = network.replies.at(number);
        return bus.sender_at(r.phone, r.asked_at);
    };
    // What of an answer reached the phone counts as of another answer.
    auto const hand_over = [&reached](int from, int to, Phone const* p) {
        auto& of = reached[from];
        auto const it =
            std::find_if(of.begin(), of.end(), [p](auto const& r) { return r.first == p; });
        reached[to].push_back(*it);
        of.erase(it);
    };
    // Two alike answers that crossed, each reaching the other's asker and neither its own, up to
    // our side within a second of each other: which came for which, neither phone can tell, so
    // each reached its asker. So too where one reached no phone at all, whichever came first:
    // the other (or a repeat of it) stands for it, and the other's asker is judged by what
    // reached it.
    for (std::size_t i = 0; i < judged.size(); ++i) {
        int const a_number = judged[i];
        Phone const* const a_asker = asker_of(a_number);
        for (std::size_t j = 0; j < judged.size() && a_asker; ++j) {
            int const b_number = judged[j];
            Phone const* const b_asker = asker_of(b_number);
            if (j == i || !b_asker || b_asker == a_asker || !alike_in_offer(a_number, b_number))
                continue;
            std::vector<int> const a_group = group_of(a_number);
            std::vector<int> const b_group = group_of(b_number);
            int const to_b = got(a_group, b_asker);
            int const to_a = got(b_group, a_asker);
            if (to_b < 0 || got(b_group, b_asker) >= 0)
                continue;
            bool const crossed = to_a >= 0 && got(a_group, a_asker) < 0;
            // b's side of the pair, for their times: what of it reached a's asker, else b itself.
            int const half = crossed ? to_a : nowhere(b_group) ? b_number : -1;
            if (half < 0 || std::abs(sent[static_cast<std::size_t>(to_b)].at -
                                     sent[static_cast<std::size_t>(half)].at) > 1000)
                continue;
            hand_over(to_b, b_number, b_asker);
            if (crossed)
                hand_over(to_a, a_number, a_asker);
            break;
        }
    }
    // So too round a ring of three or more: alike answers up within a second, each reaching the
    // next one's asker and none its own, the last reaching the first's. A phone that asked twice
    // may be in the ring once; its other answer is judged by itself.
    auto const astray = [&](int number) {
        Phone const* const asker = asker_of(number);
        return asker && got(group_of(number), asker) < 0;
    };
    for (int first : judged) {
        if (!astray(first))
            continue;
        long long const first_at = sent[static_cast<std::size_t>(first)].at;
        std::vector<int> ring{first};
        // Depth first: rings are short, and a phone that asked twice gives a choice.
        std::function<bool()> const close = [&]() {
            int const last = ring.back();
            if (ring.size() >= 3 && got(group_of(last), asker_of(first)) >= 0)
                return true;
            if (ring.size() >= 8)
                return false;
            for (int next : judged) {
                if (std::find(ring.begin(), ring.end(), next) != ring.end() ||
                    !alike_in_offer(first, next) || !astray(next) ||
                    std::abs(sent[static_cast<std::size_t>(next)].at - first_at) > 1000 ||
                    std::any_of(ring.begin(), ring.end(),
                                [&](int n) { return asker_of(n) == asker_of(next); }) ||
                    got(group_of(last), asker_of(next)) < 0)
                    continue;
                ring.push_back(next);
                if (close())
                    return true;
                ring.pop_back();
            }
            return false;
        };
        if (!close())
            continue;
        // What of each reached the next one's asker goes to the next one, all at once.
        std::vector<std::tuple<int, int, Phone const*>> moves;
        for (std::size_t k = 0; k < ring.size(); ++k) {
            int const to = ring[(k + 1) % ring.size()];
            moves.emplace_back(got(group_of(ring[k]), asker_of(to)), to, asker_of(to));
        }
        for (auto const& [from, to, p] : moves)
            hand_over(from, to, p);
    }
    for (auto const& reply : network.replies) {
        int const number = reply.first;
        Network::Reply const& a = reply.second;
        SlotMessages::Sent const& answer = sent[static_cast<std::size_t>(number)];
        if (answer.repeat_of >= 0 || answer.at < since)
            continue;
        ++f.answers;
        std::vector<int> const group = group_of(number);
        Phone const* asker = bus.sender_at(a.phone, a.asked_at);
        bool to_asker = false;
        Phone const* other = nullptr;
        long long other_at = 0;
        for (int n : group) {
            for (auto const& [p, at] : reached[n]) {
                if (p == asker) {
                    to_asker = true;
                } else if (!other && !(sent[static_cast<std::size_t>(n)].repeat_of >= 0 &&
                                       owed_repeat(bus, network, *p, n))) {
                    other = p;
                    other_at = at;
                }
            }
        }
        // The slot's RELEASE 26 of a call are all alike: the one that tells a late response it
        // was not chosen may reach our side among those that went with CONNECT ACKNOWLEDGE, and
        // the asker may get another of them while the phone that got this one, another responder
        // not chosen, got no other. One that reached or missed the phone whose CONNECT the slot
        // took, or reached a phone the offer never reached, is a misroute however it is paired.
        if (other && !to_asker && answer.type == release &&
            answer.cause == non_selected_user_clearing && asker && offer_of(number) >= 0) {
            // Of the same offer: those the slot sent before it offered the value anew.
            int next_offer = std::numeric_limits<int>::max();
            for (std::size_t n = static_cast<std::size_t>(number) + 1; n < sent.size(); ++n)
                if (sent[n].type == setup && sent[n].cref == answer.cref && sent[n].repeat_of < 0) {
                    next_offer = static_cast<int>(n);
                    break;
                }
            int const setup_of = offer_of(number);
            Phone const* answerer = nullptr;
            for (auto const& [n, r] : network.replies)
                if (n > setup_of && n < next_offer &&
                    sent[static_cast<std::size_t>(n)].type == connect_acknowledge &&
                    sent[static_cast<std::size_t>(n)].cref == answer.cref)
                    answerer = bus.sender_at(r.phone, r.asked_at);
            bool const offered_other =
                std::any_of(other->received.begin(), other->received.end(), [&](auto const& r) {
                    int const n = r.message.number;
                    return n >= 0 && static_cast<std::size_t>(n) < sent.size() &&
                           sent[static_cast<std::size_t>(n)].type == setup &&
                           (n == setup_of ||
                            sent[static_cast<std::size_t>(n)].repeat_of == setup_of);
                });
            auto const alike = [&](Phone const& p, int except) {
                return std::count_if(
                    p.received.begin(), p.received.end(), [&](Phone::Logged const& r) {
                        int const n = r.message.number;
                        if (n < 0 || n == except || n >= next_offer ||
                            static_cast<std::size_t>(n) >= sent.size())
                            return false;
                        SlotMessages::Sent const& s = sent[static_cast<std::size_t>(n)];
                        return s.type == release && s.cause == non_selected_user_clearing &&
                               s.cref == answer.cref && s.repeat_of < 0 && s.at >= a.asked_at &&
                               s.at <= answer.at + t308_ms;
                    });
            };
            if (offered_other && other != answerer && asker != answerer &&
                alike(*asker, number) > 0 && alike(*other, number) == 0) {
                other = nullptr;
                to_asker = true;
            }
        }
        char told[256];
        std::snprintf(told, sizeof told,
                      "answer #%d, %s cause %d of call %d, to place %d's %s at "
                      "%.3f s, sent at %.3f s: ",
                      number, name_of_type(answer.type).c_str(), answer.cause, answer.cref & 0x7F,
                      a.phone, name_of_type(a.asked.type).c_str(), a.asked_at / 1000.0,
                      answer.at / 1000.0);
        if (other) {
            ++f.elsewhere;
            char at[32];
            std::snprintf(at, sizeof at, " at %.3f s", other_at / 1000.0);
            f.wrong.push_back(told + std::string("reached place ") + std::to_string(other->index) +
                              " (TEI " + std::to_string(other->tei) + ")" + at);
            f.misroutes.push_back({number, asker, other, other_at, f.wrong.back()});
            continue;
        }
        if (to_asker) {
            ++f.reached;
            continue;
        }
        ++f.unheard;
        if (!asker || (asker->left_at >= 0 && (!heard(*asker, answer.at, asker->left_at) ||
                                               left_in_recovery(*asker, answer.at) ||
                                               left_awaiting_ua(*asker, answer.at)))) {
            ++f.left;
            continue;
        }
        int const cref = link_cref(*asker, a.asked_at, a.asked);
        int const key = libpri_key(cref);
        if (cleared_first(bus, network, *asker, a, cref, answer.at) ||
            ended_first(*asker, a, cref, answer.at)) {
            ++f.over;
            continue;
        }
        long long ended = std::numeric_limits<long long>::max();
        if (auto const states = asker->states.find(key); states != asker->states.end())
            for (auto const& [at, state] : states->second)
                if (at >= a.asked_at && state == null_state && at < ended)
                    ended = at;
        if (exchanges.reset(*asker, cref, link_resets(*asker), a.asked_at, ended) >= 0) {
            ++f.reset;
            continue;
        }
        int frames = 0;
        int lost = 0;
        for (Phone::Frame const& frame : asker->down) {
            if (std::find(group.begin(), group.end(), carried(frame.bytes).number) == group.end())
                continue;
            ++frames;
            lost += frame.lost || before_link_up(*asker, frame) || out_of_turn(*asker, frame);
        }
        if (frames > 0 && frames == lost) {
            ++f.lost;
            continue;
        }
        if (answer.type == release && answer.cause == non_selected_user_clearing &&
            released_26_near(*asker, sent, answer.cref, answer.at, group)) {
            ++f.released;
            continue;
        }
        if (removed_first(*asker, key, answer.at)) {
            ++f.removed;
            continue;
        }
        unexcused.emplace_back(number, told + std::string("reached no phone"));
    }
    // An answer that reached no phone while an alike one, up within a second of it, reached its
    // asker instead: that one stands for it, and is judged as one that reached another phone.
    // Each stands for at most one.
    std::vector<bool> used(f.misroutes.size());
    for (auto const& [number, line] : unexcused) {
        SlotMessages::Sent const& answer = sent[static_cast<std::size_t>(number)];
        Network::Reply const& a = network.replies.at(number);
        Phone const* const asker = bus.sender_at(a.phone, a.asked_at);
        bool displaced = false;
        for (std::size_t k = 0; k < f.misroutes.size() && !displaced; ++k) {
            int const other = f.misroutes[k].number;
            if (!used[k] && alike_in_offer(other, number) &&
                std::abs(sent[static_cast<std::size_t>(other)].at - answer.at) <= 1000 &&
                got(group_of(other), asker) >= 0) {
                used[k] = displaced = true;
                f.displacements.emplace_back(number, other);
            }
        }
        if (displaced)
            ++f.displaced;
        else
            f.wrong.push_back(line);
    }
    return f;
}

std::string describe(AnswerFigures const& f) {
    char text[400];
    std::snprintf(text, sizeof text,
                  "%d answers to one phone's message: %d reached it, %d another phone, %d none (%d "
                  "it left the bus first, %d it cleared the call first, %d its link reset in the "
                  "call, %d lost on the bus, %d it had its RELEASE 26 just before, %d its TEI "
                  "removed, %d an alike answer reached it instead)",
                  f.answers, f.reached, f.elsewhere, f.unheard, f.left, f.over, f.reset, f.lost,
                  f.released, f.removed, f.displaced);
    return text;
}

void settle(Bus& bus, long long at_least_ms) {
    auto const up = [&] {
        return std::all_of(bus.phones.begin(), bus.phones.end(),
                           [](auto const& p) { return p->tei_at >= 0; });
    };
    while (bus.now() < at_least_ms || (!up() && bus.now() < at_least_ms + 30000))
        bus.step();
}

bool run_until(Bus& bus, Network& network, long long limit_ms, std::function<bool()> const& done) {
    for (long long const until = bus.now() + limit_ms; bus.now() < until;) {
        bus.step();
        network.run();
        if (done())
            return true;
    }
    return false;
}

q931_call* place_call(Phone& p, bool overlap) {
    q931_call* call = pri_new_call(p.peer.pri);
    pri_sr* sr = pri_sr_new();
    pri_sr_set_channel(sr, 1, 0, 0);
    pri_sr_set_bearer(sr, PRI_TRANS_CAP_SPEECH, PRI_LAYER_1_ALAW);
    char called[] = "1";
    pri_sr_set_called(sr, called, PRI_UNKNOWN, overlap ? 0 : 1);
    std::string caller = "20" + std::to_string(p.index + 1);
    pri_sr_set_caller(sr, &caller[0], nullptr, PRI_UNKNOWN, PRES_ALLOWED_USER_NUMBER_NOT_SCREENED);
    pri_setup(p.peer.pri, call, sr);
    pri_sr_free(sr);
    return call;
}

} // namespace phone_bus

#endif
