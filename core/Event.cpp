/*
 * Links one descriptor to the multiplexer and passes poll results to the bound handler. The event
 * is attached exactly while fd_ is valid, so Schedule and Release detach before they change it.
 */
#include "core/Event.h"

Event::~Event() {
    UnBind();
    if (fd_.is_valid())
        mux_detach();
}

void Event::Bind(Handler* handler) {
    if (handler == handler_)
        return;
    delete handler_;
    handler_ = handler;
}

void Event::UnBind() {
    delete handler_;
    handler_ = nullptr;
}

void Event::Schedule(Fd fd, short events) {
    if (fd_.is_valid())
        mux_detach();
    fd_ = fd;
    events_ = events;
    if (fd_.is_valid())
        mux_attach();
}

int Event::Release() {
    if (fd_.is_valid())
        mux_detach();
    return fd_.close();
}

void Event::shedule_event(pollfd& entry) {
    entry.fd = fd_.lowlevel_fd();
    entry.events = events_;
}

void Event::svc_event(short revents) {
    // Errors outside the mask, such as POLLHUP, still reach the handler but are not counted.
    if (revents & events_)
        ++count_;
    // The callback may unbind, re-bind or destroy this event: touch nothing after it.
    if (handler_)
        handler_->Invoke(fd_.lowlevel_fd(), revents);
}
