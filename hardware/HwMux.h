// The board's TDM cross-connect on "/dev/hal": every TDM path of the gateway is made here.
#pragma once

#include "core/Dpc.h"

#include <array>
#include <cstdint>
#include <string>

class HwMux {
public:
    static constexpr int firstBusChannel = 8192; // bus channel = 8192 + 128 * bus + timeslot
    static constexpr int busChannels = 2048;
    static constexpr unsigned char idle = 0xD5; // A-law silence on a disconnected output

    static HwMux& instance();

    HwMux(HwMux const&) = delete;
    HwMux& operator=(HwMux const&) = delete;

    bool IsOpened();
    bool Connect(int source, int output);
    bool Disconnect(int output);
    bool Disable(int output);
    bool Write(int output, unsigned char value);
    // The byte on the channel, 255 when it cannot be read.
    int Read(int channel);
    void RefreshChannel(int index);
    void OnDPC();
    void Reset() {}

protected:
    // Tests build their own; the daemon has the one of instance().
    HwMux();
    ~HwMux();

private:
    // What a bus output was last asked to do, besides a source channel.
    static constexpr std::uint16_t constant = 0xFFFE;
    static constexpr std::uint16_t disabled = 0xFFFF;

    void Remember(int output, std::uint16_t entry);
    // Issues a request that drives an output in a way other than from a source.
    bool Drive(int output, std::uint16_t entry, unsigned long code, void* record, char const* what,
               std::string const& detail);

    bool DisableRequest(int output);

    int device = -1;
    bool disableFailing = false;
    std::array<std::uint16_t, busChannels> shadow{};
    unsigned int refreshPosition = 0;
    Dpc refresh;
};

// Prints the current call stack to standard output.
void print_trace();
