/*
 * Tests the packed encoder and decoder against octets written out by hand. Small builders make
 * values, a table pairs them with their encodings, and checkRoundTrip runs each pair in both
 * directions. Further tables hold values that must not encode and inputs that must not decode, and
 * single tests pin down what a failed or repeated decode leaves in the value. The last tests call
 * the coders' bit, length and small-number functions directly. Besides the encoding, the tests fix
 * limits such as 128 list elements, 16384 string octets and four integer octets.
 */
#include "tests/asn1/LgcpTypes.h"
#include "tests/asn1/TestTypes.h"

#include "asn1/PERDecoder.h"
#include "asn1/PEREncoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Asn1Test::bytes;
using Asn1Test::hex;
typedef std::unique_ptr<ASN1::AbstractData> Value;

// SEQUENCE { flag BOOLEAN, value <type> }: shows whether a value is octet-aligned.
struct FlagAndValue {
    void const* infos[2];
    int const ids[2] = {-1, -1};
    char const* const names[2] = {"flag", "value"};
    ASN1::SEQUENCE::InfoType info;

    explicit FlagAndValue(void const* valueInfo)
        : infos{&ASN1::BOOLEAN::theInfo, valueInfo},
          info{&ASN1::SEQUENCE::create, 16, false, infos, ids, 2, 0, 0, nullptr, nullptr, names} {}

    // The true flag occupies the first bit, so the value begins at bit 1 unless its type asks for
    // alignment, which then shows as seven zero bits.
    Value make(std::function<void(ASN1::AbstractData&)> const& set) const {
        auto* seq = new ASN1::SEQUENCE(&info);
        static_cast<ASN1::BOOLEAN&>(*seq->getField(0)) = true;
        set(*seq->getField(1));
        return Value(seq);
    }
};

typedef ASN1::Constrained_INTEGER<ASN1::FixedConstraint, 0, 255> Int255;
typedef ASN1::Constrained_INTEGER<ASN1::FixedConstraint, 0, 254> Int254;
typedef ASN1::Constrained_INTEGER<ASN1::FixedConstraint, 0, 65535> Int65535;
typedef ASN1::Constrained_INTEGER<ASN1::FixedConstraint, 0, 4294967295u> IntU32;
typedef ASN1::Constrained_INTEGER<ASN1::FixedConstraint, -128, 127> IntS8;
typedef ASN1::Constrained_INTEGER<ASN1::FixedConstraint, 0, 1023> Int1023;
// A range of one value carries no information, so it encodes to nothing.
typedef ASN1::Constrained_INTEGER<ASN1::FixedConstraint, 5, 5> IntFive;

// Takes an int even for unsigned ranges; numbers above INT_MAX pass through by their bit pattern.
// The range is not checked here, which lets the failure cases build values outside it.
template <class T>
Value integer(int v) {
    auto* value = new T();
    value->setValue(v);
    return Value(value);
}

// The overload without a template argument makes an unconstrained integer, sent as a length octet
// and the shortest two's complement form.
Value integer(int v) {
    return Value(new ASN1::INTEGER(v, &ASN1::INTEGER::theInfo));
}

Value octets(std::vector<char> const& content, void const* info = &ASN1::OCTET_STRING::theInfo) {
    return Value(new ASN1::OCTET_STRING(content, info));
}

Value text(std::string const& content, void const* info) {
    return Value(new ASN1::AbstractString(info, content));
}

// setFromInt accepts numbers outside the root, even -1; whether they can be sent is decided by the
// encoder.
template <class T>
Value enumerated(int v) {
    auto* value = new T();
    value->setFromInt(v);
    return Value(value);
}

// A negative cause stands for success; other numbers go into the error alternative.
Value message(bool seq, bool slot, int cause) {
    auto* m = new LGCP::Message();
    if (seq)
        m->set_seq(7);
    if (slot)
        m->set_slot(3);
    if (cause < 0)
        m->get_pdu().select_response().select_success();
    else
        m->get_pdu().select_response().select_error().setFromInt(cause);
    return Value(m);
}

// The value comes from a factory because the braced table copies its entries and a unique_ptr
// cannot be copied.
struct RoundTrip {
    char const* name;
    std::function<Value()> make;
    std::vector<char> expected;
};

// These live at namespace scope because the values keep pointers into them, and so that lambdas
// can use them without a capture.
FlagAndValue const flagInt255(&Int255::theInfo);
FlagAndValue const flagInt254(&Int254::theInfo);
FlagAndValue const flagIntU32(&IntU32::theInfo);
FlagAndValue const flagSmallOctets(&Asn1Test::SmallOctetsInfo);
FlagAndValue const flagShort2(&Asn1Test::Short2Info);

