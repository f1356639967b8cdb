#include "board/simulated/Mcc.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace board::sim {

Mcc::Mcc()
    : Device(node, {{MCC_ALLOCATE, "MCC_ALLOCATE", Arg::Record},
                    {MCC_TIMESLOT, "MCC_TIMESLOT", Arg::None}}) {}

std::vector<int> Mcc::channels() {
    handles(); // forget the channels of closed descriptors
    std::vector<int> numbers;
    for (const auto& entry : channels_) {
        numbers.push_back(entry.second.number);
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

const Mcc::Channel* Mcc::channel(int number) {
    Handle* handle = owner(number);
    return handle == nullptr ? nullptr : &channels_[handle->id()];
}

bool Mcc::receive(int number, const std::vector<std::uint8_t>& frame) {
    Handle* handle = owner(number);
    return handle != nullptr && handle->deliver(frame.data(), frame.size());
}

void Mcc::setFull(int number, bool full) {
    Handle* handle = owner(number);
    if (handle == nullptr) {
        return;
    }
    Channel& channel = channels_[handle->id()];
    channel.full = full;
    if (!full && !channel.farEnd) {
        handle->resume();
    }
}

int Mcc::attach(int number) {
    Handle* handle = owner(number);
    if (handle == nullptr) {
        return -1;
    }
    const int far = handle->peer();
    if (far >= 0) {
        channels_[handle->id()].farEnd = true;
    }
    return far;
}

Handle* Mcc::owner(int number) {
    for (Handle* handle : handles()) {
        auto it = channels_.find(handle->id());
        if (it != channels_.end() && it->second.number == number) {
            return handle;
        }
    }
    return nullptr;
}

int Mcc::request(Handle& handle, unsigned long code, unsigned long arg) {
    auto allocated = channels_.find(handle.id());
    if (code == MCC_TIMESLOT) {
        return allocated == channels_.end() ? -EINVAL : allocated->second.number;
    }
    const auto& params = record<mcc_allocate>(arg);
    if (allocated != channels_.end()) {
        return -EBUSY;
    }
    if (params.type < 0 || params.type > 3 || params.rx_size <= 0) {
        return -EINVAL;
    }
    for (int number = firstChannel; number < firstChannel + channelCount; ++number) {
        if (owner(number) == nullptr) {
            Channel& channel = channels_[handle.id()];
            channel.number = number;
            channel.params = params;
            return 0;
        }
    }
    return -ENOSPC;
}

ssize_t Mcc::write(Handle& handle, int fd, const std::uint8_t* data, std::size_t size) {
    auto allocated = channels_.find(handle.id());
    if (allocated == channels_.end()) {
        return -EINVAL;
    }
    Channel& channel = allocated->second;
    if (channel.full) {
        if (!channel.farEnd) {
            handle.stall(fd);
        }
        return -EAGAIN;
    }
    if (channel.farEnd) {
        // The smallest send buffer: a far end that stops reading soon stops the daemon's writes.
        const int smallest = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &smallest, sizeof smallest);
        if (::send(fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
            return -errno;
        }
    }
    channel.sent.emplace_back(data, data + size);
    return static_cast<ssize_t>(size);
}

void Mcc::closed(Handle& handle) {
    channels_.erase(handle.id());
}

} // namespace board::sim
