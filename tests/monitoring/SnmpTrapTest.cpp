/*
 * Checks the SNMP trap code at three levels: the BER builders octet by octet, the OID text parser,
 * and whole traps packed through trap_init, trap_pack_begin, trap_pack_add and trap_pack_end. The
 * builder tests go through build(), which turns the outcome into hex text or "refused", so one
 * string comparison covers both results. The record tests share a fixture whose fixed seed makes
 * the request ids, and so the packed octets, repeatable. The last test sends a finished trap over
 * loopback, captures the frame and compares what tshark reads in it.
 */
#include "monitoring/SnmpTrap.h"
#include "core/Fd.h"
#include "tests/support/ErlangCodec.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Two capital digits for each octet with single spaces between, none at the ends, so n octets give
// 3n - 1 characters. The size sums further down rely on that.
std::string hex(Bytes const& bytes) {
    std::string text;
    // Room for a space, two digits and the terminating zero.
    char octet[4];
    for (unsigned char b : bytes) {
        std::snprintf(octet, sizeof octet, "%s%02X", text.empty() ? "" : " ", b);
        text += octet;
    }
    return text;
}

// Runs one builder in a buffer with the given room and a guard behind it; returns the octets
// written, or "refused". A builder that writes past its room fails the test.
std::string build(std::size_t room,
                  std::function<unsigned char*(unsigned char*, std::size_t*)> const& builder) {
    // The eight guard octets behind the room belong to the vector, so a small overrun shows up as
    // a changed 0xEE and does not corrupt the heap.
    Bytes buffer(room + 8, 0xEE);
    std::size_t left = room;
    unsigned char* end = builder(buffer.data(), &left);
    // The guard is checked before the result, so a builder that refuses must have kept inside the
    // room as well.
    for (std::size_t n = room; n < buffer.size(); ++n)
        EXPECT_EQ(0xEE, buffer[n]) << "written past the room at " << n;
    if (end == nullptr)
        return "refused";
    std::size_t const used = static_cast<std::size_t>(end - buffer.data());
    // A builder reports its size twice, by the end pointer it returns and by what it takes off the
    // room. Both must agree, because the next builder in a chain starts from these two values.
    EXPECT_EQ(room - used, left) << "room left";
    return hex(Bytes(buffer.begin(), buffer.begin() + static_cast<long>(used)));
}

// One row of the builder table. The builder is bound to its arguments except for the position and
// the room, which build() supplies.
struct BuilderCase {
    char const* what;
    std::function<unsigned char*(unsigned char*, std::size_t*)> builder;
    // Hex text as hex() prints it, or "refused" where the builder has to return a null pointer.
    char const* expected;
};

// Takes the value by copy, so that a bound call owns it and the builder gets an address valid for
// the call. Default arguments are lost through std::bind, which is why the table spells out the
// size 4.
unsigned char* integer(unsigned char* at, std::size_t* room, int32_t value, std::size_t size = 4) {
    return asn_build_int(at, room, ASN_INTEGER, &value, size);
}

// The unsigned counterpart of integer(). A value with its top bit set needs a leading zero octet,
// or it would read as negative: 0x80000000 takes five octets, 00 80 00 00 00.
unsigned char* counter(unsigned char* at, std::size_t* room, uint32_t value, std::size_t size = 4) {
    return asn_build_unsigned_int(at, room, ASN_COUNTER, &value, size);
}

// The count handed on is in arcs, whereas snmp_build_var_op and trap_pack_add take the length of
// an OID value in octets.
unsigned char* objid(unsigned char* at, std::size_t* room, std::vector<uint32_t> const& oid) {
    return asn_build_objid(at, room, ASN_OBJECT_ID, oid.data(), oid.size());
}

using namespace std::placeholders;

