/*
 * Checks the status files that displays leave under the monitoring directory: their names,
 * contents and modes, and when they appear or go. Small builders fill one set of display
 * parameters per kind, Display hands it to the service as a command, and File, Exists and Mode
 * read the result back from disk. Some tests also look at the data the service keeps, since an
 * entry may be stored without a file. Make has to come before Display, which uses the service it
 * creates.
 */
#include "tests/monitoring/MonitoringTest.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace {

using Strings = std::vector<std::string>;

// Judges the entry itself, without following a link. The structure starts zeroed, so a missing
// entry gives mode 0 and fails the comparison; the mask drops the file type bits, so a plain file
// compares as 0644.
mode_t Mode(std::string const& name) {
    struct stat st {};
    lstat((MonitoringDataHolder::monDir + name).c_str(), &st);
    return st.st_mode & 07777;
}

// The position becomes both the number in the file name and the first line: Board(3, "1.2") gives
// board3, which begins with 3 and 1.2.
LGCP::DisplayParams Board(int position, std::string const& version) {
    LGCP::DisplayParams params;
    auto& board = params.select_board().select_boardStatus();
    board.set_position(position);
    // Copied by range, so the vector gets the string's full length, zero octets included.
    board.set_version(std::vector<char>(version.begin(), version.end()));
    board.set_status(LGCP::ExtBoardStatus::ready);
    board.set_type(LGCP::ExtBoardType::fxs);
    return params;
}

LGCP::DisplayParams Phone(int id, std::string const& panel = "p1",
                          std::string const& control = "c2", std::string const& fpga = "f3") {
    LGCP::DisplayParams params;
    auto& phone = params.select_emPhone().select_phoneStatus();
    phone.set_id(id);
    phone.set_panelSV(std::vector<char>(panel.begin(), panel.end()));
    phone.set_ctrlSV(std::vector<char>(control.begin(), control.end()));
    phone.set_fpgaSV(std::vector<char>(fpga.begin(), fpga.end()));
    phone.set_status(LGCP::EmPhoneStatus::ready);
    phone.set_powerStatus(LGCP::POWERStatus::main);
    phone.set_mode(LGCP::EmPhoneMode::sleep);
    phone.set_hookStatus(LGCP::EmPhoneConnectionStatus::connected);
    phone.set_baseStatus(LGCP::EmPhoneConnectionStatus::disconnected);
    return params;
}

// A negative ownerId leaves the field unset, which differs from an id of 0. For extBoard, id 5
// gives term_cnts/board5, while a counter without an id is stored but gets no file.
LGCP::DisplayParams Counter(LGCP::TermCounterOwner::NamedNumber owner, int count,
                            int ownerId = -1) {
    LGCP::DisplayParams params;
    auto& counter = params.select_termCounter();
    counter.set_owner(owner);
    counter.set_cnt(count);
    if (ownerId >= 0)
        counter.set_ownerId(ownerId);
    return params;
}

LGCP::DisplayParams Controller(std::string const& host, HSP::ControllerStatus::NamedNumber status) {
    LGCP::DisplayParams params;
    auto& controller = params.select_controller();
    controller.set_host().set_iaddr(host);
    controller.set_status(status);
    return params;
}

// In the path the index stands between the two names: section s, name n and index 2 give s/2/n.
LGCP::DisplayParams Set(std::string const& section, std::string const& name, int index,
                        std::string const& value) {
    LGCP::DisplayParams params;
    MON::SnmpSetCommand command;
    command.set_uniq(1);
    command.set_value(value);
    auto& id = command.set_id().select_name();
    id.set_section(section);
    id.set_name(name);
    id.set_index(index);
    params.select_snmp_set().set_commands().push_back(command);
    return params;
}

