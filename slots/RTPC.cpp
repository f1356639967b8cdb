/*
 * Builds a single RTCP packet, source description or goodbye, in a buffer the caller owns. The
 * shared encode writes the first two header bytes, lets the concrete message write its body behind
 * the header, pads the result and fills in the length field last, because it depends on the
 * finished body. The body writers shorten or leave out optional text when space is short, so a
 * small buffer costs text before it costs the packet.
 */
#include "slots/RTPC.h"

#include <algorithm>
#include <cstring>

namespace RTPC {

namespace {

constexpr std::size_t headerSize = 4;
constexpr std::size_t maxText = 255; // a length byte

// Zero bytes up to the next multiple of 4, as far as the buffer reaches; the new length.
std::size_t Pad(unsigned char* buffer, std::size_t length, std::size_t size) {
    while (length % 4 != 0 && length < size)
        buffer[length++] = 0;
    return length;
}

// 17 gives 20, while 20 stays 20.
std::size_t RoundUp4(std::size_t length) {
    return (length + 3) / 4 * 4;
}

// A length byte and the text after it.
std::size_t PutText(unsigned char* buffer, std::string const& text, std::size_t length) {
    buffer[0] = static_cast<unsigned char>(length);
    std::memcpy(buffer + 1, text.data(), length);
    return 1 + length;
}

} // namespace

std::size_t Msg::encode(unsigned char* buffer, std::size_t size) const {
    // Eight bytes are the header plus the SSRC, so the bodies below have room for the SSRC when
    // called from here.
    if (size < 8)
        return 0;
    buffer[0] = static_cast<unsigned char>(0x80 | (count() & 0x1F));
    buffer[1] = static_cast<unsigned char>(pt());
    std::size_t const length =
        Pad(buffer, headerSize + encode_body(buffer + headerSize, size - headerSize), size);
    if (length % 4 != 0)
        return 0; // the buffer ended inside the padding
    // A goodbye without a reason is 8 bytes long and yields 8 / 4 - 1 = 1.
    std::size_t const words = length / 4 - 1;
    buffer[2] = static_cast<unsigned char>(words >> 8);
    buffer[3] = static_cast<unsigned char>(words);
    return length;
}

bool Msg::PutSsrc(unsigned char* buffer, std::size_t size) const {
    if (size < 4)
        return false;
    buffer[0] = static_cast<unsigned char>(ssrc >> 24);
    buffer[1] = static_cast<unsigned char>(ssrc >> 16);
    buffer[2] = static_cast<unsigned char>(ssrc >> 8);
    buffer[3] = static_cast<unsigned char>(ssrc);
    return true;
}

std::size_t SDES::encode_body(unsigned char* buffer, std::size_t size) const {
    if (!PutSsrc(buffer, size))
        return 0;
    std::size_t length = 4;
    if (items.empty() || size - length <= 7)
        return length;
    for (Item const& item : items) {
        // The 3 in the check below counts the type, the length byte and the closing zero, so the
        // zero written after the loop has its place reserved.
        std::size_t const text = std::min(item.text().size(), maxText);
        // Room for the item and at least the list's end.
        if (size - length < RoundUp4(text + 3))
            break;
        buffer[length++] = item.type();
        length += PutText(buffer + length, item.text(), text);
    }
    buffer[length++] = 0;
    return Pad(buffer, length, size);
}

std::size_t BYE::encode_body(unsigned char* buffer, std::size_t size) const {
    if (!PutSsrc(buffer, size))
        return 0;
    std::size_t length = 4;
    if (reason.empty() || size - length < 2)
        return length;
    // With 20 body bytes, 4 go to the SSRC and 1 to the length byte, leaving at most 15 for the
    // reason.
    std::size_t const text = std::min({reason.size(), maxText, size - length - 1});
    length += PutText(buffer + length, reason, text);
    return Pad(buffer, length, size);
}

} // namespace RTPC
