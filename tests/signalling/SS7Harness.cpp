/*
 * Converts between byte vectors and packets, builds signal units, and keeps a copy of each
 * accepted unit until take() empties the record.
 */
#include "SS7Harness.h"

#include <algorithm>
#include <utility>

namespace ss7test {

Packet ToPacket(Bytes const& bytes) {
    Packet p;
    p.reserve_head(0);
    for (unsigned char b : bytes)
        p.put8(b);
    return p;
}

Bytes ToBytes(Packet const& p) {
    Bytes bytes(p.length());
    for (unsigned i = 0; i < bytes.size(); ++i)
        bytes[i] = p[static_cast<int>(i)];
    return bytes;
}

Bytes Unit(unsigned bsn, bool bib, unsigned fsn, bool fib, Bytes const& content, int li) {
    // Without an explicit li, 3 octets of content give 3 and 70 give 63; a given li is used even
    // when it disagrees with the content.
    unsigned const length = li >= 0 ? static_cast<unsigned>(li)
                                    : std::min<unsigned>(static_cast<unsigned>(content.size()), 63);
    // The top bit carries the indicator, so BSN 5 with BIB set becomes 0x85; numbers above 127
    // would spill into it.
    Bytes unit{static_cast<unsigned char>(bsn | (bib ? 0x80 : 0)),
               static_cast<unsigned char>(fsn | (fib ? 0x80 : 0)),
               static_cast<unsigned char>(length)};
    unit.insert(unit.end(), content.begin(), content.end());
    return unit;
}

Bytes Lssu(unsigned char status) {
    return {0xFF, 0xFF, 0x01, status};
}

bool RecordingChannel::hdlc_transmit(Packet& p) {
    if (!accept)
        return false;
    units.push_back(ToBytes(p));
    return true;
}

std::vector<Bytes> RecordingChannel::take() {
    return std::exchange(units, {});
}

} // namespace ss7test
