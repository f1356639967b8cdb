/*
 * Decodes a packed bit stream into value objects, with one visit per type. Reads share a cursor:
 * position points at the current octet, and unreadBits, from 8 down to 1, counts its bits still to
 * come, 8 being an octet boundary. Lengths and bounded numbers come from decodeLength and
 * decodeUnsigned, and a length is checked against the input or a maximum before storage is sized
 * by it. A SEQUENCE depends on its order of steps: presence bits, root fields, extension map, then
 * the additions. Failure shows in the return value, and the cursor is not put back.
 */
#include "asn1/PERDecoder.h"

#include "asn1/ConstructedTypes.h"
#include "asn1/PEREncoder.h"
#include "asn1/SimpleTypes.h"
#include "asn1/StringTypes.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace ASN1 {

// The decoder keeps pointers into the caller's buffer, which must outlive it.
PERDecoder::PERDecoder(char const* begin, char const* end, CoderEnv* env, bool aligned)
    : Visitor(env), position(begin), endPosition(end), unreadBits(8), isAligned(aligned) {}

unsigned PERDecoder::getBitsLeft() const {
    if (atEnd())
        return 0;
    // Adding unreadBits - 8 takes off what was already read of the open octet: 3 octets with
    // unreadBits 5 give 24 + 5 - 8 = 21. The sum is made in 64 bits and capped, so a huge buffer
    // does not wrap to a small count.
    unsigned long long const bits =
        static_cast<unsigned long long>(endPosition - position) * 8 + unreadBits - 8;
    return static_cast<unsigned>(std::min<unsigned long long>(bits, 0xFFFFFFFFu));
}

bool PERDecoder::enoughBits(unsigned count, unsigned bitsEach) const {
    // In 32 bits a large count times bitsEach could wrap and pass the test.
    return static_cast<unsigned long long>(count) * bitsEach <= getBitsLeft();
}

void PERDecoder::byteAlign() {
    // At a boundary nothing moves, so a repeated call skips nothing more.
    if (unreadBits != 8 && !atEnd()) {
        ++position;
        unreadBits = 8;
    }
}

void PERDecoder::setPosition(char const* p) {
    position = std::min(p, endPosition);
    unreadBits = 8;
}

void PERDecoder::rollback(memento_type m) {
    // A default memento holds a null position and means that nothing was saved.
    if (m.savedPosition == nullptr)
        return;
    position = std::min(m.savedPosition, endPosition);
    unreadBits = static_cast<std::uint16_t>(m.savedBits);
}

// Copies whole octets from the next boundary and returns how many it got, fewer than count when
// the input runs out; callers compare the two. A zero count returns before the alignment, so the
// open octet's remaining bits stay readable.
unsigned PERDecoder::decodeBlock(char* buffer, unsigned count) {
    if (count == 0)
        return 0;
    byteAlign();
    std::size_t const left = atEnd() ? 0 : static_cast<std::size_t>(endPosition - position);
    unsigned const n = static_cast<unsigned>(std::min<std::size_t>(count, left));
    if (n != 0) {
        std::memcpy(buffer, position, n);
        position += n;
    }
    return n;
}

bool PERDecoder::decodeBitMap(char* bytes, std::size_t size, unsigned count) {
    // size is in bytes and count in bits: 10 bits need (10 + 7) / 8 = 2 bytes. Both limits are
    // tested here because takeBitMap tests neither.
    if (size < (static_cast<std::size_t>(count) + 7) / 8 || count > bitsAvailable())
        return false;
    takeBitMap(bytes, count);
    return true;
}

void PERDecoder::takeBitMap(char* bytes, unsigned count) {
    for (; count != 0; bytes += 4) {
        unsigned const n = count < 32 ? count : 32;
        // The bits move to the top of the word, so the first one read becomes the high bit of
        // bytes[0]. With count 10 the shift is 22, and the last 6 bits of bytes[1] are zero. n is
        // at least 1 in this loop, which keeps the shift below 32.
        unsigned const word = takeBits(n) << (32 - n);
        for (unsigned i = 0; i < (n + 7) / 8; ++i)
            bytes[i] = static_cast<char>(word >> (24 - 8 * i));
        count -= n;
    }
}

