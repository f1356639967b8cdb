// The Q.921 data link (LAPD) of one ISDN D channel, on the user or the network side.
//
// Layer-3 messages wait in the out queue (information fields only) until the window and the
// peer allow them out as I frames; each I frame sent stays in the ack queue until an N(R)
// acknowledges it, and a retransmission moves the unacknowledged ones back in front of the out
// queue. T200 (retransmission), T202 (TEI assignment) and T203 (idle supervision) share the one
// timer of the layer: starting one cancels the others' expiry, and the running flags say which
// one the layer believes armed.
#pragma once

#include "hardware/HDLC.h"
#include "messages/acp/ACP.h"
#include "net/Protocol.h"
#include "signalling/CleanQueue.h"
#include "signalling/Cyclic.h"

#include "core/Timer.h"

#include <iosfwd>
#include <string>

namespace ISDN {

struct Side {
    enum type { user = 0, network = 1 };
};
std::ostream& operator<<(std::ostream& os, Side::type side);

// Q.921 state names; "(unknown)" outside 0 to 7.
char const* statetext(unsigned char state);

// The text buffer every link decodes its frame dumps into.
extern char logbuf[1024];

using Seq = Cyclic<unsigned, 127>;

// Reads one octet without the write access that would copy a shared buffer.
inline unsigned char octet(Packet const& p, int i) {
    return p[i];
}

// A handle to the message with at least n octets of head room for a frame header: the message
// itself when it has them, else a copy in a buffer that has. Throws std::bad_alloc.
Packet with_head_room(Packet const& message, unsigned n);

// The Q.921 state variables; each status report copies them whole.
struct LAPDFullState {
    unsigned state = 3;
    int tei = 0;
    int sapi = 0;
    int peer_tei = 0;
    int peer_sapi = 0;
    int rc = 0;
    bool peer_busy = false;
    bool own_busy = false; // nothing sets it; cleared and reported only
    bool reject_exception = false;
    bool l3_initiated = false;
    bool establishable = true;
    bool queued_up = false;
    bool retr_rq = false;
    bool ack_rq = false;
    bool t200_running = false;
    bool t202_running = false;
    bool t203_running = false;
    Seq vs, va, vr;

    void out(std::ostream& os) const;
};
std::ostream& operator<<(std::ostream& os, LAPDFullState const& state);

class LAPD : public Protocol, private LAPDFullState, public HDLC::Notify {
public:
    struct FlowStatus {
        enum Type { normal = 0, congested = 1 };
    };

    // The owner hears when the out queue becomes congested and when it drains again.
    class Notify {
    public:
        virtual ~Notify() = default;
        virtual void OnLAPD_FlowStatusChange(LAPD* layer) = 0;
    };

    struct Stats {
        unsigned t200 = 0;
        unsigned t202 = 0;
        unsigned t203 = 0;
        unsigned errors = 0; // nothing counts it
        unsigned retrains = 0;
        unsigned out_overflows = 0;
        unsigned ack_overflows = 0;
        unsigned tx = 0;
        unsigned rx = 0;
        unsigned rejected = 0;
        unsigned bad_confirm = 0;

        void out(std::ostream& os) const;
    };

    // A failure report with a copy of the link's state at that moment.
    class Status : public Protocol_status_error, private LAPDFullState {
    public:
        Status(LAPD const* layer, std::string const& text);
        void out(std::ostream& os) const override;
        LAPDFullState const& state() const { return *this; }
    };

    // Q.921 Figure B.2 and 5.9: N200, N202, k, T200, T202, T203.
    static constexpr int n200 = 3;
    static constexpr int n202 = 3;
    static constexpr unsigned window = 7;
    static constexpr unsigned t200_ms = 1000;
    static constexpr unsigned t202_ms = 2000;
    static constexpr unsigned t203_ms = 10000;

    LAPD(Side::type side, unsigned log);
    ~LAPD() override;

    void set_side(Side::type side) { side_ = side; }
    void set_linkno(unsigned linkno) { linkno_ = linkno; }
    void set_log(unsigned log) { log_ = log; }
    void hdlc(GenericHDLC* channel) { hdlc_ = channel; }
    void BindNotify(Notify* notify) { notify_ = notify; }
    void change_to_bri() { bri_ = true; }
    // Automatic TEI assignment (user side in basic-rate mode only).
    void BeginTeiAssignProcedure();
    // One TEI management message (basic-rate mode only).
    void tx_identity(unsigned short ri, int ai, unsigned char type);

