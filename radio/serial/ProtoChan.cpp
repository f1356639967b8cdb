/*
 * Turns a byte stream into records and records into frames, with all state in the caller's
 * s_proto_ctrl, which must be opened first. Received bytes go into rx_buffer, where parse_held
 * looks for the marker, checks the frame, converts it through its table row and queues a record
 * with the outcome. A full receive queue pauses parsing until proto_chan_read_output makes room.
 * For sending, records are queued first, and proto_chan_read_input converts them into tx_buffer
 * and hands out bytes, while the records move to the sent queue with their status.
 */
#include "radio/serial/ProtoChan.h"

#include "radio/serial/Wire.h"

#include <algorithm>
#include <cstring>
#include <new>

using namespace unitbus;

namespace {

// Payloads are not escaped, so these bytes may also occur inside one; a match is a frame only once
// length and checksum agree.
const u8 msgStart[] = {0x2D, 0xAB, 0xE5, 0xE4};
enum { sizeStart = sizeof msgStart };

// A record queue: an array kept in arrival order.
struct Queue {
    // References to the channel's own fields, so a temporary Queue changes the channel itself.
    s_data_cmd*& records;
    s32& size;
    s32& len;

    bool push(const s_data_cmd& record) {
        if (!records || len >= size)
            return false;
        records[len++] = record;
        return true;
    }

