/*
 * Writes ASN.1 values as BER octets with the help of two other visitors. As a header precedes its
 * contents, encodeHeader first runs PrimitiveChecker for the constructed bit and DataLengthCounter
 * for the length, and the do_visit method then appends the contents. nextTag carries the tag a
 * holder gives the value it visits next; encodeHeader reads it without resetting it, so holders
 * set it before visiting a child. The counter has to arrive at exactly the number of octets the
 * encoder writes, or the lengths in the headers will be wrong.
 */
#include "asn1/BEREncoder.h"

#include "asn1/ConstructedTypes.h"
#include "asn1/SimpleTypes.h"
#include "asn1/StringTypes.h"

namespace ASN1 {

namespace {

// A tag has its class in the third octet and its number in the low 16 bits: 0x800001 is class
// 0x80, number 1.
unsigned const ClassBits = 0xFF0000u;
unsigned const NumberBits = 0xFFFFu;
unsigned char const ConstructedBit = 0x20;

// Base-128 groups of a tag number of 31 or more.
unsigned tagNumberGroups(unsigned number) {
    unsigned groups = 1;
    while (number >>= 7)
        ++groups;
    return groups;
}

// Octets of a long-form length (without its count octet).
unsigned lengthOctets(unsigned length) {
    unsigned octets = 1;
    while (length >>= 8)
        ++octets;
    return octets;
}

unsigned bitStringDataOctets(BIT_STRING const& value) {
    return (value.size() + 7) / 8;
}

} // namespace

int getIntegerDataLength(int value) {
    // An upper octet can go when it and the next octet's top bit are all copies of the sign, so
    // nine bits are tested at a time, from the top. 128 leaves 1 at k = 7 and takes (7 + 9) / 8 =
    // 2 octets, whereas -128 leaves 0x1FF and takes one.
    for (int k = 23; k >= 7; k -= 8) {
        unsigned const nine = static_cast<unsigned>(value >> k) & 0x1FF;
        if (value >= 0 ? nine != 0 : nine != 0x1FF)
            return (k + 9) / 8;
    }
    return 1;
}

unsigned getDataLength(AbstractData const& value) {
    DataLengthCounter counter;
    value.accept(counter);
    return counter.getDataLen();
}

unsigned getObjectLength(AbstractData const& value, unsigned tag) {
    // OwnTag is resolved before the test for 0, so an untagged value adds no header octets.
    if (tag == OwnTag)
        tag = value.getTag();
    DataLengthCounter counter;
    value.accept(counter);
    return tag == 0 ? counter.getDataLen() : counter.getObjectLen(tag);
}

// BEREncoder

BEREncoder::BEREncoder(std::vector<char>& output) : output(output) {
    output.clear();
    output.reserve(256);
}

void BEREncoder::encodeHeader(AbstractData const& value) {
    unsigned const tag = nextTag == OwnTag ? value.getTag() : nextTag;
    unsigned identifier = (tag & ClassBits) >> 16;
    PrimitiveChecker checker;
    if (!value.accept(checker))
        identifier |= ConstructedBit;
    unsigned const number = tag & NumberBits;
    // 31 in the low five bits announces the long form, so only numbers up to 30 fit here. Number
    // 201 is written as 0x81 0x49 after the identifier, high group first, with bit 0x80 on all but
    // the last.
    if (number <= 30) {
        encodeByte(identifier | number);
    } else {
        encodeByte(identifier | 0x1F);
        for (unsigned group = tagNumberGroups(number); group-- > 0;)
            encodeByte(((number >> (7 * group)) & 0x7F) | (group != 0 ? 0x80 : 0));
    }
    unsigned const length = getDataLength(value);
    if (length <= 127) {
        encodeByte(length);
        return;
    }
    // A length of 300 is written as 0x82 0x01 0x2C: the count of length octets, then the octets
    // with the highest first.
    unsigned const count = lengthOctets(length);
    encodeByte(0x80 + count);
    for (unsigned i = count; i-- > 0;)
        encodeByte(length >> (8 * i));
}

void BEREncoder::encodeInteger(int value) {
    unsigned const bits = static_cast<unsigned>(value);
    // 128 is written as 0x00 0x80, since 0x80 alone would read back as -128; encodeByte keeps the
    // low eight bits of each shift.
    for (int i = getIntegerDataLength(value); i-- > 0;)
        encodeByte(bits >> (8 * i));
}

bool BEREncoder::do_visit(Null const& value) {
    encodeHeader(value);
    return true;
}

bool BEREncoder::do_visit(BOOLEAN const& value) {
    encodeHeader(value);
    encodeByte(value ? 0xFF : 0x00);
    return true;
}

bool BEREncoder::do_visit(INTEGER const& value) {
    encodeHeader(value);
    encodeInteger(value.getValue());
    return true;
}

bool BEREncoder::do_visit(ENUMERATED const& value) {
    encodeHeader(value);
    encodeInteger(value.asInt());
    return true;
}

bool BEREncoder::do_visit(OBJECT_IDENTIFIER const& value) {
    encodeHeader(value);
    // The counter gets its length from a separate encodeCommon call, so both calls must give the
    // same octets.
    std::vector<char> octets;
    value.encodeCommon(octets);
    encodeBlock(octets.data(), static_cast<unsigned>(octets.size()));
    return true;
}

bool BEREncoder::do_visit(BIT_STRING const& value) {
    encodeHeader(value);
    if (value.size() == 0) {
        encodeByte(0);
        return true;
    }
    // The number of unused bits in the last octet: 12 bits leave 4. The outer % 8 turns the 8 that
    // a multiple of eight would give into 0.
    encodeByte((8 - value.size() % 8) % 8);
    // The counter promised exactly this many data octets, whatever the vector holds.
    std::vector<char> const& bits = value.getData();
    for (unsigned i = 0; i < bitStringDataOctets(value); ++i)
        encodeByte(i < bits.size() ? static_cast<unsigned char>(bits[i]) : 0);
    return true;
}

bool BEREncoder::do_visit(OCTET_STRING const& value) {
    encodeHeader(value);
    encodeBlock(value.data(), static_cast<unsigned>(value.size()));
    return true;
}

bool BEREncoder::do_visit(AbstractString const& value) {
    encodeHeader(value);
    encodeBlock(value.data(), static_cast<unsigned>(value.size()));
    return true;
}

bool BEREncoder::do_visit(BMPString const& value) {
    encodeHeader(value);
    for (wchar_t c : value) {
        unsigned const code = static_cast<unsigned>(c);
        encodeByte(code >> 8);
        encodeByte(code);
    }
    return true;
}

bool BEREncoder::do_visit(CHOICE const& value) {
    AbstractData const* alternative = value.getSelection();
    if (value.currentSelection() < 0 || alternative == nullptr)
        return false;
    // A tagged CHOICE, or one in a tagged position, gets an explicit wrapper.
    if (nextTag != 0 && (nextTag != OwnTag || value.getTag() != 0))
        encodeHeader(value);
    // Set only after the wrapper is written, because the wrapper still needs the tag nextTag held
    // before. A 0 here tells a nested CHOICE to add no wrapper.
    nextTag = value.getSelectionTag();
    return alternative->accept(*this);
}

bool BEREncoder::do_visit(OpenData const& value) {
    // Turning OwnTag into the real tag first lets one test for 0 decide whether there is a
    // wrapper.
    if (nextTag == OwnTag)
        nextTag = value.getTag();
    if (nextTag != 0)
        encodeHeader(value);
    // The contained value goes out under its own tag, not the wrapper's. A decoded value takes
    // precedence over raw octets, and the counter has to use the same order.
    nextTag = OwnTag;
    if (value.has_data())
        return value.get_data().accept(*this);
    if (value.has_buf()) {
        encodeBlock(value.get_buf().data(), static_cast<unsigned>(value.get_buf().size()));
        return true;
    }
    return false;
}

bool BEREncoder::do_visit(GeneralizedTime const& value) {
    encodeHeader(value);
    std::string const text = value.get();
    encodeBlock(text.data(), static_cast<unsigned>(text.size()));
    return true;
}

bool BEREncoder::do_visit(SEQUENCE_OF_Base const& value) {
    encodeHeader(value);
    for (AbstractData const* element : value) {
        // Reset for each element, as encoding the previous one may have left another tag here.
        nextTag = OwnTag;
        if (!element->accept(*this))
            return false;
    }
    return true;
}

bool BEREncoder::preVisitExtensionRoots(SEQUENCE const& seq) {
    // Written while nextTag still holds the SEQUENCE's tag; the fields then replace it.
    encodeHeader(seq);
    return true;
}

bool BEREncoder::visitExtensionRoot(SEQUENCE const& seq, int fieldIndex) {
    unsigned const slot = static_cast<unsigned>(fieldIndex);
    AbstractData const* field = seq.getField(slot);
    if (field == nullptr)
        return false;
    nextTag = seq.getFieldTag(slot);
    return field->accept(*this);
}

bool BEREncoder::visitKnownExtension(SEQUENCE const& seq, int fieldIndex) {
    return visitExtensionRoot(seq, fieldIndex);
}

// DataLengthCounter

unsigned DataLengthCounter::getObjectLen(unsigned tag) const {
    // Mirrors encodeHeader without writing: number 5 with 200 contents octets gives 1 + 2 + 200 =
    // 203.
    unsigned const number = tag & NumberBits;
    unsigned const identifier = number <= 30 ? 1 : 1 + tagNumberGroups(number);
    unsigned const lengthField = length <= 127 ? 1 : 1 + lengthOctets(length);
    return identifier + lengthField + length;
}

bool DataLengthCounter::do_visit(Null const&) {
    return true;
}

bool DataLengthCounter::do_visit(BOOLEAN const&) {
    length += 1;
    return true;
}

bool DataLengthCounter::do_visit(INTEGER const& value) {
    length += static_cast<unsigned>(getIntegerDataLength(value.getValue()));
    return true;
}

bool DataLengthCounter::do_visit(ENUMERATED const& value) {
    length += static_cast<unsigned>(getIntegerDataLength(value.asInt()));
    return true;
}

bool DataLengthCounter::do_visit(OBJECT_IDENTIFIER const& value) {
    std::vector<char> octets;
    value.encodeCommon(octets);
    length += static_cast<unsigned>(octets.size());
    return true;
}

bool DataLengthCounter::do_visit(BIT_STRING const& value) {
    // The extra octet holds the number of unused bits; an empty string counts 0 + 1.
    length += bitStringDataOctets(value) + 1;
    return true;
}

bool DataLengthCounter::do_visit(OCTET_STRING const& value) {
    length += static_cast<unsigned>(value.size());
    return true;
}

bool DataLengthCounter::do_visit(AbstractString const& value) {
    length += static_cast<unsigned>(value.size());
    return true;
}

bool DataLengthCounter::do_visit(BMPString const& value) {
    length += 2 * static_cast<unsigned>(value.size());
    return true;
}

bool DataLengthCounter::do_visit(CHOICE const& value) {
    AbstractData const* alternative = value.getSelection();
    // The alternative counts with its header, since both are contents of the CHOICE. Without a
    // selection nothing is added, and the encoder returns false for such a value.
    if (value.currentSelection() >= 0 && alternative != nullptr)
        length += getObjectLength(*alternative, value.getSelectionTag());
    return true;
}

bool DataLengthCounter::do_visit(OpenData const& value) {
    if (value.has_data())
        length += getObjectLength(value.get_data(), OwnTag);
    else if (value.has_buf())
        length += static_cast<unsigned>(value.get_buf().size());
    return true;
}

bool DataLengthCounter::do_visit(GeneralizedTime const& value) {
    length += static_cast<unsigned>(value.get().size());
    return true;
}

bool DataLengthCounter::do_visit(SEQUENCE_OF_Base const& value) {
    for (AbstractData const* element : value)
        length += getObjectLength(*element, OwnTag);
    return true;
}

// The SEQUENCE's own header is left to getObjectLen; only fields add to the count.
bool DataLengthCounter::preVisitExtensionRoots(SEQUENCE const&) {
    return true;
}

bool DataLengthCounter::visitExtensionRoot(SEQUENCE const& seq, int fieldIndex) {
    unsigned const slot = static_cast<unsigned>(fieldIndex);
    if (AbstractData const* field = seq.getField(slot))
        length += getObjectLength(*field, seq.getFieldTag(slot));
    return true;
}

bool DataLengthCounter::visitKnownExtension(SEQUENCE const& seq, int fieldIndex) {
    return visitExtensionRoot(seq, fieldIndex);
}

// PrimitiveChecker

bool PrimitiveChecker::do_visit(AbstractData const&) {
    return true;
}

bool PrimitiveChecker::do_visit(CHOICE const& value) {
    AbstractData const* alternative = value.getSelection();
    return alternative == nullptr || alternative->accept(*this);
}

// A tagged open type holding only raw octets wraps an encoding: constructed.
bool PrimitiveChecker::do_visit(OpenData const& value) {
    return value.has_data() && value.get_data().accept(*this);
}

bool PrimitiveChecker::do_visit(SEQUENCE_OF_Base const&) {
    return false;
}

// Answering at this first callback makes a SEQUENCE constructed whatever its fields are, even with
// none.
bool PrimitiveChecker::preVisitExtensionRoots(SEQUENCE const&) {
    return false;
}

} // namespace ASN1
