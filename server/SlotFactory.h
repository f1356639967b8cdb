// The creator of one family of slots, a member of the process-wide factory chain.
#pragma once

#include "messages/lgcp/LGCP.h"

#include <memory>
#include <vector>

class Slot;

class SlotFactory {
public:
    // Joins the head of the chain: a factory built later is asked earlier.
    SlotFactory();
    SlotFactory(SlotFactory const&) = delete;
    SlotFactory& operator=(SlotFactory const&) = delete;
    // Leaves the chain, so the chain never holds a destroyed factory, and lets its slots go.
    virtual ~SlotFactory();

    virtual char const* GetName() const = 0;
    // Writes this family's share of the resource report; later factories may overwrite it.
    virtual void Query(LGCP::Resources& resources) = 0;
    // A signal of another service is passing; the slot manager passes only trunk status.
    virtual void SelfSignal(LGCP::Signal const& signal);

    // The new slot, owned by the caller, or none when this factory does not serve the params.
    std::unique_ptr<Slot> NewSlot(LGCP::CreateParams const& params);
    void Remove(Slot* slot);
    // The live slots this factory built, oldest first.
    std::vector<Slot*> const& GetSlots() const { return slots; }

    // The chain, newest factory first.
    static SlotFactory* First() { return firstFactory; }
    SlotFactory* Next() const { return next; }

protected:
    virtual std::unique_ptr<Slot> INewSlot(LGCP::CreateParams const& params) = 0;

private:
    // Zero before any constructor runs, so static factories join whatever their build order.
    static SlotFactory* firstFactory;

    std::vector<Slot*> slots;
    SlotFactory* next;
};
