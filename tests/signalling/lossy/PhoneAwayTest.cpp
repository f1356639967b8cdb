// A libpri phone on our basic-rate network side goes away while the slot clears its call, and
// comes back on the TEI it kept. It goes away in one of two ways: our side frees its TEI when
// the relay loses both its answers to our identity check, or gives its link up while the phone
// is resetting that link through a cut in the bus. The slot clears the call meanwhile: another
// phone answers the call ringing on it (RELEASE 26), the caller gives up, or the far end of
// its answered call hangs up, the far end being the slot or another phone on the bus. It does so
// after our side let the phone go, or before, while the phone hears nothing: then the clearing
// waits unacknowledged on the link, and the link's end hands it back to wait for the phone. The
// clearing must reach the phone as soon as our side adopts it back.
#include "PhoneBus.h"

#include <gtest/gtest.h>

#ifdef HAVE_LIBPRI
extern "C" {
#include <libpri.h>
}
#endif

#include <algorithm>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace {

#ifdef HAVE_LIBPRI

using namespace phone_bus;
using namespace q931;

// The phone that goes away, the one that answers in its place, and the one that calls it
// across the bus.
constexpr int away = 0;
constexpr int other = 1;
constexpr int caller = 2;
constexpr int phones_count = 3;

// The clearing must reach the returning phone within this of its return, one answer wait more
// for each frame between them lost since.
constexpr long long return_limit_ms = 2000;
// Longer than the slot's T305, which releases a phone that never answered its DISCONNECT.
constexpr long long clearing_limit_ms = t305_ms + 15000;
// The call is set up this long before the periodic check that frees the TEI: its frames are
// over by then, and the idle polls of both sides come only after the check has ended.
constexpr long long lead_ms = 2500;
constexpr long long quiet_ms = 1500;
constexpr long long clear_after_ms = 300;
constexpr long long hold_ms = 2000;
// The cut ends this long after the slot sent the clearing and our side let the phone go: the
// phone is still resetting its link, and its next SABME brings it back.
constexpr long long cut_kept_ms = 200;
// The phone that loses its link polls it after 9 s of silence, a second before our side does
// (T203): its link reset is under way when our supervision gives the link up, with two SABMEs
// still to come.
constexpr int phone_t203_ms = 9000;

enum class Stage {
    ringing_answered_elsewhere,     // another phone answers: RELEASE 26
    ringing_caller_gives_up,        // the slot clears: DISCONNECT
    connected_far_end_clears,       // the slot clears: DISCONNECT
    connected_other_phone_hangs_up, // the far end is another phone on the bus: DISCONNECT
};

enum class Away {
    check_unanswered, // our side frees the TEI after two unanswered identity checks
    link_given_up,    // our side gives the link up while the phone resets it
};

enum class Clearing {
    after_away, // sent once our side let the phone go: kept for it at once
    // Sent while our side still holds the link and a cut of the link keeps its frames from the
    // phone: soon after our check of the TEIs starts, or once our side polls through the cut.
    queued_on_link,
};

// What the relay cuts of the phone's frames and ours for it.
enum class Cut {
    none,
    link, // the frames of its link, not those of TEI management
    all,
};

struct Figures {
    bool set_up = false;    // the call reached its stage before the phone went away
    long long away_at = -1; // our side let the phone go
    // check_unanswered: the identity checks the phone heard, its answers the relay dropped;
    // link_given_up: the phone's SABMEs the cut took before our side let it go
    int checks_heard = 0;
    int answers_dropped = 0;
    int sabmes_cut = 0;
    long long clearing_at = -1; // the slot's first clearing message
    // Frames that carried the clearing to the phone before our side let it go, those of them
    // the phone heard, and whether the clearing that reached the phone was one of theirs: the
    // link's end handed it back.
    int clearing_frames = 0;
    int clearing_frames_heard = 0;
    bool handed_back = false;
    bool repeat_reached = false; // what reached the phone was the slot's T308 repeat
    long long returned_at = -1;  // our SABME that adopts the phone back
    long long reached_at = -1;   // the phone's library got the clearing
    long long reach_allowed = 0;
    int ringing = 0;    // phones a call still rings on at the end
    int not_idle = 0;   // phones with a call out of the Null state at the end
    int table_left = 0; // calls our side's routing table holds at the end
    int slot_left = 0;  // calls the slot holds open at the end
    int cut = 0;        // frames the cut took
    int link_cut = 0;   // of them, frames of the phone's link
    int lost = 0;       // frames lost at random
};

