// Helpers shared by the unit-bus converters and printers: little-endian fields, flag bits,
// the common start of every converter and a bounded text writer for the dumps.
#pragma once

#include "radio/serial/UnitBus.h"

#include <cstddef>
#include <cstring>

namespace unitbus {

inline u16 get16(const u8* p) {
    return static_cast<u16>(p[0] | p[1] << 8);
}

inline u32 get32(const u8* p) {
    return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
           static_cast<u32>(p[3]) << 24;
}

inline float get_float(const u8* p) {
    u32 const bits = get32(p);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline void put16(u8* p, unsigned value) {
    p[0] = static_cast<u8>(value);
    p[1] = static_cast<u8>(value >> 8);
}

inline void put32(u8* p, u32 value) {
    put16(p, value & 0xFFFF);
    put16(p + 2, value >> 16);
}

inline void put_float(u8* p, float value) {
    u32 bits;
    std::memcpy(&bits, &value, sizeof bits);
    put32(p, bits);
}

// A flag counts as set when non-zero and only ever sets its own bit.
inline unsigned flag_bit(u8 flag, int bit) {
    return flag != 0 ? 1u << bit : 0u;
}

inline u8 bit_flag(unsigned bits, int bit) {
    return (bits >> bit) & 1u;
}

// Element k of the array is bit k.
unsigned pack_flags(const u8* flags, int count);
void unpack_flags(unsigned bits, u8* flags, int count);

// Reads forward through a payload; callers ask has() before each read.
class Cursor {
public:
    Cursor(const u8* data, int length) : data(data), length(length < 0 ? 0 : length) {}

    bool has(int count) const { return count >= 0 && count <= length - at; }
    int left() const { return length - at; }
    int position() const { return at; }
    void seek(int position) { at = position; }
    const u8* here() const { return data + at; }

    u8 byte() { return data[at++]; }
    u16 word() {
        at += 2;
        return get16(data + at - 2);
    }
    u32 dword() {
        at += 4;
        return get32(data + at - 4);
    }
    float real() {
        at += 4;
        return get_float(data + at - 4);
    }
    void copy(u8* out, int count) {
        std::memcpy(out, data + at, count);
        at += count;
    }

private:
    const u8* data;
    int length;
    int at = 0;
};

// Version 2 entries: each L bytes after its length byte, checked before they are read; the
// next entry starts right after them whatever was read inside.
template <int Capacity, typename Channel, typename ReadEntry>
int recv_v2_entries(Cursor& in, u8& channels_count, Channel (&channels)[Capacity],
                    ReadEntry read_entry) {
    if (!in.has(1))
        return CONVERT_NOT_ENOUGHT_PAYLOAD_DATA;
    int const n = in.byte();
    if (n > Capacity || !in.has(n))
        return CONVERT_NOT_ENOUGHT_PAYLOAD_DATA;
    channels_count = static_cast<u8>(n);
    for (int i = 0; i < n; ++i) {
        channels[i] = Channel();
        if (!in.has(1))
            return CONVERT_NOT_ENOUGHT_PAYLOAD_DATA;
        int const l = in.byte();
        if (!in.has(l))
            return CONVERT_NOT_ENOUGHT_PAYLOAD_DATA;
        if (l > 0)
            if (int const status = read_entry(Cursor(in.here(), l), l, channels[i]))
                return status;
        in.seek(in.position() + l);
    }
    return CONVERT_OK;
}

// Version 1 GGS channel blocks after the count and wire bytes: type (2), L, L parameter bytes
// each, decoded by `decode` into the channel's parameters.
template <int Capacity, typename Channel, typename Decode>
int recv_ggs_blocks(Cursor& in, u8& channels_count, u8& wire, Channel (&channels)[Capacity],
                    Decode decode) {
    if (!in.has(2))
        return CONVERT_NOT_ENOUGHT_PAYLOAD_DATA;
    int const n = in.byte();
    if (n > Capacity || !in.has(1 + 3 * n))
        return CONVERT_NOT_ENOUGHT_PAYLOAD_DATA;
    channels_count = static_cast<u8>(n);
    wire = in.byte();
    for (int i = 0; i < n; ++i) {
        if (!in.has(3))
            return CONVERT_NOT_ENOUGHT_PAYLOAD_DATA;
        u16 const type = in.word();
        int const l = in.byte();
        if (!in.has(l))
            return CONVERT_NOT_ENOUGHT_PAYLOAD_DATA;
        if (int const status = decode(&channels[i].channel, type, in.here(), l))
            return status;
        in.seek(in.position() + l);
        channels[i].ggs_type_call = type;
    }
    return CONVERT_OK;
}

enum { GGS_BLOCK_MIN_SPACE = 32 };

// A GGS channel block, `head` bytes (the caller's, then type and parameter length) ahead of
// the parameters that `encode` writes: head plus the parameters' size, or a negative status.
template <typename Channel, typename Encode>
int trans_ggs_parameters(const Channel* channel, u8* buffer, int space, int head, Encode encode) {
    if (!channel || !buffer || space < GGS_BLOCK_MIN_SPACE)
        return CONVERT_ERROR;
    put16(buffer + head - 3, channel->ggs_type_call);
    int const written =
        encode(&channel->channel, channel->ggs_type_call, buffer + head, space - head);
    if (written < 0)
        return written;
    buffer[head - 1] = static_cast<u8>(written);
    return head + written;
}

// The head of a version 2 GGS entry of `length` bytes: wire, type (2), B and B parameter bytes
// that `decode` reads, with at least `tail` bytes of the entry behind them.
template <typename Channel, typename Decode>
int read_v2_ggs_head(Cursor& in, int length, int tail, Channel& ch, Decode decode) {
    if (length < 6)
        return CONVERT_NOT_ENOUGHT_PAYLOAD_DATA;
    u8 const wire = in.byte();
    u16 const type = in.word();
    int const b = in.byte();
    if (4 + b + tail > length)
        return CONVERT_NOT_ENOUGHT_PAYLOAD_DATA;
    if (int const status = decode(&ch.channel, type, in.here(), b))
        return status;
    in.seek(in.position() + b);
    ch.enable = 1;
    ch.ggs_type_call = type;
    ch.wire = wire;
    return CONVERT_OK;
}

// Version 2 GGS entries behind the count byte at out[0]: a single 0 for a disabled channel,
// else the length byte and the entry that `write` puts behind it. The size so far, or a
// negative status.
template <typename Channel, typename Write>
int trans_v2_entries(const Channel* channels, int n, u8* out, int space, Write write) {
    int at = 1;
    for (int i = 0; i < n; ++i) {
        if (!channels[i].enable) {
            out[at++] = 0;
            continue;
        }
        int const written = write(&channels[i], out + at + 1, space - at - 1);
        if (written < 0)
            return written;
        out[at] = static_cast<u8>(written);
        at += 1 + written;
    }
    return at;
}

// Rounds a payload size up to whole 16-bit words; the pad byte must already be 0.
inline int padded(int size) {
    return size + (size & 1);
}

// A version 2 configuration converter hands every stateMode but radio and GGS to version 1.
inline bool v2_layout(const s_data_cmd& record) {
    return record.stateMode == PROTO_STATE_RADIO || record.stateMode == PROTO_STATE_GGS;
}

// The null checks and header step every converter starts with: 0, or -1 for a null
// argument, or (transmit) -201 for a version 2 destination that is not a single station.
int recv_prologue(const s_proto_transiver_event* row, const u16* state, const u8* src,
                  const u8* dst, const u8* payload, s_data_cmd* record);
int trans_prologue(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                   const u8* payload, const s_data_cmd* record);

using Reader = void (*)(const u8* payload, int length, s_data_cmd& record);
using Writer = void (*)(u8* payload, const s_data_cmd& record);

// A member of fixed size: the receive side needs `need` bytes, the transmit side writes
// `size` bytes (pads cleared).
int recv_fixed(const s_proto_transiver_event* row, const u16* state, const u8* src, const u8* dst,
               const u8* payload, int length, s_data_cmd* record, int need, Reader read);
int trans_fixed(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst, u8* payload,
                int length, const s_data_cmd* record, int size, Writer write);

// A flag of a record member and its bit in a 16-bit flags word (bytes A and B on the wire).
struct FlagBit {
    std::size_t offset;
    int bit;
};

// These flags travel as bit 0 of their field.
template <typename Member, std::size_t N>
unsigned pack_bits(const Member& member, const FlagBit (&bits)[N]) {
    unsigned word = 0;
    for (auto const& b : bits)
        word |= (reinterpret_cast<const u8*>(&member)[b.offset] & 1u) << b.bit;
    return word;
}

template <typename Member, std::size_t N>
void unpack_bits(unsigned word, Member& member, const FlagBit (&bits)[N]) {
    for (auto const& b : bits)
        reinterpret_cast<u8*>(&member)[b.offset] = bit_flag(word, b.bit);
}

// Appends formatted lines to a caller's buffer without ever writing past it; a line that
// does not fit is cut and the text ends there.
class DumpText {
public:
    DumpText(char* buffer, long size) : buffer(buffer), size(size) {}

    // The printer convention: false for a null buffer or record or a size below 1; else the
    // buffer is cleared and the header lines are written.
    bool begin(const s_data_cmd* record, int flags);
    void line(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // A title line, then "[i] : value," for at most `capacity` elements.
    void values(const char* title, const u8* data, int count, int capacity);
    void bytes(const char* title, const u8* data, int count, int capacity);
    // "[i] : 0xID 0xVALUE," for at most `capacity` pairs.
    void pairs(const u8* ids, const u8* values, int count, int capacity);
    int length() const { return static_cast<int>(used); }
    // For a writer that appends on its own: where the text ends, the room left, and the
    // length it wrote there.
    char* end() const { return buffer + used; }
    long room() const { return size - used; }
    void advance(int written) { used += written; }

private:
    char* buffer;
    long size;
    long used = 0;
};

using DumpLines = void (*)(DumpText& text, const s_data_cmd& record);

// A printer: the header lines, then the member's.
int dump_member(char* buffer, long size, const s_data_cmd* record, int flags, DumpLines lines);

} // namespace unitbus
