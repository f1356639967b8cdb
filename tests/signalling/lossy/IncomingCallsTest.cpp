// Calls our basic-rate network side offers to libpri phones on one bus, through a relay that
// loses frames, in virtual time: every phone rings, one answers, the others are released; a
// phone dialling with overlap sending; a full bus whose last phone missed its TEI. The test
// plays the slot's layer 3 from what the slot can know, the messages alone, and judges by the
// phones' own call states.
#include "Q931.h"
#include "Q931Dump.h"
#include "VirtualTime.h"

#include "tests/signalling/LapdFixture.h"
#include "tests/signalling/PriPeer.h"

#include "signalling/LAPD_NT.h"

#include <gtest/gtest.h>

#ifdef HAVE_LIBPRI
extern "C" {
#include <libpri.h>
}
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

#ifdef HAVE_LIBPRI

using ISDN::LAPD_NT;

using namespace q931;

constexpr unsigned step_ms = 5;
// libpri's N200 × T200: a phone that hears nothing for this long resets its link.
constexpr long long gives_up_ms = 3000;
constexpr long long libpri_t313_ms = 4000;
constexpr long long t305_ms = 30000;
// Our answer wait (T200): what one lost frame may put a phone's clearing off.
constexpr long long recovery_ms = ISDN::LAPD_NT_user::answer_ms;

// The slot's side of the stack: the frames our side sends down, the messages it hands up.
class SlotStack : public ProtocolsFamily {
public:
    void transmit(Packet& p) override { frames.emplace_back(p.data(), p.data() + p.length()); }
    void on_message(Packet& p) override { messages.emplace_back(p.data(), p.data() + p.length()); }
    std::vector<Bytes> frames;
    std::vector<Bytes> messages;
};

// One libpri phone on the bus: its frames, its call states as its own log tells them, its
// Q.931 messages as its dump tells them.
struct Phone {
    explicit Phone(int index) : peer(-1, PRI_CPE, true), index(index) {
        pri_set_debug(peer.pri, PRI_DEBUG_Q931_DUMP | PRI_DEBUG_Q931_STATE);
    }

    // The phone's last call state of the call reference, -1 for none.
    int state_of(int cref) const {
        auto const found = states.find(cref);
        return found == states.end() ? -1 : found->second.back().second;
    }
    // No call of the phone is left out of the Null state.
    bool idle() const {
        return std::all_of(states.begin(), states.end(),
                           [](auto const& s) { return s.second.back().second == null_state; });
    }
    // Frames of its own or meant for it that the relay lost from `from` to `to`.
    int lost_between(long long from, long long to) const {
        return static_cast<int>(std::count_if(
            lost.begin(), lost.end(), [&](long long at) { return at >= from && at <= to; }));
    }

    PriPeer peer;
    int index;
    DumpReader dump;
    std::size_t events_seen = 0;
    int tei = -1;                 // of its last link frame
    int ri = -1;                  // of its last identity request
    int requests = 0;             // identity requests
    long long first_request = -1; // time of its first identity request
    long long tei_at = -1;        // time of its first link frame
    std::vector<long long> lost;
    // Since it last heard a frame of ours on its link: our frames for it that the relay lost,
    // its polls that reached us.
    long long last_heard = 0;
    int unheard = 0;
    int polls = 0;
    // When it reset its link because the relay lost every frame between us for N200 × T200: it
    // drops the messages it had not sent (Q.921 5.5.3), and libpri's own timer ends the call.
    std::vector<long long> gave_up;
    // (time, state) by call reference as libpri numbers it, the flag in bit 15.
    std::map<int, std::vector<std::pair<long long, int>>> states;
    int hanging_up = -1; // the call its library is hanging up
    struct Logged {
        long long at;
        Dumped message;
    };
    std::vector<Logged> received;
    std::vector<Logged> sent;
};

// Our side and the phones on one bus in virtual time. Each frame is lost, or carried, for
// each phone and direction on its own; the relay keeps the times of the frames lost per phone.
class Bus {
public:
    Bus(int phones, double loss, unsigned seed) : rng(seed), lose(loss), nt(new LAPD_NT) {
        srandom(seed); // libpri's Ri values
        stack.add_protocol_tail(nt);
        for (int k = 0; k < phones; ++k)
            this->phones.push_back(std::make_unique<Phone>(k));
        nt->local_activate();
    }

    long long now() const { return time.now(); }

    // One step: the phones' frames up, our frames down, then every phone runs.
    void step() {
        time.advance(step_ms);
        for (auto& p : phones)
            carry_up(*p);
        carry_down();
        for (auto& p : phones) {
            p->peer.service();
            read_log(*p);
        }
    }

