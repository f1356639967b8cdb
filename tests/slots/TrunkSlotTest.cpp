/*
 * Creates E1 and basic rate trunk slots through the controller link and checks their channel
 * numbers, their signals and the connections they drive. Each create passes through the slot
 * manager to the factory of its trunk, and SlotOn then looks into that factory for the live slot,
 * so both the messages and the daemon's own state are compared. A successful create gives three
 * messages: the answer, then the transmitter and the receiver signal. Tests that go on to use a
 * slot assert that count first.
 */
#include "SlotTypes.h"

#include "slots/TrunkSlot.h"

namespace {

using C = LGCP::Command;
using Lines = std::vector<std::string>;
using TestSupport::StreamCapture;

class TrunkSlotTest : public SlotTypeTest {
protected:
    // The live slot of a factory's timeslot, or null.
    static TrunkSlot* SlotOn(TrunkFactory& factory, int timeslot) {
        for (Slot* slot : factory.GetSlots()) {
            // The factory lists its slots by their base type, so the cast is needed to reach the
            // timeslot; a slot of another type would be skipped.
            auto* const trunk = dynamic_cast<TrunkSlot*>(slot);
            if (trunk != nullptr && trunk->GetTrunkTimeSlot() == timeslot)
                return trunk;
        }
        return nullptr;
    }
};

// One create and what it must lead to. The factory is held by pointer because the test looks for
// the slot in the very object that serves the daemon.
struct TrunkCase {
    char const* name;
    LGCP::CreateParams params;
    TrunkFactory* factory;
    int channel;
    int trunk;
    int timeslot;
    char const* slotName;
};

// Found by GoogleTest through the argument's namespace; failure messages then show the case's name
// instead of the raw bytes of the struct.
void PrintTo(TrunkCase const& c, std::ostream* out) {
    *out << c.name;
}

class TrunkCreate : public TrunkSlotTest, public testing::WithParamInterface<TrunkCase> {};

TEST_P(TrunkCreate, NamesTheChannelOfItsTimeslotAndReportsBothSidesActive) {
    TrunkCase const& c = GetParam();
    std::string const tx = "4 transmitter active " + std::to_string(c.channel);
    std::string const rx = "4 receiver active " + std::to_string(c.channel);
    EXPECT_EQ((Lines{"success", tx, rx}), Brief(Create(4, c.params)));
    TrunkSlot const* const slot = SlotOn(*c.factory, c.timeslot);
    // Fatal, since the checks below dereference the slot.
    ASSERT_NE(nullptr, slot);
    EXPECT_EQ(4u, slot->GetNumber());
    EXPECT_EQ(c.channel, slot->GetTransmitChannel());
    EXPECT_EQ(c.channel, slot->GetReceiveChannel());
    EXPECT_EQ(c.trunk, slot->GetTrunk());
    EXPECT_EQ(c.timeslot, slot->GetTrunkTimeSlot());
    EXPECT_STREQ(c.slotName, slot->GetName());
}

// An E1 channel is 32 * trunk + timeslot, so trunk 1, timeslot 5 is 37 and trunk 3, timeslot 31 is
// 127. A basic rate trunk has 4 timeslots: 4 * 3 + 2 = 14, and 4 * 7 + 3 = 31. The names become
// part of the test names, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Timeslots, TrunkCreate,
    testing::Values(TrunkCase{"E1", Trunk(1, 5), &trunk1, 37, 1, 5, "trunk"},
                    TrunkCase{"E1First", Trunk(0, 0), &trunk0, 0, 0, 0, "trunk"},
                    TrunkCase{"E1Last", Trunk(3, 31), &trunk3, 127, 3, 31, "trunk"},
                    TrunkCase{"BasicRate", TrunkBRI(3, 2), &trunk_bri3, 14, 3, 2, "trunkBRI"},
                    TrunkCase{"BasicRateLast", TrunkBRI(7, 3), &trunk_bri7, 31, 7, 3, "trunkBRI"}),
    [](testing::TestParamInfo<TrunkCase> const& info) { return info.param.name; });

TEST_F(TrunkSlotTest, TimeslotsWithoutAFactoryAreRefused) {
    // Values past the highest ones that the table above accepts: basic rate timeslot 4 and trunk
    // 8, E1 trunks 4 and 255. By arithmetic alone, basic rate trunk 3, timeslot 4 would land on
    // channel 16, the first of trunk 4.
    for (LGCP::CreateParams const& params :
         {TrunkBRI(3, 4), TrunkBRI(8, 0), Trunk(4, 0), Trunk(255, 31)}) {
        EXPECT_EQ((Lines{"error " + std::to_string(insufficient)}), Brief(Create(4, params)))
            << params;
    }
}

