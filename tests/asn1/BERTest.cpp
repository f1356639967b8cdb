/*
 * Checks the binary BER encoding of ASN.1 values in both directions. Small helpers turn hex text
 * into octets and run a value through the encoder or decoder by way of accept; tables of factories
 * and hex strings then drive the tests. Encoder vectors are compared octet by octet and decoded
 * again, while decoder vectors also cover odd, cut and oversized input and are judged by encoding
 * the result anew. The last test exchanges encodings with pyasn1 through a Python script, so that
 * the two directions cannot merely agree with each other.
 */
#include "asn1/BERDecoder.h"
#include "asn1/BEREncoder.h"
#include "tests/asn1/LgcpTypes.h"
#include "tests/asn1/TestTypes.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ASN1::AbstractData;
typedef std::unique_ptr<AbstractData> Value;
// A factory instead of a finished value, so that a table row can be built anew wherever it is
// needed.
typedef std::function<Value()> MakeValue;

// "30 05 80" -> octets.
std::vector<char> octets(std::string const& text) {
    std::istringstream in(text);
    std::vector<char> result;
    // Each blank-separated group is one number, and reading stops at the end or at the first group
    // that is not hex. Blanks matter: 3005 in one piece would be read as one number and cut down
    // to 05.
    for (unsigned octet = 0; in >> std::hex >> octet;)
        result.push_back(static_cast<char>(octet));
    return result;
}

// Sends hand-written hex through the same formatting as berHex, so that layout and letter case
// cannot make equal octets differ.
std::string spaced(std::string const& text) {
    return Asn1Test::hex(octets(text));
}

std::vector<char> berEncode(AbstractData const& value) {
    std::vector<char> out;
    ASN1::BEREncoder encoder(out);
    // EXPECT records a failure but goes on, so a caller may get back whatever was written before
    // the encoder gave up.
    EXPECT_TRUE(value.accept(encoder));
    return out;
}

std::string berHex(AbstractData const& value) {
    return Asn1Test::hex(berEncode(value));
}

bool berDecode(std::vector<char> const& input, AbstractData& value) {
    // The decoder receives the bounds of the input, the second one past the last octet. Octets
    // left over after the value are not looked at here.
    ASN1::BERDecoder decoder(input.data(), input.data() + input.size(), nullptr);
    return value.accept(decoder);
}

// A fresh value of the same type, decoded from the octets.
Value decodedLike(AbstractData const& model, std::vector<char> const& input) {
    // The model contributes its type description alone; its contents do not reach the new value.
    Value value(AbstractData::create(model.info()));
    // Null stands for refused input, which is why callers assert on the pointer before using it.
    return berDecode(input, *value) ? std::move(value) : nullptr;
}

// Copies as T, so the argument's static type must be the value's full type; through a base
// reference the derived part would be lost.
template <class T>
Value valueOf(T const& value) {
    return Value(new T(value));
}

// slot is the field's position. The cast is unchecked, so the field must be an INTEGER, and an
// optional one must have been included before.
ASN1::INTEGER& intField(ASN1::SEQUENCE& seq, unsigned slot) {
    return static_cast<ASN1::INTEGER&>(*seq.getField(slot));
}

// SEQUENCE { f INTEGER }, SEQUENCE { c ExtChoice }, SEQUENCE { a INTEGER OPTIONAL,
// b INTEGER OPTIONAL }, SEQUENCE { o open type of INTEGER (0..15) }: automatic tags.
void const* const intSeqFields[] = {&ASN1::INTEGER::theInfo};
void const* const choiceSeqFields[] = {&Asn1Test::ExtChoice::theInfo};
void const* const optPairFields[] = {&ASN1::INTEGER::theInfo, &ASN1::INTEGER::theInfo};
void const* const openSeqFields[] = {&Asn1Test::IntOpenTypeInfo};
// -1 marks the field as mandatory. One entry is enough because the types sharing this array have a
// single field.
int const mandatoryId[] = {-1};
// The optional fields are numbered from 0 in field order.
int const optionalIds[] = {0, 1};
// Shared by the three types with one field; BER carries tags and not names, so the name does not
// affect the octets.
char const* const oneName[] = {"f"};
char const* const pairNames[] = {"a", "b"};

