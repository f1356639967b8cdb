#include "signalling/LAPD_NT.h"

#include "core/Text.h"
#include "signalling/Cyclic.h"
#include "signalling/LAPD.h"

#include <algorithm>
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
// Q.931 message types that route the messages of a call, and the cause of a release that
// tells a terminal another one got the call.
constexpr unsigned char setup = 0x05;
constexpr unsigned char connect = 0x07;
constexpr unsigned char disconnect = 0x45;
constexpr unsigned char release = 0x4D;
constexpr unsigned char release_complete = 0x5A;
constexpr int non_selected_user_clearing = 26;
// The messages held for a busy or full terminal.
constexpr unsigned held_limit = 128;

constexpr unsigned char first_tei = 64;
constexpr unsigned char last_tei = 126;
constexpr unsigned char broadcast_tei = 127;

using Seq = Cyclic<unsigned, 127>;

// The call reference of a Q.931 message: octet 2 gives its length, the message type follows
// it. Only a one-octet reference other than the global one names a call the routing table
// follows; the dummy reference, the global one and longer ones pass as they are.
struct Reference {
    unsigned length = 0;
    unsigned char first = 0; // the first octet of the reference, flag included
    int type = -1;           // -1 when the message ends before its type

    bool followed() const { return length == 1 && (first & 0x7F) != 0 && type >= 0; }
    unsigned char value() const { return first & 0x7F; }
    bool flag() const { return first & 0x80; }
    // Tells references that are not followed apart well enough to route an answer back.
    unsigned short key() const { return static_cast<unsigned short>(length << 8 | value()); }
};

Reference reference_of(Packet const& msg) {
    Reference r;
    unsigned const size = msg.length();
    if (size < 2)
        return r;
    r.length = octet(msg, 1);
    if (r.length > 0 && size > 2)
        r.first = octet(msg, 2);
    if (2 + r.length < size)
        r.type = octet(msg, static_cast<int>(2 + r.length));
    return r;
}

// The cause value of the message's Cause element (Q.931 4.5.12), -1 without one. Elements of
// other code sets are not looked at.
int cause_of(Packet const& msg, Reference const& r) {
    unsigned const size = msg.length();
    bool shifted = false;
    for (unsigned at = 3 + r.length; at < size;) {
        unsigned char const id = octet(msg, static_cast<int>(at));
        if (id & 0x80) { // a single-octet element
            if ((id & 0xF0) == 0x90) {
                if (!(id & 0x08))
                    return -1; // locking shift: the rest is of another code set
                shifted = true;
            }
            ++at;
            continue;
        }
        if (at + 1 >= size)
            return -1;
        unsigned const end = at + 2 + octet(msg, static_cast<int>(at + 1));
        if (id == 0x08 && !shifted && end <= size) {
            unsigned k = at + 2;
            if (k < end && !(octet(msg, static_cast<int>(k)) & 0x80))
                ++k; // octet 3a follows
            ++k;
            return k < end ? octet(msg, static_cast<int>(k)) & 0x7F : -1;
        }
        shifted = false;
        at = end;
    }
    return -1;
}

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

void LAPD_NT_user::set_ri(unsigned short value) {
    ri = value;
    heard = true;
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
    heard = false;
    call_reference = LAPD_NT_user::no_reference;
    check_timer.reset();
    out_queue.clear();
    ack_queue_.clear();
    counter = 0;
    supervise(idle_ms);
}

// The mark starts one below V(S): an N(R) of 0, from a terminal that missed the first frame,
// lies in the window and releases nothing.
void LAPD_NT_user::reset_sequence() {
    vr = vs = 0;
    va = 127;
    nr_sent = 0;
    enquired = false;
}

// Nothing waits for a terminal that went away: its packets go back to the pool every link
// shares. Its calls stay with the manager, which the slot may still be clearing.
void LAPD_NT_user::unassign() {
    log("unassigned");
    mode = 0;
    supervision.reset();
    check_timer.reset();
    out_queue.clear();
    ack_queue_.clear();
}

void LAPD_NT_user::checking() {
    if (!is_assigned())
        return;
    log("checking started");
    check = true;
    check_repeated = false;
    heard_in_check = false;
    check_timer.set(check_ms, &LAPD_NT_user::on_check_timer, this);
}

