// Every field of the gateway messages as a unit receives it: the packet's fields carry values
// of their own, and the record must change exactly where the message's fields go.

#include "Fields.h"

#include "asn1/AVNDecoder.h"
#include "radio/serial/Dump.h"
#include "radio/serial/ProtoVeskDecodeASN.h"
#include "radio/serial/UnitBus.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace vesk_test;
using VESKGW::ProtoVeskPacket;

namespace {

// These numbers serve twice: as enumeration values given to setFromInt for the packet's addresses,
// and as indexes into address_masks, whose order has to follow them. ALI, for example, is 3 in the
// packet and address_masks[3], which is PROTO_ADDR_ALI, in the expected record.
int const LGW = 0, RGW = 1, DLI = 2, ALI = 3;
u8 const address_masks[] = {PROTO_ADDR_LGW, PROTO_ADDR_RGW, PROTO_ADDR_DLI, PROTO_ADDR_ALI};

// Whatever a record held before; a field the packet does not set keeps it.
u8 const stale = 0x5A;

// Fills every byte of T with 0x5A, padding included, so T has to be trivially copyable. A u8 field
// that nobody wrote then reads 90 and a u16 field 0x5A5A, which lets a comparison show both a
// field the decoder missed and one it should have left alone.
template <typename T>
T stale_value() {
    T value;
    std::memset(&value, stale, sizeof value);
    return value;
}

// The bytes where the two differ, as "offset: got X, want Y".
template <typename T>
std::string byte_diff(T const& got, T const& want) {
    // Comparing raw bytes means that floats must match bit for bit and that padding counts as
    // well. An empty result means equal. If byte 20 still holds 0x5A where 9 is wanted, the result
    // is the line "20: got 90, want 9"; to_string promotes the u8 to int, so a number is printed
    // and not a character.
    auto const* g = reinterpret_cast<u8 const*>(&got);
    auto const* w = reinterpret_cast<u8 const*>(&want);
    std::string out;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        if (g[i] != w[i])
            out += std::to_string(i) + ": got " + std::to_string(g[i]) + ", want " +
                   std::to_string(w[i]) + "\n";
    return out;
}

std::vector<std::string> dump_lines(s_data_cmd const& record) {
    // The 65536-byte buffer is static, so each call overwrites the text of the one before. The
    // lines are copied into strings before returning, which lets record_diff hold the dumps of two
    // records at once.
    static char text[1 << 16];
    sprintf_data_cmd(text, sizeof text, &record, 0);
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The differing bytes, and the dump's lines that name the fields they belong to.
std::string record_diff(s_data_cmd const& got, s_data_cmd const& want) {
    // The byte comparison alone decides whether the records match; the dump only helps to read a
    // failure and is skipped for equal records. A difference that the dump does not print is
    // therefore still reported.
    std::string out = byte_diff(got, want);
    if (out.empty())
        return out;
    auto const g = dump_lines(got);
    auto const w = dump_lines(want);
    // Lines are paired by position, up to the end of the shorter dump. If a differing count or
    // type gives the two dumps a different number of lines, the pairs after that point may name
    // different fields, and the byte offsets are the better guide.
    for (std::size_t i = 0; i < g.size() && i < w.size(); ++i)
        if (g[i] != w[i])
            out += "got " + g[i] + " want " + w[i] + "\n";
    return out;
}

// A gateway packet whose header fields all differ, with the payload read from value notation
// (none for a null text).
ProtoVeskPacket gateway(int id, int version, int mode, int destination, char const* payload) {
    ProtoVeskPacket p;
    // The length is a fixed 31, whatever the payload holds. with_header expects the same 31, so
    // the decoder has to copy the header field and must not compute a length of its own.
    p.set_msgLength(31);
    // The packet's number is signed and the record's is not: -2 has to arrive as 0xFFFFFFFE, the
    // same 32 bits, which is what with_header expects.
    p.set_msgSeqNum(-2);
    p.set_msgID().setFromInt(id);
    p.set_stateProtocol().setFromInt(version);
    p.set_stateMode().setFromInt(mode);
    p.set_stateMaster(7);
    p.set_srcAddr().setFromInt(RGW);
    p.set_srcChannel(5);
    p.set_dstAddr().setFromInt(destination);
    p.set_dstChannel(6);
    // A null text leaves the payload unset, as the bare rows need. Text that does not parse is
    // reported as a failure, but the packet is still returned, so the caller goes on and usually
    // fails a second time in the decoder or the comparison.
    if (payload != nullptr && !ASN1::setFromValueNotation(p.set_payload(), payload))
        ADD_FAILURE() << "not a payload: " << payload;
    return p;
}

// The stale record with the header that gateway() gives.
s_data_cmd with_header(int id, int version, int mode, int destination) {
    // Starting from the stale pattern and not from zero makes the rest of the record part of the
    // expectation: what neither the header below nor a row's expect function sets must still hold
    // 0x5A after decoding.
    s_data_cmd r = stale_value<s_data_cmd>();
    r.msgID = static_cast<u16>(id);
    r.msgSeqNum = 0xFFFFFFFEu;
    r.msgLength = 31;
    r.stateMaster = 7;
    r.stateProtocol = static_cast<u8>(version);
    r.stateMode = static_cast<u8>(mode);
    r.srcAddr = 1;
    r.srcChannel = 5;
    // The destination is translated through address_masks, while the source above is expected as
    // the plain number 1, the value of RGW that gateway() puts into the packet.
    r.dstAddr = address_masks[destination];
    r.dstChannel = 6;
    return r;
}

// Writes only as many elements as the list has and leaves the rest of the array as it was, so the
// stale bytes behind a short payload are checked too. The list must not be longer than the array.
// Values are cut to a byte.
template <std::size_t N>
void put(u8 (&bytes)[N], std::initializer_list<int> values) {
    std::size_t i = 0;
    for (int v : values)
        bytes[i++] = static_cast<u8>(v);
}

// The parameter fields that every digital GGS type carries.
template <typename Member>
void vad(Member& m, u8 ec, u8 agc, u8 duplex, u16 timeout, u16 window, u8 level) {
    // The arguments run ec, agc, duplex, while the value notation in this test writes ec, duplex,
    // agc. For "ec FALSE, duplex FALSE, agc TRUE" the call is therefore vad(m, 0, 1, 0, ...).
    // Duplex lands in ggs_mode. The receive delay is left out, because not every type is expected
    // to store one.
    m.flag_enable_ec = ec;
    m.flag_agc_rx = agc;
    m.ggs_mode = duplex;
    m.vad_timeout = timeout;
    m.vad_window = window;
    m.vad_det_level = level;
}

template <typename Channel>
void uart(Channel& ch, u32 baud, u8 data_bits, u8 parity_bit, u8 stop_bits, u8 mode) {
    // The settings are the record's raw numbers for the enumerations of the notation: bits8 is 3
    // and bits9 is 4, odd is 1 and even is 2, bits1 is 0 and bits2 is 1, rs232 is 2 and
    // rs485-halfduplex is 0.
    ch.uart_config.baud = baud;
    ch.uart_config.data_bits = data_bits;
    ch.uart_config.parity_bit = parity_bit;
    ch.uart_config.stop_bits = stop_bits;
    ch.uart_config.mode = mode;
}

// Configurations, shared with the flag table below.
char const* const radio_analog_v1 = R"(gw-set-config : radio-analog-v1 : {
    channels { { radio-type 273, radio-conn 546, agc1-tx TRUE, agc2-rx FALSE, mixer-doc TRUE,
                 uart-config { baud 115200, data-bits bits8, parity-bit odd, stop-bits bits1,
                               mode rs232 } } },
    gain-id { rr1, rrx1 }, gain-values { 30, 40 }, pattern { 50, 60, 70 } })";

