// Arbitrary bytes as the controller's VESKGW packets: each packet that decodes goes through
// the bridge into a record, and a record the bridge accepts is framed by a gateway channel
// and parsed by the channels of both unit roles, whose records go back through the bridge.

#include "asn1/CoderEnv.h"
#include "messages/veskgw/VESKGW.h"
#include "radio/serial/ProtoChan.h"
#include "radio/serial/ProtoVeskDecodeASN.h"
#include "radio/serial/ProtoVeskEncodeASN.h"

#include <cstddef>
#include <cstdint>

namespace {

struct Bus {
    Bus() {
        for (int role = 0; role < 3; ++role) {
            proto_chan_open(&channels[role], 1);
            channels[role].mode = role;
        }
    }
    ~Bus() {
        for (auto& channel : channels)
            proto_chan_close(&channel);
    }
    s_proto_ctrl channels[3];
};

void send(Bus& bus, s_data_cmd const& record) {
    s_proto_ctrl& gateway = bus.channels[PROTO_MODE_GATEWAY];
    proto_chan_write_output(&gateway, &record, 1);
    u8 frames[4096];
    int n;
    while ((n = proto_chan_read_input(&gateway, frames, sizeof frames)) > 0) {
        for (int role : {PROTO_MODE_ANALOG, PROTO_MODE_DIGITAL, PROTO_MODE_GATEWAY}) {
            s_proto_ctrl& unit = bus.channels[role];
            proto_chan_write_input(&unit, frames, n);
            s_data_cmd got;
            VESKGW::ProtoVeskPacket packet;
            while (proto_chan_read_output(&unit, &got, 1) == 1)
                if (got.cmdStatus == CONVERT_OK)
                    ProtoVeskEncodeASN(got, packet);
        }
    }
    s_data_cmd sent[4];
    while (proto_chan_read_written_output(&gateway, sent, 4) > 0) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ASN1::CoderEnv env = ASN1::PerEnv();
    VESKGW::ProtoVeskPackets packets;
    auto const* begin = reinterpret_cast<char const*>(data);
    if (!ASN1::decode(begin, begin + size, &env, packets, false))
        return 0;
    Bus bus;
    for (auto const& packet : packets.get_packets()) {
        s_data_cmd record{};
        if (ProtoVeskDecodeASN(packet, record))
            send(bus, record);
    }
    return 0;
}
