/*
 * Checks the converters for radio, GGS, DCON, debug and keep-alive messages. The first tests call
 * single converters on hand-built payloads and pin what a round trip cannot show: padding, cut
 * counts, cleared fields and refusals. After a test of the text dump, two tables of records go
 * over a TestBus in the versions they support. There cmp_data_cmd decides whether a record arrived
 * intact, and on a mismatch both dumps are printed.
 */
#include "TestBus.h"

#include "radio/serial/Commands.h"
#include "radio/serial/Dump.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace unitbus_test;

namespace {

// Version 2 accepts a single station as destination, so callers pass exactly one address.
s_data_cmd to(u8 dst) {
    s_data_cmd r{};
    r.dstAddr = dst;
    r.stateProtocol = PROTO_VERSION_2;
    return r;
}

// The buffer is static and reused by each call. Returning a std::string copies the text out, which
// lets one expression print two dumps side by side.
std::string dump(s_data_cmd const& r) {
    static char text[16384];
    sprintf_data_cmd(text, sizeof text, &r, 0);
    return text;
}

TEST(Commands, SizedLayouts) {
    s_data_cmd r{};
    // A count left from earlier use: an empty payload is a valid command without parameters and
    // must reset it to 0.
    r.radio_command.param_size = 9;
    ASSERT_EQ(receive(convert_recv_radio_command, {0, 0, 1, {}}, r), 0);
    EXPECT_EQ(r.radio_command.param_size, 0);
    ASSERT_EQ(receive(convert_recv_radio_command, {0, 0, 1, {3, 0xAA, 0xBB, 0xCC}}, r), 0);
    EXPECT_EQ(r.radio_command.param_size, 3);
    EXPECT_EQ(r.radio_command.param[2], 0xCC);
    EXPECT_EQ(receive(convert_recv_radio_command, {0, 0, 1, {4, 1, 2, 3}}, r),
              CONVERT_NOT_ENOUGHT_PAYLOAD_DATA);

    // Five bytes come before the parameters, with a zero between the second and third field and
    // the count last, so three parameters make 5 + 3 = 8 bytes.
    s_data_cmd g = to(PROTO_ADDR_ALI);
    g.ggs_command = {1, 5, 2, 3, {7, 8, 9}};
    Wire wire;
    ASSERT_EQ(transmit(convert_trans_ggs_command, g, wire), 8);
    EXPECT_EQ(wire.payload, (Bytes{1, 5, 0, 2, 3, 7, 8, 9}));
    // Two parameters make 7 bytes, yet 8 are sent: an odd length is padded with a zero. The third
    // parameter, 9, is still in the record but beyond the count, so it must not appear in that
    // place.
    g.ggs_command.param_size = 2;
    ASSERT_EQ(transmit(convert_trans_ggs_command, g, wire), 8);
    EXPECT_EQ(wire.payload, (Bytes{1, 5, 0, 2, 2, 7, 8, 0}));
    EXPECT_EQ(transmit(convert_trans_ggs_command, g, wire, 4), CONVERT_NOT_ENOUGHT_MEMORY);

    // A count above the 20 parameter bytes keeps 20, both ways.
    Bytes thirty = {1, 5, 0, 2, 30};
    // Parameter i has the value i, so finding 19 at index 19 shows that the kept bytes are the
    // first twenty and in order.
    for (int i = 0; i < 30; ++i)
        thirty.push_back(static_cast<u8>(i));
    ASSERT_EQ(receive(convert_recv_ggs_command, {0, 0, 1, thirty}, r), 0);
    EXPECT_EQ(r.ggs_command.param_size, 20);
    EXPECT_EQ(r.ggs_command.param[19], 19);
    r.dstAddr = PROTO_ADDR_LGW;
    // The count byte is cut together with the data: 5 + 20 = 25 bytes, padded to 26, with 20 in
    // byte 4. A count of 30 there would promise the receiver bytes that were not sent.
    r.ggs_command.param_size = 30;
    ASSERT_EQ(transmit(convert_trans_ggs_command, r, wire), 26);
    EXPECT_EQ(wire.payload[4], 20);

    // Short of room, no empty payload goes out in place of the fields.
    s_data_cmd d = to(PROTO_ADDR_LGW);
    d.debug.msg_size = 2;
    EXPECT_EQ(transmit(convert_trans_debug_msg, d, wire, 0), CONVERT_NOT_ENOUGHT_MEMORY);
    EXPECT_EQ(transmit(convert_trans_test_config, d, wire, 1), CONVERT_NOT_ENOUGHT_MEMORY);
    EXPECT_EQ(transmit(convert_trans_set_debug, d, wire, 1), CONVERT_NOT_ENOUGHT_MEMORY);
    EXPECT_EQ(transmit(convert_trans_service_command, d, wire, 0), CONVERT_NOT_ENOUGHT_MEMORY);
    EXPECT_EQ(transmit(convert_trans_rs485_cmd, d, wire, 0), CONVERT_NOT_ENOUGHT_MEMORY);
}

// The bytes 00 00 80 3F are 1.0f with the low byte first. This payload has no channel, so the
// receiver sets the channel to 0 and the old 9 must not survive.
TEST(Commands, FixedLayouts) {
    s_data_cmd r{};
    r.rd_bss.channel = 9;
    ASSERT_EQ(receive(convert_recv_bss_quality, {0, 0, 1, {0, 0, 0x80, 0x3F}}, r), 0);
    EXPECT_EQ(r.rd_bss.snr, 1.0f);
    EXPECT_EQ(r.rd_bss.channel, 0);
    Wire wire;
    ASSERT_EQ(transmit(convert_trans_bss_quality, r, wire), 4);
    EXPECT_EQ(wire.payload, (Bytes{0, 0, 0x80, 0x3F}));

    s_data_cmd s{};
    s.set_debug.debug_num = 0x0102;
    ASSERT_EQ(transmit(convert_trans_set_debug, s, wire), 2);
    EXPECT_EQ(wire.payload, (Bytes{0x02, 0x01}));

    // The flag is set beforehand to show that receiving also clears: a last byte of 0 turns it
    // off, and 3 turns both detection flags on.
    s_data_cmd gd{};
    gd.gd_state.flag_detected_tx = 1;
    ASSERT_EQ(receive(convert_recv_ggs_digital_state, {0, 0, 1, {1, 2, 0x40, 0}}, gd), 0);
    EXPECT_EQ(gd.gd_state.error, GGS_ERROR_FLAG_UNEXPECTED_CMD);
    EXPECT_EQ(gd.gd_state.flag_detected_tx, 0);
    ASSERT_EQ(receive(convert_recv_ggs_digital_state, {0, 0, 1, {1, 2, 0, 3}}, gd), 0);
    EXPECT_EQ(gd.gd_state.flag_detected_rx, 1);
    EXPECT_EQ(gd.gd_state.flag_detected_tx, 1);

    // Here `need` is the number of payload bytes a converter requires; the loop hands it one less
    // and expects a refusal.
    struct Short {
        proto_convert convert;
        int need;
    } const shorts[] = {
        {convert_recv_bss_quality, 4},  {convert_recv_ggs_state, 3},
        {convert_recv_dcon_state, 5},   {convert_recv_dcon_digital_state, 6},
        {convert_recv_show_debug, 2},   {convert_recv_service_command, 1},
        {convert_recv_test_config, 2},  {convert_recv_dcon_command, 5},
        {convert_recv_rs485_status, 1}, {convert_recv_rad_state, 3},
    };
    for (auto const& c : shorts) {
        s_data_cmd x{};
        EXPECT_EQ(receive(c.convert, {0, 0, 1, Bytes(c.need - 1, 0)}, x),
                  CONVERT_NOT_ENOUGHT_PAYLOAD_DATA)
            << c.need;
    }
}

// The kind of unit addressed decides which commands may be sent: 3 and 14 are refused for the
// analog unit, 9 and 16 for the digital one. A command without a body takes three bytes padded to
// 4, and command 14 has a two-byte body, so 3 + 2 = 5 is padded to 6. Command 200 still goes to
// the digital unit, without a body.
TEST(Commands, RadioCommandsByUnitKind) {
    struct Case {
        u8 dst;
        u8 command;
        int result;
    } const cases[] = {
        {PROTO_ADDR_ALI, 3, CONVERT_BAD_PARAM},
        {PROTO_ADDR_ALI, 14, CONVERT_BAD_PARAM},
        {PROTO_ADDR_DLI, 9, CONVERT_BAD_PARAM},
        {PROTO_ADDR_DLI, 16, CONVERT_BAD_PARAM},
        {PROTO_ADDR_ALI, 0, 4},
        {PROTO_ADDR_DLI, 0, 4},
        {PROTO_ADDR_DLI, 14, 6},
        {PROTO_ADDR_ALI, 9, 4},
        {PROTO_ADDR_DLI, 200, 4},
    };
    for (auto const& c : cases) {
        s_data_cmd r = to(c.dst);
        r.rad_command.channel = 2;
        r.rad_command.command = c.command;
        Wire wire;
        EXPECT_EQ(transmit(convert_trans_rad_command, r, wire), c.result)
            << int(c.dst) << " " << int(c.command);
        // Channel first, then the command, the body length 0 and the padding byte.
        if (c.command == 0 && c.result == 4)
            EXPECT_EQ(wire.payload, (Bytes{2, 0, 0, 0}));
    }
    // States follow the same rule: a channel selection is not a valid state for the analog unit.
    s_data_cmd state = to(PROTO_ADDR_ALI);
    state.rad_state.type = RAD_SELECT_CHANNEL;
    Wire wire;
    EXPECT_EQ(transmit(convert_trans_rad_state, state, wire), CONVERT_BAD_PARAM);

    s_data_cmd ptt = to(PROTO_ADDR_DLI);
    ptt.rad_command.command = RAD_PTT_ON;
    // One of the counts that must be cut: 25 becomes 20, which gives 3 + 20 = 23 bytes, padded to
    // 24, and byte 2 has to hold the cut count.
    ptt.rad_command.ptt.param_size = 25;
    ASSERT_EQ(transmit(convert_trans_rad_command, ptt, wire), 24);
    EXPECT_EQ(wire.payload[2], 20);
}

// The state bits form a 16-bit word, low byte first: 0x81, 0x01 is 0x0181, with bits 0, 7 and 8
// set, which matches the first and the last two flags expected. The 2 before them is the body
// length, and the final 0 is padding.
TEST(Commands, RadioStatesReceived) {
    s_data_cmd r{};
    ASSERT_EQ(receive(convert_recv_rad_digital_state, {0x1000, 0, 1, {1, 0, 2, 0x81, 0x01, 0}}, r),
              0);
    s_rad_dig_state_bits const expected = {1, 0, 0, 0, 0, 0, 0, 1, 1};
    EXPECT_EQ(0, std::memcmp(&r.rad_dig_state.state, &expected, sizeof expected));

    s_data_cmd s{};
    // Type 14 needs two body bytes, but the length byte announces one. The next case, type 3, is
    // accepted although its length byte says 200, so for that type the length is not held against
    // the payload.
    EXPECT_EQ(receive(convert_recv_rad_state, {0x1000, 0, 4, {1, 14, 1, 5}}, s),
              CONVERT_NOT_ENOUGHT_PAYLOAD_DATA);
    EXPECT_EQ(receive(convert_recv_rad_state, {0x1000, 0, 4, {1, 3, 200, 0}}, s), 0);
    EXPECT_EQ(receive(convert_recv_rad_digital_command, {0x1000, 0, 1, {1, 64, 3, 0, 0, 0}}, s),
              CONVERT_NOT_ENOUGHT_PAYLOAD_DATA);
    // A body length past the payload.
    EXPECT_EQ(receive(convert_recv_rad_analog_command, {0x1000, 0, 1, {1, 128, 255, 0}}, s),
              CONVERT_NOT_ENOUGHT_PAYLOAD_DATA);
}

TEST(Commands, Dumps) {
    s_data_cmd r{};
    r.msgID = GW_RAD_COMMAND;
    r.rad_command.command = RAD_SELECT_CHANNEL;
    // The initializer gives the interface first and then the channel, while the dump prints the
    // channel first; the two differ so that a swap would be seen.
    r.rad_command.select_channel = {4, 5};
    EXPECT_NE(dump(r).find("select_channel.select_channel   : 5,\n"
                           "select_channel.select_interface : 4,\n"),
              std::string::npos);

    r.msgID = DLI_DEBUG;
    // The third character, x, lies beyond msg_size and must not reach the text.
    r.debug.msg_size = 2;
    r.debug.msg[0] = 'o';
    r.debug.msg[1] = 'k';
    r.debug.msg[2] = 'x';
    EXPECT_NE(dump(r).find("debug.msg     : ok,\n"), std::string::npos);
    // The text stops at msg_size even without a terminating zero.
    for (auto& c : r.debug.msg)
        c = 'a';
    r.debug.msg_size = 255;
    EXPECT_NE(dump(r).find("debug.msg     : " + std::string(255, 'a') + ",\n"), std::string::npos);

    r.msgID = GW_RAD_PTT_ON;
    // The record has room for 20 parameters, so the dump has to stop after index 19 whatever the
    // count says. A loop that trusted 255 would read past the array.
    r.radio_command.param_size = 255;
    EXPECT_NE(dump(r).find("[19] : "), std::string::npos);
    EXPECT_EQ(dump(r).find("[20] : "), std::string::npos);
}

enum { G = PROTO_MODE_GATEWAY, A = PROTO_MODE_ANALOG, D = PROTO_MODE_DIGITAL };

// The fill member is a plain function pointer, so the lambdas in the table cannot capture
// anything. The versions mask has bit 0 for version 1 and bit 1 for version 2.
struct Trip {
    u16 id;
    int from, to;
    unsigned versions;
    void (*fill)(s_data_cmd&);
};

// Version 1 has a message ID for each radio action, such as GW_RAD_PTT_ON, and those entries carry
// mask 1. Version 2 puts the action into a command or type field of a shared ID, such as
// GW_RAD_COMMAND, and those carry mask 2. The shared IDs appear several times because that field
// selects the body.
const Trip trips[] = {
    {GW_RAD_PTT_ON, G, A, 1,
     [](s_data_cmd& r) {
         r.radio_command = {0, 3, {1, 2, 3}};
     }},
    {GW_RAD_RS485_CMD, G, A, 1,
     [](s_data_cmd& r) {
         r.rs485_cmd.payload_size = 255;
         // Marks the last of the 255 bytes, so that a payload cut short by even one byte is
         // noticed.
         r.rs485_cmd.payload[254] = 7;
     }},
    {DLI_RAD_BSS_QUAL, D, G, 1,
     [](s_data_cmd& r) {
         // The channel has to be 0 here, because the payload carries only the float and the
         // receiver sets the channel to 0.
         r.rd_bss = {0, -3.5f};
     }},
    {ALI_RAD_RS485_STS, A, G, 1, [](s_data_cmd& r) { r.ra_rs485_status.payload_size = 1; }},
    {GW_GGS_COMMAND, G, D, 3,
     [](s_data_cmd& r) {
         r.ggs_command = {1, 13, 2, 20, {9}};
     }},
    {DLI_GGS_COMMAND, D, G, 3,
     [](s_data_cmd& r) {
         r.ggs_command = {0, 1, 1, 0, {}};
     }},
    {ALI_GGS_COMMAND, A, G, 3,
     [](s_data_cmd& r) {
         r.ggs_command = {1, 2, 0, 1, {4}};
     }},
    {GW_GGS_STATE, G, A, 3,
     [](s_data_cmd& r) {
         r.ggs_state = {1, 4, 0x80};
     }},
    {ALI_GGS_STATE, A, G, 3,
     [](s_data_cmd& r) {
         r.ggs_state = {0, 3, 0x20};
     }},
    {DLI_GGS_STATE, D, G, 3,
     [](s_data_cmd& r) {
         r.gd_state = {1, 2, 0x40, 1, 0};
     }},
    {GW_DCON_COMMAND, G, D, 3,
     [](s_data_cmd& r) {
         r.dcon_command = {2, 1, 2, 2, {1, 2}};
     }},
    {GW_DCON_STATE, G, D, 3,
     [](s_data_cmd& r) {
         r.dcon_state = {2, 1, 4, 0x40};
     }},
    {DLI_DCON_COMMAND, D, G, 3,
     [](s_data_cmd& r) {
         r.dcon_dig_command = {0, 1, 1, 0, {}};
     }},
    {DLI_DCON_STATE, D, G, 3, [](s_data_cmd& r) { r.dcon_dig_state = {1, 1, 1, 0, 0, 1}; }},
    {GW_RAD_COMMAND, G, D, 2,
     [](s_data_cmd& r) {
         r.rad_command.command = RAD_PTT_ON;
         r.rad_command.ptt = {2, {5, 6}};
     }},
    {GW_RAD_COMMAND, G, A, 2,
     [](s_data_cmd& r) {
         r.rad_command.command = RAD_RS485_CMD;
         r.rad_command.rs485_cmd.payload_size = 3;
     }},
    {GW_RAD_COMMAND, G, D, 2,
     [](s_data_cmd& r) {
         r.rad_command.command = RAD_SELECT_CHANNEL;
         r.rad_command.select_channel = {1, 2};
     }},
    {GW_RAD_STATE, G, D, 2,
     [](s_data_cmd& r) {
         r.rad_state.type = RAD_SELECT_CHANNEL;
         r.rad_state.select_channel = {3, 4};
     }},
    {DLI_RAD_COMMAND, D, G, 2,
     [](s_data_cmd& r) {
         r.rad_dig_command.command = RAD_BSS_SCORE;
         r.rad_dig_command.bss.snr = 12.5f;
     }},
    {DLI_RAD_COMMAND, D, G, 2, [](s_data_cmd& r) { r.rad_dig_command.command = 65; }},
    {DLI_RAD_STATE, D, G, 2,
     [](s_data_cmd& r) {
         r.rad_dig_state.type = RAD_STATE_BITS;
         // Nine flags need more than one byte, and the alternating pattern shows a flag that has
         // moved by one place.
         r.rad_dig_state.state = {1, 0, 1, 0, 1, 0, 1, 0, 1};
     }},
    {DLI_RAD_STATE, D, G, 2,
     [](s_data_cmd& r) {
         r.rad_dig_state.type = RAD_SELECT_CHANNEL;
         r.rad_dig_state.select_channel = {0, 9};
     }},
    {ALI_RAD_COMMAND, A, G, 2,
     [](s_data_cmd& r) {
         r.rad_analog_command.command = RAD_ANALOG_RS485_CMD;
         r.rad_analog_command.rs485_status.payload_size = 2;
         r.rad_analog_command.rs485_status.payload[1] = 0xFE;
     }},
    {ALI_RAD_STATE, A, G, 2,
     [](s_data_cmd& r) {
         r.rad_analog_state.type = RAD_STATE_BITS;
         // Mostly the reverse of the digital pattern above, so that between the two entries the
         // first eight positions are seen both set and clear.
         r.rad_analog_state.state = {0, 1, 0, 1, 0, 1, 0, 1, 1};
     }},
    {DLI_DEBUG, D, G, 3,
     [](s_data_cmd& r) {
         r.debug = {3, {'a', 'b', 'c'}};
     }},
    {ALI_DEBUG, A, G, 3,
     [](s_data_cmd& r) {
         r.debug = {1, {'z'}};
     }},
    {GW_TEST, G, A, 3,
     [](s_data_cmd& r) {
         r.test_config = {2, 4, {1, 2, 3, 4}};
     }},
    {GW_SHOW_DEBUG, G, D, 3, [](s_data_cmd& r) { r.show_debug.trace_num = 0xBEEF; }},
    {GW_SET_DEBUG, G, D, 3, [](s_data_cmd& r) { r.set_debug.debug_num = 0x0102; }},
    {GW_GET_INFO, G, D, 3, [](s_data_cmd& r) { r.get_info.request_code = 2; }},
    {GW_SERVICE_CMD, G, D, 3, [](s_data_cmd& r) { r.service_command.command = 1; }},
    {GW_KEEP_ALIVE, G, D, 3,
     [](s_data_cmd& r) {
         r.v2_keep_alive = {7, 0x1234};
     }},
    {DLI_TEST_KEEP_ALIVE, D, G, 3,
     [](s_data_cmd& r) {
         r.tst_keep_alive = {9, 1};
     }},
    {ALI_TEST_KEEP_ALIVE, A, G, 3,
     [](s_data_cmd& r) {
         r.tst_keep_alive = {8, 0};
     }},
};

// Turns a bus role into the station address that role answers to; a role other than A or D gives
// the left gateway address.
u8 address(int role) {
    return role == A ? PROTO_ADDR_ALI : role == D ? PROTO_ADDR_DLI : PROTO_ADDR_LGW;
}

TEST(Commands, EveryMessageRoundTripsThroughTheBus) {
    for (auto const& trip : trips) {
        for (u8 version : {PROTO_VERSION_1, PROTO_VERSION_2}) {
            if (!(trip.versions & 1u << version))
                continue;
            SCOPED_TRACE(testing::Message() << std::hex << trip.id << " code " << int(version));
            s_data_cmd sent{};
            sent.msgID = trip.id;
            sent.stateProtocol = version;
            // Derived from the receiving role, so that the record is addressed to the unit that is
            // meant to read it.
            sent.dstAddr = address(trip.to);
            sent.srcAddr = 5;
            trip.fill(sent);
            TestBus bus;
            Records got = bus.send(trip.from, trip.to, {sent});
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].cmdStatus, 0);
            EXPECT_EQ(cmp_data_cmd(&sent, &got[0]), 0) << dump(sent) << "----\n" << dump(got[0]);
        }
    }
}

