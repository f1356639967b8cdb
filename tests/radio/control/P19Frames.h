// Frames for the p19 tests, built by hand: the CRC is the only part taken from the library,
// and it is checked against the catalogue value and tshark on its own.
#pragma once

#include "radio/control/P19Proto.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

inline Bytes frame(std::uint8_t addr, std::uint8_t func, std::initializer_list<int> payload) {
    Bytes bytes{addr, func};
    for (int byte : payload)
        bytes.push_back(static_cast<std::uint8_t>(byte));
    const std::uint16_t crc = p19::calc_crc16(0xFFFF, bytes.data(), static_cast<int>(bytes.size()));
    bytes.push_back(crc & 0xFF);
    bytes.push_back(crc >> 8);
    return bytes;
}

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A register reply of `words` words, word i holding 0x0100 * i + i.
inline Bytes get_regs_reply(std::uint8_t addr, int words) {
    Bytes bytes{addr, 3, static_cast<std::uint8_t>(2 * words)};
    for (int i = 0; i < words; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(i));
        bytes.push_back(static_cast<std::uint8_t>(i));
    }
    const std::uint16_t crc = p19::calc_crc16(0xFFFF, bytes.data(), static_cast<int>(bytes.size()));
    bytes.push_back(crc & 0xFF);
    bytes.push_back(crc >> 8);
    return bytes;
}

// A channel opened in one role, closed at the end.
struct Channel {
    explicit Channel(std::int32_t mode, std::uint8_t addr = 1) {
        p19::proto_p19_chan_open(&ctrl, addr, mode);
    }
    ~Channel() { p19::proto_p19_chan_close(&ctrl); }
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    void feed(const Bytes& bytes) {
        p19::proto_p19_chan_write_input(&ctrl, bytes.data(), static_cast<int>(bytes.size()));
    }

    // Every queued record, oldest first.
    std::vector<p19::s_p19_cmd> records() {
        std::vector<p19::s_p19_cmd> all(64);
        const int n = p19::proto_p19_chan_read_output(&ctrl, all.data(), 64);
        all.resize(n > 0 ? n : 0);
        return all;
    }

    // The queued records that decoded.
    std::vector<p19::s_p19_cmd> good() {
        std::vector<p19::s_p19_cmd> decoded;
        for (const auto& record : records()) {
            if (record.cmdStatus == 0)
                decoded.push_back(record);
        }
        return decoded;
    }

    // The frame bytes of one record.
    Bytes send(const p19::s_p19_cmd& record) {
        p19::proto_p19_chan_write_output(&ctrl, &record, 1);
        Bytes bytes(2048);
        const int n = p19::proto_p19_chan_read_input(&ctrl, bytes.data(), 2048);
        bytes.resize(n > 0 ? n : 0);
        return bytes;
    }

    p19::s_proto_p19_ctrl ctrl{};
};
