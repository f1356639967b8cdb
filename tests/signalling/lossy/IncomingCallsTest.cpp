// Calls our basic-rate network side offers to libpri phones on one bus, through a relay that
// loses frames, in virtual time: every phone rings, one answers, the others are released; a
// phone dialling with overlap sending; a full bus whose last phone missed its TEI. The test
// plays the slot's layer 3 from what the slot can know, the messages alone, and judges by the
// phones' own call states.
#include "PhoneBus.h"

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
#include <limits>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

#ifdef HAVE_LIBPRI

using namespace phone_bus;
using namespace q931;

// libpri gives an answer up after T313 (4 s) without CONNECT ACKNOWLEDGE.
constexpr long long libpri_t313_ms = 4000;

// ---------------------------------------------------------------------------------------------
// Incoming calls.

constexpr int calls_per_run = 20;
// A call still going on this long after its offer has hung.
constexpr long long call_limit_ms = 40000;
constexpr long long gap_ms = 300;
// The slot's latency where several phones act at once.
constexpr long long slot_latency_ms = 30;

// What the test plans for one call, drawn from the run's seed.
struct Plan {
    bool answered = false;
    long long answer_after = 0;  // since the offer
    long long give_up_after = 0; // when unanswered
    int rejecting = 0;           // ringing phones that reject it first, at once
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
    long long rejected_at = -1;
    bool cleared = false;
    int answerer = -1;
    std::vector<int> rejecters;
    std::map<int, q931_call*> calls; // by phone, while its library holds the call
};

// Phones that act in one step: `rejecting` of them reject every call when it is not 0, two
// answer each call that is answered when `answering` is 2; the slot answers `latency_ms` after
// each message came up, so their messages are all up before its first answer.
struct Together {
    int rejecting = 0;
    int answering = 1;
    long long latency_ms = 0;
};

struct Figures {
    int calls = 0;
    int answered = 0;
    int given_up = 0;
    int rejected = 0;
    // Calls that several phones rejected at once, their DISCONNECTs all up before the slot's
    // first answer; the phones that rejected a call, those its RELEASE reached once, more than
    // once, and those that sent their own RELEASE when their T305 ran out.
    int rejected_together = 0;
    int rejecting = 0;
    int rejecters_released_once = 0;
    int rejecters_released_twice = 0;
    int rejecters_own_t305 = 0;
    int rang = 0;              // phones a call rang on, over all calls
    int kept = 0;              // answering phones that stayed active until the planned clearing
    int answers_timed_out = 0; // others whose lost frames kept CONNECT ACKNOWLEDGE past T313
    int late = 0;              // other phones not back in the null state within their allowance
    long long slowest = 0;     // the slowest of those clearings, ms
    long long slowest_allowed = 0;
    int after_reset = 0; // others late but within the time their own link reset took
    int links_given_up = 0;
    int hung = 0;    // phones left in a call
    int outside = 0; // messages of a call that reached a phone it did not ring on
    int connect_acks_elsewhere = 0;
    // The slot's RELEASE 26, each with its T308 repeat: those that reached exactly one phone
    // besides the answering one, two phones or more, the answering one, none.
    int releases_26 = 0;
    int repeats_26 = 0;
    int releases_26_down = 0; // our side put on a phone's link
    int releases_26_to_one = 0;
    int releases_26_to_several = 0;
    int releases_26_to_answerer = 0;
    int releases_26_unheard = 0;
    // Of those none heard: the relay lost every frame that carried them, or our side had no
    // phone left to send them to, one of the call's phones having cleared it already, or each
    // had had its own RELEASE 26 just before (the slot sent one more than it had responders).
    int unheard_lost = 0;
    int unheard_cleared = 0;
    int unheard_released = 0;
    // The phones an answered call rang on besides the answering one: those released once, more
    // than once, those that cleared the call themselves first (their own DISCONNECT or RELEASE,
    // or a link reset), and the rest.
    int not_chosen = 0;
    int released_once = 0;
    int released_twice = 0;
    int cleared_themselves = 0;
    // Of the phones not chosen that no RELEASE 26 reached, as their own frames show: those whose
    // DISCONNECT or RELEASE of the call went up, and of the others those whose link reset in
    // the call.
    int cleared_by_rejecting = 0;
    int cleared_by_reset = 0;
    int never_released = 0;
    int misroute_answers = 0; // STATUS 101 or 98, RELEASE COMPLETE 81 from a phone
    AnswerFigures answers;    // the slot's answers to one phone's message
    int lost = 0;             // frames the relay lost
    int table_left = 0;       // calls our side's routing table holds at the end
    int slot_left = 0;        // calls the slot holds open at the end
};

