/*
 * Exercises a TPKT frame server through plain TCP clients on the loopback interface. Clients send
 * raw octets, the loop hands well-formed bodies to the receiver, and Send frames data back: to the
 * sending client alone during a delivery, to all clients at other times. The fixture listens
 * before a client connects. The later tests deal with clients that do not read and with a process
 * that has run out of descriptors.
 */
#include "net/TPKTTracer.h"

#include "core/Timer.h"
#include "tests/net/Loop.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <csignal>

namespace {

constexpr unsigned short port = 20010;
using Strings = std::vector<std::string>;

struct Bodies : TPKTTracer::Receiver {
    // Send runs inside the delivery, so the answer goes to the sender only. The prefix "re: " adds
    // four octets: the body "hi" is answered with 6 octets, a frame of 10. The temporary string
    // lives until Send has returned.
    void OnMessage(void const* body, unsigned int length) override {
        received.emplace_back(static_cast<char const*>(body), length);
        if (tracer)
            tracer->Send(("re: " + received.back()).data(), length + 4);
    }
    Strings received;
    TPKTTracer* tracer = nullptr; // answers each body through it when set
};

class Tracer : public testing::Test {
protected:
    Tracer() {
        std::signal(SIGPIPE, SIG_IGN);
        EXPECT_TRUE(tracer.Listen(port));
        tracer.receiver = &bodies;
    }

    // A client once the tracer has accepted it.
    Fd client() {
        // connect_to can return before the tracer has accepted. The client's own port in the log
        // line tells it apart from other clients of the same test.
        Fd peer = connect_to(port);
        std::string accepted =
            "ACP connection open from 127.0.0.1:" + std::to_string(local_port(peer));
        EXPECT_TRUE(run_until([&] { return streams.count(accepted) == 1; }));
        return peer;
    }

