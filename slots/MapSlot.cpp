/*
 * Turns the bus and channel numbers of a create request into cross-connect channels and keeps a
 * table that gives a bus channel to one slot at a time. INewSlot checks the range, builds the slot
 * and enters it in the table, where an older holder is destroyed first. IAfterCreate then
 * announces the streams the slot has, and IBeforeDestroy hands the slot back to the factory, so
 * that the table keeps no pointer to a deleted slot.
 */
#include "slots/MapSlot.h"

#include "hardware/HwMux.h"
#include "server/Slots.h"

#include <iostream>

// The shift by 7 gives each bus 128 channels: bus 2, channel 5 lies 2 * 128 + 5 = 261 past the
// first bus channel, at 8192 + 261 = 8453.
int GetMapTimeSlot(LGCP::SharedChannel const& channel) {
    return HwMux::firstBusChannel + (channel.get_bus().getValue() << 7) +
           channel.get_channel().getValue();
}

// A table index only when the direction exists; for none the difference is negative, so callers
// ask IsTxExists first.
int MapSlot::GetTxLogChannel() const {
    return transmit - HwMux::firstBusChannel;
}

int MapSlot::GetRxLogChannel() const {
    return receive - HwMux::firstBusChannel;
}

void MapSlot::IAfterCreate() {
    if (IsRxExists())
        OnChangeInputStream(true);
    if (IsTxExists())
        OnChangeOutputStream(true);
}

bool MapSlot::IBeforeDestroy() {
    if (auto* const factory = dynamic_cast<MapFactory*>(GetSlotFactory()))
        factory->ReleaseMapSlot(this);
    return true;
}

MapFactory& MapFactory::instance() {
    static MapFactory factory;
    return factory;
}

std::unique_ptr<Slot> MapFactory::INewSlot(LGCP::CreateParams const& params) {
    if (!params.map_isSelected())
        return nullptr;
    LGCP::MapParams const& map = params.get_map();
    int const transmit =
        map.transmitter_isPresent() ? GetMapTimeSlot(map.get_transmitter()) : MapSlot::none;
    int const receive =
        map.receiver_isPresent() ? GetMapTimeSlot(map.get_receiver()) : MapSlot::none;
    // The codec keeps bus and channel in range; a value built otherwise must not index past
    // the table.
    auto const onBus = [](int channel) {
        return channel == MapSlot::none || (channel >= HwMux::firstBusChannel &&
                                            channel < HwMux::firstBusChannel + HwMux::busChannels);
    };
    if (!onBus(transmit) || !onBus(receive))
        return nullptr;
    auto slot = std::make_unique<MapSlot>(transmit, receive);
    AllocateMapSlot(slot.get());
    return slot;
}

void MapFactory::AllocateMapSlot(MapSlot* slot) {
    auto enter = [this, slot](int logical) {
        MapSlot*& entry = table[static_cast<std::size_t>(logical)];
        // A slot naming one channel for both directions holds it once.
        if (entry != nullptr && entry != slot) {
            std::cerr << "map-slot: two slots require the same ipc-slot, remove old." << std::endl;
            std::cerr << "new slot " << *slot << " <-> old slot " << *entry << std::endl;
            // The old slot's release nulls its entries, so the new pointer is written only
            // afterwards; the other way round it would be wiped.
            Slots::instance().Destroy(entry);
        }
        entry = slot;
    };
    if (slot->IsRxExists())
        enter(slot->GetRxLogChannel());
    if (slot->IsTxExists())
        enter(slot->GetTxLogChannel());
}

void MapFactory::ReleaseMapSlot(MapSlot* slot) {
    auto leave = [this, slot](int logical, char const* code) {
        MapSlot*& entry = table[static_cast<std::size_t>(logical)];
        if (entry != nullptr && entry != slot)
            std::cerr << "map-slot: internal error! MapFactory::ReleaseMapSlot() code " << code
                      << std::endl;
        entry = nullptr;
    };
    if (slot->IsRxExists()) {
        std::clog << "map: disable map channel " << std::dec << slot->GetRxLogChannel()
                  << std::endl;
        HwMux::instance().Disable(slot->IGetReceiveChannel());
        leave(slot->GetRxLogChannel(), "1");
    }
    // With one channel for both directions the first leave has already emptied the entry.
    if (slot->IsTxExists() && slot->IGetTransmitChannel() != slot->IGetReceiveChannel())
        leave(slot->GetTxLogChannel(), "2");
}
