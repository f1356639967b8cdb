// Configuration converters of digital units: rd_config, gd_config, dcon_dig_config,
// rd_v2_config and gd_v2_config, with their block codecs.
#pragma once

#include "radio/serial/UnitBus.h"

int convert_recv_digital_config(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                                u8* payload, int length, s_data_cmd* record);
int convert_recv_v2_digital_config(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                                   u8* payload, int length, s_data_cmd* record);
int convert_trans_digital_config(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                                 u8* payload, int length, s_data_cmd* record);
int convert_trans_v2_digital_config(const s_proto_transiver_event* row, u16* state, u8* src,
                                    u8* dst, u8* payload, int length, s_data_cmd* record);

// The 9-byte line block: 0 (-201 for a null pointer, -200 for fewer than 9 bytes); 9 (-1 for
// a null pointer or less than 9 bytes of space).
int recv_digital_lines(s_digital_lines_config* lines, const u8* bytes, int length);
int trans_digital_lines(const s_digital_lines_config* lines, u8* buffer, int space);
// A DCON channel: its type_signal is stored first; 0 for 0 (none) or 1 (ats-qsig), -201 for
// another type, -1 for a null pointer.
int recv_dcon_channel_digital(s_dcon_channel_digital_config* channel, int type, const u8* body,
                              int length);
// 3, -201 for a type_signal other than 0 or 1, -1 for a null pointer or less than 32 bytes.
int trans_dcon_channel_digital(const s_dcon_channel_digital_config* channel, u8* buffer, int space);
// One gd_config channel block, or the bytes of one gd_v2_config entry after its length byte:
// the size written, -1 for a null argument or less than 32 bytes of space, -199 when the
// block does not fit, -201 for no GGS type.
int trans_ggs_channel_digital(const s_ggs_channel_digital_config* channel, u8* buffer, int space);
int trans_v2_ggs_channel_digital(const s_v2_ggs_channel_digital_config* channel, u8* buffer,
                                 int space);

int sprintf_digital_config(char* buffer, long size, const s_data_cmd* record, int flags);
