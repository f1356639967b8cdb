/*
 * Decodes BER octets into an existing ASN.1 value by visiting it: the do_visit methods read
 * headers and fill the value from the contents that follow. One read position moves through the
 * input and is put back when a header was only peeked at. Holders steer their children through
 * shared state: skipTagChecks lets a child accept a header with its holder's tag, and endPositions
 * stacks the ends of the open SEQUENCEs. A SEQUENCE has to go through preVisitExtensionRoots, then
 * its fields, then visitUnknownExtensions, which pops its end.
 */
#include "asn1/BERDecoder.h"

#include "asn1/ConstructedTypes.h"
#include "asn1/SimpleTypes.h"
#include "asn1/StringTypes.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace ASN1 {

// With a tag table, which must be sorted ascending for the binary search, the index of the
// matching key selects the alternative: class 0x80 and id 1 look for 0x800001. Without a table the
// id itself is the index.
bool setID(CHOICE& choice, unsigned id, unsigned tagClass) {
    CHOICE::InfoType const* const type = choice.info();
    unsigned const key = (tagClass << 16) + id;
    int selection = static_cast<int>(id);
    bool match = true;
    if (type->tags != nullptr) {
        // Only root alternatives can be found by tag.
        unsigned const* const last = type->tags + type->numChoices;
        unsigned const* const found = std::lower_bound(type->tags, last, key);
        selection = static_cast<int>(found - type->tags);
        match = found != last && *found == key;
    }
    if (match) {
        choice.setSelection(selection, nullptr);
        return choice.createSelection();
    }
    // Alternative 0 may itself be an untagged CHOICE holding the tag.
    if (type->tags != nullptr && type->numChoices > 0 && type->tags[0] == 0) {
        // The inner CHOICE must exist before it can be asked, so alternative 0 is selected on
        // trial; if it cannot place the tag either, unknown replaces it below.
        choice.setSelection(0, nullptr);
        if (choice.createSelection()) {
            CHOICE* inner = dynamic_cast<CHOICE*>(choice.getSelection());
            if (inner != nullptr && setID(*inner, id, tagClass))
                return true;
        }
    }
    choice.setSelection(CHOICE::unknownSelection_, nullptr);
    return false;
}

// The octets are read in place, not copied, so they have to stay valid for as long as the decoder
// is used.
BERDecoder::BERDecoder(char const* begin, char const* end, CoderEnv* env)
    : Visitor(env), position(begin), endPosition(end) {}

// Copies no more than the input still holds and returns that number; callers compare it with what
// they asked for to notice a short read.
unsigned BERDecoder::decodeBlock(char* to, unsigned count) {
    unsigned const n = static_cast<unsigned>(std::min<std::size_t>(count, remaining()));
    if (n != 0)
        std::memcpy(to, position, n);
    position += n;
    return n;
}

bool BERDecoder::decodeHeader(unsigned& tag, bool& primitive, unsigned& length) {
    if (atEnd())
        return false;
    // The class bits keep their place within the octet and move up by 16: 0xA1 gives tag 0x800001
    // and, as bit 0x20 is set, primitive = false.
    unsigned const identifier = decodeByte();
    primitive = (identifier & 0x20) == 0;
    unsigned number = identifier & 0x1F;
    // All five number bits set announce a number in base-128 groups, where bit 0x80 says another
    // octet follows: 0x81 0x49 gives 1 * 128 + 73 = 201.
    if (number == 0x1F) {
        number = 0;
        unsigned octet = 0;
        do {
            if (atEnd())
                return false;
            octet = decodeByte();
            number = number * 128 + (octet & 0x7F);
        } while ((octet & 0x80) != 0);
    }
    tag = ((identifier & 0xC0) << 16) | number;
    if (atEnd())
        return false;
    // Below 0x80 the octet is the length itself; otherwise its low seven bits count the length
    // octets: 0x82 0x01 0x2C gives 1 * 256 + 44 = 300.
    unsigned const first = decodeByte();
    if (first < 0x80) {
        length = first;
        return true;
    }
    // The indefinite form (0x80) is not supported and reads as length 0.
    length = 0;
    for (unsigned n = first & 0x7F; n > 0; --n) {
        if (atEnd())
            return false;
        length = length * 256 + decodeByte();
    }
    return true;
}

bool BERDecoder::decodeHeader(AbstractData& value, unsigned& length) {
    char const* const start = position;
    unsigned tag = 0;
    bool primitive = true;
    if (decodeHeader(tag, primitive, length)) {
        if (tag == value.getTag())
            return true;
        if (skipTagChecks > 0) {
            --skipTagChecks;
            return true;
        }
    }
    // A mismatch gives the header back, so the caller may try another value at the same place.
    rollback(start);
    return false;
}

