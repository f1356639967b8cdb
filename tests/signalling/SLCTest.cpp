/*
 * Drives a single SS7 level 2 link through its public calls and checks what comes out on either
 * side. Bench joins the link to a channel that records sent units and an upper layer that records
 * events and MSUs, and brings it to a chosen state by activation, received units and a clock moved
 * by hand. Tests then typically forget what was recorded, cause an event and compare state,
 * octets, reports and log text. Tables cover state changes, framing and repeated faults; single
 * tests follow numbering, resending, buffers, timers, counters and a channel or packet pool that
 * refuses.
 */
#include "SS7Harness.h"
#include "tests/net/Loop.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>

using SS7::SLC;
using namespace ss7test;
using State = SLC::State;

namespace {

// BSN 127 with BIB 1, FSN 127 with FIB 1, LI 0. The indicator is the top bit of its octet, so 127
// | 0x80 = 0xFF. 127 is the number before 0, which makes 0 the FSN of the first MSU.
Bytes const fisuAfterReset{0xFF, 0xFF, 0x00};

// length must be at least 1, since the first octet is then replaced. Callers vary that octet to
// tell MSUs apart.
Bytes Msu(unsigned length, unsigned char first = 0x83) {
    Bytes msu(length, 0x5A);
    msu[0] = first;
    return msu;
}

// One link with a trunk 2 header, a recording channel and a recording upper layer.
struct Bench {
    Bench() {
        upper.add_protocol_tail(link);
        link->hdlc(&channel);
        // These three values show up in the prefix of the link's log lines, so header below has to
        // match them.
        link->set_linkno(2);
        link->set_dpc(1234);
        link->set_slc(0);
    }

    void receive(Bytes const& unit) {
        Packet p = ToPacket(unit);
        link->receive(p);
    }
    void send(Bytes const& msu) {
        Packet p = ToPacket(msu);
        link->message(p);
    }
    void toAligned() {
        // Activation leads to not aligned, and the far end's SIO from there to aligned.
        link->local_activate();
        receive(Lssu(SLC::SIO));
    }
    void toProving() {
        // A SIN received while not aligned leads straight to proving, past aligned.
        link->local_activate();
        receive(Lssu(SLC::SIN));
    }
    void toAlignedReady() {
        toProving();
        // The normal proving period; with set_emergency(true) it is 500.
        clock.advance(8200);
    }
    void toWorked() {
        // A FISU from the far end ends proving early, so the link is in service without the clock
        // having moved.
        toProving();
        receive(Unit(127, true, 127, true));
    }
    // In service with nothing sent or reported yet.
    void inService() {
        toWorked();
        forget();
    }
    // Empties the recorders only. Counters and sequence numbers in the link keep their values,
    // which is why CountersSurviveAReturnToIdle still sees the two FISUs of entering service.
    void forget() {
        channel.take();
        upper.events.clear();
        upper.msus.clear();
    }
    State::type state() const { return link->get_state_id(); }

    // Declared ahead of upper so that the link, which upper deletes, is gone before the channel
    // and the clock are.
    ManualClock clock;
    RecordingChannel channel;
    Upper upper;
    SLC* link = new SLC; // owned by upper
};

std::string const header = "SS7/L2 [dpc=1234, slc=0, trunk=2] ";

} // namespace

TEST(SLC, AlignsFromIdleThroughProvingIntoService) {
    Bench b;
    EXPECT_TRUE(b.channel.take().empty()) << "a new link sends nothing";

    b.link->local_activate();
    EXPECT_EQ(State::not_aligned, b.state());
    EXPECT_EQ(std::vector<Bytes>{Lssu(SLC::SIO)}, b.channel.take());

    b.receive(Lssu(SLC::SIO));
    EXPECT_EQ(State::aligned, b.state());
    EXPECT_EQ(std::vector<Bytes>{Lssu(SLC::SIN)}, b.channel.take());

    b.receive(Lssu(SLC::SIN));
    EXPECT_EQ(State::proving, b.state());
    EXPECT_EQ(std::vector<Bytes>{Lssu(SLC::SIN)}, b.channel.take());

    // One millisecond short of the period, then the last one, which pins the timer to exactly
    // 8200.
    b.clock.advance(8199);
    EXPECT_EQ(State::proving, b.state());
    b.clock.advance(1);
    EXPECT_EQ(State::aligned_ready, b.state()) << "shares the proving handlers, keeps its number";
    EXPECT_EQ(std::vector<Bytes>{fisuAfterReset}, b.channel.take());

    b.receive(Unit(127, true, 127, true));
    EXPECT_EQ(State::worked, b.state());
    // The FISU sent on aligned ready was taken above, so these are two more, sent on entering
    // service.
    EXPECT_EQ((std::vector<Bytes>{fisuAfterReset, fisuAfterReset}), b.channel.take());
    EXPECT_EQ(std::vector<std::string>{"in service"}, b.upper.events);
    EXPECT_EQ(127u, b.link->get_bsn());
}

