/*
 * Checks PSTN slots carrying SS7, ISDN and CAS against a simulated channel controller. A test
 * creates such a slot, mostly as slot 5, and may join it to a trunk slot, whose timeslot then
 * becomes the channel's parameters. The simulator's recorded requests show when a channel is
 * allocated, and the signals and answers read back show what the controller is told and in which
 * order. Tests of the periodic reports freeze the clock before creating the slot and then advance
 * it by hand. The last test builds a slot without the fixture to run it out of packet buffers.
 */
#include "LinkSlots.h"

#include "signalling/SLC.h"

namespace {

using Lines = std::vector<std::string>;

LGCP::CreateParams Cas(int trunk) {
    LGCP::CreateParams params;
    params.select_pstn().select_cas().set_trunk(trunk);
    return params;
}

// The counters and the name are neutral, so trunk, state and type alone decide what a slot makes
// of the report.
LGCP::Signal TrunkStatus(int trunk, ACP::TrunkState::NamedNumber state,
                         ACP::TrunkType::NamedNumber type = ACP::TrunkType::e1) {
    LGCP::Signal signal;
    auto& status = signal.select_trunkStatus();
    status.set_trunk(trunk);
    status.set_state(state);
    status.set_slips(0);
    status.set_lossBF(0);
    status.set_lossCarrier(0);
    status.set_lossAIS(0);
    status.set_lossRAI(0);
    status.set_name("");
    status.set_clockMaster(false);
    status.set_type(type);
    return signal;
}

LGCP::IoctlParams RqBSN() {
    LGCP::IoctlParams params;
    params.select_ss7RqBSN();
    return params;
}

class PstnSlotTest : public LinkSlotTest {
protected:
    // Gives the last entry of the factory's list, or null when the list is empty or the entry has
    // another type. It suits tests with a single PSTN slot; with two it reaches only one of them.
    static PstnSlot* Slot() {
        auto const& slots = PstnFactory::instance().GetSlots();
        return slots.empty() ? nullptr : dynamic_cast<PstnSlot*>(slots.back());
    }
};

TEST_F(PstnSlotTest, Ss7LinkJoinedFromAnE1TimeslotTakesItsChannel) {
    ASSERT_EQ(3u, Create(1, Trunk(0, 16)).size());
    ASSERT_EQ((Lines{"success"}), Brief(Create(5, Ss7Link(1))));
    EXPECT_TRUE(Asked("MCC_ALLOCATE").empty()) << "no channel before a join";

    EXPECT_EQ("success", Brief(ConnectSlots(1, 5).answer));
    ASSERT_EQ(1u, Asked("MCC_ALLOCATE").size());
    // An SS7 link asks for channel type 3, where the basic rate ISDN slot further down asks for
    // type 1.
    EXPECT_EQ(3, Asked("MCC_ALLOCATE").back().record<board::mcc_allocate>().type);
    HDLC::Params const params = Slot()->channel().params();
    EXPECT_EQ(0u, params.trunk);
    EXPECT_EQ(16u, params.timeslot);
    EXPECT_EQ(16, params.tdm);
    EXPECT_EQ(0, params.mode);
    EXPECT_EQ(16, DrivenBy(LastChannel()));
    EXPECT_EQ(LastChannel(), DrivenBy(16));
    EXPECT_NE(SS7::SLC::State::idle, Slot()->ss7()->get_state_id()) << "the link starts";

    EXPECT_EQ("success", Brief(ConnectSlots(5, 1).answer));
    EXPECT_EQ(1u, Asked("MCC_ALLOCATE").size()) << "the transmit side changes nothing";
}

TEST_F(PstnSlotTest, ASourceWithoutTrunkFailsTheConnect) {
    ASSERT_TRUE(CreateExt(1, 20, 20));
    // Takes the signals of the creation off the queue, so that they do not mix with the answers
    // read next.
    Signals();
    ASSERT_EQ((Lines{"success"}), Brief(Create(5, Ss7Link(1))));
    TestSupport::StreamCapture lines(std::cerr);
    EXPECT_EQ("error " + std::to_string(connectFail), Brief(ConnectSlots(1, 5).answer));
    // The number is -1 printed as an unsigned 32 bit value, which is how a source without a trunk
    // shows up.
    EXPECT_EQ("pstn-slot: invalid trunk number: 4294967295\n", lines.str());
    EXPECT_TRUE(Asked("MCC_ALLOCATE").empty());
    EXPECT_EQ(-1, Slot()->channel().params().tdm) << "the parameters stay";
}

TEST_F(PstnSlotTest, BasicRateStartsOnlyWhenBothDirectionsAreJoined) {
    for (bool const receiveFirst : {true, false}) {
        // Starts the second round with an empty record, so that its counts do not include the
        // first round's allocation.
        board::sim::Simulator::instance().clearRequests();
        ASSERT_EQ(3u, Create(1, TrunkBRI(2, 1)).size());
        ASSERT_EQ((Lines{"success"}), Brief(Create(5, PstnIsdn(LGCP::IsdnType::bri, false))));
        EXPECT_EQ("success",
                  Brief((receiveFirst ? ConnectSlots(1, 5) : ConnectSlots(5, 1)).answer));
        // One direction alone must not allocate, whichever of the two comes first; the rounds swap
        // the order.
        EXPECT_TRUE(Asked("MCC_ALLOCATE").empty()) << receiveFirst;
        EXPECT_EQ("success",
                  Brief((receiveFirst ? ConnectSlots(5, 1) : ConnectSlots(1, 5)).answer));
        ASSERT_EQ(1u, Asked("MCC_ALLOCATE").size()) << receiveFirst;
        EXPECT_EQ(1, Asked("MCC_ALLOCATE").back().record<board::mcc_allocate>().type);
        HDLC::Params const params = Slot()->channel().params();
        EXPECT_EQ(2, params.mode);
        EXPECT_EQ(9, params.tdm);
        EXPECT_EQ(9, params.transmit);
        // Each disconnect of the destroy stops the link, which reports it.
        ASSERT_EQ("success", Said(5, CommandOf(C::destroy::id_)).back());
        // Both slots go, so that the next round can create 1 and 5 again.
        ASSERT_EQ("success", Said(1, CommandOf(C::destroy::id_)).back());
    }
}

TEST_F(PstnSlotTest, BsnIsReportedBeforeTheAnswer) {
    ASSERT_EQ((Lines{"success"}), Brief(Create(5, Ss7Link(1))));
    EXPECT_EQ((Lines{"5 ss7BSN 0", "success"}), Said(5, Ioctl(RqBSN())));
}

TEST_F(PstnSlotTest, Ss7RequestsElsewhereAreUnsupported) {
    ASSERT_EQ((Lines{"success"}), Brief(Create(5, PstnIsdn(LGCP::IsdnType::pri, false))));
    ASSERT_EQ((Lines{"success"}), Brief(Create(6, Cas(1))));
    LGCP::IoctlParams log;
    log.select_ss7Log();
    // Slot 5 is ISDN and slot 6 is CAS; neither has an SS7 link to answer for.
    for (unsigned int const slot : {5u, 6u}) {
        EXPECT_EQ((Lines{"error " + std::to_string(unsupported)}), Said(slot, Ioctl(RqBSN())));
        EXPECT_EQ((Lines{"error " + std::to_string(unsupported)}), Said(slot, Ioctl(log)));
    }
}

TEST_F(PstnSlotTest, Ss7LogSetsTheLinksTraces) {
    ASSERT_EQ((Lines{"success"}), Brief(Create(5, Ss7Link(1))));
    LGCP::IoctlParams params;
    auto& log = params.select_ss7Log();
    // The flags are a mixture of true and false, so that one copied to the wrong trace is likely
    // to show up in the checks below.
    log.set_state(true);
    log.set_raw_receive(false);
    log.set_raw_transmit(true);
    log.set_mtp_transmit(false);
    log.set_mtp_receive(true);
    log.set_mtp_activate(false);
    log.set_timers(true);
    log.set_msu_processing(true);
    EXPECT_EQ((Lines{"success"}), Said(5, Ioctl(params)));
    SS7::SLC::Trace const& trace = Slot()->ss7()->trace;
    EXPECT_TRUE(trace.state && trace.raw_transmit && trace.mtp_receive && trace.timers &&
                trace.msu_processing);
    EXPECT_FALSE(trace.raw_receive || trace.mtp_transmit || trace.mtp_activate);
}

TEST_F(PstnSlotTest, OnlyStateChangesOfItsE1TrunkReachTheLink) {
    ASSERT_EQ((Lines{"success"}), Brief(Create(5, Ss7Link(2))));
    ASSERT_EQ((Lines{"success"}), Said(5, CommandOf(C::activate::id_)));
    SS7::SLC* link = Slot()->ss7();
    ASSERT_NE(SS7::SLC::State::idle, link->get_state_id());

    // Three reports that must leave the link running: a carrier loss on a trunk of another type,
    // one on a trunk with another number, and a normal state on the right trunk.
    Slots::instance().OnSignal(TrunkStatus(1, ACP::TrunkState::lossCarrier, ACP::TrunkType::bri));
    Slots::instance().OnSignal(TrunkStatus(2, ACP::TrunkState::lossCarrier));
    Slots::instance().OnSignal(TrunkStatus(1, ACP::TrunkState::normal));
    EXPECT_NE(SS7::SLC::State::idle, link->get_state_id());

    // The slot was created with trunk 2 and listens to reports for trunk 1, one less: the report's
    // numbers start at 0 and the slot's at 1.
    Slots::instance().OnSignal(TrunkStatus(1, ACP::TrunkState::ais));
    EXPECT_EQ(SS7::SLC::State::idle, link->get_state_id()) << "trunk 2 follows trunk 1's reports";
    EXPECT_EQ((Lines{"5 ss7LinkInfo", "5 hdlcLinkInfo", "5 ss7LinkInfo", "5 deactivated"}),
              Next(4));

    // The same state again does not reach the link.
    ASSERT_EQ((Lines{"success"}), Said(5, CommandOf(C::activate::id_)));
    // The link was started by hand while the trunk was still in AIS. A repeated report is no
    // change, so it must not stop the link again.
    Slots::instance().OnSignal(TrunkStatus(1, ACP::TrunkState::ais));
    EXPECT_NE(SS7::SLC::State::idle, link->get_state_id());
}

TEST_F(PstnSlotTest, CasCarriesNoLinkButReportsItsChannel) {
    ASSERT_EQ(3u, Create(1, Trunk(0, 5)).size());
    // Frozen before the slot is created, so that the reporting interval starts at a known moment
    // and can be met to the millisecond.
    FrozenClock clock;
    ASSERT_EQ("success", Brief(Command(CreateCommand(Cas(1)), 5).answer));
    EXPECT_EQ("success", Brief(ConnectSlots(1, 5).answer));
    // The join allocates a channel even for CAS, which is why the slot has a channel to report on.
    EXPECT_EQ(1u, mcc().channels().size());
    EXPECT_EQ("success", Brief(Command(CommandOf(C::activate::id_), 5).answer));
    EXPECT_EQ("success", Brief(Command(UserData({0x01, 0x02}), 5).answer));
    EXPECT_TRUE(mcc().channel(LastChannel())->sent.empty()) << "user data vanishes";
    // One millisecond short of the 3000 ms interval nothing may come; the next step completes it.
    clock.advance(2999);
    EXPECT_EQ(Lines{}, Pending(50));
    clock.advance(1);
    EXPECT_EQ((Lines{"5 hdlcLinkInfo"}), Next(1));
    clock.advance(3000);
    EXPECT_EQ((Lines{"5 hdlcLinkInfo"}), Next(1));
}

TEST_F(PstnSlotTest, Ss7SlotReportsItsLinkEveryThreeSeconds) {
    FrozenClock clock;
    ASSERT_EQ("success", Brief(Command(CreateCommand(Ss7Link(1)), 5).answer));
    clock.advance(3000);
    EXPECT_EQ((Lines{"5 hdlcLinkInfo", "5 ss7LinkInfo"}), Next(2));
}

TEST_F(PstnSlotTest, IsdnLinkInfoOnlyWhenItChanged) {
    FrozenClock clock;
    ASSERT_EQ("success",
              Brief(Command(CreateCommand(PstnIsdn(LGCP::IsdnType::pri, false)), 5).answer));
    // The first interval reports the ISDN link in any case, as there is no earlier report to
    // compare with.
    clock.advance(3000);
    EXPECT_EQ((Lines{"5 hdlcLinkInfo", "5 isdnLinkInfo"}), Next(2));
    // Nothing has happened on the link since, so only the channel's report is repeated.
    clock.advance(3000);
    EXPECT_EQ((Lines{"5 hdlcLinkInfo"}), Next(1));
    // One message from the controller changes the link's counts, which brings its report back at
    // the next interval.
    EXPECT_EQ("success", Brief(Command(UserData({0x08, 0x02, 0x00, 0x01, 0x75}), 5).answer));
    clock.advance(3000);
    EXPECT_EQ((Lines{"5 hdlcLinkInfo", "5 isdnLinkInfo"}), Next(2)) << "a message counted";
}

TEST_F(PstnSlotTest, AChannelThatCannotStartIsReportedDeactivated) {
    ASSERT_EQ((Lines{"success"}), Brief(Create(5, PstnIsdn(LGCP::IsdnType::pri, false))));
    // Makes opening the device fail. The activation is still answered with success, and the
    // failure reaches the controller as the deactivated signal before it.
    mcc().failOpen(ENOENT);
    EXPECT_EQ((Lines{"5 deactivated", "success"}), Said(5, CommandOf(C::activate::id_)));
}

TEST_F(PstnSlotTest, ActivateBeforeAnyJoinStartsTheLink) {
    ASSERT_EQ((Lines{"success"}), Brief(Create(5, PstnIsdn(LGCP::IsdnType::pri, false))));
    EXPECT_EQ((Lines{"success"}), Said(5, CommandOf(C::activate::id_)));
    EXPECT_EQ(1u, mcc().channels().size());
    // No join has supplied a timeslot, so the value is still the unset -1, yet the channel has
    // been allocated and the link runs on it.
    EXPECT_EQ(-1, Slot()->channel().params().tdm);
    EXPECT_FALSE(mcc().channel(LastChannel())->sent.empty()) << "the link asks for its peer";
}

TEST(PstnSlotPool, ControllerDataWithoutAPacketCostsOnlyThatMessage) {
    PstnSlot slot(PstnIsdn(LGCP::IsdnType::pri, false).get_pstn());
    TestSupport::StreamCapture errors(std::cerr);
    {
        // Takes every free buffer: one Packet for each, with reserve_head making it claim its
        // memory. They are given back when the block ends, which the second message relies on.
        std::vector<Packet> everything(Packet_allocator::free_count());
        for (Packet& p : everything)
            p.reserve_head(0);
        EXPECT_FALSE(slot.IUserData({0x08, 0x02, 0x00, 0x01, 0x75}));
    }
    // The whole output is compared, so the loss must be reported once and nothing else logged. The
    // slot has no number here, hence "na".
    EXPECT_EQ("na:pstn: no packet buffer left: user data lost\n", errors.str());
    EXPECT_EQ(LGCP::ErrorCause::insufficientResources, slot.GetFailure())
        << "answered as a want of resources, not as a command the slot lacks";
    EXPECT_TRUE(slot.IUserData({0x08, 0x02, 0x00, 0x01, 0x75}));
    // One entry, the second message: the lost one left nothing in the queue.
    EXPECT_EQ(1u, slot.lapd()->out_queue_count());
}

} // namespace
