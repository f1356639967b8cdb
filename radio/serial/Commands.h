// Commands and states of radio, GGS and DCON channels in both versions, with the RS-485,
// debug, test, information and service messages. A list is never read or written past its
// field; a transmit converter short of room answers -199, never an empty payload.
#pragma once

#include "radio/serial/UnitBus.h"

// Declares three functions for each message kind: a transmit converter, a receive converter and a
// text formatter, which meet in the s_data_cmd record. Converters work between that record and
// payload bytes, with row as read-only input and state, src and dst passed by pointer. Formatters
// turn a record into text and see neither the payload nor the row, so a received message has to be
// converted before it can be printed. The converters share one parameter list and the formatters
// another, so each group fits a single function pointer type.
int convert_trans_radio_command(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                                u8* payload, int length, s_data_cmd* record);
// Has exactly the same type as the transmit converter above. The compiler therefore accepts either
// one where the other is meant, and only the name tells the direction; check both entries of a
// pair by eye when wiring them up.
int convert_recv_radio_command(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                               u8* payload, int length, s_data_cmd* record);
// state, src and dst point to non-const values, so the signature lets a converter change them in
// the caller. Pass variables that belong to this one message, not values shared with other
// messages.
int convert_trans_rs485_cmd(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                            u8* payload, int length, s_data_cmd* record);
// length is passed by value, so a change to it inside the converter is lost on return. Whatever
// the caller is to learn about the outcome has to come through the int result or the pointers.
int convert_recv_rs485_cmd(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                           u8* payload, int length, s_data_cmd* record);
// Test the result as a signed int before using it as a size or storing it in a narrower type. The
// failure value -199 kept in a u8 becomes 57, and in a u16 becomes 65337, both of which look like
// plausible lengths.
int convert_trans_bss_quality(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                              u8* payload, int length, s_data_cmd* record);
// payload is non-const on receive as well, so the signature does not promise that the bytes stay
// as they arrived. A caller that needs the raw message afterwards should keep its own copy.
int convert_recv_bss_quality(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                             u8* payload, int length, s_data_cmd* record);
// record is non-const even though this is the transmit direction. Only the formatters promise,
// through const, to leave the record as it was.
int convert_trans_rs485_status(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                               u8* payload, int length, s_data_cmd* record);
int convert_recv_rs485_status(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                              u8* payload, int length, s_data_cmd* record);
// src and dst are neighbours of the same type, so swapping them in a call compiles without a
// warning.
int convert_trans_ggs_command(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                              u8* payload, int length, s_data_cmd* record);
int convert_recv_ggs_command(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                             u8* payload, int length, s_data_cmd* record);
int convert_trans_ggs_state(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                            u8* payload, int length, s_data_cmd* record);
// A u8 pointer promises no alignment. Fields wider than one byte have to be copied or assembled
// from payload byte by byte, since a cast to a wider pointer can fault on some processors.
int convert_recv_ggs_state(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                           u8* payload, int length, s_data_cmd* record);
// GGS has a digital state pair but no digital command pair, unlike DCON and rad, so code that
// walks the channels cannot assume the same set for each.
int convert_trans_ggs_digital_state(const s_proto_transiver_event* row, u16* state, u8* src,
                                    u8* dst, u8* payload, int length, s_data_cmd* record);
int convert_recv_ggs_digital_state(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                                   u8* payload, int length, s_data_cmd* record);
// In C++ a definition whose parameters differ from these is a separate overload. It compiles, and
// the mismatch shows only at link time, so change declaration and definition together.
int convert_trans_dcon_command(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                               u8* payload, int length, s_data_cmd* record);
int convert_recv_dcon_command(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                              u8* payload, int length, s_data_cmd* record);
int convert_trans_dcon_state(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                             u8* payload, int length, s_data_cmd* record);
int convert_recv_dcon_state(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                            u8* payload, int length, s_data_cmd* record);
int convert_trans_dcon_digital_command(const s_proto_transiver_event* row, u16* state, u8* src,
                                       u8* dst, u8* payload, int length, s_data_cmd* record);
int convert_recv_dcon_digital_command(const s_proto_transiver_event* row, u16* state, u8* src,
                                      u8* dst, u8* payload, int length, s_data_cmd* record);
int convert_trans_dcon_digital_state(const s_proto_transiver_event* row, u16* state, u8* src,
                                     u8* dst, u8* payload, int length, s_data_cmd* record);
int convert_recv_dcon_digital_state(const s_proto_transiver_event* row, u16* state, u8* src,
                                    u8* dst, u8* payload, int length, s_data_cmd* record);
// Easily confused with convert_trans_radio_command, which has the same type; a mix-up between the
// two compiles.
int convert_trans_rad_command(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                              u8* payload, int length, s_data_cmd* record);
int convert_recv_rad_command(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                             u8* payload, int length, s_data_cmd* record);
int convert_trans_rad_state(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                            u8* payload, int length, s_data_cmd* record);
int convert_recv_rad_state(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                           u8* payload, int length, s_data_cmd* record);
int convert_trans_rad_digital_command(const s_proto_transiver_event* row, u16* state, u8* src,
                                      u8* dst, u8* payload, int length, s_data_cmd* record);
