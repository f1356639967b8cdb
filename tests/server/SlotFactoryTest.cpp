/*
 * Builds test factories on the stack and checks the chain they form and the list of slots each has
 * built. No server or event loop takes part: the tests call the factories directly and own the
 * slots through the returned pointers. Lifetimes are therefore set by the tests themselves.
 */
#include "TestSlots.h"

#include <memory>

namespace {

using Journal = std::vector<std::string>;

TEST(SlotFactoryTest, ChainAsksTheNewestFirstAndForgetsADestroyedFactory) {
    Journal journal;
    TestFactory oldest{"oldest", LGCP::CreateParams::ext::id_, journal};
    auto middle = std::make_unique<TestFactory>("middle", LGCP::CreateParams::ext::id_, journal);
    TestFactory newest{"newest", LGCP::CreateParams::ext::id_, journal};
    EXPECT_EQ(&newest, SlotFactory::First());
    EXPECT_EQ(middle.get(), newest.Next());
    EXPECT_EQ(&oldest, middle->Next());

    // Taking out the middle one makes the chain repair a neighbour's link, not just its head.
    middle.reset();
    EXPECT_EQ(&oldest, newest.Next());
}

TEST(SlotFactoryTest, KeepsTheLiveSlotsItBuiltInOrder) {
    Journal journal;
    TestFactory factory{"factory", LGCP::CreateParams::ext::id_, journal};
    LGCP::CreateParams ext;
    ext.select_ext();
    LGCP::CreateParams trunk;
    trunk.select_trunk();

    // A refused create must leave no entry in the list compared below.
    EXPECT_EQ(nullptr, factory.NewSlot(trunk));
    std::unique_ptr<Slot> const first = factory.NewSlot(ext);
    std::unique_ptr<Slot> const second = factory.NewSlot(ext);
    EXPECT_EQ((std::vector<Slot*>{first.get(), second.get()}), factory.GetSlots());
    EXPECT_EQ(&factory, first->GetSlotFactory());
    EXPECT_EQ(Slot::noNumber, first->GetNumber());

    // Built by no factory, so removing it must change nothing.
    TestSlot stranger(journal, {}, -1, -1);
    factory.Remove(&stranger);
    factory.Remove(first.get());
    EXPECT_EQ((std::vector<Slot*>{second.get()}), factory.GetSlots());
}

// At exit the static factories go after the slot manager, or before slots it still holds.
TEST(SlotFactoryTest, SlotAndFactoryMayGoInEitherOrder) {
    Journal journal;
    LGCP::CreateParams ext;
    ext.select_ext();
    std::unique_ptr<Slot> outliving;
    {
        TestFactory factory{"factory", LGCP::CreateParams::ext::id_, journal};
        outliving = factory.NewSlot(ext);
        // This slot dies before its factory and must drop off the list; outliving covers the
        // opposite order.
        factory.NewSlot(ext).reset();
        EXPECT_EQ((std::vector<Slot*>{outliving.get()}), factory.GetSlots());
    }
    EXPECT_EQ(nullptr, outliving->GetSlotFactory());
}

} // namespace
