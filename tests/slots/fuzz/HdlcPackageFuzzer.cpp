// Feeds arbitrary received frames and controller packages to an HDLC package slot of address
// 0x1234, with its trace on, so the frame dumps run too. Input: a run of records, each opened
// by an octet:
//   0-253  a received frame of that many octets (fewer at the end of the input)
//   254    an hdlcPackages ioctl: a count octet, then that many packages, each a length octet
//          and that many body octets (fewer at the end); it travels as a controller command
//          in the packed encoding, so the slot sees what the control server decodes
//   255    the flush timer's 100 ms pass
// The transmit queue outlives the ioctls of one input, and the channel never takes a frame, so
// enough packages fill it.

#include "asn1/CoderEnv.h"
#include "messages/lgcp/LGCP.h"
#include "server/TraceCtl.h"
#include "slots/HdlcSlot.h"
#include "tests/net/Loop.h"

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <iterator>
#include <sstream>
#include <vector>

namespace {

constexpr std::uint8_t ioctlRecord = 254;
constexpr std::uint8_t flushRecord = 255;

// The packages of an ioctl record from `at` on; `at` moves past them.
LGCP::Message Packages(std::uint8_t const* data, std::size_t size, std::size_t& at) {
    LGCP::Command command;
    auto& list = command.select_ioctl().select_hdlcPackages();
    std::size_t const count = at < size ? data[at++] : 0;
    for (std::size_t n = 0; n < count && at < size; ++n) {
        std::size_t const length = data[at++];
        std::size_t const taken = length < size - at ? length : size - at;
        LGCP::HdlcPackage package;
        package.set_body(std::vector<char>(data + at, data + at + taken));
        list.push_back(package);
        at += taken;
    }
    LGCP::Message message;
    message.set_seq(1);
    message.set_slot(5);
    message.set_pdu().select_command(command);
    return message;
}

// The ioctl as the control server hands it on: encoded and decoded again.
void Send(HdlcSlot& slot, LGCP::Message const& message) {
    ASN1::CoderEnv env = ASN1::PerEnv();
    std::vector<char> bytes;
    if (!ASN1::encode(message, &env, std::back_inserter(bytes)))
        return;
    LGCP::Message arrived;
    if (!ASN1::decode(bytes.data(), bytes.data() + bytes.size(), &env, arrived, true))
        return;
    slot.Ioctl(arrived.get_pdu().get_command().get_ioctl());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    static std::ostringstream sink;
    static bool const quiet = [] {
        std::clog.rdbuf(sink.rdbuf());
        std::cerr.rdbuf(sink.rdbuf());
        traces.signalling.hdlc = true;
        return true;
    }();
    (void)quiet;
    sink.str("");

    FrozenClock clock;
    LGCP::HdlcParams params;
    params.set_trunk(1);
    params.set_log(0);
    params.set_address(0x1234);
    HdlcSlot slot(params);
    std::size_t at = 0;
    while (at < size) {
        std::size_t const length = data[at++];
        if (length == flushRecord) {
            clock.advance(HdlcSlot::flushMs);
            continue;
        }
        if (length == ioctlRecord) {
            Send(slot, Packages(data, size, at));
            continue;
        }
        std::size_t const taken = length < size - at ? length : size - at;
        Packet frame;
        frame.reserve_head(0);
        for (std::size_t k = 0; k < taken; ++k)
            frame.put8(data[at + k]);
        at += taken;
        slot.on_hdlc_receive(frame);
    }
    return 0;
}
