// The engine that keeps one p19 station under control over its serial line: it learns the
// station's identity, polls its registers, writes its frequency and squelch when asked, and
// notices time-outs and error replies.
//
// It does no input or output itself: its owner calls process with the clock, sends what read
// returns to the station's line and feeds what the line brings to write. One request is on the
// line at a time (a task); process starts at most one per call, in this order: identity while
// there is no connection, the register poll (every to_send_request, and after each write), the
// frequency write, the squelch write. A request waits to_wait_response for its reply.
//
// The record is plain data and starts value-initialised; the functions take it as an untyped
// pointer and do nothing for a null one.
#pragma once

#include "core/Time.h"
#include "radio/control/P19Proto.h"

#include <cstdint>

namespace p19 {

enum : std::int32_t { P19_STATE_NO_CONNECTION = 0, P19_STATE_WORK = 1 };
enum : std::int32_t {
    P19_SUBSTATE_NONE = 0,
    P19_SUBSTATE_SEND_REQUEST = 1,
    P19_SUBSTATE_WAIT_RESPONSE = 2,
    P19_SUBSTATE_TO_REQUEST = 3,
};
enum : std::int32_t {
    P19_TASK_NONE = 0,
    P19_TASK_GET_ID = 1,
    P19_TASK_GET_ALL_REGS = 2,
    P19_TASK_SET_FREQ = 3,
    P19_TASK_SET_SQUELSH = 4,
};
enum : std::int32_t {
    P19_TASK_STATE_NONE = 0,
    P19_TASK_STATE_NEED_UPDATE = 1,
    P19_TASK_STATE_SEND_UPDATE = 2,
    P19_TASK_STATE_WAS_UPDATE = 3,
};

extern const s_proto_p19_const_name proto_p19_state[p19_name_rows];
extern const s_proto_p19_const_name proto_p19_substate[p19_name_rows];
extern const s_proto_p19_const_name proto_p19_task[p19_name_rows];
extern const s_proto_p19_const_name proto_p19_task_state[p19_name_rows];

struct s_p19_frrs {
    std::uint8_t kf;
    std::uint16_t f; // frequency channel: 100 + f / 120 MHz
};

// The station's registers as last read.
struct s_p19_radio_regs {
    std::uint32_t cw;
    std::uint8_t cntr;
    std::uint16_t mr1;
    std::uint16_t mr2;
    s_p19_frrs frrs;
    struct {
        std::uint8_t power;
        std::uint8_t kfamp;
    } pkm;
    std::uint8_t ksw;
    struct {
        std::uint8_t tki;
        std::uint8_t tr;
    } tc;
    struct {
        std::uint8_t kf;
        std::uint8_t v;
    } varu;
    std::uint8_t sql;
    std::uint16_t din;
    std::uint16_t dto;
    std::uint16_t strs;
    std::uint16_t pout;
    std::uint16_t ad[8];
    std::uint16_t dv[4]; // any non-zero value is a hardware fault
};

struct s_pelka19_radio_control {
    std::int32_t radio_addr;
    std::int64_t to_wait_response; // ms
    std::int64_t to_send_request;  // ms
    float freq_min;
    float freq_max;
    float freq_step;
    std::int32_t state;
    std::int32_t substate;
    std::int32_t task;
    Mux::timeval time_now;
    Mux::timeval time_request;
    std::int32_t last_error;
    std::int32_t update_freq;
    std::int32_t update_squelsh;
    std::int32_t last_error_set_regs;
    std::int32_t control_init;
    // Control: what this side asks of the station.
    float freq;
    std::int32_t squelsh;
    std::int32_t type_emission;
    s_p19_frrs frrs;
    std::uint16_t mr1;
    std::int32_t update_id;
    std::int32_t last_error_id;
    Mux::timeval time_get_id;
    s_p19_rst_id id;
    std::int32_t update_regs;
    std::int32_t last_error_get_regs;
    Mux::timeval time_get_regs;
    std::uint16_t get_regs_addr;
    std::uint16_t get_regs_count;
    // Radio: what the station reported.
    float radio_freq;
    std::int32_t radio_squelsh;
    std::int32_t radio_type_emission;
    s_p19_radio_regs radio_regs;
    s_proto_p19_ctrl chan;
    s_p19_cmd cmd_in;
    s_p19_cmd cmd_out;
    char show_buf[8192];
};

int pelka19_radio_control_open(void* rc);
int pelka19_radio_control_close(void* rc);
int pelka19_radio_control_process(void* rc, const Mux::timeval& now);
// The bytes of the request that is due (or the rest of one handed out in part); 0 for none.
int pelka19_radio_control_read(void* rc, void* bytes, int size);
int pelka19_radio_control_write(void* rc, const void* bytes, int size);
// Ignored outside freq_min to freq_max, and above the last channel the frrs register holds.
int pelka19_radio_control_set_freq(void* rc, float mhz);
int pelka19_radio_control_set_sql(void* rc, std::int32_t squelsh);
int pelka19_radio_control_set_type_emission(void* rc, std::int32_t type);
float pelka19_radio_control_get_freq(void* rc);
std::int32_t pelka19_radio_control_get_sql(void* rc);
std::int32_t pelka19_radio_control_get_type_emission(void* rc);
int pelka19_radio_control_isconnected(void* rc);
int pelka19_radio_control_protocol_error(void* rc);
int pelka19_radio_control_hardware_error(void* rc);
// The status dump; the buffer forms keep the "%%" of the names, the descriptor form prints "%".
int pelka19_show_uni(void* rc, char* text, int size);
int pelka19_radio_control_show(void* rc, char* text, int size);
int pelka19_radio_control_showfd(void* rc, int fd);

} // namespace p19
