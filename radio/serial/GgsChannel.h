// The signalling parameters of one GGS line channel, by signalling type, for analog and
// digital units, with their parameter bodies inside the configuration payloads.
//
// Analog body: flags byte (bit 0 flag_agc_state, bit 1 ggs_mode, fxs bit 3 flag_pulse_det),
//   then fxo: 1 pulse_make, 2 pulse_break, 3-4 pulse_pause, 5-6 flash, 7-8 seize,
//             9-10 ring_det, 11-12 ring_off (13 bytes)
//        fxs: 1 pulse_make_det, 2 pulse_break_det, 3-4 pulse_pause_det, 5-6 flash_det,
//             7-8 seize_det, 9 ring_seq, 10 ring_form (11 bytes)
//        mb:  1 ring_form, 2-3 ring_det, 4-5 ring_off (6 bytes); other types 1 byte.
// Digital body: flags byte (bit 0 flag_enable_ec, bit 1 ggs_mode, bit 7 flag_agc_rx, fxs
//   bit 2 flag_enable_dtmf), then
//        dc, mb, dpu60, dpua, prb: 1-2 vad_timeout, 3-4 vad_window, 5 vad_det_level (6)
//        voice, dpuvi, emvi: the same, 6-9 delay_rx (10)
//        tone: 1-2 detector_level, 3-4 signal_level, 5-6 vad_timeout, 7-8 vad_window,
//              9 vad_det_level, 10-13 delay_rx, 14-15 call_freq, 16-17 call_duration,
//              18-19 busy_freq, 20-21 busy_duration (22; 14 accepted); dzh1 the first 14
//        fxo: vad as dc, 6-7 dtmf_signal_level, 8-9 dtmf_mark_time, 10-11 dtmf_space_time
//        fxs: vad as dc, 6-7 dtmf_det_level, 8-9 dtmf_det_mark_min, 10-11 dtmf_det_mark_max,
//             12-13 dtmf_det_space (14)
//        iva: 1-2 trans_interval, 3-4 detector_interval, 5-6 detector_level,
//             7-8 signal_level, 9-10 vad_timeout, 11-12 vad_window, 13 vad_det_level,
//             14-17 delay_rx (18)
#pragma once

#include "radio/serial/Types.h"

// ggs_type_call: 0 none, 1 dc, 2 tone, 3 voice, 4 fxo, 5 fxs, 6 mb, 7 iva, 8 dpu60, 9 dpua,
// 10 dpuvi, 11 prb, 12 emvi, 13 dzh1; 14 and above are no type.
enum { GGS_TYPE_NONE = 0, GGS_TYPE_LIMIT = 14 };

struct s_ggs_analog_common {
    u8 flag_agc_state;
    u8 ggs_mode;
};

struct s_ggs_analog_fxo {
    u8 flag_agc_state;
    u8 ggs_mode;
    u8 pulse_make;
    u8 pulse_break;
    u16 pulse_pause;
    u16 flash;
    u16 seize;
    u16 ring_det;
    u16 ring_off;
};

struct s_ggs_analog_fxs {
    u8 flag_agc_state;
    u8 ggs_mode;
    u8 flag_pulse_det;
    u8 pulse_make_det;
    u8 pulse_break_det;
    u16 pulse_pause_det;
    u16 flash_det;
    u16 seize_det;
    u8 ring_seq;
    u8 ring_form;
};

struct s_ggs_analog_mb {
    u8 flag_agc_state;
    u8 ggs_mode;
    u16 ring_det;
    u16 ring_off;
    u8 ring_form;
};

union u_ggs_analog_channel {
    s_ggs_analog_fxo fxo;
    s_ggs_analog_common dc;
    s_ggs_analog_common tone;
    s_ggs_analog_common voice;
    s_ggs_analog_fxs fxs;
    s_ggs_analog_mb mb;
    s_ggs_analog_common iva;
    s_ggs_analog_common dpu60;
    s_ggs_analog_common dpua;
    s_ggs_analog_common dpuvi;
    s_ggs_analog_common prb;
    s_ggs_analog_common emvi;
    s_ggs_analog_common dzh1;
};

