/*
 * Converts the digital channel configuration between s_data_cmd records and unit-bus payloads, and
 * prints it as text. The convert functions run a prologue first, then pick a member of the record
 * by stateMode; the v2 pair also asks v2_layout and hands the record to the version 1 functions
 * when it says no. Receivers walk the payload with a Cursor and return a status in which zero is
 * success, while transmitters return the number of bytes written or a negative code. Byte offsets
 * and flag bits live in paired read and write helpers, so a layout change has to be made on both
 * sides.
 */
#include "radio/serial/DigitalConfig.h"

#include "radio/serial/Dump.h"
#include "radio/serial/Wire.h"

#include <cstdio>
#include <cstring>

using namespace unitbus;

namespace {

enum {
    // Two 4-byte floats and one control byte shared by both lines.
    LINE_BLOCK = 9,
    // The 27 bytes up to signal_level, the 9-byte line block, then the 4-byte delay_tx: 27 + 9 + 4
    // = 40.
    RD_BLOCK = 40,
    RD_LINES_AT = 27,
    // The version 2 block has no lines inside, so three gain bytes follow signal_level directly:
    // 27 + 3 = 30.
    RD_V2_BLOCK = 30,
    GGS_MIN_SPACE = 32,
    // Room reserved for each version 1 GGS channel before writing starts, whatever its real length
    // turns out to be.
    GD_CHANNEL_ROOM = 32,
    // The largest unpadded payload: a count, two entries of a length byte plus 30 bytes, and the
    // line block, 1 + 2 * 31 + 9 = 72.
    RD_V2_MIN_SPACE = 72,
    GD_V2_MIN_SPACE = 74,
};

// Gates both directions of the DCON conversion, so a type outside 0 and 1 is neither accepted from
// the bus nor sent to it.
bool known_signal(unsigned type) {
    return type == 0 || type == 1;
}

// The fields at the same places in the radio blocks of both versions: 2 snr, 6 delay_rx,
// 14 radio_call, 16 rc_state, 18 vad_timeout, 20 vad_window, 22 vad_det_level,
// 23 detector_level, 25 signal_level.
template <typename Channel>
void read_radio_common(const u8* in, Channel& ch) {
    ch.snr = get_float(in + 2);
    ch.delay_rx = get32(in + 6);
    ch.radio_call = get16(in + 14);
    ch.rc_state = get16(in + 16);
    ch.vad_timeout = get16(in + 18);
    ch.vad_window = get16(in + 20);
    ch.vad_det_level = in[22];
    // The level travels as 16 raw bits and the cast restores its sign: bytes F6 FF give 0xFFF6,
    // which becomes -10.
    ch.detector_level = static_cast<s16>(get16(in + 23));
    ch.signal_level = static_cast<s16>(get16(in + 25));
}

// Mirrors read_radio_common offset for offset. It leaves byte 0, byte 1 and bytes 10 to 13 alone;
// the callers clear the block first and then fill in what differs between the versions.
template <typename Channel>
void write_radio_common(u8* out, const Channel& ch) {
    put_float(out + 2, ch.snr);
    put32(out + 6, ch.delay_rx);
    put16(out + 14, ch.radio_call);
    put16(out + 16, ch.rc_state);
    put16(out + 18, ch.vad_timeout);
    put16(out + 20, ch.vad_window);
    out[22] = ch.vad_det_level;
    put16(out + 23, static_cast<u16>(ch.detector_level));
    put16(out + 25, static_cast<u16>(ch.signal_level));
}

// Unpacks the version 1 block, which carries the line settings in its middle, so one call fills
// both the channel and the lines. Flag bits 0 and 5 are not read.
void read_rd_block(const u8* in, s_rd_channel_config& ch, s_digital_lines_config& lines) {
    ch.flag_rc_mode = bit_flag(in[0], 1);
    ch.flag_ptt_prio = bit_flag(in[0], 2);
    ch.flag_sql_prio = bit_flag(in[0], 3);
    ch.flag_wire = bit_flag(in[0], 4);
    ch.flag_ng = bit_flag(in[0], 6);
    ch.flag_agc_rx = bit_flag(in[0], 7);
    read_radio_common(in, ch);
    // Bytes 10 to 13 hold the radio type and connection here; version 2 keeps delay_tx in the same
    // place, which is why read_radio_common skips them.
    ch.radio_type = get16(in + 10);
    ch.radio_conn = get16(in + 12);
    recv_digital_lines(&lines, in + RD_LINES_AT, LINE_BLOCK);
    // The transmit delay comes after the line block, at 27 + 9 = 36.
    ch.delay_tx = get32(in + 36);
}

void write_rd_block(u8* out, const s_rd_channel_config& ch, const s_digital_lines_config& lines) {
    // Byte 1 has no field and flag bits 0 and 5 have no meaning here; clearing the block keeps old
    // buffer contents from going out in byte 1.
    std::memset(out, 0, RD_BLOCK);
    // The bit numbers must match read_rd_block. For example, flag_rc_mode and flag_wire alone give
    // 0x02 + 0x10 = 0x12.
    out[0] = static_cast<u8>(flag_bit(ch.flag_rc_mode, 1) | flag_bit(ch.flag_ptt_prio, 2) |
                             flag_bit(ch.flag_sql_prio, 3) | flag_bit(ch.flag_wire, 4) |
                             flag_bit(ch.flag_ng, 6) | flag_bit(ch.flag_agc_rx, 7));
    write_radio_common(out, ch);
    put16(out + 10, ch.radio_type);
    put16(out + 12, ch.radio_conn);
    trans_digital_lines(&lines, out + RD_LINES_AT, LINE_BLOCK);
    put32(out + 36, ch.delay_tx);
}

// Flags are packed from bit 0 without gaps, unlike version 1, and flag_agc_rx comes before
// flag_ng. The bit numbers therefore can't be shared with read_rd_block: flag_wire is bit 3 here
// and bit 4 there.
void read_rd_v2_block(const u8* in, s_rd_v2_channel_config& ch) {
    ch.flag_rc_mode = bit_flag(in[0], 0);
    ch.flag_ptt_prio = bit_flag(in[0], 1);
    ch.flag_sql_prio = bit_flag(in[0], 2);
    ch.flag_wire = bit_flag(in[0], 3);
    ch.flag_agc_rx = bit_flag(in[0], 4);
    ch.flag_ng = bit_flag(in[0], 5);
    read_radio_common(in, ch);
    ch.delay_tx = get32(in + 10);
    ch.gain_tx = in[27];
    ch.gain_rx = in[28];
    ch.gain_sh = in[29];
}

// Inverse of read_rd_v2_block. The caller must have RD_V2_BLOCK bytes free at out, since nothing
// is checked here, and it writes the entry's length byte itself.
void write_rd_v2_block(u8* out, const s_rd_v2_channel_config& ch) {
    std::memset(out, 0, RD_V2_BLOCK);
    out[0] = static_cast<u8>(flag_bit(ch.flag_rc_mode, 0) | flag_bit(ch.flag_ptt_prio, 1) |
                             flag_bit(ch.flag_sql_prio, 2) | flag_bit(ch.flag_wire, 3) |
                             flag_bit(ch.flag_agc_rx, 4) | flag_bit(ch.flag_ng, 5));
    write_radio_common(out, ch);
    put32(out + 10, ch.delay_tx);
    out[27] = ch.gain_tx;
    out[28] = ch.gain_rx;
    out[29] = ch.gain_sh;
}

// The line block closes every member but dcon_dig_config.
int read_lines(Cursor& in, s_digital_lines_config& lines) {
    // Checked here because recv_digital_lines is told LINE_BLOCK as its length and can't see how
    // much of the payload is left.
    if (!in.has(LINE_BLOCK))
        return CONVERT_NOT_ENOUGHT_PAYLOAD_DATA;
    recv_digital_lines(&lines, in.here(), LINE_BLOCK);
    return CONVERT_OK;
}

int recv_rd_config(Cursor in, s_rd_config& c) {
    // The wire carries no count for this layout, so the record gets a fixed one. It is set before
    // the size check and stays set when the block is too short.
    c.channels_count = 1;
    if (!in.has(RD_BLOCK))
        return CONVERT_NOT_ENOUGHT_PAYLOAD_DATA;
    read_rd_block(in.here(), c.channels[0], c.line_config);
    return CONVERT_OK;
}

// The channel blocks come first and vary in length, so the line block has no fixed offset: it is
// read at the cursor once the channels have been taken.
int recv_gd_config(Cursor in, s_gd_config& c) {
    if (int const status =
            recv_ggs_blocks(in, c.channels_count, c.wire, c.channels, recv_u_ggs_channel_digital))
        return status;
    return read_lines(in, c.line_config);
}

// Reads a count and then entries of type, length and body. With payload 02, 01 00 00, 00 00 02 AA
// BB, the first channel gets type 1 with no body and the second gets type 0, its two body bytes
// being skipped.
int recv_dcon_dig_config(Cursor in, s_dcon_dig_config& c) {
    if (!in.has(1))
        return CONVERT_NOT_ENOUGHT_PAYLOAD_DATA;
    int const n = in.byte();
    // The upper limit protects the fixed channels array. The size test covers only the 3-byte
    // heads, as if every body were empty, so each entry is checked again inside the loop.
    if (n > DCON_CHANNELS_MAX || !in.has(3 * n))
        return CONVERT_NOT_ENOUGHT_PAYLOAD_DATA;
    // Stored before the entries are parsed, so after a failure part-way the count can exceed the
    // channels actually filled. Callers have to go by the status.
    c.channels_count = static_cast<u8>(n);
    for (int i = 0; i < n; ++i) {
        if (!in.has(3))
            return CONVERT_NOT_ENOUGHT_PAYLOAD_DATA;
        u16 const type = in.word();
        int const l = in.byte();
        if (!in.has(l))
            return CONVERT_NOT_ENOUGHT_PAYLOAD_DATA;
        // An unknown signal type ends the whole parse here, leaving later entries unread.
        if (int const status = recv_dcon_channel_digital(&c.channels[i], type, in.here(), l))
            return status;
        // Steps over the body by its announced length, because the bytes are not used but the next
        // head starts right behind them.
        in.seek(in.position() + l);
    }
    return CONVERT_OK;
}

// Decodes one length-prefixed entry. A length above 30 is accepted too, with only the first 30
// bytes used.
int read_rd_v2_entry(Cursor in, int length, s_rd_v2_channel_config& ch) {
    // A shorter entry leaves the channel disabled.
    if (length >= RD_V2_BLOCK) {
        ch.enable = 1;
        read_rd_v2_block(in.here(), ch);
    }
    return CONVERT_OK;
}

// The GGS head and parameters are shared with other layouts through read_v2_ggs_head; only the two
// trailing gains belong to this one. They arrive as gain_tx, then gain_rx, the reverse of their
// order in the struct.
int read_gd_v2_entry(Cursor in, int length, s_v2_ggs_channel_digital_config& ch) {
    if (int const status = read_v2_ggs_head(in, length, 2, ch, recv_u_ggs_channel_digital))
        return status;
    ch.gain_tx = in.byte();
    ch.gain_rx = in.byte();
    return CONVERT_OK;
}

// Common frame of both version 2 layouts: the count and entries, then the lines. The entry format
// is supplied by read_entry.
template <typename Config, typename ReadEntry>
int recv_v2_config(Cursor in, Config& c, ReadEntry read_entry) {
    // The smallest valid payload is a zero count followed by the line block, 10 bytes. Entries and
    // lines are still checked as they are read, since entries take up space too.
    if (!in.has(1 + LINE_BLOCK))
        return CONVERT_NOT_ENOUGHT_PAYLOAD_DATA;
    if (int const status = recv_v2_entries(in, c.channels_count, c.channels, read_entry))
        return status;
    return read_lines(in, c.line_config);
}

// Sends channels[0] whatever channels_count says, even zero. The 40 bytes are already even, so no
// padding is needed.
int trans_rd_config(const s_rd_config& c, u8* out, int space) {
    // One block: the wire has no count and every receiver reads one.
    if (space < RD_BLOCK)
        return CONVERT_NOT_ENOUGHT_MEMORY;
    write_rd_block(out, c.channels[0], c.line_config);
    return RD_BLOCK;
}

// Pads the payload and closes it with the line block.
int finish(const s_digital_lines_config& lines, u8* out, int at, int line_room, int space) {
    // line_room limits the line block alone, while space limits the whole padded payload. A
    // line_room below 9 makes trans_digital_lines fail, even when space itself would be enough.
    int const written = trans_digital_lines(&lines, out + at, line_room);
    if (written < 0)
        return written;
    // One enabled version 2 radio channel ends at offset 32; the lines bring it to 41, and padding
    // makes the payload 42 bytes.
    int const size = padded(at + written);
    if (size > space)
        return CONVERT_NOT_ENOUGHT_MEMORY;
    // The pad byte is cleared so that leftover buffer contents are not sent.
    if (size > at + written)
        out[at + written] = 0;
    return size;
}

// Writes count and wire, then the channels back to back, then the lines. On failure the buffer may
// already hold part of the payload, so only a non-negative result makes it usable.
int trans_gd_config(const s_gd_config& c, u8* out, int space) {
    if (space < 2)
        return CONVERT_NOT_ENOUGHT_MEMORY;
    int const n = c.channels_count;
    if (n > GD_CHANNELS_MAX)
        return CONVERT_BAD_PARAM;
    out[0] = static_cast<u8>(n);
    out[1] = c.wire;
    // Reserves the worst case before a channel is written: 2 header bytes, 9 line bytes and 32 per
    // channel. Two channels need 75 bytes of space even if their parameters are short.
    if (GD_CHANNEL_ROOM * n + 11 > space)
        return CONVERT_NOT_ENOUGHT_MEMORY;
    int at = 2;
    for (int i = 0; i < n; ++i) {
        int const written = trans_ggs_channel_digital(&c.channels[i], out + at, space - at);
        if (written < 0)
            return written;
        at += written;
    }
    return finish(c.line_config, out, at, space - at, space);
}

// Writes the count and one 3-byte entry per channel. Two channels take 1 + 6 = 7 bytes and are
// padded to 8; three take 10 and need no pad.
int trans_dcon_dig_config(const s_dcon_dig_config& c, u8* out, int space) {
    if (space < 1)
        return CONVERT_NOT_ENOUGHT_MEMORY;
    int const n = c.channels_count;
    if (n > DCON_CHANNELS_MAX)
        return CONVERT_BAD_PARAM;
    out[0] = static_cast<u8>(n);
    if (3 * n + 1 > space)
        return CONVERT_NOT_ENOUGHT_MEMORY;
    int at = 1;
    int failure = 0;
    for (int i = 0; i < n; ++i) {
        int const written = trans_dcon_channel_digital(&c.channels[i], out + at, space - at);
        // A failed channel doesn't stop the loop and doesn't move the offset, so the next one is
        // written in its place. If several fail, the code of the last is returned.
        if (written < 0)
            failure = written;
        else
            at += written;
    }
    if (failure)
        return failure;
    int const size = padded(at);
    if (size > space)
        return CONVERT_NOT_ENOUGHT_MEMORY;
    if (size > at)
        out[at] = 0;
    return size;
}

// Writes a count, length-prefixed entries and the line block. The check against the full-size
// payload comes first, so the entries below need no room checks of their own.
int trans_rd_v2_config(const s_rd_v2_config& c, u8* out, int space) {
    if (space < RD_V2_MIN_SPACE)
        return CONVERT_NOT_ENOUGHT_MEMORY;
    int const n = c.channels_count;
    if (n > V2_CHANNELS_MAX)
        return CONVERT_BAD_PARAM;
    int at = 0;
    out[at++] = static_cast<u8>(n);
    for (int i = 0; i < n; ++i) {
        if (!c.channels[i].enable) {
            // A disabled channel still takes one zero length byte. This keeps the position of
            // later channels, so channel 1 stays channel 1 when channel 0 is off.
            out[at++] = 0;
            continue;
        }
        out[at++] = RD_V2_BLOCK;
        write_rd_v2_block(out + at, c.channels[i]);
        at += RD_V2_BLOCK;
    }
    // The line block's room leaves out the minimum, as the units' own transmitter does.
    return finish(c.line_config, out, at, space - RD_V2_MIN_SPACE, space);
}

// The buffer is checked in two steps: under 10 bytes fails before the count is looked at, while
// from 10 to 73 bytes a bad count is reported ahead of the lack of room.
int trans_gd_v2_config(const s_gd_v2_config& c, u8* out, int space) {
    if (space < 1 + LINE_BLOCK)
        return CONVERT_NOT_ENOUGHT_MEMORY;
    int const n = c.channels_count;
    if (n > V2_CHANNELS_MAX)
        return CONVERT_BAD_PARAM;
    out[0] = static_cast<u8>(n);
    if (space < GD_V2_MIN_SPACE)
        return CONVERT_NOT_ENOUGHT_MEMORY;
    int const at = trans_v2_entries(c.channels, n, out, space, trans_v2_ggs_channel_digital);
    if (at < 0)
        return at;
    // Unlike the radio variant, the line block is offered all the space left after the entries.
    return finish(c.line_config, out, at, space - at, space);
}

void dump_lines(DumpText& text, const char* member, const s_digital_lines_config& lines) {
    for (int i = 0; i < DIGITAL_LINES; ++i) {
        // A float passed through a variable argument list becomes a double anyway; the cast only
        // makes this explicit.
        text.line(".%s.line_config[%d].line_echo_threshold: %4.4f,\n", member, i,
                  static_cast<double>(lines[i].line_echo_threshold));
        text.line(".%s.line_config[%d].line_control: %d,\n", member, i, lines[i].line_control);
    }
}

// Lets the GGS formatter write straight into the free tail of the text, then advances by its
// result so that the next line follows on. The channel is a union, so type has to be the call type
// stored beside it.
void dump_ggs(DumpText& text, const char* prefix, const u_ggs_digital_channel& channel, int type) {
    text.advance(sprintf_ggs_digital_channel(text.end(), text.room(), &channel, type, prefix));
}

void dump_rd_config(DumpText& text, const s_rd_config& c) {
    text.line(".rd_config.channels_count: %d,\n", c.channels_count);
    // The loop is bounded by the array as well as by the count, because the dump prints the record
    // as it finds it. A count of 5 is printed as 5, but only the existing channel is listed.
    for (int i = 0; i < c.channels_count && i < RD_CHANNELS_MAX; ++i) {
        const s_rd_channel_config& ch = c.channels[i];
        text.line("rd_config.channels[%d].radio_type    : %d,\n", i, ch.radio_type);
        text.line("rd_config.channels[%d].radio_conn    : %d,\n", i, ch.radio_conn);
        text.line("rd_config.channels[%d].radio_call    : %d,\n", i, ch.radio_call);
        text.line("rd_config.channels[%d].rc_state      : %d,\n", i, ch.rc_state);
        text.line("rd_config.channels[%d].vad_timeout   : %d,\n", i, ch.vad_timeout);
        text.line("rd_config.channels[%d].vad_window    : %d,\n", i, ch.vad_window);
        text.line("rd_config.channels[%d].vad_det_level : %d,\n", i, ch.vad_det_level);
        text.line("rd_config.channels[%d].detector_level: %d,\n", i, ch.detector_level);
        text.line("rd_config.channels[%d].signal_level  : %d,\n", i, ch.signal_level);
        text.line("rd_config.channels[%d].flag_rc_mode  : %d,\n", i, ch.flag_rc_mode);
        text.line("rd_config.channels[%d].flag_ptt_prio : %d,\n", i, ch.flag_ptt_prio);
        text.line("rd_config.channels[%d].flag_sql_prio : %d,\n", i, ch.flag_sql_prio);
        text.line("rd_config.channels[%d].flag_wire     : %d,\n", i, ch.flag_wire);
        text.line("rd_config.channels[%d].flag_ng       : %d,\n", i, ch.flag_ng);
        text.line("rd_config.channels[%d].flag_agc_rx   : %d,\n", i, ch.flag_agc_rx);
        // The cast makes the argument fit %lu whatever type u32 is built on.
        text.line("rd_config.channels[%d].delay_rx      : %lu,\n", i,
                  static_cast<unsigned long>(ch.delay_rx));
        text.line("rd_config.channels[%d].delay_tx      : %lu,\n", i,
                  static_cast<unsigned long>(ch.delay_tx));
        text.line("rd_config.channels[%d].snr           : %4.2f,\n", i,
                  static_cast<double>(ch.snr));
    }
    dump_lines(text, "rd_config", c.line_config);
}

void dump_rd_v2_config(DumpText& text, const s_rd_v2_config& c) {
    text.line(".rd_v2_config.channels_count: %d,\n", c.channels_count);
    for (int i = 0; i < c.channels_count && i < V2_CHANNELS_MAX; ++i) {
        const s_rd_v2_channel_config& ch = c.channels[i];
        // Disabled channels are listed as well, with whatever values the record holds, so check
        // enable before relying on the lines below it.
        text.line("rd_v2_config.channels[%d].enable        : %d,\n", i, ch.enable);
        text.line("rd_v2_config.channels[%d].flag_rc_mode  : %d,\n", i, ch.flag_rc_mode);
        text.line("rd_v2_config.channels[%d].flag_ptt_prio : %d,\n", i, ch.flag_ptt_prio);
        text.line("rd_v2_config.channels[%d].flag_sql_prio : %d,\n", i, ch.flag_sql_prio);
        text.line("rd_v2_config.channels[%d].flag_wire     : %d,\n", i, ch.flag_wire);
        text.line("rd_v2_config.channels[%d].flag_agc_rx   : %d,\n", i, ch.flag_agc_rx);
        text.line("rd_v2_config.channels[%d].flag_ng       : %d,\n", i, ch.flag_ng);
        text.line("rd_v2_config.channels[%d].snr           : %4.2f,\n", i,
                  static_cast<double>(ch.snr));
        text.line("rd_v2_config.channels[%d].delay_rx      : %lu,\n", i,
                  static_cast<unsigned long>(ch.delay_rx));
        text.line("rd_v2_config.channels[%d].delay_tx      : %lu,\n", i,
                  static_cast<unsigned long>(ch.delay_tx));
        text.line("rd_v2_config.channels[%d].radio_call    : %d,\n", i, ch.radio_call);
        text.line("rd_v2_config.channels[%d].rc_state      : %d,\n", i, ch.rc_state);
        text.line("rd_v2_config.channels[%d].vad_timeout   : %d,\n", i, ch.vad_timeout);
        text.line("rd_v2_config.channels[%d].vad_window    : %d,\n", i, ch.vad_window);
        text.line("rd_v2_config.channels[%d].vad_det_level : %d,\n", i, ch.vad_det_level);
        text.line("rd_v2_config.channels[%d].detector_level: %d,\n", i, ch.detector_level);
        text.line("rd_v2_config.channels[%d].signal_level  : %d,\n", i, ch.signal_level);
        text.line("rd_v2_config.channels[%d].gain_tx       : %d,\n", i, ch.gain_tx);
        text.line("rd_v2_config.channels[%d].gain_rx       : %d,\n", i, ch.gain_rx);
        text.line("rd_v2_config.channels[%d].gain_sh       : %d,\n", i, ch.gain_sh);
    }
    dump_lines(text, "rd_v2_config", c.line_config);
}

void dump_gd_config(DumpText& text, const s_gd_config& c) {
    text.line(".gd_config.channels_count: %d,\n", c.channels_count);
    text.line(".gd_config.wire: %d,\n", c.wire);
    for (int i = 0; i < c.channels_count && i < GD_CHANNELS_MAX; ++i) {
        char prefix[64];
        // The prefix is built once and shared by the channel's own lines and the GGS formatter, so
        // both name the same channel.
        std::snprintf(prefix, sizeof prefix, ".gd_config.channels[%d]", i);
        text.line("%s.ggs_type_call    : %d,\n", prefix, c.channels[i].ggs_type_call);
        dump_ggs(text, prefix, c.channels[i].channel, c.channels[i].ggs_type_call);
    }
    dump_lines(text, "gd_config", c.line_config);
}

void dump_gd_v2_config(DumpText& text, const s_gd_v2_config& c) {
    text.line(".gd_v2_config.channels_count: %d,\n", c.channels_count);
    for (int i = 0; i < c.channels_count && i < V2_CHANNELS_MAX; ++i) {
        const s_v2_ggs_channel_digital_config& ch = c.channels[i];
        char prefix[64];
        // The longest result, .gd_v2_config.channels[1], has 25 characters and fits the buffer
        // easily.
        std::snprintf(prefix, sizeof prefix, ".gd_v2_config.channels[%d]", i);
        text.line("%s.enable  : %d,\n", prefix, ch.enable);
        text.line("%s.wire    : %d,\n", prefix, ch.wire);
        text.line("%s.ggs_type_call    : %d,\n", prefix, ch.ggs_type_call);
        text.line("%s.gain_tx    : %d,\n", prefix, ch.gain_tx);
        text.line("%s.gain_rx    : %d,\n", prefix, ch.gain_rx);
        dump_ggs(text, prefix, ch.channel, ch.ggs_type_call);
    }
    dump_lines(text, "gd_v2_config", c.line_config);
}

void dump_dcon_dig_config(DumpText& text, const s_dcon_dig_config& c) {
    text.line(".dcon_dig_config.channels_count: %d,\n", c.channels_count);
    for (int i = 0; i < c.channels_count && i < DCON_CHANNELS_MAX; ++i)
        text.line("dcon_dig_config.channels[%d].type_signal    : %d,\n", i,
                  c.channels[i].type_signal);
}

} // namespace

