/*
 * Sets up a modem on the board when a stream of the slot starts, then hands the call to pppd for
 * data or to a fax program; an outgoing fax without arguments is left to the board. InitModem
 * works through one control descriptor and fills `modem`, `channel` and `control` only after the
 * allocation and mode steps have succeeded. A fax transfer is watched as a child process, and its
 * exit comes back through on_fax_terminate as accounting.
 */
#include "slots/DspModemSlot.h"

#include "board/Device.h"
#include "board/Requests.h"
#include "core/Text.h"
#include "hardware/DeviceNames.h"
#include "slots/ModemFactory.h"

#include <fcntl.h>
#include <unistd.h>

#include <iostream>

namespace {

std::uint32_t const noValue = 0xFFFFFFFFu;

// The modes add up: V.110 with 8BIT gives both bits. An empty list, or V.120 alone, gives 0, which
// InitModem still sends.
std::uint32_t ModeMask(TERM::ModemParams const& params) {
    std::uint32_t mask = 0;
    for (TERM::DigitalDataModeEnum const& mode : params.get_ddm()) {
        switch (mode.asInt()) {
        case TERM::DigitalDataModeEnum::ddmV110:
            mask |= board::MCTL_DDM_V110;
            break;
        case TERM::DigitalDataModeEnum::ddm8BIT:
            mask |= board::MCTL_DDM_8BIT;
            break;
        case TERM::DigitalDataModeEnum::ddm7BIT:
            mask |= board::MCTL_DDM_7BIT;
            break;
        default: // V.120 has no bit
            break;
        }
    }
    return mask;
}

} // namespace

DspModemSlot::~DspModemSlot() {
    unbind();
}

void DspModemSlot::unbind() {
    ModemFactory::instance().ReleaseModemSlot(this);
}

// Whichever stream starts first does the work; the other then finds `modem` set. True is returned
// even when the set-up fails, as Fail reports that through OnAbort.
bool DspModemSlot::IOnOutputStream() {
    InitModem();
    return true;
}

bool DspModemSlot::IOnInputStream() {
    InitModem();
    return true;
}

void DspModemSlot::Fail(char const* what) {
    // Taken first, since the output below can change errno.
    Errno const error;
    std::cerr << ext::header(this) << what << error << std::endl;
    OnAbort(error.value());
}

void DspModemSlot::InitModem() {
    if (modem >= 0)
        return;
    Fd setup(board::open(GetModemDevName(), O_RDONLY | O_CLOEXEC));
    if (!setup)
        return Fail("fail to open device: ");
    int const fd = setup.lowlevel_fd();
    int const number = board::ioctl(fd, board::MCTL_ALLOCATE, 0ul);
    if (number < 0)
        return Fail("insufficient resources : ");
    int const timeslot = board::ioctl(fd, board::MCTL_TIMESLOT, 0ul);
    if (timeslot < 0)
        return Fail("get timeslot fail : ");
    if (params.ddm_isPresent()) {
        board::mctl_modem ddm{number, ModeMask(params)};
        if (board::ioctl(fd, board::MCTL_SET_DDM, &ddm) < 0)
            return Fail("set DDM failed : ");
    }
    // The reset must come before the settings, or it would undo them. Errors in either are logged
    // and the call goes on, while a mode error above ends it.
    board::mctl_modem reset{number, noValue};
    if (board::ioctl(fd, board::MCTL_RESET_DMP, &reset) < 0) {
        Errno const error;
        std::cerr << ext::header(this) << "reset dmp parameters failed : " << error << std::endl;
    }
    if (params.dmp_isPresent()) {
        for (TERM::DDModemParam const& p : params.get_dmp()) {
            board::mctl_dmp dmp{number, p.get_offset().getValue(), p.get_value().getValue()};
            if (board::ioctl(fd, board::MCTL_SET_DMP, &dmp) < 0) {
                Errno const error;
                std::cerr << ext::header(this) << "set dmp parameter "
                          << "index=" << dmp.offset << " value=" << dmp.value
                          << " failed : " << error << std::endl;
            }
        }
    }

    // Stored before the stream changes are announced, so an InitModem reached from those calls
    // returns at once.
    channel = timeslot;
    modem = number;
    control = setup;
    OnChangeOutputStream(true);
    OnChangeInputStream(true);

    board::mctl_modem call{modem, noValue};
    bool const originate = params.originate_isPresent();
    if (!params.fax_isPresent()) {
        if (board::ioctl(fd, originate ? board::MCTL_ORIGINATE : board::MCTL_ANSWER, &call) < 0)
            return Fail(originate ? "originate failed : " : "answer failed : ");
        pppd_exec("/dev/mdm" + std::to_string(modem),
                  originate ? "/usr/local/etc/ppp/coptions" : "/usr/local/etc/ppp/aoptions");
    } else if (params.execargs_isPresent()) {
        // With arguments the transfer program runs whether or not originate is present.
        RunFaxTransfer();
    } else if (!originate) {
        RunFaxReceiver();
    } else if (board::ioctl(fd, board::MCTL_FAX_ORIGINATE, &call) < 0) {
        Fail("originate failed : ");
    }
}

