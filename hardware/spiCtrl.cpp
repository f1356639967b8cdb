/*
 * Sets up the line devices behind the HAL's SPI bus, chooses which of them is clock master, and
 * reports their state to the controller at intervals. The device is opened in the constructor or,
 * if that failed, by a later channel or clock call, and opening it initialises and enables the
 * channels. Register access goes through write() and try_read(); when either learns that the board
 * has no SPI bus, it clears spi, which ends both access and polling. Polling runs only between
 * OnConnect() and OnDisconnect(), while the channels stay enabled throughout.
 */
#include "hardware/spiCtrl.h"

#include "board/Device.h"
#include "board/Requests.h"
#include "hardware/DeviceNames.h"

#include <fcntl.h>

#include <cerrno>
#include <iostream>

namespace {

// Registers of a line device.
enum Register : unsigned int {
    regMode = 48,
    regEnable = 50,
    regStatus = 51,
    regLine = 52,
    regZero1 = 53,
    regZero2 = 54,
    regZero3 = 55,
    regClock = 87,
};

// The two clock values differ in bit 0x08 alone.
constexpr unsigned int clockSlave = 0x30;
constexpr unsigned int clockMaster = 0x38;
constexpr unsigned int disabled = 0x80;
constexpr unsigned int slipBit = 0x20;

// The tests run from the most basic condition upwards, and the first that fails names the state.
// So 0xC5 is normal, 0x85 is rai, 0x05 and 0x45 are ais, 0xC1 lacks bit 0x04 and is lossBF, and an
// even value is lossCarrier. The slip bit plays no part: 0xE5 is normal as well.
ACP::TrunkState::NamedNumber Decode(unsigned int value) {
    if ((value & 0x01) == 0)
        return ACP::TrunkState::lossCarrier;
    if ((value & 0x04) == 0)
        return ACP::TrunkState::lossBF;
    switch (value & 0xC0) {
    case 0x80:
        return ACP::TrunkState::rai;
    case 0xC0:
        return ACP::TrunkState::normal;
    default:
        return ACP::TrunkState::ais;
    }
}

} // namespace

spiCtrl& spiCtrl::instance() {
    static spiCtrl service;
    return service;
}

spiCtrl::spiCtrl() {
    init_device_and_channels();
}

// The channels and the clock are switched off before the close, because those writes need the open
// device. Without an SPI bus they do nothing, and the descriptor is still closed.
spiCtrl::~spiCtrl() {
    if (device < 0)
        return;
    pollTimer.reset();
    for (int channel = 0; channel < channels; ++channel)
        disable_channel(channel);
    clock(-1);
    board::close(device);
}

// The first report comes one poll interval after the connection, not at once.
void spiCtrl::OnConnect() {
    if (device >= 0 && spi)
        pollTimer.set(pollMs, &spiCtrl::status, this);
}

void spiCtrl::OnDisconnect() {
    pollTimer.reset();
}

bool spiCtrl::OnCommand(LGCP::Command const&) {
    return false;
}

