// Request codes and records of the board's drivers: the cross-connect, bus clock and SPI
// access of "/dev/hal", the MCC channels, the E1 maintenance and CAS devices, and the tone and
// voice DSPs. Codes come from the kernel's encoding, so they match the drivers on any
// processor; records are plain integers in the processor's byte order.
#pragma once

#include <linux/ioctl.h>

#include <cstddef>
#include <cstdint>

namespace board {

// "/dev/hal": TDM cross-connect.
struct hwmux_connect {
    std::int32_t output;
    std::int32_t source;
};

// HWMUX_WRITE: the constant byte to drive; HWMUX_READ: 255 in, the byte on the channel out.
struct hwmux_channel {
    std::int32_t channel;
    std::int32_t value;
};

constexpr unsigned long HWMUX_CONNECT = _IOW('M', 2, hwmux_connect);
constexpr unsigned long HWMUX_DISABLE = _IOW('M', 3, std::int32_t); // pointer to the output
constexpr unsigned long HWMUX_WRITE = _IOWR('M', 4, hwmux_channel);
constexpr unsigned long HWMUX_READ = _IOWR('M', 5, hwmux_channel);

// "/dev/hal": bus clock source (0 to 3 "f0" to "f3", 4 free run, 5 "X3").
constexpr unsigned long HW_CLOCK_SELECT = _IOW('C', 1, std::int32_t); // pointer to the source

// "/dev/hal": registers of the basic-rate line devices; SPI_READ returns the register's value.
struct spi_access {
    std::uint8_t channel;
    std::uint8_t reg;
    std::uint8_t value; // 0xFF for SPI_READ
};

constexpr unsigned long SPI_READ = _IOWR('B', 3, spi_access);
constexpr unsigned long SPI_WRITE = _IOWR('B', 4, spi_access);

// "/dev/hal": the front panel, one byte each: the DIP switch and the power supply state read,
// the E1 LED byte written.
constexpr unsigned long HAL_GET_DIP = _IOWR('B', 5, std::uint8_t);
constexpr unsigned long HAL_GET_POWER = _IOWR('B', 6, std::uint8_t);
constexpr unsigned long HAL_SET_LEDS = _IOWR('B', 7, std::uint8_t);

// "/dev/mcc/ctl": one HDLC channel per descriptor.
struct mcc_allocate {
    std::int32_t type;
    std::int32_t rx_size;
    std::int32_t reserved;
    std::int32_t rx_threshold;
    std::int32_t tx_threshold;
};

constexpr unsigned long MCC_ALLOCATE = _IOR('M', 0, mcc_allocate);
constexpr unsigned long MCC_TIMESLOT = _IO('M', 2); // returns the channel's cross-connect number

// "/dev/maintenance": E1 trunk status, transmit-clock mask and clock source.
struct e1_sync_status {
    std::int32_t trunk;
    std::int32_t driver1[8];
    std::int32_t slips;
    std::int32_t lossBF;
    std::int32_t lossCarrier;
    std::int32_t lossAIS;
    std::int32_t lossRAI;
    std::int32_t driver2[5];
    std::int32_t state; // 0 normal, 1 lossBF, 2 lossCarrier, 3 ais, 4 rai, 5 unknown, 6 disabled
};

constexpr unsigned long E1_SYNC_STATUS = _IOWR('M', 3, e1_sync_status);
constexpr unsigned long E1_SELECT_CLOCK = _IOWR('M', 10, std::int32_t); // source by value
constexpr unsigned long E1_SET_TCLK = _IOWR('M', 11, std::uint32_t);    // mask by value

// "/dev/e1-cas": CAS signalling; each read() returns one cas_channel event.
struct cas_channel {
    std::int32_t path; // trunk
    std::int32_t timeslot;
    std::uint8_t rx;
    std::uint8_t tx;
    std::uint8_t padding[2];
};

struct cas_channel_request {
    cas_channel channel;
    std::int32_t close; // 0 opens the channel with channel.tx, 1 closes it
};

constexpr unsigned long CAS_OPEN_TRUNK = _IOW('C', 0, std::int32_t);  // trunk by value
constexpr unsigned long CAS_CLOSE_TRUNK = _IOW('C', 1, std::int32_t); // trunk by value
constexpr unsigned long CAS_SET = _IOWR('C', 2, cas_channel);
constexpr unsigned long CAS_GET = _IOWR('C', 3, cas_channel);
constexpr unsigned long CAS_CHANNEL = _IOWR('C', 4, cas_channel_request);

// "/dev/dtmf": tone DSP. The driver declares every request as a read although the records are
// its input; requests sized 4 take the timeslot by value.
struct dtmf_configure {
    std::uint32_t timeslot;
    std::uint32_t twist;
    std::uint32_t ratio;
    std::uint32_t silence;
    std::uint32_t noise;
};

struct dtmf_enable {
    std::uint32_t timeslot;
    std::uint32_t id;
};

// All four 0 switch the generator off.
struct dtmf_dial {
    std::uint32_t timeslot;
    std::uint16_t freq1;
    std::uint16_t freq2;
    std::uint16_t amp1;
    std::uint16_t amp2;
};

struct iva_configure {
    std::uint32_t timeslot;
    std::int32_t det_lvl_dB;
};

struct selcal_dial {
    std::uint32_t timeslot;
    std::uint16_t amplitude;
    char signs[4];
    std::uint8_t zero[2];
};

constexpr unsigned long DTMF_CONFIGURE_DETECTOR = _IOR('B', 2, dtmf_configure);
constexpr unsigned long DTMF_ENABLE_DETECTOR = _IOR('B', 3, dtmf_enable);
constexpr unsigned long DTMF_DISABLE_DETECTOR = _IOR('B', 4, std::uint32_t);
constexpr unsigned long DTMF_DIAL = _IOR('B', 5, dtmf_dial);
constexpr unsigned long CHANNEL_LMS_ON = _IOR('B', 6, std::uint32_t);
constexpr unsigned long CHANNEL_LMS_OFF = _IOR('B', 7, std::uint32_t);
constexpr unsigned long DTMF_REJECTION_ENABLE = _IOR('B', 9, std::uint32_t);
constexpr unsigned long DTMF_REJECTION_DISABLE = _IOR('B', 10, std::uint32_t);
constexpr unsigned long IVA_DETECTOR_ENABLE = _IOR('B', 11, std::uint32_t);
constexpr unsigned long IVA_DETECTOR_DISABLE = _IOR('B', 12, std::uint32_t);
constexpr unsigned long IVA_CONFIGURE_DETECTOR = _IOR('B', 13, iva_configure);
constexpr unsigned long SELCAL_DIAL = _IOR('B', 14, selcal_dial);

// Event record read from "/dev/dtmf".
struct tonec_event {
    std::uint32_t code;
    std::uint32_t timeslot;
    std::uint32_t timestamp;
    std::uint32_t id; // of the detector enable in force
};

// "/dev/dsp": voice DSP, requests declared as reads like the tone DSP's.
constexpr std::uint32_t DSPROC_VAD = 0x1;
constexpr std::uint32_t DSPROC_SD = 0x2;
constexpr std::uint32_t DSPROC_RX_MUTE = 0x4;
constexpr std::uint32_t DSPROC_TX_MUTE = 0x8;
constexpr std::uint32_t DSPROC_BSS = 0x10;
constexpr std::uint32_t DSPROC_DELAYS = 0x20;
constexpr std::uint32_t DSPROC_RX_GAIN = 0x40;
constexpr std::uint32_t DSPROC_NG = 0x80;
constexpr std::uint32_t DSPROC_TONE_FILTER = 0x100;
constexpr std::uint32_t DSPROC_FLAGS = 0x200; // event type only

// Configuration record; the body's layout depends on the type.
struct dsproc_configure {
    std::uint32_t timeslot;
    std::uint32_t type;
    union {
        struct {
            std::uint16_t voice_th_msec;
            std::uint16_t silence_th_msec;
            std::uint8_t e_th_dB;
        } vad_v2;
        std::uint32_t vad[3]; // DSP versions other than 2
        struct {
            std::uint32_t rx;
            std::uint32_t tx;
        } delays;
        std::int8_t rx_gain_dB;
        struct {
            std::uint16_t freq;
            std::uint8_t enable;
            std::uint8_t zero;
            std::uint16_t dur_th_msec;
            std::uint8_t det_lvl_dB;
        } tone_filter;
        std::uint8_t bytes[12];
    } body;
};

// DSPROC_ENABLE and DSPROC_DISABLE (id 0).
struct dsproc_enable {
    std::uint32_t timeslot;
    std::uint32_t id;
    std::uint32_t mask;
};

constexpr unsigned long DSPROC_CONFIGURE = _IOR('d', 1, dsproc_configure);
constexpr unsigned long DSPROC_ENABLE = _IOR('d', 2, dsproc_enable);
constexpr unsigned long DSPROC_DISABLE = _IOR('d', 3, dsproc_enable);
constexpr unsigned long DSPROC_VERSION = _IOR('d', 4, std::uint32_t); // null argument; returns it

// Event record read from "/dev/dsp". a, b, c by type: VAD direction mask (bit 0 receive,
// bit 1 transmit valid), receive and transmit values; SD sd_rx; BSS, tone filter and flags are
// read through the views below, which lie over a, b and c.
struct dsproc_event {
    std::uint32_t timeslot;
    std::uint32_t id;
    std::uint32_t type;
    std::uint32_t a;
    std::uint32_t b;
    std::uint32_t c;
};

struct dsproc_bss_event {
    float score;
    std::uint32_t unused[2];
};

struct dsproc_tone_event {
    std::uint32_t frequency;
    std::uint8_t present;
    std::uint8_t unused[7];
};

struct dsproc_flags_event {
    std::uint32_t flags;
    std::uint32_t mask;
    std::uint32_t unused;
};

static_assert(sizeof(hwmux_connect) == 8 && sizeof(hwmux_channel) == 8);
static_assert(sizeof(spi_access) == 3 && sizeof(mcc_allocate) == 20);
static_assert(sizeof(e1_sync_status) == 80 && offsetof(e1_sync_status, slips) == 36 &&
              offsetof(e1_sync_status, state) == 76);
static_assert(sizeof(cas_channel) == 12 && sizeof(cas_channel_request) == 16);
static_assert(sizeof(dtmf_configure) == 20 && sizeof(dtmf_enable) == 8 && sizeof(dtmf_dial) == 12);
static_assert(sizeof(iva_configure) == 8 && sizeof(selcal_dial) == 12 &&
              offsetof(selcal_dial, signs) == 6);
static_assert(sizeof(tonec_event) == 16);
static_assert(sizeof(dsproc_configure) == 20 && offsetof(dsproc_configure, body) == 8 &&
              offsetof(dsproc_configure, body.tone_filter.dur_th_msec) == 12 &&
              offsetof(dsproc_configure, body.tone_filter.det_lvl_dB) == 14);
static_assert(sizeof(dsproc_enable) == 12 && sizeof(dsproc_event) == 24);
static_assert(sizeof(dsproc_bss_event) == 12 && sizeof(dsproc_tone_event) == 12 &&
              sizeof(dsproc_flags_event) == 12);

} // namespace board
