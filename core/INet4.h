// One IPv4 endpoint, usable directly as a socket address.
#pragma once

#include <netinet/in.h>

#include <iosfwd>
#include <string>
#include <vector>

namespace INet4 {

class Addr {
public:
    Addr() { Reset(); }
    Addr(Addr const&) = default;
    Addr& operator=(Addr const&) = default;
    Addr(sockaddr_in& address) : address_(address) {}
    // A text that does not parse leaves 0.0.0.0.
    explicit Addr(std::string const& text);

    void Reset();
    // Parses "a.b.c.d" or "a.b.c.d:port" (numbers and dots only, never a name lookup). The
    // port output, when given, receives the port number or -1 when the text has no colon.
    bool Assign(char const* text, int* port = nullptr);
    bool Assign(std::string const& text, int* port = nullptr);
    // The address in network byte order; the port stays.
    void Assign(unsigned long value);
    // Assigns without a reset: a text without a port keeps the port, a bad one the address.
    Addr& operator=(std::string const& text);

    bool IsEqual(Addr const& other) const;
    bool operator==(Addr const& other) const { return IsEqual(other); }

    unsigned short port() const;
    void port(unsigned short value);

    // Dotted quad in a buffer shared by every call.
    char const* GetStrAddr() const;
    std::string GetString() const;
    std::vector<char> GetVector() const;
    void Put(std::ostream& os) const;

    operator sockaddr*() { return reinterpret_cast<sockaddr*>(&address_); }
    unsigned int size() const { return sizeof address_; }

private:
    sockaddr_in address_;
};

std::ostream& operator<<(std::ostream& os, Addr const& address);

} // namespace INet4
