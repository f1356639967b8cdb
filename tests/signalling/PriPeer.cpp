/*
 * Drives a libpri D channel as the peer in a test and records what it sends, receives and reports.
 * service() calls into the library, which calls back into io_read and io_write; they find their
 * peer through the channel's user data, and take() files the returned events. Injected frames
 * enter through the same read callback as frames from the descriptor. PriBus reads a shared
 * descriptor itself and injects a copy of each frame into its listening terminals. Without libpri,
 * stubs keep the interface and available() returns false.
 */
#include "PriPeer.h"

#ifdef HAVE_LIBPRI

extern "C" {
#include <libpri.h>
}
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>

namespace {

// The library has no way to free a D channel; kept reachable, it is not reported as a leak.
std::vector<struct pri*>& kept() {
    static auto* all = new std::vector<struct pri*>;
    return *all;
}

// Null once the peer is destroyed, because the library's object outlives it; the callbacks check
// for that.
PriPeer* peer_of(struct pri* pri) {
    return static_cast<PriPeer*>(pri_get_userdata(pri));
}

void to_log(struct pri* pri, char* text) {
    if (PriPeer* peer = pri ? peer_of(pri) : nullptr)
        peer->log += text;
}

// A 5-octet frame from the link is reported to the library as 7, and a 7-octet write goes out as
// 5.
constexpr int check_octets = 2;

} // namespace

PriPeer::PriPeer(int fd, int nodetype, bool bri, bool shared) : fd(fd), shared(shared) {
    pri_set_message(to_log);
    pri_set_error(to_log);
    pri = bri ? pri_new_bri_cb(fd, 0, nodetype, PRI_SWITCH_EUROISDN_E1, io_read, io_write, this)
              : pri_new_cb(fd, nodetype, PRI_SWITCH_EUROISDN_E1, io_read, io_write, this);
    if (pri)
        kept().push_back(pri);
}

PriPeer::~PriPeer() {
    if (pri)
        pri_set_userdata(pri, nullptr);
    // A shared descriptor belongs to PriBus, which closes it.
    if (!shared && fd >= 0)
        ::close(fd);
}

bool PriPeer::available() {
    return true;
}

int PriPeer::io_read(struct pri* pri, void* buffer, int size) {
    PriPeer* peer = peer_of(pri);
    if (!peer || size <= check_octets)
        return -1;
    auto* bytes = static_cast<unsigned char*>(buffer);
    ssize_t n;
    if (!peer->injected.empty()) {
        Bytes const frame = peer->injected.front();
        peer->injected.pop_front();
        // A longer frame is cut to leave room for the check octets: a 1024-octet buffer takes at
        // most 1022.
        n = static_cast<ssize_t>(std::min<std::size_t>(frame.size(), size - check_octets));
        std::copy(frame.begin(), frame.begin() + n, bytes);
        if (n == 0)
            return -1;
    } else {
        n = ::recv(peer->fd, bytes, static_cast<std::size_t>(size - check_octets), MSG_DONTWAIT);
        if (n <= 0)
            return -1;
        // Injected frames are not captured here; PriBus::pump records bus frames once, in its own
        // capture.
        peer->capture.add(Bytes(bytes, bytes + n));
    }
    bytes[n] = bytes[n + 1] = 0;
    return static_cast<int>(n + check_octets);
}

int PriPeer::io_write(struct pri* pri, void* buffer, int size) {
    PriPeer* peer = peer_of(pri);
    if (!peer || size <= check_octets)
        return -1;
    auto const* bytes = static_cast<unsigned char const*>(buffer);
    std::size_t const length = static_cast<std::size_t>(size - check_octets);
    peer->capture.add(Bytes(bytes, bytes + length));
    if (peer->fd < 0) {
        peer->written.emplace_back(bytes, bytes + length);
        // The full size, check octets included, tells the library that the whole frame was
        // written.
        return size;
    }
    if (::send(peer->fd, bytes, length, MSG_DONTWAIT | MSG_NOSIGNAL) < 0)
        return -1;
    return size;
}

