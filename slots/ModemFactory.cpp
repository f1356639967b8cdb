/*
 * Keeps the registry of modem slots and passes authentication records between them and the helper
 * connections accepted on a loopback TCP port. The constructor counts the modems, lists the free
 * interfaces and opens the listening socket before its event is scheduled. INewSlot takes an
 * interface from freeDevices or falls back to a DSP slot, and ReleaseModemSlot undoes that; the
 * slot lists hold plain pointers, so a slot must be released before it dies. The session number is
 * the key in both directions: OnAuth looks for the slot that has it, SendAuth for the client that
 * has it.
 */
#include "slots/ModemFactory.h"

#include "board/Device.h"
#include "board/Requests.h"
#include "core/INet4.h"
#include "core/Text.h"
#include "core/Time.h"
#include "hardware/DeviceNames.h"
#include "slots/AuthClient.h"
#include "slots/DspModemSlot.h"
#include "slots/HdlcModemSlot.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <iostream>

namespace {

// The result tells whether the item was listed, which lets a caller tie further work to the first
// removal only.
template <class T>
bool Unlist(std::vector<T*>& list, T* item) {
    auto it = std::find(list.begin(), list.end(), item);
    if (it == list.end())
        return false;
    list.erase(it);
    return true;
}

// The interface request on the name; false when the interface does not answer it.
bool InterfaceRequest(int socket, unsigned long code, std::string const& name, ifreq& request) {
    // Clearing the structure and copying at most IFNAMSIZ - 1 bytes keeps the last byte zero, so
    // even a name that was cut is terminated.
    request = ifreq{};
    std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
    return board::ioctl(socket, code, &request) >= 0;
}

} // namespace

ModemFactory& ModemFactory::instance() {
    static ModemFactory factory;
    return factory;
}

ModemFactory::ModemFactory() {
    ScanModems();
    ScanInterfaces();
    OpenAuthServer();
    listenerEvent.Bind("ModemFactory::OnSocketEvent", &ModemFactory::OnSocketEvent, this);
    // Without a listener the factory still creates slots; only the authentication link is absent.
    if (listener)
        listenerEvent.Schedule(listener, POLLIN);
}

ModemFactory::~ModemFactory() = default;

void ModemFactory::PutHeader(std::ostream& os) const {
    os << "modem[" << modemCount << "," << modems.size() << "]: ";
}

// Each returned number is fed back as the position for the next call, starting from -1. If the
// calls give 0, 1, 2 and then fail, the count is 3.
void ModemFactory::ScanModems() {
    modemCount = 0;
    Fd control(board::open(GetModemDevName(), O_RDWR | O_CLOEXEC));
    if (!control) {
        Errno const error;
        std::cerr << ext::header(this) << "fail to open \"" << GetModemDevName() << "\" : " << error
                  << std::endl;
        return;
    }
    int modem = -1;
    while ((modem = board::ioctl(control.lowlevel_fd(), board::MCTL_ENUMERATE,
                                 static_cast<unsigned long>(modem))) >= 0)
        ++modemCount;
    // ENODEV is the ordinary end of the enumeration. Another error is logged, and the modems
    // counted up to then still stand.
    if (errno != ENODEV) {
        Errno const error;
        std::cerr << ext::header(this) << "enum fail: " << error << std::endl;
    }
}

// Interfaces held by live slots stay out of the list, so no two slots share one.
void ModemFactory::ScanInterfaces() {
    // The list is rebuilt in ascending number order, which also drops the order in which released
    // interfaces were appended.
    freeDevices.clear();
    // The socket only serves as a handle for the interface requests; no data passes through it.
    Fd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socket)
        return;
    // The scan ends at the first number that fails either request, so the interfaces are expected
    // to be numbered without gaps: with hdlc0, hdlc1 and hdlc3 present, only the first two are
    // seen.
    for (int n = 0; n <= 255; ++n) {
        std::string const name = "hdlc" + std::to_string(n);
        ifreq request;
        // The index itself is not used: the first request tests that the interface exists, the
        // second leaves its flags in the request.
        if (!InterfaceRequest(socket.lowlevel_fd(), SIOCGIFINDEX, name, request) ||
            !InterfaceRequest(socket.lowlevel_fd(), SIOCGIFFLAGS, name, request))
            break;
        bool const held =
            std::any_of(hdlcSlots.begin(), hdlcSlots.end(),
                        [&name](HdlcModemSlot* slot) { return slot->deviceName() == name; });
        if ((request.ifr_flags & IFF_POINTOPOINT) && !(request.ifr_flags & IFF_LOOPBACK) && !held)
            freeDevices.push_back(name);
    }
    if (freeDevices.empty())
        return;
    std::clog << "found point-o-point devices:";
    for (std::string const& name : freeDevices)
        std::clog << " " << name;
    std::clog << std::endl;
}

