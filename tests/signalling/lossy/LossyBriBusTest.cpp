// Our basic-rate network side as the bus of eight libpri terminals that place calls one after
// the other, through a relay that loses frames, in virtual time. The test plays the slot's
// layer 3 and checks that every message reaches its own terminal, or our layer 3, exactly once
// and in order, and that every call ends.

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

// Q.931 message types.
enum : int {
    alerting = 0x01,
    call_proceeding = 0x02,
    setup = 0x05,
    connect = 0x07,
    disconnect = 0x45,
    release = 0x4D,
    release_complete = 0x5A,
};

constexpr int terminals_count = 8;
constexpr int calls_per_terminal = 5;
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
// libpri's N200 × T200: a terminal that hears nothing for this long resets its link.
constexpr long long gives_up_ms = 3000;

// The slot's side of the stack: the frames our side sends down, the messages it hands up.
class BusStack : public ProtocolsFamily {
public:
    void transmit(Packet& p) override { frames.emplace_back(p.data(), p.data() + p.length()); }
    void on_message(Packet& p) override { messages.emplace_back(p.data(), p.data() + p.length()); }

    std::vector<Bytes> frames;
    std::vector<Bytes> messages;
};

// The messages of one direction. A duplicate `after_reset` came after a link reset.
struct Direction {
    int sent = 0;
    int lost = 0;
    int duplicated = 0;
    int after_reset = 0;
    int misrouted = 0;
    int out_of_order = 0;
};

struct Figures {
    int calls = 0;
    int completed = 0;
    int cleared = 0; // ended unanswered or by the network, with a cause
    int hung = 0;
    Direction down;      // our messages to the terminals' layer 3
    Direction up;        // the terminals' messages to our layer 3
    int clashes = 0;     // SETUPs whose call reference our layer 3 had open for another terminal
    int up_given_up = 0; // terminal messages lost in a link the terminal gave up
    int up_stray = 0;    // terminal messages for no call our layer 3 has open
    int tei_twice = 0;
    int sabme_down = 0;
    int sabme_up = 0;
    int gave_up = 0; // links that terminals gave up
    long long longest_stall_ms = 0;
    long long given_up_stall_ms = 0; // of calls whose terminal gave its link up
    long long ran_ms = 0;
};

// A terminal's call as the terminal sees it.
struct Call {
    long long last_progress = 0;
    long long stall = 0;
    bool answered = false;
    bool hung_up = false; // by the terminal
    bool link_given_up = false;
    bool ended = false;
    int cause = 0;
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
    // A message of the open call reached its layer 3 or ours.
    void progress(long long now) {
        if (!current)
            return;
        Call& call = calls.back();
        call.stall = std::max(call.stall, now - call.last_progress);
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
    int tei = -1;   // of its last frame; none while it asks for one or once removed
    int ri = -1;    // of its last identity request
    int resets = 0; // SABMEs between it and our side so far
    // Since it last heard a frame of ours on its link: our frames for it that the bus lost,
    // its polls (commands with P = 1) that reached us.
    long long last_heard = 0;
    int unheard = 0;
    int polls = 0;
    // The times it reset its link because the bus lost everything between us (Q.921: the
    // messages it had not sent then are dropped).
    std::vector<long long> gave_up;
    // Its messages as its library handed them to the data link, with the time, and as our
    // layer 3 got them, each as (call reference, type); with the resets at each delivery.
    std::vector<std::pair<int, int>> sent;
    std::vector<long long> sent_at;
    std::vector<std::pair<int, int>> delivered;
    std::vector<int> delivered_resets;
    // Our messages its library received: (sequence number, resets at the time).
    std::vector<std::pair<int, int>> received;
};

// A call as our layer 3 keeps it, by its call reference.
struct NetworkCall {
    int terminal = -1; // whose SETUP opened it
    int id = 0;
    bool open = false;
};

// A message our layer 3 sends later: ALERTING or CONNECT of a call.
struct Pending {
    long long at;
    int cref;
    int id;
    int type;
};

class LossyBus {
public:
    LossyBus(double loss, unsigned seed, bool spread) : rng(seed), lose(loss), nt(new LAPD_NT) {
        srandom(seed); // libpri's Ri values
        stack.add_protocol_tail(nt);
        for (int k = 0; k < terminals_count; ++k) {
            terminals.push_back(std::make_unique<Terminal>(k, spread));
            terminals.back()->next_call_at = 300 + 40 * k;
        }
        nt->local_activate();
    }

