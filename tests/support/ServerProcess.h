// Runs the daemon executable as a child process with its standard streams in files.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace TestSupport {

class ServerProcess {
public:
    ServerProcess(std::string const& executable, std::vector<std::string> const& args);
    ServerProcess(ServerProcess const&) = delete;
    ServerProcess& operator=(ServerProcess const&) = delete;
    // Kills the process if it still runs.
    ~ServerProcess();

    pid_t Pid() const { return pid; }
    void Signal(int sig) const;
    // The exit status, or none when the process did not exit normally within ms. The limits
    // only bound a failing test: a sanitized daemon on a busy machine takes seconds to start.
    std::optional<int> WaitExit(unsigned int ms = 60000);

    std::string Output() const; // standard output so far
    std::string Errors() const; // standard error (the error and log streams) so far
    bool WaitOutput(std::string const& text, unsigned int ms = 60000) const;
    bool WaitErrors(std::string const& text, unsigned int ms = 60000) const;

private:
    pid_t pid = -1;
    bool reaped = false;
    int status = 0; // as waitpid gave it, once reaped
    std::string outPath;
    std::string errPath;
};

// A TCP port on the loopback that nobody listens on right now.
unsigned short FreePort();
// Waits until a socket of this network namespace listens on the TCP port.
bool WaitListening(unsigned short port, unsigned int ms = 60000);
// Waits until done() holds, checking every 10 ms; false when ms passed first.
template <class Predicate>
bool WaitFor(Predicate done, unsigned int ms) {
    auto const end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace TestSupport
