/*
 * Drives a LAPD link through its fixture with hex frames, local requests and elapsed time, and
 * checks what the link sends, what it reports upward and which state it ends in. The state tests
 * are tables: each row names a starting state and a list of steps, and play() runs the row on a
 * fresh link, comparing the three results after every step. Output is drained at each check, so a
 * step answers only for what it caused itself. The later tests call the link directly, for things
 * a table cannot express: queue limits, an empty buffer pool, status output, log levels and a
 * check by tshark.
 */
#include "LapdFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ISDN::LAPD;
using ISDN::Side;

using Action = std::function<void(Link&)>;

// The lambda keeps the pointer, not a copy of the text, so the argument must outlive the step. The
// string literals in the tables do.
Action rx(char const* frame) {
    return [frame](Link& l) { l.rx(std::string(frame)); };
}
// The payload counts up from first: send(0x10) hands down 10 11 12.
Action send(unsigned char first, unsigned size = 3) {
    return [first, size](Link& l) { l.send(first, size); };
}
// In the tables 1000 is enough for one T200 expiry and 10000 for one T203 expiry, so each wait
// stands for a single timer event.
Action wait(unsigned ms) {
    return [ms](Link& l) { l.advance(ms); };
}
// Lifting the refusal also has to tell the link that the channel is ready, because changing the
// flag alone sends nothing. The row about the S frame of type 3 clears the flag by hand for that
// reason: there the received frame must be what restarts the queue.
Action refuse(bool on) {
    return [on](Link& l) {
        l.channel.refuse = on;
        if (!on)
            l.lapd->on_hdlc_ready();
    };
}
Action const establish = [](Link& l) { l.lapd->local_activate(); };
Action const release = [](Link& l) { l.lapd->local_deactivate(); };
Action const remove_tei = [](Link& l) { l.lapd->mdl_remove(); };

// One event and what it leaves: the frames sent, what went up (joined by " | "), the state.
struct Step {
    Action run;
    // Hex frames in sending order, joined by " | " like the events. An empty string is a check
    // too: the step must send nothing.
    std::string frames;
    std::string events;
    // As the tests show them: 0 TEI unassigned, 3 TEI assigned, 4 awaiting establishment, 5
    // waiting for the answer to our DISC, 6 multiple frame established, 7 timer recovery.
    unsigned state;
};

struct Scenario {
    char const* name;
    unsigned from; // state reached first, as Link::to_state does
    std::vector<Step> steps;
};

// Steps share one link, so a row's later steps depend on the earlier ones, and after one failure
// the following mismatches may only be consequences. The checks are EXPECT, which lets the rest of
// the row and the table still run. Step numbers in the messages start at 1.
void play(Scenario const& scenario, Side::type side = Side::user) {
    Link link(side);
    link.to_state(scenario.from);
    int n = 0;
    for (Step const& step : scenario.steps) {
        ++n;
        step.run(link);
        EXPECT_EQ(step.frames, link.channel.take()) << scenario.name << ", step " << n;
        EXPECT_EQ(step.events, link.stack.take()) << scenario.name << ", step " << n;
        EXPECT_EQ(step.state, link.state().state) << scenario.name << ", step " << n;
    }
}

