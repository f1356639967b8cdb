/*
 * Checks the pid file kept by Linux::Run, and the detaching and log redirection done by
 * Daemon::Init. The pid file tests create Run objects in the test process, in one case shared with
 * a forked child, and read the file back. The daemon test forks a process that calls Init and
 * whose output then arrives as datagrams on the test's log socket, read in the order they were
 * written. The go_ pipe keeps the daemon alive until its pid file and session have been examined.
 */
#include "core/Daemon.h"

#include "tests/core/LogSocket.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

char const pidFile[] = "/var/run/server.pid";

bool Exists(char const* path) {
    struct stat status;
    return stat(path, &status) == 0;
}

std::string Read(char const* path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(PidFile, HoldsDecimalPidWhileAlive) {
    {
        Linux::Run run("server");
        EXPECT_EQ(std::to_string(getpid()), Read(pidFile));
    }
    EXPECT_FALSE(Exists(pidFile));
}

TEST(PidFile, ExistingFileIsOverwritten) {
    // Longer than any pid, so a write that did not truncate the file would leave old digits
    // behind.
    std::ofstream(pidFile) << "9999999999\n";
    Linux::Run run("server");
    EXPECT_EQ(std::to_string(getpid()), Read(pidFile));
}

TEST(PidFile, FailedOpenRemovesNothingAndSaysWhy) {
    // A directory of that name cannot be opened for writing.
    ASSERT_EQ(0, mkdir("/var/run/blocked.pid", 0755));
    std::ostringstream errors;
    std::streambuf* const saved = std::cerr.rdbuf(errors.rdbuf());
    {
        Linux::Run run("blocked");
        // The expected text has a single line, so after a failed open Update must neither write
        // nor complain again.
        run.Update();
        EXPECT_EQ(std::nullopt, run.Owner());
    }
    // Must come before errors is destroyed, or std::cerr would keep a dangling buffer.
    std::cerr.rdbuf(saved);
    EXPECT_TRUE(Exists("/var/run/blocked.pid"));
    EXPECT_EQ("pid file /var/run/blocked.pid: can't open: Is a directory\n", errors.str());
}

TEST(PidFile, SecondHolderFindsTheLiveOwnerAndLeavesTheFileAlone) {
    Linux::Run first("server");
    {
        Linux::Run second("server");
        // Both holders live in this process, so the owner found is the test's own pid.
        EXPECT_EQ(static_cast<long>(getpid()), second.Owner());
        second.Update();
    }
    EXPECT_EQ(std::nullopt, first.Owner());
    EXPECT_EQ(std::to_string(getpid()), Read(pidFile)) << "still the first holder's";
}

TEST(PidFile, UpdateWritesTheCurrentProcess) {
    std::ofstream(pidFile) << "123456789012";
    Linux::Run run("server");
    pid_t const child = fork();
    if (child == 0) {
        // The lock and the file stay with the process that goes on, as after detaching.
        run.Update();
        // Leaves without running destructors, so the child's copy of run does not remove the file
        // that the parent reads next.
        _exit(Read(pidFile) == std::to_string(getpid()) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(std::to_string(child), Read(pidFile));
    run.Update();
    EXPECT_EQ(std::to_string(getpid()), Read(pidFile));
}

// A syslog daemon's socket at "/dev/log" of the test's own /dev, receiving the records of a
// test daemon forked from the test.
class DaemonMode : public testing::Test {
protected:
    void SetUp() override {
        receiver_ = BindLogSocket(SOCK_DGRAM, 5);
        ASSERT_GE(receiver_, 0);
        ASSERT_EQ(0, pipe(go_));
    }

    void TearDown() override {
        close(receiver_);
        close(go_[0]);
        close(go_[1]);
        unlink("/dev/log");
    }

    std::string Receive() {
        char data[4096];
        ssize_t const n = recv(receiver_, data, sizeof data, 0);
        return n > 0 ? std::string(data, n) : std::string();
    }

    // The message of a record of the daemon's output stream.
    std::string Message() {
        std::string const record = Receive();
        std::string const head = "<29>";
        std::string::size_type const separator = record.find(identity + ": ");
        if (record.compare(0, head.size(), head) != 0 || separator == std::string::npos ||
            record.back() != '\0')
            return "unexpected record: " + record;
        // Cuts off the identity, the ": " after it and the final NUL. For "stopped" the record has
        // separator + 79 + 2 + 7 + 1 bytes, and subtracting separator, 79 and 3 leaves the 7 of
        // the message.
        return record.substr(separator + identity.size() + 2,
                             record.size() - separator - identity.size() - 3);
    }

    // The test daemon: logs, reports its pid, waits for the test, and ends in order.
    [[noreturn]] void RunDaemon(std::string const& name) {
        Daemon::Params params;
        params.name = name;
        Daemon::Init(params);
        {
            Linux::Run run("server");
            char directory[256] = "";
            std::cout << "started in " << getcwd(directory, sizeof directory) << std::endl;
            std::string const raw = "raw write";
            // Bypasses the stream, so it arrives as a bare datagram without priority or identity.
            [[maybe_unused]] ssize_t n = write(STDOUT_FILENO, raw.data(), raw.size());
            Daemon::Params other;
            other.mode = 2;
            other.name = "other";
            Daemon::Init(other);
            std::cerr << "pid " << getpid() << std::endl;
            char byte;
            // Blocks until the test sends a byte; until then run stays in scope and the pid file
            // exists.
            n = read(go_[0], &byte, 1);
        }
        // Sent after run is destroyed, so whoever receives this message can rely on the pid file
        // being gone.
        std::cout << "stopped" << std::endl;
        _exit(0);
    }

    int receiver_ = -1;
    int go_[2] = {-1, -1};
    std::string identity = std::string(79, 'i');
};

TEST_F(DaemonMode, DetachesLogsAndKeepsPidFile) {
    // Text still buffered at the fork would be copied into the child and come out in the daemon's
    // log.
    std::cout.flush();
    pid_t const child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        RunDaemon(identity + "beyond the identity's 79 characters");
    int status = 0;
    // The forked child exits as part of detaching while the daemon goes on under another pid, so
    // this wait does not last until the daemon ends.
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    EXPECT_EQ("started in /", Message());
    EXPECT_EQ("raw write", Receive());
    // The messages received above were sent after Run was constructed, so the file is already
    // written.
    std::string const pid = Read(pidFile);
    ASSERT_NE("", pid);
    EXPECT_NE(std::to_string(child), pid);
    EXPECT_EQ(std::string::npos, pid.find_first_not_of("0123456789"));
    pid_t const daemonPid = std::stoi(pid);
    // A process whose session id equals its pid leads its own session, apart from the test's.
    EXPECT_EQ(daemonPid, getsid(daemonPid));
    // Errors arrive as errors, and the second Init changed nothing.
    std::string const error = Receive();
    EXPECT_EQ(0u, error.find("<27>")) << error;
    EXPECT_NE(std::string::npos, error.find(identity + ": pid " + pid + '\0')) << error;

    ASSERT_EQ(1, write(go_[1], "x", 1));
    EXPECT_EQ("stopped", Message());
    EXPECT_FALSE(Exists(pidFile));
}

} // namespace