struct Transition {
    char const* name;
    // This and event also accept a method such as &Bench::toAligned, because std::function calls
    // it on the Bench it is given.
    std::function<void(Bench&)> reach;
    std::function<void(Bench&)> event;
    State::type after;
    // Compared as a whole, so an extra unit fails the case as much as an absent one.
    std::vector<Bytes> sent;
    char const* report; // to the layer above; empty when none
};

void PrintTo(Transition const& c, std::ostream* os) {
    *os << c.name;
}

char const* const none = "";
char const* const down = "out of service: impossible phasing";

class SLCTransition : public testing::TestWithParam<Transition> {};

TEST_P(SLCTransition, GoesWhereTheStateTableSays) {
    Transition const& t = GetParam();
    Bench b;
    t.reach(b);
    // Drops what reaching the state produced, so that sent and report describe the event alone.
    b.forget();
    t.event(b);
    EXPECT_EQ(t.after, b.state());
    EXPECT_EQ(t.sent, b.channel.take());
    std::vector<std::string> reports;
    if (t.report[0])
        reports.push_back(t.report);
    EXPECT_EQ(reports, b.upper.events);
}

auto const stay = [](Bench&) {};
auto receiving(Bytes unit) {
    // Copies the unit into the closure, which runs long after the table was built.
    return [unit](Bench& b) { b.receive(unit); };
}
auto waiting(unsigned ms) {
    return [ms](Bench& b) { b.clock.advance(ms); };
}
auto trunk(bool ok) {
    return [ok](Bench& b) { b.link->OnTrunkHardStatus(ok); };
}
auto emergency(std::function<void(Bench&)> reach) {
    // The flag is set before reach runs, because it picks the status sent on aligning, SIE in
    // place of SIN, and shortens proving.
    return [reach](Bench& b) {
        b.link->set_emergency(true);
        reach(b);
    };
}

