/*
 * Translates short unit messages between an s_data_cmd record and their wire form, which is a
 * 16-bit state word, packed source and destination bytes and a small payload, and prints the same
 * record members as text. The trans message converters fill the header and payload from the record
 * and return the payload size, while the recv ones fill the record and return CONVERT_OK. Both
 * directions run a prologue that checks pointers and handles the header, then a size check, and
 * only then a small lambda that knows the payload layout. Nothing is kept between calls, so the
 * record and the caller's buffers hold the whole state.
 */
#include "radio/serial/BasicPayloads.h"

#include "radio/serial/Dump.h"
#include "radio/serial/Wire.h"

using namespace unitbus;

namespace {

// Version 2 carries the destination as the index of its single mask bit.
u8 dst_index(u8 mask) {
    // Zero is both the gateway's index and the answer for a mask that is none of these three, so a
    // caller that must tell them apart has to compare the mask with PROTO_ADDR_LGW itself, as
    // trans_prologue does.
    switch (mask) {
    case PROTO_ADDR_RGW:
        return 1;
    case PROTO_ADDR_DLI:
        return 2;
    case PROTO_ADDR_ALI:
        return 3;
    default:
        return 0;
    }
}

// Inverse of dst_index for received version 2 headers: index 2 becomes mask 4. The index comes
// from a four-bit field, so 4 to 15 can arrive and give an empty mask instead of a bit outside the
// four stations.
u8 dst_mask(unsigned index) {
    return index < 4 ? static_cast<u8>(1u << index) : 0;
}

// A member that exists only for radio, GGS and DCON channels.
bool known_mode(const s_data_cmd& record) {
    // Relies on the order of the mode values: whatever is up to PROTO_STATE_DCON passes. The mode
    // field on the wire is four bits wide, so a received record can hold values beyond it.
    return record.stateMode <= PROTO_STATE_DCON;
}

// The request codes whose data is one echo power float; both converters and the text dump use this
// test, so a new code with other data needs its own branch in each of them.
bool echo_request(unsigned code) {
    return code >= 1 && code <= 3;
}

} // namespace

namespace unitbus {

// Common path for receiving a payload with a known minimum size. The header fields are stored in
// the record before the size is checked, so after a short payload the record has a new header but
// its old message member.
int recv_fixed(const s_proto_transiver_event* row, const u16* state, const u8* src, const u8* dst,
               const u8* payload, int length, s_data_cmd* record, int need, Reader read) {
    // The test works because CONVERT_OK is zero; any other status ends the conversion.
    if (int const status = recv_prologue(row, state, src, dst, payload, record))
        return status;
    // A longer payload is accepted and its tail ignored, which lets a unit append fields without
    // breaking this side.
    if (length < need)
        return CONVERT_NOT_ENOUGHT_PAYLOAD_DATA;
    // The reader gets the real length as well, for messages such as the gateway configuration
    // whose later fields are optional.
    read(payload, length, *record);
    return CONVERT_OK;
}

// Common path for sending a payload of fixed size. On success the result is the number of payload
// bytes, so the size given here must cover everything the writer touches.
int trans_fixed(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst, u8* payload,
                int length, const s_data_cmd* record, int size, Writer write) {
    if (int const status = trans_prologue(row, state, src, dst, payload, record))
        return status;
    // By now the state, source and destination have been written; a caller that gets this status
    // must not send them.
    if (length < size)
        return CONVERT_NOT_ENOUGHT_MEMORY;
    // Clears the whole payload first, so bytes that a writer leaves alone go out as zero and not
    // as leftovers from the caller's buffer.
    std::memset(payload, 0, size);
    write(payload, *record);
    return size;
}

// Flag k is tied to bit k, so the order of the array is part of the wire format. The count must
// not exceed the width of the field the result is stored in, or the upper flags are cut off.
unsigned pack_flags(const u8* flags, int count) {
    unsigned bits = 0;
    for (int k = 0; k < count; ++k)
        bits |= flag_bit(flags[k], k);
    return bits;
}

// Assigns each of the count entries, clear bits included, so flags from an earlier message do not
// survive. Bits at or above count are ignored.
void unpack_flags(unsigned bits, u8* flags, int count) {
    for (int k = 0; k < count; ++k)
        flags[k] = bit_flag(bits, k);
}

// The row is only checked for null here; its contents play no part in reading the header.
int recv_prologue(const s_proto_transiver_event* row, const u16* state, const u8* src,
                  const u8* dst, const u8* payload, s_data_cmd* record) {
    if (!row || !state || !src || !dst || !payload || !record)
        return CONVERT_ERROR;
    // The flags must be read first: convert_recv_src_dst looks at stateProtocol to decide how the
    // destination is coded, and would otherwise use the version of the previous message.
    convert_recv_flags(state, record);
    convert_recv_src_dst(src, dst, record);
    return CONVERT_OK;
}

// Both checks come before the first write, so a refused call leaves state, source and destination
// untouched. Running it twice on the same record gives the same header, which the converters that
// check the mode before calling trans_fixed depend on.
int trans_prologue(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                   const u8* payload, const s_data_cmd* record) {
    if (!row || !state || !src || !dst || !payload || !record)
        return CONVERT_ERROR;
    // Version 2 can only address one station; a mask of several would reach the gateway.
    if (record->stateProtocol == PROTO_VERSION_2 && dst_index(record->dstAddr) == 0 &&
        record->dstAddr != PROTO_ADDR_LGW)
        return CONVERT_BAD_PARAM;
    *state = 0;
    *src = 0;
    *dst = 0;
    // Keeps the low byte of the state, which is why the word was set to zero just above.
    convert_trans_flags(state, record);
    convert_trans_src_dst(src, dst, record);
    return CONVERT_OK;
}

} // namespace unitbus

