/*
 * Runs a recording as a chain of asynchronous steps. Gaining an input stream starts a connect,
 * success replaces the connector with a copier from the channel to the socket, and a failed
 * connect or a finished copy ends in StopRecording. Both callbacks are bound to the slot, which
 * owns the two helpers.
 */
#include "slots/RecordSlot.h"

#include "core/Text.h"

#include <iostream>

RecordSlot::RecordSlot(std::string const& host, int timeslot, Fd channel)
    : timeslot(timeslot), channel(channel), host(host) {}

RecordSlot::~RecordSlot() {
    // After a regular destroy IBeforeDestroy has already called OnDestroy, so this can be the
    // second call for the same slot.
    if (auto* factory = static_cast<VoiceFactory*>(GetSlotFactory()))
        factory->OnDestroy(this);
}

void RecordSlot::PutHeader(std::ostream& os) const {
    os << GetName() << "[" << timeslot << "]: ";
}

void RecordSlot::PutAddr(std::ostream& os) const {
    os << host;
}

void RecordSlot::IAfterCreate() {
    OnChangeInputStream(true);
}

bool RecordSlot::IBeforeDestroy() {
    VoiceFactory::instance().OnDestroy(this);
    return true;
}

bool RecordSlot::IOnInputStream() {
    // The assignment drops a connect still under way; a running copy stays until OnConnect
    // replaces it or StopRecording ends it.
    connector = std::make_unique<ASync::Connect>();
    connector->Bind(&RecordSlot::OnConnect, this);
    // May complete, and report the failure, before it returns.
    connector->Start(host, connectTimeout);
    return true;
}

void RecordSlot::OnConnect(ASync::Connect::Status::Type status, Fd socket) {
    if (status != ASync::Connect::Status::Connected) {
        std::clog << ext::header(this) << "connection to " << ::host(this) << " fail." << std::endl;
        StopRecording(LGCP::StopRecordingCause::connectionFail);
        return;
    }
    std::clog << ext::header(this) << "connected to " << ::host(this) << "." << std::endl;
    connector.reset();
    copier = std::make_unique<ASync::Copy>();
    copier->set_events(ASync::Copy::EventsParams{POLLIN, POLLOUT, 0});
    copier->Bind(&RecordSlot::OnRecordComplete, this);
    copier->Start(channel, socket);
}

// A copy that ends with Done is reported as userRequest, every other status as connectionAborted.
void RecordSlot::OnRecordComplete(ASync::Copy::Status::Type status) {
    auto cause = LGCP::StopRecordingCause::userRequest;
    if (status == ASync::Copy::Status::Done) {
        std::clog << ext::header(this) << "connection to " << ::host(this) << " closed."
                  << std::endl;
    } else {
        std::cerr << ext::header(this) << "record aborted" << std::endl;
        cause = LGCP::StopRecordingCause::connectionAborted;
    }
    StopRecording(cause);
}

void RecordSlot::StopRecording(LGCP::StopRecordingCause::NamedNumber cause) {
    // Both helpers go before the response is sent, so its handler finds the recorder idle.
    copier.reset();
    connector.reset();
    OnIoctlResponse(LGCP::IoctlResponse(LGCP::IoctlResponse::stopRecording::id_, cause));
}
