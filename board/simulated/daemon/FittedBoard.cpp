// Linked into the daemon only: its simulated board is fitted as one real board is, so a
// controller can create every slot type without the hardware. Tests start from an empty board
// and fit what each needs. The simulator is built on first use, so fitting it while statics are
// initialised is safe.
#include "board/Simulator.h"
#include "board/simulated/Mixer.h"
#include "board/simulated/Rtp.h"
#include "board/simulated/Voice.h"

#include <cstdint>

namespace {

using board::sim::Rtp;

struct MixerUnit {
    int id;
    int tdmChannels;
    int mixerInputs;
};

constexpr MixerUnit mixerUnits[] = {{0, 30, 64}, {1, 32, 64}};

// RTP channels per codec, as the voice device counts them: the engine's channels for G.711, half
// as many for the codecs that cost the DSPs more.
struct CodecChannels {
    std::int32_t codec;
    int channels;
};

constexpr CodecChannels codecChannels[] = {
    {board::VOICE_CODEC_G711, Rtp::channels},
    {board::VOICE_CODEC_G729, Rtp::channels / 2},
    {board::VOICE_CODEC_G723, Rtp::channels / 2},
    {board::VOICE_CODEC_G711MCC, Rtp::channels / 2},
    {board::VOICE_CODEC_UNIVERSAL, Rtp::channels / 2},
};

[[maybe_unused]] bool const fitted = [] {
    auto& simulator = board::sim::Simulator::instance();
    for (MixerUnit const& unit : mixerUnits) {
        simulator.device<board::sim::Mixer>().addUnit(unit.id, unit.tdmChannels, unit.mixerInputs);
    }
    for (CodecChannels const& count : codecChannels) {
        simulator.device<board::sim::Voice>().setChannels(count.codec, count.channels);
    }
    return true;
}();

} // namespace
