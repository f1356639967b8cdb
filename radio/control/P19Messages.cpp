/*
 * Translates p19 frames between wire bytes and command records, registers between fields and
 * 16-bit words, and both records into text. The receiving converters take the bytes after address
 * and function, fill the record and return how many bytes payload and CRC took, or a status; the
 * sending ones write the payload alone and return its size. Printers are found in tables by
 * function code or register address. The comparisons are built on them: both records are printed
 * into two shared buffers and the texts compared, so what is not printed is not compared.
 */
#include "radio/control/P19Messages.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace p19 {

// The list ends at the row with a null name. Any rows after it are zeroed, so a search that ran on
// would find value 0 again without a name.
const s_proto_p19_const_name proto_p19_error[p19_name_rows] = {
    {P19_ERROR_OK, "ok"},
    {P19_ERROR_ADDRESS, "address access error"},
    {P19_ERROR_WRITE, "write error"},
    {P19_ERROR_BUSY, "busy error"},
    {P19_ERROR_MODE, "mode error"},
    {-1, nullptr},
};

// Each value adds 2 dB to a base of 6 dB: value 3 is 6 + 2 * 3 = 12 dB.
const s_proto_p19_const_name proto_p19_sql[p19_name_rows] = {
    {0, "6 dB"},  {1, "8 dB"},  {2, "10 dB"}, {3, "12 dB"},
    {4, "14 dB"}, {5, "16 dB"}, {6, "18 dB"}, {-1, nullptr},
};

// The doubled percent signs are the names' own; only a formatted write turns them into one.
const s_proto_p19_const_name proto_p19_aru[p19_name_rows] = {
    {0, "60%% /  -6 dBm"}, {1, "70%% /  -3 dBm"}, {2, "80%% /  -0 dBm"},
    {3, "90%% /  +3 dBm"}, {-1, nullptr},
};

const s_proto_p19_const_name proto_p19_transmiter[p19_name_rows] = {
    {0, "5 W"},
    {1, "50 W"},
    {-1, nullptr},
};

// Here -1 is also a real value, so a search has to recognise the end by the null name and not by
// the number.
const s_proto_p19_const_name proto_p19_squelsh[p19_name_rows] = {
    {-1, "no config"},
    {0, "off"},
    {1, "on"},
    {-1, nullptr},
};

