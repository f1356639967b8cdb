// Timeslots of the line trunks: the E1 trunks and the basic-rate trunks. A trunk slot owns no
// device; it names the cross-connect channel of its timeslot so that other slots can be joined
// to it.
#pragma once

#include "server/Slot.h"
#include "server/SlotFactory.h"

#include <array>
#include <memory>

class TrunkSlot : public Slot {
public:
    explicit TrunkSlot(int channel) : channel(channel) {}

    int GetTrunk() const override { return channel >> 5; }
    int GetTrunkTimeSlot() const override { return GetTimeSlot(); }
    void IAfterCreate() override;
    bool IBeforeDestroy() override;
    bool IOnOutputStream() override { return true; }
    bool IOnInputStream() override { return true; }
    int IGetTransmitChannel() const override { return channel; }
    int IGetReceiveChannel() const override { return channel; }
    char const* GetName() const override { return "trunk"; }

    virtual int GetTimeSlot() const { return channel & 31; }

protected:
    int const channel;
};

// A channel of a basic-rate trunk: four to a trunk.
class TrunkBRISlot : public TrunkSlot {
public:
    explicit TrunkBRISlot(int channel) : TrunkSlot(channel) {}

    int GetTrunk() const override { return channel >> 2; }
    char const* GetName() const override { return "trunkBRI"; }
    int GetTimeSlot() const override { return channel & 3; }
};

// The slots of one E1 trunk. A timeslot holds one slot: a newer create takes it over.
class TrunkFactory : public SlotFactory {
public:
    TrunkFactory(unsigned int trunk, unsigned int base) : TrunkFactory(trunk, base, 32) {}

    char const* GetName() const override { return "Trunks"; }
    // Trunks add nothing to the resource report.
    void Query(LGCP::Resources&) override {}
    void ReleaseTrunkSlot(TrunkSlot* slot);

protected:
    TrunkFactory(unsigned int trunk, unsigned int base, unsigned int timeslots)
        : trunk(trunk), base(base), timeslots(timeslots) {}

    std::unique_ptr<Slot> INewSlot(LGCP::CreateParams const& params) override;
    // The new slot of the timeslot, after the older one there was destroyed; none for another
    // trunk or a timeslot out of range.
    template <class T>
    std::unique_ptr<Slot> Place(LGCP::TrunkParams const& params);

private:
    std::array<TrunkSlot*, 32> table{}; // not owning: the slot manager owns the slots
    unsigned int const trunk;
    unsigned int const base;
    unsigned int const timeslots;
};

// The slots of one basic-rate trunk.
class TrunkBRIFactory : public TrunkFactory {
public:
    TrunkBRIFactory(unsigned int trunk, unsigned int base) : TrunkFactory(trunk, base, 4) {}

    char const* GetName() const override { return "TrunksBRI"; }

protected:
    std::unique_ptr<Slot> INewSlot(LGCP::CreateParams const& params) override;
};

// Built before main, so they stand last in the factory chain.
extern TrunkFactory trunk0, trunk1, trunk2, trunk3;
extern TrunkBRIFactory trunk_bri0, trunk_bri1, trunk_bri2, trunk_bri3, trunk_bri4, trunk_bri5,
    trunk_bri6, trunk_bri7;
