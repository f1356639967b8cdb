/*
 * Tests the TPKT framing layer without sockets. Chunks enter the stack from below through receive
 * and leave above as bodies; messages enter from above and leave below as frames. A frame is 3, 0,
 * a 16-bit big-endian length that counts the four header octets, and the body. Tests that depend
 * on the timeout for partial frames freeze the clock and move it by hand.
 */
#include "net/Tpkt.h"

#include "tests/net/Loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// The call to reserve_head comes before the bytes. The pool test uses the same call to take up the
// free buffers.
Packet packet(Bytes const& bytes) {
    Packet p;
    p.reserve_head(0);
    for (unsigned char b : bytes)
        p.put8(b);
    return p;
}

// Owns a stack holding only the TPKT layer and records what leaves it.
class TpktStack : public ProtocolsFamily {
public:
    TpktStack() { add_protocol_tail(tpkt); }

    void feed(Bytes const& chunk) {
        Packet p = packet(chunk);
        receive(p);
    }
    void send(Bytes const& body) {
        Packet p;
        prepare_head(p);
        for (unsigned char b : body)
            p.put8(b);
        message(p);
    }

    // text() writes the bytes as upper-case hex pairs with spaces between them, so the body ABC is
    // recorded as "41 42 43" and an empty one as an empty string.
    void on_message(Packet& p) override { bodies.push_back(p.text()); }
    void transmit(Packet& p) override { frames.push_back(p.text()); }

    Tpkt_protocol* tpkt = new Tpkt_protocol;
    std::vector<std::string> bodies;
    std::vector<std::string> frames;
};

// The chunks are fed in order. log_lines is the complete log expected, so an empty list demands
// silence.
struct ReceiveCase {
    char const* name;
    std::vector<Bytes> chunks;
    std::vector<std::string> bodies;
    std::vector<std::string> log_lines;
};

class TpktReceive : public testing::TestWithParam<ReceiveCase> {};

TEST_P(TpktReceive, DeliversEachBodyOnce) {
    CapturedStreams streams;
    TpktStack stack;
    for (Bytes const& chunk : GetParam().chunks)
        stack.feed(chunk);
    EXPECT_EQ(GetParam().bodies, stack.bodies);
    std::vector<std::string> lines;
    std::istringstream log(streams.log());
    for (std::string line; std::getline(log, line);)
        lines.push_back(line);
    EXPECT_EQ(GetParam().log_lines, lines);
}

// Cuts the stream at every possible place, so the parser has to keep its state across each octet
// of header and body.
std::vector<Bytes> one_per_chunk(Bytes const& bytes) {
    std::vector<Bytes> chunks;
    for (unsigned char b : bytes)
        chunks.push_back({b});
    return chunks;
}

// In BodySplitAcrossChunks the length 8 leaves four body octets, 41 to 44, spread over three
// chunks; the next header starts in the third and its length octet 5 comes in the fourth. In
// LengthTooSmall the length 2 is below the header size, so those four octets are discarded and the
// next 3 starts a frame. In BadReservedByte both 3 and 5 are skipped.
INSTANTIATE_TEST_SUITE_P(
    Tpkt, TpktReceive,
    testing::Values(
        ReceiveCase{"OneChunk", {{3, 0, 0, 7, 0x41, 0x42, 0x43}}, {"41 42 43"}, {}},
        ReceiveCase{
            "OneBytePerChunk", one_per_chunk({3, 0, 0, 7, 0x41, 0x42, 0x43}), {"41 42 43"}, {}},
        ReceiveCase{"TwoFramesInOneChunk",
                    {{3, 0, 0, 5, 0x41, 3, 0, 0, 6, 0x42, 0x43}},
                    {"41", "42 43"},
                    {}},
        ReceiveCase{"EmptyBody", {{3, 0, 0, 4}, {3, 0, 0, 5, 0x41}}, {"", "41"}, {}},
        ReceiveCase{"BodySplitAcrossChunks",
                    {{3, 0, 0, 8, 0x41}, {0x42, 0x43}, {0x44, 3, 0, 0}, {5, 0x45}},
                    {"41 42 43 44", "45"},
                    {}},
        ReceiveCase{
            "LengthTooSmall", {{3, 0, 0, 2, 3, 0, 0, 5, 0x41}}, {"41"}, {"TPKT too small 2"}},
        ReceiveCase{
            "BadStartByte", {{1, 3, 0, 0, 5, 0x41}}, {"41"}, {"TPKT bad TPKT packet start."}},
        // One line per resynchronisation, however many bytes it skips.
        ReceiveCase{"GarbageRun",
                    {{0xFF, 0xFE, 0x01}, {0x02, 3, 0, 0, 5, 0x41, 7, 7, 3, 0, 0, 5, 0x42}},
                    {"41", "42"},
                    {"TPKT bad TPKT packet start.", "TPKT bad TPKT packet start."}},
        ReceiveCase{
            "BadReservedByte", {{3, 5, 3, 0, 0, 5, 0x41}}, {"41"}, {"TPKT bad TPKT reserved."}}),
    [](testing::TestParamInfo<ReceiveCase> const& info) { return info.param.name; });

