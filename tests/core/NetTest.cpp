/*
 * Checks the listing of IPv4 interface addresses, with its mode flags and its limit, and the host
 * name. The tests put addresses on the loopback interface themselves and compare what
 * Net::ifconfig reports with a fixed table or with getifaddrs(). Setting addresses needs the right
 * to configure the network. The addresses are not removed again, so the exact lists hold only in a
 * namespace that starts with nothing but 127.0.0.1.
 */
#include "core/Net.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>

namespace {

// Adds an address to the loopback interface of the test's own network namespace, under
// its own label so that it is listed as an interface record of its own.
void AddAddress(std::string const& label, char const* address) {
    // The socket is only a handle for the ioctl; nothing is sent through it.
    int const fd = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    ifreq request = {};
    // The request was zeroed and at most IFNAMSIZ - 1 characters are copied, so the name stays
    // terminated.
    std::strncpy(request.ifr_name, label.c_str(), IFNAMSIZ - 1);
    sockaddr_in in = {};
    in.sin_family = AF_INET;
    ASSERT_EQ(1, inet_pton(AF_INET, address, &in.sin_addr));
    std::memcpy(&request.ifr_addr, &in, sizeof in);
    EXPECT_EQ(0, ioctl(fd, SIOCSIFADDR, &request)) << label << " " << address;
    close(fd);
}

// A multiset makes the comparison independent of the order while an address listed twice still
// shows. The list starts empty, so the returned count must equal its size.
std::multiset<std::string> Listed(Net::ifconfig_mode_t mode) {
    std::list<INet4::Addr> list;
    int const count = Net::ifconfig(list, mode);
    EXPECT_EQ(static_cast<int>(list.size()), count);
    std::multiset<std::string> listed;
    for (auto const& address : list)
        listed.insert(address.GetString());
    return listed;
}

class Interfaces : public testing::Test {
protected:
    void SetUp() override {
        AddAddress("lo:a", "10.1.2.3");
        AddAddress("lo:b", "172.16.5.5");
        AddAddress("lo:c", "172.32.0.1");
        AddAddress("lo:d", "192.168.7.7");
        AddAddress("lo:e", "169.254.1.1");
        AddAddress("lo:f", "8.8.4.4");
    }
};

TEST_F(Interfaces, ModeSelectsAddresses) {
    using Set = std::multiset<std::string>;
    // Mode 0 lists everything, loopback included, and combined flags give the union of their
    // groups. The ":0" is the port in the text form.
    struct Case {
        Net::ifconfig_mode_t mode;
        Set expected;
    } const cases[] = {
        {0,
         {"127.0.0.1:0", "10.1.2.3:0", "172.16.5.5:0", "172.32.0.1:0", "192.168.7.7:0",
          "169.254.1.1:0", "8.8.4.4:0"}},
        {Net::ifNotLoopback,
         {"10.1.2.3:0", "172.16.5.5:0", "172.32.0.1:0", "192.168.7.7:0", "169.254.1.1:0",
          "8.8.4.4:0"}},
        {Net::ifLinkLocal, {"169.254.1.1:0"}},
        {Net::ifPrivate, {"10.1.2.3:0", "172.16.5.5:0", "192.168.7.7:0"}},
        {Net::ifLinkLocal | Net::ifPrivate,
         {"10.1.2.3:0", "172.16.5.5:0", "192.168.7.7:0", "169.254.1.1:0"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(c.expected, Listed(c.mode));
    }
}

TEST_F(Interfaces, AppendsAndCountsOnlyNewEntries) {
    // Two default entries stand in the list beforehand: three private addresses are appended, so
    // the call returns 3 while the size becomes 5.
    std::list<INet4::Addr> list(2);
    EXPECT_EQ(3, Net::ifconfig(list, Net::ifPrivate));
    EXPECT_EQ(5u, list.size());
    EXPECT_EQ("0.0.0.0:0", list.front().GetString());
}

TEST(Net, SixteenInterfaceRecordsAreRead) {
    for (int i = 1; i <= 20; ++i)
        AddAddress("lo:" + std::to_string(i), ("10.0.0." + std::to_string(i)).c_str());
    // The kernel's own account of the addresses.
    std::set<std::string> configured;
    ifaddrs* addresses = nullptr;
    ASSERT_EQ(0, getifaddrs(&addresses));
    for (ifaddrs* entry = addresses; entry; entry = entry->ifa_next) {
        // An interface without an address has a null ifa_addr, and other address families are
        // listed as well.
        if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET) {
            char text[INET_ADDRSTRLEN];
            auto const* in = reinterpret_cast<sockaddr_in const*>(entry->ifa_addr);
            inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
            configured.insert(std::string(text) + ":0");
        }
    }
    freeifaddrs(addresses);
    ASSERT_GE(configured.size(), 21u);

    std::multiset<std::string> const listed = Listed(0);
    EXPECT_EQ(16u, listed.size());
    for (auto const& address : listed)
        EXPECT_EQ(1u, configured.count(address)) << address;
}

TEST(Net, HostnameIsTheNodeName) {
    utsname name;
    ASSERT_EQ(0, uname(&name));
    EXPECT_EQ(name.nodename, Net::hostname());
}

} // namespace
