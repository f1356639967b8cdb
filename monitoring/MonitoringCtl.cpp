/*
 * Probes the board and passes what it finds to the SNMP agents and the controller. Three timers
 * run the probes; a probe reads a file or device, gives the value to the data holder and sends it
 * on when the holder reports a change. OnDisplayCMD handles what the controller reports: it stores
 * the data first, then sends from the store or drives the E1 LEDs. A connecting agent triggers
 * OnDpcSend, which sends the values again whether changed or not. LEDs, DIP switch and power share
 * one HAL handle, which IsOpen opens on first need, so it has to be called before an ioctl.
 */
#include "monitoring/MonitoringCtl.h"

#include "board/Device.h"
#include "board/Requests.h"
#include "core/Fd.h"
#include "core/IniFile.h"
#include "core/Version.h"
#include "server/TraceCtl.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <vector>

namespace {

using Item = SnmpAgentCtrl::MonitoringItemType;

char const halPath[] = "/dev/hal";
char const configDir[] = "/usr/local/etc/";
char const voiceVersionPath[] = "/proc/voice/version";
// What follows the prefix is read as the version in doConfigCheck: eight hexadecimal digits, one
// separator, sixteen more digits.
char const configPrefix[] = "config.";
// This name starts with configPrefix too, and its "2" would read as a hexadecimal digit, giving a
// first part of 2. doConfigCheck therefore excludes it by name.
char const configBackup[] = "config.2save.tar.bz2";

// Keeps the low 32 bits and prints them unsigned, so a negative value becomes a large one: -1
// gives "4294967295".
std::string unsignedText(long long value) {
    return std::to_string(static_cast<std::uint32_t>(value));
}

std::string text(ASN1::OCTET_STRING const& octets) {
    return std::string(octets.begin(), octets.end());
}

// The first line of a file, its line end included, at most 254 characters; false when the
// file cannot be opened.
bool firstLine(char const* path, std::string& line) {
    FILE* file = std::fopen(path, "r");
    if (!file)
        return false;
    char buffer[256] = {};
    // An empty file gives an empty line and still counts as read, so only a failed open makes the
    // caller skip the value. Clearing the buffer also covers a read error, after which its content
    // is not defined.
    if (!std::fgets(buffer, 255, file))
        buffer[0] = '\0';
    std::fclose(file);
    line = buffer;
    return true;
}

// A hexadecimal number from the start of the field: blanks, an optional 0x, then digits up
// to the first other character. False when no digit is read.
template <class T>
bool readHex(std::string const& field, T& value) {
    std::size_t at = 0;
    while (at < field.size() && std::isspace(static_cast<unsigned char>(field[at])))
        ++at;
    // The prefix is skipped only when a digit follows it. "0x1f" reads as 31, while a bare "0x"
    // reads its zero as the number, stops at the x and still returns true.
    if (field.compare(at, 2, "0x") == 0 || field.compare(at, 2, "0X") == 0) {
        if (at + 2 < field.size() && std::isxdigit(static_cast<unsigned char>(field[at + 2])))
            at += 2;
    }
    T number = 0;
    bool digits = false;
    for (; at < field.size() && std::isxdigit(static_cast<unsigned char>(field[at])); ++at) {
        char const c = static_cast<char>(std::tolower(static_cast<unsigned char>(field[at])));
        // Each digit shifts the number by four bits, so "1f" goes 1, then 1 * 16 + 15 = 31. With
        // more digits than T can hold the upper ones drop out.
        number = static_cast<T>(number * 16 + static_cast<T>(c <= '9' ? c - '0' : c - 'a' + 10));
        digits = true;
    }
    // Without a digit the caller's variable keeps what it had.
    if (digits)
        value = number;
    return digits;
}

// Starts with a blank so that it can follow the quoted path directly. Callers pass in a saved
// errno, because closing a file or writing to the log may change the global one.
std::string errorPart(int error) {
    return std::string(" errno=\"") + std::strerror(error) + "\"";
}

} // namespace

// The object is built on the first call, and its constructor arms the timers, so that call is what
// starts the monitoring.
MonitoringCtl& MonitoringCtl::instance() {
    static MonitoringCtl monitoring;
    return monitoring;
}

