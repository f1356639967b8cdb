// "/dev/hal" of the simulated board: the TDM cross-connect, the bus clock selection and the
// registers of the basic-rate line devices on the SPI bus.
#pragma once

#include "board/Simulator.h"

#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace board::sim {

class Hal : public Device {
public:
    static constexpr const char* node = "/dev/hal";
    static constexpr int channels = 10240; // local channels below 8192, bus channels 8192 to 10239
    static constexpr int spiChannels = 8;
    static constexpr std::uint8_t floating = 0xFF; // a channel nothing drives

    enum class Drive { Unset, Disabled, Source, Constant };
    struct Output {
        Drive drive = Drive::Unset;
        int source = -1;
        std::uint8_t value = 0;
    };

    Hal();

    // What the cross-connect was last asked to drive on a channel.
    Output output(int channel) const;
    // The byte on a channel, as HWMUX_READ reports it.
    std::uint8_t byteOn(int channel) const;
    // The byte that a channel carries from outside while the cross-connect does not drive it.
    void setInput(int channel, std::uint8_t byte);

    int clockSource() const { return clockSource_; } // -1 until selected

    // The front panel: the DIP switch and power supply bytes read, the LED byte last written.
    void setDip(std::uint8_t value) { dip_ = value; }
    void setPower(std::uint8_t value) { power_ = value; }
    std::uint8_t leds() const { return leds_; }

    std::uint8_t spiRegister(int channel, int reg) const;
    void setSpiRegister(int channel, int reg, std::uint8_t value);

protected:
    int request(Handle& handle, unsigned long code, unsigned long arg) override;

private:
    std::uint8_t byteOn(int channel, int depth) const;

    std::vector<Output> outputs_; // by channel: refreshed by the hundred per loop pass
    std::map<int, std::uint8_t> inputs_;
    int clockSource_ = -1;
    std::uint8_t dip_ = 0;
    std::uint8_t power_ = 0;
    std::uint8_t leds_ = 0;
    std::array<std::array<std::uint8_t, 256>, spiChannels> spi_{};
};

} // namespace board::sim
