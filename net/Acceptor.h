// Control services that listen for callers and serve one peer at a time: on a TCP port or on
// a Unix socket path.
#pragma once

#include "core/Event.h"
#include "core/Fd.h"
#include "core/INet4.h"
#include "core/Timer.h"
#include "net/ControlService.h"
#include "net/ServiceUnix.h"

#include <string>

namespace Control {

// The listening logic of both socket flavours: Flavour is the service that attaches a caller,
// Address the socket address of the listener and of its callers.
template <class Flavour, class Address>
class BasicAcceptor : public Flavour {
public:
    static constexpr unsigned int bind_retry_ms = 5000;
    // Pause of the accept watch while the process has no descriptor to spare.
    static constexpr unsigned int accept_pause_ms = 1000;

protected:
    explicit BasicAcceptor(char const* event_name);

    bool ImplActivate() override;
    void ImplDeactivate() override;
    void ImplOnDisconnect() override {}
    // A caller was refused while a connection is up.
    virtual void ImplRefuseConnection() {}
    // A new connection was attached; fd is a duplicate of it.
    virtual void ImplConnected(Fd) {}

    void BindSocket();

private:
    virtual Address own_address() const = 0;

    void OnTimeout(Timer*);
    void OnResumeAccept(Timer*);
    void OnSocketEvent(int, short revents);

    Fd listening;
    Timer bind_timer;
    Event accept_event;
};

// Listens on one TCP port of every local address.
class AcceptorNet : public BasicAcceptor<ServiceNet, INet4::Addr> {
public:
    AcceptorNet() : AcceptorNet(0) {}
    explicit AcceptorNet(int port);
    AcceptorNet(int port, bool log);

private:
    INet4::Addr own_address() const override;

    unsigned short port;
};

// Watches the live connection once a second and drops it when the kernel no longer sees it
// established; a refused caller switches the link to fast keep-alive probing.
class AcceptorNetCheckConnection : public AcceptorNet {
public:
    static constexpr unsigned int check_ms = 1000;

    AcceptorNetCheckConnection() = default;
    explicit AcceptorNetCheckConnection(int port) : AcceptorNet(port) {}
    AcceptorNetCheckConnection(int port, bool log) : AcceptorNet(port, log) {}

protected:
    bool ImplActivate() override;
    void ImplDeactivate() override;
    void ImplOnDisconnect() override;
    void ImplRefuseConnection() override;
    void ImplConnected(Fd fd) override;

private:
    void CheckConnection();
    void OnCheckConnectionTimeout(Timer*);
    void SetupKeepAlive(bool fast);

    Timer check_timer;
    Fd probe;
    int check_mode = 0;
    int countdown = 0;
};

// Listens on a filesystem path; a stale socket file there is removed before each bind, and the
// file stays when the acceptor stops.
class AcceptorUnix : public BasicAcceptor<ServiceUnix, UnixAddr> {
public:
    AcceptorUnix() : AcceptorUnix(std::string()) {}
    explicit AcceptorUnix(std::string const& path);

private:
    UnixAddr own_address() const override { return UnixAddr(path); }

    std::string path;
};

} // namespace Control
