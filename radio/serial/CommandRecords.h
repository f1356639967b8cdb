// The keep-alive, command and state members of the unit-bus record. Wire layouts
// (little-endian; flags are bits; odd payloads get one pad byte):
//   rd_keep_alive, ra_keep_alive  id; flags byte A; flags byte B (one radio channel)
//   *_keep_alive with an id only  id
//   v2_keep_alive                 gateway_id; bus_windows_size(2)
//   tst_keep_alive                id; test_mode
//   radio_command                 n; n param bytes          (rs485_*, debug alike)
//   test_config                   test_mode; n; n bytes
//   ggs_command, dcon_*command    channel; type(2); command; n; n param bytes
//   ggs_state / gd_state          channel; state; error (/ flags)
//   dcon_state / dcon_dig_state   channel; type_signal(2); state; error (/ flags)
//   rd_bss                        snr (float)
//   show_debug, set_debug, get_info  the u16; service_command the byte
//   rad_*                         channel; command or type; L; L body bytes by the code
#pragma once

#include "radio/serial/Types.h"

enum { PARAM_MAX = 20, BYTES_MAX = 255, KEEP_ALIVE_CHANNELS_MAX = 1 };

struct s_rd_keep_alive_channel {
    u8 flag_rc;
    u8 flag_ptt;
    u8 flag_ptt_selcall;
    u8 flag_self_hear;
    u8 flag_receiver;
    u8 flag_bss;
    u8 flag_detector_rx;
    u8 flag_detector_tx;
    u8 flag_sql;
    u8 flag_rc_line_state;
};

struct s_rd_keep_alive {
    u8 id;
    u8 channels_count;
    s_rd_keep_alive_channel channels[KEEP_ALIVE_CHANNELS_MAX];
};

struct s_ra_keep_alive_channel {
    u8 flag_ptt;
    u8 flag_self_hear;
    u8 flag_radio_power;
    u8 flag_radio_reserv;
    u8 flag_detected_rx;
    u8 flag_detected_tx;
    u8 flag_sql;
    u8 flag_rs_tx;
    u8 flag_rs_error;
};

struct s_ra_keep_alive {
    u8 id;
    u8 channels_count;
    s_ra_keep_alive_channel channels[KEEP_ALIVE_CHANNELS_MAX];
};

// rd_v2_keep_alive, gd_keep_alive, dcon_dig_keep_alive, ra_v2_keep_alive, ga_keep_alive.
struct s_id_keep_alive {
    u8 id;
};

struct s_v2_keep_alive {
    u8 gateway_id;
    u16 bus_windows_size;
};

struct s_tst_keep_alive {
    u8 id;
    u8 test_mode;
};

struct s_radio_command {
    u8 channel;
    u8 param_size;
    u8 param[PARAM_MAX];
};

// rs485_cmd, ra_rs485_status and the rs485 bodies of the version 2 commands.
struct s_rs485_payload {
    u8 payload_size;
    u8 payload[BYTES_MAX];
};

struct s_rd_bss {
    u8 channel;
    float snr;
};

struct s_ggs_command {
    u8 channel;
    u16 ggs_type_call;
    u8 command;
    u8 param_size;
    u8 param[PARAM_MAX];
};

struct s_ggs_state {
    u8 channel;
    u8 state;
    u8 error;
};

struct s_gd_state {
    u8 channel;
    u8 state;
    u8 error;
    u8 flag_detected_rx;
    u8 flag_detected_tx;
};

// dcon_command and dcon_dig_command.
struct s_dcon_command {
    u8 channel;
    u16 type_signal;
    u8 command;
    u8 param_size;
    u8 param[PARAM_MAX];
};

struct s_dcon_state {
    u8 channel;
    u16 type_signal;
    u8 state;
    u8 error;
};

struct s_dcon_dig_state {
    u8 channel;
    u16 type_signal;
    u8 state;
    u8 error;
    u8 flag_detected_rx;
    u8 flag_detected_tx;
};

struct s_ptt {
    u8 param_size;
    u8 param[PARAM_MAX];
};

struct s_rad_select_channel {
    u8 select_interface;
    u8 select_channel;
};

struct s_bss {
    float snr;
};

struct s_rad_dig_state_bits {
    u8 flag_rc;
    u8 flag_ptt;
    u8 flag_ptt_selcall;
    u8 flag_self_hear;
    u8 flag_receiver;
    u8 flag_bss;
    u8 flag_detector_rx;
    u8 flag_detector_tx;
    u8 flag_rc_line_state;
};

struct s_rad_analog_state_bits {
    u8 flag_attach;
    u8 flag_ptt;
    u8 flag_self_hear;
    u8 flag_radio_power;
    u8 flag_radio_reserv;
    u8 flag_detected_rx;
    u8 flag_detected_tx;
    u8 flag_rs_tx;
    u8 flag_rs_error;
};

// Gateway radio commands (command): 0 getStateBits, 1 pttOn, 2 pttOff, 3 rxOn, 4 rxOff,
// 5 shOn, 6 shOff, 7 bssOn, 8 bssOff, 9 rs485Cmd, 10 rstOn, 11 rstOff, 12 auxOn, 13 auxOff,
// 14 selCh, 15 deactCh, 16 actCh; digital units 64 bssScore, 65 sqlOn, 66 sqlOff; analog
// units 128 rs485Cmd, 129 sqlOn, 130 sqlOff. States (type): 0 stateBits, 14 selCh.
enum {
    RAD_STATE_BITS = 0,
    RAD_PTT_ON = 1,
    RAD_RS485_CMD = 9,
    RAD_SELECT_CHANNEL = 14,
    RAD_BSS_SCORE = 64,
    RAD_ANALOG_RS485_CMD = 128,
};

struct s_rad_command {
    u8 channel;
    u8 command;
    union {
        s_ptt ptt;
        s_rs485_payload rs485_cmd;
        s_rad_select_channel select_channel;
    };
};

struct s_rad_state {
    u8 channel;
    u8 type;
    union {
        s_rad_select_channel select_channel;
    };
};

struct s_rad_dig_command {
    u8 channel;
    u8 command;
    union {
        s_rad_select_channel select_channel;
        s_bss bss;
    };
};

struct s_rad_dig_state {
    u8 channel;
    u8 type;
    union {
        s_rad_dig_state_bits state;
        s_rad_select_channel select_channel;
    };
};

struct s_rad_analog_command {
    u8 channel;
    u8 command;
    union {
        s_rs485_payload rs485_status;
    };
};

struct s_rad_analog_state {
    u8 channel;
    u8 type;
    union {
        s_rad_analog_state_bits state;
    };
};

struct s_debug {
    u8 msg_size;
    u8 msg[BYTES_MAX];
};

struct s_test_config {
    u8 test_mode;
    u8 payload_size;
    u8 payload[BYTES_MAX];
};

struct s_show_debug {
    u16 trace_num;
};

struct s_set_debug {
    u16 debug_num;
};

struct s_get_info {
    u16 request_code;
};

struct s_service_command {
    u8 command;
};
