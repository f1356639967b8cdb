/*
 * Declares the printing visitor and the templates that make printing behave like a standard stream
 * inserter. `g_inserter` wraps the stream and the object in an InserterWrapper and calls `do_it`,
 * which runs `print_on` under a sentry and turns its result, or an exception, into stream state.
 * `print_on` in turn creates the AVNEncoder that does the writing.
 */
#ifndef ASN1_AVNENCODER_H
#define ASN1_AVNENCODER_H

// Writes a value as ASN.1 value notation laid out over indented lines, for logs.

#include "asn1/AbstractData.h"
#include "asn1/Visitor.h"

#include <ios>
#include <new>
#include <ostream>
#include <vector>

namespace ASN1 {

// Holds a reference to the stream, which must outlive the encoder. Its layout state describes one
// walk in progress.
class AVNEncoder : public ConstVisitor {
public:
    explicit AVNEncoder(std::ostream& strm) : strm(strm) {}

    using ConstVisitor::do_visit;
    bool do_visit(Null const& value) override;
    bool do_visit(BOOLEAN const& value) override;
    bool do_visit(INTEGER const& value) override;
    bool do_visit(IntegerWithNamedNumber const& value) override;
    bool do_visit(ENUMERATED const& value) override;
    bool do_visit(OBJECT_IDENTIFIER const& value) override;
    bool do_visit(BIT_STRING const& value) override;
    bool do_visit(OCTET_STRING const& value) override;
    bool do_visit(AbstractString const& value) override;
    bool do_visit(BMPString const& value) override;
    bool do_visit(CHOICE const& value) override;
    bool do_visit(OpenData const& value) override;
    bool do_visit(GeneralizedTime const& value) override;
    bool do_visit(SEQUENCE_OF_Base const& value) override;

    // For each SEQUENCE this must come first and `afterVisitSequence` last, because they push and
    // pop the flag that the field calls use.
    bool preVisitExtensionRoots(SEQUENCE const& seq) override;
    bool visitExtensionRoot(SEQUENCE const& seq, int fieldIndex) override;
    bool visitKnownExtension(SEQUENCE const& seq, int fieldIndex) override;
    bool afterVisitSequence(SEQUENCE const& seq) override;

private:
    // Shared by octet strings and by open data that is still undecoded.
    bool writeOctets(std::vector<char> const& octets);
    void writeBlanks(int count);

    std::ostream& strm;
    // Column of the closing brace of the construct being written; its contents start two columns
    // further in.
    int indent = 0;
    // One entry per open SEQUENCE, innermost last: whether a field has been written and the next
    // one needs a comma.
    std::vector<bool> fieldWritten;
};

// Runs a stream operation and turns what escapes from it into stream state.
template <class charT, class traits>
class IOWrapper {
public:
    virtual ~IOWrapper() = default;

    void do_it(std::basic_ios<charT, traits>& stream) {
        std::ios_base::iostate state = std::ios_base::goodbit;
        try {
            state = do_real_io();
        } catch (std::bad_alloc const&) {
            fail(stream, std::ios_base::badbit);
        } catch (...) {
            fail(stream, std::ios_base::failbit);
        }
        // Stays good when an exception was caught, as `fail` has already set the bit. `setstate`
        // may itself throw if the stream's exception mask asks for it.
        if (state != std::ios_base::goodbit)
            stream.setstate(state);
    }

private:
    virtual std::ios_base::iostate do_real_io() = 0;

    // Called from a handler: the exception goes on only when the stream asks for it.
    static void fail(std::basic_ios<charT, traits>& stream, std::ios_base::iostate bit) {
        // `setstate` may throw its own ios_base::failure; swallowing that makes the later `throw`
        // pass on the original exception.
        try {
            stream.setstate(bit);
        } catch (...) {
        }
        if ((stream.exceptions() & bit) != 0)
            throw;
    }
};

template <class charT, class traits, class T>
class InserterWrapper : public IOWrapper<charT, traits> {
public:
    InserterWrapper(std::basic_ostream<charT, traits>& strm, T const& object)
        : strm(strm), object(object) {}

private:
    std::ios_base::iostate do_real_io() override {
        typename std::basic_ostream<charT, traits>::sentry sentry(strm);
        // A failed sentry means that the stream already carries its error state, so there is
        // nothing to add.
        if (!sentry)
            return std::ios_base::goodbit;
        return object.print_on(strm);
    }

    std::basic_ostream<charT, traits>& strm;
    // Only referenced: the wrapper lives for a single `g_inserter` call.
    T const& object;
};

template <class charT, class traits, class T>
std::basic_ostream<charT, traits>& g_inserter(std::basic_ostream<charT, traits>& strm,
                                              T const& object) {
    if (!strm.good())
        return strm;
    InserterWrapper<charT, traits, T> wrapper(strm, object);
    wrapper.do_it(strm);
    return strm;
}

} // namespace ASN1

#endif
