/*
 * Checks the keep-alive messages of the radio units, the gateway and the test mode. Receive and
 * transmit helpers from TestBus run a single converter on a hand-made payload, so the tests can
 * state exact bytes and result codes. Which layout applies depends on the protocol version and
 * mode of the record as well as on the converter, and the dump makes the same choice when it picks
 * the lines to print.
 */
#include "TestBus.h"

#include "radio/serial/Dump.h"
#include "radio/serial/KeepAlive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace unitbus_test;

namespace {

// Packs the version from bit 12 up and the mode from bit 8 up: version 1 with mode 3 gives 0x1300.
u16 state_word(u8 version, u8 mode) {
    return static_cast<u16>(version << 12 | mode << 8);
}

TEST(KeepAlive, RadioFlagsOfBothUnits) {
    s_data_cmd d{};
    // In this payload 5 is the id, 0x23 sets bits 0, 1 and 5 of the first flag byte, and 0x0C sets
    // bits 2 and 3 of the second. The digital unit knows all five of them.
    ASSERT_EQ(
        receive(convert_recv_digital_keep_alive, {state_word(0, 1), 0, 1, {5, 0x23, 0x0C, 0}}, d),
        0);
    auto const& rd = d.rd_keep_alive;
    EXPECT_EQ(rd.id, 5);
    EXPECT_EQ(rd.channels_count, 1);
    s_rd_keep_alive_channel const rd_expected = {1, 1, 1, 0, 0, 0, 0, 0, 1, 1};
    EXPECT_EQ(0, std::memcmp(&rd.channels[0], &rd_expected, sizeof rd_expected));

    s_data_cmd a{};
    ASSERT_EQ(
        receive(convert_recv_analog_keep_alive, {state_word(0, 1), 0, 1, {5, 0x23, 0x0C, 0}}, a),
        0);
    // The analog unit takes just three of the five bits, so bits 0 and 5 of 0x23 are dropped and
    // the byte goes back as 0x02.
    s_ra_keep_alive_channel const ra_expected = {1, 0, 0, 0, 0, 0, 1, 1, 0};
    EXPECT_EQ(0, std::memcmp(&a.ra_keep_alive.channels[0], &ra_expected, sizeof ra_expected));

    // Sent back, the same bytes; bit 0 of byte A is no analog flag.
    Wire wire;
    ASSERT_EQ(transmit(convert_trans_digital_keep_alive, d, wire), 4);
    EXPECT_EQ(wire.payload, (Bytes{5, 0x23, 0x0C, 0}));
    ASSERT_EQ(transmit(convert_trans_analog_keep_alive, a, wire), 4);
    EXPECT_EQ(wire.payload, (Bytes{5, 0x02, 0x0C, 0}));

    // One entry whatever the count says; a flag is sent from its bit 0.
    d.rd_keep_alive.channels_count = 0;
    // 2 has bit 0 clear and is sent as 0, while 3 has it set, so only bit 1 of the flag byte
    // appears.
    d.rd_keep_alive.channels[0] = {2, 3, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(transmit(convert_trans_digital_keep_alive, d, wire), 4);
    EXPECT_EQ(wire.payload, (Bytes{5, 0x02, 0x00, 0}));
    d.rd_keep_alive.channels_count = 200;
    EXPECT_EQ(transmit(convert_trans_digital_keep_alive, d, wire), 4);
    char text[4096];
    // The count is still 200 here, so the printer must hold to one entry as well.
    sprintf_digital_keep_alive(text, sizeof text, &d, 0);
    EXPECT_EQ(std::string(text).find("channels[1]"), std::string::npos);
}

TEST(KeepAlive, PayloadsByModeAndVersion) {
    struct Case {
        proto_convert convert;
        u8 version, mode;
        Bytes payload;
        // The same two bytes are too short in mode 1, enough in modes 2 and 3 and refused in mode
        // 4 for the version 1 digital unit; the other converters accept different modes.
        int result;
    } const cases[] = {
        {convert_recv_digital_keep_alive, 0, 1, {5, 0}, CONVERT_NOT_ENOUGHT_PAYLOAD_DATA},
        {convert_recv_digital_keep_alive, 0, 2, {5, 0}, 0},
        {convert_recv_digital_keep_alive, 0, 3, {5, 0}, 0},
        {convert_recv_digital_keep_alive, 0, 4, {5, 0}, CONVERT_BAD_MODE},
        {convert_recv_analog_keep_alive, 0, 3, {5, 0}, CONVERT_BAD_MODE},
        {convert_recv_v2_digital_keep_alive, 1, 1, {5, 0}, 0},
        {convert_recv_v2_digital_keep_alive, 1, 3, {5, 0}, CONVERT_BAD_MODE},
        {convert_recv_v2_analog_keep_alive, 1, 2, {}, CONVERT_NOT_ENOUGHT_PAYLOAD_DATA},
        {convert_recv_v2_keep_alive, 1, 0, {1, 2}, CONVERT_NOT_ENOUGHT_PAYLOAD_DATA},
        {convert_recv_test_keep_alive, 0, 0, {9}, CONVERT_NOT_ENOUGHT_PAYLOAD_DATA},
    };
    for (auto const& c : cases) {
        // A fresh record per case keeps one result from leaning on fields an earlier case decoded.
        s_data_cmd r{};
        EXPECT_EQ(receive(c.convert, {state_word(c.version, c.mode), 0, 1, c.payload}, r), c.result)
            << int(c.version) << " " << int(c.mode) << " " << c.payload.size();
    }

    s_data_cmd r{};
    r.stateProtocol = PROTO_VERSION_2;
    r.stateMode = PROTO_STATE_DCON;
    r.dstAddr = PROTO_ADDR_LGW;
    r.dcon_dig_keep_alive.id = 6;
    Wire wire;
    // A version 2 digital unit sends its DCON keep-alive in the version 1 layout.
    ASSERT_EQ(transmit(convert_trans_v2_digital_keep_alive, r, wire), 2);
    EXPECT_EQ(wire.payload, (Bytes{6, 0}));
    EXPECT_EQ(transmit(convert_trans_v2_analog_keep_alive, r, wire), CONVERT_BAD_MODE);

    r.v2_keep_alive = {7, 0x1234};
    // One byte of id and the word 0x1234, low byte first, make three bytes; a zero byte brings the
    // payload to an even length. That byte needs room too, so a limit of 3 fails.
    ASSERT_EQ(transmit(convert_trans_v2_keep_alive, r, wire), 4);
    EXPECT_EQ(wire.payload, (Bytes{0x07, 0x34, 0x12, 0x00}));
    EXPECT_EQ(transmit(convert_trans_v2_keep_alive, r, wire, 3), CONVERT_NOT_ENOUGHT_MEMORY);

    s_data_cmd t{};
    ASSERT_EQ(receive(convert_recv_test_keep_alive, {0, 0, 1, {9, 1}}, t), 0);
    EXPECT_EQ(t.tst_keep_alive.id, 9);
    EXPECT_EQ(t.tst_keep_alive.test_mode, 1);
}

TEST(KeepAlive, Dumps) {
    s_data_cmd r{};
    r.msgID = GW_KEEP_ALIVE;
    r.v2_keep_alive = {7, 300};
    char text[4096], header[4096];
    int const n = sprintf_data_cmd(text, sizeof text, &r, 0);
    // Without the version 2 mark the dump is as long as the bare header, although v2_keep_alive is
    // filled.
    EXPECT_EQ(n, sprintf_dummy(header, sizeof header, &r, 0));
    r.stateProtocol = PROTO_VERSION_2;
    sprintf_data_cmd(text, sizeof text, &r, 0);
    EXPECT_NE(std::string(text).find("v2_keep_alive.gateway_id       : 7,\n"
                                     "v2_keep_alive.bus_windows_size : 300,\n"),
              std::string::npos);

    r.msgID = DLI_KEEP_ALIVE;
    r.stateMode = PROTO_STATE_RADIO;
    r.stateProtocol = 2;
    EXPECT_EQ(sprintf_data_cmd(text, sizeof text, &r, 0),
              sprintf_dummy(header, sizeof header, &r, 0));
    r.stateProtocol = PROTO_VERSION_1;
    // The tenth member alone is set. It prints directly before flag_sql, so the dump order is not
    // the order of the members.
    r.rd_keep_alive = {4, 1, {{0, 0, 0, 0, 0, 0, 0, 0, 0, 1}}};
    sprintf_data_cmd(text, sizeof text, &r, 0);
    EXPECT_NE(std::string(text).find("rd_keep_alive.channels[0].flag_rc_line_state : 1,\n"
                                     "rd_keep_alive.channels[0].flag_sql           : 0,\n"),
              std::string::npos);
}

} // namespace
