// The network side of a basic-rate bus, simplified: the TEI manager of the bus with one small
// data link per assigned TEI. A link counts as up once its TEI is assigned; every I frame it
// sends carries P = 1 and waits for the terminal's answer, an idle terminal is polled every
// 10 seconds, and a terminal that stops answering loses its TEI. Call offers (SETUP) go to
// every terminal as a broadcast; other layer-3 messages go to the terminal that holds the call.
#pragma once

#include "core/Timer.h"
#include "net/Protocol.h"
#include "signalling/CallTable.h"
#include "signalling/CleanQueue.h"

#include <array>
#include <cstddef>
#include <iosfwd>

namespace ISDN {

class LAPD_NT;

// The data link towards one terminal of the bus.
//
// Frames sent and not yet acknowledged wait in the ack queue; while it holds any, the
// supervision timer is the answer wait (mode 2), and each expiry sends them again. Messages
// for a busy terminal, beyond the send window or with no buffer to frame them wait in the out
// queue. Every I frame asks for an answer (P = 1), so an answer with F = 1 shows lost frames
// only when it answers our own enquiry, the RR poll sent when a wait ran out. When the link
// ends, what both queues still hold goes back to the manager, to wait for the terminal.
class LAPD_NT_user {
public:
    // Q.921 Figure B.2: T200, T201 (check answer window), T203; N200; k.
    static constexpr unsigned answer_ms = 1000;
    static constexpr unsigned check_ms = 2000;
    static constexpr unsigned idle_ms = 10000;
    static constexpr int n200 = 3;
    static constexpr unsigned window = 7;
    static constexpr unsigned short no_reference = 0xFFFF;

    LAPD_NT_user() = default;
    LAPD_NT_user(LAPD_NT_user const&) = delete;
    LAPD_NT_user& operator=(LAPD_NT_user const&) = delete;
    ~LAPD_NT_user();

    void set_lapd(LAPD_NT* lapd) { owner = lapd; }
    void set_log(unsigned log) { log_ = log; }
    unsigned char get_Tei() const { return tei; }
    void set_Tei(unsigned char value) { tei = value; }
    bool is_assigned() const { return mode != 0; }
    // The TEI awaits the terminal's answer to a check.
    bool is_check() const { return check; }
    // The answer window (T201) of the last check request to the TEI runs: the request went out
    // less than T201 ago.
    bool in_check_window() const { return window_open && check_timer.is_running(); }
    int get_mode() const { return mode; }
    unsigned short get_ri() const { return ri; }

    // How an answer to an identity check counts: Q.921 has a terminal choose a new Ri for each
    // answer, so two answers with different Ri are two terminals only within one window.
    enum class CheckAnswer {
        counted,  // the first answer in the window
        repeated, // the same Ri again in the window
        second,   // another Ri in the window: a second terminal holds the TEI
        late,     // no window open: the check it answers is over
    };
    CheckAnswer check_answered(unsigned short answer_ri);
    // A terminal took the TEI by answering the check whose window has `window_ms` left: its
    // answer counts as the first of that window.
    void adopted_by_answer(unsigned short answer_ri, unsigned window_ms);

    void assign();
    // Assigns the TEI of a terminal heard on it unassigned. Its link runs on with the numbers
    // of before, so nothing goes to it, and its answers acknowledge nothing, until it takes
    // our SABME (its UA) or resets the link itself.
    void adopt();
    void unassign();
    // `asked` tells whether the check's request to every terminal went out.
    void checking(bool asked);
    // `first` marks the frame that made the manager adopt the terminal: it belongs to the link
    // that the SABME of the adoption ends, so its sequence numbers are not looked at and any
    // answer it asks for is numbered as the new link starts.
    void receive(Packet& rest, bool cr, bool first = false);
    // Sends one layer-3 message to the terminal, or holds it while the terminal is busy or the
    // window is full; false when the user holds no TEI.
    bool message(Packet& msg);
    // Whether a message of the call is still on the link, held or unacknowledged; `flag` is that
    // of the reference as the message carries it.
    bool holds(unsigned char value, bool flag) const;
    // The call reference of the terminal's last message that the routing table does not
    // follow (global, dummy or longer than one octet), as a key of its length and first octet.
    unsigned short get_call_reference() const { return call_reference; }
    void set_call_reference(unsigned short key) { call_reference = key; }
    void PutHeader(std::ostream& os) const;
    // What must hold between frames whatever came in: queues only while a TEI is held, no
    // more frames out than the window, all of them between the acknowledgement mark and V(S)
    // and a wait running for their answer; none while an adopted terminal has yet to take the
    // new link.
    bool consistent() const;

private:
    bool tx_S(unsigned char code, bool pf, bool command);
    void tx_U(unsigned char code, bool pf, bool command);
    void send_frame(Packet& frame);
    bool send_I(Packet const& msg);
    void send_held();
    bool enquire();
    void reset_sequence();
    void on_check_timer();
    void give_up();
    void hand_back();
    void log(char const* text) const;

    void on_SABME(bool p);
    void on_UA();
    void on_DISC(bool p);
    void on_I(Packet& info, unsigned char ns, unsigned char nr, bool p, bool first);
    void on_RR(unsigned char nr, bool pf, bool cr, bool first);
    void on_RNR(unsigned char nr, bool pf, bool cr, bool first);
    void on_REJ(unsigned char nr, bool pf, bool cr, bool first);
    bool ack_queue(unsigned char n);
    bool acknowledge(unsigned char nr, bool first, bool& released);
    bool answers_enquiry(bool pf, bool cr);
    bool retransmit();
    unsigned send_queue_again(bool renumber, unsigned count);
    void resend_lost();
    void set_busy();
    void set_unbusy();
    void wait_for_answer(bool afresh);
    void supervise(unsigned ms);
    void on_timer();

