// The workstation side of a radio channel, the gateway side's mirror: it takes the WM_
// reports and sends GW_ commands. Every received state reaches the controller.
#pragma once

#include "radio/control/VeskRadioControl.h"

class VeskRadioWSControl : public VeskRadioControl {
public:
    using VeskRadioControl::VeskRadioControl;

protected:
    int PutProtoFromRadioToChan(VeskRadioState const& state) override;
    int PutProtoFromChanToRadio(VeskRadioState const& state) override;
    int EncodeProto(VeskRadioState const& state, sig_proto& packet) override;
};
