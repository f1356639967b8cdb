// Every field of the unit messages as the controller reads it: each record field carries a
// value of its own, so a field written from a neighbour of the same type shows by name.

#include "Fields.h"

#include "radio/serial/ProtoVeskEncodeASN.h"
#include "radio/serial/UnitBus.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

using namespace vesk_test;
using VESKGW::ProtoVeskPacket;

namespace {

// "path: got X, want Y" for each field that differs.
std::string diff(Fields const& got, Fields const& want) {
    // The text stays empty when both maps agree, so the tests compare the result with "" and a
    // failure prints the differing paths themselves.
    std::string out;
    // Captures out by reference, so each call appends one line. The values arrive as C strings
    // because a side that lacks the path passes the literal "nothing" in place of a stored value.
    auto report = [&](std::string const& path, char const* g, char const* w) {
        out += path + ": got " + g + ", want " + w + "\n";
    };
    // The first pass goes by the wanted paths and reports those that are absent or hold another
    // value. It can't see a path that exists only in got, which is why a second pass follows.
    for (auto const& [path, value] : want) {
        auto const it = got.find(path);
        if (it == got.end())
            report(path, "nothing", value.c_str());
        else if (it->second != value)
            report(path, it->second.c_str(), value.c_str());
    }
    // Only paths unknown to want are reported here. A path present on both sides with different
    // values was handled above, so it doesn't appear twice.
    for (auto const& [path, value] : got)
        if (want.count(path) == 0)
            report(path, value.c_str(), "nothing");
    return out;
}

// The record of a unit message with a header whose fields all differ.
s_data_cmd unit(u16 id, u8 version, u8 mode) {
    // Starting from empty braces lets a row set just the values it cares about. The FALSE, 0 and
    // "0.000000" lines expected in the tables rest on this for whatever a row leaves alone.
    s_data_cmd r{};
    r.msgID = id;
    // The top bit is set on purpose: 0x80000001 is 2147483649, and packet_fields expects it as the
    // signed 32-bit value 2147483649 - 4294967296 = -2147483647.
    r.msgSeqNum = 0x80000001u;
    // A fixed number with no relation to the size of the payload that a row fills in. The packet
    // is expected to repeat 23 for each message, so the length must come from the header.
    r.msgLength = 23;
    r.stateMaster = 7;
    r.stateProtocol = version;
    r.stateMode = mode;
    // The threshold 0x3000 parts the two unit kinds by message id. packet_fields repeats the same
    // test to expect "ali" for address 3 and "dli" for address 2, so both places must change
    // together.
    r.srcAddr = id >= 0x3000 ? 3 : 2;
    // The source channel is 5 and the destination channel 6, so an exchange of the two would show
    // in the comparison.
    r.srcChannel = 5;
    r.dstAddr = PROTO_ADDR_RGW;
    r.dstChannel = 6;
    return r;
}

// Indexed directly by the version value from the row, so a version beyond the two names here would
// read past the array. A new version needs its name added in the position of its value.
char const* const version_names[] = {"protocol-v1", "protocol-v2"};
// Indexed by the raw mode value of the row, so the order of the names is part of the expectation
// and must follow the values of the PROTO_STATE constants used by the tables.
char const* const mode_names[] = {"none", "radio", "ggs", "dcon", "lce"};

// The packet fields that the header above must give, under the message's alternative.
Fields packet_fields(u16 id, u8 version, u8 mode, std::string const& alternative,
                     char const* payload) {
    // Keeps the part before the first dot: "dli-keep-alive.radio-v1" gives "dli-keep-alive".
    // Without a dot, find returns npos and substr yields the whole string, as for "dli-set-id".
    std::string const message = alternative.substr(0, alternative.find('.'));
    // These lines mirror the constants written by unit(), with an empty prefix because the header
    // fields sit at the top level of the packet. Changing a constant there means changing it here
    // as well.
    Fields want = fields("", R"(
        msgLength 23
        msgSeqNum -2147483647
        stateMaster 7
        srcChannel 5
        dstAddr rgw
        dstChannel 6)");
    // The message id is expected under the same name as the payload alternative, so one string in
    // the row checks both the id and the choice of payload.
    want["msgID"] = message;
    want["stateProtocol"] = version_names[version];
    want["stateMode"] = mode_names[mode];
    want["srcAddr"] = id >= 0x3000 ? "ali" : "dli";
    // Payload lines are written relative to the alternative. With "dli-set-id" and the line "id
    // 65", the expected entry is payload.dli-set-id.id with the value 65.
    for (auto const& [path, value] : fields("payload." + alternative, payload))
        want[path] = value;
    return want;
}

// One encoding case: the header inputs, a step that fills the record, and the expected result as
// text. Version and mode are stored per row because the same message id leads to different
// alternatives, for example radio-v1, ggs-v1 and radio-v2 for the digital keep-alive.
struct Row {
    char const* what;
    u16 id;
    u8 version;
    u8 mode;
    char const* alternative; // the message's payload alternative and the path below it
    // Runs on the record that unit() returned, so the header is already in place and a row only
    // has to write the part that belongs to its message.
    std::function<void(s_data_cmd&)> fill;
    // The text "-" has a second meaning: the encoder must return false for this row. Other texts
    // require it to return true.
    char const* payload; // "path value" lines under the alternative
};

// For cases that need nothing beyond the header, such as the link error message, whose payload is
// NULL. The flag groups use it too, when no count or enable has to be set first.
auto const none = [](s_data_cmd&) {};

// Short names keep each table row on few lines. Their values also serve as indexes into
// version_names and mode_names.
u8 const V1 = PROTO_VERSION_1, V2 = PROTO_VERSION_2;
u8 const RADIO = PROTO_STATE_RADIO, GGS = PROTO_STATE_GGS, DCON = PROTO_STATE_DCON;

// Copies the values one byte at a time and doesn't check the room at the target, so the caller
// must keep the list within the array. Many rows pass more values than the size they declare, to
// show that the size field and not the content ends the expected list.
void put(u8* bytes, std::initializer_list<int> values) {
    // The list holds int so that characters and values up to 255 can be written without a cast at
    // each use. The cast below keeps the low eight bits.
    for (int v : values)
        *bytes++ = static_cast<u8>(v);
}

// The columns are the name for failure output, message id, version, mode, alternative, fill step
// and expected fields. Since diff also reports unexpected paths, a row must list the complete
// payload, including the fields that stay FALSE or 0. Adding a field to a message therefore means
// adding a line to each row that covers it.
Row const rows[] = {
    {"digital id", DLI_SET_ID, V1, RADIO, "dli-set-id", [](s_data_cmd& r) { r.id.id = 65; },
     "id 65"},
    {"analog id", ALI_SET_ID, V1, RADIO, "ali-set-id", [](s_data_cmd& r) { r.id.id = 66; },
     "id 66"},
    {"digital keep-alive v1 radio", DLI_KEEP_ALIVE, V1, RADIO, "dli-keep-alive.radio-v1",
     [](s_data_cmd& r) {
         r.rd_keep_alive.id = 17;
         // With a count of one, only channels[0] is expected. A further channel in the packet
         // would be reported as a path that nobody wanted.
         r.rd_keep_alive.channels_count = 1;
         // A flag of 2 is expected as TRUE, so what counts is being non-zero, not being equal to
         // 1. The sql flag below uses plain 1.
         r.rd_keep_alive.channels[0].flag_ptt = 2;
         r.rd_keep_alive.channels[0].flag_sql = 1;
     },
     R"(
        id 17
        channels[0].rc FALSE
        channels[0].ptt TRUE
        channels[0].ptt-selcall FALSE
        channels[0].self-hear FALSE
        channels[0].receiver FALSE
        channels[0].bss FALSE
        channels[0].detected-rx FALSE
        channels[0].detected-tx FALSE
        channels[0].sql TRUE
        channels[0].rc-line-state FALSE)"},
    {"digital keep-alive v1 ggs", DLI_KEEP_ALIVE, V1, GGS, "dli-keep-alive.ggs-v1",
     [](s_data_cmd& r) { r.gd_keep_alive.id = 18; }, "id 18"},
    {"digital keep-alive v1 dcon", DLI_KEEP_ALIVE, V1, DCON, "dli-keep-alive.dcon-v1",
     [](s_data_cmd& r) { r.dcon_dig_keep_alive.id = 19; }, "id 19"},
    {"digital keep-alive v2 radio", DLI_KEEP_ALIVE, V2, RADIO, "dli-keep-alive.radio-v2",
     [](s_data_cmd& r) { r.rd_v2_keep_alive.id = 20; }, "id 20"},
    {"digital keep-alive v2 ggs", DLI_KEEP_ALIVE, V2, GGS, "dli-keep-alive.ggs-v2",
     [](s_data_cmd& r) { r.gd_keep_alive.id = 21; }, "id 21"},
    {"digital keep-alive v2 dcon", DLI_KEEP_ALIVE, V2, DCON, "dli-keep-alive", none, "-"},
    {"analog keep-alive v1 radio", ALI_KEEP_ALIVE, V1, RADIO, "ali-keep-alive.radio-v1",
     [](s_data_cmd& r) {
         r.ra_keep_alive.id = 22;
         r.ra_keep_alive.channels_count = 1;
         r.ra_keep_alive.channels[0].flag_self_hear = 1;
         // Again a value other than 1, here 3, that must still arrive as TRUE.
         r.ra_keep_alive.channels[0].flag_rs_error = 3;
     },
     R"(
        id 22
        channels[0].ptt FALSE
        channels[0].self-hear TRUE
        channels[0].radio-power FALSE
        channels[0].radio-reserv FALSE
        channels[0].detected-rx FALSE
        channels[0].detected-tx FALSE
        channels[0].sql FALSE
        channels[0].rs-tx FALSE
        channels[0].rs-error TRUE)"},
    {"analog keep-alive v1 ggs", ALI_KEEP_ALIVE, V1, GGS, "ali-keep-alive.ggs-v1",
     [](s_data_cmd& r) { r.ga_keep_alive.id = 23; }, "id 23"},
    {"analog keep-alive v2 radio", ALI_KEEP_ALIVE, V2, RADIO, "ali-keep-alive.radio-v2",
     [](s_data_cmd& r) { r.ra_v2_keep_alive.id = 24; }, "id 24"},
    {"analog keep-alive v2 ggs", ALI_KEEP_ALIVE, V2, GGS, "ali-keep-alive.ggs-v2",
     [](s_data_cmd& r) { r.ga_keep_alive.id = 25; }, "id 25"},
    {"digital unit configuration", DLI_GET_CONFIG, V1, RADIO, "dli-get-config",
     [](s_data_cmd& r) {
         // The versions need more than one byte and have unequal halves: 258 is 0x0102 and 772 is
         // 0x0304. Cutting them to eight bits or exchanging their bytes would give another number,
         // and the different values expose two fields that trade places.
         r.gateway_config = {17, 2, 258, 772, 1286, 1800, 2100, 2600};
     },
     R"(
        id 17
        channels-count 2
        major-version 258
        minor-version 772
        major-boot-version 1286
        minor-boot-version 1800
        major-sub-system-version 2100
        minor-sub-system-version 2600)"},
    {"analog unit configuration", ALI_GET_CONFIG, V2, GGS, "ali-get-config",
     [](s_data_cmd& r) {
         // 65535 is the largest 16-bit value and is expected unchanged, so this field is read as
         // unsigned. A signed reading would give -1.
         r.gateway_config = {33, 1, 1, 2, 3, 4, 5, 65535};
     },
     R"(
        id 33
        channels-count 1
        major-version 1
        minor-version 2
        major-boot-version 3
        minor-boot-version 4
        major-sub-system-version 5
        minor-sub-system-version 65535)"},
    {"number", DLI_SET_NUMBER, V1, RADIO, "dli-set-number",
     [](s_data_cmd& r) { r.number.number = 77; }, "number 77"},
    {"bss quality", DLI_RAD_BSS_QUAL, V1, RADIO, "dli-rad-bss-qual",
     [](s_data_cmd& r) {
         r.rd_bss.channel = 3;
         // The number travels as text with six decimals. The nearest float to 12345.678 is
         // 12345.677734375, which explains the expected "12345.677734".
         r.rd_bss.snr = 12345.678f;
     },
     R"(
        channel 3
        snr "12345.677734")"},
    {"link error", DLI_RAD_LINK_ERR, V1, RADIO, "dli-rad-link-err", none, "NULL"},
    {"select channel", DLI_RAD_SELECT_CHANNEL, V1, RADIO, "dli-rad-select-channel",
     [](s_data_cmd& r) { r.select_channel = {4, 5, 6}; },
     R"(
        channel 4
        select-interface 5
        select-channel 6)"},
    {"digital debug", DLI_DEBUG, V1, RADIO, "dli-debug",
     [](s_data_cmd& r) {
         // Four characters are written but the size says three, so the expected text is "abc". If
         // the encoder went by the content, the 'd' would show up.
         r.debug.msg_size = 3;
         put(r.debug.msg, {'a', 'b', 'c', 'd'});
     },
     R"(payload "abc")"},
    {"analog debug", ALI_DEBUG, V1, RADIO, "ali-debug",
     [](s_data_cmd& r) {
         r.debug.msg_size = 2;
         put(r.debug.msg, {'x', 'y', 'z'});
     },
     R"(payload "xy")"},
    {"digital test keep-alive", DLI_TEST_KEEP_ALIVE, V1, RADIO, "dli-test-keep-alive",
     [](s_data_cmd& r) { r.tst_keep_alive = {9, 10}; },
     R"(
        id 9
        test-mode 10)"},
    {"analog test keep-alive", ALI_TEST_KEEP_ALIVE, V1, RADIO, "ali-test-keep-alive",
     [](s_data_cmd& r) { r.tst_keep_alive = {11, 12}; },
     R"(
        id 11
        test-mode 12)"},
    {"digital ggs command", DLI_GGS_COMMAND, V1, GGS, "dli-ggs-command",
     [](s_data_cmd& r) {
         r.ggs_command.channel = 1;
         r.ggs_command.ggs_type_call = 4;
         r.ggs_command.command = 2;
         // Three of the four bytes count, so the trailing 10 must not appear. The 200 among them
         // checks that a byte above 127 stays positive.
         r.ggs_command.param_size = 3;
         put(r.ggs_command.param, {7, 200, 9, 10});
     },
     R"(
        channel 1
        ggs-type-call fxo
        command call
        param[0] 7
        param[1] 200
        param[2] 9)"},
    {"analog ggs command", ALI_GGS_COMMAND, V1, GGS, "ali-ggs-command",
     [](s_data_cmd& r) {
         r.ggs_command.channel = 0;
         // The call type is expected by name: 13 gives dzh1 here, while 4 gives fxo in the row
         // above. Command 1 likewise reads as busy, and 2 as call.
         r.ggs_command.ggs_type_call = 13;
         r.ggs_command.command = 1;
         r.ggs_command.param_size = 2;
         put(r.ggs_command.param, {3, 4});
     },
     R"(
        channel 0
        ggs-type-call dzh1
        command busy
        param[0] 3
        param[1] 4)"},
    {"digital ggs state", DLI_GGS_STATE, V1, GGS, "dli-ggs-state",
     [](s_data_cmd& r) { r.gd_state = {2, 3, 64, 1, 0}; },
     R"(
        channel 2
        state calling
        error 64
        detected_rx TRUE
        detected_tx FALSE)"},
    {"analog ggs state", ALI_GGS_STATE, V1, GGS, "ali-ggs-state",
     [](s_data_cmd& r) { r.ggs_state = {1, 4, 128}; },
     R"(
        channel 1
        state unavailable
        error 128)"},
    {"dcon command", DLI_DCON_COMMAND, V1, DCON, "dli-dcon-command",
     [](s_data_cmd& r) {
         r.dcon_dig_command.channel = 5;
         r.dcon_dig_command.type_signal = 1;
         r.dcon_dig_command.command = 1;
         // The third byte, 42, lies beyond this size and is absent from the expected list.
         r.dcon_dig_command.param_size = 2;
         put(r.dcon_dig_command.param, {40, 41, 42});
     },
     R"(
        channel 5
        type-signal ats-qsig
        command busy
        param[0] 40
        param[1] 41)"},
    {"dcon state", DLI_DCON_STATE, V1, DCON, "dli-dcon-state",
     [](s_data_cmd& r) { r.dcon_dig_state = {3, 1, 2, 32, 0, 5}; },
     R"(
        channel 3
        type-signal ats-qsig
        state call
        error 32
        detected_rx FALSE
        detected_tx TRUE)"},
    {"digital radio command selCh", DLI_RAD_COMMAND, V2, RADIO, "dli-rad-command",
     [](s_data_cmd& r) {
         r.rad_dig_command.channel = 2;
         // The command number picks the payload alternative as well as the command name. 14 leads
         // to selCh, and the pair below it is expected as interface 3 and channel 4, in that
         // order.
         r.rad_dig_command.command = 14;
         r.rad_dig_command.select_channel = {3, 4};
     },
     R"(
        channel 2
        command selCh
        payload.selCh.select-interface 3
        payload.selCh.select-channel 4)"},
    {"digital radio command bssScore", DLI_RAD_COMMAND, V2, RADIO, "dli-rad-command",
     [](s_data_cmd& r) {
         r.rad_dig_command.channel = 1;
         // Command 64 leads to bssScore, whose snr is text like the other float fields. -0.25 is
         // exact in binary, so the expected "-0.250000" involves no rounding.
         r.rad_dig_command.command = 64;
         r.rad_dig_command.bss.snr = -0.25f;
     },
     R"(
        channel 1
        command bssScore
        payload.bssScore.snr "-0.250000")"},
    {"digital radio command sqlOn", DLI_RAD_COMMAND, V2, RADIO, "dli-rad-command",
     [](s_data_cmd& r) {
         r.rad_dig_command.channel = 3;
         // Commands 65 and 66 carry no parameters. Their alternative is still expected to be
         // chosen, with NULL as its content, so the controller can tell sqlOn from sqlOff by the
         // payload too.
         r.rad_dig_command.command = 65;
     },
     R"(
        channel 3
        command sqlOn
        payload.sqlOn NULL)"},
    {"digital radio command sqlOff", DLI_RAD_COMMAND, V2, RADIO, "dli-rad-command",
     [](s_data_cmd& r) {
         r.rad_dig_command.channel = 4;
         r.rad_dig_command.command = 66;
     },
     R"(
        channel 4
        command sqlOff
        payload.sqlOff NULL)"},
    {"digital radio state bits", DLI_RAD_STATE, V2, RADIO, "dli-rad-state",
     [](s_data_cmd& r) {
         r.rad_dig_state.channel = 5;
         // Type 0 selects the state bits. The nine bits expected here leave out the sql flag that
         // the digital keep-alive reports, so the two lists can't be shared.
         r.rad_dig_state.type = 0;
         r.rad_dig_state.state.flag_bss = 1;
         // Set to 9 and expected as TRUE, which repeats the non-zero rule for the state message.
         r.rad_dig_state.state.flag_rc_line_state = 9;
     },
     R"(
        channel 5
        type stateBits
        payload.stateBits.rc FALSE
        payload.stateBits.ptt FALSE
        payload.stateBits.ptt-selcall FALSE
        payload.stateBits.self-hear FALSE
        payload.stateBits.receiver FALSE
        payload.stateBits.bss TRUE
        payload.stateBits.detected-rx FALSE
        payload.stateBits.detected-tx FALSE
        payload.stateBits.rc-line-state TRUE)"},
    {"digital radio state selCh", DLI_RAD_STATE, V2, RADIO, "dli-rad-state",
     [](s_data_cmd& r) {
         r.rad_dig_state.channel = 6;
         // The state message uses the same number for selCh as the radio command does, 14, but
         // takes it from its type field.
         r.rad_dig_state.type = 14;
         r.rad_dig_state.select_channel = {7, 8};
     },
     R"(
        channel 6
        type selCh
        payload.selCh.select-interface 7
        payload.selCh.select-channel 8)"},
    {"analog radio command rs485Cmd", ALI_RAD_COMMAND, V2, RADIO, "ali-rad-command",
     [](s_data_cmd& r) {
         r.rad_analog_command.channel = 1;
         r.rad_analog_command.command = 128;
         // The size covers two of the three bytes: 0xA1 is 161 and 0xB2 is 178, while 0xC3 is left
         // out.
         r.rad_analog_command.rs485_status.payload_size = 2;
         put(r.rad_analog_command.rs485_status.payload, {0xA1, 0xB2, 0xC3});
     },
     R"(
        channel 1
        command rs485Cmd
        payload.rs485Cmd.payload[0] 161
        payload.rs485Cmd.payload[1] 178)"},
    {"analog radio command sqlOn", ALI_RAD_COMMAND, V2, RADIO, "ali-rad-command",
     [](s_data_cmd& r) {
         r.rad_analog_command.channel = 2;
         // The analog numbering is separate from the digital one: sqlOn is 129 here and 65 there,
         // sqlOff is 130 here and 66 there.
         r.rad_analog_command.command = 129;
     },
     R"(
        channel 2
        command sqlOn
        payload.sqlOn NULL)"},
    {"analog radio command sqlOff", ALI_RAD_COMMAND, V2, RADIO, "ali-rad-command",
     [](s_data_cmd& r) {
         r.rad_analog_command.channel = 3;
         r.rad_analog_command.command = 130;
     },
     R"(
        channel 3
        command sqlOff
        payload.sqlOff NULL)"},
    {"analog radio state bits", ALI_RAD_STATE, V2, RADIO, "ali-rad-state",
     [](s_data_cmd& r) {
         r.rad_analog_state.channel = 4;
         r.rad_analog_state.type = 0;
         // The analog state has an attach bit that the analog keep-alive lacks, and no sql bit.
         // Raising attach and rs-tx puts TRUE near both ends of the list, so a shift by one
         // position would show.
         r.rad_analog_state.state.flag_attach = 1;
         r.rad_analog_state.state.flag_rs_tx = 1;
     },
     R"(
        channel 4
        type stateBits
        payload.stateBits.attach TRUE
        payload.stateBits.ptt FALSE
        payload.stateBits.self-hear FALSE
        payload.stateBits.radio-power FALSE
        payload.stateBits.radio-reserv FALSE
        payload.stateBits.detected-rx FALSE
        payload.stateBits.detected-tx FALSE
        payload.stateBits.rs-tx TRUE
        payload.stateBits.rs-error FALSE)"},
    {"rs485 status", ALI_RAD_RS485_STS, V1, RADIO, "ali-rad-rs485-sts",
     [](s_data_cmd& r) {
         // The bytes 0 and 255 are the two ends of the range, and a zero must not end the list
         // early. The fourth byte, 18, is beyond the size.
         r.ra_rs485_status.payload_size = 3;
         put(r.ra_rs485_status.payload, {0, 255, 17, 18});
     },
     R"(
        payload[0] 0
        payload[1] 255
        payload[2] 17)"},
    {"digital hardware state", DLI_HW_STATE, V1, RADIO, "dli-hw-state",
     [](s_data_cmd& r) {
         // Each array has a different index raised, so mixing up the power, codec and line arrays
         // or their indexes would turn the wrong field TRUE. The value 4 below again stands for a
         // plain TRUE.
         r.dhw_state.fault_power[1] = 1;
         r.dhw_state.fault_codec[2] = 1;
         r.dhw_state.fault_line[0] = 4;
     },
     R"(
        fault-power-master FALSE
        fault-power-slave TRUE
        fault-codec-2wire-line0 FALSE
        fault-codec-2wire-line1 FALSE
        fault-codec-2wire-line2 TRUE
        fault-line-2wire-line0 TRUE
        fault-line-2wire-line1 FALSE
        fault-line-2wire-line2 FALSE)"},
    {"analog hardware state", ALI_HW_STATE, V1, RADIO, "ali-hw-state",
     [](s_data_cmd& r) {
         // 0x1234 is 4660 in decimal and has two different bytes, so a lost or exchanged byte
         // changes the result.
         r.ahw_state.processor_load = 0x1234;
         r.ahw_state.voltage_primary_power = 11;
         r.ahw_state.voltage_secondary_power = 12;
         r.ahw_state.fault_power[0] = 1;
         // Index 1 is the second fault of the first interface and not the first fault of the
         // second one, hence fault2-interface1. The array runs through both faults of an interface
         // before it goes on to the next.
         r.ahw_state.fault_interface[1] = 1;
         // Index 12 is the last sound entry and is expected as spi, while index 0 of the other
         // array gives rtx1. Using opposite ends also tells the lose and fault arrays apart.
         r.ahw_state.lose_sound[12] = 1;
         r.ahw_state.fault_sound[0] = 1;
     },
     R"(
        processor-load 4660
        voltage-primary-power 11
        voltage-secondary-power 12
        fault-power1 TRUE
        fault-power2 FALSE
        fault1-interface1 FALSE
        fault1-interface2 FALSE
        fault2-interface1 TRUE
        fault2-interface2 FALSE
        lose-sound-rtx1 FALSE
        lose-sound-rr1 FALSE
        lose-sound-rc1 FALSE
        lose-sound-rrx1 FALSE
        lose-sound-rtx2 FALSE
        lose-sound-rr2 FALSE
        lose-sound-rc2 FALSE
        lose-sound-rrx2 FALSE
        lose-sound-rdoc1 FALSE
        lose-sound-rdoc2 FALSE
        lose-sound-rsh FALSE
        lose-sound-mux FALSE
        lose-sound-spi TRUE
        fault-sound-rtx1 TRUE
        fault-sound-rr1 FALSE
        fault-sound-rc1 FALSE
        fault-sound-rrx1 FALSE
        fault-sound-rtx2 FALSE
        fault-sound-rr2 FALSE
        fault-sound-rc2 FALSE
        fault-sound-rrx2 FALSE
        fault-sound-rdoc1 FALSE
        fault-sound-rdoc2 FALSE
        fault-sound-rsh FALSE
        fault-sound-mux FALSE
        fault-sound-spi FALSE)"},
    {"line information 1", DLI_SET_INFO, V1, RADIO, "dli-set-info",
     [](s_data_cmd& r) {
         // The request code is one ahead of the line in the expected name: 1 gives Line0 and 3, in
         // the next row, gives Line2.
         r.digital_set_info.request_code = 1;
         r.digital_set_info.echo_power.power = 0.5f;
     },
     R"(
        request-code infoRcEchoEstimate2WireLine0
        data.power.power "0.500000")"},
    {"line information 3", DLI_SET_INFO, V1, RADIO, "dli-set-info",
     [](s_data_cmd& r) {
         r.digital_set_info.request_code = 3;
         // A negative power must keep its sign in the text form.
         r.digital_set_info.echo_power.power = -3.5f;
     },
     R"(
        request-code infoRcEchoEstimate2WireLine2
        data.power.power "-3.500000")"},
    // A reply of 18 bytes is read both as file-start and as file-load information.
    {"digital P1 reply", DLI_SERVER_P1, V1, RADIO, "dli-server-p1",
     [](s_data_cmd& r) {
         // The 18 bytes split into command 2, session 4, result 2 and acknowledged command 2,
         // which leaves 8. Those 8 bytes are read twice: file-start takes the first 4 as two
         // 16-bit numbers, and file-load takes all 8 as two 32-bit numbers.
         r.p1.payload_size = 18;
         // Numbers are read low byte first, so 0x78 0x56 0x34 0x12 is 0x12345678 = 305419896.
         // Bytes 0x00 0x04 give a block size of 1024 and 0x32 0x00 a delay of 50. The same four
         // bytes read as one number give 0x00320400 = 3277824, the data-processed value.
         put(r.p1.payload, {0x01, 0x20, 0x78, 0x56, 0x34, 0x12, 0x02, 0x00, 0x02, 0x10, 0x00,
                            0x04, 0x32, 0x00, 0x05, 0x00, 0x00, 0x00});
     },
     R"(
        command p1-srv-ack
        session 305419896
        payload.p1-srv-ack.result p1-srv-sts-fileload-err
        payload.p1-srv-ack.ack-command p1-cln-file-start
        payload.p1-srv-ack.payload.p1-file-start.block-size 1024
        payload.p1-srv-ack.payload.p1-file-start.block-delay 50
        payload.p1-srv-ack.payload.p1-file-load.data-processed 3277824
        payload.p1-srv-ack.payload.p1-file-load.block-number 5)"},
    {"analog P1 reply", ALI_SERVER_P1, V1, RADIO, "ali-server-p1",
     [](s_data_cmd& r) {
         // Ten bytes end right after the acknowledged command, so nothing remains for a nested
         // payload and none is expected.
         r.p1.payload_size = 10;
         put(r.p1.payload, {0x01, 0x20, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x10});
     },
     R"(
        command p1-srv-ack
        session 2
        payload.p1-srv-ack.result p1-srv-sts-success
        payload.p1-srv-ack.ack-command p1-cln-load-commit)"},

    // Configurations.
    {"digital radio v1", DLI_SET_CONFIG, V1, RADIO, "dli-set-config.radio-v1",
     [](s_data_cmd& r) {
         auto& c = r.rd_config;
         c.channels_count = 1;
         auto& ch = c.channels[0];
         // This and the next three numbers are 0x0101, 0x0202, 0x0303 and 0x0404. A cut to eight
         // bits would turn them into 1, 2, 3 and 4, which the expected lines would reject.
         ch.radio_type = 257;
         ch.radio_conn = 514;
         ch.rc_state = 771;
         ch.radio_call = 1028;
         ch.flag_rc_mode = 1;
         ch.flag_sql_prio = 1;
         ch.flag_agc_rx = 1;
         // Despite its prefix this one isn't a BOOLEAN: the packet is expected to carry the number
         // 9.
         ch.flag_wire = 9;
         ch.snr = 12.5f;
         // The unsigned record value is expected as signed: 0x80000005 is 2147483653, and minus
         // 4294967296 that gives -2147483643. The 70000 for the other direction needs more than 16
         // bits.
         ch.delay_rx = 0x80000005u;
         ch.delay_tx = 70000;
         ch.vad_timeout = 300;
         ch.vad_window = 400;
         ch.vad_det_level = 11;
         // The signal and detector levels are negative and differ, so both a lost sign and an
         // exchange of the two would show.
         ch.signal_level = -20;
         ch.detector_level = -30;
         // Two line entries are expected although only one channel is configured, so the lines
         // don't follow channels_count.
         c.line_config[0] = {1, 0.5f};
         c.line_config[1] = {0, 1.25f};
     },
     R"(
        channels[0].radio-type 257
        channels[0].radio-conn 514
        channels[0].rc-state 771
        channels[0].radio-call 1028
        channels[0].rc-mode TRUE
        channels[0].ptt-prio FALSE
        channels[0].sql-prio TRUE
        channels[0].agc-rx TRUE
        channels[0].wire 9
        channels[0].snr "12.500000"
        channels[0].delay-rx-from-radio -2147483643
        channels[0].delay-tx-to-radio 70000
        channels[0].vad-timeout 300
        channels[0].vad-window 400
        channels[0].vad-detector-level 11
        channels[0].signal-level -20
        channels[0].detector-level -30
        channels[0].noise-gate FALSE
        lines.lines[0].line-control TRUE
        lines.lines[0].line-echo-threshold "0.500000"
        lines.lines[1].line-control FALSE
        lines.lines[1].line-echo-threshold "1.250000")"},
    {"digital radio v2", DLI_SET_CONFIG, V2, RADIO, "dli-set-config.radio-v2",
     [](s_data_cmd& r) {
         auto& c = r.rd_v2_config;
         c.channels_count = 1;
         auto& ch = c.channels[0];
         // 0x100 has an empty low byte. The channel is still expected as enabled, so the whole
         // value must be tested against zero, as a cut to eight bits would switch it off.
         ch.enable = 0x100;
         ch.flag_ptt_prio = 1;
         ch.flag_ng = 1;
         ch.flag_wire = 2;
         ch.snr = -7.75f;
         ch.delay_rx = 81;
         ch.delay_tx = 82;
         ch.radio_call = 1283;
         ch.rc_state = 1284;
         ch.vad_timeout = 1285;
         ch.vad_window = 1286;
         ch.vad_det_level = 87;
         // The record sets the detector level before the signal level, while the expected lines
         // name the signal level first. The values -88 and -89 are tied to their names, so an
         // encoder that copied by position would fail.
         ch.detector_level = -88;
         ch.signal_level = -89;
         // The three gains are expected in the v2 channel only; the v1 row above has no such
         // lines.
         ch.gain_tx = 90;
         ch.gain_rx = 91;
         ch.gain_sh = 92;
         c.line_config[0] = {0, 2.5f};
         c.line_config[1] = {1, 3.0f};
     },
     R"(
        channels[0].enable TRUE
        channels[0].rc-mode FALSE
        channels[0].ptt-prio TRUE
        channels[0].sql-prio FALSE
        channels[0].agc-rx FALSE
        channels[0].wire 2
        channels[0].snr "-7.750000"
        channels[0].delay-rx-from-radio 81
        channels[0].delay-tx-to-radio 82
        channels[0].radio-call 1283
        channels[0].rc-state 1284
        channels[0].vad-timeout 1285
        channels[0].vad-window 1286
        channels[0].vad-detector-level 87
        channels[0].signal-level -89
        channels[0].detector-level -88
        channels[0].gain-tx 90
        channels[0].gain-rx 91
        channels[0].gain-sh 92
        channels[0].noise-gate TRUE
        lines.lines[0].line-control FALSE
        lines.lines[0].line-echo-threshold "2.500000"
        lines.lines[1].line-control TRUE
        lines.lines[1].line-echo-threshold "3.000000")"},
    {"digital ggs v1", DLI_SET_CONFIG, V1, GGS, "dli-set-config.ggs-v1",
     [](s_data_cmd& r) {
         auto& c = r.gd_config;
         // In v1 the wire belongs to the whole configuration. The v2 row below sets it per channel
         // instead.
         c.wire = 3;
         c.channels_count = 2;
         c.channels[0].ggs_type_call = 6;
         // The record order is ec, agc, duplex, whereas the expected lines give ec, duplex, agc.
         // No delay is supplied for this type, and delay-rx is expected as 0.
         c.channels[0].channel.mb = {1, 0, 0, 310, 320, 33};
         // 14 has no name of its own, so the type is expected as the bare number and the channel
         // falls to none with NULL.
         c.channels[1].ggs_type_call = 14;
         c.line_config[0] = {1, 4.5f};
         c.line_config[1] = {1, 5.5f};
     },
     R"(
        wire 3
        channels[0].ggs-type-call mb
        channels[0].channel.mb.ec TRUE
        channels[0].channel.mb.duplex FALSE
        channels[0].channel.mb.agc FALSE
        channels[0].channel.mb.vad-timeout 310
        channels[0].channel.mb.vad-window 320
        channels[0].channel.mb.vad-detector-level 33
        channels[0].channel.mb.delay-rx 0
        channels[1].ggs-type-call 14
        channels[1].channel.none NULL
        lines.lines[0].line-control TRUE
        lines.lines[0].line-echo-threshold "4.500000"
        lines.lines[1].line-control TRUE
        lines.lines[1].line-echo-threshold "5.500000")"},
    {"digital ggs v2", DLI_SET_CONFIG, V2, GGS, "dli-set-config.ggs-v2",
     [](s_data_cmd& r) {
         auto& c = r.gd_v2_config;
         c.channels_count = 2;
         auto& on = c.channels[0];
         on.enable = 1;
         on.wire = 4;
         on.ggs_type_call = 3;
         on.gain_tx = 21;
         on.gain_rx = 22;
         on.channel.voice = {0, 1, 0, 330, 340, 35, -5};
         // Enable stays 0 here while wire, type and gains are filled. The expected channel has 0
         // and none throughout, so the settings of a disabled channel must be left out and must
         // not leak into the packet. The channel itself still takes its place in the list.
         auto& off = c.channels[1];
         off.wire = 5;
         off.ggs_type_call = 2;
         off.gain_tx = 23;
         off.gain_rx = 24;
     },
     R"(
        channels[0].enable TRUE
        channels[0].wire 4
        channels[0].ggs-type-call voice
        channels[0].channel.voice.ec FALSE
        channels[0].channel.voice.duplex FALSE
        channels[0].channel.voice.agc TRUE
        channels[0].channel.voice.vad-timeout 330
        channels[0].channel.voice.vad-window 340
        channels[0].channel.voice.vad-detector-level 35
        channels[0].channel.voice.delay-rx -5
        channels[0].gain-tx 21
        channels[0].gain-rx 22
        channels[1].enable FALSE
        channels[1].wire 0
        channels[1].ggs-type-call none
        channels[1].channel.none NULL
        channels[1].gain-tx 0
        channels[1].gain-rx 0
        lines.lines[0].line-control FALSE
        lines.lines[0].line-echo-threshold "0.000000"
        lines.lines[1].line-control FALSE
        lines.lines[1].line-echo-threshold "0.000000")"},
    {"dcon v1", DLI_SET_CONFIG, V1, DCON, "dli-set-config.dcon-v1",
     [](s_data_cmd& r) {
         auto& c = r.dcon_dig_config;
         // The channel without a signal type sits between two that have one, which checks that
         // each type chooses its own alternative and that entries aren't skipped or shifted.
         c.channels_count = 3;
         c.channels[0].type_signal = 1;
         c.channels[1].type_signal = 0;
         c.channels[2].type_signal = 1;
     },
     R"(
        channels[0].type-signal ats-qsig
        channels[0].channel.ats-qsig NULL
        channels[1].type-signal none
        channels[1].channel.none NULL
        channels[2].type-signal ats-qsig
        channels[2].channel.ats-qsig NULL)"},
    {"digital v2 dcon", DLI_SET_CONFIG, V2, DCON, "dli-set-config", none, "-"},
    {"analog radio v1", ALI_SET_CONFIG, V1, RADIO, "ali-set-config.radio-v1",
     [](s_data_cmd& r) {
         auto& c = r.ra_config;
         c.channels_count = 1;
         auto& ch = c.channels[0];
         ch.radio_type = 273;
         ch.radio_conn = 546;
         ch.flag_agc1_tx_state = 1;
         ch.flag_mixer_doc_state = 1;
         // After the baud rate come codes, not the quantities themselves: data bits 3 means bits8,
         // parity 2 even, stop bits 1 bits2 and mode 0 rs485-halfduplex. The analog radio v2 row
         // uses other codes for each of the four.
         ch.uart_config = {115200, 3, 2, 1, 0};
         c.gains_count = 3;
         // gain[0] holds the ids and gain[1] the values that belong to them by position, so id 1
         // goes with 100. The ids are expected by name: 1 is rr1, 10 is rsh and 255 is fake.
         put(c.gain[0], {1, 10, 255});
         put(c.gain[1], {100, 110, 120});
         c.pattern_size = 4;
         put(c.pattern, {1, 2, 3, 250});
     },
     R"(
        channels[0].radio-type 273
        channels[0].radio-conn 546
        channels[0].agc1-tx TRUE
        channels[0].agc2-rx FALSE
        channels[0].mixer-doc TRUE
        channels[0].uart-config.baud 115200
        channels[0].uart-config.data-bits bits8
        channels[0].uart-config.parity-bit even
        channels[0].uart-config.stop-bits bits2
        channels[0].uart-config.mode rs485-halfduplex
        gain-id[0] rr1
        gain-id[1] rsh
        gain-id[2] fake
        gain-values[0] 100
        gain-values[1] 110
        gain-values[2] 120
        pattern[0] 1
        pattern[1] 2
        pattern[2] 3
        pattern[3] 250)"},
    {"analog ggs v1", ALI_SET_CONFIG, V1, GGS, "ali-set-config.ggs-v1",
     [](s_data_cmd& r) {
         auto& c = r.ga_config;
         c.wire = 7;
         c.channels_count = 1;
         c.channels[0].ggs_type_call = 4;
         // The analog record starts with agc and then duplex and has no ec. The remaining numbers
         // are pulse make, break and pause, flash, seize, ring detection and ring off, in the
         // order of the expected lines.
         c.channels[0].channel.fxo = {1, 0, 41, 42, 430, 440, 450, 460, 470};
         c.gains_count = 2;
         // In v1 the ids 8 and 9 stand for rdoc1 and rdoc2. The v2 rows expect the same names for
         // 11 and 12, so the numbering depends on the version and one table can't serve both.
         put(c.gain[0], {8, 9});
         put(c.gain[1], {55, 66});
         c.pattern_size = 2;
         put(c.pattern, {12, 13});
     },
     R"(
        wire 7
        channels[0].ggs-type-call fxo
        channels[0].channel.fxo.agc TRUE
        channels[0].channel.fxo.duplex FALSE
        channels[0].channel.fxo.pulse-make 41
        channels[0].channel.fxo.pulse-break 42
        channels[0].channel.fxo.pulse-pause 430
        channels[0].channel.fxo.flash 440
        channels[0].channel.fxo.seize 450
        channels[0].channel.fxo.ring-det 460
        channels[0].channel.fxo.ring-off 470
        gain-id[0] rdoc1
        gain-id[1] rdoc2
        gain-values[0] 55
        gain-values[1] 66
        pattern[0] 12
        pattern[1] 13)"},
    {"analog radio v2", ALI_SET_CONFIG, V2, RADIO, "ali-set-config.radio-v2",
     [](s_data_cmd& r) {
         auto& ch = r.ra_v2_config.channels[0];
         r.ra_v2_config.channels_count = 1;
         // Enable is given as -1 and must count as on, so a test for a value above zero wouldn't
         // do.
         ch.enable = -1;
         ch.flag_agc2_rx_state = 1;
         ch.flag_wire = 3;
         // In v2 the gains and the pattern belong to the channel, each with its own count, where
         // v1 keeps a single set for the whole configuration.
         ch.gains_count = 2;
         put(ch.gain[0], {11, 12});
         put(ch.gain[1], {77, 88});
         ch.pattern_size = 3;
         put(ch.pattern, {5, 6, 7});
         ch.uart_config = {9600, 4, 1, 0, 2};
     },
     R"(
        channels[0].enable TRUE
        channels[0].agc1-tx FALSE
        channels[0].agc2-rx TRUE
        channels[0].mixer-doc FALSE
        channels[0].wire 3
        channels[0].gain-id[0] rdoc1
        channels[0].gain-id[1] rdoc2
        channels[0].gain-values[0] 77
        channels[0].gain-values[1] 88
        channels[0].pattern[0] 5
        channels[0].pattern[1] 6
        channels[0].pattern[2] 7
        channels[0].uart-config.baud 9600
        channels[0].uart-config.data-bits bits9
        channels[0].uart-config.parity-bit odd
        channels[0].uart-config.stop-bits bits1
        channels[0].uart-config.mode rs232)"},
    {"analog ggs v2", ALI_SET_CONFIG, V2, GGS, "ali-set-config.ggs-v2",
     [](s_data_cmd& r) {
         r.ga_v2_config.channels_count = 2;
         auto& on = r.ga_v2_config.channels[0];
         on.enable = 1;
         on.wire = 8;
         on.ggs_type_call = 5;
         on.channel.fxs = {0, 1, 1, 51, 52, 530, 540, 550, 56, 57};
         on.gains_count = 1;
         // Id 12 is rdoc2 in the v2 numbering, and 99 is its gain value.
         put(on.gain[0], {12});
         put(on.gain[1], {99});
         on.pattern_size = 1;
         put(on.pattern, {21});
         // Enable is left at 0, but the wire, the type and both counts are set. The lists are
         // nevertheless expected as {}, so the counts of a disabled channel must be ignored along
         // with its other settings.
         auto& off = r.ga_v2_config.channels[1];
         off.wire = 9;
         off.ggs_type_call = 4;
         off.gains_count = 1;
         off.pattern_size = 1;
     },
     R"(
        channels[0].enable TRUE
        channels[0].wire 8
        channels[0].ggs-type-call fxs
        channels[0].gain-id[0] rdoc2
        channels[0].gain-values[0] 99
        channels[0].pattern[0] 21
        channels[0].channel.fxs.agc FALSE
        channels[0].channel.fxs.duplex TRUE
        channels[0].channel.fxs.pulse-detector TRUE
        channels[0].channel.fxs.pulse-make-det 51
        channels[0].channel.fxs.pulse-break-det 52
        channels[0].channel.fxs.pulse-pause-det 530
        channels[0].channel.fxs.flash-det 540
        channels[0].channel.fxs.seize-det 550
        channels[0].channel.fxs.ring-seq 56
        channels[0].channel.fxs.ring-form 57
        channels[1].enable FALSE
        channels[1].wire 0
        channels[1].ggs-type-call none
        channels[1].gain-id {}
        channels[1].gain-values {}
        channels[1].pattern {}
        channels[1].channel.none NULL)"},
};

// Each row goes through the same path: header, fill step, encoding, then a comparison of the
// flattened packet with the fields built from the row. EXPECT is used rather than ASSERT, so one
// failing row doesn't hide the rows after it, and row.what names the culprit.
TEST(ProtoVeskEncodeFields, EveryFieldOfEveryUnitMessage) {
    for (auto const& row : rows) {
        s_data_cmd r = unit(row.id, row.version, row.mode);
        row.fill(r);
        // A new packet per row keeps fields of an earlier message from reaching this comparison.
        ProtoVeskPacket packet;
        // A payload whose CHOICE stays without alternative has no packet to send.
        EXPECT_EQ(ProtoVeskEncodeASN(r, packet), std::string(row.payload) != "-") << row.what;
        // Runs even when the encoder returned false, so the header fields of such a packet are
        // checked as well.
        EXPECT_EQ(diff(flatten(packet),
                       packet_fields(row.id, row.version, row.mode, row.alternative, row.payload)),
                  "")
            << row.what;
    }
}

// Flags: each one alone set must turn its own BOOLEAN, and only that one, true.
struct Flag {
    // Counted from the start of the member named by the group, and it must address a byte of the
    // flag itself, since the test writes exactly one byte there.
    std::size_t offset; // in the group's member
    std::string path;   // under the group's path
};

// A set of flags that share one record member and one place in the packet. Offsets are used in
// place of member pointers so that flags from different structs can go through one loop that
// writes raw bytes.
struct FlagGroup {
    char const* what;
    u16 id;
    u8 version;
    u8 mode;
    char const* path;   // the alternative and the SEQUENCE that holds the flags
    // Added to the offset of a flag, this gives the byte to raise, counted from the start of
    // s_data_cmd. It must name the same struct that the flag offsets were taken from.
    std::size_t member; // offset in s_data_cmd of the record member that holds them
    // For example sets channels_count to 1, because a channel that isn't counted would have no
    // fields to turn TRUE.
    std::function<void(s_data_cmd&)> fill; // what makes the flags count
    std::vector<Flag> flags;
};

using DigitalAlive = s_rd_keep_alive_channel;
using AnalogAlive = s_ra_keep_alive_channel;
using DigitalBits = s_rad_dig_state_bits;
using AnalogBits = s_rad_analog_state_bits;
using DigitalRadioV2 = s_rd_v2_channel_config;
using AnalogRadio = s_ra_channel_config;
using AnalogRadioV2 = s_ra_v2_channel_config;

// Entries 0 to 12 of the analog unit's sound arrays, in this order.
std::vector<Flag> analog_hw_flags() {
    using Hw = s_analog_hw_state;
    // The interface entries go by interface first and fault second: indexes 0 and 1 belong to
    // interface 1, indexes 2 and 3 to interface 2.
    std::vector<Flag> flags = {{offsetof(Hw, fault_power[0]), "fault-power1"},
                               {offsetof(Hw, fault_power[1]), "fault-power2"},
                               {offsetof(Hw, fault_interface[0]), "fault1-interface1"},
                               {offsetof(Hw, fault_interface[1]), "fault2-interface1"},
                               {offsetof(Hw, fault_interface[2]), "fault1-interface2"},
                               {offsetof(Hw, fault_interface[3]), "fault2-interface2"}};
    // The position of a name is the array index it stands for, so the order matters. The list must
    // have at least AHW_SOUND_SIGNALS names, since the loop below reads that many.
    char const* const signals[] = {"rtx1", "rr1",   "rc1",   "rrx1", "rtx2", "rr2", "rc2",
                                   "rrx2", "rdoc1", "rdoc2", "rsh",  "mux",  "spi"};
    for (std::size_t k = 0; k < AHW_SOUND_SIGNALS; ++k) {
        // Adding k to the offset steps by bytes, which relies on each sound entry taking one byte.
        // Both arrays use the same names with a different prefix, so index 12 gives lose-sound-spi
        // and fault-sound-spi.
        flags.push_back({offsetof(Hw, lose_sound) + k, std::string("lose-sound-") + signals[k]});
        flags.push_back({offsetof(Hw, fault_sound) + k, std::string("fault-sound-") + signals[k]});
    }
    return flags;
}

// The group's path and its member offset must describe the same level. Most groups with channels
// point both at channels[0], but the digital radio v1 group starts at the whole configuration,
// because its line-control flags lie outside the channels. Numeric members such as flag_wire
// aren't listed, as they would never read TRUE.
FlagGroup const flag_groups[] = {
    {"digital keep-alive",
     DLI_KEEP_ALIVE,
     V1,
     RADIO,
     "dli-keep-alive.radio-v1.channels[0]",
     offsetof(s_data_cmd, rd_keep_alive.channels[0]),
     [](s_data_cmd& r) { r.rd_keep_alive.channels_count = 1; },
     {{offsetof(DigitalAlive, flag_rc), "rc"},
      {offsetof(DigitalAlive, flag_ptt), "ptt"},
      {offsetof(DigitalAlive, flag_ptt_selcall), "ptt-selcall"},
      {offsetof(DigitalAlive, flag_self_hear), "self-hear"},
      {offsetof(DigitalAlive, flag_receiver), "receiver"},
      {offsetof(DigitalAlive, flag_bss), "bss"},
      {offsetof(DigitalAlive, flag_detector_rx), "detected-rx"},
      {offsetof(DigitalAlive, flag_detector_tx), "detected-tx"},
      {offsetof(DigitalAlive, flag_sql), "sql"},
      {offsetof(DigitalAlive, flag_rc_line_state), "rc-line-state"}}},
    {"analog keep-alive",
     ALI_KEEP_ALIVE,
     V1,
     RADIO,
     "ali-keep-alive.radio-v1.channels[0]",
     offsetof(s_data_cmd, ra_keep_alive.channels[0]),
     [](s_data_cmd& r) { r.ra_keep_alive.channels_count = 1; },
     {{offsetof(AnalogAlive, flag_ptt), "ptt"},
      {offsetof(AnalogAlive, flag_self_hear), "self-hear"},
      {offsetof(AnalogAlive, flag_radio_power), "radio-power"},
      {offsetof(AnalogAlive, flag_radio_reserv), "radio-reserv"},
      {offsetof(AnalogAlive, flag_detected_rx), "detected-rx"},
      {offsetof(AnalogAlive, flag_detected_tx), "detected-tx"},
      {offsetof(AnalogAlive, flag_sql), "sql"},
      {offsetof(AnalogAlive, flag_rs_tx), "rs-tx"},
      {offsetof(AnalogAlive, flag_rs_error), "rs-error"}}},
    {"digital radio state",
     DLI_RAD_STATE,
     V2,
     RADIO,
     "dli-rad-state.payload.stateBits",
     offsetof(s_data_cmd, rad_dig_state.state),
     none,
     {{offsetof(DigitalBits, flag_rc), "rc"},
      {offsetof(DigitalBits, flag_ptt), "ptt"},
      {offsetof(DigitalBits, flag_ptt_selcall), "ptt-selcall"},
      {offsetof(DigitalBits, flag_self_hear), "self-hear"},
      {offsetof(DigitalBits, flag_receiver), "receiver"},
      {offsetof(DigitalBits, flag_bss), "bss"},
      {offsetof(DigitalBits, flag_detector_rx), "detected-rx"},
      {offsetof(DigitalBits, flag_detector_tx), "detected-tx"},
      {offsetof(DigitalBits, flag_rc_line_state), "rc-line-state"}}},
    {"analog radio state",
     ALI_RAD_STATE,
     V2,
     RADIO,
     "ali-rad-state.payload.stateBits",
     offsetof(s_data_cmd, rad_analog_state.state),
     none,
     {{offsetof(AnalogBits, flag_attach), "attach"},
      {offsetof(AnalogBits, flag_ptt), "ptt"},
      {offsetof(AnalogBits, flag_self_hear), "self-hear"},
      {offsetof(AnalogBits, flag_radio_power), "radio-power"},
      {offsetof(AnalogBits, flag_radio_reserv), "radio-reserv"},
      {offsetof(AnalogBits, flag_detected_rx), "detected-rx"},
      {offsetof(AnalogBits, flag_detected_tx), "detected-tx"},
      {offsetof(AnalogBits, flag_rs_tx), "rs-tx"},
      {offsetof(AnalogBits, flag_rs_error), "rs-error"}}},
    {"digital ggs state",
     DLI_GGS_STATE,
     V1,
     GGS,
     "dli-ggs-state",
     offsetof(s_data_cmd, gd_state),
     none,
     {{offsetof(s_gd_state, flag_detected_rx), "detected_rx"},
      {offsetof(s_gd_state, flag_detected_tx), "detected_tx"}}},
    {"dcon state",
     DLI_DCON_STATE,
     V1,
     DCON,
     "dli-dcon-state",
     offsetof(s_data_cmd, dcon_dig_state),
     none,
     {{offsetof(s_dcon_dig_state, flag_detected_rx), "detected_rx"},
      {offsetof(s_dcon_dig_state, flag_detected_tx), "detected_tx"}}},
    {"digital hardware",
     DLI_HW_STATE,
     V1,
     RADIO,
     "dli-hw-state",
     offsetof(s_data_cmd, dhw_state),
     none,
     {{offsetof(s_digital_hw_state, fault_power[0]), "fault-power-master"},
      {offsetof(s_digital_hw_state, fault_power[1]), "fault-power-slave"},
      {offsetof(s_digital_hw_state, fault_codec[0]), "fault-codec-2wire-line0"},
      {offsetof(s_digital_hw_state, fault_codec[1]), "fault-codec-2wire-line1"},
      {offsetof(s_digital_hw_state, fault_codec[2]), "fault-codec-2wire-line2"},
      {offsetof(s_digital_hw_state, fault_line[0]), "fault-line-2wire-line0"},
      {offsetof(s_digital_hw_state, fault_line[1]), "fault-line-2wire-line1"},
      {offsetof(s_digital_hw_state, fault_line[2]), "fault-line-2wire-line2"}}},
    {"analog hardware", ALI_HW_STATE, V1, RADIO, "ali-hw-state", offsetof(s_data_cmd, ahw_state),
     none, analog_hw_flags()},
    {"digital radio v1",
     DLI_SET_CONFIG,
     V1,
     RADIO,
     "dli-set-config.radio-v1",
     offsetof(s_data_cmd, rd_config),
     [](s_data_cmd& r) { r.rd_config.channels_count = 1; },
     {{offsetof(s_rd_config, channels[0].flag_rc_mode), "channels[0].rc-mode"},
      {offsetof(s_rd_config, channels[0].flag_ptt_prio), "channels[0].ptt-prio"},
      {offsetof(s_rd_config, channels[0].flag_sql_prio), "channels[0].sql-prio"},
      {offsetof(s_rd_config, channels[0].flag_agc_rx), "channels[0].agc-rx"},
      {offsetof(s_rd_config, channels[0].flag_ng), "channels[0].noise-gate"},
      {offsetof(s_rd_config, line_config[0].line_control), "lines.lines[0].line-control"},
      {offsetof(s_rd_config, line_config[1].line_control), "lines.lines[1].line-control"}}},
    {"digital radio v2",
     DLI_SET_CONFIG,
     V2,
     RADIO,
     "dli-set-config.radio-v2.channels[0]",
     offsetof(s_data_cmd, rd_v2_config.channels[0]),
     [](s_data_cmd& r) {
         r.rd_v2_config.channels_count = 1;
         // Enabled in the base record, so the enable field is already TRUE before a flag is raised
         // and therefore isn't one of the flags tested.
         r.rd_v2_config.channels[0].enable = 1;
     },
     {{offsetof(DigitalRadioV2, flag_rc_mode), "rc-mode"},
      {offsetof(DigitalRadioV2, flag_ptt_prio), "ptt-prio"},
      {offsetof(DigitalRadioV2, flag_sql_prio), "sql-prio"},
      {offsetof(DigitalRadioV2, flag_agc_rx), "agc-rx"},
      {offsetof(DigitalRadioV2, flag_ng), "noise-gate"}}},
    {"analog radio v1",
     ALI_SET_CONFIG,
     V1,
     RADIO,
     "ali-set-config.radio-v1.channels[0]",
     offsetof(s_data_cmd, ra_config.channels[0]),
     [](s_data_cmd& r) { r.ra_config.channels_count = 1; },
     {{offsetof(AnalogRadio, flag_agc1_tx_state), "agc1-tx"},
      {offsetof(AnalogRadio, flag_agc2_rx_state), "agc2-rx"},
      {offsetof(AnalogRadio, flag_mixer_doc_state), "mixer-doc"}}},
    {"analog radio v2",
     ALI_SET_CONFIG,
     V2,
     RADIO,
     "ali-set-config.radio-v2.channels[0]",
     offsetof(s_data_cmd, ra_v2_config.channels[0]),
     [](s_data_cmd& r) {
         r.ra_v2_config.channels_count = 1;
         // As in the digital v2 group, the channel is switched on beforehand so that the three
         // flags below are tested on an active channel.
         r.ra_v2_config.channels[0].enable = 1;
     },
     {{offsetof(AnalogRadioV2, flag_agc1_tx_state), "agc1-tx"},
      {offsetof(AnalogRadioV2, flag_agc2_rx_state), "agc2-rx"},
      {offsetof(AnalogRadioV2, flag_mixer_doc_state), "mixer-doc"}}},
};

// Encodes each group once with its flags off and then once per flag, expecting a single field to
// change. This finds two flags that feed the same field or are exchanged, which a row with several
// flags raised could miss.
TEST(ProtoVeskEncodeFields, EachFlagTurnsItsOwnFieldTrue) {
    for (auto const& group : flag_groups) {
        s_data_cmd base = unit(group.id, group.version, group.mode);
        group.fill(base);
        ProtoVeskPacket packet;
        ProtoVeskEncodeASN(base, packet);
        // A copy of the flattened fields, needed because the same packet object is encoded into
        // again for each flag.
        Fields const off = flatten(packet);
        for (auto const& flag : group.flags) {
            std::string const path = std::string("payload.") + group.path + "." + flag.path;
            // Stops the test if the path isn't in the base result. Otherwise the assignment to
            // want below would quietly create the entry, and a mistyped path would look like an
            // encoding error.
            ASSERT_EQ(off.count(path), 1u) << group.what << " " << path;
            // Each flag starts again from the base record, so flags raised earlier in the loop
            // don't add up.
            s_data_cmd r = base;
            // Writes through a byte pointer so that no neighbouring member is touched. 0x80 has
            // only its top bit set, so an encoder that looked at the lowest bit alone, or compared
            // with 1, would leave the field FALSE.
            reinterpret_cast<u8*>(&r)[group.member + flag.offset] = 0x80;
            // The packet still holds the result of the previous flag. The comparison therefore
            // also requires that the earlier field has gone back to FALSE.
            ProtoVeskEncodeASN(r, packet);
            // Begins as the all-off result and changes one entry, so the comparison covers the
            // header and the rest of the payload as well as the flag.
            Fields want = off;
            want[path] = "TRUE";
            EXPECT_EQ(diff(flatten(packet), want), "") << group.what << " " << flag.path;
        }
    }
}

// The signalling parameters of one GGS channel by its type.
struct DigitalChannelRow {
    // Passed to the encoder separately, because the union alone doesn't tell which of its members
    // is in use.
    unsigned short type;
    std::function<void(u_ggs_digital_channel&)> fill;
    char const* fields; // "path value" lines of the channel CHOICE
};

// Most numbers are built from the type and the position in the record, so a mismatch shows where a
// value came from: 1405 belongs to type 4, fifth after the flags. Types 0 and 14 fill the union as
// well but expect only none with NULL, so those contents must be ignored.
DigitalChannelRow const digital_channels[] = {
    {0, [](u_ggs_digital_channel& u) { u.tone = {1, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}; },
     "none NULL"},
    {1, [](u_ggs_digital_channel& u) { u.dc = {1, 0, 0, 1101, 1102, 13}; },
     R"(
        dc.ec TRUE
        dc.duplex FALSE
        dc.agc FALSE
        dc.vad-timeout 1101
        dc.vad-window 1102
        dc.vad-detector-level 13
        dc.delay-rx 0)"},
    {2,
     [](u_ggs_digital_channel& u) {
         // The record gives the three vad values before the two levels, while the expected lines
         // put the levels first. The delay 120026 doesn't fit in 16 bits, so a narrower copy would
         // be noticed.
         u.tone = {0, 1, 0, 1201, 1202, 23, -24, -25, 120026, 1207, 1208, 1209, 1210};
     },
     R"(
        tone.ec FALSE
        tone.duplex FALSE
        tone.agc TRUE
        tone.signal-level -24
        tone.detector-level -25
        tone.vad-timeout 1201
        tone.vad-window 1202
        tone.vad-detector-level 23
        tone.delay-rx 120026
        tone.call-freq 1207
        tone.call-duration 1208
        tone.busy-freq 1209
        tone.busy-duration 1210)"},
    {3, [](u_ggs_digital_channel& u) { u.voice = {0, 0, 1, 1301, 1302, 33, -130034}; },
     R"(
        voice.ec FALSE
        voice.duplex TRUE
        voice.agc FALSE
        voice.vad-timeout 1301
        voice.vad-window 1302
        voice.vad-detector-level 33
        voice.delay-rx -130034)"},
    {4, [](u_ggs_digital_channel& u) { u.fxo = {1, 0, 0, 1401, 1402, 43, -44, 1405, 1406}; },
     R"(
        fxo.ec TRUE
        fxo.duplex FALSE
        fxo.agc FALSE
        fxo.vad-timeout 1401
        fxo.vad-window 1402
        fxo.vad-detector-level 43
        fxo.delay-rx 0
        fxo.dtmf-signal-level -44
        fxo.dtmf-mark-time 1405
        fxo.dtmf-space-time 1406)"},
    {5,
     [](u_ggs_digital_channel& u) { u.fxs = {0, 1, 0, 1, 1501, 1502, 53, -54, 1505, 1506, 1507}; },
     R"(
        fxs.ec FALSE
        fxs.duplex FALSE
        fxs.agc TRUE
        fxs.dtmf-detector TRUE
        fxs.vad-timeout 1501
        fxs.vad-window 1502
        fxs.vad-detector-level 53
        fxs.delay-rx 0
        fxs.dtmf-detector-level -54
        fxs.dtmf-detector-mark-min-time 1505
        fxs.dtmf-detector_mark-max-time 1506
        fxs.dtmf-detector-space-min-time 1507)"},
    {6, [](u_ggs_digital_channel& u) { u.mb = {0, 0, 1, 1601, 1602, 63}; },
     R"(
        mb.ec FALSE
        mb.duplex TRUE
        mb.agc FALSE
        mb.vad-timeout 1601
        mb.vad-window 1602
        mb.vad-detector-level 63
        mb.delay-rx 0)"},
    {7,
     [](u_ggs_digital_channel& u) {
         // Here the detector level (-73) comes before the signal level (-74), the reverse of the
         // tone record, where -24 is the signal level and -25 the detector level. Copying the tone
         // order would exchange them.
         u.iva = {1, 0, 0, 1701, 1702, -73, -74, 1705, 1706, 77, 170078};
     },
     R"(
        iva.ec TRUE
        iva.duplex FALSE
        iva.agc FALSE
        iva.trans-interval 1701
        iva.detector-interval 1702
        iva.detector-level -73
        iva.signal-level -74
        iva.vad-timeout 1705
        iva.vad-window 1706
        iva.vad-detector-level 77
        iva.delay-rx 170078)"},
    {8, [](u_ggs_digital_channel& u) { u.dpu60 = {0, 1, 0, 1801, 1802, 83}; },
     R"(
        dpu60.ec FALSE
        dpu60.duplex FALSE
        dpu60.agc TRUE
        dpu60.vad-timeout 1801
        dpu60.vad-window 1802
        dpu60.vad-detector-level 83
        dpu60.delay-rx 0)"},
    {9, [](u_ggs_digital_channel& u) { u.dpua = {1, 1, 0, 1901, 1902, 93}; },
     R"(
        dpua.ec TRUE
        dpua.duplex FALSE
        dpua.agc TRUE
        dpua.vad-timeout 1901
        dpua.vad-window 1902
        dpua.vad-detector-level 93
        dpua.delay-rx 0)"},
    {10, [](u_ggs_digital_channel& u) { u.dpuvi = {0, 1, 1, 2001, 2002, 103, 200004}; },
     R"(
        dpuvi.ec FALSE
        dpuvi.duplex TRUE
        dpuvi.agc TRUE
        dpuvi.vad-timeout 2001
        dpuvi.vad-window 2002
        dpuvi.vad-detector-level 103
        dpuvi.delay-rx 200004)"},
    {11, [](u_ggs_digital_channel& u) { u.prb = {1, 0, 1, 2101, 2102, 113}; },
     R"(
        prb.ec TRUE
        prb.duplex TRUE
        prb.agc FALSE
        prb.vad-timeout 2101
        prb.vad-window 2102
        prb.vad-detector-level 113
        prb.delay-rx 0)"},
    {12, [](u_ggs_digital_channel& u) { u.emvi = {1, 0, 0, 2201, 2202, 123, 220004}; },
     R"(
        emvi.ec TRUE
        emvi.duplex FALSE
        emvi.agc FALSE
        emvi.vad-timeout 2201
        emvi.vad-window 2202
        emvi.vad-detector-level 123
        emvi.delay-rx 220004)"},
    {13,
     [](u_ggs_digital_channel& u) {
         // Type 13 has no member of its own in this table and is filled through tone. Its call and
         // busy values are expected as 0 although 2307 to 2310 are in the record, so it can't
         // simply reuse the encoding of type 2.
         u.tone = {0, 0, 1, 2301, 2302, 133, -134, -135, 230006, 2307, 2308, 2309, 2310};
     },
     R"(
        dzh1.ec FALSE
        dzh1.duplex TRUE
        dzh1.agc FALSE
        dzh1.signal-level -134
        dzh1.detector-level -135
        dzh1.vad-timeout 2301
        dzh1.vad-window 2302
        dzh1.vad-detector-level 133
        dzh1.delay-rx 230006
        dzh1.call-freq 0
        dzh1.call-duration 0
        dzh1.busy-freq 0
        dzh1.busy-duration 0)"},
    {14, [](u_ggs_digital_channel& u) { u.dc = {1, 1, 1, 1, 1, 1}; }, "none NULL"},
};

// Calls the channel encoder directly, which covers each type without building a configuration
// message around it.
TEST(ProtoVeskEncodeFields, DigitalGgsChannelByType) {
    for (auto const& row : digital_channels) {
        u_ggs_digital_channel u{};
        row.fill(u);
        VESKGW::ProtoVeskPacketPayloadGgsChannelSignalingDigital channel;
        // The type is expected back unchanged, also for 14, where the channel itself becomes none.
        EXPECT_EQ(ProtoVeskEncodeGGSDigitalChannelASN(&u, channel, row.type), row.type);
        // The prefix is empty because the channel is flattened on its own, so the paths begin with
        // the alternative, as in "dc.ec".
        EXPECT_EQ(diff(flatten(channel), fields("", row.fields)), "") << "type " << row.type;
    }
}

struct AnalogChannelRow {
    // The counterpart of DigitalChannelRow for the analog union. The expected lines have no ec,
    // vad or delay fields.
    unsigned short type;
    std::function<void(u_ggs_analog_channel&)> fill;
    char const* fields;
};

// The types whose parameters are only agc and duplex, each with its own pair.
AnalogChannelRow plain_analog(unsigned short type, u8 agc, u8 duplex, char const* fields) {
    // The lambda copies agc and duplex because it runs long after this function has returned. It
    // writes through dc whatever the type, so these rows rely on the plain types having the two
    // flags in the same place in the union.
    return {type, [=](u_ggs_analog_channel& u) { u.dc = {agc, duplex}; }, fields};
}

// Except for 0 and 200, the plain rows give agc and duplex opposite values, so exchanging them
// would show. Those two set both flags and expect none with NULL; 200 stands for a type far
// outside the known numbers.
AnalogChannelRow const analog_channels[] = {
    plain_analog(0, 1, 1, "none NULL"),
    plain_analog(1, 1, 0, "dc.agc TRUE\ndc.duplex FALSE"),
    plain_analog(2, 0, 1, "tone.agc FALSE\ntone.duplex TRUE"),
    plain_analog(3, 1, 0, "voice.agc TRUE\nvoice.duplex FALSE"),
    {4, [](u_ggs_analog_channel& u) { u.fxo = {0, 1, 41, 42, 4303, 4304, 4305, 4306, 4307}; },
     R"(
        fxo.agc FALSE
        fxo.duplex TRUE
        fxo.pulse-make 41
        fxo.pulse-break 42
        fxo.pulse-pause 4303
        fxo.flash 4304
        fxo.seize 4305
        fxo.ring-det 4306
        fxo.ring-off 4307)"},
    {5, [](u_ggs_analog_channel& u) { u.fxs = {1, 0, 1, 51, 52, 5303, 5304, 5305, 56, 57}; },
     R"(
        fxs.agc TRUE
        fxs.duplex FALSE
        fxs.pulse-detector TRUE
        fxs.pulse-make-det 51
        fxs.pulse-break-det 52
        fxs.pulse-pause-det 5303
        fxs.flash-det 5304
        fxs.seize-det 5305
        fxs.ring-seq 56
        fxs.ring-form 57)"},
    {6,
     [](u_ggs_analog_channel& u) {
         // The record has the ring detection and ring off times first and the ring form last,
         // whereas the expected lines begin with the form. 63 must therefore end up in ring-form
         // and not in ring-det.
         u.mb = {0, 1, 6301, 6302, 63};
     },
     R"(
        mb.agc FALSE
        mb.duplex TRUE
        mb.ring-form 63
        mb.ring-det 6301
        mb.ring-off 6302)"},
    plain_analog(7, 0, 1, "iva.agc FALSE\niva.duplex TRUE"),
    plain_analog(8, 1, 0, "dpu60.agc TRUE\ndpu60.duplex FALSE"),
    plain_analog(9, 0, 1, "dpua.agc FALSE\ndpua.duplex TRUE"),
    plain_analog(10, 1, 0, "dpuvi.agc TRUE\ndpuvi.duplex FALSE"),
    plain_analog(11, 0, 1, "prb.agc FALSE\nprb.duplex TRUE"),
    plain_analog(12, 1, 0, "emvi.agc TRUE\nemvi.duplex FALSE"),
    plain_analog(13, 0, 1, "dzh1.agc FALSE\ndzh1.duplex TRUE"),
    plain_analog(200, 1, 1, "none NULL"),
};

// Follows the same steps as the digital test with the analog union and encoder.
TEST(ProtoVeskEncodeFields, AnalogGgsChannelByType) {
    for (auto const& row : analog_channels) {
        u_ggs_analog_channel u{};
        row.fill(u);
        VESKGW::ProtoVeskPacketPayloadGgsChannelSignalingAnalog channel;
        // As in the digital test, the returned type must match even when no parameters apply, so
        // 200 is expected to come back as 200.
        EXPECT_EQ(ProtoVeskEncodeGGSAnalogChannelASN(&u, channel, row.type), row.type);
        EXPECT_EQ(diff(flatten(channel), fields("", row.fields)), "") << "type " << row.type;
    }
}

} // namespace
