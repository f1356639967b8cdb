/*
 * Carries whole frames between a TDM channel and a bound receiver through a channel of the HDLC
 * controller. Parameters are set first; activate then opens the channel, cross-connects it and
 * puts it under the event loop. Received frames, read errors and readiness to send reach the
 * receiver through Notify. Frames to send go directly to the device and are not queued, so the
 * sender keeps a refused frame until it is told that the channel is ready.
 */
#include "hardware/HDLC.h"

#include "board/Device.h"
#include "board/Requests.h"
#include "core/Fd.h"
#include "core/Text.h"
#include "hardware/HwMux.h"
#include "hardware/MccChannel.h"
#include "net/Packet.h"
#include "server/TraceCtl.h"

#include <fcntl.h>
#include <poll.h>

#include <cerrno>
#include <iostream>

namespace {

// Stands in while no receiver is bound, so the event code can call notify without a null check.
class NoNotify : public HDLC::Notify {
public:
    void on_hdlc_receive(Packet&) override {}
    void on_hdlc_error(Cause::Type) override {}
    void on_hdlc_ready() override {}
};

// The controller's channel type for each mode.
int ChannelType(int mode) {
    switch (mode) {
    case 1:
        return 0;
    case 2:
        return 1;
    default:
        return 3;
    }
}

} // namespace

HDLC::HDLC() {
    unbind();
}

HDLC::HDLC(HwMux& mux) : mux(&mux) {
    unbind();
}

void HDLC::bind(Notify* receiver) {
    notify = receiver;
}

void HDLC::unbind() {
    static NoNotify nobody;
    notify = &nobody;
}

void HDLC::PutHeader(std::ostream& os) const {
    os << "hdlc [" << std::dec << traceTrunk << "/" << params_.timeslot << "]: ";
}

// Starts afresh each time: an active channel is released and the statistics return to zero. On a
// false result the channel stays inactive.
bool HDLC::activate() {
    deactivate();
    stats = Statistics();

    Fd const channel =
        OpenMccChannel(this, O_RDWR | O_NONBLOCK, {ChannelType(params_.mode), 512, 0, 1, 4});
    if (!channel)
        return false;
    int const mcc = board::ioctl(channel.lowlevel_fd(), board::MCC_TIMESLOT);
    if (mcc < 0) {
        Errno const error;
        std::cerr << ext::header(this) << "MCC_TIMESLOT fail: " << error << std::endl;
        return false;
    }

    HwMux& crossConnect = mux != nullptr ? *mux : HwMux::instance();
    // Connect takes the source first. With controller channel 5, tdm 40 and transmit 72, mode 2
    // routes 5 to 72 and 40 to 5; the other modes send 5 back to 40.
    crossConnect.Connect(mcc, params_.mode == 2 ? params_.transmit : params_.tdm);
    crossConnect.Connect(params_.tdm, mcc);

    event.Bind("HDLC::OnEvent", &HDLC::on_event, this);
    event.Schedule(channel, POLLIN | POLLOUT);
    ready = false;
    if (traces.signalling.hdlc)
        std::clog << ext::header(this) << "activated" << std::endl;
    return true;
}

void HDLC::deactivate() {
    event.Release();
    ready = false;
    if (traces.signalling.hdlc)
        std::clog << ext::header(this) << "deactivated" << std::endl;
}

void HDLC::on_event(int, short revents) {
    if (revents & POLLIN)
        do_read();
    // The read may have deactivated the channel; its descriptor is gone then.
    if ((revents & POLLOUT) && !ready && event.IsActive()) {
        ready = true;
        event.SetEvents(POLLIN);
        notify->on_hdlc_ready();
    }
}

void HDLC::do_read() {
    if (traces.signalling.hdlc)
        std::clog << ext::header(this) << "do_read" << std::endl;
    if (!event.IsActive()) {
        std::clog << ext::header(this) << "do_read: !m_event.IsActive()" << std::endl;
        return;
    }
    Packet packet;
    packet.reserve_head(0);
    // One frame is taken per call; the event loop calls again while more are waiting.
    ssize_t const count = board::read(event.lowlevel_fd(), packet.tail(), packet.tailroom());
    if (count > 0) {
        packet.put(static_cast<unsigned int>(count));
        if (traces.signalling.hdlc)
            std::clog << "HDLC[" << traceTrunk << "]: rx " << packet << std::endl;
        ++stats.rxSU;
        notify->on_hdlc_receive(packet);
        return;
    }
    if (count < 0 && errno == EAGAIN)
        return;
    if (count == 0) {
        // errno holds whatever an earlier call left there.
        std::cerr << ext::header(this) << "read error: channel closed" << std::endl;
    } else {
        Errno const error;
        std::cerr << ext::header(this) << "read error: " << error << std::endl;
    }
    // The channel is released before the receiver hears of the error, so the receiver sees it
    // closed and may activate it again from within the callback.
    deactivate();
    notify->on_hdlc_error(Notify::Cause::readError);
}

bool HDLC::hdlc_transmit(Packet& packet) {
    if (packet.empty())
        return true;
    if (!is_open()) {
        ++stats.txDiscard;
        return false;
    }
    if (traces.signalling.hdlc)
        std::clog << "HDLC[" << traceTrunk << "]: tx " << packet << std::endl;
    ssize_t written;
    do {
        written = board::write(event.lowlevel_fd(), packet.data(), packet.length());
    } while (written < 0 && errno == EINTR);
    if (written >= 0) {
        ++stats.txSU;
        return true;
    }
    // The device is full: POLLOUT is watched again so that on_hdlc_ready follows once there is
    // room. No counter moves, as the frame is neither sent nor lost yet.
    if (errno == EAGAIN) {
        ready = false;
        event.SetEvents(POLLIN | POLLOUT);
        return false;
    }
    ++stats.txError;
    return false;
}
