// libpri as the live peer of a link, on the far end of a simulated MCC channel. The library
// expects each frame with the two check octets of the HDLC hardware: its I/O callbacks add
// them to what they read and strip them from what they write.
#pragma once

#include "LapdCapture.h"

#include <cstddef>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

struct pri;
struct q931_call;

class PriPeer {
public:
    // One libpri event, as much of it as the tests look at.
    struct Event {
        int e;
        int cref;
        q931_call* call;
        int cause = 0; // of a hangup
    };

    // nodetype is PRI_NETWORK or PRI_CPE; a basic-rate peer in point-to-multipoint mode when bri.
    // A peer on a shared bus only writes to fd, which stays open; the bus injects what it reads.
    // A peer with no link (fd < 0) keeps what it writes in `written` for the caller to carry.
    PriPeer(int fd, int nodetype, bool bri = false, bool shared = false);
    ~PriPeer();
    PriPeer(PriPeer const&) = delete;
    PriPeer& operator=(PriPeer const&) = delete;

    static bool available();

    // Reads every frame waiting on the far end (unless reading is off) and runs the library's
    // due timers; what the library reports goes to events.
    void service();
    // A frame the library reads next, as if it came from the link.
    void inject(Bytes const& frame) { injected.push_back(frame); }
    // Writes a frame to the link as if the library had sent it.
    void send_raw(Bytes const& frame);

    // The events of kind e, in order.
    std::vector<Event> of(int e) const;

    struct pri* pri = nullptr;
    bool reading = true;
    std::vector<Event> events;
    std::deque<Bytes> written; // frames written with no link, oldest first
    LapdCapture capture;       // every frame between the library and the link
    std::string log;           // the library's own messages

private:
    static int io_read(struct pri* pri, void* buffer, int size);
    static int io_write(struct pri* pri, void* buffer, int size);
    void take(void const* event);

    int fd;
    bool shared;
    std::deque<Bytes> injected;
};

// libpri terminals on one basic-rate bus whose far end they share: every frame sent on the
// bus reaches each terminal that listens.
class PriBus {
public:
    PriBus() = default;
    PriBus(int far, int terminals) { attach(far, terminals); }
    ~PriBus();
    PriBus(PriBus const&) = delete;
    PriBus& operator=(PriBus const&) = delete;

    // Takes the far end over (nothing when far < 0) and puts the terminals on it.
    void attach(int far, int terminals);
    // Hands every frame sent on the bus to the listening terminals, then runs each terminal.
    void pump();

    int far = -1;
    std::vector<std::unique_ptr<PriPeer>> terminals;
    std::set<std::size_t> deaf; // terminals that no longer hear the bus
    std::vector<Bytes> sent;    // every frame sent on the bus, in order
    LapdCapture capture;        // the same frames
};
