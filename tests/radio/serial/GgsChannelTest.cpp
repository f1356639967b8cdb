/*
 * Checks the encoding, decoding and printing of the analog and digital GGS channel parameters. A
 * channel is a union that does not know its own content: the type number passed with each call
 * picks the member, so encoder, decoder and printer must get the same one. The general tests run
 * over a table holding both families behind one set of signatures, and the later ones pin exact
 * bytes and text for chosen types. Multi-byte values travel low byte first.
 */
#include "radio/serial/GgsChannel.h"
#include "radio/serial/UnitBus.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<u8>;

// Body sizes by type, 0 to 13.
const int analog_size[] = {0, 1, 1, 1, 13, 11, 6, 1, 1, 1, 1, 1, 1, 1};
// Indexed by type like the analog table. The address of this array also serves to recognise the
// digital codec in the size test.
const int digital_size[] = {0, 6, 22, 10, 12, 14, 6, 18, 6, 6, 10, 6, 10, 14};

// One channel family with its union type erased to void*, so a single loop can test both. The
// storage passed in must hold at least union_size bytes, as the functions cast it back to the real
// union.
struct Codec {
    const char* name;
    const int* sizes;
    std::size_t union_size;
    int (*recv)(void*, unsigned short, const u8*, int);
    int (*trans)(const void*, unsigned short, u8*, int);
    int (*print)(char*, long, const void*, int, const char*);
};

// The lambdas capture nothing, which lets them convert to the plain function pointers of Codec.
const Codec codecs[] = {
    {"analog", analog_size, sizeof(u_ggs_analog_channel),
     [](void* c, unsigned short t, const u8* b, int l) {
         return recv_u_ggs_channel_analog(static_cast<u_ggs_analog_channel*>(c), t, b, l);
     },
     [](const void* c, unsigned short t, u8* b, int s) {
         return trans_u_ggs_channel_analog(static_cast<const u_ggs_analog_channel*>(c), t, b, s);
     },
     [](char* b, long s, const void* c, int t, const char* p) {
         return sprintf_ggs_analog_channel(b, s, static_cast<const u_ggs_analog_channel*>(c), t, p);
     }},
    {"digital", digital_size, sizeof(u_ggs_digital_channel),
     [](void* c, unsigned short t, const u8* b, int l) {
         return recv_u_ggs_channel_digital(static_cast<u_ggs_digital_channel*>(c), t, b, l);
     },
     [](const void* c, unsigned short t, u8* b, int s) {
         return trans_u_ggs_channel_digital(static_cast<const u_ggs_digital_channel*>(c), t, b, s);
     },
     [](char* b, long s, const void* c, int t, const char* p) {
         return sprintf_ggs_digital_channel(b, s, static_cast<const u_ggs_digital_channel*>(c), t,
                                            p);
     }},
};

std::string print(Codec const& codec, const void* channel, int type) {
    char buffer[2048] = {};
    int const n = codec.print(buffer, sizeof buffer, channel, type, ".p");
    EXPECT_EQ(static_cast<std::size_t>(n), std::strlen(buffer));
    return buffer;
}

