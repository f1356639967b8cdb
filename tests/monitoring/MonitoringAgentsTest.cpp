/*
 * Runs the monitoring side against two fake agents and checks the snmp-set values they receive.
 * Each test calls Make(), then Configure() to point the monitoring at the agents' ports, waits
 * until the first messages have arrived, and then compares texts from setCommands(). Later checks
 * note how many messages agent 0 has, trigger an update and inspect the message at that index.
 * Whole lists are compared, so the order of the values counts as well.
 */
#include "core/IniFile.h"
#include "core/Version.h"
#include "tests/monitoring/FakeAgent.h"
#include "tests/monitoring/MonitoringTest.h"
#include "tests/net/Loop.h"

#include <csignal>
#include <optional>

namespace {

using Strings = std::vector<std::string>;

// The commands of a message without their uniq numbers, which must rise.
Strings Values(MON::Message const& message) {
    Strings values;
    // The count starts at 0 for each message, so the first uniq number must be at least 1 and
    // equal neighbours fail.
    int last = 0;
    for (std::string const& line : setCommands(message)) {
        // The first blank ends the number; further ones belong to the value, as in "driver [1.0.3
        // beta]".
        std::size_t const blank = line.find(' ');
        int const uniq = std::stoi(line.substr(0, blank));
        EXPECT_LT(last, uniq) << line;
        last = uniq;
        values.push_back(line.substr(blank + 1));
    }
    return values;
}

class MonitoringAgents : public MonitoringTest {
protected:
    // A write to a link that an agent has closed would otherwise kill the test process; ignored,
    // it comes back as an error.
    MonitoringAgents() { std::signal(SIGPIPE, SIG_IGN); }

    // Must follow Make(), as it uses `monitoring`. The agents are members that listen from
    // construction, so their ports are already known.
    void Configure() {
        std::string text;
        // One section per agent, with the same name and different ports.
        for (FakeAgent const& agent : agents)
            text +=
                "[snmpagent]\nhost = 127.0.0.1:" + std::to_string(agent.port()) + "\nname = tavo\n";
        std::istringstream(text) >> file;
        monitoring->Configure(file);
    }

