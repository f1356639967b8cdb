#include "net/Connector.h"

#include "net/StrmProtocol.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <iostream>

namespace Control {

ConnectorNet::ConnectorNet(std::string const& host, unsigned short port) : port(port), host(host) {
    connect_event.Bind("ConnectorNet::OnSocketEvent", &ConnectorNet::OnSocketEvent, this);
}

ConnectorNet::ConnectorNet(std::string const& text) : ConnectorNet(std::string(), 0) {
    INet4::Addr parsed(text);
    host = parsed.GetStrAddr();
    port = parsed.port();
}

INet4::Addr ConnectorNet::address() const {
    INet4::Addr peer;
    peer.port(port);
    peer = host;
    return peer;
}

bool ConnectorNet::ImplActivate() {
    fast_retries_left = fast_retries;
    TryConnect();
    return true;
}

void ConnectorNet::ImplDeactivate() {
    Release();
    close(connecting);
    retry_timer.reset();
    connect_event.Release();
}

void ConnectorNet::ImplOnDisconnect() {
    retry_timer.set(reconnect_ms, &ConnectorNet::OnTimeout, this);
}

void ConnectorNet::OnTimeout(Timer*) {
    TryConnect();
}

void ConnectorNet::retry(unsigned int slow_ms) {
    unsigned int delay = slow_ms;
    if (fast_retries_left > 0) {
        --fast_retries_left;
        delay = fast_retry_ms;
    }
    retry_timer.set(delay, &ConnectorNet::OnTimeout, this);
}

// A socket that cannot be made is tried again later, like a failed connect.
void ConnectorNet::TryConnect() {
    connect_event.Release();
    int raw = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    Errno create_error;
    connecting = Fd(raw);
    if (!connecting) {
        std::cerr << "can't create socket:" << create_error << std::endl;
        return retry(connect_failed_ms);
    }
    if (!connecting.NonBlock()) {
        Errno error;
        std::cerr << "can't set socket to non block mode: " << error << std::endl;
        close(connecting);
        return retry(connect_failed_ms);
    }
    INet4::Addr peer = address();
    if (connect(connecting.lowlevel_fd(), peer, peer.size()) == 0) {
        std::clog << "already connected to " << peer << std::endl;
        return connected(peer);
    }
    Errno error;
    if (error.value() == EINPROGRESS)
        return connect_event.Schedule(connecting, POLLOUT);
    std::cerr << "can't connect to " << peer << " : " << error << std::endl;
    retry(connect_failed_ms);
}

void ConnectorNet::OnSocketEvent(int, short revents) {
    INet4::Addr peer = address();
    if (revents & (POLLERR | POLLHUP)) {
        std::cerr << "fail to connect to " << peer << std::endl;
        connect_event.Release();
        return retry(attempt_hung_up_ms);
    }
    if (!(revents & POLLOUT))
        return;
    connect_event.Release();
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(connecting.lowlevel_fd(), SOL_SOCKET, SO_ERROR, &error, &length) < 0) {
        Errno failure;
        std::cerr << "getsockopt(SOL_SOCKET,SO_ERROR) fail: " << failure << std::endl;
        return retry(attempt_refused_ms);
    }
    if (error != 0) {
        std::cerr << "fail to connect to " << peer << std::endl;
        return retry(attempt_refused_ms);
    }
    std::cout << "connected to " << peer << "." << std::endl;
    connected(peer);
}

void ConnectorNet::connected(INet4::Addr const& peer) {
    Connected(connecting, peer);
    close(connecting); // the connection lives on in the stream layer's duplicate
}

} // namespace Control
