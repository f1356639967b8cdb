/*
 * Runs an acceptor on a fixed port against plain peer sockets in the same process and checks
 * framing, loss of the link, write timeouts and the reporting of dropped sends. A test activates
 * the acceptor and then calls connect_peer, which turns the loop until the link is up; the
 * Recorder collects bodies and link events. A link ended from the acceptor's side goes in two
 * steps: the state becomes Deactivating at once, and the disconnect event follows when the loop
 * next runs. One test also has tshark decode the sent bytes from a pcap file.
 */
#include "net/Acceptor.h"
#include "net/Tpkt.h"

#include "tests/net/Loop.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

constexpr unsigned short port = 20001;
using Strings = std::vector<std::string>;

class ControlLink : public testing::Test {
protected:
    ControlLink() {
        std::signal(SIGPIPE, SIG_IGN);
        acceptor.service_name("server");
    }

    // Call it on an activated acceptor that has no link: while an old link still counts as
    // connected, the wait would end without the new peer having been taken. A receive_buffer of 0
    // is what tests pass when the size does not matter.
    Fd connect_peer(int receive_buffer = 0) {
        Fd peer = connect_to(port, receive_buffer);
        EXPECT_TRUE(run_until([&] { return acceptor.IsConnected(); }));
        return peer;
    }

    void send(std::string const& body) {
        acceptor.Send(body.data(), static_cast<int>(body.size()));
    }

    // Members are destroyed in reverse order, so the recorder goes before the acceptor it is
    // attached to, and output is captured for the acceptor's whole life.
    CapturedStreams streams;
    Control::AcceptorNetCheckConnection acceptor{port};
    Recorder recorder{acceptor};
};

