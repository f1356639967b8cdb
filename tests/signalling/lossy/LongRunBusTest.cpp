// An hour of calls both ways on four libpri phones on our basic-rate network side,
// in virtual time, through a relay that loses frames: the slot offers calls that one phone
// answers, a phone rejects or the caller gives up on, and puts the phones' own calls through;
// either side clears; the slot asks the state of calls it has heard nothing of and clears those
// whose enquiries go unanswered. Meanwhile links are cut for seconds, phones restart in the
// middle of their calls and phones are unplugged for good and replaced. The run stops taking
// calls now and then until the bus is quiet: then our side must hold no call, keep messages
// only for TEIs that phones left, hold no packet buffer but those, and every phone must be
// idle. Calls that the slot's timers end are excused only by what the frames show.
#include "PhoneBus.h"

#include <gtest/gtest.h>

#ifdef HAVE_LIBPRI
extern "C" {
#include <libpri.h>
}
#endif

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

#ifdef HAVE_LIBPRI

using namespace phone_bus;
using namespace q931;

constexpr int phones_count = 4;
constexpr long long run_ms = 60 * 60 * 1000;
// Calls and episodes start during a stretch; then the run waits for the bus to be quiet.
constexpr long long stretch_ms = 90000;
// Quiet: no call open on the slot, no cut, every place taken, and no layer-3 message on the bus
// for longer than any timer that could still move a call: libpri's T305 and ours
// (30 s), our link's supervision giving a silent link up (T203 and N200 × T200, 13 s).
constexpr long long quiet_ms = t305_ms + 5000;
// The slot's calls close by its own timers within this of the stretch's end.
constexpr long long drain_limit_ms = 240000;
// What kept messages may hold of the packet pool.
constexpr unsigned kept_bound = 64;
constexpr unsigned first_tei = 64;
constexpr unsigned last_tei = 126;

long long draw(std::mt19937& rng, long long low, long long high) {
    return std::uniform_int_distribution<long long>(low, high)(rng);
}

// A call the slot offers, as the test plans it.
struct Offer {
    int cref = 0;
    long long at = 0;
    bool to_answer = false;
    long long answer_after = 0;
    long long give_up_after = 0; // when unanswered
    bool reject = false;
    long long reject_after = 0;
    bool answered = false; // as the slot got it
    int reject_cause = call_rejected;
    bool slot_clears = false;
    long long hold = 0;
    Phone* answerer = nullptr;
    Phone* rejecter = nullptr;
    bool given_up = false;
    bool cleared = false; // by the planned side
    bool done = false;
};

// One call of a phone as its user handles it.
struct PhoneCall {
    int offer = -1; // the slot's call reference of an offered call; -1 for the phone's own
    long long hang_up_at = -1;
    long long hold = 0; // of its own call, from the answer
};

// A place on the bus and the phone in it.
struct Place {
    std::map<q931_call*, PhoneCall> calls;
    long long next_call_at = 0;
    long long cut_until = -1;
    long long plug_at = -1; // an unplugged phone's replacement
};

enum class Episode { cut, cut_all, restart, unplug };

struct Figures {
    int offered = 0;
    int answered = 0;
    int rejected = 0;
    int given_up = 0;
    int answered_cleared_by_slot = 0;
    int answered_cleared_by_phone = 0;
    int placed = 0;
    int placed_cleared_by_phone = 0;
    int placed_cleared_by_slot = 0;
    std::map<Network::Did, int> did;
    int timer_ends = 0; // calls the slot's timers ended
    int timer_ends_excused = 0;
    int cuts = 0;
    int cuts_all = 0;
    int restarts = 0;
    int restarts_mid_call = 0;
    int unplugged = 0;
    int replaced = 0;
    int old_teis = 0; // new phones that got a TEI a phone had left
    unsigned peak_table = 0;
    unsigned peak_kept = 0;
    unsigned peak_kept_quiet = 0; // kept for TEIs phones left, at a quiet moment
    int quiet_checked = 0;
    int quiet_failed = 0;
    int lost_at_random = 0;
    int lost_to_cuts = 0;
    int not_idle = 0;
    int slot_left = 0;
    long long ran_ms = 0;
};