// The leftovers are made before Make, because the clearing happens while the service is created.
TEST_F(MonitoringTest, StartUpEmptiesTheDirectoryButKeepsFilledSubdirectories) {
    std::string const dir = MonitoringDataHolder::monDir;
    Write(dir + "dip", "5");
    ASSERT_EQ(0, symlink("/nowhere", (dir + "link").c_str()));
    ASSERT_EQ(0, mkdir((dir + "empty").c_str(), 0700));
    ASSERT_EQ(0, mkdir((dir + "controller").c_str(), 0700));
    // The file inside is what saves this directory; the one named empty has no content and is
    // removed.
    Write(dir + "controller/kept", "x");
    Make();
    EXPECT_FALSE(Exists("dip"));
    EXPECT_FALSE(Exists("link"));
    EXPECT_FALSE(Exists("empty"));
    EXPECT_EQ("x", File("controller/kept"));
    EXPECT_EQ(0755u, Mode("term_cnts"));

    monitoring.reset();
    EXPECT_FALSE(Exists("term_cnts")) << "the empty directory goes at exit";
    EXPECT_TRUE(Exists("controller/kept"));
}

// Other users of the board read the files whatever the daemon's umask.
TEST_F(MonitoringTest, EveryoneReadsWhatIsWritten) {
    // Under 077 a file created with 0644 would end as 0600 and a directory created with 0755 as
    // 0700, so the modes below hold only if the service does not leave them to the umask.
    mode_t const saved = umask(077);
    Make();
    Display(Board(2, "v"));
    Display(Counter(LGCP::TermCounterOwner::router, 3));
    Display(Controller("10.1.1.1", HSP::ControllerStatus::ok));
    Display(Set("s", "n", 1, "v"));
    // Restored before the checks, as the umask belongs to the whole process and later tests may
    // share it.
    umask(saved);
    for (char const* file : {"board2", "term_cnts/router", "controller/10.1.1.1/status", "s/1/n"})
        EXPECT_EQ(0644u, Mode(file)) << file;
    for (char const* dir : {"term_cnts", "controller", "controller/10.1.1.1", "s", "s/1"})
        EXPECT_EQ(0755u, Mode(dir)) << dir;
}

TEST_F(MonitoringTest, DisplaysWriteTheirFiles) {
    Make();
    Display(Board(3, "1.2"));
    EXPECT_EQ("3\n1.2\n2\n", File("board3"));
    Display(Phone(0));
    // Three versions and then five numbers, one to a line; the id 0 shows in the file name alone.
    EXPECT_EQ("p1\nc2\nf3\n2\n2\n2\n1\n2\n", File("emphone0"));
    Display(Counter(LGCP::TermCounterOwner::router, 11));
    Display(Counter(LGCP::TermCounterOwner::controller, 12));
    Display(Counter(LGCP::TermCounterOwner::server, 13));
    Display(Counter(LGCP::TermCounterOwner::extBoard, 14, 5));
    // The same owner as above but without an id: it is kept beside the entry for 5, which makes
    // six entries for six displays.
    Display(Counter(LGCP::TermCounterOwner::extBoard, 15));
    Display(Counter(LGCP::TermCounterOwner::none, 16));
    EXPECT_EQ("11", File("term_cnts/router"));
    EXPECT_EQ("12", File("term_cnts/controller"));
    EXPECT_EQ("13", File("term_cnts/server"));
    EXPECT_EQ("14", File("term_cnts/board5"));
    EXPECT_EQ(6u, monitoring->GetData().GetTermCounters().size()) << "stored without a file too";

    // The service's own address depends on the machine, so the expected paths are built from what
    // the service reports.
    std::string const self = monitoring->GetData().getSelfHostAddress().GetStrAddr();
    Display(Controller(self, HSP::ControllerStatus::active));
    EXPECT_EQ("2", File("controller/" + self + "/status"));
    // readlink adds no terminator. The zeroed buffer and the size less one leave a zero after the
    // longest possible target.
    char target[256] = {};
    ASSERT_GT(readlink((std::string(MonitoringDataHolder::monDir) + "controller/self").c_str(),
                       target, sizeof target - 1),
              0);
    EXPECT_EQ("/var/monitoring/controller/" + self, std::string(target));
    EXPECT_EQ(HSP::ControllerStatus::active, monitoring->GetData().getSelfControllerStatus());
    Display(Controller("10.9.9.9", HSP::ControllerStatus::standby));
    EXPECT_EQ("3", File("controller/10.9.9.9/status"));

    // The same section, name and index twice: the second value replaces the first, in the file and
    // in the single stored command.
    Display(Set("s", "n", 2, "first"));
    Display(Set("s", "n", 2, "later\n"));
    EXPECT_EQ("later\n", File("s/2/n"));
    EXPECT_EQ(1u, monitoring->GetData().GetSnmpCommands().get_commands().size());
}

