// The one way to the board's device nodes. The build picks the backend: the board's drivers
// (plain system calls) or the simulated board. Descriptors are real either way, so they can be
// polled, duplicated and closed like any other; paths the simulated board does not know
// reach the system unchanged.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace board {

// As open(2): a descriptor, or -1 with errno.
int open(const char* path, int flags, mode_t mode = 0);

// As ioctl(2) with an argument passed by value (or none).
int ioctl(int fd, unsigned long request, unsigned long value = 0);

// As ioctl(2) with a record passed by pointer.
template <typename Record>
int ioctl(int fd, unsigned long request, Record* record) {
    return ioctl(fd, request, reinterpret_cast<unsigned long>(record));
}

ssize_t read(int fd, void* buffer, std::size_t size);
ssize_t write(int fd, const void* data, std::size_t size);
int close(int fd);

} // namespace board
