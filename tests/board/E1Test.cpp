/*
 * Checks the E1 maintenance device and the CAS driver through the records and plain values their
 * requests exchange. The maintenance tests set trunk state on the device object and read it back
 * at fixed byte offsets. The CAS tests open a trunk first, because channels and changes on a trunk
 * without CAS are refused or dropped. Line changes then arrive as records on the same descriptor
 * that takes the requests.
 */
#include "BoardTest.h"

#include "board/Requests.h"
#include "board/simulated/Cas.h"
#include "board/simulated/Maintenance.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

using board::sim::Cas;
using board::sim::Maintenance;

// The offset is in bytes. Reading by offset rather than by field name pins the layout of the
// record, and memcpy avoids an unaligned or aliased access.
std::int32_t wordAt(const board::e1_sync_status& status, std::size_t offset) {
    std::int32_t word;
    std::memcpy(&word, reinterpret_cast<const char*>(&status) + offset, sizeof word);
    return word;
}

using E1Test = BoardTest;

TEST_F(E1Test, StatusRecordOfEachTrunk) {
    auto& maintenance = simulator.device<Maintenance>();
    // The five counters get different values, so a swapped pair shows: 1 is expected at byte 36, 2
    // at 40, up to 5 at 52, and the state at 76.
    maintenance.trunk(2) = {Maintenance::lossCarrier, 1, 2, 3, 4, 5};
    const int fd = open(Maintenance::node);

    for (int trunk = 0; trunk < Maintenance::trunks; ++trunk) {
        // A cleared record for each trunk keeps the answer for trunk 2 from showing up under trunk
        // 3.
        board::e1_sync_status status{};
        status.trunk = trunk;
        ASSERT_EQ(board::ioctl(fd, board::E1_SYNC_STATUS, &status), 0);
        const bool down = trunk == 2;
        EXPECT_EQ(wordAt(status, 0), trunk);
        EXPECT_EQ(wordAt(status, 36), down ? 1 : 0);
        EXPECT_EQ(wordAt(status, 40), down ? 2 : 0);
        EXPECT_EQ(wordAt(status, 44), down ? 3 : 0);
        EXPECT_EQ(wordAt(status, 48), down ? 4 : 0);
        EXPECT_EQ(wordAt(status, 52), down ? 5 : 0);
        EXPECT_EQ(wordAt(status, 76), down ? Maintenance::lossCarrier : Maintenance::normal);
    }

    board::e1_sync_status status{};
    status.trunk = 4;
    EXPECT_EQ(board::ioctl(fd, board::E1_SYNC_STATUS, &status), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(E1Test, ClockMaskAndSourceTakenByValue) {
    auto& maintenance = simulator.device<Maintenance>();
    const int fd = open(Maintenance::node);
    EXPECT_EQ(board::ioctl(fd, board::E1_SET_TCLK, 0x4), 0);
    EXPECT_EQ(maintenance.tclk(), 0x4u);
    EXPECT_EQ(board::ioctl(fd, board::E1_SELECT_CLOCK, 2), 0);
    EXPECT_EQ(maintenance.clockSource(), 2);
    // The log keeps the argument of a by-value request, and its last entry is the clock selection.
    EXPECT_EQ(simulator.requests().back().value, 2u);
}

class CasTest : public BoardTest {
protected:
    void SetUp() override {
        fd = open(Cas::node);
        ASSERT_GE(fd, 0);
    }

    // One request both opens and closes a channel: close is 0 to open it with the bits in tx, 1 to
    // close it.
    int channel(int trunk, int timeslot, int tx, int close) {
        board::cas_channel_request r{{trunk, timeslot, 0, static_cast<std::uint8_t>(tx), {}},
                                     close};
        return board::ioctl(fd, board::CAS_CHANNEL, &r);
    }

    board::cas_channel get(int trunk, int timeslot) {
        board::cas_channel r{trunk, timeslot, 0, 0, {}};
        // An ASSERT macro would not compile here, as it needs a function returning void.
        EXPECT_EQ(board::ioctl(fd, board::CAS_GET, &r), 0);
        return r;
    }

    Cas& cas = simulator.device<Cas>();
    int fd = -1;
};

TEST_F(CasTest, ChannelsOfAnOpenTrunk) {
    ASSERT_EQ(board::ioctl(fd, board::CAS_OPEN_TRUNK, 1), 0);
    EXPECT_TRUE(cas.trunkOpen(1));

    // Four signalling bits are kept: 0x1D becomes 0x0D, and 0x19 below becomes 0x09.
    ASSERT_EQ(channel(1, 5, 0x1D, 0), 0);
    EXPECT_EQ(get(1, 5).tx, 0x0D);
    board::cas_channel set{1, 5, 0, 0x19, {}};
    ASSERT_EQ(board::ioctl(fd, board::CAS_SET, &set), 0);
    EXPECT_EQ(cas.channel(1, 5).tx, 0x09);

    ASSERT_EQ(channel(1, 5, 0, 1), 0);
    EXPECT_FALSE(cas.channel(1, 5).open);

    ASSERT_EQ(board::ioctl(fd, board::CAS_CLOSE_TRUNK, 1), 0);
    EXPECT_FALSE(cas.trunkOpen(1));
}

TEST_F(CasTest, RequestsTheDriverRefuses) {
    // With trunk 0 open, the cases on it fail for their timeslot or closed channel and not for the
    // trunk.
    ASSERT_EQ(board::ioctl(fd, board::CAS_OPEN_TRUNK, 0), 0);
    board::cas_channel set{0, 7, 0, 1, {}};
    struct Case {
        const char* what;
        // The requests run while the array is filled, in the order listed; the loop judges the
        // stored results. Timeslots 0 and 16 carry framing and signalling on an E1 trunk, and 31
        // is the last one.
        int result;
    } cases[] = {
        {"trunk 4", board::ioctl(fd, board::CAS_OPEN_TRUNK, 4)},
        {"close of a trunk without CAS", board::ioctl(fd, board::CAS_CLOSE_TRUNK, 2)},
        {"channel on a trunk without CAS", channel(2, 5, 1, 0)},
        {"timeslot 0", channel(0, 0, 1, 0)},
        {"timeslot 16", channel(0, 16, 1, 0)},
        {"timeslot 32", channel(0, 32, 1, 0)},
        {"close of a closed channel", channel(0, 5, 0, 1)},
        {"set of a closed channel", board::ioctl(fd, board::CAS_SET, &set)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, -1) << c.what;
    }
}

TEST_F(CasTest, ChangesAreReadAsEventRecords) {
    ASSERT_EQ(board::ioctl(fd, board::CAS_OPEN_TRUNK, 3), 0);
    ASSERT_EQ(channel(3, 9, 0x0B, 0), 0);

    EXPECT_EQ(cas.change(3, 9, 0x05), 1u);
    // Timeslot 10 was not opened as a channel, yet its change is delivered: an open trunk is
    // enough.
    EXPECT_EQ(cas.change(3, 10, 0x1F), 1u);
    EXPECT_EQ(cas.change(0, 9, 0x01), 0u); // no CAS on trunk 0
    EXPECT_EQ(get(3, 10).rx, 0x0F);

    board::cas_channel event{};
    // A whole record is 12 bytes, and one read returns one record although two are waiting.
    ASSERT_EQ(board::read(fd, &event, sizeof event), 12);
    EXPECT_EQ(event.path, 3);
    EXPECT_EQ(event.timeslot, 9);
    EXPECT_EQ(event.rx, 0x05);
    // The event also carries the bits sent on the channel, here those it was opened with.
    EXPECT_EQ(event.tx, 0x0B);
    ASSERT_EQ(board::read(fd, &event, sizeof event), 12);
    EXPECT_EQ(event.timeslot, 10);
    EXPECT_EQ(board::read(fd, &event, sizeof event), -1);
    EXPECT_EQ(errno, EAGAIN);

    // A short record, as a test of the reader may need.
    EXPECT_EQ(cas.broadcast(&event, 8), 1u);
    // The short record comes back at its own length of 8 bytes.
    EXPECT_EQ(board::read(fd, &event, sizeof event), 8);
}

} // namespace
