// Our SS7 link against libss7's MTP2 and MTP3, over a real HDLC channel of the simulated board.

#include "SS7Harness.h"
#include "Ss7Peer.h"

#include "board/Simulator.h"
#include "board/simulated/Mcc.h"
#include "tests/net/Loop.h"

#include <gtest/gtest.h>

#ifdef HAVE_LIBSS7

extern "C" {
#include <libss7.h>
}

#include <vector>

using SS7::SLC;
using namespace ss7test;

namespace {

constexpr unsigned ourPc = Ss7Peer::ourPc;
constexpr unsigned peerPc = Ss7Peer::peerPc;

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
    ASSERT_TRUE(aligned) << "our state " << link->get_state_id() << "\n" << Ss7Peer::log();

    // The library's MTP3 tests the link as soon as it is up: an SLTM reaches our upper layer.
    ASSERT_TRUE(run_until(
        [&] {
            peer.service();
            return !upper.msus.empty();
        },
        5000))
        << Ss7Peer::log();
    Bytes const& sltm = upper.msus.front();
    ASSERT_GE(sltm.size(), 7u);
    EXPECT_EQ(0x81, sltm[0]) << "national network, signalling network test";
    EXPECT_EQ(Label(ourPc, peerPc, 0), Bytes(sltm.begin() + 1, sltm.begin() + 5));
    EXPECT_EQ(0x11, sltm[5]) << "SLTM";

    // Our acknowledgement with the test pattern it came with, and our traffic restart allowed,
    // bring the library's MTP3 up.
    for (Bytes const& msu : {Slta(sltm), TrafficRestartAllowed()}) {
        Packet p = ToPacket(msu);
        link->message(p);
    }
    EXPECT_TRUE(run_until(
        [&] {
            peer.service();
            return peer.saw(SS7_EVENT_UP);
        },
        5000))
        << Ss7Peer::log();
    EXPECT_EQ(SLC::State::worked, link->get_state_id());
    channel.deactivate();
}

#endif
