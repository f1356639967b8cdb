// The endpoint of one signalling link on a trunk: an SS7 link, an ISDN data link (primary or
// basic rate) or the basic-rate network side, run over an HDLC channel of the slot's own that
// joining places on the trunk timeslot. With cas no link runs, but the channel still reports.
#pragma once

#include "core/Timer.h"
#include "hardware/HDLC.h"
#include "net/Protocol.h"
#include "server/Slot.h"
#include "server/SlotFactory.h"
#include "signalling/LAPD.h"

#include <memory>

namespace SS7 {
class SLC;
}
namespace ISDN {
class LAPD_NT;
}

class PstnSlot : public Slot,
                 public ProtocolsFamily,
                 public ISDN::LAPD::Notify,
                 public HDLC::Notify {
public:
    // Link types; the two basic-rate ones join each direction on its own channel.
    enum LinkType { ss7OrCas = 0, primaryRate = 1, basicRateUser = 2, basicRateNetwork = 3 };

    explicit PstnSlot(LGCP::PstnParams const& params);
    ~PstnSlot() override;

    void OnTrunkStatus(unsigned int trunk, ACP::TrunkState::NamedNumber const& state) override;
    bool IActivate(TERM::TermActivateParams const& params) override;
    bool IDeactivate() override;
    bool IUserData(std::vector<char> const& data) override;
    bool Ioctl(LGCP::IoctlParams const& params) override;
    int GetConnectionPriority() const override { return 1; }
    bool IHwConnectTransmitter(Slot& destination) override;
    bool IHwConnectReceiver(Slot& source) override;
    bool IHwDisconnectTransmitter(Slot& destination) override;
    bool IHwDisconnectReceiver(Slot& source) override;
    bool IOnOutputStream() override { return true; }
    bool IOnInputStream() override { return true; }
    char const* GetName() const override { return "pstn"; }

    void on_hdlc_receive(Packet& frame) override;
    void on_hdlc_error(Cause::Type cause) override;
    void on_hdlc_ready() override;
    Protocol_name const& name() const override { return name_; }
    void on_activated(Protocol* layer) override;
    void on_deactivated(Protocol* layer, Status status) override;
    void on_message(Packet& packet) override;
    // The basic-rate network side's frames towards the line.
    void transmit(Packet& frame) override;
    void OnLAPD_FlowStatusChange(ISDN::LAPD* layer) override;

    void OnUpdateTimer();

    HDLC const& channel() const { return hdlc; }
    SS7::SLC* ss7() const { return slc; }
    ISDN::LAPD* lapd() const { return lapd_; }
    ISDN::LAPD_NT* lapdNt() const { return nt; }

    static TimerSpec<PstnSlot>::Record const TUpdatespec;

private:
    bool basicRate() const { return type == basicRateUser || type == basicRateNetwork; }
    void Activate();
    void SendIsdnLinkInfo();
    void SendSs7LinkInfo();

    HDLC hdlc;
    int type = ss7OrCas;
    unsigned int trunkIndex = 0;
    Protocol* layer = nullptr;
    HDLC::Notify* layerNotify = nullptr;
    SS7::SLC* slc = nullptr;
    ISDN::LAPD* lapd_ = nullptr;
    ISDN::LAPD_NT* nt = nullptr;
    ACP::TrunkState::NamedNumber lastTrunkState = ACP::TrunkState::unknown;
    TimerSpec<PstnSlot>::SpecTimer<TUpdatespec> updateTimer;
    Protocol_name_str name_{"PSTN"};
};

class PstnFactory : public SlotFactory {
public:
    static PstnFactory& instance();

    char const* GetName() const override { return "PSTN"; }
    void Query(LGCP::Resources&) override {}
    // Trunk status of the E1 trunks to every slot.
    void SelfSignal(LGCP::Signal const& signal) override;

protected:
    std::unique_ptr<Slot> INewSlot(LGCP::CreateParams const& params) override;

private:
    PstnFactory() = default;
    ~PstnFactory() override = default;
};
