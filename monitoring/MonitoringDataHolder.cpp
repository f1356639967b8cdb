/*
 * Holds the last known value of what the monitoring watches and mirrors much of it as small files
 * for other processes. A setter compares, stores and, where the value has a file, calls Save; its
 * return value tells the caller whether there is something to send. Save leads to
 * SaveStatusToFile, which opens the file and lets a saver method write the content. The savers for
 * boards and phones also update the lists in memory. The constructor clears old files and creates
 * the directories, which the later saves rely on. Framers and interfaces are looked up once,
 * there, and then updated in place.
 */
#include "monitoring/MonitoringDataHolder.h"

#include "board/Device.h"
#include "core/Net.h"
#include "core/Process.h"
#include "server/TraceCtl.h"

#include <dirent.h>
#include <fcntl.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace {

// Other processes of the board read what the monitoring writes.
constexpr mode_t dirMode = 0755;
// Applied with fchmod after the open, since the process's umask could take bits away from the mode
// fopen uses.
constexpr mode_t fileMode = 0644;
// The framers are the entries "0" to "3" of framerDir, and those that open become trunks 1 to 4.
constexpr int framerCount = 4;
// Indexes 0 to 15 are tried. Linux numbers interfaces from 1, so 0 finds nothing, and an interface
// with index 16 or more is not watched.
constexpr int netIfIndexes = 16;

char const framerDir[] = "/proc/driver/hdlc/peb22554/";
char const controllerDir[] = "/var/monitoring/controller/";

// Built from the range and not from a C string, so zero octets stay in the text.
std::string text(ASN1::OCTET_STRING const& octets) {
    return std::string(octets.begin(), octets.end());
}

// The octets as they are, a zero among them too, and a line end.
void PutLine(FILE* file, ASN1::OCTET_STRING const& octets) {
    std::string const line = text(octets) + '\n';
    std::fwrite(line.data(), 1, line.size(), file);
}

// One component of a path below the monitoring directory, never a way out of it.
bool isPathComponent(std::string const& name) {
    // The explicit length 2 is needed: without it the string would end at the zero and only the
    // slash would be refused. "a/b" and ".." fail, "a.b" passes.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

// A raw packet socket, only to ask interface requests of; -1 when none can be had.
int packetSocket() {
    // Opening such a socket takes the raw network privilege. Without it the constructor finds no
    // interfaces and updateNetIf reports no change. The caller closes the descriptor.
    return socket(AF_PACKET, SOCK_RAW, 255);
}

} // namespace

// --- FramerDataHolder ---

bool FramerDataHolder::setFramerStatus(std::vector<unsigned char>& bytes) {
    std::string all(bytes.begin(), bytes.end());
    // The status text ends at the first zero byte; without one the whole buffer is used.
    all = all.substr(0, all.find('\0'));
    static char const stateLabel[] = "Current state           : ";
    static char const signalLabel[] = "Loss of Signal          : ";
    static char const alignLabel[] = "Loss of Frame Alignment : ";
    static char const negativeLabel[] = "Receive Slip Negative   : ";
    static char const positiveLabel[] = "Receive Slip Positive   : ";
    bool changed = false;
    // Writes a field only when it differs and remembers that something did, so one call reports a
    // single change however many fields moved.
    auto update = [&changed](auto& field, auto value) {
        if (field != value) {
            field = value;
            changed = true;
        }
    };
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find('\n', start);
        // The last line may lack a line end; substr then takes everything that is left, and start
        // moves to the end of the text to finish the loop.
        std::string const line = all.substr(start, end == std::string::npos ? end : end - start);
        start = end == std::string::npos ? all.size() : end + 1;
        auto valueOf = [&line](char const* label, std::string& value) {
            // The label has to match with its exact padding and colon. The value is the rest of
            // the line, untrimmed.
            std::size_t const at = line.find(label);
            if (at == std::string::npos)
                return false;
            value = line.substr(at + std::strlen(label));
            return true;
        };
        std::string value;
        // The connection is derived from the state text: "No Carrier" means not connected, and
        // every other new text means connected.
        if (valueOf(stateLabel, value) && value != state) {
            state = value;
            connected = value != "No Carrier";
            changed = true;
        }
        // Only the exact word "yes" sets the flag. A field whose line is missing keeps its earlier
        // value.
        if (valueOf(signalLabel, value))
            update(signalLoss, value == "yes");
        if (valueOf(alignLabel, value))
            update(frameAlignLoss, value == "yes");
        // atoi reads the leading number and gives 0 for text without one.
        if (valueOf(negativeLabel, value))
            update(negativeSlips, std::atoi(value.c_str()));
        if (valueOf(positiveLabel, value))
            update(positiveSlips, std::atoi(value.c_str()));
    }
    return changed;
}