bool BERDecoder::hasWrapper(AbstractData const& value) {
    if (skipTagChecks > 0) {
        --skipTagChecks;
        return true;
    }
    return value.getTag() != 0;
}

bool BERDecoder::do_visit(Null& value) {
    unsigned length = 0;
    if (!decodeContentsHeader(value, length))
        return false;
    position += length;
    return true;
}

bool BERDecoder::do_visit(BOOLEAN& value) {
    unsigned length = 0;
    if (!decodeContentsHeader(value, length))
        return false;
    for (; length > 0; --length)
        value = decodeByte() != 0;
    return true;
}

// Two's complement, most significant octet first; only the last four octets count.
bool BERDecoder::decodeSigned(AbstractData& value, int& number) {
    unsigned length = 0;
    // Length 0 has to be refused here, because the --length below would wrap around.
    if (!decodeContentsHeader(value, length) || length == 0)
        return false;
    // Sign extension of the first octet fills the upper bits, and unsigned arithmetic keeps the
    // shifts well defined: 0xFF 0x7F becomes 0xFFFFFF7F, which is -129.
    unsigned bits = static_cast<unsigned>(static_cast<signed char>(decodeByte()));
    while (--length > 0)
        bits = (bits << 8) | decodeByte();
    number = static_cast<int>(bits);
    return true;
}

bool BERDecoder::do_visit(INTEGER& value) {
    int number = 0;
    if (!decodeSigned(value, number))
        return false;
    value = number;
    return true;
}

// Coded as an INTEGER, so a negative enumerator (not-use(-1)) comes back negative.
bool BERDecoder::do_visit(ENUMERATED& value) {
    int number = 0;
    if (!decodeSigned(value, number))
        return false;
    value.setFromInt(number);
    return true;
}

bool BERDecoder::do_visit(OBJECT_IDENTIFIER& value) {
    unsigned length = 0;
    if (!decodeContentsHeader(value, length))
        return false;
    char const* const contents = position;
    position += length;
    return value.decodeCommon(contents, length);
}

bool BERDecoder::do_visit(OCTET_STRING& value) {
    unsigned length = 0;
    if (!decodeContentsHeader(value, length))
        return false;
    value.resize(length);
    return decodeBlock(value.data(), length) == length;
}

bool BERDecoder::do_visit(BIT_STRING& value) {
    unsigned length = 0;
    if (!decodeContentsHeader(value, length) || length == 0)
        return false;
    unsigned const unused = decodeByte();
    // At most seven bits of the last octet can be unused, and none when no data octet follows, or
    // the size below would wrap. Length 3 with 4 unused bits gives 8 * 2 - 4 = 12 bits.
    if (unused > 7 || (length == 1 && unused != 0))
        return false;
    value.resize(8 * (length - 1) - unused);
    std::vector<char>& bits = value.getData();
    return decodeBlock(bits.data(), static_cast<unsigned>(bits.size())) == bits.size();
}

bool BERDecoder::do_visit(AbstractString& value) {
    unsigned length = 0;
    if (!decodeContentsHeader(value, length))
        return false;
    value.std::string::resize(length);
    return decodeBlock(&value[0], length) == length;
}

bool BERDecoder::do_visit(BMPString& value) {
    unsigned length = 0;
    if (!decodeContentsHeader(value, length))
        return false;
    value.std::wstring::resize(length / 2);
    for (wchar_t& c : value) {
        // The high octet is read in a statement of its own, since two decodeByte calls in one
        // expression could run in either order.
        unsigned const high = decodeByte();
        c = static_cast<wchar_t>((high << 8) | decodeByte());
    }
    // An odd last octet belongs to no character; step over it with the rest.
    position += length % 2;
    return true;
}

bool BERDecoder::do_visit(GeneralizedTime& value) {
    unsigned length = 0;
    if (!decodeContentsHeader(value, length))
        return false;
    std::string const text(position, length);
    position += length;
    value.set(text.c_str());
    return true;
}

// With a wrapper the first header belongs to the CHOICE and the second to its alternative; without
// one the first is already the alternative's. Either way start marks the alternative's header,
// which the alternative reads again after the rollback.
bool BERDecoder::decodeChoicePreamle(CHOICE& choice, char const*& end) {
    char const* start = position;
    unsigned tag = 0;
    bool primitive = true;
    unsigned length = 0;
    if (!decodeHeader(tag, primitive, length))
        return false;
    if (hasWrapper(choice)) {
        start = position;
        if (!decodeHeader(tag, primitive, length))
            return false;
    }
    if (!fits(length))
        return false;
    end = position + length;
    rollback(start);
    return setID(choice, tag & 0xFFFF, tag >> 16);
}

