#pragma once

#include "core/Timer.h"
#include "server/CtrlSrv.h"

// Answers the controller's ping and drops a controller that stays silent too long.
class HeartBeatCtl : public CtrlSrv::Service {
public:
    static constexpr unsigned int timeout = 120000; // ms after connect or the last command

    static HeartBeatCtl& instance();

    void OnConnect() override;
    void OnDisconnect() override;
    bool OnCommand(LGCP::Command const& command) override;

    void ResetTimeOut();
    void OnHeartbeatTimeout(Timer* timer);

protected:
    // Tests shorten the period here; the daemon always runs with the constant above.
    explicit HeartBeatCtl(unsigned int timeoutMs = timeout) : period(timeoutMs) {}

private:
    unsigned int const period;
    Timer timer;
};