    Figures run() {
        long long settled_at = -1;
        for (; time.now() < limit_ms; time.advance(step_ms)) {
            step();
            bool const done = std::all_of(terminals.begin(), terminals.end(),
                                          [](auto const& t) { return t->done(); });
            if (done && settled_at < 0)
                settled_at = time.now() + 3000; // for the last acknowledgements
            if (settled_at >= 0 && time.now() >= settled_at)
                break;
        }
        return judge();
    }

private:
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
            NetworkCall const& call = calls[due.cref];
            if (call.open && call.id == due.id)
                send(due.cref, due.type, call.terminal);
        }
        carry_down();
        for (auto& t : terminals)
            run_terminal(*t);
        check_teis();
    }

    // A command of the terminal (C/R 0) with P = 1.
    static bool is_poll(Bytes const& frame) {
        if (frame.size() < 3 || (frame[0] & 0x02))
            return false;
        return (frame[2] & 3) == 3 ? (frame[2] & 0x10) != 0 : frame.size() >= 4 && (frame[3] & 1);
    }

    static bool is_sabme(Bytes const& frame) {
        return frame.size() == 3 && (frame[2] & ~0x10) == 0x6F;
    }

    // The frames a terminal sent, each lost or given to our side.
    void carry_up(Terminal& t) {
        long long const now = time.now();
        for (; !t.peer.written.empty(); t.peer.written.pop_front()) {
            Bytes const& frame = t.peer.written.front();
            bool const link = frame.size() >= 3 && frame[0] >> 2 == 0 && frame[1] >> 1 != 127;
            if (link && frame[1] >> 1 != t.tei) { // a new link
                t.tei = frame[1] >> 1;
                t.last_heard = now;
                t.unheard = t.polls = 0;
            }
            if (frame.size() == 8 && frame[0] == 0xFC && frame[6] == 1) { // asks for a TEI
                t.ri = frame[4] | frame[5] << 8;
                t.tei = -1;
            }
            if (is_sabme(frame)) {
                ++t.resets;
                ++figures.sabme_up;
                // We answered each of its polls, and the bus lost every answer.
                if (now - t.last_heard >= gives_up_ms && t.unheard >= t.polls) {
                    t.gave_up.push_back(now);
                    ++figures.gave_up;
                    if (t.current)
                        t.calls.back().link_given_up = true;
                }
            }
            if (lose(rng))
                continue;
            t.polls += link && is_poll(frame);
            Packet p;
            p.reserve_head(0);
            for (unsigned char b : frame)
                p.put8(b);
            nt->receive(p);
            // Only an I frame carries a message: its call reference is octet 6.
            for (Bytes const& message : stack.messages)
                layer3(t, message, frame.size() > 6 ? frame[6] & 0x7F : -1);
            stack.messages.clear();
        }
    }

    // The frames our side sent: each terminal hears each frame, or loses it, on its own.
    void carry_down() {
        for (Bytes const& frame : stack.frames) {
            figures.sabme_down += is_sabme(frame);
            for (auto& t : terminals) {
                bool const for_it = frame[0] >> 2 == 0 && frame[1] >> 1 == t->tei;
                if (is_sabme(frame) && for_it)
                    ++t->resets;
                if (lose(rng)) {
                    t->unheard += for_it;
                    continue;
                }
                if (for_it) {
                    t->last_heard = time.now();
                    t->unheard = t->polls = 0;
                }
                // An identity remove of its TEI, or of every TEI, takes its TEI away.
                if (frame.size() == 8 && frame[0] == 0xFE && frame[6] == 6 &&
                    (frame[7] >> 1 == t->tei || frame[7] >> 1 == 127))
                    t->tei = -1;
                t->peer.inject(frame);
            }
        }
        stack.frames.clear();
    }

    // Our layer 3: answers a SETUP with CALL PROCEEDING, ALERTING and CONNECT, a DISCONNECT
    // with RELEASE and a RELEASE with RELEASE COMPLETE. `source` is the terminal whose frame
    // carried the message, `own_cref` the call reference in that frame.
    void layer3(Terminal& source, Bytes const& message, int own_cref) {
        if (message.size() < 4 || message[0] != 0x08 || message[1] != 0x01)
            return;
        int const type = message[3];
        source.delivered.emplace_back(own_cref, type);
        source.delivered_resets.push_back(source.resets);
        source.progress(time.now());
        if (message[2] & 0x80)
            return; // a call offered by the network: none here
        int const cref = message[2];
        NetworkCall& call = calls[cref];
        if (type == setup) {
            int const caller = caller_of(message);
            if (call.open && call.terminal == caller)
                return; // asked again: the call goes on
            figures.clashes += call.open;
            call.terminal = caller;
            call.id = ++call_ids;
            call.open = true;
            send(cref, call_proceeding, source.index);
            pending.push_back({time.now() + alert_ms, cref, call.id, alerting});
            pending.push_back({time.now() + answer_ms, cref, call.id, connect});
            return;
        }
        // Our layer 3 takes it for the call of another terminal, or for none.
        figures.up.misrouted += call.open && call.terminal != source.index;
        figures.up_stray += !call.open;
        if (type == disconnect)
            send(cref, release, source.index);
        if (type == release)
            send(cref, release_complete, source.index);
        if (type == release || type == release_complete)
            call.open = false;
    }

    // The terminal named by the calling number of a SETUP ("201" is terminal 0), -1 for none.
    static int caller_of(Bytes const& setup) {
        for (std::size_t at = 4; at + 1 < setup.size();) {
            if (setup[at] & 0x80) { // a single-octet element
                ++at;
                continue;
            }
            std::size_t const end = at + 2 + setup[at + 1];
            if (setup[at] == 0x6C && end <= setup.size())
                return setup[end - 1] - '1';
            at = end;
        }
        return -1;
    }

    // One message of our layer 3 for the terminal, numbered in its Display.
    void send(int cref, int type, int terminal) {
        std::string const number = std::to_string(sent_to.size());
        sent_to.push_back(terminal);
        Bytes message{0x08, 0x01, static_cast<unsigned char>(cref | 0x80),
                      static_cast<unsigned char>(type)};
        if (type == call_proceeding)
            message.insert(message.end(), {0x18, 0x01, 0x89}); // B1, exclusive
        if (type == release || type == release_complete)
            message.insert(message.end(), {0x08, 0x02, 0x80, 0x90}); // normal clearing
        message.push_back(0x28);
        message.push_back(static_cast<unsigned char>(number.size()));
        message.insert(message.end(), number.begin(), number.end());
        send_down(stack, message);
    }

    // The terminal's library takes the frames it heard and runs its due timers; the terminal
    // places its calls and hangs each up once answered.
    void run_terminal(Terminal& t) {
        t.peer.service();
        long long const now = time.now();
        for (Dumped const& m : t.dump.read(t.peer.log)) {
            if (m.sent) {
                t.sent.emplace_back(m.cref, m.type);
                t.sent_at.push_back(now);
            } else if (m.number >= 0) {
                t.received.emplace_back(m.number, t.resets);
                t.progress(now);
            }
        }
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
        call.last_progress = now;
        t.calls.push_back(call);
        std::string from = "20" + std::to_string(t.index + 1);
        char to[] = "100";
        pri_call(t.peer.pri, t.current, PRI_TRANS_CAP_SPEECH, 1, 1, 0, &from[0], PRI_UNKNOWN,
                 nullptr, PRES_ALLOWED_USER_NUMBER_NOT_SCREENED, to, PRI_UNKNOWN, PRI_LAYER_1_ALAW);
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
        for (auto& t : terminals) {
            for (Call& call : t->calls) {
                if (!call.ended)
                    call.stall = std::max(call.stall, now - call.last_progress);
                long long& longest =
                    call.link_given_up ? figures.given_up_stall_ms : figures.longest_stall_ms;
                longest = std::max(longest, call.stall);
                if (!call.ended)
                    ++figures.hung;
                else if (call.answered && call.hung_up)
                    ++figures.completed;
                else if (call.cause != 0)
                    ++figures.cleared;
            }
            figures.hung += calls_per_terminal - static_cast<int>(t->calls.size());
            judge_up(*t);
            judge_down(*t);
        }
        judge_routes();
        return figures;
    }

    // Each message the terminal handed to its data link reaches our layer 3 once, in order.
    void judge_up(Terminal const& t) {
        figures.up.sent += static_cast<int>(t.sent.size());
        std::vector<bool> matched(t.sent.size(), false);
        std::map<std::pair<int, int>, int> resets_at; // of the last delivery of each message
        int last = -1;
        for (std::size_t d = 0; d < t.delivered.size(); ++d) {
            std::size_t index = 0;
            while (index < t.sent.size() && (matched[index] || t.sent[index] != t.delivered[d]))
                ++index;
            int const resets = t.delivered_resets[d];
            auto const before = resets_at.find(t.delivered[d]);
            bool const reset = before != resets_at.end() && before->second != resets;
            resets_at[t.delivered[d]] = resets;
            if (index == t.sent.size()) {
                ++figures.up.duplicated;
                figures.up.after_reset += reset;
                continue;
            }
            matched[index] = true;
            figures.up.out_of_order += static_cast<int>(index) < last;
            last = std::max(last, static_cast<int>(index));
        }
        for (std::size_t index = 0; index < t.sent.size(); ++index) {
            if (matched[index])
                continue;
            ++figures.up.lost;
            figures.up_given_up +=
                std::any_of(t.gave_up.begin(), t.gave_up.end(),
                            [&](long long at) { return at >= t.sent_at[index]; });
        }
    }

    // Each of our messages meant for the terminal reaches its layer 3 once, in order.
    void judge_down(Terminal const& t) {
        std::map<int, int> first_resets;
        int last = -1;
        for (auto const& [number, resets] : t.received) {
            if (sent_to[static_cast<std::size_t>(number)] != t.index)
                continue;
            auto const seen = first_resets.find(number);
            if (seen != first_resets.end()) {
                ++figures.down.duplicated;
                figures.down.after_reset += seen->second != resets;
                continue;
            }
            first_resets[number] = resets;
            figures.down.out_of_order += number < last;
            last = std::max(last, number);
        }
    }

    // Each of our messages reaches its own terminal, else another one (misrouted) or none
    // (lost).
    void judge_routes() {
        figures.down.sent = static_cast<int>(sent_to.size());
        for (std::size_t n = 0; n < sent_to.size(); ++n) {
            bool mine = false;
            bool other = false;
            for (auto const& t : terminals)
                for (auto const& received : t->received)
                    if (received.first == static_cast<int>(n))
                        (t->index == sent_to[n] ? mine : other) = true;
            figures.down.misrouted += other;
            figures.down.lost += !mine && !other;
        }
    }

    VirtualTime time;
    CapturedStreams streams;
    std::mt19937 rng;
    std::bernoulli_distribution lose;
    BusStack stack;
    LAPD_NT* nt;
    std::vector<std::unique_ptr<Terminal>> terminals;
    std::vector<int> sent_to; // the terminal each of our messages is meant for
    std::map<int, NetworkCall> calls;
    std::vector<Pending> pending;
    int call_ids = 0;
    bool tei_twice_before = false;
    Figures figures;
};

