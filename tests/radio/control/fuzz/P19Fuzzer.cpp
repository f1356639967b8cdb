// Arbitrary bytes through the p19 layer: both channel roles fed in chunks whose sizes the input
// chooses, every decoded record dumped and sent back, the register codec over the input as
// words, the engine fed as from the line, and the CRC of the input checked over its frame.

#include "radio/control/P19Messages.h"
#include "radio/control/Pelka19RadioControl.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// Appends the CRC to a copy of the input and runs the same CRC over both: a frame that carries its
// own CRC must leave a remainder of zero. The fuzzer's buffer is const, so the copy is needed to
// extend it.
void check_crc(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> framed(data, data + size);
    const std::uint16_t crc = p19::calc_crc16(0xFFFF, data, static_cast<int>(size));
    // The low byte goes first; with the two bytes swapped the second pass would not end at zero
    // for input in general.
    framed.push_back(crc & 0xFF);
    framed.push_back(crc >> 8);
    if (p19::calc_crc16(0xFFFF, framed.data(), static_cast<int>(framed.size())) != 0)
        std::abort();
}

void through_channel(std::int32_t mode, const std::uint8_t* data, std::size_t size) {
    p19::s_proto_p19_ctrl receiver{};
    p19::s_proto_p19_ctrl sender{};
    const std::uint8_t addr = size > 0 ? data[0] : 1;
    p19::proto_p19_chan_open(&receiver, addr, mode);
    // The sender takes the opposite role, so that what the receiver decodes is a message its
    // partner may send.
    p19::proto_p19_chan_open(&sender, addr, mode == 0 ? 1 : 0);
    std::size_t at = 0;
    for (std::size_t chunk = 0; at < size; ++chunk) {
        // Gives 1 to 97 bytes, capped by what is left: a byte of 100 gives 1 + 3 = 4. The 1 keeps
        // the loop moving, and `chunk % size` reuses the input from its start.
        const std::size_t length = std::min<std::size_t>(size - at, 1 + data[chunk % size] % 97);
        p19::proto_p19_chan_write_input(&receiver, data + at, static_cast<int>(length));
        at += length;
        p19::s_p19_cmd records[8];
        const int n = p19::proto_p19_chan_read_output(&receiver, records, 8);
        for (int i = 0; i < n; ++i) {
            char text[512];
            p19::sprintf_p19_cmd(text, sizeof text, &records[i], mode == 0 ? 1 : 0, 0);
            p19::cmp_p19_cmd(&records[i], &records[0], mode == 0 ? 1 : 0);
            // Records with a non-zero status are printed and compared, but not sent back.
            if (records[i].cmdStatus == 0)
                p19::proto_p19_chan_write_output(&sender, &records[i], 1);
        }
        std::uint8_t bytes[300];
        // Emptied after each chunk, so that output does not pile up in the sender.
        while (p19::proto_p19_chan_read_input(&sender, bytes, sizeof bytes) > 0) {
        }
    }
    p19::proto_p19_chan_resync(&receiver);
    p19::proto_p19_chan_close(&sender);
    p19::proto_p19_chan_close(&receiver);
}

// Reads four bytes as two big-endian words: 12 34 56 78 (hex) gives 0x1234 and 0x5678, with 0x12
// as the register number too. One to three bytes at the end are left out.
void through_codec(const std::uint8_t* data, std::size_t size) {
    std::uint16_t words[2] = {};
    for (std::size_t i = 0; i + 4 <= size; i += 4) {
        words[0] = static_cast<std::uint16_t>(data[i] << 8 | data[i + 1]);
        words[1] = static_cast<std::uint16_t>(data[i + 2] << 8 | data[i + 3]);
        p19::s_p19_reg reg{};
        if (p19::unpack_p19_reg(&reg, data[i], words) < 0)
            continue;
        char text[128];
        p19::sprintf_p19_reg(text, sizeof text, &reg, 0);
        const p19::s_proto_p19_header header{1, static_cast<std::uint8_t>(data[i + 1] & 1 ? 16 : 3),
                                             0};
        p19::s_p19_cmd record{};
        p19::pack_p19_reg(&record, &header, &reg);
    }
}

void through_engine(const std::uint8_t* data, std::size_t size) {
    static p19::s_pelka19_radio_control rc;
    // The object is static, so it is reset here; otherwise a crash could depend on earlier inputs
    // and not repeat from one.
    rc = p19::s_pelka19_radio_control{};
    rc.radio_addr = size > 0 ? data[0] : 1;
    p19::pelka19_radio_control_open(&rc);
    p19::pelka19_radio_control_process(&rc, Mux::timeval(1700000000, 0));
    std::uint8_t request[64];
    p19::pelka19_radio_control_read(&rc, request, sizeof request);
    p19::pelka19_radio_control_write(&rc, data, static_cast<int>(size));
    // The same bytes again, now met by whatever state the first pass left.
    p19::pelka19_radio_control_write(&rc, data, static_cast<int>(size));
    // Ten seconds after the first call, so that timed work in between can fall due.
    p19::pelka19_radio_control_process(&rc, Mux::timeval(1700000010, 0));
    char text[8192];
    p19::pelka19_show_uni(&rc, text, sizeof text);
    p19::pelka19_radio_control_close(&rc);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check_crc(data, size);
    through_channel(p19::PROTO_MODE_P19_CONTROLER, data, size);
    through_channel(p19::PROTO_MODE_P19_RADIO_STATION, data, size);
    through_codec(data, size);
    through_engine(data, size);
    return 0;
}
