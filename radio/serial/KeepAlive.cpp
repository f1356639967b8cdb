/*
 * Converts keep-alive messages between payload bytes and record members, and prints them. Each
 * converter for a unit runs the common prologue first, then uses the record's stateMode to choose
 * the member and the layout: version 1 radio units carry an id and 16 flag bits, the others an id
 * alone. The gateway and test messages have one layout each and go through recv_fixed and
 * trans_fixed with a small lambda. The dump functions repeat the choice by mode and, for radio
 * units, by protocol version, so converters and dumps must agree on which member is in use.
 */
#include "radio/serial/KeepAlive.h"

#include "radio/serial/Dump.h"
#include "radio/serial/Wire.h"

#include <cstddef>

using namespace unitbus;

namespace {

using RdChannel = s_rd_keep_alive_channel;
using RaChannel = s_ra_keep_alive_channel;

// Byte A is bits 0-7, byte B bits 8-15.
const FlagBit rd_bits[] = {
    {offsetof(RdChannel, flag_rc), 0},          {offsetof(RdChannel, flag_ptt), 1},
    {offsetof(RdChannel, flag_self_hear), 2},   {offsetof(RdChannel, flag_receiver), 3},
    {offsetof(RdChannel, flag_bss), 4},         {offsetof(RdChannel, flag_ptt_selcall), 5},
    {offsetof(RdChannel, flag_detector_rx), 8}, {offsetof(RdChannel, flag_detector_tx), 9},
    {offsetof(RdChannel, flag_sql), 10},        {offsetof(RdChannel, flag_rc_line_state), 11},
};

// Numbered like rd_bits, but the meanings differ, so the two tables cannot be exchanged. flag_ptt
// (bit 1) and flag_sql (bit 10) together make 0x0402. Bits 0, 5-7 and 13-15 have no member.
const FlagBit ra_bits[] = {
    {offsetof(RaChannel, flag_ptt), 1},         {offsetof(RaChannel, flag_self_hear), 2},
    {offsetof(RaChannel, flag_radio_power), 3}, {offsetof(RaChannel, flag_radio_reserv), 4},
    {offsetof(RaChannel, flag_detected_rx), 8}, {offsetof(RaChannel, flag_detected_tx), 9},
    {offsetof(RaChannel, flag_sql), 10},        {offsetof(RaChannel, flag_rs_tx), 11},
    {offsetof(RaChannel, flag_rs_error), 12},
};

// A version 1 radio keep-alive: id and the flags of its one channel.
template <typename KeepAlive, std::size_t N>
int recv_radio(const u8* payload, int length, KeepAlive& k, const FlagBit (&bits)[N]) {
    // The id and two flag bytes are needed; anything after them, such as the fourth byte that
    // trans_radio adds, is ignored.
    if (length < 3)
        return CONVERT_NOT_ENOUGHT_PAYLOAD_DATA;
    k.id = payload[0];
    // The payload holds no channel count. It is set here because the dump functions loop on it and
    // would otherwise print whatever number the record held.
    k.channels_count = 1;
    unpack_bits(get16(payload + 1), k.channels[0], bits);
    return CONVERT_OK;
}

// Sends channels[0] whatever channels_count says, as the layout has room for one channel.
template <typename KeepAlive, std::size_t N>
int trans_radio(u8* payload, int space, const KeepAlive& k, const FlagBit (&bits)[N]) {
    if (space < 4)
        return CONVERT_NOT_ENOUGHT_MEMORY;
    payload[0] = k.id;
    put16(payload + 1, pack_bits(k.channels[0], bits));
    // Closing zero byte, part of the 4 bytes reported; leaving it unset would send whatever the
    // buffer held before.
    payload[3] = 0;
    return 4;
}

// Enough for one byte, although trans_id sends two; the second one is not looked at.
int recv_id(const u8* payload, int length, u8& id) {
    if (length < 1)
        return CONVERT_NOT_ENOUGHT_PAYLOAD_DATA;
    id = payload[0];
    return CONVERT_OK;
}

// Writes the id and a zero byte and returns 2, so a caller must offer both bytes even though only
// the first carries data.
int trans_id(u8* payload, int space, u8 id) {
    if (space < 2)
        return CONVERT_NOT_ENOUGHT_MEMORY;
    payload[0] = id;
    payload[1] = 0;
    return 2;
}

// Version 2 keep-alives of both unit kinds carry the id alone.
int recv_v2_unit(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst, u8* payload,
                 int length, s_data_cmd* record) {
    // A nonzero status ends the conversion before the payload is read. stateMode is looked at only
    // after the prologue has succeeded.
    if (int const status = recv_prologue(row, state, src, dst, payload, record))
        return status;
    switch (record->stateMode) {
    case PROTO_STATE_RADIO:
        // Radio units must deliver both bytes that trans_id writes, although only the id is
        // stored; a GGS payload of one byte is still accepted below.
        return length < 2 ? CONVERT_NOT_ENOUGHT_PAYLOAD_DATA
                          : recv_id(payload, length, record->rd_v2_keep_alive.id);
    case PROTO_STATE_GGS:
        // Analog units come through here as well and their id is also stored under the digital
        // member. The analog dump reads ga_keep_alive.id, so the id has to keep the same place in
        // both.
        return recv_id(payload, length, record->gd_keep_alive.id);
    default:
        return CONVERT_BAD_MODE;
    }
}

// The lines do not follow the bit order: flag_rc_line_state (bit 11) and flag_sql (bit 10) come
// before the detector flags (8 and 9). Changing the order changes the dump text.
void dump_rd_channel(DumpText& text, int i, const RdChannel& ch) {
    text.line("rd_keep_alive.channels[%d].flag_rc            : %d,\n", i, ch.flag_rc);
    text.line("rd_keep_alive.channels[%d].flag_ptt           : %d,\n", i, ch.flag_ptt);
    text.line("rd_keep_alive.channels[%d].flag_self_hear     : %d,\n", i, ch.flag_self_hear);
    text.line("rd_keep_alive.channels[%d].flag_receiver      : %d,\n", i, ch.flag_receiver);
    text.line("rd_keep_alive.channels[%d].flag_bss           : %d,\n", i, ch.flag_bss);
    text.line("rd_keep_alive.channels[%d].flag_ptt_selcall   : %d,\n", i, ch.flag_ptt_selcall);
    text.line("rd_keep_alive.channels[%d].flag_rc_line_state : %d,\n", i, ch.flag_rc_line_state);
    text.line("rd_keep_alive.channels[%d].flag_sql           : %d,\n", i, ch.flag_sql);
    text.line("rd_keep_alive.channels[%d].flag_detector_rx   : %d,\n", i, ch.flag_detector_rx);
    text.line("rd_keep_alive.channels[%d].flag_detector_tx   : %d,\n", i, ch.flag_detector_tx);
}

// Labels start with a dot here, unlike those of the rd channels; the analog dump uses that form
// for all its lines.
void dump_ra_channel(DumpText& text, int i, const RaChannel& ch) {
    text.line(".ra_keep_alive.channels[%d].flag_ptt         : %d,\n", i, ch.flag_ptt);
    text.line(".ra_keep_alive.channels[%d].flag_self_hear   : %d,\n", i, ch.flag_self_hear);
    text.line(".ra_keep_alive.channels[%d].flag_radio_power : %d,\n", i, ch.flag_radio_power);
    text.line(".ra_keep_alive.channels[%d].flag_radio_reserv: %d,\n", i, ch.flag_radio_reserv);
    text.line(".ra_keep_alive.channels[%d].flag_detected_rx : %d,\n", i, ch.flag_detected_rx);
    text.line(".ra_keep_alive.channels[%d].flag_detected_tx : %d,\n", i, ch.flag_detected_tx);
    text.line(".ra_keep_alive.channels[%d].flag_sql         : %d,\n", i, ch.flag_sql);
    text.line(".ra_keep_alive.channels[%d].flag_rs_tx       : %d,\n", i, ch.flag_rs_tx);
    text.line(".ra_keep_alive.channels[%d].flag_rs_error    : %d,\n", i, ch.flag_rs_error);
}

} // namespace

