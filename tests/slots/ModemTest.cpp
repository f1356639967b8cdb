// Modem slots against the simulated modems and interfaces, stand-in programs at the daemon's
// paths (in the test's own /usr/local) and a stand-in authentication helper on loopback.
#include "SlotTypes.h"
#include "StandIn.h"

#include "board/simulated/Interfaces.h"
#include "board/simulated/Mctl.h"
#include "core/ChildWait.h"
#include "core/Time.h"
#include "slots/AuthClient.h"
#include "slots/DspModemSlot.h"
#include "slots/HdlcModemSlot.h"
#include "slots/ModemFactory.h"
#include "tests/net/Loop.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace {

using Lines = std::vector<std::string>;
using Bytes = std::vector<unsigned char>;

// Each run appends its arguments as one line, joined by '|', in one write: runs may overlap.
char const* const pppd = R"(#!/bin/sh
line=$(printf '%s|' "$0" "$@"); printf '%s\n' "$line" >> /var/stand-in/pppd.runs
echo $$ > /var/stand-in/pppd.pid
if [ -e /var/stand-in/pppd.deaf ]; then trap '' HUP; else trap 'exit 0' HUP; fi
while :; do sleep 0.02; done
)";
// Waits for its go, then exits with the page count.
char const* const faxTransfer = R"(#!/bin/sh
line=$(printf '%s|' "$0" "$@"); printf '%s\n' "$line" >> /var/stand-in/fax.runs
while [ ! -e /var/stand-in/fax.go ]; do sleep 0.02; done
exit 3
)";
// Writes the image it is told to.
char const* const faxReceiver = R"(#!/bin/sh
line=$(printf '%s|' "$0" "$@"); printf '%s\n' "$line" >> /var/stand-in/receiver.runs
echo "image of $$" > "$4"
)";

using StandIn::Install;
using StandIn::Runs;

// The caller's number ends up on the daemon's command line as "remotenumber" and its value, so the
// default lets a test recognise its own call; an empty cid drops both words.
TERM::ModemParams Modem(std::string const& cid = "5551234") {
    TERM::ModemParams params;
    params.set_cid(cid);
    params.set_cdid("");
    return params;
}

LGCP::CreateParams ModemCreate(TERM::ModemParams const& modem) {
    LGCP::CreateParams params;
    params.select_modem(modem);
    return params;
}

// Serialises each word high octet first, the order the helper's link uses: 140 becomes 0, 0, 0,
// 140.
Bytes Words(std::vector<std::uint32_t> const& words) {
    Bytes bytes;
    for (std::uint32_t w : words)
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<unsigned char>(w >> shift));
    return bytes;
}

// Builds a request of 140 octets: three header words (length, type 1, session), the name from
// octet 12 and the password from octet 76. That leaves 64 octets for each, 12 + 64 = 76 and 76 +
// 64 = 140. The resize fills with zeros, so shorter strings end in a zero. Nothing here checks the
// lengths: a longer name would be overwritten by the password, and a longer password would run
// past the record.
Bytes AuthRequest(std::uint32_t session, std::string const& user, std::string const& password) {
    Bytes record = Words({140, 1, session});
    record.resize(140);
    std::copy(user.begin(), user.end(), record.begin() + 12);
    std::copy(password.begin(), password.end(), record.begin() + 76);
    return record;
}

// The authentication helper's end of the link, served from the test's loop.
class Helper {
public:
    // Connects to the daemon's port in the same thread that later runs the daemon's loop. This
    // does not deadlock, because the kernel completes a loopback connection from the listen queue
    // before anyone accepts it. For the same reason a true connected does not mean the daemon has
    // accepted yet; a test that depends on that runs the loop first, through Take.
    Helper() : fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(ModemFactory::authPort);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Helper() { ::close(fd); }
    // MSG_NOSIGNAL turns a send on a link the daemon has already dropped into an error return;
    // without it SIGPIPE would end the whole test program.
    void Send(Bytes const& bytes) { ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // What has arrived, after the loop ran for ms; closed once the daemon hung up.
    Bytes Take(unsigned int ms = 300) {
        // The condition is never true, so the loop runs for the full time. The daemon's end is
        // served by this loop alone, and data would otherwise stay unread or unsent.
        TestSupport::Controller::RunLoopUntil([] { return false; }, ms);
        Bytes got;
        unsigned char buffer[1024];
        for (;;) {
            // Reads until the socket is empty without blocking. EAGAIN means nothing more for now,
            // while 0 is an orderly close and other errors count as a hang-up too.
            ssize_t const n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN))
                closed = true; // a hang-up with unread data resets the connection
            if (n <= 0)
                break;
            got.insert(got.end(), buffer, buffer + n);
        }
        return got;
    }

    int fd;
    bool connected = false;
    // Set by Take alone and never cleared, so it must be read after a Take that gave the daemon
    // time to hang up.
    bool closed = false;
};

