// Fixed channels of the board's TDM buses as slots: a bus channel to transmit on and one to
// receive on, each optional. A bus channel belongs to one map slot at a time, in either
// direction.
#pragma once

#include "hardware/HwMux.h"
#include "server/Slot.h"
#include "server/SlotFactory.h"

#include <array>
#include <memory>

// The cross-connect channel of a bus channel: 8192 + 128 * bus + channel.
int GetMapTimeSlot(LGCP::SharedChannel const& channel);

class MapSlot : public Slot {
public:
    static constexpr int none = -1;

    MapSlot(int transmit, int receive) : transmit(transmit), receive(receive) {}

    // The channels counted from the first bus channel, 0 to 2047.
    int GetTxLogChannel() const;
    int GetRxLogChannel() const;
    bool IsTxExists() const { return transmit >= 0; }
    bool IsRxExists() const { return receive >= 0; }

    void IAfterCreate() override;
    bool IBeforeDestroy() override;
    bool IOnOutputStream() override { return IsTxExists(); }
    bool IOnInputStream() override { return IsRxExists(); }
    int IGetTransmitChannel() const override { return transmit; }
    int IGetReceiveChannel() const override { return receive; }
    char const* GetName() const override { return "map"; }

private:
    int const transmit;
    int const receive;
};

class MapFactory : public SlotFactory {
public:
    static MapFactory& instance();

    char const* GetName() const override { return "Map"; }
    // Bus channels add nothing to the resource report.
    void Query(LGCP::Resources&) override {}

    // Enters the slot for its channels, destroying the older slots that held them.
    void AllocateMapSlot(MapSlot* slot);
    // Frees the slot's channels and switches its receive channel off.
    void ReleaseMapSlot(MapSlot* slot);

protected:
    MapFactory() = default;
    ~MapFactory() override = default;

    std::unique_ptr<Slot> INewSlot(LGCP::CreateParams const& params) override;

private:
    std::array<MapSlot*, HwMux::busChannels> table{}; // not owning: the slot manager owns the slots
};
