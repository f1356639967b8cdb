#include "asn1/AbstractData.h"

#include <new>

namespace ASN1 {

unsigned const MaximumArraySize = 128;
unsigned const MaximumStringSize = 16384;

namespace detail {

#ifndef ASN1_PLAIN_ALLOCATION
// Blocks are never handed back to malloc while the thread runs: what is kept is what the
// thread once had in use at the same time. The lists are plain thread-local data, reached
// without a guard; a separate owner, made when the thread first takes a new block, hands
// them back when the thread ends.
thread_local FreeLists freeLists;

namespace {
struct ListsOwner {
    ListsOwner() = default;
    ListsOwner(ListsOwner const&) = delete;
    ListsOwner& operator=(ListsOwner const&) = delete;
    ~ListsOwner() {
        for (FreeBlock*& head : freeLists.heads) {
            while (head != nullptr) {
                FreeBlock* const block = head;
                head = block->next;
                ::operator delete(block);
            }
        }
    }
};
} // namespace

void* newBlock(std::size_t size) {
    thread_local ListsOwner owner;
    (void)owner;
    return ::operator new(size);
}
#endif

} // namespace detail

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

} // namespace ASN1
