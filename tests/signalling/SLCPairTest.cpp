// Two links joined by a wire that loses units at random, both ways, on a clock moved by hand.
#include "SS7Harness.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <random>
#include <set>
#include <sstream>

using SS7::SLC;
using namespace ss7test;
using State = SLC::State;

namespace {

// An MTP3 signalling link test message (SI 1) carrying its side and number in the test
// pattern, so that tshark's mtp3mg dissector has a well-formed message to read.
Bytes Sltm(unsigned side, unsigned number) {
    // The last three of the ten octets are the pattern: the side, then the number with its high
    // octet first, so 300 travels as 01 2C.
    return {0x81,
            0x01,
            0x40,
            0x00,
            0x00,
            0x11,
            0x30,
            static_cast<unsigned char>(side),
            static_cast<unsigned char>(number >> 8),
            static_cast<unsigned char>(number)};
}

// Another length gives ~0u, which lies above the 16-bit numbers Sltm() carries and so can't pass
// for a filler or an expected number.
unsigned NumberOf(Bytes const& msu) {
    return msu.size() == 10 ? msu[8] << 8 | msu[9] : ~0u;
}

// A link transmits into its End, carry() decides on loss and queues the unit, and deliver() hands
// it to the other link once the latency has passed. The Ends refer back to the Wire, so it must
// stay where it was built.
class Wire {
public:
    class End : public GenericHDLC {
    public:
        End(Wire& wire, int side) : wire(wire), side(side) {}
        bool hdlc_transmit(Packet& p) override {
            // True even for a unit the wire then loses, so the sender can learn of a loss only
            // from the other link's behaviour.
            wire.carry(side, ToBytes(p));
            return true;
        }
        bool is_open() const override { return true; }
        bool is_ready() const override { return true; }

    private:
        Wire& wire;
        int side;
    };

    explicit Wire(ManualClock const& clock) : clock(clock) {}

    // Hands the units that have arrived to the links; false when none had.
    bool deliver(SLC* links[2]) {
        bool any = false;
        while (!inFlight.empty() && inFlight.front().due <= clock.now()) {
            // Off the queue before the link sees it, because a link may answer from inside
            // receive(), and carry() then appends to this same queue.
            Flight f = std::move(inFlight.front());
            inFlight.pop_front();
            Packet p = ToPacket(f.unit);
            links[f.to]->receive(p);
            any = true;
        }
        return any;
    }

    End ends[2]{{*this, 0}, {*this, 1}};
    std::function<bool(int from, Bytes const& unit)> lose = [](int, Bytes const&) { return false; };
    unsigned latency = 2;
    LapdCapture* capture = nullptr;
    // Beyond this many units the wire still carries traffic but records no more of it.
    size_t captureLimit = 3000;
    unsigned lost = 0;

private:
    struct Flight {
        unsigned long long due;
        int to;
        Bytes unit;
    };

    void carry(int from, Bytes unit) {
        // Recorded before loss is decided, so the capture shows what was sent, lost units
        // included.
        if (capture && capture->size() < captureLimit)
            capture->add(unit);
        if (lose(from, unit)) {
            ++lost;
            return;
        }
        inFlight.push_back({clock.now() + latency, 1 - from, std::move(unit)});
    }

    ManualClock const& clock;
    // The front has the earliest due time as long as latency isn't lowered with units under way;
    // deliver() stops at the first one not yet due.
    std::deque<Flight> inFlight;
};

struct Pair {
    Pair() {
        for (int i = 0; i < 2; ++i) {
            upper[i].add_protocol_tail(links[i]);
            links[i]->hdlc(&wire.ends[i]);
            links[i]->set_linkno(static_cast<unsigned>(i));
        }
    }

