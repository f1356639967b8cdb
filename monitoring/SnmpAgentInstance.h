// One TCP link to an external SNMP agent process: MON messages in TPKT frames, a ping after
// 5 s without a message sent, and a drop once the agent has said nothing for 30 s.
#pragma once

#include "core/INet4.h"
#include "core/IniFileReader.h"
#include "core/Timer.h"
#include "net/ControlService.h"

#include <memory>
#include <string>

namespace Control {
class ConnectorNet;
}

namespace MON {
class Command;
class Message;
class Response;
class Signal;
} // namespace MON

// Hears that an agent link connected.
class ISnmpAgentNotify {
public:
    virtual ~ISnmpAgentNotify() = default;
    virtual void OnSnmpAgentConnect(std::string const& /*name*/) {}
};

class SnmpAgentInstance : public Control::Notify {
public:
    // The agent type: a bit of the value table's masks, or any number configured.
    using MonitoringAddressType = int;

    enum State : int { NotConfigured = 0, Connecting = 1, Connected = 2, Lost = 3 };

    static constexpr unsigned int ping_ms = 5000;
    static constexpr int silence_limit_ms = 30000;

    SnmpAgentInstance();
    ~SnmpAgentInstance() override;
    SnmpAgentInstance(SnmpAgentInstance const&) = delete;
    SnmpAgentInstance& operator=(SnmpAgentInstance const&) = delete;

    // Reads "host" and "name" of one "snmpagent" occurrence and starts connecting.
    void Activate(IniFile::SubSection& section);

    void Bind(ISnmpAgentNotify* notify) { listener = notify; }
    void UnBind() { listener = nullptr; }

    void Command(MON::Command const& command);
    // Dropped unless connected.
    void Send(MON::Message const& message);

    void SetPingTimer();
    void OnPingTimer(Timer*);

    State GetState() const { return state; }
    MonitoringAddressType GetAgentType() const { return agentType; }
    std::string const& GetName() const { return name; }
    std::string const& GetLogName() const { return logName; }

private:
    void OnConnect() override;
    void OnDisconnect() override;
    void OnMessage(char const* data, int length) override;

    void OnMessage(MON::Message const& message);
    void OnResponse(MON::Response const&) {}
    void OnSignal(MON::Signal const&) {}

    std::unique_ptr<Control::ConnectorNet> connection;
    MonitoringAddressType agentType = 0;
    std::string name;
    std::string logName;
    INet4::Addr address;
    State state = NotConfigured;
    unsigned int lastReceive = 0; // milliseconds of the last connect or frame received
    Timer pingTimer;
    ISnmpAgentNotify* listener = nullptr;
};

// The agent type names of the key "name"; ends with a null name.
extern IniFile::Symbol<SnmpAgentInstance::MonitoringAddressType> const monitoringAddressTypes[];
