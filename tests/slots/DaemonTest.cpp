// The daemon executable with its slot factories.
#include "messages/lgcp/LGCP.h"
#include "tests/support/Controller.h"
#include "tests/support/ServerProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>

namespace {

using TestSupport::ErrorCause;
using TestSupport::IsSuccess;
using TestSupport::MakeCommand;
using TestSupport::ServerProcess;

std::size_t Count(std::string const& text, std::string const& what) {
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

LGCP::Command Create(LGCP::CreateParams const& params) {
    return LGCP::Command(LGCP::Command::create::id_, params);
}

TEST(SlotsDaemon, CreatesTrunkSlotsRefusesEchoAndStopsWithSlotsAlive) {
    unsigned short const port = TestSupport::FreePort();
    ServerProcess daemon(SERVER_EXECUTABLE, {"--port", std::to_string(port)});
    ASSERT_TRUE(TestSupport::WaitListening(port)) << daemon.Errors();
    auto controller = std::make_unique<TestSupport::Controller>(port);
    ASSERT_TRUE(controller->WaitConnected());

    LGCP::CreateParams trunk;
    auto& timeslot = trunk.select_trunk();
    timeslot.set_trunk(1);
    timeslot.set_timeslot(5);
    LGCP::CreateParams echo;
    auto& echoChannel = echo.select_echo();
    echoChannel.set_bus(0);
    echoChannel.set_channel(1);
    LGCP::CreateParams map;
    auto& receiver = map.select_map().set_receiver();
    receiver.set_bus(2);
    receiver.set_channel(7);

    EXPECT_TRUE(IsSuccess(controller->Exchange(MakeCommand(Create(trunk), 1, 5u))));
    // The board services report the trunks meanwhile.
    std::optional<LGCP::Message> transmitter;
    for (int received = 0; received < 20 && !transmitter; ++received) {
        auto const signal = controller->ReceiveSignal();
        ASSERT_TRUE(signal) << daemon.Errors();
        if (signal->get_pdu().get_signal().transmitter_isSelected())
            transmitter = signal;
    }
    ASSERT_TRUE(transmitter);
    EXPECT_EQ(37, transmitter->get_pdu().get_signal().get_transmitter().get_active().getValue());
    EXPECT_EQ(LGCP::ErrorCause::insufficientResources,
              ErrorCause(controller->Exchange(MakeCommand(Create(echo), 2, 6u))));
    EXPECT_TRUE(IsSuccess(controller->Exchange(MakeCommand(Create(map), 3, 7u))));

    // A new controller finds the timeslot free again.
    controller.reset();
    ASSERT_TRUE(daemon.WaitErrors(" closed.")) << daemon.Errors();
    controller = std::make_unique<TestSupport::Controller>(port);
    ASSERT_TRUE(controller->WaitConnected());
    EXPECT_TRUE(IsSuccess(controller->Exchange(MakeCommand(Create(trunk), 4, 8u))));
    EXPECT_TRUE(IsSuccess(controller->Exchange(MakeCommand(Create(map), 5, 9u))));

    daemon.Signal(SIGTERM);
    EXPECT_EQ(0, daemon.WaitExit()) << daemon.Errors();
    EXPECT_EQ(1u, Count(daemon.Errors(), "Scanning echo channels ...\n")) << daemon.Errors();
    EXPECT_EQ(0u, Count(daemon.Errors(), "remove old")) << daemon.Errors();
}

} // namespace
