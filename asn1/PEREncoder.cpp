/*
 * Writes value objects as a packed bit stream, appended to a byte vector that the caller supplies.
 * freeBits, from 8 down to 1, counts the unused low bits of the last byte, and 8 means that no
 * byte is open. The visits build on encodeConstraint, encodeLength and encodeUnsigned, and their
 * field order and alignment have to match what the decoder expects. Open types go through
 * encodeAnyType, which runs a second encoder on the same vector. A false return does not take back
 * bytes already written, so the output is then incomplete.
 */
#include "asn1/PEREncoder.h"

#include "asn1/ConstructedTypes.h"
#include "asn1/SimpleTypes.h"
#include "asn1/StringTypes.h"

#include <cstring>

namespace ASN1 {

// Decides whether a string follows its length without alignment. It goes by the declared upper
// limit and not the actual size: at most 4 characters of 4 bits make 16 and count as small, while
// 3 of 8 bits make 24 and do not. The decoder calls it too, which keeps both sides in step.
bool isSmallString(ConstrainedObject const& object, unsigned bitsPerChar) {
    return object.constrained() &&
           static_cast<unsigned long long>(object.getUpperLimit()) * bitsPerChar <= 16;
}

// The vector is held by reference and must outlive the encoder. Bytes already in it are kept, and
// writing starts on a new byte after them.
PEREncoder::PEREncoder(std::vector<char>& output, bool aligned)
    : output(output), freeBits(8), isAligned(aligned) {
    if (output.capacity() - output.size() < 64)
        output.reserve(output.size() + 256);
}

void PEREncoder::encodeSingleBit(bool bit) {
    // A new byte starts as zero, so clear bits need no write and an unfinished byte is already
    // padded.
    if (freeBits == 8)
        output.push_back(0);
    --freeBits;
    if (bit)
        output.back() = static_cast<char>(output.back() | (1u << freeBits));
    if (freeBits == 0)
        freeBits = 8;
}

// The open last byte and the field go through one accumulator, which is then written out
// whole, padded with zero bits to the byte.
void PEREncoder::encodeMultiBit(unsigned value, unsigned count) {
    if (count == 0)
        return;
    if (freeBits == 8 && count == 8) {
        output.push_back(static_cast<char>(value));
        return;
    }
    // A count of 32 is kept apart because shifting a 32-bit one by 32 is undefined. Higher bits of
    // value are masked off so they cannot spill into the bits before the field.
    std::uint64_t bits = count < 32 ? value & ((1u << count) - 1) : value;
    unsigned total = count;
    if (freeBits != 8) {
        // The used bits of the open byte go in front of the field, and the byte is removed to be
        // written again. With 101 in the open byte and the two-bit value 11, the accumulator holds
        // 10111, total is 5 and pad is 3, so 10111000 goes out and freeBits becomes 3.
        bits |= static_cast<std::uint64_t>(static_cast<unsigned char>(output.back()) >> freeBits)
                << count;
        total += 8u - freeBits;
        output.pop_back();
    }
    unsigned const pad = (8 - total % 8) % 8;
    bits <<= pad;
    for (unsigned shift = total + pad; shift != 0;) {
        shift -= 8;
        output.push_back(static_cast<char>(bits >> shift));
    }
    freeBits = static_cast<std::uint16_t>(pad == 0 ? 8 : pad);
}

void PEREncoder::byteAlign() {
    // Nothing is written: the rest of the open byte is already zero, and the next bit opens a new
    // byte.
    freeBits = 8;
}

void PEREncoder::encodeByte(unsigned octet) {
    byteAlign();
    output.push_back(static_cast<char>(octet & 0xFF));
}

void PEREncoder::encodeBlock(char const* data, unsigned count) {
    // An empty block must not align, since decodeBlock does not either.
    if (count == 0)
        return;
    byteAlign();
    output.insert(output.end(), data, data + count);
}

void PEREncoder::encodeBitMap(char const* bytes, std::size_t size, unsigned count) {
    // Bytes past size read as zero, so a map shorter than count is filled up with clear bits.
    auto byteAt = [bytes, size](unsigned i) {
        return i < size ? static_cast<unsigned char>(bytes[i]) : 0u;
    };
    unsigned i = 0;
    for (; count >= 32; count -= 32, i += 4)
        encodeMultiBit(byteAt(i) << 24 | byteAt(i + 1) << 16 | byteAt(i + 2) << 8 | byteAt(i + 3),
                       32);
    unsigned word = 0;
    for (unsigned k = 0; k < 4; ++k)
        word = word << 8 | byteAt(i + k);
    // The remaining 1 to 31 bits sit at the top of word: for 10 bits of A5 C0 in hex, A5C00000 >>
    // 22 gives 297. A zero count is left out because it would shift by 32.
    if (count != 0)
        encodeMultiBit(word >> (32 - count), count);
}

void PEREncoder::encodeBitMap(std::vector<char> const& bytes, unsigned count) {
    encodeBitMap(bytes.data(), bytes.size(), count);
}

void PEREncoder::encodeSmallUnsigned(unsigned n) {
    // Six bits hold at most 63. A larger number takes the fewest whole octets, after a count of
    // them.
    if (n <= 63) {
        encodeSingleBit(false);
        encodeMultiBit(n, 6);
        return;
    }
    encodeSingleBit(true);
    unsigned const octets = n < 0x100u ? 1 : n < 0x10000u ? 2 : n < 0x1000000u ? 3 : 4;
    encodeLength(octets, 0, NoUpperBound);
    byteAlign();
    encodeMultiBit(n, octets * 8);
}

bool PEREncoder::encodeLength(unsigned length, unsigned lb, unsigned ub) {
    // A length outside the bounds is refused before anything is written.
    if (length < lb || length > ub)
        return false;
    if (!isAligned && ub != NoUpperBound) {
        encodeMultiBit(length - lb, CountBits(ub - lb + 1));
        return true;
    }
    if (ub < 65536)
        return encodeUnsigned(length, lb, ub);
    byteAlign();
    if (length < 128) {
        encodeMultiBit(length, 8);
        return true;
    }
    if (length <= 16383) {
        // The top bits 10 mark the two-octet form: 300 is 012C in hex and goes out as 81 2C.
        encodeMultiBit(0x8000u | length, 16);
        return true;
    }
    return false; // no fragmentation
}

bool PEREncoder::encodeUnsigned(unsigned value, unsigned lb, unsigned ub) {
    // Unsigned wrapping lets one comparison catch both sides: value 2 with lb 5 gives a huge
    // offset, beyond range. It also serves negative limits, as -3 with lb -5 gives 2.
    unsigned const offset = value - lb;
    unsigned const range = ub - lb;
    if (offset > range)
        return false;
    // A single possible value takes no bits; the decoder fills it in from lb.
    if (range == 0)
        return true;
    unsigned const bits = CountBits(range + 1);
    if (!isAligned) {
        encodeMultiBit(offset, bits);
    } else if (range < 255) {
        encodeMultiBit(offset, bits);
    } else if (range == 255) {
        byteAlign();
        encodeMultiBit(offset, 8);
    } else if (range <= 65535) {
        byteAlign();
        encodeMultiBit(offset, 16);
    } else {
        // The octets depend on the offset and not on the range, so small offsets stay short; zero
        // still takes one. The count goes out first as a small bounded number, which the decoder
        // needs to know how much to read.
        unsigned const octets = offset == 0 ? 1 : (CountBits(offset + 1) + 7) / 8;
        if (!encodeLength(octets, 1, (bits + 7) / 8))
            return false;
        byteAlign();
        encodeMultiBit(offset, octets * 8);
    }
    return true;
}

// Returns true when the caller must use the unconstrained form. An extension bit is written just
// for ExtendableConstraint, so this must run once, before the length or number it governs.
bool PEREncoder::encodeConstraint(ConstrainedObject const& object, unsigned value) {
    switch (object.getConstraintType()) {
    case Unconstrained:
    case PartiallyConstrained:
        return true;
    case FixedConstraint:
        return false;
    case ExtendableConstraint:
        break;
    }
    bool const outside =
        value > object.getUpperLimit() || value < static_cast<unsigned>(object.getLowerLimit());
    encodeSingleBit(outside);
    return outside;
}

bool PEREncoder::encodeConstrainedLength(ConstrainedObject const& object, unsigned length) {
    if (encodeConstraint(object, length))
        return encodeLength(length, 0, NoUpperBound);
    return encodeLength(length, static_cast<unsigned>(object.getLowerLimit()),
                        object.getUpperLimit());
}

// The contents are encoded in place after a one-octet length, which grows to two
// octets when they need it.
bool PEREncoder::encodeAnyType(AbstractData const* value) {
    byteAlign();
    // An index is kept because growing the vector can move its storage and would invalidate a
    // pointer.
    std::size_t const lengthAt = output.size();
    output.push_back(0);
    if (value != nullptr) {
        PEREncoder inner(output, true);
        if (!value->accept(inner))
            return false;
    }
    std::size_t length = output.size() - lengthAt - 1;
    // This also covers a null value, which goes out as a length of 1 and one zero byte.
    if (length == 0) {
        output.push_back(0); // an empty encoding is one zero bit
        length = 1;
    }
    if (length < 128) {
        output[lengthAt] = static_cast<char>(length);
    } else if (length <= 16383) {
        // The contents move up by one byte to make room for the second length octet: 200 becomes
        // 80 C8 in hex.
        output[lengthAt] = static_cast<char>(0x80 | (length >> 8));
        output.insert(output.begin() + static_cast<std::ptrdiff_t>(lengthAt) + 1,
                      static_cast<char>(length & 0xFF));
    } else {
        return false; // no fragmentation
    }
    // The inner encoder kept its own freeBits; here 8 makes the next field start a new byte even
    // if the contents ended in mid-byte.
    freeBits = 8;
    return true;
}

bool PEREncoder::do_visit(Null const&) {
    return true;
}

bool PEREncoder::do_visit(BOOLEAN const& value) {
    encodeSingleBit(value);
    return true;
}

bool PEREncoder::do_visit(INTEGER const& value) {
    int const v = value.getValue();
    if (encodeConstraint(value, static_cast<unsigned>(v))) {
        // 127 and -128 both ask CountBits for 128 values, while 128 and -129 both ask for 129. The
        // 1 added below is the sign bit, so zero still takes (0 + 1 + 7) / 8 = 1 octet.
        unsigned const magnitudeBits = v == 0  ? 0
                                       : v > 0 ? CountBits(static_cast<unsigned>(v) + 1)
                                               : CountBits(0u - static_cast<unsigned>(v));
        unsigned const octets = (magnitudeBits + 1 + 7) / 8;
        encodeLength(octets, 0, NoUpperBound);
        encodeMultiBit(static_cast<unsigned>(v), octets * 8);
        return true;
    }
    return encodeUnsigned(static_cast<unsigned>(v), static_cast<unsigned>(value.getLowerLimit()),
                          value.getUpperLimit());
}

bool PEREncoder::do_visit(ENUMERATED const& value) {
    int const v = value.asInt();
    int const maximum = value.getMaximum();
    if (value.extendable()) {
        encodeSingleBit(v > maximum);
        if (v > maximum) {
            // A value above the maximum goes out as v + 1 and then as a number in 0 to v, so 5 is
            // sent as 6 and then 5. The decoder needs the first to know the second one's range.
            encodeSmallUnsigned(static_cast<unsigned>(v) + 1);
            return encodeUnsigned(static_cast<unsigned>(v), 0, static_cast<unsigned>(v));
        }
    }
    if (v < 0 || maximum < 0)
        return false;
    return encodeUnsigned(static_cast<unsigned>(v), 0, static_cast<unsigned>(maximum));
}

bool PEREncoder::do_visit(OBJECT_IDENTIFIER const& value) {
    std::vector<char> contents;
    // The contents are built apart because their length has to be written ahead of them. More than
    // 255 bytes are refused.
    value.encodeCommon(contents);
    if (!encodeLength(static_cast<unsigned>(contents.size()), 0, 255))
        return false;
    encodeBlock(contents.data(), static_cast<unsigned>(contents.size()));
    return true;
}

bool PEREncoder::do_visit(BIT_STRING const& value) {
    unsigned const size = value.size();
    if (!encodeConstrainedLength(value, size))
        return false;
    if (size == 0)
        return true;
    // The 16-bit threshold and the alignment it brings are the same as in the decoder's visit.
    if (isAligned && size > 16)
        encodeBlock(value.getData().data(), (size + 7) / 8);
    else
        encodeBitMap(value.getData(), size);
    return true;
}

bool PEREncoder::do_visit(OCTET_STRING const& value) {
    unsigned const size = static_cast<unsigned>(value.size());
    if (!encodeConstrainedLength(value, size))
        return false;
    // Up to two octets are packed straight after the length; longer strings go through
    // encodeBlock, which aligns.
    if (size <= 2) {
        for (char octet : value)
            encodeMultiBit(static_cast<unsigned char>(octet), 8);
    } else {
        encodeBlock(value.data(), size);
    }
    return true;
}

bool PEREncoder::do_visit(AbstractString const& value) {
    unsigned const size = static_cast<unsigned>(value.size());
    if (!encodeConstrainedLength(value, size))
        return false;
    unsigned const bits = value.getNumBits(isAligned);
    // The alignment comes after the length and before the first character. For eight-bit
    // characters encodeBlock does it, and so leaves it out for an empty string.
    if (!isSmallString(value, bits)) {
        if (bits == 8) {
            encodeBlock(value.data(), size);
            return true;
        }
        if (isAligned)
            byteAlign();
    }
    bool const byCode = value.getCanonicalSetBits() <= bits && value.getCanonicalSetBits() > 4;
    char const* const set = value.getCharacterSet();
    unsigned const setSize = value.getCharacterSetSize();
    for (char c : value) {
        if (byCode) {
            encodeMultiBit(static_cast<unsigned char>(c), bits);
            continue;
        }
        // The code is the character's place in the set: '2' in the set 0123 is sent as 2. A
        // character outside the set ends the visit with false.
        void const* found = set != nullptr ? std::memchr(set, c, setSize) : nullptr;
        if (found == nullptr)
            return false;
        encodeMultiBit(static_cast<unsigned>(static_cast<char const*>(found) - set), bits);
    }
    return true;
}

bool PEREncoder::do_visit(BMPString const& value) {
    unsigned const size = static_cast<unsigned>(value.size());
    if (!encodeConstrainedLength(value, size))
        return false;
    unsigned const bits = value.getNumBits(isAligned);
    if (isAligned && !isSmallString(value, bits))
        byteAlign();
    // Each character is sent as its distance from getFirstChar, which the decoder adds back.
    for (wchar_t c : value)
        encodeMultiBit(static_cast<unsigned>(c) - value.getFirstChar(), bits);
    return true;
}

bool PEREncoder::do_visit(CHOICE const& value) {
    int const selection = value.currentSelection();
    CHOICE::InfoType const* const type = value.info();
    // This also refuses a choice that has an index but no selected object.
    if (selection < 0 || static_cast<unsigned>(selection) >= type->numKnownChoices ||
        value.getSelection() == nullptr)
        return false;
    unsigned const index = static_cast<unsigned>(selection);
    unsigned const roots = type->numChoices;
    if (type->extendable) {
        encodeSingleBit(index >= roots);
        if (index >= roots) {
            // Additions are numbered from zero after the roots: with 3 roots, selection 4 is sent
            // as 1. The length that encodeAnyType puts before the contents lets a reader without
            // this alternative step over them.
            encodeSmallUnsigned(index - roots);
            return encodeAnyType(value.getSelection());
        }
    } else if (index >= roots) {
        return false;
    }
    // A single root alternative needs no index, and the decoder reads none for it.
    if (roots > 1 && !encodeUnsigned(index, 0, roots - 1))
        return false;
    return value.getSelection()->accept(*this);
}

bool PEREncoder::do_visit(OpenData const& value) {
    return encodeAnyType(value.has_data() ? &value.get_data() : nullptr);
}

bool PEREncoder::do_visit(GeneralizedTime const& value) {
    std::string const text = value.get();
    if (!encodeLength(static_cast<unsigned>(text.size()), 0, 0xFFFFFFFF))
        return false;
    encodeBlock(text.data(), static_cast<unsigned>(text.size()));
    return true;
}

bool PEREncoder::do_visit(SEQUENCE_OF_Base const& value) {
    if (!encodeConstrainedLength(value, value.size()))
        return false;
    // Elements follow one another in this same encoder, so one may start in the byte where the
    // last ended.
    for (AbstractData const* element : value) {
        if (!element->accept(*this))
            return false;
    }
    return true;
}

// The extension bit goes before the presence bits, and the decoder takes them in that order. The
// map is written to numOptional bits whatever its own size.
bool PEREncoder::preVisitExtensionRoots(SEQUENCE const& seq) {
    if (seq.extendable())
        encodeSingleBit(seq.hasExtensions());
    encodeBitMap(seq.optionalMap().data(), seq.optionalMap().bytes(), seq.info()->numOptional);
    return true;
}

bool PEREncoder::visitExtensionRoot(SEQUENCE const& seq, int fieldIndex) {
    AbstractData const* field = seq.getField(static_cast<unsigned>(fieldIndex));
    return field != nullptr && field->accept(*this);
}

bool PEREncoder::preVisitExtensions(SEQUENCE const& seq) {
    SEQUENCE::BitMap const& map = seq.extensionMap();
    // Additions unknown to this system have no contents to write.
    for (unsigned k = seq.info()->knownExtensions; k < map.size(); ++k) {
        if (map[k])
            return false;
    }
    // The map must hold at least one bit, because size() - 1 would wrap on an empty one. Three
    // bits are announced as 2.
    encodeSmallUnsigned(map.size() - 1);
    encodeBitMap(map.data(), map.bytes(), map.size());
    return true;
}

bool PEREncoder::visitKnownExtension(SEQUENCE const& seq, int fieldIndex) {
    AbstractData const* field = seq.getField(static_cast<unsigned>(fieldIndex));
    // The null test matters because encodeAnyType accepts null and would write an empty value for
    // the field.
    return field != nullptr && encodeAnyType(field);
}

} // namespace ASN1
