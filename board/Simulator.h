// The simulated board behind board/Device.h: one simulated device per node path. Each open
// hands out one end of a socket pair, so the daemon polls it like a driver's descriptor: what a
// device reports is queued there frame by frame, and an empty device reads EAGAIN when
// non-blocking. Tests inspect the devices' state and the request log, inject events, and make
// opens and requests fail.
//
// A request costs about what a driver's does: descriptors are mapped to their handles when
// opened, and a duplicate when first used; a handle ends when the daemon closes its last
// descriptor through the seam (owning Fds close that way), or, for descriptors closed
// directly, at the next open, close or look-up of an unknown descriptor. The request log is
// on and bounded, and a fresh board has no mixer units and no codec channels; the daemon's
// executable turns the log off and fits the board as a real one (simulated/daemon).
#pragma once

#include "board/Device.h"
#include "board/simulated/Interfaces.h"

#include <sys/types.h>

#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace board::sim {

class Device;
class SerialLine;

// One open, ioctl or write asked of a simulated device.
struct Request {
    std::string device; // node path
    std::string name;   // "open", "write" or the request's name
    unsigned long code = 0;
    unsigned long value = 0;         // argument passed by value
    std::vector<unsigned char> data; // record passed in, or the bytes written
    int result = 0;
    int error = 0; // errno when the result is -1

    template <typename Record>
    Record record() const {
        Record r{};
        if (!data.empty()) {
            std::memcpy(&r, data.data(), data.size() < sizeof r ? data.size() : sizeof r);
        }
        return r;
    }
};

// One open descriptor of a simulated device; it ends when the daemon has closed every
// duplicate of the descriptor.
class Handle {
public:
    Handle(Device& device, int id, int flags, int peer, dev_t dev, ino_t ino);
    ~Handle();
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    int id() const { return id_; }
    int flags() const { return flags_; }
    Device& device() const { return device_; }
    bool is(dev_t dev, ino_t ino) const { return dev == dev_ && ino == ino_; }
    bool closed() const;

    // Queues one frame or record for the daemon to read; false when it cannot be queued.
    bool deliver(const void* data, std::size_t size) const;
    // Reads after what was queued find the end, as at the end of a file.
    void endOfData() const;
    // stall: the daemon's descriptor fd stops being writable in poll; resume: it is again.
    void stall(int fd);
    void resume();
    // Turns the handle into a byte stream: each of the process's descriptors of it is replaced
    // in place by one end of a stream pair with the handle's flags, and the device's end
    // becomes the other. False, with errno, on failure.
    bool stream();
    // From now on poll reports only revents (POLLHUP or POLLERR) on each of the process's
    // descriptors of the handle, and nothing can be read there; the board then takes the
    // handle for one given back. False on failure.
    bool reportOnly(short revents);
    // A descriptor of the device's end of the pair, for a live peer that reads what the daemon
    // sends there and writes what the daemon reads; -1 on failure. The caller owns it.
    int peer() const;

private:
    // The process's descriptors of the handle.
    std::vector<int> descriptors() const;
    // Puts `with` in place of each of the descriptors, keeping their close-on-exec flags.
    static void replace(const std::vector<int>& fds, int with);

    Device& device_;
    int id_;
    int flags_;
    int peer_;
    dev_t dev_;
    ino_t ino_;
};

// Base of the simulated devices. A device answers the requests of its table (others get
// ENOTTY, as from a driver), takes writes if it carries frames, and is told when a descriptor
// of it has been closed for good.
class Device {
public:
    enum class Arg { None, Value, Record };
    struct RequestType {
        unsigned long code;
        const char* name;
        Arg arg;
        std::size_t size = 0; // of the record, for codes that do not carry it
    };

    Device(std::string path, std::vector<RequestType> requests);
    virtual ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    const std::string& path() const { return path_; }

    // Injected failures; an error of 0 takes the failure back.
    void failOpen(int error); // ENOENT: the node is missing
    void failRequest(unsigned long code, int error);
    void failRead(int error);
    void failWrite(int error);

