/*
 * Turns raw records from the voice DSP and the RTP driver into LGCP messages for the controller.
 * Each handler builds one message on its own stack, fills it from the record and hands it to one
 * of the slot's event methods or straight to SendSignal. Records with nothing usable in them are
 * dropped, and no state is carried from one event to the next.
 */
#include "server/SlotEvents.h"

#include "server/Slot.h"

#include <cstdio>
#include <iostream>

namespace {

// Tone codes: fax tones, DTMF digits, and IVA codes in the bits above the lowest eight.
constexpr std::int32_t cedCode = 17;
constexpr std::int32_t cngCode = 18;
constexpr std::int32_t lastDtmfCode = 127;
constexpr int ivaShift = 8;
constexpr std::int32_t firstIvaCode = 1;
constexpr std::int32_t lastIvaCode = 20;
constexpr std::int32_t ivaRingoff = 21;

// Flags of the voice DSP.
constexpr std::uint32_t vadRxFlag = 0x20000000;
constexpr std::uint32_t vadTxFlag = 0x40000000;
constexpr std::uint32_t selcalFlag = 0x80000000;

constexpr std::int32_t pdEvent = 1;

// The score's text is held to 30 characters.
constexpr std::size_t scoreBuffer = 31;

// The event for a tone code; false for a code outside the table.
bool tonecCode(std::int32_t code, LGCP::TonecCode& event) {
    // Both fax codes also lie within 0 to 127, so they must be tested before the DTMF branch, or
    // 17 would go out as a DTMF code.
    if (code == cedCode) {
        event.select_ced();
    } else if (code == cngCode) {
        event.select_cng();
    } else if (code >= 0 && code <= lastDtmfCode) {
        event.select_dtmf(static_cast<unsigned int>(code));
    } else {
        // Negative codes become -1 instead of being shifted, and so fail both tests below. 0x0500
        // shifts to 5, an IVA code; 0x1500 shifts to 21, the ringoff; 200 is past the DTMF range
        // but shifts to 0 and is refused.
        std::int32_t const iva = code < 0 ? -1 : code >> ivaShift;
        if (iva >= firstIvaCode && iva <= lastIvaCode)
            event.select_iva().select_code(static_cast<unsigned int>(iva));
        else if (iva == ivaRingoff)
            event.select_iva().select_ringoff();
        else
            return false;
    }
    return true;
}

} // namespace

void Slot::processTonecEvent(Hardware::TonecReceiver::Params const& params) {
    LGCP::TonecEvent event;
    event.set_timestamp(static_cast<std::int32_t>(params.timestamp));
    if (!tonecCode(params.code, event.set_event())) {
        std::cerr << "bad DTMF code, ignored." << std::endl;
        return;
    }
    OnTonecEvent(event);
}

void Slot::processToneGenEvent() {
    LGCP::TonecEvent event;
    event.set_timestamp(0);
    event.set_event().select_dtmfDone();
    OnTonecEvent(event);
}

void Slot::processVADEvent(Hardware::DSProcVADEvent const& event) {
    LGCP::VADEvent vad;
    // A negative value leaves its direction out of the message, which is different from reporting
    // false; with both left out there is nothing to send.
    if (event.vad_rx >= 0)
        vad.set_vad_rx(event.vad_rx != 0);
    if (event.vad_tx >= 0)
        vad.set_vad_tx(event.vad_tx != 0);
    if (!vad.vad_rx_isPresent() && !vad.vad_tx_isPresent()) {
        std::cerr << "bad VAD event, ignored." << std::endl;
        return;
    }
    OnVADEvent(vad);
}

void Slot::processToneFltEvent(board::dsproc_tone_event const* event) {
    LGCP::TonecEvent tone;
    tone.set_timestamp(0);
    LGCP::TonePresence& presence = tone.set_event().select_tone_presence();
    presence.set_freq(static_cast<int>(event->frequency));
    presence.set_presence(event->present != 0);
    OnTonecEvent(tone);
}

void Slot::processFlagsEvent(board::dsproc_flags_event const* event) {
    // The mask tells which flags the record reports, the flags word their values. A mask of
    // 0x60000000 with flags 0x20000000 gives vad_rx true and vad_tx false; with a mask of
    // 0x20000000, vad_tx stays absent.
    if ((event->mask & (vadRxFlag | vadTxFlag)) != 0) {
        LGCP::VADEvent vad;
        if ((event->mask & vadRxFlag) != 0)
            vad.set_vad_rx((event->flags & vadRxFlag) != 0);
        if ((event->mask & vadTxFlag) != 0)
            vad.set_vad_tx((event->flags & vadTxFlag) != 0);
        OnVADEvent(vad);
    }
    // Not an alternative to the branch above: one record may report both, and then two messages go
    // out.
    if ((event->mask & selcalFlag) != 0) {
        LGCP::SelcalEvent selcal;
        selcal.set_in_progress((event->flags & selcalFlag) != 0);
        SendSignal(LGCP::Signal(LGCP::Signal::selcal::id_, selcal));
    }
}

void Slot::processBSSEvent(board::dsproc_bss_event const* event) {
    char score[scoreBuffer];
    // Always six decimals, so 0.5 becomes "0.500000". A longer text is cut at 30 characters and
    // still terminated.
    std::snprintf(score, sizeof score, "%4.6f", static_cast<double>(event->score));
    LGCP::BSSEvent bss;
    bss.set_score(score);
    SendSignal(LGCP::Signal(LGCP::Signal::bss::id_, bss));
}

void Slot::processSDEvent(Hardware::DSProcSDEvent const& event) {
    if (event.sd_rx < 0) {
        std::cerr << "bad SD event, ignored." << std::endl;
        return;
    }
    LGCP::SDEvent sd;
    sd.set_sd_rx(event.sd_rx != 0);
    OnSDEvent(sd);
}

void Slot::processRtpEvent(rtp_event const& event) {
    if (event.type != pdEvent)
        return;
    LGCP::RtpEvent rtp;
    LGCP::RtpPDEvent& pd = rtp.select_pd();
    pd.set_value(event.value);
    pd.set_timeout(event.timeout);
    OnRtpEvent(rtp);
}
