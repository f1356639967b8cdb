// Mixer units found by the resource query, and their inputs and outputs with the summing points
// they program in the simulated mixer.
#include "MixerTest.h"

#include <fcntl.h>

#include <cerrno>
#include <functional>

namespace {

using C = LGCP::Command;
using Lines = std::vector<std::string>;
using Input = board::sim::Mixer::Input;

// Wraps the parameters as the ioctl alternative of the command choice, so a test only has to
// select what it wants in IoctlParams.
LGCP::Command IoctlCommand(LGCP::IoctlParams const& params) {
    return LGCP::Command(C::ioctl::id_, params);
}

// The abort signals among the messages, as "<slot> abort <code>".
Lines Aborts(std::vector<LGCP::Message> const& messages) {
    // Keeps the order of the messages, so a test can compare which slot was aborted first. An
    // abort that names no slot is written as "9999 abort <code>", which makes the comparison fail
    // visibly instead of throwing.
    Lines aborts;
    for (LGCP::Message const& message : messages) {
        LGCP::Signal const signal = SignalOf(message);
        if (signal.abort_isSelected())
            aborts.push_back(std::to_string(SlotOf(message).value_or(9999)) + " abort " +
                             std::to_string(signal.get_abort().getValue()));
    }
    return aborts;
}

// Calls mixer_ctl directly, without a controller. Every call opens the device, makes its request
// and closes again, so two calls must leave two open/request pairs in the simulator's log.
TEST(MixerCtl, OpensTheDeviceForEachRequestAndKeepsItsError) {
    auto& simulator = board::sim::Simulator::instance();
    simulator.reset();
    auto& mixer = simulator.device<board::sim::Mixer>();
    // Unit 4 gets 8 channels, numbered 0 to 7, which makes 3 a good number and 8 the first bad one
    // below.
    mixer.addUnit(4, 8, 2);

    board::mix_slot slot{4, 0, 3};
    EXPECT_EQ(board::sim::Mixer::firstTimeslot + 3, Mixer::mixer_ctl(board::MIX_TDM, slot));
    slot.number = 8;
    EXPECT_EQ(-1, Mixer::mixer_ctl(board::MIX_TDM, slot));
    // errno has to survive the close that follows the failed request, because callers read it
    // after mixer_ctl has returned.
    EXPECT_EQ(EINVAL, errno) << "the request's error, not the close's";
    Lines names;
    for (auto const& request : simulator.requests(board::sim::Mixer::node))
        names.push_back(request.name);
    EXPECT_EQ((Lines{"open", "MIX_TDM", "open", "MIX_TDM"}), names);
    // The first request logged is the open, and its value holds the flags it was made with.
    EXPECT_EQ(O_RDONLY | O_CLOEXEC, static_cast<int>(simulator.requests().front().value));
    EXPECT_TRUE(mixer.handles().empty()) << "no descriptor stays open";

    // Now the open itself fails, so no request can follow; the caller still gets -1 and the errno
    // of the open.
    mixer.failOpen(ENOENT);
    EXPECT_EQ(-1, Mixer::mixer_ctl(board::MIX_TDM, slot));
    EXPECT_EQ(ENOENT, errno);
}

// Units in the device are not enough for a create: the slots go by the list that a query fills.
// The same create on unit 5 is refused before the query and succeeds after it.
TEST_F(MixerTest, CreatesBeforeAnyQueryAreRefused) {
    mixer().addUnit(0, 32, 8);
    mixer().addUnit(5, 32, 8);
    simulator().clearRequests();
    // Units 0 and 5 exist in the device and 7 does not, yet all three are refused alike while the
    // list is empty.
    for (int unit : {0, 5, 7}) {
        EXPECT_EQ(refused, Made(1, MixerIn({unit, Tdm(0), Tdm(1), std::nullopt}))) << unit;
        EXPECT_EQ(refused, Made(1, MixerOut(unit, Tdm(2), {}))) << unit;
    }
    // The log would also show an open, so an empty one proves the refusals were decided without
    // touching the mixer device.
    EXPECT_TRUE(simulator().requests(board::sim::Mixer::node).empty());

    EXPECT_EQ(2u, Query().units.size());
    EXPECT_EQ(success, Made(1, MixerIn({5, Tdm(0), Tdm(1), std::nullopt})));
    EXPECT_EQ(success, Made(2, MixerOut(5, Tdm(2), {})));
}

// One set of limits holds for all units. With 30 channels and 12 inputs on unit 3, and 32 and 9 on
// unit 7, both are reported with min(30, 32) = 30 channels and min(12, 9) = 9 mixer inputs.
TEST_F(MixerTest, ReportCarriesTheFewestChannelsOfAnyUnit) {
    mixer().addUnit(3, 30, 12);
    mixer().addUnit(7, 32, 9);
    Report const report = Query();
    EXPECT_EQ(
        (std::vector<std::vector<int>>{{3, 30, 30, 9, 770, 17, 24}, {7, 30, 30, 9, 770, 17, 24}}),
        report.units);
    EXPECT_TRUE(report.before.empty());
    // Each new unit is reset over the channels known when it was found.
    EXPECT_EQ(1u, Count(log.str(), "mixer [3]: clear all inputs\n"));
    EXPECT_EQ(1u, Count(log.str(), "mixer [7]: clear all inputs\n"));
    // 30 clears for unit 3 and 30 for unit 7, whose own 32 channels were already cut to 30 by unit
    // 3 when it was found. Resetting unit 7 over all its channels would give 62.
    EXPECT_EQ(60u, Asked("MIX_RX_CLEAR").size());

    for (int unit : {3, 7}) {
        // Channel 30 is refused on unit 7 too, although that unit has 32 channels: the shared
        // limit counts, so 29 is the last channel a slot can take. Negative numbers and RTP
        // channels are refused as well.
        EXPECT_EQ(refused, Made(1, MixerIn({unit, Tdm(30), std::nullopt, std::nullopt}))) << unit;
        EXPECT_EQ(refused, Made(1, MixerOut(unit, Tdm(30), {}))) << unit;
        EXPECT_EQ(refused, Made(1, MixerIn({unit, Tdm(-1), std::nullopt, std::nullopt}))) << unit;
        EXPECT_EQ(refused, Made(1, MixerIn({unit, RtpChannel(0), std::nullopt, std::nullopt})));
        EXPECT_EQ(success, Made(1, MixerIn({unit, Tdm(29), std::nullopt, std::nullopt}))) << unit;
        EXPECT_EQ(success, Made(2, MixerOut(unit, Tdm(29), {}))) << unit;
    }

    // A query may come while slots are in use. Resetting a unit that is already listed would wipe
    // the summing points those slots programmed, so the count must stay at one.
    Query();
    EXPECT_EQ(1u, Count(log.str(), "mixer [3]: clear all inputs\n"))
        << "known units stay as they are";
}

// Follows an input from create to destroy: it asks for its timeslot, adds itself to the summing
// point of its summator, and takes itself out again at the end.
TEST_F(MixerTest, InputJoinsItsSummatorAndLeavesIt) {
    mixer().addUnit(2, 32, 8);
    Query();
    simulator().clearRequests();
    ASSERT_EQ(success, Made(1, MixerIn({2, Tdm(4), Tdm(10), std::nullopt})));
    EXPECT_EQ((Lines{"MIX_TDM", "MIX_RX_ADD"}), Names(board::sim::Mixer::node));
    EXPECT_EQ((std::vector<int>{2, 0, 4}), Words(Asked("MIX_TDM").front()));
    // The words are the summing point {2, 0, 10}, the input {2, 0, 4} and the gain. An input that
    // joins a summator by itself does so at 32767, the largest signed 16-bit value.
    EXPECT_EQ((std::vector<int>{2, 0, 10, 2, 0, 4, 32767}), Words(Asked("MIX_RX_ADD").front()));
    EXPECT_EQ((Inputs{{4, 32767}}), mixer().point(2, 10));

    int const timeslot = mixer().timeslot(2, 4);
    // The timeslot is driven first so that the Disabled check after the destroy has something to
    // show.
    Drive(timeslot);
    simulator().clearRequests();
    EXPECT_EQ(success, Destroy(1));
    EXPECT_TRUE(Disabled(timeslot));
    ASSERT_EQ(1u, Asked("MIX_RX_REMOVE").size());
    // The remove names the same pair of summing point and input as the add did, with a gain of 0.
    EXPECT_EQ((std::vector<int>{2, 0, 10, 2, 0, 4, 0}), Words(Asked("MIX_RX_REMOVE").front()));
    EXPECT_TRUE(mixer().point(2, 10).empty());
}

// A summator that is no TDM channel is only logged and the input is made without it, while one
// that the driver rejects makes the whole create fail.
TEST_F(MixerTest, InputSummatorsAsGivenOrRefused) {
    struct Case {
        char const* name;
        std::optional<LGCP::MixerChannel> summator;
        std::string answer;
        // Counts the MIX_RX_ADD requests made, whether or not they succeed: channel 40 is asked
        // for once and fails, an RTP summator never gets as far as a request.
        std::size_t adds;
        char const* logged; // on the error stream, "" for nothing
    };
    Case const cases[] = {
        {"none", std::nullopt, success, 0, ""},
        {"tdm", Tdm(31), success, 1, ""},
        {"rtp", RtpChannel(3), success, 0, "mixer [2]: wrong summator coding !\n"},
        {"tdm the unit lacks", Tdm(40), refused, 1, "mixer [2]: MIX_RX_ADD fail : "},
    };
    mixer().addUnit(2, 32, 8);
    Query();
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        simulator().clearRequests();
        // The error stream keeps growing over the cases, so its length is taken before the create
        // and only the text after it is compared.
        std::string const before = errors.str();
        EXPECT_EQ(c.answer, Made(1, MixerIn({2, Tdm(4), c.summator, std::nullopt})));
        EXPECT_EQ(c.adds, Asked("MIX_RX_ADD").size());
        std::string const logged = errors.str().substr(before.size());
        if (*c.logged == '\0')
            EXPECT_EQ("", logged);
        else
            EXPECT_NE(std::string::npos, logged.find(c.logged)) << logged;
        // A refused create must not leave a half-made slot in the factory.
        EXPECT_EQ(c.answer == success ? 1u : 0u, Mixer::MixerFactory::instance().GetSlots().size());

        simulator().clearRequests();
        // The answer is not checked, since after a refused create there is no slot 1 to destroy.
        Destroy(1);
        // A remove is due only where an add succeeded. The cases without a summator, with an RTP
        // one and with channel 40 therefore expect none.
        EXPECT_EQ(c.answer == success && c.adds == 1 ? 1u : 0u, Asked("MIX_RX_REMOVE").size());
        EXPECT_TRUE(mixer().point(2, 31).empty());
    }
}

