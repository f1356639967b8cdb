#pragma once

#include "messages/lgcp/LGCP.h"
#include "net/ControlService.h"

#include <iosfwd>
#include <optional>
#include <vector>

namespace CtrlSrv {

class Server;

// The base of every service that talks to the controller through the control server. The
// server keeps the state of the command being handled; the base only forwards to it.
class Service {
public:
    // A command's sequence number; none when it carried none. Every INTEGER value is a valid
    // number, so none is never a value.
    using Sequence = std::optional<int>;

    virtual ~Service() = default;

    virtual void OnConnect() = 0;
    virtual void OnDisconnect() = 0;
    // True when the service takes the command; it then answers it before returning.
    virtual bool OnCommand(LGCP::Command const& command) = 0;
    // Another bound service is about to send this signal.
    virtual void OnSignal(LGCP::Signal const& signal);

    bool CheckServer() const;
    void Success();
    void Error(LGCP::ErrorCause::NamedNumber cause);
    void SendSignal(LGCP::Signal const& signal);
    void SendSignal(unsigned int slot, LGCP::Signal const& signal);
    int GetSlot() const;
    bool IsSlotPresent() const;
    // Marks the current command as answered later; returns the sequence number to answer with.
    Sequence delayResponse();
    void delayedSuccess(unsigned int slot, Sequence seq);
    bool CheckServerConnection(bool& connected) const;

protected:
    Server* server() const { return server_; }

private:
    friend class Server;
    void OfferSignal(LGCP::Signal const& signal);

    Server* server_ = nullptr;
};

// The daemon's end of the controller link: decodes each frame, offers the command to the
// bound services in bind order and makes sure it is answered exactly once.
class Server : public Control::Notify {
public:
    Server() = default;
    Server(Server const&) = delete;
    Server& operator=(Server const&) = delete;
    ~Server() override;

    void Bind(Service* service);
    bool Activate(Control::Service* transport);
    void Deactivate();

    void OnConnect() override;
    void OnDisconnect() override;
    void OnMessage(char const* data, int length) override;
    void OnMessage(LGCP::Message const& message);

    void Success();
    void Error(LGCP::ErrorCause::NamedNumber cause);
    void SendSignal(LGCP::Signal const& signal);
    void SendSignal(unsigned int slot, LGCP::Signal const& signal);
    Service::Sequence delayResponse();
    void delayedSuccess(unsigned int slot, Service::Sequence seq);

    int GetSlot() const { return slot; }
    bool IsSlotPresent() const { return slot != -1; }
    bool CheckServerConnection(bool& connected) const;
    std::vector<Service*> const& GetServices() const { return services; }

    void OnHeartbeatTimeout();
    void PutHeader(std::ostream& out) const;

private:
    enum class Answer { None, SuccessOrDeferred, Error };

    void AssignSeq(LGCP::Message& message) const;
    void AssignSlot(LGCP::Message& message) const;
    void SendMsg(LGCP::Message& message);
    // Success without a cause.
    void SendResponse(std::optional<LGCP::ErrorCause::NamedNumber> cause);

    std::vector<Service*> services;
    Control::Service* transport = nullptr;
    Service::Sequence seq;
    int slot = -1;
    Answer answer = Answer::None;
};

} // namespace CtrlSrv

extern CtrlSrv::Server ctrlServer;
