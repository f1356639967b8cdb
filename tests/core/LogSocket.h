// A syslog daemon's socket at "/dev/log" of the test's own /dev.
#pragma once

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

// A socket of the given type bound at "/dev/log" (listening, for a stream socket) whose
// receives give up after the given seconds; -1 on failure.
inline int BindLogSocket(int type, int timeoutSeconds) {
    ::unlink("/dev/log");
    int const fd = ::socket(AF_UNIX, type, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, "/dev/log");
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (type == SOCK_STREAM && ::listen(fd, 1) != 0)) {
        ::close(fd);
        return -1;
    }
    timeval wait = {timeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    return fd;
}
