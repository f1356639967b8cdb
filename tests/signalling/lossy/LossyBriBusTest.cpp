// Our basic-rate network side as the bus of eight libpri terminals that place calls one after
// the other, through a relay that loses frames, in virtual time. The test plays the slot's
// layer 3 and checks that every message reaches its own terminal, with the terminal's own call
// value, or our layer 3, exactly once and in order, and that every call ends. The relay follows
// each message by the frames that carried it and each I frame by the acknowledgements that
// came back, so a loss or a duplicate is excused only where the frames show the bus caused it.

#include "Q931.h"
#include "Q931Dump.h"
#include "VirtualTime.h"
#include "tests/signalling/LapdFixture.h"
#include "tests/signalling/PriPeer.h"

#include "signalling/LAPD_NT.h"

#include <gtest/gtest.h>

#ifdef HAVE_LIBPRI
extern "C" {
#include <libpri.h>
}
#endif

#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

#ifdef HAVE_LIBPRI

using ISDN::LAPD_NT;
using ISDN::LAPD_NT_user;

using namespace q931;

constexpr int terminals_count = 8;
constexpr int calls_per_terminal = 5;
// A call the terminal places and hangs up: SETUP, DISCONNECT, RELEASE COMPLETE and CONNECT
// ACKNOWLEDGE up; CALL PROCEEDING, ALERTING, CONNECT and RELEASE down.
constexpr int messages_per_call = 4;
constexpr unsigned step_ms = 5;
// A call still open then has hung.
constexpr long long limit_ms = 300000;
// The network alerts and answers a call after these delays; the terminal hangs up an answered
// call after hold_ms and places its next call gap_ms after the last one ended.
constexpr long long alert_ms = 100;
constexpr long long answer_ms = 300;
constexpr long long hold_ms = 500;
constexpr long long gap_ms = 200;
// The longest a call may wait for its next message: longer means its recovery waited for the
// 10-second idle poll, or for the terminal's 30-second T305.
constexpr long long stall_limit_ms = 10000;
// Our layer 3 asks the terminal how a call stands once it has heard nothing of the call for
// this long (Q.931 5.8.10), and clears a call whose state the answer contradicts: a message our
// side dropped for a terminal that went away leaves the terminal waiting with no timer.
constexpr long long enquiry_ms = 10000;
// Q.931 5.8.10: a call whose enquiries go unanswered this often is cleared, with its RELEASE sent
// once more after T308 and the reference then free (5.3.4).
constexpr int enquiries_limit = 2;
constexpr long long t308_ms = 4000;
// A call that lost a message waits for that enquiry, asked again while its terminal is away.
constexpr long long lost_stall_limit_ms = 3 * enquiry_ms;
// An idle terminal polls our side this long after the last frame of ours it heard (libpri's
// T203), and the relay carries the poll at its next step: a terminal our side gave up comes
// back by then, or that long after the bus last lost a frame between them.
constexpr long long terminal_poll_ms = 10000 + step_ms;
// Our side may give a terminal up only after the bus lost a frame between them within the
// answer waits of its supervision.
constexpr long long departure_window_ms =
    (LAPD_NT_user::n200 + 1) * static_cast<long long>(LAPD_NT_user::answer_ms);

// The slot's side of the stack: the frames our side sends down, the messages it hands up. Each
// is reported as it happens, so the relay sees them in our side's own order.
class BusStack : public ProtocolsFamily {
public:
    void transmit(Packet& p) override {
        frames.emplace_back(p.data(), p.data() + p.length());
        sent(frames.back());
    }
    void on_message(Packet& p) override {
        messages.emplace_back(p.data(), p.data() + p.length());
        handed_up();
    }

    std::vector<Bytes> frames;
    std::vector<Bytes> messages;
    std::function<void(Bytes const&)> sent;
    std::function<void()> handed_up;
};

// The relay loses every frame between one terminal and our side for a while.
struct Outage {
    int terminal;
    long long from_ms;
    long long to_ms;
    bool up;   // the terminal's frames
    bool down; // our frames, as that terminal hears them
};

// What a scenario must make happen at least once.
enum Meets : unsigned {
    sabme_on_unacknowledged = 1, // a terminal's SABME while frames of ours await acknowledgement
    adoption = 2,                // a frame from a TEI our side does not hold
    departure = 4,               // our side gives up a terminal that has a call open
};

struct Case {
    char const* name;
    double loss;
    bool spread; // call references that no two terminals share
    std::vector<unsigned> seeds;
    // Our layer 3 answers a SETUP with CALL PROCEEDING, ALERTING and CONNECT at once, and each
    // terminal follows its SETUP with two INFORMATION messages.
    bool back_to_back = false;
    std::vector<Outage> outages = {};
    // A terminal whose T200 runs half a second: it resets its link before our side, which
    // waits a second for each answer, gives it up.
    int quick = -1;
    unsigned meets = 0;
};

// What sets a case apart.
enum Variant : unsigned {
    spread = 1,
    back_to_back = 2,
    quick = 4, // the cut-off terminal is the quick one
};

Case random_loss(char const* name, double loss, std::vector<unsigned> seeds, unsigned variant = 0) {
    Case c{name, loss, (variant & spread) != 0, std::move(seeds)};
    c.back_to_back = variant & back_to_back;
    return c;
}

// One terminal cut off for a while, by default with no other frame lost.
Case cut_off(char const* name, Outage outage, unsigned meets, unsigned variant = 0,
             double loss = 0.0, std::vector<unsigned> seeds = {1}) {
    Case c = random_loss(name, loss, std::move(seeds), variant);
    c.outages.push_back(outage);
    c.meets = meets;
    c.quick = variant & quick ? outage.terminal : -1;
    return c;
}

void PrintTo(Case const& c, std::ostream* os) {
    *os << c.name;
}

// The messages of one direction. Each lost or duplicated message counts again as excused
// when the frames show the bus caused it.
struct Direction {
    int sent = 0;
    int lost = 0;
    int lost_excused = 0; // the frames show the bus lost it
    int duplicated = 0;
    int after_reset = 0; // its first copy was unacknowledged when the link reset
    int misrouted = 0;
    int wrong_call = 0; // reached its own terminal with another call value or type
    int out_of_order = 0;
    int in_a_row = 0;       // handed on at the same moment as the one before, for the same terminal
    int in_a_row_asked = 0; // of them, the case's own: back to back
    // Of them, those handed on at the moment what waited reached the terminal or our side: at
    // the terminal's return, or as a frame sent again made up for one the bus lost.
    int in_a_row_waited = 0;
    int resent = 0; // frames sent again: I frames, and SABMEs and polls before their answer
    int resent_needlessly = 0; // that no loss on that link, or link reset, called for
    int unplaced = 0;          // I frames that carry no message the test knows
};