char const* name_of(Network::Did did) {
    switch (did) {
    case Network::Did::t303_repeated:
        return "T303 repeats";
    case Network::Did::t303_gave_up:
        return "T303 gave up";
    case Network::Did::t305_released:
        return "T305 releases";
    case Network::Did::t308_repeated:
        return "T308 repeats";
    case Network::Did::t308_gave_up:
        return "T308 gave up";
    case Network::Did::enquired:
        return "enquiries";
    case Network::Did::enquired_again:
        return "enquiries again";
    case Network::Did::enquiries_unanswered:
        return "cleared unanswered";
    case Network::Did::status_cleared:
        return "cleared by STATUS";
    case Network::Did::status_null:
        return "freed by STATUS Null";
    case Network::Did::unknown_call:
        return "answers to calls not held";
    }
    return "";
}

// The daemon's log lines, for the trail.
class CapturedLog {
public:
    CapturedLog() : old(std::clog.rdbuf(text.rdbuf())) {}
    ~CapturedLog() { std::clog.rdbuf(old); }
    CapturedLog(CapturedLog const&) = delete;
    CapturedLog& operator=(CapturedLog const&) = delete;

    std::vector<std::string> lines() {
        std::vector<std::string> found;
        std::string const all = text.str();
        std::size_t start = 0;
        for (std::size_t end; (end = all.find('\n', start)) != std::string::npos; start = end + 1)
            found.push_back(all.substr(start, end - start));
        text.str(all.substr(start));
        text.seekp(0, std::ios::end);
        return found;
    }

private:
    std::ostringstream text;
    std::streambuf* old;
};

class LongRun {
public:
    LongRun(double loss, unsigned seed)
        : bus(phones_count, loss, seed), network(bus), rng(seed * 7919 + 3) {
        network.supervises = true;
        network.lowest_free = true;
        bus.set_log(1);
        bus.slot = [this](Bytes const& m, int phone) {
            Message const message = parse(m);
            say("slot <- place " + std::to_string(phone) + " (TEI " +
                std::to_string(bus.phones[phone]->tei) + "): " + describe(message));
            network.receive(m, phone);
        };
        bus.on_log = [this](Phone const& p, std::string const& line) {
            if (line.find(" enters state ") != std::string::npos)
                say("place " + std::to_string(p.index) + " (TEI " + std::to_string(p.tei) +
                    "): " + line);
        };
        bus.also_lose = [this](Phone const& p, Bytes const& frame, bool up) {
            return relay(p, frame, up);
        };
        for (int k = 0; k < phones_count; ++k)
            places[k].next_call_at = draw(rng, 5000, 20000);
    }

    Figures run() {
        in_use_at_start = packet_pool_size - Packet_allocator::free_count();
        settle(bus, 3000);
        while (bus.now() < run_ms) {
            long long const end = bus.now() + stretch_ms;
            next_offer_at = bus.now() + draw(rng, 1000, 4000);
            next_episode_at = bus.now() + draw(rng, 5000, 20000);
            while (bus.now() < end)
                step(true);
            if (!drain())
                break;
            check_quiet();
        }
        return judge();
    }

private:
    // The relay: cuts, and every I frame seen, so quiet means quiet.
    bool relay(Phone const& p, Bytes const& frame, bool up) {
        if (frame.size() >= 4 && frame[0] >> 2 == 0 && !(frame[2] & 1))
            last_message_at = bus.now();
        bool const cut = places[p.index].cut_until > bus.now();
        int const tei = frame.size() >= 2 ? frame[1] >> 1 : -1;
        // The TEI procedure's frames (Q.921 Table 8), each once.
        if (frame.size() == 8 && frame[0] >> 2 == 63 && (up || p.index == first_place())) {
            static char const* const names[] = {"",
                                                "identity request",
                                                "identity assigned",
                                                "identity denied",
                                                "check request",
                                                "check response",
                                                "identity remove",
                                                "verify request"};
            int const type = frame[6] < 8 ? frame[6] : 0;
            say((up ? "place " + std::to_string(p.index) + (cut ? " (cut): " : ": ")
                    : "our side: ") +
                names[type] + " Ri " + std::to_string(frame[4] | frame[5] << 8) + " Ai " +
                std::to_string(frame[7] >> 1));
        }
        f.lost_to_cuts += cut && (up || tei == 127 || tei == p.tei);
        return cut;
    }

    int first_place() const {
        for (int k = 0; k < phones_count; ++k)
            if (bus.phones[k])
                return k;
        return -1;
    }

    void step(bool busy) {
        bus.step();
        network.run();
        for (int k = 0; k < phones_count; ++k)
            run_phone(k);
        run_offers();
        run_placed();
        if (busy) {
            start_calls();
            start_episode();
        }
        run_places();
        follow();
    }