    // Reads the daemon asked of the device, whatever they gave: a loop that keeps reading
    // shows here.
    std::size_t reads() const { return reads_; }

    // The open descriptors, oldest first.
    std::vector<Handle*> handles();
    // Queues a record on every open descriptor; the number of descriptors that took it.
    std::size_t broadcast(const void* data, std::size_t size);

protected:
    // Results are 0 or greater, or a negated errno.
    virtual int request(Handle& handle, unsigned long code, unsigned long arg) = 0;
    virtual ssize_t write(Handle& handle, int fd, const unsigned char* data, std::size_t size);
    virtual void closed(Handle&) {}
    // The daemon has read one frame queued on the handle.
    virtual void taken(Handle&) {}
    // False: an empty device fails a read with EAGAIN even on a blocking descriptor.
    virtual bool readsBlock() const { return true; }
    // A new descriptor of the device is about to be handed out.
    virtual void opened(Handle&) {}

    template <typename Record>
    static Record& record(unsigned long arg) {
        return *reinterpret_cast<Record*>(arg);
    }
    const RequestType* find(unsigned long code) const;

private:
    friend class Simulator;

    void reap();

    std::string path_;
    std::vector<RequestType> requests_;
    std::vector<std::unique_ptr<Handle>> handles_;
    int openError_ = 0;
    int readError_ = 0;
    int writeError_ = 0;
    std::size_t reads_ = 0;
    std::map<unsigned long, int> requestErrors_;
};

// The board: the devices by node path and the log of what was asked of them.
class Simulator {
public:
    static Simulator& instance();

    // A fresh board: every device present and in its power-on state, nothing open, the
    // request log on and empty. References to the devices from before are no longer valid.
    void reset();
    void install(std::unique_ptr<Device> device);
    Device* find(const std::string& path);

    // The installed device of a type, by the type's node path.
    template <typename T>
    T& device() {
        T* device = dynamic_cast<T*>(find(T::node));
        if (device == nullptr) {
            throw std::out_of_range(std::string("no simulated device at ") + T::node);
        }
        return *device;
    }

    // The "hdlc%d" network interfaces that the tests declare.
    Interfaces& interfaces() { return interfaces_; }

    // Keeps the newest `limit` requests at most (a reset keeps 65536); 0 turns the log off.
    void logRequests(std::size_t limit);
    const std::vector<Request>& requests();
    std::vector<Request> requests(const std::string& device);
    void clearRequests();

    // Serial lines laid at test-chosen paths; each attaches itself while it lives.
    void attach(SerialLine& line);
    void detach(SerialLine& line);
    SerialLine* line(const std::string& path);
    SerialLine* lineOf(int fd);

private:
    friend int board::open(const char*, int, mode_t);
    friend int board::ioctl(int, unsigned long, unsigned long);
    friend ssize_t board::read(int, void*, std::size_t);
    friend ssize_t board::write(int, const void*, std::size_t);
    friend int board::close(int);

    friend class Device;

    Simulator();
    // Forgets descriptors that no longer lead to their handle, then ends the handles whose
    // descriptors are all closed.
    void reap();
    void forget(const Handle& handle);
    Handle* handleOf(int fd);
    Handle* lookUp(int fd);
    void bind(int fd, Handle& handle);
    int open(Device& device, int flags);
    int close(int fd);
    int ioctl(Handle& handle, unsigned long code, unsigned long arg);
    // The device's answer to a request, or a negated errno.
    int answer(Handle& handle, const Device::RequestType* type, unsigned long code,
               unsigned long arg);
    ssize_t read(Handle& handle, int fd, void* buffer, std::size_t size);
    ssize_t write(Handle& handle, int fd, const void* data, std::size_t size);
    void remember(const Request& request);
    int fail(Request& request, int error);

    std::map<std::string, std::unique_ptr<Device>> devices_;
    std::vector<Handle*> descriptors_; // the handle of each descriptor number
    std::vector<Request> log_;
    std::size_t logLimit_ = 0;
    Interfaces interfaces_;
    int nextHandle_ = 1;
    std::vector<SerialLine*> lines_;
};

} // namespace board::sim
