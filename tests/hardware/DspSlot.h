// A slot type with a channel on both DSPs, for the tests and the fuzz targets of the DSP
// receivers and of the translation of their events.
#pragma once

#include "hardware/DSProcReceiver.h"
#include "hardware/TonecReceiver.h"
#include "server/Slot.h"
#include "server/SlotEvents.h"
#include "server/SlotFactory.h"

#include <memory>

namespace DspTest {

using Hardware::DSProcReceiver;
using Hardware::TonecReceiver;

struct ToneService : Hardware::TonecReceiverService {};
struct VoiceService : Hardware::DSProcReceiverService {};

// A slot with a channel on both DSPs, as the RTP slot has: it takes the DSP device requests and
// hands the DSPs' events to the translation.
class DspSlot : public Slot, private TonecReceiver, private DSProcReceiver {
public:
    DspSlot(ToneService& tone, VoiceService& voice, unsigned int timeslot)
        : TonecReceiver(tone), DSProcReceiver(voice), timeslot(timeslot) {}
    ~DspSlot() override {
        TonecReceiver::CleanBeforeDestroy();
        DSProcReceiver::CleanBeforeDestroy();
    }

    using DSProcReceiver::enableBSS;

    char const* GetName() const override { return "dsp"; }
    bool Ioctl(LGCP::IoctlParams const& params) override {
        if (params.dtmf_enable_isSelected())
            return enableDTMF(params.get_dtmf_enable());
        if (params.translateDTMF_isSelected())
            return translateDTMF(params.get_translateDTMF());
        if (params.activateWaitTone_isSelected()) {
            activateAudibleCall();
            return true;
        }
        if (params.vad_enable_isSelected())
            return enableVAD(params.get_vad_enable());
        if (params.sd_enable_isSelected())
            return enableSD(params.get_sd_enable());
        if (params.rx_gain_isSelected())
            return configureRxGain(params.get_rx_gain().get_gainDB().getValue());
        return false;
    }

private:
    void tonec_event(Params const& params) override { processTonecEvent(params); }
    unsigned int tonec_timeslot() const override { return timeslot; }
    void tone_gen_complete() override { processToneGenEvent(); }

    void dsproc_vad_event(Hardware::DSProcVADEvent const& event) override {
        processVADEvent(event);
    }
    void dsproc_bss_event(board::dsproc_bss_event const* event) override { processBSSEvent(event); }
    void dsproc_sd_event(Hardware::DSProcSDEvent const& event) override { processSDEvent(event); }
    void dsproc_tone_flt_event(board::dsproc_tone_event const* event) override {
        processToneFltEvent(event);
    }
    void dsproc_flags_event(board::dsproc_flags_event const* event) override {
        processFlagsEvent(event);
    }
    unsigned int dsproc_timeslot() const override { return timeslot; }

    unsigned int timeslot;
};

// Builds a DSP slot for an `ext` create; its transmitter names the DSP timeslot.
class DspFactory : public SlotFactory {
public:
    DspFactory(ToneService& tone, VoiceService& voice) : tone(tone), voice(voice) {}

    char const* GetName() const override { return "dsp"; }
    void Query(LGCP::Resources&) override {}

protected:
    std::unique_ptr<Slot> INewSlot(LGCP::CreateParams const& params) override {
        if (!params.ext_isSelected())
            return nullptr;
        auto const timeslot =
            static_cast<unsigned int>(params.get_ext().get_transmitter().getValue());
        return std::make_unique<DspSlot>(tone, voice, timeslot);
    }

private:
    ToneService& tone;
    VoiceService& voice;
};

} // namespace DspTest