bool BERDecoder::do_visit(CHOICE& value) {
    char const* end = nullptr;
    if (!decodeChoicePreamle(value, end))
        return false;
    // The alternative's header carries the CHOICE's tag for it.
    if (value.getSelectionTag() != 0)
        skipTagChecks = 1;
    if (!value.isUnknownSelection() && !value.getSelection()->accept(*this))
        return false;
    position = end;
    return true;
}

bool BERDecoder::do_visit(SEQUENCE_OF_Base& value) {
    value.clear();
    unsigned length = 0;
    if (!decodeContentsHeader(value, length))
        return false;
    char const* const end = position + length;
    while (position < end) {
        // The unique_ptr deletes an element that fails to decode; a decoded one is released to the
        // list.
        std::unique_ptr<AbstractData> element(value.createElement());
        if (element == nullptr || !element->accept(*this))
            return false;
        value.push_back(element.release());
    }
    position = end;
    return true;
}

bool BERDecoder::do_visit(OpenData& value) {
    char const* const start = position;
    unsigned tag = 0;
    bool primitive = true;
    unsigned length = 0;
    if (!decodeHeader(tag, primitive, length) || !fits(length))
        return false;
    // Untagged, the octets are the contained value's whole encoding.
    char const* const first = hasWrapper(value) ? position : start;
    position += length;
    if (!value.has_buf())
        value.grab(new std::vector<char>);
    value.get_buf().assign(first, position);
    return true;
}

// Second pass over an open type: the octets kept earlier are decoded into the value it now holds.
// The separate decoder has its own position and end, so this one is not disturbed.
bool BERDecoder::do_revisit(OpenData& value) {
    if (!value.has_buf() || !value.has_data())
        return false;
    std::vector<char> const& octets = value.get_buf();
    BERDecoder decoder(octets.data(), octets.data() + octets.size(), get_env());
    return value.get_data().accept(decoder);
}

// Decodes the contained value in place instead of keeping its octets. Without a wrapper the header
// read here is the contained value's own, so it is given back.
bool BERDecoder::do_visit(TypeConstrainedOpenData& value) {
    char const* const start = position;
    unsigned tag = 0;
    bool primitive = true;
    unsigned length = 0;
    if (!decodeHeader(tag, primitive, length))
        return false;
    if (!hasWrapper(value))
        rollback(start);
    return value.has_data() && value.get_data().accept(*this);
}

int BERDecoder::preVisitExtensionRoots(SEQUENCE& seq) {
    unsigned length = 0;
    if (!decodeContentsHeader(seq, length))
        return FAIL;
    endPositions.push_back(position + length);
    return CONTINUE;
}

int BERDecoder::visitExtensionRoot(SEQUENCE& seq, int fieldIndex, int optionalId) {
    bool const optional = optionalId != -1;
    char const* const end = endPositions.back();
    if (atEnd() || position == end)
        return optional ? CONTINUE : FAIL;
    if (position > end)
        return FAIL;
    char const* const start = position;
    unsigned tag = 0;
    bool primitive = true;
    unsigned length = 0;
    if (!decodeHeader(tag, primitive, length))
        return FAIL;
    rollback(start);

    unsigned const slot = static_cast<unsigned>(fieldIndex);
    unsigned const fieldTag = seq.getFieldTag(slot);
    if (fieldTag != 0 && fieldTag != tag)
        return CONTINUE; // not here: decoding goes on with the next field
    unsigned const id = static_cast<unsigned>(optionalId);
    // An optional field is marked present before it is fetched, and both failure paths below take
    // the mark back.
    if (optional)
        seq.includeOptionalField(id, slot);
    AbstractData* field = seq.getField(slot);
    if (field == nullptr) {
        if (!optional)
            return FAIL;
        seq.removeOptionalField(id);
        return CONTINUE;
    }
    // The tag a SEQUENCE gives a field may differ from the value's own, so the value's check is
    // waived; under mode 2 it stays in force.
    if (seq.tagMode() != 2)
        skipTagChecks = 1;
    if (field->accept(*this))
        return CONTINUE;
    if (!optional)
        return FAIL;
    // An untagged optional field that does not decode is taken as absent.
    seq.removeOptionalField(id);
    return fieldTag == 0 ? CONTINUE : FAIL;
}

int BERDecoder::visitKnownExtension(SEQUENCE& seq, int fieldIndex, int optionalId) {
    return visitExtensionRoot(seq, fieldIndex, optionalId);
}

int BERDecoder::visitUnknownExtensions(SEQUENCE&) {
    // Whatever follows the last matched field is skipped.
    position = endPositions.back();
    endPositions.pop_back();
    return STOP;
}

} // namespace ASN1
