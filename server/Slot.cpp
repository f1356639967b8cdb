/*
 * Implements what all slots share: the logical link between a source and its listeners, the
 * reports to the controller, and the departure from the factory. The default hardware hooks hand
 * the path to the Mux functions, and the stream changes call back into Disconnect and
 * DisconnectListeners. Reports are wrapped in a signal and pass through SendSignal, which adds the
 * slot number. Destruction runs through BeforeDestroy, and through on_release when the slot needs
 * more time.
 */
#include "server/Slot.h"

#include "server/Connect.h"
#include "server/SlotFactory.h"
#include "server/Slots.h"

#include <algorithm>
#include <iomanip>
#include <iostream>

Slot::~Slot() {
    LeaveFactory();
}

bool Slot::IHwConnectTransmitter(Slot& destination) {
    return MuxConnect(*this, destination);
}

// The arguments swap places, because MuxConnect takes the source first whichever side makes the
// connection.
bool Slot::IHwConnectReceiver(Slot& from) {
    return MuxConnect(from, *this);
}

// Only the destination is passed on: the mux path is cut by its receive channel.
bool Slot::IHwDisconnectTransmitter(Slot& destination) {
    return MuxDisconnect(destination);
}

bool Slot::IHwDisconnectReceiver(Slot&) {
    return MuxDisconnect(*this);
}

void Slot::LogicalConnect(Slot& from) {
    // Leaving the old source first keeps a slot in at most one listener list.
    LogicalDisconnect();
    source = &from;
    from.listeners.push_back(this);
    // unique removes only adjacent duplicates, so the list has to be sorted first.
    std::sort(from.listeners.begin(), from.listeners.end());
    from.listeners.erase(std::unique(from.listeners.begin(), from.listeners.end()),
                         from.listeners.end());
}

// Changes the two ends of the link only; hardware and release hooks are left to the callers.
// Without a source it does nothing.
void Slot::LogicalDisconnect() {
    if (source == nullptr)
        return;
    auto& feeds = source->listeners;
    feeds.erase(std::remove(feeds.begin(), feeds.end(), this), feeds.end());
    source = nullptr;
}

void Slot::SendSignal(LGCP::Signal const& signal) {
    Slots::instance().SendSignal(number, signal);
}

void Slot::OnTonecEvent(LGCP::TonecEvent const& event) {
    SendSignal(LGCP::Signal(LGCP::Signal::tonec::id_, event));
}

void Slot::OnNumber(std::string const& text) {
    SendSignal(LGCP::Signal(LGCP::Signal::number::id_, text));
}

void Slot::OnModem(TERM::ModemProceeding const& proceeding) {
    SendSignal(LGCP::Signal(LGCP::Signal::modemProceeding::id_, proceeding));
}

void Slot::OnModem(TERM::ModemInformation const& information) {
    SendSignal(LGCP::Signal(LGCP::Signal::modemInformation::id_, information));
}

void Slot::OnActivated() {
    SendSignal(LGCP::Signal(LGCP::Signal::activated::id_, ASN1::Null()));
}

// The cause is fixed: every deactivation reported here reads networkError.
void Slot::OnDeactivated() {
    SendSignal(LGCP::Signal(LGCP::Signal::deactivated::id_, LGCP::DeactivateCause::networkError));
}

void Slot::OnAbort(int code) {
    SendSignal(LGCP::Signal(LGCP::Signal::abort::id_, code));
}

void Slot::OnUserData(std::vector<char> const& data) {
    SendSignal(LGCP::Signal(LGCP::Signal::userData::id_, data));
}

void Slot::OnIoctlResponse(LGCP::IoctlResponse const& response) {
    SendSignal(LGCP::Signal(LGCP::Signal::ioctl::id_, response));
}

void Slot::OnRtpRadioEvent(TERM::RtpRadioRequest const& request) {
    SendSignal(LGCP::Signal(LGCP::Signal::rtpExt::id_, request));
}

void Slot::OnVADEvent(LGCP::VADEvent const& event) {
    SendSignal(LGCP::Signal(LGCP::Signal::vad::id_, event));
}

void Slot::OnProtoVeskEvent(VESKGW::ProtoVeskPackets const& packets) {
    SendSignal(LGCP::Signal(LGCP::Signal::protoVesk::id_, packets));
}

void Slot::OnSDEvent(LGCP::SDEvent const& event) {
    SendSignal(LGCP::Signal(LGCP::Signal::sd::id_, event));
}

void Slot::OnRtpEvent(LGCP::RtpEvent const& event) {
    SendSignal(LGCP::Signal(LGCP::Signal::rtp::id_, event));
}

// A repeated state is ignored, so the controller hears about changes only. The active report
// carries the receive channel.
void Slot::OnChangeInputStream(bool active) {
    if (active == inputStream)
        return;
    LGCP::Signal signal;
    if (active) {
        signal.select_receiver().select_active(IGetReceiveChannel());
    } else {
        signal.select_receiver().select_inactive();
        // The path is torn down before the inactive report goes out.
        Disconnect(*this);
    }
    inputStream = active;
    SendSignal(signal);
}

void Slot::OnChangeOutputStream(bool active) {
    if (active == outputStream)
        return;
    LGCP::Signal signal;
    if (active) {
        signal.select_transmitter().select_active(IGetTransmitChannel());
    } else {
        signal.select_transmitter().select_inactive();
        // False means the list ran empty before the expected number of rounds. That is only
        // logged, and the inactive report still follows.
        if (!DisconnectListeners(*this))
            std::cerr << "mux: internal error: expected slots not exists." << std::endl;
    }
    outputStream = active;
    SendSignal(signal);
}

// On false the slot stays in its factory's list until on_release takes it out.
bool Slot::BeforeDestroy() {
    if (!IBeforeDestroy())
        return false;
    if (factory == nullptr)
        std::cerr << "slot: internal error!!! BeforeDestroy() not connected to factory"
                  << std::endl;
    LeaveFactory();
    return true;
}

void Slot::on_release() {
    // A release that finishes while no destruction is pending is ignored, so the slot stays in
    // place.
    if (!releasing)
        return;
    // Must come before the manager's on_release, after which no member may be used.
    LeaveFactory();
    Slots::instance().on_release(this);
}

void Slot::LeaveFactory() {
    if (factory != nullptr)
        factory->Remove(this);
}

// Numbers up to 1023 are padded to two digits, so 7 gives "07" and 100 stays "100"; 1024 gives
// "i1024". The fill character is put back to a space because, unlike the width, it would stick to
// the stream.
void Slot::Put(std::ostream& os) const {
    if (number <= 1023)
        os << std::dec << std::right << std::setfill('0') << std::setw(2) << number
           << std::setfill(' ');
    else if (number == noNumber)
        os << "na";
    else
        os << 'i' << std::dec << number;
    os << ':' << GetName();
}

std::ostream& operator<<(std::ostream& os, Slot const& slot) {
    slot.Put(os);
    return os;
}
