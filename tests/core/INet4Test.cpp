/*
 * Checks parsing, assignment, comparison and printing of an IPv4 address with a port. Parsing
 * treats the two halves separately: a host that cannot be read leaves the old address but still
 * lets a valid port through, while a port outside 16 bits rejects the whole text. The parse cases
 * start from a known address and port, so that a kept half is visible.
 */
#include "core/INet4.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

TEST(INet4Addr, ParsesAddressAndOptionalPort) {
    struct Case {
        char const* text;
        bool parsed;
        // -1 when the text has no port, and then the old 7 stays. A value out of range is reported
        // as read, limited to 2147483647.
        int portOut;
        char const* result; // starting from 9.9.9.9:7
    };
    const Case cases[] = {
        {"10.0.0.1:20001", true, 20001, "10.0.0.1:20001"},
        {"10.0.0.1", true, -1, "10.0.0.1:7"},
        {"127.1", true, -1, "127.0.0.1:7"},
        {"0x7f.0.0.010:1", true, 1, "127.0.0.8:1"},
        {"gateway.local:80", false, 80, "9.9.9.9:80"},
        {":80", false, 80, "9.9.9.9:80"},
        {"10.0.0.1:", true, 0, "10.0.0.1:0"},
        {"1.2.3.4:80:90", true, 80, "1.2.3.4:80"},
        {"1.2.3.4: 65535", true, 65535, "1.2.3.4:65535"},
        // A port that does not fit 16 bits fails the parse and changes nothing.
        {"1.2.3.4:65536", false, 65536, "9.9.9.9:7"},
        {"1.2.3.4:70000", false, 70000, "9.9.9.9:7"},
        {"1.2.3.4:-1", false, -1, "9.9.9.9:7"},
        {"1.2.3.4:99999999999999999999", false, 2147483647, "9.9.9.9:7"},
        {"", false, -1, "9.9.9.9:7"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        INet4::Addr addr(std::string("9.9.9.9"));
        addr.port(7);
        // No case yields 12345, so an output that was never written would show.
        int port = 12345;
        EXPECT_EQ(c.parsed, addr.Assign(c.text, &port));
        EXPECT_EQ(c.portOut, port);
        EXPECT_EQ(c.result, addr.GetString());
    }
}

TEST(INet4Addr, ConstructionAndAssignmentFromText) {
    EXPECT_EQ("0.0.0.0:0", INet4::Addr().GetString());
    EXPECT_EQ("0.0.0.0:0", INet4::Addr(std::string("no.such.host")).GetString());
    EXPECT_EQ("0.0.0.0:5", INet4::Addr(std::string("no.such.host:5")).GetString());

    INet4::Addr addr(std::string("10.1.2.3:4000"));
    addr = std::string("10.1.2.4"); // keeps the port
    EXPECT_EQ("10.1.2.4:4000", addr.GetString());
    addr = std::string("bad"); // keeps the address
    EXPECT_EQ("10.1.2.4:4000", addr.GetString());
    EXPECT_EQ(4000, addr.port());
    EXPECT_STREQ("10.1.2.4", addr.GetStrAddr());
    EXPECT_EQ((std::vector<char>{10, 1, 2, 4}), addr.GetVector());
    // The size of the whole sockaddr_in, not of the four address bytes.
    EXPECT_EQ(16u, addr.size());
}

TEST(INet4Addr, ComparesAddressAndPortOnly) {
    sockaddr_in raw{};
    // A family other than AF_INET is taken over unchanged and plays no part in the comparison.
    raw.sin_family = AF_INET6;
    raw.sin_port = htons(80);
    raw.sin_addr.s_addr = htonl(0x0a000001);
    INet4::Addr fromRaw(raw);
    INet4::Addr parsed(std::string("10.0.0.1:80"));
    EXPECT_TRUE(fromRaw == parsed);
    parsed.port(81);
    EXPECT_FALSE(fromRaw.IsEqual(parsed));
    EXPECT_EQ(AF_INET6,
              reinterpret_cast<sockaddr_in*>(static_cast<sockaddr*>(fromRaw))->sin_family);
}

TEST(INet4Addr, PrintsPortInDecimalAndLeavesTheStreamSo) {
    std::ostringstream text;
    // In hex the port would print as 4e21. The 255 after it comes out in decimal as well, so
    // printing an address ends an earlier std::hex.
    text << std::hex << INet4::Addr(std::string("192.168.0.1:20001")) << ' ' << 255;
    EXPECT_EQ("192.168.0.1:20001 255", text.str());
}

} // namespace
