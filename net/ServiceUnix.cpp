#include "net/ServiceUnix.h"

#include <cstring>
#include <ostream>

namespace Control {

UnixAddr::UnixAddr(std::string const& path) {
    std::memset(&address_, 0, sizeof address_);
    address_.sun_family = AF_UNIX;
    path.copy(address_.sun_path, sizeof address_.sun_path - 1);
}

std::string UnixAddr::path() const {
    // A peer's address may fill the whole field without a terminating zero.
    return std::string(address_.sun_path, strnlen(address_.sun_path, sizeof address_.sun_path));
}

std::ostream& operator<<(std::ostream& os, UnixAddr const& address) {
    return os << address.path();
}

void ServiceUnix::Connected(Fd fd, std::string const& name) {
    if (GetState() != State::Deactivating)
        attach_connection(fd, name);
}

} // namespace Control
