// The board's conference mixer ("/dev/mixer"). Its driver offers numbered units; each unit has
// TDM channels, and on each channel a summing point to which other channels of the unit are
// added with a gain. A mixer input feeds its channel into a summing point; a mixer output
// carries the sum programmed for its channel. Units become known only through a resource
// query, which enumerates them afresh; the slots of a unit that is gone report abort and keep
// the unit until the last of them is destroyed.
#pragma once

#include "board/Requests.h"
#include "hardware/DSProcReceiver.h"
#include "hardware/TonecReceiver.h"
#include "server/Slot.h"
#include "server/SlotFactory.h"

#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <optional>
#include <vector>

namespace Mixer {

class MixerFactory;
class MixerSlot;
class TdmSlot;
class TdmInput;
class TdmOutput;

// One request on a fresh descriptor of the device, closed again at once; the request's result,
// or -1 when the device does not open; errno is the request's (or the open's).
template <class Record>
int mixer_ctl(unsigned long request, Record& record);

// One unit of the driver. It issues every request for its slots and lists them without owning
// them.
class Mixer {
public:
    Mixer(MixerFactory& factory, int id) : factory(factory), unitId(id) {}
    Mixer(Mixer const&) = delete;
    Mixer& operator=(Mixer const&) = delete;

    int id() const { return unitId; }
    bool isDead() const { return dead; }

    // A registered slot on one of the unit's channels, or none.
    std::unique_ptr<Slot> New(LGCP::MixerInParams const& params);
    std::unique_ptr<Slot> New(LGCP::MixerOutParams const& params);
    // Undo what the slot set in the driver and unregister it; the unit may be gone afterwards.
    void Release(TdmInput& input);
    void Release(TdmOutput& output);

    MixerSlot* Register(MixerSlot* slot);
    void UnRegister(MixerSlot* slot);
    // Deletes a dead unit that has no slot left.
    void CheckForDestroy();
    // Empties every summing point.
    void Reset();
    // The unit is gone: each slot reports abort, and the unit stays while they live.
    void Clear();

    // Clears the output's summing point and adds each input with its gain; on failure the
    // inputs added so far stay.
    bool SetTX(LGCP::MixerOutParams const& params);
    bool ClearTX(LGCP::MixerChannel const& channel);
    // The driver's name of a channel of this unit; false for a channel that is not TDM.
    bool Channel2Slot(LGCP::MixerChannel const& channel, board::mix_slot& slot) const;
    // The channel's cross-connect timeslot, -1 when the driver does not give it.
    int channel2timeslot(int channel);

    void PutHeader(std::ostream& os) const;

private:
    friend class MixerFactory;

    struct Place {
        int channel;
        int timeslot;
    };
    // The TDM channel with its timeslot, when it is a channel that every unit has and the
    // driver gives its timeslot.
    std::optional<Place> Locate(LGCP::MixerChannel const& channel);
    // MIX_RX_ADD, with its failure logged.
    bool Add(board::mix_rx& add);
    board::mix_slot DriverSlot(int channel) const;
    // Silences and stops a DTMF string being sent through the slot.
    void StopDTMF(TdmSlot& slot);