struct Figures {
    int calls = 0;
    int completed = 0;
    int cleared = 0;         // ended unanswered or by the network, with a cause
    int cleared_excused = 0; // of calls that lost a message on the bus
    int hung = 0;
    int table_calls = 0;    // left in our side's routing table
    int kept = 0;           // messages our side keeps there for terminals away
    int teis_left = 0;      // TEIs terminals gave up for new ones, as their own requests show
    int left_behind = 0;    // our messages for those TEIs that no terminal acknowledged there
    int kept_elsewhere = 0; // kept for a TEI beyond what was left unacknowledged there
    int slot_calls = 0;     // left open by our layer 3
    Direction down;         // our messages to the terminals' layer 3
    Direction up;           // the terminals' messages to our layer 3
    int clashes = 0;        // SETUPs whose call reference our layer 3 had open for another terminal
    int up_stray = 0;       // terminal messages for no call our layer 3 has open
    int up_stray_excused = 0; // of calls that lost a message on the bus
    int tei_twice = 0;
    int sabme_down = 0;
    int sabme_down_unasked = 0; // not sent while our side took an identity request or a frame
    int sabme_up = 0;
    int sabme_up_unprompted = 0; // a link reset with no frame lost since the last one
    int sabme_unacked = 0;       // terminal SABMEs our side met with frames unacknowledged
    int adoptions = 0;
    int adoptions_unexplained = 0; // from a terminal our side had not given up
    int departures = 0;
    int departures_with_calls = 0;
    int departures_unjustified = 0; // with no frame between them lost shortly before
    long long longest_stall_ms = 0;
    long long lost_stall_ms = 0; // of calls that lost a message on the bus
    long long ran_ms = 0;
    std::vector<std::string> unexcused;    // our messages lost that no lost frame explains
    std::vector<std::string> unexcused_up; // the terminals' messages lost that no reset explains
    std::vector<std::string> slot_open;    // the calls our layer 3 left open
};

// A message a terminal's library handed to its data link, and the frames that carried it.
struct UpMessage {
    int cref = -1;
    int type = -1;
    int call = -1;              // the terminal's call it belongs to
    long long handed = -1;      // to its data link, in relay order
    int frames = 0;             // I frames of the terminal that carried it
    long long first_frame = -1; // when the first went, in relay order
    long long last_frame = -1;
    bool reached = false;                  // one of them reached our side
    std::vector<long long> delivered;      // when our layer 3 got it
    std::vector<long long> unacked_resets; // link resets it met that our side had not acknowledged
};

// A message of our layer 3, and the frames that carried it.
struct DownMessage {
    int terminal = -1;
    int cref = -1; // the terminal's own value for the call
    int type = -1;
    int call = -1;
    long long handed = 0;
    long long handed_ms = 0;
    int tenure = -1;   // the terminal's TEI it is for: its call's, or the one it answers
    int tei = -1;      // of that TEI
    bool held = false; // by a link of our side to that terminal
    int frames = 0;
    int frames_lost = 0;  // of them, those the relay lost on their way to its terminal
    int frames_stale = 0; // those that reached it on a TEI it no longer held
    long long first_frame = -1;
    long long last_frame = -1;
    bool acknowledged = false;
    std::vector<long long> unacked_resets;
};

// A terminal's call as the terminal sees it.
struct Call {
    long long began = 0; // in relay order
    long long last_progress = 0;
    long long stall = 0;
    bool answered = false;
    bool hung_up = false; // by the terminal
    bool ended = false;
    int cause = 0;
    bool lost_message = false; // one of its messages was lost, excused
};

// One side's SABME, or poll (an S command with P = 1), that awaits its answer.
struct Asking {
    bool sabme = false;
    bool poll = false;
    long long since = -1; // in relay order
};

// A message a terminal's library received, numbered by our layer 3.
struct Received {
    int number;
    int cref;
    int type;
    long long at; // in relay order
};

// A TEI a terminal held, from its first frame on it until it asked for another.
struct Tenure {
    int tei;
    long long began;             // relay order
    std::vector<long long> back; // its frames our side took after giving the TEI up
    long long left = -1;         // when it asked for another TEI
};

struct Terminal {
    // With spread numbers the terminal starts its call references past those of the terminals
    // before it, so no two terminals use one; else every terminal starts at 1, as libpri does.
    Terminal(int index, bool spread) : peer(-1, PRI_CPE, true), index(index) {
        pri_set_debug(peer.pri, PRI_DEBUG_Q931_DUMP);
        for (int k = 0; spread && k < index * calls_per_terminal; ++k)
            pri_destroycall(peer.pri, pri_new_call(peer.pri));
    }

    bool done() const { return static_cast<int>(calls.size()) == calls_per_terminal && !current; }
    // A message of the open call reached its layer 3 or ours. A terminal our side gave up is
    // out of reach until it speaks again, by its own poll at the latest: its call waits from
    // then.
    void progress(long long now) {
        if (!current)
            return;
        Call& call = calls.back();
        call.stall = std::max(call.stall, now - std::max(call.last_progress, excused_to_ms));
        call.last_progress = now;
    }

    PriPeer peer;
    int index;
    DumpReader dump;
    std::size_t events_seen = 0;
    q931_call* current = nullptr;
    long long next_call_at = 0;
    long long hang_up_at = -1;
    std::vector<Call> calls;
    int tei = -1; // of its last frame; none while it asks for one or once removed
    int ri = -1;  // of its last identity request
    std::vector<UpMessage> sent;
    std::vector<Received> received;
    // Its own numbering on its present link: the message each N(S) carried, and the first
    // message no frame has carried yet.
    std::map<int, std::size_t> by_ns;
    std::size_t next_carried = 0;
    Asking asking;             // of its link
    long long last_sabme = -1; // its last SABME on its present TEI, relay order
    long long last_loss = -1;  // the last frame between it and us the bus lost, relay order
    long long last_loss_ms = -1000000;
    bool departed = false;       // our side gave its TEI up, and it has not come back
    long long back_ms = -1;      // when it last came back on a TEI our side had given up
    long long caught_up_ms = -1; // when an I frame sent again last reached it, or our side from it
    long long heard_ms = 0;      // the last frame of ours it heard on its link
    // Its calls' wait for that return is excused up to here: the return, or its poll if later.
    long long excused_to_ms = -1;
    std::vector<Tenure> tenures;
    std::vector<long long> resets; // its own SABMEs, the bus's losses among them
};

// Our side's link to one TEI, as its frames show it.
struct OurLink {
    // Our I frames the terminal has not acknowledged.
    struct Unacked {
        int ns;
        std::size_t number; // of the message
    };
    std::deque<Unacked> unacked;
    // The terminal's I frames our side took and has not acknowledged.
    struct Taken {
        int ns;
        int terminal;
        std::size_t message;
    };
    std::deque<Taken> taken;
    Asking asking; // of our side
};

// A call as our layer 3 keeps it, by its call reference.
struct NetworkCall {
    int terminal = -1; // whose SETUP opened it
    int cref = 0;      // the terminal's own value
    int call = 0;      // the terminal's call
    int tenure = -1;   // the terminal's TEI its SETUP came on
    int id = 0;
    bool open = false;
    int state = 0;          // by what our layer 3 sent last
    long long heard_ms = 0; // of the terminal's last message, or our last enquiry
    int unanswered = 0;     // enquiries since the terminal's last message
};

// A message our layer 3 sends later: ALERTING or CONNECT of a call, or the repeat of its
// RELEASE; `frees` lets the call go.
struct Pending {
    long long at;
    int cref;
    int id;
    int type;
    int cause = normal_clearing;
    bool frees = false;
};

// Takes the frames that N(R) acknowledges off the front of `queue`, oldest first, handing each
// to `done`. N(S) runs modulo 128 from the oldest on; an N(R) behind the oldest takes none.
template <class Entry, class Done>
void acknowledge(std::deque<Entry>& queue, int nr, Done done) {
    while (!queue.empty()) {
        int const ahead = (nr - queue.front().ns) & 127;
        if (ahead == 0 || ahead > static_cast<int>(queue.size()))
            return;
        done(queue.front());
        queue.pop_front();
    }
}

class LossyBus {
public:
    LossyBus(Case const& c, unsigned seed) : c(c), rng(seed), lose(c.loss), nt(new LAPD_NT) {
        srandom(seed); // libpri's Ri values
        stack.sent = [this](Bytes const& frame) { on_ours(frame); };
        stack.handed_up = [this] { on_taken(); };
        stack.add_protocol_tail(nt);
        for (int k = 0; k < terminals_count; ++k) {
            terminals.push_back(std::make_unique<Terminal>(k, c.spread));
            terminals.back()->next_call_at = 300 + 40 * k;
            if (k == c.quick)
                pri_set_timer(terminals.back()->peer.pri, PRI_TIMER_T200, 500);
        }
        nt->local_activate();
        watch_users();
    }

