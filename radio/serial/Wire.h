// Helpers shared by the unit-bus converters and printers: little-endian fields, flag bits,
// the common start of every converter and a bounded text writer for the dumps.
#pragma once

#include "radio/serial/UnitBus.h"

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

// Rounds a payload size up to whole 16-bit words; the pad byte must already be 0.
inline int padded(int size) {
    return size + (size & 1);
}

// The null checks and header step every converter starts with: 0, or -1 for a null
// argument, or (transmit) -201 for a version 2 destination that is not a single station.
int recv_prologue(const s_proto_transiver_event* row, const u16* state, const u8* src,
                  const u8* dst, const u8* payload, s_data_cmd* record);
int trans_prologue(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                   const u8* payload, const s_data_cmd* record);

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
    int length() const { return static_cast<int>(used); }

private:
    char* buffer;
    long size;
    long used = 0;
};

using DumpLines = void (*)(DumpText& text, const s_data_cmd& record);

// A printer: the header lines, then the member's.
int dump_member(char* buffer, long size, const s_data_cmd* record, int flags, DumpLines lines);

} // namespace unitbus
