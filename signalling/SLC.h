// SS7 level 2: signalling link control with the basic error correction of Q.703.
//
// A signal unit on the channel reads BSN|BIB, FSN|FIB, LI, then nothing (FISU), one status
// octet (LSSU) or SIO and SIF (MSU); the channel adds flags and check bits. The link aligns by
// exchanging LSSUs (SIO, then SIN or SIE and proving for T4) and then carries MSUs. An MSU
// handed down waits in the transmission buffer `tb` for its FSN; once sent it stays in the
// retransmission buffer `rtb`, indexed by FSN, until a BSN from the far end acknowledges it.
// A far end that inverts its BIB asks for every unacknowledged MSU again, oldest first.
// One timer serves the state in force: T2, T3, T4 and T1 while aligning, T7 in service.
#pragma once

#include "core/Timer.h"
#include "hardware/HDLC.h"
#include "net/Protocol.h"
#include "signalling/CleanQueue.h"
#include "signalling/Cyclic.h"

#include <cstdint>
#include <iosfwd>

namespace SS7 {

class SLC : public Protocol, public HDLC::Notify {
public:
    using Seq = Cyclic<unsigned, 127>;

    // LSSU status field (Q.703 11.1.2); a received octet is carried as it came.
    enum Indication : unsigned char { SIO = 0, SIN = 1, SIE = 2, SIOS = 3 };

    class State {
    public:
        enum type : std::uint32_t { idle, not_aligned, aligned, proving, aligned_ready, worked };

        explicit State(type id) : id(id) {}
        virtual ~State() = default;
        virtual void on_enter(SLC& link) = 0;
        virtual void on_leave(SLC& link) = 0;
        virtual void fisu(SLC& link) = 0;
        virtual void lssu(SLC& link, Indication status) = 0;
        virtual void msu(SLC& link, Packet& p) = 0;
        virtual void message(SLC& link, Packet& p) = 0;
        virtual type get_state_id() const = 0;

        type const id;
    };

    // Hands each event to the link's handler for the most specific state type.
    template <int N, class Base = State>
    class TState : public Base {
    public:
        TState() : Base(static_cast<State::type>(N)) {}
        void on_enter(SLC& link) override { link.on_enter(*this); }
        void on_leave(SLC& link) override { link.on_leave(*this); }
        void fisu(SLC& link) override { link.fisu(*this); }
        void lssu(SLC& link, Indication status) override { link.lssu(*this, status); }
        void msu(SLC& link, Packet& p) override { link.msu(*this, p); }
        void message(SLC& link, Packet& p) override { link.message(*this, p); }
        State::type get_state_id() const override { return static_cast<State::type>(N); }

    protected:
        explicit TState(State::type id) : Base(id) {}
    };

    struct TimerVal {
        unsigned int ms;
        void (SLC::*handler)(Timer*);
    };
    // Q.703 Table 7, the values of this network.
    static TimerVal const T1, T2, T3, T4n, T4e, T5, T6, T7;

    struct Trace {
        bool state = false;
        bool raw_receive = false;
        bool raw_transmit = false;
        bool mtp_transmit = false;
        bool mtp_receive = false;
        bool mtp_activate = false;
        bool timers = false;
        bool msu_processing = false;
    };

    // Never reset: a return to idle keeps them.
    struct Statistics {
        unsigned int suTx = 0;
        unsigned int suRx = 0;
        unsigned int octetsTx = 0;
        unsigned int octetsRx = 0;
        unsigned int tbOverflows = 0;
        unsigned int rtbSize = 0;
        unsigned int retransmissions = 0;
        unsigned int nacks = 0;
    };

    // Prints the sequence fields of the last received unit.
    struct DumpPtr {
        explicit DumpPtr(SLC const* link) : link(link) {}
        SLC const* link;
    };

    // New MSUs wait only while fewer than this stand in `tb`; with the 127 a retransmission
    // puts in front of them, `tb` never overflows.
    static constexpr unsigned int tbLimit = 200;

    SLC();
    ~SLC() override;

    void hdlc(GenericHDLC* channel) { this->channel = channel; }
    void set_linkno(unsigned int n) { linkno = n; }
    void set_slc(unsigned int n) { slc = n; }
    void set_dpc(unsigned int n) { dpc = n; }
    void set_opc(unsigned int n) { opc = n; }
    void set_emergency(bool on) { emergency = on; }

    // The trunk alarm: a failing trunk takes the link out of service; nothing restarts it.
    void OnTrunkHardStatus(bool ok);

