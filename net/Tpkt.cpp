/*
 * Adds the TPKT header to messages going down and cuts the byte stream coming up into frames,
 * whatever the chunk borders. receive() runs a state machine that lasts between chunks: start
 * byte, reserved byte, two length bytes, then a body that is collected or, without a buffer,
 * skipped. A handler may end the link during a delivery; the count kept by on_deactivate() lets
 * receive() notice this and leave the rest of the chunk.
 */
#include "net/Tpkt.h"

#include "core/Profile.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <new>

void Tpkt_protocol::local_deactivate() {
    reset();
    on_deactivate(new Protocol_status_success(this, "TPKT deactivated"));
}

// Both ways down pass here: a deactivation from above and a failure reported from below.
void Tpkt_protocol::on_deactivate(Status status) {
    reset();
    ++deactivations;
    Protocol::on_deactivate(status);
}

void Tpkt_protocol::reset() {
    timer.reset();
    frame_body.clear();
    state = idle;
    resynchronising = false;
}

// Without this the first bytes of a later frame would be taken as the rest of the abandoned one.
void Tpkt_protocol::on_timeout(Timer*) {
    std::clog << " TPKT packet timeout." << std::endl;
    reset();
}

void Tpkt_protocol::message(Packet& p) {
    static Profile::Point point("Tpkt_protocol::message");
    // A longer body would wrap the length field and desynchronise the peer.
    if (p.length() > max_body) {
        std::clog << name_ << " TPKT body too long, dropped: " << p.length() << std::endl;
        return;
    }
    point.begin();
    // Each push goes in front of the last, so the fields are written backwards: a body of 10 ends
    // up behind 03 00 00 0E.
    p.push16_b(static_cast<unsigned short>(p.length() + header_size));
    p.push8(0);
    p.push8(3);
    point.end();
    transmit(p);
}

void Tpkt_protocol::receive(Packet& p) {
    unsigned int const link = deactivations;
    while (!p.empty()) {
        // The rest of the chunk belongs to a link that a delivery has ended.
        if (deactivations != link)
            return;
        switch (state) {
        case idle:
            receive_idle(p);
            break;
        case wait_r:
            receive_wait_r(p);
            break;
        case len_1:
            receive_len_1(p);
            break;
        case len_2:
            receive_len_2(p);
            break;
        case body:
            receive_body(p);
            break;
        case ignore:
            receive_ignore(p);
            break;
        }
    }
    if (deactivations != link)
        return;
    if (state == idle)
        timer.reset();
    else
        timer.set(partial_timeout_ms, &Tpkt_protocol::on_timeout, this);
}

void Tpkt_protocol::receive_idle(Packet& p) {
    if (p.pull8() == 3) {
        resynchronising = false;
        return next_state(wait_r);
    }
    if (!resynchronising)
        std::clog << name_ << " bad TPKT packet start." << std::endl;
    resynchronising = true;
}

void Tpkt_protocol::receive_wait_r(Packet& p) {
    if (p.pull8() == 0)
        return next_state(len_1);
    std::clog << name_ << " bad TPKT reserved." << std::endl;
    next_state(idle);
}

void Tpkt_protocol::receive_len_1(Packet& p) {
    remaining = p.pull8();
    next_state(len_2);
}

void Tpkt_protocol::receive_len_2(Packet& p) {
    // 01 2C gives 1 * 256 + 44 = 300, leaving a body of 296.
    remaining = remaining * 256 + p.pull8();
    if (remaining < header_size) {
        std::clog << "TPKT too small " << std::dec << remaining << std::endl;
        return next_state(idle);
    }
    remaining -= header_size;
    frame_body.clear();
    try {
        // Claims the buffer before any body byte is taken, so a shortage shows while the whole
        // body can still be skipped.
        frame_body.reserve_head(0);
    } catch (std::bad_alloc const&) {
        // The frame is skipped so that the stream stays in step.
        std::clog << name_ << " packet pool exhausted, frame of " << std::dec << remaining
                  << " bytes dropped" << std::endl;
        return next_state(remaining ? ignore : idle);
    }
    // The body state acts on further bytes, so an empty frame would otherwise wait for the next
    // one.
    if (remaining == 0)
        return deliver();
    next_state(body);
}

void Tpkt_protocol::receive_body(Packet& p) {
    // The chunk may also hold the start of the next frame, which stays in p for receive()'s loop.
    unsigned int n = std::min(p.length(), remaining);
    std::memcpy(frame_body.put(n), p.pull(n), n);
    remaining -= n;
    if (remaining == 0)
        deliver();
}

void Tpkt_protocol::receive_ignore(Packet& p) {
    unsigned int n = std::min(p.length(), remaining);
    p.pull(n);
    remaining -= n;
    if (remaining == 0)
        next_state(idle);
}

void Tpkt_protocol::deliver() {
    // The frame moves to a local and the state returns to idle first, so a handler that resets
    // this layer does not disturb the packet it is reading.
    Packet frame = frame_body;
    frame_body.clear();
    next_state(idle);
    on_message(frame);
}