// Two channels of different types make the decoder fill two different members of the channel
// union. Values such as 430 and 500 do not fit into a byte, so a field cut to 8 bits would show:
// 430 would become 174. Wire, gains and pattern belong to the whole configuration here, not to a
// channel.
char const* const ggs_analog_v1 = R"(gw-set-config : ggs-analog-v1 : {
    wire 4,
    channels { { ggs-type-call fxs,
                 channel fxs : { agc TRUE, duplex FALSE, pulse-detector TRUE, pulse-make-det 41,
                                 pulse-break-det 42, pulse-pause-det 430, flash-det 440,
                                 seize-det 450, ring-seq 46, ring-form 47 } },
               { ggs-type-call mb,
                 channel mb : { agc FALSE, duplex TRUE, ring-form 48, ring-det 490,
                                ring-off 500 } } },
    gain-id { rdoc1 }, gain-values { 80 }, pattern { 90 } })";

// The values probe the conversions. 70000 is beyond 16 bits, -1 goes into an unsigned delay, and
// the thresholds are text. " -1.25e1x" has a leading blank, an exponent and a trailing letter and
// must still read as -12.5.
char const* const radio_digital_v1 = R"(gw-set-config : radio-digital-v1 : {
    channels { { radio-type 257, radio-conn 514, rc-state 771, radio-call 1028, rc-mode TRUE,
                 ptt-prio FALSE, sql-prio TRUE, agc-rx FALSE, wire 9, snr "12.5",
                 delay-rx-from-radio -1, delay-tx-to-radio 70000, vad-timeout 300,
                 vad-window 400, vad-detector-level 11, signal-level -20, detector-level -30,
                 noise-gate TRUE } },
    lines { lines { { line-control TRUE, line-echo-threshold "0.5" },
                    { line-control FALSE, line-echo-threshold " -1.25e1x" } } } })";

// Only one line is given although the record has two slots, so the second slot has to stay
// untouched. The delays 100034 and 200048 need more than 16 bits.
char const* const ggs_digital_v1 = R"(gw-set-config : ggs-digital-v1 : {
    wire 5,
    channels { { ggs-type-call tone,
                 channel tone : { ec TRUE, duplex FALSE, agc FALSE, signal-level -31,
                                  detector-level -32, vad-timeout 1001, vad-window 1002,
                                  vad-detector-level 33, delay-rx 100034, call-freq 1005,
                                  call-duration 1006, busy-freq 1007, busy-duration 1008 } },
               { ggs-type-call iva,
                 channel iva : { ec FALSE, duplex TRUE, agc FALSE, trans-interval 2001,
                                 detector-interval 2002, detector-level -43, signal-level -44,
                                 vad-timeout 2005, vad-window 2006, vad-detector-level 47,
                                 delay-rx 200048 } } },
    lines { lines { { line-control FALSE, line-echo-threshold "1.5" } } } })";

// In both channels the type-signal contradicts the alternative chosen for channel: ats-qsig stands
// with none, and none with ats-qsig. The record is expected to follow type-signal, giving 1 and
// then 0, so a decoder that looked at the CHOICE would produce them the other way round.
char const* const dcon_digital_v1 = R"(gw-set-config : dcon-digital-v1 : {
    channels { { type-signal ats-qsig, channel none : NULL },
               { type-signal none, channel ats-qsig : NULL } } })";

// In version 2 the wire, gains and pattern sit inside each channel next to the UART settings, and
// the channel has an enable flag. The expectations therefore go through channels[0] and not
// through the configuration itself.
char const* const radio_analog_v2 = R"(gw-set-config : radio-analog-v2 : {
    channels { { enable TRUE, agc1-tx FALSE, agc2-rx TRUE, mixer-doc FALSE, wire 3,
                 gain-id { rdoc2 }, gain-values { 61 }, pattern { 62, 63 },
                 uart-config { baud 9600, data-bits bits9, parity-bit even, stop-bits bits2,
                               mode rs485-halfduplex } } } })";

// An fxo channel with its own wire, gains and pattern. Pulse-make and pulse-break are small, while
// the times from 760 to 800 all exceed a byte, so a narrowed field cannot go unnoticed.
char const* const ggs_analog_v2 = R"(gw-set-config : ggs-analog-v2 : {
    channels { { enable TRUE, wire 6, ggs-type-call fxo, gain-id { rdoc1, rdoc2 },
                 gain-values { 71, 72 }, pattern { 73 },
                 channel fxo : { agc TRUE, duplex FALSE, pulse-make 74, pulse-break 75,
                                 pulse-pause 760, flash 770, seize 780, ring-det 790,
                                 ring-off 800 } } } })";

// Radio-call now stands before rc-state, the reverse of version 1, and the neighbouring values
// 1283 and 1284 reveal a swap. The thresholds "3" and "4" have no decimal point and must still be
// read as floats.
char const* const radio_digital_v2 = R"(gw-set-config : radio-digital-v2 : {
    channels { { enable TRUE, rc-mode FALSE, ptt-prio TRUE, sql-prio FALSE, agc-rx TRUE,
                 wire 2, snr "-7.75", delay-rx-from-radio 81, delay-tx-to-radio 82,
                 radio-call 1283, rc-state 1284, vad-timeout 1285, vad-window 1286,
                 vad-detector-level 87, signal-level -89, detector-level -88, gain-tx 90,
                 gain-rx 91, gain-sh 92, noise-gate FALSE } },
    lines { lines { { line-control TRUE, line-echo-threshold "3" },
                    { line-control FALSE, line-echo-threshold "4" } } } })";

// The list of lines is empty, so both line slots of the record have to keep their stale bytes. The
// channel's gains follow the signalling parameters and belong to the channel, not to the fxs
// member of the union.
char const* const ggs_digital_v2 = R"(gw-set-config : ggs-digital-v2 : {
    channels { { enable TRUE, wire 7, ggs-type-call fxs,
                 channel fxs : { ec FALSE, duplex FALSE, agc TRUE, dtmf-detector TRUE,
                                 vad-timeout 1501, vad-window 1502, vad-detector-level 53,
                                 delay-rx 99, dtmf-detector-level -54,
                                 dtmf-detector-mark-min-time 1505,
                                 dtmf-detector_mark-max-time 1506,
                                 dtmf-detector-space-min-time 1507 },
                 gain-tx 21, gain-rx 22 } },
    lines { lines { } } })";

// One message: the header values and payload given to gateway(), and the fields the decoder should
// write besides the header. For GW_SET_CONFIG the version, mode and destination have to fit the
// payload: 0, 1, ALI goes with radio-analog-v1, and 1, 2, DLI with ggs-digital-v2. Version 0
// stands for the v1 layouts and 1 for the v2 layouts.
struct Row {
    char const* what;
    int id;
    int version;
    int mode;
    int destination;
    char const* payload; // value notation of the packet's payload; null for none
    std::function<void(s_data_cmd&)> expect; // the fields written besides the header
};

// Expects nothing beyond the header, which is a strict check: every other byte of the record has
// to remain 0x5A.
auto const nothing = [](s_data_cmd&) {};

// Describes a message that consists of its header alone, in version 0 and mode 1. The null payload
// makes gateway() leave the optional part of the packet unset.
Row bare(char const* what, int id, int destination = DLI) {
    return {what, id, 0, 1, destination, nullptr, nothing};
}