    FlowStatus::Type GetFlowStatus() const { return flow_; }
    // Fills info; true only when it differs from what the last call handed out.
    bool GetInfo(ACP::IsdnLinkInfo& info) const;
    Protocol::Status status() const;
    char const* state_text() const { return statetext(static_cast<unsigned char>(state)); }
    void show_stat() const;
    void PutHeader(std::ostream& os) const;

    Stats const& statistics() const { return stats; }
    LAPDFullState const& full_state() const { return *this; }
    unsigned out_queue_count() const { return out_queue.count(); }
    unsigned ack_queue_count() const { return ack_queue.count(); }

    Protocol_name const& name() const override { return name_; }
    void local_prepare_head(Packet& p) override;
    void local_prepare_tail(Packet& p) override;
    void local_activate() override;
    void local_deactivate() override;
    void message(Packet& p) override;
    void receive(Packet& p) override;

    void on_hdlc_receive(Packet& p) override { receive(p); }
    void on_hdlc_error(HDLC::Notify::Cause::Type) override {}
    void on_hdlc_ready() override { local_events(); }
    virtual void mdl_assign(unsigned char tei);
    virtual void on_mdl_assign() {}
    virtual void mdl_remove();
    virtual void on_error(unsigned code);

private:
    // Frame codes: S frames by their type, U frames by their modifier (Q.921 Table 5).
    enum Code {
        RR = 0,
        RNR = 1,
        REJ = 2,
        SABME = 0x6F,
        DISC = 0x43,
        UA = 0x63,
        DM = 0x0F,
        FRMR = 0x87,
        UI = 0x03,
    };

    void on_error(char const* text);
    void change_state(unsigned s);
    void change_flowstatus(FlowStatus::Type status);
    void release(std::string const& text, bool success = false);

    bool xmit(Packet& frame);
    bool tx_cmd_resp(int code, bool pf, bool command);
    bool tx_cmd(int code, bool pf) { return tx_cmd_resp(code, pf, true); }
    bool tx_response(int code, bool pf) { return tx_cmd_resp(code, pf, false); }
    bool tx_iframe(Packet& info, bool p);
    void dump(char const* what, Packet& frame, bool from_network);
    void lost_to_pool(char const* what);

    void local_events();
    void ack_queue_refreash();
    void queued_up_loop();
    void ack_pending();

    void clear_exception();
    void establish_dl();
    void nr_recovery();
    void nr_error();
    void retransmission(Seq nr);
    void tx_enquiry();
    void tx_enquiry_response();
    void discard_queue();
    bool in_range(Seq nr) const { return (va <= nr) <= vs; }

    void log_frame(char const* name, bool command) const;
    void log_frame(char const* name, bool command, bool pf) const;
    void on_SABME(bool command, bool p);
    void on_DISC(bool command, bool p);
    void on_UA(bool command, bool f);
    void on_DM(bool command, bool f);
    void on_FRMR(bool command, bool f);
    void on_RR(bool command, bool pf, Seq nr);
    void on_REJ(bool command, bool pf, Seq nr);
    void on_RNR(bool command, bool pf, Seq nr);
    void on_ICOM(Packet& info, bool p, Seq ns, Seq nr);
    void on_UI(Packet& info);

    void start_T200();
    void stop_T200();
    void start_T202();
    void stop_T202();
    void start_T203();
    void stop_T203();
    void on_T200();
    void on_T202(Timer*);
    void on_T203();

    Side::type side_;
    Stats stats;
    Notify* notify_ = nullptr;
    FlowStatus::Type flow_ = FlowStatus::normal;
    mutable ACP::IsdnLinkInfo last_info;
    unsigned linkno_ = 0;
    unsigned log_;
    bool bri_ = false;
    unsigned short ri = 0;
    Timer timer;
    CleanQueue<Packet, 135> out_queue;
    CleanQueue<Packet, 7> ack_queue;
    Protocol_name_str name_{"ISDN::LAPD"};
    GenericHDLC* hdlc_ = nullptr;
};

std::ostream& operator<<(std::ostream& os, LAPD::Stats const& stats);

} // namespace ISDN
