#include "radio/control/VeskRadioGWControl.h"

int VeskRadioGWControl::PutProtoFromRadioToChan(VeskRadioState const& state) {
    unsigned fields = WMReportFields(state.command);
    if (isDefaultInitCommand(state.command) || state.command == WM_TRANS ||
        state.command == WM_SEL_CALL_TRANS)
        fields |= Transmitter;
    CopyFields(state, chanState, fields);
    return MergeResult(state.command);
}

int VeskRadioGWControl::PutProtoFromChanToRadio(VeskRadioState const& state) {
    radioState.ip = state.session_addr;
    radioState.ssrc = state.session_ssrc;
    CopyFields(state, radioState, GWCommandFields(state.command));
    return MergeResult(state.command);
}

bool VeskRadioGWControl::AccessFormChanToRadio(VeskRadioState const& state) {
    if (chanState.ptt == 0)
        return true;
    if (isPTTCommand(state.command) && state.prio < chanState.prio && state.ptt != 0)
        return true;
    return state.session_addr.s_addr == chanState.ip.s_addr;
}

int VeskRadioGWControl::EncodeProto(VeskRadioState const& s, sig_proto& packet) {
    EncodeHeader(s, packet);
    // One-byte fields take the low 8 bits, so an unset -1 travels as 255.
    auto byte = [](int value) { return static_cast<unsigned char>(value); };
    switch (s.command) {
    case WM_FLAG:
        return 0;
    case WM_TRANS:
        sig_proto_set_wm_transmite(&packet, s.ip, s.ssrc);
        return 0;
    case WM_RADIO_QUALITY:
        sig_proto_set_wm_radio_quality(&packet, s.bss_val);
        return 0;
    case WM_CHAN:
        sig_proto_set_wm_chan(&packet, static_cast<unsigned>(s.freq_channel), s.frequency,
                              byte(s.squelshe), byte(s.rte));
        return 0;
    case WM_SEL_CALL_TRANS:
        sig_proto_set_wm_selcall_transmite(&packet, s.ip, s.ssrc, s.cid, CallerIDLength(s));
        return 0;
    case WM_SELECT_RC_CHAN:
        sig_proto_set_wm_select_rc_chan(&packet, byte(s.remote_no), byte(s.remote_ch));
        return 0;
    case WM_STANDBY:
        sig_proto_set_wm_standby(&packet, byte(s.standby_state_channel), byte(s.standby_group),
                                 byte(s.standby_state_receiver));
        return 0;
    default:
        return -1;
    }
}

int VeskRadioGWControl::SendRadioStatus(std::uint32_t now) {
    VeskRadioState const& s = chanState;
    int const groupA = s.ptt == 0 ? WM_FLAG : (s.cid[0] != 0 ? WM_SEL_CALL_TRANS : WM_TRANS);
    struct {
        bool due;
        int command;
    } const groups[StatusGroups] = {
        {true, groupA},
        {s.freq_channel >= 0 && s.frequency >= 0.0f, WM_CHAN},
        {s.remote_no >= 0 && s.remote_ch >= 0, WM_SELECT_RC_CHAN},
        {s.standby_state_channel >= 0 && s.standby_group >= 0 && s.standby_state_receiver >= 0,
         WM_STANDBY},
    };
    for (int group = GroupA; group < StatusGroups; ++group) {
        if (!groups[group].due || Elapsed(now, lastSent[group]) <= 999)
            continue;
        chanState.command = groups[group].command;
        sig_proto packet;
        if (EncodeProto(chanState, packet) == 0) {
            SendProtoToChan(packet);
            lastSent[group] = now;
        }
    }
    return 0;
}