// Version 1 receive for digital units. Returns the prologue's status if that is nonzero, then the
// result of the layout chosen by mode; a mode without a layout gives CONVERT_BAD_MODE and stores
// nothing from the payload.
int convert_recv_digital_keep_alive(const s_proto_transiver_event* row, u16* state, u8* src,
                                    u8* dst, u8* payload, int length, s_data_cmd* record) {
    if (int const status = recv_prologue(row, state, src, dst, payload, record))
        return status;
    switch (record->stateMode) {
    case PROTO_STATE_RADIO:
        return recv_radio(payload, length, record->rd_keep_alive, rd_bits);
    // Both modes store the id through gd_keep_alive, while the dump reads a DCON id from
    // dcon_dig_keep_alive. The two members must keep the id in the same place.
    case PROTO_STATE_GGS:
    case PROTO_STATE_DCON:
        return recv_id(payload, length, record->gd_keep_alive.id);
    default:
        return CONVERT_BAD_MODE;
    }
}

// DCON is not among the modes of recv_v2_unit, so it ends in CONVERT_BAD_MODE here, whereas the
// version 1 function accepts it.
int convert_recv_v2_digital_keep_alive(const s_proto_transiver_event* row, u16* state, u8* src,
                                       u8* dst, u8* payload, int length, s_data_cmd* record) {
    return recv_v2_unit(row, state, src, dst, payload, length, record);
}

