// The owner's side of a simulated p19 station's serial line: the test carries a controller's
// request bytes to the station and the station's reply bytes back.
#pragma once

#include "board/simulated/P19Station.h"

#include "P19Frames.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <cerrno>

class P19Line {
public:
    explicit P19Line(std::uint8_t address = 1) : station(address) {
        for (int i = 0; i < board::sim::P19Station::registers_count; ++i)
            station.registers[i] = static_cast<std::uint16_t>(0x0101 * i);
        station.registers[3] = 0x0001;                     // mr1: squelch off
        station.registers[5] = 1 << 13 | 6000;             // frrs: kf 1, 150.0 MHz
        station.registers[9] = 0x021B;                     // varu: 80 %, 27 V
        station.registers[24] = station.registers[25] = 0; // dv1, dv2: no fault
        station.registers[26] = station.registers[27] = 0;
    }

    // Puts the request on the line, lets the station answer, and returns what came back.
    Bytes carry(const Bytes& request) {
        if (request.empty())
            return {};
        EXPECT_EQ(static_cast<ssize_t>(request.size()),
                  ::write(station.line(), request.data(), request.size()));
        return receive(station.serve(request.size()));
    }

    // The reply bytes the station held back.
    Bytes flush() { return receive(station.flush()); }

    board::sim::P19Station station;

private:
    Bytes receive(int count) {
        Bytes bytes;
        while (static_cast<int>(bytes.size()) < count) {
            pollfd entry{station.line(), POLLIN, 0};
            if (::poll(&entry, 1, 1000) <= 0)
                break;
            std::uint8_t buffer[512];
            const ssize_t n = ::read(station.line(), buffer, sizeof buffer);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (n <= 0)
                break;
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
        EXPECT_EQ(count, static_cast<int>(bytes.size()));
        return bytes;
    }
};
