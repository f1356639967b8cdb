#ifndef ASN1_ABSTRACTDATA_H
#define ASN1_ABSTRACTDATA_H

// The value model shared by every ASN.1 value class and by the generated message
// modules: the abstract bases, the descriptor records and the coders' limits.
//
// Descriptor records are plain structures laid out field by field; every record starts
// with the fields of its base record, so that any descriptor can be read as an
// AbstractData::InfoType and any constrained one as a ConstrainedObject::InfoType.
// Generated modules define them as constant aggregates, for example
//   ASN1::SEQUENCE::InfoType const X::theInfo = {&ASN1::CreateObject<X>, 0x10, ...};
//
// The `create` field of a descriptor must build an object of the very class through
// which the values of that type are handed out (a generated class uses
// ASN1::CreateObject<X>), because containers create their parts through it and the
// accessors return those parts as the generated class.

#include <boost/polymorphic_cast.hpp>

#include <cstddef>
#include <ios>
#include <iosfwd>
#include <new>
#include <string>

namespace ASN1 {

class AbstractData;
class Visitor;
class ConstVisitor;

typedef AbstractData* (*CreateFun)(void const* info);

enum ConstraintType {
    Unconstrained = 0,
    PartiallyConstrained = 1,
    FixedConstraint = 2,
    ExtendableConstraint = 3
};

// Limits of the packed decoder.
extern unsigned const MaximumArraySize;  // 128
extern unsigned const MaximumStringSize; // 16384

// The number of bits needed for n distinct values (32 for 0 and above 2^31).
inline unsigned CountBits(unsigned n) {
    if (n == 0 || n > 0x80000000u)
        return 32;
    return n == 1 ? 0 : 32 - static_cast<unsigned>(__builtin_clz(n - 1));
}

// Byte-wise comparison, bytes taken as unsigned; a proper prefix orders first (-1/1).
int lexicographic_compare_bytes(char const* first1, char const* last1, char const* first2,
                                char const* last2);

namespace detail {
// A decoded message creates and destroys dozens of small values: their blocks stay on
// per-thread free lists, by size, instead of going back and forth through malloc. The
// lists are taken from and filled inline; with the address sanitizer every block goes
// through malloc instead, so that it still sees each use after release.
#if defined(__SANITIZE_ADDRESS__)
#define ASN1_PLAIN_ALLOCATION 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ASN1_PLAIN_ALLOCATION 1
#endif
#endif

struct FreeBlock {
    FreeBlock* next;
};
constexpr std::size_t blockGrain = 16;
constexpr std::size_t largestBlock = 512;
struct FreeLists {
    FreeBlock* heads[largestBlock / blockGrain];
};
extern thread_local FreeLists freeLists;
// A block of the given size class from malloc, the first time a size is needed.
void* newBlock(std::size_t size);

inline void* allocateValue(std::size_t size) {
#ifndef ASN1_PLAIN_ALLOCATION
    if (size - 1 < largestBlock) {
        std::size_t const index = (size - 1) / blockGrain;
        FreeBlock*& head = freeLists.heads[index];
        if (FreeBlock* const block = head) {
            head = block->next;
            return block;
        }
        return newBlock((index + 1) * blockGrain);
    }
#endif
    return ::operator new(size);
}

inline void releaseValue(void* block, std::size_t size) noexcept {
#ifndef ASN1_PLAIN_ALLOCATION
    if (block != nullptr && size - 1 < largestBlock) {
        FreeBlock*& head = freeLists.heads[(size - 1) / blockGrain];
        head = new (block) FreeBlock{head};
        return;
    }
#else
    (void)size;
#endif
    ::operator delete(block);
}

template <class T>
class Allocator {
public:
    static void* operator new(std::size_t size) { return allocateValue(size); }
    static void operator delete(void* block, std::size_t size) noexcept {
        releaseValue(block, size);
    }
};
} // namespace detail

class AbstractData {
public:
    struct InfoType {
        CreateFun create;
        unsigned tag;
    };

    // A new value of the described type, or null for a null descriptor (or one without
    // a create function).
    static AbstractData* create(void const* info) {
        CreateFun const make =
            info != nullptr ? static_cast<InfoType const*>(info)->create : nullptr;
        return make != nullptr ? make(info) : nullptr;
    }

    virtual ~AbstractData() = default;

    void const* info() const { return info_; }
    unsigned getTag() const { return static_cast<InfoType const*>(info_)->tag; }

    int compare(AbstractData const& other) const { return do_compare(other); }
    bool operator==(AbstractData const& other) const { return compare(other) == 0; }
    bool operator!=(AbstractData const& other) const { return compare(other) != 0; }

    AbstractData* clone() const { return do_clone(); }

    bool accept(Visitor& visitor) { return do_accept(visitor); }
    bool accept(ConstVisitor& visitor) const { return do_accept(visitor); }

    // Value notation (AVNEncoder.cpp).
    std::ios_base::iostate print_on(std::ostream& strm) const;
    std::string asValueNotation() const;

protected:
    explicit AbstractData(void const* info) : info_(info) {}
    AbstractData(AbstractData const&) = default;
    // Assignment between values never changes the descriptor.
    AbstractData& operator=(AbstractData const&) { return *this; }

private:
    virtual int do_compare(AbstractData const& other) const = 0;
    virtual AbstractData* do_clone() const = 0;
    virtual bool do_accept(Visitor& visitor) = 0;
    virtual bool do_accept(ConstVisitor& visitor) const = 0;

    void const* info_;
};

std::ostream& operator<<(std::ostream& strm, AbstractData const& value);

// The create function of a generated class X: ASN1::CreateObject<X>.
template <class T>
AbstractData* CreateObject(void const*) {
    return new T();
}

class ConstrainedObject : public AbstractData {
public:
    struct InfoType {
        CreateFun create;
        unsigned tag;
        ConstraintType type;
        int lowerLimit;
        unsigned upperLimit; // 4294967295 when there is no upper bound
    };

    InfoType const* info() const { return static_cast<InfoType const*>(AbstractData::info()); }
    ConstraintType getConstraintType() const { return info()->type; }
    int getLowerLimit() const { return info()->lowerLimit; }
    unsigned getUpperLimit() const { return info()->upperLimit; }
    bool constrained() const { return info()->type != Unconstrained; }
    bool extendable() const { return info()->type == ExtendableConstraint; }

protected:
    explicit ConstrainedObject(void const* info) : AbstractData(info) {}
    ConstrainedObject(ConstrainedObject const&) = default;
    ConstrainedObject& operator=(ConstrainedObject const&) = default;
};

namespace detail {
// The other operand of a comparison, which is always of the same class.
template <class T>
T const& sameClass(AbstractData const& other) {
    return *boost::polymorphic_downcast<T const*>(&other);
}
} // namespace detail

// A copy made through the value's own descriptor, so that it has the same class as
// the value even when that is a generated class derived from T.
template <class T>
AbstractData* cloneValue(T const& value) {
    AbstractData* copy = AbstractData::create(value.info());
    T* typed = dynamic_cast<T*>(copy);
    if (typed == nullptr) {
        delete copy;
        return new T(value);
    }
    *typed = value;
    return typed;
}

} // namespace ASN1

#endif