std::vector<RoundTrip> roundTrips() {
    std::vector<char> const ab = bytes({0xAB});
    std::vector<char> const octets127(127, 'x');
    std::vector<char> const octets128(128, 'y');
    std::vector<char> const octets16383(16383, 'z');
    // Takes the prefix by value, since that copy is what gets extended and returned.
    auto withPrefix = [](std::vector<char> prefix, std::vector<char> const& tail) {
        prefix.insert(prefix.end(), tail.begin(), tail.end());
        return prefix;
    };
    // The first case reads: presence bits 11 and padding give C0, then 01 07 for seq, 00 03 for
    // slot, and 01 1 0 0011 for response, error, no extension and cause 3, which is 63.
    return {
        {"MessageSeqSlotError", [] { return message(true, true, 3); },
         bytes({0xC0, 0x01, 0x07, 0x00, 0x03, 0x63})},
        {"MessageSuccess", [] { return message(false, false, -1); }, bytes({0x10})},
        {"Int255AlignedOctet",
         [] { return flagInt255.make([](auto& v) { static_cast<ASN1::INTEGER&>(v) = 255; }); },
         bytes({0x80, 0xFF})},
        {"Int254EightUnalignedBits",
         [] { return flagInt254.make([](auto& v) { static_cast<ASN1::INTEGER&>(v) = 254; }); },
         bytes({0xFF, 0x00})},
        {"IntU32ZeroIsLengthAndOctet",
         [] { return flagIntU32.make([](auto& v) { static_cast<ASN1::INTEGER&>(v) = 0; }); },
         bytes({0x80, 0x00})},
        {"IntU32Large", [] { return integer<IntU32>(static_cast<int>(3000000000u)); },
         bytes({0xC0, 0xB2, 0xD0, 0x5E, 0x00})},
        {"IntU32TwoOctets", [] { return integer<IntU32>(256); }, bytes({0x40, 0x01, 0x00})},
        {"Int65535", [] { return integer<Int65535>(0x1234); }, bytes({0x12, 0x34})},
        {"IntS8Lowest", [] { return integer<IntS8>(-128); }, bytes({0x00})},
        {"IntS8Highest", [] { return integer<IntS8>(127); }, bytes({0xFF})},
        {"IntSingleValueWritesNothing", [] { return integer<IntFive>(5); }, bytes({})},
        {"IntZero", [] { return integer(0); }, bytes({0x01, 0x00})},
        {"Int127", [] { return integer(127); }, bytes({0x01, 0x7F})},
        {"Int128", [] { return integer(128); }, bytes({0x02, 0x00, 0x80})},
        {"IntMinusOne", [] { return integer(-1); }, bytes({0x01, 0xFF})},
        {"IntMinus128", [] { return integer(-128); }, bytes({0x01, 0x80})},
        {"IntMinus129", [] { return integer(-129); }, bytes({0x02, 0xFF, 0x7F})},
        {"IntMin", [] { return integer(INT_MIN); }, bytes({0x04, 0x80, 0x00, 0x00, 0x00})},
        {"IntMax", [] { return integer(INT_MAX); }, bytes({0x04, 0x7F, 0xFF, 0xFF, 0xFF})},
        {"OctetsEmpty", [] { return octets({}); }, bytes({0x00})},
        {"OctetsOne", [] { return octets(bytes({0xAB})); }, bytes({0x01, 0xAB})},
        {"OctetsThree",
         [] {
             // No size limits apply here, so the length takes its own octet, 03, before the
             // contents.
             return octets(bytes({0xAB, 0xCD, 0xEF}));
         },
         bytes({0x03, 0xAB, 0xCD, 0xEF})},
        {"Length127", [=] { return octets(octets127); }, withPrefix(bytes({0x7F}), octets127)},
        {"Length128", [=] { return octets(octets128); },
         withPrefix(bytes({0x80, 0x80}), octets128)},
        {"Length16383", [=] { return octets(octets16383); },
         withPrefix(bytes({0xBF, 0xFF}), octets16383)},
        // X.691 would align the octet after the size.
        {"SizedOctetsOneNotAligned",
         [=] {
             // The case captures copies because it is called after roundTrips has returned. The
             // inner lambda may refer to them, as it is used up within make. The bits are 1 for
             // the flag, 0001 for the size and 10101011 for the octet, which gives 8D 58.
             return flagSmallOctets.make(
                 [&](auto& v) { static_cast<ASN1::OCTET_STRING&>(v) = ab; });
         },
         bytes({0x8D, 0x58})},
        {"SizedOctetsThreeAligned",
         [] {
             // The size 3 fills four bits, 0011, and four zero bits follow to align the octets.
             return octets(bytes({1, 2, 3}), &Asn1Test::SmallOctetsInfo);
         },
         bytes({0x30, 0x01, 0x02, 0x03})},
        {"ExtSizedOctetsOutsideRoot",
         [] { return octets(std::vector<char>(11, 1), &Asn1Test::ExtSizedOctetsInfo); },
         withPrefix(bytes({0x80, 0x0B}), std::vector<char>(11, 1))},
        {"IA5String", [] { return text("hi", &ASN1::IA5String::theInfo); },
         bytes({0x02, 0x68, 0x69})},
        {"Name64", [] { return text("abc", &Asn1Test::Name64Info); },
         bytes({0x08, 0x61, 0x62, 0x63})},
        // X.691 would align the characters of a string of variable size.
        {"Short2ByCodeNotAligned",
         [] {
             // After the flag comes one size bit, 1, and then the codes of a and b straight on: 11
             // 01100001 01100010, padded to D8 58 80.
             return flagShort2.make(
                 [](auto& v) { static_cast<ASN1::AbstractString&>(v).assign("ab"); });
         },
         bytes({0xD8, 0x58, 0x80})},
        {"NumericStringByIndex", [] { return text("12 3", &ASN1::NumericString::theInfo); },
         bytes({0x04, 0x23, 0x04})},
        {"PrintableStringByCode", [] { return text("Ab", &ASN1::PrintableString::theInfo); },
         bytes({0x02, 0x41, 0x62})},
        {"BooleanTrue", [] { return Value(new ASN1::BOOLEAN(true, &ASN1::BOOLEAN::theInfo)); },
         bytes({0x80})},
        {"Null", [] { return Value(new ASN1::Null()); }, bytes({})},
        {"BitStringThreeBits",
         [] {
             auto* bits = new ASN1::BIT_STRING();
             bits->resize(3);
             bits->getData()[0] = static_cast<char>(0xA0);
             return Value(bits);
         },
         bytes({0x03, 0xA0})},
        {"BitStringSeventeenBitsAligned",
         [] {
             // The length counts bits, not octets, so 17 is sent as 11 in hex, followed by three
             // octets whose last seven bits are padding.
             auto* bits = new ASN1::BIT_STRING();
             bits->resize(17);
             bits->getData() = bytes({0xFF, 0x00, 0x80});
             return Value(bits);
         },
         bytes({0x11, 0xFF, 0x00, 0x80})},
        {"ObjectIdentifier",
         [] {
             // The first two arcs share one octet, 1 * 40 + 2 = 42 or 2A. 840 is 6 * 128 + 72 and
             // becomes 86 48, with the top bit set on the octet that is not the last.
             auto* oid = new ASN1::OBJECT_IDENTIFIER();
             for (unsigned arc : {1u, 2u, 840u})
                 oid->append(arc);
             return Value(oid);
         },
         bytes({0x03, 0x2A, 0x86, 0x48})},
        {"GeneralizedTime", [] { return Value(new ASN1::GeneralizedTime("20231224153045.5Z")); },
         withPrefix(bytes({19}), bytes({'2', '0', '2', '3', '1', '2', '2', '4', '1', '5', '3', '0',
                                        '4', '5', '.', '5', '0', '0', 'Z'}))},
        {"BMPString", [] { return Value(new ASN1::BMPString(L"A")); }, bytes({0x01, 0x00, 0x41})},
        {"IntList",
         [] {
             // Each element brings its own length octet after the count, so the two numbers take
             // five octets in all.
             auto* list = new Asn1Test::IntList();
             list->push_back(ASN1::INTEGER(1, &ASN1::INTEGER::theInfo));
             list->push_back(ASN1::INTEGER(2, &ASN1::INTEGER::theInfo));
             return Value(list);
         },
         bytes({0x02, 0x01, 0x01, 0x01, 0x02})},
        {"EmptyList", [] { return Value(new Asn1Test::IntList()); }, bytes({0x00})},
        {"ErrorCauseRootValue", [] { return enumerated<LGCP::ErrorCause>(12); }, bytes({0x60})},
        {"ErrorCauseBeyondRoot", [] { return enumerated<LGCP::ErrorCause>(13); },
         bytes({0x8E, 0xD0})},
        {"EnumeratedCodedByValue", [] { return enumerated<Asn1Test::StandbyState>(8); },
         bytes({0x20})},
        {"EnumeratedExtensionValue", [] { return enumerated<Asn1Test::StandbyState>(20); },
         bytes({0x95, 0xA0})},
        {"ExtensionsAbsent", [] { return Value(new Asn1Test::Extended()); }, bytes({0x00})},
        {"ExtensionIncludedThenRemoved",
         [] {
             // Removing the only addition must clear the extension bit too, not merely leave an
             // empty bitmap behind.
             auto* value = new Asn1Test::Extended();
             value->set_x1(5);
             value->removeOptionalField(1);
             return Value(value);
         },
         bytes({0x00})},
        {"OnlyThirdExtension",
         [] {
             // The bits are 1 for extended, 0 for no opt, 0 000010 for three additions and 001 for
             // the third alone, which pads to 81 10. The addition follows as an open type: 03
             // octets holding 02 68 69.
             auto* value = new Asn1Test::Extended();
             value->set_x3("hi");
             return Value(value);
         },
         bytes({0x81, 0x10, 0x03, 0x02, 0x68, 0x69})},
        {"ChoiceRootNull",
         [] {
             auto* choice = new Asn1Test::ExtChoice();
             choice->select(0);
             return Value(choice);
         },
         bytes({0x00})},
        {"ChoiceRootInteger",
         [] {
             // Extension bit 0, index 1 and the number 5 in four bits make 0 1 0101, padded to 54.
             auto* choice = new Asn1Test::ExtChoice();
             choice->select(1);
             static_cast<ASN1::INTEGER&>(*choice->getSelection()) = 5;
             return Value(choice);
         },
         bytes({0x54})},
        {"ChoiceExtensionAlternative",
         [] {
             // An extension alternative is wrapped with its own length, here 02, so that a
             // receiver can tell where it ends without knowing its type.
             auto* choice = new Asn1Test::ExtChoice();
             choice->select(2);
             static_cast<ASN1::AbstractString&>(*choice->getSelection()).assign("x");
             return Value(choice);
         },
         bytes({0x80, 0x02, 0x01, 0x78})},
        {"TypeConstrainedOpenType",
         [] {
             // Created from the table so that the open type already contains an integer to assign.
             // The 9 takes four bits and is padded to 90, and the length 01 counts that whole
             // octet.
             Value open(ASN1::AbstractData::create(&Asn1Test::IntOpenTypeInfo));
             static_cast<ASN1::INTEGER&>(static_cast<ASN1::OpenData&>(*open).get_data()) = 9;
             return open;
         },
         bytes({0x01, 0x90})},
    };
}

