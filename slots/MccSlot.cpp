#include "slots/MccSlot.h"

#include "board/Device.h"
#include "board/Requests.h"
#include "core/Text.h"
#include "hardware/MccChannel.h"

#include <fcntl.h>
#include <poll.h>

#include <cerrno>
#include <iostream>

MccSlot::MccSlot(Fd const& channel)
    : timeslot(board::ioctl(channel.lowlevel_fd(), board::MCC_TIMESLOT)) {
    event.Bind("MccSlot::OnEvent", &MccSlot::OnEvent, this);
    event.Schedule(channel, POLLIN);
}

// A write the channel refuses or takes only in part loses the controller's data: it hears so,
// and hears a full channel apart from a failing one.
bool MccSlot::IUserData(std::vector<char> const& data) {
    ssize_t const written = board::write(event.lowlevel_fd(), data.data(), data.size());
    if (written == static_cast<ssize_t>(data.size()))
        return true;
    if (written < 0) {
        Errno const error;
        std::cerr << *this << ": user data write fail: " << error << std::endl;
        SetFailure(error.value() == EAGAIN ? LGCP::ErrorCause::insufficientResources
                                           : LGCP::ErrorCause::internal);
    } else {
        std::cerr << *this << ": user data write took " << written << " of " << data.size()
                  << " bytes" << std::endl;
        SetFailure(LGCP::ErrorCause::internal);
    }
    return false;
}

// A hang-up or an error without data is the channel's end as a read of 0 bytes is.
void MccSlot::OnEvent(int, short revents) {
    if (revents & POLLIN)
        DoRead();
    else if (revents & (POLLHUP | POLLERR))
        BackOff();
}

// One read is one frame on the framed channels. A channel at its end reads 0 bytes and stays
// readable.
void MccSlot::DoRead() {
    for (;;) {
        std::vector<char> buffer(1024);
        ssize_t const count = board::read(event.lowlevel_fd(), buffer.data(), buffer.size());
        if (count > 0) {
            buffer.resize(static_cast<std::size_t>(count));
            OnUserData(buffer);
        } else if (count == 0) {
            BackOff();
            return;
        } else if (errno != EINTR) {
            return;
        }
    }
}

// Poll reports a channel's end whatever the mask: it leaves the poll set for the back-off, so
// it cannot hold the loop, while its descriptor stays open for writes.
void MccSlot::BackOff() {
    event.mux_detach();
    rewatch.set(endBackoffMs, &MccSlot::Watch, this);
}

void MccSlot::Watch() {
    event.mux_attach();
}

MccFactory& MccFactory::instance() {
    static MccFactory factory;
    return factory;
}

void MccFactory::PutHeader(std::ostream& os) const {
    os << "mcc: ";
}

std::unique_ptr<Slot> MccFactory::INewSlot(LGCP::CreateParams const& params) {
    if (!params.mcc_isSelected())
        return nullptr;
    LGCP::MccParams const& mcc = params.get_mcc();
    Fd channel(board::open(GetMccDevName(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (!channel) {
        Errno const error;
        std::cerr << ext::header(this) << "fail to open MCC device: " << error << std::endl;
        return nullptr;
    }
    int type = mcc.get_type().asInt();
    if (type < LGCP::MccType::data || type > LGCP::MccType::transparent)
        return nullptr;
    if (mcc.get_mode() == LGCP::MccMode::ss7)
        type = 3;
    board::mcc_allocate allocate{type, 512, 0, 1, 1};
    std::clog << ext::header(this) << "MCC_ALLOCATE"
              << " type=" << type << std::endl;
    if (!AllocateMccChannel(this, channel, allocate))
        return nullptr;
    return std::unique_ptr<Slot>(new MccSlot(channel));
}

void MccFactory::Query(LGCP::Resources& resources) {
    resources.set_mcc_data(0);
    resources.set_mcc_bri(0);
    resources.set_mcc_trans(0);
    Fd control(board::open(GetMccDevName(), O_RDONLY | O_CLOEXEC));
    board::mcc_resources counts{};
    if (!control || board::ioctl(control.lowlevel_fd(), board::MCC_RESOURCES, &counts) < 0)
        return;
    resources.set_mcc_data(counts.data);
    resources.set_mcc_bri(counts.bri);
    resources.set_mcc_trans(counts.transparent);
}
