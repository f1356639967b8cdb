/*
 * Moves file-transfer packets between VESKGW messages, the bytes in record.p1 and the frame
 * payload. Going out, p1_cln_proto_pack lays out command, session and body in the record, and
 * convert_trans_p1_packet puts the size in front and pads the result. Coming in,
 * convert_recv_p1_packet checks the size and copies the bytes into the record, from which
 * p1_srv_proto_unpack reads the acknowledgement. The two halves share only record.p1, where
 * payload_size says how many payload bytes count.
 */
#include "radio/serial/P1Tunnel.h"

#include "messages/veskgw/VESKGW.h"
#include "radio/serial/Dump.h"
#include "radio/serial/Wire.h"

#include <algorithm>
#include <cstring>

using namespace unitbus;

namespace {

// HEAD is command (2) plus session (4); FILE_DATA adds the four-byte file size or block number.
// The errors are negative because they are returned in place of a length.
enum { HEAD = 6, FILE_DATA = 10, UNKNOWN_COMMAND = -3, TOO_LONG = -4, BAD_PAYLOAD = -5 };

int file_start(const VESKGW::ProtoVeskPacketP1ClientCommandPayload& payload, u8* out) {
    if (!payload.p1_cln_file_start_isSelected())
        return BAD_PAYLOAD;
    auto const& start = payload.get_p1_cln_file_start();
    std::string const& name = start.get_file_name();
    // Without a zero byte find gives npos, which min turns into the full size; a name with an
    // embedded zero is cut there.
    std::size_t const n = std::min(name.find('\0'), name.size());
    put32(out + HEAD, static_cast<u32>(start.get_file_size().getValue()));
    // The terminator counts too: a six-character name takes 10 + 6 + 1 = 17 bytes.
    if (FILE_DATA + n + 1 > P1_PAYLOAD_MAX)
        return TOO_LONG;
    std::memcpy(out + FILE_DATA, name.data(), n);
    out[FILE_DATA + n] = 0;
    return static_cast<int>(FILE_DATA + n + 1);
}

int file_load(const VESKGW::ProtoVeskPacketP1ClientCommandPayload& payload, u8* out) {
    if (!payload.p1_cln_file_load_isSelected())
        return BAD_PAYLOAD;
    auto const& load = payload.get_p1_cln_file_load();
    auto const& block = load.get_block();
    // The block's own length is not written; it follows only from payload_size, as payload_size -
    // 10.
    put32(out + HEAD, static_cast<u32>(load.get_block_number().getValue()));
    if (FILE_DATA + block.size() > P1_PAYLOAD_MAX)
        return TOO_LONG;
    for (unsigned i = 0; i < block.size(); ++i)
        out[FILE_DATA + i] = static_cast<u8>(block[i].getValue());
    return static_cast<int>(FILE_DATA + block.size());
}

} // namespace

int p1_cln_proto_pack(const VESKGW::ProtoVeskPacketP1ClientPacket& packet, s_data_cmd& record) {
    s_p1_packet& p1 = record.p1;
    // Zero until the body is complete, so a failure leaves no bytes that count, although some may
    // already be written.
    p1.payload_size = 0;
    int const command = packet.get_command().asInt();
    put16(p1.payload, command & 0xFFFF);
    put32(p1.payload + 2, static_cast<u32>(packet.get_session().getValue()));
    int length;
    // The two commands with a body must be tested before the range, which includes them; what
    // remains of it, 4097 and 4100 to 4103, is sent as the bare six-byte head.
    if (command == P1_CLN_FILE_START)
        length = file_start(packet.get_payload(), p1.payload);
    else if (command == P1_CLN_FILE_LOAD)
        length = file_load(packet.get_payload(), p1.payload);
    else if (command >= P1_CLN_LOAD_START && command <= P1_CLN_LOAD_COMMIT_FORCE)
        length = HEAD;
    else
        length = UNKNOWN_COMMAND;
    if (length > 0)
        p1.payload_size = length;
    return length;
}

