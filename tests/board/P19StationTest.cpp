// The simulated p19 station judged on its own: requests written byte by byte from the frame
// layout (address, function, big-endian payload, the CRC of Modbus RTU low byte first) reach
// it on its line, and its replies must come back as the layout gives them. A round trip
// through the controller's own codec would pass a fault both sides shared.
#include "board/simulated/P19Station.h"

#include "LineBytes.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using board::sim::P19Station;

std::unique_ptr<P19Station> station_with_registers() {
    auto station = std::make_unique<P19Station>();
    for (int i = 0; i < P19Station::registers_count; ++i)
        station->registers[i] = static_cast<std::uint16_t>(0x0101 * i);
    return station;
}

// Puts the request on the line, lets the station answer and reads what it put back.
Bytes carry(P19Station& station, const Bytes& request) {
    EXPECT_TRUE(write_all(station.line(), request));
    const int count = station.serve(request.size());
    return read_count(station.line(), count > 0 ? static_cast<std::size_t>(count) : 0);
}

TEST(P19Station, RequestsOfTheLayoutGetTheRepliesOfTheLayout) {
    struct Case {
        const char* what;
        const char* request;
        const char* reply;
        int reg;             // a register the request writes, -1 for none
        std::uint16_t value; // its value afterwards
    } const cases[] = {
        {"identity", "01 11 C0 2C", "01 11 04 13 5A C1 83 CD E7", -1, 0},
        // The catalogue frame of Modbus RTU: ten registers from 0.
        {"ten registers", "01 03 00 00 00 0A C5 CD",
         "01 03 14 00 00 01 01 02 02 03 03 04 04 05 05 06 06 07 07 08 08 09 09 7A BD", -1, 0},
        {"two registers from 2", "01 03 00 02 00 02 65 CB", "01 03 04 02 02 03 03 1A BA", -1, 0},
        {"registers past the map", "01 03 00 1B 00 02 B4 0C", "01 83 02 C0 F1", -1, 0},
        {"frequency register written", "01 10 00 05 00 01 02 37 70 B1 D1",
         "01 10 00 05 00 01 11 C8", 5, 0x3770},
        {"last two registers written", "01 10 00 1A 00 02 04 AB CD 12 34 CE 70",
         "01 10 00 1A 00 02 60 0F", 27, 0x1234},
        {"sub-function", "01 08 12 34 00 00 A4 BD", "01 08 12 34 00 00 A4 BD", -1, 0},
        {"configuration", "01 13 05 ED 33", "01 93 09 8C F6", -1, 0},
        {"damaged CRC, then identity", "01 11 C0 2D 01 11 C0 2C", "01 11 04 13 5A C1 83 CD E7", -1,
         0},
        {"noise, then identity", "00 55 01 11 C0 2C", "01 11 04 13 5A C1 83 CD E7", -1, 0},
        {"another station", "07 11 C3 8C", "", -1, 0},
        {"unknown function", "01 04 00 00 00 01 31 CA", "", -1, 0},
    };
    for (const Case& c : cases) {
        const auto station = station_with_registers();
        EXPECT_EQ(hex(c.reply), carry(*station, hex(c.request))) << c.what;
        EXPECT_EQ(hex(c.reply).empty() ? 0u : 1u, station->requests.size()) << c.what;
        if (c.reg >= 0)
            EXPECT_EQ(c.value, station->registers[c.reg]) << c.what;
    }
}

TEST(P19Station, ARequestReadPieceByPieceIsTakenOnceWhole) {
    const Bytes request = hex("01 10 00 1A 00 02 04 AB CD 12 34 CE 70");
    for (std::size_t cut : {1u, 2u, 6u, 7u, 12u}) {
        const auto station = station_with_registers();
        EXPECT_TRUE(carry(*station, Bytes(request.begin(), request.begin() + cut)).empty()) << cut;
        EXPECT_EQ(hex("01 10 00 1A 00 02 60 0F"),
                  carry(*station, Bytes(request.begin() + cut, request.end())))
            << cut;
        ASSERT_EQ(1u, station->requests.size()) << cut;
        EXPECT_EQ(16, station->requests[0].function);
        EXPECT_EQ(hex("00 1A 00 02 04 AB CD 12 34"), station->requests[0].payload);
    }
}

TEST(P19Station, AnErrorCodeAnswersInPlaceOfTheReplyAndWritesNothing) {
    const auto station = station_with_registers();
    station->errors[17] = 6;
    station->errors[16] = 3;
    EXPECT_EQ(hex("01 91 06 CD 92"), carry(*station, hex("01 11 C0 2C")));
    EXPECT_EQ(hex("01 90 03 0C 01"), carry(*station, hex("01 10 00 05 00 01 02 37 70 B1 D1")));
    EXPECT_EQ(0x0505, station->registers[5]);
}

} // namespace
