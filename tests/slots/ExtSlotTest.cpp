/*
 * Creates slots from a transmit and a receive channel number, joins them to a trunk slot and
 * checks which channel drives which. Create switches on the transmit side alone; the receive side
 * works only between activate and deactivate, and a join towards the slot fails before activation.
 * The numbers reported are 8192 plus the channel given, so 5 and 6 become 8197 and 8198.
 */
#include "SlotTypes.h"

#include <climits>

namespace {

using C = LGCP::Command;
using Lines = std::vector<std::string>;

class ExtSlotTest : public SlotTypeTest {};

TEST_F(ExtSlotTest, TransmitsAtOnceAndReceivesOnlyWhileActivated) {
    EXPECT_EQ((Lines{"success", "1 transmitter active 8197"}), Brief(Create(1, Ext(5, 6))));
    ASSERT_EQ(3u, Create(2, Trunk(1, 5)).size());
    EXPECT_EQ("error " + std::to_string(connectFail), Brief(ConnectSlots(2, 1).answer));
    EXPECT_NE(std::string::npos, errors.str().find("slot 01:bri don't have input stream from"));

    EXPECT_EQ((Lines{"1 receiver active 8198", "success"}), Answer(1, CommandOf(C::activate::id_)));
    EXPECT_TRUE(Idle(8198));
    EXPECT_EQ("success", Brief(ConnectSlots(2, 1).answer));
    EXPECT_EQ(37, DrivenBy(8198));
    EXPECT_EQ("success", Brief(ConnectSlots(1, 2).answer));
    EXPECT_EQ(8197, DrivenBy(37));

    EXPECT_EQ((Lines{"1 receiver inactive", "success"}), Answer(1, CommandOf(C::deactivate::id_)));
    EXPECT_TRUE(Disabled(8198));
    EXPECT_EQ(nullptr, ExtFactory::instance().GetSlots().front()->GetSource())
        << "deactivation takes the slot off its source";

    // The second activate starts idle: the earlier join from 37 is not restored.
    EXPECT_EQ((Lines{"1 receiver active 8198", "success"}), Answer(1, CommandOf(C::activate::id_)));
    EXPECT_TRUE(Idle(8198));
    EXPECT_EQ((Lines{"success"}), Answer(1, CommandOf(C::destroy::id_)));
    EXPECT_TRUE(Disabled(8198));
}

TEST_F(ExtSlotTest, DestroyWithoutActivationSwitchesTheReceiveChannelOff) {
    ASSERT_EQ(2u, Create(1, Ext(0, 2047)).size());
    // Driven first, so that finding 8192 + 2047 = 10239 disabled afterwards is the destroy's
    // doing.
    Drive(10239);
    EXPECT_EQ((Lines{"success"}), Answer(1, CommandOf(C::destroy::id_)));
    EXPECT_TRUE(Disabled(10239));
}

TEST_F(ExtSlotTest, ChannelsThatNameNoBusChannelAreRefused) {
    // Both numbers must lie in 0 to 2047. INT_MAX would overflow an int if the 8192 were added
    // before the range check.
    for (auto const& [transmitter, receiver] :
         {std::pair{5, 2048}, std::pair{5, -1}, std::pair{2048, 6}, std::pair{-1, 6},
          std::pair{INT_MAX, 6}, std::pair{5, INT_MIN}}) {
        EXPECT_EQ((Lines{"error " + std::to_string(insufficient)}),
                  Brief(Create(1, Ext(transmitter, receiver))))
            << transmitter << " " << receiver;
    }
}

} // namespace
