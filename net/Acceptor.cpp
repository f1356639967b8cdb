/*
 * Listens for one peer at a time over TCP or a Unix socket and hands the accepted descriptor to
 * the service as its link. Activation opens the socket and tries to bind, retrying by timer until
 * that works; after that socket events run the accept loop, which refuses further callers while a
 * link is up. AcceptorNetCheckConnection adds a periodic check of the TCP state, and a refused
 * caller makes that check stricter, so that a dead link gives way to a peer that calls again.
 */
#include "net/Acceptor.h"

#include "net/StrmProtocol.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

namespace Control {

namespace {

// Shortages of descriptors or of kernel memory, which can pass while the caller waits in the
// queue.
bool out_of_descriptors(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// What the flavours do differently before they listen.
void prepare_listening(Fd const& listening, INet4::Addr const&) {
    // Lets the port be bound again while connections of an earlier run are still in TIME_WAIT.
    int on = 1;
    setsockopt(listening.lowlevel_fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

void prepare_listening(Fd const&, UnixAddr const&) {}

void before_bind(INet4::Addr const&) {}

// A socket file left by an earlier run would block the bind.
void before_bind(UnixAddr const& address) {
    unlink(address.path().c_str());
}

} // namespace

template <class Flavour, class Address>
BasicAcceptor<Flavour, Address>::BasicAcceptor(char const* event_name) {
    accept_event.Bind(event_name, &BasicAcceptor::OnSocketEvent, this);
}

template <class Flavour, class Address>
bool BasicAcceptor<Flavour, Address>::ImplActivate() {
    Address own = own_address();
    int raw = socket(static_cast<sockaddr*>(own)->sa_family, SOCK_STREAM, 0);
    // Taken at once, since later calls may overwrite errno.
    Errno error;
    listening = Fd(raw);
    if (!listening) {
        if (this->log)
            std::cerr << "can't create socket:" << error << std::endl;
        return false;
    }
    prepare_listening(listening, own);
    // A failed bind still counts as activated: the socket is kept and the timer tries again.
    BindSocket();
    return true;
}

template <class Flavour, class Address>
void BasicAcceptor<Flavour, Address>::BindSocket() {
    Address own = own_address();
    before_bind(own);
    if (bind(listening.lowlevel_fd(), own, own.size()) < 0) {
        Errno error;
        if (this->log)
            std::cerr << "can't bind to socket: \"" << error << "\"  waiting..." << std::endl;
        bind_timer.set(bind_retry_ms, &BasicAcceptor::OnTimeout, this);
        return;
    }
    if (listen(listening.lowlevel_fd(), 1) < 0) {
        Errno error;
        if (this->log)
            std::cerr << "can't listen socket: " << error << std::endl;
        return this->Deactivate();
    }
    // The accept loop runs until accept has nothing left, and on a blocking socket that last call
    // would hang.
    if (!listening.NonBlock()) {
        Errno error;
        if (this->log)
            std::cerr << "can't set socket to non block mode: " << error << std::endl;
        return this->Deactivate();
    }
    accept_event.Schedule(listening, POLLIN);
}

template <class Flavour, class Address>
void BasicAcceptor<Flavour, Address>::OnTimeout(Timer*) {
    BindSocket();
}

template <class Flavour, class Address>
void BasicAcceptor<Flavour, Address>::OnResumeAccept(Timer*) {
    accept_event.Schedule(listening, POLLIN);
}

template <class Flavour, class Address>
void BasicAcceptor<Flavour, Address>::ImplDeactivate() {
    // One timer serves the bind retry and the accept pause, which cannot overlap because accepting
    // starts only after a successful bind.
    bind_timer.reset();
    accept_event.Release();
    close(listening);
}

template <class Flavour, class Address>
void BasicAcceptor<Flavour, Address>::OnSocketEvent(int, short revents) {
    if (!(revents & POLLIN))
        return;
    for (;;) {
        Address peer;
        socklen_t length = peer.size();
        int raw = accept(listening.lowlevel_fd(), peer, &length);
        if (raw < 0) {
            Errno error;
            if (out_of_descriptors(error.value())) {
                // The caller stays queued and the socket readable: wait instead of spinning.
                if (this->log)
                    std::cerr << "can't accept connection: " << error << std::endl;
                accept_event.Release();
                bind_timer.set(accept_pause_ms, &BasicAcceptor::OnResumeAccept, this);
            }
            // An empty queue also ends up here, the normal end of the loop.
            return;
        }
        Fd caller(raw);
        // A peer that hangs up and calls again at once finds its old link still winding down:
        // it is finished first, so that only a link that is really up refuses the caller.
        this->finish_ending_link();
        if (this->IsConnected()) {
            if (this->log)
                std::cerr << "refuse connection from " << peer << std::endl;
            ImplRefuseConnection();
        } else if (!caller.NonBlock()) {
            Errno error;
            if (this->log)
                std::cerr << "can't set socket to non block mode: " << error << std::endl;
        } else {
            if (this->log)
                std::cout << "new connection from " << peer << std::endl;
            this->Connected(caller, peer);
            // The link may have ended already inside its connect report.
            if (this->IsConnected())
                ImplConnected(caller);
        }
    }
}

// The member templates are defined only here, so a further flavour needs its own line.
template class BasicAcceptor<ServiceNet, INet4::Addr>;
template class BasicAcceptor<ServiceUnix, UnixAddr>;

AcceptorNet::AcceptorNet(int port)
    : BasicAcceptor("AcceptorNet::OnSocketEvent"), port(static_cast<unsigned short>(port)) {}

AcceptorNet::AcceptorNet(int port, bool log) : AcceptorNet(port) {
    this->log = log;
}

INet4::Addr AcceptorNet::own_address() const {
    INet4::Addr any;
    any.port(port);
    return any;
}

AcceptorUnix::AcceptorUnix(std::string const& path)
    : BasicAcceptor("AcceptorUnix::OnSocketEvent"), path(path) {}

bool AcceptorNetCheckConnection::ImplActivate() {
    if (!AcceptorNet::ImplActivate())
        return false;
    // A failed listen deactivates within the base call, which still returns true; the state test
    // keeps the check timer from starting then.
    if (GetState() == State::Connecting)
        CheckConnection();
    return true;
}

void AcceptorNetCheckConnection::ImplDeactivate() {
    check_timer.reset();
    AcceptorNet::ImplDeactivate();
}

// The probe is the last holder of a dropped connection: closing it lets the peer see the end.
void AcceptorNetCheckConnection::ImplOnDisconnect() {
    close(probe);
}

void AcceptorNetCheckConnection::ImplConnected(Fd fd) {
    probe = fd;
}

void AcceptorNetCheckConnection::ImplRefuseConnection() {
    // Further refused callers do not restart the countdown of a check already under way.
    if (check_mode != 0)
        return;
    check_mode = 1;
    // Two checks in a row with a ca_state other than 0 end the link: the first lowers this to 1,
    // the second to 0.
    countdown = 2;
    SetupKeepAlive(true);
    if (log)
        std::cerr << "CheckConnectionState CheckConnection" << std::endl;
}

// The fast settings give up a silent peer after about 1 + 3 × 1 = 4 s, the slow ones after 7200 +
// 9 × 75 = 7875 s. Keepalive stays on in both cases.
void AcceptorNetCheckConnection::SetupKeepAlive(bool fast) {
    int const values[][3] = {{SOL_SOCKET, SO_KEEPALIVE, 1},
                             {IPPROTO_TCP, TCP_KEEPIDLE, fast ? 1 : 7200},
                             {IPPROTO_TCP, TCP_KEEPINTVL, fast ? 1 : 75},
                             {IPPROTO_TCP, TCP_KEEPCNT, fast ? 3 : 9}};
    for (auto const& option : values)
        setsockopt(probe.lowlevel_fd(), option[0], option[1], &option[2], sizeof option[2]);
}

void AcceptorNetCheckConnection::OnCheckConnectionTimeout(Timer*) {
    CheckConnection();
}

void AcceptorNetCheckConnection::CheckConnection() {
    bool drop = false;
    if (IsConnected()) {
        unsigned char info[92] = {};
        socklen_t length = sizeof info;
        if (socket_option(probe, IPPROTO_TCP, TCP_INFO, info, &length) == 0) {
            // On Linux tcp_info starts with the connection state and the congestion state, where 0
            // is the normal one.
            unsigned char tcp_state = info[0], ca_state = info[1];
            if (tcp_state != TCP_ESTABLISHED) {
                if (log)
                    std::cerr << "connection from " << GetAddr()
                              << " closed: tcp socket change state." << std::endl;
                drop = true;
            }
            if (check_mode == 1) {
                if (ca_state == 0) {
                    check_mode = 0;
                    SetupKeepAlive(false);
                    if (log)
                        std::cerr << "CheckConnectionState Idle" << std::endl;
                } else if (countdown > 0 && --countdown < 1) {
                    if (log)
                        std::cerr << "connection from " << GetAddr()
                                  << " closed: tcp socket change ca_state." << std::endl;
                    drop = true;
                }
            }
        }
        int error = 0;
        length = sizeof error;
        // Reading SO_ERROR clears the pending error, so it has to be acted on in this pass; a
        // failing read counts as an error itself.
        if (socket_option(probe, SOL_SOCKET, SO_ERROR, &error, &length) < 0)
            error = errno;
        if (error != 0) {
            if (log)
                std::cerr << "connection from " << GetAddr() << " closed: " << std::strerror(error)
                          << std::endl;
            drop = true;
        }
        if (drop) {
            check_mode = 0;
            // The options go back first, because ImplOnDisconnect closes the probe they are set
            // on.
            SetupKeepAlive(false);
            Disconnect();
            if (log)
                std::cerr << "CheckConnectionState Idle" << std::endl;
        }
    }
    // Set again even without a link, so the check is already running when the next one comes up.
    check_timer.set(check_ms, &AcceptorNetCheckConnection::OnCheckConnectionTimeout, this);
}

} // namespace Control
