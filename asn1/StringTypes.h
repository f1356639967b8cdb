/*
 * Defines the value classes for bit strings, octet strings, 8-bit character strings and wide
 * character strings. Each pairs a standard container, held as a base or a member, with a
 * descriptor pointer handed to ConstrainedObject. The 8-bit types share the behaviour of
 * AbstractString; StringOf and CharacterString add no data to it, just a default descriptor and a
 * matching create function. The inline constructors and assignments check nothing, so a value can
 * lie outside its limits until a validity check or a coder looks at it.
 */
#ifndef ASN1_STRINGTYPES_H
#define ASN1_STRINGTYPES_H

// Values holding bits, octets or characters. Contents are stored as given; sizes and
// alphabets are checked by the coders.

#include "asn1/AbstractData.h"

#include <string>
#include <vector>

namespace ASN1 {

// Alphabets in ascending character code.
extern char const NumericStringSet[];
extern char const PrintableStringSet[];
extern char const VisibleStringSet[];
extern char const IA5StringSet[];
extern char const GeneralStringSet[];

// The length is counted in bits and kept apart from the bytes, because it need not be a multiple
// of 8: 10 bits need two bytes, the second using just its top two bits.
class BIT_STRING : public ConstrainedObject, public detail::Allocator<BIT_STRING> {
public:
    static InfoType const theInfo;
    static AbstractData* create(void const* info);

    explicit BIT_STRING(void const* info = &theInfo) : ConstrainedObject(info) {}

    unsigned size() const { return bitCount; }
    bool operator[](unsigned i) const;
    void resize(unsigned n);
    // Writing or resizing through this reference leaves bitCount as it was, so a caller that
    // changes the number of bytes must keep the two in agreement.
    std::vector<char>& getData() { return bits; }
    std::vector<char> const& getData() const { return bits; }

private:
    int do_compare(AbstractData const& other) const override;
    AbstractData* do_clone() const override;
    bool do_accept(Visitor& visitor) override;
    bool do_accept(ConstVisitor& visitor) const override;

    unsigned bitCount = 0;
    std::vector<char> bits; // bit 0 is the top bit of the first byte
};

class OCTET_STRING : public ConstrainedObject,
                     public std::vector<char, std::allocator<char>>,
                     public detail::Allocator<OCTET_STRING> {
public:
    typedef std::vector<char, std::allocator<char>> ContainerType;
    static InfoType const theInfo;
    static AbstractData* create(void const* info);

    OCTET_STRING() : ConstrainedObject(&theInfo) {}
    explicit OCTET_STRING(void const* info) : ConstrainedObject(info) {}
    // Repeats one octet: n = 3 with octet = 0 gives three zero octets, not an empty string.
    OCTET_STRING(size_type n, char octet, void const* info = &theInfo)
        : ConstrainedObject(info), ContainerType(n, octet) {}
    OCTET_STRING(ContainerType const& octets, void const* info = &theInfo)
        : ConstrainedObject(info), ContainerType(octets) {}
    OCTET_STRING(OCTET_STRING const&) = default;
    OCTET_STRING& operator=(OCTET_STRING const&) = default;
    // Replaces the octets and leaves the descriptor alone. Without this overload the converting
    // constructor above would build a temporary with theInfo, and the whole object would be
    // assigned from that.
    OCTET_STRING& operator=(ContainerType const& octets) {
        ContainerType::operator=(octets);
        return *this;
    }
    // The length comes from size(), so zero octets inside the data are copied and do not end the
    // text.
    operator std::string() const { return std::string(data(), size()); }

private:
    int do_compare(AbstractData const& other) const override;
    AbstractData* do_clone() const override;
    bool do_accept(Visitor& visitor) override;
    bool do_accept(ConstVisitor& visitor) const override;
};

// An 8-bit character string of any type; the types differ only by their descriptors.
class AbstractString : public ConstrainedObject,
                       public std::string,
                       public detail::Allocator<AbstractString> {
public:
    // The descriptor of one string type. A pointer given to the AbstractString constructors must
    // point to one of these, since info() casts the stored void pointer back without a check.
    struct InfoType {
        CreateFun create;
        unsigned tag;
        ConstraintType type;
        int lowerLimit;
        unsigned upperLimit;
        char const* characterSet;  // may be null until the module's initialiser sets it
        unsigned characterSetSize; // 0: no alphabet check
        unsigned canonicalSetBits;
        unsigned unalignedBits;
        unsigned alignedBits;
    };

    static AbstractData* create(void const* info);

    explicit AbstractString(void const* info) : ConstrainedObject(info) {}
    AbstractString(void const* info, std::string const& text)
        : ConstrainedObject(info), std::string(text) {}
    // The text must be non-null and end in a zero character; text with embedded zeros has to come
    // in through the std::string overload.
    AbstractString(void const* info, char const* text)
        : ConstrainedObject(info), std::string(text) {}
    AbstractString(AbstractString const&) = default;
    AbstractString& operator=(AbstractString const&) = default;

    // Hides the other assign overloads of std::string. The characters change and the descriptor
    // stays, so the new text falls under the same constraints as the old.
    AbstractString& assign(std::string const& text) {
        std::string::assign(text);
        return *this;
    }

    InfoType const* info() const { return static_cast<InfoType const*>(AbstractData::info()); }
    char const* getCharacterSet() const { return info()->characterSet; }
    unsigned getCharacterSetSize() const { return info()->characterSetSize; }
    unsigned getCanonicalSetBits() const { return info()->canonicalSetBits; }
    unsigned getNumBits(bool aligned) const {
        return aligned ? info()->alignedBits : info()->unalignedBits;
    }
    // Callers take npos to mean that no character is at fault, and use any other result as an
    // index into the text.
    size_type find_first_invalid() const;

    // Hide the std::string members that share names with the value model.
    using ConstrainedObject::compare;
    using ConstrainedObject::operator==;
    using ConstrainedObject::operator!=;

private:
    int do_compare(AbstractData const& other) const override;
    AbstractData* do_clone() const override;
    bool do_accept(Visitor& visitor) override;
    bool do_accept(ConstVisitor& visitor) const override;
};

// Writes the characters as they are, without quotes.
std::ostream& operator<<(std::ostream& strm, AbstractString const& text);

// The character string classes: an AbstractString whose default descriptor is the
// class's own theInfo, and whose create function makes an object of that class.
template <class Derived>
class StringOf : public AbstractString {
public:
    // The new object passes to the caller typed as AbstractData. Derived needs a constructor that
    // takes a descriptor pointer.
    static AbstractData* create(void const* info) { return new Derived(info); }