    // --------------------------------------------------------------------------------------
    // The phones' users.

    void run_phone(int k) {
        Phone* p = bus.phones[k].get();
        if (!p)
            return;
        Place& place = places[k];
        for (; p->events_seen < p->peer.events.size(); ++p->events_seen) {
            PriPeer::Event const e = p->peer.events[p->events_seen];
            auto const mine = place.calls.find(e.call);
            switch (e.e) {
            case PRI_EVENT_RING: {
                int const cref = e.cref & 0x7F;
                place.calls[e.call] = PhoneCall{cref};
                pri_acknowledge(p->peer.pri, e.call, 0, 0);
                break;
            }
            case PRI_EVENT_ANSWER:
                if (mine != place.calls.end() && mine->second.offer < 0)
                    mine->second.hang_up_at = bus.now() + mine->second.hold;
                break;
            case PRI_EVENT_HANGUP_REQ:
                pri_hangup(p->peer.pri, e.call, e.cause);
                break;
            case PRI_EVENT_HANGUP:
                pri_hangup(p->peer.pri, e.call, e.cause);
                place.calls.erase(e.call);
                break;
            case PRI_EVENT_HANGUP_ACK:
                place.calls.erase(e.call);
                break;
            default:
                break;
            }
        }
        for (auto& [call, c] : place.calls) {
            if (c.hang_up_at < 0 || bus.now() < c.hang_up_at)
                continue;
            c.hang_up_at = -1;
            pri_hangup(p->peer.pri, call, normal_clearing);
            if (c.offer < 0)
                ++f.placed_cleared_by_phone;
            else
                ++f.answered_cleared_by_phone;
            say("place " + std::to_string(k) + " hangs up its call " +
                (c.offer < 0 ? "it placed" : "of offer " + std::to_string(c.offer)));
        }
    }

    // Phones with the offered call ringing, in their libpri states.
    std::vector<std::pair<int, q931_call*>> ringing(Offer const& o) const {
        std::vector<std::pair<int, q931_call*>> found;
        for (int k = 0; k < phones_count; ++k) {
            Phone* p = bus.phones[k].get();
            if (!p || p == o.rejecter)
                continue;
            for (auto const& [call, c] : places.at(k).calls)
                if (c.offer == o.cref && p->state_of(o.cref) == call_received)
                    found.emplace_back(k, call);
        }
        return found;
    }

    void run_offers() {
        for (Offer& o : offers) {
            if (o.done)
                continue;
            long long const since = bus.now() - o.at;
            bool const answered = network.answered_at(o.cref) >= 0 && !o.given_up;
            if (answered && !o.answered && o.answerer) {
                o.answered = true;
                ++f.answered;
            }
            if (o.reject && !o.rejecter && !answered && !o.given_up && since >= o.reject_after) {
                auto const candidates = ringing(o);
                if (candidates.size() >= 2) {
                    auto const [k, call] = candidates[draw(rng, 0, candidates.size() - 1)];
                    o.rejecter = bus.phones[k].get();
                    pri_hangup(o.rejecter->peer.pri, call, o.reject_cause);
                    ++f.rejected;
                    say("place " + std::to_string(k) + " rejects offer " + std::to_string(o.cref));
                }
            }
            if (o.to_answer && !o.answerer && !o.given_up && since >= o.answer_after) {
                auto const candidates = ringing(o);
                if (candidates.empty()) {
                    o.to_answer = false; // nobody to answer: the caller gives up
                    o.give_up_after = since;
                } else {
                    auto const [k, call] = candidates[draw(rng, 0, candidates.size() - 1)];
                    o.answerer = bus.phones[k].get();
                    pri_answer(o.answerer->peer.pri, call, 0, 0);
                    PhoneCall& c = places[k].calls[call];
                    if (!o.slot_clears)
                        c.hang_up_at = -2; // once active
                    say("place " + std::to_string(k) + " answers offer " + std::to_string(o.cref));
                }
            }
            // The caller's patience: an answer that never reached the slot counts for nothing.
            long long const patience = o.to_answer ? o.answer_after + 6000 : o.give_up_after;
            if (!answered && !o.given_up && since >= patience && network.knows(o.cref)) {
                o.given_up = true;
                ++f.given_up;
                network.clear(o.cref);
                say("the caller gives offer " + std::to_string(o.cref) + " up");
            }
            if (answered && !o.cleared && network.active(o.cref)) {
                long long const held = bus.now() - network.answered_at(o.cref);
                // The far end hangs up as planned, or long after a phone that should have.
                if ((o.slot_clears && held >= o.hold) || held >= o.hold + 60000) {
                    o.cleared = true;
                    ++f.answered_cleared_by_slot;
                    network.clear(o.cref);
                    say("the slot clears offer " + std::to_string(o.cref));
                }
            }
            if (!network.knows(o.cref))
                o.done = true;
        }
        // The answering phone hangs up its hold after its call became active.
        for (int k = 0; k < phones_count; ++k) {
            Phone* p = bus.phones[k].get();
            if (!p)
                continue;
            for (auto& [call, c] : places[k].calls) {
                if (c.hang_up_at != -2 || p->state_of(c.offer) != q931::active)
                    continue;
                int const cref = c.offer;
                auto const o = std::find_if(offers.rbegin(), offers.rend(),
                                            [cref](Offer const& x) { return x.cref == cref; });
                c.hang_up_at = bus.now() + (o != offers.rend() ? o->hold : 5000);
            }
        }
    }

