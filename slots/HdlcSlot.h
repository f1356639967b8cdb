// Addressed packages between the controller and a device at the far end of one trunk
// timeslot, one HDLC frame each, with no link protocol: the frame's 16-bit address and
// sequence octet are stamped and recorded, never acknowledged. Frames wait for the channel in a
// ring of 120; received packages are gathered into one report by the mark of their fifth octet.
#pragma once

#include "core/Timer.h"
#include "hardware/HDLC.h"
#include "net/Packet.h"
#include "server/Slot.h"
#include "server/SlotFactory.h"
#include "signalling/CleanQueue.h"

#include <cstdint>
#include <iosfwd>
#include <memory>

class HdlcSlot : public Slot, public HDLC::Notify {
public:
    static constexpr unsigned int queueSize = 120;
    static constexpr unsigned int flushMs = 100;

    explicit HdlcSlot(LGCP::HdlcParams const& params);
    ~HdlcSlot() override;

    bool IActivate(TERM::TermActivateParams const& params) override;
    bool IDeactivate() override;
    bool Ioctl(LGCP::IoctlParams const& params) override;
    int GetConnectionPriority() const override { return 1; }
    bool IHwConnectTransmitter(Slot& destination) override;
    bool IHwConnectReceiver(Slot& source) override;
    bool IHwDisconnectTransmitter(Slot& destination) override;
    bool IHwDisconnectReceiver(Slot& source) override;
    bool IOnOutputStream() override { return true; }
    bool IOnInputStream() override { return true; }
    char const* GetName() const override { return "hdlc-slot"; }

    void on_hdlc_receive(Packet& frame) override;
    void on_hdlc_error(Cause::Type cause) override;
    void on_hdlc_ready() override;

    void OnUpdateTimer();
    void flushResponce();
    void PutHeader(std::ostream& os) const;

    HDLC const& channel() const { return hdlc; }
    unsigned int queued() const { return queue.count(); }
    // Packages refused by a full transmit queue since creation.
    unsigned int lost() const { return lostPackages; }

    static TimerSpec<HdlcSlot>::Record const TUpdatespec;

private:
    void iactivate();
    bool transmitPacket(Packet const& frame);
    void Join(int tdm, char const* hook);
    void Leave(char const* hook);

    HDLC hdlc;
    LGCP::IoctlResponse pending;
    ASN1::SEQUENCE_OF<LGCP::HdlcPackage>* packages; // the list of the pending response
    unsigned int trunkIndex = 0;
    TimerSpec<HdlcSlot>::SpecTimer<TUpdatespec> updateTimer;
    Timer flushTimer;
    CleanQueue<Packet, queueSize> queue;
    std::uint16_t address = 0;
    std::uint8_t txSeq = 0;
    std::uint8_t rxSeq = 0;
    unsigned int lostPackages = 0;
};

class HdlcSlotFactory : public SlotFactory {
public:
    static HdlcSlotFactory& instance();

    char const* GetName() const override { return "HdlcSlotFactory"; }
    void Query(LGCP::Resources&) override {}
    void SelfSignal(LGCP::Signal const& signal) override;

protected:
    std::unique_ptr<Slot> INewSlot(LGCP::CreateParams const& params) override;

private:
    HdlcSlotFactory() = default;
    ~HdlcSlotFactory() override = default;
};
