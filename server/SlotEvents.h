// The records a slot's DSP and RTP events arrive in; `Slot::processTonecEvent` and its kin
// translate them into the controller's signals.
#pragma once

#include "board/Requests.h"
#include "hardware/DSProcReceiver.h"

#include <cstdint>

// The leading words of the RTP driver's event record, the part that is translated.
struct rtp_event {
    std::int32_t type; // 1: a PD event
    std::int32_t value;
    std::int32_t timeout;
};
