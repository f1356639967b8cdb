/*
 * Drives the process-wide multiplexer with real pipes, timers, deferred calls and poll plugins,
 * and checks which callbacks run, in what order and with which events. The helper objects append
 * to a Calls list that belongs to the test, and the recorded sequence is then compared with the
 * expected one. A run normally ends because some callback calls multiplexer.terminate(), so a test
 * has to arrange for one to fire. The loop is shared by the tests, so what a test attaches must be
 * gone when its locals are destroyed.
 */
#include "core/Multiplexer.h"
#include "core/Dpc.h"
#include "core/Event.h"
#include "core/Timer.h"

#include "LoopHelpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// An owner of one descriptor event that records each service as "name:revents".
struct Watcher {
    // Binds through this->name because the parameter of the same name has already been moved from.
    // The event keeps a pointer to this object, so a Watcher must stay at its address while it is
    // bound.
    Watcher(Calls& calls, std::string name) : calls(calls), name(std::move(name)) {
        event.Bind(this->name, &Watcher::OnEvent, this);
    }
    void watch(Pipe const& pipe) { event.Schedule(pipe.read, POLLIN); }
    // The call is recorded before the action runs, so an action that looks at calls.size() already
    // counts the current service.
    void OnEvent(int, short revents) {
        calls.push_back(name + ":" + std::to_string(revents));
        if (action)
            action();
    }

    Calls& calls;
    std::string name;
    std::function<void()> action;
    Event event;
};

// A deferred call that records each run and may act on a given run (counted from 1).
struct Deferred {
    Deferred(Calls& calls, std::string name) : calls(calls), name(std::move(name)) {
        dpc.Bind(this, &Deferred::OnRun);
    }
    // The counter is advanced in the argument of the action, so runs without an action are
    // recorded in calls but not counted.
    void OnRun() {
        calls.push_back(name);
        if (action)
            action(++runs);
    }

    Calls& calls;
    std::string name;
    std::function<void(int)> action;
    int runs = 0;
    Dpc dpc;
};

// Ends a run from a timer: a test sets the timer with Stop as its callback, and the object has to
// outlive the run.
struct Stopper {
    void Stop() { multiplexer.terminate(); }
    Timer timer;
};

// Reads the system's steady clock directly, so the loop's clock cache has no influence on the
// measured time.
double elapsedMs(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
        .count();
}

// With no event, timer or plugin there is nothing that could ever wake the loop. The run must then
// abort with this message for either value of the first argument.
TEST(MultiplexerDeathTest, NothingToWaitForIsAHang) {
    for (bool watchdog : {false, true}) {
        SCOPED_TRACE(watchdog);
        EXPECT_DEATH(multiplexer.run(watchdog, true), "multiplexer: system hang detected!!!");
    }
}

TEST(Multiplexer, RunsOnTimersAloneAndLogsTheEnd) {
    const auto start = std::chrono::steady_clock::now();
    Stopper stopper;
    stopper.timer.set(50, &Stopper::Stop, &stopper);
    StreamCapture log(std::clog);
    multiplexer.run(false, true);
    // The lower bound is 1 ms below the 50 ms of the timer.
    EXPECT_GE(elapsedMs(start), 49.0);
    EXPECT_EQ("Mux: terminating...\n", log.text());
}

// The idle pipe's watcher is called too, with revents 0, because another descriptor became ready
// in the same pass. Such an empty service does not raise its event's count, which is why count()
// is 0 for the first and 1 for the second.
TEST(Multiplexer, ServicesEveryHandlerInAttachOrderWithItsOwnEvents) {
    Calls calls;
    Pipe idle, ready;
    Watcher first(calls, "first"), second(calls, "second");
    first.watch(idle);
    second.watch(ready);
    ready.put();
    second.action = [] { multiplexer.terminate(); };
    multiplexer.run(false, true);
    EXPECT_EQ((Calls{"first:0", "second:" + std::to_string(POLLIN)}), calls);
    EXPECT_EQ(0u, first.event.count());
    EXPECT_EQ(1u, second.event.count());
}

// All three pipes are readable before the poll, so the second handler already has a result waiting
// when the first one releases it. The third must still be reached behind the gap, or nothing would
// end the loop.
TEST(Multiplexer, HandlerDetachedMidPassIsNotCalled) {
    Calls calls;
    Pipe a, b, c;
    Watcher first(calls, "first"), second(calls, "second"), third(calls, "third");
    first.watch(a);
    second.watch(b);
    third.watch(c);
    for (auto* pipe : {&a, &b, &c})
        pipe->put();
    first.action = [&] { second.event.Release(); };
    third.action = [] { multiplexer.terminate(); };
    multiplexer.run(false, true);
    EXPECT_EQ((Calls{"first:1", "third:1"}), calls);
    EXPECT_FALSE(multiplexer.event_exists(&second.event));
}

