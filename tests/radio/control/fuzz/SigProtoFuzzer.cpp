// Unpacks arbitrary bytes as a radio signalling packet; what unpacks must pack, unpack to
// the same record and print within any buffer.

#include "radio/control/sig_proto.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    // An exact copy, so that a read past the length is caught.
    std::vector<unsigned char> bytes(data, data + size);
    sig_proto p;
    sig_proto_init(&p);
    if (sig_proto_unpack(&p, bytes.data(), static_cast<int>(bytes.size())) != 0)
        return 0;

    unsigned char packed[1024];
    int length = sig_proto_pack(&p, packed, sizeof packed);
    if (length < 4 || length % 4 != 0)
        std::abort();
    sig_proto again;
    sig_proto_init(&again);
    if (sig_proto_unpack(&again, packed, length) != 0 || std::memcmp(&p, &again, sizeof p) != 0)
        std::abort();

    std::vector<char> text(size % 512 + 1);
    int printed = sprintf_sig_proto(text.data(), static_cast<long>(text.size()), &p,
                                    SIG_PROTO_PRINT_TYPE_NAME);
    if (printed < 0 || static_cast<std::size_t>(printed) >= text.size())
        std::abort();
    return 0;
}