// Keep-alives have their own table because the version and the mode together decide which member
// of the record is sent. DLI_KEEP_ALIVE in mode 1 uses rd_keep_alive under version code 0 but
// rd_v2_keep_alive under 1, while mode 2 uses gd_keep_alive under both. The table above has no
// mode column and leaves the mode at 0.
TEST(Commands, KeepAlivesRoundTripThroughTheBus) {
    struct KeepAlive {
        u16 id;
        int from;
        u8 version, mode;
        void (*fill)(s_data_cmd&);
    } const cases[] = {
        {DLI_KEEP_ALIVE, D, 0, 1,
         [](s_data_cmd& r) {
             r.rd_keep_alive = {3, 1, {{1, 0, 1, 0, 1, 0, 1, 0, 1, 0}}};
         }},
        {DLI_KEEP_ALIVE, D, 0, 2, [](s_data_cmd& r) { r.gd_keep_alive.id = 4; }},
        {DLI_KEEP_ALIVE, D, 0, 3, [](s_data_cmd& r) { r.dcon_dig_keep_alive.id = 5; }},
        {DLI_KEEP_ALIVE, D, 1, 1, [](s_data_cmd& r) { r.rd_v2_keep_alive.id = 6; }},
        {DLI_KEEP_ALIVE, D, 1, 2, [](s_data_cmd& r) { r.gd_keep_alive.id = 7; }},
        {ALI_KEEP_ALIVE, A, 0, 1,
         [](s_data_cmd& r) {
             r.ra_keep_alive = {3, 1, {{1, 1, 0, 0, 1, 1, 0, 0, 1}}};
         }},
        {ALI_KEEP_ALIVE, A, 0, 2, [](s_data_cmd& r) { r.ga_keep_alive.id = 8; }},
        {ALI_KEEP_ALIVE, A, 1, 1, [](s_data_cmd& r) { r.ra_v2_keep_alive.id = 9; }},
        {ALI_KEEP_ALIVE, A, 1, 2, [](s_data_cmd& r) { r.ga_keep_alive.id = 10; }},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << c.id << " " << int(c.version) << " " << int(c.mode));
        s_data_cmd sent{};
        sent.msgID = c.id;
        sent.stateProtocol = c.version;
        // The mode travels in the state word (mode 2 with version code 1 gives 0x1200) and tells
        // the receiver which layout to use, so it must agree with the member that the fill
        // function writes.
        sent.stateMode = c.mode;
        sent.dstAddr = PROTO_ADDR_LGW;
        c.fill(sent);
        TestBus bus;
        Records got = bus.send(c.from, G, {sent});
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].cmdStatus, 0);
        EXPECT_EQ(cmp_data_cmd(&sent, &got[0]), 0) << dump(sent) << "----\n" << dump(got[0]);
    }
}

} // namespace
