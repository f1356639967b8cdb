// A controller link for the fuzz targets: connected from the start, with what the daemon sends
// read and dropped.
#pragma once

#include "core/Fd.h"
#include "net/ControlService.h"

#include <sys/socket.h>
#include <unistd.h>

namespace TestSupport {

class SinkLink : public Control::Service {
public:
    SinkLink() { log = false; }

    void Drain() {
        char buffer[4096];
        while (peer && ::read(peer.lowlevel_fd(), buffer, sizeof buffer) > 0) {
        }
    }

protected:
    bool ImplActivate() override {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0)
            return false;
        peer = Fd(ends[1]);
        attach_connection(Fd(ends[0]), "fuzz");
        return true;
    }
    void ImplDeactivate() override { peer.close(); }
    void ImplOnDisconnect() override {}

private:
    Fd peer;
};

} // namespace TestSupport
