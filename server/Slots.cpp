/*
 * Carries out the controller's slot commands on a table of numbered slots, where slotList owns the
 * slots and the table only points at them. Commands are answered at once, except a destroy whose
 * slot defers its release: on_release answers that one later. Slots leave through Take, which
 * clears the list and the table together. One that cannot be deleted on the spot waits in
 * released, or in lost once the controller has gone, until a timer or Shutdown deletes it.
 */
#include "server/Slots.h"

#include "core/Time.h"
#include "server/Connect.h"
#include "server/Slot.h"
#include "server/SlotFactory.h"

#include <algorithm>
#include <iostream>
#include <iterator>

namespace {

using Cause = LGCP::ErrorCause;

// Tears down every path into and out of the slot.
void Detach(Slot& slot) {
    Disconnect(slot);
    if (!DisconnectListeners(slot))
        std::cerr << "mux internal error: expected slots not exists." << std::endl;
    if (!slot.GetListeners().empty())
        std::cerr << "mux internal error: unexpected slots exists." << std::endl;
}

std::unique_ptr<Slot> Extract(std::vector<std::unique_ptr<Slot>>& list, Slot* slot) {
    auto const found = std::find_if(list.begin(), list.end(),
                                    [slot](auto const& owned) { return owned.get() == slot; });
    if (found == list.end())
        return nullptr;
    // Moved out before the erase, which would otherwise delete the slot.
    std::unique_ptr<Slot> owned = std::move(*found);
    list.erase(found);
    return owned;
}

// The commands that name a slot.
bool IsSlotCommand(int selection) {
    using C = LGCP::Command;
    switch (selection) {
    case C::connect::id_:
    case C::disconnect::id_:
    case C::create::id_:
    case C::destroy::id_:
    case C::activate::id_:
    case C::deactivate::id_:
    case C::userData::id_:
    case C::ioctl::id_:
        return true;
    default:
        return false;
    }
}

} // namespace

Slots& Slots::instance() {
    static Slots slots;
    return slots;
}

Slots::~Slots() {
    Shutdown();
}

void Slots::Shutdown() {
    lostTimer.reset();
    releasedTimer.reset();
    std::vector<LostSlot> doomed;
    // The entries move to a local list first, so that a slot reaching back into the manager while
    // it goes cannot change the list being walked.
    doomed.swap(lost);
    for (auto const& entry : doomed)
        entry.slot->LeaveFactory();
    doomed.clear();
    DeleteReleased();
}

bool Slots::OnCommand(LGCP::Command const& command) {
    if (!IsSlotPresent()) {
        // Without a slot number only the resource query is taken; returning false leaves the
        // command to the service bound next.
        if (!command.query_isSelected())
            return false;
        Success();
        UpdateHardwareResources();
        return true;
    }
    if (!IsSlotCommand(command.currentSelection()))
        return false;

    // A negative number turns into a very large unsigned one, so the single comparison below
    // refuses both ends of the range.
    auto const number = static_cast<unsigned int>(GetSlot());
    if (number >= size) {
        Error(Cause::invalidSlot);
        return true;
    }
    Slot* const slot = table[number];
    // Create comes before the test for an empty entry because an empty number is its normal case;
    // connect makes its own test, as it needs two slots.
    if (command.create_isSelected()) {
        Create(number, command.get_create());
    } else if (command.connect_isSelected()) {
        unsigned int const peer = command.get_connect().getValue();
        if (peer >= size)
            Error(Cause::invalidSlot);
        else if (slot == nullptr || table[peer] == nullptr)
            Error(Cause::slotNotExists);
        else if (::Connect(*slot, *table[peer]))
            Success();
        else
            Error(Cause::connectFail);
    } else if (slot == nullptr) {
        Error(Cause::slotNotExists);
    } else {
        OnSlotCommand(*slot, command);
    }
    return true;
}

void Slots::OnSlotCommand(Slot& slot, LGCP::Command const& command) {
    // After a successful Destroy the slot is deleted, so the reference must not be used again.
    // When the release is deferred, the slot keeps the sequence from delayResponse(), with which
    // on_release sends the answer.
    if (command.destroy_isSelected()) {
        if (slot.releasing)
            Error(Cause::destroyInProgress);
        else if (Destroy(&slot))
            Success();
        else
            slot.releaseSeq.emplace(delayResponse());
        return;
    }
    if (command.disconnect_isSelected()) {
        if (Disconnect(slot))
            Success();
        else
            Error(Cause::disconnectFail);
        return;
    }

    // Cleared so that the cause of an earlier command's failure is not given for this one; a slot
    // that refuses without setting a cause is answered with unsupported.
    slot.failure.reset();
    bool done = false;
    if (command.activate_isSelected())
        done = slot.IActivate(command.get_activate());
    else if (command.deactivate_isSelected())
        done = slot.IDeactivate();
    else if (command.userData_isSelected())
        done = slot.IUserData(command.get_userData());
    else if (command.ioctl_isSelected())
        done = slot.Ioctl(command.get_ioctl());
    if (done)
        Success();
    else
        Error(slot.failure.value_or(Cause::unsupported));
}