// Integers use the fewest octets that keep the sign: -129 is FF 7F, since 7F alone would read as
// 127. The first two arcs share one number, 40 times the first plus the second, and numbers are
// written in groups of seven bits, high bit set on all but the last. So 2.100 gives 180 = 1 * 128
// + 52, which is 81 34. With the largest second arc the sum 80 + 4294967295 no longer fits in 32
// bits, yet must be encoded whole, as 90 80 80 80 4F.
TEST(SnmpTrapBuilders, WriteTheExpectedOctets) {
    static unsigned char const abc[] = {'a', 'b', 'c'};
    std::vector<uint32_t> const long_oid(129, 1);
    std::vector<BuilderCase> const cases = {
        {"int 127", std::bind(integer, _1, _2, 127, 4), "02 01 7F"},
        {"int 128", std::bind(integer, _1, _2, 128, 4), "02 02 00 80"},
        {"int -1", std::bind(integer, _1, _2, -1, 4), "02 01 FF"},
        {"int -128", std::bind(integer, _1, _2, -128, 4), "02 01 80"},
        {"int -129", std::bind(integer, _1, _2, -129, 4), "02 02 FF 7F"},
        {"int 0", std::bind(integer, _1, _2, 0, 4), "02 01 00"},
        {"int 0x12345678", std::bind(integer, _1, _2, 0x12345678, 4), "02 04 12 34 56 78"},
        {"int min", std::bind(integer, _1, _2, INT32_MIN, 4), "02 04 80 00 00 00"},
        {"int of size 2", std::bind(integer, _1, _2, 1, 2), "refused"},
        {"unsigned 5", std::bind(counter, _1, _2, 5, 4), "41 01 05"},
        {"unsigned 0x80000000", std::bind(counter, _1, _2, 0x80000000u, 4), "41 05 00 80 00 00 00"},
        {"unsigned 0xFFFF", std::bind(counter, _1, _2, 0xFFFF, 4), "41 03 00 FF FF"},
        {"unsigned of size 8", std::bind(counter, _1, _2, 5, 8), "refused"},
        {"sequence 5", std::bind(asn_build_sequence, _1, _2, ASN_SEQUENCE, 5), "30 82 00 05"},
        {"sequence 65536", std::bind(asn_build_sequence, _1, _2, ASN_SEQUENCE, 65536), "refused"},
        {"length 127", std::bind(asn_build_length, _1, _2, 127), "7F"},
        {"length 200", std::bind(asn_build_length, _1, _2, 200), "81 C8"},
        {"length 300", std::bind(asn_build_length, _1, _2, 300), "82 01 2C"},
        {"length 65535", std::bind(asn_build_length, _1, _2, 65535), "82 FF FF"},
        {"length 65536", std::bind(asn_build_length, _1, _2, 65536), "refused"},
        {"null", std::bind(asn_build_null, _1, _2, ASN_NULL), "05 00"},
        {"string", std::bind(asn_build_string, _1, _2, ASN_OCTET_STR, abc, 3), "04 03 61 62 63"},
        {"string of nothing", std::bind(asn_build_string, _1, _2, ASN_OCTET_STR, nullptr, 2),
         "04 02 00 00"},
        {"bitstring", std::bind(asn_build_bitstring, _1, _2, ASN_BIT_STR, abc, 2), "03 02 61 62"},
        {"empty bitstring", std::bind(asn_build_bitstring, _1, _2, ASN_BIT_STR, abc, 0), "refused"},
        {"sysUpTime.0", std::bind(objid, _1, _2, std::vector<uint32_t>{1, 3, 6, 1, 2, 1, 1, 3, 0}),
         "06 08 2B 06 01 02 01 01 03 00"},
        {"empty oid", std::bind(objid, _1, _2, std::vector<uint32_t>{}), "06 01 00"},
        {"one arc", std::bind(objid, _1, _2, std::vector<uint32_t>{2}), "06 01 50"},
        {"1.41", std::bind(objid, _1, _2, std::vector<uint32_t>{1, 41}), "refused"},
        {"3.1", std::bind(objid, _1, _2, std::vector<uint32_t>{3, 1}), "refused"},
        {"2.100", std::bind(objid, _1, _2, std::vector<uint32_t>{2, 100}), "06 02 81 34"},
        {"large arcs", std::bind(objid, _1, _2, std::vector<uint32_t>{1, 3, 0xFFFFFFFF, 0x4000}),
         "06 09 2B 8F FF FF FF 7F 81 80 00"},
        {"2 and the largest second arc",
         std::bind(objid, _1, _2, std::vector<uint32_t>{2, 0xFFFFFFFF}), "06 05 90 80 80 80 4F"},
        {"129 arcs", std::bind(objid, _1, _2, long_oid), "refused"},
    };
    for (BuilderCase const& c : cases)
        EXPECT_EQ(c.expected, build(64, c.builder)) << c.what;
}

