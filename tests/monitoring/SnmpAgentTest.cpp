/*
 * Checks the links to the SNMP agents from configuration to the bytes on the wire. A text with
 * snmpagent sections is parsed, the control object makes one instance per section, and the
 * complete ones connect to fake agents on the loopback address. Updates are sent through the
 * control object and compared with what the agents decoded. Timers run on a clock that the tests
 * advance by hand, while run_until and run_for let the event loop work, so after a step of the
 * clock the loop has to run before a result can be seen.
 */
#include "core/IniFile.h"
#include "messages/mon/MON.h"
#include "monitoring/SnmpAgentCtrl.h"
#include "monitoring/SnmpAgentInstance.h"
#include "tests/messages/ValueFiller.h"
#include "tests/monitoring/FakeAgent.h"
#include "tests/net/Loop.h"
#include "tests/support/ErlangCodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

namespace {

using Strings = std::vector<std::string>;
using Item = SnmpAgentCtrl::MonitoringItemType;

// Keeps one entry per connect in the order of arrival. A reconnect adds the name again, so the
// size tells how many connects have been announced so far.
class ConnectRecorder : public ISnmpAgentNotify {
public:
    void OnSnmpAgentConnect(std::string const& name) override { names.push_back(name); }
    Strings names;
};

// Links configured from a text, with fake agents to connect to.
class SnmpAgentTest : public testing::Test {
protected:
    // Agents drop their connections in these tests, and a write to a closed socket would otherwise
    // end the whole process.
    SnmpAgentTest() { std::signal(SIGPIPE, SIG_IGN); }

    // "@0" to "@2" in the text stand for the ports of the agents.
    void configure(std::string text) {
        for (int n = 0; n < 3; ++n) {
            std::string const mark = "@" + std::to_string(n);
            // The search starts over after a replacement. It ends because a port number is made of
            // digits and brings in no new mark.
            for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark))
                text.replace(at, mark.size(), std::to_string(agents[n].port()));
        }
        std::istringstream(text) >> file;
        ctrl.CreateInstances(file["snmpagent"]);
        // Bound before the loop runs, so that the first connects are not missed.
        ctrl.Bind(&listener);
    }
    // Both ends are awaited: a connect can complete on the service's side before the agent has
    // accepted it.
    void connectBoth() {
        configure("[snmpagent]\nhost = 127.0.0.1:@0\nname = tavo\n"
                  "[snmpagent]\nhost = 127.0.0.1:@1\nname = veskgw.vq\n");
        ASSERT_TRUE(run_until([&] { return listener.names.size() == 2; }));
        ASSERT_TRUE(run_until([&] { return agents[0].connected() && agents[1].connected(); }));
    }
    SnmpAgentInstance& link(std::size_t n) { return *ctrl.GetInstances().at(n); }
    // Holds for the two links of connectBoth; the third agent has no name here.
    std::string logName(int n) {
        return "snmpagent." + std::string(n == 0 ? "tavo" : "veskgw.vq") +
               " 127.0.0.1:" + std::to_string(agents[n].port());
    }
    // Waits for at least this many messages. A test that allows no more has to run the loop on and
    // compare the exact size.
    bool received(FakeAgent& agent, std::size_t count) {
        return run_until([&] { return agent.messages.size() >= count; });
    }
    void send(Item type, int index, std::string value) { ctrl.Send(type, index, value); }

    // Members are destroyed in reverse order, so the control object goes first, while the listener
    // bound to it and the agents still exist.
    CapturedStreams streams;
    FrozenClock clock;
    FakeAgent agents[3];
    IniFile::File file;
    ConnectRecorder listener;
    SnmpAgentCtrl ctrl;
};

// The kind of message is tested before the command is fetched, as a signal has no command to ask.
bool isPing(MON::Message const& message) {
    return message.get_pdu().command_isSelected() &&
           message.get_pdu().get_command().ping_isSelected();
}