    // One message of the slot down to our side.
    void send(Bytes const& message) { send_down(stack, message); }

    std::vector<std::unique_ptr<Phone>> phones;
    // The slot's layer 3: each message our side hands up, with the phone whose frame carried it
    // for the judge alone.
    std::function<void(Bytes const&, int)> slot;
    // A frame down that the relay loses for the phone besides the random losses.
    std::function<bool(Phone const&, Bytes const&)> also_lose;

private:
    // A command of the phone (C/R 0) with P = 1, on its link.
    static bool is_poll(Bytes const& frame) {
        if (frame.size() < 3 || frame[0] != 0x00 || frame[1] >> 1 == 127)
            return false;
        return (frame[2] & 3) == 3 ? (frame[2] & 0x10) != 0 : frame.size() >= 4 && (frame[3] & 1);
    }

    void carry_up(Phone& p) {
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
            if (lose(rng)) {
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

    void carry_down() {
        std::vector<Bytes> const down = std::move(stack.frames);
        stack.frames.clear();
        for (Bytes const& frame : down) {
            for (auto& p : phones) {
                int const tei = frame.size() >= 2 ? frame[1] >> 1 : -1;
                bool const for_it = tei == 127 || tei == p->tei;
                bool const lost = lose(rng) || (also_lose && also_lose(*p, frame));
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
    void read_log(Phone& p) {
        std::size_t const complete = p.peer.log.rfind('\n');
        if (complete == std::string::npos)
            return;
        std::string const text = p.peer.log.substr(0, complete + 1);
        for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
             start = end + 1) {
            std::string const line = text.substr(start, end - start);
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

    VirtualTime time;
    CapturedStreams streams;
    std::mt19937 rng;
    std::bernoulli_distribution lose;
    SlotStack stack;
    LAPD_NT* nt;
};

// Builds the slot's messages, each numbered in its Display so the judge can follow it to the
// phone whose library received it.
class Messages {
public:
    struct Sent {
        int cref; // with its flag
        int type;
        int cause;
    };

    Bytes build(int cref, int type, int cause = -1) {
        std::string const number = std::to_string(sent.size());
        sent.push_back({cref, type, cause});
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

    std::vector<Sent> sent; // by number
};

// The slot's layer 3 as a network on a point-to-multipoint bus. It tells the calls apart by
// their call references and never knows which phone sent a message.
class Network {
public:
    explicit Network(Bus& bus) : bus(bus) {}

    // Offers a call to every phone; returns its call reference.
    int offer() {
        int const cref = next_cref++;
        Offered& call = offered[cref];
        call.open = true;
        send(cref, setup);
        return cref;
    }
    // The caller gives up before an answer, or the network clears an answered call.
    void clear(int cref) {
        Offered& call = offered[cref];
        call.given_up = !call.answered;
        call.disconnected_at = bus.now();
        send(cref, disconnect, normal_clearing);
    }
    bool knows(int cref) const {
        auto const found = offered.find(cref);
        return found != offered.end() && found->second.open;
    }
    long long answered_at(int cref) const { return offered.at(cref).answered_at; }

    void receive(Bytes const& bytes, int phone) {
        Message const m = parse(bytes);
        received.push_back({bus.now(), m, phone});
        if (m.type < 0)
            return;
        if (m.cref & 0x80)
            offered_message(m);
        else
            placed_message(m);
    }
    // Sends the messages whose time has come.
    void run() {
        for (auto it = due.begin(); it != due.end();) {
            if (it->at > bus.now()) {
                ++it;
                continue;
            }
            if (placed.count(it->cref) && placed[it->cref])
                send(it->cref | 0x80, it->type);
            it = due.erase(it);
        }
        // Q.931 T305: a phone that has not released 30 s after our DISCONNECT is released,
        // and the call forgotten; what it answers then finds no call.
        for (auto& [cref, call] : offered) {
            if (call.open && call.disconnected_at >= 0 &&
                bus.now() - call.disconnected_at >= t305_ms) {
                send(cref, release, timer_expired);
                call.open = false;
            }
        }
    }

    struct Received {
        long long at;
        Message message;
        int phone; // for the judge
    };
    std::vector<Received> received;
    Messages messages;
    // SETUP ACKNOWLEDGE for a phone's SETUP, else CALL PROCEEDING, ALERTING and CONNECT.
    bool overlap = false;

private:
    // A call the slot offered, by what its messages show: how many phones responded, cleared
    // on their own or finished clearing, and how many of its releases wait for completion.
    struct Offered {
        int responders() const { return std::max(proceedings, alerts); }

        bool open = false;
        bool answered = false;
        bool given_up = false;
        long long answered_at = -1;
        long long disconnected_at = -1;
        int proceedings = 0;
        int alerts = 0;
        int cleared = 0;
        int finished = 0;
        int awaited = 0;
        int reports = 0; // STATUS messages of phones still offered the call, before the answer
    };

    void offered_message(Message const& m) {
        int const cref = m.cref & 0x7F;
        auto const found = offered.find(cref);
        if (found == offered.end() || !found->second.open)
            return unknown(m);
        Offered& call = found->second;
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
            for (int k = 0; k < call.reports; ++k)
                send(cref, release, non_selected_user_clearing);
            break;
        case disconnect:
            ++call.cleared;
            send_release(call, cref, normal_clearing);
            break;
        case release:
            ++call.cleared;
            ++call.finished;
            send(cref, release_complete);
            break;
        case release_complete:
            if (call.awaited > 0)
                --call.awaited;
            else
                ++call.cleared;
            ++call.finished;
            break;
        case status:
            // A phone still offered the call, that the slot may never have heard: its link
            // reset dropped its responses. Releases that find nobody left to release are lost.
            if (!offered_state(m.call_state))
                break;
            if (call.answered)
                send(cref, release, non_selected_user_clearing);
            else if (call.given_up)
                send(cref, release, wrong_state);
            else
                ++call.reports;
            break;
        default:
            break;
        }
        if ((call.answered || call.given_up) && call.awaited == 0 &&
            call.finished >= call.responders())
            call.open = false;
    }

    // The call states of a phone the call is offered to: Call Present, Call Received,
    // Incoming Call Proceeding.
    static bool offered_state(int state) {
        return state == call_present || state == call_received || state == incoming_call_proceeding;
    }

    void send_release(Offered& call, int cref, int cause) {
        ++call.awaited;
        send(cref, release, cause);
    }

    void placed_message(Message const& m) {
        int const cref = m.cref;
        if (m.type == setup) {
            placed[cref] = true;
            if (overlap)
                return send(cref | 0x80, setup_acknowledge);
            send(cref | 0x80, call_proceeding);
            due.push_back({bus.now() + 100, cref, alerting});
            due.push_back({bus.now() + 300, cref, q931::connect});
            return;
        }
        if (!placed.count(cref) || !placed[cref])
            return unknown(m);
        if (m.type == disconnect)
            send(cref | 0x80, release, normal_clearing);
        if (m.type == release)
            send(cref | 0x80, release_complete);
        if (m.type == release || m.type == release_complete)
            placed[cref] = false;
    }

    // Q.931 5.8.3.2: a message for a call reference the slot does not know.
    void unknown(Message const& m) {
        int const cref = m.cref ^ 0x80;
        switch (m.type) {
        case release_complete:
            break;
        case release:
            send(cref, release_complete, invalid_call_reference);
            break;
        case status_enquiry:
            send(cref, status, status_enquiry_response);
            break;
        case status:
            if (m.call_state != null_state)
                send(cref, release_complete, wrong_state);
            break;
        default:
            send(cref, release, invalid_call_reference);
            break;
        }
    }

    void send(int cref, int type, int cause = -1) { bus.send(messages.build(cref, type, cause)); }

    struct Due {
        long long at;
        int cref;
        int type;
    };

    Bus& bus;
    int next_cref = 1;
    std::map<int, Offered> offered;
    std::map<int, bool> placed; // the phones' calls, open or not
    std::vector<Due> due;
};

// Runs the bus until every phone's link is up, and at least until `at_least_ms`: a phone that
// misses its identity assigned waits for our check of the bus to free the TEI (Q.921 5.3.4.1).
void settle(Bus& bus, long long at_least_ms) {
    auto const up = [&] {
        return std::all_of(bus.phones.begin(), bus.phones.end(),
                           [](auto const& p) { return p->tei_at >= 0; });
    };
    while (bus.now() < at_least_ms || (!up() && bus.now() < at_least_ms + 30000))
        bus.step();
}

// ---------------------------------------------------------------------------------------------
// Incoming calls.

constexpr int calls_per_run = 20;
// A call still going on this long after its offer has hung.
constexpr long long call_limit_ms = 40000;
constexpr long long gap_ms = 300;

// What the test plans for one call, drawn from the run's seed.
struct Plan {
    bool answered = false;
    long long answer_after = 0;  // since the offer
    long long give_up_after = 0; // when unanswered
    bool rejected = false;       // by one ringing phone first
    int reject_cause = call_rejected;
    long long reject_after = 0;
    bool network_clears = false;
    long long hold = 0;
};

// One call as the test sees it, phone by phone.
struct CallRecord {
    int cref = 0;
    Plan plan;
    long long offered_at = 0;
    long long reference_at = -1; // the answer as the slot got it, or the caller giving up
    long long answer_at = -1;    // when the answering phone answered
    long long clear_at = -1;     // the planned clearing of the answered call
    bool cleared = false;
    int answerer = -1;
    int rejecter = -1;
    std::map<int, q931_call*> calls; // by phone, while its library holds the call
};

struct Figures {
    int calls = 0;
    int answered = 0;
    int given_up = 0;
    int rejected = 0;
    int rang = 0;              // phones a call rang on, over all calls
    int kept = 0;              // answering phones that stayed active until the planned clearing
    int answers_timed_out = 0; // others whose lost frames kept CONNECT ACKNOWLEDGE past T313
    int late = 0;              // other phones not back in the null state within their allowance
    long long slowest = 0;     // the slowest of those clearings, ms
    long long slowest_allowed = 0;
    int late_after_giving_up = 0; // others whose link the phone gave up meanwhile
    int links_given_up = 0;
    int hung = 0;    // phones left in a call
    int outside = 0; // messages of a call that reached a phone it did not ring on
    int connect_acks_elsewhere = 0;
    int releases_26 = 0;           // sent by the slot
    int releases_26_to_rest = 0;   // that reached a responder not chosen, one each
    int releases_26_elsewhere = 0; // that reached the answering phone, or a phone once more
    int misroute_answers = 0;      // STATUS 101 or 98, RELEASE COMPLETE 81 from a phone
    int lost = 0;                  // frames the relay lost
};

class IncomingCalls {
public:
    IncomingCalls(int phones, double loss, unsigned seed)
        : bus(phones, loss, seed), network(bus), rng(seed * 7919 + 1) {
        bus.slot = [this](Bytes const& m, int phone) { network.receive(m, phone); };
    }

    Figures run() {
        settle(bus, 3000);
        for (int k = 0; k < calls_per_run; ++k)
            run_call(draw());
        return judge();
    }

private:
    Plan draw() {
        auto between = [this](long long low, long long high) {
            return std::uniform_int_distribution<long long>(low, high)(rng);
        };
        Plan plan;
        plan.answered = between(0, 3) != 0;
        plan.answer_after = between(300, 2000);
        plan.give_up_after = between(800, 2500);
        plan.rejected = between(0, 2) == 0;
        plan.reject_cause = between(0, 1) ? call_rejected : user_busy;
        long long const ringing = plan.answered ? plan.answer_after : plan.give_up_after;
        plan.reject_after = between(100, ringing - 100);
        plan.network_clears = between(0, 1) != 0;
        plan.hold = between(2500, 3500);
        return plan;
    }

    void run_call(Plan const& plan) {
        records.push_back({});
        CallRecord& call = records.back();
        call.plan = plan;
        Plan const& planned = call.plan; // answer() may find nobody to answer
        call.offered_at = bus.now();
        call.cref = network.offer();
        long long const start = bus.now();
        while (bus.now() - start < call_limit_ms) {
            bus.step();
            network.run();
            run_phones(call);
            long long const since = bus.now() - start;
            if (planned.rejected && call.rejecter < 0 && call.answerer < 0 &&
                call.reference_at < 0 && since >= planned.reject_after)
                reject(call);
            if (planned.answered && call.answerer < 0 && since >= planned.answer_after)
                answer(call);
            if (!planned.answered && call.reference_at < 0 && since >= planned.give_up_after) {
                call.reference_at = bus.now();
                network.clear(call.cref);
            }
            if (call.answerer >= 0 && call.reference_at < 0 && network.answered_at(call.cref) >= 0)
                call.reference_at = network.answered_at(call.cref);
            // The answering phone gave its answer up before it reached the slot: its link
            // dropped the CONNECT. The caller then gives up.
            if (call.answerer >= 0 && call.reference_at < 0 && !call.calls[call.answerer]) {
                call.reference_at = bus.now();
                network.clear(call.cref);
            }
            plan_clearing(call);
            if (call.clear_at >= 0 && bus.now() >= call.clear_at && !call.cleared)
                clear(call);
            if (call.reference_at >= 0 && (call.clear_at < 0 || bus.now() > call.clear_at) &&
                ended(call))
                break;
        }
        for (long long until = bus.now() + gap_ms; bus.now() < until;) {
            bus.step();
            network.run();
            run_phones(call);
        }
    }

    // Every phone the call rang on is done with it, and so is the slot.
    bool ended(CallRecord const& call) const {
        if (network.knows(call.cref))
            return false;
        for (auto const& [phone, c] : call.calls)
            if (c)
                return false;
        return true;
    }

    std::vector<int> ringing(CallRecord const& call) const {
        std::vector<int> found;
        for (auto const& [phone, c] : call.calls)
            if (c && phone != call.rejecter &&
                bus.phones[phone]->state_of(libpri_cref(call)) == call_received)
                found.push_back(phone);
        return found;
    }

    void reject(CallRecord& call) {
        std::vector<int> const candidates = ringing(call);
        if (candidates.size() < 2) // one stays to answer or be given up on
            return;
        call.rejecter =
            candidates[std::uniform_int_distribution<std::size_t>(0, candidates.size() - 1)(rng)];
        pri_hangup(bus.phones[call.rejecter]->peer.pri, call.calls[call.rejecter],
                   call.plan.reject_cause);
    }

    void answer(CallRecord& call) {
        std::vector<int> const candidates = ringing(call);
        if (candidates.empty()) { // nobody heard the offer: the caller gives up
            call.plan.answered = false;
            call.plan.give_up_after = 0;
            return;
        }
        call.answerer =
            candidates[std::uniform_int_distribution<std::size_t>(0, candidates.size() - 1)(rng)];
        pri_answer(bus.phones[call.answerer]->peer.pri, call.calls[call.answerer], 0, 0);
        call.answer_at = bus.now();
    }

    // The hold time runs from the answer as the side that clears knows it: the slot from the
    // CONNECT it got, the phone from the CONNECT ACKNOWLEDGE that made its call active.
    void plan_clearing(CallRecord& call) {
        if (call.answerer < 0 || call.clear_at >= 0)
            return;
        if (call.plan.network_clears && network.answered_at(call.cref) >= 0)
            call.clear_at = network.answered_at(call.cref) + call.plan.hold;
        if (!call.plan.network_clears &&
            bus.phones[call.answerer]->state_of(libpri_cref(call)) == active)
            call.clear_at = bus.now() + call.plan.hold;
    }

    void clear(CallRecord& call) {
        call.cleared = true;
        if (call.plan.network_clears)
            network.clear(call.cref);
        else if (q931_call* c = call.calls[call.answerer])
            pri_hangup(bus.phones[call.answerer]->peer.pri, c, normal_clearing);
    }

    // How libpri's log numbers the call: by its value alone.
    static int libpri_cref(CallRecord const& call) { return call.cref; }

    // Each phone alerts on the offer, releases on a DISCONNECT and frees a released call.
    void run_phones(CallRecord& call) {
        for (auto& p : bus.phones) {
            for (; p->events_seen < p->peer.events.size(); ++p->events_seen) {
                PriPeer::Event const& e = p->peer.events[p->events_seen];
                if (e.e == PRI_EVENT_RING) {
                    if ((e.cref & 0x7F) == call.cref)
                        call.calls[p->index] = e.call;
                    pri_acknowledge(p->peer.pri, e.call, 0, 0);
                    continue;
                }
                auto const mine =
                    std::find_if(call.calls.begin(), call.calls.end(), [&](auto const& c) {
                        return c.first == p->index && c.second && c.second == e.call;
                    });
                if (mine == call.calls.end())
                    continue;
                if (e.e == PRI_EVENT_HANGUP_REQ) {
                    pri_hangup(p->peer.pri, e.call, e.cause);
                } else if (e.e == PRI_EVENT_HANGUP) {
                    pri_hangup(p->peer.pri, e.call, e.cause);
                    mine->second = nullptr;
                } else if (e.e == PRI_EVENT_HANGUP_ACK) {
                    mine->second = nullptr;
                }
            }
        }
    }

    Figures judge() {
        Figures f;
        f.calls = static_cast<int>(records.size());
        for (CallRecord const& call : records) {
            f.answered += call.answerer >= 0;
            f.given_up += call.answerer < 0;
            f.rejected += call.rejecter >= 0;
            judge_phones(call, f);
        }
        judge_messages(f);
        for (auto const& p : bus.phones) {
            f.lost += static_cast<int>(p->lost.size());
            f.links_given_up += static_cast<int>(p->gave_up.size());
        }
        return f;
    }

    void judge_phones(CallRecord const& call, Figures& f) {
        for (auto const& p : bus.phones) {
            auto const found = p->states.find(libpri_cref(call));
            if (found == p->states.end())
                continue;
            // Only this call's stretch of the phone's states: the call reference is not reused.
            auto const& states = found->second;
            ++f.rang;
            f.hung += states.back().second != null_state;
            if (p->index == call.answerer) {
                // Active within our answer wait of its answer, one more per frame lost, and
                // so until the planned clearing.
                long long reached = -1;
                bool kept = call.clear_at >= 0;
                for (auto const& [at, state] : states) {
                    if (at >= call.clear_at)
                        break;
                    if (state == active && reached < 0)
                        reached = at;
                    else if (reached >= 0)
                        kept = false;
                }
                long long const left = reached >= 0 ? reached : states.back().first;
                long long const allowed =
                    recovery_ms + recovery_ms * p->lost_between(call.answer_at - recovery_ms, left);
                kept = kept && reached >= 0 && reached - call.answer_at <= allowed;
                // libpri gives an answer up after T313 without CONNECT ACKNOWLEDGE.
                bool const timed_out = reached < 0 && allowed >= libpri_t313_ms;
                f.kept += kept;
                f.answers_timed_out += timed_out;
                continue;
            }
            if (call.reference_at < 0 || states.back().second != null_state)
                continue;
            long long const cleared = states.back().first;
            long long const allowed =
                recovery_ms +
                recovery_ms * p->lost_between(call.reference_at - recovery_ms, cleared);
            long long const took = std::max(0LL, cleared - call.reference_at);
            bool const gave_up =
                std::any_of(p->gave_up.begin(), p->gave_up.end(),
                            [&](long long at) { return at >= call.offered_at && at <= cleared; });
            if (took > allowed && gave_up) {
                ++f.late_after_giving_up;
                continue;
            }
            if (took > allowed)
                ++f.late;
            if (took > f.slowest) {
                f.slowest = took;
                f.slowest_allowed = allowed;
            }
        }
    }

    void judge_messages(Figures& f) {
        std::vector<Messages::Sent> const& sent = network.messages.sent;
        std::map<int, CallRecord const*> by_cref;
        for (CallRecord const& call : records)
            by_cref[call.cref] = &call;
        // Which phones received each numbered message.
        std::vector<std::vector<int>> reached(sent.size());
        for (auto const& p : bus.phones)
            for (auto const& r : p->received)
                if (r.message.number >= 0 &&
                    static_cast<std::size_t>(r.message.number) < sent.size())
                    reached[static_cast<std::size_t>(r.message.number)].push_back(p->index);
        std::map<std::pair<int, int>, int> releases_to; // (cref, phone)
        for (std::size_t n = 0; n < sent.size(); ++n) {
            Messages::Sent const& s = sent[n];
            auto const call = by_cref.find(s.cref & 0x7F);
            if ((s.cref & 0x80) || call == by_cref.end())
                continue;
            for (int phone : reached[n]) {
                bool const rang = bus.phones[static_cast<std::size_t>(phone)]->states.count(
                                      libpri_cref(*call->second)) != 0;
                f.outside += !rang;
                f.connect_acks_elsewhere +=
                    s.type == connect_acknowledge && phone != call->second->answerer;
            }
            if (s.type == release && s.cause == non_selected_user_clearing) {
                ++f.releases_26;
                for (int phone : reached[n]) {
                    bool const ok =
                        phone != call->second->answerer && ++releases_to[{s.cref, phone}] == 1;
                    (ok ? f.releases_26_to_rest : f.releases_26_elsewhere) += 1;
                }
            }
        }
        // A phone that never had the call answers its messages with RELEASE COMPLETE 81; one
        // that had it may have cleared it on its own meanwhile (T308, or its link reset).
        auto const rang = [&](int phone, int cref) {
            return bus.phones[static_cast<std::size_t>(phone)]->states.count(cref & 0x7F) != 0;
        };
        for (Network::Received const& r : network.received) {
            Message const& m = r.message;
            // A message of its own call may cross the phone's own DISCONNECT or RELEASE.
            bool const own_clearing =
                m.call_state == disconnect_request || m.call_state == release_request;
            bool const bad =
                (m.type == status && (m.cause == wrong_state || m.cause == wrong_message) &&
                 !own_clearing) ||
                (m.type == release_complete && m.cause == invalid_call_reference &&
                 !rang(r.phone, m.cref));
            f.misroute_answers += bad;
        }
    }

    Bus bus;
    Network network;
    std::mt19937 rng;
    std::vector<CallRecord> records;
};

std::string describe(Figures const& f) {
    char text[640];
    std::snprintf(text, sizeof text,
                  "%d calls: %d answered, %d given up, %d with a phone rejecting; rang %d times; "
                  "answering phone kept %d (%d timed out on lost frames); others late %d (slowest "
                  "%.2f s of %.2f s allowed); "
                  "%d later after giving up their link (%d links given up); hung %d; outside %d; "
                  "CONNECT ACK elsewhere %d; RELEASE 26 %d, %d to a "
                  "responder not chosen, %d elsewhere; misroute answers %d; frames lost %d",
                  f.calls, f.answered, f.given_up, f.rejected, f.rang, f.kept, f.answers_timed_out,
                  f.late, f.slowest / 1000.0, f.slowest_allowed / 1000.0, f.late_after_giving_up,
                  f.links_given_up, f.hung, f.outside, f.connect_acks_elsewhere, f.releases_26,
                  f.releases_26_to_rest, f.releases_26_elsewhere, f.misroute_answers, f.lost);
    return text;
}

struct Case {
    char const* name;
    int phones;
    double loss;
    std::vector<unsigned> seeds;
};

void PrintTo(Case const& c, std::ostream* os) {
    *os << c.name;
}

class IncomingCallsOnBus : public ::testing::TestWithParam<Case> {};

TEST_P(IncomingCallsOnBus, OnePhoneAnswersAndTheOthersAreReleased) {
    Case const& c = GetParam();
    for (unsigned seed : c.seeds) {
        Figures const f = IncomingCalls(c.phones, c.loss, seed).run();
        std::printf("%s, seed %u: %s\n", c.name, seed, describe(f).c_str());
        std::fflush(stdout);
        SCOPED_TRACE("seed " + std::to_string(seed));
        EXPECT_EQ(calls_per_run, f.calls);
        EXPECT_EQ(f.calls, f.answered + f.given_up);
        EXPECT_GT(f.answered, 0);
        EXPECT_GT(f.given_up, 0);
        EXPECT_GT(f.rejected, 0);
        EXPECT_GT(f.rang, f.calls);
        EXPECT_LE(f.rang, f.calls * c.phones);
        EXPECT_EQ(f.answered, f.kept + f.answers_timed_out);
        EXPECT_EQ(0, f.late);
        EXPECT_LE(f.slowest, f.slowest_allowed);
        EXPECT_LE(f.late_after_giving_up, f.links_given_up);
        EXPECT_EQ(0, f.hung);
        EXPECT_EQ(0, f.outside);
        EXPECT_EQ(0, f.connect_acks_elsewhere);
        EXPECT_GT(f.releases_26_to_rest, 0);
        EXPECT_LE(f.releases_26_to_rest, f.releases_26);
        EXPECT_EQ(0, f.releases_26_elsewhere);
        EXPECT_EQ(0, f.misroute_answers);
        if (c.loss > 0) {
            EXPECT_GT(f.lost, 0);
            continue;
        }
        // Nothing to recover from: every phone hears every offer, no link resets, and only
        // a phone the slot counted is ever released.
        EXPECT_EQ(0, f.lost);
        EXPECT_EQ(f.calls * c.phones, f.rang);
        EXPECT_EQ(0, f.answers_timed_out);
        EXPECT_EQ(0, f.links_given_up);
        EXPECT_EQ(f.releases_26, f.releases_26_to_rest);
    }
}

INSTANTIATE_TEST_SUITE_P(
    , IncomingCallsOnBus,
    ::testing::Values(Case{"TwoPhones", 2, 0.0, {1, 2}}, Case{"FourPhones", 4, 0.0, {1, 2}},
                      Case{"EightPhones", 8, 0.0, {1, 2}},
                      Case{"TwoPhonesLoss3", 2, 0.03, {1, 2, 3, 4, 5, 6, 7, 8}},
                      Case{"FourPhonesLoss3", 4, 0.03, {1, 2, 3, 4, 5, 6, 7, 8}},
                      Case{"EightPhonesLoss3", 8, 0.03, {1, 2, 3, 4, 5, 6, 7, 8}}),
    [](auto const& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Calls the phones place.

// A phone places a call: CALL PROCEEDING, ALERTING and CONNECT answer it, unless it dials with
// overlap sending, which SETUP ACKNOWLEDGE answers.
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

// The events of the phone's call since the last look.
std::vector<PriPeer::Event> new_events(Phone& p) {
    std::vector<PriPeer::Event> found(p.peer.events.begin() + static_cast<long>(p.events_seen),
                                      p.peer.events.end());
    p.events_seen = p.peer.events.size();
    return found;
}

// Runs the bus until the condition holds or limit_ms have passed; returns the condition.
bool run_until(Bus& bus, Network& network, long long limit_ms, std::function<bool()> const& done) {
    for (long long const until = bus.now() + limit_ms; bus.now() < until;) {
        bus.step();
        network.run();
        if (done())
            return true;
    }
    return false;
}

// Digits dialled one after the other reach the slot at once: our side acknowledges each frame
// as it takes it, and libpri sends the next only then.
TEST(PhoneOnBus, OverlapDigitsReachTheSlotAtOnce) {
    Bus bus(1, 0.0, 1);
    Network network(bus);
    network.overlap = true;
    bus.slot = [&](Bytes const& m, int phone) { network.receive(m, phone); };
    settle(bus, 3000);
    Phone& phone = *bus.phones[0];
    pri_set_overlapdial(phone.peer.pri, 1);
    q931_call* call = place_call(phone, true);
    auto events_of = [&](int e) {
        return std::any_of(phone.peer.events.begin(), phone.peer.events.end(),
                           [&](PriPeer::Event const& event) { return event.e == e; });
    };
    ASSERT_TRUE(run_until(bus, network, 2000, [&] { return events_of(PRI_EVENT_SETUP_ACK); }));

    std::string const digits = "0123456789";
    for (char digit : digits)
        pri_information(phone.peer.pri, call, digit);
    auto informations = [&] {
        std::vector<Network::Received> found;
        for (Network::Received const& r : network.received)
            if (r.message.type == information)
                found.push_back(r);
        return found;
    };
    run_until(bus, network, 15000, [&] { return informations().size() >= digits.size(); });

    long long first_sent = -1;
    int sent = 0;
    for (Phone::Logged const& s : phone.sent) {
        if (s.message.type != information)
            continue;
        ++sent;
        if (first_sent < 0)
            first_sent = s.at;
    }
    std::string arrived;
    long long last_at = first_sent;
    for (Network::Received const& r : informations()) {
        arrived += r.message.digits;
        last_at = r.at;
    }
    long long const took = last_at - first_sent;
    std::printf("overlap: %d INFORMATION sent, %zu reached the slot (digits \"%s\"), the last "
                "%.3f s after the first was sent\n",
                sent, informations().size(), arrived.c_str(), took / 1000.0);
    EXPECT_EQ(10, sent);
    EXPECT_EQ(10u, informations().size());
    EXPECT_EQ(digits, arrived);
    EXPECT_LE(took, 200);

    pri_hangup(phone.peer.pri, call, normal_clearing);
    EXPECT_TRUE(run_until(bus, network, 5000, [&] { return phone.idle(); }));
}

// The eighth phone of a full bus misses the identity assigned that answers its first request:
// the TEI our side gave it is found unused and given again.
TEST(PhoneOnBus, LastPhoneOfAFullBusGetsItsTeiAfterMissingTheAssignment) {
    constexpr int last = 7;
    Bus bus(8, 0.0, 1);
    Network network(bus);
    bus.slot = [&](Bytes const& m, int phone) { network.receive(m, phone); };
    bool missed = false;
    bus.also_lose = [&](Phone const& p, Bytes const& frame) {
        bool const assigned = frame.size() == 8 && frame[0] == 0xFE && frame[6] == 2 &&
                              (frame[4] | frame[5] << 8) == p.ri;
        if (p.index != last || !assigned || missed)
            return false;
        missed = true;
        return true;
    };
    Phone& phone = *bus.phones[last];
    run_until(bus, network, 30000, [&] { return phone.tei_at >= 0; });
    long long const took = phone.tei_at - phone.first_request;

    // Its call completes.
    bool answered = false;
    bool ended = false;
    q931_call* call = phone.tei_at >= 0 ? place_call(phone, false) : nullptr;
    long long hang_up_at = -1;
    run_until(bus, network, 10000, [&] {
        for (PriPeer::Event const& e : new_events(phone)) {
            if (e.call != call)
                continue;
            if (e.e == PRI_EVENT_ANSWER) {
                answered = true;
                hang_up_at = bus.now() + 500;
            }
            if (e.e == PRI_EVENT_HANGUP_REQ)
                pri_hangup(phone.peer.pri, call, e.cause);
            if (e.e == PRI_EVENT_HANGUP) {
                pri_hangup(phone.peer.pri, call, e.cause);
                ended = true;
            }
            ended = ended || e.e == PRI_EVENT_HANGUP_ACK;
        }
        if (hang_up_at >= 0 && bus.now() >= hang_up_at) {
            hang_up_at = -1;
            pri_hangup(phone.peer.pri, call, normal_clearing);
        }
        return ended;
    });
    int teis = 0;
    for (auto const& p : bus.phones)
        teis += p->tei_at >= 0;
    std::printf("full bus: the last phone missed its assignment: %s; %d identity requests; "
                "a TEI %.2f s after its first; %d phones with a TEI; its call answered %s, "
                "ended %s\n",
                missed ? "yes" : "no", phone.requests, took / 1000.0, teis, answered ? "yes" : "no",
                ended ? "yes" : "no");
    EXPECT_TRUE(missed);
    EXPECT_GE(phone.requests, 2);
    ASSERT_GE(phone.tei_at, 0);
    EXPECT_LE(took, 5000);
    EXPECT_EQ(8, teis);
    EXPECT_TRUE(answered);
    EXPECT_TRUE(ended);
}

#else

TEST(IncomingCallsOnBus, NeedsLibpri) {
    GTEST_SKIP() << "libpri is not installed";
}

#endif

} // namespace
