#ifndef ASN1_ASN1_H
#define ASN1_ASN1_H

// Everything a message module needs: the value classes, visitors and coding environment.
//
// What a generated module provides for each type X:
// - class X derived from ASN1::SEQUENCE, ASN1::CHOICE or ASN1::ENUMERATED, passing
//   &X::theInfo to the base constructor, with no data members;
// - X::theInfo as constant data whose `create` is &ASN1::CreateObject<X>, so that the
//   values the runtime creates (fields, alternatives, elements, copies) are objects of X;
//   a field or alternative of a runtime type points to that type's own theInfo;
// - ASN1::Constrained_INTEGER<...>::theInfo and ASN1::SEQUENCE_OF<T>::theInfo are
//   complete constants of the runtime: nothing has to be stored into them at start-up;
// - an enumeration's names table with explicit numbers ("name=N") ends with a null entry
//   (a table without them holds exactly maximum + 1 names).

#include "asn1/AbstractData.h"
#include "asn1/CoderEnv.h"
#include "asn1/ConstructedTypes.h"
#include "asn1/SimpleTypes.h"
#include "asn1/StringTypes.h"
#include "asn1/Visitor.h"

#endif