TEST(GgsChannel, SizesLimitsAndNoType) {
    u8 body[64] = {};
    for (Codec const& codec : codecs) {
        SCOPED_TRACE(codec.name);
        std::vector<u8> channel(codec.union_size, 0);
        for (int type = 0; type < GGS_TYPE_LIMIT; ++type) {
            SCOPED_TRACE(type);
            int const size = codec.sizes[type];
            // Encoding asks for 32 bytes of room whatever the type needs: 31 is refused even for
            // type 0, whose body is empty.
            EXPECT_EQ(codec.trans(channel.data(), type, body, 32), size);
            EXPECT_EQ(codec.trans(channel.data(), type, body, 31), CONVERT_ERROR);
            // Digital tone takes 14 bytes as well as 22.
            int const least = codec.sizes == digital_size && type == 2 ? 14 : size;
            EXPECT_EQ(codec.recv(channel.data(), type, body, least), 0);
            if (least > 0)
                EXPECT_EQ(codec.recv(channel.data(), type, body, least - 1), CONVERT_ERROR);
            // Surplus input is accepted, so the 64 bytes here decode for each type although the
            // longest body takes 22.
            EXPECT_EQ(codec.recv(channel.data(), type, body, 64), 0);
        }
        EXPECT_EQ(print(codec, channel.data(), 0), "");
        // 14 is the first number past the table and 0xFFFF the largest an unsigned short can
        // carry; both are bad parameters for the codec and print as nothing.
        for (int type : {14, 0xFFFF}) {
            EXPECT_EQ(codec.recv(channel.data(), type, body, 64), CONVERT_BAD_PARAM);
            EXPECT_EQ(codec.trans(channel.data(), type, body, 64), CONVERT_BAD_PARAM);
            EXPECT_EQ(print(codec, channel.data(), type), "");
        }
        EXPECT_EQ(codec.recv(nullptr, 1, body, 64), CONVERT_ERROR);
        EXPECT_EQ(codec.recv(channel.data(), 1, nullptr, 64), CONVERT_ERROR);
        EXPECT_EQ(codec.trans(nullptr, 1, body, 64), CONVERT_ERROR);
        EXPECT_EQ(codec.trans(channel.data(), 1, nullptr, 64), CONVERT_ERROR);
    }
}

// Random parameters survive encode and decode for every type, and only the type's body is
// written.
TEST(GgsChannel, EveryTypeRoundTrips) {
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (Codec const& codec : codecs) {
        for (int type = 1; type < GGS_TYPE_LIMIT; ++type) {
            SCOPED_TRACE(std::string(codec.name) + " " + std::to_string(type));
            std::vector<u8> channel(codec.union_size);
            for (auto& byte : channel)
                byte = static_cast<u8>(random());
            Bytes first(64, 0xEE);
            // Random bytes put values such as 0x5A into flags that travel as one bit, so the first
            // encoding already loses detail. The test therefore compares the two encodings and the
            // two decoded texts, never the random channel with the decoded one.
            int const size = codec.trans(channel.data(), type, first.data(), 64);
            // The byte just past the body must keep its 0xEE filler; the comparison of first and
            // second below extends this to the rest of the buffer.
            EXPECT_EQ(first[size], 0xEE);
            std::vector<u8> decoded(codec.union_size, 0);
            ASSERT_EQ(codec.recv(decoded.data(), type, first.data(), size), 0);
            Bytes second(64, 0xEE);
            ASSERT_EQ(codec.trans(decoded.data(), type, second.data(), 64), size);
            EXPECT_EQ(first, second);
            std::vector<u8> again(codec.union_size, 0);
            codec.recv(again.data(), type, second.data(), size);
            EXPECT_EQ(print(codec, decoded.data(), type), print(codec, again.data(), type));
        }
    }
}

TEST(GgsChannel, AnalogBodies) {
    u_ggs_analog_channel c{};
    // Any non-zero flag counts as set: the leading 2 becomes bit 0 and the 9 becomes bit 3,
    // together 0x09.
    c.fxs = {2, 0, 9, 1, 2, 0x0304, 0x0506, 0x0708, 9, 10};
    u8 body[32];
    ASSERT_EQ(trans_u_ggs_channel_analog(&c, 5, body, 32), 11);
    // flag_pulse_det travels in bit 3, bit 2 stays clear.
    EXPECT_EQ(Bytes(body, body + 11), (Bytes{0x09, 1, 2, 4, 3, 6, 5, 8, 7, 9, 10}));

    // The last member, 3, is sent as the second byte, ahead of the two words. The decoding of type
    // 6 below undoes this: byte 1 holds 4 and comes out as ring_form.
    c.mb = {0, 1, 0x1234, 0x5678, 3};
    ASSERT_EQ(trans_u_ggs_channel_analog(&c, 6, body, 32), 6);
    EXPECT_EQ(Bytes(body, body + 6), (Bytes{0x02, 3, 0x34, 0x12, 0x78, 0x56}));

    u_ggs_analog_channel got{};
    // Type 4 takes 13 bytes, so the final 0xFF is ignored, while 12 bytes are too few.
    Bytes fxo = {0x03, 1, 2, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 0xFF};
    ASSERT_EQ(recv_u_ggs_channel_analog(&got, 4, fxo.data(), 14), 0);
    EXPECT_EQ(got.fxo.flag_agc_state, 1);
    EXPECT_EQ(got.fxo.ggs_mode, 1);
    EXPECT_EQ(got.fxo.ring_off, 7);
    EXPECT_EQ(recv_u_ggs_channel_analog(&got, 4, fxo.data(), 12), CONVERT_ERROR);
    EXPECT_EQ(recv_u_ggs_channel_analog(&got, 1, fxo.data(), 0), CONVERT_ERROR);

    // 0x01, 0x02 read low byte first is 0x0201, printed as 513.
    Bytes mb = {0x03, 4, 0x01, 0x02, 0x03, 0x00};
    ASSERT_EQ(recv_u_ggs_channel_analog(&got, 6, mb.data(), 6), 0);
    EXPECT_EQ(print(codecs[0], &got, 6), ".p.mb.flag_agc_state   : 1,\n"
                                         ".p.mb.ggs_mode         : 1,\n"
                                         ".p.mb.ring_det         : 513,\n"
                                         ".p.mb.ring_off         : 3,\n"
                                         ".p.mb.ring_form        : 4,\n");
}

