// The link slots end to end: a test controller drives the slot manager, and libss7 or libpri
// answer on the far end of the slots' channels.

#include "LinkSlots.h"

#include "signalling/LAPD_NT.h"
#include "signalling/SLC.h"
#include "tests/signalling/PriPeer.h"
#include "tests/signalling/Ss7Peer.h"

#ifdef HAVE_LIBPRI
extern "C" {
#include <libpri.h>
}
#endif
#ifdef HAVE_LIBSS7
extern "C" {
#include <libss7.h>
}
#endif

#include <algorithm>
#include <memory>

namespace {

using Lines = std::vector<std::string>;

class LinkPeerTest : public LinkSlotTest {
protected:
    static PstnSlot* Pstn() {
        auto const& slots = PstnFactory::instance().GetSlots();
        return slots.empty() ? nullptr : dynamic_cast<PstnSlot*>(slots.back());
    }
    // Gathers the controller's messages while the peer is served, until done() holds.
    bool Serve(std::function<void()> const& service, std::function<bool()> const& done,
               int limit_ms = 20000) {
        return Gather(
            got,
            [&] {
                service();
                return done();
            },
            limit_ms);
    }
    // Whether a message said so came, and where.
    std::size_t Find(std::string const& said, std::size_t from = 0) const {
        for (std::size_t k = from; k < got.size(); ++k)
            if (Say(got[k]) == said)
                return k;
        return std::string::npos;
    }
    std::size_t CountOf(std::string const& said) const {
        return static_cast<std::size_t>(std::count_if(
            got.begin(), got.end(), [&](LGCP::Message const& m) { return Say(m) == said; }));
    }
    // The user data the slot sent up, in order.
    std::vector<Bytes> UserDataOf(unsigned int slot) const {
        std::vector<Bytes> data;
        for (LGCP::Message const& message : got)
            if (SlotOf(message) == slot && message.get_pdu().signal_isSelected() &&
                message.get_pdu().get_signal().userData_isSelected()) {
                std::vector<char> const& bytes = message.get_pdu().get_signal().get_userData();
                data.emplace_back(bytes.begin(), bytes.end());
            }
        return data;
    }
    // Sends the command while the peer is served; the answer and what came before it.
    std::vector<std::string> Served(std::function<void()> const& service, unsigned int slot,
                                    LGCP::Command const& command) {
        controller->Send(TestSupport::MakeCommand(command, std::nullopt, slot));
        std::vector<std::string> said;
        std::size_t const from = got.size();
        bool const answered = Serve(service, [&] {
            for (std::size_t k = from; k < got.size(); ++k)
                if (got[k].get_pdu().response_isSelected())
                    return true;
            return false;
        });
        EXPECT_TRUE(answered);
        for (std::size_t k = from; k < got.size(); ++k) {
            said.push_back(Say(got[k]));
            if (got[k].get_pdu().response_isSelected())
                break;
        }
        return said;
    }

#ifdef HAVE_LIBPRI
    // The network calls: its SETUP reaches the controller as slot 5's user data, and the
    // controller's CALL PROCEEDING reaches the network. The SETUP, empty when none came.
    Bytes CallAndProceed(PriPeer& peer, std::function<void()> const& service) {
        q931_call* call = pri_new_call(peer.pri);
        char caller[] = "100";
        char called[] = "200";
        pri_call(peer.pri, call, PRI_TRANS_CAP_SPEECH, 1, 1, 0, caller, PRI_UNKNOWN, nullptr,
                 PRES_ALLOWED_USER_NUMBER_NOT_SCREENED, called, PRI_UNKNOWN, PRI_LAYER_1_ALAW);
        if (!Serve(service, [&] { return !UserDataOf(5).empty(); })) {
            ADD_FAILURE() << peer.log;
            return {};
        }
        Bytes const setup = UserDataOf(5).front();
        if (setup.size() < 5) {
            ADD_FAILURE() << "a SETUP of " << setup.size() << " octets";
            return setup;
        }
        EXPECT_EQ(0x05, setup[4]) << "SETUP";
        Bytes proceeding{0x08,     0x02, static_cast<std::uint8_t>(setup[2] ^ 0x80),
                         setup[3], 0x02, 0x18,
                         0x03,     0xA9, 0x83,
                         0x81};
        EXPECT_EQ((std::vector<std::string>{"success"}), Served(service, 5, UserData(proceeding)));
        EXPECT_TRUE(Serve(service, [&] { return !peer.of(PRI_EVENT_PROCEEDING).empty(); }))
            << peer.log;
        return setup;
    }
#endif

