/*
 * Connects to a host and copies its stream into the channel, once in the life of the slot. The
 * first output connection starts the connector; OnConnect sends the identifier and hands the
 * socket to the copier, and OnPlayComplete ends the play. Failure and normal end both pass through
 * Release, so the slot's user sees abort 0 in either case and only the log tells them apart.
 */
#include "slots/PlaySlotNetwork.h"

#include "core/Text.h"

#include <unistd.h>

#include <iostream>

PlaySlotNetwork::PlaySlotNetwork(Fd channel, LGCP::PlayerParams_network const& params)
    : PlaySlotGeneric(channel), host(dhost2str(params.get_host())), id(params.get_id().getValue()) {
}

void PlaySlotNetwork::PutAddr(std::ostream& os) const {
    os << host;
}

bool PlaySlotNetwork::IOnOutputStream() {
    // The state changes before Start, so a second output connection cannot open another one to the
    // host.
    if (state == idle) {
        state = connecting;
        connector = std::make_unique<ASync::Connect>();
        connector->Bind(&PlaySlotNetwork::OnConnect, this);
        // May complete, and end the play, before it returns.
        connector->Start(host, connectTimeout);
    }
    OnChangeOutputStream(true);
    return IsTimeSlotValid();
}

void PlaySlotNetwork::OnConnect(ASync::Connect::Status::Type status, Fd socket) {
    if (status != ASync::Connect::Status::Connected) {
        std::clog << ext::header(this) << "connection to " << ::host(this) << " fail." << std::endl;
        Release();
        return;
    }
    std::clog << ext::header(this) << "connected to " << ::host(this) << "." << std::endl;
    OnIoctlResponse(LGCP::IoctlResponse(LGCP::IoctlResponse::startPlaying::id_, ASN1::Null()));
    state = playing;
    connector.reset();
    copier = std::make_unique<ASync::Copy>();
    copier->set_events(ASync::Copy::EventsParams{POLLIN, POLLOUT, POLLWRNORM});
    copier->Bind(&PlaySlotNetwork::OnPlayComplete, this);
    // The identifier goes most significant octet first: 258 is sent as 0, 0, 1, 2.
    unsigned char const identifier[4] = {
        static_cast<unsigned char>(static_cast<unsigned int>(id) >> 24),
        static_cast<unsigned char>(static_cast<unsigned int>(id) >> 16),
        static_cast<unsigned char>(static_cast<unsigned int>(id) >> 8),
        static_cast<unsigned char>(id)};
    // It is written before the copier takes over the socket, so the identifier precedes the
    // copying.
    [[maybe_unused]] ssize_t const sent = ::write(socket.lowlevel_fd(), identifier, 4);
    copier->Start(socket, RefDeviceFd());
}

void PlaySlotNetwork::OnPlayComplete(ASync::Copy::Status::Type status) {
    if (status == ASync::Copy::Status::Done)
        std::clog << ext::header(this) << "connection to " << ::host(this) << " closed."
                  << std::endl;
    else
        std::cerr << ext::header(this) << "play failed" << std::endl;
    Release();
}

void PlaySlotNetwork::Release() {
    // ended is not idle, so a later output connection does not connect to the host again.
    state = ended;
    OnChangeOutputStream(false);
    copier.reset();
    connector.reset();
    OnAbort(0);
}