    int take(s_data_cmd* out, int n) {
        int const taken = std::min(n, static_cast<int>(len));
        std::copy(records, records + taken, out);
        // Closes the gap from the front, which std::copy allows because the target begins before
        // the source. With 5 records and n = 2, records 2 to 4 move to places 0 to 2.
        std::copy(records + taken, records + len, records);
        len -= taken;
        return taken;
    }
};

Queue rx_queue(s_proto_ctrl& ch) {
    return {ch.rx_queue, ch.rx_queue_size, ch.rx_queue_len};
}

Queue tx_queue(s_proto_ctrl& ch) {
    return {ch.tx_queue, ch.tx_queue_size, ch.tx_queue_len};
}

Queue sent_queue(s_proto_ctrl& ch) {
    return {ch.sent_queue, ch.sent_queue_size, ch.sent_queue_len};
}

template <typename T>
void allocate(T*& storage, s32& size, s32& len, int count) {
    storage = new (std::nothrow) T[count]();
    // A failed allocation leaves size 0, so nothing can be added to this storage.
    size = storage ? count : 0;
    len = 0;
}

template <typename T>
void release(T*& storage) {
    delete[] storage;
    storage = nullptr;
}

void drop_front(u8* buffer, s32& len, int count) {
    // Source and target overlap, hence memmove. count must lie between 0 and len.
    std::memmove(buffer, buffer + count, len - count);
    len -= count;
}

// The role's bits in dstAddr.
unsigned role_bits(int mode) {
    switch (mode) {
    case PROTO_MODE_ANALOG:
        return PROTO_ADDR_ALI;
    case PROTO_MODE_DIGITAL:
        return PROTO_ADDR_DLI;
    default:
        // Any other mode counts as a gateway; the caller tests with &, so one of the two bits is
        // enough.
        return PROTO_ADDR_LGW | PROTO_ADDR_RGW;
    }
}

u32& counter(u32 (&counters)[2][PROTO_TABLE_ROWS_MAX], proto_table table, int version,
             const s_proto_transiver_event* row) {
    // The row's offset in the table is its counter index, so row must point into this very table
    // and not at a copy.
    return counters[version][row - table.rows];
}

// The scratch buffer in which frames are built; it only grows while the channel is open.
void init_safe_packets(s_proto_ctrl& ch) {
    if (ch.safe_packets_ready)
        return;
    ch.safe_packets_ready = 1;
    ch.safe_packets_size = 0;
    ch.safe_packets = nullptr;
}

void resize_safe_packets(s_proto_ctrl& ch) {
    int const size = ch.safe_packets_size + PROTO_BUFFER_SIZE;
    u8* grown = new (std::nothrow) u8[size]();
    // On failure the old buffer and its size stay in use, so a retry fails with the same status
    // again.
    if (!grown)
        return;
    if (ch.safe_packets)
        std::memcpy(grown, ch.safe_packets, ch.safe_packets_size);
    delete[] ch.safe_packets;
    ch.safe_packets = grown;
    ch.safe_packets_size = size;
}

u8* get_safe_packets(s_proto_ctrl& ch) {
    if (ch.safe_packets_size == 0)
        resize_safe_packets(ch);
    return ch.safe_packets;
}

void close_safe_packets(s_proto_ctrl& ch) {
    release(ch.safe_packets);
    ch.safe_packets_size = 0;
}

// The receive step of a frame that passed its checksum; the outcome is the record's status.
void convert_event_recv(s_proto_ctrl& ch, u8* frame, int words, s_data_cmd& record) {
    // Copies of the header fields, so the handler can change them through its pointers without
    // touching the held frame.
    u16 state = get16(frame + 12);
    u8 src = frame[14];
    u8 dst = frame[15];
    u32 const seq = get32(frame + 6);
    int const version = get_protocol_version(state);
    proto_table const table = proto_recv_table(ch.mode, version);
    const s_proto_transiver_event* row = proto_find_row(table, record.msgID);
    if (!row || !row->convert) {
        record.cmdStatus = CONVERT_BAD_ID;
        return;
    }
    // A reference to the counter of this version and row, so the assignments below last beyond the
    // call.
    u32& expected = counter(ch.rx_seq, table, version, row);
    // Frames lost to checksum failures since the last good one may leave a gap.
    bool const in_step =
        seq == expected ||
        (expected < seq && static_cast<unsigned long long>(seq) <=
                               static_cast<unsigned long long>(expected) + ch.crc_errors);
    // With expected 10 and 2 checksum failures, 10, 11 and 12 pass while 9 and 13 do not. The sum
    // is formed in 64 bits so that it can't wrap near the top of the 32-bit range.
    if (!ch.no_seq_check && !in_step) {
        record.cmdStatus = CONVERT_BAD_SEQNUM;
        // Resynchronises on the number received, so one jump costs one record and its direct
        // successor passes again. The payload of the rejected frame is not converted.
        expected = seq + 1;
        return;
    }
    // The allowance for gaps is shared by all rows and is used up by the first frame in step.
    ch.crc_errors = 0;
    int const status =
        row->convert(row, &state, &src, &dst, frame + PROTO_FRAME_HEADER, 2 * words, &record);
    // Checked only after the conversion, because dstAddr is still zero before it. This status
    // replaces the handler's own, and expected stays where it was.
    if (!(record.dstAddr & role_bits(ch.mode))) {
        record.cmdStatus = CONVERT_BAD_ADDR;
        return;
    }
    record.msgSeqNum = seq;
    record.msgLength = words;
    // Advances even when the handler reported an error, since the frame itself arrived in order.
    expected = seq + 1;
    record.cmdStatus = status;
}

// Parses the frame at the start of the held bytes into a queued record; the result is its
// status. CONVERT_QUEUE_FULL queues nothing and consumes nothing.
int proto_chan_input2output(s_proto_ctrl& ch) {
    if (!ch.rx_buffer || !ch.rx_queue)
        return CONVERT_ERROR;
    // Tested before anything is parsed, so the frame stays held and is parsed once there is room.
    if (ch.rx_queue_len >= ch.rx_queue_size)
        return CONVERT_QUEUE_FULL;
    s_data_cmd record{};
    u8* held = ch.rx_buffer;
    int const len = ch.rx_buffer_len;
    // The length field is read only when its bytes are there.
    int const words = len >= 6 ? get16(held + 4) : 0;
    int const frame_size = 2 * words + PROTO_FRAME_OVERHEAD;
    // The order matters: the length limit is tested before completeness, because a corrupt length
    // would otherwise make the parser wait for bytes that don't belong to the frame.
    if (len < sizeStart || std::memcmp(held, msgStart, sizeStart) != 0) {
        record.cmdStatus = CONVERT_BAD_START;
    } else if (len < 6) {
        record.cmdStatus = CONVERT_NOT_ENOUGHT_RAW_DATA;
    } else if (words > PROTO_PAYLOAD_WORDS_MAX) {
        record.cmdStatus = CONVERT_BAD_LENGHT;
    } else if (len < frame_size) {
        record.cmdStatus = CONVERT_NOT_ENOUGHT_RAW_DATA;
    } else if (calc_crc16(held, frame_size - 2) != get16(held + frame_size - 2)) {
        // Counted so that the sequence check can accept the gap this lost frame may leave.
        ++ch.crc_errors;
        record.cmdStatus = CONVERT_BAD_CRC;
    } else {
        record.msgID = get16(held + 10);
        convert_event_recv(ch, held, words, record);
        // The checksum has confirmed the frame's extent, so it is dropped whole even when its
        // conversion failed.
        drop_front(held, ch.rx_buffer_len, frame_size);
    }
    // Failures are queued too, incomplete frames included: a frame arriving in pieces can put
    // records with CONVERT_NOT_ENOUGHT_RAW_DATA before its own. The check at the top guarantees
    // room.
    rx_queue(ch).push(record);
    return record.cmdStatus;
}

// Drops what precedes the first start marker, or all but the last three bytes (which may
// begin a marker) when there is none.
void search_start(s_proto_ctrl& ch) {
    u8* found = static_cast<u8*>(memmem(ch.rx_buffer, ch.rx_buffer_len, msgStart, sizeStart));
    if (!found) {
        // The caller ensures more than four bytes, so the count is positive: of 10 bytes without a
        // marker 7 go and 3 stay, which ends the caller's loop.
        drop_front(ch.rx_buffer, ch.rx_buffer_len, ch.rx_buffer_len - (sizeStart - 1));
        return;
    }
    drop_front(ch.rx_buffer, ch.rx_buffer_len, static_cast<int>(found - ch.rx_buffer));
    ch.rx_synced = 1;
}

// Parses the held bytes until a frame is incomplete or the receive queue is full.
void parse_held(s_proto_ctrl& ch) {
    ch.rx_paused = 0;
    while (ch.rx_buffer_len > sizeStart) {
        if (!ch.rx_synced) {
            search_start(ch);
            continue;
        }
        int const status = proto_chan_input2output(ch);
        // rx_synced stays set, so the next bytes continue this frame without a new search.
        if (status == CONVERT_NOT_ENOUGHT_RAW_DATA)
            return;
        if (status == CONVERT_QUEUE_FULL) {
            ch.rx_paused = 1;
            return;
        }
        // The next frame may follow after stray bytes, so the marker is searched again. Without
        // the one-byte drop below, that search would find the same rejected marker.
        ch.rx_synced = 0;
        // The frame was not consumed: look for the next marker one byte further.
        if (status == CONVERT_BAD_START || status == CONVERT_BAD_LENGHT ||
            status == CONVERT_BAD_CRC)
            drop_front(ch.rx_buffer, ch.rx_buffer_len, 1);
    }
}

// Builds the frame of one record into tx_buffer; the payload size or a negative status.
int convert_event_trans(s_proto_ctrl& ch, proto_table table, const s_proto_transiver_event* row,
                        s_data_cmd& record) {
    // Stands when there is no row or the row has no handler.
    int status = CONVERT_BAD_ID;
    u32 seq = 0;
    u8* scratch = row ? get_safe_packets(ch) : nullptr;
    if (row && !scratch) {
        status = CONVERT_ERROR;
    } else if (row && row->convert) {
        u16 state = 0;
        u8 src = 0;
        u8 dst = 0;
        status = row->convert(row, &state, &src, &dst, scratch, ch.safe_packets_size, &record);
        // One retry only, with one more PROTO_BUFFER_SIZE of room. The buffer may have moved, so
        // the pointer is read again.
        if (status == CONVERT_NOT_ENOUGHT_MEMORY) {
            resize_safe_packets(ch);
            scratch = ch.safe_packets;
            status = row->convert(row, &state, &src, &dst, scratch, ch.safe_packets_size, &record);
        }
        int const frame_size = status + PROTO_FRAME_OVERHEAD;
        if (status < 0) {
        } else if (status > 2 * PROTO_PAYLOAD_WORDS_MAX || status % 2 != 0) {
            // No receiver takes a longer frame.
            status = CONVERT_BAD_LENGHT;
        } else if (ch.tx_buffer_len + frame_size > ch.tx_buffer_size) {
            // The frame is not built and takes no sequence number.
            status = CONVERT_QUEUE_FULL;
        } else {
            u8* frame = ch.tx_buffer + ch.tx_buffer_len;
            // The number is taken only once the frame is certain to be written, so a failed
            // conversion leaves no gap for the receiver.
            u32& next = counter(ch.tx_seq, table, record.stateProtocol, row);
            seq = next++;
            std::memcpy(frame + PROTO_FRAME_HEADER, scratch, status);
            std::memcpy(frame, msgStart, sizeStart);
            // The length counts 16-bit words without header and checksum: 20 payload bytes give
            // 10.
            put16(frame + 4, status / 2);
            put32(frame + 6, seq);
            put16(frame + 10, record.msgID);
            put16(frame + 12, state);
            frame[14] = src;
            frame[15] = dst;
            // Comes last because it covers everything from the marker to the end of the payload.
            put16(frame + frame_size - 2, calc_crc16(frame, frame_size - 2));
            ch.tx_buffer_len += frame_size;
        }
    }
    record.msgSeqNum = seq;
    record.msgLength = status > 0 ? status / 2 : 0;
    return status;
}

// Converts the first queued record, which then moves to the sent queue with its status.
int proto_chan_output2input(s_proto_ctrl& ch) {
    if (!ch.tx_queue || !ch.sent_queue || !ch.tx_buffer || ch.tx_queue_len == 0)
        return CONVERT_ERROR;
    // A copy, because the conversion writes to the record and taking it from the queue shifts the
    // rest.
    s_data_cmd record = ch.tx_queue[0];
    proto_table const table = proto_trans_table(ch.mode, record.stateProtocol);
    // A positive payload size becomes 0, so the status is either 0 or an error.
    int const status =
        std::min(convert_event_trans(ch, table, proto_find_row(table, record.msgID), record), 0);
    record.cmdStatus = status;
    // There is room: proto_chan_write_output empties this queue, and afterwards at most the
    // records in the equally large send queue can follow.
    sent_queue(ch).push(record);
    s_data_cmd taken;
    // The record leaves the queue whatever its status, so a failed one is not tried again.
    tx_queue(ch).take(&taken, 1);
    return status;
}

} // namespace