void PriPeer::send_raw(Bytes const& frame) {
    capture.add(frame);
    ::send(fd, frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

void PriPeer::take(void const* event) {
    if (!event)
        return;
    auto const* e = static_cast<pri_event const*>(event);
    Event got{e->e, 0, nullptr};
    switch (e->e) {
    case PRI_EVENT_RING:
        got.cref = e->ring.cref;
        got.call = e->ring.call;
        break;
    case PRI_EVENT_ANSWER:
        got.cref = e->answer.cref;
        got.call = e->answer.call;
        break;
    case PRI_EVENT_HANGUP:
    case PRI_EVENT_HANGUP_REQ:
    case PRI_EVENT_HANGUP_ACK:
        got.cref = e->hangup.cref;
        got.call = e->hangup.call;
        got.cause = e->hangup.cause;
        break;
    case PRI_EVENT_RINGING:
        got.cref = e->ringing.cref;
        got.call = e->ringing.call;
        break;
    case PRI_EVENT_PROCEEDING:
    case PRI_EVENT_PROGRESS:
        got.cref = e->proceeding.cref;
        got.call = e->proceeding.call;
        break;
    // Other kinds are still recorded, with call reference 0 and no call.
    default:
        break;
    }
    events.push_back(got);
}

void PriPeer::service() {
    if (!pri)
        return;
    // Injected frames go in even when reading is off or the descriptor is shared; io_read takes
    // one off the queue per call.
    while (!injected.empty())
        take(pri_check_event(pri));
    // With reading off, frames stay queued in the socket, so the sender comes up against a full
    // channel. The zero timeout keeps this from blocking.
    for (pollfd p{fd, POLLIN, 0};
         reading && !shared && ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);)
        take(pri_check_event(pri));
    timeval now{};
    ::gettimeofday(&now, nullptr);
    // Running a timer can change the schedule, so the next one is fetched anew until none is due.
    for (timeval* next = pri_schedule_next(pri); next && timercmp(next, &now, <=);
         next = pri_schedule_next(pri))
        take(pri_schedule_run(pri));
}

std::vector<PriPeer::Event> PriPeer::of(int e) const {
    std::vector<Event> found;
    for (Event const& event : events)
        if (event.e == e)
            found.push_back(event);
    return found;
}

PriBus::~PriBus() {
    // The terminals write to far, so they go before it is closed.
    terminals.clear();
    if (far >= 0)
        ::close(far);
}

void PriBus::attach(int bus, int count) {
    far = bus;
    for (int k = 0; far >= 0 && k < count; ++k)
        terminals.push_back(std::make_unique<PriPeer>(far, PRI_CPE, true, true));
}

void PriBus::pump() {
    unsigned char buffer[1024];
    // A frame can be received only once from the descriptor, so the bus reads it and hands out
    // copies.
    for (ssize_t n; (n = ::recv(far, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) {
        Bytes frame(buffer, buffer + n);
        sent.push_back(frame);
        capture.add(frame);
        for (std::size_t k = 0; k < terminals.size(); ++k)
            if (deaf.count(k) == 0)
                terminals[k]->inject(frame);
    }
    // Deaf terminals are serviced too: their timers still run and they can still send.
    for (auto& terminal : terminals)
        terminal->service();
}

#else

PriPeer::PriPeer(int fd, int, bool, bool shared) : fd(fd), shared(shared) {}
PriPeer::~PriPeer() = default;
bool PriPeer::available() {
    return false;
}
void PriPeer::service() {}
void PriPeer::send_raw(Bytes const&) {}
std::vector<PriPeer::Event> PriPeer::of(int) const {
    return {};
}
int PriPeer::io_read(struct pri*, void*, int) {
    return -1;
}
int PriPeer::io_write(struct pri*, void*, int) {
    return -1;
}
void PriPeer::take(void const*) {}

#endif
