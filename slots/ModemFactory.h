// The modem slots' factory: DSP modems or HDLC interface modems, the count of the board's
// modems, and the local authentication server that carries the helper's records to and from
// the slots of their sessions.
#pragma once

#include "core/Event.h"
#include "core/Fd.h"
#include "server/SlotFactory.h"

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

class AuthClient;
class AuthRecord;
class DspModemSlot;
class HdlcModemSlot;
class ModemSlot;

class ModemFactory : public SlotFactory {
public:
    static constexpr unsigned short authPort = 52000;

    static ModemFactory& instance();
    ~ModemFactory() override;

    char const* GetName() const override { return "Modem"; }
    void Query(LGCP::Resources& resources) override;

    // The slots' unbind: each leaves the lists once; an interface goes back to the free list.
    void ReleaseModemSlot(DspModemSlot* slot);
    void ReleaseModemSlot(HdlcModemSlot* slot);
    // To the helper connection of the record's session; false when none took it.
    bool SendAuth(AuthRecord const& record);
    void OnAuth(AuthRecord const& record);
    void OnAuthSocketDisconnect(AuthClient* client);
    ModemSlot* FindModemByDsp(int id) const;
    // The image file of a new fax receiver: "/var/fax-%H-%M-%S.g3" of the local time, with
    // "-1", "-2" ... before ".g3" when an image has that name or a receiver was given it (the
    // program makes its file only a second later).
    std::string FaxImageName();

    int ModemCount() const { return modemCount; }
    std::vector<std::string> const& FreeDevices() const { return freeDevices; }
    bool Listening() const { return listener.is_valid(); }
    void PutHeader(std::ostream& os) const;

protected:
    std::unique_ptr<Slot> INewSlot(LGCP::CreateParams const& params) override;

private:
    ModemFactory();

    void ScanModems();
    void ScanInterfaces();
    void OpenAuthServer();
    void OnSocketEvent(int fd, short revents);

    std::vector<DspModemSlot*> dspSlots;
    std::vector<HdlcModemSlot*> hdlcSlots;
    std::vector<ModemSlot*> modems;
    int modemCount = 0;
    Fd listener;
    Event listenerEvent;
    std::vector<std::unique_ptr<AuthClient>> clients;
    std::vector<std::string> freeDevices;
    std::string faxStamp;      // of the last image name handed out
    unsigned int faxNames = 0; // handed out or skipped for faxStamp
};