// The peer is the network: its commands carry C/R 1 (02 ...), its responses C/R 0 (00 ...).
// Ours are the other way round. Messages handed down are 10 11 12, 20 21 22 and so on.
TEST(LapdStates, Establishment) {
    // Bit 0x10 of the third octet is P/F: 73 is UA with F = 1 and 63 the same with F = 0; 1F and
    // 0F are DM in the same way. 7F is SABME and 53 is DISC, both with P = 1. In the "four SABME"
    // row the first went out on the way to state 4, so three waits resend it and the fourth gives
    // up.
    Scenario const scenarios[] = {
        {"DL-ESTABLISH, UA with F = 1",
         3,
         {{establish, "00 01 7F", "", 4}, {rx("00 01 73"), "", "up", 6}}},
        {"UA with F = 0 in 4", 4, {{rx("00 01 63"), "", "status UA (F = 0)", 4}}},
        {"peer SABME in 3", 3, {{rx("02 01 7F"), "02 01 73", "up", 6}}},
        {"peer SABME while ours waits", 4, {{rx("02 01 7F"), "02 01 73", "", 4}}},
        {"DM with F = 0 in 3 starts an establishment", 3, {{rx("00 01 0F"), "00 01 7F", "", 4}}},
        {"DISC in 3 and 4 gets DM",
         3,
         {{rx("02 01 53"), "02 01 1F", "", 3},
          {establish, "00 01 7F", "", 4},
          {rx("02 01 53"), "02 01 1F", "", 4}}},
        {"DM with F = 1 in 4 releases", 4, {{rx("00 01 1F"), "", "failed error (DM received)", 3}}},
        {"four SABME then give up",
         4,
         {{wait(1000), "00 01 7F", "", 4},
          {wait(1000), "00 01 7F", "", 4},
          {wait(1000), "00 01 7F", "", 4},
          {wait(1000), "",
           "status Unsuccessful retransmission (N200 times) - SABME | "
           "failed link error (T200 expired N200 times)",
           3}}},
        // Messages handed down before establishment go out as soon as the link is up.
        {"messages queued before establishment",
         3,
         {{send(0x10), "", "", 3},
          {establish, "00 01 7F", "", 4},
          {rx("00 01 73"), "00 01 00 00 10 11 12", "up", 6}}},
        {"... and before a peer's SABME",
         3,
         {{send(0x10), "", "", 3}, {rx("02 01 7F"), "02 01 73 | 00 01 00 00 10 11 12", "up", 6}}},
    };
    for (Scenario const& s : scenarios)
        play(s);
}

// From 6 or 7 a release waits in state 5 for the peer's UA; from 4 it sends DISC and reports
// success at once, without waiting. In state 5 a peer's DISC is confirmed but a SABME is refused
// with DM, and neither ends our own wait. After MDL-REMOVE the link has no TEI, so a message
// handed down moves it from 0 to 1 and sends nothing.
TEST(LapdStates, Release) {
    // The DISC retries count like the SABME ones: the first was sent on reaching state 5, so three
    // repeats follow and the fourth expiry ends in state 3.
    Scenario const scenarios[] = {
        {"DL-RELEASE in 3", 3, {{release, "", "down success (deactivated locally)", 3}}},
        {"DL-RELEASE in 4", 4, {{release, "00 01 53", "down success (deactivated locally)", 3}}},
        {"DL-RELEASE in 6, UA",
         6,
         {{release, "00 01 53", "", 5}, {rx("00 01 73"), "", "down success (UA received)", 3}}},
        {"DL-RELEASE in 7", 7, {{release, "00 01 53", "", 5}}},
        {"DISC retried, then given up",
         5,
         {{wait(1000), "00 01 53", "", 5},
          {wait(1000), "00 01 53", "", 5},
          {wait(1000), "00 01 53", "", 5},
          {wait(1000), "",
           "status Unsuccessful retransmission (N200 times) - DISC | "
           "failed link error (T200 expired N200 times)",
           3}}},
        {"UA with F = 0 in 5", 5, {{rx("00 01 63"), "", "status UA (F = 0)", 5}}},
        {"DM with F = 1 in 5", 5, {{rx("00 01 1F"), "", "failed error (DM received)", 3}}},
        {"DISC in 5 crosses ours", 5, {{rx("02 01 53"), "02 01 73", "", 5}}},
        {"SABME in 5", 5, {{rx("02 01 7F"), "02 01 1F", "", 5}}},
        {"peer DISC in 6",
         6,
         {{rx("02 01 53"), "02 01 73", "failed remote error (DISC received)", 3}}},
        {"peer DISC in 7",
         7,
         {{rx("02 01 53"), "02 01 73", "failed remote error (DISC received)", 3}}},
        {"MDL-REMOVE in 6",
         6,
         {{remove_tei, "", "failed error (MDL-REMOVE received)", 0}, {send(0x10), "", "", 1}}},
        {"MDL-REMOVE in 3", 3, {{remove_tei, "", "", 0}}},
        {"MDL-REMOVE in 5", 5, {{remove_tei, "", "failed error (MDL-REMOVE received)", 0}}},
    };
    for (Scenario const& s : scenarios)
        play(s);
}

