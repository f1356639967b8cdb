// The board services in the daemon executable, on its simulated board, seen from a controller.
#include "HardwareTest.h"

#include <csignal>

namespace {

using Lines = std::vector<std::string>;
using TestSupport::ServerProcess;

// Each test runs a daemon process of its own and talks to it over a TCP port, so state is visible
// only through messages and the daemon's error output.
class BoardDaemon : public testing::Test {
protected:
    void Start(std::vector<std::string> options = {}) {
        options.push_back("--port");
        options.push_back(std::to_string(port));
        daemon = std::make_unique<ServerProcess>(SERVER_EXECUTABLE, options);
        // The connection is made only once the port is listening; if it never is, the daemon's own
        // error output explains the failure.
        ASSERT_TRUE(TestSupport::WaitListening(port)) << daemon->Errors();
        controller = std::make_unique<TestSupport::Controller>(port);
        ASSERT_TRUE(controller->WaitConnected());
    }
    // The controller leaves first, then the daemon is asked to end and must exit with status 0.
    // The pointer is empty if no daemon was started.
    void TearDown() override {
        controller.reset();
        if (daemon) {
            daemon->Signal(SIGTERM);
            EXPECT_EQ(daemon->WaitExit(), 0);
        }
    }

    // The answer to the command, and the signals before it.
    Lines Exchange(LGCP::Command const& command) {
        controller->Send(TestSupport::MakeCommand(command, 3));
        std::vector<LGCP::Message> got;
        while (auto message = controller->Receive()) {
            got.push_back(*message);
            // Stopping at the response makes it the last line, so callers take the answer with
            // back() and find earlier signals before it.
            if (message->get_pdu().response_isSelected())
                break;
        }
        return Brief(got);
    }
    Lines Receive(std::size_t count, unsigned int ms) {
        return Brief(controller->Receive(count, ms));
    }
    bool Logged(std::string const& text) { return daemon->WaitErrors(text, 30000); }

    unsigned short const port = TestSupport::FreePort();
    std::unique_ptr<ServerProcess> daemon;
    std::unique_ptr<TestSupport::Controller> controller;
};

LGCP::Command ClockCfg(LGCP::ClkSel0::NamedNumber sel, int source) {
    LGCP::ClockCfg cfg;
    cfg.set_clkSel0(sel);
    cfg.set_bextEn(LGCP::BExtEn::enabled);
    cfg.set_source(source);
    return LGCP::Command(LGCP::Command::clockCfg::id_, cfg);
}

TEST_F(BoardDaemon, ControllerSession) {
    Start();
    Lines const trunks{"trunk 0 0", "trunk 1 0", "trunk 2 0", "trunk 3 0"};
    EXPECT_EQ(Receive(4, 30000), trunks);
    EXPECT_TRUE(Logged("clkctl: clock source = freerun\n"));
    EXPECT_TRUE(Logged("E1: TCLT = 0x0\n"));

    LGCP::TrunkCfg trunkCfg;
    trunkCfg.set_trunk(1);
    trunkCfg.set_mode(LGCP::TrunkMode::slave);
    EXPECT_EQ(Exchange(LGCP::Command(LGCP::Command::trunkCfg::id_, trunkCfg)).back(), "success");
    // Making trunk 1 a slave sets bit 1, so the value goes from 0x0 to 0x2.
    EXPECT_TRUE(Logged("E1: TCLT = 0x2\n"));
    EXPECT_EQ(Exchange(ClockCfg(LGCP::ClkSel0::external, 3)).back(), "success");
    EXPECT_TRUE(Logged("clkctl: clock source = f3\n"));

    LGCP::BpcTestParams test;
    test.set_bus(7);
    test.set_seed(99);
    test.set_mode().select_write();
    test.set_timeslot_start(0);
    test.set_timeslot_length(127);
    EXPECT_EQ(Exchange(LGCP::Command(LGCP::Command::testBpc::id_, test)).back(), "success");
    // Bus, seed and timeslots stay as they were for the write pass; only the mode is replaced.
    test.set_mode().select_read();
    EXPECT_EQ(Exchange(LGCP::Command(LGCP::Command::testBpc::id_, test)).back(), "success");

    LGCP::CasCommand cas;
    cas.set_channel().set_path(2);
    cas.set_channel().set_timeslot(4);
    cas.set_cmd().select_open(5);
    LGCP::Command const open(LGCP::Command::ioctl::id_,
                             LGCP::IoctlParams(LGCP::IoctlParams::cas::id_, cas));
    // Status reports of the poll may come in between.
    Lines casAnswer;
    for (auto const& line : Exchange(open)) {
        // Comparing rfind at position 0 tests for the prefix alone, so a line with "trunk" further
        // on is kept.
        if (line.rfind("trunk ", 0) != 0)
            casAnswer.push_back(line);
    }
    EXPECT_EQ(casAnswer, (Lines{"cas 2/0 0 0", "cas 2/4 0 5", "success"}));

    // Every second the E1 trunks 0 to 3 and the basic-rate trunks 0 to 7.
    Lines const polled = Receive(24, 10000);
    EXPECT_EQ(polled.size(), 24u);

    // The free-run line was already logged at start, so the search has to begin behind what is
    // there now.
    std::size_t const before = daemon->Errors().size();
    controller.reset();
    EXPECT_TRUE(TestSupport::WaitFor(
        [&] {
            return daemon->Errors().find("clkctl: clock source = freerun\n", before) !=
                   std::string::npos;
        },
        30000))
        << "free run once the controller is gone";
}

TEST_F(BoardDaemon, DisabledClockControl) {
    Start({"--disable-clock"});
    EXPECT_TRUE(Logged("clock control disabled.\n"));
    EXPECT_EQ(Exchange(ClockCfg(LGCP::ClkSel0::internal, 0)).back(),
              "error " + std::to_string(LGCP::ErrorCause::unsupported));
    // Checked after the command was answered, when a clock request would already have left its
    // line.
    EXPECT_EQ(daemon->Errors().find("clkctl:"), std::string::npos);
}

} // namespace
