/*
 * Starts the server and runs it until a stop signal arrives. Trace settings, signal handlers and
 * options come first; then the pid file is claimed, the slot factories are created, the process
 * goes to the background if asked, and the command services are bound before the multiplexer loop
 * starts. The signal handlers only set a flag or ask the loop to end, and CheckSignals does the
 * actual work from within the loop. After the loop, the control server is shut down before the
 * remaining slots are deleted.
 */
#include "core/ChildWait.h"
#include "core/Daemon.h"
#include "core/Dpc.h"
#include "core/IniFile.h"
#include "core/Multiplexer.h"
#include "core/Signal.h"
#include "core/Version.h"
#include "hardware/BusCtl.h"
#include "hardware/E1Ctl.h"
#include "hardware/HwMux.h"
#include "hardware/HwTests.h"
#include "hardware/spiCtrl.h"
#include "monitoring/MonitoringCtl.h"
#include "net/Acceptor.h"
#include "server/CtrlSrv.h"
#include "server/HeartBeatCtl.h"
#include "server/Slots.h"
#include "server/TraceCtl.h"
#include "slots/EchoSlot.h"
#include "slots/ExtSlot.h"
#include "slots/MapSlot.h"
#include "slots/ModemFactory.h"
#include "slots/RtpSlot.h"

#include <getopt.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

// Starting at 256 keeps these clear of every single-character option that getopt_long can return.
enum LongOnly { optDisableClock = 256, optPort };

// The parser stores 1 here and returns 0, so --version takes effect only after the whole command
// line has been read.
int print_version = 0;

