// The monitoring's outlet to the SNMP agent processes: the agent links, the table of the 34
// values the agents publish, and one batch of value updates per agent type. Updates queued
// during a loop pass go out together from a deferred call; trap receivers and set commands go
// out at once.
#pragma once

#include "core/Dpc.h"

#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

class ISnmpAgentNotify;
class SnmpAgentInstance;

namespace IniFile {
class Section;
}

namespace MON {
class Command;
class SnmpSetCommands;
} // namespace MON

class SnmpAgentCtrl {
public:
    // The row of the value table; the agents know each row by its section and name.
    enum MonitoringItemType : int {
        driverBuild,
        softwareBuild,
        powerStatus,
        controllerStatus,
        gatewayDip,
        gatewayConfigVersion,
        extBoardStatus,
        extBoardSoftVer,
        extBoardType,
        emPhonePanelSoftVer,
        emPhoneCtrlSoftVer,
        emPhoneFpgaSoftVer,
        emPhoneStatus,
        emPhonePowerStatus,
        emPhoneMode,
        emPhoneHookStatus,
        emPhoneBaseStatus,
        routerTermCnt,
        controllerTermCnt,
        serverTermCnt,
        extBoardTermCnt,
        e1Connected,
        e1StatusDsc,
        e1SignalLoss,
        e1FrameAlignLoss,
        e1NegSlipCount,
        e1PosSlipCount,
        sgBuildVersion,
        sgFPGAVersion,
        sgBootVersion,
        sgBoardVersion,
        ifDescr,
        ifAdminStatus,
        ifOperStatus,
    };

    struct MonitoringItem {
        MonitoringItemType type;
        int mask; // the agent types that publish it
        std::string section;
        std::string name;
    };

    SnmpAgentCtrl();
    virtual ~SnmpAgentCtrl();
    SnmpAgentCtrl(SnmpAgentCtrl const&) = delete;
    SnmpAgentCtrl& operator=(SnmpAgentCtrl const&) = delete;

    // One link per occurrence of the section, in file order.
    void CreateInstances(IniFile::Section& section);
    // Reaches the links made so far.
    void Bind(ISnmpAgentNotify* notify);
    void UnBind();

    void Send(MonitoringItemType type, std::string& value) { Send(type, 0, value); }
    void Send(MonitoringItemType type, int index, std::string& value);
    // At once to every link, with the ids and uniq numbers the commands carry.
    void Send(MON::SnmpSetCommands const& commands);
    void SendTrapsink(std::list<std::string> const& hosts);

    void OnDpcSend();

    std::vector<std::unique_ptr<SnmpAgentInstance>> const& GetInstances() const { return links; }

private:
    void SendToAll(MON::Command const& command);

    std::vector<std::unique_ptr<SnmpAgentInstance>> links;
    std::vector<MonitoringItem> items;
    Dpc sendCall;
    unsigned int uniq = 1;
    ISnmpAgentNotify* listener = nullptr;
    // Agent type key to its pending snmp-set command; keys 0 and 1 publish nothing.
    std::map<int, std::unique_ptr<MON::Command>> batches;
};
