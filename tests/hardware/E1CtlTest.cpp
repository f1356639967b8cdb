/*
 * Runs the E1 control service behind an in-process control server on the simulated board and
 * compares what a controller receives with what the devices were asked. Tests set device state or
 * failures first, connect with Start, send commands through Exchange and compare the short strings
 * made by Brief. State set before Start shapes the connect reports, while failures set later
 * affect the commands and polls that follow. The fixture's Start takes the four trunk reports off
 * the connection, so that the next Exchange returns just its own signals and answer.
 */
#include "HardwareTest.h"

#include "board/Requests.h"
#include "board/simulated/Cas.h"
#include "board/simulated/Maintenance.h"
#include "hardware/E1Ctl.h"

#include <poll.h>
#include <sys/stat.h>

#include <cerrno>

namespace {

using board::sim::Cas;
using board::sim::Maintenance;
using Lines = std::vector<std::string>;

LGCP::Command TrunkCfg(int trunk, LGCP::TrunkMode::NamedNumber mode) {
    LGCP::TrunkCfg cfg;
    cfg.set_trunk(trunk);
    cfg.set_mode(mode);
    return LGCP::Command(LGCP::Command::trunkCfg::id_, cfg);
}

enum class Cmd { open, close, set, get };

// The bits matter for open and set alone; close and get drop them, so a loop over all four
// commands can pass the same value.
LGCP::Command CasCommand(int path, int timeslot, Cmd cmd, int bits = 0) {
    LGCP::CasCommand cas;
    cas.set_channel().set_path(path);
    cas.set_channel().set_timeslot(timeslot);
    switch (cmd) {
    case Cmd::open:
        cas.set_cmd().select_open(bits);
        break;
    case Cmd::close:
        cas.set_cmd().select_close();
        break;
    case Cmd::set:
        cas.set_cmd().select_set(bits);
        break;
    case Cmd::get:
        cas.set_cmd().select_get();
        break;
    }
    return LGCP::Command(LGCP::Command::ioctl::id_,
                         LGCP::IoctlParams(LGCP::IoctlParams::cas::id_, cas));
}

class E1CtlTest : public HardwareTest {
protected:
    // Hides the base class's Start. A test that expects other connect reports calls
    // HardwareTest::Start by its full name, since the check here would fail.
    void Start() {
        HardwareTest::Start({&service});
        // The connect reports.
        EXPECT_EQ(Brief(Receive(4)), (Lines{"trunk 0 0", "trunk 1 2", "trunk 2 0", "trunk 3 0"}));
    }
    // One entry per request in the order made, so a mask sent twice shows up twice.
    std::vector<std::uint32_t> MasksSent() {
        std::vector<std::uint32_t> masks;
        for (auto const& request : RequestsNamed(simulator, Maintenance::node, "E1_SET_TCLK"))
            masks.push_back(static_cast<std::uint32_t>(request.value));
        return masks;
    }

    // The base constructor has reset the simulator before these references are taken, so they
    // belong to this test's fresh board.
    Maintenance& maintenance = simulator.device<Maintenance>();
    Cas& cas = simulator.device<Cas>();
    // TearDown deactivates the server before this member is destroyed, so the server is not active
    // with a bound service that is gone.
    Fresh<E1Ctl> service;

