/*
 * Turns a decoded ASN.1 packet into the flat s_data_cmd record that the bus channel works with.
 * ProtoVeskDecodeASN fills the header fields first. The message id then selects which payload
 * alternative to read, and for a configuration the version, destination and mode just stored in
 * the record narrow the choice further. Conversion fails when the alternative called for is not
 * the one selected, and small templates copy the fields that several channel types and both
 * versions share. Lists longer than the record's arrays are cut to fit without an error. Nothing
 * here clears the record beforehand, so fields a message does not set keep what the caller left in
 * them.
 */
#include "radio/serial/ProtoVeskDecodeASN.h"

#include "messages/veskgw/VESKGW.h"
#include "radio/serial/P1Tunnel.h"
#include "radio/serial/UnitBus.h"

#include <algorithm>
#include <cstdlib>

using namespace VESKGW;

namespace {

// The alias lets take_bytes deduce both element type and constraint from its argument, including
// from a class derived from such a SEQUENCE_OF.
template <typename T, typename C>
using List = ASN1::SEQUENCE_OF<T, C>;

// The two overloads give numbers and enumerations one spelling, so the templates below read a
// field without knowing which of the two the message declares.
int value(ASN1::INTEGER const& integer) {
    return integer.getValue();
}

int value(ASN1::ENUMERATED const& enumerated) {
    return enumerated.asInt();
}

// Keeps the low 8 bits: 300 would become 44 and -1 would become 255. No range check happens here,
// so limits have to come from the message definition.
u8 byte(ASN1::INTEGER const& integer) {
    return static_cast<u8>(integer.getValue());
}

u8 flag(ASN1::BOOLEAN const& boolean) {
    return boolean ? 1 : 0;
}

// Floats travel as text, read as atof reads it.
float real(ASN1::IA5String const& text) {
    // Text that does not start with a number yields 0 and no error. atof also follows the C
    // locale's decimal separator, so "12.5" reads as 12.5 only while that separator is a point.
    return static_cast<float>(std::atof(text.c_str()));
}

// The list's first elements, at most `capacity` of them; their number.
template <typename T, typename C, typename Out>
u8 take_bytes(List<T, C> const& list, Out* out, int capacity) {
    // A longer list is not an error: 10 elements with room for 8 give 8, and the rest are dropped.
    // With a shorter list, the elements of `out` past the returned number are left untouched, so
    // readers must go by the count.
    int const n = std::min<int>(list.size(), capacity);
    // value() is chosen by element type, which lets the same loop serve lists of integers and
    // lists of enumerations.
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<Out>(value(list[i]));
    // The count has to fit in 8 bits, so a capacity above 255 could return a wrapped number.
    return static_cast<u8>(n);
}

// Gain pairs from the two parallel lists; false when they differ in length, since a pair
// without its value would go out with a stale one.
template <typename Source, int Gains>
bool take_gains(Source const& source, u8& count, u8 (&gain)[2][Gains], u8& pattern_size,
                u8 (&pattern)[PATTERN_MAX]) {
    // Compared before anything is written, so a refusal leaves the count, gains and pattern as
    // they were.
    if (source.get_gain_id().size() != source.get_gain_values().size())
        return false;
    // Row 0 holds the ids and row 1 the values, and column i of both rows forms one pair. Equal
    // list lengths and the same capacity cut both rows at the same place, so one count serves both
    // and the second call's result can be ignored. Gains is deduced from the destination array, so
    // the limit follows its declared size.
    count = take_bytes(source.get_gain_id(), gain[0], Gains);
    take_bytes(source.get_gain_values(), gain[1], Gains);
    // The pattern has its own length and limit; it need not match the number of gain pairs.
    pattern_size = take_bytes(source.get_pattern(), pattern, PATTERN_MAX);
    return true;
}

// ---- GGS channel parameters ----

template <typename Member, typename Source>
void digital_common(Member& member, Source const& source) {
    member.flag_enable_ec = flag(source.get_ec());
    member.flag_agc_rx = flag(source.get_agc());
    // ggs_mode is 1 for duplex and 0 otherwise; the analog counterpart follows the same
    // convention.
    member.ggs_mode = flag(source.get_duplex());
    member.vad_timeout = static_cast<u16>(value(source.get_vad_timeout()));
    member.vad_window = static_cast<u16>(value(source.get_vad_window()));
    member.vad_det_level = byte(source.get_vad_detector_level());
}

template <typename Member, typename Source>
void digital_delay(Member& member, Source const& source) {
    digital_common(member, source);
    member.delay_rx = value(source.get_delay_rx());
}

template <typename Member, typename Source>
void digital_levels(Member& member, Source const& source) {
    digital_delay(member, source);
    // Levels are signed, so -10 stays -10. The narrowing to 16 bits is unchecked, and a value
    // outside -32768 to 32767 would change.
    member.signal_level = static_cast<s16>(value(source.get_signal_level()));
    member.detector_level = static_cast<s16>(value(source.get_detector_level()));
}

// The part that all thirteen analog channel types share. For ten of them it is the whole
// conversion; types 4, 5 and 6 add their own timings and flags afterwards.
template <typename Member, typename Source>
void analog_common(Member& member, Source const& source) {
    member.flag_agc_state = flag(source.get_agc());
    member.ggs_mode = flag(source.get_duplex());
}

// A channel converts only when its parameters are of its type; none carries no parameters.
bool channel_matches(unsigned short type, unsigned short converted) {
    // The decoders return the type on success and 0 on failure. Type 4 with its parameters present
    // compares 4 with 4 and passes; type 4 with another alternative selected compares 0 with 4 and
    // is refused. For GGS_TYPE_NONE the decoder's result is not looked at.
    return type == GGS_TYPE_NONE || converted == type;
}

// ---- Configurations ----

template <typename Lines>
void take_lines(s_digital_lines_config& config, Lines const& lines) {
    auto const& list = lines.get_lines();
    int const n = std::min<int>(list.size(), DIGITAL_LINES);
    for (int i = 0; i < n; ++i) {
        config[i].line_control = flag(list[i].get_line_control());
        config[i].line_echo_threshold = real(list[i].get_line_echo_threshold());
    }
}

// Fields common to digital radio channels of both versions. The version 1 caller adds the radio
// type and connection, the version 2 caller the enable flag and the gains, so a field present in
// one version only belongs in the caller.
template <typename Channel, typename Source>
void digital_radio_channel(Channel& channel, Source const& source) {
    channel.rc_state = static_cast<u16>(value(source.get_rc_state()));
    channel.radio_call = static_cast<u16>(value(source.get_radio_call()));
    channel.flag_rc_mode = flag(source.get_rc_mode());
    channel.flag_ptt_prio = flag(source.get_ptt_prio());
    channel.flag_sql_prio = flag(source.get_sql_prio());
    channel.flag_agc_rx = flag(source.get_agc_rx());
    channel.flag_ng = flag(source.get_noise_gate());
    // Goes through byte(), not flag(), despite the field's name: the message carries a number here
    // and its value is kept.
    channel.flag_wire = byte(source.get_wire());
    channel.snr = real(source.get_snr());
    channel.delay_rx = static_cast<u32>(value(source.get_delay_rx_from_radio()));
    channel.delay_tx = static_cast<u32>(value(source.get_delay_tx_to_radio()));
    channel.vad_timeout = static_cast<u16>(value(source.get_vad_timeout()));
    channel.vad_window = static_cast<u16>(value(source.get_vad_window()));
    channel.vad_det_level = byte(source.get_vad_detector_level());
    channel.signal_level = static_cast<s16>(value(source.get_signal_level()));
    channel.detector_level = static_cast<s16>(value(source.get_detector_level()));
}

// Has no way to fail, since no field depends on a selected alternative. It returns bool so that
// set_config can chain it after the selection test in the same way as the converters that can
// refuse.
bool radio_digital_v1(s_rd_config& config, ProtoVeskPacketPayloadRadioDigitalV1 const& source) {
    auto const& channels = source.get_channels();
    // The clamped count is stored first and then bounds the loop, so the stored count and the
    // number of filled channels agree. Channels beyond RD_CHANNELS_MAX are dropped without an
    // error.
    config.channels_count = static_cast<u8>(std::min<int>(channels.size(), RD_CHANNELS_MAX));
    for (int k = 0; k < config.channels_count; ++k) {
        config.channels[k].radio_type = static_cast<u16>(value(channels[k].get_radio_type()));
        config.channels[k].radio_conn = static_cast<u16>(value(channels[k].get_radio_conn()));
        digital_radio_channel(config.channels[k], channels[k]);
    }
    take_lines(config.line_config, source.get_lines());
    return true;
}

// Version 2 replaces the radio type and connection of version 1 with an enable flag and three
// gains for each channel. Like version 1, it cannot fail.
bool radio_digital_v2(s_rd_v2_config& config, ProtoVeskPacketPayloadRadioDigitalV2 const& source) {
    auto const& channels = source.get_channels();
    config.channels_count = static_cast<u8>(std::min<int>(channels.size(), V2_CHANNELS_MAX));
    for (int k = 0; k < config.channels_count; ++k) {
        auto& channel = config.channels[k];
        channel.enable = flag(channels[k].get_enable());
        digital_radio_channel(channel, channels[k]);
        channel.gain_tx = byte(channels[k].get_gain_tx());
        channel.gain_rx = byte(channels[k].get_gain_rx());
        channel.gain_sh = byte(channels[k].get_gain_sh());
    }
    take_lines(config.line_config, source.get_lines());
    return true;
}

// Used by both versions. The channel's parameters are decoded into channel.channel according to
// the type the message names, and the result tells whether the two agreed.
template <typename Channel, typename Source>
bool digital_ggs_channel(Channel& channel, Source const& source) {
    auto const type = static_cast<unsigned short>(value(source.get_ggs_type_call()));
    // Stores the decoder's result, not the requested type, so a channel whose parameters were
    // missing ends up with 0 here.
    channel.ggs_type_call =
        ProtoVeskDecodeGGSDigitalChannelASN(&channel.channel, source.get_channel(), type);
    return channel_matches(type, channel.ggs_type_call);
}

bool ggs_digital_v1(s_gd_config& config, ProtoVeskPacketPayloadGgsDigitalV1 const& source) {
    config.wire = byte(source.get_wire());
    auto const& channels = source.get_channels();
    config.channels_count = static_cast<u8>(std::min<int>(channels.size(), GD_CHANNELS_MAX));
    // One refused channel refuses the whole configuration. Channels before it stay written and the
    // lines are not taken, so the record must not be used after a false return.
    for (int k = 0; k < config.channels_count; ++k)
        if (!digital_ggs_channel(config.channels[k], channels[k]))
            return false;
    take_lines(config.line_config, source.get_lines());
    return true;
}

// Differs from version 1 in that the wire setting belongs to each channel instead of the whole
// configuration, next to an enable flag and two gains.
bool ggs_digital_v2(s_gd_v2_config& config, ProtoVeskPacketPayloadGgsDigitalV2 const& source) {
    auto const& channels = source.get_channels();
    config.channels_count = static_cast<u8>(std::min<int>(channels.size(), V2_CHANNELS_MAX));
    for (int k = 0; k < config.channels_count; ++k) {
        auto& channel = config.channels[k];
        channel.enable = flag(channels[k].get_enable());
        channel.wire = byte(channels[k].get_wire());
        // The enable flag plays no part in this test: a disabled channel with parameters of the
        // wrong type still refuses the configuration.
        if (!digital_ggs_channel(channel, channels[k]))
            return false;
        channel.gain_tx = byte(channels[k].get_gain_tx());
        channel.gain_rx = byte(channels[k].get_gain_rx());
    }
    take_lines(config.line_config, source.get_lines());
    return true;
}

// Only the signal type of each channel is carried. There are no line settings, and nothing here
// can be refused.
bool dcon_digital_v1(s_dcon_dig_config& config, ProtoVeskPacketPayloadDconDigitalV1 const& source) {
    auto const& channels = source.get_channels();
    config.channels_count = static_cast<u8>(std::min<int>(channels.size(), DCON_CHANNELS_MAX));
    for (int k = 0; k < config.channels_count; ++k)
        config.channels[k].type_signal = static_cast<u16>(value(channels[k].get_type_signal()));
    return true;
}

template <typename Source>
void uart(s_uart_config& config, Source const& source) {
    config.baud = static_cast<u32>(value(source.get_baud()));
    config.data_bits = static_cast<u8>(value(source.get_data_bits()));
    config.parity_bit = static_cast<u8>(value(source.get_parity_bit()));
    config.stop_bits = static_cast<u8>(value(source.get_stop_bits()));
    config.mode = static_cast<u8>(value(source.get_mode()));
}

// The fields analog radio channels have in both versions, including the nested serial port
// settings.
template <typename Channel, typename Source>
void analog_flags(Channel& channel, Source const& source) {
    channel.flag_agc1_tx_state = flag(source.get_agc1_tx());
    channel.flag_agc2_rx_state = flag(source.get_agc2_rx());
    channel.flag_mixer_doc_state = flag(source.get_mixer_doc());
    uart(channel.uart_config, source.get_uart_config());
}

bool radio_analog_v1(s_ra_config& config, ProtoVeskPacketPayloadRadioAnalogV1 const& source) {
    auto const& channels = source.get_channels();
    config.channels_count = static_cast<u8>(std::min<int>(channels.size(), RA_CHANNELS_MAX));
    for (int k = 0; k < config.channels_count; ++k) {
        config.channels[k].radio_type = static_cast<u16>(value(channels[k].get_radio_type()));
        config.channels[k].radio_conn = static_cast<u16>(value(channels[k].get_radio_conn()));
        analog_flags(config.channels[k], channels[k]);
    }
    // In version 1 one set of gains and one pattern serve the whole configuration. They come last,
    // and their list lengths decide the result: 3 ids with 2 values refuse a configuration whose
    // channels were all converted.
    return take_gains(source, config.gains_count, config.gain, config.pattern_size, config.pattern);
}

bool radio_analog_v2(s_ra_v2_config& config, ProtoVeskPacketPayloadRadioAnalogV2 const& source) {
    auto const& channels = source.get_channels();
    config.channels_count = static_cast<u8>(std::min<int>(channels.size(), V2_CHANNELS_MAX));
    for (int k = 0; k < config.channels_count; ++k) {
        auto& channel = config.channels[k];
        channel.enable = flag(channels[k].get_enable());
        analog_flags(channel, channels[k]);
        channel.flag_wire = byte(channels[k].get_wire());
        // In version 2 each channel brings its own gains and pattern, so a length mismatch in any
        // converted channel refuses the message. Channels beyond V2_CHANNELS_MAX are never looked
        // at and cannot cause a refusal.
        if (!take_gains(channels[k], channel.gains_count, channel.gain, channel.pattern_size,
                        channel.pattern))
            return false;
    }
    return true;
}

// Analog twin of digital_ggs_channel, with the same rule: the stored type is what the decoder
// returned, and 0 for a type that needs parameters means refusal.
template <typename Channel, typename Source>
bool analog_ggs_channel(Channel& channel, Source const& source) {
    auto const type = static_cast<unsigned short>(value(source.get_ggs_type_call()));
    channel.ggs_type_call =
        ProtoVeskDecodeGGSAnalogChannelASN(&channel.channel, source.get_channel(), type);
    return channel_matches(type, channel.ggs_type_call);
}

// Both the channel types and the gain lists can refuse this configuration. The gains are reached
// only after every kept channel has converted.
bool ggs_analog_v1(s_ga_config& config, ProtoVeskPacketPayloadGgsAnalogV1 const& source) {
    config.wire = byte(source.get_wire());
    auto const& channels = source.get_channels();
    config.channels_count = static_cast<u8>(std::min<int>(channels.size(), GA_CHANNELS_MAX));
    for (int k = 0; k < config.channels_count; ++k)
        if (!analog_ggs_channel(config.channels[k], channels[k]))
            return false;
    return take_gains(source, config.gains_count, config.gain, config.pattern_size, config.pattern);
}

bool ggs_analog_v2(s_ga_v2_config& config, ProtoVeskPacketPayloadGgsAnalogV2 const& source) {
    auto const& channels = source.get_channels();
    config.channels_count = static_cast<u8>(std::min<int>(channels.size(), V2_CHANNELS_MAX));
    for (int k = 0; k < config.channels_count; ++k) {
        auto& channel = config.channels[k];
        channel.enable = flag(channels[k].get_enable());
        channel.wire = byte(channels[k].get_wire());
        // The order matters for what is left behind: gains are taken only after the channel's
        // parameters were accepted, so a type mismatch leaves this channel's gains and pattern
        // unwritten.
        if (!analog_ggs_channel(channel, channels[k]) ||
            !take_gains(channels[k], channel.gains_count, channel.gain, channel.pattern_size,
                        channel.pattern))
            return false;
    }
    return true;
}

// The alternative that the version, destination and mode call for must be present.
bool set_config(ProtoVeskPacketPayloadGWSetConfig const& c, s_data_cmd& r) {
    // These tests read the record, not the packet, so header() must have filled stateProtocol,
    // dstAddr and stateMode before this runs.
    bool const v1 = r.stateProtocol == PROTO_VERSION_1;
    bool const v2 = r.stateProtocol == PROTO_VERSION_2;
    bool const analog = r.dstAddr == PROTO_ADDR_ALI;
    bool const digital = r.dstAddr == PROTO_ADDR_DLI;
    bool const radio = r.stateMode == PROTO_STATE_RADIO;
    bool const ggs = r.stateMode == PROTO_STATE_GGS;
    bool const dcon = r.stateMode == PROTO_STATE_DCON;
    // In each branch the isSelected test stands before the getter, and && keeps the getter from
    // running on an alternative that is not present. A packet for version 1, analog and radio that
    // carries the version 2 alternative is refused here and does not fall through to a later
    // branch.
    if (v1 && analog && radio)
        return c.radio_analog_v1_isSelected() &&
               radio_analog_v1(r.ra_config, c.get_radio_analog_v1());
    if (v1 && analog && ggs)
        return c.ggs_analog_v1_isSelected() && ggs_analog_v1(r.ga_config, c.get_ggs_analog_v1());
    if (v1 && digital && radio)
        return c.radio_digital_v1_isSelected() &&
               radio_digital_v1(r.rd_config, c.get_radio_digital_v1());
    if (v1 && digital && ggs)
        return c.ggs_digital_v1_isSelected() && ggs_digital_v1(r.gd_config, c.get_ggs_digital_v1());
    // DCON configurations exist for the digital unit in version 1 only; DCON with version 2 or
    // with the analog unit reaches the final return and is refused.
    if (v1 && digital && dcon)
        return c.dcon_digital_v1_isSelected() &&
               dcon_digital_v1(r.dcon_dig_config, c.get_dcon_digital_v1());
    if (v2 && analog && radio)
        return c.radio_analog_v2_isSelected() &&
               radio_analog_v2(r.ra_v2_config, c.get_radio_analog_v2());
    if (v2 && analog && ggs)
        return c.ggs_analog_v2_isSelected() && ggs_analog_v2(r.ga_v2_config, c.get_ggs_analog_v2());
    if (v2 && digital && radio)
        return c.radio_digital_v2_isSelected() &&
               radio_digital_v2(r.rd_v2_config, c.get_radio_digital_v2());
    if (v2 && digital && ggs)
        return c.ggs_digital_v2_isSelected() &&
               ggs_digital_v2(r.gd_v2_config, c.get_ggs_digital_v2());
    // Reached for each combination without a branch above, such as a destination that is neither
    // the analog nor the digital unit.
    return false;
}

// ---- Commands ----

template <typename Source>
void take_select(s_rad_select_channel& select, Source const& source) {
    select.select_interface = byte(source.get_select_interface());
    select.select_channel = byte(source.get_select_channel());
}

// A command that needs parameters goes out only with them.
bool rad_command(s_rad_command& command, ProtoVeskPacketPayloadGWRadCommand const& source) {
    command.channel = byte(source.get_channel());
    int const code = value(source.get_command());
    auto const& payload = source.get_payload();
    switch (code) {
    // The command code decides which payload must be present, and the three commands with
    // parameters are picked out before the range test in the default branch.
    case ProtoVeskGwRadioCommand::pttOn:
        if (!payload.pttOn_isSelected())
            return false;
        command.ptt.param_size =
            take_bytes(payload.get_pttOn().get_payload(), command.ptt.param, PARAM_MAX);
        break;
    case ProtoVeskGwRadioCommand::rs485Cmd:
        if (!payload.rs485Cmd_isSelected())
            return false;
        command.rs485_cmd.payload_size =
            take_bytes(payload.get_rs485Cmd().get_payload(), command.rs485_cmd.payload, BYTES_MAX);
        break;
    case ProtoVeskGwRadioCommand::selCh:
        if (!payload.selCh_isSelected())
            return false;
        take_select(command.select_channel, payload.get_selCh());
        break;
    default:
        // The remaining commands take no parameters, so their payload is not examined. The test
        // accepts each number from getStateBits to actCh, which relies on the enumeration running
        // without gaps between them; a command added outside that range needs its own case or a
        // wider test.
        if (code < ProtoVeskGwRadioCommand::getStateBits || code > ProtoVeskGwRadioCommand::actCh)
            return false;
        break;
    }
    // Written last, so a refused command leaves the previous command code in place, although the
    // channel has been overwritten by then.
    command.command = static_cast<u8>(code);
    return true;
}

bool rad_state(s_rad_state& state, ProtoVeskPacketPayloadGWRadState const& source) {
    state.channel = byte(source.get_channel());
    // Only selCh brings a payload. For another type the message is accepted with just the channel
    // taken, and state.type and the selection stay as they were.
    if (value(source.get_type()) != ProtoVeskGwRadioState::selCh)
        return true;
    if (!source.get_payload().selCh_isSelected())
        return false;
    state.type = RAD_SELECT_CHANNEL;
    take_select(state.select_channel, source.get_payload().get_selCh());
    return true;
}

// Only version 2 keep-alives carry data. In version 1 nothing is written and the content is not
// checked, though payload() still requires the keep-alive alternative itself.
bool keep_alive(s_data_cmd& r, ProtoVeskPacketPayloadGWKeepAlive const& source) {
    if (r.stateProtocol != PROTO_VERSION_2)
        return true;
    if (!source.keep_alive_v2_isSelected())
        return false;
    auto const& v2 = source.get_keep_alive_v2();
    r.v2_keep_alive.gateway_id = byte(v2.get_gateway_id());
    r.v2_keep_alive.bus_windows_size = static_cast<u16>(value(v2.get_bus_windows_size()));
    return true;
}

// Shared by GGS and DCON commands, whose records name these fields alike. The caller adds the one
// field that differs, the channel type or the signal type.
template <typename Command, typename Source>
void channel_command(Command& command, Source const& source) {
    command.channel = byte(source.get_channel());
    command.command = static_cast<u8>(value(source.get_command()));
    command.param_size = take_bytes(source.get_param(), command.param, PARAM_MAX);
}

// Cannot fail; it copies the numbers as they come, including the sequence number and length, which
// are not compared with the payload. What it stores steers the rest of the conversion: msgID
// selects the payload, and stateProtocol, dstAddr and stateMode select the configuration.
void header(ProtoVeskPacket const& packet, s_data_cmd& record) {
    record.msgID = static_cast<u16>(value(packet.get_msgID()));
    record.msgSeqNum = static_cast<u32>(value(packet.get_msgSeqNum()));
    record.msgLength = static_cast<u32>(value(packet.get_msgLength()));
    record.stateMaster = byte(packet.get_stateMaster());
    record.stateProtocol = static_cast<u8>(value(packet.get_stateProtocol()));
    record.stateMode = static_cast<u8>(value(packet.get_stateMode()));
    record.srcAddr = static_cast<u8>(value(packet.get_srcAddr()));
    record.srcChannel = byte(packet.get_srcChannel());
    // The destination is mapped name by name, so its result does not depend on the message's
    // enumeration numbers matching the PROTO_ADDR constants. The source address above is a plain
    // cast and does carry the enumeration's own number.
    switch (value(packet.get_dstAddr())) {
    case ProtoVeskAddress::lgw:
        record.dstAddr = PROTO_ADDR_LGW;
        break;
    case ProtoVeskAddress::rgw:
        record.dstAddr = PROTO_ADDR_RGW;
        break;
    case ProtoVeskAddress::dli:
        record.dstAddr = PROTO_ADDR_DLI;
        break;
    case ProtoVeskAddress::ali:
        record.dstAddr = PROTO_ADDR_ALI;
        break;
    // An address outside the four becomes 0 and is not reported here.
    default:
        record.dstAddr = 0;
        break;
    }
    record.dstChannel = byte(packet.get_dstChannel());
}

// Each case first tests that the alternative belonging to the message id is selected, and only
// then reads it. A new message id needs a case here, since ids without one are refused by the
// default branch.
bool payload(ProtoVeskPacketPayload const& p, s_data_cmd& r) {
    switch (r.msgID) {
    // These messages are complete with their header. Whatever alternative the packet carries is
    // ignored, so they are accepted even when it belongs to another message.
    case GW_GET_ID:
    case GW_GET_CONFIG:
    case GW_GET_NUMBER:
    case GW_RAD_PTT_OFF:
    case GW_RAD_SH_ON:
    case GW_RAD_SH_OFF:
    case GW_RAD_BSS_ON:
    case GW_RAD_BSS_OFF:
    case GW_RAD_RX_ON:
    case GW_RAD_RX_OFF:
    case GW_RAD_RST_ON:
    case GW_RAD_RST_OFF:
    case GW_RAD_AUX_ON:
    case GW_RAD_AUX_OFF:
        return true;
    case GW_KEEP_ALIVE:
        // The && chain makes a missing alternative and a failed conversion the same result, false,
        // without reading an alternative that is not there.
        return p.gw_keep_alive_isSelected() && keep_alive(r, p.get_gw_keep_alive());
    case GW_SET_CONFIG:
        return p.gw_set_config_isSelected() && set_config(p.get_gw_set_config(), r);
    case GW_REMOTE_KEEP_ALIVE: {
        if (!p.gw_remote_keep_alive_isSelected())
            return false;
        auto const& alive = p.get_gw_remote_keep_alive();
        r.remote_keep_alive.state = byte(alive.get_state());
        r.remote_keep_alive.mode = byte(alive.get_mode());
        r.remote_keep_alive.id = byte(alive.get_id());
        return true;
    }
    case GW_RAD_PTT_ON: {
        if (!p.gw_rad_ptt_on_isSelected())
            return false;
        auto const& ptt = p.get_gw_rad_ptt_on();
        r.radio_command.channel = byte(ptt.get_channel());
        // Parameters beyond PARAM_MAX are cut off and param_size gives the number kept, so a long
        // list still converts.
        r.radio_command.param_size =
            take_bytes(ptt.get_payload(), r.radio_command.param, PARAM_MAX);
        return true;
    }
    case GW_RAD_RS485_CMD:
        if (!p.gw_rad_rs485_cmd_isSelected())
            return false;
        r.rs485_cmd.payload_size =
            take_bytes(p.get_gw_rad_rs485_cmd().get_payload(), r.rs485_cmd.payload, BYTES_MAX);
        return true;
    case GW_RAD_SELECT_CHANNEL: {
        if (!p.gw_rad_select_channel_isSelected())
            return false;
        auto const& select = p.get_gw_rad_select_channel();
        r.select_channel.channel = byte(select.get_channel());
        r.select_channel.select_interface = byte(select.get_select_interface());
        r.select_channel.select_channel = byte(select.get_select_channel());
        return true;
    }
    case GW_GGS_COMMAND:
        if (!p.gw_ggs_command_isSelected())
            return false;
        // Fills channel, command and parameters; the type that follows is stored as sent and,
        // unlike in a configuration, is not matched against any parameters.
        channel_command(r.ggs_command, p.get_gw_ggs_command());
        r.ggs_command.ggs_type_call =
            static_cast<u16>(value(p.get_gw_ggs_command().get_ggs_type_call()));
        return true;
    case GW_GGS_STATE: {
        if (!p.gw_ggs_state_isSelected())
            return false;
        auto const& state = p.get_gw_ggs_state();
        r.ggs_state.channel = byte(state.get_channel());
        r.ggs_state.state = static_cast<u8>(value(state.get_state()));
        r.ggs_state.error = byte(state.get_error());
        return true;
    }
    case GW_DCON_COMMAND:
        if (!p.gw_dcon_command_isSelected())
            return false;
        channel_command(r.dcon_command, p.get_gw_dcon_command());
        r.dcon_command.type_signal =
            static_cast<u16>(value(p.get_gw_dcon_command().get_type_signal()));
        return true;
    case GW_DCON_STATE: {
        if (!p.gw_dcon_state_isSelected())
            return false;
        auto const& state = p.get_gw_dcon_state();
        r.dcon_state.channel = byte(state.get_channel());
        r.dcon_state.type_signal = static_cast<u16>(value(state.get_type_signal()));
        r.dcon_state.state = static_cast<u8>(value(state.get_state()));
        r.dcon_state.error = byte(state.get_error());
        return true;
    }
    case GW_RAD_COMMAND:
        return p.gw_rad_command_isSelected() && rad_command(r.rad_command, p.get_gw_rad_command());
    case GW_RAD_STATE:
        return p.gw_rad_state_isSelected() && rad_state(r.rad_state, p.get_gw_rad_state());
    case GW_TEST: {
        if (!p.gw_test_isSelected())
            return false;
        auto const& test = p.get_gw_test();
        r.test_config.test_mode = byte(test.get_test_mode());
        r.test_config.payload_size =
            take_bytes(test.get_payload(), r.test_config.payload, BYTES_MAX);
        return true;
    }
    case GW_CLIENT_P1:
        // The tunnel packer gets the whole record and reports success with a positive number; 0 or
        // a negative result refuses the message.
        return p.gw_client_p1_isSelected() && p1_cln_proto_pack(p.get_gw_client_p1(), r) > 0;
    case GW_SHOW_DEBUG:
        if (!p.gw_show_debug_isSelected())
            return false;
        r.show_debug.trace_num = static_cast<u16>(value(p.get_gw_show_debug().get_trace_num()));
        return true;
    case GW_SET_DEBUG:
        if (!p.gw_set_debug_isSelected())
            return false;
        r.set_debug.debug_num = static_cast<u16>(value(p.get_gw_set_debug().get_debug_num()));
        return true;
    case GW_GET_INFO:
        if (!p.gw_get_info_isSelected())
            return false;
        r.get_info.request_code = static_cast<u16>(value(p.get_gw_get_info().get_request_code()));
        return true;
    case GW_SERVICE_CMD:
        if (!p.gw_service_cmd_isSelected())
            return false;
        r.service_command.command = static_cast<u8>(value(p.get_gw_service_cmd().get_command()));
        return true;
    default:
        return false;
    }
}

} // namespace

