/*
 * Creates ISDN link slots on a simulated channel device and checks the allocation, the side the
 * link runs on, the refusals and the joins. The channel is allocated by the create itself, so a
 * device that cannot be opened or refuses the request makes the create fail. Joins then connect
 * that same channel one direction at a time, and destroy gives it back.
 */
#include "LinkSlots.h"

namespace {

using Lines = std::vector<std::string>;

class IsdnSlotTest : public LinkSlotTest {
protected:
    static IsdnSlot* Slot() {
        auto const& slots = IsdnFactory::instance().GetSlots();
        return slots.empty() ? nullptr : dynamic_cast<IsdnSlot*>(slots.back());
    }
};

struct IsdnCase {
    LGCP::IsdnType::NamedNumber type;
    bool network;
    // The type expected in the allocation request: 0 for pri, 1 for bri, whichever side the link
    // takes.
    int allocated;
    ACP::IsdnSide::NamedNumber side;
};

TEST_F(IsdnSlotTest, AllocatesByTypeAndRunsTheLinkOnItsSide) {
    IsdnCase const cases[] = {
        {LGCP::IsdnType::pri, false, 0, ACP::IsdnSide::user},
        {LGCP::IsdnType::pri, true, 0, ACP::IsdnSide::network},
        {LGCP::IsdnType::bri, false, 1, ACP::IsdnSide::user},
        {LGCP::IsdnType::bri, true, 1, ACP::IsdnSide::network},
    };
    // Each case gets its own number, 5 to 8, as the earlier slots stay alive; Slot then returns
    // the newest.
    unsigned int slot = 5;
    for (IsdnCase const& c : cases) {
        ASSERT_EQ((Lines{"success"}), Brief(Create(slot, IsdnLink(c.type, c.network))));
        board::mcc_allocate const params =
            Asked("MCC_ALLOCATE").back().record<board::mcc_allocate>();
        EXPECT_EQ(c.allocated, params.type);
        EXPECT_EQ(1, params.rx_threshold);
        EXPECT_EQ(1, params.tx_threshold);
        IsdnSlot const* const isdn = Slot();
        // One device channel serves both directions.
        EXPECT_EQ(LastChannel(), isdn->IGetTransmitChannel());
        EXPECT_EQ(LastChannel(), isdn->IGetReceiveChannel());
        ACP::IsdnLinkInfo info;
        isdn->link().GetInfo(info);
        EXPECT_EQ(c.side, info.get_side()) << slot;
        ++slot;
    }
}

TEST_F(IsdnSlotTest, WithoutTheDeviceTheCreateFailsAfterOneLine) {
    mcc().failOpen(ENOENT);
    TestSupport::StreamCapture lines(std::cerr);
    EXPECT_EQ((Lines{"error " + std::to_string(insufficient)}),
              Brief(Create(5, IsdnLink(LGCP::IsdnType::pri, false))));
    // Comparing the whole stream also shows that nothing more is written after the failed open.
    EXPECT_EQ("mcc/isdn: fail to open MCC device: No such file or directory\n", lines.str());
}

TEST_F(IsdnSlotTest, RefusedAllocationLeavesNoChannel) {
    mcc().setResources({0, 0, 4, 0});
    TestSupport::StreamCapture lines(std::cerr);
    EXPECT_EQ((Lines{"error " + std::to_string(insufficient)}),
              Brief(Create(5, IsdnLink(LGCP::IsdnType::bri, false))));
    // Only the start of the line is matched, leaving the system's error text open.
    EXPECT_EQ(1u, Count(lines.str(), "mcc/isdn: MCC_ALLOCATE fail: "));
    EXPECT_TRUE(mcc().channels().empty());
}

TEST_F(IsdnSlotTest, EveryIoctlIsUnsupported) {
    ASSERT_EQ((Lines{"success"}), Brief(Create(5, IsdnLink(LGCP::IsdnType::pri, false))));
    LGCP::IoctlParams bsn;
    bsn.select_ss7RqBSN();
    // The first command selects no parameters, the second makes a request that SS7 links do
    // answer; both are refused alike.
    for (LGCP::Command const& command : {CommandOf(C::ioctl::id_), Ioctl(bsn)})
        EXPECT_EQ((Lines{"error " + std::to_string(unsupported)}), Said(5, command));
}

TEST_F(IsdnSlotTest, JoinsAreOrdinaryCrossConnectsAndDestroyFreesTheChannel) {
    ASSERT_EQ(3u, Create(1, Trunk(1, 3)).size());
    ASSERT_EQ((Lines{"success"}), Brief(Create(5, IsdnLink(LGCP::IsdnType::pri, false))));
    int const channel = LastChannel();
    EXPECT_EQ("success", Brief(ConnectSlots(1, 5).answer));
    EXPECT_EQ("success", Brief(ConnectSlots(5, 1).answer));
    // Trunk 1, timeslot 3 is channel 1 * 32 + 3 = 35. Each join sets one direction, its first slot
    // being the source.
    EXPECT_EQ(35, DrivenBy(channel));
    EXPECT_EQ(channel, DrivenBy(35));
    // Neither join allocated again: the one request is the create's.
    EXPECT_EQ(1u, Asked("MCC_ALLOCATE").size());
    EXPECT_EQ("success", Said(5, CommandOf(C::destroy::id_)).back());
    EXPECT_TRUE(mcc().channels().empty());
}

} // namespace