struct s_ggs_digital_vad {
    u8 flag_enable_ec;
    u8 flag_agc_rx;
    u8 ggs_mode;
    u16 vad_timeout;
    u16 vad_window;
    u8 vad_det_level;
};

struct s_ggs_digital_delay {
    u8 flag_enable_ec;
    u8 flag_agc_rx;
    u8 ggs_mode;
    u16 vad_timeout;
    u16 vad_window;
    u8 vad_det_level;
    s32 delay_rx;
};

struct s_ggs_digital_dzh1 {
    u8 flag_enable_ec;
    u8 flag_agc_rx;
    u8 ggs_mode;
    u16 vad_timeout;
    u16 vad_window;
    u8 vad_det_level;
    s16 signal_level;
    s16 detector_level;
    s32 delay_rx;
};

struct s_ggs_digital_tone {
    u8 flag_enable_ec;
    u8 flag_agc_rx;
    u8 ggs_mode;
    u16 vad_timeout;
    u16 vad_window;
    u8 vad_det_level;
    s16 signal_level;
    s16 detector_level;
    s32 delay_rx;
    u16 call_freq;
    u16 call_duration;
    u16 busy_freq;
    u16 busy_duration;
};

struct s_ggs_digital_fxo {
    u8 flag_enable_ec;
    u8 flag_agc_rx;
    u8 ggs_mode;
    u16 vad_timeout;
    u16 vad_window;
    u8 vad_det_level;
    s16 dtmf_signal_level;
    u16 dtmf_mark_time;
    u16 dtmf_space_time;
};

struct s_ggs_digital_fxs {
    u8 flag_enable_ec;
    u8 flag_agc_rx;
    u8 ggs_mode;
    u8 flag_enable_dtmf;
    u16 vad_timeout;
    u16 vad_window;
    u8 vad_det_level;
    s16 dtmf_det_level;
    u16 dtmf_det_mark_min;
    u16 dtmf_det_mark_max;
    u16 dtmf_det_space;
};

struct s_ggs_digital_iva {
    u8 flag_enable_ec;
    u8 flag_agc_rx;
    u8 ggs_mode;
    u16 trans_interval;
    u16 detector_interval;
    s16 detector_level;
    s16 signal_level;
    u16 vad_timeout;
    u16 vad_window;
    u8 vad_det_level;
    s32 delay_rx;
};

union u_ggs_digital_channel {
    s_ggs_digital_tone tone;
    s_ggs_digital_vad dc;
    s_ggs_digital_delay voice;
    s_ggs_digital_fxo fxo;
    s_ggs_digital_fxs fxs;
    s_ggs_digital_vad mb;
    s_ggs_digital_iva iva;
    s_ggs_digital_vad dpu60;
    s_ggs_digital_vad dpua;
    s_ggs_digital_delay dpuvi;
    s_ggs_digital_vad prb;
    s_ggs_digital_delay emvi;
    s_ggs_digital_dzh1 dzh1;
};

// Decoding: 0; -1 for a null pointer or a body shorter than the type needs; -201 for no
// type. Only the fields of the type's member are written.
int recv_u_ggs_channel_analog(u_ggs_analog_channel* channel, unsigned short type, const u8* body,
                              int length);
int recv_u_ggs_channel_digital(u_ggs_digital_channel* channel, unsigned short type, const u8* body,
                               int length);
// Encoding: the body size; -1 for a null pointer or less than 32 bytes of space; -201 for no
// type.
int trans_u_ggs_channel_analog(const u_ggs_analog_channel* channel, unsigned short type, u8* buffer,
                               int space);
int trans_u_ggs_channel_digital(const u_ggs_digital_channel* channel, unsigned short type,
                                u8* buffer, int space);
// Appends the parameter lines at the start of the buffer (which is not cleared), each
// label beginning with the prefix; the length written.
int sprintf_ggs_analog_channel(char* buffer, long size, const u_ggs_analog_channel* channel,
                               int type, const char* prefix);
int sprintf_ggs_digital_channel(char* buffer, long size, const u_ggs_digital_channel* channel,
                                int type, const char* prefix);
