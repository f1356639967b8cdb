// The daemon executable as the board runs it, driven through its command line, its signals
// and its control port.
#include "core/Version.h"
#include "tests/support/Controller.h"
#include "tests/support/ServerProcess.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using TestSupport::ErrorCause;
using TestSupport::IsSuccess;
using TestSupport::MakeCommand;
using TestSupport::MakeMessage;
using TestSupport::PingCommand;
using TestSupport::ServerProcess;

// Standard output is compared with this text as a whole, so a change to one space or option line
// in the daemon's help must be made here too.
char const usage[] = "Usage:\n"
                     " orvend -Dh\n"
                     "  -D --daemon                      run as daemon\n"
                     "  -p --port                        use this port\n"
                     "     --disable-clock               disable clock control\n"
                     "     --version                     print version\n"
                     "  -h --help                        display this information\n"
                     "\n";

// The path is fixed, and a daemon that finds a running one named here refuses to start, so two of
// these tests cannot run on one machine at the same time.
char const pidFile[] = "/var/run/server.pid";

std::string VersionText() {
    std::ostringstream text;
    text << Version::current;
    return text.str();
}

// A file that cannot be opened gives an empty string, not an error. Waits that poll a file rely on
// this to read "not there yet" and "still empty" alike.
std::string ReadFile(char const* path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(char const* path) {
    return access(path, F_OK) == 0;
}

// --- options that end the process at once ---

struct OptionCase {
    // Becomes the last part of the test's name, so it must be unique in the list and hold only
    // letters, digits and underscores.
    char const* name;
    std::vector<std::string> args;
    int status;
    bool printsUsage;
    char const* error = ""; // a line the standard error stream holds
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in its messages
// instead of the raw bytes of the struct.
void PrintTo(OptionCase const& c, std::ostream* out) {
    *out << c.name;
}

class DaemonOptions : public testing::TestWithParam<OptionCase> {};

// Each command line here must end the process without starting a server. The exit status is
// awaited first, then standard output must be exactly the usage text or exactly the version line.
TEST_P(DaemonOptions, EndWithTheirStatus) {
    ServerProcess daemon(SERVER_EXECUTABLE, GetParam().args);
    EXPECT_EQ(GetParam().status, daemon.WaitExit());
    if (GetParam().printsUsage)
        EXPECT_EQ(usage, daemon.Output());
    else
        EXPECT_EQ("server version: " + VersionText() + "\n", daemon.Output());
    // The expected text is searched for anywhere in the stream, so other lines may stand around
    // it.
    EXPECT_NE(std::string::npos, daemon.Errors().find(GetParam().error)) << daemon.Errors();
    // This also fails if an earlier test left its pid file behind, since nothing here removes one.
    EXPECT_FALSE(Exists(pidFile));
}

// Help wins over a version request before it and turns the status from 2 to 0. A port must lie in
// 1 to 65535 and be digits only: 0 and 65536 fall just outside, "2100O" ends in a letter, and
// "+80" is refused for its sign although 80 is in range. The refused text is echoed as it was
// typed.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, DaemonOptions,
    testing::Values(
        OptionCase{"Version", {"--version"}, 2, false},
        OptionCase{"VersionPrefix", {"--vers"}, 2, false}, OptionCase{"Help", {"-h"}, 0, true},
        OptionCase{"LongHelp", {"--help"}, 0, true},
        OptionCase{"HelpAfterVersion", {"--version", "-h"}, 0, true},
        OptionCase{"Unknown", {"--bogus"}, 2, true}, OptionCase{"ShortPort", {"-p", "1"}, 2, true},
        OptionCase{"PortWithoutNumber", {"--port"}, 2, true},
        OptionCase{"PortZero", {"--port=0"}, 2, true, "invalid port value: 0\n"},
        OptionCase{"PortTooLarge", {"--port", "65536"}, 2, true, "invalid port value: 65536\n"},
        OptionCase{"PortNotANumber", {"--port", "2100O"}, 2, true, "invalid port value: 2100O\n"},
        OptionCase{"NegativePort", {"--port=-5"}, 2, true, "invalid port value: -5\n"},
        OptionCase{"SignedPort", {"--port=+80"}, 2, true, "invalid port value: +80\n"},
        OptionCase{"EmptyPort", {"--port="}, 2, true, "invalid port value: \n"}),
    [](testing::TestParamInfo<OptionCase> const& info) { return info.param.name; });

// --- start and stop ---

struct RunCase {
    char const* name;
    // When true, no port argument is passed at all and portAfterEquals has no effect.
    bool defaultPort;
    bool portAfterEquals;
    int stopSignal;
};

void PrintTo(RunCase const& c, std::ostream* out) {
    *out << c.name;
}

class DaemonRun : public testing::TestWithParam<RunCase> {};

// Follows one daemon through its life: banner, listening socket, pid file, stop signal, exit
// status 0 and removal of the pid file. The cases cover both spellings of the port option and both
// stop signals.
TEST_P(DaemonRun, StartsListensAndStopsCleanly) {
    RunCase const& c = GetParam();
    // 20001 is the port the daemon must choose when given none, so it has to be free on the
    // machine that runs the test.
    unsigned short const port = c.defaultPort ? 20001 : TestSupport::FreePort();
    std::vector<std::string> args;
    if (!c.defaultPort && c.portAfterEquals)
        args = {"--port=" + std::to_string(port)};
    else if (!c.defaultPort)
        args = {"--port", std::to_string(port)};

    ServerProcess daemon(SERVER_EXECUTABLE, args);
    // For a daemon started with --port=4000 the line would end in "port=4000". Building it from
    // the chosen port proves that the argument was really taken over.
    std::string const banner =
        "Starting server [" + VersionText() + "], port=" + std::to_string(port) + "\n";
    // The two start checks are assertions because a daemon that did not come up would make the
    // later checks meaningless.
    ASSERT_TRUE(daemon.WaitOutput(banner)) << daemon.Output() << daemon.Errors();
    ASSERT_TRUE(TestSupport::WaitListening(port));
    // The whole content is compared, so the file must hold the bare decimal pid without a line
    // end.
    EXPECT_EQ(std::to_string(daemon.Pid()), ReadFile(pidFile));

    daemon.Signal(c.stopSignal);
    EXPECT_EQ(0, daemon.WaitExit());
    EXPECT_FALSE(Exists(pidFile));
}

INSTANTIATE_TEST_SUITE_P(Signals, DaemonRun,
                         testing::Values(RunCase{"DefaultPortTerm", true, false, SIGTERM},
                                         RunCase{"PortArgumentInt", false, false, SIGINT},
                                         RunCase{"PortAfterEqualsTerm", false, true, SIGTERM}),
                         [](testing::TestParamInfo<RunCase> const& info) {
                             return info.param.name;
                         });

// With -D the started process exits with 0 while another one goes on serving. The launcher object
// knows only the pid of the process that ended, so the test reaches the other one through the pid
// file.
TEST(DaemonMode, DetachedProcessWritesThePidFileAndStops) {
    unsigned short const port = TestSupport::FreePort();
    ServerProcess launcher(SERVER_EXECUTABLE, {"-D", "--port", std::to_string(port)});
    EXPECT_EQ(0, launcher.WaitExit());
    ASSERT_TRUE(TestSupport::WaitListening(port));
    // A listening port does not prove that the pid file is written yet, and std::stoi throws on an
    // empty string, so the content is awaited as well.
    ASSERT_TRUE(TestSupport::WaitFor([] { return !ReadFile(pidFile).empty(); }, 5000));
    pid_t const detached = std::stoi(ReadFile(pidFile));
    EXPECT_NE(launcher.Pid(), detached);
    EXPECT_EQ("", launcher.Output()) << "the banner goes to the system log";

    ASSERT_EQ(0, kill(detached, SIGTERM));
    // The detached process is not the one the launcher object waits for, so its end is judged by
    // the pid file going away, not by an exit status.
    EXPECT_TRUE(TestSupport::WaitFor([] { return !Exists(pidFile); }, 10000));
}

TEST(DaemonConfiguration, UnreadableFileLeavesTheTracesOffAndTheDaemonServes) {
    // A directory in place of the file cannot be read as one even by root, whom permission bits
    // would not stop. The path must be free beforehand or mkdir fails and the test ends here.
    ASSERT_EQ(0, mkdir("/usr/local/etc/server.conf", 0755));
    unsigned short const port = TestSupport::FreePort();
    ServerProcess daemon(SERVER_EXECUTABLE, {"--port", std::to_string(port)});
    ASSERT_TRUE(TestSupport::WaitListening(port)) << daemon.Errors();
    TestSupport::Controller controller(port);
    ASSERT_TRUE(controller.WaitConnected());
    // An answered ping shows more than an open port: the daemon also decodes and handles commands
    // in this state.
    EXPECT_TRUE(IsSuccess(controller.Exchange(MakeCommand(PingCommand(), 1)))) << daemon.Errors();
    daemon.Signal(SIGTERM);
    EXPECT_EQ(0, daemon.WaitExit()) << daemon.Errors();
}

// While one daemon runs, a second must give up with status 1, write only the pid message and leave
// the first one's pid file, error stream and connection as they were. After the first has stopped,
// the same port must serve a new instance.
TEST(DaemonInstances, SecondInstanceLeavesTheRunningOneAlone) {
    unsigned short const port = TestSupport::FreePort();
    std::vector<std::string> const args = {"--port", std::to_string(port)};
    // Held by pointer so that this daemon can be destroyed in the middle of the test, before its
    // successor starts.
    auto first = std::make_unique<ServerProcess>(SERVER_EXECUTABLE, args);
    ASSERT_TRUE(TestSupport::WaitListening(port)) << first->Errors();
    // Connected first: without a controller the daemon notes its first unsent report, at a
    // time of its own.
    TestSupport::Controller controller(port);
    ASSERT_TRUE(controller.WaitConnected());
    ASSERT_TRUE(IsSuccess(controller.Exchange(MakeCommand(PingCommand(), 1))));
    // Taken once the connection is up and a ping is answered, so that the later comparison shows
    // only what the second instances caused.
    std::string const firstErrors = first->Errors();

    // One round asks for the same port and one for the default port. Both must be refused, which
    // shows that the refusal comes from the running pid and not from a port already in use.
    for (std::vector<std::string> const& second : {args, std::vector<std::string>{}}) {
        ServerProcess again(SERVER_EXECUTABLE, second);
        EXPECT_EQ(1, again.WaitExit());
        EXPECT_EQ("server already running, pid " + std::to_string(first->Pid()) + "\n",
                  again.Errors())
            << "nothing opened before";
        EXPECT_EQ("", again.Output());
    }
    EXPECT_EQ(std::to_string(first->Pid()), ReadFile(pidFile));
    EXPECT_EQ(firstErrors, first->Errors()) << "the first one saw nothing of it";
    // The connection made before the second instances started must still work, so no new
    // controller is created here.
    EXPECT_TRUE(IsSuccess(controller.Exchange(MakeCommand(PingCommand(), 2))));

    first->Signal(SIGTERM);
    EXPECT_EQ(0, first->WaitExit());
    EXPECT_FALSE(Exists(pidFile));
    first.reset();
    // Same arguments as the first daemon: neither the port nor the pid file may stay occupied
    // after a clean stop.
    ServerProcess next(SERVER_EXECUTABLE, args);
    ASSERT_TRUE(TestSupport::WaitListening(port)) << next.Errors();
    EXPECT_EQ(std::to_string(next.Pid()), ReadFile(pidFile));
    next.Signal(SIGTERM);
    EXPECT_EQ(0, next.WaitExit());
}

// A leftover pid file must not block a start. The daemon has to replace the old number with its
// own and remove the file when it stops.
TEST(DaemonInstances, StalePidFileIsTakenOver) {
    {
        // The inner block closes the stream, which writes the text out before the daemon starts.
        // The test counts on no live process having this pid.
        std::ofstream stale(pidFile);
        stale << "999999";
    }
    unsigned short const port = TestSupport::FreePort();
    ServerProcess daemon(SERVER_EXECUTABLE, {"--port", std::to_string(port)});
    ASSERT_TRUE(TestSupport::WaitListening(port)) << daemon.Errors();
    EXPECT_EQ(std::to_string(daemon.Pid()), ReadFile(pidFile));
    daemon.Signal(SIGTERM);
    EXPECT_EQ(0, daemon.WaitExit());
    EXPECT_FALSE(Exists(pidFile));
}

// The same command goes to two daemons that differ only in the option, so a different answer can
// come only from the option. Without it the clock source is accepted; with it the answer is the
// unsupported error.
TEST(DaemonClock, DisableClockRefusesClockConfiguration) {
    LGCP::Command clockCfg;
    clockCfg.select_clockCfg().set_source(0);
    for (bool const disabled : {false, true}) {
        SCOPED_TRACE(disabled ? "--disable-clock" : "clock control on");
        unsigned short const port = TestSupport::FreePort();
        std::vector<std::string> args = {"--port", std::to_string(port)};
        if (disabled)
            args.push_back("--disable-clock");
        ServerProcess daemon(SERVER_EXECUTABLE, args);
        ASSERT_TRUE(TestSupport::WaitListening(port)) << daemon.Errors();
        // Declared after the daemon and therefore destroyed before it at the end of each round.
        TestSupport::Controller controller(port);
        ASSERT_TRUE(controller.WaitConnected());
        LGCP::Message const answer = controller.Exchange(MakeCommand(clockCfg, 1));
        if (disabled)
            EXPECT_EQ(LGCP::ErrorCause::unsupported, ErrorCause(answer)) << daemon.Errors();
        else
            EXPECT_TRUE(IsSuccess(answer)) << daemon.Errors();
    }
}

// --- a running daemon ---

class RunningDaemon : public testing::Test {
protected:
    void SetUp() override {
        daemon = std::make_unique<ServerProcess>(
            SERVER_EXECUTABLE, std::vector<std::string>{"--port", std::to_string(port)});
        ASSERT_TRUE(TestSupport::WaitListening(port)) << daemon->Errors();
    }
    // Drops the controller first, then expects a clean exit from every test of this fixture. It
    // also runs after the test that has already stopped its daemon, so Signal and WaitExit must
    // stand a second call there and still give 0.
    void TearDown() override {
        controller.reset();
        daemon->Signal(SIGTERM);
        EXPECT_EQ(0, daemon->WaitExit()) << daemon->Errors();
    }
    // An assertion that fails here returns only from this helper; a test that must stop then has
    // to wrap the call in ASSERT_NO_FATAL_FAILURE. The new controller is built before an old one
    // is released, so reset it first to have the old connection gone.
    void Connect() {
        controller = std::make_unique<TestSupport::Controller>(port);
        ASSERT_TRUE(controller->WaitConnected());
    }
    // Needs Connect() first, since the controller pointer is null until then.
    LGCP::Message Exchange(LGCP::Message const& message) { return controller->Exchange(message); }

    unsigned short const port = TestSupport::FreePort();
    std::unique_ptr<ServerProcess> daemon;
    std::unique_ptr<TestSupport::Controller> controller;
};

struct CommandCase {
    char const* name;
    LGCP::Message message;
    std::optional<int> cause; // none: success
};

// Two pings that succeed, then messages a controller may not send or the daemon does not take: a
// response, a signal, a query with a slot and a protoVesk command, each refused as an unexpected
// message type.
std::vector<CommandCase> CommandCases() {
    LGCP::PDU response;
    response.select_response().select_success();
    LGCP::PDU signal;
    signal.select_signal().select_activated();
    LGCP::Command query;
    query.select_query();
    LGCP::Command protoVesk;
    protoVesk.select_protoVesk();
    return {
        {"PingWithSeq", MakeCommand(PingCommand(), 3), std::nullopt},
        {"PingWithNeither", MakeCommand(PingCommand()), std::nullopt},
        {"Response", MakeMessage(response, 4), LGCP::ErrorCause::unexpectedMsgType},
        {"Signal", MakeMessage(signal, 5, 7u), LGCP::ErrorCause::unexpectedMsgType},
        {"QueryWithSlot", MakeCommand(query, 6, 1023u), LGCP::ErrorCause::unexpectedMsgType},
        {"ProtoVesk", MakeCommand(protoVesk, 7), LGCP::ErrorCause::unexpectedMsgType},
    };
}

// Sends the cases over one connection and checks that a sequence number comes back exactly when
// one was sent, and with the same value.
TEST_F(RunningDaemon, AnswersEachCommandOnceWithItsNumbers) {
    Connect();
    for (CommandCase const& c : CommandCases()) {
        SCOPED_TRACE(c.name);
        LGCP::Message const answer = Exchange(c.message);
        EXPECT_EQ(c.message.seq_isPresent(), answer.seq_isPresent());
        if (c.message.seq_isPresent() && answer.seq_isPresent())
            EXPECT_EQ(c.message.get_seq().getValue(), answer.get_seq().getValue());
        // Only a command gets a slot in its answer. The signal case is sent with slot 7 and must
        // be answered without one, while the query for slot 1023 must be answered with one.
        bool const commandWithSlot =
            c.message.get_pdu().command_isSelected() && c.message.slot_isPresent();
        EXPECT_EQ(commandWithSlot, answer.slot_isPresent());
        if (c.cause)
            EXPECT_EQ(c.cause, ErrorCause(answer));
        else
            EXPECT_TRUE(IsSuccess(answer));
    }
    // A second answer to the last case would show up in this pause.
    EXPECT_TRUE(controller->ExpectNoAnswer(200));
}

// A frame that cannot be decoded is logged as upper-case hex bytes, each followed by a space, and
// gets no answer. The ping afterwards uses the same connection, so the bad frame must not close
// it.
TEST_F(RunningDaemon, UndecodableFrameIsLoggedAndTheDaemonGoesOn) {
    Connect();
    controller->SendRaw({'\x7f', '\x00', '\xff'});
    EXPECT_TRUE(daemon->WaitErrors("receive fail: decode error!\n msg: 7F 00 FF \n"))
        << daemon->Errors();
    EXPECT_TRUE(controller->ExpectNoAnswer(200));
    EXPECT_TRUE(IsSuccess(Exchange(MakeCommand(PingCommand(), 1))));
}

TEST_F(RunningDaemon, NextControllerIsServedAfterTheFirstLeaves) {
    Connect();
    EXPECT_TRUE(IsSuccess(Exchange(MakeCommand(PingCommand(), 1))));
    controller.reset();
    // Waits until the daemon has noticed the departure, so this test covers the orderly change of
    // controllers; the next one covers the change without a wait.
    ASSERT_TRUE(daemon->WaitErrors(" closed.")) << daemon->Errors();
    Connect();
    EXPECT_TRUE(IsSuccess(Exchange(MakeCommand(PingCommand(), 2))));
}

// Each new controller calls without waiting for the daemon to finish with the previous one, so
// connects can overlap with closes. None may be refused.
TEST_F(RunningDaemon, ControllerThatReconnectsAtOnceIsServedEveryTime) {
    constexpr int cycles = 1000;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        // Without this wrapper a failed Connect() would return here and the loop would go on with
        // an unconnected controller.
        ASSERT_NO_FATAL_FAILURE(Connect()) << "cycle " << cycle;
        ASSERT_TRUE(IsSuccess(Exchange(MakeCommand(PingCommand(), cycle))))
            << "cycle " << cycle << "\n"
            << daemon->Errors();
        controller.reset(); // and the next one calls at once
    }
    auto const count = [](std::string const& text, std::string const& what) {
        int n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };
    ASSERT_TRUE(daemon->WaitErrors(" closed.\n"));
    std::string const errors = daemon->Errors();
    std::string const output = daemon->Output();
    // The connect notes are on the error stream and the accept notes on standard output. Exactly
    // one of each per cycle shows that no connection was lost or made twice.
    EXPECT_EQ(cycles, count(errors, "controller connect.\n"));
    EXPECT_EQ(cycles, count(output, "new connection from "));
    EXPECT_EQ(0, count(errors, "refuse connection from "));
}

