/*
 * Writes a seeded pseudo-random byte pattern to a range of timeslots on one bus, reads it back and
 * compares it, or switches the outputs off. OnTestBpc() checks the range, stores it as channel
 * numbers and seeds the generator before the chosen test runs. Writing and checking take one byte
 * per channel in the same ascending order, so an equal seed gives an equal pattern. random() keeps
 * its state for the whole process, so nothing else may draw from it during a test.
 */
#include "hardware/HwTests.h"

#include "core/Text.h"
#include "hardware/HwMux.h"

#include <unistd.h>

#include <cstdlib>
#include <iostream>

namespace {

constexpr unsigned int busCount = 16;
constexpr unsigned int timeslots = 128;

unsigned char NextPatternByte() {
    return static_cast<unsigned char>(::random() & 0xFF);
}

} // namespace

HwTests& HwTests::instance() {
    static HwTests service(HwMux::instance());
    return service;
}

HwTests::HwTests(HwMux& mux) : mux(mux) {}

void HwTests::PutHeader(std::ostream& os) const {
    os << "bus " << std::dec << bus << ": ";
}

bool HwTests::OnCommand(LGCP::Command const& command) {
    if (!command.testBpc_isSelected())
        return false;
    OnTestBpc(command.get_testBpc());
    return true;
}

void HwTests::OnTestBpc(LGCP::BpcTestParams const& params) {
    // The start is checked before the length, so 128 - start cannot wrap: a start of 120 allows a
    // length of at most 8.
    unsigned int const number = params.get_bus().getValue();
    unsigned int const start = params.get_timeslot_start().getValue();
    unsigned int const length = params.get_timeslot_length().getValue();
    // A range stays on its own bus.
    if (number >= busCount || start >= timeslots || length > timeslots - start) {
        Error(LGCP::ErrorCause::invalidParams);
        return;
    }
    bus = static_cast<int>(number);
    // Bus 2, timeslot 10 and length 20 give the channels from 8458 up to, but not including, 8478.
    first = HwMux::firstBusChannel + timeslots * number + start;
    end = first + length;
    seed = params.get_seed().getValue();
    ::srandom(static_cast<unsigned int>(seed));

    LGCP::BpcTestMode const& mode = params.get_mode();
    if (mode.read_isSelected())
        TestRead();
    else if (mode.write_isSelected())
        TestWrite();
    else if (mode.disconnect_isSelected())
        TestDisconnect();
    else
        Error(LGCP::ErrorCause::invalidParams);
}

void HwTests::Verify(Texts const& texts) {
    for (unsigned int channel = first; channel < end; ++channel) {
        unsigned char const expected = NextPatternByte();
        auto const read = static_cast<unsigned char>(mux.Read(static_cast<int>(channel)));
        if (read != expected) {
            // 8192 is a multiple of 128, so the low seven bits of a channel are its timeslot.
            std::cerr << ext::header(this) << texts.failed << std::dec << (channel & 127)
                      << texts.expected << ext::hex(&expected, &expected + 1) << texts.read
                      << ext::hex(&read, &read + 1) << std::endl;
            Error(LGCP::ErrorCause::busError);
            return;
        }
    }
    Success();
}

void HwTests::TestRead() {
    Verify({"test failed on channel ", " expected ", " read "});
}

// Seeds again before checking, because writing has already used up the sequence.
void HwTests::TestWrite() {
    for (unsigned int channel = first; channel < end; ++channel)
        mux.Write(static_cast<int>(channel), NextPatternByte());
    ::usleep(500);
    ::srandom(static_cast<unsigned int>(seed));
    Verify({"write failed on channel ", " write ", " written "});
}

void HwTests::TestDisconnect() {
    for (unsigned int channel = first; channel < end; ++channel)
        mux.Disable(static_cast<int>(channel));
    ::usleep(250);
    Success();
}
