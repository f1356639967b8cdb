// Request codes and records of the board's drivers: the cross-connect, bus clock and SPI
// access of "/dev/hal", the MCC channels, the E1 maintenance and CAS devices, the tone and
// voice DSPs, the RTP engine and the voice device. Codes come from the kernel's encoding, so they
// match the drivers on any processor; records are plain integers in the processor's byte order.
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

// "/dev/rtp_ext": radio signalling packets beside an RTP session, one packed packet per read
// or write. Addresses are IPv4 in network byte order.
struct rtp_ext_init_params {
    std::uint16_t etype; // extension type
};

// Names an open "/dev/rtp" session of a process.
struct rtp_ext_attach_session_params {
    std::int32_t fd_rtp;
    std::int32_t pid_rtp;
};

// The sender of the packet that the next read returns.
struct rtp_ext_rx_status {
    std::uint32_t ssrc;
    std::uint32_t session_addr;
    std::uint32_t reserved;
};

struct rtp_ext_filter {
    std::uint32_t session_addr; // the only sender let through
    std::uint32_t zero;
};

constexpr unsigned long RTP_EXT_INIT = _IOWR('E', 0, rtp_ext_init_params);
constexpr unsigned long RTP_EXT_ATTACH = _IOWR('E', 1, rtp_ext_attach_session_params);
constexpr unsigned long RTP_EXT_DETACH = _IO('E', 2);
constexpr unsigned long RTP_EXT_RX_STATUS = _IOWR('E', 3, rtp_ext_rx_status);
constexpr unsigned long RTP_EXT_SET_FILTER = _IOWR('E', 4, rtp_ext_filter);
constexpr unsigned long RTP_EXT_RESET_FILTER = _IO('E', 5);

// "/dev/rtp": one RTP session per descriptor, bound to one TDM channel.
//
//   byte  field          content
//   0     daddr          remote IPv4 address, network byte order
//   4     dport          remote RTP port, a plain number
//   8     saddr          local IPv4 address, network byte order; 0 for any
//   12    sport          local RTP port, a plain number
//   14    rx_pt, tx_pt   RTP payload types of the two directions
//   18    packet_factor  0 for the engine's default
//   20    vad, crate     1 or 0
//   24    ssrc           also the SSRC of the session's RTCP packets
struct rtp_connection_params {
    std::uint32_t daddr;
    std::uint16_t dport;
    std::uint8_t zero1[2];
    std::uint32_t saddr;
    std::uint16_t sport;
    std::uint16_t rx_pt;
    std::uint16_t tx_pt;
    std::uint16_t packet_factor;
    std::uint8_t vad;
    std::uint8_t crate;
    std::uint8_t zero2[2];
    std::uint32_t ssrc;
    std::uint8_t zero3[8];
};

// RTP_ADD_CHANNEL: channel -1 lets the driver choose; the driver writes back the channel given.
struct rtp_channel_params {
    std::int32_t channel;
    std::int32_t unused1; // -1
    std::int32_t unused2; // -1
    std::int32_t zero;
};

// An event read from the device, and the events RTP_SET_EVENT arms. Word 0 is the type (1 PD);
// a PD event read carries its value and timeout in words 1 and 2.
struct rtp_event_params {
    std::int32_t words[9];
};

constexpr std::int32_t RTP_EVENT_PD = 1;

// Attaches a session to the session of descriptor fd_rtp in process pid_rtp.
struct rtp_attach_session_params {
    std::int32_t fd_rtp;
    std::int32_t pid_rtp;
};

constexpr unsigned long RTP_BEGIN_SESSION = _IOWR('R', 0, rtp_connection_params);
constexpr unsigned long RTP_ADD_CHANNEL = _IOWR('R', 2, rtp_channel_params);
// The requests without argument, named by what the RTP slot uses them for.
constexpr unsigned long RTP_REMOVE_CHANNEL = _IO('R', 3);
constexpr unsigned long RTP_START_RX = _IO('R', 4);
constexpr unsigned long RTP_STOP_RX = _IO('R', 5);
constexpr unsigned long RTP_ATTACH_SESSION = _IOWR('R', 9, rtp_attach_session_params);
constexpr unsigned long RTP_STOP_SESSION = _IO('R', 10);
constexpr unsigned long RTP_END_SESSION = _IO('R', 11);
constexpr unsigned long RTP_SET_EVENT = _IOWR('R', 12, rtp_event_params);
constexpr unsigned long RTP_RESET_EVENT = _IOW('R', 13, std::int32_t); // pointer to the type

