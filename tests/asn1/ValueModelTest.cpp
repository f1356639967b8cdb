/*
 * Pins down how the value classes behave outside any encoding: comparison results, character sets,
 * text and octet forms, and how constructed values create, keep, copy and swap their parts. The
 * simple types are mostly checked through small tables of input and expected result. The
 * constructed types are checked by changing one object and looking at another, or by holding a
 * field's address across a call, which tells a deep copy from a shared part and a kept object from
 * a new one.
 */
#include "tests/asn1/LgcpTypes.h"
#include "tests/asn1/TestTypes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

using Asn1Test::bytes;
using Asn1Test::hex;

// The result is the number of bits that can tell n values apart: 256 values need 8 bits, 257 need
// 9, and a single value needs none. A count of 0 gives 32, which suits a full 32-bit range whose
// size wraps round to 0.
TEST(ValueModel, CountBits) {
    struct {
        unsigned n, bits;
    } const cases[] = {{0, 32},           {1, 0},           {2, 1}, {3, 2}, {256, 8}, {257, 9},
                       {2147483648u, 31}, {2147483649u, 32}};
    for (auto const& c : cases)
        EXPECT_EQ(ASN1::CountBits(c.n), c.bits) << c.n;
}

// At the first differing byte the result is the difference of the two as unsigned values: 0xFF
// against 0x01 gives 255 - 1 = 254. If one range is a prefix of the other, the shorter comes first
// with -1, or 1 the other way round.
TEST(ValueModel, LexicographicCompareBytes) {
    struct {
        char const* a;
        char const* b;
        int result;
    } const cases[] = {{"abc", "abd", -1},
                       {"ab", "abc", -1},
                       {"abc", "ab", 1},
                       {"", "", 0},
                       {"\xFF", "\x01", 254}};
    // The lengths come from strlen, so a case in this table cannot contain a zero byte.
    for (auto const& c : cases) {
        EXPECT_EQ(ASN1::lexicographic_compare_bytes(c.a, c.a + std::strlen(c.a), c.b,
                                                    c.b + std::strlen(c.b)),
                  c.result)
            << c.a << " " << c.b;
    }
}

// A null descriptor yields a null pointer, and otherwise the caller owns the new object. A created
// INTEGER starts at 0 and takes its tag, 2, from the descriptor.
TEST(ValueModel, CreateFromDescriptor) {
    EXPECT_EQ(ASN1::AbstractData::create(nullptr), nullptr);
    std::unique_ptr<ASN1::AbstractData> value(ASN1::AbstractData::create(&ASN1::INTEGER::theInfo));
    EXPECT_EQ(static_cast<ASN1::INTEGER&>(*value).getValue(), 0);
    EXPECT_EQ(value->getTag(), 2u);
}

TEST(ValueModel, CharacterSets) {
    struct {
        ASN1::AbstractString::InfoType const& info;
        std::size_t size;
    } const sets[] = {{ASN1::NumericString::theInfo, 11},
                      {ASN1::PrintableString::theInfo, 74},
                      {ASN1::VisibleString::theInfo, 95},
                      {ASN1::IA5String::theInfo, 128},
                      {ASN1::GeneralString::theInfo, 256}};
    for (auto const& s : sets) {
        EXPECT_EQ(s.info.characterSetSize, s.size);
        // Strictly ascending order also rules out duplicates. The casts matter where char is
        // signed, because codes from 0x80 up would otherwise sort below the others.
        for (unsigned i = 1; i < s.size; ++i) // ascending codes
            EXPECT_LT(static_cast<unsigned char>(s.info.characterSet[i - 1]),
                      static_cast<unsigned char>(s.info.characterSet[i]));
        // A terminator follows the set, but it cannot serve as the end mark: code 0 is itself a
        // member of the 128 IA5 characters, so the size has to be used.
        EXPECT_EQ(s.info.characterSet[s.size], '\0');
    }
}

