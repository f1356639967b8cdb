/*
 * Converts the configuration of analog radio and GGS channels between wire bytes and the fields of
 * a command record, and prints those fields as text. The public converters run a prologue, choose
 * a layout from the record's mode and protocol version, and hand the payload to one reader or
 * writer for that layout. Readers take bytes through a Cursor and return a status; writers return
 * the padded length or a negative code. In version 1 one set of gains and one pattern serve the
 * whole configuration, while in version 2 each enabled channel carries its own. A change to a
 * layout therefore has to be made in its reader, its writer and its size sum together.
 */
#include "radio/serial/AnalogConfig.h"

#include "radio/serial/DigitalConfig.h"
#include "radio/serial/Dump.h"
#include "radio/serial/Wire.h"

#include <cstdio>
#include <cstring>

using namespace unitbus;

namespace {

// Byte counts of the fixed parts. UART_BLOCK is a four-byte baud plus four single bytes; RA_BLOCK
// is the flags byte plus two 16-bit words. V2_RA_FIXED is everything in a radio entry except gains
// and pattern: flags (1), the two count bytes (2) and the UART block (8), which makes 11.
enum { UART_BLOCK = 8, RA_BLOCK = 5, V2_RA_FIXED = 11, GA_V2_MIN_SPACE = 213 };

// Does no length check of its own: the version 1 reader asks for UART_BLOCK bytes first, and the
// version 2 reader relies on its entry length test.
void read_uart(Cursor& in, s_uart_config& uart) {
    uart.baud = in.dword();
    uart.data_bits = in.byte();
    uart.parity_bit = in.byte();
    uart.stop_bits = in.byte();
    uart.mode = in.byte();
}

// Returns the position just past the block so that the next entry can be written from there.
u8* write_uart(u8* out, const s_uart_config& uart) {
    put32(out, uart.baud);
    out[4] = uart.data_bits;
    out[5] = uart.parity_bit;
    out[6] = uart.stop_bits;
    out[7] = uart.mode;
    return out + UART_BLOCK;
}

// The gains and pattern of a version 1 member: each part must be there.
template <int Gains>
int read_gains_pattern(Cursor& in, u8& gains_count, u8 (&gain)[2][Gains], u8& pattern_size,
                       u8 (&pattern)[PATTERN_MAX]) {
    // Each count is checked before it is used, but fields are stored as they are read. A bad
    // pattern therefore returns an error with the gains already in the record.
    if (!in.has(1))
        return CONVERT_NOT_ENOUGHT_PAYLOAD_DATA;
    int const g = in.byte();
    // The extra byte is the pattern size that follows the gains: 3 gains need 2 * 3 + 1 = 7 more
    // bytes. Testing it here lets that size be read below without another check.
    if (g > Gains || !in.has(2 * g + 1))
        return CONVERT_NOT_ENOUGHT_PAYLOAD_DATA;
    gains_count = static_cast<u8>(g);
    // The wire interleaves the two rows as pairs, while the record keeps each row together.
    for (int i = 0; i < g; ++i) {
        gain[0][i] = in.byte();
        gain[1][i] = in.byte();
    }
    int const p = in.byte();
    // The limit protects the array and the second test protects the payload; a size of zero passes
    // both and copies nothing.
    if (p > PATTERN_MAX || !in.has(p))
        return CONVERT_NOT_ENOUGHT_PAYLOAD_DATA;
    pattern_size = static_cast<u8>(p);
    in.copy(pattern, p);
    return CONVERT_OK;
}

// One count byte, the gain pairs, one size byte and the pattern: 3 gains with a pattern of 10 take
// 1 + 6 + 1 + 10 = 18 bytes. It must agree with write_gains_pattern, because callers reserve space
// by it.
int gains_pattern_size(int gains, int pattern) {
    return 1 + 2 * gains + 1 + pattern;
}

// Trusts its counts: the caller must already have passed them through gains_fit, or the loop and
// the copy would read beyond the arrays, and must have checked the space in `out`.
template <int Gains>
u8* write_gains_pattern(u8* out, int g, const u8 (&gain)[2][Gains], int p,
                        const u8 (&pattern)[PATTERN_MAX]) {
    *out++ = static_cast<u8>(g);
    for (int i = 0; i < g; ++i) {
        *out++ = gain[0][i];
        *out++ = gain[1][i];
    }
    *out++ = static_cast<u8>(p);
    std::memcpy(out, pattern, p);
    return out + p;
}

// Checks upper limits only. `Gains` is named by the caller because the two versions have different
// array sizes.
template <int Gains>
bool gains_fit(int gains, int pattern) {
    return gains <= Gains && pattern <= PATTERN_MAX;
}

// The gains and pattern inside a version 2 entry of `length` bytes, `other` of which are its
// remaining bytes: parts that do not fit the entry leave the channel disabled.
template <typename Channel>
int read_v2_gains_pattern(Cursor& in, int length, int other, Channel& ch) {
    // An entry with nothing left is no error: the channel is switched off and the result is still
    // CONVERT_OK, so this entry alone does not fail the configuration.
    if (!in.has(1)) {
        ch.enable = 0;
        return CONVERT_OK;
    }
    int const g = in.byte();
    // A count larger than the array is an error, unlike a count that merely overruns its entry,
    // which only disables the channel.
    if (g > V2_GAINS_MAX)
        return CONVERT_NOT_ENOUGHT_PAYLOAD_DATA;
    ch.gains_count = static_cast<u8>(g);
    // `other` already includes both count bytes. With the 11 fixed bytes of a radio entry, 4 gains
    // need 19, so a length of 18 disables the channel. The gains count stays stored even then.
    if (other + 2 * g > length) {
        ch.enable = 0;
        return CONVERT_OK;
    }
    for (int i = 0; i < g; ++i) {
        ch.gain[0][i] = in.byte();
        ch.gain[1][i] = in.byte();
    }
    int const p = in.byte();
    if (p > PATTERN_MAX)
        return CONVERT_NOT_ENOUGHT_PAYLOAD_DATA;
    ch.pattern_size = static_cast<u8>(p);
    // The same sum with the pattern added. For a radio entry, passing it also means that the UART
    // block behind the pattern lies within the entry, as `other` counts those 8 bytes.
    if (other + 2 * g + p > length) {
        ch.enable = 0;
        return CONVERT_OK;
    }
    in.copy(ch.pattern, p);
    return CONVERT_OK;
}

// The entry of a version 2 radio channel: flags, gains, pattern, UART block.
int read_v2_radio_entry(Cursor in, int length, s_ra_v2_channel_config& ch) {
    // A shorter entry, including the zero length written for a disabled channel, returns success
    // without touching the channel.
    if (length < V2_RA_FIXED)
        return CONVERT_OK;
    // Set before the parts are read, because read_v2_gains_pattern clears it when they do not fit;
    // setting it afterwards would undo that.
    ch.enable = 1;
    u8 const flags = in.byte();
    ch.flag_agc1_tx_state = bit_flag(flags, 0);
    ch.flag_agc2_rx_state = bit_flag(flags, 1);
    ch.flag_mixer_doc_state = bit_flag(flags, 2);
    ch.flag_wire = bit_flag(flags, 3);
    if (int const status = read_v2_gains_pattern(in, length, V2_RA_FIXED, ch))
        return status;
    // A disabled channel has stopped part way through its entry, so the bytes at the cursor are
    // not the UART block.
    if (ch.enable)
        read_uart(in, ch.uart_config);
    return CONVERT_OK;
}

// The entry of a version 2 GGS channel: wire, type, parameters, gains, pattern.
int read_v2_ggs_entry(Cursor in, int length, s_v2_ggs_channel_analog_config& ch) {
    if (int const status = read_v2_ggs_head(in, length, 0, ch, recv_u_ggs_channel_analog))
        return status;
    // The bytes taken so far plus the two count bytes make up `other`, since no block follows the
    // pattern. After a head of 6 bytes, 3 gains and a pattern of 4 need 8 + 6 + 4 = 18.
    return read_v2_gains_pattern(in, length, in.position() + 2, ch);
}

int recv_ra_config(Cursor in, s_ra_config& c) {
    // The payload carries no channel count. This is set before the length check, so a payload that
    // is too short still leaves a count of one.
    c.channels_count = 1;
    if (!in.has(RA_BLOCK))
        return CONVERT_NOT_ENOUGHT_PAYLOAD_DATA;
    s_ra_channel_config& ch = c.channels[0];
    u8 const flags = in.byte();
    ch.flag_agc1_tx_state = bit_flag(flags, 0);
    ch.flag_agc2_rx_state = bit_flag(flags, 1);
    ch.flag_mixer_doc_state = bit_flag(flags, 2);
    ch.radio_type = in.word();
    ch.radio_conn = in.word();
    // Reset first, so that a payload without the UART block does not keep the settings of an
    // earlier one.
    ch.uart_config = s_uart_config();
    if (int const status = read_gains_pattern(in, c.gains_count, c.gain, c.pattern_size, c.pattern))
        return status;
    // Older units end the payload here.
    if (in.has(UART_BLOCK))
        read_uart(in, ch.uart_config);
    return CONVERT_OK;
}

// The channel blocks come first, and the gains and pattern are read from where recv_ggs_blocks
// leaves the cursor.
int recv_ga_config(Cursor in, s_ga_config& c) {
    if (int const status =
            recv_ggs_blocks(in, c.channels_count, c.wire, c.channels, recv_u_ggs_channel_analog))
        return status;
    return read_gains_pattern(in, c.gains_count, c.gain, c.pattern_size, c.pattern);
}

// The whole size is known before anything is written, so a refused configuration leaves `out`
// untouched. With 2 gains and a pattern of 4 it is 5 + 10 + 8 = 23 bytes before padding.
int trans_ra_config(const s_ra_config& c, u8* out, int space) {
    int const g = c.gains_count;
    int const p = c.pattern_size;
    if (!gains_fit<V1_GAINS_MAX>(g, p))
        return CONVERT_BAD_PARAM;
    // One channel block: the wire has no count and every receiver reads one.
    int const size = padded(RA_BLOCK + gains_pattern_size(g, p) + UART_BLOCK);
    if (space < size)
        return CONVERT_NOT_ENOUGHT_MEMORY;
    // Clears the padding behind the UART block as well, which no later line writes.
    std::memset(out, 0, size);
    const s_ra_channel_config& ch = c.channels[0];
    out[0] =
        static_cast<u8>(flag_bit(ch.flag_agc1_tx_state, 0) | flag_bit(ch.flag_agc2_rx_state, 1) |
                        flag_bit(ch.flag_mixer_doc_state, 2));
    // The two words sit at offsets 1 and 3, directly behind the flags byte and unaligned, and the
    // gains start at RA_BLOCK.
    put16(out + 1, ch.radio_type);
    put16(out + 3, ch.radio_conn);
    u8* end = write_gains_pattern(out + RA_BLOCK, g, c.gain, p, c.pattern);
    write_uart(end, ch.uart_config);
    return size;
}

int trans_ga_config(const s_ga_config& c, u8* out, int space) {
    // Room for the channel count and wire bytes, which are written before the full size is known.
    if (space < 2)
        return CONVERT_NOT_ENOUGHT_MEMORY;
    int const n = c.channels_count;
    if (n > GA_CHANNELS_MAX || !gains_fit<V1_GAINS_MAX>(c.gains_count, c.pattern_size))
        return CONVERT_BAD_PARAM;
    out[0] = static_cast<u8>(n);
    out[1] = c.wire;
    int at = 2;
    for (int i = 0; i < n; ++i) {
        // Each channel goes straight into the space that is left, so an error here or further down
        // leaves a partly written buffer; only the result tells whether it can be used.
        int const written = trans_ggs_channel_analog(&c.channels[i], out + at, space - at);
        if (written < 0)
            return written;
        at += written;
    }
    int const size = padded(at + gains_pattern_size(c.gains_count, c.pattern_size));
    if (size > space)
        return CONVERT_NOT_ENOUGHT_MEMORY;
    // This must come before the gains and pattern: when no padding is added, the last byte belongs
    // to them, and clearing it afterwards would destroy data.
    out[size - 1] = 0;
    write_gains_pattern(out + at, c.gains_count, c.gain, c.pattern_size, c.pattern);
    return size;
}

int trans_ra_v2_config(const s_ra_v2_config& c, u8* out, int space) {
    if (space < 1)
        return CONVERT_NOT_ENOUGHT_MEMORY;
    int const n = c.channels_count;
    if (n > V2_CHANNELS_MAX)
        return CONVERT_BAD_PARAM;
    // A first pass checks and measures every channel, starting from the count byte, so nothing is
    // written unless the whole configuration fits.
    int size = 1;
    for (int i = 0; i < n; ++i) {
        const s_ra_v2_channel_config& ch = c.channels[i];
        if (!ch.enable) {
            // A disabled channel still takes one byte, a zero length, which keeps later channels
            // at their index.
            ++size;
            continue;
        }
        if (!gains_fit<V2_GAINS_MAX>(ch.gains_count, ch.pattern_size))
            return CONVERT_BAD_PARAM;
        // The leading 1 is the length byte, which does not count itself: 2 gains and a pattern of
        // 4 take 20 bytes, and the length byte holds 19.
        size += 1 + V2_RA_FIXED + 2 * ch.gains_count + ch.pattern_size;
    }
    size = padded(size);
    if (size > space)
        return CONVERT_NOT_ENOUGHT_MEMORY;
    std::memset(out, 0, size);
    u8* at = out;
    *at++ = static_cast<u8>(n);
    // The second pass has to take the same branches as the first, since the space was checked only
    // against that sum.
    for (int i = 0; i < n; ++i) {
        const s_ra_v2_channel_config& ch = c.channels[i];
        if (!ch.enable) {
            *at++ = 0;
            continue;
        }
        *at++ = static_cast<u8>(V2_RA_FIXED + 2 * ch.gains_count + ch.pattern_size);
        *at++ = static_cast<u8>(flag_bit(ch.flag_agc1_tx_state, 0) |
                                flag_bit(ch.flag_agc2_rx_state, 1) |
                                flag_bit(ch.flag_mixer_doc_state, 2) | flag_bit(ch.flag_wire, 3));
        // The returned position is where the UART block starts, as it moves with the number of
        // gains and the pattern size.
        at = write_gains_pattern(at, ch.gains_count, ch.gain, ch.pattern_size, ch.pattern);
        at = write_uart(at, ch.uart_config);
    }
    return size;
}

int trans_ga_v2_config(const s_ga_v2_config& c, u8* out, int space) {
    if (space < 1)
        return CONVERT_NOT_ENOUGHT_MEMORY;
    int const n = c.channels_count;
    if (n > V2_CHANNELS_MAX)
        return CONVERT_BAD_PARAM;
    // Written ahead of the space test below, so a failure there has already changed the first
    // byte.
    out[0] = static_cast<u8>(n);
    if (space < GA_V2_MIN_SPACE)
        return CONVERT_NOT_ENOUGHT_MEMORY;
    // A negative result is an error code; otherwise it is the number of bytes used, from which the
    // padding is worked out.
    int const at = trans_v2_entries(c.channels, n, out, space, trans_v2_ggs_channel_analog);
    if (at < 0)
        return at;
    int const size = padded(at);
    if (size > space)
        return CONVERT_NOT_ENOUGHT_MEMORY;
    // Without padding, `at` may equal `space`, and this write would land one byte past the buffer.
    if (size > at)
        out[at] = 0;
    return size;
}

// `member` comes without a leading dot, unlike the label of dump_gains_pattern, because the
// formats here add it.
void dump_uart(DumpText& text, const char* member, int i, const s_uart_config& uart) {
    text.line(".%s.channels[%d].uart_config.baud: %lu,\n", member, i,
              static_cast<unsigned long>(uart.baud));
    text.line(".%s.channels[%d].uart_config.data_bits: %d,\n", member, i, uart.data_bits);
    text.line(".%s.channels[%d].uart_config.parity_bit: %d,\n", member, i, uart.parity_bit);
    text.line(".%s.channels[%d].uart_config.stop_bits: %d,\n", member, i, uart.stop_bits);
    text.line(".%s.channels[%d].uart_config.mode: %d,\n", member, i, uart.mode);
}

// `label` is the path of the fields with its leading dot, as ".ra_config".
template <int Gains>
void dump_gains_pattern(DumpText& text, const char* label, int g, const u8 (&gain)[2][Gains], int p,
                        const u8 (&pattern)[PATTERN_MAX]) {
    text.line("%s.gains_count : %d,\n", label, g);
    text.line("%s.gain : \n", label);
    text.pairs(gain[0], gain[1], g, Gains);
    text.line("%s.pattern_size : %d,\n", label, p);
    text.line("%s.pattern :\n", label);
    text.bytes(nullptr, pattern, p, PATTERN_MAX);
}

// Prints directly into the free end of the text, then moves that end on by the returned length;
// without the advance the next line would overwrite it.
void dump_ggs(DumpText& text, const char* prefix, const u_ggs_analog_channel& channel, int type) {
    text.advance(sprintf_ggs_analog_channel(text.end(), text.room(), &channel, type, prefix));
}

void dump_ra_config(DumpText& text, const s_ra_config& c) {
    text.line(".ra_config.channels_count: %d,\n", c.channels_count);
    // The count is printed as it stands, but the loop also stops at the array's capacity, so a
    // record with too large a count is not read past its end.
    for (int i = 0; i < c.channels_count && i < RA_CHANNELS_MAX; ++i) {
        const s_ra_channel_config& ch = c.channels[i];
        text.line(".ra_config.channels[%d].flag_agc1_tx_state: %d,\n", i, ch.flag_agc1_tx_state);
        text.line(".ra_config.channels[%d].flag_agc2_rx_state: %d,\n", i, ch.flag_agc2_rx_state);
        text.line(".ra_config.channels[%d].flag_mixer_doc_state: %d,\n", i,
                  ch.flag_mixer_doc_state);
        text.line(".ra_config.channels[%d].radio_type    : %d,\n", i, ch.radio_type);
        text.line(".ra_config.channels[%d].radio_conn    : %d,\n", i, ch.radio_conn);
    }
    dump_gains_pattern(text, ".ra_config", c.gains_count, c.gain, c.pattern_size, c.pattern);
    // A second loop, because the gains and pattern belong to the whole configuration and are
    // printed between the channel fields and the UART settings, as on the wire.
    for (int i = 0; i < c.channels_count && i < RA_CHANNELS_MAX; ++i)
        dump_uart(text, "ra_config", i, c.channels[i].uart_config);
}

void dump_ra_v2_config(DumpText& text, const s_ra_v2_config& c) {
    text.line(".ra_v2_config.channels_count: %d,\n", c.channels_count);
    // Disabled channels are printed too; their enable line shows that the other values may not be
    // in use.
    for (int i = 0; i < c.channels_count && i < V2_CHANNELS_MAX; ++i) {
        const s_ra_v2_channel_config& ch = c.channels[i];
        text.line(".ra_v2_config.channels[%d].enable: %d,\n", i, ch.enable);
        text.line(".ra_v2_config.channels[%d].flag_agc1_tx_state: %d,\n", i, ch.flag_agc1_tx_state);
        text.line(".ra_v2_config.channels[%d].flag_agc2_rx_state: %d,\n", i, ch.flag_agc2_rx_state);
        text.line(".ra_v2_config.channels[%d].flag_mixer_doc_state: %d,\n", i,
                  ch.flag_mixer_doc_state);
        text.line(".ra_v2_config.channels[%d].flag_wire: %d,\n", i, ch.flag_wire);
        dump_gains_pattern(text, ".ra_v2_config", ch.gains_count, ch.gain, ch.pattern_size,
                           ch.pattern);
        dump_uart(text, "ra_v2_config", i, ch.uart_config);
    }
}

void dump_ga_config(DumpText& text, const s_ga_config& c) {
    text.line(".ga_config.channels_count: %d,\n", c.channels_count);
    text.line(".ga_config.wire: %d,\n", c.wire);
    for (int i = 0; i < c.channels_count && i < GA_CHANNELS_MAX; ++i) {
        char prefix[64];
        std::snprintf(prefix, sizeof prefix, ".ga_config.channels[%d]", i);
        text.line("%s.ggs_type_call    : %d,\n", prefix, c.channels[i].ggs_type_call);
        dump_ggs(text, prefix, c.channels[i].channel, c.channels[i].ggs_type_call);
    }
    dump_gains_pattern(text, ".ga_config", c.gains_count, c.gain, c.pattern_size, c.pattern);
}

void dump_ga_v2_config(DumpText& text, const s_ga_v2_config& c) {
    text.line(".ga_v2_config.channels_count: %d,\n", c.channels_count);
    for (int i = 0; i < c.channels_count && i < V2_CHANNELS_MAX; ++i) {
        const s_v2_ggs_channel_analog_config& ch = c.channels[i];
        // Large enough for any index: 23 characters up to the bracket, at most 11 for an int, the
        // closing bracket and the zero byte make 36.
        char prefix[64];
        std::snprintf(prefix, sizeof prefix, ".ga_v2_config.channels[%d]", i);
        text.line("%s.enable: %d,\n", prefix, ch.enable);
        text.line("%s.wire: %d,\n", prefix, ch.wire);
        text.line("%s.ggs_type_call    : %d,\n", prefix, ch.ggs_type_call);
        dump_ggs(text, prefix, ch.channel, ch.ggs_type_call);
        // The prefix carries the channel index, as gains and pattern belong to the single channel
        // here and not to the configuration.
        dump_gains_pattern(text, prefix, ch.gains_count, ch.gain, ch.pattern_size, ch.pattern);
    }
}

} // namespace