int proto_chan_open(s_proto_ctrl* channel, int check_off) {
    if (!channel)
        return 0;
    // Frees what an earlier open allocated, before the reset below would lose the pointers. A
    // channel must therefore be initialised before its first open.
    proto_chan_close(channel);
    *channel = s_proto_ctrl();
    std::fill(std::begin(channel->unused_words), std::end(channel->unused_words), 0xFFFF);
    // 0 keeps the sequence check and 1 turns it off; 2 also sets unused_flag.
    channel->no_seq_check = check_off > 0;
    channel->unused_flag = check_off > 1;
    allocate(channel->rx_buffer, channel->rx_buffer_size, channel->rx_buffer_len,
             PROTO_BUFFER_SIZE);
    allocate(channel->tx_buffer, channel->tx_buffer_size, channel->tx_buffer_len,
             PROTO_BUFFER_SIZE);
    allocate(channel->rx_queue, channel->rx_queue_size, channel->rx_queue_len, PROTO_QUEUE_SIZE);
    allocate(channel->tx_queue, channel->tx_queue_size, channel->tx_queue_len, PROTO_QUEUE_SIZE);
    allocate(channel->sent_queue, channel->sent_queue_size, channel->sent_queue_len,
             PROTO_QUEUE_SIZE);
    init_safe_packets(*channel);
    get_safe_packets(*channel);
    return 0;
}

