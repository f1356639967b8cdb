#ifndef ASN1_VALIDITY_H
#define ASN1_VALIDITY_H

// Checks of a value against the constraints of its type: isValid accepts what the
// extension markers allow, isStrictlyValid only the root constraints; trace_invalid
// names the path to the first fault and says what is wrong there.

#include "asn1/Visitor.h"

#include <cstddef>
#include <iosfwd>
#include <sstream>
#include <string>

namespace ASN1 {

class ConstrainedObject;

bool isValid(AbstractData const& value);
bool isStrictlyValid(AbstractData const& value);

// The check of each value class.
bool isValid(INTEGER const& value);
bool isStrictValid(INTEGER const& value);
bool isValid(ENUMERATED const& value);
bool isStrictlyValid(ENUMERATED const& value);
bool isValid(OBJECT_IDENTIFIER const& value);
bool isStrictlyValid(OBJECT_IDENTIFIER const& value);
bool isValid(BIT_STRING const& value);
bool isStrictlyValid(BIT_STRING const& value);
bool isValid(OCTET_STRING const& value);
bool isStrictlyValid(OCTET_STRING const& value);
bool isValid(AbstractString const& value);
bool isStrictlyValid(AbstractString const& value);
bool isValid(BMPString const& value);
bool isStrictlyValid(BMPString const& value);
bool isValid(GeneralizedTime const& value);
bool isStrictlyValid(GeneralizedTime const& value);
bool isValid(CHOICE const& value);
bool isStrictlyValid(CHOICE const& value);
bool isValid(SEQUENCE_OF_Base const& value);
bool isStrictlyValid(SEQUENCE_OF_Base const& value);
bool isValid(OpenData const& value);
bool isStrictlyValid(OpenData const& value);

bool legalCharacter(BMPString const& value, wchar_t c);
// The index of the first character outside the permitted range; the length if none.
std::size_t first_illegal_at(BMPString const& value);

// Answers whether the visited value meets the constraints of its type: with what the
// extension markers allow, or (strict) the root constraints alone.
template <bool strict>
class ConstraintChecker : public ConstVisitor {
public:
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

    bool visitExtensionRoot(SEQUENCE const& seq, int fieldIndex) override;
    bool visitKnownExtension(SEQUENCE const& seq, int fieldIndex) override;
};

class ValidChecker : public ConstraintChecker<false> {};
class StrictlyValidChecker : public ConstraintChecker<true> {};

// Collects the path to the first fault and its message; writes nothing for a value
// without fault.
class InvalidTracer : public ConstVisitor {
public:
    std::string str() const { return text.str(); }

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

    bool visitExtensionRoot(SEQUENCE const& seq, int fieldIndex) override;
    bool visitKnownExtension(SEQUENCE const& seq, int fieldIndex) override;

private:
    bool checkSize(ConstrainedObject const& value, std::size_t size, char const* typeName);

    std::stringstream text;
};

std::ostream& operator<<(std::ostream& strm, InvalidTracer const& tracer);

// Writes the prefix, the fault and an end of line when the value is not valid.
bool trace_invalid(std::ostream& out, char const* prefix, AbstractData const& value);

} // namespace ASN1

#endif
