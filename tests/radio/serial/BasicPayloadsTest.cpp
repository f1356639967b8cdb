/*
 * Checks the converters that turn an s_data_cmd record into a state word, address bytes and
 * payload, and back again. Most tests call a single converter through transmit or receive with a
 * hand-built Wire, which pins exact bytes, sizes and error codes. A successful transmit yields the
 * payload length, a successful receive yields 0, and the tests compare failures with the CONVERT_
 * codes. The last test sends whole records over a TestBus between two roles and compares what
 * arrives, so it also covers the choice of converter by message ID.
 */
#include "TestBus.h"

#include "radio/serial/BasicPayloads.h"
#include "radio/serial/Dump.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace unitbus_test;

namespace {

// Zeroes the rest of the record, so a test sees only the fields it sets. The version matters most
// here, because it decides how the destination address is coded.
s_data_cmd header(u8 version, u8 dst_addr, u8 dst_channel = 0) {
    s_data_cmd r{};
    r.stateProtocol = version;
    r.dstAddr = dst_addr;
    r.dstChannel = dst_channel;
    return r;
}

// The channel goes into the high four bits and the station into the low four. Version 1 sends the
// address as it is, so ALI on channel 2 gives 0x28. Version 2 sends a station number instead, 0
// for LGW, 1 for RGW, 2 for DLI and 3 for ALI, so the same record gives 0x23.
TEST(HeaderStep, DestinationByte) {
    struct Case {
        u8 version, addr, channel;
        int result;
        u8 byte;
    } const cases[] = {
        {PROTO_VERSION_2, PROTO_ADDR_ALI, 2, 0, 0x23},
        {PROTO_VERSION_1, PROTO_ADDR_ALI, 2, 0, 0x28},
        {PROTO_VERSION_2, PROTO_ADDR_LGW, 0, 0, 0x00},
        {PROTO_VERSION_2, PROTO_ADDR_RGW, 1, 0, 0x11},
        {PROTO_VERSION_2, PROTO_ADDR_DLI, 0, 0, 0x02},
        {PROTO_VERSION_1, 3, 0, 0, 0x03},
        // Version 2 names one station; several or none are not sent.
        {PROTO_VERSION_2, 3, 0, CONVERT_BAD_PARAM, 0},
        {PROTO_VERSION_2, 0, 0, CONVERT_BAD_PARAM, 0},
    };
    for (auto const& c : cases) {
        Wire wire;
        EXPECT_EQ(transmit(convert_trans_dummy, header(c.version, c.addr, c.channel), wire),
                  c.result)
            << int(c.version) << " " << int(c.addr);
        // For a refused record the byte in the table is only a filler, so it is not compared.
        if (c.result == 0)
            EXPECT_EQ(wire.dst, c.byte) << int(c.version) << " " << int(c.addr);
    }
}

// The state word decides how the destination is read: 0x1000 marks version 2, where the low digit
// of 0x23 is station number 3 and becomes PROTO_ADDR_ALI, while under version 1 it stays address
// 3. Station number 5 names no station and gives address 0 without an error. The source 0x31 is
// split into channel 3 and address 1 with no such mapping.
TEST(HeaderStep, ReceivedAddresses) {
    struct Case {
        u16 state;
        u8 dst;
        u8 addr, channel;
    } const cases[] = {
        {0x1000, 0x23, PROTO_ADDR_ALI, 2},
        {0x0000, 0x23, 3, 2},
        {0x1000, 0x05, 0, 0},
        {0x1000, 0x00, PROTO_ADDR_LGW, 0},
    };
    for (auto const& c : cases) {
        s_data_cmd r{};
        ASSERT_EQ(receive(convert_recv_dummy, {c.state, 0x31, c.dst, {}}, r), 0);
        EXPECT_EQ(r.dstAddr, c.addr) << std::hex << c.state << " " << int(c.dst);
        EXPECT_EQ(r.dstChannel, c.channel);
        EXPECT_EQ(r.srcAddr, 1);
        EXPECT_EQ(r.srcChannel, 3);
    }
}

// Oversized fields are cut to their width and must not spill into their neighbours. Master 3 keeps
// its lowest bit (0x8000), the version adds 0x1000 and mode 0x12 keeps 2 (0x0200), which gives
// 0x92 above the low byte. That low byte, 0xA5, belongs to others and must survive.
TEST(HeaderStep, StateWord) {
    s_data_cmd r = header(PROTO_VERSION_2, PROTO_ADDR_ALI);
    r.stateMaster = 3;
    r.stateMode = 0x12;
    u16 state = 0x00A5;
    ASSERT_EQ(convert_trans_flags(&state, &r), 0);
    EXPECT_EQ(state, 0x92A5);

    // Reading the word back gives the cut values, 1 and 2, and not the 3 and 0x12 that were set.
    s_data_cmd back{};
    ASSERT_EQ(convert_recv_flags(&state, &back), 0);
    EXPECT_EQ(back.stateMaster, 1);
    EXPECT_EQ(back.stateProtocol, 1);
    EXPECT_EQ(back.stateMode, 2);

    // These header helpers report a null argument with -1.
    u8 byte = 0;
    EXPECT_EQ(convert_recv_flags(nullptr, &back), -1);
    EXPECT_EQ(convert_trans_flags(&state, nullptr), -1);
    EXPECT_EQ(convert_recv_src_dst(&byte, nullptr, &back), -1);
    EXPECT_EQ(convert_trans_src_dst(nullptr, &byte, &r), -1);
}

// Converters in both directions that must share one contract for null arguments. One added here is
// tested by the loop below with no further code.
const proto_convert basic_converters[] = {
    convert_trans_dummy,
    convert_recv_dummy,
    convert_trans_id,
    convert_recv_id,
    convert_trans_number,
    convert_recv_number,
    convert_trans_channel,
    convert_recv_channel,
    convert_trans_select_channel,
    convert_recv_select_channel,
    convert_trans_get_config,
    convert_recv_get_config,
    convert_trans_remote_keep_alive,
    convert_recv_remote_keep_alive,
    convert_trans_analog_hw_state,
    convert_recv_analog_hw_state,
    convert_trans_digital_hw_state,
    convert_recv_digital_hw_state,
    convert_trans_digital_set_info,
    convert_recv_digital_set_info,
};

// Passes one null at a time, in the order row, state, source, destination, payload, record. The
// buffers are filled with 0x77 beforehand, so that a converter which writes before it has checked
// its arguments shows up as a changed byte.
TEST(BasicPayloads, NullArgumentsTouchNothing) {
    for (proto_convert convert : basic_converters) {
        for (int missing = 0; missing < 6; ++missing) {
            u16 state = 0x7777;
            u8 src = 0x77, dst = 0x77;
            u8 payload[32];
            std::memset(payload, 0x77, sizeof payload);
            s_data_cmd record{};
            record.msgID = 0x7777;
            int const result = convert(
                missing == 0 ? nullptr : &any_row, missing == 1 ? nullptr : &state,
                missing == 2 ? nullptr : &src, missing == 3 ? nullptr : &dst,
                missing == 4 ? nullptr : payload, sizeof payload, missing == 5 ? nullptr : &record);
            EXPECT_EQ(result, CONVERT_ERROR);
            EXPECT_EQ(state, 0x7777);
            EXPECT_EQ(src, 0x77);
            EXPECT_EQ(payload[0], 0x77);
        }
    }
}

// The length is the payload size when receiving and the room when transmitting. The rooms 13, 9, 3
// and 7 are one byte less than the 14, 10, 4 and 8 bytes that other tests here see written, so
// they catch a limit that is off by one.
TEST(BasicPayloads, ShortPayloadsAndRoom) {
    struct Case {
        proto_convert convert;
        int length;
        int result;
    } const cases[] = {
        {convert_recv_id, 0, CONVERT_NOT_ENOUGHT_PAYLOAD_DATA},
        {convert_recv_number, 0, CONVERT_NOT_ENOUGHT_PAYLOAD_DATA},
        {convert_recv_get_config, 4, CONVERT_NOT_ENOUGHT_PAYLOAD_DATA},
        {convert_recv_remote_keep_alive, 2, CONVERT_NOT_ENOUGHT_PAYLOAD_DATA},
        {convert_recv_analog_hw_state, 8, CONVERT_NOT_ENOUGHT_PAYLOAD_DATA},
        {convert_recv_digital_hw_state, 2, CONVERT_NOT_ENOUGHT_PAYLOAD_DATA},
        {convert_recv_digital_set_info, 2, CONVERT_NOT_ENOUGHT_PAYLOAD_DATA},
        {convert_trans_id, 1, CONVERT_NOT_ENOUGHT_MEMORY},
        {convert_trans_get_config, 13, CONVERT_NOT_ENOUGHT_MEMORY},
        {convert_trans_remote_keep_alive, 3, CONVERT_NOT_ENOUGHT_MEMORY},
        {convert_trans_analog_hw_state, 9, CONVERT_NOT_ENOUGHT_MEMORY},
        {convert_trans_digital_hw_state, 3, CONVERT_NOT_ENOUGHT_MEMORY},
        {convert_trans_digital_set_info, 7, CONVERT_NOT_ENOUGHT_MEMORY},
    };
    for (auto const& c : cases) {
        s_data_cmd r{};
        // A valid address and request code, so that the missing room is the only thing wrong; a
        // request code of 0 would be refused with CONVERT_BAD_PARAM.
        r.dstAddr = PROTO_ADDR_LGW;
        r.digital_set_info.request_code = 1;
        Wire wire{0, 0, 0, Bytes(c.length, 0)};
        // The expected code also picks the direction: too little payload can only happen on
        // receive. A new case with another code would go to transmit.
        bool const receiving = c.result == CONVERT_NOT_ENOUGHT_PAYLOAD_DATA;
        int const result =
            receiving ? receive(c.convert, wire, r) : transmit(c.convert, r, wire, c.length);
        EXPECT_EQ(result, c.result) << c.length;
    }
}

// A six-byte configuration ends after the channel count and is still accepted. The fields it lacks
// must become 0: the 99 set beforehand would otherwise look like a version the unit had reported.
TEST(BasicPayloads, GetConfigFromOlderUnits) {
    s_data_cmd r{};
    r.gateway_config.major_boot_version = 99;
    ASSERT_EQ(receive(convert_recv_get_config, {0, 0, 1, {7, 1, 0, 2, 0, 4}}, r), 0);
    EXPECT_EQ(r.gateway_config.id, 7);
    EXPECT_EQ(r.gateway_config.major_version, 1);
    EXPECT_EQ(r.gateway_config.minor_version, 2);
    EXPECT_EQ(r.gateway_config.channels_count, 4);
    EXPECT_EQ(r.gateway_config.major_boot_version, 0);

    // The full form adds four more words, low byte first: 1, 2 is read as 0x0201 and 7, 8 as
    // 0x0807.
    Bytes full = {7, 1, 0, 2, 0, 4, 1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(receive(convert_recv_get_config, {0, 0, 1, full}, r), 0);
    EXPECT_EQ(r.gateway_config.major_boot_version, 0x0201);
    EXPECT_EQ(r.gateway_config.minor_sub_system_version, 0x0807);

    // Sending uses the full 14 bytes, so the long form comes back unchanged.
    Wire wire;
    ASSERT_EQ(transmit(convert_trans_get_config, r, wire), 14);
    EXPECT_EQ(wire.payload, full);
}

// Flags are arrays of bytes in the record but single bits on the wire, with index n at bit n. Byte
// 4 is 0x02, which sets fault_power[1]; byte 5 is 0x09, bits 0 and 3, which sets the first and
// last fault_interface.
TEST(BasicPayloads, FlagBits) {
    s_data_cmd r{};
    ASSERT_EQ(
        receive(convert_recv_analog_hw_state, {0, 0, 1, {0, 0, 0, 0, 0x02, 0x09, 0, 0, 0, 0}}, r),
        0);
    EXPECT_EQ(r.ahw_state.fault_power[0], 0);
    EXPECT_EQ(r.ahw_state.fault_power[1], 1);
    u8 const interface[] = {1, 0, 0, 1};
    EXPECT_EQ(0, std::memcmp(r.ahw_state.fault_interface, interface, 4));

    // A non-zero flag sets its own bit and never a neighbour's.
    r.ahw_state.fault_power[0] = 5;
    // Cleared after the receive above set it, so byte 4 must be exactly 0x01. Had the value 5 been
    // merged in as bits, it would be 0x05.
    r.ahw_state.fault_power[1] = 0;
    // Index 12 lies past the first eight flags: 12 - 8 = 4, so it is bit 4 of the second byte,
    // 0x10 in byte 7.
    r.ahw_state.lose_sound[12] = 2;
    r.ahw_state.fault_sound[0] = 0xFF;
    Wire wire;
    ASSERT_EQ(transmit(convert_trans_analog_hw_state, r, wire), 10);
    EXPECT_EQ(wire.payload[4], 0x01);
    EXPECT_EQ(wire.payload[7], 0x10);
    EXPECT_EQ(wire.payload[8], 0x01);
    EXPECT_EQ(wire.payload[9], 0x00);

    s_data_cmd d{};
    d.dhw_state.fault_codec[2] = 7;
    ASSERT_EQ(transmit(convert_trans_digital_hw_state, d, wire), 4);
    EXPECT_EQ(wire.payload, (Bytes{0, 4, 0, 0}));
}

// The payload holds the request code, the data size (4 in byte 2) and then the float, low byte
// first: 1.0f is 0x3F800000 and goes out as 00 00 80 3F.
TEST(BasicPayloads, DigitalSetInfo) {
    s_data_cmd r{};
    r.digital_set_info.request_code = 2;
    r.digital_set_info.echo_power.power = 1.0f;
    Wire wire;
    ASSERT_EQ(transmit(convert_trans_digital_set_info, r, wire), 8);
    EXPECT_EQ(wire.payload, (Bytes{0x02, 0x00, 0x04, 0x00, 0x00, 0x80, 0x3F, 0x00}));
    r.digital_set_info.request_code = 0;
    EXPECT_EQ(transmit(convert_trans_digital_set_info, r, wire), CONVERT_BAD_PARAM);

    // A data size of 0 is valid and leaves echo_power as it was, so a caller that reuses a record
    // still finds the earlier 3.5 there.
    s_data_cmd got{};
    got.digital_set_info.echo_power.power = 3.5f;
    EXPECT_EQ(receive(convert_recv_digital_set_info, {0, 0, 1, {1, 0, 0, 0}}, got), 0);
    EXPECT_EQ(got.digital_set_info.echo_power.power, 3.5f);
    // The data size must fit the payload.
    EXPECT_EQ(receive(convert_recv_digital_set_info, {0, 0, 1, {1, 0, 4, 0, 0, 0}}, got),
              CONVERT_NOT_ENOUGHT_PAYLOAD_DATA);
    // Codes are limited at both ends: 4 is refused here, as 0 is on transmit above.
    EXPECT_EQ(receive(convert_recv_digital_set_info, {0, 0, 1, {4, 0, 0, 0}}, got),
              CONVERT_BAD_PARAM);
}

// The two converters accept different modes. The select converter takes mode 0, which the general
// channel converter refuses. The latter sends no payload in mode 1 but the two bytes of a channel
// selection in mode 3.
TEST(BasicPayloads, ChannelKinds) {
    struct Case {
        proto_convert convert;
        bool receiving;
        u8 mode;
        int result;
    } const cases[] = {
        {convert_recv_select_channel, true, 0, 0},
        {convert_recv_select_channel, true, 4, CONVERT_BAD_MODE},
        {convert_trans_select_channel, false, 3, 2},
        {convert_trans_select_channel, false, 15, CONVERT_BAD_MODE},
        {convert_recv_channel, true, 0, CONVERT_BAD_MODE},
        {convert_recv_channel, true, 1, 0},
        {convert_recv_channel, true, 2, 0},
        {convert_recv_channel, true, 4, CONVERT_BAD_MODE},
        {convert_trans_channel, false, 1, 0},
        {convert_trans_channel, false, 3, 2},
        {convert_trans_channel, false, 0, CONVERT_BAD_MODE},
    };
    for (auto const& c : cases) {
        s_data_cmd r{};
        r.stateMode = c.mode;
        r.dstAddr = PROTO_ADDR_LGW;
        // The mode is put into the state word as well as the record, so one table serves both
        // directions; mode 4 becomes 0x0400.
        Wire wire{static_cast<u16>(c.mode << 8), 0, 1, {5, 6}};
        int const result = c.receiving ? receive(c.convert, wire, r) : transmit(c.convert, r, wire);
        EXPECT_EQ(result, c.result) << int(c.mode);
    }
    s_data_cmd r{};
    ASSERT_EQ(receive(convert_recv_select_channel, {0, 0, 1, {5, 6}}, r), 0);
    EXPECT_EQ(r.select_channel.select_interface, 5);
    EXPECT_EQ(r.select_channel.select_channel, 6);
}

// One message and its way over the bus. The field `versions` is a bit mask with bit 0 for version
// 1 and bit 1 for version 2, so 1 means version 1 only and 3 means both.
struct RoundTrip {
    int from, to;
    u8 dst;
    unsigned versions;
    s_data_cmd record;
};

// Source, channels, master and mode get non-zero values, so that a header field lost on the way
// differs from a zeroed record. The fill function runs last and may override them. Destination and
// version are left to the test loop.
s_data_cmd make(
    u16 id, void (*fill)(s_data_cmd&) = [](s_data_cmd&) {}) {
    s_data_cmd r{};
    r.msgID = id;
    r.srcAddr = 2;
    r.srcChannel = 5;
    r.dstChannel = 3;
    r.stateMaster = 1;
    r.stateMode = PROTO_STATE_RADIO;
    fill(r);
    return r;
}

TEST(BasicPayloads, RoundTripThroughTheBus) {
    enum { G = PROTO_MODE_GATEWAY, A = PROTO_MODE_ANALOG, D = PROTO_MODE_DIGITAL };
    RoundTrip const trips[] = {
        {G, A, PROTO_ADDR_ALI, 3, make(GW_GET_ID)},
        {G, D, PROTO_ADDR_DLI, 3, make(GW_GET_CONFIG)},
        {G, D, PROTO_ADDR_DLI, 3, make(GW_GET_NUMBER)},
        {G, A, PROTO_ADDR_ALI, 1, make(GW_KEEP_ALIVE)},
        {G, A, PROTO_ADDR_ALI, 1, make(GW_RAD_AUX_OFF)},
        {G, D, PROTO_ADDR_DLI, 1, make(GW_RAD_BSS_ON)},
        {G, D, PROTO_ADDR_DLI, 1,
         make(GW_RAD_SELECT_CHANNEL,
              [](s_data_cmd& r) {
                  r.select_channel.select_interface = 1;
                  r.select_channel.select_channel = 9;
              })},
        {G, G, PROTO_ADDR_RGW, 3,
         make(GW_REMOTE_KEEP_ALIVE,
              [](s_data_cmd& r) {
                  r.remote_keep_alive = {1, 2, 3};
              })},
        {D, G, PROTO_ADDR_LGW, 3, make(DLI_SET_ID, [](s_data_cmd& r) { r.id.id = 0x42; })},
        {A, G, PROTO_ADDR_LGW, 3, make(ALI_SET_ID, [](s_data_cmd& r) { r.id.id = 0x43; })},
        {D, G, PROTO_ADDR_RGW, 3, make(DLI_SET_NUMBER, [](s_data_cmd& r) { r.number.number = 6; })},
        {D, G, PROTO_ADDR_LGW, 1, make(DLI_RAD_LINK_ERR)},
        {D, G, PROTO_ADDR_LGW, 1,
         make(DLI_RAD_SELECT_CHANNEL, [](s_data_cmd& r) { r.select_channel.select_channel = 2; })},
        {A, G, PROTO_ADDR_LGW, 3,
         make(ALI_GET_CONFIG,
              [](s_data_cmd& r) { r.gateway_config = {1, 2, 3, 4, 5, 6, 7, 0xFFFF}; })},
        {D, G, PROTO_ADDR_LGW, 3,
         make(DLI_GET_CONFIG,
              [](s_data_cmd& r) { r.gateway_config = {9, 1, 300, 2, 0, 0, 1, 1}; })},
        {A, G, PROTO_ADDR_LGW, 3,
         make(ALI_HW_STATE,
              [](s_data_cmd& r) {
                  // 512 needs two bytes; cut to its low byte it would arrive as 0.
                  r.ahw_state.processor_load = 512;
                  r.ahw_state.voltage_secondary_power = 12;
                  r.ahw_state.fault_interface[3] = 1;
                  r.ahw_state.lose_sound[12] = 1;
                  r.ahw_state.fault_sound[6] = 1;
              })},
        {D, G, PROTO_ADDR_LGW, 3,
         make(DLI_HW_STATE,
              [](s_data_cmd& r) {
                  r.dhw_state.fault_power[1] = 1;
                  r.dhw_state.fault_line[2] = 1;
              })},
        {D, G, PROTO_ADDR_LGW, 3,
         make(DLI_SET_INFO,
              [](s_data_cmd& r) {
                  r.digital_set_info.request_code = 3;
                  // -12.25 has an exact binary form, so it can be compared without a tolerance.
                  r.digital_set_info.echo_power.power = -12.25f;
              })},
    };
    for (auto const& trip : trips) {
        for (u8 version : {PROTO_VERSION_1, PROTO_VERSION_2}) {
            // The shift binds tighter than the `&`: a mask of 1 passes version 1 (1 & 1) and skips
            // version 2 (1 & 2).
            if (!(trip.versions & 1u << version))
                continue;
            SCOPED_TRACE(testing::Message()
                         << std::hex << trip.record.msgID << " v" << int(version));
            // A new bus per message, so that no state left by one trip can affect the next.
            TestBus bus;
            s_data_cmd sent = trip.record;
            sent.stateProtocol = version;
            sent.dstAddr = trip.dst;
            Records got = bus.send(trip.from, trip.to, {sent});
            // Has to be an ASSERT, because the lines below read got[0].
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].cmdStatus, 0);
            EXPECT_EQ(cmp_data_cmd(&sent, &got[0]), 0);
            // Members without a dump are compared field by field.
            if (sent.msgID == DLI_SET_NUMBER)
                EXPECT_EQ(got[0].number.number, sent.number.number);
            if (sent.msgID == GW_REMOTE_KEEP_ALIVE)
                EXPECT_EQ(0, std::memcmp(&got[0].remote_keep_alive, &sent.remote_keep_alive,
                                         sizeof sent.remote_keep_alive));
        }
    }
}

} // namespace
