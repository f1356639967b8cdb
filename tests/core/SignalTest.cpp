/*
 * Checks the wrappers that install, ignore and reset signal actions, and the signal set type.
 * After a wrapper call the tests read the action back from the kernel with Query, and some also
 * raise the signal to see the handler run. Actions belong to the whole process, so the tests that
 * install one finish by setting the signal back to its default.
 */
#include "core/Signal.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

// Written by the handlers and read by the tests, hence the type that a signal handler may write.
volatile std::sig_atomic_t received = 0;
volatile std::sig_atomic_t sawInfo = 0;

void OneArgument(int sig) {
    received = sig;
}

void ThreeArguments(int sig, siginfo_t* info, void*) {
    received = sig;
    sawInfo = info && info->si_signo == sig;
}

// A null new action makes sigaction report the current one without changing it.
struct sigaction Query(int sig) {
    struct sigaction action = {};
    sigaction(sig, nullptr, &action);
    return action;
}

struct HandleCase {
    bool threeArguments;
    int flags;
};

// The handler's signature decides on SA_SIGINFO, not the flags passed in: the second case passes
// it with a one-argument handler and it must be dropped, the third leaves it out and it must be
// added. SA_RESTART is passed through.
TEST(Signal, HandleInstallsHandlerWithFlags) {
    HandleCase const cases[] = {
        {false, 0}, {false, SA_RESTART | SA_SIGINFO}, {true, 0}, {true, SA_RESTART}};
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.threeArguments << " flags " << c.flags);
        received = sawInfo = 0;
        int const result = c.threeArguments ? IPC::Signal::handle(SIGUSR1, ThreeArguments, c.flags)
                                            : IPC::Signal::handle(SIGUSR1, OneArgument, c.flags);
        ASSERT_EQ(0, result);
        struct sigaction const action = Query(SIGUSR1);
        EXPECT_EQ(c.threeArguments, (action.sa_flags & SA_SIGINFO) != 0);
        EXPECT_EQ((c.flags & SA_RESTART) != 0, (action.sa_flags & SA_RESTART) != 0);
        // raise() returns only after the handler has run, so the results can be read at once.
        raise(SIGUSR1);
        EXPECT_EQ(SIGUSR1, received);
        EXPECT_EQ(c.threeArguments, sawInfo != 0);
    }
    IPC::Signal::system(SIGUSR1);
}

TEST(Signal, MaskIsBlockedWhileHandlerRuns) {
    ASSERT_EQ(0, IPC::Signal::handle(SIGUSR1, ThreeArguments, IPC::Signal::Set(SIGUSR2, SIGHUP),
                                     SA_RESTART));
    struct sigaction const action = Query(SIGUSR1);
    EXPECT_EQ(1, sigismember(&action.sa_mask, SIGUSR2));
    EXPECT_EQ(1, sigismember(&action.sa_mask, SIGHUP));
    EXPECT_EQ(0, sigismember(&action.sa_mask, SIGTERM));
    IPC::Signal::system(SIGUSR1);
}

TEST(Signal, IgnoreSystemAndInterruption) {
    ASSERT_EQ(0, IPC::Signal::ignore(SIGUSR2));
    EXPECT_EQ(SIG_IGN, Query(SIGUSR2).sa_handler);
    // By default SIGUSR2 ends the process, so getting past this line is itself a check.
    raise(SIGUSR2);

    ASSERT_EQ(0, IPC::Signal::handle(SIGUSR2, OneArgument, SA_RESTART));
    // Allowing interruption clears SA_RESTART, so that a blocked call fails with EINTR. The
    // installed handler must stay in place.
    ASSERT_EQ(0, IPC::Signal::enable_int(SIGUSR2));
    EXPECT_EQ(0, Query(SIGUSR2).sa_flags & SA_RESTART);
    EXPECT_EQ(OneArgument, Query(SIGUSR2).sa_handler);
    ASSERT_EQ(0, IPC::Signal::disable_int(SIGUSR2));
    EXPECT_NE(0, Query(SIGUSR2).sa_flags & SA_RESTART);

    ASSERT_EQ(0, IPC::Signal::system(SIGUSR2));
    EXPECT_EQ(SIG_DFL, Query(SIGUSR2).sa_handler);
    // The kernel does not let SIGKILL be ignored, and the failure has to reach the caller.
    EXPECT_EQ(-1, IPC::Signal::ignore(SIGKILL));
}

TEST(Signal, SetMembership) {
    EXPECT_FALSE(IPC::Signal::Set::is_signal(0));
    EXPECT_FALSE(IPC::Signal::Set::is_signal(-1));
    EXPECT_TRUE(IPC::Signal::Set::is_signal(SIGCHLD));

    IPC::Signal::Set set(SIGINT, SIGTERM, SIGCHLD);
    // 0 is no signal number: the call is refused, and the three members stay in the set.
    EXPECT_EQ(-1, set.add(0));
    sigset_t copy;
    set.copy_to(copy);
    for (int sig : {SIGINT, SIGTERM, SIGCHLD})
        EXPECT_EQ(1, sigismember(&copy, sig));
    EXPECT_EQ(0, sigismember(&copy, SIGUSR1));
}

} // namespace
