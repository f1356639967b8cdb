#include "PhoneBus.h"

#ifdef HAVE_LIBPRI

extern "C" {
#include <libpri.h>
}

#include <cstdlib>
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
        for (Bytes const& message : up)
            if (slot)
                slot(message, p.index);
    }
}

void Bus::carry_down() {
    std::vector<Bytes> const down = std::move(stack.frames);
    stack.frames.clear();
    for (Bytes const& frame : down) {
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
    std::string const number = std::to_string(sent.size());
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

int Network::offer() {
    int cref = lowest_free ? 1 : next_cref;
    for (int k = 0; k < 127 && knows(cref); ++k)
        cref = cref % 127 + 1;
    next_cref = cref % 127 + 1;
    Offered& call = offered[cref] = Offered{};
    call.open = true;
    call.counts_reports = supervises;
    call.setup_at = bus.now();
    call.setups = 1;
    send(cref, setup);
    return cref;
}

void Network::clear(int cref) {
    Offered& call = offered[cref];
    call.given_up = !call.answered;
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
    Message const m = parse(bytes);
    received.push_back({bus.now(), m, phone});
    if (m.type < 0)
        return;
    if (m.cref & 0x80)
        offered_message(m);
    else
        placed_message(m);
}

void Network::run() {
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
        run_t308(cref, call, call.finished);
        close_if_done(call);
        return;
    }
    // T303: nobody responded to the SETUP. A caller that gave up meanwhile is not offered
    // again.
    if (!call.responded && now - call.setup_at >= t303_ms) {
        if (call.setups < 2 && !call.given_up) {
            ++call.setups;
            call.setup_at = now;
            note(cref, Did::t303_repeated);
            send(cref, setup);
        } else {
            note(cref, Did::t303_gave_up);
            call.open = false;
            return;
        }
    }
    if (call.disconnected_at >= 0 && now - call.disconnected_at >= t305_ms) {
        call.disconnected_at = -1;
        note(cref, Did::t305_released);
        send_release(call, cref, timer_expired, true);
    }
    if (run_t308(cref, call, call.finished)) {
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
    if constexpr (std::is_same_v<Call, Offered>)
        send_release(call, cref, temporary_failure, true);
    else
        release_placed(cref & 0x7F, call, temporary_failure);
}

void Network::offered_message(Message const& m) {
    int const cref = m.cref & 0x7F;
    auto const found = offered.find(cref);
    if (found == offered.end() || !found->second.open)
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
        if (call.answered) // a late response: this phone was not chosen
            send_release(call, cref, non_selected_user_clearing);
        else if (call.given_up) // it goes with those still clearing, if any
            send(cref, release, normal_clearing);
        break;
    }
    case q931::connect:
        if (call.answered || call.given_up) {
            send_release(call, cref, non_selected_user_clearing);
            break;
        }
        call.answered = true;
        call.answered_at = bus.now();
        send(cref, connect_acknowledge);
        for (int k = call.responders() - 1 - call.cleared; k > 0; --k)
            send_release(call, cref, non_selected_user_clearing);
        for (int k = 0; k < call.reports && !supervises; ++k)
            send(cref, release, non_selected_user_clearing);
        break;
    case disconnect:
        ++call.cleared;
        call.clearing = call.clearing || call.answered;
        send_release(call, cref, normal_clearing);
        break;
    case release:
        ++call.cleared;
        ++call.finished;
        call.clearing = call.clearing || call.answered;
        send(cref, release_complete);
        break;
    case release_complete:
        if (!call.awaited.empty()) {
            call.awaited.pop_front();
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
        return send_release(call, cref, normal_clearing);
    case release_request:
        call.clearing = true;
        ++call.cleared;
        ++call.finished;
        return send(cref, release_complete);
    default:
        note(cref, Did::status_cleared);
        call.clearing = true;
        return send_release(call, cref, wrong_state, true);
    }
}

void Network::close_if_done(Offered& call) {
    if ((call.answered || call.given_up) && call.awaited.empty() &&
        call.finished >= call.responders())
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
        if (overlap)
            return send(cref | 0x80, setup_acknowledge);
        send(cref | 0x80, call_proceeding);
        if (!answers)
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
        if (m.type == disconnect)
            send(cref | 0x80, release, normal_clearing);
        if (m.type == release)
            send(cref | 0x80, release_complete);
        if (m.type == release || m.type == release_complete)
            call.open = false;
        return;
    }
    switch (m.type) {
    case disconnect:
        if (call.awaited.empty())
            release_placed(cref, call, normal_clearing);
        break;
    case release:
        send(cref | 0x80, release_complete);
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
        } else if (call.clearing || m.call_state == outgoing_call_proceeding ||
                   m.call_state == call_delivered || m.call_state == q931::active ||
                   m.call_state == connect_request) {
            break;
        } else if (m.call_state == disconnect_request) {
            release_placed(cref, call, normal_clearing);
        } else if (m.call_state == release_request) {
            send(cref | 0x80, release_complete);
            call.open = false;
        } else {
            note(cref | 0x80, Did::status_cleared);
            release_placed(cref, call, wrong_state);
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
        send(cref, release, invalid_call_reference);
        break;
    }
    note(cref, Did::unknown_call);
}

void Network::send(int cref, int type, int cause, int repeat_of) {
    bus.send(messages.build(cref, type, cause, repeat_of));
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
