// The ioctls that a slot's tone and voice DSP receivers carry out on its channel. The slot
// types that own both receivers share this one table; each names the requests it serves.
#pragma once

#include "hardware/DSProcReceiver.h"
#include "hardware/TonecReceiver.h"
#include "messages/lgcp/LGCP.h"

#include <initializer_list>
#include <optional>

// The result of the request when its alternative is among `served`; none when it is not, or
// when the table has no action for it.
std::optional<bool> DspIoctl(LGCP::IoctlParams const& params, std::initializer_list<int> served,
                             Hardware::TonecReceiver& tone, Hardware::DSProcReceiver& voice);
