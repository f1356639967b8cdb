#include "radio/control/sig_proto.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr int header_size = 4;

void put32(unsigned char* at, std::uint32_t value) {
    at[0] = static_cast<unsigned char>(value >> 24);
    at[1] = static_cast<unsigned char>(value >> 16);
    at[2] = static_cast<unsigned char>(value >> 8);
    at[3] = static_cast<unsigned char>(value);
}

std::uint32_t get32(unsigned char const* at) {
    return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 |
           at[3];
}

void putFloat(unsigned char* at, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    put32(at, bits);
}

float getFloat(unsigned char const* at) {
    std::uint32_t bits = get32(at);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The address travels with the last octet of its dotted form first. in_addr holds the
// octets in dotted order whatever the host, so reversing them is host-independent.
void putAddress(unsigned char* at, in_addr address) {
    unsigned char octets[4];
    std::memcpy(octets, &address.s_addr, sizeof octets);
    for (int i = 0; i < 4; ++i)
        at[i] = octets[3 - i];
}

in_addr getAddress(unsigned char const* at) {
    unsigned char octets[4];
    for (int i = 0; i < 4; ++i)
        octets[i] = at[3 - i];
    in_addr address;
    std::memcpy(&address.s_addr, octets, sizeof octets);
    return address;
}

int roundUp4(int length) {
    return (length + 3) & ~3;
}

// The buffer a packet needs for packing. The caller-ID types ask for more than they
// write, as their peers always have.
int packNeed(sig_proto const& p) {
    switch (p.type) {
    case GW_ADJUST_CHAN:
    case WM_TRANS:
        return 12;
    case GW_SEL_CALL:
        return p.body.gw_sel_call.callerID_length + 12;
    case GW_SELECT_RC_CHAN:
    case GW_ADJUST_SQUELSHE:
    case GW_ADJUST_RTE:
    case GW_ADJUST_STANDBY:
    case WM_RADIO_QUALITY:
    case WM_SELECT_RC_CHAN:
    case WM_STANDBY:
        return 8;
    case WM_CHAN:
        return 16;
    case WM_SEL_CALL_TRANS:
        return p.body.wm_sel_call_trans.callerID_length + 20;
    default:
        return header_size;
    }
}

void packHeader(sig_proto const& p, unsigned char* buf) {
    buf[0] = static_cast<unsigned char>(p.type & 0xFF);
    buf[1] = static_cast<unsigned char>((p.priority & 15) << 4 | (p.flag_t & 1) << 3 |
                                        (p.flag_p & 1) << 2 | (p.flag_r & 1) << 1 | (p.flag_s & 1));
    std::uint32_t status = p.status & 511;
    buf[2] = static_cast<unsigned char>((p.flag_b & 1) << 7 | (p.flag_rv & 1) << 6 |
                                        (p.flag_sh & 1) << 5 | (p.flag_pw & 1) << 4 | status >> 5);
    buf[3] = static_cast<unsigned char>((status & 31) << 3 | (p.flag_c & 3) << 1 | (p.flag_rs & 1));
}

void unpackHeader(unsigned char const* buf, sig_proto& p) {
    p.type = buf[0];
    p.priority = buf[1] >> 4;
    p.flag_t = buf[1] >> 3 & 1;
    p.flag_p = buf[1] >> 2 & 1;
    p.flag_r = buf[1] >> 1 & 1;
    p.flag_s = buf[1] & 1;
    p.flag_b = buf[2] >> 7 & 1;
    p.flag_rv = buf[2] >> 6 & 1;
    p.flag_sh = buf[2] >> 5 & 1;
    p.flag_pw = buf[2] >> 4 & 1;
    p.status = (buf[2] & 15u) * 32 + (buf[3] >> 3);
    p.flag_c = buf[3] >> 1 & 3;
    p.flag_rs = buf[3] & 1;
}

// Writes the body after a zeroed header; the buffer is large enough. Returns the length.
int packBody(sig_proto const& p, unsigned char* buf) {
    auto const& body = p.body;
    switch (p.type) {
    case GW_ADJUST_CHAN:
        put32(buf + 4, body.gw_adjust_chan.id);
        putFloat(buf + 8, body.gw_adjust_chan.freq);
        return 12;
    case GW_SEL_CALL: {
        int n = body.gw_sel_call.callerID_length;
        buf[4] = static_cast<unsigned char>(n);
        std::memcpy(buf + 5, body.gw_sel_call.callerID, n);
        return roundUp4(5 + n);
    }
    case GW_SELECT_RC_CHAN:
        buf[4] = body.gw_select_rc_chan.interface;
        buf[5] = body.gw_select_rc_chan.channel;
        return 8;
    case WM_SELECT_RC_CHAN:
        buf[4] = body.wm_select_rc_chan.interface;
        buf[5] = body.wm_select_rc_chan.channel;
        return 8;
    case GW_ADJUST_SQUELSHE:
        buf[4] = body.gw_adjust_squelsh.squelsh;
        return 8;
    case GW_ADJUST_RTE:
        buf[4] = body.gw_adjust_rte.rte;
        return 8;
    case GW_ADJUST_STANDBY:
        buf[4] = body.gw_adjust_standby.state;
        return 8;
    case WM_TRANS:
        putAddress(buf + 4, body.wm_trans.session_addr);
        put32(buf + 8, body.wm_trans.ssrc);
        return 12;
    case WM_RADIO_QUALITY:
        putFloat(buf + 4, body.wm_radio_quality.radio_quality);
        return 8;
    case WM_CHAN:
        put32(buf + 4, body.wm_chan.id);
        putFloat(buf + 8, body.wm_chan.freq);
        buf[12] = body.wm_chan.squelsh;
        buf[13] = body.wm_chan.rte;
        return 16;
    case WM_SEL_CALL_TRANS: {
        int n = body.wm_sel_call_trans.callerID_length;
        putAddress(buf + 4, body.wm_sel_call_trans.session_addr);
        put32(buf + 8, body.wm_sel_call_trans.ssrc);
        buf[12] = static_cast<unsigned char>(n);
        std::memcpy(buf + 13, body.wm_sel_call_trans.callerID, n);
        return roundUp4(13 + n);
    }
    case WM_STANDBY:
        buf[4] = body.wm_standby.state;
        buf[5] = body.wm_standby.group;
        buf[6] = body.wm_standby.receiver_state;
        return 8;
    default:
        return header_size;
    }
}

bool isHeaderOnly(unsigned type) {
    return type == GW_FLAG || (type >= GW_FLAG_PTT && type <= GW_FLAG_RS) || type == WM_FLAG;
}

// Reads the body of `type` from a packet of `len` bytes into `body`; false when the packet
// is shorter than the type needs.
bool unpackBody(unsigned type, unsigned char const* buf, int len, decltype(sig_proto::body)& body) {
    switch (type) {
    case GW_ADJUST_CHAN:
        if (len < 12)
            return false;
        body.gw_adjust_chan.id = get32(buf + 4);
        body.gw_adjust_chan.freq = getFloat(buf + 8);
        return true;
    case GW_SEL_CALL: {
        if (len < 5 || len < 5 + buf[4])
            return false;
        int n = buf[4];
        body.gw_sel_call.callerID_length = buf[4];
        std::memcpy(body.gw_sel_call.callerID, buf + 5, n);
        return true;
    }
    case GW_SELECT_RC_CHAN:
    case WM_SELECT_RC_CHAN: {
        if (len < 8)
            return false;
        auto& chan = type == GW_SELECT_RC_CHAN ? body.gw_select_rc_chan : body.wm_select_rc_chan;
        chan.interface = buf[4];
        chan.channel = buf[5];
        return true;
    }
    case GW_ADJUST_SQUELSHE:
        if (len < 8)
            return false;
        body.gw_adjust_squelsh.squelsh = buf[4];
        return true;
    case GW_ADJUST_RTE:
        if (len < 8)
            return false;
        body.gw_adjust_rte.rte = buf[4];
        return true;
    case GW_ADJUST_STANDBY:
        if (len < 8)
            return false;
        body.gw_adjust_standby.state = buf[4];
        return true;
    case WM_TRANS:
        if (len < 12)
            return false;
        body.wm_trans.session_addr = getAddress(buf + 4);
        body.wm_trans.ssrc = get32(buf + 8);
        return true;
    case WM_RADIO_QUALITY:
        if (len < 8)
            return false;
        body.wm_radio_quality.radio_quality = getFloat(buf + 4);
        return true;
    case WM_CHAN:
        if (len < 16)
            return false;
        body.wm_chan.id = get32(buf + 4);
        body.wm_chan.freq = getFloat(buf + 8);
        body.wm_chan.squelsh = buf[12];
        body.wm_chan.rte = buf[13];
        return true;
    case WM_SEL_CALL_TRANS: {
        if (len < 13 || len < 13 + buf[12])
            return false;
        int n = buf[12];
        body.wm_sel_call_trans.session_addr = getAddress(buf + 4);
        body.wm_sel_call_trans.ssrc = get32(buf + 8);
        body.wm_sel_call_trans.callerID_length = buf[12];
        std::memcpy(body.wm_sel_call_trans.callerID, buf + 13, n);
        return true;
    }
    case WM_STANDBY:
        if (len < 8)
            return false;
        body.wm_standby.state = buf[4];
        body.wm_standby.group = buf[5];
        body.wm_standby.receiver_state = buf[6];
        return true;
    default:
        return true;
    }
}

bool isPacketType(unsigned type) {
    return (type >= GW_FLAG && type <= GW_ADJUST_STANDBY) ||
           (type >= WM_FLAG && type <= WM_STANDBY);
}

void setCallerID(char* callerID, std::uint8_t& length, char const* text, unsigned char n) {
    if (text == nullptr) {
        callerID[0] = 0;
        length = 0;
        return;
    }
    std::memset(callerID, 0, SIG_PROTO_CALLER_ID_SIZE);
    std::strncpy(callerID, text, SIG_PROTO_CALLER_ID_SIZE - 1);
    length = n;
}

// Bounded text building: the buffer always ends in a zero byte and text that does not fit
// is cut.
class TextBuffer {
public:
    TextBuffer(char* buf, long size) : buf(buf), size(static_cast<std::size_t>(size)) {
        std::memset(buf, 0, this->size);
    }

    __attribute__((format(printf, 2, 3))) void put(char const* format, ...) {
        if (used + 1 >= size)
            return;
        va_list args;
        va_start(args, format);
        int n = std::vsnprintf(buf + used, size - used, format, args);
        va_end(args);
        if (n > 0)
            used = std::min(used + static_cast<std::size_t>(n), size - 1);
    }

    int length() const { return static_cast<int>(used); }

private:
    char* buf;
    std::size_t size;
    std::size_t used = 0;
};

void printBase(TextBuffer& text, sig_proto const& p, int flags) {
    unsigned type = p.type;
    char const* name =
        (flags & SIG_PROTO_PRINT_TYPE_NAME)
            ? sig_proto_find_name_by_id(sig_proto_packet_const_name, static_cast<int>(type))
            : nullptr;
    if (name != nullptr)
        text.put("type      : %s,\n", name);
    else if (flags & (SIG_PROTO_PRINT_TYPE_NAME | SIG_PROTO_PRINT_TYPE_HEX))
        text.put("type      : 0x%08X,\n", type);
    text.put("flag_t   : %u,\n", unsigned{p.flag_t});
    text.put("flag_p   : %u,\n", unsigned{p.flag_p});
    text.put("flag_r   : %u,\n", unsigned{p.flag_r});
    text.put("flag_s   : %u,\n", unsigned{p.flag_s});
    text.put("flag_b   : %u,\n", unsigned{p.flag_b});
    text.put("flag_rv  : %u,\n", unsigned{p.flag_rv});
    text.put("flag_sh  : %u,\n", unsigned{p.flag_sh});
    text.put("flag_rs  : %u,\n", unsigned{p.flag_rs});
    text.put("flag_pw  : %u,\n", unsigned{p.flag_pw});
    text.put("flag_c   : %u,\n", unsigned{p.flag_c});
    if (flags & SIG_PROTO_PRINT_FLAGS_ONLY)
        return;
    text.put("priority : %u,\n", unsigned{p.priority});
    text.put("status   : %u,\n", unsigned{p.status});
}

void printCallerID(TextBuffer& text, char const* callerID, int length) {
    for (int i = 0; i < length; ++i)
        text.put("[%d] : 0x%02X,\n", i, static_cast<unsigned char>(callerID[i]));
}

void printAddress(TextBuffer& text, char const* format, in_addr address) {
    char dotted[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &address, dotted, sizeof dotted);
    text.put(format, dotted);
}

// The common frame of every printer: the checks, the base lines and then the type's own.
template <class Body>
int print(char* buf, long size, sig_proto const* p, int flags, Body body) {
    if (buf == nullptr || p == nullptr || size < 1)
        return 0;
    TextBuffer text(buf, size);
    printBase(text, *p, flags);
    if (!(flags & SIG_PROTO_PRINT_FLAGS_ONLY))
        body(text, *p);
    return text.length();
}

int compareTexts(sig_proto const* a, sig_proto const* b, int flags) {
    if (a == nullptr || b == nullptr)
        return -1;
    char textA[8192];
    char textB[8192];
    int lengthA = sprintf_sig_proto(textA, sizeof textA, a, flags);
    int lengthB = sprintf_sig_proto(textB, sizeof textB, b, flags);
    if (lengthA != lengthB)
        return lengthB - lengthA;
    return std::strncmp(textA, textB, static_cast<std::size_t>(lengthA));
}

} // namespace

