#ifndef ASN1_AVNDECODER_H
#define ASN1_AVNDECODER_H

// Reads a value back from the value notation that AVNEncoder writes: tokens separated
// by blanks and line breaks, SEQUENCE fields in their declared order.

#include "asn1/AVNEncoder.h"
#include "asn1/Visitor.h"

#include <ios>
#include <istream>
#include <string>
#include <vector>

namespace ASN1 {

class AVNDecoder : public Visitor {
public:
    AVNDecoder(std::istream& strm, CoderEnv* env) : Visitor(env), strm(strm) {}

    using Visitor::do_visit;
    bool do_visit(Null& value) override;
    bool do_visit(BOOLEAN& value) override;
    bool do_visit(INTEGER& value) override;
    bool do_visit(IntegerWithNamedNumber& value) override;
    bool do_visit(ENUMERATED& value) override;
    bool do_visit(OBJECT_IDENTIFIER& value) override;
    bool do_visit(OCTET_STRING& value) override;
    bool do_visit(BIT_STRING& value) override;
    bool do_visit(AbstractString& value) override;
    bool do_visit(BMPString& value) override;
    bool do_visit(CHOICE& value) override;
    bool do_visit(SEQUENCE_OF_Base& value) override;
    bool do_visit(OpenData& value) override;
    bool do_revisit(OpenData& value) override;
    bool do_visit(TypeConstrainedOpenData& value) override;
    bool do_visit(GeneralizedTime& value) override;

    int preVisitExtensionRoots(SEQUENCE& seq) override;
    int visitExtensionRoot(SEQUENCE& seq, int fieldIndex, int optionalId) override;
    int visitKnownExtension(SEQUENCE& seq, int fieldIndex, int optionalId) override;
    int visitUnknownExtensions(SEQUENCE& seq) override;

private:
    // The letters up to the first other character, which stays in the stream.
    std::string readLetters();
    // A name as the writer ends it: at white space, a comma or a closing brace.
    std::string readName();

    std::istream& strm;
    std::vector<std::string> lookahead; // per SEQUENCE being read: its next field name
};

// Reads the value from the stream; 0 on success, failbit on failure.
std::ios_base::iostate get_from(AbstractData& value, std::istream& strm);
bool setFromValueNotation(AbstractData& value, std::string const& text);
// Sets the value of the enumerator with this name; an unknown name sets maximum + 1
// and fails.
bool setFromName(ENUMERATED& value, std::string const& name);

bool input_success(std::istream& strm);

struct is_space_or_newline {
    bool operator()(char c) const { return c == ' ' || c == '\n'; }
};

// "text" in double quotes, taken as it is.
bool get_string(std::istream& strm, std::string& text);
// 'digits'B or 'digits'H.
bool get_value_from(std::istream& strm, std::vector<char>& octets, unsigned& size);
bool get_from_bstring(std::string& digits, std::vector<char>& octets, unsigned& size);
bool get_from_hstring(std::string& digits, std::vector<char>& octets, unsigned& size);
bool get_from_string(std::string& digits, std::vector<char>& octets, unsigned& size, int radix);
// The index of the first of `count` names equal to `name`.
bool get_id(char const* const* names, unsigned count, std::string const& name, int& id);

template <class charT, class traits, class T>
class ExtractorWrapper : public IOWrapper<charT, traits> {
public:
    ExtractorWrapper(std::basic_istream<charT, traits>& strm, T& object)
        : strm(strm), object(object) {}

private:
    std::ios_base::iostate do_real_io() override {
        typename std::basic_istream<charT, traits>::sentry sentry(strm);
        if (!sentry)
            return std::ios_base::goodbit;
        return get_from(object, strm);
    }

    std::basic_istream<charT, traits>& strm;
    T& object;
};

template <class charT, class traits, class T>
std::basic_istream<charT, traits>& g_extractor(std::basic_istream<charT, traits>& strm, T& object) {
    if (!strm.good())
        return strm;
    ExtractorWrapper<charT, traits, T> wrapper(strm, object);
    wrapper.do_it(strm);
    return strm;
}

std::istream& operator>>(std::istream& strm, AbstractData& value);

} // namespace ASN1

#endif
