// Arbitrary input as a script for a gateway and a workstation radio channel control on the
// simulated "/dev/rtp_ext", their two sessions linked so that what one side writes the other
// reads. The first byte picks the control types (bits 0-1 the gateway's, 2-3 the
// workstation's, each 0 to 2) and bit 4 turns the debug lines on. Each step then is an
// operation byte, a length byte and that many bytes of argument, whose first byte picks the
// side (bit 0: the workstation) where the operation has one:
//   0  a radio packet from one of four senders (bits 1-2) queued for the side
//   1  an input event on the side, with POLLIN when bit 1 is set
//   2  a controller request (VeskRadioModifier, packed encoding) into the side
//   3  a radio status (VeskRadioStatus, packed encoding) into the side
//   4  a status tick on the side, the clock moved on by the next two bytes in ms
//   5  device failures set by bits 1-5: write, filter, filter reset, sender, read
//   6  the side's session stopped and started again
// Checked beyond the sanitizers: every packet a side writes unpacks and is one of the side's
// own types, a refused request leaves the channel state as it was, caller IDs stay
// zero-ended, and every controller message prints.

#include "asn1/CoderEnv.h"
#include "board/Simulator.h"
#include "board/simulated/Rtp.h"
#include "board/simulated/RtpExt.h"
#include "messages/term/TERM.h"
#include "radio/control/VeskRadioGWControl.h"
#include "radio/control/VeskRadioWSControl.h"
#include "tests/core/LoopHelpers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <streambuf>
#include <vector>

namespace {

using board::sim::Handle;
using board::sim::RtpExt;
using board::sim::Simulator;

// Takes the failure and debug lines, so that they cost no terminal.
struct Discard : std::streambuf {
    int overflow(int c) override { return c; }
    std::streamsize xsputn(char const*, std::streamsize n) override { return n; }
};

// Prints each controller message, as the debug lines of the slot's signal would.
struct Owner : IVeskRadioControlNotify {
    void VeskRadioControlNotify(TERM::RtpRadioRequest const& request) override {
        std::ostringstream text;
        text << request;
    }
};

template <class Side>
struct Exposed : Side {
    using Side::Side;
    VeskRadioState const& chan() const { return this->chanState; }
    VeskRadioState const& radio() const { return this->radioState; }
};

// One side: its control, its session on the device (none while stopped or after a failed
// start) and the packet types it may write.
struct Side {
    std::unique_ptr<VeskRadioControl> control;
    VeskRadioState const* chan = nullptr;
    VeskRadioState const* radio = nullptr;
    int session = 0; // handle id; 0 for none
    std::uint32_t firstType = 0;
    std::uint32_t lastType = 0;
    RtpExt::Sender self;
};

Handle* handleOf(RtpExt& ext, int id) {
    for (Handle* handle : ext.handles())
        if (handle->id() == id)
            return handle;
    return nullptr;
}

// The id of the newest open session, which a control that has just started a session holds.
int newest(RtpExt& ext) {
    auto const handles = ext.handles();
    return handles.empty() ? 0 : handles.back()->id();
}

template <class Control>
void build(Side& side, int type, Fd const& rtp, RtpExt& ext) {
    rtp_ext_init_params const init{0x1337};
    int const before = newest(ext);
    std::unique_ptr<Exposed<Control>> control;
    if (type == VeskRadioControl::ExtAttached)
        control = std::make_unique<Exposed<Control>>(
            5, rtp_ext_attach_session_params{rtp.lowlevel_fd(), ::getpid()}, init);
    else if (type == VeskRadioControl::RtpAttached)
        control = std::make_unique<Exposed<Control>>(
            6, rtp, rtp_attach_session_params{rtp.lowlevel_fd(), ::getpid()});
    else
        control = std::make_unique<Exposed<Control>>(init);
    side.chan = &control->chan();
    side.radio = &control->radio();
    side.control = std::move(control);
    side.session = newest(ext) != before ? newest(ext) : 0;
}

class Script {
public:
    Script(std::uint8_t setup, RtpExt& ext) : ext(ext) {
        Side& gateway = sides[0];
        build<VeskRadioGWControl>(gateway, setup % 4 % 3, rtp, ext);
        gateway.control->SetRadioControlMode(VeskRadioControl::GatewayMode);
        gateway.firstType = WM_FLAG;
        gateway.lastType = WM_STANDBY;
        gateway.self = {11, inet_addr("192.0.2.1")};
        Side& workstation = sides[1];
        build<VeskRadioWSControl>(workstation, setup / 4 % 4 % 3, rtp, ext);
        workstation.control->SetRadioControlMode(VeskRadioControl::WorkstationMode);
        workstation.firstType = GW_FLAG;
        workstation.lastType = GW_ADJUST_STANDBY;
        workstation.self = {22, inet_addr("192.0.2.2")};
        for (Side& side : sides) {
            side.control->Bind(&owner);
            side.control->SetDebug((setup & 0x10) != 0);
        }
        link();
    }