TEST(LapdStates, Established) {
    // In the out-of-sequence row N(S) 1 arrives while 0 is expected and draws one REJ; N(S) 2 is
    // then ignored, but its repeat with P = 1 still needs an answer, an RR with N(R) = 0. Only
    // N(S) 0 ends the reject condition, so the later gap at N(S) 3 draws a new REJ. In the
    // recovery row 03 is N(R) = 1 with F = 1: frame 0 is confirmed, and frames 1 and 2 go out
    // again.
    Scenario const scenarios[] = {
        {"SABME in 6 re-establishes",
         6,
         {{rx("02 01 7F"), "02 01 73", "status Peer initiated re-establishment - SABME | up", 6}}},
        {"SABME in 7 re-establishes",
         7,
         {{rx("02 01 7F"), "02 01 73", "status Peer initiated re-establishment - SABME | up", 6}}},
        // The peer's UA in an established link is only reported: V(S) stays, so the N(R) of 1
        // that follows acknowledges the frame.
        {"UA in 6",
         6,
         {{send(0x10), "00 01 00 00 10 11 12", "", 6},
          {rx("00 01 73"), "", "status Other - Unknown", 6},
          {rx("00 01 01 02"), "", "", 6}}},
        {"UA in 3", 3, {{rx("00 01 73"), "", "status Other - Unknown", 3}}},
        {"DM with F = 1 in 6", 6, {{rx("00 01 1F"), "", "status DM (F = 1)", 6}}},
        {"DM with F = 0 in 6",
         6,
         {{rx("00 01 0F"), "00 01 7F", "status Receipt of DM response (F = 0)", 4}}},
        {"DM with F = 1 in 7", 7, {{rx("00 01 1F"), "00 01 7F", "status DM (F = 1)", 4}}},
        {"FRMR in 6",
         6,
         {{rx("00 01 87"), "00 01 7F", "status Other - Receipt of FRMR response", 4}}},
        {"I frames in and out",
         6,
         {{rx("02 01 00 00 08 01 01 05"), "02 01 01 02", "", 6},
          {send(0x10), "00 01 00 02 10 11 12", "", 6},
          // P = 1 is answered at once with F = 1.
          {rx("02 01 02 03 08"), "02 01 01 05", "", 6}}},
        {"out of sequence: one REJ, then silence, then recovery",
         6,
         {{rx("02 01 02 00 08"), "02 01 09 00", "", 6},
          {rx("02 01 04 00 08"), "", "", 6},
          {rx("02 01 04 01 08"), "02 01 01 01", "", 6},
          {rx("02 01 00 00 08"), "02 01 01 02", "", 6},
          {rx("02 01 06 00 08"), "02 01 09 02", "", 6}}},
        {"peer busy holds the I frames",
         6,
         {{rx("00 01 05 00"), "", "", 6},
          {send(0x10), "", "", 6},
          {rx("00 01 01 00"), "00 01 00 00 10 11 12", "", 6}}},
        {"REJ resends from its N(R)",
         6,
         {{send(0x10), "00 01 00 00 10 11 12", "", 6},
          {send(0x20), "00 01 02 00 20 21 22", "", 6},
          {rx("00 01 09 02"), "00 01 02 00 20 21 22", "", 6}}},
        {"RR with F = 1 in 7 resends the unacknowledged frames",
         6,
         {{send(0x10), "00 01 00 00 10 11 12", "", 6},
          {send(0x20), "00 01 02 00 20 21 22", "", 6},
          {send(0x30), "00 01 04 00 30 31 32", "", 6},
          {wait(1000), "00 01 01 01", "", 7},
          {rx("00 01 01 03"), "00 01 02 00 20 21 22 | 00 01 04 00 30 31 32", "", 6}}},
        {"T203 polls, then T200 gives up after RC reaches 3",
         6,
         {{wait(10000), "00 01 01 01", "", 7},
          {wait(1000), "00 01 01 01", "", 7},
          {wait(1000), "00 01 01 01", "", 7},
          {wait(1000), "00 01 01 01", "", 7},
          {wait(1000), "00 01 7F",
           "status Unsuccessful retransmission (N200 times) - Status enquiry", 4}}},
        {"RR with F = 0 in 7 stays in recovery",
         7,
         {{rx("00 01 01 00"), "", "", 7}, {rx("00 01 01 01"), "", "", 6}}},
        {"poll answered in 7", 7, {{rx("02 01 01 01"), "02 01 01 01", "", 7}}},
        {"refused frames wait for the channel",
         6,
         {{refuse(true), "", "", 6},
          {send(0x10), "", "", 6},
          {send(0x20), "", "", 6},
          {refuse(false), "00 01 00 00 10 11 12 | 00 01 02 00 20 21 22", "", 6}}},
        {"an S frame of type 3 is ignored but runs the pending work",
         6,
         {{refuse(true), "", "", 6},
          {send(0x10), "", "", 6},
          {[](Link& l) { l.channel.refuse = false; }, "", "", 6},
          {rx("00 01 0D 00"), "00 01 00 00 10 11 12", "", 6}}},
    };
    for (Scenario const& s : scenarios)
        play(s);
}

