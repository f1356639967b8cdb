// The radio signalling packet that travels beside the voice of an RTP session through the
// RTP extension device: the record, its packed wire form, setters, printers, comparisons,
// the name table and a queue record. Plain functions over plain records; none allocates
// or logs, every one reports through its result.
//
// Wire form (big-endian; bits 7..0 of each byte):
//   byte 0      type (low 8 bits)
//   byte 1      priority (7-4) | flag_t (3) | flag_p (2) | flag_r (1) | flag_s (0)
//   byte 2      flag_b (7) | flag_rv (6) | flag_sh (5) | flag_pw (4) | status bits 8-5 (3-0)
//   byte 3      status bits 4-0 (7-3) | flag_c (2-1) | flag_rs (0)
//   byte 4...   the body of the type, zero-padded; the addresses of WM_TRANS and
//               WM_SEL_CALL_TRANS travel with their four octets reversed.
#pragma once

#include <netinet/in.h>

#include <cstdint>

// Results.
constexpr int SIG_PROTO_MISSING = -7;      // record or buffer missing (unpack)
constexpr int SIG_PROTO_UNKNOWN_TYPE = -8; // type byte is no packet type (unpack)
constexpr int SIG_PROTO_SHORT = -9;        // buffer or packet shorter than the type needs

// Packet types: GW_ commands go to the gateway side, WM_ reports come from it.
enum sig_proto_packet_type : std::uint32_t {
    GW_FLAG = 1,
    GW_ADJUST_CHAN = 2,
    GW_FLAG_PTT = 3,
    GW_FLAG_BSS = 4,
    GW_FLAG_RV = 5,
    GW_FLAG_SH = 6,
    GW_FLAG_PW = 7,
    GW_FLAG_RS = 8,
    GW_SEL_CALL = 9,
    GW_SELECT_RC_CHAN = 10,
    GW_ADJUST_SQUELSHE = 11,
    GW_ADJUST_RTE = 12,
    GW_ADJUST_STANDBY = 13,
    WM_FLAG = 129,
    WM_TRANS = 130,
    WM_RADIO_QUALITY = 131,
    WM_CHAN = 132,
    WM_SEL_CALL_TRANS = 133,
    WM_SELECT_RC_CHAN = 134,
    WM_STANDBY = 135,
};

constexpr int SIG_PROTO_CALLER_ID_SIZE = 256;

struct sig_proto_gw_adjust_chan {
    std::uint32_t id;
    float freq;
};

struct sig_proto_gw_sel_call {
    std::uint8_t callerID_length;
    char callerID[SIG_PROTO_CALLER_ID_SIZE];
};

struct sig_proto_select_rc_chan {
    std::uint8_t interface;
    std::uint8_t channel;
};

struct sig_proto_gw_adjust_squelsh {
    std::uint8_t squelsh;
};

struct sig_proto_gw_adjust_rte {
    std::uint8_t rte;
};

struct sig_proto_gw_adjust_standby {
    std::uint8_t state;
};

struct sig_proto_wm_trans {
    in_addr session_addr;
    std::uint32_t ssrc;
};

struct sig_proto_wm_radio_quality {
    float radio_quality;
};

struct sig_proto_wm_chan {
    std::uint32_t id;
    float freq;
    std::uint8_t squelsh;
    std::uint8_t rte;
};

struct sig_proto_wm_sel_call_trans {
    in_addr session_addr;
    std::uint32_t ssrc;
    std::uint8_t callerID_length;
    char callerID[SIG_PROTO_CALLER_ID_SIZE];
};

struct sig_proto_wm_standby {
    std::uint8_t state;
    std::uint8_t group;
    std::uint8_t receiver_state;
};

// One packet in decoded form. session_addr and session_ssrc name the sender of a received
// packet; they do not travel in it.
struct sig_proto {
    in_addr session_addr;
    std::uint32_t session_ssrc;
    std::uint32_t type;
    std::uint32_t priority;
    std::uint32_t flag_t;
    std::uint32_t flag_p;
    std::uint32_t flag_r;
    std::uint32_t flag_s;
    std::uint32_t flag_b;
    std::uint32_t flag_rv;
    std::uint32_t flag_sh;
    std::uint32_t flag_rs;
    std::uint32_t flag_pw;
    std::uint32_t flag_c;
    std::uint32_t status;
    union {
        sig_proto_gw_adjust_chan gw_adjust_chan;
        sig_proto_gw_sel_call gw_sel_call;
        sig_proto_select_rc_chan gw_select_rc_chan;
        sig_proto_gw_adjust_squelsh gw_adjust_squelsh;
        sig_proto_gw_adjust_rte gw_adjust_rte;
        sig_proto_gw_adjust_standby gw_adjust_standby;
        sig_proto_wm_trans wm_trans;
        sig_proto_wm_radio_quality wm_radio_quality;
        sig_proto_wm_chan wm_chan;
        sig_proto_wm_sel_call_trans wm_sel_call_trans;
        sig_proto_select_rc_chan wm_select_rc_chan;
        sig_proto_wm_standby wm_standby;
    } body;
};