    FrozenClock clock; // the check timers stay still
    FakeAgent agents[2];
    IniFile::File file;
};

TEST_F(MonitoringAgents, AConnectGetsEveryValueOnTheNextPass) {
    // The second line is there to be ignored: the expected build text comes from the first one
    // alone.
    proc(board::sim::ProcText::voiceVersion).setText("voice driver 1.0.3 beta\nmore\n");
    Make();
    LGCP::DisplayParams phone;
    auto& status = phone.select_emPhone().select_phoneStatus();
    status.set_id(0);
    status.set_panelSV(std::vector<char>{'p'});
    // Shown before the agents are configured, so the phone's values have to be kept until the
    // links are up.
    Display(phone);
    Configure();
    ASSERT_TRUE(run_until(
        [&] { return agents[0].messages.size() >= 2 && agents[1].messages.size() >= 2; }));
    // The wait above ends at two messages; the extra time lets a surplus third one arrive, which
    // the size check below would catch.
    run_for(50);

    Strings ifTable;
    // Interfaces differ between machines, so their expected rows are built from what the
    // monitoring itself has found.
    for (NetIfDataHolder const& netIf : monitoring->GetData().GetNetIfs()) {
        std::string const index = std::to_string(netIf.ifindex);
        ifTable.insert(ifTable.end(), {"ifTable/ifOperStatus/" + index + "=2",
                                       "ifTable/ifAdminStatus/" + index + "=2",
                                       "ifTable/ifDescr/" + index + "=" + netIf.name});
    }
    Strings common = {"gatewayCommon/driverBuild/0=driver [1.0.3 beta]",
                      "gatewayCommon/softwareBuild/0=" + std::string(Version::current.tag()),
                      "gatewayCommon/powerStatus/0=0",
                      "gatewayCommon/controllerStatus/0=0",
                      "gatewayCommon/gatewayDip/0=4294967295",
                      "gatewayCommon/gatewayConfigVersion/0=4294967295"};
    Strings phoneItems = {
        "emPhoneTable/emPhonePanelSoftVer/1=p", "emPhoneTable/emPhoneCtrlSoftVer/1=",
        "emPhoneTable/emPhoneFpgaSoftVer/1=",   "emPhoneTable/emPhoneStatus/1=0",
        "emPhoneTable/emPhonePowerStatus/1=0",  "emPhoneTable/emPhoneMode/1=0",
        "emPhoneTable/emPhoneHookStatus/1=0",   "emPhoneTable/emPhoneBaseStatus/1=0"};
    Strings batch2 = common;
    // The phone's eight items are expected twice in a row within the first message.
    batch2.insert(batch2.end(), phoneItems.begin(), phoneItems.end());
    batch2.insert(batch2.end(), phoneItems.begin(), phoneItems.end());
    batch2.insert(batch2.end(), ifTable.begin(), ifTable.end());
    // The second message repeats the common values and the interface rows, with four empty
    // statusGeneral items in place of the phone's.
    Strings batch4 = common;
    batch4.insert(batch4.end(),
                  {"statusGeneral/sgBuildVersion/0=", "statusGeneral/sgFPGAVersion/0=",
                   "statusGeneral/sgBootVersion/0=", "statusGeneral/sgBoardVersion/0="});
    batch4.insert(batch4.end(), ifTable.begin(), ifTable.end());

    for (FakeAgent& agent : agents) {
        ASSERT_EQ(2u, agent.messages.size()) << "one resend for both connects";
        EXPECT_EQ(batch2, Values(agent.messages[0]));
        EXPECT_EQ(batch4, Values(agent.messages[1]));
    }
}

// The agents' phone rows are the ids counted from 1 in a 32-bit index, so the last id has no
// row: it is left out with a line, and every other id keeps its row.
TEST_F(MonitoringAgents, PhonesAtTheEndsOfTheIdRange) {
    Make();
    Configure();
    ASSERT_TRUE(run_until(
        [&] { return agents[0].messages.size() >= 2 && agents[1].messages.size() >= 2; }));
    // Lets late messages arrive first, so that the counts taken below mark the start of each case.
    run_for(50);
    struct Case {
        int id;
        char const* row; // null: no row
    };
    // The row is id + 1: 0 gives 1, 2147483646 gives 2147483647 and the smallest id gives
    // -2147483647. For 2147483647 the sum no longer fits in 32 bits.
    for (Case const& c : {Case{0, "1"}, Case{2147483646, "2147483647"},
                          Case{-2147483647 - 1, "-2147483647"}, Case{2147483647, nullptr}}) {
        SCOPED_TRACE(c.id);
        LGCP::DisplayParams phone;
        auto& status = phone.select_emPhone().select_phoneStatus();
        status.set_id(c.id);
        status.set_panelSV(std::vector<char>{'p'});
        std::size_t const before = agents[0].messages.size();
        // Created anew for each case, so the count below covers this case's output alone.
        CapturedStreams streams;
        Display(phone);
        monitoring->sendSnmpPowerStatus(); // always sent, so the message comes
        ASSERT_TRUE(run_until([&] { return agents[0].messages.size() >= before + 2; }));

        // Stays empty for the id without a row, leaving the power status as the sole expected
        // value.
        Strings expected;
        if (c.row) {
            std::string const row = c.row;
            expected = {"emPhoneTable/emPhonePanelSoftVer/" + row + "=p",
                        "emPhoneTable/emPhoneCtrlSoftVer/" + row + "=",
                        "emPhoneTable/emPhoneFpgaSoftVer/" + row + "=",
                        "emPhoneTable/emPhoneStatus/" + row + "=0",
                        "emPhoneTable/emPhonePowerStatus/" + row + "=0",
                        "emPhoneTable/emPhoneMode/" + row + "=0",
                        "emPhoneTable/emPhoneHookStatus/" + row + "=0",
                        "emPhoneTable/emPhoneBaseStatus/" + row + "=0"};
        }
        // Comes last because it was requested after the phone was shown.
        expected.push_back("gatewayCommon/powerStatus/0=0");
        EXPECT_EQ(expected, Values(agents[0].messages[before]));
        // Exactly one line for the id that is left out, and none for the others.
        EXPECT_EQ(c.row ? 0 : 1, streams.count("emPhone id 2147483647 has no agent row"));
    }
}

TEST_F(MonitoringAgents, DriverBuildTexts) {
    Make();
    Configure();
    ASSERT_TRUE(run_until([&] { return agents[1].messages.size() >= 2; }));
    struct Case {
        // nullopt stands for a text that is missing, as opposed to an empty one; both must send
        // nothing.
        std::optional<std::string> line;
        char const* sent; // null: no item 0 at all
    };
    // The first word is dropped, the second is the name, and the third and fourth go into the
    // brackets: "w x y z more words" gives "x [y z]". A blank after the third word stays, as in "b
    // [c ]", while the line end does not. A single word gives "none".
    for (Case const& c : std::vector<Case>{{std::string("voice driver 1.0.3\n"), "driver [1.0.3]"},
                                           {std::string("voicedriver\n"), "none"},
                                           {std::string("a b c \n"), "b [c ]"},
                                           {std::string("w x y z more words"), "x [y z]"},
                                           {std::string(""), nullptr},
                                           {std::nullopt, nullptr}}) {
        proc(board::sim::ProcText::voiceVersion).setText(c.line);
        std::size_t const before = agents[0].messages.size();
        monitoring->sendSnmpDriverBuild();
        monitoring->sendSnmpPowerStatus(); // always sent, so the message comes
        ASSERT_TRUE(run_until([&] { return agents[0].messages.size() >= before + 2; }));
        Strings const values = Values(agents[0].messages[before]);
        // front() on an empty list would be undefined, so the test stops here instead.
        ASSERT_FALSE(values.empty());
        // The driver build is requested first, so it must lead the message. Finding the power
        // status in front shows that no build item was sent.
        EXPECT_EQ(c.sent ? "gatewayCommon/driverBuild/0=" + std::string(c.sent)
                         : std::string("gatewayCommon/powerStatus/0=0"),
                  values.front())
            << (c.line ? *c.line : "missing");
    }
}

} // namespace
