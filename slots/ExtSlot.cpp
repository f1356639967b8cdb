/*
 * Turns a pair of bus channel numbers into a slot and switches its receive channel in HwMux as the
 * slot is activated, deactivated and destroyed. The output stream is on from creation, the input
 * stream from activation until deactivation.
 */
#include "slots/ExtSlot.h"

#include "hardware/HwMux.h"

void ExtSlot::IAfterCreate() {
    OnChangeOutputStream(true);
}

bool ExtSlot::IBeforeDestroy() {
    // The slot may go while still activated, so its channel is switched off here as well.
    HwMux::instance().Disable(receive);
    return true;
}

bool ExtSlot::IActivate(TERM::TermActivateParams const&) {
    OnChangeInputStream(true);
    HwMux::instance().Disconnect(receive);
    return true;
}

bool ExtSlot::IDeactivate() {
    OnChangeInputStream(false);
    HwMux::instance().Disable(receive);
    return true;
}

ExtFactory& ExtFactory::instance() {
    static ExtFactory factory;
    return factory;
}

std::unique_ptr<Slot> ExtFactory::INewSlot(LGCP::CreateParams const& params) {
    if (!params.ext_isSelected())
        return nullptr;
    auto const busChannel = [](ASN1::INTEGER const& number) {
        int const value = number.getValue();
        // Number 0 gives firstBusChannel itself; -1 marks a number outside the range.
        return value >= 0 && value < HwMux::busChannels ? HwMux::firstBusChannel + value : -1;
    };
    int const transmit = busChannel(params.get_ext().get_transmitter());
    int const receive = busChannel(params.get_ext().get_receiver());
    if (transmit < 0 || receive < 0)
        return nullptr;
    return std::make_unique<ExtSlot>(transmit, receive);
}
