/*
 * Forwards the five calls of the board seam straight to the operating system, so results and errno
 * reach the caller just as the kernel gave them.
 */
#include "board/Device.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace board {

int open(const char* path, int flags, mode_t mode) {
    return ::open(path, flags, mode);
}

int ioctl(int fd, unsigned long request, unsigned long value) {
    return ::ioctl(fd, request, value);
}

ssize_t read(int fd, void* buffer, std::size_t size) {
    return ::read(fd, buffer, size);
}

ssize_t write(int fd, const void* data, std::size_t size) {
    return ::write(fd, data, size);
}

int close(int fd) {
    return ::close(fd);
}

} // namespace board