// Either mode alone is enough to switch the canceller on. The pair with both off comes last, after
// passes that left it on, so it proves that the canceller is really switched off and not just
// untouched.
TEST_F(MixerTest, EchoCancellerFollowsTheEchoModes) {
    mixer().addUnit(2, 32, 8);
    Query();
    int const timeslot = mixer().timeslot(2, 6);
    for (auto const& [ec, es] : {std::pair{true, false}, std::pair{false, true},
                                 std::pair{true, true}, std::pair{false, false}}) {
        // Slot 1 is created again in each pass without a destroy in between, and the create still
        // has to succeed with the new modes.
        ASSERT_EQ(success, Made(1, MixerIn({2, Tdm(6), std::nullopt, std::pair{ec, es}})));
        EXPECT_EQ(ec || es, dtmf().timeslot(timeslot).echoCanceller) << ec << es;
    }
}

// An output owns its summing point: it clears the point, adds its inputs in the order given and
// clears it again when destroyed.
TEST_F(MixerTest, OutputProgramsItsSummingPoint) {
    mixer().addUnit(1, 32, 8);
    Query();
    // Puts input 9 into summing point 5 before any slot uses it. Without the clear that comes
    // first in the create, the point would hold inputs 9, 1 and 2 instead of just 1 and 2.
    board::mix_rx stale{{1, 0, 5}, {1, 0, 9}, 50};
    ASSERT_EQ(0, Mixer::mixer_ctl(board::MIX_RX_ADD, stale));
    simulator().clearRequests();

    ASSERT_EQ(success, Made(1, MixerOut(1, Tdm(5), {{Tdm(1), 100}, {Tdm(2), -200}})));
    // The clear must precede the adds or it would wipe them. The timeslot is asked for last here,
    // whereas an input asks for it first.
    EXPECT_EQ((Lines{"MIX_RX_CLEAR", "MIX_RX_ADD", "MIX_RX_ADD", "MIX_TDM"}),
              Names(board::sim::Mixer::node));
    EXPECT_EQ((std::vector<int>{1, 0, 5}), Words(Asked("MIX_RX_CLEAR").front()));
    EXPECT_EQ((Inputs{{1, 100}, {2, -200}}), mixer().point(1, 5));

    // An output without inputs is valid and leaves an empty summing point.
    ASSERT_EQ(success, Made(2, MixerOut(1, Tdm(6), {})));
    EXPECT_TRUE(mixer().point(1, 6).empty());

    int const timeslot = mixer().timeslot(1, 5);
    Drive(timeslot);
    simulator().clearRequests();
    EXPECT_EQ(success, Destroy(1));
    EXPECT_TRUE(Disabled(timeslot));
    // One clear empties the whole point, so the destroy needs no remove for each input.
    EXPECT_EQ((Lines{"MIX_RX_CLEAR"}), Names(board::sim::Mixer::node));
    EXPECT_TRUE(mixer().point(1, 5).empty());
    EXPECT_EQ(1u, Count(log.str(), "mixer [1]: clear tdm output 5\n"));
}

