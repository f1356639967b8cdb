// The dial-up authentication link: length-prefixed records between the daemon and the local
// authentication helper, one AuthClient per helper connection.
//
//   0 length (whole record, 12 to 512)   4 type   8 session (the modem slot's modem_id)
//   type 1, auth request (140):  12 user name[64]   76 password[64]
//   type 2, accept (16):         12 1
//   type 3, address (36):        12 0   16 address   20 netmask   24 gateway   28 dns   32 mtu
//   type 4, accounting (64):     24/28 octets out   32/36 octets in   40/44 packets out
//                                48/52 packets in (high word first)   56 session time
// Words are big-endian on every processor; the four addresses keep the network order of
// inet_pton.
#pragma once

#include "core/Event.h"
#include "core/Fd.h"
#include "core/INet4.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class ModemFactory;

class AuthRecord {
public:
    enum Type : std::uint32_t { authRequest = 1, accept = 2, address = 3, accounting = 4 };

    static constexpr std::size_t headerSize = 12;
    static constexpr std::size_t maxSize = 512;

    // A record of the type and session whose body is the given words, big-endian.
    AuthRecord(Type type, std::uint32_t session, std::vector<std::uint32_t> const& words);
    // A received record, whole.
    explicit AuthRecord(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}

    std::uint32_t length() const { return word(0); }
    std::uint32_t type() const { return word(4); }
    std::uint32_t session() const { return word(8); }
    // The big-endian word at the offset; 0 beyond the record.
    std::uint32_t word(std::size_t offset) const;
    // The text of a fixed field, up to its first NUL.
    std::string text(std::size_t offset, std::size_t size) const;
    // Puts raw octets at the offset, growing the record as needed.
    void put(std::size_t offset, void const* data, std::size_t size);
    std::vector<unsigned char> const& bytes() const { return bytes_; }

private:
    std::vector<unsigned char> bytes_;
};

// Counts the operations of an object in progress; when the outermost ends, calls Check, which
// may delete the object, so a close in the middle of one never deletes it under a running call.
template <class T, void (T::*Check)(), unsigned int T::*Level>
class RecursiveGuard {
public:
    explicit RecursiveGuard(T& object) : object(object) { ++(object.*Level); }
    ~RecursiveGuard() {
        if (--(object.*Level) == 0)
            (object.*Check)();
    }
    RecursiveGuard(RecursiveGuard const&) = delete;
    RecursiveGuard& operator=(RecursiveGuard const&) = delete;

private:
    T& object;
};

class AuthClient {
public:
    AuthClient(Fd socket, INet4::Addr const& peer, ModemFactory& factory);
    AuthClient(AuthClient const&) = delete;
    AuthClient& operator=(AuthClient const&) = delete;

    void Activate();
    bool Send(AuthRecord const& record);
    void OnSocketEvent(int fd, short revents);
    void OnDisconnect();
    void CheckDisconnect();

    INet4::Addr const& GetAddr() const { return peer; }
    // The session of the last whole record received; none before the first.
    std::optional<std::uint32_t> GetSessionId() const { return session; }

private:
    template <class T, void (T::*Check)(), unsigned int T::*Level>
    friend class RecursiveGuard;

    // Reads what the socket holds; false once the connection is gone or nothing is left.
    bool Read();

    Event event;
    Fd socket;
    INet4::Addr peer;
    unsigned int mRecursionLevel = 0;
    using Guard =
        RecursiveGuard<AuthClient, &AuthClient::CheckDisconnect, &AuthClient::mRecursionLevel>;
    unsigned char buffer[AuthRecord::maxSize];
    std::size_t held = 0; // bytes of the record being read
    ModemFactory& factory;
    std::optional<std::uint32_t> session;
};