    std::vector<LGCP::Message> got;
};

#ifdef HAVE_LIBSS7

TEST_F(LinkPeerTest, Ss7SlotAlignsWithLibss7AndCarriesMsusBothWays) {
    ASSERT_EQ(3u, Create(1, Trunk(0, 16)).size());
    ASSERT_EQ((Lines{"success"}), Brief(Create(5, Ss7Link(1, Ss7Peer::peerPc, Ss7Peer::ourPc))));
    ASSERT_EQ("success", Brief(ConnectSlots(1, 5).answer));
    ASSERT_EQ(3, mcc().channel(LastChannel())->params.type) << "an ss7 channel on timeslot 16";
    Ss7Peer peer(mcc().attach(LastChannel()));
    auto service = [&] { peer.service(); };

    // Aligned: the link information, then activated.
    ASSERT_TRUE(Serve(service, [&] { return Find("5 activated") != std::string::npos; }))
        << Ss7Peer::log();
    std::size_t const activated = Find("5 activated");
    ASSERT_GT(activated, 0u);
    EXPECT_EQ("5 ss7LinkInfo", Say(got[activated - 1]));
    EXPECT_EQ(SS7::SLC::State::worked, Pstn()->ss7()->get_state_id());

    // The library's signalling link test arrives as user data.
    ASSERT_TRUE(Serve(service, [&] { return !UserDataOf(5).empty(); })) << Ss7Peer::log();
    Bytes const sltm = UserDataOf(5).front();
    ASSERT_GE(sltm.size(), 7u);
    EXPECT_EQ(0x81, sltm[0]);
    EXPECT_EQ(Label(Ss7Peer::ourPc, Ss7Peer::peerPc, 0), Bytes(sltm.begin() + 1, sltm.begin() + 5));
    EXPECT_EQ(0x11, sltm[5]) << "SLTM";

    // Our answer and traffic restart allowed, as user data, bring its MTP3 up.
    EXPECT_EQ((Lines{"success"}), Served(service, 5, UserData(Slta(sltm))));
    EXPECT_EQ((Lines{"success"}), Served(service, 5, UserData(TrafficRestartAllowed())));
    EXPECT_TRUE(Serve(service, [&] { return peer.saw(SS7_EVENT_UP); })) << Ss7Peer::log();

    Lines const bsn = Served(service, 5, Ioctl([] {
                                 LGCP::IoctlParams p;
                                 p.select_ss7RqBSN();
                                 return p;
                             }()));
    ASSERT_EQ(2u, bsn.size());
    EXPECT_EQ(0u, bsn[0].rfind("5 ss7BSN ", 0));
    EXPECT_EQ("success", bsn[1]);

    // A failing E1 trunk 0 takes the link out of service.
    LGCP::Signal alarm;
    auto& status = alarm.select_trunkStatus();
    status.set_trunk(0);
    status.set_state(ACP::TrunkState::lossCarrier);
    status.set_type(ACP::TrunkType::e1);
    std::size_t const before = got.size();
    Slots::instance().OnSignal(alarm);
    EXPECT_TRUE(Serve(service, [&] { return Find("5 deactivated", before) != std::string::npos; }));
    EXPECT_EQ(SS7::SLC::State::idle, Pstn()->ss7()->get_state_id());
}

#endif

#ifdef HAVE_LIBPRI

// A STATUS ENQUIRY of a call that does not exist: any Q.931 message the peer takes.
Bytes const enquiry{0x08, 0x02, 0x00, 0x01, 0x75};

TEST_F(LinkPeerTest, PrimaryRateSlotAgainstLibpriNetwork) {
    ASSERT_EQ(3u, Create(1, Trunk(0, 16)).size());
    ASSERT_EQ((Lines{"success"}), Brief(Create(5, PstnIsdn(LGCP::IsdnType::pri, false, 1))));
    ASSERT_EQ("success", Brief(ConnectSlots(1, 5).answer));
    ASSERT_EQ(0, mcc().channel(LastChannel())->params.type) << "a data channel";
    PriPeer peer(mcc().attach(LastChannel()), PRI_NETWORK);
    ASSERT_TRUE(peer.pri);
    auto service = [&] { peer.service(); };

    ASSERT_TRUE(Serve(service, [&] { return Find("5 activated") != std::string::npos; }))
        << peer.log;
    std::size_t const activated = Find("5 activated");
    ASSERT_GT(activated, 0u);
    EXPECT_EQ("5 isdnLinkInfo", Say(got[activated - 1])) << "the link changed";

    // A call from the network reaches the controller; our answer reaches the network.
    Bytes const setup = CallAndProceed(peer, service);
    ASSERT_GE(setup.size(), 5u);
    EXPECT_EQ(0x08, setup[0]);

    // While the peer reads nothing, the out queue grows past 88 and the slot says congested;
    // once the peer reads again it drains below 65 and the slot says normal.
    peer.reading = false;
    std::size_t const before = got.size();
    for (int k = 0; k < 97 && Find("5 isdnLinkStatus congested", before) == std::string::npos; ++k)
        ASSERT_EQ("success", Served(service, 5, UserData(enquiry)).back());
    EXPECT_NE(std::string::npos, Find("5 isdnLinkStatus congested", before));
    EXPECT_GT(Pstn()->lapd()->out_queue_count(), 88u);
    EXPECT_EQ(std::string::npos, Find("5 isdnLinkStatus normal", before));
    peer.reading = true;
    EXPECT_TRUE(Serve(service, [&] {
        return Find("5 isdnLinkStatus normal", before) != std::string::npos;
    })) << peer.log;
    EXPECT_LT(Pstn()->lapd()->out_queue_count(), 65u);
    EXPECT_EQ(1u, CountOf("5 isdnLinkStatus congested"));
}

TEST_F(LinkPeerTest, IsdnSlotAgainstLibpriNetwork) {
    ASSERT_EQ((Lines{"success"}), Brief(Create(5, IsdnLink(LGCP::IsdnType::pri, false))));
    ASSERT_EQ(0, mcc().channel(LastChannel())->params.type);
    PriPeer peer(mcc().attach(LastChannel()), PRI_NETWORK);
    ASSERT_TRUE(peer.pri);
    auto service = [&] { peer.service(); };

    EXPECT_EQ((Lines{"success"}), Served(service, 5, CommandOf(C::activate::id_)));
    ASSERT_TRUE(Serve(service, [&] { return Find("5 activated") != std::string::npos; }))
        << peer.log;
    EXPECT_EQ("5 isdnLinkInfo", Say(got[Find("5 activated") - 1]));

    ASSERT_GE(CallAndProceed(peer, service).size(), 5u);

    // A congested link says nothing of it.
    peer.reading = false;
    for (int k = 0; k < 97; ++k)
        ASSERT_EQ("success", Served(service, 5, UserData(enquiry)).back());
    EXPECT_GT(IsdnFactory::instance().GetSlots().size(), 0u);
    for (LGCP::Message const& message : got)
        EXPECT_EQ(std::string::npos, Say(message).find("isdnLinkStatus"));
}

// Frames between our network side and libpri terminals on one basic-rate bus.
struct Bus : PriBus {
    using PriBus::PriBus;
    // Frames sent that start with the octets.
    std::size_t sentStarting(Bytes const& start) const {
        return static_cast<std::size_t>(
            std::count_if(sent.begin(), sent.end(), [&](Bytes const& f) {
                return f.size() >= start.size() &&
                       std::equal(start.begin(), start.end(), f.begin());
            }));
    }
};

TEST_F(LinkPeerTest, BasicRateNetworkSideAssignsTeisAndBroadcastsASetup) {
    ASSERT_EQ(3u, Create(1, TrunkBRI(1, 1)).size());
    ASSERT_EQ((Lines{"success"}), Brief(Create(5, PstnIsdn(LGCP::IsdnType::bri, true, 2))));
    ASSERT_NE(nullptr, Pstn()->lapdNt());
    ASSERT_EQ("success", Brief(ConnectSlots(1, 5).answer));
    EXPECT_TRUE(mcc().channels().empty()) << "one join does not start the channel";
    ASSERT_EQ("success", Brief(ConnectSlots(5, 1).answer));
    ASSERT_EQ(1u, mcc().channels().size());
    EXPECT_EQ(1, mcc().channel(LastChannel())->params.type) << "a basic-rate channel";

    Bus bus(mcc().attach(LastChannel()), 2);
    auto service = [&] { bus.pump(); };
    ISDN::LAPD_NT const& nt = *Pstn()->lapdNt();
    auto assigned = [&] {
        int n = 0;
        for (unsigned k = 0; k < ISDN::LAPD_NT::users_count; ++k)
            n += nt.user(k).is_assigned();
        return n;
    };
    ASSERT_TRUE(Serve(service, [&] { return assigned() == 2; }));
    // Identity assigned, to the group TEI of the management entity.
    EXPECT_GE(bus.sentStarting({0xFE, 0xFF, 0x03, 0x0F}), 2u);

    // The controller's SETUP goes to every terminal in one broadcast frame.
    Bytes const setup{0x08, 0x01, 0x01, 0x05, 0x04, 0x03, 0x80, 0x90, 0xA3, 0x18, 0x01, 0x81};
    EXPECT_EQ((Lines{"success"}), Served(service, 5, UserData(setup)));
    Bytes broadcast{0x02, 0xFF, 0x03};
    broadcast.insert(broadcast.end(), setup.begin(), setup.end());
    EXPECT_TRUE(Serve(service, [&] { return bus.sentStarting(broadcast) == 1; }));
}

#endif

TEST_F(LinkSlotTest, LostControllerDestroysEveryLinkSlotAndFreesTheChannels) {
    ASSERT_EQ(3u, Create(1, Trunk(0, 16)).size());
    ASSERT_EQ(3u, Create(2, Trunk(0, 17)).size());
    ASSERT_EQ("success", Brief(Create(3, Ss7Link(1)).front()));
    ASSERT_EQ("success", Brief(ConnectSlots(1, 3).answer));
    LGCP::CreateParams hdlc;
    hdlc.select_hdlcParams().set_trunk(1);
    hdlc.select_hdlcParams().set_log(0);
    hdlc.select_hdlcParams().set_address(1);
    ASSERT_EQ("success", Brief(Create(4, hdlc).front()));
    ASSERT_EQ("success", Brief(ConnectSlots(2, 4).answer));
    ASSERT_EQ("success", Brief(Create(5, IsdnLink(LGCP::IsdnType::pri, false)).front()));
    LGCP::CreateParams raw;
    raw.select_mcc().set_type(LGCP::MccType::transparent);
    raw.select_mcc().set_mode(LGCP::MccMode::standard);
    ASSERT_EQ("success", Brief(Create(6, raw).front()));
    ASSERT_EQ(4u, mcc().channels().size());

    controller.reset();
    auto linkSlots = [] {
        return PstnFactory::instance().GetSlots().size() +
               HdlcSlotFactory::instance().GetSlots().size() +
               IsdnFactory::instance().GetSlots().size() + MccFactory::instance().GetSlots().size();
    };
    ASSERT_TRUE(WaitFor([&] { return linkSlots() == 0; }, 3000));
    EXPECT_TRUE(mcc().channels().empty());
}

} // namespace