// Each builder first runs with ample room to learn its size, then with exactly that room, one
// octet less, and none. The exact fit must succeed, so a builder may not ask for more than it
// writes; the header for 300 octets, for one, needs room for itself only.
TEST(SnmpTrapBuilders, NeverWritePastTheRoom) {
    static unsigned char const text[300] = {};
    std::vector<uint32_t> const oid{1, 3, 6, 1, 4, 1, 0xFFFFFFFF};
    uint32_t const timeticks = 0x80000000u;
    std::vector<std::function<unsigned char*(unsigned char*, std::size_t*)>> const builders = {
        std::bind(integer, _1, _2, -129, 4),
        std::bind(counter, _1, _2, 0x80000000u, 4),
        std::bind(asn_build_sequence, _1, _2, ASN_SEQUENCE, 5),
        std::bind(asn_build_length, _1, _2, 300),
        std::bind(asn_build_header, _1, _2, ASN_OCTET_STR, 300),
        std::bind(asn_build_null, _1, _2, ASN_NULL),
        std::bind(asn_build_string, _1, _2, ASN_OCTET_STR, text, 300),
        std::bind(objid, _1, _2, oid),
        [&](unsigned char* at, std::size_t* room) {
            // Set afresh in each call, because snmp_build_var_op takes the count by pointer and
            // the same builder runs four times.
            std::size_t count = oid.size();
            return snmp_build_var_op(at, oid.data(), &count, ASN_TIMETICKS, 4, &timeticks, room);
        },
    };
    for (std::size_t n = 0; n < builders.size(); ++n) {
        std::string const whole = build(512, builders[n]);
        // Stops here on a refusal, since the word "refused" would otherwise be measured as if it
        // were hex text and give a meaningless size.
        ASSERT_NE("refused", whole) << n;
        // Turns the text length back into octets: "05 00" has 5 characters, and (5 + 1) / 3 = 2.
        std::size_t const size = (whole.size() + 1) / 3;
        EXPECT_EQ(whole, build(size, builders[n])) << n;
        EXPECT_EQ("refused", build(size - 1, builders[n])) << n << " in one octet less";
        EXPECT_EQ("refused", build(0, builders[n])) << n;
    }
}

// The same name is bound to a value of each type. Only the value's encoding and the outer length
// may differ from case to case, so the rest of the expected text is put together in the loop.
TEST(SnmpTrapBuilders, BindingsBuildEachValueType) {
    std::vector<uint32_t> const name{1, 3, 6, 1, 2, 1, 1, 5, 0};
    int32_t const minus = -2;
    uint32_t const big = 0x80000001u;
    uint32_t const oid_value[] = {1, 3, 6, 1};
    unsigned char const address[] = {10, 0, 0, 1};
    struct Case {
        unsigned char type;
        void const* value;
        // In octets for each type, so the OID value passes sizeof, 16 for its four arcs.
        std::size_t length;
        // A null pointer marks a type that must be refused.
        char const* expected_value;
    };
    for (Case const& c : std::vector<Case>{
             {ASN_INTEGER, &minus, 4, "02 01 FE"},
             {ASN_OCTET_STR, "hi", 2, "04 02 68 69"},
             {ASN_IPADDRESS, address, 4, "40 04 0A 00 00 01"},
             {ASN_NULL, nullptr, 0, "05 00"},
             {ASN_OBJECT_ID, oid_value, sizeof oid_value, "06 03 2B 06 01"},
             {ASN_COUNTER, &big, 4, "41 05 00 80 00 00 01"},
             {ASN_GAUGE, &big, 4, "42 05 00 80 00 00 01"},
             {ASN_TIMETICKS, &big, 4, "43 05 00 80 00 00 01"},
             {ASN_COUNTER64, &big, 4, nullptr},
             {0x99, &big, 4, nullptr},
         }) {
        std::string const built = build(64, [&](unsigned char* at, std::size_t* room) {
            // A fresh count for the call, which takes its address.
            std::size_t count = name.size();
            return snmp_build_var_op(at, name.data(), &count, c.type, c.length, c.value, room);
        });
        if (c.expected_value == nullptr) {
            // Printed as a number, as an unsigned char would come out as a raw character.
            EXPECT_EQ("refused", built) << int(c.type);
            continue;
        }
        std::string const value = c.expected_value;
        // The encoded name takes 10 octets, 06 08 and eight of content, and the value follows. For
        // "02 01 FE" that is 10 + 3 = 13, so the binding starts with 30 82 00 0D. The sequence
        // length has two octets even when it is small.
        std::size_t const length = 10 + (value.size() + 1) / 3;
        char header[16];
        std::snprintf(header, sizeof header, "30 82 00 %02zX ", length);
        EXPECT_EQ(header + std::string("06 08 2B 06 01 02 01 01 05 00 ") + value, built)
            << int(c.type);
    }
}

