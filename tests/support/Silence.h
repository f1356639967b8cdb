// Lets the fuzz targets run without the cost of the lines the code under test writes.
#pragma once

#include <ostream>
#include <streambuf>

namespace TestSupport {

// Drops whatever it is given.
class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(char const*, std::streamsize count) override { return count; }
};

// Sends the stream's output nowhere for the rest of the process.
inline void Silence(std::ostream& stream) {
    static NullBuffer null;
    stream.rdbuf(&null);
}

} // namespace TestSupport
