/*
 * Checks how registers and messages turn into bytes and text, and back. A register is packed into
 * a record as 16-bit words, a transmit converter turns the record into payload bytes, and the
 * channel puts address, function and CRC around them; the opposite role decodes the frame with its
 * receive converter. Requests and replies share function codes, so the role of a channel, or the
 * table passed to a dump, decides how a record is read. The comparisons work on the dumped text,
 * which makes the dumps part of what the round trips rely on.
 */
#include "radio/control/P19Messages.h"

#include "P19Frames.h"

#include <gtest/gtest.h>

#include <string>

using namespace p19;

namespace {

// Zeroes the other fields, so that a comparison sees only what the test sets.
s_p19_reg reg_at(std::uint8_t addr) {
    s_p19_reg reg{};
    reg.addr = addr;
    return reg;
}

// Address 1 and function 16, the request that writes registers.
const s_proto_p19_header set_regs_header{1, 16, 0};

// The buffer is filled with a non-zero byte so that a missing terminator shows up: the length
// found would then differ from the count returned.
std::string dump(const s_p19_cmd& record, int table, int size = 8192) {
    std::string text(size, '\xAA');
    const int n = sprintf_p19_cmd(text.data(), size, &record, table, 0);
    EXPECT_EQ(static_cast<std::size_t>(n), std::string(text.c_str()).size());
    return text.c_str();
}

int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

} // namespace

TEST(P19Registers, PackingKeepsTheFieldsToTheirBits) {
    s_p19_reg frrs = reg_at(5);
    // kf has three bits and f thirteen. 9 keeps its low three bits, 1, and 9000 - 8192 leaves 808;
    // the word is 1 * 8192 + 808 = 0x2328.
    frrs.frrs.kf = 9;
    frrs.frrs.f = 9000;
    s_p19_cmd record{};
    ASSERT_EQ(0, pack_p19_reg(&record, &set_regs_header, &frrs));
    EXPECT_EQ(0, record.cmdStatus);
    EXPECT_EQ(1, record.msgAddr);
    EXPECT_EQ(16, record.msgFunc);
    EXPECT_EQ(5, record.ctl_set_regs.reg_addr);
    EXPECT_EQ(1, record.ctl_set_regs.regs_count);
    EXPECT_EQ(2, record.ctl_set_regs.bytes_count);
    EXPECT_EQ(0x2328, record.ctl_set_regs.regs[0]); // kf 9 keeps 1, f 9000 keeps 808
}

TEST(P19Registers, WritingEitherHalfOfCwWritesThePairFromZero) {
    // cw is one 32-bit value over registers 0 and 1, low word first. Even when register 1 is named
    // the write starts at 0, so the station never gets half of a new value.
    for (std::uint8_t addr : {0, 1}) {
        s_p19_reg cw = reg_at(addr);
        cw.cw.cw = 0x12345678;
        s_p19_cmd record{};
        ASSERT_EQ(0, pack_p19_reg(&record, &set_regs_header, &cw));
        EXPECT_EQ(0, record.ctl_set_regs.reg_addr);
        EXPECT_EQ(2, record.ctl_set_regs.regs_count);
        EXPECT_EQ(4, record.ctl_set_regs.bytes_count);
        EXPECT_EQ(0x5678, record.ctl_set_regs.regs[0]);
        EXPECT_EQ(0x1234, record.ctl_set_regs.regs[1]);
    }
}