    CapturedStreams streams;
    TPKTTracer tracer;
    Bodies bodies;
};

// bytes is sent in one go, bodies is what the receiver must get, and dropped tells whether the
// tracer must then close the connection.
struct Case {
    char const* name;
    std::string bytes;
    Strings bodies;
    bool dropped;
};

class TracerFrames : public Tracer, public testing::WithParamInterface<Case> {};

TEST_P(TracerFrames, DeliversWellFormedBodiesAndDropsTheRest) {
    Case const& c = GetParam();
    Fd peer = client();
    send_all(peer, c.bytes);
    // The result is ignored because a connection that stays open never meets the condition. Those
    // cases use up the whole limit of 300, which also gives an unwanted extra body time to arrive.
    run_until([&] { return bodies.received.size() >= c.bodies.size() && sees_end(peer, 0); }, 300);
    EXPECT_EQ(c.bodies, bodies.received);
    EXPECT_EQ(c.dropped, sees_end(peer, 0));
}

// The longest body taken from a client: 512 octets are delivered, 513 drop the client. What Send
// accepts is bounded by max_send instead.
std::string const body512(512, 'x');

// The strings with zero octets need an explicit length, since a plain literal would end at the
// first zero. "\10" is octal for 8, the four header octets plus "abcd", so the two wrong-header
// cases differ from a valid frame in a single octet.
INSTANTIATE_TEST_SUITE_P(
    TPKT, TracerFrames,
    testing::Values(
        Case{"EmptyBodySkipped", std::string("\3\0\0\4", 4) + tpkt_frame("next"), {"next"}, false},
        Case{"TwoInOneSegment", tpkt_frame("one") + tpkt_frame("two"), {"one", "two"}, false},
        Case{"LargestBody", tpkt_frame(body512), {body512}, false},
        Case{"BodyTooLong", tpkt_frame(body512 + "y"), {}, true},
        Case{"LengthBelowHeader", std::string("\3\0\0\3", 4), {}, true},
        Case{"WrongVersion", std::string("\4\0\0\10abcd", 8), {}, true},
        Case{"WrongReservedOctet", std::string("\3\1\0\10abcd", 8), {}, true}),
    [](testing::TestParamInfo<Case> const& info) { return info.param.name; });

TEST_F(Tracer, AFrameSplitOverSegmentsArrivesWithItsLastOctet) {
    Fd peer = client();
    std::string frame = tpkt_frame("split");
    // Stops before the last octet: "split" makes a frame of 9, of which 8 go out one by one. The
    // short run after each lets the loop read it separately.
    for (std::size_t i = 0; i + 1 < frame.size(); ++i) {
        send_all(peer, frame.substr(i, 1));
        run_for(5);
    }
    EXPECT_TRUE(bodies.received.empty());
    send_all(peer, frame.substr(frame.size() - 1));
    EXPECT_TRUE(run_until([&] { return bodies.received.size() == 1; }));
    EXPECT_EQ(Strings{"split"}, bodies.received);
}

TEST_F(Tracer, AnswersReachTheSenderAndOtherSendsEveryClient) {
    tracer.Send("nobody", 6); // no client yet: nothing happens
    bodies.tracer = &tracer;
    Fd first = client();
    Fd second = client();

    send_all(second, tpkt_frame("hi"));
    ASSERT_TRUE(run_until([&] { return bodies.received.size() == 1; }));
    EXPECT_EQ(tpkt_frame("re: hi"), receive_bytes(second, 10));
    // Nothing may reach the client that did not ask.
    EXPECT_EQ("", receive_for(first, 50));

    // Outside a delivery there is no sender to answer, so both clients get the frame.
    tracer.Send("all", 3);
    EXPECT_EQ(tpkt_frame("all"), receive_bytes(first, 7));
    EXPECT_EQ(tpkt_frame("all"), receive_bytes(second, 7));
}

TEST_F(Tracer, WithoutReceiverFramesAreReadAndDropped) {
    tracer.receiver = nullptr;
    Fd peer = client();
    send_all(peer, tpkt_frame("lost") + tpkt_frame("too"));
    run_for(50);
    // Being able to reach the client shows that the unread bodies did not cost it its connection.
    tracer.Send("still here", 10);
    EXPECT_EQ(tpkt_frame("still here"), receive_bytes(peer, 14));
}

TEST_F(Tracer, AClientThatDoesNotReadIsDroppedWithoutStallingTheOthers) {
    // Connected ahead of reader, so it is also accepted ahead of it: once client() returns, the
    // tracer holds both.
    Fd slow = connect_to(port, 4096);
    Fd reader = client();
    std::string body(TPKTTracer::max_send, 'z');
    std::string const frame = tpkt_frame(body);
    auto start = std::chrono::steady_clock::now();
    int sent = 0;
    // Runs until the tracer gives up on slow; the bound of 1000 ends the test if it never does.
    // Reading each frame at once on the other client leaves slow as the only one falling behind.
    while (!server_side_of(slow).empty() && sent < 1000) {
        tracer.Send(body.data(), static_cast<unsigned int>(body.size()));
        ++sent;
        EXPECT_EQ(frame, receive_bytes(reader, frame.size())) << "frame " << sent;
    }
    auto spent = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(server_side_of(slow).empty());
    EXPECT_TRUE(sees_end(slow));
    // Allows 50 ms a frame on average, for example one second for 20 frames.
    EXPECT_LT(spent, std::chrono::milliseconds(50 * sent)); // no send waited for the slow one

    // Oversized bodies are refused rather than sent with a wrapped length.
    std::string oversized(TPKTTracer::max_send + 1, 'o');
    tracer.Send(oversized.data(), static_cast<unsigned int>(oversized.size()));
    EXPECT_EQ(1, streams.count("bytes does not fit a TPKT frame, dropped."));
    EXPECT_EQ("", receive_for(reader, 50));
}

// Answers each body with a frame as large as can be sent, then looks at the body again.
struct LargeAnswers : TPKTTracer::Receiver {
    void OnMessage(void const* body, unsigned int length) override {
        tracer->Send(answer.data(), static_cast<unsigned int>(answer.size()));
        // Copied after Send, which may have dropped the very client that body came from. The
        // octets must stay readable until OnMessage returns.
        received.emplace_back(static_cast<char const*>(body), length);
    }
    TPKTTracer* tracer = nullptr;
    std::string answer = std::string(TPKTTracer::max_send, 'a');
    Strings received;
};

TEST_F(Tracer, AClientDroppedByAnAnswerKeepsItsBodyUntilTheDeliveryReturns) {
    LargeAnswers large;
    large.tracer = &tracer;
    tracer.receiver = &large;
    Fd slow = connect_to(port, 4096);
    ASSERT_TRUE(run_until([&] { return !server_side_of(slow).empty(); }));
    for (std::size_t sent = 0; !server_side_of(slow).empty() && sent < 1000; ++sent) {
        send_all(slow, tpkt_frame("ping"));
        // Ends when this round's body has arrived or when the client is gone, since a ping to a
        // dropped client would never be delivered.
        ASSERT_TRUE(run_until(
            [&] { return large.received.size() > sent || server_side_of(slow).empty(); }));
    }
    EXPECT_TRUE(server_side_of(slow).empty());
    EXPECT_TRUE(sees_end(slow));
    ASSERT_FALSE(large.received.empty());
    EXPECT_EQ(Strings(large.received.size(), "ping"), large.received);

    // The tracer goes on serving.
    bodies.tracer = &tracer;
    // Also detaches large, which goes out of scope before the tracer does.
    tracer.receiver = &bodies;
    Fd peer = client();
    send_all(peer, tpkt_frame("hi"));
    ASSERT_TRUE(run_until([&] { return bodies.received.size() == 1; }));
    EXPECT_EQ(tpkt_frame("re: hi"), receive_bytes(peer, 10));
}

TEST_F(Tracer, DoesNotSpinWhileOutOfDescriptors) {
    // With the clock frozen, the pause in accepting ends only at the advance below.
    FrozenClock clock;
    Fd before = client();
    { // the sanitizers meet the type of the pause's timer event here
        Timer pause;
        // The member pointer is null, so this timer must not fire. The clock stands still and no
        // loop runs inside the block.
        pause.set(1, static_cast<ObjTimerEvent2<TPKTTracer>::Member>(nullptr), &tracer);
    }
    // Created up front, while descriptors are still to be had.
    Fd peer(socket(AF_INET, SOCK_STREAM, 0));
    double cpu_ms = cpu_ms_while_caller_waits(peer, port);
    // A listening socket with a waiting caller stays readable, so a loop that kept polling it
    // without being able to accept would burn processor time throughout.
    EXPECT_LT(cpu_ms, 150.0);
    // Only the client from before is logged; peer is still queued and is accepted once the pause
    // is over.
    EXPECT_EQ(1, streams.count("ACP connection open from"));

    clock.advance(TPKTTracer::accept_pause_ms);
    EXPECT_TRUE(run_until([&] { return streams.count("ACP connection open from") == 2; }));
}

} // namespace
