/*
 * Puts the simulated DTMF and DSP devices under test from both ends: requests enter through
 * board::ioctl on an opened node, while the device object plays the hardware and raises events.
 * Raised events queue as records on the descriptor, and readAll drains them for comparison. An
 * enable has to come before the event that should carry its id, because the device looks up the id
 * for the timeslot and event it reports. Settings are checked on the device object after the
 * request that changed them.
 */
#include "BoardTest.h"

#include "board/Requests.h"
#include "board/simulated/Dsp.h"
#include "board/simulated/Dtmf.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using board::sim::Dsp;
using board::sim::Dtmf;

// Reads records of one kind until the device has none left.
template <typename Record>
std::vector<Record> readAll(int fd) {
    std::vector<Record> records;
    Record record;
    ssize_t n;
    // A record counts at its full size alone. The descriptor must be non-blocking, or the read
    // after the last record would wait. A short record ends the loop too, but then n is not -1 and
    // the expectation below fails.
    while ((n = board::read(fd, &record, sizeof record)) == static_cast<ssize_t>(sizeof record)) {
        records.push_back(record);
    }
    EXPECT_EQ(n, -1);
    EXPECT_EQ(errno, EAGAIN);
    return records;
}

class DtmfTest : public BoardTest {
protected:
    void SetUp() override {
        fd = open(Dtmf::node, O_RDONLY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
    }

    Dtmf& dtmf = simulator.device<Dtmf>();
    int fd = -1;
};

TEST_F(DtmfTest, EventsCarryTheIdOfTheDetectorEnable) {
    // Timeslot 12 gets id 7, which the detector's events must bring back.
    board::dtmf_enable enable{12, 7};
    ASSERT_EQ(board::ioctl(fd, board::DTMF_ENABLE_DETECTOR, &enable), 0);
    EXPECT_TRUE(dtmf.timeslot(12).detector);

    EXPECT_EQ(dtmf.detect(12, 5, 1000), 1u);
    EXPECT_EQ(dtmf.detect(12, 11, 1100), 1u);
    EXPECT_EQ(dtmf.detect(3, 1, 1200), 1u); // a timeslot nobody switched on
    EXPECT_EQ(events(fd, POLLIN), POLLIN);

    // The records come in the order they were raised. The third is from timeslot 3, where no
    // enable left an id, so it carries 0.
    const auto records = readAll<board::tonec_event>(fd);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].code, 5u);
    EXPECT_EQ(records[0].timeslot, 12u);
    EXPECT_EQ(records[0].timestamp, 1000u);
    EXPECT_EQ(records[0].id, 7u);
    EXPECT_EQ(records[1].code, 11u);
    EXPECT_EQ(records[2].id, 0u);

    // The disable takes the timeslot itself as the argument, where the enable takes a pointer to a
    // record.
    ASSERT_EQ(board::ioctl(fd, board::DTMF_DISABLE_DETECTOR, 12), 0);
    EXPECT_FALSE(dtmf.timeslot(12).detector);
}

