// "/dev/mcc/ctl" of the simulated board: each descriptor becomes one channel of the multichannel
// HDLC controller. The framed types (data, bri, ss7) carry whole frames both ways; a transparent
// channel carries a byte stream, as the timeslot's samples would be.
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
    static constexpr int transparent = 2; // the allocation type of a byte stream

    struct Channel {
        int number = -1; // cross-connect channel number
        mcc_allocate params{};
        std::vector<std::vector<std::uint8_t>> sent; // frames written, oldest first (framed types)
        bool full = false;
        bool farEnd = false;
    };

    Mcc();

    // The channels of each kind that the controller has, before any is allocated; ss7 channels
    // count as data channels. MCC_RESOURCES reports what is left of them, and an allocation
    // beyond them fails with ENOSPC.
    void setResources(const mcc_resources& counts);
    mcc_resources resources();

    // Cross-connect numbers of the allocated channels, lowest first.
    std::vector<int> channels();
    // The allocated channel with this number, or null.
    const Channel* channel(int number);
    // A frame arrives on a framed channel, or bytes on a transparent one; false when the channel
    // is not allocated or cannot take them now.
    bool receive(int number, const std::vector<std::uint8_t>& frame);
    // The bytes written to a transparent channel that no far end has read yet, taken from it.
    // Whoever wrote them, the daemon or a process that holds the descriptor.
    std::vector<std::uint8_t> drain(int number);
    // A full framed channel refuses writes with EAGAIN and is not writable in poll until it is
    // emptied. On a channel with a far end it only refuses writes: its far end's reading paces it.
    // A transparent channel is always paced by its reader, so this does nothing there.
    void setFull(int number, bool full);
    // A live far end of the allocated channel: a descriptor that reads what the daemon writes
    // there (frame by frame, or as a byte stream on a transparent channel) and whose writes the
    // daemon reads. A framed channel then holds only a few unread frames, so a far end that stops
    // reading makes the daemon's writes fail with EAGAIN and poll report writability again once
    // it reads. -1 when the channel is not allocated; the caller owns the descriptor.
    int attach(int number);
    // The channel's driver reports only revents (POLLHUP or POLLERR) from now on, with nothing
    // to read; the board takes the channel for one given back. False when it is not allocated.
    bool reportOnly(int number, short revents);

protected:
    int request(Handle& handle, unsigned long code, unsigned long arg) override;
    ssize_t write(Handle& handle, int fd, const std::uint8_t* data, std::size_t size) override;
    void closed(Handle& handle) override;

private:
    Handle* owner(int number);
    int allocate(Handle& handle, const mcc_allocate& params);

    std::map<int, Channel> channels_; // by handle id
    mcc_resources counts_{64, 32, 32, 0};
};

} // namespace board::sim