// release nulls the pointers, so closing twice is harmless and the other calls see a closed
// channel by its null pointers.
int proto_chan_close(s_proto_ctrl* channel) {
    if (!channel)
        return 0;
    release(channel->rx_buffer);
    release(channel->tx_buffer);
    release(channel->rx_queue);
    release(channel->tx_queue);
    release(channel->sent_queue);
    close_safe_packets(*channel);
    return 0;
}

int proto_chan_write_input(s_proto_ctrl* channel, const u8* bytes, int count) {
    if (!channel || !channel->rx_buffer || !bytes || count < 1)
        return 0;
    s_proto_ctrl& ch = *channel;
    int appended = 0;
    // Input larger than the buffer goes in by portions, as parsing each one frees room for the
    // next.
    while (appended < count && !ch.rx_paused) {
        int const n = std::min(count - appended, ch.rx_buffer_size - ch.rx_buffer_len);
        if (n <= 0)
            break;
        std::memcpy(ch.rx_buffer + ch.rx_buffer_len, bytes + appended, n);
        ch.rx_buffer_len += n;
        appended += n;
        parse_held(ch);
    }
    // What exceeds the remaining room is dropped, so records should be read out before more input
    // is written.
    if (ch.rx_paused && appended < count) {
        // Keep what still fits; parsing resumes once records were taken out.
        int const n = std::min(count - appended, ch.rx_buffer_size - ch.rx_buffer_len);
        std::memcpy(ch.rx_buffer + ch.rx_buffer_len, bytes + appended, n);
        ch.rx_buffer_len += n;
    }
    return 0;
}

