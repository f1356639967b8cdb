/*
 * Checks which ProtoVeskPacket messages ProtoVeskDecodeASN accepts and what it then writes into an
 * s_data_cmd record. A typical test builds the header with gw_packet, selects a payload
 * alternative, passes the packet to decode and compares the returned verdict and record fields.
 * The two GGS channel decoders are also called directly, because their return value and their
 * handling of a null destination matter on their own. The tests share no state, so each can run
 * alone or in any order.
 */
#include "Vesk.h"

#include "radio/serial/ProtoVeskDecodeASN.h"
#include "radio/serial/UnitBus.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace vesk_test;
using VESKGW::ProtoVeskPacket;

namespace {

// A gateway packet of the message to a digital unit, version 1 radio.
ProtoVeskPacket gw_packet(int id, int version = 0, int mode = 1, int destination = 2) {
    ProtoVeskPacket p;
    p.set_msgID().setFromInt(id);
    // The version travels as a code one below its name: 0 is version 1 and 1 is version 2, as the
    // case labels in ConfigurationNeedsItsRow show. No payload is selected here, so a test that
    // needs one must add it.
    p.set_stateProtocol().setFromInt(version);
    p.set_stateMode().setFromInt(mode);
    p.set_dstAddr().setFromInt(destination);
    return p;
}

// Keeps the record beside the verdict because a refused packet can still have its header written,
// which IdsAndAlternatives checks.
struct Decoded {
    bool ok;
    s_data_cmd record;
};

Decoded decode(ProtoVeskPacket const& packet) {
    // Each call starts from a fresh record, so nothing from an earlier packet can satisfy a later
    // expectation.
    Decoded d{false, {}};
    d.ok = ProtoVeskDecodeASN(packet, d.record);
    return d;
}

TEST(ProtoVeskDecode, AddressNumberBecomesMask) {
    struct Case {
        int address;
        // The mask is 1 shifted left by the address, so address 3 gives 8. Address 9 would need
        // bit 9, which a u8 lacks; the mask is then 0, yet the packet is still accepted.
        u8 mask;
    } const cases[] = {{0, 1}, {1, 2}, {2, 4}, {3, 8}, {9, 0}};
    for (auto const& c : cases) {
        ProtoVeskPacket p = gw_packet(GW_GET_ID, 1, 1, c.address);
        // The source address stays a plain number: 3 remains 3 and does not become mask 8.
        p.set_srcAddr().setFromInt(3);
        // The sequence number is unsigned in the record, so -1 reads back as 2^32 - 1.
        p.set_msgSeqNum(-1);
        Decoded d = decode(p);
        EXPECT_TRUE(d.ok);
        EXPECT_EQ(d.record.dstAddr, c.mask) << c.address;
        EXPECT_EQ(d.record.srcAddr, 3);
        EXPECT_EQ(d.record.msgSeqNum, 4294967295u);
    }
}

TEST(ProtoVeskDecode, ListsStopAtTheirCapacity) {
    ProtoVeskPacket ptt = gw_packet(GW_RAD_PTT_ON);
    auto& on = ptt.set_payload().select_gw_rad_ptt_on();
    on.set_channel(1);
    // fill appends, so the two calls give 25 entries. Only 20 are kept, index 19 being the last,
    // and the surplus is dropped without refusing the packet.
    fill(on.set_payload(), 24, 7);
    fill(on.set_payload(), {511});
    Decoded d = decode(ptt);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.record.radio_command.param_size, 20);
    EXPECT_EQ(d.record.radio_command.param[19], 7);

    ProtoVeskPacket first = gw_packet(GW_RAD_PTT_ON);
    // As the first entry, 511 is now within capacity. It is 0x1FF, and the record holds 255 for
    // it.
    fill(first.set_payload().select_gw_rad_ptt_on().set_payload(), {511});
    d = decode(first);
    EXPECT_EQ(d.record.radio_command.param[0], 255);

