#include "net/CDR_Sender.h"

#include "core/INet4.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <sstream>

namespace CDR_Sender {

Sender::Sender() : socket(::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP)) {}

bool Sender::SendTo(std::string const& record, std::string const& destinations) {
    if (!socket)
        return false;
    std::istringstream words(destinations);
    for (std::string word; words >> word;) {
        // A word that is no address leaves 0.0.0.0 port 0, which the platform refuses.
        INet4::Addr address;
        address = word;
        sendto(socket.lowlevel_fd(), record.data(), record.size(), 0, address, address.size());
    }
    return true;
}

} // namespace CDR_Sender
