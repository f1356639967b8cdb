/*
 * Reads the clocks through a cache, does arithmetic on time values, wraps select and measures
 * durations. mux_settimeofday fills both cached clocks together, and until it is called again the
 * readers return those same values; a zero g_tv_time sends them to the kernel instead. The
 * counters and Measure build on the monotonic value, seconds and gettimeval on the time of day.
 * The select wrappers take descriptor sets that track their own highest member.
 */
#include "core/Time.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <ostream>

namespace Mux {

timeval g_tv_time;
timeval g_tv_steady;

namespace {

void readSteady(timeval& tv) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    tv.tv_sec = now.tv_sec;
    tv.tv_usec = now.tv_nsec / 1000;
}

// seconds × 1000000 + microseconds of the monotonic clock.
unsigned long long steadyMicroseconds() {
    timeval tv;
    mux_getsteady(tv);
    return static_cast<unsigned long long>(static_cast<long long>(tv.tv_sec) * 1000000 +
                                           tv.tv_usec);
}

} // namespace

int mux_settimeofday() {
    readSteady(g_tv_steady);
    return ::gettimeofday(&g_tv_time, nullptr);
}

int mux_gettimeofday(timeval& tv) {
    if (g_tv_time.is_zero())
        return ::gettimeofday(&tv, nullptr);
    tv = g_tv_time;
    return 0;
}

void mux_getsteady(timeval& tv) {
    // The time of day decides for both clocks, so g_tv_steady must not be filled without
    // g_tv_time.
    if (g_tv_time.is_zero())
        readSteady(tv);
    else
        tv = g_tv_steady;
}

unsigned int milliseconds() {
    return static_cast<unsigned int>(steadyMicroseconds() / 1000);
}

// The cast keeps the low 32 bits, so the value starts again at 0 after about 71 minutes.
unsigned int microseconds() {
    return static_cast<unsigned int>(steadyMicroseconds());
}

long seconds() {
    timeval tv;
    mux_gettimeofday(tv);
    return tv.tv_sec;
}

int gettimeval(timeval& tv) {
    mux_gettimeofday(tv);
    return 0;
}

timeval make_from_usec(unsigned int us) {
    return timeval(us / 1000000, us % 1000000);
}

// 2500 ms becomes 2 s and 500000 us.
timeval make_from_msec(unsigned int ms) {
    return timeval(ms / 1000, (ms % 1000) * 1000);
}

void timevalset(timeval& tv, unsigned long long ms) {
    tv.tv_sec = static_cast<long>(ms / 1000);
    tv.tv_usec = static_cast<long>((ms % 1000) * 1000);
}

int timevaladd(timeval& a, timeval& b) {
    return timevaladd2(a, b, a);
}

int timevalsub(timeval& a, timeval& b) {
    return timevalsub2(a, b, a);
}

// Expects microseconds from 0 to 999999 in both inputs. 1.7 s + 2.6 s: us is 1300000, which gives
// 1 + 2 + 1 = 4 s and 300000 us. The out value may be a itself, as in timevaladd, because each
// field is read before it is overwritten.
int timevaladd2(timeval const& a, timeval const& b, timeval& out) {
    const long us = a.tv_usec + b.tv_usec;
    out.tv_sec = a.tv_sec + b.tv_sec + us / 1000000;
    out.tv_usec = us % 1000000;
    return 0;
}

// Borrows one second up front so that us cannot go negative. 5.2 s - 2.7 s: us is 500000 and the
// seconds are 5 - 2 - 1 + 0 = 2. When no borrow was needed, us / 1000000 gives the second back.
int timevalsub2(timeval const& a, timeval const& b, timeval& out) {
    const long us = a.tv_usec - b.tv_usec + 1000000;
    out.tv_sec = a.tv_sec - b.tv_sec - 1 + us / 1000000;
    out.tv_usec = us % 1000000;
    return 0;
}

long long timevaldiff(timeval const& a, timeval const& b) {
    if (b.tv_sec < a.tv_sec || (b.tv_sec == a.tv_sec && b.tv_usec < a.tv_usec))
        return 0;
    // The microsecond part may be negative: from 1.9 s to 3.1 s it is 2000 - 800 = 1200.
    return (static_cast<long long>(b.tv_sec) - a.tv_sec) * 1000 +
           static_cast<int>(b.tv_usec - a.tv_usec) / 1000;
}