// The payload is stated twice, once as notation and once as record fields, so a changed value has
// to be changed in both places. A field that the decoder writes and the row does not mention fails
// the test just like a wrong value does. The row's first string appears in the failure message.
Row const rows[] = {
    bare("get id", GW_GET_ID),
    bare("get config", GW_GET_CONFIG),
    bare("get number", GW_GET_NUMBER, LGW),
    bare("ptt off", GW_RAD_PTT_OFF),
    bare("self-hear on", GW_RAD_SH_ON),
    bare("self-hear off", GW_RAD_SH_OFF),
    bare("bss on", GW_RAD_BSS_ON),
    bare("bss off", GW_RAD_BSS_OFF),
    bare("rx on", GW_RAD_RX_ON),
    bare("rx off", GW_RAD_RX_OFF),
    bare("rst on", GW_RAD_RST_ON),
    bare("rst off", GW_RAD_RST_OFF),
    bare("aux on", GW_RAD_AUX_ON),
    bare("aux off", GW_RAD_AUX_OFF),
    {"keep-alive v2", GW_KEEP_ALIVE, 1, 2, ALI,
     "gw-keep-alive : keep-alive-v2 : { gateway-id 9, bus-windows-size 4660 }",
     [](s_data_cmd& r) {
         r.v2_keep_alive.gateway_id = 9;
         // 4660 is 0x1234; its two bytes differ, so both truncation and a swapped byte order would
         // be visible.
         r.v2_keep_alive.bus_windows_size = 4660;
     }},
    {"keep-alive v1", GW_KEEP_ALIVE, 0, 1, DLI, "gw-keep-alive : keep-alive-v1 : NULL", nothing},
    {"remote keep-alive", GW_REMOTE_KEEP_ALIVE, 0, 1, RGW,
     "gw-remote-keep-alive : { state 1, mode 2, id 3 }",
     [](s_data_cmd& r) {
         r.remote_keep_alive.state = 1;
         r.remote_keep_alive.mode = 2;
         r.remote_keep_alive.id = 3;
     }},
    {"ptt on", GW_RAD_PTT_ON, 0, 1, DLI, "gw-rad-ptt-on : { channel 4, payload { 5, 6, 263 } }",
     [](s_data_cmd& r) {
         r.radio_command.channel = 4;
         r.radio_command.param_size = 3;
         // The packet carries integers and the record bytes: 263 is 0x107 and is stored as 7. The
         // size counts elements, and the bytes of param behind the third one stay stale.
         put(r.radio_command.param, {5, 6, 7});
     }},
    {"rs485 command", GW_RAD_RS485_CMD, 0, 1, ALI, "gw-rad-rs485-cmd : { payload { 8, 9 } }",
     [](s_data_cmd& r) {
         r.rs485_cmd.payload_size = 2;
         put(r.rs485_cmd.payload, {8, 9});
     }},
    {"select channel", GW_RAD_SELECT_CHANNEL, 0, 1, DLI,
     "gw-rad-select-channel : { channel 1, select-interface 2, select-channel 3 }",
     [](s_data_cmd& r) {
         r.select_channel.channel = 1;
         r.select_channel.select_interface = 2;
         r.select_channel.select_channel = 3;
     }},
    {"ggs command", GW_GGS_COMMAND, 0, 2, DLI,
     "gw-ggs-command : { channel 3, ggs-type-call iva, command busy, param { 10, 11 } }",
     [](s_data_cmd& r) {
         r.ggs_command.channel = 3;
         // Enumerations arrive as their numbers: iva is 7, the same number that digital_channels
         // uses for this type, and busy is 1.
         r.ggs_command.ggs_type_call = 7;
         r.ggs_command.command = 1;
         r.ggs_command.param_size = 2;
         put(r.ggs_command.param, {10, 11});
     }},
    {"ggs state", GW_GGS_STATE, 0, 2, ALI, "gw-ggs-state : { channel 4, state calling, error 64 }",
     [](s_data_cmd& r) {
         r.ggs_state.channel = 4;
         r.ggs_state.state = 3;
         r.ggs_state.error = 64;
     }},
    {"dcon command", GW_DCON_COMMAND, 0, 3, DLI,
     "gw-dcon-command : { channel 5, type-signal ats-qsig, command call, param { 12, 13, 14 } }",
     [](s_data_cmd& r) {
         r.dcon_command.channel = 5;
         // Type-signal and command are decoded separately: ats-qsig gives 1 and call gives 2. The
         // size 3 is the number of elements in param.
         r.dcon_command.type_signal = 1;
         r.dcon_command.command = 2;
         r.dcon_command.param_size = 3;
         put(r.dcon_command.param, {12, 13, 14});
     }},
    {"dcon state", GW_DCON_STATE, 0, 3, DLI,
     "gw-dcon-state : { channel 6, type-signal ats-qsig, state unavailable, error 32 }",
     [](s_data_cmd& r) {
         r.dcon_state.channel = 6;
         r.dcon_state.type_signal = 1;
         r.dcon_state.state = 4;
         r.dcon_state.error = 32;
     }},
    {"radio command rxOn", GW_RAD_COMMAND, 1, 1, DLI,
     "gw-rad-command : { channel 7, command rxOn, payload rxOn : NULL }",
     [](s_data_cmd& r) {
         r.rad_command.channel = 7;
         // An alternative of type NULL carries no data, so only the channel and the command number
         // 3 are written and the nested union stays stale.
         r.rad_command.command = 3;
     }},
    {"radio command actCh", GW_RAD_COMMAND, 1, 1, ALI,
     "gw-rad-command : { channel 1, command actCh, payload getStateBits : NULL }",
     [](s_data_cmd& r) {
         r.rad_command.channel = 1;
         // The payload alternative getStateBits does not match the command actCh. The number 16
         // has to come from the command field, not from the alternative that was chosen.
         r.rad_command.command = 16;
     }},
    {"radio command pttOn", GW_RAD_COMMAND, 1, 1, DLI,
     "gw-rad-command : { channel 8, command pttOn, payload pttOn : { payload { 15, 16 } } }",
     [](s_data_cmd& r) {
         r.rad_command.channel = 8;
         r.rad_command.command = 1;
         // The parameters land in the ptt member inside rad_command, while the separate message
         // GW_RAD_PTT_ON fills radio_command at the top level of the record.
         r.rad_command.ptt.param_size = 2;
         put(r.rad_command.ptt.param, {15, 16});
     }},
    {"radio command rs485Cmd", GW_RAD_COMMAND, 1, 1, ALI,
     "gw-rad-command : { channel 4, command rs485Cmd, payload rs485Cmd : { payload { 17 } } }",
     [](s_data_cmd& r) {
         r.rad_command.channel = 4;
         r.rad_command.command = 9;
         r.rad_command.rs485_cmd.payload_size = 1;
         put(r.rad_command.rs485_cmd.payload, {17});
     }},
    {"radio command selCh", GW_RAD_COMMAND, 1, 1, DLI,
     "gw-rad-command : { channel 3, command selCh,"
     " payload selCh : { select-interface 18, select-channel 19 } }",
     [](s_data_cmd& r) {
         r.rad_command.channel = 3;
         r.rad_command.command = 14;
         r.rad_command.select_channel.select_interface = 18;
         r.rad_command.select_channel.select_channel = 19;
     }},
    {"radio state selCh", GW_RAD_STATE, 1, 1, DLI,
     "gw-rad-state : { channel 9, type selCh,"
     " payload selCh : { select-interface 20, select-channel 21 } }",
     [](s_data_cmd& r) {
         r.rad_state.channel = 9;
         // selCh has the number 14 here as it has in the command above, but this message stores it
         // as type and not as command.
         r.rad_state.type = 14;
         r.rad_state.select_channel.select_interface = 20;
         r.rad_state.select_channel.select_channel = 21;
     }},
    {"test", GW_TEST, 0, 1, DLI, "gw-test : { test-mode 22, payload { 23, 24 } }",
     [](s_data_cmd& r) {
         r.test_config.test_mode = 22;
         r.test_config.payload_size = 2;
         put(r.test_config.payload, {23, 24});
     }},
    {"P1 file start", GW_CLIENT_P1, 0, 1, DLI,
     "gw-client-p1 : { command p1-cln-file-start, session 16909060,"
     " payload p1-cln-file-start : { file-size 168496141, file-name \"ab\" } }",
     [](s_data_cmd& r) {
         // P1 data is packed into raw bytes, low byte first: the command number 0x1002 as 02 10,
         // session 16909060 (0x01020304) as 04 03 02 01, size 168496141 (0x0A0B0C0D) as 0D 0C 0B
         // 0A, then the name with its terminating zero. That makes 2 + 4 + 4 + 3 = 13 bytes.
         r.p1.payload_size = 13;
         put(r.p1.payload,
             {0x02, 0x10, 0x04, 0x03, 0x02, 0x01, 0x0D, 0x0C, 0x0B, 0x0A, 'a', 'b', 0});
     }},
    {"P1 file load", GW_CLIENT_P1, 0, 1, ALI,
     "gw-client-p1 : { command p1-cln-file-load, session 7,"
     " payload p1-cln-file-load : { block-number 258, block { 1, 2, 511 } } }",
     [](s_data_cmd& r) {
         // Same layout with command number 0x1003: session 7 takes four bytes, block number 258
         // (0x102) becomes 02 01 00 00, and the three block elements follow without a terminator.
         // The element 511 is cut to FF. Again 2 + 4 + 4 + 3 gives 13.
         r.p1.payload_size = 13;
         put(r.p1.payload, {0x03, 0x10, 7, 0, 0, 0, 0x02, 0x01, 0, 0, 1, 2, 0xFF});
     }},
    {"show debug", GW_SHOW_DEBUG, 0, 1, DLI, "gw-show-debug : { trace-num 4660 }",
     [](s_data_cmd& r) { r.show_debug.trace_num = 4660; }},
    {"set debug", GW_SET_DEBUG, 0, 1, DLI, "gw-set-debug : { debug-num 17185 }",
     [](s_data_cmd& r) { r.set_debug.debug_num = 17185; }},
    {"get info", GW_GET_INFO, 0, 1, DLI,
     "gw-get-info : { request-code infoRcEchoEstimate2WireLine1 }",
     [](s_data_cmd& r) { r.get_info.request_code = 2; }},
    {"service command", GW_SERVICE_CMD, 0, 1, ALI, "gw-service-cmd : { command reboot }",
     [](s_data_cmd& r) { r.service_command.command = 1; }},

    // Configurations.
    {"analog radio v1", GW_SET_CONFIG, 0, 1, ALI, radio_analog_v1,
     [](s_data_cmd& r) {
         auto& c = r.ra_config;
         c.channels_count = 1;
         auto& ch = c.channels[0];
         ch.radio_type = 273;
         ch.radio_conn = 546;
         ch.flag_agc1_tx_state = 1;
         ch.flag_agc2_rx_state = 0;
         ch.flag_mixer_doc_state = 1;
         // The UART numbers stand for bits8, odd, bits1 and rs232, in that order.
         uart(ch, 115200, 3, 1, 0, 2);
         c.gains_count = 2;
         // gain is a table of two rows: gain[0] holds the identifiers and gain[1] the values, and
         // a column makes a pair. Here rr1 is 1 with value 30, and rrx1 is 3 with value 40.
         // Columns from gains_count on stay stale.
         c.gain[0][0] = 1;
         c.gain[0][1] = 3;
         c.gain[1][0] = 30;
         c.gain[1][1] = 40;
         c.pattern_size = 3;
         put(c.pattern, {50, 60, 70});
     }},
    {"analog ggs v1", GW_SET_CONFIG, 0, 2, ALI, ggs_analog_v1,
     [](s_data_cmd& r) {
         auto& c = r.ga_config;
         c.wire = 4;
         c.channels_count = 2;
         c.channels[0].ggs_type_call = 5;
         // ggs_type_call tells which member of the union is valid. Type 5 goes with fxs and type
         // 6, in the second channel, with mb.
         auto& fxs = c.channels[0].channel.fxs;
         fxs.flag_agc_state = 1;
         fxs.ggs_mode = 0;
         fxs.flag_pulse_det = 1;
         fxs.pulse_make_det = 41;
         fxs.pulse_break_det = 42;
         fxs.pulse_pause_det = 430;
         fxs.flash_det = 440;
         fxs.seize_det = 450;
         fxs.ring_seq = 46;
         fxs.ring_form = 47;
         c.channels[1].ggs_type_call = 6;
         auto& mb = c.channels[1].channel.mb;
         mb.flag_agc_state = 0;
         mb.ggs_mode = 1;
         mb.ring_form = 48;
         mb.ring_det = 490;
         mb.ring_off = 500;
         c.gains_count = 1;
         // In the version 1 layout rdoc1 has the number 8. The version 2 configuration further
         // down expects 11 for the same name, so the numbers cannot be shared between the
         // versions.
         c.gain[0][0] = 8;
         c.gain[1][0] = 80;
         c.pattern_size = 1;
         c.pattern[0] = 90;
     }},
    {"digital radio v1", GW_SET_CONFIG, 0, 1, DLI, radio_digital_v1,
     [](s_data_cmd& r) {
         auto& c = r.rd_config;
         c.channels_count = 1;
         auto& ch = c.channels[0];
         ch.radio_type = 257;
         ch.radio_conn = 514;
         ch.rc_state = 771;
         ch.radio_call = 1028;
         ch.flag_rc_mode = 1;
         ch.flag_ptt_prio = 0;
         ch.flag_sql_prio = 1;
         ch.flag_agc_rx = 0;
         ch.flag_wire = 9;
         // The notation gives the ratio as the string "12.5". The floats in these rows, 12.5, 0.5
         // and -12.5, have exact binary forms, which the comparison of raw bytes depends on.
         ch.snr = 12.5f;
         // The packet's -1 becomes the largest unsigned value, since the 32 bits are kept as they
         // are.
         ch.delay_rx = 0xFFFFFFFFu;
         ch.delay_tx = 70000;
         ch.vad_timeout = 300;
         ch.vad_window = 400;
         ch.vad_det_level = 11;
         ch.signal_level = -20;
         ch.detector_level = -30;
         ch.flag_ng = 1;
         c.line_config[0].line_control = 1;
         c.line_config[0].line_echo_threshold = 0.5f;
         c.line_config[1].line_control = 0;
         // Parsing of " -1.25e1x" skips the blank, applies the exponent and stops at the letter,
         // so -1.25 times 10 is left.
         c.line_config[1].line_echo_threshold = -12.5f;
     }},
    {"digital ggs v1", GW_SET_CONFIG, 0, 2, DLI, ggs_digital_v1,
     [](s_data_cmd& r) {
         auto& c = r.gd_config;
         c.wire = 5;
         c.channels_count = 2;
         c.channels[0].ggs_type_call = 2;
         auto& tone = c.channels[0].channel.tone;
         // For "ec TRUE, duplex FALSE, agc FALSE" only the first of the three flags is 1.
         vad(tone, 1, 0, 0, 1001, 1002, 33);
         tone.signal_level = -31;
         tone.detector_level = -32;
         tone.delay_rx = 100034;
         tone.call_freq = 1005;
         tone.call_duration = 1006;
         tone.busy_freq = 1007;
         tone.busy_duration = 1008;
         c.channels[1].ggs_type_call = 7;
         auto& iva = c.channels[1].channel.iva;
         // Here duplex is TRUE, and it is the third flag argument although it is second in the
         // notation.
         vad(iva, 0, 0, 1, 2005, 2006, 47);
         iva.trans_interval = 2001;
         iva.detector_interval = 2002;
         // For iva the notation names the detector level before the signal level, the other way
         // round than for tone, so -43 belongs to the detector and -44 to the signal.
         iva.detector_level = -43;
         iva.signal_level = -44;
         iva.delay_rx = 200048;
         // One line: the second slot keeps what it held.
         c.line_config[0].line_control = 0;
         c.line_config[0].line_echo_threshold = 1.5f;
     }},
    // The channel CHOICE of a DCON channel is not read.
    {"dcon v1", GW_SET_CONFIG, 0, 3, DLI, dcon_digital_v1,
     [](s_data_cmd& r) {
         r.dcon_dig_config.channels_count = 2;
         r.dcon_dig_config.channels[0].type_signal = 1;
         r.dcon_dig_config.channels[1].type_signal = 0;
     }},
    {"analog radio v2", GW_SET_CONFIG, 1, 1, ALI, radio_analog_v2,
     [](s_data_cmd& r) {
         r.ra_v2_config.channels_count = 1;
         auto& ch = r.ra_v2_config.channels[0];
         ch.enable = 1;
         ch.flag_agc1_tx_state = 0;
         ch.flag_agc2_rx_state = 1;
         ch.flag_mixer_doc_state = 0;
         ch.flag_wire = 3;
         ch.gains_count = 1;
         // The version 2 layout numbers rdoc2 as 12. The single pair sits in column 0, with 61 as
         // its value.
         ch.gain[0][0] = 12;
         ch.gain[1][0] = 61;
         ch.pattern_size = 2;
         put(ch.pattern, {62, 63});
         // The UART numbers stand for bits9, even, bits2 and rs485-halfduplex, the last of which
         // is 0 and so differs from a field left stale.
         uart(ch, 9600, 4, 2, 1, 0);
     }},
    {"analog ggs v2", GW_SET_CONFIG, 1, 2, ALI, ggs_analog_v2,
     [](s_data_cmd& r) {
         r.ga_v2_config.channels_count = 1;
         auto& ch = r.ga_v2_config.channels[0];
         ch.enable = 1;
         ch.wire = 6;
         ch.ggs_type_call = 4;
         ch.gains_count = 2;
         // Two identifiers, rdoc1 as 11 and rdoc2 as 12, form the first row, and their values 71
         // and 72 the second.
         ch.gain[0][0] = 11;
         ch.gain[0][1] = 12;
         ch.gain[1][0] = 71;
         ch.gain[1][1] = 72;
         ch.pattern_size = 1;
         ch.pattern[0] = 73;
         auto& fxo = ch.channel.fxo;
         fxo.flag_agc_state = 1;
         fxo.ggs_mode = 0;
         fxo.pulse_make = 74;
         fxo.pulse_break = 75;
         fxo.pulse_pause = 760;
         fxo.flash = 770;
         fxo.seize = 780;
         fxo.ring_det = 790;
         fxo.ring_off = 800;
     }},
    {"digital radio v2", GW_SET_CONFIG, 1, 1, DLI, radio_digital_v2,
     [](s_data_cmd& r) {
         auto& c = r.rd_v2_config;
         c.channels_count = 1;
         auto& ch = c.channels[0];
         ch.enable = 1;
         ch.flag_rc_mode = 0;
         ch.flag_ptt_prio = 1;
         ch.flag_sql_prio = 0;
         ch.flag_agc_rx = 1;
         ch.flag_wire = 2;
         ch.snr = -7.75f;
         ch.delay_rx = 81;
         ch.delay_tx = 82;
         // 1283 belongs to radio-call and 1284 to rc-state. Assigning the fields in the order of
         // version 1 would exchange them.
         ch.radio_call = 1283;
         ch.rc_state = 1284;
         ch.vad_timeout = 1285;
         ch.vad_window = 1286;
         ch.vad_det_level = 87;
         // Both levels are negative and only one apart, with the signal level the lower one, so a
         // mix-up shows as a difference of 1.
         ch.signal_level = -89;
         ch.detector_level = -88;
         ch.gain_tx = 90;
         ch.gain_rx = 91;
         ch.gain_sh = 92;
         ch.flag_ng = 0;
         c.line_config[0].line_control = 1;
         c.line_config[0].line_echo_threshold = 3.0f;
         c.line_config[1].line_control = 0;
         c.line_config[1].line_echo_threshold = 4.0f;
     }},
    // The delay of an fxs channel has no place in the record.
    {"digital ggs v2", GW_SET_CONFIG, 1, 2, DLI, ggs_digital_v2,
     [](s_data_cmd& r) {
         r.gd_v2_config.channels_count = 1;
         auto& ch = r.gd_v2_config.channels[0];
         ch.enable = 1;
         ch.wire = 7;
         ch.ggs_type_call = 5;
         ch.gain_tx = 21;
         ch.gain_rx = 22;
         auto& fxs = ch.channel.fxs;
         // Only agc is TRUE, so only the second flag argument is 1. The notation's dtmf-detector
         // flag is not part of vad() and follows separately.
         vad(fxs, 0, 1, 0, 1501, 1502, 53);
         fxs.flag_enable_dtmf = 1;
         fxs.dtmf_det_level = -54;
         fxs.dtmf_det_mark_min = 1505;
         fxs.dtmf_det_mark_max = 1506;
         // dtmf_det_space receives the minimum space time, 1507; the notation has no maximum for
         // it, unlike the mark time with its pair 1505 and 1506.
         fxs.dtmf_det_space = 1507;
     }},
};

