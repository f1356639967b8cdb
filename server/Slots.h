// The slot manager: owns every slot, takes the controller's slot commands and the resource
// query, and tears all slots down when the controller goes.
#pragma once

#include "core/Timer.h"
#include "server/CtrlSrv.h"

#include <array>
#include <memory>
#include <vector>

class Slot;

class Slots : public CtrlSrv::Service {
public:
    static constexpr unsigned int size = 1024; // slot numbers 0 to 1023
    // How long slots whose release is still running outlive a lost controller.
    static constexpr unsigned int lostReleaseMs = 1000;

    static Slots& instance();

    void OnConnect() override {}
    void OnDisconnect() override;
    bool OnCommand(LGCP::Command const& command) override;
    void OnSignal(LGCP::Signal const& signal) override;

    // Disconnects and deletes the slot; false when the slot defers its release.
    bool Destroy(Slot* slot);
    // A deferred release is done: answers the deferred destroy, if any. The slot is deleted on
    // a later pass of the event loop, never inside the callback that reported it.
    void on_release(Slot* slot);
    // Sends the hardware resource report of every factory.
    void UpdateHardwareResources();
    // At exit, once the controller is gone: deletes at once the slots whose release was still
    // running, which no later loop pass would delete.
    void Shutdown();

private:
    using Owned = std::vector<std::unique_ptr<Slot>>;

    Slots() = default;
    ~Slots() override;

    void Create(unsigned int number, LGCP::CreateParams const& params);
    // The commands on an existing slot other than create and connect.
    void OnSlotCommand(Slot& slot, LGCP::Command const& command);
    // Takes the slot off the table and out of the creation list, handing over ownership;
    // none when it is not there.
    std::unique_ptr<Slot> Take(Slot* slot);
    void DeleteReleased();
    void DeleteLost();

    // Still releasing when its controller went; deleted at the deadline.
    struct LostSlot {
        std::unique_ptr<Slot> slot;
        unsigned int deadline;
    };

    std::array<Slot*, size> table{};
    Owned slotList;             // creation order
    Owned released;             // deleted on the next pass
    std::vector<LostSlot> lost; // in the order lost, so by deadline
    Timer releasedTimer;
    Timer lostTimer;
};