// Returns false when the payload does not suit the header. The header fields are written even
// then, and part of the payload may be too, so on false the caller can use the header at most.
bool ProtoVeskDecodeASN(ProtoVeskPacket const& packet, s_data_cmd& record) {
    // Must come before payload(), which takes the message id, version, destination and mode from
    // the record; in the other order it would act on whatever the record held before.
    header(packet, record);
    return payload(packet.get_payload(), record);
}

// Converts the parameters of one digital channel and returns the type, or 0 when the selected
// alternative is not the one for that type or the type is outside 1 to 13. Only the member
// belonging to the type is written, so the returned type tells which member of `parameters` is
// valid.
unsigned short
ProtoVeskDecodeGGSDigitalChannelASN(u_ggs_digital_channel* parameters,
                                    ProtoVeskPacketPayloadGgsChannelSignalingDigital const& c,
                                    unsigned short type) {
    // With nowhere to store parameters, the type comes back unchanged and unchecked, so a nonzero
    // result then says nothing about the message.
    if (parameters == nullptr)
        return type;
    auto& u = *parameters;
    switch (type) {
    case 1:
        if (!c.dc_isSelected())
            return 0;
        digital_common(u.dc, c.get_dc());
        return type;
    case 2: {
        if (!c.tone_isSelected())
            return 0;
        auto const& tone = c.get_tone();
        // Fills the shared fields, the delay and both levels in one call; the four call and busy
        // settings exist for this type alone and follow here.
        digital_levels(u.tone, tone);
        u.tone.call_freq = static_cast<u16>(value(tone.get_call_freq()));
        u.tone.call_duration = static_cast<u16>(value(tone.get_call_duration()));
        u.tone.busy_freq = static_cast<u16>(value(tone.get_busy_freq()));
        u.tone.busy_duration = static_cast<u16>(value(tone.get_busy_duration()));
        return type;
    }
    case 3:
        if (!c.voice_isSelected())
            return 0;
        digital_delay(u.voice, c.get_voice());
        return type;
    case 4: {
        if (!c.fxo_isSelected())
            return 0;
        auto const& fxo = c.get_fxo();
        // Uses the lowest layer, since this type takes no receive delay. Its DTMF level is signed
        // like the other levels, while the times are unsigned.
        digital_common(u.fxo, fxo);
        u.fxo.dtmf_signal_level = static_cast<s16>(value(fxo.get_dtmf_signal_level()));
        u.fxo.dtmf_mark_time = static_cast<u16>(value(fxo.get_dtmf_mark_time()));
        u.fxo.dtmf_space_time = static_cast<u16>(value(fxo.get_dtmf_space_time()));
        return type;
    }
    case 5: {
        if (!c.fxs_isSelected())
            return 0;
        auto const& fxs = c.get_fxs();
        digital_common(u.fxs, fxs);
        u.fxs.flag_enable_dtmf = flag(fxs.get_dtmf_detector());
        u.fxs.dtmf_det_level = static_cast<s16>(value(fxs.get_dtmf_detector_level()));
        u.fxs.dtmf_det_mark_min = static_cast<u16>(value(fxs.get_dtmf_detector_mark_min_time()));
        u.fxs.dtmf_det_mark_max = static_cast<u16>(value(fxs.get_dtmf_detector_mark_max_time()));
        u.fxs.dtmf_det_space = static_cast<u16>(value(fxs.get_dtmf_detector_space_min_time()));
        return type;
    }
    case 6:
        if (!c.mb_isSelected())
            return 0;
        digital_common(u.mb, c.get_mb());
        return type;
    case 7: {
        if (!c.iva_isSelected())
            return 0;
        auto const& iva = c.get_iva();
        digital_levels(u.iva, iva);
        u.iva.trans_interval = static_cast<u16>(value(iva.get_trans_interval()));
        u.iva.detector_interval = static_cast<u16>(value(iva.get_detector_interval()));
        return type;
    }
    case 8:
        if (!c.dpu60_isSelected())
            return 0;
        digital_common(u.dpu60, c.get_dpu60());
        return type;
    case 9:
        if (!c.dpua_isSelected())
            return 0;
        digital_common(u.dpua, c.get_dpua());
        return type;
    case 10:
        if (!c.dpuvi_isSelected())
            return 0;
        digital_delay(u.dpuvi, c.get_dpuvi());
        return type;
    case 11:
        if (!c.prb_isSelected())
            return 0;
        digital_common(u.prb, c.get_prb());
        return type;
    case 12:
        if (!c.emvi_isSelected())
            return 0;
        digital_delay(u.emvi, c.get_emvi());
        return type;
    case 13:
        if (!c.dzh1_isSelected())
            return 0;
        digital_levels(u.dzh1, c.get_dzh1());
        return type;
    // Also the way out for a type that carries no parameters; channel_matches accepts
    // GGS_TYPE_NONE whatever this returns.
    default:
        return 0;
    }
}

