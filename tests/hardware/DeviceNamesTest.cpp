/*
 * Pins the exact texts that the device name helpers give for codec numbers, RTP error codes and
 * board structs, values outside their tables included. The helpers are called directly, without a
 * simulated board.
 */
#include "hardware/DeviceNames.h"

#include "board/Requests.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sstream>
#include <string>

namespace {

TEST(DeviceNames, CodecNames) {
    // Numbers outside the table, here -1 and 9, give "invalid", while 0 is an entry of its own
    // named "unknown".
    struct Case {
        int codec;
        char const* name;
    } const cases[] = {{-1, "invalid"}, {0, "unknown"}, {1, "g711"},   {3, "g729"},
                       {5, "g711-rtp"}, {8, "conf"},    {9, "invalid"}};
    for (auto const& c : cases)
        EXPECT_STREQ(GetCodecAsStr(c.codec), c.name) << c.codec;
}

TEST(DeviceNames, RtpErrorTexts) {
    EXPECT_STREQ(RTPStrError(0), "No error");
    EXPECT_STREQ(RTPStrError(0x3000122), "Don't send this packet now");
    char const* unknown = RTPStrError(0x300010D);
    // The code is printed in decimal: 0x300010D is 50331917.
    EXPECT_STREQ(unknown, "Unknown RTP Error 50331917");
    // Called only for its effect on the buffer that the earlier pointer still refers to.
    RTPStrError(-7);
    EXPECT_STREQ(unknown, "Unknown RTP Error -7") << "one buffer for every unknown code";
}

TEST(DeviceNames, Printers) {
    std::ostringstream os;
    // For this code the printer takes its text from errno, so errno is set right before the
    // output.
    errno = ENOENT;
    os << RtpErr(0x3000105) << "|" << rtp_channel_info{12, -1, 3};
    EXPECT_EQ(os.str(), "No such file or directory|rtp_channel_info { tdm=12 dev_no=-1 chn=3 }");

    board::rtp_connection_params session{};
    session.packet_factor = 65535;
    session.rx_pt = 18;
    session.tx_pt = 8;
    session.ssrc = 0xFFFFFFFF;
    board::rtp_attach_session_params const attach{-1, 4711};
    os.str("");
    // The stream is set to hex on purpose: the fields must still come out in decimal, 4294967295
    // and not ffffffff.
    os << std::hex << session << attach;
    EXPECT_EQ(os.str(), "  rtp_connection_params\n"
                        "  {\n"
                        "   packet_factor = 65535\n"
                        "   rx_pt = 18\n"
                        "   tx_pt = 8\n"
                        "   ssrc = 4294967295\n"
                        "  }\n"
                        "  rtp_attach_session_params\n"
                        "  {\n"
                        "   fd_rtp = -1\n"
                        "   pid_rtp = 4711\n"
                        "  }\n");
}

} // namespace