// --- NetIfDataHolder ---

bool NetIfDataHolder::updateNetIf() {
    int const fd = packetSocket();
    if (fd < 0) {
        int const error = errno;
        if (traces.monitoring.internal)
            std::clog << "Error open socket: "
                      << " errno=\"" << std::strerror(error) << "\"" << std::endl;
        return false;
    }
    ifreq request{};
    request.ifr_ifindex = ifindex;
    // The first request turns the index into a name, which the second needs to find the interface.
    // They cannot be swapped, and the flags share their storage with the index, so the index is
    // gone afterwards.
    if (ioctl(fd, SIOCGIFNAME, &request) < 0 || ioctl(fd, SIOCGIFFLAGS, &request) < 0) {
        // errno is saved before the log and the close can change it. A failed request adds no
        // sample, so the state stays as it was.
        int const error = errno;
        if (traces.monitoring.internal)
            std::clog << "Error ioctl socket: "
                      << " errno=\"" << std::strerror(error) << "\"" << std::endl;
        close(fd);
        return false;
    }
    int const sample = (request.ifr_flags & IFF_RUNNING) ? 1 : 0;
    close(fd);
    return setNetIfStatus(sample);
}

// Two running samples of the last three make the interface run, so one drop changes nothing.
bool NetIfDataHolder::setNetIfStatus(int sample) {
    samples.push_back(sample);
    while (samples.size() > 3)
        samples.pop_front();
    // With samples 1, 1, 0 the sum is 2 and the interface still runs; one more 0 leaves 1, 0, 0
    // and it stops. A first sample of 1 alone is not enough to make it run.
    int sum = 0;
    for (int s : samples)
        sum += s;
    int const now = sum >= 2 ? 1 : 0;
    bool const changed = now != running;
    running = now;
    // Both statuses follow the smoothed state, 1 when running and 2 when not. They are set on
    // every sample, not only on a change.
    operStatus = adminStatus = running == 1 ? 1 : 2;
    return changed;
}

// --- MonitoringDataHolder ---

MonitoringDataHolder::MonitoringDataHolder() {
    // Files left by an earlier run would look current to their readers, so they go before anything
    // is probed.
    ClearMonitorFiles();

    std::list<INet4::Addr> addresses;
    Net::ifconfig(addresses, Net::ifPrivate);
    // The first private address stands for this board, with the loopback address as a fallback.
    // setControllerStatus compares against it to recognise the board's own controller.
    selfAddress = addresses.empty() ? INet4::Addr("127.0.0.1") : addresses.front();

    for (int i = 0; i < framerCount; ++i) {
        std::string const path = framerDir + std::to_string(i);
        int const fd = board::open(path.c_str(), O_RDONLY);
        // Opening is only a test for presence. Entry "0" becomes trunk 1, the number the agents
        // use as row.
        if (fd >= 0) {
            board::close(fd);
            framers.emplace_back(i + 1, path);
        }
    }

    int const fd = packetSocket();
    if (fd >= 0) {
        for (int index = 0; index < netIfIndexes; ++index) {
            // A fresh request for every index, so no name from the round before is left in it.
            ifreq request{};
            request.ifr_ifindex = index;
            if (ioctl(fd, SIOCGIFNAME, &request) == 0)
                netIfs.emplace_back(index, request.ifr_name);
        }
        close(fd);
    }

    // Has to follow ClearMonitorFiles, since std::remove also deletes empty directories and could
    // take term_cnts away. The outer directory comes first because mkdir creates one level only.
    CheckForMonDir(monDir);
    CheckForMonDir((std::string(monDir) + "term_cnts/").c_str());
}

// The files describe a running monitoring, so they are removed when it ends.
MonitoringDataHolder::~MonitoringDataHolder() {
    ClearMonitorFiles();
}

