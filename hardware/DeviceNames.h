// Node paths of the board's character devices, and text forms for the RTP drivers' codes and
// records.
#pragma once

#include <iosfwd>

char const* GetVoiceDevName();
char const* GetMixerDevName();
char const* GetDTMFDevName();
char const* GetDSPDevName();
char const* GetRtpDevName();
char const* GetRtpExtDevName();
char const* GetModemDevName();
char const* GetMaintenance();
char const* GetSpiTdmDevName();
// The devices of the board services themselves.
char const* GetHalDevName();
char const* GetMccDevName();
char const* GetCasDevName();

// The name of a codec number; "invalid" outside the table.
char const* GetCodecAsStr(int codec);

// The text of an RTP library error code. Unknown codes share one static buffer, which the
// next unknown code overwrites.
char const* RTPStrError(int code);

// errno at construction with the RTP code of the failed call; prints the system text only.
struct RtpErr {
    explicit RtpErr(int code);
    void Put(std::ostream& os) const;

    int error;
    int code;
};

std::ostream& operator<<(std::ostream& os, RtpErr const& err);

// A channel of the RTP driver.
struct rtp_channel_info {
    int tdm;
    int dev_no;
    int chn;
};

std::ostream& operator<<(std::ostream& os, rtp_channel_info const& info);

namespace board {
struct rtp_connection_params;
struct rtp_attach_session_params;

// Several lines each, every line opened by two blanks.
std::ostream& operator<<(std::ostream& os, rtp_connection_params const& params);
std::ostream& operator<<(std::ostream& os, rtp_attach_session_params const& params);
} // namespace board
