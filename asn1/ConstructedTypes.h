#ifndef ASN1_CONSTRUCTEDTYPES_H
#define ASN1_CONSTRUCTEDTYPES_H

// Values that own other values: CHOICE, SEQUENCE, SEQUENCE OF / SET OF and open types.
// A container creates its parts through their descriptors, deep-copies them when
// copied and deletes them when destroyed.

#include "asn1/AbstractData.h"

#include <boost/iterator/iterator_adaptor.hpp>
#include <boost/polymorphic_cast.hpp>

#include <memory>
#include <vector>

namespace ASN1 {

class CHOICE : public AbstractData, public detail::Allocator<CHOICE> {
public:
    struct InfoType {
        CreateFun create;
        unsigned tag; // 0
        bool extendable;
        void const* const* selectionInfos; // roots, then the known extension alternatives
        unsigned numChoices;               // root alternatives
        unsigned numKnownChoices;          // entries of selectionInfos
        unsigned const* tags;              // null: automatic tags
        char const* const* selectionNames;
    };

    enum { unselected_ = -1, unknownSelection_ = -2 };

    static AbstractData* create(void const* info);

    explicit CHOICE(void const* info, int id = unselected_, AbstractData* value = nullptr);
    CHOICE(CHOICE const& other);
    CHOICE& operator=(CHOICE const& other);
    ~CHOICE() override;
    void swap(CHOICE& other);

    InfoType const* info() const { return static_cast<InfoType const*>(AbstractData::info()); }
    int currentSelection() const { return choiceID; }
    AbstractData* getSelection() { return value.get(); }
    AbstractData const* getSelection() const { return value.get(); }
    bool isUnknownSelection() const { return choiceID == unknownSelection_; }

    // Takes ownership of the value.
    AbstractData* setSelection(int id, AbstractData* value);
    bool select(int id);
    bool createSelection();

    unsigned getNumChoices() const { return info()->numChoices; }
    bool extendable() const { return info()->extendable; }
    // Null unless a known alternative is selected.
    char const* getSelectionName() const;
    unsigned getSelectionTag() const;

private:
    int do_compare(AbstractData const& other) const override;
    AbstractData* do_clone() const override;
    bool do_accept(Visitor& visitor) override;
    bool do_accept(ConstVisitor& visitor) const override;

    std::unique_ptr<AbstractData> value;
    int choiceID;
};

class SEQUENCE : public AbstractData, public detail::Allocator<SEQUENCE> {
public:
    struct InfoType {
        CreateFun create;
        unsigned tag; // 16
        bool extendable;
        void const* const* fieldInfos; // root fields, then the known extension additions
        int const* fieldIds;           // per root field: -1 mandatory, else its presence id
        unsigned numFields;
        unsigned knownExtensions;
        unsigned numOptional;
        char const* mandatoryExtensions; // bitmap of knownExtensions bits, may be null
        unsigned const* tags;            // null: automatic; &defaultTag: the fields' own
        char const* const* fieldNames;
    };

    // Marker for `tags`: every field keeps the tag of its own descriptor.
    static unsigned const defaultTag;

    // Presence bits, the first the top bit of the first byte. Maps of the schemas' sizes
    // live inside the value, so that decoding a SEQUENCE does not allocate them.
    class BitMap {
    public:
        BitMap() = default;
        unsigned size() const { return bitCount; }
        void resize(unsigned n) {
            // The bits gained inside the value are clear already.
            if (n >= bitCount && n <= inlineBits)
                bitCount = n;
            else
                reshape(n);
        }
        bool operator[](unsigned i) const {
            return i < bitCount && (data()[i / 8] & (0x80 >> (i % 8))) != 0;
        }
        void set(unsigned i);
        void clear(unsigned i);
        void swap(BitMap& other);
        // size() bits in bytes() bytes; the bits after the last are clear.
        char* data() { return bitCount <= inlineBits ? inlineBytes : moreBytes.data(); }
        char const* data() const { return bitCount <= inlineBits ? inlineBytes : moreBytes.data(); }
        std::size_t bytes() const { return (static_cast<std::size_t>(bitCount) + 7) / 8; }
        bool any() const;

    private:
        void reshape(unsigned n);

        static constexpr unsigned inlineBits = 128;
        unsigned bitCount = 0;
        char inlineBytes[inlineBits / 8] = {};
        std::vector<char> moreBytes;
    };

    // Owns its non-null elements. The slots of the schemas' usual sizes live inside the
    // value, so that a decoded SEQUENCE does not allocate them.
    class FieldVector {
    public:
        typedef AbstractData** iterator;
        typedef AbstractData* const* const_iterator;
        typedef std::size_t size_type;