void MonitoringDataHolder::ClearMonitorFiles() {
    DIR* dir = opendir(monDir);
    if (!dir)
        return;
    while (dirent* entry = readdir(dir)) {
        std::string const name = entry->d_name;
        // std::remove deletes files and empty directories; a directory with content stays, as
        // nothing here descends into it.
        if (name != "." && name != "..")
            std::remove((monDir + name).c_str());
    }
    closedir(dir);
}

void MonitoringDataHolder::ClearControllerFiles() {
    DIR* dir = opendir(monDir);
    if (!dir)
        return;
    while (dirent* entry = readdir(dir)) {
        std::string const name = entry->d_name;
        // Matches the "board" files that setBoardStatus writes, such as "board3". Counter files of
        // boards lie in term_cnts and are not touched.
        if (name.compare(0, 5, "board") != 0)
            continue;
        if (traces.monitoring.internal)
            std::clog << "remove monitoring info: " << name << std::endl;
        std::remove((monDir + name).c_str());
    }
    closedir(dir);
    // The list goes with the files, so a later full resend does not bring back board states from
    // the lost connection.
    boards.clear();
}

// Opening the directory tests whether it exists. The chmod after mkdir is needed because the umask
// reduces the mode mkdir is given. A failure is only logged, and later writes below the path then
// fail in their own open.
void MonitoringDataHolder::CheckForMonDir(char const* path) {
    if (DIR* dir = opendir(path)) {
        closedir(dir);
        return;
    }
    if (mkdir(path, dirMode) == 0)
        chmod(path, dirMode);
    else
        std::clog << "FAIL create monitoring catalog <" << path << "> with code=" << errno
                  << std::endl;
}

void MonitoringDataHolder::CheckForMonControllerDir(INet4::Addr const& address) {
    CheckForMonDir(controllerDir);
    // If the parent still cannot be opened, there is no point in going on to the address
    // directory.
    if (DIR* dir = opendir(controllerDir))
        closedir(dir);
    else
        return;
    std::string const name = (controllerDir + std::string(address.GetStrAddr())).substr(0, 254);
    // An existing directory ends the work here, so the link below is made only along with a new
    // directory for the own address.
    if (DIR* dir = opendir(name.c_str())) {
        closedir(dir);
        return;
    }
    CheckForMonDir(name.c_str());
    if (!(address == selfAddress))
        return;
    // Lets readers find this board's controller as "self" without knowing its address.
    std::string const link = std::string(controllerDir) + "self";
    if (symlink(name.c_str(), link.c_str()) != 0)
        std::clog << "FAIL create symlink to monitoring catalog <" << name
                  << "> with code=" << errno << std::endl;
}

void MonitoringDataHolder::SaveStatusToFile(char const* path, Saver saver, SaveStatusArg const* arg,
                                            bool viaTemp) {
    std::string const target = path;
    std::string const written = viaTemp ? target + "_tmp" : target;
    if (viaTemp)
        std::remove((target + "_cmp").c_str());
    // Mode "w" empties an existing file, so each save writes the content from scratch. If the open
    // fails the saver does not run, which also means that the list updates done by the board and
    // phone savers depend on it.
    FILE* file = std::fopen(written.c_str(), "w");
    if (!file) {
        std::clog << "FAIL create temporary file <" << written << "> with code=" << errno
                  << std::endl;
        return;
    }
    fchmod(fileno(file), fileMode);
    (this->*saver)(file, arg);
    std::fclose(file);
    if (viaTemp)
        std::rename(written.c_str(), (target + "_cmp").c_str());
}

// The name is appended to monDir and may contain a subdirectory, as in "term_cnts/router", which
// must already exist.
void MonitoringDataHolder::Save(std::string const& name, Saver saver, SaveStatusArg const& arg) {
    SaveStatusToFile((monDir + name).c_str(), saver, &arg, false);
}

void MonitoringDataHolder::DipStatusSaver(FILE* file, SaveStatusArg const* arg) {
    std::fprintf(file, "%lld", arg->count);
}

// Takes the value from the member and ignores the argument, so setPowerStatus has to store the new
// status before it calls Save.
void MonitoringDataHolder::PowerStatusSaver(FILE* file, SaveStatusArg const*) {
    std::fprintf(file, "%d", powerStatus.asInt());
}