// Timer rows wait for the whole period after reaching the state: T2 7000, T3 1500, emergency
// proving 500 and T1 45000 ms. The row at 6999 shows that T2 does nothing earlier. Rows in which
// the link enters idle expect SIOS and a report to the upper layer, even for a deactivation when
// already idle; the two rows that merely stay idle expect neither.
INSTANTIATE_TEST_SUITE_P(
    Cases, SLCTransition,
    testing::Values(
        Transition{"IdleFarEndSio",
                   stay,
                   receiving(Lssu(SLC::SIO)),
                   State::aligned,
                   {Lssu(SLC::SIN)},
                   none},
        Transition{"IdleFarEndSioEmergency",
                   emergency(stay),
                   receiving(Lssu(SLC::SIO)),
                   State::aligned,
                   {Lssu(SLC::SIE)},
                   none},
        Transition{"IdleFarEndSie",
                   stay,
                   receiving(Lssu(SLC::SIE)),
                   State::proving,
                   {Lssu(SLC::SIN)},
                   none},
        Transition{
            "IdleFisuIgnored", stay, receiving(Unit(127, true, 127, true)), State::idle, {}, none},
        Transition{"NotAlignedT2",
                   [](Bench& b) { b.link->local_activate(); },
                   waiting(7000),
                   State::idle,
                   {Lssu(SLC::SIOS)},
                   down},
        Transition{"NotAlignedBeforeT2",
                   [](Bench& b) { b.link->local_activate(); },
                   waiting(6999),
                   State::not_aligned,
                   {},
                   none},
        Transition{
            "AlignedT3", &Bench::toAligned, waiting(1500), State::idle, {Lssu(SLC::SIOS)}, down},
        Transition{"AlignedOtherLssuIgnored",
                   &Bench::toAligned,
                   receiving(Lssu(SLC::SIOS)),
                   State::aligned,
                   {},
                   none},
        Transition{"ProvingOtherLssu",
                   &Bench::toProving,
                   receiving(Lssu(SLC::SIO)),
                   State::idle,
                   {Lssu(SLC::SIOS)},
                   down},
        Transition{"ProvingUnknownLssu",
                   &Bench::toProving,
                   receiving(Lssu(9)),
                   State::idle,
                   {Lssu(SLC::SIOS)},
                   down},
        Transition{"ProvingSinIgnored",
                   &Bench::toProving,
                   receiving(Lssu(SLC::SIN)),
                   State::proving,
                   {},
                   none},
        Transition{"ProvingFisuEndsProving",
                   &Bench::toProving,
                   receiving(Unit(127, true, 127, true)),
                   State::worked,
                   {fisuAfterReset, fisuAfterReset},
                   "in service"},
        Transition{"ProvingEmergencyT4e",
                   emergency(&Bench::toProving),
                   waiting(500),
                   State::aligned_ready,
                   {fisuAfterReset},
                   none},
        Transition{"AlignedReadyT1",
                   &Bench::toAlignedReady,
                   waiting(45000),
                   State::idle,
                   {Lssu(SLC::SIOS)},
                   down},
        Transition{"AlignedReadySieIgnored",
                   &Bench::toAlignedReady,
                   receiving(Lssu(SLC::SIE)),
                   State::aligned_ready,
                   {},
                   none},
        Transition{"AlignedReadySios",
                   &Bench::toAlignedReady,
                   receiving(Lssu(SLC::SIOS)),
                   State::idle,
                   {Lssu(SLC::SIOS)},
                   down},
        Transition{"WorkedSin",
                   &Bench::toWorked,
                   receiving(Lssu(SLC::SIN)),
                   State::idle,
                   {Lssu(SLC::SIOS)},
                   down},
        Transition{"IdleDeactivateEntersIdleAgain",
                   stay,
                   [](Bench& b) { b.link->local_deactivate(); },
                   State::idle,
                   {Lssu(SLC::SIOS)},
                   down},
        Transition{"WorkedActivateReportsAgain",
                   &Bench::toWorked,
                   [](Bench& b) {
                       // Checked and cleared inside the event, so the row itself expects no
                       // report.
                       b.link->local_activate();
                       EXPECT_EQ(std::vector<std::string>{"in service"}, b.upper.events);
                       b.upper.events.clear();
                   },
                   State::worked,
                   {},
                   none},
        Transition{"IdleTrunkAlarmNothing", stay, trunk(false), State::idle, {}, none},
        Transition{"AlignedTrunkAlarm",
                   &Bench::toAligned,
                   trunk(false),
                   State::idle,
                   {Lssu(SLC::SIOS)},
                   down},
        Transition{"WorkedTrunkGood", &Bench::toWorked, trunk(true), State::worked, {}, none}),
    [](testing::TestParamInfo<Transition> const& info) { return info.param.name; });

TEST(SLC, TrunkAlarmAndUnexpectedLssuSayWhy) {
    Bench b;
    b.toAligned();
    {
        // Lives only to the end of this block, so it holds the alarm's line and nothing from the
        // return to service.
        StreamCapture log(std::clog);
        b.link->OnTrunkHardStatus(false);
        EXPECT_EQ(header + "(aligned):  transport OFF by low level terminated\n", log.text());
    }
    b.inService();
    StreamCapture errors(std::cerr);
    b.receive(Lssu(9));
    // The line names the state in which the unit arrived, worked, although the link is idle
    // afterwards.
    EXPECT_EQ(header + "(worked): receive lssu: unknown:9  BSN=127 BIB=1 FSN=127 FIB=1\n",
              errors.text());
    EXPECT_EQ(State::idle, b.state());
}

struct Framing {
    char const* name;
    Bytes unit;
    char const* error; // after the header; empty when none
    size_t delivered;  // octets handed up
    State::type after;
    unsigned counted; // in suRx: every unit of 3 octets or more, taken or discarded
};

void PrintTo(Framing const& c, std::ostream* os) {
    *os << c.name;
}