// Decoding starts from the expected octets instead of our own output, so each direction is tested
// on its own. An ASSERT ends this case alone.
void checkRoundTrip(RoundTrip const& c) {
    SCOPED_TRACE(c.name);
    Value value = c.make();
    std::vector<char> out;
    ASSERT_TRUE(Asn1Test::encode(*value, out));
    EXPECT_EQ(hex(out), hex(c.expected));

    Value decoded(ASN1::AbstractData::create(value->info()));
    ASSERT_TRUE(Asn1Test::decode(c.expected, *decoded));
    EXPECT_EQ(decoded->compare(*value), 0) << decoded->asValueNotation();
}

TEST(PerCodec, ValuesEncodeToTheirBytesAndDecodeBack) {
    for (RoundTrip const& c : roundTrips())
        checkRoundTrip(c);
}

// A null value produces no bits, yet an open type must contain at least one octet, so a zero octet
// is sent with length 1.
TEST(PerEncoder, OpenTypeOfNothingIsOneZeroOctet) {
    ASN1::OpenData open(new ASN1::Null());
    std::vector<char> out;
    ASSERT_TRUE(Asn1Test::encode(open, out));
    EXPECT_EQ(hex(out), "0100");
}

// The contents go into the output first; their length then needs a second octet.
TEST(PerEncoder, LongOpenTypeAppendsAfterWhatTheOutputHeld) {
    // The 200 octets carry a two-octet length of their own, 80 C8, so the open type holds 202
    // octets and its length is 80 CA. The octet 55 that was there before must stay in front.
    ASN1::OpenData open(new ASN1::OCTET_STRING(std::vector<char>(200, 0x11)));
    std::vector<char> out = bytes({0x55});
    ASSERT_TRUE(Asn1Test::encode(open, out));
    std::string contents;
    for (int i = 0; i < 200; ++i)
        contents += "11";
    EXPECT_EQ(hex(out), "5580CA80C8" + contents);
}

