/*
 * Checks the framing layer: CRC, name tables and the channel. Bytes written to a channel collect
 * in a receive buffer, where the parser looks for the station address, picks a converter by
 * function code and queues a record with a status, so failures arrive as records too. In the other
 * direction a record is queued, becomes frame bytes when they are read, and then moves to a
 * written queue with its outcome. The tests feed whole, split, damaged and excess input and follow
 * both the records and the bytes left behind.
 */
#include "radio/control/P19Proto.h"

#include "P19Frames.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

using namespace p19;

TEST(P19Crc, GivesTheCatalogueCheckValueAndZeroOverAFrameWithItsCrc) {
    const std::string text = "123456789";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    EXPECT_EQ(0x4B37, calc_crc16(0xFFFF, bytes, 9));
    // The result of one call can start the next, so a CRC can be taken over pieces: 4 bytes and
    // then 5 give the same value as all 9.
    EXPECT_EQ(0x4B37, calc_crc16(calc_crc16(0xFFFF, bytes, 4), bytes + 4, 5));
    const Bytes get_id = frame(1, 17, {});
    // Holds because the CRC is sent low byte first, so a receiver can run over the whole frame and
    // test for zero.
    EXPECT_EQ(0, calc_crc16(0xFFFF, get_id.data(), static_cast<int>(get_id.size())));
    EXPECT_EQ(0, calc_crc16(0xFFFF, nullptr, 4));
}

TEST(P19Names, LookUpByIdAndByName) {
    // Code 3 names both a request and a reply. Looking it up by number gives the request, while
    // both names lead back to 3.
    EXPECT_STREQ("CTL_GET_REGS", proto_p19_find_name_by_id(proto_p19_packet_const_name, 3));
    EXPECT_STREQ("RST_ERR_SET_CONFIG", proto_p19_find_name_by_id(proto_p19_packet_const_name, 147));
    EXPECT_EQ(145, proto_p19_find_id_by_name(proto_p19_packet_const_name, "RST_ERR_GET_ID"));
    EXPECT_EQ(3, proto_p19_find_id_by_name(proto_p19_packet_const_name, "RST_GET_REGS"));
    EXPECT_STREQ("PROTO_P19_CONVERT_ERROR",
                 proto_p19_find_name_by_id(proto_p19_status_const_name, -1));
    EXPECT_STREQ("PROTO_MODE_P19_RADIO_STATION",
                 proto_p19_find_name_by_id(proto_p19_mode_const_name, 1));
    // -192 is not a status; the end row's -1 is not a name.
    EXPECT_EQ(nullptr, proto_p19_find_name_by_id(proto_p19_status_const_name, -192));
    EXPECT_EQ(nullptr, proto_p19_find_name_by_id(proto_p19_mode_const_name, -1));
    // A name has to match in full. -1 stands for not found here, although it is also the number of
    // a status.
    EXPECT_EQ(-1, proto_p19_find_id_by_name(proto_p19_mode_const_name, "PROTO_MODE_P19"));
    EXPECT_EQ(nullptr, proto_p19_find_name_by_id(nullptr, 0));
    EXPECT_EQ(-1, proto_p19_find_id_by_name(nullptr, "CTL_GET_ID"));
    EXPECT_EQ(-1, proto_p19_find_id_by_name(proto_p19_packet_const_name, nullptr));
}

TEST(P19Channel, TwoFramesInOneChunkGiveTwoRecordsInOrder) {
    Channel controller(PROTO_MODE_P19_CONTROLER);
    controller.feed(frame(1, 131, {6}) + frame(1, 16, {0, 5, 0, 1}));
    auto records = controller.records();
    ASSERT_EQ(2u, records.size());
    EXPECT_EQ(0, records[0].cmdStatus);
    EXPECT_EQ(131, records[0].msgFunc);
    EXPECT_EQ(6, records[0].rst_error.error);
    EXPECT_EQ(0, records[1].cmdStatus);
    EXPECT_EQ(16, records[1].msgFunc);
    EXPECT_EQ(5, records[1].rst_set_regs.reg_addr);
    EXPECT_EQ(1, records[1].rst_set_regs.regs_count);
}

