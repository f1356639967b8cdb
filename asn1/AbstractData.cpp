#include "asn1/AbstractData.h"

namespace ASN1 {

unsigned const MaximumArraySize = 128;
unsigned const MaximumStringSize = 16384;

int lexicographic_compare_bytes(char const* first1, char const* last1, char const* first2,
                                char const* last2) {
    for (; first1 != last1 && first2 != last2; ++first1, ++first2) {
        if (*first1 != *first2)
            return static_cast<unsigned char>(*first1) - static_cast<unsigned char>(*first2);
    }
    if (first1 != last1)
        return 1;
    return first2 != last2 ? -1 : 0;
}

AbstractData* AbstractData::create(void const* info) {
    if (info == nullptr)
        return nullptr;
    CreateFun create = static_cast<InfoType const*>(info)->create;
    return create != nullptr ? create(info) : nullptr;
}

} // namespace ASN1
