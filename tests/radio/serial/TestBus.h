// Frame channels of the three roles joined in memory: a record queued on one role comes
// out as frame bytes, which another role parses back into records.
#pragma once

#include "radio/serial/ProtoChan.h"

#include <vector>

namespace unitbus_test {

using Bytes = std::vector<u8>;
using Records = std::vector<s_data_cmd>;

class TestBus {
public:
    explicit TestBus(int check_off = 0) {
        for (int role = 0; role < 3; ++role) {
            proto_chan_open(&channels[role], check_off);
            channels[role].mode = role;
        }
    }
    ~TestBus() {
        for (auto& channel : channels)
            proto_chan_close(&channel);
    }
    TestBus(TestBus const&) = delete;
    TestBus& operator=(TestBus const&) = delete;

    s_proto_ctrl& operator[](int role) { return channels[role]; }

    // The frame bytes of the records, as the role sends them.
    Bytes frames(int from, Records const& records) {
        proto_chan_write_output(&channels[from], records.data(), static_cast<int>(records.size()));
        Bytes out;
        u8 chunk[4096];
        int n;
        while ((n = proto_chan_read_input(&channels[from], chunk, sizeof chunk)) > 0)
            out.insert(out.end(), chunk, chunk + n);
        return out;
    }

    Bytes frame(int from, s_data_cmd const& record) { return frames(from, {record}); }

    // What the role's sent queue holds, each record with its status.
    Records sent(int from) { return take(proto_chan_read_written_output, from); }

    // The records the role parses from the bytes.
    Records feed(int to, Bytes const& bytes) {
        proto_chan_write_input(&channels[to], bytes.data(), static_cast<int>(bytes.size()));
        return received(to);
    }

    Records received(int to) { return take(proto_chan_read_output, to); }

    Records send(int from, int to, Records const& records) {
        return feed(to, frames(from, records));
    }

private:
    template <typename Take>
    Records take(Take function, int role) {
        Records out;
        s_data_cmd record[8];
        int n;
        while ((n = function(&channels[role], record, 8)) > 0)
            out.insert(out.end(), record, record + n);
        return out;
    }

    s_proto_ctrl channels[3];
};

// A converter called directly, as the frame layer would.
struct Wire {
    u16 state = 0;
    u8 src = 0;
    u8 dst = 0;
    Bytes payload;
};

inline s_proto_transiver_event const any_row = {0, 1, nullptr};

inline int receive(proto_convert convert, Wire wire, s_data_cmd& record) {
    u8 none = 0;
    u8* payload = wire.payload.empty() ? &none : wire.payload.data();
    return convert(&any_row, &wire.state, &wire.src, &wire.dst, payload,
                   static_cast<int>(wire.payload.size()), &record);
}

// The result, with the written payload bytes in wire.payload.
inline int transmit(proto_convert convert, s_data_cmd record, Wire& wire, int room = 2048) {
    wire.payload.assign(room > 0 ? room : 1, 0xEE);
    int const n =
        convert(&any_row, &wire.state, &wire.src, &wire.dst, wire.payload.data(), room, &record);
    wire.payload.resize(n > 0 ? n : 0);
    return n;
}

} // namespace unitbus_test
