/*
 * Models the switching of bytes between channels, along with the SPI registers, clock source, DIP
 * switches, power state and LEDs. Each output holds a constant, a link to a source channel, or
 * nothing; bytes are not copied along links but worked out by byteOn() when asked for. Tests
 * supply outside bytes with setInput(), and HWMUX_READ sees the same result as a test calling
 * byteOn().
 */
#include "board/simulated/Hal.h"

#include "board/Requests.h"

#include <cerrno>

namespace board::sim {

namespace {

// Takes a signed number so that negatives are refused before the cast to an index.
bool validChannel(int channel) {
    return channel >= 0 && channel < Hal::channels;
}

} // namespace

Hal::Hal()
    : Device(node, {{HWMUX_CONNECT, "HWMUX_CONNECT", Arg::Record},
                    {HWMUX_DISABLE, "HWMUX_DISABLE", Arg::Record},
                    {HWMUX_WRITE, "HWMUX_WRITE", Arg::Record},
                    {HWMUX_READ, "HWMUX_READ", Arg::Record},
                    {HW_CLOCK_SELECT, "HW_CLOCK_SELECT", Arg::Record},
                    {SPI_READ, "SPI_READ", Arg::Record},
                    {SPI_WRITE, "SPI_WRITE", Arg::Record},
                    {HAL_GET_DIP, "HAL_GET_DIP", Arg::Record},
                    {HAL_GET_POWER, "HAL_GET_POWER", Arg::Record},
                    {HAL_SET_LEDS, "HAL_SET_LEDS", Arg::Record}}),
      outputs_(channels) {}

Hal::Output Hal::output(int channel) const {
    return validChannel(channel) ? outputs_[static_cast<std::size_t>(channel)] : Output{};
}

std::uint8_t Hal::byteOn(int channel) const {
    return byteOn(channel, 0);
}

// A chain of connections longer than any real path means a loop; it carries nothing.
std::uint8_t Hal::byteOn(int channel, int depth) const {
    // With channel 5 holding the constant 0x2A and channel 9 connected to 5, byteOn(9) follows one
    // link and gives 0x2A.
    const Output out = output(channel);
    if (out.drive == Drive::Constant) {
        return out.value;
    }
    if (out.drive == Drive::Source) {
        // Up to 16 links are followed. Two channels connected to each other therefore end in the
        // floating value instead of endless recursion.
        return depth < 16 ? byteOn(out.source, depth + 1) : floating;
    }
    // An input counts only where the output drives nothing. One set under a constant or a
    // connection stays stored and shows once that output is disabled.
    auto input = inputs_.find(channel);
    return input == inputs_.end() ? floating : input->second;
}

void Hal::setInput(int channel, std::uint8_t byte) {
    inputs_[channel] = byte;
}

std::uint8_t Hal::spiRegister(int channel, int reg) const {
    // Numbers outside the table throw std::out_of_range, as they do in setSpiRegister().
    return spi_.at(static_cast<std::size_t>(channel)).at(static_cast<std::size_t>(reg));
}

void Hal::setSpiRegister(int channel, int reg, std::uint8_t value) {
    spi_.at(static_cast<std::size_t>(channel)).at(static_cast<std::size_t>(reg)) = value;
}

int Hal::request(Handle&, unsigned long code, unsigned long arg) {
    switch (code) {
    case HWMUX_CONNECT: {
        const auto& r = record<hwmux_connect>(arg);
        if (!validChannel(r.output) || !validChannel(r.source)) {
            return -EINVAL;
        }
        // Stores the link, not the present byte, so later changes at the source show here too.
        // Loops are accepted, and byteOn() cuts them off.
        outputs_[static_cast<std::size_t>(r.output)] = {Drive::Source, r.source, 0};
        return 0;
    }
    case HWMUX_DISABLE: {
        const auto output = record<std::int32_t>(arg);
        if (!validChannel(output)) {
            return -EINVAL;
        }
        outputs_[static_cast<std::size_t>(output)] = {Drive::Disabled, -1, 0};
        return 0;
    }
    case HWMUX_WRITE: {
        const auto& r = record<hwmux_channel>(arg);
        if (!validChannel(r.channel)) {
            return -EINVAL;
        }
        // Only the low byte is kept: a value of 0x12A drives 0x2A.
        outputs_[static_cast<std::size_t>(r.channel)] = {Drive::Constant, -1,
                                                         static_cast<std::uint8_t>(r.value)};
        return 0;
    }
    case HWMUX_READ: {
        auto& r = record<hwmux_channel>(arg);
        if (!validChannel(r.channel)) {
            return -EINVAL;
        }
        // Answers in the record; the request's own result stays 0.
        r.value = byteOn(r.channel);
        return 0;
    }
    case HW_CLOCK_SELECT: {
        const auto source = record<std::int32_t>(arg);
        if (source < 0 || source > 7) {
            return -EINVAL;
        }
        clockSource_ = source;
        return 0;
    }
    case SPI_READ:
    case SPI_WRITE: {
        auto& r = record<spi_access>(arg);
        if (r.channel >= spiChannels) {
            return -EINVAL;
        }
        auto& reg = spi_[r.channel][r.reg];
        if (code == SPI_READ) {
            // Unlike HWMUX_READ, the value is returned as the request's result and the record is
            // left as it was.
            return reg;
        }
        reg = r.value;
        return 0;
    }
    case HAL_GET_DIP:
        record<std::uint8_t>(arg) = dip_;
        return 0;
    case HAL_GET_POWER:
        record<std::uint8_t>(arg) = power_;
        return 0;
    case HAL_SET_LEDS:
        leds_ = record<std::uint8_t>(arg);
        return 0;
    default:
        return -ENOTTY;
    }
}

} // namespace board::sim