// Each timer is set for one run here, and its handler sets it again. The background checks run
// first after one second and then once a minute, so versions and configuration are known soon
// after the start.
MonitoringCtl::MonitoringCtl() {
    bkgTimer.set(firstBkgCheckMs, &MonitoringCtl::onBkgCheckTimer, this);
    powerTimer.set(powerCheckMs, &MonitoringCtl::onPowerCheckTimer, this);
    controllerTimer.set(controllerCheckMs, &MonitoringCtl::onControllerCheckTimer, this);
    resendCall.Bind(this, &MonitoringCtl::OnDpcSend);
}

// Switches all LEDs off before the device is closed, so that no lamp keeps showing a state nobody
// updates any more. The data holder is destroyed after this body and removes the status files.
MonitoringCtl::~MonitoringCtl() {
    if (hal >= 0) {
        leds = 0;
        writeLeds();
        board::close(hal);
    }
}

void MonitoringCtl::Configure(IniFile::File& file) {
    agents.CreateInstances(file["snmpagent"]);
    agents.Bind(this);
}

void MonitoringCtl::PutHeader(std::ostream& os) const {
    os << "monitoring: ";
}

// The power state is read again and then sent even if it did not change, because doPowerCheck by
// itself reports only changes and a newly connected controller needs the current value.
void MonitoringCtl::OnConnect() {
    doPowerCheck();
    sendPowerStatus();
    doControllerCheck();
}

// The board states came from the controller and no longer hold without it, so their files and
// entries go. The check that follows updates the controller's own status at once instead of
// waiting for the timer.
void MonitoringCtl::OnDisconnect() {
    data.ClearControllerFiles();
    doControllerCheck();
}

bool MonitoringCtl::OnCommand(LGCP::Command const& command) {
    if (!command.display_isSelected())
        return false;
    OnDisplayCMD(command.get_display());
    Success();
    return true;
}

// Only requests the resend; the values themselves go out later from OnDpcSend.
void MonitoringCtl::OnSnmpAgentConnect(std::string const&) {
    resendCall.Activate();
}

void MonitoringCtl::OnDisplayCMD(LGCP::DisplayParams const& params) {
    // Must come before the sends below: trap receivers, controller status and counters are read
    // back from the data holder, not taken from the command.
    data.setDisplayStatus(params);
    if (params.framer_isSelected())
        setFramerLed(params.get_framer());
    else if (params.board_isSelected() && params.get_board().boardStatus_isSelected())
        sendSnmpBoardStatus(params.get_board().get_boardStatus());

    if (params.emPhone_isSelected() && params.get_emPhone().phoneStatus_isSelected()) {
        sendSnmpEmPhoneStatus(params.get_emPhone().get_phoneStatus());
        return;
    }
    if (params.snmpTrapReceivers_isSelected()) {
        sendSnmpTrapReceivers();
    } else if (params.controller_isSelected()) {
        // Sends the status of this board's own controller, whichever host the command was about.
        sendSnmpControllerStatus();
    } else if (params.termCounter_isSelected()) {
        // One counter arrived, but the stored counters of all four owners are sent again, since
        // each of these calls walks the whole list for its owner.
        sendSnmpRouterTermCnt();
        sendSnmpControllerTermCnt();
        sendSnmpServerTermCnt();
        sendSnmpBoardTermCnt();
    } else if (params.snmp_set_isSelected()) {
        // Passes on just the commands that arrived now. The accumulated list goes out only with
        // the full resend.
        sendSnmpCommands(params.get_snmp_set());
    }
}

