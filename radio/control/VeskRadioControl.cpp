#include "radio/control/VeskRadioControl.h"

#include "messages/term/TERM.h"
#include "radio/control/sig_proto.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string floatText(float value) {
    char text[256];
    std::snprintf(text, sizeof text, "%4.6f", static_cast<double>(value));
    return text;
}

float textFloat(ASN1::IA5String const& text) {
    return static_cast<float>(std::atof(text.c_str()));
}

std::string addressText(in_addr address) {
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

// Only a dotted IPv4 address is taken; anything else would name a wrong sender.
bool textAddress(ASN1::IA5String const& text, in_addr& address) {
    return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

TERM::RadioFlags flagsOf(VeskRadioState const& s) {
    TERM::RadioFlags flags;
    flags.set_prio(s.prio);
    flags.set_ptt(s.ptt != 0);
    flags.set_bss(s.bss != 0);
    flags.set_vad_rx(s.vad_rx != 0);
    flags.set_vad_tx(s.vad_tx != 0);
    flags.set_sql(s.sql != 0);
    flags.set_sh(s.sh != 0);
    flags.set_pwr(s.pwr != 0);
    flags.set_rv(s.rv != 0);
    flags.set_resv(s.resv != 0);
    flags.set_selcall(static_cast<unsigned>(s.selcall));
    flags.set_li(static_cast<unsigned>(s.li));
    return flags;
}

TERM::RadioFrequency freqOf(VeskRadioState const& s) {
    TERM::RadioFrequency freq;
    freq.set_channel(s.freq_channel);
    freq.set_frequency(floatText(s.frequency));
    return freq;
}

TERM::RadioRemote remoteOf(VeskRadioState const& s) {
    TERM::RadioRemote remote;
    remote.set_no(static_cast<unsigned>(s.remote_no));
    remote.set_ch(static_cast<unsigned>(s.remote_ch));
    return remote;
}

TERM::RadioSquelshe::NamedNumber squelsheOf(VeskRadioState const& s) {
    return TERM::RadioSquelshe::NamedNumber(s.squelshe);
}

TERM::RadioRTE::NamedNumber rteOf(VeskRadioState const& s) {
    return TERM::RadioRTE::NamedNumber(s.rte);
}

TERM::RadioStandby::NamedNumber standby(int state) {
    return TERM::RadioStandby::NamedNumber(state);
}

// The commands that name a transmitting session: flags, ip and ssrc, and a caller ID where
// the command has one.
template <class Command>
void encodeTransmitter(VeskRadioState const& s, Command& command) {
    command.set_flags(flagsOf(s));
    command.set_ip(addressText(s.ip));
    command.set_ssrc(s.ssrc);
}

template <class Command>
void encodeSelCall(VeskRadioState const& s, Command& command) {
    encodeTransmitter(s, command);
    // A caller ID holds at most 255 characters, even in a state whose zero byte is missing.
    command.set_cid(std::string(s.cid, strnlen(s.cid, sizeof s.cid - 1)));
}

void encodeParams(VeskRadioState const& s, TERM::RadioModifierParams& params) {
    switch (s.command) {
    case GW_FLAG:
        params.select_gw_set_flags().set_flags(flagsOf(s));
        break;
    case GW_ADJUST_CHAN:
        params.select_gw_set_freq().set_freq(freqOf(s));
        break;
    case GW_FLAG_PTT:
        params.select_gw_set_ptt().set_flags(flagsOf(s));
        break;
    case GW_FLAG_BSS:
        params.select_gw_set_bss().set_flags(flagsOf(s));
        break;
    case GW_FLAG_RV:
        params.select_gw_set_rv().set_flags(flagsOf(s));
        break;
    case GW_FLAG_SH:
        params.select_gw_set_sh().set_flags(flagsOf(s));
        break;
    case GW_FLAG_PW:
        params.select_gw_set_pwr().set_flags(flagsOf(s));
        break;
    case GW_FLAG_RS:
        params.select_gw_set_resv().set_flags(flagsOf(s));
        break;
    case GW_SEL_CALL:
        encodeSelCall(s, params.select_gw_set_selcall());
        break;
    case GW_SELECT_RC_CHAN:
        params.select_gw_set_remote().set_remote(remoteOf(s));
        break;
    case GW_ADJUST_SQUELSHE:
        params.select_gw_set_squelshe().set_squelshe(squelsheOf(s));
        break;
    case GW_ADJUST_RTE:
        params.select_gw_set_rte().set_rte(rteOf(s));
        break;
    case GW_ADJUST_STANDBY:
        params.select_gw_set_standby().set_state(standby(s.standby_state_channel));
        break;
    case WM_FLAG:
        params.select_wm_flags().set_flags(flagsOf(s));
        break;
    case WM_TRANS:
        encodeTransmitter(s, params.select_wm_trans());
        break;
    case WM_RADIO_QUALITY:
        params.select_wm_quality().set_bss_val(floatText(s.bss_val));
        break;
    case WM_CHAN: {
        auto& chan = params.select_wm_chan();
        chan.set_freq(freqOf(s));
        chan.set_squelshe(squelsheOf(s));
        chan.set_rte(rteOf(s));
        break;
    }
    case WM_SEL_CALL_TRANS:
        encodeSelCall(s, params.select_wm_selcall());
        break;
    case WM_SELECT_RC_CHAN:
        params.select_wm_remote().set_remote(remoteOf(s));
        break;
    case WM_STANDBY: {
        auto& state = params.select_wm_standby();
        state.set_state_channel(standby(s.standby_state_channel));
        state.set_group(static_cast<unsigned>(s.standby_group));
        state.set_state_receiver(standby(s.standby_state_receiver));
        break;
    }
    default:
        break; // only packets that unpacked are encoded, so there is no other command
    }
}

void decodeFlags(TERM::RadioFlags const& flags, VeskRadioState& s) {
    s.prio = flags.get_prio().getValue();
    s.ptt = flags.get_ptt() ? 1 : 0;
    s.bss = flags.get_bss() ? 1 : 0;
    s.vad_rx = flags.get_vad_rx() ? 1 : 0;
    s.vad_tx = flags.get_vad_tx() ? 1 : 0;
    s.sql = flags.get_sql() ? 1 : 0;
    s.sh = flags.get_sh() ? 1 : 0;
    s.pwr = flags.get_pwr() ? 1 : 0;
    s.rv = flags.get_rv() ? 1 : 0;
    s.resv = flags.get_resv() ? 1 : 0;
    s.li = static_cast<int>(flags.get_li().getValue());
    s.selcall = static_cast<int>(flags.get_selcall().getValue());
}

void decodeFreq(TERM::RadioFrequency const& freq, VeskRadioState& s) {
    s.freq_channel = freq.get_channel().getValue();
    s.frequency = textFloat(freq.get_frequency());
}

void decodeRemote(TERM::RadioRemote const& remote, VeskRadioState& s) {
    s.remote_no = static_cast<int>(remote.get_no().getValue());
    s.remote_ch = static_cast<int>(remote.get_ch().getValue());
}

template <class Command>
bool decodeTransmitter(Command const& command, VeskRadioState& s) {
    decodeFlags(command.get_flags(), s);
    s.ssrc = command.get_ssrc().getValue();
    return textAddress(command.get_ip(), s.ip);
}

template <class Command>
bool decodeSelCall(Command const& command, VeskRadioState& s) {
    std::memset(s.cid, 0, sizeof s.cid);
    std::strncpy(s.cid, command.get_cid().c_str(), sizeof s.cid - 1);
    return decodeTransmitter(command, s);
}

// The packet type of each alternative of the modifier's params, in their order.
int const commandOfParams[] = {
    GW_FLAG,           GW_ADJUST_CHAN,    GW_FLAG_PTT,        GW_FLAG_BSS,
    GW_FLAG_SH,        GW_FLAG_PW,        GW_FLAG_RV,         GW_FLAG_RS,
    GW_SEL_CALL,       GW_SELECT_RC_CHAN, GW_ADJUST_SQUELSHE, GW_ADJUST_RTE,
    GW_ADJUST_STANDBY, WM_FLAG,           WM_TRANS,           WM_RADIO_QUALITY,
    WM_CHAN,           WM_SEL_CALL_TRANS, WM_SELECT_RC_CHAN,  WM_STANDBY};

// False for an alternative this system does not know or an address it cannot take.
bool decodeParams(TERM::RadioModifierParams const& params, VeskRadioState& s) {
    using P = TERM::RadioModifierParams;
    switch (params.currentSelection()) {
    case P::gw_set_flags::id_:
        decodeFlags(params.get_gw_set_flags().get_flags(), s);
        return true;
    case P::gw_set_freq::id_:
        decodeFreq(params.get_gw_set_freq().get_freq(), s);
        return true;
    case P::gw_set_ptt::id_:
        decodeFlags(params.get_gw_set_ptt().get_flags(), s);
        return true;
    case P::gw_set_bss::id_:
        decodeFlags(params.get_gw_set_bss().get_flags(), s);
        return true;
    case P::gw_set_sh::id_:
        decodeFlags(params.get_gw_set_sh().get_flags(), s);
        return true;
    case P::gw_set_pwr::id_:
        decodeFlags(params.get_gw_set_pwr().get_flags(), s);
        return true;
    case P::gw_set_rv::id_:
        decodeFlags(params.get_gw_set_rv().get_flags(), s);
        return true;
    case P::gw_set_resv::id_:
        decodeFlags(params.get_gw_set_resv().get_flags(), s);
        return true;
    case P::gw_set_selcall::id_:
        return decodeSelCall(params.get_gw_set_selcall(), s);
    case P::gw_set_remote::id_:
        decodeRemote(params.get_gw_set_remote().get_remote(), s);
        return true;
    case P::gw_set_squelshe::id_:
        s.squelshe = params.get_gw_set_squelshe().get_squelshe().asInt();
        return true;
    case P::gw_set_rte::id_:
        s.rte = params.get_gw_set_rte().get_rte().asInt();
        return true;
    case P::gw_set_standby::id_:
        s.standby_state_channel = params.get_gw_set_standby().get_state().asInt();
        return true;
    case P::wm_flags::id_:
        decodeFlags(params.get_wm_flags().get_flags(), s);
        return true;
    case P::wm_trans::id_:
        return decodeTransmitter(params.get_wm_trans(), s);
    case P::wm_quality::id_:
        s.bss_val = textFloat(params.get_wm_quality().get_bss_val());
        return true;
    case P::wm_chan::id_: {
        auto const& chan = params.get_wm_chan();
        decodeFreq(chan.get_freq(), s);
        s.rte = chan.get_rte().asInt();
        s.squelshe = chan.get_squelshe().asInt();
        return true;
    }
    case P::wm_selcall::id_:
        return decodeSelCall(params.get_wm_selcall(), s);
    case P::wm_remote::id_:
        decodeRemote(params.get_wm_remote().get_remote(), s);
        return true;
    case P::wm_standby::id_: {
        auto const& state = params.get_wm_standby();
        s.standby_state_channel = state.get_state_channel().asInt();
        s.standby_group = static_cast<int>(state.get_group().getValue());
        s.standby_state_receiver = state.get_state_receiver().asInt();
        return true;
    }
    default:
        return false;
    }
}

} // namespace

int VeskRadioControl::EncodeStatusASN(VeskRadioState const& s, TERM::RtpRadioRequest& request) {
    auto& status = request.set_status().select_vesk();
    status.set_flags(flagsOf(s));
    status.set_freq(freqOf(s));
    status.set_remote(remoteOf(s));
    status.set_squelshe(squelsheOf(s));
    status.set_rte(rteOf(s));
    status.set_standby_state_channel(standby(s.standby_state_channel));
    status.set_standby_group(static_cast<unsigned>(s.standby_group));
    status.set_standby_state_receiver(standby(s.standby_state_receiver));
    return 0;
}

int VeskRadioControl::EncodeASN(VeskRadioState const& chan, VeskRadioState const& packet,
                                TERM::RtpRadioRequest& request) {
    EncodeStatusASN(chan, request);
    auto& modifier = request.set_request().select_vesk();
    modifier.set_addr().set_session_addr(addressText(packet.session_addr));
    modifier.set_addr().set_session_ssrc(packet.session_ssrc);
    encodeParams(packet, modifier.set_params());
    return 0;
}

int VeskRadioControl::DecodeASN(TERM::VeskRadioModifier const& modifier, VeskRadioState& state) {
    // Decoded on a copy, so that a refused message leaves the state as it was.
    VeskRadioState s = state;
    s.command = 0;
    if (!textAddress(modifier.get_addr().get_session_addr(), s.session_addr))
        return -1;
    s.session_ssrc = modifier.get_addr().get_session_ssrc().getValue();
    auto const& params = modifier.get_params();
    if (!decodeParams(params, s))
        return -1;
    s.command = commandOfParams[params.currentSelection()];
    state = s;
    return 0;
}

int VeskRadioControl::DecodeASN(TERM::VeskRadioStatus const& status, VeskRadioState& s) {
    s.command = 0;
    decodeFlags(status.get_flags(), s);
    decodeFreq(status.get_freq(), s);
    s.rte = status.get_rte().asInt();
    s.squelshe = status.get_squelshe().asInt();
    decodeRemote(status.get_remote(), s);
    s.standby_state_channel = status.get_standby_state_channel().asInt();
    s.standby_group = static_cast<int>(status.get_standby_group().getValue());
    s.standby_state_receiver = status.get_standby_state_receiver().asInt();
    return 0;
}
