/*
 * Plays an RTP engine behind a device node: ioctl requests change a session kept per descriptor,
 * and tests push events for the descriptor to read. request() makes the session entry, keyed by
 * handle id, and closed() erases it once the descriptor's last copy is gone. session(), sessions()
 * and inject() call handles() before they look at the map, because that call reaps closed
 * descriptors and so drops their entries.
 */
#include "board/simulated/Rtp.h"

#include <cerrno>

namespace board::sim {

Rtp::Rtp()
    : Device(node, {{RTP_BEGIN_SESSION, "RTP_BEGIN_SESSION", Arg::Record},
                    {RTP_ADD_CHANNEL, "RTP_ADD_CHANNEL", Arg::Record},
                    {RTP_REMOVE_CHANNEL, "RTP_REMOVE_CHANNEL", Arg::None},
                    {RTP_START_RX, "RTP_START_RX", Arg::None},
                    {RTP_STOP_RX, "RTP_STOP_RX", Arg::None},
                    {RTP_ATTACH_SESSION, "RTP_ATTACH_SESSION", Arg::Record},
                    {RTP_STOP_SESSION, "RTP_STOP_SESSION", Arg::None},
                    {RTP_END_SESSION, "RTP_END_SESSION", Arg::None},
                    {RTP_SET_EVENT, "RTP_SET_EVENT", Arg::Record},
                    {RTP_RESET_EVENT, "RTP_RESET_EVENT", Arg::Record}}) {}

// The pointer holds until the session is erased, which any later reap may do.
const Rtp::Session* Rtp::session(int channel) {
    handles(); // forgets the sessions of closed descriptors
    for (const auto& entry : sessions_) {
        if (entry.second.channel == channel) {
            return &entry.second;
        }
    }
    return nullptr;
}

// A descriptor counts from the first request that reaches request(), even one refused there, since
// the entry is made before the code is looked at.
std::size_t Rtp::sessions() {
    handles();
    return sessions_.size();
}

bool Rtp::inject(int channel, const rtp_event_params& event) {
    return inject(channel, &event, sizeof event);
}

bool Rtp::inject(int channel, const void* data, std::size_t size) {
    for (Handle* handle : handles()) {
        auto it = sessions_.find(handle->id());
        if (it != sessions_.end() && it->second.channel == channel) {
            return handle->deliver(data, size);
        }
    }
    return false;
}

bool Rtp::inUse(int channel) const {
    for (const auto& entry : sessions_) {
        if (entry.second.channel == channel) {
            return true;
        }
    }
    return false;
}

int Rtp::request(Handle& handle, unsigned long code, unsigned long arg) {
    Session& session = sessions_[handle.id()];
    switch (code) {
    case RTP_BEGIN_SESSION: {
        const auto& params = record<rtp_connection_params>(arg);
        if (session.params) {
            return -EBUSY;
        }
        if (params.rx_pt == refused_ || params.tx_pt == refused_) {
            return -EINVAL;
        }
        session.params = params;
        return 0;
    }
    case RTP_ADD_CHANNEL: {
        auto& wanted = record<rtp_channel_params>(arg);
        if (!session.params || session.channel >= 0) {
            return -EINVAL;
        }
        int channel = wanted.channel;
        // A negative number asks for the first free channel: with 128 and 129 taken the search
        // stops at 130, and it gives up at 192. A number given outright is checked only for being
        // taken, not for its range.
        if (channel < 0) {
            for (channel = firstChannel; channel < firstChannel + channels && inUse(channel);) {
                ++channel;
            }
            if (channel == firstChannel + channels) {
                return -ENOSPC;
            }
        } else if (inUse(channel)) {
            return -EBUSY;
        }
        session.channel = channel;
        wanted.channel = channel;
        return 0;
    }
    case RTP_SET_EVENT:
        session.pd = record<rtp_event_params>(arg);
        return 0;
    case RTP_RESET_EVENT:
        if (record<std::int32_t>(arg) == RTP_EVENT_PD) {
            session.pd.reset();
        }
        return 0;
    case RTP_ATTACH_SESSION:
        session.attached = record<rtp_attach_session_params>(arg);
        return 0;
    default: // the requests without argument: the log holds them
        // These change nothing in the session; the channel stays taken until closed() erases the
        // entry.
        return session.params ? 0 : -EINVAL;
    }
}

void Rtp::closed(Handle& handle) {
    sessions_.erase(handle.id());
}

} // namespace board::sim
