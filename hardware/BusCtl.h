// The clock source of the board's TDM bus: set by the controller, free run while none is there.
#pragma once

#include "server/CtrlSrv.h"

#include <iosfwd>

class BusCtl : public CtrlSrv::Service {
public:
    static constexpr int sources = 8;
    static constexpr int freerun = 4;
    static constexpr int x3 = 5;

    static BusCtl& instance();
    // The name logged for a clock source.
    static char const* SourceName(int source);

    void DisableControl();

    void OnConnect() override;
    void OnDisconnect() override;
    bool OnCommand(LGCP::Command const& command) override;

    void SetDefaultClock();
    void SetClockSrc(LGCP::ClockCfg const& cfg);
    void DrvSetClkSrc(int source);
    bool IsOpen();
    void PutHeader(std::ostream& os) const;

protected:
    BusCtl() = default;
    ~BusCtl() override;

private:
    int device = -1;
    bool enabled = true;
};
