// Detaching the daemon from its terminal, where its standard streams go afterwards, and
// the pid file.
#pragma once

#include <memory>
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

// Holds "/var/run/<name>.pid" with the process id while it lives.
class Run {
public:
    explicit Run(char const* name);
    Run(Run const&) = delete;
    Run& operator=(Run const&) = delete;
    ~Run();

private:
    int fd_;
    std::string path_;
};

} // namespace Linux