struct EncodeFailure {
    char const* name;
    std::function<Value()> make;
};

// The output is given two octets beforehand, so a failing encoder has to take back exactly what it
// added and no more.
TEST(PerEncoder, FailuresLeaveTheOutputUnchanged) {
    EncodeFailure const cases[] = {

        {"IntegerAboveRange", [] { return integer<Int1023>(1024); }},
        {"IntegerBelowSignedRange", [] { return integer<IntS8>(-129); }},
        {"Length16384", [] { return octets(std::vector<char>(16384)); }},
        {"EnumeratedBelowZero", [] { return enumerated<LGCP::ErrorCause>(-1); }},
        {"EnumeratedAboveClosedRoot", [] { return enumerated<Asn1Test::RadioStandby>(2); }},
        {"ChoiceWithoutSelection", [] { return Value(new LGCP::Message()); }},
        {"StringCharacterOutsideAlphabet",
         [] { return text("1a", &ASN1::NumericString::theInfo); }},
        {"SizedStringTooLong", [] { return text("abc", &Asn1Test::Short2Info); }},
        {"SizedStringEmpty", [] { return text("", &Asn1Test::Name64Info); }},
        {"OidLongerThan255Octets", [] {
             // 0xFFFFFFFF needs five octets at seven bits each, so 58 arcs alone come to 290
             // octets.
             auto* oid = new ASN1::OBJECT_IDENTIFIER();
             for (int i = 0; i < 60; ++i)
                 oid->append(0xFFFFFFFFu);
             return Value(oid);
         }}};
    for (EncodeFailure const& c : cases) {
        SCOPED_TRACE(c.name);
        Value value = c.make();
        std::vector<char> out = bytes({0x55, 0xAA});
        EXPECT_FALSE(Asn1Test::encode(*value, out));
        EXPECT_EQ(hex(out), "55AA");
    }
}