class SLCFraming : public testing::TestWithParam<Framing> {};

TEST_P(SLCFraming, TakesOnlyUnitsWhoseLengthMatchesTheirLi) {
    Framing const& f = GetParam();
    Bench b;
    b.inService();
    // Entering service has already counted a SIN and a FISU, so only the difference belongs to the
    // unit under test.
    unsigned const before = b.link->statistics().suRx;
    StreamCapture errors(std::cerr);
    b.receive(f.unit);
    EXPECT_EQ(f.error[0] ? header + "(worked): " + f.error + "\n" : "", errors.text());
    EXPECT_EQ(f.counted, b.link->statistics().suRx - before);
    ASSERT_EQ(f.delivered ? 1u : 0u, b.upper.msus.size());
    if (f.delivered)
        EXPECT_EQ(f.delivered, b.upper.msus[0].size());
    EXPECT_EQ(f.after, b.state());
}

// LI is the low six bits: 0xC1 & 0x3F = 1, so the last row is an LSSU in spite of its spare bits,
// and a SIN in service leads to idle. Up to 62 the content must have exactly that length, while 63
// stands for 63 or more and admits 70 octets. Two octets can't hold the three-octet header, so
// that row isn't counted.
INSTANTIATE_TEST_SUITE_P(
    Cases, SLCFraming,
    testing::Values(
        Framing{
            "TooShort", {0xFF, 0xFF}, "ignore packet, length too small FF FF", 0, State::worked, 0},
        Framing{"Li63WithSeventyOctets", Unit(127, true, 0, true, Msu(70), 63), "", 70,
                State::worked, 1},
        Framing{"Li62WithSixtyTwo", Unit(127, true, 0, true, Msu(62), 62), "", 62, State::worked,
                1},
        Framing{"LiTwoWithFive", Unit(127, true, 0, true, Msu(5), 2),
                "invalid packet length, expected = 2, received = 5", 0, State::worked, 1},
        Framing{"LiAboveTheContent", Unit(127, true, 0, true, Msu(3), 5),
                "invalid packet length, expected = 5, received = 3", 0, State::worked, 1},
        Framing{"Li62WithSeventy", Unit(127, true, 0, true, Msu(70), 62),
                "invalid packet length, expected = 62, received = 70", 0, State::worked, 1},
        Framing{"LiOfAFisuWithContent", Unit(127, true, 127, true, {SLC::SIN}, 0),
                "invalid packet length, expected = 0, received = 1", 0, State::worked, 1},
        Framing{"SpareBitsAreNotLength", Unit(127, true, 127, true, {SLC::SIN}, 0xC1),
                "receive lssu: normal alignment  BSN=127 BIB=1 FSN=127 FIB=1", 0, State::idle, 1}),
    [](testing::TestParamInfo<Framing> const& info) { return info.param.name; });

TEST(SLC, LiOfSentMsusCountsUpToSixtyThreeOctets) {
    // 63 is the largest value six bits hold, so an MSU of 200 octets shares it with one of 63.
    for (auto [length, li] : {std::pair{3u, 3}, {61u, 61}, {62u, 62}, {63u, 63}, {200u, 63}}) {
        Bench b;
        b.inService();
        b.send(Msu(length));
        auto sent = b.channel.take();
        ASSERT_EQ(1u, sent.size());
        EXPECT_EQ(length + 3, sent[0].size());
        EXPECT_EQ(li, sent[0][2]) << length;
    }
}

TEST(SLC, NumbersMsusFromZeroAfterEnteringServiceAndAcknowledgesEachOne) {
    Bench b;
    b.inService();
    b.send(Msu(3, 0x81));
    b.send(Msu(3, 0x82));
    // The first octet is BSN 127 with BIB 1, as nothing has been received yet. The second is FSN 0
    // and then 1 with FIB 1, so 0x80 and 0x81.
    EXPECT_EQ(
        (std::vector<Bytes>{{0xFF, 0x80, 3, 0x81, 0x5A, 0x5A}, {0xFF, 0x81, 3, 0x82, 0x5A, 0x5A}}),
        b.channel.take());

    b.receive(Unit(127, true, 0, true, Msu(4)));
    b.receive(Unit(127, true, 1, true, Msu(4)));
    EXPECT_EQ(2u, b.upper.msus.size());
    EXPECT_EQ(1u, b.link->get_bsn());
    // One FISU each, acknowledging the MSU and carrying the last FSN sent.
    EXPECT_EQ((std::vector<Bytes>{{0x80, 0x81, 0}, {0x81, 0x81, 0}}), b.channel.take());
}