class ModemTest : public SlotTypeTest {
protected:
    // The programs are put in place before any slot exists, since a join may start one at once.
    void SetUp() override {
        ::mkdir("/usr/local/sbin", 0755);
        ::mkdir("/usr/local/bin", 0755);
        Install("/usr/local/sbin/pppd", pppd);
        Install("/usr/local/sbin/fax", faxTransfer);
        Install("/usr/local/bin/fax", faxReceiver);
        ChildWait::Activate();
        // A static value shared by all tests; one test shortens it, so it is set again before each
        // one.
        ModemSlot::terminateDelay = 5000;
        ModemFactory::instance();
        SlotTypeTest::SetUp();
        ASSERT_EQ("success", Brief(Create(1, Trunk(0, 5))).front());
    }

    static board::sim::Mctl& mctl() {
        return board::sim::Simulator::instance().device<board::sim::Mctl>();
    }
    // Joins the trunk slot 1 to the slot; the answer, then the signals around it.
    Lines Join(unsigned int slot) { return SlotTypeTest::Join(1, slot); }
    // The programs are separate processes and write their line some time after the join is
    // answered, so tests wait for the line before reading it. More runs than asked for also
    // satisfy the wait.
    bool WaitRuns(std::string const& program, std::size_t count, unsigned int ms = 3000) {
        return WaitFor([&] { return Runs(program).size() >= count; }, ms);
    }
    // The modemProceeding and abort signals within the time, as text.
    Lines ModemSignals(unsigned int ms = 500) {
        Lines got;
        // The time limit applies to each message anew: collecting ends after ms of silence, not ms
        // after the call. Messages of other kinds are skipped, but they restart the wait as well.
        while (auto message = controller->Receive(ms)) {
            if (!message->get_pdu().signal_isSelected())
                continue;
            LGCP::Signal const& signal = message->get_pdu().get_signal();
            if (signal.abort_isSelected()) {
                got.push_back("abort " + std::to_string(signal.get_abort().getValue()));
            } else if (signal.modemProceeding_isSelected()) {
                TERM::ModemProceeding const& p = signal.get_modemProceeding();
                if (p.auth_isSelected()) {
                    got.push_back("auth " + std::string(p.get_auth().get_username()) + "/" +
                                  std::string(p.get_auth().get_password()));
                } else {
                    TERM::MdmAccounting const& a = p.get_acct();
                    std::ostringstream text;
                    // Prints the low halves of the counters only, which is enough for the small
                    // values used here.
                    text << "acct out " << a.get_octetsOut().get_low().getValue() << " in "
                         << a.get_octetsIn().get_low().getValue() << " time "
                         << a.get_time().get_low().getValue();
                    got.push_back(text.str());
                }
            }
        }
        return got;
    }
    // Whether the last point-to-point daemon started is still running.
    static bool DaemonAlive() {
        // Stays 0 when no daemon has written its pid file; there is no /proc/0/status, so the
        // answer is then false.
        int pid = 0;
        std::ifstream("/var/stand-in/pppd.pid") >> pid;
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);) {
            // A killed child keeps its /proc entry in state Z until its parent has waited for it.
            // It no longer runs, so it counts as ended.
            if (line.rfind("State:", 0) == 0)
                return line.find('Z') == std::string::npos;
        }
        return false;
    }
    static LGCP::Command Destroy() {
        LGCP::Command command;
        command.select_destroy();
        return command;
    }
};

