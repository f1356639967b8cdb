/*
 * Builds the ASN.1 descriptors and sample values for the tests, plus helpers that turn values into
 * PER octets and back. The constant descriptors refer to static tables of field types, ids and
 * names, while ManyFields assembles its descriptor at run time to reach any field count. Octets
 * from encode can be shown as text by hex, and octets written out with bytes can be fed to decode.
 */
#include "tests/asn1/TestTypes.h"

#include <cstdio>
#include <iterator>

namespace Asn1Test {

void const* const Extended::fieldInfos[] = {&Int15::theInfo, &ASN1::INTEGER::theInfo,
                                            &ASN1::BOOLEAN::theInfo, &ASN1::IA5String::theInfo};
// Bit 0 of the optional fields belongs to opt; the setters use indexes 1 and 3 for x1 and x3,
// after it.
int const Extended::fieldIds[] = {0, 0, 0, 0};
char const* const Extended::fieldNames[] = {"opt", "x1", "x2", "x3"};
// The counts 1, 3, 1 stand for one root field, three additions and one optional root field, so the
// tables need 1 + 3 = 4 entries.
ASN1::SEQUENCE::InfoType const Extended::theInfo = {&ASN1::CreateObject<Extended>,
                                                    16,
                                                    true,
                                                    fieldInfos,
                                                    fieldIds,
                                                    1,
                                                    3,
                                                    1,
                                                    nullptr,
                                                    nullptr,
                                                    fieldNames};

void const* const ExtChoice::selectionInfos[] = {&ASN1::Null::theInfo, &Int15::theInfo,
                                                 &ASN1::IA5String::theInfo};
char const* const ExtChoice::selectionNames[] = {"a", "b", "c"};
// Here 2 counts the root alternatives a and b, and 3 counts all of them, c included.
ASN1::CHOICE::InfoType const ExtChoice::theInfo = {
    &ASN1::CreateObject<ExtChoice>, 0, true, selectionInfos, 2, 3, nullptr, selectionNames};

namespace {
// A name without a number takes the previous one plus 1: learn is 1, listen is 2, then speak jumps
// to 4. The null entry ends the list.
char const* const standbyNames[] = {"initial",   "learn",     "listen", "speak=4",
                                    "standby=8", "active=16", nullptr};
char const* const radioStandbyNames[] = {"not-use=-1", "active", "standby", nullptr};

// msg0=13056, then msg1=1 ... msg62=62, msg63=100: explicit numbers out of order.
struct MsgNames {
    char text[64][16];
    // These point into text of the same object, so a copy would still refer to the original's
    // strings.
    char const* names[65];
    MsgNames() {
        for (int i = 0; i < 64; ++i) {
            int const number = i == 0 ? 13056 : i == 63 ? 100 : i;
            std::snprintf(text[i], sizeof text[i], "msg%d=%d", i, number);
            names[i] = text[i];
        }
        names[64] = nullptr;
    }
};
// Filled by its constructor during start-up, so static initializers in other source files must not
// rely on the names.
MsgNames const msgNames;
} // namespace

// The 16 must stay equal to the largest number in the name list, here active.
ASN1::ENUMERATED::InfoType const StandbyState::theInfo = {&ASN1::CreateObject<StandbyState>, 10,
                                                          true, 16, standbyNames};
ASN1::ENUMERATED::InfoType const RadioStandby::theInfo = {&ASN1::CreateObject<RadioStandby>, 10,
                                                          false, 1, radioStandbyNames};
ASN1::ENUMERATED::InfoType const MsgID::theInfo = {&ASN1::CreateObject<MsgID>, 10, false, 13056,
                                                   msgNames.names};

ASN1::AbstractString::InfoType const Name64Info = {
    &ASN1::IA5String::create, 22, ASN1::FixedConstraint, 1, 64, ASN1::IA5StringSet, 128, 7, 7, 8};
ASN1::AbstractString::InfoType const Short2Info = {
    &ASN1::IA5String::create, 22, ASN1::FixedConstraint, 1, 2, ASN1::IA5StringSet, 128, 7, 7, 8};
ASN1::ConstrainedObject::InfoType const LargeOctetsInfo = {&ASN1::OCTET_STRING::create, 4,
                                                           ASN1::FixedConstraint, 0, 20000};
ASN1::ConstrainedObject::InfoType const SmallOctetsInfo = {&ASN1::OCTET_STRING::create, 4,
                                                           ASN1::FixedConstraint, 0, 10};
// Being extendable, this size may exceed 10: PER writes a leading bit telling whether the length
// lies within 0..10.
ASN1::ConstrainedObject::InfoType const ExtSizedOctetsInfo = {&ASN1::OCTET_STRING::create, 4,
                                                              ASN1::ExtendableConstraint, 0, 10};
ASN1::TypeConstrainedOpenData::InfoType const IntOpenTypeInfo = {
    &ASN1::TypeConstrainedOpenData::create, 0, &Int15::theInfo};

// An id of -1 marks a mandatory field. theInfo keeps raw pointers into the three vectors, so they
// must be declared before it and never resized.
ManyFields::ManyFields(unsigned count)
    : infos(count, &ASN1::INTEGER::theInfo), ids(count, -1),
      names(count, "f"), theInfo{&ASN1::SEQUENCE::create,
                                 16,
                                 false,
                                 infos.data(),
                                 ids.data(),
                                 count,
                                 0,
                                 0,
                                 nullptr,
                                 nullptr,
                                 names.data()} {
    // With count 6, fields 1, 3 and 5 get ids 0, 1 and 2, and numOptional ends at 3.
    for (unsigned i = 1; i < count; i += 2)
        ids[i] = static_cast<int>(theInfo.numOptional++);
}

// The caller owns the returned object.
ASN1::SEQUENCE* ManyFields::make(int first) const {
    auto* value = new ASN1::SEQUENCE(&theInfo);
    for (unsigned i = 0; i < theInfo.numFields; ++i) {
        if (ids[i] != -1) {
            // Odd ids stay absent: with eight fields, 1 and 5 are present, 3 and 7 are not.
            if (ids[i] % 2 != 0)
                continue;
            value->includeOptionalField(static_cast<unsigned>(ids[i]), i);
        }
        // Values follow the position, not the number of fields present: with first 100, field 5
        // holds 105 even though field 3 was skipped.
        static_cast<ASN1::INTEGER&>(*value->getField(i)) = first + static_cast<int>(i);
    }
    return value;
}

std::vector<char> bytes(std::initializer_list<unsigned> values) {
    std::vector<char> result;
    for (unsigned v : values)
        result.push_back(static_cast<char>(v));
    return result;
}

std::string hex(std::vector<char> const& octets) {
    std::string text;
    char digits[4];
    for (char octet : octets) {
        // Without the cast, a signed char 0xFF would widen to FFFFFFFF and be cut to three digits
        // by the buffer.
        std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned char>(octet));
        text += digits;
    }
    return text;
}

// Appends to out without clearing it, so a reused vector keeps its earlier octets in front.
bool encode(ASN1::AbstractData const& value, std::vector<char>& out) {
    ASN1::CoderEnv env;
    env.set_encodingRule(ASN1::CoderEnv::per);
    return ASN1::encode(value, &env, std::back_inserter(out));
}

bool decode(std::vector<char> const& in, ASN1::AbstractData& value) {
    ASN1::CoderEnv env;
    // Must match the rule set in encode, or a round trip would misread the octets.
    env.set_encodingRule(ASN1::CoderEnv::per);
    return ASN1::decode(in.data(), in.data() + in.size(), &env, value, true);
}

} // namespace Asn1Test