    // Once the terminals made all their calls, the run waits for the last acknowledgements and
    // for both ends of the calls to close: a call that lost a message closes on the slot's side
    // only by its enquiry.
    Figures run() {
        long long done_at = -1;
        for (; time.now() < limit_ms; time.advance(step_ms)) {
            watch_users(); // our timers ran
            step();
            bool const done = std::all_of(terminals.begin(), terminals.end(),
                                          [](auto const& t) { return t->done(); });
            if (done && done_at < 0)
                done_at = time.now();
            long long const waited = done_at < 0 ? -1 : time.now() - done_at;
            if ((waited >= 3000 && closed()) || waited >= lost_stall_limit_ms)
                break;
        }
        return judge();
    }

private:
    bool closed() const {
        return nt->open_calls() == 0 && std::none_of(calls.begin(), calls.end(),
                                                     [](auto const& c) { return c.second.open; });
    }

    void step() {
        for (auto& t : terminals)
            carry_up(*t);
        for (auto it = pending.begin(); it != pending.end();) {
            Pending const due = *it;
            if (due.at > time.now()) {
                ++it;
                continue;
            }
            it = pending.erase(it);
            NetworkCall& call = calls[due.cref];
            if (!call.open || call.id != due.id)
                continue;
            if (due.frees)
                call.open = false;
            else
                send(due.cref, due.type, {}, due.cause);
        }
        for (auto& [cref, call] : calls) {
            if (!call.open || time.now() - call.heard_ms < enquiry_ms)
                continue;
            call.heard_ms = time.now();
            if (call.unanswered++ < enquiries_limit) {
                send(cref, status_enquiry);
                continue;
            }
            send(cref, release, {}, temporary_failure);
            pending.push_back({time.now() + t308_ms, cref, call.id, release, temporary_failure});
            pending.push_back({time.now() + 2 * t308_ms, cref, call.id, release, 0, true});
        }
        carry_down();
        for (auto& t : terminals)
            run_terminal(*t);
        check_teis();
    }

    bool out(Terminal const& t, bool up) const {
        long long const now = time.now();
        return std::any_of(c.outages.begin(), c.outages.end(), [&](Outage const& o) {
            return o.terminal == t.index && (up ? o.up : o.down) && now >= o.from_ms &&
                   now < o.to_ms;
        });
    }

    // Whether one of the events, in relay order, came after `from`.
    static bool since(std::vector<long long> const& events, long long from) {
        return std::any_of(events.begin(), events.end(), [&](long long at) { return at > from; });
    }

    static bool is_i(Bytes const& frame) { return frame.size() >= 4 && !(frame[2] & 1); }
    static bool is_s(Bytes const& frame) { return frame.size() >= 4 && (frame[2] & 3) == 1; }
    static bool is_u(Bytes const& frame, int modifier) {
        return frame.size() == 3 && (frame[2] & ~0x10) == modifier;
    }
    static bool pf(Bytes const& frame) {
        return (frame[2] & 3) == 3 ? (frame[2] & 0x10) != 0 : (frame[3] & 1) != 0;
    }
    // A frame of a data link (SAPI 0, not broadcast), and its TEI.
    static int link_tei(Bytes const& frame) {
        if (frame.size() < 3 || frame[0] >> 2 != 0 || frame[1] >> 1 == 127)
            return -1;
        return frame[1] >> 1;
    }
    // A command with P = 1 that is no I frame: its answer is a response with F = 1. C/R is 1
    // for the network's commands and for the terminal's responses.
    static bool is_poll(Bytes const& frame, bool ours) {
        bool const command = ((frame[0] & 2) != 0) == ours;
        return command && !is_i(frame) && pf(frame);
    }
    static bool is_answer(Bytes const& frame, bool ours) {
        bool const response = ((frame[0] & 2) != 0) != ours;
        return response && pf(frame);
    }

    bool our_link(int tei) const {
        for (unsigned k = 0; k < LAPD_NT::users_count; ++k)
            if (nt->user(k).is_assigned() && nt->user(k).get_Tei() == tei)
                return true;
        return false;
    }

    Terminal* holder(int tei) {
        for (auto& t : terminals)
            if (tei >= 0 && t->tei == tei)
                return t.get();
        return nullptr;
    }

    // The frames a terminal sent, each lost or given to our side.
    void carry_up(Terminal& t) {
        read_dump(t);
        for (; !t.peer.written.empty(); t.peer.written.pop_front()) {
            Bytes const frame = t.peer.written.front();
            long long const at = ++order;
            int const tei = link_tei(frame);
            if (tei >= 0 && tei != t.tei) { // a new link
                t.tei = tei;
                t.tenures.push_back(Tenure{tei, at, {}, -1});
                t.by_ns.clear();
                t.asking = Asking{};
                t.last_sabme = -1;
            }
            if (frame.size() == 8 && frame[0] == 0xFC && frame[6] == 1) { // asks for a TEI
                figures.teis_left += t.tei >= 0;
                if (t.tei >= 0)
                    t.tenures.back().left = at;
                t.ri = frame[4] | frame[5] << 8;
                t.tei = -1;
                t.departed = false;
            }
            bool const sabme = tei >= 0 && is_u(frame, 0x6F);
            if (sabme || (tei >= 0 && is_u(frame, 0x63))) // its numbering starts again
                t.by_ns.clear();
            std::size_t message = 0;
            bool const carries = tei >= 0 && is_i(frame) && place_up(t, frame, at, message);
            note_polls(t.asking, frame, false, at, t.last_loss, figures.up);
            if (sabme) {
                t.resets.push_back(at);
                ++figures.sabme_up;
                figures.sabme_up_unprompted += t.last_sabme >= 0 && t.last_loss < t.last_sabme;
                t.last_sabme = at;
            }
            if (lose(rng) || out(t, true)) {
                lost_between(t, at);
                continue;
            }
            if (tei >= 0)
                heard_from(t, tei, frame, sabme);
            if (carries) {
                t.sent[message].reached = true;
                if (t.sent[message].frames > 1)
                    t.caught_up_ms = time.now();
            }
            bool const identity = frame.size() >= 8 && frame[0] == 0xFC && frame[2] == 0x03 &&
                                  (frame[6] == 1 || frame[6] == 5);
            asked = identity || (tei >= 0 && !our_link(tei));
            receiving = carries ? &t : nullptr;
            receiving_message = message;
            receiving_ns = frame[2] >> 1;
            Packet p;
            p.reserve_head(0);
            for (unsigned char b : frame)
                p.put8(b);
            nt->receive(p);
            receiving = nullptr;
            asked = false;
            watch_users();
            std::vector<Bytes> const messages = std::move(stack.messages);
            stack.messages.clear();
            for (Bytes const& m : messages)
                layer3(t, m, carries ? static_cast<int>(message) : -1);
        }
    }

