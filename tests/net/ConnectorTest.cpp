/*
 * Takes a Control::ConnectorNet through failed attempts, a link, a loss and a deactivation, using
 * real sockets but a frozen clock, so that long retry delays pass at once. Tests advance the clock
 * to make a retry due and then turn the loop with run_until until its outcome shows. Failed
 * attempts are counted by their lines in the captured output, and link changes are read from the
 * Recorder's events. Where a retry must not happen, caller_waiting looks for a connection in the
 * listener's queue.
 */
#include "net/Connector.h"

#include "tests/net/Loop.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <cerrno>
#include <csignal>

namespace {

constexpr unsigned short port = 20003;
using Strings = std::vector<std::string>;
using Connector = Control::ConnectorNet;

class ConnectorTest : public testing::Test {
protected:
    // Writing to a peer that has closed would otherwise end the whole test process.
    ConnectorTest() { std::signal(SIGPIPE, SIG_IGN); }

    // As fixture members, the captured output and the clock exist before a test body makes its
    // connector and outlive it.
    CapturedStreams streams;
    FrozenClock clock;
};

// Polls with a zero timeout, so it answers at once and leaves the pending connection in the queue
// for a later accept.
bool caller_waiting(Fd& listener) {
    pollfd entry{listener.lowlevel_fd(), POLLIN, 0};
    return poll(&entry, 1, 0) == 1;
}

struct RetryCase {
    char const* name;
    char const* host;
    char const* failure; // the line of each failed attempt
    unsigned int slow_delay;
};

class ConnectorRetry : public ConnectorTest, public testing::WithParamInterface<RetryCase> {};

TEST_P(ConnectorRetry, SevenFastRetriesThenTheSlowDelayOfTheFailure) {
    RetryCase const& c = GetParam();
    Connector connector(c.host, port);
    connector.Activate();
    int attempts = 1;
    ASSERT_TRUE(run_until([&] { return streams.count(c.failure) == attempts; }));

    // The slow delay is listed twice to show that it repeats instead of giving way to fast retries
    // again. With seven fast retries the list has nine delays, so attempts ends at 10.
    std::vector<unsigned int> delays(Connector::fast_retries, Connector::fast_retry_ms);
    delays.insert(delays.end(), {c.slow_delay, c.slow_delay});
    for (unsigned int delay : delays) {
        // Stopping one millisecond short and then adding it pins the delay exactly: no new failure
        // line before, one after.
        clock.advance(delay - 1);
        EXPECT_EQ(attempts, streams.count(c.failure)) << "too early, attempt " << attempts;
        clock.advance(1);
        ++attempts;
        EXPECT_TRUE(run_until([&] { return streams.count(c.failure) == attempts; }))
            << "attempt " << attempts;
    }
    EXPECT_EQ(Control::Service::State::Connecting, connector.GetState());

    // A new activation has its seven fast retries again.
    connector.Deactivate();
    EXPECT_EQ(Control::Service::State::Idle, connector.GetState());
    // A retry still pending from before Deactivate would come due within this delay and add a
    // line.
    clock.advance(c.slow_delay);
    EXPECT_EQ(attempts, streams.count(c.failure));
    connector.Activate();
    ASSERT_TRUE(run_until([&] { return streams.count(c.failure) == attempts + 1; }));
    // One fast delay is enough only if the retry count began anew; a count carried over would put
    // the slow delay here.
    clock.advance(Connector::fast_retry_ms);
    EXPECT_TRUE(run_until([&] { return streams.count(c.failure) == attempts + 2; }));
}

INSTANTIATE_TEST_SUITE_P(
    Connector, ConnectorRetry,
    testing::Values(RetryCase{"ConnectFailsAtOnce", "10.0.0.1",
                              "can't connect to 10.0.0.1:20003 : Network is unreachable",
                              Connector::connect_failed_ms},
                    RetryCase{"AttemptHangsUp", "127.0.0.1", "fail to connect to 127.0.0.1:20003",
                              Connector::attempt_hung_up_ms}),
    [](testing::TestParamInfo<RetryCase> const& info) { return info.param.name; });

TEST_F(ConnectorTest, ReconnectsTenSecondsAfterALoss) {
    Fd listener = listen_on(port);
    Connector connector("127.0.0.1:20003");
    Recorder recorder(connector);
    connector.service_name("agent");
    connector.Activate();
    Fd peer = accept_from(listener);
    ASSERT_TRUE(run_until([&] { return connector.IsConnected(); }));
    EXPECT_EQ("connected to 127.0.0.1:20003.\n", streams.out());
    EXPECT_EQ("127.0.0.1:20003", connector.GetAddr());

    send_all(peer, tpkt_frame("ping"));
    ASSERT_TRUE(run_until([&] { return !recorder.messages.empty(); }));
    connector.Send("pong", 4);
    // Four header bytes and the four of the body: Send takes the bare body and the connector
    // frames it.
    EXPECT_EQ(tpkt_frame("pong"), receive_bytes(peer, 8));

    peer.close();
    ASSERT_TRUE(run_until([&] { return recorder.events.size() == 2; }));
    // The listener is still open, so an early attempt would show up in its queue.
    clock.advance(Connector::reconnect_ms - 1);
    EXPECT_FALSE(caller_waiting(listener));
    clock.advance(1);
    Fd again = accept_from(listener);
    ASSERT_TRUE(run_until([&] { return connector.IsConnected(); }));
    // By the time the loss is reported, the connector is already back in Connecting, not Idle.
    EXPECT_EQ((Strings{"connect Connected", "disconnect Connecting", "connect Connected"}),
              recorder.events);
}

TEST_F(ConnectorTest, DeactivateDropsTheLinkSilently) {
    Fd listener = listen_on(port);
    Connector connector("127.0.0.1", port);
    Recorder recorder(connector);
    connector.Activate();
    Fd peer = accept_from(listener);
    ASSERT_TRUE(run_until([&] { return connector.IsConnected(); }));

    connector.Deactivate();
    EXPECT_EQ(Control::Service::State::Idle, connector.GetState());
    EXPECT_TRUE(sees_end(peer));
    // Both the loop and the clock get a chance to start a new attempt before the queue is checked.
    run_for(20);
    clock.advance(Connector::connect_failed_ms);
    EXPECT_FALSE(caller_waiting(listener));
    EXPECT_EQ(Strings{"connect Connected"}, recorder.events);
}

// A connector whose socket cannot be asked for its pending error.
class UnaskableConnector : public Connector {
public:
    using Connector::Connector;

protected:
    // Only the SO_ERROR query fails; other options go to the base class, so the attempt runs
    // normally up to that one step. ENOTSOCK supplies the error text that the test looks for.
    int socket_option(Fd const& fd, int level, int name, void* value,
                      socklen_t* length) const override {
        if (level == SOL_SOCKET && name == SO_ERROR) {
            errno = ENOTSOCK;
            return -1;
        }
        return Connector::socket_option(fd, level, name, value, length);
    }
};

TEST_F(ConnectorTest, FailedErrorQueryStopsWithoutRetry) {
    // With a listener present the connection itself can succeed, which leaves the failed query as
    // the reason for stopping.
    Fd listener = listen_on(port);
    UnaskableConnector connector("127.0.0.1", port);
    Recorder recorder(connector);
    connector.Activate();
    ASSERT_TRUE(
        run_until([&] { return connector.GetState() != Control::Service::State::Connecting; }));
    EXPECT_EQ(Control::Service::State::Idle, connector.GetState());
    EXPECT_EQ(
        1, streams.count("getsockopt(SOL_SOCKET,SO_ERROR) fail: Socket operation on non-socket"));
    // Accepting the first connection shows that the connector closed its end, and also empties the
    // queue, so that caller_waiting below can only see a new attempt.
    Fd first = accept_from(listener);
    EXPECT_TRUE(sees_end(first));
    clock.advance(Connector::connect_failed_ms);
    run_for(20);
    EXPECT_FALSE(caller_waiting(listener)) << "no new attempt";
    EXPECT_TRUE(recorder.events.empty());
}

TEST_F(ConnectorTest, RetriesWhenNoSocketCanBeMade) {
    Connector connector("10.0.0.1", port);
    connector.Activate(); // failed attempts run the retry path once before
    clock.advance(Connector::fast_retry_ms);
    EXPECT_EQ(2, streams.count("can't connect to 10.0.0.1:20003"));
    // The retry comes due while no descriptor can be had, so it fails before there is a socket to
    // connect.
    without_free_descriptors([&] { clock.advance(Connector::fast_retry_ms); });

    EXPECT_EQ(1, streams.count("can't create socket:Too many open files"));
    EXPECT_EQ(Control::Service::State::Connecting, connector.GetState());
    // The attempt without a socket added no connect line, so the count goes from 2 to 3, which
    // shows that the retries went on after it.
    clock.advance(Connector::fast_retry_ms);
    EXPECT_EQ(3, streams.count("can't connect to 10.0.0.1:20003"));
}

} // namespace