// Empty parts between dots are skipped, and a part counts up to its first non-digit, so "x" gives
// 0 and "7y" gives 7. Numbers too large for 32 bits stop at 4294967295 and do not wrap. Parsing
// ends without an error once the capacity is used up.
TEST(SnmpTrapParseOid, SplitsAtDotsUpToTheCapacity) {
    struct Case {
        char const* text;
        int capacity;
        std::vector<uint32_t> expected;
    };
    std::string const long_text = "1." + std::string(200, '2');
    for (Case const& c : std::vector<Case>{
             {"1.3.6.1", 10, {1, 3, 6, 1}},
             {"1.3.6.1", 2, {1, 3}},
             {".1..3.", 10, {1, 3}},
             {"1.x.7y.3", 10, {1, 0, 7, 3}},
             {"4294967295.4294967296", 10, {4294967295u, 4294967295u}},
             {"", 10, {}},
             {"1.3", 0, {}},
             {long_text.c_str(), 10, {1, 4294967295u}},
         }) {
        // Ten slots, the largest capacity in the table. The 0xAA filling would show in the
        // comparison if a slot were counted but not written.
        std::vector<uint32_t> oid(10, 0xAA);
        int const stored = parse_oid(oid.data(), c.capacity, c.text);
        // Cut to the stored count, so that the comparison covers both the count and the values.
        oid.resize(static_cast<std::size_t>(stored > 0 ? stored : 0));
        EXPECT_EQ(c.expected, oid) << c.text << " in " << c.capacity;
    }
    uint32_t oid[4];
    // A missing buffer, a missing text and a negative capacity all store nothing and return 0.
    EXPECT_EQ(0, parse_oid(nullptr, 4, "1.3"));
    EXPECT_EQ(0, parse_oid(oid, 4, nullptr));
    EXPECT_EQ(0, parse_oid(oid, -1, "1.3"));
}

// Only the first 127 characters count: the rest of a long text is cut.
TEST(SnmpTrapParseOid, ReadsAtMost127Characters) {
    // Sixty-four times "1." is 128 characters. The cut takes only the final dot, so all 64 arcs
    // remain.
    std::string text;
    for (int n = 0; n < 64; ++n)
        text += "1.";
    uint32_t oid[100];
    EXPECT_EQ(64, parse_oid(oid, 100, text.c_str())); // 128 characters, the last a dot
    // The 5 is character 127 and the last one read; ".6" falls behind the cut. Without the limit
    // the count would be 2.
    text = std::string(126, '.') + "5.6";
    EXPECT_EQ(1, parse_oid(oid, 100, text.c_str()));
    EXPECT_EQ(5u, oid[0]);
}

// Each test gets a record filled with junk and then seeded with 1. The junk shows whether
// trap_init sets up what the later calls depend on, where zeroed memory could hide an omission.
class SnmpTrapRecord : public testing::Test {
protected:
    SnmpTrapRecord() {
        std::memset(&trap, 0x5A, sizeof trap);
        // Must come after the memset, which would overwrite the seed.
        snmp_session_seed(&trap, 1);
    }
    // Copies just the finished part of the buffer; packed_length is meaningful only after a
    // trap_pack_end.
    Bytes packed() const { return Bytes(trap.buffer, trap.buffer + trap.packed_length); }