TEST(SLC, MsusHeldBackAtTheWindowGoOutOnceAnAcknowledgementFreesRoom) {
    Bench b;
    b.inService();
    // One more than the window of 127: FSNs 0 to 126 go out and the last MSU waits in the TB.
    for (unsigned i = 0; i < 128; ++i)
        b.send(Msu(3));
    auto sent = b.channel.take();
    ASSERT_EQ(127u, sent.size());
    EXPECT_EQ(0x80 | 126, sent.back()[1]);

    // BSN 5 acknowledges FSNs 0 to 5, six MSUs, which leaves 127 - 6 = 121 in the RTB. The waiting
    // one then goes out as FSN 127 and makes it 122.
    b.receive(Unit(5, true, 127, true));
    sent = b.channel.take();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(0x80 | 127, sent[0][1]);
    EXPECT_EQ(122u, b.link->statistics().rtbSize);
}

TEST(SLC, AFullTransmissionBufferDropsAndCountsTheNewMsu) {
    Bench b;
    b.inService();
    // 127 MSUs await acknowledgement in the RTB and 200 wait in the TB, so both are full when the
    // next one comes.
    for (unsigned i = 0; i < 127 + 200; ++i)
        b.send(Msu(3));
    StreamCapture errors(std::cerr);
    b.send({0x83, 1, 2});
    EXPECT_EQ(header + "(worked): no space in TB buffer, TB=200 RTB=127 ignoring msu: 83 01 02\n",
              errors.text());
    EXPECT_EQ(1u, b.link->statistics().tbOverflows);
}

TEST(SLC, ARepeatOfTheLastAcceptedMsuIsDroppedUnseen) {
    Bench b;
    b.inService();
    b.receive(Unit(127, true, 0, true, Msu(3)));
    b.forget();
    // Its BSN is out of range; as a repeat it is never looked at, so twice does no harm.
    b.receive(Unit(60, true, 0, true, Msu(3)));
    // Twice, because a bad BSN is forgiven once and takes the link down the second time, as
    // SLCRepeatedFault shows; had either been looked at, the pair would end in idle.
    b.receive(Unit(60, true, 0, true, Msu(3)));
    EXPECT_TRUE(b.channel.take().empty());
    EXPECT_TRUE(b.upper.msus.empty());
    EXPECT_EQ(State::worked, b.state());
}

TEST(SLC, AGapInFsnsIsAnsweredWithOneNegativeAcknowledgement) {
    Bench b;
    b.inService();
    b.send(Msu(3));
    b.forget();

    // FSN 0 was skipped. The answer keeps BSN 127, as no MSU has been accepted yet, and turns BIB
    // to 0, which makes 0x7F. Its second octet is FSN 0, the MSU sent above, with FIB 1.
    b.receive(Unit(127, true, 1, true, Msu(3)));
    EXPECT_EQ((std::vector<Bytes>{{0x7F, 0x80, 0}}), b.channel.take()) << "BIB inverted";
    EXPECT_EQ(1u, b.link->statistics().nacks);

    // Until the far end's FIB follows, its MSUs are dropped but their BSNs still acknowledge.
    b.receive(Unit(0, true, 2, true, Msu(3)));
    EXPECT_EQ(0u, b.link->statistics().rtbSize);
    EXPECT_TRUE(b.upper.msus.empty());
    EXPECT_TRUE(b.channel.take().empty());

    // FIB 0 now equals the inverted BIB, which marks the start of the resend, and FSN 0 is the
    // number awaited. The FISU then acknowledges with BSN 0 and BIB 0, hence 0x00.
    b.receive(Unit(0, true, 0, false, Msu(3)));
    EXPECT_EQ(1u, b.upper.msus.size());
    EXPECT_EQ((std::vector<Bytes>{{0x00, 0x80, 0}}), b.channel.take());
    EXPECT_EQ(State::worked, b.state());
}