TEST_F(ModemTest, AnAnsweringModemJoinedToATrunkRunsThePointToPointDaemon) {
    EXPECT_EQ("success", Brief(Create(2, ModemCreate(Modem()))).front());
    EXPECT_EQ((Lines{"success", "2 transmitter active 6144", "2 receiver active 6144"}), Join(2));
    board::sim::Mctl::Modem const& modem = mctl().modem(0);
    EXPECT_TRUE(mctl().allocated(0));
    EXPECT_TRUE(modem.dmpReset);
    EXPECT_EQ(Lines{"MCTL_ANSWER"}, modem.calls);
    ASSERT_TRUE(WaitRuns("pppd", 1));
    EXPECT_EQ("/usr/local/sbin/pppd|file|/usr/local/etc/ppp/aoptions|/dev/mdm0|remotenumber|"
              "5551234|",
              Runs("pppd")[0]);
    EXPECT_NE(std::string::npos, log.str().find("02:dsp-modem: pppd executed cid=\"5551234\""));

    // The other direction: no second set-up, no second daemon.
    EXPECT_EQ("success", Brief(ConnectSlots(2, 1).answer));
    // Still the single MCTL_ANSWER of the first join; a repeated set-up would have added a call to
    // the same modem, and a second allocation would show on modem 1.
    EXPECT_EQ(1u, mctl().modem(0).calls.size());
    EXPECT_FALSE(mctl().allocated(1));
}

// One case of the command line test: change edits the default parameters before the slot is
// created, call is the one request the modem must see, and run is the complete argument line,
// program path first and '|' after each word.
struct Arguments {
    char const* name;
    std::function<void(TERM::ModemParams&)> change;
    char const* call;
    std::string run;
};

// Found by googletest through the argument's namespace; it gives failure messages the case's name
// in place of a dump of the struct's bytes.
void PrintTo(Arguments const& a, std::ostream* os) {
    *os << a.name;
}

class ModemArguments : public ModemTest, public testing::WithParamInterface<Arguments> {};

TEST_P(ModemArguments, GiveTheDaemonItsCommandLine) {
    TERM::ModemParams params = Modem();
    GetParam().change(params);
    ASSERT_EQ("success", Brief(Create(2, ModemCreate(params))).front());
    Join(2);
    // Compares the whole list, so an extra call to the modem fails the case as well as a wrong
    // one.
    EXPECT_EQ(Lines{GetParam().call}, mctl().modem(0).calls);
    ASSERT_TRUE(WaitRuns("pppd", 1));
    EXPECT_EQ(GetParam().run, Runs("pppd")[0]);
}

// The line expected when 70 arguments are given: a0 to a61 are kept and a62 to a69 are cut, which
// makes 63 words with the program's path. The usual options file and device are absent, because
// given arguments replace them.
std::string SeventyArguments() {
    std::string run = "/usr/local/sbin/pppd|";
    for (int i = 0; i < 62; ++i)
        run += "a" + std::to_string(i) + "|";
    return run;
}

// The cases differ from the default in one respect each. Without a cid the line ends after the
// device; originating changes aoptions to coptions and the modem's call to MCTL_ORIGINATE;
// explicit arguments take the place of everything after the program's path.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModemArguments,
    testing::Values(
        Arguments{"EmptyCid", [](TERM::ModemParams& p) { p.set_cid(""); }, "MCTL_ANSWER",
                  "/usr/local/sbin/pppd|file|/usr/local/etc/ppp/aoptions|/dev/mdm0|"},
        Arguments{"Originate", [](TERM::ModemParams& p) { p.set_originate(); }, "MCTL_ORIGINATE",
                  "/usr/local/sbin/pppd|file|/usr/local/etc/ppp/coptions|/dev/mdm0|remotenumber|"
                  "5551234|"},
        Arguments{"SeventyExecArgs",
                  [](TERM::ModemParams& p) {
                      // 70 is chosen to exceed the 62 that fit, so the case covers the cut as well
                      // as the copying.
                      for (int i = 0; i < 70; ++i)
                          p.set_execargs().push_back(ASN1::IA5String("a" + std::to_string(i)));
                  },
                  "MCTL_ANSWER", SeventyArguments()}),
    [](testing::TestParamInfo<Arguments> const& info) { return info.param.name; });

TEST_F(ModemTest, ModeMaskAndParametersGoToTheModem) {
    TERM::ModemParams params = Modem();
    // Two modes are asked for, yet the mask expected below is the 7BIT bit alone: V120 adds
    // nothing to it.
    params.set_ddm().push_back(TERM::DigitalDataModeEnum(TERM::DigitalDataModeEnum::ddmV120));
    params.set_ddm().push_back(TERM::DigitalDataModeEnum(TERM::DigitalDataModeEnum::ddm7BIT));
    TERM::DDModemParam dmp;
    dmp.set_offset(7);
    dmp.set_value(42);
    params.set_dmp().push_back(dmp);
    ASSERT_EQ("success", Brief(Create(2, ModemCreate(params))).front());
    Join(2);
    EXPECT_EQ(board::MCTL_DDM_7BIT, mctl().modem(0).ddm);
    // The parameter's offset is the key and its value the entry, so 7 maps to 42; comparing the
    // whole map also shows that no other offset was written.
    EXPECT_EQ((std::map<int, int>{{7, 42}}), mctl().modem(0).dmp);
}

