/*
 * Checks that serial configuration records survive conversion to bytes and back, that malformed
 * input is refused with the right code, and that text dumps stay within their arrays. The fill
 * helpers and member() build a record for one unit kind, mode and version; the round-trip test
 * pushes it through a TestBus from one end to another and compares the result. The remaining tests
 * mostly call a single converter directly, through transmit() to look at payload bytes or through
 * receive() to feed in handwritten ones. Those handwritten payloads also show the layouts: counts
 * and lengths come before the data they describe, and multi-byte numbers are little-endian.
 */
#include "TestBus.h"

#include "radio/serial/AnalogConfig.h"
#include "radio/serial/DigitalConfig.h"
#include "radio/serial/Dump.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

using namespace unitbus_test;

namespace {

enum { G = PROTO_MODE_GATEWAY, A = PROTO_MODE_ANALOG, D = PROTO_MODE_DIGITAL };

// Builds a record with only its header set. The value-initialised r leaves every configuration
// field zero, and the byte-exact expectations in Vectors depend on that.
s_data_cmd config(u16 id, u8 mode, u8 version, u8 dst) {
    s_data_cmd r{};
    r.msgID = id;
    r.stateMode = mode;
    r.stateProtocol = version;
    r.dstAddr = dst;
    r.srcAddr = 3;
    r.srcChannel = 1;
    return r;
}

// Parameters of a GGS type as a unit would send them: decoded from random bytes.
template <typename Union, typename Decode>
void parameters(Union& channel, int type, Decode decode, std::mt19937& random) {
    // Going through the decoder yields only values that the wire format can express. Random bytes
    // written straight into the union could hold values that are lost in encoding, and the round
    // trip would then differ for no good reason.
    u8 body[32];
    for (auto& byte : body)
        byte = static_cast<u8>(random());
    decode(&channel, type, body, sizeof body);
}

void fill_ra(s_ra_config& c) {
    c.channels_count = 1;
    // The 57600 here is the baud rate that ConfigurationForNoUnitIsNotSent looks for in the dump
    // text, so change both together.
    c.channels[0] = {0x1234, 7, 1, 0, 1, {57600, 3, 2, 1, 2}};
    c.gains_count = 3;
    // The two rows get separate ranges, 1 to 3 and 0x80 to 0x82, so a converter that swaps rows or
    // mixes up the order within a pair is caught by the comparison.
    for (int i = 0; i < 3; ++i) {
        c.gain[0][i] = static_cast<u8>(i + 1);
        c.gain[1][i] = static_cast<u8>(0x80 + i);
    }
    c.pattern_size = 5;
    std::memcpy(c.pattern, "\x01\x02\x03\x04\x05", 5);
}

void fill_ra_v2(s_ra_v2_config& c) {
    // Two channels are counted but only the first is enabled. The second must stay all zero,
    // because nothing of a disabled channel is carried that could restore other values.
    c.channels_count = 2;
    auto& ch = c.channels[0];
    ch.enable = 1;
    ch.flag_wire = 1;
    ch.flag_agc2_rx_state = 1;
    ch.gains_count = 2;
    ch.gain[0][1] = 9;
    ch.gain[1][1] = 10;
    ch.pattern_size = 4;
    std::memcpy(ch.pattern, "\xAA\xBB\xCC\xDD", 4);
    ch.uart_config = {9600, 4, 0, 1, 0};
}

void fill_rd(s_rd_config& c) {
    c.channels_count = 1;
    auto& ch = c.channels[0];
    ch.radio_type = 2;
    ch.radio_conn = 3;
    ch.rc_state = 4;
    ch.radio_call = 5;
    ch.flag_ptt_prio = 1;
    ch.flag_agc_rx = 1;
    ch.snr = 12.5f;
    // 100000 does not fit in 16 bits, so a delay that is narrowed on the way shows up as a
    // difference.
    ch.delay_rx = 100000;
    ch.delay_tx = 7;
    ch.vad_timeout = 300;
    ch.vad_window = 20;
    ch.vad_det_level = 9;
    // Negative levels check that the sign survives the trip through unsigned bytes.
    ch.signal_level = -12;
    ch.detector_level = -40;
    // Both line entries are filled although only one channel is counted: the line block is sent
    // whole, whatever the channel count.
    c.line_config[0] = {1, 0.5f};
    c.line_config[1] = {0, -1.25f};
}

void fill_rd_v2(s_rd_v2_config& c) {
    c.channels_count = 2;
    // Channel 0 stays disabled and channel 1 carries the data, so the receiver must keep the
    // position of an entry that follows an empty one.
    auto& ch = c.channels[1];
    ch.enable = 1;
    ch.flag_ng = 1;
    ch.flag_rc_mode = 1;
    ch.snr = 3.25f;
    ch.delay_rx = 1;
    ch.delay_tx = 2;
    ch.radio_call = 3;
    ch.rc_state = 4;
    ch.detector_level = -5;
    ch.signal_level = 6;
    ch.gain_tx = 7;
    ch.gain_rx = 8;
    ch.gain_sh = 9;
    c.line_config[1] = {1, 0.75f};
}

void fill_dcon(s_dcon_dig_config& c) {
    // The middle channel keeps type 0 between two channels of type 1, which exposes any shift
    // between neighbours.
    c.channels_count = 3;
    c.channels[0].type_signal = 1;
    c.channels[2].type_signal = 1;
}

// The configuration members of one unit kind, mode and version, GGS channels of the types.
s_data_cmd member(bool analog, u8 mode, u8 version, int type0, int type1, std::mt19937& random) {
    // Exactly one configuration is filled, picked by the branches below. The message id and
    // addresses stay zero for the caller to set, and type0 and type1 matter only in the GGS
    // branches.
    s_data_cmd r{};
    r.stateMode = mode;
    r.stateProtocol = version;
    auto analog_params = [&](u_ggs_analog_channel& c, int type) {
        parameters(c, type, recv_u_ggs_channel_analog, random);
    };
    auto digital_params = [&](u_ggs_digital_channel& c, int type) {
        parameters(c, type, recv_u_ggs_channel_digital, random);
    };
    bool const v2 = version == PROTO_VERSION_2;
    if (analog && mode == PROTO_STATE_RADIO && !v2) {
        fill_ra(r.ra_config);
    } else if (analog && mode == PROTO_STATE_RADIO) {
        fill_ra_v2(r.ra_v2_config);
    } else if (analog && !v2) {
        auto& c = r.ga_config;
        c.channels_count = 2;
        c.wire = 1;
        c.channels[0].ggs_type_call = static_cast<u16>(type0);
        c.channels[1].ggs_type_call = static_cast<u16>(type1);
        analog_params(c.channels[0].channel, type0);
        analog_params(c.channels[1].channel, type1);
        // 11 gain pairs and 64 pattern bytes are the largest counts accepted;
        // CallerCountsAboveCapacityAreRefused uses 12 and 65. Only the last element of each array
        // is set, so a copy that stops one short is noticed.
        c.gains_count = 11;
        c.gain[1][10] = 0x55;
        c.pattern_size = 64;
        c.pattern[63] = 0x66;
    } else if (analog) {
        auto& c = r.ga_v2_config;
        c.channels_count = 2;
        for (int i = 0; i < 2; ++i) {
            auto& ch = c.channels[i];
            ch.enable = 1;
            ch.wire = static_cast<u8>(i);
            ch.ggs_type_call = static_cast<u16>(i ? type1 : type0);
            analog_params(ch.channel, ch.ggs_type_call);
            // The channels get different gain counts, 1 and 2, so their entries differ in length
            // and the second is found only if the first one's length is right.
            ch.gains_count = static_cast<u8>(i + 1);
            ch.gain[0][0] = 0x11;
            ch.pattern_size = 64;
            ch.pattern[i] = 0x22;
        }
    } else if (mode == PROTO_STATE_DCON) {
        fill_dcon(r.dcon_dig_config);
    } else if (mode == PROTO_STATE_RADIO && !v2) {
        fill_rd(r.rd_config);
    } else if (mode == PROTO_STATE_RADIO) {
        fill_rd_v2(r.rd_v2_config);
    } else if (!v2) {
        auto& c = r.gd_config;
        c.channels_count = 2;
        c.wire = 3;
        c.channels[0].ggs_type_call = static_cast<u16>(type0);
        c.channels[1].ggs_type_call = static_cast<u16>(type1);
        digital_params(c.channels[0].channel, type0);
        digital_params(c.channels[1].channel, type1);
        c.line_config[0] = {1, 2.5f};
    } else {
        auto& c = r.gd_v2_config;
        c.channels_count = 2;
        for (int i = 0; i < 2; ++i) {
            auto& ch = c.channels[i];
            // Channel 0 is always enabled, channel 1 only for an odd type1: 6 leaves it disabled,
            // 7 enables it. This mixes full and empty entries over the run of types.
            ch.enable = i == 0 || type1 % 2;
            ch.wire = 1;
            ch.ggs_type_call = static_cast<u16>(i ? type1 : type0);
            digital_params(ch.channel, ch.ggs_type_call);
            ch.gain_rx = 4;
            ch.gain_tx = static_cast<u8>(type0);
            // A disabled channel travels as its length byte alone.
            if (!ch.enable)
                ch = s_v2_ggs_channel_digital_config();
        }
        c.line_config[1] = {1, 0.125f};
    }
    return r;
}

TEST(Config, EveryMemberRoundTripsThroughTheBus) {
    // The fixed seed makes the parameter bytes the same on every run, so a failing type can be
    // reproduced.
    std::mt19937 random(11);
    struct Route {
        u16 id;
        int from, to;
        u8 dst;
        bool analog;
    } const routes[] = {
        {GW_SET_CONFIG, G, A, PROTO_ADDR_ALI, true},
        {GW_SET_CONFIG, G, D, PROTO_ADDR_DLI, false},
        {ALI_SET_CONFIG, A, G, PROTO_ADDR_LGW, true},
        {DLI_SET_CONFIG, D, G, PROTO_ADDR_LGW, false},
    };
    for (auto const& route : routes) {
        for (u8 version : {PROTO_VERSION_1, PROTO_VERSION_2}) {
            for (u8 mode : {PROTO_STATE_RADIO, PROTO_STATE_GGS, PROTO_STATE_DCON}) {
                // Analog units have no DCON configuration; their converters answer mode 3 with
                // CONVERT_BAD_MODE. member() would also fall through to its GGS branch here.
                if (route.analog && mode == PROTO_STATE_DCON)
                    continue;
                bool const ggs = mode == PROTO_STATE_GGS;
                // Only GGS configurations depend on the type, so the other modes run once.
                for (int type = 0; type < (ggs ? GGS_TYPE_LIMIT : 1); ++type) {
                    // std::hex stays in force for the rest of the message, so the type is printed
                    // in hexadecimal too: type 10 appears as "a".
                    SCOPED_TRACE(testing::Message()
                                 << std::hex << route.id << " version code " << int(version)
                                 << " mode " << int(mode) << " type " << type);
                    // Channel 1 uses the type five further on, wrapping at the limit. Over the
                    // whole loop each type is therefore tried in both channel positions.
                    s_data_cmd sent = member(route.analog, mode, version, type,
                                             (type + 5) % GGS_TYPE_LIMIT, random);
                    sent.msgID = route.id;
                    sent.dstAddr = route.dst;
                    sent.srcAddr = 2;
                    // A new bus for each case keeps records of an earlier case out of the result.
                    TestBus bus;
                    Records got = bus.send(route.from, route.to, {sent});
                    // This must be an ASSERT, since the lines below read got[0].
                    ASSERT_EQ(got.size(), 1u);
                    EXPECT_EQ(got[0].cmdStatus, 0);
                    EXPECT_EQ(cmp_data_cmd(&sent, &got[0]), 0);
                }
            }
        }
    }
}

TEST(Config, Vectors) {
    s_data_cmd r = config(DLI_SET_CONFIG, PROTO_STATE_RADIO, PROTO_VERSION_2, PROTO_ADDR_LGW);
    r.rd_v2_config.channels_count = 1;
    r.rd_v2_config.channels[0].enable = 1;
    r.rd_v2_config.line_config[0].line_echo_threshold = 0.5f;
    Wire wire;
    // One count byte, one length byte and the 30-byte entry put the line block at offset 32. Its 9
    // bytes bring the total to 41, and a zero byte pads it to the even size 42.
    ASSERT_EQ(transmit(convert_trans_v2_digital_config, r, wire), 42);
    // 0.5f is 0x3F000000, sent low byte first.
    EXPECT_EQ(Bytes(wire.payload.begin() + 32, wire.payload.begin() + 36),
              (Bytes{0x00, 0x00, 0x00, 0x3F}));
    EXPECT_EQ(wire.payload[1], 30);
    EXPECT_EQ(wire.payload[41], 0);
    r.rd_v2_config.channels_count = 2;
    r.rd_v2_config.channels[0].enable = 0;
    // Both channels are now disabled, so each is a lone length byte: 1 + 1 + 1 + 9 = 12, already
    // even and without padding.
    EXPECT_EQ(transmit(convert_trans_v2_digital_config, r, wire), 12);
    // The room is checked against a fixed minimum before anything is written, so 71 bytes are
    // refused although the result would need only 12.
    EXPECT_EQ(transmit(convert_trans_v2_digital_config, r, wire, 71), CONVERT_NOT_ENOUGHT_MEMORY);
    // The line block is given the room beyond the minimum.
    EXPECT_EQ(transmit(convert_trans_v2_digital_config, r, wire, 80), CONVERT_ERROR);

    s_data_cmd ra = config(ALI_SET_CONFIG, PROTO_STATE_RADIO, PROTO_VERSION_1, PROTO_ADDR_LGW);
    ra.ra_config.channels_count = 1;
    // The value 5 must go out as the single bit 0x04 and not spill into neighbouring flags; the
    // first payload byte below shows this.
    ra.ra_config.channels[0].flag_mixer_doc_state = 5;
    ra.ra_config.channels[0].uart_config.baud = 0x01020304;
    // Seven fixed bytes and eight UART bytes make 15, padded to 16. The baud rate starts at offset
    // 7, low byte first.
    ASSERT_EQ(transmit(convert_trans_analog_config, ra, wire), 16);
    EXPECT_EQ(wire.payload, (Bytes{0x04, 0, 0, 0, 0, 0, 0, 4, 3, 2, 1, 0, 0, 0, 0, 0}));

    s_data_cmd ga = config(ALI_SET_CONFIG, PROTO_STATE_GGS, PROTO_VERSION_2, PROTO_ADDR_LGW);
    // Again the minimum counts, not the real size: 213 bytes of room are demanded even though an
    // empty configuration takes one count byte and one padding byte.
    EXPECT_EQ(transmit(convert_trans_v2_analog_config, ga, wire, 212), CONVERT_NOT_ENOUGHT_MEMORY);
    EXPECT_EQ(transmit(convert_trans_v2_analog_config, ga, wire, 213), 2);
}

TEST(Config, ConfigurationForNoUnitIsNotSent) {
    TestBus bus;
    // A gateway's configuration is laid out for the analog or digital unit it is addressed to.
    // PROTO_ADDR_LGW is neither, so there is no layout to choose.
    s_data_cmd r = config(GW_SET_CONFIG, PROTO_STATE_RADIO, PROTO_VERSION_1, PROTO_ADDR_LGW);
    EXPECT_TRUE(bus.frame(G, r).empty());
    // No bytes leave, but the sender still gets the record back with an error status, so the
    // refusal is not silent.
    Records sent = bus.sent(G);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].cmdStatus, CONVERT_BAD_PARAM);
    char a[4096], b[4096];
    EXPECT_EQ(sprintf_config(a, sizeof a, &r, 0), sprintf_dummy(b, sizeof b, &r, 0));

    // Changing the destination alone is enough to steer the same record to the analog dump.
    r.dstAddr = PROTO_ADDR_ALI;
    fill_ra(r.ra_config);
    int const n = sprintf_config(a, sizeof a, &r, 3);
    EXPECT_EQ(n, sprintf_analog_config(b, sizeof b, &r, 3));
    EXPECT_STREQ(a, b);
    EXPECT_NE(std::string(a).find(".ra_config.channels[0].uart_config.baud: 57600,\n"),
              std::string::npos);
}

