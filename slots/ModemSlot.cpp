/*
 * Runs the child program of a modem session and translates between the helper's authentication
 * records and the session's messages. pppd_exec starts the child through Spawn and attaches its
 * pid to the watcher, whose report reaches ChildEnded by way of on_terminate. A destroy with a
 * live child is deferred: IBeforeDestroy sends SIGHUP and sets a timer, and either the child's end
 * or the timeout completes it with unbind and then on_release. The shared state is pid, where -1
 * means that no child is running; it is cleared before the slot leaves the factory's lists.
 */
#include "slots/ModemSlot.h"

#include "core/Fd.h"
#include "core/Process.h"
#include "core/Text.h"
#include "slots/AuthClient.h"
#include "slots/ModemFactory.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <iostream>

namespace {

ChildWait::Init childWait;

// The limit includes the terminating null pointer, so at most 63 strings reach the program.
constexpr std::size_t maxArguments = 64;

// inet_pton's network-order octets, or 255.255.255.255 (what inet_addr gives) for an empty
// text; false for anything else that is not a dotted quad.
bool AddressOctets(std::string const& text, in_addr& address) {
    if (text.empty()) {
        // All bits are set, so the value is the same in either byte order.
        address.s_addr = INADDR_NONE;
        return true;
    }
    return ::inet_pton(AF_INET, text.c_str(), &address) == 1;
}

// It writes straight to the descriptor because it runs in the child before exec, where stream
// buffers copied from the parent should not be touched.
void Say(char const* text) {
    [[maybe_unused]] ssize_t n = ::write(STDOUT_FILENO, text, std::strlen(text));
}

} // namespace

unsigned int ModemSlot::terminateDelay = 5000;

ModemSlot::ModemSlot(TERM::ModemParams const& params) : params(params) {
    child.Bind(this, &ModemSlot::on_terminate);
}

ModemSlot::~ModemSlot() {
    // A slot that went through IBeforeDestroy arrives here with pid -1; this kill covers one
    // deleted while its child still runs.
    pppd_kill();
}

void ModemSlot::PutHeader(std::ostream& os) const {
    Put(os);
    os << ": ";
}

ModemFactory* ModemSlot::GetSlotFactory() const {
    return static_cast<ModemFactory*>(Slot::GetSlotFactory());
}

int ModemSlot::Spawn(std::vector<std::string> const& argv, int keep, char const* banner,
                     unsigned int delaySeconds) {
    // The array points into the strings of argv and is complete before the fork, so the child has
    // nothing left to prepare for exec.
    std::vector<char*> args;
    for (std::string const& arg : argv) {
        // Arguments past the limit are dropped: of 70 strings the first 63 are passed.
        if (args.size() + 1 == maxArguments)
            break;
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);

    int const child = fork_program([&] {
        // The close-on-exec flag is cleared in the child's own descriptor table, so the parent's
        // descriptor keeps it.
        if (keep >= 0)
            ::fcntl(keep, F_SETFD, 0);
        ::sleep(delaySeconds);
        if (banner)
            Say(banner);
        ::execv(args[0], args.data());
        // execv returns only when it failed. _exit then ends the child without running the
        // parent's exit handlers or flushing its streams.
        if (banner)
            Say("fail to exec!\n");
        ::_exit(2);
    });
    // The abort is sent here, so a caller that gets a negative pid only has to return.
    if (child < 0) {
        Errno const error;
        std::cerr << ext::header(this) << "vfork fail: " << error << std::endl;
        OnAbort(error.value());
    }
    return child;
}

// A slot runs one child at a time; a call while pid is set does nothing.
void ModemSlot::pppd_exec(std::string const& device, char const* optionsFile) {
    if (pid != -1)
        return;
    std::vector<std::string> argv{params.execfile_isPresent()
                                      ? std::string(params.get_execfile())
                                      : std::string("/usr/local/sbin/pppd")};
    // Given arguments replace the whole default set: neither the options file nor the device nor
    // the caller's number is added to them.
    if (params.execargs_isPresent()) {
        for (ASN1::IA5String const& arg : params.get_execargs())
            argv.push_back(arg);
    } else {
        // With cid "123" the program gets: file, the options file, the device, remotenumber, 123.
        // An empty cid leaves out the last two.
        argv.insert(argv.end(), {"file", optionsFile, device});
        std::string const cid = params.get_cid();
        if (!cid.empty())
            argv.insert(argv.end(), {"remotenumber", cid});
    }
    int const started = Spawn(argv);
    if (started < 0)
        return;
    pid = started;
    // Binding again makes on_terminate the handler for this pid, whatever the watcher was bound to
    // before.
    child.Bind(this, &ModemSlot::on_terminate);
    child.Attach(pid);
    std::clog << ext::header(this) << "pppd executed"
              << " cid=\"" << std::string(params.get_cid()) << "\" pid=" << pid << std::endl;
}

// Only the signal is sent: pid stays set until ChildEnded or the timeout handler clears it.
void ModemSlot::pppd_kill() {
    if (pid == -1)
        return;
    std::cerr << ext::header(this) << "pppd isn't terminated, killing ..." << std::endl;
    ::kill(pid, SIGKILL);
    ::sleep(0);
}

void ModemSlot::on_terminate(int status) {
    std::clog << ext::header(this) << "pppd terminated with code " << status << std::endl;
    ChildEnded(status);
}

// The pid and the timer are cleared first, so unbind and on_release see a slot without a child.
// on_release comes last because it completes the destroy.
void ModemSlot::ChildEnded(int status) {
    pid = -1;
    terminate.reset();
    if (is_releasing()) {
        unbind();
        on_release();
        return;
    }
    OnAbort(status);
}

