// libpri phones on our basic-rate network side, through a relay that loses frames, in virtual
// time, and the slot's layer 3 played from the messages alone: what the bus tests of calls
// offered to the phones share.
#pragma once

#ifdef HAVE_LIBPRI

#include "Q931.h"
#include "Q931Dump.h"
#include "VirtualTime.h"

#include "tests/signalling/LapdFixture.h"
#include "tests/signalling/PriPeer.h"

#include "signalling/LAPD_NT.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

struct q931_call;

namespace phone_bus {

constexpr unsigned step_ms = 5;
// libpri's N200 × T200: a phone that hears nothing for this long resets its link.
constexpr long long gives_up_ms = 3000;
// libpri's and our link's T203: a link silent this long is polled.
constexpr long long t203_ms = 10000;
constexpr long long t303_ms = 4000;
constexpr long long t305_ms = 30000;
constexpr long long t308_ms = 4000;
constexpr long long t322_ms = 4000;
// Our answer wait (T200): what one lost frame may put a phone's clearing off.
constexpr long long recovery_ms = ISDN::LAPD_NT_user::answer_ms;

// The slot's side of the stack: the frames our side sends down, the messages it hands up.
class SlotStack : public ProtocolsFamily {
public:
    void transmit(Packet& p) override { frames.emplace_back(p.data(), p.data() + p.length()); }
    void on_message(Packet& p) override { messages.emplace_back(p.data(), p.data() + p.length()); }
    std::vector<Bytes> frames;
    std::vector<Bytes> messages;
};

// One libpri phone on the bus: its frames, its call states as its own log tells them, its
// Q.931 messages as its dump tells them.
struct Phone {
    explicit Phone(int index);

    // The phone's last call state of the call reference, -1 for none.
    int state_of(int cref) const;
    // Its state of the call reference at that time, -1 before the first.
    int state_at(int cref, long long at) const;
    // No call of the phone is left out of the Null state.
    bool idle() const;
    // Frames of its own or meant for it that the relay lost from `from` to `to`.
    int lost_between(long long from, long long to) const;

    PriPeer peer;
    int index;
    long long plugged_at = 0;
    long long left_at = -1; // taken off the bus
    DumpReader dump;
    std::size_t events_seen = 0;
    int tei = -1;                 // of its last link frame
    int ri = -1;                  // of its last identity request
    int requests = 0;             // identity requests
    long long first_request = -1; // time of its first identity request
    long long tei_at = -1;        // time of its first link frame
    std::vector<long long> lost;
    // Since it last heard a frame of ours on its link: our frames for it that the relay lost,
    // its polls that reached us.
    long long last_heard = 0;
    int unheard = 0;
    int polls = 0;
    // When it reset its link because the relay lost every frame between us for N200 × T200: it
    // drops the messages it had not sent (Q.921 5.5.3), and libpri's own timer ends the call.
    std::vector<long long> gave_up;
    // (time, state) by call reference as libpri numbers it, the flag in bit 15.
    std::map<int, std::vector<std::pair<long long, int>>> states;
    int hanging_up = -1; // the call its library is hanging up
    struct Logged {
        long long at;
        Dumped message;
    };
    std::vector<Logged> received;
    std::vector<Logged> sent;
    // Its frames, and ours on its TEI or the broadcast one, each with whether the relay lost it.
    struct Frame {
        long long at;
        Bytes bytes;
        bool lost;
    };
    std::vector<Frame> up;
    std::vector<Frame> down;
};

// Our side and the phones on one bus in virtual time. Each frame is lost, or carried, for
// each phone and direction on its own; the relay keeps the times of the frames lost per phone.
class Bus {
public:
    Bus(int phones, double loss, unsigned seed);

    long long now() const { return time.now(); }
    // One step: the phones' frames up, our frames down, then every phone runs.
    void step();
    // A new phone in the place: the one there, if any, leaves the bus with its TEI and calls.
    void replace(int index);
    // The phone leaves the bus; its place stays empty until a new one is put there.
    void unplug(int index);
    // The phone in the place at that time, on the bus or left.
    Phone const* phone_at(int index, long long at) const;
    // The phone of the place whose frame came up at that time: frames go up first in a step, so
    // one taken off the bus in that step sent it, and its successor had sent nothing yet.
    Phone const* sender_at(int index, long long at) const;
    // One message of the slot down to our side.
    void send(Bytes const& message);
    ISDN::LAPD_NT const& network_side() const { return *nt; }
    // Our side holds the TEI for a phone.
    bool holds_tei(int tei) const;
    void set_log(unsigned log) { nt->set_log(log); }