// The field at position 0 is encoded under 80 in place of INTEGER's own tag 02, so a value of 5
// gives 30 03 80 01 05.
ASN1::SEQUENCE::InfoType const intSeqInfo = {&ASN1::SEQUENCE::create,
                                             16,
                                             false,
                                             intSeqFields,
                                             mandatoryId,
                                             1,
                                             0,
                                             0,
                                             nullptr,
                                             nullptr,
                                             oneName};
// A CHOICE keeps the tag of its chosen alternative, so the field's tag is put around it: 80 03
// holds 81 01 05.
ASN1::SEQUENCE::InfoType const choiceSeqInfo = {&ASN1::SEQUENCE::create,
                                                16,
                                                false,
                                                choiceSeqFields,
                                                mandatoryId,
                                                1,
                                                0,
                                                0,
                                                nullptr,
                                                nullptr,
                                                oneName};
// With both of its fields optional, this type may encode to 30 00; a is found under 80 and b under
// 81.
ASN1::SEQUENCE::InfoType const optPairInfo = {&ASN1::SEQUENCE::create,
                                              16,
                                              false,
                                              optPairFields,
                                              optionalIds,
                                              2,
                                              0,
                                              2,
                                              nullptr,
                                              nullptr,
                                              pairNames};
// The open type's content is a complete encoding with its own tag, so 5 appears as 02 01 05 inside
// the field's 80 03.
ASN1::SEQUENCE::InfoType const openSeqInfo = {&ASN1::SEQUENCE::create,
                                              16,
                                              false,
                                              openSeqFields,
                                              mandatoryId,
                                              1,
                                              0,
                                              0,
                                              nullptr,
                                              nullptr,
                                              oneName};

// CHOICE of NULLs under the context tags [30], [31], [127], [128] and [16384].
void const* const nullAlternatives[] = {&ASN1::Null::theInfo, &ASN1::Null::theInfo,
                                        &ASN1::Null::theInfo, &ASN1::Null::theInfo,
                                        &ASN1::Null::theInfo};
// Chosen at the edges of the tag format: 30 is the last number that fits the first octet, 31 the
// first to need another, 127 the last to need just one more, 128 takes two and 16384 takes three.
unsigned const wideTags[] = {0x80001E, 0x80001F, 0x80007F, 0x800080, 0x804000};
char const* const wideNames[] = {"t30", "t31", "t127", "t128", "t16384"};
// Alternatives, tags and names are matched by index, so the three arrays must keep the same length
// and order, and the counts must follow them.
ASN1::CHOICE::InfoType const wideTagInfo = {
    &ASN1::CHOICE::create, 0, false, nullAlternatives, 5, 5, wideTags, wideNames};

typedef ASN1::SEQUENCE_OF<ASN1::OCTET_STRING> OctetsList;
// Elements have no tag from the list; each is taken as a complete encoding, tag included.
typedef ASN1::SEQUENCE_OF<ASN1::OpenData> OpenList;
typedef ASN1::SEQUENCE_OF<Asn1Test::ExtChoice> ChoiceList;

Value intSeq(int f) {
    Value seq(ASN1::SEQUENCE::create(&intSeqInfo));
    intField(static_cast<ASN1::SEQUENCE&>(*seq), 0) = f;
    return seq;
}

Value choiceSeqWithB(int b) {
    Value seq(ASN1::SEQUENCE::create(&choiceSeqInfo));
    auto& choice = static_cast<ASN1::CHOICE&>(*static_cast<ASN1::SEQUENCE&>(*seq).getField(0));
    // The alternative must be selected before getSelection has a value to return; index 1 is the
    // INTEGER encoded under 81.
    choice.select(1);
    static_cast<ASN1::INTEGER&>(*choice.getSelection()) = b;
    return seq;
}

Value bits(unsigned size, std::vector<char> const& data) {
    auto value = std::make_unique<ASN1::BIT_STRING>();
    // The size is given in bits and the data in octets. Callers pass matching amounts, 12 bits
    // with two octets for instance, and leave the unused low bits zero.
    value->resize(size);
    value->getData() = data;
    return value;
}

Value objectId(std::initializer_list<unsigned> arcs) {
    auto value = std::make_unique<ASN1::OBJECT_IDENTIFIER>();
    for (unsigned arc : arcs)
        value->append(arc);
    return value;
}

// Gives either the error response with seq and slot set, or a ping command with both left unset.
Value message(bool withError) {
    auto value = std::make_unique<LGCP::Message>();
    if (withError) {
        value->set_seq(7);
        value->set_slot(3);
        value->get_pdu().select_response().select_error() = LGCP::ErrorCause::slotNotExists;
    } else {
        value->get_pdu().select_command().select_ping();
    }
    return value;
}