TEST(P19Registers, EveryWordLayoutPacksAndUnpacks) {
    // A lone 8-bit value sits in the high byte, so 0xAB becomes 0xAB00. With two fields the first
    // is the high byte: 45 and 30 are 0x2D and 0x1E, giving 0x2D1E.
    struct Case {
        std::uint8_t addr;
        std::uint8_t first;  // the 8-bit value, or the first field
        std::uint8_t second; // the second field
        std::uint16_t word;
    } cases[] = {
        {2, 0xAB, 0, 0xAB00},    {7, 0x12, 0, 0x1200}, {10, 6, 0, 0x0600},
        {6, 0x32, 0x07, 0x3207}, {8, 45, 30, 0x2D1E},  {9, 3, 27, 0x031B},
    };
    for (const Case& c : cases) {
        s_p19_reg reg = reg_at(c.addr);
        // The address decides which fields of the register are meaningful, so the test has to fill
        // the matching ones before packing.
        switch (c.addr) {
        case 2:
            reg.cntr.request = c.first;
            break;
        case 7:
            reg.ksw.kf = c.first;
            break;
        case 10:
            reg.sql.sql = c.first;
            break;
        case 6:
            reg.pkm = {c.first, c.second};
            break;
        case 8:
            reg.tc = {c.first, c.second};
            break;
        case 9:
            reg.varu = {c.first, c.second};
            break;
        }
        s_p19_cmd record{};
        ASSERT_EQ(0, pack_p19_reg(&record, &set_regs_header, &reg)) << int(c.addr);
        EXPECT_EQ(c.word, record.ctl_set_regs.regs[0]) << int(c.addr);
        s_p19_reg back{};
        // The result is the number of words used, which lets a caller walk through a block of
        // registers.
        EXPECT_EQ(1, unpack_p19_reg(&back, c.addr, record.ctl_set_regs.regs));
        EXPECT_EQ(0, cmp_p19_reg(&reg, &back)) << int(c.addr);
    }
    // These registers are plain words. Adding the address gives each its own value, up to 0xF00D +
    // 27 = 0xF028, which still fits in 16 bits.
    for (std::uint8_t addr : {3, 4, 11, 12, 13, 14, 16, 20, 23, 24, 27}) {
        s_p19_reg reg = reg_at(addr);
        reg.data = static_cast<std::uint16_t>(0xF00D + addr);
        s_p19_cmd record{};
        ASSERT_EQ(0, pack_p19_reg(&record, &set_regs_header, &reg)) << int(addr);
        EXPECT_EQ(reg.data, record.ctl_set_regs.regs[0]);
        s_p19_reg back{};
        EXPECT_EQ(1, unpack_p19_reg(&back, addr, record.ctl_set_regs.regs));
        EXPECT_EQ(reg.data, back.data);
    }
}

TEST(P19Registers, UnpackingUsesTwoWordsForCwAndRefusesAddressesOutsideTheMap) {
    const std::uint16_t words[2] = {0x5678, 0x1234};
    s_p19_reg reg{};
    EXPECT_EQ(2, unpack_p19_reg(&reg, 0, words));
    EXPECT_EQ(0x12345678u, reg.cw.cw);
    const std::uint16_t frrs[1] = {0x2328};
    EXPECT_EQ(1, unpack_p19_reg(&reg, 5, frrs));
    EXPECT_EQ(1, reg.frrs.kf);
    EXPECT_EQ(808, reg.frrs.f);
    // Register 1 is refused here although packing accepts it: the second half of cw cannot be
    // unpacked alone. 15 is a gap in the map and 28 is the first address past its end.
    for (std::uint8_t addr : {1, 15, 28, 255})
        EXPECT_EQ(PROTO_P19_CONVERT_BAD_ID, unpack_p19_reg(&reg, addr, words)) << int(addr);
    EXPECT_EQ(-1, unpack_p19_reg(nullptr, 0, words));
    EXPECT_EQ(-1, unpack_p19_reg(&reg, 0, nullptr));
}

TEST(P19Registers, PackingRefusesUnknownRegistersAndFunctions) {
    for (std::uint8_t addr : {15, 28}) {
        s_p19_reg reg = reg_at(addr);
        s_p19_cmd record{};
        EXPECT_EQ(PROTO_P19_CONVERT_BAD_ID, pack_p19_reg(&record, &set_regs_header, &reg));
        // The status is stored in the record as well as returned, so a record that is passed on
        // still carries the failure.
        EXPECT_EQ(PROTO_P19_CONVERT_BAD_ID, record.cmdStatus);
    }
    s_p19_reg mr1 = reg_at(3);
    mr1.data = 0x8001;
    const s_proto_p19_header get_id{1, 17, 0};
    s_p19_cmd record{};
    // The header's function selects the part of the record to fill. Function 17 carries no
    // registers and is refused, while function 3 fills the reply form.
    EXPECT_EQ(PROTO_P19_CONVERT_BAD_ID, pack_p19_reg(&record, &get_id, &mr1));
    const s_proto_p19_header get_regs{1, 3, 0};
    EXPECT_EQ(0, pack_p19_reg(&record, &get_regs, &mr1));
    EXPECT_EQ(2, record.rst_get_regs.bytes_count);
    EXPECT_EQ(0x8001, record.rst_get_regs.regs[0]);

    s_p19_cmd untouched{};
    untouched.cmdStatus = 5;
    EXPECT_EQ(-1, pack_p19_reg(&untouched, nullptr, &mr1));
    EXPECT_EQ(-1, pack_p19_reg(nullptr, &get_regs, &mr1));
    EXPECT_EQ(-1, pack_p19_reg(&untouched, &get_regs, nullptr));
    // The null checks come before anything is written, so the record keeps its old status.
    EXPECT_EQ(5, untouched.cmdStatus);
}