struct DecodeFailure {
    char const* name;
    void const* info;
    std::vector<char> input;
};

// Writes the announced size as two octets, high one first, and then present octets of content; the
// two numbers are separate so that they can disagree.
std::vector<char> largeOctets(unsigned size, unsigned present) {
    std::vector<char> input = bytes({(size >> 8) & 0xFF, size & 0xFF});
    input.resize(input.size() + present, 'q');
    return input;
}

TEST(PerDecoder, MalformedInputsFail) {
    // Inputs such as 81 10 01 02 68 69 still have octets left when they fail: the third addition
    // claims one octet, and the string inside it must not read beyond that. In 80 81 the count is
    // 129, one above the list limit, and C0 alone gives choice index 3 where PDU has 0 to 2.
    DecodeFailure const cases[] = {

        {"CutInsideConstrainedInteger", &LGCP::Message::theInfo, bytes({0xC0, 0x01, 0x07, 0x00})},
        {"EmptyInputForBoolean", &ASN1::BOOLEAN::theInfo, bytes({})},
        {"EmptyInputForMessage", &LGCP::Message::theInfo, bytes({})},
        {"FragmentedLength", &ASN1::OCTET_STRING::theInfo, bytes({0xC0, 0x01})},
        {"TwoOctetLengthCut", &ASN1::OCTET_STRING::theInfo, bytes({0x80})},
        {"OctetsMissing", &ASN1::OCTET_STRING::theInfo, bytes({0x80, 0x80, 1, 2, 3})},
        {"StringSizeAboveLimit", &Asn1Test::LargeOctetsInfo, largeOctets(16385, 16385)},
        {"ListCountAboveLimit", &Asn1Test::IntList::theInfo, bytes({0x80, 0x81, 0x01, 0x00})},
        {"RootChoiceIndexUnknown", &LGCP::PDU::theInfo, bytes({0xC0})},
        {"IntegerLengthAboveFour", &ASN1::INTEGER::theInfo, bytes({0x05, 1, 2, 3, 4, 5})},
        {"IntegerOctetsCut", &ASN1::INTEGER::theInfo, bytes({0x03, 1, 2})},
        {"IntegerTwoOctetLengthCut", &ASN1::INTEGER::theInfo, bytes({0x80})},
        {"OidRunsPastEnd", &ASN1::OBJECT_IDENTIFIER::theInfo, bytes({0x04, 0x2A, 0x86, 0x48})},
        {"OidEndsInsideSubidentifier", &ASN1::OBJECT_IDENTIFIER::theInfo,
         bytes({0x02, 0x2A, 0x86})},
        {"UnknownExtensionRunsPastEnd", &Asn1Test::Extended::theInfo,
         bytes({0x81, 0x88, 0x02, 0x00})},
        {"ExtensionAdditionReadsPastItsSpan", &Asn1Test::Extended::theInfo,
         bytes({0x81, 0x10, 0x01, 0x02, 0x68, 0x69})},
        {"ExtensionAlternativeReadsPastItsSpan", &Asn1Test::ExtChoice::theInfo,
         bytes({0x80, 0x01, 0x01, 0x78})},
        {"ExtensionCountAboveLimit", &Asn1Test::Extended::theInfo,
         bytes({0xA0, 0x01, 0x80, 0xFF, 0xFF})},
        {"NumericIndexOutsideAlphabet", &ASN1::NumericString::theInfo, bytes({0x01, 0xF0})},
        {"EnumeratedExtensionCountZero", &LGCP::ErrorCause::theInfo, bytes({0x80, 0x00})},
        {"StringCut", &ASN1::IA5String::theInfo, bytes({0x03, 0x61})},
        {"BitStringCut", &ASN1::BIT_STRING::theInfo, bytes({0x11, 0xFF, 0x00})},
        {"GeneralizedTimeCut", &ASN1::GeneralizedTime::theInfo, bytes({0x05, '2', '0'})}};
    for (DecodeFailure const& c : cases) {
        SCOPED_TRACE(c.name);
        Value value(ASN1::AbstractData::create(c.info));
        EXPECT_FALSE(Asn1Test::decode(c.input, *value));
    }
}