int sig_proto_init(sig_proto* p);
// The packet's length (a multiple of 4), SIG_PROTO_SHORT, or 0 for a missing argument.
int sig_proto_pack(sig_proto const* p, unsigned char* buf, int len);
// 0, or one of the results above; a failure leaves the record as it was, except that an
// unknown type byte is stored in `type`.
int sig_proto_unpack(sig_proto* p, unsigned char const* buf, int len);
bool is_little_endian();
int sig_proto_is_ptt_command(sig_proto const* p);

// Setters: 0 always; none sets `type`. A negative flag argument leaves its field alone.
int sig_proto_set_base(sig_proto* p, int priority, int t, int ptt, int r, int s, int b, int rv,
                       int sh, int pw, int rs, int c, int status);
int sig_proto_set_ptt(sig_proto* p, int ptt);
int sig_proto_set_gw_adjust_chan(sig_proto* p, unsigned id, float freq);
int sig_proto_set_gw_adjust_squelsh(sig_proto* p, unsigned char squelsh);
int sig_proto_set_gw_adjust_rte(sig_proto* p, unsigned char rte);
int sig_proto_set_gw_adjust_standby(sig_proto* p, unsigned char state);
int sig_proto_set_gw_selcall(sig_proto* p, char const* text, unsigned char length);
int sig_proto_set_gw_select_rc_chan(sig_proto* p, unsigned char interface, unsigned char channel);
int sig_proto_set_wm_radio_quality(sig_proto* p, float quality);
int sig_proto_set_wm_transmite(sig_proto* p, in_addr address, unsigned ssrc);
int sig_proto_set_wm_selcall_transmite(sig_proto* p, in_addr address, unsigned ssrc,
                                       char const* text, unsigned char length);
int sig_proto_set_wm_chan(sig_proto* p, unsigned id, float freq, unsigned char squelsh,
                          unsigned char rte);
int sig_proto_set_wm_select_rc_chan(sig_proto* p, unsigned char interface, unsigned char channel);
int sig_proto_set_wm_standby(sig_proto* p, unsigned char state, unsigned char group,
                             unsigned char receiver_state);

// Name tables: rows in use, then an end row with a negative id.
struct s_sig_proto_table_name {
    std::int32_t id;
    char const* name;
};

constexpr int SIG_PROTO_TABLE_ROWS = 128;
extern s_sig_proto_table_name const sig_proto_packet_const_name[SIG_PROTO_TABLE_ROWS];

char const* sig_proto_find_name_by_id(s_sig_proto_table_name const* table, int id);
int sig_proto_find_id_by_name(s_sig_proto_table_name const* table, char const* name);

// Printer flags.
constexpr int SIG_PROTO_PRINT_TYPE_HEX = 1;
constexpr int SIG_PROTO_PRINT_TYPE_NAME = 2;
constexpr int SIG_PROTO_PRINT_FLAGS_ONLY = 4;

// Printers write within `size` bytes, always ending in a zero byte, and return the length
// of the text in the buffer (0 when there is nothing to print).
using sig_proto_printer = int (*)(char* buf, long size, sig_proto const* p, int flags);

struct s_sig_proto_table_sprintf {
    std::uint32_t type;
    sig_proto_printer printer;
};

constexpr int SIG_PROTO_PRINTERS = 21;
extern s_sig_proto_table_sprintf const sig_proto_sprintf_table[SIG_PROTO_PRINTERS];

int sprintf_sig_proto(char* buf, long size, sig_proto const* p, int flags);
int sprintf_base(char* buf, long size, sig_proto const* p, int flags);
int sprintf_gw_adjust_chan(char* buf, long size, sig_proto const* p, int flags);
int sprintf_gw_selcall(char* buf, long size, sig_proto const* p, int flags);
int sprintf_gw_select_rc_chan(char* buf, long size, sig_proto const* p, int flags);
int sprintf_gw_adjust_squelsh(char* buf, long size, sig_proto const* p, int flags);
int sprintf_gw_adjust_rte(char* buf, long size, sig_proto const* p, int flags);
int sprintf_gw_adjust_standby(char* buf, long size, sig_proto const* p, int flags);
int sprintf_wm_trans(char* buf, long size, sig_proto const* p, int flags);
int sprintf_wm_radio_qulity(char* buf, long size, sig_proto const* p, int flags);
int sprintf_wm_chan(char* buf, long size, sig_proto const* p, int flags);
int sprintf_wm_selcall(char* buf, long size, sig_proto const* p, int flags);
int sprintf_wm_select_rc_chan(char* buf, long size, sig_proto const* p, int flags);
int sprintf_wm_standby(char* buf, long size, sig_proto const* p, int flags);

// 0 when equal in the compared part; -1 for a missing record.
int cmp_sig_proto(sig_proto const* a, sig_proto const* b);
int cmp_sig_proto_flags(sig_proto const* a, sig_proto const* b);
// Type and sender only, so a repeated packet compares equal whatever its flags.
int cmp_sig_proto_header(sig_proto const* a, sig_proto const* b);

constexpr int SIG_PROTO_QUEUE_ENTRIES = 32;
constexpr int SIG_PROTO_QUEUE_TYPES = 17;

struct sig_proto_queue {
    sig_proto entries[SIG_PROTO_QUEUE_ENTRIES];
    unsigned char reserved[128];
};

extern std::uint32_t const init_sig_proto_type[SIG_PROTO_QUEUE_TYPES];

int init_sig_proto_queue(sig_proto_queue* queue);
