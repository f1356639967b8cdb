#include "core/Daemon.h"

#include "core/Fd.h"
#include "core/LogFile.h"
#include "core/SysLog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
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
    // Not truncated on open: a live owner's file must stay as it is.
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        Fail("open");
        return;
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) {
            Fail("lock");
            ::close(fd_);
            fd_ = -1;
            return;
        }
        char text[32] = {};
        ssize_t const got = ::pread(fd_, text, sizeof text - 1, 0);
        owner_ = got > 0 ? std::strtol(text, nullptr, 10) : 0;
        ::close(fd_);
        fd_ = -1;
        return;
    }
    Update();
}

void Run::Update() {
    if (fd_ < 0)
        return;
    std::string const pid = std::to_string(::getpid());
    if (::ftruncate(fd_, 0) != 0 ||
        ::pwrite(fd_, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
        Fail("write");
        return;
    }
    ::fsync(fd_);
}

void Run::Fail(char const* what) {
    Errno const error;
    if (!failed_)
        std::cerr << "pid file " << path_ << ": can't " << what << ": " << error << std::endl;
    failed_ = true;
}

Run::~Run() {
    if (fd_ < 0)
        return;
    // Removed while still locked, so that no new instance takes the old file meanwhile.
    ::unlink(path_.c_str());
    ::close(fd_);
}

} // namespace Linux