namespace {

// The address and function bytes. They reach the converters as separate arguments, so the lengths
// taken and returned there leave them out.
constexpr int header_size = 2;
constexpr int crc_size = 2;

// High byte first: 01 2C gives 300. The CRC has the opposite order and is put together in
// check_crc.
std::uint16_t get16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

// Inverse of get16; the casts keep one byte of the value each.
void put16(std::uint8_t* bytes, std::uint16_t value) {
    bytes[0] = static_cast<std::uint8_t>(value >> 8);
    bytes[1] = static_cast<std::uint8_t>(value);
}

// The received frame of `payload` bytes checks when its CRC, low byte first, follows them.
int check_crc(std::uint8_t addr, std::uint8_t func, const std::uint8_t* data, int payload) {
    // The CRC also covers address and function, which are not in `data`. The result over these two
    // bytes is the start value for the payload, which gives the same CRC as one run over the
    // joined bytes.
    const std::uint8_t head[header_size] = {addr, func};
    const std::uint16_t crc = calc_crc16(calc_crc16(0xFFFF, head, header_size), data, payload);
    // Reads two bytes past the payload, so each caller first makes sure that payload + 2 bytes
    // have arrived.
    const std::uint16_t received =
        static_cast<std::uint16_t>(data[payload] | data[payload + 1] << 8);
    // On success this is the number of bytes to drop from the input: a payload of 4 gives 6.
    return crc == received ? payload + crc_size : PROTO_P19_CONVERT_BAD_CRC;
}

// Register words of a variable payload, two bytes at a time, at most the 32 a record holds.
void get_words(const std::uint8_t* bytes, int bytes_count, std::uint16_t* words) {
    // A count of up to 255 bytes could name 128 words, so the second limit protects the record. An
    // odd count makes the last word take in the first CRC byte, which recv_words has already seen
    // arrive.
    for (int handled = 0, n = 0; handled < bytes_count && n < p19_max_regs; handled += 2, ++n)
        words[n] = get16(bytes + handled);
}

// Exactly bytes_count bytes: the words' bytes, zeros past the 32 words a record holds.
void put_words(std::uint8_t* bytes, int bytes_count, const std::uint16_t* words) {
    for (int i = 0; i < bytes_count; ++i) {
        // Bytes 2 and 3 both come from word 1: the even one is its high half, the odd one its low
        // half.
        const int n = i / 2;
        const std::uint16_t word = n < p19_max_regs ? words[n] : 0;
        bytes[i] = static_cast<std::uint8_t>(i % 2 == 0 ? word >> 8 : word);
    }
}

// The two 16-bit fields of get-registers requests and set-registers replies.
int recv_addr_count(std::uint8_t addr, std::uint8_t func, std::uint8_t* data, int length,
                    std::uint16_t& reg_addr, std::uint16_t& regs_count) {
    // Two fields of 2 bytes and the CRC make 6 bytes the least that can be checked.
    if (length <= 5)
        return PROTO_P19_CONVERT_NOT_ENOUGHT_PAYLOAD_DATA;
    // Fields are stored before the CRC is checked, here and in the other receiving converters.
    // After a bad CRC the record holds the damaged values, so the result has to be looked at
    // before the record is used.
    reg_addr = get16(data);
    regs_count = get16(data + 2);
    return check_crc(addr, func, data, 4);
}

int recv_call_sub(std::uint8_t addr, std::uint8_t func, std::uint8_t* data, int length,
                  s_p19_call_sub& call) {
    if (length <= 5)
        return PROTO_P19_CONVERT_NOT_ENOUGHT_PAYLOAD_DATA;
    // The payload has a second 16-bit field; it counts for the CRC but is not kept.
    call.sub_func = get16(data);
    return check_crc(addr, func, data, 4);
}

int recv_one_byte(std::uint8_t addr, std::uint8_t func, std::uint8_t* data, int length,
                  std::uint8_t& value) {
    // One byte of payload and two of CRC.
    if (length <= 2)
        return PROTO_P19_CONVERT_NOT_ENOUGHT_PAYLOAD_DATA;
    value = data[0];
    return check_crc(addr, func, data, 1);
}

// A payload of `fixed` bytes ending in a byte count, then that many bytes of words. 0 when all
// of it is there but not yet its CRC.
int recv_words(std::uint8_t addr, std::uint8_t func, std::uint8_t* data, int length, int fixed,
               std::uint8_t& bytes_count, std::uint16_t* words) {
    // The shortest such frame has a byte count of 0 and still needs the fixed part and the CRC.
    // Passing this test also guarantees that the count byte is there to be read.
    if (length <= fixed + 1)
        return PROTO_P19_CONVERT_NOT_ENOUGHT_PAYLOAD_DATA;
    // The count is the last fixed byte. With a fixed part of 1 and a count of 4 the payload is 5:
    // lengths 3 and 4 report missing data, 5 and 6 give 0, and from 7 on the CRC is checked.
    bytes_count = data[fixed - 1];
    const int payload = fixed + bytes_count;
    if (length < payload)
        return PROTO_P19_CONVERT_NOT_ENOUGHT_PAYLOAD_DATA;
    // The different result lets a caller tell a missing CRC from a missing payload; the record's
    // words are not filled yet.
    if (length < payload + crc_size)
        return 0;
    get_words(data + fixed, bytes_count, words);
    return check_crc(addr, func, data, payload);
}

// The sending converters use this too, with their output room as the first argument.
bool bad_args(const std::uint8_t* data, const s_p19_cmd* record) {
    return data == nullptr || record == nullptr;
}

int put_addr_count(std::uint8_t* room, int size, std::uint16_t reg_addr, std::uint16_t regs_count) {
    // The room is checked before the first write, so a refusal leaves it unchanged.
    if (size < 4)
        return PROTO_P19_CONVERT_NOT_ENOUGHT_MEMORY;
    put16(room, reg_addr);
    put16(room + 2, regs_count);
    return 4;
}

int put_one_byte(std::uint8_t* room, int size, std::uint8_t value) {
    if (size < 1)
        return PROTO_P19_CONVERT_NOT_ENOUGHT_MEMORY;
    room[0] = value;
    return 1;
}

} // namespace

// The converters share one signature, so each takes an event row although none of them reads it.
int convert_recv_ctl_get_regs(const s_proto_p19_transiver_event*, std::uint8_t addr,
                              std::uint8_t func, std::uint8_t* data, int length,
                              s_p19_cmd* record) {
    if (bad_args(data, record))
        return PROTO_P19_CONVERT_ERROR;
    return recv_addr_count(addr, func, data, length, record->ctl_get_regs.reg_addr,
                           record->ctl_get_regs.regs_count);
}

int convert_recv_ctl_call_sub(const s_proto_p19_transiver_event*, std::uint8_t addr,
                              std::uint8_t func, std::uint8_t* data, int length,
                              s_p19_cmd* record) {
    if (bad_args(data, record))
        return PROTO_P19_CONVERT_ERROR;
    return recv_call_sub(addr, func, data, length, record->ctl_call_sub);
}

int convert_recv_ctl_set_regs(const s_proto_p19_transiver_event*, std::uint8_t addr,
                              std::uint8_t func, std::uint8_t* data, int length,
                              s_p19_cmd* record) {
    if (bad_args(data, record))
        return PROTO_P19_CONVERT_ERROR;
    auto& set = record->ctl_set_regs;
    // The same limit as in recv_words for a fixed part of 5, that is 7 bytes. With less,
    // recv_words refuses the frame and the address and count in the record keep their old values.
    if (length > 6) {
        set.reg_addr = get16(data);
        set.regs_count = get16(data + 2);
    }
    return recv_words(addr, func, data, length, 5, set.bytes_count, set.regs);
}

int convert_recv_ctl_get_id(const s_proto_p19_transiver_event*, std::uint8_t addr,
                            std::uint8_t func, std::uint8_t* data, int length, s_p19_cmd* record) {
    if (bad_args(data, record))
        return PROTO_P19_CONVERT_ERROR;
    if (length < crc_size)
        return PROTO_P19_CONVERT_NOT_ENOUGHT_PAYLOAD_DATA;
    // There is no payload, so the CRC covers address and function alone and success returns 2.
    return check_crc(addr, func, data, 0);
}

