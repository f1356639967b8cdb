#include "core/Daemon.h"

#include "core/LogFile.h"
#include "core/SysLog.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>

namespace Daemon {

namespace {

constexpr std::string::size_type maxIdentity = 79;

} // namespace

Sentry::Sentry(Params const& params) : mode_(params.mode) {
    if (::daemon(params.nochdir, 0) != 0) {
        std::cerr << "daemon() fail!" << std::endl;
        std::exit(2);
    }
    if (mode_ == toSysLog) {
        syslogManager.openlog(params.name.substr(0, maxIdentity).c_str(), LOG_NDELAY, 0);
        // The streams use these buffers up to the very end of the process.
        std::cout.rdbuf(new ManagedSysLogStreamBuf(LOG_DAEMON, LOG_NOTICE));
        std::cerr.rdbuf(new ManagedSysLogStreamBuf(LOG_DAEMON, LOG_ERR));
        std::clog.rdbuf(new ManagedSysLogStreamBuf(LOG_DAEMON, LOG_DEBUG));
        std::cin.tie(&std::cout);
        // Direct writes to 1 and 2, ours and our children's, reach the syslog daemon too.
        int const socket = syslogManager.fd();
        if (socket > 0) {
            ::dup2(socket, STDOUT_FILENO);
            ::dup2(socket, STDERR_FILENO);
        }
    } else if (mode_ == toLogFiles) {
        logBuffer_.reset(new LogFileStreamBuf(params.name));
        for (std::ostream* stream : {&std::cout, &std::cerr, &std::clog})
            stream->rdbuf(logBuffer_.get());
    }
}

Sentry::~Sentry() {
    if (!logBuffer_)
        return;
    for (std::ostream* stream : {&std::cout, &std::cerr, &std::clog})
        stream->rdbuf(nullptr);
}

void Init(Params const& params) {
    static Sentry sentry(params);
}

} // namespace Daemon

namespace Linux {

Run::Run(char const* name) : path_(std::string("/var/run/") + name + ".pid") {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_SYNC | O_CLOEXEC, 0644);
    if (fd_ < 0)
        return;
    std::string const pid = std::to_string(::getpid());
    [[maybe_unused]] ssize_t const written = ::write(fd_, pid.data(), pid.size());
    ::fsync(fd_);
}

Run::~Run() {
    if (fd_ < 0)
        return;
    ::close(fd_);
    ::unlink(path_.c_str());
}

} // namespace Linux
