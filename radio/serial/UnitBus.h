// Vocabulary of the unit bus between the gateway and its radio line units: roles,
// versions, channel kinds, addresses, conversion statuses, the name tables and the
// message tables that give each message its converter for every role, version and
// direction. The tables are read-only; sequence numbers live in each frame channel.
#pragma once

#include "radio/serial/UnitRecord.h"

#include <array>
#include <cstddef>

enum {
    CONVERT_OK = 0,
    CONVERT_ERROR = -1,
    CONVERT_UNKNOWN_ERROR = -2,
    CONVERT_BAD_PROTOCOL_VERSION = -190,
    CONVERT_BAD_START = -191,
    CONVERT_BAD_SEQNUM = -192,
    CONVERT_BAD_ID = -193,
    CONVERT_BAD_LENGHT = -194,
    CONVERT_BAD_CRC = -195,
    CONVERT_BAD_ADDR = -196,
    CONVERT_BAD_MODE = -197,
    CONVERT_QUEUE_FULL = -198,
    CONVERT_NOT_ENOUGHT_MEMORY = -199,
    CONVERT_NOT_ENOUGHT_PAYLOAD_DATA = -200,
    CONVERT_BAD_PARAM = -201,
    CONVERT_NOT_ENOUGHT_RAW_DATA = -202,
};

enum { PROTO_MODE_GATEWAY = 0, PROTO_MODE_ANALOG = 1, PROTO_MODE_DIGITAL = 2 };

// stateMode: the kind of channel a message is about.
enum { PROTO_STATE_NONE = 0, PROTO_STATE_RADIO = 1, PROTO_STATE_GGS = 2, PROTO_STATE_DCON = 3 };

// stateProtocol: version 1 is code 0, version 2 code 1.
enum { PROTO_VERSION_1 = 0, PROTO_VERSION_2 = 1 };

// dstAddr mask bits; version 2 carries their index (0 to 3) on the wire.
enum { PROTO_ADDR_LGW = 1, PROTO_ADDR_RGW = 2, PROTO_ADDR_DLI = 4, PROTO_ADDR_ALI = 8 };

enum {
    GGS_ERROR_OK = 0,
    GGS_ERROR_FLAG_FSM = 0x20,
    GGS_ERROR_FLAG_UNEXPECTED_CMD = 0x40,
    GGS_ERROR_FLAG_HARDWARE = 0x80,
};

enum { DCON_ERROR_OK = 0, DCON_ERROR_FLAG_FSM = 0x20, DCON_ERROR_FLAG_UNEXPECTED_CMD = 0x40 };

enum : u16 {
    GW_GET_ID = 0x1001,
    GW_KEEP_ALIVE = 0x1002,
    GW_SET_CONFIG = 0x1003,
    GW_GET_CONFIG = 0x1004,
    GW_GET_NUMBER = 0x1005,
    GW_REMOTE_KEEP_ALIVE = 0x1006,
    GW_RAD_PTT_ON = 0x1014,
    GW_RAD_PTT_OFF = 0x1015,
    GW_RAD_SH_ON = 0x1016,
    GW_RAD_SH_OFF = 0x1017,
    GW_RAD_BSS_ON = 0x1018,
    GW_RAD_BSS_OFF = 0x1019,
    GW_RAD_RS485_CMD = 0x1020,
    GW_RAD_RX_ON = 0x1021,
    GW_RAD_RX_OFF = 0x1022,
    GW_RAD_RST_ON = 0x1023,
    GW_RAD_RST_OFF = 0x1024,
    GW_RAD_AUX_ON = 0x1025,
    GW_RAD_AUX_OFF = 0x1026,
    GW_RAD_SELECT_CHANNEL = 0x1027,
    GW_GGS_COMMAND = 0x1100,
    GW_GGS_STATE = 0x1101,
    GW_DCON_COMMAND = 0x1110,
    GW_DCON_STATE = 0x1111,
    GW_RAD_COMMAND = 0x1120,
    GW_RAD_STATE = 0x1121,
    GW_TEST = 0x1200,
    GW_CLIENT_P1 = 0x1300,
    GW_SHOW_DEBUG = 0x1400,
    GW_SET_DEBUG = 0x1401,
    GW_GET_INFO = 0x1402,
    GW_SERVICE_CMD = 0x1403,
    DLI_SET_ID = 0x2000,
    DLI_KEEP_ALIVE = 0x2010,
    DLI_GET_CONFIG = 0x2011,
    DLI_SET_CONFIG = 0x2012,
    DLI_SET_NUMBER = 0x2013,
    DLI_RAD_BSS_QUAL = 0x2020,
    DLI_RAD_LINK_ERR = 0x2021,
    DLI_RAD_SELECT_CHANNEL = 0x2022,
    DLI_DEBUG = 0x2101,
    DLI_TEST_KEEP_ALIVE = 0x2102,
    DLI_GGS_COMMAND = 0x2103,
    DLI_GGS_STATE = 0x2104,
    DLI_DCON_COMMAND = 0x2105,
    DLI_DCON_STATE = 0x2106,
    DLI_RAD_COMMAND = 0x2107,
    DLI_RAD_STATE = 0x2108,
    DLI_SERVER_P1 = 0x2300,
    DLI_HW_STATE = 0x2400,
    DLI_SET_INFO = 0x2500,
    ALI_SET_ID = 0x3000,
    ALI_KEEP_ALIVE = 0x3010,
    ALI_GET_CONFIG = 0x3011,
    ALI_SET_CONFIG = 0x3012,
    ALI_RAD_RS485_STS = 0x3020,
    ALI_DEBUG = 0x3101,
    ALI_TEST_KEEP_ALIVE = 0x3102,
    ALI_GGS_COMMAND = 0x3103,
    ALI_GGS_STATE = 0x3104,
    ALI_RAD_COMMAND = 0x3105,
    ALI_RAD_STATE = 0x3106,
    ALI_HW_STATE = 0x3200,
    ALI_SERVER_P1 = 0x3300,
};