    std::vector<std::unique_ptr<Phone>> phones; // null where no phone is plugged in
    std::vector<std::unique_ptr<Phone>> left;   // taken off the bus, oldest first
    // Our broadcast frames of layer 3 (UI, SAPI 0, TEI 127) as they went down, phones on the bus
    // or not: what an offer went on the bus with.
    std::vector<Phone::Frame> broadcast;
    // The slot's layer 3: each message our side hands up, with the place of the phone whose
    // frame carried it, for the judge alone; -1 for our side's own messages.
    std::function<void(Bytes const&, int)> slot;
    // A frame of the phone (up) or for it that the relay loses besides the random losses.
    std::function<bool(Phone const&, Bytes const&, bool up)> also_lose;
    // Each line of a phone's log as it is read.
    std::function<void(Phone const&, std::string const&)> on_log;

private:
    void hand_up(std::vector<Bytes> const& messages, Phone const* p, Bytes const& frame);
    void carry_up(Phone& p);
    void carry_down();
    void read_log(Phone& p);

    VirtualTime time;
    CapturedStreams streams;
    std::mt19937 rng;
    std::bernoulli_distribution lose;
    SlotStack stack;
    ISDN::LAPD_NT* nt;
    // What our side said on its own while the slot spoke to it: heard at the next step, so the
    // slot never hears while it speaks.
    std::vector<Bytes> own;
};

// Builds the slot's messages, each numbered in its Display so the judge can follow it to the
// phone whose library received it.
class SlotMessages {
public:
    struct Sent {
        int cref; // with its flag
        int type;
        int cause;
        int repeat_of;     // the number of the RELEASE that T308 sends again, or of the SETUP T303
                           // does, else -1
        long long at = -1; // it reached our side
        long long sent_at = -1; // the slot sent it, by its own clock
        // The slot's received messages it had handled when it sent it: they are handled in the
        // order they came.
        std::size_t heard = 0;
    };

    Bytes build(int cref, int type, int cause = -1, int repeat_of = -1);

    std::vector<Sent> sent; // by number
};

// The message a frame on a phone's link carries, either way (I or UI), and the number the slot
// put in its Display: type -1 where the frame carries none, number -1 where it has no number.
struct Carried {
    q931::Message message;
    int number = -1;
};
Carried carried(Bytes const& frame);

// The call reference on the phone's link of its message the slot got at that time: our side may
// give a phone's own call another value toward the slot, and send an offer on the bus with
// another value than the slot's.
int link_cref(Phone const& p, long long at, q931::Message const& m);
// How libpri's log numbers a call of a message on the phone's link: one offered to the phone by
// its value, its own with bit 15.
int libpri_key(int cref);

// An I frame on a phone's link and what the relay lost of it and of the frames that went while
// it waited for its acknowledgement: the acknowledgements, the polls and answers that recover it.
struct Exchange {
    bool up;
    long long from;
    long long to; // when its sender heard it acknowledged, or the link was reset; -1 while open
    q931::Message message;
    std::vector<Phone::Frame const*> lost;

    long long until() const { return to < 0 ? std::numeric_limits<long long>::max() : to; }
};
std::vector<Exchange> exchanges_of(Phone const& p);

// A reset of a phone's link: a SABME, the phone's (up) or ours.
struct Reset {
    long long at;
    bool up;
};
// The SABMEs either way.
std::vector<Reset> link_resets(Phone const& p);
// The phone's SABMEs after its library gave the link up.
std::vector<Reset> given_up(Phone const& p);

// The exchanges of the phones' links by call, worked out once for each phone when the run is
// over. A call is named on a phone's link by its call reference as the phone's own messages carry
// it: the flag set for a call offered to the phone.
class CallExchanges {
public:
    // The exchanges of the call's messages either way, and of the phone's I frames that held one
    // of its messages back in the phone's data link.
    std::vector<Exchange const*> of_call(Phone const& p, int cref);
    // Frames the relay lost from `from` to `to` in the call's exchanges: each puts the phone's
    // part of the call off by an answer wait.
    int lost(Phone const& p, int cref, long long from, long long to);
    // The last of the resets from `from` to `to` that found one of the call's exchanges open, -1
    // for none: the link dropped what it had not sent.
    long long reset(Phone const& p, int cref, std::vector<Reset> const& resets, long long from,
                    long long to);

private:
    std::map<Phone const*, std::vector<Exchange>> cache;
};

// The slot's layer 3 as a network on a point-to-multipoint bus. It tells the calls apart by
// their call references and never knows which phone sent a message.
class Network {
public:
    explicit Network(Bus& bus) : bus(bus) {}

