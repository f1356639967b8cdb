/*
 * Plays the agent's end of a TCP link inside the test's event loop. The constructor opens the
 * listener, OnAccept() makes a caller the current connection, and OnReceive() gathers its bytes in
 * `pending`, cuts out frames, records them and answers through send() and sendRaw(). Nothing
 * arrives unless the loop runs, and sending needs a link that has been accepted.
 */
#include "tests/monitoring/FakeAgent.h"

#include "asn1/CoderEnv.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <stdexcept>

FakeAgent::FakeAgent() : listener(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is left at 0, so bind picks a free one and tests do not collide; getsockname then
    // tells which. The || keeps the three calls in the order they need.
    if (bind(listener.lowlevel_fd(), reinterpret_cast<sockaddr*>(&address), length) < 0 ||
        listen(listener.lowlevel_fd(), 4) < 0 ||
        getsockname(listener.lowlevel_fd(), reinterpret_cast<sockaddr*>(&address), &length) < 0)
        throw std::runtime_error("fake agent cannot listen");
    port_ = ntohs(address.sin_port);
    listener.NonBlock();
    accept.Bind("FakeAgent::OnAccept", &FakeAgent::OnAccept, this);
    accept.Schedule(listener, POLLIN);
    // Bound here but scheduled by OnAccept(), since there is no socket to watch yet.
    connection.Bind("FakeAgent::OnReceive", &FakeAgent::OnReceive, this);
}

void FakeAgent::OnAccept(int, short revents) {
    if (!(revents & POLLIN))
        return;
    // The leading :: is needed because the member `accept` hides the system call.
    Fd caller(::accept(listener.lowlevel_fd(), nullptr, nullptr));
    if (!caller)
        return;
    connection.Schedule(caller, POLLIN);
    // Half a frame left from the previous link would shift the frame boundaries of this one.
    pending.clear();
    ++connects_;
}

void FakeAgent::drop() {
    connection.Release();
}

void FakeAgent::OnReceive(int fd, short revents) {
    if (!(revents & (POLLIN | POLLHUP | POLLERR)))
        return;
    char buffer[4096];
    ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN)) {
        drop();
        return;
    }
    pending.append(buffer, static_cast<std::size_t>(n));
    while (pending.size() >= 4) {
        // A TPKT header is the version 3, a reserved octet and a big-endian length that includes
        // the header: 3 0 0 10 announces a body of 6 octets.
        std::size_t const length =
            static_cast<unsigned char>(pending[2]) << 8 | static_cast<unsigned char>(pending[3]);
        // A length below 4 would make length - 4 wrap around in the substr below.
        if (pending[0] != 3 || length < 4)
            throw std::runtime_error("fake agent: not a TPKT stream");
        // The rest of the frame comes with a later call; `pending` keeps the start until then.
        if (pending.size() < length)
            break;
        frames.push_back(pending.substr(4, length - 4));
        pending.erase(0, length);

        MON::Message message;
        ASN1::CoderEnv env = ASN1::PerEnv();
        std::string const& body = frames.back();
        if (!ASN1::decode(body.data(), body.data() + body.size(), &env, message, true)) {
            // The body stays in `frames` but gets no entry in `messages`, so the indices of the
            // two can differ from here on.
            ++undecodable;
            continue;
        }
        messages.push_back(message);
        // Every command, whatever its kind, gets the same ping success; other messages get no
        // answer.
        if (answering && message.get_pdu().command_isSelected()) {
            MON::Message answer;
            answer.set_pdu().select_response().select_ping().select_success();
            send(answer);
        }
    }
}

void FakeAgent::send(MON::Message const& message) {
    std::string body;
    ASN1::CoderEnv env = ASN1::PerEnv();
    if (!ASN1::encode(message, &env, std::back_inserter(body)))
        throw std::runtime_error("fake agent: message does not encode");
    sendRaw(body);
}

void FakeAgent::sendRaw(std::string const& body) {
    std::size_t const length = body.size() + 4;
    // A body of 300 octets gives the length 304, sent as 1 and 48. Two octets limit the body to
    // 65531.
    std::string frame{3, 0, static_cast<char>(length >> 8), static_cast<char>(length & 0xFF)};
    frame += body;
    // MSG_NOSIGNAL turns a closed link into an error return instead of SIGPIPE. A partial write
    // counts as a failure too.
    if (::send(connection.lowlevel_fd(), frame.data(), frame.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(frame.size()))
        throw std::runtime_error("fake agent cannot send");
}

std::vector<std::string> setCommands(MON::Message const& message) {
    std::vector<std::string> lines;
    MON::PDU const& pdu = message.get_pdu();
    if (!pdu.command_isSelected() || !pdu.get_command().snmp_set_isSelected())
        return lines;
    for (MON::SnmpSetCommand const& command : pdu.get_command().get_snmp_set().get_commands()) {
        MON::IniName const& id = command.get_id().get_name();
        std::string const& section = id.get_section();
        std::string const& name = id.get_name();
        std::string const& value = command.get_value();
        lines.push_back(std::to_string(command.get_uniq().getValue()) + " " + section + "/" + name +
                        "/" + std::to_string(id.get_index().getValue()) + "=" + value);
    }
    return lines;
}