// Fixed widths with leading zeros, the same layout as the names doConfigCheck reads: 10 and 255
// give "0000000a-00000000000000ff".
void MonitoringDataHolder::ConfigVersionSaver(FILE* file, SaveStatusArg const*) {
    std::fprintf(file, "%08x-%016llx", static_cast<unsigned int>(configFirst), configSecond);
}

void MonitoringDataHolder::TermCounterSaver(FILE* file, SaveStatusArg const* arg) {
    std::fprintf(file, "%lld", arg->count);
}

// The record pointer carries no type, so the caller must pass the type this saver casts to. The
// same holds for the other savers that use record.
void MonitoringDataHolder::ControllerStatusSaver(FILE* file, SaveStatusArg const* arg) {
    std::fprintf(file, "%d", static_cast<HSP::ControllerStatus const*>(arg->record)->asInt());
}

// Writes the bytes by length and adds no line end, so the file holds exactly the value.
void MonitoringDataHolder::StringParamSaver(FILE* file, SaveStatusArg const* arg) {
    auto const& value = *static_cast<std::string const*>(arg->record);
    std::fwrite(value.data(), 1, value.size(), file);
}

void MonitoringDataHolder::BoardStatusSaver(FILE* file, SaveStatusArg const* arg) {
    auto const& board = *static_cast<LGCP::BoardStatusParams const*>(arg->record);
    // The file has three lines: status, version and type. The position is not among them, as it is
    // part of the file name.
    std::fprintf(file, "%d\n", board.get_status().asInt());
    PutLine(file, board.get_version());
    std::fprintf(file, "%d\n", board.get_type().asInt());
    for (auto& stored : boards) {
        // One entry per position: a known board is updated in place, a new one is appended.
        // sendSnmpBoardStatuses later reads this list.
        if (stored.get_position().getValue() == board.get_position().getValue()) {
            stored.set_type(board.get_type());
            stored.set_version(board.get_version());
            stored.set_status(board.get_status());
            return;
        }
    }
    boards.push_back(board);
}

void MonitoringDataHolder::PhoneStatusSaver(FILE* file, SaveStatusArg const* arg) {
    auto const& phone = *static_cast<LGCP::EmPhoneStatusParams const*>(arg->record);
    // Readers find eight lines: the three versions first, then five numbers in the order of the
    // call below.
    PutLine(file, phone.get_panelSV());
    PutLine(file, phone.get_ctrlSV());
    PutLine(file, phone.get_fpgaSV());
    std::fprintf(file, "%d\n%d\n%d\n%d\n%d\n", phone.get_status().asInt(),
                 phone.get_powerStatus().asInt(), phone.get_mode().asInt(),
                 phone.get_hookStatus().asInt(), phone.get_baseStatus().asInt());
    for (auto& stored : phones) {
        // The id is the key, so a later report replaces the whole earlier one for the same phone.
        if (stored.get_id().getValue() == phone.get_id().getValue()) {
            stored = phone;
            return;
        }
    }
    phones.push_back(phone);
}

// An unchanged value neither rewrites the file nor makes the caller send, which matters because
// this is called at every power timer run.
bool MonitoringDataHolder::setDipValue(int value) {
    if (value == dipValue)
        return false;
    dipValue = value;
    SaveStatusArg arg;
    arg.count = value;
    Save("dip", &MonitoringDataHolder::DipStatusSaver, arg);
    return true;
}

bool MonitoringDataHolder::setPowerStatus(LGCP::POWERStatus const& status) {
    if (status.asInt() == powerStatus.asInt())
        return false;
    // Stored before Save, because the saver reads the member.
    powerStatus = status;
    Save("powerstatus", &MonitoringDataHolder::PowerStatusSaver, SaveStatusArg());
    return true;
}

bool MonitoringDataHolder::setConfigVersion(unsigned long first, unsigned long long second) {
    // Cut to 32 bits before the comparison. Where unsigned long has 64 bits, an uncut value with
    // higher bits set would never equal the stored one and would count as a change each time.
    auto const first32 = static_cast<std::uint32_t>(first);
    if (first32 == configFirst && second == configSecond)
        return false;
    configFirst = first32;
    configSecond = second;
    Save("config_version", &MonitoringDataHolder::ConfigVersionSaver, SaveStatusArg());
    return true;
}

namespace {

// Shared by the four version setters. These texts are kept only in memory and get no status file
// from here.
bool replace(std::string& stored, std::string const& text) {
    if (stored == text)
        return false;
    stored = text;
    return true;
}

} // namespace

