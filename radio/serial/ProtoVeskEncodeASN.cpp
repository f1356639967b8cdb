/*
 * Turns a unit record into a VESKGW packet and then checks that the result can be encoded at all.
 * ProtoVeskEncodeASN starts from a fresh packet, writes the header, lets payload() choose the
 * alternative for the record's msgID and ends with a trial encoding. The helpers fill their part
 * of the packet in place, through the references that the set_ and select_ calls return.
 * Configurations and keep-alives branch a second time, on protocol version and mode. A helper
 * without a matching row reports nothing: it leaves its CHOICE open, and the trial encoding turns
 * that into false. No state is kept between calls.
 */
#include "radio/serial/ProtoVeskEncodeASN.h"

#include "asn1/CoderEnv.h"
#include "messages/veskgw/VESKGW.h"
#include "radio/serial/P1Tunnel.h"
#include "radio/serial/UnitBus.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

using namespace VESKGW;

namespace {

using Integers = ASN1::SEQUENCE_OF<ASN1::INTEGER, ASN1::EmptyConstraint>;

// Floats travel as the text of "%4.6f".
std::string text(float value) {
    // The largest float has 39 digits before the point; with a sign, the point, six decimals and
    // the terminator that makes 48 characters, so 256 cannot overflow. 1.5 becomes "1.500000". The
    // width 4 pads no finite number, since even "0.000000" has eight characters.
    char buffer[256] = {};
    std::snprintf(buffer, sizeof buffer, "%4.6f", static_cast<double>(value));
    return buffer;
}

// Counts never run past their arrays, whatever the record says.
int bounded(int count, int capacity) {
    // A count of 12 for an array of 8 gives 8, so the surplus is dropped silently. A count of 0
    // passes through and the loops that use it make no turn.
    return std::min(count, capacity);
}

// Appends to the list without clearing it, so the target has to be new. The packet reset in
// ProtoVeskEncodeASN and the fresh element objects of the channel loops see to that.
void put_bytes(Integers& list, u8 const* bytes, int count, int capacity) {
    // The bound is applied to the index before bytes[i] is read, so a wrong count in the record
    // cannot lead past the array.
    for (int i = 0; i < bounded(count, capacity); ++i)
        list.push_back(ASN1::INTEGER(bytes[i], &ASN1::INTEGER::theInfo));
}

// The counterpart of put_bytes for lists of enumerated codes. A code that the enumeration does not
// know is not filtered out here; it shows up later, when encodes() fails for the whole packet.
template <typename Code, typename Constraint>
void put_codes(ASN1::SEQUENCE_OF<Code, Constraint>& list, u8 const* codes, int count,
               int capacity) {
    for (int i = 0; i < bounded(count, capacity); ++i) {
        // A new object on each turn, so that no code can keep anything from the one before it.
        Code code;
        code.setFromInt(codes[i]);
        list.push_back(code);
    }
}

// Gain pairs (row 0 the ids, row 1 the values) and the pattern bytes.
template <typename Target, int Gains>
void put_gains(Target& target, u8 count, u8 const (&gain)[2][Gains], u8 pattern_size,
               u8 const (&pattern)[PATTERN_MAX]) {
    // Ids and values are cut at the same count and capacity, so entry i of one list belongs to
    // entry i of the other and both have equal length. ProtoVeskDecodeASN refuses gain lists of
    // different lengths. The pattern has its own size and limit.
    put_codes(target.set_gain_id(), gain[0], count, Gains);
    put_bytes(target.set_gain_values(), gain[1], count, Gains);
    put_bytes(target.set_pattern(), pattern, pattern_size, PATTERN_MAX);
}

// ---- GGS channel parameters ----

template <typename Target, typename Member>
void digital_common(Target& target, Member const& member) {
    // Works for every union member that has these six fields, whatever else it holds. The flags
    // become booleans by comparison with zero, so a flag byte of 2 counts as set just like 1,
    // while the timeout, window and level go over as numbers.
    target.set_ec(member.flag_enable_ec != 0);
    target.set_duplex(member.ggs_mode != 0);
    target.set_agc(member.flag_agc_rx != 0);
    target.set_vad_timeout(member.vad_timeout);
    target.set_vad_window(member.vad_window);
    target.set_vad_detector_level(member.vad_det_level);
}

// The part that tone and dzh1 have in common: the six general fields plus two levels and the
// receive delay. The call and busy fields exist for tone alone, so its caller adds them
// afterwards.
template <typename Member>
void digital_tone(ToneSignalingDigital& target, Member const& member) {
    digital_common(target, member);
    target.set_signal_level(member.signal_level);
    target.set_detector_level(member.detector_level);
    target.set_delay_rx(member.delay_rx);
}

// The analog channels share just these two settings. The gain flag is called flag_agc_state here,
// not flag_agc_rx as in the digital members, which is why digital_common cannot serve both.
template <typename Target, typename Member>
void analog_common(Target& target, Member const& member) {
    target.set_agc(member.flag_agc_state != 0);
    target.set_duplex(member.ggs_mode != 0);
}

// ---- Configurations ----

template <typename Lines>
void put_lines(Lines& lines, s_digital_lines_config const& config) {
    auto& list = lines.set_lines();
    // No count comes with the line configuration, so all its entries are sent, in their stored
    // order. The position in the list is what tells the lines apart, as no index is written.
    for (auto const& entry : config) {
        ProtoVeskPacketPayloadLineDigital line;
        line.set_line_control(entry.line_control != 0);
        line.set_line_echo_threshold(text(entry.line_echo_threshold));
        list.push_back(line);
    }
}

// Shared by the version 1 and version 2 channels, so a field added here has to exist in both
// record types and in both packet types. What differs between the versions is set by the callers.
template <typename Target, typename Channel>
void digital_radio_channel(Target& target, Channel const& channel) {
    target.set_rc_state(channel.rc_state);
    target.set_radio_call(channel.radio_call);
    target.set_rc_mode(channel.flag_rc_mode != 0);
    target.set_ptt_prio(channel.flag_ptt_prio != 0);
    target.set_sql_prio(channel.flag_sql_prio != 0);
    target.set_agc_rx(channel.flag_agc_rx != 0);
    target.set_noise_gate(channel.flag_ng != 0);
    // Passed on as a number, in spite of the flag_ in its name; the neighbours above it are
    // reduced to booleans. A comparison with zero here would lose values above 1.
    target.set_wire(channel.flag_wire);
    target.set_snr(text(channel.snr));
    target.set_delay_rx_from_radio(static_cast<int>(channel.delay_rx));
    target.set_delay_tx_to_radio(static_cast<int>(channel.delay_tx));
    target.set_vad_timeout(channel.vad_timeout);
    target.set_vad_window(channel.vad_window);
    target.set_vad_detector_level(channel.vad_det_level);
    target.set_signal_level(channel.signal_level);
    target.set_detector_level(channel.detector_level);
}

// Version 1 has no enable field, so the first channels_count channels are all sent in full, up to
// RD_CHANNELS_MAX. Radio type and connection exist in this version only; the gains of version 2 do
// not.
void radio_digital_v1(ProtoVeskPacketPayloadRadioDigitalV1& target, s_rd_config const& config) {
    for (int k = 0; k < bounded(config.channels_count, RD_CHANNELS_MAX); ++k) {
        auto const& channel = config.channels[k];
        ProtoVeskPacketPayloadRadioChannelDigitalV1 element;
        element.set_radio_type(channel.radio_type);
        element.set_radio_conn(channel.radio_conn);
        digital_radio_channel(element, channel);
        target.set_channels().push_back(element);
    }
    // The lines belong to the unit and not to a channel, so they are written once, after the loop,
    // even when there are no channels.
    put_lines(target.set_lines(), config.line_config);
}

void radio_digital_v2(ProtoVeskPacketPayloadRadioDigitalV2& target, s_rd_v2_config const& config) {
    for (int k = 0; k < bounded(config.channels_count, V2_CHANNELS_MAX); ++k) {
        auto const& channel = config.channels[k];
        ProtoVeskPacketPayloadRadioChannelDigitalV2 element;
        // The enable field is written before the test, because a disabled channel is still sent,
        // with this field as its only content.
        element.set_enable(channel.enable != 0);
        if (channel.enable != 0) {
            digital_radio_channel(element, channel);
            element.set_gain_tx(channel.gain_tx);
            element.set_gain_rx(channel.gain_rx);
            element.set_gain_sh(channel.gain_sh);
        }
        // Outside the test on purpose: list position k stands for channel k. With channels on,
        // off, on the list gets three elements; leaving out the second would move the third into
        // its place.
        target.set_channels().push_back(element);
    }
    put_lines(target.set_lines(), config.line_config);
}

void ggs_digital_v1(ProtoVeskPacketPayloadGgsDigitalV1& target, s_gd_config const& config) {
    // One wire setting for the whole unit in version 1. In version 2 it moves into the channel
    // elements.
    target.set_wire(config.wire);
    for (int k = 0; k < bounded(config.channels_count, GD_CHANNELS_MAX); ++k) {
        auto const& channel = config.channels[k];
        ProtoVeskPacketPayloadGgsChannelDigitalV1 element;
        // The type goes out twice: as a number in this field and as the alternative chosen in the
        // next call. Both come from the same ggs_type_call, so they agree, which the decoder
        // requires of a GGS channel.
        element.set_ggs_type_call().setFromInt(channel.ggs_type_call);
        ProtoVeskEncodeGGSDigitalChannelASN(&channel.channel, element.set_channel(),
                                            channel.ggs_type_call);
        target.set_channels().push_back(element);
    }
    put_lines(target.set_lines(), config.line_config);
}

void ggs_digital_v2(ProtoVeskPacketPayloadGgsDigitalV2& target, s_gd_v2_config const& config) {
    for (int k = 0; k < bounded(config.channels_count, V2_CHANNELS_MAX); ++k) {
        auto const& channel = config.channels[k];
        ProtoVeskPacketPayloadGgsChannelDigitalV2 element;
        element.set_enable(channel.enable != 0);
        // The type and the parameters of a disabled channel are not read, so the record may hold
        // anything there without spoiling the packet.
        if (channel.enable != 0) {
            element.set_wire(channel.wire);
            element.set_ggs_type_call().setFromInt(channel.ggs_type_call);
            // The returned type can be ignored: the pointer is the address of a member and never
            // null, and an unknown type ends in select_none inside the call.
            ProtoVeskEncodeGGSDigitalChannelASN(&channel.channel, element.set_channel(),
                                                channel.ggs_type_call);
            element.set_gain_tx(channel.gain_tx);
            element.set_gain_rx(channel.gain_rx);
        } else {
            // A disabled channel still needs an alternative here. Left open, the CHOICE would make
            // encodes() fail, and a single switched-off channel would stop the configuration of
            // all the others.
            element.set_channel().select_none();
        }
        target.set_channels().push_back(element);
    }
    put_lines(target.set_lines(), config.line_config);
}

// The only digital configuration without a line block, and the only kind that has no version 2
// counterpart in digital_config.
void dcon_digital_v1(ProtoVeskPacketPayloadDconDigitalV1& target, s_dcon_dig_config const& config) {
    for (int k = 0; k < bounded(config.channels_count, DCON_CHANNELS_MAX); ++k) {
        u16 const type = config.channels[k].type_signal;
        ProtoVeskPacketPayloadDconChannelDigitalV1 element;
        element.set_type_signal().setFromInt(type);
        // Signal type 1 is the one with an alternative of its own. Any other type selects none
        // explicitly, so that the CHOICE is not left open and the type number alone describes the
        // channel.
        if (type == 1)
            element.set_channel().select_ats_qsig();
        else
            element.set_channel().select_none();
        target.set_channels().push_back(element);
    }
}

// Baud is a plain number, while data bits, parity, stop bits and mode are enumerations. Their
// record codes go over unchanged, so a code outside the enumeration makes the packet fail in
// encodes().
template <typename Target>
void uart(Target& target, s_uart_config const& config) {
    target.set_baud(static_cast<int>(config.baud));
    target.set_data_bits().setFromInt(config.data_bits);
    target.set_parity_bit().setFromInt(config.parity_bit);
    target.set_stop_bits().setFromInt(config.stop_bits);
    target.set_mode().setFromInt(config.mode);
}

// The part that analog radio channels of both versions share, including the serial port settings
// nested in each channel.
template <typename Target, typename Channel>
void analog_flags(Target& target, Channel const& channel) {
    target.set_agc1_tx(channel.flag_agc1_tx_state != 0);
    target.set_agc2_rx(channel.flag_agc2_rx_state != 0);
    target.set_mixer_doc(channel.flag_mixer_doc_state != 0);
    uart(target.set_uart_config(), channel.uart_config);
}

void radio_analog_v1(ProtoVeskPacketPayloadRadioAnalogV1& target, s_ra_config const& config) {
    for (int k = 0; k < bounded(config.channels_count, RA_CHANNELS_MAX); ++k) {
        auto const& channel = config.channels[k];
        ProtoVeskPacketPayloadRadioChannelAnalogV1 element;
        element.set_radio_type(channel.radio_type);
        element.set_radio_conn(channel.radio_conn);
        analog_flags(element, channel);
        target.set_channels().push_back(element);
    }
    // Version 1 keeps one set of gains and one pattern for the whole unit, so they go into the
    // configuration itself. Version 2 calls the same helper once per enabled channel.
    put_gains(target, config.gains_count, config.gain, config.pattern_size, config.pattern);
}

void radio_analog_v2(ProtoVeskPacketPayloadRadioAnalogV2& target, s_ra_v2_config const& config) {
    for (int k = 0; k < bounded(config.channels_count, V2_CHANNELS_MAX); ++k) {
        auto const& channel = config.channels[k];
        ProtoVeskPacketPayloadRadioChannelAnalogV2 element;
        element.set_enable(channel.enable != 0);
        // When the channel is off, the serial settings, wire, gains and pattern stay unset, and
        // the element keeps its place in the list with enable false.
        if (channel.enable != 0) {
            analog_flags(element, channel);
            element.set_wire(channel.flag_wire);
            put_gains(element, channel.gains_count, channel.gain, channel.pattern_size,
                      channel.pattern);
        }
        target.set_channels().push_back(element);
    }
}

// Laid out like its digital counterpart, with wire once per unit, but it ends in gains and pattern
// where the digital form has its lines.
void ggs_analog_v1(ProtoVeskPacketPayloadGgsAnalogV1& target, s_ga_config const& config) {
    target.set_wire(config.wire);
    for (int k = 0; k < bounded(config.channels_count, GA_CHANNELS_MAX); ++k) {
        auto const& channel = config.channels[k];
        ProtoVeskPacketPayloadGgsChannelAnalogV1 element;
        element.set_ggs_type_call().setFromInt(channel.ggs_type_call);
        ProtoVeskEncodeGGSAnalogChannelASN(&channel.channel, element.set_channel(),
                                           channel.ggs_type_call);
        target.set_channels().push_back(element);
    }
    put_gains(target, config.gains_count, config.gain, config.pattern_size, config.pattern);
}

void ggs_analog_v2(ProtoVeskPacketPayloadGgsAnalogV2& target, s_ga_v2_config const& config) {
    for (int k = 0; k < bounded(config.channels_count, V2_CHANNELS_MAX); ++k) {
        auto const& channel = config.channels[k];
        ProtoVeskPacketPayloadGgsChannelAnalogV2 element;
        element.set_enable(channel.enable != 0);
        // The type field, the signalling alternative and the gains are written together or not at
        // all. The else branch only has to close the signalling CHOICE.
        if (channel.enable != 0) {
            element.set_wire(channel.wire);
            element.set_ggs_type_call().setFromInt(channel.ggs_type_call);
            ProtoVeskEncodeGGSAnalogChannelASN(&channel.channel, element.set_channel(),
                                               channel.ggs_type_call);
            put_gains(element, channel.gains_count, channel.gain, channel.pattern_size,
                      channel.pattern);
        } else {
            // Same need as in ggs_digital_v2: an explicit none keeps a disabled channel from
            // making the whole packet impossible to encode.
            element.set_channel().select_none();
        }
        target.set_channels().push_back(element);
    }
}

// The configuration CHOICE by version and channel kind; a combination without a row leaves
// it without alternative.
void digital_config(ProtoVeskPacketPayloadDigitalSetConfig& target, s_data_cmd const& record) {
    // Shift binds tighter than the bar, so this is version times 16 plus mode, and one switch can
    // test both. Version 2 with mode 1 would give 33. The pairs stay distinct as long as a mode is
    // below 16.
    int const kind = record.stateProtocol << 4 | record.stateMode;
    switch (kind) {
    case PROTO_VERSION_1 << 4 | PROTO_STATE_RADIO:
        // Returning the void call ends the case without a break. The select_ call fixes the
        // alternative and hands out the reference that the helper fills, so version, alternative
        // and record member must be changed together.
        return radio_digital_v1(target.select_radio_v1(), record.rd_config);
    case PROTO_VERSION_1 << 4 | PROTO_STATE_GGS:
        return ggs_digital_v1(target.select_ggs_v1(), record.gd_config);
    case PROTO_VERSION_1 << 4 | PROTO_STATE_DCON:
        return dcon_digital_v1(target.select_dcon_v1(), record.dcon_dig_config);
    case PROTO_VERSION_2 << 4 | PROTO_STATE_RADIO:
        return radio_digital_v2(target.select_radio_v2(), record.rd_v2_config);
    case PROTO_VERSION_2 << 4 | PROTO_STATE_GGS:
        return ggs_digital_v2(target.select_ggs_v2(), record.gd_v2_config);
    // The CHOICE stays open here, for example for DCON in version 2. payload() still returns true
    // for such a record; it is encodes() that rejects it.
    default:
        return;
    }
}

// The same key as in digital_config, but with four rows, because DCON has no analog configuration.
// A DCON record sent as ALI_SET_CONFIG therefore ends in the default and does not encode.
void analog_config(ProtoVeskPacketPayloadAnalogSetConfig& target, s_data_cmd const& record) {
    int const kind = record.stateProtocol << 4 | record.stateMode;
    switch (kind) {
    case PROTO_VERSION_1 << 4 | PROTO_STATE_RADIO:
        return radio_analog_v1(target.select_radio_v1(), record.ra_config);
    case PROTO_VERSION_1 << 4 | PROTO_STATE_GGS:
        return ggs_analog_v1(target.select_ggs_v1(), record.ga_config);
    case PROTO_VERSION_2 << 4 | PROTO_STATE_RADIO:
        return radio_analog_v2(target.select_radio_v2(), record.ra_v2_config);
    case PROTO_VERSION_2 << 4 | PROTO_STATE_GGS:
        return ggs_analog_v2(target.select_ggs_v2(), record.ga_v2_config);
    default:
        return;
    }
}

// ---- Keep-alives ----

template <typename Target>
void digital_channels(Target& target, s_rd_keep_alive const& alive) {
    // The id is sent even when channels_count is 0; the keep-alive then has an empty channel list.
    target.set_id(alive.id);
    for (int k = 0; k < bounded(alive.channels_count, KEEP_ALIVE_CHANNELS_MAX); ++k) {
        auto const& flags = alive.channels[k];
        ProtoVeskPacketPayloadRadioChannelDigitalKeepAliveV1 element;
        element.set_rc(flags.flag_rc != 0);
        element.set_ptt(flags.flag_ptt != 0);
        element.set_ptt_selcall(flags.flag_ptt_selcall != 0);
        element.set_self_hear(flags.flag_self_hear != 0);
        element.set_receiver(flags.flag_receiver != 0);
        element.set_bss(flags.flag_bss != 0);
        element.set_detected_rx(flags.flag_detector_rx != 0);
        element.set_detected_tx(flags.flag_detector_tx != 0);
        element.set_sql(flags.flag_sql != 0);
        element.set_rc_line_state(flags.flag_rc_line_state != 0);
        target.set_channels().push_back(element);
    }
}

// The analog form has its own set of flags, with radio power, reserve and the two rs flags in
// place of rc, bss and receiver, so it cannot share the loop of digital_channels.
template <typename Target>
void analog_channels(Target& target, s_ra_keep_alive const& alive) {
    target.set_id(alive.id);
    for (int k = 0; k < bounded(alive.channels_count, KEEP_ALIVE_CHANNELS_MAX); ++k) {
        auto const& flags = alive.channels[k];
        ProtoVeskPacketPayloadRadioChannelAnalogKeepAliveV1 element;
        element.set_ptt(flags.flag_ptt != 0);
        element.set_self_hear(flags.flag_self_hear != 0);
        element.set_radio_power(flags.flag_radio_power != 0);
        element.set_radio_reserv(flags.flag_radio_reserv != 0);
        element.set_detected_rx(flags.flag_detected_rx != 0);
        element.set_detected_tx(flags.flag_detected_tx != 0);
        element.set_sql(flags.flag_sql != 0);
        element.set_rs_tx(flags.flag_rs_tx != 0);
        element.set_rs_error(flags.flag_rs_error != 0);
        target.set_channels().push_back(element);
    }
}

// Only the version 1 radio keep-alive carries channel flags; the other rows send the id alone.
// Both GGS versions read the same record member gd_keep_alive, whereas the version 2 radio has a
// member of its own.
void digital_keep_alive(ProtoVeskPacketPayloadDigitalKeepAlive& target, s_data_cmd const& r) {
    switch (r.stateProtocol << 4 | r.stateMode) {
    case PROTO_VERSION_1 << 4 | PROTO_STATE_RADIO:
        return digital_channels(target.select_radio_v1(), r.rd_keep_alive);
    case PROTO_VERSION_1 << 4 | PROTO_STATE_GGS:
        return target.select_ggs_v1().set_id(r.gd_keep_alive.id);
    case PROTO_VERSION_1 << 4 | PROTO_STATE_DCON:
        return target.select_dcon_v1().set_id(r.dcon_dig_keep_alive.id);
    case PROTO_VERSION_2 << 4 | PROTO_STATE_RADIO:
        return target.select_radio_v2().set_id(r.rd_v2_keep_alive.id);
    case PROTO_VERSION_2 << 4 | PROTO_STATE_GGS:
        return target.select_ggs_v2().set_id(r.gd_keep_alive.id);
    default:
        return;
    }
}

// Follows the digital function, without a DCON row. Here too the two GGS versions share one record
// member, ga_keep_alive.
void analog_keep_alive(ProtoVeskPacketPayloadAnalogKeepAlive& target, s_data_cmd const& r) {
    switch (r.stateProtocol << 4 | r.stateMode) {
    case PROTO_VERSION_1 << 4 | PROTO_STATE_RADIO:
        return analog_channels(target.select_radio_v1(), r.ra_keep_alive);
    case PROTO_VERSION_1 << 4 | PROTO_STATE_GGS:
        return target.select_ggs_v1().set_id(r.ga_keep_alive.id);
    case PROTO_VERSION_2 << 4 | PROTO_STATE_RADIO:
        return target.select_radio_v2().set_id(r.ra_v2_keep_alive.id);
    case PROTO_VERSION_2 << 4 | PROTO_STATE_GGS:
        return target.select_ggs_v2().set_id(r.ga_keep_alive.id);
    default:
        return;
    }
}

// ---- Radio commands and states of version 2 ----

template <typename Target>
void select_channel(Target& target, s_rad_select_channel const& select) {
    // A template because two kinds of target use it: the selCh alternatives inside radio states
    // and commands, and the flat DLI_RAD_SELECT_CHANNEL payload, which has the same two fields
    // next to its channel.
    target.set_select_interface(select.select_interface);
    target.set_select_channel(select.select_channel);
}

void digital_rad_state(ProtoVeskPacketPayloadDigitalRadState& target, s_rad_dig_state const& r) {
    target.set_channel(r.channel);
    // The type decides which part of the record is valid, so state and select_channel are read
    // only in their own branch. The type field is written there as well; for any other value
    // neither type nor payload is set and only the channel remains.
    if (r.type == RAD_STATE_BITS) {
        target.set_type().setFromInt(RAD_STATE_BITS);
        auto const& bits = r.state;
        auto& state = target.set_payload().select_stateBits();
        state.set_rc(bits.flag_rc != 0);
        state.set_ptt(bits.flag_ptt != 0);
        state.set_ptt_selcall(bits.flag_ptt_selcall != 0);
        state.set_self_hear(bits.flag_self_hear != 0);
        state.set_receiver(bits.flag_receiver != 0);
        state.set_bss(bits.flag_bss != 0);
        state.set_detected_rx(bits.flag_detector_rx != 0);
        state.set_detected_tx(bits.flag_detector_tx != 0);
        state.set_rc_line_state(bits.flag_rc_line_state != 0);
    } else if (r.type == RAD_SELECT_CHANNEL) {
        target.set_type().setFromInt(RAD_SELECT_CHANNEL);
        select_channel(target.set_payload().select_selCh(), r.select_channel);
    }
}

void digital_rad_command(ProtoVeskPacketPayloadDigitalRadCommand& target,
                         s_rad_dig_command const& r) {
    target.set_channel(r.channel);
    target.set_command().setFromInt(r.command);
    // Opened before the switch, so an unknown command leaves a payload without alternative.
    // encodes() then returns false, and no command goes out without its parameters.
    auto& payload = target.set_payload();
    switch (r.command) {
    case RAD_SELECT_CHANNEL:
        return select_channel(payload.select_selCh(), r.select_channel);
    case RAD_BSS_SCORE:
        return payload.select_bssScore().set_snr(text(r.bss.snr));
    // This command and the next have no constant of their own: they are the two codes after
    // RAD_BSS_SCORE and move with it. They carry no parameters, so selecting the alternative is
    // the whole payload.
    case RAD_BSS_SCORE + 1:
        payload.select_sqlOn();
        return;
    case RAD_BSS_SCORE + 2:
        payload.select_sqlOff();
        return;
    default:
        return;
    }
}

void analog_rad_command(ProtoVeskPacketPayloadAnalogRadCommand& target,
                        s_rad_analog_command const& r) {
    target.set_channel(r.channel);
    // As in digital_rad_command, the payload is opened before the code is known. The command
    // field, however, is written inside the cases, so an unknown code never reaches it.
    auto& payload = target.set_payload();
    switch (r.command) {
    case RAD_ANALOG_RS485_CMD:
        target.set_command().setFromInt(r.command);
        // The payload bytes are copied up to BYTES_MAX. A size of 0 still selects the alternative
        // and sends an empty list.
        put_bytes(payload.select_rs485Cmd().set_payload(), r.rs485_status.payload,
                  r.rs485_status.payload_size, BYTES_MAX);
        return;
    // The analog codes for sqlOn and sqlOff are counted from RAD_ANALOG_RS485_CMD, not from
    // RAD_BSS_SCORE as on the digital side.
    case RAD_ANALOG_RS485_CMD + 1:
        target.set_command().setFromInt(r.command);
        payload.select_sqlOn();
        return;
    case RAD_ANALOG_RS485_CMD + 2:
        target.set_command().setFromInt(r.command);
        payload.select_sqlOff();
        return;
    default:
        return;
    }
}

void analog_rad_state(ProtoVeskPacketPayloadAnalogRadState& target, s_rad_analog_state const& r) {
    target.set_channel(r.channel);
    // Bits are the only analog state, with no channel selection as on the digital side. Any other
    // type leaves with type and payload unset.
    if (r.type != RAD_STATE_BITS)
        return;
    target.set_type().setFromInt(RAD_STATE_BITS);
    auto const& bits = r.state;
    auto& state = target.set_payload().select_stateBits();
    state.set_attach(bits.flag_attach != 0);
    state.set_ptt(bits.flag_ptt != 0);
    state.set_self_hear(bits.flag_self_hear != 0);
    state.set_radio_power(bits.flag_radio_power != 0);
    state.set_radio_reserv(bits.flag_radio_reserv != 0);
    state.set_detected_rx(bits.flag_detected_rx != 0);
    state.set_detected_tx(bits.flag_detected_tx != 0);
    state.set_rs_tx(bits.flag_rs_tx != 0);
    state.set_rs_error(bits.flag_rs_error != 0);
}

// ---- Hardware states ----

void digital_hw_state(ProtoVeskPacketPayloadDigitalHwState& target, s_digital_hw_state const& r) {
    // Array positions become named fields here: for power, 0 is the master and 1 the slave; for
    // codec and line faults the index is the line number. A change of order in the record must be
    // repeated here.
    target.set_fault_power_master(r.fault_power[0] != 0);
    target.set_fault_power_slave(r.fault_power[1] != 0);
    target.set_fault_codec_2wire_line0(r.fault_codec[0] != 0);
    target.set_fault_codec_2wire_line1(r.fault_codec[1] != 0);
    target.set_fault_codec_2wire_line2(r.fault_codec[2] != 0);
    target.set_fault_line_2wire_line0(r.fault_line[0] != 0);
    target.set_fault_line_2wire_line1(r.fault_line[1] != 0);
    target.set_fault_line_2wire_line2(r.fault_line[2] != 0);
}

// Load and voltages go over as numbers. Everything after them is an array entry whose meaning lies
// in its index alone, so the order of these assignments against the indices is the real content.
void analog_hw_state(ProtoVeskPacketPayloadAnalogHwState& t, s_analog_hw_state const& r) {
    t.set_processor_load(r.processor_load);
    t.set_voltage_primary_power(r.voltage_primary_power);
    t.set_voltage_secondary_power(r.voltage_secondary_power);
    t.set_fault_power1(r.fault_power[0] != 0);
    t.set_fault_power2(r.fault_power[1] != 0);
    // Entry 1 is the second fault of interface 1, entry 2 the first of interface 2.
    t.set_fault1_interface1(r.fault_interface[0] != 0);
    t.set_fault2_interface1(r.fault_interface[1] != 0);
    t.set_fault1_interface2(r.fault_interface[2] != 0);
    t.set_fault2_interface2(r.fault_interface[3] != 0);
    // Thirteen entries: 0 to 3 are rtx, rr, rc and rrx of the first group, 4 to 7 the same of the
    // second, 8 and 9 the two rdoc, then rsh, mux and spi. Entry 5 is thus rr2, four places after
    // rr1.
    u8 const* lose = r.lose_sound;
    t.set_lose_sound_rtx1(lose[0] != 0);
    t.set_lose_sound_rr1(lose[1] != 0);
    t.set_lose_sound_rc1(lose[2] != 0);
    t.set_lose_sound_rrx1(lose[3] != 0);
    t.set_lose_sound_rtx2(lose[4] != 0);
    t.set_lose_sound_rr2(lose[5] != 0);
    t.set_lose_sound_rc2(lose[6] != 0);
    t.set_lose_sound_rrx2(lose[7] != 0);
    t.set_lose_sound_rdoc1(lose[8] != 0);
    t.set_lose_sound_rdoc2(lose[9] != 0);
    t.set_lose_sound_rsh(lose[10] != 0);
    t.set_lose_sound_mux(lose[11] != 0);
    t.set_lose_sound_spi(lose[12] != 0);
    // The same thirteen positions as for lose_sound, so an index means the same source in both
    // arrays. An insertion in one has to be made in the other too.
    u8 const* fault = r.fault_sound;
    t.set_fault_sound_rtx1(fault[0] != 0);
    t.set_fault_sound_rr1(fault[1] != 0);
    t.set_fault_sound_rc1(fault[2] != 0);
    t.set_fault_sound_rrx1(fault[3] != 0);
    t.set_fault_sound_rtx2(fault[4] != 0);
    t.set_fault_sound_rr2(fault[5] != 0);
    t.set_fault_sound_rc2(fault[6] != 0);
    t.set_fault_sound_rrx2(fault[7] != 0);
    t.set_fault_sound_rdoc1(fault[8] != 0);
    t.set_fault_sound_rdoc2(fault[9] != 0);
    t.set_fault_sound_rsh(fault[10] != 0);
    t.set_fault_sound_mux(fault[11] != 0);
    t.set_fault_sound_spi(fault[12] != 0);
}

// ---- Small payloads ----

void get_config(ProtoVeskPacketPayloadGetConfig& target, s_gateway_config const& r) {
    // Serves DLI_GET_CONFIG and ALI_GET_CONFIG alike, since both read the record's gateway_config.
    target.set_id(r.id);
    target.set_channels_count(r.channels_count);
    target.set_major_version(r.major_version);
    target.set_minor_version(r.minor_version);
    target.set_major_boot_version(r.major_boot_version);
    target.set_minor_boot_version(r.minor_boot_version);
    target.set_major_sub_system_version(r.major_sub_system_version);
    target.set_minor_sub_system_version(r.minor_sub_system_version);
}

void debug(ProtoVeskPacketPayloadString& target, s_debug const& r) {
    int const n = bounded(r.msg_size, BYTES_MAX);
    // Built from pointer and length, so the message needs no terminator in the record, and a zero
    // byte inside it does not cut it short.
    target.set_payload(std::string(reinterpret_cast<char const*>(r.msg), n));
}

void test_keep_alive(ProtoVeskPacketPayloadTestKeepAlive& target, s_tst_keep_alive const& r) {
    target.set_id(r.id);
    target.set_test_mode(r.test_mode);
}

// Shared by the digital and the analog GGS command. Type and command are enumerations, so an
// unknown code fails in encodes(); the parameters are raw bytes, cut at PARAM_MAX.
void ggs_command(ProtoVeskPacketPayloadGgsCommand& target, s_ggs_command const& r) {
    target.set_channel(r.channel);
    target.set_ggs_type_call().setFromInt(r.ggs_type_call);
    target.set_command().setFromInt(r.command);
    put_bytes(target.set_param(), r.param, r.param_size, PARAM_MAX);
}

void dcon_command(ProtoVeskPacketPayloadDconCommand& target, s_dcon_command const& r) {
    target.set_channel(r.channel);
    target.set_type_signal().setFromInt(r.type_signal);
    target.set_command().setFromInt(r.command);
    put_bytes(target.set_param(), r.param, r.param_size, PARAM_MAX);
}

// False for a reply that the P1 tunnel refuses.
bool server_p1(ProtoVeskPacketP1ServerPacket& target, s_data_cmd const& record) {
    // A negative result is the refusal; zero and above count as success. On refusal payload()
    // returns false and no trial encoding is made, although the packet already has its header and
    // the P1 alternative selected.
    return p1_srv_proto_unpack(target, record) >= 0;
}

// The ten header fields; dstAddr turns from a mask into the address number.
void header(ProtoVeskPacket& packet, s_data_cmd const& record) {
    packet.set_msgID().setFromInt(record.msgID);
    packet.set_msgSeqNum(static_cast<int>(record.msgSeqNum));
    // Taken over from the record, not worked out from the payload built afterwards. Nothing here
    // checks that the two fit.
    packet.set_msgLength(static_cast<int>(record.msgLength));
    packet.set_stateMaster(record.stateMaster);
    packet.set_stateProtocol().setFromInt(record.stateProtocol);
    packet.set_stateMode().setFromInt(record.stateMode);
    // The source is already an address number and goes over as it stands; only the destination
    // below needs translating.
    packet.set_srcAddr().setFromInt(record.srcAddr);
    packet.set_srcChannel(record.srcChannel);
    // The starting value is also the answer for any dstAddr without a case below, since the
    // default leaves it alone. An unexpected destination is therefore sent as lgw and not
    // reported.
    int address = ProtoVeskAddress::lgw;
    switch (record.dstAddr) {
    case PROTO_ADDR_RGW:
        address = ProtoVeskAddress::rgw;
        break;
    case PROTO_ADDR_DLI:
        address = ProtoVeskAddress::dli;
        break;
    case PROTO_ADDR_ALI:
        address = ProtoVeskAddress::ali;
        break;
    default:
        break;
    }
    packet.set_dstAddr().setFromInt(address);
    packet.set_dstChannel(record.dstChannel);
}

// The payload alternative of the record's id; false for an id without a rule.
bool payload(ProtoVeskPacketPayload& p, s_data_cmd const& r) {
    // msgID alone decides which record member is read, so the caller must have filled the member
    // that belongs to it. True means that a rule exists, not that the payload is complete; that is
    // left to encodes().
    switch (r.msgID) {
    case GW_REMOTE_KEEP_ALIVE: {
        auto& alive = p.select_gw_remote_keep_alive();
        alive.set_state(r.remote_keep_alive.state);
        alive.set_mode(r.remote_keep_alive.mode);
        alive.set_id(r.remote_keep_alive.id);
        return true;
    }
    case DLI_SET_ID:
        // DLI and ALI messages of the same kind read the same record member, here id. They differ
        // only in the alternative chosen.
        p.select_dli_set_id().set_id(r.id.id);
        return true;
    case DLI_KEEP_ALIVE:
        digital_keep_alive(p.select_dli_keep_alive(), r);
        return true;
    case DLI_GET_CONFIG:
        get_config(p.select_dli_get_config(), r.gateway_config);
        return true;
    case DLI_SET_CONFIG:
        digital_config(p.select_dli_set_config(), r);
        return true;
    case DLI_SET_NUMBER:
        p.select_dli_set_number().set_number(r.number.number);
        return true;
    case DLI_RAD_BSS_QUAL: {
        auto& quality = p.select_dli_rad_bss_qual();
        quality.set_channel(r.rd_bss.channel);
        quality.set_snr(text(r.rd_bss.snr));
        return true;
    }
    case DLI_RAD_LINK_ERR:
        // This message has no fields, so the selection is all there is to write. Without it the
        // payload CHOICE would stay open.
        p.select_dli_rad_link_err();
        return true;
    case DLI_RAD_SELECT_CHANNEL: {
        auto& select = p.select_dli_rad_select_channel();
        select.set_channel(r.select_channel.channel);
        // The record keeps interface and channel beside each other in a flat structure, so a
        // temporary s_rad_select_channel is built for the helper. The braces fill it by position:
        // interface first, then channel.
        select_channel(select,
                       {r.select_channel.select_interface, r.select_channel.select_channel});
        return true;
    }
    case DLI_DEBUG:
        debug(p.select_dli_debug(), r.debug);
        return true;
    case DLI_TEST_KEEP_ALIVE:
        test_keep_alive(p.select_dli_test_keep_alive(), r.tst_keep_alive);
        return true;
    case DLI_GGS_COMMAND:
        ggs_command(p.select_dli_ggs_command(), r.ggs_command);
        return true;
    case DLI_GGS_STATE: {
        auto& state = p.select_dli_ggs_state();
        state.set_channel(r.gd_state.channel);
        state.set_state().setFromInt(r.gd_state.state);
        state.set_error(r.gd_state.error);
        state.set_detected_rx(r.gd_state.flag_detected_rx != 0);
        state.set_detected_tx(r.gd_state.flag_detected_tx != 0);
        return true;
    }
    case DLI_DCON_COMMAND:
        dcon_command(p.select_dli_dcon_command(), r.dcon_dig_command);
        return true;
    case DLI_DCON_STATE: {
        auto& state = p.select_dli_dcon_state();
        auto const& from = r.dcon_dig_state;
        state.set_channel(from.channel);
        state.set_type_signal().setFromInt(from.type_signal);
        state.set_state().setFromInt(from.state);
        state.set_error(from.error);
        state.set_detected_rx(from.flag_detected_rx != 0);
        state.set_detected_tx(from.flag_detected_tx != 0);
        return true;
    }
    case DLI_RAD_COMMAND:
        digital_rad_command(p.select_dli_rad_command(), r.rad_dig_command);
        return true;
    case DLI_RAD_STATE:
        digital_rad_state(p.select_dli_rad_state(), r.rad_dig_state);
        return true;
    case DLI_SERVER_P1:
        // One of the two ids whose rule can itself fail, the other being ALI_SERVER_P1; the
        // tunnel's verdict is passed straight on.
        return server_p1(p.select_dli_server_p1(), r);
    case DLI_HW_STATE:
        digital_hw_state(p.select_dli_hw_state(), r.dhw_state);
        return true;
    case DLI_SET_INFO: {
        auto& info = p.select_dli_set_info();
        u16 const code = r.digital_set_info.request_code;
        info.set_request_code().setFromInt(code);
        // Request codes 1, 2 and 3 carry a power value, sent as text. For others, such as 0 or 4,
        // the data part is not touched and echo_power is not read.
        if (code >= 1 && code <= 3)
            info.set_data().select_power().set_power(text(r.digital_set_info.echo_power.power));
        return true;
    }
    case ALI_SET_ID:
        p.select_ali_set_id().set_id(r.id.id);
        return true;
    case ALI_KEEP_ALIVE:
        analog_keep_alive(p.select_ali_keep_alive(), r);
        return true;
    case ALI_GET_CONFIG:
        get_config(p.select_ali_get_config(), r.gateway_config);
        return true;
    case ALI_SET_CONFIG:
        analog_config(p.select_ali_set_config(), r);
        return true;
    case ALI_RAD_RS485_STS:
        put_bytes(p.select_ali_rad_rs485_sts().set_payload(), r.ra_rs485_status.payload,
                  r.ra_rs485_status.payload_size, BYTES_MAX);
        return true;
    case ALI_DEBUG:
        debug(p.select_ali_debug(), r.debug);
        return true;
    case ALI_TEST_KEEP_ALIVE:
        test_keep_alive(p.select_ali_test_keep_alive(), r.tst_keep_alive);
        return true;
    case ALI_GGS_COMMAND:
        ggs_command(p.select_ali_ggs_command(), r.ggs_command);
        return true;
    case ALI_GGS_STATE: {
        // Unlike the digital GGS state, the analog one has no detector flags, and it reads
        // ggs_state instead of gd_state.
        auto& state = p.select_ali_ggs_state();
        state.set_channel(r.ggs_state.channel);
        state.set_state().setFromInt(r.ggs_state.state);
        state.set_error(r.ggs_state.error);
        return true;
    }
    case ALI_RAD_COMMAND:
        analog_rad_command(p.select_ali_rad_command(), r.rad_analog_command);
        return true;
    case ALI_RAD_STATE:
        analog_rad_state(p.select_ali_rad_state(), r.rad_analog_state);
        return true;
    case ALI_HW_STATE:
        analog_hw_state(p.select_ali_hw_state(), r.ahw_state);
        return true;
    case ALI_SERVER_P1:
        return server_p1(p.select_ali_server_p1(), r);
    // An id without a case selects nothing. The caller gets false, with just the header in the
    // packet.
    default:
        return false;
    }
}

// A CHOICE left without alternative, or a number that its enumeration cannot carry, shows
// as a packet that does not encode.
bool encodes(ProtoVeskPacket const& packet) {
    // The trial uses the packed encoding rules. If the packet is later sent under other rules,
    // this result says nothing certain about them.
    ASN1::CoderEnv env = ASN1::PerEnv();
    // The octets are thrown away; only success counts. The vector grows as needed, so a long
    // packet does not fail for lack of room, but every accepted packet costs one extra encoding.
    std::vector<char> octets;
    return ASN1::encode(packet, &env, std::back_inserter(octets));
}

} // namespace

