/*
 * Supplies the fixed device paths that the hardware services pass to open, and turns codec
 * numbers, RTP codes and RTP records into text. The path functions and both lookups return
 * pointers to static storage, so a caller has nothing to free. The stream operators write straight
 * to the caller's stream and leave it in decimal, except the one for RtpErr, which goes through
 * Put and does not touch the number base.
 */
#include "hardware/DeviceNames.h"

#include "board/Requests.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>

char const* GetVoiceDevName() {
    return "/dev/voice";
}
char const* GetMixerDevName() {
    return "/dev/mixer";
}
char const* GetDTMFDevName() {
    return "/dev/dtmf";
}
char const* GetDSPDevName() {
    return "/dev/dsp";
}
char const* GetRtpDevName() {
    return "/dev/rtp";
}
char const* GetRtpExtDevName() {
    return "/dev/rtp_ext";
}
char const* GetModemDevName() {
    return "/dev/mctl";
}
char const* GetMaintenance() {
    return "/dev/maintenance";
}
char const* GetSpiTdmDevName() {
    return "/dev/spi_tdm";
}
char const* GetHalDevName() {
    return "/dev/hal";
}
char const* GetMccDevName() {
    return "/dev/mcc/ctl";
}
char const* GetCasDevName() {
    return "/dev/e1-cas";
}

char const* GetCodecAsStr(int codec) {
    static char const* const names[] = {"unknown",  "g711",     "g723",     "g729", "tonec",
                                        "g711-rtp", "g729-rtp", "g723-rtp", "conf"};
    // The bound comes from the table itself, so a name added at the end is covered without a
    // change here. The position is the codec number: 3 gives "g729", 8 gives "conf", and 9 or -1
    // gives "invalid". Inserting a name in the middle would shift the later codecs.
    if (codec < 0 || codec >= static_cast<int>(sizeof names / sizeof names[0]))
        return "invalid";
    return names[codec];
}

char const* RTPStrError(int code) {
    struct Entry {
        int code;
        char const* text;
    };
    // The search compares codes one by one, so the order of the entries is free and gaps do no
    // harm. 0x300010D has no entry, for example, and comes out as "Unknown RTP Error 50331917".
    static Entry const entries[] = {
        {0, "No error"},
        {0x3000002, "Parameter out of range"},
        {0x3000004, "Memory allocation failed"},
        {0x3000008, "Allocated buffer too small"},
        {0x3000101, "Maximum number of contexts exceeded"},
        {0x3000102, "Context destroyed or never created"},
        {0x3000103, "Socket not open for reading or writing"},
        {0x3000104, "Can't obtain a new socket"},
        {0x3000105, "Can't bind socket"},
        {0x3000106, "Unable to set socket option"},
        {0x3000107, "Unable to write to socket"},
        {0x3000108, "Unable to read from socket"},
        {0x3000109, "Socket does not belong to session"},
        {0x300010A, "Change not allowed during open session"},
        {0x300010B, "Invalid address specified"},
        {0x300010C, "Invalid port specified"},
        {0x300010E, "Unable to close session"},
        {0x300010F, "No such membership info"},
        {0x3000110, "Invalid rtpprofile specified"},
        {0x3000111, "no data to receive at socket"},
        {0x3000112, "Packet looped back"},
        {0x3000113, "CSRC list not yet set"},
        {0x3000114, "2 CSRCs on list have same SSRC"},
        {0x3000115, "Packet has incorrect format"},
        {0x3000116, "Person not session member"},
        {0x3000117, "Person data protected"},
        {0x3000118, "No such sender in current session"},
        {0x3000119, "No such SDES field"},
        {0x300011A, "Encryption / decryption function not set"},
        {0x300011B, "Packet was unsuccessfully decrypted"},
        {0x300011C, "End of iterating list"},
        {0x300011D, "Not allowed to recurse"},
        {0x300011E, "SSRC in use"},
        {0x300011F, "Couldn't get socket name"},
        {0x3000120, "No such contributor"},
        {0x3000121, "CSRC list full"},
        {0x3000122, "Don't send this packet now"},
    };
    for (Entry const& entry : entries) {
        if (entry.code == code)
            return entry.text;
    }
    // Static because the pointer outlives the call. The longest text, 18 characters and an
    // 11-character negative number, fits well within 64 bytes. Threads that ask for unknown codes
    // at the same time would share this buffer.
    static char unknown[64];
    std::snprintf(unknown, sizeof unknown, "Unknown RTP Error %d", code);
    return unknown;
}

// Reads errno at this moment, so the object has to be built directly after the failed call, before
// logging or another library call can change it.
RtpErr::RtpErr(int code) : error(errno), code(code) {}

void RtpErr::Put(std::ostream& os) const {
    os << std::strerror(error);
}

std::ostream& operator<<(std::ostream& os, RtpErr const& err) {
    err.Put(os);
    return os;
}

// The decimal base is set first because the stream may still be in hexadecimal from an earlier
// line.
std::ostream& operator<<(std::ostream& os, rtp_channel_info const& info) {
    return os << "rtp_channel_info {" << std::dec << " tdm=" << info.tdm
              << " dev_no=" << info.dev_no << " chn=" << info.chn << " }";
}

namespace board {

std::ostream& operator<<(std::ostream& os, rtp_connection_params const& params) {
    return os << std::dec
              << "  rtp_connection_params\n  {\n   packet_factor = " << params.packet_factor
              << "\n   rx_pt = " << params.rx_pt << "\n   tx_pt = " << params.tx_pt
              << "\n   ssrc = " << params.ssrc << "\n  }\n";
}

std::ostream& operator<<(std::ostream& os, rtp_attach_session_params const& params) {
    return os << std::dec << "  rtp_attach_session_params\n  {\n   fd_rtp = " << params.fd_rtp
              << "\n   pid_rtp = " << params.pid_rtp << "\n  }\n";
}

} // namespace board