    // Default arguments are instantiated where they are used, so Derived::theInfo can be named
    // here although Derived is still incomplete when this base class is instantiated.
    explicit StringOf(void const* info = &Derived::theInfo) : AbstractString(info) {}
    StringOf(std::string const& text, void const* info = &Derived::theInfo)
        : AbstractString(info, text) {}
    StringOf(char const* text, void const* info = &Derived::theInfo) : AbstractString(info, text) {}

    // The cast is valid because Derived is the class that inherits from this StringOf; returning
    // Derived keeps the exact type in chained assignments.
    Derived& operator=(std::string const& text) {
        assign(text);
        return static_cast<Derived&>(*this);
    }
};

// The character string types of the runtime, told apart by their universal tag.
template <unsigned tag>
class CharacterString : public StringOf<CharacterString<tag>> {
public:
    // One descriptor per tag; the inherited constructors use its address when no other is given.
    static AbstractString::InfoType const theInfo;
    using StringOf<CharacterString<tag>>::StringOf;
    using StringOf<CharacterString<tag>>::operator=;
};

// With no initialiser these specialisations are declarations, not definitions. They must come
// before any use of the member, and another tag would need its own pair of declaration and
// definition.
template <>
AbstractString::InfoType const CharacterString<18>::theInfo;
template <>
AbstractString::InfoType const CharacterString<19>::theInfo;
template <>
AbstractString::InfoType const CharacterString<26>::theInfo;
template <>
AbstractString::InfoType const CharacterString<22>::theInfo;
template <>
AbstractString::InfoType const CharacterString<27>::theInfo;

typedef CharacterString<18> NumericString;
typedef CharacterString<19> PrintableString;
typedef CharacterString<26> VisibleString;
typedef CharacterString<22> IA5String;
typedef CharacterString<27> GeneralString;

class BMPString : public ConstrainedObject, public std::wstring {
public:
    struct InfoType {
        CreateFun create;
        unsigned tag;
        ConstraintType type;
        int lowerLimit;
        unsigned upperLimit;
        // The permitted characters form one range with both ends included, in place of the
        // alphabet table of AbstractString.
        unsigned firstChar;
        unsigned lastChar;
        unsigned unalignedBits;
        unsigned alignedBits;
    };

    static InfoType const theInfo;
    static AbstractData* create(void const* info);

    BMPString() : ConstrainedObject(&theInfo) {}
    explicit BMPString(void const* info) : ConstrainedObject(info) {}
    BMPString(std::wstring const& text, void const* info = &theInfo)
        : ConstrainedObject(info), std::wstring(text) {}
    BMPString(wchar_t const* text, void const* info = &theInfo)
        : ConstrainedObject(info), std::wstring(text) {}
    BMPString(BMPString const&) = default;
    BMPString& operator=(BMPString const&) = default;

    // Copies exactly n characters, zeros included, so text must point to at least n of them and
    // needs no terminator.
    BMPString& assign(wchar_t const* text, unsigned n) {
        std::wstring::assign(text, n);
        return *this;
    }

    // The same unchecked cast as in AbstractString, but to this class's own InfoType; the two
    // layouts differ after upperLimit, so their descriptors cannot be exchanged.
    InfoType const* info() const { return static_cast<InfoType const*>(AbstractData::info()); }
    unsigned getFirstChar() const { return info()->firstChar; }
    unsigned getLastChar() const { return info()->lastChar; }
    unsigned getNumBits(bool aligned) const {
        return aligned ? info()->alignedBits : info()->unalignedBits;
    }

    using ConstrainedObject::compare;
    using ConstrainedObject::operator==;
    using ConstrainedObject::operator!=;

private:
    int do_compare(AbstractData const& other) const override;
    AbstractData* do_clone() const override;
    bool do_accept(Visitor& visitor) override;
    bool do_accept(ConstVisitor& visitor) const override;
};

} // namespace ASN1

#endif