// An N(R) outside V(A)..V(S) must lead to re-establishment from both 6 and 7, whichever frame
// carries it. 0A is N(R) = 5, and 0B is the same with P/F set.
TEST(LapdStates, NrErrors) {
    struct Case {
        char const* frame;
        // Used for state 6 only: there REJ and RNR responses with F = 1 answer no poll of ours and
        // are reported first. In state 7 such an answer is expected, so the N(R) error stands
        // alone.
        char const* first; // report before the N(R) error in state 6
    };
    // V(A) = V(S) = 0: an N(R) of 5 lies outside the window in every frame kind.
    Case const cases[] = {
        {"02 01 00 0A 08", ""},
        {"00 01 01 0A", ""},
        {"00 01 09 0A", ""},
        {"00 01 05 0A", ""},
        {"00 01 01 0B", ""},
        {"02 01 01 0B", ""},
        {"00 01 09 0B", "status Supervisory (F = 1) | "},
        {"00 01 05 0B", "status Supervisory (F = 1) | "},
    };
    for (unsigned from : {6u, 7u}) {
        for (Case const& c : cases) {
            Link link;
            link.to_state(from);
            link.rx(std::string(c.frame));
            std::string const sent = link.channel.take();
            // The last eight characters are the final frame, a three-octet SABME. Whatever the
            // link sent before it, such as an answer to a poll, is left out of the comparison.
            EXPECT_EQ("00 01 7F", sent.substr(sent.size() - 8)) << from << ": " << c.frame;
            EXPECT_EQ(std::string(from == 6 ? c.first : "") + "status Other - N(R) error",
                      link.stack.take())
                << from << ": " << c.frame;
            EXPECT_EQ(4u, link.state().state) << from << ": " << c.frame;
            EXPECT_EQ(1u, link.lapd->statistics().bad_confirm) << from << ": " << c.frame;
        }
    }
}

// A SABME received in state 5 is refused with DM, yet the counters and the acknowledge queue must
// be at zero afterwards.
TEST(LapdStates, SabmeResetsTheVariablesInEveryState) {
    Link link;
    link.to_state(6);
    // Moves V(S) to 1 and leaves one frame unacknowledged before the release.
    link.send(0x10);
    link.rx(std::string("02 01 02 00 08"));
    link.lapd->local_deactivate();
    // The checks below have meaning only in state 5, so the test stops here if the release did not
    // lead there.
    ASSERT_EQ(5u, link.state().state);
    link.rx(std::string("02 01 7F"));
    EXPECT_EQ(0u, unsigned(link.state().vs));
    EXPECT_EQ(0u, unsigned(link.state().va));
    EXPECT_EQ(0u, unsigned(link.state().vr));
    EXPECT_EQ(0u, link.lapd->ack_queue_count());
}

