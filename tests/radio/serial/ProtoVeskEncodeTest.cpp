/*
 * Checks field by field how ProtoVeskEncodeASN turns an s_data_cmd record into a ProtoVeskPacket,
 * and which records it refuses. A test starts from unit_record, changes the members it cares
 * about, passes the record through encode and reads the packet with its getters. Message id,
 * version and mode select the payload alternative, so they have to match the record member that a
 * test fills. The GGS channel encoders are called directly instead, and one test reuses a single
 * packet to see what a refusal leaves behind.
 */
#include "Vesk.h"

#include "radio/serial/ProtoVeskEncodeASN.h"
#include "radio/serial/UnitBus.h"

#include <gtest/gtest.h>

#include <string>

using namespace vesk_test;
using VESKGW::ProtoVeskPacket;

namespace {

// A digital unit's record of the message, version 1 radio unless a test says otherwise.
s_data_cmd unit_record(u16 id, u8 version = PROTO_VERSION_1, u8 mode = PROTO_STATE_RADIO) {
    // The tests count on the empty braces leaving unset counts, flags and codes at 0; the refused
    // "information code 0" case is nothing but this default.
    s_data_cmd r{};
    r.msgID = id;
    r.stateProtocol = version;
    r.stateMode = mode;
    // The source is a plain address while the destination below is a bit mask, so the two members
    // are not interchangeable.
    r.srcAddr = 2;
    r.dstAddr = PROTO_ADDR_LGW;
    return r;
}

// Keeps the return value beside the packet, because a refusal still writes to the packet and its
// contents mean something only together with ok.
struct Encoded {
    bool ok;
    ProtoVeskPacket packet;
};

// Encodes into a fresh packet on each call, so nothing from an earlier record can show through.
// PacketIsWrittenWhole has to bypass this helper for that reason.
Encoded encode(s_data_cmd const& record) {
    Encoded e;
    e.ok = ProtoVeskEncodeASN(record, e.packet);
    return e;
}

// A mask with one bit set becomes the number of that bit: 2 is 1 << 1 and gives 1, 8 is 1 << 3 and
// gives 3. No bit, or more than one, gives 0, as masks 0 and 3 show.
TEST(ProtoVeskEncode, DestinationMaskBecomesAddressInBothVersions) {
    struct Case {
        u8 mask;
        int address;
    } const cases[] = {{2, 1}, {8, 3}, {3, 0}, {0, 0}, {1, 0}, {4, 2}};
    for (u8 version : {PROTO_VERSION_1, PROTO_VERSION_2}) {
        for (auto const& c : cases) {
            s_data_cmd r = unit_record(DLI_SET_ID, version);
            r.dstAddr = c.mask;
            Encoded e = encode(r);
            ASSERT_TRUE(e.ok);
            EXPECT_EQ(e.packet.get_dstAddr().asInt(), c.address)
                << "mask " << int(c.mask) << " version " << int(version);
        }
    }
}

TEST(ProtoVeskEncode, HeaderFieldsPassUnchanged) {
    s_data_cmd r = unit_record(DLI_SET_NUMBER, PROTO_VERSION_2, PROTO_STATE_GGS);
    r.srcAddr = 8;
    r.srcChannel = 5;
    r.dstChannel = 6;
    r.stateMaster = 1;
    // The 32-bit members are unsigned in the record but signed in the packet. The bits survive and
    // the number changes: 4294967295 reads as -1 and 0x80000000 as INT32_MIN.
    r.msgSeqNum = 4294967295u;
    r.msgLength = 0x80000000u;
    r.number.number = 200;
    Encoded e = encode(r);
    ASSERT_TRUE(e.ok);
    EXPECT_EQ(e.packet.get_srcAddr().asInt(), 8); // not ali: the source is not a mask
    EXPECT_EQ(e.packet.get_msgSeqNum().getValue(), -1);
    EXPECT_EQ(e.packet.get_msgLength().getValue(), INT32_MIN);
    EXPECT_EQ(e.packet.get_msgID().asInt(), DLI_SET_NUMBER);
    // PROTO_VERSION_2 is code 1 in the packet, which is why the list of refused records can use
    // version code 2 as an unknown one.
    EXPECT_EQ(e.packet.get_stateProtocol().asInt(), 1);
    EXPECT_EQ(e.packet.get_stateMode().asInt(), 2);
    EXPECT_EQ(e.packet.get_stateMaster().getValue(), 1);
    EXPECT_EQ(e.packet.get_srcChannel().getValue(), 5);
    EXPECT_EQ(e.packet.get_dstChannel().getValue(), 6);
    EXPECT_EQ(e.packet.get_payload().get_dli_set_number().get_number().getValue(), 200);
    // Read as a mask, 3 has two bits set and would give 0, so is_ali also proves that the source
    // is not converted.
    r.srcAddr = 3;
    EXPECT_TRUE(encode(r).packet.get_srcAddr().is_ali());
}

// The text has six decimals and shows the stored float, not the literal: the float nearest to
// 12345.678 is 12345.677734375, which prints as 12345.677734. The other three values are exact in
// binary.
TEST(ProtoVeskEncode, FloatsTravelAsText) {
    struct Case {
        float value;
        char const* text;
    } const cases[] = {{12.5f, "12.500000"},
                       {-0.25f, "-0.250000"},
                       {0.0f, "0.000000"},
                       {12345.678f, "12345.677734"}};
    for (auto const& c : cases) {
        s_data_cmd r = unit_record(DLI_RAD_BSS_QUAL);
        r.rd_bss.channel = 1;
        r.rd_bss.snr = c.value;
        Encoded e = encode(r);
        ASSERT_TRUE(e.ok);
        EXPECT_EQ(std::string(e.packet.get_payload().get_dli_rad_bss_qual().get_snr()), c.text);
    }
}

// Entries run through the faults of interface 1 and then those of interface 2, so entry k is fault
// k % 2 + 1 of interface k / 2 + 1. Entry 2 is thus fault 1 of interface 2.
TEST(ProtoVeskEncode, AnalogInterfaceFaultsKeepTheirOrder) {
    // Entry k alone set, and the field of the ASN.1 type that must carry it.
    for (int k = 0; k < 4; ++k) {
        s_data_cmd r = unit_record(ALI_HW_STATE);
        r.ahw_state.fault_interface[k] = 1;
        Encoded e = encode(r);
        ASSERT_TRUE(e.ok);
        auto const& hw = e.packet.get_payload().get_ali_hw_state();
        bool const got[] = {hw.get_fault1_interface1(), hw.get_fault2_interface1(),
                            hw.get_fault1_interface2(), hw.get_fault2_interface2()};
        // Looking at the three other fields as well catches a flag that lands in two places.
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(got[j], j == k) << "entry " << k << " field " << j;
    }
}

// channels_count stays 0 here, yet both lines come out: the line list does not follow the channel
// count.
TEST(ProtoVeskEncode, DigitalConfigurationsAlwaysCarryTwoLines) {
    s_data_cmd r = unit_record(DLI_SET_CONFIG, PROTO_VERSION_1, PROTO_STATE_GGS);
    // Only the second line is set, so swapped or repeated lines would show in the checks on
    // lines[0].
    r.gd_config.line_config[1].line_echo_threshold = 0.5f;
    r.gd_config.line_config[1].line_control = 1;
    Encoded e = encode(r);
    ASSERT_TRUE(e.ok);
    auto const& ggs = e.packet.get_payload().get_dli_set_config().get_ggs_v1();
    EXPECT_EQ(ggs.get_channels().size(), 0u);
    auto const& lines = ggs.get_lines().get_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_FALSE(lines[0].get_line_control());
    EXPECT_EQ(std::string(lines[0].get_line_echo_threshold()), "0.000000");
    EXPECT_TRUE(lines[1].get_line_control());
    EXPECT_EQ(std::string(lines[1].get_line_echo_threshold()), "0.500000");
}

// enable gates the whole channel. With 0 the element still takes its place in the list, which
// keeps later channels at their index, but its other members stay at their defaults whatever the
// record holds.
TEST(ProtoVeskEncode, DisabledVersion2ChannelsCarryNothingElse) {
    s_data_cmd r = unit_record(DLI_SET_CONFIG, PROTO_VERSION_2, PROTO_STATE_RADIO);
    r.rd_v2_config.channels_count = 1;
    auto& ch = r.rd_v2_config.channels[0];
    ch.enable = 0;
    ch.flag_ptt_prio = 1;
    ch.delay_rx = 9;
    ch.snr = 3.0f;
    Encoded e = encode(r);
    ASSERT_TRUE(e.ok);
    // This refers into e.packet, so it must not be read after e is reassigned below.
    auto const& element =
        e.packet.get_payload().get_dli_set_config().get_radio_v2().get_channels()[0];
    EXPECT_FALSE(element.get_enable());
    EXPECT_FALSE(element.get_ptt_prio());
    EXPECT_EQ(element.get_delay_rx_from_radio().getValue(), 0);
    EXPECT_EQ(std::string(element.get_snr()), "");

    r = unit_record(ALI_SET_CONFIG, PROTO_VERSION_2, PROTO_STATE_GGS);
    r.ga_v2_config.channels_count = 2;
    r.ga_v2_config.channels[0].ggs_type_call = 4;
    r.ga_v2_config.channels[0].gains_count = 2;
    // The copy is made before enable is set, so the two channels differ in that one member and a
    // difference in the output comes from it.
    r.ga_v2_config.channels[1] = r.ga_v2_config.channels[0];
    r.ga_v2_config.channels[1].enable = 1;
    e = encode(r);
    ASSERT_TRUE(e.ok);
    auto const& off = e.packet.get_payload().get_ali_set_config().get_ggs_v2().get_channels()[0];
    auto const& on = e.packet.get_payload().get_ali_set_config().get_ggs_v2().get_channels()[1];
    EXPECT_EQ(off.get_ggs_type_call().asInt(), 0);
    EXPECT_TRUE(off.get_channel().none_isSelected());
    EXPECT_EQ(off.get_gain_id().size(), 0u);
    EXPECT_EQ(on.get_ggs_type_call().asInt(), 4);
    EXPECT_TRUE(on.get_channel().fxo_isSelected());
    EXPECT_EQ(on.get_gain_id().size(), 2u);
}

// The last argument picks the alternative to fill and is also the return value, even when nothing
// is filled. The same channel object is passed repeatedly, so a call has to drop the alternative
// that the previous one selected.
TEST(ProtoVeskEncode, GgsChannelParametersByType) {
    u_ggs_digital_channel digital{};
    digital.tone.flag_enable_ec = 1;
    digital.tone.vad_timeout = 300;
    digital.tone.signal_level = -12;
    digital.tone.delay_rx = 40;
    digital.tone.call_freq = 425;
    VESKGW::ProtoVeskPacketPayloadGgsChannelSignalingDigital channel;
    EXPECT_EQ(ProtoVeskEncodeGGSDigitalChannelASN(&digital, channel, 2), 2);
    ASSERT_TRUE(channel.tone_isSelected());
    EXPECT_TRUE(channel.get_tone().get_ec());
    EXPECT_EQ(channel.get_tone().get_vad_timeout().getValue(), 300);
    EXPECT_EQ(channel.get_tone().get_signal_level().getValue(), -12);
    EXPECT_EQ(channel.get_tone().get_call_freq().getValue(), 425);
    // dzh1 shares the member's start but has no call and busy fields; dc has no delay.
    EXPECT_EQ(ProtoVeskEncodeGGSDigitalChannelASN(&digital, channel, 13), 13);
    // 425 is still in the union at this point; 0 means that the encoder left the field at its
    // default.
    EXPECT_EQ(channel.get_dzh1().get_call_freq().getValue(), 0);
    EXPECT_EQ(channel.get_dzh1().get_delay_rx().getValue(), 40);
    EXPECT_EQ(ProtoVeskEncodeGGSDigitalChannelASN(&digital, channel, 1), 1);
    EXPECT_EQ(channel.get_dc().get_delay_rx().getValue(), 0);
    // dc was selected just before, so an empty CHOICE here means that type 14 cleared it.
    EXPECT_EQ(ProtoVeskEncodeGGSDigitalChannelASN(&digital, channel, 14), 14);
    EXPECT_TRUE(channel.none_isSelected());
    // A null source is not reported to the caller: the type comes back as usual and no alternative
    // is selected.
    EXPECT_EQ(ProtoVeskEncodeGGSDigitalChannelASN(nullptr, channel, 2), 2);
    EXPECT_TRUE(channel.none_isSelected());

    u_ggs_analog_channel analog{};
    analog.fxs.flag_pulse_det = 1;
    analog.fxs.seize_det = 700;
    VESKGW::ProtoVeskPacketPayloadGgsChannelSignalingAnalog achannel;
    EXPECT_EQ(ProtoVeskEncodeGGSAnalogChannelASN(&analog, achannel, 5), 5);
    EXPECT_TRUE(achannel.get_fxs().get_pulse_detector());
    EXPECT_EQ(achannel.get_fxs().get_seize_det().getValue(), 700);
    EXPECT_EQ(ProtoVeskEncodeGGSAnalogChannelASN(&analog, achannel, 0), 0);
    EXPECT_TRUE(achannel.none_isSelected());
}

// Of the three types only 1 selects a signalling alternative. Type 2 has none but is still
// reported in type_signal, so a reader cannot infer the type from the CHOICE.
TEST(ProtoVeskEncode, DconChannelsWithoutSignalGetNone) {
    s_data_cmd r = unit_record(DLI_SET_CONFIG, PROTO_VERSION_1, PROTO_STATE_DCON);
    r.dcon_dig_config.channels_count = 3;
    r.dcon_dig_config.channels[0].type_signal = 1;
    r.dcon_dig_config.channels[1].type_signal = 2;
    r.dcon_dig_config.channels[2].type_signal = 0;
    Encoded e = encode(r);
    ASSERT_TRUE(e.ok);
    auto const& channels = e.packet.get_payload().get_dli_set_config().get_dcon_v1().get_channels();
    ASSERT_EQ(channels.size(), 3u);
    EXPECT_TRUE(channels[0].get_channel().ats_qsig_isSelected());
    EXPECT_TRUE(channels[1].get_channel().none_isSelected());
    EXPECT_EQ(channels[1].get_type_signal().asInt(), 2);
    EXPECT_TRUE(channels[2].get_channel().none_isSelected());
}

// A count that is too large is cut to the size of its list and the record is still accepted: 200
// channels become 3, 30 gains become 11, a pattern of 255 becomes 64 and 100 parameters become 20.
TEST(ProtoVeskEncode, CountsStopAtCapacity) {
    s_data_cmd r = unit_record(DLI_SET_CONFIG, PROTO_VERSION_1, PROTO_STATE_DCON);
    r.dcon_dig_config.channels_count = 200;
    Encoded e = encode(r);
    ASSERT_TRUE(e.ok);
    EXPECT_EQ(e.packet.get_payload().get_dli_set_config().get_dcon_v1().get_channels().size(), 3u);

    r = unit_record(ALI_SET_CONFIG, PROTO_VERSION_1, PROTO_STATE_RADIO);
    r.ra_config.channels_count = 9;
    r.ra_config.gains_count = 30;
    r.ra_config.pattern_size = 255;
    e = encode(r);
    ASSERT_TRUE(e.ok);
    auto const& ra = e.packet.get_payload().get_ali_set_config().get_radio_v1();
    EXPECT_EQ(ra.get_channels().size(), 1u);
    EXPECT_EQ(ra.get_gain_id().size(), 11u);
    EXPECT_EQ(ra.get_gain_values().size(), 11u);
    EXPECT_EQ(ra.get_pattern().size(), 64u);

    r = unit_record(DLI_GGS_COMMAND);
    r.ggs_command.param_size = 100;
    // Index 19 is the last entry that fits. Reading 254 shows that the bytes are unsigned; as a
    // signed byte 0xFE would be -2.
    r.ggs_command.param[19] = 0xFE;
    e = encode(r);
    ASSERT_TRUE(e.ok);
    auto const param = values(e.packet.get_payload().get_dli_ggs_command().get_param());
    ASSERT_EQ(param.size(), 20u);
    EXPECT_EQ(param[19], 254);
}

TEST(ProtoVeskEncode, DebugTextKeepsZeroBytes) {
    s_data_cmd r = unit_record(ALI_DEBUG);
    // The size alone decides the length, so the zero at the end counts too. The expected string
    // needs the constructor with a length, as the one without would stop at the first zero.
    r.debug.msg_size = 4;
    r.debug.msg[0] = 'a';
    r.debug.msg[2] = 'b';
    Encoded e = encode(r);
    ASSERT_TRUE(e.ok);
    EXPECT_EQ(std::string(e.packet.get_payload().get_ali_debug().get_payload()),
              std::string("a\0b\0", 4));
}

TEST(ProtoVeskEncode, RemoteKeepAliveFillsItsAlternative) {
    s_data_cmd r = unit_record(GW_REMOTE_KEEP_ALIVE);
    // The braces fill the members in declaration order, which the checks below show to be state,
    // mode, id.
    r.remote_keep_alive = {1, 2, 3};
    Encoded e = encode(r);
    ASSERT_TRUE(e.ok);
    auto const& alive = e.packet.get_payload().get_gw_remote_keep_alive();
    EXPECT_EQ(alive.get_state().getValue(), 1);
    EXPECT_EQ(alive.get_mode().getValue(), 2);
    EXPECT_EQ(alive.get_id().getValue(), 3);
}

// A refused record still rewrites the header and clears the payload: after the second call the id
// is GW_GET_ID and the earlier alternative is gone. Callers have to go by the return value.
TEST(ProtoVeskEncode, PacketIsWrittenWhole) {
    ProtoVeskPacket packet;
    s_data_cmd r = unit_record(DLI_SET_ID);
    r.id.id = 9;
    ASSERT_TRUE(ProtoVeskEncodeASN(r, packet));
    r = unit_record(GW_GET_ID);
    EXPECT_FALSE(ProtoVeskEncodeASN(r, packet));
    EXPECT_FALSE(packet.get_payload().dli_set_id_isSelected());
    EXPECT_EQ(packet.get_msgID().asInt(), GW_GET_ID);
}

// Records that have no packet the control link could carry.
TEST(ProtoVeskEncode, RecordsWithoutPacketAreRefused) {
    struct Case {
        char const* what;
        s_data_cmd record;
    };
    // Takes the record by value, so the change applies to a copy and a case can be written as one
    // expression.
    auto with = [](s_data_cmd r, auto change) {
        change(r);
        return r;
    };
    // Refusal happens on several levels: an id without a rule, a mode that the version does not
    // have, and a code inside the payload that selects nothing. DLI_KEEP_ALIVE, for example,
    // accepts mode 3 in version 1 but not in version 2.
    Case const cases[] = {
        {"gateway id without payload rule", unit_record(GW_RAD_PTT_OFF)},
        {"id between the unit ids", unit_record(0x2001)},
        {"digital keep-alive v2 dcon", unit_record(DLI_KEEP_ALIVE, PROTO_VERSION_2, 3)},
        {"analog keep-alive dcon", unit_record(ALI_KEEP_ALIVE, PROTO_VERSION_1, 3)},
        {"keep-alive mode 0", unit_record(DLI_KEEP_ALIVE, PROTO_VERSION_1, 0)},
        {"keep-alive version code 2", unit_record(ALI_KEEP_ALIVE, 2, 1)},
        {"configuration v2 dcon", unit_record(DLI_SET_CONFIG, PROTO_VERSION_2, 3)},
        {"analog configuration mode 4", unit_record(ALI_SET_CONFIG, PROTO_VERSION_1, 4)},
        {"radio state type 5",
         with(unit_record(DLI_RAD_STATE), [](s_data_cmd& r) { r.rad_dig_state.type = 5; })},
        {"digital radio command 7",
         with(unit_record(DLI_RAD_COMMAND), [](s_data_cmd& r) { r.rad_dig_command.command = 7; })},
        {"analog radio command 7", with(unit_record(ALI_RAD_COMMAND),
                                        [](s_data_cmd& r) { r.rad_analog_command.command = 7; })},
        {"analog radio state 1",
         with(unit_record(ALI_RAD_STATE), [](s_data_cmd& r) { r.rad_analog_state.type = 1; })},
        {"information code 0", unit_record(DLI_SET_INFO)},
        {"information code 4", with(unit_record(DLI_SET_INFO),
                                    [](s_data_cmd& r) { r.digital_set_info.request_code = 4; })},
        {"short P1 reply",
         with(unit_record(DLI_SERVER_P1), [](s_data_cmd& r) { r.p1.payload_size = 5; })},
    };
    for (auto const& c : cases)
        EXPECT_FALSE(encode(c.record).ok) << c.what;

    // With code 2 the same message is accepted and carries the power as text, so the refusals of
    // codes 0 and 4 above come from the code and not from the id.
    s_data_cmd info = unit_record(DLI_SET_INFO);
    info.digital_set_info.request_code = 2;
    info.digital_set_info.echo_power.power = -3.5f;
    Encoded e = encode(info);
    ASSERT_TRUE(e.ok);
    EXPECT_EQ(
        std::string(e.packet.get_payload().get_dli_set_info().get_data().get_power().get_power()),
        "-3.500000");
}

} // namespace
