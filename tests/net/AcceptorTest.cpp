#include "net/Acceptor.h"

#include "tests/net/Loop.h"

#include <gtest/gtest.h>

#include <netinet/tcp.h>

#include <csignal>
#include <set>

namespace {

constexpr unsigned short port = 20001;
using Strings = std::vector<std::string>;

class Acceptor : public testing::Test {
protected:
    Acceptor() { std::signal(SIGPIPE, SIG_IGN); }

    Fd connect_peer() {
        Fd peer = connect_to(port);
        EXPECT_TRUE(run_until([&] { return acceptor.IsConnected(); }));
        return peer;
    }

    // The keep-alive idle, interval and count of the daemon's side of the peer's connection,
    // as every descriptor the daemon holds of it sees them.
    std::set<std::string> keepalive_of(Fd const& peer) {
        std::set<std::string> values;
        for (int fd : server_side_of(peer))
            values.insert(std::to_string(tcp_option(fd, TCP_KEEPIDLE)) + "/" +
                          std::to_string(tcp_option(fd, TCP_KEEPINTVL)) + "/" +
                          std::to_string(tcp_option(fd, TCP_KEEPCNT)));
        return values;
    }

    CapturedStreams streams;
    FrozenClock clock; // the connection check runs only when a test moves the clock
    Control::AcceptorNetCheckConnection acceptor{port};
    Recorder recorder{acceptor};
};

TEST_F(Acceptor, OfTwoWaitingCallersTheFirstIsServedAndTheSecondClosed) {
    acceptor.Activate();
    EXPECT_EQ(Control::Service::State::Connecting, acceptor.GetState());
    Fd first = connect_to(port);
    Fd second = connect_to(port);
    EXPECT_TRUE(run_until([&] { return acceptor.IsConnected(); }));

    EXPECT_EQ("127.0.0.1:" + std::to_string(local_port(first)), acceptor.GetAddr());
    EXPECT_EQ(1,
              streams.count("new connection from 127.0.0.1:" + std::to_string(local_port(first))));
    EXPECT_EQ(
        1, streams.count("refuse connection from 127.0.0.1:" + std::to_string(local_port(second))));
    EXPECT_TRUE(sees_end(second));
    EXPECT_EQ(Strings{"connect Connected"}, recorder.events);
}

TEST_F(Acceptor, ARefusedCallerSwitchesTheLiveLinkToFastKeepAlive) {
    acceptor.Activate();
    Fd live = connect_peer();
    EXPECT_EQ(std::set<std::string>{"7200/75/9"}, keepalive_of(live));

    Fd knock = connect_to(port);
    EXPECT_TRUE(run_until([&] { return sees_end(knock, 0); }));
    EXPECT_EQ(1, streams.count("CheckConnectionState CheckConnection"));
    EXPECT_EQ(std::set<std::string>{"1/1/3"}, keepalive_of(live));

    Fd another = connect_to(port);
    EXPECT_TRUE(run_until([&] { return sees_end(another, 0); }));
    EXPECT_EQ(1, streams.count("CheckConnectionState CheckConnection"));
    EXPECT_EQ(2, streams.count("refuse connection from"));

    // The next check finds the healthy link's congestion state open.
    clock.advance(Control::AcceptorNetCheckConnection::check_ms);
    EXPECT_EQ(1, streams.count("CheckConnectionState Idle"));
    EXPECT_EQ(std::set<std::string>{"7200/75/9"}, keepalive_of(live));
    EXPECT_TRUE(acceptor.IsConnected());
    clock.advance(Control::AcceptorNetCheckConnection::check_ms);
    EXPECT_EQ(1, streams.count("CheckConnectionState Idle"));
}

TEST_F(Acceptor, RetriesATakenPortEveryFiveSeconds) {
    char const* failure = "can't bind to socket: \"Address already in use\"  waiting...";
    Fd blocker = listen_on(port);
    acceptor.Activate();
    EXPECT_EQ(1, streams.count(failure));
    EXPECT_EQ(Control::Service::State::Connecting, acceptor.GetState());

    clock.advance(Control::AcceptorNet::bind_retry_ms - 1);
    EXPECT_EQ(1, streams.count(failure));
    clock.advance(1);
    EXPECT_EQ(2, streams.count(failure));

    blocker.close();
    clock.advance(Control::AcceptorNet::bind_retry_ms);
    EXPECT_EQ(2, streams.count("can't bind to socket"));
    connect_peer();
    EXPECT_TRUE(acceptor.IsConnected());
}

TEST_F(Acceptor, DoesNotSpinWhileOutOfDescriptors) {
    // Before the descriptors run out: a bind retry and a link that comes and goes.
    Fd blocker = listen_on(port);
    acceptor.Activate();
    blocker.close();
    clock.advance(Control::AcceptorNet::bind_retry_ms);
    connect_peer();
    acceptor.Disconnect();
    ASSERT_TRUE(run_until([&] { return recorder.events.size() == 2; }));

    Fd peer(socket(AF_INET, SOCK_STREAM, 0));
    double cpu_ms = cpu_ms_while_caller_waits(peer, port);

    EXPECT_LT(cpu_ms, 150.0);
    EXPECT_EQ(1, streams.count("can't accept connection: Too many open files"));
    EXPECT_FALSE(acceptor.IsConnected());
    EXPECT_FALSE(sees_end(peer, 0)); // still waiting to be accepted

    clock.advance(Control::AcceptorNet::accept_pause_ms);
    EXPECT_TRUE(run_until([&] { return acceptor.IsConnected(); }));
}

TEST_F(Acceptor, DeactivateStopsListeningButLeavesTheLink) {
    acceptor.Activate();
    Fd live = connect_peer();
    acceptor.Deactivate();
    EXPECT_EQ(Control::Service::State::Idle, acceptor.GetState());
    EXPECT_THROW(connect_to(port), std::runtime_error);
    send_all(live, tpkt_frame("still here"));
    EXPECT_FALSE(sees_end(live, 50));
}

TEST(AcceptorLog, TheSwitchSilencesTheAcceptorAndTheService) {
    std::signal(SIGPIPE, SIG_IGN);
    CapturedStreams streams;
    {
        Control::AcceptorNetCheckConnection quiet(port, false);
        Fd blocker = listen_on(port);
        quiet.Activate();
        quiet.Send("x", 1);
        blocker.close();
        quiet.Activate();
        Fd live = connect_to(port);
        ASSERT_TRUE(run_until([&] { return quiet.IsConnected(); }));
        Fd knock = connect_to(port);
        ASSERT_TRUE(run_until([&] { return sees_end(knock, 0); }));
        quiet.Disconnect();
        run_for(20);
    }
    EXPECT_EQ("", streams.out());
    EXPECT_EQ("", streams.err());
}

} // namespace