TEST(GgsChannel, DigitalBodies) {
    u_ggs_digital_channel c{};
    // The body does not follow the member order: -3 (0xFD, 0xFF) goes out before -2, and both
    // precede 0x0102. The -5 takes four bytes and ends the first 14; the last four words fill
    // bytes 14 to 21.
    c.tone = {1, 1, 0, 0x0102, 0x0304, 5, -2, -3, -5, 0x0607, 0x0809, 0x0A0B, 0x0C0D};
    u8 body[32];
    ASSERT_EQ(trans_u_ggs_channel_digital(&c, 2, body, 32), 22);
    EXPECT_EQ(Bytes(body, body + 22),
              (Bytes{0x81, 0xFD, 0xFF, 0xFE, 0xFF, 2, 1, 4,    3,    5,    0xFB,
                     0xFF, 0xFF, 0xFF, 7,    6,    9, 8, 0x0B, 0x0A, 0x0D, 0x0C}));

    u_ggs_digital_channel got{};
    // The 99 shows that the short form clears the fields it does not carry instead of leaving old
    // values behind.
    got.tone.busy_duration = 99;
    ASSERT_EQ(recv_u_ggs_channel_digital(&got, 2, body, 14), 0);
    EXPECT_EQ(got.tone.delay_rx, -5);
    EXPECT_EQ(got.tone.busy_duration, 0);
    EXPECT_EQ(got.tone.call_freq, 0);
    ASSERT_EQ(recv_u_ggs_channel_digital(&got, 2, body, 22), 0);
    EXPECT_EQ(got.tone.busy_duration, 0x0C0D);
    EXPECT_EQ(recv_u_ggs_channel_digital(&got, 2, body, 13), CONVERT_ERROR);

    // dc and mb share their body; only the caller's type tells them apart.
    c.dc = {2, 0, 1, 10, 20, 30};
    u8 dc[32], mb[32];
    ASSERT_EQ(trans_u_ggs_channel_digital(&c, 1, dc, 32), 6);
    ASSERT_EQ(trans_u_ggs_channel_digital(&c, 6, mb, 32), 6);
    EXPECT_EQ(Bytes(dc, dc + 6), Bytes(mb, mb + 6));
    EXPECT_EQ(dc[0], 0x03);

    c.voice = {0, 0, 0, 1, 2, 3, -7};
    EXPECT_EQ(print(codecs[1], &c, 3), ".p.voice.flag_enable_ec   : 0,\n"
                                       ".p.voice.flag_agc_rx      : 0,\n"
                                       ".p.voice.ggs_mode         : 0,\n"
                                       ".p.voice.vad_timeout      : 1,\n"
                                       ".p.voice.vad_window       : 2,\n"
                                       ".p.voice.vad_det_level    : 3,\n"
                                       ".p.vocie.delay_rx         : -7,\n");
    // The union was last filled through voice; type 1 reads the same storage as dc, where the 1
    // again lands in vad_timeout.
    EXPECT_NE(print(codecs[1], &c, 1).find(".p.dc.vad_timeout   \t: 1,\n"), std::string::npos);
}

} // namespace