    ProtoVeskPacket rs485 = gw_packet(GW_RAD_RS485_CMD, 0, 1, 3);
    // The size stops at 255 for 300 bytes; a count merely cut to eight bits would read 44.
    fill(rs485.set_payload().select_gw_rad_rs485_cmd().set_payload(), 300, 1);
    d = decode(rs485);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.record.rs485_cmd.payload_size, 255);

    ProtoVeskPacket dcon = gw_packet(GW_SET_CONFIG, 0, 3, 2);
    auto& channels =
        dcon.set_payload().select_gw_set_config().select_dcon_digital_v1().set_channels();
    // Five channels are offered and three kept, so index 2 is the last one filled.
    for (int i = 0; i < 5; ++i) {
        VESKGW::ProtoVeskPacketPayloadDconChannelDigitalV1 channel;
        channel.set_type_signal().setFromInt(1);
        channels.push_back(channel);
    }
    d = decode(dcon);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.record.dcon_dig_config.channels_count, 3);
    EXPECT_EQ(d.record.dcon_dig_config.channels[2].type_signal, 1);
}

TEST(ProtoVeskDecode, ConfigurationNeedsItsRow) {
    // A row is the combination of version code, mode and destination. The first two cases carry
    // the same payload and differ only in destination, so the destination alone decides between
    // them.
    struct Case {
        char const* what;
        int version, mode, destination;
        bool ok;
    } const cases[] = {
        {"v1 digital radio", 0, 1, 2, true}, {"v1 to rgw", 0, 1, 1, false},
        {"v2 digital dcon", 1, 3, 2, false}, {"v1 analog dcon", 0, 3, 3, false},
        {"version code 2", 2, 1, 2, false},  {"mode 0", 0, 0, 2, false},
    };
    for (auto const& c : cases) {
        ProtoVeskPacket p = gw_packet(GW_SET_CONFIG, c.version, c.mode, c.destination);
        auto& config = p.set_payload().select_gw_set_config();
        // Packs the version code into the high nibble and the mode into the low one: code 1 with
        // mode 3 gives 0x13. The dcon cases thus carry a dcon payload, and their refusal does not
        // come from a radio payload in its place.
        switch (c.version << 4 | c.mode) {
        case 0x01:
            config.select_radio_digital_v1();
            break;
        case 0x13:
        case 0x03:
            config.select_dcon_digital_v1();
            break;
        default:
            config.select_radio_digital_v1();
        }
        EXPECT_EQ(decode(p).ok, c.ok) << c.what;
    }
    // The row's alternative must be the one present.
    ProtoVeskPacket wrong = gw_packet(GW_SET_CONFIG, 0, 2, 2);
    // Mode 2 is the one used with GGS configurations elsewhere in these tests, so a radio
    // alternative does not fit it.
    wrong.set_payload().select_gw_set_config().select_radio_digital_v1();
    EXPECT_FALSE(decode(wrong).ok);
}

TEST(ProtoVeskDecode, DigitalRadioConfiguration) {
    ProtoVeskPacket p = gw_packet(GW_SET_CONFIG, 0, 1, 2);
    auto& radio = p.set_payload().select_gw_set_config().select_radio_digital_v1();
    // Two channels are sent but one is kept: radio_type 10 is stored and 11 is dropped.
    for (int i = 0; i < 2; ++i) {
        VESKGW::ProtoVeskPacketPayloadRadioChannelDigitalV1 channel;
        channel.set_radio_type(10 + i);
        // Decimal values arrive as text. The leading number is used and the trailing letters are
        // ignored, giving 12.5.
        channel.set_snr("12.5abc");
        channel.set_signal_level(-30);
        channel.set_delay_rx_from_radio(-1);
        radio.set_channels().push_back(channel);
    }
    VESKGW::ProtoVeskPacketPayloadLineDigital line;
    line.set_line_control(true);
    line.set_line_echo_threshold("0.5");
    radio.set_lines().set_lines().push_back(line);
    s_data_cmd record{};
    // The record is filled beforehand, which is why decode is not used here. Only one line is
    // sent, so the second line's 7.0 must survive: the decoder leaves entries it has no data for
    // alone.
    record.rd_config.line_config[1].line_echo_threshold = 7.0f;
    ASSERT_TRUE(ProtoVeskDecodeASN(p, record));
    EXPECT_EQ(record.rd_config.channels_count, 1);
    EXPECT_EQ(record.rd_config.channels[0].radio_type, 10);
    EXPECT_FLOAT_EQ(record.rd_config.channels[0].snr, 12.5f);
    EXPECT_EQ(record.rd_config.channels[0].signal_level, -30);
    EXPECT_EQ(record.rd_config.channels[0].delay_rx, 0xFFFFFFFFu);
    EXPECT_EQ(record.rd_config.line_config[0].line_control, 1);
    EXPECT_FLOAT_EQ(record.rd_config.line_config[0].line_echo_threshold, 0.5f);
    EXPECT_FLOAT_EQ(record.rd_config.line_config[1].line_echo_threshold, 7.0f);
}

