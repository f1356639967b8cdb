// "/dev/mcc/ctl" of the simulated board: each descriptor becomes one channel of the multichannel
// HDLC controller, which carries whole frames both ways.
#pragma once

#include "board/Requests.h"
#include "board/Simulator.h"

#include <cstdint>
#include <map>
#include <vector>

namespace board::sim {

class Mcc : public Device {
public:
    static constexpr const char* node = "/dev/mcc/ctl";
    static constexpr int firstChannel = 4096; // cross-connect number of the controller's channel 0
    static constexpr int channelCount = 128;

    struct Channel {
        int number = -1; // cross-connect channel number
        mcc_allocate params{};
        std::vector<std::vector<std::uint8_t>> sent; // frames written, oldest first
        bool full = false;
        bool farEnd = false;
    };

    Mcc();

    // Cross-connect numbers of the allocated channels, lowest first.
    std::vector<int> channels();
    // The allocated channel with this number, or null.
    const Channel* channel(int number);
    // A frame arrives on the channel; false when the channel is not allocated.
    bool receive(int number, const std::vector<std::uint8_t>& frame);
    // A full channel refuses writes with EAGAIN and is not writable in poll until it is emptied.
    // On a channel with a far end it only refuses writes: its far end's reading paces it.
    void setFull(int number, bool full);
    // A live far end of the allocated channel: a descriptor that reads each frame the daemon
    // writes there and whose writes the daemon reads as frames. The channel then holds only a
    // few unread frames, so a far end that stops reading makes the daemon's writes fail with
    // EAGAIN and poll report writability again once it reads. -1 when the channel is not
    // allocated; the caller owns the descriptor.
    int attach(int number);

protected:
    int request(Handle& handle, unsigned long code, unsigned long arg) override;
    ssize_t write(Handle& handle, int fd, const std::uint8_t* data, std::size_t size) override;
    void closed(Handle& handle) override;

private:
    Handle* owner(int number);

    std::map<int, Channel> channels_; // by handle id
};

} // namespace board::sim
