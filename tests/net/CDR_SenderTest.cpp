/*
 * Sends records over loopback UDP and reads them back to check which words of a blank-separated
 * destination list get a datagram. A Receiver has to exist before the send, since its bound socket
 * queues the datagrams until received() drains them. The parameterised cases hold lists and
 * records that deliver little or nothing while SendTo still answers true; the last test expects
 * false when the sender can get no socket.
 */
#include "net/CDR_Sender.h"

#include "tests/net/Loop.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace {

constexpr unsigned short port = 5000;

// One datagram as it arrived: the address it was sent to, the sender's port and the text.
struct Datagram {
    std::string to;
    unsigned short from_port;
    std::string text;
};

// A UDP socket on every local address of the port that reports each datagram's destination.
class Receiver {
public:
    Receiver() : socket_(::socket(AF_INET, SOCK_DGRAM, 0)) {
        int on = 1;
        setsockopt(socket_.lowlevel_fd(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_port = htons(port);
        EXPECT_EQ(0, bind(socket_.lowlevel_fd(), reinterpret_cast<sockaddr*>(&any), sizeof any));
    }

    // The wait of ms applies to each datagram, not to the whole call: the loop ends after the
    // first gap of ms with nothing to read.
    std::vector<Datagram> received(int ms = 100) {
        std::vector<Datagram> all;
        pollfd entry{socket_.lowlevel_fd(), POLLIN, 0};
        while (poll(&entry, 1, ms) == 1) {
            // Larger than an IPv4 UDP payload can be, so no text is cut.
            std::string text(70000, '\0');
            sockaddr_in from{};
            iovec piece{&text[0], text.size()};
            char control[256];
            msghdr message{};
            message.msg_name = &from;
            message.msg_namelen = sizeof from;
            message.msg_iov = &piece;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            ssize_t n = recvmsg(socket_.lowlevel_fd(), &message, 0);
            if (n < 0)
                break;
            // An empty datagram gives n == 0 and is kept as an empty text; only a negative n ends
            // the loop.
            text.resize(static_cast<std::size_t>(n));
            std::string to;
            for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
                if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO)
                    to = inet_ntoa(reinterpret_cast<in_pktinfo*>(CMSG_DATA(c))->ipi_addr);
            all.push_back({to, ntohs(from.sin_port), text});
        }
        return all;
    }

private:
    Fd socket_;
};

TEST(CDR_Sender, SendsTheRecordToEachDestinationInOrder) {
    Receiver receiver;
    CDR_Sender::Sender sender;
    std::string record = "call 17 answered 12s";
    EXPECT_TRUE(sender.SendTo(record, "127.0.0.1:5000 \t\n 127.0.0.2:5000"));
    EXPECT_EQ("call 17 answered 12s", record);

    std::vector<Datagram> got = receiver.received();
    ASSERT_EQ(2u, got.size());
    EXPECT_EQ("127.0.0.1", got[0].to);
    EXPECT_EQ("127.0.0.2", got[1].to);
    EXPECT_EQ(got[0].from_port, got[1].from_port); // one socket for every send
    for (Datagram const& d : got)
        EXPECT_EQ(record, d.text);
}

struct Case {
    char const* name;
    std::string record;
    char const* destinations;
    std::vector<std::string> arriving;
};

class Sending : public testing::TestWithParam<Case> {};

TEST_P(Sending, AnswersTrueAndDeliversWhatTheNetworkCarries) {
    Receiver receiver;
    CDR_Sender::Sender sender;
    EXPECT_TRUE(sender.SendTo(GetParam().record, GetParam().destinations));
    std::vector<std::string> texts;
    for (Datagram const& d : receiver.received())
        texts.push_back(d.text);
    EXPECT_EQ(GetParam().arriving, texts);
}

// A destination named twice gets two datagrams, even for an empty record. The 70000 bytes exceed
// the 65507 that one IPv4 UDP datagram can carry, so nothing arrives, yet the answer stays true.
// Of the three words in the last case, only the one with address and port yields a datagram.
INSTANTIATE_TEST_SUITE_P(
    CDR, Sending,
    testing::Values(
        Case{"NoDestination", "r", "", {}}, Case{"AllBlank", "r", " \t\n ", {}},
        Case{"EmptyRecord", "", "127.0.0.1:5000 127.0.0.1:5000", {"", ""}},
        Case{"TooLongForADatagram", std::string(70000, 'x'), "127.0.0.1:5000", {}},
        Case{"RefusedWordsDoNotStopTheRest", "r", "nonsense 127.0.0.1 127.0.0.1:5000", {"r"}}),
    [](testing::TestParamInfo<Case> const& info) { return info.param.name; });

TEST(CDR_Sender, WithoutASocketNothingIsSent) {
    // Made before the descriptors run out, because it needs one itself.
    Receiver receiver;
    std::string record = "r";
    CDR_Sender::Sender().SendTo(record, ""); // the sanitizers meet the type here
    without_free_descriptors([&] {
        CDR_Sender::Sender sender;
        EXPECT_FALSE(sender.SendTo(record, "127.0.0.1:5000"));
    });
    EXPECT_TRUE(receiver.received(20).empty());
}

} // namespace
