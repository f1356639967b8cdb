// An in-process control server on a loopback port with a test controller connected to it.
#pragma once

#include "net/Acceptor.h"
#include "server/CtrlSrv.h"
#include "tests/support/Controller.h"
#include "tests/support/ServerProcess.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Records what the server tells it in a shared journal; takes commands as the test says.
class ScriptedService : public CtrlSrv::Service {
public:
    using Script = std::function<bool(ScriptedService&, LGCP::Command const&)>;

    // The journal is kept by reference and must outlive the service.
    ScriptedService(std::string name, std::vector<std::string>& journal)
        : name(std::move(name)), journal(journal) {}

    void OnConnect() override { journal.push_back(name + " connect"); }
    void OnDisconnect() override { journal.push_back(name + " disconnect"); }
    // The result tells the server whether the command was taken; false leaves it to the next
    // service. Without a script each command is noted and left.
    bool OnCommand(LGCP::Command const& command) override {
        journal.push_back(name + " command");
        return script ? script(*this, command) : false;
    }
    void OnSignal(LGCP::Signal const&) override { journal.push_back(name + " signal"); }

    Script script;

private:
    std::string name;
    std::vector<std::string>& journal;
};

// A derived fixture binds its services, then calls Activate() and Connect() in that order, as the
// controller needs a listening port.
class ServerLink : public testing::Test {
protected:
    void Activate() { ASSERT_TRUE(server.Activate(new Control::AcceptorNetCheckConnection(port))); }
    void Connect() {
        controller = std::make_unique<TestSupport::Controller>(port);
        ASSERT_TRUE(controller->WaitConnected());
    }
    // Deactivation has to happen here: services that are members of a derived fixture are
    // destroyed before the server, which is a member of this base.
    void TearDown() override {
        controller.reset();
        server.Deactivate();
    }

    LGCP::Message Exchange(LGCP::Message const& message) { return controller->Exchange(message); }

    unsigned short const port = TestSupport::FreePort();
    // Declared before the services that refer to it, and they before the server, so destruction
    // runs in the safe reverse order.
    std::vector<std::string> journal;
    ScriptedService first{"first", journal};
    ScriptedService second{"second", journal};
    ScriptedService third{"third", journal};
    CtrlSrv::Server server;
    std::unique_ptr<TestSupport::Controller> controller;
};
