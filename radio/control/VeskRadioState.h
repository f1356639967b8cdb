// The state of one radio channel as its control keeps it and as the two sides merge it:
// `command` tells whether it stands for one packet's command or report, or for a whole state.
#pragma once

#include <netinet/in.h>

#include <cstdint>

struct VeskRadioState {
    int command = 0; // packet type, or at or below 0 for a whole state
    int prio = 15;   // a lower number wins
    int ptt = 0;
    in_addr ip{};           // session that transmits
    std::uint32_t ssrc = 0; // of that session
    char cid[256] = {};     // selective-call caller ID, always zero-ended
    int bss = 0;
    int vad_rx = 0;
    int vad_tx = 0;
    int sql = 0;
    int sh = 0;
    int pwr = 0;
    int rv = 0;
    int resv = 0;
    int selcall = 0;
    int li = 0;
    int remote_no = 0;
    int remote_ch = 0;
    int freq_channel = 0;
    float frequency = 0.0f;
    int squelshe = -1; // -1: unset
    int rte = -1;
    int standby_state_channel = -1;
    int standby_group = -1;
    int standby_state_receiver = -1;
    float bss_val = 0.0f;
    in_addr session_addr{}; // sender of a received packet
    std::uint32_t session_ssrc = 0;
};

// The push-to-talk commands: GW_FLAG, GW_FLAG_PTT, GW_SEL_CALL, WM_FLAG, WM_TRANS and
// WM_SEL_CALL_TRANS.
bool isPTTCommand(int command);
// A whole state, whose merge copies every field.
bool isDefaultInitCommand(int command);
