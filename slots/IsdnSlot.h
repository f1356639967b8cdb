// An ISDN data link run straight on a channel of the multichannel HDLC controller: the slot
// reads and writes the channel itself and is the link's transmit side. The channel has a TDM
// channel of its own, which the ordinary cross-connect joins to a trunk timeslot.
#pragma once

#include "core/Event.h"
#include "core/Fd.h"
#include "hardware/HDLC.h"
#include "net/Protocol.h"
#include "server/Slot.h"
#include "server/SlotFactory.h"
#include "signalling/LAPD.h"

#include <iosfwd>
#include <memory>

class IsdnSlot : public Slot,
                 public ProtocolsFamily,
                 public ISDN::LAPD::Notify,
                 public GenericHDLC {
public:
    // The slot keeps a duplicate of the channel and takes the link over.
    IsdnSlot(Fd const& channel, ISDN::LAPD* link);
    ~IsdnSlot() override;

    bool IActivate(TERM::TermActivateParams const& params) override;
    bool IDeactivate() override;
    bool IUserData(std::vector<char> const& data) override;
    bool IOnOutputStream() override { return true; }
    bool IOnInputStream() override { return true; }
    int IGetTransmitChannel() const override { return channel; }
    int IGetReceiveChannel() const override { return channel; }
    char const* GetName() const override { return "MCC"; }

    bool hdlc_transmit(Packet& packet) override;
    bool is_open() const override { return event.IsActive(); }
    bool is_ready() const override { return ready; }

    Protocol_name const& name() const override { return name_; }
    void on_activated(Protocol* layer) override;
    void on_deactivated(Protocol* layer, Status status) override;
    void on_message(Packet& packet) override;
    void transmit(Packet&) override {}
    void OnLAPD_FlowStatusChange(ISDN::LAPD*) override {}

    void OnEvent(int fd, short revents);
    ISDN::LAPD& link() const { return *lapd; }

private:
    void SendLinkInfo();

    int channel;
    Event event;
    ISDN::LAPD* lapd;
    bool ready = false;
    Protocol_name_str name_{"ISDN/HDLC"};
};

class IsdnFactory : public SlotFactory {
public:
    static IsdnFactory& instance();

    char const* GetName() const override { return "ISDN"; }
    void Query(LGCP::Resources&) override {}
    void PutHeader(std::ostream& os) const;

protected:
    std::unique_ptr<Slot> INewSlot(LGCP::CreateParams const& params) override;

private:
    IsdnFactory() = default;
    ~IsdnFactory() override = default;
};
