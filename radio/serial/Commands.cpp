/*
 * Converts command, state and debug messages between payload bytes and the matching members of
 * s_data_cmd, and prints those members as text. A converter first runs the prologue for its
 * direction and touches the payload only if that returns zero. Messages of variable length then go
 * through the count-and-bytes helpers, while fixed ones hand a small callback and a byte count to
 * recv_fixed or trans_fixed. The version 2 radio messages share one reader, one writer and one
 * printer, each driven by a descriptor that picks the body from the code byte. A successful recv
 * yields CONVERT_OK, whereas the trans helpers here yield the padded payload size.
 */
#include "radio/serial/Commands.h"

#include "radio/serial/Dump.h"
#include "radio/serial/Wire.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

using namespace unitbus;

namespace {

// A count byte and that many data bytes, of which at most `capacity` are kept.
int read_list(Cursor& in, u8& count, u8* data, int capacity) {
    // The count byte itself has to be present, so an empty payload is an error here. A caller that
    // accepts one, such as convert_recv_radio_command, must test for it before calling.
    if (!in.has(1))
        return CONVERT_NOT_ENOUGHT_PAYLOAD_DATA;
    // n stays the count from the wire and count becomes what is kept. With capacity 20 and a count
    // byte of 30, n is 30 and count is 20.
    int const n = in.byte();
    count = static_cast<u8>(std::min(n, capacity));
    // The test uses n, not the clamped count: a list that claims 30 bytes must really carry 30,
    // even if 20 are kept. By this point count is already stored, so after a failure the record
    // member is partly updated and must not be used.
    if (!in.has(n))
        return CONVERT_NOT_ENOUGHT_PAYLOAD_DATA;
    in.copy(data, count);
    return CONVERT_OK;
}

// The count and at most `capacity` data bytes at `at`, padded: the payload size or -199.
int write_list(u8* out, int at, int space, int count, const u8* data, int capacity) {
    // The clamp keeps the memcpy inside the source array and makes the count byte agree with the
    // bytes sent: a record count of 25 with capacity 20 goes out as 20 followed by 20 bytes.
    int const n = std::min(count, capacity);
    // The list takes one count byte and n data bytes after the `at` bytes already written. With at
    // 4 and n 2 that is 7, padded to 8; with n 3 it is 8 and needs no pad.
    int const size = padded(at + 1 + n);
    // The padded size is compared before the list is written, so neither the data nor the pad byte
    // can pass the end of the space.
    if (size > space)
        return CONVERT_NOT_ENOUGHT_MEMORY;
    out[at] = static_cast<u8>(n);
    std::memcpy(out + at + 1, data, n);
    // The pad byte is cleared so that no old buffer content goes out on the bus. It exists only
    // when the unpadded size was odd.
    if (size > at + 1 + n)
        out[at + 1 + n] = 0;
    return size;
}

// GGS and DCON commands: channel, type (2), command, then the parameter list.
struct LineCommand {
    // The members are references into a record, so copying a LineCommand copies the links, not the
    // values, and a write through it changes the record. It must not outlive the record it was
    // made from, and param must point at PARAM_MAX bytes.
    u8& channel;
    u16& type;
    u8& command;
    u8& param_size;
    u8* param;
};

// The initialisers go by position. channel, command and param_size are all u8, so swapping two of
// them would compile and silently exchange fields.
LineCommand line_command(s_ggs_command& c) {
    return {c.channel, c.ggs_type_call, c.command, c.param_size, c.param};
}

// Serves both dcon_command and dcon_dig_command, which have the same struct type; type_signal
// takes the place that ggs_type_call has in the GGS command.
LineCommand line_command(s_dcon_command& c) {
    return {c.channel, c.type_signal, c.command, c.param_size, c.param};
}

// Five bytes are the smallest message: channel 1, type 2, command 1 and a count of zero. For
// example 01 34 12 07 02 AA BB gives channel 1, type 0x1234, command 7 and the two parameters AA
// BB.
int recv_line_command(const u8* payload, int length, LineCommand c) {
    if (length < 5)
        return CONVERT_NOT_ENOUGHT_PAYLOAD_DATA;
    Cursor in(payload, length);
    // The cursor advances with each read, so these statements must stay in wire order.
    c.channel = in.byte();
    c.type = in.word();
    c.command = in.byte();
    // The cursor now stands on the count byte, which is where read_list expects it. The result of
    // the list is the result of the whole message.
    return read_list(in, c.param_size, c.param, PARAM_MAX);
}

// The first test covers the four head bytes written here; write_list then checks the full padded
// size. With no parameters that size is 6, so a space of 5 passes here and is still refused there,
// after the head bytes have been written.
int trans_line_command(u8* out, int space, LineCommand c) {
    if (space < 5)
        return CONVERT_NOT_ENOUGHT_MEMORY;
    out[0] = c.channel;
    put16(out + 1, c.type);
    out[3] = c.command;
    // The list starts at offset 4, right after the command, and the returned size counts from the
    // start of the payload, so it already includes the head.
    return write_list(out, 4, space, c.param_size, c.param, PARAM_MAX);
}

// Member and type label are passed in because the two families name the type field differently.
// Both must match the record's field names to keep the output searchable.
void dump_line_command(DumpText& text, const char* member, const char* type_label,
                       const LineCommand& c) {
    text.line("%s.channel: %d,\n", member, c.channel);
    text.line("%s.%s: %d,\n", member, type_label, c.type);
    text.line("%s.command: %d,\n", member, c.command);
    text.line("%s.param_size: %d,\n", member, c.param_size);
    text.line("%s.param : \n", member);
    // The heading was printed by the line above because it contains the member name, so the byte
    // dump gets no label. The stored count goes along with PARAM_MAX as the limit of the array.
    text.bytes(nullptr, c.param, c.param_size, PARAM_MAX);
}

// Version 2 radio messages: channel, code, L, and a body chosen by the code.
enum class Kind { None, Ptt, Bytes, Select, Bss, DigitalBits, AnalogBits };

// Ties a body kind to the place in the record where that body lives. `at` points into the union of
// the message, and kind is the sole record of its real type, so each cast of `at` has to match the
// kind. The name is read just for Bytes bodies, whose label differs between messages. A default
// Body means that the code carries no data.
struct Body {
    Kind kind = Kind::None;
    void* at = nullptr;
    const char* name = nullptr;
};

using DBits = s_rad_dig_state_bits;
using ABits = s_rad_analog_state_bits;

// Each row pairs the offset of a flag byte in the struct with its bit in the 16-bit wire word. The
// bit order is not the struct order: flag_ptt_selcall is third in the struct but is bit 5. With
// flag_rc, flag_ptt_selcall and flag_rc_line_state set, the word is 1 + 32 + 256 = 0x121, sent as
// 21 01.
const FlagBit digital_bits[] = {
    {offsetof(DBits, flag_rc), 0},
    {offsetof(DBits, flag_ptt), 1},
    {offsetof(DBits, flag_self_hear), 2},
    {offsetof(DBits, flag_receiver), 3},
    {offsetof(DBits, flag_bss), 4},
    {offsetof(DBits, flag_ptt_selcall), 5},
    {offsetof(DBits, flag_detector_rx), 6},
    {offsetof(DBits, flag_detector_tx), 7},
    {offsetof(DBits, flag_rc_line_state), 8},
};

// The analog word has its own numbering: the detected flags are bits 5 and 6 here, while the
// digital detector flags are bits 6 and 7, so the tables cannot be exchanged. flag_attach,
// flag_ptt and flag_rs_error together give 1 + 2 + 256 = 0x103. Bit 8 is the reason the body needs
// two bytes.
const FlagBit analog_bits[] = {
    {offsetof(ABits, flag_attach), 0},       {offsetof(ABits, flag_ptt), 1},
    {offsetof(ABits, flag_self_hear), 2},    {offsetof(ABits, flag_radio_power), 3},
    {offsetof(ABits, flag_radio_reserv), 4}, {offsetof(ABits, flag_detected_rx), 5},
    {offsetof(ABits, flag_detected_tx), 6},  {offsetof(ABits, flag_rs_tx), 7},
    {offsetof(ABits, flag_rs_error), 8},
};

// Describes one version 2 radio member, so that recv_rad, trans_rad and dump_rad need no code of
// their own for each message. The functions are lambdas without captures, which is what lets them
// convert to plain function pointers.
struct Rad {
    // Both labels are used directly as format strings, so each must hold exactly one %d.
    const char* channel_label;
    const char* code_label;
    // The member's channel and code (every version 2 radio member starts with them) and
    // the body its code selects.
    u8& (*channel)(s_data_cmd&);
    // Returned by reference because recv_rad stores the code through it and the others read it.
    u8& (*code)(s_data_cmd&);
    // Reads the code already stored in the record, so the code must be set before this is called.
    // It takes a mutable record because the returned pointer is used for writing on receive, which
    // is why the printers pass a copy.
    Body (*body)(s_data_cmd&);
};

// The name stays null because dump_rad prints fixed labels for this kind.
Body select_body(s_rad_select_channel& s) {
    return {Kind::Select, &s, nullptr};
}

// Of the general radio commands, three codes carry a body: 1 with parameters, 9 with RS-485 bytes
// and 14 with an interface and channel.
const Rad rad_command = {"rad_command.channel: %d,\n", "rad_command.command: %d,\n",
                         [](s_data_cmd& r) -> u8& { return r.rad_command.channel; },
                         [](s_data_cmd& r) -> u8& { return r.rad_command.command; },
                         [](s_data_cmd& r) {
                             auto& m = r.rad_command;
                             switch (m.command) {
                             case RAD_PTT_ON:
                                 return Body{Kind::Ptt, &m.ptt, "ptt"};
                             case RAD_RS485_CMD:
                                 return Body{Kind::Bytes, &m.rs485_cmd, "rs485_cmd"};
                             case RAD_SELECT_CHANNEL:
                                 return select_body(m.select_channel);
                             // Codes such as pttOff (2) end here. On receive their data bytes are
                             // ignored, and on transmit L is written as 0.
                             default:
                                 return Body();
                             }
                         }};

// Type 0 has no body in this member, although it has one in the digital and analog states; here
// just type 14 carries data.
const Rad rad_state = {"rad_state.channel: %d,\n", "rad_state.type   : %d,\n",
                       [](s_data_cmd& r) -> u8& { return r.rad_state.channel; },
                       [](s_data_cmd& r) -> u8& { return r.rad_state.type; },
                       [](s_data_cmd& r) {
                           auto& m = r.rad_state;
                           return m.type == RAD_SELECT_CHANNEL ? select_body(m.select_channel)
                                                               : Body();
                       }};

// Code 64 selects a four-byte float and code 14 the interface and channel pair. The two share a
// union, so the code decides which one is valid.
const Rad rad_dig_command = {"rad_dig_command.channel : %d,\n", "rad_dig_command.command : %d,\n",
                             [](s_data_cmd& r) -> u8& { return r.rad_dig_command.channel; },
                             [](s_data_cmd& r) -> u8& { return r.rad_dig_command.command; },
                             [](s_data_cmd& r) {
                                 auto& m = r.rad_dig_command;
                                 if (m.command == RAD_BSS_SCORE)
                                     return Body{Kind::Bss, &m.bss, "bss"};
                                 return m.command == RAD_SELECT_CHANNEL
                                            ? select_body(m.select_channel)
                                            : Body();
                             }};

// Type 0 selects the digital flag word and type 14 the channel selection; any other type travels
// without a body.
const Rad rad_dig_state = {"rad_dig_state.channel: %d,\n", "rad_dig_state.type   : %d,\n",
                           [](s_data_cmd& r) -> u8& { return r.rad_dig_state.channel; },
                           [](s_data_cmd& r) -> u8& { return r.rad_dig_state.type; },
                           [](s_data_cmd& r) {
                               auto& m = r.rad_dig_state;
                               if (m.type == RAD_STATE_BITS)
                                   return Body{Kind::DigitalBits, &m.state, "state"};
                               return m.type == RAD_SELECT_CHANNEL ? select_body(m.select_channel)
                                                                   : Body();
                           }};

// The RS-485 bytes use code 128 here, not the 9 of rad_command, so a message with code 9 in this
// member has no body.
const Rad rad_analog_command = {"rad_analog_command.channel : %d,\n",
                                "rad_analog_command.command : %d,\n",
                                [](s_data_cmd& r) -> u8& { return r.rad_analog_command.channel; },
                                [](s_data_cmd& r) -> u8& { return r.rad_analog_command.command; },
                                [](s_data_cmd& r) {
                                    auto& m = r.rad_analog_command;
                                    if (m.command == RAD_ANALOG_RS485_CMD)
                                        return Body{Kind::Bytes, &m.rs485_status, "rs485_status"};
                                    return Body();
                                }};

// Type 0 is the single type with a body, and its flags use the analog bit table.
const Rad rad_analog_state = {"rad_analog_state.channel: %d,\n", "rad_analog_state.type   : %d,\n",
                              [](s_data_cmd& r) -> u8& { return r.rad_analog_state.channel; },
                              [](s_data_cmd& r) -> u8& { return r.rad_analog_state.type; },
                              [](s_data_cmd& r) {
                                  auto& m = r.rad_analog_state;
                                  if (m.type == RAD_STATE_BITS)
                                      return Body{Kind::AnalogBits, &m.state, "state"};
                                  return Body();
                              }};

// The body's length on the wire.
int body_length(const Body& b) {
    // trans_rad writes this value as L and copies by it, so it has to agree with what the writer
    // puts down for each kind.
    switch (b.kind) {
    case Kind::Ptt:
        // Clamped in the same way as write_list, so that the later copy stays inside param even if
        // the record holds a larger count.
        return std::min<int>(static_cast<const s_ptt*>(b.at)->param_size, PARAM_MAX);
    case Kind::Bytes:
        // No clamp is needed: the size is a u8 and the array holds BYTES_MAX, 255, bytes.
        return static_cast<const s_rs485_payload*>(b.at)->payload_size;
    case Kind::Bss:
        return 4;
    case Kind::None:
        return 0;
    default:
        // Covers the channel selection, which is two single bytes, and both flag words of 16 bits.
        // A new kind with another length needs its own case, or it would be sent as two bytes.
        return 2;
    }
}

// Reads channel, code and L, then the body that the code calls for. For example 00 0E 02 01 03 is
// channel 0, code 14 and L 2, which gives select_interface 1 and select_channel 3.
int recv_rad(const u8* payload, int length, s_data_cmd& record, const Rad& rad) {
    if (length < 3)
        return CONVERT_NOT_ENOUGHT_PAYLOAD_DATA;
    // Channel and code go into the record first because rad.body looks the code up there; asking
    // for the body earlier would choose it by the old code.
    rad.channel(record) = payload[0];
    rad.code(record) = payload[1];
    int const l = payload[2];
    Body const b = rad.body(record);
    // A code without a body is accepted whatever L says, and L is not compared with the length in
    // this case.
    if (b.kind == Kind::None)
        return CONVERT_OK;
    // Kinds with a fixed layout need their full size inside L, since they are read without a
    // further check. Ptt and Bytes are missing from the test because any L fits them, zero
    // included.
    bool const too_short =
        (b.kind == Kind::Bss && l < 4) ||
        ((b.kind == Kind::Select || b.kind == Kind::DigitalBits || b.kind == Kind::AnalogBits) &&
         l < 2);
    // The whole body announced by L must be present: L 2 needs 5 bytes. A longer payload is fine,
    // which lets the pad byte through.
    if (length < l + 3 || too_short)
        return CONVERT_NOT_ENOUGHT_PAYLOAD_DATA;
    const u8* body = payload + 3;
    switch (b.kind) {
    case Kind::Ptt: {
        auto& ptt = *static_cast<s_ptt*>(b.at);
        // Parameters beyond PARAM_MAX are dropped: L 30 stores 20. The cast gives std::min two
        // arguments of the same type, which it needs to deduce its template parameter.
        ptt.param_size = static_cast<u8>(std::min(l, static_cast<int>(PARAM_MAX)));
        std::memcpy(ptt.param, body, ptt.param_size);
        break;
    }
    case Kind::Bytes: {
        auto& bytes = *static_cast<s_rs485_payload*>(b.at);
        // L came from one byte, so it is at most 255, which is exactly the size of the payload
        // array.
        bytes.payload_size = static_cast<u8>(l);
        std::memcpy(bytes.payload, body, l);
        break;
    }
    case Kind::Select: {
        auto& s = *static_cast<s_rad_select_channel*>(b.at);
        s.select_interface = body[0];
        s.select_channel = body[1];
        break;
    }
    case Kind::Bss:
        // The body starts three bytes into the payload, so it may not be aligned for a float; it
        // is read through the helper instead of a pointer cast.
        static_cast<s_bss*>(b.at)->snr = get_float(body);
        break;
    case Kind::DigitalBits:
        unpack_bits(get16(body), *static_cast<DBits*>(b.at), digital_bits);
        break;
    // Stands for AnalogBits, the one kind left, because None has returned above. A new Kind
    // without its own case would be read as analog flags.
    default:
        unpack_bits(get16(body), *static_cast<ABits*>(b.at), analog_bits);
        break;
    }
    return CONVERT_OK;
}

// Writes channel, code, L and the body, and returns the padded size. The record is only read; it
// is mutable because the accessors of Rad require it.
int trans_rad(u8* out, int space, s_data_cmd& record, const Rad& rad) {
    if (space < 3)
        return CONVERT_NOT_ENOUGHT_MEMORY;
    out[0] = rad.channel(record);
    out[1] = rad.code(record);
    Body const b = rad.body(record);
    int const l = body_length(b);
    // The head has three bytes, so an even body needs padding: L 2 makes 5 and is sent as 6, a
    // float makes 7 and is sent as 8, and no body at all makes 3 and is sent as 4. L itself never
    // counts the pad.
    int const size = padded(3 + l);
    // This second test is needed even for an empty body: a space of 3 passes the first one but
    // cannot hold the padded 4 bytes.
    if (size > space)
        return CONVERT_NOT_ENOUGHT_MEMORY;
    // Clears L, the body and any pad byte in one go, so it must come before L and the body are
    // written.
    std::memset(out + 2, 0, size - 2);
    out[2] = static_cast<u8>(l);
    u8* body = out + 3;
    switch (b.kind) {
    case Kind::Ptt:
        // l was clamped by body_length, so it can be used for the copy where param_size could not.
        std::memcpy(body, static_cast<const s_ptt*>(b.at)->param, l);
        break;
    case Kind::Bytes:
        std::memcpy(body, static_cast<const s_rs485_payload*>(b.at)->payload, l);
        break;
    case Kind::Select: {
        auto const& s = *static_cast<const s_rad_select_channel*>(b.at);
        // The interface goes first on the wire, as recv_rad expects. Both fields are u8, so an
        // exchange would not be noticed by the compiler.
        body[0] = s.select_interface;
        body[1] = s.select_channel;
        break;
    }
    case Kind::Bss:
        put_float(body, static_cast<const s_bss*>(b.at)->snr);
        break;
    case Kind::DigitalBits:
        put16(body, pack_bits(*static_cast<const DBits*>(b.at), digital_bits));
        break;
    case Kind::AnalogBits:
        put16(body, pack_bits(*static_cast<const ABits*>(b.at), analog_bits));
        break;
    // With each kind named and no default, a compiler that checks enum switches can point out a
    // kind that was added without a writer.
    case Kind::None:
        break;
    }
    return size;
}

// Prints channel and code, then the body that the code selects. The union is read just through
// that body, so members that do not belong to the code are not printed.
void dump_rad(DumpText& text, s_data_cmd& record, const Rad& rad) {
    text.line(rad.channel_label, rad.channel(record));
    text.line(rad.code_label, rad.code(record));
    Body const b = rad.body(record);
    switch (b.kind) {
    case Kind::Ptt: {
        auto const& ptt = *static_cast<const s_ptt*>(b.at);
        text.line("ptt.param_size: %d,\n", ptt.param_size);
        // The count may come from a record that was filled by hand, so the array size is passed
        // along with it.
        text.bytes("ptt.param : \n", ptt.param, ptt.param_size, PARAM_MAX);
        break;
    }
    case Kind::Bytes: {
        auto const& bytes = *static_cast<const s_rs485_payload*>(b.at);
        // rs485_cmd and rs485_status share this branch, and the name in the Body tells them apart
        // in the text.
        text.line("%s.payload_size: %d,\n", b.name, bytes.payload_size);
        text.line("%s.payload : \n", b.name);
        text.bytes(nullptr, bytes.payload, bytes.payload_size, BYTES_MAX);
        break;
    }
    case Kind::Select: {
        auto const& s = *static_cast<const s_rad_select_channel*>(b.at);
        // The channel is printed before the interface, the reverse of the wire order, which
        // matters when comparing the text with a raw dump.
        text.line("select_channel.select_channel   : %d,\n", s.select_channel);
        text.line("select_channel.select_interface : %d,\n", s.select_interface);
        break;
    }
    case Kind::Bss:
        text.line("bss.snr   : %4.2f,\n",
                  static_cast<double>(static_cast<const s_bss*>(b.at)->snr));
        break;
    case Kind::DigitalBits: {
        auto const& s = *static_cast<const DBits*>(b.at);
        // The lines follow the bit order except for flag_rc_line_state: it is bit 8 but stands
        // before the detector flags, bits 6 and 7.
        text.line("state.flag_rc            : %d,\n", s.flag_rc);
        text.line("state.flag_ptt           : %d,\n", s.flag_ptt);
        text.line("state.flag_self_hear     : %d,\n", s.flag_self_hear);
        text.line("state.flag_receiver      : %d,\n", s.flag_receiver);
        text.line("state.flag_bss           : %d,\n", s.flag_bss);
        text.line("state.flag_ptt_selcall   : %d,\n", s.flag_ptt_selcall);
        text.line("state.flag_rc_line_state : %d,\n", s.flag_rc_line_state);
        text.line("state.flag_detector_rx   : %d,\n", s.flag_detector_rx);
        text.line("state.flag_detector_tx   : %d,\n", s.flag_detector_tx);
        break;
    }
    case Kind::AnalogBits: {
        auto const& s = *static_cast<const ABits*>(b.at);
        text.line("state.flag_attach      : %d,\n", s.flag_attach);
        text.line("state.flag_ptt         : %d,\n", s.flag_ptt);
        text.line("state.flag_self_hear   : %d,\n", s.flag_self_hear);
        text.line("state.flag_radio_power : %d,\n", s.flag_radio_power);
        text.line("state.flag_radio_reserv: %d,\n", s.flag_radio_reserv);
        text.line("state.flag_detected_rx : %d,\n", s.flag_detected_rx);
        text.line("state.flag_detected_tx : %d,\n", s.flag_detected_tx);
        text.line("state.flag_rs_tx       : %d,\n", s.flag_rs_tx);
        text.line("state.flag_rs_error    : %d,\n", s.flag_rs_error);
        break;
    }
    case Kind::None:
        break;
    }
}

// Codes a kind of unit does not take from the gateway.
bool refused(unsigned dst, unsigned command) {
    // The two groups of codes exclude different units: the first is refused if the address has the
    // ALI bit, the second if it has the DLI bit. Command 14, for instance, is refused for an ALI
    // address and passes for one with just the DLI bit. An address with neither bit is refused
    // nothing.
    switch (command) {
    case 3:
    case 4:
    case 7:
    case 8:
    case RAD_SELECT_CHANNEL:
        // The masked address converts to bool, so any nonzero result means refused.
        return dst & PROTO_ADDR_ALI;
    case RAD_RS485_CMD:
    case 10:
    case 11:
    case 12:
    case 13:
    case 15:
    case 16:
        return dst & PROTO_ADDR_DLI;
    // Codes outside both groups, such as pttOn (1) and pttOff (2), pass for each kind of unit.
    default:
        return false;
    }
}

// show_debug, set_debug and get_info: one 16-bit field.
template <typename Member, Member s_data_cmd::*member, u16 Member::*field>
void read_word(const u8* payload, int, s_data_cmd& record) {
    (record.*member).*field = get16(payload);
}

// The record member and its field are template arguments, so an instantiation is an ordinary
// function that can be passed as the callback of trans_fixed. Member comes first because the types
// of the other two arguments depend on it.
template <typename Member, Member s_data_cmd::*member, u16 Member::*field>
void write_word(u8* payload, const s_data_cmd& record) {
    put16(payload, (record.*member).*field);
}

// Used where the length depends on the content, so the callback checks it and returns the status
// itself. Inside this function the template parameter Body hides the Body struct above.
template <typename Body>
int recv_with(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst, u8* payload,
              int length, s_data_cmd* record, Body body) {
    // Any nonzero status ends the conversion. The prologue has to come first because the callback
    // receives *record, and a record dereferenced before the prologue accepted its arguments would
    // be unchecked.
    if (int const status = recv_prologue(row, state, src, dst, payload, record))
        return status;
    return body(payload, length, *record);
}

// The counterpart for sending: length is the room at payload, and the callback returns either the
// bytes used or an error code.
template <typename Body>
int trans_with(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst, u8* payload,
               int length, s_data_cmd* record, Body body) {
    // Runs before the payload is written, so a message whose header cannot be built leaves the
    // payload to the caller unchanged by the callback.
    if (int const status = trans_prologue(row, state, src, dst, payload, record))
        return status;
    return body(payload, length, *record);
}

} // namespace