int convert_recv_analog_config(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                               u8* payload, int length, s_data_cmd* record) {
    // Any non-zero status from the prologue ends the conversion before the payload is read.
    if (int const status = recv_prologue(row, state, src, dst, payload, record))
        return status;
    if (length < 0)
        return CONVERT_NOT_ENOUGHT_PAYLOAD_DATA;
    switch (record->stateMode) {
    case PROTO_STATE_RADIO:
        return recv_ra_config(Cursor(payload, length), record->ra_config);
    case PROTO_STATE_GGS:
        return recv_ga_config(Cursor(payload, length), record->ga_config);
    default:
        return CONVERT_BAD_MODE;
    }
}

int convert_recv_v2_analog_config(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                                  u8* payload, int length, s_data_cmd* record) {
    if (int const status = recv_prologue(row, state, src, dst, payload, record))
        return status;
    // A record without a version 2 layout goes to the version 1 reader, which runs the prologue
    // again with the same arguments, so the prologue has to tolerate being repeated.
    if (!v2_layout(*record))
        return convert_recv_analog_config(row, state, src, dst, payload, length, record);
    Cursor in(payload, length);
    // Every mode but radio is read as GGS from here on, so this relies on v2_layout admitting no
    // other mode.
    if (record->stateMode == PROTO_STATE_RADIO)
        return recv_v2_entries(in, record->ra_v2_config.channels_count,
                               record->ra_v2_config.channels, read_v2_radio_entry);
    return recv_v2_entries(in, record->ga_v2_config.channels_count, record->ga_v2_config.channels,
                           read_v2_ggs_entry);
}

