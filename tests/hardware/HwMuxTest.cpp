/*
 * Checks how the multiplexer wrapper drives outputs on the simulated device and what it remembers
 * about them. Opening the device disables the whole bus range, 8192 to 10239, and each OnDPC call
 * then repeats the disable for the next slice of outputs still recorded as disabled. Connect,
 * Disconnect, Write and Disable change that record even when the device refuses the request. Most
 * tests build the wrapper, clear the request log to drop the opening sweep, and then look at the
 * requests that follow.
 */
#include "HardwareTest.h"

#include "board/Requests.h"
#include "board/simulated/Hal.h"
#include "hardware/HwMux.h"

#include <algorithm>
#include <cerrno>
#include <functional>

namespace {

using board::sim::Hal;

class HwMuxTest : public HardwareTest {
protected:
    // The outputs that HWMUX_DISABLE was asked for since the log was last cleared.
    std::vector<int> Disabled() {
        std::vector<int> outputs;
        for (auto const& request : RequestsNamed(simulator, Hal::node, "HWMUX_DISABLE"))
            outputs.push_back(request.record<std::int32_t>());
        return outputs;
    }
    // Both ends are included.
    static std::vector<int> Range(int first, int last) {
        std::vector<int> out;
        for (int channel = first; channel <= last; ++channel)
            out.push_back(channel);
        return out;
    }

