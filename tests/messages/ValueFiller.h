#ifndef TESTS_MESSAGES_VALUEFILLER_H
#define TESTS_MESSAGES_VALUEFILLER_H

// Fills a message value of any module with pseudo-random content that its type admits,
// walking the value through its descriptors.

#include "asn1/ASN1.h"

#include <map>
#include <random>
#include <string>
#include <vector>

namespace Messages::Testing {

class ValueFiller {
public:
    // With `standardOnly`, the values avoid what the system codes differently from
    // X.691: enumerations with written values and SEQUENCE extension additions.
    explicit ValueFiller(unsigned seed, bool standardOnly = false);

    // Every optional field and extension addition present, every list one element long.
    void setComplete(bool complete) { this->complete = complete; }
    // The alternative that CHOICEs of this descriptor take.
    void force(void const* choiceInfo, int index) { forced[choiceInfo] = index; }

    void fill(ASN1::AbstractData& value) { fill(value, 0); }

    // Every CHOICE descriptor reachable from a descriptor, the root included.
    static std::vector<ASN1::CHOICE::InfoType const*> choicesBelow(void const* info);
    // The declared values of an enumeration, in declaration order.
    static std::vector<std::pair<std::string, int>> enumerators(ASN1::ENUMERATED const& value);

private:
    void fill(ASN1::AbstractData& value, int depth);
    bool usable(void const* info);
    bool chance() { return complete || (random() & 1) != 0; }
    unsigned random() { return static_cast<unsigned>(engine()); }

    std::mt19937 engine;
    bool standardOnly;
    bool complete = false;
    std::map<void const*, int> forced;
    std::map<void const*, bool> usableInfos;
};

// The value as an Erlang term of the standard codec's map representation; names take
// "-" for "_", as that codec's schema does.
std::string erlangTerm(ASN1::AbstractData const& value);

// Encodes in the packed encoding; false when the value cannot be encoded.
bool encode(ASN1::AbstractData const& value, std::vector<char>& octets);
bool decode(std::vector<char> const& octets, ASN1::AbstractData& value);
std::string hex(std::vector<char> const& octets);

} // namespace Messages::Testing

#endif
