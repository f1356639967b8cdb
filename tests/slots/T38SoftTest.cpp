// The software T.38 slot on the simulated board's transparent MCC channels, with a stand-in
// T.38 program at the daemon's path.
#include "SlotTypes.h"
#include "StandIn.h"

#include "core/ChildWait.h"
#include "slots/T38SoftSlot.h"
#include "slots/VoiceSlot.h"

#include <gmock/gmock.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>

namespace {

using Lines = std::vector<std::string>;
using StandIn::Runs;

// Answers "--num-of-instances" with the file t38.instances and exits; otherwise records its
// run and pid, reads one line of its standard input into t38.input and exits with the code in
// t38.exit. With t38.hang present it hangs instead, after its answer or its record.
char const* const t38 = R"(#!/bin/sh
dir=/var/stand-in
if [ "$1" = --num-of-instances ]; then
    echo $$ > $dir/t38.query.pid
    if [ -e $dir/t38.instances ]; then cat $dir/t38.instances; fi
    if [ -e $dir/t38.hang ]; then exec sleep 30; fi
    exit 0
fi
printf '%s|' "$0" "$@" >> $dir/t38.runs; echo >> $dir/t38.runs
echo $$ > $dir/t38.pid
if [ -e $dir/t38.hang ]; then exec sleep 30; fi
head -n 1 >> $dir/t38.input
exit $(cat $dir/t38.exit 2>/dev/null || echo 0)
)";