std::string describe(Direction const& d) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "%d sent, %d lost, %d duplicated (%d after a link reset), %d misrouted, "
                  "%d out of order",
                  d.sent, d.lost, d.duplicated, d.after_reset, d.misrouted, d.out_of_order);
    return text;
}

std::string describe(Figures const& f) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "%d calls: %d completed, %d cleared, %d hung; longest stall %.1f s; %.1f s "
                  "virtual\n"
                  "  links: TEI held twice %d times; SABME %d down, %d up; a terminal gave its "
                  "link up %d times (longest stall then %.1f s)\n"
                  "  down: %s\n"
                  "  up:   %s; %d of them lost as a terminal gave its link up; %d for no open "
                  "call; %d call reference clashes",
                  f.calls, f.completed, f.cleared, f.hung, f.longest_stall_ms / 1000.0,
                  f.ran_ms / 1000.0, f.tei_twice, f.sabme_down, f.sabme_up, f.gave_up,
                  f.given_up_stall_ms / 1000.0, describe(f.down).c_str(), describe(f.up).c_str(),
                  f.up_given_up, f.up_stray, f.clashes);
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

struct Case {
    char const* name;
    double loss;
    bool spread; // call references that no two terminals share
    std::vector<unsigned> seeds;
};

void PrintTo(Case const& c, std::ostream* os) {
    *os << c.name;
}