TEST_F(ModemTest, WithoutAFreeModemTheJoinAbortsAndTheNextJoinTriesAgain) {
    // Slots 2 to 5 take all four simulated modems, one at each join.
    for (unsigned int slot = 2; slot < 6; ++slot) {
        ASSERT_EQ("success", Brief(Create(slot, ModemCreate(Modem()))).front());
        ASSERT_EQ("success", Join(slot).front());
    }
    // Creating a fifth modem slot still succeeds, because a modem is taken at the join and not at
    // the creation.
    ASSERT_EQ("success", Brief(Create(6, ModemCreate(Modem()))).front());
    // Without a modem there is no channel to join.
    Reply const reply = ConnectSlots(1, 6);
    EXPECT_EQ("error " + std::to_string(connectFail), Brief(reply.answer));
    // The abort, with EBUSY as its cause, must come before the error answer, and it must be the
    // only signal there.
    ASSERT_EQ(1u, reply.before.size());
    EXPECT_EQ(EBUSY, reply.before[0].get_pdu().get_signal().get_abort().getValue());
    EXPECT_NE(std::string::npos, errors.str().find("06:dsp-modem: insufficient resources : "));

    // Gives one modem back. Slot 6 is then joined as it stands, without being created anew, so the
    // failed attempt must have left it able to try again.
    Answer(5, Destroy());
    ASSERT_EQ("success", Brief(ConnectSlots(6, 1).answer));
    // Four runs come from slots 2 to 5 and the fifth from slot 6. The exact count also shows that
    // the failed join started no program.
    EXPECT_TRUE(WaitFor([] { return Runs("pppd").size() == 5; }, 3000));
}

TEST_F(ModemTest, DestroyHangsUpTheDaemonAndAnswersWhenItEnds) {
    ASSERT_EQ("success", Brief(Create(2, ModemCreate(Modem()))).front());
    Join(2);
    ASSERT_TRUE(WaitRuns("pppd", 1));
    // The bound of 4000 ms lies below the 5000 ms grace set in SetUp, so an answer that merely
    // waited for the grace to run out would fail.
    auto const started = std::chrono::steady_clock::now();
    EXPECT_EQ((Lines{"success"}), Answer(2, Destroy()));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(4000));
    EXPECT_NE(std::string::npos, errors.str().find("02:dsp-modem: sent HUP to pppd."));
    EXPECT_EQ(std::string::npos, errors.str().find("killing"));
    EXPECT_NE(std::string::npos, log.str().find("pppd terminated with code 0"));
    EXPECT_FALSE(mctl().allocated(0));
}

TEST_F(ModemTest, ADaemonDeafToTheHangUpIsKilledAfterTheGrace) {
    // Shortens the wait between hang-up and kill, so that the test need not sit through the usual
    // 5000 ms.
    ModemSlot::terminateDelay = 300;
    std::ofstream("/var/stand-in/pppd.deaf");
    ASSERT_EQ("success", Brief(Create(2, ModemCreate(Modem()))).front());
    Join(2);
    ASSERT_TRUE(WaitRuns("pppd", 1));
    // The destroy succeeds even though the daemon had to be killed; only the error log tells the
    // two endings apart.
    EXPECT_EQ((Lines{"success"}), Answer(2, Destroy()));
    EXPECT_NE(std::string::npos, errors.str().find("pppd terminate timeout!"));
    EXPECT_NE(std::string::npos, errors.str().find("pppd isn't terminated, killing ..."));
    EXPECT_TRUE(WaitFor([] { return !DaemonAlive(); }, 2000));
}

TEST_F(ModemTest, AfterAControllerLossNoDaemonStaysRunning) {
    std::ofstream("/var/stand-in/pppd.deaf");
    ASSERT_EQ("success", Brief(Create(2, ModemCreate(Modem()))).front());
    Join(2);
    ASSERT_TRUE(WaitRuns("pppd", 1));
    // Closes the controller's connection. The daemon ignores HUP here, so a hang-up alone would
    // leave it running.
    controller.reset();
    // 4000 ms is less than the 5000 ms grace in force, so the daemon has to be gone without that
    // grace being waited out.
    EXPECT_TRUE(WaitFor([] { return !DaemonAlive(); }, 4000));
}