// One run: the call brought to its stage, the phone sent away, the slot's clearing, the
// phone's return, and the end of every call.
class PhoneAway {
public:
    PhoneAway(Stage stage, Away how, Clearing when, double loss, unsigned seed)
        : stage(stage), how(how), when(when), bus(phones_count, loss, seed), network(bus) {
        bus.slot = [this](Bytes const& m, int phone) { network.receive(m, phone); };
        bus.also_lose = [this](Phone const& p, Bytes const& frame, bool up) {
            return drops(p, frame, up);
        };
        network.answers = stage != Stage::connected_other_phone_hangs_up;
        if (how == Away::link_given_up)
            pri_set_timer(bus.phones[away]->peer.pri, PRI_TIMER_T203, phone_t203_ms);
    }

    Figures run() {
        settle(bus, 3000);
        long long const start =
            how == Away::check_unanswered ? ISDN::LAPD_NT::check_period_ms - lead_ms : 10000;
        step_until(start - bus.now(), [] { return false; });
        dropping_checks = how == Away::check_unanswered ? 2 : 0;
        f.set_up = set_up();
        // The cut finds the link idle on both sides, with nothing left to send again.
        if (how == Away::link_given_up)
            step_until(10000, [this] { return quiet(); });
        cut = how == Away::link_given_up ? Cut::all : Cut::none;
        cut_from = bus.now();
        tei = bus.phones[away]->tei;
        if (when == Clearing::queued_on_link) {
            step_until(30000, [this] { return link_ending(); });
            if (cut == Cut::none)
                cut = Cut::link;
            start_clearing();
        }
        if (step_until(30000, [this] { return !held(); }))
            f.away_at = bus.now();
        if (when == Clearing::after_away) {
            step_until(clear_after_ms, [] { return false; });
            start_clearing();
        }
        bool hung_up = false;
        step_until(clearing_limit_ms, [&] {
            if (f.clearing_at >= 0 && f.away_at >= 0 &&
                bus.now() - std::max(f.clearing_at, f.away_at) >= cut_kept_ms)
                cut = Cut::none;
            // The phone that answered in its place ends its call.
            if (stage == Stage::ringing_answered_elsewhere && calls.count(other) && !hung_up &&
                bus.now() - cleared_at >= hold_ms) {
                hung_up = true;
                pri_hangup(bus.phones[other]->peer.pri, calls[other], normal_clearing);
            }
            return cut == Cut::none && over();
        });
        return judge();
    }

private:
    // Frames of the phone, and for it, that the relay drops on purpose.
    bool drops(Phone const& p, Bytes const& frame, bool up) {
        if (p.index != away)
            return false;
        bool const check_answer = up && frame.size() == 8 && frame[0] == 0xFC && frame[6] == 5;
        int const to = frame.size() >= 2 ? frame[1] >> 1 : -1;
        bool const on_link = to != 127 && to == p.tei;
        bool const dropped = cut == Cut::all || (cut == Cut::link && on_link) ||
                             (check_answer && dropping_checks > 0);
        dropping_checks -= check_answer && dropping_checks > 0;
        f.cut += dropped && (up || to == 127 || to == p.tei);
        f.link_cut += dropped && on_link;
        return dropped;
    }

