// The header step every converter runs (state word and address bytes), the messages
// without payload and the small fixed members: id, number, channel, select_channel,
// gateway_config, remote_keep_alive, ahw_state, dhw_state and digital_set_info.
#pragma once

#include "radio/serial/UnitBus.h"

// Each 0, or -1 for a null argument. convert_recv_src_dst needs stateProtocol, so it runs
// after convert_recv_flags.
int convert_recv_flags(const u16* state, s_data_cmd* record);
// Both address arguments have the same type, so a call that swaps src and dst still compiles. Keep
// the order src, dst, record here and in convert_trans_src_dst.
int convert_recv_src_dst(const u8* src, const u8* dst, s_data_cmd* record);
// The direction is mirrored from the recv helpers: the record is only read and the state word is
// the output, so const sits on the record here and on the wire arguments there.
int convert_trans_flags(u16* state, const s_data_cmd* record);
// The result reaches the caller through src and dst, so they have to point at the address bytes of
// the message being built; pointers to temporaries would lose the addresses.
int convert_trans_src_dst(u8* src, u8* dst, const s_data_cmd* record);

// Converters (see proto_convert).
int convert_trans_dummy(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                        u8* payload, int length, s_data_cmd* record);
// The converters share one parameter list and return type, so one function pointer type can hold
// each of them. Changing the signature of a single converter breaks that, whether or not it uses
// the argument in question.
int convert_recv_dummy(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                       u8* payload, int length, s_data_cmd* record);
// The record is not const although a trans converter takes its values from it, and payload is not
// const on the recv side either: the shared signature has to serve both directions.
int convert_trans_id(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst, u8* payload,
                     int length, s_data_cmd* record);
int convert_recv_id(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst, u8* payload,
                    int length, s_data_cmd* record);
// The meaning of length follows the direction, as the converters in Commands.cpp show: for trans
// it is the room available at payload, for recv the number of payload bytes that arrived.
int convert_trans_number(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                         u8* payload, int length, s_data_cmd* record);
int convert_recv_number(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                        u8* payload, int length, s_data_cmd* record);
int convert_trans_channel(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                          u8* payload, int length, s_data_cmd* record);
int convert_recv_channel(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                         u8* payload, int length, s_data_cmd* record);
int convert_trans_select_channel(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                                 u8* payload, int length, s_data_cmd* record);
int convert_recv_select_channel(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                                u8* payload, int length, s_data_cmd* record);
int convert_trans_get_config(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                             u8* payload, int length, s_data_cmd* record);
int convert_recv_get_config(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                            u8* payload, int length, s_data_cmd* record);
int convert_trans_remote_keep_alive(const s_proto_transiver_event* row, u16* state, u8* src,
                                    u8* dst, u8* payload, int length, s_data_cmd* record);
int convert_recv_remote_keep_alive(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                                   u8* payload, int length, s_data_cmd* record);
int convert_trans_analog_hw_state(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                                  u8* payload, int length, s_data_cmd* record);
int convert_recv_analog_hw_state(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                                 u8* payload, int length, s_data_cmd* record);
int convert_trans_digital_hw_state(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                                   u8* payload, int length, s_data_cmd* record);
int convert_recv_digital_hw_state(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                                  u8* payload, int length, s_data_cmd* record);
int convert_trans_digital_set_info(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                                   u8* payload, int length, s_data_cmd* record);
int convert_recv_digital_set_info(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                                  u8* payload, int length, s_data_cmd* record);

// Printers (see proto_sprintf).
int sprintf_id(char* buffer, long size, const s_data_cmd* record, int flags);
// The printers also share one signature. They take the record as const, so printing between two
// conversions cannot change what is sent; an implementation that needs a mutable record has to
// work on a copy.
int sprintf_get_config(char* buffer, long size, const s_data_cmd* record, int flags);
int sprintf_channel(char* buffer, long size, const s_data_cmd* record, int flags);
int sprintf_select_channel(char* buffer, long size, const s_data_cmd* record, int flags);
int sprintf_analog_hw_state(char* buffer, long size, const s_data_cmd* record, int flags);
int sprintf_digital_hw_state(char* buffer, long size, const s_data_cmd* record, int flags);
int sprintf_digital_set_info(char* buffer, long size, const s_data_cmd* record, int flags);