    // The slot's far end of the phones' calls hangs up after its own hold, unless the phone
    // does first.
    void run_placed() {
        for (auto const& [cref, connected_at] : network.placed_open()) {
            if (connected_at < 0)
                continue;
            auto& hold = slot_holds[{cref, connected_at}];
            if (hold == 0)
                hold = draw(rng, 2000, 30000);
            if (hold > 0 && bus.now() - connected_at >= hold) {
                hold = -1;
                ++f.placed_cleared_by_slot;
                network.clear_placed(cref);
                say("the slot clears the call " + std::to_string(cref) + " a phone placed");
            }
        }
    }

    void start_calls() {
        if (bus.now() >= next_offer_at) {
            next_offer_at = bus.now() + draw(rng, 3000, 12000);
            offer();
        }
        for (int k = 0; k < phones_count; ++k) {
            Phone* p = bus.phones[k].get();
            Place& place = places[k];
            if (!p || p->tei < 0 || bus.now() < place.next_call_at)
                continue;
            place.next_call_at = bus.now() + draw(rng, 10000, 40000);
            bool const calling = std::any_of(place.calls.begin(), place.calls.end(),
                                             [](auto const& c) { return c.second.offer < 0; });
            if (calling)
                continue;
            q931_call* call = place_call(*p, false);
            place.calls[call] = PhoneCall{-1, -1, draw(rng, 2000, 30000)};
            ++f.placed;
            say("place " + std::to_string(k) + " (TEI " + std::to_string(p->tei) +
                ") places a call");
        }
    }

    void offer() {
        Offer o;
        o.at = bus.now();
        o.to_answer = draw(rng, 0, 3) != 0;
        o.answer_after = draw(rng, 500, 5000);
        o.give_up_after = draw(rng, 1000, 8000);
        o.reject = draw(rng, 0, 2) == 0;
        o.reject_cause = draw(rng, 0, 1) ? call_rejected : user_busy;
        long long const ringing_ms = o.to_answer ? o.answer_after : o.give_up_after;
        o.reject_after = draw(rng, 100, std::max(200LL, ringing_ms - 100));
        o.slot_clears = draw(rng, 0, 1) != 0;
        o.hold = draw(rng, 0, 2) ? draw(rng, 1000, 8000) : draw(rng, 12000, 30000);
        o.cref = network.offer();
        ++f.offered;
        say("the slot offers call " + std::to_string(o.cref) +
            (o.to_answer ? ", to be answered" : ", to be given up") +
            (o.reject ? ", rejected by a phone" : ""));
        offers.push_back(o);
    }

    // --------------------------------------------------------------------------------------
    // Episodes: links cut, phones restarting, phones unplugged and replaced.

