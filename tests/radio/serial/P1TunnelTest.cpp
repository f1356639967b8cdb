/*
 * Checks the tunnel that carries P1 client requests and server replies inside bus records. A
 * request goes from its ASN.1 packet through p1_cln_proto_pack into the byte array of a record,
 * and the frame converters then put a length in front of those bytes; replies take the opposite
 * way through p1_srv_proto_unpack. Pack returns the number of bytes or a negative code, unpack
 * returns 0 or a negative code. The last test sends full-size payloads over a whole test bus.
 */
#include "TestBus.h"

#include "messages/veskgw/VESKGW.h"
#include "radio/serial/Dump.h"
#include "radio/serial/P1Tunnel.h"

#include <gtest/gtest.h>

#include <string>

using namespace unitbus_test;

namespace {

// The session has four different bytes, so a wrong byte order shows up in the packed request.
VESKGW::ProtoVeskPacketP1ClientPacket file_start(std::string const& name) {
    VESKGW::ProtoVeskPacketP1ClientPacket packet;
    packet.set_command().setFromInt(P1_CLN_FILE_START);
    packet.set_session(0x01020304);
    auto& start = packet.set_payload().select_p1_cln_file_start();
    start.set_file_size(77);
    start.set_file_name(name);
    return packet;
}

// Element values start at 250 and grow by one, so the seventh, 256, no longer fits a byte.
VESKGW::ProtoVeskPacketP1ClientPacket file_load(unsigned elements) {
    VESKGW::ProtoVeskPacketP1ClientPacket packet;
    packet.set_command().setFromInt(P1_CLN_FILE_LOAD);
    auto& load = packet.set_payload().select_p1_cln_file_load();
    load.set_block_number(3);
    for (unsigned i = 0; i < elements; ++i) {
        ASN1::INTEGER element;
        element.setValue(static_cast<int>(i + 250));
        load.set_block().push_back(element);
    }
    return packet;
}

TEST(P1Tunnel, ClientRequests) {
    s_data_cmd r{};
    // Two bytes of command (0x1002), four of session and four of file size make 10; the empty name
    // adds its terminating zero, giving 11.
    ASSERT_EQ(p1_cln_proto_pack(file_start(""), r), 11);
    EXPECT_EQ(Bytes(r.p1.payload, r.p1.payload + 11),
              (Bytes{0x02, 0x10, 4, 3, 2, 1, 77, 0, 0, 0, 0}));
    // The limit is 1400 bytes: 10 + 1389 + 1 just fits, and one more character is refused with the
    // size reset to 0, so no old length stays in the record.
    EXPECT_EQ(p1_cln_proto_pack(file_start(std::string(1389, 'f')), r), 1400);
    EXPECT_EQ(r.p1.payload_size, 1400);
    EXPECT_EQ(p1_cln_proto_pack(file_start(std::string(1390, 'f')), r), -4);
    EXPECT_EQ(r.p1.payload_size, 0);

    // A block has no terminator, so 1390 elements fit after the 10 leading bytes, one more than
    // the characters of a name.
    ASSERT_EQ(p1_cln_proto_pack(file_load(1390), r), 1400);
    EXPECT_EQ(r.p1.payload[10], 250);
    EXPECT_EQ(r.p1.payload[16], 0); // 256 keeps its low 8 bits
    EXPECT_EQ(p1_cln_proto_pack(file_load(1391), r), -4);

    // A command without data ignores the payload; a file command needs its own.
    VESKGW::ProtoVeskPacketP1ClientPacket end = file_load(2);
    end.set_command().setFromInt(4100);
    // The 6 bytes are command and session alone.
    EXPECT_EQ(p1_cln_proto_pack(end, r), 6);
    VESKGW::ProtoVeskPacketP1ClientPacket wrong = file_start("x");
    wrong.set_payload().select_p1_cln_load_start();
    EXPECT_EQ(p1_cln_proto_pack(wrong, r), -5);
    // The unknown command is reported as -3 although the payload still does not suit a file
    // command, which alone gave -5.
    wrong.set_command().setFromInt(0);
    EXPECT_EQ(p1_cln_proto_pack(wrong, r), -3);
}

// Wraps raw bytes as a received record. The caller must keep them within the payload array, as the
// copy has no limit of its own.
s_data_cmd reply(Bytes const& bytes) {
    s_data_cmd r{};
    r.p1.payload_size = static_cast<s32>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), r.p1.payload);
    return r;
}

