/*
 * Wraps sigaction(): the handle() overloads fill in the handler and Install() adds mask and flags,
 * while Restart() changes one flag of what is installed. handle() replaces all flags, so
 * enable_int() and disable_int() have to follow it to last.
 */
#include "core/Signal.h"

namespace IPC {

namespace {

int Install(int sig, struct sigaction& action, Signal::Set const& mask, int flags) {
    mask.copy_to(action.sa_mask);
    action.sa_flags = flags;
    return ::sigaction(sig, &action, nullptr);
}

// What siginterrupt() does, without its deprecated interface.
int Restart(int sig, bool restart) {
    struct sigaction action;
    if (::sigaction(sig, nullptr, &action) != 0)
        return -1;
    if (restart)
        action.sa_flags |= SA_RESTART;
    else
        action.sa_flags &= ~SA_RESTART;
    return ::sigaction(sig, &action, nullptr);
}

} // namespace

Signal::Set::Set() {
    sigemptyset(&set_);
}

Signal::Set::Set(int first, int second) : Set() {
    add(first);
    add(second);
}

Signal::Set::Set(int first, int second, int third) : Set(first, second) {
    add(third);
}

int Signal::Set::add(int sig) {
    return sigaddset(&set_, sig);
}

bool Signal::Set::is_signal(int sig) {
    sigset_t probe;
    sigemptyset(&probe);
    // sigismember() gives 0 for a valid number missing from the empty set and -1 for an invalid
    // one.
    return sigismember(&probe, sig) == 0;
}

int Signal::handle(int sig, Handler1 handler, Set const& mask, int flags) {
    struct sigaction action = {};
    action.sa_handler = handler;
    // SA_SIGINFO tells the kernel which handler form is stored, so it is cleared here and set for
    // the other form, whatever the caller passes.
    return Install(sig, action, mask, flags & ~SA_SIGINFO);
}

int Signal::handle(int sig, Handler1 handler, int flags) {
    return handle(sig, handler, Set(), flags);
}

int Signal::handle(int sig, Handler3 handler, Set const& mask, int flags) {
    struct sigaction action = {};
    action.sa_sigaction = handler;
    return Install(sig, action, mask, flags | SA_SIGINFO);
}

int Signal::handle(int sig, Handler3 handler, int flags) {
    return handle(sig, handler, Set(), flags);
}

int Signal::ignore(int sig) {
    return handle(sig, SIG_IGN, 0);
}

int Signal::system(int sig) {
    return handle(sig, SIG_DFL, 0);
}

int Signal::disable_int(int sig) {
    // Restarting interrupted system calls is what keeps the signal from interrupting them.
    return Restart(sig, true);
}

int Signal::enable_int(int sig) {
    return Restart(sig, false);
}

} // namespace IPC
