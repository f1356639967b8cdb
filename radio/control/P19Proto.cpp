/*
 * Turns the serial bytes of one station into message records and queued records back into frames.
 * Arriving bytes are buffered, aligned on the station's address and passed to the converter that
 * the role and function code select, and the outcome joins the receive queue. In the other
 * direction a converter writes a queued record's payload into a scratch area, where header and CRC
 * are added before the frame joins the outgoing bytes. Buffers and queues belong to the channel
 * structure, so a channel has to be opened before bytes or records can pass. Nothing runs on its
 * own: the caller's reads and writes drive both directions.
 */
#include "radio/control/P19Proto.h"

#include "radio/control/P19Messages.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

namespace p19 {

namespace {

constexpr int buffer_size = 1024;
constexpr int queue_size = 64;
constexpr int scratch_step = 1024;
constexpr int header_size = 2; // address and function code
constexpr int crc_size = 2;
// This must stay below buffer_size. A false frame that keeps asking for bytes is given up once 769
// bytes are buffered, which a buffer of 1024 can reach; with a limit of 1024 or more the buffer
// would fill up and parsing would wait without end.
constexpr int max_frame = 768; // longest frame a parse looks at; a p19 frame is at most 264
constexpr int max_builds = 65; // frames built per hand-out: a full queue and one more

} // namespace

const s_proto_p19_const_name proto_p19_status_const_name[p19_name_rows] = {
    {PROTO_P19_CONVERT_NOT_ENOUGHT_RAW_DATA, "PROTO_P19_CONVERT_NOT_ENOUGHT_RAW_DATA"},
    {PROTO_P19_CONVERT_BAD_PARAM, "PROTO_P19_CONVERT_BAD_PARAM"},
    {PROTO_P19_CONVERT_NOT_ENOUGHT_PAYLOAD_DATA, "PROTO_P19_CONVERT_NOT_ENOUGHT_PAYLOAD_DATA"},
    {PROTO_P19_CONVERT_NOT_ENOUGHT_MEMORY, "PROTO_P19_CONVERT_NOT_ENOUGHT_MEMORY"},
    {PROTO_P19_CONVERT_QUEUE_FULL, "PROTO_P19_CONVERT_QUEUE_FULL"},
    {PROTO_P19_CONVERT_BAD_MODE, "PROTO_P19_CONVERT_BAD_MODE"},
    {PROTO_P19_CONVERT_BAD_ADDR, "PROTO_P19_CONVERT_BAD_ADDR"},
    {PROTO_P19_CONVERT_BAD_CRC, "PROTO_P19_CONVERT_BAD_CRC"},
    {PROTO_P19_CONVERT_BAD_LENGHT, "PROTO_P19_CONVERT_BAD_LENGHT"},
    {PROTO_P19_CONVERT_BAD_ID, "PROTO_P19_CONVERT_BAD_ID"},
    {PROTO_P19_CONVERT_BAD_START, "PROTO_P19_CONVERT_BAD_START"},
    {PROTO_P19_CONVERT_UNKNOWN_ERROR, "PROTO_P19_CONVERT_UNKNOWN_ERROR"},
    {PROTO_P19_CONVERT_ERROR, "PROTO_P19_CONVERT_ERROR"},
    {PROTO_P19_CONVERT_OK, "PROTO_P19_CONVERT_OK"},
    {-1, nullptr},
};

// The requests come first, so a lookup by code names the request.
const s_proto_p19_const_name proto_p19_packet_const_name[p19_name_rows] = {
    {3, "CTL_GET_REGS"},       {8, "CTL_CALL_SUB"},         {16, "CTL_SET_REGS"},
    {17, "CTL_GET_ID"},        {19, "CTL_SET_CONFIG"},      {3, "RST_GET_REGS"},
    {8, "RST_CALL_SUB"},       {16, "RST_SET_REGS"},        {17, "RST_GET_ID"},
    {131, "RST_ERR_GET_REGS"}, {136, "RST_ERR_CALL_SUB"},   {144, "RST_ERR_SET_REGS"},
    {145, "RST_ERR_GET_ID"},   {147, "RST_ERR_SET_CONFIG"}, {-1, nullptr},
};

const s_proto_p19_const_name proto_p19_mode_const_name[p19_name_rows] = {
    {PROTO_MODE_P19_CONTROLER, "PROTO_MODE_P19_CONTROLER"},
    {PROTO_MODE_P19_RADIO_STATION, "PROTO_MODE_P19_RADIO_STATION"},
    {-1, nullptr},
};

// Plain codes are answers, and codes with bit 7 set are refusals, such as 131 = 128 + 3, which
// share one converter. Code 19 has only its error row, 147, so a plain 19 received by the
// controller ends as a bad id. Lookups run to the end of the array, so no closing row is needed.
const s_proto_p19_transiver_event controler_recv_table_event[9] = {
    {3, convert_recv_rst_get_regs}, {8, convert_recv_rst_call_sub}, {16, convert_recv_rst_set_regs},
    {17, convert_recv_rst_get_id},  {131, convert_recv_rst_error},  {136, convert_recv_rst_error},
    {144, convert_recv_rst_error},  {145, convert_recv_rst_error},  {147, convert_recv_rst_error},
};

const s_proto_p19_transiver_event radio_recv_table_event[5] = {
    {3, convert_recv_ctl_get_regs},    {8, convert_recv_ctl_call_sub},
    {16, convert_recv_ctl_set_regs},   {17, convert_recv_ctl_get_id},
    {19, convert_recv_ctl_set_config},
};

// These are the codes that radio_recv_table_event accepts, seen from the sending side. A new
// request needs a row in both tables, and the array sizes are repeated in the header.
const s_proto_p19_transiver_event controler_trans_table_event[5] = {
    {3, convert_trans_ctl_get_regs},    {8, convert_trans_ctl_call_sub},
    {16, convert_trans_ctl_set_regs},   {17, convert_trans_ctl_get_id},
    {19, convert_trans_ctl_set_config},
};

const s_proto_p19_transiver_event radio_trans_table_event[9] = {
    {3, convert_trans_rst_get_regs},  {8, convert_trans_rst_call_sub},
    {16, convert_trans_rst_set_regs}, {17, convert_trans_rst_get_id},
    {131, convert_trans_rst_error},   {136, convert_trans_rst_error},
    {144, convert_trans_rst_error},   {145, convert_trans_rst_error},
    {147, convert_trans_rst_error},
};

const char* proto_p19_find_name_by_id(const s_proto_p19_const_name* table, std::int32_t id) {
    if (table == nullptr)
        return nullptr;
    // The null name ends the search, not the id: -1 in the closing row is also the value of
    // PROTO_P19_CONVERT_ERROR, which must still be found. The row limit covers a table without a
    // closing row.
    for (int i = 0; i < p19_name_rows && table[i].name != nullptr; ++i) {
        if (table[i].id == id)
            return table[i].name;
    }
    return nullptr;
}

// The result -1 is ambiguous for the status table, where it means either an unknown name or the
// entry PROTO_P19_CONVERT_ERROR.
std::int32_t proto_p19_find_id_by_name(const s_proto_p19_const_name* table, const char* name) {
    if (table == nullptr || name == nullptr)
        return -1;
    for (int i = 0; i < p19_name_rows && table[i].name != nullptr; ++i) {
        if (std::strcmp(table[i].name, name) == 0)
            return table[i].id;
    }
    return -1;
}

std::uint16_t calc_crc16(std::uint16_t crc, const std::uint8_t* data, int len) {
    if (data == nullptr)
        return 0;
    for (int i = 0; i < len; ++i) {
        // Each byte goes in at the low end and is shifted out bit by bit, lowest first. Starting
        // from 0xFFFF, the byte 0x01 gives 0xFFFE, and the eight shifts turn that into 0x807E,
        // which a frame carries as 7E 80.
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
}

namespace {

// Works on a value-initialised channel and on one released before, because deleting a null pointer
// does nothing and each pointer is set to null afterwards. On a channel with uninitialised
// pointers it would free garbage.
void release_buffers(s_proto_p19_ctrl* ctrl) {
    delete[] ctrl->tx_buf;
    delete[] ctrl->rx_buf;
    delete[] ctrl->rx_queue;
    delete[] ctrl->tx_queue;
    delete[] ctrl->written_queue;
    ctrl->tx_buf = ctrl->rx_buf = nullptr;
    ctrl->rx_queue = ctrl->tx_queue = ctrl->written_queue = nullptr;
    close_safe_packets(ctrl);
}

// Takes up to n records off the front of a queue, moving the rest down.
int take_records(s_p19_cmd* queue, std::int32_t& count, s_p19_cmd* records, int n) {
    const int taken = std::min(n, count);
    std::copy(queue, queue + taken, records);
    // Source and destination overlap, which a front-to-back copy allows because the destination
    // lies lower. With 5 records and 2 taken, records 2 to 4 move to places 0 to 2 and the count
    // becomes 3.
    std::copy(queue + taken, queue + count, queue);
    count -= taken;
    return taken;
}

void drop_front(s_proto_p19_ctrl* ctrl, int bytes) {
    // The limit keeps rx_len from going below zero when more bytes are to be dropped than are
    // buffered.
    bytes = std::min(bytes, ctrl->rx_len);
    std::memmove(ctrl->rx_buf, ctrl->rx_buf + bytes, ctrl->rx_len - bytes);
    ctrl->rx_len -= bytes;
}

// Appends as much of the chunk as fits; the number of bytes taken.
int append_input(s_proto_p19_ctrl* ctrl, const std::uint8_t* data, int len) {
    // With a full buffer or an empty rest this is 0 and the function returns before the copy, so
    // proto_p19_chan_resync may come here with a null pointer and length 0.
    const int taken = std::min(len, ctrl->rx_size - ctrl->rx_len);
    if (taken <= 0)
        return 0;
    std::memcpy(ctrl->rx_buf + ctrl->rx_len, data, taken);
    ctrl->rx_len += taken;
    return taken;
}

// A frame whose bytes are not all there yet: it stays whole at the front of the buffer.
bool waits_for_bytes(int status) {
    return status == PROTO_P19_CONVERT_NOT_ENOUGHT_RAW_DATA ||
           status == PROTO_P19_CONVERT_NOT_ENOUGHT_PAYLOAD_DATA;
}

// Parses the buffered bytes, topping them up from the rest of the chunk as parsing frees room.
// It stops when a frame waits for more bytes or the receive queue is full; only then can bytes
// of the chunk be left over, and they are lost.
void parse_input(s_proto_p19_ctrl* ctrl, const std::uint8_t* rest, int rest_len) {
    for (;;) {
        const int taken = append_input(ctrl, rest, rest_len);
        rest += taken;
        rest_len -= taken;
        // A parse needs more than the start byte, so a lone address byte stays buffered until the
        // next call brings its function code.
        if (ctrl->rx_len <= ctrl->sizeStart)
            return;
        if (ctrl->synced == 0) {
            const auto* begin = ctrl->rx_buf;
            const auto* marker = std::find(begin, begin + ctrl->rx_len, ctrl->msgStart);
            drop_front(ctrl, static_cast<int>(marker - begin));
            // Without a marker the whole buffer has been dropped, and the next round refills it
            // from the chunk or returns. With one, the frame candidate now starts at index 0,
            // where proto_p19_chan_input2output expects it.
            ctrl->synced = ctrl->rx_len > 0 ? 1 : 0;
            continue;
        }
        const int r = proto_p19_chan_input2output(ctrl);
        // The bytes and the synced flag are left as they are, so the next call goes on with the
        // same frame at the front of the buffer.
        if (waits_for_bytes(r) || r == PROTO_P19_CONVERT_QUEUE_FULL)
            return;
        // Whatever the outcome, the next frame has to be searched for again. After a good frame
        // its bytes are already gone, so the search begins right behind it.
        ctrl->synced = 0;
        switch (r) {
        case PROTO_P19_CONVERT_OK:
            break;
        case PROTO_P19_CONVERT_BAD_CRC:
        case PROTO_P19_CONVERT_BAD_START:
        case PROTO_P19_CONVERT_BAD_LENGHT:
        case PROTO_P19_CONVERT_ERROR:
            // The start byte may have been ordinary data that happened to equal the address.
            // Dropping just that byte lets a real frame that begins inside the rejected bytes
            // still be found.
            drop_front(ctrl, 1);
            break;
        default:
            // Other statuses, such as an unknown function code, discard everything buffered. The
            // part of the chunk not yet appended is still parsed in the next round.
            ctrl->rx_len = 0;
            break;
        }
    }
}

bool receiving(const s_proto_p19_ctrl* ctrl) {
    return ctrl != nullptr && ctrl->rx_buf != nullptr && ctrl->rx_queue != nullptr;
}

} // namespace

int init_safe_packets(s_proto_p19_ctrl* ctrl) {
    if (ctrl == nullptr)
        return PROTO_P19_CONVERT_ERROR;
    // The pointer is forgotten here, not freed, so an existing scratch area must be released
    // before safe_init is cleared, as proto_p19_chan_open does.
    if (ctrl->safe_init == 0) {
        ctrl->safe_init = 1;
        ctrl->safe_size = 0;
        ctrl->safe_buf = nullptr;
    }
    return 0;
}

int get_safe_packets(s_proto_p19_ctrl* ctrl, std::int32_t* size, std::uint8_t** buffer) {
    if (ctrl == nullptr || size == nullptr || buffer == nullptr)
        return PROTO_P19_CONVERT_ERROR;
    // The area is allocated on first use and again after a close. If that fails, the call still
    // returns 0 but hands out size 0 and a null pointer, so callers have to look at the size.
    if (ctrl->safe_size <= 0) {
        delete[] ctrl->safe_buf;
        ctrl->safe_buf = new (std::nothrow) std::uint8_t[scratch_step];
        ctrl->safe_size = ctrl->safe_buf != nullptr ? scratch_step : 0;
    }
    *size = ctrl->safe_size;
    *buffer = ctrl->safe_buf;
    return 0;
}

int resize_safe_packets(s_proto_p19_ctrl* ctrl) {
    if (ctrl == nullptr)
        return PROTO_P19_CONVERT_ERROR;
    // A missing area counts as size 0, so this also serves as a second try at the first
    // allocation. Otherwise the area grows by one step, from 1024 to 2048 bytes, and keeps its
    // content; on failure the old area stays in place.
    const int old_size = ctrl->safe_buf != nullptr ? std::max(ctrl->safe_size, 0) : 0;
    auto* grown = new (std::nothrow) std::uint8_t[old_size + scratch_step];
    if (grown == nullptr)
        return PROTO_P19_CONVERT_NOT_ENOUGHT_MEMORY;
    if (old_size > 0)
        std::memcpy(grown, ctrl->safe_buf, old_size);
    delete[] ctrl->safe_buf;
    ctrl->safe_buf = grown;
    ctrl->safe_size = old_size + scratch_step;
    return 0;
}

int close_safe_packets(s_proto_p19_ctrl* ctrl) {
    if (ctrl == nullptr)
        return PROTO_P19_CONVERT_ERROR;
    delete[] ctrl->safe_buf;
    ctrl->safe_buf = nullptr;
    ctrl->safe_size = 0;
    return 0;
}

int proto_p19_chan_open(s_proto_p19_ctrl* ctrl, std::uint8_t addr, std::int32_t mode) {
    if (ctrl == nullptr)
        return PROTO_P19_CONVERT_ERROR;
    release_buffers(ctrl); // a second open must not leak the first one's
    ctrl->mode = mode;
    // Requests and replies both begin with the station's address, so the same byte marks the start
    // of a frame in either role.
    ctrl->addr = ctrl->msgStart = addr;
    ctrl->sizeStart = 1;
    ctrl->tx_buf = new (std::nothrow) std::uint8_t[buffer_size];
    // The sizes follow the allocations: a failed one leaves a null pointer and size 0. The open
    // still returns 0, and the later calls find out by checking the pointers they need.
    ctrl->tx_size = ctrl->tx_buf != nullptr ? buffer_size : 0;
    ctrl->tx_len = 0;
    ctrl->rx_buf = new (std::nothrow) std::uint8_t[buffer_size];
    ctrl->rx_size = ctrl->rx_buf != nullptr ? buffer_size : 0;
    ctrl->rx_len = 0;
    ctrl->synced = 0;
    ctrl->rx_queue = new (std::nothrow) s_p19_cmd[queue_size]{};
    ctrl->rx_queue_size = ctrl->rx_queue != nullptr ? queue_size : 0;
    ctrl->rx_queue_count = 0;
    ctrl->tx_queue = new (std::nothrow) s_p19_cmd[queue_size]{};
    ctrl->tx_queue_size = ctrl->tx_queue != nullptr ? queue_size : 0;
    ctrl->tx_queue_count = 0;
    ctrl->written_queue = new (std::nothrow) s_p19_cmd[queue_size]{};
    ctrl->written_queue_size = ctrl->written_queue != nullptr ? queue_size : 0;
    ctrl->written_queue_count = 0;
    ctrl->safe_init = 0;
    init_safe_packets(ctrl);
    std::int32_t size = 0;
    std::uint8_t* buffer = nullptr;
    get_safe_packets(ctrl, &size, &buffer);
    return 0;
}

int proto_p19_chan_close(s_proto_p19_ctrl* ctrl) {
    if (ctrl == nullptr)
        return PROTO_P19_CONVERT_ERROR;
    // Lengths and counts keep their old values after this. The null pointers are what makes later
    // transfers on a closed channel return an error.
    release_buffers(ctrl);
    return 0;
}

int proto_p19_chan_write_input(s_proto_p19_ctrl* ctrl, const std::uint8_t* data, int len) {
    if (!receiving(ctrl) || data == nullptr || len < 1)
        return PROTO_P19_CONVERT_ERROR;
    // The return value says nothing about the frames themselves; their outcome is read from the
    // receive queue.
    parse_input(ctrl, data, len);
    return 0;
}

int proto_p19_chan_resync(s_proto_p19_ctrl* ctrl) {
    if (!receiving(ctrl))
        return PROTO_P19_CONVERT_ERROR;
    if (ctrl->rx_len > 0) {
        // Without this drop the search would settle on the same start byte and wait for the same
        // missing bytes again.
        drop_front(ctrl, 1);
        ctrl->synced = 0;
        parse_input(ctrl, nullptr, 0);
    }
    return 0;
}

int proto_p19_chan_input2output(s_proto_p19_ctrl* ctrl) {
    if (!receiving(ctrl))
        return PROTO_P19_CONVERT_ERROR;
    // A full queue pauses parsing with the bytes kept: no record is lost.
    if (ctrl->rx_queue_count >= ctrl->rx_queue_size)
        return PROTO_P19_CONVERT_QUEUE_FULL;
    s_p19_cmd record{};
    record.cmdStatus = PROTO_P19_CONVERT_ERROR;
    if (ctrl->rx_len < 1 || ctrl->rx_buf[0] != ctrl->msgStart) {
        record.cmdStatus = PROTO_P19_CONVERT_BAD_START;
    } else if (ctrl->rx_len < header_size + crc_size) {
        // Address, function code and CRC alone take 4 bytes. This status is queued as a record
        // while the bytes stay buffered, unlike the wait for payload bytes below, which returns
        // without a record.
        record.cmdStatus = PROTO_P19_CONVERT_NOT_ENOUGHT_RAW_DATA;
    } else {
        // The length limit is on the frame: a burst of good frames may buffer more than it.
        const int window = std::min(ctrl->rx_len, max_frame);
        s_proto_p19_header header{ctrl->rx_buf[0], ctrl->rx_buf[1],
                                  static_cast<std::uint16_t>(window - header_size)};
        // A positive result is the number of bytes the frame took after the function code. Zero or
        // the payload status means that the frame is still incomplete, and other negative values
        // reject it.
        const int c = convert_event_recv(ctrl, &header, ctrl->rx_buf + header_size, &record);
        if (c > 0) {
            drop_front(ctrl, header_size + c);
        } else if (c == 0 || c == PROTO_P19_CONVERT_NOT_ENOUGHT_PAYLOAD_DATA) {
            // The frame is not all there yet: wait for its bytes, unless it is longer than
            // any frame may be.
            if (ctrl->rx_len <= max_frame)
                return PROTO_P19_CONVERT_NOT_ENOUGHT_PAYLOAD_DATA;
            record.cmdStatus = PROTO_P19_CONVERT_BAD_LENGHT;
        }
    }
    ctrl->rx_queue[ctrl->rx_queue_count++] = record;
    return record.cmdStatus;
}

int convert_event_recv(s_proto_p19_ctrl* ctrl, const s_proto_p19_header* header, std::uint8_t* data,
                       s_p19_cmd* record) {
    if (ctrl == nullptr || header == nullptr || data == nullptr || record == nullptr)
        return PROTO_P19_CONVERT_ERROR;
    // Each mode other than the controller's decodes with the radio station's table.
    // find_event_trans is stricter and has no table for an unknown mode.
    const s_proto_p19_transiver_event* begin = radio_recv_table_event;
    const s_proto_p19_transiver_event* end = std::end(radio_recv_table_event);
    if (ctrl->mode == PROTO_MODE_P19_CONTROLER) {
        begin = controler_recv_table_event;
        end = std::end(controler_recv_table_event);
    }
    const auto* row = std::find_if(begin, end, [&](const s_proto_p19_transiver_event& event) {
        return event.msgFunc == header->func;
    });
    const int c = row == end
                      ? PROTO_P19_CONVERT_BAD_ID
                      : row->convert(row, header->addr, header->func, data, header->length, record);
    // Set after the conversion and for failures too, so a rejected record still shows which
    // address and function code it had.
    record->msgAddr = header->addr;
    record->msgFunc = header->func;
    record->cmdStatus = c <= 0 ? c : 0;
    return c;
}

int proto_p19_chan_read_output(s_proto_p19_ctrl* ctrl, s_p19_cmd* records, int n) {
    if (ctrl == nullptr || ctrl->rx_queue == nullptr || records == nullptr || n < 1)
        return PROTO_P19_CONVERT_ERROR;
    // Taking records makes room in the queue but does not restart a parse that a full queue has
    // paused; the next write of input or a resync does that.
    return take_records(ctrl->rx_queue, ctrl->rx_queue_count, records, n);
}

int proto_p19_chan_read_written_output(s_proto_p19_ctrl* ctrl, s_p19_cmd* records, int n) {
    if (ctrl == nullptr || ctrl->written_queue == nullptr || records == nullptr || n < 1)
        return PROTO_P19_CONVERT_ERROR;
    return take_records(ctrl->written_queue, ctrl->written_queue_count, records, n);
}

int proto_p19_chan_write_output(s_proto_p19_ctrl* ctrl, const s_p19_cmd* records, int n) {
    if (ctrl == nullptr || ctrl->tx_queue == nullptr || ctrl->written_queue == nullptr ||
        records == nullptr || n < 1)
        return PROTO_P19_CONVERT_ERROR;
    // Only what fits is queued: with 60 records waiting and 10 offered, 4 are taken and 4 is
    // returned. The caller has to offer the rest again.
    const int queued = std::min(n, ctrl->tx_queue_size - ctrl->tx_queue_count);
    std::copy(records, records + queued, ctrl->tx_queue + ctrl->tx_queue_count);
    ctrl->tx_queue_count += queued;
    // Build results not fetched by now are dropped, so what is read from the written queue
    // afterwards belongs to records built since this call.
    ctrl->written_queue_count = 0;
    return queued;
}

int proto_p19_chan_read_input(s_proto_p19_ctrl* ctrl, std::uint8_t* bytes, int n) {
    if (ctrl == nullptr || ctrl->tx_buf == nullptr || bytes == nullptr || n < 1)
        return PROTO_P19_CONVERT_ERROR;
    // Building goes on until a call returns something other than 0, which is an empty queue or a
    // record that failed. Records behind a failed one wait for the next call.
    for (int i = 0; i < max_builds && proto_p19_chan_output2input(ctrl) == 0; ++i) {
    }
    // A frame may be handed out in pieces. With 8 bytes waiting and room for 5, the last 3 move to
    // the front and open the next read.
    const int handed = std::min(n, ctrl->tx_len);
    std::memcpy(bytes, ctrl->tx_buf, handed);
    std::memmove(ctrl->tx_buf, ctrl->tx_buf + handed, ctrl->tx_len - handed);
    ctrl->tx_len -= handed;
    return handed;
}

int proto_p19_chan_output2input(s_proto_p19_ctrl* ctrl) {
    if (ctrl == nullptr || ctrl->tx_queue == nullptr || ctrl->written_queue == nullptr ||
        ctrl->tx_buf == nullptr || ctrl->tx_queue_count < 1)
        return PROTO_P19_CONVERT_ERROR;
    s_p19_cmd record = ctrl->tx_queue[0];
    const int r = convert_event_trans(ctrl, find_event_trans(ctrl, record.msgFunc), &record);
    s_p19_cmd dummy;
    // The record leaves the queue even when its build failed; otherwise it would block the ones
    // behind it. Its status survives in the written queue.
    take_records(ctrl->tx_queue, ctrl->tx_queue_count, &dummy, 1);
    record.cmdStatus = r >= 0 ? 0 : r;
    // Both queues hold 64 records, and queueing new ones empties this one, so the builds that
    // follow find room here.
    if (ctrl->written_queue_count < ctrl->written_queue_size)
        ctrl->written_queue[ctrl->written_queue_count++] = record;
    return record.cmdStatus;
}

const s_proto_p19_transiver_event* find_event_trans(const s_proto_p19_ctrl* ctrl,
                                                    std::uint8_t func) {
    if (ctrl == nullptr)
        return nullptr;
    const s_proto_p19_transiver_event* begin = nullptr;
    const s_proto_p19_transiver_event* end = nullptr;
    if (ctrl->mode == PROTO_MODE_P19_CONTROLER) {
        begin = controler_trans_table_event;
        end = std::end(controler_trans_table_event);
    } else if (ctrl->mode == PROTO_MODE_P19_RADIO_STATION) {
        begin = radio_trans_table_event;
        end = std::end(radio_trans_table_event);
    }
    // For an unknown mode both ends are null, the search covers nothing and the result is null,
    // which convert_event_trans turns into a bad id.
    const auto* row = std::find_if(begin, end, [func](const s_proto_p19_transiver_event& event) {
        return event.msgFunc == func;
    });
    return row == end ? nullptr : row;
}

int convert_event_trans(s_proto_p19_ctrl* ctrl, const s_proto_p19_transiver_event* row,
                        s_p19_cmd* record) {
    if (ctrl == nullptr || record == nullptr)
        return PROTO_P19_CONVERT_ERROR;
    int r = PROTO_P19_CONVERT_BAD_ID;
    if (row != nullptr) {
        std::int32_t size = 0;
        std::uint8_t* scratch = nullptr;
        get_safe_packets(ctrl, &size, &scratch);
        if (size < header_size + crc_size) {
            resize_safe_packets(ctrl);
            get_safe_packets(ctrl, &size, &scratch);
        }
        r = row->convert(row, record->msgAddr, record->msgFunc, scratch, size, record);
        // The area grows once and the conversion is repeated from the start. The pointer has to be
        // fetched again because growing replaces the area.
        if (r == PROTO_P19_CONVERT_NOT_ENOUGHT_MEMORY && resize_safe_packets(ctrl) == 0) {
            get_safe_packets(ctrl, &size, &scratch);
            r = row->convert(row, record->msgAddr, record->msgFunc, scratch, size, record);
        }
        if (r >= 0) {
            const int frame = r + header_size + crc_size;
            // The complete frame must fit behind the bytes still waiting, so no partial frame
            // enters the buffer. A payload of 4 bytes makes a frame of 8.
            if (ctrl->tx_len + frame > ctrl->tx_size) {
                r = PROTO_P19_CONVERT_QUEUE_FULL;
            } else if (size < frame && (resize_safe_packets(ctrl) != 0 ||
                                        get_safe_packets(ctrl, &size, &scratch) != 0)) {
                r = PROTO_P19_CONVERT_NOT_ENOUGHT_MEMORY;
            } else {
                // The converter wrote the payload at the start of the area. It has to move up by
                // two bytes before address and function code are stored, or they would overwrite
                // its beginning.
                std::memmove(scratch + header_size, scratch, r);
                scratch[0] = record->msgAddr;
                scratch[1] = record->msgFunc;
                const std::uint16_t crc = calc_crc16(0xFFFF, scratch, r + header_size);
                // The CRC covers address, function code and payload. For a payload of 4 bytes that
                // is bytes 0 to 5, with the CRC's low byte at 6 and its high byte at 7.
                scratch[r + header_size] = crc & 0xFF;
                scratch[r + header_size + 1] = crc >> 8;
                std::memcpy(ctrl->tx_buf + ctrl->tx_len, scratch, frame);
                ctrl->tx_len += frame;
            }
        }
    }
    record->msgLength = static_cast<std::uint16_t>(r >= 0 ? r : 0);
    return r;
}

} // namespace p19
