/*
 * Compares the request codes this build computes with the codes the board's kernel uses, written
 * out as literals. The two sides may pack direction and size differently, so a request is first
 * taken apart with the host's own macros and then put together again in the board's layout.
 * Because the size of the record is part of a code, the comparison also catches a record whose
 * size differs from the board's.
 */
#include "board/Requests.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// The code the board's PowerPC kernel gives a request: three direction bits (1 none, 2 read,
// 4 write), thirteen size bits, the type letter and the number.
std::uint32_t boardCode(unsigned long request) {
    std::uint32_t direction = 0;
    // The host's direction values cannot be copied over as they are. In the generic Linux layout
    // none is 0 and write is 1, while the board needs 1 and 4, so each case is mapped by name.
    switch (_IOC_DIR(request)) {
    case _IOC_NONE:
        direction = 1;
        break;
    case _IOC_READ:
        direction = 2;
        break;
    case _IOC_WRITE:
        direction = 4;
        break;
    default:
        // What is left is read and write together, which on the board is both bits set: 2 + 4 = 6.
        direction = 6;
    }
    // For HWMUX_CONNECT, write gives 4 << 29 = 0x80000000, a record of 8 bytes gives 0x00080000,
    // the letter 'M' gives 0x4D00 and the number is 2, together 0x80084D02. The size must stay
    // below 8192, or it would run into the direction bits. The unsigned type matters as well,
    // since 4 << 29 sets the top bit.
    return direction << 29 | static_cast<std::uint32_t>(_IOC_SIZE(request)) << 16 |
           static_cast<std::uint32_t>(_IOC_TYPE(request)) << 8 |
           static_cast<std::uint32_t>(_IOC_NR(request));
}

struct Code {
    const char* name;
    unsigned long request;
    // The expected code is a literal and must not be derived from the request beside it, or the
    // comparison would prove nothing.
    std::uint32_t board;
};