int convert_recv_ctl_set_config(const s_proto_p19_transiver_event*, std::uint8_t addr,
                                std::uint8_t func, std::uint8_t* data, int length,
                                s_p19_cmd* record) {
    if (bad_args(data, record))
        return PROTO_P19_CONVERT_ERROR;
    return recv_one_byte(addr, func, data, length, record->ctl_set_config.baudrate);
}

int convert_recv_rst_get_regs(const s_proto_p19_transiver_event*, std::uint8_t addr,
                              std::uint8_t func, std::uint8_t* data, int length,
                              s_p19_cmd* record) {
    if (bad_args(data, record))
        return PROTO_P19_CONVERT_ERROR;
    // The fixed part is just the byte count. The reply does not say which registers it carries, so
    // the caller has to remember the address it asked for.
    return recv_words(addr, func, data, length, 1, record->rst_get_regs.bytes_count,
                      record->rst_get_regs.regs);
}

int convert_recv_rst_call_sub(const s_proto_p19_transiver_event*, std::uint8_t addr,
                              std::uint8_t func, std::uint8_t* data, int length,
                              s_p19_cmd* record) {
    if (bad_args(data, record))
        return PROTO_P19_CONVERT_ERROR;
    return recv_call_sub(addr, func, data, length, record->rst_call_sub);
}

int convert_recv_rst_set_regs(const s_proto_p19_transiver_event*, std::uint8_t addr,
                              std::uint8_t func, std::uint8_t* data, int length,
                              s_p19_cmd* record) {
    if (bad_args(data, record))
        return PROTO_P19_CONVERT_ERROR;
    return recv_addr_count(addr, func, data, length, record->rst_set_regs.reg_addr,
                           record->rst_set_regs.regs_count);
}

int convert_recv_rst_get_id(const s_proto_p19_transiver_event*, std::uint8_t addr,
                            std::uint8_t func, std::uint8_t* data, int length, s_p19_cmd* record) {
    if (bad_args(data, record))
        return PROTO_P19_CONVERT_ERROR;
    // Five bytes of payload and two of CRC.
    if (length <= 6)
        return PROTO_P19_CONVERT_NOT_ENOUGHT_PAYLOAD_DATA;
    auto& id = record->rst_id;
    // data[0] is passed over; the sending side puts 4 there, the number of bytes that follow it.
    id.id = data[1];
    id.poweron = data[2];
    // Flags sit in bits 7, 6, 1 and 0, and the bits between are ignored: 0x82 sets flag_tx and
    // flag_ak.
    id.flag_tx = (data[3] >> 7) & 1;
    id.flag_rx = (data[3] >> 6) & 1;
    id.flag_ak = (data[3] >> 1) & 1;
    id.flag_p = data[3] & 1;
    // Two bits of major and six of minor: 0x45 is version 1.5.
    id.version_major = data[4] >> 6;
    id.version_minor = data[4] & 0x3F;
    return check_crc(addr, func, data, 5);
}

int convert_recv_rst_error(const s_proto_p19_transiver_event*, std::uint8_t addr, std::uint8_t func,
                           std::uint8_t* data, int length, s_p19_cmd* record) {
    if (bad_args(data, record))
        return PROTO_P19_CONVERT_ERROR;
    return recv_one_byte(addr, func, data, length, record->rst_error.error);
}

int convert_trans_ctl_get_regs(const s_proto_p19_transiver_event*, std::uint8_t, std::uint8_t,
                               std::uint8_t* room, int size, s_p19_cmd* record) {
    if (bad_args(room, record))
        return PROTO_P19_CONVERT_ERROR;
    // The result counts payload bytes alone; neither the address and function bytes nor the CRC is
    // written here.
    return put_addr_count(room, size, record->ctl_get_regs.reg_addr,
                          record->ctl_get_regs.regs_count);
}

int convert_trans_ctl_call_sub(const s_proto_p19_transiver_event*, std::uint8_t, std::uint8_t,
                               std::uint8_t* room, int size, s_p19_cmd* record) {
    if (bad_args(room, record))
        return PROTO_P19_CONVERT_ERROR;
    // The second field is sent as 0 to keep the 4 bytes that recv_call_sub expects.
    return put_addr_count(room, size, record->ctl_call_sub.sub_func, 0);
}

int convert_trans_ctl_set_regs(const s_proto_p19_transiver_event*, std::uint8_t, std::uint8_t,
                               std::uint8_t* room, int size, s_p19_cmd* record) {
    if (bad_args(room, record))
        return PROTO_P19_CONVERT_ERROR;
    const auto& set = record->ctl_set_regs;
    // The size follows the byte count, not regs_count: two registers with a count of 4 need 5 + 4
    // = 9 bytes.
    const int payload = 5 + set.bytes_count;
    if (size < payload)
        return PROTO_P19_CONVERT_NOT_ENOUGHT_MEMORY;
    put16(room, set.reg_addr);
    put16(room + 2, set.regs_count);
    room[4] = set.bytes_count;
    // A count above 64 goes past the record's 32 words; put_words fills the rest with zeros, so
    // the frame keeps its announced length.
    put_words(room + 5, set.bytes_count, set.regs);
    return payload;
}

