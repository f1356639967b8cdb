/*
 * Pushes serial frames and records through the protocol channels of a TestBus and checks what
 * comes out: decoded records with their status, frame bytes, queue lengths and counters. On the
 * receive side make_frame builds raw bytes, bus.feed hands them to one role's channel and returns
 * the records, and statuses reduces those to cmdStatus, where 0 is success. On the send side
 * records go in through proto_chan_write_output or bus.frame and come back as bytes, with bus.sent
 * giving their outcome. A channel remembers sequence numbers between calls, so the order of calls
 * within a test decides which numbers are accepted.
 */
#include "TestBus.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace unitbus_test;

namespace {

// A frame as a unit would send it; the checksum comes from calc_crc16, which the vectors of
// FrameVectors pin down.
Bytes make_frame(u16 id, u32 seq, u16 state, u8 src, u8 dst, Bytes const& payload = {},
                 int words = -1) {
    Bytes f = {0x2D, 0xAB, 0xE5, 0xE4};
    // The length field counts 16-bit words, so a two-byte payload gives 1. A negative words
    // argument means the length is derived from the payload; any other value is written as it is.
    unsigned const l = words < 0 ? payload.size() / 2 : static_cast<unsigned>(words);
    f.push_back(l & 0xFF);
    f.push_back(l >> 8);
    // Multi-byte fields go out low byte first. The shift binds tighter than the mask, so seq
    // 0x0102 gives 02 01 00 00.
    for (int i = 0; i < 4; ++i)
        f.push_back(seq >> 8 * i & 0xFF);
    f.push_back(id & 0xFF);
    f.push_back(id >> 8);
    f.push_back(state & 0xFF);
    f.push_back(state >> 8);
    f.push_back(src);
    f.push_back(dst);
    f.insert(f.end(), payload.begin(), payload.end());
    // The checksum covers everything before it, marker included. With the two bytes appended
    // below, a frame without payload is 16 + 2 = 18 bytes long.
    u16 const crc = calc_crc16(f.data(), static_cast<int>(f.size()));
    f.push_back(crc & 0xFF);
    f.push_back(crc >> 8);
    return f;
}

// GW_GET_ID from the gateway to the analog unit, version 1.
Bytes get_id(u32 seq) {
    return make_frame(GW_GET_ID, seq, 0, 0x01, 0x08);
}

Bytes operator+(Bytes a, Bytes const& b) {
    // The left operand is a copy, so chained sums such as get_id(1) + get_id(2) leave their parts
    // unchanged.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

s_data_cmd record(u16 id, u8 dst, u8 version = PROTO_VERSION_1) {
    // Value initialisation zeroes the fields not set here, including the channels, the sequence
    // number and the payload.
    s_data_cmd r{};
    r.msgID = id;
    r.srcAddr = 1;
    r.dstAddr = dst;
    r.stateProtocol = version;
    return r;
}

std::vector<int> statuses(Records const& records) {
    std::vector<int> out;
    for (auto const& r : records)
        out.push_back(r.cmdStatus);
    return out;
}

using Statuses = std::vector<int>;

class ProtoChanTest : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so sequence numbers start at 0 every time. The bus
    // has to be declared before the reference that binds to one of its channels.
    TestBus bus;
    s_proto_ctrl& analog = bus[PROTO_MODE_ANALOG];
};

TEST_F(ProtoChanTest, FrameVectors) {
    EXPECT_EQ(bus.frame(PROTO_MODE_GATEWAY, record(GW_GET_ID, PROTO_ADDR_ALI)),
              (Bytes{0x2D, 0xAB, 0xE5, 0xE4, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x10, 0x00,
                     0x00, 0x01, 0x08, 0xF9, 0x65}));

    // The five frames take the numbers 0 to 4, so the next one carries 5 and not 6: the version 1
    // frame above did not advance the version 2 count. The same destination goes out as 8 in
    // version 1 and as 3 in version 2.
    Records five(5, record(GW_GET_ID, PROTO_ADDR_ALI, PROTO_VERSION_2));
    bus.frames(PROTO_MODE_GATEWAY, five);
    s_data_cmd v2 = record(GW_GET_ID, PROTO_ADDR_ALI, PROTO_VERSION_2);
    EXPECT_EQ(bus.frame(PROTO_MODE_GATEWAY, v2),
              (Bytes{0x2D, 0xAB, 0xE5, 0xE4, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01, 0x10, 0x00,
                     0x10, 0x01, 0x03, 0x59, 0x33}));

    // Zero bytes return the start value 0xAAAA, while a null pointer gives 0 even with a length of
    // 4.
    u8 const none = 0;
    EXPECT_EQ(calc_crc16(&none, 0), 0xAAAA);
    EXPECT_EQ(calc_crc16(nullptr, 4), 0);
    // The version takes three bits of the state word, 12 to 14, so bit 15 is ignored: 0xF000 gives
    // 7, not 15.
    EXPECT_EQ(get_protocol_version(0xF000), 7);
}

TEST_F(ProtoChanTest, TwoFramesInOneChunkGiveTwoRecords) {
    Records got = bus.feed(PROTO_MODE_ANALOG, get_id(0) + get_id(1));
    ASSERT_EQ(statuses(got), (Statuses{0, 0}));
    EXPECT_EQ(got[0].msgID, GW_GET_ID);
    EXPECT_EQ(got[1].msgSeqNum, 1u);
}

TEST_F(ProtoChanTest, FrameSplitAtAnyByteIsDecodedOnceWhole) {
    Bytes const whole = get_id(0);
    // Cuts run from 1 to 17, so neither part is empty. Each cut needs a fresh bus, because frame 0
    // would be out of sequence on a channel that has already accepted it.
    for (std::size_t cut = 1; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        TestBus fresh;
        Records first = fresh.feed(PROTO_MODE_ANALOG, Bytes(whole.begin(), whole.begin() + cut));
        // Five bytes or more show the marker, and the frame is reported incomplete.
        EXPECT_EQ(statuses(first), cut > 4 ? Statuses{CONVERT_NOT_ENOUGHT_RAW_DATA} : Statuses{});
        if (!first.empty())
            EXPECT_EQ(first[0].msgID, 0);
        // The channel kept the first part in its buffer; only the remaining bytes are fed, and
        // they complete exactly one record.
        Records rest = fresh.feed(PROTO_MODE_ANALOG, Bytes(whole.begin() + cut, whole.end()));
        ASSERT_EQ(statuses(rest), Statuses{0});
        EXPECT_EQ(rest[0].msgID, GW_GET_ID);
    }
}

TEST_F(ProtoChanTest, GarbageIsSkipped) {
    // The garbage holds the first two marker bytes followed by a 9, so a partial match must be
    // dropped without swallowing the real marker behind it.
    Records got = bus.feed(PROTO_MODE_ANALOG, Bytes{1, 2, 3, 0x2D, 0xAB, 9} + get_id(0));
    EXPECT_EQ(statuses(got), Statuses{0});
    EXPECT_EQ(analog.rx_buffer_len, 0);

    EXPECT_TRUE(bus.feed(PROTO_MODE_ANALOG, Bytes{7, 8, 9}).empty());
    EXPECT_EQ(analog.rx_buffer_len, 3);
    // A marker split over two chunks is still found.
    Bytes const next = get_id(1);
    bus.feed(PROTO_MODE_ANALOG, Bytes(next.begin(), next.begin() + 2));
    EXPECT_EQ(statuses(bus.feed(PROTO_MODE_ANALOG, Bytes(next.begin() + 2, next.end()))),
              Statuses{0});
}

TEST_F(ProtoChanTest, BadChecksumAllowsTheNextSequenceNumber) {
    Bytes damaged = get_id(0);
    // Flipping all bits of the last byte guarantees a checksum mismatch, whatever the correct
    // value was.
    damaged[damaged.size() - 1] ^= 0xFF;
    Records got = bus.feed(PROTO_MODE_ANALOG, damaged);
    ASSERT_EQ(statuses(got), Statuses{CONVERT_BAD_CRC});
    EXPECT_EQ(analog.crc_errors, 1u);
    // The lost frame carried 0; the next one carries 1 and is accepted.
    got = bus.feed(PROTO_MODE_ANALOG, get_id(1));
    ASSERT_EQ(statuses(got), Statuses{0});
    EXPECT_EQ(analog.crc_errors, 0u);
    // Without a checksum failure no gap is allowed.
    EXPECT_EQ(statuses(bus.feed(PROTO_MODE_ANALOG, get_id(3))), Statuses{CONVERT_BAD_SEQNUM});
}

TEST_F(ProtoChanTest, LengthAbove768IsRefusedAndTheFrameBehindDecoded) {
    Bytes bad = get_id(0);
    bad[4] = 769 & 0xFF;
    bad[5] = 769 >> 8;
    // 769 is stored as 01 03. The refused frame must not make the channel wait for 1538 payload
    // bytes, nor use up number 0, which the next frame carries. Its checksum is stale too, yet the
    // length error is the one reported.
    Records got = bus.feed(PROTO_MODE_ANALOG, bad + get_id(0));
    EXPECT_EQ(statuses(got), (Statuses{CONVERT_BAD_LENGHT, 0}));
}

TEST_F(ProtoChanTest, SequenceNumbersAreCheckedPerChannel) {
    EXPECT_EQ(statuses(bus.feed(PROTO_MODE_ANALOG, get_id(7))), Statuses{CONVERT_BAD_SEQNUM});
    // After refusing 7 the channel continues from the number it received, so 8 fits.
    EXPECT_EQ(statuses(bus.feed(PROTO_MODE_ANALOG, get_id(8))), Statuses{0});

    // A second analog channel starts at 0 on its own.
    TestBus other;
    EXPECT_EQ(statuses(other.feed(PROTO_MODE_ANALOG, get_id(0))), Statuses{0});
    // And so does its transmit side.
    EXPECT_EQ(other.frame(PROTO_MODE_GATEWAY, record(GW_GET_ID, PROTO_ADDR_ALI))[6], 0);

    TestBus unchecked(1);
    // With the argument 1 the bus accepts any order: 7 and then 2 both decode.
    EXPECT_EQ(statuses(unchecked.feed(PROTO_MODE_ANALOG, get_id(7) + get_id(2))), (Statuses{0, 0}));
}

TEST_F(ProtoChanTest, FrameForAnotherRoleIsRefusedAndTheFrameBehindDecoded) {
    Bytes const for_digital = make_frame(GW_GET_ID, 0, 0, 0x01, PROTO_ADDR_DLI);
    // Both frames carry number 0, so the refused one must leave the expected number alone.
    Records got = bus.feed(PROTO_MODE_ANALOG, for_digital + get_id(0));
    EXPECT_EQ(statuses(got), (Statuses{CONVERT_BAD_ADDR, 0}));
}

TEST_F(ProtoChanTest, UnknownMessagesAndVersions) {
    // The first frame has an id that the digital unit does not take. The second has a known id,
    // but 0x2000 puts 2 in the version bits, where only 0 and 1 are in use.
    Records got = bus.feed(PROTO_MODE_DIGITAL, make_frame(GW_RAD_RS485_CMD, 0, 0, 1, 4) +
                                                   make_frame(GW_GET_ID, 0, 0x2000, 1, 4));
    EXPECT_EQ(statuses(got), (Statuses{CONVERT_BAD_ID, CONVERT_BAD_ID}));
}

TEST_F(ProtoChanTest, ShortPayloadKeepsTheHeaderAndTheNextFrame) {
    // DLI_SET_ID needs two payload bytes.
    Records got = bus.feed(PROTO_MODE_GATEWAY, make_frame(DLI_SET_ID, 0, 0, 0x34, 1) +
                                                   make_frame(DLI_SET_ID, 1, 0, 0x34, 1, {9, 0}));
    ASSERT_EQ(statuses(got), (Statuses{CONVERT_NOT_ENOUGHT_PAYLOAD_DATA, 0}));
    EXPECT_EQ(got[0].msgID, DLI_SET_ID);
    EXPECT_EQ(got[0].srcAddr, 4);
    EXPECT_EQ(got[0].srcChannel, 3);
    EXPECT_EQ(got[1].id.id, 9);
}

TEST_F(ProtoChanTest, FullReceiveQueueLosesNoFrame) {
    Bytes chunk;
    for (u32 seq = 0; seq < 100; ++seq)
        chunk = chunk + get_id(seq);
    // All 1800 bytes arrive in one call. Frames that find the queue full have to wait as bytes
    // until reading the records makes room.
    proto_chan_write_input(&analog, chunk.data(), static_cast<int>(chunk.size()));
    EXPECT_EQ(analog.rx_queue_len, PROTO_QUEUE_SIZE);
    Records got = bus.received(PROTO_MODE_ANALOG);
    ASSERT_EQ(got.size(), 100u);
    for (u32 seq = 0; seq < 100; ++seq) {
        EXPECT_EQ(got[seq].cmdStatus, 0);
        EXPECT_EQ(got[seq].msgSeqNum, seq);
    }
}

TEST_F(ProtoChanTest, FrameBytesAreHandedOutInPieces) {
    s_proto_ctrl& gateway = bus[PROTO_MODE_GATEWAY];
    s_data_cmd const r = record(GW_GET_ID, PROTO_ADDR_ALI);
    proto_chan_write_output(&gateway, &r, 1);
    Bytes const whole = get_id(0);
    u8 piece[10];
    EXPECT_EQ(proto_chan_read_input(&gateway, piece, 10), 10);
    EXPECT_EQ(Bytes(piece, piece + 10), Bytes(whole.begin(), whole.begin() + 10));
    // Only 8 of the 18 bytes are left, so the call returns fewer than asked for, and the next one
    // returns 0.
    EXPECT_EQ(proto_chan_read_input(&gateway, piece, 10), 8);
    EXPECT_EQ(Bytes(piece, piece + 8), Bytes(whole.begin() + 10, whole.end()));
    EXPECT_EQ(proto_chan_read_input(&gateway, piece, 10), 0);
}

TEST_F(ProtoChanTest, QueuedRecordsGoOutNumberedInOrder) {
    bus.frame(PROTO_MODE_GATEWAY, record(GW_GET_ID, PROTO_ADDR_ALI));
    Bytes frames = bus.frames(PROTO_MODE_GATEWAY, Records(3, record(GW_GET_ID, PROTO_ADDR_ALI)));
    EXPECT_EQ(frames, get_id(1) + get_id(2) + get_id(3));
    Records sent = bus.sent(PROTO_MODE_GATEWAY);
    ASSERT_EQ(sent.size(), 3u);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(sent[i].cmdStatus, 0);
        EXPECT_EQ(sent[i].msgSeqNum, i + 1);
        EXPECT_EQ(sent[i].msgLength, 0u);
    }
    // A payload's length in words.
    s_data_cmd id = record(DLI_SET_ID, PROTO_ADDR_LGW);
    bus.frame(PROTO_MODE_DIGITAL, id);
    EXPECT_EQ(bus.sent(PROTO_MODE_DIGITAL)[0].msgLength, 1u);
}

