// Extension endpoints: a pair of bus channels named by number. The receive channel carries
// idle while the slot is activated and is switched off otherwise.
#pragma once

#include "server/Slot.h"
#include "server/SlotFactory.h"

#include <memory>

class ExtSlot : public Slot {
public:
    ExtSlot(int transmit, int receive) : transmit(transmit), receive(receive) {}

    void IAfterCreate() override;
    bool IBeforeDestroy() override;
    bool IActivate(TERM::TermActivateParams const& params) override;
    bool IDeactivate() override;
    bool IOnOutputStream() override { return true; }
    // A destination only while activated.
    bool IOnInputStream() override { return GetInputStream(); }
    int IGetTransmitChannel() const override { return transmit; }
    int IGetReceiveChannel() const override { return receive; }
    char const* GetName() const override { return "bri"; }

private:
    int const transmit;
    int const receive;
};

class ExtFactory : public SlotFactory {
public:
    static ExtFactory& instance();

    char const* GetName() const override { return "Ext"; }
    void Query(LGCP::Resources&) override {}

protected:
    ExtFactory() = default;
    ~ExtFactory() override = default;

    // Refuses channel numbers that name no bus channel.
    std::unique_ptr<Slot> INewSlot(LGCP::CreateParams const& params) override;
};
