// The gateway side of a radio channel, standing at the radio: it takes the GW_ commands of
// the far end and reports the channel with WM_ packets, on the controller's request and every
// second by itself.
#pragma once

#include "radio/control/VeskRadioControl.h"

class VeskRadioGWControl : public VeskRadioControl {
public:
    using VeskRadioControl::VeskRadioControl;

protected:
    int PutProtoFromRadioToChan(VeskRadioState const& state) override;
    int PutProtoFromChanToRadio(VeskRadioState const& state) override;
    // While someone transmits, only a higher-priority push-to-talk or the transmitting
    // session itself gets through.
    bool AccessFormChanToRadio(VeskRadioState const& state) override;
    int EncodeProto(VeskRadioState const& state, sig_proto& packet) override;
    int SendRadioStatus(std::uint32_t now) override;
};