TEST(PerDecoder, SequencesOfAnyFieldCountDecodeInPlace) {
    // The same encoding is decoded into a fresh object and into one that already holds other
    // values, and both must end up equal to what was sent.
    for (unsigned count : {1u, 8u, 9u, 21u, 40u}) {
        SCOPED_TRACE(count);
        Asn1Test::ManyFields const type(count);
        Value const sent(type.make(-70));
        std::vector<char> out;
        ASSERT_TRUE(Asn1Test::encode(*sent, out));

        Value fresh(ASN1::AbstractData::create(type.info()));
        ASSERT_TRUE(Asn1Test::decode(out, *fresh));
        EXPECT_EQ(fresh->compare(*sent), 0);

        Value used(type.make(1000));
        if (count > 3)
            static_cast<ASN1::SEQUENCE&>(*used).includeOptionalField(1, 3); // absent when sent
        ASSERT_TRUE(Asn1Test::decode(out, *used));
        EXPECT_EQ(used->compare(*sent), 0);

        // Without its last octet the input has to be refused, whatever the number of fields.
        out.pop_back();
        Value cut(ASN1::AbstractData::create(type.info()));
        EXPECT_FALSE(Asn1Test::decode(out, *cut));
    }
}

// The counterpart of StringSizeAboveLimit, which fails with 16385 even though all its octets are
// present.
TEST(PerDecoder, SizeAtTheLimitIsAcceptedWhenPresent) {
    ASN1::OCTET_STRING value(&Asn1Test::LargeOctetsInfo);
    ASSERT_TRUE(Asn1Test::decode(largeOctets(16384, 16384), value));
    EXPECT_EQ(value.size(), 16384u);
}

// The element put in beforehand shows that a refused count leaves the list as it was.
TEST(PerDecoder, ListCountCheckedBeforeAnyElementIsCreated) {
    Asn1Test::IntList list;
    list.push_back(ASN1::INTEGER(1, &ASN1::INTEGER::theInfo));
    EXPECT_FALSE(Asn1Test::decode(bytes({0x80, 0x81, 0x01, 0x00}), list));
    EXPECT_EQ(list.size(), 1u);
}

// Counts calls of createCountedInteger. It is shared by the whole program run, so a test has to
// reset it first.
int elementsCreated = 0;
ASN1::AbstractData* createCountedInteger(void const* info) {
    ++elementsCreated;
    return new ASN1::INTEGER(info);
}
// Differs from an ordinary integer description in its creation function, which is how the test
// sees each element being made.
ASN1::ConstrainedObject::InfoType const countedIntegerInfo = {&createCountedInteger, 2,
                                                              ASN1::Unconstrained, 0, 4294967295u};
ASN1::SEQUENCE_OF_Base::InfoType const countedListInfo = {
    &ASN1::SEQUENCE_OF_Base::create, 16, ASN1::Unconstrained, 0, 4294967295u, &countedIntegerInfo};

TEST(PerDecoder, ListElementsAreCreatedAsTheyDecode) {
    // A count of 128 followed by one element: the input pays for what it makes.
    ASN1::SEQUENCE_OF_Base list(&countedListInfo);
    elementsCreated = 0;
    EXPECT_FALSE(Asn1Test::decode(bytes({0x80, 0x80, 0x01, 0x05}), list));
    // The first element decodes to 5; the second is created, finds no input and is erased again,
    // so two were made and one remains. Making all 128 up front would count 128.
    EXPECT_EQ(elementsCreated, 2);
    EXPECT_EQ(list.size(), 1u);
}

// 80 80 is the two-octet form of 128, the largest count accepted. Numbers up to 127 fit one octet,
// so each element is 01 and its value.
TEST(PerDecoder, ListOf128IsAccepted) {
    std::vector<char> input = bytes({0x80, 0x80});
    for (int i = 0; i < 128; ++i) {
        input.push_back(0x01);
        input.push_back(static_cast<char>(i));
    }
    Asn1Test::IntList list;
    ASSERT_TRUE(Asn1Test::decode(input, list));
    ASSERT_EQ(list.size(), 128u);
    EXPECT_EQ(list[127].getValue(), 127);
}

TEST(PerDecoder, FailedElementAndTheRestAreErased) {
    Asn1Test::IntList list;
    for (int i = 0; i < 5; ++i)
        list.push_back(ASN1::INTEGER(9, &ASN1::INTEGER::theInfo));
    // The third element announces two octets and has none. It goes, as do the two old elements
    // after it, while the two already decoded stay.
    EXPECT_FALSE(Asn1Test::decode(bytes({0x03, 0x01, 0x01, 0x01, 0x02, 0x02}), list));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].getValue(), 2);
}

TEST(PerDecoder, UnknownExtensionAlternativeFailsAndMarksTheChoice) {
    Asn1Test::ExtChoice choice;
    // 85 is the extension bit, a 0 and the index 5, which ExtChoice does not have. The octets
    // after it are well formed, so the failure comes from the index.
    EXPECT_FALSE(Asn1Test::decode(bytes({0x85, 0x01, 0x00}), choice));
    EXPECT_TRUE(choice.isUnknownSelection());
    EXPECT_EQ(choice.getSelection(), nullptr);
}