int proto_chan_read_output(s_proto_ctrl* channel, s_data_cmd* records, int n) {
    if (!channel || !channel->rx_queue || !records || n < 1)
        return CONVERT_ERROR;
    int const taken = rx_queue(*channel).take(records, n);
    // Uses the room just made. Records parsed here are returned by the next call, not by this one.
    if (channel->rx_paused && taken > 0 && channel->rx_buffer)
        parse_held(*channel);
    return taken;
}

int proto_chan_write_output(s_proto_ctrl* channel, const s_data_cmd* records, int n) {
    if (!channel || !channel->tx_queue || !channel->sent_queue || !records || n < 1)
        return CONVERT_ERROR;
    // A new batch discards sent records not yet read, so proto_chan_read_written_output has to be
    // called before it.
    channel->sent_queue_len = 0;
    int queued = 0;
    // Stops at the first record that doesn't fit; the returned count tells the caller where to
    // resume.
    while (queued < n && tx_queue(*channel).push(records[queued]))
        ++queued;
    return queued;
}

int proto_chan_read_input(s_proto_ctrl* channel, u8* buffer, int n) {
    if (!channel || !channel->tx_buffer || !buffer || n < 1)
        return CONVERT_ERROR;
    s_proto_ctrl& ch = *channel;
    // The first failure ends the round; its record is already in the sent queue and the later ones
    // wait for the next call. Frames built before it are still handed out.
    for (int i = 0; i <= PROTO_QUEUE_SIZE && ch.tx_queue_len > 0; ++i)
        if (proto_chan_output2input(ch) < 0)
            break;
    // Bytes beyond n stay for the next call, so a frame may be split between two calls.
    int const handed = std::min(n, static_cast<int>(ch.tx_buffer_len));
    std::memcpy(buffer, ch.tx_buffer, handed);
    drop_front(ch.tx_buffer, ch.tx_buffer_len, handed);
    return handed;
}

int proto_chan_read_written_output(s_proto_ctrl* channel, s_data_cmd* records, int n) {
    if (!channel || !channel->sent_queue || !records || n < 1)
        return CONVERT_ERROR;
    return sent_queue(*channel).take(records, n);
}

int proto_packet_is_gw_packet(const s_data_cmd* record) {
    // The top four bits of the id name the group: 0x1005 belongs here, 0x2005 to the next function
    // and 0x3005 to the one after.
    return record && (record->msgID & 0xF000) == 0x1000;
}

int proto_packet_is_dli_packet(const s_data_cmd* record) {
    return record && (record->msgID & 0xF000) == 0x2000;
}

int proto_packet_is_ali_packet(const s_data_cmd* record) {
    return record && (record->msgID & 0xF000) == 0x3000;
}

u16 calc_crc16(const u8* bytes, int count) {
    if (!bytes)
        return 0;
    unsigned c = 0xAAAA;
    // Works on whole 16-bit words, so an odd last byte would be left out; the frames checked here
    // always have an even size.
    for (int i = 0; i + 1 < count; i += 2) {
        c ^= get16(bytes + i);
        // Rotates left by one within 16 bits, which makes the order of words count. A first word
        // of 0x0001 turns 0xAAAA into 0xAAAB and then into 0x5557.
        c = ((c << 1) | (c >> 15)) & 0xFFFF;
    }
    return static_cast<u16>(c);
}

int get_protocol_version(u16 state) {
    // The shift binds before the mask, and the top bit is ignored: 0x2345 gives 2 and 0x9000 gives
    // 1.
    return state >> 12 & 7;
}
