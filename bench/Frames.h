// TPKT framing shared by the benchmark's echo server and controller: blocking reads of whole
// frames, as a bare peer does it.
#pragma once

#include <unistd.h>

#include <cstddef>

namespace bench {

inline bool readFully(int fd, unsigned char* buffer, std::size_t size) {
    while (size > 0) {
        ssize_t const n = ::read(fd, buffer, size);
        if (n <= 0)
            return false;
        buffer += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Reads one frame, header included, into a buffer of 65536 octets; its length, or 0 when the
// connection ended or the frame is not TPKT.
inline std::size_t readFrame(int fd, unsigned char* frame) {
    if (!readFully(fd, frame, 4))
        return 0;
    std::size_t const length = static_cast<std::size_t>(frame[2]) << 8 | frame[3];
    if (frame[0] != 3 || length < 4 || !readFully(fd, frame + 4, length - 4))
        return 0;
    return length;
}

} // namespace bench
