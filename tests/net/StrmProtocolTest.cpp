/*
 * Drives the stream layer over real sockets, either a Unix socket pair or a loopback TCP
 * connection. StreamStack holds that layer alone, and its callbacks record the chunks read and the
 * status with which the link ended. A test attaches a socket, activates the stack and pumps the
 * loop until one of the two lists has grown.
 */
#include "net/StrmProtocol.h"

#include "tests/net/Loop.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

namespace {

using Strings = std::vector<std::string>;

// Owns a stack holding only the stream layer and records what leaves it.
class StreamStack : public ProtocolsFamily {
public:
    StreamStack() { add_protocol_tail(stream); }

    void on_message(Packet& p) override {
        chunks.emplace_back(reinterpret_cast<char const*>(p.data()), p.length());
    }
    // Puts the outcome before the message, so an orderly deactivation is recorded as "success
    // success".
    void on_deactivated(Protocol*, Status status) override {
        statuses.push_back((status->success() ? "success " : "error ") + status->message());
    }
    void send(std::string const& bytes) {
        Packet p;
        prepare_head(p);
        // The cast keeps bytes above 127 from turning negative where char is signed.
        for (char c : bytes)
            p.put8(static_cast<unsigned char>(c));
        message(p);
    }

    StrmProtocol* stream = new StrmProtocol;
    Strings chunks;
    Strings statuses;
};

struct SocketPair {
    SocketPair() {
        int ends[2];
        socketpair(AF_UNIX, SOCK_STREAM, 0, ends);
        ours = Fd(ends[0]);
        theirs = Fd(ends[1]);
    }
    Fd ours;
    Fd theirs;
};

class Stream : public testing::Test {
protected:
    // With SIGPIPE ignored, a write to a closed peer returns an error that the layer can report.
    // The service name shows up in the log lines as "SockStream[test]".
    Stream() {
        std::signal(SIGPIPE, SIG_IGN);
        stack.stream->service_name("test");
    }

    void attach_tcp() {
        // One thread can connect before it accepts, because the kernel finishes the handshake in
        // the listen queue.
        Fd listener = listen_on(20002);
        peer = connect_to(20002);
        stack.stream->attach(accept_from(listener));
        stack.activate();
    }

    // Declared first and therefore destroyed last, so output written while the stack is torn down
    // is still captured.
    CapturedStreams streams;
    StreamStack stack;
    Fd peer;
};

TEST_F(Stream, AHangUpComesAfterThePendingData) {
    SocketPair pair;
    stack.stream->attach(pair.ours);
    stack.activate();
    send_all(pair.theirs, "last words");
    // The loop has not run since the send, so the data and the hang-up are both waiting when it
    // first looks at the socket.
    pair.theirs.close();
    EXPECT_TRUE(run_until([&] { return !stack.statuses.empty(); }));
    EXPECT_EQ(Strings{"last words"}, stack.chunks);
    ASSERT_EQ(1u, stack.statuses.size());
    EXPECT_EQ(0u, stack.statuses[0].find("error pollhup: ")) << stack.statuses[0];
    EXPECT_FALSE(stack.stream->opened());
}

TEST_F(Stream, APeerThatClosesIsAReadError) {
    attach_tcp();
    send_all(peer, "abc");
    // A closed TCP peer shows up as end of file on a read, not as a hang-up, hence the different
    // message from the socket pair.
    peer.close();
    EXPECT_TRUE(run_until([&] { return !stack.statuses.empty(); }));
    EXPECT_EQ(Strings{"abc"}, stack.chunks);
    EXPECT_EQ(0u, stack.statuses[0].find("error read error: ")) << stack.statuses[0];
    EXPECT_FALSE(stack.stream->opened());
}

TEST_F(Stream, ActivationWithoutASocketFailsAtOnce) {
    stack.activate();
    EXPECT_EQ(Strings{"error fd not attached"}, stack.statuses);
}

TEST_F(Stream, DeactivationClosesTheSocket) {
    attach_tcp();
    stack.deactivate();
    EXPECT_EQ(Strings{"success success"}, stack.statuses);
    EXPECT_FALSE(stack.stream->opened());
    EXPECT_TRUE(sees_end(peer));
}

TEST_F(Stream, AttachingAgainClosesTheOldSocket) {
    SocketPair first, second;
    stack.stream->attach(first.ours);
    // The far end sees the end only when no descriptor for this side is left open, so the test
    // gives up its own first.
    first.ours.close();
    stack.stream->attach(second.ours);
    EXPECT_TRUE(sees_end(first.theirs));
    EXPECT_FALSE(sees_end(second.theirs, 20));
}

TEST_F(Stream, InputIsDroppedWhileThePoolIsExhausted) {
    attach_tcp();
    {
        // Takes every free packet for the length of this block, so the four bytes of "lost" find
        // no buffer. The packets return at the closing brace and the link, still open, delivers
        // "kept".
        std::vector<Packet> everything(Packet_allocator::free_count());
        for (Packet& p : everything)
            p.reserve_head(0);
        send_all(peer, "lost");
        EXPECT_TRUE(run_until([&] { return streams.count("packet pool exhausted") > 0; }));
    }
    EXPECT_EQ(1, streams.count("SockStream[test]: packet pool exhausted, 4 bytes dropped"));
    send_all(peer, "kept");
    EXPECT_TRUE(run_until([&] { return !stack.chunks.empty(); }));
    EXPECT_EQ(Strings{"kept"}, stack.chunks);
    EXPECT_TRUE(stack.statuses.empty());
}

TEST_F(Stream, AFailedWriteClosesAndReports) {
    SocketPair pair;
    stack.stream->attach(pair.ours);
    stack.activate();
    // No loop turn follows before the send, so the write itself is the first to meet the closed
    // peer.
    pair.theirs.close();
    stack.send("x");
    EXPECT_EQ(Strings{"error write error: Broken pipe"}, stack.statuses);
    EXPECT_EQ(1, streams.count("SockStream[test]: write error, sendbuf="));
    EXPECT_EQ(1, streams.count(", error=Broken pipe"));
    EXPECT_EQ(1u, stack.stream->GetOverflowCounter());
    EXPECT_FALSE(stack.stream->opened());
}

TEST_F(Stream, AWholeMessageIsWrittenInOrder) {
    attach_tcp();
    // The pattern repeats every 251 bytes, which fits no power-of-two buffer: a block shifted by
    // 4096 bytes would be 80 steps off and show up.
    std::string bytes;
    for (int i = 0; i < 60000; ++i)
        bytes += static_cast<char>(i % 251);
    stack.send(bytes);
    EXPECT_TRUE(receive_bytes(peer, bytes.size()) == bytes);
    EXPECT_EQ(1u, stack.stream->get_write_measure().counter());
}

} // namespace