// Inputs are added one after the other and a failure does not undo the earlier ones. The create is
// refused and leaves no slot, but input 1 stays in the summing point.
TEST_F(MixerTest, OutputWithAnInputItCannotNameIsRefused) {
    mixer().addUnit(1, 32, 8);
    Query();
    EXPECT_EQ(refused, Made(1, MixerOut(1, Tdm(5), {{Tdm(1), 100}, {RtpChannel(2), 200}})));
    EXPECT_EQ(1u, Count(errors.str(), "mixer [1]: SetTX error: translation fail [2]\n"));
    EXPECT_EQ((Inputs{{1, 100}}), mixer().point(1, 5)) << "the first input stays added";
    EXPECT_TRUE(Mixer::MixerFactory::instance().GetSlots().empty());

    // An input of a channel the unit lacks fails in the driver.
    EXPECT_EQ(refused, Made(1, MixerOut(1, Tdm(7), {{Tdm(40), 100}})));
    EXPECT_EQ(1u, Count(errors.str(), "mixer [1]: MIX_RX_ADD fail : "));
    // The output's own channel must be a TDM one too. With an RTP channel the clear cannot name
    // its summing point, and the create is refused even though the input list is empty.
    EXPECT_EQ(refused, Made(1, MixerOut(1, RtpChannel(7), {})));
    EXPECT_EQ(1u, Count(log.str(), "mixer [1]: ClearTX error: translation fail\n"));
}