// Splits the upper byte of the state: bit 15 is the master flag, bits 12 to 14 the protocol
// version, bits 8 to 11 the mode. For example 0x9200 gives master 1, version 1 and mode 2. The low
// byte is not looked at.
int convert_recv_flags(const u16* state, s_data_cmd* record) {
    if (!state || !record)
        return CONVERT_ERROR;
    record->stateMaster = *state >> 15 & 1;
    record->stateProtocol = *state >> 12 & 7;
    record->stateMode = *state >> 8 & 15;
    return CONVERT_OK;
}

// Each byte holds the address in its low four bits and the channel in its high four, so source
// 0x35 is address 5, channel 3. The record's stateProtocol must already be set.
int convert_recv_src_dst(const u8* src, const u8* dst, s_data_cmd* record) {
    if (!src || !dst || !record)
        return CONVERT_ERROR;
    record->srcAddr = *src & 15;
    record->srcChannel = *src >> 4;
    record->dstChannel = *dst >> 4;
    // In version 2 a destination byte of 0x22 is index 2 and becomes mask 4; in other versions the
    // low four bits are the mask itself, so several stations can be addressed at once.
    record->dstAddr = record->stateProtocol == PROTO_VERSION_2 ? dst_mask(*dst & 15) : *dst & 15;
    return CONVERT_OK;
}

// Replaces the upper byte of the state and preserves the lower one. Master 1, version 2 and mode 3
// over a state of 0x0041 give 0xA341. Values wider than their field are masked, not refused.
int convert_trans_flags(u16* state, const s_data_cmd* record) {
    if (!state || !record)
        return CONVERT_ERROR;
    *state = static_cast<u16>((*state & 0xFF) | (record->stateMaster & 1) << 15 |
                              (record->stateProtocol & 7) << 12 | (record->stateMode & 15) << 8);
    return CONVERT_OK;
}

// Packs address and channel into one byte each: address 5 with channel 3 gives 0x35. Only four
// bits of each are kept, so a channel of 18 would go out as 2.
int convert_trans_src_dst(u8* src, u8* dst, const s_data_cmd* record) {
    if (!src || !dst || !record)
        return CONVERT_ERROR;
    // A version 2 mask without an index turns into 0 here without an error. The refusal is in
    // trans_prologue, so a direct caller has to check the mask itself.
    u8 const code =
        record->stateProtocol == PROTO_VERSION_2 ? dst_index(record->dstAddr) : record->dstAddr;
    *src = static_cast<u8>((record->srcAddr & 15) | (record->srcChannel & 15) << 4);
    *dst = static_cast<u8>((code & 15) | (record->dstChannel & 15) << 4);
    return CONVERT_OK;
}

// For messages that are a header only: the size is 0 and the writer does nothing. The payload
// pointer must still not be null, because the prologue checks it.
int convert_trans_dummy(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                        u8* payload, int length, s_data_cmd* record) {
    return trans_fixed(row, state, src, dst, payload, length, record, 0,
                       [](u8*, const s_data_cmd&) {});
}

