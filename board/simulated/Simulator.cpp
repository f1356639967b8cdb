/*
 * Stands in for the board's device files with socket pairs: the caller holds one end as its
 * descriptor, and a Handle keeps the other to deliver data and to notice the close. open() makes
 * the pair and binds the number to the Handle; ioctl, read and write then go through the Handle to
 * its Device, which may refuse them with an injected error. Opens, requests and writes are logged
 * for tests, while reads are only counted. reap() runs at open, at close and whenever a device
 * lists its handles, and drops handles whose last descriptor is gone.
 */
#include "board/Simulator.h"

#include "board/simulated/Cas.h"
#include "board/simulated/Dsp.h"
#include "board/simulated/Dtmf.h"
#include "board/simulated/Hal.h"
#include "board/simulated/Maintenance.h"
#include "board/simulated/Mcc.h"
#include "board/simulated/Mctl.h"
#include "board/simulated/Mixer.h"
#include "board/simulated/ProcText.h"
#include "board/simulated/Rtp.h"
#include "board/simulated/RtpExt.h"
#include "board/simulated/SerialLine.h"
#include "board/simulated/Voice.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/ioctl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace board::sim {

namespace {

// Enough for any test's run of the loop, and bounded for a test that runs long.
constexpr std::size_t defaultLogLimit = 1 << 16;

Request asked(const Device& device, const char* name) {
    Request request;
    request.device = device.path();
    request.name = name;
    return request;
}

} // namespace

// dev and ino identify the end handed out. Copies made by dup share them, which is how a duplicate
// is matched to its handle. The handle owns peer and closes it.
Handle::Handle(Device& device, int id, int flags, int peer, dev_t dev, ino_t ino)
    : device_(device), id_(id), flags_(flags), peer_(peer), dev_(dev), ino_(ino) {}

Handle::~Handle() {
    ::close(peer_);
}

// poll reports POLLHUP without being asked for it, and only once every copy of the other end is
// closed; closing one of two duplicates changes nothing here.
bool Handle::closed() const {
    pollfd p{peer_, 0, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP) != 0;
}

// The reader still gets what is queued, then end of file. Later deliveries fail, but the handle
// does not count as closed.
void Handle::endOfData() const {
    ::shutdown(peer_, SHUT_WR);
}

// On the packet socket made by open(), one delivery is one read. A full buffer or a reader that
// has gone gives false, with no wait and no SIGPIPE.
bool Handle::deliver(const void* data, std::size_t size) const {
    return ::send(peer_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL) == static_cast<ssize_t>(size);
}

