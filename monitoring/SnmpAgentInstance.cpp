/*
 * Keeps one configured link to an agent alive and moves MON messages over it. Activate reads the
 * section and opens the connection, whose callbacks then drive the state and stamp the arrival of
 * frames. Outgoing commands go through Send, which encodes, transmits and restarts the ping timer;
 * the timer's callback sends a ping by the same path, so an idle link keeps testing itself for
 * silence. Received frames are decoded and split into responses and signals.
 */
#include "monitoring/SnmpAgentInstance.h"

#include "asn1/CoderEnv.h"
#include "core/Time.h"
#include "messages/mon/MON.h"
#include "net/Connector.h"

#include <iostream>
#include <iterator>
#include <vector>

IniFile::Symbol<SnmpAgentInstance::MonitoringAddressType> const monitoringAddressTypes[] = {
    {"veskgw", 1}, {"veskgw.vq", 4}, {"tavo", 2}, {nullptr, 0}};

SnmpAgentInstance::SnmpAgentInstance() = default;

SnmpAgentInstance::~SnmpAgentInstance() {
    pingTimer.reset();
}

void SnmpAgentInstance::Activate(IniFile::SubSection& section) {
    std::string host;
    IniFile::Reader reader("snmpagent: ", std::cerr);
    reader.required.add(&host, "host");
    reader.required.add(&name, "name");
    // The key "name" is read twice: as text for the name and through the table as a number, so
    // "tavo" gives the type 2.
    reader.required.add(&agentType, "name", monitoringAddressTypes);
    if (!reader(section))
        return;

    int port = -1;
    bool const parsed = address.Assign(host, &port);
    if (port < 0)
        return; // an agent is reached only at an explicit port
    // A host that does not parse would reach 0.0.0.0, this host's own ports.
    if (!parsed) {
        std::cerr << "snmpagent: host \"" << host << "\" is no address:port, line "
                  << section["host"].GetFirstSubKey()->GetLineNo() << std::endl;
        return;
    }

    state = Connecting;
    connection = std::make_unique<Control::ConnectorNet>(address.GetStrAddr(), address.port());
    logName = "snmpagent." + name + " " + address.GetString();
    connection->service_name(logName);
    // Bound before Activate, so that a connect reported from within it already finds this object.
    connection->Bind(this);
    connection->Activate();
}

void SnmpAgentInstance::OnConnect() {
    state = Connected;
    std::clog << logName << ": connected." << std::endl;
    lastReceive = Mux::milliseconds();
    if (listener)
        listener->OnSnmpAgentConnect(name);
}

void SnmpAgentInstance::OnDisconnect() {
    std::clog << logName << ": connection lost, reset snmpagent instance" << std::endl;
    pingTimer.reset();
    // Only an established link becomes Lost; a failed attempt leaves Connecting as it is.
    if (state == Connected)
        state = Lost;
}

// Every frame is a sign of life, even one that does not decode.
void SnmpAgentInstance::OnMessage(char const* data, int length) {
    lastReceive = Mux::milliseconds();
    MON::Message message;
    ASN1::CoderEnv env = ASN1::PerEnv();
    if (!ASN1::decode(data, data + length, &env, message, true)) {
        std::cerr << logName << ": receive : decode error!" << std::endl;
        // A frame that does not decode is dropped and the link stays up.
        return;
    }
    OnMessage(message);
}

void SnmpAgentInstance::OnMessage(MON::Message const& message) {
    MON::PDU const& pdu = message.get_pdu();
    if (pdu.response_isSelected())
        OnResponse(pdu.get_response());
    else if (pdu.signal_isSelected())
        OnSignal(pdu.get_signal());
    else
        std::cerr << logName << ": receive unknown message type" << std::endl;
}

void SnmpAgentInstance::Command(MON::Command const& command) {
    MON::Message message;
    message.set_pdu().select_command(command);
    Send(message);
}

void SnmpAgentInstance::Send(MON::Message const& message) {
    if (!connection || !connection->IsConnected())
        return;
    std::vector<char> bytes;
    ASN1::CoderEnv env = ASN1::PerEnv();
    if (!ASN1::encode(message, &env, std::back_inserter(bytes))) {
        std::clog << logName << ": encode MON message fail!!!" << std::endl;
        return;
    }
    connection->Send(bytes.data(), static_cast<int>(bytes.size()));
    // Armed before the silence test, so the timer is not started anew on a link just dropped.
    SetPingTimer();

    // The silence test runs only here, so the message above has already gone out.
    unsigned int const now = Mux::milliseconds();
    // The unsigned difference stays right when the counter wraps: a stamp of 4294967000 and a now
    // of 30000 are 30296 ms apart, which is over the limit.
    if (static_cast<int>(now - lastReceive) > silence_limit_ms) {
        std::clog << logName << ": ping timeout !!!"
                  << " now=" << now << " stamp=" << lastReceive << std::endl;
        connection->Disconnect();
    }
}

void SnmpAgentInstance::SetPingTimer() {
    pingTimer.set(ping_ms, &SnmpAgentInstance::OnPingTimer, this);
}

void SnmpAgentInstance::OnPingTimer(Timer*) {
    MON::Command ping;
    ping.select_ping();
    Command(ping);
}