int sig_proto_init(sig_proto* p) {
    if (p != nullptr)
        std::memset(p, 0, sizeof *p);
    return 0;
}

int sig_proto_pack(sig_proto const* p, unsigned char* buf, int len) {
    if (p == nullptr || buf == nullptr)
        return 0;
    if (len < header_size)
        return SIG_PROTO_SHORT;
    std::memset(buf, 0, static_cast<std::size_t>(len));
    packHeader(*p, buf);
    if (len < packNeed(*p))
        return SIG_PROTO_SHORT;
    return packBody(*p, buf);
}

int sig_proto_unpack(sig_proto* p, unsigned char const* buf, int len) {
    if (p == nullptr || buf == nullptr)
        return SIG_PROTO_MISSING;
    if (len < header_size)
        return SIG_PROTO_SHORT;
    unsigned type = buf[0];
    if (!isPacketType(type)) {
        p->type = type;
        return SIG_PROTO_UNKNOWN_TYPE;
    }
    auto body = p->body;
    if (!isHeaderOnly(type) && !unpackBody(type, buf, len, body))
        return SIG_PROTO_SHORT;
    unpackHeader(buf, *p);
    p->body = body;
    return 0;
}

bool is_little_endian() {
    std::uint32_t const word = 0x01234567;
    unsigned char first;
    std::memcpy(&first, &word, 1);
    return first == 0x67;
}

