/*
 * Drives the spiCtrl service against a simulated HAL board and checks what comes out of it:
 * register writes, log text and trunk status signals. Writes are read back from the simulator's
 * request log, and signals are collected by a recorder bound to the same server as the service.
 * Both pile up during a test, so a step is measured by clearing them first, with clearRequests()
 * for the writes and a call of Reported() for the signals. Line conditions are staged by loading
 * register 51 of a channel and then polling with status() or letting the timer run. Faults meant
 * for the constructor must be set before the service is created.
 */
#include "HardwareTest.h"

#include "board/Requests.h"
#include "board/simulated/Hal.h"
#include "hardware/spiCtrl.h"

#include <cerrno>

namespace {

using board::sim::Hal;

class SpiCtrlTest : public HardwareTest {
protected:
    // "channel reg value" of each register write since the log was last cleared.
    std::vector<std::string> Writes() {
        std::vector<std::string> out;
        for (auto const& request : RequestsNamed(simulator, Hal::node, "SPI_WRITE")) {
            auto const access = request.record<board::spi_access>();
            out.push_back(std::to_string(access.channel) + " " + std::to_string(access.reg) + " " +
                          std::to_string(access.value));
        }
        return out;
    }
    // Binds the service with a recorder behind it, without a controller.
    void Bind(CtrlSrv::Service& service) {
        server.Bind(&service);
        server.Bind(&recorder);
    }
    // State and slips of each trunk reported since the recorder was last cleared.
    std::vector<std::pair<int, int>> Reported() {
        std::vector<std::pair<int, int>> out;
        // The position in the result is the order of arrival, which the tests read as the trunk
        // number: one poll gives eight entries, and index 6 is trunk 6.
        for (auto const& signal : recorder.signals) {
            auto const& status = signal.get_trunkStatus();
            out.emplace_back(status.get_state().asInt(), status.get_slips().getValue());
        }
        recorder.signals.clear();
        return out;
    }

