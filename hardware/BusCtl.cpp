/*
 * Selects the bus clock source with an ioctl on the HAL device. Controller commands, connects and
 * disconnects all lead to SetClockSrc(), which turns a configuration into a source number for
 * DrvSetClkSrc(). The device is opened by the first IsOpen() that needs it and stays open until
 * the destructor. Once DisableControl() has cleared the enabled flag, connects and disconnects
 * change nothing and clock commands are refused.
 */
#include "hardware/BusCtl.h"

#include "board/Device.h"
#include "board/Requests.h"
#include "core/Fd.h"
#include "core/Text.h"
#include "hardware/DeviceNames.h"
#include "hardware/spiCtrl.h"

#include <fcntl.h>

#include <cstdint>
#include <iostream>

BusCtl& BusCtl::instance() {
    static BusCtl service;
    return service;
}

BusCtl::~BusCtl() {
    if (device >= 0)
        board::close(device);
}

char const* BusCtl::SourceName(int source) {
    // The positions are the source numbers: freerun (4) and x3 (5) must keep matching their names
    // here.
    static char const* const names[sources] = {"f0", "f1", "f2", "f3", "freerun", "X3", "?1", "?2"};
    return source >= 0 && source < sources ? names[source] : "?";
}

void BusCtl::PutHeader(std::ostream& os) const {
    os << "clkctl: ";
}

void BusCtl::DisableControl() {
    std::clog << "clock control disabled." << std::endl;
    enabled = false;
}

void BusCtl::OnConnect() {
    if (enabled)
        SetDefaultClock();
}

void BusCtl::OnDisconnect() {
    if (enabled)
        SetDefaultClock();
}

// False means the command is not a clock one; a refused clock command still returns true, since
// Error() has answered it. The source is range-checked only for an external clock with bextEn
// enabled, the one case where SetClockSrc() uses it.
bool BusCtl::OnCommand(LGCP::Command const& command) {
    if (!command.clockCfg_isSelected())
        return false;
    LGCP::ClockCfg const& cfg = command.get_clockCfg();
    if (!enabled) {
        Error(LGCP::ErrorCause::unsupported);
    } else if (cfg.get_clkSel0().is_external() && cfg.get_bextEn().is_enabled() &&
               (cfg.get_source().getValue() < 0 || cfg.get_source().getValue() >= sources)) {
        Error(LGCP::ErrorCause::invalidParams);
    } else {
        SetClockSrc(cfg);
        Success();
    }
    return true;
}

// The internal selection alone leads to freerun, source 4; the -1 is not looked at on that path.
void BusCtl::SetDefaultClock() {
    LGCP::ClockCfg cfg;
    cfg.set_clkSel0(LGCP::ClkSel0::internal);
    cfg.set_bextEn(LGCP::BExtEn::disabled);
    cfg.set_source(-1);
    SetClockSrc(cfg);
}

void BusCtl::SetClockSrc(LGCP::ClockCfg const& cfg) {
    if (!IsOpen()) {
        spiCtrl::instance().clock(-1);
        std::cerr << ext::header(this) << "set clock source fail: code 1." << std::endl;
        return;
    }
    std::cerr << ext::header(this) << "set clock source cmd: " << cfg << std::endl;
    if (cfg.get_clkSel0().is_internal()) {
        DrvSetClkSrc(freerun);
    } else if (cfg.get_bextEn().is_enabled()) {
        if (cfg.get_source().getValue() >= 0)
            DrvSetClkSrc(cfg.get_source().getValue());
    } else {
        DrvSetClkSrc(x3);
    }
}

void BusCtl::DrvSetClkSrc(int source) {
    if (!IsOpen()) {
        std::cerr << ext::header(this) << "device open error" << std::endl;
        return;
    }
    std::int32_t record = source;
    if (board::ioctl(device, board::HW_CLOCK_SELECT, &record) < 0) {
        std::cerr << ext::header(this) << "HW_CLOCK_SELECT fail." << std::endl;
        return;
    }
    std::cerr << ext::header(this) << "clock source = " << SourceName(source) << std::endl;
}

// Opens the device on demand, so it is more than a query. Disabling control blocks a new open, but
// a descriptor already held still counts as open.
bool BusCtl::IsOpen() {
    if (device >= 0)
        return true;
    if (!enabled)
        return false;
    int const fd = board::open(GetHalDevName(), O_RDWR);
    if (fd < 0)
        return false;
    SetCloexec(fd, true);
    device = fd;
    return true;
}