    // Our side will let the phone go within a few answer waits, before the answer waits of a
    // message sent now run out: half an answer wait after our check of the TEIs started (it
    // frees the TEI two check windows later), or once our side polls the phone through the cut
    // (it gives the link up N200 answer waits later).
    bool link_ending() const {
        Phone const& p = *bus.phones[away];
        if (how == Away::check_unanswered)
            return std::any_of(p.down.begin(), p.down.end(), [this](Phone::Frame const& frame) {
                return frame.at >= cut_from && frame.bytes.size() == 8 && frame.bytes[0] == 0xFE &&
                       frame.bytes[6] == 4 &&
                       bus.now() - frame.at >= ISDN::LAPD_NT_user::answer_ms / 2;
            });
        return std::any_of(p.down.begin(), p.down.end(), [this](Phone::Frame const& frame) {
            Bytes const& b = frame.bytes;
            return frame.at >= cut_from && b.size() == 4 && b[0] == 0x02 && b[1] >> 1 == tei &&
                   (b[2] & 3) == 1 && (b[3] & 1);
        });
    }

    void start_clearing() {
        first_clearing = network.messages.sent.size();
        clearing = true;
        cleared_at = bus.now();
        clear();
    }

    // No frame went between us and the phone on its link for an answer wait and more.
    bool quiet() const {
        Phone const& p = *bus.phones[away];
        auto const last = [&](std::vector<Phone::Frame> const& frames) {
            for (auto it = frames.rbegin(); it != frames.rend(); ++it)
                if (it->bytes.size() >= 2 && it->bytes[1] >> 1 != 127)
                    return it->at;
            return 0LL;
        };
        return bus.now() - std::max(last(p.up), last(p.down)) > quiet_ms;
    }

    // Our side holds the phone's TEI.
    bool held() const { return bus.holds_tei(tei); }

    // Runs the bus, the slot and the phones until the condition holds or limit_ms have passed.
    template <class Done>
    bool step_until(long long limit_ms, Done done) {
        for (long long const until = bus.now() + limit_ms; bus.now() < until;) {
            bus.step();
            network.run();
            run_phones();
            run_slot();
            if (done())
                return true;
        }
        return false;
    }

    // Offers the call, or has the calling phone place it, and brings it to its stage.
    bool set_up() {
        if (stage == Stage::connected_other_phone_hangs_up) {
            placed = place_call(*bus.phones[caller], false);
        } else {
            cref = network.offer();
        }
        bool const connected = stage == Stage::connected_far_end_clears ||
                               stage == Stage::connected_other_phone_hangs_up;
        Phone& phone = *bus.phones[away];
        bool answered = false;
        return step_until(2000, [&] {
            if (cref < 0 || !calls.count(away))
                return false;
            if (connected && !answered && phone.state_of(cref) == call_received) {
                answered = true;
                pri_answer(phone.peer.pri, calls[away], 0, 0);
            }
            bool const placed_through =
                stage != Stage::connected_other_phone_hangs_up || placed_answered;
            return phone.state_of(cref) == (connected ? active : call_received) && placed_through;
        });
    }

    void clear() {
        switch (stage) {
        case Stage::ringing_answered_elsewhere:
            if (calls.count(other))
                pri_answer(bus.phones[other]->peer.pri, calls[other], 0, 0);
            break;
        case Stage::ringing_caller_gives_up:
        case Stage::connected_far_end_clears:
            network.clear(cref);
            break;
        case Stage::connected_other_phone_hangs_up:
            pri_hangup(bus.phones[caller]->peer.pri, placed, normal_clearing);
            break;
        }
    }

    // Every phone alerts on an offer, the calling one refusing it as busy; each releases on a
    // DISCONNECT and frees a released call.
    void run_phones() {
        for (auto& p : bus.phones) {
            for (; p->events_seen < p->peer.events.size(); ++p->events_seen) {
                PriPeer::Event const& e = p->peer.events[p->events_seen];
                if (e.e == PRI_EVENT_RING) {
                    if ((e.cref & 0x7F) == cref)
                        calls[p->index] = e.call;
                    pri_acknowledge(p->peer.pri, e.call, 0, 0);
                    if (e.call != placed && p->index == caller && placed)
                        pri_hangup(p->peer.pri, e.call, user_busy);
                } else if (e.e == PRI_EVENT_ANSWER && e.call == placed) {
                    placed_answered = true;
                } else if (e.e == PRI_EVENT_HANGUP_REQ || e.e == PRI_EVENT_HANGUP) {
                    pri_hangup(p->peer.pri, e.call, e.cause);
                }
            }
        }
    }