// Here length is the space in the payload buffer, not the size of a message. The result is the
// bytes written: 4 for a radio unit, 2 for GGS and DCON.
int convert_trans_digital_keep_alive(const s_proto_transiver_event* row, u16* state, u8* src,
                                     u8* dst, u8* payload, int length, s_data_cmd* record) {
    if (int const status = trans_prologue(row, state, src, dst, payload, record))
        return status;
    switch (record->stateMode) {
    case PROTO_STATE_RADIO:
        return trans_radio(payload, length, record->rd_keep_alive, rd_bits);
    case PROTO_STATE_GGS:
    case PROTO_STATE_DCON:
        return trans_id(payload, length, record->gd_keep_alive.id);
    default:
        return CONVERT_BAD_MODE;
    }
}

int convert_trans_v2_digital_keep_alive(const s_proto_transiver_event* row, u16* state, u8* src,
                                        u8* dst, u8* payload, int length, s_data_cmd* record) {
    if (int const status = trans_prologue(row, state, src, dst, payload, record))
        return status;
    // Radio has to be handled before the call below, which would write the version 1 form with its
    // flag bytes instead of the id alone.
    if (record->stateMode == PROTO_STATE_RADIO)
        return trans_id(payload, length, record->rd_v2_keep_alive.id);
    // GGS and DCON have the same form in both versions. The version 1 function runs trans_prologue
    // again on the same arguments, so the prologue has to tolerate being repeated.
    return convert_trans_digital_keep_alive(row, state, src, dst, payload, length, record);
}

// Counterpart of the digital version 1 receive with the ra and ga members; DCON has no analog form
// and is refused as a bad mode.
int convert_recv_analog_keep_alive(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                                   u8* payload, int length, s_data_cmd* record) {
    if (int const status = recv_prologue(row, state, src, dst, payload, record))
        return status;
    switch (record->stateMode) {
    case PROTO_STATE_RADIO:
        return recv_radio(payload, length, record->ra_keep_alive, ra_bits);
    case PROTO_STATE_GGS:
        return recv_id(payload, length, record->ga_keep_alive.id);
    default:
        return CONVERT_BAD_MODE;
    }
}

