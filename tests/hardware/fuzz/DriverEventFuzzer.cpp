// Feeds arbitrary records to the board's event devices, as their drivers would queue them, and
// lets the event loop hand them to the daemon: CAS bit changes to the E1 service, tone and voice
// DSP events to the DSP slots and on to their translation into signals, frames to an HDLC
// channel. Every signal goes to a controller link that drops it.
//
// An input is a run of records: a kind octet, a length octet and that many octets of the record
// (fewer at the end of the input), queued as they stand, so records may be short or long.

#include "tests/hardware/DspSlot.h"

#include "board/Simulator.h"
#include "board/simulated/Cas.h"
#include "board/simulated/Dsp.h"
#include "board/simulated/Dtmf.h"
#include "board/simulated/Mcc.h"
#include "core/Event.h"
#include "core/Multiplexer.h"
#include "hardware/E1Ctl.h"
#include "hardware/HDLC.h"
#include "hardware/HwMux.h"
#include "server/CtrlSrv.h"
#include "server/Slots.h"
#include "tests/support/Controller.h"
#include "tests/support/Silence.h"
#include "tests/support/SinkLink.h"

#include <poll.h>
#include <sys/eventfd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <vector>

namespace {

using board::sim::Simulator;

struct E1 : E1Ctl {};
struct CrossConnect : HwMux {};

class Frames : public HDLC::Notify {
public:
    void on_hdlc_receive(Packet& packet) override { octets += packet.length(); }
    void on_hdlc_error(Cause::Type) override {}
    void on_hdlc_ready() override {}
    std::size_t octets = 0;
};

// One pass of the event loop: the last handler of the pass stops it.
class Pass {
public:
    Pass() : ready(eventfd(1, EFD_CLOEXEC | EFD_NONBLOCK)) {
        stop.Bind("fuzz stop", &Pass::OnReady, this);
    }
    void Run() {
        stop.Schedule(ready, POLLIN);
        multiplexer.run(false, true);
    }

private:
    void OnReady(int, short) {
        stop.Release();
        multiplexer.terminate();
    }
    Fd ready; // always readable
    Event stop;
};

// The services and slots of the run; never destroyed, as slots refer to their factory.
struct Board {
    Board() {
        Simulator::instance().reset();
        server.Bind(&Slots::instance());
        server.Bind(&e1);
        link = new TestSupport::SinkLink;
        if (!server.Activate(link) || !link->IsConnected())
            std::abort();
        tone.init();
        voice.init();
        // Slots 1 to 3 on DSP timeslots 0 to 2; the first with every detection on.
        for (unsigned int slot = 1; slot <= 3; ++slot) {
            LGCP::Command create;
            auto& ext = create.select_create().select_ext();
            ext.set_transmitter(static_cast<int>(slot) - 1);
            ext.set_receiver(-1);
            server.OnMessage(TestSupport::MakeCommand(create, 1, slot));
        }
        using Params = LGCP::IoctlParams;
        for (Params const& params :
             {Params(Params::dtmf_enable::id_, true), Params(Params::vad_enable::id_, true),
              Params(Params::sd_enable::id_, true)}) {
            LGCP::Command ioctl;
            ioctl.select_ioctl(params);
            server.OnMessage(TestSupport::MakeCommand(ioctl, 2, 1u));
        }
        // CAS on trunk 1, channel 5.
        LGCP::CasCommand cas;
        cas.set_channel().set_path(1);
        cas.set_channel().set_timeslot(5);
        cas.set_cmd().select_open(1);
        LGCP::Command casOpen;
        casOpen.select_ioctl(LGCP::IoctlParams(LGCP::IoctlParams::cas::id_, cas));
        server.OnMessage(TestSupport::MakeCommand(casOpen, 3));

        HDLC::Params params;
        params.trunk = 1;
        params.timeslot = 5;
        params.tdm = 37;
        params.transmit = -1;
        params.mode = 0;
        channel.trunk(1);
        channel.bind(&frames);
        channel.params(params);
        if (!channel.activate())
            std::abort();
    }

    // Queues the record on the device of its kind.
    void Queue(unsigned int kind, std::uint8_t const* record, std::size_t size) {
        Simulator& board = Simulator::instance();
        switch (kind % 4) {
        case 0:
            board.device<board::sim::Cas>().broadcast(record, size);
            break;
        case 1:
            board.device<board::sim::Dtmf>().broadcast(record, size);
            break;
        case 2:
            board.device<board::sim::Dsp>().broadcast(record, size);
            break;
        default:
            auto const numbers = board.device<board::sim::Mcc>().channels();
            if (!numbers.empty())
                board.device<board::sim::Mcc>().receive(
                    numbers.back(), std::vector<std::uint8_t>(record, record + size));
            break;
        }
    }

    CtrlSrv::Server server;
    TestSupport::SinkLink* link = nullptr; // owned by the server
    E1 e1;
    DspTest::ToneService tone;
    DspTest::VoiceService voice;
    DspTest::DspFactory factory{tone, voice};
    CrossConnect mux;
    Frames frames;
    HDLC channel{mux};
    Pass pass;
};

Board& TheBoard() {
    static Board* board = [] {
        if (std::getenv("DRIVER_EVENT_FUZZER_LOG") == nullptr) {
            TestSupport::Silence(std::cout);
            TestSupport::Silence(std::clog);
            TestSupport::Silence(std::cerr);
        }
        return new Board;
    }();
    return *board;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    Board& board = TheBoard();
    // The DSP services read every queued record in one pass; the E1 service and the HDLC
    // channel one per pass.
    std::size_t perPass[4] = {};
    std::size_t at = 0;
    while (at + 2 <= size) {
        unsigned int const kind = data[at];
        std::size_t const length = std::min<std::size_t>(data[at + 1], size - at - 2);
        board.Queue(kind, data + at + 2, length);
        ++perPass[kind % 4];
        at += 2 + length;
    }
    for (std::size_t pass = 0; pass < std::max({std::size_t{1}, perPass[0], perPass[3]}); ++pass)
        board.pass.Run();
    board.link->Drain();
    Simulator::instance().clearRequests();
    // A channel that a record closed starts over for the next input.
    if (!board.channel.is_open() && !board.channel.activate())
        std::abort();
    return 0;
}