// The control octets match the user side; only bit 0x02 of the first octet is swapped. The last
// step also shows that a link released by the peer can be brought up again by the peer.
TEST(LapdFrames, EachSideSetsItsCommandAndResponseBits) {
    // The network side's peer is a terminal: its commands carry C/R 0, its responses C/R 1.
    Scenario const network{"network side",
                           3,
                           {{establish, "02 01 7F", "", 4},
                            {rx("02 01 73"), "", "up", 6},
                            {send(0x10), "02 01 00 00 10 11 12", "", 6},
                            {rx("00 01 00 02 08"), "00 01 01 02", "", 6},
                            {rx("00 01 01 03"), "00 01 01 03", "", 6},
                            {rx("00 01 53"), "00 01 73", "failed remote error (DISC received)", 3},
                            {rx("00 01 7F"), "00 01 73", "up", 6}}};
    play(network, Side::network);
}

TEST(LapdFrames, ReceivedFramesThatAreDropped) {
    struct Case {
        char const* frame;
        char const* events;
    };
    // In state 3 with a message waiting on a refusing channel: a frame that passes the address
    // checks runs the pending work, which tries the message again.
    Case const cases[] = {
        {"02", ""},
        {"03 01 7F", ""}, // EA 1 in octet 1
        {"02 00 7F", ""}, // EA 0 in octet 2
        {"02 01", "status Other - Receipt of frame with wrong size"},
        {"02 01 01", "status Other - Receipt of frame with wrong size"},
        {"02 01 00", "status Other - Receipt of frame with wrong size"},
        {"02 01 AF", ""},       // XID is ignored
        {"02 01 03 08 01", ""}, // UI outside basic-rate mode
    };
    for (Case const& c : cases) {
        Link link;
        link.channel.refuse = true;
        link.send(0x10);
        link.channel.refuse = false;
        link.rx(std::string(c.frame));
        EXPECT_EQ("", link.channel.take()) << c.frame;
        EXPECT_EQ(c.events, link.stack.take()) << c.frame;
        EXPECT_TRUE(link.stack.messages.empty()) << c.frame;
        EXPECT_EQ(3u, link.state().state) << c.frame;
    }
}

// Fills the queue while the link is down, then drains it and follows the flow reports. Congestion
// is reported once at the 89th message, and the return to normal must wait until fewer than 65 are
// left, so the reports do not flicker around one threshold.
TEST(LapdQueues, OutQueueLimitAndCongestion) {
    Link link;
    // One octet holding k identifies each message. The 129th finds 128 queued and is dropped: tx
    // counts it, but k = 128 is absent from the frames checked below.
    for (unsigned k = 0; k < 129; ++k) {
        link.send(static_cast<unsigned char>(k), 1);
        if (k == 87)
            EXPECT_EQ(std::vector<int>{}, link.stack.flow);
        if (k == 88)
            EXPECT_EQ(std::vector<int>{LAPD::FlowStatus::congested}, link.stack.flow);
    }
    EXPECT_EQ(128u, link.lapd->out_queue_count());
    EXPECT_EQ(1u, link.lapd->statistics().out_overflows);
    EXPECT_EQ(129u, link.lapd->statistics().tx);
    EXPECT_EQ(1, link.streams.count("discard outgoing message: buffer overflow"));

    // The link comes up; the 128 leave in order, 7 at a time as the peer acknowledges.
    link.lapd->local_activate();
    // Discards the SABME. The loop below strips four octets from each frame in sent, and the SABME
    // has only three.
    link.channel.take();
    link.rx(std::string("00 01 73"));
    std::vector<std::string> infos;
    // With seven frames per round, 128 messages take 19 rounds: 18 full ones and a last one of
    // two. The limit of 30 ends the loop if the link stalls.
    for (int round = 0; round < 30 && infos.size() < 128; ++round) {
        // Two address octets and two control octets come before the information field.
        for (Bytes const& frame : link.channel.sent)
            infos.push_back(hex(Bytes(frame.begin() + 4, frame.end())));
        link.channel.sent.clear();
        unsigned const left = link.lapd->out_queue_count();
        // After each window 121, 114 and so on remain, which hits 65 exactly in the ninth round.
        // The check therefore covers the last value at which the queue must still count as
        // congested.
        if (left >= 65)
            EXPECT_EQ(1u, link.stack.flow.size()) << left;
        // Opens the window and lets the next seven out, so sent must be emptied before this call.
        link.ack_all();
    }
    // Stops the test on a shortfall, since the loop below indexes infos up to 127.
    ASSERT_EQ(128u, infos.size());
    for (unsigned k = 0; k < 128; ++k)
        EXPECT_EQ(hex(Bytes{static_cast<unsigned char>(k)}), infos[k]);
    EXPECT_EQ((std::vector<int>{LAPD::FlowStatus::congested, LAPD::FlowStatus::normal}),
              link.stack.flow);
}