// Each row is decoded into a record full of stale bytes and compared with a second stale record
// that received the header and the row's fields. A forgotten field, a wrong value and a write to
// some other place all end up as a byte difference. EXPECT is used throughout, so one failing row
// does not hide the others.
TEST(ProtoVeskDecodeFields, EveryFieldOfEveryGatewayMessage) {
    for (auto const& row : rows) {
        ProtoVeskPacket const packet =
            gateway(row.id, row.version, row.mode, row.destination, row.payload);
        s_data_cmd record = stale_value<s_data_cmd>();
        EXPECT_TRUE(ProtoVeskDecodeASN(packet, record)) << row.what;
        s_data_cmd want = with_header(row.id, row.version, row.mode, row.destination);
        row.expect(want);
        EXPECT_EQ(record_diff(record, want), "") << row.what;
    }
}

// Flags: each one alone true must set its own record field to 1, and change nothing else.
struct Flag {
    char const* path;   // under the group's path
    std::size_t offset; // in the group's member
    std::size_t size;   // 4 for `enable`, else 1
};

// A set of flags that share one configuration. The text path and the offsets are both split in
// two, a common start here and the rest in each Flag: path + "." + flag.path finds the BOOLEAN in
// the packet, and member + flag.offset finds the field in the record. Both halves have to start at
// matching places, or the test would compare the wrong field.
struct FlagGroup {
    char const* what;
    int version;
    int mode;
    int destination;
    char const* payload;
    char const* path;   // the SEQUENCE that holds the flags, under the packet's payload
    std::size_t member; // offset in s_data_cmd of the record member that receives them
    std::vector<Flag> flags;
};

