// Installing signal handlers.
#pragma once

#include <csignal>

namespace IPC {

class Signal {
public:
    // The mask given to a handler while it runs.
    class Set {
    public:
        Set();
        Set(int first, int second);
        Set(int first, int second, int third);

        int add(int sig);
        void copy_to(sigset_t& out) const { out = set_; }
        static bool is_signal(int sig);

    private:
        sigset_t set_;
    };

    using Handler1 = void (*)(int);
    using Handler3 = void (*)(int, siginfo_t*, void*);

    // Each returns the result of sigaction: 0 on success, -1 on failure.
    static int handle(int sig, Handler1 handler, Set const& mask, int flags);
    static int handle(int sig, Handler1 handler, int flags);
    static int handle(int sig, Handler3 handler, Set const& mask, int flags);
    static int handle(int sig, Handler3 handler, int flags);
    static int ignore(int sig);
    static int system(int sig);
    // Whether system calls interrupted by sig are restarted or fail with EINTR.
    static int disable_int(int sig);
    static int enable_int(int sig);
};

} // namespace IPC