// Takes the header and ignores any payload, whatever its length.
int convert_recv_dummy(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                       u8* payload, int length, s_data_cmd* record) {
    (void)length;
    return recv_prologue(row, state, src, dst, payload, record);
}

// One byte of data in a two-byte payload; the second byte is the zero left by trans_fixed.
int convert_trans_id(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst, u8* payload,
                     int length, s_data_cmd* record) {
    return trans_fixed(row, state, src, dst, payload, length, record, 2,
                       [](u8* p, const s_data_cmd& r) { p[0] = r.id.id; });
}

// Asks for both bytes although only the first carries data, to match the size that is sent.
int convert_recv_id(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst, u8* payload,
                    int length, s_data_cmd* record) {
    return recv_fixed(row, state, src, dst, payload, length, record, 2,
                      [](const u8* p, int, s_data_cmd& r) { r.id.id = p[0]; });
}

// Same layout as the id message: the value, then a zero byte.
int convert_trans_number(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                         u8* payload, int length, s_data_cmd* record) {
    return trans_fixed(row, state, src, dst, payload, length, record, 2,
                       [](u8* p, const s_data_cmd& r) { p[0] = r.number.number; });
}

int convert_recv_number(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                        u8* payload, int length, s_data_cmd* record) {
    return recv_fixed(row, state, src, dst, payload, length, record, 2,
                      [](const u8* p, int, s_data_cmd& r) { r.number.number = p[0]; });
}

// The payload depends on the mode, so the prologue runs first to rule out a null record before
// stateMode is read.
int convert_trans_channel(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                          u8* payload, int length, s_data_cmd* record) {
    if (int const status = trans_prologue(row, state, src, dst, payload, record))
        return status;
    // A radio unit has no channel number to send, so the message is a header with no payload; 0 is
    // a valid size here, not a failure.
    if (record->stateMode == PROTO_STATE_RADIO)
        return 0;
    if (record->stateMode == PROTO_STATE_NONE || !known_mode(*record))
        return CONVERT_BAD_MODE;
    // Repeats the prologue, which rebuilds the same header.
    return trans_fixed(row, state, src, dst, payload, length, record, 2,
                       [](u8* p, const s_data_cmd& r) { p[0] = r.channel.channel; });
}

// Mirror of convert_trans_channel. The mode tested is the one just decoded from the state word,
// not one the caller put in the record.
int convert_recv_channel(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                         u8* payload, int length, s_data_cmd* record) {
    if (int const status = recv_prologue(row, state, src, dst, payload, record))
        return status;
    if (record->stateMode == PROTO_STATE_RADIO) {
        // Radio messages come without a payload, so the channel is set explicitly and the length
        // is not checked.
        record->channel.channel = 0;
        return CONVERT_OK;
    }
    if (record->stateMode == PROTO_STATE_NONE || !known_mode(*record))
        return CONVERT_BAD_MODE;
    return recv_fixed(row, state, src, dst, payload, length, record, 2,
                      [](const u8* p, int, s_data_cmd& r) { r.channel.channel = p[0]; });
}

// Unlike the plain channel message, radio mode sends the full two bytes here, interface first, and
// PROTO_STATE_NONE has no refusal of its own.
int convert_trans_select_channel(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                                 u8* payload, int length, s_data_cmd* record) {
    if (int const status = trans_prologue(row, state, src, dst, payload, record))
        return status;
    if (!known_mode(*record))
        return CONVERT_BAD_MODE;
    return trans_fixed(row, state, src, dst, payload, length, record, 2,
                       [](u8* p, const s_data_cmd& r) {
                           p[0] = r.select_channel.select_interface;
                           p[1] = r.select_channel.select_channel;
                       });
}

int convert_recv_select_channel(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                                u8* payload, int length, s_data_cmd* record) {
    if (int const status = recv_prologue(row, state, src, dst, payload, record))
        return status;
    if (!known_mode(*record))
        return CONVERT_BAD_MODE;
    return recv_fixed(row, state, src, dst, payload, length, record, 2,
                      [](const u8* p, int, s_data_cmd& r) {
                          // This field is not on the wire; clearing it keeps a value from an
                          // earlier use of the record from looking like received data.
                          r.select_channel.channel = 0;
                          r.select_channel.select_interface = p[0];
                          r.select_channel.select_channel = p[1];
                      });
}

