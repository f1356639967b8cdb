/*
 * Keeps one session per descriptor and carries packets from a test, or from a linked session, to
 * the descriptor's reader. Each packet has two halves that must stay in step: its bytes wait in
 * the descriptor's socket and its sender in `queued`. RTP_EXT_RX_STATUS shows the front sender
 * without removing it, and taken() removes it after the read. RTP_EXT_INIT must come before
 * RTP_EXT_ATTACH, and that before RTP_EXT_DETACH.
 */
#include "board/simulated/RtpExt.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace board::sim {

RtpExt::RtpExt()
    : Device(node, {{RTP_EXT_INIT, "RTP_EXT_INIT", Arg::Record},
                    {RTP_EXT_ATTACH, "RTP_EXT_ATTACH", Arg::Record},
                    {RTP_EXT_DETACH, "RTP_EXT_DETACH", Arg::None},
                    {RTP_EXT_RX_STATUS, "RTP_EXT_RX_STATUS", Arg::Record},
                    {RTP_EXT_SET_FILTER, "RTP_EXT_SET_FILTER", Arg::Record},
                    {RTP_EXT_RESET_FILTER, "RTP_EXT_RESET_FILTER", Arg::None}}) {}

RtpExt::Session& RtpExt::session(const Handle& handle) {
    return sessions_[handle.id()];
}

bool RtpExt::inject(Handle& handle, Sender from, const void* data, std::size_t size) {
    Session& s = session(handle);
    // The filter is tested before the bytes go out, and the sender is queued only after they were
    // accepted, so a refused packet leaves neither half behind.
    if ((s.filtered && from.address != s.filter) || !handle.deliver(data, size)) {
        return false;
    }
    s.queued.push_back(from);
    return true;
}

void RtpExt::link(Handle& a, Handle& b) {
    session(a).link = b.id();
    session(b).link = a.id();
}

int RtpExt::request(Handle& handle, unsigned long code, unsigned long arg) {
    Session& s = session(handle);
    switch (code) {
    case RTP_EXT_INIT:
        s.initialised = true;
        s.etype = record<rtp_ext_init_params>(arg).etype;
        return 0;
    case RTP_EXT_ATTACH: {
        // The session named must be one this process holds open.
        const rtp_ext_attach_session_params attach = record<rtp_ext_attach_session_params>(arg);
        if (!s.initialised) {
            return -EINVAL;
        }
        if (attach.pid_rtp != ::getpid()) {
            return -ESRCH;
        }
        // F_GETFD changes nothing and fails on a number that is not open; it does not tell what
        // the descriptor refers to.
        if (attach.fd_rtp < 0 || ::fcntl(attach.fd_rtp, F_GETFD) < 0) {
            return -EBADF;
        }
        s.attached = true;
        s.attach = attach;
        return 0;
    }
    case RTP_EXT_DETACH:
        if (!s.attached) {
            return -EINVAL;
        }
        s.attached = false;
        return 0;
    case RTP_EXT_RX_STATUS:
        if (s.queued.empty()) {
            return -EAGAIN;
        }
        record<rtp_ext_rx_status>(arg) = {s.queued.front().ssrc, s.queued.front().address, 0};
        return 0;
    case RTP_EXT_SET_FILTER:
        s.filtered = true;
        s.filter = record<rtp_ext_filter>(arg).session_addr;
        return 0;
    case RTP_EXT_RESET_FILTER:
        s.filtered = false;
        s.filter = 0;
        return 0;
    default:
        return -ENOTTY;
    }
}

ssize_t RtpExt::write(Handle& handle, int, const unsigned char* data, std::size_t size) {
    Session& s = session(handle);
    s.written.emplace_back(data, data + size);
    if (s.link != 0) {
        // handles() reaps first, so a partner closed meanwhile has its link cleared by closed()
        // before the ids are compared. The writer gets the full size back even if the partner's
        // filter or a full buffer drops the packet.
        for (Handle* other : handles()) {
            if (other->id() == s.link) {
                inject(*other, s.self, data, size);
            }
        }
    }
    return static_cast<ssize_t>(size);
}

void RtpExt::closed(Handle& handle) {
    sessions_.erase(handle.id());
    for (auto& entry : sessions_) {
        if (entry.second.link == handle.id()) {
            entry.second.link = 0;
        }
    }
}

void RtpExt::taken(Handle& handle) {
    Session& s = session(handle);
    if (!s.queued.empty()) {
        s.queued.pop_front();
    }
}

} // namespace board::sim
