// Voice players and recorders: each carries the raw samples of one TDM timeslot through a
// transparent MCC channel, whose descriptor a player writes and a recorder reads. The factory
// allocates the channel; the slot types are in PlaySlotNetwork.h, PlaySlotFile.h and
// RecordSlot.h.
#pragma once

#include "core/Fd.h"
#include "server/Slot.h"
#include "server/SlotFactory.h"

#include <iosfwd>
#include <list>
#include <memory>
#include <string>

namespace board {
struct mcc_allocate;
}

class PlaySlotGeneric;
class RecordSlot;

class VoiceSlot : public Slot {
public:
    // How long a connection to a host may take, in milliseconds.
    static unsigned int connectTimeout;
};

// A transmit-only slot on its own channel.
class PlaySlotGeneric : public VoiceSlot {
public:
    // Keeps its own duplicate of the channel and asks it for its TDM channel.
    explicit PlaySlotGeneric(Fd channel);
    // Leaves the factory's list also when the slot goes without a destroy.
    ~PlaySlotGeneric() override;

    bool IBeforeDestroy() override;
    int IGetTransmitChannel() const override { return timeslot; }
    char const* GetName() const override { return "player"; }

    bool IsTimeSlotValid() const { return timeslot >= 0; }
    Fd const& RefDeviceFd() const { return channel; }
    void PutHeader(std::ostream& os) const;

private:
    int const timeslot;
    Fd channel;
};

class VoiceFactory : public SlotFactory {
public:
    static VoiceFactory& instance();

    char const* GetName() const override { return "Voice/mcc"; }
    void Query(LGCP::Resources&) override {}

    std::unique_ptr<PlaySlotGeneric> CreatePlay(LGCP::PlayerParams const& params);
    std::unique_ptr<RecordSlot> CreateRecord(std::string const& host);
    void OnDestroy(RecordSlot* slot);
    void OnDestroy(PlaySlotGeneric* slot);
    void PutHeader(std::ostream& os) const;

protected:
    VoiceFactory() = default;
    ~VoiceFactory() override = default;

    std::unique_ptr<Slot> INewSlot(LGCP::CreateParams const& params) override;

private:
    // A transparent channel opened with the flags and allocated with the record, and its TDM
    // channel; an invalid Fd, after the log line, when a step fails.
    Fd OpenChannel(int flags, board::mcc_allocate& allocate, int& timeslot);

    unsigned int const number = 0;
    std::list<RecordSlot*> recorders;
    std::list<PlaySlotGeneric*> players;
};

// "a.b.c.d:port", the form the connector takes.
std::string dhost2str(TERM::HostAddress const& address);

// Writes the slot's peer address (its PutAddr) to a stream.
template <class T>
class Host {
public:
    explicit Host(T const* slot) : slot(slot) {}
    void Put(std::ostream& os) const { slot->PutAddr(os); }

private:
    T const* slot;
};

template <class T>
Host<T> host(T const* slot) {
    return Host<T>(slot);
}

template <class T>
std::ostream& operator<<(std::ostream& os, Host<T> const& out) {
    out.Put(os);
    return os;
}
