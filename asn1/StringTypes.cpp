/*
 * Holds the alphabets and info records of the ASN.1 string types, and the code that creates,
 * compares, copies and visits string values. A record points to its alphabet and states its size,
 * which is what find_first_invalid uses to check a text. Bit strings are packed from the top bit
 * of each byte, and their indexing, resizing and comparison all rely on that layout. Text strings
 * borrow storage and comparison from the standard string classes.
 */
#include "asn1/StringTypes.h"

#include "asn1/Visitor.h"

#include <algorithm>
#include <ostream>

namespace ASN1 {

// The characters stand in ascending code order, here and in the sets below.
char const NumericStringSet[] = " 0123456789";
char const PrintableStringSet[] =
    " '()+,-./0123456789:=?ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
char const VisibleStringSet[] = " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                "[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";
// Each escape has the full three octal digits, so it cannot absorb a following one. The set begins
// with code 0, so its size cannot be found with strlen.
char const IA5StringSet[] =
    "\000\001\002\003\004\005\006\007\010\011\012\013\014\015\016\017\020\021\022\023\024\025"
    "\026\027\030\031\032\033\034\035\036\037\040\041\042\043\044\045\046\047\050\051\052\053"
    "\054\055\056\057\060\061\062\063\064\065\066\067\070\071\072\073\074\075\076\077\100\101"
    "\102\103\104\105\106\107\110\111\112\113\114\115\116\117\120\121\122\123\124\125\126\127"
    "\130\131\132\133\134\135\136\137\140\141\142\143\144\145\146\147\150\151\152\153\154\155"
    "\156\157\160\161\162\163\164\165\166\167\170\171\172\173\174\175\176\177";
// The last code, 0xFF, is followed by the literal's own terminating zero.
char const GeneralStringSet[] =
    "\000\001\002\003\004\005\006\007\010\011\012\013\014\015\016\017\020\021\022\023\024\025"
    "\026\027\030\031\032\033\034\035\036\037\040\041\042\043\044\045\046\047\050\051\052\053"
    "\054\055\056\057\060\061\062\063\064\065\066\067\070\071\072\073\074\075\076\077\100\101"
    "\102\103\104\105\106\107\110\111\112\113\114\115\116\117\120\121\122\123\124\125\126\127"
    "\130\131\132\133\134\135\136\137\140\141\142\143\144\145\146\147\150\151\152\153\154\155"
    "\156\157\160\161\162\163\164\165\166\167\170\171\172\173\174\175\176\177\200\201\202\203"
    "\204\205\206\207\210\211\212\213\214\215\216\217\220\221\222\223\224\225\226\227\230\231"
    "\232\233\234\235\236\237\240\241\242\243\244\245\246\247\250\251\252\253\254\255\256\257"
    "\260\261\262\263\264\265\266\267\270\271\272\273\274\275\276\277\300\301\302\303\304\305"
    "\306\307\310\311\312\313\314\315\316\317\320\321\322\323\324\325\326\327\330\331\332\333"
    "\334\335\336\337\340\341\342\343\344\345\346\347\350\351\352\353\354\355\356\357\360\361"
    "\362\363\364\365\366\367\370\371\372\373\374\375\376\377";

// The number after the alphabet is its size without the literal's terminating zero: here a space
// and ten digits make 11. It must change together with the set, because find_first_invalid reads
// exactly that many characters.
template <>
AbstractString::InfoType const CharacterString<18>::theInfo = {
    &NumericString::create, 18, Unconstrained, 0, 4294967295u, NumericStringSet, 11, 4, 4, 4};
template <>
AbstractString::InfoType const CharacterString<19>::theInfo = {
    &PrintableString::create, 19, Unconstrained, 0, 4294967295u, PrintableStringSet, 74, 7, 7, 8};
template <>
AbstractString::InfoType const CharacterString<26>::theInfo = {
    &VisibleString::create, 26, Unconstrained, 0, 4294967295u, VisibleStringSet, 95, 7, 7, 8};
template <>
AbstractString::InfoType const CharacterString<22>::theInfo = {
    &IA5String::create, 22, Unconstrained, 0, 4294967295u, IA5StringSet, 128, 7, 7, 8};
template <>
AbstractString::InfoType const CharacterString<27>::theInfo = {
    &GeneralString::create, 27, Unconstrained, 0, 4294967295u, GeneralStringSet, 256, 8, 8, 8};

// BIT_STRING

ConstrainedObject::InfoType const BIT_STRING::theInfo = {&BIT_STRING::create, 3, Unconstrained, 0,
                                                         4294967295u};

AbstractData* BIT_STRING::create(void const* info) {
    return new BIT_STRING(info);
}

// Bit 0 is the top bit of the first byte: index 10 tests mask 0x20 in byte 1. The range test comes
// first, so an index past the end reads as false and touches no memory.
bool BIT_STRING::operator[](unsigned i) const {
    return i < bitCount && (bits[i / 8] & (0x80 >> (i % 8))) != 0;
}

// Rounds up to whole bytes, so 10 bits take 2. Where size_t is wider than unsigned, the cast keeps
// the added 7 from wrapping for counts near the maximum.
void BIT_STRING::resize(unsigned n) {
    bitCount = n;
    bits.resize((static_cast<std::size_t>(n) + 7) / 8);
}

int BIT_STRING::do_compare(AbstractData const& other) const {
    BIT_STRING const& that = detail::sameClass<BIT_STRING>(other);
    std::size_t common = std::min(bits.size(), that.bits.size());
    for (std::size_t i = 0; i < common; ++i) {
        unsigned mine = static_cast<unsigned char>(bits[i]);
        unsigned theirs = static_cast<unsigned char>(that.bits[i]);
        if (mine != theirs) {
            // Keeps only the differing bits, the highest of which decides the sign: A0 against 90
            // leaves 20 and 10, giving 16, so the string with the earlier set bit is greater.
            unsigned x = mine ^ theirs;
            return static_cast<int>(mine & x) - static_cast<int>(theirs & x);
        }
    }
    // With all common bytes equal, the bit count decides, which also separates strings that fill
    // the same number of bytes.
    return static_cast<int>(bitCount - that.bitCount);
}
AbstractData* BIT_STRING::do_clone() const {
    return cloneValue(*this);
}
bool BIT_STRING::do_accept(Visitor& visitor) {
    return visitor.visit(*this);
}
bool BIT_STRING::do_accept(ConstVisitor& visitor) const {
    return visitor.visit(*this);
}

// OCTET_STRING

ConstrainedObject::InfoType const OCTET_STRING::theInfo = {&OCTET_STRING::create, 4, Unconstrained,
                                                           0, 4294967295u};

AbstractData* OCTET_STRING::create(void const* info) {
    return new OCTET_STRING(info);
}

int OCTET_STRING::do_compare(AbstractData const& other) const {
    OCTET_STRING const& that = detail::sameClass<OCTET_STRING>(other);
    // Both ranges are half-open, so the two strings may differ in length.
    return lexicographic_compare_bytes(data(), data() + size(), that.data(),
                                       that.data() + that.size());
}
AbstractData* OCTET_STRING::do_clone() const {
    return cloneValue(*this);
}
bool OCTET_STRING::do_accept(Visitor& visitor) {
    return visitor.visit(*this);
}
bool OCTET_STRING::do_accept(ConstVisitor& visitor) const {
    return visitor.visit(*this);
}

// AbstractString

AbstractData* AbstractString::create(void const* info) {
    return new AbstractString(info);
}

// Returns the index of the first character outside the alphabet, or npos if there is none. A type
// without an alphabet accepts everything. For a NumericString, "12a4" gives 2.
AbstractString::size_type AbstractString::find_first_invalid() const {
    char const* set = getCharacterSet();
    unsigned setSize = getCharacterSetSize();
    if (setSize == 0 || set == nullptr)
        return npos;
    // Built with an explicit size because a set may contain code 0, which would otherwise end it
    // early.
    std::string const alphabet(set, setSize);
    for (size_type i = 0; i < size(); ++i) {
        if (alphabet.find((*this)[i]) == npos)
            return i;
    }
    return npos;
}

int AbstractString::do_compare(AbstractData const& other) const {
    // The qualified call picks the standard string's compare. It works by length, so zeros inside
    // the text count as characters.
    return std::string::compare(detail::sameClass<AbstractString>(other));
}
AbstractData* AbstractString::do_clone() const {
    return cloneValue(*this);
}
bool AbstractString::do_accept(Visitor& visitor) {
    return visitor.visit(*this);
}
bool AbstractString::do_accept(ConstVisitor& visitor) const {
    return visitor.visit(*this);
}

std::ostream& operator<<(std::ostream& strm, AbstractString const& text) {
    // The cast selects the standard string's operator; without it this function would call itself
    // endlessly.
    return strm << static_cast<std::string const&>(text);
}

// BMPString

BMPString::InfoType const BMPString::theInfo = {
    &BMPString::create, 30, Unconstrained, 0, 4294967295u, 0, 65535, 16, 16};

AbstractData* BMPString::create(void const* info) {
    return new BMPString(info);
}

int BMPString::do_compare(AbstractData const& other) const {
    // Compares wide characters, one unit at a time, rather than encoded octets.
    return std::wstring::compare(detail::sameClass<BMPString>(other));
}
AbstractData* BMPString::do_clone() const {
    return cloneValue(*this);
}
bool BMPString::do_accept(Visitor& visitor) {
    return visitor.visit(*this);
}
bool BMPString::do_accept(ConstVisitor& visitor) const {
    return visitor.visit(*this);
}

} // namespace ASN1