    Hal& hal = simulator.device<Hal>();
};

TEST_F(HwMuxTest, OpeningDisablesEveryBusOutputOnce) {
    FreshPlain<HwMux> mux;
    EXPECT_EQ(Disabled(), Range(8192, 10239));
    EXPECT_EQ(hal.output(8192).drive, Hal::Drive::Disabled);
    EXPECT_NE(log.str().find("hwMux: init\nhwMux: device opened\n"), std::string::npos);

    simulator.clearRequests();
    EXPECT_TRUE(mux.IsOpened());
    EXPECT_TRUE(simulator.requests(Hal::node).empty()) << "an open device is not cleared again";
}

TEST_F(HwMuxTest, RefreshSweepsDisabledOutputs) {
    FreshPlain<HwMux> mux;
    simulator.clearRequests();
    mux.OnDPC();
    // One run covers 128 positions, starting at position 1 and not at 0. The 2048 bus outputs
    // therefore take 16 runs.
    EXPECT_EQ(Disabled(), Range(8193, 8320));

    // Runs 2 to 15 are done here and the 16th is looked at alone. It starts at position 15 * 128 +
    // 1 = 1921, output 10113, and wraps after 10239.
    for (int run = 2; run < 16; ++run)
        mux.OnDPC();
    simulator.clearRequests();
    mux.OnDPC();
    std::vector<int> sixteenth = Range(10113, 10239);
    sixteenth.push_back(8192); // position 0 comes last, at the 16th run
    EXPECT_EQ(Disabled(), sixteenth);

    // Connected and constant outputs drop out of the sweep; disabling puts one back.
    EXPECT_TRUE(mux.Connect(5, 8193));
    // Disconnecting is not disabling: it drives the idle value, so the output counts as constant.
    EXPECT_TRUE(mux.Disconnect(8194));
    EXPECT_TRUE(mux.Write(8195, 0x11));
    EXPECT_TRUE(mux.Connect(5, 8196));
    EXPECT_TRUE(mux.Disable(8196));
    simulator.clearRequests();
    mux.OnDPC();
    // The sweep has wrapped to 8193 again. Outputs 8193 to 8195 are in use and left out, while
    // 8196 was disabled after its connect and stays in.
    std::vector<int> expected = Range(8193, 8320);
    expected.erase(expected.begin(), expected.begin() + 3);
    EXPECT_EQ(Disabled(), expected);
}

TEST_F(HwMuxTest, DrivesOutputsAndReadsChannels) {
    FreshPlain<HwMux> mux;
    hal.setInput(100, 0x42);
    EXPECT_TRUE(mux.Connect(100, 8200));
    EXPECT_EQ(hal.output(8200).source, 100);
    // Reading a connected output gives the value of its source, here the 0x42 set on input 100.
    EXPECT_EQ(mux.Read(8200), 0x42);

    EXPECT_TRUE(mux.Disconnect(8200));
    EXPECT_EQ(mux.Read(8200), HwMux::idle);
    EXPECT_TRUE(mux.Write(8201, 0xFF));
    EXPECT_EQ(mux.Read(8201), 0xFF);

    // A local output gets no shadow entry, so the sweep never touches it.
    EXPECT_TRUE(mux.Disable(7000));
    // Cleared after the direct disable of 7000, whose own request would otherwise fail the check
    // below.
    simulator.clearRequests();
    for (int run = 0; run < 16; ++run)
        mux.OnDPC();
    for (int output : Disabled())
        EXPECT_GE(output, 8192);
}

TEST_F(HwMuxTest, NegativeChannelsMakeNoRequest) {
    FreshPlain<HwMux> mux;
    simulator.clearRequests();
    EXPECT_FALSE(mux.Connect(-1, 8192));
    EXPECT_FALSE(mux.Connect(1, -1));
    EXPECT_FALSE(mux.Disconnect(-1));
    EXPECT_FALSE(mux.Disable(-1));
    EXPECT_FALSE(mux.Write(-1, 0));
    // Read has no separate error result: 255 is also what an output written with 0xFF gives.
    EXPECT_EQ(mux.Read(-1), 255);
    EXPECT_TRUE(simulator.requests(Hal::node).empty());
}

TEST_F(HwMuxTest, FailedRequestsAreLoggedAndStillRecorded) {
    FreshPlain<HwMux> mux;
    struct Case {
        unsigned long code;
        std::function<bool()> call;
        char const* line;
    } const cases[] = {
        {board::HWMUX_CONNECT, [&] { return mux.Connect(3, 8300); },
         "hwMux: connect 3 -> 8300 failed: Input/output error\n"},
        {board::HWMUX_WRITE, [&] { return mux.Disconnect(8301); },
         "hwMux: disconnect failed 8301 : Input/output error\n"},
        {board::HWMUX_DISABLE, [&] { return mux.Disable(8302); },
         "hwMux: disable failed 8302 : Input/output error\n"},
        {board::HWMUX_WRITE, [&] { return mux.Write(8303, 0xAB); },
         "hwMux: write failed 8303 <- 0xab : Input/output error\n"},
        {board::HWMUX_READ, [&] { return mux.Read(8304) == 255; },
         "hwMux: read failed 8304 -> 0xff : Input/output error\n"},
    };
    for (auto const& c : cases) {
        hal.failRequest(c.code, EIO);
        // The read's lambda is true when it gets the failure value 255, whereas the other calls
        // return false on failure.
        EXPECT_EQ(c.call(), c.code == board::HWMUX_READ) << c.line;
        EXPECT_NE(log.str().find(c.line), std::string::npos) << c.line;
        // Lifted again so that each case fails in its own request only.
        hal.failRequest(c.code, 0);
    }
    // The failed disable of 8302 is refreshed; the failed connect of 8300 is not.
    simulator.clearRequests();
    for (int run = 0; run < 16; ++run)
        mux.OnDPC();
    std::vector<int> const swept = Disabled();
    // Sixteen runs pass each bus output once, so an output recorded as disabled is counted exactly
    // once.
    EXPECT_EQ(std::count(swept.begin(), swept.end(), 8302), 1);
    EXPECT_EQ(std::count(swept.begin(), swept.end(), 8300), 0);
}

TEST_F(HwMuxTest, RefusedDisableIsLoggedOnceUntilTheDeviceTakesOneAgain) {
    FreshPlain<HwMux> mux;
    auto const lines = [&] {
        std::string const text = log.str();
        std::size_t count = 0;
        for (auto at = text.find("hwMux: disable failed"); at != std::string::npos;
             at = text.find("hwMux: disable failed", at + 1))
            ++count;
        return count;
    };
    hal.failRequest(board::HWMUX_DISABLE, EIO);
    // All 2048 refreshes and the two direct calls are refused, yet one line is logged, naming 8193
    // as the first output tried.
    for (int run = 0; run < 16; ++run)
        mux.OnDPC();
    EXPECT_FALSE(mux.Disable(8400));
    EXPECT_FALSE(mux.Disable(8401));
    EXPECT_EQ(lines(), 1u) << log.str();
    EXPECT_NE(log.str().find("hwMux: disable failed 8193 : Input/output error\n"),
              std::string::npos);

    hal.failRequest(board::HWMUX_DISABLE, 0);
    // One accepted disable is enough to let the next failure be logged; the 128 refusals of the
    // following run add a single line.
    EXPECT_TRUE(mux.Disable(8402));
    hal.failRequest(board::HWMUX_DISABLE, EIO);
    mux.OnDPC();
    EXPECT_EQ(lines(), 2u) << "a new failure after a success is logged again";
}

TEST_F(HwMuxTest, MissingDeviceIsRetriedAtEachUse) {
    // Set before the wrapper is built, so the open in its constructor fails too.
    hal.failOpen(ENOENT);
    FreshPlain<HwMux> mux;
    EXPECT_FALSE(mux.Connect(1, 8192));
    EXPECT_EQ(mux.Read(8192), 255);
    mux.OnDPC();
    std::string const text = log.str();
    EXPECT_NE(text.find("hwMux: can't open device: No such file or directory\n"
                        "hwMux: ERROR not opened\n"),
              std::string::npos);

    hal.failOpen(0);
    EXPECT_TRUE(mux.Connect(1, 8192));
    // Output 8193 is checked because 8192 has just been connected and no longer shows the
    // clearing.
    EXPECT_EQ(hal.output(8193).drive, Hal::Drive::Disabled) << "a late open clears the bus too";
}

} // namespace