// The fields follow each other without padding: id at 0, two versions at 1 and 3, the channel
// count at 5, then four more 16-bit values from 6 to 13, which makes 14 bytes. The 16-bit values
// at odd offsets are why they go through put16 and not through a struct overlay.
int convert_trans_get_config(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                             u8* payload, int length, s_data_cmd* record) {
    return trans_fixed(row, state, src, dst, payload, length, record, 14,
                       [](u8* p, const s_data_cmd& r) {
                           auto const& c = r.gateway_config;
                           p[0] = c.id;
                           put16(p + 1, c.major_version);
                           put16(p + 3, c.minor_version);
                           p[5] = c.channels_count;
                           put16(p + 6, c.major_boot_version);
                           put16(p + 8, c.minor_boot_version);
                           put16(p + 10, c.major_sub_system_version);
                           put16(p + 12, c.minor_sub_system_version);
                       });
}

int convert_recv_get_config(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                            u8* payload, int length, s_data_cmd* record) {
    // Only the first six bytes are required, although this side sends 14.
    return recv_fixed(row, state, src, dst, payload, length, record, 6,
                      [](const u8* p, int length, s_data_cmd& r) {
                          auto& c = r.gateway_config;
                          c.id = p[0];
                          c.major_version = get16(p + 1);
                          c.minor_version = get16(p + 3);
                          c.channels_count = p[5];
                          // Older units send only the first six bytes.
                          bool const full = length >= 14;
                          // The four later fields are taken together or not at all: a 13-byte
                          // payload gives zeros for each, even though some of their bytes arrived.
                          // Writing zeros also removes values of a unit read earlier into the same
                          // record.
                          c.major_boot_version = full ? get16(p + 6) : 0;
                          c.minor_boot_version = full ? get16(p + 8) : 0;
                          c.major_sub_system_version = full ? get16(p + 10) : 0;
                          c.minor_sub_system_version = full ? get16(p + 12) : 0;
                      });
}

// Three data bytes in a four-byte payload; the last one stays zero.
int convert_trans_remote_keep_alive(const s_proto_transiver_event* row, u16* state, u8* src,
                                    u8* dst, u8* payload, int length, s_data_cmd* record) {
    return trans_fixed(row, state, src, dst, payload, length, record, 4,
                       [](u8* p, const s_data_cmd& r) {
                           p[0] = r.remote_keep_alive.state;
                           p[1] = r.remote_keep_alive.mode;
                           p[2] = r.remote_keep_alive.id;
                       });
}

int convert_recv_remote_keep_alive(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                                   u8* payload, int length, s_data_cmd* record) {
    return recv_fixed(row, state, src, dst, payload, length, record, 4,
                      [](const u8* p, int, s_data_cmd& r) {
                          r.remote_keep_alive.state = p[0];
                          r.remote_keep_alive.mode = p[1];
                          r.remote_keep_alive.id = p[2];
                      });
}

// The flag arrays are sent as bit sets: one byte each for power and interface faults, and 16 bits
// each for lost and faulty sound signals.
int convert_trans_analog_hw_state(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                                  u8* payload, int length, s_data_cmd* record) {
    return trans_fixed(row, state, src, dst, payload, length, record, 10,
                       [](u8* p, const s_data_cmd& r) {
                           auto const& h = r.ahw_state;
                           put16(p, h.processor_load);
                           p[2] = h.voltage_primary_power;
                           p[3] = h.voltage_secondary_power;
                           p[4] = static_cast<u8>(pack_flags(h.fault_power, 2));
                           p[5] = static_cast<u8>(pack_flags(h.fault_interface, 4));
                           // The two sound fields are 16 bits wide, so AHW_SOUND_SIGNALS must not
                           // grow beyond 16 without a change of layout on both sides.
                           put16(p + 6, pack_flags(h.lose_sound, AHW_SOUND_SIGNALS));
                           put16(p + 8, pack_flags(h.fault_sound, AHW_SOUND_SIGNALS));
                       });
}