TEST_F(RunningDaemon, StopWithControllerConnectedClosesItsConnection) {
    Connect();
    EXPECT_TRUE(IsSuccess(Exchange(MakeCommand(PingCommand(), 1))));
    daemon->Signal(SIGTERM);
    // The controller does not hang up itself here, so the disconnect it sees must come from the
    // daemon's shutdown.
    EXPECT_TRUE(controller->WaitDisconnected()) << daemon->Errors();
    EXPECT_EQ(0, daemon->WaitExit());
    EXPECT_FALSE(Exists(pidFile));
}

TEST_F(RunningDaemon, StatusDumpIsWrittenAgainOnEverySignal) {
    char const status[] = "/var/log/server-status";
    std::string const versionLine = "version : " + VersionText() + "\n";
    for (int round = 0; round < 2; ++round) {
        // Without the removal, the second round could pass on the dump left by the first.
        std::remove(status);
        daemon->Signal(SIGUSR2);
        // Complete once the loop's handler table has its header.
        EXPECT_TRUE(TestSupport::WaitFor(
            [&] { return ReadFile(status).find("measure") != std::string::npos; }, 5000))
            << ReadFile(status);
        std::string const dump = ReadFile(status);
        EXPECT_NE(std::string::npos, dump.find(versionLine)) << dump;
        EXPECT_LT(dump.find(versionLine), dump.find("event transition")) << dump;
    }
}

