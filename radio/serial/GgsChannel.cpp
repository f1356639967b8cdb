/*
 * Decodes, encodes and prints the signalling parameters of a GGS channel from tables instead of
 * code for each type. A Type row, picked by the signalling type, lists Field entries that tie a
 * struct offset to a bit of the flags byte or to a place in the body. The functions decode, encode
 * and print walk that list, and the public functions choose the analog or the digital table and
 * pass the union as plain bytes. A new parameter therefore needs a struct member, a Field and a
 * matching body size, but no new code path.
 */
#include "radio/serial/GgsChannel.h"

#include "radio/serial/UnitBus.h"
#include "radio/serial/Wire.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

using namespace unitbus;

namespace {

// Space encode asks for whatever the type. It covers the largest body, the 22 bytes of the digital
// tone, so the fields are written without a check of their own.
enum { MIN_SPACE = 32 };

// One parameter: a flag is bit `bit` of the flags byte; a number has `width` bytes at
// `wire` in the body. The label follows "<prefix>.<member>" in the dump; `member`
// overrides the member name of the type.
struct Field {
    const char* label;
    // Counted from the start of the type's struct. Union members all begin at the address of the
    // union, so the offset can be applied to the union itself.
    std::size_t offset;
    // Must be 1, 2 or 4: load, store and read_wire handle anything other than 1 and 2 as 4 bytes.
    u8 width;
    // Matters to print for 2-byte fields only; 4-byte fields are printed as signed in any case.
    bool is_signed;
    // Counted from the flags byte at 0, so numbers start at 1. It has no meaning for a flag.
    int wire;
    // -1 marks a number; decode and encode take 0 and above as a flag.
    int bit;
    const char* member;
};

constexpr Field flag(const char* label, std::size_t offset, int bit) {
    return {label, offset, 1, false, 0, bit, nullptr};
}

constexpr Field number(const char* label, std::size_t offset, u8 width, int wire,
                       bool is_signed = false, const char* member = nullptr) {
    return {label, offset, width, is_signed, wire, -1, member};
}

struct Type {
    const char* name;
    // Bytes that encode clears, fills and reports. It has to reach the end of the furthest field:
    // for analog fxo, ring_off at 11 with 2 bytes gives 13.
    int size;
    // Shortest body decode accepts; it differs from size only for the digital tone.
    int min_size;
    const Field* fields;
    std::size_t count;
};

// A min_size of 0 means the same as size, so a row gives it only when a shorter body is
// acceptable. The field count is deduced from the array and cannot drift from it.
template <std::size_t N>
constexpr Type type(const char* name, int size, const Field (&fields)[N], int min_size = 0) {
    return {name, size, min_size ? min_size : size, fields, N};
}

// offsetof has no other form.
#define AT(type, field) offsetof(type, field), sizeof(type::field)

using AC = s_ggs_analog_common;
using AFxo = s_ggs_analog_fxo;
using AFxs = s_ggs_analog_fxs;
using AMb = s_ggs_analog_mb;

const char agc_state[] = ".flag_agc_state   : %d,\n";
const char ggs_mode[] = ".ggs_mode         : %d,\n";

const Field analog_common[] = {
    flag(agc_state, offsetof(AC, flag_agc_state), 0),
    flag(ggs_mode, offsetof(AC, ggs_mode), 1),
};

const Field analog_fxo[] = {
    flag(agc_state, offsetof(AFxo, flag_agc_state), 0),
    flag(ggs_mode, offsetof(AFxo, ggs_mode), 1),
    number(".pulse_make       : %d,\n", AT(AFxo, pulse_make), 1),
    number(".pulse_break      : %d,\n", AT(AFxo, pulse_break), 2),
    number(".pulse_pause      : %d,\n", AT(AFxo, pulse_pause), 3),
    number(".flash            : %d,\n", AT(AFxo, flash), 5),
    number(".seize            : %d,\n", AT(AFxo, seize), 7),
    number(".ring_det         : %d,\n", AT(AFxo, ring_det), 9),
    number(".ring_off         : %d,\n", AT(AFxo, ring_off), 11),
};

const Field analog_fxs[] = {
    flag(agc_state, offsetof(AFxs, flag_agc_state), 0),
    flag(ggs_mode, offsetof(AFxs, ggs_mode), 1),
    flag(".flag_pulse_det   : %d,\n", offsetof(AFxs, flag_pulse_det), 3),
    number(".pulse_make_det   : %d,\n", AT(AFxs, pulse_make_det), 1),
    number(".pulse_break_det  : %d,\n", AT(AFxs, pulse_break_det), 2),
    number(".pulse_pause_det  : %d,\n", AT(AFxs, pulse_pause_det), 3),
    number(".flash_det        : %d,\n", AT(AFxs, flash_det), 5),
    number(".seize_det        : %d,\n", AT(AFxs, seize_det), 7),
    number(".ring_seq         : %d,\n", AT(AFxs, ring_seq), 9),
    number(".ring_form        : %d,\n", AT(AFxs, ring_form), 10),
};

// Table order is the order of the dump lines, while `wire` alone sets the place in the body:
// ring_form is printed last but sits at byte 1, ahead of ring_det at 2.
const Field analog_mb[] = {
    flag(agc_state, offsetof(AMb, flag_agc_state), 0),
    flag(ggs_mode, offsetof(AMb, ggs_mode), 1),
    number(".ring_det         : %d,\n", AT(AMb, ring_det), 2),
    number(".ring_off         : %d,\n", AT(AMb, ring_off), 4),
    number(".ring_form        : %d,\n", AT(AMb, ring_form), 1),
};

// The type number is the index, so rows must stay in the order of ggs_type_call. Row 0 has no
// fields and a size of 0: decoding type 0 succeeds without writing anything, and encoding it
// yields 0 bytes.
const Type analog_types[GGS_TYPE_LIMIT] = {
    {nullptr, 0, 0, nullptr, 0},     type("dc", 1, analog_common),
    type("tone", 1, analog_common),  type("voice", 1, analog_common),
    type("fxo", 13, analog_fxo),     type("fxs", 11, analog_fxs),
    type("mb", 6, analog_mb),        type("iva", 1, analog_common),
    type("dpu60", 1, analog_common), type("dpua", 1, analog_common),
    type("dpuvi", 1, analog_common), type("prb", 1, analog_common),
    type("emvi", 1, analog_common),  type("dzh1", 1, analog_common),
};

using DVad = s_ggs_digital_vad;
using DDelay = s_ggs_digital_delay;
using DTone = s_ggs_digital_tone;
using DDzh1 = s_ggs_digital_dzh1;
using DFxo = s_ggs_digital_fxo;
using DFxs = s_ggs_digital_fxs;
using DIva = s_ggs_digital_iva;

// Every digital member starts with the same three flags.
constexpr Field ec = flag(".flag_enable_ec   : %d,\n", offsetof(DVad, flag_enable_ec), 0);
// The offset comes from s_ggs_digital_vad but is applied to the other digital structs too. A
// struct that moved one of these three bytes would have a different member read and overwritten.
constexpr Field agc_rx = flag(".flag_agc_rx      : %d,\n", offsetof(DVad, flag_agc_rx), 7);
constexpr Field duplex = flag(".ggs_mode         : %d,\n", offsetof(DVad, ggs_mode), 1);

// Same offsets and body places as digital_vad; only the tabs in the labels differ, which is why dc
// has its own table.
const Field digital_dc[] = {
    ec,
    agc_rx,
    duplex,
    number(".vad_timeout   \t: %d,\n", AT(DVad, vad_timeout), 1),
    number(".vad_window   \t: %d,\n", AT(DVad, vad_window), 3),
    number(".vad_det_level   \t: %d,\n", AT(DVad, vad_det_level), 5),
};

const Field digital_vad[] = {
    ec,
    agc_rx,
    duplex,
    number(".vad_timeout      : %d,\n", AT(DVad, vad_timeout), 1),
    number(".vad_window       : %d,\n", AT(DVad, vad_window), 3),
    number(".vad_det_level    : %d,\n", AT(DVad, vad_det_level), 5),
};

// delay_rx takes bytes 6-9, which brings the body to 10. Its label uses %ld because print passes
// 4-byte values as long; a 4-byte field with %d would not match its argument.
const Field digital_delay[] = {
    ec,
    agc_rx,
    duplex,
    number(".vad_timeout      : %d,\n", AT(DDelay, vad_timeout), 1),
    number(".vad_window       : %d,\n", AT(DDelay, vad_window), 3),
    number(".vad_det_level    : %d,\n", AT(DDelay, vad_det_level), 5),
    number(".delay_rx         : %ld,\n", AT(DDelay, delay_rx), 6, true),
};

// The voice dump names its delay "vocie", as the units' tools expect.
const Field digital_voice[] = {
    ec,
    agc_rx,
    duplex,
    number(".vad_timeout      : %d,\n", AT(DDelay, vad_timeout), 1),
    number(".vad_window       : %d,\n", AT(DDelay, vad_window), 3),
    number(".vad_det_level    : %d,\n", AT(DDelay, vad_det_level), 5),
    number(".delay_rx         : %ld,\n", AT(DDelay, delay_rx), 6, true, "vocie"),
};

// In the body detector_level comes before signal_level, but the struct declares them the other way
// round. Offsets and body places are listed separately, so the struct cannot simply be copied from
// the payload.
const Field digital_tone[] = {
    ec,
    agc_rx,
    duplex,
    number(".detector_level   : %d,\n", AT(DTone, detector_level), 1, true),
    number(".signal_level     : %d,\n", AT(DTone, signal_level), 3, true),
    number(".vad_timeout   \t  : %d,\n", AT(DTone, vad_timeout), 5),
    number(".vad_window   \t  : %d,\n", AT(DTone, vad_window), 7),
    number(".vad_det_level\t  : %d,\n", AT(DTone, vad_det_level), 9),
    number(".delay_rx         : %ld,\n", AT(DTone, delay_rx), 10, true),
    number(".call_freq        : %d,\n", AT(DTone, call_freq), 14),
    number(".call_duration    : %d,\n", AT(DTone, call_duration), 16),
    number(".busy_freq        : %d,\n", AT(DTone, busy_freq), 18),
    number(".busy_duration    : %d,\n", AT(DTone, busy_duration), 20),
};

// Field for field the first 14 bytes of the tone body, without the call and busy parameters.
const Field digital_dzh1[] = {
    ec,
    agc_rx,
    duplex,
    number(".detector_level   : %d,\n", AT(DDzh1, detector_level), 1, true),
    number(".signal_level     : %d,\n", AT(DDzh1, signal_level), 3, true),
    number(".vad_timeout   \t  : %d,\n", AT(DDzh1, vad_timeout), 5),
    number(".vad_window   \t  : %d,\n", AT(DDzh1, vad_window), 7),
    number(".vad_det_level\t  : %d,\n", AT(DDzh1, vad_det_level), 9),
    number(".delay_rx         : %ld,\n", AT(DDzh1, delay_rx), 10, true),
};

const Field digital_fxo[] = {
    ec,
    agc_rx,
    duplex,
    number(".vad_timeout      : %d,\n", AT(DFxo, vad_timeout), 1),
    number(".vad_window       : %d,\n", AT(DFxo, vad_window), 3),
    number(".vad_det_level    : %d,\n", AT(DFxo, vad_det_level), 5),
    number(".dtmf_signal_level: %d,\n", AT(DFxo, dtmf_signal_level), 6, true),
    number(".dtmf_mark_time   : %d,\n", AT(DFxo, dtmf_mark_time), 8),
    number(".dtmf_space_time  : %d,\n", AT(DFxo, dtmf_space_time), 10),
};

// The fourth flag uses bit 2 of the same flags byte, so it adds a dump line but no byte to the
// body.
const Field digital_fxs[] = {
    ec,
    agc_rx,
    duplex,
    flag(".flag_enable_dtmf : %d,\n", offsetof(DFxs, flag_enable_dtmf), 2),
    number(".vad_timeout      : %d,\n", AT(DFxs, vad_timeout), 1),
    number(".vad_window       : %d,\n", AT(DFxs, vad_window), 3),
    number(".vad_det_level    : %d,\n", AT(DFxs, vad_det_level), 5),
    number(".dtmf_det_level   : %d,\n", AT(DFxs, dtmf_det_level), 6, true),
    number(".dtmf_det_mark_min: %d,\n", AT(DFxs, dtmf_det_mark_min), 8),
    number(".dtmf_det_mark_max: %d,\n", AT(DFxs, dtmf_det_mark_max), 10),
    number(".dtmf_det_space   : %d,\n", AT(DFxs, dtmf_det_space), 12),
};

const Field digital_iva[] = {
    ec,
    agc_rx,
    duplex,
    number(".trans_interval   : %d,\n", AT(DIva, trans_interval), 1),
    number(".detector_interval: %d,\n", AT(DIva, detector_interval), 3),
    number(".detector_level   : %d,\n", AT(DIva, detector_level), 5, true),
    number(".signal_level     : %d,\n", AT(DIva, signal_level), 7, true),
    number(".vad_timeout      : %d,\n", AT(DIva, vad_timeout), 9),
    number(".vad_window       : %d,\n", AT(DIva, vad_window), 11),
    number(".vad_det_level    : %d,\n", AT(DIva, vad_det_level), 13),
    number(".delay_rx         : %ld,\n", AT(DIva, delay_rx), 14, true),
};

#undef AT

// Indexed by type like analog_types. Types with equal parameters share a field table, and the
// row's name still gives each its own label in the dump. The tone row accepts 14 bytes on receipt,
// though 22 are written when it is sent.
const Type digital_types[GGS_TYPE_LIMIT] = {
    {nullptr, 0, 0, nullptr, 0},        type("dc", 6, digital_dc),
    type("tone", 22, digital_tone, 14), type("voice", 10, digital_voice),
    type("fxo", 12, digital_fxo),       type("fxs", 14, digital_fxs),
    type("mb", 6, digital_vad),         type("iva", 18, digital_iva),
    type("dpu60", 6, digital_vad),      type("dpua", 6, digital_vad),
    type("dpuvi", 10, digital_delay),   type("prb", 6, digital_vad),
    type("emvi", 10, digital_delay),    type("dzh1", 14, digital_dzh1),
};

// Copies with memcpy in the machine's own byte order and widens without sign: an s16 of -5 comes
// back as 65531, and print has to restore the sign.
u32 load(const u8* member, const Field& field) {
    switch (field.width) {
    case 1:
        return member[field.offset];
    case 2: {
        u16 value;
        std::memcpy(&value, member + field.offset, 2);
        return value;
    }
    default: {
        u32 value;
        std::memcpy(&value, member + field.offset, 4);
        return value;
    }
    }
}

// Keeps the low bytes of value that fit the field's width and leaves the neighbouring members
// untouched.
void store(u8* member, const Field& field, u32 value) {
    if (field.width == 1) {
        member[field.offset] = static_cast<u8>(value);
    } else if (field.width == 2) {
        u16 const narrow = static_cast<u16>(value);
        std::memcpy(member + field.offset, &narrow, 2);
    } else {
        std::memcpy(member + field.offset, &value, 4);
    }
}

// Numbers lie at odd places in the body too, such as 1 or 3, so they go through get16 and get32
// instead of a cast pointer.
u32 read_wire(const u8* body, const Field& field) {
    switch (field.width) {
    case 1:
        return body[field.wire];
    case 2:
        return get16(body + field.wire);
    default:
        return get32(body + field.wire);
    }
}

// Members of the struct that the type's field list does not name keep their old contents. Bytes
// beyond the known fields are ignored.
int decode(const Type (&types)[GGS_TYPE_LIMIT], u8* member, unsigned type, const u8* body,
           int length) {
    if (!member || !body)
        return CONVERT_ERROR;
    if (type >= GGS_TYPE_LIMIT)
        return CONVERT_BAD_PARAM;
    Type const& t = types[type];
    // This check covers the flags byte and the required fields; the loop below then tests each
    // number's end against the length. A tone body of 17 bytes gives call_freq (14-15), while
    // call_duration (16-17) and the busy fields become 0.
    if (length < t.min_size)
        return CONVERT_ERROR;
    for (std::size_t i = 0; i < t.count; ++i) {
        Field const& f = t.fields[i];
        if (f.bit >= 0)
            store(member, f, bit_flag(body[0], f.bit));
        else
            // Only the tone body has an optional tail; what it lacks reads as 0.
            store(member, f, f.wire + f.width <= length ? read_wire(body, f) : 0);
    }
    return CONVERT_OK;
}

// Returns the number of bytes written, which is the type's full size even when the same channel
// was decoded from a shorter tone body.
int encode(const Type (&types)[GGS_TYPE_LIMIT], const u8* member, unsigned type, u8* buffer,
           int space) {
    if (!member || !buffer || space < MIN_SPACE)
        return CONVERT_ERROR;
    if (type >= GGS_TYPE_LIMIT)
        return CONVERT_BAD_PARAM;
    Type const& t = types[type];
    // Flags are OR-ed into byte 0 one at a time, so it has to start at 0; bits without a Field are
    // therefore sent as 0.
    std::memset(buffer, 0, t.size);
    for (std::size_t i = 0; i < t.count; ++i) {
        Field const& f = t.fields[i];
        u32 const value = load(member, f);
        if (f.bit >= 0)
            buffer[0] |= flag_bit(static_cast<u8>(value), f.bit);
        else if (f.width == 1)
            buffer[f.wire] = static_cast<u8>(value);
        else if (f.width == 2)
            put16(buffer + f.wire, value);
        else
            put32(buffer + f.wire, value);
    }
    return t.size;
}

// Does not call DumpText::begin, so there are no header lines and the buffer is not cleared. Type
// 0 is turned away here, unlike in decode and encode, as it has no name to print.
int print(const Type (&types)[GGS_TYPE_LIMIT], char* buffer, long size, const u8* member, int type,
          const char* prefix) {
    if (!buffer || !member || size < 1 || type < 1 || type >= GGS_TYPE_LIMIT)
        return 0;
    Type const& t = types[type];
    DumpText text(buffer, size);
    for (std::size_t i = 0; i < t.count; ++i) {
        Field const& f = t.fields[i];
        char format[96];
        // Builds the format first and leaves the prefix as an argument, so a percent sign in the
        // prefix is printed as it is. For fxo and pulse_make the result starts with
        // "%s.fxo.pulse_make".
        std::snprintf(format, sizeof format, "%%s.%s%s", f.member ? f.member : t.name, f.label);
        u32 const value = load(member, f);
        // The cast to s32 comes before the one to long: 0xFFFFFFFF must become -1 even where long
        // has 64 bits.
        if (f.width == 4)
            text.line(format, prefix, static_cast<long>(static_cast<s32>(value)));
        else if (f.is_signed)
            text.line(format, prefix, static_cast<int>(static_cast<s16>(value)));
        else
            text.line(format, prefix, static_cast<int>(value));
    }
    return text.length();
}

// Gives the byte view that the table offsets apply to. A null channel stays null, so the checks in
// decode, encode and print still catch it.
template <typename Channel>
const u8* bytes(const Channel* channel) {
    return reinterpret_cast<const u8*>(channel);
}

template <typename Channel>
u8* bytes(Channel* channel) {
    return reinterpret_cast<u8*>(channel);
}

} // namespace

