/*
 * Reads and sets the host name and collects interface addresses through socket ioctls. ifconfig()
 * gets the interface records in one call, filters the IPv4 ones through IsSelected() and asks
 * again for the address of each one kept before appending it.
 */
#include "core/Net.h"

#include "core/Fd.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace Net {

namespace {

constexpr int maxInterfaces = 16;

bool IsSelected(char const* name, std::uint32_t address, ifconfig_mode_t mode) {
    if (mode == 0)
        return true;
    if ((mode & ifNotLoopback) && ::strcasecmp(name, "lo") != 0)
        return true;
    if ((mode & ifLinkLocal) && (address & 0xffff0000u) == 0xa9fe0000u)
        return true;
    return (mode & ifPrivate) &&
           ((address & 0xffff0000u) == 0xc0a80000u || (address & 0xfff00000u) == 0xac100000u ||
            (address & 0xff000000u) == 0x0a000000u);
}

} // namespace

std::string hostname() {
    // gethostname() may leave a cut name unterminated; the zeroed last byte, kept out of its
    // reach, ends it.
    char name[512] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return std::string();
    return name;
}

int hostname(std::string const& name) {
    return ::sethostname(name.data(), name.size());
}

int ifconfig(std::list<INet4::Addr>& list, ifconfig_mode_t mode) {
    Fd const socket(::socket(AF_INET, SOCK_DGRAM, 0));
    if (!socket)
        return -1;
    // The kernel's records are struct ifreq of this platform, whatever their size.
    ifreq records[maxInterfaces];
    std::memset(records, 0, sizeof records);
    ifconf conf = {};
    conf.ifc_len = sizeof records;
    conf.ifc_req = records;
    if (::ioctl(socket.lowlevel_fd(), SIOCGIFCONF, &conf) < 0)
        return -1;

    int count = 0;
    // The kernel has replaced ifc_len with the bytes it filled in: 120 bytes of 40-byte records
    // are 3.
    int const returned = conf.ifc_len / static_cast<int>(sizeof(ifreq));
    for (int i = 0; i < returned; ++i) {
        ifreq& record = records[i];
        if (record.ifr_addr.sa_family != AF_INET)
            continue;
        sockaddr_in address;
        std::memcpy(&address, &record.ifr_addr, sizeof address);
        if (!IsSelected(record.ifr_name, ntohl(address.sin_addr.s_addr), mode))
            continue;
        // An interface whose address is gone by now is left out, not treated as an error.
        if (::ioctl(socket.lowlevel_fd(), SIOCGIFADDR, &record) < 0)
            continue;
        std::memcpy(&address, &record.ifr_addr, sizeof address);
        address.sin_port = 0;
        list.emplace_back(address);
        ++count;
    }
    return count;
}

} // namespace Net
