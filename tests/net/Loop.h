// Helpers of the transport tests: driving the event loop, a frozen clock, plain peer sockets.
#pragma once

#include "core/Fd.h"
#include "net/ControlService.h"

#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

// Runs the event loop until the condition holds or limit_ms of real time have passed;
// returns the condition. The default bounds only a wait that fails.
bool run_until(std::function<bool()> const& condition, int limit_ms = 20000);
// Runs the event loop for about ms of real time.
void run_for(int ms);

// Stops the loop's clock at the current time; advance() moves it and fires the due timers.
// Descriptor events still come through run_until, whose waits then stay short.
class FrozenClock {
public:
    FrozenClock();
    ~FrozenClock();
    void advance(unsigned int ms);
};

// Collects what is written to the standard output, error and log streams.
class CapturedStreams {
public:
    CapturedStreams();
    ~CapturedStreams();
    std::string out() const { return out_.str(); }
    std::string err() const { return err_.str(); }
    std::string log() const { return log_.str(); }
    std::string all() const { return out() + err() + log(); }
    // Number of lines of all three streams that contain the text.
    int count(std::string const& text) const;

private:
    std::ostringstream out_, err_, log_;
    std::streambuf* saved_out_;
    std::streambuf* saved_err_;
    std::streambuf* saved_log_;
};

// Every free buffer of the packet pool, held while the vector lives: what needs a buffer
// meanwhile meets an exhausted pool.
std::vector<Packet> hold_every_buffer();

// Runs work while the process cannot open another descriptor. The sanitizers need descriptors
// to check a polymorphic type they meet for the first time, so the work must only take paths
// whose types the test has used before.
void without_free_descriptors(std::function<void()> const& work);

// Connects the peer socket to the loopback port while the process cannot open another
// descriptor and runs the loop for run_ms; returns the CPU time spent meanwhile, in ms.
double cpu_ms_while_caller_waits(Fd& peer, unsigned short port, int run_ms = 300);

// Blocking loopback sockets of the peer side.
Fd listen_on(unsigned short port);
// A receive_buffer above 0 sets the socket's SO_RCVBUF before it connects.
Fd connect_to(unsigned short port, int receive_buffer = 0);
Fd accept_from(Fd& listener);
unsigned short local_port(Fd const& socket);
void send_all(Fd& socket, std::string const& bytes);
// What arrives within ms of real time while the loop does not run.
std::string receive_for(Fd& socket, int ms);
// The next n bytes, or fewer when they do not arrive within limit_ms.
std::string receive_bytes(Fd& socket, std::size_t n, int limit_ms = 2000);
// True when the peer's end has closed: every pending byte is read away first.
bool sees_end(Fd& socket, int ms = 1000);
// The daemon's own descriptors of the TCP connection whose other end is `peer`.
std::vector<int> server_side_of(Fd const& peer);
int tcp_option(int fd, int option);

// A TPKT frame around the body.
std::string tpkt_frame(std::string const& body);

// Records what a control service tells its receiver, with the service's state at the time.
class Recorder : public Control::Notify {
public:
    explicit Recorder(Control::Service& service) : service(service) { service.Bind(this); }
    ~Recorder() override { service.UnBind(); }

    void OnConnect() override { events.push_back(std::string("connect ") + state()); }
    void OnDisconnect() override { events.push_back(std::string("disconnect ") + state()); }
    void OnMessage(char const* data, int length) override {
        messages.emplace_back(data, static_cast<std::size_t>(length));
    }

    Control::Service& service;
    std::vector<std::string> events;
    std::vector<std::string> messages;

private:
    char const* state() const { return Control::GetTextNotation(service.GetState()); }
};