    MixerFactory& factory;
    int const unitId;
    bool dead = false;
    std::vector<MixerSlot*> slots; // in creation order
};

// The unit keeps its inputs and outputs through this base.
class MixerSlot : public Slot {};

// What inputs and outputs share: a TDM channel of a unit, its cross-connect timeslot, and the
// tone and voice DSP receivers of that timeslot. Tone filter and flag events are reported for
// both kinds.
class TdmSlot : public MixerSlot,
                protected Hardware::TonecReceiver,
                protected Hardware::DSProcReceiver {
public:
    // Switches off what the ioctls left on in the DSPs.
    ~TdmSlot() override;

    // Switches the timeslot's cross-connect output off and lets the unit release the slot.
    bool IBeforeDestroy() override;

protected:
    TdmSlot(Mixer& unit, int channel, int timeslot)
        : unit(unit), channel(channel), timeslot(timeslot) {}

    // The unit's part of the release; the unit may be gone afterwards.
    virtual void Release() = 0;
    // The slot's share of the DSP ioctls.
    bool Serve(LGCP::IoctlParams const& params, std::initializer_list<int> served);

    unsigned int tonec_timeslot() const override { return static_cast<unsigned int>(timeslot); }
    unsigned int dsproc_timeslot() const override { return static_cast<unsigned int>(timeslot); }
    void dsproc_tone_flt_event(board::dsproc_tone_event const* event) override {
        processToneFltEvent(event);
    }
    void dsproc_flags_event(board::dsproc_flags_event const* event) override {
        processFlagsEvent(event);
    }

    Mixer& unit;
    int const channel;
    int const timeslot;

private:
    friend class Mixer;
};

class TdmInput : public TdmSlot {
public:
    // summator: the channel of the summing point the input was added to, -1 for none.
    TdmInput(Mixer& unit, int channel, int timeslot, int summator = -1)
        : TdmSlot(unit, channel, timeslot), summator(summator) {}

    bool Ioctl(LGCP::IoctlParams const& params) override;
    bool IOnInputStream() override { return true; }
    int IGetReceiveChannel() const override { return timeslot; }
    char const* GetName() const override { return "mixer tdm input"; }

private:
    friend class Mixer;

    void Release() override;
    void tonec_event(Params const& params) override { processTonecEvent(params); }
    void dsproc_vad_event(Hardware::DSProcVADEvent const& event) override {
        processVADEvent(event);
    }
    void dsproc_bss_event(board::dsproc_bss_event const* event) override { processBSSEvent(event); }
    void dsproc_sd_event(Hardware::DSProcSDEvent const& event) override { processSDEvent(event); }

    int const summator;
};

// The DSP events of an output's timeslot concern the sum it carries: detections are dropped,
// and the end of a DTMF string sent through it is reported.
class TdmOutput : public TdmSlot {
public:
    TdmOutput(Mixer& unit, int channel, int timeslot) : TdmSlot(unit, channel, timeslot) {}

    bool Ioctl(LGCP::IoctlParams const& params) override;
    bool IOnOutputStream() override { return true; }
    int IGetTransmitChannel() const override { return timeslot; }
    char const* GetName() const override { return "mixer tdm output"; }

private:
    void Release() override;
    void tonec_event(Params const&) override {}
    void tone_gen_complete() override { processToneGenEvent(); }
    void dsproc_vad_event(Hardware::DSProcVADEvent const&) override {}
    void dsproc_bss_event(board::dsproc_bss_event const*) override {}
    void dsproc_sd_event(Hardware::DSProcSDEvent const&) override {}
};

class MixerFactory : public SlotFactory {
public:
    static MixerFactory& instance();

    char const* GetName() const override { return "Mixer"; }
    // Enumerates the units afresh and reports one entry per unit.
    void Query(LGCP::Resources& resources) override;

    // The live unit of that id, or none.
    Mixer* findMixer(int unit) const;
    // The fewest TDM channels of a unit in the last enumeration, -1 when none answered.
    int tdm_channels() const { return tdmChannels; }

    void RefreshResources();
    void QueryDriverVersion();

protected:
    MixerFactory() = default;
    ~MixerFactory() override = default;

    std::unique_ptr<Slot> INewSlot(LGCP::CreateParams const& params) override;

private:
    friend class Mixer;

    // Deletes a unit that is gone once its last slot went.
    void Forget(Mixer const* unit);

    bool versionValid = false;
    board::voice_driver_version version{};
    int mixerInputs = -1;
    int tdmChannels = -1;
    std::vector<std::unique_ptr<Mixer>> units; // live, in the order first found
    std::vector<std::unique_ptr<Mixer>> gone;  // no longer reported, kept for their slots
};

} // namespace Mixer