int sig_proto_is_ptt_command(sig_proto const* p) {
    if (p == nullptr)
        return 0;
    switch (p->type) {
    case GW_FLAG:
    case GW_FLAG_PTT:
    case GW_SEL_CALL:
    case WM_FLAG:
    case WM_TRANS:
    case WM_SEL_CALL_TRANS:
        return 1;
    default:
        return 0;
    }
}

int sig_proto_set_base(sig_proto* p, int priority, int t, int ptt, int r, int s, int b, int rv,
                       int sh, int pw, int rs, int c, int status) {
    if (p == nullptr)
        return 0;
    struct {
        int value;
        std::uint32_t& field;
    } const fields[] = {{priority, p->priority}, {t, p->flag_t},   {ptt, p->flag_p},
                        {r, p->flag_r},          {s, p->flag_s},   {b, p->flag_b},
                        {rv, p->flag_rv},        {sh, p->flag_sh}, {pw, p->flag_pw},
                        {rs, p->flag_rs},        {c, p->flag_c},   {status, p->status}};
    for (auto const& f : fields) {
        if (f.value >= 0)
            f.field = static_cast<std::uint32_t>(f.value);
    }
    return 0;
}

int sig_proto_set_ptt(sig_proto* p, int ptt) {
    if (p != nullptr && ptt >= 0)
        p->flag_p = static_cast<std::uint32_t>(ptt);
    return 0;
}