TEST_F(DtmfTest, SwitchesTakeTheTimeslotByValue) {
    struct Case {
        unsigned long on;
        unsigned long off;
        // A pointer to member lets one loop check three switches, each against its own flag.
        bool Dtmf::Timeslot::*flag;
    } cases[] = {
        {board::CHANNEL_LMS_ON, board::CHANNEL_LMS_OFF, &Dtmf::Timeslot::echoCanceller},
        {board::DTMF_REJECTION_ENABLE, board::DTMF_REJECTION_DISABLE, &Dtmf::Timeslot::rejection},
        {board::IVA_DETECTOR_ENABLE, board::IVA_DETECTOR_DISABLE, &Dtmf::Timeslot::iva},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(board::ioctl(fd, c.on, 40), 0);
        EXPECT_TRUE(dtmf.timeslot(40).*c.flag);
        // The neighbouring timeslot shows that the switch reached timeslot 40 and did not spill
        // over.
        EXPECT_FALSE(dtmf.timeslot(41).*c.flag);
        ASSERT_EQ(board::ioctl(fd, c.off, 40), 0);
        EXPECT_FALSE(dtmf.timeslot(40).*c.flag);
    }
    // Timeslots count from 0, so the number of timeslots is the first value out of range.
    EXPECT_EQ(board::ioctl(fd, board::CHANNEL_LMS_ON, Dtmf::timeslots), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(DtmfTest, RecordsAreKept) {
    // The first value is the timeslot and the rest are told apart by value: silence is the fourth,
    // 30. Distinct numbers expose swapped fields.
    board::dtmf_configure thresholds{2, 10, 20, 30, 40};
    board::dtmf_dial dial{2, 425, 0, 2048, 2048};
    board::iva_configure iva{2, -30};
    board::selcal_dial selcal{2, 12000, {'A', 'B', 'C', 'D'}, {}};
    ASSERT_EQ(board::ioctl(fd, board::DTMF_CONFIGURE_DETECTOR, &thresholds), 0);
    ASSERT_EQ(board::ioctl(fd, board::DTMF_DIAL, &dial), 0);
    ASSERT_EQ(board::ioctl(fd, board::IVA_CONFIGURE_DETECTOR, &iva), 0);
    ASSERT_EQ(board::ioctl(fd, board::SELCAL_DIAL, &selcal), 0);

    // This is a copy, so it has to be taken after the four requests.
    const auto ts = dtmf.timeslot(2);
    EXPECT_EQ(ts.thresholds.silence, 30u);
    EXPECT_EQ(ts.generator.freq1, 425);
    EXPECT_EQ(ts.generator.amp2, 2048);
    EXPECT_EQ(ts.ivaLevel, -30);
    // Four signs are compared by length, with no terminator expected.
    EXPECT_EQ(std::memcmp(ts.selcal.signs, "ABCD", 4), 0);

    // The device is opened for reading only.
    EXPECT_EQ(board::write(fd, &dial, sizeof dial), -1);
    EXPECT_EQ(errno, EBADF);
}

class DspTest : public BoardTest {
protected:
    void SetUp() override {
        fd = open(Dsp::node);
        ASSERT_GE(fd, 0);
    }

    // Serves both DSPROC_ENABLE and DSPROC_DISABLE, which share one record. The result is that of
    // the ioctl, so a refusal gives -1 and leaves errno for the caller.
    int enable(unsigned long request, std::uint32_t timeslot, std::uint32_t id,
               std::uint32_t mask) {
        board::dsproc_enable r{timeslot, id, mask};
        return board::ioctl(fd, request, &r);
    }

    Dsp& dsp = simulator.device<Dsp>();
    int fd = -1;
};

TEST_F(DspTest, EventsCarryTheIdOfTheFeaturesEnable) {
    ASSERT_EQ(enable(board::DSPROC_ENABLE, 9, 3, board::DSPROC_VAD | board::DSPROC_BSS), 0);
    // A second enable adds to the features already on and leaves their id alone: VAD and BSS keep
    // id 3, SD gets id 4.
    ASSERT_EQ(enable(board::DSPROC_ENABLE, 9, 4, board::DSPROC_SD), 0);
    EXPECT_EQ(dsp.timeslot(9).features, board::DSPROC_VAD | board::DSPROC_BSS | board::DSPROC_SD);

    float score = 0.75f;
    std::uint32_t scoreBits;
    // report takes integers, so the score travels as its bit pattern: 0.75f is 0x3F400000. A plain
    // conversion would turn it into 0.
    std::memcpy(&scoreBits, &score, sizeof score);
    dsp.report(9, board::DSPROC_VAD, 0x3, 1, 0);
    dsp.report(9, board::DSPROC_SD, 1);
    dsp.report(9, board::DSPROC_BSS, scoreBits);
    dsp.report(9, board::DSPROC_FLAGS, 1u << 29, 1u << 29);

    const auto records = readAll<board::dsproc_event>(fd);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].id, 3u);
    EXPECT_EQ(records[0].a, 0x3u);
    EXPECT_EQ(records[0].b, 1u);
    EXPECT_EQ(records[1].id, 4u);
    EXPECT_EQ(records[2].id, 3u);
    board::dsproc_bss_event bss;
    // The score's bits start at field a, so the typed body is copied from there.
    std::memcpy(&bss, &records[2].a, sizeof bss);
    EXPECT_EQ(bss.score, 0.75f);
    EXPECT_EQ(records[3].type, board::DSPROC_FLAGS);
    // DSPROC_FLAGS was in neither enable mask, so its event has id 0.
    EXPECT_EQ(records[3].id, 0u);

    // Disabling clears the bits of the mask and leaves the other features on.
    ASSERT_EQ(enable(board::DSPROC_DISABLE, 9, 0, board::DSPROC_VAD), 0);
    EXPECT_EQ(dsp.timeslot(9).features, board::DSPROC_BSS | board::DSPROC_SD);
}

TEST_F(DspTest, ConfigurationsAndVersion) {
    // The version is the result of the ioctl itself, with no record passed.
    EXPECT_EQ(board::ioctl(fd, board::DSPROC_VERSION), 2);
    dsp.setVersion(1);
    EXPECT_EQ(board::ioctl(fd, board::DSPROC_VERSION), 1);

    // The type field says which member of body is filled in.
    board::dsproc_configure filter{5, board::DSPROC_TONE_FILTER, {}};
    filter.body.tone_filter = {2100, 1, 0, 400, 20};
    ASSERT_EQ(board::ioctl(fd, board::DSPROC_CONFIGURE, &filter), 0);
    board::dsproc_configure gain{5, board::DSPROC_RX_GAIN, {}};
    gain.body.rx_gain_dB = -6;
    ASSERT_EQ(board::ioctl(fd, board::DSPROC_CONFIGURE, &gain), 0);

    // Configurations are kept by type, so the gain set second does not displace the tone filter of
    // the same timeslot.
    const auto configs = dsp.timeslot(5).configs;
    EXPECT_EQ(configs.at(board::DSPROC_TONE_FILTER).body.tone_filter.freq, 2100);
    EXPECT_EQ(configs.at(board::DSPROC_TONE_FILTER).body.tone_filter.det_lvl_dB, 20);
    EXPECT_EQ(configs.at(board::DSPROC_RX_GAIN).body.rx_gain_dB, -6);
}

TEST_F(DspTest, RequestsTheDspRefuses) {
    // A configuration names exactly one type, since it has one body; two joined bits are refused.
    board::dsproc_configure twoTypes{5, board::DSPROC_VAD | board::DSPROC_SD, {}};
    board::dsproc_configure flags{5, board::DSPROC_FLAGS, {}};
    board::dsproc_configure timeslot{Dsp::timeslots, board::DSPROC_SD, {}};
    EXPECT_EQ(board::ioctl(fd, board::DSPROC_CONFIGURE, &twoTypes), -1);
    EXPECT_EQ(board::ioctl(fd, board::DSPROC_CONFIGURE, &flags), -1);
    EXPECT_EQ(board::ioctl(fd, board::DSPROC_CONFIGURE, &timeslot), -1);
    EXPECT_EQ(enable(board::DSPROC_ENABLE, 5, 1, 0), -1);
    EXPECT_EQ(enable(board::DSPROC_ENABLE, 5, 1, 0x200), -1);
    EXPECT_EQ(errno, EINVAL);
    // The refused requests must leave no trace on timeslot 5.
    EXPECT_TRUE(dsp.timeslot(5).configs.empty());
}

} // namespace
