// The network side of a basic-rate bus, simplified: the TEI manager of the bus with one small
// data link per assigned TEI. A link counts as up once its TEI is assigned; every I frame it
// sends carries P = 1 and waits for the terminal's answer, an idle terminal is polled every
// 10 seconds, and a terminal that stops answering loses its TEI. Call offers (SETUP) go to
// every terminal as a broadcast; other layer-3 messages go to the terminal that holds the call.
#pragma once

#include "core/Timer.h"
#include "net/Protocol.h"
#include "signalling/CleanQueue.h"

#include <iosfwd>

namespace ISDN {

class LAPD_NT;

// The data link towards one terminal of the bus.
//
// Frames sent and not yet acknowledged wait in the ack queue; while it holds any, the
// supervision timer is the answer wait (mode 2), and each expiry sends them again. Messages
// for a busy terminal, or beyond the send window, wait in the out queue. The routing table
// keeps the terminal's open calls: a call it starts with a value another terminal's open call
// already uses toward the slot gets a free value there, so the slot can tell the calls apart.
class LAPD_NT_user {
public:
    // Q.921 Figure B.2: T200, T201 (check answer window), T203; N200; k.
    static constexpr unsigned answer_ms = 1000;
    static constexpr unsigned check_ms = 2000;
    static constexpr unsigned idle_ms = 10000;
    static constexpr int n200 = 3;
    static constexpr unsigned window = 7;
    // The calls a terminal can hold at once in the routing table: two B channels and a few
    // calls waiting or on hold.
    static constexpr unsigned call_slots = 8;

    LAPD_NT_user() = default;
    LAPD_NT_user(LAPD_NT_user const&) = delete;
    LAPD_NT_user& operator=(LAPD_NT_user const&) = delete;
    ~LAPD_NT_user();

    void set_lapd(LAPD_NT* lapd) { owner = lapd; }
    void set_log(unsigned log) { log_ = log; }
    unsigned char get_Tei() const { return tei; }
    void set_Tei(unsigned char value) { tei = value; }
    bool is_assigned() const { return mode != 0; }
    bool is_check() const { return check; }
    int get_mode() const { return mode; }
    unsigned short get_ri() const { return ri; }
    void set_ri(unsigned short value) { ri = value; }

    void assign();
    void unassign();
    void checking();
    // `first` marks the frame that made the manager adopt the terminal: it belongs to the link
    // that the SABME of the adoption ends, so its sequence numbers are not looked at and any
    // answer it asks for is numbered as the new link starts.
    void receive(Packet& rest, bool cr, bool first = false);
    // Takes the message when it belongs to this terminal's calls: those of the routing table
    // when `routed`, else the last call reference heard from it.
    bool message(Packet& msg, bool routed);
    // Whether one of the terminal's own calls goes to the slot with this value.
    bool uses_slot_value(unsigned char value) const;
    void PutHeader(std::ostream& os) const;

private:
    // One open call. The terminal's calls carry flag 0 up from it, the slot's calls flag 1.
    struct Call {
        unsigned char value;      // as the terminal numbers it
        unsigned char slot_value; // as the slot sees it
        bool terminals;           // started by the terminal
    };

    void tx_S(unsigned char code, bool pf, bool command);
    void tx_U(unsigned char code, bool pf, bool command);
    void send_frame(Packet& frame);
    void send_I(Packet& msg);
    void send_held();
    void reset_sequence();
    void on_check_timer();
    void log(char const* text) const;

    void on_SABME(bool p);
    void on_DISC(bool p);
    void on_I(Packet& info, unsigned char ns, unsigned char nr, bool p, bool first);
    void on_RR(unsigned char nr, bool pf, bool cr, bool first);
    void on_RNR(unsigned char nr, bool pf, bool cr, bool first);
    void on_REJ(unsigned char nr, bool pf, bool cr, bool first);
    bool ack_queue(unsigned char n);
    bool acknowledge(unsigned char nr, bool first, bool& released);
    void retransmit();
    void send_queue_again(bool renumber);
    void resend_lost();
    void set_busy();
    void set_unbusy();
    void wait_for_answer(bool afresh);
    void supervise(unsigned ms);
    void on_timer();

    bool call_up(Packet& info);
    bool write_value(Packet& msg, unsigned char value);
    Call const* find_call(unsigned char Call::*field, unsigned char value, bool terminals) const;
    Call const& open_call(unsigned char value, unsigned char slot_value, bool terminals);
    void end_call(Call const* call);

    bool check = false;
    bool check_repeated = false; // the check request went a second time
    bool resent = false;         // the unacknowledged frames went again since the last progress
    LAPD_NT* owner = nullptr;
    unsigned char vr = 0;
    unsigned char va = 0;
    unsigned char vs = 0;
    unsigned char tei = 0;
    int mode = 0;
    Timer supervision;
    Timer check_timer;
    int counter = 0;
    unsigned char call_reference = 0;
    bool busy = false;
    unsigned log_ = 0;
    CleanQueue<Packet, 135> out_queue;
    CleanQueue<Packet, 7> ack_queue_;
    unsigned short ri = 0;
    Call calls[call_slots] = {};
    unsigned call_count = 0; // entries of calls in use, oldest first
};

// The TEI manager of one basic-rate bus, lowest layer of its stack.
class LAPD_NT : public Protocol {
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
    void tx_identity(unsigned short ri, int ai, unsigned char type);
    LAPD_NT_user* find_Tei(unsigned char tei);
    LAPD_NT_user* find_free_Tei(unsigned char tei);
    void check_all_Tei();
    void on_tei_procedure(Packet& info);

    // The value the slot sees for a call a terminal starts with `value`: the value itself, or
    // the lowest one free when another open call already goes to the slot with it.
    unsigned char slot_value_for(unsigned char value) const;

    LAPD_NT_user const& user(unsigned index) const { return users[index]; }

private:
    void remove_twice(int ai);

    Timer timer;
    LAPD_NT_user users[users_count];
    unsigned log_ = 0;
};

} // namespace ISDN
