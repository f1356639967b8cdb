// Time values, clock reads and duration measures.
//
// Durations and timer deadlines run on the monotonic clock, so setting the time of day moves
// no timer; the time-of-day reads (gettimeval, seconds) stay on the wall clock.
#pragma once

#include <sys/select.h>
#include <sys/time.h>

#include <iosfwd>
#include <string>

namespace Mux {

struct timeval : ::timeval {
    timeval() : ::timeval{} {}
    timeval(long seconds, long microseconds) : ::timeval{} {
        tv_sec = seconds;
        tv_usec = microseconds;
    }
    bool is_zero() const { return tv_sec == 0 && tv_usec == 0; }
};

// The per-pass clock cache: zero means no cached time.
extern timeval g_tv_time;   // time of day
extern timeval g_tv_steady; // monotonic clock, filled together with g_tv_time

// Refreshes the cache from the kernel; returns gettimeofday's result.
int mux_settimeofday();
// The cached time of day when the cache is filled, otherwise the kernel's.
int mux_gettimeofday(timeval& tv);
// The cached monotonic time when the cache is filled, otherwise the kernel's.
void mux_getsteady(timeval& tv);

// Monotonic milliseconds, wrapping at 2^32; compare two only by their signed 32-bit difference.
unsigned int milliseconds();
// Monotonic microseconds, wrapping at 2^32; durations are unsigned differences.
unsigned int microseconds();
// Seconds of the time of day.
long seconds();
int gettimeval(timeval& tv);

timeval make_from_usec(unsigned int us);
timeval make_from_msec(unsigned int ms);
void timevalset(timeval& tv, unsigned long long ms);
int timevaladd(timeval& a, timeval& b);
int timevalsub(timeval& a, timeval& b);
int timevaladd2(timeval const& a, timeval const& b, timeval& out);
int timevalsub2(timeval const& a, timeval const& b, timeval& out);
// Milliseconds from a to b; 0 when b is earlier than a.
long long timevaldiff(timeval const& a, timeval const& b);
// Local time as "YYYY-mm-dd HH:MM:SS.uuuuuu".
std::string timevaltostring(timeval const& tv);

struct timeval_timer {
    timeval start;
    int period = 0; // ms; below 1 never expires

    int init(timeval const& from, int ms);
    int init_now(timeval const& now);
    bool is_expired(timeval const& now) const;
    int inc();
};

// A select(2) descriptor set with its highest descriptor (negative when empty).
struct Set {
    Set();

    void add(int fd);
    void remove(int fd);
    bool contains(int fd) const;
    fd_set* get();

    fd_set set;
    int max = -1;
};

int max_fd(Set& a, Set& b, Set& c);
int max_fd(Set& a, Set& b);
int select(Set& read, Set& write, Set& except, timeval& timeout);
int select(Set& read, Set& write, Set& except);
int select(Set& read, Set& write);
int select(Set& read);
int select_rd(Set& read, timeval& timeout);
int select_wr(Set& write, timeval& timeout);

} // namespace Mux

// Minimum, maximum, last value and count of a duration in microseconds.
class Measure {
public:
    void begin();
    void end();
    void put(std::ostream& os) const;

    unsigned int min() const { return min_; }
    unsigned int max() const { return max_; }
    unsigned int last() const { return last_; }
    unsigned int counter() const { return counter_; }

private:
    unsigned int min_ = 0;
    unsigned int max_ = 0;
    unsigned int last_ = 0;
    bool first_ = true;
    unsigned int start_ = 0;
    unsigned int counter_ = 0;
};

std::ostream& operator<<(std::ostream& os, Measure const& measure);