TEST_F(SnmpAgentTest, EachCompleteOccurrenceConnectsItsLink) {
    configure("[snmpagent]\nhost = 127.0.0.1:@0\nname = tavo\n"
              "[snmpagent]\nhost = 127.0.0.1:@1\nname = veskgw.vq\n"
              "[snmpagent]\nhost = 127.0.0.1\nname = tavo\n"
              "[snmpagent]\nhost = 127.0.0.1:@0\nname = bogus\n"
              "[snmpagent]\nhost = 127.0.0.300:@0\nname = tavo\n"
              "[snmpagent]\nhost = 127.0.0.1:99999\nname = tavo\n"
              "[snmpagent]\nhost = 127.0.0.1:@2\nname = 7\n");
    // Incomplete sections get an instance too, so an index here is the position of the section in
    // the text.
    ASSERT_EQ(7u, ctrl.GetInstances().size());
    ASSERT_TRUE(run_until([&] { return listener.names.size() == 3; }));

    EXPECT_EQ(logName(0), link(0).GetLogName());
    EXPECT_EQ(logName(1), link(1).GetLogName());
    // The two known names map to the types 2 and 4, while a number given as the name is taken as
    // the type itself.
    EXPECT_EQ(2, link(0).GetAgentType());
    EXPECT_EQ(4, link(1).GetAgentType());
    EXPECT_EQ(7, link(6).GetAgentType());
    EXPECT_EQ("snmpagent.7 127.0.0.1:" + std::to_string(agents[2].port()), link(6).GetLogName());
    for (std::size_t n : {0, 1, 6})
        EXPECT_EQ(SnmpAgentInstance::Connected, link(n).GetState()) << n;
    for (std::size_t n : {2, 3, 4, 5}) {
        EXPECT_EQ(SnmpAgentInstance::NotConfigured, link(n).GetState()) << n;
        EXPECT_EQ("", link(n).GetLogName()) << n;
    }
    // Sorted in a copy, since the order in which the links connect is not fixed.
    Strings names = listener.names;
    std::sort(names.begin(), names.end());
    EXPECT_EQ((Strings{"7", "tavo", "veskgw.vq"}), names);
    EXPECT_TRUE(run_until(
        [&] { return agents[0].connected() && agents[1].connected() && agents[2].connected(); }));

    // The occurrence without a port says nothing; the others give one line each.
    EXPECT_EQ("snmpagent: required key \"name\" has invalid value=\"bogus\", line 12\n"
              "snmpagent: host \"127.0.0.300:" +
                  std::to_string(agents[0].port()) +
                  "\" is no address:port, line 14\n"
                  "snmpagent: host \"127.0.0.1:99999\" is no address:port, line 17\n",
              streams.err());
    EXPECT_EQ(1, streams.count(logName(0) + ": connected."));
}

TEST_F(SnmpAgentTest, UpdatesOfOnePassGoOutAsOneMessagePerBatch) {
    connectBoth();
    // Nothing leaves during these calls; the updates collect in two batches. A type may belong to
    // the first, the second or both, and takes a new number for each: extBoardStatus gets 1,
    // powerStatus gets 2 in the first and 3 in the second, sgBuildVersion gets 4 in the second,
    // extBoardType gets 5 in the first.
    send(SnmpAgentCtrl::extBoardStatus, 3, "1");
    send(SnmpAgentCtrl::powerStatus, 0, "2");
    send(SnmpAgentCtrl::sgBuildVersion, 0, "v1\n");
    // This value has no row to go to. It uses up no number, so the next update gets 5.
    send(static_cast<Item>(34), 0, "nothing");
    send(SnmpAgentCtrl::extBoardType, 3, "5");
    // The reference wrappers are needed because a plain list would try to copy the agents.
    for (FakeAgent& agent : {std::ref(agents[0]), std::ref(agents[1])}) {
        ASSERT_TRUE(received(agent, 2));
        EXPECT_EQ((Strings{"1 extBoardTable/extBoardStatus/3=1", "2 gatewayCommon/powerStatus/0=2",
                           "5 extBoardTable/extBoardType/3=5"}),
                  setCommands(agent.messages[0]));
        EXPECT_EQ(
            (Strings{"3 gatewayCommon/powerStatus/0=2", "4 statusGeneral/sgBuildVersion/0=v1\n"}),
            setCommands(agent.messages[1]));
    }

    // The batches are empty after the send, and the numbers go on.
    send(SnmpAgentCtrl::ifOperStatus, 2, "1");
    ASSERT_TRUE(received(agents[0], 4));
    EXPECT_EQ(Strings{"6 ifTable/ifOperStatus/2=1"}, setCommands(agents[0].messages[2]));
    EXPECT_EQ(Strings{"7 ifTable/ifOperStatus/2=1"}, setCommands(agents[0].messages[3]));
    // Gives a surplus message the time to arrive, as the waits above are content with four or
    // more.
    run_for(50);
    EXPECT_EQ(4u, agents[0].messages.size());
}

