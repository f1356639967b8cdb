#include "signalling/LAPD_NT.h"

#include "core/Text.h"
#include "core/Time.h"
#include "signalling/Cyclic.h"
#include "signalling/LAPD.h"

#include <algorithm>
#include <iostream>
#include <new>
#include <utility>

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
// Q.931 SETUP: a call offer, broadcast to every terminal.
constexpr unsigned char setup = 0x05;
// The messages held for a busy or full terminal.
constexpr unsigned held_limit = 128;
// Q.921 5.3.5.2: the check requests left unanswered that free a TEI.
constexpr unsigned check_asked = 2;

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
    log("assigned");
    reset_sequence();
    mode = 1;
    tx_U(SABME, true, true);
    busy = false;
    check = false;
    answered = false;
    window_open = false;
    establishing = false;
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

// A frame of the old link may acknowledge by chance what the new one sent: a message sent
// before the terminal took our SABME could so be lost to it unseen. The SABME goes again
// while it is unanswered, as for any establishment.
void LAPD_NT_user::adopt() {
    assign();
    establishing = true;
    counter = 0;
    supervise(answer_ms);
}

// Nothing waits on the link of a terminal that went away: the messages it had not delivered go
// back to the manager, to wait with the terminal's calls for it to come back.
void LAPD_NT_user::unassign() {
    log("unassigned");
    mode = 0;
    establishing = false;
    supervision.reset();
    check_timer.reset();
    hand_back();
    out_queue.clear();
    ack_queue_.clear();
    if (owner)
        owner->link_ended(*this);
}

// The frames sent and not acknowledged, then the messages held, in the order they were meant
// to reach the terminal. The terminal may have had the last frames it did not acknowledge. The
// frames go back whole, their header to be left out when they go again: taking it off now would
// need a buffer of its own while the layer below still shares the frame.
void LAPD_NT_user::hand_back() {
    if (!owner)
        return;
    for (Packet frame; ack_queue_.get(frame); frame.clear())
        owner->take_back(*this, frame, 4);
    for (Packet msg; out_queue.get(msg); msg.clear())
        owner->take_back(*this, msg, 0);
}

// A terminal that breaks the link's rules or stops answering loses its TEI; it may still use it.
void LAPD_NT_user::give_up() {
    if (owner)
        owner->gave_up(tei);
    unassign();
}

void LAPD_NT_user::checking(bool asked) {
    if (!is_assigned())
        return;
    log("checking started");
    check = true;
    answered = false;
    check_requests = asked ? 1 : 0;
    window_open = asked;
    heard_in_check = false;
    check_timer.set(check_ms, &LAPD_NT_user::on_check_timer, this);
}

// Q.921 5.3.5.2: an unanswered check is asked once more, of this TEI alone, before the TEI
// counts as free; one lost answer costs no terminal its TEI, even one that has not been heard
// since its assignment, whose answer to our SABME may have been lost as well. Only requests that
// went out count: one that could not for want of a buffer is asked again, which costs time, not
// the terminal its TEI, and opens no window.
void LAPD_NT_user::on_check_timer() {
    if (!check)
        return; // answered: the window is over
    // A link that carried frames while the check ran is in use: the answer was lost, and
    // freeing the TEI would cut the terminal off from its calls.
    if (heard_in_check) {
        log("checked");
        check = false;
        return;
    }
    if (check_requests >= check_asked)
        return give_up();
    window_open = owner && owner->ask_check(tei);
    if (window_open)
        ++check_requests;
    check_timer.set(check_ms, &LAPD_NT_user::on_check_timer, this);
}

// The window keeps running after the first answer: another Ri within it is a second terminal,
// while an answer after it, to a check that is over, is no one's. While the request waits for a
// buffer no window runs: an answer then answers no request of this check.
LAPD_NT_user::CheckAnswer LAPD_NT_user::check_answered(unsigned short answer_ri) {
    if (!in_check_window())
        return CheckAnswer::late;
    if (answered)
        return answer_ri == ri ? CheckAnswer::repeated : CheckAnswer::second;
    log("checked");
    check = false;
    answered = true;
    ri = answer_ri;
    return CheckAnswer::counted;
}

