// "/dev/rtp_ext" of the simulated board: one extension session per descriptor. Tests inject
// packets from a sender, or link two sessions so that each reads what the other writes; a
// session with a filter set takes packets from the filter's address only. RTP_EXT_RX_STATUS
// names the sender of the packet that the next read returns.
#pragma once

#include "board/Requests.h"
#include "board/Simulator.h"

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

namespace board::sim {

class RtpExt : public Device {
public:
    static constexpr const char* node = "/dev/rtp_ext";

    struct Sender {
        std::uint32_t ssrc = 0;
        std::uint32_t address = 0; // network byte order
    };

    struct Session {
        bool initialised = false;
        std::uint16_t etype = 0;
        bool attached = false;
        rtp_ext_attach_session_params attach{};
        bool filtered = false;
        std::uint32_t filter = 0;
        Sender self;               // whom a linked session sees as the sender of this one's writes
        int link = 0;              // id of the linked descriptor's handle; 0 for none
        std::deque<Sender> queued; // senders of the packets not read yet, oldest first
        std::vector<std::vector<unsigned char>> written;
    };

    RtpExt();

    Session& session(const Handle& handle);
    // Queues one packet from `from`; false when the session's filter keeps it out.
    bool inject(Handle& handle, Sender from, const void* data, std::size_t size);
    void link(Handle& a, Handle& b);

protected:
    int request(Handle& handle, unsigned long code, unsigned long arg) override;
    ssize_t write(Handle& handle, int fd, const unsigned char* data, std::size_t size) override;
    void closed(Handle& handle) override;
    void taken(Handle& handle) override;

private:
    std::map<int, Session> sessions_;
};

} // namespace board::sim