TEST(P1Tunnel, ServerReplies) {
    // Bytes 0 to 5 hold command and session, 6 to 9 the result and the acknowledged command 0x1002
    // (4098). What follows is read in two ways: the first two bytes, 0x0010, as a block size, and
    // all four, 0x00200010, as the processed amount, followed by block number 5.
    Bytes const ack = {0x01, 0x20, 9,    0,    0,    0, 2, 0, 0x02,
                       0x10, 0x10, 0x00, 0x20, 0x00, 5, 0, 0, 0};
    struct Case {
        std::size_t size;
        int result;
        bool start, load;
    } const cases[] = {
        {8, -5, false, false}, {10, 0, false, false}, {14, 0, true, false}, {18, 0, true, true}};
    for (auto const& c : cases) {
        VESKGW::ProtoVeskPacketP1ServerPacket packet;
        EXPECT_EQ(p1_srv_proto_unpack(packet, reply(Bytes(ack.begin(), ack.begin() + c.size))),
                  c.result)
            << c.size;
        ASSERT_TRUE(packet.get_payload().p1_srv_ack_isSelected());
        auto const& a = packet.get_payload().get_p1_srv_ack();
        EXPECT_EQ(packet.get_session().getValue(), 9);
        EXPECT_EQ(a.get_result().asInt(), c.size >= 10 ? 2 : 0);
        EXPECT_EQ(a.get_ack_command().asInt(), c.size >= 10 ? 4098 : 0);
        EXPECT_EQ(a.get_payload().p1_file_start_isPresent(), c.start);
        EXPECT_EQ(a.get_payload().p1_file_load_isPresent(), c.load);
        if (c.load) {
            EXPECT_EQ(a.get_payload().get_p1_file_start().get_block_size().getValue(), 0x10);
            EXPECT_EQ(a.get_payload().get_p1_file_load().get_data_processed().getValue(), 0x200010);
            EXPECT_EQ(a.get_payload().get_p1_file_load().get_block_number().getValue(), 5);
        }
    }
    VESKGW::ProtoVeskPacketP1ServerPacket other;
    // An unknown command still leaves command and session readable in the packet; three bytes are
    // too few even for those.
    EXPECT_EQ(p1_srv_proto_unpack(other, reply({1, 0, 7, 0, 0, 0})), -3);
    EXPECT_EQ(other.get_command().asInt(), 1);
    EXPECT_EQ(other.get_session().getValue(), 7);
    EXPECT_EQ(p1_srv_proto_unpack(other, reply({1, 0, 7})), -5);
    // A size the record cannot hold reads no further than its array.
    s_data_cmd big = reply(ack);
    big.p1.payload_size = 100000;
    EXPECT_EQ(p1_srv_proto_unpack(other, big), 0);
}

TEST(P1Tunnel, FramePayload) {
    s_data_cmd r{};
    r.dstAddr = PROTO_ADDR_LGW;
    r.p1.payload_size = 5;
    r.p1.payload[4] = 0x55;
    Wire wire;
    // Two length bytes and five data bytes make 7, padded with a zero to 8. The padding must fit
    // as well, so room for 7 is not enough.
    ASSERT_EQ(transmit(convert_trans_p1_packet, r, wire), 8);
    EXPECT_EQ(wire.payload, (Bytes{5, 0, 0, 0, 0, 0, 0x55, 0}));
    EXPECT_EQ(transmit(convert_trans_p1_packet, r, wire, 7), CONVERT_NOT_ENOUGHT_MEMORY);
    for (s32 size : {-1, 1401}) {
        r.p1.payload_size = size;
        EXPECT_EQ(transmit(convert_trans_p1_packet, r, wire), CONVERT_BAD_PARAM) << size;
    }

    s_data_cmd got{};
    // The length says 5 but four bytes follow; the call fails after the size was stored.
    EXPECT_EQ(receive(convert_recv_p1_packet, {0, 0, 1, {5, 0, 1, 2, 3, 4}}, got),
              CONVERT_NOT_ENOUGHT_PAYLOAD_DATA);
    EXPECT_EQ(got.p1.payload_size, 5);
    // Here length and data agree, 2 + 1534 = 1536, so the refusal comes from the 1400-byte limit,
    // and the size stays 0.
    Bytes huge(1536, 0);
    huge[0] = 1534 & 0xFF;
    huge[1] = 1534 >> 8;
    s_data_cmd refused{};
    EXPECT_EQ(receive(convert_recv_p1_packet, {0, 0, 1, huge}, refused),
              CONVERT_NOT_ENOUGHT_PAYLOAD_DATA);
    EXPECT_EQ(refused.p1.payload_size, 0);
    EXPECT_EQ(receive(convert_recv_p1_packet, {0, 0, 1, {}}, refused),
              CONVERT_NOT_ENOUGHT_PAYLOAD_DATA);
}

TEST(P1Tunnel, RoundTripsThroughTheBus) {
    struct Route {
        u16 id;
        int from, to;
    } const routes[] = {{GW_CLIENT_P1, PROTO_MODE_GATEWAY, PROTO_MODE_ANALOG},
                        {GW_CLIENT_P1, PROTO_MODE_GATEWAY, PROTO_MODE_DIGITAL},
                        {DLI_SERVER_P1, PROTO_MODE_DIGITAL, PROTO_MODE_GATEWAY},
                        {ALI_SERVER_P1, PROTO_MODE_ANALOG, PROTO_MODE_GATEWAY}};
    for (auto const& route : routes) {
        for (u8 version : {PROTO_VERSION_1, PROTO_VERSION_2}) {
            s_data_cmd sent{};
            sent.msgID = route.id;
            sent.stateProtocol = version;
            sent.dstAddr = route.to == PROTO_MODE_ANALOG    ? PROTO_ADDR_ALI
                           : route.to == PROTO_MODE_DIGITAL ? PROTO_ADDR_DLI
                                                            : PROTO_ADDR_LGW;
            // The client packer merely supplies a full payload of 1400 bytes, also for the server
            // ids. It runs after the header fields are set and must leave them alone.
            p1_cln_proto_pack(file_start(std::string(1389, 'q')), sent);
            TestBus bus;
            Records got = bus.send(route.from, route.to, {sent});
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].cmdStatus, 0);
            EXPECT_EQ(got[0].p1.payload_size, 1400);
            static char a[32768], b[32768];
            // Flags 0 leave status and sequence number out of the text, so sent and received
            // records can be compared directly.
            sprintf_data_cmd(a, sizeof a, &sent, 0);
            sprintf_data_cmd(b, sizeof b, &got[0], 0);
            EXPECT_STREQ(a, b);
        }
    }
}

} // namespace
