// Unit records to VESKGW packets: what a line unit sends the gateway (the DLI_ and ALI_
// messages, and the gateway's remote keep-alive) in the ASN.1 form that the control
// protocol's protoVesk alternatives carry.
#pragma once

#include "radio/serial/UnitRecord.h"

namespace VESKGW {
class ProtoVeskPacket;
class ProtoVeskPacketPayloadGgsChannelSignalingDigital;
class ProtoVeskPacketPayloadGgsChannelSignalingAnalog;
} // namespace VESKGW

// Writes the whole packet from the record. False when the record has no packet: an id
// without a payload rule, a code without an alternative (keep-alive or configuration
// combinations, radio state types, information codes, a refused P1 reply) or a number
// that its enumeration cannot carry; such a packet would not encode and is dropped.
bool ProtoVeskEncodeASN(s_data_cmd const& record, VESKGW::ProtoVeskPacket& packet);

// The signalling CHOICE of one GGS channel from its parameters: the alternative named like
// the type (1 dc to 13 dzh1), `none` for any other type; a null pointer leaves the CHOICE
// alone. Returns the type.
unsigned short ProtoVeskEncodeGGSDigitalChannelASN(
    u_ggs_digital_channel const* parameters,
    VESKGW::ProtoVeskPacketPayloadGgsChannelSignalingDigital& channel, unsigned short type);
unsigned short
ProtoVeskEncodeGGSAnalogChannelASN(u_ggs_analog_channel const* parameters,
                                   VESKGW::ProtoVeskPacketPayloadGgsChannelSignalingAnalog& channel,
                                   unsigned short type);