namespace {

// Every message, sent by its side and decoded by the other: the payload length it built and
// the bytes after the function code its receive converter consumed.
struct RoundTrip {
    const char* name;
    // The channel mode of the sending side; the receiver is opened in the other one.
    std::int32_t sender;
    s_p19_cmd record;
    int payload;
};

std::vector<RoundTrip> round_trips() {
    std::vector<RoundTrip> trips;
    // Each record starts zeroed with address 1, and fill then sets the fields of that message
    // only. Fields left at zero compare equal after the round trip.
    auto add = [&](const char* name, std::int32_t sender, std::uint8_t func, int payload,
                   auto fill) {
        s_p19_cmd record{};
        record.msgAddr = 1;
        record.msgFunc = func;
        fill(record);
        trips.push_back({name, sender, record, payload});
    };
    const std::int32_t ctl = PROTO_MODE_P19_CONTROLER;
    const std::int32_t rst = PROTO_MODE_P19_RADIO_STATION;
    add("CTL_GET_REGS", ctl, 3, 4, [](s_p19_cmd& r) { r.ctl_get_regs = {0x0102, 28}; });
    add("CTL_CALL_SUB", ctl, 8, 4, [](s_p19_cmd& r) { r.ctl_call_sub.sub_func = 0xBEEF; });
    // 11 bytes of payload: two for the first register, two for the count, one for the byte count
    // and six for three words.
    add("CTL_SET_REGS", ctl, 16, 11, [](s_p19_cmd& r) {
        r.ctl_set_regs.reg_addr = 3;
        r.ctl_set_regs.regs_count = 3;
        r.ctl_set_regs.bytes_count = 6;
        r.ctl_set_regs.regs[0] = 0x8000;
        r.ctl_set_regs.regs[1] = 0x1234;
        r.ctl_set_regs.regs[2] = 0x2328;
    });
    add("CTL_GET_ID", ctl, 17, 0, [](s_p19_cmd&) {});
    add("CTL_SET_CONFIG", ctl, 19, 1, [](s_p19_cmd& r) { r.ctl_set_config.baudrate = 7; });
    add("RST_GET_REGS", rst, 3, 57, [](s_p19_cmd& r) {
        r.rst_get_regs.bytes_count = 56;
        // The cast matters from i = 18 on: 0x0F0F * 17 is exactly 0xFFFF, and the next product
        // wraps to 0x0F0E.
        for (int i = 0; i < 28; ++i)
            r.rst_get_regs.regs[i] = static_cast<std::uint16_t>(0x0F0F * i);
    });
    add("RST_CALL_SUB", rst, 8, 4, [](s_p19_cmd& r) { r.rst_call_sub.sub_func = 77; });
    add("RST_SET_REGS", rst, 16, 4, [](s_p19_cmd& r) { r.rst_set_regs = {5, 1}; });
    // Eight fields travel in five payload bytes, so the small ones share bytes. The values differ
    // enough to show fields that have been swapped or cut.
    add("RST_GET_ID", rst, 17, 5, [](s_p19_cmd& r) { r.rst_id = {19, 0x5A, 1, 0, 1, 1, 2, 63}; });
    // An error reply uses the function code of its request plus 128: 131 answers 3, 136 answers 8,
    // and 144, 145 and 147 answer 16, 17 and 19.
    for (std::uint8_t code : {131, 136, 144, 145, 147})
        add("RST_ERR", rst, code, 1, [](s_p19_cmd& r) { r.rst_error.error = 6; });
    return trips;
}

} // namespace

