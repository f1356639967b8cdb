// Helpers of the VESKGW bridge tests: lists of numbers and the packed-encoding round trip.
#pragma once

#include "asn1/CoderEnv.h"
#include "messages/veskgw/VESKGW.h"

#include <initializer_list>
#include <iterator>
#include <optional>
#include <vector>

namespace vesk_test {

using Integers = ASN1::SEQUENCE_OF<ASN1::INTEGER, ASN1::EmptyConstraint>;

inline void fill(Integers& list, std::initializer_list<int> values) {
    for (int v : values)
        list.push_back(ASN1::INTEGER(v, &ASN1::INTEGER::theInfo));
}

inline void fill(Integers& list, int count, int value) {
    for (int i = 0; i < count; ++i)
        list.push_back(ASN1::INTEGER(value, &ASN1::INTEGER::theInfo));
}

inline std::vector<int> values(Integers const& list) {
    std::vector<int> out;
    for (auto const& v : list)
        out.push_back(v.getValue());
    return out;
}

inline std::optional<std::vector<char>> per(ASN1::AbstractData const& value) {
    ASN1::CoderEnv env = ASN1::PerEnv();
    std::vector<char> octets;
    if (!ASN1::encode(value, &env, std::back_inserter(octets)))
        return std::nullopt;
    return octets;
}

// The packet as the far side of the control link reads it back; nullopt when it does not
// encode or decode.
inline std::optional<VESKGW::ProtoVeskPacket> through_per(VESKGW::ProtoVeskPacket const& p) {
    auto octets = per(p);
    if (!octets)
        return std::nullopt;
    ASN1::CoderEnv env = ASN1::PerEnv();
    VESKGW::ProtoVeskPacket back;
    char const* begin = octets->data();
    if (!ASN1::decode(begin, begin + octets->size(), &env, back, false))
        return std::nullopt;
    return back;
}

} // namespace vesk_test