class IncomingCalls {
public:
    IncomingCalls(int phones, double loss, unsigned seed, Together together = {})
        : bus(phones, loss, seed), network(bus), rng(seed * 7919 + 1), together(together) {
        bus.slot = [this](Bytes const& m, int phone) { network.receive(m, phone); };
        network.latency_ms = together.latency_ms;
    }

    Figures run() {
        settle(bus, 3000);
        for (int k = 0; k < calls_per_run; ++k)
            run_call(draw());
        settle_links();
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
        plan.rejecting = together.rejecting > 0 ? together.rejecting : between(0, 2) == 0 ? 1 : 0;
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
            if (planned.rejecting > 0 && call.rejecters.empty() && call.answerer < 0 &&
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

    // The last call's frames may still wait for their acknowledgement when its phones and the
    // slot are done with it: the run ends once every link has carried no I frame unacknowledged
    // for an answer wait, and our side holds no part of a call, each of which may wait for the
    // slot's late answers till their time.
    void settle_links() {
        long long quiet_since = bus.now();
        for (long long const until = bus.now() + call_limit_ms; bus.now() < until;) {
            bus.step();
            network.run();
            run_phones(records.back());
            if (bus.now() % recovery_ms != 0)
                continue;
            bool const idle = std::all_of(bus.phones.begin(), bus.phones.end(), [](auto const& p) {
                std::vector<Exchange> const all = exchanges_of(*p);
                return std::all_of(all.begin(), all.end(),
                                   [](Exchange const& e) { return e.to >= 0; });
            });
            if (!idle || bus.network_side().open_calls() != 0)
                quiet_since = bus.now();
            else if (bus.now() - quiet_since >= recovery_ms)
                return;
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
            if (c && std::count(call.rejecters.begin(), call.rejecters.end(), phone) == 0 &&
                bus.phones[phone]->state_of(libpri_cref(call)) == call_received)
                found.push_back(phone);
        return found;
    }

    // One phone stays to answer or be given up on; the others reject the call in one step.
    void reject(CallRecord& call) {
        std::vector<int> candidates = ringing(call);
        if (candidates.size() < 2)
            return;
        if (call.plan.rejecting == 1) {
            call.rejecters.push_back(candidates[std::uniform_int_distribution<std::size_t>(
                0, candidates.size() - 1)(rng)]);
        } else {
            std::shuffle(candidates.begin(), candidates.end(), rng);
            std::size_t const n = std::min<std::size_t>(call.plan.rejecting, candidates.size() - 1);
            call.rejecters.assign(candidates.begin(), candidates.begin() + static_cast<long>(n));
        }
        call.rejected_at = bus.now();
        for (int phone : call.rejecters)
            pri_hangup(bus.phones[phone]->peer.pri, call.calls[phone], call.plan.reject_cause);
    }

    void answer(CallRecord& call) {
        std::vector<int> candidates = ringing(call);
        if (candidates.empty()) { // nobody heard the offer: the caller gives up
            call.plan.answered = false;
            call.plan.give_up_after = 0;
            return;
        }
        call.answerer =
            candidates[std::uniform_int_distribution<std::size_t>(0, candidates.size() - 1)(rng)];
        pri_answer(bus.phones[call.answerer]->peer.pri, call.calls[call.answerer], 0, 0);
        call.answer_at = bus.now();
        // Another phone answers in the same step. The phones' frames go up in the order of their
        // places, and the slot gets the call's first CONNECT first.
        if (together.answering < 2 || candidates.size() < 2)
            return;
        candidates.erase(std::find(candidates.begin(), candidates.end(), call.answerer));
        int const other =
            candidates[std::uniform_int_distribution<std::size_t>(0, candidates.size() - 1)(rng)];
        pri_answer(bus.phones[other]->peer.pri, call.calls[other], 0, 0);
        call.answerer = std::min(call.answerer, other);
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
    // The call's reference as the phones' messages of it carry it.
    static int on_link(CallRecord const& call) { return call.cref | 0x80; }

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
        for (CallRecord const& call : records) {
            f.calls += on_bus(call);
            Settled const how = settled(call);
            f.answered += how == Settled::answered;
            f.given_up += how == Settled::given_up;
            f.rejected += !call.rejecters.empty();
            judge_phones(call, f);
            judge_rejecters(call, f);
        }
        judge_messages(f);
        f.answers = judge_answers(bus, network, exchanges);
        f.table_left = static_cast<int>(bus.network_side().open_calls());
        f.slot_left = network.open_calls();
        for (auto const& p : bus.phones) {
            f.lost += static_cast<int>(p->lost.size());
            f.links_given_up += static_cast<int>(p->gave_up.size());
        }
        return f;
    }

    // Our side broadcast the slot's SETUP of the call on the bus.
    bool on_bus(CallRecord const& call) const {
        std::vector<SlotMessages::Sent> const& sent = network.messages.sent;
        return std::any_of(bus.phones.begin(), bus.phones.end(), [&](auto const& p) {
            return std::any_of(p->down.begin(), p->down.end(), [&](Phone::Frame const& frame) {
                int const n = carried(frame.bytes).number;
                return frame.bytes[1] >> 1 == 127 && n >= 0 &&
                       static_cast<std::size_t>(n) < sent.size() &&
                       sent[static_cast<std::size_t>(n)].type == setup &&
                       sent[static_cast<std::size_t>(n)].cref == call.cref &&
                       sent[static_cast<std::size_t>(n)].at >= call.offered_at;
            });
        });
    }

    // How the slot settled the call, by its own messages: it acknowledged an answer, or its
    // DISCONNECT gave the call up before any answer.
    enum class Settled { not_settled, answered, given_up };
    Settled settled(CallRecord const& call) const {
        for (SlotMessages::Sent const& s : network.messages.sent) {
            if (s.cref != call.cref || s.at < call.offered_at)
                continue;
            if (s.type == connect_acknowledge)
                return Settled::answered;
            if (s.type == disconnect)
                return Settled::given_up;
        }
        return Settled::not_settled;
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
                    recovery_ms + recovery_ms * exchanges.lost(*p, on_link(call),
                                                               call.answer_at - recovery_ms, left);
                kept = kept && reached >= 0 && reached - call.answer_at <= allowed;
                // libpri gives an answer up after T313 without CONNECT ACKNOWLEDGE.
                bool const timed_out = reached < 0 && allowed >= libpri_t313_ms;
                // An answer its link dropped before it reached the slot left the call to the
                // caller, who gave it up.
                if (settled(call) == Settled::answered) {
                    f.kept += kept;
                    f.answers_timed_out += timed_out;
                }
                continue;
            }
            if (call.reference_at < 0 || states.back().second != null_state)
                continue;
            long long const cleared = states.back().first;
            long long allowed =
                recovery_ms + recovery_ms * exchanges.lost(*p, on_link(call),
                                                           call.reference_at - recovery_ms,
                                                           cleared);
            long long const took = std::max(0LL, cleared - call.reference_at);
            // A link reset, which its own SABME shows, that found one of the call's exchanges
            // under way puts the clearing off until the link is back: an answer wait after the
            // reset, one more per frame of the call lost since.
            long long const reset =
                exchanges.reset(*p, on_link(call), given_up(*p), call.offered_at, cleared);
            long long const after_reset =
                reset - call.reference_at + recovery_ms +
                recovery_ms * exchanges.lost(*p, on_link(call), reset, cleared);
            if (reset >= 0 && took > allowed && took <= after_reset) {
                ++f.after_reset;
                allowed = after_reset;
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
        std::vector<SlotMessages::Sent> const& sent = network.messages.sent;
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
        // The phones each RELEASE 26 reached, its T308 repeat with it, by the first's number,
        // and the numbers of both.
        std::map<std::size_t, std::vector<int>> releases;
        std::map<std::size_t, std::vector<int>> numbers;
        for (std::size_t n = 0; n < sent.size(); ++n) {
            SlotMessages::Sent const& s = sent[n];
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
            if (s.type != release || s.cause != non_selected_user_clearing)
                continue;
            std::size_t const first = s.repeat_of >= 0 ? static_cast<std::size_t>(s.repeat_of) : n;
            (s.repeat_of >= 0 ? f.repeats_26 : f.releases_26) += 1;
            std::vector<int>& to = releases[first];
            to.insert(to.end(), reached[n].begin(), reached[n].end());
            numbers[first].push_back(static_cast<int>(n));
        }
        // (call reference, phone) of each release that reached exactly one phone, and the
        // phones that got one message twice.
        std::map<std::pair<int, int>, int> released;
        std::vector<std::size_t> unheard;
        for (auto& [first, phones] : releases) {
            int const answerer = by_cref.at(sent[first].cref & 0x7F)->answerer;
            std::vector<int> distinct = phones;
            std::sort(distinct.begin(), distinct.end());
            distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
            if (distinct.empty())
                unheard.push_back(first);
            else if (distinct.size() > 1)
                ++f.releases_26_to_several;
            else if (distinct[0] == answerer)
                ++f.releases_26_to_answerer;
            else
                ++f.releases_26_to_one;
            for (int phone : distinct)
                released[{sent[first].cref & 0x7F, phone}] += 1;
        }
        for (std::size_t n = 0; n < sent.size(); ++n) {
            std::vector<int> once = reached[n];
            std::sort(once.begin(), once.end());
            for (std::size_t k = 1; k < once.size(); ++k)
                if (once[k] == once[k - 1] && sent[n].type == release &&
                    sent[n].cause == non_selected_user_clearing)
                    released[{sent[n].cref & 0x7F, once[k]}] += 1;
        }
        // Those our side put on a phone's link, in a frame the relay carried or lost.
        for (auto const& [first, phones] : releases) {
            std::vector<int> const& group = numbers[first];
            f.releases_26_down +=
                std::any_of(bus.phones.begin(), bus.phones.end(), [&](auto const& p) {
                    return std::any_of(
                        p->down.begin(), p->down.end(), [&](Phone::Frame const& frame) {
                            return frame.bytes[1] >> 1 != 127 &&
                                   std::find(group.begin(), group.end(),
                                             carried(frame.bytes).number) != group.end();
                        });
                });
        }
        // By call reference, when each phone that cleared the call itself did so.
        std::map<int, std::vector<long long>> cleared_first;
        for (CallRecord const& call : records) {
            // An answer that died with the answering phone's link leaves the call to the
            // caller, who gives it up: the slot chose nobody.
            if (call.answerer < 0 || network.answered_at(call.cref) < 0)
                continue;
            for (auto const& p : bus.phones) {
                if (p->index == call.answerer || !p->states.count(libpri_cref(call)))
                    continue;
                ++f.not_chosen;
                int const got =
                    released.count({call.cref, p->index}) ? released.at({call.cref, p->index}) : 0;
                SelfCleared const itself = cleared_itself(*p, call);
                if (got == 1) {
                    ++f.released_once;
                } else if (got > 1) {
                    ++f.released_twice;
                } else if (itself.how == SelfCleared::not_shown) {
                    ++f.never_released;
                } else {
                    ++f.cleared_themselves;
                    cleared_first[call.cref].push_back(itself.at);
                }
                // Apart from the phones the test had reject the call: how the phone's own frames
                // show it ended the call, whoever it is.
                if (got > 0)
                    continue;
                bool const own = std::any_of(p->up.begin(), p->up.end(), [&](auto const& frame) {
                    Message const m = carried(frame.bytes).message;
                    return frame.at >= call.offered_at && m.cref == on_link(call) &&
                           (m.type == disconnect || m.type == release);
                });
                long long const ended = p->states.at(libpri_cref(call)).back().first;
                if (own)
                    ++f.cleared_by_rejecting;
                else if (exchanges.reset(*p, on_link(call), given_up(*p), call.offered_at, ended) >=
                         0)
                    ++f.cleared_by_reset;
            }
        }
        // A RELEASE 26 none heard went out in frames the relay lost, every one; or in none, as
        // one phone of the call had cleared it before the slot sent it, and the slot counted
        // that phone among those to release. Each such phone excuses one.
        for (std::size_t first : unheard) {
            ++f.releases_26_unheard;
            int frames = 0;
            int heard = 0;
            for (auto const& p : bus.phones)
                for (Phone::Frame const& frame : p->down) {
                    int const n = carried(frame.bytes).number;
                    if (frame.bytes[1] >> 1 == 127 ||
                        std::find(numbers[first].begin(), numbers[first].end(), n) ==
                            numbers[first].end())
                        continue;
                    ++frames;
                    heard += !frame.lost;
                }
            if (frames > 0) {
                f.unheard_lost += heard == 0;
                continue;
            }
            std::vector<long long>& phones = cleared_first[sent[first].cref & 0x7F];
            auto const before = std::find_if(phones.begin(), phones.end(),
                                             [&](long long at) { return at <= sent[first].at; });
            if (before != phones.end()) {
                phones.erase(before);
                ++f.unheard_cleared;
                continue;
            }
            CallRecord const& call = *by_cref.at(sent[first].cref & 0x7F);
            bool const each_released =
                std::all_of(bus.phones.begin(), bus.phones.end(), [&](auto const& p) {
                    return p->index == call.answerer || !p->states.count(libpri_cref(call)) ||
                           released_26_near(*p, sent, sent[first].cref, sent[first].at,
                                            numbers[first]);
                });
            f.unheard_released += each_released;
        }
        // A phone answers a RELEASE of a call it does not hold with RELEASE COMPLETE 81: one that
        // never had the call got another's, and so did one that had it, unless its frames of
        // that call show why it no longer held it.
        for (Network::Received const& r : network.received) {
            Message const& m = r.message;
            if (r.phone < 0)
                continue;
            // A message of its own call may cross the phone's own DISCONNECT or RELEASE.
            bool const own_clearing =
                m.call_state == disconnect_request || m.call_state == release_request;
            bool const bad =
                (m.type == status && (m.cause == wrong_state || m.cause == wrong_message) &&
                 !own_clearing) ||
                (m.type == release_complete && m.cause == invalid_call_reference &&
                 !excused_81(r, sent));
            f.misroute_answers += bad;
        }
    }

    // The phone that sent a RELEASE COMPLETE 81 had ended the call that RELEASE was of (the
    // offer of that value before it), and its own frames of that call show why the RELEASE
    // still reached it: the RELEASE answered a message of its own of the call, which our side
    // takes to its asker; its own DISCONNECT or RELEASE crossed a RELEASE the slot had sent
    // before it handled them; the RELEASE was sent again (the slot's T308, or our side's
    // clock) after an earlier one had reached it, and the relay lost frames of the call or its
    // link reset with the call's exchanges open between the two, which put its answer off or
    // dropped it; or its link gave up in the call, and libpri's own timer ended the call.
    bool excused_81(Network::Received const& r, std::vector<SlotMessages::Sent> const& sent) {
        Phone const* p = bus.sender_at(r.phone, r.at);
        CallRecord const* call = nullptr;
        for (CallRecord const& c : records)
            if (c.cref == (r.message.cref & 0x7F) && c.offered_at <= r.at)
                call = &c;
        if (!p || !call)
            return false;
        int const cref = on_link(*call);
        auto const states = p->states.find(libpri_cref(*call));
        if (states == p->states.end())
            return false;
        long long ended = -1; // when its library first ended the call
        for (auto const& [at, state] : states->second)
            if (at >= call->offered_at && state == null_state && ended < 0)
                ended = at;
        // The RELEASEs of the call that reached its library: the last is the one it answered.
        std::vector<Phone::Logged const*> releases;
        for (Phone::Logged const& got : p->received)
            if (got.message.type == release && got.message.cref == call->cref &&
                !got.message.flag && got.at >= call->offered_at && got.at <= r.at)
                releases.push_back(&got);
        if (ended < 0 || releases.empty())
            return false;
        auto const slot_message = [&](Phone::Logged const* got) -> SlotMessages::Sent const* {
            int const n = got->message.number;
            return n >= 0 && static_cast<std::size_t>(n) < sent.size()
                       ? &sent[static_cast<std::size_t>(n)]
                       : nullptr;
        };
        // A message of this phone's of the call, as the slot got it.
        auto const own = [&](int place, long long at, Message const& m) {
            return place >= 0 && at >= call->offered_at && bus.sender_at(place, at) == p &&
                   link_cref(*p, at, m) == cref;
        };
        long long const answered = releases.back()->at;
        int const n = releases.back()->message.number;
        if (auto const reply = network.replies.find(n);
            reply != network.replies.end() &&
            own(reply->second.phone, reply->second.asked_at, reply->second.asked))
            return true;
        for (Network::Received const& c : network.received) {
            if ((c.message.type != disconnect && c.message.type != release) || c.at > answered ||
                !own(c.phone, c.at, c.message))
                continue;
            bool const crossed =
                std::any_of(releases.begin(), releases.end(), [&](Phone::Logged const* got) {
                    SlotMessages::Sent const* s = slot_message(got);
                    return s && s->at <= c.at + network.latency_ms &&
                           !network.replies.count(got->message.number);
                });
            if (crossed)
                return true;
        }
        if (exchanges.reset(*p, cref, given_up(*p), call->offered_at, std::min(ended, answered)) >=
            0)
            return true;
        SlotMessages::Sent const* last = slot_message(releases.back());
        if (releases.size() < 2 || (last && last->repeat_of < 0))
            return false;
        long long const before = releases[releases.size() - 2]->at;
        return exchanges.lost(*p, cref, before, answered) > 0 ||
               exchanges.reset(*p, cref, link_resets(*p), before, answered) >= 0;
    }

    // How a phone not chosen ended the call before any RELEASE 26 reached it, as its own
    // frames show: the phone that rejected the call sent its DISCONNECT (or RELEASE), or the
    // phone reset its link while it held the call, and libpri's own timer ended the call.
    struct SelfCleared {
        enum How { not_shown, by_rejecting, by_reset } how = not_shown;
        long long at = -1;
    };

    // A link reset counts only when it found one of the call's exchanges open: it dropped what
    // the phone had not sent of the call.
    SelfCleared cleared_itself(Phone const& p, CallRecord const& call) {
        if (std::count(call.rejecters.begin(), call.rejecters.end(), p.index))
            for (Phone::Frame const& frame : p.up) {
                q931::Message const m = carried(frame.bytes).message;
                if (m.type >= 0 && (m.cref & 0x7F) == call.cref &&
                    (m.type == disconnect || m.type == release))
                    return {SelfCleared::by_rejecting, frame.at};
            }
        long long const ended = p.states.at(libpri_cref(call)).back().first;
        long long const reset =
            exchanges.reset(p, on_link(call), given_up(p), call.offered_at, ended);
        if (reset >= 0)
            return {SelfCleared::by_reset, reset};
        return {};
    }

    // The phones that rejected the call: together, before the slot's first answer; each
    // released by the slot once, none clearing on its own T305 for want of it.
    void judge_rejecters(CallRecord const& call, Figures& f) {
        f.rejected_together +=
            call.rejecters.size() > 1 &&
            up_before_first_answer(network, on_link(call), disconnect, [&](int phone, long long) {
                return std::count(call.rejecters.begin(), call.rejecters.end(), phone) != 0;
            }) > 1;
        std::vector<SlotMessages::Sent> const& sent = network.messages.sent;
        for (int phone : call.rejecters) {
            Phone const& p = *bus.phones[static_cast<std::size_t>(phone)];
            ++f.rejecting;
            std::vector<int> releases; // by the number of the first, its T308 repeat with it
            for (Phone::Logged const& r : p.received) {
                int const n = r.message.number;
                if (r.message.type != release || r.message.cref != call.cref || n < 0)
                    continue;
                int const first = sent[static_cast<std::size_t>(n)].repeat_of;
                releases.push_back(first >= 0 ? first : n);
            }
            std::sort(releases.begin(), releases.end());
            releases.erase(std::unique(releases.begin(), releases.end()), releases.end());
            f.rejecters_released_once += releases.size() == 1;
            f.rejecters_released_twice += releases.size() > 1;
            // Its RELEASE after its DISCONNECT with no RELEASE of the slot between.
            long long disconnected = -1;
            bool released = false;
            for (Phone::Logged const& m : p.sent) {
                if (m.message.cref != call.cref)
                    continue;
                if (m.message.type == disconnect && disconnected < 0)
                    disconnected = m.at;
                if (m.message.type == release && disconnected >= 0 && !released) {
                    released = true;
                    f.rejecters_own_t305 += std::none_of(
                        p.received.begin(), p.received.end(), [&](Phone::Logged const& r) {
                            return r.message.type == release && r.message.cref == call.cref &&
                                   r.at >= disconnected && r.at <= m.at;
                        });
                }
            }
        }
    }

    Bus bus;
    Network network;
    std::mt19937 rng;
    std::vector<CallRecord> records;
    Together together;
    CallExchanges exchanges;
};

std::string describe(Figures const& f) {
    char text[2048];
    std::snprintf(
        text, sizeof text,
        "%d calls: %d answered, %d given up, %d with a phone rejecting; rang %d times; answering "
        "phone kept %d (%d timed out on lost frames); others late %d (slowest %.2f s of %.2f s "
        "allowed), %d within their own link reset (%d links given up); hung %d; outside %d; "
        "CONNECT ACK elsewhere %d; RELEASE 26 %d (%d repeated after T308, %d put on a phone's "
        "link): %d to one phone, %d to several, %d to the answering phone, %d to none (%d lost on "
        "the bus, %d with a phone cleared already, %d with each released just before); phones not "
        "chosen %d: released once %d, more than once %d, cleared the call themselves %d (%d by "
        "their own DISCONNECT or RELEASE, %d by a link reset), never released %d; misroute "
        "answers %d; %s; frames lost %d; left open: %d calls in our routing table, %d in the "
        "slot",
        f.calls, f.answered, f.given_up, f.rejected, f.rang, f.kept, f.answers_timed_out, f.late,
        f.slowest / 1000.0, f.slowest_allowed / 1000.0, f.after_reset, f.links_given_up, f.hung,
        f.outside, f.connect_acks_elsewhere, f.releases_26, f.repeats_26, f.releases_26_down,
        f.releases_26_to_one, f.releases_26_to_several, f.releases_26_to_answerer,
        f.releases_26_unheard, f.unheard_lost, f.unheard_cleared, f.unheard_released, f.not_chosen,
        f.released_once, f.released_twice, f.cleared_themselves, f.cleared_by_rejecting,
        f.cleared_by_reset, f.never_released, f.misroute_answers, describe(f.answers).c_str(),
        f.lost, f.table_left, f.slot_left);
    return text;
}

struct Case {
    char const* name;
    int phones;
    double loss;
    std::vector<unsigned> seeds;
    Together together = {};
};

void PrintTo(Case const& c, std::ostream* os) {
    *os << c.name;
}

class IncomingCallsOnBus : public ::testing::TestWithParam<Case> {};

TEST_P(IncomingCallsOnBus, OnePhoneAnswersAndTheOthersAreReleased) {
    Case const& c = GetParam();
    for (unsigned seed : c.seeds) {
        Figures const f = IncomingCalls(c.phones, c.loss, seed, c.together).run();
        std::printf("%s, seed %u: %s\n", c.name, seed, describe(f).c_str());
        std::fflush(stdout);
        SCOPED_TRACE("seed " + std::to_string(seed));
        // Every call offered went out on the bus, and the slot settled each once.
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
        EXPECT_LE(f.after_reset, f.links_given_up);
        EXPECT_EQ(0, f.hung);
        EXPECT_EQ(0, f.outside);
        EXPECT_EQ(0, f.connect_acks_elsewhere);
        // Each RELEASE 26 our side puts on a phone's link reaches one phone the call rang on,
        // unless the relay lost it, and each phone not chosen gets one, unless it cleared the
        // call first.
        EXPECT_GT(f.releases_26_to_one, 0);
        EXPECT_EQ(f.releases_26_down, f.releases_26_to_one + f.releases_26_to_several +
                                          f.releases_26_to_answerer + f.unheard_lost);
        EXPECT_LE(f.repeats_26, f.releases_26);
        EXPECT_EQ(0, f.releases_26_to_several);
        EXPECT_EQ(0, f.releases_26_to_answerer);
        EXPECT_GT(f.not_chosen, 0);
        EXPECT_EQ(f.not_chosen, f.releases_26_to_one + f.cleared_themselves);
        EXPECT_EQ(f.releases_26_to_one, f.released_once);
        EXPECT_EQ(0, f.released_twice);
        EXPECT_EQ(0, f.never_released);
        // Each phone that cleared the call itself, and each RELEASE 26 none heard, as the
        // frames of that call show it: the phones the test had reject the call, or whose link
        // gave up, are those whose own frames show a clearing.
        EXPECT_EQ(f.cleared_themselves, f.cleared_by_rejecting + f.cleared_by_reset);
        EXPECT_LE(f.cleared_by_rejecting, f.rejected);
        EXPECT_LE(f.cleared_by_reset, f.links_given_up);
        EXPECT_LE(f.cleared_themselves, f.rejected + f.links_given_up);
        EXPECT_EQ(f.releases_26_unheard, f.unheard_lost + f.unheard_cleared + f.unheard_released);
        EXPECT_EQ(0, f.misroute_answers);
        // Each answer of the slot to one phone's message reaches that phone, unless the frames
        // show why not.
        std::string wrong;
        for (std::string const& line : f.answers.wrong)
            wrong += "\n  " + line;
        EXPECT_GT(f.answers.reached, 0);
        EXPECT_EQ(0, f.answers.elsewhere) << wrong;
        EXPECT_EQ(f.answers.answers, f.answers.reached + f.answers.left + f.answers.over +
                                         f.answers.reset + f.answers.lost + f.answers.released +
                                         f.answers.removed + f.answers.displaced)
            << wrong;
        EXPECT_EQ(0, f.table_left);
        EXPECT_EQ(0, f.slot_left);
        if (c.loss > 0) {
            EXPECT_GT(f.lost, 0);
            continue;
        }
        // Nothing to recover from: every phone hears every offer, no link resets, and only
        // a phone the slot counted is ever released. Two phones answering at once make the slot
        // send one RELEASE 26 more than it has responders left, or count a phone that rejected
        // meanwhile: our side holds those back, and the slot sends them again after T308.
        EXPECT_EQ(0, f.lost);
        EXPECT_EQ(f.calls * c.phones, f.rang);
        EXPECT_EQ(0, f.answers_timed_out);
        EXPECT_EQ(0, f.links_given_up);
        if (c.together.answering < 2) {
            EXPECT_EQ(f.releases_26, f.releases_26_to_one);
            EXPECT_EQ(0, f.repeats_26);
            EXPECT_EQ(f.answers.answers, f.answers.reached);
        } else {
            EXPECT_GT(f.unheard_released, 0);
            EXPECT_EQ(f.releases_26, f.releases_26_to_one + f.unheard_cleared + f.unheard_released);
            EXPECT_LE(f.repeats_26, f.unheard_cleared + f.unheard_released);
            EXPECT_EQ(f.answers.answers, f.answers.reached + f.answers.released);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    , IncomingCallsOnBus,
    ::testing::Values(Case{"TwoPhones", 2, 0.0, {1, 2}}, Case{"FourPhones", 4, 0.0, {1, 2}},
                      Case{"EightPhones", 8, 0.0, {1, 2}},
                      Case{"TwoPhonesLoss3", 2, 0.03, {1, 2, 3, 4, 5, 6, 7, 8}},
                      Case{"FourPhonesLoss3", 4, 0.03, {1, 2, 3, 4, 5, 6, 7, 8}},
                      Case{"EightPhonesLoss3", 8, 0.03, {1, 2, 3, 4, 5, 6, 7, 8}},
                      Case{"FourPhonesTwoAnswering", 4, 0.0, {1, 2}, {0, 2, slot_latency_ms}},
                      Case{"EightPhonesTwoAnswering", 8, 0.0, {1, 2}, {0, 2, slot_latency_ms}}),
    [](auto const& info) { return std::string(info.param.name); });

// All phones but one reject each call at once, and the slot answers a little after each message
// came up: every DISCONNECT is up before its first RELEASE, and each must reach the phone whose
// DISCONNECT it answers, once, before that phone's own T305 runs out.
struct Rejecting {
    char const* name;
    int phones;
    std::vector<unsigned> seeds;
};

void PrintTo(Rejecting const& c, std::ostream* os) {
    *os << c.name;
}

std::string describe_rejecting(Figures const& f) {
    char text[1024];
    std::snprintf(text, sizeof text,
                  "%d calls: %d answered, %d given up; %d rejected by several phones at once, all "
                  "up before the slot's first answer; %d phones rejecting: released once %d, more "
                  "than once %d, on their own T305 %d; %s; misroute answers %d; hung %d; left "
                  "open: %d calls in our routing table, %d in the slot",
                  f.calls, f.answered, f.given_up, f.rejected_together, f.rejecting,
                  f.rejecters_released_once, f.rejecters_released_twice, f.rejecters_own_t305,
                  describe(f.answers).c_str(), f.misroute_answers, f.hung, f.table_left,
                  f.slot_left);
    return text;
}

class IncomingCallsOnBusRejectedAtOnce : public ::testing::TestWithParam<Rejecting> {};

TEST_P(IncomingCallsOnBusRejectedAtOnce, EachRejectingPhoneGetsItsOwnReleaseOnce) {
    Rejecting const& c = GetParam();
    for (unsigned seed : c.seeds) {
        Figures const f =
            IncomingCalls(c.phones, 0.0, seed, {c.phones - 1, 1, slot_latency_ms}).run();
        std::printf("%s, seed %u: %s\n", c.name, seed, describe_rejecting(f).c_str());
        std::fflush(stdout);
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::string wrong;
        for (std::string const& line : f.answers.wrong)
            wrong += "\n  " + line;
        EXPECT_EQ(calls_per_run, f.calls);
        EXPECT_EQ(f.calls, f.answered + f.given_up);
        EXPECT_GT(f.answered, 0);
        EXPECT_GT(f.given_up, 0);
        EXPECT_EQ(f.calls, f.rejected_together);
        EXPECT_EQ(f.calls * (c.phones - 1), f.rejecting);
        EXPECT_EQ(f.rejecting, f.rejecters_released_once);
        EXPECT_EQ(0, f.rejecters_released_twice);
        EXPECT_EQ(0, f.rejecters_own_t305);
        EXPECT_EQ(f.answers.answers, f.answers.reached) << wrong;
        EXPECT_EQ(0, f.answers.elsewhere) << wrong;
        EXPECT_EQ(0, f.answers.unheard) << wrong;
        EXPECT_EQ(0, f.misroute_answers);
        EXPECT_EQ(0, f.hung);
        EXPECT_EQ(0, f.table_left);
        EXPECT_EQ(0, f.slot_left);
    }
}

INSTANTIATE_TEST_SUITE_P(, IncomingCallsOnBusRejectedAtOnce,
                         ::testing::Values(Rejecting{"ThreeOfFour", 4, {1, 2}},
                                           Rejecting{"SevenOfEight", 8, {1, 2}}),
                         [](auto const& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Calls the phones place.

// The events of the phone's call since the last look.
std::vector<PriPeer::Event> new_events(Phone& p) {
    std::vector<PriPeer::Event> found(p.peer.events.begin() + static_cast<long>(p.events_seen),
                                      p.peer.events.end());
    p.events_seen = p.peer.events.size();
    return found;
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
// the TEI our side gave it is found unused and given again. An unanswered check is asked a
// second time before the TEI is freed (Q.921 5.3.5), so that takes two check windows.
TEST(PhoneOnBus, LastPhoneOfAFullBusGetsItsTeiAfterMissingTheAssignment) {
    constexpr int last = 7;
    Bus bus(8, 0.0, 1);
    Network network(bus);
    bus.slot = [&](Bytes const& m, int phone) { network.receive(m, phone); };
    bool missed = false;
    bus.also_lose = [&](Phone const& p, Bytes const& frame, bool up) {
        bool const assigned = frame.size() == 8 && frame[0] == 0xFE && frame[6] == 2 &&
                              (frame[4] | frame[5] << 8) == p.ri;
        if (up || p.index != last || !assigned || missed)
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
    EXPECT_LE(took, 9000);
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