bool PERDecoder::decodeBitMap(std::vector<char>& bytes, unsigned count) {
    return decodeBitMap(bytes.data(), bytes.size(), count);
}

// A leading 0 bit announces six bits, for 0 to 63. A leading 1 bit announces an octet count and
// then the number: 64 arrives as the bit 1, padding, then 01 and 40 in hex.
bool PERDecoder::decodeSmallUnsigned(unsigned& n) {
    if (atEnd())
        return false;
    if (decodeSingleBit() == 0)
        return decodeMultiBit(6, n);
    unsigned octets = 0;
    if (decodeLength(0, NoUpperBound, octets) != 0 || octets > 4)
        return false;
    byteAlign();
    return decodeMultiBit(octets * 8, n);
}

// Returns 0 on success and -1 on failure, so callers must compare with 0. A bounded length is an
// offset from lb; the general form starts at an octet boundary and ignores lb.
int PERDecoder::decodeLength(unsigned lb, unsigned ub, unsigned& length) {
    unsigned value = 0;
    if (!isAligned && ub != NoUpperBound) {
        if (!decodeMultiBit(CountBits(ub - lb + 1), value))
            return -1;
        length = lb + value;
        return 0;
    }
    if (ub < 65536)
        return decodeUnsigned(lb, ub, length);
    byteAlign();
    if (atEnd())
        return -1;
    unsigned const first = static_cast<unsigned char>(*position++);
    if ((first & 0x80) == 0) {
        length = first;
        return 0;
    }
    if ((first & 0x40) != 0 || atEnd())
        return -1; // fragmented lengths are refused
    // The prefix bits 10 leave 14 bits for the length, at most 16383: the octets 81 2C in hex give
    // 1 << 8 | 0x2C = 300.
    length = ((first & 0x3F) << 8) | static_cast<unsigned char>(*position++);
    return 0;
}

// A range of 256 values or more takes, in the aligned variant, one or two aligned octets
// or, above 16 bits, as many octets as a length before them says.
int PERDecoder::decodeOtherUnsigned(unsigned lb, unsigned ub, unsigned& value) {
    // A single possible value takes no bits, so it can be read even at the end of the input.
    if (lb == ub) {
        value = lb;
        return 0;
    }
    if (atEnd())
        return -1;
    unsigned const range = ub - lb + 1;
    unsigned bits = CountBits(range);
    // range wraps to 0 when lb to ub spans every 32-bit value, so here 0 means the largest range.
    if (isAligned && (range == 0 || range > 255)) {
        if (bits > 16) {
            unsigned octets = 0;
            if (decodeLength(1, (bits + 7) / 8, octets) != 0)
                return -1;
            bits = octets * 8;
        } else if (bits > 8) {
            bits = 16;
        }
        byteAlign();
    }
    unsigned offset = 0;
    if (!decodeMultiBit(bits, offset))
        return -1;
    // The sum wraps modulo 2^32, which makes negative limits work: -5 as unsigned plus an offset
    // of 2 has the bits of -3.
    value = lb + offset;
    return 0;
}

int PERDecoder::decodeConstrainedLength(ConstrainedObject& object, unsigned& length) {
    switch (object.getConstraintType()) {
    case ExtendableConstraint:
        // decodeSingleBit answers 0 at the end of the input, which would pass for a real clear
        // bit.
        if (atEnd())
            return -1;
        // A set bit puts the length outside the limits, in the general form; a clear one falls
        // through to the limits.
        if (decodeSingleBit() != 0)
            return decodeLength(0, NoUpperBound, length);
        [[fallthrough]];
    case FixedConstraint:
    case PartiallyConstrained:
        return decodeLength(static_cast<unsigned>(object.getLowerLimit()), object.getUpperLimit(),
                            length);
    case Unconstrained:
        break;
    }
    return decodeLength(0, NoUpperBound, length);
}

