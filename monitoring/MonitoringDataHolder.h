// The last value of everything the monitoring watches or is told, mirrored as small text files
// under "/var/monitoring/" for the board's other processes. Files are rewritten in place:
// readers may hold them open.
#pragma once

#include "core/INet4.h"
#include "messages/hsp/HSP.h"
#include "messages/lgcp/LGCP.h"
#include "messages/mon/MON.h"

#include <cstdint>
#include <cstdio>
#include <list>
#include <string>
#include <vector>

// One E1 framer and its /proc status file.
class FramerDataHolder {
public:
    FramerDataHolder(int e1, std::string const& path) : e1(e1), path(path) {}

    // Reads the labelled lines of the status text; true when a value changed.
    bool setFramerStatus(std::vector<unsigned char>& text);

    bool connected = false;
    std::string state = "absent";
    bool signalLoss = true;
    bool frameAlignLoss = true;
    int negativeSlips = 0;
    int positiveSlips = 0;
    int e1;           // trunk number 1 to 4
    std::string path; // status file
};

// One network interface with its running state debounced over three samples.
class NetIfDataHolder {
public:
    NetIfDataHolder(int ifindex, std::string const& name) : ifindex(ifindex), name(name) {}

    // Samples the interface's flags; true when the running state changed.
    bool updateNetIf();
    bool setNetIfStatus(int sample);

    int running = -1;
    int operStatus = 2; // IF-MIB: 1 up, 2 down
    int adminStatus = 2;
    std::list<int> samples;
    int ifindex;
    std::string name;
};

class MonitoringDataHolder {
public:
    static constexpr char const* monDir = "/var/monitoring/";

    // What a saver writes: a record, or a count.
    struct SaveStatusArg {
        void const* record = nullptr;
        long long count = 0;
    };
    using Saver = void (MonitoringDataHolder::*)(FILE*, SaveStatusArg const*);

    MonitoringDataHolder();
    ~MonitoringDataHolder();
    MonitoringDataHolder(MonitoringDataHolder const&) = delete;
    MonitoringDataHolder& operator=(MonitoringDataHolder const&) = delete;

    bool setDipValue(int value);
    bool setPowerStatus(LGCP::POWERStatus const& status);
    bool setConfigVersion(unsigned long first, unsigned long long second);
    bool setBuildVersion(std::string const& text);
    bool setFPGAVersion(std::string const& text);
    bool setBootVersion(std::string const& text);
    bool setBoardVersion(std::string const& text);
    void setBoardStatus(LGCP::BoardInfo const& info);
    void setEmPhoneInfo(LGCP::EmPhoneInfo const& info);
    void setTermCounter(LGCP::TermCounter const& counter);
    // True only for a change of this gateway's own controller.
    bool setControllerStatus(LGCP::ControllerInfo const& info);
    void
    setSnmpTrapReceivers(ASN1::SEQUENCE_OF<ASN1::IA5String, ASN1::EmptyConstraint> const& hosts);
    void setFramerStatusChanged(LGCP::FramerInfo const&) {}
    void setSnmpCommands(MON::SnmpSetCommands const& commands);
    void setDisplayStatus(LGCP::DisplayParams const& params);
    int updateControllerPID();

    INet4::Addr const& getSelfHostAddress() const { return selfAddress; }
    HSP::ControllerStatus const& getSelfControllerStatus() const { return selfControllerStatus; }
    LGCP::POWERStatus const& getPowerStatus() const { return powerStatus; }
    unsigned int getDipValue() const { return static_cast<unsigned int>(dipValue); }
    std::uint32_t getConfigVersion() const { return configFirst; }
    std::string const& getBuildVersion() const { return buildVersion; }
    std::string const& getFPGAVersion() const { return fpgaVersion; }
    std::string const& getBootVersion() const { return bootVersion; }
    std::string const& getBoardVersion() const { return boardVersion; }
    std::list<LGCP::BoardStatusParams>& GetBoardStatus() { return boards; }
    std::list<LGCP::EmPhoneStatusParams>& GetEmPhoneStatus() { return phones; }
    std::list<LGCP::TermCounter>& GetTermCounters() { return counters; }
    std::list<std::string>& GetTrapHosts() { return trapHosts; }
    MON::SnmpSetCommands& GetSnmpCommands() { return snmpCommands; }
    std::list<FramerDataHolder>& GetFramers() { return framers; }
    std::list<NetIfDataHolder>& GetNetIfs() { return netIfs; }

    // Removes the plain files, links and empty directories directly inside the directory.
    void ClearMonitorFiles();
    // Removes the "board" files and forgets the boards.
    void ClearControllerFiles();
    void CheckForMonDir(char const* path);
    void CheckForMonControllerDir(INet4::Addr const& address);
    void SaveStatusToFile(char const* path, Saver saver, SaveStatusArg const* arg, bool viaTemp);

    void DipStatusSaver(FILE* file, SaveStatusArg const* arg);
    void PowerStatusSaver(FILE* file, SaveStatusArg const* arg);
    void ConfigVersionSaver(FILE* file, SaveStatusArg const* arg);
    void BoardStatusSaver(FILE* file, SaveStatusArg const* arg);
    void BoardChannelStatusSaver(FILE*, SaveStatusArg const*) {}
    void PhoneStatusSaver(FILE* file, SaveStatusArg const* arg);
    void TermCounterSaver(FILE* file, SaveStatusArg const* arg);
    void ControllerStatusSaver(FILE* file, SaveStatusArg const* arg);
    void StringParamSaver(FILE* file, SaveStatusArg const* arg);

    static std::string host2str(TERM::HostAddress const& host);

private:
    void Save(std::string const& name, Saver saver, SaveStatusArg const& arg);

    INet4::Addr selfAddress;
    HSP::ControllerStatus selfControllerStatus;
    int controllerPid = -1;
    std::list<LGCP::ControllerInfo> controllers;
    LGCP::POWERStatus powerStatus;
    std::list<LGCP::BoardStatusParams> boards;
    std::list<LGCP::EmPhoneStatusParams> phones;
    std::list<LGCP::TermCounter> counters;
    std::list<std::string> trapHosts;
    int dipValue = -1;
    unsigned long long configSecond = ~0ULL;
    std::uint32_t configFirst = ~0U;
    std::string buildVersion;
    std::string fpgaVersion;
    std::string bootVersion;
    std::string boardVersion;
    MON::SnmpSetCommands snmpCommands;
    std::string lastSetValue;
    std::list<FramerDataHolder> framers;
    std::list<NetIfDataHolder> netIfs;
};
