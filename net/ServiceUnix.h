// The control service over Unix-domain stream sockets named by filesystem paths.
#pragma once

#include "core/Fd.h"
#include "net/ControlService.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <iosfwd>
#include <string>

namespace Control {

// A Unix socket address: the path cut to 107 characters and a terminating zero; every bind
// and connect passes the whole structure.
class UnixAddr {
public:
    UnixAddr() : UnixAddr(std::string()) {}
    explicit UnixAddr(std::string const& path);

    // Empty for an unnamed or abstract socket.
    std::string path() const;
    operator sockaddr*() { return reinterpret_cast<sockaddr*>(&address_); }
    unsigned int size() const { return sizeof address_; }

private:
    sockaddr_un address_;
};

std::ostream& operator<<(std::ostream& os, UnixAddr const& address);

// Sets no socket option: a local connection is named by its path.
class ServiceUnix : public Service {
public:
    void Connected(Fd fd, std::string const& name);
    void Connected(Fd fd, UnixAddr const& peer) { Connected(fd, peer.path()); }
};

} // namespace Control