bool PERDecoder::openTypeSpan(char const*& end) {
    unsigned length = 0;
    if (decodeLength(0, NoUpperBound, length) != 0)
        return false;
    // decodeLength has left the cursor on an octet boundary no later than endPosition, so the
    // difference is a whole number of octets and not negative.
    if (length > static_cast<std::size_t>(endPosition - position))
        return false;
    end = position + length;
    return true;
}

bool PERDecoder::decodeWithin(AbstractData& value, char const* begin, char const* end) {
    // The contents are read in the aligned variant whatever this decoder's own setting, as
    // encodeAnyType writes them.
    PERDecoder inner(begin, end, get_env(), true);
    bool const ok = value.accept(inner);
    // The move happens after a failure too, and it passes contents the inner decoder left unread.
    setPosition(end);
    return ok;
}

// after keeps its null default for a root alternative and gets the end of the span for an
// addition; do_visit tells the two apart by that.
bool PERDecoder::decodeChoicePreamle(CHOICE& choice, memento_type& after) {
    CHOICE::InfoType const* const type = choice.info();
    unsigned const roots = type->numChoices;
    if (atEnd())
        return false;
    unsigned index = 0;
    if (type->extendable && decodeSingleBit() != 0) {
        unsigned n = 0;
        char const* end = nullptr;
        if (!decodeSmallUnsigned(n) || !openTypeSpan(end))
            return false;
        // Set before the test below, so a caller that gets an unknown selection still learns where
        // its contents end.
        after = memento_type(end, 8);
        // n is compared alone first, since it can be any 32-bit number and roots + n could wrap.
        // With 3 roots and 5 known choices, n = 1 selects index 4 and n = 2 is unknown.
        if (n >= type->numKnownChoices || roots + n >= type->numKnownChoices) {
            choice.setSelection(CHOICE::unknownSelection_, nullptr);
            return false;
        }
        index = roots + n;
    } else {
        if (roots == 0)
            return false;
        if (roots > 1 && decodeUnsigned(0, roots - 1, index) != 0)
            return false;
        // The index field can hold more than roots - 1: five alternatives need three bits, and
        // those can say 6.
        if (index >= roots)
            return false;
    }
    return choice.select(static_cast<int>(index)) && choice.getSelection() != nullptr;
}

bool PERDecoder::do_visit(Null&) {
    return true;
}

bool PERDecoder::do_visit(BOOLEAN& value) {
    if (atEnd())
        return false;
    value = decodeSingleBit() != 0;
    return true;
}

namespace {
// Two's complement, as the encoder writes every unconstrained form.
int signExtended(unsigned v, unsigned octets) {
    // The top bit read is copied upward: FF in one octet becomes -1, while 00 FF in two stays 255.
    // Zero octets have no sign bit, and four already fill the word, where a shift by 32 would be
    // undefined.
    if (octets > 0 && octets < 4 && (v & (1u << (octets * 8 - 1))) != 0)
        v |= ~0u << (octets * 8);
    return static_cast<int>(v);
}
} // namespace

bool PERDecoder::do_visit(INTEGER& value) {
    // The usual unconstrained form, a one-octet count and at most four octets, under one
    // check; every other form, and every failure, takes the general way.
    if (value.getConstraintType() == Unconstrained) {
        byteAlign();
        std::size_t const left = atEnd() ? 0 : static_cast<std::size_t>(endPosition - position);
        unsigned const octets = left != 0 ? static_cast<unsigned char>(*position) : 0xFF;
        // left includes the count octet, so octets < left proves that the contents are present
        // too. If the test fails, the count is still unread and decodeInteger starts from the same
        // place; the 0xFF used for an empty input fails it as well.
        if (octets <= 4 && octets < left) {
            ++position;
            value.setValue(signExtended(takeOctets(octets), octets));
            return true;
        }
    }
    return decodeInteger(value);
}