    // The message a terminal's I frame carries: the one its N(S) carried on this link, else its
    // next one not yet carried. Messages skipped went in no frame.
    bool place_up(Terminal& t, Bytes const& frame, long long at, std::size_t& message) {
        int const ns = frame[2] >> 1;
        auto const again = t.by_ns.find(ns);
        if (again != t.by_ns.end()) {
            message = again->second;
        } else {
            if (frame.size() < 8 || frame[5] != 1) {
                ++figures.up.unplaced;
                return false;
            }
            int const cref = frame[6] & 0x7F;
            int const type = frame[7];
            std::size_t k = t.next_carried;
            while (k < t.sent.size() && (t.sent[k].cref != cref || t.sent[k].type != type))
                ++k;
            if (k == t.sent.size()) {
                ++figures.up.unplaced;
                return false;
            }
            message = k;
            t.next_carried = k + 1;
            t.by_ns[ns] = k;
        }
        UpMessage& m = t.sent[message];
        m.last_frame = at;
        if (m.frames++ > 0) {
            ++figures.up.resent;
            figures.up.resent_needlessly += t.last_loss < m.first_frame;
        } else {
            m.first_frame = at;
        }
        return true;
    }

    // Counts a poll, or a SABME, sent again before the answer to the last one came; needless
    // when the bus lost no frame between the two sides since the first.
    static void note_polls(Asking& asking, Bytes const& frame, bool ours, long long at,
                           long long last_loss, Direction& d) {
        if (link_tei(frame) < 0)
            return;
        bool const sabme = is_u(frame, 0x6F);
        bool const poll = !sabme && is_poll(frame, ours);
        if (!sabme && !poll)
            return;
        bool& open = sabme ? asking.sabme : asking.poll;
        if (open) {
            ++d.resent;
            d.resent_needlessly += last_loss < asking.since;
            return;
        }
        open = true;
        asking.since = at;
    }

    void lost_between(Terminal& t, long long at) {
        t.last_loss = at;
        t.last_loss_ms = time.now();
    }

    // A frame of the terminal reached our side: its N(R) acknowledges frames of ours, its
    // SABME resets the link, its answers end our polls.
    void heard_from(Terminal& t, int tei, Bytes const& frame, bool sabme) {
        OurLink& link = links[tei];
        if (!our_link(tei)) {
            t.tenures.back().back.push_back(order);
            ++figures.adoptions;
            figures.adoptions_unexplained += !t.departed;
            if (t.departed) {
                t.back_ms = time.now();
                t.excused_to_ms =
                    std::min(t.back_ms, std::max(t.heard_ms, t.last_loss_ms) + terminal_poll_ms);
            }
            t.departed = false;
        }
        if (is_u(frame, 0x63))
            link.asking.sabme = false;
        if (is_answer(frame, false))
            link.asking.poll = false;
        if (sabme) {
            figures.sabme_unacked += !link.unacked.empty();
            reset(link, order);
            return;
        }
        if (is_i(frame) || is_s(frame))
            acknowledge(link.unacked, frame[3] >> 1,
                        [this](OurLink::Unacked const& e) { ours[e.number].acknowledged = true; });
    }

    // A reset reached our side: what either side had not acknowledged may come again.
    void reset(OurLink& link, long long at) {
        for (OurLink::Unacked const& unacked : link.unacked)
            ours[unacked.number].unacked_resets.push_back(at);
        for (OurLink::Taken const& taken : link.taken)
            terminals[static_cast<std::size_t>(taken.terminal)]
                ->sent[taken.message]
                .unacked_resets.push_back(at);
        link.unacked.clear();
        link.taken.clear();
    }

    // Our side handed a terminal's message up: it took the frame being received.
    void on_taken() {
        if (!receiving)
            return;
        Terminal& t = *receiving;
        t.sent[receiving_message].delivered.push_back(order);
        links[t.tei].taken.push_back({receiving_ns, t.index, receiving_message});
    }

    // A frame our side sent: its I frames carry our messages, its N(R) acknowledges the
    // terminal's, its SABME starts the link afresh.
    void on_ours(Bytes const& frame) {
        long long const at = ++order;
        if (frame.size() == 8 && frame[0] == 0xFE && frame[6] == 2) { // a TEI assigned: a new link
            links[frame[7] >> 1].asking = Asking{};
            assigned[frame[7] >> 1].push_back(at);
        }
        int const tei = link_tei(frame);
        if (tei < 0)
            return;
        OurLink& link = links[tei];
        Terminal* t = holder(tei);
        long long const last_loss = t ? t->last_loss : at; // no terminal hears it
        bool const sabme = is_u(frame, 0x6F);
        note_polls(link.asking, frame, true, at, last_loss, figures.down);
        if (sabme) {
            ++figures.sabme_down;
            figures.sabme_down_unasked += !asked;
            reset(link, at);
            return;
        }
        if (is_u(frame, 0x63) && t)
            t->asking.sabme = false;
        if (t && is_answer(frame, true))
            t->asking.poll = false;
        if (is_i(frame) || is_s(frame))
            acknowledge(link.taken, frame[3] >> 1, [](OurLink::Taken const&) {});
        if (!is_i(frame))
            return;
        int const number = number_of(frame, 8);
        if (number < 0 || number >= static_cast<int>(ours.size())) {
            ++figures.down.unplaced;
            return;
        }
        int const ns = frame[2] >> 1;
        bool const listed = std::any_of(link.unacked.begin(), link.unacked.end(),
                                        [&](OurLink::Unacked const& e) { return e.ns == ns; });
        if (!listed)
            link.unacked.push_back({ns, static_cast<std::size_t>(number)});
        DownMessage& m = ours[static_cast<std::size_t>(number)];
        m.last_frame = at;
        if (m.frames++ == 0) {
            m.first_frame = at;
            return;
        }
        // Go-back-N: a frame goes again when the bus lost one since the oldest frame then
        // unacknowledged first went, or a link reset found it unacknowledged; never once the
        // terminal acknowledged it.
        ++figures.down.resent;
        long long const oldest = ours[link.unacked.front().number].first_frame;
        bool const reset_found_it =
            !m.unacked_resets.empty() && m.unacked_resets.back() > m.first_frame;
        figures.down.resent_needlessly += m.acknowledged || (last_loss < oldest && !reset_found_it);
    }

    // Notices our side giving a TEI up.
    void watch_users() {
        for (unsigned k = 0; k < LAPD_NT::users_count; ++k) {
            LAPD_NT_user const& u = nt->user(k);
            int const now = u.is_assigned() ? u.get_Tei() : -1;
            int& before = held[k];
            if (before >= 0 && now != before && !our_link(before)) {
                reset(links[before], ++order);
                given_up[before].push_back(order);
                links[before].asking = Asking{};
                if (Terminal* t = holder(before)) {
                    t->departed = true;
                    ++figures.departures;
                    figures.departures_with_calls += t->current != nullptr;
                    figures.departures_unjustified +=
                        time.now() - t->last_loss_ms > departure_window_ms;
                }
            }
            before = now;
        }
    }

    // The Display number our layer 3 put in a message, from octet `at` of the frame on.
    static int number_of(Bytes const& frame, std::size_t at) {
        while (at + 1 < frame.size()) {
            if (frame[at] & 0x80) {
                ++at;
                continue;
            }
            std::size_t const end = at + 2 + frame[at + 1];
            if (frame[at] == 0x28 && end <= frame.size())
                return std::atoi(std::string(frame.begin() + at + 2, frame.begin() + end).c_str());
            at = end;
        }
        return -1;
    }

