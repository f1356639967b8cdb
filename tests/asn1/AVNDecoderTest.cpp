/*
 * Checks that value notation text can be read into ASN.1 objects and that it agrees with what the
 * library's writer prints. The larger tests are tables whose rows hold a factory: the loop builds
 * a value, prints it with asValueNotation, reads text through setFromValueNotation and compares
 * the outcome. The smaller tests watch how far a read advances in a stream, which stream state it
 * leaves, how names are looked up in enumerations, and how text passes through a CoderEnv. Rows
 * share no values, since a factory builds a new one when called.
 */
#include "asn1/AVNDecoder.h"
#include "tests/asn1/LgcpTypes.h"
#include "tests/asn1/TestTypes.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

namespace {

using ASN1::AbstractData;
// Points to the common base class, so that rows of unrelated ASN.1 types fit into one table and
// one loop.
typedef std::unique_ptr<AbstractData> Value;

// Names exist for -1, 0 and 5 but not for the numbers between or below, so a test can reach a
// named, a negative named and an unnamed number.
ASN1::IntegerWithNamedNumber::NameEntry const levelNames[] = {{-1, "off"}, {0, "low"}, {5, "high"}};
// The closing 3 is the number of entries in levelNames; change the two together.
ASN1::IntegerWithNamedNumber::InfoType const levelInfo = {
    &ASN1::IntegerWithNamedNumber::create, 2, ASN1::Unconstrained, 0, 4294967295u, levelNames, 3};

typedef ASN1::SEQUENCE_OF<LGCP::ErrorCause> CauseList;
typedef ASN1::SEQUENCE_OF<LGCP::Message> MessageList;

// Selecting response and then error returns the innermost value, which the assignment fills in.
// message(7, slotNotExists) therefore prints seq 7, slot 3 and pdu response : error :
// slotNotExists.
Value message(int seq, LGCP::ErrorCause::NamedNumber cause) {
    auto value = std::make_unique<LGCP::Message>();
    value->set_seq(seq);
    value->set_slot(3);
    value->get_pdu().select_response().select_error() = cause;
    return value;
}

// Goes through setFromInt rather than a named constant, so the caller can also pass a number that
// has no name.
template <class T>
Value enumerated(int v) {
    auto value = std::make_unique<T>();
    value->setFromInt(v);
    return value;
}

// Hands over the address of levelInfo, which has static storage and so outlives any value made
// here.
Value level(int v) {
    return std::make_unique<ASN1::IntegerWithNamedNumber>(v, &levelInfo);
}

// The name serves failure messages; make runs when the loop reaches the row, not when the table is
// built.
struct RoundTrip {
    char const* name;
    std::function<Value()> make;
};

// What the writer prints reads back into an equal value.
TEST(AvnDecoder, ReadsBackWhatTheWriterPrints) {
    RoundTrip const cases[] = {
        {"message", [] { return message(7, LGCP::ErrorCause::slotNotExists); }},
        {"negativeSeq", [] { return message(-2, LGCP::ErrorCause::invalidParams); }},
        {"onlyThePdu",
         [] {
             // Leaves seq and slot unset, so that pdu is the field the text has to start with.
             auto value = std::make_unique<LGCP::Message>();
             value->get_pdu().select_command().select_ping();
             return value;
         }},
        {"extensionFields",
         [] {
             auto value = std::make_unique<Asn1Test::Extended>();
             value->set_x1(-9);
             // The optional field has to be included before the next line dereferences and assigns
             // it.
             value->includeOptionalField(2, 2);
             static_cast<ASN1::BOOLEAN&>(*value->getField(2)) = true;
             // Comma, braces and colon are punctuation of the notation, so this text comes back
             // whole only if the reader takes everything up to the closing quote.
             value->set_x3("two words, {one} : here");
             return value;
         }},
        {"enumerationsInAList",
         [] {
             auto list = std::make_unique<CauseList>();
             LGCP::ErrorCause cause;
             for (auto v : {LGCP::ErrorCause::internal, LGCP::ErrorCause::destroyInProgress})
                 list->push_back(cause = v);
             return list;
         }},
        {"sequencesInAList",
         [] {
             auto list = std::make_unique<MessageList>();
             // The factory returns the base type, hence the cast. The temporary message lives
             // until the end of the statement, so the reference holds during push_back.
             list->push_back(static_cast<LGCP::Message&>(*message(1, LGCP::ErrorCause::busError)));
             list->push_back(static_cast<LGCP::Message&>(*message(2, LGCP::ErrorCause::internal)));
             return list;
         }},
        {"emptyList", [] { return std::make_unique<Asn1Test::IntList>(); }},
        {"explicitNumber", [] { return enumerated<Asn1Test::StandbyState>(16); }},
        {"explicitNegative", [] { return enumerated<Asn1Test::RadioStandby>(-1); }},
        {"countingOnFromExplicit", [] { return enumerated<Asn1Test::RadioStandby>(1); }},
        {"outOfOrderNumbers", [] { return enumerated<Asn1Test::MsgID>(13056); }},
        {"namedNumber", [] { return level(5); }},
        {"namedNegative", [] { return level(-1); }},
        {"unnamedNumber", [] { return level(-7); }},
        {"octets",
         [] {
             // AB and FF are negative where char is signed; the text must still give two hex
             // digits for each of them.
             return std::make_unique<ASN1::OCTET_STRING>(
                 ASN1::OCTET_STRING::ContainerType{'\x01', '\xAB', '\xFF'});
         }},
        {"emptyOctets", [] { return std::make_unique<ASN1::OCTET_STRING>(); }},
        {"bits",
         [] {
             auto value = std::make_unique<ASN1::BIT_STRING>();
             // Eleven bits need two octets. A5 is 10100101 and 60 starts with 011, so the value is
             // 10100101011 and the five bits left over are zero.
             value->resize(11);
             value->getData() = {'\xA5', '\x60'};
             return value;
         }},
        {"objectIdentifier",
         [] {
             auto value = std::make_unique<ASN1::OBJECT_IDENTIFIER>();
             // The last arc is the largest 32-bit unsigned number, which a reader going through a
             // signed int could not hold.
             for (unsigned arc : {1u, 3u, 6u, 4294967295u})
                 value->append(arc);
             return value;
         }},
        {"time", [] { return std::make_unique<ASN1::GeneralizedTime>("20231224153045.5Z"); }},
        {"bmp", [] { return std::make_unique<ASN1::BMPString>(L"plain"); }},
        {"unsignedRange",
         [] {
             auto value = std::make_unique<
                 ASN1::Constrained_INTEGER<ASN1::FixedConstraint, 0, 4294967295u>>();
             *value = 3000000000u;
             return value;
         }},
    };
    for (RoundTrip const& c : cases) {
        SCOPED_TRACE(c.name);
        Value const value = c.make();
        std::string const text = value->asValueNotation();
        SCOPED_TRACE(text);
        // A new object made from the same type description holds nothing of the original, so an
        // equal result must come from the text.
        Value const read(AbstractData::create(value->info()));
        // ASSERT leaves the whole test on failure, so rows after a failing one are not run; the
        // two traces name the row and show its text.
        ASSERT_TRUE(ASN1::setFromValueNotation(*read, text));
        EXPECT_EQ(read->compare(*value), 0);
    }
}

// make supplies the value as it stands before the read, so that a row can show whether earlier
// contents survive or are replaced.
struct Reading {
    char const* name;
    std::function<Value()> make;
    char const* text;
    // The value as the writer prints it after the read; "" when the read leaves it as it
    // was; null when the read fails.
    char const* expected;
};

// Each row is printed, read into and then judged by expected. Refused texts are checked by the
// return value alone, not by what the value holds afterwards.
TEST(AvnDecoder, ReadsOrRefusesTexts) {
    auto ints = [] { return std::make_unique<Asn1Test::IntList>(); };
    auto octets = [] { return std::make_unique<ASN1::OCTET_STRING>(); };
    auto bits = [] { return std::make_unique<ASN1::BIT_STRING>(); };
    auto cause = [] { return std::make_unique<LGCP::ErrorCause>(); };
    // Blanks between digits are skipped and either radix may fill either string type. 'ab c'H
    // gives a bit string of three times four bits, 101010111100. '0110 1'B gives an octet string
    // the bits 01101, filled up with zeros to 01101000, which prints as 68.
    Reading const cases[] = {
        {"emptyBracesKeepMandatory", [] { return message(7, LGCP::ErrorCause::internal); }, "{}",
         ""},
        {"bracesWithBlank", [] { return message(7, LGCP::ErrorCause::internal); }, "{ }", ""},
        {"compactLayout", [] { return std::make_unique<LGCP::Message>(); },
         "{seq 1,pdu response : success : NULL}",
         "{\n  seq 1,\n  pdu response : success : NULL\n}"},
        {"fieldsOutOfOrder", [] { return std::make_unique<LGCP::Message>(); },
         "{ slot 3, seq 7, pdu response : success : NULL }", nullptr},
        {"unknownField", [] { return std::make_unique<LGCP::Message>(); },
         "{ seq 7, colour 3, pdu response : success : NULL }", nullptr},
        {"alternativeWithoutColon", [] { return std::make_unique<LGCP::Response>(); },
         "error slotNotExists", nullptr},
        {"unknownAlternative", [] { return std::make_unique<LGCP::Response>(); }, "failure : NULL",
         nullptr},
        {"unknownEnumerator", cause, "notACause", nullptr},
        {"emptyHex", octets, "''H", "''H"},
        {"oneBit", bits, "'1'B", "'1'B"},
        {"bitsWithBlank", bits, "'0110 1'B", "'01101'B"},
        {"hexIntoBits", bits, "'ab c'H", "'101010111100'B"},
        {"binaryIntoOctets", octets, "'0110 1'B", "'68'H"},
        {"badHexDigit", octets, "'0g'H", nullptr},
        {"badBinaryDigit", bits, "'012'B", nullptr},
        {"unclosedDigits", octets, "'01", nullptr},
        {"otherRadix", octets, "'01'O", nullptr},
        {"namedArcs", [] { return std::make_unique<ASN1::OBJECT_IDENTIFIER>(); },
         "{ iso(1) 2 840 }", "{ 1 2 840 }"},
        {"bareNameArc", [] { return std::make_unique<ASN1::OBJECT_IDENTIFIER>(); }, "{ iso 2 }",
         nullptr},
        {"unclosedArcs", [] { return std::make_unique<ASN1::OBJECT_IDENTIFIER>(); }, "{ 1 2",
         nullptr},
        {"listEmptied",
         [] {
             auto list = std::make_unique<Asn1Test::IntList>();
             // Starts with two elements so that the row tells replacing from appending: after
             // reading { 4 } a single element is left.
             list->resize(2);
             return list;
         },
         "{ 4 }", "{\n  4\n}"},
        {"trailingComma", ints, "{ 1, 2, }", nullptr},
        {"listWithoutBraces", ints, "1, 2", nullptr},
        {"nullMisspelt", [] { return std::make_unique<ASN1::Null>(); }, "NUL", nullptr},
        {"booleanLowerCase", [] { return std::make_unique<ASN1::BOOLEAN>(); }, "true", nullptr},
        {"stringUnclosed", [] { return std::make_unique<ASN1::IA5String>(); }, "\"abc", nullptr},
        {"stringNotQuoted", [] { return std::make_unique<ASN1::IA5String>(); }, "abc", nullptr},
        {"integerNotANumber", [] { return std::make_unique<ASN1::INTEGER>(); }, "x", nullptr},
        {"openTypeNotReadable", [] { return std::make_unique<ASN1::OpenData>(); }, "5", nullptr},
    };
    for (Reading const& c : cases) {
        SCOPED_TRACE(c.name);
        Value const value = c.make();
        // Must be taken before the read, because rows with an empty expected text compare against
        // it.
        std::string const before = value->asValueNotation();
        bool const read = ASN1::setFromValueNotation(*value, c.text);
        if (c.expected == nullptr) {
            EXPECT_FALSE(read);
            continue;
        }
        ASSERT_TRUE(read);
        // The first character tells the two remaining cases apart: a terminating zero there means
        // the value must print as it did before.
        EXPECT_EQ(value->asValueNotation(), *c.expected ? c.expected : before);
    }
}

// A word has to end without swallowing the comma after it, or the reader of the enclosing braces
// would miss its separator.
TEST(AvnDecoder, WordsStopWhereTheWriterEndsThem) {
    std::istringstream in("TRUE, FALSE");
    ASN1::BOOLEAN flag;
    in >> flag;
    // good() also rules out eofbit, so the read stopped inside the text instead of running to its
    // end.
    EXPECT_TRUE(in.good());
    EXPECT_TRUE(flag);
    EXPECT_EQ(in.get(), ',');

    // An enumerator directly followed by a comma, as in every field but the last.
    std::istringstream causes("slotIdBusy, busError");
    LGCP::ErrorCause cause;
    causes >> cause;
    EXPECT_EQ(cause.asInt(), LGCP::ErrorCause::slotIdBusy);
    EXPECT_EQ(causes.get(), ',');
}

// A failed lookup still changes the value: it is left one above the type's largest number, such as
// 13 for ErrorCause with its maximum of 12.
TEST(AvnDecoder, UnknownNamesStayWithinTheNamesTable) {
    // Tables of plain names end after maximum + 1 entries, the others at a null entry.
    struct Case {
        char const* name;
        std::function<Value()> make;
        // The largest number of the type, not the count of its names; for MsgID the value after a
        // failed lookup is 13057.
        int maximum;
    };
    Case const cases[] = {
        {"plain", [] { return std::make_unique<LGCP::ErrorCause>(); }, 12},
        {"explicit", [] { return std::make_unique<Asn1Test::StandbyState>(); }, 16},
        {"explicitFirst", [] { return std::make_unique<Asn1Test::RadioStandby>(); }, 1},
        {"manyExplicit", [] { return std::make_unique<Asn1Test::MsgID>(); }, 13056},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Value const value = c.make();
        auto& enumerated = static_cast<ASN1::ENUMERATED&>(*value);
        EXPECT_FALSE(ASN1::setFromName(enumerated, "unknown"));
        EXPECT_EQ(enumerated.asInt(), c.maximum + 1);
        // A name that carries its number is not the enumerator's name.
        EXPECT_FALSE(ASN1::setFromName(enumerated, "speak=4"));
    }
    Asn1Test::StandbyState state;
    EXPECT_TRUE(ASN1::setFromName(state, "speak"));
    EXPECT_EQ(state.asInt(), 4);
    // Looks for a lower number, 2, after 4 was stored, so the search must not depend on the value
    // already held.
    EXPECT_TRUE(ASN1::setFromName(state, "listen"));
    EXPECT_EQ(state.asInt(), 2);
}

TEST(AvnDecoder, StreamExtractionReportsFailureInTheStreamState) {
    std::istringstream good("  { seq 7,\n  pdu command : ping : NULL\n}");
    LGCP::Message message;
    good >> message;
    // Tests fail() and not good(), so reaching the end of the text would not count against the
    // read.
    EXPECT_FALSE(good.fail());
    EXPECT_EQ(message.get_seq().getValue(), 7);

    std::istringstream bad("{ seq seven }");
    bad >> message;
    EXPECT_TRUE(bad.fail());

    // The text holds 5 and the value 1, so a read attempted in spite of the failed state would
    // show.
    std::istringstream failed("5");
    failed.setstate(std::ios_base::failbit);
    ASN1::INTEGER untouched(1, &ASN1::INTEGER::theInfo);
    failed >> untouched;
    EXPECT_EQ(untouched.getValue(), 1);

    std::istringstream digits("'AB'H");
    ASN1::OCTET_STRING value;
    // get_from takes the value first and returns the state bits; the two hex digits make one
    // octet.
    EXPECT_EQ(ASN1::get_from(value, digits), std::ios_base::goodbit);
    EXPECT_EQ(value.size(), 1u);
}

} // namespace

namespace {

// Runs the same notation through the general encode and decode calls, where the rule set in env
// chooses the format.
TEST(AvnDecoder, CodingEnvironmentReadsTheWrittenText) {
    ASN1::CoderEnv env;
    env.set_encodingRule(ASN1::CoderEnv::avn);
    Value const original = message(7, LGCP::ErrorCause::slotNotExists);
    std::vector<char> text;
    ASSERT_TRUE(ASN1::encode(*original, &env, std::back_inserter(text)));
    LGCP::Message read;
    // The end pointer is one past the last character; the text is passed by its bounds, without a
    // terminating zero.
    ASSERT_TRUE(ASN1::decode(text.data(), text.data() + text.size(), &env, read, false));
    EXPECT_EQ(read.compare(*original), 0);
    // Half the text has lost its closing brace and must be refused. read still holds the earlier
    // message, so the return value is what counts.
    EXPECT_FALSE(ASN1::decode(text.data(), text.data() + text.size() / 2, &env, read, false));
}

} // namespace
