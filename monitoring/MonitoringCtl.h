// The board monitoring: probes the board on three self-rearming timers, keeps every value in
// its data holder (which mirrors them as status files), answers the controller's display
// command, drives the E1 LEDs, reports power changes and hands every value to the SNMP agent
// links, all of them again on the pass after an agent connects.
#pragma once

#include "core/Dpc.h"
#include "core/Timer.h"
#include "monitoring/MonitoringDataHolder.h"
#include "monitoring/SnmpAgentCtrl.h"
#include "monitoring/SnmpAgentInstance.h"
#include "server/CtrlSrv.h"

#include <cstdint>
#include <iosfwd>
#include <string>

namespace IniFile {
class File;
}

class MonitoringCtl : public CtrlSrv::Service, public ISnmpAgentNotify {
public:
    static constexpr unsigned int firstBkgCheckMs = 1000;
    static constexpr unsigned int bkgCheckMs = 60000;
    static constexpr unsigned int powerCheckMs = 2000;
    static constexpr unsigned int controllerCheckMs = 5000;

    static MonitoringCtl& instance();
    ~MonitoringCtl() override;
    MonitoringCtl(MonitoringCtl const&) = delete;
    MonitoringCtl& operator=(MonitoringCtl const&) = delete;

    // Starts one agent link per "snmpagent" occurrence.
    void Configure(IniFile::File& file);

    void OnConnect() override;
    void OnDisconnect() override;
    bool OnCommand(LGCP::Command const& command) override;
    void OnSnmpAgentConnect(std::string const& name) override;

    void OnDisplayCMD(LGCP::DisplayParams const& params);
    void setFramerLed(LGCP::FramerInfo const& info);
    // Opens "/dev/hal" when it is not open yet, switching the LEDs off.
    bool IsOpen();
    void sendPowerStatus();
    void PutHeader(std::ostream& os) const;

    void onBkgCheckTimer(Timer*);
    void onPowerCheckTimer(Timer*);
    void onControllerCheckTimer(Timer*);

    void doVersionsCheck();
    void doConfigCheck();
    void doFramerCheck();
    void doNetIfCheck();
    void doDipCheck();
    void doPowerCheck();
    void doControllerCheck();

    void sendSnmpDriverBuild();
    void sendSnmpSoftwareBuild();
    void sendSnmpPowerStatus();
    void sendSnmpControllerStatus();
    void sendSnmpGatewayDip();
    void sendSnmpGatewayConfigVersion();
    void sendSnmpBoardStatus(LGCP::BoardStatusParams const& board);
    void sendSnmpBoardStatuses();
    void sendSnmpEmPhoneStatus(LGCP::EmPhoneStatusParams const& phone);
    void sendSnmpEmPhoneStatuses();
    void sendSnmpRouterTermCnt();
    void sendSnmpControllerTermCnt();
    void sendSnmpServerTermCnt();
    void sendSnmpBoardTermCnt();
    void sendSnmpFramerStatus(FramerDataHolder const& framer);
    void sendSnmpFramerStatus();
    void sendSnmpStatusBuildVersion();
    void sendSnmpStatusFPGAVersion();
    void sendSnmpStatusBootVersion();
    void sendSnmpStatusBoardVersion();
    void sendSnmpNetIfStatus(NetIfDataHolder const& netIf);
    void sendSnmpNetIfStatus();
    void sendSnmpTrapReceivers();
    void sendSnmpCommands();
    void sendSnmpCommands(MON::SnmpSetCommands const& commands);
    // The full resend after an agent connect.
    void OnDpcSend();

    MonitoringDataHolder& GetData() { return data; }
    std::uint8_t GetLeds() const { return leds; }

protected:
    // Tests build their own; the daemon has the one of instance().
    MonitoringCtl();

private:
    void send(SnmpAgentCtrl::MonitoringItemType type, int index, std::string value);
    void sendTermCounters(SnmpAgentCtrl::MonitoringItemType type, int owner);
    void writeLeds();

    int hal = -1;
    MonitoringDataHolder data;
    SnmpAgentCtrl agents;
    Timer bkgTimer;
    Timer powerTimer;
    Timer controllerTimer;
    std::uint8_t leds = 0; // trunk e: bit 2e link-down lamp, bit 2e+1 line lamp
    Dpc resendCall;
};