// The member listener is assigned only after bind, listen and the switch to non-blocking mode have
// all succeeded, so a failure at any step leaves Listening() false.
void ModemFactory::OpenAuthServer() {
    Fd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(authPort);
    // Binding to the loopback address limits the service to programs on the same machine.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The short circuit keeps bind from running on a failed socket; both failures share one
    // message.
    if (!socket ||
        ::bind(socket.lowlevel_fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        Errno const error;
        std::cerr << ext::header(this) << "fail to bind auth socket: " << error << std::endl;
        return;
    }
    if (::listen(socket.lowlevel_fd(), 64) != 0) {
        Errno const error;
        std::cerr << ext::header(this) << "fail to listen auth socket: " << error << std::endl;
        return;
    }
    if (!socket.NonBlock()) {
        Errno const error;
        std::cerr << ext::header(this) << "can't set socket to non block mode: " << error
                  << std::endl;
        return;
    }
    listener = socket;
}

void ModemFactory::OnSocketEvent(int, short revents) {
    // An error on the listener ends the service for good, since only the constructor opens it. The
    // event is released before the close so that it does not go on watching a closed descriptor.
    if (revents & (POLLERR | POLLHUP)) {
        std::cerr << ext::header(this) << "auth server socket error." << std::endl;
        listenerEvent.Release();
        listener.close();
        return;
    }
    if (!(revents & POLLIN))
        return;
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    // SOCK_CLOEXEC keeps the connection out of the programs that the slots execute.
    Fd connection(
        ::accept4(listener.lowlevel_fd(), reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC));
    // This also covers an accept that found no connection, for example because the peer left after
    // the poll; the listener stays open.
    if (!connection || !connection.NonBlock()) {
        std::cerr << ext::header(this) << "fail to set nonblock mode." << std::endl;
        return;
    }
    INet4::Addr const from(peer);
    // The list owns the client before it is activated, so a disconnect reported back to the
    // factory finds it there.
    clients.push_back(std::make_unique<AuthClient>(connection, from, *this));
    clients.back()->Activate();
    std::cerr << ext::header(this) << "incoming auth connection from " << from << std::endl;
}

// Null means that the request is for another kind of slot. The caller owns the returned slot,
// while the lists keep only its address.
std::unique_ptr<Slot> ModemFactory::INewSlot(LGCP::CreateParams const& params) {
    if (!params.modem_isSelected())
        return nullptr;
    TERM::ModemParams const& modem = params.get_modem();
    // An HDLC slot needs a non-empty ddm list and a free interface. A request with ddm entries
    // still gets a DSP slot when freeDevices is empty.
    if (modem.ddm_isPresent() && modem.get_ddm().size() > 0 && !freeDevices.empty()) {
        // The slot is built while the front name is still in the list; erasing first would hand it
        // the wrong name.
        auto slot = std::make_unique<HdlcModemSlot>(modem, freeDevices.front());
        freeDevices.erase(freeDevices.begin());
        modems.push_back(slot.get());
        hdlcSlots.push_back(slot.get());
        return slot;
    }
    auto slot = std::make_unique<DspModemSlot>(modem);
    modems.push_back(slot.get());
    dspSlots.push_back(slot.get());
    return slot;
}

void ModemFactory::ReleaseModemSlot(DspModemSlot* slot) {
    // The element type is named because the slot's own pointer type differs from that of the list,
    // and deduction would conflict.
    Unlist<ModemSlot>(modems, slot);
    Unlist(dspSlots, slot);
}

void ModemFactory::ReleaseModemSlot(HdlcModemSlot* slot) {
    Unlist<ModemSlot>(modems, slot);
    // Only the call that really unlists the slot returns its interface, so a second release cannot
    // put the name in the free list twice.
    if (Unlist(hdlcSlots, slot))
        freeDevices.push_back(slot->deviceName());
}

// Both scans run again for each query. The modem figure counts all enumerated modems, while the
// digital figure counts only interfaces that no slot holds.
void ModemFactory::Query(LGCP::Resources& resources) {
    ScanModems();
    ScanInterfaces();
    resources.set_modem(modemCount);
    resources.set_digital_modems(static_cast<int>(freeDevices.size()));
}

// The first slot with the session takes the record. Returning right after the handler also avoids
// walking the list further should the handler have changed it.
void ModemFactory::OnAuth(AuthRecord const& record) {
    for (ModemSlot* slot : modems) {
        if (static_cast<std::uint32_t>(slot->modem_id()) == record.session()) {
            slot->OnAuth(record);
            return;
        }
    }
    std::cerr << ext::header(this) << "receive auth request for unknown session "
              << record.session() << std::endl;
}

// False has two causes: no client has the session, or the client's own Send failed. Only the first
// is logged here.
bool ModemFactory::SendAuth(AuthRecord const& record) {
    for (auto const& client : clients) {
        if (client->GetSessionId() == record.session())
            return client->Send(record);
    }
    std::clog << ext::header(this) << "send error: unknown auth " << record.session() << " session."
              << std::endl;
    return false;
}

// Erasing the entry destroys the client, so its address is logged first and the caller must not
// use the client afterwards.
void ModemFactory::OnAuthSocketDisconnect(AuthClient* client) {
    std::clog << ext::header(this) << "auth client " << client->GetAddr() << " disconnected."
              << std::endl;
    clients.erase(std::remove_if(
                      clients.begin(), clients.end(),
                      [client](std::unique_ptr<AuthClient> const& c) { return c.get() == client; }),
                  clients.end());
}

ModemSlot* ModemFactory::FindModemByDsp(int id) const {
    for (ModemSlot* slot : modems) {
        if (slot->EqAuthId(id))
            return slot;
    }
    return nullptr;
}

std::string ModemFactory::FaxImageName() {
    std::time_t const now = Mux::seconds();
    std::tm local{};
    char stamp[64] = "";
    if (::localtime_r(&now, &local))
        std::strftime(stamp, sizeof stamp, "/var/fax-%H-%M-%S", &local);
    // A new second restarts the numbering. Within the same second the counter goes on, so a name
    // handed out earlier is not repeated even if its file does not exist yet.
    if (faxStamp != stamp) {
        faxStamp = stamp;
        faxNames = 0;
    }
    for (struct stat st;; ++faxNames) {
        std::string name = faxStamp;
        if (faxNames > 0)
            name += "-" + std::to_string(faxNames);
        name += ".g3";
        // The first name that stat cannot find is taken, and the counter moves past it for the
        // next caller. Two calls at 14:05:09 with no such files give fax-14-05-09.g3 and then
        // fax-14-05-09-1.g3.
        if (::stat(name.c_str(), &st) != 0) {
            ++faxNames;
            return name;
        }
    }
}
