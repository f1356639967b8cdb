// An hour of calls both ways on four libpri phones on our basic-rate network side,
// in virtual time, through a relay that loses frames: the slot offers calls that one phone
// answers, one phone or several at once reject or the caller gives up on, and puts the phones'
// own calls through; either side clears; the slot asks the state of calls it has heard nothing
// of and clears those whose enquiries go unanswered. Its link to our side carries each message
// either way in a time of its own, in order, as one TCP stream on a loaded host would: at once,
// within 1-20 ms or 20-150 ms, or within 5-30 ms with a spike of 300-900 ms now and then, so the
// messages of several phones can be up before its first answer. It numbers its offers by the
// lowest value free, or in turn through all 127; our side must never run out of values on the
// bus for them. The seed picks the course and the numbering. Meanwhile links
// are cut for seconds, phones restart in the middle of their calls and phones are unplugged for
// good and replaced; a phone's RELEASE of an offer the caller gave up is lost and its link cut
// until its library resets it; a phone's response to an offer is lost until after the caller
// gave up, so that it comes up to a call the slot has cleared or is clearing; a phone in an
// answered call answers none of our side's TEI check, which frees its TEI, while the slot clears
// the call. The run stops taking calls now and then until the bus is quiet: then our side must
// hold no call, keep messages only for TEIs that phones had and no phone holds, hold no packet
// buffer but those, every phone must be idle, and each answer of the slot to one phone's message
// must have reached that phone unless the frames show why not: our side may send an offer on the
// bus with a value of its own, so the phones' side of an offer is judged by the value its
// broadcast SETUP carried, and the slot's by the slot's. Every call of every phone must be
// back in the Null state within Q.931's bounds of what last moved it, and a call the slot's
// timers end is excused only by the phone it awaited leaving during the call, or resetting its
// link while the timer ran. An answer of the slot's that reaches another phone fails the run where
// the order our side put the questions up in decides its route, on every course of the slot's
// link; one alike to what the phone it reached was owed, of questions the slot may have read in
// another order, between phones of an offer all being cleared, is counted, by its kind, as a rate
// that must stay low.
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

// Calls and episodes start during a stretch; then the run waits for the bus to be quiet.
constexpr long long stretch_ms = 90000;
// Quiet: no call open on the slot, no cut, every place taken, and no layer-3 message on the bus
// for longer than any timer that could still move a call: our table's own clearing of a
// responder that answers nothing (T305, then T308, each with its slack), which outlasts libpri's
// T305 and the slot's, and our link's supervision giving a silent link up (T203 and N200 × T200,
// 13 s).
constexpr long long quiet_ms = ISDN::CallTable::clearing_ms + 5000;
static_assert(quiet_ms > t305_ms + t308_ms, "no phone's clearing outlasts a quiet moment");
// How long a message takes on the link between the slot and our side, either way: from `low`
// to `high` ms, and a share of the messages from `spike_low` to `spike_high`.
struct Course {
    char const* name;
    long long low;
    long long high;
    double spikes = 0.0;
    long long spike_low = 0;
    long long spike_high = 0;
};
constexpr Course courses[] = {{"at once", 0, 0},
                              {"1-20 ms", 1, 20},
                              {"20-150 ms", 20, 150},
                              {"spiky", 5, 30, 0.02, 300, 900}};
constexpr int courses_count = static_cast<int>(sizeof courses / sizeof courses[0]);
// The kind of a misroute the input cannot decide on any course: of responses, or reports of a
// phone still offered the call, that went up as the slot gave the offer up, which it read before
// its DISCONNECT.
constexpr char read_around_kind[] = ", its question up with the asker's as the slot gave up";
// Of alike answers to questions up within a millisecond.
constexpr char together_kind[] = ", its own question up with the asker's";
// A phone whose RELEASE the relay loses is cut off until its library has reset its link.
constexpr long long reset_cut_ms = gives_up_ms + 1000;
// The relay loses a phone's response to an offer until a while after the caller gave up, at
// most this long after the offer: each loss puts it off by one answer wait of the phone's link,
// which goes on trying as long as our side answers its polls. It comes up while the slot still
// clears the call, or after, within N200 x T200 of the slot's DISCONNECT, as a frame lost
// and sent again would.
constexpr long long late_response_limit_ms = 8000;
constexpr long long late_response_after_ms = gives_up_ms - recovery_ms;
// The relay lets a phone whose TEI our side freed be heard again this long after.
constexpr long long freed_kept_ms = 200;
// The longest a phone whose TEI our side freed is followed until its call is over.
constexpr long long freeing_limit_ms = 90000;
// The slot's calls close by its own timers within this of the stretch's end.
constexpr long long drain_limit_ms = 240000;
// What kept messages may hold of the packet pool.
constexpr unsigned kept_bound = 64;
// Misroutes counted per 1,000 phone calls judged: the slot answering alike questions in another
// order than ours gives a few at worst, a table routing answers to the wrong question tens.
constexpr double counted_bound = 10.0;

long long draw(std::mt19937& rng, long long low, long long high) {
    return std::uniform_int_distribution<long long>(low, high)(rng);
}

// What one run is: its name, the relay's loss, the seed of every draw, the phones on the bus
// and the virtual minutes of calls.
struct Case {
    std::string name;
    double loss;
    unsigned seed;
    int phones = 4;
    int minutes = 60;
    // After ten checks found no phone in an answered call holding nothing else, one that holds
    // its own calls too may miss a check.
    bool frees_busy_phones = true;
    // The course of the slot's link, and whether it numbers its offers in turn rather than by the
    // lowest value free; -1 for the seed's choice.
    int course = -1;
    int in_turn = -1;

    int course_used() const { return course >= 0 ? course : static_cast<int>(seed / 2 % 4); }
    bool in_turn_used() const { return in_turn >= 0 ? in_turn != 0 : seed / 8 % 2 != 0; }
};

// A call the slot offers, as the test plans it. Our side may send it on the bus with another
// value than the slot's: the phones see and answer it with that one.
struct Offer {
    int cref = 0;   // the slot's
    int bus = -1;   // the phones', as our broadcast SETUP carried it; -1 before it went down
    int setup = -1; // the slot's first SETUP of it, by number
    long long at = 0;
    bool to_answer = false;
    long long answer_after = 0;
    long long give_up_after = 0; // when unanswered
    int rejecting = 0;           // phones that reject it at once
    long long reject_after = 0;
    bool answered = false; // as the slot got it
    int reject_cause = call_rejected;
    bool slot_clears = false;
    long long hold = 0;
    // When the caller gives up, the RELEASE of a ringing phone other than the first is lost.
    bool release_lost = false;
    // One phone's response to it is lost until the caller gave up: it comes up after the
    // slot's DISCONNECT.
    bool late_response = false;
    long long late_after = 0;  // the caller gave up
    long long late_until = -1; // the phone's link may still be sending its response
    long long given_up_at = -1;
    Phone* answerer = nullptr;
    int answerer_tei = -1; // as it answered
    std::vector<Phone*> rejecters;
    long long rejected_at = -1;
    bool given_up = false;
    bool cleared = false; // by the planned side, or as a TEI freed in it has it
    bool done = false;
};

// A phone's RELEASE that the relay lost, cutting its link.
struct LostRelease {
    Phone const* phone;
    int cref; // on the bus
    long long at;
};

// A phone in an answered call that answers none of our side's TEI check: its TEI is freed, and
// the slot clears the call meanwhile. The slot's DISCONNECT goes on the link while our side still
// holds the TEI, and is handed back when the TEI is freed, or goes once it is freed and is kept.
struct Freeing {
    int place;
    Phone const* phone;
    int tei;
    int cref; // the slot's
    int bus;  // the phone's
    bool clear_during;
    long long started; // our side's check
    long long freed_at = -1;
    int disconnect = -1; // the slot's, by number
    bool losing = true;  // the relay loses the phone's frames but for our TEI management
    bool done = false;
};

// One call of a phone as its user handles it.
struct PhoneCall {
    int offer = -1; // the call reference on the bus of an offered call; -1 for the phone's own
    long long hang_up_at = -1;
    long long hold = 0;     // of its own call, from the answer
    long long rang_at = -1; // an offered call's SETUP reached the phone
};

// A place on the bus and the phone in it.
struct Place {
    std::map<q931_call*, PhoneCall> calls;
    long long next_call_at = 0;
    long long cut_until = -1;
    long long plug_at = -1; // an unplugged phone's replacement
    int lose_release = -1;  // the offer (on the bus) whose RELEASE from the phone the relay loses
    long long lose_until = -1;
    // The offer (by its place in the run's list) whose CALL PROCEEDING and ALERTING from the phone
    // the relay loses until its caller gave up.
    int lose_response = -1;
    int freeing = -1; // its TEI freed in an answered call, while that goes on
};

enum class Episode { cut, cut_all, restart, unplug };

struct Figures {
    int offered = 0;
    int answered = 0;
    int rejected = 0;
    // Offers that several phones rejected within milliseconds, their DISCONNECTs all up before
    // the slot's first answer to one of them.
    int rejected_together = 0;
    int given_up = 0;
    // Offers whose end the slot's own record tells otherwise: it took a CONNECT of one no phone
    // answered here, or none of one a phone did, or heard a rejection of one no phone rejected.
    int outcomes_unlike = 0;
    // Offers our side sent on the bus with a value of its own, not the slot's; T303 repeats of
    // the slot's SETUP that went with the first's value, and those that did not.
    int own_bus_values = 0;
    int repeats_kept = 0;
    int repeats_moved = 0;
    // Offers given up whose RELEASE from a ringing phone the relay lost, the phone then
    // resetting its link.
    int releases_lost_reset = 0;
    // Offers a phone's response to which came up only after the caller gave up.
    int late_responses = 0;
    // Our side found no value free on the bus for an offer.
    int no_value_free = 0;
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
    int restarts_mid_call = 0;
    int unplugged = 0;
    int old_teis = 0; // new phones that got a TEI a phone had left
    // TEIs our side freed in an answered call that the slot cleared meanwhile; the phones its
    // DISCONNECT then reached, and those whose RELEASE reached the slot.
    int teis_freed = 0;
    int freed_clearing_reached = 0;
    int freed_release_up = 0;
    // Of those, phones that took a new TEI before they came back on the old one, those whose
    // link was reset with their RELEASE unacknowledged, the relay having lost it, and
    // those whose TEI our side removed as they spoke on it again, a full bus having no room,
    // ending the call toward the slot itself.
    int freed_new_tei = 0;
    int freed_release_reset = 0;
    int freed_removed = 0;
    int freed_busy = 0; // checks that freed a phone holding its own calls too
    unsigned peak_table = 0;
    unsigned peak_kept = 0;
    unsigned peak_kept_quiet = 0; // kept for TEIs phones left, at a quiet moment
    int quiet_checked = 0;
    int stretches = 0; // each followed by a pause that must end quiet
    // Each call of each phone, out of the Null state until back in it, judged by Q.931's time
    // bounds; those that ended late or never.
    int phone_calls_judged = 0;
    int late_ends = 0;
    int left_by_reset = 0;
    AnswerFigures answers; // the slot's answers to one phone's message
    int dropped = 0;       // of those, reached no phone and the frames do not tell why
    // Of those that reached another phone, those the input decides, and those it cannot, by
    // kind.
    int misroutes_failing = 0;
    int misroutes_counted = 0;
    std::map<std::string, int> misroute_kinds;
    int lost_at_random = 0;
    int lost_to_cuts = 0; // to cuts and to the relay's losses on purpose
    long long ran_ms = 0;
};