bool PERDecoder::decodeInteger(INTEGER& value) {
    ConstraintType const type = value.getConstraintType();
    bool extended = false;
    if (type == ExtendableConstraint) {
        if (atEnd())
            return false;
        extended = decodeSingleBit() != 0;
    }
    // PartiallyConstrained is read like the unconstrained form, as signed octets without use of
    // its limits.
    if (type == FixedConstraint || (type == ExtendableConstraint && !extended)) {
        unsigned v = 0;
        if (decodeUnsigned(static_cast<unsigned>(value.getLowerLimit()), value.getUpperLimit(),
                           v) != 0)
            return false;
        value.setValue(static_cast<int>(v));
        return true;
    }
    // An octet count, after which the reader stands at an octet boundary: the number's
    // octets are taken whole.
    unsigned octets = 0;
    if (decodeLength(0, NoUpperBound, octets) != 0 || octets > 4 ||
        octets > static_cast<std::size_t>(endPosition - position))
        return false;
    value.setValue(signExtended(takeOctets(octets), octets));
    return true;
}

bool PERDecoder::do_visit(ENUMERATED& value) {
    unsigned v = 0;
    if (value.extendable()) {
        if (atEnd())
            return false;
        if (decodeSingleBit() != 0) {
            unsigned n = 0;
            // n is one more than the value, which then follows as a number in 0 to n - 1: 5
            // arrives as 6 and then 5. A zero n is refused because n - 1 would wrap to the full
            // 32-bit range.
            if (!decodeSmallUnsigned(n) || n == 0 || decodeUnsigned(0, n - 1, v) != 0)
                return false;
            value.setFromInt(static_cast<int>(v));
            return true;
        }
    }
    if (value.getMaximum() < 0 ||
        decodeUnsigned(0, static_cast<unsigned>(value.getMaximum()), v) != 0)
        return false;
    value.setFromInt(static_cast<int>(v));
    return true;
}

bool PERDecoder::do_visit(OBJECT_IDENTIFIER& value) {
    unsigned length = 0;
    if (decodeLength(0, 255, length) != 0)
        return false;
    byteAlign();
    // decodeCommon gets a bare pointer and length, so the bounds are settled here, after the
    // alignment that may have used up the open octet.
    if (atEnd() ? length != 0 : length > static_cast<std::size_t>(endPosition - position))
        return false;
    bool const ok = value.decodeCommon(position, length);
    position += length;
    return ok;
}

bool PERDecoder::do_visit(BIT_STRING& value) {
    unsigned size = 0;
    // size is held to the bits that remain before resize, so a false count does not drive the
    // allocation.
    if (decodeConstrainedLength(value, size) != 0 || size > MaximumStringSize ||
        !enoughBits(size, 1))
        return false;
    value.resize(size);
    if (size == 0)
        return true;
    if (isAligned && size > 16) {
        unsigned const octets = (size + 7) / 8;
        // enoughBits also counted bits of the open octet that the alignment drops, so the number
        // of octets copied is the final check.
        return decodeBlock(value.getData().data(), octets) == octets;
    }
    return decodeBitMap(value.getData(), size);
}

bool PERDecoder::do_visit(OCTET_STRING& value) {
    unsigned size = 0;
    if (decodeConstrainedLength(value, size) != 0 || size > MaximumStringSize ||
        !enoughBits(size, 8))
        return false;
    value.resize(size);
    // One or two octets follow without alignment. The encoder has the same threshold, and the two
    // must change together.
    if (size <= 2) {
        for (char& octet : value) {
            unsigned bits = 0;
            if (!decodeMultiBit(8, bits))
                return false;
            octet = static_cast<char>(bits);
        }
        return true;
    }
    return decodeBlock(value.data(), size) == size;
}

