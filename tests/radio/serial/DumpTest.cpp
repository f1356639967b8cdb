/*
 * Checks the text form of radio bus records: what sprintf_data_cmd prints for a message id and
 * flag value, how it treats short buffers and null arguments, and which differences cmp_data_cmd
 * ignores. The msgID decides which member lines follow the header lines, so a test sets the id
 * first and then the member it selects. Where a full text is wanted, dump prints into a roomy
 * buffer and checks the returned length on the way.
 */
#include "radio/serial/Dump.h"
#include "radio/serial/BasicPayloads.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

s_data_cmd get_id() {
    s_data_cmd r{};
    r.msgID = GW_GET_ID;
    r.srcAddr = 1;
    r.dstAddr = 8;
    return r;
}

// The buffer starts out full of 'x', so strlen matches n only if the printer wrote its own
// terminator right after the text.
std::string dump(s_data_cmd const& r, int flags, long size = 8192) {
    std::string buffer(size, 'x');
    int const n = sprintf_data_cmd(&buffer[0], size, &r, flags);
    EXPECT_EQ(static_cast<std::size_t>(n), std::strlen(buffer.c_str()));
    return buffer.substr(0, n);
}

TEST(Dump, HeaderLines) {
    EXPECT_EQ(dump(get_id(), 3), "cmdStatus  : CONVERT_OK,\n"
                                 "msgSeqNum  : 0,\n"
                                 "msgID      : GW_GET_ID,\n"
                                 "stateMaster  : 0x00,\n"
                                 "stateProtocol: 0x00,\n"
                                 "stateMode    : 0x00,\n"
                                 "srcAddr      : 0x01,\n"
                                 "dstAddr      : 0x08,\n"
                                 "srcChannel   : 0x00,\n"
                                 "dstChannel   : 0x00,\n");
    EXPECT_EQ(dump(get_id(), 0), "msgID      : 0x1001,\n"
                                 "stateMaster  : 0x00,\n"
                                 "stateProtocol: 0x00,\n"
                                 "stateMode    : 0x00,\n"
                                 "srcAddr      : 0x01,\n"
                                 "dstAddr      : 0x08,\n"
                                 "srcChannel   : 0x00,\n"
                                 "dstChannel   : 0x00,\n");
    // A status without a name prints as a number, and 4000000000 lies above the signed 32-bit
    // range, so a signed format would show it negative.
    s_data_cmd r = get_id();
    r.cmdStatus = -150;
    r.msgSeqNum = 4000000000u;
    EXPECT_EQ(dump(r, 3).substr(0, 44), "cmdStatus  : -150,\nmsgSeqNum  : 4000000000,\n");
    EXPECT_EQ(dump(r, 1).substr(0, 19), "cmdStatus  : -150,\n");
}

TEST(Dump, MemberLines) {
    s_data_cmd r{};
    r.msgID = DLI_SET_INFO;
    r.digital_set_info.request_code = 2;
    r.digital_set_info.echo_power.power = 0.5f;
    std::string const text = dump(r, 0);
    EXPECT_NE(text.find("dstChannel   : 0x00,\n"
                        "digital_set_info.request_code: 2,\n"
                        "digital_set_info.echo_power.power: 0.5000,\n"),
              std::string::npos);
    // echo_power belongs to the output for request_code 2; with 4 the same stored 0.5 must not
    // show.
    r.digital_set_info.request_code = 4;
    EXPECT_EQ(dump(r, 0).find("echo_power"), std::string::npos);

    r.msgID = DLI_HW_STATE;
    r.dhw_state.fault_line[2] = 1;
    EXPECT_NE(dump(r, 0).find("dhw_state.fault_line : \n[0] : 0,\n[1] : 0,\n[2] : 1,\n"),
              std::string::npos);

    r.msgID = GW_RAD_SELECT_CHANNEL;
    r.select_channel = {1, 2, 3};
    EXPECT_NE(dump(r, 0).find("select_channel.channel: 1,\nselect_channel.select_interface: 2,\n"
                              "select_channel.select_channel: 3,\n"),
              std::string::npos);
}

TEST(Dump, WithoutPrinter) {
    s_data_cmd r{};
    for (unsigned id : {0x2013u, 0x1005u, 0x1006u, 0x4444u}) {
        r.msgID = static_cast<u16>(id);
        char buffer[16];
        std::memset(buffer, 'x', sizeof buffer);
        // An id without a printer yields length 0, yet the buffer is still cleared: both its first
        // and its last byte lose their 'x'.
        EXPECT_EQ(sprintf_data_cmd(buffer, sizeof buffer, &r, 3), 0);
        EXPECT_EQ(buffer[0], 0);
        EXPECT_EQ(buffer[15], 0);
    }
    char buffer[4] = "abc";
    // A zero size or a null argument also gives 0, but here the buffer keeps its old text.
    EXPECT_EQ(sprintf_data_cmd(buffer, 0, &r, 3), 0);
    EXPECT_EQ(sprintf_data_cmd(nullptr, 10, &r, 3), 0);
    EXPECT_EQ(sprintf_data_cmd(buffer, 4, nullptr, 3), 0);
    EXPECT_STREQ(buffer, "abc");
}

TEST(Dump, NeverWritesPastTheBuffer) {
    s_data_cmd r{};
    r.msgID = ALI_HW_STATE;
    std::string const whole = dump(r, 3);
    // The last size is one byte short for text plus terminator, so even there the text is cut. n
    // counts the characters written, not those needed as snprintf would, and the eight extra 'x'
    // must survive.
    for (long size : {1L, 2L, 10L, 30L, 100L, static_cast<long>(whole.size())}) {
        std::string buffer(size + 8, 'x');
        int const n = sprintf_data_cmd(&buffer[0], size, &r, 3);
        EXPECT_LT(n, size);
        EXPECT_EQ(buffer[size - 1], 0) << size;
        EXPECT_EQ(buffer.substr(size), "xxxxxxxx");
        EXPECT_EQ(std::string(buffer.c_str()), whole.substr(0, n));
    }
}

TEST(Dump, Comparison) {
    s_data_cmd a{}, b{};
    a.msgID = GW_GET_NUMBER;
    b.msgID = GW_GET_NUMBER;
    b.srcAddr = 5;
    // Neither id prints anything, so the records compare equal despite a different srcAddr, and
    // later despite different ids.
    EXPECT_EQ(cmp_data_cmd(&a, &b), 0);
    b.msgID = DLI_SET_NUMBER;
    EXPECT_EQ(cmp_data_cmd(&a, &b), 0);

    a = get_id();
    b = get_id();
    // Status, sequence number and length stay out of the comparison; a channel address counts.
    b.cmdStatus = CONVERT_BAD_CRC;
    b.msgSeqNum = 12;
    b.msgLength = 3;
    EXPECT_EQ(cmp_data_cmd(&a, &b), 0);
    b.dstChannel = 1;
    EXPECT_NE(cmp_data_cmd(&a, &b), 0);

    s_data_cmd longer{};
    longer.msgID = DLI_SET_ID;
    EXPECT_GT(cmp_data_cmd(&a, &longer), 0);
    EXPECT_LT(cmp_data_cmd(&longer, &a), 0);
    EXPECT_EQ(cmp_data_cmd(nullptr, &a), -1);
}

} // namespace