using DigitalRadioV2 = s_rd_v2_channel_config;
using AnalogRadio = s_ra_channel_config;
using AnalogRadioV2 = s_ra_v2_channel_config;

// The version 1 digital radio group starts at the whole rd_config, because its line flags lie
// outside the channel; most other groups start at channels[0] or its union to keep the paths
// short. A group reuses a payload from above, and its flags must exist there: fxs paths work only
// where that channel is an fxs.
FlagGroup const flag_groups[] = {
    {"digital radio v1",
     0,
     1,
     DLI,
     radio_digital_v1,
     "gw-set-config.radio-digital-v1",
     offsetof(s_data_cmd, rd_config),
     {{"channels[0].rc-mode", offsetof(s_rd_config, channels[0].flag_rc_mode), 1},
      {"channels[0].ptt-prio", offsetof(s_rd_config, channels[0].flag_ptt_prio), 1},
      {"channels[0].sql-prio", offsetof(s_rd_config, channels[0].flag_sql_prio), 1},
      {"channels[0].agc-rx", offsetof(s_rd_config, channels[0].flag_agc_rx), 1},
      {"channels[0].noise-gate", offsetof(s_rd_config, channels[0].flag_ng), 1},
      {"lines.lines[0].line-control", offsetof(s_rd_config, line_config[0].line_control), 1},
      {"lines.lines[1].line-control", offsetof(s_rd_config, line_config[1].line_control), 1}}},
    {"digital radio v2",
     1,
     1,
     DLI,
     radio_digital_v2,
     "gw-set-config.radio-digital-v2.channels[0]",
     offsetof(s_data_cmd, rd_v2_config.channels[0]),
     {{"enable", offsetof(DigitalRadioV2, enable), 4},
      {"rc-mode", offsetof(DigitalRadioV2, flag_rc_mode), 1},
      {"ptt-prio", offsetof(DigitalRadioV2, flag_ptt_prio), 1},
      {"sql-prio", offsetof(DigitalRadioV2, flag_sql_prio), 1},
      {"agc-rx", offsetof(DigitalRadioV2, flag_agc_rx), 1},
      {"noise-gate", offsetof(DigitalRadioV2, flag_ng), 1}}},
    {"analog radio v1",
     0,
     1,
     ALI,
     radio_analog_v1,
     "gw-set-config.radio-analog-v1.channels[0]",
     offsetof(s_data_cmd, ra_config.channels[0]),
     {{"agc1-tx", offsetof(AnalogRadio, flag_agc1_tx_state), 1},
      {"agc2-rx", offsetof(AnalogRadio, flag_agc2_rx_state), 1},
      {"mixer-doc", offsetof(AnalogRadio, flag_mixer_doc_state), 1}}},
    {"analog radio v2",
     1,
     1,
     ALI,
     radio_analog_v2,
     "gw-set-config.radio-analog-v2.channels[0]",
     offsetof(s_data_cmd, ra_v2_config.channels[0]),
     {{"enable", offsetof(AnalogRadioV2, enable), 4},
      {"agc1-tx", offsetof(AnalogRadioV2, flag_agc1_tx_state), 1},
      {"agc2-rx", offsetof(AnalogRadioV2, flag_agc2_rx_state), 1},
      {"mixer-doc", offsetof(AnalogRadioV2, flag_mixer_doc_state), 1}}},
    {"analog ggs v1",
     0,
     2,
     ALI,
     ggs_analog_v1,
     "gw-set-config.ggs-analog-v1.channels[0].channel",
     offsetof(s_data_cmd, ga_config.channels[0].channel),
     {{"fxs.agc", offsetof(u_ggs_analog_channel, fxs.flag_agc_state), 1},
      {"fxs.duplex", offsetof(u_ggs_analog_channel, fxs.ggs_mode), 1},
      {"fxs.pulse-detector", offsetof(u_ggs_analog_channel, fxs.flag_pulse_det), 1}}},
    {"analog ggs v2",
     1,
     2,
     ALI,
     ggs_analog_v2,
     "gw-set-config.ggs-analog-v2.channels[0]",
     offsetof(s_data_cmd, ga_v2_config.channels[0]),
     {{"enable", offsetof(s_v2_ggs_channel_analog_config, enable), 4},
      {"channel.fxo.agc", offsetof(s_v2_ggs_channel_analog_config, channel.fxo.flag_agc_state), 1},
      {"channel.fxo.duplex", offsetof(s_v2_ggs_channel_analog_config, channel.fxo.ggs_mode), 1}}},
    {"digital ggs v1",
     0,
     2,
     DLI,
     ggs_digital_v1,
     "gw-set-config.ggs-digital-v1.channels[0].channel",
     offsetof(s_data_cmd, gd_config.channels[0].channel),
     {{"tone.ec", offsetof(u_ggs_digital_channel, tone.flag_enable_ec), 1},
      {"tone.agc", offsetof(u_ggs_digital_channel, tone.flag_agc_rx), 1},
      {"tone.duplex", offsetof(u_ggs_digital_channel, tone.ggs_mode), 1}}},
    {"digital ggs v2",
     1,
     2,
     DLI,
     ggs_digital_v2,
     "gw-set-config.ggs-digital-v2.channels[0]",
     offsetof(s_data_cmd, gd_v2_config.channels[0]),
     {{"enable", offsetof(s_v2_ggs_channel_digital_config, enable), 4},
      {"channel.fxs.ec", offsetof(s_v2_ggs_channel_digital_config, channel.fxs.flag_enable_ec), 1},
      {"channel.fxs.agc", offsetof(s_v2_ggs_channel_digital_config, channel.fxs.flag_agc_rx), 1},
      {"channel.fxs.duplex", offsetof(s_v2_ggs_channel_digital_config, channel.fxs.ggs_mode), 1},
      {"channel.fxs.dtmf-detector",
       offsetof(s_v2_ggs_channel_digital_config, channel.fxs.flag_enable_dtmf), 1}}},
};

