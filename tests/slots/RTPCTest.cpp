/*
 * Checks the exact bytes that SDES and BYE messages encode to, and how the encoder behaves when
 * the buffer is too small for them. Sdes and Concat build the messages and the expected packets,
 * and Encode returns just the bytes the encoder reported, so one vector comparison covers length
 * and content. The last test calls encode itself, because it has to look at the bytes beyond the
 * size it passed. The tests share one SSRC, which appears in the packets as 1, 2, 3, 4.
 */
#include "slots/RTPC.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Shrinking to the returned length keeps unused zero bytes out of the comparison; a return of 0
// gives an empty vector.
Bytes Encode(RTPC::Msg const& message, std::size_t size = 1024) {
    Bytes buffer(size);
    buffer.resize(message.encode(buffer.data(), buffer.size()));
    return buffer;
}

Bytes Concat(Bytes bytes, std::string const& text, Bytes tail = {}) {
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

constexpr std::uint32_t ssrc = 0x01020304;

RTPC::SDES Sdes(std::vector<std::pair<RTPC::SDES::Item::Type, std::string>> const& items) {
    RTPC::SDES sdes(ssrc);
    for (auto const& [type, text] : items)
        sdes.add(type, text);
    return sdes;
}

TEST(RtcpEncoding, KnownPackets) {
    // The length field counts 32-bit words minus one: 4 header, 4 SSRC, 1 count and 11 text bytes
    // make 20, five words, hence 4.
    EXPECT_EQ(Concat({0x81, 0xCB, 0x00, 0x04, 1, 2, 3, 4, 0x0B}, "session end"),
              Encode(RTPC::BYE(ssrc, "session end")));
    // An empty reason drops its count byte too, leaving two words.
    EXPECT_EQ((Bytes{0x81, 0xCB, 0x00, 0x01, 1, 2, 3, 4}), Encode(RTPC::BYE(ssrc, "")));
    // 4 + 4 + 1 + 1 is 10 bytes, so two zeros fill the third word.
    EXPECT_EQ(Concat({0x81, 0xCB, 0x00, 0x02, 1, 2, 3, 4, 0x01}, "x", {0, 0}),
              Encode(RTPC::BYE(ssrc, "x")));
    // The items end at byte 13; one zero ends the list and two more pad the packet to 16.
    EXPECT_EQ(Concat({0x81, 0xCA, 0x00, 0x03, 1, 2, 3, 4, 0x01, 0x03}, "abc", {0, 0, 0}),
              Encode(Sdes({{RTPC::SDES::Item::CNAME, "abc"}})));
    EXPECT_EQ((Bytes{0x81, 0xCA, 0x00, 0x01, 1, 2, 3, 4}), Encode(Sdes({})));
    // Items follow each other without padding: 8 + 4 + 3 is 15, and the zero that ends the list
    // also completes the last word.
    EXPECT_EQ(Concat(Concat({0x81, 0xCA, 0x00, 0x03, 1, 2, 3, 4, 0x01, 0x02}, "ab", {0x03, 0x01}),
                     "c", {0}),
              Encode(Sdes({{RTPC::SDES::Item::CNAME, "ab"}, {RTPC::SDES::Item::EMAIL, "c"}})));
}

TEST(RtcpEncoding, LongTextsAreCutTo255Bytes) {
    Bytes const sdes = Encode(Sdes({{RTPC::SDES::Item::PHONE, std::string(300, 'p')}}));
    ASSERT_EQ(268u, sdes.size()) << "header, SSRC, 2 + 255, the end and one byte of padding";
    EXPECT_EQ(0x04, sdes[8]);
    EXPECT_EQ(255, sdes[9]);
    EXPECT_EQ(0, sdes.back());
    EXPECT_EQ((sdes.size() / 4 - 1), static_cast<std::size_t>(sdes[2] << 8 | sdes[3]));

    Bytes const bye = Encode(RTPC::BYE(ssrc, std::string(300, 'b')));
    // 264 is already a multiple of four, so the cut reason needs no padding.
    ASSERT_EQ(4u + 4 + 1 + 255, bye.size());
    EXPECT_EQ(255, bye[8]);
}

TEST(RtcpEncoding, SdesStopsAtItemsThatDoNotFit) {
    // 4 header, 4 SSRC, then 8 bytes: room for {1, 3, "abc"} and the end, not for the second.
    Bytes const sdes =
        Encode(Sdes({{RTPC::SDES::Item::CNAME, "abc"}, {RTPC::SDES::Item::NOTE, "xyz"}}), 16);
    EXPECT_EQ(Concat({0x81, 0xCA, 0x00, 0x03, 1, 2, 3, 4, 0x01, 0x03}, "abc", {0, 0, 0}), sdes);
}

// Whatever the size, nothing is written past it, and a packet that is written is whole.
TEST(RtcpEncoding, NeverWritesPastTheBuffer) {
    RTPC::SDES const sdes = Sdes({{RTPC::SDES::Item::CNAME, "Kavolun Tessaline"},
                                  {RTPC::SDES::Item::EMAIL, std::string(40, 'e')},
                                  {RTPC::SDES::Item::PHONE, "1"}});
    RTPC::BYE const bye(ssrc, "a reason of some length");
    for (RTPC::Msg const* message :
         {static_cast<RTPC::Msg const*>(&sdes), static_cast<RTPC::Msg const*>(&bye)}) {
        // The whole packets take 76 and 32 bytes, so the sweep runs from no room at all, through
        // partial room, to more than enough.
        for (std::size_t size = 0; size <= 96; ++size) {
            // The fill value marks untouched bytes, and even the largest size leaves 32 of them to
            // check.
            std::array<unsigned char, 128> buffer;
            buffer.fill(0xEE);
            std::size_t const length = message->encode(buffer.data(), size);
            for (std::size_t i = size; i < buffer.size(); ++i)
                ASSERT_EQ(0xEE, buffer[i]) << "size " << size << " byte " << i;
            // Header and SSRC take 8 bytes, so below that there is no packet to write.
            if (size < 8) {
                EXPECT_EQ(0u, length) << size;
                EXPECT_EQ(0xEE, buffer[0]) << "nothing written with size " << size;
                continue;
            }
            ASSERT_LE(length, size);
            // A length of 0 is accepted for larger sizes as well; only a packet that was written
            // must be padded and state its own length.
            if (length != 0) {
                EXPECT_EQ(0u, length % 4) << size;
                EXPECT_EQ(length / 4 - 1, static_cast<std::size_t>(buffer[2] << 8 | buffer[3]));
            }
        }
    }
}

} // namespace
