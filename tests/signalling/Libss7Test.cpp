// Our SS7 link against libss7's MTP2 and MTP3, over a real HDLC channel of the simulated board.
// libss7 reads and writes the far end of the channel as a D channel of the telephony hardware,
// which hands over each frame with its two check octets: a relay adds them on the way to the
// library and strips them on the way back.

#include "SS7Harness.h"

#include "board/Simulator.h"
#include "board/simulated/Mcc.h"
#include "tests/net/Loop.h"

#include <gtest/gtest.h>

#ifdef HAVE_LIBSS7

extern "C" {
#include <libss7.h>
}
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

using SS7::SLC;
using namespace ss7test;

namespace {

constexpr unsigned ourPc = 1;
constexpr unsigned peerPc = 2;
constexpr int checkOctets = 2;

std::string& libraryLog() {
    static std::string text;
    return text;
}

void toLog(struct ss7*, char* text) {
    libraryLog() += text;
}

class Ss7Peer {
public:
    explicit Ss7Peer(int channel) : channel(channel) {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends) == 0) {
            library = ends[0];
            relay = ends[1];
        }
        ss7_set_message(toLog);
        ss7_set_error(toLog);
        ss7 = ss7_new(SS7_ITU);
        ss7_set_network_ind(ss7, SS7_NI_NAT);
        ss7_set_pc(ss7, peerPc);
        ss7_add_link(ss7, SS7_TRANSPORT_DAHDIDCHAN, library, 0, ourPc);
        ss7_start(ss7);
    }
    ~Ss7Peer() {
        // ss7_destroy leaves the link records behind; kept reachable, nothing is reported.
        static auto* kept = new std::vector<struct ss7*>;
        kept->push_back(ss7);
        for (int fd : {channel, library, relay})
            ::close(fd);
    }

    // Carries what is waiting both ways, lets the library read and write, runs its timers.
    void service() {
        unsigned char buffer[512];
        ssize_t n;
        while ((n = ::recv(channel, buffer, sizeof buffer - checkOctets, MSG_DONTWAIT)) > 0) {
            buffer[n] = buffer[n + 1] = 0;
            ::send(relay, buffer, static_cast<size_t>(n + checkOctets), MSG_DONTWAIT);
            pollfd ready{library, POLLIN, 0};
            while (::poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN))
                ss7_read(ss7, library);
        }
        // The line paces a real D channel: the library writes a unit only once the last one
        // has gone on, and at most one per service.
        if (toChannel.empty() && (ss7_pollflags(ss7, library) & POLLOUT))
            ss7_write(ss7, library);
        while ((n = ::recv(relay, buffer, sizeof buffer, MSG_DONTWAIT)) > checkOctets) {
            Bytes unit(buffer, buffer + n - checkOctets);
            if (unit.size() > 5)
                msus.push_back(unit);
            toChannel.push_back(unit);
        }
        while (!toChannel.empty() && ::send(channel, toChannel.front().data(),
                                            toChannel.front().size(), MSG_DONTWAIT) >= 0)
            toChannel.pop_front();
        ss7_schedule_run(ss7);
        while (ss7_event* e = ss7_check_event(ss7))
            events.push_back(e->e);
    }

    bool saw(int event) const {
        return std::find(events.begin(), events.end(), event) != events.end();
    }

    struct ss7* ss7 = nullptr;
    std::vector<int> events;
    std::vector<Bytes> msus; // units longer than an LSSU the library sent

private:
    int channel;
    std::deque<Bytes> toChannel;
    int library = -1;
    int relay = -1;
};

// The MTP3 routing label (ITU): DPC, OPC and SLS packed into 32 bits, low octet first.
Bytes Label(unsigned dpc, unsigned opc, unsigned sls) {
    unsigned const label = dpc | opc << 14 | sls << 28;
    return {static_cast<unsigned char>(label), static_cast<unsigned char>(label >> 8),
            static_cast<unsigned char>(label >> 16), static_cast<unsigned char>(label >> 24)};
}

} // namespace

TEST(Libss7Peer, AlignsWithOurLinkAndExchangesTheSignallingLinkTest) {
    board::sim::Simulator::instance().reset();
    Upper upper;
    auto* link = new SLC;
    upper.add_protocol_tail(link);
    HDLC channel;
    link->hdlc(&channel);
    channel.bind(link);
    HDLC::Params params;
    params.tdm = 16;
    channel.params(params);
    ASSERT_TRUE(channel.activate());
    auto& mcc = board::sim::Simulator::instance().device<board::sim::Mcc>();
    ASSERT_EQ(3, mcc.channel(mcc.channels().back())->params.type) << "an ss7 channel";
    Ss7Peer peer(mcc.attach(mcc.channels().back()));

    link->local_activate();
    bool const aligned = run_until(
        [&] {
            peer.service();
            return link->get_state_id() == SLC::State::worked && peer.saw(MTP2_LINK_UP);
        },
        20000);
    ASSERT_TRUE(aligned) << "our state " << link->get_state_id() << "\n" << libraryLog();

    // The library's MTP3 tests the link as soon as it is up: an SLTM reaches our upper layer.
    ASSERT_TRUE(run_until(
        [&] {
            peer.service();
            return !upper.msus.empty();
        },
        5000))
        << libraryLog();
    Bytes const& sltm = upper.msus.front();
    ASSERT_GE(sltm.size(), 7u);
    EXPECT_EQ(0x81, sltm[0]) << "national network, signalling network test";
    EXPECT_EQ(Label(ourPc, peerPc, 0), Bytes(sltm.begin() + 1, sltm.begin() + 5));
    EXPECT_EQ(0x11, sltm[5]) << "SLTM";

    // Our acknowledgement with the test pattern it came with, and our traffic restart allowed,
    // bring the library's MTP3 up.
    Bytes const label = Label(peerPc, ourPc, 0);
    Bytes slta{0x81};
    slta.insert(slta.end(), label.begin(), label.end());
    slta.push_back(0x21);
    slta.insert(slta.end(), sltm.begin() + 6, sltm.end());
    Bytes tra{0x80};
    tra.insert(tra.end(), label.begin(), label.end());
    tra.push_back(0x17);
    for (Bytes const& msu : {slta, tra}) {
        Packet p = ToPacket(msu);
        link->message(p);
    }
    EXPECT_TRUE(run_until(
        [&] {
            peer.service();
            return peer.saw(SS7_EVENT_UP);
        },
        5000))
        << libraryLog();
    EXPECT_EQ(SLC::State::worked, link->get_state_id());
    channel.deactivate();
}

#endif
