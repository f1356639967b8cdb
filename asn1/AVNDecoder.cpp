/*
 * Parses value notation text into a value that already exists, with the value's own type steering
 * the parse. `operator>>` and `setFromValueNotation` both end in the value accepting an
 * AVNDecoder, whose `do_visit` overload for that type consumes its tokens and hands contained
 * values back to `accept`. The free helpers read the quoted strings, digit strings and names those
 * overloads need. Position is kept in the stream, except that `lookahead` holds the field name
 * already taken from it for a SEQUENCE in progress. A failure can leave the value partly filled.
 */
#include "asn1/AVNDecoder.h"

#include "asn1/ConstructedTypes.h"
#include "asn1/SimpleTypes.h"
#include "asn1/StringTypes.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <sstream>

namespace ASN1 {

namespace {

int digitValue(char c, int radix) {
    // Starting at `radix` makes an unknown character fail the final range test, just like a digit
    // too large for the radix: '2' gives -1 in radix 2, while 'b' gives 11 in radix 16.
    int value = radix;
    if ('0' <= c && c <= '9')
        value = c - '0';
    else if ('a' <= c && c <= 'f')
        value = c - 'a' + 10;
    else if ('A' <= c && c <= 'F')
        value = c - 'A' + 10;
    return value < radix ? value : -1;
}

bool isDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// A decimal arc without sign or trailing characters that fits 32 bits.
bool parseArc(std::string const& digits, unsigned& arc) {
    // `strtoul` itself would accept leading blanks and a sign, and would stop quietly at a stray
    // character.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), isDigit))
        return false;
    // errno reports overflow of unsigned long only. Where that type has 64 bits, 4294967296 leaves
    // errno at 0 and is caught by the UINT_MAX test.
    errno = 0;
    unsigned long const number = std::strtoul(digits.c_str(), nullptr, 10);
    if (errno != 0 || number > UINT_MAX)
        return false;
    arc = static_cast<unsigned>(number);
    return true;
}

// An arc written as a number, or as name(number).
bool parseArcWord(std::string const& word, unsigned& arc) {
    if (isDigit(word[0]))
        return parseArc(word, arc);
    std::size_t const open = word.find('(');
    if (open == std::string::npos || open == 0 || word.back() != ')')
        return false;
    // For "iso(1)" `open` is 3 and the size 6, so one character is taken from position 4. "iso()"
    // yields an empty string, which `parseArc` rejects.
    return parseArc(word.substr(open + 1, word.size() - open - 2), arc);
}

// Converts by the current C locale. An invalid sequence (-1) and one cut off by the end of the
// text (-2) both fail.
bool multibyteToWide(std::string const& text, std::wstring& wide) {
    std::mbstate_t state{};
    wide.clear();
    for (std::size_t i = 0; i < text.size();) {
        wchar_t c = 0;
        std::size_t const n = std::mbrtowc(&c, text.data() + i, text.size() - i, &state);
        if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2))
            return false;
        wide.push_back(c);
        // A null character is reported as length 0 but occupies one byte; adding 0 would never
        // leave it.
        i += n == 0 ? 1 : n;
    }
    return true;
}

} // namespace

bool setFromName(ENUMERATED& value, std::string const& name) {
    // The table's real extent, as the writer reads it: maximum + 1 plain names, or up to
    // the null entry once an explicit number ("name=N") has been met.
    char const* const* names = value.info()->names;
    int const maximum = value.getMaximum();
    bool explicitNumbers = false;
    // An entry without a number continues from the one before it: "a=3", "b", "c=9" stand for 3, 4
    // and 9. Starting at -1 numbers a plain table from 0.
    long number = -1;
    for (long i = 0; names != nullptr && (explicitNumbers || i <= maximum); ++i) {
        char const* entry = names[i];
        if (entry == nullptr)
            break;
        if (char const* equals = std::strchr(entry, '=')) {
            explicitNumbers = true;
            number = std::strtol(equals + 1, nullptr, 10);
        } else {
            ++number;
        }
        if (name.compare(0, std::string::npos, entry, ENUMERATED::nameLength(entry)) == 0) {
            value.setFromInt(static_cast<int>(number));
            return true;
        }
    }
    // The addition is done unsigned because a maximum of INT_MAX would overflow a signed int.
    value.setFromInt(static_cast<int>(static_cast<unsigned>(maximum) + 1));
    return false;
}