    Hal& hal = simulator.device<Hal>();
    SignalRecorder recorder;
};

TEST_F(SpiCtrlTest, ConstructionInitialisesAndEnablesEveryChannel) {
    Fresh<spiCtrl> service;
    std::vector<std::string> expected;
    // The constructor alone causes these 64 writes, eight for each channel. Register 50 is written
    // first with 128 and last with 0, so the comparison has to keep the order.
    for (int c = 0; c < 8; ++c) {
        std::string const ch = std::to_string(c) + " ";
        for (char const* write :
             {"50 128", "48 8", "87 48", "52 96", "53 0", "54 0", "55 0", "50 0"})
            expected.push_back(ch + write);
    }
    EXPECT_EQ(Writes(), expected);
    std::string const text = log.str();
    // Searching backwards from position 0 can only match at the very start, so this tests a prefix
    // and ignores the lines for the later channels.
    EXPECT_EQ(text.rfind("spi: try init\nspi: init channel 0\nspi: enable channel 0\n"
                         "spi: init channel 1\n",
                         0),
              0u)
        << text;
    EXPECT_FALSE(service.OnCommand(LGCP::Command(LGCP::Command::ping::id_, ASN1::Null())));
}

TEST_F(SpiCtrlTest, StatusDecodingAndSlips) {
    Fresh<spiCtrl> service;
    Bind(service);
    // 0xC5 is the normal line. Clearing 0x40 gives rai (0x85), clearing 0x80 gives ais (0x45), and
    // with both cleared (0x05) ais wins. Clearing 0x04 gives lossBF, clearing 0x01 gives
    // lossCarrier, and setting 0x20 (0xE5) leaves the state normal but counts a slip.
    unsigned char const values[8] = {0xC5, 0x85, 0x45, 0x05, 0xC1, 0xC4, 0xE5, 0xE5};
    for (int c = 0; c < 8; ++c)
        hal.setSpiRegister(c, 51, values[c]);
    using State = ACP::TrunkState;
    service.status();
    EXPECT_EQ(Reported(), (std::vector<std::pair<int, int>>{{State::normal, 0},
                                                            {State::rai, 0},
                                                            {State::ais, 0},
                                                            {State::ais, 0},
                                                            {State::lossBF, 0},
                                                            {State::lossCarrier, 0},
                                                            {State::normal, 1},
                                                            {State::normal, 1}}));
    // A slip is reported once, at the first poll that sees it; again after the bit clears.
    std::vector<int> slips;
    // Channel 6 still holds 0xE5 from the poll above, so the first two rounds add nothing. 0xC5
    // clears the bit, and the last 0xE5 is then a new slip, giving 0, 0, 0, 1.
    for (unsigned char value : {0xE5, 0xE5, 0xC5, 0xE5}) {
        hal.setSpiRegister(6, 51, value);
        service.status();
        slips.push_back(Reported()[6].second);
    }
    EXPECT_EQ(slips, (std::vector<int>{0, 0, 0, 1}));
    // The loss counters stay at zero even for trunks 4 and 5, whose registers still hold the
    // values that decode to lossBF and lossCarrier.
    service.status();
    EXPECT_EQ(recorder.signals.size(), 8u);
    for (auto const& signal : recorder.signals) {
        auto const& status = signal.get_trunkStatus();
        EXPECT_EQ(status.get_type().asInt(), ACP::TrunkType::bri);
        EXPECT_EQ(status.get_lossBF().getValue() + status.get_lossCarrier().getValue() +
                      status.get_lossAIS().getValue() + status.get_lossRAI().getValue(),
                  0);
    }
}

TEST_F(SpiCtrlTest, PollsEverySecondWhileConnected) {
    Fresh<spiCtrl> service;
    hal.setSpiRegister(3, 51, 0xC5);
    Start({&service});
    EXPECT_TRUE(controller->ExpectSilence(800)) << "the first report comes after a second";
    auto const reports = Receive(8, 1000);
    std::vector<std::string> expected;
    for (int t = 0; t < 8; ++t)
        expected.push_back("trunk " + std::to_string(t) + (t == 3 ? " 0" : " 2"));
    EXPECT_EQ(Brief(reports), expected);

    Disconnect();
    // Reads made while connected would spoil the check, so they are dropped first. The 1200 ms
    // that follow are longer than one polling period, so a timer still running would show up.
    simulator.clearRequests();
    Run(1200);
    EXPECT_TRUE(RequestsNamed(simulator, Hal::node, "SPI_READ").empty());
}

TEST_F(SpiCtrlTest, ClockMaster) {
    Fresh<spiCtrl> service;
    // Accepted arguments are -1, which means no master, and a channel number below 8. Register 87
    // is first set to 48 on all eight channels and only then to 56 on the chosen one, so two
    // channels never hold 56 together. A bad number writes nothing and only logs.
    struct Case {
        int channel;
        std::vector<std::string> writes;
        char const* line;
    } const cases[] = {
        {-1,
         {"0 87 48", "1 87 48", "2 87 48", "3 87 48", "4 87 48", "5 87 48", "6 87 48", "7 87 48"},
         "spi: clock master disabled\n"},
        {3,
         {"0 87 48", "1 87 48", "2 87 48", "3 87 48", "4 87 48", "5 87 48", "6 87 48", "7 87 48",
          "3 87 56"},
         "spi: set clock master on channel 3\n"},
        {8, {}, "spi: bad channel for set clock master 8\n"},
        {-2, {}, "spi: bad channel for set clock master -2\n"},
    };
    for (auto const& c : cases) {
        simulator.clearRequests();
        service.clock(c.channel);
        EXPECT_EQ(Writes(), c.writes) << c.channel;
        EXPECT_NE(log.str().find(c.line), std::string::npos) << c.line;
    }
}

TEST_F(SpiCtrlTest, BoardWithoutSpiSilencesTheService) {
    // Must come before the service is created, because the constructor already writes. The first
    // write fails with ENODEV and the service gives up, hence the single request.
    hal.failRequest(board::SPI_WRITE, ENODEV);
    Fresh<spiCtrl> service;
    Bind(service);
    EXPECT_EQ(RequestsNamed(simulator, Hal::node, "SPI_WRITE").size(), 1u);
    EXPECT_EQ(log.str(), "spi: try init\nspi: hal without spi\n");

    // With the fault gone, the silence below can only come from the service remembering that the
    // board has no SPI. The request log is not cleared, so the count of 1 still includes the
    // failed write.
    hal.failRequest(board::SPI_WRITE, 0);
    service.clock(2);
    service.init_channel(1);
    service.status();
    service.OnConnect();
    Run(1100);
    EXPECT_TRUE(recorder.signals.empty());
    EXPECT_EQ(RequestsNamed(simulator, Hal::node, "SPI_WRITE").size(), 1u);
    EXPECT_EQ(log.str().find("spi: init channel"), std::string::npos);
}

TEST_F(SpiCtrlTest, FailuresAndBadChannels) {
    hal.failOpen(ENOENT);
    Fresh<spiCtrl> service;
    EXPECT_EQ(log.str(), "spi: try init\nspi: /dev/hal open fail\n");
    // A failed open is not final, unlike the ENODEV answer to a write: the log must later show a
    // second "try init" followed by channel setup.
    hal.failOpen(0);

    hal.failRequest(board::SPI_READ, EIO);
    Bind(service); // the open is retried at the next channel operation
    service.enable_channel(9);
    service.disable_channel(2);
    service.status();
    std::string const text = log.str();
    // The read error is looked for on channel 7, the last one, which shows that failed reads on
    // the channels before it do not end the poll.
    for (char const* line :
         {"spi: bad channel for enable 9\n", "spi: try init\nspi: init channel 0\n",
          "spi: disable channel 2\n", "spi: read error: channel=7 addr=51\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // An unreadable status says nothing about the line.
    auto const reported = Reported();
    ASSERT_EQ(reported.size(), 8u);
    for (auto const& trunk : reported)
        EXPECT_EQ(trunk.first, ACP::TrunkState::unknown);
}

} // namespace