TEST(SLC, AnInvertedBibResendsTheUnacknowledgedMsusInOrder) {
    Bench b;
    b.inService();
    for (unsigned char i = 0; i < 3; ++i)
        b.send(Msu(3, i));
    b.channel.take();

    // Acknowledges FSN 0 and asks for the rest again.
    b.receive(Unit(0, false, 127, true));
    // FIB follows the far end's BIB to 0, so FSNs 1 and 2 go out without the top bit, as 0x01 and
    // 0x02.
    EXPECT_EQ((std::vector<Bytes>{{0xFF, 0x01, 3, 1, 0x5A, 0x5A}, {0xFF, 0x02, 3, 2, 0x5A, 0x5A}}),
              b.channel.take());
    // One request counts once, though two MSUs were sent again.
    EXPECT_EQ(1u, b.link->statistics().retransmissions);

    // A new MSU keeps the changed FIB: FSN 3 is 0x03, not 0x83.
    b.send(Msu(3, 3));
    EXPECT_EQ((std::vector<Bytes>{{0xFF, 0x03, 3, 3, 0x5A, 0x5A}}), b.channel.take());
}

struct Failure {
    char const* name;
    // A FISU with the fault, then an MSU with the same fault. The MSU has the FSN expected next,
    // so a link that didn't fail on it could hand it up and acknowledge it.
    Bytes first, second;
    char const* line; // with the error-correction trace on
};

void PrintTo(Failure const& c, std::ostream* os) {
    *os << c.name;
}

class SLCRepeatedFault : public testing::TestWithParam<Failure> {};

TEST_P(SLCRepeatedFault, IsIgnoredOnceAndFailsTheLinkTheSecondTime) {
    Failure const& f = GetParam();
    Bench b;
    b.inService();
    // Leaves FSN 0 unacknowledged, so 127 and 0 are the BSNs that make sense and 60 is out of
    // range.
    b.send(Msu(3));
    b.link->trace.msu_processing = true;
    b.forget();

    b.receive(f.first);
    EXPECT_EQ(State::worked, b.state());
    // Started after the first unit, so the text searched comes from the second alone.
    StreamCapture errors(std::cerr);
    b.receive(f.second);
    EXPECT_EQ(State::idle, b.state());
    EXPECT_EQ(std::vector<std::string>{"out of service: impossible phasing"}, b.upper.events);
    EXPECT_NE(std::string::npos, errors.text().find(f.line)) << errors.text();
    EXPECT_TRUE(b.upper.msus.empty()) << "nothing handed up from a link that failed";
    EXPECT_EQ(std::vector<Bytes>{Lssu(SLC::SIOS)}, b.channel.take()) << "no acknowledgement";
}

// In the second case FIB is 0 while this link's BIB is still 1: a resend seems to start that was
// not asked for.
INSTANTIATE_TEST_SUITE_P(
    Cases, SLCRepeatedFault,
    testing::Values(Failure{"BsnOutOfRange", Unit(60, true, 127, true),
                            Unit(60, true, 0, true, Msu(3)),
                            "(worked): bad su acknowledgement received:  BSN=60 BIB=1 FSN=0 FIB=1"},
                    Failure{"FibMismatch", Unit(127, true, 127, false),
                            Unit(127, true, 0, false, Msu(3)),
                            "(worked): bad start of a retransmission:  BSN=127"}),
    [](testing::TestParamInfo<Failure> const& info) { return info.param.name; });

TEST(SLC, MsusUnacknowledgedForT7TakeTheLinkOutOfService) {
    Bench b;
    b.inService();
    b.link->trace.timers = true;
    b.send(Msu(3));
    // 6000 + 5999 is one short of the 12000 of T7, counted from the send. Had the FISU in between
    // restarted the timer, the final millisecond would not expire it.
    b.clock.advance(6000);
    b.receive(Unit(127, true, 127, true)); // no acknowledgement: T7 keeps running
    b.clock.advance(5999);
    EXPECT_EQ(State::worked, b.state());
    StreamCapture log(std::clog);
    b.clock.advance(1);
    EXPECT_EQ(State::idle, b.state());
    EXPECT_EQ(header + "(worked): T7 expired: 1 packets in RTB.\n", log.text());
}