bool input_success(std::istream& strm) {
    return !strm.fail();
}

bool get_string(std::istream& strm, std::string& text) {
    char quote = 0;
    if (!(strm >> quote) || quote != '"')
        return false;
    std::getline(strm, text, '"');
    // `getline` removes the closing quote without storing it. Reaching the end of the stream
    // instead means the quote was missing, so eof counts as failure even when text was read.
    return input_success(strm) && !strm.eof();
}

bool get_value_from(std::istream& strm, std::vector<char>& octets, unsigned& size) {
    char quote = 0;
    if (!(strm >> quote) || quote != '\'')
        return false;
    std::string digits;
    std::getline(strm, digits, '\'');
    if (!input_success(strm) || strm.eof())
        return false;
    // The radix letter must follow the closing quote directly, since `get` skips no blanks.
    switch (strm.get()) {
    case 'B':
        return get_from_bstring(digits, octets, size);
    case 'H':
        return get_from_hstring(digits, octets, size);
    default:
        return false;
    }
}

bool get_from_bstring(std::string& digits, std::vector<char>& octets, unsigned& size) {
    return get_from_string(digits, octets, size, 2);
}

bool get_from_hstring(std::string& digits, std::vector<char>& octets, unsigned& size) {
    return get_from_string(digits, octets, size, 16);
}

bool get_from_string(std::string& digits, std::vector<char>& octets, unsigned& size, int radix) {
    if (radix != 2 && radix != 16)
        return false;
    digits.erase(std::remove_if(digits.begin(), digits.end(), is_space_or_newline()), digits.end());
    unsigned const bitsPerDigit = radix == 2 ? 1 : 4;
    std::size_t const chunk = radix == 2 ? 8 : 2;
    // `size` is the number of bits written, taken after blanks are removed but before zero padding
    // fills the last octet. '1010 1'B gives size 5 and is padded to 10101000, one octet 0xA8;
    // 'abc'H gives size 12 and the octets 0xAB, 0xC0.
    size = static_cast<unsigned>(digits.size()) * bitsPerDigit;
    if (digits.size() % chunk != 0)
        digits.append(chunk - digits.size() % chunk, '0');
    for (std::size_t i = 0; i < digits.size(); i += chunk) {
        unsigned octet = 0;
        for (std::size_t j = i; j < i + chunk; ++j) {
            int const digit = digitValue(digits[j], radix);
            if (digit < 0)
                return false;
            octet = octet * static_cast<unsigned>(radix) + static_cast<unsigned>(digit);
        }
        // Octets are appended, so the caller must pass an empty vector; those before a bad digit
        // stay in it.
        octets.push_back(static_cast<char>(octet));
    }
    return true;
}