    // The slot puts the calling phone's call through to the phone that answers it on the bus,
    // and clears the one when the other ends.
    void run_slot() {
        for (; slot_seen < network.received.size(); ++slot_seen) {
            Message const& m = network.received[slot_seen].message;
            if (stage != Stage::connected_other_phone_hangs_up || m.cref < 0 || (m.cref & 0x80))
                continue;
            if (m.type == setup && placed_cref < 0) {
                placed_cref = m.cref;
                cref = network.offer();
            }
            if (m.cref == placed_cref && (m.type == disconnect || m.type == release) &&
                !far_end_cleared) {
                far_end_cleared = true;
                network.clear(cref);
            }
        }
        if (placed_cref >= 0 && !put_through && cref >= 0 && network.answered_at(cref) >= 0) {
            put_through = true;
            network.put_through(placed_cref);
        }
        for (std::size_t n = first_clearing;
             clearing && f.clearing_at < 0 && n < network.messages.sent.size(); ++n)
            if (clears(n))
                f.clearing_at = bus.now();
    }

    // The slot's message n clears the offered call on a phone.
    bool clears(std::size_t n) const {
        SlotMessages::Sent const& s = network.messages.sent[n];
        return n >= first_clearing && s.cref == cref && (s.type == disconnect || s.type == release);
    }

    bool over() const {
        return network.open_calls() == 0 && bus.network_side().open_calls() == 0 &&
               std::all_of(bus.phones.begin(), bus.phones.end(),
                           [](auto const& p) { return p->idle(); });
    }

    Figures judge() {
        Phone const& phone = *bus.phones[away];
        for (Phone::Frame const& frame : phone.down) {
            // A check of every TEI, or of the phone's own (Q.921 5.3.5).
            bool const check = frame.bytes.size() == 8 && frame.bytes[0] == 0xFE &&
                               frame.bytes[6] == 4 && !frame.lost &&
                               (frame.bytes[7] >> 1 == 127 || frame.bytes[7] >> 1 == tei);
            f.checks_heard += check && how == Away::check_unanswered && f.away_at >= 0 &&
                              frame.at < f.away_at && frame.at >= f.away_at - 3 * 2000;
            bool const sabme = frame.bytes.size() == 3 && frame.bytes[0] == 0x02 &&
                               frame.bytes[1] >> 1 == tei && (frame.bytes[2] & ~0x10) == 0x6F;
            if (sabme && f.away_at >= 0 && frame.at > f.away_at && f.returned_at < 0)
                f.returned_at = frame.at;
        }
        for (Phone::Frame const& frame : phone.up) {
            bool const check_answer =
                frame.bytes.size() == 8 && frame.bytes[0] == 0xFC && frame.bytes[6] == 5;
            bool const sabme = frame.bytes.size() == 3 && (frame.bytes[2] & ~0x10) == 0x6F;
            f.answers_dropped += check_answer && frame.lost && how == Away::check_unanswered;
            f.sabmes_cut +=
                sabme && frame.lost && how == Away::link_given_up && frame.at <= f.away_at;
        }
        std::vector<int> queued; // the clearings those frames carried
        for (Phone::Frame const& frame : phone.down) {
            int const n = carried(frame.bytes).number;
            if (n < 0 || frame.bytes[1] >> 1 != tei || !clears(static_cast<std::size_t>(n)) ||
                (f.away_at >= 0 && frame.at >= f.away_at))
                continue;
            ++f.clearing_frames;
            f.clearing_frames_heard += !frame.lost;
            queued.push_back(n);
        }
        for (Phone::Logged const& r : phone.received) {
            int const n = r.message.number;
            if (n >= 0 && clears(static_cast<std::size_t>(n))) {
                f.reached_at = r.at;
                f.handed_back = std::count(queued.begin(), queued.end(), n) > 0;
                f.repeat_reached =
                    network.messages.sent[static_cast<std::size_t>(n)].repeat_of >= 0;
                break;
            }
        }
        long long const until = f.reached_at >= 0 ? f.reached_at : bus.now();
        f.reach_allowed = return_limit_ms + recovery_ms * phone.lost_between(f.returned_at, until);
        for (auto const& p : bus.phones) {
            f.not_idle += !p->idle();
            f.ringing += std::any_of(p->states.begin(), p->states.end(), [](auto const& s) {
                int const state = s.second.back().second;
                return state == call_present || state == call_received ||
                       state == incoming_call_proceeding;
            });
            f.lost += static_cast<int>(p->lost.size());
        }
        f.lost -= f.cut;
        f.table_left = static_cast<int>(bus.network_side().open_calls());
        f.slot_left = network.open_calls();
        return f;
    }

