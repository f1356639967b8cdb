#include "tests/net/Loop.h"

#include "core/Dpc.h"
#include "core/Multiplexer.h"
#include "core/Time.h"
#include "core/Timer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <new>
#include <stdexcept>

namespace {

class LoopRunner {
public:
    LoopRunner(std::function<bool()> const& condition, int limit_ms)
        : condition(condition),
          deadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms)) {
        check.Bind(this, &LoopRunner::OnCheck);
        check.Activate();
        OnTick();
    }

    // Keeps every wait of the loop short, also while the clock is frozen.
    void OnTick() { tick.set(10, &LoopRunner::OnTick, this); }
    void OnCheck() {
        if (condition() || std::chrono::steady_clock::now() > deadline)
            multiplexer.terminate();
    }

private:
    std::function<bool()> const& condition;
    std::chrono::steady_clock::time_point deadline;
    Timer tick;
    Dpc check;
};

sockaddr_in loopback(unsigned short port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

} // namespace

bool run_until(std::function<bool()> const& condition, int limit_ms) {
    {
        LoopRunner runner(condition, limit_ms);
        multiplexer.run(false, true);
    }
    return condition();
}

void run_for(int ms) {
    run_until([] { return false; }, ms);
}

void without_free_descriptors(std::function<void()> const& work) {
    rlimit saved{};
    getrlimit(RLIMIT_NOFILE, &saved);
    int lowest_free = dup(0);
    close(lowest_free);
    rlimit none = saved;
    none.rlim_cur = static_cast<rlim_t>(lowest_free);
    setrlimit(RLIMIT_NOFILE, &none);
    work();
    setrlimit(RLIMIT_NOFILE, &saved);
}

double cpu_ms_while_caller_waits(Fd& peer, unsigned short port, int run_ms) {
    double cpu_ms = 0;
    without_free_descriptors([&] {
        sockaddr_in address = loopback(port);
        connect(peer.lowlevel_fd(), reinterpret_cast<sockaddr*>(&address), sizeof address);
        std::clock_t cpu = std::clock();
        run_for(run_ms);
        cpu_ms = 1000.0 * static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC;
    });
    return cpu_ms;
}

FrozenClock::FrozenClock() {
    Mux::mux_settimeofday();
}

FrozenClock::~FrozenClock() {
    Mux::g_tv_time = Mux::timeval();
    Mux::g_tv_steady = Mux::timeval();
}

void FrozenClock::advance(unsigned int ms) {
    long us = Mux::g_tv_steady.tv_usec + static_cast<long>(ms % 1000) * 1000;
    Mux::g_tv_steady.tv_sec += ms / 1000 + us / 1000000;
    Mux::g_tv_steady.tv_usec = us % 1000000;
    multiplexer.timers_schedule();
}

std::vector<Packet> hold_every_buffer() {
    std::vector<Packet> held;
    try {
        for (;;) {
            Packet p;
            p.reserve_head(0);
            held.push_back(p);
        }
    } catch (std::bad_alloc const&) {
    }
    return held;
}

CapturedStreams::CapturedStreams()
    : saved_out_(std::cout.rdbuf(out_.rdbuf())), saved_err_(std::cerr.rdbuf(err_.rdbuf())),
      saved_log_(std::clog.rdbuf(log_.rdbuf())) {}

CapturedStreams::~CapturedStreams() {
    std::cout.rdbuf(saved_out_);
    std::cerr.rdbuf(saved_err_);
    std::clog.rdbuf(saved_log_);
    std::cerr << out() << err() << log(); // kept for a failing test's output
}

int CapturedStreams::count(std::string const& text) const {
    int n = 0;
    std::istringstream lines(all());
    for (std::string line; std::getline(lines, line);)
        n += line.find(text) != std::string::npos;
    return n;
}

Fd listen_on(unsigned short port) {
    Fd listener(socket(AF_INET, SOCK_STREAM, 0));
    int on = 1;
    setsockopt(listener.lowlevel_fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = loopback(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(listener.lowlevel_fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) < 0 ||
        listen(listener.lowlevel_fd(), 8) < 0)
        throw std::runtime_error("peer cannot listen");
    return listener;
}

Fd connect_to(unsigned short port, int receive_buffer) {
    Fd peer(socket(AF_INET, SOCK_STREAM, 0));
    if (receive_buffer > 0)
        setsockopt(peer.lowlevel_fd(), SOL_SOCKET, SO_RCVBUF, &receive_buffer,
                   sizeof receive_buffer);
    sockaddr_in address = loopback(port);
    if (connect(peer.lowlevel_fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) < 0)
        throw std::runtime_error("peer cannot connect");
    return peer;
}

Fd accept_from(Fd& listener) {
    return Fd(accept(listener.lowlevel_fd(), nullptr, nullptr));
}

unsigned short local_port(Fd const& socket) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(socket.lowlevel_fd(), reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

void send_all(Fd& socket, std::string const& bytes) {
    if (send(socket.lowlevel_fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("peer cannot send");
}

std::string receive_for(Fd& socket, int ms) {
    std::string bytes;
    pollfd entry{socket.lowlevel_fd(), POLLIN, 0};
    char buffer[65536];
    while (poll(&entry, 1, ms) == 1) {
        ssize_t n = recv(socket.lowlevel_fd(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (n <= 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

std::string receive_bytes(Fd& socket, std::size_t n, int limit_ms) {
    std::string bytes;
    pollfd entry{socket.lowlevel_fd(), POLLIN, 0};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (bytes.size() < n && std::chrono::steady_clock::now() < deadline &&
           poll(&entry, 1, 100) >= 0) {
        std::string more(n - bytes.size(), '\0');
        ssize_t got = recv(socket.lowlevel_fd(), &more[0], more.size(), MSG_DONTWAIT);
        if (got == 0)
            break;
        if (got > 0)
            bytes.append(more, 0, static_cast<std::size_t>(got));
    }
    return bytes;
}

bool sees_end(Fd& socket, int ms) {
    pollfd entry{socket.lowlevel_fd(), POLLIN, 0};
    char buffer[65536];
    while (poll(&entry, 1, ms) == 1) {
        ssize_t n = recv(socket.lowlevel_fd(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno == ECONNRESET))
            return true;
        if (n < 0)
            return false;
    }
    return false;
}

std::vector<int> server_side_of(Fd const& peer) {
    sockaddr_in mine{};
    socklen_t length = sizeof mine;
    getsockname(peer.lowlevel_fd(), reinterpret_cast<sockaddr*>(&mine), &length);
    std::vector<int> found;
    for (int fd = 0; fd < 1024; ++fd) {
        sockaddr_in other{};
        length = sizeof other;
        if (fd != peer.lowlevel_fd() &&
            getpeername(fd, reinterpret_cast<sockaddr*>(&other), &length) == 0 &&
            other.sin_port == mine.sin_port && other.sin_addr.s_addr == mine.sin_addr.s_addr)
            found.push_back(fd);
    }
    return found;
}

int tcp_option(int fd, int option) {
    int value = -1;
    socklen_t length = sizeof value;
    getsockopt(fd, IPPROTO_TCP, option, &value, &length);
    return value;
}

std::string tpkt_frame(std::string const& body) {
    std::size_t length = body.size() + 4;
    return std::string{3, 0, static_cast<char>(length >> 8), static_cast<char>(length & 0xFF)} +
           body;
}
