// TCP control service that connects to one host and port, re-tries failed attempts and
// reconnects by itself after a loss.
#pragma once

#include "core/Event.h"
#include "core/Fd.h"
#include "core/INet4.h"
#include "core/Timer.h"
#include "net/ControlService.h"

#include <string>

namespace Control {

class ConnectorNet : public ServiceNet {
public:
    // Attempts of one activation that may use the short delay, shared by every failure kind.
    static constexpr int fast_retries = 7;
    static constexpr unsigned int fast_retry_ms = 1000;
    static constexpr unsigned int connect_failed_ms = 20000;
    static constexpr unsigned int attempt_hung_up_ms = 15000;
    static constexpr unsigned int attempt_refused_ms = 12000;
    static constexpr unsigned int reconnect_ms = 10000;

    ConnectorNet() : ConnectorNet(std::string(), 0) {}
    ConnectorNet(std::string const& host, unsigned short port);
    // "a.b.c.d" with an optional ":port" (0 when none).
    explicit ConnectorNet(std::string const& address);

protected:
    bool ImplActivate() override;
    void ImplDeactivate() override;
    void ImplOnDisconnect() override;

private:
    void TryConnect();
    void OnSocketEvent(int, short revents);
    void OnTimeout(Timer*);
    // Arms the next attempt: the short delay while fast retries last, else slow_ms.
    void retry(unsigned int slow_ms);
    void connected(INet4::Addr const& address);
    INet4::Addr address() const;

    unsigned short port;
    std::string host;
    Fd connecting;
    Timer retry_timer;
    Event connect_event;
    int fast_retries_left = 0;
};

} // namespace Control
