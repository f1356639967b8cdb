/*
 * Checks what the monitoring service finds out by itself: the DIP and power bytes, framer texts,
 * version files, configuration names, network interfaces and the controller process, and how
 * framer reports set the LEDs. A test prepares the simulated device or real files, runs one check
 * by hand instead of waiting for its timer, and then reads the status file, the stored data or the
 * signal sent to the controller. Several checks act only when a value differs from the one before,
 * so the order of the steps within a test matters.
 */
#include "tests/monitoring/MonitoringTest.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace {

using Strings = std::vector<std::string>;

// Line and link are alternatives of one choice, so a report carries just one of them and the
// service has to remember the other. Here e1 counts from 0.
LGCP::DisplayParams Framer(int e1, bool isLine, bool value) {
    LGCP::DisplayParams params;
    auto& framer = params.select_framer();
    framer.set_e1(static_cast<unsigned>(e1));
    if (isLine)
        framer.set_info().select_line(value);
    else
        framer.set_info().select_link(value);
    return params;
}

// The one timer handler covers both values. The character '7' has the code 55, and the file shows
// that number in decimal.
TEST_F(MonitoringTest, DipAndPowerAreWrittenOnAChange) {
    Make();
    hal().setDip('7');
    hal().setPower(0);
    monitoring->onPowerCheckTimer(nullptr);
    EXPECT_EQ("55", File("dip"));
    EXPECT_EQ("3", File("powerstatus")) << "0 counts as both";
    // With the file removed, a second check of the same value would bring it back if it wrote
    // without a change.
    std::remove("/var/monitoring/dip");
    monitoring->doDipCheck();
    EXPECT_FALSE(Exists("dip")) << "unchanged";
    // Only 1, 2 and 3 are written as they are; 0, tested above, becomes 3, and the larger bytes
    // here become 0. Neighbouring rows differ in their expected text except for 4 and 255, so a
    // missed write shows up in all but the last row.
    for (auto [byte, written] : std::vector<std::pair<int, char const*>>{
             {7, "0"}, {1, "1"}, {2, "2"}, {3, "3"}, {4, "0"}, {255, "0"}}) {
        hal().setPower(static_cast<std::uint8_t>(byte));
        monitoring->doPowerCheck();
        EXPECT_EQ(written, File("powerstatus")) << byte;
    }
}

TEST_F(MonitoringTest, TheControllerHearsOfPowerAtAChangeAndAtEachConnect) {
    // Set before the service exists, so that its first check already finds a change to report.
    hal().setPower(2);
    Make();
    Start({monitoring.get()});
    auto signal = controller->ReceiveSignal();
    ASSERT_TRUE(signal);
    EXPECT_EQ(LGCP::POWERStatus::main, signal->get_pdu().get_signal().get_power());
    // Two signals with the same value are expected, and both must be taken here, or the second
    // would be mistaken for the answer to the change to 1 below.
    signal = controller->ReceiveSignal();
    ASSERT_TRUE(signal) << "the change found at connect, then the connect's own";
    EXPECT_EQ(LGCP::POWERStatus::main, signal->get_pdu().get_signal().get_power());

    hal().setPower(1);
    monitoring->doPowerCheck();
    signal = controller->ReceiveSignal();
    ASSERT_TRUE(signal);
    EXPECT_EQ(LGCP::POWERStatus::standby, signal->get_pdu().get_signal().get_power());
    // The same byte again is no change, so nothing may be sent.
    monitoring->doPowerCheck();
    EXPECT_TRUE(controller->ExpectSilence(100));

    Disconnect();
    Connect();
    signal = controller->ReceiveSignal();
    ASSERT_TRUE(signal) << "unchanged, still sent at connect";
    EXPECT_EQ(LGCP::POWERStatus::standby, signal->get_pdu().get_signal().get_power());
}

