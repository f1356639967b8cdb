// Feeds arbitrary frame bodies to the control server with the daemon's services bound on the
// simulated board, so whatever decodes as a command reaches the services as from a controller.
//
// An input is a run of records: a control octet, a length octet and that many octets of frame
// body (fewer at the end of the input). The control octet's bits:
//   0x01  drop and restore the controller before the frame
//   0x02  let the event loop fire its due timers and deferred calls after the frame
//   0x04  after the frame, end the release of every slot that deferred it
// Every input ends with the controller gone, which tears its slots down.

#include "board/Simulator.h"
#include "core/IniFile.h"
#include "core/Multiplexer.h"
#include "hardware/BusCtl.h"
#include "hardware/E1Ctl.h"
#include "hardware/HwMux.h"
#include "hardware/HwTests.h"
#include "hardware/spiCtrl.h"
#include "monitoring/MonitoringCtl.h"
#include "net/ControlService.h"
#include "server/CtrlSrv.h"
#include "server/HeartBeatCtl.h"
#include "server/Slots.h"
#include "tests/server/TestSlots.h"
#include "tests/support/Silence.h"
#include "tests/support/SinkLink.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

// `map` slots on the bus channels they name, which make the hardware path themselves, report
// their streams at once and defer their release.
class MapFactory : public SlotFactory {
public:
    explicit MapFactory(std::vector<std::string>& journal) : journal(journal) {
        behaviour.defer = true;
        behaviour.priority = 1;
        behaviour.reportStreams = true;
    }

    char const* GetName() const override { return "map"; }
    void Query(LGCP::Resources&) override {}

protected:
    std::unique_ptr<Slot> INewSlot(LGCP::CreateParams const& params) override {
        if (!params.map_isSelected())
            return nullptr;
        auto const& map = params.get_map();
        int const transmit = map.transmitter_isPresent() ? Channel(map.get_transmitter()) : -1;
        int const receive = map.receiver_isPresent() ? Channel(map.get_receiver()) : -1;
        return std::make_unique<TestSlot>(journal, behaviour, transmit, receive);
    }

private:
    static int Channel(LGCP::SharedChannel const& shared) {
        return HwMux::firstBusChannel + 128 * static_cast<int>(shared.get_bus().getValue()) +
               static_cast<int>(shared.get_channel().getValue());
    }

    TestBehaviour behaviour;
    std::vector<std::string>& journal;
};

// The daemon's services bound as at start-up, with two slot families: `ext` slots that go at
// once and `map` slots that defer their release. Never destroyed: slots still releasing at exit
// refer to the factories and the journal.
struct Daemon {
    Daemon() {
        HwMux::instance();
        IniFile::File none;
        MonitoringCtl::instance().Configure(none);
        server.Bind(&HeartBeatCtl::instance());
        server.Bind(&Slots::instance());
        server.Bind(&HwTests::instance());
        server.Bind(&BusCtl::instance());
        server.Bind(&E1Ctl::instance());
        server.Bind(&spiCtrl::instance());
        server.Bind(&MonitoringCtl::instance());
        link = new TestSupport::SinkLink;
        if (!server.Activate(link) || !link->IsConnected())
            std::abort();
    }

    void Pass() { multiplexer.timers_schedule(); }

    void FinishReleases() {
        std::vector<Slot*> const slots = deferring.GetSlots();
        for (Slot* slot : slots) {
            if (slot->is_releasing())
                static_cast<TestSlot*>(slot)->FinishRelease();
        }
    }

    void Reconnect() {
        server.OnDisconnect();
        server.OnConnect();
    }

    std::vector<std::string> journal;
    TestFactory immediate{"ext", LGCP::CreateParams::ext::id_, journal};
    MapFactory deferring{journal};
    CtrlSrv::Server server;
    TestSupport::SinkLink* link = nullptr; // owned by the server
};

Daemon& TheDaemon() {
    static Daemon* daemon = [] {
        if (std::getenv("COMMAND_FUZZER_LOG") == nullptr) {
            TestSupport::Silence(std::cout);
            TestSupport::Silence(std::clog);
            TestSupport::Silence(std::cerr);
        }
        return new Daemon;
    }();
    return *daemon;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    Daemon& daemon = TheDaemon();
    std::size_t at = 0;
    while (at + 2 <= size) {
        unsigned const control = data[at];
        std::size_t const length = std::min<std::size_t>(data[at + 1], size - at - 2);
        char const* const body = reinterpret_cast<char const*>(data + at + 2);
        at += 2 + length;

        if (control & 0x01)
            daemon.Reconnect();
        daemon.server.OnMessage(body, static_cast<int>(length));
        if (control & 0x02)
            daemon.Pass();
        if (control & 0x04)
            daemon.FinishReleases();
        daemon.link->Drain();
    }
    daemon.server.OnDisconnect();
    daemon.server.OnConnect();
    daemon.link->Drain();
    daemon.journal.clear();
    board::sim::Simulator::instance().clearRequests();
    return 0;
}
