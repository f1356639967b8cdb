/*
 * Serves the controller's commands for four E1 trunks through two devices: the maintenance device
 * for synchronization status and clocking, and the CAS device for channel signalling. Both are
 * opened on first need and tried again on later calls while they are missing. OnConnect starts a
 * timer that reports trunk status every second until OnDisconnect stops it. Commands enter through
 * OnCommand, which checks trunk and timeslot before the handlers use them as an index or a shift
 * count. CAS results go back as signals, in addition to the success or error answer to the
 * command.
 */
#include "hardware/E1Ctl.h"

#include "board/Device.h"
#include "board/Requests.h"
#include "core/Text.h"
#include "hardware/DeviceNames.h"

#include <fcntl.h>
#include <poll.h>

#include <cstring>
#include <iostream>

namespace {

// A state the driver reports beyond the known ones would not encode.
ACP::TrunkState::NamedNumber TrunkState(std::int32_t state) {
    // The test relies on the known states being contiguous from normal to disabled; a state added
    // outside these two needs the bounds moved, or it is reported as unknown.
    if (state < ACP::TrunkState::normal || state > ACP::TrunkState::disabled)
        return ACP::TrunkState::unknown;
    return static_cast<ACP::TrunkState::NamedNumber>(state);
}

} // namespace

E1Ctl& E1Ctl::instance() {
    static E1Ctl service;
    return service;
}

E1Ctl::~E1Ctl() {
    if (maintenance >= 0)
        board::close(maintenance);
}

void E1Ctl::PutHeader(std::ostream& os) const {
    os << "E1: ";
}

// Each connection starts with an empty clock mask, and writing it to the driver clears what an
// earlier controller had set. Trunks become slaves again through trunkCfg commands. A CAS device
// that cannot be opened here is tried again by the timer.
void E1Ctl::OnConnect() {
    SendStatus();
    SetTimer();
    tclk = 0;
    UpdateTclk();
    CheckOpenCas();
}

// The poll stops with the controller: its signals would only be dropped.
void E1Ctl::OnDisconnect() {
    statusTimer.reset();
}

// True means that the command was answered here, with success or with an error; false means that
// no answer was sent and the command is not one of this service's.
bool E1Ctl::OnCommand(LGCP::Command const& command) {
    if (command.ioctl_isSelected()) {
        LGCP::IoctlParams const& params = command.get_ioctl();
        // The channel is checked before the device, so a bad trunk or timeslot gets invalidParams
        // even when CAS is unavailable. Trunks run from 0 to 3 and timeslots from 0 to 31.
        if (params.cas_isSelected() && !IsChannel(params.get_cas().get_channel())) {
            CheckOpenCas();
            Error(LGCP::ErrorCause::invalidParams);
        } else if (params.cas_isSelected() && !CheckOpenCas()) {
            Error(LGCP::ErrorCause::unsupported);
        } else if (HandleCas(params)) {
            // An ioctl command without a CAS part also arrives here; HandleCas answers true for
            // it, so it is acknowledged as a success.
            Success();
        } else {
            Error(LGCP::ErrorCause::internal);
        }
        return true;
    }
    if (command.trunkCfg_isSelected()) {
        LGCP::TrunkCfg const& cfg = command.get_trunkCfg();
        if (IsTrunk(cfg.get_trunk().getValue())) {
            SetMode(cfg);
            Success();
        } else {
            Error(LGCP::ErrorCause::invalidParams);
        }
        return true;
    }
    return false;
}

void E1Ctl::SetTimer() {
    statusTimer.set(pollMs, &E1Ctl::OnCheckStatus, this);
}

// Arms the timer again after the work is done, so the period counts from the end of one pass to
// the start of the next.
void E1Ctl::OnCheckStatus(Timer*) {
    SendStatus();
    CheckOpenCas();
    SetTimer();
}

// Sends one signal per trunk. The same signal object is reused, which works because the loop sets
// each of these fields again before sending; a field set only for some trunks would carry over to
// the next one.
void E1Ctl::SendStatus() {
    if (!IsOpen())
        return;
    LGCP::Signal signal;
    ACP::TrunkStatus& status = signal.select_trunkStatus();
    for (int trunk = 0; trunk < trunks; ++trunk) {
        board::e1_sync_status record;
        std::memset(&record, 0, sizeof record);
        record.trunk = trunk;
        if (board::ioctl(maintenance, board::E1_SYNC_STATUS, &record) < 0) {
            Errno const error;
            std::cerr << ext::header(this)
                      << "synchronization status read fail, trunk = " << std::dec << trunk
                      << " cause = " << error << std::endl;
            // One unreadable trunk is left out of this round and does not hold back the reports of
            // the others.
            continue;
        }
        status.set_trunk(trunk);
        status.set_state(TrunkState(record.state));
        status.set_slips(record.slips);
        status.set_lossBF(record.lossBF);
        status.set_lossCarrier(record.lossCarrier);
        status.set_lossAIS(record.lossAIS);
        status.set_lossRAI(record.lossRAI);
        status.set_name("");
        status.set_clockMaster(false);
        status.set_type(ACP::TrunkType::e1);
        SendSignal(signal);
    }
}