// Ten body octets and four of header give 14, or 0E. An empty message still makes a frame, of
// length 4.
TEST(Tpkt, FramesAMessage) {
    TpktStack stack;
    stack.send({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    stack.send({});
    EXPECT_EQ(
        (std::vector<std::string>{"03 00 00 0E 00 01 02 03 04 05 06 07 08 09", "03 00 00 04"}),
        stack.frames);
}

TEST(Tpkt, RefusesABodyTheLengthFieldCannotHold) {
    CapturedStreams streams;
    TpktStack stack;
    Packet p;
    stack.prepare_head(p);
    // Only the size matters here. The largest total is FFFF, or 65535, so max_body is 65531 and
    // one octet more no longer fits the length field.
    p.put(Tpkt_protocol::max_body + 1);
    stack.message(p);
    EXPECT_TRUE(stack.frames.empty());
    EXPECT_EQ(1, streams.count("TPKT body too long"));

    Packet largest;
    stack.prepare_head(largest);
    largest.put(Tpkt_protocol::max_body);
    stack.message(largest);
    ASSERT_EQ(1u, stack.frames.size());
    // Four hex pairs and three spaces make 11 characters, the header alone.
    EXPECT_EQ("03 00 FF FF", stack.frames[0].substr(0, 11));
}

TEST(Tpkt, PartialFrameTimesOutThreeSecondsAfterItsLastBytes) {
    CapturedStreams streams;
    FrozenClock clock;
    TpktStack stack;
    stack.feed({3, 0});
    clock.advance(2000);
    stack.feed({0}); // the count restarts with every chunk
    // The last octet came at 2000 ms, so the timeout is due at 5000; this stops at 4999.
    clock.advance(2999);
    EXPECT_EQ(0, streams.count("TPKT packet timeout."));
    clock.advance(1);
    EXPECT_EQ(1, streams.count(" TPKT packet timeout."));
    EXPECT_EQ(Tpkt_protocol::idle, stack.tpkt->get_state());

    // The next byte is examined as a frame start.
    stack.feed({3, 0, 0, 5, 0x41});
    // Had the old 3, 0, 0 been kept, the new 3 would have completed a header with the impossible
    // length 3 and the body would be lost.
    EXPECT_EQ(std::vector<std::string>{"41"}, stack.bodies);
    // A completed frame must leave no timer running, so the count stays at one.
    clock.advance(10000);
    EXPECT_EQ(1, streams.count("TPKT packet timeout."));
}

// A receiver that ends the link on its first body: by deactivating the stack, as the control
// server does, or through the failure of a lower layer, as a failed answer does.
class ClosingStack : public TpktStack {
public:
    explicit ClosingStack(bool failure) : failure(failure) {}
    void on_message(Packet& p) override {
        TpktStack::on_message(p);
        // Ends the link on the first body only. A second one is still recorded, which lets the
        // test notice it.
        if (bodies.size() != 1)
            return;
        if (failure)
            tpkt->on_deactivate(new Protocol_status_error(tpkt, "write error"));
        else
            deactivate();
    }
    bool failure;
};

TEST(Tpkt, ChunkIsNotParsedFurtherOnceADeliveryEndedTheLink) {
    CapturedStreams streams;
    FrozenClock clock;
    for (bool const failure : {false, true}) {
        SCOPED_TRACE(failure ? "failure reported from below" : "deactivation from above");
        ClosingStack stack(failure);
        // Holds two whole frames and the start of a third. After the first body ends the link, the
        // second must not be delivered, and the trailing 3, 0, 0 must leave neither a partial
        // state nor a timer behind.
        stack.feed({3, 0, 0, 5, 0x41, 3, 0, 0, 5, 0x42, 3, 0, 0});
        EXPECT_EQ(std::vector<std::string>{"41"}, stack.bodies);
        EXPECT_EQ(Tpkt_protocol::idle, stack.tpkt->get_state());
        clock.advance(Tpkt_protocol::partial_timeout_ms + 1);
        EXPECT_EQ(0, streams.count("TPKT packet timeout."));
    }
}

TEST(Tpkt, ActivationDropsAPartialFrame) {
    TpktStack stack;
    // Length 9 promises five body octets and one is given. Without the reset on activation, the
    // next four octets would complete it as 41 03 00 00 05.
    stack.feed({3, 0, 0, 9, 0x41});
    stack.activate();
    stack.feed({3, 0, 0, 5, 0x42});
    EXPECT_EQ(std::vector<std::string>{"42"}, stack.bodies);
}

TEST(Tpkt, SkipsAFrameWhenThePoolIsExhausted) {
    CapturedStreams streams;
    TpktStack stack;
    // Built before the pool is drained, as it needs a buffer itself.
    Packet chunk = packet({3, 0, 0, 6, 0x41, 0x42, 3, 0});
    {
        std::vector<Packet> everything(Packet_allocator::free_count());
        for (Packet& p : everything)
            p.reserve_head(0);
        stack.receive(chunk);
    }
    // The frame with 41 42 found no buffer and was skipped by its length, so the 3, 0 behind it
    // was still read as a frame start. These octets complete that second frame.
    stack.feed({0, 5, 0x43});
    EXPECT_EQ(std::vector<std::string>{"43"}, stack.bodies);
    EXPECT_EQ(1, streams.count("packet pool exhausted"));
}

} // namespace
