// Decodes arbitrary input into one of the test types (chosen by the first octet), then
// prints it and checks that whatever re-encodes also decodes back to an equal value
// (except a bare open type, whose undecoded octets are re-encoded as the empty one).

#include "tests/asn1/LgcpTypes.h"
#include "tests/asn1/TestTypes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <vector>

namespace {

ASN1::SEQUENCE_OF_Base::InfoType const sizedListInfo = {
    &ASN1::SEQUENCE_OF_Base::create, 16, ASN1::ExtendableConstraint, 1, 4, &LGCP::Message::theInfo};

void const* const types[] = {
    &LGCP::Message::theInfo,         &LGCP::PDU::theInfo,
    &LGCP::ErrorCause::theInfo,      &Asn1Test::Extended::theInfo,
    &Asn1Test::ExtChoice::theInfo,   &Asn1Test::StandbyState::theInfo,
    &Asn1Test::MsgID::theInfo,       &Asn1Test::IntList::theInfo,
    &Asn1Test::TextList::theInfo,    &Asn1Test::Name64Info,
    &Asn1Test::Short2Info,           &Asn1Test::LargeOctetsInfo,
    &Asn1Test::SmallOctetsInfo,      &Asn1Test::ExtSizedOctetsInfo,
    &Asn1Test::IntOpenTypeInfo,      &ASN1::NumericString::theInfo,
    &ASN1::PrintableString::theInfo, &ASN1::BMPString::theInfo,
    &ASN1::BIT_STRING::theInfo,      &ASN1::OBJECT_IDENTIFIER::theInfo,
    &ASN1::GeneralizedTime::theInfo, &ASN1::OpenData::theInfo,
    &ASN1::INTEGER::theInfo,         &sizedListInfo,
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    if (size == 0)
        return 0;
    void const* type = types[data[0] % (sizeof types / sizeof types[0])];
    std::vector<char> const input(data + 1, data + size);

    std::unique_ptr<ASN1::AbstractData> value(ASN1::AbstractData::create(type));
    if (!Asn1Test::decode(input, *value))
        return 0;
    std::ostringstream text;
    text << *value;

    std::vector<char> encoded;
    if (type == &ASN1::OpenData::theInfo || !Asn1Test::encode(*value, encoded))
        return 0;
    std::unique_ptr<ASN1::AbstractData> again(ASN1::AbstractData::create(type));
    if (!Asn1Test::decode(encoded, *again) || again->compare(*value) != 0)
        __builtin_trap();
    return 0;
}