// Nothing reads from the pipes, so both stay readable from pass to pass. "late" is attached in the
// first pass while its data is already there, yet it is served only after "first" has been called
// again.
TEST(Multiplexer, HandlerAttachedMidPassIsFirstPolledInTheNextPass) {
    Calls calls;
    Pipe a, b;
    Watcher first(calls, "first"), late(calls, "late");
    first.watch(a);
    a.put();
    b.put();
    first.action = [&] {
        // Only the first service attaches "late"; without the condition the second pass would
        // attach it again.
        if (calls.size() == 1)
            late.watch(b);
    };
    late.action = [] { multiplexer.terminate(); };
    multiplexer.run(false, true);
    // The second pass polls "late" behind "first".
    EXPECT_EQ((Calls{"first:1", "first:1", "late:1"}), calls);
}

// The first pipe has data and the second has none. If the poll results were matched to the
// handlers by their old positions after the release, "second" would be given revents meant for
// another; the expected "second:0" and "third:1" rule that out.
TEST(Multiplexer, HandlerDetachedByTheSweepBeforePollKeepsOthersOnTheirOwnEntries) {
    Calls calls;
    Pipe a, b, c;
    Watcher first(calls, "first"), second(calls, "second"), third(calls, "third");
    first.watch(a);
    second.watch(b);
    third.watch(c);
    a.put();
    c.put();
    Deferred sweep(calls, "dpc");
    sweep.action = [&](int run) {
        if (run == 2) // the sweep right before the first poll
            first.event.Release();
    };
    sweep.dpc.Activate();
    third.action = [] { multiplexer.terminate(); };
    multiplexer.run(false, true);
    EXPECT_EQ((Calls{"dpc", "dpc", "second:0", "third:1"}), calls);
}

// Both pipes are ready in the same poll, so only the terminate() call keeps "second" from being
// serviced. Ending a run detaches nothing, and a later run can take up the same handlers.
TEST(Multiplexer, TerminateFromAHandlerLeavesTheRestUnservicedButAttached) {
    Calls calls;
    Pipe a, b;
    Watcher first(calls, "first"), second(calls, "second");
    first.watch(a);
    second.watch(b);
    a.put();
    b.put();
    first.action = [] { multiplexer.terminate(); };
    multiplexer.run(false, true);
    EXPECT_EQ((Calls{"first:1"}), calls);
    EXPECT_TRUE(multiplexer.event_exists(&first.event));
    EXPECT_TRUE(multiplexer.event_exists(&second.event));

    // Both are polled again, in their order, by the next run.
    calls.clear();
    // Without its action the first handler no longer ends the loop, so the pass reaches the
    // second. Both pipes are still readable because no byte was taken out.
    first.action = nullptr;
    second.action = [] { multiplexer.terminate(); };
    multiplexer.run(false, true);
    EXPECT_EQ((Calls{"first:1", "second:1"}), calls);
}

// The objects are armed in the order handler, deferred call, timer, while the expected calls come
// in the reverse order, so the sequence is the loop's own. The deferred call stays active after a
// run and therefore appears twice before the poll.
TEST(Multiplexer, OnePassFiresTimersThenRunsDeferredCallsTwiceThenServicesHandlers) {
    Calls calls;
    Pipe pipe;
    Watcher watcher(calls, "handler");
    watcher.watch(pipe);
    pipe.put();
    watcher.action = [] { multiplexer.terminate(); };
    Deferred deferred(calls, "dpc");
    deferred.dpc.Activate();
    struct Owner {
        void OnTimer() { calls->push_back("timer"); }
        Calls* calls;
        Timer timer;
    } owner{&calls, {}};
    owner.timer.set(0, &Owner::OnTimer, &owner);
    multiplexer.run(false, true);
    EXPECT_EQ((Calls{"timer", "dpc", "dpc", "handler:1"}), calls);
}

// The duplicate attach must leave a single registration: one Release() is enough for
// event_exists() to turn false. A further detach finds nothing to remove and is reported with the
// event's name.
TEST(Multiplexer, DuplicateAttachAndStrayDetachAreReported) {
    Calls calls;
    Pipe pipe;
    Watcher probe(calls, "probe");
    probe.watch(pipe);
    {
        StreamCapture errors(std::cerr);
        multiplexer.attach(&probe.event);
        EXPECT_EQ("duplicate multiplexer attach \"probe\" ignored.\n", errors.text());
    }
    probe.event.Release();
    EXPECT_FALSE(multiplexer.event_exists(&probe.event));

    StreamCapture errors(std::cerr);
    multiplexer.detach(&probe.event);
    EXPECT_EQ("indvalid Multiplexer::detach probe\n", errors.text());
}