    // One millisecond: what has arrived, then the timers.
    void step() {
        while (wire.deliver(links)) {
        }
        clock.advance(1);
    }
    bool bothIn(State::type s) const {
        return links[0]->get_state_id() == s && links[1]->get_state_id() == s;
    }
    // Milliseconds until both links are in service, or the limit.
    unsigned long long align(unsigned long long limit = 60000) {
        // Both ends start at the same instant. If they fail to align, the result is the limit, so
        // a caller has to compare it with a smaller bound.
        links[0]->local_activate();
        links[1]->local_activate();
        auto const start = clock.now();
        while (!bothIn(State::worked) && clock.now() - start < limit)
            step();
        return clock.now() - start;
    }
    void send(int side, Bytes const& msu) {
        Packet p = ToPacket(msu);
        links[side]->message(p);
    }

    // Members are destroyed in reverse order, so upper takes the links with it while the wire and
    // the clock still exist.
    ManualClock clock;
    Wire wire{clock};
    Upper upper[2];
    SLC* links[2] = {new SLC, new SLC}; // owned by upper
};

} // namespace

TEST(SLCPair, AlignsAfterTheNormalOrTheEmergencyProvingPeriod) {
    for (bool emergency : {false, true}) {
        Pair pair;
        pair.links[0]->set_emergency(emergency);
        pair.links[1]->set_emergency(emergency);
        auto const took = pair.align();
        unsigned const proving = emergency ? 500 : 8200;
        EXPECT_GE(took, proving) << emergency;
        // The SIO, the status after it and the first FISU each need one crossing of 2 ms, two
        // before proving and one after. The fourth crossing in the bound leaves room for the step
        // that notices the end.
        EXPECT_LE(took, proving + 4 * pair.wire.latency) << emergency;
        for (Upper const& u : pair.upper)
            EXPECT_EQ(std::vector<std::string>{"in service"}, u.events);
    }
}

// Both sides keep sending until every MSU has crossed; the originals must arrive once each,
// in order, though one unit in twenty is lost each way.
TEST(SLCPair, TenThousandMsusCrossEachWayIntactOverALossyWire) {
    constexpr unsigned count = 10000;
    // Sent once the numbered MSUs are used up, so that a loss among the last of them is still
    // followed by an MSU that reveals the gap. The value lies outside 0 to 9999.
    constexpr unsigned filler = 0xFFFF;
    Pair pair;
    ASSERT_LT(pair.align(), 9000u);

    std::mt19937 random(7);
    // Set after alignment, which therefore runs without loss. The fixed seed makes the random
    // sequence repeat from run to run.
    pair.wire.lose = [&random](int, Bytes const&) { return random() % 100 < 5; };
    unsigned handed[2] = {0, 0};
    auto const received = [&pair](int side) {
        unsigned n = 0;
        for (Bytes const& msu : pair.upper[side].msus)
            n += NumberOf(msu) != filler;
        return n;
    };
    auto const start = pair.clock.now();
    // At two MSUs a side per millisecond this takes at least 5000 steps. The limit is time on the
    // manual clock and ends a run that got stuck.
    while ((received(0) < count || received(1) < count) && pair.clock.now() - start < 600000) {
        for (int side = 0; side < 2; ++side) {
            for (int burst = 0; burst < 2; ++burst) {
                unsigned const number = handed[side] < count ? handed[side]++ : filler;
                pair.send(side, Sltm(static_cast<unsigned>(side), number));
            }
        }
        pair.step();
    }

    // The 20000 numbered MSUs alone would lose about 1000 at five in a hundred; FISUs, fillers and
    // resends come on top.
    EXPECT_GT(pair.wire.lost, 1000u) << "the wire did lose units";
    for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(side);
        EXPECT_EQ(std::vector<std::string>{"in service"}, pair.upper[side].events);
        EXPECT_EQ(State::worked, pair.links[side]->get_state_id());
        EXPECT_EQ(0u, pair.links[side]->statistics().tbOverflows);
        EXPECT_GT(pair.links[side]->statistics().retransmissions, 0u);
        unsigned expected = 0;
        for (Bytes const& msu : pair.upper[side].msus) {
            unsigned const number = NumberOf(msu);
            // The mark of the far side, so a link's own traffic coming back would not pass.
            ASSERT_EQ(1 - side, msu[7]);
            if (number == filler)
                continue;
            ASSERT_EQ(expected, number) << "lost, doubled or out of order";
            ++expected;
        }
        EXPECT_EQ(count, expected);
    }
}