int convert_recv_v2_analog_keep_alive(const s_proto_transiver_event* row, u16* state, u8* src,
                                      u8* dst, u8* payload, int length, s_data_cmd* record) {
    return recv_v2_unit(row, state, src, dst, payload, length, record);
}

// Shares trans_radio with the digital units; only the member and the bit table differ, and the
// compiler ties them together through the template only by size, not by unit kind.
int convert_trans_analog_keep_alive(const s_proto_transiver_event* row, u16* state, u8* src,
                                    u8* dst, u8* payload, int length, s_data_cmd* record) {
    if (int const status = trans_prologue(row, state, src, dst, payload, record))
        return status;
    switch (record->stateMode) {
    case PROTO_STATE_RADIO:
        return trans_radio(payload, length, record->ra_keep_alive, ra_bits);
    case PROTO_STATE_GGS:
        // Asks for 3 bytes although trans_id writes and reports 2: a space of 2 is refused here,
        // while the digital GGS branch accepts it.
        return length < 3 ? CONVERT_NOT_ENOUGHT_MEMORY
                          : trans_id(payload, length, record->ga_keep_alive.id);
    default:
        return CONVERT_BAD_MODE;
    }
}

// Works like the digital version 2 send: radio units are reduced to id and zero byte, and GGS
// falls through to the version 1 function, where the prologue runs a second time and the 3-byte
// minimum applies.
int convert_trans_v2_analog_keep_alive(const s_proto_transiver_event* row, u16* state, u8* src,
                                       u8* dst, u8* payload, int length, s_data_cmd* record) {
    if (int const status = trans_prologue(row, state, src, dst, payload, record))
        return status;
    if (record->stateMode == PROTO_STATE_RADIO)
        return trans_id(payload, length, record->ra_v2_keep_alive.id);
    return convert_trans_analog_keep_alive(row, state, src, dst, payload, length, record);
}

// The 3 given to recv_fixed matches what the lambda reads: the gateway id at 0 and a 16-bit window
// size at 1-2. A longer layout needs both changed together.
int convert_recv_v2_keep_alive(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                               u8* payload, int length, s_data_cmd* record) {
    return recv_fixed(row, state, src, dst, payload, length, record, 3,
                      [](const u8* p, int, s_data_cmd& r) {
                          r.v2_keep_alive.gateway_id = p[0];
                          r.v2_keep_alive.bus_windows_size = get16(p + 1);
                      });
}

// Passes 4 as the size while the lambda sets bytes 0 to 2 only, so the message is one byte longer
// than its fields, like the radio keep-alive with its closing byte.
int convert_trans_v2_keep_alive(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                                u8* payload, int length, s_data_cmd* record) {
    return trans_fixed(row, state, src, dst, payload, length, record, 4,
                       [](u8* p, const s_data_cmd& r) {
                           p[0] = r.v2_keep_alive.gateway_id;
                           put16(p + 1, r.v2_keep_alive.bus_windows_size);
                       });
}

// Both bytes are plain values, so the sizes for receiving and sending are equal at 2, with no
// extra byte in either direction.
int convert_recv_test_keep_alive(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                                 u8* payload, int length, s_data_cmd* record) {
    return recv_fixed(row, state, src, dst, payload, length, record, 2,
                      [](const u8* p, int, s_data_cmd& r) {
                          r.tst_keep_alive.id = p[0];
                          r.tst_keep_alive.test_mode = p[1];
                      });
}

int convert_trans_test_keep_alive(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                                  u8* payload, int length, s_data_cmd* record) {
    return trans_fixed(row, state, src, dst, payload, length, record, 2,
                       [](u8* p, const s_data_cmd& r) {
                           p[0] = r.tst_keep_alive.id;
                           p[1] = r.tst_keep_alive.test_mode;
                       });
}