TEST_F(RunningDaemon, HangupSendsTheResourceReportAndPipeIsHarmless) {
    // The default action of SIGPIPE ends a process, so the log line awaited below also proves that
    // the daemon survived it.
    daemon->Signal(SIGPIPE);
    daemon->Signal(SIGHUP); // no controller: the report is dropped
    EXPECT_TRUE(daemon->WaitErrors("update hardware resources\n")) << daemon->Errors();

    Connect();
    // The answer shows the daemon has taken the controller before the signal arrives.
    ASSERT_TRUE(IsSuccess(Exchange(MakeCommand(PingCommand(), 1))));
    daemon->Signal(SIGHUP);
    std::optional<LGCP::Message> report;
    // Trunk status keeps coming every second; the report must come among the first few.
    for (int received = 0; !report; ++received) {
        // Bounds the search: other signals are skipped, but after 20 without a report the test
        // fails instead of reading on forever.
        ASSERT_LT(received, 20) << daemon->Errors();
        auto const signal = controller->ReceiveSignal();
        ASSERT_TRUE(signal) << daemon->Errors();
        if (signal->get_pdu().get_signal().query_isSelected())
            report = signal;
    }
    // The report was not asked for by a command, so it has no sequence number to repeat, and it
    // belongs to no slot.
    EXPECT_FALSE(report->seq_isPresent());
    EXPECT_FALSE(report->slot_isPresent());
    EXPECT_TRUE(IsSuccess(Exchange(MakeCommand(PingCommand(), 2))));
}

} // namespace
