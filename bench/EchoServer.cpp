// The machine's limit for a controller's round trip: a bare TPKT echo server that sends each
// frame back as it came, one connection at a time.
//
// Usage: echo_server <port>

#include "bench/Frames.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

void serve(int fd) {
    unsigned char frame[65536];
    for (;;) {
        std::size_t const length = bench::readFrame(fd, frame);
        if (length == 0 || ::write(fd, frame, length) != static_cast<ssize_t>(length))
            return;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: echo_server <port>\n");
        return 2;
    }
    int const listener = ::socket(AF_INET, SOCK_STREAM, 0);
    int const on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<unsigned short>(std::atoi(argv[1])));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 4) != 0) {
        std::perror("echo_server");
        return 1;
    }
    for (;;) {
        int const fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0)
            continue;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        serve(fd);
        ::close(fd);
    }
}