int p1_srv_proto_unpack(VESKGW::ProtoVeskPacketP1ServerPacket& packet, const s_data_cmd& record) {
    const u8* p = record.p1.payload;
    // Bounds the reads below by the array, whatever size the record claims.
    int const n = std::min<int>(record.p1.payload_size, P1_PAYLOAD_MAX);
    if (n < HEAD)
        return BAD_PAYLOAD;
    int const command = get16(p);
    packet.set_command().setFromInt(command);
    packet.set_session(static_cast<int>(get32(p + 2)));
    if (command != P1_SRV_ACK)
        return UNKNOWN_COMMAND;
    // These defaults come before the length check, so a reply of 6 to 9 bytes returns an error but
    // leaves zero results and both optional parts omitted.
    auto& ack = packet.set_payload().select_p1_srv_ack();
    ack.set_result().setFromInt(0);
    ack.set_ack_command().setFromInt(0);
    auto& info = ack.set_payload();
    info.omit_p1_file_start();
    info.omit_p1_file_load();
    if (n - HEAD < 4)
        return BAD_PAYLOAD;
    ack.set_result().setFromInt(get16(p + 6));
    ack.set_ack_command().setFromInt(get16(p + 8));
    // Both optional parts are read from byte 10 on: a 14-byte reply fills only the file-start
    // part, one of 18 bytes fills both.
    if (n - HEAD >= 8) {
        auto& start = info.set_p1_file_start();
        start.set_block_size(get16(p + 10));
        start.set_block_delay(get16(p + 12));
    }
    if (n - HEAD >= 12) {
        auto& load = info.set_p1_file_load();
        load.set_data_processed(static_cast<int>(get32(p + 10)));
        load.set_block_number(static_cast<int>(get32(p + 14)));
    }
    return CONVERT_OK;
}

int convert_recv_p1_packet(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                           u8* payload, int length, s_data_cmd* record) {
    if (int const status = recv_prologue(row, state, src, dst, payload, record))
        return status;
    if (length < 2)
        return CONVERT_NOT_ENOUGHT_PAYLOAD_DATA;
    // The size excludes itself and the padding, so size + 2 may be less than length: 7 packet
    // bytes need 9 and can arrive in a payload of 10.
    int const size = get16(payload);
    // The record never claims more bytes than it holds.
    if (size > P1_PAYLOAD_MAX)
        return CONVERT_NOT_ENOUGHT_PAYLOAD_DATA;
    record->p1.payload_size = size;
    if (size + 2 > length)
        return CONVERT_NOT_ENOUGHT_PAYLOAD_DATA;
    std::memcpy(record->p1.payload, payload + 2, size);
    return CONVERT_OK;
}

int convert_trans_p1_packet(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                            u8* payload, int length, s_data_cmd* record) {
    if (int const status = trans_prologue(row, state, src, dst, payload, record))
        return status;
    int const size = record->p1.payload_size;
    if (size < 0 || size > P1_PAYLOAD_MAX)
        return CONVERT_BAD_PARAM;
    int const total = padded(size + 2);
    // This status makes the channel enlarge its scratch buffer and convert once more, so it must
    // be returned before anything is written past length.
    if (total > length)
        return CONVERT_NOT_ENOUGHT_MEMORY;
    put16(payload, size);
    std::memcpy(payload + 2, record->p1.payload, size);
    // Clears the pad byte, which would otherwise carry over what an earlier frame left in the
    // reused scratch buffer.
    if (total > size + 2)
        payload[size + 2] = 0;
    return total;
}

int sprintf_p1_packet(char* buffer, long size, const s_data_cmd* record, int flags) {
    return dump_member(buffer, size, record, flags, [](DumpText& text, const s_data_cmd& r) {
        text.line("p1.payload_size: %d,\n", r.p1.payload_size);
        text.bytes("p1.payload : \n", r.p1.payload, r.p1.payload_size, P1_PAYLOAD_MAX);
    });
}