TEST_F(ProtoChanTest, UnsendableRecordStopsTheConversions) {
    s_proto_ctrl& gateway = bus[PROTO_MODE_GATEWAY];
    Records const records = {record(GW_GET_ID, PROTO_ADDR_ALI, 2),
                             record(GW_GET_ID, PROTO_ADDR_ALI)};
    proto_chan_write_output(&gateway, records.data(), 2);
    u8 out[64];
    // Version 2 is the value after PROTO_VERSION_2 and cannot be encoded. Conversion stops at that
    // record with no bytes produced; the valid record behind it stays queued until the next read.
    EXPECT_EQ(proto_chan_read_input(&gateway, out, sizeof out), 0);
    Records sent = bus.sent(PROTO_MODE_GATEWAY);
    ASSERT_EQ(statuses(sent), Statuses{CONVERT_BAD_ID});
    EXPECT_EQ(sent[0].msgSeqNum, 0u);
    EXPECT_EQ(proto_chan_read_input(&gateway, out, sizeof out), 18);
    EXPECT_EQ(statuses(bus.sent(PROTO_MODE_GATEWAY)), Statuses{0});
}

TEST_F(ProtoChanTest, FullTransmitQueue) {
    s_proto_ctrl& gateway = bus[PROTO_MODE_GATEWAY];
    Records const records(PROTO_QUEUE_SIZE, record(GW_GET_ID, PROTO_ADDR_ALI));
    EXPECT_EQ(proto_chan_write_output(&gateway, records.data(), PROTO_QUEUE_SIZE), 64);
    u8 out[18];
    proto_chan_read_input(&gateway, out, 18);
    // Reading one frame's 18 bytes converts the whole queue: all 64 records count as sent while
    // the other frames wait as bytes.
    EXPECT_EQ(gateway.sent_queue_len, 64);
    EXPECT_EQ(gateway.tx_queue_len, 0);
    proto_chan_write_output(&gateway, records.data(), PROTO_QUEUE_SIZE);
    // The transmit queue is full again, so one more record is not taken and the call returns 0.
    // The writes also emptied the list of sent records.
    EXPECT_EQ(proto_chan_write_output(&gateway, records.data(), 1), 0);
    EXPECT_EQ(gateway.sent_queue_len, 0);
}