    // The frames our side sent: each terminal hears each frame, or loses it, on its own.
    void carry_down() {
        std::vector<Bytes> const frames = std::move(stack.frames);
        stack.frames.clear();
        for (Bytes const& frame : frames) {
            long long const at = ++order;
            int const tei = link_tei(frame);
            int const number = tei >= 0 && is_i(frame) ? number_of(frame, 8) : -1;
            for (auto& t : terminals) {
                bool const for_it = tei >= 0 && tei == t->tei;
                bool const broadcast = frame.size() >= 2 && frame[1] >> 1 == 127;
                DownMessage* const m = number >= 0 && number < static_cast<int>(ours.size())
                                           ? &ours[static_cast<std::size_t>(number)]
                                           : nullptr;
                if (lose(rng) || out(*t, false)) {
                    if (for_it || broadcast)
                        lost_between(*t, at);
                    if (m && m->terminal == t->index)
                        ++m->frames_lost;
                    continue;
                }
                if (m && m->terminal == t->index && !for_it)
                    ++m->frames_stale;
                if (for_it) {
                    t->heard_ms = time.now();
                    if (m && m->frames > 1)
                        t->caught_up_ms = time.now();
                }
                // An identity remove of its TEI, or of every TEI, takes its TEI away.
                if (frame.size() == 8 && frame[0] == 0xFE && frame[6] == 6 &&
                    (frame[7] >> 1 == t->tei || frame[7] >> 1 == 127))
                    t->tei = -1;
                t->peer.inject(frame);
            }
        }
    }

    // Our layer 3: answers a SETUP with CALL PROCEEDING, ALERTING and CONNECT, a DISCONNECT
    // with RELEASE and a RELEASE with RELEASE COMPLETE, and clears a call whose STATUS
    // contradicts what it sent, or that only the terminal holds (Q.931 5.8.11). `source` is the
    // terminal whose frame carried the message, `index` the message among those it sent (-1 when
    // the test cannot tell).
    void layer3(Terminal& source, Bytes const& message, int index) {
        if (message.size() < 4 || message[0] != 0x08 || message[1] != 0x01)
            return;
        int const type = message[3];
        source.progress(time.now());
        if (message[2] & 0x80)
            return; // a call offered by the network: none here
        int const own_call = index >= 0 ? source.sent[static_cast<std::size_t>(index)].call : -1;
        int const cref = message[2];
        NetworkCall& call = calls[cref];
        if (type == setup) {
            // The calling number names the terminal: "201" is terminal 0.
            std::string const calling = parse(message).calling;
            int const caller = calling.empty() ? -1 : calling.back() - '1';
            if (call.open && call.terminal == caller)
                return; // asked again: the call goes on
            figures.clashes += call.open;
            call.terminal = caller;
            call.cref = index >= 0 ? source.sent[static_cast<std::size_t>(index)].cref : -1;
            call.call = own_call;
            call.tenure = static_cast<int>(source.tenures.size()) - 1;
            call.id = ++call_ids;
            call.open = true;
            call.heard_ms = time.now();
            call.unanswered = 0;
            send(cref, call_proceeding);
            if (c.back_to_back) {
                send(cref, alerting);
                send(cref, q931::connect);
                return;
            }
            pending.push_back({time.now() + alert_ms, cref, call.id, alerting});
            pending.push_back({time.now() + answer_ms, cref, call.id, q931::connect});
            return;
        }
        // Our layer 3 takes it for the call of another terminal, or for none.
        figures.up.misrouted += call.open && call.terminal != source.index;
        if (!call.open)
            stray.emplace_back(source.index, own_call);
        call.heard_ms = time.now();
        call.unanswered = 0;
        int const own_cref = index >= 0 ? source.sent[static_cast<std::size_t>(index)].cref : -1;
        if (type == status) {
            int const state = parse(message).call_state;
            if (!call.open && state != null_state)
                send(cref, release_complete, {source.index, own_cref}, wrong_state);
            else if (state == null_state)
                call.open = false; // the terminal holds no such call
            else if (state != call.state)
                send(cref, release, {}, wrong_state);
            return;
        }
        if (type == disconnect)
            send(cref, release, {source.index, own_cref});
        // A RELEASE that crossed ours ends the call on both sides with no answer (Q.931
        // 5.3.5).
        if (type == release && !(call.open && call.state == release_request))
            send(cref, release_complete, {source.index, own_cref});
        if (type == release || type == release_complete)
            call.open = false;
    }

    // The call's state once our message `type` arrived (Q.931 4.5.7): the terminal's, and ours
    // once we released.
    static int state_after(int type, int state) {
        switch (type) {
        case call_proceeding:
            return outgoing_call_proceeding;
        case alerting:
            return call_delivered;
        case q931::connect:
            return active;
        case release:
            return release_request;
        default:
            return state;
        }
    }

    // One message of our layer 3 for the terminal of the call, numbered in its Display. A
    // message for no open call answers `asker`: the terminal, and its own value for the call.
    void send(int cref, int type, std::pair<int, int> asker = {-1, -1},
              int cause = normal_clearing) {
        NetworkCall& call = calls[cref];
        call.state = state_after(type, call.state);
        bool const open = call.open;
        DownMessage m;
        m.terminal = open ? call.terminal : asker.first;
        m.cref = open ? call.cref : asker.second;
        m.type = type;
        m.call = open ? call.call : -1;
        m.handed = ++order;
        m.handed_ms = time.now();
        Terminal const& t = *terminals[static_cast<std::size_t>(m.terminal)];
        m.tenure = open ? call.tenure : static_cast<int>(t.tenures.size()) - 1;
        if (m.tenure >= 0) {
            Tenure const& tenure = t.tenures[static_cast<std::size_t>(m.tenure)];
            m.tei = tenure.tei;
            m.held = our_link(m.tei) && !since(assigned[m.tei], tenure.began);
        }
        down_in_a_row(m);
        std::string const number = std::to_string(ours.size());
        ours.push_back(m);
        Bytes message{0x08, 0x01, static_cast<unsigned char>(cref | 0x80),
                      static_cast<unsigned char>(type)};
        if (type == call_proceeding)
            message.insert(message.end(), {0x18, 0x01, 0x89}); // B1, exclusive
        if (type == release || type == release_complete)
            message.insert(message.end(),
                           {0x08, 0x02, 0x80, static_cast<unsigned char>(0x80 | cause)});
        message.push_back(0x28);
        message.push_back(static_cast<unsigned char>(number.size()));
        message.insert(message.end(), number.begin(), number.end());
        send_down(stack, message);
        watch_users();
    }

    void down_in_a_row(DownMessage const& m) {
        if (!ours.empty() && ours.back().terminal == m.terminal && last_down_ms == time.now())
            in_a_row(figures.down, *terminals[static_cast<std::size_t>(m.terminal)],
                     m.type == alerting || m.type == q931::connect);
        last_down_ms = time.now();
    }

    // A message handed on in a row: the case asks for it back to back, or what waited reached
    // the terminal, or our side, at once, and was answered at once: at the terminal's return, or
    // as frames sent again made up for one the bus lost.
    void in_a_row(Direction& d, Terminal const& t, bool asked) {
        ++d.in_a_row;
        if (c.back_to_back && asked)
            ++d.in_a_row_asked;
        else
            d.in_a_row_waited += t.back_ms == time.now() || t.caught_up_ms == time.now();
    }

    // The terminal's library takes the frames it heard and runs its due timers; the terminal
    // places its calls and hangs each up once answered.
    void run_terminal(Terminal& t) {
        t.peer.service();
        read_dump(t);
        long long const now = time.now();
        for (; t.events_seen < t.peer.events.size(); ++t.events_seen) {
            PriPeer::Event const& e = t.peer.events[t.events_seen];
            if (!t.current || e.call != t.current)
                continue;
            Call& call = t.calls.back();
            switch (e.e) {
            case PRI_EVENT_ANSWER:
                call.answered = true;
                t.hang_up_at = now + hold_ms;
                break;
            case PRI_EVENT_HANGUP_REQ: // DISCONNECT from the network: release
                call.cause = e.cause;
                pri_hangup(t.peer.pri, t.current, e.cause);
                break;
            case PRI_EVENT_HANGUP: // released: the library completes and frees it once told
                call.cause = e.cause;
                pri_hangup(t.peer.pri, t.current, e.cause);
                end_call(t, now);
                break;
            case PRI_EVENT_HANGUP_ACK:
                end_call(t, now);
                break;
            default:
                break;
            }
        }
        if (t.current && t.hang_up_at >= 0 && now >= t.hang_up_at) {
            t.hang_up_at = -1;
            t.calls.back().hung_up = true;
            pri_hangup(t.peer.pri, t.current, PRI_CAUSE_NORMAL_CLEARING);
        }
        if (!t.current && static_cast<int>(t.calls.size()) < calls_per_terminal &&
            now >= t.next_call_at)
            place_call(t, now);
    }