TEST(P19Channel, AFrameSplitAtAnyByteIsDecodedOnceWhole) {
    const Bytes frames[] = {get_regs_reply(1, 28), frame(1, 17, {4, 19, 0x5A, 0xC3, 0x83}),
                            frame(1, 16, {0, 5, 0, 1})};
    for (const Bytes& whole : frames) {
        // The split falls on each inner boundary in turn, including inside the CRC, so the parser
        // has to be able to stop and resume anywhere.
        for (std::size_t at = 1; at < whole.size(); ++at) {
            Channel controller(PROTO_MODE_P19_CONTROLER);
            controller.feed(Bytes(whole.begin(), whole.begin() + at));
            // This also empties the queue of records that only say more data is needed, so the
            // second call sees just what the remaining bytes produced.
            auto before = controller.good();
            controller.feed(Bytes(whole.begin() + at, whole.end()));
            auto after = controller.good();
            EXPECT_TRUE(before.empty()) << "split at " << at;
            ASSERT_EQ(1u, after.size()) << "split at " << at;
            EXPECT_EQ(whole[1], after[0].msgFunc);
            EXPECT_EQ(0, controller.ctrl.rx_len);
        }
    }
}

TEST(P19Channel, ASingleByteStartsNoParse) {
    Channel controller(PROTO_MODE_P19_CONTROLER);
    controller.feed({1});
    EXPECT_TRUE(controller.records().empty());
    // A function code is needed to choose a converter, so a lone address byte is kept without even
    // a record.
    EXPECT_EQ(1, controller.ctrl.rx_len);
}

TEST(P19Channel, ShortFramesQueueANeedMoreRecordAndWait) {
    Channel controller(PROTO_MODE_P19_CONTROLER);
    controller.feed({1, 3, 56});
    auto records = controller.records();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(PROTO_P19_CONVERT_NOT_ENOUGHT_RAW_DATA, records[0].cmdStatus);
    // The incomplete frame stays in the buffer: the record only reports the state and uses up no
    // bytes.
    EXPECT_EQ(3, controller.ctrl.rx_len);
}

TEST(P19Channel, GarbageAndBadCrcAreSkipped) {
    Bytes damaged = frame(1, 131, {2});
    // Index 3 is the low CRC byte, after address, function and error code.
    damaged[3] ^= 0x01;
    // The address and function pair 0x01, 0x83 first takes the start of the good frame as its own
    // payload and CRC. That check fails, and the search goes on to the next address byte, where
    // the good frame begins.
    struct Case {
        const char* name;
        Bytes before;
    } cases[] = {
        {"bytes before the address", {0x55, 0x00, 0x7F}},
        {"an address and a function of no whole frame", {0x01, 0x83}},
        {"a bad CRC", damaged},
        {"a frame of another station", frame(2, 131, {6})},
    };
    for (const Case& c : cases) {
        Channel controller(PROTO_MODE_P19_CONTROLER);
        controller.feed(c.before + frame(1, 144, {3}));
        // Rejected candidates may queue records of their own, so only the decoded ones are
        // counted.
        auto good = controller.good();
        ASSERT_EQ(1u, good.size()) << c.name;
        EXPECT_EQ(144, good[0].msgFunc) << c.name;
        EXPECT_EQ(3, good[0].rst_error.error) << c.name;
        EXPECT_EQ(0, controller.ctrl.rx_len) << c.name;
    }
}

TEST(P19Channel, ABadCrcIsQueuedAsItsStatus) {
    Channel controller(PROTO_MODE_P19_CONTROLER);
    Bytes damaged = frame(1, 17, {4, 1, 2, 3, 4});
    damaged.back() ^= 0x80;
    controller.feed(damaged);
    auto records = controller.records();
    // Only the first record is certain. The payload contains the address value 1, so the search
    // after the failure may start there and queue more.
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(PROTO_P19_CONVERT_BAD_CRC, records[0].cmdStatus);
}

