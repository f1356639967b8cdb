// The translation of a slot's DSP and RTP events into the controller's signals, each reported
// for the slot, so it carries the slot's number. The slot types that own a channel of the tone
// DSP, the voice DSP or the RTP driver hand their events here.
#pragma once

#include "board/Requests.h"
#include "hardware/DSProcReceiver.h"
#include "hardware/TonecReceiver.h"

#include <cstdint>

class Slot;

// The leading words of the RTP driver's event record, the part that is translated.
struct rtp_event {
    std::int32_t type; // 1: a PD event
    std::int32_t value;
    std::int32_t timeout;
};

namespace SlotEvents {

// A detected tone: a DTMF digit, a fax tone or an IVA code (`tonec`).
void processTonecEvent(Slot& slot, Hardware::TonecReceiver::Params const& params);
// The DTMF string has been sent (`tonec` dtmfDone).
void processToneGenEvent(Slot& slot);
void processVADEvent(Slot& slot, Hardware::DSProcVADEvent const& event);
// A tone filter's tone came or went (`tonec` tone-presence).
void processToneFltEvent(Slot& slot, board::dsproc_tone_event const* event);
// Voice activity (`vad`) and selective call (`selcal`) flags.
void processFlagsEvent(Slot& slot, board::dsproc_flags_event const* event);
void processBSSEvent(Slot& slot, board::dsproc_bss_event const* event);
void processSDEvent(Slot& slot, Hardware::DSProcSDEvent const& event);
// Only the PD event is reported; the other types are dropped.
void processRtpEvent(Slot& slot, rtp_event const& event);

} // namespace SlotEvents