int sig_proto_set_gw_adjust_chan(sig_proto* p, unsigned id, float freq) {
    if (p == nullptr)
        return 0;
    p->body.gw_adjust_chan.id = id;
    p->body.gw_adjust_chan.freq = freq;
    return 0;
}

int sig_proto_set_gw_adjust_squelsh(sig_proto* p, unsigned char squelsh) {
    if (p != nullptr)
        p->body.gw_adjust_squelsh.squelsh = squelsh;
    return 0;
}

int sig_proto_set_gw_adjust_rte(sig_proto* p, unsigned char rte) {
    if (p != nullptr)
        p->body.gw_adjust_rte.rte = rte;
    return 0;
}

int sig_proto_set_gw_adjust_standby(sig_proto* p, unsigned char state) {
    if (p != nullptr)
        p->body.gw_adjust_standby.state = state;
    return 0;
}

int sig_proto_set_gw_selcall(sig_proto* p, char const* text, unsigned char length) {
    if (p != nullptr)
        setCallerID(p->body.gw_sel_call.callerID, p->body.gw_sel_call.callerID_length, text,
                    length);
    return 0;
}

int sig_proto_set_gw_select_rc_chan(sig_proto* p, unsigned char interface, unsigned char channel) {
    if (p == nullptr)
        return 0;
    p->body.gw_select_rc_chan.interface = interface;
    p->body.gw_select_rc_chan.channel = channel;
    return 0;
}

