#include "server/HeartBeatCtl.h"

#include <iostream>

HeartBeatCtl& HeartBeatCtl::instance() {
    static HeartBeatCtl heartBeat;
    return heartBeat;
}

// Armed at connect too, so a client that never sends a command cannot hold the only
// controller place forever.
void HeartBeatCtl::OnConnect() {
    ResetTimeOut();
}

void HeartBeatCtl::OnDisconnect() {
    timer.reset();
}

bool HeartBeatCtl::OnCommand(LGCP::Command const& command) {
    ResetTimeOut();
    if (!command.ping_isSelected())
        return false;
    Success();
    return true;
}

void HeartBeatCtl::ResetTimeOut() {
    timer.set(period, &HeartBeatCtl::OnHeartbeatTimeout, this);
}

void HeartBeatCtl::OnHeartbeatTimeout(Timer*) {
    std::clog << "heartbeat timeout!!!" << std::endl;
    if (server())
        server()->OnHeartbeatTimeout();
}
