// What the RTP tests share: create parameters as a controller builds them, the simulated RTP
// engine, voice device and DSPs, and a UDP peer for the RTCP packets.
#pragma once

#include "SlotTypes.h"

#include "board/simulated/Dsp.h"
#include "board/simulated/Dtmf.h"
#include "board/simulated/Rtp.h"
#include "board/simulated/Voice.h"
#include "core/Fd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

// Describes an RTP create with defaults that already work, so a test names just the fields it
// cares about. The plain fields are sent in every create. The optional ones are left out of the
// message while empty, so "not given" stays distinct from a given zero or false: vad = false sends
// a vad of false, while an empty vad sends none.
struct RtpCreate {
    TERM::Payload::NamedNumber payload = TERM::Payload::ptG711_Alaw;
    TERM::Payload::NamedNumber tx = TERM::Payload::ptG711_Alaw;
    TERM::Payload::NamedNumber rx = TERM::Payload::ptG711_Alaw;
    std::string dhost = "127.0.0.1";
    unsigned int dport = 5004;
    std::optional<std::pair<std::string, unsigned int>> shost;
    std::optional<int> pfactor;
    std::optional<int> crate;
    std::optional<bool> vad;
    std::optional<std::uint32_t> ssrc;
    std::optional<std::pair<bool, bool>> echo; // suppressor, canceller
    bool radio = false;
};

// Builds the create message in place: select_rtp and the set_ calls without arguments hand back
// references into params, so the later writes fill the message that is returned.
inline LGCP::CreateParams Rtp(RtpCreate const& c) {
    LGCP::CreateParams params;
    LGCP::CreateRtpParams& rtp = params.select_rtp();
    TERM::RtpParams& codec = rtp.set_codecRTP();
    codec.set_payload(c.payload);
    TERM::HostAddress& remote = codec.set_dhost();
    remote.set_iaddr(c.dhost);
    remote.set_port(c.dport);
    if (c.shost) {
        TERM::HostAddress& local = codec.set_shost();
        local.set_iaddr(c.shost->first);
        local.set_port(c.shost->second);
    }
    if (c.pfactor)
        codec.set_pfactor(*c.pfactor);
    if (c.crate)
        codec.set_crate(*c.crate);
    if (c.vad)
        codec.set_vad(*c.vad);
    if (c.ssrc)
        codec.set_ssrc(*c.ssrc);
    if (c.echo) {
        TERM::RtpEcho& echo = codec.set_echo();
        echo.set_suppressor(c.echo->first);
        echo.set_canceller(c.echo->second);
    }
    // The radio field carries no value and counts by its presence, so false is expressed by
    // leaving it out.
    if (c.radio)
        codec.set_radio();
    rtp.set_txPayload(c.tx);
    rtp.set_rxPayload(c.rx);
    return params;
}

// A UDP socket on the loopback, as the far end of the RTCP packets.
class UdpPeer {
public:
    // The constructor does not throw or fail a test when the port is taken. The result is left in
    // bound, which a test has to check before it relies on Receive.
    explicit UdpPeer(unsigned short port) : socket(::socket(AF_INET, SOCK_DGRAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        bound = ::bind(socket.lowlevel_fd(), reinterpret_cast<sockaddr*>(&address),
                       sizeof address) == 0;
    }

    struct Datagram {
        std::vector<unsigned char> bytes;
        unsigned short from = 0;
    };
    // The next datagram, none when nothing came within ms.
    std::optional<Datagram> Receive(int ms = 2000) {
        pollfd wait{socket.lowlevel_fd(), POLLIN, 0};
        // Poll gives 0 on a timeout and -1 on an error, an interrupting signal included, so both
        // read as "nothing came".
        if (::poll(&wait, 1, ms) != 1)
            return std::nullopt;
        Datagram datagram;
        // Room for the largest datagram that is kept whole; recvfrom cuts a longer one to 2048
        // bytes without an error.
        datagram.bytes.resize(2048);
        sockaddr_in sender{};
        socklen_t size = sizeof sender;
        ssize_t const got =
            ::recvfrom(socket.lowlevel_fd(), datagram.bytes.data(), datagram.bytes.size(), 0,
                       reinterpret_cast<sockaddr*>(&sender), &size);
        if (got < 0)
            return std::nullopt;
        // Shrinks the buffer to what arrived. An empty datagram gives a result with no bytes,
        // which differs from no result at all.
        datagram.bytes.resize(static_cast<std::size_t>(got));
        datagram.from = ntohs(sender.sin_port);
        return datagram;
    }

    bool bound = false;

private:
    Fd socket;
};

// Fixture for RTP tests on top of the slot manager link. The accessors fetch the simulated devices
// from the one simulator instance, whose request log the helpers below read.
class RtpTest : public SlotTypeTest {
protected:
    static board::sim::Simulator& simulator() { return board::sim::Simulator::instance(); }
    static board::sim::Rtp& rtp() { return simulator().device<board::sim::Rtp>(); }
    static board::sim::Voice& voice() { return simulator().device<board::sim::Voice>(); }

    // Creates an RTP slot; its channel, -1 when the create failed.
    int CreateRtp(unsigned int slot, RtpCreate const& c = {}) {
        // The answer comes first in this list and the stream signals after it, so front() decides
        // whether there is a slot to look at.
        std::vector<std::string> const got = Brief(Create(slot, Rtp(c)));
        if (got.empty() || got.front() != "success") {
            // ADD_FAILURE marks the test failed but lets the function go on to return -1; a fatal
            // ASSERT would need a void function.
            ADD_FAILURE() << (got.empty() ? "no answer" : got.front());
            return -1;
        }
        // Relies on the factory keeping its newest slot last, so the channel must be read before
        // another RTP slot is created.
        int const channel = RtpFactory::instance().GetSlots().back()->GetTransmitChannel();
        std::string const number = std::to_string(slot);
        // Compares the whole list, so a missing, extra or reordered message fails too. Both
        // directions must name the same channel: for slot 2 on channel 40 that is "success", "2
        // transmitter active 40", "2 receiver active 40".
        EXPECT_EQ((std::vector<std::string>{
                      "success", number + " transmitter active " + std::to_string(channel),
                      number + " receiver active " + std::to_string(channel)}),
                  got);
        return channel;
    }
    // The names of the requests made of a device since the log was cleared.
    static std::vector<std::string> Requests(std::string const& device) {
        // Keeps the order of the log, so tests can compare sequences of requests and not just
        // their presence.
        std::vector<std::string> names;
        for (auto const& request : simulator().requests(device))
            names.push_back(request.name);
        return names;
    }
    // Returns whole requests rather than names, for tests that look at the values or records
    // passed with them.
    static std::vector<board::sim::Request> RequestsNamed(std::string const& device,
                                                          std::string const& name) {
        std::vector<board::sim::Request> picked;
        for (auto const& request : simulator().requests(device))
            if (request.name == name)
                picked.push_back(request);
        return picked;
    }
    LGCP::Command IoctlCommand(LGCP::IoctlParams const& params) {
        return LGCP::Command(LGCP::Command::ioctl::id_, params);
    }
};
