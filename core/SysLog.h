// The daemon's own syslog client and the stream buffers that turn every line written to a
// standard stream into one syslog record.
#pragma once

#include "core/OwnedStreamBuf.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>

#include <cstdarg>
#include <string>

// Builds records in the local syslog format (priority, time, identity, message, NUL) and
// sends those of one flush with a single sendmsg to "/dev/log".
class SysLogManager {
public:
    SysLogManager();
    SysLogManager(SysLogManager const&) = delete;
    SysLogManager& operator=(SysLogManager const&) = delete;

    void openlog(char const* ident, int options, int facility);
    void closelog();
    void syslog(int priority, char const* format, ...) __attribute__((format(printf, 3, 4)));
    // Sends the waiting records now: the platform's result, 0 when nothing was waiting.
    int sendmsg();
    int fd() const { return socket_; }

private:
    static constexpr unsigned int recordSize = 1024;
    static constexpr unsigned int batchSize = 16384;
    static constexpr int maxRecords = 256;

    void openlog_internal(char const* ident, int options, int facility);
    void closelog_internal();
    void syslog_internal(int priority, char const* format, va_list args);
    int sendmsg_internal();

    void Connect();
    void Disconnect();
    // Appends formatted text to the record, cut at its last character.
    void Append(unsigned int& used, char const* format, ...) __attribute__((format(printf, 3, 4)));
    // False only when a send happened and failed.
    bool Queue(unsigned int length);

    int socketType_;
    int socket_;
    bool connected_;
    int options_;
    std::string identity_;
    int facility_;
    int mask_;
    sockaddr_un address_;
    char record_[recordSize];
    char batch_[batchSize];
    unsigned int batchBytes_;
    msghdr header_;
    iovec gather_[maxRecords];
    int batchCount_;
};

extern SysLogManager syslogManager;

// Hands every complete line to the platform's syslog with one priority.
class SysLogStreamBuf : public OwnedStreamBuf {
public:
    SysLogStreamBuf(int facility, int level);

protected:
    int sync() override;

    using Log = void (*)(int priority, char const* message);
    // Passes the pending lines to log; true when anything was passed on.
    bool Dispatch(Log log);

private:
    int priority_;
};

// The same with a larger buffer, logging through syslogManager and sending the batch at the
// end of every flush.
class ManagedSysLogStreamBuf : public SysLogStreamBuf {
public:
    ManagedSysLogStreamBuf(int facility, int level);

protected:
    int sync() override;
};