TEST(P19Channel, BufferedBytesWithoutAnAddressAreAllDropped) {
    Channel controller(PROTO_MODE_P19_CONTROLER);
    // None of these is the address byte 1, so nothing can start a frame and no record is queued
    // either.
    controller.feed({0x10, 0x20, 0x30, 0x40, 0x50});
    EXPECT_TRUE(controller.records().empty());
    EXPECT_EQ(0, controller.ctrl.rx_len);
}

TEST(P19Channel, AFunctionWithoutARowEmptiesTheBuffer) {
    Channel controller(PROTO_MODE_P19_CONTROLER);
    // Function 19 has no reply that a controller can decode, so its length is unknown. Unlike a
    // bad CRC this drops everything buffered, and the good error reply behind it is lost too.
    controller.feed(frame(1, 19, {1}) + frame(1, 131, {2}));
    auto records = controller.records();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(PROTO_P19_CONVERT_BAD_ID, records[0].cmdStatus);
    EXPECT_EQ(0, controller.ctrl.rx_len);
}

TEST(P19Channel, MoreThan768BufferedBytesOfGoodFramesLoseNone) {
    Channel controller(PROTO_MODE_P19_CONTROLER);
    Bytes burst;
    for (int i = 0; i < 30; ++i)
        burst = burst + get_regs_reply(1, 28);
    ASSERT_GT(burst.size(), 1024u); // more than the receive buffer takes at once
    // 30 frames of 61 bytes are 1830 bytes in a single write, so the channel has to parse and free
    // room while it is still taking bytes in.
    controller.feed(burst);
    auto good = controller.good();
    EXPECT_EQ(30u, good.size());
    for (const auto& record : good)
        EXPECT_EQ(56, record.rst_get_regs.bytes_count);
}

TEST(P19Channel, AFullReceiveQueuePausesParsingAndDropsNoRecord) {
    Channel controller(PROTO_MODE_P19_CONTROLER);
    Bytes burst;
    for (int i = 0; i < 70; ++i)
        burst = burst + frame(1, 131, {i});
    controller.feed(burst);
    auto first = controller.records();
    // The queue holds 64 records. The other six frames stay in the receive buffer as bytes and are
    // parsed with the next write, which makes seven with the new one.
    ASSERT_EQ(64u, first.size());
    controller.feed(frame(1, 131, {70}));
    auto rest = controller.records();
    ASSERT_EQ(7u, rest.size());
    first.insert(first.end(), rest.begin(), rest.end());
    for (int i = 0; i < 71; ++i) {
        EXPECT_EQ(0, first[i].cmdStatus);
        // The error codes count upwards, so a lost, repeated or reordered frame shows at its own
        // index.
        EXPECT_EQ(i, first[i].rst_error.error);
    }
}

TEST(P19Channel, AFrameThatNeverCompletesIsResynchronised) {
    Channel controller(PROTO_MODE_P19_CONTROLER);
    // Claims 200 bytes of registers; the good reply behind it is held with it.
    controller.feed(Bytes{1, 3, 200, 0, 0} + frame(1, 17, {4, 19, 0x5A, 0xC3, 0x83}));
    EXPECT_TRUE(controller.good().empty());
    // A count of 200 asks for a frame of 205 bytes, and only 14 are there. The parser would wait
    // for the rest; resync gives up on this start and searches behind it.
    EXPECT_EQ(0, proto_p19_chan_resync(&controller.ctrl));
    auto good = controller.good();
    ASSERT_EQ(1u, good.size());
    EXPECT_EQ(19, good[0].rst_id.id);
}

TEST(P19Channel, HandsOutFrameBytesInPartsInOrder) {
    Channel controller(PROTO_MODE_P19_CONTROLER);
    s_p19_cmd request{};
    request.msgAddr = 1;
    request.msgFunc = 3;
    request.ctl_get_regs = {0, 28};
    ASSERT_EQ(1, proto_p19_chan_write_output(&controller.ctrl, &request, 1));
    std::uint8_t bytes[8];
    ASSERT_EQ(3, proto_p19_chan_read_input(&controller.ctrl, bytes, 3));
    // A read may ask for more than is left: 3 of the 8 frame bytes are gone, so 5 come back.
    ASSERT_EQ(5, proto_p19_chan_read_input(&controller.ctrl, bytes + 3, 8));
    EXPECT_EQ(frame(1, 3, {0, 0, 0, 28}), Bytes(bytes, bytes + 8));
    s_p19_cmd written{};
    ASSERT_EQ(1, proto_p19_chan_read_written_output(&controller.ctrl, &written, 1));
    EXPECT_EQ(0, written.cmdStatus);
    // msgLength counts the payload alone, without address, function and CRC.
    EXPECT_EQ(4, written.msgLength);
}