// Positions count from zero and npos means that no character was refused. The text with a zero
// byte is built with an explicit length, as the literal alone would end after "a".
TEST(ValueModel, FindFirstInvalid) {
    struct {
        void const* info;
        std::string text;
        std::string::size_type position;
    } const cases[] = {{&ASN1::IA5String::theInfo, "abc\xE9", 3},
                       {&ASN1::IA5String::theInfo, std::string("a\0b", 3), std::string::npos},
                       {&ASN1::NumericString::theInfo, "12 34", std::string::npos},
                       {&ASN1::NumericString::theInfo, "12a", 2},
                       {&ASN1::PrintableString::theInfo, "a*", 1}};
    for (auto const& c : cases)
        EXPECT_EQ(ASN1::AbstractString(c.info, c.text).find_first_invalid(), c.position) << c.text;
    // Works on a copy of the descriptor, leaving the shared one untouched. A set size of 0 means
    // that there is no alphabet to check against, so even 0xFF passes.
    ASN1::AbstractString::InfoType noAlphabet = ASN1::IA5String::theInfo;
    noAlphabet.characterSetSize = 0;
    EXPECT_EQ(ASN1::AbstractString(&noAlphabet, "\xFF").find_first_invalid(), std::string::npos);
}

TEST(ValueModel, Comparisons) {
    ASN1::BOOLEAN yes(true, &ASN1::BOOLEAN::theInfo), no(false, &ASN1::BOOLEAN::theInfo);
    EXPECT_EQ(yes.compare(no), 1);
    EXPECT_EQ(no.compare(yes), -1);
    EXPECT_EQ(ASN1::Null().compare(ASN1::Null()), 0);

    // Bit 0 is the top bit of the first octet, so 0x80 sets the only bit of a one-bit string,
    // while resize alone leaves it clear.
    ASN1::BIT_STRING one, zero, a, b;
    one.resize(1);
    one.getData()[0] = static_cast<char>(0x80);
    zero.resize(1);
    EXPECT_GT(one.compare(zero), 0);
    a.resize(8);
    // Here the last bit is set in a and the first in b, so b is larger. This holds only if octets
    // compare as unsigned; as a signed char, 0x80 would be negative.
    a.getData()[0] = 0x01;
    b.resize(8);
    b.getData()[0] = static_cast<char>(0x80);
    EXPECT_LT(a.compare(b), 0);
    a.getData()[0] = 0;
    b.getData()[0] = 0;
    // Both strings now hold just zero bits, so the length decides and 7 bits sort before 8.
    a.resize(7);
    EXPECT_EQ(a.compare(b), -1);

    EXPECT_LT(ASN1::IA5String("abc").compare(ASN1::IA5String("abd")), 0);
    EXPECT_LT(ASN1::IA5String("ab").compare(ASN1::IA5String("abc")), 0);

    Asn1Test::IntList shorter, longer, larger;
    for (int v : {1, 2})
        shorter.push_back(ASN1::INTEGER(v, &ASN1::INTEGER::theInfo));
    for (int v : {1, 2, 3})
        longer.push_back(ASN1::INTEGER(v, &ASN1::INTEGER::theInfo));
    for (int v : {1, 5})
        larger.push_back(ASN1::INTEGER(v, &ASN1::INTEGER::theInfo));
    // Equal leading elements leave the decision to the length. In the next check the second
    // element decides before the length matters: 5 - 2 = 3, although the other list is longer.
    EXPECT_EQ(shorter.compare(longer), -1);
    EXPECT_EQ(larger.compare(longer), 3);

    // An open type holding just octets sorts before one holding a decoded value, whatever their
    // contents.
    ASN1::OpenData octetsOnly, withValue(new ASN1::Null());
    octetsOnly.grab(new std::vector<char>(1, 'x'));
    EXPECT_EQ(octetsOnly.compare(withValue), -1);
    EXPECT_EQ(withValue.compare(octetsOnly), 1);
}

