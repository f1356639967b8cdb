/*
 * Plays through the loss of a trunk with two simulated devices working together. A small watcher
 * reads the state of the trunks from the maintenance device and then looks for a change on the CAS
 * device, closing the trunk there if its line is no longer normal. The test changes the devices
 * between two polls and checks the resulting state as well as the exact sequence of requests.
 */
#include "BoardTest.h"

#include "board/Requests.h"
#include "board/simulated/Cas.h"
#include "board/simulated/Maintenance.h"

#include <string>
#include <vector>

namespace {

using board::sim::Cas;
using board::sim::Maintenance;

// A stand-in for the daemon's E1 side: it polls the trunks' status, and stops CAS on a trunk
// whose line is lost as soon as the CAS device reports a change there.
class E1Watcher {
public:
    E1Watcher()
        : maintenance_(board::open(Maintenance::node, O_RDWR | O_NONBLOCK)),
          cas_(board::open(Cas::node, O_RDWR | O_NONBLOCK)) {}
    ~E1Watcher() {
        board::close(maintenance_);
        board::close(cas_);
    }

    std::vector<int> poll() {
        std::vector<int> states;
        // The states are collected before the CAS device is looked at, so the decision below rests
        // on this round's answers.
        for (int trunk = 0; trunk < Maintenance::trunks; ++trunk) {
            board::e1_sync_status status{};
            status.trunk = trunk;
            board::ioctl(maintenance_, board::E1_SYNC_STATUS, &status);
            states.push_back(status.state);
        }
        pollfd p{cas_, POLLIN, 0};
        board::cas_channel event{};
        // The timeout of 0 makes this a mere look, and one call handles one event at most. The
        // order of the conditions matters: the path in the event may be used as an index only
        // after a whole record was read. The leading :: is needed because the member function
        // hides the system call.
        if (::poll(&p, 1, 0) == 1 &&
            board::read(cas_, &event, sizeof event) == static_cast<ssize_t>(sizeof event) &&
            states.at(static_cast<std::size_t>(event.path)) != Maintenance::normal) {
            board::ioctl(cas_, board::CAS_CLOSE_TRUNK, event.path);
        }
        return states;
    }

    int cas() const { return cas_; }

private:
    int maintenance_;
    int cas_;
};

using Scenario = BoardTest;

TEST_F(Scenario, TrunkGoesDown) {
    E1Watcher watcher;
    ASSERT_EQ(board::ioctl(watcher.cas(), board::CAS_OPEN_TRUNK, 1), 0);
    EXPECT_EQ(watcher.poll(), (std::vector<int>{0, 0, 0, 0}));

    auto& maintenance = simulator.device<Maintenance>();
    auto& cas = simulator.device<Cas>();
    // Drops the entries for opening the devices and for the first poll, so the log below holds the
    // second poll alone.
    simulator.clearRequests();
    // The line must be down before the next poll, or the watcher would find the trunk normal and
    // leave it open.
    maintenance.trunk(1).state = Maintenance::lossCarrier;
    maintenance.trunk(1).lossCarrier = 1;
    ASSERT_EQ(cas.change(1, 1, 0x0F), 1u);

    EXPECT_EQ(watcher.poll(), (std::vector<int>{0, Maintenance::lossCarrier, 0, 0}));
    EXPECT_FALSE(cas.trunkOpen(1));

    std::vector<std::string> asked;
    for (const auto& request : simulator.requests()) {
        // The status request points to a record that holds the trunk, while closing passes the
        // trunk as a plain value, so each is read from its own place in the log.
        asked.push_back(request.name + " " +
                        std::to_string(request.code == board::E1_SYNC_STATUS
                                           ? request.record<board::e1_sync_status>().trunk
                                           : static_cast<int>(request.value)));
    }
    EXPECT_EQ(asked,
              (std::vector<std::string>{"E1_SYNC_STATUS 0", "E1_SYNC_STATUS 1", "E1_SYNC_STATUS 2",
                                        "E1_SYNC_STATUS 3", "CAS_CLOSE_TRUNK 1"}));
}

} // namespace