bool MonitoringDataHolder::setBuildVersion(std::string const& text) {
    return replace(buildVersion, text);
}

bool MonitoringDataHolder::setFPGAVersion(std::string const& text) {
    return replace(fpgaVersion, text);
}

bool MonitoringDataHolder::setBootVersion(std::string const& text) {
    return replace(bootVersion, text);
}

bool MonitoringDataHolder::setBoardVersion(std::string const& text) {
    return replace(boardVersion, text);
}

// The list in memory is updated by the saver, not here. The record points into the message, which
// is enough because Save finishes before this method returns.
void MonitoringDataHolder::setBoardStatus(LGCP::BoardInfo const& info) {
    if (!info.boardStatus_isSelected())
        return;
    auto const& board = info.get_boardStatus();
    SaveStatusArg arg;
    arg.record = &board;
    Save("board" + std::to_string(board.get_position().getValue()),
         &MonitoringDataHolder::BoardStatusSaver, arg);
}

// Works like setBoardStatus, with the file named by the phone's id: phone 7 goes to "emphone7".
void MonitoringDataHolder::setEmPhoneInfo(LGCP::EmPhoneInfo const& info) {
    if (!info.phoneStatus_isSelected())
        return;
    auto const& phone = info.get_phoneStatus();
    SaveStatusArg arg;
    arg.record = &phone;
    Save("emphone" + std::to_string(phone.get_id().getValue()),
         &MonitoringDataHolder::PhoneStatusSaver, arg);
}

void MonitoringDataHolder::setTermCounter(LGCP::TermCounter const& counter) {
    // Indexed by the owner number. Slot 0 is not used, as the test below starts at 1.
    static char const* const owners[] = {nullptr, "router", "controller", "server"};
    int const owner = counter.get_owner().asInt();
    std::string name;
    if (owner >= 1 && owner <= 3)
        name = owners[owner];
    else if (owner == LGCP::TermCounterOwner::extBoard && counter.ownerId_isPresent())
        name = "board" + std::to_string(counter.get_ownerId().getValue());
    // A board counter without an id and an unknown owner have no file name. They are still kept in
    // the list below. Owner 2 goes to "term_cnts/controller", board 5 to "term_cnts/board5".
    if (!name.empty()) {
        SaveStatusArg arg;
        arg.count = counter.get_cnt().getValue();
        Save("term_cnts/" + name, &MonitoringDataHolder::TermCounterSaver, arg);
    }
    for (auto& stored : counters) {
        if (stored.get_owner().asInt() != owner)
            continue;
        // A stored counter without an id matches by its owner alone; one with an id needs the same
        // id in the new counter. So boards 1 and 2 keep separate entries.
        if (!stored.ownerId_isPresent() ||
            (counter.ownerId_isPresent() &&
             stored.get_ownerId().getValue() == counter.get_ownerId().getValue())) {
            stored.set_cnt(counter.get_cnt().getValue());
            return;
        }
    }
    counters.push_back(counter);
}

bool MonitoringDataHolder::setControllerStatus(LGCP::ControllerInfo const& info) {
    INet4::Addr address;
    address.Assign(host2str(info.get_host()));
    HSP::ControllerStatus const& status = info.get_status();
    bool const self = address == selfAddress;
    // Set before the comparison below, so the own status is current even when nothing changed.
    if (self)
        selfControllerStatus = status;

    // A host seen for the first time counts as changed, whatever its status.
    bool changed = true;
    auto stored = std::find_if(controllers.begin(), controllers.end(), [&](auto const& entry) {
        return entry.get_host() == info.get_host();
    });
    if (stored != controllers.end()) {
        changed = stored->get_status().asInt() != status.asInt();
        stored->set_status(status);
    } else {
        controllers.push_back(info);
    }
    if (!changed)
        return false;
    if (traces.monitoring.internal)
        std::clog << "New controller " << address.GetStrAddr() << " status - " << status
                  << std::endl;
    // Creates the directory for the address, which the status file below needs.
    CheckForMonControllerDir(address);
    SaveStatusArg arg;
    arg.record = &status;
    SaveStatusToFile((controllerDir + std::string(address.GetStrAddr()) + "/status").c_str(),
                     &MonitoringDataHolder::ControllerStatusSaver, &arg, false);
    // A change on another host has been stored and written by now, yet gives false. The timer
    // check therefore sends to the agents only for this board's own controller.
    return self;
}

