// Sends what a standard stream receives into a string for the life of the object.
#pragma once

#include <ostream>
#include <sstream>
#include <string>

namespace TestSupport {

class StreamCapture {
public:
    explicit StreamCapture(std::ostream& stream) : stream(stream), saved(stream.rdbuf()) {
        stream.rdbuf(buffer.rdbuf());
    }
    StreamCapture(StreamCapture const&) = delete;
    StreamCapture& operator=(StreamCapture const&) = delete;
    ~StreamCapture() { stream.rdbuf(saved); }

    std::string str() const { return buffer.str(); }

private:
    std::ostream& stream;
    std::streambuf* saved;
    std::ostringstream buffer;
};

} // namespace TestSupport