TEST(SLC, CountersSurviveAReturnToIdle) {
    Bench b;
    b.inService();
    for (int i = 0; i < 5; ++i)
        b.send(Msu(4));
    b.receive(Unit(127, true, 0, true, Msu(3)));
    // Too short to be a unit: its octet is counted, but no unit is.
    b.receive({0x01});

    SLC::Statistics s = b.link->statistics();
    EXPECT_EQ(5u, s.rtbSize);
    EXPECT_EQ(2 + 5 + 1u, s.suTx) << "two FISUs entering service, five MSUs, one acknowledgement";
    // A FISU has 3 octets and each MSU 4 + 3, so 6 + 35 + 3 = 44.
    EXPECT_EQ(2 * 3 + 5 * 7 + 3u, s.octetsTx);

    b.link->local_deactivate();
    s = b.link->statistics();
    EXPECT_EQ(0u, s.rtbSize);
    EXPECT_EQ(8u, s.suTx) << "LSSUs are not counted";
    EXPECT_EQ(3u, s.suRx) << "SIN, FISU and MSU; not the short frame";
    EXPECT_EQ(4 + 3 + 6 + 1u, s.octetsRx) << "the short frame too";
}

TEST(SLC, SendMsuSendsACopyAtOnceAndRefusesAnEmptyPacket) {
    Bench b;
    b.inService();
    b.link->trace.msu_processing = true;
    Packet msu = ToPacket({0x83, 0x01, 0x02});
    StreamCapture errors(std::cerr);
    // Goes round both buffers. The header carries FSN 127, the current number, so the message
    // takes no number of its own and is not kept for resending.
    b.link->send_msu(msu);
    EXPECT_EQ((std::vector<Bytes>{{0xFF, 0xFF, 3, 0x83, 0x01, 0x02}}), b.channel.take())
        << "the current sequence numbers, past both buffers";
    EXPECT_EQ((Bytes{0x83, 0x01, 0x02}), ToBytes(msu)) << "the caller's packet keeps no header";
    EXPECT_EQ(0u, b.link->statistics().rtbSize);

    // One packet built by default and one made from no octets; each is refused with the same line.
    for (Packet empty : {Packet(), ToPacket({})})
        b.link->send_msu(empty);
    EXPECT_TRUE(b.channel.take().empty());
    std::string const line = header + "(worked): fail to send msu (bad packet)\n";
    EXPECT_EQ(line + line, errors.text());

    b.link->trace.msu_processing = false;
    Packet empty;
    b.link->send_msu(empty);
    EXPECT_EQ(line + line, errors.text()) << "only under its trace";
}

TEST(SLC, WithEveryTraceOffAlignmentAndTrafficAreSilent) {
    // In place before the link exists, so output from building it would count too.
    StreamCapture log(std::clog), errors(std::cerr);
    Bench b;
    b.toWorked();
    b.send(Msu(3));
    b.receive(Unit(0, true, 0, true, Msu(3)));
    EXPECT_EQ("", log.text() + errors.text());
}

TEST(SLC, TracesWriteTheirLines) {
    // State changes are logged without the current state in brackets, hence this second prefix,
    // which also lacks the trailing space.
    std::string const shortInfo = "SS7/L2 [dpc=1234, slc=0, trunk=2]";
    Bench b;
    // A reference, so the flags set through it act on the link at once.
    SLC::Trace& t = b.link->trace;
    t.state = t.raw_receive = t.raw_transmit = t.mtp_transmit = t.mtp_receive = true;
    t.mtp_activate = t.timers = true;
    {
        StreamCapture log(std::clog);
        b.toAligned();
        // Raw octets print in hex without padding, 0x1 and not 0x01. The raw transmit trace is on
        // as well, yet the SIO and SIN sent here leave no line.
        EXPECT_EQ(header + "(idle): local_activate: executing...\n" + shortInfo +
                      ": change state from \"idle\" to \"not aligned\"\n" + header +
                      "(not aligned):  rx raw 0xFF 0xFF 0x1 0x0\n" + shortInfo +
                      ": change state from \"not aligned\" to \"aligned\"\n" + header +
                      "(aligned): set T3\n",
                  log.text());
    }
    // Back to the defaults, so that entering service writes no trace lines.
    t = SLC::Trace();
    b.inService();
    // Filled by position, so the order of Trace's members matters: the traces for raw units and
    // MTP messages are on, the others off.
    t = SLC::Trace{false, true, true, true, true, false, false, false};
    StreamCapture log(std::clog);
    b.send({0x83, 0x01, 0x00, 0xA2});
    b.receive(Unit(0, true, 0, true, {0x83, 0x07, 0x08}));
    // The acknowledging FISU leaves before the MSU is handed up, so its tx raw line stands ahead
    // of the mtp rx line.
    EXPECT_EQ(header + "(worked):  mtp tx 0x83 0x1 0x0 0xA2\n" + header +
                  "(worked):  tx raw 0xFF 0x80 0x4 0x83 0x1 0x0 0xA2\n" + header +
                  "(worked):  rx raw 0x80 0x80 0x3 0x83 0x7 0x8\n" + header +
                  "(worked):  tx raw 0x80 0x80 0x0\n" + header + "(worked):  mtp rx 0x83 0x7 0x8\n",
              log.text());
}

