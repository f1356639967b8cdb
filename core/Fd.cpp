/*
 * Gives each Fd object a descriptor of its own: copying duplicates it, and every object closes
 * only what it holds. An invalid Fd holds -1. Descriptors are marked close-on-exec as they come
 * in, so programs started by exec do not inherit them.
 */
#include "core/Fd.h"

#include "board/Device.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>

Fd::Fd(int fd) : fd_(fd < 0 ? -1 : fd) {
    if (fd_ >= 0)
        SetCloexec(fd_, true);
}

// A failed dup leaves an invalid Fd without any exception, so check the copy.
Fd::Fd(Fd const& other) : fd_(other.dup()) {}

Fd& Fd::operator=(Fd const& other) {
    // Without this test, self-assignment would close the descriptor before duplicating it.
    if (this != &other) {
        close();
        fd_ = other.dup();
    }
    return *this;
}

Fd::~Fd() {
    close();
}

int Fd::dup() const {
    if (!is_valid())
        return -1;
    const int copy = ::dup(fd_);
    if (copy >= 0)
        SetCloexec(copy, true);
    return copy;
}

bool Fd::open(char const* path, int flags) {
    close();
    fd_ = ::open(path, flags);
    if (fd_ < 0)
        fd_ = -1;
    else
        SetCloexec(fd_, true);
    return is_valid();
}

int Fd::close() {
    if (!is_valid()) {
        // Even destroying an empty Fd changes errno, so capture an error before that happens.
        errno = EBADF;
        return -1;
    }
    // Through the board's seam: the descriptor may be one of a device's.
    const int result = board::close(fd_);
    fd_ = -1;
    return result;
}

// The flag belongs to the open file, so it also changes for every duplicate.
bool Fd::NonBlock() {
    return is_valid() && NonBlockMode(fd_);
}

namespace {

bool setStatusFlag(int fd, int flag, bool on) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags == -1)
        return false;
    return ::fcntl(fd, F_SETFL, on ? flags | flag : flags & ~flag) == 0;
}

} // namespace

bool NonBlockMode(int fd) {
    return setStatusFlag(fd, O_NONBLOCK, true);
}

bool BlockMode(int fd) {
    return setStatusFlag(fd, O_NONBLOCK, false);
}

void SetCloexec(int fd, bool on) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags != -1)
        ::fcntl(fd, F_SETFD, on ? flags | FD_CLOEXEC : flags & ~FD_CLOEXEC);
}

Errno::Errno() : value_(errno) {}

void Errno::Put(std::ostream& os) const {
    os << std::strerror(value_);
}

std::ostream& operator<<(std::ostream& os, Errno const& error) {
    error.Put(os);
    return os;
}