    void start_episode() {
        if (bus.now() < next_episode_at)
            return;
        next_episode_at = bus.now() + draw(rng, 8000, 20000);
        long long const r = draw(rng, 0, 99);
        Episode const kind = r < 30   ? Episode::cut
                             : r < 36 ? Episode::cut_all
                             : r < 78 ? Episode::restart
                                      : Episode::unplug;
        int const k = pick(kind == Episode::restart);
        if (k < 0)
            return;
        Place& place = places[k];
        Phone* p = bus.phones[k].get();
        switch (kind) {
        case Episode::cut:
            place.cut_until = bus.now() + draw(rng, 4000, 9000);
            ++f.cuts;
            say("place " + std::to_string(k) + " (TEI " + std::to_string(p->tei) + ") cut for " +
                std::to_string(place.cut_until - bus.now()) + " ms");
            break;
        case Episode::cut_all: {
            long long const until = bus.now() + draw(rng, 4000, 9000);
            for (auto& [n, each] : places)
                each.cut_until = std::max(each.cut_until, until);
            ++f.cuts_all;
            say("every link cut for " + std::to_string(until - bus.now()) + " ms");
            next_offer_at = bus.now() + 100; // a call offered into the cut
            break;
        }
        case Episode::restart: {
            bool const mid_call = !p->idle();
            say("place " + std::to_string(k) + " (TEI " + std::to_string(p->tei) + ") restarts" +
                (mid_call ? " in the middle of a call" : ""));
            ++f.restarts;
            f.restarts_mid_call += mid_call;
            plug(k);
            break;
        }
        case Episode::unplug:
            say("place " + std::to_string(k) + " (TEI " + std::to_string(p->tei) + ") unplugged" +
                (p->idle() ? "" : " in the middle of a call"));
            ++f.unplugged;
            bus.unplug(k);
            place.calls.clear();
            place.cut_until = -1;
            place.plug_at = bus.now() + draw(rng, 1000, 20000);
            break;
        }
    }

    // A place with a phone, uncut; for a restart one with a call if there is one.
    int pick(bool in_call) {
        std::vector<int> candidates;
        std::vector<int> calling;
        for (int k = 0; k < phones_count; ++k) {
            Phone* p = bus.phones[k].get();
            if (!p || places[k].cut_until > bus.now() || p->tei < 0)
                continue;
            candidates.push_back(k);
            if (!p->idle())
                calling.push_back(k);
        }
        std::vector<int> const& from = in_call && !calling.empty() ? calling : candidates;
        if (from.empty())
            return -1;
        return from[draw(rng, 0, from.size() - 1)];
    }

    void plug(int k) {
        bus.replace(k);
        Place& place = places[k];
        place.calls.clear();
        place.cut_until = -1;
        place.plug_at = -1;
        place.next_call_at = bus.now() + draw(rng, 3000, 20000);
        fresh.push_back(bus.phones[k].get());
    }

    void run_places() {
        for (int k = 0; k < phones_count; ++k) {
            Place& place = places[k];
            if (place.plug_at >= 0 && bus.now() >= place.plug_at) {
                say("a new phone plugged in at place " + std::to_string(k));
                ++f.replaced;
                plug(k);
            }
        }
    }

    // --------------------------------------------------------------------------------------
    // What the run follows: the trail, new phones' TEIs, peaks.

    void say(std::string const& text) {
        char at[32];
        std::snprintf(at, sizeof at, "%9.3f ", bus.now() / 1000.0);
        trail.push_back(at + text);
    }

    static std::string describe(Message const& m) {
        std::string text = name_of_type(m.type) + " call " + std::to_string(m.cref & 0x7F) +
                           (m.cref & 0x80 ? "" : " (a phone's)");
        if (m.cause >= 0)
            text += " cause " + std::to_string(m.cause);
        if (m.call_state >= 0)
            text += " state " + std::to_string(m.call_state);
        return text;
    }

    void follow() {
        for (std::string const& line : log.lines())
            say("  our side: " + line);
        for (; sent_seen < network.messages.sent.size(); ++sent_seen) {
            SlotMessages::Sent const& m = network.messages.sent[sent_seen];
            Message message;
            message.cref = m.cref ^ 0x80;
            message.type = m.type;
            message.cause = m.cause;
            say("slot -> " + describe(message) + " #" + std::to_string(sent_seen) +
                (m.repeat_of >= 0 ? " repeating #" + std::to_string(m.repeat_of) : ""));
        }
        for (; did_seen < network.did.size(); ++did_seen) {
            Network::Timed const& d = network.did[did_seen];
            say(std::string("  the slot: ") + name_of(d.did) + " on call " +
                std::to_string(d.cref & 0x7F) + (d.cref & 0x80 ? " (a phone's)" : ""));
        }
        for (auto it = fresh.begin(); it != fresh.end();) {
            Phone* p = *it;
            if (p->tei < 0) {
                ++it;
                continue;
            }
            bool const old = teis_left.count(p->tei) != 0;
            f.old_teis += old;
            say("place " + std::to_string(p->index) + " got TEI " + std::to_string(p->tei) +
                (old ? ", one a phone left" : ""));
            it = fresh.erase(it);
        }
        for (auto const& p : bus.left)
            if (p->tei >= 0)
                teis_left.insert(p->tei);
        f.peak_table = std::max(f.peak_table, bus.network_side().open_calls());
        f.peak_kept = std::max(f.peak_kept, bus.network_side().kept_messages());
    }