// The eighth message has to wait in the out queue until an acknowledgement frees a place. It then
// leaves as 0E, N(S) = 7.
TEST(LapdQueues, WindowOfSeven) {
    Link link;
    link.to_state(6);
    for (unsigned char k = 0; k < 8; ++k)
        link.send(static_cast<unsigned char>(0x10 * k));
    EXPECT_EQ(7u, link.channel.sent.size());
    EXPECT_EQ(1u, link.lapd->out_queue_count());
    link.channel.take();
    link.rx(std::string("00 01 01 02")); // one acknowledged
    EXPECT_EQ("00 01 0E 00 70 71 72", link.channel.take());
    EXPECT_EQ(0u, link.lapd->out_queue_count());
    // Six of the first seven are still unacknowledged, and the eighth has joined them.
    EXPECT_EQ(7u, link.lapd->ack_queue_count());
}

// The REJ ends the peer's busy condition and asks for frame 0 again. The two frames already sent
// must go ahead of 0x30, which was held back by the RNR; otherwise N(S) would leave out of order.
TEST(LapdQueues, RetransmissionPutsTheUnacknowledgedFirst) {
    Link link;
    link.to_state(6);
    link.send(0x10);
    link.send(0x20);
    link.rx(std::string("00 01 05 00")); // RNR: the peer is busy
    link.send(0x30);
    link.channel.take();
    link.rx(std::string("00 01 09 00")); // REJ from 0
    EXPECT_EQ("00 01 00 00 10 11 12 | 00 01 02 00 20 21 22 | 00 01 04 00 30 31 32",
              link.channel.take());
    // Counts resent frames, not REJ frames: 0x30 goes out here for the first time and is not
    // included.
    EXPECT_EQ(2u, link.lapd->statistics().retrains);
}

TEST(LapdQueues, EmptyMessagesCountButAreDropped) {
    Link link;
    link.to_state(6);
    link.send(0x10, 0);
    EXPECT_EQ(1u, link.lapd->statistics().tx);
    EXPECT_EQ("", link.channel.take());
    EXPECT_EQ(0u, link.lapd->out_queue_count());
}

TEST(LapdQueues, MessagesWithoutHeadRoomStillGoOut) {
    Link link;
    link.to_state(6);
    Packet p;
    // Leaves no space in front of the payload for the four header octets. The frame must still go
    // out complete.
    p.reserve_head(0);
    p.put8(0x08);
    link.lapd->message(p);
    EXPECT_EQ("00 01 00 00 08", link.channel.take());
}

// Builds a packet outside the link, so that a test can own it before the pool runs dry. Received
// frames need no head room; a message asks for the four octets of its header.
Packet packet_of(std::string const& text, unsigned head = 0) {
    Packet p;
    p.reserve_head(head);
    for (unsigned char b : bytes_of(text))
        p.put8(b);
    return p;
}

TEST(LapdQueues, AnExhaustedPoolCostsOneFrame) {
    Link link;
    link.to_state(6);
    // Both packets are built before the pool is drained, because building them takes buffers. The
    // frame has P = 1, so it calls for an immediate RR.
    Packet frame = packet_of("02 01 00 01 08");
    Packet message = packet_of("20", 4);
    std::vector<Packet> held;
    // Keeping the packets in held prevents their buffers from returning to the pool.
    while (Packet_allocator::free_count() > 0) {
        held.emplace_back();
        held.back().reserve_head(0);
    }
    link.lapd->on_hdlc_receive(frame); // its RR cannot be built
    link.lapd->message(message);       // no buffer for its header copy: it is dropped
    EXPECT_EQ("", link.channel.take());
    // One for the RR and one for the message.
    EXPECT_EQ(2u, link.lapd->statistics().out_overflows);
    EXPECT_EQ(1u, link.stack.messages.size());
    EXPECT_EQ(0u, link.lapd->out_queue_count());
    // The next send needs buffers again.
    held.clear();
    link.send(0x30);
    // 00 02 is N(S) = 0 and N(R) = 1: the dropped message did not advance V(S), and the received
    // frame did advance V(R). The peer thus gets its missing acknowledgement with this frame.
    EXPECT_EQ("00 01 00 02 30 31 32", link.channel.take());
}

