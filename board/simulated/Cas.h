// "/dev/e1-cas" of the simulated board: CAS signalling on the E1 trunks. Each change of a
// channel's received bits on a trunk running CAS is read from the device as one cas_channel.
#pragma once

#include "board/Simulator.h"

#include <array>
#include <cstdint>

namespace board::sim {

class Cas : public Device {
public:
    static constexpr const char* node = "/dev/e1-cas";
    static constexpr int trunks = 4;
    static constexpr int timeslots = 32;

    struct Channel {
        bool open = false;
        std::uint8_t rx = 0;
        std::uint8_t tx = 0;
    };

    Cas();

    bool trunkOpen(int trunk) const { return trunks_.at(static_cast<std::size_t>(trunk)).open; }
    Channel channel(int trunk, int timeslot) const;
    // The far end sends new bits on a channel; the number of descriptors told of it, none while
    // the trunk does not run CAS.
    std::size_t change(int trunk, int timeslot, std::uint8_t rx);

protected:
    int request(Handle& handle, unsigned long code, unsigned long arg) override;

private:
    struct Trunk {
        bool open = false;
        std::array<Channel, timeslots> channels{};
    };
    Channel* find(int trunk, int timeslot);

    std::array<Trunk, trunks> trunks_{};
};

} // namespace board::sim