// Slots outlive their unit. The query that misses the unit aborts them, but they stay until the
// controller destroys them, and those destroys must succeed although the driver refuses requests
// for the unit.
TEST_F(MixerTest, UnitThatDisappearsAbortsItsSlotsAndRefusesNewOnes) {
    mixer().addUnit(4, 32, 8);
    mixer().addUnit(6, 32, 8);
    Query();
    ASSERT_EQ(success, Made(11, MixerIn({4, Tdm(1), Tdm(2), std::nullopt})));
    ASSERT_EQ(success, Made(12, MixerOut(4, Tdm(2), {{Tdm(3), 10}})));

    mixer().removeUnit(4);
    mixer().removeUnit(6);
    Report const report = Query();
    EXPECT_TRUE(report.units.empty());
    // The aborts arrive ahead of the report, so the controller learns of lost slots before it
    // reads the new list. Unit 6 had no slots and causes none.
    EXPECT_EQ((Lines{"11 abort 0", "12 abort 0"}), Aborts(report.before));
    EXPECT_EQ(refused, Made(1, MixerIn({4, Tdm(5), std::nullopt, std::nullopt})));

    // The slots release under the old unit id; the driver no longer knows it.
    simulator().clearRequests();
    EXPECT_EQ(success, Destroy(11));
    // The input was TDM 1 with summator 2, so the summing point is the rx number and the input the
    // tx number. The failure is logged and the destroy still answers success.
    EXPECT_EQ(1u, Count(errors.str(), "mixer [4]: MIX_RX_REMOVE rx.number=2 tx.number=1 fail : "));
    EXPECT_EQ(success, Destroy(12));
    EXPECT_EQ(1u, Count(log.str(), "mixer [4]: clear tdm output 2\n"));
    EXPECT_EQ((Lines{"MIX_RX_REMOVE", "MIX_RX_CLEAR"}), Names(board::sim::Mixer::node));

    // Back again, the unit is a new one.
    mixer().addUnit(4, 32, 8);
    // Both old slots are gone by now, so the unit's return has nobody to abort.
    EXPECT_TRUE(Aborts(Query().before).empty());
    // One line from the first query and one from this one: a unit that left the list is reset
    // again when it comes back.
    EXPECT_EQ(2u, Count(log.str(), "mixer [4]: clear all inputs\n"));
    EXPECT_EQ(success, Made(1, MixerIn({4, Tdm(5), std::nullopt, std::nullopt})));
}

// A device that cannot be opened counts as one without units, so the query still reports, with an
// empty list, and aborts the slots in use.
TEST_F(MixerTest, MissingDeviceLosesEveryUnit) {
    mixer().addUnit(4, 32, 8);
    Query();
    ASSERT_EQ(success, Made(3, MixerIn({4, Tdm(1), std::nullopt, std::nullopt})));
    mixer().failOpen(ENOENT);
    Report const report = Query();
    EXPECT_TRUE(report.units.empty());
    EXPECT_EQ((Lines{"3 abort 0"}), Aborts(report.before));
    // The device opens again from here, but no query has run since, so unit 4 is still unknown and
    // the create is refused.
    mixer().failOpen(0);
    EXPECT_EQ(refused, Made(1, MixerIn({4, Tdm(1), std::nullopt, std::nullopt})));
}

// The list has room for 100 units. A newcomer that finds it full is left out and changes nothing
// for the units already listed, neither their slots nor the shared limits.
TEST_F(MixerTest, FullListKeepsItsUnits) {
    for (int unit = 0; unit < 100; ++unit)
        mixer().addUnit(unit, 2, 4);
    ASSERT_EQ(100u, Query().units.size());
    // This slot sits on the last unit listed, the one that would be lost first if the newcomer
    // pushed another out.
    ASSERT_EQ(success, Made(1, MixerIn({99, Tdm(1), std::nullopt, std::nullopt})));

    // The newcomer has one channel and one input, fewer than the others, so the shared limits
    // would fall to 1 if it were counted by mistake.
    mixer().addUnit(100, 1, 1);
    Report const report = Query();
    ASSERT_EQ(100u, report.units.size());
    EXPECT_EQ(99, report.units.back().front());
    EXPECT_EQ(2, report.units.back()[1]) << "the unit left out does not count";
    EXPECT_TRUE(Aborts(report.before).empty());
    EXPECT_EQ(refused, Made(2, MixerIn({100, Tdm(0), std::nullopt, std::nullopt})));
    EXPECT_EQ(success, Made(2, MixerIn({99, Tdm(0), std::nullopt, std::nullopt})));

    // A place that frees up takes the newcomer at the next query: the units still listed
    // count until the enumeration ends.
    mixer().removeUnit(0);
    // Unit 0 still holds its place while this query meets unit 100, so the newcomer is left out
    // once more and the list ends with 99 units.
    EXPECT_EQ(99u, Query().units.size());
    Report const next = Query();
    ASSERT_EQ(100u, next.units.size());
    // Now that unit 100 is listed, its single channel and input set the limits: 2 channels and 4
    // inputs become 1 and 1.
    EXPECT_EQ((std::vector<int>{100, 1, 1, 1, 770, 17, 24}), next.units.back());
}