TEST_F(ModemTest, TheHelpersRecordsBecomeSignalsAndActivationBecomesRecords) {
    ASSERT_EQ("success", Brief(Create(2, ModemCreate(Modem()))).front());
    Join(2);
    Helper helper;
    ASSERT_TRUE(helper.connected);
    // Besides raising the signal, this record ties the connection to session 0. The activation
    // further down needs that tie to find where its records go.
    helper.Send(AuthRequest(0, "alice", "secret"));
    EXPECT_EQ((Lines{"auth alice/secret"}), ModemSignals());
    // The password travels to the controller in the signal but must not show up in either log.
    EXPECT_EQ(std::string::npos, (log.str() + errors.str()).find("secret"));

    LGCP::Command activate;
    TERM::ModemUserParameters& user = activate.select_activate().select_modem();
    user.set_remoteAddr("10.1.2.3");
    user.set_netmask("255.255.255.255");
    user.set_gateway("10.1.2.1");
    user.set_dns("");
    user.set_mtu(1500);
    EXPECT_EQ((Lines{"success"}), Answer(2, activate));
    // Two records sent back to back. The first is 16 octets of type 2 for session 0, with a last
    // word of 1. The second is 36 octets of type 3: four header words, then remote address,
    // netmask, gateway and dns at four octets each, then the MTU, so 16 + 16 + 4 = 36. The empty
    // dns is sent as 255.255.255.255.
    Bytes expected = Words({16, 2, 0, 1, 36, 3, 0, 0});
    for (unsigned char b : {10, 1, 2, 3, 255, 255, 255, 255, 10, 1, 2, 1, 255, 255, 255, 255})
        expected.push_back(b);
    Bytes const mtu = Words({1500});
    expected.insert(expected.end(), mtu.begin(), mtu.end());
    EXPECT_EQ(expected, helper.Take());

    // A 64 octet record, 16 words, of type 4 for session 0. The counters are pairs of words, high
    // half first: 0, 1000 is the octets out and 0, 2000 the octets in. The time, 3600, is a single
    // word.
    Bytes acct = Words({64, 4, 0, 0, 0, 0, 0, 1000, 0, 2000, 0, 10, 0, 20, 3600, 0});
    // In pieces, then two records in one segment.
    helper.Send(Bytes(acct.begin(), acct.begin() + 2));
    // Running the loop between the sends makes the daemon read each piece by itself. The first
    // piece ends after two octets, inside the length word, and the second after 30, inside the
    // body.
    helper.Take(50);
    helper.Send(Bytes(acct.begin() + 2, acct.begin() + 30));
    helper.Take(50);
    helper.Send(Bytes(acct.begin() + 30, acct.end()));
    Bytes two = acct;
    two.insert(two.end(), acct.begin(), acct.end());
    helper.Send(two);
    // One record put together from three pieces and two split from one block, each giving exactly
    // one signal.
    EXPECT_EQ((Lines{"acct out 1000 in 2000 time 3600", "acct out 1000 in 2000 time 3600",
                     "acct out 1000 in 2000 time 3600"}),
              ModemSignals());
}

TEST_F(ModemTest, AnActivationWithABadAddressSendsNothing) {
    ASSERT_EQ("success", Brief(Create(2, ModemCreate(Modem()))).front());
    Join(2);
    Helper helper;
    // Ties the connection to session 0 first, so that the failure below comes from the address and
    // not from a missing session.
    helper.Send(AuthRequest(0, "bob", "pw"));
    ModemSignals();
    LGCP::Command activate;
    TERM::ModemUserParameters& user = activate.select_activate().select_modem();
    // Three parts in place of four, which must be refused.
    user.set_remoteAddr("10.1.2");
    user.set_netmask("255.255.255.0");
    user.set_gateway("");
    user.set_dns("");
    user.set_mtu(1500);
    EXPECT_NE("success", Answer(2, activate).front());
    // Nothing at all may go out, not even the first of the two records: the address has to be
    // checked before anything is sent.
    EXPECT_TRUE(helper.Take().empty());

    // An activation that carries no modem parameters is answered as unsupported, unlike one with
    // bad values.
    LGCP::Command other;
    other.select_activate().select_empty();
    EXPECT_EQ((Lines{"error " + std::to_string(unsupported)}), Answer(2, other));
    EXPECT_NE(std::string::npos, errors.str().find("modem's activation requests parameter."));
}