struct Loss {
    char const* name;
    // Which unit from which side the wire loses, once the links are in service.
    std::function<bool(int from, Bytes const& unit)> lose;
};

void PrintTo(Loss const& c, std::ostream* os) {
    *os << c.name;
}

class SLCPairLoss : public testing::TestWithParam<Loss> {};

TEST_P(SLCPairLoss, ALinkWhoseLastMsuGoesUnacknowledgedFailsAtT7) {
    Pair pair;
    ASSERT_LT(pair.align(), 9000u);
    pair.wire.lose = GetParam().lose;
    pair.send(0, Sltm(0, 1));
    auto const sent = pair.clock.now();
    StreamCapture log(std::clog);
    pair.links[0]->trace.timers = true;
    while (pair.links[0]->get_state_id() == State::worked && pair.clock.now() - sent < 30000)
        pair.step();
    // The MSU is sent without the clock moving and steps are one millisecond, so the expiry of T7
    // is met exactly.
    EXPECT_EQ(12000u, pair.clock.now() - sent);
    EXPECT_NE(std::string::npos, log.text().find("(worked): T7 expired: 1 packets in RTB.\n"));
    EXPECT_EQ((std::vector<std::string>{"in service", "out of service: impossible phasing"}),
              pair.upper[0].events);
}

// On the wire an MSU from Sltm() has 10 + 3 = 13 octets, an LSSU 4 and a FISU 3, so size tells
// them apart. For the sending link both cases look alike: its MSU stays in the RTB.
INSTANTIATE_TEST_SUITE_P(
    Cases, SLCPairLoss,
    testing::Values(Loss{"TheMsu",
                         [](int from, Bytes const& u) { return from == 0 && u.size() > 5; }},
                    Loss{"ItsAcknowledgement",
                         [](int from, Bytes const& u) { return from == 1 && u.size() == 3; }}),
    [](testing::TestParamInfo<Loss> const& info) { return info.param.name; });

TEST(SLCPair, TsharkReadsEveryUnitOfALossyRun) {
    if (!LapdCapture::have_tshark())
        GTEST_SKIP() << "tshark is not installed";
    LapdCapture capture(LapdCapture::linktype_mtp2);
    Pair pair;
    // Attached before align() so that the alignment units are captured too.
    pair.wire.capture = &capture;
    pair.align();
    std::mt19937 random(3);
    pair.wire.lose = [&random](int, Bytes const&) { return random() % 100 < 10; };
    for (unsigned i = 0; i < 300; ++i) {
        pair.send(static_cast<int>(i % 2), Sltm(i % 2, i));
        pair.step();
    }
    // Takes link 0 out of service, which makes it send SIOS, the third status expected below.
    pair.links[0]->OnTrunkHardStatus(false);
    pair.step();
    pair.step();

    EXPECT_EQ(std::vector<std::string>{}, capture.complaints());
    unsigned fisus = 0, lssus = 0, msus = 0;
    std::set<std::string> statuses;
    for (std::string const& line :
         capture.tshark({"mtp2.li", "mtp2.sf", "mtp3.service_indicator", "mtp3mg.test_pattern"})) {
        std::vector<std::string> fields = LapdCapture::columns(line);
        // Pads absent trailing columns so that the four references below are valid.
        fields.resize(4);
        std::string const &li = fields[0], &sf = fields[1], &si = fields[2], &pattern = fields[3];
        // An MSU must show service indicator 1 and its three pattern octets as six hex digits; a
        // unit read in any other way ends in the failure branch.
        if (li == "0")
            ++fisus;
        else if (li == "1" && !sf.empty())
            ++lssus, statuses.insert(sf);
        else if ((si == "1" || si == "0x01") && pattern.size() == 6)
            ++msus;
        else
            ADD_FAILURE() << line;
    }
    EXPECT_EQ(capture.size(), fisus + lssus + msus);
    EXPECT_GE(msus, 300u);
    EXPECT_GT(fisus, 300u);
    EXPECT_EQ((std::set<std::string>{"0", "1", "3"}), statuses) << "SIO, SIN and SIOS";
}