// One table row for the receive tests. mode and version are the raw codes that the tests pack into
// the header word as version << 12 | mode << 8, so mode 2 with version 1 gives 0x1200.
struct Received {
    proto_convert convert;
    u8 mode;
    u8 version;
    Bytes payload;
    int result;
};

// 40 bytes is the shortest version 1 digital radio payload accepted; the row with 39 is refused.
const Bytes rd_block(40, 0);

// The left operand is taken by value, so appending changes a copy and shared pieces such as ra can
// be reused in several rows.
Bytes operator+(Bytes a, Bytes const& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(Config, ReceiveEdges) {
    // The seven fixed bytes of a version 1 analog radio payload, with gain count and pattern size
    // both zero at offsets 5 and 6.
    Bytes const ra = {0x07, 1, 0, 2, 0, 0, 0};
    // 0x80, 0x25 is 0x2580, or 9600 baud.
    Bytes const uart = {0x80, 0x25, 0, 0, 3, 0, 0, 2};
    // The UART block at the end of an analog radio payload is optional: the payload is accepted
    // with all 8 of its bytes, with 7 or with none. The digital line block is mandatory, and one
    // missing byte refuses the payload. Short version 2 entries are also treated differently by
    // mode: radio skips them, while GGS refuses the whole payload.
    Received const cases[] = {
        {convert_recv_analog_config, 1, 0, Bytes(5, 0), CONVERT_NOT_ENOUGHT_PAYLOAD_DATA},
        {convert_recv_analog_config, 1, 0, ra, 0},
        {convert_recv_analog_config, 1, 0, ra + uart, 0},
        {convert_recv_analog_config, 1, 0, ra + Bytes(7, 1), 0},
        {convert_recv_analog_config, 3, 0, ra, CONVERT_BAD_MODE},
        {convert_recv_v2_analog_config, 3, 1, ra, CONVERT_BAD_MODE},
        {convert_recv_digital_config, 1, 0, Bytes(39, 0), CONVERT_NOT_ENOUGHT_PAYLOAD_DATA},
        {convert_recv_digital_config, 1, 0, rd_block, 0},
        // gd_config: one dc channel, then 8 of the line block's 9 bytes.
        {convert_recv_digital_config, 2, 0, Bytes{1, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0} + Bytes(8, 0),
         CONVERT_NOT_ENOUGHT_PAYLOAD_DATA},
        {convert_recv_digital_config, 2, 0, Bytes{1, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0} + Bytes(9, 0),
         0},
        {convert_recv_digital_config, 3, 0, Bytes{1, 2, 0, 0}, CONVERT_BAD_PARAM},
        {convert_recv_v2_digital_config, 3, 1, Bytes{2, 1, 0, 0, 0, 0, 0}, 0},
        {convert_recv_digital_config, 4, 0, rd_block, CONVERT_BAD_MODE},
        // rd_v2_config: a short entry leaves its channel disabled and is skipped whole.
        {convert_recv_v2_digital_config, 1, 1, Bytes{2, 3, 9, 9, 9, 0} + Bytes(9, 0), 0},
        {convert_recv_v2_digital_config, 1, 1, Bytes{1, 0} + Bytes(8, 0),
         CONVERT_NOT_ENOUGHT_PAYLOAD_DATA},
        // gd_v2_config: entries of 1 to 5 bytes are refused.
        {convert_recv_v2_digital_config, 2, 1, Bytes{1, 5, 0, 0, 0, 0, 0} + Bytes(9, 0),
         CONVERT_NOT_ENOUGHT_PAYLOAD_DATA},
        {convert_recv_v2_analog_config, 2, 1, Bytes{1, 3, 0, 0, 0},
         CONVERT_NOT_ENOUGHT_PAYLOAD_DATA},
        {convert_recv_v2_analog_config, 1, 1, Bytes{2, 5, 1, 1, 1, 1, 1, 0}, 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " v" << int(c.version)
                                        << " size " << c.payload.size());
        s_data_cmd r{};
        EXPECT_EQ(receive(c.convert,
                          {static_cast<u16>(c.version << 12 | c.mode << 8), 0, 0, c.payload}, r),
                  c.result);
    }
}

TEST(Config, ReceivedFields) {
    s_data_cmd r{};
    // A leftover value that the payload below does not overwrite, as it has no UART block. The
    // receiver has to clear it, which the last check on this payload confirms.
    r.ra_config.channels[0].uart_config.baud = 99;
    // One gain pair (5, 6) follows its count at offset 5, which moves the pattern size to offset 8
    // and the single pattern byte to offset 9.
    Bytes const ra = {0x07, 1, 0, 2, 0, 1, 5, 6, 1, 0xAB};
    ASSERT_EQ(receive(convert_recv_analog_config, {0x0100, 0, 0, ra}, r), 0);
    EXPECT_EQ(r.ra_config.channels_count, 1);
    EXPECT_EQ(r.ra_config.channels[0].flag_mixer_doc_state, 1);
    EXPECT_EQ(r.ra_config.channels[0].radio_conn, 2);
    EXPECT_EQ(r.ra_config.gain[1][0], 6);
    EXPECT_EQ(r.ra_config.pattern[0], 0xAB);
    EXPECT_EQ(r.ra_config.channels[0].uart_config.baud, 0u);

    // A DCON type outside none and ats-qsig is kept for the caller to see.
    ASSERT_EQ(receive(convert_recv_digital_config, {0x0300, 0, 0, {1, 2, 0, 0}}, r),
              CONVERT_BAD_PARAM);
    EXPECT_EQ(r.dcon_dig_config.channels[0].type_signal, 2);

    // ga_v2_config: gains that do not fit the entry leave it disabled but keep the rest, and
    // the next entry starts right after the entry.
    Bytes const ga = {2, 7, 1, 1, 0, 1, 0x03, 2, 0, 7, 0, 1, 0, 1, 0x01, 0, 0, 0};
    // After the count 2, the first entry has 7 bytes: wire 1, type 1 in two bytes, parameter
    // length 1, parameter 0x03, gain count 2 and one byte more. Two gain pairs need four bytes, so
    // they do not fit. The second entry starts at offset 9 with its own length 7, and the final
    // zero is padding.
    ASSERT_EQ(receive(convert_recv_v2_analog_config, {0x1200, 0, 0, ga}, r), 0);
    auto const& first = r.ga_v2_config.channels[0];
    // Only the enable flag tells the caller that this entry was incomplete; the call itself
    // returned 0 and the fields read before the gains remain set.
    EXPECT_EQ(first.enable, 0);
    EXPECT_EQ(first.wire, 1);
    EXPECT_EQ(first.ggs_type_call, 1);
    EXPECT_EQ(first.gains_count, 2);
    EXPECT_EQ(first.channel.dc.ggs_mode, 1);
    auto const& second = r.ga_v2_config.channels[1];
    EXPECT_EQ(second.enable, 1);
    EXPECT_EQ(second.wire, 0);
    EXPECT_EQ(second.ggs_type_call, 1);
    EXPECT_EQ(second.channel.dc.flag_agc_state, 1);
}

TEST(Config, HostilePayloadsAreRefused) {
    // Each row claims more than can be held or was sent. Where 255 is followed by hundreds of
    // bytes, the payload is long enough that checking only the remaining length would not be
    // enough in every row; the array capacity has to be checked as well. Other rows put the excess
    // inside an entry whose own length is right, such as a parameter length of 250 in a 6-byte
    // entry. The last row is well formed in its lengths and fails only because type 14 is not
    // accepted.
    Received const cases[] = {
        {convert_recv_analog_config, 2, 0, Bytes{255, 0} + Bytes(800, 0),
         CONVERT_NOT_ENOUGHT_PAYLOAD_DATA},
        {convert_recv_analog_config, 2, 0, Bytes{0, 0, 255} + Bytes(600, 0),
         CONVERT_NOT_ENOUGHT_PAYLOAD_DATA},
        {convert_recv_analog_config, 1, 0, Bytes{0, 0, 0, 0, 0, 0, 255} + Bytes(300, 0),
         CONVERT_NOT_ENOUGHT_PAYLOAD_DATA},
        {convert_recv_analog_config, 2, 0, Bytes{1, 0, 1, 0, 200, 0},
         CONVERT_NOT_ENOUGHT_PAYLOAD_DATA},
        {convert_recv_v2_analog_config, 1, 1, Bytes{255} + Bytes(300, 0),
         CONVERT_NOT_ENOUGHT_PAYLOAD_DATA},
        {convert_recv_v2_analog_config, 1, 1, Bytes{1, 200, 0}, CONVERT_NOT_ENOUGHT_PAYLOAD_DATA},
        {convert_recv_v2_analog_config, 1, 1, Bytes{1, 11, 0, 255} + Bytes(9, 0),
         CONVERT_NOT_ENOUGHT_PAYLOAD_DATA},
        {convert_recv_v2_analog_config, 2, 1, Bytes{1, 6, 0, 1, 0, 250, 0, 0},
         CONVERT_NOT_ENOUGHT_PAYLOAD_DATA},
        {convert_recv_v2_analog_config, 2, 1, Bytes{1, 7, 0, 1, 0, 1, 0, 255, 0},
         CONVERT_NOT_ENOUGHT_PAYLOAD_DATA},
        {convert_recv_digital_config, 2, 0, Bytes{255, 0} + Bytes(800, 0),
         CONVERT_NOT_ENOUGHT_PAYLOAD_DATA},
        {convert_recv_digital_config, 3, 0, Bytes{255} + Bytes(800, 0),
         CONVERT_NOT_ENOUGHT_PAYLOAD_DATA},
        {convert_recv_digital_config, 3, 0, Bytes{1, 0, 0, 9}, CONVERT_NOT_ENOUGHT_PAYLOAD_DATA},
        {convert_recv_v2_digital_config, 1, 1, Bytes{255} + Bytes(800, 0),
         CONVERT_NOT_ENOUGHT_PAYLOAD_DATA},
        {convert_recv_v2_digital_config, 1, 1, Bytes{1, 250} + Bytes(30, 0),
         CONVERT_NOT_ENOUGHT_PAYLOAD_DATA},
        {convert_recv_v2_digital_config, 2, 1, Bytes{1, 6, 0, 1, 0, 9, 0, 0} + Bytes(9, 0),
         CONVERT_NOT_ENOUGHT_PAYLOAD_DATA},
        {convert_recv_v2_digital_config, 2, 1, Bytes{1, 6, 0, 14, 0, 0, 0, 0} + Bytes(9, 0),
         CONVERT_BAD_PARAM},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " v" << int(c.version)
                                        << " size " << c.payload.size());
        s_data_cmd r{};
        EXPECT_EQ(receive(c.convert,
                          {static_cast<u16>(c.version << 12 | c.mode << 8), 0, 0, c.payload}, r),
                  c.result);
        // 3 is the largest channel count used by any configuration here, the DCON one. A refused
        // count such as 255 must not stay in the record, where later code could loop over it.
        EXPECT_LE(r.ga_config.channels_count, 3);
    }
}

