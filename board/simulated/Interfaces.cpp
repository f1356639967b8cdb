/*
 * Answers socket requests on declared network interfaces from a table in memory. A request reaches
 * answer as its raw code and the address of an ifreq, is matched by interface name, given an
 * operation name and checked against the planned failures, and only then reads or changes the
 * table entry. Results follow the system call's convention: 0, or -1 with errno set.
 */
#include "board/simulated/Interfaces.h"

#include "board/Requests.h"

#include <linux/sockios.h>
#include <net/if.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace board::sim {

// Indexes count up from 100: the first name declared gets 100, the second 101. The entry starts
// with the plain HDLC protocol.
void Interfaces::declare(const std::string& name, short flags, int channel) {
    const int index = 100 + static_cast<int>(interfaces_.size());
    interfaces_[name] = Interface{index, flags, channel, HDLC_PROTO_HDLC};
}

void Interfaces::clear() {
    interfaces_.clear();
    failing_.clear();
}

// The pointer stays good while other names are declared, but not past clear.
const Interfaces::Interface* Interfaces::find(const std::string& name) const {
    auto it = interfaces_.find(name);
    return it == interfaces_.end() ? nullptr : &it->second;
}

void Interfaces::fail(const std::string& name, const std::string& operation) {
    failing_.insert({name, operation});
}

bool Interfaces::answer(unsigned long request, unsigned long arg, int& result) {
    if ((request != SIOCGIFINDEX && request != SIOCGIFFLAGS && request != SIOCSIFFLAGS &&
         request != SIOCWANDEV) ||
        arg == 0) {
        return false;
    }
    auto* ifr = reinterpret_cast<ifreq*>(arg);
    // A name that fills all IFNAMSIZ bytes has no terminator, so the length is bounded.
    const std::string name(ifr->ifr_name, strnlen(ifr->ifr_name, IFNAMSIZ));
    auto it = interfaces_.find(name);
    if (it == interfaces_.end()) {
        return false;
    }
    Interface& interface = it->second;
    hdlc_settings settings{};
    std::string operation;
    switch (request) {
    case SIOCGIFINDEX:
        operation = "SIOCGIFINDEX";
        break;
    case SIOCGIFFLAGS:
        operation = "SIOCGIFFLAGS";
        break;
    case SIOCSIFFLAGS:
        operation = "SIOCSIFFLAGS";
        break;
    default:
        std::memcpy(&settings, &ifr->ifr_ifru, sizeof settings);
        operation = settings.type == HDLC_GET_IFACE    ? "IF_GET_IFACE"
                    : settings.type == HDLC_PROTO_PPP  ? "IF_PROTO_PPP"
                    : settings.type == HDLC_PROTO_HDLC ? "IF_PROTO_HDLC"
                                                       : "";
        break;
    }
    // Both failure returns below rely on this -1; only a completed request replaces it with 0.
    result = -1;
    // An unknown SIOCWANDEV type has left the name empty and fails just as a planned failure does.
    if (operation.empty() || failing_.count({name, operation}) != 0) {
        errno = EINVAL;
        return true;
    }
    switch (request) {
    case SIOCGIFINDEX:
        ifr->ifr_ifindex = interface.index;
        break;
    case SIOCGIFFLAGS:
        ifr->ifr_flags = interface.flags;
        break;
    case SIOCSIFFLAGS:
        interface.flags = ifr->ifr_flags;
        break;
    default:
        if (settings.type == HDLC_GET_IFACE) {
            if (settings.size < HDLC_IFACE_BLOCK_SIZE || settings.block == nullptr) {
                errno = ENOBUFS;
                return true;
            }
            std::vector<std::uint32_t> block(HDLC_IFACE_BLOCK_SIZE / 4, 0);
            block[3] = static_cast<std::uint32_t>(interface.channel);
            // settings is a copy, but its block pointer still leads to the caller's buffer.
            std::memcpy(settings.block, block.data(), HDLC_IFACE_BLOCK_SIZE);
        } else {
            interface.protocol = settings.type;
        }
        break;
    }
    result = 0;
    return true;
}

} // namespace board::sim