TEST_F(MonitoringTest, FramerReportsDriveTheLeds) {
    Make();
    Start({monitoring.get()});
    // The steps build on each other. Each e1 owns two bits, shifted by twice its number: e1 2 uses
    // 0x30 and e1 0 uses 0x03. Line without link lights both bits, line with link only the upper
    // one, and no line clears them. The sixth step repeats the line report and still gives 0x02,
    // so the link reported before is remembered; taking the link away then returns to 0x03.
    struct Step {
        int e1;
        bool isLine;
        bool value;
        int leds;
    };
    for (Step const& step : std::vector<Step>{{2, true, true, 0x30},
                                              {2, false, true, 0x20},
                                              {2, true, false, 0x00},
                                              {0, true, true, 0x03},
                                              {0, false, true, 0x02},
                                              {0, true, true, 0x02},
                                              {0, false, false, 0x03}}) {
        LGCP::Command command;
        command.select_display(Framer(step.e1, step.isLine, step.value));
        EXPECT_EQ("success", Brief(Exchange(command)).back());
        EXPECT_EQ(step.leds, hal().leds()) << step.e1 << step.isLine << step.value;
    }
    Disconnect();
    EXPECT_EQ(0x03, hal().leds()) << "kept when the controller goes";
}

TEST_F(MonitoringTest, TheLedsGoOffWhenTheDeviceIsOpenedAndAtExit) {
    Make();
    monitoring->setFramerLed(Framer(1, true, true).get_framer());
    EXPECT_EQ(0x0C, hal().leds());
    // Collected before the service is destroyed, because its exit writes the LEDs once more. The
    // two requests are the clearing at the open and then 0x0C, the bits of e1 1.
    auto const writes = RequestsNamed(simulator, board::sim::Hal::node, "HAL_SET_LEDS");
    ASSERT_EQ(2u, writes.size());
    EXPECT_EQ(0, writes[0].data.at(0)) << "off at the open";
    monitoring.reset();
    EXPECT_EQ(0x00, hal().leds()) << "off at exit";
}

TEST_F(MonitoringTest, DisplaysAreAnsweredWithoutTheDevice) {
    // The open fails from the start, yet the command must still be answered with success.
    hal().failOpen(ENOENT);
    Make();
    Start({monitoring.get()});
    LGCP::Command command;
    command.select_display(Framer(1, true, true));
    EXPECT_EQ("success", Brief(Exchange(command)).back());
    // Zero lets the open succeed again. Sending the same command a second time is enough to light
    // the LEDs, although the report itself has not changed.
    hal().failOpen(0);
    EXPECT_EQ("success", Brief(Exchange(command)).back());
    EXPECT_EQ(0x0C, hal().leds()) << "opened at the next need";
}

// Only the first line of a file counts, together with its line end if it has one. An empty file
// gives an empty version, and so does the board version, for which this test writes no file.
TEST_F(MonitoringTest, VersionsKeepTheirLineEnd) {
    Write("/var/version", "1.2.3\nsecond line\n");
    Write("/var/u-boot-version", "boot");
    Write("/var/fpga-version", "");
    Make();
    monitoring->doVersionsCheck();
    EXPECT_EQ("1.2.3\n", monitoring->GetData().getBuildVersion());
    EXPECT_EQ("boot", monitoring->GetData().getBootVersion());
    EXPECT_EQ("", monitoring->GetData().getFPGAVersion());
    EXPECT_EQ("", monitoring->GetData().getBoardVersion());
    // A line of 300 characters is cut to 254, and no line end is added.
    Write("/var/version", std::string(300, 'v'));
    monitoring->doVersionsCheck();
    EXPECT_EQ(std::string(254, 'v'), monitoring->GetData().getBuildVersion());
}

// The configuration check changes the working directory of the whole process, so this fixture
// notes the directory and goes back to it after the test.
class ConfigNames : public MonitoringTest {
protected:
    void SetUp() override {
        char here[4096];
        ASSERT_TRUE(getcwd(here, sizeof here));
        saved = here;
    }
    void TearDown() override {
        EXPECT_EQ(0, chdir(saved.c_str()));
        system("rm -rf /usr/local/etc/config.*");
        MonitoringTest::TearDown();
    }
    std::string saved;
};

