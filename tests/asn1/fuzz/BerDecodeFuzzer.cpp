// Decodes arbitrary BER into one of the test types (chosen by the first octet), checks
// and prints what decodes, and requires its BER re-encoding to decode back to an equal
// value. The same octets are also read as value notation into that type.

#include "asn1/AVNDecoder.h"
#include "asn1/BERDecoder.h"
#include "asn1/BEREncoder.h"
#include "asn1/Validity.h"
#include "tests/asn1/LgcpTypes.h"
#include "tests/asn1/TestTypes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A CHOICE under a tag table, so that alternatives are found by binary search.
void const* const taggedAlternatives[] = {&ASN1::Null::theInfo, &ASN1::INTEGER::theInfo,
                                          &LGCP::Message::theInfo};
unsigned const alternativeTags[] = {0x400001, 0x80001F, 0x804000};
char const* const alternativeNames[] = {"none", "number", "message"};
ASN1::CHOICE::InfoType const taggedChoiceInfo = {
    &ASN1::CHOICE::create, 0, true, taggedAlternatives, 3, 3, alternativeTags, alternativeNames};

void const* const types[] = {
    &LGCP::Message::theInfo,
    &LGCP::PDU::theInfo,
    &LGCP::ErrorCause::theInfo,
    &Asn1Test::Extended::theInfo,
    &Asn1Test::ExtChoice::theInfo,
    &Asn1Test::StandbyState::theInfo,
    &Asn1Test::RadioStandby::theInfo,
    &Asn1Test::IntList::theInfo,
    &Asn1Test::TextList::theInfo,
    &Asn1Test::Name64Info,
    &Asn1Test::LargeOctetsInfo,
    &Asn1Test::IntOpenTypeInfo,
    &ASN1::SEQUENCE_OF<LGCP::Message>::theInfo,
    &ASN1::BMPString::theInfo,
    &ASN1::BIT_STRING::theInfo,
    &ASN1::OBJECT_IDENTIFIER::theInfo,
    &ASN1::GeneralizedTime::theInfo,
    &ASN1::OpenData::theInfo,
    &ASN1::INTEGER::theInfo,
    &ASN1::BOOLEAN::theInfo,
    &ASN1::Null::theInfo,
    &taggedChoiceInfo,
};

typedef std::unique_ptr<ASN1::AbstractData> Value;

bool decode(std::vector<char> const& input, ASN1::AbstractData& value) {
    ASN1::BERDecoder decoder(input.data(), input.data() + input.size(), nullptr);
    return value.accept(decoder);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    if (size == 0)
        return 0;
    void const* type = types[data[0] % (sizeof types / sizeof types[0])];
    std::vector<char> const input(data + 1, data + size);

    Value text(ASN1::AbstractData::create(type));
    ASN1::setFromValueNotation(*text, std::string(input.begin(), input.end()));

    Value value(ASN1::AbstractData::create(type));
    if (!decode(input, *value))
        return 0;
    std::ostringstream out;
    out << *value;
    ASN1::trace_invalid(out, "", *value);
    if (ASN1::isStrictlyValid(*value) && !ASN1::isValid(*value))
        __builtin_trap();

    // The time's text form does not keep every field that a text can set.
    std::vector<char> encoded;
    ASN1::BEREncoder encoder(encoded);
    if (type == &ASN1::GeneralizedTime::theInfo || !value->accept(encoder))
        return 0;
    Value again(ASN1::AbstractData::create(type));
    if (!decode(encoded, *again) || again->compare(*value) != 0)
        __builtin_trap();
    return 0;
}
