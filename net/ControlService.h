// A message connection with one peer at a time over the stack [StrmProtocol, Tpkt_protocol].
#pragma once

#include "core/Dpc.h"
#include "core/Fd.h"
#include "core/INet4.h"
#include "core/Time.h"
#include "net/Protocol.h"

#include <sys/socket.h>

#include <cstdint>
#include <iosfwd>
#include <string>

class StrmProtocol;

namespace Control {

// The receiver of a service's link events and messages.
class Notify {
public:
    virtual ~Notify() = default;
    virtual void OnConnect() = 0;
    virtual void OnDisconnect() = 0;
    // The bytes stay valid only during the call.
    virtual void OnMessage(char const* data, int length) = 0;
};

class Service : private ProtocolsFamily {
public:
    struct State {
        enum Type : std::int32_t { Idle, Connecting, Deactivating, Connected };
    };

    Service();
    ~Service() override;

    void service_name(std::string const& name);
    std::string const& service_name() const;

    void Bind(Notify* notify) { receiver = notify; }
    void UnBind() { receiver = nullptr; }

    void Activate();
    void Deactivate();
    void Disconnect();
    void Send(char const* data, int length);

    bool IsConnected() const { return state == State::Connected; }
    State::Type GetState() const { return state; }
    std::string const& GetAddr() const { return connection_name; }

    // Drops the connection without a report through the stack.
    void Release();
    unsigned int GetOverflowCounter() const;
    Measure const& get_read_measure() const;
    Measure const& get_write_measure() const;

protected:
    // Starts obtaining a connection; false when the start failed at once.
    virtual bool ImplActivate() = 0;
    // Stops obtaining connections and drops what the derived class holds.
    virtual void ImplDeactivate() = 0;
    // The derived class's reaction to a lost link.
    virtual void ImplOnDisconnect() = 0;

    // Takes a connected socket named by `name`: Connected, stack active, OnConnect.
    void attach_connection(Fd fd, std::string const& name);
    // Brings a link that is ending to its end now rather than on a later loop pass: the input
    // that has arrived is read, so a hang-up already sent by the peer is seen, and a close that
    // waits for the deferred call is carried out. Afterwards the service is Connected only if
    // its link is still up.
    void finish_ending_link();

    // The kernel's answer to a socket option query, as getsockopt gives it; the seam through
    // which tests fake the connection states the kernel reports.
    virtual int socket_option(Fd const& fd, int level, int name, void* value,
                              socklen_t* length) const;

    bool log = true; // diagnostic lines of the service and the acceptors

private:
    void on_message(Packet& p) override;
    void on_activated(Protocol*) override {}
    void on_deactivated(Protocol* layer, Status status) override;
    void OnDeactivateDPC();

    std::string connection_name;
    State::Type state = State::Idle;
    Notify* receiver = nullptr;
    StrmProtocol* stream;
    Dpc disconnect_call;
    bool refused_send_logged = false; // one line per disconnected period
};

char const* GetTextNotation(Service::State::Type state);
std::ostream& operator<<(std::ostream& os, Service::State::Type state);

// The TCP flavour: socket options of a fresh connection, named by the peer's address.
class ServiceNet : public Service {
public:
    void Connected(Fd fd, INet4::Addr const& peer);

private:
    INet4::Addr peer_address;
};

} // namespace Control
