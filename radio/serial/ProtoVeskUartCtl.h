// The gateway's end of the unit bus: the owner of the serial port to the line units. It
// opens and configures the tty (retrying every 20 s while the port cannot be had or another
// opener holds it), cuts what it reads into records with a frame channel of the gateway role
// and hands each read's records, as VESKGW packets, to its notify target. Packets to send
// become records and frames; frames the port does not take at once wait in their own queue
// and go out, whole and in order, as soon as the port is writable again.
#pragma once

#include "core/Event.h"
#include "core/Fd.h"
#include "core/Timer.h"
#include "messages/veskgw/VESKGW.h"
#include "radio/serial/ProtoChan.h"

#include <termios.h>

#include <cstddef>
#include <string>
#include <vector>

class IProtoVeskNotify {
public:
    virtual ~IProtoVeskNotify() = default;
    // The packets decoded from one read of the port.
    virtual void ProtoVeskNotify(VESKGW::ProtoVeskPackets const&) {}
};

class ProtoVeskUartCtl {
public:
    struct ConfigTTY {
        std::string device;
        int baud = 115200;
        int data_bits = 8;
        int parity = 0; // 0 none, 1 odd, 2 even
        int stop_bits = 1;
    };

    static constexpr unsigned retry_ms = 20000;

    ProtoVeskUartCtl();
    ~ProtoVeskUartCtl();
    ProtoVeskUartCtl(ProtoVeskUartCtl const&) = delete;
    ProtoVeskUartCtl& operator=(ProtoVeskUartCtl const&) = delete;

    void TryOpen();
    void Close();
    void Read();
    void Write(VESKGW::ProtoVeskPackets const& list);
    void Write(VESKGW::ProtoVeskPacket const& one);
    void ClearBuff();
    void WriteBuff();
    void OnEvent(int fd, short events);
    void OnTimeout(Timer*);

    bool IsOpen() const { return fd.is_valid(); }
    // Frame bytes that wait for the port to take them.
    std::size_t Waiting() const { return pending.size(); }

    // Set by the owner of the object; nothing here changes them.
    ConfigTTY config;
    IProtoVeskNotify* notify = nullptr;
    bool trace = false;

private:
    void Retry();
    void Flush();
    void Watch();
    void Log(char const* what, s_data_cmd const& record, VESKGW::ProtoVeskPacket const& one,
             char const* space);

    Fd fd;
    Timer retry_timer;
    Event read_event;
    termios tty_settings{};
    termios saved_tty_settings{};
    s_proto_ctrl channel;
    s_data_cmd recv_record{};
    s_data_cmd send_record{};
    VESKGW::ProtoVeskPacket packet;
    VESKGW::ProtoVeskPackets packets;
    static constexpr int buffer_size = 4096;
    static constexpr int buffer_threshold = buffer_size / 2 + buffer_size / 4;
    unsigned char buffer[buffer_size] = {};
    int buffer_used = 0;
    // Frame bytes the port has not taken yet, oldest first.
    std::vector<unsigned char> pending;
};
