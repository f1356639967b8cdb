/*
 * Checks the radio controls from the owner's side of the interface. A setter or SetParam only
 * records a request; Process, given the time, acts on it, and the getters then report the result.
 * The base and None controls answer from memory, while the Pelka19 control talks to a simulated
 * station: Process makes a request due, Read takes its bytes, the line carries them to the
 * station, and Write brings the reply back. Times are passed in as plain numbers, so no test
 * waits, but the steps must keep this order and move forward in time.
 */
#include "radio/control/DeviceControl.h"

#include "P19Line.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

namespace {

// The requested values are not part of the interface; the tests read them here.
class ProbedPelka19 : public Pelka19DeviceControl {
public:
    using BaseDeviceControl::req_freq;
};

// The value starts at -1, so if GetParam refuses and leaves it alone, the caller's own comparison
// fails as well.
float get_float(IDeviceControl& control, IDeviceControl::DeviceControlParamIDType id) {
    float value = -1;
    EXPECT_TRUE(control.GetParam(id, &value, sizeof value)) << id;
    return value;
}

// Splits milliseconds into seconds and microseconds from a fixed start: at(30130) is 30 seconds
// and 130000 microseconds after at(0).
Mux::timeval at(long ms) {
    return Mux::timeval(1700000000 + ms / 1000, (ms % 1000) * 1000);
}

} // namespace

TEST(DeviceControlFactory, MakesOneControlPerRadioType) {
    EXPECT_EQ(nullptr, DeviceControlFactory::createDeviceControl(
                           static_cast<IDeviceControl::RadioTypeType>(2)));
    auto none = DeviceControlFactory::createDeviceControl(IDeviceControl::RadioTypeNone);
    auto pelka = DeviceControlFactory::createDeviceControl(IDeviceControl::RadioTypePelka19);
    ASSERT_NE(nullptr, none);
    ASSERT_NE(nullptr, pelka);
    EXPECT_EQ("None", none->GetName());
    EXPECT_EQ(IDeviceControl::RadioTypeNone, none->GetType());
    EXPECT_EQ("Pelka19", pelka->GetName());
    EXPECT_EQ(IDeviceControl::RadioTypePelka19, pelka->GetType());
    // The base control reports the same type as the None control, so only the name tells the two
    // apart.
    BaseDeviceControl base;
    EXPECT_EQ("Base", base.GetName());
    EXPECT_EQ(IDeviceControl::RadioTypeNone, base.GetType());
}

TEST(BaseDeviceControl, StoresWhatIsSetAndReportsItAfterProcess) {
    BaseDeviceControl base;
    std::vector<unsigned char> bytes(5);
    // With no device behind it, Read delivers nothing and Write reports the full count as taken.
    EXPECT_EQ(0, base.Read(bytes));
    EXPECT_EQ(5, base.Write(bytes));
    EXPECT_EQ(3, base.Write(bytes.data(), 3));
    EXPECT_FALSE(base.isConnected());
    EXPECT_EQ(IDeviceControl::SquelshNoConfig, base.GetSQL());
    EXPECT_EQ(-1, base.GetTypeEmission());
    base.SetFreq(600.0f); // no range here
    base.SetSQL(IDeviceControl::SquelshOn);
    base.SetTypeEmission(7);
    // Still the initial value: a request becomes visible only once Process has run.
    EXPECT_EQ(0.0f, base.GetFreq());
    base.Process(at(0));
    EXPECT_EQ(600.0f, base.GetFreq());
    EXPECT_EQ(IDeviceControl::SquelshOn, base.GetSQL());
    EXPECT_EQ(7, base.GetTypeEmission());
}

TEST(NoneDeviceControl, IsAnAlwaysConnectedSimulatedStation) {
    NoneDeviceControl none;
    ASSERT_TRUE(none.Open());
    EXPECT_TRUE(none.isConnected());
    EXPECT_EQ(0.0f, none.GetFreq());
    EXPECT_EQ(IDeviceControl::SquelshNoConfig, none.GetSQL());
    none.SetFreq(150.0f);
    EXPECT_EQ(0.0f, none.GetFreq());
    none.Process(at(0));
    EXPECT_EQ(150.0f, none.GetFreq());
    EXPECT_EQ(500.0f, get_float(none, IDeviceControl::ParamFreqMax));
    EXPECT_EQ(0.0f, get_float(none, IDeviceControl::ParamFreqMin));
    EXPECT_EQ(0.0001f, get_float(none, IDeviceControl::ParamFreqStep));
    EXPECT_TRUE(none.Close());
}

