// Control services that connect to one peer, re-try failed attempts and reconnect by themselves
// after a loss: to a TCP host and port or to a Unix socket path.
#pragma once

#include "core/Event.h"
#include "core/Fd.h"
#include "core/INet4.h"
#include "core/Timer.h"
#include "net/ControlService.h"
#include "net/ServiceUnix.h"

#include <string>

namespace Control {

// The attempts of both socket flavours: Flavour is the service that attaches the connection,
// Address the peer's socket address.
template <class Flavour, class Address>
class BasicConnector : public Flavour {
public:
    // Attempts of one activation that may use the short delay, shared by every failure kind.
    static constexpr int fast_retries = 7;
    static constexpr unsigned int fast_retry_ms = 1000;
    static constexpr unsigned int connect_failed_ms = 20000;
    static constexpr unsigned int attempt_hung_up_ms = 15000;
    static constexpr unsigned int attempt_refused_ms = 12000;
    static constexpr unsigned int reconnect_ms = 10000;

protected:
    explicit BasicConnector(char const* event_name);

    bool ImplActivate() override;
    void ImplDeactivate() override;
    void ImplOnDisconnect() override;

    void TryConnect();

private:
    virtual Address peer_address() const = 0;
    // Runs on each fresh non-blocking socket before it connects.
    virtual void prepare(Fd const&) {}

    void OnSocketEvent(int, short revents);
    void OnTimeout(Timer*);
    // Arms the next attempt: the short delay while fast retries last, else slow_ms.
    void retry(unsigned int slow_ms);
    void connected(Address const& peer);

    Fd connecting;
    Timer retry_timer;
    Event connect_event;
    int fast_retries_left = 0;
};

class ConnectorNet : public BasicConnector<ServiceNet, INet4::Addr> {
public:
    ConnectorNet() : ConnectorNet(std::string(), 0) {}
    ConnectorNet(std::string const& host, unsigned short port);
    // "a.b.c.d" with an optional ":port" (0 when none).
    explicit ConnectorNet(std::string const& address);

private:
    INet4::Addr peer_address() const override;

    unsigned short port;
    std::string host;
};

class ConnectorUnix : public BasicConnector<ServiceUnix, UnixAddr> {
public:
    ConnectorUnix() : ConnectorUnix(std::string()) {}
    explicit ConnectorUnix(std::string const& path) : ConnectorUnix(path, std::string()) {}
    // A local path that is not empty names the connector's own socket.
    ConnectorUnix(std::string const& path, std::string const& localPath);

private:
    UnixAddr peer_address() const override { return UnixAddr(path); }
    void prepare(Fd const& socket) override;

    std::string path;
    std::string local_path;
};

} // namespace Control