    Stage stage;
    Away how;
    Clearing when;
    Bus bus;
    Network network;
    Figures f;
    int tei = -1;
    int cref = -1;                   // of the offered call
    std::map<int, q931_call*> calls; // the offered call by phone
    q931_call* placed = nullptr;     // the calling phone's own call
    int placed_cref = -1;            // as the slot sees it
    bool placed_answered = false;
    bool put_through = false;
    bool far_end_cleared = false;
    std::size_t slot_seen = 0;
    bool clearing = false;
    std::size_t first_clearing = 0;
    long long cleared_at = -1;
    int dropping_checks = 0;
    Cut cut = Cut::none;
    long long cut_from = -1;
};

char const* name_of(Stage stage) {
    switch (stage) {
    case Stage::ringing_answered_elsewhere:
        return "RingingAnsweredElsewhere";
    case Stage::ringing_caller_gives_up:
        return "RingingCallerGivesUp";
    case Stage::connected_far_end_clears:
        return "ConnectedFarEndClears";
    case Stage::connected_other_phone_hangs_up:
        return "ConnectedOtherPhoneHangsUp";
    }
    return "";
}

char const* name_of(Away how) {
    return how == Away::check_unanswered ? "CheckUnanswered" : "LinkGivenUp";
}

char const* name_of(Clearing when) {
    return when == Clearing::after_away ? "" : "ClearingQueued";
}

void PrintTo(Stage stage, std::ostream* os) {
    *os << name_of(stage);
}

void PrintTo(Away how, std::ostream* os) {
    *os << name_of(how);
}

void PrintTo(Clearing when, std::ostream* os) {
    *os << (when == Clearing::after_away ? "ClearingAfterAway" : name_of(when));
}

// A time or a delay in seconds, "never" for an event that did not happen.
std::string seconds(long long ms, bool happened = true) {
    if (!happened || ms < 0)
        return "never";
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", ms / 1000.0);
    return text;
}

std::string describe(Figures const& f) {
    char text[1024];
    std::snprintf(
        text, sizeof text,
        "set up %s; away at %s (checks heard %d, answers dropped %d, SABMEs cut %d); "
        "clearing sent at %s, %d frames of it before the phone went away (%d heard); back at "
        "%s; clearing reached it at %s, %s after its return (%s allowed), handed back %s, a "
        "T308 repeat %s; phones ringing %d, not idle %d; left open: %d calls in our routing "
        "table, %d in the slot; frames cut %d (%d of its link), lost at random %d",
        f.set_up ? "yes" : "no", seconds(f.away_at).c_str(), f.checks_heard, f.answers_dropped,
        f.sabmes_cut, seconds(f.clearing_at).c_str(), f.clearing_frames, f.clearing_frames_heard,
        seconds(f.returned_at).c_str(), seconds(f.reached_at).c_str(),
        seconds(f.reached_at - f.returned_at, f.reached_at >= 0 && f.returned_at >= 0).c_str(),
        seconds(f.reach_allowed).c_str(), f.handed_back ? "yes" : "no",
        f.repeat_reached ? "yes" : "no", f.ringing, f.not_idle, f.table_left, f.slot_left, f.cut,
        f.link_cut, f.lost);
    return text;
}

using Case = std::tuple<Stage, Away, Clearing, double>;

class PhoneAwayOnBus : public ::testing::TestWithParam<Case> {};