// A name gives two hexadecimal numbers, written as 8 and 16 lower-case digits. The service lives
// through all the cases, so order counts: the saved archives of the second case give no version,
// and the first case's stays in the file. A 0x prefix or a leading blank is accepted, and text
// that does not start as a number reads as 0. In the last name the final ff lies outside both
// numbers.
TEST_F(ConfigNames, TheLastNameReadGivesTheVersion) {
    struct Case {
        std::vector<char const*> names;
        char const* version;
    };
    Make();
    for (Case const& c : std::vector<Case>{
             {{"config.0000001a-0000000000000010"}, "0000001a-0000000000000010"},
             {{"config.2save.tar.bz2", "config.2save.tar.bz2.old"}, "0000001a-0000000000000010"},
             {{"config.0x00001B-0X00000000000011"}, "0000001b-0000000000000011"},
             {{"config. 0000c"}, "0000000c-0000000000000000"},
             {{"config.zz-00000000000000ff"}, "00000000-00000000000000ff"},
             {{"config.000000000000000000000000000000ff"}, "00000000-0000000000000000"},
         }) {
        // Names left from the case before would be read along with the new ones.
        system("rm -rf /usr/local/etc/config.*");
        for (char const* name : c.names)
            Write(std::string("/usr/local/etc/") + name, "");
        monitoring->doConfigCheck();
        EXPECT_EQ(c.version, File("config_version")) << c.names[0];
    }
    char here[4096];
    EXPECT_EQ("/usr/local/etc", std::string(getcwd(here, sizeof here)));
}

// A short name keeps the second number read earlier in the pass, as a field without a digit.
TEST_F(ConfigNames, ADirectoryIsSkipped) {
    Make();
    // The name itself is well formed, so only its being a directory can keep it from being read.
    ASSERT_EQ(0, mkdir("/usr/local/etc/config.00000001-0000000000000001", 0755));
    monitoring->doConfigCheck();
    EXPECT_EQ("missing", File("config_version"));
    // The directory is still there. Had it been read, its second number 1 could appear here in
    // place of 0.
    Write("/usr/local/etc/config.00000002", "");
    monitoring->doConfigCheck();
    EXPECT_EQ("00000002-0000000000000000", File("config_version"));
}

TEST_F(MonitoringTest, FramerTextsParseByTheirLabels) {
    // Set before Make, as the list of framers is already filled when the service has been created.
    // The stray x before a label does no harm, the carriage return stays in the state, and the
    // last line counts without a line end.
    proc(board::sim::ProcText::framers[1])
        .setText("Framer 1\n"
                 "Current state           : Frame Sync\r\n"
                 "Loss of Signal          : no\n"
                 "Loss of Frame Alignment : yes\n"
                 "x Receive Slip Negative   : 12\n"
                 "Receive Slip Positive   : 3");
    // This text has no line about the signal, and the loss is still expected to be reported.
    proc(board::sim::ProcText::framers[3]).setText("Current state           : No Carrier\n");
    Make();
    auto& framers = monitoring->GetData().GetFramers();
    ASSERT_EQ(2u, framers.size());
    monitoring->doFramerCheck();
    FramerDataHolder const& second = framers.front();
    EXPECT_EQ(2, second.e1);
    EXPECT_EQ("Frame Sync\r", second.state);
    EXPECT_TRUE(second.connected);
    EXPECT_FALSE(second.signalLoss);
    EXPECT_TRUE(second.frameAlignLoss);
    EXPECT_EQ(12, second.negativeSlips);
    EXPECT_EQ(3, second.positiveSlips);
    FramerDataHolder const& fourth = framers.back();
    EXPECT_EQ(4, fourth.e1);
    EXPECT_FALSE(fourth.connected);
    EXPECT_TRUE(fourth.signalLoss);

    // An empty buffer stands for a framer without a text: the state becomes "absent".
    std::vector<unsigned char> same(0);
    FramerDataHolder absent(1, "x");
    EXPECT_FALSE(absent.setFramerStatus(same));
    EXPECT_EQ("absent", absent.state);
    // The explicit length takes in the NUL and text after it; without it the string would end at
    // the NUL and the test would prove nothing.
    std::string const text =
        std::string("Loss of Signal          : yes\0Loss of Frame Alignment : no", 57);
    std::vector<unsigned char> bytes(text.begin(), text.end());
    EXPECT_FALSE(absent.setFramerStatus(bytes)) << "the text ends at its NUL";
}

