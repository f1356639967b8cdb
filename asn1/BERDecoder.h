#ifndef ASN1_BERDECODER_H
#define ASN1_BERDECODER_H

// Reads X.690 BER (definite lengths) into an already constructed value, matching the
// tags of the input against the tags the descriptors give. Every length read from the
// input is checked against the octets that remain before anything is sized or read,
// and no constructed value may end beyond the input.

#include "asn1/Visitor.h"

#include <cstddef>
#include <vector>

namespace ASN1 {

class BERDecoder : public Visitor {
public:
    BERDecoder(char const* begin, char const* end, CoderEnv* env);

    bool atEnd() const { return position >= endPosition; }
    unsigned decodeByte() { return static_cast<unsigned char>(*position++); }
    void rollback(char const* to) { position = to; }
    unsigned decodeBlock(char* to, unsigned count);

    // Identifier and length octets, without a tag check.
    bool decodeHeader(unsigned& tag, bool& primitive, unsigned& length);
    // A header whose tag is the value's own (or whose check is waived); on false the
    // position is unchanged.
    bool decodeHeader(AbstractData& value, unsigned& length);
    // Reads the CHOICE's header(s) and selects the alternative; the position is left at
    // the alternative's header and `end` where its contents end.
    bool decodeChoicePreamle(CHOICE& choice, char const*& end);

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
    int visitKnownExtension(SEQUENCE& seq, int fieldIndex, int optionalId) override;
    int visitUnknownExtensions(SEQUENCE& seq) override;

private:
    std::size_t remaining() const {
        return atEnd() ? 0 : static_cast<std::size_t>(endPosition - position);
    }
    bool fits(unsigned length) const { return length <= remaining(); }
    // The tag check of a primitive value, whose contents must lie within the input.
    bool decodeContentsHeader(AbstractData& value, unsigned& length) {
        return decodeHeader(value, length) && fits(length);
    }
    bool decodeSigned(AbstractData& value, int& number);
    // Whether a CHOICE or open type has a header of its own here: it is tagged, or it
    // stands in a tagged position (whose waived tag check it then uses up).
    bool hasWrapper(AbstractData const& value);

    char const* position;
    char const* endPosition;
    std::vector<char const*> endPositions;
    int skipTagChecks = 0;
};

// Selects the alternative whose tag is (tagClass << 16) | id and creates its value.
bool setID(CHOICE& choice, unsigned id, unsigned tagClass);

} // namespace ASN1

#endif
