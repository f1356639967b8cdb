/*
 * Runs an external T.38 program in two ways. A resource query starts it briefly, reads its first
 * output line through a pipe and reaps it on the spot. A create request opens and allocates an MCC
 * channel, asks for its timeslot, then forks the program with that channel as standard input and
 * returns a slot holding the pid and the timeslot. From then on the slot follows the child:
 * destroying it sends SIGTERM, and the child's end comes back through OnT38Terminate.
 */
#include "slots/T38SoftSlot.h"

#include "board/Device.h"
#include "board/Requests.h"
#include "core/Fd.h"
#include "core/Process.h"
#include "core/Text.h"
#include "hardware/DeviceNames.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Counts the program name but not the closing null pointer of argv.
constexpr std::size_t maxArguments = 31;
// What the parent sees as exit code 237 (1005 modulo 256).
constexpr int execFailed = 1005;
// The part of the program's first line that counts.
constexpr std::size_t lineLimit = 31;
// How often the end of a program that closed its output is looked for, in milliseconds.
constexpr int reapStep = 5;

// The length check refuses a string with an embedded NUL, which inet_pton would read only up to
// that NUL and could accept.
bool IsDottedQuad(std::string const& text) {
    in_addr address;
    return text.size() == std::strlen(text.c_str()) &&
           ::inet_pton(AF_INET, text.c_str(), &address) == 1;
}

// The program's first output line so far.
struct FirstLine {
    std::string text;
    bool seen = false; // something was printed
    bool complete = false;

    // Input after the newline or the 31st character is dropped. A lone newline still sets seen, so
    // the text stays empty and the count becomes 0 without the "can't detect" message.
    void Add(char const* data, std::size_t size) {
        seen = true;
        for (std::size_t i = 0; i < size && !complete; ++i) {
            if (data[i] == '\n')
                complete = true;
            else
                text += data[i];
            complete = complete || text.size() == lineLimit;
        }
    }
};

// Runs the program with "--num-of-instances" and collects its first line until it has ended
// or the bound has passed; a program still running then is killed. Either way it is reaped
// here: the caller keeps SIGCHLD blocked. False when the program could not be started.
bool RunQuery(FirstLine& line, unsigned int bound) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return false;
    Fd output(ends[0]);
    Fd input(ends[1]);
    char const* const argv[] = {T38SoftFactory::program, "--num-of-instances", nullptr};
    // A failed exec still counts as started: the child leaves with 127 and prints nothing, so the
    // caller finds seen unset.
    int const pid = fork_program([&] {
        ::dup2(input.lowlevel_fd(), STDOUT_FILENO);
        ::execv(argv[0], const_cast<char* const*>(argv));
        ::_exit(127);
    });
    if (pid < 0)
        return false;
    // The parent must give up its write end, or read would never report end of file after the
    // program has gone.
    input.close();

    using Clock = std::chrono::steady_clock;
    auto const deadline = Clock::now() + std::chrono::milliseconds(bound);
    bool ended = false;
    bool closed = false;
    for (;;) {
        int status = 0;
        // Once the child is reaped, ended stops further waitpid calls, since the pid may by then
        // belong to another process.
        ended = ended || ::waitpid(pid, &status, WNOHANG) == pid;
        auto const left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Both conditions are needed: a program may close its output before it ends, and its last
        // output may still be in the pipe after it ended. Less than one millisecond left is cut to
        // 0 and ends the loop.
        if ((ended && closed) || left.count() <= 0)
            break;
        int const wait = static_cast<int>(std::min<long long>(left.count(), INT_MAX));
        // With the output closed there is nothing to poll, so this is a plain sleep of at most 5
        // ms before the next waitpid.
        if (closed) {
            ::poll(nullptr, 0, std::min(wait, reapStep));
            continue;
        }
        pollfd entry{output.lowlevel_fd(), POLLIN, 0};
        // A timeout or an interrupted poll goes round again, where the time left is computed
        // afresh. While the child runs the wait may use all of it, because output or a hangup
        // wakes the poll.
        if (::poll(&entry, 1, ended ? std::min(wait, reapStep) : wait) <= 0)
            continue;
        char buffer[256];
        ssize_t const got = ::read(output.lowlevel_fd(), buffer, sizeof buffer);
        if (got > 0)
            line.Add(buffer, static_cast<std::size_t>(got));
        else if (got == 0 || errno != EINTR)
            closed = true;
    }
    // Reached with the child unreaped only when the time is up. The blocking wait is short, as
    // SIGKILL cannot be caught, and it is repeated when a signal interrupts it.
    if (!ended) {
        ::kill(pid, SIGKILL);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    return true;
}

} // namespace

unsigned int T38SoftFactory::queryBound = 1000;

// The handler is bound before the pid is attached, so it is in place when the child's end is
// reported.
T38SoftSlot::T38SoftSlot(int pid, int channel) : pid(pid), channel(channel) {
    child.Bind(this, &T38SoftSlot::OnT38Terminate);
    child.Attach(pid);
}

void T38SoftSlot::PutHeader(std::ostream& os) const {
    Put(os);
    os << ": ";
}

void T38SoftSlot::IAfterCreate() {
    OnChangeOutputStream(true);
    OnChangeInputStream(true);
}

bool T38SoftSlot::IBeforeDestroy() {
    // After the program's end pid is -1, and kill with -1 would signal every process the daemon
    // may reach.
    if (pid >= 1)
        ::kill(pid, SIGTERM);
    return true;
}