// Entry point for version 1 payloads. The prologue comes first because the switch depends on the
// record's stateMode; a mode outside the three cases gives CONVERT_BAD_MODE without a byte being
// parsed.
int convert_recv_digital_config(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                                u8* payload, int length, s_data_cmd* record) {
    if (int const status = recv_prologue(row, state, src, dst, payload, record))
        return status;
    if (length < 0)
        return CONVERT_NOT_ENOUGHT_PAYLOAD_DATA;
    Cursor const in(payload, length);
    switch (record->stateMode) {
    case PROTO_STATE_RADIO:
        return recv_rd_config(in, record->rd_config);
    case PROTO_STATE_GGS:
        return recv_gd_config(in, record->gd_config);
    case PROTO_STATE_DCON:
        return recv_dcon_dig_config(in, record->dcon_dig_config);
    default:
        return CONVERT_BAD_MODE;
    }
}

int convert_recv_v2_digital_config(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                                   u8* payload, int length, s_data_cmd* record) {
    if (int const status = recv_prologue(row, state, src, dst, payload, record))
        return status;
    // The fallback passes the original arguments on, so the prologue runs a second time inside the
    // version 1 function.
    if (!v2_layout(*record))
        return convert_recv_digital_config(row, state, src, dst, payload, length, record);
    Cursor const in(payload, length);
    if (record->stateMode == PROTO_STATE_RADIO)
        return recv_v2_config(in, record->rd_v2_config, read_rd_v2_entry);
    // Whatever mode other than radio v2_layout lets through is read as GGS; a new version 2 mode
    // would need its own branch above.
    return recv_v2_config(in, record->gd_v2_config, read_gd_v2_entry);
}