// Two hours are 7200000 ms. The first timer is due at 5000 + 7200001 = 7205001, one millisecond
// beyond that limit, so the report is written and the returned wait is 1000.
TEST(Multiplexer, WaitBeyondTwoHoursIsReportedAndEveryTimerMovedToOneSecond) {
    PinnedClock clock(5000);
    Calls calls;
    struct Owner {
        void OnTimer() { calls->push_back("fired"); }
        Calls* calls;
        Timer far, later;
    } owner{&calls, {}, {}};
    owner.far.set(7200001, &Owner::OnTimer, &owner);
    owner.later.set(7300000, &Owner::OnTimer, &owner);
    {
        StreamCapture errors(std::cerr);
        EXPECT_EQ(1000, multiplexer.timers_schedule());
        EXPECT_EQ("******** RUNTIME ERROR CONDITION *************\n"
                  "Multiplexer::timers_schedule() invalid wait time detected!\n"
                  "now = 5000\nfirst = 7205001\ncount = 2\n",
                  errors.text());
    }
    // Both timers now stand at 5000 + 1000 = 6000, so 1 ms is left here. At 6000 one call fires
    // both, and the negative result says that no timer remains.
    clock.set(5999);
    EXPECT_EQ(1, multiplexer.timers_schedule());
    clock.set(6000);
    EXPECT_LT(multiplexer.timers_schedule(), 0);
    EXPECT_EQ(2u, calls.size());
}

// The idle pipe never becomes ready, so the run ends early only if the wait of 0 leads back to the
// timers at once. If it waited instead, the deadline would end it after 3000 ms and the time check
// would fail.
TEST(Multiplexer, ZeroWaitPollsWithoutWaiting) {
    Calls calls;
    Pipe idle;
    Watcher watcher(calls, "idle");
    watcher.watch(idle);
    Stopper stopper;
    Deferred deferred(calls, "dpc");
    // Arms a timer due at once from the first sweep, after the queue was looked at: the
    // per-pass clock cache makes its wait exactly 0.
    deferred.action = [&](int) {
        stopper.timer.set(0, &Stopper::Stop, &stopper);
        // Without this the second sweep of the pass would run the action again and set the timer
        // anew.
        deferred.dpc.Deactivate();
    };
    deferred.dpc.Activate();
    // The run leaves the clock cache filled, and later tests would keep reading that frozen time.
    ClockCacheReset cacheReset;
    LoopDeadline deadline(3000);
    const auto start = std::chrono::steady_clock::now();
    multiplexer.run(false, false);
    EXPECT_LT(elapsedMs(start), 1000.0);
    EXPECT_FALSE(stopper.timer.is_running());
}

// A negative result means that no timer is waiting, 0 that one is due now. The deferred call runs
// inside timers_schedule() and sets its timer there; with the clock pinned the remaining wait is
// exactly 0.
TEST(Multiplexer, TimersScheduleTellsDueFromNone) {
    PinnedClock clock(100);
    EXPECT_LT(multiplexer.timers_schedule(), 0);
    Calls calls;
    Stopper stopper;
    Deferred deferred(calls, "dpc");
    deferred.action = [&](int) { stopper.timer.set(0, &Stopper::Stop, &stopper); };
    deferred.dpc.Activate();
    EXPECT_EQ(0, multiplexer.timers_schedule());
}

// A plugin whose poll returns a fixed answer. In these tests -1 stands for no wish, and a positive
// answer is the wait in milliseconds it asks for.
struct Plugin : TimerPoolPlugin {
    Plugin(Calls& calls, std::string name, int answer)
        : calls(calls), name(std::move(name)), answer(answer) {}
    // The action runs before the answer is returned, so it can hook or unhook plugins while the
    // sweep is still under way.
    int timerPoll() override {
        calls.push_back(name);
        if (action)
            action();
        return answer;
    }
    Calls& calls;
    std::string name;
    int answer;
    std::function<void()> action;
};

