/*
 * Checks the search for a process by name, the signal state in which fork_program starts a child,
 * the timestamp format and the console modes. The fixtures change state of the whole test process,
 * such as signal handlers, the signal mask, standard input and the buffer of std::cerr, and put it
 * back in their destructors. Real child processes and a pseudo terminal serve as subjects, so the
 * results come from the kernel.
 */
#include "core/Process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Child processes that carry a given command name until the test ends.
class Named : public testing::Test {
protected:
    // The children pause for ever and have to be killed. Waiting for them also removes their
    // process entries, so no leftover carries the name into the next test.
    ~Named() override {
        for (pid_t pid : children_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    // The pipe serves as a handshake: the child closes its ends only after it has renamed itself,
    // so the name can be searched for as soon as this returns.
    pid_t Spawn(char const* name) {
        int ready[2];
        if (pipe(ready) != 0)
            return -1;
        pid_t const pid = fork();
        if (pid == 0) {
            prctl(PR_SET_NAME, name);
            close(ready[0]);
            close(ready[1]);
            for (;;)
                pause();
        }
        // The parent's own write end must be closed first, or the read below would never see the
        // end of the pipe.
        close(ready[1]);
        char byte;
        // Returns once the child closed its end, after the rename.
        [[maybe_unused]] ssize_t const n = read(ready[0], &byte, 1);
        close(ready[0]);
        children_.push_back(pid);
        return pid;
    }

private:
    std::vector<pid_t> children_;
};

TEST_F(Named, FindsProcessByCommandName) {
    // The kernel keeps 15 characters of a command name. "abcdefghijklmnopq" is stored as
    // "abcdefghijklmno", so a search for all 17 fails, while "bcdefghijklmnop" is exactly what
    // remains of the last name. A mere prefix such as "finder-targe" must not match, and
    // parentheses also enclose the name in /proc/PID/stat.
    struct Case {
        char const* name;
        char const* searched;
        bool found;
    } const cases[] = {
        {"finder-target", "finder-target", true},
        {"odd) (name)", "odd) (name)", true},
        {"finder-target2", "finder-targe", false},
        {"abcdefghijklmnopq", "abcdefghijklmnopq", false},
        {"bcdefghijklmnopqr", "bcdefghijklmnop", true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        pid_t const pid = Spawn(c.name);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(c.found ? pid : -1, find_proc_by_name(c.searched, 0));
        // The right pid as a hint must not change the outcome: its name is still compared, so the
        // cases without a match stay at -1.
        EXPECT_EQ(c.found ? pid : -1, find_proc_by_name(c.searched, pid));
    }
    EXPECT_EQ(-1, find_proc_by_name("no-such-process", 0));
}

TEST_F(Named, HintIsTriedBeforeScan) {
    pid_t const first = Spawn("twin");
    pid_t const second = Spawn("twin");
    // The scan is expected to return the lower of two equal names, so the expectations below need
    // the pids in this order.
    ASSERT_LT(first, second);
    EXPECT_EQ(first, find_proc_by_name("twin", 0));
    EXPECT_EQ(second, find_proc_by_name("twin", second));
    // A stale hint, naming another process, leads to the scan.
    EXPECT_EQ(first, find_proc_by_name("twin", getpid()));
}

// The parent's signal handling as the daemon has it: handlers of its own, an ignored signal
// and blocked ones; restored when the test ends.
class ProgramChild : public testing::Test {
protected:
    static constexpr int handled[] = {SIGTERM, SIGINT, SIGHUP, SIGUSR2, SIGPIPE};

    // Gives the parent three kinds of signal state that a fork passes on: handlers that do
    // nothing, SIGUSR1 ignored, and SIGCHLD and SIGALRM blocked. The previous actions are stored
    // under their signal numbers for the destructor.
    ProgramChild() {
        struct sigaction action = {};
        action.sa_handler = [](int) {};
        for (int sig : handled)
            sigaction(sig, &action, &saved[sig]);
        action.sa_handler = SIG_IGN;
        sigaction(SIGUSR1, &action, &saved[SIGUSR1]);
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGCHLD);
        sigaddset(&blocked, SIGALRM);
        sigprocmask(SIG_BLOCK, &blocked, &savedMask);
    }
    ~ProgramChild() override {
        for (int sig : handled)
            sigaction(sig, &saved[sig], nullptr);
        sigaction(SIGUSR1, &saved[SIGUSR1], nullptr);
        sigprocmask(SIG_SETMASK, &savedMask, nullptr);
    }

    // The raw wait status of the child.
    static int Status(pid_t pid) {
        int status = 0;
        // The fixture's handlers are installed without SA_RESTART, so a signal can interrupt the
        // wait, which is then repeated.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return status;
    }

private:
    struct sigaction saved[NSIG] = {};
    sigset_t savedMask;
};

// The list covers handled signals, the ignored SIGUSR1 and the blocked SIGALRM. The signal may
// arrive before the exec, when an inherited handler would swallow it; the sleep would then end
// normally after 5 s and WIFSIGNALED would be false.
TEST_F(ProgramChild, ASignalSentRightAfterTheForkTakesItsDefaultAction) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGUSR2, SIGPIPE, SIGUSR1, SIGALRM}) {
        SCOPED_TRACE(strsignal(sig));
        // A program that outlives the test's patience unless the signal ends it.
        pid_t const pid = fork_program([] {
            execl("/bin/sleep", "sleep", "5", static_cast<char*>(nullptr));
            // Reached only if the exec fails. _exit skips the exit handlers and stream buffers
            // copied from the parent.
            _exit(2);
        });
        ASSERT_GT(pid, 0);
        kill(pid, sig);
        int const status = Status(pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
    }
}

