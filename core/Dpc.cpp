/*
 * Ties a deferred call to the multiplexer; active_ keeps attaching and detaching paired, so
 * repeated calls to either change nothing.
 */
#include "core/Dpc.h"

#include "core/Multiplexer.h"

Dpc::~Dpc() {
    Deactivate();
    delete handler_;
}

void Dpc::Bind(DpcHandler* handler) {
    if (handler == handler_)
        return;
    delete handler_;
    handler_ = handler;
}

void Dpc::Activate() {
    if (!active_)
        multiplexer.attach(this);
    active_ = true;
}

void Dpc::Deactivate() {
    if (active_)
        multiplexer.dettach(this);
    active_ = false;
}