TEST_F(SnmpAgentTest, ARowlessTypeAndEmptyListsSendNothing) {
    connectBoth();
    send(static_cast<Item>(34), 0, "x");
    send(static_cast<Item>(-1), 0, "x");
    ctrl.SendTrapsink({});
    ctrl.Send(MON::SnmpSetCommands());
    // Silence can only be seen by letting the loop run, since a deferred send would happen here.
    run_for(50);
    EXPECT_TRUE(agents[0].frames.empty());
    EXPECT_TRUE(agents[1].frames.empty());
}

TEST_F(SnmpAgentTest, TrapReceiversAndSetCommandsGoOutAtOnce) {
    connectBoth();
    // The text of a host is passed on whole: the 1162 stays in the host field.
    ctrl.SendTrapsink({"10.0.0.1", "10.0.0.2:1162"});
    MON::SnmpSetCommands commands;
    MON::SnmpSetCommand command;
    // A ready-made command keeps the number it came with. The service's own count is untouched by
    // it and starts at 1 for the update that follows.
    command.set_uniq(77);
    command.set_value("on");
    MON::IniName id;
    id.set_section("s");
    id.set_name("n");
    id.set_index(2);
    command.set_id().select_name(id);
    commands.set_commands().push_back(command);
    ctrl.Send(commands);
    send(SnmpAgentCtrl::driverBuild, 0, "d"); // goes out after both, from the deferred call

    for (FakeAgent& agent : {std::ref(agents[0]), std::ref(agents[1])}) {
        ASSERT_TRUE(received(agent, 4));
        MON::Command const& sinks = agent.messages[0].get_pdu().get_command();
        ASSERT_TRUE(sinks.snmp_trapsink_set_isSelected());
        auto const& list = sinks.get_snmp_trapsink_set().get_trapsinks();
        ASSERT_EQ(2u, list.size());
        EXPECT_EQ("10.0.0.1", static_cast<std::string const&>(list[0].get_host()));
        EXPECT_EQ("10.0.0.2:1162", static_cast<std::string const&>(list[1].get_host()));
        EXPECT_FALSE(list[0].port_isPresent());
        EXPECT_EQ(Strings{"77 s/n/2=on"}, setCommands(agent.messages[1]));
        EXPECT_EQ(Strings{"1 gatewayCommon/driverBuild/0=d"}, setCommands(agent.messages[2]));
        EXPECT_EQ(Strings{"2 gatewayCommon/driverBuild/0=d"}, setCommands(agent.messages[3]));
    }
}

TEST_F(SnmpAgentTest, PingsFollowTheFirstMessageEveryFiveSeconds) {
    connectBoth();
    // A full interval passes on an idle link, which must not start the pings.
    clock.advance(SnmpAgentInstance::ping_ms);
    run_for(30);
    EXPECT_TRUE(agents[0].frames.empty()) << "no ping before the first message";

    send(SnmpAgentCtrl::gatewayDip, 0, "3");
    // One update of this type fills both batches, hence two messages before the first ping.
    ASSERT_TRUE(received(agents[0], 2));
    for (int ping = 1; ping <= 3; ++ping) {
        // One millisecond short of the interval the count must not have moved; the last
        // millisecond brings exactly the next ping.
        clock.advance(SnmpAgentInstance::ping_ms - 1);
        run_for(20);
        ASSERT_EQ(1u + ping, agents[0].messages.size()) << "early ping " << ping;
        clock.advance(1);
        ASSERT_TRUE(received(agents[0], 2u + ping)) << "ping " << ping;
        EXPECT_TRUE(isPing(agents[0].messages.back()));
    }
    EXPECT_EQ(0, streams.count("ping timeout"));
}