TEST_F(ModemTest, RepliesReachOnlyAConnectionThatSpokeForTheirSession) {
    ASSERT_EQ("success", Brief(Create(2, ModemCreate(Modem()))).front());
    Join(2);
    Helper silent;
    ASSERT_TRUE(silent.connected);
    // Lets the daemon accept the connection, so that it is open and known but has sent no record
    // naming a session.
    silent.Take(100);
    LGCP::Command activate;
    TERM::ModemUserParameters& user = activate.select_activate().select_modem();
    user.set_remoteAddr("10.0.0.2");
    user.set_netmask("255.0.0.0");
    user.set_gateway("10.0.0.1");
    user.set_dns("10.0.0.1");
    user.set_mtu(576);
    EXPECT_NE("success", Answer(2, activate).front()) << "no connection holds session 0";
    EXPECT_TRUE(silent.Take().empty());
    EXPECT_NE(std::string::npos, log.str().find("send error: unknown auth 0 session."));
}

// One case of the length check: length is what the record's first word claims, whatever is really
// sent.
struct BadLength {
    char const* name;
    std::uint32_t length;
    bool dropped; // the connection
};

void PrintTo(BadLength const& b, std::ostream* os) {
    *os << b.name;
}

class AuthLength : public ModemTest, public testing::WithParamInterface<BadLength> {};

TEST_P(AuthLength, OutsideFourTo512DropsTheConnection) {
    // No modem slot is created: the length is judged on the link itself, before any session
    // matters.
    Helper helper;
    ASSERT_TRUE(helper.connected);
    helper.Take(100);
    Bytes record = Words({GetParam().length, 1, 0});
    // Makes the octets sent match the claimed length, 513 or 8, so that the claim is the only
    // thing tested. A claim of 3 could not even hold its own length word, so the full 12 octets of
    // header go out.
    record.resize(GetParam().length < 4 ? 12 : GetParam().length, 0);
    helper.Send(record);
    helper.Take(200);
    // A length outside the range costs the connection. A claim of 8 is within it but short of the
    // 12 octet header, so only that record is dropped and the link stays open.
    EXPECT_EQ(GetParam().dropped, helper.closed);
    if (!GetParam().dropped)
        EXPECT_NE(std::string::npos, errors.str().find("without a whole header, dropped."));
}

// 513 and 3 lie one beyond each end of the range from 4 to 512.
INSTANTIATE_TEST_SUITE_P(Cases, AuthLength,
                         testing::Values(BadLength{"TooLong", 513, true},
                                         BadLength{"BelowTheLengthWord", 3, true},
                                         BadLength{"ShorterThanTheHeader", 8, false}),
                         [](testing::TestParamInfo<BadLength> const& info) {
                             return info.param.name;
                         });

TEST_F(ModemTest, AuthRecordsOfTheWrongSizeAreLoggedNotSignalled) {
    ASSERT_EQ("success", Brief(Create(2, ModemCreate(Modem()))).front());
    Join(2);
    Helper helper;
    Bytes request = AuthRequest(0, "carol", "x");
    // Octet 3 is the low octet of the length word, so the claim becomes 139. The record is cut to
    // the same size; otherwise the spare octet would be taken as the start of the next record.
    request[3] = 139;
    request.resize(139);
    helper.Send(request);
    // A bare header with type 9. It follows on the same connection, so its log line also shows
    // that the wrong size before it neither broke the link nor lost its framing.
    Bytes unknown = Words({12, 9, 0});
    helper.Send(unknown);
    EXPECT_TRUE(ModemSignals(300).empty());
    EXPECT_NE(std::string::npos, errors.str().find("auth request, invalid size: 139"));
    EXPECT_NE(std::string::npos, errors.str().find("unknown request from portslave: 0x9"));
}

