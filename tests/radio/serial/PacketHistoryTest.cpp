/*
 * Checks the ring buffer that keeps the latest bus records with their times, and the copy
 * functions for configuration and keep-alive records. A history must get its slots from
 * malloc_packet_history before records can be added; index then names the slot to be written next,
 * and searches run backwards from the one before it. The copy tests fill fields on both sides of
 * the line between what is copied and what is left out.
 */
#include "radio/serial/PacketHistory.h"
#include "radio/serial/UnitBus.h"

#include <gtest/gtest.h>

namespace {

s_data_cmd message(u16 id, u8 src = 0) {
    s_data_cmd r{};
    r.msgID = id;
    r.srcAddr = src;
    return r;
}

class PacketHistoryTest : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so the slots allocated in one test are released
    // here before the next begins.
    ~PacketHistoryTest() override { free_packet_history(&history); }
    s_packet_history history;
    double const now = 1.5;
};

TEST_F(PacketHistoryTest, RingOfThree) {
    ASSERT_EQ(malloc_packet_history(&history, 3), 3);
    s_data_cmd const records[] = {message(GW_GET_ID, 1), message(DLI_SET_ID, 2),
                                  message(GW_GET_ID, 3), message(ALI_SET_ID, 4)};
    // The returned number is the next slot, not the one just filled: the records go to slots 0, 1,
    // 2 and again 0, where the fourth replaces the first.
    int const results[] = {1, 2, 0, 1};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(add_packet_history(&history, &records[i], &now), results[i]);
    EXPECT_EQ(history.index, 1);
    EXPECT_EQ(history.items[0].cmd.msgID, ALI_SET_ID);
    EXPECT_EQ(history.items[1].cmd.msgID, DLI_SET_ID);
    EXPECT_EQ(history.items[2].cmd.srcAddr, 3);
    EXPECT_EQ(history.items[0].time, 1.5);

    EXPECT_EQ(find_by_id_packet_history(&history, DLI_SET_ID), &history.items[1]);
    EXPECT_EQ(find_by_id_packet_history(&history, GW_GET_ID), &history.items[2]);
    // The id is compared by its low 16 bits, so the extra 0x10000 changes nothing.
    EXPECT_EQ(find_by_id_packet_history(&history, 0x10000 | GW_GET_ID), &history.items[2]);
    EXPECT_EQ(find_by_id_packet_history(&history, GW_SET_CONFIG), nullptr);

    // Status and sequence take no part; depth limits the search to the newest slots.
    s_data_cmd b = records[1];
    b.cmdStatus = CONVERT_BAD_CRC;
    b.msgSeqNum = 99;
    // From newest to oldest the slots are 0, 2, 1. The record in slot 1 is the third looked at, so
    // depth 2 stops too early, and depth 0 means the whole ring.
    EXPECT_EQ(find_packet_history(&history, &b, 0), 1);
    EXPECT_EQ(find_packet_history(&history, &b, 2), -1);
    EXPECT_EQ(find_packet_history(&history, &b, 3), 1);
    // Slot 2 has the same id but srcAddr 3 instead of 1, so it is no match.
    EXPECT_EQ(find_packet_history(&history, &records[0], 0), -1);
}

TEST_F(PacketHistoryTest, FreshAndBrokenHistories) {
    s_data_cmd const r = message(GW_GET_NUMBER);
    EXPECT_EQ(add_packet_history(&history, &r, &now), -1);
    EXPECT_EQ(find_packet_history(&history, &r, 0), -1);
    EXPECT_EQ(find_by_id_packet_history(&history, 0), nullptr);

    ASSERT_EQ(malloc_packet_history(&history, 4), 4);
    // The empty newest slot matches id 0, and GW_GET_NUMBER dumps to nothing like it.
    EXPECT_EQ(find_by_id_packet_history(&history, 0), &history.items[3]);
    EXPECT_EQ(find_packet_history(&history, &r, 0), 3);
    EXPECT_EQ(add_packet_history(&history, nullptr, &now), -1);
    EXPECT_EQ(add_packet_history(&history, &r, nullptr), -1);

    history.index = 7;
    ASSERT_EQ(malloc_packet_history(&history, 4), 4);
    EXPECT_EQ(history.index, 7);
    // Index 7 lies outside the four slots and survives the allocation. The add restarts at slot 0
    // and returns 1; wrapping 7 to slot 3 would have returned 0.
    EXPECT_EQ(add_packet_history(&history, &r, &now), 1);
    // The return value merely repeats the requested count, even without a history, and a request
    // for 0 leaves the existing count at 4.
    EXPECT_EQ(malloc_packet_history(nullptr, 4), 4);
    EXPECT_EQ(malloc_packet_history(&history, 0), 0);
    EXPECT_EQ(history.count, 4);
}

TEST(RecordCopies, ListedFieldsOnly) {
    s_ra_keep_alive from{};
    from.id = 3;
    from.channels_count = 1;
    from.channels[0] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    s_ra_keep_alive to{};
    to.channels[0].flag_rs_error = 0;
    to.channels[0].flag_rs_tx = 0;
    // Both sides differ in each flag, so a flag still 0 afterwards was not copied.
    EXPECT_EQ(cpy_raka(&to, &from), 0);
    EXPECT_EQ(to.id, 3);
    EXPECT_EQ(to.channels[0].flag_sql, 1);
    EXPECT_EQ(to.channels[0].flag_rs_tx, 0);
    EXPECT_EQ(to.channels[0].flag_rs_error, 0);

    s_ra_config rac_from{};
    rac_from.channels[0].uart_config.baud = 9600;
    rac_from.pattern[63] = 7;
    s_ra_config rac_to{};
    cpy_rac(&rac_to, &rac_from);
    EXPECT_EQ(rac_to.pattern[63], 7);
    EXPECT_EQ(rac_to.channels[0].uart_config.baud, 0u);

    s_rd_config rdc_from{};
    rdc_from.channels[0].vad_window = 5;
    rdc_from.channels[0].snr = 2.5f;
    rdc_from.line_config[0].line_control = 1;
    s_rd_config rdc_to{};
    cpy_rdc(&rdc_to, &rdc_from);
    EXPECT_EQ(rdc_to.channels[0].snr, 2.5f);
    EXPECT_EQ(rdc_to.channels[0].vad_window, 0);
    EXPECT_EQ(rdc_to.line_config[0].line_control, 0);

    s_gd_config gdc_from{};
    gdc_from.channels[1].ggs_type_call = 13;
    // Data in the second channel shows that the copy goes beyond the first.
    gdc_from.channels[1].channel.dzh1.delay_rx = -4;
    gdc_from.line_config[1].line_echo_threshold = 1.0f;
    s_gd_config gdc_to{};
    cpy_gdc(&gdc_to, &gdc_from);
    EXPECT_EQ(gdc_to.channels[1].channel.dzh1.delay_rx, -4);
    EXPECT_EQ(gdc_to.line_config[1].line_echo_threshold, 0.0f);

    s_tst_keep_alive t = {1, 2};
    // A null on either side returns 0, the same as a finished copy, so the result cannot tell them
    // apart.
    EXPECT_EQ(cpy_tstka(nullptr, &t), 0);
    EXPECT_EQ(cpy_tstka(&t, nullptr), 0);
}

} // namespace