void LAPD_NT_user::adopted_by_answer(unsigned short answer_ri, unsigned window_ms) {
    check = false;
    answered = true;
    ri = answer_ri;
    window_open = true;
    check_timer.set(window_ms, &LAPD_NT_user::on_check_timer, this);
}

void LAPD_NT_user::supervise(unsigned ms) {
    supervision.set(ms, &LAPD_NT_user::on_timer, this);
}

// The mode after an answer, from what is still unacknowledged: idle with the 10-second poll
// when nothing is, else the answer wait, whose expiry sends the frames again. The wait starts
// afresh on progress (`afresh`) or when it was not running; otherwise it runs on, so answers
// that acknowledge nothing cannot put the resending off (Q.921 T200).
void LAPD_NT_user::wait_for_answer(bool afresh) {
    if (establishing)
        return;
    if (ack_queue_.empty()) {
        mode = 1;
        supervise(idle_ms);
        return;
    }
    if (!afresh && mode == 2)
        return;
    mode = 2;
    counter = 0;
    heard = false;
    supervise(answer_ms);
}

void LAPD_NT_user::send_frame(Packet& frame) {
    if (owner)
        owner->send_to_layer1(frame);
}

bool LAPD_NT_user::tx_S(unsigned char code, bool pf, bool command) {
    log("transmit S frame");
    Packet frame;
    try {
        frame.reserve_head(0);
    } catch (std::bad_alloc const&) {
        std::clog << ext::header(this) << "no packet buffer left: frame lost" << std::endl;
        return false;
    }
    frame.put8(command ? 0x02 : 0x00);
    frame.put8(static_cast<unsigned char>(tei << 1 | 1));
    frame.put8(code);
    frame.put8(static_cast<unsigned char>(vr << 1 | pf));
    nr_sent = vr;
    send_frame(frame);
    return true;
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

// Q.921 5.6.7: the RR poll whose answer tells what the terminal has received. Only a poll that
// went out has an answer to wait for.
bool LAPD_NT_user::enquire() {
    if (!tx_S(RR, true, true))
        return false;
    enquired = true;
    enquiry_vs = vs;
    return true;
}

// False when the message cannot be framed for want of a buffer: it is still the caller's.
bool LAPD_NT_user::send_I(Packet const& msg) {
    Packet frame;
    try {
        frame = with_head_room(msg, 4);
        frame.push8(static_cast<unsigned char>(vr << 1 | 1));
    } catch (std::bad_alloc const&) {
        std::clog << ext::header(this) << "no packet buffer left: message held" << std::endl;
        return false;
    }
    frame.push8(static_cast<unsigned char>(vs << 1));
    frame.push8(static_cast<unsigned char>(tei << 1 | 1));
    frame.push8(0x02);
    log("transmit I frame");
    nr_sent = vr;
    send_frame(frame);
    ack_queue_.put(frame);
    vs = (vs + 1) & 127;
    return true;
}

// Sends the held messages, oldest first, as far as the terminal and the window allow. One that
// cannot be framed stays first in line for the next chance.
void LAPD_NT_user::send_held() {
    if (establishing)
        return;
    for (Packet msg; !busy && ack_queue_.count() < window && out_queue.preview(&msg); msg.clear()) {
        if (!send_I(msg))
            return;
        out_queue.get(msg);
    }
}

void LAPD_NT_user::receive(Packet& rest, bool cr, bool first) {
    if (rest.empty())
        return;
    heard_in_check = heard_in_check || check;
    // A command shows the terminal runs its side of the link: it may lack what we sent, not the
    // will to answer. Answers that acknowledge nothing show no more than a terminal stuck.
    heard = heard || !cr;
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
        case UA:
            if (cr && establishing) {
                log("received UA frame");
                on_UA();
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
    establishing = false;
    reset_sequence();
    if (p)
        tx_U(UA, true, false);
    send_queue_again(true, ack_queue_.count());
    set_unbusy();
    wait_for_answer(true);
}

// The terminal took our SABME: the new link starts from 0 whatever came between, and the
// messages held for it go.
void LAPD_NT_user::on_UA() {
    establishing = false;
    reset_sequence();
    send_held();
    wait_for_answer(true);
}

void LAPD_NT_user::on_DISC(bool p) {
    if (p)
        tx_U(UA, true, false);
    unassign();
}

// Q.921 5.6.2.1: an I frame taken in sequence is acknowledged at once, by our next frame when
// one goes out while it is handled (the slot may answer the message straight away), else by an
// RR response; short ones too. Its N(R) is judged before the message goes up, against the frames
// the terminal can have seen: the slot's answer does not make it valid.
void LAPD_NT_user::on_I(Packet& info, unsigned char ns, unsigned char nr, bool p, bool first) {
    bool const in_sequence = ns == vr || first;
    if (in_sequence) {
        if (!first)
            vr = (ns + 1) & 127;
        if (p)
            tx_S(RR, true, false);
    } else {
        tx_S(REJ, p, false);
    }
    bool released = false;
    bool const accepted = acknowledge(nr, first, released);
    if (!accepted)
        give_up();
    // A frame taken in sequence is delivered whatever its N(R): the terminal counts it sent.
    if (in_sequence && info.length() >= 4 && owner)
        owner->message_up(*this, info);
    if (!accepted)
        return;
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
        return give_up();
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
        return give_up();
    if (establishing)
        return;
    mode = 1;
    supervise(idle_ms);
}

// Q.921 5.6.5: a REJ acknowledges the frames below its N(R) and asks for the others again; the
// frame just below N(R) reached the terminal and does not go twice. One that acknowledges every
// frame leaves the link idle.
void LAPD_NT_user::on_REJ(unsigned char nr, bool pf, bool cr, bool first) {
    answers_enquiry(pf, cr);
    if (!cr && pf)
        tx_S(RR, true, false);
    bool released = false;
    if (!acknowledge(nr, first, released))
        return give_up();
    retransmit();
    set_unbusy();
    wait_for_answer(true);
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

// The N(R) of an answer; false when it is refused. Until an adopted terminal takes the new
// link, its N(R)s count on the link the adoption ended and acknowledge nothing.
bool LAPD_NT_user::acknowledge(unsigned char nr, bool first, bool& released) {
    if (first || establishing)
        return true;
    unsigned const before = ack_queue_.count();
    if (!ack_queue(nr))
        return false;
    released = ack_queue_.count() < before;
    return true;
}

// Sends every unacknowledged frame again; false when none could go. Their answers would read
// like answers to an earlier enquiry, which so loses its meaning.
bool LAPD_NT_user::retransmit() {
    if (send_queue_again(false, ack_queue_.count()) == 0)
        return false;
    enquired = false;
    return true;
}

// The oldest `count` frames of the ack queue go again with their P and the N(R) of now: a
// stale N(R) would look like an error to the terminal. Each is numbered by its place in the
// queue, which after a link reset (`renumber`) starts from 0 as for new frames. A frame that
// cannot be rewritten for want of a buffer stays as it was, unsent: it is rewritten when it
// next goes, so no frame ever leaves with numbers that no longer hold. Returns the frames sent.
unsigned LAPD_NT_user::send_queue_again(bool renumber, unsigned count) {
    log("retransmit queue");
    unsigned sent = 0;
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
                ++sent;
            } catch (std::bad_alloc const&) {
                std::clog << ext::header(this) << "no packet buffer left: frame sent later"
                          << std::endl;
            }
        }
        ack_queue_.put(frame);
    }
    return sent;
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

// Only a wait whose poll or frames went out counts toward N200: a want of buffers costs the
// terminal time, never its TEI, and the wait runs again.
void LAPD_NT_user::on_timer() {
    if (establishing) {
        if (counter >= n200) {
            log("T200 expiried N200 times");
            return give_up();
        }
        tx_U(SABME, true, true);
        ++counter;
        supervise(answer_ms);
        return;
    }
    if (mode == 1) {
        // The idle poll starts the answer wait; one that could not go out is tried again.
        if (enquire()) {
            mode = 2;
            counter = 0;
            heard = false;
        }
        supervise(answer_ms);
        return;
    }
    if (mode != 2)
        return;
    // A terminal that sent a command since the last wait ran out is there: what it lacks was
    // lost on the way (a cut of the bus ending), and goes once more before it loses its TEI.
    bool const spoke = std::exchange(heard, false);
    if (counter > n200 || (counter == n200 && !spoke)) {
        log("T200 expiried N200 times");
        return give_up();
    }
    // Nothing unacknowledged: poll again, so a missed poll answer does not cost the TEI. A busy
    // terminal would drop the frames: it is asked how it is instead (Q.921 5.6.7).
    bool const sent = (ack_queue_.empty() || busy) ? enquire() : retransmit();
    if (sent)
        ++counter;
    supervise(answer_ms);
}

bool LAPD_NT_user::consistent() const {
    if (mode == 0)
        return out_queue.empty() && ack_queue_.empty();
    if (mode != 1 && mode != 2)
        return false;
    if (ack_queue_.count() > window || out_queue.count() > held_limit)
        return false;
    // Nothing goes to an adopted terminal before it takes the new link, and our SABME is
    // repeated until it does.
    if (establishing && (!ack_queue_.empty() || !supervision.is_running()))
        return false;
    // Frames unacknowledged are sent again only when a wait ends.
    if (!ack_queue_.empty() && !supervision.is_running())
        return false;
    // Every frame still unacknowledged lies between the mark and V(S).
    return ((vs - va - 1) & 127u) >= ack_queue_.count();
}

bool LAPD_NT_user::holds(unsigned char value, bool flag) const {
    unsigned char const reference = static_cast<unsigned char>((flag ? 0x80 : 0) | value);
    auto const of_call = [reference](unsigned header) {
        return [header, reference](Packet const& p) {
            return p.length() > header + 2 && octet(p, static_cast<int>(header + 1)) == 1 &&
                   octet(p, static_cast<int>(header + 2)) == reference;
        };
    };
    return out_queue.any_of(of_call(0)) || ack_queue_.any_of(of_call(4));
}

// The message goes behind those held: a busy terminal, a full window or a want of buffers holds
// it back.
bool LAPD_NT_user::message(Packet& msg) {
    if (!is_assigned())
        return false;
    if (out_queue.count() >= held_limit) {
        Packet oldest;
        out_queue.get(oldest);
        std::clog << ext::header(this) << "held queue full: call reference " << std::dec
                  << (oldest.length() > 2 ? octet(oldest, 2) & 0x7F : 0)
                  << ": oldest message dropped" << std::endl;
    }
    out_queue.put(msg);
    unsigned const before = ack_queue_.count();
    send_held();
    if (ack_queue_.count() != before)
        wait_for_answer(false);
    return true;
}

// The TEI manager.

LAPD_NT::LAPD_NT() : calls(*this) {
    for (LAPD_NT_user& u : users)
        u.set_lapd(this);
}

LAPD_NT::~LAPD_NT() {
    timer.reset();
}

void LAPD_NT::set_log(unsigned log) {
    log_ = log;
    calls.set_log(log);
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
    check_window.reset();
    request_window.reset();
    for (LAPD_NT_user& u : users)
        u.unassign();
    calls.clear();
}

bool LAPD_NT::tx_identity(unsigned short ri, int ai, unsigned char type) {
    Packet frame;
    if (!identity_frame(frame, ri, ai, type))
        return false;
    send_to_layer1(frame);
    return true;
}

bool LAPD_NT::identity_frame(Packet& frame, unsigned short ri, int ai, unsigned char type) {
    try {
        frame.reserve_head(0);
    } catch (std::bad_alloc const&) {
        std::clog << ext::header(this) << "no packet buffer left: frame lost" << std::endl;
        return false;
    }
    frame.put8(0xFE);
    frame.put8(0xFF);
    frame.put8(UI);
    frame.put8(0x0F);
    frame.put16(ri);
    frame.put8(type);
    frame.put8(static_cast<unsigned char>(ai << 1 | 1));
    return true;
}

// Q.921 5.3.4.1: a removal frees the TEI, every one for Ai 127. The calls on it are nobody's on
// the bus any more: they end as when a new terminal takes the TEI.
void LAPD_NT::remove_twice(int ai) {
    tx_identity(0, ai, identity_remove);
    tx_identity(0, ai, identity_remove);
    if (ai == broadcast_tei)
        removed.fill(true);
    else
        removed[static_cast<std::size_t>(ai & 127)] = true;
    for (LAPD_NT_user& u : users)
        if (u.is_assigned() && (ai == broadcast_tei || u.get_Tei() == ai))
            u.unassign();
    if (ai == broadcast_tei)
        calls.forget_all();
    else
        calls.forget(static_cast<unsigned char>(ai));
}

LAPD_NT_user* LAPD_NT::find_Tei(unsigned char tei) {
    for (LAPD_NT_user& u : users)
        if (u.is_assigned() && u.get_Tei() == tei)
            return &u;
    return nullptr;
}

LAPD_NT_user const* LAPD_NT::find_Tei(unsigned char tei) const {
    for (LAPD_NT_user const& u : users)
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
        given_up[tei & 127] = 0;
        removed[tei & 127] = false;
        free->set_Tei(tei);
        return free;
    }
    // A TEI given up for want of answers may still be held by a terminal that lost touch: it
    // goes to a new terminal only when no other value is free, and then the one given up longest
    // ago: the terminal of the one given up last is the likeliest to come back to it.
    unsigned char best = 0;
    for (unsigned char value = first_tei; value <= last_tei; ++value)
        if (!find_Tei(value) && (best == 0 || given_up[value] < given_up[best]))
            best = value;
    if (best == 0)
        return nullptr;
    given_up[best] = 0;
    removed[best] = false;
    free->set_Tei(best);
    return free;
}