int convert_trans_ctl_get_id(const s_proto_p19_transiver_event*, std::uint8_t, std::uint8_t,
                             std::uint8_t* room, int, s_p19_cmd* record) {
    if (bad_args(room, record))
        return PROTO_P19_CONVERT_ERROR;
    // Here 0 means success with nothing to send, unlike the 0 of recv_words.
    return 0;
}

int convert_trans_ctl_set_config(const s_proto_p19_transiver_event*, std::uint8_t, std::uint8_t,
                                 std::uint8_t* room, int size, s_p19_cmd* record) {
    if (bad_args(room, record))
        return PROTO_P19_CONVERT_ERROR;
    return put_one_byte(room, size, record->ctl_set_config.baudrate);
}

int convert_trans_rst_get_regs(const s_proto_p19_transiver_event*, std::uint8_t, std::uint8_t,
                               std::uint8_t* room, int size, s_p19_cmd* record) {
    if (bad_args(room, record))
        return PROTO_P19_CONVERT_ERROR;
    const auto& get = record->rst_get_regs;
    // One count byte and the words: two registers give 1 + 4 = 5.
    const int payload = 1 + get.bytes_count;
    if (size < payload)
        return PROTO_P19_CONVERT_NOT_ENOUGHT_MEMORY;
    room[0] = get.bytes_count;
    put_words(room + 1, get.bytes_count, get.regs);
    return payload;
}

int convert_trans_rst_call_sub(const s_proto_p19_transiver_event*, std::uint8_t, std::uint8_t,
                               std::uint8_t* room, int size, s_p19_cmd* record) {
    if (bad_args(room, record))
        return PROTO_P19_CONVERT_ERROR;
    return put_addr_count(room, size, record->rst_call_sub.sub_func, 0);
}

int convert_trans_rst_set_regs(const s_proto_p19_transiver_event*, std::uint8_t, std::uint8_t,
                               std::uint8_t* room, int size, s_p19_cmd* record) {
    if (bad_args(room, record))
        return PROTO_P19_CONVERT_ERROR;
    return put_addr_count(room, size, record->rst_set_regs.reg_addr,
                          record->rst_set_regs.regs_count);
}

int convert_trans_rst_get_id(const s_proto_p19_transiver_event*, std::uint8_t, std::uint8_t,
                             std::uint8_t* room, int size, s_p19_cmd* record) {
    if (bad_args(room, record))
        return PROTO_P19_CONVERT_ERROR;
    if (size < 5)
        return PROTO_P19_CONVERT_NOT_ENOUGHT_MEMORY;
    const auto& id = record->rst_id;
    // The number of bytes after this one.
    room[0] = 4;
    room[1] = id.id;
    room[2] = id.poweron;
    // Comparing with 0 turns any non-zero flag into a single bit, so a flag of 2 cannot spill into
    // its neighbour.
    room[3] = static_cast<std::uint8_t>((id.flag_tx != 0) << 7 | (id.flag_rx != 0) << 6 |
                                        (id.flag_ak != 0) << 1 | (id.flag_p != 0));
    // The masks keep each part in its own bits; a major version above 3 loses its upper bits, so 5
    // is sent as 1.
    room[4] = static_cast<std::uint8_t>((id.version_major & 3) << 6 | (id.version_minor & 0x3F));
    return 5;
}

int convert_trans_rst_error(const s_proto_p19_transiver_event*, std::uint8_t, std::uint8_t,
                            std::uint8_t* room, int size, s_p19_cmd* record) {
    if (bad_args(room, record))
        return PROTO_P19_CONVERT_ERROR;
    return put_one_byte(room, size, record->rst_error.error);
}

namespace {

// Registers carried as a whole word.
bool is_data_register(std::uint8_t addr) {
    // The gaps between these ranges hold the registers with a field layout of their own, which
    // pack_word and unpack_p19_reg handle before asking here, and addresses that are refused.
    return (addr >= P19_REG_MR1 && addr <= P19_REG_MR2) ||
           (addr >= P19_REG_DIN && addr <= P19_REG_POUT) ||
           (addr >= P19_REG_AD0 && addr < p19_reg_count);
}

// The word layout of a register other than the cw pair; false for an address outside the map.
bool pack_word(const s_p19_reg& reg, std::uint16_t& word) {
    // A register with a single one-byte field carries it in the high byte and leaves the low byte
    // 0: a request of 2 becomes 0x0200.
    switch (reg.addr) {
    case P19_REG_CNTR:
        word = static_cast<std::uint16_t>(reg.cntr.request << 8);
        return true;
    case P19_REG_KSW:
        word = static_cast<std::uint16_t>(reg.ksw.kf << 8);
        return true;
    case P19_REG_SQL:
        word = static_cast<std::uint16_t>(reg.sql.sql << 8);
        return true;
    case P19_REG_FRRS:
        // Three bits of kf above thirteen bits of f: kf 2 and f 100 give 0x4000 + 0x64 = 0x4064.
        // The masks keep a too large value out of the other field.
        word = static_cast<std::uint16_t>((reg.frrs.kf & 7) << 13 | (reg.frrs.f & 0x1FFF));
        return true;
    case P19_REG_PKM:
        word = static_cast<std::uint16_t>(reg.pkm.power << 8 | reg.pkm.kfamp);
        return true;
    case P19_REG_TC:
        word = static_cast<std::uint16_t>(reg.tc.tki << 8 | reg.tc.tr);
        return true;
    case P19_REG_VARU:
        word = static_cast<std::uint16_t>(reg.varu.kf << 8 | reg.varu.v);
        return true;
    default:
        break;
    }
    if (!is_data_register(reg.addr))
        return false;
    // Reached for registers without fields, whose word is passed on unchanged.
    word = reg.data;
    return true;
}

} // namespace