bool PERDecoder::do_visit(AbstractString& value) {
    unsigned size = 0;
    unsigned const bits = value.getNumBits(isAligned);
    if (decodeConstrainedLength(value, size) != 0 || size > MaximumStringSize ||
        !enoughBits(size, bits)) {
        return false;
    }
    bool const small = isSmallString(value, bits);
    if (!small && bits == 8) {
        // An empty string returns before the alignment, matching encodeBlock, which does nothing
        // for a zero count.
        if (size == 0) {
            value.clear();
            return true;
        }
        byteAlign();
        if (atEnd() || size > static_cast<std::size_t>(endPosition - position)) {
            value.clear();
            return false;
        }
        value.std::string::assign(position, size);
        position += size;
        return true;
    }
    value.resize(size);
    if (!small && isAligned)
        byteAlign();
    // In the first case the field is the character's own code, otherwise an index into the set.
    // The encoder works out the same condition, and a difference would garble the text.
    bool const byCode = value.getCanonicalSetBits() <= bits && value.getCanonicalSetBits() > 4;
    char const* const set = value.getCharacterSet();
    unsigned const setSize = value.getCharacterSetSize();
    for (char& c : value) {
        unsigned code = 0;
        if (!decodeMultiBit(bits, code))
            return false;
        if (byCode) {
            c = static_cast<char>(code);
        } else if (set != nullptr && code < setSize) {
            c = set[code];
        } else {
            return false; // an index outside the alphabet
        }
    }
    return true;
}

bool PERDecoder::do_visit(BMPString& value) {
    unsigned size = 0;
    unsigned const bits = value.getNumBits(isAligned);
    if (decodeConstrainedLength(value, size) != 0 || size > MaximumStringSize ||
        !enoughBits(size, bits))
        return false;
    value.resize(size);
    if (isAligned && !isSmallString(value, bits))
        byteAlign();
    for (wchar_t& c : value) {
        unsigned code = 0;
        if (!decodeMultiBit(bits, code))
            return false;
        // The field is an offset: with a first character of 0x20, code 0x21 gives 0x41.
        c = static_cast<wchar_t>(value.getFirstChar() + code);
    }
    return true;
}

bool PERDecoder::do_visit(CHOICE& value) {
    memento_type after;
    if (!decodeChoicePreamle(value, after))
        return false;
    AbstractData& alternative = *value.getSelection();
    // A root alternative continues in this decoder, in midstream; an addition gets a decoder
    // limited to its span.
    if (after.savedPosition == nullptr)
        return alternative.accept(*this);
    return decodeWithin(alternative, position, after.savedPosition);
}

// Elements already in the value are decoded over rather than replaced; surplus ones go first.
bool PERDecoder::do_visit(SEQUENCE_OF_Base& value) {
    unsigned count = 0;
    if (decodeConstrainedLength(value, count) != 0 || count > MaximumArraySize)
        return false;
    if (value.size() > count)
        value.erase(value.begin() + count, value.end());
    value.reserve(count); // pointers only, and the count is bounded above
    // Elements are created one by one as they decode, never ahead from the count.
    for (unsigned i = 0; i < count; ++i) {
        if (i == value.size()) {
            AbstractData* element = value.createElement();
            if (element == nullptr)
                return false;
            value.push_back(element);
        }
        if (!(*(value.begin() + i))->accept(*this)) {
            // The failed element and any old ones after it are dropped, which leaves the i
            // elements decoded by this call.
            value.erase(value.begin() + i, value.end());
            return false;
        }
    }
    return true;
}

// Stores the raw octets without interpreting them; do_revisit decodes them later.
bool PERDecoder::do_visit(OpenData& value) {
    unsigned length = 0;
    if (decodeLength(0, NoUpperBound, length) != 0 || !enoughBits(length, 8))
        return false;
    if (!value.has_buf())
        value.grab(new std::vector<char>);
    std::vector<char>& octets = value.get_buf();
    octets.resize(length);
    return decodeBlock(octets.data(), length) == length;
}

// Needs both the octets stored by do_visit and a data object to fill. It reads from the stored
// buffer, so this decoder's cursor does not move.
bool PERDecoder::do_revisit(OpenData& value) {
    if (!value.has_buf() || !value.has_data())
        return false;
    std::vector<char> const& octets = value.get_buf();
    PERDecoder inner(octets.data(), octets.data() + octets.size(), get_env(), true);
    return value.get_data().accept(inner);
}