int convert_recv_radio_command(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                               u8* payload, int length, s_data_cmd* record) {
    // The payload has no channel byte, so the channel is set to 0. An empty payload is accepted as
    // a command without parameters, which read_list on its own would reject.
    return recv_with(
        row, state, src, dst, payload, length, record, [](const u8* p, int n, s_data_cmd& r) {
            r.radio_command.channel = 0;
            if (n == 0) {
                r.radio_command.param_size = 0;
                // The cast makes each return of the lambda an int; with the bare enumerator the
                // return types would differ and the lambda would not compile.
                return static_cast<int>(CONVERT_OK);
            }
            Cursor in(p, n);
            return read_list(in, r.radio_command.param_size, r.radio_command.param, PARAM_MAX);
        });
}

int convert_trans_radio_command(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                                u8* payload, int length, s_data_cmd* record) {
    // The channel of the record is not sent. Two parameters take 1 + 2 = 3 bytes and go out as 4,
    // while no parameters at all still give a count of 0 and a pad byte.
    return trans_with(row, state, src, dst, payload, length, record,
                      [](u8* p, int n, s_data_cmd& r) {
                          return write_list(p, 0, n, r.radio_command.param_size,
                                            r.radio_command.param, PARAM_MAX);
                      });
}

int convert_recv_rs485_cmd(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                           u8* payload, int length, s_data_cmd* record) {
    // An empty payload is an error here, unlike in the radio command. The capacity equals the
    // largest count a byte can hold, so nothing is cut off.
    return recv_with(
        row, state, src, dst, payload, length, record, [](const u8* p, int n, s_data_cmd& r) {
            Cursor in(p, n);
            return read_list(in, r.rs485_cmd.payload_size, r.rs485_cmd.payload, BYTES_MAX);
        });
}