int convert_trans_analog_config(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                                u8* payload, int length, s_data_cmd* record) {
    if (int const status = trans_prologue(row, state, src, dst, payload, record))
        return status;
    // When sending, `length` is the space available in `payload`, so a negative value is reported
    // as lack of memory and not as missing data.
    if (length < 0)
        return CONVERT_NOT_ENOUGHT_MEMORY;
    switch (record->stateMode) {
    case PROTO_STATE_RADIO:
        return trans_ra_config(record->ra_config, payload, length);
    case PROTO_STATE_GGS:
        return trans_ga_config(record->ga_config, payload, length);
    default:
        return CONVERT_BAD_MODE;
    }
}

int convert_trans_v2_analog_config(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                                   u8* payload, int length, s_data_cmd* record) {
    if (int const status = trans_prologue(row, state, src, dst, payload, record))
        return status;
    // The fallback mirrors the one for receiving, so both directions choose the version by the
    // same test.
    if (!v2_layout(*record))
        return convert_trans_analog_config(row, state, src, dst, payload, length, record);
    if (record->stateMode == PROTO_STATE_RADIO)
        return trans_ra_v2_config(record->ra_v2_config, payload, length);
    return trans_ga_v2_config(record->ga_v2_config, payload, length);
}

int convert_trans_config(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                         u8* payload, int length, s_data_cmd* record) {
    if (int const status = trans_prologue(row, state, src, dst, payload, record))
        return status;
    // The addresses are tested as bits and the analog one first: a record with both bits set is
    // sent in the analog layout only.
    if (record->dstAddr & PROTO_ADDR_ALI)
        return convert_trans_analog_config(row, state, src, dst, payload, length, record);
    if (record->dstAddr & PROTO_ADDR_DLI)
        return convert_trans_digital_config(row, state, src, dst, payload, length, record);
    // A configuration for no unit is not sent empty.
    return CONVERT_BAD_PARAM;
}