// For each group the packet with all listed flags off gives a base record. Then one flag at a time
// is switched on, and the result has to equal the base with just that field set to 1. Flags wired
// to each other's fields, which a payload with several equal flags could hide, fail here.
TEST(ProtoVeskDecodeFields, EachFlagSetsItsOwnField) {
    for (auto const& group : flag_groups) {
        auto path = [&](Flag const& flag) { return std::string(group.path) + "." + flag.path; };
        ProtoVeskPacket off =
            gateway(GW_SET_CONFIG, group.version, group.mode, group.destination, group.payload);
        // The payloads above have some flags TRUE, so all listed ones are cleared first. The cast
        // is unchecked: a path must lead to a BOOLEAN.
        for (auto const& flag : group.flags)
            static_cast<ASN1::BOOLEAN&>(at(off.set_payload(), path(flag))) = false;
        s_data_cmd base = stale_value<s_data_cmd>();
        // ASSERT ends the test, since without a valid base the comparisons below would mean
        // nothing.
        ASSERT_TRUE(ProtoVeskDecodeASN(off, base)) << group.what;
        for (auto const& flag : group.flags) {
            // Starts from off again for each flag; reusing the previous packet would let the flags
            // add up.
            ProtoVeskPacket on = off;
            static_cast<ASN1::BOOLEAN&>(at(on.set_payload(), path(flag))) = true;
            s_data_cmd record = stale_value<s_data_cmd>();
            ASSERT_TRUE(ProtoVeskDecodeASN(on, record)) << path(flag);
            s_data_cmd want = base;
            u32 const one = 1;
            // Copies the first bytes of a 32-bit 1: all four for an enable field, only the first
            // for a one-byte flag. That first byte is 1 only on a little-endian host, on which
            // this check depends.
            std::memcpy(reinterpret_cast<u8*>(&want) + group.member + flag.offset, &one, flag.size);
            EXPECT_EQ(record_diff(record, want), "") << path(flag);
        }
    }
}

