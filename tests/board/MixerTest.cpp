/*
 * Checks the simulated mixer by sending it requests on one descriptor and comparing the answers
 * with the state the Mixer object reports. Units are added and removed on the object, not by
 * request, so a test must add a unit before addressing its slots. Adding, removing and clearing
 * inputs then changes a summing point, which is read back as a list of input and gain pairs.
 */
#include "BoardTest.h"

#include "board/Requests.h"
#include "board/simulated/Mixer.h"

#include <cerrno>
#include <utility>
#include <vector>

namespace {

using board::sim::Mixer;

class MixerDevice : public BoardTest {
protected:
    int request(unsigned long code, board::mix_slot slot) { return board::ioctl(fd, code, &slot); }
    // Builds the record for a summing point, taking the input from the same unit as the point. An
    // input on another unit therefore needs a record written by hand. Removing uses this form too,
    // with the gain left at 0.
    int request(unsigned long code, board::mix_slot rx, int tx, int gain = 0) {
        board::mix_rx record{rx, {rx.dev_no, 0, tx}, gain};
        return board::ioctl(fd, code, &record);
    }

    Mixer& mixer = simulator.device<Mixer>();
    int fd = open(Mixer::node, O_RDONLY);
};

TEST_F(MixerDevice, EnumeratesUnitsInOrder) {
    mixer.addUnit(7, 32, 12);
    mixer.addUnit(2, 30, 8);
    std::vector<std::vector<int>> found;
    // The search starts below the lowest unit number. Each answer overwrites the record with the
    // next higher unit, so the same record carries the position: -1 gives 2, 2 gives 7, and 7 ends
    // with ENODEV.
    board::mix_unit_info info{-1, 0, 0, 0};
    while (board::ioctl(fd, board::MIX_ENUM, &info) == 0) {
        found.push_back({info.dev_no, info.tdm_channels, info.mixer_inputs});
    }
    EXPECT_EQ(errno, ENODEV);
    EXPECT_EQ((std::vector<std::vector<int>>{{2, 30, 8}, {7, 32, 12}}), found);

    mixer.removeUnit(2);
    info.dev_no = -1;
    ASSERT_EQ(board::ioctl(fd, board::MIX_ENUM, &info), 0);
    EXPECT_EQ(info.dev_no, 7);
}

TEST_F(MixerDevice, ChannelsHaveTimeslotsOfTheirOwn) {
    mixer.addUnit(1, 4, 2);
    mixer.addUnit(0, 4, 2);
    // Timeslots are handed out in the order units are added, not by unit number. Unit 1 came first
    // and takes offsets 0 to 3 for its four channels, so channel 0 of unit 0 lands on offset 4.
    EXPECT_EQ(request(board::MIX_TDM, {1, 0, 3}), Mixer::firstTimeslot + 3);
    EXPECT_EQ(request(board::MIX_TDM, {0, 0, 0}), Mixer::firstTimeslot + 4);
    EXPECT_EQ(mixer.timeslot(0, 0), Mixer::firstTimeslot + 4);

    const std::pair<const char*, board::mix_slot> missing[] = {{"unit", {5, 0, 0}},
                                                               {"channel", {1, 0, 4}},
                                                               {"negative channel", {1, 0, -1}},
                                                               {"type", {1, 1, 0}}};
    for (const auto& [what, slot] : missing) {
        EXPECT_EQ(request(board::MIX_TDM, slot), -1) << what;
        EXPECT_EQ(errno, EINVAL) << what;
        EXPECT_EQ(request(board::MIX_RX_CLEAR, slot), -1) << what;
        EXPECT_EQ(request(board::MIX_RX_ADD, slot, 0), -1) << what;
    }
    EXPECT_EQ(mixer.timeslot(1, 4), -1);
}

TEST_F(MixerDevice, SummingPointsKeepTheirInputsAndGains) {
    mixer.addUnit(3, 8, 4);
    const board::mix_slot point{3, 0, 5};
    ASSERT_EQ(request(board::MIX_RX_ADD, point, 1, 100), 0);
    ASSERT_EQ(request(board::MIX_RX_ADD, point, 2, -7), 0);
    // Adding an input that is already there replaces its gain, so the list below still has two
    // entries.
    ASSERT_EQ(request(board::MIX_RX_ADD, point, 1, 300), 0) << "a new gain";
    EXPECT_EQ((std::vector<Mixer::Input>{{1, 300}, {2, -7}}), mixer.point(3, 5));
    EXPECT_TRUE(mixer.point(3, 4).empty());

    EXPECT_EQ(request(board::MIX_RX_ADD, point, 8, 1), -1) << "an input the unit lacks";
    mixer.addUnit(4, 8, 4);
    board::mix_rx otherUnit{point, {4, 0, 1}, 1};
    EXPECT_EQ(board::ioctl(fd, board::MIX_RX_ADD, &otherUnit), -1) << "an input of another unit";

    // The gain sent here is 0 while the stored one is 300: the input alone decides what is
    // removed.
    ASSERT_EQ(request(board::MIX_RX_REMOVE, point, 1), 0);
    EXPECT_EQ((std::vector<Mixer::Input>{{2, -7}}), mixer.point(3, 5));
    EXPECT_EQ(request(board::MIX_RX_REMOVE, point, 1), -1);
    EXPECT_EQ(errno, ENOENT);

    // Input 2 is still present, so clearing has two inputs to drop.
    ASSERT_EQ(request(board::MIX_RX_ADD, point, 3, 9), 0);
    ASSERT_EQ(request(board::MIX_RX_CLEAR, point), 0);
    EXPECT_TRUE(mixer.point(3, 5).empty());

    mixer.addUnit(3, 8, 4);
    EXPECT_TRUE(mixer.point(3, 5).empty()) << "a unit added again starts empty";
}

} // namespace
