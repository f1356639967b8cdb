// A bound service that takes no command and hears every signal the other services send,
// controller or not, in order.
#pragma once

#include "server/CtrlSrv.h"

#include <vector>

class SignalRecorder : public CtrlSrv::Service {
public:
    void OnConnect() override {}
    void OnDisconnect() override {}
    bool OnCommand(LGCP::Command const&) override { return false; }
    void OnSignal(LGCP::Signal const& signal) override { signals.push_back(signal); }

    std::vector<LGCP::Signal> signals;
};