TEST_P(PhoneAwayOnBus, TheClearingReachesItOnItsReturn) {
    auto const [stage, how, when, loss] = GetParam();
    bool const queued = when == Clearing::queued_on_link;
    std::vector<unsigned> const seeds =
        loss > 0 ? std::vector<unsigned>{1, 2, 3} : std::vector<unsigned>{1};
    int lost = 0; // a short run may lose nothing at random: the seeds together must
    for (unsigned seed : seeds) {
        Figures const f = PhoneAway(stage, how, when, loss, seed).run();
        lost += f.lost;
        std::printf("%s %s%s %.0f %%, seed %u: %s\n", name_of(stage), name_of(how), name_of(when),
                    loss * 100, seed, describe(f).c_str());
        std::fflush(stdout);
        SCOPED_TRACE("seed " + std::to_string(seed));
        ASSERT_TRUE(f.set_up);
        ASSERT_GE(f.away_at, 0);
        if (how == Away::check_unanswered) {
            // It answered each check it heard, and the relay dropped each answer.
            EXPECT_GT(f.checks_heard, 0);
            EXPECT_EQ(f.checks_heard, f.answers_dropped);
            EXPECT_EQ(0, f.sabmes_cut);
            // The cut that hides the queued clearing takes the frames of the link alone.
            EXPECT_LE(f.cut - f.link_cut, f.answers_dropped);
        } else {
            // Our side gave the link up while the phone was resetting it.
            EXPECT_EQ(0, f.checks_heard);
            EXPECT_EQ(0, f.answers_dropped);
            EXPECT_GT(f.sabmes_cut, 0);
            EXPECT_GT(f.cut, f.sabmes_cut);
        }
        if (queued) {
            // The clearing went on the link, the phone heard none of it, and what reached the
            // phone on its return is what the link's end handed back, not a later repeat.
            EXPECT_LT(f.clearing_at, f.away_at);
            EXPECT_GT(f.clearing_frames, 0);
            EXPECT_TRUE(f.handed_back);
        } else {
            EXPECT_GT(f.clearing_at, f.away_at);
            EXPECT_EQ(0, f.clearing_frames);
            EXPECT_FALSE(f.handed_back);
            if (how == Away::check_unanswered)
                EXPECT_EQ(0, f.link_cut);
        }
        EXPECT_EQ(0, f.clearing_frames_heard);
        EXPECT_FALSE(f.repeat_reached);
        EXPECT_LE(f.link_cut, f.cut);
        ASSERT_GT(f.returned_at, std::max(f.clearing_at, f.away_at));
        EXPECT_GE(f.reached_at, f.returned_at);
        EXPECT_LE(f.reached_at - f.returned_at, f.reach_allowed);
        EXPECT_GE(f.reach_allowed, return_limit_ms);
        EXPECT_EQ(0, f.ringing);
        EXPECT_EQ(0, f.not_idle);
        EXPECT_EQ(0, f.table_left);
        EXPECT_EQ(0, f.slot_left);
        if (loss == 0) {
            EXPECT_EQ(0, f.lost);
            EXPECT_EQ(return_limit_ms, f.reach_allowed);
            if (how == Away::check_unanswered)
                EXPECT_EQ(2, f.checks_heard);
        }
    }
    EXPECT_EQ(loss > 0, lost > 0);
}

INSTANTIATE_TEST_SUITE_P(
    , PhoneAwayOnBus,
    ::testing::Combine(::testing::Values(Stage::ringing_answered_elsewhere,
                                         Stage::ringing_caller_gives_up,
                                         Stage::connected_far_end_clears,
                                         Stage::connected_other_phone_hangs_up),
                       ::testing::Values(Away::check_unanswered, Away::link_given_up),
                       ::testing::Values(Clearing::after_away, Clearing::queued_on_link),
                       ::testing::Values(0.0, 0.03)),
    [](auto const& info) {
        return std::string(name_of(std::get<0>(info.param))) + name_of(std::get<1>(info.param)) +
               name_of(std::get<2>(info.param)) + (std::get<3>(info.param) > 0 ? "Loss3" : "");
    });

#else

TEST(PhoneAwayOnBus, NeedsLibpri) {
    GTEST_SKIP() << "libpri is not installed";
}

#endif

} // namespace