    // The messages the terminal's library handed to its data link, or took from it, so far.
    void read_dump(Terminal& t) {
        int handed = 0;
        for (Dumped const& m : t.dump.read(t.peer.log)) {
            if (m.sent) {
                UpMessage sent;
                sent.cref = m.cref;
                sent.type = m.type;
                sent.call = static_cast<int>(t.calls.size()) - 1;
                sent.handed = order;
                t.sent.push_back(sent);
                if (handed++ > 0)
                    in_a_row(figures.up, t, m.type == information);
            } else if (m.number >= 0) {
                t.received.push_back({m.number, m.cref, m.type, order});
                t.progress(time.now());
            }
        }
    }

    void end_call(Terminal& t, long long now) {
        t.progress(now);
        t.calls.back().ended = true;
        t.current = nullptr;
        t.hang_up_at = -1;
        t.next_call_at = now + gap_ms;
    }

    void place_call(Terminal& t, long long now) {
        t.current = pri_new_call(t.peer.pri);
        Call call;
        call.began = order;
        call.last_progress = now;
        t.calls.push_back(call);
        std::string from = "20" + std::to_string(t.index + 1);
        char to[] = "100";
        pri_call(t.peer.pri, t.current, PRI_TRANS_CAP_SPEECH, 1, 1, 0, &from[0], PRI_UNKNOWN,
                 nullptr, PRES_ALLOWED_USER_NUMBER_NOT_SCREENED, to, PRI_UNKNOWN, PRI_LAYER_1_ALAW);
        if (c.back_to_back) {
            pri_information(t.peer.pri, t.current, '0');
            pri_keypad_facility(t.peer.pri, t.current, "1");
        }
    }

    // Counts the times two terminals, or two of our links, came to hold one TEI. Two terminals
    // that asked with one Ri both take the answer, and only the check procedure can part them:
    // they do not count.
    void check_teis() {
        bool twice = false;
        for (auto const& a : terminals)
            for (auto const& b : terminals)
                twice |= a != b && a->tei >= 0 && a->tei == b->tei && a->ri != b->ri;
        for (unsigned k = 0; k < LAPD_NT::users_count; ++k)
            for (unsigned j = k + 1; j < LAPD_NT::users_count; ++j)
                twice |= nt->user(k).is_assigned() && nt->user(j).is_assigned() &&
                         nt->user(k).get_Tei() == nt->user(j).get_Tei();
        figures.tei_twice += twice && !tei_twice_before;
        tei_twice_before = twice;
    }

    Figures judge() {
        long long const now = time.now();
        figures.ran_ms = now;
        figures.calls = terminals_count * calls_per_terminal;
        figures.table_calls = static_cast<int>(nt->open_calls());
        figures.kept = static_cast<int>(nt->kept_messages());
        std::map<int, int> behind; // by TEI
        for (DownMessage const& m : ours) {
            if (m.acknowledged || m.tenure < 0)
                continue;
            Tenure const& tenure = terminals[static_cast<std::size_t>(m.terminal)]
                                       ->tenures[static_cast<std::size_t>(m.tenure)];
            if (left_for_good(tenure))
                ++behind[tenure.tei];
        }
        for (auto const& [tei, n] : behind)
            figures.left_behind += n;
        for (int tei = 0; tei < 127; ++tei)
            figures.kept_elsewhere +=
                std::max(0, static_cast<int>(nt->kept_messages(static_cast<unsigned char>(tei))) -
                                behind[tei]);
        for (auto const& [cref, call] : calls) {
            if (!call.open)
                continue;
            ++figures.slot_calls;
            char text[160];
            std::snprintf(
                text, sizeof text,
                "call %d of terminal %d (its call %d, value %d), heard of or asked last at %.3f s",
                cref, call.terminal, call.call, call.cref, call.heard_ms / 1000.0);
            figures.slot_open.push_back(text);
        }
        for (auto& t : terminals)
            judge_up(*t);
        judge_down();
        for (auto const& [terminal, call] : stray) {
            ++figures.up_stray;
            figures.up_stray_excused += call >= 0 && terminals[static_cast<std::size_t>(terminal)]
                                                         ->calls[static_cast<std::size_t>(call)]
                                                         .lost_message;
        }
        for (auto& t : terminals) {
            for (Call& call : t->calls) {
                if (!call.ended)
                    call.stall = std::max(call.stall, now - call.last_progress);
                long long& longest =
                    call.lost_message ? figures.lost_stall_ms : figures.longest_stall_ms;
                longest = std::max(longest, call.stall);
                if (!call.ended) {
                    ++figures.hung;
                } else if (call.answered && call.hung_up) {
                    ++figures.completed;
                } else if (call.cause != 0) {
                    ++figures.cleared;
                    figures.cleared_excused += call.lost_message;
                }
            }
            figures.hung += calls_per_terminal - static_cast<int>(t->calls.size());
        }
        return figures;
    }

    void lost_in(int terminal, int call) {
        if (call >= 0)
            terminals[static_cast<std::size_t>(terminal)]
                ->calls[static_cast<std::size_t>(call)]
                .lost_message = true;
    }

    // A copy after the first is excused when a link reset came between them that found the
    // first unacknowledged.
    static bool after_reset(std::vector<long long> const& resets, long long first,
                            long long again) {
        return std::any_of(resets.begin(), resets.end(),
                           [&](long long at) { return at > first && at < again; });
    }

    // Each message the terminal handed to its data link reaches our layer 3 once, in order; one
    // that never does is excused only when no frame that carried it reached our side and the
    // terminal's own link reset then discarded it: a SABME of the terminal's after its last
    // frame (or after it was handed, when none carried it), before it left that TEI.
    void judge_up(Terminal& t) {
        figures.up.sent += static_cast<int>(t.sent.size());
        long long last = -1;
        for (std::size_t n = 0; n < t.sent.size(); ++n) {
            UpMessage const& m = t.sent[n];
            if (m.delivered.empty()) {
                ++figures.up.lost;
                if (!m.reached && discarded(t, std::max(m.handed, m.last_frame))) {
                    ++figures.up.lost_excused;
                    lost_in(t.index, m.call);
                    continue;
                }
                char text[200];
                std::snprintf(text, sizeof text,
                              "%s of terminal %d (value %d, its message %zu): %d frames, %s",
                              name_of_type(m.type).c_str(), t.index, m.cref, n, m.frames,
                              m.reached ? "one reached our side" : "none reached our side");
                figures.unexcused_up.push_back(text);
                continue;
            }
            figures.up.out_of_order += m.delivered.front() < last;
            last = m.delivered.front();
            for (std::size_t k = 1; k < m.delivered.size(); ++k) {
                ++figures.up.duplicated;
                figures.up.after_reset +=
                    after_reset(m.unacked_resets, m.delivered.front(), m.delivered[k]);
            }
        }
    }