TEST(P19Channel, ARecordWithoutATransmitRowIsWrittenWithItsStatusAndNoBytes) {
    Channel station(PROTO_MODE_P19_RADIO_STATION);
    s_p19_cmd record{};
    record.msgAddr = 1;
    record.msgFunc = 19; // a request: the station has no such reply
    // The caller sees only that no bytes came out; the reason is in the written queue.
    EXPECT_TRUE(station.send(record).empty());
    s_p19_cmd written{};
    ASSERT_EQ(1, proto_p19_chan_read_written_output(&station.ctrl, &written, 1));
    EXPECT_EQ(PROTO_P19_CONVERT_BAD_ID, written.cmdStatus);
    EXPECT_EQ(0, written.msgLength);
}

TEST(P19Channel, AWriteEmptiesTheWrittenQueue) {
    Channel controller(PROTO_MODE_P19_CONTROLER);
    s_p19_cmd record{};
    record.msgAddr = 1;
    record.msgFunc = 17;
    controller.send(record);
    controller.send(record);
    s_p19_cmd written[4];
    // The second write discards the outcome of the first, so a caller that needs it must read the
    // written queue before writing again.
    EXPECT_EQ(1, proto_p19_chan_read_written_output(&controller.ctrl, written, 4));
}

TEST(P19Channel, FailedChecksAreReportedNotCountedAsDone) {
    Channel controller(PROTO_MODE_P19_CONTROLER);
    s_p19_cmd records[2]{};
    std::uint8_t bytes[4] = {1, 2, 3, 4};
    EXPECT_EQ(-1, proto_p19_chan_read_output(nullptr, records, 2));
    EXPECT_EQ(-1, proto_p19_chan_read_output(&controller.ctrl, nullptr, 2));
    EXPECT_EQ(-1, proto_p19_chan_read_output(&controller.ctrl, records, 0));
    EXPECT_EQ(-1, proto_p19_chan_write_output(&controller.ctrl, records, -1));
    EXPECT_EQ(-1, proto_p19_chan_read_input(&controller.ctrl, nullptr, 4));
    EXPECT_EQ(-1, proto_p19_chan_read_written_output(&controller.ctrl, records, 0));
    EXPECT_EQ(-1, proto_p19_chan_write_input(&controller.ctrl, bytes, 0));
    EXPECT_EQ(-1, proto_p19_chan_open(nullptr, 1, 0));

    // Each call must now be refused. The Channel destructor closes once more at the end, so
    // closing a closed channel has to be harmless.
    proto_p19_chan_close(&controller.ctrl);
    EXPECT_EQ(-1, proto_p19_chan_write_input(&controller.ctrl, bytes, 4));
    EXPECT_EQ(-1, proto_p19_chan_read_output(&controller.ctrl, records, 2));
    EXPECT_EQ(-1, proto_p19_chan_write_output(&controller.ctrl, records, 2));
    EXPECT_EQ(-1, proto_p19_chan_read_input(&controller.ctrl, bytes, 4));
    EXPECT_EQ(-1, proto_p19_chan_resync(&controller.ctrl));
}

TEST(P19Channel, ASecondOpenStartsAFreshChannel) {
    Channel controller(PROTO_MODE_P19_CONTROLER);
    // Leaves two bytes waiting, which the next open must not carry over into the new channel.
    controller.feed({1, 3});
    // The leak checker fails the test if the first open's buffers are lost.
    proto_p19_chan_open(&controller.ctrl, 7, PROTO_MODE_P19_RADIO_STATION);
    EXPECT_EQ(0, controller.ctrl.rx_len);
    EXPECT_EQ(7, controller.ctrl.msgStart);
    // Decoding this request proves that both the new address and the new role are in force.
    controller.feed(frame(7, 17, {}));
    auto good = controller.good();
    ASSERT_EQ(1u, good.size());
    EXPECT_EQ(17, good[0].msgFunc);
}