Value extended() {
    auto value = std::make_unique<Asn1Test::Extended>();
    // Position 0 has to be included before intField may write to it.
    value->includeOptionalField(0, 0);
    intField(*value, 0) = 5;
    value->set_x1(9);
    value->set_x3("z");
    return value;
}

Value intList(std::initializer_list<int> numbers) {
    auto value = std::make_unique<Asn1Test::IntList>();
    for (int n : numbers)
        value->push_back(ASN1::INTEGER(n, &ASN1::INTEGER::theInfo));
    return value;
}

// Puts alternative 1 before alternative 0, so the encoding 81 01 05 80 00 shows that elements stay
// in list order and do not follow their tags.
Value choiceList() {
    auto value = std::make_unique<ChoiceList>();
    Asn1Test::ExtChoice first;
    first.select(1);
    static_cast<ASN1::INTEGER&>(*first.getSelection()) = 5;
    Asn1Test::ExtChoice second;
    second.select(0);
    value->push_back(first);
    value->push_back(second);
    return value;
}

// encoding is the complete hex text expected from the encoder and is also the decoder's input.
struct EncodingCase {
    char const* name;
    MakeValue make;
    char const* encoding;
};

// alternative is an index into wideTags and not a tag number: 3 gives tag 128.
Value wideTagChoice(int alternative) {
    auto choice = std::make_unique<ASN1::CHOICE>(&wideTagInfo);
    choice->select(alternative);
    return choice;
}

// Each vector is checked twice: the value must encode to exactly these octets, and these octets
// must decode to an equal value.
TEST(BerEncoder, VectorsEncodeAndDecodeBack) {
    // Integers take the fewest octets that keep their sign. 128 needs 00 80, because 80 alone is
    // -128, and -129 becomes FF 7F. A bit string starts with its count of unused bits, so four
    // bits give 04 A0 after the length.
    EncodingCase const cases[] = {
        EncodingCase{"int0", [] { return valueOf(ASN1::INTEGER(0, &ASN1::INTEGER::theInfo)); },
                     "02 01 00"},
        EncodingCase{"int127", [] { return valueOf(ASN1::INTEGER(127, &ASN1::INTEGER::theInfo)); },
                     "02 01 7F"},
        EncodingCase{"int128", [] { return valueOf(ASN1::INTEGER(128, &ASN1::INTEGER::theInfo)); },
                     "02 02 00 80"},
        EncodingCase{"intm128",
                     [] { return valueOf(ASN1::INTEGER(-128, &ASN1::INTEGER::theInfo)); },
                     "02 01 80"},
        EncodingCase{"intm129",
                     [] { return valueOf(ASN1::INTEGER(-129, &ASN1::INTEGER::theInfo)); },
                     "02 02 FF 7F"},
        EncodingCase{"intm1", [] { return valueOf(ASN1::INTEGER(-1, &ASN1::INTEGER::theInfo)); },
                     "02 01 FF"},
        EncodingCase{"intMax",
                     [] { return valueOf(ASN1::INTEGER(INT_MAX, &ASN1::INTEGER::theInfo)); },
                     "02 04 7F FF FF FF"},
        EncodingCase{"intMin",
                     [] { return valueOf(ASN1::INTEGER(INT_MIN, &ASN1::INTEGER::theInfo)); },
                     "02 04 80 00 00 00"},
        EncodingCase{"boolTrue",
                     [] { return valueOf(ASN1::BOOLEAN(true, &ASN1::BOOLEAN::theInfo)); },
                     "01 01 FF"},
        EncodingCase{"null", [] { return valueOf(ASN1::Null()); }, "05 00"},
        EncodingCase{"negativeEnumerator",
                     [] {
                         Asn1Test::RadioStandby notUse;
                         notUse.setFromInt(-1);
                         return valueOf(notUse);
                     },
                     "0A 01 FF"},
        EncodingCase{"bits8", [] { return bits(8, {'\xA5'}); }, "03 02 00 A5"},
        EncodingCase{"bits4", [] { return bits(4, {'\xA0'}); }, "03 02 04 A0"},
        EncodingCase{"bits0", [] { return bits(0, {}); }, "03 01 00"},
        EncodingCase{"oid",
                     [] {
                         // The first two arcs share one octet, 1 * 40 + 2 = 42 or 2A. 840 is 6 *
                         // 128 + 72, written as 86 48 with the top bit marking that more follows.
                         return objectId({1, 2, 840});
                     },
                     "06 03 2A 86 48"},
        EncodingCase{"bmp",
                     [] {
                         // The literal is split because a hex escape takes every hex digit after
                         // it and would swallow the a.
                         return valueOf(ASN1::BMPString(L"\x416"
                                                        L"a"));
                     },
                     "1E 04 04 16 00 61"},
        EncodingCase{"fieldTag", [] { return intSeq(5); }, "30 03 80 01 05"},
        // The wrapper [0] of a CHOICE field is primitive when its alternative is.
        EncodingCase{"choiceField", [] { return choiceSeqWithB(5); }, "30 05 80 03 81 01 05"},
        EncodingCase{"choiceElements", choiceList, "30 05 81 01 05 80 00"},
        EncodingCase{"openTypeField",
                     [] {
                         Value seq(ASN1::SEQUENCE::create(&openSeqInfo));
                         // get_data returns the value inside the open type; it is the INTEGER
                         // named by the type description, hence the cast below.
                         auto& open = static_cast<ASN1::OpenData&>(
                             *static_cast<ASN1::SEQUENCE&>(*seq).getField(0));
                         static_cast<ASN1::INTEGER&>(open.get_data()) = 5;
                         return seq;
                     },
                     "30 05 80 03 02 01 05"},
        EncodingCase{"tag30", [] { return wideTagChoice(0); }, "9E 00"},
        EncodingCase{"tag31", [] { return wideTagChoice(1); }, "9F 1F 00"},
        EncodingCase{"tag127", [] { return wideTagChoice(2); }, "9F 7F 00"},
        EncodingCase{"tag128", [] { return wideTagChoice(3); }, "9F 81 00 00"},
        EncodingCase{"tag16384", [] { return wideTagChoice(4); }, "9F 81 80 00 00"},
    };
    for (EncodingCase const& c : cases) {
        SCOPED_TRACE(c.name);
        Value const value = c.make();
        EXPECT_EQ(berHex(*value), spaced(c.encoding));
        // Decodes the written vector and not the encoder's output, so a mistake made alike in both
        // directions would not pass.
        Value const decoded = decodedLike(*value, octets(c.encoding));
        ASSERT_NE(decoded, nullptr);
        EXPECT_EQ(decoded->compare(*value), 0);
    }
}

