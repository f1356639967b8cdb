#include "asn1/AbstractData.h"

#include <new>

namespace ASN1 {

unsigned const MaximumArraySize = 128;
unsigned const MaximumStringSize = 16384;

namespace detail {

namespace {

#if defined(__SANITIZE_ADDRESS__)
#define ASN1_PLAIN_ALLOCATION 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ASN1_PLAIN_ALLOCATION 1
#endif
#endif

#ifndef ASN1_PLAIN_ALLOCATION
constexpr std::size_t grain = 16;
constexpr std::size_t largest = 512;

struct FreeBlock {
    FreeBlock* next;
};

// Blocks are never handed back to malloc while the thread runs: what is kept is what the
// thread once had in use at the same time. The lists are plain thread-local data, reached
// without a guard; a separate owner, made when the thread first takes a new block, hands
// them back when the thread ends.
struct FreeLists {
    FreeBlock* heads[largest / grain];
};
thread_local FreeLists lists;

struct ListsOwner {
    ListsOwner() = default;
    ListsOwner(ListsOwner const&) = delete;
    ListsOwner& operator=(ListsOwner const&) = delete;
    ~ListsOwner() {
        for (FreeBlock*& head : lists.heads) {
            while (head != nullptr) {
                FreeBlock* const block = head;
                head = block->next;
                ::operator delete(block);
            }
        }
    }
};

void* newBlock(std::size_t size) {
    thread_local ListsOwner owner;
    (void)owner;
    return ::operator new(size);
}
#endif

} // namespace

// With the address sanitizer every block goes through malloc, so that it still sees each
// use after release.
void* allocateValue(std::size_t size) {
#ifndef ASN1_PLAIN_ALLOCATION
    if (size != 0 && size <= largest) {
        std::size_t const index = (size - 1) / grain;
        FreeBlock*& head = lists.heads[index];
        if (head != nullptr) {
            FreeBlock* const block = head;
            head = block->next;
            return block;
        }
        return newBlock((index + 1) * grain);
    }
#endif
    return ::operator new(size);
}

void releaseValue(void* block, std::size_t size) noexcept {
    if (block == nullptr)
        return;
#ifndef ASN1_PLAIN_ALLOCATION
    if (size != 0 && size <= largest) {
        FreeBlock*& head = lists.heads[(size - 1) / grain];
        head = new (block) FreeBlock{head};
        return;
    }
#else
    (void)size;
#endif
    ::operator delete(block);
}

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

AbstractData* AbstractData::create(void const* info) {
    if (info == nullptr)
        return nullptr;
    CreateFun create = static_cast<InfoType const*>(info)->create;
    return create != nullptr ? create(info) : nullptr;
}

} // namespace ASN1
