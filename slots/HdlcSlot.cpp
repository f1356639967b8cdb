/*
 * Carries packages from Ioctl to an HDLC channel and received frames back as Ioctl responses.
 * Outgoing packages are framed, queued and drained by on_hdlc_ready, which runs both on the
 * channel's notice and straight after queueing. Incoming frames for this address gather in the
 * pending response until an unmarked frame or the flush timer sends it off. The connect hooks give
 * the channel its TDM channel and start it, the disconnect hooks stop it, and a repeating timer
 * reports the statistics.
 */
#include "slots/HdlcSlot.h"

#include "core/Text.h"
#include "server/TraceCtl.h"
#include "slots/LinkSlot.h"

#include <iostream>
#include <new>

TimerSpec<HdlcSlot>::Record const HdlcSlot::TUpdatespec{&HdlcSlot::OnUpdateTimer, 3000};

namespace {

// Octets 0-1 address, octet 2 the sequence octet, then the body; octet 4 carries the mark.
constexpr unsigned int headerSize = 3;
constexpr int markOctet = 4;

} // namespace

// The trunk counts from 1 in the parameters and from 0 in trunkIndex, so trunk 1 is logged as 0.
// The address is cut to 16 bits here; the factory has already refused a value that would not fit.
HdlcSlot::HdlcSlot(LGCP::HdlcParams const& params) {
    hdlc.bind(this);
    int const trunk = params.get_trunk().getValue();
    hdlc.trunk(static_cast<unsigned int>(trunk));
    trunkIndex = static_cast<unsigned int>(trunk) - 1; // unsigned: no overflow for any trunk
    address = static_cast<std::uint16_t>(params.get_address().getValue());
    if (traces.signalling.hdlc)
        std::clog << ext::header(this) << "trunk=" << trunkIndex << ", address=" << address
                  << std::endl;
    updateTimer.set(this);
    packages = &pending.select_hdlcPackages();
}

HdlcSlot::~HdlcSlot() {
    hdlc.unbind();
}

void HdlcSlot::PutHeader(std::ostream& os) const {
    os << "HdlcSlot[" << trunkIndex << "/*]: ";
}

void HdlcSlot::OnUpdateTimer() {
    // Setting the timer again on every run is what keeps the reports coming.
    updateTimer.set(this);
    OnIoctlResponse(LinkSlot::LinkInfo(hdlc.statistics()));
}

bool HdlcSlot::IActivate(TERM::TermActivateParams const&) {
    if (traces.signalling.hdlc)
        std::clog << ext::header(this) << "IActivate" << std::endl;
    iactivate();
    return true;
}

bool HdlcSlot::IDeactivate() {
    // Deactivation sends a last set of statistics and leaves the channel running; the disconnect
    // hooks are what stop it.
    OnUpdateTimer();
    return true;
}

// Both connect hooks end here with the other slot's channel. The settings are stored before the
// start, so that the channel comes up on the new TDM channel. With -1 there is nothing to join:
// the settings are stored but no start is tried.
void HdlcSlot::Join(int tdm, char const* hook) {
    if (traces.signalling.hdlc)
        std::clog << ext::header(this) << hook << std::endl;
    HDLC::Params params = hdlc.params();
    params.mode = 1;
    params.tdm = tdm;
    hdlc.params(params);
    if (tdm != -1)
        iactivate();
}

bool HdlcSlot::IHwConnectReceiver(Slot& source) {
    Join(source.GetTransmitChannel(), "IHwConnectReceiver");
    return true;
}

bool HdlcSlot::IHwConnectTransmitter(Slot& destination) {
    Join(destination.GetReceiveChannel(), "IHwConnectTransmitter");
    return true;
}

void HdlcSlot::Leave(char const* hook) {
    if (traces.signalling.hdlc)
        std::clog << ext::header(this) << hook << std::endl;
}

bool HdlcSlot::IHwDisconnectReceiver(Slot& source) {
    Leave("IHwDisconnectReceiver");
    Slot::IHwDisconnectReceiver(source);
    hdlc.deactivate();
    return true;
}

bool HdlcSlot::IHwDisconnectTransmitter(Slot& destination) {
    Leave("IHwDisconnectTransmitter");
    Slot::IHwDisconnectTransmitter(destination);
    hdlc.deactivate();
    return true;
}

// A channel that fails to start is reported as deactivated: the command that started it has
// no other way to tell.
void HdlcSlot::iactivate() {
    if (traces.signalling.hdlc)
        std::clog << ext::header(this) << "Try to activate HDCL, params.tdm = " << hdlc.params().tdm
                  << std::endl;
    if (!hdlc.activate()) {
        OnDeactivated();
        return;
    }
    if (traces.signalling.hdlc)
        std::clog << ext::header(this) << "HDLC activated successfully" << std::endl;
}