// The return value tells whether anything differs from the previous call on the same link. A first
// call therefore returns true, and a repeat with nothing in between returns false.
TEST(LapdStatus, GetInfoReportsChangesOnly) {
    Link link;
    ACP::IsdnLinkInfo info;
    EXPECT_TRUE(link.lapd->GetInfo(info));
    EXPECT_EQ(ACP::IsdnSide::user, info.get_side());
    EXPECT_EQ(ACP::LAPDState::tei_assigned, info.get_lapdState());
    EXPECT_TRUE(info.get_establishable());
    EXPECT_EQ(0, info.get_msuTxCount().getValue());
    EXPECT_EQ(0, info.get_vs().getValue());
    EXPECT_FALSE(link.lapd->GetInfo(info));

    link.to_state(6);
    link.send(0x10);
    EXPECT_TRUE(link.lapd->GetInfo(info));
    EXPECT_EQ(1, info.get_queueAck().getValue());
    EXPECT_FALSE(link.lapd->GetInfo(info));
    link.ack_all();
    EXPECT_TRUE(link.lapd->GetInfo(info));
    EXPECT_EQ(0, info.get_queueAck().getValue());
    EXPECT_EQ(1, info.get_va().getValue());

    // A second link has its own record of what was reported, so its first call returns true again.
    Link network(Side::network);
    EXPECT_TRUE(network.lapd->GetInfo(info));
    EXPECT_EQ(ACP::IsdnSide::network, info.get_side());
}

TEST(LapdStatus, PrintedForms) {
    Link link;
    link.lapd->set_linkno(2);
    std::ostringstream header;
    link.lapd->PutHeader(header);
    EXPECT_EQ("LAPD[2] (TEI assigned): ", header.str());

    // The fields left unset must print as 0, so this also checks the initial values.
    LAPD::Stats stats;
    stats.t202 = 2;
    stats.t203 = 1;
    stats.retrains = 5;
    std::ostringstream printed;
    printed << stats;
    EXPECT_EQ("\n   - timers expire count: T200: 0, T202: 2, T203: 1"
              "\n   - errors: 0, retrains: 5"
              "\n   - queue overflows: out: 0, ack: 0",
              printed.str());

    link.to_state(6);
    link.send(0x10);
    Smart_pointer<Internal_protocol_status> status = link.lapd->status();
    std::ostringstream report;
    status->out(report);
    EXPECT_FALSE(status->success());
    EXPECT_EQ("current status\n"
              "   - state: Multiple frame established\n"
              "   - self: TEI=0, SAPI=0, busy=0\n"
              "   - peer: TEI=0, SAPI=0, busy=0\n"
              "   - counters: VS=1, VA=0, VR=0, RC=0\n"
              "   - internal signals: AckRQ=0, RetrRQ=0, QueuedUp=0\n"
              "   - flags: L3Initiated=1, Establishable=1, RejectException=0\n"
              "   - timers: T200 running, T202 stopped, T203 stopped",
              report.str());

    std::ostringstream shown;
    // show_stat() writes to std::cout, so its buffer is swapped for the call. It is restored
    // before the checks, because std::cout must not keep a buffer that ends with this test.
    std::streambuf* saved = std::cout.rdbuf(shown.rdbuf());
    link.lapd->show_stat();
    std::cout.rdbuf(saved);
    EXPECT_EQ(0u, shown.str().find(" - current state: \n   - state: Multiple frame established"));
    EXPECT_NE(std::string::npos, shown.str().find(" - statistics: \n   - timers expire count"));

    EXPECT_STREQ("(unknown)", ISDN::statetext(8));
    EXPECT_STREQ("TEI unassigned", ISDN::statetext(0));
    std::ostringstream sides;
    sides << Side::user << " " << Side::network;
    EXPECT_EQ("user network", sides.str());
}

