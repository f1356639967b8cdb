/*
 * Drives outgoing connection attempts until one succeeds, for TCP and Unix sockets through one
 * template. Activation, the retry timer and a lost link lead to TryConnect(), which makes a fresh
 * non-blocking socket and then connects at once, arms the timer, or leaves the outcome to
 * OnSocketEvent(). Success hands the socket to the flavour's Connected(). One attempt is under way
 * at a time, held in the member connecting, and its watch is released before the socket is
 * replaced.
 */
#include "net/Connector.h"

#include "net/StrmProtocol.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

namespace Control {

namespace {

// The words of the flavours' lines.
char const* socket_kind(INet4::Addr const&) {
    return "socket";
}

char const* socket_kind(UnixAddr const&) {
    return "domain socket";
}

char const* connected_at_once(INet4::Addr const&) {
    return "already connected to ";
}

char const* connected_at_once(UnixAddr const&) {
    return "connected to ";
}

} // namespace

template <class Flavour, class Address>
BasicConnector<Flavour, Address>::BasicConnector(char const* event_name) {
    connect_event.Bind(event_name, &BasicConnector::OnSocketEvent, this);
}

// Refills the quick-retry budget of this activation. True is right even after a failed first
// attempt, because a retry is then armed; false would make Activate() put the state back to Idle.
template <class Flavour, class Address>
bool BasicConnector<Flavour, Address>::ImplActivate() {
    fast_retries_left = fast_retries;
    TryConnect();
    return true;
}

template <class Flavour, class Address>
void BasicConnector<Flavour, Address>::ImplDeactivate() {
    this->Release();
    close(connecting);
    // A timer left armed would start a new attempt on a stopped service.
    retry_timer.reset();
    connect_event.Release();
}

// The first attempt after a loss waits the fixed reconnect_ms and takes nothing from the quick
// budget, which a successful connection does not refill either.
template <class Flavour, class Address>
void BasicConnector<Flavour, Address>::ImplOnDisconnect() {
    retry_timer.set(reconnect_ms, &BasicConnector::OnTimeout, this);
}

template <class Flavour, class Address>
void BasicConnector<Flavour, Address>::OnTimeout(Timer*) {
    TryConnect();
}

// With fast_retries at 7, the first seven failures of an activation wait 1000 ms each; the eighth
// waits slow_ms, for example 20000 after a failed connect().
template <class Flavour, class Address>
void BasicConnector<Flavour, Address>::retry(unsigned int slow_ms) {
    unsigned int delay = slow_ms;
    if (fast_retries_left > 0) {
        --fast_retries_left;
        delay = fast_retry_ms;
    }
    retry_timer.set(delay, &BasicConnector::OnTimeout, this);
}

// A socket that cannot be made is tried again later, like a failed connect.
template <class Flavour, class Address>
void BasicConnector<Flavour, Address>::TryConnect() {
    connect_event.Release();
    Address peer = peer_address();
    int raw = socket(static_cast<sockaddr*>(peer)->sa_family, SOCK_STREAM, 0);
    Errno create_error;
    connecting = Fd(raw);
    if (!connecting) {
        std::cerr << "can't create " << socket_kind(peer) << ":" << create_error << std::endl;
        return retry(connect_failed_ms);
    }
    if (!connecting.NonBlock()) {
        Errno error;
        std::cerr << "can't set " << socket_kind(peer) << " to non block mode: " << error
                  << std::endl;
        close(connecting);
        return retry(connect_failed_ms);
    }
    prepare(connecting);
    if (connect(connecting.lowlevel_fd(), peer, peer.size()) == 0) {
        std::clog << connected_at_once(peer) << peer << std::endl;
        return connected(peer);
    }
    Errno error;
    // The normal answer of a non-blocking connect: the socket turns writable once the attempt has
    // ended.
    if (error.value() == EINPROGRESS)
        return connect_event.Schedule(connecting, POLLOUT);
    std::cerr << "can't connect to " << peer << " : " << error << std::endl;
    retry(connect_failed_ms);
}

template <class Flavour, class Address>
void BasicConnector<Flavour, Address>::OnSocketEvent(int, short revents) {
    Address peer = peer_address();
    // Tested before POLLOUT, because a failed attempt can report both at once. The watch is
    // released since the condition would persist and fire again during the wait.
    if (revents & (POLLERR | POLLHUP)) {
        std::cerr << "fail to connect to " << peer << std::endl;
        connect_event.Release();
        return retry(attempt_hung_up_ms);
    }
    if (!(revents & POLLOUT))
        return;
    connect_event.Release();
    int error = 0;
    socklen_t length = sizeof error;
    // Writable means that the attempt has ended, not that it succeeded; SO_ERROR gives 0 for
    // success, else the error of the connect.
    if (this->socket_option(connecting, SOL_SOCKET, SO_ERROR, &error, &length) < 0) {
        Errno failure;
        std::cerr << "getsockopt(SOL_SOCKET,SO_ERROR) fail: " << failure << std::endl;
        // Nothing can be told of this socket: a retry would fare no better.
        return this->Deactivate();
    }
    if (error != 0) {
        std::cerr << "fail to connect to " << peer << std::endl;
        return retry(attempt_refused_ms);
    }
    std::cout << "connected to " << peer << "." << std::endl;
    connected(peer);
}

template <class Flavour, class Address>
void BasicConnector<Flavour, Address>::connected(Address const& peer) {
    this->Connected(connecting, peer);
    close(connecting); // the connection lives on in the stream layer's duplicate
}

// The member templates are defined in this source file, so both flavours must be instantiated here
// for other files to link.
template class BasicConnector<ServiceNet, INet4::Addr>;
template class BasicConnector<ServiceUnix, UnixAddr>;

ConnectorNet::ConnectorNet(std::string const& host, unsigned short port)
    : BasicConnector("ConnectorNet::OnSocketEvent"), port(port), host(host) {}

ConnectorNet::ConnectorNet(std::string const& text) : ConnectorNet(std::string(), 0) {
    INet4::Addr parsed(text);
    host = parsed.GetStrAddr();
    port = parsed.port();
}

INet4::Addr ConnectorNet::peer_address() const {
    INet4::Addr peer;
    peer.port(port);
    peer = host;
    return peer;
}

ConnectorUnix::ConnectorUnix(std::string const& path, std::string const& localPath)
    : BasicConnector("ConnectorUnix::OnSocketEvent"), path(path), local_path(localPath) {}

// A failed bind leaves the socket unnamed; the attempt goes on.
void ConnectorUnix::prepare(Fd const& socket) {
    if (local_path.empty())
        return;
    // bind() fails on a path that exists, such as the socket file of the previous attempt.
    unlink(local_path.c_str());
    UnixAddr own(local_path);
    if (bind(socket.lowlevel_fd(), own, own.size()) < 0) {
        Errno error;
        std::cerr << "can't bind to domain socket '" << local_path << "': \"" << error << std::endl;
    }
}

} // namespace Control
