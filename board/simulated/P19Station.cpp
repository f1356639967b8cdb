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

// The frame, both ways:
//
//   offset  size  field
//   0       1     station address
//   1       1     function code
//   2       n     payload, multi-byte fields big-endian
//   2 + n   2     CRC-16 of Modbus RTU over bytes 0 to n + 1, low byte first
constexpr std::size_t head_size = 2;
constexpr std::size_t crc_size = 2;

// A reply carries its request's function code; an error reply that code with the top bit set
// and one byte of error code.
enum Function : std::uint8_t {
    get_registers = 3,
    call_sub = 8,
    set_registers = 16,
    get_identity = 17,
    set_config = 19,
};
constexpr std::uint8_t error_flag = 0x80;
constexpr std::uint8_t address_error = 2;
constexpr std::uint8_t mode_error = 9;

// The request payloads the station takes. Nothing on the wire gives a length: the function
// gives the fixed bytes, and set-registers counts its data bytes in one of them.
struct Layout {
    std::uint8_t function;
    std::size_t fixed;
    int count_at; // the byte counting the data bytes after the fixed ones; -1 for none
};
constexpr Layout request_layouts[] = {
    {get_registers, 4, -1}, // 0-1 first register, 2-3 count
    {call_sub, 4, -1},      // 0-1 sub-function, 2-3 zero
    {set_registers, 5, 4},  // 0-1 first register, 2-3 count, 4 data bytes n, n bytes of words
    {get_identity, 0, -1},  // nothing
    {set_config, 1, -1},    // 0 baud rate code
};

// The identity reply: 0 byte count (4), 1 id, 2 power-on, 3 flags, 4 version.
constexpr std::uint8_t identity_bytes = 4;
constexpr int flag_tx_bit = 7, flag_rx_bit = 6, flag_ak_bit = 1, flag_p_bit = 0;
constexpr int version_major_shift = 6;
constexpr std::uint8_t version_minor_mask = 0x3F;

std::uint16_t crc16(const std::uint8_t* bytes, std::size_t count) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
}

unsigned be16(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<unsigned>(bytes[at] << 8 | bytes[at + 1]);
}

void put_be16(std::vector<std::uint8_t>& bytes, unsigned value) {
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    bytes.push_back(static_cast<std::uint8_t>(value));
}

std::vector<std::uint8_t> frame(std::uint8_t address, std::uint8_t function,
                                const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> bytes{address, function};
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    const std::uint16_t crc = crc16(bytes.data(), bytes.size());
    bytes.push_back(static_cast<std::uint8_t>(crc));
    bytes.push_back(static_cast<std::uint8_t>(crc >> 8));
    return bytes;
}

const Layout* layout_of(std::uint8_t function) {
    for (const Layout& layout : request_layouts) {
        if (layout.function == function)
            return &layout;
    }
    return nullptr;
}

void raw_nonblocking(int fd) {
    termios settings{};
    if (tcgetattr(fd, &settings) == 0) {
        cfmakeraw(&settings);
        tcsetattr(fd, TCSANOW, &settings);
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

} // namespace

P19Station::P19Station(std::uint8_t address) : address_(address) {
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
    identity = {19, 0x5A, 1, 1, 0, 1, 2, 3};
}

P19Station::~P19Station() {
    ::close(controller_);
    ::close(station_);
}

int P19Station::serve(std::size_t expected) {
    std::size_t got = 0;
    while (got < expected) {
        pollfd entry{station_, POLLIN, 0};
        if (::poll(&entry, 1, wait_ms) <= 0)
            break;
        std::uint8_t buffer[512];
        const ssize_t n = ::read(station_, buffer, sizeof buffer);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0)
            break;
        received_.insert(received_.end(), buffer, buffer + n);
        got += static_cast<std::size_t>(n);
    }
    int written = 0;
    Request request;
    while (take_request(request)) {
        requests.push_back(request);
        if (silent)
            continue;
        std::vector<std::uint8_t> bytes = answer(request);
        if (corrupt_crc) {
            bytes.back() ^= 0xFF;
            corrupt_crc = false;
        }
        if (join) {
            held_.insert(held_.end(), bytes.begin(), bytes.end());
            continue;
        }
        const std::size_t now = split_at > 0 && split_at < bytes.size() ? split_at : bytes.size();
        held_.insert(held_.end(), bytes.begin() + static_cast<long>(now), bytes.end());
        bytes.resize(now);
        written += put(bytes);
    }
    return written;
}

