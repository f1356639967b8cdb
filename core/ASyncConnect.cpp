/*
 * Opens a TCP connection without blocking the event loop. Start either settles at once or leaves
 * event_ and timer_ armed; whichever fires first goes through Complete, which disarms both. An
 * immediate result calls the handler from inside Start, so the handler has to be bound beforehand.
 */
#include "core/ASyncConnect.h"

#include "core/INet4.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

namespace ASync {

void Connect::Start(std::string const& address, unsigned int timeout) {
    // Set first: Complete ignores outcomes in any other state, so the early failures below would
    // go unreported.
    state_ = Status::Connecting;
    socket_ = Fd(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (!socket_ || !socket_.NonBlock()) {
        Complete(Status::Failed);
        return;
    }
    // A text that does not parse would leave 0.0.0.0, which reaches this very host.
    INet4::Addr target;
    if (!target.Assign(address)) {
        Complete(Status::Failed);
        return;
    }
    if (::connect(socket_.lowlevel_fd(), target, target.size()) == 0) {
        Complete(Status::Connected);
        return;
    }
    if (errno != EINPROGRESS) {
        Complete(Status::Failed);
        return;
    }
    event_.Schedule(socket_, POLLOUT);
    event_.Bind("Connect::OnSocketEvent", &Connect::OnSocketEvent, this);
    timer_.set(timeout, &Connect::OnTimeOut, this);
}

void Connect::OnSocketEvent(int fd, short revents) {
    if (revents & (POLLERR | POLLHUP | POLLNVAL)) {
        Complete(Status::Failed);
    } else if (revents & POLLOUT) {
        // POLLOUT only says that the attempt has ended; SO_ERROR holds its result, 0 for success.
        int error = 0;
        socklen_t length = sizeof error;
        bool const failed = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0;
        Complete(failed || error != 0 ? Status::Failed : Status::Connected);
    }
}

void Connect::Complete(Status::Type status) {
    if (state_ != Status::Connecting)
        return;
    state_ = status;
    Fd result;
    // The assignment duplicates the descriptor, so the connection survives closing socket_ below.
    if (status == Status::Connected)
        result = socket_;
    socket_.close();
    event_.Release();
    event_.UnBind();
    timer_.reset();
    // Last: the handler may start again.
    if (handler_)
        handler_->Invoke(status, result);
}

} // namespace ASync
