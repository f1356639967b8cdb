/*
 * Converts IPv4 endpoints between text and a sockaddr_in, which holds address and port in network
 * byte order. The text forms of Assign share one parser that writes straight into the stored
 * address, so a port the text leaves out keeps its earlier value. Both output forms build on the
 * same dotted-quad call.
 */
#include "core/INet4.h"

#include <arpa/inet.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>

namespace INet4 {

namespace {

// The port text read as atoi does, without its overflow: out-of-range values saturate.
int readPort(char const* text) {
    errno = 0;
    // Stops at the first non-digit and gives 0 when there are no digits: "80x" reads as 80, an
    // empty port text as 0.
    const long value = std::strtol(text, nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

} // namespace

Addr::Addr(std::string const& text) {
    // Must come first: Assign never sets the family, nor the port for a text without a colon.
    Reset();
    Assign(text);
}

void Addr::Reset() {
    std::memset(&address_, 0, sizeof address_);
    address_.sin_family = AF_INET;
}

bool Addr::Assign(char const* text, int* port) {
    char const* colon = std::strchr(text, ':');
    if (!colon) {
        if (port)
            *port = -1;
        return inet_aton(text, &address_.sin_addr) != 0;
    }
    const int value = readPort(colon + 1);
    if (port)
        *port = value;
    // A port that does not fit 16 bits fails the parse rather than wrapping.
    if (value < 0 || value > 65535)
        return false;
    // The parameter named port hides the member function, hence this->.
    this->port(static_cast<unsigned short>(value));
    const std::string host(text, colon);
    return inet_aton(host.c_str(), &address_.sin_addr) != 0;
}

bool Addr::Assign(std::string const& text, int* port) {
    return Assign(text.c_str(), port);
}

void Addr::Assign(unsigned long value) {
    address_.sin_addr.s_addr = static_cast<in_addr_t>(value);
}

Addr& Addr::operator=(std::string const& text) {
    Assign(text);
    return *this;
}

bool Addr::IsEqual(Addr const& other) const {
    return address_.sin_addr.s_addr == other.address_.sin_addr.s_addr &&
           address_.sin_port == other.address_.sin_port;
}

unsigned short Addr::port() const {
    return ntohs(address_.sin_port);
}

void Addr::port(unsigned short value) {
    address_.sin_port = htons(value);
}

char const* Addr::GetStrAddr() const {
    return inet_ntoa(address_.sin_addr);
}

std::string Addr::GetString() const {
    // The longest text, 15 characters of address, a colon and 5 digits, takes 22 bytes with its
    // terminator.
    char text[32];
    std::snprintf(text, sizeof text, "%s:%d", GetStrAddr(), port());
    return text;
}

std::vector<char> Addr::GetVector() const {
    auto const* bytes = reinterpret_cast<char const*>(&address_.sin_addr.s_addr);
    return std::vector<char>(bytes, bytes + 4);
}

void Addr::Put(std::ostream& os) const {
    // Overrides a stream left in hex, and stays set on it afterwards.
    os << GetStrAddr() << ":" << std::dec << port();
}

std::ostream& operator<<(std::ostream& os, Addr const& address) {
    address.Put(os);
    return os;
}

} // namespace INet4
