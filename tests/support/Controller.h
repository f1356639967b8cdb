// A controller for tests: talks to a control port over the daemon's own transport and codec,
// running the event loop only while it waits.
#pragma once

#include "core/Timer.h"
#include "messages/lgcp/LGCP.h"
#include "net/Connector.h"

#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace TestSupport {

class Controller : public Control::Notify {
public:
    // Bounds only a wait that fails; generous for a busy machine.
    static constexpr unsigned int defaultWaitMs = 30000;

    explicit Controller(unsigned short port);
    ~Controller() override;

    bool WaitConnected(unsigned int ms = defaultWaitMs);
    bool WaitDisconnected(unsigned int ms = defaultWaitMs);
    bool IsConnected() const { return connected; }

    void Send(LGCP::Message const& message);
    void SendRaw(std::vector<char> const& body);
    // The next message from the peer, or none when nothing decodable came within ms.
    std::optional<LGCP::Message> Receive(unsigned int ms = defaultWaitMs);
    // The next count messages, fewer when one does not come within ms.
    std::vector<LGCP::Message> Receive(std::size_t count, unsigned int ms);
    // The next response, or the next signal; messages of the other kind stay queued.
    std::optional<LGCP::Message> ReceiveAnswer(unsigned int ms = defaultWaitMs);
    std::optional<LGCP::Message> ReceiveSignal(unsigned int ms = defaultWaitMs);
    // Sends the message and returns the next response; an empty message (nothing selected)
    // when none came.
    LGCP::Message Exchange(LGCP::Message const& message, unsigned int ms = defaultWaitMs);
    // Runs the loop for ms; true when no response and no undecodable frame came meanwhile
    // (signals may come: the board services report on their own).
    bool ExpectNoAnswer(unsigned int ms);
    // Runs the loop for ms; true when nothing at all arrived meanwhile.
    bool ExpectSilence(unsigned int ms);

    // Runs the event loop until done() holds or ms have passed; returns done().
    static bool RunLoopUntil(std::function<bool()> const& done, unsigned int ms);

private:
    void OnConnect() override;
    void OnDisconnect() override;
    void OnMessage(char const* data, int length) override;
    std::optional<LGCP::Message> Take(bool (*wanted)(LGCP::Message const&), unsigned int ms);

    Control::ConnectorNet connector;
    bool connected = false;
    bool everDisconnected = false;
    std::deque<LGCP::Message> inbox;
    unsigned int undecodable = 0;
};

// Messages as a controller builds them.
LGCP::Message MakeMessage(LGCP::PDU const& pdu, std::optional<int> seq = std::nullopt,
                          std::optional<unsigned int> slot = std::nullopt);
LGCP::Message MakeCommand(LGCP::Command const& command, std::optional<int> seq = std::nullopt,
                          std::optional<unsigned int> slot = std::nullopt);
LGCP::Command PingCommand();

bool IsSuccess(LGCP::Message const& message);
// The error cause of an error response, none for anything else.
std::optional<int> ErrorCause(LGCP::Message const& message);

} // namespace TestSupport
