#include "board/simulated/LineUnits.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iterator>

namespace board::sim {

namespace {

constexpr int wait_ms = 1000;

// The frame, every multi-byte field little-endian:
//
//   offset  size  field
//   0       4     start marker 2D AB E5 E4
//   4       2     L: the payload length in 16-bit words, at most 768
//   6       4     sequence number
//   10      2     message id
//   12      2     state: bit 15 master, bits 14-12 protocol version, bits 11-8 channel kind
//   14      1     source: address in bits 3-0, channel in bits 7-4
//   15      1     destination: address in bits 3-0, channel in bits 7-4
//   16      2L    payload
//   16+2L   2     checksum over bytes 0 to 15 + 2L
constexpr std::uint8_t marker[] = {0x2D, 0xAB, 0xE5, 0xE4};
constexpr std::size_t length_at = 4;
constexpr std::size_t sequence_at = 6;
constexpr std::size_t id_at = 10;
constexpr std::size_t state_at = 12;
constexpr std::size_t source_at = 14;
constexpr std::size_t destination_at = 15;
constexpr std::size_t header_size = 16;
constexpr std::size_t checksum_size = 2;
constexpr std::size_t max_words = 768;

constexpr std::uint8_t version_1 = 0;
constexpr std::uint8_t version_2 = 1;
constexpr std::uint8_t radio_mode = 1;
// The gateway (lgw): mask 1 in version 1, index 0 in version 2.
constexpr std::uint8_t gateway_mask = 1;
constexpr std::uint8_t gateway_index = 0;

// Message ids: the top four bits name the sender's family.
constexpr std::uint16_t family_mask = 0xF000;
constexpr std::uint16_t gateway_family = 0x1000;
constexpr std::uint16_t analog_family = 0x3000;
constexpr std::uint16_t digital_family = 0x2000;
enum : std::uint16_t {
    gw_get_id = 0x1001,
    gw_keep_alive = 0x1002,
    gw_set_config = 0x1003,
    gw_get_config = 0x1004,
    gw_test = 0x1200,
};
// The answers, below the unit's family.
enum : std::uint16_t {
    set_id = 0x000,
    keep_alive = 0x010,
    get_config = 0x011,
    set_config = 0x012,
};

// Capacities of an analog radio configuration of version 1.
constexpr std::size_t max_gains = 11;
constexpr std::size_t max_pattern = 64;

// From 0xAAAA, each little-endian word XORed in and the sum rotated left by one bit.
std::uint16_t checksum(const std::uint8_t* bytes, std::size_t count) {
    std::uint16_t sum = 0xAAAA;
    for (std::size_t i = 0; i + 1 < count; i += 2) {
        sum ^= static_cast<std::uint16_t>(bytes[i] | bytes[i + 1] << 8);
        sum = static_cast<std::uint16_t>(sum << 1 | sum >> 15);
    }
    return sum;
}

std::uint16_t le16(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

std::uint32_t le32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(le16(bytes, at)) |
           static_cast<std::uint32_t>(le16(bytes, at + 2)) << 16;
}

void put_le16(std::vector<std::uint8_t>& bytes, unsigned value) {
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put_le32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    put_le16(bytes, value & 0xFFFF);
    put_le16(bytes, value >> 16);
}

std::uint8_t nibbles(std::uint8_t low, std::uint8_t high) {
    return static_cast<std::uint8_t>((low & 0x0F) | (high & 0x0F) << 4);
}

void append_frame(std::vector<std::uint8_t>& out, const LineUnits::Frame& frame) {
    const std::size_t start = out.size();
    const std::size_t padded = (frame.payload.size() + 1) / 2 * 2;
    out.insert(out.end(), std::begin(marker), std::end(marker));
    put_le16(out, static_cast<unsigned>(padded / 2));
    put_le32(out, frame.sequence);
    put_le16(out, frame.id);
    put_le16(out, (frame.master ? 0x8000u : 0u) | (frame.version & 0x7u) << 12 |
                      (frame.mode & 0xFu) << 8);
    out.push_back(nibbles(frame.source, frame.source_channel));
    out.push_back(nibbles(frame.destination, frame.destination_channel));
    out.insert(out.end(), frame.payload.begin(), frame.payload.end());
    out.resize(start + header_size + padded, 0);
    put_le16(out, checksum(out.data() + start, header_size + padded));
}

// Reads a payload front to back. A read past its end, or a count above its field's room,
// fails the reader instead of reading on.
class Reader {
public:
    explicit Reader(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}

