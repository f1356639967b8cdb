/*
 * Joins a LAPD link to a channel of the HDLC controller. Frames read in OnEvent go up through the
 * protocol stack and come out of on_message as user data, while IUserData sends data down the
 * stack until the link calls hdlc_transmit. The ready flag ties the two sides together: a full
 * channel clears it, and the next POLLOUT sets it and wakes the link.
 */
#include "slots/IsdnSlot.h"

#include "board/Device.h"
#include "board/Requests.h"
#include "hardware/MccChannel.h"
#include "net/Packet.h"
#include "slots/LinkSlot.h"

#include <fcntl.h>
#include <poll.h>

#include <cerrno>
#include <iostream>
#include <new>

IsdnSlot::IsdnSlot(Fd const& channelFd, ISDN::LAPD* link)
    : channel(board::ioctl(channelFd.lowlevel_fd(), board::MCC_TIMESLOT)), lapd(link) {
    event.Bind("IsdnSlot::OnEvent", &IsdnSlot::OnEvent, this);
    // POLLOUT is asked for from the start because ready begins as false; the first writable event
    // sets it.
    event.Schedule(channelFd, POLLIN | POLLOUT);
    lapd->BindNotify(this);
    lapd->hdlc(this);
    add_protocol_tail(lapd);
}

// The stack deletes the link; it must not send through a slot that is going.
IsdnSlot::~IsdnSlot() {
    lapd->hdlc(nullptr);
    event.Release();
}

bool IsdnSlot::IActivate(TERM::TermActivateParams const&) {
    activate();
    return true;
}

bool IsdnSlot::IDeactivate() {
    deactivate();
    return true;
}

bool IsdnSlot::IUserData(std::vector<char> const& data) {
    return LinkSlot::SendDown(*this, *this, data);
}

void IsdnSlot::on_message(Packet& packet) {
    OnUserData(LinkSlot::BytesOf(packet));
}

void IsdnSlot::on_activated(Protocol*) {
    SendLinkInfo();
    OnActivated();
}

void IsdnSlot::on_deactivated(Protocol*, Status) {
    SendLinkInfo();
    OnDeactivated();
}

// Sent ahead of the activation or deactivation notice, and left out when the link has no
// information to give.
void IsdnSlot::SendLinkInfo() {
    LGCP::IoctlResponse response;
    if (lapd->GetInfo(response.select_isdnLinkInfo()))
        OnIoctlResponse(response);
}

void IsdnSlot::OnEvent(int, short revents) {
    if (revents & POLLIN) {
        if (auto frame = LinkSlot::ReadFrame(event.lowlevel_fd(), *this))
            receive(*frame);
    }
    // The event is checked again because the frame handled above has run through the stack first.
    if ((revents & POLLOUT) && !ready && event.IsActive()) {
        ready = true;
        // A channel with room stays writable, so waiting on for POLLOUT would wake the slot
        // without end.
        event.SetEvents(POLLIN);
        lapd->on_hdlc_ready();
    }
}

// An empty packet counts as sent, and a write cut short by a signal is repeated. On EAGAIN the
// packet is refused and POLLOUT is asked for again, so that OnEvent can tell the link when to go
// on.
bool IsdnSlot::hdlc_transmit(Packet& packet) {
    if (packet.empty())
        return true;
    if (!is_open())
        return false;
    ssize_t written;
    do {
        written = board::write(event.lowlevel_fd(), packet.data(), packet.length());
    } while (written < 0 && errno == EINTR);
    if (written >= 0)
        return true;
    if (errno == EAGAIN) {
        ready = false;
        event.SetEvents(POLLIN | POLLOUT);
    }
    return false;
}

IsdnFactory& IsdnFactory::instance() {
    static IsdnFactory factory;
    return factory;
}

void IsdnFactory::PutHeader(std::ostream& os) const {
    os << "mcc/isdn: ";
}

std::unique_ptr<Slot> IsdnFactory::INewSlot(LGCP::CreateParams const& params) {
    if (!params.isdn_isSelected())
        return nullptr;
    LGCP::IsdnParams const& isdn = params.get_isdn();
    bool const bri = isdn.get_type() == LGCP::IsdnType::bri;
    // Without O_NONBLOCK a full channel would block the write instead of returning EAGAIN.
    Fd const channel =
        OpenMccChannel(this, O_RDWR | O_NONBLOCK | O_CLOEXEC, {bri ? 1 : 0, 512, 0, 1, 1});
    if (!channel)
        return nullptr;
    auto link = std::make_unique<ISDN::LAPD>(ISDN::Side::user, 0);
    if (bri)
        link->change_to_bri();
    link->set_linkno(static_cast<unsigned>(isdn.get_trunk().getValue()));
    link->set_log(static_cast<unsigned>(isdn.get_log().getValue()));
    link->set_side(isdn.get_side().network_isSelected() ? ISDN::Side::network : ISDN::Side::user);
    // The slot takes over the bare pointer; from here the protocol stack owns the link.
    return std::make_unique<IsdnSlot>(channel, link.release());
}
