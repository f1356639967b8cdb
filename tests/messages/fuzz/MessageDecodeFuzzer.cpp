// Decodes arbitrary input as a control message or an agent message (chosen by the first
// octet), prints it, and checks that whatever re-encodes decodes back to an equal value.

#include "messages/lgcp/LGCP.h"
#include "messages/mon/MON.h"

#include "asn1/CoderEnv.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <sstream>
#include <vector>

namespace {

// The first input octet modulo 2 picks the entry: even means LGCP, odd means MON.
void const* const types[] = {&LGCP::Message::theInfo, &MON::Message::theInfo};

bool decode(std::vector<char> const& octets, ASN1::AbstractData& value) {
    ASN1::CoderEnv env;
    env.set_encodingRule(ASN1::CoderEnv::per);
    return ASN1::decode(octets.data(), octets.data() + octets.size(), &env, value, true);
}

// What the control server reads of every command.
void readEnvelope(LGCP::Message const& message) {
    // Writing to a volatile variable keeps the compiler from dropping the reads.
    volatile unsigned sink = 0;
    // Optional fields are read after their presence check, as absence is a normal result of
    // decoding.
    if (message.seq_isPresent())
        sink = sink + static_cast<unsigned>(message.get_seq().getValue());
    if (message.slot_isPresent())
        sink = sink + message.get_slot().getValue();
    LGCP::Command const& command = message.get_pdu().get_command();
    if (command.create_isSelected())
        sink = sink + static_cast<unsigned>(command.get_create()
                                                .get_rtp()
                                                .get_codecRTP()
                                                .get_radio()
                                                .get_rx_delay()
                                                .getValue());
    sink = sink + command.get_ioctl().get_translateDTMF().get_digits().size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    if (size == 0)
        return 0;
    void const* type = types[data[0] % std::size(types)];
    // The selector octet is not part of the message. An input of one octet leaves an empty vector,
    // which is still passed to the decoder.
    std::vector<char> const input(data + 1, data + size);

    std::unique_ptr<ASN1::AbstractData> value(ASN1::AbstractData::create(type));
    // Most arbitrary input does not decode; that is an ordinary end of the run, not a finding.
    if (!decode(input, *value))
        return 0;
    if (type == &LGCP::Message::theInfo)
        readEnvelope(static_cast<LGCP::Message const&>(*value));
    std::ostringstream text;
    // The text is thrown away; the point is to run the printing code on every decoded value.
    text << *value;

    ASN1::CoderEnv env;
    env.set_encodingRule(ASN1::CoderEnv::per);
    std::vector<char> encoded;
    // A value that decoded but cannot be encoded again is accepted, so the check below covers
    // re-encodable values.
    if (!ASN1::encode(*value, &env, std::back_inserter(encoded)))
        return 0;
    std::unique_ptr<ASN1::AbstractData> again(ASN1::AbstractData::create(type));
    // The trap aborts the process, which the fuzzer records as a crash together with the input. It
    // fires when the second decoding fails or yields a different value.
    if (!decode(encoded, *again) || again->compare(*value) != 0)
        __builtin_trap();
    return 0;
}
