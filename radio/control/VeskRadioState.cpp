#include "radio/control/VeskRadioState.h"

#include "radio/control/sig_proto.h"

bool isPTTCommand(int command) {
    sig_proto packet{};
    packet.type = static_cast<std::uint32_t>(command);
    return sig_proto_is_ptt_command(&packet) != 0;
}

bool isDefaultInitCommand(int command) {
    return command <= 0;
}