// The daemon never writes to its end of the pair itself (writes go to the device), so filling
// its send side is what keeps poll from reporting POLLOUT, and draining it here restores it.
void Handle::stall(int fd) {
    char filler[4096] = {};
    // A failed send means that the buffer is full; the bound stops the loop after 10000 x 4096
    // bytes, about 41 MB, if none fails.
    for (int i = 0; i < 10000; ++i) {
        if (::send(fd, filler, sizeof filler, MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
            break;
        }
    }
}

void Handle::resume() {
    char buffer[4096];
    while (::recv(peer_, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    }
}

std::vector<int> Handle::descriptors() const {
    std::vector<int> mine;
    if (DIR* fds = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(fds)) {
            const int fd = std::atoi(entry->d_name);
            struct stat st;
            // Names beginning with a dot must go, since atoi turns them into 0, which is a real
            // descriptor.
            if (entry->d_name[0] != '.' && fd != ::dirfd(fds) && ::fstat(fd, &st) == 0 &&
                is(st.st_dev, st.st_ino)) {
                mine.push_back(fd);
            }
        }
        ::closedir(fds);
    }
    return mine;
}

// dup3 closes the old file and puts the new one under the same number in one step, so callers keep
// their numbers. Its flag is set afresh, hence the copy of each descriptor's own close-on-exec
// setting. `with` must not be among the numbers, as dup3 refuses equal ones.
void Handle::replace(const std::vector<int>& fds, int with) {
    for (int fd : fds) {
        ::dup3(with, fd, ::fcntl(fd, F_GETFD) & FD_CLOEXEC ? O_CLOEXEC : 0);
    }
}

// Turns the packet socket into a byte stream under the same descriptor numbers, so one read may
// return part of a delivery or several joined. Whatever was queued in the old pair is lost. On
// failure the old pair stays in use.
bool Handle::stream() {
    const std::vector<int> mine = descriptors();
    int pair[2];
    if (mine.empty() ||
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0) {
        return false;
    }
    struct stat st;
    // Both ends start non-blocking; only the caller's end follows the flags of its open, and the
    // handle's own end stays non-blocking.
    if (((flags_ & O_NONBLOCK) == 0 && ::fcntl(pair[0], F_SETFL, 0) != 0) ||
        ::fstat(pair[0], &st) != 0) {
        const int error = errno;
        ::close(pair[0]);
        ::close(pair[1]);
        errno = error;
        return false;
    }
    replace(mine, pair[0]);
    ::close(pair[0]);
    ::close(peer_);
    peer_ = pair[1];
    // The new identity must be stored, or the next reap would take the descriptor for a foreign
    // file and unbind it.
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    return true;
}

// Pipes report exactly these: an empty one whose writer has gone only POLLHUP at its read end,
// one whose reader has gone only POLLERR at its write end.
bool Handle::reportOnly(short revents) {
    const std::vector<int> mine = descriptors();
    int ends[2];
    if (mine.empty() || (revents != POLLHUP && revents != POLLERR) ||
        ::pipe2(ends, O_CLOEXEC | (flags_ & O_NONBLOCK)) != 0) {
        return false;
    }
    // For POLLHUP the read end is kept and the writer closed; for POLLERR the write end is kept
    // and the reader closed.
    const int kept = revents == POLLHUP ? 0 : 1;
    ::close(ends[1 - kept]);
    // This closes the last copies of the socket in this process, so closed() turns true and the
    // next reap destroys the handle.
    replace(mine, ends[kept]);
    ::close(ends[kept]);
    return true;
}

// A duplicate, which the caller must close.
int Handle::peer() const {
    return ::fcntl(peer_, F_DUPFD_CLOEXEC, 0);
}

Device::Device(std::string path, std::vector<RequestType> requests)
    : path_(std::move(path)), requests_(std::move(requests)) {}

Device::~Device() = default;

// An injected error stays in force until it is set again, and 0 lifts it; failRequest, failRead
// and failWrite work the same way.
void Device::failOpen(int error) {
    openError_ = error;
}

void Device::failRequest(unsigned long code, int error) {
    if (error == 0) {
        requestErrors_.erase(code);
    } else {
        requestErrors_[code] = error;
    }
}

void Device::failRead(int error) {
    readError_ = error;
}

void Device::failWrite(int error) {
    writeError_ = error;
}

// The pointers hold until the next reap, so they should not be kept across calls that may close or
// open descriptors.
std::vector<Handle*> Device::handles() {
    reap();
    std::vector<Handle*> open;
    for (auto& handle : handles_) {
        open.push_back(handle.get());
    }
    return open;
}

std::size_t Device::broadcast(const void* data, std::size_t size) {
    std::size_t taken = 0;
    for (Handle* handle : handles()) {
        taken += handle->deliver(data, size) ? 1 : 0;
    }
    return taken;
}

// Devices that take no writes inherit this refusal.
ssize_t Device::write(Handle&, int, const unsigned char*, std::size_t) {
    return -EINVAL;
}

const Device::RequestType* Device::find(unsigned long code) const {
    auto it = std::find_if(requests_.begin(), requests_.end(),
                           [code](const RequestType& type) { return type.code == code; });
    return it == requests_.end() ? nullptr : &*it;
}

void Device::reap() {
    for (auto it = handles_.begin(); it != handles_.end();) {
        if ((*it)->closed()) {
            // The order matters: the descriptor table lets go of the handle, the device's hook
            // runs while the handle still exists, and the erase destroys it. The hook must not
            // call handles(), which would reap again within this loop.
            Simulator::instance().forget(**it);
            closed(**it);
            it = handles_.erase(it);
        } else {
            ++it;
        }
    }
}

// Never destroyed: singletons of the daemon close their devices at exit, in no set order.
Simulator& Simulator::instance() {
    static Simulator* simulator = new Simulator;
    return *simulator;
}

Simulator::Simulator() {
    reset();
}

void Simulator::reset() {
    // Destroying the devices destroys their handles too, so descriptors still open see a hang-up;
    // the closed() hooks do not run. Attached serial lines stay, and handle numbers go on
    // counting.
    devices_.clear();
    descriptors_.clear();
    log_.clear();
    logLimit_ = defaultLogLimit;
    interfaces_.clear();
    install(std::make_unique<Hal>());
    install(std::make_unique<Mcc>());
    install(std::make_unique<Maintenance>());
    install(std::make_unique<Cas>());
    install(std::make_unique<Dtmf>());
    install(std::make_unique<Dsp>());
    install(std::make_unique<Mctl>());
    install(std::make_unique<RtpExt>());
    install(std::make_unique<Rtp>());
    install(std::make_unique<Voice>());
    install(std::make_unique<Mixer>());
    for (const char* path : ProcText::paths) {
        install(std::make_unique<ProcText>(path));
    }
}

void Simulator::install(std::unique_ptr<Device> device) {
    std::string path = device->path();
    devices_[path] = std::move(device);
}

Device* Simulator::find(const std::string& path) {
    auto it = devices_.find(path);
    return it == devices_.end() ? nullptr : it->second.get();
}

// Keeps the newest entries up to the limit; 0 turns the log off, which also puts ioctl on its
// short path.
void Simulator::logRequests(std::size_t limit) {
    logLimit_ = limit;
    if (log_.size() > limit) {
        log_.erase(log_.begin(), log_.end() - static_cast<std::ptrdiff_t>(limit));
    }
    if (limit == 0) {
        log_.shrink_to_fit();
    }
}

// This is the live log, so references to its entries may break at the next logged request; the
// overload for one device returns a copy.
const std::vector<Request>& Simulator::requests() {
    return log_;
}

std::vector<Request> Simulator::requests(const std::string& device) {
    std::vector<Request> of;
    std::copy_if(log_.begin(), log_.end(), std::back_inserter(of),
                 [&device](const Request& request) { return request.device == device; });
    return of;
}

void Simulator::clearRequests() {
    log_.clear();
}

// The line is not owned; its destructor detaches it.
void Simulator::attach(SerialLine& line) {
    lines_.push_back(&line);
}

void Simulator::detach(SerialLine& line) {
    lines_.erase(std::remove(lines_.begin(), lines_.end(), &line), lines_.end());
}

SerialLine* Simulator::line(const std::string& path) {
    for (SerialLine* line : lines_) {
        if (line->path() == path) {
            return line;
        }
    }
    return nullptr;
}

SerialLine* Simulator::lineOf(int fd) {
    for (SerialLine* line : lines_) {
        if (line->owns(fd)) {
            return line;
        }
    }
    return nullptr;
}

// Descriptors may also be closed or replaced without close(), so each bound number is checked
// against the file it refers to now. After that, each device drops the handles with no descriptor
// left.
void Simulator::reap() {
    for (std::size_t fd = 0; fd < descriptors_.size(); ++fd) {
        struct stat st;
        const Handle* handle = descriptors_[fd];
        if (handle != nullptr &&
            (::fstat(static_cast<int>(fd), &st) != 0 || !handle->is(st.st_dev, st.st_ino))) {
            descriptors_[fd] = nullptr;
        }
    }
    for (auto& entry : devices_) {
        entry.second->reap();
    }
}

void Simulator::forget(const Handle& handle) {
    std::replace(descriptors_.begin(), descriptors_.end(), const_cast<Handle*>(&handle),
                 static_cast<Handle*>(nullptr));
}

// A bound number is answered without a system call; its slot holds until close(), reap() or a
// reset clears it.
Handle* Simulator::handleOf(int fd) {
    if (fd >= 0 && static_cast<std::size_t>(fd) < descriptors_.size() &&
        descriptors_[fd] != nullptr) {
        return descriptors_[fd];
    }
    return lookUp(fd);
}

// A descriptor first seen here: a duplicate of a simulated device's, or none of the board's.
Handle* Simulator::lookUp(int fd) {
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) {
        return nullptr;
    }
    // Dead handles go first, so that a socket with a reused inode number cannot match one of them.
    reap();
    for (auto& entry : devices_) {
        for (auto& handle : entry.second->handles_) {
            if (handle->is(st.st_dev, st.st_ino)) {
                // The next call for this duplicate then finds it in the table.
                bind(fd, *handle);
                return handle.get();
            }
        }
    }
    return nullptr;
}