option const long_options[] = {
    {"daemon", no_argument, nullptr, 'D'},
    {"disable-clock", no_argument, nullptr, optDisableClock},
    {"port", required_argument, nullptr, optPort},
    {"version", no_argument, &print_version, 1},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

// Set by the signal handlers, acted on by the deferred call between two waits of the loop.
std::atomic<bool> doDumpStatus{false};
std::atomic<bool> updateResources{false};
static_assert(std::atomic<bool>::is_always_lock_free, "flags are written by signal handlers");

// Does nothing, but must be installed: the default action of SIGPIPE ends the process, whereas
// with a handler the write to a closed connection just fails with EPIPE.
void SigPipeHandler(int, siginfo_t*, void*) {}
void SigTermHandler(int, siginfo_t*, void*) {
    multiplexer.terminate();
}
void SigUsr2Handler(int, siginfo_t*, void*) {
    doDumpStatus = true;
}
void SigHupHandler(int, siginfo_t*, void*) {
    updateResources = true;
}

void PrintUsage() {
    std::cout << "Usage:\n"
                 " orvend -Dh\n"
                 "  -D --daemon                      run as daemon\n"
                 "  -p --port                        use this port\n"
                 "     --disable-clock               disable clock control\n"
                 "     --version                     print version\n"
                 "  -h --help                        display this information\n"
              << std::endl;
}

[[noreturn]] void ExitWithUsage(int status) {
    PrintUsage();
    std::exit(status);
}

// A TCP port as a whole number 1..65535 in decimal digits; 0 for anything else.
int ParsePort(char const* text) {
    std::string const digits(text);
    // Five digits at most keep stoi from overflowing: 99999 gets through here and is refused by
    // the range check below. Leading zeros are accepted, so "00080" is port 80, while "0" gives
    // the failure value.
    if (digits.empty() || digits.size() > 5 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    int const port = std::stoi(digits);
    return port <= 65535 ? port : 0;
}

void RunDaemon() {
    std::ostringstream identity;
    identity << "orv-" << Version::current;
    Daemon::Params params;
    params.name = identity.str();
    Daemon::Init(params);
}

void CheckDumpStatus() {
    // Reads and clears the flag in one step. Signals that came before it share one dump, and one
    // that arrives during the dump sets the flag again for the next round.
    if (!doDumpStatus.exchange(false))
        return;
    std::ofstream out("/var/log/server-status", std::ios::out | std::ios::trunc);
    if (!out) {
        std::cerr << "dump status error" << std::endl;
        return;
    }
    out << "server status information" << std::endl;
    out << "version : " << Version::current << std::endl;
    multiplexer.dump(out);
}

void CheckUpdateResources() {
    if (!updateResources.exchange(false))
        return;
    std::clog << "update hardware resources" << std::endl;
    Slots::instance().UpdateHardwareResources();
}

void CheckSignals() {
    CheckDumpStatus();
    CheckUpdateResources();
}

} // namespace

int main(int argc, char** argv) {
    int port = 20001;
    bool daemonMode = false;

    IniFile::File config;
    // Failing to open the file does not stop the start: the trace switches simply keep their
    // defaults, all off.
    if (config.Open(configFile)) {
        traces = TraceCtl();
        traces.Configure(config["traces"]);
    }

    IPC::Signal::handle(SIGPIPE, SigPipeHandler, SA_RESTART);
    // The two stop signals go without SA_RESTART, so a blocking call they interrupt returns with
    // EINTR instead of being resumed; the other signals let restartable calls carry on.
    IPC::Signal::handle(SIGTERM, SigTermHandler, 0);
    IPC::Signal::handle(SIGINT, SigTermHandler, 0);
    IPC::Signal::handle(SIGUSR2, SigUsr2Handler, SA_RESTART);
    IPC::Signal::handle(SIGHUP, SigHupHandler, SA_RESTART);

    opterr = 1;
    for (;;) {
        int const option = getopt_long(argc, argv, "Dh", long_options, nullptr);
        if (option == -1)
            break;
        switch (option) {
        case 0: // a flag the parser stored itself
            break;
        case 'D':
            daemonMode = true;
            break;
        case optDisableClock:
            BusCtl::instance().DisableControl();
            break;
        case optPort:
            port = ParsePort(optarg);
            if (port == 0) {
                std::cerr << "invalid port value: " << optarg << std::endl;
                ExitWithUsage(2);
            }
            break;
        case 'h':
            ExitWithUsage(0);
        default:
            ExitWithUsage(2);
        }
    }
    // Comes before the pid file is claimed, so the version can be printed while a server is
    // running.
    if (print_version) {
        std::cout << "server version: " << Version::current << std::endl;
        return 2;
    }

    // Taken before any device is opened: a second instance must leave the board to the first.
    Linux::Run pidFile("server");
    if (auto const owner = pidFile.Owner()) {
        std::cerr << "server already running, pid " << *owner << std::endl;
        return 1;
    }

    // The slot factories join the chain here, each in front of the ones before it: the chain
    // asks them in the reverse order, the static trunk factories last. Then the cross-connect,
    // then the monitoring.
    MapFactory::instance();
    // PSTN
    RtpFactory::instance();
    ModemFactory::instance();
    // mixer
    ExtFactory::instance();
    // MCC
    EchoFactory::instance();
    // voice, T.38, ISDN, radio RTP, HDLC
    HwMux::instance();
    MonitoringCtl::instance().Configure(config);

    if (daemonMode) {
        RunDaemon();
        // Has to follow RunDaemon: becoming a daemon usually means going on in a forked child,
        // whose pid differs from the one recorded first.
        pidFile.Update();
    }

    std::cout << "Starting server [" << Version::current << "], port=" << port << std::endl;

    // Bind order is the order in which commands are offered; the monitoring comes last.
    ctrlServer.Bind(&HeartBeatCtl::instance());
    ctrlServer.Bind(&Slots::instance());
    ctrlServer.Bind(&HwTests::instance());
    ctrlServer.Bind(&BusCtl::instance());
    ctrlServer.Bind(&E1Ctl::instance());
    ctrlServer.Bind(&spiCtrl::instance());
    ctrlServer.Bind(&MonitoringCtl::instance());

    ChildWait::Activate();
    Dpc signalsDpc;
    signalsDpc.Bind(CheckSignals);
    signalsDpc.Activate();

    // The acceptor starts only now, with every service bound and the signal check active, so the
    // first controller finds them all in place.
    ctrlServer.Activate(new Control::AcceptorNetCheckConnection(port));
    multiplexer.run(true, true);
    ctrlServer.Deactivate();
    // Follows Deactivate so that slots still releasing when the controller goes are covered too.
    // The destructor of Slots would also do this, but only during static destruction, when other
    // singletons the slots use may already be gone.
    Slots::instance().Shutdown();
    return 0;
}
