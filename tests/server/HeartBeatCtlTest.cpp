/*
 * Checks that the heartbeat service answers pings, passes other commands on and drops a controller
 * that stays silent too long. A real controller talks to an in-process server on which the
 * heartbeat is bound ahead of a scripted service, whose journal shows what got past the heartbeat.
 * The timing tests run in real time and measure from the test's side of the connection.
 */
#include "ServerLink.h"

#include "server/HeartBeatCtl.h"
#include "tests/support/StreamCapture.h"

#include <chrono>
#include <iostream>

namespace {

using TestSupport::IsSuccess;
using TestSupport::MakeCommand;
using TestSupport::PingCommand;

// The daemon's heartbeat with a period short enough for a test.
class QuickHeartBeat : public HeartBeatCtl {
public:
    static constexpr unsigned int periodMs = 2000;
    QuickHeartBeat() : HeartBeatCtl(periodMs) {}
};

class HeartBeatCtlTest : public ServerLink {
protected:
    // Services are bound before the server is activated, the heartbeat first so that it sees a
    // command before the scripted service. Clearing the journal removes the entry made by the
    // connect, so the tests see only what follows.
    void SetUp() override {
        server.Bind(&heartBeat);
        server.Bind(&first);
        first.script = [](ScriptedService& service, LGCP::Command const&) {
            service.Success();
            return true;
        };
        Activate();
        Connect();
        journal.clear();
    }

    // Milliseconds until the server drops the controller.
    long TimeToDrop() {
        auto const start = std::chrono::steady_clock::now();
        EXPECT_TRUE(controller->WaitDisconnected());
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - start)
            .count();
    }

    QuickHeartBeat heartBeat;
};

TEST_F(HeartBeatCtlTest, PingIsAnsweredByTheHeartbeatAlone) {
    LGCP::Message const answer = Exchange(MakeCommand(PingCommand(), 3));
    EXPECT_TRUE(IsSuccess(answer));
    EXPECT_EQ(3, answer.get_seq().getValue());
    EXPECT_TRUE(journal.empty());
}

TEST_F(HeartBeatCtlTest, OtherCommandsGoOnToTheNextService) {
    LGCP::Command query;
    query.select_query();
    EXPECT_TRUE(IsSuccess(Exchange(MakeCommand(query, 1))));
    EXPECT_EQ((std::vector<std::string>{"first command"}), journal);
}

TEST_F(HeartBeatCtlTest, SilentControllerIsDroppedAfterThePeriod) {
    TestSupport::StreamCapture log(std::clog);
    long const elapsed = TimeToDrop();
    // The server may start its period slightly before the test starts its clock, so the measured
    // time can fall short; 100 ms are allowed for that.
    EXPECT_GE(elapsed, QuickHeartBeat::periodMs - 100);
    EXPECT_NE(std::string::npos, log.str().find("heartbeat timeout!!!\n")) << log.str();
    EXPECT_EQ("first disconnect", journal.back());
}

TEST_F(HeartBeatCtlTest, EveryCommandStartsThePeriodAgain) {
    auto const start = std::chrono::steady_clock::now();
    // Three pauses of 1000 ms make 3000 ms, longer than the 2000 ms period. The connection
    // survives only if each ping restarts the period.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(controller->ExpectNoAnswer(QuickHeartBeat::periodMs / 2));
        ASSERT_TRUE(IsSuccess(Exchange(MakeCommand(PingCommand(), i))));
    }
    EXPECT_TRUE(controller->IsConnected());
    EXPECT_GT(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(QuickHeartBeat::periodMs));
    EXPECT_GE(TimeToDrop(), QuickHeartBeat::periodMs - 100);
}

TEST_F(HeartBeatCtlTest, NextControllerIsServedAfterATimeout) {
    TimeToDrop();
    Connect();
    EXPECT_TRUE(IsSuccess(Exchange(MakeCommand(PingCommand(), 5))));
}

} // namespace
