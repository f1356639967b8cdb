// The controller's service of the four E1 trunks: status reports, transmit-clock mask and CAS.
#pragma once

#include "core/Event.h"
#include "core/Fd.h"
#include "core/Timer.h"
#include "server/CtrlSrv.h"

#include <array>
#include <cstdint>
#include <iosfwd>

namespace board {
struct cas_channel;
}
using board::cas_channel;

class E1Ctl : public CtrlSrv::Service {
public:
    static constexpr int trunks = 4;
    static constexpr unsigned int pollMs = 1000;

    static E1Ctl& instance();

    void OnConnect() override;
    void OnDisconnect() override;
    bool OnCommand(LGCP::Command const& command) override;

    void SetTimer();
    void OnCheckStatus(Timer* timer);
    void SendStatus();
    void SetMode(LGCP::TrunkCfg const& cfg);
    void UpdateTclk();
    bool IsOpen();
    void select_source(int source);
    void PutHeader(std::ostream& os) const;

    bool CheckOpenCas();
    // Each of these answers whether the driver did everything the command asked.
    bool HandleCas(LGCP::IoctlParams const& params);
    bool HandleCasOpen(cas_channel const& channel, int bits);
    bool HandleCasClose(cas_channel const& channel);
    bool HandleCasGet(cas_channel const& channel);
    bool HandleCasSet(cas_channel const& channel, int bits);
    void OnUpdateCas(int fd, short revents);
    void SendCASSignal(int path, int timeslot, int rx, int tx);
    void SendCASTrunkStatus(int trunk, int status);

protected:
    E1Ctl() = default;
    ~E1Ctl() override;

private:
    static constexpr int timeslots = 32;

    static bool IsTrunk(int trunk) { return trunk >= 0 && trunk < trunks; }
    static bool IsChannel(LGCP::CasChannel const& channel) {
        int const timeslot = channel.get_timeslot().getValue();
        return IsTrunk(channel.get_path().getValue()) && timeslot >= 0 && timeslot < timeslots;
    }
    bool IsCasOpen(int trunk) const {
        return IsTrunk(trunk) && casOpen[static_cast<std::size_t>(trunk)] != 0;
    }
    // A channel request with the tx bits given; a failure is reported as a signal.
    bool CasRequest(unsigned long code, cas_channel const& channel, int bits, bool close);
    // CAS_GET of the channel, reported as its bits or as the failed request.
    bool ReportCasBits(cas_channel const& channel);

    int maintenance = -1;
    Timer statusTimer;
    Fd cas;
    Event casEvent;
    std::array<std::uint32_t, trunks> casOpen{};
    std::uint32_t tclk = 0;
};

void Assign(LGCP::CasChannel& to, cas_channel const& from);
ssize_t read(Fd& fd, void* buffer, unsigned int size);