    snmp_trap trap;
};

// Each trap_init draws the next id of a sequence fixed by the seed, even on the same record. The
// octets expected in the next test depend on the first id: 1841883 is 1C 1A DB.
TEST_F(SnmpTrapRecord, RequestIdsFollowTheSeed) {
    EXPECT_EQ(0, trap_init(&trap, "public"));
    EXPECT_EQ(1841883, trap.request_id);
    EXPECT_EQ(0, trap_init(&trap, "public"));
    EXPECT_EQ(102539429, trap.request_id);
    EXPECT_EQ(0, trap_init(&trap, "public"));
    EXPECT_EQ(1667159007, trap.request_id);

    // A null record is tolerated by both calls and reported as 0, the same as success.
    EXPECT_EQ(0, snmp_session_seed(nullptr, 1));
    EXPECT_EQ(0, trap_init(nullptr, "public"));
}

// The calls must come in the order init, begin, add, end. One made too early or twice returns -1
// but leaves the record usable: begin still works after the early add and end, and end still works
// after the second begin.
TEST_F(SnmpTrapRecord, AnEmptyTrapRightAfterTheBegin) {
    EXPECT_EQ(-1, trap_pack_end(&trap)) << "not initialised";
    // A null community stands for "public", seen below as 70 75 62 6C 69 63.
    trap_init(&trap, nullptr);
    uint32_t const ticks = 1;
    uint32_t const oid[] = {1, 3, 6, 1, 2, 1, 1, 3, 0};
    EXPECT_EQ(-1, trap_pack_add(&trap, oid, 9, ASN_TIMETICKS, &ticks, 4));
    EXPECT_EQ(-1, trap_pack_end(&trap));
    ASSERT_EQ(0, trap_pack_begin(&trap));
    EXPECT_EQ(-1, trap_pack_begin(&trap));
    ASSERT_EQ(0, trap_pack_end(&trap));
    EXPECT_EQ(3, trap.state);
    // The lengths nest. The PDU holds the id, two zero integers and the empty binding list, 5 + 3
    // + 3 + 4 = 15 octets (0F). The message holds the version, the community, the PDU header and
    // the PDU, 3 + 8 + 4 + 15 = 30 (1E).
    EXPECT_EQ("30 82 00 1E 02 01 01 04 06 70 75 62 6C 69 63 A7 82 00 0F 02 03 1C 1A DB 02 01 00 "
              "02 01 00 30 82 00 00",
              hex(packed()));
    EXPECT_EQ(-1, trap_pack_add(&trap, oid, 9, ASN_TIMETICKS, &ticks, 4)) << "finished";
}

// A long community is shortened without an error. An empty one stays empty and is not replaced by
// "public" as a null one is.
TEST_F(SnmpTrapRecord, CommunityIsCutTo31Characters) {
    std::string const long_community(40, 'c');
    trap_init(&trap, long_community.c_str());
    EXPECT_EQ(std::string(31, 'c'), trap.community);
    trap_init(&trap, "");
    ASSERT_EQ(0, trap_pack_begin(&trap));
    ASSERT_EQ(0, trap_pack_end(&trap));
    // The community starts at offset 7, after the 4 octets of the sequence header and the 3 of the
    // version.
    EXPECT_EQ("04 00", hex(Bytes(trap.buffer + 7, trap.buffer + 9)));
}