// Q.921 5.3.5.2: an unanswered check is asked once more, of this TEI alone, before the TEI
// counts as free; one lost answer costs no terminal its TEI. A TEI that no terminal has used
// since it was assigned (its terminal missed the assignment) has nobody to protect, so it is
// free at once; on a full bus another terminal waits for it.
void LAPD_NT_user::on_check_timer() {
    // A link that carried frames while the check ran is in use: the answer was lost, and
    // freeing the TEI would cut the terminal off from its calls.
    if (heard_in_check) {
        log("checked");
        check = false;
        return;
    }
    if (check_repeated && owner)
        owner->gave_up(tei);
    if (check_repeated || !heard)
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
    nr_sent = vr;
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

// Q.921 5.6.7: the RR poll whose answer tells what the terminal has received.
void LAPD_NT_user::enquire() {
    tx_S(RR, true, true);
    enquired = true;
    enquiry_vs = vs;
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
    nr_sent = vr;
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
    heard = true;
    heard_in_check = heard_in_check || check;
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
    send_queue_again(true, ack_queue_.count());
    set_unbusy();
    wait_for_answer(true);
}

void LAPD_NT_user::on_DISC(bool p) {
    if (p)
        tx_U(UA, true, false);
    unassign();
}

// Q.921 5.6.2.1: an I frame taken in sequence is acknowledged at once, by our next frame when
// one goes out while it is handled (the slot may answer the message straight away), else by an
// RR response. A terminal with a window of one sends nothing more until then.
void LAPD_NT_user::on_I(Packet& info, unsigned char ns, unsigned char nr, bool p, bool first) {
    bool const in_sequence = ns == vr || first;
    if (in_sequence) {
        if (!first)
            vr = (ns + 1) & 127;
        if (p)
            tx_S(RR, true, false);
        if (info.length() < 4) {
            if (nr_sent != vr)
                tx_S(RR, false, false);
            return;
        }
        if (owner)
            owner->message_up(*this, info);
    } else {
        tx_S(REJ, p, false);
    }
    bool released = false;
    if (!acknowledge(nr, first, released))
        return unassign();
    send_held();
    wait_for_answer(released);
    if (in_sequence && nr_sent != vr)
        tx_S(RR, false, false);
}

void LAPD_NT_user::on_RR(unsigned char nr, bool pf, bool cr, bool first) {
    bool const answer = answers_enquiry(pf, cr);
    if (!cr && pf)
        tx_S(RR, true, false);
    bool released = false;
    if (!acknowledge(nr, first, released))
        return unassign();
    if (answer)
        resend_lost();
    set_unbusy();
    wait_for_answer(released);
}

// A busy terminal is left alone until the idle poll asks how it is: it keeps its TEI for as
// long as it answers, and nothing is sent it again meanwhile.
void LAPD_NT_user::on_RNR(unsigned char nr, bool pf, bool cr, bool first) {
    answers_enquiry(pf, cr);
    set_busy();
    if (!cr && pf)
        tx_S(RR, true, false);
    bool released = false;
    if (!acknowledge(nr, first, released))
        return unassign();
    mode = 1;
    supervise(idle_ms);
}

// Q.921 5.6.5: a REJ acknowledges the frames below its N(R) and asks for the others again; the
// frame just below N(R) reached the terminal and does not go twice.
void LAPD_NT_user::on_REJ(unsigned char nr, bool pf, bool cr, bool first) {
    answers_enquiry(pf, cr);
    if (!cr && pf)
        tx_S(RR, true, false);
    if (!first && !ack_queue(nr))
        return unassign();
    retransmit();
    set_unbusy();
    mode = 2;
    counter = 0;
    supervise(answer_ms);
}

// Whether a frame is the answer to our enquiry: the first response with F = 1 after it. Our I
// frames ask for answers too, but they go after the enquiry, so their answers come later.
bool LAPD_NT_user::answers_enquiry(bool pf, bool cr) {
    if (!(cr && pf && enquired))
        return false;
    enquired = false;
    return true;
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
    return true;
}

// Sends every unacknowledged frame again. Their answers would read like answers to an earlier
// enquiry, which so loses its meaning.
void LAPD_NT_user::retransmit() {
    send_queue_again(false, ack_queue_.count());
    enquired = false;
}

// The oldest `count` frames of the ack queue go again with their P and the N(R) of now: a
// stale N(R) would look like an error to the terminal. Each is numbered by its place in the
// queue, which after a link reset (`renumber`) starts from 0 as for new frames. A frame that
// cannot be rewritten for want of a buffer stays as it was, unsent: it is rewritten when it
// next goes, so no frame ever leaves with numbers that no longer hold.
void LAPD_NT_user::send_queue_again(bool renumber, unsigned count) {
    log("retransmit queue");
    unsigned const held = ack_queue_.count();
    if (renumber)
        vs = (vs + held) & 127;
    unsigned const oldest = (vs - held) & 127;
    for (unsigned k = 0; k < held; ++k) {
        Packet frame;
        ack_queue_.get(frame);
        if (k < count) {
            try {
                frame[2] = static_cast<unsigned char>(((oldest + k) & 127) << 1);
                frame[3] = static_cast<unsigned char>(vr << 1 | (octet(frame, 3) & 1));
                nr_sent = vr;
                send_frame(frame);
            } catch (std::bad_alloc const&) {
                std::clog << ext::header(this) << "no packet buffer left: frame sent later"
                          << std::endl;
            }
        }
        ack_queue_.put(frame);
    }
}

// The answer to our enquiry shows which frames sent before it the terminal lacks: they were
// lost, so they go again now rather than when the answer wait ends (Q.921 timer recovery).
// Frames sent after the enquiry may still be on their way.
void LAPD_NT_user::resend_lost() {
    unsigned const held = ack_queue_.count();
    unsigned const oldest = (vs - held) & 127;
    unsigned const lost = (enquiry_vs - oldest) & 127;
    if (lost == 0 || lost > held)
        return;
    send_queue_again(false, lost);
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
        enquire();
        counter = 0;
        supervise(answer_ms);
        return;
    }
    if (mode != 2)
        return;
    if (counter >= n200) {
        log("T200 expiried N200 times");
        if (owner)
            owner->gave_up(tei);
        return unassign();
    }
    ++counter;
    // Nothing unacknowledged: poll again, so a missed poll answer does not cost the TEI. A busy
    // terminal would drop the frames: it is asked how it is instead (Q.921 5.6.7).
    if (ack_queue_.empty() || busy)
        enquire();
    else
        retransmit();
    supervise(answer_ms);
}