int convert_trans_v2_config(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                            u8* payload, int length, s_data_cmd* record) {
    if (int const status = trans_prologue(row, state, src, dst, payload, record))
        return status;
    // The same order of units as in convert_trans_config. A record that falls back to version 1
    // passes through the prologue three times on this path: here, in the version 2 converter and
    // in the version 1 converter.
    if (record->dstAddr & PROTO_ADDR_ALI)
        return convert_trans_v2_analog_config(row, state, src, dst, payload, length, record);
    if (record->dstAddr & PROTO_ADDR_DLI)
        return convert_trans_v2_digital_config(row, state, src, dst, payload, length, record);
    return CONVERT_BAD_PARAM;
}

int trans_ggs_channel_analog(const s_ggs_channel_analog_config* channel, u8* buffer, int space) {
    int const size = trans_ggs_parameters(channel, buffer, space, 3, trans_u_ggs_channel_analog);
    // The size can come back larger than the space, which is turned into an error here; a negative
    // code is never larger and passes through unchanged.
    return size > space ? CONVERT_NOT_ENOUGHT_MEMORY : size;
}

int trans_v2_ggs_channel_analog(const s_v2_ggs_channel_analog_config* channel, u8* buffer,
                                int space) {
    // A null channel skips this check, so the code below depends on trans_ggs_parameters answering
    // it with a negative result before the channel is used.
    if (channel && !gains_fit<V2_GAINS_MAX>(channel->gains_count, channel->pattern_size))
        return CONVERT_BAD_PARAM;
    // The offset is 4, against 3 in version 1, because the wire byte stands in front at buffer[0].
    int const head = trans_ggs_parameters(channel, buffer, space, 4, trans_u_ggs_channel_analog);
    if (head < 0)
        return head;
    buffer[0] = channel->wire;
    // The gains and pattern are written only once the sum fits: a head of 10 bytes with 2 gains
    // and a pattern of 4 needs 20.
    int const size = head + gains_pattern_size(channel->gains_count, channel->pattern_size);
    if (size > space)
        return CONVERT_NOT_ENOUGHT_MEMORY;
    write_gains_pattern(buffer + head, channel->gains_count, channel->gain, channel->pattern_size,
                        channel->pattern);
    return size;
}