// Here length is the room in payload, not the size of a message. The result is the number of bytes
// to send or a negative code.
int convert_trans_digital_config(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                                 u8* payload, int length, s_data_cmd* record) {
    if (int const status = trans_prologue(row, state, src, dst, payload, record))
        return status;
    switch (record->stateMode) {
    case PROTO_STATE_RADIO:
        return trans_rd_config(record->rd_config, payload, length);
    case PROTO_STATE_GGS:
        return trans_gd_config(record->gd_config, payload, length);
    case PROTO_STATE_DCON:
        return trans_dcon_dig_config(record->dcon_dig_config, payload, length);
    default:
        return CONVERT_BAD_MODE;
    }
}

// Makes the same choice as convert_recv_v2_digital_config. The two must stay in step, or a record
// would be sent in one layout and read back in another.
int convert_trans_v2_digital_config(const s_proto_transiver_event* row, u16* state, u8* src,
                                    u8* dst, u8* payload, int length, s_data_cmd* record) {
    if (int const status = trans_prologue(row, state, src, dst, payload, record))
        return status;
    if (!v2_layout(*record))
        return convert_trans_digital_config(row, state, src, dst, payload, length, record);
    if (record->stateMode == PROTO_STATE_RADIO)
        return trans_rd_v2_config(record->rd_v2_config, payload, length);
    return trans_gd_v2_config(record->gd_v2_config, payload, length);
}

