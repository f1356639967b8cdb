/*
 * Drives the board's cross-connect: it links a source to an output, writes a constant value to an
 * output, disables outputs and reads channels. The device is opened on first use, with all bus
 * outputs disabled. A shadow table remembers what was last asked of each bus output, and the
 * deferred OnDPC walks through it and sends the disable again for outputs that should be off.
 * Requests therefore have to update the shadow, or the walk could switch off an output in use.
 */
#include "hardware/HwMux.h"

#include "board/Device.h"
#include "board/Requests.h"
#include "core/Fd.h"
#include "core/Text.h"
#include "hardware/DeviceNames.h"

#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>

HwMux& HwMux::instance() {
    static HwMux mux;
    return mux;
}

HwMux::HwMux() {
    std::clog << "hwMux: init" << std::endl;
    IsOpened();
    refresh.Bind(this, &HwMux::OnDPC);
}

HwMux::~HwMux() {
    if (device >= 0)
        board::close(device);
}

// Tries to open the device whenever it is not open, so a failed attempt is repeated by the next
// request.
bool HwMux::IsOpened() {
    if (device >= 0)
        return true;
    int const fd = board::open(GetHalDevName(), O_RDWR);
    if (fd < 0) {
        Errno const error;
        std::clog << "hwMux: can't open device: " << error << std::endl;
        return false;
    }
    SetCloexec(fd, true);
    // Has to be set before the loop below, since DisableRequest uses the member.
    device = fd;
    std::clog << "hwMux: device opened" << std::endl;
    for (int output = firstBusChannel; output < firstBusChannel + busChannels; ++output) {
        DisableRequest(output);
        shadow[static_cast<std::size_t>(output - firstBusChannel)] = disabled;
    }
    refreshPosition = 0;
    refresh.Activate();
    ::usleep(500);
    return true;
}

// Outputs outside the bus range have no shadow entry and are left alone by the refresh.
void HwMux::Remember(int output, std::uint16_t entry) {
    if (output >= firstBusChannel && output < firstBusChannel + busChannels)
        shadow[static_cast<std::size_t>(output - firstBusChannel)] = entry;
}

bool HwMux::Connect(int source, int output) {
    if (!IsOpened() || source < 0 || output < 0) {
        std::clog << "hwMux: ERROR not opened" << std::endl;
        return false;
    }
    // Noted before the request, so the refresh already leaves this output alone. The entry is
    // stored in 16 bits, while the request carries the full source number.
    Remember(output, static_cast<std::uint16_t>(source));
    board::hwmux_connect record{output, source};
    if (board::ioctl(device, board::HWMUX_CONNECT, &record) < 0) {
        Errno const error;
        std::clog << "hwMux: connect " << std::dec << source << " -> " << output
                  << " failed: " << error << std::endl;
        return false;
    }
    return true;
}

// An output is disconnected by writing the idle value to it, so it stays driven; Disable is what
// turns it off.
bool HwMux::Disconnect(int output) {
    board::hwmux_channel record{output, idle};
    return Drive(output, constant, board::HWMUX_WRITE, &record, "disconnect", "");
}

bool HwMux::Disable(int output) {
    if (!IsOpened() || output < 0)
        return false;
    Remember(output, disabled);
    return DisableRequest(output);
}

// The sweep disables thousands of outputs a second: a device that refuses is logged once,
// until it takes a disable again.
bool HwMux::DisableRequest(int output) {
    std::int32_t record = output;
    if (board::ioctl(device, board::HWMUX_DISABLE, &record) >= 0) {
        disableFailing = false;
        return true;
    }
    Errno const error;
    if (!disableFailing)
        std::clog << "hwMux: disable failed " << std::dec << output << " : " << error << std::endl;
    disableFailing = true;
    return false;
}

bool HwMux::Write(int output, unsigned char value) {
    board::hwmux_channel record{output, value};
    std::ostringstream detail;
    detail << " <- 0x" << std::hex << unsigned{value};
    return Drive(output, constant, board::HWMUX_WRITE, &record, "write", detail.str());
}

// Common path of Disconnect and Write. The record belongs to the caller and is used only during
// the call; what and detail serve the failure message alone.
bool HwMux::Drive(int output, std::uint16_t entry, unsigned long code, void* record,
                  char const* what, std::string const& detail) {
    if (!IsOpened() || output < 0)
        return false;
    Remember(output, entry);
    if (board::ioctl(device, code, reinterpret_cast<unsigned long>(record)) < 0) {
        Errno const error;
        std::clog << "hwMux: " << what << " failed " << std::dec << output << detail << " : "
                  << error << std::endl;
        return false;
    }
    return true;
}

// The result is a byte from 0 to 255. 255 also stands for a closed device, a negative channel or a
// failed read, so a caller cannot tell these from a channel that carries 0xFF.
int HwMux::Read(int channel) {
    if (!IsOpened() || channel < 0)
        return 255;
    board::hwmux_channel record{channel, 255};
    if (board::ioctl(device, board::HWMUX_READ, &record) < 0) {
        Errno const error;
        std::clog << "hwMux: read failed " << std::dec << channel << " -> 0x" << std::hex
                  << record.value << std::dec << " : " << error << std::endl;
        return 255;
    }
    return record.value & 0xFF;
}

void HwMux::RefreshChannel(int index) {
    if (index < 0 || index >= busChannels || shadow[static_cast<std::size_t>(index)] != disabled)
        return;
    DisableRequest(firstBusChannel + index);
}

void HwMux::OnDPC() {
    if (device < 0)
        return;
    // Works in slices of 128 so that one run stays short. The position advances before use and
    // wraps at busChannels, so after opening the walk begins at index 1 and reaches index 0 at the
    // wrap.
    for (int i = 0; i < 128; ++i) {
        refreshPosition = (refreshPosition + 1) % busChannels;
        RefreshChannel(static_cast<int>(refreshPosition));
    }
}

void print_trace() {
    void* frames[10];
    int const count = ::backtrace(frames, 10);
    char** symbols = ::backtrace_symbols(frames, count);
    std::printf("Obtained %zd stack frames.\n", static_cast<ssize_t>(count));
    for (int i = 0; i < count && symbols != nullptr; ++i)
        std::printf("%s\n", symbols[i]);
    // The symbol texts lie in the same block as the pointer array, so one free releases them all;
    // a null result is accepted too.
    std::free(symbols);
}