// A driver that keeps reporting new ids gets no more than twice the list's room of requests
// per query, and one line saying so; a list that ends on its own is read to its end.
struct EnumerationCase {
    char const* name;
    int own;    // the driver's own units, ids from 0
    int newIds; // the new ids it reports after them
    // The MIX_ENUM requests expected in each query, including the one that finds the end of the
    // list.
    std::size_t requests;
    // Whether the enumeration is cut off, which adds one line to the error stream per query.
    bool stopped;
};

// GoogleTest calls this to show the parameter; without it a failure would print the raw bytes of
// the struct.
void PrintTo(EnumerationCase const& c, std::ostream* out) {
    *out << c.name;
}

class MixerEnumeration : public MixerTest, public testing::WithParamInterface<EnumerationCase> {};

// Whatever the driver reports, the query must end, and the list must hold the first 100 ids, 0 to
// 99.
TEST_P(MixerEnumeration, AsksABoundedNumberOfTimes) {
    EnumerationCase const& c = GetParam();
    for (int unit = 0; unit < c.own; ++unit)
        mixer().addUnit(unit, 2, 4);
    mixer().reportNewIds(c.newIds);
    std::string const stop = "mixer enumeration stopped after 200 requests\n";

    // The second query finds the units of the first in its first requests.
    for (int query = 1; query <= 2; ++query) {
        SCOPED_TRACE(query);
        simulator().clearRequests();
        // Lines of earlier queries stay in the stream, so the count before the query is compared
        // with the one after it.
        std::size_t const stops = Count(errors.str(), stop);
        Report const report = Query();
        EXPECT_EQ(c.requests, Asked("MIX_ENUM").size());
        EXPECT_EQ(c.stopped ? stops + 1 : stops, Count(errors.str(), stop));
        ASSERT_EQ(100u, report.units.size());
        EXPECT_EQ(0, report.units.front().front());
        EXPECT_EQ(99, report.units.back().front());
        EXPECT_TRUE(Aborts(report.before).empty());
    }
}

// The limit is 2 * 100 = 200 requests. With 150 units, 150 requests return one each and the 151st
// finds the end. With 199 the end comes exactly at request 200, which is still a normal end and
// must not be logged as stopped.
INSTANTIATE_TEST_SUITE_P(
    Table, MixerEnumeration,
    testing::Values(EnumerationCase{"NewIdsOnly", 0, 10000, 200, true},
                    EnumerationCase{"NewIdsAfterItsOwn", 60, 10000, 200, true},
                    EnumerationCase{"EndsOnItsOwn", 150, 0, 151, false},
                    EnumerationCase{"EndsAtTheLastRequest", 199, 0, 200, false}),
    [](testing::TestParamInfo<EnumerationCase> const& info) { return info.param.name; });

// Both kinds of slot send the string, but only the output tells the controller when it is done.
// Slot 1 is the input on channel 3, slot 2 the output on channel 4.
TEST_F(MixerTest, DtmfStringEndsWithASignalOnlyOnAnOutput) {
    mixer().addUnit(1, 32, 8);
    Query();
    ASSERT_EQ(success, Made(1, MixerIn({1, Tdm(3), std::nullopt, std::nullopt})));
    ASSERT_EQ(success, Made(2, MixerOut(1, Tdm(4), {})));
    LGCP::IoctlParams send;
    LGCP::TranslateDtmfParams& dtmfString = send.select_translateDTMF();
    LGCP::DualTone digit;
    digit.set_freq1(697);
    digit.set_freq2(1209);
    dtmfString.set_digits().push_back(digit);
    dtmfString.set_toneDuration(20);
    dtmfString.set_pauseDuration(20);

    for (unsigned int slot : {1u, 2u}) {
        SCOPED_TRACE(slot);
        int const timeslot = slot == 1 ? mixer().timeslot(1, 3) : mixer().timeslot(1, 4);
        ASSERT_EQ(success, Brief(Command(IoctlCommand(send), slot).answer));
        EXPECT_EQ(697, dtmf().timeslot(timeslot).generator.freq1);
        // The generator falls back to 0 when the string is over. Waiting for that first means an
        // empty signal list on the input is not just a check made too early.
        EXPECT_TRUE(WaitFor([&] { return dtmf().timeslot(timeslot).generator.freq1 == 0; }, 2000))
            << "the string ended";
        std::vector<LGCP::Message> const ends = Signals();
        if (slot == 1) {
            EXPECT_TRUE(ends.empty());
        } else {
            ASSERT_EQ(1u, ends.size());
            EXPECT_EQ(2u, SlotOf(ends.front()));
            LGCP::Signal const signal = SignalOf(ends.front());
            ASSERT_TRUE(signal.tonec_isSelected());
            EXPECT_TRUE(signal.get_tonec().get_event().dtmfDone_isSelected());
        }
    }
}

