/*
 * Keeps the process-wide chain of slot factories as a linked list threaded through the factories
 * themselves, and ties each factory to the slots it built by a list on one side and a back pointer
 * on the other.
 */
#include "server/SlotFactory.h"

#include "server/Slot.h"

#include <algorithm>

SlotFactory* SlotFactory::firstFactory;

SlotFactory::SlotFactory() : next(firstFactory) {
    firstFactory = this;
}

SlotFactory::~SlotFactory() {
    // Slots outliving their factory (at exit, in static destruction order) no longer reach it.
    for (Slot* slot : slots)
        slot->factory = nullptr;
    // Walks the links rather than the factories, so the head pointer and a link in the middle are
    // rewritten the same way.
    for (SlotFactory** link = &firstFactory; *link != nullptr; link = &(*link)->next) {
        if (*link == this) {
            *link = next;
            break;
        }
    }
}

void SlotFactory::SelfSignal(LGCP::Signal const&) {}

std::unique_ptr<Slot> SlotFactory::NewSlot(LGCP::CreateParams const& params) {
    std::unique_ptr<Slot> slot = INewSlot(params);
    if (slot) {
        slot->factory = this;
        slots.push_back(slot.get());
    }
    return slot;
}

void SlotFactory::Remove(Slot* slot) {
    slots.erase(std::remove(slots.begin(), slots.end(), slot), slots.end());
}