void Simulator::bind(int fd, Handle& handle) {
    // The table is indexed by descriptor: number 9 needs 10 slots, and the new ones start out
    // null.
    if (descriptors_.size() <= static_cast<std::size_t>(fd)) {
        descriptors_.resize(static_cast<std::size_t>(fd) + 1);
    }
    descriptors_[fd] = &handle;
}

int Simulator::close(int fd) {
    if (fd >= 0 && static_cast<std::size_t>(fd) < descriptors_.size()) {
        descriptors_[fd] = nullptr;
    }
    const int result = ::close(fd);
    const int error = errno;
    // If this was the last copy, the device's closed() hook runs now, and an RTP channel, say, is
    // free at once. The system calls in here may change errno, hence the copy.
    reap();
    errno = error;
    return result;
}

int Simulator::open(Device& device, int flags) {
    reap();
    Request request = asked(device, "open");
    request.value = static_cast<unsigned long>(flags);
    if (device.openError_ != 0) {
        return fail(request, device.openError_);
    }
    int pair[2];
    // SOCK_SEQPACKET keeps message boundaries, so a record is read whole or cut to the reader's
    // buffer, never joined to the next.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0) {
        return fail(request, errno);
    }
    const int fd = pair[0];
    struct stat st;
    // The pair starts close-on-exec and non-blocking; each flag the caller did not ask for is
    // taken off its end, and the handle's end keeps both.
    if (((flags & O_CLOEXEC) == 0 && ::fcntl(fd, F_SETFD, 0) != 0) ||
        ((flags & O_NONBLOCK) == 0 && ::fcntl(fd, F_SETFL, 0) != 0) || ::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(pair[0]);
        ::close(pair[1]);
        return fail(request, error);
    }
    device.handles_.push_back(
        std::make_unique<Handle>(device, nextHandle_++, flags, pair[1], st.st_dev, st.st_ino));
    bind(fd, *device.handles_.back());
    // The hook comes after the binding, so the device sees a handle that is already in its list
    // and in the table.
    device.opened(*device.handles_.back());
    request.result = fd;
    remember(request);
    return fd;
}