// "/dev/voice": the voice driver. VOICE_CODEC_CHANNELS takes a pointer to a codec code and
// returns the number of RTP channels for that codec.
constexpr std::int32_t VOICE_CODEC_G711 = 1;
constexpr std::int32_t VOICE_CODEC_G723 = 2;
constexpr std::int32_t VOICE_CODEC_G729 = 4;
constexpr std::int32_t VOICE_CODEC_G711MCC = 8;
constexpr std::int32_t VOICE_CODEC_UNIVERSAL = 65;

struct voice_driver_version {
    std::int32_t boardMajor;
    std::int32_t boardMinor;
    std::int32_t driverMajor;
    std::int32_t driverMinor;
    std::int32_t driverBuild;
};

constexpr unsigned long VOICE_CODEC_CHANNELS = _IOR('V', 2, std::int32_t);
constexpr unsigned long VOICE_DRIVER_VERSION = _IOR('V', 10, voice_driver_version);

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
static_assert(sizeof(rtp_connection_params) == 36 && offsetof(rtp_connection_params, saddr) == 8 &&
              offsetof(rtp_connection_params, sport) == 12 &&
              offsetof(rtp_connection_params, packet_factor) == 18 &&
              offsetof(rtp_connection_params, vad) == 20 &&
              offsetof(rtp_connection_params, ssrc) == 24);
static_assert(sizeof(rtp_channel_params) == 16 && sizeof(rtp_event_params) == 36 &&
              sizeof(rtp_attach_session_params) == 8 && sizeof(voice_driver_version) == 20);
static_assert(sizeof(rtp_ext_init_params) == 2 && sizeof(rtp_ext_attach_session_params) == 8 &&
              sizeof(rtp_ext_rx_status) == 12 && sizeof(rtp_ext_filter) == 8);

// "/dev/mctl": DSP modem control. The driver's codes are plain numbers that carry neither size
// nor direction; records are 32-bit words.
struct mctl_modem {
    std::int32_t modem;
    std::uint32_t value; // mode mask for MCTL_SET_DDM, 0xFFFFFFFF otherwise
};

struct mctl_dmp {
    std::int32_t modem;
    std::int32_t offset;
    std::int32_t value;
};

constexpr unsigned long MCTL_ANSWER = 0xBB03;        // mctl_modem
constexpr unsigned long MCTL_ORIGINATE = 0xBB04;     // mctl_modem
constexpr unsigned long MCTL_ALLOCATE = 0xBB0B;      // 0 by value; returns the modem
constexpr unsigned long MCTL_ENUMERATE = 0xBB0C;     // previous modem by value, -1 first
constexpr unsigned long MCTL_TIMESLOT = 0xBB15;      // 0 by value; returns the TDM channel
constexpr unsigned long MCTL_SET_DDM = 0xBB16;       // mctl_modem
constexpr unsigned long MCTL_SET_DMP = 0xBB38;       // mctl_dmp
constexpr unsigned long MCTL_RESET_DMP = 0xBB3A;     // mctl_modem
constexpr unsigned long MCTL_FAX_ORIGINATE = 0xBB40; // mctl_modem

constexpr std::uint32_t MCTL_DDM_V110 = 0x1;
constexpr std::uint32_t MCTL_DDM_8BIT = 0x2;
constexpr std::uint32_t MCTL_DDM_7BIT = 0x4;

// Generic HDLC network interfaces ("hdlc%d"): SIOCWANDEV settings on a socket, in the
// interface request's data.
struct hdlc_settings {
    std::uint32_t type; // HDLC_GET_IFACE or the protocol to set
    std::uint32_t size; // of the block
    void* block;
};

constexpr std::uint32_t HDLC_GET_IFACE = 0x0001;  // 128-byte block, word 3 the TDM channel
constexpr std::uint32_t HDLC_PROTO_HDLC = 0x2000; // raw HDLC, two 16-bit zeros
constexpr std::uint32_t HDLC_PROTO_PPP = 0x2001;  // PPP, a 4-byte block of zeros
constexpr std::uint32_t HDLC_IFACE_BLOCK_SIZE = 128;

} // namespace board
