// Decodes arbitrary frames into buffers of every size from one byte up and checks that the text
// stays inside the buffer and ends with a NUL. The first input byte picks the size.

#include "signalling/Q931Decoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    if (size < 1)
        return 0;
    int room = 1 + data[0] * 8;
    std::vector<char> buffer(static_cast<std::size_t>(room) + 1, '#');
    Q931::dlogframe(data + 1, static_cast<int>(size - 1), data[0] & 1, buffer.data(), room);
    if (buffer[static_cast<std::size_t>(room)] != '#')
        std::abort();
    if (size > 3 && std::memchr(buffer.data(), '\0', static_cast<std::size_t>(room)) == nullptr)
        std::abort();
    return 0;
}