// The sizes sit at the steps of the length format. Up to 127 the length is one octet; from 128 a
// leading octet gives the number of length octets, so 256 becomes 82 01 00. The list around the
// string shows that the enclosing length counts the inner header too.
TEST(BerEncoder, LengthOctetsAndTheEnclosingCount) {
    struct Case {
        unsigned size;
        char const* header;
    };
    for (Case const c : {Case{127, "04 7F"}, Case{128, "04 81 80"}, Case{255, "04 81 FF"},
                         Case{256, "04 82 01 00"}, Case{65536, "04 83 01 00 00"}}) {
        SCOPED_TRACE(c.size);
        OctetsList list;
        list.push_back(ASN1::OCTET_STRING(c.size, 'x'));
        std::vector<char> const encoding = berEncode(list);
        std::vector<char> const header = octets(c.header);
        // What the list must contain: for 128 characters a header of 3 octets and the data, 131 in
        // all.
        unsigned const inner = static_cast<unsigned>(header.size()) + c.size;
        // Compares the computed length with the octets really written, and stops the test before
        // the iterator arithmetic below if they disagree.
        ASSERT_EQ(encoding.size(), ASN1::getObjectLength(list, ASN1::OwnTag));
        EXPECT_EQ(ASN1::getDataLength(list), inner);
        // The list's own header, then the string's.
        std::size_t const listHeader = encoding.size() - inner;
        // Steps over the list's header, whose size is whatever the content leaves, and compares
        // the string's header there.
        EXPECT_EQ(std::vector<char>(encoding.begin() + listHeader,
                                    encoding.begin() + listHeader + header.size()),
                  header);
        Value const decoded = decodedLike(list, encoding);
        ASSERT_NE(decoded, nullptr);
        EXPECT_EQ(decoded->compare(list), 0);
    }
}