bool get_id(char const* const* names, unsigned count, std::string const& name, int& id) {
    for (unsigned i = 0; i < count; ++i) {
        // The whole entry has to match, and null entries are passed over while still counting
        // towards the index.
        if (names[i] != nullptr && name == names[i]) {
            id = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

std::ios_base::iostate get_from(AbstractData& value, std::istream& strm) {
    AVNDecoder decoder(strm, nullptr);
    return value.accept(decoder) ? std::ios_base::goodbit : std::ios_base::failbit;
}

// Runs the decoder directly, without the wrapper behind `operator>>`, so an exception reaches the
// caller instead of becoming stream state.
bool setFromValueNotation(AbstractData& value, std::string const& text) {
    std::istringstream strm(text);
    AVNDecoder decoder(strm, nullptr);
    return value.accept(decoder);
}

std::istream& operator>>(std::istream& strm, AbstractData& value) {
    if (!strm.good())
        return strm;
    return g_extractor(strm, value);
}

// AVNDecoder

std::string AVNDecoder::readLetters() {
    std::string letters;
    strm >> std::ws;
    // `peek` leaves the terminating character for the next token. At the end of input it returns
    // EOF, which is not a letter, so a word that ends the text is still complete.
    while (std::isalpha(strm.peek()))
        letters.push_back(static_cast<char>(strm.get()));
    return letters;
}

std::string AVNDecoder::readName() {
    std::string name;
    strm >> std::ws;
    // Stopping at ',' and '}' matters because the caller reads them as separators: from "red,"
    // only "red" is taken.
    for (int c = strm.peek();
         c != std::istream::traits_type::eof() && !std::isspace(c) && c != ',' && c != '}';
         c = strm.peek())
        name.push_back(static_cast<char>(strm.get()));
    return name;
}

bool AVNDecoder::do_visit(Null&) {
    return readLetters() == "NULL";
}

bool AVNDecoder::do_visit(BOOLEAN& value) {
    std::string const word = readLetters();
    if (word != "TRUE" && word != "FALSE")
        return false;
    value = word == "TRUE";
    return true;
}

bool AVNDecoder::do_visit(INTEGER& value) {
    // A type with a non-negative lower limit may reach 4294967295, so it is read as unsigned and
    // stored in the int's bits; the writer casts back the same way.
    if (value.constrained() && value.getLowerLimit() >= 0) {
        unsigned number = 0;
        strm >> number;
        value = static_cast<int>(number);
    } else {
        int number = 0;
        strm >> number;
        value = number;
    }
    return input_success(strm);
}

bool AVNDecoder::do_visit(IntegerWithNamedNumber& value) {
    strm >> std::ws;
    int const next = strm.peek();
    // A digit or minus sign announces a plain number. The character was only peeked at, so the
    // INTEGER overload reads it again.
    if (isDigit(static_cast<char>(next)) || next == '-')
        return do_visit(static_cast<INTEGER&>(value));
    return value.setFromName(readName());
}

bool AVNDecoder::do_visit(ENUMERATED& value) {
    return setFromName(value, readName());
}

bool AVNDecoder::do_visit(OBJECT_IDENTIFIER& value) {
    char open = 0;
    if (!(strm >> open) || open != '{')
        return false;
    std::string text;
    std::getline(strm, text, '}');
    if (!input_success(strm) || strm.eof())
        return false;
    // Arcs are collected in a separate object with the same descriptor, so a bad word leaves
    // `value` unchanged.
    OBJECT_IDENTIFIER arcs(value.info());
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        unsigned arc = 0;
        if (!parseArcWord(word, arc))
            return false;
        arcs.append(arc);
    }
    value = arcs;
    return true;
}

bool AVNDecoder::do_visit(OCTET_STRING& value) {
    std::vector<char> octets;
    unsigned size = 0;
    if (!get_value_from(strm, octets, size))
        return false;
    // The bit count is not used here: an odd number of hex digits simply yields a last octet whose
    // low half is zero.
    value = octets;
    return true;
}

bool AVNDecoder::do_visit(BIT_STRING& value) {
    std::vector<char> octets;
    unsigned size = 0;
    if (!get_value_from(strm, octets, size))
        return false;
    // The octets go in first and the bit count then cuts off the padding: '10101'B arrives as one
    // octet but must end up as 5 bits.
    value.getData().swap(octets);
    value.resize(size);
    return true;
}

bool AVNDecoder::do_visit(AbstractString& value) {
    std::string text;
    if (!get_string(strm, text))
        return false;
    value.assign(text);
    return true;
}

bool AVNDecoder::do_visit(BMPString& value) {
    std::string text;
    std::wstring wide;
    if (!get_string(strm, text) || !multibyteToWide(text, wide))
        return false;
    value.std::wstring::assign(wide);
    return true;
}

bool AVNDecoder::do_visit(GeneralizedTime& value) {
    std::string text;
    if (!get_string(strm, text))
        return false;
    value.set(text.c_str());
    return true;
}

bool AVNDecoder::do_visit(CHOICE& value) {
    std::string name;
    char colon = 0;
    // The name is read up to white space, so a blank is needed before the colon, as the writer
    // puts it.
    if (!(strm >> name >> colon) || colon != ':')
        return false;
    CHOICE::InfoType const* const type = value.info();
    int id = 0;
    // The index of the name in `selectionNames` is the id passed to `select`; the alternative it
    // yields then parses the rest.
    if (!get_id(type->selectionNames, type->numKnownChoices, name, id) || !value.select(id))
        return false;
    AbstractData* alternative = value.getSelection();
    return alternative != nullptr && alternative->accept(*this);
}

bool AVNDecoder::do_visit(SEQUENCE_OF_Base& value) {
    char c = 0;
    if (!(strm >> c) || c != '{' || !(strm >> c))
        return false;
    value.clear();
    if (c == '}')
        return true;
    // The character belongs to the first element, whose own overload must see it.
    strm.putback(c);
    for (;;) {
        // The element is owned here until it has been parsed and its separator checked. A failure
        // therefore deletes it, while elements added earlier stay in the list.
        std::unique_ptr<AbstractData> element(value.createElement());
        if (element == nullptr || !element->accept(*this) || !(strm >> c))
            return false;
        if (c != ',' && c != '}')
            return false;
        value.push_back(element.release());
        if (c == '}')
            return true;
    }
}

// With no type known for the content, there is nothing to choose a parser by.
bool AVNDecoder::do_visit(OpenData&) {
    return false;
}

bool AVNDecoder::do_revisit(OpenData&) {
    return false;
}

bool AVNDecoder::do_visit(TypeConstrainedOpenData& value) {
    // The contained value must already exist, because its type decides how the text is read.
    return value.has_data() && value.get_data().accept(*this);
}

int AVNDecoder::preVisitExtensionRoots(SEQUENCE&) {
    char c = 0;
    if (!(strm >> c) || c != '{' || !(strm >> c))
        return FAIL;
    // An empty SEQUENCE stops before anything is pushed, so there is no `lookahead` entry to
    // remove.
    if (c == '}')
        return STOP;
    strm.putback(c);
    std::string name;
    if (!(strm >> name))
        return FAIL;
    // Nested SEQUENCEs push their own entry and pop it when they stop, so after a field has been
    // read `back()` is again the name for the enclosing one.
    lookahead.push_back(name);
    return CONTINUE;
}

int AVNDecoder::visitExtensionRoot(SEQUENCE& seq, int fieldIndex, int optionalId) {
    unsigned const slot = static_cast<unsigned>(fieldIndex);
    // A different name means this field is absent, which only an optional one may be. The name
    // stays for the next field: with optional a before b and the text "{ b 1 }", a is passed over
    // and b matches.
    if (lookahead.back() != seq.getFieldName(slot))
        return optionalId == -1 ? FAIL : CONTINUE;
    // The field is marked present before `getField` is asked for the object to fill.
    if (optionalId != -1)
        seq.includeOptionalField(static_cast<unsigned>(optionalId), slot);
    AbstractData* field = seq.getField(slot);
    char c = 0;
    if (field == nullptr || !field->accept(*this) || !(strm >> c))
        return FAIL;
    if (c == '}') {
        lookahead.pop_back();
        return STOP;
    }
    // After a comma the next field name is read at once, replacing the one just used.
    if (c != ',' || !(strm >> lookahead.back()))
        return FAIL;
    return CONTINUE;
}

// The notation does not mark extension fields, so they are read like root fields.
int AVNDecoder::visitKnownExtension(SEQUENCE& seq, int fieldIndex, int optionalId) {
    return visitExtensionRoot(seq, fieldIndex, optionalId);
}

int AVNDecoder::visitUnknownExtensions(SEQUENCE&) {
    // The waiting word matched no known field. Only a closing brace is accepted, which gets here
    // as a word when a comma precedes it.
    if (lookahead.back() != "}")
        return FAIL;
    lookahead.pop_back();
    return STOP;
}

} // namespace ASN1
