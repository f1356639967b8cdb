/*
 * Formats each log message into one fixed-size record, gathers records in a batch and writes the
 * batch to the local log socket with one sendmsg. A record is built in record_, copied into batch_
 * by Queue and described to the kernel through gather_ and header_; it leaves when the batch is
 * nearly full or when sendmsg is called. The stream buffers below cut their pending text into
 * lines on sync. The plain one gives them to the platform's syslog, the managed one to the global
 * syslogManager, whose batch it then sends.
 */
#include "core/SysLog.h"

#include "core/Time.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

SysLogManager syslogManager;

namespace {

char const defaultIdentity[] = "syslog-vq";
char const logPath[] = "/dev/log";
// The facility part of a priority; the three bits below it hold the severity.
constexpr int facilityBits = 0x3f8;

} // namespace

SysLogManager::SysLogManager()
    : socketType_(SOCK_DGRAM), socket_(-1), connected_(false), options_(0),
      identity_(defaultIdentity), facility_(LOG_USER), mask_(0xff), address_{}, record_{}, batch_{},
      batchBytes_(0), header_{}, gather_{}, batchCount_(0) {
    address_.sun_family = AF_UNIX;
    // One byte less than the field is copied, so the zeroed last byte still ends the path.
    std::strncpy(address_.sun_path, logPath, sizeof address_.sun_path - 1);
}

void SysLogManager::openlog(char const* ident, int options, int facility) {
    openlog_internal(ident, options, facility);
}

void SysLogManager::closelog() {
    closelog_internal();
}

void SysLogManager::syslog(int priority, char const* format, ...) {
    va_list args;
    va_start(args, format);
    syslog_internal(priority, format, args);
    va_end(args);
}

int SysLogManager::sendmsg() {
    return sendmsg_internal();
}

// A null ident keeps the current identity, and a facility that is 0 or has bits outside
// facilityBits keeps the current one. Without LOG_NDELAY in options no socket is opened here; the
// first record does that.
void SysLogManager::openlog_internal(char const* ident, int options, int facility) {
    if (ident)
        identity_ = ident;
    options_ = options;
    if (facility != 0 && (facility & ~facilityBits) == 0)
        facility_ = facility;
    Connect();
}

// Records still waiting in the batch are dropped, so call sendmsg first to keep them. The options,
// facility and mask stay as they are.
void SysLogManager::closelog_internal() {
    Disconnect();
    identity_ = defaultIdentity;
    socketType_ = SOCK_DGRAM;
    batchBytes_ = 0;
    batchCount_ = 0;
}

// At most two attempts: "/dev/log" refuses a socket of the wrong type with EPROTOTYPE.
void SysLogManager::Connect() {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (socket_ == -1) {
            address_.sun_family = AF_UNIX;
            std::strncpy(address_.sun_path, logPath, sizeof address_.sun_path - 1);
            if (!(options_ & LOG_NDELAY))
                return;
            socket_ = ::socket(AF_UNIX, socketType_ | SOCK_CLOEXEC, 0);
            if (socket_ == -1)
                return;
        }
        if (socket_ <= 0 || connected_)
            return;
        if (::connect(socket_, reinterpret_cast<sockaddr*>(&address_), sizeof address_) == 0) {
            connected_ = true;
            return;
        }
        // Saved first, because close may change errno.
        int const error = errno;
        ::close(socket_);
        socket_ = -1;
        if (error != EPROTOTYPE)
            return;
        // The new type is kept in the object, so a later reconnect starts with it instead of being
        // refused again.
        socketType_ = socketType_ == SOCK_DGRAM ? SOCK_STREAM : SOCK_DGRAM;
    }
}

void SysLogManager::Disconnect() {
    if (!connected_)
        return;
    ::close(socket_);
    socket_ = -1;
    connected_ = false;
}

void SysLogManager::Append(unsigned int& used, char const* format, ...) {
    va_list args;
    va_start(args, format);
    // vsnprintf returns the length the uncut text would have had, so the sum is limited below.
    // With used at 1000 and a text of 50 characters, min(1023, 1050) leaves used on the
    // terminating NUL at 1023.
    int const written = std::vsnprintf(record_ + used, recordSize - used, format, args);
    va_end(args);
    if (written > 0)
        used = std::min(recordSize - 1, used + static_cast<unsigned int>(written));
}

