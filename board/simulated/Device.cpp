/*
 * Sends each call of the board seam either to the simulator or to the operating system. open()
 * chooses by path, the later calls by the handle found for the descriptor, and whatever the
 * simulator does not know goes to the real system call.
 */
#include "board/Device.h"

#include "board/Requests.h"
#include "board/Simulator.h"
#include "board/simulated/SerialLine.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace board {

using sim::Simulator;

int open(const char* path, int flags, mode_t mode) {
    Simulator& simulator = Simulator::instance();
    // Serial lines are looked up first, so a line attached at a device's path hides that device.
    if (sim::SerialLine* line = simulator.line(path)) {
        return line->open(flags);
    }
    sim::Device* device = simulator.find(path);
    if (device == nullptr) {
        return ::open(path, flags, mode);
    }
    return simulator.open(*device, flags);
}

int ioctl(int fd, unsigned long request, unsigned long value) {
    Simulator& simulator = Simulator::instance();
    sim::Handle* handle = simulator.handleOf(fd);
    if (handle != nullptr) {
        return simulator.ioctl(*handle, request, value);
    }
    // Other requests on a serial line's descriptor skip the line and go on to the interfaces and
    // the system.
    sim::SerialLine* line = request == TTY_OPEN_COUNT ? simulator.lineOf(fd) : nullptr;
    if (line != nullptr) {
        return line->request(request, value);
    }
    int result = 0;
    if (simulator.interfaces().answer(request, value, result)) {
        return result;
    }
    return ::ioctl(fd, request, value);
}

ssize_t read(int fd, void* buffer, std::size_t size) {
    Simulator& simulator = Simulator::instance();
    sim::Handle* handle = simulator.handleOf(fd);
    if (handle == nullptr) {
        return ::read(fd, buffer, size);
    }
    return simulator.read(*handle, fd, buffer, size);
}

ssize_t write(int fd, const void* data, std::size_t size) {
    Simulator& simulator = Simulator::instance();
    sim::Handle* handle = simulator.handleOf(fd);
    if (handle == nullptr) {
        return ::write(fd, data, size);
    }
    return simulator.write(*handle, fd, data, size);
}

int close(int fd) {
    // Not filtered by handle here, since the simulator has to learn of closed descriptors to keep
    // its table right.
    return Simulator::instance().close(fd);
}

} // namespace board