    // --------------------------------------------------------------------------------------
    // Quiet moments.

    bool busy() const {
        if (network.open_calls() > 0)
            return true;
        for (auto const& [k, place] : places)
            if (place.cut_until > bus.now() || place.plug_at >= 0 || !bus.phones[k])
                return true;
        return false;
    }

    // Runs with no new calls and episodes until the bus is quiet.
    bool drain() {
        long long const start = bus.now();
        long long quiet_since = bus.now();
        while (bus.now() - start < drain_limit_ms) {
            step(false);
            if (busy() || last_message_at >= bus.now() - step_ms)
                quiet_since = bus.now();
            if (bus.now() - quiet_since >= quiet_ms)
                return true;
        }
        ADD_FAILURE() << "the bus never went quiet: " << network.open_calls()
                      << " calls open on the slot";
        print_trail(start - stretch_ms);
        return false;
    }

    void check_quiet() {
        ++f.quiet_checked;
        ISDN::LAPD_NT const& nt = bus.network_side();
        unsigned const kept = nt.kept_messages();
        unsigned const in_use = packet_pool_size - Packet_allocator::free_count() - in_use_at_start;
        unsigned kept_left = 0;
        std::string wrong;
        for (unsigned tei = first_tei; tei <= last_tei; ++tei) {
            unsigned const n = nt.kept_messages(static_cast<unsigned char>(tei));
            if (n == 0)
                continue;
            Phone const* holder = holding(tei);
            if (holder)
                wrong += " " + std::to_string(n) + " kept for TEI " + std::to_string(tei) +
                         ", held by the phone at place " + std::to_string(holder->index) + ";";
            else
                kept_left += n;
        }
        std::string not_idle;
        for (auto const& p : bus.phones)
            for (auto const& [cref, states] : p ? p->states : decltype(p->states){})
                if (states.back().second != null_state)
                    not_idle += " place " + std::to_string(p->index) + " (TEI " +
                                std::to_string(p->tei) + ") call " + std::to_string(cref) +
                                " in state " + std::to_string(states.back().second) + " since " +
                                std::to_string(states.back().first / 1000.0) + " s;";
        f.peak_kept_quiet = std::max(f.peak_kept_quiet, kept_left);
        char text[256];
        std::snprintf(text, sizeof text,
                      "quiet moment %d: table %u, kept %u (%u for TEIs phones left), pool blocks "
                      "in use %u, consistent %s",
                      f.quiet_checked, nt.open_calls(), kept, kept_left, in_use,
                      nt.consistent() ? "yes" : "no");
        say(text);
        bool const good = nt.open_calls() == 0 && wrong.empty() && in_use == kept &&
                          nt.consistent() && not_idle.empty() && kept == kept_left;
        std::ostringstream table;
        nt.describe_calls(table);
        EXPECT_EQ(0u, nt.open_calls()) << "at " << bus.now() / 1000.0 << " s: " << table.str();
        EXPECT_EQ("", wrong) << "at " << bus.now() / 1000.0 << " s";
        EXPECT_EQ(kept, kept_left);
        EXPECT_EQ(kept, in_use) << "at " << bus.now() / 1000.0 << " s";
        EXPECT_TRUE(nt.consistent()) << "at " << bus.now() / 1000.0 << " s";
        EXPECT_EQ("", not_idle) << "at " << bus.now() / 1000.0 << " s";
        if (!good) {
            ++f.quiet_failed;
            std::printf("%s\n", text);
            // What went on since the last quiet moment; a fault that outlives many of them is
            // told once.
            if (f.quiet_failed == 1)
                print_trail(last_quiet);
        }
        last_quiet = bus.now();
    }

    Phone const* holding(unsigned tei) const {
        for (auto const& p : bus.phones)
            if (p && p->tei == static_cast<int>(tei))
                return p.get();
        return nullptr;
    }

    void print_trail(long long since) const {
        char from[32];
        std::snprintf(from, sizeof from, "%9.3f ", since / 1000.0);
        std::printf("trail since %s s:\n", from);
        for (std::string const& line : trail)
            if (line.compare(0, 10, from) >= 0)
                std::printf("  %s\n", line.c_str());
        std::fflush(stdout);
    }

