// Configuration converters shared by both unit kinds (the gateway's GW_SET_CONFIG, which
// goes to either) and those of analog units: ra_config, ga_config, ra_v2_config and
// ga_v2_config. Counts from the wire or from a caller never take a read or write past an
// array or a payload: the wire's are refused with -200, a caller's with -201.
#pragma once

#include "radio/serial/UnitBus.h"

int convert_recv_analog_config(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                               u8* payload, int length, s_data_cmd* record);
int convert_recv_v2_analog_config(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                                  u8* payload, int length, s_data_cmd* record);
int convert_trans_analog_config(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                                u8* payload, int length, s_data_cmd* record);
int convert_trans_v2_analog_config(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                                   u8* payload, int length, s_data_cmd* record);
// GW_SET_CONFIG: the analog or digital converter, by the destination.
int convert_trans_config(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                         u8* payload, int length, s_data_cmd* record);
int convert_trans_v2_config(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                            u8* payload, int length, s_data_cmd* record);

// One ga_config channel block, or the bytes of one ga_v2_config entry after its length
// byte: the size written, -1 for a null argument or less than 32 bytes of space, -199 when
// the block does not fit, -201 for no GGS type or a count above capacity.
int trans_ggs_channel_analog(const s_ggs_channel_analog_config* channel, u8* buffer, int space);
int trans_v2_ggs_channel_analog(const s_v2_ggs_channel_analog_config* channel, u8* buffer,
                                int space);

int sprintf_config(char* buffer, long size, const s_data_cmd* record, int flags);
int sprintf_analog_config(char* buffer, long size, const s_data_cmd* record, int flags);
