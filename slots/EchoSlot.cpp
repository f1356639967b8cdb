/*
 * Builds slots for single channels of the echo buses and reports which buses are present. Scan
 * clears the table of buses, and Query and INewSlot both consult it, so a bus is offered and
 * accepted by the same test.
 */
#include "slots/EchoSlot.h"

#include <iostream>

void EchoSlot::IAfterCreate() {
    OnChangeOutputStream(true);
    OnChangeInputStream(true);
}

EchoFactory& EchoFactory::instance() {
    static EchoFactory factory;
    return factory;
}

EchoFactory::EchoFactory() {
    Scan();
}

void EchoFactory::Scan() {
    buses.fill(false);
    std::clog << "Scanning echo channels ..." << std::endl;
}

void EchoFactory::Query(LGCP::Resources& resources) {
    ASN1::INTEGER number;
    for (unsigned int bus = 0; bus < busCount; ++bus) {
        if (!buses[bus])
            continue;
        number.setValue(static_cast<int>(bus));
        resources.set_echoBus().push_back(number);
    }
}

std::unique_ptr<Slot> EchoFactory::INewSlot(LGCP::CreateParams const& params) {
    if (!params.echo_isSelected())
        return nullptr;
    auto const bus = static_cast<unsigned int>(params.get_echo().get_bus().getValue());
    // A negative bus number has become a huge unsigned one, so the upper bound refuses it too.
    if (bus >= busCount || !buses[bus])
        return nullptr;
    // The channel is not checked; unsigned arithmetic keeps a wild one from overflowing.
    auto const channel = static_cast<unsigned int>(params.get_echo().get_channel().getValue());
    // Bus 2, channel 5 becomes 2 * 32 + 5 = 69.
    return std::make_unique<EchoSlot>(static_cast<int>(bus * channelsPerBus + channel));
}
