// A unit-bus frame channel: one station's end of the serial bus, in one role (gateway,
// analog unit or digital unit). Its owner feeds it the bytes read from the line and takes
// decoded records out of the receive queue, and queues records to send and takes the frame
// bytes to write. The channel does no input or output and keeps no timers.
//
// Frame (little-endian):
//   0  4   start marker 2D AB E5 E4
//   4  2   L, payload length in 16-bit words (at most 768)
//   6  4   sequence number, counted per message, role, version and direction
//   10 2   message id
//   12 2   state word: bit 15 master, bits 14-12 version code, bits 11-8 stateMode
//   14 1   source: address in bits 3-0, channel in bits 7-4
//   15 1   destination: address (mask in version 1, index in version 2), channel
//   16 2L  payload
//   16+2L 2 checksum over everything before it (calc_crc16)
#pragma once

#include "radio/serial/UnitBus.h"

enum {
    PROTO_BUFFER_SIZE = 16384,
    PROTO_QUEUE_SIZE = 64,
    PROTO_FRAME_HEADER = 16,
    PROTO_FRAME_OVERHEAD = 18,
    PROTO_PAYLOAD_WORDS_MAX = 768,
};

struct s_proto_ctrl {
    s32 mode = PROTO_MODE_GATEWAY;
    u16 unused_words[4] = {};
    u8* tx_buffer = nullptr;
    s32 tx_buffer_size = 0;
    s32 tx_buffer_len = 0;
    u8 unused_byte = 0;
    u32 crc_errors = 0;
    s32 no_seq_check = 0;
    s32 unused_flag = 0;
    u8* rx_buffer = nullptr;
    s32 rx_buffer_size = 0;
    s32 rx_buffer_len = 0;
    u8 rx_synced = 0;
    // Set while a full receive queue holds parsing up; the held bytes wait.
    u8 rx_paused = 0;
    s_data_cmd* rx_queue = nullptr;
    s32 rx_queue_size = 0;
    s32 rx_queue_len = 0;
    s_data_cmd* tx_queue = nullptr;
    s32 tx_queue_size = 0;
    s32 tx_queue_len = 0;
    s_data_cmd* sent_queue = nullptr;
    s32 sent_queue_size = 0;
    s32 sent_queue_len = 0;
    s32 safe_packets_ready = 0;
    s32 safe_packets_size = 0;
    u8* safe_packets = nullptr;
    // Sequence counters by version code and table row: in receive the number expected next,
    // in transmit the number of the next frame. They belong to the channel, so two channels
    // of one role never disturb each other's numbering.
    u32 rx_seq[2][PROTO_TABLE_ROWS_MAX] = {};
    u32 tx_seq[2][PROTO_TABLE_ROWS_MAX] = {};
};

// Sets the channel up (gateway role, empty buffers and queues, counters 0), releasing what
// an earlier open allocated; a check-off above 0 turns the receive sequence check off.
int proto_chan_open(s_proto_ctrl* channel, int check_off);
int proto_chan_close(s_proto_ctrl* channel);

// Appends received bytes and parses every whole frame into the receive queue; a failure
// becomes a record carrying its status. A full queue holds parsing up until records are
// taken out.
int proto_chan_write_input(s_proto_ctrl* channel, const u8* bytes, int count);
// Moves up to n records out of the receive queue; CONVERT_ERROR when a check fails.
int proto_chan_read_output(s_proto_ctrl* channel, s_data_cmd* records, int n);
// Queues up to n records to send and empties the sent queue; CONVERT_ERROR on a failed check.
int proto_chan_write_output(s_proto_ctrl* channel, const s_data_cmd* records, int n);
// Converts queued records to frames and hands out up to n frame bytes; CONVERT_ERROR on a
// failed check.
int proto_chan_read_input(s_proto_ctrl* channel, u8* buffer, int n);
// Moves up to n converted records, each with its status, out of the sent queue.
int proto_chan_read_written_output(s_proto_ctrl* channel, s_data_cmd* records, int n);

int proto_packet_is_gw_packet(const s_data_cmd* record);
int proto_packet_is_dli_packet(const s_data_cmd* record);
int proto_packet_is_ali_packet(const s_data_cmd* record);

u16 calc_crc16(const u8* bytes, int count);
int get_protocol_version(u16 state);
