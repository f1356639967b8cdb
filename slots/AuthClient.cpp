/*
 * Cuts the byte stream from the helper's socket into length-prefixed records and passes each
 * complete one to the factory; Send writes records the other way. Activate arms the poll event,
 * after which OnSocketEvent reads until the socket is empty or the connection is gone. A failure
 * in Read or Send only closes the socket and releases the event; the factory hears of it from
 * CheckDisconnect once the outermost guarded call ends. OnAuth may therefore call Send on the same
 * client.
 */
#include "slots/AuthClient.h"

#include "slots/ModemFactory.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

namespace {

std::uint32_t BigEndian(unsigned char const* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

} // namespace

// The length word counts the header too: one body word gives 12 + 4 = 16, stored as 00 00 00 10.
AuthRecord::AuthRecord(Type type, std::uint32_t session, std::vector<std::uint32_t> const& words) {
    std::vector<std::uint32_t> all{static_cast<std::uint32_t>(headerSize + 4 * words.size()), type,
                                   session};
    all.insert(all.end(), words.begin(), words.end());
    for (std::uint32_t w : all) {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes_.push_back(static_cast<unsigned char>(w >> shift));
    }
}

std::uint32_t AuthRecord::word(std::size_t offset) const {
    return offset + 4 <= bytes_.size() ? BigEndian(bytes_.data() + offset) : 0;
}

std::string AuthRecord::text(std::size_t offset, std::size_t size) const {
    std::string value;
    for (std::size_t i = offset; i < offset + size && i < bytes_.size() && bytes_[i] != 0; ++i)
        value += static_cast<char>(bytes_[i]);
    return value;
}

void AuthRecord::put(std::size_t offset, void const* data, std::size_t size) {
    // Growing leaves the length word as it was; Send goes by that word, so octets put beyond it
    // are not sent.
    if (bytes_.size() < offset + size)
        bytes_.resize(offset + size);
    auto const* octets = static_cast<unsigned char const*>(data);
    std::copy(octets, octets + size, bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
}

AuthClient::AuthClient(Fd socket, INet4::Addr const& peer, ModemFactory& factory)
    : socket(socket), peer(peer), factory(factory) {
    event.Bind("AuthClient::OnSocketEvent", &AuthClient::OnSocketEvent, this);
}

void AuthClient::Activate() {
    event.Schedule(socket, POLLIN);
}

void AuthClient::OnDisconnect() {
    socket.close();
    event.Release();
}

void AuthClient::CheckDisconnect() {
    if (!socket)
        factory.OnAuthSocketDisconnect(this);
}

void AuthClient::OnSocketEvent(int, short revents) {
    Guard guard(*this);
    if (revents & (POLLERR | POLLHUP)) {
        OnDisconnect();
        return;
    }
    if (revents & POLLIN) {
        while (Read()) {
        }
    }
}

bool AuthClient::Read() {
    if (!socket)
        return false;
    // The length word first, then the rest of the record it announces.
    std::size_t const want = held < 4 ? 4 : BigEndian(buffer);
    ssize_t const n = ::recv(socket.lowlevel_fd(), buffer + held, want - held, 0);
    if (n < 0 && errno == EAGAIN)
        return false;
    if (n <= 0) {
        OnDisconnect();
        return false;
    }
    held += static_cast<std::size_t>(n);
    if (held < 4)
        return true;
    std::uint32_t const length = BigEndian(buffer);
    // Checked before any of the body is read, since the next recv asks for up to this many bytes
    // in a buffer of maxSize. In both cases the start of the next record cannot be known, so the
    // connection ends.
    if (length > AuthRecord::maxSize || length < 4) {
        OnDisconnect();
        return false;
    }
    if (held < length)
        return true;
    held = 0;
    // A length of 4 to 11 still tells where the next record starts, so only this record is lost.
    if (length < AuthRecord::headerSize) {
        std::cerr << "auth client " << peer << ": record of " << length
                  << " bytes without a whole header, dropped." << std::endl;
        return true;
    }
    AuthRecord record(std::vector<unsigned char>(buffer, buffer + length));
    // Set before the call, so GetSessionId already gives this record's session inside OnAuth.
    session = record.session();
    factory.OnAuth(record);
    return true;
}

bool AuthClient::Send(AuthRecord const& record) {
    Guard guard(*this);
    if (!socket)
        return false;
    std::vector<unsigned char> const& bytes = record.bytes();
    std::size_t const length = std::min<std::size_t>(record.length(), bytes.size());
    for (std::size_t sent = 0; sent < length;) {
        ssize_t const n =
            ::send(socket.lowlevel_fd(), bytes.data() + sent, length - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            OnDisconnect();
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}