TEST(P19Messages, EveryMessageCrossesToTheOtherSideUnchanged) {
    for (const RoundTrip& trip : round_trips()) {
        Channel sender(trip.sender);
        Channel receiver(trip.sender == PROTO_MODE_P19_CONTROLER ? PROTO_MODE_P19_RADIO_STATION
                                                                 : PROTO_MODE_P19_CONTROLER);
        const Bytes bytes = sender.send(trip.record);
        // The four extra bytes are address, function and the two CRC bytes.
        ASSERT_EQ(static_cast<std::size_t>(trip.payload + 4), bytes.size()) << trip.name;
        EXPECT_EQ(1, bytes[0]);
        EXPECT_EQ(trip.record.msgFunc, bytes[1]);
        receiver.feed(bytes);
        auto good = receiver.good();
        ASSERT_EQ(1u, good.size()) << trip.name;
        const int table =
            trip.sender == PROTO_MODE_P19_CONTROLER ? P19_TABLE_CONTROLER : P19_TABLE_RADIO;
        EXPECT_EQ(0, cmp_p19_cmd(&trip.record, &good[0], table)) << trip.name << "\n"
                                                                 << dump(good[0], table);

        // One byte short of the frame never decodes; the receive converter consumes the rest.
        const auto* row =
            trip.sender == PROTO_MODE_P19_CONTROLER
                ? std::find_if(std::begin(radio_recv_table_event), std::end(radio_recv_table_event),
                               [&](auto& e) { return e.msgFunc == bytes[1]; })
                : std::find_if(std::begin(controler_recv_table_event),
                               std::end(controler_recv_table_event),
                               [&](auto& e) { return e.msgFunc == bytes[1]; });
        // Converters get the data that follows the function code, CRC included, so the count they
        // return is the payload plus 2.
        Bytes data(bytes.begin() + 2, bytes.end());
        s_p19_cmd record{};
        EXPECT_EQ(trip.payload + 2, row->convert(row, 1, bytes[1], data.data(),
                                                 static_cast<int>(data.size()), &record))
            << trip.name;
        const int short_result =
            row->convert(row, 1, bytes[1], data.data(), static_cast<int>(data.size()) - 1, &record);
        // Both answers mean that more bytes are needed. The variable-length register reply returns
        // 0 when only its CRC is incomplete; a fixed-length message may report too little data.
        EXPECT_TRUE(short_result == PROTO_P19_CONVERT_NOT_ENOUGHT_PAYLOAD_DATA || short_result == 0)
            << trip.name;
        // Damages the last CRC byte only, so the length is right and the check itself has to fail.
        data.back() ^= 0x01;
        EXPECT_EQ(PROTO_P19_CONVERT_BAD_CRC, row->convert(row, 1, bytes[1], data.data(),
                                                          static_cast<int>(data.size()), &record))
            << trip.name;
    }
}

TEST(P19Messages, AVariablePayloadWithoutItsCrcWaits) {
    const Bytes reply = get_regs_reply(1, 2); // 1, 3, 4, four bytes, CRC
    Bytes data(reply.begin() + 2, reply.end());
    s_p19_cmd record{};
    // The data is one count byte, four register bytes and two CRC bytes. With 4 bytes the
    // registers are incomplete, with 5 or 6 only the CRC is, and 7 make a whole frame.
    EXPECT_EQ(0, convert_recv_rst_get_regs(nullptr, 1, 3, data.data(), 5, &record));
    EXPECT_EQ(0, convert_recv_rst_get_regs(nullptr, 1, 3, data.data(), 6, &record));
    EXPECT_EQ(PROTO_P19_CONVERT_NOT_ENOUGHT_PAYLOAD_DATA,
              convert_recv_rst_get_regs(nullptr, 1, 3, data.data(), 4, &record));
    EXPECT_EQ(7, convert_recv_rst_get_regs(nullptr, 1, 3, data.data(), 7, &record));
    EXPECT_EQ(-1, convert_recv_rst_get_regs(nullptr, 1, 3, nullptr, 7, &record));
    EXPECT_EQ(-1, convert_recv_rst_get_regs(nullptr, 1, 3, data.data(), 7, nullptr));
}

TEST(P19Messages, AGetIdRequestIsAddressFunctionAndCrc) {
    Channel controller(PROTO_MODE_P19_CONTROLER);
    s_p19_cmd request{};
    request.msgAddr = 1;
    request.msgFunc = 17;
    const Bytes bytes = controller.send(request);
    EXPECT_EQ(frame(1, 17, {}), bytes);
    Bytes data(bytes.begin() + 2, bytes.end());
    s_p19_cmd record{};
    // With no payload, the converter consumes just the two CRC bytes.
    EXPECT_EQ(2, convert_recv_ctl_get_id(nullptr, 1, 17, data.data(), 2, &record));
}