int sig_proto_set_wm_radio_quality(sig_proto* p, float quality) {
    if (p != nullptr)
        p->body.wm_radio_quality.radio_quality = quality;
    return 0;
}

int sig_proto_set_wm_transmite(sig_proto* p, in_addr address, unsigned ssrc) {
    if (p == nullptr)
        return 0;
    p->body.wm_trans.session_addr = address;
    p->body.wm_trans.ssrc = ssrc;
    return 0;
}

int sig_proto_set_wm_selcall_transmite(sig_proto* p, in_addr address, unsigned ssrc,
                                       char const* text, unsigned char length) {
    if (p == nullptr)
        return 0;
    auto& body = p->body.wm_sel_call_trans;
    body.session_addr = address;
    body.ssrc = ssrc;
    setCallerID(body.callerID, body.callerID_length, text, length);
    return 0;
}

int sig_proto_set_wm_chan(sig_proto* p, unsigned id, float freq, unsigned char squelsh,
                          unsigned char rte) {
    if (p == nullptr)
        return 0;
    auto& body = p->body.wm_chan;
    body.id = id;
    body.freq = freq;
    body.squelsh = squelsh;
    body.rte = rte;
    return 0;
}

int sig_proto_set_wm_select_rc_chan(sig_proto* p, unsigned char interface, unsigned char channel) {
    if (p == nullptr)
        return 0;
    p->body.wm_select_rc_chan.interface = interface;
    p->body.wm_select_rc_chan.channel = channel;
    return 0;
}