// The program, not the slot, holds the modem while it runs: it inherits the control descriptor.
void DspModemSlot::RunFaxTransfer() {
    std::vector<std::string> argv{params.execfile_isPresent() ? std::string(params.get_execfile())
                                                              : std::string("/usr/local/sbin/fax"),
                                  "-m", std::to_string(modem)};
    unsigned int taken = 0;
    for (ASN1::IA5String const& arg : params.get_execargs()) {
        // The first 60 arguments are passed on; a 61st and later are left out.
        if (++taken > 60)
            break;
        argv.push_back(arg);
    }
    int const started = Spawn(argv, control.lowlevel_fd(), "executing fax transfer\n");
    // Closed whether or not the program started, so the slot itself keeps no hold on the modem.
    control.close();
    if (started < 0)
        return;
    pid = started;
    child.Bind(this, &DspModemSlot::on_fax_terminate);
    child.Attach(pid);
    std::clog << ext::header(this) << "fax transfer executed"
              << " modem=" << modem << " ts=" << channel << std::endl;
}

void DspModemSlot::RunFaxReceiver() {
    std::vector<std::string> const argv{"/usr/local/bin/fax", "-m", std::to_string(modem),
                                        "receive", ModemFactory::instance().FaxImageName()};
    // Unlike for a transfer, no pid is kept and no child attached here, so this function does not
    // arrange for on_fax_terminate to run.
    int const started = Spawn(argv, control.lowlevel_fd(), "executing\n", 1);
    control.close();
    if (started < 0)
        return;
    std::clog << ext::header(this) << "fax receiver executed"
              << " modem=" << modem << " ts=" << channel << std::endl;
}

void DspModemSlot::on_fax_terminate(int status) {
    std::clog << ext::header(this) << "fax terminated with code " << status << std::endl;
    pid = -1;
    // A wait status has the signal in its low byte and the exit code in the next: 0x0300 is exit
    // code 3, read below as 3 pages, while 0x0009 is death by signal 9, logged as failed with 0
    // pages. Eight bits hold no count above 255.
    if ((status & 0xFF) != 0)
        std::clog << ext::header(this) << "fax transfer failed" << std::endl;
    int const pages = (status >> 8) & 0xFF;
    std::clog << ext::header(this) << "pages received: " << pages << std::endl;
    TERM::MdmAccounting acct;
    acct.set_octetsOut(Integer64(0, 0));
    // The page count travels in the octetsIn field, and the accounting goes out after a failed
    // transfer too.
    acct.set_octetsIn(Integer64(0, static_cast<std::uint32_t>(pages)));
    acct.set_packetsOut(Integer64(0, 0));
    acct.set_packetsIn(Integer64(0, 0));
    acct.set_time(Integer64(0, 0));
    OnModem(TERM::ModemProceeding(TERM::ModemProceeding::acct::id_, acct));
    ChildEnded(status);
}
