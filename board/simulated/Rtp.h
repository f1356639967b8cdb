// "/dev/rtp" of the simulated board: the RTP engine. Each open descriptor holds at most one
// session, begun with its connection record and bound to one TDM channel; closing the
// descriptor for good ends the session and frees the channel. Events are read as 36-byte
// records; with none queued a read fails with EAGAIN, as from the driver.
#pragma once

#include "board/Requests.h"
#include "board/Simulator.h"

#include <cstddef>
#include <map>
#include <optional>
#include <vector>

namespace board::sim {

class Rtp : public Device {
public:
    static constexpr const char* node = "/dev/rtp";
    // The channels the engine hands out when none is asked for: after the E1 trunks' and
    // within the DSPs' timeslots.
    static constexpr int firstChannel = 128;
    static constexpr int channels = 64;

    struct Session {
        std::optional<rtp_connection_params> params; // once begun
        int channel = -1;                            // once added
        std::optional<rtp_event_params> pd;          // armed by RTP_SET_EVENT
        std::optional<rtp_attach_session_params> attached;
    };

    Rtp();

    // The session bound to the channel, or none.
    const Session* session(int channel);
    // The sessions of the open descriptors.
    std::size_t sessions();
    // RTP_BEGIN_SESSION fails with EINVAL for a session that names the payload type.
    void refusePayload(int type) { refused_ = type; }
    // Queues an event on the descriptor of the channel's session; false when there is none.
    bool inject(int channel, const rtp_event_params& event);
    // Queues any bytes as one read, such as a short record.
    bool inject(int channel, const void* data, std::size_t size);

protected:
    int request(Handle& handle, unsigned long code, unsigned long arg) override;
    void closed(Handle& handle) override;
    bool readsBlock() const override { return false; }

private:
    bool inUse(int channel) const;

    std::map<int, Session> sessions_; // by handle
    int refused_ = -1;
};

} // namespace board::sim