class LossyBriBus : public ::testing::TestWithParam<Case> {};

TEST_P(LossyBriBus, EveryMessageArrivesOnceAndEveryCallEnds) {
    Case const& c = GetParam();
    for (unsigned seed : c.seeds) {
        Figures const f = LossyBus(c.loss, seed, c.spread).run();
        std::string const figures = describe(f);
        std::printf("%s, seed %u: %s\n", c.name, seed, figures.c_str());
        std::fflush(stdout);
        SCOPED_TRACE("seed " + std::to_string(seed));

        EXPECT_EQ(0, f.hung);
        // A terminal that gave its link up leaves a lost message to its Q.931 timers.
        EXPECT_LT(f.longest_stall_ms, stall_limit_ms);
        EXPECT_EQ(f.calls, f.completed + f.cleared);
        if (c.loss == 0)
            EXPECT_EQ(f.calls, f.completed);
        EXPECT_EQ(0, f.clashes);
        EXPECT_EQ(0, f.tei_twice);
        // A terminal that hears nothing from us for N200 × T200 while the bus loses every
        // frame between us resets its link and drops what it had not sent: only so may one of
        // its messages be lost.
        EXPECT_EQ(f.up_given_up, f.up.lost);
        EXPECT_EQ(0, f.down.lost);
        for (Direction const* d : {&f.down, &f.up}) {
            EXPECT_EQ(0, d->misrouted);
            EXPECT_EQ(0, d->out_of_order);
            // A message left unacknowledged when its link resets is sent again, and may so
            // arrive twice; no other duplicate.
            EXPECT_EQ(d->after_reset, d->duplicated);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    , LossyBriBus,
    ::testing::Values(Case{"NoLoss", 0.0, false, {1}},
                      Case{"Loss3", 0.03, false, {1, 2, 3, 4, 5, 6, 7, 8}},
                      Case{"Loss5", 0.05, false, {1, 2, 3, 4, 5, 6, 7, 8}},
                      Case{"NoLossSpreadNumbers", 0.0, true, {1}},
                      Case{"Loss3SpreadNumbers", 0.03, true, {1, 2, 3, 4, 5, 6, 7, 8}},
                      Case{"Loss5SpreadNumbers", 0.05, true, {1, 2, 3, 4, 5, 6, 7, 8}}),
    [](auto const& info) { return std::string(info.param.name); });

#else

TEST(LossyBriBus, NeedsLibpri) {
    GTEST_SKIP() << "libpri is not installed";
}

#endif

} // namespace