TEST_F(SnmpAgentTest, ASilentAgentIsDroppedAtTheFirstSendAfterThirtySeconds) {
    agents[0].answering = false;
    connectBoth();
    send(SnmpAgentCtrl::gatewayDip, 0, "3");
    ASSERT_TRUE(received(agents[0], 2));
    // Pings at 5 s to 30 s keep the link: the silence must be longer than 30 s.
    for (std::size_t ping = 1; ping <= 6; ++ping) {
        // The wait inside the loop matters: each ping has to go out before the clock moves on, or
        // several intervals would pass as one.
        clock.advance(SnmpAgentInstance::ping_ms);
        ASSERT_TRUE(received(agents[0], 2 + ping));
    }
    EXPECT_EQ(SnmpAgentInstance::Connected, link(0).GetState());
    // After six pings the silence is 30000 ms, which is not yet too long. This seventh step makes
    // it 35000 ms, and the seventh ping brings the messages to 2 + 7 = 9.
    clock.advance(SnmpAgentInstance::ping_ms);
    ASSERT_TRUE(run_until([&] { return !agents[0].connected(); }));
    EXPECT_TRUE(isPing(agents[0].messages.back())) << "the send that finds the silence goes out";
    EXPECT_EQ(9u, agents[0].messages.size());
    EXPECT_EQ(SnmpAgentInstance::Lost, link(0).GetState());
    EXPECT_EQ(SnmpAgentInstance::Connected, link(1).GetState()) << "the answering agent stays";

    std::string const log = streams.log();
    auto const at = log.find(logName(0) + ": ping timeout !!! now=");
    ASSERT_NE(std::string::npos, at) << log;
    unsigned int now = 0, stamp = 0;
    // Both searches start at the timeout line, so numbers from earlier lines cannot be taken. The
    // added 4 and 7 are the lengths of the two labels.
    std::istringstream(log.substr(log.find("now=", at) + 4)) >> now;
    std::istringstream(log.substr(log.find(" stamp=", at) + 7)) >> stamp;
    EXPECT_EQ(35000u, now - stamp);
    EXPECT_EQ(1, streams.count(logName(0) + ": connection lost, reset snmpagent instance"));

    // Whatever comes while the link is down is lost; the link comes back 10 s later.
    send(SnmpAgentCtrl::gatewayDip, 0, "4");
    run_for(20);
    // One millisecond before the 10 s are over there must still be just the first connect.
    clock.advance(9999);
    run_for(20);
    EXPECT_EQ(1, agents[0].connects());
    clock.advance(1);
    // The listener then holds three names: two from the start and one from the reconnect.
    ASSERT_TRUE(run_until([&] { return agents[0].connects() == 2 && listener.names.size() == 3; }));
    EXPECT_EQ("tavo", listener.names.back());
    EXPECT_EQ(SnmpAgentInstance::Connected, link(0).GetState());
    send(SnmpAgentCtrl::gatewayDip, 0, "5");
    ASSERT_TRUE(received(agents[0], 11));
    // The first update had the numbers 1 and 2, and the lost one used up 3 and 4, so the count
    // goes on with 5. Index 9 is the first message after the nine from before the loss.
    EXPECT_EQ(Strings{"5 gatewayCommon/gatewayDip/0=5"}, setCommands(agents[0].messages[9]));
}

TEST_F(SnmpAgentTest, AnyFrameIsASignOfLife) {
    agents[0].answering = false;
    connectBoth();
    send(SnmpAgentCtrl::gatewayDip, 0, "3");
    ASSERT_TRUE(received(agents[0], 2));
    // Still within the 30 s allowed, so the link is up when the frame arrives.
    clock.advance(25000);
    agents[0].sendRaw("\xff\xff\xff");
    // The clock may move on only after the broken frame has been handled, as the silence is
    // counted from that moment.
    ASSERT_TRUE(run_until([&] { return streams.count(": receive : decode error!") == 1; }));
    EXPECT_EQ(1, streams.count(logName(0) + ": receive : decode error!"));
    clock.advance(10000); // 35 s after the connect, 10 s after the frame
    run_for(20);
    EXPECT_EQ(0, streams.count("ping timeout"));
    EXPECT_EQ(SnmpAgentInstance::Connected, link(0).GetState());

    // Two well-formed messages follow, a ping command and a signal, and only one line about an
    // unknown type may come of them.
    MON::Message command;
    command.set_pdu().select_command().select_ping();
    agents[0].send(command);
    MON::Message signal;
    signal.set_pdu().select_signal().select_snmp_set().set_value("x");
    agents[0].send(signal);
    ASSERT_TRUE(run_until([&] { return streams.count(": receive unknown message type") == 1; }));
    // Lets the second message be handled too, so that a further line would be counted.
    run_for(20);
    EXPECT_EQ(1, streams.count(logName(0) + ": receive unknown message type"));
    // Nothing may follow the one complaint; the 5 is the length of the text searched for, its line
    // end included.
    EXPECT_EQ("", streams.err().substr(streams.err().find("type\n") + 5));
}

