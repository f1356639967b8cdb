/*
 * Runs pppd over an HDLC network interface for as long as the slot lives. Either stream hook calls
 * initModem, which asks the interface for its channel, switches it to PPP and starts pppd. The
 * destructor undoes this in reverse: pppd first, then the interface and its framing.
 */
#include "slots/HdlcModemSlot.h"

#include "board/Device.h"
#include "board/Requests.h"
#include "core/Fd.h"
#include "core/Text.h"
#include "slots/ModemFactory.h"

#include <linux/sockios.h>
#include <net/if.h>
#include <sys/socket.h>

#include <cstring>
#include <iostream>

namespace {

// A request on the interface with generic HDLC settings in its data.
int WanDevice(int socket, std::string const& device, std::uint32_t type, void* block,
              std::uint32_t size) {
    // The zeroed request and the limit of IFNAMSIZ - 1 keep the name terminated even when it is
    // cut. The settings hold a pointer to the caller's block, which must therefore outlive the
    // call.
    ifreq request{};
    std::strncpy(request.ifr_name, device.c_str(), IFNAMSIZ - 1);
    board::hdlc_settings const settings{type, size, block};
    static_assert(sizeof settings <= sizeof request.ifr_ifru, "settings fit the request");
    std::memcpy(&request.ifr_ifru, &settings, sizeof settings);
    return board::ioctl(socket, SIOCWANDEV, &request);
}

} // namespace

HdlcModemSlot::HdlcModemSlot(TERM::ModemParams const& params, std::string device)
    : ModemSlot(params), device(std::move(device)) {}

HdlcModemSlot::~HdlcModemSlot() {
    pppd_kill();
    unbind();
    Fd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socket)
        return;
    ifreq request{};
    std::strncpy(request.ifr_name, device.c_str(), IFNAMSIZ - 1);
    if (board::ioctl(socket.lowlevel_fd(), SIOCGIFFLAGS, &request) == -1) {
        std::cerr << ext::header(this) << "SIOCGIFFLAGS fail!!!" << std::endl;
        return;
    }
    // The flags were read first so that clearing IFF_UP leaves the others as they were. The
    // interface must be down before the protocol change below, which the kernel refuses on a
    // running one.
    request.ifr_flags = static_cast<short>(request.ifr_flags & ~IFF_UP);
    if (board::ioctl(socket.lowlevel_fd(), SIOCSIFFLAGS, &request) == -1) {
        std::cerr << ext::header(this) << "SIOCSIFFLAGS fail!!!" << std::endl;
        return;
    }
    std::uint16_t raw[2] = {0, 0}; // default encoding and parity
    if (WanDevice(socket.lowlevel_fd(), device, board::HDLC_PROTO_HDLC, raw, sizeof raw) != 0)
        std::cerr << ext::header(this) << "SIOCWANDEV/IF_PROTO_HDLC fail!" << std::endl;
}

void HdlcModemSlot::unbind() {
    ModemFactory::instance().ReleaseModemSlot(this);
}

bool HdlcModemSlot::IOnOutputStream() {
    initModem();
    return true;
}

bool HdlcModemSlot::IOnInputStream() {
    initModem();
    return true;
}

// Both stream hooks come here, so a second call finds pppd running and changes nothing. If the
// interface query fails, channel keeps its earlier value, -1 on a first attempt.
void HdlcModemSlot::initModem() {
    if (pppd_executing())
        return;
    Fd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socket)
        return;
    std::uint32_t iface[board::HDLC_IFACE_BLOCK_SIZE / 4] = {};
    if (WanDevice(socket.lowlevel_fd(), device, board::HDLC_GET_IFACE, iface, sizeof iface) != 0) {
        std::cerr << ext::header(this) << "SIOCWANDEV/IF_GET_IFACE fail!" << std::endl;
        return;
    }
    channel = static_cast<int>(iface[3]);
    std::uint32_t ppp = 0;
    if (WanDevice(socket.lowlevel_fd(), device, board::HDLC_PROTO_PPP, &ppp, sizeof ppp) != 0) {
        std::cerr << ext::header(this) << "SIOCWANDEV/IF_PROTO_PPP fail!" << std::endl;
        return;
    }
    pppd_exec(device, "/usr/local/etc/ppp/ioptions");
}