int convert_trans_rs485_cmd(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                            u8* payload, int length, s_data_cmd* record) {
    // The largest message is the count and 255 bytes, 256 in all, which is even and needs no pad.
    return trans_with(
        row, state, src, dst, payload, length, record, [](u8* p, int n, s_data_cmd& r) {
            return write_list(p, 0, n, r.rs485_cmd.payload_size, r.rs485_cmd.payload, BYTES_MAX);
        });
}

int convert_recv_rs485_status(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                              u8* payload, int length, s_data_cmd* record) {
    // Has the layout of rs485_cmd but fills ra_rs485_status, so the two directions of the RS-485
    // traffic keep separate members.
    return recv_with(row, state, src, dst, payload, length, record,
                     [](const u8* p, int n, s_data_cmd& r) {
                         Cursor in(p, n);
                         return read_list(in, r.ra_rs485_status.payload_size,
                                          r.ra_rs485_status.payload, BYTES_MAX);
                     });
}

int convert_trans_rs485_status(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                               u8* payload, int length, s_data_cmd* record) {
    // Sends ra_rs485_status; copying this body for a new message means changing the member in both
    // the size and the data argument.
    return trans_with(row, state, src, dst, payload, length, record,
                      [](u8* p, int n, s_data_cmd& r) {
                          return write_list(p, 0, n, r.ra_rs485_status.payload_size,
                                            r.ra_rs485_status.payload, BYTES_MAX);
                      });
}