// Both slots accept the detector, yet a detected tone is passed on only by the input.
TEST_F(MixerTest, ToneEventsAreSignalledOnlyForAnInput) {
    mixer().addUnit(1, 32, 8);
    Query();
    ASSERT_EQ(success, Made(1, MixerIn({1, Tdm(3), std::nullopt, std::nullopt})));
    ASSERT_EQ(success, Made(2, MixerOut(1, Tdm(4), {})));
    LGCP::IoctlParams iva;
    iva.select_iva_enable(true);
    for (unsigned int slot : {1u, 2u})
        ASSERT_EQ(success, Brief(Command(IoctlCommand(iva), slot).answer));

    // detect() answers 1 for the output's timeslot just as for the input's below, so only the kind
    // of slot explains the missing signal.
    ASSERT_EQ(1u, dtmf().detect(static_cast<std::uint32_t>(mixer().timeslot(1, 4)), 5, 100));
    EXPECT_TRUE(Signals().empty()) << "dropped on the output";
    ASSERT_EQ(1u, dtmf().detect(static_cast<std::uint32_t>(mixer().timeslot(1, 3)), 5, 200));
    std::vector<LGCP::Message> const got = Signals();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(1u, SlotOf(got.front()));
    EXPECT_TRUE(SignalOf(got.front()).tonec_isSelected());
}

// Connects a trunk to the mixer input and the mixer output to another trunk, then drops the
// controller to see that everything is released.
TEST_F(MixerTest, TrunksJoinTheMixerTimeslotsAndALostControllerReleasesAll) {
    mixer().addUnit(1, 32, 8);
    Query();
    ASSERT_EQ(success, Made(1, Trunk(1, 5)));
    ASSERT_EQ(success, Made(2, Trunk(2, 7)));
    ASSERT_EQ(success, Made(3, MixerIn({1, Tdm(3), Tdm(4), std::nullopt})));
    ASSERT_EQ(success, Made(4, MixerOut(1, Tdm(4), {{Tdm(3), 1000}})));
    int const in = mixer().timeslot(1, 3);
    int const out = mixer().timeslot(1, 4);
    EXPECT_TRUE(TestSupport::IsSuccess(ConnectSlots(1, 3).answer));
    EXPECT_TRUE(TestSupport::IsSuccess(ConnectSlots(4, 2).answer));
    // The trunk timeslots fit 32 times the first number of Trunk plus the second: 32 + 5 = 37 for
    // slot 1 and 64 + 7 = 71 for slot 2.
    EXPECT_EQ(37, DrivenBy(in));
    EXPECT_EQ(out, DrivenBy(71));
    // Slot 3 had added channel 3 to summing point 4 at 32767. Slot 4, made later, cleared that
    // point and added the same channel at 1000, so the order of the two creates decides the gain.
    EXPECT_EQ((Inputs{{3, 1000}}), mixer().point(1, 4)) << "the input's add was replaced";

    controller.reset();
    // Resetting the controller does not wait for the slots to go, so the test waits up to three
    // seconds for the factory to be empty before it looks at the hardware.
    ASSERT_TRUE(WaitFor([] { return Mixer::MixerFactory::instance().GetSlots().empty(); }, 3000));
    EXPECT_TRUE(mixer().point(1, 4).empty());
    EXPECT_TRUE(Disabled(in));
    EXPECT_TRUE(Disabled(out));
}

// --- the ioctl tables ---

using P = LGCP::IoctlParams;

// One ioctl sent to one kind of slot, with the DSP request it should cause or the refusal it
// should get.
struct IoctlCase {
    char const* name;
    // True runs the case on a mixer output, false on an input.
    bool output;
    P params;
    // False expects the unsupported error and no DSP request at all; device and request are then
    // null.
    bool taken;
    char const* device;  // of the first DSP request, null for none
    char const* request; // its name
    // Looks further into the first request. Left empty where the name and the timeslot are enough.
    std::function<void(board::sim::Request const&)> check;
};

void PrintTo(IoctlCase const& c, std::ostream* out) {
    *out << c.name;
}