int sprintf_config(char* buffer, long size, const s_data_cmd* record, int flags) {
    // At least one byte of room is required; otherwise the result is 0 and the buffer is not
    // touched.
    if (!buffer || !record || size < 1)
        return 0;
    // Units are tested in the same order as when sending, so the text shows the layout that would
    // be sent.
    if (record->dstAddr & PROTO_ADDR_ALI)
        return sprintf_analog_config(buffer, size, record, flags);
    if (record->dstAddr & PROTO_ADDR_DLI)
        return sprintf_digital_config(buffer, size, record, flags);
    return sprintf_dummy(buffer, size, record, flags);
}

int sprintf_analog_config(char* buffer, long size, const s_data_cmd* record, int flags) {
    // Mode and version together select the member to print; any other combination adds no fields
    // here.
    return dump_member(buffer, size, record, flags, [](DumpText& text, const s_data_cmd& r) {
        bool const v1 = r.stateProtocol == PROTO_VERSION_1;
        bool const v2 = r.stateProtocol == PROTO_VERSION_2;
        if (r.stateMode == PROTO_STATE_RADIO && v1)
            dump_ra_config(text, r.ra_config);
        else if (r.stateMode == PROTO_STATE_RADIO && v2)
            dump_ra_v2_config(text, r.ra_v2_config);
        else if (r.stateMode == PROTO_STATE_GGS && v1)
            dump_ga_config(text, r.ga_config);
        else if (r.stateMode == PROTO_STATE_GGS && v2)
            dump_ga_v2_config(text, r.ga_v2_config);
    });
}