// Keeps one bit per trunk, set for a slave. With tclk at 0x1, making trunk 2 a slave gives 0x5,
// and taking trunk 0 out of slave mode then gives 0x4. The range check keeps the shift valid for
// callers other than OnCommand.
void E1Ctl::SetMode(LGCP::TrunkCfg const& cfg) {
    int const trunk = cfg.get_trunk().getValue();
    if (!IsTrunk(trunk))
        return;
    std::uint32_t const bit = 1u << trunk;
    if (cfg.get_mode().is_slave())
        tclk |= bit;
    else
        tclk &= ~bit;
    UpdateTclk();
}

// Writes the mask of all trunks at once. If the device cannot be opened or refuses, tclk keeps the
// wanted value and the next call sends it again.
void E1Ctl::UpdateTclk() {
    if (!IsOpen())
        return;
    if (board::ioctl(maintenance, board::E1_SET_TCLK, tclk) < 0) {
        Errno const error;
        std::cerr << ext::header(this) << "fail to set TCLK [cause=" << error << "]" << std::endl;
        return;
    }
    std::clog << ext::header(this) << "TCLT = 0x" << std::hex << tclk << std::dec << std::endl;
}

// Opens the device if it is not open yet, so this is more than a query. Once opened, the
// descriptor is kept until the destructor closes it.
bool E1Ctl::IsOpen() {
    if (maintenance >= 0)
        return true;
    int const fd = board::open(GetMaintenance(), O_RDWR | O_NONBLOCK);
    if (fd < 0)
        return false;
    SetCloexec(fd, true);
    maintenance = fd;
    return true;
}

// Unlike UpdateTclk this does not open the device; it has no effect until IsOpen has succeeded
// once.
void E1Ctl::select_source(int source) {
    if (maintenance < 0)
        return;
    if (board::ioctl(maintenance, board::E1_SELECT_CLOCK, static_cast<unsigned long>(source)) < 0)
        std::cerr << ext::header(this) << "fail to set clock source" << std::endl;
}

bool E1Ctl::CheckOpenCas() {
    if (cas)
        return true;
    Fd device(board::open(GetCasDevName(), O_RDWR | O_NONBLOCK));
    if (!device)
        return false;
    cas = device;
    std::clog << ext::header(this) << "cas interface opened!" << std::endl;
    // The handler is bound before the descriptor is scheduled, so an event already waiting has
    // somewhere to go.
    casEvent.Bind("E1/Cas", &E1Ctl::OnUpdateCas, this);
    casEvent.Schedule(cas, POLLIN);
    return true;
}

// Picks the handler for the first selected signal. Set takes the same path as open, so setting
// bits on a trunk that is still closed opens the trunk first. A command with no known signal
// counts as done.
bool E1Ctl::HandleCas(LGCP::IoctlParams const& params) {
    if (!CheckOpenCas() || !params.cas_isSelected())
        return true;
    LGCP::CasCommand const& command = params.get_cas();
    cas_channel channel;
    std::memset(&channel, 0, sizeof channel);
    channel.path = command.get_channel().get_path().getValue();
    channel.timeslot = command.get_channel().get_timeslot().getValue();
    LGCP::CasCommandSignal const& cmd = command.get_cmd();
    if (cmd.open_isSelected())
        return HandleCasOpen(channel, cmd.get_open().getValue());
    if (cmd.close_isSelected())
        return HandleCasClose(channel);
    if (cmd.set_isSelected())
        return HandleCasOpen(channel, cmd.get_set().getValue());
    if (cmd.get_isSelected())
        return HandleCasGet(channel);
    return true;
}

// Opens the trunk on first use, then writes the bits of the channel and reads them back for the
// controller. A trunk that is already open is only confirmed with status 0, without a second
// request to the driver.
bool E1Ctl::HandleCasOpen(cas_channel const& channel, int bits) {
    int const trunk = channel.path;
    if (!IsTrunk(trunk))
        return true;
    auto& open = casOpen[static_cast<std::size_t>(trunk)];
    if (open == 0) {
        int const result = board::ioctl(cas.lowlevel_fd(), board::CAS_OPEN_TRUNK,
                                        static_cast<unsigned long>(trunk));
        SendCASTrunkStatus(trunk, result);
        if (result < 0) {
            std::clog << ext::header(this) << "open cas signalling on trunk(" << std::dec << trunk
                      << ") - fail(" << result << ")" << std::endl;
            return false;
        }
        std::clog << ext::header(this) << "open cas signalling on trunk(" << std::dec << trunk
                  << ") - ok" << std::endl;
        // Marked open only after the driver agreed, so a failed open is tried again by the next
        // command.
        open = 1;
    } else {
        SendCASTrunkStatus(trunk, 0);
    }
    // In E1 framing timeslot 0 carries synchronization and timeslot 16 the signalling itself, so
    // neither has channel bits of its own; for them opening the trunk is the whole job.
    if (channel.timeslot == 0 || channel.timeslot == 16)
        return true;

    return CasRequest(board::CAS_CHANNEL, channel, bits, false) && ReportCasBits(channel);
}

