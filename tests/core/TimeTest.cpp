/*
 * Covers the arithmetic on seconds and microseconds, the period timer, the descriptor sets for
 * select, the clocks and the duration statistics. Pure functions are run over fixed values, and
 * most clock tests pin the clock so that a reading changes only when the test sets it. One test
 * reads the kernel's clocks and therefore allows a tolerance.
 */
#include "core/Time.h"

#include "LoopHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>

namespace {

// Prints both fields as they are, so a result whose microseconds were not carried into the seconds
// shows up in the comparison.
std::string text(Mux::timeval const& tv) {
    return std::to_string(tv.tv_sec) + "s" + std::to_string(tv.tv_usec) + "us";
}

TEST(Timeval, DifferenceInMilliseconds) {
    struct Case {
        Mux::timeval from, to;
        long long ms;
    };
    // One microsecond across a full second counts as 1 ms, as 11000 less 10999, while 1999 us also
    // count as 1. An end before the start gives 0 instead of a negative number. The last result
    // does not fit into 32 signed bits.
    const Case cases[] = {
        {{10, 999999}, {11, 0}, 1},
        {{10, 0}, {9, 999999}, 0},
        {{10, 500000}, {12, 0}, 1500},
        {{10, 500000}, {10, 500000}, 0},
        {{0, 0}, {3000000, 1999}, 3000000001LL},
    };
    for (auto const& c : cases)
        EXPECT_EQ(c.ms, Mux::timevaldiff(c.from, c.to)) << text(c.from) << " -> " << text(c.to);
}

TEST(Timeval, ArithmeticAndConversions) {
    Mux::timeval a(5, 100), b(2, 200);
    // The result replaces the first argument. 100 - 200 us borrows a second, leaving 2 s and
    // 999900 us; below, 600000 + 700000 us carries one, giving 2 s and 300000 us.
    Mux::timevalsub(a, b);
    EXPECT_EQ("2s999900us", text(a));
    Mux::timeval c(1, 600000), d(0, 700000);
    Mux::timevaladd(c, d);
    EXPECT_EQ("2s300000us", text(c));

    Mux::timeval out;
    Mux::timevalsub2(Mux::timeval(3, 0), Mux::timeval(1, 1), out);
    EXPECT_EQ("1s999999us", text(out));
    // The sum is exactly 1000000 us, which must already carry: 4s0us, not 3s1000000us.
    Mux::timevaladd2(Mux::timeval(3, 999999), Mux::timeval(0, 1), out);
    EXPECT_EQ("4s0us", text(out));

    EXPECT_EQ("1s500000us", text(Mux::make_from_msec(1500)));
    EXPECT_EQ("2s1us", text(Mux::make_from_usec(2000001)));
    Mux::timevalset(out, 61001);
    EXPECT_EQ("61s1000us", text(out));
    EXPECT_TRUE(Mux::timeval().is_zero());
    EXPECT_FALSE(Mux::timeval(0, 1).is_zero());
}

TEST(Timeval, PrintsLocalTimeWithMicroseconds) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // The text is in local time, so the zone is set to UTC beforehand. Microseconds are padded to
    // six digits, 4211 as 004211.
    EXPECT_EQ("2026-12-13 06:07:45.004211", Mux::timevaltostring(Mux::timeval(1797142065, 4211)));
}

TEST(TimevalTimer, ExpiresStrictlyAfterItsPeriod) {
    Mux::timeval_timer never;
    // A period of 0 means that the timer never expires, however late it is asked.
    never.init(Mux::timeval(100, 0), 0);
    EXPECT_FALSE(never.is_expired(Mux::timeval(100000, 0)));

    Mux::timeval_timer timer;
    timer.init(Mux::timeval(100, 0), 1000);
    // At 101 s the 1000 ms have passed but are not exceeded, so the timer still holds; one
    // millisecond later it has expired.
    EXPECT_FALSE(timer.is_expired(Mux::timeval(101, 0)));
    EXPECT_TRUE(timer.is_expired(Mux::timeval(101, 1000)));
    // Moves the start by one period, from 100 s to 101 s, and not to the current time, so a late
    // check does not shift later periods.
    timer.inc();
    EXPECT_EQ("101s0us", text(timer.start));
    EXPECT_FALSE(timer.is_expired(Mux::timeval(101, 1000)));
    timer.init_now(Mux::timeval(200, 0));
    EXPECT_EQ(1000, timer.period);
}

