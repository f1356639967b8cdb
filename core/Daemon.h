// Detaching the daemon from its terminal, where its standard streams go afterwards, and
// the pid file.
#pragma once

#include <memory>
#include <optional>
#include <string>

class LogFileStreamBuf;

namespace Daemon {

// Where the standard streams go after detaching; any other mode only detaches.
constexpr int toSysLog = 0;
constexpr int toLogFiles = 1;

struct Params {
    int mode = toSysLog;
    bool nochdir = false;
    // The syslog identity, or the directory of the log files.
    std::string name = "unknown";
};

// Detaches and redirects the standard streams; undoes the log-file redirection at exit.
class Sentry {
public:
    explicit Sentry(Params const& params);
    Sentry(Sentry const&) = delete;
    Sentry& operator=(Sentry const&) = delete;
    ~Sentry();

private:
    int mode_;
    std::unique_ptr<LogFileStreamBuf> logBuffer_;
};

// Only the first call has an effect; the Sentry it builds lives to process exit.
void Init(Params const& params);

} // namespace Daemon

namespace Linux {

// Holds "/var/run/<name>.pid" with the process id while it lives, locked, so that a second
// instance can tell that the first one still runs. A file that no live process holds is taken
// over.
class Run {
public:
    explicit Run(char const* name);
    Run(Run const&) = delete;
    Run& operator=(Run const&) = delete;
    ~Run();

    // The process that holds the file, when another live one does; this object then leaves the
    // file alone.
    std::optional<long> Owner() const { return owner_; }
    // Writes the calling process's id again: a daemon's id changes when it detaches.
    void Update();

private:
    // Logs what failed with the reason.
    void Fail(char const* what);

    int fd_ = -1;
    std::string path_;
    std::optional<long> owner_;
    bool failed_ = false; // a failure is logged once
};

} // namespace Linux