    // Offers a call to every phone; returns its call reference, one the slot holds for no other
    // call.
    int offer();
    // The caller gives up before an answer, or the network clears an answered call.
    void clear(int cref);
    bool knows(int cref) const;
    long long answered_at(int cref) const { return offered.at(cref).answered_at; }
    // An offered call answered and not being cleared.
    bool active(int cref) const;

    // A phone's call the slot holds (answers == false) is put through: ALERTING and CONNECT.
    void put_through(int cref);
    // The far end of a phone's call hangs up: DISCONNECT.
    void clear_placed(int cref);
    // The phones' calls the slot holds, and when it sent each its CONNECT (-1 before).
    std::map<int, long long> placed_open() const;
    // The calls of the slot still open: those it offered, those the phones placed.
    int open_calls() const;

    void receive(Bytes const& bytes, int phone);
    // Handles the messages whose time has come, sends those due, and those its timers send.
    void run();

    struct Received {
        long long at;
        q931::Message message;
        int phone; // for the judge
    };
    std::vector<Received> received;
    SlotMessages messages;
    // SETUP ACKNOWLEDGE for a phone's SETUP, else CALL PROCEEDING, ALERTING and CONNECT.
    bool overlap = false;
    // The slot answers the phones' calls itself; else it holds them at CALL PROCEEDING until
    // put through.
    bool answers = true;
    // The slot supervises every call as a network's call control does over a long run: an
    // unanswered SETUP is sent once more after T303 and the call then given up; a call in the
    // active state it has heard nothing of for enquiry_ms is asked its state (Q.931 5.8.10),
    // once more after T322, and cleared when both go unanswered; a STATUS whose state the call
    // cannot be in clears it (5.8.11); the phones' calls get T305 and T308 too; a RELEASE of
    // the slot's own clearing frees the call reference after its second T308.
    bool supervises = false;
    long long enquiry_ms = 10000;
    // An offer takes the lowest call reference free, so a value comes back as soon as its call
    // is over; else the values go round.
    bool lowest_free = false;
    // Values an offer does not take though free: the test's own, while a phone's response to the
    // last offer of the value is still on its way.
    std::function<bool(int)> held;
    // The slot handles each message this long after it came up, in the order they came: the
    // messages of several phones may be up before its first answer.
    long long latency_ms = 0;
    // The link between the slot and our side, one TCP stream: each message either way takes this
    // long, drawn per message, and never overtakes one sent before it the same way. Unset, the
    // slot hears each message `latency_ms` after it came up, and its own reach our side at once.
    std::function<long long()> link_ms;
    // A call the caller gave up ends for the slot with the first phone that finishes clearing
    // it, as for a call control that holds one call per reference; the others' parts are our
    // side's to end (CallTable::clearing_ms). Else the slot waits for every responder it
    // counted.
    bool ends_with_first_clearing = false;
    // A message of a call the slot does not hold, but a RELEASE, RELEASE COMPLETE or STATUS, is
    // answered with RELEASE COMPLETE 81 rather than RELEASE 81 (Q.931 5.8.3.2 allows either).
    bool unknown_completes = false;

    // What the slot's timers and its answers to calls it does not hold did, by call: the
    // reference as the slot's messages carry it (the flag set for the phones' calls).
    enum class Did {
        t303_repeated,          // SETUP sent again
        t303_gave_up,           // nobody responded: the call is given up
        all_responders_cleared, // unanswered, each responder cleared: cleared toward the caller
        t305_released,          // RELEASE 102 to phones that did not answer DISCONNECT
        t308_repeated,          // RELEASE sent again
        t308_gave_up,           // the RELEASE unanswered twice
        enquired,               // STATUS ENQUIRY
        enquired_again,         // after T322
        enquiries_unanswered,   // RELEASE 41
        status_cleared,         // a STATUS of a state the call cannot be in: RELEASE 101
        status_null,            // a STATUS of the Null state freed the call reference
        unknown_call,           // a message of a call the slot does not hold, answered
    };
    struct Timed {
        long long at;
        int cref;
        Did did;
        std::size_t heard; // the received messages the slot had handled by then
    };
    std::vector<Timed> did;

