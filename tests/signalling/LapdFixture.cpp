/*
 * Drives one LAPD link from both ends: frames of the imagined peer go in through rx, messages of
 * the upper layer through send. What the link transmits and reports is recorded as text that tests
 * compare. take() returns the record and empties it, so successive calls show only what is new.
 */
#include "LapdFixture.h"

#include <cstdio>
#include <sstream>
#include <stdexcept>

std::string hex(Bytes const& bytes) {
    std::string text;
    char octet[4];
    for (unsigned char b : bytes) {
        std::snprintf(octet, sizeof octet, "%02X", b);
        text += (text.empty() ? "" : " ") + std::string(octet);
    }
    return text;
}

std::string hex(Packet const& p) {
    Bytes bytes;
    for (unsigned k = 0; k < p.length(); ++k)
        bytes.push_back(p[static_cast<int>(k)]);
    return hex(bytes);
}

// Octets are separated by blanks, and reading stops at the first token that is not hexadecimal.
Bytes bytes_of(std::string const& hex_text) {
    Bytes bytes;
    std::istringstream in(hex_text);
    for (unsigned octet; in >> std::hex >> octet;)
        bytes.push_back(static_cast<unsigned char>(octet));
    return bytes;
}

Packet packet_of(std::string const& hex_text) {
    Packet p;
    p.reserve_head(0);
    for (unsigned char b : bytes_of(hex_text))
        p.put8(b);
    return p;
}

namespace {

std::string joined(std::vector<std::string>& items) {
    std::string text;
    for (std::string const& item : items)
        text += (text.empty() ? "" : " | ") + item;
    items.clear();
    return text;
}

} // namespace

bool RecordingChannel::hdlc_transmit(Packet& p) {
    // A refused frame is neither recorded nor captured, as if it had not reached the line.
    if (refuse)
        return false;
    Bytes frame(p.data(), p.data() + p.length());
    sent.push_back(frame);
    // capture keeps the frame after take() has emptied sent, so a whole test can be dissected at
    // the end.
    capture.add(frame);
    return true;
}

std::string RecordingChannel::take() {
    std::vector<std::string> frames;
    for (Bytes const& frame : sent)
        frames.push_back(hex(frame));
    sent.clear();
    return joined(frames);
}

void RecordingStack::on_deactivated(Protocol*, Status status) {
    events.push_back(std::string(status->success() ? "down " : "failed ") + status->message());
}

void RecordingStack::OnLAPD_FlowStatusChange(ISDN::LAPD* layer) {
    flow.push_back(layer->GetFlowStatus());
}

std::string RecordingStack::take() {
    return joined(events);
}

Link::Link(ISDN::Side::type side, unsigned log) : lapd(new ISDN::LAPD(side, log)), side(side) {
    lapd->hdlc(&channel);
    lapd->BindNotify(&stack);
    stack.add_protocol_tail(lapd);
}

void Link::rx(Bytes const& frame) {
    Packet p;
    p.reserve_head(0);
    for (unsigned char b : frame)
        p.put8(b);
    lapd->on_hdlc_receive(p);
}

// Octets count up from first and wrap after FF: first FE and size 4 give FE FF 00 01.
void Link::send(unsigned char first, unsigned size) {
    Bytes message;
    for (unsigned k = 0; k < size; ++k)
        message.push_back(static_cast<unsigned char>(first + k));
    send(message);
}

void send_down(ProtocolsFamily& stack, Bytes const& message) {
    Packet p;
    // The stack prepares the head before the first octet is put, unlike rx, where a received frame
    // needs no room in front.
    stack.prepare_head(p);
    for (unsigned char b : message)
        p.put8(b);
    stack.message(p);
}

void Link::send(Bytes const& message) {
    send_down(stack, message);
}

// Builds a frame as the peer would send it. The C/R bit of a command is 1 from the network and 0
// from the user, so it equals command only when this link is the user side. There, u(0x63, true,
// false) is 00 01 73.
Bytes Link::u(unsigned char modifier, bool pf, bool command) const {
    bool const cr = side == ISDN::Side::user ? command : !command;
    return {static_cast<unsigned char>(cr << 1), 0x01,
            static_cast<unsigned char>(modifier | (pf ? 0x10 : 0))};
}

Bytes Link::s(unsigned char type, bool pf, unsigned nr, bool command) const {
    bool const cr = side == ISDN::Side::user ? command : !command;
    // The low bits 01 mark a supervisory frame; types 0, 1 and 2 give 01, 05 and 09.
    return {static_cast<unsigned char>(cr << 1), 0x01, static_cast<unsigned char>(type * 4 + 1),
            static_cast<unsigned char>(nr << 1 | pf)};
}

Bytes Link::i(unsigned ns, unsigned nr, bool p, Bytes const& info) const {
    // I frames are commands.
    bool const cr = side == ISDN::Side::user;
    Bytes frame{static_cast<unsigned char>(cr << 1), 0x01, static_cast<unsigned char>(ns << 1),
                static_cast<unsigned char>(nr << 1 | p)};
    frame.insert(frame.end(), info.begin(), info.end());
    return frame;
}

// The steps build on each other: 4 stops after the activation request, 6 adds the peer's UA, 5
// then asks for release, and 7 instead lets T203 run out. Frames and events of the way there are
// discarded, so a test starts with empty records.
void Link::to_state(unsigned target) {
    if (target >= 4)
        lapd->local_activate();
    if (target >= 5)
        rx(u(0x63, true, false)); // UA
    if (target == 5)
        lapd->local_deactivate();
    if (target == 7)
        advance(ISDN::LAPD::t203_ms);
    channel.take();
    stack.take();
    if (state().state != target)
        throw std::logic_error("link did not reach state " + std::to_string(target));
}

void Link::ack_all() {
    // A receive-ready response with N(R) equal to V(S) acknowledges everything sent so far: with
    // vs 3, frames up to 2.
    rx(s(0, false, unsigned(state().vs), false));
}