// A line that comes up shows link-down until a link report clears it.
void MonitoringCtl::setFramerLed(LGCP::FramerInfo const& info) {
    if (!IsOpen())
        return;
    // The mask keeps the trunk in 0 to 3, so its two bits fit the byte. Trunk 1 gets 4 for
    // link-down and 8 for the line, trunk 3 gets 64 and 128.
    int const e1 = info.get_e1().getValue() & 3;
    std::uint8_t const linkDown = static_cast<std::uint8_t>(1u << (2 * e1));
    std::uint8_t const line = static_cast<std::uint8_t>(2u << (2 * e1));
    auto const& report = info.get_info();
    if (report.link_isSelected()) {
        if (static_cast<bool>(report.get_link()))
            leds &= static_cast<std::uint8_t>(~linkDown);
        else
            leds |= linkDown;
    }
    if (report.line_isSelected()) {
        if (static_cast<bool>(report.get_line())) {
            // Only the change from down to up lights link-down; a repeated line-up report leaves
            // the lamp as the last link report set it. For trunk 1, starting from 0, line up gives
            // 12 and a following link up gives 8.
            if (!(leds & line))
                leds |= linkDown;
            leds |= line;
        } else {
            // A line that is down shows neither lamp, so link-down goes out with it.
            leds &= static_cast<std::uint8_t>(~(line | linkDown));
        }
    }
    writeLeds();
}

// Writes the lamps of all trunks in one byte, which is why changes are collected in leds first.
// The device must be open.
void MonitoringCtl::writeLeds() {
    std::uint8_t byte = leds;
    board::ioctl(hal, board::HAL_SET_LEDS, &byte);
}

// Every caller retries the open as long as it fails, so a device that appears late is picked up by
// the next power or DIP check. Once open, the handle stays until the destructor.
bool MonitoringCtl::IsOpen() {
    if (hal >= 0)
        return true;
    // The stored byte and the lamps have to agree from the start, so both are cleared together,
    // the lamps through writeLeds once the open has succeeded.
    leds = 0;
    hal = board::open(halPath, O_RDWR);
    if (hal >= 0) {
        writeLeds();
        // Keeps programs started by this process from inheriting the device handle.
        SetCloexec(hal, true);
    }
    return hal >= 0;
}

void MonitoringCtl::sendPowerStatus() {
    LGCP::Signal signal;
    signal.select_power() = data.getPowerStatus();
    SendSignal(signal);
}

// The timer is set again after the checks are done, so the time they take adds to the interval.
// Without that last line the checks would stop after one run.
void MonitoringCtl::onBkgCheckTimer(Timer*) {
    doVersionsCheck();
    doConfigCheck();
    doFramerCheck();
    bkgTimer.set(bkgCheckMs, &MonitoringCtl::onBkgCheckTimer, this);
}

// The pace of this timer also sets how fast an interface change is seen: NetIfDataHolder takes one
// sample per run and needs two equal ones to switch, about four seconds.
void MonitoringCtl::onPowerCheckTimer(Timer*) {
    doPowerCheck();
    doDipCheck();
    doNetIfCheck();
    powerTimer.set(powerCheckMs, &MonitoringCtl::onPowerCheckTimer, this);
}

void MonitoringCtl::onControllerCheckTimer(Timer*) {
    doControllerCheck();
    controllerTimer.set(controllerCheckMs, &MonitoringCtl::onControllerCheckTimer, this);
}

// --- Probes ---

void MonitoringCtl::doVersionsCheck() {
    struct VersionFile {
        char const* path;
        char const* label;
        bool (MonitoringDataHolder::*set)(std::string const&);
        void (MonitoringCtl::*send)();
    };
    // Each row ties a file to the setter that detects a change and the method that sends the
    // value. A further version file needs a row here plus those two methods.
    static VersionFile const files[] = {
        {"/var/version", "BuildVersion - ", &MonitoringDataHolder::setBuildVersion,
         &MonitoringCtl::sendSnmpStatusBuildVersion},
        {"/var/u-boot-version", "BootVersion - ", &MonitoringDataHolder::setBootVersion,
         &MonitoringCtl::sendSnmpStatusBootVersion},
        {"/var/fpga-version", "FPGAVersion - ", &MonitoringDataHolder::setFPGAVersion,
         &MonitoringCtl::sendSnmpStatusFPGAVersion},
        {"/var/board-version", "BoardVersion - ", &MonitoringDataHolder::setBoardVersion,
         &MonitoringCtl::sendSnmpStatusBoardVersion},
    };
    for (VersionFile const& file : files) {
        std::string line;
        // A file that cannot be opened leaves the stored version as it is.
        if (!firstLine(file.path, line))
            continue;
        if (traces.monitoring.internal)
            std::clog << file.label << line << std::endl;
        // The setter returns true only for a new text, so an unchanged file causes no traffic. The
        // line end belongs to the text that is compared and sent.
        if ((data.*file.set)(line))
            (this->*file.send)();
    }
}