// The offsets and flag counts must stay equal to those in convert_trans_analog_hw_state; a
// difference would shift faults to other signals without any error.
int convert_recv_analog_hw_state(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                                 u8* payload, int length, s_data_cmd* record) {
    return recv_fixed(row, state, src, dst, payload, length, record, 10,
                      [](const u8* p, int, s_data_cmd& r) {
                          auto& h = r.ahw_state;
                          h.processor_load = get16(p);
                          h.voltage_primary_power = p[2];
                          h.voltage_secondary_power = p[3];
                          unpack_flags(p[4], h.fault_power, 2);
                          unpack_flags(p[5], h.fault_interface, 4);
                          unpack_flags(get16(p + 6), h.lose_sound, AHW_SOUND_SIGNALS);
                          unpack_flags(get16(p + 8), h.fault_sound, AHW_SOUND_SIGNALS);
                      });
}

// Three bytes of flags and a zero byte to fill four.
int convert_trans_digital_hw_state(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                                   u8* payload, int length, s_data_cmd* record) {
    return trans_fixed(row, state, src, dst, payload, length, record, 4,
                       [](u8* p, const s_data_cmd& r) {
                           p[0] = static_cast<u8>(pack_flags(r.dhw_state.fault_power, 2));
                           p[1] = static_cast<u8>(pack_flags(r.dhw_state.fault_codec, 3));
                           p[2] = static_cast<u8>(pack_flags(r.dhw_state.fault_line, 3));
                       });
}

int convert_recv_digital_hw_state(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                                  u8* payload, int length, s_data_cmd* record) {
    // Needs only the three bytes that carry flags, so a message without the closing zero byte is
    // accepted too.
    return recv_fixed(row, state, src, dst, payload, length, record, 3,
                      [](const u8* p, int, s_data_cmd& r) {
                          unpack_flags(p[0], r.dhw_state.fault_power, 2);
                          unpack_flags(p[1], r.dhw_state.fault_codec, 3);
                          unpack_flags(p[2], r.dhw_state.fault_line, 3);
                      });
}

// The payload is a 16-bit request code, one byte with the size of the data, and the data itself,
// here a four-byte float.
int convert_trans_digital_set_info(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                                   u8* payload, int length, s_data_cmd* record) {
    if (int const status = trans_prologue(row, state, src, dst, payload, record))
        return status;
    // Decides only which error wins: below 3 bytes the space is reported even for a bad code,
    // while from 3 to 7 bytes a bad code is reported first and a good one fails on space in
    // trans_fixed.
    if (length < 3)
        return CONVERT_NOT_ENOUGHT_MEMORY;
    if (!echo_request(record->digital_set_info.request_code))
        return CONVERT_BAD_PARAM;
    return trans_fixed(row, state, src, dst, payload, length, record, 8,
                       [](u8* p, const s_data_cmd& r) {
                           put16(p, r.digital_set_info.request_code);
                           // Size of the float alone. With the three bytes before it the message
                           // takes 7 bytes, and the eighth of the payload is a zero that this size
                           // does not count.
                           p[2] = 4;
                           put_float(p + 3, r.digital_set_info.echo_power.power);
                       });
}

// Checks in steps, since the full length is known only after the size byte has been read. The
// request code is stored before it is judged, so the record keeps it even when the call is
// refused.
int convert_recv_digital_set_info(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                                  u8* payload, int length, s_data_cmd* record) {
    if (int const status = recv_prologue(row, state, src, dst, payload, record))
        return status;
    if (length < 3)
        return CONVERT_NOT_ENOUGHT_PAYLOAD_DATA;
    auto& info = record->digital_set_info;
    info.request_code = get16(payload);
    // One byte, so 0 to 255; adding 3 to it cannot overflow.
    int const data_size = payload[2];
    // A declared size of 4 needs 7 bytes, so the filler byte the sender adds may be absent. This
    // test comes before the code check, so a truncated message is reported as short whatever its
    // code is.
    if (length < data_size + 3)
        return CONVERT_NOT_ENOUGHT_PAYLOAD_DATA;
    if (!echo_request(info.request_code))
        return CONVERT_BAD_PARAM;
    // The float is read only if the declared data can hold it. With a smaller size the call still
    // succeeds and the power in the record stays as it was.
    if (data_size >= 4)
        info.echo_power.power = get_float(payload + 3);
    return CONVERT_OK;
}

int sprintf_id(char* buffer, long size, const s_data_cmd* record, int flags) {
    return dump_member(buffer, size, record, flags, [](DumpText& text, const s_data_cmd& r) {
        text.line("id.id      : %d,\n", r.id.id);
    });
}

