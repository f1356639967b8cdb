#ifndef ASN1_PERENCODER_H
#define ASN1_PERENCODER_H

// The system's packed encoding: X.691 aligned PER with its own rules (ENUMERATED coded
// by value, lengths up to 16383 without fragmentation, short strings never aligned).

#include "asn1/Visitor.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ASN1 {

class ConstrainedObject;

// A string whose largest encoding fits 16 bits is never octet-aligned (both coders).
bool isSmallString(ConstrainedObject const& object, unsigned bitsPerChar);

class PEREncoder : public ConstVisitor {
public:
    // The marker of a length without upper bound.
    static unsigned const NoUpperBound = 0x7FFFFFFF;

    // Appends to `output`; a failed encoding leaves what it wrote so far.
    PEREncoder(std::vector<char>& output, bool aligned);

    bool aligned() const { return isAligned; }

    void encodeSingleBit(bool bit);
    void encodeMultiBit(unsigned value, unsigned count);
    void byteAlign();
    void encodeByte(unsigned octet);
    void encodeBlock(char const* data, unsigned count);
    void encodeBitMap(std::vector<char> const& bytes, unsigned count);
    void encodeBitMap(char const* bytes, std::size_t size, unsigned count);
    void encodeSmallUnsigned(unsigned n);
    bool encodeLength(unsigned length, unsigned lb, unsigned ub);
    bool encodeUnsigned(unsigned value, unsigned lb, unsigned ub);
    bool encodeConstraint(ConstrainedObject const& object, unsigned value);
    bool encodeConstrainedLength(ConstrainedObject const& object, unsigned length);
    bool encodeAnyType(AbstractData const* value);

    using ConstVisitor::do_visit;
    bool do_visit(Null const& value) override;
    bool do_visit(BOOLEAN const& value) override;
    bool do_visit(INTEGER const& value) override;
    bool do_visit(ENUMERATED const& value) override;
    bool do_visit(OBJECT_IDENTIFIER const& value) override;
    bool do_visit(BIT_STRING const& value) override;
    bool do_visit(OCTET_STRING const& value) override;
    bool do_visit(AbstractString const& value) override;
    bool do_visit(BMPString const& value) override;
    bool do_visit(CHOICE const& value) override;
    bool do_visit(OpenData const& value) override;
    bool do_visit(GeneralizedTime const& value) override;
    bool do_visit(SEQUENCE_OF_Base const& value) override;

    bool preVisitExtensionRoots(SEQUENCE const& seq) override;
    bool visitExtensionRoot(SEQUENCE const& seq, int fieldIndex) override;
    bool preVisitExtensions(SEQUENCE const& seq) override;
    bool visitKnownExtension(SEQUENCE const& seq, int fieldIndex) override;

private:
    std::vector<char>& output;
    std::uint16_t freeBits;
    bool isAligned;
};

} // namespace ASN1

#endif
