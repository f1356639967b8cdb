#ifndef ASN1_PERDECODER_H
#define ASN1_PERDECODER_H

// Reads the system's packed encoding into an already constructed value. Every number
// read from the input is checked before it sizes, counts or indexes anything, and an
// open type is decoded by a decoder confined to its own span.

#include "asn1/AbstractData.h"
#include "asn1/Visitor.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace ASN1 {

class ConstrainedObject;

class PERDecoder : public Visitor {
public:
    static unsigned const NoUpperBound = 0x7FFFFFFF;

    struct memento_type {
        memento_type(char const* position = nullptr, unsigned bits = 8)
            : savedPosition(position), savedBits(bits) {}
        char const* savedPosition;
        unsigned savedBits;
    };

    PERDecoder(char const* begin, char const* end, CoderEnv* env, bool aligned);

    bool atEnd() const { return position >= endPosition; }
    unsigned getBitsLeft() const;
    bool aligned() const { return isAligned; }
    void byteAlign();
    void setPosition(char const* p);
    void rollback(memento_type m);

    int decodeSingleBit() {
        if (atEnd())
            return 0;
        --unreadBits;
        int const bit = (static_cast<unsigned char>(*position) >> unreadBits) & 1;
        if (unreadBits == 0) {
            ++position;
            unreadBits = 8;
        }
        return bit;
    }
    bool decodeMultiBit(unsigned count, unsigned& value) {
        if (count > 32 || bitsAvailable() < count)
            return false;
        value = count != 0 ? takeBits(count) : 0;
        return true;
    }
    unsigned decodeBlock(char* buffer, unsigned count);
    bool decodeBitMap(std::vector<char>& bytes, unsigned count);
    bool decodeBitMap(char* bytes, std::size_t size, unsigned count);
    bool decodeSmallUnsigned(unsigned& n);
    int decodeLength(unsigned lb, unsigned ub, unsigned& length);
    int decodeUnsigned(unsigned lb, unsigned ub, unsigned& value) {
        // The usual range, 2 to 255 values: its few bits, never aligned, under one check.
        unsigned const range = ub - lb + 1;
        if (range - 2 < 254) {
            unsigned const bits = CountBits(range);
            if (bitsAvailable() < bits)
                return -1;
            value = lb + takeBits(bits);
            return 0;
        }
        return decodeOtherUnsigned(lb, ub, value);
    }
    int decodeConstrainedLength(ConstrainedObject& object, unsigned& length);
    bool decodeChoicePreamle(CHOICE& choice, memento_type& after);

    using Visitor::do_visit;
    bool do_visit(Null& value) override;
    bool do_visit(BOOLEAN& value) override;
    bool do_visit(INTEGER& value) override;
    bool do_visit(ENUMERATED& value) override;
    bool do_visit(OBJECT_IDENTIFIER& value) override;
    bool do_visit(OCTET_STRING& value) override;
    bool do_visit(BIT_STRING& value) override;
    bool do_visit(AbstractString& value) override;
    bool do_visit(BMPString& value) override;
    bool do_visit(CHOICE& value) override;
    bool do_visit(SEQUENCE_OF_Base& value) override;
    bool do_visit(OpenData& value) override;
    bool do_revisit(OpenData& value) override;
    bool do_visit(TypeConstrainedOpenData& value) override;
    bool do_visit(GeneralizedTime& value) override;

    int preVisitExtensionRoots(SEQUENCE& seq) override;
    int visitExtensionRoot(SEQUENCE& seq, int fieldIndex, int optionalId) override;
    int preVisitExtensions(SEQUENCE& seq) override;
    int visitKnownExtension(SEQUENCE& seq, int fieldIndex, int optionalId) override;
    int visitUnknownExtensions(SEQUENCE& seq) override;

private:
    // The bits still to read, as a field's single bounds check compares them.
    std::size_t bitsAvailable() const {
        return position < endPosition
                   ? static_cast<std::size_t>(endPosition - position) * 8 - (8u - unreadBits)
                   : 0;
    }
    // The next `count` bits (1 to 32), whose presence the caller has checked. Bits inside
    // the open octet come straight from it; a longer field, with the bits read already of
    // its first octet, comes through a 64-bit accumulator.
    unsigned takeBits(unsigned count) {
        if (count < unreadBits) {
            unreadBits = static_cast<std::uint16_t>(unreadBits - count);
            return (static_cast<unsigned char>(*position) >> unreadBits) & ((1u << count) - 1);
        }
        unsigned const total = 8u - unreadBits + count;
        std::uint64_t bits = 0;
        if (endPosition - position >= 8) {
            bits = loadBigEndian64(position) >> (64 - total);
        } else {
            unsigned const octets = (total + 7) / 8;
            for (unsigned i = 0; i < octets; ++i)
                bits = bits << 8 | static_cast<unsigned char>(position[i]);
            bits >>= octets * 8 - total;
        }
        position += total / 8;
        unreadBits = static_cast<std::uint16_t>(8 - total % 8);
        return static_cast<unsigned>(bits & ((std::uint64_t{1} << count) - 1));
    }
    static std::uint64_t loadBigEndian64(char const* p) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        word = __builtin_bswap64(word);
#endif
        return word;
    }
    // `count` whole octets (at most 4) from an octet boundary, present as the caller checked.
    unsigned takeOctets(unsigned count) {
        unsigned value = 0;
        for (unsigned i = 0; i < count; ++i)
            value = value << 8 | static_cast<unsigned char>(position[i]);
        position += count;
        return value;
    }
    // `count` bits, whose presence the caller has checked, into bytes as decodeBitMap.
    void takeBitMap(char* bytes, unsigned count);
    // decodeUnsigned of a single value or of a range of 256 values or more.
    int decodeOtherUnsigned(unsigned lb, unsigned ub, unsigned& value);
    // Every form of INTEGER, and the failures.
    bool decodeInteger(INTEGER& value);
    // Reads an open type's length and checks that its contents lie within the input;
    // the contents are then [position, end).
    bool openTypeSpan(char const*& end);
    // Decodes a value from [begin, end) only, then moves past that span.
    bool decodeWithin(AbstractData& value, char const* begin, char const* end);
    // Whether `count` items of `bitsEach` bits can still be read.
    bool enoughBits(unsigned count, unsigned bitsEach) const;

    char const* position;
    char const* endPosition;
    std::uint16_t unreadBits;
    bool isAligned;
};

} // namespace ASN1

#endif