    void step(std::uint8_t op, std::uint8_t const* arg, std::size_t size) {
        Side& side = sides[size > 0 ? arg[0] & 1 : 0];
        std::uint8_t const bits = size > 0 ? arg[0] : 0;
        switch (op % 7) {
        case 0:
            if (Handle* session = handleOf(ext, side.session)) {
                std::uint32_t const sender = htonl(0xC0000201 + (bits >> 1 & 3));
                ext.inject(*session, {bits, sender}, arg + 1, size - std::min<size_t>(1, size));
            }
            break;
        case 1:
            side.control->OnRtpExtEvent(-1, static_cast<short>(bits & 2 ? POLLIN : POLLOUT));
            break;
        case 2:
            request<TERM::VeskRadioModifier>(side, arg, size);
            break;
        case 3:
            request<TERM::VeskRadioStatus>(side, arg, size);
            break;
        case 4:
            now += size > 2 ? static_cast<unsigned>(arg[1] << 8 | arg[2]) : 1000u;
            clock.set(now);
            side.control->OnSendStatus(nullptr);
            break;
        case 5:
            ext.failWrite(bits & 2 ? EIO : 0);
            ext.failRequest(board::RTP_EXT_SET_FILTER, bits & 4 ? EIO : 0);
            ext.failRequest(board::RTP_EXT_RESET_FILTER, bits & 8 ? EIO : 0);
            ext.failRequest(board::RTP_EXT_RX_STATUS, bits & 16 ? EIO : 0);
            ext.failRead(bits & 32 ? EIO : 0);
            break;
        case 6: {
            side.control->RtpExtStop();
            int const before = newest(ext);
            if (side.control->RtpExtStart(true) && newest(ext) != before)
                side.session = newest(ext);
            if (handleOf(ext, side.session) == nullptr)
                side.session = 0;
            link();
            break;
        }
        }
        check();
    }

private:
    template <class Message>
    void request(Side& side, std::uint8_t const* arg, std::size_t size) {
        Message message;
        ASN1::CoderEnv env = ASN1::PerEnv();
        auto const* begin = reinterpret_cast<char const*>(arg) + std::min<size_t>(1, size);
        if (!ASN1::decode(begin, reinterpret_cast<char const*>(arg) + size, &env, message, false))
            return;
        VeskRadioState const before = *side.chan;
        if (!side.control->SendASNToChan(message) &&
            std::memcmp(&before, side.chan, sizeof before) != 0)
            std::abort(); // refused, yet the channel state moved
    }

    void link() {
        Handle* gateway = handleOf(ext, sides[0].session);
        Handle* workstation = handleOf(ext, sides[1].session);
        if (gateway == nullptr || workstation == nullptr)
            return;
        ext.link(*gateway, *workstation);
        ext.session(*gateway).self = sides[0].self;
        ext.session(*workstation).self = sides[1].self;
    }

    void check() {
        for (Side& side : sides) {
            if (side.chan->cid[sizeof side.chan->cid - 1] != 0 ||
                side.radio->cid[sizeof side.radio->cid - 1] != 0)
                std::abort();
            Handle* session = handleOf(ext, side.session);
            if (session == nullptr)
                continue;
            auto& written = ext.session(*session).written;
            for (auto const& bytes : written) {
                sig_proto packet;
                sig_proto_init(&packet);
                if (sig_proto_unpack(&packet, bytes.data(), static_cast<int>(bytes.size())) != 0 ||
                    packet.type < side.firstType || packet.type > side.lastType)
                    std::abort();
            }
            written.clear();
        }
    }

    RtpExt& ext;
    Fd rtp{board::open(board::sim::Rtp::node, O_RDWR)};
    Owner owner;
    Side sides[2];
    unsigned long long now = 100000;
    PinnedClock clock{now};
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static Discard discard;
    std::cerr.rdbuf(&discard);
    std::clog.rdbuf(&discard);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    if (size == 0)
        return 0;
    Simulator& simulator = Simulator::instance();
    simulator.reset();
    simulator.logRequests(0);
    {
        Script script(data[0], simulator.device<RtpExt>());
        for (std::size_t at = 1; at + 1 < size;) {
            std::size_t const length = std::min<std::size_t>(data[at + 1], size - at - 2);
            script.step(data[at], data + at + 2, length);
            at += 2 + length;
        }
    }
    simulator.reset();
    return 0;
}
