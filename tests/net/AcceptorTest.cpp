/*
 * Runs the acceptor against real TCP peers on the loopback interface and checks what it reports to
 * its service, writes to the log and sets on its sockets. It serves one link at a time: a further
 * caller is refused while the link lives, but attached when the old link has already ended. Where
 * timing matters a frozen clock is moved by hand, so bind retries, accept pauses and connection
 * checks run exactly when a test wants them, while run_until lets the event loop handle the
 * sockets. Kernel answers that are hard to provoke come from a subclass that overrides the option
 * query.
 */
#include "net/Acceptor.h"

#include "tests/net/Loop.h"

#include <gtest/gtest.h>

#include <netinet/tcp.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <functional>
#include <set>

namespace {

// Shared by all the tests here, so two of them cannot run side by side on one machine.
constexpr unsigned short port = 20001;
using Strings = std::vector<std::string>;

// The order of the members matters: the streams and the clock are in place before the acceptor is
// built and outlive it, and the recorder needs an acceptor to attach to.
class Acceptor : public testing::Test {
protected:
    // Writing to a connection the other side has closed raises SIGPIPE, which would end the whole
    // test program.
    Acceptor() { std::signal(SIGPIPE, SIG_IGN); }

    // For the first caller only: it waits for any link to be up, so with one already there it
    // would return before the new caller is dealt with.
    Fd connect_peer() {
        Fd peer = connect_to(port);
        EXPECT_TRUE(run_until([&] { return acceptor.IsConnected(); }));
        return peer;
    }