TEST(SelectSet, EmptySetsAreNotPassed) {
    Mux::Set empty, read;
    // A set without members gives a null pointer, which select takes as "not watched".
    EXPECT_EQ(nullptr, empty.get());
    Pipe pipe;
    read.add(pipe.read.lowlevel_fd());
    EXPECT_NE(nullptr, read.get());
    EXPECT_EQ(pipe.read.lowlevel_fd(), Mux::max_fd(read, empty));
    pipe.put();
    Mux::timeval timeout(1, 0);
    // The pipe was filled before, so select reports one ready descriptor instead of waiting out
    // the second. It leaves the ready descriptors in the set, which the next check reads.
    EXPECT_EQ(1, Mux::select(read, empty, empty, timeout));
    EXPECT_TRUE(read.contains(pipe.read.lowlevel_fd()));
    read.remove(pipe.read.lowlevel_fd());
    EXPECT_EQ(nullptr, read.get());
}

TEST(Clock, TimersFollowTheMonotonicClockAndDatesTheWallClock) {
    PinnedClock clock(5000, 1700000000);
    EXPECT_EQ(5000u, Mux::milliseconds());
    EXPECT_EQ(5000000u, Mux::microseconds());
    EXPECT_EQ(1700000000, Mux::seconds());
    Mux::timeval now;
    EXPECT_EQ(0, Mux::gettimeval(now));
    EXPECT_EQ("1700000000s0us", text(now));

    // Setting the time of day moves neither the milliseconds nor the microseconds.
    Mux::g_tv_time = Mux::timeval(1600000000, 0);
    EXPECT_EQ(5000u, Mux::milliseconds());
    EXPECT_EQ(1600000000, Mux::seconds());

    // Milliseconds wrap at 2^32.
    clock.set((1ULL << 32) + 7);
    // The pinned value has 64 bits but the reading only 32, so 4294967296 + 7 reads as 7.
    EXPECT_EQ(7u, Mux::milliseconds());
}

TEST(Clock, UncachedReadsComeFromTheKernel) {
    Mux::timeval wall;
    Mux::gettimeval(wall);
    EXPECT_NEAR(static_cast<double>(std::time(nullptr)), static_cast<double>(wall.tv_sec), 2.0);
    const unsigned int before = Mux::milliseconds();
    ::usleep(20000);
    // Unsigned subtraction gives the right difference even if the clock wraps between the two
    // readings.
    const int elapsed = static_cast<int>(Mux::milliseconds() - before);
    EXPECT_GE(elapsed, 20);
    EXPECT_LT(elapsed, 1000);
}

TEST(Measure, KeepsMinimumMaximumLastAndCount) {
    std::ostringstream fresh;
    fresh << Measure();
    EXPECT_EQ("min=0 max=0 avg=0 counter=0", fresh.str());

    PinnedClock clock(0);
    Measure measure;
    for (unsigned long long duration : {5, 3, 9}) {
        clock.setMicroseconds(1000);
        measure.begin();
        clock.setMicroseconds(1000 + duration);
        measure.end();
    }
    std::ostringstream text;
    text << std::hex << measure;
    EXPECT_EQ("min=3 max=9 avg=9 counter=3", text.str());

    // A duration across the wrap of the 32-bit microsecond clock.
    Measure across;
    clock.setMicroseconds((1ULL << 32) - 10);
    across.begin();
    clock.setMicroseconds((1ULL << 32) + 15);
    across.end();
    // In 32 bits the clock reads 4294967286 at the start and 15 at the end; the difference modulo
    // 2^32 is 10 + 15 = 25.
    EXPECT_EQ(25u, across.last());
}

} // namespace