namespace {

// The frames in tshark's Modbus/RTU dissector with CRC verification on: per frame, the unit,
// the function code and the CRC status (1 good). Empty when tshark is not there.
std::string tshark_decode(const std::vector<Bytes>& frames) {
    if (std::system("command -v tshark >/dev/null 2>&1 && command -v text2pcap >/dev/null 2>&1") !=
        0)
        return "";
    // The process id keeps test runs going on at the same time from sharing files.
    const std::string base = testing::TempDir() + "p19-" + std::to_string(getpid());
    {
        // The inner scope closes the file, and so flushes it, before text2pcap reads it.
        std::ofstream text(base + ".txt");
        for (const Bytes& bytes : frames) {
            // An offset of zero starts a new packet, which keeps one frame per packet.
            text << "0000";
            // Room for a space, two hex digits and the terminator.
            char hex[4];
            for (std::uint8_t byte : bytes) {
                std::snprintf(hex, sizeof hex, " %02x", byte);
                text << hex;
            }
            text << "\n";
        }
    }
    // The frames are wrapped in UDP on a fixed port only so that tshark can be told to decode that
    // port as Modbus/RTU.
    const std::string command = "text2pcap -q -u 5020,5020 " + base + ".txt " + base +
                                ".pcap >/dev/null 2>&1 && tshark -r " + base +
                                ".pcap -d udp.port==5020,mbrtu -o mbrtu.crc_verification:TRUE"
                                " -T fields -e mbrtu.unit_id -e modbus.func_code"
                                " -e mbrtu.crc16.status -E separator=/s 2>/dev/null";
    std::string decoded;
    if (FILE* out = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, out))
            decoded += buffer;
        pclose(out);
    }
    std::remove((base + ".txt").c_str());
    std::remove((base + ".pcap").c_str());
    return decoded;
}

} // namespace

TEST(P19Channel, FramesOfFunctions3And16CheckInTshark) {
    Channel controller(PROTO_MODE_P19_CONTROLER);
    // Both roles are needed because functions 3 and 16 have different layouts as request and as
    // reply.
    Channel station(PROTO_MODE_P19_RADIO_STATION);
    s_p19_cmd get{};
    get.msgAddr = 1;
    get.msgFunc = 3;
    get.ctl_get_regs = {0, 28};
    s_p19_cmd set{};
    set.msgAddr = 1;
    set.msgFunc = 16;
    set.ctl_set_regs.reg_addr = 5;
    set.ctl_set_regs.regs_count = 1;
    set.ctl_set_regs.bytes_count = 2;
    set.ctl_set_regs.regs[0] = 0x3770;
    s_p19_cmd regs{};
    regs.msgAddr = 1;
    regs.msgFunc = 3;
    regs.rst_get_regs.bytes_count = 56;
    // The factor stays below 15, so the largest word is 0xEEEE and nothing is cut.
    for (int i = 0; i < 28; ++i)
        regs.rst_get_regs.regs[i] = static_cast<std::uint16_t>(0x1111 * (i % 15));
    s_p19_cmd echo{};
    echo.msgAddr = 1;
    echo.msgFunc = 16;
    echo.rst_set_regs = {5, 1};
    const std::vector<Bytes> frames = {controller.send(get), controller.send(set),
                                       station.send(regs), station.send(echo)};
    for (const Bytes& bytes : frames)
        ASSERT_FALSE(bytes.empty());
    const std::string decoded = tshark_decode(frames);
    if (decoded.empty())
        GTEST_SKIP() << "tshark is not installed";
    // One line for each frame in the order sent: unit 1, the function code and a good CRC.
    EXPECT_EQ("1 3 1\n1 16 1\n1 3 1\n1 16 1\n", decoded);
}