void LAPD_NT::gave_up(unsigned char tei) {
    given_up[tei & 127] = ++give_ups;
}

bool LAPD_NT::ask_check(unsigned char tei) {
    if (!tx_identity(0, tei, check_request))
        return false;
    request_window.set(LAPD_NT_user::check_ms, &LAPD_NT::on_check_window, this);
    return true;
}

// The window of a request to one TEI outlives the TEI: a terminal that still holds it answers
// that request and the next check's with two Ri, which would count as two terminals.
bool LAPD_NT::check_runs() const {
    if (check_window.is_running() || request_window.is_running())
        return true;
    for (LAPD_NT_user const& u : users)
        if (u.is_assigned() && u.is_check())
            return true;
    return false;
}

// A request joins the check that runs: its answers serve both. The periodic cycle goes on from
// that check.
void LAPD_NT::check_all_Tei() {
    if (check_runs()) {
        if (!timer.is_running())
            timer.set(check_period_ms, &LAPD_NT::check_all_Tei, this);
        return;
    }
    if (log_)
        std::clog << ext::header(this) << "Checking Tei values...." << std::endl;
    timer.reset();
    // The checks run before their request is out: the answers may come at once. A request that
    // could not be built opens no window: no answer can be to it.
    Packet request;
    bool const asked = identity_frame(request, 0, broadcast_tei, check_request);
    for (LAPD_NT_user& u : users)
        u.checking(asked);
    if (asked) {
        check_window.set(LAPD_NT_user::check_ms, &LAPD_NT::on_check_window, this);
        check_sent_at = Mux::milliseconds();
        send_to_layer1(request);
    }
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
        bool const adoption = !u;
        if (!u) {
            // A terminal that missed the removal of its TEI hears it again: its calls ended
            // with the TEI, and adopting it would leave them to nobody.
            u = removed[tei] ? nullptr : find_free_Tei(tei);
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
            u->adopt();
        }
        try {
            frame.pull(2);
        } catch (std::bad_alloc const&) {
            return;
        }
        u->receive(frame, cr, adoption);
        calls.settle();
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
    calls.settle();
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
                calls.forget(u->get_Tei());
                u->assign();
            } else {
                if (log_)
                    log() << "recieved identity request, but all TEI values is ussigned"
                          << std::endl;
                tx_identity(ri, broadcast_tei, identity_denied);
                // Q.921 5.3.4.1: a TEI whose terminal never took it, or went away, is found by
                // the check and freed for the next request.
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
        if (LAPD_NT_user* u = find_Tei(static_cast<unsigned char>(ai))) {
            switch (u->check_answered(ri)) {
            case LAPD_NT_user::CheckAnswer::counted:
                if (log_)
                    log() << "TEI " << ai << " checked" << std::endl;
                break;
            case LAPD_NT_user::CheckAnswer::second:
                if (log_)
                    log() << "recieved check response with dublicated Ai=" << ai << ",removed"
                          << std::endl;
                remove_twice(ai);
                break;
            case LAPD_NT_user::CheckAnswer::repeated:
            case LAPD_NT_user::CheckAnswer::late:
                break;
            }
            break;
        }
        // A terminal that missed the removal of its TEI hears it again, as for a frame on it.
        LAPD_NT_user* u = removed[static_cast<std::size_t>(ai)]
                              ? nullptr
                              : find_free_Tei(static_cast<unsigned char>(ai));
        if (!u) {
            if (log_)
                log() << "recieved check response with wrong Ai=" << ai << ",removed" << std::endl;
            remove_twice(ai);
            break;
        }
        if (log_)
            log() << "TEI " << ai << " checked" << std::endl;
        // Its old link may still run, as for a frame on the TEI: nothing goes before our SABME
        // is taken.
        u->adopt();
        // An answer with no check running opens no window: no request went out to share.
        if (check_window.is_running()) {
            unsigned const since = Mux::milliseconds() - check_sent_at;
            if (since < LAPD_NT_user::check_ms)
                u->adopted_by_answer(ri, LAPD_NT_user::check_ms - since);
        }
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
    CallMessage const m = CallMessage::of(msg);
    // The table decides where the slot's offers and its messages of the calls it follows go,
    // and hands over what to send.
    if (m.followed() && (m.type != setup || !m.flag())) {
        calls.down(msg, m);
        if (m.type != setup)
            calls.settle();
        return;
    }
    if (m.type == setup)
        return offer(msg);
    // The answer to a terminal's message of the same reference.
    for (LAPD_NT_user& u : users)
        if (u.is_assigned() && u.get_call_reference() == m.key() && u.message(msg))
            return;
    std::clog << ext::header(this) << "no terminal holds call reference " << std::dec
              << unsigned(m.value()) << ": message dropped" << std::endl;
}