    std::uint8_t u8() {
        if (at_ >= bytes_.size()) {
            ok_ = false;
            return 0;
        }
        return bytes_[at_++];
    }
    std::uint16_t u16() {
        const std::uint8_t low = u8();
        return static_cast<std::uint16_t>(low | u8() << 8);
    }
    std::uint32_t u32() {
        const std::uint16_t low = u16();
        return low | static_cast<std::uint32_t>(u16()) << 16;
    }
    std::vector<std::uint8_t> bytes(std::size_t count) {
        if (bytes_.size() - at_ < count) {
            ok_ = false;
            return {};
        }
        at_ += count;
        return {bytes_.begin() + static_cast<long>(at_ - count),
                bytes_.begin() + static_cast<long>(at_)};
    }
    std::size_t count(std::size_t room) {
        const std::uint8_t n = u8();
        ok_ = ok_ && n <= room;
        return ok_ ? n : 0;
    }
    void rest() { at_ = bytes_.size(); }

    // Every read within the payload, and nothing after it but a zero pad to an even length.
    bool whole() const {
        if (!ok_ || bytes_.size() != (at_ + 1) / 2 * 2)
            return false;
        return at_ == bytes_.size() || bytes_[at_] == 0;
    }

private:
    const std::vector<std::uint8_t>& bytes_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

// An analog unit's radio configuration of version 1: the channel block (flags, radio type,
// radio connection), g and g pairs of gain id and value, p and p pattern bytes, then the
// channel's UART block (baud, data bits, parity, stop bits, mode). The one channel is on the
// wire whatever the count the gateway kept.
LineUnits::AnalogRadioChannel read_analog_radio(Reader& in) {
    LineUnits::AnalogRadioChannel channel;
    channel.flags = in.u8();
    channel.radio_type = in.u16();
    channel.radio_conn = in.u16();
    for (std::size_t gains = in.count(max_gains); gains > 0; --gains) {
        const std::uint8_t id = in.u8();
        channel.gains.push_back({id, in.u8()});
    }
    channel.pattern = in.bytes(in.count(max_pattern));
    channel.baud = in.u32();
    channel.data_bits = in.u8();
    channel.parity_bit = in.u8();
    channel.stop_bits = in.u8();
    channel.uart_mode = in.u8();
    return channel;
}

std::string fault(const LineUnits::Frame& frame, const char* what) {
    char text[96];
    std::snprintf(text, sizeof text, "0x%04X: %s (%zu payload bytes)", frame.id, what,
                  frame.payload.size());
    return text;
}

bool addressed(const LineUnits::Unit& unit, const LineUnits::Frame& frame) {
    if ((frame.id & family_mask) != gateway_family)
        return false;
    if (frame.version == version_1)
        return (frame.destination & 1u << unit.address) != 0;
    return frame.version == version_2 && frame.destination == unit.address;
}

} // namespace

LineUnits::LineUnits(SerialLine& line) : line_(line) {
    analog.family = analog_family;
    analog.address = 3;
    analog.id = 0x31;
    analog.identity = {0x31, 1, 2, 5, 1, 0, 3, 4};
    digital.family = digital_family;
    digital.address = 2;
    digital.id = 0x21;
    digital.identity = {0x21, 2, 1, 9, 1, 1, 2, 0};
}

std::size_t LineUnits::serve(std::size_t expected) {
    if (stalled)
        return 0;
    std::vector<std::uint8_t> got;
    for (;;) {
        std::uint8_t chunk[4096];
        const ssize_t n = ::read(line_.far(), chunk, sizeof chunk);
        if (n > 0) {
            got.insert(got.end(), chunk, chunk + n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN && got.size() < expected) {
            pollfd entry{line_.far(), POLLIN, 0};
            if (::poll(&entry, 1, wait_ms) > 0 && (entry.revents & POLLIN))
                continue;
        }
        break;
    }
    bytes.insert(bytes.end(), got.begin(), got.end());
    pending_.insert(pending_.end(), got.begin(), got.end());
    Frame frame;
    while (take_frame(frame)) {
        // Both units hear every frame of the bus.
        for (Unit* unit : {&analog, &digital}) {
            if (addressed(*unit, frame))
                take(*unit, frame);
        }
    }
    return got.size();
}

// Takes the next whole frame with a good checksum from the bytes read. Bytes before a marker
// are skipped; a frame that fails its length or checksum costs its first byte, so the search
// goes on inside it.
bool LineUnits::take_frame(Frame& frame) {
    for (;;) {
        const auto start =
            std::search(pending_.begin(), pending_.end(), std::begin(marker), std::end(marker));
        if (start == pending_.end()) {
            // A marker may be split between two reads.
            const std::size_t keep = std::min(pending_.size(), sizeof marker - 1);
            pending_.erase(pending_.begin(), pending_.end() - static_cast<long>(keep));
            return false;
        }
        pending_.erase(pending_.begin(), start);
        if (pending_.size() < header_size)
            return false;
        const std::size_t words = le16(pending_, length_at);
        if (words > max_words) {
            rejected.push_back("a length of " + std::to_string(words) + " words");
            pending_.erase(pending_.begin());
            continue;
        }
        const std::size_t size = header_size + 2 * words + checksum_size;
        if (pending_.size() < size)
            return false;
        if (checksum(pending_.data(), size - checksum_size) !=
            le16(pending_, size - checksum_size)) {
            rejected.push_back("a wrong checksum");
            pending_.erase(pending_.begin());
            continue;
        }
        const std::uint16_t state = le16(pending_, state_at);
        frame.id = le16(pending_, id_at);
        frame.sequence = le32(pending_, sequence_at);
        frame.master = (state & 0x8000) != 0;
        frame.version = static_cast<std::uint8_t>(state >> 12 & 0x7);
        frame.mode = static_cast<std::uint8_t>(state >> 8 & 0xF);
        frame.source = pending_[source_at] & 0x0F;
        frame.source_channel = pending_[source_at] >> 4;
        frame.destination = pending_[destination_at] & 0x0F;
        frame.destination_channel = pending_[destination_at] >> 4;
        frame.payload.assign(pending_.begin() + header_size,
                             pending_.begin() + static_cast<long>(size - checksum_size));
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(size));
        return true;
    }
}

// Reads the payload of a frame addressed to the unit by the unit's own layout of it, and
// answers the requests among them.
void LineUnits::take(Unit& unit, const Frame& frame) {
    Reader in(frame.payload);
    AnalogRadioChannel radio;
    const bool analog_radio_v1 =
        unit.family == analog_family && frame.version == version_1 && frame.mode == radio_mode;
    switch (frame.id) {
    case gw_get_id:
    case gw_get_config:
        break; // no payload
    case gw_keep_alive:
        if (frame.version == version_2) {
            in.u8();  // the gateway's id
            in.u16(); // its bus window size
        }
        break;
    case gw_test:
        in.u8(); // test mode
        in.bytes(in.u8());
        break;
    case gw_set_config:
        if (analog_radio_v1)
            radio = read_analog_radio(in);
        else
            in.rest(); // echoed as it came
        break;
    default:
        in.rest(); // the units carry it unread
        break;
    }
    if (!in.whole()) {
        rejected.push_back(fault(frame, "a payload that breaks its layout"));
        return;
    }
    unit.received.push_back(frame);

    Frame reply;
    reply.version = frame.version;
    reply.mode = frame.mode;
    reply.source = unit.address;
    reply.source_channel = frame.destination_channel;
    reply.destination = frame.version == version_2 ? gateway_index : gateway_mask;
    switch (frame.id) {
    case gw_get_id:
        reply.id = unit.family | set_id;
        reply.payload = {unit.id};
        break;
    case gw_get_config: {
        // id, major, minor, channels, boot major and minor, sub-system major and minor.
        const Identity& i = unit.identity;
        reply.id = unit.family | get_config;
        reply.payload = {i.id};
        put_le16(reply.payload, i.major_version);
        put_le16(reply.payload, i.minor_version);
        reply.payload.push_back(i.channels_count);
        for (std::uint16_t version : {i.major_boot_version, i.minor_boot_version,
                                      i.major_sub_system_version, i.minor_sub_system_version})
            put_le16(reply.payload, version);
        break;
    }
    case gw_set_config:
        // The unit keeps the configuration and reports it back.
        unit.configured = true;
        if (analog_radio_v1)
            unit.radio = radio;
        reply.id = unit.family | set_config;
        reply.payload = frame.payload;
        break;
    case gw_keep_alive:
        // A radio channel of version 1 adds its two flags bytes, all clear; every other
        // keep-alive is the id alone.
        reply.id = unit.family | keep_alive;
        reply.payload = {unit.id};
        if (frame.version == version_1 && frame.mode == radio_mode)
            reply.payload.insert(reply.payload.end(), {0, 0});
        break;
    default:
        return;
    }
    send(reply);
}

int LineUnits::send(const Frame& frame) {
    return send(std::vector<Frame>{frame});
}

int LineUnits::send(const std::vector<Frame>& frames) {
    std::vector<std::uint8_t> out;
    for (Frame frame : frames) {
        frame.sequence = sequences_[static_cast<std::uint32_t>(frame.version) << 16 | frame.id]++;
        append_frame(out, frame);
    }
    return put(out);
}

int LineUnits::put(const std::vector<std::uint8_t>& out) {
    std::size_t done = 0;
    while (done < out.size() && line_.far() >= 0) {
        const ssize_t n = ::write(line_.far(), out.data() + done, out.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd entry{line_.far(), POLLOUT, 0};
            if (::poll(&entry, 1, wait_ms) > 0)
                continue;
        }
        break;
    }
    return static_cast<int>(done);
}

} // namespace board::sim