TEST(Multiplexer, TimerPollSweepTakesTheSmallestWishAndFollowsUnhooks) {
    Calls calls;
    // With no plugin hooked the result is the largest int, so it never shortens another wait.
    EXPECT_EQ(2147483647, multiplexer.timerPoll_schedule());

    Plugin none(calls, "none", -1), slow(calls, "slow", 300), fast(calls, "fast", 20);
    for (Plugin* plugin : {&none, &slow, &fast})
        plugin->timerHook();
    // The -1 is left out of the comparison: of 300 and 20 the smaller is taken, although -1 is
    // less than both.
    EXPECT_EQ(20, multiplexer.timerPoll_schedule());
    EXPECT_EQ((Calls{"none", "slow", "fast"}), calls);

    // Unhooked by another during the sweep: neither polled nor kept. Hooked during it:
    // polled from the next sweep.
    Plugin added(calls, "added", 5);
    // "none" is polled first, so "fast" is unhooked before its turn. That leaves 300 as the only
    // wish, and the 5 of "added" does not count yet.
    none.action = [&] {
        fast.timerUnhook();
        added.timerHook();
    };
    calls.clear();
    EXPECT_EQ(300, multiplexer.timerPoll_schedule());
    EXPECT_EQ((Calls{"none", "slow"}), calls);

    none.action = nullptr;
    calls.clear();
    // "added" was hooked while "none" was being polled and is now found right behind it, ahead of
    // "slow", not at the end. The smaller of 5 and 300 is returned.
    EXPECT_EQ(5, multiplexer.timerPoll_schedule());
    EXPECT_EQ((Calls{"none", "added", "slow"}), calls);
}

// No event and no timer exists here, so the wish of 10 ms is all that keeps the loop from treating
// the situation as a hang. The third poll ends the run, and no further poll may follow.
TEST(Multiplexer, RunsOnAPluginWishAlone) {
    Calls calls;
    Plugin plugin(calls, "plugin", 10);
    plugin.action = [&] {
        if (calls.size() == 3)
            multiplexer.terminate();
    };
    plugin.timerHook();
    LoopDeadline deadline(3000);
    multiplexer.run(false, true);
    EXPECT_EQ(3u, calls.size());
}

// After the timer has fired nothing is left to shorten a wait on the idle pipe, so a loop that
// polled again would hang until the deadline. The watcher must not be called on the way either,
// not even with revents 0.
TEST(Multiplexer, TerminateFromATimerEndsTheLoopWithoutWaiting) {
    Calls calls;
    Pipe idle;
    Watcher watcher(calls, "idle");
    watcher.watch(idle);
    Stopper stopper;
    stopper.timer.set(10, &Stopper::Stop, &stopper);
    LoopDeadline deadline(3000);
    const auto start = std::chrono::steady_clock::now();
    multiplexer.run(false, true);
    EXPECT_LT(elapsedMs(start), 1000.0);
    EXPECT_TRUE(calls.empty());
}

// Selects the kind of callback from which SelfDestroying deletes itself.
enum class Via { timer, dpc, event };

// Owns one of each loop object; the callback named by Via destroys the owner.
struct SelfDestroying {
    SelfDestroying(Calls& calls, Via via, Pipe const& pipe) : calls(calls) {
        event.Bind("self", &SelfDestroying::OnEvent, this);
        event.Schedule(pipe.read, POLLIN);
        // Unless the timer is the chosen way it is set to 60 s. It is then still pending when the
        // object goes, and destruction has to take it out of the queue.
        timer.set(via == Via::timer ? 0 : 60000, &SelfDestroying::Destroy, this);
        dpc.Bind(this, &SelfDestroying::Destroy);
        if (via == Via::dpc)
            dpc.Activate();
    }
    ~SelfDestroying() { calls.push_back("destroyed"); }
    void OnEvent(int, short) {
        event.Bind("rebound", &SelfDestroying::OnEvent, this); // deletes the running adapter
        Destroy();
    }
    // The object must have been created with new, and a caller may not touch any member after this
    // returns.
    void Destroy() { delete this; }

    Calls& calls;
    Event event;
    Timer timer;
    Dpc dpc;
};

TEST(Multiplexer, CallbacksMayDestroyTheirOwnOwners) {
    for (Via via : {Via::timer, Via::dpc, Via::event}) {
        SCOPED_TRACE(static_cast<int>(via));
        Calls calls;
        Pipe pipe;
        pipe.put();
        // The object deletes itself during the run, so the test keeps only the address of its
        // event, to ask afterwards whether it is still attached. The stopper's timer ends the loop
        // 20 ms later, which shows that the loop carries on after the deletion.
        Event const* event = &(new SelfDestroying(calls, via, pipe))->event;
        Stopper stopper;
        stopper.timer.set(20, &Stopper::Stop, &stopper);
        multiplexer.run(false, true);
        EXPECT_EQ(Calls{"destroyed"}, calls);
        EXPECT_FALSE(multiplexer.event_exists(const_cast<Event*>(event)));
    }
}

} // namespace
