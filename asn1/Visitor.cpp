/*
 * Supplies the default behaviour of the visitors: fallbacks from a concrete class to a more
 * general overload, and the walk over the fields of a SEQUENCE. Both walks take the root fields
 * first and the known extensions after them, calling a hook for each and ending early when a hook
 * asks for it. Visitor hooks answer with status codes, ConstVisitor hooks with a bool.
 */
#include "asn1/Visitor.h"

#include "asn1/ConstructedTypes.h"
#include "asn1/SimpleTypes.h"
#include "asn1/StringTypes.h"

namespace ASN1 {

bool Visitor::do_visit(IntegerWithNamedNumber& value) {
    return do_visit(static_cast<INTEGER&>(value));
}

// The codes end the walk differently by phase. In the root, FAIL or STOP ends it and other results
// let it go on; among extensions, anything but CONTINUE does, and is returned as FAIL or STOP.
int Visitor::visit(SEQUENCE& seq) {
    SEQUENCE::InfoType const* const type = seq.info();
    int const start = preVisitExtensionRoots(seq);
    if (start == FAIL || start == STOP)
        return start;
    // Holds the last optional index seen, -1 marking a mandatory field. Extensions count on from
    // it: root ids -1, 0, -1, 1 give the first extension 2. With no optional root field it gets 0.
    int optionalId = -1;
    int const* const ids = type->fieldIds;
    unsigned const roots = type->numFields;
    for (unsigned i = 0; i < roots; ++i) {
        int const id = ids[i];
        int const result = visitExtensionRoot(seq, static_cast<int>(i), id);
        if (result == FAIL || result == STOP)
            return result;
        if (id != -1)
            optionalId = id;
    }
    // Any start value other than CONTINUE still lets the root fields be visited, but ends before
    // the extensions.
    if (start != CONTINUE)
        return STOP;
    int result = preVisitExtensions(seq);
    if (result != CONTINUE)
        return result == FAIL ? FAIL : STOP;
    for (unsigned i = roots; i < seq.getNumFields(); ++i) {
        result = visitKnownExtension(seq, static_cast<int>(i), ++optionalId);
        if (result != CONTINUE)
            return result == FAIL ? FAIL : STOP;
    }
    return visitUnknownExtensions(seq);
}

// The cast selects the AbstractData overload; without it this function would call itself. A
// visitor that overrides just that overload thus receives the concrete classes too.
bool ConstVisitor::do_visit(Null const& value) {
    return do_visit(static_cast<AbstractData const&>(value));
}
bool ConstVisitor::do_visit(BOOLEAN const& value) {
    return do_visit(static_cast<AbstractData const&>(value));
}
bool ConstVisitor::do_visit(INTEGER const& value) {
    return do_visit(static_cast<AbstractData const&>(value));
}
// Falls back to INTEGER first, so a visitor that handles INTEGER also gets values with named
// numbers.
bool ConstVisitor::do_visit(IntegerWithNamedNumber const& value) {
    return do_visit(static_cast<INTEGER const&>(value));
}
bool ConstVisitor::do_visit(ENUMERATED const& value) {
    return do_visit(static_cast<AbstractData const&>(value));
}
bool ConstVisitor::do_visit(OBJECT_IDENTIFIER const& value) {
    return do_visit(static_cast<AbstractData const&>(value));
}
bool ConstVisitor::do_visit(BIT_STRING const& value) {
    return do_visit(static_cast<AbstractData const&>(value));
}
bool ConstVisitor::do_visit(OCTET_STRING const& value) {
    return do_visit(static_cast<AbstractData const&>(value));
}
bool ConstVisitor::do_visit(AbstractString const& value) {
    return do_visit(static_cast<AbstractData const&>(value));
}
bool ConstVisitor::do_visit(BMPString const& value) {
    return do_visit(static_cast<AbstractData const&>(value));
}
bool ConstVisitor::do_visit(CHOICE const& value) {
    return do_visit(static_cast<AbstractData const&>(value));
}
bool ConstVisitor::do_visit(OpenData const& value) {
    return do_visit(static_cast<AbstractData const&>(value));
}
bool ConstVisitor::do_visit(GeneralizedTime const& value) {
    return do_visit(static_cast<AbstractData const&>(value));
}
bool ConstVisitor::do_visit(SEQUENCE_OF_Base const& value) {
    return do_visit(static_cast<AbstractData const&>(value));
}
bool ConstVisitor::preVisitExtensionRoots(SEQUENCE const& seq) {
    return do_visit(static_cast<AbstractData const&>(seq));
}

bool ConstVisitor::visit(SEQUENCE const& seq) {
    SEQUENCE::InfoType const* const type = seq.info();
    if (!preVisitExtensionRoots(seq))
        return false;
    int optionalId = -1;
    for (unsigned i = 0; i < type->numFields; ++i) {
        int const id = type->fieldIds[i];
        // Mandatory fields are visited without a presence test; optional ones just when their
        // presence bit is set.
        if (id == -1 || seq.hasOptionalField(static_cast<unsigned>(id))) {
            if (!visitExtensionRoot(seq, static_cast<int>(i)))
                return false;
        }
        if (id != -1)
            optionalId = id;
    }
    if (seq.hasExtensions()) {
        if (!preVisitExtensions(seq))
            return false;
        for (unsigned i = type->numFields; i < seq.getNumFields(); ++i) {
            // The increment stands on the left of && so that it also runs for absent extensions;
            // otherwise later fields would be tested with the wrong index.
            if (seq.hasOptionalField(static_cast<unsigned>(++optionalId)) &&
                !visitKnownExtension(seq, static_cast<int>(i)))
                return false;
        }
    }
    // Reached just when no hook has returned false, so its result decides the outcome.
    return afterVisitSequence(seq);
}

} // namespace ASN1
