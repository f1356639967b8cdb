/*
 * Starts an executable with its standard output and error redirected to temporary files, then
 * watches it by polling. The waits on output reread those files, while the wait for exit polls the
 * child and remembers that it was reaped. Once that is set, the pid is no longer signalled or
 * waited for. The port helpers pick a loopback port and detect a listener from the kernel's socket
 * table, without connecting to it.
 */
#include "tests/support/ServerProcess.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace TestSupport {

namespace {

std::string TempFile(char const* stem) {
    std::string path = std::string("/tmp/") + stem + "-XXXXXX";
    // mkstemp fills in the X's in path itself and creates the file, so the child can open it
    // without O_CREAT.
    int const fd = mkstemp(path.data());
    if (fd < 0)
        throw std::runtime_error("cannot create a temporary file");
    close(fd);
    return path;
}

std::string ReadFile(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

ServerProcess::ServerProcess(std::string const& executable, std::vector<std::string> const& args)
    : outPath(TempFile("server-out")), errPath(TempFile("server-err")) {
    // The pointers borrow from executable and args, which outlive the exec; execv needs the
    // closing null.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (auto const& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        int const out = open(outPath.c_str(), O_WRONLY | O_TRUNC);
        int const err = open(errPath.c_str(), O_WRONLY | O_TRUNC);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
            _exit(127);
        execv(argv[0], argv.data());
        _exit(127);
    }
}

ServerProcess::~ServerProcess() {
    // After reaping, the system may give the pid to another process, so it must not be killed
    // then.
    if (pid > 0 && !reaped) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
}

void ServerProcess::Signal(int sig) const {
    if (pid > 0 && !reaped)
        kill(pid, sig);
}

std::optional<int> ServerProcess::WaitExit(unsigned int ms) {
    bool const exited = WaitFor(
        [&] {
            // Once reaped, waitpid is skipped, so a later call returns at once with the stored
            // status.
            if (!reaped && waitpid(pid, &status, WNOHANG) == pid)
                reaped = true;
            return reaped;
        },
        ms);
    // Death by a signal gives none, just as a timeout does.
    if (!exited || !WIFEXITED(status))
        return std::nullopt;
    return WEXITSTATUS(status);
}

std::string ServerProcess::Output() const {
    return ReadFile(outPath);
}

std::string ServerProcess::Errors() const {
    return ReadFile(errPath);
}

bool ServerProcess::WaitOutput(std::string const& text, unsigned int ms) const {
    // The whole file is searched on each check, so text written before the call counts too.
    return WaitFor([&] { return Output().find(text) != std::string::npos; }, ms);
}

bool ServerProcess::WaitErrors(std::string const& text, unsigned int ms) const {
    return WaitFor([&] { return Errors().find(text) != std::string::npos; }, ms);
}

unsigned short FreePort() {
    int const fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port stays 0 from the zeroed address, so bind lets the kernel choose one and getsockname
    // reads it back.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no free port");
    close(fd);
    return ntohs(address.sin_port);
}

bool WaitListening(unsigned short port, unsigned int ms) {
    char local[16];
    // The table shows ports as four hex digits: 8080 becomes ":1F90 ". The closing space ties the
    // match to the end of the address field.
    std::snprintf(local, sizeof local, ":%04X ", port);
    return WaitFor(
        [&] {
            // The table is read afresh for each check; its heading row never matches, as its state
            // column is not 0A.
            std::istringstream table(ReadFile("/proc/net/tcp"));
            std::string line;
            while (std::getline(table, line)) {
                // sl local_address rem_address st ...; state 0A is LISTEN
                std::istringstream fields(line);
                std::string slot, localAddress, remoteAddress, state;
                fields >> slot >> localAddress >> remoteAddress >> state;
                if ((localAddress + " ").find(local) != std::string::npos && state == "0A")
                    return true;
            }
            return false;
        },
        ms);
}

} // namespace TestSupport