int convert_recv_rad_digital_command(const s_proto_transiver_event* row, u16* state, u8* src,
                                     u8* dst, u8* payload, int length, s_data_cmd* record);
int convert_trans_rad_digital_state(const s_proto_transiver_event* row, u16* state, u8* src,
                                    u8* dst, u8* payload, int length, s_data_cmd* record);
int convert_recv_rad_digital_state(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                                   u8* payload, int length, s_data_cmd* record);
// Analog messages exist for rad only; GGS and DCON have none here.
int convert_trans_rad_analog_command(const s_proto_transiver_event* row, u16* state, u8* src,
                                     u8* dst, u8* payload, int length, s_data_cmd* record);
int convert_recv_rad_analog_command(const s_proto_transiver_event* row, u16* state, u8* src,
                                    u8* dst, u8* payload, int length, s_data_cmd* record);
// length is signed. Compared directly with a sizeof value it is converted to unsigned, so -1
// becomes a huge number and passes a minimum-size check; compare as int, or reject negative
// lengths first.
int convert_trans_rad_analog_state(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                                   u8* payload, int length, s_data_cmd* record);
int convert_recv_rad_analog_state(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                                  u8* payload, int length, s_data_cmd* record);
int convert_trans_debug_msg(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                            u8* payload, int length, s_data_cmd* record);
int convert_recv_debug_msg(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                           u8* payload, int length, s_data_cmd* record);
int convert_trans_test_config(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                              u8* payload, int length, s_data_cmd* record);
int convert_recv_test_config(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                             u8* payload, int length, s_data_cmd* record);
int convert_trans_show_debug(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                             u8* payload, int length, s_data_cmd* record);
int convert_recv_show_debug(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                            u8* payload, int length, s_data_cmd* record);
int convert_trans_set_debug(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                            u8* payload, int length, s_data_cmd* record);
int convert_recv_set_debug(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                           u8* payload, int length, s_data_cmd* record);
int convert_trans_get_info(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                           u8* payload, int length, s_data_cmd* record);
int convert_recv_get_info(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                          u8* payload, int length, s_data_cmd* record);
int convert_trans_service_command(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                                  u8* payload, int length, s_data_cmd* record);
int convert_recv_service_command(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                                 u8* payload, int length, s_data_cmd* record);

// Despite the name, the arguments begin like those of snprintf, with the buffer and then its size,
// and there is no format string. size is a long while the converters take an int length.
int sprintf_radio_command(char* buffer, long size, const s_data_cmd* record, int flags);
int sprintf_rs485_cmd(char* buffer, long size, const s_data_cmd* record, int flags);
int sprintf_bss_quality(char* buffer, long size, const s_data_cmd* record, int flags);
int sprintf_rs485_status(char* buffer, long size, const s_data_cmd* record, int flags);
int sprintf_ggs_command(char* buffer, long size, const s_data_cmd* record, int flags);
int sprintf_ggs_state(char* buffer, long size, const s_data_cmd* record, int flags);
int sprintf_ggs_digital_state(char* buffer, long size, const s_data_cmd* record, int flags);
int sprintf_dcon_command(char* buffer, long size, const s_data_cmd* record, int flags);
int sprintf_dcon_state(char* buffer, long size, const s_data_cmd* record, int flags);
int sprintf_dcon_digital_command(char* buffer, long size, const s_data_cmd* record, int flags);
int sprintf_dcon_digital_state(char* buffer, long size, const s_data_cmd* record, int flags);
// Takes the same arguments as sprintf_radio_command, so the record gives the compiler no way to
// tell that the wrong formatter was picked; choose it by the same message kind as the converter.
int sprintf_rad_command(char* buffer, long size, const s_data_cmd* record, int flags);
int sprintf_rad_state(char* buffer, long size, const s_data_cmd* record, int flags);
int sprintf_rad_digital_command(char* buffer, long size, const s_data_cmd* record, int flags);
int sprintf_rad_digital_state(char* buffer, long size, const s_data_cmd* record, int flags);
int sprintf_rad_analog_command(char* buffer, long size, const s_data_cmd* record, int flags);
int sprintf_rad_analog_state(char* buffer, long size, const s_data_cmd* record, int flags);
int sprintf_debug_msg(char* buffer, long size, const s_data_cmd* record, int flags);
int sprintf_test_config(char* buffer, long size, const s_data_cmd* record, int flags);
int sprintf_show_debug(char* buffer, long size, const s_data_cmd* record, int flags);
int sprintf_set_debug(char* buffer, long size, const s_data_cmd* record, int flags);
int sprintf_get_info(char* buffer, long size, const s_data_cmd* record, int flags);
// A new message kind needs a formatter here as well as its two converters above, to keep the three
// sets matched.
int sprintf_service_command(char* buffer, long size, const s_data_cmd* record, int flags);
