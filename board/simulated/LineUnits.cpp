#include "board/simulated/LineUnits.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace board::sim {

namespace {

constexpr int wait_ms = 1000;

int role_of(u16 id) {
    return (id & 0xF000) == 0x3000 ? PROTO_MODE_ANALOG : PROTO_MODE_DIGITAL;
}

} // namespace

LineUnits::LineUnits(SerialLine& line) : line_(line) {
    analog.role = PROTO_MODE_ANALOG;
    analog.address = 3;
    analog.id = 0x31;
    analog.identity = {0x31, 1, 2, 5, 1, 0, 3, 4};
    digital.role = PROTO_MODE_DIGITAL;
    digital.address = 2;
    digital.id = 0x21;
    digital.identity = {0x21, 2, 1, 9, 1, 1, 2, 0};
    // Both units hear every frame of the bus; the channel counts sequence numbers only over
    // the frames it accepts, so its check would flag every frame after one for the other unit.
    proto_chan_open(&analog_channel_, 1);
    analog_channel_.mode = PROTO_MODE_ANALOG;
    proto_chan_open(&digital_channel_, 1);
    digital_channel_.mode = PROTO_MODE_DIGITAL;
}

LineUnits::~LineUnits() {
    proto_chan_close(&analog_channel_);
    proto_chan_close(&digital_channel_);
}

s_proto_ctrl& LineUnits::channel(int role) {
    return role == PROTO_MODE_ANALOG ? analog_channel_ : digital_channel_;
}

std::size_t LineUnits::serve(std::size_t expected) {
    if (stalled)
        return 0;
    std::vector<u8> got;
    for (;;) {
        u8 chunk[4096];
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
    // In pieces the channels can hold, taking their records out in between.
    for (std::size_t at = 0; at < got.size(); at += 4096) {
        const int n = static_cast<int>(std::min<std::size_t>(4096, got.size() - at));
        for (Unit* unit : {&analog, &digital}) {
            s_proto_ctrl& ch = channel(unit->role);
            proto_chan_write_input(&ch, got.data() + at, n);
            s_data_cmd request;
            while (proto_chan_read_output(&ch, &request, 1) == 1) {
                // Both units see every frame, so one for the other unit is no fault; nor is
                // a frame whose rest has not come yet.
                if (request.cmdStatus == CONVERT_BAD_ADDR || request.cmdStatus == CONVERT_BAD_ID ||
                    request.cmdStatus == CONVERT_NOT_ENOUGHT_RAW_DATA)
                    continue;
                if (request.cmdStatus != CONVERT_OK) {
                    rejected.push_back(request.cmdStatus);
                    continue;
                }
                unit->received.push_back(request);
                answer(*unit, request);
            }
        }
    }
    return got.size();
}

void LineUnits::answer(Unit& unit, const s_data_cmd& request) {
    s_data_cmd reply{};
    const bool analog_unit = unit.role == PROTO_MODE_ANALOG;
    reply.stateProtocol = request.stateProtocol;
    reply.stateMode = request.stateMode;
    reply.srcAddr = unit.address;
    reply.srcChannel = request.dstChannel;
    reply.dstAddr = PROTO_ADDR_LGW;
    switch (request.msgID) {
    case GW_GET_ID:
        reply.msgID = analog_unit ? ALI_SET_ID : DLI_SET_ID;
        reply.id.id = unit.id;
        break;
    case GW_GET_CONFIG:
        reply.msgID = analog_unit ? ALI_GET_CONFIG : DLI_GET_CONFIG;
        reply.gateway_config = unit.identity;
        break;
    case GW_SET_CONFIG: {
        // The unit keeps the configuration and reports it back.
        unit.config = request;
        unit.configured = true;
        const s_data_cmd header = reply;
        reply = request;
        reply.cmdStatus = 0;
        reply.msgSeqNum = 0;
        reply.srcAddr = header.srcAddr;
        reply.srcChannel = header.srcChannel;
        reply.dstAddr = header.dstAddr;
        reply.msgID = analog_unit ? ALI_SET_CONFIG : DLI_SET_CONFIG;
        break;
    }
    case GW_KEEP_ALIVE:
        reply.msgID = analog_unit ? ALI_KEEP_ALIVE : DLI_KEEP_ALIVE;
        if (analog_unit && request.stateProtocol == PROTO_VERSION_1 &&
            request.stateMode == PROTO_STATE_RADIO) {
            reply.ra_keep_alive.id = unit.id;
            reply.ra_keep_alive.channels_count = 1;
        } else if (request.stateProtocol == PROTO_VERSION_1 &&
                   request.stateMode == PROTO_STATE_RADIO) {
            reply.rd_keep_alive.id = unit.id;
            reply.rd_keep_alive.channels_count = 1;
        } else {
            reply.gd_keep_alive.id = unit.id; // every other keep-alive is the id alone
        }
        break;
    default:
        return;
    }
    send(reply);
}

int LineUnits::send(const s_data_cmd& record) {
    return send(std::vector<s_data_cmd>{record});
}

int LineUnits::send(const std::vector<s_data_cmd>& records) {
    std::vector<u8> out;
    for (const s_data_cmd& record : records) {
        s_proto_ctrl& ch = channel(role_of(record.msgID));
        proto_chan_write_output(&ch, &record, 1);
        u8 chunk[4096];
        int n;
        while ((n = proto_chan_read_input(&ch, chunk, sizeof chunk)) > 0)
            out.insert(out.end(), chunk, chunk + n);
    }
    return put(out);
}

int LineUnits::put(const std::vector<u8>& out) {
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
