// The eight basic-rate line devices on the board's SPI bus: set up at start, their trunk
// status reported every second while a controller is connected.
#pragma once

#include "core/Timer.h"
#include "server/CtrlSrv.h"

#include <array>
#include <optional>

class spiCtrl : public CtrlSrv::Service {
public:
    static constexpr int channels = 8;
    static constexpr unsigned int pollMs = 1000;

    static spiCtrl& instance();

    void OnConnect() override;
    void OnDisconnect() override;
    bool OnCommand(LGCP::Command const& command) override;

    // Makes the channel (0 to 7) the clock master of the line devices, or none with -1.
    void clock(int channel);

    void init_device_and_channels();
    void init_channel(int channel);
    void enable_channel(int channel);
    void disable_channel(int channel);
    void status();
    unsigned int read(unsigned int channel, unsigned int reg);
    // The register, none when it could not be read.
    std::optional<unsigned int> try_read(unsigned int channel, unsigned int reg);
    void write(unsigned int channel, unsigned int reg, unsigned int value);

protected:
    spiCtrl();
    ~spiCtrl() override;

private:
    // Runs the opening step; false when the channel operation has nothing to do.
    bool Prepare(int channel, char const* operation);
    // Failed with ENODEV: the board has no SPI bus, for good.
    void NoSpi();

    int device = -1;
    Timer pollTimer;
    bool spi = true;
    std::array<bool, channels> slipLatch{};
};