int recv_digital_lines(s_digital_lines_config* lines, const u8* bytes, int length) {
    if (!lines || !bytes)
        return CONVERT_BAD_PARAM;
    if (length < LINE_BLOCK)
        return CONVERT_NOT_ENOUGHT_PAYLOAD_DATA;
    (*lines)[0].line_echo_threshold = get_float(bytes);
    (*lines)[1].line_echo_threshold = get_float(bytes + 4);
    (*lines)[0].line_control = bit_flag(bytes[8], 0);
    (*lines)[1].line_control = bit_flag(bytes[8], 1);
    return CONVERT_OK;
}

// Inverse of recv_digital_lines. Missing pointers and too little room all give CONVERT_ERROR,
// where the reader tells the two cases apart. The result is the block's size, which finish adds to
// its offset.
int trans_digital_lines(const s_digital_lines_config* lines, u8* buffer, int space) {
    if (!lines || !buffer || space < LINE_BLOCK)
        return CONVERT_ERROR;
    put_float(buffer, (*lines)[0].line_echo_threshold);
    put_float(buffer + 4, (*lines)[1].line_echo_threshold);
    buffer[8] = static_cast<u8>(flag_bit((*lines)[0].line_control, 0) |
                                flag_bit((*lines)[1].line_control, 1));
    return LINE_BLOCK;
}

