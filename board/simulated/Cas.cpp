/*
 * Keeps the CAS state of each trunk and timeslot: whether it is open, and its received and
 * transmitted bits. The daemon has to open a trunk, then a channel on it, before it may set
 * transmitted bits. change() plays the far end on the same table, so CAS_GET reads back what it
 * stored.
 */
#include "board/simulated/Cas.h"

#include "board/Requests.h"

#include <cerrno>

namespace board::sim {

namespace {

// Only the low four bits (a, b, c, d) exist on the line.
constexpr std::uint8_t abcd = 0x0F;

} // namespace

Cas::Cas()
    : Device(node, {{CAS_OPEN_TRUNK, "CAS_OPEN_TRUNK", Arg::Value},
                    {CAS_CLOSE_TRUNK, "CAS_CLOSE_TRUNK", Arg::Value},
                    {CAS_SET, "CAS_SET", Arg::Record},
                    {CAS_GET, "CAS_GET", Arg::Record},
                    {CAS_CHANNEL, "CAS_CHANNEL", Arg::Record}}) {}

Cas::Channel Cas::channel(int trunk, int timeslot) const {
    return trunks_.at(static_cast<std::size_t>(trunk))
        .channels.at(static_cast<std::size_t>(timeslot));
}

// Gives null for numbers outside the table, so that request() can answer EINVAL, where channel()
// throws std::out_of_range instead.
Cas::Channel* Cas::find(int trunk, int timeslot) {
    if (trunk < 0 || trunk >= trunks || timeslot < 0 || timeslot >= timeslots) {
        return nullptr;
    }
    return &trunks_[static_cast<std::size_t>(trunk)].channels[static_cast<std::size_t>(timeslot)];
}

std::size_t Cas::change(int trunk, int timeslot, std::uint8_t rx) {
    Channel* channel = find(trunk, timeslot);
    if (channel == nullptr) {
        return 0;
    }
    // Stored before the trunk is checked: bits that arrive while the trunk is closed raise no
    // event but show in CAS_GET once it opens.
    channel->rx = rx & abcd;
    if (!trunkOpen(trunk)) {
        return 0;
    }
    const cas_channel event{trunk, timeslot, channel->rx, channel->tx, {}};
    return broadcast(&event, sizeof event);
}

int Cas::request(Handle&, unsigned long code, unsigned long arg) {
    if (code == CAS_OPEN_TRUNK || code == CAS_CLOSE_TRUNK) {
        const auto number = static_cast<int>(arg);
        if (number < 0 || number >= trunks) {
            return -EINVAL;
        }
        Trunk& trunk = trunks_[static_cast<std::size_t>(number)];
        if (code == CAS_CLOSE_TRUNK) {
            if (!trunk.open) {
                return -EINVAL;
            }
            // The channels close with their trunk, so after reopening it each needs CAS_CHANNEL
            // again before CAS_SET works. Their rx and tx bits stay.
            for (Channel& channel : trunk.channels) {
                channel.open = false;
            }
        }
        trunk.open = code == CAS_OPEN_TRUNK;
        return 0;
    }
    // Both record kinds lead to one cas_channel, taken by reference because CAS_GET answers by
    // writing into it.
    auto& r =
        code == CAS_CHANNEL ? record<cas_channel_request>(arg).channel : record<cas_channel>(arg);
    Channel* channel = find(r.path, r.timeslot);
    if (channel == nullptr || !trunkOpen(r.path)) {
        return -EINVAL;
    }
    switch (code) {
    case CAS_GET:
        r.rx = channel->rx;
        r.tx = channel->tx;
        return 0;
    case CAS_SET:
        if (!channel->open) {
            return -EINVAL;
        }
        channel->tx = r.tx & abcd;
        return 0;
    case CAS_CHANNEL: {
        // Timeslot 0 carries the frame alignment and 16 the signalling itself.
        const int close = record<cas_channel_request>(arg).close;
        if (r.timeslot == 0 || r.timeslot == 16 || close < 0 || close > 1 ||
            (close == 1 && !channel->open)) {
            return -EINVAL;
        }
        channel->open = close == 0;
        // Opening sets the first transmitted bits, so a tx of 0x1D is kept as 0x0D; closing puts
        // them back to 0. Opening a channel that is already open succeeds and replaces its bits.
        channel->tx = close == 0 ? r.tx & abcd : 0;
        return 0;
    }
    default:
        return -ENOTTY;
    }
}

} // namespace board::sim
