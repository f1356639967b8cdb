/*
 * Turns the octets of a Q.931 message into a Message in one forward walk, and message type numbers
 * into names. Unless the header has discriminator 0x08 and a call reference length of 1, parse
 * returns the defaults. Elements it does not know are stepped over, and a repeated one overwrites
 * the earlier value.
 */
#include "Q931.h"

namespace q931 {

Message parse(Bytes const& m) {
    Message r;
    if (m.size() < 4 || m[0] != 0x08 || m[1] != 0x01)
        return r;
    r.cref = m[2];
    r.type = m[3];
    for (std::size_t at = 4; at < m.size();) {
        // Bit 8 set means no length octet follows, so the step is one.
        if (m[at] & 0x80) { // a single-octet element
            ++at;
            continue;
        }
        if (at + 1 >= m.size())
            break;
        std::size_t const end = at + 2 + m[at + 1];
        // An element cut short ends the walk; what was read before it stays.
        if (end > m.size())
            break;
        if (m[at] == 0x08 && end - at >= 4) // cause: octet 3a is there when octet 3 has bit 8 clear
            r.cause = m[at + 2 + ((m[at + 2] & 0x80) ? 1 : 2)] & 0x7F;
        if (m[at] == 0x14 && end - at >= 3)
            r.call_state = m[at + 2] & 0x3F;
        if (m[at] == 0x70 && end - at >= 3)
            r.digits.assign(m.begin() + static_cast<long>(at) + 3,
                            m.begin() + static_cast<long>(end));
        // The + 3 passes identifier, length and octet 3; an octet 3a, if present, stays at the
        // front.
        if (m[at] == 0x6C && end - at >= 3)
            r.calling.assign(m.begin() + static_cast<long>(at) + 3,
                             m.begin() + static_cast<long>(end));
        at = end;
    }
    return r;
}

std::string name_of_type(int type) {
    switch (type) {
    case alerting:
        return "ALERTING";
    case call_proceeding:
        return "CALL PROCEEDING";
    case setup:
        return "SETUP";
    case connect:
        return "CONNECT";
    case setup_acknowledge:
        return "SETUP ACKNOWLEDGE";
    case connect_acknowledge:
        return "CONNECT ACKNOWLEDGE";
    case disconnect:
        return "DISCONNECT";
    case release:
        return "RELEASE";
    case release_complete:
        return "RELEASE COMPLETE";
    case status_enquiry:
        return "STATUS ENQUIRY";
    case information:
        return "INFORMATION";
    case status:
        return "STATUS";
    default:
        return "message " + std::to_string(type);
    }
}

} // namespace q931
