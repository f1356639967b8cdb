/*
 * Programs the conference mixer through short ioctl requests and ties each of its channels in use
 * to a slot. A resource query enumerates the driver's units; a create request then finds its unit
 * by id, and the unit sets up the summing point, looks up the timeslot and registers the new slot.
 * Destruction runs the other way: the slot asks its unit to release it, and the unit undoes the
 * driver settings and unregisters it. A unit the driver no longer reports moves to a second list
 * and is deleted with its last slot. Until the first query there are no units, so creation is
 * refused.
 */
#include "slots/Mixer.h"

#include "board/Device.h"
#include "core/Fd.h"
#include "core/Text.h"
#include "hardware/DeviceNames.h"
#include "hardware/HwMux.h"
#include "slots/DspIoctl.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <iostream>

namespace Mixer {

namespace {

// The driver's unit list is read at most this far; units already known are found again.
constexpr std::size_t maxUnits = 100;
// A driver that keeps reporting new ids would hold the event loop for ever: a query asks no
// more than this, room for every unit of a full list and as many it skips.
constexpr int maxEnumRequests = 2 * static_cast<int>(maxUnits);

// The gain of an input added to its summing point at creation: full scale.
constexpr std::int32_t inputGain = 0x7FFF;

// The counts reported with every unit; their meaning is the controller's.
constexpr int dpuPerMixer = 770;
constexpr int dpuPerEc = 17;
constexpr int dpuPerLms = 24;

// The smaller count, a negative one standing for none yet.
int Fewest(int known, int reported) {
    // Starting from -1, reports of 64 and then 32 give 64 and then 32.
    return known < 0 ? reported : std::min(known, reported);
}

} // namespace

template <class Record>
int mixer_ctl(unsigned long request, Record& record) {
    int const fd = board::open(GetMixerDevName(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int const result = board::ioctl(fd, request, &record);
    // Closing the descriptor may overwrite errno, and the callers log it after the return, so the
    // request's value is kept across the close.
    int const error = errno;
    board::close(fd);
    errno = error;
    return result;
}

// The template's body is visible only here, so other sources can link only against these three
// record types; a new record needs its own line.
template int mixer_ctl(unsigned long, board::mix_slot&);
template int mixer_ctl(unsigned long, board::mix_rx&);
template int mixer_ctl(unsigned long, board::mix_unit_info&);

// --- the unit ---

void Mixer::PutHeader(std::ostream& os) const {
    os << "mixer [" << std::dec << unitId << "]: ";
}

// The limit is the smallest channel count among the units: at 32, channel 31 passes and 32 is
// refused. Before an enumeration has answered the limit is -1, and every number is refused.
std::optional<Mixer::Place> Mixer::Locate(LGCP::MixerChannel const& channel) {
    if (!channel.tdm_isSelected())
        return std::nullopt;
    int const number = channel.get_tdm().getValue();
    if (number < 0 || number >= factory.tdm_channels())
        return std::nullopt;
    int const timeslot = channel2timeslot(number);
    if (timeslot < 0)
        return std::nullopt;
    return Place{number, timeslot};
}

board::mix_slot Mixer::DriverSlot(int channel) const {
    return board::mix_slot{unitId, board::MIX_TYPE_TDM, channel};
}

// Only the kind of channel is checked, not its number, which Locate compares with the channel
// count. On failure the record still names the unit, with type and number 0.
bool Mixer::Channel2Slot(LGCP::MixerChannel const& channel, board::mix_slot& slot) const {
    slot = board::mix_slot{unitId, 0, 0};
    if (!channel.tdm_isSelected())
        return false;
    slot = DriverSlot(channel.get_tdm().getValue());
    return true;
}

int Mixer::channel2timeslot(int channel) {
    board::mix_slot slot = DriverSlot(channel);
    int const timeslot = mixer_ctl(board::MIX_TDM, slot);
    if (timeslot < 0) {
        Errno const error;
        std::cerr << ext::header(this) << "MIX_TDM"
                  << " dev_no=" << unitId << " type=" << board::MIX_TYPE_TDM
                  << " number=" << channel << " fail : " << error << std::endl;
        return -1;
    }
    return timeslot;
}

std::unique_ptr<Slot> Mixer::New(LGCP::MixerInParams const& params) {
    std::optional<Place> const place = Locate(params.get_channel());
    if (!place)
        return nullptr;

    // An input that cannot join the summing point asked for is refused rather than made
    // silent; an rtp summator names no channel of the driver, so the input is made without one.
    int summator = -1;
    if (params.summator_isPresent()) {
        LGCP::MixerChannel const& point = params.get_summator();
        if (point.tdm_isSelected()) {
            board::mix_rx add{DriverSlot(point.get_tdm().getValue()), DriverSlot(place->channel),
                              inputGain};
            // The driver is asked before the slot exists, so a refusal leaves nothing to undo. For
            // an input on channel 5 and a summator on 2 the record holds rx 2, tx 5; the number 2
            // is kept in the slot, because Release needs the same pair to take the input out
            // again.
            if (!Add(add))
                return nullptr;
            summator = add.rx.number;
        } else {
            std::cerr << ext::header(this) << "wrong summator coding !" << std::endl;
        }
    }

    auto input = std::make_unique<TdmInput>(*this, place->channel, place->timeslot, summator);
    if (params.ecm_isPresent()) {
        LGCP::EchoCancelMode const& mode = params.get_ecm();
        // Either flag turns the canceller on; when the mode is present with both flags off, the
        // call passes false.
        input->echoCancel(mode.get_ec() || mode.get_es());
    }
    Register(input.get());
    return input;
}

std::unique_ptr<Slot> Mixer::New(LGCP::MixerOutParams const& params) {
    if (!SetTX(params))
        return nullptr;
    std::optional<Place> const place = Locate(params.get_channel());
    if (!place)
        return nullptr;
    auto output = std::make_unique<TdmOutput>(*this, place->channel, place->timeslot);
    Register(output.get());
    return output;
}

bool Mixer::ClearTX(LGCP::MixerChannel const& channel) {
    board::mix_slot point{};
    if (!Channel2Slot(channel, point)) {
        std::clog << ext::header(this) << "ClearTX error: translation fail" << std::endl;
        return false;
    }
    if (mixer_ctl(board::MIX_RX_CLEAR, point) < 0) {
        Errno const error;
        std::cerr << ext::header(this) << "MIX_RX_CLEAR"
                  << " dev_no=" << point.dev_no << " type=" << point.type
                  << " number=" << point.number << " fail : " << error << std::endl;
        return false;
    }
    return true;
}

bool Mixer::Add(board::mix_rx& add) {
    if (mixer_ctl(board::MIX_RX_ADD, add) >= 0)
        return true;
    Errno const error;
    std::cerr << ext::header(this) << "MIX_RX_ADD"
              << " fail : " << error << std::endl;
    return false;
}

// Additions accumulate on the summing point, so it is cleared first; otherwise inputs of an
// earlier setting would stay in the sum. An empty input list is valid and leaves a silent output.
bool Mixer::SetTX(LGCP::MixerOutParams const& params) {
    if (!ClearTX(params.get_channel()))
        return false;
    for (LGCP::MixerInput const& input : params.get_inputs()) {
        board::mix_rx add{};
        // In the driver's record rx is the summing point and tx the channel added to it, so the
        // output's own channel goes into rx and each input's into tx.
        if (!Channel2Slot(params.get_channel(), add.rx)) {
            std::cerr << ext::header(this) << "SetTX error: translation fail [1]" << std::endl;
            return false;
        }
        if (!Channel2Slot(input.get_channel(), add.tx)) {
            std::cerr << ext::header(this) << "SetTX error: translation fail [2]" << std::endl;
            return false;
        }
        add.gain = input.get_gain().getValue();
        if (!Add(add))
            return false;
    }
    return true;
}

void Mixer::StopDTMF(TdmSlot& slot) {
    // A slot with no DTMF string in progress is left alone, so a release does not disturb the tone
    // generator needlessly.
    if (!slot.is_inDTMFTransmit())
        return;
    slot.enableSilence();
    slot.disableToneGenerator(true);
}

void Mixer::Release(TdmInput& input) {
    StopDTMF(input);
    if (input.summator >= 0) {
        board::mix_rx remove{DriverSlot(input.summator), DriverSlot(input.channel), 0};
        if (mixer_ctl(board::MIX_RX_REMOVE, remove) < 0) {
            Errno const error;
            std::cerr << ext::header(this) << "MIX_RX_REMOVE"
                      << " rx.number=" << input.summator << " tx.number=" << input.channel
                      << " fail : " << error << std::endl;
        }
    }
    // This must stay the last step: for a dead unit's last slot it deletes the unit, and after
    // that neither the members nor the log header may be used.
    UnRegister(&input);
}

void Mixer::Release(TdmOutput& output) {
    StopDTMF(output);
    std::clog << ext::header(this) << "clear tdm output " << std::dec << output.channel
              << std::endl;
    // One clear drops all inputs of the sum at once, so the output need not remember which ones
    // SetTX added.
    board::mix_slot point = DriverSlot(output.channel);
    mixer_ctl(board::MIX_RX_CLEAR, point);
    UnRegister(&output);
}

MixerSlot* Mixer::Register(MixerSlot* slot) {
    slots.push_back(slot);
    return slot;
}

// The caller must not touch the unit after this call, since CheckForDestroy may delete it.
void Mixer::UnRegister(MixerSlot* slot) {
    slots.erase(std::remove(slots.begin(), slots.end(), slot), slots.end());
    CheckForDestroy();
}

// Reached both when a slot leaves and at the end of Clear. A live unit without slots stays, ready
// for the next create request.
void Mixer::CheckForDestroy() {
    if (dead && slots.empty())
        factory.Forget(this);
}

// The loop runs to the factory's channel count, so RefreshResources must have taken in the unit's
// own count before; with the initial -1 nothing would be cleared. Failures are counted and logged
// in one line instead of one per channel.
void Mixer::Reset() {
    std::clog << ext::header(this) << "clear all inputs" << std::endl;
    int failures = 0;
    for (int channel = 0; channel < factory.tdm_channels(); ++channel) {
        board::mix_slot point = DriverSlot(channel);
        if (mixer_ctl(board::MIX_RX_CLEAR, point) < 0)
            ++failures;
    }
    if (failures > 0)
        std::cerr << ext::header(this) << "reset fail: " << failures << " errors." << std::endl;
}

void Mixer::Clear() {
    // Iterating over a copy keeps the loop valid if an abort leads to a slot unregistering, which
    // erases from the member list.
    std::vector<MixerSlot*> const aborted = slots;
    for (MixerSlot* slot : aborted)
        slot->OnAbort(0);
    // A unit that had no slots gets no UnRegister call, so this is where it is deleted.
    CheckForDestroy();
}

// --- the slots ---

TdmSlot::~TdmSlot() {
    // Done here and not left to the receivers' own destructors: by then the overrides that return
    // the timeslot would no longer be in effect.
    TonecReceiver::CleanBeforeDestroy();
    DSProcReceiver::CleanBeforeDestroy();
}

bool TdmSlot::IBeforeDestroy() {
    HwMux::instance().Disable(timeslot);
    // Release is virtual and must reach the input's or output's version, so it runs before
    // destruction begins; in this class's destructor the derived part is already gone. The unit
    // may be deleted by this call, so the destructor must not use it.
    Release();
    return true;
}

bool TdmSlot::Serve(LGCP::IoctlParams const& params, std::initializer_list<int> served) {
    // An empty result from DspIoctl counts as a refusal, like false.
    return DspIoctl(params, served, *this, *this).value_or(false);
}

void TdmInput::Release() {
    unit.Release(*this);
}

bool TdmInput::Ioctl(LGCP::IoctlParams const& params) {
    using P = LGCP::IoctlParams;
    return Serve(params,
                 {P::echoSuppressor::id_, P::dtmf_enable::id_, P::dtmf_reject_enable::id_,
                  P::translateDTMF::id_, P::dtmf_params::id_, P::vad_enable::id_,
                  P::vad_disable::id_, P::vad_params::id_, P::sd_enable::id_, P::sd_disable::id_,
                  P::sd_params::id_, P::iva_enable::id_, P::iva_params::id_, P::rx_gain::id_,
                  P::tone_filter::id_, P::delays::id_});
}

void TdmOutput::Release() {
    unit.Release(*this);
}

// The tone generator requests are served only here, while echo suppression and receive gain belong
// to inputs alone.
bool TdmOutput::Ioctl(LGCP::IoctlParams const& params) {
    using P = LGCP::IoctlParams;
    return Serve(params, {P::translateDTMF::id_, P::dtmf_disable::id_, P::dtmf_params::id_,
                          P::vad_enable::id_, P::vad_disable::id_, P::vad_params::id_,
                          P::sd_enable::id_, P::sd_disable::id_, P::sd_params::id_,
                          P::dtmf_reject_disable::id_, P::iva_enable::id_, P::tone_filter::id_,
                          P::tone_gen_enable::id_, P::tone_gen_disable::id_, P::delays::id_});
}

// --- the factory ---

MixerFactory& MixerFactory::instance() {
    static MixerFactory factory;
    return factory;
}

// The id is the driver's number, not a position in the list.
Mixer* MixerFactory::findMixer(int unit) const {
    for (auto const& mixer : units)
        if (!mixer->isDead() && mixer->id() == unit)
            return mixer.get();
    return nullptr;
}

std::unique_ptr<Slot> MixerFactory::INewSlot(LGCP::CreateParams const& params) {
    if (params.mixerOut_isSelected()) {
        LGCP::MixerOutParams const& output = params.get_mixerOut();
        Mixer* const unit = findMixer(output.get_unit().getValue());
        return unit != nullptr ? unit->New(output) : nullptr;
    }
    if (params.mixerIn_isSelected()) {
        LGCP::MixerInParams const& input = params.get_mixerIn();
        Mixer* const unit = findMixer(input.get_unit().getValue());
        return unit != nullptr ? unit->New(input) : nullptr;
    }
    return nullptr;
}

// Works by mark and sweep: all units are marked dead, those the driver reports are revived, and
// the rest are moved out and aborted. A negative result ends the list, so if the very first
// request fails, every unit counts as lost.
void MixerFactory::RefreshResources() {
    for (auto const& unit : units)
        unit->dead = true;
    board::mix_unit_info info{};
    info.dev_no = -1;
    mixerInputs = -1;
    tdmChannels = -1;
    for (int asked = 0;; ++asked) {
        if (asked == maxEnumRequests) {
            std::cerr << "mixer enumeration stopped after " << asked << " requests" << std::endl;
            break;
        }
        // The same record goes into each request and carries the last reported id along, also when
        // a unit was skipped. The loop gives up after 2 * 100 = 200 requests.
        if (mixer_ctl(board::MIX_ENUM, info) < 0)
            break;
        auto const known = std::find_if(units.begin(), units.end(), [&info](auto const& unit) {
            return unit->id() == info.dev_no;
        });
        // A full list takes no new unit, but every known one is still found.
        if (known == units.end() && units.size() >= maxUnits)
            continue;
        // The counts are updated before a new unit is made, because its Reset loops up to the
        // channel count.
        tdmChannels = Fewest(tdmChannels, info.tdm_channels);
        mixerInputs = Fewest(mixerInputs, info.mixer_inputs);
        if (known != units.end()) {
            (*known)->dead = false;
        } else {
            // A new unit starts with cleared summing points, whatever the driver still held. A
            // known one is not reset, as that would cut off the sums of its living slots. A lost
            // unit that returns gets a new object, since only the live list is searched.
            units.push_back(std::make_unique<Mixer>(*this, info.dev_no));
            units.back()->Reset();
        }
    }

    std::vector<Mixer*> lost;
    for (auto it = units.begin(); it != units.end();) {
        if ((*it)->isDead()) {
            lost.push_back(it->get());
            // Ownership moves to the second list before the unit is aborted, because Forget
            // searches only there. The raw pointer in lost stays valid: moving the owner does not
            // move the unit.
            gone.push_back(std::move(*it));
            it = units.erase(it);
        } else {
            ++it;
        }
    }
    // Each may delete itself.
    for (Mixer* unit : lost)
        unit->Clear();

    QueryDriverVersion();
}

// Called from within the unit it deletes, so the caller has to return without touching its
// members.
void MixerFactory::Forget(Mixer const* unit) {
    gone.erase(std::remove_if(gone.begin(), gone.end(),
                              [unit](auto const& owned) { return owned.get() == unit; }),
               gone.end());
}

void MixerFactory::QueryDriverVersion() {
    Fd voice(board::open(GetVoiceDevName(), O_RDONLY));
    if (!voice) {
        Errno const error;
        std::cerr << "device " << ext::quoted(GetVoiceDevName()) << " open fail: " << error
                  << std::endl;
        return;
    }
    board::voice_driver_version record{};
    // The answer goes into a local record first, so a failed request does not overwrite the
    // version read earlier.
    versionValid = board::ioctl(voice.lowlevel_fd(), board::VOICE_DRIVER_VERSION, &record) != -1;
    if (versionValid)
        version = record;
}

void MixerFactory::Query(LGCP::Resources& resources) {
    // Refreshing comes first and may abort slots of lost units, so a query is more than a read.
    // Each entry then carries the smallest counts: units with 64 and 32 channels both report 32,
    // and a count still at -1 is reported as 0.
    RefreshResources();
    auto& mixers = resources.set_mixer();
    mixers.clear();
    for (auto const& unit : units) {
        LGCP::MixerResources_subtype entry;
        entry.set_unit(unit->id());
        entry.set_tdm_inputs(std::max(tdmChannels, 0));
        entry.set_tdm_outputs(std::max(tdmChannels, 0));
        entry.set_mixer_inputs(std::max(mixerInputs, 0));
        entry.set_dpu_per_mixer(dpuPerMixer);
        entry.set_dpu_per_ec(dpuPerEc);
        entry.set_dpu_per_lms(dpuPerLms);
        mixers.push_back(entry);
    }
}

} // namespace Mixer