// Packages that the full queue refuses, or that find no packet buffer, are lost; the command
// then fails for want of resources, so the controller knows that not all of them will go out.
bool HdlcSlot::Ioctl(LGCP::IoctlParams const& params) {
    if (!params.hdlcPackages_isSelected())
        return false;
    unsigned int lostNow = 0;
    for (LGCP::HdlcPackage const& package : params.get_hdlcPackages()) {
        std::vector<char> const& body = package.get_body();
        try {
            Packet frame;
            frame.reserve_head(0);
            frame.put16_b(address);
            // The upper three bits carry the transmit count, the lower three the last sequence
            // received: txSeq 3 and rxSeq 5 give 3 * 32 | 5 = 101. The mask makes the count wrap
            // after 7, so txSeq 8 is sent as 0.
            frame.put8(static_cast<unsigned char>((txSeq * 32 | rxSeq) & 255));
            for (char octet : body)
                frame.put8(static_cast<unsigned char>(octet));
            // Counted before queueing, so a package refused by the queue still uses up its number
            // and leaves a gap in the sequence. One that found no buffer does not get this far.
            ++txSeq;
            if (traces.signalling.hdlc) {
                std::clog << ext::header(this) << "enqueue package: " << std::endl;
                std::clog << ext::header(this) << frame << std::endl;
            }
            if (!transmitPacket(frame))
                ++lostNow;
        } catch (std::bad_alloc const&) {
            ++lostNow;
        }
    }
    if (lostNow == 0)
        return true;
    lostPackages += lostNow;
    std::clog << ext::header(this) << "transmit queue full: " << lostNow << " package(s) lost, "
              << lostPackages << " in all" << std::endl;
    SetFailure(LGCP::ErrorCause::insufficientResources);
    return false;
}

// The frame is queued even when the channel is ready, so it cannot overtake older ones. When the
// queue is full the new frame is refused, yet the drain still runs and may make room for the next.
// The result tells whether the frame was queued, not whether it was sent.
bool HdlcSlot::transmitPacket(Packet const& frame) {
    bool const queued = queue.put(frame);
    if (!queue.empty() && hdlc.is_ready())
        on_hdlc_ready();
    return queued;
}

void HdlcSlot::on_hdlc_ready() {
    Packet frame;
    while (queue.preview(&frame)) {
        // A frame leaves the queue only after the channel has taken it. A refused one stays at the
        // head and is tried first on the next call, which keeps the order.
        if (!hdlc.hdlc_transmit(frame))
            return;
        queue.get(&frame);
        if (traces.signalling.hdlc) {
            std::clog << ext::header(this) << "on_hdlc_ready" << std::endl;
            std::clog << ext::header(this) << frame << std::endl;
        }
    }
}

// Frames too short for an address and a sequence octet are dropped; a frame without a fifth
// octet counts as unmarked.
void HdlcSlot::on_hdlc_receive(Packet& frame) {
    if (traces.signalling.hdlc) {
        std::clog << ext::header(this) << "on_hdlc_receive" << std::endl;
        std::clog << ext::header(this) << frame << std::endl;
    }
    if (frame.length() < headerSize)
        return;
    bool const marked =
        frame.length() > static_cast<unsigned int>(markOctet) && (frame[markOctet] & 0x80) != 0;
    // High octet first: 0x12 and 0x34 make address 0x1234. A frame for another address is not
    // stored, but its mark still decides below whether the gathered packages are reported.
    unsigned int const to = static_cast<unsigned int>(frame[0]) << 8 | frame[1];
    unsigned char const sequence = frame[2];
    if (to == address) {
        // Keeps the sender's count for the next outgoing frame: octet 0xA3 gives 5.
        rxSeq = static_cast<std::uint8_t>(sequence >> 5);
        LGCP::HdlcPackage package;
        package.set_body(LinkSlot::BytesOf(frame.sub(headerSize, frame.length() - headerSize)));
        packages->push_back(package);
    }
    // A marked frame announces more to come, an unmarked one closes the group and reports it at
    // once. The timer is not restarted while it runs, so further marked frames cannot put off the
    // report beyond flushMs from the first.
    if (!marked) {
        flushTimer.reset();
        flushResponce();
    } else if (!flushTimer.is_running()) {
        flushTimer.set(flushMs, &HdlcSlot::flushResponce, this);
    }
}

void HdlcSlot::flushResponce() {
    if (traces.signalling.hdlc)
        std::clog << ext::header(this) << "flushResponce: " << packages->size() << std::endl;
    // The timer or an unmarked frame for another address can arrive with nothing gathered; no
    // empty report is sent then.
    if (packages->size() > 0)
        OnIoctlResponse(pending);
    packages = &pending.select_hdlcPackages();
}

void HdlcSlot::on_hdlc_error(Cause::Type) {
    std::clog << ext::header(this) << "on_hdlc_error" << std::endl;
}

HdlcSlotFactory& HdlcSlotFactory::instance() {
    static HdlcSlotFactory factory;
    return factory;
}

// An address that does not fit 16 bits names no device: cutting it would reach another one.
std::unique_ptr<Slot> HdlcSlotFactory::INewSlot(LGCP::CreateParams const& params) {
    if (traces.signalling.hdlc)
        std::clog << "\n\nHdlcSlotFactory.INewSlot\n\n" << std::endl;
    if (!params.hdlcParams_isSelected())
        return nullptr;
    LGCP::HdlcParams const& hdlc = params.get_hdlcParams();
    int const address = hdlc.get_address().getValue();
    if (address < 0 || address > 0xFFFF) {
        std::cerr << "HdlcSlotFactory: invalid address: " << address << std::endl;
        return nullptr;
    }
    return std::make_unique<HdlcSlot>(hdlc);
}

void HdlcSlotFactory::SelfSignal(LGCP::Signal const& signal) {
    if (!signal.trunkStatus_isSelected())
        return;
    ACP::TrunkStatus const& status = signal.get_trunkStatus();
    // The status goes to the slots of this factory whatever their trunk, with the trunk number
    // passed along.
    for (Slot* slot : GetSlots())
        slot->OnTrunkStatus(static_cast<unsigned int>(status.get_trunk().getValue()),
                            status.get_state());
}