std::vector<IoctlCase> IoctlCases() {
    std::vector<IoctlCase> cases;
    auto add = [&cases](char const* name, bool output, bool taken, char const* device,
                        char const* request, auto&& select,
                        std::function<void(board::sim::Request const&)> check = {}) {
        // Each case starts from fresh parameters, and select then picks the alternative and fills
        // it, so nothing carries over between cases.
        IoctlCase c{name, output, P(), taken, device, request, std::move(check)};
        select(c.params);
        cases.push_back(c);
    };
    char const* const dtmf = "/dev/dtmf";
    char const* const dsp = "/dev/dsp";
    auto const digit = [](P& p) {
        LGCP::DualTone tone;
        tone.set_freq1(697);
        tone.set_freq2(1209);
        LGCP::TranslateDtmfParams& digits = p.select_translateDTMF();
        digits.set_digits().push_back(tone);
        digits.set_toneDuration(2000); // ends long after the answer
    };
    auto const vadParams = [](P& p) {
        auto& v2 = p.select_vad_params().select_v2();
        v2.set_voice_th_msec(100);
        v2.set_silence_th_msec(200);
        v2.set_e_th_dB(30);
    };
    auto const filter = [](int freq) {
        // The inner function copies freq because it runs after the outer one has returned; a
        // reference would dangle. The gain and generator helpers do the same.
        return [freq](P& p) {
            LGCP::ToneFilter& f = p.select_tone_filter();
            f.set_freq(freq);
            f.set_enable(true);
            f.set_duration_th_msec(200);
            f.set_det_level_dB(30);
        };
    };
    auto const gain = [](int db) { return [db](P& p) { p.select_rx_gain().set_gainDB(db); }; };
    auto const generator = [](int freq, int amp) {
        return [freq, amp](P& p) {
            LGCP::ToneGenerator& g = p.select_tone_gen_enable();
            g.set_freq(freq);
            g.set_amp(amp);
        };
    };
    auto const delays = [](P& p) { p.select_delays().set_tx(40); };
    // Only tx was set in the command, so the rx delay has to reach the driver as 0.
    auto const onlyTx = [](board::sim::Request const& r) {
        auto const record = r.record<board::dsproc_configure>();
        EXPECT_EQ(0u, record.body.delays.rx);
        EXPECT_EQ(40u, record.body.delays.tx);
    };

    // Ioctls that both kinds of slot answer alike. Case names repeat in the two passes; the test
    // name gets a prefix later that tells them apart.
    for (bool const output : {false, true}) {
        add("TranslateDtmf", output, true, dtmf, "DTMF_DIAL", digit);
        add("DtmfParams", output, true, dtmf, "DTMF_CONFIGURE_DETECTOR",
            [](P& p) { p.select_dtmf_params(); });
        add("VadEnable", output, true, dsp, "DSPROC_ENABLE",
            [](P& p) { p.select_vad_enable(true); });
        add("VadDisable", output, true, dsp, "DSPROC_DISABLE",
            [](P& p) { p.select_vad_disable(); });
        add("VadParams", output, true, dsp, "DSPROC_CONFIGURE", vadParams);
        add("SdEnable", output, true, dsp, "DSPROC_ENABLE", [](P& p) { p.select_sd_enable(true); });
        add("SdDisable", output, true, dsp, "DSPROC_DISABLE", [](P& p) { p.select_sd_disable(); });
        add("SdParams", output, true, dsp, "DSPROC_CONFIGURE", [](P& p) { p.select_sd_params(); });
        add("IvaEnable", output, true, dtmf, "IVA_DETECTOR_ENABLE",
            [](P& p) { p.select_iva_enable(true); });
        add("ToneFilter", output, true, dsp, "DSPROC_CONFIGURE", filter(2100));
        // 70000 does not fit in 16 bits (at most 65535), so the value must be refused and not
        // passed on cut down.
        add("ToneFilterTooHigh", output, false, nullptr, nullptr, filter(70000));
        add("DelaysTxOnly", output, true, dsp, "DSPROC_CONFIGURE", delays, onlyTx);
        add("WaitTone", output, false, nullptr, nullptr, [](P& p) { p.select_activateWaitTone(); });
        add("Selcal", output, false, nullptr, nullptr,
            [](P& p) { p.select_selcal().set_signs("1234"); });
        add("MuteEnable", output, false, nullptr, nullptr, [](P& p) { p.select_mute_enable(); });
        add("PdDisable", output, false, nullptr, nullptr, [](P& p) { p.select_pd_disable(); });
    }

    // Input only.
    add("EchoSuppressor", false, true, dtmf, "CHANNEL_LMS_ON",
        [](P& p) { p.select_echoSuppressor(true); });
    add("DtmfEnable", false, true, dtmf, "DTMF_ENABLE_DETECTOR",
        [](P& p) { p.select_dtmf_enable(true); });
    add("DtmfRejectEnable", false, true, dtmf, "DTMF_REJECTION_ENABLE",
        [](P& p) { p.select_dtmf_reject_enable(true); });
    add("IvaParams", false, true, dtmf, "IVA_CONFIGURE_DETECTOR",
        [](P& p) { p.select_iva_params().set_det_lvl_dB(20); });
    add("RxGain", false, true, dsp, "DSPROC_CONFIGURE", gain(-6), [](board::sim::Request const& r) {
        EXPECT_EQ(-6, r.record<board::dsproc_configure>().body.rx_gain_dB);
    });
    // 128 and -129 lie just outside the signed 8-bit range of -128 to 127 on either side.
    add("RxGainTooHigh", false, false, nullptr, nullptr, gain(128));
    add("RxGainTooLow", false, false, nullptr, nullptr, gain(-129));
    // An input can switch DTMF detection and rejection on, but the matching disable commands are
    // refused there; the output takes the disable of the rejection.
    add("DtmfDisable", false, false, nullptr, nullptr, [](P& p) { p.select_dtmf_disable(); });
    add("DtmfRejectDisable", false, false, nullptr, nullptr,
        [](P& p) { p.select_dtmf_reject_disable(); });
    add("ToneGenEnable", false, false, nullptr, nullptr, generator(1000, 200));
    add("ToneGenDisable", false, false, nullptr, nullptr,
        [](P& p) { p.select_tone_gen_disable(); });

    // Output only.
    add("DtmfRejectDisable", true, true, dtmf, "DTMF_REJECTION_DISABLE",
        [](P& p) { p.select_dtmf_reject_disable(); });
    // A single tone goes out through the dial request with the second frequency and amplitude at
    // 0.
    add("ToneGenEnable", true, true, dtmf, "DTMF_DIAL", generator(1000, 200),
        [](board::sim::Request const& r) {
            auto const dial = r.record<board::dtmf_dial>();
            EXPECT_EQ((std::vector<int>{1000, 0, 200, 0}),
                      (std::vector<int>{dial.freq1, dial.freq2, dial.amp1, dial.amp2}));
        });
    add("ToneGenFreqTooHigh", true, false, nullptr, nullptr, generator(70000, 200));
    add("ToneGenAmpNegative", true, false, nullptr, nullptr, generator(1000, -1));
    // Stopping the tone uses the same DTMF_DIAL request as starting it.
    add("ToneGenDisable", true, true, dtmf, "DTMF_DIAL", [](P& p) { p.select_tone_gen_disable(); });
    // Nothing is being sent.
    add("DtmfDisable", true, false, nullptr, nullptr, [](P& p) { p.select_dtmf_disable(); });
    add("EchoSuppressor", true, false, nullptr, nullptr,
        [](P& p) { p.select_echoSuppressor(true); });
    add("DtmfEnable", true, false, nullptr, nullptr, [](P& p) { p.select_dtmf_enable(true); });
    add("DtmfRejectEnable", true, false, nullptr, nullptr,
        [](P& p) { p.select_dtmf_reject_enable(true); });
    add("IvaParams", true, false, nullptr, nullptr,
        [](P& p) { p.select_iva_params().set_det_lvl_dB(20); });
    add("RxGain", true, false, nullptr, nullptr, gain(-6));
    return cases;
}

