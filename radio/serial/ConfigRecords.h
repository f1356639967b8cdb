// The configuration members of the unit-bus record: what the gateway sends in
// GW_SET_CONFIG and the units report in ALI_SET_CONFIG and DLI_SET_CONFIG, by unit kind,
// stateMode (1 radio, 2 GGS, 3 DCON) and version. Wire layouts (little-endian, a flag is a
// bit, odd payloads get one pad byte):
//   ra_config     flags, radio_type(2), radio_conn(2); g; g x (id, value); p; p bytes;
//                 UART block: baud(4), data_bits, parity_bit, stop_bits, mode
//   ga_config     n; wire; n x (ggs_type_call(2), L, L parameter bytes); g; pairs; p; pattern
//   ra_v2_config  n; n x (L, then 0 bytes for a disabled channel or flags, g, pairs, p,
//                 pattern, UART block)
//   ga_v2_config  n; n x (L, then nothing or wire, type(2), B, B parameter bytes, g, pairs,
//                 p, pattern)
//   rd_config     one 40-byte block (no count), the line block at offset 27
//   gd_config     n; wire; n x (type(2), L, L parameter bytes); line block
//   dcon_dig_config  n; n x (type_signal(2), L, L ignored bytes)
//   rd_v2_config  n; n x (L, nothing or a 30-byte block); line block
//   gd_v2_config  n; n x (L, nothing or wire, type(2), B, B bytes, gain_tx, gain_rx);
//                 line block
//   line block    line_echo_threshold 0 (float), 1 (float), line_control bits 0 and 1
#pragma once

#include "radio/serial/GgsChannel.h"
#include "radio/serial/Types.h"

enum {
    RA_CHANNELS_MAX = 1,
    GA_CHANNELS_MAX = 2,
    V2_CHANNELS_MAX = 2,
    V1_GAINS_MAX = 11,
    V2_GAINS_MAX = 2,
    PATTERN_MAX = 64,
    RD_CHANNELS_MAX = 1,
    GD_CHANNELS_MAX = 2,
    DCON_CHANNELS_MAX = 3,
    DIGITAL_LINES = 2,
};

struct s_uart_config {
    u32 baud;
    u8 data_bits;
    u8 parity_bit;
    u8 stop_bits;
    u8 mode;
};

struct s_ra_channel_config {
    u16 radio_type;
    u16 radio_conn;
    u8 flag_agc1_tx_state;
    u8 flag_agc2_rx_state;
    u8 flag_mixer_doc_state;
    s_uart_config uart_config;
};

struct s_ra_config {
    u8 channels_count;
    s_ra_channel_config channels[RA_CHANNELS_MAX];
    u8 gains_count;
    u8 gain[2][V1_GAINS_MAX];
    u8 pattern_size;
    u8 pattern[PATTERN_MAX];
};

struct s_ggs_channel_analog_config {
    u16 ggs_type_call;
    u_ggs_analog_channel channel;
};

struct s_ga_config {
    u8 channels_count;
    u8 wire;
    s_ggs_channel_analog_config channels[GA_CHANNELS_MAX];
    u8 gains_count;
    u8 gain[2][V1_GAINS_MAX];
    u8 pattern_size;
    u8 pattern[PATTERN_MAX];
};

struct s_ra_v2_channel_config {
    s32 enable;
    u8 flag_agc1_tx_state;
    u8 flag_agc2_rx_state;
    u8 flag_mixer_doc_state;
    u8 flag_wire;
    u8 gains_count;
    u8 gain[2][V2_GAINS_MAX];
    u8 pattern_size;
    u8 pattern[PATTERN_MAX];
    s_uart_config uart_config;
};

struct s_ra_v2_config {
    u8 channels_count;
    s_ra_v2_channel_config channels[V2_CHANNELS_MAX];
};

struct s_v2_ggs_channel_analog_config {
    s32 enable;
    u8 wire;
    u16 ggs_type_call;
    u8 gains_count;
    u8 gain[2][V2_GAINS_MAX];
    u8 pattern_size;
    u8 pattern[PATTERN_MAX];
    u_ggs_analog_channel channel;
};

struct s_ga_v2_config {
    u8 channels_count;
    s_v2_ggs_channel_analog_config channels[V2_CHANNELS_MAX];
};

struct s_digital_line_config {
    u8 line_control;
    float line_echo_threshold;
};

// The two line entries, addressed as line_config[i].
using s_digital_lines_config = s_digital_line_config[DIGITAL_LINES];

struct s_rd_channel_config {
    u16 radio_type;
    u16 radio_conn;
    u16 rc_state;
    u16 radio_call;
    u8 flag_rc_mode;
    u8 flag_ptt_prio;
    u8 flag_sql_prio;
    u8 flag_wire;
    u8 flag_ng;
    u8 flag_agc_rx;
    float snr;
    u32 delay_rx;
    u32 delay_tx;
    u16 vad_timeout;
    u16 vad_window;
    u8 vad_det_level;
    s16 signal_level;
    s16 detector_level;
};

struct s_rd_config {
    u8 channels_count;
    s_rd_channel_config channels[RD_CHANNELS_MAX];
    s_digital_lines_config line_config;
};

struct s_ggs_channel_digital_config {
    u16 ggs_type_call;
    u_ggs_digital_channel channel;
};

struct s_gd_config {
    u8 channels_count;
    u8 wire;
    s_ggs_channel_digital_config channels[GD_CHANNELS_MAX];
    s_digital_lines_config line_config;
};

struct s_dcon_channel_digital_config {
    u16 type_signal;
};

struct s_dcon_dig_config {
    u8 channels_count;
    s_dcon_channel_digital_config channels[DCON_CHANNELS_MAX];
};

struct s_rd_v2_channel_config {
    s32 enable;
    u8 flag_rc_mode;
    u8 flag_ptt_prio;
    u8 flag_sql_prio;
    u8 flag_wire;
    u8 flag_agc_rx;
    u8 flag_ng;
    float snr;
    u32 delay_rx;
    u32 delay_tx;
    u16 radio_call;
    u16 rc_state;
    u16 vad_timeout;
    u16 vad_window;
    u8 vad_det_level;
    s16 detector_level;
    s16 signal_level;
    u8 gain_tx;
    u8 gain_rx;
    u8 gain_sh;
};

struct s_rd_v2_config {
    u8 channels_count;
    s_rd_v2_channel_config channels[V2_CHANNELS_MAX];
    s_digital_lines_config line_config;
};

struct s_v2_ggs_channel_digital_config {
    s32 enable;
    u8 wire;
    u16 ggs_type_call;
    u8 gain_rx;
    u8 gain_tx;
    u_ggs_digital_channel channel;
};

struct s_gd_v2_config {
    u8 channels_count;
    s_v2_ggs_channel_digital_config channels[V2_CHANNELS_MAX];
    s_digital_lines_config line_config;
};
