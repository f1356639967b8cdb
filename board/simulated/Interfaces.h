// The generic HDLC network interfaces ("hdlc%d") of the simulated board. The socket requests
// that name a declared interface are answered here; any other reaches the system.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace board::sim {

class Interfaces {
public:
    struct Interface {
        int index = 0;
        short flags = 0;
        int channel = -1;       // TDM channel, word 3 of the IF_GET_IFACE block
        std::uint32_t protocol; // HDLC_PROTO_HDLC or HDLC_PROTO_PPP
    };

    void declare(const std::string& name, short flags, int channel);
    void clear();
    const Interface* find(const std::string& name) const;
    // Makes one operation on the interface fail with EINVAL: "SIOCGIFINDEX", "SIOCGIFFLAGS",
    // "SIOCSIFFLAGS", "IF_GET_IFACE", "IF_PROTO_PPP" or "IF_PROTO_HDLC".
    void fail(const std::string& name, const std::string& operation);

    // True when the request names a declared interface; result is then the request's result.
    bool answer(unsigned long request, unsigned long arg, int& result);

private:
    std::map<std::string, Interface> interfaces_;
    std::set<std::pair<std::string, std::string>> failing_;
};

} // namespace board::sim
