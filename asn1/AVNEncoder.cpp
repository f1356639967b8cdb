/*
 * Prints values as value notation by walking them with an AVNEncoder. `print_on` starts the walk;
 * scalar overloads write their token, while CHOICE, SEQUENCE OF and open data pass the same
 * encoder on to the values inside them. A SEQUENCE is written in steps: opening brace, one call
 * per field, closing brace. The nested calls share the stream, the indentation and the stack of
 * comma flags, so each construct must restore what it changed before its parent continues. A false
 * result travels up and becomes failbit.
 */
#include "asn1/AVNEncoder.h"

#include "asn1/ConstructedTypes.h"
#include "asn1/SimpleTypes.h"
#include "asn1/StringTypes.h"

#include <climits>
#include <cstdlib>
#include <cwchar>
#include <sstream>
#include <string>

namespace ASN1 {

std::ios_base::iostate AbstractData::print_on(std::ostream& strm) const {
    AVNEncoder encoder(strm);
    return accept(encoder) ? std::ios_base::goodbit : std::ios_base::failbit;
}

std::string AbstractData::asValueNotation() const {
    std::ostringstream text;
    // The returned state is dropped: a value that cannot be written completely yields the text
    // produced up to that point.
    print_on(text);
    return text.str();
}

std::ostream& operator<<(std::ostream& strm, AbstractData const& value) {
    if (!strm.good())
        return strm;
    return g_inserter(strm, value);
}

void AVNEncoder::writeBlanks(int count) {
    for (int i = 0; i < count; ++i)
        strm.put(' ');
}

bool AVNEncoder::do_visit(Null const&) {
    strm << "NULL";
    return strm.good();
}

bool AVNEncoder::do_visit(BOOLEAN const& value) {
    strm << (value ? "TRUE" : "FALSE");
    return strm.good();
}

bool AVNEncoder::do_visit(INTEGER const& value) {
    // Values above INT_MAX are held in the int's bits, so they are printed through unsigned: a
    // stored -1 comes out as 4294967295.
    if (value.constrained() && value.getLowerLimit() >= 0)
        strm << static_cast<unsigned>(value.getValue());
    else
        strm << value.getValue();
    return strm.good();
}

bool AVNEncoder::do_visit(IntegerWithNamedNumber const& value) {
    std::string name;
    if (!value.getName(name))
        return do_visit(static_cast<INTEGER const&>(value));
    strm << name;
    return strm.good();
}

bool AVNEncoder::do_visit(ENUMERATED const& value) {
    // A table entry may carry "=N" after the name, so only `nameLength` characters are written. A
    // value without a name is written as its number.
    if (char const* name = value.getName())
        strm.write(name, static_cast<std::streamsize>(ENUMERATED::nameLength(name)));
    else
        strm << value.asInt();
    return strm.good();
}

bool AVNEncoder::do_visit(OBJECT_IDENTIFIER const& value) {
    strm << "{ ";
    for (unsigned i = 0; i < value.levels(); ++i)
        strm << value[i] << ' ';
    strm << '}';
    return strm.good();
}

bool AVNEncoder::do_visit(BIT_STRING const& value) {
    strm << '\'';
    // Exactly `size()` digits are written, without padding, so the bit count can be recovered from
    // the text.
    for (unsigned i = 0; i < value.size(); ++i)
        strm << (value[i] ? '1' : '0');
    strm << "'B";
    return strm.good();
}

bool AVNEncoder::writeOctets(std::vector<char> const& octets) {
    static char const digits[] = "0123456789abcdef";
    strm << '\'';
    for (std::size_t i = 0; i < octets.size(); ++i) {
        // A plain char may be negative, and shifting it would give a negative index. 0xAB must
        // give 10 and 11, hence "ab".
        unsigned char const octet = static_cast<unsigned char>(octets[i]);
        if (i != 0)
            strm.put(' ');
        strm.put(digits[octet >> 4]);
        strm.put(digits[octet & 0x0F]);
    }
    strm << "'H";
    strm.fill(' ');
    return strm.good();
}

bool AVNEncoder::do_visit(OCTET_STRING const& value) {
    return writeOctets(value);
}

bool AVNEncoder::do_visit(AbstractString const& value) {
    // The cast selects the output of the string itself; the operator for AbstractData could lead
    // back here.
    strm << '"' << static_cast<std::string const&>(value) << '"';
    return strm.good();
}

bool AVNEncoder::do_visit(BMPString const& value) {
    // The text is converted completely before anything is written, so a character the current
    // locale cannot represent leaves the stream free for the numeric form below.
    std::string text;
    std::mbstate_t state{};
    bool converted = true;
    for (wchar_t c : value) {
        char buffer[MB_LEN_MAX];
        std::size_t const n = std::wcrtomb(buffer, c, &state);
        if (n == static_cast<std::size_t>(-1)) {
            converted = false;
            break;
        }
        text.append(buffer, n);
    }
    if (converted) {
        strm << '"' << text << '"';
        return strm.good();
    }
    strm << '{';
    for (std::size_t i = 0; i < value.size(); ++i) {
        unsigned const code = static_cast<unsigned>(value[i]);
        if (i != 0)
            strm << ", ";
        // Each character becomes four numbers with the code's two low bytes last: 0x20AC is
        // written as { 0, 0, 32, 172}.
        strm << "{ 0, 0, " << ((code >> 8) & 0xFF) << ", " << (code & 0xFF) << '}';
    }
    strm << '}';
    return strm.good();
}

bool AVNEncoder::do_visit(CHOICE const& value) {
    char const* name = value.getSelectionName();
    AbstractData const* alternative = value.getSelection();
    if (name == nullptr || alternative == nullptr)
        return false;
    // The decoder reads the name up to white space, so the blank before the colon is required.
    strm << name << " : ";
    return alternative->accept(*this);
}

bool AVNEncoder::do_visit(OpenData const& value) {
    // A decoded value is preferred; otherwise the raw octets are written as a hex string. With
    // neither there is nothing to write, and the call fails.
    if (value.has_data())
        return value.get_data().accept(*this);
    if (value.has_buf())
        return writeOctets(value.get_buf());
    return false;
}

bool AVNEncoder::do_visit(GeneralizedTime const& value) {
    strm << '"' << value.get() << '"';
    return strm.good();
}

bool AVNEncoder::do_visit(SEQUENCE_OF_Base const& value) {
    strm << "{\n";
    // Elements stand two columns further in than the closing brace, so the indentation is lowered
    // again before that brace: 1 and 2 at the outer level give "{", "  1,", "  2", "}" on separate
    // lines.
    indent += 2;
    bool first = true;
    for (AbstractData const* element : value) {
        if (!first)
            strm << ",\n";
        first = false;
        writeBlanks(indent);
        if (!element->accept(*this))
            return false;
    }
    indent -= 2;
    if (!value.empty())
        strm << '\n';
    writeBlanks(indent);
    strm << '}';
    return strm.good();
}

bool AVNEncoder::preVisitExtensionRoots(SEQUENCE const&) {
    // Each open SEQUENCE has its own flag, since a field may itself be a SEQUENCE.
    fieldWritten.push_back(false);
    strm << "{\n";
    return strm.good();
}

bool AVNEncoder::visitExtensionRoot(SEQUENCE const& seq, int fieldIndex) {
    unsigned const slot = static_cast<unsigned>(fieldIndex);
    AbstractData const* field = seq.getField(slot);
    if (field == nullptr)
        return false;
    // The comma is written before a field rather than after it, because whether another field
    // follows is not known here.
    if (fieldWritten.back())
        strm << ",\n";
    writeBlanks(indent + 2);
    strm << seq.getFieldName(slot) << ' ';
    // Raised only while the field writes itself, so that the closing brace of a nested SEQUENCE
    // lines up with the field's name.
    indent += 2;
    bool const ok = field->accept(*this);
    indent -= 2;
    fieldWritten.back() = true;
    return ok;
}

bool AVNEncoder::visitKnownExtension(SEQUENCE const& seq, int fieldIndex) {
    return visitExtensionRoot(seq, fieldIndex);
}

bool AVNEncoder::afterVisitSequence(SEQUENCE const&) {
    if (fieldWritten.back())
        strm << '\n';
    // Uncovers the flag of the enclosing SEQUENCE, which its next field consults.
    fieldWritten.pop_back();
    writeBlanks(indent);
    strm << '}';
    return strm.good();
}

} // namespace ASN1