char const* name_of(Network::Did did) {
    switch (did) {
    case Network::Did::t303_repeated:
        return "T303 repeats";
    case Network::Did::t303_gave_up:
        return "T303 gave up";
    case Network::Did::all_responders_cleared:
        return "cleared as every responder did";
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
    explicit LongRun(Case const& c)
        : phones_count(c.phones), run_ms(c.minutes * 60000LL),
          frees_busy_phones(c.frees_busy_phones), course(courses[c.course_used()]),
          bus(c.phones, c.loss, c.seed), network(bus), rng(c.seed * 7919 + 3),
          link(c.seed * 104729 + 11) {
        network.supervises = true;
        network.lowest_free = !c.in_turn_used();
        network.link_ms = [this] {
            if (course.spikes > 0 && std::bernoulli_distribution(course.spikes)(link))
                return draw(link, course.spike_low, course.spike_high);
            return draw(link, course.low, course.high);
        };
        network.ends_with_first_clearing = true;
        // A late response comes up after the caller gave up, not after a new offer of the value:
        // the phone would take the new SETUP for its call and ignore it.
        network.held = [this](int cref) {
            for (auto const& [k, place] : places)
                if (place.lose_response >= 0 &&
                    static_cast<std::size_t>(place.lose_response) < offers.size() &&
                    offers[static_cast<std::size_t>(place.lose_response)].cref == cref)
                    return true;
            return std::any_of(offers.begin(), offers.end(), [&](Offer const& o) {
                return o.cref == cref && bus.now() < o.late_until;
            });
        };
        // Half the runs meet a slot that ends what it does not hold with RELEASE COMPLETE.
        network.unknown_completes = c.seed % 2 == 1;
        // LONG_RUN_LOG=3 puts every frame of our side's links in the trails.
        char const* const log = std::getenv("LONG_RUN_LOG");
        bus.set_log(log ? static_cast<unsigned>(std::atoi(log)) : 1u);
        bus.slot = [this](Bytes const& m, int phone) {
            std::string const from = phone < 0 ? "our side"
                                               : "place " + std::to_string(phone) + " (TEI " +
                                                     std::to_string(bus.phones[phone]->tei) + ")";
            say("slot <- " + from + ": " + describe(parse(m)));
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
            ++f.stretches;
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
    // The relay: cuts, the RELEASE it loses on purpose, the phone that answers none of a TEI
    // check, and every I frame seen, so quiet means quiet.
    bool relay(Phone const& p, Bytes const& frame, bool up) {
        long long const now = bus.now();
        if (frame.size() >= 4 && frame[0] >> 2 == 0 && !(frame[2] & 1))
            last_message_at = now;
        Place& place = places[p.index];
        int const tei = frame.size() >= 2 ? frame[1] >> 1 : -1;
        bool const management = frame.size() == 8 && frame[0] >> 2 == 63;
        if (management && !up && frame[6] == 4 && frame[7] >> 1 == 127 && check_seen != now) {
            check_seen = now;
            free_tei_in_call();
        }
        if (up && place.lose_release >= 0) {
            Message const m = carried(frame).message;
            if (m.type == release && m.cref == (place.lose_release | 0x80)) {
                lost_releases.push_back({&p, place.lose_release, now});
                say("the relay loses the RELEASE of place " + std::to_string(p.index) +
                    " and cuts its link for " + std::to_string(reset_cut_ms) + " ms");
                place.lose_release = -1;
                place.cut_until = now + reset_cut_ms;
            }
        }
        // The phone whose TEI our side frees hears our checks, and nothing of it is heard.
        bool const freeing =
            place.freeing >= 0 && freeings[place.freeing].losing && (up || !management);
        bool const cut = place.cut_until > now || freeing;
        if (cut && (up || tei == 127 || tei == p.tei))
            note_cut(p, now);
        if (up && !cut && place.lose_response >= 0) {
            Offer const& o = offers[static_cast<std::size_t>(place.lose_response)];
            Message const m = carried(frame).message;
            if ((m.type == call_proceeding || m.type == alerting) && o.bus >= 0 &&
                m.cref == (o.bus | 0x80)) {
                say("the relay loses the " + name_of_type(m.type) + " of place " +
                    std::to_string(p.index) + " for " + name(o));
                ++f.lost_to_cuts;
                return true;
            }
        }
        // The TEI procedure's frames (Q.921 Table 8), each once.
        if (management && (up || p.index == first_place())) {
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

    // The frames the relay cut of a phone's link or for it, and the times our side held no TEI
    // for it, as spans of time: after one, the phone's link and ours recover within T203 and
    // N200 × T200.
    void note_cut(Phone const& p, long long now) {
        auto& spans = cut_spans[&p];
        if (!spans.empty() && now - spans.back().second <= 2 * recovery_ms)
            spans.back().second = now;
        else
            spans.emplace_back(now, now);
    }

    int first_place() const {
        for (int k = 0; k < phones_count; ++k)
            if (bus.phones[k])
                return k;
        return -1;
    }

    void step(bool busy) {
        taking_calls = busy;
        bus.step();
        follow_bus_values();
        network.run();
        for (int k = 0; k < phones_count; ++k)
            run_phone(k);
        run_offers();
        run_placed();
        run_freeings();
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
                place.calls[e.call] = PhoneCall{cref, -1, 0, bus.now()};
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
                (c.offer < 0 ? "it placed" : std::to_string(c.offer) + " offered"));
        }
    }

    // Phones with the offered call ringing, in their libpri states.
    std::vector<std::pair<int, q931_call*>> ringing(Offer const& o) const {
        std::vector<std::pair<int, q931_call*>> found;
        for (int k = 0; k < phones_count; ++k) {
            Phone* p = bus.phones[k].get();
            if (!p || std::count(o.rejecters.begin(), o.rejecters.end(), p) ||
                places.at(k).freeing >= 0)
                continue;
            // A phone still ringing for an older offer of the value, which its responses never
            // told our side of, rings for that one.
            for (auto const& [call, c] : places.at(k).calls)
                if (o.bus >= 0 && c.offer == o.bus && c.rang_at >= o.at &&
                    p->state_of(o.bus) == call_received)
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
            if (o.rejecting > 0 && o.rejecters.empty() && !answered && !o.given_up &&
                since >= o.reject_after)
                reject(o);
            if (o.to_answer && !o.answerer && !o.given_up && since >= o.answer_after) {
                auto const candidates = ringing(o);
                if (candidates.empty()) {
                    o.to_answer = false; // nobody to answer: the caller gives up
                    o.give_up_after = since;
                } else {
                    auto const [k, call] = candidates[draw(rng, 0, candidates.size() - 1)];
                    o.answerer = bus.phones[k].get();
                    o.answerer_tei = o.answerer->tei;
                    pri_answer(o.answerer->peer.pri, call, 0, 0);
                    PhoneCall& c = places[k].calls[call];
                    if (!o.slot_clears)
                        c.hang_up_at = -2; // once active
                    say("place " + std::to_string(k) + " answers " + name(o));
                }
            }
            // The caller's patience: an answer that never reached the slot counts for nothing.
            long long const patience = o.to_answer ? o.answer_after + 6000 : o.give_up_after;
            if (!answered && !o.given_up && since >= patience && network.knows(o.cref)) {
                o.given_up = true;
                o.given_up_at = bus.now();
                ++f.given_up;
                if (o.release_lost)
                    lose_release(o);
                network.clear(o.cref);
                say("the caller gives " + name(o) + " up");
            }
            if (answered && !o.cleared && network.active(o.cref)) {
                long long const held = bus.now() - network.answered_at(o.cref);
                // The far end hangs up as planned, or long after a phone that should have.
                if ((o.slot_clears && held >= o.hold) || held >= o.hold + 60000) {
                    o.cleared = true;
                    ++f.answered_cleared_by_slot;
                    network.clear(o.cref);
                    say("the slot clears " + name(o));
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
                                            [cref](Offer const& x) { return x.bus == cref; });
                c.hang_up_at = bus.now() + (o != offers.rend() ? o->hold : 5000);
            }
        }
    }

    // Phones ringing with it but one reject it within the same step: one phone, or several at
    // once, whose DISCONNECTs are all up before the slot's first answer.
    void reject(Offer& o) {
        auto candidates = ringing(o);
        int const n = std::min(o.rejecting, static_cast<int>(candidates.size()) - 1);
        if (n < 1)
            return;
        std::shuffle(candidates.begin(), candidates.end(), rng);
        std::string who;
        for (int j = 0; j < n; ++j) {
            auto const [k, call] = candidates[j];
            Phone* p = bus.phones[k].get();
            o.rejecters.push_back(p);
            pri_hangup(p->peer.pri, call, o.reject_cause);
            who += (who.empty() ? "place " : " and ") + std::to_string(k);
        }
        o.rejected_at = bus.now();
        ++f.rejected;
        say(who + (n > 1 ? " reject " : " rejects ") + name(o));
    }

    // The relay is to lose the RELEASE that answers the caller giving up, of a ringing phone
    // other than the first to send it.
    void lose_release(Offer const& o) {
        auto candidates = ringing(o);
        std::sort(candidates.begin(), candidates.end());
        candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                        [this](auto const& c) {
                                            Place const& place = places[c.first];
                                            return place.cut_until > bus.now() ||
                                                   place.freeing >= 0 || place.lose_response >= 0;
                                        }),
                         candidates.end());
        if (candidates.size() < 2)
            return;
        int const k = candidates[draw(rng, 1, candidates.size() - 1)].first;
        places[k].lose_release = o.bus;
        places[k].lose_until = bus.now() + 3000;
    }

    // Our side starts its check of the TEIs: now and then a phone in an answered call answers
    // none of it. A phone that holds nothing else is chosen, so nothing else of it is missed;
    // after ten checks found none, one holding its own calls too, so the run meets that course.
    void free_tei_in_call() {
        if (!taking_calls)
            return;
        std::vector<Offer*> candidates;
        std::vector<Offer*> busy;
        for (Offer& o : offers) {
            if (o.done || o.cleared || !o.answerer || !network.active(o.cref))
                continue;
            // A phone that took a new TEI since it answered holds the call where our side
            // knows nothing of it: what the freed TEI held is not its call.
            if (o.answerer->tei != o.answerer_tei)
                continue;
            int const k = o.answerer->index;
            Place const& place = places[k];
            // Calls of the phone other than this one: its own ones (libpri's key with bit 15)
            // at most.
            bool alone = true;
            bool own_only = true;
            for (auto const& [key, states] : o.answerer->states) {
                if (key == o.bus || states.back().second == null_state)
                    continue;
                alone = false;
                own_only = own_only && (key & 0x8000);
            }
            if (bus.phones[k].get() == o.answerer && place.cut_until <= bus.now() &&
                place.freeing < 0 && place.lose_release < 0 && place.lose_response < 0 &&
                place.plug_at < 0 && own_only && o.answerer->state_of(o.bus) == q931::active)
                (alone ? candidates : busy).push_back(&o);
        }
        bool const any_busy = candidates.empty() && frees_busy_phones && ++checks_none_alone >= 10;
        if (any_busy)
            candidates = busy;
        if (candidates.empty())
            return;
        checks_none_alone = 0;
        f.freed_busy += any_busy;
        Offer& o = *candidates[draw(rng, 0, candidates.size() - 1)];
        int const k = o.answerer->index;
        o.cleared = true; // the slot clears it as the freeing goes
        for (auto& [call, c] : places[k].calls)
            if (c.offer == o.bus)
                c.hang_up_at = -1;
        places[k].freeing = static_cast<int>(freeings.size());
        freeings.push_back(
            {k, o.answerer, o.answerer->tei, o.cref, o.bus, draw(rng, 0, 1) != 0, bus.now()});
        say("place " + std::to_string(k) + " (TEI " + std::to_string(o.answerer->tei) +
            ") answers none of the check, in " + name(o) +
            (freeings.back().clear_during ? ", which the slot clears during the check"
                                          : ", which the slot clears once the TEI is freed"));
    }

    void run_freeings() {
        long long const now = bus.now();
        for (Freeing& fr : freeings) {
            if (fr.done)
                continue;
            auto const clear = [&] {
                fr.disconnect = static_cast<int>(network.messages.sent.size());
                network.clear(fr.cref);
                say("the slot clears offer " + std::to_string(fr.cref) + " of place " +
                    std::to_string(fr.place));
            };
            if (fr.clear_during && fr.disconnect < 0 && fr.freed_at < 0 &&
                now >= fr.started + ISDN::LAPD_NT_user::check_ms && network.active(fr.cref))
                clear();
            if (fr.losing && fr.freed_at < 0 && !bus.holds_tei(fr.tei)) {
                fr.freed_at = now;
                say("our side freed TEI " + std::to_string(fr.tei) + " of place " +
                    std::to_string(fr.place));
                if (fr.disconnect < 0 && network.active(fr.cref))
                    clear();
            }
            if (fr.losing && ((fr.freed_at >= 0 && now >= fr.freed_at + freed_kept_ms) ||
                              now >= fr.started + 3 * ISDN::LAPD_NT_user::check_ms + 1000)) {
                fr.losing = false;
                // The TEI outlived the check (a cut of the link answered for it): the slot
                // clears the call all the same, which nobody else will.
                if (fr.freed_at < 0 && fr.disconnect < 0 && network.active(fr.cref))
                    clear();
            }
            if (!fr.losing && (bus.phones[fr.place].get() != fr.phone ||
                               fr.phone->state_of(fr.bus) == null_state ||
                               now >= fr.started + freeing_limit_ms)) {
                fr.done = true;
                places[fr.place].freeing = -1;
            }
        }
        for (auto& [k, place] : places) {
            if (place.lose_release >= 0 && now >= place.lose_until)
                place.lose_release = -1;
            if (place.lose_response < 0)
                continue;
            // The slot's DISCONNECT went down as the caller gave up: the next try of the phone's
            // link brings its response up after it.
            Offer& o = offers[static_cast<std::size_t>(place.lose_response)];
            if ((o.given_up_at >= 0 && now > o.given_up_at + o.late_after) ||
                now >= o.at + late_response_limit_ms) {
                place.lose_response = -1;
                o.late_until = now + gives_up_ms;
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
            if (!p || p->tei < 0 || bus.now() < place.next_call_at || place.freeing >= 0)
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
        // Its caller waits past T303, so the slot offers it once more once the cut is over.
        if (std::exchange(into_cut, false)) {
            o.to_answer = true;
            o.answer_after = draw(rng, t303_ms + 500, 2 * t303_ms);
        }
        if (draw(rng, 0, 2) == 0)
            o.rejecting = draw(rng, 0, 2) == 0 ? static_cast<int>(draw(rng, 2, 3)) : 1;
        o.reject_cause = draw(rng, 0, 1) ? call_rejected : user_busy;
        long long const ringing_ms = o.to_answer ? o.answer_after : o.give_up_after;
        o.reject_after = draw(rng, 100, std::max(200LL, ringing_ms - 100));
        o.slot_clears = draw(rng, 0, 1) != 0;
        o.hold = draw(rng, 0, 2) ? draw(rng, 1000, 8000) : draw(rng, 12000, 30000);
        o.release_lost = !o.to_answer && draw(rng, 0, 2) == 0;
        // A caller quick to give up, and a phone whose response comes up only after that.
        o.late_response = !o.to_answer && !o.release_lost && draw(rng, 0, 1) == 0;
        int const late = o.late_response ? pick(false) : -1;
        if (late >= 0) {
            o.give_up_after = draw(rng, 300, 1500);
            o.late_after = draw(rng, 0, 1) ? 0 : draw(rng, 0, late_response_after_ms);
            places[late].lose_response = static_cast<int>(offers.size());
        }
        o.cref = network.offer();
        o.setup = static_cast<int>(network.messages.sent.size()) - 1;
        ++f.offered;
        say("the slot offers call " + std::to_string(o.cref) +
            (o.to_answer ? ", to be answered" : ", to be given up") +
            (late >= 0 ? " soon, the response of place " + std::to_string(late) + " late" : "") +
            (o.rejecting > 1   ? ", rejected by several phones"
             : o.rejecting > 0 ? ", rejected by a phone"
                               : ""));
        offers.push_back(o);
    }

    // --------------------------------------------------------------------------------------
    // Episodes: links cut, phones restarting, phones unplugged and replaced.

    void start_episode() {
        if (bus.now() < next_episode_at)
            return;
        next_episode_at = bus.now() + draw(rng, 8000, 20000);
        long long const r = draw(rng, 0, 99);
        Episode kind = r < 30   ? Episode::cut
                       : r < 36 ? Episode::cut_all
                       : r < 78 ? Episode::restart
                                : Episode::unplug;
        // The slot's T303 repeats and the repeats kept for phones away come of cuts of every
        // link: a run that drew none by its middle has one now.
        if (f.cuts_all == 0 && bus.now() >= run_ms / 2)
            kind = Episode::cut_all;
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
            into_cut = true;
            break;
        }
        case Episode::restart: {
            bool const mid_call = !p->idle();
            say("place " + std::to_string(k) + " (TEI " + std::to_string(p->tei) + ") restarts" +
                (mid_call ? " in the middle of a call" : ""));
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

    // A place with a phone, uncut and not losing frames on purpose; for a restart one with a
    // call if there is one.
    int pick(bool in_call) {
        std::vector<int> candidates;
        std::vector<int> calling;
        for (int k = 0; k < phones_count; ++k) {
            Phone* p = bus.phones[k].get();
            Place const& place = places[k];
            if (!p || place.cut_until > bus.now() || p->tei < 0 || place.freeing >= 0 ||
                place.lose_release >= 0 || place.lose_response >= 0 || place.plug_at >= 0)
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
                plug(k);
            }
        }
    }

    // --------------------------------------------------------------------------------------
    // What the run follows: the trail, new phones' TEIs, peaks.

    // An offer in the trail: by the slot's value, and the phones' where it differs.
    static std::string name(Offer const& o) {
        std::string text = "offer " + std::to_string(o.cref);
        if (o.bus >= 0 && o.bus != o.cref)
            text += " (" + std::to_string(o.bus) + " on the bus)";
        return text;
    }

    // What each offer went on the bus with: our broadcast SETUP carries the slot's number of the
    // SETUP in its Display, and the value the phones see. A T303 repeat goes with the first's.
    void follow_bus_values() {
        std::vector<SlotMessages::Sent> const& sent = network.messages.sent;
        for (; broadcast_seen < bus.broadcast.size(); ++broadcast_seen) {
            Carried const c = carried(bus.broadcast[broadcast_seen].bytes);
            if (c.message.type != q931::setup || c.number < 0 ||
                static_cast<std::size_t>(c.number) >= sent.size())
                continue;
            int const cref = sent[static_cast<std::size_t>(c.number)].cref;
            auto const o = std::find_if(offers.rbegin(), offers.rend(), [&](Offer const& x) {
                return x.cref == cref && x.setup >= 0 && x.setup <= c.number;
            });
            if (o == offers.rend())
                continue;
            int const value = c.message.cref & 0x7F;
            if (o->bus < 0) {
                o->bus = value;
                f.own_bus_values += value != o->cref;
                if (value != o->cref)
                    say("offer " + std::to_string(o->cref) + " goes on the bus as " +
                        std::to_string(value));
                continue;
            }
            bool const kept = value == o->bus;
            ++(kept ? f.repeats_kept : f.repeats_moved);
            if (!kept)
                say("the repeat of " + name(*o) + "'s SETUP goes on the bus as " +
                    std::to_string(value));
        }
    }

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
        for (std::string const& line : log.lines()) {
            if (line.find("no value free on the bus") != std::string::npos &&
                f.no_value_free++ == 0)
                first_no_value_free = bus.now();
            say("  our side: " + line);
        }
        // A phone whose TEI our side gave up, its check answers or frames lost, is cut off from
        // it until our side hears it again, but no longer than its link takes to find out: a
        // poll after T203 unanswered for N200 x T200.
        for (auto const& p : bus.phones) {
            // A phone with no TEI hears nothing of its calls but the offers' broadcasts, until
            // the identity procedure gives it one: it is cut off from them meanwhile.
            if (p && p->tei < 0)
                note_cut(*p, bus.now());
            if (!p || p->tei < 0 || bus.holds_tei(p->tei)) {
                tei_given_up.erase(p.get());
                continue;
            }
            auto const [given_up, fresh] =
                tei_given_up.emplace(p.get(), std::pair(p->tei, bus.now()));
            if (!fresh && given_up->second.first != p->tei)
                given_up->second = {p->tei, bus.now()};
            if (bus.now() - given_up->second.second <= t203_ms + gives_up_ms)
                note_cut(*p, bus.now());
        }
        // The slot's messages as they reach our side, in the order it sent them.
        for (; sent_seen < network.messages.sent.size() && network.messages.sent[sent_seen].at >= 0;
             ++sent_seen) {
            SlotMessages::Sent const& m = network.messages.sent[sent_seen];
            Message message;
            message.cref = m.cref ^ 0x80;
            message.type = m.type;
            message.cause = m.cause;
            char sent_at[48] = "";
            if (m.sent_at != m.at)
                std::snprintf(sent_at, sizeof sent_at, ", sent at %.3f s", m.sent_at / 1000.0);
            say("slot -> " + describe(message) + " #" + std::to_string(sent_seen) +
                (m.repeat_of >= 0 ? " repeating #" + std::to_string(m.repeat_of) : "") + sent_at);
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
        for (auto const& p : bus.phones)
            if (p && p->tei >= 0)
                teis_had.insert(p->tei);
        f.peak_table = std::max(f.peak_table, bus.network_side().open_calls());
        f.peak_kept = std::max(f.peak_kept, bus.network_side().kept_messages());
    }

    // --------------------------------------------------------------------------------------
    // Quiet moments.

    bool busy() const {
        if (network.open_calls() > 0)
            return true;
        for (auto const& [k, place] : places)
            if (place.cut_until > bus.now() || place.plug_at >= 0 || !bus.phones[k] ||
                place.freeing >= 0 || place.lose_release >= 0 || place.lose_response >= 0)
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
        std::string open;
        for (int cref = 1; cref < 128; ++cref)
            if (network.knows(cref))
                open += " " + std::to_string(cref);
        for (auto const& [cref, connected_at] : network.placed_open())
            open += " " + std::to_string(cref) + " (a phone's)";
        ADD_FAILURE() << "the bus never went quiet: " << network.open_calls()
                      << " calls open on the slot:" << open;
        print_trail(start - stretch_ms);
        return false;
    }

    void check_quiet() {
        ++f.quiet_checked;
        ISDN::LAPD_NT const& nt = bus.network_side();
        unsigned const kept = nt.kept_messages();
        unsigned const in_use = packet_pool_size - Packet_allocator::free_count() - in_use_at_start;
        // Kept by TEI: only for TEIs a phone had and no phone holds now.
        unsigned kept_left = 0;
        std::string wrong;
        for (unsigned tei = 0; tei <= 127; ++tei) {
            unsigned const n = nt.kept_messages(static_cast<unsigned char>(tei));
            if (n == 0)
                continue;
            Phone const* holder = holding(tei);
            if (holder)
                wrong += " " + std::to_string(n) + " kept for TEI " + std::to_string(tei) +
                         ", held by the phone at place " + std::to_string(holder->index) + ";";
            else if (!teis_had.count(static_cast<int>(tei)) &&
                     !teis_left.count(static_cast<int>(tei)))
                wrong += " " + std::to_string(n) + " kept for TEI " + std::to_string(tei) +
                         ", which no phone had;";
            else
                kept_left += n;
        }
        std::string not_idle;
        CallExchanges exchanges;
        // When the call left the Null state last.
        auto const started = [](auto const& states) {
            std::size_t k = states.size() - 1;
            while (k > 0 && states[k - 1].second != null_state)
                --k;
            return states[k].first;
        };
        for (auto const& p : bus.phones)
            for (auto const& [cref, states] : p ? p->states : decltype(p->states){})
                if (states.back().second != null_state &&
                    !left_by_reset(exchanges, *p, cref, started(states), bus.now()))
                    not_idle += " place " + std::to_string(p->index) + " (TEI " +
                                std::to_string(p->tei) + ") call " + std::to_string(cref) +
                                " in state " + std::to_string(states.back().second) + " since " +
                                std::to_string(states.back().first / 1000.0) + " s;";
        f.peak_kept_quiet = std::max(f.peak_kept_quiet, kept_left);
        // The slot's answers since the last quiet moment: each reached the phone whose message
        // it answered, unless the frames show why not.
        AnswerFigures const answers = judge_answers(bus, network, exchanges, last_quiet);
        f.answers += answers;
        // Misroutes the input decides fail; the others are counted by kind.
        std::set<std::string> counted;
        int failing = 0;
        // Offer by offer, misroutes counted less answers displaced: each of these stands on one
        // of those.
        std::map<Offer const*, int> standing;
        for (auto const& [number, by] : answers.displacements)
            --standing[offer_answered(number)];
        for (AnswerFigures::Elsewhere const& m : answers.misroutes) {
            Misroute const judged = judge_misroute(m);
            if (judged.fails) {
                ++failing;
                say("misroute that fails: " + m.told + ": " + judged.why);
                std::printf("misroute that fails: %s: %s\n", m.told.c_str(), judged.why.c_str());
                continue;
            }
            counted.insert(m.told);
            ++standing[offer_answered(m.number)];
            ++f.misroutes_counted;
            ++f.misroute_kinds[judged.kind];
            say("misroute counted: " + m.told + ": " + judged.kind);
            std::printf("misroute counted: %s: %s\n", m.told.c_str(), judged.kind.c_str());
        }
        f.misroutes_failing += failing;
        std::string misrouted;
        for (std::string const& line : answers.wrong)
            if (!counted.count(line))
                misrouted += "\n  " + line;
        char text[768];
        std::snprintf(text, sizeof text,
                      "quiet moment %d: table %u, kept %u (%u for TEIs phones left) in %u pool "
                      "blocks, pool blocks in use %u, consistent %s; %s",
                      f.quiet_checked, nt.open_calls(), kept, kept_left, nt.kept_blocks(), in_use,
                      nt.consistent() ? "yes" : "no", phone_bus::describe(answers).c_str());
        say(text);
        // A message kept for several terminals is one block.
        bool const stands = std::all_of(standing.begin(), standing.end(),
                                        [](auto const& offer) { return offer.second >= 0; });
        bool const good = nt.open_calls() == 0 && wrong.empty() && in_use == nt.kept_blocks() &&
                          nt.consistent() && not_idle.empty() && misrouted.empty() && stands;
        std::ostringstream table;
        nt.describe_calls(table);
        EXPECT_EQ(0u, nt.open_calls()) << "at " << bus.now() / 1000.0 << " s: " << table.str();
        EXPECT_EQ("", wrong) << "at " << bus.now() / 1000.0 << " s";
        EXPECT_EQ(nt.kept_blocks(), in_use) << "at " << bus.now() / 1000.0 << " s";
        EXPECT_TRUE(nt.consistent()) << "at " << bus.now() / 1000.0 << " s";
        EXPECT_EQ("", not_idle) << "at " << bus.now() / 1000.0 << " s";
        EXPECT_EQ(0, failing) << misrouted;
        for (auto const& [o, n] : standing)
            EXPECT_GE(n, 0) << "answers displaced by misroutes not counted, of "
                            << (o ? name(*o) : std::string("no offer")) << misrouted;
        EXPECT_EQ(answers.answers, answers.reached + answers.elsewhere + answers.left +
                                       answers.over + answers.reset + answers.lost +
                                       answers.released + answers.removed + answers.displaced)
            << misrouted;
        if (!good) {
            std::printf("%s%s\n", text, misrouted.c_str());
            // What went on since the last quiet moment; a fault that outlives many of them is
            // told once, unless LONG_RUN_TRAILS asks for each.
            if (++quiet_failures == 1 || std::getenv("LONG_RUN_TRAILS"))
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

    void print_trail(long long since, long long until = -1) const {
        char from[32];
        char to[32];
        std::snprintf(from, sizeof from, "%9.3f ", since / 1000.0);
        std::snprintf(to, sizeof to, "%9.3f ", until / 1000.0);
        std::printf("trail since %s s:\n", from);
        for (std::string const& line : trail)
            if (line.compare(0, 10, from) >= 0 && (until < 0 || line.compare(0, 10, to) <= 0))
                std::printf("  %s\n", line.c_str());
        std::fflush(stdout);
    }

    // --------------------------------------------------------------------------------------
    // The judge.

    // An answer of the slot's that reached another phone than the one that asked, and what
    // the input decides of it: it fails the run, or is counted by its kind.
    struct Misroute {
        bool fails;
        std::string kind; // of one counted
        std::string why;  // of one that fails
    };

    // The slot reads the questions in the order our side put them up on its link, whatever the
    // link's course, so a misroute fails wherever that order decides the answer's phone; only one
    // the phones cannot tell from the right route is counted: an answer alike to the octet to the
    // one the phone it reached had of its own question, up with the asker's in one millisecond
    // (`alike_together`); a RELEASE of responses that went up as the slot gave the offer up, which
    // it read before its DISCONNECT and which after our side cannot tell within the link's round
    // trip (`read_around_disconnect`); a RELEASE 26 that reached another responder not chosen
    // while its asker had one of its own. Each of those only where every phone of the offer is
    // being cleared; one that reaches or misses a phone in the answered call, or reaches a phone
    // the offer never reached, or comes of a phone's own call, always fails.
    Misroute judge_misroute(AnswerFigures::Elsewhere const& m) const {
        std::vector<SlotMessages::Sent> const& sent = network.messages.sent;
        SlotMessages::Sent const& answer = sent[static_cast<std::size_t>(m.number)];
        Network::Reply const& asked = network.replies.at(m.number);
        if (answer.cref & 0x80)
            return {true, "", "of a phone's own call, which no other phone is in"};
        Offer const* const o = offer_answered(m.number);
        if (!o || o->bus < 0)
            return {true, "", "of no offer on the bus"};
        // The phones its SETUP, or the T303 repeat of it, reached.
        auto const of_offer = [&](Phone const* p) {
            return p &&
                   std::any_of(p->received.begin(), p->received.end(), [&](Phone::Logged const& r) {
                       int const n = r.message.number;
                       return n >= 0 && static_cast<std::size_t>(n) < sent.size() &&
                              sent[static_cast<std::size_t>(n)].type == setup &&
                              (n == o->setup ||
                               sent[static_cast<std::size_t>(n)].repeat_of == o->setup);
                   });
        };
        if (!of_offer(m.other))
            return {true, "", "it reached a phone outside the call"};
        if (o->answered && o->answerer && (m.other == o->answerer || m.asker == o->answerer))
            return {true, "",
                    m.other == o->answerer ? "it reached the phone in the answered call"
                                           : "it missed the phone in the answered call"};
        auto const state_of = [&](Phone const* p) { return p->state_at(o->bus, m.at - 1); };
        // The slot releases each responder it did not choose with a RELEASE 26, all alike: one
        // that reached another responder of the answered offer, not the one in the call, reaches
        // a phone the slot is clearing, while the asker had another of them, or was done.
        if (o->answered && answer.type == release && answer.cause == non_selected_user_clearing) {
            int const next_offer = next_offer_of(*o);
            bool const done = !m.asker || (m.asker->left_at >= 0 && m.asker->left_at < m.at) ||
                              state_of(m.asker) == null_state || state_of(m.asker) < 0;
            bool const released =
                m.asker &&
                std::any_of(m.asker->received.begin(), m.asker->received.end(),
                            [&](Phone::Logged const& r) {
                                int const n = r.message.number;
                                if (n < o->setup || n >= next_offer)
                                    return false;
                                SlotMessages::Sent const& s = sent[static_cast<std::size_t>(n)];
                                return s.type == release && s.cause == non_selected_user_clearing &&
                                       s.cref == o->cref;
                            });
            if (!released && !done)
                return {true, "",
                        "its asker, place " + std::to_string(m.asker->index) +
                            ", had no RELEASE 26 of the offer and was in state " +
                            std::to_string(state_of(m.asker))};
            return {false,
                    "RELEASE 26 answering " + name_of_type(asked.asked.type) +
                        " reached another responder not chosen",
                    ""};
        }
        bool const around = read_around_disconnect(*o, m, answer, asked);
        std::string unlike;
        bool const together = !around && alike_together(*o, m, answer, asked, unlike);
        if (!around && !together)
            return {true, "", unlike};
        // Every phone of the offer is being cleared: the slot had sent its DISCONNECT of an offer
        // the caller gave up when it sent the answer, which reaches every phone, those whose
        // responses our side never heard too; or each phone of the offer, but the one in the
        // answered call, was clearing, or done with it, just before the answer reached the other
        // one.
        bool const cleared_by_slot =
            o->given_up && std::any_of(sent.begin() + o->setup, sent.begin() + m.number,
                                       [&](SlotMessages::Sent const& x) {
                                           return x.type == disconnect && x.cref == o->cref;
                                       });
        auto const clearing = [](int state) {
            return state < 0 || state == null_state || state == disconnect_request ||
                   state == disconnect_indication || state == release_request;
        };
        for (auto const* all : {&bus.phones, &bus.left})
            for (auto const& p : *all)
                if (!cleared_by_slot && of_offer(p.get()) &&
                    !(o->answered && p.get() == o->answerer) && !clearing(state_of(p.get())))
                    return {true, "",
                            "place " + std::to_string(p->index) + " was in state " +
                                std::to_string(state_of(p.get())) +
                                " of the offer, which the slot was not clearing"};
        int const state = state_of(m.other);
        std::string const reached = state == disconnect_request ? "that had sent its DISCONNECT"
                                    : state == disconnect_indication
                                        ? "that had the slot's DISCONNECT"
                                    : state == release_request ? "that had sent its RELEASE"
                                                               : "whose call was over";
        return {false,
                name_of_type(answer.type) +
                    (answer.cause >= 0 ? " " + std::to_string(answer.cause) : "") + " answering " +
                    name_of_type(asked.asked.type) + " reached another phone " + reached +
                    (around ? read_around_kind : together_kind),
                ""};
    }

    // The phone the answer reached had a question of the offer up within a millisecond of the
    // asker's, which the slot may have read first: one it answered alike to the octet, or one
    // alike to the asker's that it answered not at all, as it would the first of two it read
    // where only the second is owed an answer. Either way the answer is as good to either phone.
    // Else why not, in `unlike`.
    bool alike_together(Offer const& o, AnswerFigures::Elsewhere const& m,
                        SlotMessages::Sent const& answer, Network::Reply const& asked,
                        std::string& unlike) const {
        std::vector<SlotMessages::Sent> const& sent = network.messages.sent;
        int const next_offer = next_offer_of(o);
        char text[200];
        std::snprintf(text, sizeof text,
                      "questions up in a known order: none of place %d's within a millisecond of "
                      "the asker's %s at %.3f s",
                      m.other->index, name_of_type(asked.asked.type).c_str(),
                      asked.asked_at / 1000.0);
        unlike = text;
        for (Network::Received const& r : network.received) {
            if (r.phone < 0 || std::abs(r.at - asked.asked_at) > 1 ||
                r.message.cref != (o.cref | 0x80) || bus.sender_at(r.phone, r.at) != m.other)
                continue;
            auto const reply = std::find_if(
                network.replies.begin(), network.replies.end(), [&](auto const& numbered) {
                    auto const& [n, a] = numbered;
                    return n >= o.setup && n < next_offer &&
                           sent[static_cast<std::size_t>(n)].repeat_of < 0 && a.phone == r.phone &&
                           a.asked_at == r.at && a.asked.type == r.message.type;
                });
            if (reply != network.replies.end()) {
                SlotMessages::Sent const& s = sent[static_cast<std::size_t>(reply->first)];
                if (s.type == answer.type && s.cause == answer.cause)
                    return true;
                unlike = "unlike answers: place " + std::to_string(m.other->index) + "'s " +
                         name_of_type(r.message.type) + " got " + name_of_type(s.type) +
                         (s.cause >= 0 ? " " + std::to_string(s.cause) : "");
                continue;
            }
            if (r.message.type == asked.asked.type &&
                r.message.call_state == asked.asked.call_state)
                return true;
            unlike = "unlike questions: place " + std::to_string(m.other->index) + "'s " +
                     name_of_type(r.message.type) + ", unanswered, up with the asker's " +
                     name_of_type(asked.asked.type);
        }
        return false;
    }

    // The offer an answer of the slot's is of: its last of the value before it; null for one of a
    // phone's own call.
    Offer const* offer_answered(int number) const {
        SlotMessages::Sent const& answer = network.messages.sent[static_cast<std::size_t>(number)];
        Offer const* o = nullptr;
        for (Offer const& x : offers)
            if (!(answer.cref & 0x80) && x.cref == answer.cref && x.setup <= number)
                o = &x;
        return o;
    }

    // The number of the slot's next first SETUP of the offer's value, past the last sent if none.
    int next_offer_of(Offer const& o) const {
        std::vector<SlotMessages::Sent> const& sent = network.messages.sent;
        for (std::size_t n = static_cast<std::size_t>(o.setup) + 1; n < sent.size(); ++n)
            if (sent[n].type == setup && sent[n].cref == o.cref && sent[n].repeat_of < 0)
                return static_cast<int>(n);
        return static_cast<int>(sent.size());
    }

    // The slot's RELEASE answered a response to the offer it gave up, which it read only after
    // its DISCONNECT, and reached a phone whose response went up too, both within the link's
    // round trip before that DISCONNECT reached our side: of those, the slot read a first few
    // before its DISCONNECT and the rest after, and our side cannot tell where it turned; so the
    // first RELEASE may be of any of them. So too for a STATUS of a phone still offered the call,
    // which the slot objects to only once it gave the offer up, and for its RELEASE answering the
    // DISCONNECT of a phone whose response went up so: which of the two that phone's first
    // RELEASE answered, and so whose DISCONNECT the next, our side cannot tell before the slot's
    // answers to the other phone come.
    bool read_around_disconnect(Offer const& o, AnswerFigures::Elsewhere const& m,
                                SlotMessages::Sent const& answer,
                                Network::Reply const& asked) const {
        std::vector<SlotMessages::Sent> const& sent = network.messages.sent;
        if (!o.given_up || answer.type != release || !m.other)
            return false;
        auto const gave_up = std::find_if(
            sent.begin() + o.setup, sent.begin() + m.number,
            [&](SlotMessages::Sent const& x) { return x.type == disconnect && x.cref == o.cref; });
        if (gave_up == sent.begin() + m.number || gave_up->at < 0)
            return false;
        long long const since = gave_up->at - 2 * std::max(course.high, course.spike_high);
        // 1 for a response, 2 for a STATUS of a phone offered the call, else 0.
        auto const kind = [&](Message const& message) {
            if (message.cref != (o.cref | 0x80))
                return 0;
            if (message.type == call_proceeding || message.type == alerting ||
                message.type == q931::connect)
                return 1;
            if (message.type == status && (message.call_state == q931::call_present ||
                                           message.call_state == q931::call_received ||
                                           message.call_state == q931::incoming_call_proceeding))
                return 2;
            return 0;
        };
        // When the asker's question went up in that window: the question itself, or for its
        // DISCONNECT, its last response before it.
        long long responded = -1;
        int of_kind = kind(asked.asked);
        if (of_kind != 0) {
            responded = asked.asked_at;
        } else if (asked.asked.type == disconnect && m.asker) {
            of_kind = 1;
            for (Network::Received const& r : network.received)
                if (r.at > since && r.at <= gave_up->at && r.at <= asked.asked_at && r.phone >= 0 &&
                    kind(r.message) == 1 && bus.sender_at(r.phone, r.at) == m.asker)
                    responded = r.at;
        }
        if (responded <= since || responded > gave_up->at)
            return false;
        return std::any_of(
            network.received.begin(), network.received.end(), [&](Network::Received const& r) {
                return r.at > since && r.at <= gave_up->at && r.phone >= 0 &&
                       kind(r.message) == of_kind && bus.sender_at(r.phone, r.at) == m.other;
            });
    }

    // When the offer's first SETUP reached our side.
    long long setup_reached(Offer const& o) const {
        long long const at = network.messages.sent[static_cast<std::size_t>(o.setup)].at;
        return at < 0 ? std::numeric_limits<long long>::max() : at;
    }

    // The offer the slot's timer ran on: its last of the value by then; null for a phone's call.
    Offer const* offer_of(Network::Timed const& d) const {
        Offer const* found = nullptr;
        for (Offer const& o : offers)
            if (!(d.cref & 0x80) && o.cref == d.cref && o.at <= d.at)
                found = &o;
        return found;
    }

    // The slot's received messages that can be of the call, by their place in the order it
    // handles them: from the phone's SETUP, or for an offer those it handled after it sent the
    // first SETUP and that came up after that reached our side (frames go up first in a step).
    // What it handled before is of an earlier call of the value, however close in time.
    std::size_t call_first(Network::Timed const& d) const {
        std::vector<Network::Received> const& received = network.received;
        if (Offer const* o = offer_of(d)) {
            std::size_t k = network.messages.sent[static_cast<std::size_t>(o->setup)].heard;
            while (k < received.size() && received[k].at <= setup_reached(*o))
                ++k;
            return k;
        }
        std::size_t first = received.size();
        for (std::size_t k = 0; k < received.size() && received[k].at <= d.at; ++k)
            if ((d.cref & 0x80) && received[k].message.type == q931::setup &&
                received[k].message.cref == (d.cref & 0x7F))
                first = k;
        return first;
    }

    // When the slot's call began: its offer, or the phone's SETUP.
    long long call_start(Network::Timed const& d) const {
        long long start = -1;
        if (d.cref & 0x80) {
            for (Network::Received const& r : network.received) {
                if (r.at > d.at)
                    break;
                if (r.message.type == q931::setup && r.message.cref == (d.cref & 0x7F))
                    start = r.at;
            }
        }
        for (Offer const& o : offers)
            if (!(d.cref & 0x80) && o.cref == d.cref && o.at <= d.at)
                start = o.at;
        return start;
    }

    // Our side gave the TEI to a new phone from `from` to `to`.
    bool tei_taken(int tei, long long from, long long to) const {
        for (auto const* all : {&bus.phones, &bus.left})
            for (auto const& p : *all)
                for (Phone::Frame const& frame : p ? p->down : std::vector<Phone::Frame>{})
                    if (frame.at > from && frame.at <= to && frame.bytes.size() == 8 &&
                        frame.bytes[0] == 0xFE && frame.bytes[6] == 2 && frame.bytes[7] >> 1 == tei)
                        return true;
        return false;
    }

    // From when what the timer waited for could have gone amiss: the slot's DISCONNECT for
    // T305, the silence before its enquiries for theirs, the call's start for the rest.
    long long timer_since(Network::Timed const& d, long long start) const {
        switch (d.did) {
        case Network::Did::t305_released:
            return std::max(start, d.at - t305_ms);
        case Network::Did::enquiries_unanswered:
            return std::max(start, d.at - 2 * t322_ms - network.enquiry_ms);
        default:
            return start;
        }
    }

    // Our side's identity assigned answered the phone's own request: it carries the Ri of the
    // last the phone sent before it.
    static bool assigned_to(Phone const& p, Phone::Frame const& assigned) {
        int ri = -1;
        for (Phone::Frame const& frame : p.up) {
            Bytes const& b = frame.bytes;
            if (frame.at > assigned.at)
                break;
            if (b.size() == 8 && b[0] == 0xFC && b[6] == 1)
                ri = b[4] << 8 | b[5];
        }
        Bytes const& m = assigned.bytes;
        return ri >= 0 && (m[4] << 8 | m[5]) == ri;
    }

    // When the phone, from `from` to `to`, asked for a new TEI as its library gave the one it had
    // up, the relay having lost its link's frames for N200 x T200, and that TEI; -1 for none. Our
    // side removing the TEI or giving it to another phone meanwhile is no excuse of the phone's;
    // the phone taking it itself is none of that.
    static std::pair<long long, int> new_tei(Phone const& p, long long from, long long to) {
        int tei = -1;
        for (Phone::Frame const& frame : p.up) {
            Bytes const& b = frame.bytes;
            if (b.size() >= 3 && b[0] >> 2 == 0 && b[1] >> 1 != 127)
                tei = b[1] >> 1;
            if (b.size() != 8 || b[0] != 0xFC || b[6] != 1 || tei < 0 || frame.at < from ||
                frame.at > to)
                continue;
            bool const lost = std::any_of(p.lost.begin(), p.lost.end(), [&](long long at) {
                return at <= frame.at && at >= frame.at - gives_up_ms;
            });
            bool const ours = std::any_of(p.down.begin(), p.down.end(), [&](Phone::Frame const& d) {
                Bytes const& m = d.bytes;
                return d.at > from && d.at <= frame.at && m.size() == 8 && m[0] >> 2 == 63 &&
                       m[7] >> 1 == tei && (m[6] == 6 || (m[6] == 2 && !assigned_to(p, d)));
            });
            if (lost && !ours)
                return {frame.at, tei};
        }
        return {-1, -1};
    }

    // The relay lost every I frame the phone sent from `from` to `to`, one at least: whatever it
    // said then, our side heard none of it, its link holding each next word behind the lost one.
    static bool unheard_since(Phone const& p, long long from, long long to) {
        int sent = 0;
        for (Phone::Frame const& frame : p.up) {
            Bytes const& b = frame.bytes;
            if (frame.at < from || frame.at > to || b.size() < 4 || b[0] >> 2 != 0 ||
                (b[2] & 1) != 0)
                continue;
            if (!frame.lost)
                return false;
            ++sent;
        }
        return sent > 0;
    }

    // The relay cut the phone's link while the timer ran, and the links had not recovered from it
    // by its end.
    bool cut_into(Phone const& p, long long since, long long at) const {
        auto const spans = cut_spans.find(&p);
        if (spans == cut_spans.end())
            return false;
        return std::any_of(spans->second.begin(), spans->second.end(), [&](auto const& span) {
            return span.first <= at && span.second >= since &&
                   span.second + t203_ms + gives_up_ms + 1000 >= at;
        });
    }

    // Whether the phone at the place sent the slot a message of the call of one of the types,
    // among the first `heard` it received.
    template <typename OfCall>
    bool said(OfCall const& of_call, int place, Phone const* p, std::initializer_list<int> types,
              std::size_t heard) const {
        auto const end = network.received.begin() + static_cast<std::ptrdiff_t>(heard);
        return std::any_of(network.received.begin(), end, [&](auto const& q) {
            return of_call(q) && q.phone == place && bus.sender_at(q.phone, q.at) == p &&
                   std::find(types.begin(), types.end(), q.message.type) != types.end();
        });
    }

    // The slot cannot tell phones apart: it counts a STATUS of a state of a phone offered the
    // call as a responder it never heard, though it comes of one whose response it heard when
    // that phone's ALERTING was lost, or its link reset. Its T305 then awaits nobody once
    // each phone that took part is done.
    template <typename OfCall>
    bool counted_twice(OfCall const& of_call, std::string& awaited) const {
        for (Network::Received const& r : network.received) {
            if (!of_call(r) || r.message.type != q931::status ||
                !(r.message.call_state == q931::call_present ||
                  r.message.call_state == q931::call_received ||
                  r.message.call_state == q931::incoming_call_proceeding))
                continue;
            Phone const* p = bus.sender_at(r.phone, r.at);
            if (p && said(of_call, r.phone, p, {q931::call_proceeding, q931::alerting},
                          network.received.size())) {
                char text[96];
                std::snprintf(text, sizeof text, " place %d's STATUS counted as another phone;",
                              p->index);
                awaited += text;
                return true;
            }
        }
        return false;
    }

    // A call the slot's timers ended is excused only by what the phone the timer awaited did: a
    // phone that took part in the call and had not finished with it by the time the slot's timer
    // ended, the one in the call (that placed or answered it) for the enquiries and a STATUS of a
    // state the call cannot be in, or every phone on the bus for an offer none responded to.
    // Another phone's trouble says nothing of why the awaited one was silent. It left the bus
    // during the call, or left the call's TEI for a new one (its library gave the link up): nobody
    // is left to answer, and our side cannot tell a phone gone for good from one cut off for a
    // while. Or, while the timer ran, a reset of its link found one of the call's exchanges open:
    // the link dropped what it had not sent; or the relay cut its link, which had not recovered by
    // the timer's end. Frames lost and sent again put a phone off by a second, never by a timer's
    // run, unless the relay lost every one the phone sent from the offer reaching it till the
    // timer's end. An offer's phone that lost every SETUP of it, or had no TEI yet, was awaited by
    // nobody.
    // A phone gone from the TEI does not excuse the enquiries that end its own call or the one it
    // answered once a new phone took that TEI in time for the slot to hear our side clear that call
    // itself.
    bool excused(Network::Timed const& d, std::string& awaited) {
        long long const start = call_start(d);
        if (start < 0)
            return false;
        long long const since = timer_since(d, start);
        char text[160];
        std::snprintf(text, sizeof text, "the timer ran from %.3f s;", since / 1000.0);
        awaited = text;
        bool const placed = d.cref & 0x80;
        Network::Received const* const first = network.received.data() + call_first(d);
        auto const of_call = [&](Network::Received const& r) {
            return &r >= first && r.at <= d.at && r.phone >= 0 && (r.message.cref ^ 0x80) == d.cref;
        };
        // What our side sent up before this the slot had heard when its timer ran out.
        long long const heard_by = d.heard < network.received.size()
                                       ? std::min(d.at, network.received[d.heard].at - 1)
                                       : d.at;
        auto const shows = [&](Phone const& p, int cref, bool its_own) {
            bool const enquired = its_own && d.did == Network::Did::enquiries_unanswered;
            if (p.left_at >= start && p.left_at <= d.at)
                return !(enquired && tei_taken(p.tei, p.left_at, heard_by));
            if (auto const [at, tei] = new_tei(p, start, d.at); at >= 0)
                return !(enquired && tei_taken(tei, at, heard_by));
            return exchanges.reset(p, cref, link_resets(p), since, d.at) >= 0 ||
                   cut_into(p, since, d.at);
        };
        bool const of_the_call_in_it =
            d.did == Network::Did::enquiries_unanswered || d.did == Network::Did::status_cleared;
        bool took_part = false;
        bool all_done = true;
        for (Network::Received const& r : network.received) {
            if (!of_call(r))
                continue;
            took_part = true;
            Phone const* p = bus.sender_at(r.phone, r.at);
            bool const done = said(of_call, r.phone, p, {release, release_complete}, d.heard);
            bool const answered = std::any_of(offers.begin(), offers.end(), [&](Offer const& o) {
                return !placed && o.cref == d.cref && o.at == start && o.answerer == p;
            });
            if (!p || done || (of_the_call_in_it && !placed && !answered))
                continue;
            all_done = false;
            std::snprintf(text, sizeof text, " place %d (TEI %d)%s%.3f s;", p->index, p->tei,
                          p->left_at >= 0 ? " left the bus at " : " on the bus, last heard at ",
                          (p->left_at >= 0 ? p->left_at : r.at) / 1000.0);
            if (awaited.find(text) == std::string::npos)
                awaited += text;
            if (shows(*p, link_cref(*p, r.at, r.message), placed || answered))
                return true;
        }
        if (took_part)
            return all_done && d.did == Network::Did::t305_released && !placed &&
                   counted_twice(of_call, awaited);
        // The phones saw the offer with its value on the bus.
        auto const offer = std::find_if(offers.begin(), offers.end(), [&](Offer const& o) {
            return o.cref == d.cref && o.at == start;
        });
        int const on_bus = offer != offers.end() ? offer->bus : -1;
        for (int k = 0; k < phones_count; ++k) {
            Phone const* p = bus.phone_at(k, start);
            if (!p || p->tei_at < 0 || p->tei_at > start)
                continue;
            int setups = 0;
            int lost = 0;
            long long reached = -1;
            for (Phone::Frame const& frame : p->down) {
                Message const m = carried(frame.bytes).message;
                if (frame.at < start || frame.at > d.at || m.type != q931::setup ||
                    m.cref != on_bus)
                    continue;
                ++setups;
                lost += frame.lost;
                if (!frame.lost && reached < 0)
                    reached = frame.at;
            }
            if (!(setups > 0 && setups == lost) && !shows(*p, on_bus | 0x80, false) &&
                !(reached >= 0 && unheard_since(*p, reached, d.at)))
                return false;
        }
        return true;
    }

    // Offers that several phones rejected, their DISCONNECTs all up before the slot's first
    // answer to one of them.
    int rejected_together() const {
        int found = 0;
        for (Offer const& o : offers) {
            if (o.rejecters.size() < 2)
                continue;
            int const up = up_before_first_answer(
                network, o.cref | 0x80, disconnect, [&](int phone, long long at) {
                    return at >= o.rejected_at && at <= o.rejected_at + 2000 &&
                           std::count(o.rejecters.begin(), o.rejecters.end(),
                                      bus.sender_at(phone, at));
                });
            found += up >= 2;
        }
        return found;
    }

    // The phone whose TEI our side freed asked for a new one, the relay having lost every frame
    // it sent on the old one since, or its answer to our side setting the link there up again
    // once it was back, or ours to its own, and not because our side gave its TEI to another phone
    // or removed it: its library gave its link up, and the clearing kept for the old TEI has no
    // phone to reach.
    bool took_new_tei(Freeing const& fr) const {
        long long request = -1;
        long long back = -1;
        // A request as the check began counts too: the phone's library had given the TEI up
        // by then, and the check asked a TEI of nobody's.
        for (Phone::Frame const& frame : fr.phone->up) {
            Bytes const& b = frame.bytes;
            if (frame.at < fr.started)
                continue;
            if (request < 0 && b.size() == 8 && b[0] == 0xFC && b[6] == 1)
                request = frame.at;
            if (frame.at < fr.freed_at)
                continue;
            if (back < 0 && !frame.lost && b.size() >= 3 && b[0] >> 2 == 0 && b[1] >> 1 == fr.tei)
                back = frame.at;
        }
        if (request < 0 || tei_taken(fr.tei, fr.freed_at, request))
            return false;
        if (back >= 0 && back < request) {
            // Back on the old TEI, our side set its link up again (SABME), but no answer of the
            // phone's (UA) reached our side, or the relay lost every I frame of ours after it.
            auto const on_tei = [&](Phone::Frame const& frame) {
                Bytes const& b = frame.bytes;
                return frame.at >= back && frame.at <= request && b.size() >= 3 && b[0] >> 2 == 0 &&
                       b[1] >> 1 == fr.tei;
            };
            // Whether a frame of the kind went on the old TEI, up (the phone's) or down (ours),
            // and, where it counts, arrived.
            auto const any = [&](bool up, int mask, int kind, bool arrived) {
                std::vector<Phone::Frame> const& frames = up ? fr.phone->up : fr.phone->down;
                return std::any_of(frames.begin(), frames.end(), [&](Phone::Frame const& frame) {
                    return on_tei(frame) && !(arrived && frame.lost) &&
                           (frame.bytes[2] & mask) == kind;
                });
            };
            int const sabme = 0x6F, ua = 0x63, but_pf = 0xEF; // the P/F bit aside
            bool const set_up = any(false, but_pf, sabme, false);
            bool const answered = any(true, but_pf, ua, true);
            bool const carried = any(false, 1, 0, true); // an I frame
            bool const sent = any(false, 1, 0, false);
            // Or the phone set the link up itself, and the relay lost each of our answers (UA):
            // its library takes no I frame before one, and gives the link up.
            bool const asked = any(true, but_pf, sabme, true);
            bool const acknowledged = any(false, but_pf, ua, true);
            if (!(asked && !acknowledged) && (!set_up || carried || (answered && !sent)))
                return false;
        }
        return std::none_of(fr.phone->down.begin(), fr.phone->down.end(), [&](auto const& frame) {
            return frame.at >= fr.freed_at && frame.at <= request && frame.bytes.size() == 8 &&
                   frame.bytes[0] == 0xFE && frame.bytes[6] == 6 && frame.bytes[7] >> 1 == fr.tei;
        });
    }

    // Each TEI freed in an answered call that the slot cleared meanwhile: the slot's DISCONNECT
    // reached the phone, and its RELEASE the slot before the phone's call was over, unless the
    // phone took a new TEI first, or its library gave its link up (the relay lost every frame)
    // with an exchange of the call open after the DISCONNECT reached it.
    // Our side removed the phone's TEI after it freed it, and within a second of that the slot
    // heard our side end the call in the phone's place, cause 27.
    bool removed_and_cleared(Freeing const& fr, long long cleared_at) const {
        for (Phone::Frame const& frame : fr.phone->down) {
            Bytes const& b = frame.bytes;
            if (frame.at < fr.freed_at || b.size() != 8 || b[0] != 0xFE || b[6] != 6 ||
                b[7] >> 1 != fr.tei)
                continue;
            return std::any_of(
                network.received.begin(), network.received.end(), [&](Network::Received const& r) {
                    return r.phone < 0 && r.at >= cleared_at && r.at <= frame.at + 1000 &&
                           r.message.cref == (fr.cref | 0x80) &&
                           r.message.cause == destination_out_of_order;
                });
        }
        return false;
    }

    void judge_freeings() {
        int told = 0;
        for (Freeing const& fr : freeings) {
            if (fr.freed_at < 0 || fr.disconnect < 0)
                continue;
            ++f.teis_freed;
            long long const cleared_at =
                network.messages.sent[static_cast<std::size_t>(fr.disconnect)].at;
            auto const disconnect = std::find_if(
                fr.phone->received.begin(), fr.phone->received.end(),
                [&](Phone::Logged const& r) { return r.message.number == fr.disconnect; });
            bool const reached = disconnect != fr.phone->received.end();
            long long ended = -1;
            auto const states = fr.phone->states.find(fr.bus);
            if (states != fr.phone->states.end())
                for (auto const& [at, state] : states->second)
                    if (ended < 0 && at >= cleared_at && state == null_state)
                        ended = at;
            // A RELEASE the slot handled only after it offered the value anew is of another
            // call: by the order it handles them, as a tie in time tells nothing.
            std::size_t next_offer = network.received.size();
            for (Offer const& o : offers)
                if (o.cref == fr.cref && o.setup > fr.disconnect)
                    next_offer = std::min(
                        next_offer, network.messages.sent[static_cast<std::size_t>(o.setup)].heard);
            auto const before_next =
                network.received.begin() + static_cast<std::ptrdiff_t>(next_offer);
            bool const up =
                std::any_of(network.received.begin(), before_next, [&](Network::Received const& r) {
                    return r.message.type == release && r.message.cref == (fr.cref | 0x80) &&
                           r.at >= cleared_at && (ended < 0 || r.at <= ended) &&
                           r.phone == fr.place && bus.sender_at(r.phone, r.at) == fr.phone;
                });
            if (!reached && !up && took_new_tei(fr)) {
                ++f.freed_new_tei;
                continue;
            }
            if (!up && removed_and_cleared(fr, cleared_at)) {
                ++f.freed_removed;
                continue;
            }
            f.freed_clearing_reached += reached;
            if (up) {
                ++f.freed_release_up;
                continue;
            }
            if (reached && exchanges.reset(*fr.phone, fr.bus | 0x80, link_resets(*fr.phone),
                                           disconnect->at, ended < 0 ? bus.now() : ended) >= 0) {
                ++f.freed_release_reset;
                continue;
            }
            std::printf("TEI %d of place %d freed at %.3f s in offer %d (%d on the bus): the "
                        "slot's DISCONNECT %s the phone, its RELEASE never reached the slot\n",
                        fr.tei, fr.place, fr.freed_at / 1000.0, fr.cref, fr.bus,
                        reached ? "reached" : "never reached");
            if (++told <= 2)
                print_trail(fr.started, fr.started + freeing_limit_ms);
        }
    }

    // How libpri numbers the call of a message the phone sent or received: the flag of one it
    // received is the other side's.
    static int key_of(Dumped const& m, bool sent) {
        return libpri_key(m.flag == sent ? m.cref | 0x80 : m.cref);
    }

    // The latest time by which a phone's call must be back in the Null state, and what set it.
    struct Bound {
        long long at = std::numeric_limits<long long>::min();
        std::string why;

        void take(long long candidate, long long from, std::string const& what) {
            if (candidate <= at)
                return;
            at = candidate;
            char text[160];
            std::snprintf(text, sizeof text, "%s at %.3f s", what.c_str(), from / 1000.0);
            why = text;
        }
    };

    // Q.931's bounds of a call of the phone out of the Null state from `start` to `until`: the
    // slot's last message of the call, which its link carries within N200 × T200; its own
    // DISCONNECT, which its T305 and T308 clear in time, or RELEASE, which its T308 does; the end
    // of a cut of its link, after which both links recover within T203 and N200 × T200; its own
    // SETUP nothing answered, given up after its T303 twice and its T308 twice; the first word of
    // its part in an offer that came up, however late, as our side's answer to it comes within
    // N200 × T200, or its first try, and a second for each frame lost between the phone and our
    // side till the word came up. Nothing else holds a phone's call: a frame lost and sent again
    // costs a second.
    Bound bound_of(Phone const& p, int key, long long start, long long until) const {
        Bound b;
        int const value = key & 0x7F;
        bool const own = key & 0x8000;
        std::vector<SlotMessages::Sent> const& sent = network.messages.sent;
        // The slot's messages that reached the phone in the call, and those it sent while the
        // phone held the call: of the offer the phone's call came from, or of the values our
        // side gave the phone's own call toward the slot.
        std::set<int> numbers;
        // A SETUP of a later offer of the value does not move a call the phone already holds.
        for (Phone::Logged const& r : p.received)
            if (r.at >= start && r.at <= until && key_of(r.message, false) == key &&
                r.message.number >= 0 && !(r.message.type == q931::setup && r.at > start))
                numbers.insert(r.message.number);
        struct Window {
            int cref;
            long long from;
            long long to;
        };
        std::vector<Window> windows;
        if (!own) {
            // The offer the call came from: the last on the bus with the value by the call's
            // start. The slot's messages of its value are of it until either value is offered
            // anew, as our side has them.
            Offer const* from = nullptr;
            for (Offer const& o : offers)
                if (o.bus == value && setup_reached(o) <= start)
                    from = &o;
            if (from) {
                long long to = std::numeric_limits<long long>::max();
                for (Offer const& o : offers)
                    if (o.at > from->at && (o.bus == value || o.cref == from->cref))
                        to = std::min(to, setup_reached(o));
                windows.push_back({from->cref, setup_reached(*from), to});
            }
        } else {
            for (Network::Received const& r : network.received) {
                if (r.at < start || r.at > until || r.phone != p.index || (r.message.cref & 0x80) ||
                    bus.sender_at(r.phone, r.at) != &p || link_cref(p, r.at, r.message) != value)
                    continue;
                int const slot_value = r.message.cref;
                if (std::any_of(windows.begin(), windows.end(),
                                [&](Window const& w) { return w.cref == (slot_value | 0x80); }))
                    continue;
                // Until another call takes the value toward the slot.
                long long to = std::numeric_limits<long long>::max();
                for (Network::Received const& q : network.received)
                    if (q.at > r.at && q.message.type == q931::setup &&
                        q.message.cref == slot_value &&
                        (bus.sender_at(q.phone, q.at) != &p ||
                         link_cref(p, q.at, q.message) != value)) {
                        to = q.at;
                        break;
                    }
                windows.push_back({slot_value | 0x80, start, to});
            }
        }
        for (int n : numbers)
            b.take(sent[static_cast<std::size_t>(n)].at + gives_up_ms + 1000,
                   sent[static_cast<std::size_t>(n)].at,
                   "the slot's " + name_of_type(sent[static_cast<std::size_t>(n)].type) + " #" +
                       std::to_string(n));
        for (Window const& w : windows) {
            for (std::size_t n = 0; n < sent.size(); ++n) {
                SlotMessages::Sent const& m = sent[n];
                if (m.cref != w.cref || m.at < std::max(w.from, start) || m.at >= w.to ||
                    m.at > until)
                    continue;
                b.take(m.at + gives_up_ms + 1000, m.at,
                       "the slot's " + name_of_type(m.type) + " #" + std::to_string(n));
            }
        }
        // Our side knows nothing of a phone's part in an offer till its first word of it comes
        // up, however many frames the relay lost before.
        if (!own) {
            auto const first = [&](bool up) {
                return std::find_if(p.up.begin(), p.up.end(), [&](Phone::Frame const& frame) {
                    Bytes const& b = frame.bytes;
                    return frame.at >= start && frame.at <= until && (!up || !frame.lost) &&
                           b.size() >= 8 && b[0] >> 2 == 0 && (b[2] & 1) == 0 && b[4] == 0x08 &&
                           b[5] == 0x01 && b[6] == (0x80 | value);
                });
            };
            auto const first_up = first(true);
            if (first_up != p.up.end())
                b.take(first_up->at + gives_up_ms + 1000, first_up->at,
                       "its first word of the call up");
            // Till then, each frame lost between the phone and our side costs a second.
            auto const first_sent = first(false);
            if (first_sent != p.up.end() && first_sent != first_up)
                b.take(first_sent->at + gives_up_ms + 1000 +
                           1000LL * p.lost_between(first_sent->at,
                                                   first_up != p.up.end() ? first_up->at : until),
                       first_sent->at, "its first word of the call, lost");
        }
        for (Phone::Logged const& m : p.sent) {
            // Its library logs the SETUP of its own call a step before the call's first state.
            long long const from = m.message.type == q931::setup ? start - step_ms : start;
            if (m.at < from || m.at > until || key_of(m.message, true) != key)
                continue;
            if (m.message.type == disconnect)
                b.take(m.at + t305_ms + 2 * t308_ms + 1000, m.at, "its DISCONNECT");
            else if (m.message.type == release)
                b.take(m.at + 2 * t308_ms + 1000, m.at, "its RELEASE");
            // Only the slot's answer while the call lasts moves the bound on: a SETUP lost on the
            // way, or that our side answered itself, is given up by the phone's own timers.
            bool const answered =
                std::any_of(p.received.begin(), p.received.end(), [&](Phone::Logged const& r) {
                    return r.at >= m.at && r.at <= std::min(until, m.at + 2 * t303_ms) &&
                           key_of(r.message, false) == key && r.message.number >= 0;
                });
            if (m.message.type == q931::setup && !answered)
                b.take(m.at + 2 * t303_ms + 2 * t308_ms + 1000, m.at, "its unanswered SETUP");
        }
        if (auto const spans = cut_spans.find(&p); spans != cut_spans.end())
            for (auto const& [from, to] : spans->second)
                if (from <= until)
                    b.take(to + t203_ms + gives_up_ms + 1000, to, "the end of a cut of its link");
        return b;
    }

    // Each call of each phone, each time it left the Null state, back in it by its bound; the
    // calls of a phone that left the bus up to its leaving, by the bound the slot's messages of
    // the call set all the same.
    void judge_phone_calls() {
        int told = 0;
        for (auto const* all : {&bus.phones, &bus.left}) {
            for (auto const& p : *all) {
                if (!p)
                    continue;
                for (auto const& [key, states] : p->states) {
                    long long start = -1;
                    for (std::size_t k = 0; k <= states.size(); ++k) {
                        if (k < states.size() && states[k].second != null_state) {
                            if (start < 0)
                                start = states[k].first;
                            continue;
                        }
                        if (start < 0)
                            continue;
                        judge_phone_call(*p, key, start, k < states.size() ? states[k].first : -1,
                                         told);
                        start = -1;
                    }
                }
            }
        }
    }

    void judge_phone_call(Phone const& p, int key, long long start, long long end, int& told) {
        ++f.phone_calls_judged;
        bool const left_first = p.left_at >= 0 && (end < 0 || p.left_at < end);
        long long const out_until = left_first ? p.left_at : end >= 0 ? end : bus.now();
        // What the slot did of the call after the phone left still tells when it would have had
        // to end.
        Bound b = bound_of(p, key, start, left_first ? bus.now() : out_until);
        if (b.why.empty()) {
            b.at = start;
            b.why = "nothing: no message of the slot's, none of its own, no cut";
        }
        if (out_until <= b.at)
            return;
        if (left_by_reset(exchanges, p, key, start, out_until)) {
            ++f.left_by_reset;
            return;
        }
        ++f.late_ends;
        char text[512];
        std::snprintf(text, sizeof text,
                      "late end: place %d (TEI %d) call %d (%s) out of Null since %.3f s, in "
                      "state %d at its bound %.3f s, set by %s; %s %.3f s\n",
                      p.index, p.tei, key & 0x7F, key & 0x8000 ? "its own" : "offered",
                      start / 1000.0, p.state_at(key, b.at), b.at / 1000.0, b.why.c_str(),
                      left_first ? "still out of Null as it left the bus at"
                      : end >= 0 ? "back in Null at"
                                 : "still out of Null at the run's end,",
                      out_until / 1000.0);
        std::printf("%s", text);
        if (++told <= 3 || std::getenv("LONG_RUN_TRAILS"))
            print_trail(std::min(start, b.at) - 1000, std::max(b.at, out_until) + 1000);
    }

    // An offered call whose every word a reset of the phone's link dropped before our side took
    // one: its library drops the I frames it had no acknowledgement of and keeps the call (Q.931
    // 5.8.8), and it says no more of it; neither our side nor the slot ever hears of its part,
    // and only the phone itself ends it. A frame of the call that reached our side before the
    // reset is one our side took, whatever the slot heard of it.
    bool left_by_reset(CallExchanges& calls, Phone const& p, int key, long long start,
                       long long until) const {
        if (key & 0x8000)
            return false;
        int const value = key & 0x7F;
        Offer const* from = nullptr;
        for (Offer const& o : offers)
            if (o.bus == value && setup_reached(o) <= start)
                from = &o;
        if (!from)
            return false;
        long long const reset = calls.reset(p, value | 0x80, link_resets(p), start, until);
        if (reset < 0)
            return false;
        bool const reached = std::any_of(p.up.begin(), p.up.end(), [&](Phone::Frame const& f) {
            return !f.lost && f.at >= start && f.at <= reset &&
                   carried(f.bytes).message.cref == (value | 0x80);
        });
        if (reached)
            return false;
        return std::none_of(p.sent.begin(), p.sent.end(), [&](Phone::Logged const& m) {
            return m.at >= reset && m.at <= until && key_of(m.message, true) == key;
        });
    }

    // Each offer's end as the phones made it against the slot's own record of it.
    void judge_outcomes() {
        for (Offer const& o : offers) {
            auto const found = network.outcomes.find(o.setup);
            Network::Outcome const slot =
                found != network.outcomes.end() ? found->second : Network::Outcome{};
            if (slot.answered == o.answered && (!slot.rejected || !o.rejecters.empty()))
                continue;
            if (++f.outcomes_unlike <= 3) {
                std::printf("%s: answered %s by a phone, %s for the slot; the slot heard it "
                            "rejected: %s, rejected by %zu phones\n",
                            name(o).c_str(), o.answered ? "yes" : "no",
                            slot.answered ? "yes" : "no", slot.rejected ? "yes" : "no",
                            o.rejecters.size());
                print_trail(o.at - 1000, o.at + 60000);
            }
        }
    }

    // Offers that a phone's CALL PROCEEDING or ALERTING reached the slot of only after the
    // caller gave up, before the value was offered anew.
    int late_responses() const {
        int found = 0;
        for (std::size_t k = 0; k < offers.size(); ++k) {
            Offer const& o = offers[k];
            if (o.given_up_at < 0)
                continue;
            long long to = std::numeric_limits<long long>::max();
            for (std::size_t j = k + 1; j < offers.size(); ++j)
                if (offers[j].cref == o.cref) {
                    to = offers[j].at;
                    break;
                }
            found += std::any_of(
                network.received.begin(), network.received.end(), [&](Network::Received const& r) {
                    return r.phone >= 0 && r.at > o.given_up_at && r.at < to &&
                           r.message.cref == (o.cref | 0x80) &&
                           (r.message.type == call_proceeding || r.message.type == alerting);
                });
        }
        return found;
    }

    Figures judge() {
        int told = 0;
        for (Network::Timed const& d : network.did) {
            ++f.did[d.did];
            bool const ends = d.did == Network::Did::t303_gave_up ||
                              d.did == Network::Did::t305_released ||
                              d.did == Network::Did::enquiries_unanswered ||
                              d.did == Network::Did::status_cleared;
            if (!ends)
                continue;
            ++f.timer_ends;
            std::string awaited;
            if (excused(d, awaited)) {
                ++f.timer_ends_excused;
                continue;
            }
            std::printf("unexcused: %s on call %d%s at %.3f s; %s\n", name_of(d.did), d.cref & 0x7F,
                        d.cref & 0x80 ? " (a phone's)" : "", d.at / 1000.0, awaited.c_str());
            if (++told <= 2)
                print_trail(call_start(d), d.at + 1000);
        }
        f.rejected_together = rejected_together();
        for (LostRelease const& l : lost_releases)
            f.releases_lost_reset +=
                std::any_of(l.phone->gave_up.begin(), l.phone->gave_up.end(), [&](long long at) {
                    return at >= l.at && at <= l.at + reset_cut_ms + 1000;
                });
        judge_freeings();
        f.late_responses = late_responses();
        judge_outcomes();
        AnswerFigures const& a = f.answers;
        f.dropped =
            a.unheard - a.left - a.over - a.reset - a.lost - a.released - a.removed - a.displaced;
        if (f.no_value_free > 0) {
            std::printf("our side found no value free on the bus for an offer %d times, first at "
                        "%.3f s\n",
                        f.no_value_free, first_no_value_free / 1000.0);
            print_trail(first_no_value_free - 10000, first_no_value_free + 1000);
        }
        judge_phone_calls();
        for (auto const* all : {&bus.phones, &bus.left})
            for (auto const& p : *all)
                if (p)
                    f.lost_at_random += static_cast<int>(p->lost.size());
        f.lost_at_random -= f.lost_to_cuts;
        f.ran_ms = bus.now();
        return f;
    }

    int phones_count;
    long long run_ms;
    bool frees_busy_phones;
    Course const& course;
    int checks_none_alone = 0; // in a row, while taking calls
    Bus bus;
    Network network;
    std::mt19937 rng;
    std::mt19937 link; // the times on the slot's link, drawn apart from the run's plan
    CapturedLog log;
    std::map<int, Place> places;
    std::vector<Offer> offers;
    std::map<std::pair<int, long long>, long long> slot_holds;
    std::vector<Phone*> fresh; // new phones yet to get a TEI
    std::set<int> teis_left;
    std::set<int> teis_had; // by any phone, on the bus or gone
    long long next_offer_at = 0;
    long long next_episode_at = 0;
    long long last_message_at = 0;
    long long last_quiet = 0;
    unsigned in_use_at_start = 0;
    std::size_t did_seen = 0;
    std::size_t sent_seen = 0;
    std::size_t broadcast_seen = 0;
    std::vector<std::string> trail;
    std::vector<LostRelease> lost_releases;
    std::vector<Freeing> freeings;
    std::map<Phone const*, std::vector<std::pair<long long, long long>>> cut_spans;
    std::map<Phone const*, std::pair<int, long long>> tei_given_up; // the TEI, and since when
    long long check_seen = -1;
    long long first_no_value_free = -1;
    bool taking_calls = false;
    bool into_cut = false; // the next offer goes into a cut of every link
    int quiet_failures = 0;
    CallExchanges exchanges; // for the judge at the end
    Figures f;
};

// What the slot did that each run must show: its timers and its answers to calls it does not
// hold.
constexpr Network::Did shown[] = {
    Network::Did::t303_repeated,        Network::Did::t305_released, Network::Did::t308_repeated,
    Network::Did::t308_gave_up,         Network::Did::enquired,      Network::Did::enquired_again,
    Network::Did::enquiries_unanswered, Network::Did::unknown_call,
};

double per_thousand(int n, int of) {
    return of > 0 ? 1000.0 * n / of : 0.0;
}

std::string describe(Figures const& f) {
    std::string did;
    for (Network::Did what : shown)
        did += std::string(did.empty() ? "" : ", ") + name_of(what) + " " +
               std::to_string(f.did.count(what) ? f.did.at(what) : 0);
    std::string kinds;
    for (auto const& [kind, n] : f.misroute_kinds)
        kinds += (kinds.empty() ? ": " : "; ") + kind + " " + std::to_string(n);
    auto const cleared = f.did.find(Network::Did::all_responders_cleared);
    did += std::string(", ") + name_of(Network::Did::all_responders_cleared) + " " +
           std::to_string(cleared != f.did.end() ? cleared->second : 0);
    char text[4096];
    std::snprintf(
        text, sizeof text,
        "%.1f virtual minutes. Offered %d calls: %d answered (cleared by the slot %d, by the "
        "phone %d), %d with phones rejecting (%d several at once, all up before the slot's first "
        "answer), %d given up by the caller (%d with a phone's RELEASE lost and its link reset, %d "
        "with a phone's response up only after); %d offers on a bus value of our side's, T303 "
        "repeats on the first's bus value %d, on another %d. Phones placed %d (cleared by the "
        "phone %d, by the slot %d). The slot: %s; %d calls its "
        "timers ended, %d excused by a phone it awaited leaving in the call, or its link reset "
        "or cut while they ran, or every word it said then lost; "
        "%s. Episodes: %d links cut, %d cuts "
        "of every link, %d restarts in the middle of a call, %d unplugged, %d new phones on a "
        "TEI a phone left, %d TEIs freed in an answered call (the slot's DISCONNECT reached the "
        "phone on its return %d times, its RELEASE reached the slot %d times; %d phones took a "
        "new TEI first, %d lost their RELEASE to a reset of their link, %d had their TEI removed "
        "and the call ended for them; %d of phones holding their own calls too). Peak table %u, "
        "peak kept %u (%u at a quiet moment); %d quiet moments checked after %d stretches of "
        "calls. %d phone calls judged by Q.931's bounds, %d ended late or never, %d offered "
        "left to the phone, a reset of its link having dropped every word of it. The slot's "
        "answers to one phone's message: %d to another phone (%d failing, as the input decides "
        "them; %d counted, %.2f per 1,000 phone calls judged%s), %d to none unexcused. Our side "
        "found no value free on the bus %d times. Frames lost: %d to cuts and on purpose, %d at "
        "random",
        f.ran_ms / 60000.0, f.offered, f.answered, f.answered_cleared_by_slot,
        f.answered_cleared_by_phone, f.rejected, f.rejected_together, f.given_up,
        f.releases_lost_reset, f.late_responses, f.own_bus_values, f.repeats_kept, f.repeats_moved,
        f.placed, f.placed_cleared_by_phone, f.placed_cleared_by_slot, did.c_str(), f.timer_ends,
        f.timer_ends_excused, describe(f.answers).c_str(), f.cuts, f.cuts_all, f.restarts_mid_call,
        f.unplugged, f.old_teis, f.teis_freed, f.freed_clearing_reached, f.freed_release_up,
        f.freed_new_tei, f.freed_release_reset, f.freed_removed, f.freed_busy, f.peak_table,
        f.peak_kept, f.peak_kept_quiet, f.quiet_checked, f.stretches, f.phone_calls_judged,
        f.late_ends, f.left_by_reset, f.answers.elsewhere, f.misroutes_failing, f.misroutes_counted,
        per_thousand(f.misroutes_counted, f.phone_calls_judged), kinds.c_str(), f.dropped,
        f.no_value_free, f.lost_to_cuts, f.lost_at_random);
    return text;
}

void PrintTo(Case const& c, std::ostream* os) {
    *os << c.name;
}

// Runs the case and judges what its figures must show: so many calls a minute, every kind of
// happening, the slot's timers, and every call's clearing accounted for.
void run_and_judge(Case const& c) {
    Figures const f = LongRun(c).run();
    std::printf("%s, seed %u, %d phones, the slot answering calls it does not hold with %s, its "
                "link's course %s, numbering its offers %s: %s\n",
                c.name.c_str(), c.seed, c.phones, c.seed % 2 == 1 ? "RELEASE COMPLETE" : "RELEASE",
                courses[c.course_used()].name,
                c.in_turn_used() ? "in turn" : "by the lowest value free", describe(f).c_str());
    std::fflush(stdout);
    int const at_least = c.minutes * 5 / 3; // an offer and a call of the phones every 36 s
    EXPECT_GE(f.ran_ms, c.minutes * 60000LL);
    EXPECT_GT(f.offered, at_least);
    EXPECT_GT(f.answered, 0);
    EXPECT_GT(f.answered_cleared_by_slot, 0);
    EXPECT_GT(f.answered_cleared_by_phone, 0);
    EXPECT_GT(f.rejected, 0);
    // Several phones reject together, or the relay loses the RELEASE of one ringing phone of
    // several, only where three or more ring; and their DISCONNECTs are all up before the slot's
    // first answer only where its link takes some time.
    if (c.phones >= 3 && courses[c.course_used()].high > 0)
        EXPECT_GT(f.rejected_together, 0);
    EXPECT_LE(f.rejected_together, f.rejected);
    EXPECT_GT(f.given_up, 0);
    // The slot took a CONNECT of each offer a phone answered, and of no other, and heard a
    // rejection only of one that phones rejected.
    EXPECT_EQ(0, f.outcomes_unlike);
    if (c.phones >= 3)
        EXPECT_GT(f.releases_lost_reset, 0);
    EXPECT_LE(f.releases_lost_reset, f.given_up);
    EXPECT_GT(f.late_responses, 0);
    EXPECT_LE(f.late_responses, f.given_up);
    EXPECT_EQ(0, f.no_value_free);
    // The slot that takes the lowest value free offers values anew at once; a phone may still
    // hold what it made of the old call.
    if (!c.in_turn_used())
        EXPECT_GT(f.own_bus_values, 0);
    EXPECT_LE(f.own_bus_values, f.offered);
    EXPECT_GT(f.repeats_kept, 0);
    EXPECT_EQ(0, f.repeats_moved);
    EXPECT_GT(f.placed, at_least);
    EXPECT_GT(f.placed_cleared_by_phone, 0);
    EXPECT_GT(f.placed_cleared_by_slot, 0);
    for (Network::Did what : shown)
        EXPECT_GT(f.did.count(what) ? f.did.at(what) : 0, 0) << name_of(what);
    // An offer is cleared as every responder did only where nobody answered it.
    auto const all_cleared = f.did.find(Network::Did::all_responders_cleared);
    EXPECT_LE(all_cleared != f.did.end() ? all_cleared->second : 0, f.offered - f.answered);
    EXPECT_GT(f.timer_ends, 0);
    EXPECT_EQ(f.timer_ends, f.timer_ends_excused);
    // Misrouted answers the input decides, and unheard ones the frames do not excuse, fail the
    // quiet moment they belong to, on every course; the others are counted by kind.
    EXPECT_GT(f.answers.reached, 0);
    EXPECT_EQ(f.answers.answers, f.answers.reached + f.answers.elsewhere + f.answers.unheard);
    EXPECT_EQ(0, f.misroutes_failing);
    EXPECT_EQ(f.answers.elsewhere, f.misroutes_failing + f.misroutes_counted);
    int by_kind = 0;
    for (auto const& [kind, n] : f.misroute_kinds)
        by_kind += n;
    EXPECT_EQ(f.misroutes_counted, by_kind);
    EXPECT_LE(per_thousand(f.misroutes_counted, f.phone_calls_judged), counted_bound)
        << "counted misroutes over the rate bound of " << counted_bound
        << " per 1,000 phone calls judged: " << f.misroutes_counted << " of "
        << f.phone_calls_judged;
    EXPECT_EQ(0, f.dropped);
    EXPECT_GT(f.cuts, 0);
    EXPECT_GT(f.cuts_all, 0);
    EXPECT_GT(f.restarts_mid_call, 0);
    EXPECT_GT(f.unplugged, 0);
    EXPECT_GT(f.old_teis, 0);
    // The clearing kept or handed back for a phone whose TEI our side freed reaches it when it
    // comes back, and its RELEASE goes up to the slot, unless the frames show why not. A check
    // that frees only a phone holding no other call finds one about once in 30 phone-minutes
    // (2, 4 and 8 phones free 5.4, 8.3 and 16.6 an hour on average, never fewer than 1, 3 and 9
    // in 240 runs): over 480 phone-minutes a run frees some for certain; a shorter one may find
    // none, each phone busy with calls of its own whenever a check comes, and the sweep asks
    // those runs for some over each course.
    if (c.frees_busy_phones || c.phones * c.minutes >= 480)
        EXPECT_GT(f.teis_freed, 0);
    if (!c.frees_busy_phones)
        EXPECT_EQ(0, f.freed_busy);
    EXPECT_EQ(f.teis_freed, f.freed_clearing_reached + f.freed_new_tei + f.freed_removed);
    EXPECT_EQ(f.teis_freed,
              f.freed_release_up + f.freed_new_tei + f.freed_release_reset + f.freed_removed);
    EXPECT_GT(f.peak_table, 0u);
    EXPECT_LE(f.peak_kept, kept_bound);
    EXPECT_GT(f.peak_kept_quiet, 0u);
    EXPECT_LE(f.peak_kept_quiet, f.peak_kept);
    // Every stretch of calls ends in a quiet moment, however many phones and frames lost.
    EXPECT_GE(f.quiet_checked, c.minutes / 6);
    EXPECT_EQ(f.quiet_checked, f.stretches);
    // Every call of every phone ended within Q.931's bounds.
    EXPECT_GT(f.phone_calls_judged, f.placed);
    EXPECT_EQ(0, f.late_ends);
    // Each needs a reset of the phone's link in its call's first words: a cut or a restart.
    EXPECT_LE(f.left_by_reset, f.cuts + f.restarts_mid_call);
    EXPECT_GT(f.lost_to_cuts, 0);
    EXPECT_EQ(c.loss > 0, f.lost_at_random > 0);
}

class LongRunOnBus : public ::testing::TestWithParam<Case> {};

TEST_P(LongRunOnBus, EveryCallLeavesTheTableAndOnlyPhonesThatLeftKeepMessages) {
    run_and_judge(GetParam());
}

// Between them the slot's link varies its times, with spikes in one, and the slot numbers its
// offers both ways. In the first a spike holds up the slot's answers to a phone's late response
// till well after our side's measured reply time. In the third the link carries each message at
// once: the slot handles a phone's RELEASE and offers its value anew in the same millisecond, so
// the judge must tell a phone's messages of the old call from those of the new by the order the
// slot handled them: a RELEASE of a TEI freed in its call, and one of a phone that then answered
// the new offer and restarted, which left its T305 to end the offer.
INSTANTIATE_TEST_SUITE_P(, LongRunOnBus,
                         ::testing::Values(Case{"NoLoss", 0.0, 5004, 4, 60, true, 3, 0},
                                           Case{"Loss3", 0.03, 5, 4, 60, true, 2, 1},
                                           Case{"AtOnceLoss5", 0.05, 408, 4, 60, true, 0, 0}),
                         [](auto const& info) { return info.param.name; });

// A run of one's own: LONG_RUN_SEED, LONG_RUN_PHONES, LONG_RUN_MINUTES and LONG_RUN_LOSS (the
// share of frames lost, 0.03 for 3 %), each left out for the defaults (seed 1, 4 phones, 60
// minutes, no loss); LONG_RUN_DELAY (a course's name or index) and LONG_RUN_NUMBERING (lowest or
// turn) force what the seed picks of the slot; without any of them the test is skipped.
TEST(LongRunOnBusAsTheEnvironmentSays, EveryCallLeavesTheTableAndOnlyPhonesThatLeftKeepMessages) {
    auto const setting = [](char const* name) -> char const* { return std::getenv(name); };
    char const* const seed = setting("LONG_RUN_SEED");
    char const* const phones = setting("LONG_RUN_PHONES");
    char const* const minutes = setting("LONG_RUN_MINUTES");
    char const* const loss = setting("LONG_RUN_LOSS");
    char const* const delay = setting("LONG_RUN_DELAY");
    char const* const numbering = setting("LONG_RUN_NUMBERING");
    if (!seed && !phones && !minutes && !loss && !delay && !numbering)
        GTEST_SKIP() << "set LONG_RUN_SEED, LONG_RUN_PHONES, LONG_RUN_MINUTES, LONG_RUN_LOSS, "
                        "LONG_RUN_DELAY or LONG_RUN_NUMBERING";
    Case c{"Environment", loss ? std::atof(loss) : 0.0,
           seed ? static_cast<unsigned>(std::strtoul(seed, nullptr, 10)) : 1u};
    if (phones)
        c.phones = std::atoi(phones);
    if (minutes)
        c.minutes = std::atoi(minutes);
    // LONG_RUN_FREE_ALONE=1: a TEI check frees only a phone holding no call but the one it
    // answered.
    if (char const* const alone = setting("LONG_RUN_FREE_ALONE"))
        c.frees_busy_phones = std::atoi(alone) == 0;
    if (delay) {
        std::string const wanted = delay;
        for (int k = 0; k < courses_count; ++k)
            if (wanted == courses[k].name || wanted == std::to_string(k))
                c.course = k;
        ASSERT_GE(c.course, 0) << "LONG_RUN_DELAY: a course's index, or one of \"at once\", "
                                  "\"1-20 ms\", \"20-150 ms\", \"spiky\"";
    }
    if (numbering) {
        std::string const wanted = numbering;
        ASSERT_TRUE(wanted == "lowest" || wanted == "turn") << "LONG_RUN_NUMBERING: lowest or turn";
        c.in_turn = wanted == "turn";
    }
    ASSERT_GE(c.phones, 1);
    ASSERT_LE(c.phones, static_cast<int>(ISDN::LAPD_NT::users_count));
    ASSERT_GE(c.minutes, 1);
    ASSERT_GE(c.loss, 0.0);
    ASSERT_LT(c.loss, 1.0);
    run_and_judge(c);
}

#else

TEST(LongRunOnBus, NeedsLibpri) {
    GTEST_SKIP() << "libpri is not installed";
}

#endif

} // namespace