TEST(ProtoVeskDecode, GgsChannelParametersMustMatchTheirType) {
    VESKGW::ProtoVeskPacketPayloadGgsChannelSignalingDigital digital;
    auto& fxo = digital.select_fxo();
    fxo.set_dtmf_signal_level(-9);
    fxo.set_vad_window(33);
    u_ggs_digital_channel u{};
    // The third argument is the channel type. The decoder returns that type on success and 0 when
    // the parameters present belong to another type.
    EXPECT_EQ(ProtoVeskDecodeGGSDigitalChannelASN(&u, digital, 4), 4);
    EXPECT_EQ(u.fxo.dtmf_signal_level, -9);
    EXPECT_EQ(u.fxo.vad_window, 33);
    u_ggs_digital_channel untouched{};
    EXPECT_EQ(ProtoVeskDecodeGGSDigitalChannelASN(&untouched, digital, 5), 0);
    EXPECT_EQ(ProtoVeskDecodeGGSDigitalChannelASN(&untouched, digital, 0), 0);
    EXPECT_EQ(ProtoVeskDecodeGGSDigitalChannelASN(&untouched, digital, 14), 0);
    // With a null destination the type comes back unchecked: 5 is returned here although the same
    // type and parameters gave 0 above.
    EXPECT_EQ(ProtoVeskDecodeGGSDigitalChannelASN(nullptr, digital, 5), 5);
    u_ggs_digital_channel zero{};
    // Compares the whole union to show that the three refused calls wrote nothing into it.
    EXPECT_EQ(std::memcmp(&untouched, &zero, sizeof zero), 0);

    VESKGW::ProtoVeskPacketPayloadGgsChannelSignalingAnalog analog;
    analog.select_mb().set_ring_off(900);
    u_ggs_analog_channel a{};
    EXPECT_EQ(ProtoVeskDecodeGGSAnalogChannelASN(&a, analog, 6), 6);
    EXPECT_EQ(a.mb.ring_off, 900);
    EXPECT_EQ(ProtoVeskDecodeGGSAnalogChannelASN(&a, analog, 4), 0);

    // In a configuration the mismatch refuses the packet.
    ProtoVeskPacket p = gw_packet(GW_SET_CONFIG, 0, 2, 3);
    auto& ggs = p.set_payload().select_gw_set_config().select_ggs_analog_v1();
    VESKGW::ProtoVeskPacketPayloadGgsChannelAnalogV1 channel;
    channel.set_ggs_type_call().setFromInt(4);
    channel.set_channel().select_fxs();
    ggs.set_channels().push_back(channel);
    EXPECT_FALSE(decode(p).ok);
    // ggs refers into p, so changing the stored channel changes the packet decoded next. Type 4
    // goes with fxo, not fxs.
    ggs.set_channels()[0].set_channel().select_fxo();
    EXPECT_TRUE(decode(p).ok);
}

TEST(ProtoVeskDecode, GainListsMustPair) {
    ProtoVeskPacket p = gw_packet(GW_SET_CONFIG, 0, 1, 3);
    auto& radio = p.set_payload().select_gw_set_config().select_radio_analog_v1();
    for (int i = 0; i < 3; ++i) {
        VESKGW::ProtoVeskAnalogGainIDV1 id;
        id.setFromInt(i);
        radio.set_gain_id().push_back(id);
    }
    // Three ids against two values is refused; appending 7 below evens the lists. Row 0 of gain
    // then holds the ids and row 1 the values, so column 2 pairs id 2 with value 7.
    fill(radio.set_gain_values(), {5, 6});
    EXPECT_FALSE(decode(p).ok);
    fill(radio.set_gain_values(), {7});
    Decoded d = decode(p);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.record.ra_config.gains_count, 3);
    EXPECT_EQ(d.record.ra_config.gain[0][2], 2);
    EXPECT_EQ(d.record.ra_config.gain[1][2], 7);
}