int convert_recv_debug_msg(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                           u8* payload, int length, s_data_cmd* record) {
    // The text is kept as raw bytes with its size and gets no terminating zero, so users of
    // debug.msg must go by msg_size.
    return recv_with(row, state, src, dst, payload, length, record,
                     [](const u8* p, int n, s_data_cmd& r) {
                         Cursor in(p, n);
                         return read_list(in, r.debug.msg_size, r.debug.msg, BYTES_MAX);
                     });
}

int convert_trans_debug_msg(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                            u8* payload, int length, s_data_cmd* record) {
    // msg_size alone decides how much text is sent; a zero byte inside the text does not end it.
    return trans_with(row, state, src, dst, payload, length, record,
                      [](u8* p, int n, s_data_cmd& r) {
                          return write_list(p, 0, n, r.debug.msg_size, r.debug.msg, BYTES_MAX);
                      });
}

int convert_recv_test_config(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                             u8* payload, int length, s_data_cmd* record) {
    return recv_with(
        row, state, src, dst, payload, length, record, [](const u8* p, int n, s_data_cmd& r) {
            // Two bytes are the minimum, the mode and a count of zero. This test protects the read
            // of the mode, which takes place before read_list checks anything.
            if (n < 2)
                return static_cast<int>(CONVERT_NOT_ENOUGHT_PAYLOAD_DATA);
            Cursor in(p, n);
            r.test_config.test_mode = in.byte();
            return read_list(in, r.test_config.payload_size, r.test_config.payload, BYTES_MAX);
        });
}

