// TPKT framing (03 00, then the 16-bit big-endian length of the whole frame) over a stream.
#pragma once

#include "core/Timer.h"
#include "net/Protocol.h"

class Tpkt_protocol : public Protocol {
public:
    enum State { idle, wait_r, len_1, len_2, body, ignore };

    static constexpr unsigned int header_size = 4;
    static constexpr unsigned int max_body = 0xFFFF - header_size;
    // A frame left incomplete this long after its last bytes is dropped.
    static constexpr unsigned int partial_timeout_ms = 3000;

    Tpkt_protocol() = default;

    Protocol_name const& name() const override { return name_; }

    void local_prepare_head(Packet& p) override { p.reserve_head(header_size); }
    void local_prepare_tail(Packet& p) override { p.reserve_tail(0); }
    void local_activate() override { reset(); }
    void local_deactivate() override;
    void on_deactivate(Status status) override;
    void message(Packet& p) override;
    void receive(Packet& p) override;

    void reset();
    void on_timeout(Timer*);
    void next_state(State s) { state = s; }
    State get_state() const { return state; }

private:
    void receive_idle(Packet& p);
    void receive_wait_r(Packet& p);
    void receive_len_1(Packet& p);
    void receive_len_2(Packet& p);
    void receive_body(Packet& p);
    void receive_ignore(Packet& p);
    void deliver();

    Protocol_name_str name_{"TPKT"};
    unsigned int remaining = 0;
    Timer timer;
    State state = idle;
    Packet frame_body;
    bool resynchronising = false;   // a run of bad start bytes is reported once
    unsigned int deactivations = 0; // tells receive() that a delivery ended the link
};