// The signalling parameters of one GGS channel, read into a union that held other values.
struct DigitalChannelRow {
    unsigned short type;
    char const* channel; // value notation of the CHOICE
    unsigned short result;
    std::function<void(u_ggs_digital_channel&)> expect;
};

auto const unchanged_digital = [](u_ggs_digital_channel&) {};

// Rows 0 to 13 pair each type with its own alternative, and the last two cover refusal: type 4
// with an fxs channel, and the number 14 with none. All alternatives that carry parameters contain
// a delay-rx, but only tone, voice, iva, dpuvi, emvi and dzh1 are expected to store it; for the
// others the bytes outside the listed fields must stay stale.
DigitalChannelRow const digital_channels[] = {
    {0, "none : NULL", 0, unchanged_digital},
    {1,
     "dc : { ec TRUE, duplex FALSE, agc FALSE, vad-timeout 1101, vad-window 1102,"
     " vad-detector-level 13, delay-rx 14 }",
     1, [](u_ggs_digital_channel& u) { vad(u.dc, 1, 0, 0, 1101, 1102, 13); }},
    {2,
     "tone : { ec FALSE, duplex FALSE, agc TRUE, signal-level -24, detector-level -25,"
     " vad-timeout 1201, vad-window 1202, vad-detector-level 23, delay-rx 120026,"
     " call-freq 1207, call-duration 1208, busy-freq 1209, busy-duration 1210 }",
     2,
     [](u_ggs_digital_channel& u) {
         // Flags in the order ec, agc, duplex: only agc is TRUE in the notation.
         vad(u.tone, 0, 1, 0, 1201, 1202, 23);
         u.tone.signal_level = -24;
         u.tone.detector_level = -25;
         u.tone.delay_rx = 120026;
         u.tone.call_freq = 1207;
         u.tone.call_duration = 1208;
         u.tone.busy_freq = 1209;
         u.tone.busy_duration = 1210;
     }},
    {3,
     "voice : { ec FALSE, duplex TRUE, agc FALSE, vad-timeout 1301, vad-window 1302,"
     " vad-detector-level 33, delay-rx -130034 }",
     3,
     [](u_ggs_digital_channel& u) {
         vad(u.voice, 0, 0, 1, 1301, 1302, 33);
         // A negative delay that also lies far below -32768, the lowest value of a signed 16-bit
         // field, so both the sign and the width are checked.
         u.voice.delay_rx = -130034;
     }},
    {4,
     "fxo : { ec TRUE, duplex FALSE, agc FALSE, vad-timeout 1401, vad-window 1402,"
     " vad-detector-level 43, delay-rx 44, dtmf-signal-level -45, dtmf-mark-time 1406,"
     " dtmf-space-time 1407 }",
     4,
     [](u_ggs_digital_channel& u) {
         vad(u.fxo, 1, 0, 0, 1401, 1402, 43);
         // An fxo channel has the level and times for sending tones, while fxs below has a
         // detector with its own flag, level and limits.
         u.fxo.dtmf_signal_level = -45;
         u.fxo.dtmf_mark_time = 1406;
         u.fxo.dtmf_space_time = 1407;
     }},
    {5,
     "fxs : { ec FALSE, duplex FALSE, agc TRUE, dtmf-detector TRUE, vad-timeout 1501,"
     " vad-window 1502, vad-detector-level 53, delay-rx 54, dtmf-detector-level -55,"
     " dtmf-detector-mark-min-time 1506, dtmf-detector_mark-max-time 1507,"
     " dtmf-detector-space-min-time 1508 }",
     5,
     [](u_ggs_digital_channel& u) {
         vad(u.fxs, 0, 1, 0, 1501, 1502, 53);
         u.fxs.flag_enable_dtmf = 1;
         u.fxs.dtmf_det_level = -55;
         u.fxs.dtmf_det_mark_min = 1506;
         u.fxs.dtmf_det_mark_max = 1507;
         u.fxs.dtmf_det_space = 1508;
     }},
    {6,
     "mb : { ec FALSE, duplex TRUE, agc FALSE, vad-timeout 1601, vad-window 1602,"
     " vad-detector-level 63, delay-rx 64 }",
     6, [](u_ggs_digital_channel& u) { vad(u.mb, 0, 0, 1, 1601, 1602, 63); }},
    {7,
     "iva : { ec TRUE, duplex FALSE, agc FALSE, trans-interval 1701, detector-interval 1702,"
     " detector-level -73, signal-level -74, vad-timeout 1705, vad-window 1706,"
     " vad-detector-level 77, delay-rx 170078 }",
     7,
     [](u_ggs_digital_channel& u) {
         vad(u.iva, 1, 0, 0, 1705, 1706, 77);
         u.iva.trans_interval = 1701;
         u.iva.detector_interval = 1702;
         // The detector level comes first in the notation of iva, so -73 is the detector's and -74
         // the signal's.
         u.iva.detector_level = -73;
         u.iva.signal_level = -74;
         u.iva.delay_rx = 170078;
     }},
    {8,
     "dpu60 : { ec FALSE, duplex FALSE, agc TRUE, vad-timeout 1801, vad-window 1802,"
     " vad-detector-level 83, delay-rx 84 }",
     8, [](u_ggs_digital_channel& u) { vad(u.dpu60, 0, 1, 0, 1801, 1802, 83); }},
    {9,
     "dpua : { ec TRUE, duplex FALSE, agc TRUE, vad-timeout 1901, vad-window 1902,"
     " vad-detector-level 93, delay-rx 94 }",
     9, [](u_ggs_digital_channel& u) { vad(u.dpua, 1, 1, 0, 1901, 1902, 93); }},
    {10,
     "dpuvi : { ec FALSE, duplex TRUE, agc TRUE, vad-timeout 2001, vad-window 2002,"
     " vad-detector-level 103, delay-rx 200004 }",
     10,
     [](u_ggs_digital_channel& u) {
         vad(u.dpuvi, 0, 1, 1, 2001, 2002, 103);
         u.dpuvi.delay_rx = 200004;
     }},
    {11,
     "prb : { ec TRUE, duplex TRUE, agc FALSE, vad-timeout 2101, vad-window 2102,"
     " vad-detector-level 113, delay-rx 114 }",
     11, [](u_ggs_digital_channel& u) { vad(u.prb, 1, 0, 1, 2101, 2102, 113); }},
    {12,
     "emvi : { ec TRUE, duplex FALSE, agc FALSE, vad-timeout 2201, vad-window 2202,"
     " vad-detector-level 123, delay-rx 220004 }",
     12,
     [](u_ggs_digital_channel& u) {
         vad(u.emvi, 1, 0, 0, 2201, 2202, 123);
         u.emvi.delay_rx = 220004;
     }},
    {13,
     "dzh1 : { ec FALSE, duplex TRUE, agc FALSE, signal-level -134, detector-level -135,"
     " vad-timeout 2301, vad-window 2302, vad-detector-level 133, delay-rx 230006,"
     " call-freq 2307, call-duration 2308, busy-freq 2309, busy-duration 2310 }",
     13,
     [](u_ggs_digital_channel& u) {
         vad(u.dzh1, 0, 0, 1, 2301, 2302, 133);
         // Levels of -134 and -135 are below -128 and would not survive in a signed byte. The call
         // and busy settings in the notation are not expected in the record, although tone stores
         // its own.
         u.dzh1.signal_level = -134;
         u.dzh1.detector_level = -135;
         u.dzh1.delay_rx = 230006;
     }},
    {4,
     "fxs : { ec TRUE, duplex TRUE, agc TRUE, dtmf-detector TRUE, vad-timeout 1,"
     " vad-window 2, vad-detector-level 3, delay-rx 4, dtmf-detector-level 5,"
     " dtmf-detector-mark-min-time 6, dtmf-detector_mark-max-time 7,"
     " dtmf-detector-space-min-time 8 }",
     0, unchanged_digital},
    {14, "none : NULL", 0, unchanged_digital},
};