// Replaces the file's content and adds no newline. The script tests some of these files just for
// existence, so an empty text is enough to switch t38.hang on.
void Write(std::string const& file, std::string const& text) {
    std::ofstream(StandIn::directory + file) << text;
}
// A file that does not exist reads as an empty string, the same as an empty one.
std::string Read(std::string const& file) {
    std::ifstream in(StandIn::directory + file);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
// Gives 0 while the file is missing or still empty, which happens for a moment because the shell
// creates the file before echo fills it.
int Pid(std::string const& file) {
    int pid = 0;
    std::ifstream(StandIn::directory + file) >> pid;
    return pid;
}
// Gone, and reaped by whoever waits for it.
bool Gone(int pid) {
    // Signal 0 delivers nothing and just probes the pid. A process that has exited but has not
    // been waited for still counts as existing, so ESRCH proves that it was reaped as well. The
    // check for a positive pid matters because kill with 0 addresses the caller's own process
    // group.
    return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

TERM::HostAddress Address(std::string const& iaddr, int port) {
    TERM::HostAddress address;
    address.set_iaddr(iaddr);
    address.set_port(port);
    return address;
}

// The two ports and the sizes are all different numbers, so a test can tell which one ended up
// where: 4000 and 5000 return in the program's arguments, 160, 2 and 3 in the channel allocation.
LGCP::CreateParams T38(std::vector<std::string> const& args,
                       std::string const& remote = "10.1.2.3") {
    LGCP::CreateParams params;
    LGCP::T38Soft& t38 = params.select_t38soft();
    t38.set_dhost(Address(remote, 4000));
    t38.set_shost(Address("10.9.9.9", 5000));
    t38.set_rx_packet_size(160);
    t38.set_rx_threshold(2);
    t38.set_tx_threshold(3);
    for (std::string const& arg : args)
        t38.set_args().push_back(ASN1::IA5String(arg));
    return params;
}

class T38SoftTest : public SlotTypeTest {
protected:
    void SetUp() override {
        // Clearing comes first, since control files such as t38.hang left by an earlier test would
        // change how the program behaves in this one.
        StandIn::Clear();
        StandIn::Install(T38SoftFactory::program, t38);
        ChildWait::Activate();
        // The bound is static and one test raises it, so it is set again before each test.
        T38SoftFactory::queryBound = 1000;
        // The base SetUp does not create this factory, so it is made here, before the link to the
        // controller is set up.
        T38SoftFactory::instance();
        SlotTypeTest::SetUp();
    }

    // Creates the slot; the answer and signals in brief.
    Lines CreateT38(std::vector<std::string> const& args = {"one", "two"}) {
        return Brief(Create(slot, T38(args)));
    }
    // Waits for the pid as well as the run. The script writes its run record first and the pid
    // after it, so once the pid is readable the line of arguments is complete.
    bool WaitRun() {
        return WaitFor([] { return !Runs("t38").empty() && Pid("t38.pid") > 0; }, 5000);
    }

    // Expected messages spell this number out, as "2 transmitter active" and as "02:" in the log,
    // and have to change along with it.
    static constexpr unsigned int slot = 2;
};

TEST_F(T38SoftTest, TheProgramStartsWithTheRemoteAndTheControllersArguments) {
    // Keeps the program alive, so no abort from its exit can mix with the messages of the create.
    Write("t38.hang", "");
    Lines const created = CreateT38();
    int const number = NewestChannel();
    EXPECT_EQ((Lines{"success", "2 transmitter active " + std::to_string(number),
                     "2 receiver active " + std::to_string(number)}),
              created);
    ASSERT_TRUE(WaitRun());
    EXPECT_EQ("/usr/local/sbin/t38|--child|--remote|10.1.2.3/4000/5000|one|two|", Runs("t38")[0]);
    std::string const logged = log.str();
    for (char const* line :
         {"t38soft: args for run t38 daemon:\n", "t38soft: arg[0]=/usr/local/sbin/t38\n",
          "t38soft: arg[3]=10.1.2.3/4000/5000\n", "t38soft: arg[5]=two\n"})
        EXPECT_NE(std::string::npos, logged.find(line)) << line;
    EXPECT_NE(std::string::npos,
              logged.find("t38soft: t38 daemon[" + std::to_string(Pid("t38.pid")) +
                          "] successfully started"));
}

TEST_F(T38SoftTest, AtMostThirtyOneArgumentsReachTheProgram) {
    Write("t38.hang", "");
    std::vector<std::string> args;
    for (int i = 0; i < 40; ++i)
        args.push_back("a" + std::to_string(i));
    ASSERT_EQ("success", CreateT38(args).at(0));
    ASSERT_TRUE(WaitRun());
    std::string const run = Runs("t38")[0];
    // The limit counts the program path too: path, --child, --remote and the address make 4, which
    // leaves 27 of the 40 given, a0 to a26. Each argument adds one '|', hence 31.
    EXPECT_EQ(31, std::count(run.begin(), run.end(), '|'));
    EXPECT_NE(std::string::npos, run.find("|a26|"));
    EXPECT_EQ(std::string::npos, run.find("|a27|"));
}

TEST_F(T38SoftTest, TheChannelIsAllocatedWithTheControllersSizesAndOpenedBlocking) {
    Write("t38.hang", "");
    // Empties the log so that the create's own open is the first entry.
    board::sim::Simulator::instance().clearRequests();
    ASSERT_EQ("success", CreateT38().at(0));
    std::vector<board::sim::Request> const asked =
        board::sim::Simulator::instance().requests(board::sim::Mcc::node);
    // Fatal, because the lines below index the first two requests.
    ASSERT_LE(2u, asked.size());
    EXPECT_EQ("open", asked[0].name);
    // The flags must equal O_RDWR exactly; an added O_NONBLOCK would make the program's reads
    // return at once instead of waiting for data.
    EXPECT_EQ(static_cast<unsigned long>(O_RDWR), asked[0].value);
    EXPECT_EQ("MCC_ALLOCATE", asked[1].name);
    auto const allocate = asked[1].record<board::mcc_allocate>();
    // The 160, 2 and 3 are the receive size and the receive and transmit thresholds that T38() put
    // into the create.
    EXPECT_EQ((std::vector<int>{2, 160, 0, 2, 3}),
              (std::vector<int>{allocate.type, allocate.rx_size, allocate.reserved,
                                allocate.rx_threshold, allocate.tx_threshold}));
}

TEST_F(T38SoftTest, TheProgramReadsTheChannelAndItsExitIsReported) {
    Write("t38.exit", "3");
    ASSERT_EQ("success", CreateT38().at(0));
    // The program's head waits for a line on its standard input, which is the channel. This line
    // lets it finish and exit with the 3 from t38.exit.
    ASSERT_TRUE(mcc().receive(NewestChannel(), {'f', 'a', 'x', '\n'}));
    // The abort carries the raw wait status, in which the exit code sits in the second byte: 3 *
    // 256 = 768.
    EXPECT_THAT(Until("abort 768"), testing::Contains("abort 768"));
    EXPECT_EQ("fax\n", Read("t38.input"));
    EXPECT_NE(std::string::npos, log.str().find("02:t38 soft: t38 daemon terminated with code=3"));
    // The slot stays until destroyed, and then signals nobody.
    EXPECT_EQ("success", DestroySlot(slot));
    EXPECT_TRUE(controller->ExpectSilence(200));
}

TEST_F(T38SoftTest, AProgramKilledBySignalReportsTheSignal) {
    Write("t38.hang", "");
    ASSERT_EQ("success", CreateT38().at(0));
    // Needed before the kill: without it Pid could still give 0, and kill would then hit the
    // test's own process group.
    ASSERT_TRUE(WaitRun());
    ::kill(Pid("t38.pid"), SIGKILL);
    // A death by signal puts the signal number in the low bits of the wait status, so SIGKILL
    // reads as 9 and not as 9 * 256.
    EXPECT_THAT(Until("abort 9"), testing::Contains("abort 9"));
    EXPECT_NE(std::string::npos, log.str().find("02:t38 soft: t38 daemon terminated by signal=9"));
}

TEST_F(T38SoftTest, AProgramThatCannotBeRunEndsWithCode237) {
    StandIn::Install(T38SoftFactory::program, t38, 0644);
    // With no execute permission the program fails at its start, so the abort may already be among
    // the signals that CreateT38 gathered. UpTo looks there first and waits for more messages only
    // if it is absent.
    EXPECT_THAT(UpTo(CreateT38(), "abort 60672"), testing::Contains("abort 60672")); // 237 * 256
    EXPECT_NE(std::string::npos, log.str().find("t38 daemon terminated with code=237"));
}

TEST_F(T38SoftTest, DestroyTerminatesTheProgramAndFreesTheChannel) {
    Write("t38.hang", "");
    ASSERT_EQ("success", CreateT38().at(0));
    ASSERT_TRUE(WaitRun());
    int const pid = Pid("t38.pid");
    EXPECT_EQ("success", DestroySlot(slot));
    // Polled, since the answer to the destroy does not have to mean that the program has been
    // reaped or its channel closed yet.
    EXPECT_TRUE(WaitFor([pid] { return Gone(pid); }, 5000));
    EXPECT_TRUE(WaitFor([] { return mcc().channels().empty(); }, 5000));
    // The program's death is not signalled for a slot that the controller has destroyed itself.
    EXPECT_TRUE(controller->ExpectSilence(200));
}

TEST_F(T38SoftTest, ARemoteThatIsNotADottedQuadRefusesTheCreate) {
    for (std::string const& remote :
         {std::string("fax.example"), std::string(200, '1'), std::string("1.2.3.4\0x", 9)}) {
        TestSupport::StreamCapture lines(std::cerr);
        EXPECT_EQ((Lines{"error " + std::to_string(insufficient)}),
                  Brief(Create(slot, T38({}, remote))));
        // Position 0 means that the complaint is the first thing written to the error stream.
        EXPECT_EQ(0u, lines.str().find("t38soft: T38SoftFactory::INewSlot - bad remote address"));
    }
    EXPECT_TRUE(Runs("t38").empty());
    EXPECT_TRUE(mcc().channels().empty());
}

TEST_F(T38SoftTest, AChannelThatCannotBeHadRefusesTheCreate) {
    // One step of getting a channel that is made to fail. A request of 0 stands for the open
    // itself; the line ends with the error number in brackets.
    struct Case {
        unsigned long request;
        int error;
        std::string line;
    };
    for (Case const& c :
         {Case{0, ENOENT, "t38soft: T38SoftFactory::INewSlot - FAIL to open </dev/mcc/ctl> [2]"},
          Case{board::MCC_ALLOCATE, ENOSPC,
               "t38soft: T38SoftFactory::INewSlot - FAIL to ioctl MCC_ALLOCATE [28]"},
          Case{board::MCC_TIMESLOT, EIO,
               "t38soft: T38SoftFactory::INewSlot - FAIL to ioctl MCC_TIMESLOT [5]"}}) {
        TestSupport::StreamCapture lines(std::cerr);
        if (c.request == 0)
            mcc().failOpen(c.error);
        else
            mcc().failRequest(c.request, c.error);
        EXPECT_EQ((Lines{"error " + std::to_string(insufficient)}), CreateT38());
        EXPECT_EQ(c.line + "\n", lines.str());
        // An error of 0 takes the injected fault back, so that it does not carry over into the
        // next case.
        mcc().failOpen(0);
        mcc().failRequest(c.request, 0);
    }
    EXPECT_TRUE(Runs("t38").empty());
    // Matters most for MCC_TIMESLOT, which comes after a successful allocation: the channel
    // already obtained must be given back.
    EXPECT_TRUE(mcc().channels().empty());
}

// --- the instance count ---

TEST_F(T38SoftTest, TheQueryReportsTheProgramsFirstLine) {
    struct Case {
        char const* output; // null: prints nothing
        int count;
    };
    // The count is the leading number of the first line, so "12 instances" gives 12 and text
    // without a number gives 0. A "4" ended by end of file instead of a newline counts too.
    for (Case const& c : {Case{"4\n", 4}, Case{"12 instances\nmore\n", 12}, Case{"4", 4},
                          Case{"none\n", 0}, Case{"\n", 0}, Case{nullptr, 0}}) {
        ::unlink("/var/stand-in/t38.instances");
        if (c.output)
            Write("t38.instances", c.output);
        LGCP::Resources resources;
        T38SoftFactory::instance().Query(resources);
        EXPECT_EQ(c.count, resources.get_t38_instances().getValue()) << (c.output ? c.output : "");
        // The query must have reaped its child by the time it returns, so there is no waiting
        // here.
        EXPECT_TRUE(Gone(Pid("t38.query.pid")));
    }
    // The log spans all six cases. The message comes once, for the program that printed nothing;
    // "none" and the empty line give 0 without it.
    EXPECT_EQ(1u, Count(log.str(), "t38: can't detect T38 resources\n"));
}

TEST_F(T38SoftTest, TheQueryGivesUpOnAProgramThatHangs) {
    // Long enough for a started program to print on a loaded machine.
    T38SoftFactory::queryBound = 2000;
    Write("t38.hang", "");
    struct Case {
        char const* output;
        int count;
    };
    // The hang follows the output, so a count that was printed is still used: "7" gives 7 although
    // the program does not exit.
    for (Case const& c : {Case{nullptr, 0}, Case{"7\n", 7}}) {
        ::unlink("/var/stand-in/t38.instances");
        if (c.output)
            Write("t38.instances", c.output);
        auto const start = std::chrono::steady_clock::now();
        EXPECT_EQ(c.count, T38SoftFactory::instance().QueryNumOfInstances());
        // Far below the program's own 30 s.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        // Giving up includes ending the program and reaping it, not just ceasing to read from it.
        EXPECT_TRUE(Gone(Pid("t38.query.pid")));
    }
    // Once for the silent program; the one that printed 7 adds no message.
    EXPECT_EQ(1u, Count(log.str(), "t38: can't detect T38 resources\n"));
}

TEST_F(T38SoftTest, TheQueryOfAMissingProgramGivesZero) {
    ::unlink(T38SoftFactory::program);
    EXPECT_EQ(0, T38SoftFactory::instance().QueryNumOfInstances());
    EXPECT_NE(std::string::npos, log.str().find("t38: can't detect T38 resources"));
}

TEST_F(T38SoftTest, TheQueryLeavesOtherChildrenToTheirWaiters) {
    Write("t38.exit", "3");
    ASSERT_EQ("success", CreateT38().at(0));
    ASSERT_TRUE(WaitRun());
    Write("t38.instances", "4\n");
    // Lets the slot's program exit just before the query, so that the query waits for its own
    // child while another one ends. A wait for any child could swallow the status 768, and the
    // abort below would not arrive.
    ASSERT_TRUE(mcc().receive(NewestChannel(), {'x', '\n'}));
    EXPECT_EQ(4, T38SoftFactory::instance().QueryNumOfInstances());
    EXPECT_THAT(Until("abort 768"), testing::Contains("abort 768"));
}

// --- the controller goes ---

TEST_F(T38SoftTest, WhenTheControllerGoesEverySlotGoesAndTheChannelsAreFreed) {
    Write("t38.hang", "");
    // Not among the factories that SetUp creates, and needed for the player and the recorder
    // below.
    VoiceFactory::instance();
    ASSERT_EQ("success", CreateT38().at(0));
    ASSERT_TRUE(WaitRun());
    int const pid = Pid("t38.pid");
    LGCP::CreateParams player;
    LGCP::PlayerParams_file& file = player.select_voice().select_player().select_file();
    file.set_name().push_back(ASN1::IA5String("a"));
    file.set_repeat(0);
    ASSERT_EQ("success", Brief(Create(3, player)).at(0));
    LGCP::CreateParams recorder;
    recorder.select_voice().select_record(Address("127.0.0.1", 1));
    ASSERT_EQ("success", Brief(Create(4, recorder)).at(0));
    // One channel for each of the three slots, which shows that the empty list at the end is a
    // real change.
    ASSERT_EQ(3u, mcc().channels().size());

    // Drops the controller's end of the link without destroying any slot first. From here on the
    // test can look only at the daemon's side.
    controller.reset();
    EXPECT_TRUE(WaitFor([pid] { return Gone(pid); }, 5000));
    EXPECT_TRUE(WaitFor([] { return mcc().channels().empty(); }, 5000));
    EXPECT_TRUE(T38SoftFactory::instance().GetSlots().empty());
    EXPECT_TRUE(VoiceFactory::instance().GetSlots().empty());
}

} // namespace
