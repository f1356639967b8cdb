// The radio line units at the far end of a simulated serial line: an analog and a digital
// unit. They answer the gateway's identity, configuration and keep-alive requests, keep the
// configuration they were sent, and let the test put any frame on the line, stop reading (so
// that the gateway's writes back up) or hang up through the line itself.
//
// The units read and write unit-bus frames from their own tables of the wire layout, never
// with the gateway's frame channel, so that a fault of the gateway's codec shows here: a frame
// that breaks the layout lands in `rejected`.
//
// Nothing runs by itself: the test calls serve when the gateway has written.
#pragma once

#include "board/simulated/SerialLine.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace board::sim {

class LineUnits {
public:
    // One unit-bus frame: its header fields as the wire holds them, and its payload.
    struct Frame {
        std::uint16_t id = 0;
        std::uint8_t version = 0; // 0 protocol version 1, 1 version 2
        std::uint8_t mode = 0;    // the channel kind: 1 radio, 2 GGS, 3 DCON
        std::uint8_t source = 0;
        std::uint8_t source_channel = 0;
        std::uint8_t destination = 0; // a mask of addresses in version 1, an index in version 2
        std::uint8_t destination_channel = 0;
        bool master = false;
        std::uint32_t sequence = 0; // send numbers the frames itself
        std::vector<std::uint8_t> payload;
    };

    // What the unit answers to GW_GET_CONFIG.
    struct Identity {
        std::uint8_t id;
        std::uint8_t channels_count;
        std::uint16_t major_version, minor_version;
        std::uint16_t major_boot_version, minor_boot_version;
        std::uint16_t major_sub_system_version, minor_sub_system_version;
    };

    // The radio channel of an analog unit's version 1 configuration.
    struct AnalogRadioChannel {
        std::uint8_t flags = 0; // bit 0 agc1 tx, bit 1 agc2 rx, bit 2 mixer doc
        std::uint16_t radio_type = 0;
        std::uint16_t radio_conn = 0;
        std::vector<std::array<std::uint8_t, 2>> gains; // id, value
        std::vector<std::uint8_t> pattern;
        std::uint32_t baud = 0;
        std::uint8_t data_bits = 0, parity_bit = 0, stop_bits = 0, uart_mode = 0;
    };

    struct Unit {
        std::uint16_t family = 0; // the top of the unit's message ids: 0x3000 ali, 0x2000 dli
        std::uint8_t address = 0; // 3 ali, 2 dli: the version 2 index, 1 << address the mask
        std::uint8_t id = 0;      // answered to GW_GET_ID and in keep-alives
        Identity identity{};
        bool configured = false;     // a GW_SET_CONFIG came
        AnalogRadioChannel radio{};  // from the last analog radio configuration of version 1
        std::vector<Frame> received; // every good frame addressed to the unit
    };

    explicit LineUnits(SerialLine& line);
    LineUnits(const LineUnits&) = delete;
    LineUnits& operator=(const LineUnits&) = delete;

    // Reads the line until `expected` bytes came (a second at most between two reads) or
    // nothing waits, and answers every request among them; the bytes read. The bytes of a
    // frame not yet whole wait for the next call.
    std::size_t serve(std::size_t expected = 0);
    // Puts the frames on the line, each numbered as the next of its message; the bytes
    // written. An odd payload goes out with a zero pad byte.
    int send(const Frame& frame);
    int send(const std::vector<Frame>& frames);
    // Puts raw bytes on the line.
    int put(const std::vector<std::uint8_t>& bytes);

    bool stalled = false;              // serve reads nothing
    std::vector<std::string> rejected; // what was wrong with each frame that broke the layout
    std::vector<std::uint8_t> bytes;   // everything read from the line, in order
    Unit analog;
    Unit digital;

private:
    bool take_frame(Frame& frame);
    void take(Unit& unit, const Frame& frame);

    SerialLine& line_;
    std::vector<std::uint8_t> pending_;
    std::map<std::uint32_t, std::uint32_t> sequences_; // version and message id: next number
};

} // namespace board::sim