bool PERDecoder::do_visit(TypeConstrainedOpenData& value) {
    char const* end = nullptr;
    if (!openTypeSpan(end) || !value.has_data())
        return false;
    return decodeWithin(value.get_data(), position, end);
}

bool PERDecoder::do_visit(GeneralizedTime& value) {
    unsigned length = 0;
    if (decodeLength(0, NoUpperBound, length) != 0 || !enoughBits(length, 8))
        return false;
    std::string text(length, '\0');
    // For a zero length, &text[0] is the string's terminator and decodeBlock writes nothing.
    if (decodeBlock(&text[0], length) != length)
        return false;
    value.set(text.c_str());
    return true;
}

int PERDecoder::preVisitExtensionRoots(SEQUENCE& seq) {
    // The extension bit and the presence bits of the optional fields, under one check.
    SEQUENCE::InfoType const* const type = seq.info();
    unsigned const optional = type->numOptional;
    if (bitsAvailable() < optional + (type->extendable ? 1u : 0u))
        return FAIL;
    bool const extended = type->extendable && takeBits(1) != 0;
    // takeBitMap has no size to check against, so the map must be resized before it is filled.
    if (seq.optionalFields.size() != optional)
        seq.optionalFields.resize(optional);
    takeBitMap(seq.optionalFields.data(), optional);
    return extended ? CONTINUE : NO_EXTENSION;
}

int PERDecoder::visitExtensionRoot(SEQUENCE& seq, int fieldIndex, int optionalId) {
    // An optionalId of -1 marks a field without a presence bit, which is read unconditionally; an
    // absent optional field consumes no input.
    if (optionalId != -1 && !seq.optionalFields[static_cast<unsigned>(optionalId)])
        return CONTINUE;
    AbstractData*& field = seq.fields[static_cast<unsigned>(fieldIndex)];
    if (field == nullptr)
        field = AbstractData::create(seq.info()->fieldInfos[fieldIndex]);
    return field != nullptr && field->accept(*this) ? CONTINUE : FAIL;
}

int PERDecoder::preVisitExtensions(SEQUENCE& seq) {
    unsigned n = 0;
    // n is one less than the number of presence bits, so 2 announces three. It is limited before n
    // + 1 becomes a size.
    if (!decodeSmallUnsigned(n) || n >= MaximumArraySize)
        return FAIL;
    seq.extensionFields.resize(n + 1);
    return decodeBitMap(seq.extensionFields.data(), seq.extensionFields.bytes(), n + 1) ? CONTINUE
                                                                                        : FAIL;
}

int PERDecoder::visitKnownExtension(SEQUENCE& seq, int fieldIndex, int optionalId) {
    if (!seq.hasOptionalField(static_cast<unsigned>(optionalId)))
        return CONTINUE;
    char const* end = nullptr;
    if (!openTypeSpan(end))
        return FAIL;
    AbstractData*& field = seq.fields[static_cast<unsigned>(fieldIndex)];
    if (field == nullptr)
        field = AbstractData::create(seq.info()->fieldInfos[fieldIndex]);
    if (field == nullptr) {
        // With no object to fill, the contents are stepped over so that the next addition starts
        // at its own length.
        setPosition(end);
        return CONTINUE;
    }
    return decodeWithin(*field, position, end) ? CONTINUE : FAIL;
}

int PERDecoder::visitUnknownExtensions(SEQUENCE& seq) {
    SEQUENCE::BitMap const& map = seq.extensionFields;
    // Each set bit from knownExtensions on has an open type in the stream, which must be passed
    // although its contents are dropped. A map no longer than knownExtensions leaves nothing to
    // do.
    for (unsigned k = seq.info()->knownExtensions; k < map.size(); ++k) {
        if (!map[k])
            continue;
        char const* end = nullptr;
        if (!openTypeSpan(end))
            return FAIL;
        setPosition(end);
    }
    return STOP;
}

} // namespace ASN1
