// Both bridge directions against the frame layer: what the controller asks the gateway to
// send reaches the unit as the record the bridge built, and what a unit reports reaches the
// controller as a packet that survives the packed encoding.

#include "TestBus.h"
#include "Vesk.h"

#include "radio/serial/Dump.h"
#include "radio/serial/ProtoVeskDecodeASN.h"
#include "radio/serial/ProtoVeskEncodeASN.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

using namespace unitbus_test;
using namespace vesk_test;
using VESKGW::ProtoVeskPacket;
using VESKGW::ProtoVeskPacketPayload;

namespace {

// The role that receives (or sends) the id in the version; -1 for none. The remote
// keep-alive goes from gateway to gateway.
int unit_role(proto_table (*table)(int, int), u16 id, int version) {
    // The order decides when several roles list an id: digital wins over analog, and analog over
    // the gateway. Passing the table function in lets one lookup serve both the receive and the
    // transmit tables.
    for (int role : {PROTO_MODE_DIGITAL, PROTO_MODE_ANALOG, PROTO_MODE_GATEWAY})
        if (proto_find_row(table(role, version), id) != nullptr)
            return role;
    return -1;
}

// A role that is neither unit maps to the gateway's address 1. That includes the -1 of unit_role,
// so callers have to rule out an unknown role first.
int address_of(int role) {
    return role == PROTO_MODE_ANALOG ? 3 : role == PROTO_MODE_DIGITAL ? 2 : 1;
}

// The frame layer numbers and measures every frame itself.
void take_numbering(s_data_cmd& sent, s_data_cmd const& received) {
    // Check cmdStatus before calling this: the received status overwrites the sender's, so a
    // failed conversion would no longer show in the comparison. Members not copied here have to
    // match on their own.
    sent.msgSeqNum = received.msgSeqNum;
    sent.msgLength = received.msgLength;
    sent.cmdStatus = received.cmdStatus;
}

// Gives two records a form that EXPECT_EQ can compare and print. The static buffer is shared
// between calls, but the result is a std::string of its own, so two dumps in one expression do not
// overwrite each other.
std::string dump(s_data_cmd const& record) {
    static char text[8192];
    sprintf_data_cmd(text, sizeof text, &record, 0);
    return text;
}

// One packet from the controller. The destination is not stored, because the test derives it from
// the id or, for configurations, from the selected alternative.
struct GatewayCase {
    int id;
    // The code used in the packet: 0 stands for protocol version 1 and 1 for version 2.
    int version;
    int mode;
    // Selects the payload alternative and fills it. It has to fit the id, version and mode above,
    // since nothing else ties them together.
    std::function<void(ProtoVeskPacketPayload&)> payload;
};

// Sets the members that the version 1 and version 2 channel types share; the version 2 row adds
// enable and gain_sh itself. The signal-to-noise text has six decimals, the form in which the
// encoder writes floats.
template <typename Channel>
Channel radio_channel() {
    Channel channel;
    channel.set_rc_state(1);
    channel.set_radio_call(2);
    channel.set_ptt_prio(true);
    channel.set_wire(1);
    channel.set_snr("12.500000");
    channel.set_delay_rx_from_radio(40);
    channel.set_vad_timeout(300);
    channel.set_signal_level(-20);
    return channel;
}

// Lines is the wrapper around the list, hence the second set_lines() inside. The two thresholds
// differ, so exchanged lines would be noticed, and both are exact as floats.
template <typename Lines>
void two_lines(Lines& lines) {
    for (char const* threshold : {"0.500000", "1.250000"}) {
        VESKGW::ProtoVeskPacketPayloadLineDigital line;
        line.set_line_control(true);
        line.set_line_echo_threshold(threshold);
        lines.set_lines().push_back(line);
    }
}

// Works on whatever owns the gain lists: the whole configuration in version 1, a single channel in
// version 2.
template <typename Target>
void gains(Target& target, int count) {
    for (int i = 0; i < count; ++i) {
        // Takes the element type from the list itself, so callers need not name it. decltype does
        // not evaluate its operand, so the [0] is not executed on the still empty list.
        typename std::remove_reference_t<decltype(target.set_gain_id()[0])> id;
        // Two gains get the ids 11 and 12. Other counts number from 0, so three gains get 0, 1 and
        // 2.
        id.setFromInt(count == 2 ? 11 + i : i);
        target.set_gain_id().push_back(id);
    }
    fill(target.set_gain_values(), count, 128);
    fill(target.set_pattern(), {1, 2, 3});
}

std::vector<GatewayCase> gateway_cases() {
    // The NULL alternative of an id without payload, by its place in the CHOICE.
    auto none = [](int index) { return [index](ProtoVeskPacketPayload& p) { p.select(index); }; };
    // GW_KEEP_ALIVE and GW_SET_CONFIG have several rows because their alternative depends on the
    // version, and for configurations on the mode and the unit as well. The test copies version
    // and mode into the header without looking at the payload, so a new row must keep them in
    // step.
    std::vector<GatewayCase> cases = {
        {GW_GET_ID, 0, 1, none(0)},
        {GW_KEEP_ALIVE, 0, 1, [](auto& p) { p.select_gw_keep_alive().select_keep_alive_v1(); }},
        {GW_KEEP_ALIVE, 1, 1,
         [](auto& p) {
             auto& v2 = p.select_gw_keep_alive().select_keep_alive_v2();
             v2.set_gateway_id(4);
             v2.set_bus_windows_size(64);
         }},
        {GW_GET_CONFIG, 0, 1, none(3)},
        {GW_GET_NUMBER, 0, 1, none(4)},
        {GW_REMOTE_KEEP_ALIVE, 0, 1,
         [](auto& p) {
             auto& r = p.select_gw_remote_keep_alive();
             r.set_state(1);
             r.set_mode(2);
             r.set_id(3);
         }},
        {GW_RAD_PTT_ON, 0, 1,
         [](auto& p) {
             auto& ptt = p.select_gw_rad_ptt_on();
             ptt.set_channel(0);
             fill(ptt.set_payload(), {1, 2, 3});
         }},
        {GW_RAD_RS485_CMD, 0, 1,
         [](auto& p) {
             fill(p.select_gw_rad_rs485_cmd().set_payload(), {9, 8, 7, 6, 5});
         }},
        {GW_RAD_SELECT_CHANNEL, 0, 1,
         [](auto& p) {
             auto& s = p.select_gw_rad_select_channel(); // the frame carries no channel
             // A channel set here would make the received record differ from the sent one, since
             // the frame cannot bring it back.
             s.set_select_interface(2);
             s.set_select_channel(3);
         }},
        {GW_GGS_COMMAND, 0, 2,
         [](auto& p) {
             auto& c = p.select_gw_ggs_command();
             c.set_channel(1);
             c.set_ggs_type_call().setFromInt(4);
             c.set_command().setFromInt(2);
             fill(c.set_param(), {9, 8});
         }},
        {GW_GGS_STATE, 0, 2,
         [](auto& p) {
             auto& s = p.select_gw_ggs_state();
             s.set_channel(1);
             s.set_state().setFromInt(3);
         }},
        {GW_DCON_COMMAND, 0, 3,
         [](auto& p) {
             auto& c = p.select_gw_dcon_command();
             c.set_channel(2);
             c.set_type_signal().setFromInt(1);
             c.set_command().setFromInt(1);
             fill(c.set_param(), {4});
         }},
        {GW_DCON_STATE, 0, 3,
         [](auto& p) {
             auto& s = p.select_gw_dcon_state();
             s.set_channel(2);
             s.set_type_signal().setFromInt(1);
             s.set_state().setFromInt(4);
         }},
        {GW_RAD_COMMAND, 1, 1,
         [](auto& p) {
             auto& c = p.select_gw_rad_command();
             c.set_channel(1);
             // The command number and the payload alternative are separate settings. Command 1 is
             // paired with pttOn here and type 14 with selCh in the next row; changing one alone
             // breaks the pair.
             c.set_command().setFromInt(1);
             fill(c.set_payload().select_pttOn().set_payload(), {5, 6});
         }},
        {GW_RAD_STATE, 1, 1,
         [](auto& p) {
             auto& s = p.select_gw_rad_state();
             s.set_channel(1);
             s.set_type().setFromInt(14);
             s.set_payload().select_selCh().set_select_channel(2);
         }},
        {GW_TEST, 0, 1,
         [](auto& p) {
             auto& t = p.select_gw_test();
             t.set_test_mode(1);
             fill(t.set_payload(), {1, 2, 3, 4});
         }},
        {GW_CLIENT_P1, 0, 1,
         [](auto& p) {
             auto& c = p.select_gw_client_p1();
             // The same kind of pair: 4098 goes with the file-start alternative. The session
             // number lies outside the CHOICE.
             c.set_command().setFromInt(4098);
             c.set_session(7);
             auto& start = c.set_payload().select_p1_cln_file_start();
             start.set_file_size(1000);
             start.set_file_name("unit.bin");
         }},
        {GW_SHOW_DEBUG, 0, 1, [](auto& p) { p.select_gw_show_debug().set_trace_num(7); }},
        {GW_SET_DEBUG, 0, 1, [](auto& p) { p.select_gw_set_debug().set_debug_num(3); }},
        {GW_GET_INFO, 0, 1,
         [](auto& p) { p.select_gw_get_info().set_request_code().setFromInt(2); }},
        {GW_SERVICE_CMD, 0, 1,
         [](auto& p) { p.select_gw_service_cmd().set_command().setFromInt(1); }},
        {GW_SET_CONFIG, 0, 1,
         [](auto& p) {
             // First of nine configuration rows. Version 0 with mode 1 occurs in two of them, once
             // for the digital and once for the analog unit, so the header cannot tell which unit
             // is meant; only the selected alternative does.
             auto& c = p.select_gw_set_config().select_radio_digital_v1();
             c.set_channels().push_back(
                 radio_channel<VESKGW::ProtoVeskPacketPayloadRadioChannelDigitalV1>());
             two_lines(c.set_lines());
         }},
        {GW_SET_CONFIG, 1, 1,
         [](auto& p) {
             auto& c = p.select_gw_set_config().select_radio_digital_v2();
             auto channel = radio_channel<VESKGW::ProtoVeskPacketPayloadRadioChannelDigitalV2>();
             // A version 2 channel without this flag counts as switched off, and the encoder gives
             // out none of its other members.
             channel.set_enable(true);
             channel.set_gain_sh(5);
             c.set_channels().push_back(channel);
             two_lines(c.set_lines());
         }},
        {GW_SET_CONFIG, 0, 2,
         [](auto& p) {
             auto& c = p.select_gw_set_config().select_ggs_digital_v1();
             c.set_wire(1);
             VESKGW::ProtoVeskPacketPayloadGgsChannelDigitalV1 channel;
             // Type and alternative have to agree: 2 goes with tone here, and the later rows pair
             // 7 with iva, 5 with fxs and 6 with mb.
             channel.set_ggs_type_call().setFromInt(2);
             channel.set_channel().select_tone().set_call_freq(425);
             c.set_channels().push_back(channel);
             two_lines(c.set_lines());
         }},
        {GW_SET_CONFIG, 1, 2,
         [](auto& p) {
             auto& c = p.select_gw_set_config().select_ggs_digital_v2();
             VESKGW::ProtoVeskPacketPayloadGgsChannelDigitalV2 channel;
             channel.set_enable(true);
             channel.set_ggs_type_call().setFromInt(7);
             channel.set_channel().select_iva().set_trans_interval(20);
             channel.set_gain_rx(3);
             c.set_channels().push_back(channel);
             two_lines(c.set_lines());
         }},
        {GW_SET_CONFIG, 0, 3,
         [](auto& p) {
             auto& c = p.select_gw_set_config().select_dcon_digital_v1();
             VESKGW::ProtoVeskPacketPayloadDconChannelDigitalV1 channel;
             channel.set_type_signal().setFromInt(1);
             // No member is set inside the alternative; selecting it is what matters, and signal
             // type 1 is the one that the encoder maps to it.
             channel.set_channel().select_ats_qsig();
             c.set_channels().push_back(channel);
         }},
        {GW_SET_CONFIG, 0, 1,
         [](auto& p) {
             auto& c = p.select_gw_set_config().select_radio_analog_v1();
             VESKGW::ProtoVeskPacketPayloadRadioChannelAnalogV1 channel;
             channel.set_radio_type(3);
             channel.set_agc1_tx(true);
             channel.set_uart_config().set_baud(9600);
             c.set_channels().push_back(channel);
             // Version 1 has one set of gains and one pattern for the whole analog configuration,
             // while the version 2 rows further down put them into the channel.
             gains(c, 3);
         }},
        {GW_SET_CONFIG, 0, 2,
         [](auto& p) {
             auto& c = p.select_gw_set_config().select_ggs_analog_v1();
             c.set_wire(1);
             VESKGW::ProtoVeskPacketPayloadGgsChannelAnalogV1 channel;
             channel.set_ggs_type_call().setFromInt(5);
             channel.set_channel().select_fxs().set_seize_det(800);
             c.set_channels().push_back(channel);
             gains(c, 2);
         }},
        {GW_SET_CONFIG, 1, 1,
         [](auto& p) {
             auto& c = p.select_gw_set_config().select_radio_analog_v2();
             VESKGW::ProtoVeskPacketPayloadRadioChannelAnalogV2 channel;
             channel.set_enable(true);
             channel.set_wire(1);
             channel.set_uart_config().set_baud(19200);
             gains(channel, 2);
             c.set_channels().push_back(channel);
         }},
        {GW_SET_CONFIG, 1, 2,
         [](auto& p) {
             auto& c = p.select_gw_set_config().select_ggs_analog_v2();
             VESKGW::ProtoVeskPacketPayloadGgsChannelAnalogV2 channel;
             channel.set_enable(true);
             channel.set_ggs_type_call().setFromInt(6);
             channel.set_channel().select_mb().set_ring_off(500);
             gains(channel, 1);
             c.set_channels().push_back(channel);
         }},
    };
    // The second number is the position in the CHOICE, not an id, and it has gaps: after 11 comes
    // 13. An alternative inserted into the ASN.1 type would shift the positions behind it, and
    // these numbers would have to follow.
    int const null_ids[][2] = {{GW_RAD_PTT_OFF, 7}, {GW_RAD_SH_ON, 8},    {GW_RAD_SH_OFF, 9},
                               {GW_RAD_BSS_ON, 10}, {GW_RAD_BSS_OFF, 11}, {GW_RAD_RX_ON, 13},
                               {GW_RAD_RX_OFF, 14}, {GW_RAD_RST_ON, 15},  {GW_RAD_RST_OFF, 16},
                               {GW_RAD_AUX_ON, 17}, {GW_RAD_AUX_OFF, 18}};
    for (auto const& id : null_ids)
        cases.push_back({id[0], 0, 1, none(id[1])});
    return cases;
}

TEST(ProtoVeskRoundTrip, GatewayPacketsReachTheUnitAsBuilt) {
    std::vector<int> covered;
    for (auto const& c : gateway_cases()) {
        // Configurations name their unit; the other messages go to the unit that takes them.
        int role = unit_role(proto_recv_table, static_cast<u16>(c.id), c.version);
        ProtoVeskPacket packet;
        packet.set_msgID().setFromInt(c.id);
        packet.set_stateProtocol().setFromInt(c.version);
        packet.set_stateMode().setFromInt(c.mode);
        // The payload comes before the destination, because the role of a configuration is read
        // off the alternative selected here.
        c.payload(packet.set_payload());
        // unit_role cannot settle this id: it returns one role per id and version, while the four
        // analog alternatives have to go to the analog unit and the rest to the digital one.
        if (c.id == GW_SET_CONFIG) {
            auto const& config = packet.get_payload().get_gw_set_config();
            bool const analog =
                config.radio_analog_v1_isSelected() || config.ggs_analog_v1_isSelected() ||
                config.radio_analog_v2_isSelected() || config.ggs_analog_v2_isSelected();
            role = analog ? PROTO_MODE_ANALOG : PROTO_MODE_DIGITAL;
        }
        // Without this stop, an id found in no table would be addressed to the gateway.
        ASSERT_NE(role, -1) << std::hex << c.id << " reaches no unit";
        packet.set_dstAddr().setFromInt(address_of(role));
        // The packet has to pass the packed encoding first. A row that it cannot hold is a mistake
        // in the table and ends the test before the bridge is involved.
        ASSERT_TRUE(per(packet)) << std::hex << c.id << " mode " << c.mode;

        s_data_cmd sent{};
        ASSERT_TRUE(ProtoVeskDecodeASN(packet, sent)) << std::hex << c.id;
        // The bridge turns the address into a mask, the reverse of the encoder: digital 2 becomes
        // 4, analog 3 becomes 8 and gateway 1 becomes 2.
        EXPECT_EQ(sent.dstAddr, 1 << address_of(role));
        // A new bus for each case keeps whatever state the bus holds from passing on to the next
        // message.
        TestBus bus;
        Records got = bus.send(PROTO_MODE_GATEWAY, role, {sent});
        // Asserted rather than expected, because got[0] is read right after.
        ASSERT_EQ(got.size(), 1u) << std::hex << c.id;
        ASSERT_EQ(got[0].cmdStatus, CONVERT_OK) << std::hex << c.id;
        take_numbering(sent, got[0]);
        // The reference is the record that the bridge built, so this line tests the frame layer.
        // The bridge itself is covered by the successful conversion and the mask check above.
        EXPECT_EQ(dump(got[0]), dump(sent)) << std::hex << c.id;
        covered.push_back(c.id);
    }
    // std::unique removes only neighbouring duplicates, so the ids are sorted first. The written
    // rows give 21 different ids and the list without payload gives 11, together 32. A new message
    // in the table means raising this number.
    std::sort(covered.begin(), covered.end());
    covered.erase(std::unique(covered.begin(), covered.end()), covered.end());
    EXPECT_EQ(covered.size(), 32u);
}

// One record from a unit. The sender is not stored, because the test derives it from the id.
struct UnitCase {
    u16 id;
    u8 version;
    u8 mode;
    // Called when the header is already filled, so it only has to add the payload to the zeroed
    // rest.
    std::function<void(s_data_cmd&)> payload;
};

std::vector<UnitCase> unit_cases() {
    auto none = [](s_data_cmd&) {};
    // These braces, like several below, fill the members by position. Reordering the declaration
    // would change what the case sets, possibly without a compile error.
    auto identity = [](s_data_cmd& r) { r.gateway_config = {7, 2, 1, 2, 3, 4, 5, 6}; };
    auto test_alive = [](s_data_cmd& r) { r.tst_keep_alive = {4, 1}; };
    auto ggs_command = [](s_data_cmd& r) {
        r.ggs_command.channel = 1;
        r.ggs_command.ggs_type_call = 4;
        r.ggs_command.command = 2;
        // The size covers two parameters but only the second is set, so the first travels as 0.
        // 200 does not fit a signed byte and would turn negative if the sign were mixed up.
        r.ggs_command.param_size = 2;
        r.ggs_command.param[1] = 200;
    };
    auto debug = [](s_data_cmd& r) {
        // Five bytes include the zero in the middle and leave out the terminator of the literal.
        r.debug.msg_size = 5;
        std::memcpy(r.debug.msg, "ab\0cd", 5);
    };
    auto p1 = [](s_data_cmd& r) {
        u8 const ack[] = {0x01, 0x20, 7, 0, 0, 0, 0, 0, 0x02, 0x10, 0, 4, 10, 0};
        // The size is 14 here. It cannot be cut freely, as the encoder refuses DLI_SERVER_P1 with
        // a payload of 5 bytes.
        r.p1.payload_size = sizeof ack;
        std::memcpy(r.p1.payload, ack, sizeof ack);
    };
    // Id, version and mode decide which record member a row fills. In version 1, DLI_KEEP_ALIVE
    // uses rd_keep_alive, gd_keep_alive and dcon_dig_keep_alive for modes 1, 2 and 3; in version 2
    // radio moves to rd_v2_keep_alive while GGS stays with gd_keep_alive.
    std::vector<UnitCase> cases = {
        {DLI_SET_ID, 0, 1, [](auto& r) { r.id.id = 9; }},
        {DLI_KEEP_ALIVE, 0, 1,
         [](auto& r) {
             r.rd_keep_alive.id = 3;
             r.rd_keep_alive.channels_count = 1;
             r.rd_keep_alive.channels[0].flag_ptt = 1;
             r.rd_keep_alive.channels[0].flag_sql = 1;
         }},
        {DLI_KEEP_ALIVE, 0, 2, [](auto& r) { r.gd_keep_alive.id = 4; }},
        {DLI_KEEP_ALIVE, 0, 3, [](auto& r) { r.dcon_dig_keep_alive.id = 5; }},
        {DLI_KEEP_ALIVE, 1, 1, [](auto& r) { r.rd_v2_keep_alive.id = 6; }},
        {DLI_KEEP_ALIVE, 1, 2, [](auto& r) { r.gd_keep_alive.id = 7; }},
        {DLI_GET_CONFIG, 0, 1, identity},
        {DLI_SET_NUMBER, 0, 1, [](auto& r) { r.number.number = 12; }},
        {DLI_RAD_BSS_QUAL, 0, 1,
         [](auto& r) {
             r.rd_bss.snr = 12.5f; // the frame carries no channel
         }},
        {DLI_RAD_LINK_ERR, 0, 1, none},
        {DLI_RAD_SELECT_CHANNEL, 0, 1,
         [](auto& r) {
             r.select_channel = {0, 2, 3};
         }},
        {DLI_DEBUG, 0, 1, debug},
        {DLI_TEST_KEEP_ALIVE, 0, 1, test_alive},
        {DLI_GGS_COMMAND, 0, 2, ggs_command},
        {DLI_GGS_STATE, 0, 2,
         [](auto& r) {
             r.gd_state = {1, 3, 0x20, 1, 0};
         }},
        {DLI_DCON_COMMAND, 0, 3,
         [](auto& r) {
             r.dcon_dig_command.channel = 2;
             r.dcon_dig_command.type_signal = 1;
             r.dcon_dig_command.command = 1;
         }},
        {DLI_DCON_STATE, 0, 3, [](auto& r) { r.dcon_dig_state = {2, 1, 4, 0x40, 0, 1}; }},
        {DLI_RAD_COMMAND, 1, 1,
         [](auto& r) {
             r.rad_dig_command.channel = 1;
             // The command selects the part of the record that goes with it, here bss. -0.25 is
             // exact both as a float and as text with six decimals, so nothing is rounded on the
             // way.
             r.rad_dig_command.command = RAD_BSS_SCORE;
             r.rad_dig_command.bss.snr = -0.25f;
         }},
        {DLI_RAD_STATE, 1, 1,
         [](auto& r) {
             r.rad_dig_state.channel = 1;
             // The type works like the command above and goes with the flags in state. Not all
             // types have a payload: the encoder refuses 5.
             r.rad_dig_state.type = RAD_STATE_BITS;
             r.rad_dig_state.state.flag_ptt = 1;
             r.rad_dig_state.state.flag_rc_line_state = 1;
         }},
        {DLI_SERVER_P1, 0, 1, p1},
        {DLI_HW_STATE, 0, 1,
         [](auto& r) {
             r.dhw_state.fault_power[1] = 1;
             r.dhw_state.fault_line[2] = 1;
         }},
        {DLI_SET_INFO, 0, 1,
         [](auto& r) {
             // Code 2 goes with echo_power. The default 0 is refused, so this message cannot be
             // sent with an untouched payload.
             r.digital_set_info.request_code = 2;
             r.digital_set_info.echo_power.power = 3.5f;
         }},
        {DLI_SET_CONFIG, 0, 1,
         [](auto& r) {
             // The count decides how many channels go out; without it the values in channels[0]
             // would not reach the packet.
             r.rd_config.channels_count = 1;
             r.rd_config.channels[0].radio_type = 2;
             r.rd_config.channels[0].snr = 12.5f;
             r.rd_config.channels[0].signal_level = -20;
             // The first line stays at zero, which is enough to notice the two lines changing
             // places.
             r.rd_config.line_config[1] = {1, 0.5f};
         }},
        {DLI_SET_CONFIG, 0, 2,
         [](auto& r) {
             r.gd_config.channels_count = 1;
             r.gd_config.wire = 1;
             r.gd_config.channels[0].ggs_type_call = 2;
             // channel is a union, so the member written has to be the one that ggs_type_call
             // names. These rows pair 2 with tone, 4 with fxo, 5 with fxs and 6 with mb.
             r.gd_config.channels[0].channel.tone.call_freq = 425;
         }},
        {DLI_SET_CONFIG, 0, 3,
         [](auto& r) {
             // Channel 0 stays at signal type 0 and gets no signalling alternative, while channel
             // 1 gets ats_qsig, so one message covers both outcomes.
             r.dcon_dig_config.channels_count = 2;
             r.dcon_dig_config.channels[1].type_signal = 1;
         }},
        {DLI_SET_CONFIG, 1, 1,
         [](auto& r) {
             // Channel 0 is counted but not enabled, and it still takes its place so that the
             // enabled one stays at index 1. The analog version 2 row does the opposite and leaves
             // the second channel off.
             r.rd_v2_config.channels_count = 2;
             r.rd_v2_config.channels[1].enable = 1;
             r.rd_v2_config.channels[1].gain_sh = 4;
             r.rd_v2_config.channels[1].snr = 1.5f;
         }},
        {DLI_SET_CONFIG, 1, 2,
         [](auto& r) {
             r.gd_v2_config.channels_count = 1;
             r.gd_v2_config.channels[0].enable = 1;
             r.gd_v2_config.channels[0].ggs_type_call = 5;
             r.gd_v2_config.channels[0].channel.fxs.dtmf_det_space = 40;
         }},
        {ALI_SET_ID, 0, 1, [](auto& r) { r.id.id = 9; }},
        {ALI_KEEP_ALIVE, 0, 1,
         [](auto& r) {
             r.ra_keep_alive.id = 3;
             r.ra_keep_alive.channels_count = 1;
             r.ra_keep_alive.channels[0].flag_rs_error = 1;
         }},
        {ALI_KEEP_ALIVE, 0, 2, [](auto& r) { r.ga_keep_alive.id = 4; }},
        {ALI_KEEP_ALIVE, 1, 1, [](auto& r) { r.ra_v2_keep_alive.id = 5; }},
        {ALI_KEEP_ALIVE, 1, 2, [](auto& r) { r.ga_keep_alive.id = 6; }},
        {ALI_GET_CONFIG, 0, 1, identity},
        {ALI_RAD_RS485_STS, 0, 1,
         [](auto& r) {
             r.ra_rs485_status.payload_size = 3;
             // The bytes before it are 0, so the marker in the last place shows that all three
             // bytes were carried.
             r.ra_rs485_status.payload[2] = 0xFF;
         }},
        {ALI_DEBUG, 0, 1, debug},
        {ALI_TEST_KEEP_ALIVE, 0, 1, test_alive},
        {ALI_GGS_COMMAND, 0, 2, ggs_command},
        {ALI_GGS_STATE, 0, 2,
         [](auto& r) {
             r.ggs_state = {1, 2, 0};
         }},
        {ALI_RAD_COMMAND, 1, 1,
         [](auto& r) {
             r.rad_analog_command.channel = 1;
             r.rad_analog_command.command = RAD_ANALOG_RS485_CMD;
             r.rad_analog_command.rs485_status.payload_size = 2;
             r.rad_analog_command.rs485_status.payload[0] = 0x55;
         }},
        {ALI_RAD_STATE, 1, 1,
         [](auto& r) {
             // type stays 0, which the encoder accepts for the analog unit; with 1 it refuses the
             // record.
             r.rad_analog_state.channel = 1;
             r.rad_analog_state.state.flag_attach = 1;
         }},
        {ALI_HW_STATE, 0, 1,
         [](auto& r) {
             r.ahw_state.processor_load = 77;
             // In the packet this is fault 2 of interface 1.
             r.ahw_state.fault_interface[1] = 1;
             r.ahw_state.lose_sound[12] = 1;
         }},
        {ALI_SERVER_P1, 0, 1, p1},
        {ALI_SET_CONFIG, 0, 1,
         [](auto& r) {
             r.ra_config.channels_count = 1;
             r.ra_config.channels[0].uart_config = {9600, 3, 0, 0, 2};
             r.ra_config.gains_count = 2;
             r.ra_config.gain[1][1] = 128;
             // The pattern bytes stay 0, so it is the size that puts two entries into the packet.
             r.ra_config.pattern_size = 2;
         }},
        {ALI_SET_CONFIG, 0, 2,
         [](auto& r) {
             r.ga_config.channels_count = 2;
             r.ga_config.channels[0].ggs_type_call = 4;
             r.ga_config.channels[0].channel.fxo.flash = 300;
             r.ga_config.channels[1].ggs_type_call = 1;
         }},
        {ALI_SET_CONFIG, 1, 1,
         [](auto& r) {
             r.ra_v2_config.channels_count = 2;
             r.ra_v2_config.channels[0].enable = 1;
             // The gain count belongs to the channel here, whereas the version 1 row sets it once
             // for the configuration.
             r.ra_v2_config.channels[0].gains_count = 1;
             r.ra_v2_config.channels[0].gain[0][0] = 11;
             r.ra_v2_config.channels[0].uart_config.baud = 19200;
         }},
        {ALI_SET_CONFIG, 1, 2,
         [](auto& r) {
             r.ga_v2_config.channels_count = 1;
             r.ga_v2_config.channels[0].enable = 1;
             r.ga_v2_config.channels[0].ggs_type_call = 6;
             r.ga_v2_config.channels[0].channel.mb.ring_off = 500;
         }},
    };
    return cases;
}

TEST(ProtoVeskRoundTrip, UnitRecordsReachTheControllerIntact) {
    std::vector<int> covered;
    for (auto const& c : unit_cases()) {
        // The highest hex digit of the id names the sender: 0x3001 & 0xF000 is 0x3000 and means
        // the analog unit. The remaining rows come from the digital one.
        int const role = (c.id & 0xF000) == 0x3000 ? PROTO_MODE_ANALOG : PROTO_MODE_DIGITAL;
        // Compares that rule with the frame layer's own transmit table. As unit_role tries the
        // digital table first, an analog result also means that the digital unit does not send
        // this id.
        ASSERT_EQ(unit_role(proto_trans_table, c.id, c.version), role)
            << std::hex << c.id << " version " << int(c.version);
        s_data_cmd sent{};
        sent.msgID = c.id;
        sent.stateProtocol = c.version;
        sent.stateMode = c.mode;
        sent.srcAddr = role == PROTO_MODE_ANALOG ? 3 : 2;
        sent.dstAddr = PROTO_ADDR_LGW;
        c.payload(sent);

        TestBus bus;
        Records got = bus.send(role, PROTO_MODE_GATEWAY, {sent});
        ASSERT_EQ(got.size(), 1u) << std::hex << c.id;
        ASSERT_EQ(got[0].cmdStatus, CONVERT_OK) << std::hex << c.id;
        // The encoder copies the sequence number and length into the packet, so without this step
        // the two packets below would differ in their headers.
        take_numbering(sent, got[0]);

        ProtoVeskPacket expected;
        ProtoVeskPacket packet;
        // Both records are encoded and the packets compared, so a record member without a field in
        // the packet does not count. Both calls have to succeed first, because a refused record
        // leaves a packet too.
        ASSERT_TRUE(ProtoVeskEncodeASN(sent, expected)) << std::hex << c.id;
        ASSERT_TRUE(ProtoVeskEncodeASN(got[0], packet)) << std::hex << c.id;
        EXPECT_TRUE(packet == expected) << std::hex << c.id << "\n" << packet << "\n" << expected;
        // Takes the packet through the packed encoding and back, and tests the result before it is
        // dereferenced. Equality with the original shows that values such as the zero byte inside
        // the debug text survive.
        auto back = through_per(packet);
        ASSERT_TRUE(back) << std::hex << c.id;
        EXPECT_TRUE(*back == packet) << std::hex << c.id << "\n" << *back << "\n" << packet;
        covered.push_back(c.id);
    }
    // Nineteen digital and thirteen analog ids make 32; the repeated keep-alive and configuration
    // rows count once.
    std::sort(covered.begin(), covered.end());
    covered.erase(std::unique(covered.begin(), covered.end()), covered.end());
    EXPECT_EQ(covered.size(), 32u);
}

} // namespace
