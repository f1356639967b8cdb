/*
 * Simulates a controller that hands out numbered channels, one per open descriptor, and carries
 * their data. A descriptor first allocates a channel, may then ask for its number, and writes
 * either a byte stream (transparent) or whole frames, which are recorded for the test. The table
 * of channels is keyed by handle id, while tests name a channel by number, so their calls go
 * through owner to find the handle. Free numbers and remaining resources are worked out from that
 * table when needed.
 */
#include "board/simulated/Mcc.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace board::sim {

namespace {

// The count of the controller's channels that an allocation of this type uses.
std::int32_t& pool(mcc_resources& counts, int type) {
    // Types without a case of their own share the data count. The reference lets a caller lower
    // the right field in place.
    switch (type) {
    case 1:
        return counts.bri;
    case Mcc::transparent:
        return counts.transparent;
    default:
        return counts.data;
    }
}

} // namespace

Mcc::Mcc()
    : Device(node, {{MCC_ALLOCATE, "MCC_ALLOCATE", Arg::Record},
                    {MCC_TIMESLOT, "MCC_TIMESLOT", Arg::None},
                    {MCC_RESOURCES, "MCC_RESOURCES", Arg::Record}}) {}

// Sets the totals, not what is left: channels already allocated stay, and resources subtracts
// them.
void Mcc::setResources(const mcc_resources& counts) {
    counts_ = counts;
}

mcc_resources Mcc::resources() {
    handles(); // give back the channels of closed descriptors
    // Each call starts from the totals: with a data total of 4 and two data channels open, data
    // comes out as 2.
    mcc_resources left = counts_;
    for (const auto& entry : channels_) {
        --pool(left, entry.second.params.type);
    }
    return left;
}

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

std::vector<std::uint8_t> Mcc::drain(int number) {
    std::vector<std::uint8_t> bytes;
    Handle* handle = owner(number);
    if (handle == nullptr || channels_[handle->id()].params.type != transparent) {
        return bytes;
    }
    const int far = handle->peer();
    std::uint8_t buffer[4096];
    ssize_t got = 0;
    // MSG_DONTWAIT ends the loop once nothing waits, where a blocking recv could hang the test.
    while (far >= 0 && (got = ::recv(far, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    if (far >= 0) {
        ::close(far);
    }
    return bytes;
}

void Mcc::setFull(int number, bool full) {
    Handle* handle = owner(number);
    if (handle == nullptr) {
        return;
    }
    Channel& channel = channels_[handle->id()];
    if (channel.params.type == transparent) {
        return;
    }
    channel.full = full;
    // write stalls the handle only while there is no far end, so only then is there a stall to
    // undo.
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
        // From here on write also sends each accepted frame through the socket. The descriptor is
        // left open for the caller, unlike in drain.
        channels_[handle->id()].farEnd = true;
    }
    return far;
}

bool Mcc::reportOnly(int number, short revents) {
    Handle* handle = owner(number);
    return handle != nullptr && handle->reportOnly(revents);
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
    if (code == MCC_RESOURCES) {
        record<mcc_resources>(arg) = resources();
        return 0;
    }
    // A descriptor holds at most one channel, so a second MCC_ALLOCATE gets -EBUSY.
    if (allocated != channels_.end()) {
        return -EBUSY;
    }
    return allocate(handle, record<mcc_allocate>(arg));
}

int Mcc::allocate(Handle& handle, const mcc_allocate& params) {
    if (params.type < 0 || params.type > 3 || params.rx_size <= 0) {
        return -EINVAL;
    }
    mcc_resources left = resources();
    // The count can be negative when the totals were lowered below the channels in use.
    if (pool(left, params.type) <= 0) {
        return -ENOSPC;
    }
    for (int number = firstChannel; number < firstChannel + channelCount; ++number) {
        if (owner(number) == nullptr) {
            // The switch to a stream comes before the channel is entered in the table, so a
            // failure leaves nothing allocated.
            if (params.type == transparent && !handle.stream()) {
                return -errno;
            }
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
    if (channel.params.type == transparent) {
        // The stream's reader paces it; a partial write is the driver's short write.
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        return sent < 0 ? -errno : sent;
    }
    // A full channel refuses the whole frame and records nothing.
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
        // A failed send returns before the frame is recorded, so sent never lists a frame that the
        // socket refused.
        if (::send(fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
            return -errno;
        }
    }
    channel.sent.emplace_back(data, data + size);
    return static_cast<ssize_t>(size);
}

void Mcc::closed(Handle& handle) {
    // This frees the number and the share of the resources together, as both are derived from
    // channels_.
    channels_.erase(handle.id());
}

} // namespace board::sim
