/*
 * Runs a Unix-domain acceptor and connector against each other over a socket file in a temporary
 * directory. The tests build the endpoints, activate them, and then either pump the loop with
 * run_until until a socket event has arrived or advance the frozen clock until a retry falls due.
 * Recorder objects collect what each side reports, and the captured streams supply the log text
 * that is compared or counted.
 */
#include "net/Acceptor.h"
#include "net/Connector.h"

#include "tests/net/Loop.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>

namespace {

using Strings = std::vector<std::string>;
using State = Control::Service::State;
using Connector = Control::ConnectorUnix;

// Uses lstat, so a symbolic link to a socket does not count. A path that does not exist makes
// lstat fail and gives false.
bool is_socket_file(std::string const& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

class UnixLink : public testing::Test {
protected:
    // SIGPIPE is ignored because writing to a socket whose peer has gone would otherwise end the
    // test process. mkdtemp fills in the X characters in place, so name has to be a writable array
    // rather than a pointer to a literal.
    UnixLink() {
        std::signal(SIGPIPE, SIG_IGN);
        char name[] = "/tmp/unixlink-XXXXXX";
        dir = mkdtemp(name);
        path = dir + "/ctl";
    }
    // The endpoints are locals of the test bodies and are already destroyed when this removes the
    // directory with their socket files.
    ~UnixLink() override { std::filesystem::remove_all(dir); }

    std::string dir;
    std::string path;
    CapturedStreams streams;
    FrozenClock clock;
};

TEST_F(UnixLink, ExchangesFramesAndReconnectsAfterALoss) {
    // A bind to an existing path fails, so finding a socket here after activation shows that the
    // acceptor replaced this ordinary file.
    std::ofstream(path) << "left by an earlier run";
    Control::AcceptorUnix acceptor(path);
    Recorder server(acceptor);
    acceptor.Activate();
    ASSERT_TRUE(is_socket_file(path));

    Connector connector(path);
    Recorder client(connector);
    connector.Activate();
    EXPECT_TRUE(connector.IsConnected()); // a local connect completes at once
    EXPECT_EQ("connected to " + path + "\n", streams.log());
    EXPECT_EQ(path, connector.GetAddr());
    // The kernel completes a local connect as soon as the caller is queued on the listening
    // socket. The acceptor learns of it only when the loop runs, hence the wait on this side
    // alone.
    ASSERT_TRUE(run_until([&] { return acceptor.IsConnected(); }));
    EXPECT_EQ("", acceptor.GetAddr()); // the connector's socket has no name
    EXPECT_EQ(1, streams.count("new connection from "));

    connector.Send("hello", 5);
    acceptor.Send("world!", 6);
    ASSERT_TRUE(run_until([&] { return !server.messages.empty() && !client.messages.empty(); }));
    EXPECT_EQ(Strings{"hello"}, server.messages);
    EXPECT_EQ(Strings{"world!"}, client.messages);

    acceptor.Disconnect();
    ASSERT_TRUE(run_until([&] { return client.events.size() == 2; }));
    // Both ends are already back in Connecting when the loss is reported: the connector will dial
    // again, the acceptor takes the next caller.
    EXPECT_EQ((Strings{"connect Connected", "disconnect Connecting"}), client.events);
    EXPECT_EQ((Strings{"connect Connected", "disconnect Connecting"}), server.events);
    // Stops one millisecond short of the delay to show that nothing happens early; the next
    // millisecond makes the reconnect due. It runs inside advance, so the connector is connected
    // without a turn of the loop.
    clock.advance(Connector::reconnect_ms - 1);
    EXPECT_EQ(State::Connecting, connector.GetState());
    clock.advance(1);
    EXPECT_TRUE(connector.IsConnected());
    ASSERT_TRUE(run_until([&] { return acceptor.IsConnected(); }));
    connector.Send("again", 5);
    ASSERT_TRUE(run_until([&] { return server.messages.size() == 2; }));

    // Stopping the acceptor leaves its socket file and the live link.
    acceptor.Deactivate();
    EXPECT_EQ(State::Idle, acceptor.GetState());
    EXPECT_TRUE(is_socket_file(path));
    connector.Send("still", 5);
    EXPECT_TRUE(run_until([&] { return server.messages.size() == 3; }));
}

TEST_F(UnixLink, ASecondCallerIsClosedAndNamedByItsPath) {
    Control::AcceptorUnix acceptor(path);
    acceptor.Activate();
    // The second argument is the connector's own socket path, which the acceptor then reports as
    // the peer's address.
    Connector first(path, dir + "/first");
    first.Activate();
    ASSERT_TRUE(run_until([&] { return acceptor.IsConnected(); }));
    EXPECT_EQ(dir + "/first", acceptor.GetAddr());

    Connector second(path);
    Recorder refused(second);
    second.Activate();
    ASSERT_TRUE(run_until([&] { return refused.events.size() == 2; }));
    // The refused caller still sees a connect first, because the kernel accepts it into the queue
    // before the acceptor can close it.
    EXPECT_EQ((Strings{"connect Connected", "disconnect Connecting"}), refused.events);
    // The second connector has no local path, so nothing stands between "from " and the line end.
    EXPECT_NE(std::string::npos, streams.err().find("refuse connection from \n"));
    EXPECT_TRUE(acceptor.IsConnected());
    EXPECT_EQ(dir + "/first", acceptor.GetAddr());
}

TEST_F(UnixLink, AnUnusableLocalPathLeavesTheSocketUnnamed) {
    Control::AcceptorUnix acceptor(path);
    acceptor.Activate();
    // The directory "missing" does not exist, so the bind fails. The connection is made all the
    // same, and the acceptor sees a peer without a name.
    std::string local = dir + "/missing/me";
    Connector connector(path, local);
    connector.Activate();
    EXPECT_EQ(1, streams.count("can't bind to domain socket '" + local +
                               "': \"No such file or directory"));
    EXPECT_TRUE(connector.IsConnected());
    ASSERT_TRUE(run_until([&] { return acceptor.IsConnected(); }));
    EXPECT_EQ("", acceptor.GetAddr());
}

TEST_F(UnixLink, TheAcceptorRetriesAnUnusablePathEveryFiveSeconds) {
    std::string inside = dir + "/later/ctl";
    Control::AcceptorUnix acceptor(inside);
    acceptor.Activate();
    char const* failure = "can't bind to socket: \"No such file or directory\"  waiting...";
    EXPECT_EQ(1, streams.count(failure));
    EXPECT_EQ(State::Connecting, acceptor.GetState());

    // Creating the directory does not trigger a bind by itself; the acceptor finds it when its
    // retry timer fires.
    mkdir((dir + "/later").c_str(), 0700);
    clock.advance(Control::AcceptorUnix::bind_retry_ms - 1);
    EXPECT_FALSE(is_socket_file(inside));
    clock.advance(1);
    // Still one failure line, so the second attempt logged no error.
    EXPECT_EQ(1, streams.count(failure));
    EXPECT_TRUE(is_socket_file(inside));
}

TEST_F(UnixLink, AMissingPeerIsTriedSevenTimesASecondThenEveryTwentySeconds) {
    Connector connector(path);
    connector.Activate();
    std::string failure = "can't connect to " + path + " : No such file or directory";
    // Activate makes the first attempt itself, so counting starts at one.
    int attempts = 1;
    EXPECT_EQ(attempts, streams.count(failure));
    // Lists the expected wait before each further attempt: fast_retries short ones, then two long
    // ones. Each wait is checked one millisecond early and again on time, so attempts ends at
    // fast_retries + 3.
    std::vector<unsigned int> delays(Connector::fast_retries, Connector::fast_retry_ms);
    delays.insert(delays.end(), {Connector::connect_failed_ms, Connector::connect_failed_ms});
    for (unsigned int delay : delays) {
        clock.advance(delay - 1);
        EXPECT_EQ(attempts, streams.count(failure)) << "too early, attempt " << attempts;
        clock.advance(1);
        EXPECT_EQ(++attempts, streams.count(failure));
    }

    // A peer that appears is found at the next attempt.
    Control::AcceptorUnix acceptor(path);
    acceptor.Activate();
    clock.advance(Connector::connect_failed_ms);
    EXPECT_TRUE(connector.IsConnected());
}

TEST_F(UnixLink, APathBeyondTheAddressFieldIsCut) {
    // Pads the path to 120 characters: a 20-character dir, the slash and 99 times x. On Linux the
    // address field holds 108 bytes including the final zero, so 107 characters remain and 13 are
    // cut.
    std::string name(120 - dir.size() - 1, 'x');
    std::string longer = dir + "/" + name;
    std::string cut = longer.substr(0, 107);
    EXPECT_EQ(cut, Control::UnixAddr(longer).path());

    Control::AcceptorUnix acceptor(longer);
    acceptor.Activate();
    EXPECT_TRUE(is_socket_file(cut));
    // The connector gets the uncut path too; it reaches the acceptor because both cut it at the
    // same place.
    Connector connector(longer);
    connector.Activate();
    EXPECT_TRUE(connector.IsConnected());
}

} // namespace