TEST_F(ModemTest, AFaxTransferHoldsTheModemAndReportsItsPages) {
    TERM::ModemParams params = Modem();
    params.set_fax();
    params.set_execargs().push_back(ASN1::IA5String("send"));
    ASSERT_EQ("success", Brief(Create(2, ModemCreate(params))).front());
    Join(2);
    ASSERT_TRUE(WaitRuns("fax", 1));
    EXPECT_EQ("/usr/local/sbin/fax|-m|0|send|", Runs("fax")[0]);
    TestSupport::Controller::RunLoopUntil([] { return false; }, 200);
    EXPECT_TRUE(mctl().allocated(0)) << "the program holds the modem";
    std::ofstream("/var/stand-in/fax.go");
    // The program exits with 3, which is reported as three pages in the octetsIn field. The abort
    // carries the raw wait status, where the exit code sits in the second octet: 3 * 256 = 768.
    EXPECT_EQ((Lines{"acct out 0 in 3 time 0", "abort 768"}), ModemSignals(1500));
    // The end of the program frees the modem; the slot has not been destroyed.
    EXPECT_FALSE(mctl().allocated(0));
}

TEST_F(ModemTest, FaxWithoutArgumentsOriginatesOrRunsTheReceiver) {
    TERM::ModemParams originate = Modem();
    originate.set_fax();
    originate.set_originate();
    ASSERT_EQ("success", Brief(Create(2, ModemCreate(originate))).front());
    Join(2);
    EXPECT_EQ(Lines{"MCTL_FAX_ORIGINATE"}, mctl().modem(0).calls);

    // Slot 2 still holds modem 0, so this receiver gets modem 1, the number after "-m" in the line
    // expected below.
    TERM::ModemParams receive = Modem();
    receive.set_fax();
    ASSERT_EQ("success", Brief(Create(3, ModemCreate(receive))).front());
    ASSERT_EQ("success", Brief(ConnectSlots(1, 3).answer));
    ASSERT_TRUE(WaitRuns("receiver", 1, 4000));
    EXPECT_EQ(0u, Runs("receiver")[0].rfind("/usr/local/bin/fax|-m|1|receive|/var/fax-", 0))
        << Runs("receiver")[0];

    // Images of every second to come: the next receiver's name must not take one of them.
    std::time_t const now = std::time(nullptr);
    // Creates an empty image for each of the ten seconds from now, because the second in which the
    // next join falls cannot be known. Whichever it is, the plain name is taken and the receiver
    // has to be given another.
    for (std::time_t t = now; t < now + 10; ++t) {
        char name[64];
        std::strftime(name, sizeof name, "/var/fax-%H-%M-%S.g3", std::localtime(&t));
        ::close(::creat(name, 0644));
    }
    ASSERT_EQ("success", Brief(Create(4, ModemCreate(receive))).front());
    ASSERT_EQ("success", Brief(ConnectSlots(1, 4).answer));
    ASSERT_TRUE(WaitRuns("receiver", 2, 4000));
    std::string const second = Runs("receiver")[1];
    // The tail "-1.g3|" has 6 characters, so finding it at size - 6 means that the line ends with
    // it.
    EXPECT_EQ(second.size() - 6, second.rfind("-1.g3|")) << second;
}

TEST_F(ModemTest, TwoFaxReceiversJoinedInOneSecondWriteTwoImages) {
    // Removes images left by earlier tests. One that bore the frozen second's name would shift the
    // suffixes expected below.
    for (auto const& entry : std::filesystem::directory_iterator("/var"))
        if (entry.path().filename().string().rfind("fax-", 0) == 0)
            std::filesystem::remove(entry.path());
    TERM::ModemParams receive = Modem();
    receive.set_fax();
    ASSERT_EQ("success", Brief(Create(2, ModemCreate(receive))).front());
    ASSERT_EQ("success", Brief(Create(3, ModemCreate(receive))).front());
    char stamp[64];
    {
        // Both joins see one time of day; the receivers make their images a second later.
        FrozenClock clock;
        // Takes the time from the program's own clock, which stands still in this block, so the
        // stamp equals the one the slots put in their names.
        std::time_t const now = Mux::seconds();
        std::strftime(stamp, sizeof stamp, "/var/fax-%H-%M-%S", std::localtime(&now));
        // Both joins are sent before any answer is read, so the second name is chosen while the
        // first image does not exist yet. Looking for the file alone would give both receivers the
        // same name.
        for (unsigned int slot : {2u, 3u}) {
            LGCP::Command join;
            join.select_connect(slot);
            controller->Send(TestSupport::MakeCommand(join, std::nullopt, 1u));
        }
        // Counts responses only; signals that arrive in between are taken from the queue and
        // ignored. Both answers must be in before the clock runs again.
        int answers = 0;
        ASSERT_TRUE(run_until([&] {
            while (auto message = controller->Queued())
                answers += message->get_pdu().response_isSelected();
            return answers == 2;
        }));
    }
    ASSERT_TRUE(WaitRuns("receiver", 2, 4000));
    // A set, since the two processes may write their lines in either order; two equal names would
    // shrink it to one entry and fail the comparison.
    std::set<std::string> images;
    for (std::string run : Runs("receiver")) {
        ASSERT_FALSE(run.empty());
        run.pop_back(); // the last '|'
        images.insert(run.substr(run.rfind('|') + 1));
    }
    EXPECT_EQ((std::set<std::string>{std::string(stamp) + ".g3", std::string(stamp) + "-1.g3"}),
              images);
    for (std::string const& image : images)
        EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(image); }, 3000)) << image;
}