struct s_proto_const_name {
    s32 id;
    const char* name;
};

enum { PROTO_CONST_NAME_ROWS = 128 };
using proto_const_names = std::array<s_proto_const_name, PROTO_CONST_NAME_ROWS>;

extern const proto_const_names proto_status_const_name;
extern const proto_const_names proto_packet_const_name;
extern const proto_const_names proto_mode_const_name;
extern const proto_const_names proto_state_error_const_name;
extern const proto_const_names proto_dcon_state_error_const_name;

// Null when the table is null or holds no such id.
const char* proto_find_name_by_id(const proto_const_names* table, int id);
// -1 when either argument is null or no row has that exact name.
int proto_find_id_by_name(const proto_const_names* table, const char* name);

struct s_proto_transiver_event;

// Receive: reads the frame's state word, address bytes and `length` payload bytes into the
// record. Transmit: writes them from the record, `length` being the room; returns the even
// payload size. Negative: a conversion status.
using proto_convert = int (*)(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                              u8* payload, int length, s_data_cmd* record);

struct s_proto_transiver_event {
    u16 msgID;
    u16 msgCount;
    proto_convert convert;
};

struct proto_table {
    const s_proto_transiver_event* rows;
    std::size_t count;
};

// The table of a role (any mode but analog and digital is the gateway) for a version code;
// empty for codes other than 0 and 1.
proto_table proto_recv_table(int mode, int version);
proto_table proto_trans_table(int mode, int version);
// The first row serving the id, or null.
const s_proto_transiver_event* proto_find_row(proto_table table, unsigned id);

extern const std::array<s_proto_transiver_event, 29> v1_gateway_recv_table_event;
extern const std::array<s_proto_transiver_event, 30> v1_gateway_trans_table_event;
extern const std::array<s_proto_transiver_event, 18> v1_analog_recv_table_event;
extern const std::array<s_proto_transiver_event, 11> v1_analog_trans_table_event;
extern const std::array<s_proto_transiver_event, 24> v1_digital_recv_table_event;
extern const std::array<s_proto_transiver_event, 17> v1_digital_trans_table_event;
extern const std::array<s_proto_transiver_event, 29> v2_gateway_recv_table_event;
extern const std::array<s_proto_transiver_event, 18> v2_gateway_trans_table_event;
extern const std::array<s_proto_transiver_event, 10> v2_analog_recv_table_event;
extern const std::array<s_proto_transiver_event, 12> v2_analog_trans_table_event;
extern const std::array<s_proto_transiver_event, 17> v2_digital_recv_table_event;
extern const std::array<s_proto_transiver_event, 16> v2_digital_trans_table_event;

enum { PROTO_TABLE_ROWS_MAX = 30 };