// What the agents receive, decoded by the independent codec, gives the values the project's
// codec decoded.
TEST_F(SnmpAgentTest, FramesDecodeAlikeInTheStandardCodec) {
    // Checked before anything is set up, so a machine without Erlang skips the test instead of
    // failing it.
    if (!TestSupport::ErlangInstalled())
        GTEST_SKIP() << "the Erlang asn1 application is not installed";
    connectBoth();
    ctrl.SendTrapsink({"10.0.0.1", "192.168.1.20"});
    send(SnmpAgentCtrl::emPhonePanelSoftVer, 1, "panel 1.2");
    send(SnmpAgentCtrl::gatewayConfigVersion, 0, "4294967295");
    send(SnmpAgentCtrl::sgBootVersion, 0, "u-boot 2009\n");
    MON::SnmpSetCommands commands;
    MON::SnmpSetCommand command;
    // A negative number, an empty value and an object identifier instead of a name exercise forms
    // that the other updates do not have.
    command.set_uniq(-5);
    command.set_value("");
    command.set_id().select_oid("1.3.6.1.4.1.1.0");
    commands.set_commands().push_back(command);
    ctrl.Send(commands);
    // One message for the trap receivers, one for the ready-made command and one for each of the
    // two batches; the step of the clock below adds a ping as the fifth.
    ASSERT_TRUE(received(agents[0], 4));
    clock.advance(SnmpAgentInstance::ping_ms);
    ASSERT_TRUE(received(agents[0], 5));

    TestSupport::TemporaryDirectory dir;
    ASSERT_FALSE(dir.path.empty());
    auto const compiled =
        TestSupport::CompileErlangCodecs(dir.path, MESSAGES_PYTHON, MESSAGES_SOURCE_DIR, {"MON"});
    ASSERT_EQ(0, compiled.status) << compiled.text;
    std::ofstream cases(dir.path + "/cases");
    // Frames and decoded messages are paired by index below, which is valid only if no frame
    // failed to decode.
    ASSERT_EQ(agents[0].frames.size(), agents[0].messages.size());
    for (std::size_t n = 0; n < agents[0].frames.size(); ++n) {
        // Each case is an Erlang tuple of module, type, expected value and list of octets, closed
        // by a full stop as file:consult requires.
        cases << "{'MON', 'Message', " << Messages::Testing::erlangTerm(agents[0].messages[n])
              << ", [";
        std::string const& frame = agents[0].frames[n];
        // The cast to unsigned char comes first: with a signed char the octet 0xff would become a
        // huge number instead of 255.
        for (std::size_t i = 0; i < frame.size(); ++i)
            cases << (i ? "," : "") << static_cast<unsigned>(static_cast<unsigned char>(frame[i]));
        cases << "]}.\n";
    }
    // Flushes the cases to disk before the other process reads them.
    cases.close();
    // A case differs unless decoding gives exactly the expected value. The catch turns a crash of
    // the decoder into such a difference, up to three of them are printed, and the exit status is
    // 1 if there was at least one.
    auto const checked = TestSupport::RunCommand(
        "cd " + dir.path +
        " && erl -noshell -pa . -eval '"
        "{ok, Cases} = file:consult(\"cases\"),"
        "Differ = [{T, catch M:decode(N, list_to_binary(B))} || {M, N, T, B} <- Cases,"
        "          (catch M:decode(N, list_to_binary(B))) =/= {ok, T}],"
        "[io:format(\"~p~n\", [D]) || D <- lists:sublist(Differ, 3)],"
        "io:format(\"~p of ~p differ~n\", [length(Differ), length(Cases)]),"
        "halt(min(length(Differ), 1)).'");
    EXPECT_EQ(0, checked.status) << checked.text;
    // The exit status would also be 0 if no case had been read, so the number of cases is checked
    // as well.
    EXPECT_NE(std::string::npos,
              checked.text.find("0 of " + std::to_string(agents[0].frames.size()) + " differ"))
        << checked.text;
}

} // namespace
