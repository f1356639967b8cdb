/*
 * Checks values against their constraints in two ways: a yes or no answer, and a trace that words
 * the first fault found. The AbstractData overloads send a checker through accept, whose do_visit
 * calls the overload for the concrete class; containers then call back into the AbstractData
 * overloads for their parts, so nested values are checked by recursion with the same strictness.
 * InvalidTracer walks values by itself and collects path and message in its text stream. Both stop
 * at the first failure.
 */
#include "asn1/Validity.h"

#include "asn1/ConstructedTypes.h"
#include "asn1/SimpleTypes.h"
#include "asn1/StringTypes.h"

#include <ostream>

namespace ASN1 {

namespace {

// The static type here is AbstractData, so these calls pick the visitor-based overloads and find
// the concrete class at run time.
bool valueValid(AbstractData const& value, bool strict) {
    return strict ? isStrictlyValid(value) : isValid(value);
}

// Sizes are compared with the bounds as unsigned numbers. Beyond the root range a size
// is refused only under a fixed constraint: the other kinds do not bound it above.
bool sizeValid(ConstrainedObject const& value, std::size_t size, bool strict) {
    // Example with bounds 1 and 4: size 0 fails in both modes. Size 6 fails when strict or under a
    // fixed constraint, and passes otherwise.
    if (size < static_cast<unsigned>(value.getLowerLimit()))
        return false;
    return size <= value.getUpperLimit() ||
           (!strict && value.getConstraintType() != FixedConstraint);
}

bool alternativeValid(CHOICE const& value, bool strict) {
    int const selection = value.currentSelection();
    AbstractData const* alternative = value.getSelection();
    // This test must precede the cast below: a negative selection would turn into a huge unsigned
    // index and could pass as an extension.
    if (selection < 0 || alternative == nullptr)
        return false;
    // Indexes from getNumChoices() up lie outside the root. With 3 choices, index 3 passes just in
    // the non-strict mode of an extendable CHOICE, and its value is still checked afterwards.
    if (static_cast<unsigned>(selection) >= value.getNumChoices() &&
        (strict || !value.extendable()))
        return false;
    return valueValid(*alternative, strict);
}

// The element count is tested first, so a list of wrong size fails without a visit to its
// elements. An empty list passes when its lower bound is 0.
bool elementsValid(SEQUENCE_OF_Base const& value, bool strict) {
    if (!sizeValid(value, value.size(), strict))
        return false;
    for (AbstractData const* element : value) {
        if (!valueValid(*element, strict))
            return false;
    }
    return true;
}

bool contentsValid(OpenData const& value, bool strict) {
    // A decoded value is checked in full. If there is just a raw buffer, its presence is enough,
    // in strict mode too; with neither, the value is invalid.
    return value.has_data() ? valueValid(value.get_data(), strict) : value.has_buf();
}

// A null field counts as invalid. ConstVisitor::visit skips optional fields that are absent, so
// they do not reach this test.
bool fieldValid(SEQUENCE const& seq, int fieldIndex, bool strict) {
    AbstractData const* field = seq.getField(static_cast<unsigned>(fieldIndex));
    return field != nullptr && valueValid(*field, strict);
}

} // namespace

// Entry point for a value whose class is known just at run time. Calls with a concrete static type
// bind to the overloads below and skip the visitor.
bool isValid(AbstractData const& value) {
    ValidChecker checker;
    return value.accept(checker);
}

bool isStrictlyValid(AbstractData const& value) {
    StrictlyValidChecker checker;
    return value.accept(checker);
}

bool isValid(INTEGER const& value) {
    // An extendable INTEGER passes with any value; the bounds matter here just for types without
    // an extension marker.
    return value.extendable() || isStrictValid(value);
}

bool isStrictValid(INTEGER const& value) {
    int const lower = value.getLowerLimit();
    // The sign of the lower bound decides how the stored value is read. With lower bound 0 a
    // stored -1 is taken as 4294967295 and passes if the upper limit is that large; with lower
    // bound -5 it stays -1.
    if (lower >= 0) {
        unsigned const v = static_cast<unsigned>(value.getValue());
        return static_cast<unsigned>(lower) <= v && v <= value.getUpperLimit();
    }
    // Both sides are widened to long long, because comparing a negative int with the unsigned
    // upper limit would turn it into a large positive number.
    long long const v = value.getValue();
    return lower <= v && v <= static_cast<long long>(value.getUpperLimit());
}

bool isValid(ENUMERATED const& value) {
    return value.extendable() || isStrictlyValid(value);
}

bool isStrictlyValid(ENUMERATED const& value) {
    // Just the upper end is compared; getMaximum() is itself a permitted value.
    return value.asInt() <= value.getMaximum();
}

bool isValid(OBJECT_IDENTIFIER const& value) {
    return value.levels() > 0;
}

bool isStrictlyValid(OBJECT_IDENTIFIER const& value) {
    return value.levels() > 0;
}

bool isValid(BIT_STRING const& value) {
    return sizeValid(value, value.size(), false);
}

bool isStrictlyValid(BIT_STRING const& value) {
    return sizeValid(value, value.size(), true);
}

bool isValid(OCTET_STRING const& value) {
    return sizeValid(value, value.size(), false);
}

bool isStrictlyValid(OCTET_STRING const& value) {
    return sizeValid(value, value.size(), true);
}

bool isValid(AbstractString const& value) {
    // The alphabet applies in both modes; just the size rule is relaxed for the non-strict one.
    return sizeValid(value, value.size(), false) && value.find_first_invalid() == std::string::npos;
}

bool isStrictlyValid(AbstractString const& value) {
    return sizeValid(value, value.size(), true) && value.find_first_invalid() == std::string::npos;
}

bool isValid(BMPString const& value) {
    // first_illegal_at returns the length when nothing is wrong, so an empty string gives 0 == 0
    // and passes this half of the test.
    return sizeValid(value, value.size(), false) && first_illegal_at(value) == value.size();
}

bool isStrictlyValid(BMPString const& value) {
    return sizeValid(value, value.size(), true) && first_illegal_at(value) == value.size();
}

bool isValid(GeneralizedTime const& value) {
    // The time has no extension marker to allow for, so both checks are the same.
    return isStrictlyValid(value);
}

bool isStrictlyValid(GeneralizedTime const& value) {
    // Each component is held against its own range, without regard to the others. The offset
    // getMinDiff() is in minutes, so 720 stands for 12 hours either way.
    return value.getYear() > 0 && 1 <= value.getMonth() && value.getMonth() <= 12 &&
           1 <= value.getDay() && value.getDay() <= 31 && 0 <= value.getHour() &&
           value.getHour() <= 24 && 0 <= value.getMinute() && value.getMinute() <= 59 &&
           0 <= value.getSecond() && value.getSecond() <= 59 && -720 <= value.getMinDiff() &&
           value.getMinDiff() <= 720;
}

bool isValid(CHOICE const& value) {
    return alternativeValid(value, false);
}

bool isStrictlyValid(CHOICE const& value) {
    return alternativeValid(value, true);
}

bool isValid(SEQUENCE_OF_Base const& value) {
    return elementsValid(value, false);
}

bool isStrictlyValid(SEQUENCE_OF_Base const& value) {
    return elementsValid(value, true);
}

bool isValid(OpenData const& value) {
    return contentsValid(value, false);
}

bool isStrictlyValid(OpenData const& value) {
    return contentsValid(value, true);
}

bool legalCharacter(BMPString const& value, wchar_t c) {
    // The bounds are unsigned; the cast makes the comparison unsigned whether wchar_t is signed or
    // not on the platform.
    unsigned const code = static_cast<unsigned>(c);
    return value.getFirstChar() <= code && code <= value.getLastChar();
}

std::size_t first_illegal_at(BMPString const& value) {
    std::size_t i = 0;
    while (i < value.size() && legalCharacter(value, value[i]))
        ++i;
    return i;
}

// ConstraintChecker

namespace {

// The overload is chosen by the static type T. T needs its own pair of overloads: otherwise the
// call would bind to the AbstractData version, which visits the value again and never ends.
template <bool strict, class T>
bool check(T const& value) {
    return strict ? isStrictlyValid(value) : isValid(value);
}

} // namespace

template <bool strict>
bool ConstraintChecker<strict>::do_visit(Null const&) {
    return true;
}
template <bool strict>
bool ConstraintChecker<strict>::do_visit(BOOLEAN const&) {
    return true;
}
template <bool strict>
bool ConstraintChecker<strict>::do_visit(INTEGER const& value) {
    // Does not go through check because the strict overload for INTEGER is named isStrictValid.
    // Calling isStrictlyValid here would pick the AbstractData overload and recurse without end.
    return strict ? isStrictValid(value) : isValid(value);
}
template <bool strict>
bool ConstraintChecker<strict>::do_visit(ENUMERATED const& value) {
    return check<strict>(value);
}
template <bool strict>
bool ConstraintChecker<strict>::do_visit(OBJECT_IDENTIFIER const& value) {
    return check<strict>(value);
}
template <bool strict>
bool ConstraintChecker<strict>::do_visit(BIT_STRING const& value) {
    return check<strict>(value);
}
template <bool strict>
bool ConstraintChecker<strict>::do_visit(OCTET_STRING const& value) {
    return check<strict>(value);
}
template <bool strict>
bool ConstraintChecker<strict>::do_visit(AbstractString const& value) {
    return check<strict>(value);
}
template <bool strict>
bool ConstraintChecker<strict>::do_visit(BMPString const& value) {
    return check<strict>(value);
}
template <bool strict>
bool ConstraintChecker<strict>::do_visit(CHOICE const& value) {
    return check<strict>(value);
}
template <bool strict>
bool ConstraintChecker<strict>::do_visit(OpenData const& value) {
    return check<strict>(value);
}
template <bool strict>
bool ConstraintChecker<strict>::do_visit(GeneralizedTime const& value) {
    return check<strict>(value);
}
template <bool strict>
bool ConstraintChecker<strict>::do_visit(SEQUENCE_OF_Base const& value) {
    return check<strict>(value);
}
template <bool strict>
bool ConstraintChecker<strict>::visitExtensionRoot(SEQUENCE const& seq, int fieldIndex) {
    return fieldValid(seq, fieldIndex, strict);
}
template <bool strict>
bool ConstraintChecker<strict>::visitKnownExtension(SEQUENCE const& seq, int fieldIndex) {
    return fieldValid(seq, fieldIndex, strict);
}

// The member templates are defined in this source file, so both versions are instantiated here for
// other source files to link against.
template class ConstraintChecker<false>;
template class ConstraintChecker<true>;

// InvalidTracer

bool InvalidTracer::checkSize(ConstrainedObject const& value, std::size_t size,
                              char const* typeName) {
    // Applies the non-strict size rule of sizeValid, but writes the reason. A size above the upper
    // limit is reported just under a fixed constraint. Messages start with a space, which sets
    // them off from the path written before them.
    unsigned const lower = static_cast<unsigned>(value.getLowerLimit());
    if (size < lower) {
        text << " This " << typeName << " has size " << size << " smaller than its lower bound "
             << lower;
        return false;
    }
    if (value.getConstraintType() == FixedConstraint && size > value.getUpperLimit()) {
        text << " This " << typeName << " has size " << size << " greater than its upper bound "
             << value.getUpperLimit();
        return false;
    }
    return true;
}

bool InvalidTracer::do_visit(Null const&) {
    return true;
}

bool InvalidTracer::do_visit(BOOLEAN const&) {
    return true;
}

bool InvalidTracer::do_visit(INTEGER const& value) {
    // Bounds of 0 or more read the value as unsigned, a negative lower bound as signed.
    long long const lower = value.getLowerLimit();
    // The message prints this converted number: a stored -1 with lower bound 0 appears as
    // 4294967295.
    long long const v = lower >= 0 ? static_cast<long long>(static_cast<unsigned>(value.getValue()))
                                   : value.getValue();
    if (v < lower) {
        text << " The INTEGER value " << v << " is smaller than lower bound " << lower;
        return false;
    }
    if (v > static_cast<long long>(value.getUpperLimit()) && !value.extendable()) {
        text << " The INTEGER value " << v << " is greater than upper bound "
             << value.getUpperLimit();
        return false;
    }
    return true;
}

bool InvalidTracer::do_visit(ENUMERATED const& value) {
    if (value.asInt() <= value.getMaximum())
        return true;
    text << " This ENUMERATED has invalid value " << value.asInt();
    return false;
}

bool InvalidTracer::do_visit(OBJECT_IDENTIFIER const& value) {
    if (value.levels() > 0)
        return true;
    text << " This OBJECT IDENTIFIER is not assigned";
    return false;
}

bool InvalidTracer::do_visit(BIT_STRING const& value) {
    return checkSize(value, value.size(), "BIT STRING");
}

bool InvalidTracer::do_visit(OCTET_STRING const& value) {
    return checkSize(value, value.size(), "OCTET STRING");
}

bool InvalidTracer::do_visit(AbstractString const& value) {
    if (!checkSize(value, value.size(), "AbstractString"))
        return false;
    std::size_t const invalid = value.find_first_invalid();
    if (invalid == std::string::npos)
        return true;
    // Just the first offending character is named. The size was checked before, so a text wrong in
    // both ways is reported for its size.
    text << " The character '" << value[invalid] << "' is not valid for the string";
    return false;
}

bool InvalidTracer::do_visit(BMPString const& value) {
    if (!checkSize(value, value.size(), "BMPString"))
        return false;
    std::size_t const illegal = first_illegal_at(value);
    if (illegal == value.size())
        return true;
    // Printed as a number, since the stream is a narrow one: a character with code 256 appears as
    // '256'.
    text << " The character '" << static_cast<unsigned>(value[illegal])
         << "' is not valid for the string";
    return false;
}

bool InvalidTracer::do_visit(CHOICE const& value) {
    // Unknown selections are singled out first, so that they get their own message and not the one
    // for a CHOICE that is not selected.
    if (value.isUnknownSelection()) {
        text << " This selection is not understood by this decoder";
        return false;
    }
    AbstractData const* alternative = value.getSelection();
    if (value.currentSelection() < 0 || alternative == nullptr) {
        text << " This CHOICE is not selected";
        return false;
    }
    // The name goes into the path before the alternative is visited with this same tracer, so a
    // message from inside follows it. It stays in the text even if the alternative turns out
    // valid, which is why containers give each part a fresh tracer.
    text << '.' << value.getSelectionName();
    return alternative->accept(*this);
}

bool InvalidTracer::do_visit(OpenData const& value) {
    // The decoded value writes straight into this tracer; the open type adds no path segment of
    // its own.
    if (value.has_data())
        return value.get_data().accept(*this);
    if (value.has_buf())
        return true;
    text << " This Open Type does not contain any valid data";
    return false;
}

bool InvalidTracer::do_visit(GeneralizedTime const& value) {
    if (isStrictlyValid(value))
        return true;
    text << " This GeneralizedTime is not valid";
    return false;
}

bool InvalidTracer::do_visit(SEQUENCE_OF_Base const& value) {
    if (!checkSize(value, value.size(), "SEQUENCE OF"))
        return false;
    unsigned index = 0;
    for (AbstractData const* element : value) {
        // A new tracer for each element drops the path text that valid elements leave behind. Just
        // the failing one is copied out, after its zero-based index: a fault in the third element
        // starts with "[2]".
        InvalidTracer tracer;
        if (!element->accept(tracer)) {
            text << '[' << index << ']' << tracer;
            return false;
        }
        ++index;
    }
    return true;
}

bool InvalidTracer::visitExtensionRoot(SEQUENCE const& seq, int fieldIndex) {
    unsigned const slot = static_cast<unsigned>(fieldIndex);
    AbstractData const* field = seq.getField(slot);
    if (field == nullptr)
        return false;
    // The field's text is gathered apart and joined behind its name when it fails, so paths grow
    // from the inside out: a fault in element 2 of a field a reads ".a[2]" and then the message.
    InvalidTracer tracer;
    if (field->accept(tracer))
        return true;
    text << '.' << seq.getFieldName(slot) << tracer;
    return false;
}

bool InvalidTracer::visitKnownExtension(SEQUENCE const& seq, int fieldIndex) {
    return visitExtensionRoot(seq, fieldIndex);
}

std::ostream& operator<<(std::ostream& strm, InvalidTracer const& tracer) {
    return strm << tracer.str();
}

// Returns true and writes nothing for a valid value. The stream is written after the whole visit
// has failed, so no partial path can appear in it.
bool trace_invalid(std::ostream& out, char const* prefix, AbstractData const& value) {
    InvalidTracer tracer;
    if (value.accept(tracer))
        return true;
    out << prefix << tracer << std::endl;
    return false;
}

} // namespace ASN1
