// Software T.38: a transparent MCC channel on a TDM timeslot whose data an external T.38
// program carries; the daemon starts the program as a child with the channel as its standard
// input and reports its end with abort and the raw wait status. The factory also reports
// how many instances the program can run.
#pragma once

#include "core/ChildWait.h"
#include "server/Slot.h"
#include "server/SlotFactory.h"

#include <iosfwd>
#include <memory>

class T38SoftSlot : public Slot {
public:
    T38SoftSlot(int pid, int channel);

    void IAfterCreate() override;
    // Terminates a running program; the slot goes at once, the program's end is reaped unseen.
    bool IBeforeDestroy() override;
    bool IOnOutputStream() override { return true; }
    bool IOnInputStream() override { return true; }
    int IGetTransmitChannel() const override { return channel; }
    int IGetReceiveChannel() const override { return channel; }
    char const* GetName() const override { return "t38 soft"; }

    void OnT38Terminate(int status);
    void PutHeader(std::ostream& os) const;

private:
    int pid;
    int const channel;
    ChildWait child;
};

class T38SoftFactory : public SlotFactory {
public:
    static constexpr char const* program = "/usr/local/sbin/t38";

    static T38SoftFactory& instance();

    char const* GetName() const override { return "T.38 soft"; }
    void Query(LGCP::Resources& resources) override;

    // The leading number of the program's first output line, 0 when there is none. The loop
    // waits for the program at most queryBound milliseconds; a program still running then
    // is killed.
    int QueryNumOfInstances();
    void PutHeader(std::ostream& os) const;

    static unsigned int queryBound;

protected:
    T38SoftFactory() = default;
    ~T38SoftFactory() override = default;

    std::unique_ptr<Slot> INewSlot(LGCP::CreateParams const& params) override;
};
