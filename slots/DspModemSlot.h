// A modem slot on one of the board's DSP modems ("/dev/mctl", data on "/dev/mdm%d").
#pragma once

#include "core/Fd.h"
#include "slots/ModemSlot.h"

class DspModemSlot : public ModemSlot {
public:
    using ModemSlot::ModemSlot;
    ~DspModemSlot() override;

    void IAfterCreate() override {}
    bool IOnOutputStream() override;
    bool IOnInputStream() override;
    int IGetTransmitChannel() const override { return channel; }
    int IGetReceiveChannel() const override { return channel; }
    char const* GetName() const override { return "dsp-modem"; }
    int modem_id() const override { return modem; }
    void unbind() override;

    void InitModem();
    void RunFaxReceiver();
    void on_fax_terminate(int status);

private:
    // Ends the set-up with its log line and abort.
    void Fail(char const* what);
    void RunFaxTransfer();

    Fd control; // holds the modem
    int channel = -1;
    int modem = -1;
};
