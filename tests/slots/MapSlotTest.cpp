/*
 * Tests the map slot, which ties a slot number to a transmit channel, a receive channel, both or
 * neither on numbered buses. The tests create slots through the helpers inherited from
 * SlotTypeTest, compare the answer and the activation signals as short text, and then look at
 * which board channels are driven or disabled. The channel numbers expected are 8192 + bus * 128 +
 * channel, while the log prints the same number without the 8192. Takeovers and switch-offs show
 * up on std::cerr and std::clog, so those streams are captured around the step concerned.
 */
#include "SlotTypes.h"

namespace {

using C = LGCP::Command;
using Lines = std::vector<std::string>;
using TestSupport::StreamCapture;

class MapSlotTest : public SlotTypeTest {
protected:
    struct Bus {
        int bus;
        int channel;
    };
    // A direction passed as std::nullopt stays unselected in the parameters. That differs from bus
    // 0, channel 0, which is a real channel with the number 8192.
    static LGCP::CreateParams Map(std::optional<Bus> transmitter, std::optional<Bus> receiver) {
        LGCP::CreateParams params;
        auto& map = params.select_map();
        if (transmitter) {
            map.set_transmitter().set_bus(transmitter->bus);
            map.set_transmitter().set_channel(transmitter->channel);
        }
        if (receiver) {
            map.set_receiver().set_bus(receiver->bus);
            map.set_receiver().set_channel(receiver->channel);
        }
        return params;
    }
};

// The answer comes first, then a signal for each channel given, the receiver's before the
// transmitter's although Map takes the transmitter first. Bus 2, channel 7 gives 8192 + 2 * 128 +
// 7 = 8455, and bus 15, channel 127 gives 8192 + 1920 + 127 = 10239.
TEST_F(MapSlotTest, ChannelsOfBothBusesReceiverFirst) {
    EXPECT_EQ((Lines{"success", "1 receiver active 8455", "1 transmitter active 8325"}),
              Brief(Create(1, Map(Bus{1, 5}, Bus{2, 7}))));
    EXPECT_EQ((Lines{"success", "2 transmitter active 10239"}),
              Brief(Create(2, Map(Bus{15, 127}, std::nullopt))));
    EXPECT_EQ((Lines{"success", "3 receiver active 8192"}),
              Brief(Create(3, Map(std::nullopt, Bus{0, 0}))));
}

TEST_F(MapSlotTest, NewerSlotOnTheReceiveChannelDestroysTheOlder) {
    ASSERT_EQ(3u, Create(1, Map(Bus{1, 5}, Bus{2, 7})).size());
    // The channel is driven beforehand so that the Disabled check further down shows an effect of
    // the takeover.
    Drive(8455);
    std::vector<LGCP::Message> created;
    {
        StreamCapture lines(std::cerr);
        StreamCapture progress(std::clog);
        // The new create succeeds and the holder gives way. The new slot prints as "na" even
        // though it is created as number 2, and map channel 263 is 2 * 128 + 7.
        created = Create(2, Map(std::nullopt, Bus{2, 7}));
        EXPECT_EQ("map-slot: two slots require the same ipc-slot, remove old.\n"
                  "new slot na:map <-> old slot 01:map\n",
                  lines.str());
        EXPECT_EQ(1u, Count(progress.str(), "map: disable map channel 263\n")) << progress.str();
    }
    EXPECT_EQ((Lines{"success", "2 receiver active 8455"}), Brief(created));
    EXPECT_TRUE(Disabled(8455));
    // Slot 1 is gone as a whole, not just stripped of its receive channel, so a command to it
    // finds no slot.
    EXPECT_EQ((Lines{"error " + std::to_string(LGCP::ErrorCause::slotNotExists)}),
              Answer(1, CommandOf(C::destroy::id_)));

    // The older slot's transmit channel went with it.
    StreamCapture lines(std::cerr);
    // An entry left behind for bus 1, channel 5 would print the takeover lines again, so silence
    // shows that it was released.
    ASSERT_EQ(2u, Create(3, Map(Bus{1, 5}, std::nullopt)).size());
    EXPECT_EQ("", lines.str());
}

// Slot 1 transmits on bus 1, channel 5 and slot 2 asks to receive on it. That still counts as a
// clash: the direction is no part of what identifies a bus channel.
TEST_F(MapSlotTest, OneSlotPerBusChannelAcrossDirections) {
    ASSERT_EQ(3u, Create(1, Map(Bus{1, 5}, Bus{2, 7})).size());
    StreamCapture lines(std::cerr);
    ASSERT_EQ(2u, Create(2, Map(std::nullopt, Bus{1, 5})).size());
    EXPECT_EQ("map-slot: two slots require the same ipc-slot, remove old.\n"
              "new slot na:map <-> old slot 01:map\n",
              lines.str());
}

TEST_F(MapSlotTest, SlotWithNeitherChannelReportsNothingAndCannotBeJoined) {
    EXPECT_EQ((Lines{"success"}), Brief(Create(1, Map(std::nullopt, std::nullopt))));
    ASSERT_EQ(3u, Create(2, Map(Bus{1, 5}, Bus{2, 7})).size());
    // Both orders are tried because slot 1 lacks a stream in either role, and each role has its
    // own error text.
    EXPECT_EQ("error " + std::to_string(connectFail), Brief(ConnectSlots(1, 2).answer));
    EXPECT_EQ("error " + std::to_string(connectFail), Brief(ConnectSlots(2, 1).answer));
    EXPECT_NE(std::string::npos, errors.str().find("slot 01:map don't have output stream to"));
    EXPECT_NE(std::string::npos, errors.str().find("slot 01:map don't have input stream from"));

    // Bus 0, channel 0 is what a missing receiver would turn into if it were read as zeros.
    // Driving it first lets the destroy show that it leaves this channel alone.
    Drive(8192);
    StreamCapture progress(std::clog);
    ASSERT_EQ((Lines{"success"}), Answer(1, CommandOf(C::destroy::id_)));
    EXPECT_TRUE(Driven(8192));
    EXPECT_EQ(std::string::npos, progress.str().find("map: disable")) << progress.str();
}

TEST_F(MapSlotTest, SlotsJoinThroughTheirBusChannels) {
    ASSERT_EQ(3u, Create(1, Map(Bus{1, 5}, Bus{2, 7})).size());
    ASSERT_EQ(3u, Create(2, Map(Bus{3, 1}, Bus{3, 2})).size());
    EXPECT_EQ("success", Brief(ConnectSlots(1, 2).answer));
    // The join crosses directions: 8578 is the receive channel of slot 2 (8192 + 3 * 128 + 2), and
    // it is driven by 8325, the transmit channel of slot 1.
    EXPECT_EQ(8325, DrivenBy(8578));
}

TEST_F(MapSlotTest, OnlyTheReceiveChannelIsSwitchedOff) {
    ASSERT_EQ(2u, Create(1, Map(Bus{1, 5}, std::nullopt)).size());
    Drive(8325);
    StreamCapture progress(std::clog);
    ASSERT_EQ((Lines{"success"}), Answer(1, CommandOf(C::destroy::id_)));
    // Still driven after the destroy, because the slot held 8325 as its transmitter.
    EXPECT_TRUE(Driven(8325));
    EXPECT_EQ(std::string::npos, progress.str().find("map: disable")) << progress.str();
}

TEST_F(MapSlotTest, OneChannelForBothDirectionsIsHeldOnce) {
    std::vector<LGCP::Message> created;
    {
        StreamCapture lines(std::cerr);
        // Both directions lead to the same entry, so the slot comes upon itself while registering.
        // Treating that as a clash would start a takeover against the slot being created.
        created = Create(1, Map(Bus{4, 9}, Bus{4, 9}));
        EXPECT_EQ("", lines.str()) << "the slot never meets itself";
    }
    EXPECT_EQ((Lines{"success", "1 receiver active 8713", "1 transmitter active 8713"}),
              Brief(created));

    Drive(8713);
    {
        StreamCapture lines(std::cerr);
        StreamCapture progress(std::clog);
        ASSERT_EQ((Lines{"success"}), Answer(1, CommandOf(C::destroy::id_)));
        EXPECT_EQ("", lines.str());
        // The first count takes in a disable line for whatever channel, the second just the one
        // for 521 = 4 * 128 + 9. Both being 1 means a single switch-off, although the channel
        // serves two directions.
        EXPECT_EQ(1u, Count(progress.str(), "map: disable")) << progress.str();
        EXPECT_EQ(1u, Count(progress.str(), "map: disable map channel 521\n"));
    }
    EXPECT_TRUE(Disabled(8713));

    StreamCapture lines(std::cerr);
    ASSERT_EQ(2u, Create(2, Map(Bus{4, 9}, std::nullopt)).size());
    EXPECT_EQ("", lines.str()) << "the entry was freed";
}

} // namespace
