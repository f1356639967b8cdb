/*
 * Runs level 2 of an SS7 signalling link: it aligns with the far end through status units, then
 * carries MSUs with the sequence numbers, acknowledgements and retransmission of Q.703. Received
 * units and MSUs to send go through the current state object to the overload for that state, and
 * next_state makes the changes of state. Outgoing MSUs wait in tb, move to rtb once sent, leave it
 * when a received BSN acknowledges them, and return to tb when the far end asks for a repeat.
 * Timeouts and repeated sequence errors lead back to idle.
 */
#include "signalling/SLC.h"

#include "core/Text.h"
#include "core/Time.h"

#include <algorithm>
#include <iostream>
#include <new>
#include <sstream>

namespace SS7 {

// Durations are in milliseconds, each with the handler to run on expiry. T4n and T4e, for normal
// and emergency proving, share on_T4 because both end in aligned ready.
SLC::TimerVal const SLC::T1{45000, &SLC::on_T1};
SLC::TimerVal const SLC::T2{7000, &SLC::on_T2};
SLC::TimerVal const SLC::T3{1500, &SLC::on_T3};
SLC::TimerVal const SLC::T4n{8200, &SLC::on_T4};
SLC::TimerVal const SLC::T4e{500, &SLC::on_T4};
SLC::TimerVal const SLC::T5{100, &SLC::on_T5};
SLC::TimerVal const SLC::T6{4500, &SLC::on_T6};
SLC::TimerVal const SLC::T7{12000, &SLC::on_T7};

namespace {

// Octets as " 0x83 0x1 0x0 0xA2", for the raw and MSU traces.
struct Octets {
    // Keeps a reference, so it must be used within the expression that builds it, as the trace
    // lines do.
    explicit Octets(Packet const& p) : p(p) {}
    Packet const& p;
};

std::ostream& operator<<(std::ostream& os, Octets const& octets) {
    for (unsigned int i = 0, n = octets.p.length(); i < n; ++i)
        os << ' ' << ext::hex(octets.p[static_cast<int>(i)], 0);
    return os;
}

constexpr unsigned int liMax = 63; // LI 63 stands for 63 octets or more

unsigned char SequenceOctet(SLC::Seq n, bool bit) {
    // The number fills the low seven bits and the indicator is bit 8: 127 with the bit set gives
    // 0xFF, 5 without it gives 0x05.
    return static_cast<unsigned char>(n | (bit ? 0x80u : 0u));
}

} // namespace

SLC::SLC() : congestion_time(Mux::milliseconds()) {}

SLC::~SLC() = default;

void SLC::PutHeader(std::ostream& os) const {
    PutShortInfo(os);
    os << " (" << *state << "): ";
}

void SLC::PutShortInfo(std::ostream& os) const {
    os << std::dec << "SS7/L2 [dpc=" << dpc << ", slc=" << slc << ", trunk=" << linkno << "]";
}

void SLC::protocol_info(std::ostream& os) const {
    os << name_.name();
}

SLC::Statistics const& SLC::statistics() const {
    stat.rtbSize = static_cast<unsigned int>(rtb_count);
    return stat;
}

bool SLC::CoutCongestion() {
    unsigned int const now = Mux::milliseconds();
    // Unsigned subtraction stays right when the millisecond counter wraps: from 0xFFFFFF00 to
    // 0x100 is 512. False comes at most once a second and starts a new interval; the constructor
    // starts the first one.
    if (now - congestion_time < 1000)
        return true;
    congestion_time = now;
    return false;
}

void SLC::local_prepare_head(Packet& p) {
    // Room for the LI, FSN and BSN octets that send and lssu push in front of the content.
    p.reserve_head(3);
}

// --- activation and the trunk alarm

void SLC::local_activate() {
    if (state == &st_idle) {
        if (trace.mtp_activate)
            std::clog << ext::header(this) << "local_activate: executing..." << std::endl;
        next_state(st_not_aligned);
        return;
    }
    if (trace.mtp_activate)
        std::clog << ext::header(this) << "local_activate: ignored." << std::endl;
    // In service on_activate is called again, so a repeated request still gets its answer. In the
    // states between, the alignment under way goes on.
    if (in_service())
        on_activate();
}

void SLC::local_deactivate() {
    if (trace.mtp_activate)
        std::clog << ext::header(this) << "local_deactivate()" << std::endl;
    next_state(st_idle);
}

void SLC::OnTrunkHardStatus(bool ok) {
    // Only the loss of the trunk acts here; its return starts nothing.
    if (ok || state == &st_idle)
        return;
    std::clog << ext::header(this) << " transport OFF by low level terminated" << std::endl;
    next_state(st_idle);
}

// --- states

void SLC::next_state(State& s) {
    if (trace.state)
        std::clog << ext::shortinfo(this) << ": change state from " << ext::quoted(*state) << " to "
                  << ext::quoted(s) << std::endl;
    // The order matters. on_leave stops the old state's timer before on_enter may set a new one.
    // lssu_pending is cleared before on_enter because a leftover LSSU belongs to the old state,
    // while one that on_enter fails to send must stay pending.
    state->on_leave(*this);
    state = &s;
    lssu_pending = false;
    s.on_enter(*this);
}

void SLC::set(TimerVal const& t) {
    timer.set(t.ms, t.handler, this);
}

void SLC::on_leave(State&) {
    timer.reset();
}

// Timeouts, errors and deactivation all arrive here through next_state, so on_deactivate is called
// from one place. reset leaves tb alone; on_enter(Worked&) empties it.
void SLC::on_enter(Idle&) {
    reset();
    sios();
    on_deactivate(new Protocol_status_error(this, "impossible phasing"));
}

void SLC::on_enter(NotAligned&) {
    reset();
    set(T2);
    sio();
}

void SLC::on_enter(Aligned&) {
    set(T3);
    if (trace.timers)
        std::clog << ext::header(this) << "set T3" << std::endl;
    emergency ? sie() : sin();
}

// Emergency proving lasts 500 ms instead of 8200. When T4 expires the link goes to aligned ready;
// a FISU or MSU received before that leads straight to worked.
void SLC::on_enter(Proving&) {
    if (emergency) {
        set(T4e);
        sie();
    } else {
        set(T4n);
        sin();
    }
    if (trace.timers)
        std::clog << ext::header(this) << "set T4" << std::endl;
}

void SLC::on_enter(AlignedReady&) {
    set(T1);
    fisu();
}

void SLC::on_enter(Worked&) {
    // What is still queued dates from before this alignment and is dropped, not sent.
    if (!tb.empty()) {
        std::cerr << ext::header(this) << "discard " << tb.count() << " msu in TB" << std::endl;
        Packet dropped;
        while (tb.get(dropped)) {
        }
    }
    // Must come before the first FISU, which carries the sequence numbers. They start at 127, so
    // the first MSU sent gets FSN 0.
    reset();
    fisu();
    process_tb();
    on_activate();
}

// Idle and not aligned both follow the far end's status, so either end may start.
void SLC::start_alignment(Indication status) {
    // SIN or SIE shows that the far end is already past SIO, so aligned is skipped. Other values
    // change nothing.
    if (status == SIO)
        next_state(st_aligned);
    else if (status == SIN || status == SIE)
        next_state(st_proving);
}

void SLC::lssu(Idle&, Indication status) {
    start_alignment(status);
}

void SLC::lssu(NotAligned&, Indication status) {
    start_alignment(status);
}

void SLC::lssu(Aligned&, Indication status) {
    if (status == SIN || status == SIE)
        next_state(st_proving);
}

void SLC::lssu(Proving&, Indication status) {
    // Even an SIO, which means the far end has started over, ends proving.
    if (status != SIN && status != SIE)
        next_state(st_idle);
}

void SLC::lssu(Worked&, Indication status) {
    std::cerr << ext::header(this) << "receive lssu: " << status << " " << DumpPtr(this)
              << std::endl;
    next_state(st_idle);
}

void SLC::fisu(Proving&) {
    next_state(st_worked);
}

void SLC::msu(Proving&, Packet&) {
    next_state(st_worked);
}

void SLC::on_T1(Timer*) {
    expired("T1 expired", st_idle);
}

void SLC::on_T2(Timer*) {
    expired("T2 expired", st_idle);
}

void SLC::on_T3(Timer*) {
    expired("T3 expired", st_idle);
}

void SLC::on_T4(Timer*) {
    expired("T4 expired.", st_aligned_ready);
}

void SLC::on_T7(Timer*) {
    if (trace.timers)
        std::clog << ext::header(this) << "T7 expired: " << rtb_count << " packets in RTB."
                  << std::endl;
    next_state(st_idle);
}

void SLC::expired(char const* line, State& next) {
    if (trace.timers)
        std::clog << ext::header(this) << line << std::endl;
    next_state(next);
}

// --- sending

void SLC::lssu(Indication status) {
    if (!channel)
        return;
    lssu_pending = false;
    try {
        Packet p;
        prepare_head(p);
        // push8 adds at the front, so the unit reads 0xFF, 0xFF, 1, status: BSN 127 with its BIB
        // set, FSN 127 with its FIB set, then a length of 1.
        p.put8(status);
        p.push8(1);
        p.push8(0xFF);
        p.push8(0xFF);
        if (channel->hdlc_transmit(p))
            return;
    } catch (std::bad_alloc const&) {
        std::cerr << ext::header(this) << "no free packet for the lssu" << std::endl;
    }
    // Reached when the channel refuses the unit or no packet is free. on_hdlc_ready tries again,
    // unless a change of state drops the request first.
    lssu_pending = true;
    lssu_status = status;
}

void SLC::fisu() {
    // Empty content gives LI 0, which is what marks a FISU. It repeats the current FSN and takes
    // no new one.
    send(Packet());
}

// Builds the header from fsnt, fibt, bsnt and bibt as they stand, so a caller with a new MSU sets
// fsnt first. On false the unit has not been sent and the caller must keep its MSU.
bool SLC::send(Packet const& content) {
    if (!channel) {
        std::clog << ext::header(this) << "no HDLC interface attached!!!" << std::endl;
        return false;
    }
    Packet unit;
    try {
        // A unit of its own: the MSUs held in the buffers keep no header.
        prepare_head(unit);
        unit.put(content);
    } catch (std::bad_alloc const&) {
        std::cerr << ext::header(this) << "no free packet for the signal unit" << std::endl;
        return false;
    }
    // Pushed in reverse of the wire order, as each octet goes to the front. Content of 20 octets
    // gives LI 20, content of 100 gives 63.
    unit.push8(static_cast<unsigned char>(std::min(content.length(), liMax)));
    unit.push8(SequenceOctet(fsnt, fibt));
    unit.push8(SequenceOctet(bsnt, bibt));
    if (!channel->hdlc_transmit(unit)) {
        if (trace.raw_transmit)
            std::clog << ext::header(this) << " tx full!" << std::endl;
        return false;
    }
    if (trace.raw_transmit)
        std::clog << ext::header(this) << " tx raw" << Octets(unit) << std::endl;
    ++stat.suTx;
    stat.octetsTx += unit.length();
    return true;
}

void SLC::send_msu(Packet& p) {
    // An empty packet would go out as a FISU, because the length alone tells the kinds apart.
    if (!p.empty()) {
        send(p);
        return;
    }
    if (trace.msu_processing)
        std::cerr << ext::header(this) << "fail to send msu (bad packet)" << std::endl;
}

void SLC::message(Packet& p) {
    if (trace.mtp_transmit)
        std::clog << ext::header(this) << " mtp tx" << Octets(p) << std::endl;
    state->message(*this, p);
}

void SLC::message(Worked&, Packet& p) {
    put_to_tb(p);
    process_tb();
}

void SLC::put_to_tb(Packet& p) {
    // A full queue loses the new MSU, not an older one, and the caller gets no result that says
    // so.
    if (tb.count() >= tbLimit) {
        ++stat.tbOverflows;
        std::cerr << ext::header(this) << "no space in TB buffer,"
                  << " TB=" << tb.count() << " RTB=" << rtb_count << " ignoring msu: " << p
                  << std::endl;
        return;
    }
    tb.put(p);
}

void SLC::process_tb() {
    if (!in_service())
        return;
    // With nothing to send, a FISU still gives the far end the current BSN and BIB.
    if (tb.empty()) {
        fisu();
        return;
    }
    Packet next;
    // At most 127 MSUs may be unacknowledged. With all 128 numbers in use rtb_first - 1 would
    // equal rtb_last, just as in an empty buffer, and the range check in process_bsnr could not
    // tell the two apart.
    while (rtb_count <= 126 && tb.preview(&next)) {
        fsnt = rtb_last + Seq(1);
        if (!send(next)) {
            // Tried again with this FSN at the next step; until then FISUs carry the last sent.
            fsnt = rtb_last;
            return;
        }
        // Removed from the queue only once the channel has taken it, then stored under its FSN so
        // that process_bsnr can release it by number.
        tb.get(next);
        rtb_last = fsnt;
        rtb[rtb_last] = next;
        // T7 starts with the first unacknowledged MSU; process_bsnr restarts it on progress and
        // stops it when none is left.
        if (++rtb_count == 1)
            set(T7);
    }
}

// --- receiving

void SLC::on_hdlc_receive(Packet& p) {
    receive(p);
}

void SLC::on_hdlc_error(HDLC::Notify::Cause::Type cause) {
    std::clog << ext::header(this) << "hdlc error [cause=" << static_cast<int>(cause) << "]"
              << std::endl;
}

void SLC::on_hdlc_ready() {
    std::clog << ext::header(this) << "hdlc ready" << std::endl;
    if (lssu_pending)
        lssu(lssu_status);
    process_tb();
}

void SLC::receive(Packet& p) {
    stat.octetsRx += p.length();
    if (trace.raw_receive)
        std::clog << ext::header(this) << " rx raw" << Octets(p) << std::endl;
    // The least a unit can hold is BSN with BIB, FSN with FIB, and LI. The three pull8 calls
    // remove them, so the handlers see just the content.
    if (p < 3) {
        std::cerr << ext::header(this) << "ignore packet, length too small " << p << std::endl;
        return;
    }
    unsigned char const b = p.pull8();
    bsnr = b;
    bibr = b & 0x80;
    unsigned char const f = p.pull8();
    fsnr = f;
    fibr = f & 0x80;
    li = p.pull8() & 0x3F; // the two spare bits are not part of the length
    unsigned int const left = p.length();
    // Received, so counted, even when its length disagrees with its LI; Q.703 then discards it
    // rather than guess its end.
    ++stat.suRx;
    // LI 63 with 100 octets left passes, LI 10 with 12 left does not.
    if (li != std::min(left, liMax)) {
        std::cerr << ext::header(this) << "invalid packet length,"
                  << " expected = " << li << ", received = " << left << std::endl;
        return;
    }
    li = left;
    // The length alone decides the kind: 0 is a FISU, 1 or 2 an LSSU, 3 or more an MSU.
    if (left == 0)
        state->fisu(*this);
    else if (left <= 2)
        state->lssu(*this, static_cast<Indication>(p[0]));
    else
        state->msu(*this, p);
}

void SLC::make_expected() {
    // Copied before the unit is handled, since nack and retransmit change bibt and fibt on the
    // way. fsnx is the last FSN accepted, so a new MSU should carry fsnx + 1.
    fsnx = bsnt;
    bibx = bibt;
    fibx = fibt;
}

void SLC::msu(Worked&, Packet& p) {
    make_expected();
    if (fsnr == fsnx) {
        if (trace.msu_processing)
            std::clog << ext::header(this) << "discard msu due to 5.2.2/i Q.702"
                      << " fsnr=" << fsnr << " fsnx=" << fsnx << std::endl;
        return;
    }
    if (fibr == bibx) {
        nack_pending = false;
        fib_error = false;
        // False means that the link has already gone to idle, so the unit must not be handled
        // further.
        if (!process_bsnr())
            return;
        // With 9 accepted last, 10 is taken, while 11 shows a gap and asks for a repeat from 10.
        if (fsnr != fsnx + Seq(1)) {
            if (trace.msu_processing)
                std::clog << ext::header(this) << "discard msu due to 5.2.2/ii Q.702"
                          << " fsnr=" << fsnr << " fsnx=" << fsnx << std::endl;
            nack();
            return;
        }
        // Comes before delivery, so anything sent from on_message already carries the new BSN.
        ack();
        if (trace.mtp_receive)
            std::clog << ext::header(this) << " mtp rx" << Octets(p) << std::endl;
        on_message(p);
        return;
    }
    // The far end has not yet begun the repeat we asked for. The MSU is dropped, but its BSN can
    // still release ours.
    if (nack_pending) {
        process_bsnr();
    } else if (fib_error) {
        if (trace.msu_processing)
            std::cerr << ext::header(this) << "bad start of a retransmission: " << DumpPtr(this)
                      << std::endl;
        next_state(st_idle);
    } else {
        // One unit with an unexpected FIB is let pass; another before the bits agree again takes
        // the link to idle.
        fib_error = true;
    }
}

void SLC::fisu(Worked&) {
    make_expected();
    if (fibr == bibx) {
        nack_pending = false;
        fib_error = false;
        // A FISU repeats the FSN of the last MSU sent, so it reveals a loss at the end of a burst:
        // FSN 12 with 11 accepted means that 12 did not arrive.
        if (process_bsnr() && fsnr != fsnx)
            nack();
    } else if (nack_pending) {
        process_bsnr();
    } else if (fib_error) {
        if (trace.msu_processing)
            std::cerr << ext::header(this) << "bad start of a retransmission: " << DumpPtr(this)
                      << std::endl;
        next_state(st_idle);
    } else {
        fib_error = true;
    }
}

bool SLC::process_bsnr() {
    // With an empty buffer rtb_first - 1 is rtb_last, so only the last FSN sent is in range.
    if (!((rtb_first - Seq(1) <= bsnr) <= rtb_last)) {
        // With 5, 6 and 7 unacknowledged, BSN 4 releases nothing and 6 releases 5 and 6, while 8
        // is out of range. The first such value is skipped with true; a second in a row leads to
        // idle.
        if (!bsn_error) {
            bsn_error = true;
            return true;
        }
        if (trace.msu_processing)
            std::cerr << ext::header(this) << "bad su acknowledgement received: " << DumpPtr(this)
                      << std::endl;
        next_state(st_idle);
        return false;
    }
    bsn_error = false;
    Seq const next = bsnr + Seq(1);
    bool const acknowledged = next != rtb_first;
    if (acknowledged)
        set(T7);
    for (; rtb_first != next; ++rtb_first) {
        rtb[rtb_first].clear();
        --rtb_count;
    }
    if (rtb_count == 0)
        timer.reset();
    // A BIB unlike our FIB is the request for a repeat. It is answered after the release above, so
    // only unacknowledged MSUs go out again.
    if (bibr != fibx)
        retransmit();
    else if (acknowledged && !tb.empty())
        process_tb(); // MSUs held back at 127 unacknowledged go out now
    return true;
}

void SLC::ack() {
    // Later units carry bsnt as well, so the acknowledgement is not lost if this FISU cannot be
    // sent.
    bsnt = fsnr;
    if (trace.msu_processing)
        std::cerr << ext::header(this) << "ack!" << std::endl;
    fisu();
}

void SLC::nack() {
    // The inverted BIB is the request, and the unchanged bsnt tells the far end where to resume.
    // nack_pending holds until a unit arrives whose FIB equals the new BIB.
    bibt = !bibt;
    bibx = bibt;
    nack_pending = true;
    fisu();
    ++stat.nacks;
    if (trace.msu_processing)
        std::cerr << ext::header(this) << "nack!" << std::endl;
}

void SLC::retransmit() {
    if (trace.msu_processing)
        std::cerr << ext::header(this) << "retransmit"
                  << " rtb=" << rtb_count << std::endl;
    ++stat.retransmissions;
    fsnt = rtb_first - Seq(1);
    // Taking over the received BIB marks the units from here on as the requested repeat.
    fibt = bibr;
    // Works from the newest to the oldest: with 5, 6 and 7 held it hands back 7, 6, then 5. It
    // bypasses the limit in put_to_tb, so a full queue does not cost an unacknowledged MSU.
    for (; rtb_count > 0; --rtb_count, --rtb_last) {
        tb.append(rtb[rtb_last]);
        rtb[rtb_last].clear();
    }
    // process_tb counts on from here, so the repeat uses the old FSNs again, starting with 5 in
    // that example.
    rtb_last = fsnt;
    process_tb();
}

void SLC::reset() {
    clear_rtb();
    nack_pending = false;
    bsn_error = false;
    fib_error = false;
    bsnt = 127;
    fsnt = 127;
    bibt = true;
    fibt = true;
}

void SLC::clear_rtb() {
    for (Packet& p : rtb)
        p.clear();
    // The empty form: rtb_first is one past rtb_last, modulo 128.
    rtb_first = 0;
    rtb_last = 127;
    rtb_count = 0;
}

// --- printing

std::ostream& operator<<(std::ostream& os, SLC::State const& state) {
    static char const* const names[] = {"idle",    "not aligned",   "aligned",
                                        "proving", "aligned ready", "worked"};
    // The id is the index, so names must keep the order of the state ids; an id beyond the table
    // prints as unknown.
    unsigned int const id = state.get_state_id();
    return os << (id < std::size(names) ? names[id] : "unknown");
}

std::ostream& operator<<(std::ostream& os, SLC::Indication status) {
    static char const* const names[] = {"out of alignment", "normal alignment",
                                        "emergency alignment", "out of service"};
    if (status < std::size(names))
        return os << names[status];
    // A stream of its own keeps the hex and uppercase flags from staying set on os and changing
    // later numbers.
    std::ostringstream value;
    value << std::uppercase << std::hex << static_cast<unsigned int>(status);
    return os << "unknown:" << value.str();
}

std::ostream& operator<<(std::ostream& os, SLC::DumpPtr const& dump) {
    SLC const& l = *dump.link;
    return os << std::dec << " BSN=" << l.bsnr << " BIB=" << l.bibr << " FSN=" << l.fsnr
              << " FIB=" << l.fibr;
}

} // namespace SS7