TEST(PerDecoder, UnknownExtensionAdditionEndingAtTheEndIsSkipped) {
    Asn1Test::Extended value;
    // 81 88 announces four additions with only the fourth present. Its type is unknown, so its
    // length 01 is used to step over it.
    ASSERT_TRUE(Asn1Test::decode(bytes({0x81, 0x88, 0x01, 0x00}), value));
    EXPECT_EQ(value.extensionMap().size(), 4u);
    EXPECT_FALSE(value.hasOptionalField(1));
    // The root's one optional field has index 0, so the fourth addition has index 4, and its
    // presence is remembered though its contents are not decoded.
    EXPECT_TRUE(value.hasOptionalField(4));
}

// The decoded value records the fourth addition as present without a field to write for it, so
// encoding has to fail instead of sending a bit with nothing behind it.
TEST(PerEncoder, RefusesExtensionBitsOfUnknownAdditions) {
    Asn1Test::Extended value;
    ASSERT_TRUE(Asn1Test::decode(bytes({0x81, 0x88, 0x01, 0x00}), value));
    std::vector<char> out;
    EXPECT_FALSE(Asn1Test::encode(value, out));
}

TEST(PerDecoder, ConstrainedNumbersAreKeptAsTheyArrive) {
    // The slot field carries 16 bits for 0..1023; the server answers 65535 itself.
    LGCP::Message message;
    // The bits 01 mean no seq but a slot. FF FF is the slot, and 40 is 01 0, a response with
    // success.
    ASSERT_TRUE(Asn1Test::decode(bytes({0x40, 0xFF, 0xFF, 0x40}), message));
    EXPECT_FALSE(message.seq_isPresent());
    EXPECT_EQ(message.get_slot().getValue(), 65535u);
    EXPECT_TRUE(message.get_pdu().get_response().success_isSelected());

    // Four bits for the causes 0..12 can also carry 13 to 15.
    LGCP::ErrorCause cause;
    ASSERT_TRUE(Asn1Test::decode(bytes({0x78}), cause));
    EXPECT_EQ(cause.asInt(), 15);
}

TEST(PerDecoder, DecodesIntoTheValueInPlace) {
    LGCP::Message message;
    message.set_seq(99);
    // 10 has both presence bits clear, so seq becomes absent.
    ASSERT_TRUE(Asn1Test::decode(bytes({0x10, 0xFF, 0xFF}), message)); // trailing octets ignored
    EXPECT_FALSE(message.seq_isPresent());
    // Decoding clears the presence but does not touch the absent field's object, which still holds
    // 99. Readers must go by the presence bit.
    EXPECT_EQ(static_cast<ASN1::INTEGER*>(message.getField(0))->getValue(), 99);
}

// Types that take no bits must not be mistaken for truncated input.
TEST(PerDecoder, NothingToReadDecodesFromEmptyInput) {
    ASN1::Null null;
    EXPECT_TRUE(Asn1Test::decode({}, null));
    ASN1::SEQUENCE::InfoType const emptyType = {
        &ASN1::SEQUENCE::create, 16, false, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, nullptr};
    ASN1::SEQUENCE empty(&emptyType);
    EXPECT_TRUE(Asn1Test::decode({}, empty));
}

// The decoder is given no input of its own, because do_revisit reads the octets held by the open
// value: 01 2A is an integer of one octet, 42.
TEST(PerDecoder, RevisitDecodesTheKeptOctetsIntoTheValue) {
    ASN1::OpenData open(new ASN1::INTEGER(&ASN1::INTEGER::theInfo));
    ASSERT_TRUE(Asn1Test::decode(bytes({0x02, 0x01, 0x2A}), open));
    ASN1::PERDecoder decoder(nullptr, nullptr, nullptr, true);
    ASSERT_TRUE(decoder.do_revisit(open));
    EXPECT_EQ(static_cast<ASN1::INTEGER&>(open.get_data()).getValue(), 42);

    // Holds octets but no object to decode them into, so do_revisit has to refuse.
    ASN1::OpenData octetsOnly;
    octetsOnly.grab(new std::vector<char>(bytes({0x01, 0x2A})));
    EXPECT_FALSE(decoder.do_revisit(octetsOnly));
}

TEST(PerDecoder, ObjectIdentifierAsLastItem) {
    ASN1::OBJECT_IDENTIFIER oid;
    ASSERT_TRUE(Asn1Test::decode(bytes({0x03, 0x2A, 0x86, 0x48}), oid));
    ASSERT_EQ(oid.levels(), 3u);
    // Octet 2A yields two arcs, so three content octets give three levels and 840 is at index 2.
    EXPECT_EQ(oid[2], 840u);
}