int convert_trans_test_config(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                              u8* payload, int length, s_data_cmd* record) {
    return trans_with(row, state, src, dst, payload, length, record,
                      [](u8* p, int n, s_data_cmd& r) {
                          // Has to precede the write of the mode byte. A space of exactly 2 is
                          // enough for an empty payload.
                          if (n < 2)
                              return static_cast<int>(CONVERT_NOT_ENOUGHT_MEMORY);
                          p[0] = r.test_config.test_mode;
                          // With the mode in front, the list starts at offset 1, so it is the odd
                          // payload sizes that get a pad byte: one byte makes 3 and is sent as 4,
                          // two bytes make 4.
                          return write_list(p, 1, n, r.test_config.payload_size,
                                            r.test_config.payload, BYTES_MAX);
                      });
}

int convert_recv_ggs_command(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                             u8* payload, int length, s_data_cmd* record) {
    // line_command binds references to r.ggs_command, so recv_line_command fills the record
    // directly and nothing has to be copied back.
    return recv_with(row, state, src, dst, payload, length, record,
                     [](const u8* p, int n, s_data_cmd& r) {
                         return recv_line_command(p, n, line_command(r.ggs_command));
                     });
}

int convert_trans_ggs_command(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                              u8* payload, int length, s_data_cmd* record) {
    // The same view is used for reading, which keeps the wire order of the GGS command in one pair
    // of functions shared with the DCON commands.
    return trans_with(row, state, src, dst, payload, length, record,
                      [](u8* p, int n, s_data_cmd& r) {
                          return trans_line_command(p, n, line_command(r.ggs_command));
                      });
}

int convert_recv_dcon_command(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                              u8* payload, int length, s_data_cmd* record) {
    // Differs from the GGS command in the record member alone; the bytes on the wire have the same
    // layout.
    return recv_with(row, state, src, dst, payload, length, record,
                     [](const u8* p, int n, s_data_cmd& r) {
                         return recv_line_command(p, n, line_command(r.dcon_command));
                     });
}

int convert_trans_dcon_command(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                               u8* payload, int length, s_data_cmd* record) {
    return trans_with(row, state, src, dst, payload, length, record,
                      [](u8* p, int n, s_data_cmd& r) {
                          return trans_line_command(p, n, line_command(r.dcon_command));
                      });
}

int convert_recv_dcon_digital_command(const s_proto_transiver_event* row, u16* state, u8* src,
                                      u8* dst, u8* payload, int length, s_data_cmd* record) {
    return recv_with(row, state, src, dst, payload, length, record,
                     [](const u8* p, int n, s_data_cmd& r) {
                         return recv_line_command(p, n, line_command(r.dcon_dig_command));
                     });
}

int convert_trans_dcon_digital_command(const s_proto_transiver_event* row, u16* state, u8* src,
                                       u8* dst, u8* payload, int length, s_data_cmd* record) {
    // Must name dcon_dig_command: it has the same type as dcon_command, so using the wrong one
    // would compile and send the other member.
    return trans_with(row, state, src, dst, payload, length, record,
                      [](u8* p, int n, s_data_cmd& r) {
                          return trans_line_command(p, n, line_command(r.dcon_dig_command));
                      });
}

int convert_recv_bss_quality(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                             u8* payload, int length, s_data_cmd* record) {
    // The 4 is the least payload length accepted, the size of the float. The channel is not on the
    // wire and is set to 0.
    return recv_fixed(row, state, src, dst, payload, length, record, 4,
                      [](const u8* p, int n, s_data_cmd& r) {
                          (void)n;
                          r.rd_bss.channel = 0;
                          r.rd_bss.snr = get_float(p);
                      });
}

int convert_trans_bss_quality(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                              u8* payload, int length, s_data_cmd* record) {
    return trans_fixed(row, state, src, dst, payload, length, record, 4,
                       [](u8* p, const s_data_cmd& r) { put_float(p, r.rd_bss.snr); });
}

int convert_recv_ggs_state(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                           u8* payload, int length, s_data_cmd* record) {
    // Three bytes are enough on receive although the sender uses four, so the message is accepted
    // with or without its pad byte.
    return recv_fixed(row, state, src, dst, payload, length, record, 3,
                      [](const u8* p, int n, s_data_cmd& r) {
                          (void)n;
                          r.ggs_state.channel = p[0];
                          r.ggs_state.state = p[1];
                          r.ggs_state.error = p[2];
                      });
}

int convert_trans_ggs_state(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                            u8* payload, int length, s_data_cmd* record) {
    // Channel, state and error make three bytes; the size is 4 to keep the payload even.
    return trans_fixed(row, state, src, dst, payload, length, record, 4,
                       [](u8* p, const s_data_cmd& r) {
                           p[0] = r.ggs_state.channel;
                           p[1] = r.ggs_state.state;
                           p[2] = r.ggs_state.error;
                       });
}