// The first two arcs share one number, 40 * first + second: 0x2A is 42, giving 1 and 2. Later arcs
// use seven bits per octet with the top bit meaning that more follow: 0x86 0x48 is 6 * 128 + 72 =
// 840. Under arc 2 the second may exceed 39, so 0x81 0x00 is 128 - 80 = 48.
TEST(ValueModel, ObjectIdentifierContents) {
    struct {
        std::vector<char> octets;
        std::vector<unsigned> arcs;
    } const cases[] = {{bytes({0x2A, 0x86, 0x48}), {1, 2, 840}},
                       {bytes({0x50}), {2, 0}},
                       {bytes({0x7F}), {2, 47}},
                       {bytes({0x81, 0x00}), {2, 48}},
                       {bytes({0x00, 0x81, 0x80, 0x80, 0x80, 0x00}), {0, 0, 268435456}}};
    for (auto const& c : cases) {
        ASN1::OBJECT_IDENTIFIER oid;
        ASSERT_TRUE(oid.decodeCommon(c.octets.data(), static_cast<unsigned>(c.octets.size())));
        // Stops the test on a wrong count, since the loop below indexes the expected arcs by the
        // decoded number of levels.
        ASSERT_EQ(oid.levels(), c.arcs.size());
        for (unsigned i = 0; i < oid.levels(); ++i)
            EXPECT_EQ(oid[i], c.arcs[i]);
        std::vector<char> encoded;
        oid.encodeCommon(encoded);
        EXPECT_EQ(hex(encoded), hex(c.octets));
    }
    ASN1::OBJECT_IDENTIFIER oid;
    // The last octet, 0x86, announces another that is not there, so decoding fails. Empty contents
    // are accepted and give no arcs.
    EXPECT_FALSE(oid.decodeCommon("\x2A\x86", 2));
    EXPECT_TRUE(oid.decodeCommon("", 0));
    EXPECT_EQ(oid.levels(), 0u);
    // A single arc cannot be encoded, because the first number needs two, so encodeCommon writes
    // nothing.
    oid.append(1);
    std::vector<char> encoded;
    oid.encodeCommon(encoded);
    EXPECT_TRUE(encoded.empty());
}

TEST(ValueModel, GeneralizedTimeText) {
    // The fraction .5 is half a second and is written back with three digits. Further below,
    // surplus digits are cut off (.1234 gives 123) and the offset +0130 is kept as 90 minutes.
    ASN1::GeneralizedTime utc("20231224153045.5Z");
    EXPECT_EQ(utc.getYear(), 2023);
    EXPECT_EQ(utc.getSecond(), 45);
    EXPECT_EQ(utc.getMillisec(), 500);
    EXPECT_TRUE(utc.getUTC());
    EXPECT_EQ(utc.get(), "20231224153045.500Z");
    EXPECT_EQ(ASN1::GeneralizedTime("19991231235959+0130").getMinDiff(), 90);
    EXPECT_EQ(ASN1::GeneralizedTime("19991231235959+0130").get(), "19991231235959+0130");
    EXPECT_EQ(ASN1::GeneralizedTime("19991231235959-0130").getMinDiff(), -90);
    EXPECT_EQ(ASN1::GeneralizedTime("20000101000000.1234").getMillisec(), 123);
    EXPECT_EQ(ASN1::GeneralizedTime().get(), "00010101000000");
    // Text from the wire whose fraction no millisecond count can hold leaves the field alone.
    EXPECT_EQ(ASN1::GeneralizedTime("20000101000000.1e99Z").getMillisec(), 0);
    // Read as a number with an exponent, this fraction is 8880751 seconds, or 8880751000
    // milliseconds, more than a 32-bit int can hold.
    EXPECT_EQ(ASN1::GeneralizedTime("20000101000000.08880751e8Z").getMillisec(), 0);
}

TEST(ValueModel, BitStringBits) {
    ASN1::BIT_STRING bits;
    EXPECT_EQ(bits.size(), 0u);
    EXPECT_TRUE(bits.getData().empty());
    // Ten bits take two octets, both zero at first. Reading index 10, just past the end, gives
    // false.
    bits.resize(10);
    EXPECT_EQ(hex(bits.getData()), "0000");
    EXPECT_FALSE(bits[10]);
    bits.getData()[0] = static_cast<char>(0x80);
    EXPECT_TRUE(bits[0]);
    EXPECT_FALSE(bits[1]);
}

// A slot keeps 2000 as given; finding it out of range is left to the validity check. The OCTET
// STRING converts by length, so its zero octet does not cut the text short.
TEST(ValueModel, StoredValuesAreNotRangeChecked) {
    LGCP::Message::slot_type slot;
    slot = 2000;
    EXPECT_EQ(slot.getValue(), 2000u);
    Asn1Test::RadioStandby standby;
    EXPECT_EQ(standby.asInt(), 0);
    EXPECT_EQ(ASN1::OCTET_STRING(bytes({0x41, 0x00, 0x42})).operator std::string().size(), 3u);
}