TEST_F(TrunkSlotTest, NewerSlotOnTheTimeslotDestroysTheOlderSilently) {
    ASSERT_EQ(3u, Create(5, Trunk(1, 5)).size());
    std::vector<LGCP::Message> created;
    {
        // A capture of its own, confined to this block, so the comparison covers just what the
        // second create writes.
        StreamCapture lines(std::cerr);
        created = Create(6, Trunk(1, 5));
        EXPECT_EQ("trunk-slot: two slots require the same timeslot, remove old.\n"
                  " old slot 05:trunk\n",
                  lines.str());
    }
    EXPECT_EQ((Lines{"success", "6 transmitter active 37", "6 receiver active 37"}), Brief(created))
        << "nothing for the older slot";
    // The error slotNotExists shows that the older slot is gone from the manager and not just from
    // its factory.
    EXPECT_EQ((Lines{"error " + std::to_string(LGCP::ErrorCause::slotNotExists)}),
              Answer(5, CommandOf(C::destroy::id_)))
        << "its number is free";
    EXPECT_EQ(6u, SlotOn(trunk1, 5)->GetNumber());

    StreamCapture lines(std::cerr);
    ASSERT_EQ((Lines{"success"}), Answer(6, CommandOf(C::destroy::id_)));
    // The takeover message would appear here if the destroyed slot 6 were still listed for the
    // timeslot.
    ASSERT_EQ(3u, Create(7, Trunk(1, 5)).size());
    EXPECT_EQ("", lines.str()) << "a destroyed slot leaves its timeslot free";
}

TEST_F(TrunkSlotTest, BasicRateAndE1SlotsShareChannelNumbersUnchecked) {
    StreamCapture lines(std::cerr);
    // Both creates reach channel 14, as 32 * 0 + 14 and as 4 * 3 + 2. The takeover goes by a
    // factory's timeslot and not by the channel, so both slots stay.
    EXPECT_EQ((Lines{"success", "1 transmitter active 14", "1 receiver active 14"}),
              Brief(Create(1, Trunk(0, 14))));
    EXPECT_EQ((Lines{"success", "2 transmitter active 14", "2 receiver active 14"}),
              Brief(Create(2, TrunkBRI(3, 2))));
    EXPECT_EQ("", lines.str());
    EXPECT_NE(nullptr, SlotOn(trunk0, 14));
    EXPECT_NE(nullptr, SlotOn(trunk_bri3, 2));
}

TEST_F(TrunkSlotTest, SlotsJoinedBothWaysDriveEachOther) {
    ASSERT_EQ(3u, Create(1, Trunk(1, 5)).size());
    ASSERT_EQ(3u, Create(2, Trunk(2, 7)).size());
    EXPECT_EQ("success", Brief(ConnectSlots(1, 2).answer));
    EXPECT_EQ("success", Brief(ConnectSlots(2, 1).answer));
    // Slot 1 is on channel 37 and slot 2 on 32 * 2 + 7 = 71. Joining 1 to 2 makes 37 drive output
    // 71, and the second join adds the reverse direction.
    EXPECT_EQ(37, DrivenBy(71));
    EXPECT_EQ(71, DrivenBy(37));

    // Each slot gets its own disconnect, as the two directions were joined by separate commands.
    EXPECT_EQ((Lines{"success"}), Answer(2, CommandOf(C::disconnect::id_)));
    EXPECT_EQ((Lines{"success"}), Answer(1, CommandOf(C::disconnect::id_)));
    EXPECT_TRUE(Idle(71));
    EXPECT_TRUE(Idle(37));
}

TEST_F(TrunkSlotTest, SlotCommandsAreUnsupported) {
    ASSERT_EQ(3u, Create(1, Trunk(1, 5)).size());
    // A refusal leaves the slot in place, so one create serves all four commands; a lost slot
    // would show as slotNotExists instead of unsupported.
    for (int const command : {int{C::activate::id_}, int{C::deactivate::id_}, int{C::userData::id_},
                              int{C::ioctl::id_}}) {
        EXPECT_EQ((Lines{"error " + std::to_string(unsupported)}), Answer(1, CommandOf(command)))
            << command;
    }
}

} // namespace