int recv_dcon_channel_digital(s_dcon_channel_digital_config* channel, int type, const u8* body,
                              int length) {
    (void)length;
    if (!channel || !body)
        return CONVERT_ERROR;
    // The type is stored before it is judged, so a rejected value remains in the channel and can
    // still be seen in a dump.
    channel->type_signal = static_cast<u16>(type);
    return known_signal(type) ? CONVERT_OK : CONVERT_BAD_PARAM;
}

int trans_dcon_channel_digital(const s_dcon_channel_digital_config* channel, u8* buffer,
                               int space) {
    // Asks for GGS_MIN_SPACE, 32 bytes, although only 3 are written. In trans_dcon_dig_config the
    // third entry starts at offset 7, so a full configuration needs a payload buffer of at least
    // 39 bytes.
    if (!channel || !buffer || space < GGS_MIN_SPACE)
        return CONVERT_ERROR;
    if (!known_signal(channel->type_signal))
        return CONVERT_BAD_PARAM;
    put16(buffer, channel->type_signal);
    // The body length is zero: this side sends no body, while recv_dcon_dig_config accepts one and
    // skips it.
    buffer[2] = 0;
    return 3;
}

int trans_ggs_channel_digital(const s_ggs_channel_digital_config* channel, u8* buffer, int space) {
    // The 3 is the head in front of the parameters: a two-byte call type and a length byte. The
    // wire byte is sent once for the whole payload by trans_gd_config.
    int const size = trans_ggs_parameters(channel, buffer, space, 3, trans_u_ggs_channel_digital);
    return size > space ? CONVERT_NOT_ENOUGHT_MEMORY : size;
}