        FieldVector() = default;
        explicit FieldVector(size_type n);
        FieldVector(FieldVector const& other);
        FieldVector& operator=(FieldVector const&) = delete;
        ~FieldVector();

        size_type size() const { return count; }
        AbstractData*& operator[](size_type i) { return slots[i]; }
        AbstractData* operator[](size_type i) const { return slots[i]; }
        iterator begin() { return slots; }
        iterator end() { return slots + count; }
        const_iterator begin() const { return slots; }
        const_iterator end() const { return slots + count; }
        void swap(FieldVector& other);

    private:
        static constexpr size_type inlineSlots = 8;

        size_type count = 0;
        AbstractData* inlineFields[inlineSlots] = {};
        AbstractData** slots = inlineFields; // or, beyond inlineSlots, an owned block
    };

    static AbstractData* create(void const* info);

    explicit SEQUENCE(void const* info);
    SEQUENCE(SEQUENCE const& other) = default;
    SEQUENCE& operator=(SEQUENCE const& other);
    void swap(SEQUENCE& other);
    SEQUENCE* clone() const { return static_cast<SEQUENCE*>(AbstractData::clone()); }

    InfoType const* info() const { return static_cast<InfoType const*>(AbstractData::info()); }
    AbstractData* getField(unsigned slot) { return fields[slot]; }
    AbstractData const* getField(unsigned slot) const { return fields[slot]; }
    char const* getFieldName(unsigned slot) const { return info()->fieldNames[slot]; }
    unsigned getNumFields() const { return static_cast<unsigned>(fields.size()); }
    bool extendable() const { return info()->extendable; }

    bool hasOptionalField(unsigned id) const;
    bool includeOptionalField(unsigned id, unsigned slot);
    void removeOptionalField(unsigned id);

    int tagMode() const;
    unsigned getFieldTag(unsigned slot) const;

    BitMap const& optionalMap() const { return optionalFields; }
    BitMap const& extensionMap() const { return extensionFields; }
    // True when at least one bit of the extension map is set.
    bool hasExtensions() const;

private:
    friend class PERDecoder;

    int do_compare(AbstractData const& other) const override;
    AbstractData* do_clone() const override;
    bool do_accept(Visitor& visitor) override;
    bool do_accept(ConstVisitor& visitor) const override;

    FieldVector fields;
    BitMap optionalFields;
    BitMap extensionFields;
};

class SEQUENCE_OF_Base : public ConstrainedObject, public detail::Allocator<SEQUENCE_OF_Base> {
public:
    struct InfoType {
        CreateFun create;
        unsigned tag; // 16, or 17 for SET OF
        ConstraintType type;
        int lowerLimit;
        unsigned upperLimit; // the limits bound the number of elements
        void const* elementInfo;
    };
    typedef std::vector<AbstractData*> Container;
    typedef Container::iterator iterator;
    typedef Container::const_iterator const_iterator;

    static AbstractData* create(void const* info);

    explicit SEQUENCE_OF_Base(void const* info) : ConstrainedObject(info) {}
    SEQUENCE_OF_Base(SEQUENCE_OF_Base const& other);
    SEQUENCE_OF_Base& operator=(SEQUENCE_OF_Base const& other);
    ~SEQUENCE_OF_Base() override;

    InfoType const* info() const { return static_cast<InfoType const*>(AbstractData::info()); }
    unsigned size() const { return static_cast<unsigned>(container.size()); }
    bool empty() const { return container.empty(); }
    iterator begin() { return container.begin(); }
    iterator end() { return container.end(); }
    const_iterator begin() const { return container.begin(); }
    const_iterator end() const { return container.end(); }
    void reserve(unsigned n) { container.reserve(n); }

    // Takes ownership of the element.
    void push_back(AbstractData* element);
    AbstractData* createElement() const;
    void clear();
    void resize(unsigned n);
    void insert(iterator position, unsigned n, AbstractData const& value);
    void insert(iterator position, const_iterator first, const_iterator last);
    iterator erase(iterator first, iterator last);

protected:
    void clean(iterator position);

private:
    int do_compare(AbstractData const& other) const override;
    AbstractData* do_clone() const override;
    bool do_accept(Visitor& visitor) override;
    bool do_accept(ConstVisitor& visitor) const override;

