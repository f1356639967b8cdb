#include "board/simulated/P19Station.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace board::sim {

namespace {

constexpr int wait_ms = 1000;

void raw_nonblocking(int fd) {
    termios settings{};
    if (tcgetattr(fd, &settings) == 0) {
        cfmakeraw(&settings);
        tcsetattr(fd, TCSANOW, &settings);
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

} // namespace

P19Station::P19Station(std::uint8_t address) {
    station_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (station_ < 0 || grantpt(station_) != 0 || unlockpt(station_) != 0) {
        if (station_ >= 0)
            ::close(station_);
        throw std::runtime_error("p19 station: no pseudo-terminal");
    }
    controller_ = ::open(ptsname(station_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (controller_ < 0) {
        ::close(station_);
        throw std::runtime_error("p19 station: cannot open the line");
    }
    // No echo and no translation: the line carries bytes.
    raw_nonblocking(controller_);
    raw_nonblocking(station_);
    p19::proto_p19_chan_open(&chan_, address, p19::PROTO_MODE_P19_RADIO_STATION);
    identity = {19, 0x5A, 1, 1, 0, 1, 2, 3};
}

P19Station::~P19Station() {
    p19::proto_p19_chan_close(&chan_);
    ::close(controller_);
    ::close(station_);
}

int P19Station::serve(std::size_t expected) {
    std::vector<std::uint8_t> received;
    while (received.size() < expected) {
        pollfd entry{station_, POLLIN, 0};
        if (::poll(&entry, 1, wait_ms) <= 0)
            break;
        std::uint8_t buffer[512];
        const ssize_t n = ::read(station_, buffer, sizeof buffer);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0)
            break;
        received.insert(received.end(), buffer, buffer + n);
    }
    if (received.empty())
        return 0;
    p19::proto_p19_chan_write_input(&chan_, received.data(), static_cast<int>(received.size()));
    p19::s_p19_cmd request{};
    int written = 0;
    while (p19::proto_p19_chan_read_output(&chan_, &request, 1) == 1) {
        if (request.cmdStatus != 0)
            continue;
        requests.push_back(request);
        if (silent)
            continue;
        const p19::s_p19_cmd reply = answer(request);
        p19::proto_p19_chan_write_output(&chan_, &reply, 1);
        std::vector<std::uint8_t> bytes(1024);
        const int n =
            p19::proto_p19_chan_read_input(&chan_, bytes.data(), static_cast<int>(bytes.size()));
        if (n <= 0)
            continue;
        bytes.resize(n);
        if (corrupt_crc) {
            bytes.back() ^= 0xFF;
            corrupt_crc = false;
        }
        if (join) {
            held_.insert(held_.end(), bytes.begin(), bytes.end());
            continue;
        }
        const std::size_t now = split_at > 0 && split_at < bytes.size() ? split_at : bytes.size();
        held_.insert(held_.end(), bytes.begin() + now, bytes.end());
        bytes.resize(now);
        written += put(bytes);
    }
    return written;
}

int P19Station::flush() {
    std::vector<std::uint8_t> bytes;
    bytes.swap(held_);
    return put(bytes);
}

int P19Station::put(const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(station_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd entry{station_, POLLOUT, 0};
            if (::poll(&entry, 1, wait_ms) <= 0)
                break;
            continue;
        }
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<int>(done);
}

p19::s_p19_cmd P19Station::answer(const p19::s_p19_cmd& request) {
    p19::s_p19_cmd reply{};
    reply.msgAddr = request.msgAddr;
    reply.msgFunc = request.msgFunc;
    auto error = errors.find(request.msgFunc);
    std::uint8_t code = error != errors.end() ? error->second : 0;
    switch (request.msgFunc) {
    case p19::P19_GET_ID:
        reply.rst_id = identity;
        break;
    case p19::P19_GET_REGS: {
        const auto& get = request.ctl_get_regs;
        if (get.regs_count > p19::p19_max_regs || get.reg_addr + get.regs_count > registers_count) {
            code = code != 0 ? code : 2; // address access error
            break;
        }
        reply.rst_get_regs.bytes_count = static_cast<std::uint8_t>(2 * get.regs_count);
        for (int i = 0; i < get.regs_count; ++i)
            reply.rst_get_regs.regs[i] = registers[get.reg_addr + i];
        break;
    }
    case p19::P19_SET_REGS: {
        const auto& set = request.ctl_set_regs;
        const int count = std::min<int>(set.regs_count, set.bytes_count / 2);
        if (count > p19::p19_max_regs || set.reg_addr + count > registers_count) {
            code = code != 0 ? code : 2;
            break;
        }
        if (code == 0) {
            for (int i = 0; i < count; ++i)
                registers[set.reg_addr + i] = set.regs[i];
        }
        reply.rst_set_regs = {set.reg_addr, set.regs_count};
        break;
    }
    case p19::P19_CALL_SUB:
        reply.rst_call_sub = request.ctl_call_sub;
        break;
    default:
        // A configuration change has no reply of its own: only an error answers it.
        code = code != 0 ? code : 9; // mode error
        break;
    }
    if (code != 0) {
        reply.msgFunc = static_cast<std::uint8_t>(request.msgFunc | p19::P19_ERROR_FLAG);
        reply.rst_error.error = code;
    }
    return reply;
}

} // namespace board::sim
