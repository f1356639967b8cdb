// The radio signalling packet: its wire form against hand-made bytes, round trips of every
// type, refusals that leave the record alone, printers inside any buffer, lookups and
// comparisons.

#include "radio/control/sig_proto.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

in_addr address(char const* dotted) {
    in_addr a{};
    inet_pton(AF_INET, dotted, &a);
    return a;
}

// Init runs before the type is set because several tests compare records byte for byte. A byte
// that init left undefined, even padding, would make two equal packets differ.
sig_proto packet(std::uint32_t type) {
    sig_proto p;
    sig_proto_init(&p);
    p.type = type;
    return p;
}

// Runs the packer with exactly the room given by len and returns the bytes it reports. A result of
// zero or less becomes an empty vector, so a refused packet shows up as a size mismatch in the
// caller.
Bytes pack(sig_proto const& p, int len = 1024) {
    // The filler is not zero, so a padding or reserved byte that the packer skips turns up as 0xEE
    // in the comparison instead of passing for a written zero.
    Bytes buf(static_cast<std::size_t>(len), 0xEE);
    int n = sig_proto_pack(&p, buf.data(), len);
    buf.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return buf;
}

// Stricter than cmp_sig_proto: it also covers padding, unused body bytes and the tail behind a
// caller ID. Both records must therefore have been initialised in full.
bool sameRecord(sig_proto const& a, sig_proto const& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Byte 0 is the type. Byte 1 holds the priority in its high four bits, then flags t, p, r and s.
// Byte 2 holds b, rv, sh and pw above the top four status bits. Byte 3 holds the low five status
// bits, two bits of flag_c and flag_rs.
TEST(SigProtoPack, HeaderBitsLandWhereThePeersExpectThem) {
    sig_proto p = packet(GW_FLAG_PTT);
    p.priority = 5;
    p.flag_p = 1;
    // Priority 5 in the high nibble gives 0x50 and flag_p adds 0x04, hence 0x54.
    EXPECT_EQ((Bytes{0x03, 0x54, 0x00, 0x00}), pack(p));

    p = packet(GW_FLAG);
    // The nine-bit status straddles two bytes: 511 >> 5 is 0x0F in byte 2, and the low five bits
    // shifted left by three give 0xF8 in byte 3. flag_c 3 adds 0x06 and flag_rs adds 0x01, which
    // fills byte 3 to 0xFF.
    p.status = 511;
    p.flag_c = 3;
    p.flag_rs = 1;
    Bytes bytes = pack(p);
    ASSERT_EQ(4u, bytes.size());
    EXPECT_EQ(0x0F, bytes[2] & 0x0F);
    EXPECT_EQ(0xFF, bytes[3]);
    sig_proto back = packet(0);
    ASSERT_EQ(0, sig_proto_unpack(&back, bytes.data(), 4));
    EXPECT_EQ(511u, back.status);
    EXPECT_EQ(3u, back.flag_c);
    EXPECT_EQ(1u, back.flag_rs);

    // Each field keeps only the bits it has on the wire.
    p = packet(GW_FLAG);
    // 17 keeps its low four bits and becomes 1, so byte 1 is 0x10. flag_t 2 has its low bit clear
    // and vanishes, and 513 keeps nine bits, so status 1 lands as 0x08. An oversized value must
    // not spill into a neighbouring field.
    p.priority = 17;
    p.flag_t = 2;
    p.status = 512 + 1;
    EXPECT_EQ((Bytes{0x01, 0x10, 0x00, 0x08}), pack(p));

    // One field is set per row, so two swapped flags cannot hide behind each other as they could
    // in a packet with both set. For the two-bit flag_c the value 1 shows where its lower bit
    // sits.
    struct {
        std::uint32_t sig_proto::*field;
        Bytes bytes;
    } const singleBits[] = {
        {&sig_proto::flag_t, {1, 0x08, 0, 0}},  {&sig_proto::flag_p, {1, 0x04, 0, 0}},
        {&sig_proto::flag_r, {1, 0x02, 0, 0}},  {&sig_proto::flag_s, {1, 0x01, 0, 0}},
        {&sig_proto::flag_b, {1, 0, 0x80, 0}},  {&sig_proto::flag_rv, {1, 0, 0x40, 0}},
        {&sig_proto::flag_sh, {1, 0, 0x20, 0}}, {&sig_proto::flag_pw, {1, 0, 0x10, 0}},
        {&sig_proto::flag_rs, {1, 0, 0, 0x01}}, {&sig_proto::flag_c, {1, 0, 0, 0x02}},
    };
    for (auto const& bit : singleBits) {
        // A fresh packet per row keeps the bit of the previous row out of the comparison.
        p = packet(GW_FLAG);
        p.*bit.field = 1;
        EXPECT_EQ(bit.bytes, pack(p));
    }
}

// C0 00 02 0A in memory goes out as 0A 02 00 C0, while the ssrc 0x1234 follows as a plain
// big-endian 00 00 12 34. The unpacker has to undo the reversal, or the address would come back as
// 10.2.0.192.
TEST(SigProtoPack, AddressesTravelWithTheirOctetsReversed) {
    sig_proto p = packet(WM_TRANS);
    sig_proto_set_wm_transmite(&p, address("192.0.2.10"), 0x1234);
    Bytes bytes = pack(p);
    EXPECT_EQ((Bytes{0x82, 0, 0, 0, 0x0A, 0x02, 0x00, 0xC0, 0x00, 0x00, 0x12, 0x34}), bytes);
    sig_proto back = packet(0);
    ASSERT_EQ(0, sig_proto_unpack(&back, bytes.data(), static_cast<int>(bytes.size())));
    EXPECT_EQ(address("192.0.2.10").s_addr, back.body.wm_trans.session_addr.s_addr);
    EXPECT_EQ(0x1234u, back.body.wm_trans.ssrc);
}

// The body is a length byte and the text, zero-filled to a multiple of four: 4 + 1 + 3 is 8 and
// needs no filling, 4 + 1 + 4 is 9 and becomes 12. The length byte counts the text without the
// filling.
TEST(SigProtoPack, CallerIdPacketsArePaddedAndNeedRoomBeyondTheirLength) {
    sig_proto p = packet(GW_SEL_CALL);
    sig_proto_set_gw_selcall(&p, "123", 3);
    EXPECT_EQ((Bytes{9, 0, 0, 0, 3, '1', '2', '3'}), pack(p));

    sig_proto_set_gw_selcall(&p, "1234", 4);
    EXPECT_EQ((Bytes{9, 0, 0, 0, 4, '1', '2', '3', '4', 0, 0, 0}), pack(p));

    // 4 + 1 + 20 is 25, padded to 28, yet a buffer of 31 is refused and 32 accepted. The room
    // asked for is seven bytes above the unpadded length, so a buffer sized to the finished packet
    // is not enough.
    sig_proto_set_gw_selcall(&p, "01234567890123456789", 20);
    EXPECT_EQ(28u, pack(p, 32).size());
    unsigned char buf[31];
    EXPECT_EQ(SIG_PROTO_SHORT, sig_proto_pack(&p, buf, sizeof buf));

    p = packet(WM_SEL_CALL_TRANS);
    sig_proto_set_wm_selcall_transmite(&p, address("10.0.0.1"), 7, "ab", 2);
    // The same margin with the longer fixed part: 4 + 4 + 4 + 1 + 2 is 15, the packet is 16 bytes
    // long, and 15 + 7 makes 22 the smallest buffer that is accepted.
    EXPECT_EQ((Bytes{133, 0, 0, 0, 1, 0, 0, 10, 0, 0, 0, 7, 2, 'a', 'b', 0}), pack(p, 22));
    EXPECT_EQ(SIG_PROTO_SHORT, sig_proto_pack(&p, buf, 21));
}

// A short buffer and a null argument have different results: SIG_PROTO_SHORT for the first, 0 for
// the second. A caller that treats the result as a byte count must handle both.
TEST(SigProtoPack, ShortBuffersAndMissingArguments) {
    sig_proto p = packet(WM_CHAN);
    unsigned char buf[16];
    std::memset(buf, 0xEE, sizeof buf);
    EXPECT_EQ(SIG_PROTO_SHORT, sig_proto_pack(&p, buf, 3));
    EXPECT_EQ(0xEE, buf[0]); // untouched below the header
    // The header fits here but the 16 byte packet does not. Only the result is checked, so callers
    // should not count on an untouched buffer once the header has room.
    EXPECT_EQ(SIG_PROTO_SHORT, sig_proto_pack(&p, buf, 15));
    EXPECT_EQ(0, sig_proto_pack(nullptr, buf, 16));
    EXPECT_EQ(0, sig_proto_pack(&p, nullptr, 16));
    // A fixed-size body needs exactly its own length, without the extra room that caller-ID
    // packets ask for.
    EXPECT_EQ(16, sig_proto_pack(&p, buf, 16));
}

// A record of each type with its header fields at their limits and a body of its own.
sig_proto fullPacket(std::uint32_t type) {
    sig_proto p = packet(type);
    // The nine single-bit flags are 1, and priority, flag_c and status hold the largest values
    // their four, two and nine bits can carry. A field that loses a bit on the way is noticed.
    sig_proto_set_base(&p, 15, 1, 1, 1, 1, 1, 1, 1, 1, 1, 3, 511);
    // The session address and ssrc belong to the record but not to the wire form, so tests that
    // compare whole records have to copy them across.
    p.session_addr = address("198.51.100.7");
    p.session_ssrc = 99;
    // Types that consist of a header have no case here, and neither do codes that are no packet
    // type; both come back with the body that init left.
    switch (type) {
    case GW_ADJUST_CHAN:
        // 145.5 has an exact binary form, so it survives the trip bit for bit and prints as
        // 145.5000.
        sig_proto_set_gw_adjust_chan(&p, 0xFFFFFFFF, 145.5f);
        break;
    case GW_SEL_CALL:
        // 255 is the most a one-byte length can express. It gives 4 + 1 + 255 = 260 bytes, already
        // a multiple of four.
        sig_proto_set_gw_selcall(&p, std::string(255, 'x').c_str(), 255);
        break;
    case GW_SELECT_RC_CHAN:
        sig_proto_set_gw_select_rc_chan(&p, 255, 1);
        break;
    case GW_ADJUST_SQUELSHE:
        sig_proto_set_gw_adjust_squelsh(&p, 255);
        break;
    case GW_ADJUST_RTE:
        sig_proto_set_gw_adjust_rte(&p, 7);
        break;
    case GW_ADJUST_STANDBY:
        sig_proto_set_gw_adjust_standby(&p, 1);
        break;
    case WM_TRANS:
        // The octets differ from one another, so a wrong byte order cannot give the same address
        // by accident.
        sig_proto_set_wm_transmite(&p, address("255.0.1.2"), 0xFFFFFFFF);
        break;
    case WM_RADIO_QUALITY:
        sig_proto_set_wm_radio_quality(&p, -0.25f);
        break;
    case WM_CHAN:
        // A frequency near the top of the float range prints as a very long fixed-point number,
        // which stretches the text in the buffer-size test.
        sig_proto_set_wm_chan(&p, 1, 3.4e38f, 255, 0);
        break;
    case WM_SEL_CALL_TRANS:
        sig_proto_set_wm_selcall_transmite(&p, address("1.2.3.4"), 1, "5", 1);
        break;
    case WM_SELECT_RC_CHAN:
        sig_proto_set_wm_select_rc_chan(&p, 0, 255);
        break;
    case WM_STANDBY:
        sig_proto_set_wm_standby(&p, 255, 128, 1);
        break;
    }
    return p;
}

// The length is that of the packet built by fullPacket, padding included. For the two caller-ID
// types it depends on the text chosen there and changes with it.
struct TypeCase {
    std::uint32_t type;
    std::size_t length;
};

// Shared by the round trip, the printers' buffer test, the name lookups and the push-to-talk test.
// A new packet type needs a row here and, if it has a body, a case in fullPacket.
TypeCase const everyType[] = {
    {GW_FLAG, 4},
    {GW_ADJUST_CHAN, 12},
    {GW_FLAG_PTT, 4},
    {GW_FLAG_BSS, 4},
    {GW_FLAG_RV, 4},
    {GW_FLAG_SH, 4},
    {GW_FLAG_PW, 4},
    {GW_FLAG_RS, 4},
    {GW_SEL_CALL, 260},
    {GW_SELECT_RC_CHAN, 8},
    {GW_ADJUST_SQUELSHE, 8},
    {GW_ADJUST_RTE, 8},
    {GW_ADJUST_STANDBY, 8},
    {WM_FLAG, 4},
    {WM_TRANS, 12},
    {WM_RADIO_QUALITY, 8},
    {WM_CHAN, 16},
    {WM_SEL_CALL_TRANS, 16},
    {WM_SELECT_RC_CHAN, 8},
    {WM_STANDBY, 8},
};

TEST(SigProtoRoundTrip, EveryTypeComesBackAsItWent) {
    for (auto const& c : everyType) {
        SCOPED_TRACE(c.type);
        sig_proto p = fullPacket(c.type);
        Bytes bytes = pack(p);
        // The length is asserted before unpacking, since a packet of the wrong size would make the
        // comparisons below report a misleading difference.
        ASSERT_EQ(c.length, bytes.size());
        sig_proto back;
        sig_proto_init(&back);
        back.session_addr = p.session_addr; // not carried: the receiver fills the sender
        back.session_ssrc = p.session_ssrc;
        ASSERT_EQ(0, sig_proto_unpack(&back, bytes.data(), static_cast<int>(bytes.size())));
        // The byte comparison finds a stray write that the printed fields would not show, while
        // cmp_sig_proto must agree that the two are equal.
        EXPECT_TRUE(sameRecord(p, back));
        EXPECT_EQ(0, cmp_sig_proto(&p, &back));
    }
}

// Lengths have to be checked before the first field is stored. The starting record has its header
// fields at their limits and a filled body, so a partial write of the mostly zero packets below
// would be visible.
TEST(SigProtoUnpack, RefusalsLeaveTheRecordAlone) {
    // Each input stops short of what its type needs: 11 of 12 bytes, 15 of 16, a length byte of 10
    // with six characters behind it, or a packet that ends just before its length byte.
    sig_proto const before = fullPacket(WM_SEL_CALL_TRANS);

    struct {
        char const* what;
        Bytes bytes;
        int result;
    } const cases[] = {
        {"three bytes", {1, 0, 0}, SIG_PROTO_SHORT},
        {"GW_ADJUST_CHAN of 11 bytes", Bytes{2, 0, 0, 0, 0, 0, 0, 1, 0x43, 0x11, 0},
         SIG_PROTO_SHORT},
        {"WM_CHAN of 15 bytes", Bytes{132, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         SIG_PROTO_SHORT},
        {"caller ID longer than the packet",
         {9, 0, 0, 0, 10, 'a', 'b', 'c', 'd', 'e', 'f'},
         SIG_PROTO_SHORT},
        {"GW_SEL_CALL without its length", {9, 0, 0, 0}, SIG_PROTO_SHORT},
        {"WM_SEL_CALL_TRANS without its length", Bytes{133, 0, 0, 0, 1, 2, 3, 4, 0, 0, 0, 1},
         SIG_PROTO_SHORT},
        {"WM_SEL_CALL_TRANS caller ID cut", Bytes{133, 0, 0, 0, 1, 2, 3, 4, 0, 0, 0, 1, 2, 'a'},
         SIG_PROTO_SHORT},
    };
    for (auto const& c : cases) {
        sig_proto p = before;
        Bytes bytes = c.bytes;
        EXPECT_EQ(c.result, sig_proto_unpack(&p, bytes.data(), static_cast<int>(bytes.size())))
            << c.what;
        EXPECT_TRUE(sameRecord(before, p)) << c.what;
    }
    // A null pointer has a result of its own, distinct from that of a short packet, and it too
    // leaves the record untouched.
    sig_proto p = before;
    EXPECT_EQ(SIG_PROTO_MISSING, sig_proto_unpack(&p, nullptr, 4));
    unsigned char header[4] = {1, 0, 0, 0};
    EXPECT_EQ(SIG_PROTO_MISSING, sig_proto_unpack(nullptr, header, 4));
}

TEST(SigProtoUnpack, CodesThatAreNoPacketTypeTravelAsAHeaderAndChangeOnlyTheType) {
    // The codes sit around the valid ranges 1 to 13 and 129 to 135: 0, 14, 128 and 136 are their
    // direct neighbours, 200 and 255 lie further out.
    for (std::uint32_t type : {0u, 14u, 128u, 136u, 200u, 255u}) {
        SCOPED_TRACE(type);
        sig_proto p = fullPacket(type);
        Bytes bytes = pack(p);
        ASSERT_EQ(4u, bytes.size());
        sig_proto back = fullPacket(GW_ADJUST_CHAN);
        sig_proto expected = back;
        // This is the one failing result that still alters the record: the new type is stored. A
        // caller that wants to keep its last good packet must unpack into a separate record.
        expected.type = type;
        EXPECT_EQ(SIG_PROTO_UNKNOWN_TYPE, sig_proto_unpack(&back, bytes.data(), 4));
        EXPECT_TRUE(sameRecord(expected, back));
    }
}

TEST(SigProtoUnpack, BytesBeyondTheTypesNeedAreIgnoredAndTheBodyRestIsKept) {
    Bytes bytes = pack(fullPacket(WM_CHAN));
    // The packet needs 16 bytes and gets 20. The surplus is not an error.
    bytes.insert(bytes.end(), {1, 2, 3, 4});
    sig_proto p = packet(0);
    ASSERT_EQ(0, sig_proto_unpack(&p, bytes.data(), 20));
    EXPECT_EQ(WM_CHAN, p.type);

    // Only the received caller-ID bytes are written.
    sig_proto_set_gw_selcall(&p, "abcdef", 6);
    // The length byte 2 ends the text after 'x' and 'y'; the bytes behind it are packet filling.
    // No zero byte is stored, so the old "cdef" stays behind the new text and a reader has to go
    // by callerID_length.
    Bytes short_id = {9, 0, 0, 0, 2, 'x', 'y', 0, 0xAA};
    ASSERT_EQ(0, sig_proto_unpack(&p, short_id.data(), 9));
    EXPECT_STREQ("xycdef", p.body.gw_sel_call.callerID);
    EXPECT_EQ(2, p.body.gw_sel_call.callerID_length);
}

// Checks on the way that the count returned by the printer equals the length of the text, without
// the closing zero. The buffer is well above the longest text the tests produce, so nothing is cut
// here.
std::string text(sig_proto const& p, int flags) {
    char buf[8192];
    int n = sprintf_sig_proto(buf, sizeof buf, &p, flags);
    EXPECT_EQ(std::strlen(buf), static_cast<std::size_t>(n));
    return buf;
}

// Written for one packet, with flag_p 1 and flag_c 2. The printer puts flag_rs before flag_pw,
// which is not their order on the wire.
char const flagLines[] = "flag_t   : 0,\n"
                         "flag_p   : 1,\n"
                         "flag_r   : 0,\n"
                         "flag_s   : 0,\n"
                         "flag_b   : 0,\n"
                         "flag_rv  : 0,\n"
                         "flag_sh  : 0,\n"
                         "flag_rs  : 0,\n"
                         "flag_pw  : 0,\n"
                         "flag_c   : 2,\n";

// The name wins when name and hex are both requested, and hex is the fallback for a type without a
// name. The flags-only option drops priority and status but still allows a type line.
TEST(SigProtoPrint, TypeLineFollowsTheFlags) {
    sig_proto p = packet(GW_FLAG_PTT);
    p.flag_p = 1;
    p.flag_c = 2;
    p.priority = 4;
    std::string const tail = std::string(flagLines) + "priority : 4,\nstatus   : 0,\n";
    EXPECT_EQ("type      : GW_FLAG_PTT,\n" + tail, text(p, SIG_PROTO_PRINT_TYPE_NAME));
    EXPECT_EQ("type      : GW_FLAG_PTT,\n" + tail,
              text(p, SIG_PROTO_PRINT_TYPE_NAME | SIG_PROTO_PRINT_TYPE_HEX));
    EXPECT_EQ("type      : 0x00000003,\n" + tail, text(p, SIG_PROTO_PRINT_TYPE_HEX));
    EXPECT_EQ(tail, text(p, 0));
    EXPECT_EQ(flagLines, text(p, SIG_PROTO_PRINT_FLAGS_ONLY));
    EXPECT_EQ(std::string("type      : 0x00000003,\n") + flagLines,
              text(p, SIG_PROTO_PRINT_FLAGS_ONLY | SIG_PROTO_PRINT_TYPE_HEX));

    p.type = 0; // printable, but has no name
    EXPECT_EQ("type      : 0x00000000,\n" + tail, text(p, SIG_PROTO_PRINT_TYPE_NAME));
    p.type = 14; // no printer at all
    char buf[16] = "x";
    // An unprintable type, a buffer of size zero and a null pointer all yield 0, so the result
    // alone does not tell them apart from an empty text.
    EXPECT_EQ(0, sprintf_sig_proto(buf, sizeof buf, &p, 0));
    EXPECT_EQ(0, sprintf_sig_proto(buf, 0, &p, 0));
    EXPECT_EQ(0, sprintf_sig_proto(nullptr, 16, &p, 0));
    EXPECT_EQ(0, sprintf_sig_proto(buf, sizeof buf, nullptr, 0));
}

TEST(SigProtoPrint, BodyLinesOfEachType) {
    struct {
        std::uint32_t type;
        char const* lines;
    } const cases[] = {
        {GW_ADJUST_CHAN, "gw_adjust_chan.id   : 4294967295,\ngw_adjust_chan.freq : 145.5000,\n"},
        {GW_SELECT_RC_CHAN,
         "gw_select_rc_chan.interface : 255,\ngw_select_rc_chan.channel   : 1,\n"},
        {GW_ADJUST_SQUELSHE, "gw_adjust_squelsh.squelsh   : 255,\n"},
        {GW_ADJUST_RTE, "gw_adjust_rte.rte   : 7,\n"},
        {GW_ADJUST_STANDBY, "gw_adjust_standby.state   : 1,\n"},
        {WM_TRANS, "wm_trans.session_addr : 255.0.1.2,\nwm_trans.ssrc         : 0xFFFFFFFF,\n"},
        {WM_RADIO_QUALITY, "wm_radio_quality.radio_quality : -0.25000,\n"},
        {WM_SEL_CALL_TRANS, "wm_sel_call_trans.session_addr : 1.2.3.4,\n"
                            "wm_sel_call_trans.ssrc         : 0x00000001,\n"
                            "wm_sel_call_trans.callerID_length: 1,\n"
                            "wm_sel_call_trans.callerID : \n"
                            "[0] : 0x35,\n"},
        {WM_SELECT_RC_CHAN,
         "wm_select_rc_chan.interface : 0,\nwm_select_rc_chan.channel   : 255,\n"},
        {WM_STANDBY, "wm_standby.state           : 255,\n"
                     "wm_standby.group           : 128,\n"
                     "wm_standby.receiver_state  : 1,\n"},
    };
    for (auto const& c : cases) {
        sig_proto p = fullPacket(c.type);
        std::string full = text(p, 0);
        std::string const base = "priority : 15,\nstatus   : 511,\n";
        // The body text starts right behind the status line. Comparing everything from there to
        // the end also catches an extra line after the expected ones.
        auto at = full.find(base);
        ASSERT_NE(std::string::npos, at) << c.type;
        EXPECT_EQ(c.lines, full.substr(at + base.size())) << c.type;
        EXPECT_EQ(text(p, SIG_PROTO_PRINT_FLAGS_ONLY), full.substr(0, full.find("priority")));
    }
    sig_proto p = fullPacket(WM_CHAN);
    // The value from fullPacket would print as a number of dozens of digits, so a short exact one
    // replaces it.
    p.body.wm_chan.freq = 145.5f;
    EXPECT_NE(std::string::npos, text(p, 0).find("wm_chan.id   : 1,\nwm_chan.freq : 145.5000,\n"
                                                 "wm_chan.squelsh : 255,\nwm_chan.rte     : 0,\n"));
    p = fullPacket(GW_SEL_CALL);
    std::string selcall = text(p, 0);
    EXPECT_NE(std::string::npos, selcall.find("gw_sel_call.callerID_length: 255,\n"
                                              "gw_sel_call.callerID : \n[0] : 0x78,\n"));
    // Caller-ID bytes are printed one per line in hex, 'x' being 0x78. With 255 of them the last
    // index is 254.
    EXPECT_NE(std::string::npos, selcall.find("[254] : 0x78,\n"));
}

TEST(SigProtoPrint, EveryBufferSizeIsRespected) {
    // The longest texts: all caller-ID bytes printed, and each printer once.
    std::vector<sig_proto> packets;
    for (auto const& c : everyType)
        packets.push_back(fullPacket(c.type));
    sig_proto longest = fullPacket(WM_SEL_CALL_TRANS);
    sig_proto_set_wm_selcall_transmite(&longest, address("255.255.255.255"), 0,
                                       std::string(255, 'z').c_str(), 255);
    packets.push_back(longest);
    for (auto const& p : packets) {
        std::string full = text(p, SIG_PROTO_PRINT_TYPE_NAME);
        // Staying below this bound proves that the reference text was not itself cut by the buffer
        // in text().
        ASSERT_LT(full.size(), 4500u);
        for (std::size_t size = 1; size <= full.size() + 1; ++size) {
            std::vector<char> buf(size); // exact size, so the sanitizer sees any overrun
            int n = sprintf_sig_proto(buf.data(), static_cast<long>(size), &p,
                                      SIG_PROTO_PRINT_TYPE_NAME);
            // The result is the number of characters stored, unlike snprintf, which reports the
            // length it would have needed. With size 1 it is 0, and with one byte more than the
            // text it is the full length.
            ASSERT_EQ(std::min(full.size(), size - 1), static_cast<std::size_t>(n)) << size;
            ASSERT_EQ('\0', buf[size - 1]);
            ASSERT_EQ(full.substr(0, static_cast<std::size_t>(n)), std::string(buf.data()));
        }
    }
}

TEST(SigProtoNames, LookupsStopAtTheEndRow) {
    EXPECT_STREQ("WM_CHAN", sig_proto_find_name_by_id(sig_proto_packet_const_name, 132));
    EXPECT_STREQ("GW_FLAG", sig_proto_find_name_by_id(sig_proto_packet_const_name, 1));
    // 0 and 14 lie outside the gateway codes and 136 lies behind the last workstation code; a
    // negative id must not match a row either.
    for (int id : {0, 14, -1, 136})
        EXPECT_EQ(nullptr, sig_proto_find_name_by_id(sig_proto_packet_const_name, id)) << id;
    EXPECT_EQ(nullptr, sig_proto_find_name_by_id(nullptr, 132));
    EXPECT_EQ(132, sig_proto_find_id_by_name(sig_proto_packet_const_name, "WM_CHAN"));
    EXPECT_EQ(-1, sig_proto_find_id_by_name(sig_proto_packet_const_name, "wm_chan"));
    EXPECT_EQ(-1, sig_proto_find_id_by_name(sig_proto_packet_const_name, ""));
    EXPECT_EQ(-1, sig_proto_find_id_by_name(sig_proto_packet_const_name, nullptr));
    EXPECT_EQ(-1, sig_proto_find_id_by_name(nullptr, "WM_CHAN"));

    // A table without an end row is searched no further than its 128 rows.
    s_sig_proto_table_name full[SIG_PROTO_TABLE_ROWS];
    // Filling all rows leaves no end row, so the row limit is what stops the two searches for
    // values that are not there.
    for (auto& row : full)
        row = {7, "seven"};
    EXPECT_EQ(nullptr, sig_proto_find_name_by_id(full, 8));
    EXPECT_EQ(-1, sig_proto_find_id_by_name(full, "eight"));

    for (auto const& c : everyType) {
        char const* name =
            sig_proto_find_name_by_id(sig_proto_packet_const_name, static_cast<int>(c.type));
        ASSERT_NE(nullptr, name);
        EXPECT_EQ(static_cast<int>(c.type),
                  sig_proto_find_id_by_name(sig_proto_packet_const_name, name));
    }
}

TEST(SigProtoClassify, PushToTalkCommandsAndEndianness) {
    // The answer depends on the type alone: packet() leaves the push-to-talk flag unset, and still
    // the flag, push-to-talk, selective-call and transmit types count as such commands.
    for (auto const& c : everyType) {
        sig_proto p = packet(c.type);
        bool ptt = c.type == 1 || c.type == 3 || c.type == 9 || c.type == 129 || c.type == 130 ||
                   c.type == 133;
        EXPECT_EQ(ptt ? 1 : 0, sig_proto_is_ptt_command(&p)) << c.type;
    }
    EXPECT_EQ(0, sig_proto_is_ptt_command(nullptr));
    std::uint16_t const one = 1;
    EXPECT_EQ(*reinterpret_cast<unsigned char const*>(&one) == 1, is_little_endian());
}

// The three comparisons look at different parts: the whole record, the flags, or the header, which
// here means type, session address and session ssrc. The receive loop's rule for equal packets
// follows the same three header values.
TEST(SigProtoCompare, WholeRecordFlagsOnlyAndHeader) {
    sig_proto a = fullPacket(WM_TRANS);
    sig_proto b = a;
    EXPECT_EQ(0, cmp_sig_proto(&a, &b));
    b.body.wm_trans.ssrc = 1;
    EXPECT_NE(0, cmp_sig_proto(&a, &b));
    EXPECT_EQ(0, cmp_sig_proto_flags(&a, &b));
    b.flag_p = 0;
    EXPECT_NE(0, cmp_sig_proto_flags(&a, &b));
    EXPECT_EQ(0, cmp_sig_proto_header(&a, &b)) << "flags and bodies are not the header";

    sig_proto c = a;
    c.session_ssrc += 1;
    EXPECT_NE(0, cmp_sig_proto_header(&a, &c));
    c = a;
    c.session_addr = address("198.51.100.8");
    EXPECT_NE(0, cmp_sig_proto_header(&a, &c));
    c = a;
    c.type = WM_FLAG;
    EXPECT_EQ(-1, cmp_sig_proto_header(&a, &c));

    sig_proto unprintable1 = packet(14);
    sig_proto unprintable2 = fullPacket(200);
    // Two types without a printer compare equal although their codes, flags and addresses differ.
    // A result of 0 is therefore meaningful only for types that can be printed.
    EXPECT_EQ(0, cmp_sig_proto(&unprintable1, &unprintable2));
    for (auto cmp : {cmp_sig_proto, cmp_sig_proto_flags, cmp_sig_proto_header}) {
        // A null record gives -1, the same result as two headers of different type.
        EXPECT_EQ(-1, cmp(nullptr, &a));
        EXPECT_EQ(-1, cmp(&a, nullptr));
    }
}

TEST(SigProtoSetters, NegativeArgumentsAndMissingTextsKeepOrClear) {
    sig_proto p = fullPacket(GW_FLAG);
    // The arguments alternate between -1, which keeps the present value, and 0, which overwrites
    // it. Since the packet starts with its fields at their limits, a kept flag reads 1 and a
    // cleared one 0.
    sig_proto_set_base(&p, -1, 0, -1, 0, -1, 0, -1, 0, -1, 0, -1, 7);
    EXPECT_EQ(15u, p.priority);
    EXPECT_EQ(0u, p.flag_t);
    EXPECT_EQ(1u, p.flag_p);
    EXPECT_EQ(0u, p.flag_r);
    EXPECT_EQ(3u, p.flag_c);
    EXPECT_EQ(7u, p.status);
    sig_proto_set_ptt(&p, -1);
    EXPECT_EQ(1u, p.flag_p);
    sig_proto_set_ptt(&p, 0);
    EXPECT_EQ(0u, p.flag_p);

    // At most 255 text bytes, so the caller ID always ends in a zero byte.
    std::string const long_text(300, 'q');
    sig_proto_set_gw_selcall(&p, long_text.c_str(), 255);
    EXPECT_EQ(std::string(255, 'q'), p.body.gw_sel_call.callerID);
    // Without a text the given length of 9 is ignored; both the first character and the stored
    // length become zero.
    sig_proto_set_gw_selcall(&p, nullptr, 9);
    EXPECT_EQ(0, p.body.gw_sel_call.callerID[0]);
    EXPECT_EQ(0, p.body.gw_sel_call.callerID_length);

    for (int result : {sig_proto_init(nullptr), sig_proto_set_ptt(nullptr, 1),
                       sig_proto_set_gw_selcall(nullptr, "a", 1), init_sig_proto_queue(nullptr)})
        EXPECT_EQ(0, result);
}

TEST(SigProtoQueue, EntriesTakeTheirTypesInOrder) {
    auto queue = std::make_unique<sig_proto_queue>();
    // The filler exposes any byte of the queue that init does not write, the reserved area
    // included.
    std::memset(queue.get(), 0xAB, sizeof *queue);
    ASSERT_EQ(0, init_sig_proto_queue(queue.get()));
    // The order is part of the layout and is not numeric: 2 comes after 8, and 132 comes before
    // 131. Types 11, 12 and 134 have no entry, and the entries after the first seventeen carry the
    // type 0xFFFFFFFF.
    std::uint32_t const types[] = {1, 3, 4, 5, 6, 7, 8, 2, 9, 10, 13, 129, 130, 132, 131, 133, 135};
    for (int i = 0; i < SIG_PROTO_QUEUE_ENTRIES; ++i) {
        sig_proto expected = packet(i < 17 ? types[i] : 0xFFFFFFFFu);
        EXPECT_TRUE(sameRecord(expected, queue->entries[i])) << i;
    }
    for (unsigned char byte : queue->reserved)
        ASSERT_EQ(0, byte);
}

} // namespace
