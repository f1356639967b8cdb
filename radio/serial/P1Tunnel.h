// P1 file-transfer packets tunnelled through the unit bus: client requests from VESKGW
// packets into GW_CLIENT_P1 records, the units' replies from DLI_SERVER_P1 and
// ALI_SERVER_P1 records into VESKGW packets. The frame payload is the packet's size (2)
// and its bytes; the packet starts with command (2) and session (4), little-endian.
#pragma once

#include "radio/serial/UnitBus.h"

namespace VESKGW {
class ProtoVeskPacketP1ClientPacket;
class ProtoVeskPacketP1ServerPacket;
} // namespace VESKGW

enum {
    P1_CLN_LOAD_START = 4097,
    P1_CLN_FILE_START = 4098,
    P1_CLN_FILE_LOAD = 4099,
    P1_CLN_LOAD_COMMIT_FORCE = 4103,
    P1_SRV_ACK = 8193,
};

// The request's length in record.p1 (6 or more); -3 for an unknown command, -4 when it
// does not fit 1400 bytes, -5 when the payload does not match the command. payload_size
// is 0 after a failure.
int p1_cln_proto_pack(const VESKGW::ProtoVeskPacketP1ClientPacket& packet, s_data_cmd& record);
// 0; -5 for a reply too short for its acknowledgement, -3 for a command other than p1-srv-ack.
int p1_srv_proto_unpack(VESKGW::ProtoVeskPacketP1ServerPacket& packet, const s_data_cmd& record);

int convert_recv_p1_packet(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                           u8* payload, int length, s_data_cmd* record);
int convert_trans_p1_packet(const s_proto_transiver_event* row, u16* state, u8* src, u8* dst,
                            u8* payload, int length, s_data_cmd* record);
int sprintf_p1_packet(char* buffer, long size, const s_data_cmd* record, int flags);