void Slots::Create(unsigned int number, LGCP::CreateParams const& params) {
    // Creating on a number in use replaces its slot. If the old slot defers its release, this
    // create is refused, yet the old slot is already disconnected and marked releasing, so further
    // creates get destroyInProgress until on_release frees the number.
    if (Slot* const old = table[number]) {
        if (old->releasing) {
            Error(Cause::destroyInProgress);
            return;
        }
        if (!Destroy(old)) {
            Error(Cause::slotIdBusy);
            return;
        }
    }
    std::unique_ptr<Slot> slot;
    for (SlotFactory* factory = SlotFactory::First(); factory != nullptr && !slot;
         factory = factory->Next())
        slot = factory->NewSlot(params);
    if (!slot) {
        Error(Cause::insufficientResources);
        return;
    }
    // Stays valid after the move into slotList, which passes on the pointer and not the slot
    // itself.
    Slot& created = *slot;
    created.number = number;
    table[number] = &created;
    slotList.push_back(std::move(slot));
    // Answered before IAfterCreate, so whatever the slot sends from there follows the answer.
    Success();
    created.IAfterCreate();
}

bool Slots::Destroy(Slot* slot) {
    Detach(*slot);
    // Stays set when BeforeDestroy returns false: the slot then keeps its number until on_release,
    // and further destroys and creates on that number are refused.
    slot->releasing = true;
    if (!slot->BeforeDestroy())
        return false;
    std::unique_ptr<Slot> gone = Take(slot);
    if (!gone) { // a factory may evict a slot still releasing from a lost controller
        auto const found = std::find_if(lost.begin(), lost.end(), [slot](LostSlot const& entry) {
            return entry.slot.get() == slot;
        });
        if (found != lost.end())
            lost.erase(found);
    }
    return true;
}

void Slots::on_release(Slot* slot) {
    // A slot already moved to lost is no longer in slotList, so it is left there for DeleteLost.
    std::unique_ptr<Slot> owned = Take(slot);
    if (!owned)
        return; // already off the table: nothing to answer
    // A releasing slot still takes connect, so it may have been joined again meanwhile.
    Detach(*slot);
    if (slot->releaseSeq)
        delayedSuccess(slot->number, *slot->releaseSeq);
    released.push_back(std::move(owned));
    releasedTimer.set(0, &Slots::DeleteReleased, this);
}

void Slots::OnDisconnect() {
    unsigned int const deadline = Mux::milliseconds() + lostReleaseMs;
    // Each pass removes the front slot, either through Destroy or by moving it to lost, so the
    // loop ends. A slot already releasing is only detached again, without a second BeforeDestroy.
    while (!slotList.empty()) {
        Slot* const slot = slotList.front().get();
        if (slot->releasing)
            Detach(*slot);
        else if (Destroy(slot))
            continue;
        if (std::unique_ptr<Slot> owned = Take(slot))
            lost.push_back({std::move(owned), deadline});
    }
    // The pause lets their release finish; the loop goes on meanwhile. A timer already armed
    // keeps its earlier deadline, so a controller that keeps coming back cannot put off the
    // deletion of the slots it lost before.
    if (!lost.empty() && !lostTimer.is_running())
        lostTimer.set(lostReleaseMs, &Slots::DeleteLost, this);
}

void Slots::OnSignal(LGCP::Signal const& signal) {
    if (!signal.trunkStatus_isSelected())
        return;
    for (SlotFactory* factory = SlotFactory::First(); factory != nullptr; factory = factory->Next())
        factory->SelfSignal(signal);
}

void Slots::UpdateHardwareResources() {
    LGCP::Resources resources;
    resources.set_mux(true);
    for (SlotFactory* factory = SlotFactory::First(); factory != nullptr; factory = factory->Next())
        factory->Query(resources);
    SendSignal(LGCP::Signal(LGCP::Signal::query::id_, resources));
}

std::unique_ptr<Slot> Slots::Take(Slot* slot) {
    std::unique_ptr<Slot> owned = Extract(slotList, slot);
    // The entry is cleared only while it still points at this slot, so another slot under the same
    // number is left alone.
    if (owned && slot->number < size && table[slot->number] == slot)
        table[slot->number] = nullptr;
    return owned;
}

void Slots::DeleteReleased() {
    Owned doomed;
    doomed.swap(released);
}

void Slots::DeleteLost() {
    unsigned int const now = Mux::milliseconds();
    auto const due = std::find_if(lost.begin(), lost.end(), [now](LostSlot const& entry) {
        // The signed difference stays right when the millisecond counter wraps: a deadline of 5
        // seen at 0xFFFFFFFB is 10 ms ahead, not long past. As the list runs by deadline, the
        // first entry not yet due ends those to delete.
        return static_cast<int>(entry.deadline - now) > 0;
    });
    std::vector<LostSlot> doomed(std::make_move_iterator(lost.begin()),
                                 std::make_move_iterator(due));
    lost.erase(lost.begin(), due);
    // The front entry is now one not yet due, so the subtraction cannot wrap. With deadlines 2000
    // and 2400, the run at 2000 deletes the first and sets the timer for 400 ms.
    if (!lost.empty())
        lostTimer.set(lost.front().deadline - now, &Slots::DeleteLost, this);
    for (auto const& entry : doomed)
        entry.slot->LeaveFactory();
}