TEST_F(ModemTest, AnHdlcInterfaceModemSwitchesItsInterfaceToPppAndBack) {
    auto& interfaces = board::sim::Simulator::instance().interfaces();
    interfaces.declare("hdlc0", IFF_POINTOPOINT | IFF_UP, 300);
    // hdlc1 is left out on purpose: the scan must end at that gap and not find hdlc2.
    interfaces.declare("hdlc2", IFF_POINTOPOINT | IFF_UP, 302);
    LGCP::Resources resources;
    ModemFactory::instance().Query(resources);
    EXPECT_EQ((std::vector<std::string>{"hdlc0"}), ModemFactory::instance().FreeDevices())
        << "the scan stops at the first missing name";
    EXPECT_EQ(1, resources.get_digital_modems().getValue());

    // The empty cid keeps "remotenumber" off the command line below. With V110 asked for, the
    // first slot takes the free interface, and the second has to fall back to a DSP modem.
    TERM::ModemParams params = Modem("");
    params.set_ddm().push_back(TERM::DigitalDataModeEnum(TERM::DigitalDataModeEnum::ddmV110));
    ASSERT_EQ("success", Brief(Create(2, ModemCreate(params))).front());
    ASSERT_EQ("success", Brief(Create(3, ModemCreate(params))).front());
    Slot const* second = nullptr;
    for (Slot* slot : ModemFactory::instance().GetSlots())
        if (slot->GetNumber() == 3)
            second = slot;
    ASSERT_NE(nullptr, second);
    EXPECT_STREQ("dsp-modem", second->GetName()) << "one interface, one slot";
    // Scans again while slot 2 holds hdlc0. The interface is still declared, so it is the slot's
    // hold that must keep it off the free list.
    ModemFactory::instance().Query(resources);
    EXPECT_TRUE(ModemFactory::instance().FreeDevices().empty()) << "a held interface stays out";

    EXPECT_EQ("success", Join(2).front());
    ASSERT_TRUE(WaitRuns("pppd", 1));
    // An interface modem is run with ioptions and the bare interface name, where a DSP modem has a
    // device path.
    EXPECT_EQ("/usr/local/sbin/pppd|file|/usr/local/etc/ppp/ioptions|hdlc0|", Runs("pppd")[0]);
    EXPECT_EQ(board::HDLC_PROTO_PPP, interfaces.find("hdlc0")->protocol);

    Answer(2, Destroy());
    EXPECT_EQ(board::HDLC_PROTO_HDLC, interfaces.find("hdlc0")->protocol);
    // IFF_UP is gone: after the destroy the interface is down as well as back on its old protocol.
    EXPECT_EQ(IFF_POINTOPOINT, interfaces.find("hdlc0")->flags);
    // The interface is free again without another Query, so the destroy itself has to put it back.
    EXPECT_EQ((std::vector<std::string>{"hdlc0"}), ModemFactory::instance().FreeDevices());
}

TEST_F(ModemTest, WithoutTheModemDeviceTheReportCountsNone) {
    mctl().failOpen(ENOENT);
    LGCP::Resources resources;
    ModemFactory::instance().Query(resources);
    EXPECT_EQ(0, resources.get_modem().getValue());
    EXPECT_NE(std::string::npos, errors.str().find("fail to open \"/dev/mctl\" : "));
    // Lets opens succeed again. The next Query must count afresh, so an earlier failure may not
    // stick.
    mctl().failOpen(0);
    ModemFactory::instance().Query(resources);
    // The same four modems that slots 2 to 5 use up in the test of a join without a free modem.
    EXPECT_EQ(4, resources.get_modem().getValue());
}

} // namespace