TEST(Config, CallerCountsAboveCapacityAreRefused) {
    // spoil makes one change to an otherwise zero record, so the refusal can be traced to that
    // value. The lambdas capture nothing, which lets them convert to a plain function pointer.
    struct Case {
        proto_convert convert;
        u8 mode;
        u8 version;
        void (*spoil)(s_data_cmd&);
    } const cases[] = {
        {convert_trans_analog_config, 2, 0, [](s_data_cmd& r) { r.ga_config.channels_count = 3; }},
        {convert_trans_analog_config, 1, 0, [](s_data_cmd& r) { r.ra_config.gains_count = 12; }},
        {convert_trans_analog_config, 2, 0, [](s_data_cmd& r) { r.ga_config.pattern_size = 65; }},
        {convert_trans_v2_analog_config, 1, 1,
         [](s_data_cmd& r) {
             r.ra_v2_config.channels_count = 1;
             // The channel is enabled by its first member; the 3 is the value out of range, one
             // above the count of 2 that fill_ra_v2 sends successfully.
             r.ra_v2_config.channels[0] = {1, 0, 0, 0, 0, 3, {}, 0, {}, {}};
         }},
        {convert_trans_v2_analog_config, 2, 1,
         [](s_data_cmd& r) { r.ga_v2_config.channels_count = 200; }},
        {convert_trans_digital_config, 2, 0, [](s_data_cmd& r) { r.gd_config.channels_count = 3; }},
        {convert_trans_digital_config, 3, 0,
         [](s_data_cmd& r) { r.dcon_dig_config.channels_count = 4; }},
        {convert_trans_digital_config, 3, 0,
         [](s_data_cmd& r) {
             r.dcon_dig_config.channels_count = 2;
             // Type 2 is refused when sending just as it is when receiving.
             r.dcon_dig_config.channels[0].type_signal = 2;
         }},
        {convert_trans_v2_digital_config, 1, 1,
         [](s_data_cmd& r) { r.rd_v2_config.channels_count = 3; }},
        {convert_trans_v2_digital_config, 2, 1,
         [](s_data_cmd& r) {
             r.gd_v2_config.channels_count = 1;
             // Without this the channel would be sent as a bare length byte and its type would not
             // matter.
             r.gd_v2_config.channels[0].enable = 1;
             r.gd_v2_config.channels[0].ggs_type_call = 14;
         }},
    };
    for (auto const& c : cases) {
        s_data_cmd r = config(ALI_SET_CONFIG, c.mode, c.version, PROTO_ADDR_LGW);
        c.spoil(r);
        Wire wire;
        EXPECT_EQ(transmit(c.convert, r, wire), CONVERT_BAD_PARAM) << int(c.mode);
        char text[16384];
        // The dumps also have to cope with records that the converters refuse, so they run on the
        // spoiled record with one more count far above its array.
        r.ga_config.gains_count = 255;
        EXPECT_GT(sprintf_analog_config(text, sizeof text, &r, 0), 0);
        EXPECT_GT(sprintf_digital_config(text, sizeof text, &r, 0), 0);
    }
}

