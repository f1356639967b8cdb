// The board services together, bound in the daemon's order, with one controller session.
#include "HardwareTest.h"

#include "board/simulated/Hal.h"
#include "board/simulated/Maintenance.h"
#include "hardware/BusCtl.h"
#include "hardware/E1Ctl.h"
#include "hardware/HwMux.h"
#include "hardware/HwTests.h"
#include "hardware/spiCtrl.h"

#include <algorithm>

namespace {

using board::sim::Hal;
using board::sim::Maintenance;

class SessionTest : public HardwareTest {
protected:
    // The clock and E1 requests in the order the board saw them, repeats folded.
    std::vector<std::string> Order() {
        std::vector<std::string> names;
        for (auto const& request : simulator.requests()) {
            // The prefix match takes in every E1 request, so a new kind of E1 request would show
            // up in the expected order too.
            bool const wanted =
                request.name == "HW_CLOCK_SELECT" || request.name.compare(0, 3, "E1_") == 0;
            // Compares with the last kept name, not with all of them: A, A, B, A becomes A, B, A.
            // Unwanted requests in between do not break up a run.
            if (wanted && (names.empty() || names.back() != request.name))
                names.push_back(request.name);
        }
        return names;
    }

    // Declared before tests, which takes a reference to it; members are built in this order.
    FreshPlain<HwMux> mux;
    Fresh<HwTests> tests{mux};
    Fresh<BusCtl> clock;
    Fresh<E1Ctl> e1;
    Fresh<spiCtrl> spi;
};

TEST_F(SessionTest, ConnectAndDisconnect) {
    // Requests made while the services were constructed are dropped, so Order() starts with the
    // session itself.
    simulator.clearRequests();
    Start({&tests, &clock, &e1, &spi});
    auto const reports = Receive(4);
    EXPECT_EQ(Brief(reports),
              (std::vector<std::string>{"trunk 0 0", "trunk 1 0", "trunk 2 0", "trunk 3 0"}));
    EXPECT_EQ(Order(),
              (std::vector<std::string>{"HW_CLOCK_SELECT", "E1_SYNC_STATUS", "E1_SET_TCLK"}));

    // Within the next second: the E1 trunks again and the eight basic-rate trunks.
    std::vector<std::string> types;
    // The reports are compared as a sorted list of types, so their order of arrival does not
    // matter: four of type 0 and eight of type 1.
    for (auto const& message : Receive(12, 1500))
        types.push_back(std::to_string(SignalOf(message).get_trunkStatus().get_type().asInt()));
    std::sort(types.begin(), types.end());
    EXPECT_EQ(types, (std::vector<std::string>{"0", "0", "0", "0", "1", "1", "1", "1", "1", "1",
                                               "1", "1"}));

    LGCP::ClockCfg cfg;
    cfg.set_clkSel0(LGCP::ClkSel0::external);
    cfg.set_bextEn(LGCP::BExtEn::enabled);
    cfg.set_source(0);
    Exchange(LGCP::Command(LGCP::Command::clockCfg::id_, cfg));
    // Source 0 has to be in force first, or the 4 after the disconnect would not prove a change.
    EXPECT_EQ(simulator.device<Hal>().clockSource(), 0);
    Disconnect();
    EXPECT_EQ(simulator.device<Hal>().clockSource(), 4) << "free run without a controller";
}

} // namespace