// Nothing is built for a request unless the log is kept: the daemon refreshes the
// cross-connect with hundreds of requests per loop pass.
int Simulator::ioctl(Handle& handle, unsigned long code, unsigned long arg) {
    Device& device = handle.device();
    const Device::RequestType* type = device.find(code);
    if (logLimit_ == 0) {
        const int result = answer(handle, type, code, arg);
        if (result < 0) {
            errno = -result;
            return -1;
        }
        return result;
    }
    Request request = asked(device, type != nullptr ? type->name : "unknown");
    request.code = code;
    if (type != nullptr && type->arg == Device::Arg::Value) {
        request.value = arg;
    } else if (type != nullptr && type->arg == Device::Arg::Record && arg != 0) {
        const auto* record = reinterpret_cast<const unsigned char*>(arg);
        // Copied before the device answers, because the answer may overwrite the record: an
        // RTP_ADD_CHANNEL asking for -1 is logged with -1, though the caller then reads 128. The
        // length is the type's own size or, if that is 0, the one encoded in the request code.
        request.data.assign(record, record + (type->size != 0 ? type->size : _IOC_SIZE(code)));
    }
    const int result = answer(handle, type, code, arg);
    if (result < 0) {
        return fail(request, -result);
    }
    request.result = result;
    remember(request);
    return result;
}