    // Whether the terminal's link reset next after `from`, on the TEI it then held.
    static bool discarded(Terminal const& t, long long from) {
        auto const reset =
            std::find_if(t.resets.begin(), t.resets.end(), [&](long long at) { return at > from; });
        return reset != t.resets.end() &&
               std::none_of(t.tenures.begin(), t.tenures.end(), [&](Tenure const& tenure) {
                   return tenure.left > from && tenure.left < *reset;
               });
    }

    // Each of our messages reaches its own terminal's layer 3 once, in order, with the
    // terminal's value for the call, and no other terminal. What our side could not deliver it
    // keeps for the terminal's return on its TEI, so one that never arrives is excused only
    // when no frame that carried it reached the terminal there and the terminal never had it
    // again: our side had no link to it, or lost the link after the message, and the terminal
    // never came back on that TEI (a new terminal that takes the TEI ends the old one's there);
    // or it came back, had the message again, and our side lost the link once more, for good.
    void judge_down() {
        figures.down.sent = static_cast<int>(ours.size());
        std::vector<std::vector<long long>> copies(ours.size());
        for (auto const& t : terminals) {
            int last = -1;
            for (Received const& r : t->received) {
                if (r.number >= static_cast<int>(ours.size()))
                    continue;
                DownMessage const& m = ours[static_cast<std::size_t>(r.number)];
                if (m.terminal != t->index) {
                    ++figures.down.misrouted;
                    continue;
                }
                figures.down.wrong_call += r.cref != m.cref || r.type != m.type;
                std::vector<long long>& seen = copies[static_cast<std::size_t>(r.number)];
                seen.push_back(r.at);
                if (seen.size() > 1) {
                    ++figures.down.duplicated;
                    figures.down.after_reset += after_reset(m.unacked_resets, seen[0], r.at);
                    continue;
                }
                figures.down.out_of_order += r.number < last;
                last = std::max(last, r.number);
            }
        }
        for (std::size_t n = 0; n < ours.size(); ++n) {
            if (!copies[n].empty())
                continue;
            DownMessage const& m = ours[n];
            ++figures.down.lost;
            Terminal const& t = *terminals[static_cast<std::size_t>(m.terminal)];
            bool const unheard = m.frames_lost + m.frames_stale == m.frames;
            // The terminal's last return to the TEI since the message.
            long long back = -1;
            if (m.tenure >= 0)
                for (long long at : t.tenures[static_cast<std::size_t>(m.tenure)].back)
                    back = at > m.handed ? at : back;
            // Our side lost its link to the terminal for good after the message, or after the
            // message went again on the terminal's return.
            std::vector<long long> const& given = given_up[m.tei];
            bool const gone =
                m.tenure >= 0 && (back < 0 ? !m.held || since(given, m.handed)
                                           : m.last_frame > back && since(given, m.last_frame));
            if (unheard && gone) {
                ++figures.down.lost_excused;
                lost_in(m.terminal, m.call);
                continue;
            }
            char tei[40] = "no TEI";
            if (m.tei >= 0)
                std::snprintf(tei, sizeof tei, "TEI %d, %s", m.tei, m.held ? "ours" : "not ours");
            char text[240];
            std::snprintf(text, sizeof text,
                          "%s #%zu for terminal %d (value %d) at %.3f s, on %s: %d frames, %d lost "
                          "by the bus, %d on a TEI it had left%s",
                          name_of_type(m.type).c_str(), n, m.terminal, m.cref, m.handed_ms / 1000.0,
                          tei, m.frames, m.frames_lost, m.frames_stale,
                          !unheard   ? ""
                          : back < 0 ? ", and our link to it stayed"
                                     : ", and the terminal came back");
            figures.unexcused.push_back(text);
        }
    }

    // Whether the terminal asked for another TEI, and no terminal took this one since: our side
    // may still keep messages for it.
    bool left_for_good(Tenure const& tenure) {
        return tenure.left >= 0 && !since(assigned[tenure.tei], tenure.left);
    }

    Case const& c;
    VirtualTime time;
    CapturedStreams streams;
    std::mt19937 rng;
    std::bernoulli_distribution lose;
    BusStack stack;
    LAPD_NT* nt;
    std::vector<std::unique_ptr<Terminal>> terminals;
    std::vector<DownMessage> ours; // our layer 3's messages, by the number in their Display
    std::map<int, OurLink> links;  // by TEI
    // When our side assigned each TEI to a terminal that asked for one, and gave it up.
    std::map<int, std::vector<long long>> assigned;
    std::map<int, std::vector<long long>> given_up;
    std::map<int, NetworkCall> calls;
    std::vector<Pending> pending;
    std::vector<std::pair<int, int>> stray; // terminal and its call
    int held[LAPD_NT::users_count] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int call_ids = 0;
    bool tei_twice_before = false;
    long long order = 0; // every frame and message the relay sees, counted
    long long last_down_ms = -1;
    // The terminal frame our side is taking.
    Terminal* receiving = nullptr;
    std::size_t receiving_message = 0;
    int receiving_ns = 0;
    bool asked = false; // it asks for a link: an identity request or check answer, or a new TEI
    Figures figures;
};

std::string describe(Direction const& d) {
    char text[400];
    std::snprintf(text, sizeof text,
                  "%d sent (%d in a row: %d back to back, %d as what waited arrived), %d lost "
                  "(%d excused by the frames), %d duplicated (%d after a link reset), %d "
                  "misrouted, %d on the wrong call, "
                  "%d out of order; %d frames resent (%d needlessly), %d unplaced",
                  d.sent, d.in_a_row, d.in_a_row_asked, d.in_a_row_waited, d.lost, d.lost_excused,
                  d.duplicated, d.after_reset, d.misrouted, d.wrong_call, d.out_of_order, d.resent,
                  d.resent_needlessly, d.unplaced);
    return text;
}

std::string describe(Figures const& f) {
    char text[1536];
    std::snprintf(
        text, sizeof text,
        "%d calls: %d completed, %d cleared (%d after a lost message), %d hung; %d left in our "
        "routing table (%d messages kept, %d beyond what a TEI left had unacknowledged; %d "
        "TEIs left by terminals, %d of our messages unacknowledged on them), %d open in the slot; "
        "longest stall %.1f s (%.1f s after a lost "
        "message); %.1f s virtual\n"
        "  links: TEI held twice %d times; SABME %d down (%d unasked), %d up (%d unprompted, %d "
        "on frames of ours unacknowledged); %d adoptions (%d unexplained); %d departures (%d with "
        "a call "
        "open, %d unjustified)\n"
        "  down: %s\n"
        "  up:   %s; %d for no open call (%d after a lost message); %d call reference clashes",
        f.calls, f.completed, f.cleared, f.cleared_excused, f.hung, f.table_calls, f.kept,
        f.kept_elsewhere, f.teis_left, f.left_behind, f.slot_calls, f.longest_stall_ms / 1000.0,
        f.lost_stall_ms / 1000.0, f.ran_ms / 1000.0, f.tei_twice, f.sabme_down,
        f.sabme_down_unasked, f.sabme_up, f.sabme_up_unprompted, f.sabme_unacked, f.adoptions,
        f.adoptions_unexplained, f.departures, f.departures_with_calls, f.departures_unjustified,
        describe(f.down).c_str(), describe(f.up).c_str(), f.up_stray, f.up_stray_excused,
        f.clashes);
    return text;
}

// libpri runs on the virtual clock: a terminal without a TEI asks again after T202, 2 s.
TEST(LossyBriBusClock, LibpriRunsOnVirtualTime) {
    VirtualTime time;
    PriPeer terminal(-1, PRI_CPE, true);
    terminal.service();
    ASSERT_EQ(1u, terminal.written.size()) << "an identity request";
    time.advance(1999);
    terminal.service();
    EXPECT_EQ(1u, terminal.written.size());
    time.advance(1);
    terminal.service();
    EXPECT_EQ(2u, terminal.written.size());
}

