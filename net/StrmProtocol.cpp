/*
 * Connects a stack of layers to a stream socket: input events become packets passed up, and
 * packets handed down are written out. attach() must supply the descriptor before activation,
 * which then schedules the read event. Reads do not block, while message() stays in its loop until
 * the packet is written, the socket fails or the time runs out. Failures go through on_error(),
 * which closes the socket before telling the layers above; since a callback can close the link
 * too, the read loops test opened() before each pass.
 */
#include "net/StrmProtocol.h"

#include "core/Multiplexer.h"
#include "core/Text.h"

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <new>

int strm_protocol_debug = 0;

// Returns what the system call gives: the bytes taken, perhaps fewer than length, or -1 with errno
// set.
int write(Fd& fd, void const* data, unsigned int length) {
    return static_cast<int>(::write(fd.lowlevel_fd(), data, length));
}

int close(Fd& fd) {
    return fd.close();
}

namespace {

// If the call fails, value keeps its 0, and the same holds for socket_query().
int socket_option(Fd const& fd, int option) {
    int value = 0;
    socklen_t length = sizeof value;
    getsockopt(fd.lowlevel_fd(), SOL_SOCKET, option, &value, &length);
    return value;
}

int socket_query(Fd const& fd, unsigned long request) {
    int value = 0;
    ioctl(fd.lowlevel_fd(), request, &value);
    return value;
}

} // namespace

StrmProtocol::StrmProtocol() {
    event.Bind("StrmProtocol::on_event", &StrmProtocol::on_event, this);
}

StrmProtocol::StrmProtocol(Fd fd) : StrmProtocol() {
    attach(fd);
}

StrmProtocol::~StrmProtocol() {
    if (strm_protocol_debug)
        std::clog << "Enter StrmProtocol::~StrmProtocol() this=" << static_cast<void*>(this)
                  << std::endl;
    // Closes the socket without reporting a deactivation to the other layers.
    release();
}

void StrmProtocol::attach(Fd socket) {
    release();
    fd = socket;
    // With nothing queued yet, SIOCOUTQ should give 0, so a positive value is taken to mean that
    // this socket reports free space instead. The test runs once, so attach the socket before
    // writing to it.
    outq_reports_free = socket_query(fd, SIOCOUTQ) > 0;
}

void StrmProtocol::release() {
    if (!opened())
        return;
    // The event is released while the descriptor is still open, so it is not left watching a
    // closed or reused number.
    event.Release();
    close(fd);
}

int StrmProtocol::sendbuf_space() const {
    return socket_option(fd, SO_SNDBUF);
}

int StrmProtocol::recvbuf_space() const {
    return socket_option(fd, SO_RCVBUF);
}

int StrmProtocol::inq_space() const {
    return socket_query(fd, FIONREAD);
}

int StrmProtocol::outq_space() const {
    return socket_query(fd, SIOCOUTQ);
}

int StrmProtocol::free_space() const {
    // For example, a send buffer of 200000 with 5000 queued gives 195000; if the queue query
    // already reports free space, its value is returned as it is.
    return outq_reports_free ? outq_space() : sendbuf_space() - outq_space();
}

void StrmProtocol::PutHeader(std::ostream& os) const {
    os << "SockStream[" << service_name_ << "]: ";
}

void StrmProtocol::put_statistics(std::ostream& os) const {
    os << std::dec << ", sendbuf=" << sendbuf_space() << ", recvbuf=" << recvbuf_space()
       << ", free=" << free_space() << ", inq=" << inq_space() << ", outq=" << outq_space();
}

void StrmProtocol::local_prepare_head(Packet& p) {
    p.reserve_head(0);
}

void StrmProtocol::local_prepare_tail(Packet& p) {
    p.reserve_tail(0);
}

void StrmProtocol::local_activate() {
    if (!opened())
        return on_deactivate(new Protocol_status_error(this, "fd not attached"));
    // Scheduled before the upper layers start: if one of them closes the link during
    // on_activate(), release() finds the event in place and withdraws it.
    event.Schedule(fd, POLLIN);
    on_activate();
}

void StrmProtocol::local_deactivate() {
    release();
    on_deactivate(new Protocol_status_success(this, "success"));
}

void StrmProtocol::on_event(int, short revents) {
    if (revents & POLLERR)
        return on_error(std::string("pollerr: ") + std::strerror(errno));
    if (revents & POLLHUP) {
        int error = errno;
        // What the peer sent before hanging up is still delivered.
        if (revents & POLLIN) {
            int read_error = 0;
            while (opened() && read_chunk(read_error) > 0) {
            }
        }
        // A callback during the reads may have closed the link already, and then a second report
        // must not follow.
        if (opened())
            on_error(std::string("pollhup: ") + std::strerror(error));
        return;
    }
    if (revents & POLLIN)
        do_read();
}