// For a record received in radio mode this prints 0, which the converter sets because no channel
// is sent.
int sprintf_channel(char* buffer, long size, const s_data_cmd* record, int flags) {
    return dump_member(buffer, size, record, flags, [](DumpText& text, const s_data_cmd& r) {
        text.line("channel.channel: %d,\n", r.channel.channel);
    });
}

int sprintf_select_channel(char* buffer, long size, const s_data_cmd* record, int flags) {
    return dump_member(buffer, size, record, flags, [](DumpText& text, const s_data_cmd& r) {
        auto const& s = r.select_channel;
        // Not a wire field: after convert_recv_select_channel it reads 0, and the selection is in
        // the two lines below.
        text.line("select_channel.channel: %d,\n", s.channel);
        text.line("select_channel.select_interface: %d,\n", s.select_interface);
        text.line("select_channel.select_channel: %d,\n", s.select_channel);
    });
}

int sprintf_get_config(char* buffer, long size, const s_data_cmd* record, int flags) {
    return dump_member(buffer, size, record, flags, [](DumpText& text, const s_data_cmd& r) {
        auto const& c = r.gateway_config;
        text.line("gateway_config.id             : %d,\n", c.id);
        text.line("gateway_config.channels_count : %d,\n", c.channels_count);
        text.line("gateway_config.major_version  : %d,\n", c.major_version);
        text.line("gateway_config.minor_version  : %d,\n", c.minor_version);
        // Zeros in the boot and sub-system versions may mean an older unit that sent the short
        // form, not a real version 0.
        text.line("gateway_config.major_boot_version  : %d,\n", c.major_boot_version);
        text.line("gateway_config.minor_boot_version  : %d,\n", c.minor_boot_version);
        text.line("gateway_config.major_sub_system_version  : %d,\n", c.major_sub_system_version);
        text.line("gateway_config.minor_sub_system_version  : %d,\n", c.minor_sub_system_version);
    });
}

int sprintf_analog_hw_state(char* buffer, long size, const s_data_cmd* record, int flags) {
    return dump_member(buffer, size, record, flags, [](DumpText& text, const s_data_cmd& r) {
        auto const& h = r.ahw_state;
        text.line("ahw_state.processor_load: %d,\n", h.processor_load);
        text.line("ahw_state.voltage_primary_power: %d,\n", h.voltage_primary_power);
        text.line("ahw_state.voltage_secondary_power: %d,\n", h.voltage_secondary_power);
        // The flag counts here and below have to follow those in the analog hardware state
        // converters, or the dump would leave out flags or read past an array.
        text.values("ahw_state.fault_power : \n", h.fault_power, 2, 2);
        text.values("ahw_state.fault_interface : \n", h.fault_interface, 4, 4);
        text.values("ahw_state.lose_sound : \n", h.lose_sound, AHW_SOUND_SIGNALS,
                    AHW_SOUND_SIGNALS);
        text.values("ahw_state.fault_sound : \n", h.fault_sound, AHW_SOUND_SIGNALS,
                    AHW_SOUND_SIGNALS);
    });
}

// Prints the flags as unpacked arrays, with the same counts of 2, 3 and 3 that the digital
// converters use.
int sprintf_digital_hw_state(char* buffer, long size, const s_data_cmd* record, int flags) {
    return dump_member(buffer, size, record, flags, [](DumpText& text, const s_data_cmd& r) {
        auto const& h = r.dhw_state;
        text.values("dhw_state.fault_power : \n", h.fault_power, 2, 2);
        text.values("dhw_state.fault_codec : \n", h.fault_codec, 3, 3);
        text.values("dhw_state.fault_line : \n", h.fault_line, 3, 3);
    });
}

int sprintf_digital_set_info(char* buffer, long size, const s_data_cmd* record, int flags) {
    return dump_member(buffer, size, record, flags, [](DumpText& text, const s_data_cmd& r) {
        auto const& info = r.digital_set_info;
        text.line("digital_set_info.request_code: %d,\n", info.request_code);
        // The power has a meaning only for the echo codes; for another code, which a refused
        // message can leave in the record, just the code is printed.
        if (echo_request(info.request_code))
            text.line("digital_set_info.echo_power.power: %4.4f,\n",
                      static_cast<double>(info.echo_power.power));
    });
}