TEST_F(ProtoChanTest, FailedChecksChangeNothing) {
    s_data_cmd r{};
    u8 byte = 0;
    s_proto_ctrl closed;
    for (s_proto_ctrl* ch : {static_cast<s_proto_ctrl*>(nullptr), &closed}) {
        EXPECT_EQ(proto_chan_read_output(ch, &r, 1), CONVERT_ERROR);
        EXPECT_EQ(proto_chan_write_output(ch, &r, 1), CONVERT_ERROR);
        EXPECT_EQ(proto_chan_read_input(ch, &byte, 1), CONVERT_ERROR);
        EXPECT_EQ(proto_chan_read_written_output(ch, &r, 1), CONVERT_ERROR);
        // Bytes for a null or unopened channel are reported as 0 taken, not as CONVERT_ERROR like
        // the other four calls.
        EXPECT_EQ(proto_chan_write_input(ch, &byte, 1), 0);
    }
    EXPECT_EQ(proto_chan_read_output(&analog, nullptr, 1), CONVERT_ERROR);
    EXPECT_EQ(proto_chan_write_output(&analog, &r, 0), CONVERT_ERROR);
    EXPECT_EQ(proto_chan_read_input(&analog, &byte, -1), CONVERT_ERROR);
    EXPECT_EQ(proto_chan_read_written_output(&analog, &r, 0), CONVERT_ERROR);
}