TEST_F(ControlLink, BodiesArriveWholeAndInOrderHoweverTheStreamIsCut) {
    acceptor.Activate();
    Fd peer = connect_peer();
    int on = 1;
    // Keeps the kernel from joining the single bytes sent below into larger segments.
    setsockopt(peer.lowlevel_fd(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

    Strings expected{"split", ""};
    // Waiting for the read counter to move after each byte forces a separate read for each of the
    // 13 bytes, 9 of the first frame and 4 of the empty one, so headers and bodies are both cut at
    // every position.
    for (char c : tpkt_frame("split") + tpkt_frame("")) {
        unsigned int reads = acceptor.get_read_measure().counter();
        send_all(peer, std::string(1, c));
        ASSERT_TRUE(run_until([&] { return acceptor.get_read_measure().counter() > reads; }));
    }

    std::string batch;
    // The lengths jump about between 0 and 499: i = 0 gives 0, i = 1 gives 37, and i = 14 gives
    // 518 % 500 = 18. The changing letter makes swapped or shifted bodies visible.
    for (int i = 0; i < 100; ++i) {
        expected.push_back(
            std::string(static_cast<std::size_t>(i * 37 % 500), static_cast<char>('a' + i % 26)));
        batch += tpkt_frame(expected.back());
    }
    // The longest body the length field allows, followed by a short one that arrives intact only
    // if the reader finds the exact end of the long frame.
    expected.push_back(std::string(Tpkt_protocol::max_body, 'z'));
    expected.push_back("last");
    batch += tpkt_frame(expected[expected.size() - 2]) + tpkt_frame("last");
    // The batch can exceed what the socket buffers hold, and this thread has to turn the loop that
    // empties them, so writing it here could block for good.
    std::thread writer([&] { send_all(peer, batch); });
    bool all = run_until([&] { return recorder.messages.size() >= expected.size(); }, 5000);
    // Joined before the assertions, because an ASSERT that returns early would destroy a running
    // std::thread and terminate the process.
    writer.join();

    ASSERT_TRUE(all) << recorder.messages.size() << " of " << expected.size();
    ASSERT_EQ(expected.size(), recorder.messages.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(expected[i], recorder.messages[i]) << "body " << i;
    EXPECT_EQ(Strings{"connect Connected"}, recorder.events);
}

// Ethernet, IPv4 and TCP headers around each segment of the byte stream, in a pcap file.
void write_pcap(std::string const& path, std::string const& stream, unsigned short from,
                unsigned short to) {
    auto be16 = [](unsigned int v) {
        return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
    };
    auto be32 = [&](unsigned int v) { return be16(v >> 16) + be16(v & 0xFFFF); };
    // Used for the pcap file and record headers only; the packet headers inside are in network
    // order, from be16 and be32.
    auto le32 = [](unsigned int v) {
        std::string s;
        for (int i = 0; i < 4; ++i)
            s += static_cast<char>(v >> (8 * i) & 0xFF);
        return s;
    };
    // The short byte runs are built from brace lists because they contain zero bytes, at which a
    // string literal would end.
    std::string file =
        le32(0xA1B2C3D4) + std::string{2, 0, 4, 0} + le32(0) + le32(0) + le32(65535) + le32(1);
    // The starting value is free, but each segment must advance it by its payload length, or the
    // decoder could not join the segments into one stream.
    unsigned int sequence = 1000;
    // Cutting at 1000 bytes makes the 3004-byte frame span several packets, so its decoding
    // depends on reassembly.
    for (std::size_t offset = 0; offset < stream.size(); offset += 1000) {
        std::string payload = stream.substr(offset, 1000);
        // The 40 is 20 bytes of IP header and 20 of TCP header, so a full segment has a total
        // length of 1040. The checksum field, at bytes 10 and 11, is zero for now because the sum
        // below has to be taken over it as zero.
        std::string ip = std::string{0x45, 0} + be16(40 + static_cast<unsigned>(payload.size())) +
                         be16(1) + be16(0x4000) + std::string{64, 6} + be16(0) + be32(0x7F000001) +
                         be32(0x7F000001);
        unsigned int sum = 0;
        for (std::size_t i = 0; i < ip.size(); i += 2)
            sum += static_cast<unsigned char>(ip[i]) << 8 | static_cast<unsigned char>(ip[i + 1]);
        // Folds the carry back in, and the complement becomes the checksum. For a full first
        // segment the words add up to 0x1C719, which folds to 0xC71A and gives 0x38E5. With these
        // header values one fold is enough.
        sum = (sum & 0xFFFF) + (sum >> 16);
        ip.replace(10, 2, be16(~sum & 0xFFFF));
        // The 0x50 states a header of five 32-bit words, the 20 bytes counted in the IP length.
        std::string tcp = be16(from) + be16(to) + be32(sequence) + be32(1) +
                          std::string{0x50, 0x18} + be16(65535) + be16(0) + be16(0);
        sequence += static_cast<unsigned>(payload.size());
        std::string ethernet = std::string(12, 0) + be16(0x0800);
        std::string packet = ethernet + ip + tcp + payload;
        unsigned int size = static_cast<unsigned>(packet.size());
        // The segment's index serves as its time in seconds, which keeps packets in order. The
        // size appears twice, as captured and as original length, since nothing is cut off.
        file +=
            le32(static_cast<unsigned>(offset / 1000)) + le32(0) + le32(size) + le32(size) + packet;
    }
    std::ofstream(path, std::ios::binary) << file;
}

TEST_F(ControlLink, SentFramesDecodeAsTpktInTshark) {
    if (std::system("command -v tshark >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "tshark is not installed";
    acceptor.Activate();
    Fd peer = connect_peer();

    Strings bodies{"", "hello", std::string(300, 'x'), std::string(3000, 'y')};
    std::size_t total = 0;
    for (std::string const& body : bodies) {
        send(body);
        // Each frame adds a 4-byte header, so the total is 4 + 9 + 304 + 3004 = 3321 bytes. The
        // decoded lengths expected below count the header too.
        total += body.size() + 4;
    }
    std::string stream = receive_bytes(peer, total);
    ASSERT_EQ(total, stream.size());

    // The process id keeps test runs that share a temporary directory from overwriting each
    // other's file.
    std::string path = testing::TempDir() + "tpkt-" + std::to_string(getpid()) + ".pcap";
    write_pcap(path, stream, port, local_port(peer));
    // The port has to be mapped to tpkt by hand, as it is not the protocol's usual one. All
    // occurrences of a field are asked for, because one packet can hold several frames.
    std::string command = "tshark -r " + path + " -d tcp.port==" + std::to_string(port) +
                          ",tpkt -T fields -e tpkt.version -e tpkt.length -E occurrence=a"
                          " -E aggregator=, -E separator=/s 2>/dev/null";
    std::string decoded;
    if (FILE* out = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, out))
            decoded += buffer;
        pclose(out);
    }
    std::remove(path.c_str());

    Strings versions, lengths;
    std::istringstream lines(decoded);
    // The first packet holds the frames of 4, 9 and 304 bytes, joined by commas, and the start of
    // the fourth frame, which ends in the last packet. Packets with blank fields cause no trouble,
    // since the extraction skips white space.
    for (std::string version_field, length_field; lines >> version_field >> length_field;) {
        std::istringstream v(version_field), l(length_field);
        for (std::string item; std::getline(v, item, ',');)
            versions.push_back(item);
        for (std::string item; std::getline(l, item, ',');)
            lengths.push_back(item);
    }
    EXPECT_EQ((Strings{"4", "9", "304", "3004"}), lengths) << decoded;
    EXPECT_EQ(Strings(4, "3"), versions) << decoded;
}

TEST_F(ControlLink, APeerThatStopsReadingLosesTheLinkAfterOneSecond) {
    acceptor.Activate();
    // A small receive buffer fills soon, so that few sends are needed before the acceptor's writes
    // stall.
    Fd peer = connect_peer(4096);
    std::string body(60000, 'x');
    long long last_ms = 0;
    // The cap keeps the test from looping forever if the link is never given up. Each pass
    // overwrites last_ms, which therefore ends as the time of the send that lost the link.
    for (int sends = 0; acceptor.IsConnected() && sends < 1000; ++sends) {
        auto start = std::chrono::steady_clock::now();
        send(body);
        last_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
    }
    EXPECT_EQ(Control::Service::State::Deactivating, acceptor.GetState());
    EXPECT_GE(last_ms, 950);
    EXPECT_LE(last_ms, 1800);
    EXPECT_EQ(1u, acceptor.GetOverflowCounter());
    EXPECT_EQ(1, streams.count("SockStream[server]: write timeout, sendbuf="));
    EXPECT_EQ(1, streams.count("control connection 127.0.0.1:"));
    // The loop has not run since the failed send, so the loss shows in the state but not yet as an
    // event.
    EXPECT_EQ(Strings{"connect Connected"}, recorder.events);

    EXPECT_TRUE(run_until([&] { return recorder.events.size() == 2; }));
    EXPECT_EQ("disconnect Connecting", recorder.events.back());
    EXPECT_TRUE(sees_end(peer, 2000)); // the daemon's side is really closed
}

TEST_F(ControlLink, DisconnectEndsTheLinkOnTheNextPass) {
    acceptor.Activate();
    Fd peer = connect_peer();
    std::string name = "127.0.0.1:" + std::to_string(local_port(peer));
    EXPECT_EQ(name, acceptor.GetAddr());

    acceptor.Disconnect();
    // A repeated call while the link winds up must add neither a second line nor a second event.
    acceptor.Disconnect();
    EXPECT_EQ(1, streams.count("control connection " + name + " closed."));
    EXPECT_EQ(Control::Service::State::Deactivating, acceptor.GetState());
    EXPECT_EQ(Strings{"connect Connected"}, recorder.events);

    EXPECT_TRUE(run_until([&] { return recorder.events.size() == 2; }));
    EXPECT_EQ("disconnect Connecting", recorder.events.back());
    // The address of the lost peer stays readable until the next one connects and replaces it.
    EXPECT_EQ(name, acceptor.GetAddr());
    EXPECT_TRUE(sees_end(peer));

    Fd next = connect_peer();
    EXPECT_EQ("127.0.0.1:" + std::to_string(local_port(next)), acceptor.GetAddr());
    EXPECT_EQ("connect Connected", recorder.events.back());
}

TEST_F(ControlLink, APeerThatClosesIsALoss) {
    acceptor.Activate();
    Fd peer = connect_peer();
    // The body and the close may be waiting together; the body still has to be delivered.
    send_all(peer, tpkt_frame("bye"));
    peer.close();
    EXPECT_TRUE(run_until([&] { return recorder.events.size() == 2; }));
    EXPECT_EQ((Strings{"connect Connected", "disconnect Connecting"}), recorder.events);
    EXPECT_EQ(Strings{"bye"}, recorder.messages);
}

TEST_F(ControlLink, SendsWithoutALinkAreDroppedWithOneLinePerDisconnectedPeriod) {
    send("a");
    send("b");
    acceptor.Activate();
    // No second line, although the state is now Connecting: activation does not start a new
    // disconnected period, only a link in between does.
    send("c");
    EXPECT_EQ(1, streams.count("Control::Service::Send() ignore Send request in Idle state."));
    EXPECT_EQ(0, streams.count("Connecting state."));

    Fd peer = connect_peer();
    acceptor.Disconnect();
    send("d"); // silent while the link winds up
    EXPECT_EQ(1, streams.count("Control::Service::Send() ignore"));

    run_until([&] { return recorder.events.size() == 2; });
    send("e");
    send("f");
    EXPECT_EQ(1,
              streams.count("Control::Service::Send() ignore Send request in Connecting state."));
    // Nothing of d, e or f reached the old peer, so the dropped sends were not queued either.
    EXPECT_EQ("", receive_for(peer, 50));
}

TEST_F(ControlLink, ABodyTooLongForTheLengthFieldIsRefused) {
    acceptor.Activate();
    Fd peer = connect_peer();
    send(std::string(Tpkt_protocol::max_body + 1, 'x'));
    EXPECT_EQ(1, streams.count("does not fit a TPKT frame"));
    EXPECT_TRUE(acceptor.IsConnected());
    send("ok");
    // Refusing the long body put no bytes on the stream: the next six are exactly the header and
    // body of "ok".
    EXPECT_EQ(tpkt_frame("ok"), receive_bytes(peer, 6));
}

} // namespace
