// Channels of the echo-canceller buses. The bus scan finds no bus on this board, so the
// factory refuses every create and reports no echo bus.
#pragma once

#include "server/Slot.h"
#include "server/SlotFactory.h"

#include <array>
#include <memory>

class EchoSlot : public Slot {
public:
    explicit EchoSlot(int channel) : channel(channel) {}

    void IAfterCreate() override;
    bool IOnOutputStream() override { return true; }
    bool IOnInputStream() override { return true; }
    int IGetTransmitChannel() const override { return channel; }
    int IGetReceiveChannel() const override { return channel; }
    char const* GetName() const override { return "echo"; }

private:
    int const channel;
};

class EchoFactory : public SlotFactory {
public:
    static constexpr unsigned int busCount = 16;
    static constexpr unsigned int channelsPerBus = 32;

    static EchoFactory& instance();

    char const* GetName() const override { return "Echo"; }
    // Lists the buses found.
    void Query(LGCP::Resources& resources) override;
    void Scan();

protected:
    EchoFactory();
    ~EchoFactory() override = default;

    std::unique_ptr<Slot> INewSlot(LGCP::CreateParams const& params) override;

    std::array<bool, busCount> buses{}; // present buses
};
