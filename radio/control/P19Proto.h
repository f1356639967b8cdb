// The p19 register protocol of one radio station model: frames with the Modbus RTU layout
// (address, function, big-endian payload, CRC-16 low byte first) on the station's serial line.
//
// A channel (`s_proto_p19_ctrl`) works in one role: the controller sends requests and decodes
// replies, the radio station decodes requests and sends replies. Received bytes are parsed into
// the receive queue; records queued for sending are built into frames on demand, and each one
// goes to the written queue with its build status. Every parse attempt that ends leaves a
// record, so users skip the records whose `cmdStatus` is not 0.
//
// Plain functions over plain records: the user owns the records and value-initialises a channel
// before its first open. Counts are checked against the buffers, never taken from the wire.
#pragma once

#include <cstdint>

namespace p19 {

enum : std::int32_t {
    PROTO_P19_CONVERT_NOT_ENOUGHT_RAW_DATA = -202,
    PROTO_P19_CONVERT_BAD_PARAM = -201,
    PROTO_P19_CONVERT_NOT_ENOUGHT_PAYLOAD_DATA = -200,
    PROTO_P19_CONVERT_NOT_ENOUGHT_MEMORY = -199,
    PROTO_P19_CONVERT_QUEUE_FULL = -198,
    PROTO_P19_CONVERT_BAD_MODE = -197,
    PROTO_P19_CONVERT_BAD_ADDR = -196,
    PROTO_P19_CONVERT_BAD_CRC = -195,
    PROTO_P19_CONVERT_BAD_LENGHT = -194,
    PROTO_P19_CONVERT_BAD_ID = -193,
    PROTO_P19_CONVERT_BAD_START = -191,
    PROTO_P19_CONVERT_UNKNOWN_ERROR = -2,
    PROTO_P19_CONVERT_ERROR = -1,
    PROTO_P19_CONVERT_OK = 0,
};

enum : std::int32_t {
    PROTO_MODE_P19_CONTROLER = 0,
    PROTO_MODE_P19_RADIO_STATION = 1,
};

// Function codes; an error reply carries the request's code with bit 7 set.
enum : std::uint8_t {
    P19_GET_REGS = 3,
    P19_CALL_SUB = 8,
    P19_SET_REGS = 16,
    P19_GET_ID = 17,
    P19_SET_CONFIG = 19,
    P19_ERROR_FLAG = 0x80,
};

constexpr int p19_max_regs = 32; // register words one record holds

// Payload members of a record; `regs` hold the register words in host order.
struct s_p19_ctl_get_regs {
    std::uint16_t reg_addr;
    std::uint16_t regs_count;
};
struct s_p19_call_sub {
    std::uint16_t sub_func;
};
struct s_p19_ctl_set_regs {
    std::uint16_t reg_addr;
    std::uint16_t regs_count;
    std::uint8_t bytes_count;
    std::uint16_t regs[p19_max_regs];
};
struct s_p19_ctl_set_config {
    std::uint8_t baudrate;
};
struct s_p19_rst_get_regs {
    std::uint8_t bytes_count;
    std::uint16_t regs[p19_max_regs];
};
struct s_p19_rst_set_regs {
    std::uint16_t reg_addr;
    std::uint16_t regs_count;
};
struct s_p19_rst_id {
    std::uint8_t id;
    std::uint8_t poweron;
    std::uint8_t flag_tx;
    std::uint8_t flag_rx;
    std::uint8_t flag_ak;
    std::uint8_t flag_p;
    std::uint8_t version_major;
    std::uint8_t version_minor;
};
struct s_p19_rst_error {
    std::uint8_t error;
};

// One decoded or to-be-sent message; only the payload member of its message is meaningful.
struct s_p19_cmd {
    std::int32_t cmdStatus;
    std::uint8_t msgAddr;
    std::uint8_t msgFunc;
    std::uint16_t msgLength; // sent records: payload length of the built frame
    union {
        s_p19_ctl_get_regs ctl_get_regs;
        s_p19_call_sub ctl_call_sub;
        s_p19_ctl_set_regs ctl_set_regs;
        s_p19_ctl_set_config ctl_set_config;
        s_p19_rst_get_regs rst_get_regs;
        s_p19_call_sub rst_call_sub;
        s_p19_rst_set_regs rst_set_regs;
        s_p19_rst_id rst_id;
        s_p19_rst_error rst_error;
    };
};

struct s_proto_p19_header {
    std::uint8_t addr;
    std::uint8_t func;
    std::uint16_t length; // bytes buffered after the function code
};

struct s_proto_p19_ctrl {
    std::int32_t mode;
    std::uint8_t addr;
    std::uint8_t msgStart; // frames start with the station's address
    std::int32_t sizeStart;
    std::uint8_t* tx_buf;
    std::int32_t tx_size;
    std::int32_t tx_len;
    std::uint8_t* rx_buf;
    std::int32_t rx_size;
    std::int32_t rx_len;
    std::uint8_t synced;
    s_p19_cmd* rx_queue;
    std::int32_t rx_queue_size;
    std::int32_t rx_queue_count;
    s_p19_cmd* tx_queue;
    std::int32_t tx_queue_size;
    std::int32_t tx_queue_count;
    s_p19_cmd* written_queue;
    std::int32_t written_queue_size;
    std::int32_t written_queue_count;
    std::int32_t safe_init;
    std::int32_t safe_size;
    std::uint8_t* safe_buf;
};

struct s_proto_p19_transiver_event;

// Receive: (row, address, function, bytes after the function code, their count, record);
// transmit: (row, address, function, room, room size, record).
using p19_convert_fn = int (*)(const s_proto_p19_transiver_event* row, std::uint8_t addr,
                               std::uint8_t func, std::uint8_t* data, int length,
                               s_p19_cmd* record);

struct s_proto_p19_transiver_event {
    std::uint8_t msgFunc;
    p19_convert_fn convert;
};

// 128 rows: the rows in use, an end row {-1, nullptr}, then zero rows.
struct s_proto_p19_const_name {
    std::int32_t id;
    const char* name;
};
constexpr int p19_name_rows = 128;

extern const s_proto_p19_const_name proto_p19_status_const_name[p19_name_rows];
extern const s_proto_p19_const_name proto_p19_packet_const_name[p19_name_rows];
extern const s_proto_p19_const_name proto_p19_mode_const_name[p19_name_rows];

extern const s_proto_p19_transiver_event controler_recv_table_event[9];
extern const s_proto_p19_transiver_event radio_recv_table_event[5];
extern const s_proto_p19_transiver_event controler_trans_table_event[5];
extern const s_proto_p19_transiver_event radio_trans_table_event[9];

const char* proto_p19_find_name_by_id(const s_proto_p19_const_name* table, std::int32_t id);
std::int32_t proto_p19_find_id_by_name(const s_proto_p19_const_name* table, const char* name);

// Modbus CRC-16 continued from crc; a frame's starts from 0xFFFF.
std::uint16_t calc_crc16(std::uint16_t crc, const std::uint8_t* data, int len);

int proto_p19_chan_open(s_proto_p19_ctrl* ctrl, std::uint8_t addr, std::int32_t mode);
int proto_p19_chan_close(s_proto_p19_ctrl* ctrl);
// Feeds bytes from the line; -1 when the arguments or the channel fail their check.
int proto_p19_chan_write_input(s_proto_p19_ctrl* ctrl, const std::uint8_t* data, int len);
// Drops the first buffered byte of a frame that never completed and parses what follows.
int proto_p19_chan_resync(s_proto_p19_ctrl* ctrl);
// The queue and byte transfers return their count, or -1 when their checks fail.
int proto_p19_chan_read_output(s_proto_p19_ctrl* ctrl, s_p19_cmd* records, int n);
int proto_p19_chan_write_output(s_proto_p19_ctrl* ctrl, const s_p19_cmd* records, int n);
int proto_p19_chan_read_input(s_proto_p19_ctrl* ctrl, std::uint8_t* bytes, int n);
int proto_p19_chan_read_written_output(s_proto_p19_ctrl* ctrl, s_p19_cmd* records, int n);

// The steps of the two directions, for the converters' tests.
int proto_p19_chan_input2output(s_proto_p19_ctrl* ctrl);
int proto_p19_chan_output2input(s_proto_p19_ctrl* ctrl);
int convert_event_recv(s_proto_p19_ctrl* ctrl, const s_proto_p19_header* header, std::uint8_t* data,
                       s_p19_cmd* record);
const s_proto_p19_transiver_event* find_event_trans(const s_proto_p19_ctrl* ctrl,
                                                    std::uint8_t func);
int convert_event_trans(s_proto_p19_ctrl* ctrl, const s_proto_p19_transiver_event* row,
                        s_p19_cmd* record);

// The scratch area in which frames are assembled.
int init_safe_packets(s_proto_p19_ctrl* ctrl);
int get_safe_packets(s_proto_p19_ctrl* ctrl, std::int32_t* size, std::uint8_t** buffer);
int resize_safe_packets(s_proto_p19_ctrl* ctrl);
int close_safe_packets(s_proto_p19_ctrl* ctrl);

} // namespace p19
