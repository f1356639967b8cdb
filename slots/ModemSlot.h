// Dial-up sessions: the base of the DSP and HDLC interface modems. A joined modem runs the
// point-to-point daemon (or a fax program) as its child; a destroy hangs the child up and
// waits for its end, killing it after terminateDelay, before the slot goes.
#pragma once

#include "core/ChildWait.h"
#include "core/Timer.h"
#include "server/Slot.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

class AuthRecord;
class ModemFactory;

class ModemSlot : public Slot {
public:
    explicit ModemSlot(TERM::ModemParams const& params);
    ~ModemSlot() override;

    // The session on the authentication link.
    virtual int modem_id() const = 0;
    // Leaves the factory's lists; a second call does nothing.
    virtual void unbind() = 0;

    bool IBeforeDestroy() override;
    bool IActivate(TERM::TermActivateParams const& params) override;
    char const* GetName() const override { return "generic-modem"; }

    void PutHeader(std::ostream& os) const;
    ModemFactory* GetSlotFactory() const;
    bool EqAuthId(int id) const { return modem_id() == id; }
    bool pppd_executing() const { return pid != -1; }
    // A record of the helper for this slot's session.
    void OnAuth(AuthRecord const& record);

    // Grace between SIGHUP and SIGKILL, in milliseconds.
    static unsigned int terminateDelay;

protected:
    void pppd_exec(std::string const& device, char const* optionsFile);
    void pppd_kill();
    void on_terminate(int status);
    void on_terminate_timeout(Timer*);
    void OnAuthRequest(AuthRecord const& record);
    void OnAcctInformation(AuthRecord const& record);

    // Forks and runs argv; keep, when valid, is a descriptor the program inherits. Returns
    // the pid, or -1 after logging what failed and sending abort.
    int Spawn(std::vector<std::string> const& argv, int keep = -1, char const* banner = nullptr,
              unsigned int delaySeconds = 0);
    static BASE::INTEGER64Bits Integer64(std::uint32_t high, std::uint32_t low);
    // The end of a child: the deferred destroy finishes, or abort reports the status.
    void ChildEnded(int status);

    TERM::ModemParams params;
    int pid = -1;
    ChildWait child;
    Timer terminate;
};
