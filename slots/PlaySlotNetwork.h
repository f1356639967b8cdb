// A player of a host's TCP stream: on its first connection as a source it connects to the
// host, sends the 32-bit identifier, and copies what the host sends to the channel until the
// host closes. The start is reported with startPlaying, the end with abort 0.
#pragma once

#include "core/ASyncConnect.h"
#include "core/ASyncCopy.h"
#include "slots/VoiceSlot.h"

#include <iosfwd>
#include <memory>
#include <string>

class PlaySlotNetwork : public PlaySlotGeneric {
public:
    PlaySlotNetwork(Fd channel, LGCP::PlayerParams_network const& params);

    // Connects once; later calls only mark the transmit side active.
    bool IOnOutputStream() override;

    void PutAddr(std::ostream& os) const;

private:
    enum State { idle, connecting, playing, ended };

    void OnConnect(ASync::Connect::Status::Type status, Fd socket);
    void OnPlayComplete(ASync::Copy::Status::Type status);
    void Release();

    std::string const host;
    int const id;
    State state = idle;
    std::unique_ptr<ASync::Copy> copier;
    std::unique_ptr<ASync::Connect> connector;
};
