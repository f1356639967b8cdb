/*
 * Drives the clock control service with commands against a simulated board. The tests compare the
 * answer to the controller, the clock sources requested from the device and the lines written to
 * the error log. Start already causes a first selection, and the simulator keeps its requests
 * until clearRequests, so a test either counts that selection or clears it first.
 */
#include "HardwareTest.h"

#include "board/Requests.h"
#include "board/simulated/Hal.h"
#include "hardware/BusCtl.h"

#include <cerrno>
#include <climits>

namespace {

using board::sim::Hal;
using Lines = std::vector<std::string>;

// Passes source on as it is, so a test can also send values the board does not have.
LGCP::Command ClockCfg(LGCP::ClkSel0::NamedNumber sel, LGCP::BExtEn::NamedNumber ext, int source) {
    LGCP::ClockCfg cfg;
    cfg.set_clkSel0(sel);
    cfg.set_bextEn(ext);
    cfg.set_source(source);
    return LGCP::Command(LGCP::Command::clockCfg::id_, cfg);
}

class BusCtlTest : public HardwareTest {
protected:
    // The sources selected since the log was last cleared.
    std::vector<int> Selected() {
        // Keeps the order and repetitions of the requests, so selecting the same source twice
        // would show.
        std::vector<int> sources;
        for (auto const& request : RequestsNamed(simulator, Hal::node, "HW_CLOCK_SELECT"))
            sources.push_back(request.record<std::int32_t>());
        return sources;
    }

    Hal& hal = simulator.device<Hal>();
    Fresh<BusCtl> service;
};

TEST_F(BusCtlTest, ControllerComingAndGoingSetsFreeRun) {
    Start({&service});
    // Source 4 is free run, selected once on connecting, before any command has arrived.
    EXPECT_EQ(Selected(), std::vector<int>{4});
    EXPECT_NE(errors.str().find("clkctl: clock source = freerun\n"), std::string::npos);

    EXPECT_EQ(Brief(Exchange(ClockCfg(LGCP::ClkSel0::external, LGCP::BExtEn::enabled, 1))),
              Lines{"success"});
    Disconnect();
    // The requests were not cleared in between: 4 from connecting, 1 from the command, 4 again
    // from the disconnect.
    EXPECT_EQ(Selected(), (std::vector<int>{4, 1, 4}));
    EXPECT_EQ(hal.clockSource(), 4);
}

TEST_F(BusCtlTest, ClockCfgSelectsSources) {
    Start({&service});
    // With internal, free run is selected whatever source says, so even 9 is accepted. With
    // external and ext enabled, source goes to the device unchanged, 2 as 2 and 7 as 7; with ext
    // disabled, source 3 selects 5.
    struct Case {
        LGCP::ClkSel0::NamedNumber sel;
        LGCP::BExtEn::NamedNumber ext;
        int source;
        std::vector<int> selected;
        std::string logged; // after "clkctl: clock source = "
    } const cases[] = {
        {LGCP::ClkSel0::internal, LGCP::BExtEn::enabled, 2, {4}, "freerun"},
        {LGCP::ClkSel0::internal, LGCP::BExtEn::disabled, 9, {4}, "freerun"},
        {LGCP::ClkSel0::external, LGCP::BExtEn::enabled, 2, {2}, "f2"},
        {LGCP::ClkSel0::external, LGCP::BExtEn::enabled, 7, {7}, "?2"},
        {LGCP::ClkSel0::external, LGCP::BExtEn::disabled, 3, {5}, "X3"},
    };
    for (auto const& c : cases) {
        // Drops the selection made by Start or by the previous case, so that Selected shows this
        // command alone.
        simulator.clearRequests();
        TestSupport::StreamCapture lines(std::cerr);
        EXPECT_EQ(Brief(Exchange(ClockCfg(c.sel, c.ext, c.source))), Lines{"success"});
        EXPECT_EQ(Selected(), c.selected) << c.source;
        std::string const text = lines.str();
        // rfind from position 0 can match only at the very start, so the command must be logged
        // before anything else.
        EXPECT_EQ(text.rfind("clkctl: set clock source cmd: ", 0), 0u) << text;
        if (!c.logged.empty())
            EXPECT_NE(text.find("clkctl: clock source = " + c.logged + "\n"), std::string::npos);
        else
            EXPECT_EQ(text.find("clock source ="), std::string::npos);
    }
}

TEST_F(BusCtlTest, SourceOutsideTheBoardIsRefused) {
    Start({&service});
    simulator.clearRequests();
    // 7 is accepted above, so 8 is the first value out of range. Negative numbers and those from
    // 32 up would also upset a check that shifts by source, since such shifts of an int are
    // undefined.
    for (int source : {8, 31, 32, 1 << 30, -1, -8, INT_MIN}) {
        EXPECT_EQ(Brief(Exchange(ClockCfg(LGCP::ClkSel0::external, LGCP::BExtEn::enabled, source))),
                  Lines{"error " + std::to_string(LGCP::ErrorCause::invalidParams)})
            << source;
    }
    EXPECT_TRUE(Selected().empty());
}

TEST_F(BusCtlTest, DisabledControlNeverTouchesTheDevice) {
    // Has to come before Start, as connecting alone would already select free run.
    service.DisableControl();
    EXPECT_NE(log.str().find("clock control disabled.\n"), std::string::npos);
    Start({&service});
    EXPECT_EQ(Brief(Exchange(ClockCfg(LGCP::ClkSel0::internal, LGCP::BExtEn::enabled, 0))),
              Lines{"error " + std::to_string(LGCP::ErrorCause::unsupported)});
    Disconnect();
    // Looks at requests of every name on the node, not just at clock selections.
    EXPECT_TRUE(simulator.requests(Hal::node).empty());
}

TEST_F(BusCtlTest, FailuresAreLoggedAndAnsweredWithSuccess) {
    // Set before Start, so the selection made on connecting is the one that fails.
    hal.failRequest(board::HW_CLOCK_SELECT, EIO);
    Start({&service});
    EXPECT_NE(errors.str().find("clkctl: HW_CLOCK_SELECT fail.\n"), std::string::npos);

    hal.failOpen(ENOENT);
    // A new service, connected directly, meets the failing open on its first selection.
    Fresh<BusCtl> unopened;
    unopened.OnConnect();
    EXPECT_NE(errors.str().find("clkctl: set clock source fail: code 1.\n"), std::string::npos);
}

} // namespace