// A program that could not be executed shows up here as code=237. The pid is cleared before
// OnAbort, so a destroy that follows sends no signal to a reused pid.
void T38SoftSlot::OnT38Terminate(int status) {
    if (WIFEXITED(status))
        std::clog << ext::header(this) << "t38 daemon terminated with code=" << WEXITSTATUS(status)
                  << std::endl;
    else if (!WIFSTOPPED(status))
        std::clog << ext::header(this) << "t38 daemon terminated by signal=" << WTERMSIG(status)
                  << std::endl;
    pid = -1;
    OnAbort(status);
}

T38SoftFactory& T38SoftFactory::instance() {
    static T38SoftFactory factory;
    return factory;
}

void T38SoftFactory::PutHeader(std::ostream& os) const {
    os << "t38soft: ";
}

void T38SoftFactory::Query(LGCP::Resources& resources) {
    resources.set_t38_instances(QueryNumOfInstances());
}

int T38SoftFactory::QueryNumOfInstances() {
    // Blocked until the program has been reaped here, so the loop's child service cannot
    // take its end first.
    sigset_t childEnd;
    // The earlier mask is restored rather than SIGCHLD simply unblocked, so a caller that had it
    // blocked keeps it so.
    sigset_t saved;
    ::sigemptyset(&childEnd);
    ::sigaddset(&childEnd, SIGCHLD);
    ::sigprocmask(SIG_BLOCK, &childEnd, &saved);
    FirstLine line;
    bool const started = RunQuery(line, queryBound);
    ::sigprocmask(SIG_SETMASK, &saved, nullptr);

    if (!started) {
        std::clog << "t38 daemon not found!" << std::endl;
        return 0;
    }
    if (!line.seen) {
        std::clog << "t38: can't detect T38 resources" << std::endl;
        return 0;
    }
    // "12 channels" gives 12, and text without a leading number gives 0. The clamp comes before
    // the cast because long can be wider than int.
    long const count = std::strtol(line.text.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long>(count, INT_MIN, INT_MAX));
}

std::unique_ptr<Slot> T38SoftFactory::INewSlot(LGCP::CreateParams const& params) {
    if (!params.t38soft_isSelected())
        return nullptr;
    LGCP::T38Soft const& t38 = params.get_t38soft();
    std::string const address = t38.get_dhost().get_iaddr();
    if (!IsDottedQuad(address)) {
        std::cerr << ext::header(this) << "T38SoftFactory::INewSlot - bad remote address "
                  << ext::quoted(address) << std::endl;
        return nullptr;
    }

    Fd channel(board::open(GetMccDevName(), O_RDWR));
    if (!channel) {
        // errno is captured before the logging, whose own calls could change it.
        Errno const error;
        std::cerr << ext::header(this) << "T38SoftFactory::INewSlot - FAIL to open <"
                  << GetMccDevName() << "> [" << error.value() << "]" << std::endl;
        return nullptr;
    }
    board::mcc_allocate allocate{2, t38.get_rx_packet_size().getValue(), 0,
                                 t38.get_rx_threshold().getValue(),
                                 t38.get_tx_threshold().getValue()};
    if (board::ioctl(channel.lowlevel_fd(), board::MCC_ALLOCATE, &allocate) < 0) {
        Errno const error;
        std::cerr << ext::header(this) << "T38SoftFactory::INewSlot - FAIL to ioctl MCC_ALLOCATE ["
                  << error.value() << "]" << std::endl;
        return nullptr;
    }
    // The timeslot is the return value of the ioctl itself; a negative one means failure.
    int const timeslot = board::ioctl(channel.lowlevel_fd(), board::MCC_TIMESLOT);
    if (timeslot < 0) {
        Errno const error;
        std::cerr << ext::header(this) << "T38SoftFactory::INewSlot - FAIL to ioctl MCC_TIMESLOT ["
                  << error.value() << "]" << std::endl;
        return nullptr;
    }

    // The last fixed argument joins the remote address, the remote port and the port of shost with
    // slashes: ports 5004 and 6004 give "address/5004/6004".
    std::vector<std::string> arguments{
        program, "--child", "--remote",
        address + "/" + std::to_string(t38.get_dhost().get_port().getValue()) + "/" +
            std::to_string(t38.get_shost().get_port().getValue())};
    // Four arguments are already set, so at most 27 from the request are taken and the rest are
    // dropped without a message.
    for (ASN1::IA5String const& arg : t38.get_args()) {
        if (arguments.size() == maxArguments)
            break;
        arguments.push_back(arg);
    }
    std::clog << ext::header(this) << "args for run t38 daemon:" << std::endl;
    // These pointers lead into the strings of arguments, which must not change or grow until the
    // fork. Building the array beforehand leaves the child little to do before exec.
    std::vector<char*> argv;
    for (std::string& arg : arguments) {
        std::clog << ext::header(this) << "arg[" << argv.size() << "]=" << arg << std::endl;
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    int const pid = fork_program([&] {
        // dup2 of 0 onto itself would leave the close-on-exec flag as it is, so that case clears
        // the flag directly. Otherwise the copy made by dup2 has the flag off and survives the
        // exec.
        if (channel.lowlevel_fd() == 0)
            SetCloexec(0, false);
        else
            ::dup2(channel.lowlevel_fd(), STDIN_FILENO);
        ::execv(program, argv.data());
        ::_exit(execFailed);
    });
    if (pid < 0)
        return nullptr;
    std::clog << ext::header(this) << "t38 daemon[" << pid << "] successfully started" << std::endl;
    return std::make_unique<T38SoftSlot>(pid, timeslot);
}