// Returns a negative errno and leaves errno itself to ioctl(). An unknown code fails before an
// injected error is looked up, and an injected error comes before the null check, so it shows even
// for a null record.
int Simulator::answer(Handle& handle, const Device::RequestType* type, unsigned long code,
                      unsigned long arg) {
    Device& device = handle.device();
    if (type == nullptr) {
        return -ENOTTY;
    }
    if (!device.requestErrors_.empty()) {
        auto injected = device.requestErrors_.find(code);
        if (injected != device.requestErrors_.end()) {
            return -injected->second;
        }
    }
    if (type->arg == Device::Arg::Record && arg == 0) {
        return -EFAULT;
    }
    return device.request(handle, code, arg);
}

ssize_t Simulator::read(Handle& handle, int fd, void* buffer, std::size_t size) {
    // Counts refused reads as well.
    ++handle.device().reads_;
    const int error = (handle.flags() & O_ACCMODE) == O_WRONLY ? EBADF : handle.device().readError_;
    if (error != 0) {
        errno = error;
        return -1;
    }
    // With readsBlock() false, an empty queue gives EAGAIN even on a descriptor opened as
    // blocking; otherwise the descriptor's own mode decides.
    const ssize_t got = handle.device().readsBlock() ? ::read(fd, buffer, size)
                                                     : ::recv(fd, buffer, size, MSG_DONTWAIT);
    // End of file and errors consume no packet, so the device is told only of reads that returned
    // bytes.
    if (got > 0) {
        handle.device().taken(handle);
    }
    return got;
}

ssize_t Simulator::write(Handle& handle, int fd, const void* data, std::size_t size) {
    Device& device = handle.device();
    const auto* bytes = static_cast<const unsigned char*>(data);
    // With the log off this stays empty, and remember() drops it.
    Request request;
    if (logLimit_ != 0) {
        request = asked(device, "write");
        request.data.assign(bytes, bytes + size);
    }
    // The access mode comes first: a read-only descriptor gets EBADF even while a write error is
    // injected.
    if ((handle.flags() & O_ACCMODE) == O_RDONLY) {
        return fail(request, EBADF);
    }
    if (device.writeError_ != 0) {
        return fail(request, device.writeError_);
    }
    const ssize_t written = device.write(handle, fd, bytes, size);
    if (written < 0) {
        return fail(request, static_cast<int>(-written));
    }
    request.result = static_cast<int>(written);
    remember(request);
    return written;
}

void Simulator::remember(const Request& request) {
    if (logLimit_ == 0) {
        return;
    }
    if (log_.size() >= logLimit_) {
        // A full log drops its older part at once, so that not every new entry has to shift the
        // whole vector: at the default limit of 65536 the newest 32768 stay.
        log_.erase(log_.begin(), log_.end() - static_cast<std::ptrdiff_t>(logLimit_ / 2));
    }
    log_.push_back(request);
}

int Simulator::fail(Request& request, int error) {
    request.result = -1;
    request.error = error;
    remember(request);
    // Set last, since logging may allocate memory and change errno.
    errno = error;
    return -1;
}

} // namespace board::sim