// Fills the command record for writing one register or for answering a read of it, depending on
// the header's function. The result also goes into cmdStatus, except when an argument is null, as
// there may be no record to write to.
int pack_p19_reg(s_p19_cmd* record, const s_proto_p19_header* header, const s_p19_reg* reg) {
    if (record == nullptr || header == nullptr || reg == nullptr)
        return PROTO_P19_CONVERT_ERROR;
    std::uint16_t words[2] = {};
    int count = 1;
    std::uint16_t first = reg->addr;
    int status = PROTO_P19_CONVERT_OK;
    // cw is 32 bits wide and spans two registers. Either address selects the whole pair, written
    // from its first register with the low word in front: 0x00012345 becomes 0x2345, 0x0001.
    if (reg->addr == P19_REG_CW || reg->addr == P19_REG_CW + 1) {
        first = P19_REG_CW;
        words[0] = static_cast<std::uint16_t>(reg->cw.cw);
        words[1] = static_cast<std::uint16_t>(reg->cw.cw >> 16);
        count = 2;
    } else if (!pack_word(*reg, words[0])) {
        status = PROTO_P19_CONVERT_BAD_ID;
    }
    // For an unknown register nothing but cmdStatus changes in the record.
    if (status == PROTO_P19_CONVERT_OK) {
        record->msgAddr = header->addr;
        record->msgFunc = header->func;
        record->msgLength = header->length;
        // A write carries the values in the request, so the request part of the record is filled.
        if (header->func == P19_SET_REGS) {
            auto& set = record->ctl_set_regs;
            set.reg_addr = first;
            set.regs_count = static_cast<std::uint16_t>(count);
            set.bytes_count = static_cast<std::uint8_t>(2 * count);
            std::copy(words, words + count, set.regs);
        } else if (header->func == P19_GET_REGS) {
            auto& get = record->rst_get_regs;
            get.bytes_count = static_cast<std::uint8_t>(2 * count);
            std::copy(words, words + count, get.regs);
        } else {
            // Other functions carry no register values. The message fields above are already
            // copied by now, so cmdStatus has to be checked before the record is used.
            status = PROTO_P19_CONVERT_BAD_ID;
        }
    }
    record->cmdStatus = status;
    return status;
}

// Returns how many words the register used, 2 for the cw pair and 1 for others, so a caller can
// step through a block of words. At the pair's first address two words must be readable.
int unpack_p19_reg(s_p19_reg* reg, std::uint8_t address, const std::uint16_t* words) {
    if (reg == nullptr || words == nullptr)
        return PROTO_P19_CONVERT_ERROR;
    // Stored before the address is checked, so it changes even when the result is
    // PROTO_P19_CONVERT_BAD_ID.
    reg->addr = address;
    const std::uint8_t high = words[0] >> 8;
    const std::uint8_t low = words[0] & 0xFF;
    switch (address) {
    case P19_REG_CW:
        // Low word first, as pack_p19_reg writes it. The cast comes before the shift because a
        // 16-bit word would be promoted to a signed int, which large values could overflow.
        reg->cw.cw = static_cast<std::uint32_t>(words[1]) << 16 | words[0];
        return 2;
    case P19_REG_CNTR:
        reg->cntr.request = high;
        return 1;
    case P19_REG_KSW:
        reg->ksw.kf = high;
        return 1;
    case P19_REG_SQL:
        reg->sql.sql = high;
        return 1;
    case P19_REG_FRRS:
        // Undoes the packing: 0x4064 gives f 100 and kf 2.
        reg->frrs.f = words[0] & 0x1FFF;
        reg->frrs.kf = words[0] >> 13;
        return 1;
    case P19_REG_PKM:
        reg->pkm.power = high;
        reg->pkm.kfamp = low;
        return 1;
    case P19_REG_TC:
        reg->tc.tki = high;
        reg->tc.tr = low;
        return 1;
    case P19_REG_VARU:
        reg->varu.kf = high;
        reg->varu.v = low;
        return 1;
    default:
        break;
    }
    if (!is_data_register(address))
        return PROTO_P19_CONVERT_BAD_ID;
    reg->data = words[0];
    return 1;
}

// Adds formatted text at `len` and returns the new length, so calls can be chained by passing each
// result to the next. Once the text is full, further calls return the length unchanged.
int p19_append(char* text, int size, int len, const char* format, ...) {
    if (text == nullptr || len < 0 || len >= size - 1)
        return len;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text + len, size - len, format, args);
    va_end(args);
    // vsnprintf returns the length the text would have had without the limit. With size 10 and 7
    // characters present, adding 5 writes 2 and gives min(12, 9) = 9, the place of the closing
    // zero.
    return n < 0 ? len : std::min(len + n, size - 1);
}

