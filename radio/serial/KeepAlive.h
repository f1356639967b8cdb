// Keep-alives of the units (by stateMode and version), of the gateway in version 2 and the
// test keep-alives. A version 1 radio keep-alive carries exactly one channel entry, the
// only one any receiver reads.
#pragma once

#include "radio/serial/UnitBus.h"

// Declares two sets of functions that fit the uniform handler call made for a table row. A recv
// handler gets copies of the frame's state and address bytes plus the payload with its length in
// bytes, fills the record and returns its status. A trans handler fills state, src, dst and
// payload from the record and returns the payload size in bytes or a negative status. The sprintf
// functions take a record, a bounded buffer and flags for a text dump.
int convert_recv_digital_keep_alive(const s_proto_transiver_event* row, u16* state, u8* src,
                                    u8* dst, u8* payload, int length, s_data_cmd* record);
int convert_recv_v2_digital_keep_alive(const s_proto_transiver_event* row, u16* state, u8* src,
                                       u8* dst, u8* payload, int length, s_data_cmd* record);
// The channel refuses an odd payload size, so a trans handler has to return an even number of
// bytes. CONVERT_NOT_ENOUGHT_MEMORY makes the channel enlarge its buffer and call again with the
// same record, so a first attempt must leave the record fit for a second.
int convert_trans_digital_keep_alive(const s_proto_transiver_event* row, u16* state, u8* src,
                                     u8* dst, u8* payload, int length, s_data_cmd* record);
int convert_trans_v2_digital_keep_alive(const s_proto_transiver_event* row, u16* state, u8* src,
                                        u8* dst, u8* payload, int length, s_data_cmd* record);
int convert_recv_analog_keep_alive(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                                   u8* payload, int length, s_data_cmd* record);
int convert_recv_v2_analog_keep_alive(const s_proto_transiver_event* row, u16* state, u8* src,
                                      u8* dst, u8* payload, int length, s_data_cmd* record);
int convert_trans_analog_keep_alive(const s_proto_transiver_event* row, u16* state, u8* src,
                                    u8* dst, u8* payload, int length, s_data_cmd* record);
int convert_trans_v2_analog_keep_alive(const s_proto_transiver_event* row, u16* state, u8* src,
                                       u8* dst, u8* payload, int length, s_data_cmd* record);
// On receive the version comes from bits 12 to 14 of the frame's state word, on transmit from the
// record's stateProtocol.
int convert_recv_v2_keep_alive(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                               u8* payload, int length, s_data_cmd* record);
int convert_trans_v2_keep_alive(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                                u8* payload, int length, s_data_cmd* record);
int convert_recv_test_keep_alive(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                                 u8* payload, int length, s_data_cmd* record);
int convert_trans_test_keep_alive(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                                  u8* payload, int length, s_data_cmd* record);

int sprintf_keep_alive(char* buffer, long size, const s_data_cmd* record, int flags);
int sprintf_digital_keep_alive(char* buffer, long size, const s_data_cmd* record, int flags);
int sprintf_analog_keep_alive(char* buffer, long size, const s_data_cmd* record, int flags);
int sprintf_test_keep_alive(char* buffer, long size, const s_data_cmd* record, int flags);
