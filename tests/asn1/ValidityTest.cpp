/*
 * Builds one value per case and compares three answers about it: isValid, isStrictlyValid and the
 * text that trace_invalid writes. The descriptors set the bounds that the cases press against,
 * small factories turn a descriptor and a raw value into an owned object, and a table pairs such
 * calls with the expected answers. Exceeding an extendable upper bound leaves a value valid but
 * not strictly valid. A second test follows the path that the trace prints through nested,
 * optional and unselected fields.
 */
#include "asn1/Validity.h"
#include "tests/asn1/LgcpTypes.h"
#include "tests/asn1/TestTypes.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>

namespace {

using ASN1::AbstractData;
typedef std::unique_ptr<AbstractData> Value;

// In these descriptors the number after the create function is the universal tag (2 INTEGER, 3 BIT
// STRING, 4 OCTET STRING, 16 SEQUENCE), followed by the constraint kind and the lower and upper
// bound. For strings and lists the bounds limit the size, not the value.
ASN1::ConstrainedObject::InfoType const fixedSlotInfo = {&ASN1::INTEGER::create, 2,
                                                         ASN1::FixedConstraint, 0, 1023};
ASN1::ConstrainedObject::InfoType const extendableSlotInfo = {&ASN1::INTEGER::create, 2,
                                                              ASN1::ExtendableConstraint, 0, 1023};
// With a lower bound of 0 the value is judged as unsigned: -5 becomes 4294967291 (2^32 - 5) and
// fails against the upper bound 127, not the lower one.
ASN1::ConstrainedObject::InfoType const smallInfo = {&ASN1::INTEGER::create, 2,
                                                     ASN1::FixedConstraint, 0, 127};
// The negative lower bound makes the check signed, so -5 passes here and -200 is reported as
// smaller than -128.
ASN1::ConstrainedObject::InfoType const signedInfo = {&ASN1::INTEGER::create, 2,
                                                      ASN1::FixedConstraint, -128, 127};
ASN1::ConstrainedObject::InfoType const fixedOctetsInfo = {&ASN1::OCTET_STRING::create, 4,
                                                           ASN1::FixedConstraint, 2, 4};
// Extendable relaxes the upper bound alone: size 5 is still valid, though not strictly, while size
// 1 is below the lower bound 2 and fails both checks.
ASN1::ConstrainedObject::InfoType const extendableOctetsInfo = {&ASN1::OCTET_STRING::create, 4,
                                                                ASN1::ExtendableConstraint, 2, 4};
ASN1::ConstrainedObject::InfoType const fixedBitsInfo = {&ASN1::BIT_STRING::create, 3,
                                                         ASN1::FixedConstraint, 0, 16};
// The characters may run from 0x20 to 0xFF. The Cyrillic letter 0x416 lies above that and is
// traced by its decimal code, 1046.
ASN1::BMPString::InfoType const latinInfo = {
    &ASN1::BMPString::create, 30, ASN1::Unconstrained, 0, 4294967295u, 0x20, 0xFF, 16, 16};
ASN1::SEQUENCE_OF_Base::InfoType const pairListInfo = {
    &ASN1::SEQUENCE_OF_Base::create, 16, ASN1::ExtendableConstraint, 1, 2, &ASN1::INTEGER::theInfo};

// SEQUENCE { pdu CHOICE { create SEQUENCE { slot INTEGER (0..1023) } } }
void const* const createFields[] = {&fixedSlotInfo};
// The -1 marks a field without an optional number, so the field exists as soon as the SEQUENCE is
// built. Both SEQUENCE descriptors below share this array because both have exactly one such
// field.
int const createIds[] = {-1};
char const* const createNames[] = {"slot"};
// The descriptors point at one another, so they are defined from the innermost outwards. The name
// arrays run parallel to the field arrays and supply the parts of the traced path, such as "slot".
ASN1::SEQUENCE::InfoType const createInfo = {&ASN1::SEQUENCE::create,
                                             16,
                                             false,
                                             createFields,
                                             createIds,
                                             1,
                                             0,
                                             0,
                                             nullptr,
                                             nullptr,
                                             createNames};
void const* const pduAlternatives[] = {&createInfo};
char const* const pduNames[] = {"create"};
ASN1::CHOICE::InfoType const pduInfo = {
    &ASN1::CHOICE::create, 0, false, pduAlternatives, 1, 1, nullptr, pduNames};
void const* const topFields[] = {&pduInfo};
char const* const topNames[] = {"pdu"};
ASN1::SEQUENCE::InfoType const topInfo = {
    &ASN1::SEQUENCE::create, 16, false, topFields, createIds, 1, 0, 0, nullptr, nullptr, topNames};

Value integer(void const* info, int v) {
    return std::make_unique<ASN1::INTEGER>(v, info);
}

Value octets(void const* info, unsigned size) {
    return std::make_unique<ASN1::OCTET_STRING>(size, 'x', info);
}

Value text(void const* info, std::string const& characters) {
    return std::make_unique<ASN1::AbstractString>(info, characters);
}

Value time(char const* text) {
    return std::make_unique<ASN1::GeneralizedTime>(text);
}

// Passing -1 leaves the CHOICE unselected. The result of select is ignored on purpose, since the
// index 5 is refused there and the refused state is what the table then checks.
Value extChoice(int selection) {
    auto choice = std::make_unique<Asn1Test::ExtChoice>();
    if (selection != -1)
        choice->select(selection);
    return choice;
}

// Takes a plain number so that a case can store 13, one above the last root value 12, for which
// the enumeration has no named constant to offer here.
Value errorCause(int v) {
    auto cause = std::make_unique<LGCP::ErrorCause>();
    cause->setFromInt(v);
    return cause;
}

// The list's descriptor sets the size limits while the elements are unconstrained integers, so a
// fault can come from the element count alone.
Value intList(void const* info, std::initializer_list<int> numbers) {
    auto list = std::make_unique<ASN1::SEQUENCE_OF_Base>(info);
    for (int n : numbers)
        list->push_back(new ASN1::INTEGER(n, &ASN1::INTEGER::theInfo));
    return list;
}

// Also checks that trace_invalid returns true exactly when it wrote nothing. That result may
// differ from isValid: ENUMERATED value 13 is traced although isValid accepts it.
std::string traced(AbstractData const& value) {
    std::ostringstream out;
    bool const valid = ASN1::trace_invalid(out, "bad:", value);
    EXPECT_EQ(valid, out.str().empty());
    return out.str();
}

// Holds a function instead of a finished value, so that the object is built inside the loop, under
// the case's own SCOPED_TRACE. An empty trace means that no output at all is expected, not even
// the prefix.
struct Case {
    char const* name;
    std::function<Value()> make;
    bool valid;
    bool strictlyValid;
    char const* trace; // written after the prefix "bad:", without the end of line
};

// Many cases sit one step beyond a limit: slot 1023 passes, 1024 fails. In a time the day is
// compared with 31 whatever the month, so 30 February passes while month 13 and the offset +1201
// fail.
TEST(Validity, ChecksAndTracesEachKindOfValue) {
    Case const cases[] = {
        {"unconstrainedInteger", [] { return integer(&ASN1::INTEGER::theInfo, -7); }, true, true,
         ""},
        {"slotInRange", [] { return integer(&fixedSlotInfo, 1023); }, true, true, ""},
        {"slotAbove", [] { return integer(&fixedSlotInfo, 1024); }, false, false,
         " The INTEGER value 1024 is greater than upper bound 1023"},
        {"extendableSlotAbove", [] { return integer(&extendableSlotInfo, 1024); }, true, false, ""},
        {"unsignedRangeRefusesNegative", [] { return integer(&smallInfo, -5); }, false, false,
         " The INTEGER value 4294967291 is greater than upper bound 127"},
        {"signedRangeTakesNegative", [] { return integer(&signedInfo, -5); }, true, true, ""},
        {"signedRangeBelow", [] { return integer(&signedInfo, -200); }, false, false,
         " The INTEGER value -200 is smaller than lower bound -128"},
        {"enumeratedInRange", [] { return errorCause(12); }, true, true, ""},
        {"extensibleEnumeratedAbove", [] { return errorCause(13); }, true, false,
         " This ENUMERATED has invalid value 13"},
        {"emptyObjectIdentifier", [] { return std::make_unique<ASN1::OBJECT_IDENTIFIER>(); }, false,
         false, " This OBJECT IDENTIFIER is not assigned"},
        {"octetsAboveFixedSize", [] { return octets(&fixedOctetsInfo, 5); }, false, false,
         " This OCTET STRING has size 5 greater than its upper bound 4"},
        {"octetsAboveExtendableSize", [] { return octets(&extendableOctetsInfo, 5); }, true, false,
         ""},
        {"octetsBelowSize", [] { return octets(&extendableOctetsInfo, 1); }, false, false,
         " This OCTET STRING has size 1 smaller than its lower bound 2"},
        {"bitsAboveFixedSize",
         [] {
             auto value = std::make_unique<ASN1::BIT_STRING>(&fixedBitsInfo);
             // One bit more than the upper bound 16; resize itself does not enforce the bound.
             value->resize(17);
             return value;
         },
         false, false, " This BIT STRING has size 17 greater than its upper bound 16"},
        {"emptyName", [] { return text(&Asn1Test::Name64Info, ""); }, false, false,
         " This AbstractString has size 0 smaller than its lower bound 1"},
        {"nameOutsideAlphabet", [] { return text(&Asn1Test::Name64Info, "ab\xE9"); }, false, false,
         " The character '\xE9' is not valid for the string"},
        {"printableOutsideAlphabet", [] { return text(&ASN1::PrintableString::theInfo, "a_b"); },
         false, false, " The character '_' is not valid for the string"},
        {"bmpOutsideRange", [] { return std::make_unique<ASN1::BMPString>(L"a\x416", &latinInfo); },
         false, false, " The character '1046' is not valid for the string"},
        {"dayOnlyCheckedAgainst31", [] { return time("20040230100000"); }, true, true, ""},
        {"monthThirteen", [] { return time("20041330100000"); }, false, false,
         " This GeneralizedTime is not valid"},
        {"offsetBeyondTwelveHours", [] { return time("20040101100000+1201"); }, false, false,
         " This GeneralizedTime is not valid"},
        {"choiceNotSelected", [] { return extChoice(-1); }, false, false,
         " This CHOICE is not selected"},
        {"choiceRootAlternative", [] { return extChoice(1); }, true, true, ""},
        {"choiceExtensionAlternative", [] { return extChoice(2); }, true, false, ""},
        {"choiceUnknownAlternative", [] { return extChoice(5); }, false, false,
         " This selection is not understood by this decoder"},
        {"choiceFaultyAlternative",
         [] {
             Value choice = extChoice(1);
             // Alternative 1 is the INTEGER named b with upper bound 15. Assignment stores 16
             // unchecked, so the fault is found later and traced under ".b".
             static_cast<ASN1::INTEGER&>(*static_cast<ASN1::CHOICE&>(*choice).getSelection()) = 16;
             return choice;
         },
         false, false, ".b The INTEGER value 16 is greater than upper bound 15"},
        {"openTypeRawOctets",
         [] {
             auto open = std::make_unique<ASN1::OpenData>();
             // Raw octets that were not decoded into a value count as valid content; an OpenData
             // with neither octets nor value does not.
             open->grab(new std::vector<char>(1, 5));
             return open;
         },
         true, true, ""},
        {"openTypeEmpty", [] { return std::make_unique<ASN1::OpenData>(); }, false, false,
         " This Open Type does not contain any valid data"},
        {"openTypeFaultyValue",
         [] { return std::make_unique<ASN1::OpenData>(integer(&fixedSlotInfo, 2000).release()); },
         false, false, " The INTEGER value 2000 is greater than upper bound 1023"},
        {"listAboveExtendableSize",
         [] {
             return intList(&pairListInfo, {1, 2, 3});
         },
         true, false, ""},
        {"emptyListBelowSize", [] { return intList(&pairListInfo, {}); }, false, false,
         " This SEQUENCE OF has size 0 smaller than its lower bound 1"},
        {"listThirdElementFaulty",
         [] {
             auto list = std::make_unique<Asn1Test::TextList>();
             // The last two strings are both outside the 7-bit alphabet, yet the trace names just
             // the first of them. Its index counts from zero, hence [2] for the third element.
             for (char const* s : {"a", "b", "c\x80", "d\x81"})
                 list->push_back(ASN1::IA5String(s));
             return list;
         },
         false, false, "[2] The character '\x80' is not valid for the string"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Value const value = c.make();
        EXPECT_EQ(ASN1::isValid(*value), c.valid);
        EXPECT_EQ(ASN1::isStrictlyValid(*value), c.strictlyValid);
        // A non-empty trace is expected between the prefix and a line end; an empty one must match
        // an empty string.
        EXPECT_EQ(traced(*value), *c.trace ? std::string("bad:") + c.trace + "\n" : "");
    }
}

TEST(Validity, TraceNamesThePathToTheFirstFault) {
    ASN1::SEQUENCE top(&topInfo);
    // The cast relies on field 0 being mandatory and therefore not null in a new SEQUENCE.
    auto& pdu = static_cast<ASN1::CHOICE&>(*top.getField(0));
    EXPECT_EQ(traced(top), "bad:.pdu This CHOICE is not selected\n");
    // Selecting creates the alternative together with its mandatory slot, whose initial value lies
    // within 0 to 1023, so the whole value becomes valid at once.
    pdu.select(0);
    EXPECT_EQ(traced(top), "");
    auto& create = static_cast<ASN1::SEQUENCE&>(*pdu.getSelection());
    // Writes through references into the objects that top holds, so the fault appears three levels
    // down and the path gains one name per level.
    static_cast<ASN1::INTEGER&>(*create.getField(0)) = 2000;
    EXPECT_FALSE(ASN1::isValid(top));
    EXPECT_EQ(traced(top),
              "bad:.pdu.create.slot The INTEGER value 2000 is greater than upper bound 1023\n");

    // Fields are checked in order: the slot before the unselected pdu.
    LGCP::Message message;
    // Now two fields are faulty, the slot and the unselected pdu, but the trace stops at the
    // first.
    message.set_slot(2000);
    EXPECT_EQ(traced(message),
              "bad:.slot The INTEGER value 2000 is greater than upper bound 1023\n");
    // An absent optional field is not looked at.
    message.removeOptionalField(1);
    EXPECT_EQ(traced(message), "bad:.pdu This CHOICE is not selected\n");
}

} // namespace