// Optional fields that were not set yet have no object, so getField returns null for them. The
// mandatory pdu exists at once but has nothing selected, shown as -1.
TEST(ConstructedValues, NewMessageHoldsOnlyItsMandatoryField) {
    LGCP::Message message;
    EXPECT_EQ(message.getField(0), nullptr);
    EXPECT_EQ(message.getField(1), nullptr);
    ASSERT_NE(message.getField(2), nullptr);
    EXPECT_EQ(message.get_pdu().currentSelection(), -1);
    EXPECT_FALSE(message.seq_isPresent());
}

// Omitting clears the presence mark but leaves the object and its old value, 5, in place. A
// non-null getField therefore does not prove presence, and setting the field again reuses the same
// object.
TEST(ConstructedValues, OmittedFieldKeepsItsObject) {
    LGCP::Message message;
    message.set_seq(5);
    message.omit_seq();
    EXPECT_FALSE(message.seq_isPresent());
    ASN1::AbstractData* kept = message.getField(0);
    EXPECT_EQ(static_cast<ASN1::INTEGER&>(*kept).getValue(), 5);
    message.set_seq(7);
    EXPECT_TRUE(message.seq_isPresent());
    EXPECT_EQ(message.getField(0), kept);
}

TEST(ConstructedValues, IncludingAnAdditionGrowsTheExtensionMap) {
    Asn1Test::Extended value;
    // Setting the third addition stretches the map to cover the two before it, which stay absent.
    // Asking for number 40, far beyond the map, gives false.
    value.set_x3("a");
    EXPECT_EQ(value.extensionMap().size(), 3u);
    EXPECT_FALSE(value.hasOptionalField(1));
    EXPECT_FALSE(value.hasOptionalField(2));
    EXPECT_TRUE(value.hasOptionalField(3));
    EXPECT_FALSE(value.hasOptionalField(40));
}

TEST(ConstructedValues, ChoiceSelection) {
    Asn1Test::ExtChoice choice;
    ASSERT_TRUE(choice.select(1));
    ASN1::AbstractData* alternative = choice.getSelection();
    // Selecting the current alternative again keeps its object. An index the type does not know
    // returns false and leaves no object and no name behind.
    EXPECT_TRUE(choice.select(1));
    EXPECT_EQ(choice.getSelection(), alternative);
    EXPECT_FALSE(choice.select(3));
    EXPECT_TRUE(choice.isUnknownSelection());
    EXPECT_EQ(choice.getSelection(), nullptr);
    EXPECT_EQ(choice.getSelectionName(), nullptr);

    Asn1Test::ExtChoice none1, none2, first, third;
    EXPECT_EQ(none1.compare(none2), 0);
    first.select(0);
    third.select(2);
    // Two different selections compare by index, 0 - 2 = -2, and two unselected choices count as
    // equal.
    EXPECT_EQ(first.compare(third), -2);
}

TEST(ConstructedValues, CopiesAreDeepAndKeepTheirClasses) {
    LGCP::Message message;
    message.set_seq(1);
    message.get_pdu().select_response().select_error() = LGCP::ErrorCause::busError;

    LGCP::Message copy(message);
    copy.get_seq() = 2;
    EXPECT_EQ(message.get_seq().getValue(), 1);
    // The casts prove that the copy was built from the derived classes and not from a plain
    // CHOICE, which the generated accessors could not be used on.
    EXPECT_NE(dynamic_cast<LGCP::PDU*>(copy.getField(2)), nullptr);
    EXPECT_NE(dynamic_cast<LGCP::Response*>(copy.get_pdu().getSelection()), nullptr);

    std::unique_ptr<ASN1::AbstractData> clone(message.clone());
    EXPECT_NE(dynamic_cast<LGCP::Message*>(clone.get()), nullptr);
    EXPECT_EQ(clone->compare(message), 0);

    message = copy;
    EXPECT_EQ(message.get_seq().getValue(), 2);
    // Assignment takes over the contents while the descriptor is still that of the class.
    EXPECT_EQ(message.info(), &LGCP::Message::theInfo);
}

