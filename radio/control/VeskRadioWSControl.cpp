#include "radio/control/VeskRadioWSControl.h"

int VeskRadioWSControl::PutProtoFromRadioToChan(VeskRadioState const& state) {
    CopyFields(state, chanState, GWCommandFields(state.command));
    return MergeResult(state.command);
}

int VeskRadioWSControl::PutProtoFromChanToRadio(VeskRadioState const& state) {
    radioState.ip = state.session_addr;
    radioState.ssrc = state.session_ssrc;
    unsigned fields = WMReportFields(state.command);
    if (isDefaultInitCommand(state.command) || state.command == WM_SEL_CALL_TRANS)
        fields |= Transmitter;
    CopyFields(state, radioState, fields);
    return MergeResult(state.command);
}

int VeskRadioWSControl::EncodeProto(VeskRadioState const& s, sig_proto& packet) {
    EncodeHeader(s, packet);
    auto byte = [](int value) { return static_cast<unsigned char>(value); };
    switch (s.command) {
    case GW_FLAG:
    case GW_FLAG_PTT:
    case GW_FLAG_BSS:
    case GW_FLAG_RV:
    case GW_FLAG_SH:
    case GW_FLAG_PW:
    case GW_FLAG_RS:
        return 0;
    case GW_ADJUST_CHAN:
        sig_proto_set_gw_adjust_chan(&packet, static_cast<unsigned>(s.freq_channel), s.frequency);
        return 0;
    case GW_SEL_CALL:
        sig_proto_set_gw_selcall(&packet, s.cid, CallerIDLength(s));
        return 0;
    case GW_SELECT_RC_CHAN:
        sig_proto_set_gw_select_rc_chan(&packet, byte(s.remote_no), byte(s.remote_ch));
        return 0;
    case GW_ADJUST_SQUELSHE:
        sig_proto_set_gw_adjust_squelsh(&packet, byte(s.squelshe));
        return 0;
    case GW_ADJUST_RTE:
        sig_proto_set_gw_adjust_rte(&packet, byte(s.rte));
        return 0;
    case GW_ADJUST_STANDBY:
        sig_proto_set_gw_adjust_standby(&packet, byte(s.standby_state_channel));
        return 0;
    default:
        return -1;
    }
}
