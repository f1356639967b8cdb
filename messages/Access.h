#ifndef MESSAGES_ACCESS_H
#define MESSAGES_ACCESS_H

// What the generated accessors of the message modules share: reading a field or an
// alternative never yields a null or mistyped reference. A field that was never made
// present, or an alternative that is not the selected one, reads as a value of its type
// at its initial value.

#include "asn1/ConstructedTypes.h"

namespace Messages {

// The value a missing field or alternative reads as; immutable.
template <class T>
T const& initialValue() {
    static T const value;
    return value;
}

// A field as its type; `slot` holds an object of that type or nothing.
template <class T>
T const& field(ASN1::AbstractData const* slot) {
    return slot != nullptr ? static_cast<T const&>(*slot) : initialValue<T>();
}

// An alternative as its type when it is the selected one.
template <class T>
T const& alternative(ASN1::CHOICE const& choice, int index) {
    ASN1::AbstractData const* value = choice.getSelection();
    if (choice.currentSelection() != index || value == nullptr)
        return initialValue<T>();
    return static_cast<T const&>(*value);
}

} // namespace Messages

#endif