int convert_recv_ggs_digital_state(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                                   u8* payload, int length, s_data_cmd* record) {
    // The minimum stays at 3 because the flags byte is optional; the callback looks at the real
    // length before it touches p[3].
    return recv_fixed(row, state, src, dst, payload, length, record, 3,
                      [](const u8* p, int n, s_data_cmd& r) {
                          auto& s = r.gd_state;
                          s.channel = p[0];
                          s.state = p[1];
                          s.error = p[2];
                          // Older units leave the flags byte out.
                          s.flag_detected_rx = n > 3 ? bit_flag(p[3], 0) : 0;
                          // The test on n prevents a read past a three-byte payload. The flag is
                          // then set to 0 so that no value from an earlier message stays in the
                          // record.
                          s.flag_detected_tx = n > 3 ? bit_flag(p[3], 1) : 0;
                      });
}

int convert_trans_ggs_digital_state(const s_proto_transiver_event* row, u16* state, u8* src,
                                    u8* dst, u8* payload, int length, s_data_cmd* record) {
    return trans_fixed(
        row, state, src, dst, payload, length, record, 4, [](u8* p, const s_data_cmd& r) {
            auto const& s = r.gd_state;
            p[0] = s.channel;
            p[1] = s.state;
            p[2] = s.error;
            // Bit 0 is the rx flag and bit 1 the tx flag, so both set give 3 and tx alone gives 2.
            // The mask takes the lowest bit of each flag, so a flag holding 2 would be sent as 0;
            // flags should be 0 or 1.
            p[3] = static_cast<u8>((s.flag_detected_rx & 1) | (s.flag_detected_tx & 1) << 1);
        });
}

int convert_recv_dcon_state(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                            u8* payload, int length, s_data_cmd* record) {
    // The signal type fills bytes 1 and 2, which puts the state at 3 and the error at 4, five
    // bytes in all.
    return recv_fixed(row, state, src, dst, payload, length, record, 5,
                      [](const u8* p, int n, s_data_cmd& r) {
                          (void)n;
                          auto& s = r.dcon_state;
                          s.channel = p[0];
                          s.type_signal = get16(p + 1);
                          s.state = p[3];
                          s.error = p[4];
                      });
}

int convert_trans_dcon_state(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                             u8* payload, int length, s_data_cmd* record) {
    // Sends 6 for the five bytes of data, the last one being the pad. The receiver's minimum of 5
    // has to stay in step with the data, not with this size.
    return trans_fixed(row, state, src, dst, payload, length, record, 6,
                       [](u8* p, const s_data_cmd& r) {
                           auto const& s = r.dcon_state;
                           p[0] = s.channel;
                           put16(p + 1, s.type_signal);
                           p[3] = s.state;
                           p[4] = s.error;
                       });
}

int convert_recv_dcon_digital_state(const s_proto_transiver_event* row, u16* state, u8* src,
                                    u8* dst, u8* payload, int length, s_data_cmd* record) {
    // Here the flags byte is required: a five-byte payload is rejected, unlike the GGS digital
    // state, where the flags may be absent.
    return recv_fixed(row, state, src, dst, payload, length, record, 6,
                      [](const u8* p, int n, s_data_cmd& r) {
                          (void)n;
                          auto& s = r.dcon_dig_state;
                          s.channel = p[0];
                          s.type_signal = get16(p + 1);
                          s.state = p[3];
                          s.error = p[4];
                          s.flag_detected_rx = bit_flag(p[5], 0);
                          s.flag_detected_tx = bit_flag(p[5], 1);
                      });
}

int convert_trans_dcon_digital_state(const s_proto_transiver_event* row, u16* state, u8* src,
                                     u8* dst, u8* payload, int length, s_data_cmd* record) {
    // The flags byte fills the place that is padding in the plain DCON state, so the size is 6 in
    // both and carries no pad here.
    return trans_fixed(
        row, state, src, dst, payload, length, record, 6, [](u8* p, const s_data_cmd& r) {
            auto const& s = r.dcon_dig_state;
            p[0] = s.channel;
            put16(p + 1, s.type_signal);
            p[3] = s.state;
            p[4] = s.error;
            p[5] = static_cast<u8>((s.flag_detected_rx & 1) | (s.flag_detected_tx & 1) << 1);
        });
}

int convert_recv_show_debug(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                            u8* payload, int length, s_data_cmd* record) {
    // The field is chosen at compile time, and the function instantiated for it is passed straight
    // to recv_fixed as the callback.
    return recv_fixed(row, state, src, dst, payload, length, record, 2,
                      read_word<s_show_debug, &s_data_cmd::show_debug, &s_show_debug::trace_num>);
}

int convert_trans_show_debug(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                             u8* payload, int length, s_data_cmd* record) {
    // Must name the same member and field as the receiver above, or the value would be read into
    // one place and sent from another.
    return trans_fixed(row, state, src, dst, payload, length, record, 2,
                       write_word<s_show_debug, &s_data_cmd::show_debug, &s_show_debug::trace_num>);
}

int convert_recv_set_debug(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                           u8* payload, int length, s_data_cmd* record) {
    return recv_fixed(row, state, src, dst, payload, length, record, 2,
                      read_word<s_set_debug, &s_data_cmd::set_debug, &s_set_debug::debug_num>);
}

int convert_trans_set_debug(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                            u8* payload, int length, s_data_cmd* record) {
    return trans_fixed(row, state, src, dst, payload, length, record, 2,
                       write_word<s_set_debug, &s_data_cmd::set_debug, &s_set_debug::debug_num>);
}

int convert_recv_get_info(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                          u8* payload, int length, s_data_cmd* record) {
    return recv_fixed(row, state, src, dst, payload, length, record, 2,
                      read_word<s_get_info, &s_data_cmd::get_info, &s_get_info::request_code>);
}

int convert_trans_get_info(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                           u8* payload, int length, s_data_cmd* record) {
    return trans_fixed(row, state, src, dst, payload, length, record, 2,
                       write_word<s_get_info, &s_data_cmd::get_info, &s_get_info::request_code>);
}

int convert_recv_service_command(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                                 u8* payload, int length, s_data_cmd* record) {
    // One byte is enough, so a command that arrives without its pad byte is accepted.
    return recv_fixed(row, state, src, dst, payload, length, record, 1,
                      [](const u8* p, int n, s_data_cmd& r) {
                          (void)n;
                          r.service_command.command = p[0];
                      });
}

int convert_trans_service_command(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                                  u8* payload, int length, s_data_cmd* record) {
    // The size is 2 for one byte of data, following the rule that payloads are even.
    return trans_fixed(row, state, src, dst, payload, length, record, 2,
                       [](u8* p, const s_data_cmd& r) { p[0] = r.service_command.command; });
}

int convert_recv_rad_command(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                             u8* payload, int length, s_data_cmd* record) {
    // The descriptor is a constant at namespace scope, so the lambda can use it without a capture.
    // Received commands are not checked against the kind of unit; that happens on sending.
    return recv_with(
        row, state, src, dst, payload, length, record,
        [](const u8* p, int n, s_data_cmd& r) { return recv_rad(p, n, r, rad_command); });
}