// The encoder empties its vector on construction, so AA BB is gone before anything is encoded. The
// sequence is created with no alternative chosen in its CHOICE, and encoding it must fail.
TEST(BerEncoder, ChoiceWithoutSelectionFailsAndOutputStartsEmpty) {
    Value const seq(ASN1::SEQUENCE::create(&choiceSeqInfo));
    std::vector<char> out = octets("AA BB");
    ASN1::BEREncoder encoder(out);
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(seq->accept(encoder));
}

TEST(BerEncoder, CodingEnvironmentHandsOutAllOrNothing) {
    ASN1::CoderEnv env;
    env.set_encodingRule(ASN1::CoderEnv::ber);
    Value const unselected(ASN1::SEQUENCE::create(&choiceSeqInfo));
    std::vector<char> out = octets("AA");
    // AA has to be the sole octet afterwards: a failed encoding must not hand over the part it had
    // finished.
    EXPECT_FALSE(ASN1::encode(*unselected, &env, std::back_inserter(out)));
    EXPECT_EQ(out, octets("AA"));

    // The qualifier is needed because the new variable already hides the function of the same name
    // in its own initializer.
    Value const message = ::message(true);
    ASSERT_TRUE(ASN1::encode(*message, &env, std::back_inserter(out)));
    // After the AA that was there come 13 octets: 80 01 07 for seq, 81 01 03 for slot, and 82 05
    // around the pdu. Inside it 81 03 is the response and 81 01 03 the error cause numbered 3.
    EXPECT_EQ(Asn1Test::hex(out), spaced("AA 30 0D 80 01 07 81 01 03 82 05 81 03 81 01 03"));
    LGCP::Message decoded;
    // Starts one octet later to step over the AA.
    ASSERT_TRUE(ASN1::decode(out.data() + 1, out.data() + out.size(), &env, decoded, true));
    EXPECT_EQ(decoded.compare(*message), 0);
}

// The decoder's own vectors: what it accepts, how it reads it, and what it refuses.
struct DecodingCase {
    char const* name;
    // The starting contents matter where the input leaves a value unchanged, as in the row that
    // keeps a BOOLEAN true.
    MakeValue make;
    char const* input;
    char const* expected; // the value's encoding after decoding; null: decoding fails
};

// Starts at 42, a number that no expected encoding contains, so a decoder that reports success
// without storing anything is noticed.
MakeValue integer() {
    return [] { return valueOf(ASN1::INTEGER(42, &ASN1::INTEGER::theInfo)); };
}
MakeValue octetString() {
    return [] { return valueOf(ASN1::OCTET_STRING()); };
}
// The factory holds a reference to info and passes on its address, so info must outlive it; the
// descriptors used here have static storage.
MakeValue sequence(ASN1::SEQUENCE::InfoType const& info) {
    return [&info] { return Value(ASN1::SEQUENCE::create(&info)); };
}
// Needs a default constructor, so values that require a type description have factories of their
// own.
template <class T>
MakeValue fresh() {
    return [] { return Value(new T()); };
}

