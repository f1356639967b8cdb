// What the slots that carry signalling links share: layer-3 messages between the controller's
// byte vectors and the stack's packets, frames read from a channel, and the channel counters
// in the controller's form.
#pragma once

#include "hardware/HDLC.h"
#include "messages/lgcp/LGCP.h"
#include "net/Packet.h"

#include <optional>
#include <vector>

class ProtocolsFamily;
class Slot;

namespace LinkSlot {

// The message from its data to its tail.
std::vector<char> BytesOf(Packet const& packet);
// The controller's message as one message down the stack, with the head room its layers ask
// for; false, logged and left as the slot's failure, when no packet buffer is left for it.
bool SendDown(ProtocolsFamily& stack, Slot& slot, std::vector<char> const& data);
// One frame read from the channel's descriptor; none when nothing was read or no packet buffer
// was left (logged).
std::optional<Packet> ReadFrame(int fd, Slot const& slot);
// The five counters of a channel as the `hdlcLinkInfo` report.
LGCP::IoctlResponse LinkInfo(HDLC::Statistics const& stats);

} // namespace LinkSlot