    bool check = false;               // no answer yet in the window
    bool answered = false;            // an answer, with `ri`, counted in the window
    unsigned char check_requests = 0; // check requests that went out, unanswered
    bool window_open = false;         // the check timer runs the window of a request that went out
    bool heard_in_check = false;      // a frame came from the terminal while its check ran
    bool enquired = false;            // our enquiry awaits its answer
    bool heard = false;               // a command came from the terminal since the wait ran out
    bool establishing = false;        // adopted: our SABME awaits the terminal's UA
    unsigned char enquiry_vs = 0; // V(S) when the enquiry went: frames below it were sent before
    unsigned char nr_sent = 0;    // the N(R) of our latest frame that carried one
    LAPD_NT* owner = nullptr;
    unsigned char vr = 0;
    unsigned char va = 0;
    unsigned char vs = 0;
    unsigned char tei = 0;
    int mode = 0;
    Timer supervision;
    Timer check_timer;
    int counter = 0;
    unsigned short call_reference = no_reference;
    bool busy = false;
    unsigned log_ = 0;
    CleanQueue<Packet, 135> out_queue;
    CleanQueue<Packet, 7> ack_queue_;
    unsigned short ri = 0;
};

// The TEI manager of one basic-rate bus, lowest layer of its stack. It keeps the TEIs and the
// links; where each layer-3 message goes is the table of the bus's calls to say.
class LAPD_NT : public Protocol, private CallTable::Links {
public:
    static constexpr unsigned users_count = 8;
    static constexpr unsigned check_period_ms = 60000;

    LAPD_NT();
    ~LAPD_NT() override;

    void set_log(unsigned log);
    void PutHeader(std::ostream& os) const;

    void local_prepare_head(Packet& p) override;
    void local_prepare_tail(Packet& p) override;
    void local_activate() override;
    void local_deactivate() override;
    void message(Packet& msg) override;
    void receive(Packet& frame) override;

    void send_to_layer3(Packet& p) { on_message(p); }
    void send_to_layer1(Packet& p) { transmit(p); }
    // A terminal's message on its way up: it follows its call through the routing table.
    void message_up(LAPD_NT_user& from, Packet& info);
    // A message the link of a terminal that went away had not delivered, `header` octets into
    // the packet: it waits for the terminal to come back.
    void take_back(LAPD_NT_user& from, Packet const& msg, unsigned header);
    // The link ended, after handing back what it held.
    void link_ended(LAPD_NT_user& from);
    // False when the frame could not be built for want of a buffer.
    bool tx_identity(unsigned short ri, int ai, unsigned char type);
    // Asks the terminal on the TEI alone to answer the check; false when the request could not
    // go out. Its window keeps a check of every TEI back though the TEI is freed meanwhile.
    bool ask_check(unsigned char tei);
    LAPD_NT_user* find_Tei(unsigned char tei);
    LAPD_NT_user* find_free_Tei(unsigned char tei);
    // Checks every TEI, or joins the check that runs: one check at a time, or a terminal's
    // answers to two requests would count as two terminals.
    void check_all_Tei();
    void on_tei_procedure(Packet& info);
    // A user gave its TEI up because the terminal stopped answering or broke the link's rules:
    // the terminal may still use it.
    void gave_up(unsigned char tei);

    // The calls the slot holds on the bus, and the messages kept for terminals away.
    unsigned open_calls() const { return calls.size(); }
    unsigned kept_messages() const { return calls.kept(); }
    unsigned kept_messages(unsigned char tei) const { return calls.kept(tei); }
    unsigned kept_blocks() const { return calls.kept_blocks(); }
    // The table of the bus's calls, as `CallTable::describe` gives it.
    void describe_calls(std::ostream& os) const { calls.describe(os); }
    // The links' and the routing table's invariants: no TEI held twice, and the table's own.
    bool consistent() const;

    LAPD_NT_user const& user(unsigned index) const { return users[index]; }

private:
    // The frame of a TEI management message; false when no buffer is left for it.
    bool identity_frame(Packet& frame, unsigned short ri, int ai, unsigned char type);
    // Removes the TEI, or every TEI for 127, with the calls on it.
    void remove_twice(int ai);
    // A check request, to every TEI or to one, held or not by now, went out less than its
    // window (T201) ago, or a TEI still awaits its answer.
    bool check_runs() const;
    // The window of the check's request ends: the timer marks it, nothing is due.
    void on_check_window() {}
    LAPD_NT_user const* find_Tei(unsigned char tei) const;

    bool on_bus(unsigned char tei) const override { return find_Tei(tei) != nullptr; }
    bool holds(unsigned char tei, unsigned char value, bool flag) const override;
    void deliver(std::vector<CallTable::Delivery>& messages) override;
    void offer(Packet const& msg);
    void to_slot(Packet& msg) override { send_to_layer3(msg); }

    Timer timer;
    Timer check_window;         // the window of the last check request to every TEI that went out
    unsigned check_sent_at = 0; // when that request went out, on the millisecond clock
    Timer request_window;       // the window of the last check request to one TEI that went out
    LAPD_NT_user users[users_count];
    unsigned log_ = 0;
    CallTable calls;
    // By TEI, when it was given up, in the order of give-ups; 0 for one not given up.
    std::array<unsigned long, 128> given_up{};
    unsigned long give_ups = 0;
    // By TEI, whether our side removed it, its calls ended with it, since it last went to a
    // terminal.
    std::array<bool, 128> removed{};
};

} // namespace ISDN