int sprintf_keep_alive(char* buffer, long size, const s_data_cmd* record, int flags) {
    return dump_member(buffer, size, record, flags, [](DumpText& text, const s_data_cmd& r) {
        // In any other protocol version the dump ends after the header lines, as v2_keep_alive is
        // filled by the version 2 converter alone.
        if (r.stateProtocol != PROTO_VERSION_2)
            return;
        text.line("v2_keep_alive.gateway_id       : %d,\n", r.v2_keep_alive.gateway_id);
        text.line("v2_keep_alive.bus_windows_size : %d,\n", r.v2_keep_alive.bus_windows_size);
    });
}

int sprintf_test_keep_alive(char* buffer, long size, const s_data_cmd* record, int flags) {
    return dump_member(buffer, size, record, flags, [](DumpText& text, const s_data_cmd& r) {
        text.line("tst_keep_alive.id        : %d,\n", r.tst_keep_alive.id);
        text.line("tst_keep_alive.test_mode : %d,\n", r.tst_keep_alive.test_mode);
    });
}

// A mode and version pair without a branch leaves just the header lines, which is still a valid
// dump with a nonzero length.
int sprintf_analog_keep_alive(char* buffer, long size, const s_data_cmd* record, int flags) {
    return dump_member(buffer, size, record, flags, [](DumpText& text, const s_data_cmd& r) {
        // For radio units the version decides which member is meaningful, so both are tested; the
        // GGS branch needs the mode alone, as its id is stored alike in both versions.
        if (r.stateMode == PROTO_STATE_RADIO && r.stateProtocol == PROTO_VERSION_1) {
            auto const& k = r.ra_keep_alive;
            text.line(".ra_keep_alive.id             : %d,\n", k.id);
            text.line(".ra_keep_alive.channels_count : %d,\n", k.channels_count);
            // channels_count is read from the record and can be larger than the array, for
            // instance in a record not filled by recv_radio; the second condition stops at the
            // last channel that exists.
            for (int i = 0; i < k.channels_count && i < KEEP_ALIVE_CHANNELS_MAX; ++i)
                dump_ra_channel(text, i, k.channels[i]);
        } else if (r.stateMode == PROTO_STATE_RADIO && r.stateProtocol == PROTO_VERSION_2) {
            text.line(".ra_v2_keep_alive.id          : %d,\n", r.ra_v2_keep_alive.id);
        } else if (r.stateMode == PROTO_STATE_GGS) {
            text.line(".ga_keep_alive.id             : %d,\n", r.ga_keep_alive.id);
        }
    });
}

// Chooses the member like the analog dump, with one more branch for DCON. The padding in the
// labels is part of the text, so a tidier spacing would change the output.
int sprintf_digital_keep_alive(char* buffer, long size, const s_data_cmd* record, int flags) {
    return dump_member(buffer, size, record, flags, [](DumpText& text, const s_data_cmd& r) {
        if (r.stateMode == PROTO_STATE_RADIO && r.stateProtocol == PROTO_VERSION_1) {
            auto const& k = r.rd_keep_alive;
            text.line("rd_keep_alive.id             : %d,\n", k.id);
            text.line("rd_keep_alive.channels_count : %d,\n", k.channels_count);
            for (int i = 0; i < k.channels_count && i < KEEP_ALIVE_CHANNELS_MAX; ++i)
                dump_rd_channel(text, i, k.channels[i]);
        } else if (r.stateMode == PROTO_STATE_RADIO && r.stateProtocol == PROTO_VERSION_2) {
            text.line("rd_v2_keep_alive.id             : %d,\n", r.rd_v2_keep_alive.id);
        } else if (r.stateMode == PROTO_STATE_GGS) {
            text.line("gd_keep_alive.id             : %d,\n", r.gd_keep_alive.id);
        } else if (r.stateMode == PROTO_STATE_DCON) {
            text.line("dcon_dig_keep_alive.id             : %d,\n", r.dcon_dig_keep_alive.id);
        }
    });
}
