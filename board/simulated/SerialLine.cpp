/*
 * Stands in for a serial port with a pseudo-terminal pair: connect() makes the pair, open() hands
 * out its terminal end and far_ keeps the other. Descriptors are recognised by the terminal's
 * device number, which owns() compares and openers() uses to pick them out of the process's
 * descriptor list. The line registers with the Simulator for its lifetime, so that it can be found
 * by path or by descriptor.
 */
#include "board/simulated/SerialLine.h"

#include "board/Requests.h"
#include "board/Simulator.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/kcmp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace board::sim {

namespace {

// 0 stands for no terminal: a closed number, or a file that is no character device.
dev_t terminal_of(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return 0;
    return st.st_rdev;
}

// Two descriptors of one open description; without the kernel's comparison every
// descriptor counts as its own.
bool same_description(int a, int b) {
    const pid_t self = ::getpid();
    return ::syscall(SYS_kcmp, self, self, KCMP_FILE, a, b) == 0;
}

} // namespace

// Registered only after connect() succeeds: if it throws, the destructor never runs and a pointer
// to the dead line would stay behind.
SerialLine::SerialLine(std::string path) : path_(std::move(path)) {
    connect();
    Simulator::instance().attach(*this);
}

SerialLine::~SerialLine() {
    Simulator::instance().detach(*this);
    if (far_ >= 0)
        ::close(far_);
}

void SerialLine::connect() {
    far_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (far_ < 0 || ::grantpt(far_) != 0 || ::unlockpt(far_) != 0) {
        if (far_ >= 0)
            ::close(far_);
        far_ = -1;
        throw std::runtime_error("serial line: no pseudo-terminal");
    }
    terminal_ = ::ptsname(far_);
    struct stat st;
    device_ = ::stat(terminal_.c_str(), &st) == 0 ? st.st_rdev : 0;
    // The far end passes bytes as they are.
    termios raw{};
    if (::tcgetattr(far_, &raw) == 0) {
        ::cfmakeraw(&raw);
        ::tcsetattr(far_, TCSANOW, &raw);
    }
}

void SerialLine::hangUp() {
    if (far_ >= 0)
        ::close(far_);
    far_ = -1;
}

void SerialLine::reconnect() {
    hangUp();
    connect();
}

termios SerialLine::settings() const {
    termios settings{};
    // Opened directly, not through open(), so `opens` does not count it. If it fails, the settings
    // come back all zero.
    const int fd = ::open(terminal_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        ::tcgetattr(fd, &settings);
        ::close(fd);
    }
    return settings;
}

int SerialLine::readable() const {
    int count = 0;
    const int fd = ::open(terminal_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        ::ioctl(fd, FIONREAD, &count);
        ::close(fd);
    }
    return count;
}

bool SerialLine::arrived(int count) const {
    for (int i = 0; i < 1000 && readable() < count; ++i)
        ::usleep(1000);
    return readable() >= count;
}

int SerialLine::openers() const {
    std::vector<int> descriptions;
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr)
        return 0;
    while (const dirent* entry = ::readdir(dir)) {
        const int fd = std::atoi(entry->d_name);
        // The scan's own directory descriptor is passed over. Copies made by dup count once: with
        // 5 opened, 6 a copy of 5 and 7 opened separately, the answer is 2.
        if (entry->d_name[0] == '.' || fd == ::dirfd(dir) || !owns(fd))
            continue;
        bool seen = false;
        for (int other : descriptions)
            seen = seen || same_description(fd, other);
        if (!seen)
            descriptions.push_back(fd);
    }
    ::closedir(dir);
    return static_cast<int>(descriptions.size());
}

int SerialLine::open(int flags) {
    // Counted before the check, so refused opens count too.
    ++opens;
    if (far_ < 0) {
        errno = ENOENT;
        return -1;
    }
    return ::open(terminal_.c_str(), flags | O_CLOEXEC);
}

bool SerialLine::owns(int fd) const {
    return device_ != 0 && terminal_of(fd) == device_;
}

// Fails with -1 and errno, unlike Device::request, which returns the negative errno.
int SerialLine::request(unsigned long code, unsigned long arg) {
    if (code != TTY_OPEN_COUNT) {
        errno = ENOTTY;
        return -1;
    }
    if (count_error != 0) {
        errno = count_error;
        return -1;
    }
    *reinterpret_cast<int*>(arg) = openers();
    return 0;
}

} // namespace board::sim
