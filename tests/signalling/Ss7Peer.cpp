/*
 * Runs libss7 on one end of a socket pair and moves units between it and the simulated channel.
 * Each service() call carries waiting units to the library, lets it write at most one, passes that
 * back through toChannel, then runs timers and collects events. Nothing moves between calls, so a
 * test has to keep calling it.
 */
#include "Ss7Peer.h"

#ifdef HAVE_LIBSS7

extern "C" {
#include <libss7.h>
}
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace {

constexpr int checkOctets = 2;

void toLog(struct ss7*, char* text) {
    Ss7Peer::log() += text;
}

} // namespace

std::string& Ss7Peer::log() {
    static std::string text;
    return text;
}

Ss7Peer::Ss7Peer(int channel) : channel(channel) {
    int ends[2];
    // SOCK_SEQPACKET keeps unit boundaries, so one recv yields one whole unit.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends) == 0) {
        library = ends[0];
        relay = ends[1];
    }
    ss7_set_message(toLog);
    ss7_set_error(toLog);
    ss7 = ss7_new(SS7_ITU);
    ss7_set_network_ind(ss7, SS7_NI_NAT);
    ss7_set_pc(ss7, peerPc);
    // Seen from the library the roles swap: peerPc is its own point code and ourPc the adjacent
    // one.
    ss7_add_link(ss7, SS7_TRANSPORT_DAHDIDCHAN, library, 0, ourPc);
    ss7_start(ss7);
}

Ss7Peer::~Ss7Peer() {
    // ss7_destroy leaves the link records behind; kept reachable, nothing is reported.
    static auto* kept = new std::vector<struct ss7*>;
    kept->push_back(ss7);
    for (int fd : {channel, library, relay})
        ::close(fd);
}

void Ss7Peer::service() {
    unsigned char buffer[512];
    ssize_t n;
    while ((n = ::recv(channel, buffer, sizeof buffer - checkOctets, MSG_DONTWAIT)) > 0) {
        buffer[n] = buffer[n + 1] = 0;
        ::send(relay, buffer, static_cast<size_t>(n + checkOctets), MSG_DONTWAIT);
        pollfd ready{library, POLLIN, 0};
        while (::poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN))
            ss7_read(ss7, library);
    }
    // The line paces a real D channel: the library writes a unit only once the last one has
    // gone on, and at most one per service.
    if (toChannel.empty() && (ss7_pollflags(ss7, library) & POLLOUT))
        ss7_write(ss7, library);
    while ((n = ::recv(relay, buffer, sizeof buffer, MSG_DONTWAIT)) > checkOctets) {
        Bytes unit(buffer, buffer + n - checkOctets);
        // An LSSU has at most five octets once the check octets are gone.
        if (unit.size() > 5)
            msus.push_back(unit);
        toChannel.push_back(unit);
    }
    // A unit the channel refuses stays at the front for the next call, and until it leaves the
    // library is not asked to write.
    while (!toChannel.empty() &&
           ::send(channel, toChannel.front().data(), toChannel.front().size(), MSG_DONTWAIT) >= 0)
        toChannel.pop_front();
    ss7_schedule_run(ss7);
    while (ss7_event* e = ss7_check_event(ss7))
        events.push_back(e->e);
}

bool Ss7Peer::saw(int event) const {
    return std::find(events.begin(), events.end(), event) != events.end();
}

Bytes Label(unsigned dpc, unsigned opc, unsigned sls) {
    // DPC 2, OPC 1, SLS 0 give 0x4002, sent as 02 40 00 00.
    unsigned const label = dpc | opc << 14 | sls << 28;
    return {static_cast<unsigned char>(label), static_cast<unsigned char>(label >> 8),
            static_cast<unsigned char>(label >> 16), static_cast<unsigned char>(label >> 24)};
}

Bytes Slta(Bytes const& sltm) {
    Bytes const label = Label(Ss7Peer::peerPc, Ss7Peer::ourPc, 0);
    Bytes slta{0x81};
    slta.insert(slta.end(), label.begin(), label.end());
    slta.push_back(0x21);
    // The six octets built above match the SLTM's own first six, so sltm must start after the
    // three-octet link header; a shorter one adds no pattern.
    if (sltm.size() > 6)
        slta.insert(slta.end(), sltm.begin() + 6, sltm.end());
    return slta;
}

Bytes TrafficRestartAllowed() {
    Bytes const label = Label(Ss7Peer::peerPc, Ss7Peer::ourPc, 0);
    Bytes tra{0x80};
    tra.insert(tra.end(), label.begin(), label.end());
    tra.push_back(0x17);
    return tra;
}

#endif