// The counts run from a single field to 40, including 8 and 9 on either side of a whole octet of
// fields. The type is declared before the sequences made from it, so it is destroyed after them.
TEST(ConstructedValues, FieldsOfAnyCountCopyAssignAndSwap) {
    for (unsigned count : {1u, 8u, 9u, 21u, 40u}) {
        SCOPED_TRACE(count);
        Asn1Test::ManyFields const type(count);
        std::unique_ptr<ASN1::SEQUENCE> first(type.make(100));
        std::unique_ptr<ASN1::SEQUENCE> second(type.make(200));
        ASSERT_NE(first->compare(*second), 0);

        ASN1::SEQUENCE copy(*first);
        EXPECT_EQ(copy.compare(*first), 0);
        // Fields with an even index are mandatory, so clearing the lowest bit of the last index
        // finds one that exists: 40 fields give 39 and then 38. Changing it in the copy must not
        // reach the original.
        unsigned const last = (count - 1) & ~1u; // the last mandatory field
        static_cast<ASN1::INTEGER&>(*copy.getField(last)) = -1;
        EXPECT_EQ(static_cast<ASN1::INTEGER&>(*first->getField(last)).getValue(),
                  100 + static_cast<int>(last));

        *second = copy;
        EXPECT_EQ(second->compare(copy), 0);
        // The address shows that swap exchanges the field objects themselves instead of copying
        // values. Afterwards copy holds what first had, which a fresh sequence from the same start
        // value confirms.
        ASN1::AbstractData* const kept = copy.getField(0);
        first->swap(copy);
        EXPECT_EQ(first->getField(0), kept);
        EXPECT_EQ(first->compare(*second), 0);
        std::unique_ptr<ASN1::SEQUENCE> fresh(type.make(100));
        EXPECT_EQ(copy.compare(*fresh), 0);
    }
}

TEST(ConstructedValues, PresenceMapKeepsOnlyTheBitsOfItsSize) {
    ASN1::SEQUENCE::BitMap map;
    map.resize(10);
    map.set(3);
    map.set(9);
    map.resize(4);
    map.resize(10);
    EXPECT_TRUE(map[3]);
    EXPECT_FALSE(map[9]) << "a bit dropped by shrinking comes back clear";

    // Goes to 200 bits, which take 25 octets, so that growing, copying and shrinking also run on a
    // larger map than before.
    map.resize(200);
    EXPECT_TRUE(map[3]);
    map.set(150);
    map.set(199);
    EXPECT_EQ(map.bytes(), 25u);
    ASN1::SEQUENCE::BitMap copy(map);
    // Shrinks past bits 150 and 199 while the copy still has them. Growing again must bring them
    // back clear, and the copy must be unaffected, as the swap below shows.
    map.resize(12);
    EXPECT_TRUE(map[3]);
    EXPECT_FALSE(map[150]);
    map.resize(200);
    EXPECT_FALSE(map[150]);
    EXPECT_FALSE(map[199]);

    map.swap(copy);
    EXPECT_TRUE(map[150]);
    EXPECT_TRUE(map[199]);
    EXPECT_FALSE(copy[150]);
    map.clear(3);
    map.clear(150);
    map.clear(199);
    EXPECT_FALSE(map.any());
    // Index 200 equals the size and so lies just outside the map; it reads as false.
    EXPECT_FALSE(map[200]);
}

TEST(ConstructedValues, SequenceOfResizeAndAssign) {
    Asn1Test::IntList list;
    // Growing adds default elements with value 0, and shrinking drops elements from the end.
    list.resize(3);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[2].getValue(), 0);
    list.resize(1);
    EXPECT_EQ(list.size(), 1u);

    Asn1Test::IntList other;
    other.push_back(ASN1::INTEGER(8, &ASN1::INTEGER::theInfo));
    other.push_back(ASN1::INTEGER(9, &ASN1::INTEGER::theInfo));
    // Replaces the single element with copies of both, so that changing the first one here leaves
    // the 8 in the other list.
    list = other;
    ASSERT_EQ(list.size(), 2u);
    list[0].setValue(1);
    EXPECT_EQ(other[0].getValue(), 8);
    int sum = 0;
    for (ASN1::INTEGER const& element : other)
        sum += element.getValue();
    EXPECT_EQ(sum, 17);
    list.erase(list.begin());
    EXPECT_EQ(list[0].getValue(), 9);
}

} // namespace