TEST_F(ProgramChild, TheProgramStartsWithNoHandlerNoIgnoredSignalAndAnEmptyMask) {
    int output[2];
    ASSERT_EQ(0, pipe(output));
    pid_t const pid = fork_program([&] {
        dup2(output[1], STDOUT_FILENO);
        execl("/bin/cat", "cat", "/proc/self/status", static_cast<char*>(nullptr));
        _exit(2);
    });
    ASSERT_GT(pid, 0);
    // While the parent holds the write end open, the loop below would never reach the end of the
    // output.
    close(output[1]);
    std::string status;
    char buffer[512];
    for (ssize_t n; (n = read(output[0], buffer, sizeof buffer)) > 0;)
        status.append(buffer, static_cast<std::size_t>(n));
    close(output[0]);
    EXPECT_EQ(0, Status(pid));
    for (char const* line : {"SigBlk:\t0000000000000000\n", "SigIgn:\t0000000000000000\n",
                             "SigCgt:\t0000000000000000\n"})
        EXPECT_NE(std::string::npos, status.find(line)) << line << status;

    // The parent keeps its own mask.
    sigset_t mask;
    // A null set changes nothing and only reads the mask. SIGTERM would show up here if it had
    // been left blocked after the fork.
    sigprocmask(SIG_SETMASK, nullptr, &mask);
    EXPECT_EQ(1, sigismember(&mask, SIGCHLD));
    EXPECT_EQ(0, sigismember(&mask, SIGTERM));
}

TEST(Timestamp, DayMonthAndTime) {
    std::ostringstream out;
    timestamp(out) << "|";
    EXPECT_TRUE(
        std::regex_match(out.str(), std::regex(R"([0-3]\d/[01]\d [0-2]\d:[0-5]\d:[0-6]\d\|)")))
        << out.str();
}

// Puts a descriptor on standard input and the error stream into a string for one test.
class ConsoleTest : public testing::Test {
protected:
    // The errors member is declared before savedErrors_ and therefore exists when its buffer is
    // handed to std::cerr.
    ConsoleTest() : savedInput_(dup(STDIN_FILENO)), savedErrors_(std::cerr.rdbuf(errors.rdbuf())) {}
    ~ConsoleTest() override {
        std::cerr.rdbuf(savedErrors_);
        dup2(savedInput_, STDIN_FILENO);
        close(savedInput_);
    }
    void UseAsInput(int fd) { dup2(fd, STDIN_FILENO); }

    std::ostringstream errors;

private:
    int savedInput_;
    std::streambuf* savedErrors_;
};

TEST_F(ConsoleTest, BinaryModeClearsLineModesOnly) {
    // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0)
        master = open("/dev/pts/ptmx", O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(0, grantpt(master));
    ASSERT_EQ(0, unlockpt(master));
    int const slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    UseAsInput(slave);

    Console::SwitchToBinaryMode();
    termios attributes;
    ASSERT_EQ(0, tcgetattr(slave, &attributes));
    EXPECT_EQ(0u, attributes.c_lflag & (ICANON | ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL));
    // ISIG must survive, so that the interrupt key still raises its signal.
    EXPECT_NE(0u, attributes.c_lflag & ISIG);
    EXPECT_EQ("", errors.str());

    Console::SwitchToNonBlockMode();
    // The flag belongs to the open file description, which dup2 shares, so a change made through
    // standard input is visible on the slave descriptor.
    EXPECT_NE(0, fcntl(slave, F_GETFL) & O_NONBLOCK);
    close(slave);
    close(master);
}

// Both messages are expected: setting the attributes is attempted even though reading them has
// failed.
TEST_F(ConsoleTest, NotATerminalIsReported) {
    int const null = open("/dev/null", O_RDONLY);
    ASSERT_GE(null, 0);
    UseAsInput(null);
    Console::SwitchToBinaryMode();
    EXPECT_EQ("can't obtain terminal attributes\ncan't set terminal attributes\n", errors.str());
    close(null);
}

} // namespace
