// The daemon executable with its slot factories, on the board it is fitted with.
#include "MixerTest.h"
#include "RtpTest.h"
#include "StandIn.h"

#include "core/Fd.h"
#include "messages/lgcp/LGCP.h"
#include "tests/support/Controller.h"
#include "tests/support/ServerProcess.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using TestSupport::ErrorCause;
using TestSupport::IsSuccess;
using TestSupport::MakeCommand;
using TestSupport::ServerProcess;

// Overlapping matches count too, since the search resumes one character after the last hit: "aa"
// is found twice in "aaa".
std::size_t Count(std::string const& text, std::string const& what) {
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

LGCP::Command Create(LGCP::CreateParams const& params) {
    return LGCP::Command(LGCP::Command::create::id_, params);
}

// The controller's resource query: the report that follows its success, none when it fails.
std::optional<LGCP::Resources> Query(TestSupport::Controller& controller, int seq) {
    LGCP::Command query;
    query.select_query();
    if (!IsSuccess(controller.Exchange(MakeCommand(query, seq))))
        return std::nullopt;
    // Signals of other kinds may arrive before the report. They are read and dropped, up to 20
    // signals in all, so a daemon that keeps signalling without reporting cannot hold the test
    // forever.
    for (int received = 0; received < 20; ++received) {
        auto const signal = controller.ReceiveSignal();
        if (!signal)
            return std::nullopt;
        if (signal->get_pdu().get_signal().query_isSelected())
            return signal->get_pdu().get_signal().get_query();
    }
    return std::nullopt;
}

// One daemon serves two controllers in turn. The first creates a trunk slot, is refused an echo
// slot and can still create a map slot on the same connection; the second creates the trunk and
// map slots again. The daemon is then stopped while those two slots exist, and must exit with 0.
TEST(SlotsDaemon, CreatesTrunkSlotsRefusesEchoAndStopsWithSlotsAlive) {
    unsigned short const port = TestSupport::FreePort();
    ServerProcess daemon(SERVER_EXECUTABLE, {"--port", std::to_string(port)});
    // The controller connects only once the port is listening; the daemon's own log is printed if
    // it never gets there.
    ASSERT_TRUE(TestSupport::WaitListening(port)) << daemon.Errors();
    // Held by pointer so that the test can close this connection halfway and open another.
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
    // Passes over other signals until the transmitter report comes, 20 at most; a receive that
    // yields nothing fails the test at once.
    for (int received = 0; received < 20 && !transmitter; ++received) {
        auto const signal = controller->ReceiveSignal();
        ASSERT_TRUE(signal) << daemon.Errors();
        if (signal->get_pdu().get_signal().transmitter_isSelected())
            transmitter = signal;
    }
    ASSERT_TRUE(transmitter);
    EXPECT_EQ(37, transmitter->get_pdu().get_signal().get_transmitter().get_active().getValue());
    // The refusal must carry this very cause, so an echo create that fails for another reason does
    // not pass.
    EXPECT_EQ(LGCP::ErrorCause::insufficientResources,
              ErrorCause(controller->Exchange(MakeCommand(Create(echo), 2, 6u))));
    EXPECT_TRUE(IsSuccess(controller->Exchange(MakeCommand(Create(map), 3, 7u))));

    // A new controller finds the timeslot free again.
    controller.reset();
    // The log line shows that the daemon has noticed the closed connection. Without this wait the
    // second create for trunk 1, timeslot 5 could arrive while the first slot still holds it.
    ASSERT_TRUE(daemon.WaitErrors(" closed.")) << daemon.Errors();
    controller = std::make_unique<TestSupport::Controller>(port);
    ASSERT_TRUE(controller->WaitConnected());
    // The same timeslot as before under another slot number, 8 instead of 5.
    EXPECT_TRUE(IsSuccess(controller->Exchange(MakeCommand(Create(trunk), 4, 8u))));
    EXPECT_TRUE(IsSuccess(controller->Exchange(MakeCommand(Create(map), 5, 9u))));

    daemon.Signal(SIGTERM);
    // Waiting for the exit comes before the counts, so that they also cover what the daemon logs
    // while stopping.
    EXPECT_EQ(0, daemon.WaitExit()) << daemon.Errors();
    EXPECT_EQ(1u, Count(daemon.Errors(), "Scanning echo channels ...\n")) << daemon.Errors();
    EXPECT_EQ(0u, Count(daemon.Errors(), "remove old")) << daemon.Errors();
}

TEST(SlotsDaemon, CreatesVoiceAndSoftwareT38SlotsAndCountsTheT38Instances) {
    StandIn::Install("/usr/local/sbin/t38", "#!/bin/sh\necho 4\n");
    unsigned short const port = TestSupport::FreePort();
    ServerProcess daemon(SERVER_EXECUTABLE, {"--port", std::to_string(port)});
    ASSERT_TRUE(TestSupport::WaitListening(port)) << daemon.Errors();
    TestSupport::Controller controller(port);
    ASSERT_TRUE(controller.WaitConnected());

    LGCP::CreateParams recorder;
    // This one address serves the recorder and, further down, both ends of the T.38 slot.
    auto& host = recorder.select_voice().select_record();
    host.set_iaddr("127.0.0.1");
    host.set_port(1);
    LGCP::CreateParams t38;
    auto& soft = t38.select_t38soft();
    soft.set_dhost(host);
    soft.set_shost(host);
    soft.set_rx_packet_size(160);
    EXPECT_TRUE(IsSuccess(controller.Exchange(MakeCommand(Create(recorder), 1, 5u))))
        << daemon.Errors();
    EXPECT_TRUE(IsSuccess(controller.Exchange(MakeCommand(Create(t38), 2, 6u)))) << daemon.Errors();

    auto const report = Query(controller, 3);
    ASSERT_TRUE(report) << daemon.Errors();
    EXPECT_EQ(4, report->get_t38_instances().getValue());

    daemon.Signal(SIGTERM);
    EXPECT_EQ(0, daemon.WaitExit()) << daemon.Errors();
}

// The daemon on a single CPU, as on a single-core board, where it keeps the CPU until it waits
// (first-in first-out scheduling): a child it forks runs only after the daemon has served the
// command that came with the one that started it, so that command's signal reaches the child
// before its exec. The programs it starts inherit both. Without real-time priority the tests
// skip: the order is then left to chance, and they would catch a fault only now and then.
class SingleCoreDaemon : public testing::Test {
protected:
    // The order matters: the daemon must be listening, then gets its single CPU and its real-time
    // priority, and only then does a controller connect, so each command of the tests is served
    // under these conditions. A skip here keeps the test body from running, so the controller that
    // was not yet made is never used.
    void SetUp() override {
        ASSERT_TRUE(TestSupport::WaitListening(port)) << daemon.Errors();
        cpu_set_t own;
        CPU_ZERO(&own);
        ASSERT_EQ(0, ::sched_getaffinity(0, sizeof own, &own));
        int first = 0;
        // Takes the first CPU this process may use, since CPU 0 may lie outside its set. With CPUs
        // 2 and 3 allowed, first ends at 2.
        while (!CPU_ISSET(first, &own))
            ++first;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        // Only the daemon is confined; the test process keeps all its CPUs.
        ASSERT_EQ(0, ::sched_setaffinity(daemon.Pid(), sizeof one, &one));
        sched_param fifo{};
        // 1 is the lowest first-in first-out priority, yet it already goes before every process
        // under normal scheduling.
        fifo.sched_priority = 1;
        if (::sched_setscheduler(daemon.Pid(), SCHED_FIFO, &fifo) != 0) {
            Errno const error;
            GTEST_SKIP() << "real-time priority was refused (" << error
                         << "), so a single-core board cannot be imitated";
        }
        controller = std::make_unique<TestSupport::Controller>(port);
        ASSERT_TRUE(controller->WaitConnected());
    }

    // Sends both commands at once, so the daemon reads the second as soon as it has answered
    // the first; how many of the two were answered success.
    int Together(LGCP::Message const& first, LGCP::Message const& second) {
        controller->Send(first);
        controller->Send(second);
        int successes = 0;
        // Always tries for two answers. A missing one counts as no success and is reported with
        // EXPECT, because ASSERT cannot be used in a function that returns a value.
        for (int answer = 0; answer < 2; ++answer) {
            auto const message = controller->ReceiveAnswer();
            EXPECT_TRUE(message) << daemon.Errors();
            successes += message && IsSuccess(*message);
        }
        return successes;
    }

    // The port must stay declared before the daemon, whose arguments are built from it. Members
    // are destroyed in reverse, so the controller goes before the daemon does.
    unsigned short const port = TestSupport::FreePort();
    ServerProcess daemon{SERVER_EXECUTABLE, {"--port", std::to_string(port)}};
    std::unique_ptr<TestSupport::Controller> controller;
};

// Each round creates a T.38 slot and destroys it straight away, and afterwards no program that got
// as far as listing itself may still be alive.
TEST_F(SingleCoreDaemon, AT38SlotDestroyedRightAfterItsCreateLeavesNoProgramRunning) {
    StandIn::Clear();
    // exec keeps the process id, so the id written by the shell is also that of the sleep. A
    // program ended before its echo leaves no entry. The long sleep keeps a forgotten program
    // alive to be found.
    StandIn::Install("/usr/local/sbin/t38", "#!/bin/sh\n"
                                            "echo $$ >> /var/stand-in/t38.pids\n"
                                            "exec sleep 60\n");
    LGCP::CreateParams t38;
    auto& soft = t38.select_t38soft();
    TERM::HostAddress host;
    host.set_iaddr("127.0.0.1");
    host.set_port(4000);
    soft.set_dhost(host);
    soft.set_shost(host);
    soft.set_rx_packet_size(160);
    LGCP::Command destroy;
    destroy.select_destroy();
    int successes = 0;
    // Slot 1 is used anew in every round, with sequence numbers 0 and 1, then 2 and 3, up to 118
    // and 119.
    for (int round = 0; round < 60; ++round)
        successes += Together(MakeCommand(Create(t38), 2 * round, 1u),
                              MakeCommand(destroy, 2 * round + 1, 1u));
    // The channels of programs that ran on are gone.
    EXPECT_EQ(2 * 60, successes);

    std::vector<int> pids;
    std::ifstream listed("/var/stand-in/t38.pids");
    for (int pid; listed >> pid;)
        pids.push_back(pid);
    auto running = [&pids] {
        // Signal 0 delivers nothing and only tests whether the process exists. Any error but ESRCH
        // means that it does. A child that has ended but was not yet waited for still counts as
        // running, so the daemon must also collect its children.
        return std::count_if(pids.begin(), pids.end(),
                             [](int pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; });
    };
    EXPECT_TRUE(TestSupport::WaitFor([&] { return running() == 0; }, 10000))
        << running() << " of " << pids.size() << " programs ran on";
    // Ends whatever is left, so that no sleep outlives the test. The check above is an EXPECT so
    // that a failure still gets here.
    for (int pid : pids)
        ::kill(pid, SIGKILL);
}

// The trunk slot 1 lives through all rounds, while the modem slot 2 is created, joined to it and
// destroyed in each. Every round must end its own pppd with HUP.
TEST_F(SingleCoreDaemon, AModemSlotDestroyedRightAfterItsJoinHangsUpThePointToPointDaemon) {
    ::mkdir("/usr/local/sbin", 0755);
    // A shell runs a trap only after its current foreground command returns, so the short sleeps
    // let it answer HUP within about 0.02 seconds. Without a signal the loop never ends.
    StandIn::Install("/usr/local/sbin/pppd", "#!/bin/sh\n"
                                             "trap 'exit 0' HUP\n"
                                             "while :; do sleep 0.02; done\n");
    LGCP::CreateParams trunk;
    trunk.select_trunk().set_trunk(1);
    trunk.select_trunk().set_timeslot(5);
    ASSERT_TRUE(IsSuccess(controller->Exchange(MakeCommand(Create(trunk), 1, 1u))));
    TERM::ModemParams modem;
    modem.set_cid("5551234");
    modem.set_cdid("");
    LGCP::CreateParams dialUp;
    dialUp.select_modem(modem);
    LGCP::Command join;
    // Sent to slot 1 below, with slot 2 as the one to connect to; the destroy then goes to slot 2.
    join.select_connect(2);
    LGCP::Command destroy;
    destroy.select_destroy();
    int const rounds = 8;
    for (int round = 0; round < rounds; ++round) {
        ASSERT_TRUE(IsSuccess(controller->Exchange(MakeCommand(Create(dialUp), 10, 2u))))
            << daemon.Errors();
        ASSERT_EQ(2, Together(MakeCommand(join, 11, 1u), MakeCommand(destroy, 12, 2u)));
    }
    // One copy of the log, so that the three counts judge the same text although the daemon is
    // still running.
    std::string const errors = daemon.Errors();
    EXPECT_EQ(static_cast<std::size_t>(rounds), Count(errors, "sent HUP to pppd.")) << errors;
    EXPECT_EQ(0u, Count(errors, "pppd terminate timeout!")) << errors;
    EXPECT_EQ(0u, Count(errors, "pppd terminated with code 9\n")) << errors;
}

// Creates four kinds of link slot side by side in one daemon, then stops it with all of them
// alive.
TEST(SlotsDaemon, CreatesTheLinkSlots) {
    unsigned short const port = TestSupport::FreePort();
    ServerProcess daemon(SERVER_EXECUTABLE, {"--port", std::to_string(port)});
    ASSERT_TRUE(TestSupport::WaitListening(port)) << daemon.Errors();
    TestSupport::Controller controller(port);
    ASSERT_TRUE(controller.WaitConnected());

    LGCP::CreateParams cas;
    cas.select_pstn().select_cas().set_trunk(1);
    LGCP::CreateParams hdlc;
    auto& package = hdlc.select_hdlcParams();
    package.set_trunk(1);
    package.set_log(0);
    package.set_address(7);
    LGCP::CreateParams isdn;
    auto& link = isdn.select_isdn();
    link.set_type(LGCP::IsdnType::pri);
    link.set_trunk(1);
    link.set_log(0);
    link.set_side().select_user();
    LGCP::CreateParams mcc;
    mcc.select_mcc().set_type(LGCP::MccType::data);
    mcc.select_mcc().set_mode(LGCP::MccMode::ss7);

    int seq = 1;
    unsigned int slot = 10;
    // Uses sequence numbers 1 to 4 and slots 10 to 13. EXPECT lets the later kinds be tried after
    // one fails, and the printed parameters tell which it was.
    for (LGCP::CreateParams const& params : {cas, hdlc, isdn, mcc})
        EXPECT_TRUE(IsSuccess(controller.Exchange(MakeCommand(Create(params), seq++, slot++))))
            << params << daemon.Errors();

    daemon.Signal(SIGTERM);
    EXPECT_EQ(0, daemon.WaitExit()) << daemon.Errors();
    // Counted after the exit: a single allocation for the one mcc slot, with none added while
    // stopping.
    EXPECT_EQ(1u, Count(daemon.Errors(), "mcc: MCC_ALLOCATE type=3\n")) << daemon.Errors();
}

TEST(SlotsDaemon, ReportsItsFittedBoardAndMakesMixerAndRtpSlotsOnIt) {
    unsigned short const port = TestSupport::FreePort();
    ServerProcess daemon(SERVER_EXECUTABLE, {"--port", std::to_string(port)});
    ASSERT_TRUE(TestSupport::WaitListening(port)) << daemon.Errors();
    TestSupport::Controller controller(port);
    ASSERT_TRUE(controller.WaitConnected());

    // Asked before this test creates a slot, so the report shows the board with none of them in
    // use.
    auto const report = Query(controller, 1);
    ASSERT_TRUE(report) << daemon.Errors();
    std::vector<std::vector<int>> units;
    // Each row holds the unit, its TDM inputs, its TDM outputs and its mixer inputs, in that
    // order.
    for (LGCP::MixerResources_subtype const& unit : report->get_mixer())
        units.push_back({unit.get_unit().getValue(), unit.get_tdm_inputs().getValue(),
                         unit.get_tdm_outputs().getValue(), unit.get_mixer_inputs().getValue()});
    // The extra parentheses keep the macro from splitting the list at its commas. The order of the
    // units is compared too.
    EXPECT_EQ((std::vector<std::vector<int>>{{0, 30, 30, 64}, {1, 30, 30, 64}}), units)
        << "each unit reports the fewest channels of any";
    for (auto const& [codec, channels] :
         {std::pair("rtp-g729", report->get_rtp_g729().getValue()),
          std::pair("rtp-g723", report->get_rtp_g723().getValue()),
          std::pair("rtp-g711", report->get_rtp_g711().getValue()),
          std::pair("rtp-g711mcc", report->get_rtp_g711mcc().getValue()),
          std::pair("universal", report->get_universal().getValue())})
        EXPECT_LT(0, channels) << codec;

    RtpCreate rtp;
    rtp.payload = rtp.tx = rtp.rx = TERM::Payload::ptG729;
    rtp.dport = TestSupport::FreePort();
    // The mixer output on TDM 29 in slot 11 is the one whose clearing is looked for in the log at
    // the end.
    std::vector<std::pair<unsigned int, LGCP::CreateParams>> const slots = {
        {10, MixerIn({1, Tdm(3), Tdm(29), std::nullopt})},
        {11, MixerOut(1, Tdm(29), {{Tdm(3), 16384}, {Tdm(4), 8192}})},
        {12, Rtp(rtp)}};
    LGCP::Command destroy;
    destroy.select_destroy();
    int seq = 2;
    for (auto const& [slot, params] : slots)
        EXPECT_TRUE(IsSuccess(controller.Exchange(MakeCommand(Create(params), seq++, slot))))
            << params << daemon.Errors();
    // Destroys in the order of creation, with the sequence running on: 2 to 4 for the creates, 5
    // to 7 here.
    for (auto const& [slot, params] : slots)
        EXPECT_TRUE(IsSuccess(controller.Exchange(MakeCommand(destroy, seq++, slot))))
            << params << daemon.Errors();

    daemon.Signal(SIGTERM);
    EXPECT_EQ(0, daemon.WaitExit()) << daemon.Errors();
    // The destroyed slot clears its output once; stopping the daemon afterwards must not clear it
    // again.
    EXPECT_EQ(1u, Count(daemon.Errors(), "mixer [1]: clear tdm output 29\n")) << daemon.Errors();
    EXPECT_EQ(0u, Count(daemon.Errors(), " fail : ")) << "no driver request failed";
}

} // namespace