TEST(P19Messages, TransmitConvertersShortOfRoomSayNotEnoughMemory) {
    s_p19_cmd record{};
    // The count gives the register write a payload larger than its fixed fields.
    record.ctl_set_regs.bytes_count = 6;
    std::uint8_t room[16];
    const p19_convert_fn converters[] = {
        convert_trans_ctl_get_regs,   convert_trans_ctl_call_sub, convert_trans_ctl_set_regs,
        convert_trans_ctl_set_config, convert_trans_rst_get_regs, convert_trans_rst_call_sub,
        convert_trans_rst_set_regs,   convert_trans_rst_get_id,   convert_trans_rst_error,
    };
    for (p19_convert_fn convert : converters) {
        EXPECT_EQ(PROTO_P19_CONVERT_NOT_ENOUGHT_MEMORY, convert(nullptr, 1, 3, room, 0, &record));
        EXPECT_EQ(-1, convert(nullptr, 1, 3, nullptr, 16, &record));
        EXPECT_EQ(-1, convert(nullptr, 1, 3, room, 16, nullptr));
    }
    // This converter is left out of the list above because it writes nothing: no room is enough
    // for it, and 0 is its success.
    EXPECT_EQ(0, convert_trans_ctl_get_id(nullptr, 1, 17, room, 0, &record));
}

TEST(P19Messages, AFrameThatDoesNotFitTheTransmitBufferIsNotBuilt) {
    Channel controller(PROTO_MODE_P19_CONTROLER);
    s_p19_cmd record{};
    record.msgAddr = 1;
    record.msgFunc = 16;
    // The payload is 5 fixed bytes plus 250, so 255, and the frame is 259 with address, function
    // and CRC. After three frames 1024 - 777 = 247 bytes are left.
    record.ctl_set_regs.bytes_count = 250;
    std::vector<s_p19_cmd> records(5, record);
    ASSERT_EQ(5, proto_p19_chan_write_output(&controller.ctrl, records.data(), 5));
    // Three frames of 259 bytes take 777 of 1024 bytes: a fourth does not fit.
    ASSERT_EQ(0, proto_p19_chan_output2input(&controller.ctrl));
    ASSERT_EQ(0, proto_p19_chan_output2input(&controller.ctrl));
    ASSERT_EQ(0, proto_p19_chan_output2input(&controller.ctrl));
    EXPECT_EQ(PROTO_P19_CONVERT_QUEUE_FULL, proto_p19_chan_output2input(&controller.ctrl));
    s_p19_cmd written[4];
    // The record that did not fit is used up like the others and appears here with its status and
    // length 0, so the caller learns of the loss only by reading this queue.
    ASSERT_EQ(4, proto_p19_chan_read_written_output(&controller.ctrl, written, 4));
    EXPECT_EQ(PROTO_P19_CONVERT_QUEUE_FULL, written[3].cmdStatus);
    EXPECT_EQ(0, written[3].msgLength);
    EXPECT_EQ(255, written[0].msgLength);
}

TEST(P19Dumps, ARegisterReplyOf56BytesDumps28Words) {
    Channel controller(PROTO_MODE_P19_CONTROLER);
    controller.feed(get_regs_reply(1, 28));
    auto good = controller.good();
    ASSERT_EQ(1u, good.size());
    EXPECT_EQ(56, good[0].rst_get_regs.bytes_count);
    // Word 27 is 0x0100 * 27 + 27, that is 0x1B1B.
    EXPECT_EQ(0x1B1B, good[0].rst_get_regs.regs[27]);
    const std::string text = dump(good[0], P19_TABLE_RADIO);
    EXPECT_EQ(28, count_of(text, "] : 0x"));
    EXPECT_EQ(0u, text.find("msgAddr: 1,\nmsgFunc: 3,\nrst_get_regs.bytes_count: 56\n"
                            "rst_get_regs.regs : \n[0] : 0x00,\n[1] : 0x101,\n"));
}

TEST(P19Dumps, PrintAtMostTheWordsARecordHolds) {
    s_p19_cmd record{};
    record.msgFunc = 16;
    record.ctl_set_regs.regs_count = 300;
    // A record holds 32 words, so the dump stops there whatever the count claims: 300 words here,
    // and 255 bytes, or 127 words, below.
    EXPECT_EQ(32, count_of(dump(record, P19_TABLE_CONTROLER), "] : 0x"));
    record.msgFunc = 3;
    record.rst_get_regs.bytes_count = 255;
    EXPECT_EQ(32, count_of(dump(record, P19_TABLE_RADIO), "] : 0x"));
}