void spiCtrl::init_device_and_channels() {
    if (device >= 0 || !spi)
        return;
    std::clog << "spi: try init" << std::endl;
    int const fd = board::open(GetHalDevName(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        std::clog << "spi: /dev/hal open fail" << std::endl;
        return;
    }
    // Stored before the loop, since init_channel() comes back here through Prepare(): with the
    // device set, the inner call returns at once instead of opening it again.
    device = fd;
    for (int channel = 0; channel < channels; ++channel) {
        init_channel(channel);
        enable_channel(channel);
    }
}

// Checks the channel and retries the opening if needed. True does not promise an open device;
// write() drops the access when there is none.
bool spiCtrl::Prepare(int channel, char const* operation) {
    if (!spi)
        return false;
    if (channel < 0 || channel >= channels) {
        std::clog << "spi: bad channel for " << operation << " " << channel << std::endl;
        return false;
    }
    init_device_and_channels();
    return true;
}

// The channel is disabled first and stays so while its registers are set; enable_channel() has to
// follow.
void spiCtrl::init_channel(int channel) {
    if (!Prepare(channel, "init"))
        return;
    auto const c = static_cast<unsigned int>(channel);
    write(c, regEnable, disabled);
    write(c, regMode, 0x08);
    write(c, regClock, clockSlave);
    write(c, regLine, 0x60);
    write(c, regZero1, 0x00);
    write(c, regZero2, 0x00);
    write(c, regZero3, 0x00);
    // The writes above may have found no SPI bus, after which the service stays silent.
    if (spi)
        std::clog << "spi: init channel " << channel << std::endl;
}

void spiCtrl::enable_channel(int channel) {
    if (!Prepare(channel, "enable"))
        return;
    write(static_cast<unsigned int>(channel), regEnable, 0x00);
    if (spi)
        std::clog << "spi: enable channel " << channel << std::endl;
}

void spiCtrl::disable_channel(int channel) {
    if (!Prepare(channel, "disable"))
        return;
    write(static_cast<unsigned int>(channel), regEnable, disabled);
    if (spi)
        std::clog << "spi: disable channel " << channel << std::endl;
}

// Accepts -1 for no master. All channels become slaves before one is made master, so two masters
// never drive the clock at once, even when the role moves from one channel to another.
void spiCtrl::clock(int channel) {
    if (!spi)
        return;
    if (channel < -1 || channel >= channels) {
        std::clog << "spi: bad channel for set clock master " << channel << std::endl;
        return;
    }
    init_device_and_channels();
    for (unsigned int c = 0; c < channels; ++c)
        write(c, regClock, clockSlave);
    if (channel == -1) {
        std::clog << "spi: clock master disabled" << std::endl;
        return;
    }
    write(static_cast<unsigned int>(channel), regClock, clockMaster);
    std::clog << "spi: set clock master on channel " << channel << std::endl;
}

void spiCtrl::NoSpi() {
    spi = false;
    pollTimer.reset();
    std::clog << "spi: hal without spi" << std::endl;
}

void spiCtrl::write(unsigned int channel, unsigned int reg, unsigned int value) {
    if (device < 0 || !spi)
        return;
    board::spi_access access{static_cast<std::uint8_t>(channel), static_cast<std::uint8_t>(reg),
                             static_cast<std::uint8_t>(value)};
    if (board::ioctl(device, board::SPI_WRITE, &access) >= 0)
        return;
    // errno is tested before anything is logged, as output could change it. ENODEV ends all SPI
    // work; other errors are logged and cost only this one access.
    if (errno == ENODEV)
        NoSpi();
    else
        std::clog << "spi: write error: channel=" << channel << " addr=" << reg << " data=" << value
                  << std::endl;
}

// A failed read gives 0, the same as a register that holds 0; status() uses try_read() to tell
// them apart.
unsigned int spiCtrl::read(unsigned int channel, unsigned int reg) {
    return try_read(channel, reg).value_or(0);
}

std::optional<unsigned int> spiCtrl::try_read(unsigned int channel, unsigned int reg) {
    if (device < 0 || !spi)
        return std::nullopt;
    board::spi_access access{static_cast<std::uint8_t>(channel), static_cast<std::uint8_t>(reg),
                             0xFF};
    int const result = board::ioctl(device, board::SPI_READ, &access);
    // The register's value is the low byte of the ioctl result.
    if (result >= 0)
        return static_cast<unsigned int>(result) & 0xFF;
    if (errno == ENODEV)
        NoSpi();
    else
        std::clog << "spi: read error: channel=" << channel << " addr=" << reg << std::endl;
    return std::nullopt;
}

void spiCtrl::status() {
    if (!spi)
        return;
    LGCP::Signal signal;
    ACP::TrunkStatus& trunk = signal.select_trunkStatus();
    for (int t = 0; t < channels; ++t) {
        std::optional<unsigned int> const read = try_read(static_cast<unsigned int>(t), regStatus);
        // A status that could not be read says nothing about the line.
        unsigned int const value = read.value_or(0);
        // A slip is counted when the bit appears, not for as long as it stays set: successive
        // polls of 1, 1, 0, 1 report 1, 0, 0, 1 slips.
        bool& latch = slipLatch[static_cast<std::size_t>(t)];
        int slips = 0;
        if (value & slipBit) {
            slips = latch ? 0 : 1;
            latch = true;
        } else {
            latch = false;
        }
        trunk.set_trunk(t);
        // If the bus is found missing during a round, the remaining trunks are still reported, as
        // unknown.
        trunk.set_state(read ? Decode(value) : ACP::TrunkState::unknown);
        trunk.set_slips(slips);
        trunk.set_lossBF(0);
        trunk.set_lossCarrier(0);
        trunk.set_lossAIS(0);
        trunk.set_lossRAI(0);
        trunk.set_type(ACP::TrunkType::bri);
        SendSignal(signal);
    }
    // A poll that found no SPI bus is the last.
    if (spi)
        pollTimer.set(pollMs, &spiCtrl::status, this);
}
