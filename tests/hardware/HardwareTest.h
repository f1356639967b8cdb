// What the board services' tests share: a fresh simulated board, the log and error streams
// captured, fresh service objects, and an in-process control server with a test controller.
#pragma once

#include "board/Simulator.h"
#include "core/Multiplexer.h"
#include "core/Timer.h"
#include "net/Acceptor.h"
#include "server/CtrlSrv.h"
#include "tests/support/Controller.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/SignalRecorder.h"
#include "tests/support/StreamCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A service or device wrapper of its own for each test, in place of the daemon's singleton.
template <class T>
class Fresh : public T {
public:
    template <class... Args>
    explicit Fresh(Args&&... args) : T(std::forward<Args>(args)...) {}
    ~Fresh() override = default;
};

// A wrapper without virtual destructor.
template <class T>
class FreshPlain : public T {
public:
    FreshPlain() = default;
};

class HardwareTest : public testing::Test {
protected:
    HardwareTest() { simulator.reset(); }

    void TearDown() override {
        controller.reset();
        server.Deactivate();
    }

    // Binds the services in this order, opens the control port and connects a controller.
    void Start(std::initializer_list<CtrlSrv::Service*> services) {
        for (CtrlSrv::Service* service : services)
            server.Bind(service);
        ASSERT_TRUE(server.Activate(new Control::AcceptorNetCheckConnection(port)));
        Connect();
    }
    void Connect() {
        controller = std::make_unique<TestSupport::Controller>(port);
        ASSERT_TRUE(controller->WaitConnected());
    }
    void Disconnect() {
        controller.reset();
        // The server hears of it on the next passes of the loop.
        TestSupport::Controller::RunLoopUntil([] { return false; }, 100);
    }

    // Sends a command without a slot; returns what came back up to and including its answer.
    std::vector<LGCP::Message> Exchange(LGCP::Command const& command) {
        controller->Send(TestSupport::MakeCommand(command, 7));
        std::vector<LGCP::Message> got;
        while (auto message = controller->Receive()) {
            got.push_back(*message);
            if (message->get_pdu().response_isSelected())
                return got;
        }
        ADD_FAILURE() << "no answer";
        return got;
    }
    // The next count messages.
    std::vector<LGCP::Message> Receive(std::size_t count, unsigned int ms = 3000) {
        return controller->Receive(count, ms);
    }
    // Runs the event loop for a while.
    static void Run(unsigned int ms) {
        TestSupport::Controller::RunLoopUntil([] { return false; }, ms);
    }
    // Runs the event loop until done() holds or ms have passed; returns done().
    static bool RunUntil(std::function<bool()> const& done, unsigned int ms = 2000) {
        // Looks every few milliseconds, so the loop never sleeps long past the moment.
        struct Watch {
            std::function<bool()> const& done;
            Timer timer;
            void Check() {
                if (done())
                    multiplexer.terminate();
                else
                    timer.set(5, &Watch::Check, this);
            }
        } watch{done, {}};
        watch.timer.set(5, &Watch::Check, &watch);
        return TestSupport::Controller::RunLoopUntil(done, ms);
    }

    board::sim::Simulator& simulator = board::sim::Simulator::instance();
    TestSupport::StreamCapture log{std::clog};
    TestSupport::StreamCapture errors{std::cerr};
    unsigned short const port = TestSupport::FreePort();
    CtrlSrv::Server server;
    std::unique_ptr<TestSupport::Controller> controller;
};

// The signal of a message; fails the test for anything else.
inline LGCP::Signal const& SignalOf(LGCP::Message const& message) {
    static LGCP::Signal const none;
    if (!message.get_pdu().signal_isSelected()) {
        ADD_FAILURE() << "not a signal: " << message;
        return none;
    }
    return message.get_pdu().get_signal();
}

// "trunk state" of a trunkStatus signal, "path/timeslot rx tx" of a cas signal.
inline std::string Brief(LGCP::Signal const& signal) {
    if (signal.trunkStatus_isSelected()) {
        auto const& status = signal.get_trunkStatus();
        return "trunk " + std::to_string(status.get_trunk().getValue()) + " " +
               std::to_string(status.get_state().asInt());
    }
    if (signal.cas_isSelected()) {
        auto const& cas = signal.get_cas();
        return "cas " + std::to_string(cas.get_channel().get_path().getValue()) + "/" +
               std::to_string(cas.get_channel().get_timeslot().getValue()) + " " +
               std::to_string(cas.get_rx().getValue()) + " " +
               std::to_string(cas.get_tx().getValue());
    }
    return "other";
}

// Brief() of each message, "success" or "error <cause>" for answers.
inline std::vector<std::string> Brief(std::vector<LGCP::Message> const& messages) {
    std::vector<std::string> out;
    for (auto const& message : messages) {
        if (auto cause = TestSupport::ErrorCause(message))
            out.push_back("error " + std::to_string(*cause));
        else if (TestSupport::IsSuccess(message))
            out.push_back("success");
        else
            out.push_back(Brief(SignalOf(message)));
    }
    return out;
}

// The requests of one name made of a device.
inline std::vector<board::sim::Request> RequestsNamed(board::sim::Simulator& simulator,
                                                      std::string const& device,
                                                      std::string const& name) {
    std::vector<board::sim::Request> out;
    for (auto const& request : simulator.requests(device)) {
        if (request.name == name)
            out.push_back(request);
    }
    return out;
}