int sig_proto_set_wm_standby(sig_proto* p, unsigned char state, unsigned char group,
                             unsigned char receiver_state) {
    if (p == nullptr)
        return 0;
    auto& body = p->body.wm_standby;
    body.state = state;
    body.group = group;
    body.receiver_state = receiver_state;
    return 0;
}

s_sig_proto_table_name const sig_proto_packet_const_name[SIG_PROTO_TABLE_ROWS] = {
    {GW_FLAG, "GW_FLAG"},
    {GW_ADJUST_CHAN, "GW_ADJUST_CHAN"},
    {GW_FLAG_PTT, "GW_FLAG_PTT"},
    {GW_FLAG_BSS, "GW_FLAG_BSS"},
    {GW_FLAG_RV, "GW_FLAG_RV"},
    {GW_FLAG_SH, "GW_FLAG_SH"},
    {GW_FLAG_PW, "GW_FLAG_PW"},
    {GW_FLAG_RS, "GW_FLAG_RS"},
    {GW_SEL_CALL, "GW_SEL_CALL"},
    {GW_SELECT_RC_CHAN, "GW_SELECT_RC_CHAN"},
    {GW_ADJUST_SQUELSHE, "GW_ADJUST_SQUELSHE"},
    {GW_ADJUST_RTE, "GW_ADJUST_RTE"},
    {GW_ADJUST_STANDBY, "GW_ADJUST_STANDBY"},
    {WM_FLAG, "WM_FLAG"},
    {WM_TRANS, "WM_TRANS"},
    {WM_RADIO_QUALITY, "WM_RADIO_QUALITY"},
    {WM_CHAN, "WM_CHAN"},
    {WM_SEL_CALL_TRANS, "WM_SEL_CALL_TRANS"},
    {WM_SELECT_RC_CHAN, "WM_SELECT_RC_CHAN"},
    {WM_STANDBY, "WM_STANDBY"},
    {-1, ""},
    // The remaining rows are unused: {0, nullptr}.
};

char const* sig_proto_find_name_by_id(s_sig_proto_table_name const* table, int id) {
    if (table == nullptr)
        return nullptr;
    for (int i = 0; i < SIG_PROTO_TABLE_ROWS && table[i].id >= 0; ++i) {
        if (table[i].id == id)
            return table[i].name;
    }
    return nullptr;
}

int sig_proto_find_id_by_name(s_sig_proto_table_name const* table, char const* name) {
    if (table == nullptr || name == nullptr)
        return -1;
    for (int i = 0; i < SIG_PROTO_TABLE_ROWS && table[i].id >= 0; ++i) {
        if (table[i].name != nullptr && std::strcmp(table[i].name, name) == 0)
            return table[i].id;
    }
    return -1;
}

int sprintf_base(char* buf, long size, sig_proto const* p, int flags) {
    return print(buf, size, p, flags, [](TextBuffer&, sig_proto const&) {});
}

int sprintf_gw_adjust_chan(char* buf, long size, sig_proto const* p, int flags) {
    return print(buf, size, p, flags, [](TextBuffer& text, sig_proto const& p) {
        text.put("gw_adjust_chan.id   : %u,\n", unsigned{p.body.gw_adjust_chan.id});
        text.put("gw_adjust_chan.freq : %4.4f,\n", double{p.body.gw_adjust_chan.freq});
    });
}

int sprintf_gw_selcall(char* buf, long size, sig_proto const* p, int flags) {
    return print(buf, size, p, flags, [](TextBuffer& text, sig_proto const& p) {
        auto const& body = p.body.gw_sel_call;
        text.put("gw_sel_call.callerID_length: %d,\n", int{body.callerID_length});
        text.put("gw_sel_call.callerID : \n");
        printCallerID(text, body.callerID, body.callerID_length);
    });
}

