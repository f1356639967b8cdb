#ifndef TESTS_ASN1_TESTTYPES_H
#define TESTS_ASN1_TESTTYPES_H

// Descriptors of the shapes that the message modules use but LGCP's core types do not:
// extension additions and alternatives, explicit enumeration numbers, sized strings.

#include "asn1/ASN1.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace Asn1Test {

typedef ASN1::Constrained_INTEGER<ASN1::FixedConstraint, 0, 15> Int15;

// SEQUENCE { opt INTEGER (0..15) OPTIONAL, ..., x1 INTEGER, x2 BOOLEAN, x3 IA5String }
class Extended : public ASN1::SEQUENCE {
public:
    static InfoType const theInfo;
    static void const* const fieldInfos[];
    static int const fieldIds[];
    static char const* const fieldNames[];

    Extended() : SEQUENCE(&theInfo) {}
    ~Extended() override = default;

    ASN1::INTEGER& set_x1(int v) {
        includeOptionalField(1, 1);
        return static_cast<ASN1::INTEGER&>(*getField(1)) = v;
    }
    ASN1::IA5String& set_x3(std::string const& v) {
        includeOptionalField(3, 3);
        return static_cast<ASN1::IA5String&>(*getField(3)) = v;
    }
    ASN1::IA5String& get_x3() { return static_cast<ASN1::IA5String&>(*getField(3)); }
};

// CHOICE { a NULL, b INTEGER (0..15), ..., c IA5String }
class ExtChoice : public ASN1::CHOICE {
public:
    static InfoType const theInfo;
    static void const* const selectionInfos[];
    static char const* const selectionNames[];

    ExtChoice() : CHOICE(&theInfo) {}
    ~ExtChoice() override = default;
};

// ENUMERATED { initial, learn, listen, speak(4), standby(8), active(16), ... }
class StandbyState : public ASN1::ENUMERATED {
public:
    static InfoType const theInfo;
    StandbyState() : ENUMERATED(&theInfo) {}
};

// ENUMERATED { not-use(-1), active, standby }
class RadioStandby : public ASN1::ENUMERATED {
public:
    static InfoType const theInfo;
    RadioStandby() : ENUMERATED(&theInfo) {}
};

// 64 names with explicit numbers, the largest 13056, not in ascending order.
class MsgID : public ASN1::ENUMERATED {
public:
    static InfoType const theInfo;
    MsgID() : ENUMERATED(&theInfo) {}
};

// IA5String (SIZE (1..64)), IA5String (SIZE (1..2)), OCTET STRING (SIZE (0..20000)),
// OCTET STRING (SIZE (0..10)), BIT STRING (SIZE (0..16)), SEQUENCE OF (SIZE (0..3) , ...)
extern ASN1::AbstractString::InfoType const Name64Info;
extern ASN1::AbstractString::InfoType const Short2Info;
extern ASN1::ConstrainedObject::InfoType const LargeOctetsInfo;
extern ASN1::ConstrainedObject::InfoType const SmallOctetsInfo;
extern ASN1::ConstrainedObject::InfoType const ExtSizedOctetsInfo;
extern ASN1::TypeConstrainedOpenData::InfoType const IntOpenTypeInfo;

// SEQUENCE { f0 INTEGER, f1 INTEGER OPTIONAL, f2 INTEGER, f3 INTEGER OPTIONAL, ... } of
// any field count, for values with more fields than a SEQUENCE keeps inside itself.
class ManyFields {
public:
    explicit ManyFields(unsigned count);
    ManyFields(ManyFields const&) = delete;
    ManyFields& operator=(ManyFields const&) = delete;

    void const* info() const { return &theInfo; }
    // Field i holds first + i; of the optional fields every other one is present.
    ASN1::SEQUENCE* make(int first) const;

private:
    std::vector<void const*> infos;
    std::vector<int> ids;
    std::vector<char const*> names;
    ASN1::SEQUENCE::InfoType theInfo;
};

typedef ASN1::SEQUENCE_OF<ASN1::INTEGER> IntList;
typedef ASN1::SEQUENCE_OF<ASN1::IA5String> TextList;

std::vector<char> bytes(std::initializer_list<unsigned> values);
std::string hex(std::vector<char> const& octets);

// Aligned PER through the coding environment, as the daemon codes its messages.
bool encode(ASN1::AbstractData const& value, std::vector<char>& out);
bool decode(std::vector<char> const& in, ASN1::AbstractData& value);

} // namespace Asn1Test

#endif
