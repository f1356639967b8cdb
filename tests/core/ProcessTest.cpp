#include "core/Process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Child processes that carry a given command name until the test ends.
class Named : public testing::Test {
protected:
    ~Named() override {
        for (pid_t pid : children_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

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
        EXPECT_EQ(c.found ? pid : -1, find_proc_by_name(c.searched, pid));
    }
    EXPECT_EQ(-1, find_proc_by_name("no-such-process", 0));
}

TEST_F(Named, HintIsTriedBeforeScan) {
    pid_t const first = Spawn("twin");
    pid_t const second = Spawn("twin");
    ASSERT_LT(first, second);
    EXPECT_EQ(first, find_proc_by_name("twin", 0));
    EXPECT_EQ(second, find_proc_by_name("twin", second));
    // A stale hint, naming another process, leads to the scan.
    EXPECT_EQ(first, find_proc_by_name("twin", getpid()));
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
    EXPECT_NE(0u, attributes.c_lflag & ISIG);
    EXPECT_EQ("", errors.str());

    Console::SwitchToNonBlockMode();
    EXPECT_NE(0, fcntl(slave, F_GETFL) & O_NONBLOCK);
    close(slave);
    close(master);
}

TEST_F(ConsoleTest, NotATerminalIsReported) {
    int const null = open("/dev/null", O_RDONLY);
    ASSERT_GE(null, 0);
    UseAsInput(null);
    Console::SwitchToBinaryMode();
    EXPECT_EQ("can't obtain terminal attributes\ncan't set terminal attributes\n", errors.str());
    close(null);
}

} // namespace