// Unlike a call out of order, an add that runs out of room ends the use of the record: later adds
// and the end fail too, so no trap with a binding missing can be sent. Only trap_init makes it
// usable again.
TEST_F(SnmpTrapRecord, AFailedAddSpoilsTheTrapUntilTheNextInit) {
    trap_init(&trap, "public");
    ASSERT_EQ(0, trap_pack_begin(&trap));
    uint32_t const oid[] = {1, 3, 6, 1, 4, 1, 9, 1};
    std::string const text(1000, 't');
    // One such binding takes 4 + 9 + 1004 = 1017 octets and the frame around the bindings 34. The
    // first gives 1051, the second would make 2068, more than 2048.
    EXPECT_EQ(0, trap_pack_add(&trap, oid, 8, ASN_OCTET_STR, text.data(), text.size()));
    EXPECT_EQ(-1, trap_pack_add(&trap, oid, 8, ASN_OCTET_STR, text.data(), text.size()))
        << "the second does not fit in 2048 octets";
    // This small binding would still fit after the first one, so its refusal comes from the
    // earlier failure and not from the room.
    EXPECT_EQ(-1, trap_pack_add(&trap, oid, 8, ASN_NULL, nullptr, 0));
    EXPECT_EQ(-1, trap_pack_end(&trap));
    EXPECT_EQ(0u, trap.packed_length);

    trap_init(&trap, "public");
    ASSERT_EQ(0, trap_pack_begin(&trap));
    EXPECT_EQ(0, trap_pack_add(&trap, oid, 8, ASN_NULL, nullptr, 0));
    EXPECT_EQ(0, trap_pack_end(&trap));
}

// The two readings happen at slightly different moments and the expected value is cut to whole
// seconds, hence the margins. An uptime of 12.87 s accepts ticks from 1100 to 1500.
TEST(SnmpTrapUptime, CountsHundredthsOfASecond) {
    std::ifstream proc("/proc/uptime");
    double seconds = 0;
    proc >> seconds;
    int const ticks = get_uptime();
    EXPECT_GE(ticks, static_cast<int>(seconds) * 100 - 100);
    EXPECT_LE(ticks, static_cast<int>(seconds) * 100 + 300);
}

// A pcap file with one captured Ethernet frame.
void write_pcap(std::string const& path, std::string const& frame) {
    // Lowest octet first. The file's leading magic number is written the same way, and readers
    // take the byte order of the other fields from it.
    auto le32 = [](unsigned int v) {
        std::string s;
        for (int i = 0; i < 4; ++i)
            s += static_cast<char>(v >> (8 * i) & 0xFF);
        return s;
    };
    unsigned int const size = static_cast<unsigned>(frame.size());
    // The file is a temporary, closed and flushed at the end of this statement, so tshark can read
    // it as soon as the function returns. The frame's length appears twice, as captured and as
    // original size, because nothing was cut off.
    std::ofstream(path, std::ios::binary)
        << le32(0xA1B2C3D4) + std::string{2, 0, 4, 0} + le32(0) + le32(0) + le32(65535) + le32(1)
        << le32(0) + le32(0) + le32(size) + le32(size) + frame;
}

// The first frame on the loopback interface that carries a UDP datagram to the port.
std::string capture_udp_to(Fd const& packets, unsigned short port) {
    pollfd entry{packets.lowlevel_fd(), POLLIN, 0};
    char frame[65536];
    // Gives up with an empty string after two seconds without a frame. Each frame that arrives
    // starts the wait anew.
    while (poll(&entry, 1, 2000) == 1) {
        ssize_t n = recv(packets.lowlevel_fd(), frame, sizeof frame, 0);
        // The least a UDP datagram needs: 14 octets of Ethernet, 20 of IP and 8 of UDP header. A
        // failed recv returns -1 and is passed over here too.
        if (n < 14 + 20 + 8)
            continue;
        auto const* ip = reinterpret_cast<unsigned char const*>(frame + 14);
        // The low half of the first IP octet counts words of four octets, so 0x45 means a header
        // of 20.
        std::size_t const ip_length = (ip[0] & 0x0F) * 4u;
        auto const* udp = ip + ip_length;
        if (ip[9] == IPPROTO_UDP && (udp[2] << 8 | udp[3]) == port)
            return std::string(frame, static_cast<std::size_t>(n));
    }
    return {};
}

