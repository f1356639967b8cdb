#include "core/ChildWait.h"

#include "core/Signal.h"
#include "tests/core/LoopHelpers.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <vector>

namespace {

// Owns a waiter as the slots do, and stops the loop once the expected exits were seen.
struct Owner {
    Owner() { waiter.Bind(this, &Owner::OnExit); }

    void OnExit(int status) {
        statuses.push_back(status);
        if (--awaited <= 0)
            multiplexer.terminate();
    }

    ChildWait waiter;
    std::vector<int> statuses;
    static int awaited;
};

int Owner::awaited = 0;

pid_t Shell(char const* command) {
    pid_t const pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", command, static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// A child that ends with the code once the test closes the write end of the gate.
pid_t Gated(Pipe& gate, int code) {
    pid_t const pid = fork();
    if (pid == 0) {
        gate.write.close();
        char byte;
        _exit(read(gate.read.lowlevel_fd(), &byte, 1) == 0 ? code : 1);
    }
    return pid;
}

// Waits until the signal handler has reaped the child.
void AwaitReaped(pid_t pid) {
    while (kill(pid, 0) == 0)
        usleep(1000);
}

class ChildWaitTest : public testing::Test {
protected:
    void SetUp() override { ChildWait::Activate(); }
    // The handler would reap the children of later tests in the same process.
    void TearDown() override { IPC::Signal::system(SIGCHLD); }

    static void RunLoop(int awaited) {
        Owner::awaited = awaited;
        LoopDeadline deadline(5000);
        multiplexer.run(false, true);
    }
};

TEST_F(ChildWaitTest, ExitStatusReachesWaiterThroughLoop) {
    Owner owner;
    StreamCapture log(std::clog);
    pid_t const pid = Shell("exit 3");
    ASSERT_GT(pid, 0);
    owner.waiter.Attach(pid);
    RunLoop(1);
    ASSERT_EQ(1u, owner.statuses.size());
    EXPECT_TRUE(WIFEXITED(owner.statuses[0]));
    EXPECT_EQ(3, WEXITSTATUS(owner.statuses[0]));
    EXPECT_EQ(0u, log.text().find("terminate child process, pid=" + std::to_string(pid) +
                                  " status=" + std::to_string(owner.statuses[0]) + "\n"))
        << log.text();
}

TEST_F(ChildWaitTest, ChildrenEndingTogetherReachTheirOwnWaiters) {
    Pipe gate;
    Owner first, second;
    first.waiter.Attach(Gated(gate, 5));
    second.waiter.Attach(Gated(gate, 6));
    gate.write.close();
    RunLoop(2);
    ASSERT_EQ(1u, first.statuses.size());
    ASSERT_EQ(1u, second.statuses.size());
    EXPECT_EQ(5, WEXITSTATUS(first.statuses[0]));
    EXPECT_EQ(6, WEXITSTATUS(second.statuses[0]));
}

TEST_F(ChildWaitTest, ChildEndingBeforeAttachIsStillReported) {
    Owner owner;
    StreamCapture log(std::clog);
    pid_t const early = Shell("exit 4");
    pid_t const stray = Shell("exit 0");
    // Both are reaped by the signal handler before the waiter is attached.
    AwaitReaped(early);
    AwaitReaped(stray);
    owner.waiter.Attach(early);
    RunLoop(1);
    ASSERT_EQ(1u, owner.statuses.size());
    EXPECT_EQ(4, WEXITSTATUS(owner.statuses[0]));
    EXPECT_NE(std::string::npos,
              log.text().find("terminate child process, pid=" + std::to_string(stray) + " "));
}

// Deletes itself from its exit handler, as a slot may when its program ended.
struct SelfDeleting {
    void OnExit(int) {
        delete this;
        multiplexer.terminate();
    }
    ChildWait waiter;
};

TEST_F(ChildWaitTest, HandlerMayDestroyItsWaiter) {
    auto* doomed = new SelfDeleting;
    doomed->waiter.Bind(doomed, &SelfDeleting::OnExit);
    Owner survivor;
    Pipe gate;
    survivor.waiter.Attach(Gated(gate, 0));
    doomed->waiter.Attach(Shell("exit 0"));
    RunLoop(1);
    // The other waiter is still attached and gets its own exit.
    gate.write.close();
    RunLoop(1);
    ASSERT_EQ(1u, survivor.statuses.size());
    EXPECT_EQ(0, WEXITSTATUS(survivor.statuses[0]));
}

TEST_F(ChildWaitTest, WaiterAttachedAgainGetsNewChild) {
    Owner owner;
    owner.waiter.Attach(Shell("exit 1"));
    RunLoop(1);
    owner.waiter.Attach(Shell("exit 2"));
    owner.waiter.Attach(owner.waiter.pid());
    RunLoop(1);
    ASSERT_EQ(2u, owner.statuses.size());
    EXPECT_EQ(2, WEXITSTATUS(owner.statuses[1]));
}

TEST_F(ChildWaitTest, ReadinessWithoutInputReadsNothing) {
    Owner owner;
    pid_t const pid = Shell("exit 0");
    owner.waiter.Attach(pid);
    AwaitReaped(pid);
    ChildWaitService::childWaitService->OnChildEvent(-1, POLLERR);
    EXPECT_TRUE(owner.statuses.empty());
    RunLoop(1);
    EXPECT_EQ(1u, owner.statuses.size());
}

TEST_F(ChildWaitTest, SignalHandlerKeepsErrno) {
    errno = EDOM;
    ChildWaitService::SigChldHandlerWrapper(SIGCHLD, nullptr, nullptr);
    EXPECT_EQ(EDOM, errno);
}

TEST_F(ChildWaitTest, FullSocketPairNeverBlocksSignalHandler) {
    // Far more records than the pair holds, while the loop reads none; a handler that waited
    // for room would never return, and the alarm would end the test.
    alarm(60);
    constexpr int children = 400;
    for (int i = 0; i < children; ++i) {
        pid_t const pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
            _exit(0);
    }
    // Every child gets reaped.
    while (waitpid(-1, nullptr, WNOHANG) != -1 || errno != ECHILD)
        usleep(1000);
    alarm(0);
    StreamCapture log(std::clog);
    Owner::awaited = 1;
    {
        LoopDeadline deadline(300);
        multiplexer.run(false, true);
    }
    std::string const text = log.text();
    int reports = 0;
    for (auto at = text.find("terminate child process"); at != std::string::npos;
         at = text.find("terminate child process", at + 1))
        ++reports;
    EXPECT_GT(reports, 0);
    EXPECT_LE(reports, children);
}

} // namespace