void StrmProtocol::do_read() {
    int error = 0;
    end_of_input(read_chunk(error), error);
}

void StrmProtocol::drain() {
    int error = 0;
    long n = 0;
    // If on_message() closes the link after a chunk of 500 bytes, the loop ends with n still 500
    // and end_of_input() reports nothing.
    while (opened() && (n = read_chunk(error)) > 0) {
    }
    end_of_input(n, error);
}

// A read that brought no data: the end of the stream or a failure ends the link.
void StrmProtocol::end_of_input(long n, int error) {
    // EAGAIN only means that no input is waiting, and a closed link has already been dealt with.
    if (n > 0 || (n < 0 && error == EAGAIN) || !opened())
        return;
    on_error(std::string("read error: ") + std::strerror(error));
}

long StrmProtocol::read_chunk(int& error) {
    Packet p;
    try {
        // The buffer is obtained before recv(), so if none is to be had no input has been taken
        // yet and discard() can handle it.
        p.reserve_head(0);
    } catch (std::bad_alloc const&) {
        return discard(error);
    }
    read_measure.begin();
    long n = recv(fd.lowlevel_fd(), p.data(), p.tailroom(), MSG_DONTWAIT | MSG_NOSIGNAL);
    // Saved at once, because later calls may change errno.
    error = errno;
    read_measure.end();
    if (n <= 0)
        return n;
    if (trace) {
        std::clog << ext::header(this) << "receive success";
        put_statistics(std::clog);
        std::clog << std::endl;
    }
    // recv() has filled the space behind the empty window; put() now makes those n bytes the
    // packet's content.
    p.put(static_cast<unsigned int>(n));
    on_message(p);
    return n;
}

// Without a buffer the input is read away, so that the socket does not stay readable.
long StrmProtocol::discard(int& error) {
    // One scratch area serves all links, which is enough because its contents are never used.
    static unsigned char scratch[packet_max_size];
    long n = recv(fd.lowlevel_fd(), scratch, sizeof scratch, MSG_DONTWAIT | MSG_NOSIGNAL);
    error = errno;
    if (n > 0)
        std::clog << ext::header(this) << "packet pool exhausted, " << n << " bytes dropped"
                  << std::endl;
    return n;
}

void StrmProtocol::on_error(std::string const& text) {
    // Closing comes first, so the layers told of the failure, and any read loop still running,
    // find the link closed.
    release();
    on_deactivate(new Protocol_status_error(this, text));
}

void StrmProtocol::message(Packet& p) {
    unsigned char const* position = p.data();
    unsigned int left = p.length();
    write_measure.begin();
    unsigned int start = Mux::milliseconds();
    // A write may take only part: of 1000 bytes, 600 accepted moves position by 600 and leaves 400
    // for the next pass.
    while (left > 0) {
        int n = write(fd, position, left);
        if (n >= 0) {
            position += n;
            left -= static_cast<unsigned int>(n);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            return write_failed(std::strerror(errno));
        // The limit covers the whole packet, not each wait: with a limit of 5000 and 1200 ms gone,
        // poll() may wait 3800 ms at most.
        int time_left = write_timeout_ms - static_cast<int>(Mux::milliseconds() - start);
        if (time_left <= 0)
            return write_failed("");
        multiplexer.resetWD();
        pollfd entry{fd.lowlevel_fd(), POLLOUT, 0};
        int ready = poll(&entry, 1, time_left);
        int error = errno;
        multiplexer.resetWD();
        // An interrupted wait goes round again, and the time left is worked out afresh.
        if (ready != 1 && !(ready < 0 && error == EINTR))
            return write_failed("");
    }
    if (trace) {
        std::clog << ext::header(this) << "write success";
        put_statistics(std::clog);
        std::clog << std::endl;
    }
    write_measure.end();
}

// An empty error text stands for the time-out.
void StrmProtocol::write_failed(std::string const& error) {
    write_measure.end();
    std::string what = error.empty() ? "write timeout" : "write error";
    std::cerr << ext::header(this) << what;
    // The figures are queried from the socket, so they must be printed before on_error() closes
    // it.
    put_statistics(std::cerr);
    if (!error.empty())
        std::cerr << ", error=" << error;
    std::cerr << std::endl;
    ++overflow_counter;
    on_error(error.empty() ? what : what + ": " + error);
}