bool ProtoVeskEncodeASN(s_data_cmd const& record, ProtoVeskPacket& packet) {
    // The caller may pass a packet that was used before. The list helpers only append, so without
    // this reset old channels or bytes would stay in front of the new ones.
    packet = ProtoVeskPacket();
    header(packet, record);
    // The order matters: the payload must be complete before the trial, and the trial is skipped
    // when payload() has already failed. After false the packet still holds the header and perhaps
    // part of a payload, so the caller must not send it.
    return payload(packet.set_payload(), record) && encodes(packet);
}

unsigned short
ProtoVeskEncodeGGSDigitalChannelASN(u_ggs_digital_channel const* parameters,
                                    ProtoVeskPacketPayloadGgsChannelSignalingDigital& c,
                                    unsigned short type) {
    // Without parameters the CHOICE is left exactly as it was, not set to none. A caller that
    // passes null has to choose the alternative itself.
    if (parameters == nullptr)
        return type;
    auto const& u = *parameters;
    // The type tells which union member was written, and only that one is read. A type that does
    // not match the stored member would send the bytes of one layout as the fields of another.
    switch (type) {
    case 1:
        digital_common(c.select_dc(), u.dc);
        break;
    case 2: {
        auto& tone = c.select_tone();
        // The shared part comes first, then the call and busy frequencies and durations that dzh1,
        // the other user of digital_tone, does not have.
        digital_tone(tone, u.tone);
        tone.set_call_freq(u.tone.call_freq);
        tone.set_call_duration(u.tone.call_duration);
        tone.set_busy_freq(u.tone.busy_freq);
        tone.set_busy_duration(u.tone.busy_duration);
        break;
    }
    case 3:
    case 10:
    case 12: {
        // Types 3, 10 and 12 have the same record layout, so one reference can stand for any of
        // the three. The last arm needs no test, because the case labels let only 12 reach it.
        s_ggs_digital_delay const& member = type == 3 ? u.voice : type == 10 ? u.dpuvi : u.emvi;
        // Only the arm that applies is evaluated, so exactly one alternative gets selected: type
        // 10 runs select_dpuvi and neither of the others. The reference also requires that all
        // three calls return the same type. Both chains must test the types in the same way.
        auto& target = type == 3    ? c.select_voice()
                       : type == 10 ? c.select_dpuvi()
                                    : c.select_emvi();
        digital_common(target, member);
        target.set_delay_rx(member.delay_rx);
        break;
    }
    case 4: {
        auto& fxo = c.select_fxo();
        digital_common(fxo, u.fxo);
        // fxo has the level and times of the DTMF digits to be sent, while fxs below has the
        // limits for detecting them, so the two have no DTMF field in common.
        fxo.set_dtmf_signal_level(u.fxo.dtmf_signal_level);
        fxo.set_dtmf_mark_time(u.fxo.dtmf_mark_time);
        fxo.set_dtmf_space_time(u.fxo.dtmf_space_time);
        break;
    }
    case 5: {
        auto& fxs = c.select_fxs();
        digital_common(fxs, u.fxs);
        fxs.set_dtmf_detector(u.fxs.flag_enable_dtmf != 0);
        fxs.set_dtmf_detector_level(u.fxs.dtmf_det_level);
        fxs.set_dtmf_detector_mark_min_time(u.fxs.dtmf_det_mark_min);
        fxs.set_dtmf_detector_mark_max_time(u.fxs.dtmf_det_mark_max);
        // The mark time has a minimum and a maximum, but the record has a single value for the
        // space, and it is sent as the minimum.
        fxs.set_dtmf_detector_space_min_time(u.fxs.dtmf_det_space);
        break;
    }
    case 6:
        digital_common(c.select_mb(), u.mb);
        break;
    case 7: {
        auto& iva = c.select_iva();
        digital_common(iva, u.iva);
        iva.set_trans_interval(u.iva.trans_interval);
        iva.set_detector_interval(u.iva.detector_interval);
        iva.set_detector_level(u.iva.detector_level);
        iva.set_signal_level(u.iva.signal_level);
        iva.set_delay_rx(u.iva.delay_rx);
        break;
    }
    case 8:
        digital_common(c.select_dpu60(), u.dpu60);
        break;
    case 9:
        digital_common(c.select_dpua(), u.dpua);
        break;
    case 11:
        digital_common(c.select_prb(), u.prb);
        break;
    case 13:
        digital_tone(c.select_dzh1(), u.dzh1);
        break;
    default:
        // An unknown type, 0 or 14 for instance, gets an explicit none, so the CHOICE itself can
        // be encoded. The type field beside it is set by the caller and may still make the packet
        // fail.
        c.select_none();
        break;
    }
    // The type comes back unchanged even when none was selected, so the result is no sign of
    // success. The decoding counterpart differs: it returns 0 when the alternative does not fit.
    return type;
}

