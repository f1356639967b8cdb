/*
 * Serves TCP clients from the event loop without blocking: the listening watch accepts them, each
 * client's own watch gathers its bytes into frames, and whole bodies go to the receiver. While a
 * body is handled, `current` names its client, so a Send from inside the receiver answers that
 * client alone; at other times it goes to all. `reading` marks the connection whose buffer is in
 * use, and closing that one is put off until OnDataEvent gets control back. The list's end
 * iterator in either one means no client.
 */
#include "net/TPKTTracer.h"

#include "core/INet4.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <iostream>
#include <iterator>

namespace {

// Shortages of descriptors or kernel memory leave the waiting connection in the queue, so
// accepting again at once would fail the same way.
bool out_of_descriptors(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

} // namespace

// The end iterator of a std::list survives insertions and erasures, so it can mean "no client"
// throughout.
TPKTTracer::TPKTTracer() : current(connections.end()), reading(connections.end()) {}

bool TPKTTracer::Listen(unsigned short port) {
    Fd listening(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (!listening)
        return false;
    INet4::Addr any;
    any.port(port);
    // OnEvent accepts until accept fails, so a blocking listener would hang the loop once the
    // queue is empty.
    if (bind(listening.lowlevel_fd(), any, any.size()) < 0 ||
        listen(listening.lowlevel_fd(), 1) < 0 || !listening.NonBlock())
        return false;
    listenEvent.Bind("TPKTTracer::OnEvent", &TPKTTracer::OnEvent, this);
    listenEvent.Schedule(listening, POLLIN);
    return true;
}

void TPKTTracer::OnEvent(int fd, short events) {
    if (!(events & POLLIN))
        return;
    for (;;) {
        INet4::Addr peer;
        // accept overwrites the length, so it is set again for each client.
        socklen_t length = peer.size();
        Fd client(accept(fd, peer, &length));
        if (!client) {
            // The caller stays queued and the socket readable: wait instead of spinning.
            if (out_of_descriptors(errno)) {
                listenEvent.SetEvents(0);
                acceptPause.set(accept_pause_ms, &TPKTTracer::OnResumeAccept, this);
            }
            return;
        }
        std::clog << "ACP connection open from " << peer << std::endl;
        if (!client.NonBlock())
            continue;
        auto connection = std::make_unique<Connection>();
        connection->event.Bind("TPKTTracer::OnDataEvent", &TPKTTracer::OnDataEvent, this);
        connection->event.Schedule(client, POLLIN);
        connections.push_back(std::move(connection));
    }
}

void TPKTTracer::OnResumeAccept(Timer*) {
    listenEvent.SetEvents(POLLIN);
}

void TPKTTracer::OnDataEvent(int fd, short events) {
    // A list iterator stays valid when a delivery closes other clients.
    auto const it = FindConnection(fd);
    if (it == connections.end())
        return;
    current = reading = it;
    // A reported error or hang-up skips the reading, so nothing more is delivered.
    bool const keep = !(events & (POLLERR | POLLHUP)) && read_frames(**it);
    current = reading = connections.end();
    if (!keep || (*it)->dropped)
        connections.erase(it);
}

// The socket is polled whenever any descriptor had an event: with nothing to read it answers
// EAGAIN.
bool TPKTTracer::read_frames(Connection& client) {
    for (;;) {
        // Asks just for what the current header or body lacks, so bytes of the next part stay in
        // the socket and both parts can start at buffer[0].
        ssize_t got = recv(client.event.lowlevel_fd(), client.buffer + client.received,
                           client.expected - client.received, MSG_NOSIGNAL);
        if (got == 0)
            return false;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        client.received += static_cast<std::uint32_t>(got);
        if (client.received < client.expected)
            return true;
        if (client.readingHeader) {
            if (client.buffer[0] != 3 || client.buffer[1] != 0)
                return false;
            // 01 04 gives 260, a body of 256. Testing for less than 4 first keeps the unsigned
            // subtraction from wrapping, and max_body keeps the body inside the buffer.
            unsigned int total = client.buffer[2] << 8 | client.buffer[3];
            if (total < 4 || total - 4 > max_body)
                return false;
            client.received = 0;
            // Expecting 0 bytes would make recv return 0, which above means that the peer has
            // closed.
            if (total > 4) { // an empty body is skipped
                client.readingHeader = false;
                client.expected = total - 4;
            }
            continue;
        }
        if (receiver) {
            receiver->OnMessage(client.buffer, client.expected);
            // CloseConnection has released the event by now, so the loop must not receive on it
            // again.
            if (client.dropped)
                return false;
        }
        client.readingHeader = true;
        client.received = 0;
        client.expected = 4;
    }
}

void TPKTTracer::Send(void const* data, unsigned int length) {
    if (length > max_send) {
        std::cerr << "TPKTTracer::Send() message of " << length
                  << " bytes does not fit a TPKT frame, dropped." << std::endl;
        return;
    }
    // At most 65535, so two bytes hold it: a body of 300 gives 304, sent as 01 30.
    unsigned int total = length + 4;
    unsigned char header[4] = {3, 0, static_cast<unsigned char>(total >> 8),
                               static_cast<unsigned char>(total)};
    if (current != connections.end())
        return send_to(current, header, data, length);
    for (auto it = connections.begin(); it != connections.end();) {
        // Taken first because send_to may erase the element.
        auto const next = std::next(it);
        if (!(*it)->dropped)
            send_to(it, header, data, length);
        it = next;
    }
}

// A client that cannot take the whole frame at once is dropped: the loop never waits for one.
void TPKTTracer::send_to(Connections::iterator it, void const* header, void const* data,
                         unsigned int length) {
    iovec pieces[2] = {{const_cast<void*>(header), 4}, {const_cast<void*>(data), length}};
    msghdr message{};
    message.msg_iov = pieces;
    message.msg_iovlen = 2;
    ssize_t sent = sendmsg((*it)->event.lowlevel_fd(), &message, 0);
    if (sent < 0 && errno == EINTR)
        return;
    // After a partial frame the peer would take the next header for body bytes, so the connection
    // cannot go on.
    if (sent != static_cast<ssize_t>(length) + 4)
        CloseConnection(it);
}

// Invalidates `it` at once unless that client is being read.
void TPKTTracer::CloseConnection(Connections::iterator it) {
    if (current == it)
        current = connections.end();
    if (it == reading) {
        // Its buffer is being delivered: the connection goes once the delivery returns.
        (*it)->dropped = true;
        (*it)->event.Release();
        return;
    }
    connections.erase(it);
}

TPKTTracer::Connections::iterator TPKTTracer::FindConnection(int fd) {
    for (auto it = connections.begin(); it != connections.end(); ++it)
        if ((*it)->event.lowlevel_fd() == fd)
            return it;
    return connections.end();
}