// True lets the destroy go on at once. False defers it until on_release is called, from the
// child's end or from the timeout.
bool ModemSlot::IBeforeDestroy() {
    if (pid == -1) {
        unbind();
        return true;
    }
    std::cerr << ext::header(this) << "sent HUP to pppd." << std::endl;
    ::kill(pid, SIGHUP);
    terminate.set(terminateDelay, &ModemSlot::on_terminate_timeout, this);
    return false;
}

// While the slot is being released, the watcher is detached so that a late exit report cannot
// reach a slot that is gone. Otherwise the slot stays, and the killed child's end goes through
// ChildEnded as usual.
void ModemSlot::on_terminate_timeout(Timer*) {
    std::cerr << ext::header(this) << "pppd terminate timeout!" << std::endl;
    pppd_kill();
    if (is_releasing()) {
        // The child's end is no longer awaited: the slot goes now.
        child.Detach();
        pid = -1;
        unbind();
        on_release();
    }
}

// All four addresses are checked before a record is sent, so a bad one leaves the helper without a
// partial answer.
bool ModemSlot::IActivate(TERM::TermActivateParams const& activate) {
    if (!activate.modem_isSelected()) {
        std::cerr << ext::header(this) << "modem's activation requests parameter." << std::endl;
        return false;
    }
    TERM::ModemUserParameters const& user = activate.get_modem();
    in_addr addresses[4];
    std::string const texts[4] = {user.get_remoteAddr(), user.get_netmask(), user.get_gateway(),
                                  user.get_dns()};
    for (int i = 0; i < 4; ++i) {
        if (!AddressOctets(texts[i], addresses[i])) {
            std::cerr << ext::header(this) << "modem's activation: not an address: \"" << texts[i]
                      << "\"" << std::endl;
            return false;
        }
    }
    auto const session = static_cast<std::uint32_t>(modem_id());
    // Six zero words are reserved; the addresses then go to offsets 16, 20, 24 and 28 and the MTU
    // to 32.
    AuthRecord address(AuthRecord::address, session, {0, 0, 0, 0, 0, 0});
    for (int i = 0; i < 4; ++i)
        address.put(16 + 4 * static_cast<std::size_t>(i), &addresses[i].s_addr, 4);
    auto const mtu = static_cast<std::uint32_t>(user.get_mtu().getValue());
    // Most significant octet first: an MTU of 1500 becomes 0, 0, 5, 220.
    unsigned char const mtuOctets[4] = {
        static_cast<unsigned char>(mtu >> 24), static_cast<unsigned char>(mtu >> 16),
        static_cast<unsigned char>(mtu >> 8), static_cast<unsigned char>(mtu)};
    address.put(32, mtuOctets, 4);
    ModemFactory& factory = ModemFactory::instance();
    // The acceptance goes out before the addresses. SendAuth(address) stands left of the && so
    // that it runs even when the first send failed; success needs both.
    bool const accepted = factory.SendAuth(AuthRecord(AuthRecord::accept, session, {1}));
    return factory.SendAuth(address) && accepted;
}

// The exact length is checked before a handler reads fixed offsets. The request's 140 octets are
// 12 before the name and two fields of 64; the last accounting word read ends at octet 60 of 64.
void ModemSlot::OnAuth(AuthRecord const& record) {
    switch (record.type()) {
    case AuthRecord::authRequest:
        if (record.length() == 140)
            OnAuthRequest(record);
        else
            std::cerr << ext::header(this) << "auth request, invalid size: " << record.length()
                      << std::endl;
        break;
    case AuthRecord::accept:
        std::cerr << ext::header(this) << "auth accept, ignored." << std::endl;
        break;
    case AuthRecord::address:
        std::cerr << ext::header(this) << "auth ip, ignored." << std::endl;
        break;
    case AuthRecord::accounting:
        if (record.length() == 64)
            OnAcctInformation(record);
        else
            std::cerr << ext::header(this) << "auth accounting, invalid size: " << record.length()
                      << std::endl;
        break;
    default:
        std::cerr << ext::header(this)
                  << "unknown request from portslave: " << ext::hex(record.type(), 0) << std::endl;
        break;
    }
}

void ModemSlot::OnAuthRequest(AuthRecord const& record) {
    TERM::MdmRequestUserAuth auth;
    auth.set_username(record.text(12, 64));
    auth.set_password(record.text(76, 64));
    OnModem(TERM::ModemProceeding(TERM::ModemProceeding::auth::id_, auth));
}

// The halves keep their bits through the casts: 4294967301 is high 1 and low 5, and a low half
// with its top bit set shows as a negative int.
BASE::INTEGER64Bits ModemSlot::Integer64(std::uint32_t high, std::uint32_t low) {
    BASE::INTEGER64Bits value;
    value.set_high(static_cast<int>(high));
    value.set_low(static_cast<int>(low));
    return value;
}

// Each counter is two words, the high one first. The time is a single word, so its high half is
// zero.
void ModemSlot::OnAcctInformation(AuthRecord const& record) {
    TERM::MdmAccounting acct;
    acct.set_octetsOut(Integer64(record.word(24), record.word(28)));
    acct.set_octetsIn(Integer64(record.word(32), record.word(36)));
    acct.set_packetsOut(Integer64(record.word(40), record.word(44)));
    acct.set_packetsIn(Integer64(record.word(48), record.word(52)));
    acct.set_time(Integer64(0, record.word(56)));
    OnModem(TERM::ModemProceeding(TERM::ModemProceeding::acct::id_, acct));
}
