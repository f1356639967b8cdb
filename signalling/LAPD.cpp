/*
 * Runs the data link procedures of one link in the style of Q.921, as a machine of eight numbered
 * states. message() queues what layer 3 sends and receive() sorts incoming frames to one handler
 * per frame type; both, like the timer handlers, finish in local_events(), which drops
 * acknowledged frames, queues retransmissions and sends what the window allows. out_queue holds
 * messages waiting to go out, and ack_queue those sent but not yet acknowledged, between va and
 * vs. Handlers mostly set flags such as retr_rq, queued_up and ack_rq, and local_events() acts on
 * them. Local activation, deactivation and TEI changes do not call it themselves.
 */
#include "signalling/LAPD.h"

#include "core/Text.h"
#include "signalling/Q931Decoder.h"

#include <cstdlib>
#include <iostream>
#include <new>

namespace ISDN {

// Shared by all links. dump() empties and refills it for each frame, so its text holds only until
// the next dump.
char logbuf[1024];

namespace {

// The out queue takes at most this many messages from layer 3; the rest of its capacity is for
// the unacknowledged frames a retransmission moves back in front of them.
constexpr unsigned out_limit = 128;
// Two thresholds keep the flow status from flapping: the 89th queued message reports congestion,
// and normal returns only when the count has fallen to 64. In between, the last status stands.
constexpr unsigned congestion_on = 88;  // above: congested
constexpr unsigned congestion_off = 65; // below: normal again

// Indexed by the state number that the switches below use, so the order is fixed: 4 is awaiting
// establishment, 6 multiple frame established, 7 timer recovery.
char const* const state_names[] = {
    "TEI unassigned",         "Assign awaiting TEI", "Establish awaiting TEI",     "TEI assigned",
    "Awaiting establishment", "Awaiting release",    "Multiple frame established", "Timer recovery",
};

char const* running(bool on) {
    return on ? "running" : "stopped";
}

} // namespace

std::ostream& operator<<(std::ostream& os, Side::type side) {
    return os << (side == Side::network ? "network" : "user");
}

char const* statetext(unsigned char state) {
    return state < 8 ? state_names[state] : "(unknown)";
}

void LAPDFullState::out(std::ostream& os) const {
    os << std::dec << '\n'
       << "   - state: " << statetext(static_cast<unsigned char>(state)) << '\n'
       << "   - self: TEI=" << tei << ", SAPI=" << sapi << ", busy=" << own_busy << '\n'
       << "   - peer: TEI=" << peer_tei << ", SAPI=" << peer_sapi << ", busy=" << peer_busy << '\n'
       << "   - counters: VS=" << unsigned(vs) << ", VA=" << unsigned(va) << ", VR=" << unsigned(vr)
       << ", RC=" << rc << '\n'
       << "   - internal signals: AckRQ=" << ack_rq << ", RetrRQ=" << retr_rq
       << ", QueuedUp=" << queued_up << '\n'
       << "   - flags: L3Initiated=" << l3_initiated << ", Establishable=" << establishable
       << ", RejectException=" << reject_exception << '\n'
       << "   - timers: T200 " << running(t200_running) << ", T202 " << running(t202_running)
       << ", T203 " << running(t203_running);
}

std::ostream& operator<<(std::ostream& os, LAPDFullState const& state) {
    state.out(os);
    return os;
}

void LAPD::Stats::out(std::ostream& os) const {
    os << std::dec << '\n'
       << "   - timers expire count: T200: " << t200 << ", T202: " << t202 << ", T203: " << t203
       << '\n'
       << "   - errors: " << errors << ", retrains: " << retrains << '\n'
       << "   - queue overflows: out: " << out_overflows << ", ack: " << ack_overflows;
}

std::ostream& operator<<(std::ostream& os, LAPD::Stats const& stats) {
    stats.out(os);
    return os;
}

// Copies the link's state along with the text, so a status read later still shows the counters and
// flags of the moment it was made.
LAPD::Status::Status(LAPD const* layer, std::string const& text)
    : Protocol_status_error(layer, text), LAPDFullState(layer->full_state()) {}

void LAPD::Status::out(std::ostream& os) const {
    os << message();
    LAPDFullState::out(os);
}

LAPD::LAPD(Side::type side, unsigned log) : side_(side), log_(log) {
    discard_queue();
}

LAPD::~LAPD() = default;

void LAPD::PutHeader(std::ostream& os) const {
    os << "LAPD[" << std::dec << linkno_ << "] (" << state_text() << "): ";
}

// Fills info from the current counters and flags and returns true only if the result differs from
// the one last kept, so a polling caller can pass on changes alone.
bool LAPD::GetInfo(ACP::IsdnLinkInfo& info) const {
    info.set_side(side_ == Side::network ? ACP::IsdnSide::network : ACP::IsdnSide::user);
    info.set_msuTxCount(static_cast<int>(stats.tx));
    info.set_msuRxCount(static_cast<int>(stats.rx));
    info.set_mT200(static_cast<int>(stats.t200));
    info.set_mT203(static_cast<int>(stats.t203));
    info.set_errors(static_cast<int>(stats.errors));
    info.set_retrains(static_cast<int>(stats.retrains));
    info.set_rejected(static_cast<int>(stats.rejected));
    info.set_badconfirm(static_cast<int>(stats.bad_confirm));
    info.set_outOverflows(static_cast<int>(stats.out_overflows));
    info.set_ackOverflows(static_cast<int>(stats.ack_overflows));
    info.set_lapdState(static_cast<ACP::LAPDState::NamedNumber>(state));
    info.set_rc(rc);
    info.set_peerBusy(peer_busy);
    info.set_ownBusy(own_busy);
    info.set_rejException(reject_exception);
    info.set_ackPending(false);
    info.set_l3Initiated(l3_initiated);
    info.set_establishable(establishable);
    info.set_queuedUpRQ(queued_up);
    info.set_retrRQ(retr_rq);
    info.set_ackRQ(ack_rq);
    info.set_t200run(t200_running);
    info.set_t203run(t203_running);
    info.set_vs(static_cast<int>(unsigned(vs)));
    info.set_va(static_cast<int>(unsigned(va)));
    info.set_vr(static_cast<int>(unsigned(vr)));
    info.set_queueOut(static_cast<int>(out_queue.count()));
    info.set_queueAck(static_cast<int>(ack_queue.count()));
    if (info == last_info)
        return false;
    last_info = info;
    return true;
}

Protocol::Status LAPD::status() const {
    return new Status(this, "current status");
}

void LAPD::show_stat() const {
    std::cout << " - current state: " << full_state() << std::endl
              << " - statistics: " << stats << std::endl;
}

void LAPD::local_prepare_head(Packet& p) {
    p.reserve_head(4);
}

void LAPD::local_prepare_tail(Packet&) {}

// Status reports and release indications.

void LAPD::on_error(unsigned code) {
    static char const* text;
    switch (code) {
    case 1:
        text = "Supervisory (F = 1)";
        break;
    case 2:
        text = "DM (F = 1)";
        break;
    case 4:
        text = "UA (F = 1)";
        break;
    case 8:
        text = "UA (F = 0)";
        break;
    case 16:
        text = "Receipt of DM response (F = 0)";
        break;
    case 32:
        text = "Peer initiated re-establishment - SABME";
        break;
    case 64:
        text = "Unsuccessful retransmission (N200 times) - SABME";
        break;
    case 128:
        text = "Unsuccessful retransmission (N200 times) - DISC";
        break;
    case 256:
        text = "Unsuccessful retransmission (N200 times) - Status enquiry";
        break;
    case 512:
        text = "Other - N(R) error";
        break;
    case 1024:
        text = "Other - Receipt of FRMR response";
        break;
    case 2048:
        text = "Other - Receipt of undefined frame";
        break;
    case 4096:
        text = "Other - Receipt of I field not permitted";
        break;
    case 8192:
        text = "Other - Receipt of frame with wrong size";
        break;
    case 16384:
        text = "Other - N201 error";
        break;
    case 32768:
        text = "Tei Assign - Tei denied";
        break;
    default:
        text = "Other - Unknown";
        break;
    }
    on_error(text);
}

void LAPD::on_error(char const* text) {
    on_status(new Status(this, text));
}

// Callers put the link in its new state first, so whatever on_deactivate() does meets a link that
// has already left the old one.
void LAPD::release(std::string const& text, bool success) {
    if (success)
        on_deactivate(new Protocol_status_success(this, text));
    else
        on_deactivate(new Status(this, text));
}

void LAPD::change_state(unsigned s) {
    if (s == state)
        return;
    // A link under supervision swaps between 6 and 7 with each poll and its answer, so these
    // changes are logged only above level 3.
    bool const recovery = (state == 6 && s == 7) || (state == 7 && s == 6);
    if (log_ > 1 && !(recovery && log_ <= 3))
        std::clog << "LAPD[" << std::dec << linkno_ << "] : change state \""
                  << statetext(static_cast<unsigned char>(state)) << "\" -> \""
                  << statetext(static_cast<unsigned char>(s)) << "\"" << std::endl;
    state = s;
    // Messages handed down before establishment go out now, not with the next one.
    if (s == 6 && !out_queue.empty())
        queued_up = true;
}

void LAPD::change_flowstatus(FlowStatus::Type status) {
    // local_events() asks for the normal status after every event with a short queue; stopping
    // here keeps notify_ to real changes.
    if (status == flow_)
        return;
    flow_ = status;
    if (notify_)
        notify_->OnLAPD_FlowStatusChange(this);
}

// Frames out.

void LAPD::dump(char const* what, Packet& frame, bool from_network) {
    // Emptied first, so that a decoder call that writes nothing cannot leave the previous frame's
    // text to be printed.
    logbuf[0] = '\0';
    Q931::dlogframe(frame.data(), static_cast<int>(frame.length()), from_network, logbuf,
                    sizeof logbuf);
    std::clog << ext::header(this) << what << logbuf << std::endl;
}

void LAPD::lost_to_pool(char const* what) {
    // Received frames lost for want of a buffer are counted here too, not just outgoing ones.
    ++stats.out_overflows;
    std::clog << ext::header(this) << "no packet buffer left: " << what << " lost" << std::endl;
}

// On false the frame did not go out, and recovery is left to others: queued_up_loop() keeps the
// message queued, ack_pending() keeps ack_rq set, and T200 repeats an unanswered SABME or DISC.
bool LAPD::xmit(Packet& frame) {
    if (!hdlc_) {
        if (log_ > 3)
            std::clog << ext::header(this) << "no HDLC device attached!!!" << std::endl;
        return false;
    }
    if (!hdlc_->hdlc_transmit(frame)) {
        std::clog << ext::header(this) << "tx full" << std::endl;
        return false;
    }
    if (log_ > 2)
        dump("tx: ", frame, side_ == Side::network);
    return true;
}

bool LAPD::tx_cmd_resp(int code, bool pf, bool command) {
    // The C/R bit depends on the side as well as the kind of frame: commands from the network and
    // responses from the user carry 1, the other two carry 0. receive() undoes the same rule.
    bool const cr = command == (side_ == Side::network);
    Packet frame;
    try {
        frame.reserve_head(0);
    } catch (std::bad_alloc const&) {
        lost_to_pool("frame");
        return false;
    }
    // Bit 0 is the address extension bit: clear in this octet, set in the next to end the address.
    // SAPI 0 with C/R 1 gives 0x02, and TEI 0 gives 0x01.
    frame.put8(static_cast<unsigned char>(sapi << 2 | cr << 1));
    frame.put8(static_cast<unsigned char>(tei << 1 | 1));
    // Codes up to REJ are supervisory and take two control octets; larger ones are complete
    // unnumbered control octets that only need the P/F bit. Code 2 is sent as 2 * 4 + 1 = 9, and
    // receive() gets it back as (9 >> 2) & 3 = 2.
    if (code > REJ) {
        frame.put8(static_cast<unsigned char>(code | (pf ? 0x10 : 0)));
    } else {
        frame.put8(static_cast<unsigned char>(code * 4 + 1));
        // N(R) is the next number expected, so any supervisory frame acknowledges everything
        // before vr. With vr = 5 and P/F set the octet is 5 << 1 | 1 = 11.
        frame.put8(static_cast<unsigned char>(unsigned(vr) << 1 | pf));
    }
    return xmit(frame);
}

// Returns a packet with at least n free octets in front. What length and tail room leave of
// packet_max_size is the present head room; if that is too small, the message is copied into a new
// packet, and that may throw std::bad_alloc.
Packet with_head_room(Packet const& message, unsigned n) {
    if (packet_max_size - message.length() - message.tailroom() >= n)
        return message;
    Packet roomy;
    roomy.reserve_head(n);
    roomy.put(message);
    return roomy;
}

// Builds the header back to front, because push8() adds each octet before the last one: N(R) and
// P, then N(S), TEI and SAPI. The info passed in must be the message at the head of out_queue,
// since a failure to get a buffer removes that element.
bool LAPD::tx_iframe(Packet& info, bool p) {
    bool const cr = side_ == Side::network;
    Packet frame;
    try {
        frame = with_head_room(info, 4);
        frame.push8(static_cast<unsigned char>(unsigned(vr) << 1 | p));
    } catch (std::bad_alloc const&) {
        // Without a buffer the message is given up and taken off the queue, whereas a failed
        // xmit() leaves it there for another attempt. The caller gets false in both cases.
        lost_to_pool("message");
        Packet dropped;
        out_queue.get(dropped);
        return false;
    }
    frame.push8(static_cast<unsigned char>(unsigned(vs) << 1));
    frame.push8(static_cast<unsigned char>(tei << 1 | 1));
    frame.push8(static_cast<unsigned char>(sapi << 2 | cr << 1));
    return xmit(frame);
}

// Layer 3 in.

void LAPD::message(Packet& p) {
    // Counts whatever layer 3 hands down, including empty messages and those discarded below.
    ++stats.tx;
    if (p.empty())
        return;
    if (out_queue.count() >= out_limit) {
        std::clog << ext::header(this) << "discard outgoing message: buffer overflow" << std::endl;
        ++stats.out_overflows;
    } else {
        if (log_ > 2) {
            std::clog << ext::header(this) << "outgoing queue size = " << out_queue.size()
                      << " tx counter = " << stats.tx << std::endl;
            std::clog << ext::header(this) << "add to tx queue: " << p << std::endl;
        }
        out_queue.put(p);
        queued_up = true;
    }
    if (state == 0) {
        // A basic-rate terminal asks for its TEI at once, as for a DL-ESTABLISH request.
        if (bri_ && side_ == Side::user)
            BeginTeiAssignProcedure();
        else
            change_state(1);
    }
    if (out_queue.count() > congestion_on)
        change_flowstatus(FlowStatus::congested);
    local_events();
}

// Frames in.

void LAPD::receive(Packet& p) {
    unsigned const length = p.length();
    if (length < 2)
        return;
    if (log_ > 2)
        dump("rx:", p, side_ == Side::user);
    unsigned char const address = octet(p, 0);
    peer_sapi = address >> 2;
    bool const cr = address & 2;
    bool const command = side_ == Side::user ? cr : !cr;
    // The address must be exactly two octets: extension bit clear in the first, set in the second.
    // Other frames are dropped without an error report and without running local_events().
    if (address & 1)
        return;
    unsigned char const teiOctet = octet(p, 1);
    peer_tei = teiOctet;
    if (!(teiOctet & 1))
        return;
    peer_tei = teiOctet >> 1;
    // On a basic-rate bus a terminal takes only frames for its own TEI or for the broadcast TEI,
    // 127.
    if (bri_ && side_ == Side::user && peer_tei != tei && peer_tei != 127)
        return;

    // A frame that ends inside its control field: 3 octets for a U frame, 4 for I and S.
    bool const unnumbered = length > 2 && (octet(p, 2) & 3) == 3;
    if (length < (unnumbered ? 3u : 4u)) {
        on_error(8192);
        return;
    }
    unsigned char const control = octet(p, 2);
    if ((control & 1) == 0) {
        Seq const ns = control >> 1;
        Seq const nr = octet(p, 3) >> 1;
        bool const pf = octet(p, 3) & 1;
        try {
            // Strips the header so that on_ICOM() gets the bare message. If this fails, vr has not
            // moved yet, so the frame stays unacknowledged and the peer can send it again.
            p.pull(4);
        } catch (std::bad_alloc const&) {
            lost_to_pool("received frame");
            return;
        }
        on_ICOM(p, pf, ns, nr);
    } else if (!unnumbered) {
        Seq const nr = octet(p, 3) >> 1;
        bool const pf = octet(p, 3) & 1;
        switch ((control >> 2) & 3) {
        case 0:
            on_RR(command, pf, nr);
            break;
        case 1:
            on_RNR(command, pf, nr);
            break;
        case 2:
            on_REJ(command, pf, nr);
            break;
        default:
            break;
        }
    } else {
        bool const pf = control & 0x10;
        // The P/F bit is masked out so that a frame matches its constant with the bit set or
        // clear.
        switch (control & ~0x10) {
        case SABME:
            on_SABME(command, pf);
            break;
        case DISC:
            on_DISC(command, pf);
            break;
        case UA:
            on_UA(command, pf);
            break;
        case DM:
            on_DM(command, pf);
            break;
        case FRMR:
            on_FRMR(command, pf);
            break;
        case UI:
            try {
                // A UI frame has a single control octet, so its data starts after three octets,
                // not four.
                p.pull(3);
            } catch (std::bad_alloc const&) {
                lost_to_pool("received frame");
                return;
            }
            on_UI(p);
            break;
        default:
            break;
        }
    }
    local_events();
}

// The pending work after every event.

void LAPD::local_events() {
    ack_queue_refreash();
    queued_up_loop();
    ack_pending();
    if (out_queue.count() < congestion_off)
        change_flowstatus(FlowStatus::normal);
}

void LAPD::ack_queue_refreash() {
    unsigned acknowledged = 0;
    // vs - va is the number of frames still outstanding, so whatever ack_queue holds beyond that
    // has been acknowledged, oldest first. With five frames queued, vs = 10 and va = 8, three are
    // released. The subtraction is cyclic: vs = 2 and va = 126 give 4.
    for (Packet done; ack_queue.count() > unsigned(vs - va); done.clear()) {
        ack_queue.get(done);
        ++acknowledged;
    }
    if (acknowledged && log_ > 2)
        std::clog << ext::header(this) << "acknowledge " << acknowledged << " frames"
                  << " VS=" << unsigned(vs) << " VA=" << unsigned(va) << std::endl;
    if (log_ > 2 && out_queue.empty())
        std::clog << ext::header(this) << "outgoing queue empty." << std::endl;
    if (!retr_rq)
        return;
    if (log_ > 0 && !ack_queue.empty())
        std::clog << ext::header(this) << "retransmission "
                  << " VS=" << unsigned(vs) << " VA=" << unsigned(va) << std::endl;
    // Sending resumes at the oldest unacknowledged number. This must follow the loop above, which
    // would take every frame for acknowledged if vs already equalled va.
    vs = va;
    // Takes the newest frame first and puts each in front of out_queue, which restores the order:
    // 5, 6, 7 are moved as 7, 6, 5 and leave again as 5, 6, 7, ahead of messages not yet sent.
    for (Packet frame; ack_queue.get_last(&frame); frame.clear()) {
        out_queue.append(frame);
        ++stats.retrains;
    }
    retr_rq = false;
}

void LAPD::queued_up_loop() {
    // Sends one message per pass. The flag is cleared first and set again where work remains, so a
    // return with it set means that the next event tries again.
    while (queued_up) {
        queued_up = false;
        switch (state) {
        case 6: {
            // The window is full when vs is the window size ahead of va: with a window of 7 and va
            // = 3, sending stops at vs = 10. Testing for equality is enough because vs advances
            // one frame at a time.
            if (peer_busy || vs == va + Seq(window)) {
                queued_up = true;
                return;
            }
            Packet info;
            // Only looks at the message; it leaves the queue once the frame has been handed over,
            // so a full transmitter does not lose it.
            if (!out_queue.preview(&info))
                return;
            if (!tx_iframe(info, false)) {
                queued_up = !out_queue.empty();
                return;
            }
            // ack_queue keeps the message without its header. A retransmission builds a new one,
            // with the N(R) valid at that time.
            out_queue.get(info);
            if (!ack_queue.put(info)) {
                std::clog << ext::header(this) << "ack queue overflow!" << std::endl;
                ++stats.ack_overflows;
            }
            ++vs;
            // The frame just sent carried vr as its N(R), so no separate acknowledgement is due.
            ack_rq = false;
            // T200 guards outstanding frames and T203 an idle link. They share one timer, so T203
            // has to stop before T200 starts. If T200 is already running it keeps its deadline for
            // the older frames.
            if (!t200_running) {
                stop_T203();
                start_T200();
            }
            if (!out_queue.empty())
                queued_up = true;
            break;
        }
        case 7:
            // Nothing new goes out during timer recovery; the flag stays up so that sending
            // resumes after the return to state 6.
            queued_up = true;
            return;
        case 4:
            // Losing the flag here does no harm, because change_state() sets it again on reaching
            // state 6 with messages waiting.
            queued_up = !l3_initiated;
            return;
        default:
            return;
        }
    }
}

void LAPD::ack_pending() {
    // If the RR cannot be sent, ack_rq stays set and the next event tries again.
    if (ack_rq && (state == 6 || state == 7) && tx_response(RR, false))
        ack_rq = false;
}

// Shared procedures.

void LAPD::clear_exception() {
    peer_busy = false;
    own_busy = false;
    reject_exception = false;
    ack_rq = false;
}

// Sends SABME and arms T200, but leaves the state and l3_initiated to the caller, which must set
// both. The send result is not checked, since T200 repeats the SABME until rc reaches n200.
void LAPD::establish_dl() {
    clear_exception();
    rc = 0;
    tx_cmd(SABME, true);
    stop_T203();
    start_T200();
}

void LAPD::nr_recovery() {
    on_error(512);
    establish_dl();
    l3_initiated = false;
}

void LAPD::nr_error() {
    // An N(R) outside the window means that the two ends disagree about what was sent, so the link
    // is set up afresh. With l3_initiated false, messages still in out_queue are kept for the new
    // link.
    nr_recovery();
    ++stats.bad_confirm;
    change_state(4);
}

// Only records what to do; ack_queue_refreash() moves the frames at the end of the event. va is
// advanced first, so frames before nr are released and not repeated. nr must have passed
// in_range().
void LAPD::retransmission(Seq nr) {
    va = nr;
    retr_rq = true;
    queued_up = true;
}

void LAPD::tx_enquiry() {
    if (log_ > 3)
        std::clog << ext::header(this) << "tx_enquiry, ownBusy=" << own_busy << std::endl;
    // The P bit obliges the peer to answer with F = 1, which on_RR(), on_REJ() or on_RNR() use to
    // leave state 7. The RR also carries vr, so a pending acknowledgement is settled with it.
    tx_cmd(RR, true);
    ack_rq = false;
    start_T200();
}

void LAPD::tx_enquiry_response() {
    if (log_ > 3)
        std::clog << ext::header(this) << "tx_enquiry_response" << std::endl;
    tx_response(RR, true);
    ack_rq = false;
}

void LAPD::discard_queue() {
    if (log_ > 0)
        std::clog << ext::header(this) << "discard queue "
                  << " OutData=" << out_queue.size() << " AckData=" << ack_queue.size()
                  << std::endl;
    out_queue.clear();
    ack_queue.clear();
}

// Layer 3 and management requests.

void LAPD::local_activate() {
    if (log_ > 0)
        std::clog << ext::header(this) << "DL-ESTABLISH" << std::endl;
    switch (state) {
    case 0:
        rc = 0;
        on_mdl_assign();
        change_state(2);
        // Returns at once unless this is the user side in basic-rate mode; the link then waits in
        // state 2, where mdl_assign() goes straight on to establishment.
        BeginTeiAssignProcedure();
        break;
    case 1:
        change_state(2);
        break;
    case 3:
        establish_dl();
        l3_initiated = true;
        change_state(4);
        break;
    case 4:
        // A SABME is already under way, so no second one is sent; messages queued for the earlier
        // attempt are dropped.
        discard_queue();
        l3_initiated = true;
        break;
    case 6:
    case 7:
        // A request on a live link starts it over, so both queued and unacknowledged messages are
        // discarded before the SABME.
        discard_queue();
        establish_dl();
        l3_initiated = true;
        change_state(4);
        break;
    default:
        break;
    }
}

void LAPD::local_deactivate() {
    if (log_ > 1)
        std::clog << ext::header(this) << "DL-RELEASE" << std::endl;
    char const* const done = "success (deactivated locally)";
    switch (state) {
    case 3:
        release(done, true);
        break;
    // Gives up an attempt to establish: DISC is sent, but the release is reported at once without
    // waiting for an answer.
    case 4:
        discard_queue();
        rc = 0;
        tx_cmd(DISC, true);
        stop_T203();
        stop_T202();
        start_T200();
        change_state(3);
        release(done, true);
        break;
    // Here the release is reported later, when UA or DM answers the DISC or when T200 runs out of
    // repeats in state 5.
    case 6:
        discard_queue();
        rc = 0;
        tx_cmd(DISC, true);
        stop_T203();
        start_T200();
        change_state(5);
        break;
    case 7:
        discard_queue();
        rc = 0;
        tx_cmd(DISC, true);
        start_T200();
        change_state(5);
        break;
    default:
        break;
    }
}

void LAPD::mdl_assign(unsigned char new_tei) {
    if (log_ > 1)
        std::clog << ext::header(this) << "MDL-ASSIGN"
                  << " (tei=" << unsigned(new_tei) << ")" << std::endl;
    tei = new_tei;
    // State 2 means that establishment was asked for before there was a TEI, so it goes ahead now.
    // In any other state the link just becomes ready in state 3.
    if (state == 2) {
        establish_dl();
        l3_initiated = true;
        change_state(4);
    } else {
        change_state(3);
    }
}

void LAPD::mdl_remove() {
    std::clog << ext::header(this) << "MDL-REMOVE" << std::endl;
    char const* const removed = "error (MDL-REMOVE received)";
    // States below 3 have no TEI to remove and are left alone. State 3 had no connection, so it
    // returns to 0 without a release report.
    switch (state) {
    case 3:
        discard_queue();
        change_state(0);
        break;
    case 4:
        discard_queue();
        stop_T200();
        change_state(0);
        release(removed);
        break;
    case 5:
        stop_T200();
        change_state(0);
        release(removed);
        break;
    case 6:
        discard_queue();
        stop_T200();
        stop_T203();
        change_state(0);
        release(removed);
        break;
    case 7:
        discard_queue();
        stop_T200();
        change_state(0);
        release(removed);
        break;
    default:
        break;
    }
}

// Received frames.

void LAPD::log_frame(char const* name, bool command) const {
    if (log_ > 3)
        std::clog << ext::header(this) << name << (command ? "command" : "response") << std::endl;
}

void LAPD::log_frame(char const* name, bool command, bool pf) const {
    if (log_ > 3)
        std::clog << ext::header(this) << name << (command ? "command" : "response") << " pf=" << pf
                  << std::endl;
}

void LAPD::on_SABME(bool command, bool p) {
    log_frame("SABME ", command);
    // Numbering restarts from 0 in whatever state the SABME arrives. Frames sent under the old
    // numbers can no longer be acknowledged and are dropped; out_queue is untouched.
    vs = va = vr = 0;
    ack_queue.clear();
    switch (state) {
    case 3:
        if (!establishable) {
            tx_response(DM, p);
            break;
        }
        tx_response(UA, p);
        clear_exception();
        start_T203();
        change_state(6);
        on_activate();
        break;
    case 4:
        // Both ends sent SABME at once. The peer's is accepted, but the link still waits for the
        // UA to its own.
        tx_response(UA, p);
        break;
    case 5:
        tx_response(DM, p);
        break;
    case 6:
    case 7:
        // The peer has restarted an established link: this is reported as an error and then as a
        // new activation, so that the layer above learns of both.
        tx_response(UA, p);
        clear_exception();
        on_error(32);
        change_state(6);
        on_activate();
        stop_T200();
        start_T203();
        break;
    default:
        break;
    }
}

void LAPD::on_DISC(bool command, bool p) {
    log_frame("DISC ", command);
    char const* const text = "remote error (DISC received)";
    switch (state) {
    case 3:
    case 4:
        tx_response(DM, p);
        break;
    case 5:
        tx_response(UA, p);
        break;
    case 6:
    case 7:
        discard_queue();
        tx_response(UA, p);
        stop_T200();
        // T203 can run in state 6 but not in 7, so this test has to come before change_state().
        if (state == 6)
            stop_T203();
        change_state(3);
        release(text);
        break;
    default:
        break;
    }
}

void LAPD::on_UA(bool command, bool f) {
    log_frame("UA ", command);
    // An established link keeps its variables and frames: the peer's UA is out of place there.
    if (state == 3 || state == 6 || state == 7) {
        on_error(12);
        return;
    }
    vs = va = vr = 0;
    ack_queue.clear();
    if (state != 4 && state != 5)
        return;
    // The SABME and DISC sent here carry P = 1, so a genuine answer has F = 1. Anything else is
    // reported and T200 goes on waiting.
    if (!f) {
        on_error(8);
        return;
    }
    if (state == 4) {
        change_state(6);
        stop_T200();
        start_T203();
        on_activate();
    } else {
        stop_T200();
        change_state(3);
        release("success (UA received)", true);
    }
}

void LAPD::on_DM(bool command, bool f) {
    log_frame("DM ", command);
    char const* const text = "error (DM received)";
    bool const final_response = !command && f;
    switch (state) {
    case 3:
        // An unsolicited DM with F = 0 is taken as the peer's invitation to set up the link.
        if (!command && !f && establishable) {
            establish_dl();
            l3_initiated = true;
            change_state(4);
        }
        break;
    case 4:
        // F = 1 marks the answer to the SABME, meaning that the peer refuses. A DM without it
        // leaves the attempt running.
        if (final_response) {
            discard_queue();
            stop_T200();
            change_state(3);
            release(text);
        }
        break;
    case 5:
        if (final_response) {
            stop_T200();
            change_state(3);
            release(text);
        }
        break;
    case 6:
        // With F = 1 the DM is reported and the link stays up; with F = 0 the peer has lost the
        // link, and control falls through to set it up again.
        if (final_response) {
            on_error(2);
            break;
        }
        [[fallthrough]];
    case 7:
        on_error(final_response ? 2 : 16);
        establish_dl();
        l3_initiated = false;
        change_state(4);
        break;
    default:
        break;
    }
}

void LAPD::on_FRMR(bool command, bool f) {
    log_frame("FRMR ", command, f);
    if (state != 6 && state != 7)
        return;
    on_error(1024);
    establish_dl();
    l3_initiated = false;
    change_state(4);
}

void LAPD::on_RR(bool command, bool pf, Seq nr) {
    log_frame("RR ", command, pf);
    if (state == 6) {
        peer_busy = false;
        if (pf && command)
            tx_enquiry_response();
        else if (pf && log_ > 3)
            std::clog << ext::header(this) << "receive RR (solicited response) in MFE_EST"
                      << std::endl;
        if (!in_range(nr))
            return nr_error();
        // With va = 3 and vs = 6, nr = 6 acknowledges everything, so T203 takes over. nr = 5
        // leaves one frame outstanding and gives it a fresh T200. nr = 3 brings nothing new, and
        // T200 runs on.
        if (nr == vs) {
            va = nr;
            stop_T200();
            start_T203();
        } else if (nr != va) {
            va = nr;
            start_T200();
        }
        return;
    }
    if (state != 7)
        return;
    peer_busy = false;
    // A response with F = 1 answers the enquiry and ends recovery: nr tells what arrived, and the
    // rest is sent again. Other RR frames advance va but leave the link in state 7.
    if (!command && pf) {
        if (!in_range(nr))
            return nr_error();
        stop_T200();
        start_T203();
        retransmission(nr);
        change_state(6);
        return;
    }
    if (command && pf)
        tx_enquiry_response();
    if (in_range(nr)) {
        va = nr;
        return;
    }
    if (log_ > 3)
        std::clog << ext::header(this) << "receive RR with out of order N(R)" << std::endl;
    nr_error();
}

void LAPD::on_REJ(bool command, bool pf, Seq nr) {
    log_frame("REJ ", command, pf);
    if (state == 6) {
        peer_busy = false;
        if (pf && command)
            tx_enquiry_response();
        else if (pf)
            on_error(1);
        if (!in_range(nr))
            return nr_error();
        // T200 stops because the frames go back to out_queue; queued_up_loop() starts it again
        // with the first one it resends.
        stop_T200();
        start_T203();
        retransmission(nr);
        return;
    }
    if (state != 7)
        return;
    peer_busy = false;
    if (!command && pf) {
        if (!in_range(nr))
            return nr_error();
        stop_T200();
        start_T203();
        retransmission(nr);
        change_state(6);
        return;
    }
    if (command && pf)
        tx_enquiry_response();
    if (!in_range(nr))
        return nr_error();
    va = nr;
}

void LAPD::on_RNR(bool command, bool pf, Seq nr) {
    log_frame("RNR ", command, pf);
    if (state == 6) {
        peer_busy = true;
        if (pf && command)
            tx_enquiry_response();
        else if (pf)
            on_error(1);
        if (!in_range(nr))
            return nr_error();
        va = nr;
        // A busy peer still acknowledges up to nr. T200 then serves as a probe: when it expires,
        // on_T200() sends an enquiry and enters state 7.
        stop_T203();
        start_T200();
        return;
    }
    if (state != 7)
        return;
    peer_busy = true;
    if (!command && pf) {
        if (!in_range(nr))
            return nr_error();
        // T200 stays on instead of T203, since the peer is still busy. The unacknowledged frames
        // return to out_queue, but the loop holds them until an RR or REJ clears peer_busy.
        start_T200();
        retransmission(nr);
        change_state(6);
        return;
    }
    if (command && pf)
        tx_enquiry_response();
    if (!in_range(nr))
        return nr_error();
    va = nr;
}

void LAPD::on_ICOM(Packet& info, bool p, Seq ns, Seq nr) {
    if (log_ > 3)
        std::clog << ext::header(this) << "I-Command"
                  << " pf=" << p << std::endl;
    if (state != 6 && state != 7)
        return;
    if (ns == vr) {
        // Advanced before any reply is built, so that the N(R) sent covers this frame as well.
        ++vr;
        reject_exception = false;
        ++stats.rx;
        if (p) {
            ack_rq = false;
            tx_response(RR, true);
        } else {
            // Set before on_message(), so a reply that layer 3 sends from inside that call carries
            // the acknowledgement and spares the RR.
            ack_rq = true;
        }
        on_message(info);
    } else {
        ++stats.rejected;
        // Only the first frame after a gap draws a REJ. With vr = 4 and frames 5 and 6 arriving, 5
        // sends REJ with N(R) = 4 and 6 is dropped quietly, unless its P bit demands an answer.
        // The next frame in sequence ends the exception.
        if (!reject_exception) {
            reject_exception = true;
            tx_response(REJ, p);
            ack_rq = false;
        } else if (p) {
            tx_response(RR, true);
            ack_rq = false;
        }
    }
    // N(R) is valid even on a frame whose data was dropped as out of sequence, so both branches
    // come through here.
    if (!in_range(nr))
        return nr_error();
    if (state == 6 && !peer_busy) {
        if (nr == vs) {
            stop_T200();
            start_T203();
        } else if (nr != va) {
            start_T200();
        }
    }
    va = nr;
}

// TEI management, user side (Q.921 5.3). Outside basic-rate mode every UI frame is dropped,
// its data included.

void LAPD::BeginTeiAssignProcedure() {
    if (!bri_ || side_ != Side::user)
        return;
    change_state(1);
    on_mdl_assign();
    // A random reference tells this terminal's request from others on the same bus; on_UI()
    // accepts only an answer that repeats it. 127 asks for any TEI.
    ri = static_cast<unsigned short>(std::rand());
    tx_identity(ri, 127, 1);
    rc = 0;
    stop_T200();
    stop_T203();
    start_T202();
}

void LAPD::tx_identity(unsigned short reference, int ai, unsigned char type) {
    if (!bri_)
        return;
    Packet frame;
    try {
        frame.reserve_head(0);
    } catch (std::bad_alloc const&) {
        lost_to_pool("frame");
        return;
    }
    // Both values are SAPI 63 sent as a command: C/R is 0 from the user and 1 from the network.
    // The next octet, 0xFF, is the broadcast TEI 127 with the extension bit set.
    frame.put8(side_ == Side::user ? 0xFC : 0xFE);
    frame.put8(0xFF);
    frame.put8(UI);
    frame.put8(0x0F);
    frame.put16(reference);
    frame.put8(type);
    frame.put8(static_cast<unsigned char>(ai << 1 | 1));
    xmit(frame);
}

void LAPD::on_UI(Packet& info) {
    if (!bri_ || info.empty())
        return;
    if (log_ > 3)
        std::clog << ext::header(this) << "on_UI()" << std::endl;
    if (octet(info, 0) != 0x0F) {
        // Data such as a broadcast call offer brings the link up.
        if (side_ == Side::user) {
            // In state 4 local_activate() would just drop the queues; stepping back to 3 makes it
            // send a new SABME with rc back at 0.
            if (state == 4)
                change_state(3);
            if (state == 3)
                local_activate();
        }
        on_message(info);
        return;
    }
    // A management message needs five octets: the 0x0F marker, two of reference, the type and the
    // action indicator.
    if (info.length() <= 4)
        return;
    unsigned short const reference =
        static_cast<unsigned short>(octet(info, 1) | octet(info, 2) << 8);
    int const type = octet(info, 3);
    int const ai = octet(info, 4) >> 1;
    if (log_ > 3)
        std::clog << ext::header(this) << "on_UI() type=" << std::dec << type << " Ai=" << ai
                  << std::endl;
    switch (type) {
    case 2:
        if ((state == 1 || state == 2) && reference == ri) {
            mdl_assign(static_cast<unsigned char>(ai));
            stop_T202();
            start_T200();
        }
        break;
    case 3:
        // A denial is only reported. T202 keeps running, and its expiry asks again under a new
        // reference.
        if (state == 1 && reference == ri) {
            if (ai == 127)
                std::clog << ext::header(this) << "ASP returned: All TEI's used" << std::endl;
            else
                std::clog << ext::header(this) << "ASP returned: TEI " << std::dec << ai
                          << " denied" << std::endl;
            on_error(32768);
        }
        break;
    case 4:
        // Answers an identity check addressed to all terminals or to this one, provided that it
        // holds a TEI.
        if (state >= 3 && state <= 7 && (ai == 127 || ai == tei))
            tx_identity(ri, tei, 5);
        break;
    case 6:
        // After losing its TEI a user-side terminal asks for another at once; messages queued on
        // the old link are gone where mdl_remove() discarded them.
        if (ai == 127 || ai == tei) {
            mdl_remove();
            BeginTeiAssignProcedure();
        }
        break;
    default:
        break;
    }
}

// Timers: one Timer carries whichever of T200, T202 and T203 was started last. A running
// timer is stopped before it is armed again, so its stop reports come up as for any stop.

void LAPD::start_T200() {
    // A clash is reported but does not prevent the start: the shared timer takes the new deadline
    // while the other flag stays set. Callers therefore stop the other timer first.
    if (t202_running)
        on_error("trying to start T200 while T202 running");
    if (t203_running)
        on_error("trying to start T200 while T203 running");
    stop_T200();
    t200_running = true;
    timer.set(t200_ms, &LAPD::on_T200, this);
}

void LAPD::stop_T200() {
    if (!t200_running)
        return;
    if (t203_running)
        on_error("trying to stop T200 while T203 running");
    if (t202_running)
        on_error("trying to stop T200 while T202 running");
    t200_running = false;
    timer.reset();
}

void LAPD::start_T202() {
    if (t200_running)
        on_error("trying to start T202 while T200 running");
    if (t203_running)
        on_error("trying to start T202 while T203 running");
    stop_T202();
    t202_running = true;
    timer.set(t202_ms, &LAPD::on_T202, this);
}

void LAPD::stop_T202() {
    if (!t202_running)
        return;
    if (t200_running)
        on_error("trying to stop T202 while T200 running");
    if (t203_running)
        on_error("trying to stop T202 while T203 running");
    t202_running = false;
    timer.reset();
}

void LAPD::start_T203() {
    if (t200_running)
        on_error("trying to start T203 while T200 running");
    if (t202_running)
        on_error("trying to start T203 while T202 running");
    stop_T203();
    t203_running = true;
    timer.set(t203_ms, &LAPD::on_T203, this);
}

void LAPD::stop_T203() {
    if (!t203_running)
        return;
    if (t200_running)
        on_error("trying to stop T203 while T200 running");
    if (t202_running)
        on_error("trying to stop T203 while T202 running");
    t203_running = false;
    timer.reset();
}

void LAPD::on_T200() {
    // The timer has already fired, so the flag goes down before start_T200() looks at it.
    t200_running = false;
    ++stats.t200;
    char const* const text = "link error (T200 expired N200 times)";
    switch (state) {
    case 4:
        // rc counts repeats, not sends. With n200 = 3 the first SABME is repeated at the expiries
        // with rc 0, 1 and 2, and the fourth expiry gives up after four in all.
        if (rc == n200) {
            discard_queue();
            on_error(64);
            change_state(3);
            release(text);
        } else {
            ++rc;
            tx_cmd(SABME, true);
            start_T200();
        }
        break;
    case 5:
        if (rc == n200) {
            on_error(128);
            change_state(3);
            release(text);
        } else {
            ++rc;
            tx_cmd(DISC, true);
            start_T200();
        }
        break;
    case 6:
        rc = 0;
        tx_enquiry();
        // This enquiry counts as the first try, so with n200 = 3 three enquiries go unanswered
        // before the link is set up again. An enquiry started by T203 leaves rc at 0 and allows
        // one more.
        rc = 1;
        if (log_ > 1)
            std::clog << ext::header(this) << "ack expired" << std::endl;
        change_state(7);
        break;
    case 7:
        if (rc == n200) {
            if (log_ > 1)
                std::clog << ext::header(this) << "ack error !!!" << std::endl;
            on_error(256);
            establish_dl();
            l3_initiated = false;
            change_state(4);
        } else {
            if (log_ > 1)
                std::clog << ext::header(this) << "ack timeout expired RC=" << std::dec << rc
                          << std::endl;
            tx_enquiry();
            ++rc;
        }
        break;
    default:
        break;
    }
    local_events();
}

void LAPD::on_T202(Timer*) {
    t202_running = false;
    ++stats.t202;
    if (state == 1 || state == 2) {
        // With n202 = 3, expiries with rc 0 to 3 repeat the request and the fifth gives up.
        if (rc > n202) {
            // Built before the state is cleared, because the status copies the state and should
            // show the one in which the assignment failed.
            Protocol::Status failed = new Status(this, "link error (T202 expired N202 times)");
            state = 0;
            on_deactivate(failed);
        } else {
            // Each repeat has a new reference, so a late answer to an earlier request no longer
            // matches.
            ri = static_cast<unsigned short>(std::rand());
            tx_identity(ri, 127, 1);
            start_T202();
            ++rc;
        }
    }
    local_events();
}

void LAPD::on_T203() {
    t203_running = false;
    ++stats.t203;
    std::clog << ext::header(this) << "T203." << std::endl;
    // Nothing was outstanding for the whole T203 period, so the peer is polled to see whether it
    // is still there. tx_enquiry() arms T200, which then watches for the answer in state 7.
    if (state == 6) {
        tx_enquiry();
        rc = 0;
        change_state(7);
    }
    local_events();
}

} // namespace ISDN
