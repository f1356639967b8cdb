// "/dev/voice" of the simulated board: the voice driver's channel counts per codec, which tests
// set (the daemon's executable fits every codec), and its version record.
#pragma once

#include "board/Requests.h"
#include "board/Simulator.h"

#include <cstdint>
#include <map>

namespace board::sim {

class Voice : public Device {
public:
    static constexpr const char* node = "/dev/voice";

    Voice();

    // VOICE_CODEC_CHANNELS answers the count, 0 for a codec never set.
    void setChannels(std::int32_t codec, int count) { channels_[codec] = count; }
    void setVersion(const voice_driver_version& version) { version_ = version; }

protected:
    int request(Handle& handle, unsigned long code, unsigned long arg) override;

private:
    std::map<std::int32_t, int> channels_;
    voice_driver_version version_{1, 0, 1, 0, 0};
};

} // namespace board::sim
