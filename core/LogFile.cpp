/*
 * Turns text put into a stream into time-stamped lines in hourly files. Characters gather in a
 * 16-byte put area; a full area or a flush calls sync(), which writes them through the filebuf and
 * empties the area. hour_ tells when the next file is due, and lineOpen_ carries an unfinished
 * line from one sync() to the next.
 */
#include "core/LogFile.h"

#include <sys/time.h>

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

constexpr std::streamsize putAreaSize = 16;

} // namespace

LogFileStreamBuf::LogFileStreamBuf(std::string const& directory)
    : OwnedStreamBuf(0), file_(new std::filebuf), directory_(directory) {
    // setbuf() already runs sync(), which returns at once because no put area exists yet.
    setbuf(new char[putAreaSize], putAreaSize);
    NewFile();
}

void LogFileStreamBuf::NewFile() {
    std::time_t const now = std::time(nullptr);
    std::tm local = {};
    ::localtime_r(&now, &local);
    Open(local);
}

void LogFileStreamBuf::Open(std::tm const& local) {
    if (file_->is_open())
        file_->close();
    hour_ = local.tm_hour;
    char name[32];
    std::strftime(name, sizeof name, "%Y_%m_%d-%H", &local);
    char path[256];
    std::snprintf(path, sizeof path, "%s/%s.log", directory_.c_str(), name);
    file_->open(path, std::ios::out | std::ios::trunc);
}

void LogFileStreamBuf::Write(char const* text, std::streamsize length) {
    if (file_->is_open())
        file_->sputn(text, length);
}

int LogFileStreamBuf::sync() {
    char const* text = pbase();
    char const* const end = pptr();
    if (!text)
        return 0;
    // The end of a line begun earlier goes on without a new stamp, into the same file.
    if (lineOpen_) {
        // A line of 40 bytes, newline included, can arrive in pieces of 16, 16 and 8; only the
        // first piece gets a stamp, the others pass here.
        char const* lineEnd = static_cast<char const*>(std::memchr(text, '\n', end - text));
        if (!lineEnd) {
            Write(text, end - text);
            file_->pubsync();
            setp(pbase(), epptr());
            return 0;
        }
        Write(text, lineEnd + 1 - text);
        text = lineEnd + 1;
        lineOpen_ = false;
    }

    timeval now;
    ::gettimeofday(&now, nullptr);
    std::time_t const seconds = now.tv_sec;
    std::tm local = {};
    ::localtime_r(&seconds, &local);
    if (local.tm_hour != hour_)
        Open(local);
    char stamp[32];
    int const stampLength = std::snprintf(stamp, sizeof stamp, "%02d:%02d:%05ld: ", local.tm_min,
                                          local.tm_sec, static_cast<long>(now.tv_usec));

    // All lines of one call share the stamp taken above; nothing is stamped when the text ended
    // with the open line.
    while (text < end) {
        Write(stamp, stampLength);
        char const* lineEnd = static_cast<char const*>(std::memchr(text, '\n', end - text));
        if (!lineEnd) {
            Write(text, end - text);
            lineOpen_ = true;
            break;
        }
        Write(text, lineEnd + 1 - text);
        text = lineEnd + 1;
    }
    file_->pubsync();
    setp(pbase(), epptr());
    return 0;
}