TEST(PerPrimitives, LengthDeterminants) {
    struct Case {
        unsigned length;
        // Up to 127 the length is one octet; from 128 on it is 14 bits behind the prefix 10, so
        // 16383 is the last that fits.
        char const* expected;
    } const cases[] = {{0, "00"}, {127, "7F"}, {128, "8080"}, {16383, "BFFF"}};
    for (Case const& c : cases) {
        std::vector<char> out;
        ASN1::PEREncoder encoder(out, true);
        ASSERT_TRUE(encoder.encodeLength(c.length, 0, ASN1::PEREncoder::NoUpperBound));
        EXPECT_EQ(hex(out), c.expected);
        ASN1::PERDecoder decoder(out.data(), out.data() + out.size(), nullptr, true);
        unsigned length = 0;
        // decodeLength returns a status, with 0 for success, and delivers the length through its
        // last argument.
        ASSERT_EQ(decoder.decodeLength(0, ASN1::PERDecoder::NoUpperBound, length), 0);
        EXPECT_EQ(length, c.length);
    }
    std::vector<char> out;
    ASN1::PEREncoder encoder(out, true);
    EXPECT_FALSE(encoder.encodeLength(16384, 0, ASN1::PEREncoder::NoUpperBound));
}

TEST(PerPrimitives, SmallNumbers) {
    struct Case {
        unsigned n;
        // Up to 63 a 0 bit and six bits are used, so 63 is 0 111111, padded to 7E. From 64 on a 1
        // bit is followed by an aligned octet count and the octets: 300 gives 80 02 01 2C.
        char const* expected;
    } const cases[] = {{0, "00"}, {63, "7E"}, {64, "800140"}, {300, "8002012C"}};
    for (Case const& c : cases) {
        std::vector<char> out;
        ASN1::PEREncoder encoder(out, true);
        encoder.encodeSmallUnsigned(c.n);
        EXPECT_EQ(hex(out), c.expected) << c.n;
        ASN1::PERDecoder decoder(out.data(), out.data() + out.size(), nullptr, true);
        unsigned n = 0;
        ASSERT_TRUE(decoder.decodeSmallUnsigned(n));
        EXPECT_EQ(n, c.n);
    }
}

// Every field width at every bit offset, against the same octets read bit by bit.
TEST(PerPrimitives, FieldsReadAsTheirBitsAtAnyOffset) {
    std::vector<char> const in = bytes({0xA5, 0x3C, 0xFF, 0x00, 0x81, 0x7E, 0x5A, 0xC3, 0x96});
    unsigned const total = static_cast<unsigned>(in.size() * 8);
    // Bit 0 is the top bit of the first octet, the order in which the decoder reads.
    auto bitAt = [&in](unsigned i) {
        return (static_cast<unsigned char>(in[i / 8]) >> (7 - i % 8)) & 1u;
    };
    for (unsigned offset = 0; offset < total; ++offset) {
        // Goes to 33 to include one width that does not fit a 32-bit result and must be refused
        // even when enough bits are left.
        for (unsigned count = 0; count <= 33; ++count) {
            ASN1::PERDecoder decoder(in.data(), in.data() + in.size(), nullptr, true);
            unsigned value = 0;
            // Moves to the offset in steps of at most eight bits; offset 19 takes 8, 8 and 3.
            for (unsigned skipped = 0; skipped < offset; skipped += 8)
                ASSERT_TRUE(decoder.decodeMultiBit(std::min(8u, offset - skipped), value));
            bool const fits = count <= 32 && offset + count <= total;
            ASSERT_EQ(decoder.decodeMultiBit(count, value), fits) << offset << "+" << count;
            if (!fits) {
                // A refused read must leave the position alone, so that the caller could still
                // read a shorter field.
                EXPECT_EQ(decoder.getBitsLeft(), total - offset);
                continue;
            }
            unsigned expected = 0;
            for (unsigned i = 0; i < count; ++i)
                expected = expected << 1 | bitAt(offset + i);
            EXPECT_EQ(value, expected) << offset << "+" << count;
            EXPECT_EQ(decoder.getBitsLeft(), total - offset - count);
        }
    }
}

TEST(PerPrimitives, ReadingPastTheEndFailsWithoutMoving) {
    std::vector<char> const in = bytes({0xA5});
    ASN1::PERDecoder decoder(in.data(), in.data() + in.size(), nullptr, true);
    unsigned value = 0;
    EXPECT_FALSE(decoder.decodeMultiBit(9, value));
    EXPECT_EQ(decoder.getBitsLeft(), 8u);
    EXPECT_TRUE(decoder.decodeMultiBit(3, value));
    // A5 is 101 00101, so the first three bits give 5 and five bits remain, less than one octet.
    EXPECT_EQ(value, 5u);
    EXPECT_EQ(decoder.getBitsLeft(), 5u);
    char buffer[4];
    // Unlike a failed decodeMultiBit, a block read that finds no whole octet returns 0 and leaves
    // the decoder at the end.
    EXPECT_EQ(decoder.decodeBlock(buffer, 4), 0u);
    EXPECT_TRUE(decoder.atEnd());
    EXPECT_EQ(decoder.decodeSingleBit(), 0);
}

} // namespace