// Accepted input is judged by encoding the decoded value again. The result may differ from the
// input where several encodings mean the same: a BOOLEAN read from 05 is written as FF.
TEST(BerDecoder, ReadsOrRefusesInputs) {
    // Some rows fix lenient readings. Of five integer octets 01 00 00 00 02 the last four count,
    // giving 2. A field that arrives after its place is skipped: with 81 before 80, b is kept and
    // a stays absent. The rows named huge claim up to FF FF FF FF octets, so a length has to be
    // held against the input that is left before it is used.
    DecodingCase const cases[] = {
        DecodingCase{"intM1", integer(), "02 01 FF", "02 01 FF"},
        DecodingCase{"int128", integer(), "02 02 00 80", "02 02 00 80"},
        DecodingCase{"intEmpty", integer(), "02 00", nullptr},
        DecodingCase{"intLastFourCount", integer(), "02 05 01 00 00 00 02", "02 01 02"},
        DecodingCase{"intTagMismatch", integer(), "04 01 05", nullptr},
        DecodingCase{"boolNonZero",
                     [] { return valueOf(ASN1::BOOLEAN(false, &ASN1::BOOLEAN::theInfo)); },
                     "01 01 05", "01 01 FF"},
        DecodingCase{"boolEmptyKeeps",
                     [] { return valueOf(ASN1::BOOLEAN(true, &ASN1::BOOLEAN::theInfo)); }, "01 00",
                     "01 01 FF"},
        DecodingCase{"indefiniteIsZero", octetString(), "04 80", "04 00"},
        DecodingCase{"bits8", fresh<ASN1::BIT_STRING>(), "03 02 00 FF", "03 02 00 FF"},
        DecodingCase{"bits4", fresh<ASN1::BIT_STRING>(), "03 02 04 F0", "03 02 04 F0"},
        DecodingCase{"bitsUnusedAbove7", fresh<ASN1::BIT_STRING>(), "03 02 08 00", nullptr},
        DecodingCase{"bitsNothingToDrop", fresh<ASN1::BIT_STRING>(), "03 01 01", nullptr},
        DecodingCase{"oidAtEnd", fresh<ASN1::OBJECT_IDENTIFIER>(), "06 03 2A 86 48",
                     "06 03 2A 86 48"},
        DecodingCase{"oidCutSubidentifier", fresh<ASN1::OBJECT_IDENTIFIER>(), "06 02 2A 86",
                     nullptr},
        DecodingCase{"bmpAtEnd", fresh<ASN1::BMPString>(), "1E 02 04 16", "1E 02 04 16"},
        DecodingCase{"fieldUnderItsTag", sequence(intSeqInfo), "30 03 80 01 05", "30 03 80 01 05"},
        // A mandatory field that is not there is left as it was.
        DecodingCase{"mandatoryFieldMissing", sequence(intSeqInfo), "30 03 02 01 05",
                     "30 03 80 01 00"},
        DecodingCase{"emptyWithMandatory", sequence(intSeqInfo), "30 00", nullptr},
        DecodingCase{"emptyAllOptional", sequence(optPairInfo), "30 00", "30 00"},
        DecodingCase{"secondOnly", sequence(optPairInfo), "30 03 81 01 07", "30 03 81 01 07"},
        DecodingCase{"outOfOrderSkipped", sequence(optPairInfo), "30 06 81 01 07 80 01 05",
                     "30 03 81 01 07"},
        DecodingCase{"extraInsideAndAfter", sequence(intSeqInfo), "30 06 80 01 05 85 01 00 FF FF",
                     "30 03 80 01 05"},
        DecodingCase{"choiceWrapper", sequence(choiceSeqInfo), "30 05 80 03 81 01 05",
                     "30 05 80 03 81 01 05"},
        DecodingCase{"choiceConstructedWrapper", sequence(choiceSeqInfo), "30 05 A0 03 81 01 05",
                     "30 05 80 03 81 01 05"},
        DecodingCase{"choiceAnyClass", fresh<Asn1Test::ExtChoice>(), "41 01 05", "81 01 05"},
        DecodingCase{"choiceExtensionAlternative", fresh<Asn1Test::ExtChoice>(), "82 01 7A",
                     "82 01 7A"},
        DecodingCase{"choiceBeyondKnown", fresh<Asn1Test::ExtChoice>(), "83 00", nullptr},
        DecodingCase{"wideTag128", [] { return Value(new ASN1::CHOICE(&wideTagInfo)); },
                     "9F 81 00 00", "9F 81 00 00"},
        DecodingCase{"wideTagUnknown", [] { return Value(new ASN1::CHOICE(&wideTagInfo)); },
                     "9F 81 01 00", nullptr},
        DecodingCase{"untaggedOpenType", fresh<OpenList>(), "30 03 02 01 05", "30 03 02 01 05"},
        // Lengths that claim more than the input holds.
        DecodingCase{"hugeOctets", octetString(), "04 84 FF FF FF FF 00", nullptr},
        DecodingCase{"hugeText", [] { return valueOf(ASN1::IA5String()); }, "16 84 7F FF FF FF 41",
                     nullptr},
        DecodingCase{"hugeBits", fresh<ASN1::BIT_STRING>(), "03 84 FF FF FF FF 00", nullptr},
        DecodingCase{"hugeBmp", fresh<ASN1::BMPString>(), "1E 84 FF FF FF FE 00 41", nullptr},
        DecodingCase{"hugeTime", fresh<ASN1::GeneralizedTime>(), "18 84 FF FF FF FF 31", nullptr},
        DecodingCase{"hugeNull", fresh<ASN1::Null>(), "05 84 FF FF FF FF", nullptr},
        DecodingCase{"hugeInteger", integer(), "02 84 FF FF FF FF 01", nullptr},
        DecodingCase{"hugeSequence", sequence(intSeqInfo), "30 84 FF FF FF FF 80 01 05", nullptr},
        DecodingCase{"hugeList", fresh<Asn1Test::IntList>(), "30 84 FF FF FF FF 02 01 05", nullptr},
        DecodingCase{"hugeOpenType", fresh<OpenList>(), "30 06 02 82 10 00 05 05", nullptr},
        DecodingCase{"hugeAlternative", fresh<Asn1Test::ExtChoice>(), "81 84 FF FF FF FF 05",
                     nullptr},
        DecodingCase{"fieldBeyondInput", sequence(optPairInfo), "30 05 80 09 05 05 05", nullptr},
        DecodingCase{"cutHeader", integer(), "02", nullptr},
        DecodingCase{"cutLongTag", fresh<Asn1Test::ExtChoice>(), "9F 81", nullptr},
        DecodingCase{"cutLongLength", integer(), "02 82 01", nullptr},
    };
    for (DecodingCase const& c : cases) {
        SCOPED_TRACE(c.name);
        Value const value = c.make();
        // The octets are a temporary that lasts until this statement ends, which covers the whole
        // decoding.
        bool const decoded = berDecode(octets(c.input), *value);
        if (c.expected == nullptr) {
            EXPECT_FALSE(decoded);
            continue;
        }
        ASSERT_TRUE(decoded);
        EXPECT_EQ(berHex(*value), spaced(c.expected));
    }
}