TEST(P19Dumps, AnErrorReplyDumpsItsCodeAndTheTableNamesIt) {
    s_p19_cmd record{};
    record.msgAddr = 1;
    record.msgFunc = 145;
    record.rst_error.error = 6;
    EXPECT_EQ("msgAddr: 1,\nmsgFunc: 145,\nrst_error.error: 6,\n", dump(record, P19_TABLE_RADIO));
    EXPECT_STREQ("busy error", proto_p19_find_name_by_id(proto_p19_error, 6));
    // Requests are not in the reply table, nor the reverse.
    EXPECT_EQ("", dump(record, P19_TABLE_CONTROLER));
    // A table number that is neither side gives an empty text, just as an unknown function does.
    EXPECT_EQ("", dump(record, 2));
    record.msgFunc = 17;
    EXPECT_EQ("msgAddr: 1,\nmsgFunc: 17,\n", dump(record, P19_TABLE_CONTROLER));
}

TEST(P19Dumps, RegisterDumpsNameTheirFields) {
    s_p19_reg frrs = reg_at(5);
    frrs.frrs = {1, 808};
    s_p19_reg cw = reg_at(0);
    // Above the largest signed 32-bit value, so the dump must print it unsigned.
    cw.cw.cw = 4000000000u;
    s_p19_reg ad = reg_at(17);
    ad.data = 65535;
    char text[256];
    EXPECT_GT(sprintf_p19_reg(text, sizeof text, &frrs, 0), 0);
    EXPECT_STREQ("reg.addr: 5,\nreg.frrs.kf: 1,\nreg.frrs.f: 808,\n", text);
    sprintf_p19_reg(text, sizeof text, &cw, 0);
    EXPECT_STREQ("reg.addr: 0,\nreg.cw.cw: 4000000000,\n", text);
    sprintf_p19_reg(text, sizeof text, &ad, 0);
    EXPECT_STREQ("reg.addr: 17,\nreg.data: 65535,\n", text);
    s_p19_reg none = reg_at(15);
    // Register 15 is not in the map, so nothing is printed and the count is 0.
    EXPECT_EQ(0, sprintf_p19_reg(text, sizeof text, &none, 0));
    EXPECT_EQ(0, sprintf_p19_reg(nullptr, 10, &ad, 0));
    EXPECT_EQ(0, sprintf_p19_reg(text, 0, &ad, 0));
}

TEST(P19Dumps, ATextTooSmallIsCutAndReportsWhatItHolds) {
    s_p19_cmd record{};
    record.msgAddr = 1;
    record.msgFunc = 145;
    record.rst_error.error = 6;
    // 17 bytes hold 16 characters and the terminator. Unlike snprintf, the count returned is that
    // of the shortened text, which dump checks.
    EXPECT_EQ("msgAddr: 1,\nmsgF", dump(record, P19_TABLE_RADIO, 17));
    EXPECT_EQ("", dump(record, P19_TABLE_RADIO, 1));
}

TEST(P19Dumps, ComparisonsOrderByDumpLengthThenText) {
    s_p19_cmd a{};
    a.msgAddr = 1;
    a.msgFunc = 17;
    a.rst_id.id = 19;
    s_p19_cmd b = a;
    EXPECT_EQ(0, cmp_p19_cmd(&a, &a, P19_TABLE_RADIO));
    EXPECT_EQ(0, cmp_p19_cmd(&a, &b, P19_TABLE_RADIO));
    b.rst_id.id = 120; // one digit longer
    // The longer dump sorts first: 120 has a digit more than 19, so b comes before a. With equal
    // lengths the text decides, and 19 is greater than 18.
    EXPECT_LT(cmp_p19_cmd(&b, &a, P19_TABLE_RADIO), 0);
    EXPECT_GT(cmp_p19_cmd(&a, &b, P19_TABLE_RADIO), 0);
    b.rst_id.id = 18;
    EXPECT_GT(cmp_p19_cmd(&a, &b, P19_TABLE_RADIO), 0);
    EXPECT_EQ(-1, cmp_p19_cmd(nullptr, &b, P19_TABLE_RADIO));
    // Two nulls do not count as equal; a missing operand gives -1.
    EXPECT_EQ(-1, cmp_p19_reg(nullptr, nullptr));
}
