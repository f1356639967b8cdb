// TCP control service that listens on one port and serves one peer at a time.
#pragma once

#include "core/Event.h"
#include "core/Fd.h"
#include "core/Timer.h"
#include "net/ControlService.h"

namespace Control {

class AcceptorNet : public ServiceNet {
public:
    static constexpr unsigned int bind_retry_ms = 5000;
    // Pause of the accept watch while the process has no descriptor to spare.
    static constexpr unsigned int accept_pause_ms = 1000;

    AcceptorNet() : AcceptorNet(0) {}
    explicit AcceptorNet(int port);
    AcceptorNet(int port, bool log);

protected:
    bool ImplActivate() override;
    void ImplDeactivate() override;
    void ImplOnDisconnect() override {}
    // A caller was refused while a connection is up.
    virtual void ImplRefuseConnection() {}
    // A new connection was attached; fd is a duplicate of it.
    virtual void ImplConnected(Fd) {}

private:
    void BindSocket();
    void OnTimeout(Timer*);
    void OnResumeAccept(Timer*);
    void OnSocketEvent(int, short revents);
    void accept_caller();

    unsigned short port;
    Fd listening;
    Timer bind_timer;
    Event accept_event;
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

} // namespace Control