TEST(NoneDeviceControl, ParametersAreFourBytesOfKnownIds) {
    NoneDeviceControl none;
    none.Open();
    // The refused gets must leave this 7 alone, because the squelch set further down sends it and
    // the end of the test expects it back.
    std::int32_t value = 7;
    double wide = 1.0;
    struct Case {
        const char* name;
        bool set;
        // A plain int, so that the table can hold numbers that are not parameter ids, such as 12
        // and -1.
        int id;
        void* value;
        int size;
        bool taken;
    } cases[] = {
        {"get radio address", false, IDeviceControl::ParamRadioAddr, &value, 4, false},
        {"get time-out", false, IDeviceControl::ParamTimeoutSendRequest, &value, 4, false},
        {"get id 0", false, 0, &value, 4, false},
        {"get id 7", false, 7, &value, 4, false},
        {"get id 12", false, 12, &value, 4, false},
        {"get into null", false, IDeviceControl::ParamFreqMax, nullptr, 4, false},
        {"get 8 bytes", false, IDeviceControl::ParamFreqMax, &wide, 8, false},
        {"set frequency of 8 bytes", true, IDeviceControl::ParamFreq, &wide, 8, false},
        {"set range", true, IDeviceControl::ParamFreqMin, &value, 4, false},
        {"set id 8", true, 8, &value, 4, false},
        {"set id 12", true, 12, &value, 4, false},
        {"set id -1", true, -1, &value, 4, false},
        {"set from null", true, IDeviceControl::ParamSquelsh, nullptr, 4, false},
        {"set radio address", true, IDeviceControl::ParamRadioAddr, &value, 4, true},
        {"set squelch", true, IDeviceControl::ParamSquelsh, &value, 4, true},
        {"get squelch", false, IDeviceControl::ParamSquelsh, &value, 4, true},
    };
    for (const Case& c : cases) {
        const auto id = static_cast<IDeviceControl::DeviceControlParamIDType>(c.id);
        const bool taken =
            c.set ? none.SetParam(id, c.value, c.size) : none.GetParam(id, c.value, c.size);
        EXPECT_EQ(c.taken, taken) << c.name;
    }
    // Neither refused 8-byte call had an effect: the get did not write into wide, and the set left
    // no frequency for Process to apply.
    EXPECT_EQ(1.0, wide);
    EXPECT_EQ(0.0f, none.GetFreq());
    none.Process(at(0));
    EXPECT_EQ(0.0f, none.GetFreq());
    std::int32_t squelch = 0;
    ASSERT_TRUE(none.GetParam(IDeviceControl::ParamSquelsh, &squelch, 4));
    EXPECT_EQ(7, squelch);
}

// A Pelka19 control and the station on its line, driven as an owner would.
class Pelka19Control : public testing::Test {
protected:
    Pelka19Control() { control.Open(); }
    ~Pelka19Control() override { control.Close(); }

    // Process at ms, carry the request that is due and its reply; the request bytes.
    Bytes step(long ms, P19Line& on) {
        control.Process(at(ms));
        std::vector<unsigned char> bytes(512);
        // Read cuts the vector to the bytes it delivers; zero or less means no request is due, and
        // the step ends without touching the station.
        const int n = control.Read(bytes);
        if (n <= 0)
            return {};
        EXPECT_EQ(static_cast<std::size_t>(n), bytes.size());
        const Bytes reply = on.carry(bytes);
        std::vector<unsigned char> in(reply.begin(), reply.end());
        // A silent station gives nothing to write. Write returns 0 for success here, not the byte
        // count that the base control returns.
        if (!in.empty())
            EXPECT_EQ(0, control.Write(in));
        return bytes;
    }
    Bytes step(long ms) { return step(ms, line); }

    // Takes two exchanges and one more Process before the control counts as connected. The ASSERT
    // leaves only this helper, so a test goes on after a failure here.
    void connect() {
        step(0);
        step(10);
        control.Process(at(20));
        ASSERT_TRUE(control.isConnected());
    }

    ProbedPelka19 control;
    P19Line line;
};

TEST_F(Pelka19Control, ConnectsAndSetsTheStation) {
    EXPECT_FALSE(control.isConnected());
    connect();
    EXPECT_FALSE(control.hasProtocolErorr());
    EXPECT_FALSE(control.hasHardwareErorr());
    EXPECT_EQ(150.0f, control.GetFreq());
    EXPECT_EQ(IDeviceControl::SquelshOff, control.GetSQL());

    control.SetFreq(150.004f);
    EXPECT_EQ(150.004f, control.req_freq);
    // 150.004 MHz is nearest to the grid point 150.0, so register 5 gets 0x3770, which is 1 << 13
    // | 6000, the word the station started with. The requested value itself stays unrounded.
    EXPECT_EQ(frame(1, 16, {0, 5, 0, 1, 2, 0x37, 0x70}), step(100));
    control.SetSQL(IDeviceControl::SquelshOn);
    step(110); // the poll after the frequency write
    step(120);
    // Register 3 was 0x0001: turning squelch on sets the top bit and keeps the low one.
    EXPECT_EQ(0x8001, line.station.registers[3]);
    EXPECT_EQ(IDeviceControl::SquelshOn, control.GetSQL());
    control.SetTypeEmission(3);
    EXPECT_EQ(-1, control.GetTypeEmission()); // the station never reports one

    line.station.registers[24] = 0x0004;
    step(130);
    // The fault shows as soon as the reply has been written, with no further Process.
    EXPECT_TRUE(control.hasHardwareErorr());
    line.station.errors[3] = 6;
    step(30130);
    EXPECT_TRUE(control.hasProtocolErorr());
}