// The length 09 covers three elements of three octets. The fourth element, holding 9, lies behind
// the list's end and must not be taken in.
TEST(BerDecoder, SequenceOfTakesEveryElementUpToItsEnd) {
    Asn1Test::IntList list;
    ASSERT_TRUE(berDecode(octets("30 09 02 01 01 02 01 FF 02 01 05 02 01 09"), list));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[2].getValue(), 5);
}

// Encodings judged by pyasn1, and pyasn1's own encodings read back.
struct CrossCase {
    // Called twice, for the command line and again for the comparison, so it has to build an equal
    // value each time.
    MakeValue make;
    // False where pyasn1 writes other octets for the same value: X.690 marks a CHOICE's
    // wrapper constructed, and pyasn1 0.4 gives negative powers of two an extra octet.
    bool sameOctets;
};

// Runs the script and files each line of its output under the line's first word. If the process
// cannot be started the map is empty, which the caller notices by its size.
std::map<std::string, std::string> runReference(std::string const& arguments) {
    // The directory macro must expand to a string literal, since it is joined to the file name at
    // compile time.
    std::string const script = ASN1_TEST_SOURCE_DIR "/ber_reference.py";
    std::map<std::string, std::string> lines;
    // Error output is merged into the pipe, so a Python error message also becomes lines here and
    // upsets the caller's count instead of passing unseen.
    FILE* pipe = popen(("/usr/bin/python3 " + script + arguments + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return lines;
    // The longest value, 300 octets with a 4-octet header, needs 608 hex digits, so a line with
    // one encoding fits; a longer line would be split and filed as two.
    char line[4096];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream fields(line);
        std::string name;
        std::string rest;
        fields >> name;
        // std::ws drops the blank after the name, so the rest starts with the verdict.
        std::getline(fields >> std::ws, rest);
        lines[name] = rest;
    }
    pclose(pipe);
    return lines;
}

// Our encodings of all cases go to the script in one run. Its answer gives a verdict on each and
// pyasn1's own encoding, which is then decoded here and compared with the value.
TEST(BerCrossCheck, PyAsn1ReadsOurEncodingsAndWeReadItsOwn) {
    // Keys name the cases to the script and find its answers again, so they must agree with the
    // names it knows.
    std::map<std::string, CrossCase> const cases = {
        {"int_0", {[] { return valueOf(ASN1::INTEGER(0, &ASN1::INTEGER::theInfo)); }, true}},
        {"int_127", {[] { return valueOf(ASN1::INTEGER(127, &ASN1::INTEGER::theInfo)); }, true}},
        {"int_128", {[] { return valueOf(ASN1::INTEGER(128, &ASN1::INTEGER::theInfo)); }, true}},
        {"int_m128", {[] { return valueOf(ASN1::INTEGER(-128, &ASN1::INTEGER::theInfo)); }, false}},
        {"int_m129", {[] { return valueOf(ASN1::INTEGER(-129, &ASN1::INTEGER::theInfo)); }, true}},
        {"int_max",
         {[] { return valueOf(ASN1::INTEGER(INT_MAX, &ASN1::INTEGER::theInfo)); }, true}},
        {"int_min",
         {[] { return valueOf(ASN1::INTEGER(INT_MIN, &ASN1::INTEGER::theInfo)); }, false}},
        {"bool_true", {[] { return valueOf(ASN1::BOOLEAN(true, &ASN1::BOOLEAN::theInfo)); }, true}},
        {"bool_false",
         {[] { return valueOf(ASN1::BOOLEAN(false, &ASN1::BOOLEAN::theInfo)); }, true}},
        {"null", {[] { return valueOf(ASN1::Null()); }, true}},
        {"enum_3",
         {[] {
              LGCP::ErrorCause cause;
              cause = LGCP::ErrorCause::slotNotExists;
              return valueOf(cause);
          },
          true}},
        {"oid",
         {[] {
              return objectId({1, 2, 840, 113549});
          },
          true}},
        {"bits_12",
         {[] {
              // 12 bits end in the middle of the second octet; its low four bits are unused and
              // zero.
              return bits(12, {'\xB0', '\xF0'});
          },
          true}},
        {"bits_0", {[] { return bits(0, {}); }, true}},
        {"octets_300",
         {[] {
              ASN1::OCTET_STRING value(300, 0);
              // Runs through all 256 octet values once; the 44 octets after them stay zero. The
              // total of 300 also needs a length of two octets, 01 2C.
              for (unsigned i = 0; i < 256; ++i)
                  value[i] = static_cast<char>(i);
              return valueOf(value);
          },
          true}},
        {"ia5", {[] { return valueOf(ASN1::IA5String("hello")); }, true}},
        {"bmp",
         {[] {
              return valueOf(ASN1::BMPString(L"\x416"
                                             L"ab"));
          },
          true}},
        {"time", {[] { return valueOf(ASN1::GeneralizedTime("19991231235959Z")); }, true}},
        {"message_error", {[] { return message(true); }, false}},
        {"message_ping", {[] { return message(false); }, false}},
        {"extended", {extended, true}},
        {"int_list",
         {[] {
              return intList({1, -1, 300});
          },
          true}},
        {"text_list",
         {[] {
              auto value = std::make_unique<Asn1Test::TextList>();
              value->push_back(ASN1::IA5String("a"));
              // An empty string still has to take its place in the list, as a header with length
              // zero.
              value->push_back(ASN1::IA5String(""));
              return Value(std::move(value));
          },
          true}},
        {"choice_list", {choiceList, true}},
    };
    std::string arguments;
    // Every entry brings its own leading blank, because the script's path and the arguments are
    // joined without one. The hex has no blanks, so name and value stay one word for the shell.
    for (auto const& c : cases)
        arguments += " " + c.first + "=" + berHex(*c.second.make());
    std::map<std::string, std::string> const verdicts = runReference(arguments);
    // One line per case is expected; a missing Python or module gives some other count, and the
    // test stops with this hint.
    ASSERT_EQ(verdicts.size(), cases.size()) << "pyasn1 (python3-pyasn1) did not answer";

    for (auto const& c : cases) {
        SCOPED_TRACE(c.first);
        auto const found = verdicts.find(c.first);
        ASSERT_NE(found, verdicts.end());
        std::istringstream fields(found->second);
        std::string verdict;
        std::string reference;
        // The answer holds two words, the verdict on our octets and then pyasn1's own octets in
        // hex.
        fields >> verdict >> reference;
        EXPECT_EQ(verdict, "equal");
        Value const value = c.second.make();
        // Where the octets may differ, the verdict above and the decoding below still check both
        // directions.
        if (c.second.sameOctets)
            EXPECT_EQ(berHex(*value), reference);
        std::vector<char> referenceOctets;
        // Adding to i instead of subtracting from the size keeps the unsigned comparison right for
        // an empty string, and an odd last digit is left out.
        for (std::size_t i = 0; i + 1 < reference.size(); i += 2)
            referenceOctets.push_back(
                static_cast<char>(std::stoul(reference.substr(i, 2), nullptr, 16)));
        // pyasn1's octets go through our decoder, including forms our encoder does not write, such
        // as the extra octet for -128.
        Value const decoded = decodedLike(*value, referenceOctets);
        ASSERT_NE(decoded, nullptr);
        EXPECT_EQ(decoded->compare(*value), 0);
    }
}

} // namespace