    // --------------------------------------------------------------------------------------
    // The judge.

    // The phone in the place at that time.
    Phone const* phone_at(int index, long long at) const {
        for (auto const& p : bus.left)
            if (p->index == index && p->plugged_at <= at && at < p->left_at)
                return p.get();
        Phone const* p = bus.phones[index].get();
        return p && p->plugged_at <= at ? p : nullptr;
    }

    // A call the slot's timers ended is excused when a phone that took part in it, or any phone
    // for an offer nobody answered, left the bus or lost a frame (a cut's or a random one)
    // while the call lasted.
    bool excused(Network::Timed const& d) const {
        long long start = -1;
        for (Network::Received const& r : network.received) {
            if (r.at > d.at)
                break;
            bool const setup = r.message.type == q931::setup;
            if ((d.cref & 0x80) && setup && r.message.cref == (d.cref & 0x7F))
                start = r.at;
        }
        if (!(d.cref & 0x80))
            for (Offer const& o : offers)
                if (o.cref == d.cref && o.at <= d.at)
                    start = o.at;
        if (start < 0)
            return false;
        // A link reset drops what the phone had not sent: its SABME or ours.
        auto const reset = [&](std::vector<Phone::Frame> const& frames) {
            return std::any_of(frames.begin(), frames.end(), [&](Phone::Frame const& frame) {
                return frame.at >= start && frame.at <= d.at && frame.bytes.size() == 3 &&
                       (frame.bytes[2] & ~0x10) == 0x6F;
            });
        };
        auto const shows = [&](Phone const& p) {
            return (p.left_at >= start && p.left_at <= d.at) || p.lost_between(start, d.at) > 0 ||
                   p.plugged_at > start || reset(p.up) || reset(p.down);
        };
        bool took_part = false;
        for (Network::Received const& r : network.received) {
            if (r.at < start || r.at > d.at || (r.message.cref ^ 0x80) != d.cref)
                continue;
            took_part = true;
            if (Phone const* p = phone_at(r.phone, r.at); p && shows(*p))
                return true;
        }
        if (took_part)
            return false;
        for (int k = 0; k < phones_count; ++k)
            if (Phone const* p = phone_at(k, start); p && !shows(*p))
                return false;
        return true;
    }

    Figures judge() {
        for (Network::Timed const& d : network.did) {
            ++f.did[d.did];
            bool const ends = d.did == Network::Did::t303_gave_up ||
                              d.did == Network::Did::t305_released ||
                              d.did == Network::Did::enquiries_unanswered ||
                              d.did == Network::Did::status_cleared;
            if (!ends)
                continue;
            ++f.timer_ends;
            if (excused(d)) {
                ++f.timer_ends_excused;
            } else {
                std::printf("unexcused: %s on call %d at %.3f s\n", name_of(d.did), d.cref & 0x7F,
                            d.at / 1000.0);
            }
        }
        for (auto const& p : bus.phones)
            if (p)
                f.not_idle += !p->idle();
        for (auto const* all : {&bus.phones, &bus.left})
            for (auto const& p : *all)
                if (p)
                    f.lost_at_random += static_cast<int>(p->lost.size());
        f.lost_at_random -= f.lost_to_cuts;
        f.slot_left = network.open_calls();
        f.ran_ms = bus.now();
        return f;
    }

    Bus bus;
    Network network;
    std::mt19937 rng;
    CapturedLog log;
    std::map<int, Place> places;
    std::vector<Offer> offers;
    std::map<std::pair<int, long long>, long long> slot_holds;
    std::vector<Phone*> fresh; // new phones yet to get a TEI
    std::set<int> teis_left;
    long long next_offer_at = 0;
    long long next_episode_at = 0;
    long long last_message_at = 0;
    long long last_quiet = 0;
    unsigned in_use_at_start = 0;
    std::size_t did_seen = 0;
    std::size_t sent_seen = 0;
    std::vector<std::string> trail;
    Figures f;
};

// What the slot did that each run must show: its timers and its answers to calls it does not
// hold.
constexpr Network::Did shown[] = {
    Network::Did::t303_repeated,        Network::Did::t305_released, Network::Did::t308_repeated,
    Network::Did::t308_gave_up,         Network::Did::enquired,      Network::Did::enquired_again,
    Network::Did::enquiries_unanswered, Network::Did::unknown_call,
};

