/*
 * Tests the timer queue without running the loop. A test sets the pinned clock and calls
 * timers_schedule, which runs the callbacks that are due and returns the milliseconds to the next
 * deadline, or a negative number when no timer is set. The callbacks append names to a shared
 * list, so the order and number of expiries can be compared at once.
 */
#include "core/Timer.h"
#include "core/Multiplexer.h"

#include "LoopHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// Timers driven by hand on a pinned clock.
class TimerTest : public ::testing::Test {
protected:
    // ms is a reading of the clock, not a step. The clock starts at 1000 and timers take delays,
    // so one set to 100 at the start is due at advanceTo(1100).
    void advanceTo(unsigned long long ms) {
        clock.set(ms);
        multiplexer.timers_schedule();
    }

    PinnedClock clock{1000};
    Calls calls;
};

// The timers keep the address of their owner, so an Owner must stay in place while one of them is
// set.
struct Owner {
    Owner(Calls& calls, std::string name) : calls(calls), name(std::move(name)) {}
    void OnTimer() {
        // A timer must already count as idle inside its own callback. If it did not, ":running"
        // would appear in the list and fail the comparisons with plain names.
        calls.push_back(name + (timer.is_running() ? ":running" : ""));
        if (rearm)
            timer.set(rearm, &Owner::OnTimer, this);
    }
    void OnTimerOf(Timer* which) {
        calls.push_back(name + (which == &other ? ":other" : ":timer"));
    }

    Calls& calls;
    std::string name;
    unsigned int rearm = 0;
    Timer timer, other;
};

TEST_F(TimerTest, EqualDeadlinesFireInTheOrderTheyWereSet) {
    Owner a(calls, "a"), b(calls, "b"), c(calls, "c"), d(calls, "d");
    c.timer.set(100, &Owner::OnTimer, &c);
    a.timer.set(100, &Owner::OnTimer, &a);
    d.timer.set(50, &Owner::OnTimer, &d);
    b.timer.set(100, &Owner::OnTimer, &b);
    // Re-arming moves a timer behind those already set for the same deadline.
    c.timer.set(100, &Owner::OnTimer, &c);
    // d is due at 1050 and the others at 1100. A timer fires as soon as the clock equals its
    // deadline, so 1099 is the last reading without them.
    advanceTo(1099);
    EXPECT_EQ((Calls{"d"}), calls);
    advanceTo(1100);
    EXPECT_EQ((Calls{"d", "a", "b", "c"}), calls);
}

TEST_F(TimerTest, RearmingCancelsTheEarlierExpiry) {
    Owner a(calls, "a");
    a.timer.set(10, &Owner::OnTimer, &a);
    a.timer.set(30, &Owner::OnTimer, &a);
    // 30 shows that the deadline at 1010 has been replaced; if it were still queued, the result
    // would be 10.
    EXPECT_EQ(30, multiplexer.timers_schedule());
    advanceTo(1010);
    EXPECT_TRUE(calls.empty());
    advanceTo(1030);
    EXPECT_EQ((Calls{"a"}), calls);
    EXPECT_FALSE(a.timer.is_running());
    a.timer.reset(); // idle: nothing to do
    EXPECT_LT(multiplexer.timers_schedule(), 0);
}

TEST_F(TimerTest, CallbackRunsIdleAndMayRearmItsOwnTimer) {
    Owner a(calls, "a");
    a.rearm = 500;
    // Due at 1500; each callback then sets the timer 500 ms ahead, for 2000 and 2500. rearm is
    // cleared before 2500, so the third call is the last.
    a.timer.set(500, &Owner::OnTimer, &a);
    advanceTo(1500);
    EXPECT_TRUE(a.timer.is_running());
    advanceTo(2000);
    a.rearm = 0;
    advanceTo(2500);
    EXPECT_EQ((Calls{"a", "a", "a"}), calls);
    EXPECT_FALSE(a.timer.is_running());
}

TEST_F(TimerTest, ZeroDelayArmedByACallbackFiresInTheSameSweep) {
    Owner a(calls, "a"), b(calls, "b");
    a.rearm = 0;
    struct Chain {
        void OnTimer() { next->timer.set(0, &Owner::OnTimer, next); }
        Owner* next;
        Timer timer;
    } chain{&b, {}};
    // The chain fires at 1010 and sets b with no delay, which makes b due at 1010 too. It has to
    // run within the same call, while a, due at 1020, has to wait.
    chain.timer.set(10, &Chain::OnTimer, &chain);
    a.timer.set(20, &Owner::OnTimer, &a);
    advanceTo(1010);
    EXPECT_EQ((Calls{"b"}), calls);
}

