// VESKGW packets to unit records: the gateway's messages (GW_GET_ID to GW_SERVICE_CMD) that
// the controller hands over in the ASN.1 form, as records for the frame channel to send.
#pragma once

#include "radio/serial/UnitRecord.h"

namespace VESKGW {
class ProtoVeskPacket;
class ProtoVeskPacketPayloadGgsChannelSignalingDigital;
class ProtoVeskPacketPayloadGgsChannelSignalingAnalog;
} // namespace VESKGW

// Writes the header and the payload member of the packet's id into the record, which is not
// cleared first. False, and nothing to send, for an id that is not the gateway's, a payload
// other than the id's alternative, a configuration without a row for its version,
// destination and mode, a refused P1 request, and any packet that would send another
// command than it names (a radio command or state without its parameters, a version 2
// keep-alive without them, a GGS channel whose parameters are not of its type, gain lists
// of different lengths). The header is written in every case.
bool ProtoVeskDecodeASN(VESKGW::ProtoVeskPacket const& packet, s_data_cmd& record);

// The parameters of one GGS channel from its signalling CHOICE: the type when the CHOICE
// holds the alternative named like it (1 dc to 13 dzh1), else 0 and nothing written; a null
// union returns the type unchanged.
unsigned short ProtoVeskDecodeGGSDigitalChannelASN(
    u_ggs_digital_channel* parameters,
    VESKGW::ProtoVeskPacketPayloadGgsChannelSignalingDigital const& channel, unsigned short type);
unsigned short ProtoVeskDecodeGGSAnalogChannelASN(
    u_ggs_analog_channel* parameters,
    VESKGW::ProtoVeskPacketPayloadGgsChannelSignalingAnalog const& channel, unsigned short type);
