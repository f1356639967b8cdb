/*
 * Creates the slots of the line trunks, one static factory object per trunk. A factory answers
 * only requests for its own trunk number, turns the timeslot into a channel by adding its base,
 * and remembers the slot in its table until the slot's destruction clears the entry.
 */
#include "slots/TrunkSlot.h"

#include "server/Slots.h"

#include <iostream>

// In this order: the chain asks the basic-rate trunks 7 to 0, then the E1 trunks 3 to 0.
TrunkFactory trunk0(0, 0);
// The base is 32 times the trunk, or 4 times for basic rate, matching the shifts and masks in the
// slots: timeslot 5 of trunk 2 is channel 69, and 69 >> 5 is 2, 69 & 31 is 5.
TrunkFactory trunk1(1, 32);
TrunkFactory trunk2(2, 64);
TrunkFactory trunk3(3, 96);
TrunkBRIFactory trunk_bri0(0, 0);
TrunkBRIFactory trunk_bri1(1, 4);
TrunkBRIFactory trunk_bri2(2, 8);
TrunkBRIFactory trunk_bri3(3, 12);
TrunkBRIFactory trunk_bri4(4, 16);
TrunkBRIFactory trunk_bri5(5, 20);
TrunkBRIFactory trunk_bri6(6, 24);
TrunkBRIFactory trunk_bri7(7, 28);

void TrunkSlot::IAfterCreate() {
    OnChangeOutputStream(true);
    OnChangeInputStream(true);
}

bool TrunkSlot::IBeforeDestroy() {
    if (auto* const factory = dynamic_cast<TrunkFactory*>(GetSlotFactory()))
        factory->ReleaseTrunkSlot(this);
    return true;
}

void TrunkFactory::ReleaseTrunkSlot(TrunkSlot* slot) {
    table[static_cast<unsigned int>(slot->GetTimeSlot())] = nullptr;
}

std::unique_ptr<Slot> TrunkFactory::INewSlot(LGCP::CreateParams const& params) {
    if (!params.trunk_isSelected())
        return nullptr;
    return Place<TrunkSlot>(params.get_trunk());
}

std::unique_ptr<Slot> TrunkBRIFactory::INewSlot(LGCP::CreateParams const& params) {
    if (!params.trunk_bri_isSelected())
        return nullptr;
    return Place<TrunkBRISlot>(params.get_trunk_bri());
}

template <class T>
std::unique_ptr<Slot> TrunkFactory::Place(LGCP::TrunkParams const& params) {
    // A negative value becomes a huge unsigned one and fails the range check.
    auto const timeslot = static_cast<unsigned int>(params.get_timeslot().getValue());
    if (static_cast<unsigned int>(params.get_trunk().getValue()) != trunk || timeslot >= timeslots)
        return nullptr;
    if (TrunkSlot* const old = table[timeslot]) {
        std::cerr << "trunk-slot: two slots require the same timeslot, remove old." << std::endl;
        std::cerr << " old slot " << *old << std::endl;
        Slots::instance().Destroy(old);
    }
    auto slot = std::make_unique<T>(static_cast<int>(base + timeslot));
    // Stored only after the old slot is destroyed, because ReleaseTrunkSlot clears the entry
    // without checking whose it is.
    table[timeslot] = slot.get();
    return slot;
}