// Packets that would make a unit do something else than they name.
TEST(ProtoVeskDecode, PacketsThatWouldSendAnotherCommandAreRefused) {
    // Builds the command without parameters, so a command that needs them must be refused rather
    // than decoded with empty ones.
    auto rad_command = [](int command) {
        ProtoVeskPacket p = gw_packet(GW_RAD_COMMAND, 1);
        auto& c = p.set_payload().select_gw_rad_command();
        c.set_channel(1);
        c.set_command().setFromInt(command);
        return p;
    };
    EXPECT_FALSE(decode(rad_command(1)).ok);  // pttOn
    EXPECT_FALSE(decode(rad_command(9)).ok);  // rs485Cmd
    EXPECT_FALSE(decode(rad_command(14)).ok); // selCh
    EXPECT_FALSE(decode(rad_command(17)).ok); // no such command
    EXPECT_TRUE(decode(rad_command(2)).ok);   // pttOff needs nothing

    ProtoVeskPacket with = rad_command(14);
    auto& cmd = with.set_payload().select_gw_rad_command();
    // Set again so that the check does not depend on whether selecting the alternative a second
    // time keeps its contents.
    cmd.set_command().setFromInt(14);
    cmd.set_payload().select_selCh().set_select_channel(3);
    Decoded d = decode(with);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.record.rad_command.command, 14);
    EXPECT_EQ(d.record.rad_command.select_channel.select_channel, 3);

    ProtoVeskPacket state = gw_packet(GW_RAD_STATE, 1);
    auto& s = state.set_payload().select_gw_rad_state();
    s.set_channel(2);
    s.set_type().setFromInt(14);
    EXPECT_FALSE(decode(state).ok);
    s.set_payload().select_selCh().set_select_interface(1);
    d = decode(state);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.record.rad_state.type, 14);
    EXPECT_EQ(d.record.rad_state.select_channel.select_interface, 1);

    ProtoVeskPacket alive = gw_packet(GW_KEEP_ALIVE, 1);
    // Version code 1 requires the v2 alternative, so this v1 payload is refused.
    alive.set_payload().select_gw_keep_alive().select_keep_alive_v1();
    EXPECT_FALSE(decode(alive).ok);
    auto& v2 = alive.set_payload().select_gw_keep_alive().select_keep_alive_v2();
    v2.set_gateway_id(5);
    // 300 does not fit in a byte, so this also shows the field is wider than that.
    v2.set_bus_windows_size(300);
    d = decode(alive);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.record.v2_keep_alive.gateway_id, 5);
    EXPECT_EQ(d.record.v2_keep_alive.bus_windows_size, 300);
    // Version 1 keep-alives carry nothing, whatever the alternative.
    alive.set_stateProtocol().setFromInt(0);
    EXPECT_TRUE(decode(alive).ok);
}

TEST(ProtoVeskDecode, IdsAndAlternatives) {
    ProtoVeskPacket any = gw_packet(GW_GET_ID);
    // GW_GET_ID is accepted even with an unrelated alternative present, whereas GW_SHOW_DEBUG
    // below is refused for carrying another message's payload.
    any.set_payload().select_dli_set_id();
    EXPECT_TRUE(decode(any).ok);
    EXPECT_FALSE(decode(gw_packet(DLI_SET_ID)).ok);
    EXPECT_FALSE(decode(gw_packet(0x1007)).ok);
    ProtoVeskPacket wrong = gw_packet(GW_SHOW_DEBUG);
    wrong.set_payload().select_gw_set_debug();
    Decoded d = decode(wrong);
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.record.msgID, GW_SHOW_DEBUG); // the header is written all the same

    ProtoVeskPacket remote = gw_packet(GW_REMOTE_KEEP_ALIVE);
    auto& r = remote.set_payload().select_gw_remote_keep_alive();
    r.set_state(1);
    r.set_mode(2);
    // The id keeps only its low byte: 300 becomes 44.
    r.set_id(300);
    d = decode(remote);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.record.remote_keep_alive.id, 300 & 0xFF);
}

TEST(ProtoVeskDecode, P1RequestsTooLongAreRefused) {
    // The argument is the length of the file name. The finished request is 11 bytes longer, so
    // 1389 gives exactly 1400, and one more character is refused rather than cut short as the
    // lists above are.
    auto p1 = [](std::size_t name) {
        ProtoVeskPacket p = gw_packet(GW_CLIENT_P1);
        auto& client = p.set_payload().select_gw_client_p1();
        client.set_command().setFromInt(4098);
        client.set_payload().select_p1_cln_file_start().set_file_name(std::string(name, 'n'));
        return p;
    };
    EXPECT_FALSE(decode(p1(1390)).ok);
    Decoded d = decode(p1(1389));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.record.p1.payload_size, 1400);
}

} // namespace
