// A modem slot for digital data calls on one of the board's HDLC network interfaces
// ("hdlc%d"), switched to PPP framing for the call and back to raw HDLC when the slot goes.
#pragma once

#include "slots/ModemSlot.h"

#include <string>

class HdlcModemSlot : public ModemSlot {
public:
    HdlcModemSlot(TERM::ModemParams const& params, std::string device);
    ~HdlcModemSlot() override;

    void IAfterCreate() override {}
    bool IOnOutputStream() override;
    bool IOnInputStream() override;
    int IGetTransmitChannel() const override { return channel; }
    int IGetReceiveChannel() const override { return channel; }
    char const* GetName() const override { return "digital-modem"; }
    int modem_id() const override { return -1; }
    void unbind() override;
    std::string const& deviceName() const { return device; }

    void initModem();

private:
    int channel = -1;
    std::string device;
};
