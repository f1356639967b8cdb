// Sends text records, such as call detail records, as UDP datagrams.
#pragma once

#include "core/Fd.h"

#include <string>

namespace CDR_Sender {

class Sender {
public:
    // A socket that cannot be opened leaves the sender unable to send.
    Sender();
    virtual ~Sender() = default;
    Sender(Sender const&) = delete;
    Sender& operator=(Sender const&) = delete;

    // One datagram of the record to each white-space separated "a.b.c.d:port" of destinations,
    // whatever the platform answers; false only when the sender has no socket.
    bool SendTo(std::string const& record, std::string const& destinations);

private:
    Fd socket;
};

} // namespace CDR_Sender
