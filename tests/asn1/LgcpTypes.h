/*
 * Gives typed access to ASN1 objects that are otherwise reached by index. Each class passes its
 * static theInfo to its base constructor, and its accessors cast what the base returns to the type
 * listed at that index. A message is built from the outside in: optional fields are set on
 * Message, then get_pdu leads to a select function, whose result is the object to fill next. The
 * get functions of the choices do not check the selection, so the matching isSelected function has
 * to be asked first.
 */
#ifndef TESTS_ASN1_LGCPTYPES_H
#define TESTS_ASN1_LGCPTYPES_H

// Hand-written stand-ins for the generated LGCP types that the runtime's tests code:
// Message, PDU, Response and ErrorCause as the message module defines them; Command and
// Signal reduced to one alternative each.

#include "asn1/ASN1.h"

namespace LGCP {

extern char const* const ErrorCause_enum_names__[];

class ErrorCause : public ASN1::ENUMERATED {
public:
    // The values count up from 0 and are what is encoded: slotNotExists is 3 and destroyInProgress
    // is 12. They follow the order of ErrorCause_enum_names__, and inserting a name in the middle
    // would change the codes after it.
    enum NamedNumber {
        invalidParams,
        insufficientResources,
        invalidSlot,
        slotNotExists,
        unexpectedMsgType,
        internal,
        unsupported,
        reconnectionFail,
        disconnectFail,
        connectFail,
        busError,
        slotIdBusy,
        destroyInProgress
    };
    static InfoType const theInfo;

    ErrorCause() : ENUMERATED(&theInfo) {}
    // Allows a plain assignment of a named cause, as in select_error() = slotNotExists.
    ErrorCause& operator=(NamedNumber v) {
        setFromInt(v);
        return *this;
    }
};

class Response : public ASN1::CHOICE {
public:
    static InfoType const theInfo;
    static void const* const selectionInfos[];
    static char const* const selectionNames[];

    Response() : CHOICE(&theInfo) {}
    ~Response() override = default;

    bool success_isSelected() const { return currentSelection() == 0; }
    bool error_isSelected() const { return currentSelection() == 1; }
    // The cast is unchecked, so this is valid only while error_isSelected() is true.
    ErrorCause& get_error() { return static_cast<ErrorCause&>(*getSelection()); }
    // Creates a new object from the table entry and makes it the current selection. The index
    // given to setSelection and the one used for selectionInfos must be equal, or the cast gives
    // the wrong type.
    ASN1::Null& select_success() {
        return static_cast<ASN1::Null&>(
            *setSelection(0, ASN1::AbstractData::create(selectionInfos[0])));
    }
    ErrorCause& select_error() {
        return static_cast<ErrorCause&>(
            *setSelection(1, ASN1::AbstractData::create(selectionInfos[1])));
    }
};

class Command : public ASN1::CHOICE {
public:
    static InfoType const theInfo;
    static void const* const selectionInfos[];
    static char const* const selectionNames[];

    Command() : CHOICE(&theInfo) {}
    ~Command() override = default;

    ASN1::Null& select_ping() {
        return static_cast<ASN1::Null&>(
            *setSelection(0, ASN1::AbstractData::create(selectionInfos[0])));
    }
};

class Signal : public ASN1::CHOICE {
public:
    static InfoType const theInfo;
    static void const* const selectionInfos[];
    static char const* const selectionNames[];

    Signal() : CHOICE(&theInfo) {}
    ~Signal() override = default;
};

class PDU : public ASN1::CHOICE {
public:
    static InfoType const theInfo;
    static void const* const selectionInfos[];
    static char const* const selectionNames[];

    PDU() : CHOICE(&theInfo) {}
    ~PDU() override = default;

    bool command_isSelected() const { return currentSelection() == 0; }
    bool response_isSelected() const { return currentSelection() == 1; }
    // Valid only while command_isSelected() is true; get_response has the same rule for its own
    // alternative.
    Command& get_command() { return static_cast<Command&>(*getSelection()); }
    Response& get_response() { return static_cast<Response&>(*getSelection()); }
    Command& select_command() {
        return static_cast<Command&>(
            *setSelection(0, ASN1::AbstractData::create(selectionInfos[0])));
    }
    // Returns the new response with nothing selected in it yet, so the caller goes on with
    // select_success or select_error.
    Response& select_response() {
        return static_cast<Response&>(
            *setSelection(1, ASN1::AbstractData::create(selectionInfos[1])));
    }
};

class Message : public ASN1::SEQUENCE {
public:
    // 1024 values take two aligned octets, so a received slot can be as high as 65535; decoding
    // keeps such a number and the reader has to check the range.
    typedef ASN1::Constrained_INTEGER<ASN1::FixedConstraint, 0, 1023> slot_type;

    static InfoType const theInfo;
    static void const* const fieldInfos[];
    static int const fieldIds[];
    static char const* const fieldNames[];

    Message() : SEQUENCE(&theInfo) {}
    ~Message() override = default;

    // Marks the field present before writing it, because an assignment through get_seq alone does
    // not set the presence bit.
    ASN1::INTEGER& set_seq(int v) {
        includeOptionalField(0, 0);
        return get_seq() = v;
    }
    void omit_seq() { removeOptionalField(0); }
    bool seq_isPresent() const { return hasOptionalField(0); }
    // Reaches the field object whether or not seq is present. After a decode without seq it can
    // still hold an older number, so ask seq_isPresent first.
    ASN1::INTEGER& get_seq() { return static_cast<ASN1::INTEGER&>(*getField(0)); }

    slot_type& set_slot(unsigned v) {
        includeOptionalField(1, 1);
        return get_slot() = v;
    }
    bool slot_isPresent() const { return hasOptionalField(1); }
    slot_type& get_slot() { return static_cast<slot_type&>(*getField(1)); }

    PDU& get_pdu() { return static_cast<PDU&>(*getField(2)); }
};

} // namespace LGCP

#endif