unsigned short
ProtoVeskEncodeGGSAnalogChannelASN(u_ggs_analog_channel const* parameters,
                                   ProtoVeskPacketPayloadGgsChannelSignalingAnalog& c,
                                   unsigned short type) {
    // Same rule as in the digital function: null leaves the CHOICE untouched and hands the type
    // back.
    if (parameters == nullptr)
        return type;
    auto const& u = *parameters;
    // The numbers mean the same signalling types as in the digital switch. Only fxo, fxs and mb
    // have analog parameters of their own; the other ten types send just the two common flags.
    switch (type) {
    case 4: {
        auto& fxo = c.select_fxo();
        analog_common(fxo, u.fxo);
        fxo.set_pulse_make(u.fxo.pulse_make);
        fxo.set_pulse_break(u.fxo.pulse_break);
        fxo.set_pulse_pause(u.fxo.pulse_pause);
        fxo.set_flash(u.fxo.flash);
        fxo.set_seize(u.fxo.seize);
        fxo.set_ring_det(u.fxo.ring_det);
        fxo.set_ring_off(u.fxo.ring_off);
        break;
    }
    case 5: {
        auto& fxs = c.select_fxs();
        analog_common(fxs, u.fxs);
        // The detector fields mirror the pulse, flash and seize times of fxo: one side produces
        // the signals, the other recognises them. Only the pulse detector switch is turned into a
        // boolean.
        fxs.set_pulse_detector(u.fxs.flag_pulse_det != 0);
        fxs.set_pulse_make_det(u.fxs.pulse_make_det);
        fxs.set_pulse_break_det(u.fxs.pulse_break_det);
        fxs.set_pulse_pause_det(u.fxs.pulse_pause_det);
        fxs.set_flash_det(u.fxs.flash_det);
        fxs.set_seize_det(u.fxs.seize_det);
        fxs.set_ring_seq(u.fxs.ring_seq);
        fxs.set_ring_form(u.fxs.ring_form);
        break;
    }
    case 6: {
        auto& mb = c.select_mb();
        analog_common(mb, u.mb);
        // mb has the ring detection fields of fxo together with the ring form of fxs, but no pulse
        // times.
        mb.set_ring_det(u.mb.ring_det);
        mb.set_ring_off(u.mb.ring_off);
        mb.set_ring_form(u.mb.ring_form);
        break;
    }
    case 1:
        analog_common(c.select_dc(), u.dc);
        break;
    case 2:
        analog_common(c.select_tone(), u.tone);
        break;
    case 3:
        analog_common(c.select_voice(), u.voice);
        break;
    case 7:
        analog_common(c.select_iva(), u.iva);
        break;
    case 8:
        analog_common(c.select_dpu60(), u.dpu60);
        break;
    case 9:
        analog_common(c.select_dpua(), u.dpua);
        break;
    case 10:
        analog_common(c.select_dpuvi(), u.dpuvi);
        break;
    case 11:
        analog_common(c.select_prb(), u.prb);
        break;
    case 12:
        analog_common(c.select_emvi(), u.emvi);
        break;
    case 13:
        analog_common(c.select_dzh1(), u.dzh1);
        break;
    default:
        // As in the digital function, an unknown type closes the CHOICE with none instead of
        // leaving it open, and the type is still returned.
        c.select_none();
        break;
    }
    return type;
}
