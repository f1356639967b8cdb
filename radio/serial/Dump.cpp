/*
 * Turns a unit-bus record into text and compares two records by that text. sprintf_data_cmd looks
 * up the printer for the record's msgID, and the printer writes through a DumpText, which tracks
 * the caller's buffer, its size and the length used so far. DumpText::begin has to run first,
 * because it clears the buffer and writes the header lines; dump_member then lets its callback
 * append the member's lines. cmp_data_cmd takes this path twice, into two file-wide buffers.
 */
#include "radio/serial/Dump.h"

#include "radio/serial/Wire.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

using namespace unitbus;

namespace {

enum { COMPARE_BUFFER = 8192 };

char buff_data1[COMPARE_BUFFER];
char buff_data2[COMPARE_BUFFER];

void header_lines(DumpText& text, const s_data_cmd& record, int flags) {
    bool const names = flags & DUMP_NAMES;
    if (flags & DUMP_STATUS_AND_SEQUENCE) {
        const char* status =
            names ? proto_find_name_by_id(&proto_status_const_name, record.cmdStatus) : nullptr;
        if (status)
            text.line("cmdStatus  : %s,\n", status);
        else
            text.line("cmdStatus  : %d,\n", record.cmdStatus);
        text.line("msgSeqNum  : %lu,\n", static_cast<unsigned long>(record.msgSeqNum));
    }
    const char* message =
        names ? proto_find_name_by_id(&proto_packet_const_name, record.msgID) : nullptr;
    if (message)
        text.line("msgID      : %s,\n", message);
    else
        text.line("msgID      : 0x%04X,\n", record.msgID);
    text.line("stateMaster  : 0x%02X,\n", record.stateMaster);
    text.line("stateProtocol: 0x%02X,\n", record.stateProtocol);
    text.line("stateMode    : 0x%02X,\n", record.stateMode);
    text.line("srcAddr      : 0x%02X,\n", record.srcAddr);
    text.line("dstAddr      : 0x%02X,\n", record.dstAddr);
    text.line("srcChannel   : 0x%02X,\n", record.srcChannel);
    text.line("dstChannel   : 0x%02X,\n", record.dstChannel);
}

} // namespace

namespace unitbus {

bool DumpText::begin(const s_data_cmd* record, int flags) {
    if (!buffer || !record || size < 1)
        return false;
    std::memset(buffer, 0, size);
    used = 0;
    header_lines(*this, *record, flags);
    return true;
}

// Room counts the terminating zero, so a line that does not fit is cut and later ones are dropped.
// With size 10 and used 6, room is 4: a line of 7 characters stores 3 and moves used to 9, after
// which room is 1 and nothing more is written.
void DumpText::line(const char* format, ...) {
    long const room = size - used;
    if (room <= 1)
        return;
    std::va_list args;
    va_start(args, format);
    int const wanted = std::vsnprintf(buffer + used, room, format, args);
    va_end(args);
    // vsnprintf returns the length the whole line needs, not the length stored, hence the clamp; a
    // negative result leaves used unchanged.
    if (wanted > 0)
        used += wanted < room ? wanted : room - 1;
}

void DumpText::values(const char* title, const u8* data, int count, int capacity) {
    if (title)
        line("%s", title);
    // The count may be larger than the array it describes; capacity ends the loop before the read
    // leaves the array.
    for (int i = 0; i < count && i < capacity; ++i)
        line("[%d] : %d,\n", i, data[i]);
}

void DumpText::bytes(const char* title, const u8* data, int count, int capacity) {
    if (title)
        line("%s", title);
    for (int i = 0; i < count && i < capacity; ++i)
        line("[%d] : 0x%02X,\n", i, data[i]);
}

void DumpText::pairs(const u8* ids, const u8* values, int count, int capacity) {
    for (int i = 0; i < count && i < capacity; ++i)
        line("[%d] : 0x%02X 0x%02X,\n", i, ids[i], values[i]);
}

int dump_member(char* buffer, long size, const s_data_cmd* record, int flags, DumpLines lines) {
    DumpText text(buffer, size);
    if (!text.begin(record, flags))
        return 0;
    lines(text, *record);
    return text.length();
}

} // namespace unitbus

int sprintf_dummy(char* buffer, long size, const s_data_cmd* record, int flags) {
    DumpText text(buffer, size);
    return text.begin(record, flags) ? text.length() : 0;
}

int sprintf_data_cmd(char* buffer, long size, const s_data_cmd* record, int flags) {
    if (!buffer || !record || size < 1)
        return 0;
    std::memset(buffer, 0, size);
    // A msgID without a row, or a row without a printer, leaves the cleared buffer empty and
    // returns 0.
    for (auto const& row : proto_sprintf_table)
        if (row.msgID == record->msgID)
            return row.print ? row.print(buffer, size, record, flags) : 0;
    return 0;
}

int cmp_data_cmd(const s_data_cmd* first, const s_data_cmd* second) {
    if (!first || !second)
        return -1;
    // Flags 0 keep cmdStatus and msgSeqNum out of the header lines, so a repeated message with a
    // new sequence number can still compare equal.
    int const a = sprintf_data_cmd(buff_data1, COMPARE_BUFFER, first, 0);
    int const b = sprintf_data_cmd(buff_data2, COMPARE_BUFFER, second, 0);
    // Different lengths decide before any text is compared: lengths 120 and 100 give -20.
    if (a != b)
        return b - a;
    return std::strncmp(buff_data1, buff_data2, a);
}