class MixerIoctl : public MixerTest, public testing::WithParamInterface<IoctlCase> {
protected:
    // The timeslot a DSP request names: by value or as its record's first word.
    static unsigned long Timeslot(board::sim::Request const& request) {
        // Requests without a record carry the timeslot as their plain value; the others have it in
        // the first 32 bits of their data.
        return request.data.empty() ? request.value : request.record<std::uint32_t>();
    }
};

// The slot finds its timeslot in the create, so an ioctl goes straight to the DSP devices and must
// not ask the mixer again.
TEST_P(MixerIoctl, ReachesTheDspOfTheSlotsTimeslot) {
    IoctlCase const& c = GetParam();
    mixer().addUnit(1, 32, 8);
    Query();
    ASSERT_EQ(success, Made(1, c.output ? MixerOut(1, Tdm(3), {})
                                        : MixerIn({1, Tdm(3), std::nullopt, std::nullopt})));
    simulator().clearRequests();

    Lines const answer{c.taken ? success : "error " + std::to_string(unsupported)};
    EXPECT_EQ(answer, Answer(1, IoctlCommand(c.params)));
    EXPECT_TRUE(simulator().requests(board::sim::Mixer::node).empty());
    std::vector<board::sim::Request> asked;
    // The requests are gathered device by device, not by time: with a stray DTMF request in a case
    // meant for /dev/dsp, the front would be the stray one and the device check would fail.
    for (char const* device : {"/dev/dtmf", "/dev/dsp"})
        for (auto const& request : simulator().requests(device))
            if (request.name != "open" && request.name != "DSPROC_VERSION")
                asked.push_back(request);
    if (c.device == nullptr) {
        // The message is built only when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(asked.empty()) << asked.front().name;
        return;
    }
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(c.device, asked.front().device);
    EXPECT_EQ(c.request, asked.front().name);
    EXPECT_EQ(static_cast<unsigned long>(mixer().timeslot(1, 3)), Timeslot(asked.front()));
    // Calling an empty std::function throws, hence the test before the call.
    if (c.check)
        c.check(asked.front());
}

INSTANTIATE_TEST_SUITE_P(Table, MixerIoctl, testing::ValuesIn(IoctlCases()),
                         [](testing::TestParamInfo<IoctlCase> const& info) {
                             // GoogleTest needs unique names, and cases such as VadEnable exist
                             // for both kinds of slot: they become InputVadEnable and
                             // OutputVadEnable.
                             return std::string(info.param.output ? "Output" : "Input") +
                                    info.param.name;
                         });

TEST_F(MixerTest, DtmfDisableStopsAStringBeingSentThroughAnOutput) {
    mixer().addUnit(1, 32, 8);
    Query();
    ASSERT_EQ(success, Made(1, MixerOut(1, Tdm(3), {})));
    LGCP::IoctlParams send;
    LGCP::DualTone digit;
    digit.set_freq1(697);
    digit.set_freq2(1209);
    LGCP::TranslateDtmfParams& digits = send.select_translateDTMF();
    digits.set_digits().push_back(digit);
    // Long enough for the tone to be still sounding when the stop command arrives.
    digits.set_toneDuration(2000);
    ASSERT_EQ(success, Brief(Command(IoctlCommand(send), 1).answer));
    int const timeslot = mixer().timeslot(1, 3);
    EXPECT_EQ(697, dtmf().timeslot(timeslot).generator.freq1);

    LGCP::IoctlParams stop;
    stop.select_dtmf_disable();
    EXPECT_EQ((Lines{success}), Answer(1, IoctlCommand(stop)));
    EXPECT_EQ(0, dtmf().timeslot(timeslot).generator.freq1);
    // The first stop ended the string, so the second finds nothing being sent and gets the
    // unsupported error, as an output that never sent one does.
    EXPECT_EQ((Lines{"error " + std::to_string(unsupported)}), Answer(1, IoctlCommand(stop)));
}

} // namespace
