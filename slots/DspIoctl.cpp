/*
 * Turns one ioctl request into one call on the tone or voice receiver, picked by the selected
 * alternative. The caller's list is checked first, so an alternative with a case here is still
 * turned down for a slot type that does not name it. The answer has three values: none when
 * nothing was done, otherwise true or the receiver's own verdict.
 */
#include "slots/DspIoctl.h"

#include <algorithm>

std::optional<bool> DspIoctl(LGCP::IoctlParams const& params, std::initializer_list<int> served,
                             Hardware::TonecReceiver& tone, Hardware::DSProcReceiver& voice) {
    using P = LGCP::IoctlParams;
    int const selection = params.currentSelection();
    if (std::find(served.begin(), served.end(), selection) == served.end())
        return std::nullopt;
    switch (selection) {
    case P::echoSuppressor::id_:
        return tone.echoCancel(params.get_echoSuppressor());
    case P::dtmf_enable::id_:
        return tone.enableDTMF(params.get_dtmf_enable());
    case P::dtmf_reject_enable::id_:
        return tone.enableDTMFReject(params.get_dtmf_reject_enable());
    case P::activateWaitTone::id_:
        // No result is taken from this call, nor in the other cases that end in a plain true:
        // there, true says only that the call was made.
        tone.activateAudibleCall();
        return true;
    case P::deactivateWaitTone::id_:
        tone.cancelAudibleCall();
        return true;
    case P::translateDTMF::id_:
        tone.translateDTMF(params.get_translateDTMF());
        return true;
    case P::dtmf_params::id_:
        return tone.configureDTMF(params.get_dtmf_params());
    case P::selcal::id_:
        tone.translateSelcal(params.get_selcal());
        return true;
    case P::vad_enable::id_:
        return voice.enableVAD(params.get_vad_enable());
    case P::vad_disable::id_:
        return voice.disableVAD();
    case P::vad_params::id_:
        return voice.configureVAD(params.get_vad_params());
    case P::sd_enable::id_:
        return voice.enableSD(params.get_sd_enable());
    case P::sd_disable::id_:
        return voice.disableSD();
    case P::sd_params::id_:
        return voice.configureSD();
    // The receiver refuses values its record cannot hold.
    case P::rx_gain::id_:
        return voice.configureRxGain(params.get_rx_gain().get_gainDB().getValue());
    case P::tone_filter::id_: {
        LGCP::ToneFilter const& filter = params.get_tone_filter();
        return voice.configureToneFilter(filter.get_freq().getValue(), filter.get_enable(),
                                         filter.get_duration_th_msec().getValue(),
                                         filter.get_det_level_dB().getValue());
    }
    // Reached by an alternative that is in `served` but has no case above; the caller gets the
    // same answer as for an unlisted one.
    default:
        return std::nullopt;
    }
}