TEST_F(ProtoChanTest, ReopenReleasesAndResets) {
    bus.feed(PROTO_MODE_ANALOG, get_id(0));
    proto_chan_open(&analog, 0);
    EXPECT_EQ(analog.mode, PROTO_MODE_GATEWAY);
    // Opening sets the gateway role, so the analog role has to be restored before the channel
    // accepts frames addressed to it.
    analog.mode = PROTO_MODE_ANALOG;
    // The counters started again with the new buffers.
    EXPECT_EQ(statuses(bus.feed(PROTO_MODE_ANALOG, get_id(0))), Statuses{0});
}

TEST(ProtoPacketKind, ByTopNibble) {
    s_data_cmd r{};
    struct Case {
        u16 id;
        int gw, dli, ali;
    } const cases[] = {
        {GW_GET_ID, 1, 0, 0}, {DLI_SET_ID, 0, 1, 0}, {ALI_SERVER_P1, 0, 0, 1}, {0x4000, 0, 0, 0}};
    for (auto const& c : cases) {
        r.msgID = c.id;
        EXPECT_EQ(proto_packet_is_gw_packet(&r), c.gw) << c.id;
        EXPECT_EQ(proto_packet_is_dli_packet(&r), c.dli) << c.id;
        EXPECT_EQ(proto_packet_is_ali_packet(&r), c.ali) << c.id;
    }
    EXPECT_EQ(proto_packet_is_gw_packet(nullptr), 0);
}

} // namespace
