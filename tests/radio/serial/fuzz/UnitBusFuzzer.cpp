// Arbitrary bytes through the unit bus. The first byte picks the mode:
//   even: the rest is line input for a frame channel; bits 1-2 pick the role, bit 3 turns
//         the sequence check off, bits 4-7 the chunk size (1 + 97 n). Every record is
//         dumped and the good ones are sent again from a channel of their sender's role.
//   odd:  byte 1 picks a receive converter (role, version, row), bytes 2-3 are the state
//         word, bytes 4-5 the address bytes and the rest the payload.

#include "radio/serial/Dump.h"
#include "radio/serial/ProtoChan.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

char text[2048];

int sender_role(const s_data_cmd& record) {
    switch (record.msgID & 0xF000) {
    case 0x2000:
        return PROTO_MODE_DIGITAL;
    case 0x3000:
        return PROTO_MODE_ANALOG;
    default:
        return PROTO_MODE_GATEWAY;
    }
}

void send_again(const std::vector<s_data_cmd>& records) {
    for (int role = 0; role < 3; ++role) {
        bool const any = std::any_of(records.begin(), records.end(), [role](const s_data_cmd& r) {
            return r.cmdStatus == CONVERT_OK && sender_role(r) == role;
        });
        if (!any)
            continue;
        s_proto_ctrl channel;
        proto_chan_open(&channel, 0);
        channel.mode = role;
        for (const auto& record : records)
            if (record.cmdStatus == CONVERT_OK && sender_role(record) == role)
                proto_chan_write_output(&channel, &record, 1);
        u8 out[4096];
        while (proto_chan_read_input(&channel, out, sizeof out) > 0) {
        }
        s_data_cmd sent[8];
        while (proto_chan_read_written_output(&channel, sent, 8) > 0) {
        }
        proto_chan_close(&channel);
    }
}

// Dumps a batch of records and sends the good ones again.
void check(const s_data_cmd* records, int n) {
    std::vector<s_data_cmd> good;
    for (int i = 0; i < n; ++i) {
        sprintf_data_cmd(text, sizeof text, &records[i], 3);
        sprintf_data_cmd(text, 40, &records[i], 0);
        if (records[i].cmdStatus == CONVERT_OK)
            good.push_back(records[i]);
    }
    send_again(good);
}

void frames(const u8* data, std::size_t size) {
    int const mode = data[0] >> 1 & 3;
    int const chunk = 1 + (data[0] >> 4) * 97;
    s_proto_ctrl channel;
    proto_chan_open(&channel, data[0] >> 3 & 1);
    channel.mode = mode;
    s_data_cmd taken[16];
    int got;
    for (std::size_t at = 1; at < size; at += chunk) {
        int const n = static_cast<int>(std::min<std::size_t>(chunk, size - at));
        proto_chan_write_input(&channel, data + at, n);
        // Leave the queue full now and then, so that parsing has to wait.
        if (data[at] & 1)
            continue;
        while ((got = proto_chan_read_output(&channel, taken, 16)) > 0)
            check(taken, got);
    }
    while ((got = proto_chan_read_output(&channel, taken, 16)) > 0)
        check(taken, got);
    proto_chan_close(&channel);
}

void converter(const u8* data, std::size_t size) {
    if (size < 6)
        return;
    int const selector = data[1];
    proto_table const table = proto_recv_table(selector % 3, selector / 3 % 2);
    const s_proto_transiver_event& row = table.rows[selector / 6 % table.count];
    if (!row.convert)
        return;
    u16 state = static_cast<u16>(data[2] | data[3] << 8);
    u8 src = data[4];
    u8 dst = data[5];
    // A copy of its own, so that a read past the payload is caught.
    std::vector<u8> payload(data + 6, data + size);
    payload.reserve(1);
    s_data_cmd record{};
    record.msgID = row.msgID;
    record.cmdStatus = row.convert(&row, &state, &src, &dst, payload.data(),
                                   static_cast<int>(payload.size()), &record);
    check(&record, 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    if (data[0] & 1)
        converter(data, size);
    else
        frames(data, size);
    return 0;
}