    Statistics const& statistics() const;
    State::type get_state_id() const { return state->get_state_id(); }
    unsigned int get_bsn() const { return bsnt; }
    bool CoutCongestion();
    // One MSU straight to the channel with the current sequence numbers, past both buffers;
    // nothing in the daemon sends this way.
    void send_msu(Packet& p);

    void PutHeader(std::ostream& os) const;
    void PutShortInfo(std::ostream& os) const;

    bool compare_name(Protocol_name const& other) const override { return name_.compare(other); }
    Protocol_name const& name() const override { return name_; }
    void local_prepare_head(Packet& p) override;
    void local_prepare_tail(Packet&) override {}
    void local_activate() override;
    void local_deactivate() override;
    void message(Packet& p) override;
    void receive(Packet& p) override;
    void protocol_info(std::ostream& os) const override;

    void on_hdlc_receive(Packet& p) override;
    void on_hdlc_error(HDLC::Notify::Cause::Type cause) override;
    void on_hdlc_ready() override;

    Trace trace;

private:
    template <int, class>
    friend class TState;
    friend std::ostream& operator<<(std::ostream& os, DumpPtr const& dump);

    using Idle = TState<State::idle>;
    using NotAligned = TState<State::not_aligned>;
    using Aligned = TState<State::aligned>;
    using Proving = TState<State::proving>;
    using AlignedReady = TState<State::aligned_ready, Proving>;
    using Worked = TState<State::worked>;

    // State handlers; overload resolution picks the most specific one.
    void on_enter(State&) {}
    void on_enter(Idle&);
    void on_enter(NotAligned&);
    void on_enter(Aligned&);
    void on_enter(Proving&);
    void on_enter(AlignedReady&);
    void on_enter(Worked&);
    void on_leave(State&);
    void on_leave(Idle&) {}
    void fisu(State&) {}
    void fisu(Proving&);
    void fisu(Worked&);
    void lssu(State&, Indication) {}
    void lssu(Idle&, Indication status);
    void lssu(NotAligned&, Indication status);
    void lssu(Aligned&, Indication status);
    void lssu(Proving&, Indication status);
    void lssu(Worked&, Indication status);
    void msu(State&, Packet&) {}
    void msu(Proving&, Packet&);
    void msu(Worked&, Packet& p);
    void message(State&, Packet&) {}
    void message(Worked&, Packet& p);

    void on_T1(Timer*);
    void on_T2(Timer*);
    void on_T3(Timer*);
    void on_T4(Timer*);
    void on_T5(Timer*) {}
    void on_T6(Timer*) {}
    void on_T7(Timer*);
    void expired(char const* line, State& next);

    void next_state(State& s);
    void set(TimerVal const& t);
    void reset();
    void clear_rtb();
    void make_expected();
    void start_alignment(Indication status);

    void sio() { lssu(SIO); }
    void sin() { lssu(SIN); }
    void sie() { lssu(SIE); }
    void sios() { lssu(SIOS); }
    void lssu(Indication status);
    void fisu();
    bool send(Packet const& content);

    void put_to_tb(Packet& p);
    void process_tb();
    // False when the check took the link out of service.
    bool process_bsnr();
    void ack();
    void nack();
    void retransmit();

    bool in_service() const { return state == &st_worked; }

    Seq bsnr, fsnr;
    bool bibr = false, fibr = false;
    unsigned int li = 0;
    Seq bsnt;
    bool bibt = true;
    Seq fsnt;
    bool fibt = true;
    Seq fsnx;
    bool bibx = false, fibx = false;
    bool nack_pending = false, bsn_error = false, fib_error = false;
    Packet rtb[128];
    Seq rtb_first, rtb_last;
    int rtb_count = 0;
    CleanQueue<Packet, tbLimit + 127> tb;
    unsigned int linkno = 0;
    Timer timer;
    Idle st_idle;
    NotAligned st_not_aligned;
    Aligned st_aligned;
    Proving st_proving;
    AlignedReady st_aligned_ready;
    Worked st_worked;
    State* state = &st_idle;
    bool emergency = false;
    Protocol_name_str name_{"MTP/L2"};
    unsigned int congestion_time;
    unsigned int slc = 0, dpc = 0, opc = 0;
    mutable Statistics stat;
    GenericHDLC* channel = nullptr;
    // An LSSU the channel refused, sent again once it takes frames; each state sends its own.
    bool lssu_pending = false;
    Indication lssu_status = SIOS;
};

std::ostream& operator<<(std::ostream& os, SLC::State const& state);
std::ostream& operator<<(std::ostream& os, SLC::Indication status);
std::ostream& operator<<(std::ostream& os, SLC::DumpPtr const& dump);

} // namespace SS7