// Lets an independent decoder judge the encoding, where the other tests compare with octets
// written by hand. It needs tshark and the right to open a packet socket, and is skipped without
// them.
TEST_F(SnmpTrapRecord, AFullTrapReadsAsAnSnmpV2TrapInTshark) {
    if (std::system("command -v tshark >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "tshark is not installed";
    Fd packets(socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL)));
    if (!packets)
        GTEST_SKIP() << "no packet socket to capture with";
    sockaddr_ll on_loopback{};
    on_loopback.sll_family = AF_PACKET;
    on_loopback.sll_protocol = htons(ETH_P_ALL);
    // Binding to the loopback interface before sending makes the kernel queue the trap's frame, so
    // it waits in the socket until capture_udp_to reads it.
    on_loopback.sll_ifindex = static_cast<int>(if_nametoindex("lo"));
    ASSERT_EQ(0, bind(packets.lowlevel_fd(), reinterpret_cast<sockaddr*>(&on_loopback),
                      sizeof on_loopback));

    trap_init(&trap, "gw-community");
    ASSERT_EQ(0, trap_pack_begin(&trap));
    uint32_t oid[16];
    // An SNMPv2 trap begins with the uptime and then the trap's own OID; the bindings that
    // describe the event follow.
    int count = parse_oid(oid, 16, "1.3.6.1.2.1.1.3.0");
    uint32_t const uptime = 123456;
    ASSERT_EQ(0, trap_pack_add(&trap, oid, count, ASN_TIMETICKS, &uptime, 4));
    count = parse_oid(oid, 16, "1.3.6.1.6.3.1.1.4.1.0");
    uint32_t trap_oid[16];
    int const trap_count = parse_oid(trap_oid, 16, "1.3.6.1.4.1.45678.0.3");
    // The length is in octets, four for each arc: 9 arcs give 36.
    ASSERT_EQ(0, trap_pack_add(&trap, oid, count, ASN_OBJECT_ID, trap_oid, trap_count * 4u));
    count = parse_oid(oid, 16, "1.3.6.1.4.1.45678.1.1.0");
    std::string const text = "E1 trunk 2 down";
    ASSERT_EQ(0, trap_pack_add(&trap, oid, count, ASN_OCTET_STR, text.data(), text.size()));
    count = parse_oid(oid, 16, "1.3.6.1.4.1.45678.1.2.0");
    // Above the signed range, so an encoding without the leading zero octet would not read back as
    // 2147483649.
    uint32_t const slips = 0x80000001u;
    ASSERT_EQ(0, trap_pack_add(&trap, oid, count, ASN_COUNTER, &slips, 4));
    ASSERT_EQ(0, trap_pack_end(&trap));

    Fd sender(socket(AF_INET, SOCK_DGRAM, 0));
    sockaddr_in agent{};
    agent.sin_family = AF_INET;
    // tshark recognises SNMP by this port. Nothing has to listen on it, as the frame passes the
    // loopback interface either way.
    agent.sin_port = htons(162);
    agent.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(static_cast<ssize_t>(trap.packed_length),
              sendto(sender.lowlevel_fd(), trap.buffer, trap.packed_length, 0,
                     reinterpret_cast<sockaddr*>(&agent), sizeof agent));
    std::string const frame = capture_udp_to(packets, 162);
    ASSERT_FALSE(frame.empty()) << "nothing captured";

    // The process id keeps test runs going on at the same time from sharing a file.
    std::string const path = testing::TempDir() + "trap-" + std::to_string(getpid()) + ".pcap";
    write_pcap(path, frame);
    std::string const decoded =
        TestSupport::RunCommand(
            "(tshark -r " + path +
            " -T fields -E 'separator=;' -E occurrence=a -E aggregator=, -e snmp.version"
            " -e snmp.community -e snmp.data -e snmp.request_id -e snmp.name"
            " -e snmp.value.timeticks -e snmp.value.oid -e snmp.value.octets"
            " -e snmp.value.counter -e _ws.malformed -e _ws.expert 2>/dev/null)")
            .text;
    std::remove(path.c_str());
    // The 7 is the PDU's kind, the low bits of its tag A7. The two empty fields at the end are the
    // malformed and expert remarks, so tshark must have found nothing to object to.
    EXPECT_EQ("1;gw-community;7;" + std::to_string(trap.request_id) +
                  ";1.3.6.1.2.1.1.3.0,1.3.6.1.6.3.1.1.4.1.0,1.3.6.1.4.1.45678.1.1.0,"
                  "1.3.6.1.4.1.45678.1.2.0;123456;1.3.6.1.4.1.45678.0.3;"
                  "4531207472756e6b203220646f776e;2147483649;;\n",
              decoded);
}

} // namespace
