// The factories' place in the chain, and their tables across controller sessions.
#include "SlotTypes.h"

#include "slots/TrunkSlot.h"

namespace {

using C = LGCP::Command;
using Lines = std::vector<std::string>;
using TestSupport::StreamCapture;

// Checks the order of the factory chain and that losing the controller empties the slot tables.
// CreateAll uses fixed slot numbers and channels, so running it a second time succeeds only if the
// first set has been given back.
class LifecycleTest : public SlotTypeTest {
protected:
    // Creates the same slots every time, each on its own numbers.
    void CreateAll() {
        LGCP::CreateParams map;
        auto& receiver = map.select_map().set_receiver();
        // Bus 2, channel 7 is number 8192 + 2 * 128 + 7 = 8455, checked after the controller is
        // lost.
        receiver.set_bus(2);
        receiver.set_channel(7);
        EXPECT_EQ(3u, Create(1, Trunk(1, 5)).size());
        EXPECT_EQ(3u, Create(2, TrunkBRI(3, 2)).size());
        EXPECT_EQ(2u, Create(3, map).size());
        EXPECT_EQ(2u, Create(4, Ext(5, 6)).size());
        // Activation has to precede the join below, as this slot takes no input before it.
        EXPECT_EQ((Lines{"4 receiver active 8198", "success"}),
                  Answer(4, CommandOf(C::activate::id_)));
        EXPECT_EQ("success", Brief(ConnectSlots(1, 4).answer));
    }
    static std::size_t LiveSlots() {
        std::size_t count = 0;
        // Walks the whole chain, so slots of any factory in it count.
        for (SlotFactory* factory = SlotFactory::First(); factory != nullptr;
             factory = factory->Next())
            count += factory->GetSlots().size();
        return count;
    }
};

TEST_F(LifecycleTest, ChainEndsWithTheMapFactoryThenTheTrunks) {
    std::vector<SlotFactory const*> expected{&EchoFactory::instance(), &ExtFactory::instance(),
                                             &RtpFactory::instance(), &MapFactory::instance()};
    for (TrunkBRIFactory const* bri : {&trunk_bri7, &trunk_bri6, &trunk_bri5, &trunk_bri4,
                                       &trunk_bri3, &trunk_bri2, &trunk_bri1, &trunk_bri0})
        expected.push_back(bri);
    for (TrunkFactory const* e1 : {&trunk3, &trunk2, &trunk1, &trunk0})
        expected.push_back(e1);

    std::vector<SlotFactory const*> chain;
    for (SlotFactory const* factory = SlotFactory::First(); factory != nullptr;
         factory = factory->Next())
        chain.push_back(factory);
    // Guards the iterator arithmetic below, which would step before the beginning of a shorter
    // chain. Only the tail is compared, so other factories may come ahead of it.
    ASSERT_GE(chain.size(), expected.size());
    EXPECT_EQ(expected,
              std::vector<SlotFactory const*>(chain.end() - expected.size(), chain.end()));
    EXPECT_STREQ("TrunksBRI", trunk_bri0.GetName());
    EXPECT_STREQ("Trunks", trunk0.GetName());
    EXPECT_STREQ("Map", MapFactory::instance().GetName());
    EXPECT_STREQ("Ext", ExtFactory::instance().GetName());
    EXPECT_STREQ("Echo", EchoFactory::instance().GetName());
    EXPECT_STREQ("RTP", RtpFactory::instance().GetName());
}

TEST_F(LifecycleTest, LostControllerFreesEverySlotAndEntry) {
    CreateAll();
    ASSERT_EQ(4u, LiveSlots());
    controller.reset();
    // The slots are freed some time after the connection drops, hence the wait before the channels
    // are checked.
    ASSERT_TRUE(WaitFor([] { return LiveSlots() == 0; }, 3000));
    EXPECT_TRUE(Disabled(8455));
    EXPECT_TRUE(Disabled(8198));

    Connect();
    // An entry left over from the first session would show as a failed create or as an error line
    // here.
    StreamCapture lines(std::cerr);
    CreateAll();
    EXPECT_EQ("", lines.str());
}

} // namespace
