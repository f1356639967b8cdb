// Channels of the multichannel HDLC controller: each descriptor of its device is bound to one
// new channel by an allocation and gives it back when closed.
#pragma once

#include "board/Device.h"
#include "board/Requests.h"
#include "core/Fd.h"
#include "core/Text.h"
#include "hardware/DeviceNames.h"

#include <iostream>

// Binds the descriptor to a new channel; false, logged after the owner's header, when the
// driver refuses.
template <class Owner>
bool AllocateMccChannel(Owner const* owner, Fd const& channel, board::mcc_allocate allocate) {
    if (board::ioctl(channel.lowlevel_fd(), board::MCC_ALLOCATE, &allocate) >= 0)
        return true;
    Errno const error;
    std::cerr << ext::header(owner) << "MCC_ALLOCATE fail: " << error << std::endl;
    return false;
}

// A descriptor of the device bound to a new channel, or none: a failed open or allocation is
// logged after the owner's header.
template <class Owner>
Fd OpenMccChannel(Owner const* owner, int flags, board::mcc_allocate const& allocate) {
    Fd channel(board::open(GetMccDevName(), flags));
    if (!channel) {
        Errno const error;
        std::cerr << ext::header(owner) << "fail to open MCC device: " << error << std::endl;
    } else if (!AllocateMccChannel(owner, channel, allocate)) {
        channel.close();
    }
    return channel;
}