namespace {

// Common start of the printers: turns the untyped pointer into the record type the caller names,
// or returns null when there is nothing to print or nowhere to print it.
template <typename Record>
const Record* checked(char* text, int size, const void* record) {
    if (text == nullptr || record == nullptr || size < 1)
        return nullptr;
    // Clears the whole text, so it is a valid empty string even when no printer is found later.
    std::memset(text, 0, size);
    return static_cast<const Record*>(record);
}

int header_lines(char* text, int size, const s_p19_cmd& cmd) {
    int len = p19_append(text, size, 0, "msgAddr: %d,\n", cmd.msgAddr);
    return p19_append(text, size, len, "msgFunc: %d,\n", cmd.msgFunc);
}

// Prints no more than the 32 words a record holds, even if the count in the frame was larger. The
// two digits are a minimum: 5 appears as 0x05, but 0x1234 in full.
int word_lines(char* text, int size, int len, const std::uint16_t* regs, int count) {
    for (int i = 0; i < std::min(count, p19_max_regs); ++i)
        len = p19_append(text, size, len, "[%d] : 0x%02X,\n", i, regs[i]);
    return len;
}

// The last int is there for the common printer signature; the printers in this table do not use
// it.
int sprintf_ctrl_get_regs(char* text, int size, const void* record, int) {
    const auto* cmd = checked<s_p19_cmd>(text, size, record);
    if (cmd == nullptr)
        return 0;
    int len = header_lines(text, size, *cmd);
    len = p19_append(text, size, len, "ctl_get_regs.reg_addr: %d,\n", cmd->ctl_get_regs.reg_addr);
    return p19_append(text, size, len, "ctl_get_regs.regs_count: %d\n",
                      cmd->ctl_get_regs.regs_count);
}

int sprintf_ctrl_call_sub(char* text, int size, const void* record, int) {
    const auto* cmd = checked<s_p19_cmd>(text, size, record);
    if (cmd == nullptr)
        return 0;
    const int len = header_lines(text, size, *cmd);
    return p19_append(text, size, len, "ctl_call_sub.sub_func: %d,\n", cmd->ctl_call_sub.sub_func);
}

int sprintf_ctrl_set_regs(char* text, int size, const void* record, int) {
    const auto* cmd = checked<s_p19_cmd>(text, size, record);
    if (cmd == nullptr)
        return 0;
    const auto& set = cmd->ctl_set_regs;
    int len = header_lines(text, size, *cmd);
    len = p19_append(text, size, len, "ctl_set_regs.reg_addr: %d,\n", set.reg_addr);
    len = p19_append(text, size, len, "ctl_set_regs.regs_count: %d\n", set.regs_count);
    len = p19_append(text, size, len, "ctl_set_regs.bytes_count: %d\n", set.bytes_count);
    len = p19_append(text, size, len, "ctl_set_regs.regs : \n");
    // The number of words comes from regs_count here, as the request has one.
    return word_lines(text, size, len, set.regs, set.regs_count);
}

int sprintf_ctrl_set_config(char* text, int size, const void* record, int) {
    const auto* cmd = checked<s_p19_cmd>(text, size, record);
    if (cmd == nullptr)
        return 0;
    const int len = header_lines(text, size, *cmd);
    return p19_append(text, size, len, "ctl_set_config.baudrate: %d,\n",
                      cmd->ctl_set_config.baudrate);
}

int sprintf_radio_get_regs(char* text, int size, const void* record, int) {
    const auto* cmd = checked<s_p19_cmd>(text, size, record);
    if (cmd == nullptr)
        return 0;
    const auto& get = cmd->rst_get_regs;
    int len = header_lines(text, size, *cmd);
    len = p19_append(text, size, len, "rst_get_regs.bytes_count: %d\n", get.bytes_count);
    len = p19_append(text, size, len, "rst_get_regs.regs : \n");
    // The reply has just a byte count, so it is halved: 4 bytes print two words.
    return word_lines(text, size, len, get.regs, get.bytes_count / 2);
}

// Prints the two message lines and leaves sub_func out.
int sprintf_radio_call_sub(char* text, int size, const void* record, int) {
    const auto* cmd = checked<s_p19_cmd>(text, size, record);
    return cmd == nullptr ? 0 : header_lines(text, size, *cmd);
}

int sprintf_radio_set_regs(char* text, int size, const void* record, int) {
    const auto* cmd = checked<s_p19_cmd>(text, size, record);
    if (cmd == nullptr)
        return 0;
    int len = header_lines(text, size, *cmd);
    len = p19_append(text, size, len, "rst_set_regs.reg_addr: %d,\n", cmd->rst_set_regs.reg_addr);
    return p19_append(text, size, len, "rst_set_regs.regs_count: %d\n",
                      cmd->rst_set_regs.regs_count);
}

int sprintf_radio_get_id(char* text, int size, const void* record, int) {
    const auto* cmd = checked<s_p19_cmd>(text, size, record);
    if (cmd == nullptr)
        return 0;
    const auto& id = cmd->rst_id;
    int len = header_lines(text, size, *cmd);
    len = p19_append(text, size, len, "rst_id.id: %d,\n", id.id);
    len = p19_append(text, size, len, "rst_id.poweron: %d,\n", id.poweron);
    len = p19_append(text, size, len, "rst_id.flag_tx: %d,\n", id.flag_tx);
    len = p19_append(text, size, len, "rst_id.flag_rx: %d,\n", id.flag_rx);
    len = p19_append(text, size, len, "rst_id.flag_ak: %d,\n", id.flag_ak);
    len = p19_append(text, size, len, "rst_id.flag_p: %d,\n", id.flag_p);
    len = p19_append(text, size, len, "rst_id.version_major: %d,\n", id.version_major);
    return p19_append(text, size, len, "rst_id.version_minor: %d,\n", id.version_minor);
}

int sprintf_radio_error(char* text, int size, const void* record, int) {
    const auto* cmd = checked<s_p19_cmd>(text, size, record);
    if (cmd == nullptr)
        return 0;
    const int len = header_lines(text, size, *cmd);
    return p19_append(text, size, len, "rst_error.error: %d,\n", cmd->rst_error.error);
}

// Hands the typed record back through `reg` next to the text length. The callers test the pointer,
// as a null one is what tells them to stop and return 0.
int reg_line(char* text, int size, const void* record, const s_p19_reg*& reg) {
    reg = checked<s_p19_reg>(text, size, record);
    return reg == nullptr ? 0 : p19_append(text, size, 0, "reg.addr: %d,\n", reg->addr);
}

int sprintf_reg_data(char* text, int size, const void* record, int) {
    const s_p19_reg* reg = nullptr;
    const int len = reg_line(text, size, record, reg);
    return reg == nullptr ? 0 : p19_append(text, size, len, "reg.data: %d,\n", reg->data);
}

int sprintf_reg_cw(char* text, int size, const void* record, int) {
    const s_p19_reg* reg = nullptr;
    const int len = reg_line(text, size, record, reg);
    // The cast makes the argument match %ld, since a variable argument list does not convert it.
    return reg == nullptr
               ? 0
               : p19_append(text, size, len, "reg.cw.cw: %ld,\n", static_cast<long>(reg->cw.cw));
}

int sprintf_reg_cntr(char* text, int size, const void* record, int) {
    const s_p19_reg* reg = nullptr;
    const int len = reg_line(text, size, record, reg);
    return reg == nullptr
               ? 0
               : p19_append(text, size, len, "reg.cntr.request: %d,\n", reg->cntr.request);
}

int sprintf_reg_frrs(char* text, int size, const void* record, int) {
    const s_p19_reg* reg = nullptr;
    int len = reg_line(text, size, record, reg);
    if (reg == nullptr)
        return 0;
    // Printed as the separate fields, not as the packed word, so the text does not depend on
    // pack_word.
    len = p19_append(text, size, len, "reg.frrs.kf: %d,\n", reg->frrs.kf);
    return p19_append(text, size, len, "reg.frrs.f: %d,\n", reg->frrs.f);
}

int sprintf_reg_pkm(char* text, int size, const void* record, int) {
    const s_p19_reg* reg = nullptr;
    int len = reg_line(text, size, record, reg);
    if (reg == nullptr)
        return 0;
    len = p19_append(text, size, len, "reg.pkm.power: %d,\n", reg->pkm.power);
    return p19_append(text, size, len, "reg.pkm.kfamp: %d,\n", reg->pkm.kfamp);
}

int sprintf_reg_ksw(char* text, int size, const void* record, int) {
    const s_p19_reg* reg = nullptr;
    const int len = reg_line(text, size, record, reg);
    return reg == nullptr ? 0 : p19_append(text, size, len, "reg.ksw.kf: %d,\n", reg->ksw.kf);
}

int sprintf_reg_tc(char* text, int size, const void* record, int) {
    const s_p19_reg* reg = nullptr;
    int len = reg_line(text, size, record, reg);
    if (reg == nullptr)
        return 0;
    len = p19_append(text, size, len, "reg.tc.tki: %d,\n", reg->tc.tki);
    return p19_append(text, size, len, "reg.tc.tr: %d,\n", reg->tc.tr);
}

int sprintf_reg_varu(char* text, int size, const void* record, int) {
    const s_p19_reg* reg = nullptr;
    int len = reg_line(text, size, record, reg);
    if (reg == nullptr)
        return 0;
    len = p19_append(text, size, len, "reg.varu.kf: %d,\n", reg->varu.kf);
    return p19_append(text, size, len, "reg.varu.v: %d,\n", reg->varu.v);
}

int sprintf_reg_sql(char* text, int size, const void* record, int) {
    const s_p19_reg* reg = nullptr;
    const int len = reg_line(text, size, record, reg);
    return reg == nullptr ? 0 : p19_append(text, size, len, "reg.sql.sql: %d,\n", reg->sql.sql);
}

// Takes the table by reference so that its row count comes from the type. In the register table
// msgFunc holds a register address. A code without a row gives null.
template <std::size_t N>
p19_sprintf_fn find_printer(const s_proto_p19_sprintf_event (&table)[N], unsigned code) {
    const auto* row = std::find_if(std::begin(table), std::end(table),
                                   [code](const auto& event) { return event.msgFunc == code; });
    return row == std::end(table) ? nullptr : row->print;
}

// Process-wide, as the comparisons are for one thread.
char buff_data1[8192];
// A comparison needs both texts at once, hence a second buffer. The longest dump has 32 word lines
// of at most 15 characters and a few heading lines, far below this size.
char buff_data2[8192];

// 0 means equal. With different lengths the sign tells which text is longer and not an
// alphabetical order: 40 against 43 gives 3. Two records without a printer both have length 0 and
// so count as equal.
int compare_dumps(int len_a, int len_b) {
    if (len_b != len_a)
        return len_b - len_a;
    return std::strncmp(buff_data1, buff_data2, len_a);
}

} // namespace