int convert_trans_rad_command(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                              u8* payload, int length, s_data_cmd* record) {
    return trans_with(row, state, src, dst, payload, length, record,
                      [](u8* p, int n, s_data_cmd& r) {
                          // The check uses the destination address in the record and comes before
                          // trans_rad, so a refused command writes no payload byte. The caller
                          // gets CONVERT_BAD_PARAM.
                          if (refused(r.dstAddr, r.rad_command.command))
                              return static_cast<int>(CONVERT_BAD_PARAM);
                          return trans_rad(p, n, r, rad_command);
                      });
}

int convert_recv_rad_state(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                           u8* payload, int length, s_data_cmd* record) {
    return recv_with(
        row, state, src, dst, payload, length, record,
        [](const u8* p, int n, s_data_cmd& r) { return recv_rad(p, n, r, rad_state); });
}

int convert_trans_rad_state(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                            u8* payload, int length, s_data_cmd* record) {
    return trans_with(
        row, state, src, dst, payload, length, record, [](u8* p, int n, s_data_cmd& r) {
            // Mirrors the refusal of code 14 in commands: a channel selection state is not sent to
            // an ALI address. The other state types pass.
            if (r.rad_state.type == RAD_SELECT_CHANNEL && (r.dstAddr & PROTO_ADDR_ALI))
                return static_cast<int>(CONVERT_BAD_PARAM);
            return trans_rad(p, n, r, rad_state);
        });
}

int convert_recv_rad_digital_command(const s_proto_transiver_event* row, u16* state, u8* src,
                                     u8* dst, u8* payload, int length, s_data_cmd* record) {
    return recv_with(
        row, state, src, dst, payload, length, record,
        [](const u8* p, int n, s_data_cmd& r) { return recv_rad(p, n, r, rad_dig_command); });
}

int convert_trans_rad_digital_command(const s_proto_transiver_event* row, u16* state, u8* src,
                                      u8* dst, u8* payload, int length, s_data_cmd* record) {
    // No refusal by address takes place here: refused is applied to rad_command alone.
    return trans_with(
        row, state, src, dst, payload, length, record,
        [](u8* p, int n, s_data_cmd& r) { return trans_rad(p, n, r, rad_dig_command); });
}

int convert_recv_rad_digital_state(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                                   u8* payload, int length, s_data_cmd* record) {
    return recv_with(
        row, state, src, dst, payload, length, record,
        [](const u8* p, int n, s_data_cmd& r) { return recv_rad(p, n, r, rad_dig_state); });
}

int convert_trans_rad_digital_state(const s_proto_transiver_event* row, u16* state, u8* src,
                                    u8* dst, u8* payload, int length, s_data_cmd* record) {
    // The flags are packed with the digital table because the descriptor returns a DigitalBits
    // body for type 0.
    return trans_with(
        row, state, src, dst, payload, length, record,
        [](u8* p, int n, s_data_cmd& r) { return trans_rad(p, n, r, rad_dig_state); });
}

int convert_recv_rad_analog_command(const s_proto_transiver_event* row, u16* state, u8* src,
                                    u8* dst, u8* payload, int length, s_data_cmd* record) {
    return recv_with(
        row, state, src, dst, payload, length, record,
        [](const u8* p, int n, s_data_cmd& r) { return recv_rad(p, n, r, rad_analog_command); });
}

int convert_trans_rad_analog_command(const s_proto_transiver_event* row, u16* state, u8* src,
                                     u8* dst, u8* payload, int length, s_data_cmd* record) {
    return trans_with(
        row, state, src, dst, payload, length, record,
        [](u8* p, int n, s_data_cmd& r) { return trans_rad(p, n, r, rad_analog_command); });
}

int convert_recv_rad_analog_state(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                                  u8* payload, int length, s_data_cmd* record) {
    return recv_with(
        row, state, src, dst, payload, length, record,
        [](const u8* p, int n, s_data_cmd& r) { return recv_rad(p, n, r, rad_analog_state); });
}

int convert_trans_rad_analog_state(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                                   u8* payload, int length, s_data_cmd* record) {
    return trans_with(
        row, state, src, dst, payload, length, record,
        [](u8* p, int n, s_data_cmd& r) { return trans_rad(p, n, r, rad_analog_state); });
}

int sprintf_radio_command(char* buffer, long size, const s_data_cmd* record, int flags) {
    return dump_member(buffer, size, record, flags, [](DumpText& text, const s_data_cmd& r) {
        // The channel is not part of the payload, so for a received command this prints the 0 set
        // by convert_recv_radio_command.
        text.line("radio_command.channel: %d,\n", r.radio_command.channel);
        text.line("radio_command.param_size: %d,\n", r.radio_command.param_size);
        text.bytes("radio_command.param : \n", r.radio_command.param, r.radio_command.param_size,
                   PARAM_MAX);
    });
}

int sprintf_rs485_cmd(char* buffer, long size, const s_data_cmd* record, int flags) {
    return dump_member(buffer, size, record, flags, [](DumpText& text, const s_data_cmd& r) {
        text.line("rs485_cmd.payload_size: %d,\n", r.rs485_cmd.payload_size);
        text.bytes("rs485_cmd.payload : \n", r.rs485_cmd.payload, r.rs485_cmd.payload_size,
                   BYTES_MAX);
    });
}

int sprintf_rs485_status(char* buffer, long size, const s_data_cmd* record, int flags) {
    return dump_member(buffer, size, record, flags, [](DumpText& text, const s_data_cmd& r) {
        text.line("ra_rs485_status.payload_size: %d,\n", r.ra_rs485_status.payload_size);
        text.bytes("ra_rs485_status.payload : \n", r.ra_rs485_status.payload,
                   r.ra_rs485_status.payload_size, BYTES_MAX);
    });
}

int sprintf_bss_quality(char* buffer, long size, const s_data_cmd* record, int flags) {
    return dump_member(buffer, size, record, flags, [](DumpText& text, const s_data_cmd& r) {
        text.line("rd_bss.channel: %d,\n", r.rd_bss.channel);
        // %4.2f gives at least four characters with two decimals, so 7.5 appears as 7.50.
        text.line("rd_bss.snr    : %4.2f,\n", static_cast<double>(r.rd_bss.snr));
    });
}

int sprintf_ggs_command(char* buffer, long size, const s_data_cmd* record, int flags) {
    return dump_member(buffer, size, record, flags, [](DumpText& text, const s_data_cmd& r) {
        // line_command binds mutable references, which a const record cannot give. The copy lives
        // until the lambda ends and so outlasts the references.
        s_ggs_command copy = r.ggs_command;
        dump_line_command(text, "ggs_command", "ggs_type_call", line_command(copy));
    });
}

int sprintf_dcon_command(char* buffer, long size, const s_data_cmd* record, int flags) {
    return dump_member(buffer, size, record, flags, [](DumpText& text, const s_data_cmd& r) {
        s_dcon_command copy = r.dcon_command;
        dump_line_command(text, "dcon_command", "type_signal", line_command(copy));
    });
}