// The last "config." name of the directory wins; the process stays in the directory.
void MonitoringCtl::doConfigCheck() {
    std::uint32_t first = 0;
    unsigned long long second = 0;
    DIR* dir = opendir(configDir);
    if (!dir)
        return;
    // The lstat below takes bare entry names, which resolve only when this directory is the
    // current one.
    if (chdir(configDir) != 0) {
        closedir(dir);
        return;
    }
    std::size_t const prefix = std::strlen(configPrefix);
    while (dirent* entry = readdir(dir)) {
        std::string const name = entry->d_name;
        struct stat st;
        // lstat looks at the entry itself, so a symbolic link counts as a link and is accepted
        // even if it points to a directory.
        if (lstat(name.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
            continue;
        if (name.compare(0, prefix, configPrefix) != 0 ||
            name.compare(0, std::strlen(configBackup), configBackup) == 0)
            continue;
        // The 25 characters are 8 digits, a separator and 16 digits.
        // "config.0000000a-00000000000000ff" gives 10 and 255. The second part is read only if
        // something stands after the separator.
        std::string const fields = name.substr(prefix, 25);
        readHex(fields.substr(0, 8), first);
        if (fields.size() > 9)
            readHex(fields.substr(9, 16), second);
        if (data.setConfigVersion(first, second))
            sendSnmpGatewayConfigVersion();
    }
    closedir(dir);
}

// A framer that cannot be opened or read is skipped and keeps its last values; the others are
// still checked.
void MonitoringCtl::doFramerCheck() {
    for (FramerDataHolder& framer : data.GetFramers()) {
        int const fd = board::open(framer.path.c_str(), O_RDONLY);
        if (fd < 0) {
            int const error = errno;
            if (traces.monitoring.internal)
                std::clog << "Error open file: \"" << framer.path << "\"" << errorPart(error)
                          << std::endl;
            continue;
        }
        std::vector<unsigned char> text(1024);
        // One read of at most 1024 bytes is taken as the whole status text. errno is saved right
        // after it because the close may overwrite it.
        ssize_t const n = board::read(fd, text.data(), text.size());
        int const error = errno;
        board::close(fd);
        if (n <= 0) {
            // A read of zero bytes is no system error, so 0 is passed on instead of a leftover
            // errno.
            if (traces.monitoring.internal)
                std::clog << "Error read file: \"" << framer.path << "\""
                          << errorPart(n < 0 ? error : 0) << std::endl;
            continue;
        }
        text.resize(static_cast<std::size_t>(n));
        if (framer.setFramerStatus(text))
            sendSnmpFramerStatus(framer);
    }
}

void MonitoringCtl::doNetIfCheck() {
    for (NetIfDataHolder& netIf : data.GetNetIfs()) {
        // True only when the smoothed state flips, so a single lost sample sends nothing.
        if (netIf.updateNetIf())
            sendSnmpNetIfStatus(netIf);
    }
}

void MonitoringCtl::doDipCheck() {
    if (!IsOpen())
        return;
    std::uint8_t byte = 0;
    // The order matters: if the ioctl fails, setDipValue is not reached and the initial 0 is not
    // taken for a switch setting.
    if (board::ioctl(hal, board::HAL_GET_DIP, &byte) < 0 || !data.setDipValue(byte))
        return;
    if (traces.monitoring.internal)
        std::clog << "New dip - " << static_cast<char>(byte) << std::endl;
    sendSnmpGatewayDip();
}

void MonitoringCtl::doPowerCheck() {
    if (!IsOpen())
        return;
    std::uint8_t byte = 0;
    if (board::ioctl(hal, board::HAL_GET_POWER, &byte) < 0)
        return;
    // A reading of 0 is reported as both, 1 to 3 are taken as the named values, and 4 or more
    // becomes unknown. So 2 stays 2 and 7 turns into unknown.
    if (byte == 0)
        byte = LGCP::POWERStatus::both;
    LGCP::POWERStatus status;
    status = byte < 4 ? LGCP::POWERStatus::NamedNumber(byte) : LGCP::POWERStatus::unknown;
    if (!data.setPowerStatus(status))
        return;
    if (traces.monitoring.internal)
        std::clog << "New power status - " << status << std::endl;
    // A change goes two ways, as a signal to the controller and as a value to the agents.
    sendPowerStatus();
    sendSnmpPowerStatus();
}

void MonitoringCtl::doControllerCheck() {
    bool connected = false;
    bool const known = CheckServerConnection(connected);
    HSP::ControllerStatus status;
    // While the controller is connected its stored status is used again, so this check changes
    // nothing and the controller's own reports stand. Otherwise a process that is found means
    // notconnection, and none means notrun.
    if (known && connected)
        status = data.getSelfControllerStatus();
    else
        status = data.updateControllerPID() > 0 ? HSP::ControllerStatus::notconnection
                                                : HSP::ControllerStatus::notrun;
    LGCP::ControllerInfo info;
    // The host is the holder's own address, which makes setControllerStatus treat the entry as
    // this board's controller and return true when the status changed.
    info.set_host().set_iaddr(data.getSelfHostAddress().GetStrAddr());
    info.set_status(status);
    if (data.setControllerStatus(info))
        sendSnmpControllerStatus();
}

// --- Values for the agents ---

void MonitoringCtl::send(Item type, int index, std::string value) {
    agents.Send(type, index, value);
}

// "voice driver 1.0.3 beta" reads "driver [1.0.3 beta]".
void MonitoringCtl::sendSnmpDriverBuild() {
    int const fd = board::open(voiceVersionPath, O_RDONLY);
    if (fd < 0)
        return;
    char buffer[128] = {};
    // Reads less than the buffer holds. The text is cut to the count that was read, so no closing
    // zero is needed.
    ssize_t const n = board::read(fd, buffer, 126);
    board::close(fd);
    if (n <= 0)
        return;
    std::string line(buffer, static_cast<std::size_t>(n));
    // Only the first line counts. Its line end stays for now and is trimmed off the last word
    // below.
    line = line.substr(0, line.find('\n') == std::string::npos ? line.size() : line.find('\n') + 1);
    std::vector<std::string> words;
    std::size_t start = 0;
    // Splits at each single blank, so two blanks in a row give an empty word, which counts in the
    // choice of the format below.
    for (std::size_t blank; (blank = line.find(' ', start)) != std::string::npos; start = blank + 1)
        words.push_back(line.substr(start, blank - start));
    words.push_back(line.substr(start));
    for (std::string& word : words) {
        std::size_t const begin = word.find_first_not_of(" \t\n\r\f\v");
        word = begin == std::string::npos
                   ? std::string()
                   : word.substr(begin, word.find_last_not_of(" \t\n\r\f\v") - begin + 1);
    }
    std::string value = "none";
    // Words after the fourth are dropped. With three words, "voice driver 1.0.3" gives "driver
    // [1.0.3]"; with fewer the agents get "none".
    if (words.size() >= 4)
        value = words[1] + " [" + words[2] + " " + words[3] + "]";
    else if (words.size() == 3)
        value = words[1] + " [" + words[2] + "]";
    send(SnmpAgentCtrl::driverBuild, 0, value);
}

void MonitoringCtl::sendSnmpSoftwareBuild() {
    send(SnmpAgentCtrl::softwareBuild, 0, Version::current.tag());
}

void MonitoringCtl::sendSnmpPowerStatus() {
    send(SnmpAgentCtrl::powerStatus, 0, unsignedText(data.getPowerStatus().asInt()));
}

void MonitoringCtl::sendSnmpControllerStatus() {
    send(SnmpAgentCtrl::controllerStatus, 0, unsignedText(data.getSelfControllerStatus().asInt()));
}

void MonitoringCtl::sendSnmpGatewayDip() {
    send(SnmpAgentCtrl::gatewayDip, 0, unsignedText(data.getDipValue()));
}

void MonitoringCtl::sendSnmpGatewayConfigVersion() {
    send(SnmpAgentCtrl::gatewayConfigVersion, 0, unsignedText(data.getConfigVersion()));
}

void MonitoringCtl::sendSnmpBoardStatus(LGCP::BoardStatusParams const& board) {
    int const position = board.get_position().getValue();
    send(SnmpAgentCtrl::extBoardStatus, position, std::to_string(board.get_status().asInt()));
    send(SnmpAgentCtrl::extBoardSoftVer, position, text(board.get_version()));
    send(SnmpAgentCtrl::extBoardType, position, std::to_string(board.get_type().asInt()));
}

void MonitoringCtl::sendSnmpBoardStatuses() {
    for (auto const& board : data.GetBoardStatus())
        sendSnmpBoardStatus(board);
}

// The agents count phones from 1 in a 32-bit row index, which has no row for the last id.
void MonitoringCtl::sendSnmpEmPhoneStatus(LGCP::EmPhoneStatusParams const& phone) {
    int const id = phone.get_id().getValue();
    // Adding 1 to the largest int would overflow, which is undefined for a signed type, so the
    // test has to come before the sum. Id 0 goes to row 1.
    if (id == std::numeric_limits<int>::max()) {
        std::clog << "emPhone id " << id << " has no agent row, not sent" << std::endl;
        return;
    }
    int const index = id + 1;
    send(SnmpAgentCtrl::emPhonePanelSoftVer, index, text(phone.get_panelSV()));
    send(SnmpAgentCtrl::emPhoneCtrlSoftVer, index, text(phone.get_ctrlSV()));
    send(SnmpAgentCtrl::emPhoneFpgaSoftVer, index, text(phone.get_fpgaSV()));
    send(SnmpAgentCtrl::emPhoneStatus, index, std::to_string(phone.get_status().asInt()));
    send(SnmpAgentCtrl::emPhonePowerStatus, index, std::to_string(phone.get_powerStatus().asInt()));
    send(SnmpAgentCtrl::emPhoneMode, index, std::to_string(phone.get_mode().asInt()));
    send(SnmpAgentCtrl::emPhoneHookStatus, index, std::to_string(phone.get_hookStatus().asInt()));
    send(SnmpAgentCtrl::emPhoneBaseStatus, index, std::to_string(phone.get_baseStatus().asInt()));
}

void MonitoringCtl::sendSnmpEmPhoneStatuses() {
    for (auto const& phone : data.GetEmPhoneStatus())
        sendSnmpEmPhoneStatus(phone);
}

void MonitoringCtl::sendTermCounters(Item type, int owner) {
    for (auto const& counter : data.GetTermCounters()) {
        if (counter.get_owner().asInt() != owner)
            continue;
        // Boards are told apart by their id, which becomes the row, so a board counter without one
        // has no row and is not sent. Other owners use index 0.
        if (owner == LGCP::TermCounterOwner::extBoard) {
            if (counter.ownerId_isPresent())
                send(type, counter.get_ownerId().getValue(),
                     unsignedText(counter.get_cnt().getValue()));
        } else {
            send(type, 0, unsignedText(counter.get_cnt().getValue()));
        }
    }
}

void MonitoringCtl::sendSnmpRouterTermCnt() {
    sendTermCounters(SnmpAgentCtrl::routerTermCnt, LGCP::TermCounterOwner::router);
}

void MonitoringCtl::sendSnmpControllerTermCnt() {
    sendTermCounters(SnmpAgentCtrl::controllerTermCnt, LGCP::TermCounterOwner::controller);
}

void MonitoringCtl::sendSnmpServerTermCnt() {
    sendTermCounters(SnmpAgentCtrl::serverTermCnt, LGCP::TermCounterOwner::server);
}

void MonitoringCtl::sendSnmpBoardTermCnt() {
    sendTermCounters(SnmpAgentCtrl::extBoardTermCnt, LGCP::TermCounterOwner::extBoard);
}

// The row is the trunk number counted from 1, as the data holder's constructor assigns it.
void MonitoringCtl::sendSnmpFramerStatus(FramerDataHolder const& framer) {
    send(SnmpAgentCtrl::e1Connected, framer.e1, framer.connected ? "1" : "0");
    send(SnmpAgentCtrl::e1StatusDsc, framer.e1, framer.state);
    send(SnmpAgentCtrl::e1SignalLoss, framer.e1, framer.signalLoss ? "1" : "0");
    send(SnmpAgentCtrl::e1FrameAlignLoss, framer.e1, framer.frameAlignLoss ? "1" : "0");
    send(SnmpAgentCtrl::e1NegSlipCount, framer.e1, std::to_string(framer.negativeSlips));
    send(SnmpAgentCtrl::e1PosSlipCount, framer.e1, std::to_string(framer.positiveSlips));
}

void MonitoringCtl::sendSnmpFramerStatus() {
    for (auto const& framer : data.GetFramers())
        sendSnmpFramerStatus(framer);
}

void MonitoringCtl::sendSnmpStatusBuildVersion() {
    send(SnmpAgentCtrl::sgBuildVersion, 0, data.getBuildVersion());
}

void MonitoringCtl::sendSnmpStatusFPGAVersion() {
    send(SnmpAgentCtrl::sgFPGAVersion, 0, data.getFPGAVersion());
}

void MonitoringCtl::sendSnmpStatusBootVersion() {
    send(SnmpAgentCtrl::sgBootVersion, 0, data.getBootVersion());
}

void MonitoringCtl::sendSnmpStatusBoardVersion() {
    send(SnmpAgentCtrl::sgBoardVersion, 0, data.getBoardVersion());
}

// The row is the kernel's interface index. Both status values come from the same smoothed running
// state in NetIfDataHolder.
void MonitoringCtl::sendSnmpNetIfStatus(NetIfDataHolder const& netIf) {
    send(SnmpAgentCtrl::ifOperStatus, netIf.ifindex, std::to_string(netIf.operStatus));
    send(SnmpAgentCtrl::ifAdminStatus, netIf.ifindex, std::to_string(netIf.adminStatus));
    send(SnmpAgentCtrl::ifDescr, netIf.ifindex, netIf.name);
}

void MonitoringCtl::sendSnmpNetIfStatus() {
    for (auto const& netIf : data.GetNetIfs())
        sendSnmpNetIfStatus(netIf);
}

void MonitoringCtl::sendSnmpTrapReceivers() {
    agents.SendTrapsink(data.GetTrapHosts());
}

// Sends all commands collected so far, one per oid or name, so a new agent gets the latest value
// of each.
void MonitoringCtl::sendSnmpCommands() {
    agents.Send(data.GetSnmpCommands());
}

void MonitoringCtl::sendSnmpCommands(MON::SnmpSetCommands const& commands) {
    agents.Send(commands);
}

// Everything reaches every link, not only the one that connected.
void MonitoringCtl::OnDpcSend() {
    // Most of these values come from the data holder as last probed or reported; nothing is probed
    // again for them. The driver build is read from its file each time.
    sendSnmpTrapReceivers();
    sendSnmpDriverBuild();
    sendSnmpSoftwareBuild();
    sendSnmpPowerStatus();
    sendSnmpControllerStatus();
    sendSnmpGatewayDip();
    sendSnmpGatewayConfigVersion();
    sendSnmpStatusBuildVersion();
    sendSnmpStatusFPGAVersion();
    sendSnmpStatusBootVersion();
    sendSnmpStatusBoardVersion();
    sendSnmpBoardStatuses();
    sendSnmpEmPhoneStatuses();
    sendSnmpEmPhoneStatuses();
    sendSnmpRouterTermCnt();
    sendSnmpControllerTermCnt();
    sendSnmpServerTermCnt();
    sendSnmpBoardTermCnt();
    sendSnmpFramerStatus();
    sendSnmpNetIfStatus();
    sendSnmpCommands();
    // Ends the request made by OnSnmpAgentConnect, so the next full resend waits for another agent
    // to connect.
    resendCall.Deactivate();
}
