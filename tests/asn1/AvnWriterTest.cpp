/*
 * Checks the value notation that the library prints for its ASN.1 types. A table pairs factories
 * with exact texts, and its loop prints each value twice, through the stream inserter and through
 * asValueNotation, expecting the same result. Types with nesting come from descriptors built by
 * hand in Nested. The stream tests then check what printing does to the stream: its number format,
 * its error state and its handling of exceptions.
 */
#include "tests/asn1/LgcpTypes.h"
#include "tests/asn1/TestTypes.h"

#include "asn1/AVNEncoder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>

namespace {

// Takes over the raw pointer that a factory creates, so the loop frees the value at the end of its
// round.
typedef std::unique_ptr<ASN1::AbstractData> Value;

// Accepts numbers outside the type's names, which the table uses to show when the writer falls
// back to digits.
template <class T>
Value enumerated(int v) {
    auto* value = new T();
    value->setFromInt(v);
    return Value(value);
}

// SEQUENCE { inner SEQUENCE { a INTEGER, b BOOLEAN OPTIONAL }, list SEQUENCE OF INTEGER }
struct Nested {
    // Infos, ids and names are parallel arrays: index 0 describes a and index 1 describes b.
    void const* innerInfos[2] = {&ASN1::INTEGER::theInfo, &ASN1::BOOLEAN::theInfo};
    // -1 marks a mandatory field; other entries number the optional fields from 0, so b is
    // optional field 0 at position 1.
    int const innerIds[2] = {-1, 0};
    char const* const innerNames[2] = {"a", "b"};
    // The counts must follow the arrays: 2 is the number of fields and 1 the number of optional
    // ones.
    ASN1::SEQUENCE::InfoType inner{&ASN1::SEQUENCE::create,
                                   16,
                                   false,
                                   innerInfos,
                                   innerIds,
                                   2,
                                   0,
                                   1,
                                   nullptr,
                                   nullptr,
                                   innerNames};
    // Nesting arises here: the first field's description is the address of the member inner.
    void const* outerInfos[2] = {&inner, &Asn1Test::IntList::theInfo};
    int const outerIds[2] = {-1, -1};
    char const* const outerNames[2] = {"inner", "list"};
    // Both fields are mandatory, so a newly made value already prints inner and an empty list.
    ASN1::SEQUENCE::InfoType outer{&ASN1::SEQUENCE::create,
                                   16,
                                   false,
                                   outerInfos,
                                   outerIds,
                                   2,
                                   0,
                                   0,
                                   nullptr,
                                   nullptr,
                                   outerNames};
};
// The descriptors point into this object's own members. A copy would go on pointing at the
// original's arrays, so the tests use this one object by address.
Nested const nested;

// text must match to the character, line breaks and indentation included.
struct Printed {
    char const* name;
    std::function<Value()> make;
    char const* text;
};

Value message() {
    auto* m = new LGCP::Message();
    m->set_seq(7);
    m->set_slot(3);
    m->get_pdu().select_response().select_error() = LGCP::ErrorCause::slotNotExists;
    return Value(m);
}

// Fields and list elements take a line each, two blanks deeper per level, with commas between them
// but none after the last. Absent optional fields are left out, and a value with nothing to show
// still prints its braces on two lines.
TEST(AvnWriter, PrintsEveryKindOfValue) {
    // An enumerated value prints its name if the number has one and its digits if not.
    // StandbyState gives standby for 8 but 3 for the gap at 3, and ErrorCause gives 13 just above
    // its maximum of 12.
    Printed const cases[] = {

        {"Message", message, "{\n  seq 7,\n  slot 3,\n  pdu response : error : slotNotExists\n}"},
        {"EmptySequence", [] { return Value(new Asn1Test::Extended()); }, "{\n}"},
        {"NestedSequenceAndList",
         [] {
             auto* outer = new ASN1::SEQUENCE(&nested.outer);
             // getField returns the base type; the casts here rely on the order of outerInfos and
             // innerInfos.
             auto& inner = static_cast<ASN1::SEQUENCE&>(*outer->getField(0));
             static_cast<ASN1::INTEGER&>(*inner.getField(0)) = 1;
             // The arguments are the optional number 0 from innerIds and the position 1. b is not
             // assigned afterwards and prints as FALSE.
             inner.includeOptionalField(0, 1);
             auto& list = static_cast<Asn1Test::IntList&>(*outer->getField(1));
             list.push_back(ASN1::INTEGER(4, &ASN1::INTEGER::theInfo));
             list.push_back(ASN1::INTEGER(5, &ASN1::INTEGER::theInfo));
             return Value(outer);
         },
         "{\n  inner {\n    a 1,\n    b FALSE\n  },\n  list {\n    4,\n    5\n  }\n}"},
        {"EmptyListInsideSequence", [] { return Value(new ASN1::SEQUENCE(&nested.outer)); },
         "{\n  inner {\n    a 0\n  },\n  list {\n  }\n}"},
        {"PresentExtensionAddition",
         [] {
             auto* value = new Asn1Test::Extended();
             // Sets one late field and nothing before it, so the first printed line must not start
             // with a comma.
             value->set_x3("a\"b");
             return Value(value);
         },
         "{\n  x3 \"a\"b\"\n}"},
        {"NegativeInteger", [] { return Value(new ASN1::INTEGER(-1, &ASN1::INTEGER::theInfo)); },
         "-1"},
        {"UnsignedRangeInteger",
         [] {
             auto* v = new ASN1::Constrained_INTEGER<ASN1::FixedConstraint, 0, 4294967295u>();
             // -1 has all 32 bits set; under a range that starts at 0 they are printed as the
             // unsigned number 4294967295.
             v->setValue(-1);
             return Value(v);
         },
         "4294967295"},
        {"EnumeratedAboveMaximum", [] { return enumerated<LGCP::ErrorCause>(13); }, "13"},
        {"EnumeratedBelowZero", [] { return enumerated<LGCP::ErrorCause>(-2); }, "-2"},
        {"ExplicitNumberName", [] { return enumerated<Asn1Test::StandbyState>(8); }, "standby"},
        {"NameCountedOnFromExplicit", [] { return enumerated<Asn1Test::RadioStandby>(1); },
         "standby"},
        {"NegativeExplicitNumber", [] { return enumerated<Asn1Test::RadioStandby>(-1); },
         "not-use"},
        {"GapInExplicitNumbers", [] { return enumerated<Asn1Test::StandbyState>(3); }, "3"},
        {"LargestOfSixtyFour", [] { return enumerated<Asn1Test::MsgID>(13056); }, "msg0"},
        {"LastOfSixtyFour", [] { return enumerated<Asn1Test::MsgID>(100); }, "msg63"},
        {"AbsentFromSixtyFour", [] { return enumerated<Asn1Test::MsgID>(5000); }, "5000"},
        {"OctetString",
         [] {
             return Value(new ASN1::OCTET_STRING(Asn1Test::bytes({0x01, 0xAB, 0xFF})));
         },
         "'01 ab ff'H"},
        {"EmptyOctetString", [] { return Value(new ASN1::OCTET_STRING()); }, "''H"},
        {"BitString",
         [] {
             auto* bits = new ASN1::BIT_STRING();
             // resize comes first so that the octet written next exists. Bits count from the top:
             // 60 is 01100000 and its first four are 0110.
             bits->resize(4);
             bits->getData()[0] = 0x60;
             return Value(bits);
         },
         "'0110'B"},
        {"ObjectIdentifier",
         [] {
             auto* oid = new ASN1::OBJECT_IDENTIFIER();
             for (unsigned arc : {1u, 3u, 6u, 1u})
                 oid->append(arc);
             return Value(oid);
         },
         "{ 1 3 6 1 }"},
        {"Boolean", [] { return Value(new ASN1::BOOLEAN(true, &ASN1::BOOLEAN::theInfo)); }, "TRUE"},
        {"Null", [] { return Value(new ASN1::Null()); }, "NULL"},
        {"Time", [] { return Value(new ASN1::GeneralizedTime("19991231235959-0130")); },
         "\"19991231235959-0130\""},
        {"BmpStringInLocale", [] { return Value(new ASN1::BMPString(L"AB")); }, "\"AB\""},
        {"BmpStringOutsideLocale",
         [] {
             // These characters have no narrow form in the locale in use, so each prints as four
             // numbers: 0x416 has high octet 4 and low octet 0x16, which is 22.
             return Value(new ASN1::BMPString(std::wstring{0x416, 0x417}));
         },
         "{{ 0, 0, 4, 22}, { 0, 0, 4, 23}}"},
        {"OpenTypeOctets",
         [] {
             auto* open = new ASN1::OpenData();
             open->grab(new std::vector<char>(Asn1Test::bytes({0x0F})));
             return Value(open);
         },
         "'0f'H"}};
    for (Printed const& c : cases) {
        SCOPED_TRACE(c.name);
        Value value = c.make();
        std::ostringstream out;
        // The argument's static type is AbstractData, so the general inserter is chosen for all
        // rows.
        out << *value;
        EXPECT_TRUE(out.good());
        EXPECT_EQ(out.str(), c.text);
        EXPECT_EQ(value->asValueNotation(), c.text);
    }
}

// Octets are printed in hex. Had that setting stayed on the stream, the 31 after them would come
// out as 1f.
TEST(AvnWriterStream, OctetStringLeavesDecimalOutput) {
    std::ostringstream out;
    out << ASN1::OCTET_STRING(Asn1Test::bytes({0x1F})) << ' ' << 31;
    EXPECT_EQ(out.str(), "'1f'H 31");
}

// The pdu is never selected, so there is nothing to print after its name. The stream fails, and
// the text written up to that point stays in it.
TEST(AvnWriterStream, ChoiceWithoutSelectionFailsTheStream) {
    LGCP::Message message;
    message.set_seq(1);
    std::ostringstream out;
    out << message;
    EXPECT_TRUE(out.fail());
    EXPECT_EQ(out.str(), "{\n  seq 1,\n  pdu ");
}

// A failed stream refuses formatted output by itself, but characters sent straight to its buffer
// would still arrive; the empty text rules that out.
TEST(AvnWriterStream, FailedStreamIsLeftAlone) {
    std::ostringstream out;
    out.setstate(std::ios_base::failbit);
    out << ASN1::Null();
    out.clear();
    EXPECT_EQ(out.str(), "");
}

// With the static type IA5String the inserter writes the characters without quotes, unlike a
// string field inside a printed sequence.
TEST(AvnWriterStream, StringInserterWritesTheBareText) {
    std::ostringstream out;
    out << ASN1::IA5String("10.0.0.1");
    EXPECT_EQ(out.str(), "10.0.0.1");
}

TEST(AvnWriterStream, ThrowingStreamBecomesStreamState) {
    struct ThrowingBuf : std::streambuf {
        // The buffer has no storage of its own, so the first character already ends up here and
        // throws.
        int overflow(int) override { throw std::runtime_error("device gone"); }
    } buffer;
    std::ostream out(&buffer);
    out << ASN1::Null();
    // The exception must not leave the inserter while the stream has no exception mask; either
    // error bit will do.
    EXPECT_TRUE(out.bad() || out.fail());

    std::ostream strict(&buffer);
    // With failbit in the mask the caller has asked for exceptions, so the same failure now has to
    // leave the inserter as one.
    strict.exceptions(std::ios_base::failbit);
    EXPECT_ANY_THROW(strict << ASN1::Null());
}

} // namespace