TEST_F(Pelka19Control, AFrequencyParameterSnapsToTheGridAndKeepsTheValueGiven) {
    connect();
    float mhz = 150.005f;
    double wide = 150.005;
    EXPECT_FALSE(control.SetParam(IDeviceControl::ParamFreq, &wide, 8));
    // The station already reports 150 MHz, but that is never copied into the request, which stays
    // 0 until a set is accepted.
    EXPECT_EQ(0.0f, control.req_freq);
    ASSERT_TRUE(control.SetParam(IDeviceControl::ParamFreq, &mhz, 4));
    EXPECT_EQ(150.005f, control.req_freq);
    step(100);
    // With a step of 0.008333 MHz, 150.005 lies more than half a step above 150.0 and goes up to
    // 150.00833. The tolerance is narrow enough to reject both 150.0 and the unrounded request.
    EXPECT_NEAR(150.00833, get_float(control, IDeviceControl::ParamFreq), 1e-4);
    EXPECT_EQ(500.0f, get_float(control, IDeviceControl::ParamFreqMax));
    EXPECT_EQ(0.008333f, get_float(control, IDeviceControl::ParamFreqStep));
}

TEST_F(Pelka19Control, ARadioAddressReachesTheNextRequestAndTheChannelAtTheNextOpen) {
    P19Line seven(7);
    std::int32_t address = 7;
    ASSERT_TRUE(control.SetParam(IDeviceControl::ParamRadioAddr, &address, 4));
    const Bytes request = step(0, seven);
    EXPECT_EQ(frame(7, 17, {}), request);
    EXPECT_EQ(1u, seven.station.requests.size());
    // The channel still looks for station 1's frames: station 7's reply goes unrecognised.
    control.Process(at(5000));
    control.Process(at(5001));
    EXPECT_FALSE(control.isConnected());

    // Opening again rebuilds the channel with address 7, so the same exchange that went
    // unrecognised before now connects.
    control.Open();
    step(10000, seven);
    step(10010, seven);
    control.Process(at(10020));
    EXPECT_TRUE(control.isConnected());

    // Open set the control's own address back to 1: any parameter hands it to the engine.
    std::int32_t squelch = 1;
    ASSERT_TRUE(control.SetParam(IDeviceControl::ParamSquelsh, &squelch, 4));
    control.Process(at(10030));
    std::vector<unsigned char> bytes(64);
    // A write of one register takes 11 bytes: address, function, two for the register, two for the
    // count, one for the byte count, two for the word and two for the CRC.
    ASSERT_EQ(11, control.Read(bytes));
    EXPECT_EQ(1, bytes[0]);
    EXPECT_EQ(16, bytes[1]);
}

TEST_F(Pelka19Control, ShowsTheEngineStatus) {
    std::vector<unsigned char> text(8192);
    const int n = control.Show(text);
    ASSERT_GT(n, 0);
    const std::string shown(text.begin(), text.begin() + n);
    EXPECT_EQ(0u,
              shown.find("\nShow Pelka 19 status:\n         Control :\n      radio addr : 1,\n"));
    // The search string is not a format, so the shown text really holds two percent signs.
    EXPECT_NE(std::string::npos, shown.find("60%% /"));
    int pipe_fds[2];
    ASSERT_EQ(0, ::pipe(pipe_fds));
    // ShowFd reports one less than Show. Nothing reads the pipe until it returns, so the text has
    // to fit in the pipe's buffer or the call would block.
    EXPECT_EQ(n - 1, control.ShowFd(pipe_fds[1]));
    ::close(pipe_fds[1]);
    char first[64] = {};
    EXPECT_GT(::read(pipe_fds[0], first, sizeof first - 1), 0);
    ::close(pipe_fds[0]);
    EXPECT_EQ(shown.substr(0, 20), std::string(first, 20));
}

TEST(Pelka19DeviceControl, ReleasesItsChannelWhenDestroyedOpen) {
    // The leak checker fails the run if the channel's buffers outlive the control.
    Pelka19DeviceControl control;
    control.Open();
    // The second Open must also release what the first one allocated.
    control.Open();
    std::vector<unsigned char> bytes(64);
    control.Process(at(0));
    // The first request has no payload: address, function and two CRC bytes.
    EXPECT_EQ(4, control.Read(bytes));
    EXPECT_EQ(4u, bytes.size());
}
