// Host name and the IPv4 addresses of the network interfaces.
#pragma once

#include "core/INet4.h"

#include <list>
#include <string>

namespace Net {

// Selects interface addresses; an address is taken when any selected bit accepts it, and 0
// takes every IPv4 interface address.
using ifconfig_mode_t = int;
constexpr ifconfig_mode_t ifNotLoopback = 1; // interfaces not named "lo" (any case)
constexpr ifconfig_mode_t ifLinkLocal = 2;   // 169.254.0.0/16
constexpr ifconfig_mode_t ifPrivate = 4;     // 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16

// Empty when it cannot be read.
std::string hostname();
int hostname(std::string const& name);

// Appends the selected addresses (port 0) of at most 16 interface records to the list and
// returns how many it appended, or -1 when the interfaces cannot be listed.
int ifconfig(std::list<INet4::Addr>& list, ifconfig_mode_t mode);

} // namespace Net
