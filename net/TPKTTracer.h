// A TCP server that exchanges TPKT-framed messages with any number of clients at once.
#pragma once

#include "core/Event.h"
#include "core/Timer.h"

#include <cstdint>
#include <list>
#include <memory>

class TPKTTracer {
public:
    // Bodies received and sent.
    static constexpr unsigned int max_body = 512;
    static constexpr unsigned int max_send = 0xFFFF - 4;
    // Pause of the accept watch while the process has no descriptor to spare.
    static constexpr unsigned int accept_pause_ms = 1000;

    // Takes each complete message body; the body stays valid only during the call.
    class Receiver {
    public:
        virtual ~Receiver() = default;
        virtual void OnMessage(void const* body, unsigned int length) = 0;
    };

    struct Connection {
        bool readingHeader = true;
        std::uint32_t expected = 4;
        std::uint32_t received = 0;
        bool dropped = false; // closed while its buffer was being delivered
        Event event;
        unsigned char buffer[max_body];
    };
    using Connections = std::list<std::unique_ptr<Connection>>;

    TPKTTracer();

    // Listens on every local address; false when nothing listens.
    bool Listen(unsigned short port);
    void OnEvent(int fd, short events);
    void OnDataEvent(int fd, short events);
    // One frame to the client whose message the receiver is handling, else to every client.
    void Send(void const* data, unsigned int length);
    void CloseConnection(Connections::iterator it);
    Connections::iterator FindConnection(int fd);

    // Set by the owner, never owned.
    Receiver* receiver = nullptr;

private:
    // Reads what the client's socket holds; false when the client is gone.
    bool read_frames(Connection& client);
    void send_to(Connections::iterator it, void const* header, void const* data,
                 unsigned int length);
    void OnResumeAccept(Timer*);

    Event listenEvent;
    Timer acceptPause;
    Connections connections;
    Connections::iterator current;
    Connections::iterator reading; // the client whose frames are being read
};
