// An SNMP agent process on loopback for the agent link tests: it accepts one link at a time,
// cuts the byte stream into TPKT frames by itself, decodes each body with the project's codec
// and records it, and answers every command with a success response unless told to be silent.
#pragma once

#include "core/Event.h"
#include "core/Fd.h"
#include "messages/mon/MON.h"

#include <string>
#include <vector>

class FakeAgent {
public:
    FakeAgent();

    unsigned short port() const { return port_; }
    bool connected() const { return connection.IsActive(); }
    int connects() const { return connects_; }

    // Closes the link from the agent's side.
    void drop();
    void send(MON::Message const& message);
    void sendRaw(std::string const& body);

    bool answering = true;
    std::vector<std::string> frames;    // every body received, in order
    std::vector<MON::Message> messages; // the bodies that decoded
    int undecodable = 0;

private:
    void OnAccept(int, short);
    void OnReceive(int, short);

    Fd listener;
    unsigned short port_ = 0;
    Event accept;
    Event connection;
    int connects_ = 0;
    std::string pending;
};

// The snmp-set commands of a message, as "uniq section/name/index=value" lines; empty for any
// other message.
std::vector<std::string> setCommands(MON::Message const& message);