int trans_v2_ggs_channel_digital(const s_v2_ggs_channel_digital_config* channel, u8* buffer,
                                 int space) {
    // The head is 4 bytes here, as each version 2 channel carries its own wire byte ahead of type
    // and length. The result counts from that wire byte and leaves out the entry's own length
    // prefix.
    int const head = trans_ggs_parameters(channel, buffer, space, 4, trans_u_ggs_channel_digital);
    if (head < 0)
        return head;
    buffer[0] = channel->wire;
    if (head + 2 > space)
        return CONVERT_NOT_ENOUGHT_MEMORY;
    // The gains follow the parameters directly, gain_tx first, in the order read_gd_v2_entry takes
    // them.
    buffer[head] = channel->gain_tx;
    buffer[head + 1] = channel->gain_rx;
    return head + 2;
}

// Chooses the dump by the record's own stateMode and stateProtocol, so these must describe the
// member that was filled. DCON has one layout for all versions and is tested without one; a
// combination that matches no branch adds no text here.
int sprintf_digital_config(char* buffer, long size, const s_data_cmd* record, int flags) {
    return dump_member(buffer, size, record, flags, [](DumpText& text, const s_data_cmd& r) {
        bool const v1 = r.stateProtocol == PROTO_VERSION_1;
        bool const v2 = r.stateProtocol == PROTO_VERSION_2;
        if (r.stateMode == PROTO_STATE_RADIO && v1)
            dump_rd_config(text, r.rd_config);
        else if (r.stateMode == PROTO_STATE_RADIO && v2)
            dump_rd_v2_config(text, r.rd_v2_config);
        else if (r.stateMode == PROTO_STATE_GGS && v1)
            dump_gd_config(text, r.gd_config);
        else if (r.stateMode == PROTO_STATE_GGS && v2)
            dump_gd_v2_config(text, r.gd_v2_config);
        else if (r.stateMode == PROTO_STATE_DCON)
            dump_dcon_dig_config(text, r.dcon_dig_config);
    });
}