// For messages whose function code says everything, such as the id request, which has no payload.
int sprintf_dummy(char* text, int size, const void* record, int) {
    const auto* cmd = checked<s_p19_cmd>(text, size, record);
    return cmd == nullptr ? 0 : header_lines(text, size, *cmd);
}

// The keys are function codes of requests; 17 asks for the id and has no fields to print.
const s_proto_p19_sprintf_event proto_p19_controler_sprintf_table[5] = {
    {3, sprintf_ctrl_get_regs}, {8, sprintf_ctrl_call_sub},    {16, sprintf_ctrl_set_regs},
    {17, sprintf_dummy},        {19, sprintf_ctrl_set_config},
};

// The error replies have the request's code plus 128: 131 answers 3 and 147 answers 19. Code 19
// itself has no row here, so such a reply prints as empty text.
const s_proto_p19_sprintf_event proto_p19_radio_sprintf_table[9] = {
    {3, sprintf_radio_get_regs}, {8, sprintf_radio_call_sub}, {16, sprintf_radio_set_regs},
    {17, sprintf_radio_get_id},  {131, sprintf_radio_error},  {136, sprintf_radio_error},
    {144, sprintf_radio_error},  {145, sprintf_radio_error},  {147, sprintf_radio_error},
};

// Addresses 0 and 1 share a printer because they are the two halves of cw. Address 15 has no row,
// which is why 27 rows reach up to 27.
const s_proto_p19_sprintf_event proto_p19_regs_sprintf_table[27] = {
    {0, sprintf_reg_cw},    {1, sprintf_reg_cw},    {2, sprintf_reg_cntr},  {3, sprintf_reg_data},
    {4, sprintf_reg_data},  {5, sprintf_reg_frrs},  {6, sprintf_reg_pkm},   {7, sprintf_reg_ksw},
    {8, sprintf_reg_tc},    {9, sprintf_reg_varu},  {10, sprintf_reg_sql},  {11, sprintf_reg_data},
    {12, sprintf_reg_data}, {13, sprintf_reg_data}, {14, sprintf_reg_data}, {16, sprintf_reg_data},
    {17, sprintf_reg_data}, {18, sprintf_reg_data}, {19, sprintf_reg_data}, {20, sprintf_reg_data},
    {21, sprintf_reg_data}, {22, sprintf_reg_data}, {23, sprintf_reg_data}, {24, sprintf_reg_data},
    {25, sprintf_reg_data}, {26, sprintf_reg_data}, {27, sprintf_reg_data},
};

