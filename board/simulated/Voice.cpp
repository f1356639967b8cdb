/*
 * Answers two requests from values held in the device, with no state per descriptor.
 */
#include "board/simulated/Voice.h"

#include <cerrno>

namespace board::sim {

Voice::Voice()
    : Device(node, {{VOICE_CODEC_CHANNELS, "VOICE_CODEC_CHANNELS", Arg::Record},
                    {VOICE_DRIVER_VERSION, "VOICE_DRIVER_VERSION", Arg::Record}}) {}

int Voice::request(Handle&, unsigned long code, unsigned long arg) {
    switch (code) {
    case VOICE_CODEC_CHANNELS: {
        // The record is only the key; the value found is the ioctl's result, and an unknown key
        // gives 0, not an error.
        auto it = channels_.find(record<std::int32_t>(arg));
        return it == channels_.end() ? 0 : it->second;
    }
    case VOICE_DRIVER_VERSION:
        record<voice_driver_version>(arg) = version_;
        return 0;
    default:
        return -ENOTTY;
    }
}

} // namespace board::sim