void MonitoringDataHolder::setSnmpTrapReceivers(
    ASN1::SEQUENCE_OF<ASN1::IA5String, ASN1::EmptyConstraint> const& hosts) {
    // The new list replaces the old one as a whole; hosts missing from it are dropped.
    trapHosts.assign(hosts.begin(), hosts.end());
    if (traces.monitoring.internal)
        std::clog << "Trap receivers:" << hosts << std::endl;
}

void MonitoringDataHolder::setSnmpCommands(MON::SnmpSetCommands const& commands) {
    auto& stored = snmpCommands.set_commands();
    for (MON::SnmpSetCommand const& command : commands.get_commands()) {
        MON::SnmpSetCommandId const& id = command.get_id();
        // Two commands are the same when both carry an equal oid, or both carry a name with equal
        // section, name and index. An oid and a name never match each other. The later value then
        // replaces the stored one, so the list does not grow with repeated commands.
        auto same = std::find_if(stored.begin(), stored.end(), [&](MON::SnmpSetCommand const& s) {
            MON::SnmpSetCommandId const& other = s.get_id();
            if (id.oid_isSelected() && other.oid_isSelected())
                return id.get_oid() == other.get_oid();
            if (!id.name_isSelected() || !other.name_isSelected())
                return false;
            MON::IniName const& a = id.get_name();
            MON::IniName const& b = other.get_name();
            return a.get_section() == b.get_section() && a.get_name() == b.get_name() &&
                   a.get_index().getValue() == b.get_index().getValue();
        });
        if (same != stored.end())
            same->set_value(command.get_value());
        else
            stored.push_back(command);

        // Only commands given by name have a file; those with an oid end here, already stored.
        if (!id.name_isSelected())
            continue;
        std::string const& section = id.get_name().get_section();
        std::string const& name = id.get_name().get_name();
        // Section and name become parts of a path and come from the command, so they are tested
        // before any directory is made. A refused one gets no file but stays in the list.
        if (!isPathComponent(section) || !isPathComponent(name)) {
            std::clog << "snmp-set name \"" << section << "\" \"" << name
                      << "\" is no file name under " << monDir << ", not written" << std::endl;
            continue;
        }
        // Section "net", index 0 and name "port" end up in "net/0/port" below monDir. Section and
        // index each get their directory in turn, because CheckForMonDir makes one level per call.
        std::string const sectionDir = monDir + section;
        CheckForMonDir(sectionDir.c_str());
        std::string const indexDir =
            sectionDir + "/" + std::to_string(id.get_name().get_index().getValue());
        CheckForMonDir(indexDir.c_str());
        // The saver reads a std::string through the untyped record pointer, so the value is put
        // into a member that lasts beyond the write.
        lastSetValue = command.get_value();
        SaveStatusArg arg;
        arg.record = &lastSetValue;
        SaveStatusToFile((indexDir + "/" + name).c_str(), &MonitoringDataHolder::StringParamSaver,
                         &arg, false);
    }
}

// Hands the one selected part to its setter. The change results are not used here: OnDisplayCMD
// sends after a display command whether or not the value is new.
void MonitoringDataHolder::setDisplayStatus(LGCP::DisplayParams const& params) {
    if (params.emPhone_isSelected())
        setEmPhoneInfo(params.get_emPhone());
    else if (params.board_isSelected())
        setBoardStatus(params.get_board());
    else if (params.snmpTrapReceivers_isSelected())
        setSnmpTrapReceivers(params.get_snmpTrapReceivers());
    else if (params.framer_isSelected())
        setFramerStatusChanged(params.get_framer());
    else if (params.controller_isSelected())
        setControllerStatus(params.get_controller());
    else if (params.termCounter_isSelected())
        setTermCounter(params.get_termCounter());
    else if (params.snmp_set_isSelected())
        setSnmpCommands(params.get_snmp_set());
}

// The last process id is passed to the search and then replaced by its result. doControllerCheck
// takes a result above 0 as a running controller.
int MonitoringDataHolder::updateControllerPID() {
    controllerPid = find_proc_by_name("controller", controllerPid);
    return controllerPid;
}

std::string MonitoringDataHolder::host2str(TERM::HostAddress const& host) {
    return host.get_iaddr();
}
