// The radio line units at the far end of a simulated serial line: an analog and a digital
// unit, each on a frame channel of its role. They answer the gateway's identity,
// configuration and keep-alive requests, keep the configuration they were sent, and let the
// test put any record on the line, stop reading (so that the gateway's writes back up) or
// hang up through the line itself.
//
// Nothing runs by itself: the test calls serve when the gateway has written.
#pragma once

#include "board/simulated/SerialLine.h"
#include "radio/serial/ProtoChan.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace board::sim {

class LineUnits {
public:
    struct Unit {
        int role;   // PROTO_MODE_ANALOG or PROTO_MODE_DIGITAL
        u8 address; // the source address number: 3 ali, 2 dli
        u8 id;      // answered to GW_GET_ID and in keep-alives
        s_gateway_config identity{};
        s_data_cmd config{}; // the last GW_SET_CONFIG
        bool configured = false;
        std::vector<s_data_cmd> received; // every good record addressed to the unit
    };

    explicit LineUnits(SerialLine& line);
    ~LineUnits();
    LineUnits(const LineUnits&) = delete;
    LineUnits& operator=(const LineUnits&) = delete;

    // Reads the line until `expected` bytes came (a second at most between two reads) or
    // nothing waits, and answers every request among them; the bytes read.
    std::size_t serve(std::size_t expected = 0);
    // Puts the record on the line as the unit of its id sends it; the bytes written.
    int send(const s_data_cmd& record);
    int send(const std::vector<s_data_cmd>& records);
    // Puts raw bytes on the line.
    int put(const std::vector<u8>& bytes);

    bool stalled = false;      // serve reads nothing
    std::vector<s32> rejected; // statuses of the records that failed a check of the frame layer
    std::vector<u8> bytes;     // everything read from the line, in order
    Unit analog;
    Unit digital;

private:
    void answer(Unit& unit, const s_data_cmd& request);
    s_proto_ctrl& channel(int role);

    SerialLine& line_;
    s_proto_ctrl analog_channel_;
    s_proto_ctrl digital_channel_;
};

} // namespace board::sim