std::string timevaltostring(timeval const& tv) {
    const std::time_t seconds = tv.tv_sec;
    std::tm local{};
    char date[64] = "";
    if (::localtime_r(&seconds, &local))
        std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &local);
    char text[64];
    // Padded to six digits, or 42 us would read as .42.
    std::snprintf(text, sizeof text, "%s.%06ld", date, static_cast<long>(tv.tv_usec));
    return text;
}

int timeval_timer::init(timeval const& from, int ms) {
    start = from;
    period = ms;
    return 0;
}

int timeval_timer::init_now(timeval const& now) {
    start = now;
    return 0;
}

// The period must be exceeded, not just reached: with 500 ms the timer expires from 501 ms on.
bool timeval_timer::is_expired(timeval const& now) const {
    return period >= 1 && timevaldiff(start, now) > period;
}

// Moves the start by one period instead of to the current time, so a late check does not shift
// later expiries.
int timeval_timer::inc() {
    timeval step;
    timevalset(step, static_cast<unsigned long long>(period));
    return timevaladd(start, step);
}

Set::Set() {
    FD_ZERO(&set);
}

// A descriptor outside the range is ignored, since FD_SET would write beyond the set.
void Set::add(int fd) {
    if (fd < 0 || fd >= FD_SETSIZE)
        return;
    FD_SET(fd, &set);
    if (fd > max)
        max = fd;
}

void Set::remove(int fd) {
    if (fd < 0 || fd >= FD_SETSIZE)
        return;
    FD_CLR(fd, &set);
    // Walks down to the next member: removing 7 from {3, 7} leaves max at 3, and removing the last
    // one leaves -1.
    while (max >= 0 && !FD_ISSET(max, &set))
        --max;
}

bool Set::contains(int fd) const {
    return fd >= 0 && fd <= max && FD_ISSET(fd, &set);
}

// Null for an empty set, which select accepts as nothing to watch.
fd_set* Set::get() {
    return max < 0 ? nullptr : &set;
}

int max_fd(Set& a, Set& b, Set& c) {
    return std::max(max_fd(a, b), c.max);
}

int max_fd(Set& a, Set& b) {
    return std::max(a.max, b.max);
}

// select expects the highest descriptor plus one; with three empty sets that is 0 and the call
// just waits for the timeout. It overwrites the sets with the ready descriptors while max stays,
// so fill them again before the next call.
int select(Set& read, Set& write, Set& except, timeval& timeout) {
    return ::select(max_fd(read, write, except) + 1, read.get(), write.get(), except.get(),
                    &timeout);
}

int select(Set& read, Set& write, Set& except) {
    return ::select(max_fd(read, write, except) + 1, read.get(), write.get(), except.get(),
                    nullptr);
}

int select(Set& read, Set& write) {
    return ::select(max_fd(read, write) + 1, read.get(), write.get(), nullptr, nullptr);
}

int select(Set& read) {
    return ::select(read.max + 1, read.get(), nullptr, nullptr, nullptr);
}

int select_rd(Set& read, timeval& timeout) {
    return ::select(read.max + 1, read.get(), nullptr, nullptr, &timeout);
}

int select_wr(Set& write, timeval& timeout) {
    return ::select(write.max + 1, nullptr, write.get(), nullptr, &timeout);
}

} // namespace Mux

void Measure::begin() {
    start_ = Mux::microseconds();
}

void Measure::end() {
    // Unsigned subtraction stays right across one wrap: from 4294967290 to 10 is 16. While the
    // clock cache is filled, time passes here only when mux_settimeofday is called between begin
    // and end.
    const unsigned int d = Mux::microseconds() - start_;
    // The first duration sets the minimum too, which would otherwise stay at its initial 0.
    if (first_) {
        first_ = false;
        min_ = max_ = last_ = d;
        counter_ = 1;
        return;
    }
    ++counter_;
    if (d < min_)
        min_ = d;
    if (d > max_)
        max_ = d;
    last_ = d;
}

void Measure::put(std::ostream& os) const {
    os << std::dec << "min=" << min_ << " max=" << max_ << " avg=" << last_
       << " counter=" << counter_;
}

std::ostream& operator<<(std::ostream& os, Measure const& measure) {
    measure.put(os);
    return os;
}