// Takes the first whole request for this station with a good CRC from the received bytes.
// Bytes that start no such request are dropped one by one, so a damaged or foreign frame
// costs only itself.
bool P19Station::take_request(Request& request) {
    for (;;) {
        received_.erase(received_.begin(), std::find(received_.begin(), received_.end(), address_));
        if (received_.size() < head_size)
            return false;
        const Layout* layout = layout_of(received_[1]);
        if (layout == nullptr) {
            received_.erase(received_.begin());
            continue;
        }
        std::size_t payload = layout->fixed;
        if (layout->count_at >= 0) {
            const std::size_t count_at = head_size + static_cast<std::size_t>(layout->count_at);
            if (received_.size() <= count_at)
                return false;
            payload += received_[count_at];
        }
        const std::size_t size = head_size + payload + crc_size;
        if (received_.size() < size)
            return false;
        const std::uint16_t crc = crc16(received_.data(), head_size + payload);
        if (received_[size - 2] != (crc & 0xFF) || received_[size - 1] != crc >> 8) {
            received_.erase(received_.begin());
            continue;
        }
        request.function = received_[1];
        request.payload.assign(received_.begin() + head_size,
                               received_.begin() + static_cast<long>(head_size + payload));
        received_.erase(received_.begin(), received_.begin() + static_cast<long>(size));
        return true;
    }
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

// The reply frame to a request.
std::vector<std::uint8_t> P19Station::answer(const Request& request) {
    const std::vector<std::uint8_t>& in = request.payload;
    std::vector<std::uint8_t> out;
    const auto error = errors.find(request.function);
    std::uint8_t code = error != errors.end() ? error->second : 0;
    switch (request.function) {
    case get_identity: {
        const Identity& i = identity;
        const auto flag = [](std::uint8_t value, int bit) { return value != 0 ? 1 << bit : 0; };
        out = {identity_bytes, i.id, i.poweron,
               static_cast<std::uint8_t>(flag(i.flag_tx, flag_tx_bit) |
                                         flag(i.flag_rx, flag_rx_bit) |
                                         flag(i.flag_ak, flag_ak_bit) | flag(i.flag_p, flag_p_bit)),
               static_cast<std::uint8_t>(i.version_major << version_major_shift |
                                         (i.version_minor & version_minor_mask))};
        break;
    }
    case get_registers: {
        const unsigned first = be16(in, 0);
        const unsigned count = be16(in, 2);
        if (first + count > registers_count) {
            code = code != 0 ? code : address_error;
            break;
        }
        out.push_back(static_cast<std::uint8_t>(2 * count));
        for (unsigned i = 0; i < count; ++i)
            put_be16(out, registers[first + i]);
        break;
    }
    case set_registers: {
        const unsigned first = be16(in, 0);
        const unsigned count = std::min(be16(in, 2), in[4] / 2u);
        if (first + count > registers_count) {
            code = code != 0 ? code : address_error;
            break;
        }
        if (code == 0) {
            for (unsigned i = 0; i < count; ++i)
                registers[first + i] = static_cast<std::uint16_t>(be16(in, 5 + 2 * i));
        }
        out.assign(in.begin(), in.begin() + 4); // first register and count, as asked
        break;
    }
    case call_sub:
        out = {in[0], in[1], 0, 0};
        break;
    default:
        // A configuration change has no reply of its own: only an error answers it.
        code = code != 0 ? code : mode_error;
        break;
    }
    if (code != 0)
        return frame(address_, static_cast<std::uint8_t>(request.function | error_flag), {code});
    return frame(address_, request.function, out);
}

} // namespace board::sim