// The same function code has different fields in a request and in its reply, so the caller has to
// say which table applies. An unknown table or code gives 0 and an empty text.
int sprintf_p19_cmd(char* text, int size, const s_p19_cmd* record, int table, int flags) {
    // Must come before the lookup, which reads msgFunc from the record.
    if (checked<s_p19_cmd>(text, size, record) == nullptr)
        return 0;
    p19_sprintf_fn print = nullptr;
    if (table == P19_TABLE_CONTROLER)
        print = find_printer(proto_p19_controler_sprintf_table, record->msgFunc);
    else if (table == P19_TABLE_RADIO)
        print = find_printer(proto_p19_radio_sprintf_table, record->msgFunc);
    return print == nullptr ? 0 : print(text, size, record, flags);
}

int sprintf_p19_reg(char* text, int size, const s_p19_reg* reg, int flags) {
    if (checked<s_p19_reg>(text, size, reg) == nullptr)
        return 0;
    // The key is the register's address, so `addr` has to be set before printing, as
    // unpack_p19_reg does.
    p19_sprintf_fn print = find_printer(proto_p19_regs_sprintf_table, reg->addr);
    return print == nullptr ? 0 : print(text, size, reg, flags);
}

// Both records are printed through the same table, so they have to be of the same kind, both
// requests or both replies. A null gives -1, even when both are null.
int cmp_p19_cmd(const s_p19_cmd* a, const s_p19_cmd* b, int table) {
    if (a == nullptr || b == nullptr)
        return -1;
    const int len_a = sprintf_p19_cmd(buff_data1, sizeof buff_data1, a, table, 0);
    const int len_b = sprintf_p19_cmd(buff_data2, sizeof buff_data2, b, table, 0);
    return compare_dumps(len_a, len_b);
}

// Compares the address and the fields its printer shows; other members of the record do not
// matter.
int cmp_p19_reg(const s_p19_reg* a, const s_p19_reg* b) {
    if (a == nullptr || b == nullptr)
        return -1;
    const int len_a = sprintf_p19_reg(buff_data1, sizeof buff_data1, a, 0);
    const int len_b = sprintf_p19_reg(buff_data2, sizeof buff_data2, b, 0);
    return compare_dumps(len_a, len_b);
}

} // namespace p19
