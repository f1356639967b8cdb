#include "signalling/LAPD_NT.h"

#include "core/Text.h"
#include "signalling/Cyclic.h"
#include "signalling/LAPD.h"

#include <iostream>
#include <new>

namespace ISDN {

namespace {

// Q.921 Table 5 and 8: control fields and TEI management message types.
enum : unsigned char {
    RR = 0x01,
    RNR = 0x05,
    REJ = 0x09,
    SABME = 0x6F,
    DISC = 0x43,
    UA = 0x63,
    DM = 0x0F,
    FRMR = 0x87,
    XID = 0xAF,
    UI = 0x03,
};
enum : unsigned char {
    identity_request = 1,
    identity_assigned = 2,
    identity_denied = 3,
    check_request = 4,
    check_response = 5,
    identity_remove = 6,
    verify_request = 7,
};
// Q.931 message types that route the messages of a call.
constexpr unsigned char setup = 0x05;
constexpr unsigned char release_complete = 0x5A;
// The messages held for a busy or full terminal.
constexpr unsigned held_limit = 128;

constexpr unsigned char first_tei = 64;
constexpr unsigned char last_tei = 126;
constexpr unsigned char broadcast_tei = 127;

using Seq = Cyclic<unsigned, 127>;

} // namespace

// One terminal.

LAPD_NT_user::~LAPD_NT_user() {
    supervision.reset();
    check_timer.reset();
    out_queue.clear();
    ack_queue_.clear();
}

void LAPD_NT_user::PutHeader(std::ostream& os) const {
    os << "LAPD_user(NT BRI)[";
    if (mode == 0) {
        os << "unassigned]:";
        return;
    }
    os << "Tei=" << std::dec << unsigned(tei) << (mode == 1 ? ",assigned" : ",wait_answer");
    if (check)
        os << ",check";
    if (busy)
        os << ",busy";
    os << "]";
}

void LAPD_NT_user::log(char const* text) const {
    if (log_ > 1)
        std::clog << ext::header(this) << text << std::endl;
}

void LAPD_NT_user::assign() {
    if (check && mode != 0) {
        log("checked");
        check = false;
        check_timer.reset();
        return;
    }
    log("assigned");
    reset_sequence();
    mode = 1;
    tx_U(SABME, true, true);
    busy = false;
    check = false;
    resent = false;
    check_timer.reset();
    out_queue.clear();
    ack_queue_.clear();
    call_count = 0;
    counter = 0;
    supervise(idle_ms);
}

// The mark starts one below V(S): a REJ with N(R) 0, from a terminal that missed the first
// frame, asks for the mark itself, and an N(R) of 0 releases nothing.
void LAPD_NT_user::reset_sequence() {
    vr = vs = 0;
    va = 127;
}

// Nothing waits for a terminal that went away: its packets go back to the pool every link
// shares, and its calls end.
void LAPD_NT_user::unassign() {
    log("unassigned");
    mode = 0;
    supervision.reset();
    check_timer.reset();
    out_queue.clear();
    ack_queue_.clear();
    call_count = 0;
}

void LAPD_NT_user::checking() {
    if (!is_assigned())
        return;
    log("checking started");
    check = true;
    check_repeated = false;
    check_timer.set(check_ms, &LAPD_NT_user::on_check_timer, this);
}

// Q.921 5.3.5.2: an unanswered check is asked once more, of this TEI alone, before the TEI
// counts as free; one lost answer costs no terminal its TEI.
void LAPD_NT_user::on_check_timer() {
    if (check_repeated)
        return unassign();
    check_repeated = true;
    if (owner)
        owner->tx_identity(0, tei, check_request);
    check_timer.set(check_ms, &LAPD_NT_user::on_check_timer, this);
}

void LAPD_NT_user::supervise(unsigned ms) {
    supervision.set(ms, &LAPD_NT_user::on_timer, this);
}

// The mode after an answer, from what is still unacknowledged: idle with the 10-second poll
// when nothing is, else the answer wait, whose expiry sends the frames again. The wait starts
// afresh on progress (`afresh`) or when it was not running; otherwise it runs on, so answers
// that acknowledge nothing cannot put the resending off (Q.921 T200).
void LAPD_NT_user::wait_for_answer(bool afresh) {
    if (ack_queue_.empty()) {
        mode = 1;
        supervise(idle_ms);
        return;
    }
    if (!afresh && mode == 2)
        return;
    mode = 2;
    counter = 0;
    supervise(answer_ms);
}

void LAPD_NT_user::send_frame(Packet& frame) {
    if (owner)
        owner->send_to_layer1(frame);
}

void LAPD_NT_user::tx_S(unsigned char code, bool pf, bool command) {
    log("transmit S frame");
    Packet frame;
    try {
        frame.reserve_head(0);
    } catch (std::bad_alloc const&) {
        std::clog << ext::header(this) << "no packet buffer left: frame lost" << std::endl;
        return;
    }
    frame.put8(command ? 0x02 : 0x00);
    frame.put8(static_cast<unsigned char>(tei << 1 | 1));
    frame.put8(code);
    frame.put8(static_cast<unsigned char>(vr << 1 | pf));
    send_frame(frame);
}

void LAPD_NT_user::tx_U(unsigned char code, bool pf, bool command) {
    log("transmit U frame");
    Packet frame;
    try {
        frame.reserve_head(0);
    } catch (std::bad_alloc const&) {
        std::clog << ext::header(this) << "no packet buffer left: frame lost" << std::endl;
        return;
    }
    frame.put8(command ? 0x02 : 0x00);
    frame.put8(static_cast<unsigned char>(tei << 1 | 1));
    frame.put8(static_cast<unsigned char>(code | (pf ? 0x10 : 0)));
    send_frame(frame);
}

void LAPD_NT_user::send_I(Packet& msg) {
    Packet frame;
    try {
        frame = with_head_room(msg, 4);
        frame.push8(static_cast<unsigned char>(vr << 1 | 1));
    } catch (std::bad_alloc const&) {
        std::clog << ext::header(this) << "no packet buffer left: message lost" << std::endl;
        return;
    }
    frame.push8(static_cast<unsigned char>(vs << 1));
    frame.push8(static_cast<unsigned char>(tei << 1 | 1));
    frame.push8(0x02);
    log("transmit I frame");
    send_frame(frame);
    ack_queue_.put(frame);
    vs = (vs + 1) & 127;
}

// Sends the held messages, oldest first, as far as the terminal and the window allow.
void LAPD_NT_user::send_held() {
    for (Packet msg; !busy && ack_queue_.count() < window && out_queue.get(msg); msg.clear())
        send_I(msg);
}

void LAPD_NT_user::receive(Packet& rest, bool cr, bool first) {
    if (rest.empty())
        return;
    unsigned char const control = octet(rest, 0);
    if ((control & 3) == 3) {
        bool const pf = control & 0x10;
        switch (control & ~0x10) {
        case SABME:
            if (!cr) {
                log("received SABME frame");
                on_SABME(pf);
            }
            break;
        case DISC:
            if (!cr) {
                log("received DISC frame");
                on_DISC(pf);
            }
            break;
        case DM:
            if (cr) {
                log("received DM frame");
                unassign();
            }
            break;
        case FRMR:
            if (cr) {
                log("received FRMR frame");
                unassign();
            }
            break;
        case XID:
            log("received XID frame");
            break;
        default:
            break;
        }
        return;
    }
    if (rest.length() < 2)
        return;
    unsigned char const nr = octet(rest, 1) >> 1;
    bool const pf = octet(rest, 1) & 1;
    if ((control & 3) == 1) {
        switch (control) {
        case RR:
            log("received RR frame");
            on_RR(nr, pf, cr, first);
            break;
        case RNR:
            log("received RNR frame");
            on_RNR(nr, pf, cr, first);
            break;
        case REJ:
            log("received REJ frame");
            on_REJ(nr, pf, cr, first);
            break;
        default:
            break;
        }
        return;
    }
    if (cr)
        return;
    log("received I frame");
    try {
        rest.pull(2);
    } catch (std::bad_alloc const&) {
        std::clog << ext::header(this) << "no packet buffer left: frame lost" << std::endl;
        return;
    }
    on_I(rest, control >> 1, nr, pf, first);
}

// The terminal reset its link: what it had not acknowledged is lost to it, so it goes again
// on the new link, before the held messages.
void LAPD_NT_user::on_SABME(bool p) {
    reset_sequence();
    if (p)
        tx_U(UA, true, false);
    send_queue_again(true);
    resent = false;
    set_unbusy();
    wait_for_answer(true);
}

void LAPD_NT_user::on_DISC(bool p) {
    if (p)
        tx_U(UA, true, false);
    unassign();
}

void LAPD_NT_user::on_I(Packet& info, unsigned char ns, unsigned char nr, bool p, bool first) {
    if (ns == vr || first) {
        if (!first)
            vr = (ns + 1) & 127;
        if (p)
            tx_S(RR, true, false);
        if (info.length() < 4)
            return;
        if (call_up(info) && owner)
            owner->send_to_layer3(info);
    } else {
        tx_S(REJ, p, false);
    }
    bool released = false;
    if (!acknowledge(nr, first, released))
        return unassign();
    send_held();
    wait_for_answer(released);
}

void LAPD_NT_user::on_RR(unsigned char nr, bool pf, bool cr, bool first) {
    if (!cr && pf)
        tx_S(RR, true, false);
    bool released = false;
    if (!acknowledge(nr, first, released))
        return unassign();
    if (cr && pf)
        resend_lost();
    set_unbusy();
    wait_for_answer(released);
}

void LAPD_NT_user::on_RNR(unsigned char nr, bool pf, bool cr, bool first) {
    set_busy();
    if (!cr && pf)
        tx_S(RR, true, false);
    bool released = false;
    if (!acknowledge(nr, first, released))
        return unassign();
    if (cr && pf)
        resend_lost();
    wait_for_answer(released);
}

void LAPD_NT_user::on_REJ(unsigned char nr, bool pf, bool cr, bool first) {
    if (!cr && pf)
        tx_S(RR, true, false);
    if (!first && !ack_queue(static_cast<unsigned char>((nr - 1) & 127)))
        return unassign();
    retransmit();
    set_unbusy();
    mode = 2;
    counter = 0;
    supervise(answer_ms);
}

// va is the acknowledgement mark, one below the last N(R) accepted. An N(R) is accepted from
// the mark up to V(S); beyond V(S) it would acknowledge frames never sent.
bool LAPD_NT_user::ack_queue(unsigned char n) {
    log("ack queue");
    if (n == va)
        return true;
    if (!((Seq(va) <= Seq(n)) <= Seq(vs)))
        return false;
    va = (n - 1) & 127;
    unsigned const held = ack_queue_.count();
    unsigned const oldest = (vs - held) & 127;
    unsigned release = (n - oldest) & 127;
    if (release > held)
        release = 0;
    for (Packet done; release-- > 0; done.clear())
        ack_queue_.get(done);
    return true;
}

// The N(R) of an answer; false when it is refused. The frame that adopted the terminal
// acknowledges nothing: its N(R) counts on the link the adoption ended.
bool LAPD_NT_user::acknowledge(unsigned char nr, bool first, bool& released) {
    if (first)
        return true;
    unsigned const before = ack_queue_.count();
    if (!ack_queue(nr))
        return false;
    released = ack_queue_.count() < before;
    if (released)
        resent = false;
    return true;
}

void LAPD_NT_user::retransmit() {
    send_queue_again(false);
    resent = true;
}

// Frames go again with their P and the N(R) of now: a stale N(R) would look like an error to
// the terminal. They keep their N(S), or after a link reset are numbered from 0 as new frames.
void LAPD_NT_user::send_queue_again(bool renumber) {
    log("retransmit queue");
    for (unsigned k = ack_queue_.count(); k > 0; --k) {
        Packet frame;
        ack_queue_.get(frame);
        try {
            if (renumber)
                frame[2] = static_cast<unsigned char>(vs << 1);
            frame[3] = static_cast<unsigned char>(vr << 1 | (octet(frame, 3) & 1));
        } catch (std::bad_alloc const&) {
            std::clog << ext::header(this) << "no packet buffer left: frame lost" << std::endl;
            continue;
        }
        send_frame(frame);
        ack_queue_.put(frame);
        if (renumber)
            vs = (vs + 1) & 127;
    }
}

// An answer to our poll whose N(R) leaves frames unacknowledged: they were lost, so they go
// again now rather than when the answer wait ends (Q.921 timer recovery). Only once until an
// acknowledgement shows progress: the answers to the frames sent again must not multiply them.
void LAPD_NT_user::resend_lost() {
    if (ack_queue_.empty() || resent)
        return;
    retransmit();
    mode = 2;
    supervise(answer_ms);
}

void LAPD_NT_user::set_busy() {
    if (!busy)
        log("set busy");
    busy = true;
}

void LAPD_NT_user::set_unbusy() {
    if (busy)
        log("set unbusy");
    busy = false;
    send_held();
}

void LAPD_NT_user::on_timer() {
    if (mode == 1) {
        mode = 2;
        tx_S(RR, true, true);
        counter = 0;
        supervise(answer_ms);
        return;
    }
    if (mode != 2)
        return;
    if (counter >= n200) {
        log("T200 expiried N200 times");
        return unassign();
    }
    ++counter;
    // Nothing unacknowledged: poll again, so a missed poll answer does not cost the TEI.
    if (ack_queue_.empty())
        tx_S(RR, true, true);
    else
        retransmit();
    supervise(answer_ms);
}

bool LAPD_NT_user::message(Packet& msg, bool routed) {
    if (!is_assigned())
        return false;
    unsigned char const reference = octet(msg, 2);
    Call const* call = nullptr;
    if (routed) {
        // Flag set: the slot answers a call the terminal started.
        call = find_call(&Call::slot_value, reference & 0x7F, reference & 0x80);
        if (!call)
            return false;
        if (!write_value(msg, call->value))
            return true;
    } else if (call_reference != (reference & 0x7F)) {
        return false;
    }
    if (octet(msg, 3) == release_complete)
        end_call(call);
    // A busy terminal, or a full window, holds the message back.
    if (busy || ack_queue_.count() >= window) {
        if (out_queue.count() >= held_limit) {
            Packet oldest;
            out_queue.get(oldest);
        }
        out_queue.put(msg);
        return true;
    }
    send_I(msg);
    wait_for_answer(false);
    return true;
}

// The routing table.

// A message from the terminal: its call is found or opened, and the message carries the
// call's value toward the slot. Only a call the terminal starts, with a one-octet call
// reference other than the global one, is ever given another value.
bool LAPD_NT_user::call_up(Packet& info) {
    unsigned char const reference = octet(info, 2);
    unsigned char const value = reference & 0x7F;
    bool const terminals = !(reference & 0x80);
    Call const* call = find_call(&Call::value, value, terminals);
    if (!call) {
        bool const numbered = terminals && octet(info, 1) == 1 && value != 0;
        call =
            &open_call(value, numbered && owner ? owner->slot_value_for(value) : value, terminals);
    }
    if (!write_value(info, call->slot_value))
        return false;
    call_reference = call->slot_value;
    if (octet(info, 3) == release_complete)
        end_call(call);
    return true;
}

// The message's call reference takes the value, its flag kept; false when the message is lost.
bool LAPD_NT_user::write_value(Packet& msg, unsigned char value) {
    unsigned char const reference = octet(msg, 2);
    if ((reference & 0x7F) == value)
        return true;
    try {
        msg[2] = static_cast<unsigned char>((reference & 0x80) | value);
    } catch (std::bad_alloc const&) {
        std::clog << ext::header(this) << "no packet buffer left: message lost" << std::endl;
        return false;
    }
    return true;
}

// The open call whose value, as the terminal or as the slot numbers it (`field`), is `value`.
LAPD_NT_user::Call const* LAPD_NT_user::find_call(unsigned char Call::*field, unsigned char value,
                                                  bool terminals) const {
    for (unsigned k = 0; k < call_count; ++k)
        if (calls[k].*field == value && calls[k].terminals == terminals)
            return &calls[k];
    return nullptr;
}

bool LAPD_NT_user::uses_slot_value(unsigned char value) const {
    return find_call(&Call::slot_value, value, true) != nullptr;
}

LAPD_NT_user::Call const& LAPD_NT_user::open_call(unsigned char value, unsigned char slot_value,
                                                  bool terminals) {
    if (call_count == call_slots) {
        for (unsigned k = 1; k < call_slots; ++k)
            calls[k - 1] = calls[k];
        --call_count;
    }
    calls[call_count] = Call{value, slot_value, terminals};
    return calls[call_count++];
}

void LAPD_NT_user::end_call(Call const* call) {
    if (!call)
        return;
    unsigned kept = 0;
    for (unsigned k = 0; k < call_count; ++k)
        if (&calls[k] != call)
            calls[kept++] = calls[k];
    call_count = kept;
}

// The TEI manager.

LAPD_NT::LAPD_NT() {
    for (LAPD_NT_user& u : users)
        u.set_lapd(this);
}

LAPD_NT::~LAPD_NT() {
    timer.reset();
}

void LAPD_NT::set_log(unsigned log) {
    log_ = log;
    for (LAPD_NT_user& u : users)
        u.set_log(log);
}

void LAPD_NT::PutHeader(std::ostream& os) const {
    os << "LAPD(NT BRI):";
}

void LAPD_NT::local_prepare_head(Packet& p) {
    p.reserve_head(4);
}

void LAPD_NT::local_prepare_tail(Packet&) {}

void LAPD_NT::local_activate() {
    if (log_)
        std::clog << ext::header(this) << "activate" << std::endl;
    check_all_Tei();
    on_activate();
}

void LAPD_NT::local_deactivate() {
    if (log_)
        std::clog << ext::header(this) << "deactivate" << std::endl;
    timer.reset();
    for (LAPD_NT_user& u : users)
        u.unassign();
}

void LAPD_NT::tx_identity(unsigned short ri, int ai, unsigned char type) {
    Packet frame;
    try {
        frame.reserve_head(0);
    } catch (std::bad_alloc const&) {
        std::clog << ext::header(this) << "no packet buffer left: frame lost" << std::endl;
        return;
    }
    frame.put8(0xFE);
    frame.put8(0xFF);
    frame.put8(UI);
    frame.put8(0x0F);
    frame.put16(ri);
    frame.put8(type);
    frame.put8(static_cast<unsigned char>(ai << 1 | 1));
    send_to_layer1(frame);
}

void LAPD_NT::remove_twice(int ai) {
    tx_identity(0, ai, identity_remove);
    tx_identity(0, ai, identity_remove);
}

LAPD_NT_user* LAPD_NT::find_Tei(unsigned char tei) {
    for (LAPD_NT_user& u : users)
        if (u.is_assigned() && u.get_Tei() == tei)
            return &u;
    return nullptr;
}

unsigned char LAPD_NT::slot_value_for(unsigned char value) const {
    auto const used = [this](unsigned char v) {
        for (LAPD_NT_user const& u : users)
            if (u.uses_slot_value(v))
                return true;
        return false;
    };
    if (!used(value))
        return value;
    for (unsigned char v = 1; v < 128; ++v)
        if (!used(v))
            return v;
    return value; // 127 calls open: more than the bus can hold
}

LAPD_NT_user* LAPD_NT::find_free_Tei(unsigned char tei) {
    LAPD_NT_user* free = nullptr;
    for (LAPD_NT_user& u : users) {
        if (!u.is_assigned()) {
            free = &u;
            break;
        }
    }
    if (!free)
        return nullptr;
    if (tei != broadcast_tei) {
        free->set_Tei(tei);
        return free;
    }
    for (unsigned char value = first_tei; value <= last_tei; ++value) {
        if (!find_Tei(value)) {
            free->set_Tei(value);
            return free;
        }
    }
    return nullptr;
}

void LAPD_NT::check_all_Tei() {
    if (log_)
        std::clog << ext::header(this) << "Checking Tei values...." << std::endl;
    timer.reset();
    for (LAPD_NT_user& u : users)
        u.checking();
    tx_identity(0, broadcast_tei, check_request);
    timer.set(check_period_ms, &LAPD_NT::check_all_Tei, this);
}

void LAPD_NT::receive(Packet& frame) {
    if (frame.length() <= 2)
        return;
    unsigned char const address = octet(frame, 0);
    unsigned char const teiOctet = octet(frame, 1);
    if ((address & 1) || !(teiOctet & 1))
        return;
    bool const cr = address & 2;
    int const sapi = address >> 2;
    unsigned char const tei = teiOctet >> 1;
    if (tei != broadcast_tei) {
        LAPD_NT_user* u = find_Tei(tei);
        bool const adopted = !u;
        if (!u) {
            u = find_free_Tei(tei);
            if (!u) {
                if (log_)
                    std::clog << ext::header(this)
                              << "recieved packet with unassigned TEI=" << std::dec << unsigned(tei)
                              << ",removed" << std::endl;
                remove_twice(tei);
                return;
            }
            if (log_)
                std::clog << ext::header(this)
                          << "Warning:recieved packet with unassigned TEI=" << std::dec
                          << unsigned(tei) << std::endl;
            u->assign();
        }
        try {
            frame.pull(2);
        } catch (std::bad_alloc const&) {
            return;
        }
        u->receive(frame, cr, adopted);
        return;
    }
    if (octet(frame, 2) != UI)
        return;
    try {
        frame.pull(3);
    } catch (std::bad_alloc const&) {
        return;
    }
    if (sapi == 63)
        on_tei_procedure(frame);
    else
        send_to_layer3(frame);
}

void LAPD_NT::on_tei_procedure(Packet& info) {
    if (info.length() <= 4 || octet(info, 0) != 0x0F)
        return;
    unsigned short const ri = static_cast<unsigned short>(octet(info, 1) | octet(info, 2) << 8);
    unsigned char const type = octet(info, 3);
    int const ai = octet(info, 4) >> 1;
    auto log = [this]() -> std::ostream& { return std::clog << ext::header(this) << std::dec; };
    switch (type) {
    case identity_request:
        if (ai < first_tei) {
            if (log_)
                log() << "recieved identity request with wrong Ai=" << ai << ",ignored"
                      << std::endl;
        } else if (ai == broadcast_tei) {
            if (LAPD_NT_user* u = find_free_Tei(broadcast_tei)) {
                if (log_)
                    log() << "recieved identity request,TEI assigned:" << unsigned(u->get_Tei())
                          << std::endl;
                tx_identity(ri, u->get_Tei(), identity_assigned);
                u->assign();
            } else {
                if (log_)
                    log() << "recieved identity request, but all TEI values is ussigned"
                          << std::endl;
                tx_identity(ri, broadcast_tei, identity_denied);
            }
        } else {
            if (log_)
                log() << "recieved identity request with wrong Ai=" << ai << ",denied" << std::endl;
            tx_identity(ri, ai, identity_denied);
        }
        break;
    case check_response: {
        if (ai == broadcast_tei) {
            if (log_)
                log() << "recieved check response with wrong Ai=" << ai << ",removed" << std::endl;
            remove_twice(broadcast_tei);
            break;
        }
        LAPD_NT_user* u = find_Tei(static_cast<unsigned char>(ai));
        if (u && !u->is_check()) {
            if (ri == u->get_ri())
                break; // a repeated answer
            if (log_)
                log() << "recieved check response with dublicated Ai=" << ai << ",removed"
                      << std::endl;
            u->unassign();
            remove_twice(ai);
            break;
        }
        if (!u)
            u = find_free_Tei(static_cast<unsigned char>(ai));
        if (!u) {
            if (log_)
                log() << "recieved check response with wrong Ai=" << ai << ",removed" << std::endl;
            remove_twice(ai);
            break;
        }
        if (log_)
            log() << "TEI " << ai << " checked" << std::endl;
        u->assign();
        u->set_ri(ri);
        break;
    }
    case verify_request:
        if (log_)
            log() << "recieved verify request" << std::endl;
        check_all_Tei();
        break;
    default:
        break;
    }
}

void LAPD_NT::message(Packet& msg) {
    if (msg.length() < 4)
        return;
    if (octet(msg, 3) == setup) {
        // A call offer goes to every terminal: SAPI 0 with C/R 1, TEI 127, UI.
        Packet frame;
        try {
            frame = with_head_room(msg, 3);
            frame.push8(UI);
        } catch (std::bad_alloc const&) {
            std::clog << ext::header(this) << "no packet buffer left: message lost" << std::endl;
            return;
        }
        frame.push8(0xFF);
        frame.push8(0x02);
        transmit(frame);
        return;
    }
    for (bool routed : {true, false})
        for (LAPD_NT_user& u : users)
            if (u.message(msg, routed))
                return;
    std::clog << ext::header(this) << "no terminal holds call reference " << std::dec
              << unsigned(octet(msg, 2) & 0x7F) << ": message dropped" << std::endl;
}

} // namespace ISDN