    // Runs before the test body and so before any connect, which is why trunk 1 reports state 2 in
    // the first reports. The two counters differ so that swapped fields would be noticed.
    void SetUp() override {
        maintenance.trunk(1).state = Maintenance::lossCarrier;
        maintenance.trunk(1).lossCarrier = 3;
        maintenance.trunk(1).slips = 2;
    }
};

TEST_F(E1CtlTest, ConnectReportsTrunksThenEverySecond) {
    Start();
    // Connecting alone sends one mask, 0, before any trunk is configured.
    EXPECT_EQ(MasksSent(), std::vector<std::uint32_t>{0});
    EXPECT_NE(log.str().find("E1: TCLT = 0x0\n"), std::string::npos);
    EXPECT_TRUE(cas.handles().size() == 1) << "the CAS device is opened at connect";

    // No command is sent here: 1500 ms leaves room for one round of the one-second poll. The
    // assertion below also guards the index into polled.
    auto const polled = Receive(4, 1500);
    ASSERT_EQ(Brief(polled), (Lines{"trunk 0 0", "trunk 1 2", "trunk 2 0", "trunk 3 0"}));
    auto const& status = SignalOf(polled[1]).get_trunkStatus();
    EXPECT_EQ(status.get_lossCarrier().getValue(), 3);
    EXPECT_EQ(status.get_slips().getValue(), 2);
    EXPECT_EQ(status.get_type().asInt(), ACP::TrunkType::e1);
    EXPECT_FALSE(polled[1].slot_isPresent()) << "a board signal has no slot";
}

TEST_F(E1CtlTest, FailedStatusReadSkipsTheTrunks) {
    // Has to precede the connect, whose status read is the one that must fail. The base Start is
    // used because no trunk reports will come.
    maintenance.failRequest(board::E1_SYNC_STATUS, EIO);
    HardwareTest::Start({&service});
    EXPECT_TRUE(controller->ExpectSilence(200));
    EXPECT_NE(errors.str().find("E1: synchronization status read fail, trunk = 3 cause = "
                                "Input/output error\n"),
              std::string::npos);
}

TEST_F(E1CtlTest, TrunkCfgSetsTheTransmitClockMask) {
    Start();
    // Slave sets the trunk's bit and master clears it, and the whole mask is sent each time: trunk
    // 2 gives 0x4, trunk 0 adds 0x1 for 0x5, and trunk 2 back to master leaves 0x1.
    EXPECT_EQ(Brief(Exchange(TrunkCfg(2, LGCP::TrunkMode::slave))), Lines{"success"});
    EXPECT_EQ(maintenance.tclk(), 0x4u);
    EXPECT_EQ(Brief(Exchange(TrunkCfg(0, LGCP::TrunkMode::slave))), Lines{"success"});
    EXPECT_EQ(Brief(Exchange(TrunkCfg(2, LGCP::TrunkMode::master))), Lines{"success"});
    EXPECT_EQ(MasksSent(), (std::vector<std::uint32_t>{0, 0x4, 0x5, 0x1}));
    for (char const* line : {"E1: TCLT = 0x4\n", "E1: TCLT = 0x5\n", "E1: TCLT = 0x1\n"})
        EXPECT_NE(log.str().find(line), std::string::npos) << line;

    // Trunks the board does not have change nothing.
    for (int trunk : {-1, 4, 31, 32, 1000}) {
        // The number must be checked before it is used as a shift: 31 would set a bit for a trunk
        // that is not there, and shifting a 32-bit value by -1, 32 or 1000 is undefined.
        EXPECT_EQ(Brief(Exchange(TrunkCfg(trunk, LGCP::TrunkMode::slave))),
                  Lines{"error " + std::to_string(LGCP::ErrorCause::invalidParams)})
            << trunk;
    }
    // Still the connect's mask and the three accepted changes.
    EXPECT_EQ(MasksSent().size(), 4u);

    // A new controller starts from mask 0.
    Disconnect();
    Connect();
    // Waiting for the reports runs the loop until the server has handled the new connection. The
    // mask was 0x1 before the disconnect, so a final 0 must come from this connect.
    Receive(4);
    EXPECT_EQ(MasksSent().back(), 0u);
}

TEST_F(E1CtlTest, PollStopsWithTheController) {
    Start();
    Disconnect();
    // Cleared after the disconnect, so that requests made while the controller was there do not
    // count. The 1300 ms run is longer than the poll period.
    simulator.clearRequests();
    maintenance.failRequest(board::E1_SYNC_STATUS, EIO);
    Run(1300);
    EXPECT_TRUE(RequestsNamed(simulator, Maintenance::node, "E1_SYNC_STATUS").empty());
    EXPECT_EQ(errors.str().find("synchronization status read fail"), std::string::npos);
}

// One CAS command after another on a fresh controller; each row the answer and its signals.
TEST_F(E1CtlTest, CasCommands) {
    Start();
    // The rows build on each other. Opening or setting a channel first opens its trunk, reported
    // as timeslot 0, and an open reports that again on a trunk already open. Bits are cut to four:
    // 0x1B is sent as 0xB, hence 11. Opening timeslot 16 gives no channel signal. Closing timeslot
    // 0 closes the whole trunk, after which a get on it succeeds without a signal, as does closing
    // a trunk that was not open.
    struct Step {
        LGCP::Command command;
        Lines answer;
    } const steps[] = {
        {CasCommand(0, 0, Cmd::open), {"cas 0/0 0 0", "success"}},
        {CasCommand(0, 0, Cmd::open), {"cas 0/0 0 0", "success"}},
        {CasCommand(1, 5, Cmd::open, 0x1B), {"cas 1/0 0 0", "cas 1/5 0 11", "success"}},
        {CasCommand(2, 7, Cmd::set, 0x3), {"cas 2/0 0 0", "cas 2/7 0 3", "success"}},
        {CasCommand(1, 16, Cmd::open, 1), {"cas 1/0 0 0", "success"}},
        {CasCommand(1, 16, Cmd::close), {"success"}},
        {CasCommand(1, 16, Cmd::get), {"cas 1/16 0 0", "success"}},
        {CasCommand(1, 5, Cmd::get), {"cas 1/5 0 11", "success"}},
        {CasCommand(1, 5, Cmd::close), {"cas 1/5 -1 1", "success"}},
        {CasCommand(1, 0, Cmd::close), {"cas 1/0 1 0", "success"}},
        {CasCommand(1, 5, Cmd::get), {"success"}},
        {CasCommand(3, 0, Cmd::close), {"success"}},
    };
    for (auto const& step : steps)
        EXPECT_EQ(Brief(Exchange(step.command)), step.answer) << step.command;
    EXPECT_TRUE(cas.trunkOpen(0));
    EXPECT_FALSE(cas.trunkOpen(1));
    EXPECT_EQ(cas.channel(2, 7).tx, 3);
    // One request each for trunks 0, 1 and 2; the repeated opens reach no further than the
    // service.
    EXPECT_EQ(RequestsNamed(simulator, Cas::node, "CAS_OPEN_TRUNK").size(), 3u);
    EXPECT_NE(log.str().find("E1: cas interface opened!\n"), std::string::npos);
    EXPECT_NE(log.str().find("E1: open cas signalling on trunk(1) - ok\n"), std::string::npos);
}

TEST_F(E1CtlTest, CasDeviceFailuresAreErrors) {
    Start();
    auto const internal = "error " + std::to_string(LGCP::ErrorCause::internal);
    cas.failRequest(board::CAS_OPEN_TRUNK, EIO);
    // When the trunk cannot be opened, timeslot 0 reports -1 and the channel itself is not
    // reported.
    EXPECT_EQ(Brief(Exchange(CasCommand(0, 5, Cmd::open, 1))), (Lines{"cas 0/0 -1 0", internal}));
    EXPECT_NE(log.str().find("E1: open cas signalling on trunk(0) - fail(-1)\n"),
              std::string::npos);
    cas.failRequest(board::CAS_OPEN_TRUNK, 0);

    cas.failRequest(board::CAS_CHANNEL, EIO);
    // The trunk opens this time, so timeslot 0 reports 0 and the failure moves to the channel.
    EXPECT_EQ(Brief(Exchange(CasCommand(0, 5, Cmd::open, 1))),
              (Lines{"cas 0/0 0 0", "cas 0/5 -1 0", internal}));
    EXPECT_EQ(Brief(Exchange(CasCommand(0, 5, Cmd::close))), (Lines{"cas 0/5 -1 0", internal}));
    cas.failRequest(board::CAS_CHANNEL, 0);

    cas.failRequest(board::CAS_GET, EIO);
    EXPECT_EQ(Brief(Exchange(CasCommand(0, 6, Cmd::get))), (Lines{"cas 0/6 -1 0", internal}));
    cas.failRequest(board::CAS_CLOSE_TRUNK, EIO);
    EXPECT_EQ(Brief(Exchange(CasCommand(0, 0, Cmd::close))), (Lines{"cas 0/0 -1 0", internal}));
    // A refused close leaves the trunk open in the device.
    EXPECT_TRUE(cas.trunkOpen(0));
}

TEST_F(E1CtlTest, CasChannelOutsideTheBoardIsRefused) {
    Start();
    simulator.clearRequests();
    struct Channel {
        int path;
        int timeslot;
    };
    // Each pair has one number out of range, paths being 0 to 3 and timeslots 0 to 31. Both 32 and
    // -32 have zero low five bits, so masking before the check would let them pass as timeslot 0.
    for (Channel const channel : {Channel{-1, 1}, Channel{4, 1}, Channel{64, 1}, Channel{0, -1},
                                  Channel{1, 32}, Channel{2, 1000}, Channel{3, -32}}) {
        for (Cmd const cmd : {Cmd::open, Cmd::close, Cmd::set, Cmd::get}) {
            EXPECT_EQ(Brief(Exchange(CasCommand(channel.path, channel.timeslot, cmd, 1))),
                      Lines{"error " + std::to_string(LGCP::ErrorCause::invalidParams)})
                << channel.path << "/" << channel.timeslot;
        }
    }
    EXPECT_TRUE(simulator.requests(Cas::node).empty());
}

TEST_F(E1CtlTest, CasDeviceThatFailsIsNoLongerWatched) {
    Start();
    Exchange(CasCommand(3, 9, Cmd::open, 1));
    int const fd = cas.handles().front()->id();
    // Calls the handler directly with a hang-up instead of waiting for the loop to deliver one.
    service.OnUpdateCas(fd, POLLHUP);
    EXPECT_NE(errors.str().find("E1: cas interface error"), std::string::npos) << errors.str();
    ASSERT_EQ(cas.change(3, 9, 0x0A), 1u);
    EXPECT_TRUE(controller->ExpectSilence(200)) << "the event is no longer watched";
    // Commands still reach the device.
    EXPECT_EQ(Brief(Exchange(CasCommand(3, 9, Cmd::get))), (Lines{"cas 3/9 10 1", "success"}));
}

TEST_F(E1CtlTest, CasRecordWaitsUntilTheDeviceIsReadable) {
    Start();
    Exchange(CasCommand(3, 9, Cmd::open, 1));
    board::sim::Handle const& handle = *cas.handles().front();
    int fd = 3;
    // Finds the service's own descriptor by comparing device and inode numbers, starting after the
    // three standard streams. Numbers that are not open fail fstat and are passed over.
    for (struct stat st{}; fd < 1024; ++fd) {
        if (::fstat(fd, &st) == 0 && handle.is(st.st_dev, st.st_ino))
            break;
    }
    ASSERT_LT(fd, 1024) << "no descriptor of the device";
    ASSERT_EQ(cas.change(3, 9, 0x0A), 1u);
    // A pass woken by another descriptor calls every handler, this one with no events.
    service.OnUpdateCas(fd, 0);
    // A poll with timeout 0 looks without reading, so 1 means that the record is still waiting.
    // The Receive below then lets the loop take it.
    pollfd entry{fd, POLLIN, 0};
    EXPECT_EQ(::poll(&entry, 1, 0), 1) << "the record was taken without POLLIN";
    EXPECT_EQ(Brief(Receive(1)), Lines{"cas 3/9 10 1"});
}

TEST_F(E1CtlTest, DriverStateBeyondTheKnownOnesIsUnknown) {
    // Values on both sides of the known range, 7 and -1, come out as 5, while disabled keeps a
    // state of its own, 6.
    maintenance.trunk(0).state = 7;
    maintenance.trunk(2).state = -1;
    maintenance.trunk(3).state = Maintenance::disabled;
    HardwareTest::Start({&service});
    EXPECT_EQ(Brief(Receive(4)), (Lines{"trunk 0 5", "trunk 1 2", "trunk 2 5", "trunk 3 6"}));
}

TEST_F(E1CtlTest, CasEventsBecomeSignals) {
    Start();
    Exchange(CasCommand(3, 9, Cmd::open, 1));
    ASSERT_EQ(cas.change(3, 9, 0x0A), 1u);
    // Timeslot 10 was not opened, yet its change is signalled too, with 0 as the transmitted bits.
    ASSERT_EQ(cas.change(3, 10, 0x05), 1u);
    EXPECT_EQ(Brief(Receive(2)), (Lines{"cas 3/9 10 1", "cas 3/10 5 0"}));
}

TEST_F(E1CtlTest, OtherIoctlsWithoutSlotSucceedAndCasNeedsItsDevice) {
    // Set before the connect, so the open made there fails. The trunk reports still arrive, as
    // Start checks.
    cas.failOpen(ENOENT);
    Start();
    LGCP::Command const command(LGCP::Command::ioctl::id_,
                                LGCP::IoctlParams(LGCP::IoctlParams::ss7RqBSN::id_, ASN1::Null()));
    EXPECT_EQ(Brief(Exchange(command)), Lines{"success"});
    // No CAS device: CAS commands cannot be carried out.
    EXPECT_EQ(Brief(Exchange(CasCommand(0, 1, Cmd::open, 1))),
              Lines{"error " + std::to_string(LGCP::ErrorCause::unsupported)});
    cas.failOpen(0);
    // This ioctl is no CAS command, yet it is enough to have the device opened again.
    EXPECT_EQ(Brief(Exchange(command)), Lines{"success"});
    EXPECT_EQ(cas.handles().size(), 1u) << "opened at the next ioctl";
}

} // namespace