class LossyBriBus : public ::testing::TestWithParam<Case> {};

TEST_P(LossyBriBus, EveryMessageArrivesOnceAndEveryCallEnds) {
    Case const& c = GetParam();
    for (unsigned seed : c.seeds) {
        Figures const f = LossyBus(c, seed).run();
        std::string const figures = describe(f);
        std::printf("%s, seed %u: %s\n", c.name, seed, figures.c_str());
        std::fflush(stdout);
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::string unexcused;
        for (std::string const& m : f.unexcused)
            unexcused += "\n  " + m;
        std::string unexcused_up;
        for (std::string const& m : f.unexcused_up)
            unexcused_up += "\n  " + m;

        EXPECT_LT(f.ran_ms, limit_ms);
        EXPECT_EQ(0, f.hung);
        EXPECT_EQ(f.calls, f.completed + f.cleared);
        // Both ends of every call closed: our side's routing table and the slot's calls.
        EXPECT_EQ(0, f.table_calls);
        // What our side keeps waits for a terminal that left its TEI for another: it can only
        // be what that terminal did not acknowledge there.
        EXPECT_LE(f.kept, f.left_behind);
        EXPECT_EQ(0, f.kept_elsewhere);
        if (c.loss == 0 && c.outages.empty())
            EXPECT_EQ(0, f.teis_left);
        std::string slot_open;
        for (std::string const& call : f.slot_open)
            slot_open += "\n  " + call;
        EXPECT_EQ(0, f.slot_calls) << slot_open;
        // A call ends unanswered only when the bus lost one of its messages, and waits longer
        // than the link's recovery only then, for our layer 3's enquiry.
        EXPECT_EQ(f.cleared_excused, f.cleared);
        EXPECT_LT(f.longest_stall_ms, stall_limit_ms);
        EXPECT_LT(f.lost_stall_ms, lost_stall_limit_ms);
        EXPECT_EQ(f.up_stray_excused, f.up_stray);
        EXPECT_EQ(0, f.clashes);
        EXPECT_EQ(0, f.tei_twice);
        // Our side starts a link only when a terminal asks for one, gives a terminal up only
        // after the bus lost frames between them, and a terminal comes back on a TEI it kept
        // only after that; a terminal resets its link only for frames the bus lost.
        EXPECT_EQ(0, f.sabme_down_unasked);
        EXPECT_EQ(0, f.sabme_up_unprompted);
        EXPECT_EQ(0, f.departures_unjustified);
        EXPECT_EQ(0, f.adoptions_unexplained);
        EXPECT_LE(f.adoptions, f.departures);
        // Every terminal starts its link with a SABME each way, and its first finds nothing of
        // ours waiting.
        EXPECT_GE(f.sabme_down, terminals_count);
        EXPECT_GE(f.sabme_up, terminals_count);
        EXPECT_LE(f.sabme_unacked, f.sabme_up - terminals_count);
        for (Direction const* d : {&f.down, &f.up}) {
            EXPECT_GE(d->sent, messages_per_call * f.completed);
            EXPECT_EQ(d->lost_excused, d->lost) << (d == &f.down ? unexcused : unexcused_up);
            EXPECT_EQ(d->after_reset, d->duplicated);
            EXPECT_EQ(0, d->misrouted);
            EXPECT_EQ(0, d->wrong_call);
            EXPECT_EQ(0, d->out_of_order);
            EXPECT_EQ(0, d->resent_needlessly);
            EXPECT_EQ(0, d->unplaced);
            // A side sends messages in a row only when the case asks for them back to back, or
            // to answer at once what waited and reached it at once: a terminal's at the moment
            // of its return or of frames sent again, not whenever the bus lost something.
            EXPECT_EQ(d->in_a_row, d->in_a_row_asked + d->in_a_row_waited);
            if (c.back_to_back)
                EXPECT_GT(d->in_a_row_asked, 0);
            else
                EXPECT_EQ(0, d->in_a_row_asked);
        }
        if (c.meets & sabme_on_unacknowledged)
            EXPECT_GT(f.sabme_unacked, 0);
        if (c.meets & adoption)
            EXPECT_GT(f.adoptions, 0);
        if (c.meets & departure)
            EXPECT_GT(f.departures_with_calls, 0);
        // One outage alone: our side gives the terminal up once at most, and it comes back.
        if (c.loss == 0 && !c.outages.empty()) {
            EXPECT_EQ(c.meets & departure ? 1 : 0, f.departures);
            EXPECT_EQ(f.departures, f.adoptions);
        }
        if (c.loss > 0 || !c.outages.empty()) {
            EXPECT_GT(f.down.resent + f.up.resent, 0) << "the bus lost frames: some went again";
            continue;
        }
        EXPECT_EQ(f.calls, f.completed);
        EXPECT_EQ(terminals_count, f.sabme_down);
        EXPECT_EQ(terminals_count, f.sabme_up);
        EXPECT_EQ(0, f.sabme_unacked);
        EXPECT_EQ(0, f.adoptions);
        EXPECT_EQ(0, f.departures);
        for (Direction const* d : {&f.down, &f.up}) {
            EXPECT_EQ(messages_per_call * f.calls +
                          (c.back_to_back && d == &f.up ? 2 * f.calls : 0),
                      d->sent);
            EXPECT_EQ(0, d->lost);
            EXPECT_EQ(0, d->duplicated);
            EXPECT_EQ(0, d->resent);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    , LossyBriBus,
    ::testing::Values(
        // Random loss on every frame, each seed a run.
        random_loss("NoLoss", 0.0, {1}), random_loss("Loss3", 0.03, {1, 2, 3, 4, 5, 6, 7, 8}),
        random_loss("Loss5", 0.05, {1, 2, 3, 4, 5, 6, 7, 8}),
        random_loss("NoLossSpreadNumbers", 0.0, {1}, spread),
        random_loss("Loss3SpreadNumbers", 0.03, {1, 2, 3, 4, 5, 6, 7, 8}, spread),
        random_loss("Loss5SpreadNumbers", 0.05, {1, 2, 3, 4, 5, 6, 7, 8}, spread),
        random_loss("BackToBack", 0.0, {1}, back_to_back),
        random_loss("BackToBackLoss5", 0.05, {1, 2, 3, 4}, back_to_back),
        // Terminal 3 cut off in its first call: the bus loses its frames, ours to it, or both.
        // Our side gives it up, and it comes back on the TEI it kept; but a terminal only deaf
        // to us goes on speaking, resets its link and keeps its TEI.
        cut_off("TerminalUnheard", {3, 1500, 5000, true, false}, departure | adoption),
        cut_off("TerminalDeaf", {3, 1000, 6000, false, true}, sabme_on_unacknowledged),
        cut_off("TerminalCutOff", {3, 1500, 9000, true, true}, departure | adoption),
        cut_off("BackToBackUnheard", {5, 510, 6000, true, false}, departure | adoption,
                back_to_back),
        // A terminal that resets its link before our side gives it up, unheard while frames
        // of ours await its answer.
        cut_off("QuickTerminalUnheard", {3, 700, 3200, true, false}, sabme_on_unacknowledged,
                quick),
        // Both at once.
        cut_off("CutOffLoss3", {3, 1500, 9000, true, true}, 0, 0, 0.03, {1, 2, 3, 4})),
    [](auto const& info) { return std::string(info.param.name); });

#else

TEST(LossyBriBus, NeedsLibpri) {
    GTEST_SKIP() << "libpri is not installed";
}

#endif

} // namespace