// Calls the channel decoder directly, without a packet around it, so types that no configuration
// above contains are covered as well. The whole union is compared, so a write outside the chosen
// member's expected fields shows up, and for a refused row any write at all does.
TEST(ProtoVeskDecodeFields, DigitalGgsChannelByType) {
    for (auto const& row : digital_channels) {
        VESKGW::ProtoVeskPacketPayloadGgsChannelSignalingDigital channel;
        ASSERT_TRUE(ASN1::setFromValueNotation(channel, row.channel)) << row.channel;
        auto u = stale_value<u_ggs_digital_channel>();
        EXPECT_EQ(ProtoVeskDecodeGGSDigitalChannelASN(&u, channel, row.type), row.result)
            << row.channel;
        auto want = stale_value<u_ggs_digital_channel>();
        row.expect(want);
        EXPECT_EQ(byte_diff(u, want), "") << row.channel;
    }
}

// The analog counterpart of DigitalChannelRow, with the same contract: the type number comes back
// on a match and 0 on a mismatch, in which case nothing may be written.
struct AnalogChannelRow {
    unsigned short type;
    char const* channel;
    unsigned short result;
    std::function<void(u_ggs_analog_channel&)> expect;
};

auto const unchanged_analog = [](u_ggs_analog_channel&) {};

// The types whose parameters are only agc and duplex.
template <typename Member>
void agc_duplex(Member& m, u8 agc, u8 duplex) {
    m.flag_agc_state = agc;
    m.ggs_mode = duplex;
}

// Builds a matching row for a type stored as s_ggs_analog_common; fxo, fxs and mb have fields of
// their own and are written out in the table. The pointer to member selects the part of the union
// to fill. The lambda captures by value because it runs long after these parameters are gone.
AnalogChannelRow plain_analog(unsigned short type, char const* channel,
                              s_ggs_analog_common u_ggs_analog_channel::*member, u8 agc,
                              u8 duplex) {
    return {type, channel, type,
            [=](u_ggs_analog_channel& u) { agc_duplex(u.*member, agc, duplex); }};
}

// In each matching row that has parameters, agc and duplex have opposite values, so exchanging the
// two fields would fail. The last two rows are refused: type 6 does not fit a dc channel, and 14
// is one past the highest type in the table.
AnalogChannelRow const analog_channels[] = {
    {0, "none : NULL", 0, unchanged_analog},
    plain_analog(1, "dc : { agc TRUE, duplex FALSE }", &u_ggs_analog_channel::dc, 1, 0),
    plain_analog(2, "tone : { agc FALSE, duplex TRUE }", &u_ggs_analog_channel::tone, 0, 1),
    plain_analog(3, "voice : { agc TRUE, duplex FALSE }", &u_ggs_analog_channel::voice, 1, 0),
    {4,
     "fxo : { agc FALSE, duplex TRUE, pulse-make 41, pulse-break 42, pulse-pause 4303,"
     " flash 4304, seize 4305, ring-det 4306, ring-off 4307 }",
     4,
     [](u_ggs_analog_channel& u) {
         // Pulse-make and pulse-break are given as 41 and 42, the remaining times as values above
         // 4300, which need two bytes.
         agc_duplex(u.fxo, 0, 1);
         u.fxo.pulse_make = 41;
         u.fxo.pulse_break = 42;
         u.fxo.pulse_pause = 4303;
         u.fxo.flash = 4304;
         u.fxo.seize = 4305;
         u.fxo.ring_det = 4306;
         u.fxo.ring_off = 4307;
     }},
    {5,
     "fxs : { agc TRUE, duplex FALSE, pulse-detector TRUE, pulse-make-det 51,"
     " pulse-break-det 52, pulse-pause-det 5303, flash-det 5304, seize-det 5305, ring-seq 56,"
     " ring-form 57 }",
     5,
     [](u_ggs_analog_channel& u) {
         // Unlike fxo, this type has a detector flag, which is set separately because agc_duplex
         // knows only the two shared fields.
         agc_duplex(u.fxs, 1, 0);
         u.fxs.flag_pulse_det = 1;
         u.fxs.pulse_make_det = 51;
         u.fxs.pulse_break_det = 52;
         u.fxs.pulse_pause_det = 5303;
         u.fxs.flash_det = 5304;
         u.fxs.seize_det = 5305;
         u.fxs.ring_seq = 56;
         u.fxs.ring_form = 57;
     }},
    {6, "mb : { agc FALSE, duplex TRUE, ring-form 63, ring-det 6301, ring-off 6302 }", 6,
     [](u_ggs_analog_channel& u) {
         agc_duplex(u.mb, 0, 1);
         u.mb.ring_form = 63;
         u.mb.ring_det = 6301;
         u.mb.ring_off = 6302;
     }},
    plain_analog(7, "iva : { agc FALSE, duplex TRUE }", &u_ggs_analog_channel::iva, 0, 1),
    plain_analog(8, "dpu60 : { agc TRUE, duplex FALSE }", &u_ggs_analog_channel::dpu60, 1, 0),
    plain_analog(9, "dpua : { agc FALSE, duplex TRUE }", &u_ggs_analog_channel::dpua, 0, 1),
    plain_analog(10, "dpuvi : { agc TRUE, duplex FALSE }", &u_ggs_analog_channel::dpuvi, 1, 0),
    plain_analog(11, "prb : { agc FALSE, duplex TRUE }", &u_ggs_analog_channel::prb, 0, 1),
    plain_analog(12, "emvi : { agc TRUE, duplex FALSE }", &u_ggs_analog_channel::emvi, 1, 0),
    plain_analog(13, "dzh1 : { agc FALSE, duplex TRUE }", &u_ggs_analog_channel::dzh1, 0, 1),
    {6, "dc : { agc TRUE, duplex TRUE }", 0, unchanged_analog},
    {14, "none : NULL", 0, unchanged_analog},
};

// Mirrors the digital test: the return value is checked first, then every byte of the union. The
// channel object is new for each row, so no alternative is left over from the row before. A text
// that does not parse ends the test.
TEST(ProtoVeskDecodeFields, AnalogGgsChannelByType) {
    for (auto const& row : analog_channels) {
        VESKGW::ProtoVeskPacketPayloadGgsChannelSignalingAnalog channel;
        ASSERT_TRUE(ASN1::setFromValueNotation(channel, row.channel)) << row.channel;
        auto u = stale_value<u_ggs_analog_channel>();
        EXPECT_EQ(ProtoVeskDecodeGGSAnalogChannelASN(&u, channel, row.type), row.result)
            << row.channel;
        auto want = stale_value<u_ggs_analog_channel>();
        row.expect(want);
        EXPECT_EQ(byte_diff(u, want), "") << row.channel;
    }
}

} // namespace
