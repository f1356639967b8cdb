// Raw channels of the multichannel HDLC controller handed to the controller: what the channel
// delivers goes up as user data, and the controller's user data goes to the channel unchanged.
#pragma once

#include "core/Event.h"
#include "core/Fd.h"
#include "core/Timer.h"
#include "server/Slot.h"
#include "server/SlotFactory.h"

#include <iosfwd>
#include <memory>

class MccSlot : public Slot {
public:
    // How long a channel that read 0 bytes goes unwatched.
    static constexpr unsigned int endBackoffMs = 1000;

    // On a descriptor that MCC_ALLOCATE has bound to a channel; the slot keeps a duplicate.
    explicit MccSlot(Fd const& channel);

    bool IUserData(std::vector<char> const& data) override;
    bool IOnOutputStream() override { return true; }
    bool IOnInputStream() override { return true; }
    int IGetTransmitChannel() const override { return timeslot; }
    int IGetReceiveChannel() const override { return timeslot; }
    char const* GetName() const override { return "MCC"; }

    void OnEvent(int fd, short revents);

private:
    friend class MccFactory;

    void DoRead();
    void BackOff();
    void Watch();

    int timeslot;
    Event event;
    Timer rewatch;
};

class MccFactory : public SlotFactory {
public:
    static MccFactory& instance();

    char const* GetName() const override { return "MCC"; }
    // The free data, basic-rate and transparent channels.
    void Query(LGCP::Resources& resources) override;
    void PutHeader(std::ostream& os) const;

protected:
    std::unique_ptr<Slot> INewSlot(LGCP::CreateParams const& params) override;

private:
    MccFactory() = default;
    ~MccFactory() override = default;
};
