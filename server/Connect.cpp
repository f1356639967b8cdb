/*
 * Joins a source slot to a destination slot and parts them again, keeping the stream hooks, the
 * hardware path and the logical link in step. The hardware is switched before the link changes,
 * because llDisconnect finds the peer through GetSource(). Connect undoes its earlier steps when a
 * later one fails, whereas Disconnect drops the link even if the hardware call reports failure.
 * The Mux functions are what Slot's default hardware hooks call.
 */
#include "server/Connect.h"

#include "hardware/HwMux.h"
#include "server/Slot.h"

#include <iostream>

namespace {

// The logical link goes and the release hooks run, whatever became of the hardware path.
void Unlink(Slot& source, Slot& destination) {
    destination.LogicalDisconnect();
    destination.IOnInputRelease();
    if (source.GetListeners().empty())
        source.IOnOutputRelease();
}

} // namespace

bool Connect(Slot& source, Slot& destination) {
    Slot* const oldSource = destination.GetSource();
    if (oldSource == &source)
        return true;

    // Only a first listener opens the source. One that already feeds two slots keeps its stream,
    // and a failed connect must not release it either.
    bool const opensOutput = source.GetListeners().empty();
    if (opensOutput && !source.IOnOutputStream()) {
        std::cerr << "slot " << source << " don't have output stream to " << destination
                  << std::endl;
        return false;
    }
    bool const opensInput = oldSource == nullptr;
    if (opensInput && !destination.IOnInputStream()) {
        std::cerr << "slot " << destination << " don't have input stream from " << source
                  << std::endl;
        if (opensOutput)
            source.IOnOutputRelease();
        return false;
    }
    // Only the hardware path is cut here. The old logical link stays, so if the old path can be
    // restored below, the listener lists need no repair.
    if (oldSource != nullptr)
        llDisconnect(destination);

    if (!llConnect(source, destination)) {
        // Leave both slots as they were, so that the next connect starts clean.
        if (opensInput)
            destination.IOnInputRelease();
        if (opensOutput)
            source.IOnOutputRelease();
        if (oldSource != nullptr && !llConnect(*oldSource, destination)) {
            // The old path is gone: so are its link and the destination's input.
            Unlink(*oldSource, destination);
            // Unlink has already cleared the source, so the Disconnect inside this call finds none
            // and does not run the release hooks twice.
            destination.OnChangeInputStream(false);
        }
        return false;
    }

    // Nothing can fail from here on: only now are the new sides reported active.
    if (opensOutput)
        source.OnChangeOutputStream(true);
    if (opensInput)
        destination.OnChangeInputStream(true);
    if (oldSource != nullptr) {
        // Detach before the test: if this was the old source's last listener, its list must be
        // empty by now for the output to be released.
        destination.LogicalDisconnect();
        if (oldSource->GetListeners().empty())
            oldSource->IOnOutputRelease();
    }
    destination.LogicalConnect(source);
    return true;
}

bool Disconnect(Slot& destination) {
    Slot* const source = destination.GetSource();
    if (source == nullptr)
        return true;
    bool const result = llDisconnect(destination);
    Unlink(*source, destination);
    return result;
}

bool DisconnectListeners(Slot& source) {
    // The count is fixed at the start, since each Disconnect shortens the list even when the
    // hardware fails. Three listeners take three rounds, each on the new front.
    for (auto count = source.GetListeners().size(); count > 0; --count) {
        if (source.GetListeners().empty())
            return false;
        Disconnect(*source.GetListeners().front());
    }
    return true;
}

bool llConnect(Slot& source, Slot& destination) {
    if (source.GetConnectionPriority() > destination.GetConnectionPriority())
        return source.IHwConnectTransmitter(destination);
    return destination.IHwConnectReceiver(source);
}

// Must run while the logical link still stands. No source gives false here, but true in
// Disconnect.
bool llDisconnect(Slot& destination) {
    Slot* const source = destination.GetSource();
    if (source == nullptr)
        return false;
    if (destination.GetConnectionPriority() <= source->GetConnectionPriority())
        return source->IHwDisconnectTransmitter(destination);
    return destination.IHwDisconnectReceiver(*source);
}

bool MuxConnect(Slot& source, Slot& destination) {
    int const tx = source.IGetTransmitChannel();
    int const rx = destination.IGetReceiveChannel();
    if (!HwMux::instance().Connect(tx, rx))
        return false;
    std::clog << "mux: slot " << source << " [" << std::dec << tx << "] -> " << destination << " ["
              << rx << "]" << std::endl;
    return true;
}

bool MuxDisconnect(Slot& destination) {
    int const rx = destination.IGetReceiveChannel();
    if (!HwMux::instance().Disconnect(rx))
        return false;
    std::clog << "mux: disconnect slot " << destination << " [" << std::dec << rx << "]"
              << std::endl;
    return true;
}