int sprintf_gw_select_rc_chan(char* buf, long size, sig_proto const* p, int flags) {
    return print(buf, size, p, flags, [](TextBuffer& text, sig_proto const& p) {
        text.put("gw_select_rc_chan.interface : %d,\n", int{p.body.gw_select_rc_chan.interface});
        text.put("gw_select_rc_chan.channel   : %d,\n", int{p.body.gw_select_rc_chan.channel});
    });
}

int sprintf_gw_adjust_squelsh(char* buf, long size, sig_proto const* p, int flags) {
    return print(buf, size, p, flags, [](TextBuffer& text, sig_proto const& p) {
        text.put("gw_adjust_squelsh.squelsh   : %d,\n", int{p.body.gw_adjust_squelsh.squelsh});
    });
}

int sprintf_gw_adjust_rte(char* buf, long size, sig_proto const* p, int flags) {
    return print(buf, size, p, flags, [](TextBuffer& text, sig_proto const& p) {
        text.put("gw_adjust_rte.rte   : %d,\n", int{p.body.gw_adjust_rte.rte});
    });
}

int sprintf_gw_adjust_standby(char* buf, long size, sig_proto const* p, int flags) {
    return print(buf, size, p, flags, [](TextBuffer& text, sig_proto const& p) {
        text.put("gw_adjust_standby.state   : %d,\n", int{p.body.gw_adjust_standby.state});
    });
}

int sprintf_wm_trans(char* buf, long size, sig_proto const* p, int flags) {
    return print(buf, size, p, flags, [](TextBuffer& text, sig_proto const& p) {
        printAddress(text, "wm_trans.session_addr : %s,\n", p.body.wm_trans.session_addr);
        text.put("wm_trans.ssrc         : 0x%08X,\n", unsigned{p.body.wm_trans.ssrc});
    });
}

int sprintf_wm_radio_qulity(char* buf, long size, sig_proto const* p, int flags) {
    return print(buf, size, p, flags, [](TextBuffer& text, sig_proto const& p) {
        text.put("wm_radio_quality.radio_quality : %4.5f,\n",
                 double{p.body.wm_radio_quality.radio_quality});
    });
}

int sprintf_wm_chan(char* buf, long size, sig_proto const* p, int flags) {
    return print(buf, size, p, flags, [](TextBuffer& text, sig_proto const& p) {
        auto const& body = p.body.wm_chan;
        text.put("wm_chan.id   : %u,\n", unsigned{body.id});
        text.put("wm_chan.freq : %4.4f,\n", double{body.freq});
        text.put("wm_chan.squelsh : %d,\n", int{body.squelsh});
        text.put("wm_chan.rte     : %d,\n", int{body.rte});
    });
}

int sprintf_wm_selcall(char* buf, long size, sig_proto const* p, int flags) {
    return print(buf, size, p, flags, [](TextBuffer& text, sig_proto const& p) {
        auto const& body = p.body.wm_sel_call_trans;
        printAddress(text, "wm_sel_call_trans.session_addr : %s,\n", body.session_addr);
        text.put("wm_sel_call_trans.ssrc         : 0x%08X,\n", unsigned{body.ssrc});
        text.put("wm_sel_call_trans.callerID_length: %d,\n", int{body.callerID_length});
        text.put("wm_sel_call_trans.callerID : \n");
        printCallerID(text, body.callerID, body.callerID_length);
    });
}

int sprintf_wm_select_rc_chan(char* buf, long size, sig_proto const* p, int flags) {
    return print(buf, size, p, flags, [](TextBuffer& text, sig_proto const& p) {
        text.put("wm_select_rc_chan.interface : %d,\n", int{p.body.wm_select_rc_chan.interface});
        text.put("wm_select_rc_chan.channel   : %d,\n", int{p.body.wm_select_rc_chan.channel});
    });
}

int sprintf_wm_standby(char* buf, long size, sig_proto const* p, int flags) {
    return print(buf, size, p, flags, [](TextBuffer& text, sig_proto const& p) {
        auto const& body = p.body.wm_standby;
        text.put("wm_standby.state           : %d,\n", int{body.state});
        text.put("wm_standby.group           : %d,\n", int{body.group});
        text.put("wm_standby.receiver_state  : %d,\n", int{body.receiver_state});
    });
}