    // The keep-alive idle, interval and count of the daemon's side of the peer's connection,
    // as every descriptor the daemon holds of it sees them.
    std::set<std::string> keepalive_of(Fd const& peer) {
        // Equal settings fall together in the set. A result with one element therefore shows that
        // all the descriptors agree.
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

// Both connections are completed by the kernel and wait in the listen queue before the loop first
// runs, so the acceptor meets them together. The refused one is logged and closed but causes no
// event at the service.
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

// A caller knocking while the link is up may be the same peer back after a failure the daemon has
// not noticed. The refusal therefore starts a check of the old link with quick probes: 1/1/3 gives
// up on a silent peer after about 4 seconds, where 7200/75/9 takes over two hours.
TEST_F(Acceptor, ARefusedCallerSwitchesTheLiveLinkToFastKeepAlive) {
    acceptor.Activate();
    Fd live = connect_peer();
    EXPECT_EQ(std::set<std::string>{"7200/75/9"}, keepalive_of(live));

    Fd knock = connect_to(port);
    EXPECT_TRUE(run_until([&] { return sees_end(knock, 0); }));
    EXPECT_EQ(1, streams.count("CheckConnectionState CheckConnection"));
    EXPECT_EQ(std::set<std::string>{"1/1/3"}, keepalive_of(live));

    // A second knock during the check is refused like the first but does not start the check
    // again, so its log line stays at one.
    Fd another = connect_to(port);
    EXPECT_TRUE(run_until([&] { return sees_end(another, 0); }));
    EXPECT_EQ(1, streams.count("CheckConnectionState CheckConnection"));
    EXPECT_EQ(2, streams.count("refuse connection from"));

    // The next check finds the healthy link's congestion state open.
    clock.advance(Control::AcceptorNetCheckConnection::check_ms);
    EXPECT_EQ(1, streams.count("CheckConnectionState Idle"));
    EXPECT_EQ(std::set<std::string>{"7200/75/9"}, keepalive_of(live));
    EXPECT_TRUE(acceptor.IsConnected());
    // With the state back at idle, a further check of a healthy link logs nothing more.
    clock.advance(Control::AcceptorNetCheckConnection::check_ms);
    EXPECT_EQ(1, streams.count("CheckConnectionState Idle"));
}

// --- a peer that calls again at once ---

// Ends the link on the message "bye", as the control server does when its heartbeat fails.
class HangingUpRecorder : public Recorder {
public:
    using Recorder::Recorder;
    void OnMessage(char const* data, int length) override {
        // The base class has to store the message first, as the test below reads it back from the
        // list.
        Recorder::OnMessage(data, length);
        if (messages.back() == "bye")
            service.Disconnect();
    }
};

// The two ways for the old link to end just before the new caller is seen. In both the caller must
// be attached and not refused.
struct RecallCase {
    char const* name;
    std::string last; // the old link's last message
    bool peer_closes; // else the daemon's side ends the link on that message
};

class AcceptorRecall : public testing::TestWithParam<RecallCase> {};

// The old link's last message, its end and the new caller are all pending when the loop next runs.
// The acceptor has to finish the old link first, delivering the message and the disconnect, and
// only then attach the caller; otherwise it would refuse a peer that has merely reconnected.
TEST_P(AcceptorRecall, TheNewCallerIsAttachedOnceTheOldLinkIsFinished) {
    std::signal(SIGPIPE, SIG_IGN);
    CapturedStreams streams;
    FrozenClock clock;
    Control::AcceptorNetCheckConnection acceptor{port};
    HangingUpRecorder recorder{acceptor};
    acceptor.Activate();
    Fd old = connect_to(port);
    ASSERT_TRUE(run_until([&] { return acceptor.IsConnected(); }));

    // Both arrive before the loop looks again: the old link's end and the new caller.
    send_all(old, tpkt_frame(GetParam().last));
    if (GetParam().peer_closes)
        old.close();
    Fd next = connect_to(port);
    std::string const address = "127.0.0.1:" + std::to_string(local_port(next));
    // Three events are the first connect, its disconnect and the second connect. On a timeout the
    // captured log is printed to show how far it got.
    ASSERT_TRUE(run_until([&] { return recorder.events.size() == 3; })) << streams.all();

    EXPECT_EQ((Strings{"connect Connected", "disconnect Connecting", "connect Connected"}),
              recorder.events);
    EXPECT_EQ(Strings{GetParam().last}, recorder.messages) << "what came before the end counts";
    EXPECT_EQ(address, acceptor.GetAddr());
    EXPECT_EQ(0, streams.count("refuse connection from")) << streams.all();
    EXPECT_EQ(1, streams.count("new connection from " + address));
    // Only the old link may have been closed by now.
    EXPECT_EQ(1, streams.count(" closed."));
    // Being attached is not enough: the new link must stay open for a while and carry a message,
    // in case the cleanup of the old link also hits the new one.
    EXPECT_FALSE(sees_end(next, 50));
    send_all(next, tpkt_frame("again"));
    EXPECT_TRUE(run_until([&] { return recorder.messages.size() == 2; }));
    // Only where the daemon ended the link is the old peer's descriptor still open and able to see
    // the end.
    if (!GetParam().peer_closes)
        EXPECT_TRUE(sees_end(old));
}

INSTANTIATE_TEST_SUITE_P(Acceptor, AcceptorRecall,
                         testing::Values(RecallCase{"PeerHungUp", "last", true},
                                         RecallCase{"LinkEndedByTheDaemon", "bye", false}),
                         [](testing::TestParamInfo<RecallCase> const& info) {
                             // Becomes part of the test's name, so it may hold only letters,
                             // digits and underscores.
                             return info.param.name;
                         });

// Repeats the quick recall on one acceptor to catch orders of arrival that a single run may miss,
// and state left over from earlier links.
TEST_F(Acceptor, APeerThatKeepsCallingAgainAtOnceIsAttachedEachTime) {
    acceptor.Activate();
    Fd peer = connect_peer();
    for (int cycle = 0; cycle < 200; ++cycle) {
        send_all(peer, tpkt_frame("cycle"));
        peer.close();
        peer = connect_to(port);
        // The connect before the loop counts too, so cycle 0 waits for the second one and cycle
        // 199 for the 201st.
        std::size_t const connects = static_cast<std::size_t>(cycle) + 2;
        ASSERT_TRUE(run_until([&] {
            return std::count(recorder.events.begin(), recorder.events.end(),
                              "connect Connected") == static_cast<long>(connects);
        })) << "cycle "
            << cycle << "\n"
            << streams.all();
    }
    EXPECT_EQ(0, streams.count("refuse connection from"));
    // One message per cycle, sent right before the close; none may be lost with its link.
    EXPECT_EQ(200u, recorder.messages.size());
    EXPECT_TRUE(acceptor.IsConnected());
}

// --- the connection check, with the kernel's answers faked ---

// Answers the check's queries as the test sets them; everything else goes to the kernel.
class FakedKernel : public Control::AcceptorNetCheckConnection {
public:
    using AcceptorNetCheckConnection::AcceptorNetCheckConnection;

    // The defaults describe a healthy link, so a test changes only the answer it is about.
    unsigned char tcp_state = TCP_ESTABLISHED;
    unsigned char ca_state = 0;
    int tcp_info_error = 0; // the TCP_INFO query fails with it
    int pending_error = 0;  // the socket error SO_ERROR reports
    int so_error_error = 0; // the SO_ERROR query fails with it

protected:
    // The seam for the faked answers: only TCP_INFO and SO_ERROR are replaced, so other options
    // still read the real socket.
    int socket_option(Fd const& fd, int level, int name, void* value,
                      socklen_t* length) const override {
        if (level == IPPROTO_TCP && name == TCP_INFO)
            return answer(tcp_info_error, [&] {
                // The state and the congestion state are the first two octets of the kernel's
                // tcp_info. The rest of the caller's structure is left untouched.
                static_cast<unsigned char*>(value)[0] = tcp_state;
                static_cast<unsigned char*>(value)[1] = ca_state;
            });
        if (level == SOL_SOCKET && name == SO_ERROR)
            return answer(so_error_error, [&] { *static_cast<int*>(value) = pending_error; });
        return AcceptorNetCheckConnection::socket_option(fd, level, name, value, length);
    }

private:
    template <class Fill>
    static int answer(int error, Fill fill) {
        // Fails the way getsockopt does, with errno set and -1 returned, and leaves the value
        // unwritten.
        if (error != 0) {
            errno = error;
            return -1;
        }
        fill();
        return 0;
    }
};

struct CheckCase {
    char const* name;
    // Applied once the link is up and any knock has been refused, so the connection itself is set
    // up with healthy answers.
    std::function<void(FakedKernel&)> fault;
    bool knock;      // a refused caller first
    // Counted from 1. The link must survive all the checks before this one.
    int checks;      // the check that drops the link
    char const* why; // after "closed: "
};

// Found by GoogleTest when it reports a failing case, which then shows the name and not the raw
// bytes of the structure.
void PrintTo(CheckCase const& c, std::ostream* out) {
    *out << c.name;
}

class AcceptorCheck : public testing::TestWithParam<CheckCase> {};

// Each case breaks one kernel answer and names the check that must drop the link, along with the
// reason logged. The peer itself stays connected throughout, so only the check can be what ends
// the link.
TEST_P(AcceptorCheck, DropsTheLinkTheKernelNoLongerSeesUp) {
    CheckCase const& c = GetParam();
    std::signal(SIGPIPE, SIG_IGN);
    CapturedStreams streams;
    FrozenClock clock;
    FakedKernel acceptor{port};
    Recorder recorder{acceptor};
    acceptor.Activate();
    Fd live = connect_to(port);
    ASSERT_TRUE(run_until([&] { return acceptor.IsConnected(); }));
    // Put together while the link is up, as the address is asked from the acceptor and the link is
    // about to go.
    std::string const closed = "connection from " + acceptor.GetAddr() + " closed: " + c.why;
    if (c.knock) {
        Fd knock = connect_to(port);
        ASSERT_TRUE(run_until([&] { return sees_end(knock, 0); }));
    }
    c.fault(acceptor);

    // No turns for a case that drops at the first check. The congestion case takes one, in which
    // the link must be kept before the second check drops it.
    for (int check = 1; check < c.checks; ++check) {
        clock.advance(Control::AcceptorNetCheckConnection::check_ms);
        EXPECT_TRUE(acceptor.IsConnected()) << "check " << check;
    }
    clock.advance(Control::AcceptorNetCheckConnection::check_ms);
    EXPECT_EQ(1, streams.count(closed)) << streams.all();
    EXPECT_EQ(1, streams.count("CheckConnectionState Idle"));
    // The log line is expected straight after the check, while the service may hear of the
    // disconnect only once the loop has run.
    EXPECT_TRUE(run_until([&] { return recorder.events.size() == 2; }));
    EXPECT_EQ((Strings{"connect Connected", "disconnect Connecting"}), recorder.events);
    EXPECT_TRUE(sees_end(live));
}

// The texts for the last two cases are the system's own messages for ECONNRESET and EBADF, so a
// pending error and a failed query are both reported by their cause.
INSTANTIATE_TEST_SUITE_P(
    Acceptor, AcceptorCheck,
    testing::Values(CheckCase{"NotEstablished", [](FakedKernel& k) { k.tcp_state = 8; }, false, 1,
                              "tcp socket change state."},
                    CheckCase{"CongestionNotOpenAfterAKnock",
                              [](FakedKernel& k) { k.ca_state = 4; }, true, 2,
                              "tcp socket change ca_state."},
                    CheckCase{"PendingSocketError",
                              [](FakedKernel& k) { k.pending_error = ECONNRESET; }, false, 1,
                              "Connection reset by peer"},
                    CheckCase{"ErrorQueryFails", [](FakedKernel& k) { k.so_error_error = EBADF; },
                              false, 1, "Bad file descriptor"}),
    [](testing::TestParamInfo<CheckCase> const& info) { return info.param.name; });

// The counterpart of the cases above: the same bad congestion state, but without a knock.
TEST(AcceptorCheckKept, LinkIsKeptWhileTheKernelSeesItUp) {
    std::signal(SIGPIPE, SIG_IGN);
    CapturedStreams streams;
    FrozenClock clock;
    FakedKernel acceptor{port};
    Recorder recorder{acceptor};
    acceptor.Activate();
    Fd live = connect_to(port);
    ASSERT_TRUE(run_until([&] { return acceptor.IsConnected(); }));
    // A congestion state not open drops a link only after a knock; a failed state query alone
    // drops nothing.
    acceptor.ca_state = 4;
    // While the query fails the faked states are not delivered at all. Five checks pass this way,
    // then five more in which the congestion state is seen and still ignored.
    acceptor.tcp_info_error = EOPNOTSUPP;
    for (int check = 0; check < 5; ++check)
        clock.advance(Control::AcceptorNetCheckConnection::check_ms);
    acceptor.tcp_info_error = 0;
    for (int check = 0; check < 5; ++check)
        clock.advance(Control::AcceptorNetCheckConnection::check_ms);
    EXPECT_TRUE(acceptor.IsConnected());
    EXPECT_EQ(0, streams.count("closed"));
    EXPECT_EQ(Strings{"connect Connected"}, recorder.events);
}

// A taken port is no final failure: the acceptor stays in Connecting and tries again on its timer.
// Stopping one millisecond short and then moving on by one pins the retry to the exact interval.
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
    // This retry finds the port free and binds it, so the count of failures stays at two and a
    // caller gets through.
    clock.advance(Control::AcceptorNet::bind_retry_ms);
    EXPECT_EQ(2, streams.count("can't bind to socket"));
    connect_peer();
    EXPECT_TRUE(acceptor.IsConnected());
}

// A caller that cannot be accepted stays in the queue and keeps the listening socket readable, so
// a loop that simply tried again would use a full processor. The acceptor has to pause and then
// take the same caller.
TEST_F(Acceptor, DoesNotSpinWhileOutOfDescriptors) {
    // Before the descriptors run out: a bind retry and a link that comes and goes.
    Fd blocker = listen_on(port);
    acceptor.Activate();
    blocker.close();
    clock.advance(Control::AcceptorNet::bind_retry_ms);
    connect_peer();
    acceptor.Disconnect();
    ASSERT_TRUE(run_until([&] { return recorder.events.size() == 2; }));

    // Created while there are still descriptors to be had, for the helper to connect once they
    // have run out.
    Fd peer(socket(AF_INET, SOCK_STREAM, 0));
    double cpu_ms = cpu_ms_while_caller_waits(peer, port);

    EXPECT_LT(cpu_ms, 150.0);
    // One line in the whole wait means one failed attempt, which confirms the pause independently
    // of the processor time.
    EXPECT_EQ(1, streams.count("can't accept connection: Too many open files"));
    EXPECT_FALSE(acceptor.IsConnected());
    EXPECT_FALSE(sees_end(peer, 0)); // still waiting to be accepted

    // The pause is over and the caller, never turned away, is attached without calling again.
    clock.advance(Control::AcceptorNet::accept_pause_ms);
    EXPECT_TRUE(run_until([&] { return acceptor.IsConnected(); }));
}

// Deactivate gives up the listening socket only. New callers fail to connect at all, while the
// existing peer can go on sending and sees no end.
TEST_F(Acceptor, DeactivateStopsListeningButLeavesTheLink) {
    acceptor.Activate();
    Fd live = connect_peer();
    acceptor.Deactivate();
    EXPECT_EQ(Control::Service::State::Idle, acceptor.GetState());
    EXPECT_THROW(connect_to(port), std::runtime_error);
    send_all(live, tpkt_frame("still here"));
    EXPECT_FALSE(sees_end(live, 50));
}

// Takes a silent acceptor through events that are otherwise logged: a taken port, a send without a
// link, a connect, a refusal and a disconnect.
TEST(AcceptorLog, TheSwitchSilencesTheAcceptorAndTheService) {
    std::signal(SIGPIPE, SIG_IGN);
    CapturedStreams streams;
    {
        // The inner block destroys the acceptor before the streams are read, so anything written
        // on the way out would be caught too.
        Control::AcceptorNetCheckConnection quiet(port, false);
        Fd blocker = listen_on(port);
        quiet.Activate();
        quiet.Send("x", 1);
        blocker.close();
        // Activating again binds at once. The clock is not frozen in this test, so waiting for the
        // retry would take real time.
        quiet.Activate();
        Fd live = connect_to(port);
        ASSERT_TRUE(run_until([&] { return quiet.IsConnected(); }));
        Fd knock = connect_to(port);
        ASSERT_TRUE(run_until([&] { return sees_end(knock, 0); }));
        quiet.Disconnect();
        // Gives the loop time to finish the disconnect, whose output must be absent as well.
        run_for(20);
    }
    EXPECT_EQ("", streams.out());
    EXPECT_EQ("", streams.err());
}

} // namespace