// Every case replays the same session at its own level. Pairs of cases fix the level at which a
// line first appears: the return from timer recovery is absent at 3 and present at 4, while the
// step to awaiting establishment is already logged at 2.
TEST(LapdStatus, LogLinesByLevel) {
    struct Case {
        unsigned level;
        char const* line;
        int count;
    };
    // Each link is established, polls after T203 and hears the answer, takes a message and
    // acknowledges a peer's I frame, then is released by the peer.
    Case const cases[] = {
        {0, "T203.", 1},
        {0, "change state", 0},
        {0, "DL-ESTABLISH", 0},
        {1, "DL-ESTABLISH", 1},
        {1, "discard queue  OutData=135 AckData=7", 2}, // built, and the peer's DISC
        {2, "LAPD[0] : change state \"TEI assigned\" -> \"Awaiting establishment\"", 1},
        {2, "change state \"Multiple frame established\" -> \"Timer recovery\"", 0},
        {3, "change state \"Timer recovery\" -> \"Multiple frame established\"", 0},
        {4, "change state \"Timer recovery\" -> \"Multiple frame established\"", 1},
        {2, "rx:", 0},
        {3, "LAPD[0] (Awaiting establishment): rx: 00 01 73", 1},
        {3, "tx:  00 01 7F", 1},
        {3, "outgoing queue size = 135 tx counter = 1", 1},
        {3, "add to tx queue: 10 11 12", 1},
        {3, "acknowledge 1 frames VS=1 VA=1", 1},
        {3, "RR response pf=1", 0},
        {4, "LAPD[0] (Timer recovery): RR response pf=1", 1},
        {4, "UA response", 1},
        {4, "I-Command pf=0", 1},
        {4, "tx_enquiry, ownBusy=0", 1},
        {4, "DISC command", 1},
    };
    for (Case const& c : cases) {
        Link link(Side::user, c.level);
        link.lapd->local_activate();
        link.rx(std::string("00 01 73"));
        // T203 expires and the link polls in state 7; the RR with F = 1 that follows brings it
        // back to 6.
        link.advance(10000);
        link.rx(std::string("00 01 01 01"));
        link.send(0x10);
        // N(S) = 0 and N(R) = 1: the frame delivers data and also acknowledges the message just
        // sent, which gives the "acknowledge 1 frames" line.
        link.rx(std::string("02 01 00 02 08"));
        link.rx(std::string("02 01 53"));
        EXPECT_EQ(c.count, link.streams.count(c.line)) << c.level << ": " << c.line;
    }
}

// The busy peer makes the link change from one timer to the other. The change must raise no status
// event, and the two timers must not run together.
TEST(LapdStatus, TimerConsistencyReports) {
    Link link;
    link.to_state(6);                    // T203 running
    link.rx(std::string("00 01 05 00")); // RNR: stop T203, start T200
    EXPECT_EQ("", link.stack.take());
    EXPECT_TRUE(link.state().t200_running);
    EXPECT_FALSE(link.state().t203_running);
}

TEST(LapdTrace, FramesReadByTshark) {
    if (!LapdCapture::have_tshark())
        GTEST_SKIP() << "tshark is not installed";
    Link link;
    link.lapd->local_activate();
    link.rx(std::string("00 01 73"));
    link.send(Bytes{0x08, 0x01, 0x01, 0x05, 0x04, 0x02, 0x80, 0x90});
    link.rx(std::string("02 01 00 02 08 01 81 5A"));
    link.advance(10000);
    link.rx(std::string("00 01 09 03"));
    link.rx(std::string("02 01 02 03 08 01 81 45"));
    link.lapd->local_deactivate();
    std::vector<std::string> complaints = link.channel.capture.complaints();
    // The message after << is evaluated only when the check fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(complaints.empty()) << complaints.front();
    // Without this, a link that sent nothing would pass, as there would be nothing to complain
    // about.
    EXPECT_GE(link.channel.sent.size(), 5u);
}

} // namespace
