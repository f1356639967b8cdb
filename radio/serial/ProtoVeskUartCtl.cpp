/*
 * Drives the serial port of the unit bus from the event loop. Bytes that arrive pass through the
 * frame channel into records, are encoded as packets and reach the notify target in one batch per
 * read. Packets to send take the reverse path into the pending queue, which Flush empties as the
 * port allows. Both directions share one buffer, so frames made by a single-packet Write have to
 * be moved on by WriteBuff before the next Read. A port that fails is closed, with its queued
 * output dropped, and tried again by timer.
 */
#include "radio/serial/ProtoVeskUartCtl.h"

#include "board/Device.h"
#include "board/Requests.h"
#include "radio/serial/Dump.h"
#include "radio/serial/ProtoVeskDecodeASN.h"
#include "radio/serial/ProtoVeskEncodeASN.h"

#include <fcntl.h>
#include <poll.h>

#include <cerrno>
#include <ios>
#include <iostream>

namespace {

// 9600 has no case of its own: it and any rate that is not listed, such as 1800 or 230400, end in
// the default.
speed_t speed(int baud) {
    switch (baud) {
    case 75:
        return B75;
    case 110:
        return B110;
    case 150:
        return B150;
    case 300:
        return B300;
    case 600:
        return B600;
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    default:
        return B9600;
    }
}

// Raw bytes in and out, the line's framing from the settings.
termios raw_settings(ProtoVeskUartCtl::ConfigTTY const& config) {
    termios settings{};
    settings.c_iflag = IGNPAR;
    settings.c_oflag = 0;
    settings.c_lflag = 0;
    settings.c_cflag = CREAD | CLOCAL;
    settings.c_cflag |= config.data_bits == 7 ? CS7 : CS8;
    // PARENB alone means even parity and PARODD turns it to odd; a value other than 1 or 2 leaves
    // parity off.
    if (config.parity == 1)
        settings.c_cflag |= PARENB | PARODD;
    else if (config.parity == 2)
        settings.c_cflag |= PARENB;
    if (config.stop_bits == 2)
        settings.c_cflag |= CSTOPB;
    // With at least one byte asked for, a read of the non-blocking port that finds nothing fails
    // with EAGAIN. A result of 0 then means a hang-up, which Read answers by closing the port.
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    cfsetispeed(&settings, speed(config.baud));
    cfsetospeed(&settings, speed(config.baud));
    return settings;
}

// The result goes straight into a stream, which must not be given a null pointer, so an unknown
// status gives an empty text.
char const* status_name(int status) {
    char const* name = proto_find_name_by_id(&proto_status_const_name, status);
    return name != nullptr ? name : "";
}

// These errors leave the port open in Read and the queue intact in Flush; other errors lead to
// Retry or to the loss of the queue.
bool transient(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

} // namespace

ProtoVeskUartCtl::ProtoVeskUartCtl() {
    proto_chan_open(&channel, 2);
    channel.mode = PROTO_MODE_GATEWAY;
    pending.reserve(2 * buffer_size);
}

ProtoVeskUartCtl::~ProtoVeskUartCtl() {
    proto_chan_close(&channel);
}

void ProtoVeskUartCtl::TryOpen() {
    // An earlier opening of our own is no other opener.
    if (fd)
        Close();
    fd = Fd(board::open(config.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK));
    if (fd) {
        // A port that another process holds is not ours to drive.
        int openers = 0;
        // The count includes this opening, so 1 means nobody else. If the count cannot be read,
        // the port is kept.
        if (board::ioctl(fd.lowlevel_fd(), board::TTY_OPEN_COUNT, &openers) >= 0 && openers > 1)
            fd.close();
    }
    if (!fd) {
        retry_timer.set(retry_ms, &ProtoVeskUartCtl::OnTimeout, this);
        return;
    }
    int const line = fd.lowlevel_fd();
    // Taken before the settings change, so that Close can give the port back as it was found.
    tcgetattr(line, &saved_tty_settings);
    tty_settings = raw_settings(config);
    tcflush(line, TCOFLUSH);
    tcflush(line, TCIFLUSH);
    tcsetattr(line, TCSANOW, &tty_settings);
    read_event.Bind("ProtoVeskTTY::OnEvent", &ProtoVeskUartCtl::OnEvent, this);
    read_event.Schedule(fd, POLLIN);
}

void ProtoVeskUartCtl::Close() {
    // Stopped first, so that a pending retry does not reopen a port closed on purpose; Retry sets
    // the timer again afterwards.
    retry_timer.reset();
    read_event.Release();
    pending.clear();
    if (!fd)
        return;
    int const line = fd.lowlevel_fd();
    tcflush(line, TCOFLUSH);
    tcflush(line, TCIFLUSH);
    tcsetattr(line, TCSANOW, &saved_tty_settings);
    fd.close();
}

// A port that hung up or failed is closed, not watched: its descriptor would report the
// same condition on every pass of the loop.
void ProtoVeskUartCtl::Retry() {
    Close();
    retry_timer.set(retry_ms, &ProtoVeskUartCtl::OnTimeout, this);
}

void ProtoVeskUartCtl::OnTimeout(Timer*) {
    TryOpen();
}

void ProtoVeskUartCtl::OnEvent(int, short events) {
    // Input goes first, so that bytes received before a hang-up are still delivered. Read can
    // close the port, hence the new check of fd before each later step.
    if (events & POLLIN)
        Read();
    if (fd && (events & POLLOUT))
        Flush();
    if (fd && (events & (POLLHUP | POLLERR | POLLNVAL)))
        Retry();
}

void ProtoVeskUartCtl::Read() {
    ssize_t const got = board::read(fd.lowlevel_fd(), buffer, buffer_size);
    if (got < 0 && transient(errno))
        return;
    if (got <= 0) {
        Retry();
        return;
    }
    packets = VESKGW::ProtoVeskPackets();
    proto_chan_write_input(&channel, buffer, static_cast<int>(got));
    // Taking records lets the channel go on with bytes that a full queue held back, so
    // every frame of this read is delivered now.
    while (proto_chan_read_output(&channel, &recv_record, 1) == 1) {
        // A bad frame costs only itself: the loop goes on with the next record.
        if (recv_record.cmdStatus != CONVERT_OK) {
            if (trace)
                std::clog << "veskgw: error unpacked message = " << std::hex << recv_record.msgID
                          << std::dec << " status = '" << status_name(recv_record.cmdStatus) << "'("
                          << recv_record.cmdStatus << ")" << std::endl;
            continue;
        }
        if (ProtoVeskEncodeASN(recv_record, packet))
            packets.set_packets().push_back(packet);
    }
    if (packets.get_packets().size() > 0 && notify != nullptr)
        notify->ProtoVeskNotify(packets);
}

void ProtoVeskUartCtl::Write(VESKGW::ProtoVeskPackets const& list) {
    ClearBuff();
    for (auto const& one : list.get_packets())
        Write(one);
    WriteBuff();
}

void ProtoVeskUartCtl::Write(VESKGW::ProtoVeskPacket const& one) {
    // Nothing of an earlier packet may go out with this one.
    send_record = s_data_cmd{};
    // Counts the frames made so far and the queue together: from 3072 bytes on, the packet is
    // dropped. Decoding still runs first, so the log can show the record.
    int const waiting = buffer_used + static_cast<int>(pending.size());
    if (!ProtoVeskDecodeASN(one, send_record) || waiting >= buffer_threshold) {
        if (trace)
            Log("veskgw: error decode asn for msgID  = ", send_record, one, "");
        return;
    }
    proto_chan_write_output(&channel, &send_record, 1);
    int const made =
        proto_chan_read_input(&channel, buffer + buffer_used, buffer_size - buffer_used);
    if (made < 1) {
        if (trace)
            Log("veskgw: error packed message for msgID  = ", send_record, one, " ");
        return;
    }
    buffer_used += made;
    // Takes back the channel's own reading of the frame just made. A mismatch is only traced; the
    // frame stays in the buffer.
    int const back = proto_chan_read_written_output(&channel, &recv_record, 1);
    if ((back != 1 || recv_record.cmdStatus != CONVERT_OK) && trace)
        std::clog << "veskgw: error valid packed message for msgID  = " << std::hex
                  << send_record.msgID << std::dec << " status = '"
                  << status_name(recv_record.cmdStatus) << "'(" << recv_record.cmdStatus << ")"
                  << std::endl;
}

void ProtoVeskUartCtl::Log(char const* what, s_data_cmd const& record,
                           VESKGW::ProtoVeskPacket const& one, char const* space) {
    char text[2048];
    sprintf_data_cmd(text, sizeof text, &record, DUMP_STATUS_AND_SEQUENCE);
    std::clog << what << std::hex << record.msgID << std::dec << std::endl
              << space << "ASN=" << std::endl
              << one << std::endl
              << space << "Proto=" << text << space << "BufferCurrSize=" << buffer_used << space
              << "BufferUpperBound=" << buffer_threshold << std::endl;
}

void ProtoVeskUartCtl::ClearBuff() {
    buffer_used = 0;
}

void ProtoVeskUartCtl::WriteBuff() {
    pending.insert(pending.end(), buffer, buffer + buffer_used);
    buffer_used = 0;
    // A frame cut at the end of the buffer follows at once, so none goes out in part.
    int more;
    while ((more = proto_chan_read_input(&channel, buffer, buffer_size)) > 0)
        pending.insert(pending.end(), buffer, buffer + more);
    Flush();
}

// One write of what waits; the rest waits for the port to become writable.
void ProtoVeskUartCtl::Flush() {
    if (pending.empty())
        return;
    // The -1 stands for a closed port, which loses the queue below just as a hard write error
    // does.
    ssize_t const written =
        fd ? board::write(fd.lowlevel_fd(), pending.data(), pending.size()) : -1;
    if (written > 0) {
        pending.erase(pending.begin(), pending.begin() + written);
    } else if (!fd || !transient(errno)) {
        if (trace)
            std::clog << "veskgw: TTY write error = " << (fd ? errno : EBADF) << std::endl;
        pending.clear();
    }
    Watch();
}

void ProtoVeskUartCtl::Watch() {
    // POLLOUT is asked for only while bytes wait; an idle port is nearly always writable and would
    // wake the loop on every pass.
    if (fd)
        read_event.SetEvents(pending.empty() ? POLLIN : POLLIN | POLLOUT);
}
