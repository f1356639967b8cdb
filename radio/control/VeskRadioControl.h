// The radio channel control of a radio RTP slot.
#pragma once

#include "radio/control/VeskRadioState.h"

namespace TERM {
class RtpRadioRequest;
class VeskRadioModifier;
class VeskRadioStatus;
} // namespace TERM

class VeskRadioControl {
public:
    // The controller's messages of a state. The status carries the whole of `chan`; the
    // request, the command of `packet` and its sender.
    static int EncodeStatusASN(VeskRadioState const& state, TERM::RtpRadioRequest& request);
    static int EncodeASN(VeskRadioState const& chan, VeskRadioState const& packet,
                         TERM::RtpRadioRequest& request);
    // Overwrite in `state` the fields that the message carries. -1, with `state` unchanged,
    // for an address that is no dotted IPv4 address or a command this system does not know.
    static int DecodeASN(TERM::VeskRadioModifier const& modifier, VeskRadioState& state);
    static int DecodeASN(TERM::VeskRadioStatus const& status, VeskRadioState& state);
};