    // The slot's replies: its answers to one phone's message, by number, its T308 repeat with it: a
    // RELEASE to a DISCONNECT, a RELEASE COMPLETE to a RELEASE or a STATUS of a clearing, a RELEASE
    // to a STATUS of a state the call cannot be in, CONNECT ACKNOWLEDGE to the CONNECT that got the
    // call, the RELEASE that tells a late response or CONNECT it was not chosen or came after
    // the caller gave up, an answer to a message of a call the slot does not hold, what answers
    // a phone's SETUP. The RELEASE 26 that go out with CONNECT ACKNOWLEDGE answer no phone's
    // message: the slot sends one for each responder it counted but the one that answered, and
    // whichever of them gets one is right. The phone is the judge's alone: the slot never
    // knows it.
    struct Reply {
        int phone;
        long long asked_at;
        q931::Message asked;
    };
    std::map<int, Reply> replies;

    // How each offer ended for the slot, by its first SETUP's number: it took a CONNECT of it, it
    // heard a phone reject it (a DISCONNECT of cause 17 or 21) while it was neither answered nor
    // given up.
    struct Outcome {
        bool answered = false;
        bool rejected = false;
    };
    std::map<int, Outcome> outcomes;

private:
    // A RELEASE of the slot awaiting RELEASE COMPLETE (Q.931 5.3.4): sent again once when T308
    // runs out, and the call reference released when it runs out again.
    struct Release {
        int number;
        int cause;
        long long at;
        bool repeated;
        bool closes = false; // the slot's own clearing: its end frees the call reference
    };

    // The slot's enquiry of an active call: when it last heard of the call, and when it asked.
    struct Enquiry {
        long long heard = 0;
        long long asked_at = -1;
        int asked = 0;
    };

    // A call the slot offered, by what its messages show: how many phones responded, cleared
    // on their own or finished clearing, and which of its releases wait for completion.
    struct Offered {
        // The phone that answered is one, whether or not the slot heard it respond before.
        int responders() const {
            return std::max(std::max(proceedings, alerts) + (counts_reports ? reports : 0),
                            answered ? 1 : 0);
        }
        // Responders that finished clearing, or whose RELEASE T308 gave up on.
        int done() const { return finished + given_up_on; }

        bool open = false;
        bool answered = false;
        bool given_up = false;
        bool clearing = false; // after the answer
        long long answered_at = -1;
        long long disconnected_at = -1;
        long long offered_at = -1;
        long long setup_at = -1; // the last SETUP
        int setup = -1;          // the first, by number
        int setups = 0;
        bool responded = false;
        int proceedings = 0;
        int alerts = 0;
        int cleared = 0;
        int finished = 0;
        int done_when_given_up = 0;
        std::deque<Release> awaited; // oldest first
        int reports = 0; // STATUS messages of phones still offered the call, before the answer
        bool counts_reports = false; // as responders the slot never heard otherwise
        int given_up_on = 0;         // the slot's releases T308 gave up on
        // STATUS messages before the answer of a state past ringing (a CONNECT lost): a phone
        // the counts may miss, so the slot does not take every responder for cleared.
        int past_ringing = 0;
        Enquiry enquiry;
    };

    // A call a phone placed, by its value toward the slot.
    struct Placed {
        bool open = false;
        long long connected_at = -1;
        bool clearing = false;
        long long disconnected_at = -1;
        std::deque<Release> awaited;
        Enquiry enquiry;
    };

    void handle(Received const& r);
    // The message just sent answers the one being handled.
    void answers_asker();
    int last_sent() const { return static_cast<int>(messages.sent.size()) - 1; }
    void offered_message(q931::Message const& m);
    void answered_status(Offered& call, int cref, int state);
    void close_if_done(Offered& call);
    void run_offered(int cref, Offered& call);
    template <class Call>
    bool run_t308(int cref, Call& call, int& finished);
    template <class Call>
    void enquire(int cref, Call& call);
    void send_release(Offered& call, int cref, int cause, bool closes = false);
    void placed_message(q931::Message const& m);
    void run_placed(int cref, Placed& call);
    void release_placed(int cref, Placed& call, int cause);
    void unknown(q931::Message const& m);
    void send(int cref, int type, int cause = -1, int repeat_of = -1);
    void note(int cref, Did what) { did.push_back({bus.now(), cref, what, handled}); }
    // Hands our side the slot's messages whose time on the link is over.
    void deliver();

