// A recorder: sends the raw samples of its channel's timeslot to a host over TCP. Each time it
// gains a source it connects to the host and copies what the channel delivers; the end of a
// recording is reported with the ioctl response stopRecording and its cause.
#pragma once

#include "core/ASyncConnect.h"
#include "core/ASyncCopy.h"
#include "slots/VoiceSlot.h"

#include <iosfwd>
#include <memory>
#include <string>

class RecordSlot : public VoiceSlot {
public:
    RecordSlot(std::string const& host, int timeslot, Fd channel);
    // Leaves the factory's list also when the slot goes without a destroy.
    ~RecordSlot() override;

    void IAfterCreate() override;
    bool IBeforeDestroy() override;
    // Starts a new connection, whatever the recorder is doing.
    bool IOnInputStream() override;
    int IGetReceiveChannel() const override { return timeslot; }
    char const* GetName() const override { return "recorder"; }

    void PutHeader(std::ostream& os) const;
    void PutAddr(std::ostream& os) const;

private:
    void OnConnect(ASync::Connect::Status::Type status, Fd socket);
    void OnRecordComplete(ASync::Copy::Status::Type status);
    void StopRecording(LGCP::StopRecordingCause::NamedNumber cause);

    int const timeslot;
    Fd channel;
    std::string const host;
    std::unique_ptr<ASync::Copy> copier;
    std::unique_ptr<ASync::Connect> connector;
};