// A failure in the bits from 16 to 28 points at the record's size. SPI_READ, for one, carries 3
// bytes; padded to 4 it would become 0xC0044203 instead of 0xC0034203.
TEST(RequestCode, MatchesTheBoardsCode) {
    // A code does not identify a request by itself: HW_CLOCK_SELECT and CAS_CLOSE_TRUNK are both
    // 0x80044301, so the device behind the descriptor has to decide. The direction bits need not
    // tell which way the data goes either; MCC_ALLOCATE is marked as a read although its caller
    // fills in the record.
    const Code codes[] = {
        {"HWMUX_CONNECT", board::HWMUX_CONNECT, 0x80084D02},
        {"HWMUX_DISABLE", board::HWMUX_DISABLE, 0x80044D03},
        {"HWMUX_WRITE", board::HWMUX_WRITE, 0xC0084D04},
        {"HWMUX_READ", board::HWMUX_READ, 0xC0084D05},
        {"HW_CLOCK_SELECT", board::HW_CLOCK_SELECT, 0x80044301},
        {"SPI_READ", board::SPI_READ, 0xC0034203},
        {"SPI_WRITE", board::SPI_WRITE, 0xC0034204},
        {"HAL_GET_DIP", board::HAL_GET_DIP, 0xC0014205},
        {"HAL_GET_POWER", board::HAL_GET_POWER, 0xC0014206},
        {"HAL_SET_LEDS", board::HAL_SET_LEDS, 0xC0014207},
        {"MCC_ALLOCATE", board::MCC_ALLOCATE, 0x40144D00},
        {"MCC_TIMESLOT", board::MCC_TIMESLOT, 0x20004D02},
        {"E1_SYNC_STATUS", board::E1_SYNC_STATUS, 0xC0504D03},
        {"E1_SET_TCLK", board::E1_SET_TCLK, 0xC0044D0B},
        {"E1_SELECT_CLOCK", board::E1_SELECT_CLOCK, 0xC0044D0A},
        {"CAS_OPEN_TRUNK", board::CAS_OPEN_TRUNK, 0x80044300},
        {"CAS_CLOSE_TRUNK", board::CAS_CLOSE_TRUNK, 0x80044301},
        {"CAS_SET", board::CAS_SET, 0xC00C4302},
        {"CAS_GET", board::CAS_GET, 0xC00C4303},
        {"CAS_CHANNEL", board::CAS_CHANNEL, 0xC0104304},
        {"DTMF_CONFIGURE_DETECTOR", board::DTMF_CONFIGURE_DETECTOR, 0x40144202},
        {"DTMF_ENABLE_DETECTOR", board::DTMF_ENABLE_DETECTOR, 0x40084203},
        {"DTMF_DISABLE_DETECTOR", board::DTMF_DISABLE_DETECTOR, 0x40044204},
        {"DTMF_DIAL", board::DTMF_DIAL, 0x400C4205},
        {"CHANNEL_LMS_ON", board::CHANNEL_LMS_ON, 0x40044206},
        {"CHANNEL_LMS_OFF", board::CHANNEL_LMS_OFF, 0x40044207},
        {"DTMF_REJECTION_ENABLE", board::DTMF_REJECTION_ENABLE, 0x40044209},
        {"DTMF_REJECTION_DISABLE", board::DTMF_REJECTION_DISABLE, 0x4004420A},
        {"IVA_DETECTOR_ENABLE", board::IVA_DETECTOR_ENABLE, 0x4004420B},
        {"IVA_DETECTOR_DISABLE", board::IVA_DETECTOR_DISABLE, 0x4004420C},
        {"IVA_CONFIGURE_DETECTOR", board::IVA_CONFIGURE_DETECTOR, 0x4008420D},
        {"SELCAL_DIAL", board::SELCAL_DIAL, 0x400C420E},
        {"DSPROC_CONFIGURE", board::DSPROC_CONFIGURE, 0x40146401},
        {"DSPROC_ENABLE", board::DSPROC_ENABLE, 0x400C6402},
        {"DSPROC_DISABLE", board::DSPROC_DISABLE, 0x400C6403},
        {"DSPROC_VERSION", board::DSPROC_VERSION, 0x40046404},
        {"RTP_EXT_INIT", board::RTP_EXT_INIT, 0xC0024500},
        {"RTP_EXT_ATTACH", board::RTP_EXT_ATTACH, 0xC0084501},
        {"RTP_EXT_DETACH", board::RTP_EXT_DETACH, 0x20004502},
        {"RTP_EXT_RX_STATUS", board::RTP_EXT_RX_STATUS, 0xC00C4503},
        {"RTP_EXT_SET_FILTER", board::RTP_EXT_SET_FILTER, 0xC0084504},
        {"RTP_EXT_RESET_FILTER", board::RTP_EXT_RESET_FILTER, 0x20004505},
        {"RTP_BEGIN_SESSION", board::RTP_BEGIN_SESSION, 0xC0245200},
        {"RTP_ADD_CHANNEL", board::RTP_ADD_CHANNEL, 0xC0105202},
        {"RTP_REMOVE_CHANNEL", board::RTP_REMOVE_CHANNEL, 0x20005203},
        {"RTP_START_RX", board::RTP_START_RX, 0x20005204},
        {"RTP_STOP_RX", board::RTP_STOP_RX, 0x20005205},
        {"RTP_ATTACH_SESSION", board::RTP_ATTACH_SESSION, 0xC0085209},
        {"RTP_STOP_SESSION", board::RTP_STOP_SESSION, 0x2000520A},
        {"RTP_END_SESSION", board::RTP_END_SESSION, 0x2000520B},
        {"RTP_SET_EVENT", board::RTP_SET_EVENT, 0xC024520C},
        {"RTP_RESET_EVENT", board::RTP_RESET_EVENT, 0x8004520D},
        {"VOICE_CODEC_CHANNELS", board::VOICE_CODEC_CHANNELS, 0x40045602},
        {"VOICE_DRIVER_VERSION", board::VOICE_DRIVER_VERSION, 0x4014560A},
    };
    for (const Code& code : codes) {
        EXPECT_EQ(boardCode(code.request), code.board) << code.name;
    }
}

} // namespace
