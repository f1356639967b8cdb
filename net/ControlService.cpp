/*
 * Keeps the state of one framed message link and passes its events to a bound receiver. A derived
 * class obtains a socket and hands it to attach_connection(), which starts the stack; Send() then
 * feeds the top layer, and arriving messages come up to on_message(). When the stack reports an
 * end, the state becomes Deactivating and a deferred call does the rest: back to Connecting, the
 * derived class's reaction, then OnDisconnect. Deactivate() cancels that call.
 */
#include "net/ControlService.h"

#include "core/Profile.h"
#include "net/StrmProtocol.h"
#include "net/Tpkt.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstring>
#include <iostream>

namespace Control {

char const* GetTextNotation(Service::State::Type state) {
    switch (state) {
    case Service::State::Idle:
        return "Idle";
    case Service::State::Connecting:
        return "Connecting";
    case Service::State::Deactivating:
        return "Deactivating";
    case Service::State::Connected:
        return "Connected";
    }
    return "Unknown";
}

std::ostream& operator<<(std::ostream& os, Service::State::Type state) {
    return os << GetTextNotation(state);
}

// The order of adding makes the stack: the stream next to the socket, TPKT framing on top of it,
// where Send() enters by top().
Service::Service() : stream(new StrmProtocol) {
    add_protocol_tail(stream);
    add_protocol_tail(new Tpkt_protocol);
    disconnect_call.Bind(this, &Service::OnDeactivateDPC);
}

Service::~Service() = default;

void Service::service_name(std::string const& name) {
    stream->service_name(name);
}

std::string const& Service::service_name() const {
    return stream->service_name();
}

void Service::Activate() {
    Deactivate();
    // Set before ImplActivate(), which may connect at once and leave the state Connected; setting
    // it afterwards would overwrite that.
    state = State::Connecting;
    if (!ImplActivate())
        state = State::Idle;
}

void Service::Deactivate() {
    // A link that ended before this no longer reports: the service is stopped.
    disconnect_call.Deactivate();
    ImplDeactivate();
    state = State::Idle;
}

// The lower-case deactivate() belongs to the protocol stack, so the service itself is not stopped.
// While an end is already pending the call does nothing.
void Service::Disconnect() {
    if (state != State::Deactivating)
        deactivate();
}

void Service::Send(char const* data, int length) {
    if (state == State::Deactivating)
        return;
    if (state != State::Connected) {
        if (log && !refused_send_logged)
            std::cerr << "Control::Service::Send() ignore Send request in " << state << " state."
                      << std::endl;
        refused_send_logged = true;
        return;
    }
    // A length of 0 passes and goes out as a frame with an empty body.
    if (length < 0 || static_cast<unsigned int>(length) > Tpkt_protocol::max_body) {
        if (log)
            std::cerr << "Control::Service::Send() message of " << length
                      << " bytes does not fit a TPKT frame, dropped." << std::endl;
        return;
    }
    static Profile::Point build("Control::Service::Send [1]");
    static Profile::Point write("Control::Service::Send [2]");
    build.begin();
    Packet p;
    // Must precede put(), which terminates the process on a packet without a buffer.
    prepare_head(p);
    if (length > 0)
        std::memcpy(p.put(static_cast<unsigned int>(length)), data, length);
    build.end();
    write.begin();
    top()->message(p);
    write.end();
}

void Service::Release() {
    stream->release();
}

unsigned int Service::GetOverflowCounter() const {
    return stream->GetOverflowCounter();
}

Measure const& Service::get_read_measure() const {
    return stream->get_read_measure();
}

Measure const& Service::get_write_measure() const {
    return stream->get_write_measure();
}

// The state is set before the stack starts and before OnConnect, so the receiver can already
// Send() from inside OnConnect.
void Service::attach_connection(Fd fd, std::string const& name) {
    connection_name = name;
    state = State::Connected;
    refused_send_logged = false;
    stream->attach(fd);
    activate();
    if (receiver)
        receiver->OnConnect();
}

int Service::socket_option(Fd const& fd, int level, int name, void* value,
                           socklen_t* length) const {
    return getsockopt(fd.lowlevel_fd(), level, name, value, length);
}

void Service::finish_ending_link() {
    if (state == State::Connected)
        stream->drain();
    // Not an else: drain() may have met the hang-up and moved the state to Deactivating through
    // on_deactivated().
    if (state == State::Deactivating)
        OnDeactivateDPC();
}

void Service::on_message(Packet& p) {
    if (state != State::Deactivating && receiver)
        receiver->OnMessage(reinterpret_cast<char const*>(p.data()), static_cast<int>(p.length()));
}

// The reaction is put off to disconnect_call, so it does not run inside the stack's own call;
// until then Send() and on_message() drop what they get.
void Service::on_deactivated(Protocol*, Status) {
    if (log)
        std::cerr << "control connection " << connection_name << " closed." << std::endl;
    state = State::Deactivating;
    disconnect_call.Activate();
}

// The receiver comes last, so a Deactivate() it makes in OnDisconnect also cancels a retry just
// armed by ImplOnDisconnect(). Cancelling the deferred call first keeps it from running a second
// time when finish_ending_link() came here directly.
void Service::OnDeactivateDPC() {
    disconnect_call.Deactivate();
    state = State::Connecting;
    ImplOnDisconnect();
    if (receiver)
        receiver->OnDisconnect();
}

// A connection that arrives while the end of the last one is pending is not attached. Failed
// socket options are merely logged, and the link is used without them.
void ServiceNet::Connected(Fd fd, INet4::Addr const& peer) {
    if (GetState() == State::Deactivating)
        return;
    int on = 1;
    if (setsockopt(fd.lowlevel_fd(), SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) < 0 && log)
        std::cerr << "fail set keepalive to control socket." << std::endl;
    if (setsockopt(fd.lowlevel_fd(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) < 0 && log)
        std::cerr << "fail to turn off Nagle algorithm." << std::endl;
    peer_address = peer;
    attach_connection(fd, peer_address.GetString());
}

} // namespace Control
