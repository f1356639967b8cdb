#ifndef ASN1_BERENCODER_H
#define ASN1_BERENCODER_H

// Writes a value in X.690 BER with definite lengths. Each part carries the tag its
// holder gives it (automatic [i] of a SEQUENCE field or CHOICE alternative) or its own;
// every header counts its whole contents before it is written.

#include "asn1/Visitor.h"

#include <vector>

namespace ASN1 {

// The value's own tag, looked up when its header is written.
unsigned const OwnTag = 0xFFFFFFFFu;

class BEREncoder : public ConstVisitor {
public:
    // Empties `output`; the encoding is appended to it.
    explicit BEREncoder(std::vector<char>& output);

    void encodeHeader(AbstractData const& value);
    void encodeByte(unsigned octet) { output.push_back(static_cast<char>(octet)); }
    void encodeBlock(char const* data, unsigned count) {
        output.insert(output.end(), data, data + count);
    }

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
    bool visitKnownExtension(SEQUENCE const& seq, int fieldIndex) override;

private:
    void encodeInteger(int value);

    std::vector<char>& output;
    unsigned nextTag = OwnTag;
};

// Counts the contents octets of the value it visits.
class DataLengthCounter : public ConstVisitor {
public:
    unsigned getDataLen() const { return length; }
    // Identifier, length and contents octets under `tag`.
    unsigned getObjectLen(unsigned tag) const;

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
    bool visitKnownExtension(SEQUENCE const& seq, int fieldIndex) override;

private:
    unsigned length = 0;
};

// Answers whether a value is written in the primitive form.
class PrimitiveChecker : public ConstVisitor {
public:
    using ConstVisitor::do_visit;
    bool do_visit(AbstractData const& value) override;
    bool do_visit(CHOICE const& value) override;
    bool do_visit(OpenData const& value) override;
    bool do_visit(SEQUENCE_OF_Base const& value) override;
    bool preVisitExtensionRoots(SEQUENCE const& seq) override;
};

// Contents octets of an INTEGER: the fewest (1 to 4) that hold it in two's complement.
int getIntegerDataLength(int value);
unsigned getDataLength(AbstractData const& value);
// The whole encoding under `tag`; no header for tag 0 or an untagged value under OwnTag.
unsigned getObjectLength(AbstractData const& value, unsigned tag);

} // namespace ASN1

#endif