TEST(Config, DumpsStopAtCapacity) {
    s_data_cmd r = config(ALI_SET_CONFIG, PROTO_STATE_GGS, PROTO_VERSION_1, PROTO_ADDR_LGW);
    // All three counts exceed their arrays, and the dump must stop at the array sizes: 2 channels,
    // 11 gain pairs and 64 pattern bytes. The checks below look for the last valid index and for
    // the absence of the next.
    r.ga_config.channels_count = 255;
    r.ga_config.gains_count = 255;
    r.ga_config.pattern_size = 255;
    char text[16384];
    sprintf_analog_config(text, sizeof text, &r, 0);
    std::string const s = text;
    EXPECT_NE(s.find(".ga_config.channels[1].ggs_type_call"), std::string::npos);
    EXPECT_EQ(s.find(".ga_config.channels[2]"), std::string::npos);
    EXPECT_NE(s.find("[10] : 0x00 0x00,\n"), std::string::npos);
    EXPECT_EQ(s.find("[11] : 0x00 0x00,\n"), std::string::npos);
    EXPECT_NE(s.find("[63] : 0x00,\n"), std::string::npos);
    EXPECT_EQ(s.find("[64] : 0x00,\n"), std::string::npos);

    // The channel count is zero here, yet both line entries must be printed, since they do not
    // depend on it.
    s_data_cmd d = config(DLI_SET_CONFIG, PROTO_STATE_GGS, PROTO_VERSION_1, PROTO_ADDR_LGW);
    sprintf_digital_config(text, sizeof text, &d, 0);
    EXPECT_NE(std::string(text).find(".gd_config.line_config[1].line_control: 0,\n"),
              std::string::npos);
}

} // namespace