    Container container;
};

// The size constraint argument of every SEQUENCE OF in the schemas.
struct EmptyConstraint {};

namespace detail {
// Presents the element pointers of a SEQUENCE OF as references to T.
template <class T, class Base>
class ElementIterator : public boost::iterator_adaptor<ElementIterator<T, Base>, Base, T,
                                                       boost::random_access_traversal_tag> {
public:
    ElementIterator() = default;
    explicit ElementIterator(Base base) : ElementIterator::iterator_adaptor_(base) {}

private:
    friend class boost::iterator_core_access;
    T& dereference() const { return *boost::polymorphic_downcast<T*>(*this->base()); }
};
} // namespace detail

template <class T, class Constraint = EmptyConstraint>
class SEQUENCE_OF : public SEQUENCE_OF_Base {
public:
    typedef T value_type;
    typedef detail::ElementIterator<T, Container::iterator> iterator;
    typedef detail::ElementIterator<T const, Container::const_iterator> const_iterator;

    // Complete as constant data: no start-up store is needed before first use.
    static InfoType const theInfo;
    static AbstractData* create(void const*) { return new SEQUENCE_OF(); }

    explicit SEQUENCE_OF(void const* info = &theInfo) : SEQUENCE_OF_Base(info) {}

    using SEQUENCE_OF_Base::push_back;
    void push_back(T const& value) { SEQUENCE_OF_Base::push_back(value.clone()); }
    T const& operator[](unsigned i) const { return *(begin() + i); }
    T& operator[](unsigned i) { return *(begin() + i); }

    iterator begin() { return iterator(SEQUENCE_OF_Base::begin()); }
    iterator end() { return iterator(SEQUENCE_OF_Base::end()); }
    const_iterator begin() const { return const_iterator(SEQUENCE_OF_Base::begin()); }
    const_iterator end() const { return const_iterator(SEQUENCE_OF_Base::end()); }

    void clean(iterator position) { SEQUENCE_OF_Base::clean(position.base()); }
    iterator erase(iterator position) {
        return iterator(SEQUENCE_OF_Base::erase(position.base(), position.base() + 1));
    }
};

template <class T, class Constraint>
SEQUENCE_OF_Base::InfoType const SEQUENCE_OF<T, Constraint>::theInfo = {
    &SEQUENCE_OF<T, Constraint>::create, 16, Unconstrained, 0, 4294967295u, &T::theInfo};

template <class T, class Constraint = EmptyConstraint>
class SET_OF : public SEQUENCE_OF<T, Constraint> {
public:
    static SEQUENCE_OF_Base::InfoType const theInfo;
    static AbstractData* create(void const*) { return new SET_OF(); }

    SET_OF() : SEQUENCE_OF<T, Constraint>(&theInfo) {}
};

template <class T, class Constraint>
SEQUENCE_OF_Base::InfoType const SET_OF<T, Constraint>::theInfo = {
    &SET_OF<T, Constraint>::create, 17, Unconstrained, 0, 4294967295u, &T::theInfo};

class OpenData : public AbstractData, public detail::Allocator<OpenData> {
public:
    static InfoType const theInfo;
    static AbstractData* create(void const* info);

    explicit OpenData(void const* info = &theInfo) : AbstractData(info) {}
    // Takes ownership of the value.
    explicit OpenData(AbstractData* value, void const* info = &theInfo)
        : AbstractData(info), data(value) {}
    OpenData(OpenData const& other);
    OpenData& operator=(OpenData const& other);
    void swap(OpenData& other);

    bool has_data() const { return data != nullptr; }
    AbstractData& get_data() { return *data; }
    AbstractData const& get_data() const { return *data; }
    bool has_buf() const { return buf != nullptr; }
    std::vector<char>& get_buf() { return *buf; }
    std::vector<char> const& get_buf() const { return *buf; }
    bool isEmpty() const { return !has_data() && !has_buf(); }
    // Takes ownership of the octets.
    void grab(std::vector<char>* octets) { buf.reset(octets); }

private:
    int do_compare(AbstractData const& other) const override;
    AbstractData* do_clone() const override;
    bool do_accept(Visitor& visitor) override;
    bool do_accept(ConstVisitor& visitor) const override;

    std::unique_ptr<AbstractData> data;
    std::unique_ptr<std::vector<char>> buf;
};

class TypeConstrainedOpenData : public OpenData {
public:
    struct InfoType {
        CreateFun create;
        unsigned tag;
        void const* typeInfo;
    };

    static AbstractData* create(void const* info);

    TypeConstrainedOpenData(AbstractData* value, void const* info) : OpenData(value, info) {}

    InfoType const* info() const { return static_cast<InfoType const*>(AbstractData::info()); }

private:
    bool do_accept(Visitor& visitor) override;
};

} // namespace ASN1

#endif