TEST_F(MonitoringTest, NetworkInterfacesAreDebounced) {
    // A dummy interface where the kernel has them, else the namespace's loopback.
    bool const dummy =
        std::system("ip link add probe0 type dummy 2>/dev/null && ip link set probe0 up") == 0;
    std::string const name = dummy ? "probe0" : "lo";
    Make();
    auto& netIfs = monitoring->GetData().GetNetIfs();
    auto probe = std::find_if(netIfs.begin(), netIfs.end(),
                              [&](NetIfDataHolder const& n) { return n.name == name; });
    ASSERT_NE(netIfs.end(), probe);
    monitoring->doNetIfCheck();
    EXPECT_EQ(2, probe->operStatus) << "down at the first pass";
    monitoring->doNetIfCheck();
    EXPECT_EQ(1, probe->operStatus) << "up at the second";
    EXPECT_EQ(1, probe->adminStatus);

    // Each entry is the returned value and the status after the sample. The status turns to 1 at
    // the second 1, holds through a single 0, and falls to 2 at the next 0 even though a 1 came
    // between. The last lone 1 leaves it at 2. The first call returns 1 while the status is 2, so
    // the result does not mean that the interface is up.
    NetIfDataHolder netIf(9, "x");
    Strings changes;
    for (int sample : {1, 1, 0, 1, 0, 0, 1})
        changes.push_back(std::to_string(netIf.setNetIfStatus(sample)) + "/" +
                          std::to_string(netIf.operStatus));
    EXPECT_EQ((Strings{"1/2", "1/1", "0/1", "0/1", "1/2", "0/2", "0/2"}), changes);
    // If it stayed, the next run could not add it again and would fall back to the loopback.
    if (dummy)
        std::system("ip link del probe0");
}

TEST_F(MonitoringTest, TheControllerProcessIsLookedFor) {
    Make();
    std::string const self = monitoring->GetData().getSelfHostAddress().GetStrAddr();
    monitoring->doControllerCheck();
    EXPECT_EQ("5", File("controller/" + self + "/status")) << "notrun";

    // A copy of sleep under this name gives a running process called controller that does nothing
    // else.
    ASSERT_EQ(0, std::system("cp /bin/sleep /var/tmp/controller"));
    pid_t const child = fork();
    if (child == 0) {
        execl("/var/tmp/controller", "controller", "30", static_cast<char*>(nullptr));
        // Reached only if execl fails. The child must not return into the test, where it would run
        // the remaining steps a second time.
        _exit(127);
    }
    // fork returns before the child has become the new program, so the check is repeated until the
    // process is found.
    ASSERT_TRUE(RunUntil([&] {
        monitoring->doControllerCheck();
        return File("controller/" + self + "/status") == "4";
    })) << "notconnection";
    // The process is ended and reaped before the next step, which depends on its being gone.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);

    Start({monitoring.get()});
    // No such process runs any more, so a search would give 5; with the controller connected the
    // stored status stands.
    monitoring->doControllerCheck();
    EXPECT_EQ("4", File("controller/" + self + "/status")) << "as stored while connected";
}

} // namespace