    struct Due {
        long long at;
        int cref;
        int type;
    };

    Bus& bus;
    int next_cref = 1;
    std::map<int, Offered> offered;
    std::map<int, Placed> placed; // the phones' calls, open or not
    std::vector<Due> due;
    // Received, not yet handled, and when the slot hears each; sent, not yet at our side, and
    // when each gets there.
    std::deque<std::pair<std::size_t, long long>> waiting;
    struct OnLink {
        std::size_t number;
        long long due;
        Bytes bytes;
    };
    std::deque<OnLink> on_link;
    std::size_t handled = 0;
    Received const* asking = nullptr; // the message being handled
};

// How the slot's answers to one phone's message fared, as the phones' dumps and frames show
// them; an answer and its T308 repeat count once.
struct AnswerFigures {
    int answers = 0;
    int reached = 0;   // the phone that asked, and no other
    int elsewhere = 0; // another phone
    int unheard = 0;   // no phone
    // Of those unheard: the phone that asked left the bus before our side heard from it again,
    // or before our link recovered a frame of ours the relay lost just before the answer;
    // it had cleared the call itself (its DISCONNECT or RELEASE went up before the answer), or
    // its library had ended the call, when the slot answered; it reset its link with one of the
    // call's exchanges open; the relay lost every frame that carried the answer to it; the answer
    // was a RELEASE 26 and another RELEASE 26 of the call reached it less than our side's
    // `repeat_ms` before, so our side rightly held the second back; our side removed its TEI
    // after the answer went and its library ended the call there.
    int left = 0;
    int over = 0;
    int reset = 0;
    int lost = 0;
    int released = 0;
    int removed = 0;
    // Of those unheard, besides: an answer alike to the octet, of the same offer and up within a
    // second, reached the phone that asked in its place; that other answer is judged as one that
    // reached another phone, and stands for one at most.
    int displaced = 0;
    // Each displaced answer and the one that stood for it, by number.
    std::vector<std::pair<int, int>> displacements;
    std::vector<std::string> wrong; // each answer elsewhere or unheard unexcused, told
    // Each answer that reached another phone, for a judge that knows the calls: the answer by
    // number, the phone that asked, the one it reached and when, and the line `wrong` has of it.
    struct Elsewhere {
        int number;
        Phone const* asker;
        Phone const* other;
        long long at;
        std::string told;
    };
    std::vector<Elsewhere> misroutes;

    AnswerFigures& operator+=(AnswerFigures const& other);
};
// The answers the slot sent from `since` on.
// Of the phones' messages of that type on the call that `of` picks by place and time, those that
// went up before the slot's first answer to any of them reached our side; `cref` as the phones'
// messages carry it.
int up_before_first_answer(Network const& network, int cref, int type,
                           std::function<bool(int, long long)> const& of);

bool released_26_near(Phone const& p, std::vector<SlotMessages::Sent> const& sent, int cref,
                      long long at, std::vector<int> const& numbers);
bool owed_repeat(Bus const& bus, Network const& network, Phone const& p, int repeat);
bool left_in_recovery(Phone const& p, long long at);
// The phone left the bus while our link awaited its answer (UA) to our SABME, lost on the way.
bool left_awaiting_ua(Phone const& p, long long at);
AnswerFigures judge_answers(Bus const& bus, Network const& network, CallExchanges& exchanges,
                            long long since = 0);
std::string describe(AnswerFigures const& f);

// Runs the bus until every phone's link is up, and at least until `at_least_ms`: a phone that
// misses its identity assigned waits for our check of the bus to free the TEI (Q.921 5.3.4.1).
void settle(Bus& bus, long long at_least_ms);
// Runs the bus until the condition holds or limit_ms have passed; returns the condition.
bool run_until(Bus& bus, Network& network, long long limit_ms, std::function<bool()> const& done);
// A phone places a call: CALL PROCEEDING, ALERTING and CONNECT answer it, unless it dials with
// overlap sending, which SETUP ACKNOWLEDGE answers.
q931_call* place_call(Phone& p, bool overlap);

} // namespace phone_bus

#endif