s_sig_proto_table_sprintf const sig_proto_sprintf_table[SIG_PROTO_PRINTERS] = {
    {0, sprintf_base},
    {GW_FLAG, sprintf_base},
    {GW_ADJUST_CHAN, sprintf_gw_adjust_chan},
    {GW_FLAG_PTT, sprintf_base},
    {GW_FLAG_BSS, sprintf_base},
    {GW_FLAG_RV, sprintf_base},
    {GW_FLAG_SH, sprintf_base},
    {GW_FLAG_PW, sprintf_base},
    {GW_FLAG_RS, sprintf_base},
    {GW_SEL_CALL, sprintf_gw_selcall},
    {GW_SELECT_RC_CHAN, sprintf_gw_select_rc_chan},
    {GW_ADJUST_SQUELSHE, sprintf_gw_adjust_squelsh},
    {GW_ADJUST_RTE, sprintf_gw_adjust_rte},
    {GW_ADJUST_STANDBY, sprintf_gw_adjust_standby},
    {WM_FLAG, sprintf_base},
    {WM_TRANS, sprintf_wm_trans},
    {WM_RADIO_QUALITY, sprintf_wm_radio_qulity},
    {WM_CHAN, sprintf_wm_chan},
    {WM_SEL_CALL_TRANS, sprintf_wm_selcall},
    {WM_SELECT_RC_CHAN, sprintf_wm_select_rc_chan},
    {WM_STANDBY, sprintf_wm_standby},
};

int sprintf_sig_proto(char* buf, long size, sig_proto const* p, int flags) {
    if (buf == nullptr || p == nullptr || size < 1)
        return 0;
    std::memset(buf, 0, static_cast<std::size_t>(size));
    for (auto const& row : sig_proto_sprintf_table) {
        if (row.type == p->type)
            return row.printer(buf, size, p, flags);
    }
    return 0;
}

int cmp_sig_proto(sig_proto const* a, sig_proto const* b) {
    return compareTexts(a, b, SIG_PROTO_PRINT_TYPE_HEX);
}

int cmp_sig_proto_flags(sig_proto const* a, sig_proto const* b) {
    return compareTexts(a, b, SIG_PROTO_PRINT_FLAGS_ONLY);
}

int cmp_sig_proto_header(sig_proto const* a, sig_proto const* b) {
    if (a == nullptr || b == nullptr)
        return -1;
    std::uint32_t const differences[] = {b->type - a->type, b->session_ssrc - a->session_ssrc,
                                         b->session_addr.s_addr - a->session_addr.s_addr};
    for (std::uint32_t difference : differences) {
        if (difference != 0)
            return static_cast<std::int32_t>(difference);
    }
    return 0;
}

std::uint32_t const init_sig_proto_type[SIG_PROTO_QUEUE_TYPES] = {
    GW_FLAG,    GW_FLAG_PTT,    GW_FLAG_BSS,      GW_FLAG_RV,        GW_FLAG_SH,        GW_FLAG_PW,
    GW_FLAG_RS, GW_ADJUST_CHAN, GW_SEL_CALL,      GW_SELECT_RC_CHAN, GW_ADJUST_STANDBY, WM_FLAG,
    WM_TRANS,   WM_CHAN,        WM_RADIO_QUALITY, WM_SEL_CALL_TRANS, WM_STANDBY};

int init_sig_proto_queue(sig_proto_queue* queue) {
    if (queue == nullptr)
        return 0;
    std::memset(queue, 0, sizeof *queue);
    for (int i = 0; i < SIG_PROTO_QUEUE_ENTRIES; ++i)
        queue->entries[i].type = i < SIG_PROTO_QUEUE_TYPES ? init_sig_proto_type[i] : 0xFFFFFFFFu;
    return 0;
}
