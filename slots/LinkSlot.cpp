/*
 * Helpers shared by the slots that move packets between a link and the controller. They copy
 * packets to and from byte vectors, read frames from a descriptor and turn HDLC counters into a
 * response. Running out of packet buffers is caught here, so callers see a false or empty result
 * rather than an exception.
 */
#include "slots/LinkSlot.h"

#include "board/Device.h"
#include "net/Protocol.h"
#include "server/Slot.h"

#include <cstring>
#include <iostream>
#include <new>

namespace LinkSlot {

std::vector<char> BytesOf(Packet const& packet) {
    std::vector<char> bytes(packet.length());
    for (unsigned int i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(packet[static_cast<int>(i)]);
    return bytes;
}

bool SendDown(ProtocolsFamily& stack, Slot& slot, std::vector<char> const& data) {
    try {
        Packet packet;
        stack.prepare_head(packet);
        // A stack that reserved no head room leaves the packet without a buffer, so one is taken
        // here before data is added.
        if (packet.null())
            packet.reserve_head(0);
        if (!data.empty())
            std::memcpy(packet.put(static_cast<unsigned int>(data.size())), data.data(),
                        data.size());
        stack.message(packet);
        return true;
    } catch (std::bad_alloc const&) {
        std::cerr << slot << ": no packet buffer left: user data lost" << std::endl;
        slot.SetFailure(LGCP::ErrorCause::insufficientResources);
        return false;
    }
}

std::optional<Packet> ReadFrame(int fd, Slot const& slot) {
    try {
        Packet packet;
        packet.reserve_head(0);
        ssize_t const count = board::read(fd, packet.tail(), packet.tailroom());
        // End of file, an error and a non-blocking read with nothing waiting all give no frame.
        if (count <= 0)
            return std::nullopt;
        // The read wrote behind the packet's end; put now extends the length over those octets.
        packet.put(static_cast<unsigned int>(count));
        return packet;
    } catch (std::bad_alloc const&) {
        std::cerr << slot << ": no packet buffer left: frame lost" << std::endl;
        return std::nullopt;
    }
}

LGCP::IoctlResponse LinkInfo(HDLC::Statistics const& stats) {
    LGCP::IoctlResponse response;
    LGCP::HdlcLinkInfo& info = response.select_hdlcLinkInfo();
    info.set_txSU(static_cast<int>(stats.txSU));
    info.set_txDiscard(static_cast<int>(stats.txDiscard));
    info.set_txError(static_cast<int>(stats.txError));
    info.set_txOverflow(static_cast<int>(stats.txOverflow));
    info.set_rxSU(static_cast<int>(stats.rxSU));
    return response;
}

} // namespace LinkSlot