std::string describe(Figures const& f) {
    std::string did;
    for (Network::Did what : shown)
        did += std::string(did.empty() ? "" : ", ") + name_of(what) + " " +
               std::to_string(f.did.count(what) ? f.did.at(what) : 0);
    char text[2048];
    std::snprintf(
        text, sizeof text,
        "%.1f virtual minutes. Offered %d calls: %d answered (cleared by the slot %d, by the "
        "phone %d), %d with a phone rejecting, %d given up by the caller. Phones placed %d "
        "(cleared by the phone %d, by the slot %d). The slot: %s; %d calls its timers ended, %d "
        "excused by the frames. Episodes: %d links cut, %d cuts of every link, %d restarts (%d "
        "in the middle of a call), %d unplugged, %d replaced, %d new phones on a TEI a phone "
        "left. Peak table %u, peak kept %u (%u at a quiet moment); %d quiet moments checked, %d "
        "failed. At the end: %d phones not idle, %d calls open on the slot. Frames lost: %d to "
        "cuts, %d at random",
        f.ran_ms / 60000.0, f.offered, f.answered, f.answered_cleared_by_slot,
        f.answered_cleared_by_phone, f.rejected, f.given_up, f.placed, f.placed_cleared_by_phone,
        f.placed_cleared_by_slot, did.c_str(), f.timer_ends, f.timer_ends_excused, f.cuts,
        f.cuts_all, f.restarts, f.restarts_mid_call, f.unplugged, f.replaced, f.old_teis,
        f.peak_table, f.peak_kept, f.peak_kept_quiet, f.quiet_checked, f.quiet_failed, f.not_idle,
        f.slot_left, f.lost_to_cuts, f.lost_at_random);
    return text;
}

struct Case {
    char const* name;
    double loss;
    unsigned seed;
};

void PrintTo(Case const& c, std::ostream* os) {
    *os << c.name;
}

class LongRunOnBus : public ::testing::TestWithParam<Case> {};

TEST_P(LongRunOnBus, EveryCallLeavesTheTableAndOnlyPhonesThatLeftKeepMessages) {
    Case const& c = GetParam();
    Figures const f = LongRun(c.loss, c.seed).run();
    std::printf("%s, seed %u: %s\n", c.name, c.seed, describe(f).c_str());
    std::fflush(stdout);
    EXPECT_GE(f.ran_ms, run_ms);
    EXPECT_GT(f.offered, 100);
    EXPECT_GT(f.answered, 0);
    EXPECT_GT(f.answered_cleared_by_slot, 0);
    EXPECT_GT(f.answered_cleared_by_phone, 0);
    EXPECT_GT(f.rejected, 0);
    EXPECT_GT(f.given_up, 0);
    EXPECT_GT(f.placed, 100);
    EXPECT_GT(f.placed_cleared_by_phone, 0);
    EXPECT_GT(f.placed_cleared_by_slot, 0);
    for (Network::Did what : shown)
        EXPECT_GT(f.did.count(what) ? f.did.at(what) : 0, 0) << name_of(what);
    EXPECT_GT(f.timer_ends, 0);
    EXPECT_EQ(f.timer_ends, f.timer_ends_excused);
    EXPECT_GT(f.cuts, 0);
    EXPECT_GT(f.cuts_all, 0);
    EXPECT_GT(f.restarts_mid_call, 0);
    EXPECT_GE(f.restarts, f.restarts_mid_call);
    EXPECT_GT(f.unplugged, 0);
    EXPECT_EQ(f.unplugged, f.replaced);
    EXPECT_GT(f.old_teis, 0);
    EXPECT_LE(f.peak_kept, kept_bound);
    EXPECT_LE(f.peak_kept_quiet, f.peak_kept);
    EXPECT_GT(f.peak_table, 0u);
    EXPECT_GE(f.quiet_checked, 10);
    EXPECT_EQ(0, f.quiet_failed);
    EXPECT_EQ(0, f.not_idle);
    EXPECT_EQ(0, f.slot_left);
    EXPECT_GT(f.lost_to_cuts, 0);
    EXPECT_EQ(c.loss > 0, f.lost_at_random > 0);
}

INSTANTIATE_TEST_SUITE_P(, LongRunOnBus,
                         ::testing::Values(Case{"NoLoss", 0.0, 4}, Case{"Loss3", 0.03, 5}),
                         [](auto const& info) { return std::string(info.param.name); });

#else

TEST(LongRunOnBus, NeedsLibpri) {
    GTEST_SKIP() << "libpri is not installed";
}

#endif

} // namespace
