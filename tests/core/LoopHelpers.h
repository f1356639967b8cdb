// What the event-loop tests share: stream capture, pipes, a loop deadline and a pinned clock.
#pragma once

#include "core/Fd.h"
#include "core/Multiplexer.h"
#include "core/Time.h"

#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <ostream>
#include <sstream>
#include <string>

// Collects what is written to a standard stream while it lives.
class StreamCapture {
public:
    explicit StreamCapture(std::ostream& os) : os_(os), saved_(os.rdbuf(text_.rdbuf())) {}
    ~StreamCapture() { os_.rdbuf(saved_); }
    std::string text() const { return text_.str(); }

private:
    std::ostream& os_;
    std::ostringstream text_;
    std::streambuf* saved_;
};

struct Pipe {
    Pipe() {
        int ends[2];
        if (::pipe(ends) == 0) {
            read = Fd(ends[0]);
            write = Fd(ends[1]);
        }
    }
    void put(char const* text = "x") const {
        [[maybe_unused]] auto n =
            ::write(write.lowlevel_fd(), text, std::char_traits<char>::length(text));
    }
    Fd read;
    Fd write;
};

// Stops the loop by SIGALRM after the given time, so a loop that would wait for ever ends.
class LoopDeadline {
public:
    explicit LoopDeadline(int ms) {
        struct sigaction action {};
        action.sa_handler = [](int) { multiplexer.terminate(); };
        ::sigaction(SIGALRM, &action, &saved_);
        itimerval timer{};
        timer.it_value.tv_sec = ms / 1000;
        timer.it_value.tv_usec = (ms % 1000) * 1000;
        ::setitimer(ITIMER_REAL, &timer, nullptr);
    }
    ~LoopDeadline() {
        itimerval off{};
        ::setitimer(ITIMER_REAL, &off, nullptr);
        ::sigaction(SIGALRM, &saved_, nullptr);
    }

private:
    struct sigaction saved_ {};
};

// Empties the clock cache when it goes: once filled, the cache is never emptied by the loop.
struct ClockCacheReset {
    ~ClockCacheReset() {
        Mux::g_tv_time = Mux::timeval();
        Mux::g_tv_steady = Mux::timeval();
    }
};

// Fills the clock cache, so every clock read returns the pinned times until it goes.
class PinnedClock : ClockCacheReset {
public:
    explicit PinnedClock(unsigned long long steadyMs, long wallSeconds = 1700000000) {
        Mux::g_tv_time = Mux::timeval(wallSeconds, 0);
        set(steadyMs);
    }
    void set(unsigned long long steadyMs) { Mux::timevalset(Mux::g_tv_steady, steadyMs); }
    void setMicroseconds(unsigned long long us) {
        Mux::g_tv_steady =
            Mux::timeval(static_cast<long>(us / 1000000), static_cast<long>(us % 1000000));
    }
};
