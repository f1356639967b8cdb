/*
 * Defines the description tables that drive the coding of the LGCP classes. Each theInfo names a
 * creation function, flags, counts and parallel arrays, and points to the tables of the types it
 * contains, so that Message leads through PDU to Response and ErrorCause. The position of an entry
 * in a selection or field array is its index in the encoding and in the select and get functions
 * of the header, so the order must stay the same in both files.
 */
#include "tests/asn1/LgcpTypes.h"

namespace LGCP {

char const* const ErrorCause_enum_names__[] = {"invalidParams",     "insufficientResources",
                                               "invalidSlot",       "slotNotExists",
                                               "unexpectedMsgType", "internal",
                                               "unsupported",       "reconnectionFail",
                                               "disconnectFail",    "connectFail",
                                               "busError",          "slotIdBusy",
                                               "destroyInProgress"};

// The 12 is the highest root value, not the number of names. The root 0 to 12 takes four bits
// after the extension bit, so 12 is sent as 0 1100.
ASN1::ENUMERATED::InfoType const ErrorCause::theInfo = {&ASN1::CreateObject<ErrorCause>, 10, true,
                                                        12, ErrorCause_enum_names__};

void const* const Response::selectionInfos[] = {&ASN1::Null::theInfo, &ErrorCause::theInfo};
char const* const Response::selectionNames[] = {"success", "error"};
// With two alternatives and no extension marker the index is a single bit, 0 for success and 1 for
// error.
ASN1::CHOICE::InfoType const Response::theInfo = {
    &ASN1::CreateObject<Response>, 0, false, selectionInfos, 2, 2, nullptr, selectionNames};

void const* const Command::selectionInfos[] = {&ASN1::Null::theInfo};
char const* const Command::selectionNames[] = {"ping"};
ASN1::CHOICE::InfoType const Command::theInfo = {
    &ASN1::CreateObject<Command>, 0, true, selectionInfos, 1, 1, nullptr, selectionNames};

void const* const Signal::selectionInfos[] = {&ASN1::Null::theInfo};
char const* const Signal::selectionNames[] = {"pong"};
ASN1::CHOICE::InfoType const Signal::theInfo = {
    &ASN1::CreateObject<Signal>, 0, true, selectionInfos, 1, 1, nullptr, selectionNames};

void const* const PDU::selectionInfos[] = {&Command::theInfo, &Response::theInfo, &Signal::theInfo};
char const* const PDU::selectionNames[] = {"command", "response", "signal"};
// Three alternatives need a two-bit index, which leaves the pattern 11 without a meaning; decoding
// fails on it.
ASN1::CHOICE::InfoType const PDU::theInfo = {
    &ASN1::CreateObject<PDU>, 0, false, selectionInfos, 3, 3, nullptr, selectionNames};

void const* const Message::fieldInfos[] = {&ASN1::INTEGER::theInfo, &slot_type::theInfo,
                                           &PDU::theInfo};
// seq and slot own the presence bits 0 and 1, and pdu is always sent. A message with slot alone
// therefore starts with the bits 01.
int const Message::fieldIds[] = {0, 1, -1};
char const* const Message::fieldNames[] = {"seq", "slot", "pdu"};
ASN1::SEQUENCE::InfoType const Message::theInfo = {&ASN1::CreateObject<Message>,
                                                   16,
                                                   false,
                                                   fieldInfos,
                                                   fieldIds,
                                                   3,
                                                   0,
                                                   2,
                                                   nullptr,
                                                   nullptr,
                                                   fieldNames};

} // namespace LGCP