bool LAPD_NT_user::consistent() const {
    if (mode == 0)
        return out_queue.empty() && ack_queue_.empty();
    if (mode != 1 && mode != 2)
        return false;
    if (ack_queue_.count() > window || out_queue.count() > held_limit)
        return false;
    // Every frame still unacknowledged lies between the mark and V(S).
    return ((vs - va - 1) & 127u) >= ack_queue_.count();
}

bool LAPD_NT_user::message(Packet& msg) {
    if (!is_assigned())
        return false;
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
    calls.clear();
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
        given_up.reset(tei & 127);
        free->set_Tei(tei);
        return free;
    }
    // A TEI given up for want of answers may still be held by a terminal that lost touch: it
    // goes to a new terminal only when no other value is free.
    for (bool avoid : {true, false}) {
        for (unsigned char value = first_tei; value <= last_tei; ++value) {
            if (!find_Tei(value) && !(avoid && given_up.test(value))) {
                given_up.reset(value);
                free->set_Tei(value);
                return free;
            }
        }
    }
    return nullptr;
}

void LAPD_NT::gave_up(unsigned char tei) {
    given_up.set(tei & 127);
}

bool LAPD_NT::any_under_check() const {
    for (LAPD_NT_user const& u : users)
        if (u.is_assigned() && u.is_check())
            return true;
    return false;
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
                // A terminal that asks for a TEI starts afresh: calls left on this TEI belong
                // to one that went away.
                forget_calls(u->get_Tei());
                u->assign();
            } else {
                if (log_)
                    log() << "recieved identity request, but all TEI values is ussigned"
                          << std::endl;
                tx_identity(ri, broadcast_tei, identity_denied);
                // Q.921 5.3.4.1: a TEI whose terminal never took it, or went away, is found by
                // the check and freed for the next request.
                if (!any_under_check())
                    check_all_Tei();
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

// Messages from the slot.

void LAPD_NT::message(Packet& msg) {
    if (msg.length() < 4)
        return;
    Reference const r = reference_of(msg);
    if (r.type == setup) {
        // The slot gives this value to a new call, so it holds the old one no longer.
        if (r.followed() && !r.flag())
            for (Call& call : calls)
                call.done = call.done || (!call.terminals && call.value == r.value());
        end_done_calls();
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
    if (!r.followed()) {
        // The answer to a terminal's message of the same reference.
        for (LAPD_NT_user& u : users)
            if (u.is_assigned() && u.get_call_reference() == r.key() && u.message(msg))
                return;
        return drop("no terminal holds call reference", r.value());
    }
    int const cause = r.type == release ? cause_of(msg, r) : -1;
    std::vector<Call*> const targets =
        r.flag() ? answered_call(r.value()) : offered_call(r.value(), r.type, cause);
    if (targets.empty())
        return drop("no terminal holds call reference", r.value());
    for (Call* call : targets) {
        Packet copy = msg;
        deliver(*call, copy, static_cast<unsigned char>(r.type), cause);
    }
    end_done_calls();
}

// The slot answers a call a terminal started: one call at most has this value toward it.
std::vector<LAPD_NT::Call*> LAPD_NT::answered_call(unsigned char slot_value) {
    for (Call& call : calls)
        if (call.terminals && call.slot_value == slot_value)
            return {&call};
    return {};
}

// The terminals a message of a call the slot offered goes to, among those that responded.
// Once one has answered the call is its own, but for the releases of the others (cause 26),
// one each, and the answers to a terminal's own clearing. Before an answer the slot speaks to
// every terminal the call still rings on.
std::vector<LAPD_NT::Call*> LAPD_NT::offered_call(unsigned char value, int type, int cause) {
    std::vector<Call*> holders;
    Call* chosen = nullptr;
    for (Call& call : calls) {
        if (call.terminals || call.value != value)
            continue;
        holders.push_back(&call);
        if (call.chosen)
            chosen = &call;
    }
    auto const first = [&holders](auto const& wanted) -> std::vector<Call*> {
        for (Call* call : holders)
            if (wanted(*call))
                return {call};
        return {};
    };
    if (type == release && cause == non_selected_user_clearing) {
        // Those still ringing first: one that is clearing already needs the RELEASE less.
        if (auto to = first([](Call const& c) {
                return !c.chosen && !c.released && c.awaits == Awaits::nothing;
            });
            !to.empty())
            return to;
        return first([](Call const& c) { return !c.chosen && !c.released; });
    }
    if (type == release)
        if (auto to = first([](Call const& c) { return c.awaits == Awaits::release; }); !to.empty())
            return to;
    if (type == release_complete)
        if (auto to = first([](Call const& c) { return c.awaits == Awaits::release_complete; });
            !to.empty())
            return to;
    if (chosen)
        return {chosen};
    std::vector<Call*> ringing;
    for (Call* call : holders)
        if (!call->released && call->awaits == Awaits::nothing)
            ringing.push_back(call);
    return ringing;
}

// One message of the slot to the terminal of the call, with the terminal's own value.
void LAPD_NT::deliver(Call& call, Packet& msg, unsigned char type, int cause) {
    LAPD_NT_user* u = call.tei == gone ? nullptr : find_Tei(call.tei);
    bool const answer = (type == release && cause != non_selected_user_clearing &&
                         call.awaits == Awaits::release) ||
                        (type == release_complete && call.awaits == Awaits::release_complete);
    if (type == release_complete) {
        call.done = true;
    } else if (type == release) {
        call.excluded = call.excluded || cause == non_selected_user_clearing;
        // Both sides released (Q.931 5.3.5), or the slot gives up a call whose terminal went
        // away after asking twice (T308): nobody holds the call after this.
        call.done = call.awaits == Awaits::release_complete || (!u && call.released);
        if (answer && call.released) {
            // The terminal's DISCONNECT crossed a release the slot meant for a responder: it
            // has its RELEASE already.
            call.awaits = Awaits::nothing;
            if (log_)
                std::clog << ext::header(this) << "call reference " << std::dec
                          << unsigned(call.slot_value) << " released already: RELEASE dropped"
                          << std::endl;
            return;
        }
        call.released = true;
    }
    if (answer)
        call.awaits = Awaits::nothing;
    if (!u)
        return drop("the terminal went away: call reference", call.slot_value);
    if (write_value(msg, call.value))
        u->message(msg);
}

// Messages from the terminals.

void LAPD_NT::message_up(LAPD_NT_user& from, Packet& info) {
    Reference const r = reference_of(info);
    if (!r.followed()) {
        from.set_call_reference(r.key());
        return send_to_layer3(info);
    }
    unsigned char const type = static_cast<unsigned char>(r.type);
    bool const terminals = !r.flag();
    Call* call = find_call(from.get_Tei(), r.value(), terminals);
    if (!call) {
        unsigned char const slot_value = terminals ? slot_value_for(r.value()) : r.value();
        if (slot_value == 0)
            return drop("no value left toward the slot for call reference", r.value());
        if (type == release_complete) { // ends a call nobody holds: nothing to keep
            if (write_value(info, slot_value))
                send_to_layer3(info);
            return;
        }
        call = open_call(Call{from.get_Tei(), r.value(), slot_value, terminals, false, false, false,
                              Awaits::nothing, false});
        if (!call)
            return drop("no room for call reference", r.value());
    }
    // A responder the slot released as not chosen says only that it is done; its RELEASE
    // crossing the slot's ends the call for both (Q.931 5.3.5).
    if (call->excluded && type != release_complete) {
        if (log_)
            std::clog << ext::header(this) << "call reference " << std::dec << unsigned(r.value())
                      << " went to another terminal: message dropped" << std::endl;
        call->done = type == release;
        return end_done_calls();
    }
    bool const collision = call->released && type == release;
    // The first answer gets the call (Q.931 5.2.8: the network connects the first user).
    if (type == connect && !terminals && !chosen_of(r.value()))
        call->chosen = true;
    if (type == disconnect)
        call->awaits = Awaits::release;
    else if (type == release)
        call->awaits = Awaits::release_complete;
    if (!write_value(info, call->slot_value))
        return;
    if (type == release_complete || collision) {
        call->done = true;
        end_done_calls();
    }
    send_to_layer3(info);
}

// The routing table.

bool LAPD_NT::consistent() const {
    for (unsigned k = 0; k < users_count; ++k) {
        if (!users[k].consistent())
            return false;
        for (unsigned j = k + 1; j < users_count; ++j)
            if (users[k].is_assigned() && users[j].is_assigned() &&
                users[k].get_Tei() == users[j].get_Tei())
                return false;
    }
    if (calls.size() > calls_limit)
        return false;
    for (std::size_t k = 0; k < calls.size(); ++k) {
        Call const& a = calls[k];
        if (a.value == 0 || a.value > 127 || a.slot_value == 0 || a.slot_value > 127 || a.done)
            return false;
        for (std::size_t j = k + 1; j < calls.size(); ++j) {
            Call const& b = calls[j];
            bool const same_slot_value = a.terminals && b.terminals && a.slot_value == b.slot_value;
            bool const both_chosen =
                !a.terminals && !b.terminals && a.value == b.value && a.chosen && b.chosen;
            bool const twice =
                a.tei == b.tei && a.tei != gone && a.value == b.value && a.terminals == b.terminals;
            if (same_slot_value || both_chosen || twice)
                return false;
        }
    }
    return true;
}

// The message's call reference takes the value, its flag kept; false when the message is lost.
bool LAPD_NT::write_value(Packet& msg, unsigned char value) {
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

void LAPD_NT::drop(char const* why, unsigned char value) const {
    std::clog << ext::header(this) << why << " " << std::dec << unsigned(value)
              << ": message dropped" << std::endl;
}

LAPD_NT::Call* LAPD_NT::find_call(unsigned char tei, unsigned char value, bool terminals) {
    for (Call& call : calls)
        if (call.tei == tei && call.value == value && call.terminals == terminals)
            return &call;
    return nullptr;
}

LAPD_NT::Call const* LAPD_NT::chosen_of(unsigned char value) const {
    for (Call const& call : calls)
        if (!call.terminals && call.value == value && call.chosen)
            return &call;
    return nullptr;
}

bool LAPD_NT::uses_slot_value(unsigned char value) const {
    for (Call const& call : calls)
        if (call.terminals && call.slot_value == value)
            return true;
    return false;
}

unsigned char LAPD_NT::slot_value_for(unsigned char value) const {
    if (!uses_slot_value(value))
        return value;
    for (unsigned char v = 1; v < 128; ++v)
        if (!uses_slot_value(v))
            return v;
    return 0;
}

// A full table makes room by dropping the oldest call of a terminal that went away; the
// calls of terminals still on the bus stay.
LAPD_NT::Call* LAPD_NT::open_call(Call const& call) {
    if (calls.size() >= calls_limit) {
        auto const away = std::find_if(calls.begin(), calls.end(), [this](Call const& c) {
            return c.tei == gone || !find_Tei(c.tei);
        });
        if (away == calls.end())
            return nullptr;
        calls.erase(away);
    }
    calls.push_back(call);
    return &calls.back();
}

void LAPD_NT::end_done_calls() {
    calls.erase(std::remove_if(calls.begin(), calls.end(), [](Call const& c) { return c.done; }),
                calls.end());
}

void LAPD_NT::forget_calls(unsigned char tei) {
    for (Call& call : calls)
        if (call.tei == tei)
            call.tei = gone;
}

} // namespace ISDN