// A call offer goes to every terminal: SAPI 0 with C/R 1, TEI 127, UI.
void LAPD_NT::offer(Packet const& msg) {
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
}

void LAPD_NT::deliver(std::vector<CallTable::Delivery>& messages) {
    for (CallTable::Delivery& d : messages) {
        if (d.tei == CallTable::everyone) {
            offer(d.msg);
        } else if (LAPD_NT_user* u = find_Tei(d.tei)) {
            u->message(d.msg);
        } else {
            std::clog << ext::header(this) << "no terminal holds TEI " << std::dec
                      << unsigned(d.tei) << ": message lost" << std::endl;
        }
    }
}

bool LAPD_NT::holds(unsigned char tei, unsigned char value, bool flag) const {
    LAPD_NT_user const* u = find_Tei(tei);
    return u && u->holds(value, flag);
}

// Messages from the terminals.

void LAPD_NT::message_up(LAPD_NT_user& from, Packet& info) {
    CallMessage const m = CallMessage::of(info);
    if (!m.followed()) {
        from.set_call_reference(m.key());
        return send_to_layer3(info);
    }
    unsigned char const slot_value = calls.up(from.get_Tei(), m);
    if (slot_value == 0)
        return;
    if (!CallMessage::write_value(info, slot_value)) {
        std::clog << ext::header(this) << "no packet buffer left: message lost" << std::endl;
        return;
    }
    send_to_layer3(info);
}

void LAPD_NT::take_back(LAPD_NT_user& from, Packet const& msg, unsigned header) {
    calls.take_back(from.get_Tei(), msg, header);
}

void LAPD_NT::link_ended(LAPD_NT_user& u) {
    calls.went_away(u.get_Tei());
}

bool LAPD_NT::consistent() const {
    for (unsigned k = 0; k < users_count; ++k) {
        if (!users[k].consistent())
            return false;
        for (unsigned j = k + 1; j < users_count; ++j)
            if (users[k].is_assigned() && users[j].is_assigned() &&
                users[k].get_Tei() == users[j].get_Tei())
                return false;
    }
    return calls.consistent();
}

} // namespace ISDN
