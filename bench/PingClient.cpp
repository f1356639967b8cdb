// A controller that only pings, for the round-trip and memory figures. A ping goes without
// sequence number or slot, so its answer is the one frame whose message has neither and is
// no signal; signals the daemon sends on its own are skipped.
//
// Usage:
//   ping_client rate <port> <port> <rounds> <ms>  back-to-back pings, alternating between the
//                                                 two servers; one line of rates per round
//   ping_client paced <port> <per second> <s>     pings on a fixed schedule
//   ping_client cycles <port> <count>             connect, ping, close, count times

#include "bench/Frames.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

unsigned char const ping[] = {0x03, 0x00, 0x00, 0x06, 0x06, 0x00};

int connectTo(int port) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        int const fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<unsigned short>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            int const on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            return fd;
        }
        ::close(fd);
        ::usleep(50000);
    }
    std::fprintf(stderr, "ping_client: cannot connect to port %d\n", port);
    std::exit(1);
}

// Sends one ping and waits for its answer.
bool roundTrip(int fd) {
    if (::write(fd, ping, sizeof ping) != static_cast<ssize_t>(sizeof ping))
        return false;
    unsigned char frame[65536];
    for (;;) {
        std::size_t const length = bench::readFrame(fd, frame);
        if (length == 0)
            return false;
        if (length > 4 && (frame[4] & 0xE0) == 0)
            return true;
    }
}

double now() {
    timespec t;
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Round trips per second over ms of back-to-back pings.
double rate(int fd, int ms) {
    double const start = now();
    double const end = start + ms / 1000.0;
    long count = 0;
    double t = start;
    while (t < end) {
        for (int i = 0; i < 64; ++i) {
            if (!roundTrip(fd)) {
                std::fprintf(stderr, "ping_client: connection lost\n");
                std::exit(1);
            }
        }
        count += 64;
        t = now();
    }
    return static_cast<double>(count) / (t - start);
}

void sleepUntil(double when) {
    timespec t;
    t.tv_sec = static_cast<time_t>(when);
    t.tv_nsec = static_cast<long>((when - static_cast<double>(t.tv_sec)) * 1e9);
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) != 0) {
    }
}

} // namespace

int main(int argc, char** argv) {
    std::string const mode = argc > 1 ? argv[1] : "";
    if (mode == "rate" && argc == 6) {
        int const first = connectTo(std::atoi(argv[2]));
        int const second = connectTo(std::atoi(argv[3]));
        int const rounds = std::atoi(argv[4]);
        int const ms = std::atoi(argv[5]);
        rate(first, 200); // warm up both
        rate(second, 200);
        for (int r = 0; r < rounds; ++r) {
            double const a = rate(first, ms);
            double const b = rate(second, ms);
            std::printf("%.0f %.0f\n", a, b);
            std::fflush(stdout);
        }
        return 0;
    }
    if (mode == "paced" && argc == 5) {
        int const fd = connectTo(std::atoi(argv[2]));
        double const period = 1.0 / std::atof(argv[3]);
        double next = now();
        double const end = next + std::atof(argv[4]);
        long count = 0;
        // A peer slower than the schedule gets its pings back to back, for the same time.
        while (now() < end) {
            if (!roundTrip(fd)) {
                std::fprintf(stderr, "ping_client: connection lost\n");
                return 1;
            }
            ++count;
            next += period;
            sleepUntil(next);
        }
        std::printf("%ld\n", count);
        return 0;
    }
    if (mode == "cycles" && argc == 4) {
        int const port = std::atoi(argv[2]);
        long const count = std::atol(argv[3]);
        for (long i = 0; i < count; ++i) {
            // The daemon may still be dropping the previous connection and refuse this one.
            bool answered = false;
            for (int attempt = 0; attempt < 100 && !answered; ++attempt) {
                if (attempt != 0)
                    ::usleep(10000);
                int const fd = connectTo(port);
                answered = roundTrip(fd);
                ::close(fd);
            }
            if (!answered)
                return 1;
        }
        std::printf("%ld\n", count);
        return 0;
    }
    std::fprintf(stderr, "usage: ping_client rate <port> <port> <rounds> <ms> | paced <port> "
                         "<per second> <seconds> | cycles <port> <count>\n");
    return 2;
}