// Versions are octets from the controller: a zero octet among them is written too.
TEST_F(MonitoringTest, VersionsAreWrittenWithEveryOctet) {
    using namespace std::string_literals;
    // The content is a std::string because the expected text holds zero octets; a plain character
    // pointer would end at the first one.
    struct Case {
        LGCP::DisplayParams params;
        char const* file;
        std::string content;
    };
    Case const cases[] = {
        {Board(4, "1\0\x02"s), "board4", "3\n1\0\x02\n2\n"s},
        {Board(5, "\0"s), "board5", "3\n\0\n2\n"s},
        {Phone(1, "p\0"s, "\0c"s, "f\0\0g"s), "emphone1", "p\0\n\0c\nf\0\0g\n2\n2\n2\n1\n2\n"s},
    };
    Make();
    for (Case const& c : cases) {
        SCOPED_TRACE(c.file);
        Display(c.params);
        EXPECT_EQ(c.content, File(c.file));
    }
}

TEST_F(MonitoringTest, ABoardFileIsWrittenEachTimeAControllerFileOnlyOnAChange) {
    Make();
    Display(Board(1, "a"));
    // Removing the file behind the service's back shows whether an unchanged display writes again:
    // the board file returns, the controller's status file below does not.
    std::remove("/var/monitoring/board1");
    Display(Board(1, "a"));
    EXPECT_EQ("3\na\n2\n", File("board1"));
    EXPECT_EQ(1u, monitoring->GetData().GetBoardStatus().size());

    Display(Controller("10.2.2.2", HSP::ControllerStatus::ok));
    std::remove("/var/monitoring/controller/10.2.2.2/status");
    Display(Controller("10.2.2.2", HSP::ControllerStatus::ok));
    EXPECT_FALSE(Exists("controller/10.2.2.2/status"));
}

// A separator, a dot name or an empty name in either place is refused and logged, with no file
// written.
TEST_F(MonitoringTest, SetNamesStayInsideTheDirectory) {
    Make();
    for (auto const& [section, name] :
         std::vector<std::pair<std::string, std::string>>{{"../x", "n"},
                                                          {"a/b", "n"},
                                                          {"s", "../x"},
                                                          {"s", "a/b"},
                                                          {"..", "n"},
                                                          {"s", "."},
                                                          {"", "n"},
                                                          {"s", ""}}) {
        Display(Set(section, name, 1, "v"));
        // The log grows over the whole loop, but the eight pairs differ, so a match can only come
        // from the current pair.
        EXPECT_EQ(1, static_cast<int>(log.str().find("\"" + section + "\" \"" + name + "\"") !=
                                      std::string::npos))
            << section << " " << name;
    }
    // Seen from the monitoring directory this is /var/x, where the first pair would lead.
    EXPECT_FALSE(Exists("../x"));
    EXPECT_FALSE(Exists("a"));
    // Not even the directories on the way to a refused name may be made.
    EXPECT_FALSE(Exists("s/1"));
    EXPECT_FALSE(std::ifstream("/var/x").good());
    EXPECT_EQ(8u, monitoring->GetData().GetSnmpCommands().get_commands().size())
        << "stored all the same";
}

// Boards go from disk and from the stored data, while phones and counters outlive the connection.
TEST_F(MonitoringTest, AControllerLossTakesTheBoardFilesOnly) {
    Make();
    Start({monitoring.get()});
    Display(Board(1, "a"));
    Display(Board(2, "b"));
    Display(Phone(3));
    Display(Counter(LGCP::TermCounterOwner::router, 1));
    Disconnect();
    EXPECT_FALSE(Exists("board1"));
    EXPECT_FALSE(Exists("board2"));
    EXPECT_TRUE(Exists("emphone3"));
    EXPECT_TRUE(Exists("term_cnts/router"));
    EXPECT_TRUE(monitoring->GetData().GetBoardStatus().empty());
    // The loss also rewrites the status of the service's own host, here as notrun.
    std::string const self = monitoring->GetData().getSelfHostAddress().GetStrAddr();
    EXPECT_EQ(std::to_string(HSP::ControllerStatus::notrun),
              File("controller/" + self + "/status"));
}

} // namespace