// This function and the next three differ only in table and direction; the argument checks and the
// return codes come from decode and encode.
int recv_u_ggs_channel_analog(u_ggs_analog_channel* channel, unsigned short type, const u8* body,
                              int length) {
    return decode(analog_types, bytes(channel), type, body, length);
}

int recv_u_ggs_channel_digital(u_ggs_digital_channel* channel, unsigned short type, const u8* body,
                               int length) {
    return decode(digital_types, bytes(channel), type, body, length);
}

int trans_u_ggs_channel_analog(const u_ggs_analog_channel* channel, unsigned short type, u8* buffer,
                               int space) {
    return encode(analog_types, bytes(channel), type, buffer, space);
}

int trans_u_ggs_channel_digital(const u_ggs_digital_channel* channel, unsigned short type,
                                u8* buffer, int space) {
    return encode(digital_types, bytes(channel), type, buffer, space);
}

// A null prefix becomes empty text because it is printed with %s; the labels then begin with the
// dot before the type name.
int sprintf_ggs_analog_channel(char* buffer, long size, const u_ggs_analog_channel* channel,
                               int type, const char* prefix) {
    return print(analog_types, buffer, size, bytes(channel), type, prefix ? prefix : "");
}

int sprintf_ggs_digital_channel(char* buffer, long size, const u_ggs_digital_channel* channel,
                                int type, const char* prefix) {
    return print(digital_types, buffer, size, bytes(channel), type, prefix ? prefix : "");
}