void SysLogManager::syslog_internal(int priority, char const* format, va_list args) {
    // Bit n of the mask admits severity n: LOG_ERR is 3 and tests 0x08. The initial 0xff admits
    // all eight severities.
    if (!(mask_ & (1 << (priority & LOG_PRIMASK))))
        return;
    // A priority without a facility takes the default one: LOG_INFO (6) with LOG_USER (8) is
    // written as "<14>".
    if ((priority & facilityBits) == 0)
        priority |= facility_;

    std::memset(record_, 0, recordSize);
    unsigned int used = 0;
    Append(used, "<%d>", priority);
    std::time_t const now = Mux::seconds();
    std::tm local;
    // Stays empty when localtime_r fails, and the record then goes out without a time.
    char stamp[32] = "";
    if (::localtime_r(&now, &local))
        std::strftime(stamp, sizeof stamp, "%h %e %T ", &local);
    Append(used, "%s", stamp);
    // The stderr and console copies start here, which leaves out the priority and the time.
    unsigned int const identityStart = used;
    if (!identity_.empty()) {
        Append(used, "%s", identity_.c_str());
        if (options_ & LOG_PID)
            Append(used, "[%d]", static_cast<int>(::getpid()));
        Append(used, ": ");
    }
    // Append builds its own va_list and cannot take over this one, so its length limit is repeated
    // here.
    int const written = std::vsnprintf(record_ + used, recordSize - used, format, args);
    if (written > 0)
        used = std::min(recordSize - 1, used + static_cast<unsigned int>(written));

    if (options_ & LOG_PERROR) {
        char lineEnd[] = "\n";
        iovec parts[2] = {{record_ + identityStart, used - identityStart}, {lineEnd, 1}};
        // A message that brings its own newline gets no second one.
        bool const ended = used > identityStart && record_[used - 1] == '\n';
        ::writev(STDERR_FILENO, parts, ended ? 1 : 2);
    }
    if (!connected_) {
        // Without this flag Connect returns before it opens a socket. It stays set for later
        // reconnects.
        options_ |= LOG_NDELAY;
        Connect();
    }
    record_[used] = '\0';
    // The NUL is counted because it separates the records that share one send.
    unsigned int const length = used + 1;
    if (connected_ && Queue(length))
        return;
    // A failed send has already emptied the batch, so just the current record, still held in
    // record_, is queued again on a fresh socket.
    if (connected_) {
        Disconnect();
        Connect();
        if (connected_ && Queue(length))
            return;
    }
    Disconnect();
    if (options_ & LOG_CONS) {
        // O_NOCTTY keeps the console from becoming the process's controlling terminal.
        int const console = ::open("/dev/console", O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (console >= 0) {
            ::dprintf(console, "%s\r\n", record_ + identityStart);
            ::close(console);
        }
    }
}

// The check at the end sends as soon as 256 records or more than 12288 bytes wait. A call
// therefore starts with at most 255 records and 12288 bytes, and a record of up to 1024 bytes fits
// behind them.
bool SysLogManager::Queue(unsigned int length) {
    if (batchBytes_ + length >= batchSize || batchCount_ >= maxRecords)
        return sendmsg_internal() >= 0;
    char* const stored = batch_ + batchBytes_;
    std::memcpy(stored, record_, length);
    gather_[batchCount_++] = {stored, length};
    batchBytes_ += length;
    header_.msg_iov = gather_;
    header_.msg_iovlen = batchCount_;
    if (batchCount_ == maxRecords || batchBytes_ > batchSize / 4 * 3)
        return sendmsg_internal() >= 0;
    return true;
}

// The batch is emptied whatever the outcome, so records of a failed send are not sent twice.
// Without a socket they are discarded and the result is 0.
int SysLogManager::sendmsg_internal() {
    if (batchCount_ == 0)
        return 0;
    int result = 0;
    if (socket_ >= 0)
        result = static_cast<int>(::sendmsg(socket_, &header_, 0));
    batchBytes_ = 0;
    batchCount_ = 0;
    return result;
}

// ---- stream buffers

namespace {

constexpr std::streamsize plainBufferSize = 1024;
constexpr std::streamsize managedBufferSize = 16384;

// The "%s" keeps percent signs in the message from being read as conversions.
void LogToPlatform(int priority, char const* message) {
    ::syslog(priority, "%s", message);
}

void LogToManager(int priority, char const* message) {
    syslogManager.syslog(priority, "%s", message);
}

} // namespace

// The last byte of each array keeps room for the NUL that ends the pending text.
SysLogStreamBuf::SysLogStreamBuf(int facility, int level)
    : OwnedStreamBuf(1), priority_(facility | level) {
    setbuf(new char[plainBufferSize], plainBufferSize);
}

int SysLogStreamBuf::sync() {
    Dispatch(LogToPlatform);
    return 0;
}

// Cuts the pending text in place by writing a NUL over each newline. Once there is at least one
// newline, the text after the last one is logged too: "one\ntwo" gives the records "one" and
// "two". When it returns false the text stays pending for the next sync.
bool SysLogStreamBuf::Dispatch(Log log) {
    char* begin = pbase();
    char* const end = pptr();
    if (!begin)
        return false;
    *end = '\0';
    if (!std::memchr(begin, '\n', end - begin)) {
        // A partial line waits for its end unless it fills the buffer.
        if (end != epptr())
            return false;
        log(priority_, begin);
    } else {
        while (begin < end) {
            char* const lineEnd = static_cast<char*>(std::memchr(begin, '\n', end - begin));
            if (!lineEnd) {
                log(priority_, begin);
                break;
            }
            *lineEnd = '\0';
            log(priority_, begin);
            begin = lineEnd + 1;
        }
    }
    // Moves the write position back to the start; the buffer is reused.
    setp(pbase(), epptr());
    return true;
}

ManagedSysLogStreamBuf::ManagedSysLogStreamBuf(int facility, int level)
    : SysLogStreamBuf(facility, level) {
    setbuf(new char[managedBufferSize], managedBufferSize);
}

int ManagedSysLogStreamBuf::sync() {
    // Dispatch just queues the lines here, so the batch has to be sent afterwards.
    if (Dispatch(LogToManager))
        syslogManager.sendmsg();
    return 0;
}
