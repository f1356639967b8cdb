/*
 * Pins the static tables of the unit bus: the id and name lookups, the receive and transmit tables
 * chosen by mode and version, and the table of dump printers. The tests only read these tables and
 * open no channel, so they share no state and may run in any order. A row added to or dropped from
 * a counted table shows up here first.
 */
#include "radio/serial/UnitBus.h"
#include "radio/serial/Dump.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(NameTables, Lookups) {
    EXPECT_STREQ(proto_find_name_by_id(&proto_status_const_name, -1), "CONVERT_ERROR");
    EXPECT_STREQ(proto_find_name_by_id(&proto_status_const_name, -202),
                 "CONVERT_NOT_ENOUGHT_RAW_DATA");
    // An id without a row gives null. The row that ends the table carries id -1, and looking that
    // up gives null as well.
    EXPECT_EQ(proto_find_name_by_id(&proto_packet_const_name, 0x1007), nullptr);
    EXPECT_EQ(proto_find_name_by_id(&proto_packet_const_name, -1), nullptr);
    EXPECT_STREQ(proto_find_name_by_id(&proto_packet_const_name, ALI_SERVER_P1), "ALI_SERVER_P1");
    EXPECT_EQ(proto_find_name_by_id(nullptr, 0), nullptr);
    EXPECT_EQ(proto_find_id_by_name(&proto_mode_const_name, "PROTO_MODE_DIGITAL"), 2);
    EXPECT_EQ(proto_find_id_by_name(&proto_mode_const_name, "proto_mode_digital"), -1);
    EXPECT_EQ(proto_find_id_by_name(&proto_state_error_const_name, "GGS_ERROR_FLAG_HARDWARE"),
              0x80);
    EXPECT_EQ(proto_find_id_by_name(&proto_dcon_state_error_const_name, "DCON_ERROR_FLAG_FSM"),
              0x20);
    // Failure is reported as -1, yet -1 is also the id of CONVERT_ERROR in the status table, so
    // there the result alone can't tell the two apart.
    EXPECT_EQ(proto_find_id_by_name(nullptr, "x"), -1);
    EXPECT_EQ(proto_find_id_by_name(&proto_mode_const_name, nullptr), -1);
}

TEST(NameTables, SixtyFourMessagesEachOnce) {
    std::set<int> ids;
    std::set<std::string> names;
    int rows = 0;
    for (auto const& row : proto_packet_const_name) {
        if (!row.name)
            break;
        ++rows;
        ids.insert(row.id);
        names.insert(row.name);
        // The lookup by name must lead back to the same row; a name used twice with different ids
        // would fail for one of them.
        EXPECT_EQ(proto_find_id_by_name(&proto_packet_const_name, row.name), row.id);
    }
    EXPECT_EQ(rows, 64);
    EXPECT_EQ(ids.size(), 64u);
    EXPECT_EQ(names.size(), 64u);
    EXPECT_EQ(proto_packet_const_name[64].id, -1);
}

// Every row of a role's tables serves a message of the right family: a role transmits only
// its own family and receives only the others' (the gateway also hears GW_REMOTE_KEEP_ALIVE).
TEST(MessageTables, RowsFollowTheRoles) {
    // Indexed by mode, and not in numeric order: mode 1 sends 0x3000 ids and mode 2 sends 0x2000
    // ids.
    unsigned const family[] = {0x1000, 0x3000, 0x2000};
    for (int mode = 0; mode < 3; ++mode) {
        for (int version = 0; version < 2; ++version) {
            proto_table const tx = proto_trans_table(mode, version);
            proto_table const rx = proto_recv_table(mode, version);
            for (std::size_t i = 0; i < tx.count; ++i) {
                EXPECT_EQ(tx.rows[i].msgID & 0xF000u, family[mode]);
                EXPECT_EQ(tx.rows[i].msgCount, 1);
            }
            for (std::size_t i = 0; i < rx.count; ++i)
                if (rx.rows[i].msgID != GW_REMOTE_KEEP_ALIVE)
                    EXPECT_NE(rx.rows[i].msgID & 0xF000u, family[mode]);
            EXPECT_NE(proto_find_row(tx, tx.rows[0].msgID), nullptr);
            for (std::size_t i = 0; i < tx.count; ++i)
                EXPECT_NE(tx.rows[i].convert, nullptr) << std::hex << tx.rows[i].msgID;
            for (std::size_t i = 0; i < rx.count; ++i)
                EXPECT_NE(rx.rows[i].convert, nullptr) << std::hex << rx.rows[i].msgID;
        }
    }
    // A mode out of range, such as 7, falls back to the gateway's table, but version 2 gives an
    // empty one, so check count before indexing a row.
    EXPECT_EQ(proto_recv_table(7, 0).rows, v1_gateway_recv_table_event.data());
    EXPECT_EQ(proto_trans_table(PROTO_MODE_ANALOG, 1).count, 12u);
    EXPECT_EQ(proto_recv_table(PROTO_MODE_DIGITAL, 2).count, 0u);
    EXPECT_EQ(proto_find_row(proto_recv_table(PROTO_MODE_DIGITAL, 0), GW_RAD_RS485_CMD), nullptr);
    EXPECT_NE(proto_find_row(proto_recv_table(PROTO_MODE_ANALOG, 0), GW_RAD_RS485_CMD), nullptr);
}

TEST(MessageTables, DumpRowsAreUnique) {
    std::set<int> ids;
    for (auto const& row : proto_sprintf_table) {
        EXPECT_NE(row.print, nullptr);
        EXPECT_EQ(row.reserved, 0);
        // The insert reports false for an id already seen, so a second printer for one message
        // fails at its own row.
        EXPECT_TRUE(ids.insert(row.msgID).second);
    }
    EXPECT_EQ(ids.size(), 61u);
    EXPECT_EQ(ids.count(GW_GET_NUMBER), 0u);
    EXPECT_EQ(ids.count(GW_REMOTE_KEEP_ALIVE), 0u);
    EXPECT_EQ(ids.count(DLI_SET_NUMBER), 0u);
}

} // namespace