TEST(SLC, AnLssuTheChannelRefusedGoesOutWhenItIsReady) {
    Bench b;
    b.channel.accept = false;
    b.link->local_activate();
    b.channel.accept = true;
    // The channel accepting again sends nothing by itself; the link waits to be told through
    // on_hdlc_ready().
    EXPECT_TRUE(b.channel.take().empty());
    b.link->on_hdlc_ready();
    EXPECT_EQ(std::vector<Bytes>{Lssu(SLC::SIO)}, b.channel.take());
    b.link->on_hdlc_ready();
    EXPECT_TRUE(b.channel.take().empty()) << "sent once";

    // A state change replaces the status still waiting.
    b.channel.accept = false;
    b.receive(Lssu(SLC::SIO));
    // Both states send SIN, so the single SIN that goes out below shows that the first was
    // replaced; queued statuses would give two.
    b.receive(Lssu(SLC::SIN));
    b.channel.accept = true;
    b.link->on_hdlc_ready();
    EXPECT_EQ(std::vector<Bytes>{Lssu(SLC::SIN)}, b.channel.take());
}

TEST(SLC, ARefusedMsuWaitsFirstInLineAndFisusMeanwhileCarryTheLastFsnSent) {
    Bench b;
    b.inService();
    b.send(Msu(3, 1));
    b.channel.accept = false;
    // The refusal must not use up FSN 1: the FISU sent meanwhile still shows FSN 0, as 0x80.
    b.send(Msu(3, 2));
    b.channel.accept = true;
    b.receive(Unit(127, true, 0, true, Msu(3)));
    EXPECT_EQ((std::vector<Bytes>{{0xFF, 0x80, 3, 1, 0x5A, 0x5A}, {0x80, 0x80, 0}}),
              b.channel.take());
    b.link->on_hdlc_ready();
    // The header is made when the MSU really goes out: BSN 0 comes from the MSU received while
    // this one waited, and FSN is 1.
    EXPECT_EQ((std::vector<Bytes>{{0x80, 0x81, 3, 2, 0x5A, 0x5A}}), b.channel.take());
}

TEST(SLC, WithoutAChannelOnlyFisusAndMsusComplain) {
    Bench b;
    b.link->hdlc(nullptr);
    // The SIO and SIN on the way up find no channel either but log nothing; the two lines come
    // from the two FISUs of entering service.
    StreamCapture log(std::clog);
    b.toWorked();
    EXPECT_EQ(header + "(worked): no HDLC interface attached!!!\n" + header +
                  "(worked): no HDLC interface attached!!!\n",
              log.text());
    EXPECT_EQ(State::worked, b.state());
}

TEST(SLC, AnExhaustedPacketPoolCostsOneUnitNotTheProcess) {
    Bench b;
    std::vector<Packet> hoard = hold_every_buffer();
    {
        StreamCapture errors(std::cerr);
        // Activation makes the link send without a received unit, which would itself need a
        // packet.
        b.link->local_activate();
        EXPECT_EQ(header + "(not aligned): no free packet for the lssu\n", errors.text());
    }
    hoard.clear();
    // The status that found no packet is still pending, so once buffers are back the next ready
    // signal sends it and alignment can go on.
    b.link->on_hdlc_ready();
    EXPECT_EQ(std::vector<Bytes>{Lssu(SLC::SIO)}, b.channel.take());
}