// Timeslot 0 stands for the whole trunk, other timeslots for one channel. Closing something on a
// trunk that is not open succeeds without a signal.
bool E1Ctl::HandleCasClose(cas_channel const& channel) {
    int const trunk = channel.path;
    if (!IsCasOpen(trunk))
        return true;
    if (channel.timeslot == 0) {
        int result = board::ioctl(cas.lowlevel_fd(), board::CAS_CLOSE_TRUNK,
                                  static_cast<unsigned long>(trunk));
        // Success is reported as 1, which sets it apart from the 0 that HandleCasOpen sends for a
        // trunk already open.
        if (result == 0)
            result = 1;
        SendCASTrunkStatus(trunk, result);
        if (result < 0)
            return false;
        casOpen[static_cast<std::size_t>(trunk)] = 0;
        return true;
    }
    if (channel.timeslot == 16)
        return true;
    if (!CasRequest(board::CAS_CHANNEL, channel, 0, true))
        return false;
    // A closed channel is announced with rx -1 and tx 1; a failed request has a negative rx too,
    // but tx 0.
    SendCASSignal(channel.path, channel.timeslot, -1, 1);
    return true;
}

bool E1Ctl::HandleCasGet(cas_channel const& channel) {
    if (!IsCasOpen(channel.path))
        return true;
    return ReportCasBits(channel);
}

bool E1Ctl::HandleCasSet(cas_channel const& channel, int bits) {
    if (!IsCasOpen(channel.path))
        return true;
    return CasRequest(board::CAS_SET, channel, bits, false) && ReportCasBits(channel);
}

bool E1Ctl::CasRequest(unsigned long code, cas_channel const& channel, int bits, bool close) {
    // CAS_CHANNEL takes the channel followed by the close flag; the others the channel alone.
    board::cas_channel_request request;
    std::memset(&request, 0, sizeof request);
    request.channel.path = channel.path;
    request.channel.timeslot = channel.timeslot;
    // Only the low four bits reach the driver: 0x1B is sent as 0x0B.
    request.channel.tx = static_cast<std::uint8_t>(bits & 0x0F);
    request.close = close ? 1 : 0;
    int const result = board::ioctl(cas.lowlevel_fd(), code, &request);
    if (result < 0) {
        SendCASSignal(channel.path, channel.timeslot, result, 0);
        return false;
    }
    // A read brings its bits back in the request record. Successful writes send nothing here;
    // their callers follow with ReportCasBits or a signal of their own.
    if (code == board::CAS_GET)
        SendCASSignal(channel.path, channel.timeslot, request.channel.rx, request.channel.tx);
    return true;
}

bool E1Ctl::ReportCasBits(cas_channel const& channel) {
    return CasRequest(board::CAS_GET, channel, 0, false);
}

void E1Ctl::OnUpdateCas(int, short revents) {
    if (revents & (POLLERR | POLLHUP)) {
        // The device stays readable in this state: watching it would spin the loop.
        std::cerr << ext::header(this) << "cas interface error, events 0x" << std::hex << revents
                  << std::dec << ", no longer watched" << std::endl;
        casEvent.Release();
        return;
    }
    // The loop calls every handler of a pass that woke it; only a readable device has a record.
    if ((revents & POLLIN) == 0)
        return;
    cas_channel event;
    // The device is non-blocking, so the read may find nothing; a failed or partial record is
    // dropped, since its fields would not all be filled.
    if (read(cas, &event, sizeof event) == static_cast<ssize_t>(sizeof event))
        SendCASSignal(event.path, event.timeslot, event.rx, event.tx);
}

void E1Ctl::SendCASSignal(int path, int timeslot, int rx, int tx) {
    LGCP::Signal signal;
    // This local name hides the member cas, the device descriptor, for the rest of the function.
    LGCP::CasSignalling& cas = signal.select_cas();
    cas.set_channel().set_path(path);
    cas.set_channel().set_timeslot(timeslot);
    cas.set_rx(rx);
    cas.set_tx(tx);
    SendSignal(signal);
}

// Timeslot 0 marks the signal as one about the trunk, and the status travels in the rx field,
// negative for a failure.
void E1Ctl::SendCASTrunkStatus(int trunk, int status) {
    SendCASSignal(trunk, 0, status, 0);
}

void Assign(LGCP::CasChannel& to, cas_channel const& from) {
    to.set_path(from.path);
    to.set_timeslot(from.timeslot);
}

ssize_t read(Fd& fd, void* buffer, unsigned int size) {
    return board::read(fd.lowlevel_fd(), buffer, size);
}