int sprintf_dcon_digital_command(char* buffer, long size, const s_data_cmd* record, int flags) {
    return dump_member(buffer, size, record, flags, [](DumpText& text, const s_data_cmd& r) {
        // The copy has the shared DCON type, so the member name passed below is what distinguishes
        // this output from that of dcon_command.
        s_dcon_command copy = r.dcon_dig_command;
        dump_line_command(text, "dcon_dig_command", "type_signal", line_command(copy));
    });
}

int sprintf_ggs_state(char* buffer, long size, const s_data_cmd* record, int flags) {
    return dump_member(buffer, size, record, flags, [](DumpText& text, const s_data_cmd& r) {
        text.line("ggs_state.channel: %d,\n", r.ggs_state.channel);
        text.line("ggs_state.state: %d,\n", r.ggs_state.state);
        text.line("ggs_state.error: %d,\n", r.ggs_state.error);
    });
}

int sprintf_ggs_digital_state(char* buffer, long size, const s_data_cmd* record, int flags) {
    return dump_member(buffer, size, record, flags, [](DumpText& text, const s_data_cmd& r) {
        text.line("gd_state.channel: %d,\n", r.gd_state.channel);
        text.line("gd_state.state: %d,\n", r.gd_state.state);
        text.line("gd_state.error: %d,\n", r.gd_state.error);
        text.line("gd_state.flag_detected_rx: %d,\n", r.gd_state.flag_detected_rx);
        text.line("gd_state.flag_detected_tx: %d,\n", r.gd_state.flag_detected_tx);
    });
}

int sprintf_dcon_state(char* buffer, long size, const s_data_cmd* record, int flags) {
    return dump_member(buffer, size, record, flags, [](DumpText& text, const s_data_cmd& r) {
        text.line("dcon_state.channel: %d,\n", r.dcon_state.channel);
        text.line("dcon_state.type_signal: %d,\n", r.dcon_state.type_signal);
        text.line("dcon_state.state: %d,\n", r.dcon_state.state);
        text.line("dcon_state.error: %d,\n", r.dcon_state.error);
    });
}

int sprintf_dcon_digital_state(char* buffer, long size, const s_data_cmd* record, int flags) {
    return dump_member(buffer, size, record, flags, [](DumpText& text, const s_data_cmd& r) {
        auto const& s = r.dcon_dig_state;
        text.line("dcon_dig_state.channel: %d,\n", s.channel);
        text.line("dcon_dig_state.type_signal: %d,\n", s.type_signal);
        text.line("dcon_dig_state.state: %d,\n", s.state);
        text.line("dcon_dig_state.error: %d,\n", s.error);
        text.line("dcon_dig_state.flag_detected_rx: %d,\n", s.flag_detected_rx);
        text.line("dcon_dig_state.flag_detected_tx: %d,\n", s.flag_detected_tx);
    });
}

int sprintf_debug_msg(char* buffer, long size, const s_data_cmd* record, int flags) {
    return dump_member(buffer, size, record, flags, [](DumpText& text, const s_data_cmd& r) {
        // The size is printed on its own line because the text below may stop earlier at a zero
        // byte.
        text.line("debug.msg_size: %d,\n", r.debug.msg_size);
        // The text has no terminating zero; it ends at msg_size or at a zero byte.
        text.line("debug.msg     : %.*s,\n", static_cast<int>(r.debug.msg_size),
                  reinterpret_cast<const char*>(r.debug.msg));
    });
}

int sprintf_test_config(char* buffer, long size, const s_data_cmd* record, int flags) {
    return dump_member(buffer, size, record, flags, [](DumpText& text, const s_data_cmd& r) {
        text.line("test_config.test_mode: %d,\n", r.test_config.test_mode);
        text.line("test_config.payload_size: %d,\n", r.test_config.payload_size);
        text.bytes("test_config.payload : \n", r.test_config.payload, r.test_config.payload_size,
                   BYTES_MAX);
    });
}

int sprintf_show_debug(char* buffer, long size, const s_data_cmd* record, int flags) {
    return dump_member(buffer, size, record, flags, [](DumpText& text, const s_data_cmd& r) {
        text.line("show_debug.trace_num: %d,\n", r.show_debug.trace_num);
    });
}

int sprintf_set_debug(char* buffer, long size, const s_data_cmd* record, int flags) {
    return dump_member(buffer, size, record, flags, [](DumpText& text, const s_data_cmd& r) {
        text.line("set_debug.debug_num: %d,\n", r.set_debug.debug_num);
    });
}

int sprintf_get_info(char* buffer, long size, const s_data_cmd* record, int flags) {
    return dump_member(buffer, size, record, flags, [](DumpText& text, const s_data_cmd& r) {
        text.line("get_info.request_code: %d,\n", r.get_info.request_code);
    });
}

int sprintf_service_command(char* buffer, long size, const s_data_cmd* record, int flags) {
    return dump_member(buffer, size, record, flags, [](DumpText& text, const s_data_cmd& r) {
        text.line("service_command.command: %d,\n", r.service_command.command);
    });
}

int sprintf_rad_command(char* buffer, long size, const s_data_cmd* record, int flags) {
    return dump_member(buffer, size, record, flags, [](DumpText& text, const s_data_cmd& r) {
        // The accessors in Rad take a mutable record, so the whole record is copied. The body
        // pointer then leads into this copy, which must stay alive until dump_rad returns.
        s_data_cmd copy = r;
        dump_rad(text, copy, rad_command);
    });
}

int sprintf_rad_state(char* buffer, long size, const s_data_cmd* record, int flags) {
    return dump_member(buffer, size, record, flags, [](DumpText& text, const s_data_cmd& r) {
        s_data_cmd copy = r;
        dump_rad(text, copy, rad_state);
    });
}

int sprintf_rad_digital_command(char* buffer, long size, const s_data_cmd* record, int flags) {
    return dump_member(buffer, size, record, flags, [](DumpText& text, const s_data_cmd& r) {
        s_data_cmd copy = r;
        dump_rad(text, copy, rad_dig_command);
    });
}

int sprintf_rad_digital_state(char* buffer, long size, const s_data_cmd* record, int flags) {
    return dump_member(buffer, size, record, flags, [](DumpText& text, const s_data_cmd& r) {
        s_data_cmd copy = r;
        dump_rad(text, copy, rad_dig_state);
    });
}

int sprintf_rad_analog_command(char* buffer, long size, const s_data_cmd* record, int flags) {
    return dump_member(buffer, size, record, flags, [](DumpText& text, const s_data_cmd& r) {
        // The descriptor must belong to the member being printed, since it supplies the labels as
        // well as the union to read.
        s_data_cmd copy = r;
        dump_rad(text, copy, rad_analog_command);
    });
}

int sprintf_rad_analog_state(char* buffer, long size, const s_data_cmd* record, int flags) {
    return dump_member(buffer, size, record, flags, [](DumpText& text, const s_data_cmd& r) {
        s_data_cmd copy = r;
        dump_rad(text, copy, rad_analog_state);
    });
}
