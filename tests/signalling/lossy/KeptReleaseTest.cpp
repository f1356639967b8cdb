// A libpri phone is away from the bus while the caller gives up the call ringing on it: our side
// frees its TEI, keeps the slot's DISCONNECT for it, and when its own T305 runs out releases the
// phone in the slot's place, keeping that RELEASE too. The phone comes back before that
// RELEASE's T308 has run out and the relay loses its every answer. The RELEASE reached the phone
// only on its return: our side sends it again a T308 after that (Q.931 5.3.4), not sooner.
#include "PhoneBus.h"

#include <gtest/gtest.h>

#ifdef HAVE_LIBPRI
extern "C" {
#include <libpri.h>
}
#endif

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace {

#ifdef HAVE_LIBPRI

using namespace phone_bus;
using namespace q931;

constexpr int away = 0;
constexpr int other = 1;
// The call is offered this long before our periodic check of the TEIs, which frees the TEI of
// the phone whose answers the relay drops.
constexpr long long lead_ms = 2500;
constexpr long long clear_after_ms = 300;
// The relay loses the phone's answers this long after its return.
constexpr long long deaf_ms = 3 * t308_ms;
constexpr long long settle_limit_ms = 60000;

// What the run saw, each time -1 where it never came.
struct Figures {
    long long freed_at = -1; // our side let the phone go
    long long kept_at = -1;  // our side kept its own RELEASE for the phone
    long long back_at = -1;  // the phone spoke again
    long long disconnect_at = -1;
    std::vector<long long> releases; // the RELEASEs of the call that reached the phone
    int answers_lost = 0;            // its messages of the call after its return
    int slot_left = 0;
    int table_left = 0;
    int not_idle = 0;
};

class KeptRelease {
public:
    explicit KeptRelease(long long back_after_ms)
        : back_after_ms(back_after_ms), bus(2, 0.0, 1), network(bus) {
        network.ends_with_first_clearing = true;
        bus.slot = [this](Bytes const& m, int phone) { network.receive(m, phone); };
        bus.also_lose = [this](Phone const& p, Bytes const& frame, bool up) {
            return drops(p, frame, up);
        };
        // Silent on its link while away: nothing of it brings it back before its time.
        pri_set_timer(bus.phones[away]->peer.pri, PRI_TIMER_T203, 600000);
    }

    Figures run() {
        settle(bus, 3000);
        step_until(ISDN::LAPD_NT::check_period_ms - lead_ms - bus.now(), [] { return false; });
        cref = network.offer();
        step_until(2000, [this] { return ringing(away) && ringing(other); });
        Phone& phone = *bus.phones[away];
        tei = phone.tei;
        dropping_checks = 2;
        if (step_until(30000, [this] { return !bus.holds_tei(tei); }))
            f.freed_at = bus.now();
        step_until(clear_after_ms, [] { return false; });
        network.clear(cref);
        // The DISCONNECT kept, then our side's own RELEASE.
        if (step_until(ISDN::CallTable::clearing_ms, [this] {
                return bus.network_side().kept_messages(static_cast<unsigned char>(tei)) >= 2;
            }))
            f.kept_at = bus.now();
        step_until(back_after_ms, [] { return false; });
        // The phone places a call: its first frame on the old TEI brings it back.
        own = place_call(phone, false);
        f.back_at = bus.now();
        deaf_until = bus.now() + deaf_ms;
        step_until(settle_limit_ms, [this] {
            return bus.now() >= deaf_until && network.open_calls() == 0 &&
                   bus.network_side().open_calls() == 0 && bus.phones[away]->idle() &&
                   bus.phones[other]->idle();
        });
        return judge();
    }

private:
    bool ringing(int k) const { return bus.phones[k]->state_of(cref) == call_received; }

    // The phone's answers to our identity check while it goes away, then whatever it says of the
    // call after its return: the STATUS its library sends as its link comes back, its RELEASE.
    bool drops(Phone const& p, Bytes const& frame, bool up) {
        if (p.index != away || !up)
            return false;
        if (frame.size() == 8 && frame[0] == 0xFC && frame[6] == 5 && dropping_checks > 0) {
            --dropping_checks;
            return true;
        }
        Message const m = carried(frame).message;
        bool const answer = m.type >= 0 && m.cref == (cref | 0x80) && bus.now() < deaf_until;
        f.answers_lost += answer;
        return answer;
    }

    template <class Done>
    bool step_until(long long limit_ms, Done done) {
        for (long long const until = bus.now() + limit_ms; bus.now() < until;) {
            bus.step();
            network.run();
            run_phones();
            if (done())
                return true;
        }
        return false;
    }

    // Every phone alerts on the offer and releases on a DISCONNECT; the phone back hangs its
    // own call up as soon as it is answered.
    void run_phones() {
        for (auto& p : bus.phones) {
            for (; p->events_seen < p->peer.events.size(); ++p->events_seen) {
                PriPeer::Event const& e = p->peer.events[p->events_seen];
                if (e.e == PRI_EVENT_RING)
                    pri_acknowledge(p->peer.pri, e.call, 0, 0);
                else if (e.e == PRI_EVENT_ANSWER && e.call == own)
                    pri_hangup(p->peer.pri, e.call, normal_clearing);
                else if (e.e == PRI_EVENT_HANGUP_REQ || e.e == PRI_EVENT_HANGUP)
                    pri_hangup(p->peer.pri, e.call, e.cause);
            }
        }
    }

    Figures judge() {
        Phone const& phone = *bus.phones[away];
        for (Phone::Logged const& r : phone.received) {
            if (r.message.cref != cref || r.message.flag)
                continue;
            if (r.message.type == disconnect && f.disconnect_at < 0)
                f.disconnect_at = r.at;
            if (r.message.type == release)
                f.releases.push_back(r.at);
        }
        f.slot_left = network.open_calls();
        f.table_left = static_cast<int>(bus.network_side().open_calls());
        for (auto const& p : bus.phones)
            f.not_idle += !p->idle();
        return f;
    }

    long long back_after_ms;
    Bus bus;
    Network network;
    Figures f;
    int cref = -1;
    int tei = -1;
    int dropping_checks = 0;
    long long deaf_until = -1;
    q931_call* own = nullptr;
};

struct Case {
    std::string name;
    long long back_after_ms; // after our side kept its RELEASE
};

void PrintTo(Case const& c, std::ostream* os) {
    *os << c.name;
}

std::string seconds(long long ms) {
    if (ms < 0)
        return "never";
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", ms / 1000.0);
    return text;
}

class KeptReleaseOnBus : public ::testing::TestWithParam<Case> {};

TEST_P(KeptReleaseOnBus, ItsRepeatWaitsAT308FromTheReturn) {
    Figures const f = KeptRelease(GetParam().back_after_ms).run();
    std::string releases;
    for (long long at : f.releases)
        releases += " " + seconds(at);
    std::printf("%s: freed at %s, RELEASE kept at %s, back at %s, DISCONNECT reached it at %s, "
                "RELEASEs reached it at%s; %d answers lost; left open: %d in the slot, %d in our "
                "table, %d phones not idle\n",
                GetParam().name.c_str(), seconds(f.freed_at).c_str(), seconds(f.kept_at).c_str(),
                seconds(f.back_at).c_str(), seconds(f.disconnect_at).c_str(), releases.c_str(),
                f.answers_lost, f.slot_left, f.table_left, f.not_idle);
    std::fflush(stdout);
    ASSERT_GE(f.freed_at, 0);
    ASSERT_GT(f.kept_at, f.freed_at);
    // Our side's own release: its T305 of the DISCONNECT ran out while the phone was away.
    EXPECT_GE(f.kept_at - f.freed_at, t305_ms);
    ASSERT_GT(f.back_at, f.kept_at);
    // Both reached the phone on its return, within an answer wait or two of the adoption.
    EXPECT_GE(f.disconnect_at, f.back_at);
    EXPECT_LE(f.disconnect_at, f.back_at + 2 * recovery_ms);
    ASSERT_GE(f.releases.size(), 2u);
    EXPECT_GE(f.releases[0], f.disconnect_at);
    EXPECT_LE(f.releases[0], f.back_at + 2 * recovery_ms);
    // The relay lost what the phone answered, so our side sent the RELEASE again: a T308 after
    // it reached the phone, with our side's slack, and not once the T308 from its keeping ran out.
    long long const repeat_after = f.releases[1] - f.releases[0];
    EXPECT_GE(repeat_after, t308_ms);
    EXPECT_LE(repeat_after, t308_ms + ISDN::CallTable::slack_ms + recovery_ms);
    EXPECT_GT(f.answers_lost, 0);
    EXPECT_EQ(0, f.slot_left);
    EXPECT_EQ(0, f.table_left);
    EXPECT_EQ(0, f.not_idle);
}

// The phone comes back this long after our side kept the RELEASE: within a T308 of it, and
// past most of it, with our side's slack.
INSTANTIATE_TEST_SUITE_P(, KeptReleaseOnBus,
                         ::testing::Values(Case{"BackEarly", 1000}, Case{"BackMidway", 3000},
                                           Case{"BackLate", 5000}),
                         [](auto const& info) { return info.param.name; });

#else

TEST(KeptReleaseOnBus, NeedsLibpri) {
    GTEST_SKIP() << "libpri is not installed";
}

#endif

} // namespace