TEST_F(TimerTest, OneMemberTellsItsTimersApart) {
    Owner a(calls, "a");
    // A member that takes a Timer pointer is handed the timer that expired, so one function can
    // serve several timers.
    a.other.set(20, &Owner::OnTimerOf, &a);
    a.timer.set(10, &Owner::OnTimerOf, &a);
    advanceTo(1020);
    EXPECT_EQ((Calls{"a:timer", "a:other"}), calls);
}

TEST_F(TimerTest, MemberOfABaseClassBindsToADerivedObject) {
    struct Derived : Owner {
        using Owner::Owner;
    } derived(calls, "derived");
    // The member belongs to Owner but the object is a Derived, so set has to accept two different
    // class types.
    derived.timer.set(10, &Owner::OnTimer, &derived);
    derived.other.set(10, &Owner::OnTimerOf, &derived);
    advanceTo(1010);
    EXPECT_EQ((Calls{"derived", "derived:other"}), calls);
}

TEST_F(TimerTest, DestroyingTheOwnerCancelsAndMayHappenInTheCallback) {
    {
        Owner gone(calls, "gone");
        // Still set when its owner leaves the scope. Destruction must take it out of the queue, or
        // the sweep would call into a dead object.
        gone.timer.set(10, &Owner::OnTimer, &gone);
    }
    struct Doomed {
        // Destroys the very timer whose expiry is being handled. The sweep must not touch it
        // afterwards and must still reach the next timer due at the same time.
        void OnTimer() { delete this; }
        Timer timer;
    };
    auto* doomed = new Doomed;
    doomed->timer.set(10, &Doomed::OnTimer, doomed);
    Owner after(calls, "after");
    after.timer.set(10, &Owner::OnTimer, &after);
    advanceTo(1010);
    EXPECT_EQ((Calls{"after"}), calls);
}

TEST_F(TimerTest, DeadlinesSurviveTheWrapOfTheMillisecondClock) {
    const unsigned long long wrap = 1ULL << 32;
    // a is due at wrap + 1000, which reads as 1000 in 32 bits and so looks smaller than the
    // current time. A plain comparison would fire it at once, ahead of b, which is due at wrap -
    // 500.
    clock.set(wrap - 1000);
    Owner a(calls, "a"), b(calls, "b");
    a.timer.set(2000, &Owner::OnTimer, &a);
    b.timer.set(500, &Owner::OnTimer, &b);
    EXPECT_EQ(500, multiplexer.timers_schedule());
    advanceTo(wrap - 500);
    EXPECT_EQ((Calls{"b"}), calls);
    advanceTo(wrap + 999);
    EXPECT_EQ((Calls{"b"}), calls);
    advanceTo(wrap + 1000);
    EXPECT_EQ((Calls{"b", "a"}), calls);
}

TEST_F(TimerTest, SettingTheTimeOfDayMovesNoTimer) {
    Owner a(calls, "a");
    a.timer.set(500, &Owner::OnTimer, &a);
    // The wall clock jumps a day ahead, then three hours back; the remaining delay must stay 500
    // ms both times.
    for (long wall : {1700000000L + 3600 * 24, 1700000000L - 3600 * 3}) {
        Mux::g_tv_time = Mux::timeval(wall, 0);
        EXPECT_EQ(500, multiplexer.timers_schedule());
    }
    advanceTo(1500);
    EXPECT_EQ((Calls{"a"}), calls);
}

struct Periodic {
    void OnUpdate() { ++updates; }
    // Used as a template argument of the timer below, so it has to be static and declared before
    // it.
    static const TimerSpec<Periodic>::Record spec;
    TimerSpec<Periodic>::SpecTimer<spec> timer;
    int updates = 0;
};
const TimerSpec<Periodic>::Record Periodic::spec = {&Periodic::OnUpdate, 3000};

TEST_F(TimerTest, SpecTimerTakesDelayAndMemberFromItsRecord) {
    Periodic periodic;
    // Only the object is passed; the record adds the member and the 3000 ms, which from 1000 gives
    // a deadline at 4000.
    periodic.timer.set(&periodic);
    advanceTo(3999);
    EXPECT_EQ(0, periodic.updates);
    advanceTo(4000);
    EXPECT_EQ(1, periodic.updates);
}

} // namespace