// Analog counterpart with the same numbering and the same results: the type on success, 0 on a
// mismatch or unknown type, and the type unchecked when `parameters` is null. The type numbers
// must stay in step with the digital decoder, because both results go through channel_matches.
unsigned short
ProtoVeskDecodeGGSAnalogChannelASN(u_ggs_analog_channel* parameters,
                                   ProtoVeskPacketPayloadGgsChannelSignalingAnalog const& c,
                                   unsigned short type) {
    if (parameters == nullptr)
        return type;
    auto& u = *parameters;
    switch (type) {
    case 4: {
        if (!c.fxo_isSelected())
            return 0;
        auto const& fxo = c.get_fxo();
        analog_common(u.fxo, fxo);
        // The make and break values are kept in 8 bits, the pause and the times after it in 16, so
        // a value above 255 fits only the latter.
        u.fxo.pulse_make = byte(fxo.get_pulse_make());
        u.fxo.pulse_break = byte(fxo.get_pulse_break());
        u.fxo.pulse_pause = static_cast<u16>(value(fxo.get_pulse_pause()));
        u.fxo.flash = static_cast<u16>(value(fxo.get_flash()));
        u.fxo.seize = static_cast<u16>(value(fxo.get_seize()));
        u.fxo.ring_det = static_cast<u16>(value(fxo.get_ring_det()));
        u.fxo.ring_off = static_cast<u16>(value(fxo.get_ring_off()));
        return type;
    }
    case 5: {
        if (!c.fxs_isSelected())
            return 0;
        auto const& fxs = c.get_fxs();
        analog_common(u.fxs, fxs);
        u.fxs.flag_pulse_det = flag(fxs.get_pulse_detector());
        u.fxs.pulse_make_det = byte(fxs.get_pulse_make_det());
        u.fxs.pulse_break_det = byte(fxs.get_pulse_break_det());
        u.fxs.pulse_pause_det = static_cast<u16>(value(fxs.get_pulse_pause_det()));
        u.fxs.flash_det = static_cast<u16>(value(fxs.get_flash_det()));
        u.fxs.seize_det = static_cast<u16>(value(fxs.get_seize_det()));
        u.fxs.ring_seq = byte(fxs.get_ring_seq());
        u.fxs.ring_form = byte(fxs.get_ring_form());
        return type;
    }
    case 6: {
        if (!c.mb_isSelected())
            return 0;
        auto const& mb = c.get_mb();
        analog_common(u.mb, mb);
        u.mb.ring_det = static_cast<u16>(value(mb.get_ring_det()));
        u.mb.ring_off = static_cast<u16>(value(mb.get_ring_off()));
        u.mb.ring_form = byte(mb.get_ring_form());
        return type;
    }
    case 1:
        // The comma expression fills the member first and then yields the type. When the
        // alternative is absent, neither part runs and the result is 0. The one-line cases below
        // work the same way, as these types have no fields beyond the shared two.
        return c.dc_isSelected() ? (analog_common(u.dc, c.get_dc()), type) : 0;
    case 2:
        return c.tone_isSelected() ? (analog_common(u.tone, c.get_tone()), type) : 0;
    case 3:
        return c.voice_isSelected() ? (analog_common(u.voice, c.get_voice()), type) : 0;
    case 7:
        return c.iva_isSelected() ? (analog_common(u.iva, c.get_iva()), type) : 0;
    case 8:
        return c.dpu60_isSelected() ? (analog_common(u.dpu60, c.get_dpu60()), type) : 0;
    case 9:
        return c.dpua_isSelected() ? (analog_common(u.dpua, c.get_dpua()), type) : 0;
    case 10:
        return c.dpuvi_isSelected() ? (analog_common(u.dpuvi, c.get_dpuvi()), type) : 0;
    case 11:
        return c.prb_isSelected() ? (analog_common(u.prb, c.get_prb()), type) : 0;
    case 12:
        return c.emvi_isSelected() ? (analog_common(u.emvi, c.get_emvi()), type) : 0;
    case 13:
        return c.dzh1_isSelected() ? (analog_common(u.dzh1, c.get_dzh1()), type) : 0;
    default:
        return 0;
    }
}
