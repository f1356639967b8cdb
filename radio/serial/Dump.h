// Plain-text dumps of unit-bus records, one "label: value," line per field, and the
// comparison of two records by their dumps. Every printer clears the caller's buffer,
// writes the header lines and its member's lines, never past the buffer (the last byte
// stays 0), and returns the length of the text actually in it.
#pragma once

#include "radio/serial/UnitRecord.h"

#include <array>

// Flag bits of every printer.
enum { DUMP_STATUS_AND_SEQUENCE = 1, DUMP_NAMES = 2 };

using proto_sprintf = int (*)(char* buffer, long size, const s_data_cmd* record, int flags);

struct s_proto_sprintf_event {
    u16 msgID;
    u16 reserved;
    proto_sprintf print;
};

// One row for each message with a payload printer or without payload, but GW_GET_NUMBER.
enum { PROTO_SPRINTF_ROWS = 61 };
extern const std::array<s_proto_sprintf_event, PROTO_SPRINTF_ROWS> proto_sprintf_table;

int sprintf_data_cmd(char* buffer, long size, const s_data_cmd* record, int flags);
// The header lines alone: the whole text of the messages without payload.
int sprintf_dummy(char* buffer, long size, const s_data_cmd* record, int flags);
// 0 when both records dump to the same text; -1 when either is null. Not reentrant.
int cmp_data_cmd(const s_data_cmd* first, const s_data_cmd* second);
