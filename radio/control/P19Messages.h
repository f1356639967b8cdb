// The p19 messages: payload converters (the receive ones also check the frame's CRC), the
// station's register map with its codec, and text dumps of records and registers.
//
// Payloads on the wire, after the function code (big-endian fields, then the CRC):
//
//   3  CTL_GET_REGS    reg_addr:16 regs_count:16
//   3  RST_GET_REGS    bytes_count:8 words[bytes_count / 2]
//   8  CTL/RST_CALL_SUB sub_func:16 zero:16
//   16 CTL_SET_REGS    reg_addr:16 regs_count:16 bytes_count:8 words[bytes_count / 2]
//   16 RST_SET_REGS    reg_addr:16 regs_count:16
//   17 CTL_GET_ID      (none)
//   17 RST_GET_ID      4:8 id:8 poweron:8 flags:8 (tx 7, rx 6, ak 1, p 0) version:8 (major 7-6)
//   19 CTL_SET_CONFIG  baudrate:8
//   0x80 | code        error:8
#pragma once

#include "radio/control/P19Proto.h"

#include <cstdint>

namespace p19 {

// Error codes of the error replies.
enum : std::uint8_t {
    P19_ERROR_OK = 0,
    P19_ERROR_ADDRESS = 2,
    P19_ERROR_WRITE = 3,
    P19_ERROR_BUSY = 6,
    P19_ERROR_MODE = 9,
};

constexpr int p19_reg_count = 28; // registers 0 to 27

// Register addresses; 15 is carried and skipped.
enum : std::uint8_t {
    P19_REG_CW = 0, // cw is a pair: 0 low half, 1 high half
    P19_REG_CNTR = 2,
    P19_REG_MR1 = 3, // bit 15: squelch on
    P19_REG_MR2 = 4,
    P19_REG_FRRS = 5, // kf:3 f:13, frequency = 100 + f / 120 MHz
    P19_REG_PKM = 6,
    P19_REG_KSW = 7,
    P19_REG_TC = 8,
    P19_REG_VARU = 9,
    P19_REG_SQL = 10,
    P19_REG_DIN = 11,
    P19_REG_DTO = 12,
    P19_REG_STRS = 13,
    P19_REG_POUT = 14,
    P19_REG_AD0 = 16,
    P19_REG_DV1 = 24,
};

// One decoded register.
struct s_p19_reg {
    std::uint8_t addr;
    union {
        std::uint16_t data;
        struct {
            std::uint32_t cw;
        } cw;
        struct {
            std::uint8_t request;
        } cntr;
        struct {
            std::uint8_t kf;
            std::uint16_t f;
        } frrs;
        struct {
            std::uint8_t power;
            std::uint8_t kfamp;
        } pkm;
        struct {
            std::uint8_t kf;
        } ksw;
        struct {
            std::uint8_t tki;
            std::uint8_t tr;
        } tc;
        struct {
            std::uint8_t kf;
            std::uint8_t v;
        } varu;
        struct {
            std::uint8_t sql;
        } sql;
    };
};

extern const s_proto_p19_const_name proto_p19_error[p19_name_rows];
extern const s_proto_p19_const_name proto_p19_sql[p19_name_rows];
extern const s_proto_p19_const_name proto_p19_aru[p19_name_rows];
extern const s_proto_p19_const_name proto_p19_transmiter[p19_name_rows];
extern const s_proto_p19_const_name proto_p19_squelsh[p19_name_rows];

int convert_recv_ctl_get_regs(const s_proto_p19_transiver_event*, std::uint8_t, std::uint8_t,
                              std::uint8_t*, int, s_p19_cmd*);
int convert_recv_ctl_call_sub(const s_proto_p19_transiver_event*, std::uint8_t, std::uint8_t,
                              std::uint8_t*, int, s_p19_cmd*);
int convert_recv_ctl_set_regs(const s_proto_p19_transiver_event*, std::uint8_t, std::uint8_t,
                              std::uint8_t*, int, s_p19_cmd*);
int convert_recv_ctl_get_id(const s_proto_p19_transiver_event*, std::uint8_t, std::uint8_t,
                            std::uint8_t*, int, s_p19_cmd*);
int convert_recv_ctl_set_config(const s_proto_p19_transiver_event*, std::uint8_t, std::uint8_t,
                                std::uint8_t*, int, s_p19_cmd*);
int convert_recv_rst_get_regs(const s_proto_p19_transiver_event*, std::uint8_t, std::uint8_t,
                              std::uint8_t*, int, s_p19_cmd*);
int convert_recv_rst_call_sub(const s_proto_p19_transiver_event*, std::uint8_t, std::uint8_t,
                              std::uint8_t*, int, s_p19_cmd*);
int convert_recv_rst_set_regs(const s_proto_p19_transiver_event*, std::uint8_t, std::uint8_t,
                              std::uint8_t*, int, s_p19_cmd*);
int convert_recv_rst_get_id(const s_proto_p19_transiver_event*, std::uint8_t, std::uint8_t,
                            std::uint8_t*, int, s_p19_cmd*);
int convert_recv_rst_error(const s_proto_p19_transiver_event*, std::uint8_t, std::uint8_t,
                           std::uint8_t*, int, s_p19_cmd*);

int convert_trans_ctl_get_regs(const s_proto_p19_transiver_event*, std::uint8_t, std::uint8_t,
                               std::uint8_t*, int, s_p19_cmd*);
int convert_trans_ctl_call_sub(const s_proto_p19_transiver_event*, std::uint8_t, std::uint8_t,
                               std::uint8_t*, int, s_p19_cmd*);
int convert_trans_ctl_set_regs(const s_proto_p19_transiver_event*, std::uint8_t, std::uint8_t,
                               std::uint8_t*, int, s_p19_cmd*);
int convert_trans_ctl_get_id(const s_proto_p19_transiver_event*, std::uint8_t, std::uint8_t,
                             std::uint8_t*, int, s_p19_cmd*);
int convert_trans_ctl_set_config(const s_proto_p19_transiver_event*, std::uint8_t, std::uint8_t,
                                 std::uint8_t*, int, s_p19_cmd*);
int convert_trans_rst_get_regs(const s_proto_p19_transiver_event*, std::uint8_t, std::uint8_t,
                               std::uint8_t*, int, s_p19_cmd*);
int convert_trans_rst_call_sub(const s_proto_p19_transiver_event*, std::uint8_t, std::uint8_t,
                               std::uint8_t*, int, s_p19_cmd*);
int convert_trans_rst_set_regs(const s_proto_p19_transiver_event*, std::uint8_t, std::uint8_t,
                               std::uint8_t*, int, s_p19_cmd*);
int convert_trans_rst_get_id(const s_proto_p19_transiver_event*, std::uint8_t, std::uint8_t,
                             std::uint8_t*, int, s_p19_cmd*);
int convert_trans_rst_error(const s_proto_p19_transiver_event*, std::uint8_t, std::uint8_t,
                            std::uint8_t*, int, s_p19_cmd*);

// A "CTL_SET_REGS" (header function 16) or the register part of a "RST_GET_REGS" (3) that
// carries the register; 0 or a negative status, also stored in the record's cmdStatus.
int pack_p19_reg(s_p19_cmd* record, const s_proto_p19_header* header, const s_p19_reg* reg);
// Decodes the register at address from the words there; the words used (2 for the cw pair).
int unpack_p19_reg(s_p19_reg* reg, std::uint8_t address, const std::uint16_t* words);

using p19_sprintf_fn = int (*)(char* text, int size, const void* record, int flags);
struct s_proto_p19_sprintf_event {
    std::uint16_t msgFunc;
    p19_sprintf_fn print;
};
extern const s_proto_p19_sprintf_event proto_p19_controler_sprintf_table[5];
extern const s_proto_p19_sprintf_event proto_p19_radio_sprintf_table[9];
extern const s_proto_p19_sprintf_event proto_p19_regs_sprintf_table[27];

enum : int { P19_TABLE_CONTROLER = 0, P19_TABLE_RADIO = 1 };

// Dumps clear the text first and return the length written, 0 when nothing is printed; a text
// too small is cut at its end and the length of what it holds is returned.
int sprintf_p19_cmd(char* text, int size, const s_p19_cmd* record, int table, int flags);
int sprintf_p19_reg(char* text, int size, const s_p19_reg* reg, int flags);
int sprintf_dummy(char* text, int size, const void* record, int flags);
// Compare the dumps: first by length (b's minus a's), then as strncmp.
int cmp_p19_cmd(const s_p19_cmd* a, const s_p19_cmd* b, int table);
int cmp_p19_reg(const s_p19_reg* a, const s_p19_reg* b);

// Appends a formatted line at len, bounded by size; the new length of the text.
int p19_append(char* text, int size, int len, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

} // namespace p19
