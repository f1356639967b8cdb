/*
 * Exercises single slots: the tag they write to a log, what happens when a stream side goes on or
 * off, and the signals they send. Most tests create slots by command, call the slot's report
 * methods directly, then read the signals at the controller and the hook calls in the journal.
 * Signals() reads until a quiet time passes, so a count of one also means that nothing more
 * followed.
 */
#include "TestSlots.h"

#include <iomanip>
#include <sstream>

namespace {

using TestSupport::IsSuccess;
using C = LGCP::Command;

class SlotTest : public SlotLink {};

// --- the log tag ---

struct TagCase {
    unsigned int number;
    char const* tag;
};

class SlotTag : public SlotLink, public testing::WithParamInterface<TagCase> {};

TEST_P(SlotTag, IsTheNumberAndTheNameAndLeavesTheStreamUnpadded) {
    ASSERT_TRUE(CreateExt(GetParam().number));
    std::ostringstream out;
    // The width applies to the 5 alone, so the expected text has two spaces before it. A fill
    // character of '0' left behind by the tag would give "|005" instead.
    out << factory.Last() << '|' << std::setw(3) << 5;
    EXPECT_EQ(std::string(GetParam().tag) + "|  5", out.str());
}

// Numbers are padded to two digits and longer ones are not cut: 7 gives 07, 1023 stays as it is.
INSTANTIATE_TEST_SUITE_P(Numbers, SlotTag,
                         testing::Values(TagCase{0, "00:test"}, TagCase{7, "07:test"},
                                         TagCase{1023, "1023:test"}),
                         [](testing::TestParamInfo<TagCase> const& info) {
                             return "Slot" + std::to_string(info.param.number);
                         });

TEST(SlotTagBeforeNumbering, IsNa) {
    std::vector<std::string> journal;
    // Built without a factory or the manager, so it never gets a number.
    TestSlot const fresh(journal, {}, -1, -1);
    std::ostringstream out;
    out << fresh;
    EXPECT_EQ("na:test", out.str());
}

// --- stream sides ---

TEST_F(SlotTest, InputSideIsReportedOnlyWhenItChanges) {
    ASSERT_TRUE(CreateExt(4, 8300, 8301));
    TestSlot& slot = factory.Last();
    // A new slot's input is already off, so this is no change; the next call is one, and its
    // repeat is not. Three calls therefore give one signal.
    slot.OnChangeInputStream(false);
    slot.OnChangeInputStream(true);
    slot.OnChangeInputStream(true);
    std::vector<LGCP::Message> const signals = Signals();
    ASSERT_EQ(1u, signals.size());
    EXPECT_TRUE(ReportsStream(signals[0], 4, false, 8301));
    EXPECT_TRUE(journal.empty());
}

TEST_F(SlotTest, InputSideTurnedOffLeavesItsSource) {
    ASSERT_TRUE(CreateExt(3, 8300, 8301));
    ASSERT_TRUE(CreateExt(4, 8302, 8303));
    TestSlot& slot = factory.Last();
    ASSERT_TRUE(IsSuccess(ConnectSlots(3, 4).answer));
    journal.clear();

    // The connection has turned the input on, so false is a change here, unlike on a fresh slot.
    // Slot 3 loses its only listener, which is why its output is released too.
    slot.OnChangeInputStream(false);
    EXPECT_EQ((std::vector<std::string>{"03:test disconnects", "04:test input release",
                                        "03:test output release"}),
              journal);
    EXPECT_EQ(nullptr, slot.GetSource());
    std::vector<LGCP::Message> const signals = Signals();
    ASSERT_EQ(1u, signals.size());
    EXPECT_EQ(4u, SlotOf(signals[0]));
    EXPECT_TRUE(SignalOf(signals[0]).get_receiver().inactive_isSelected());
}

TEST_F(SlotTest, OutputSideTurnedOffDetachesEveryListener) {
    ASSERT_TRUE(CreateExt(1, 8300, 8301));
    TestSlot& source = factory.Last();
    // Gives the listeners channel pairs of their own: 8304 and 8305 for slot 2, up to 8308 and
    // 8309 for slot 4, clear of the source's 8300 and 8301.
    for (unsigned int listener : {2u, 3u, 4u}) {
        ASSERT_TRUE(CreateExt(listener, 8300 + 2 * static_cast<int>(listener),
                              8301 + 2 * static_cast<int>(listener)));
        ASSERT_TRUE(IsSuccess(ConnectSlots(1, listener).answer));
    }
    journal.clear();

    source.OnChangeOutputStream(false);
    EXPECT_EQ(3u, Hooks(" input release").size());
    EXPECT_EQ(3u, Hooks("01:test disconnects").size());
    // The source's output is released once and last, after the three listeners are detached.
    EXPECT_EQ("01:test output release", journal.back());
    EXPECT_EQ(1u, Hooks(" output release").size());
    EXPECT_TRUE(source.GetListeners().empty());
    std::vector<LGCP::Message> const signals = Signals();
    ASSERT_EQ(1u, signals.size());
    EXPECT_EQ(1u, SlotOf(signals[0]));
    EXPECT_TRUE(SignalOf(signals[0]).get_transmitter().inactive_isSelected());
}

// --- reports ---

struct ReportCase {
    char const* name;
    // Plain function pointers are enough because the lambdas in the table capture nothing.
    void (*report)(Slot&);
    bool (*check)(LGCP::Signal const&);
};

// GoogleTest finds this by argument lookup and prints the name; without it a failure would show
// the raw bytes of the struct.
void PrintTo(ReportCase const& c, std::ostream* out) {
    *out << c.name;
}

class SlotReport : public SlotLink, public testing::WithParamInterface<ReportCase> {};

TEST_P(SlotReport, IsOneSignalTaggedWithTheSlotNumber) {
    ASSERT_TRUE(CreateExt(6));
    GetParam().report(factory.Last());
    std::vector<LGCP::Message> const signals = Signals();
    ASSERT_EQ(1u, signals.size());
    EXPECT_EQ(6u, SlotOf(signals[0]));
    // A report answers no command, so it has no sequence number.
    EXPECT_FALSE(signals[0].seq_isPresent());
    EXPECT_TRUE(GetParam().check(SignalOf(signals[0])));
}

INSTANTIATE_TEST_SUITE_P(
    Reports, SlotReport,
    testing::Values(
        ReportCase{"Activated", [](Slot& slot) { slot.OnActivated(); },
                   [](LGCP::Signal const& signal) { return signal.activated_isSelected(); }},
        ReportCase{"DeactivatedIsAlwaysNetworkError", [](Slot& slot) { slot.OnDeactivated(); },
                   [](LGCP::Signal const& signal) {
                       return signal.deactivated_isSelected() &&
                              signal.get_deactivated().asInt() ==
                                  LGCP::DeactivateCause::networkError;
                   }},
        ReportCase{"Abort", [](Slot& slot) { slot.OnAbort(17); },
                   [](LGCP::Signal const& signal) {
                       return signal.abort_isSelected() && signal.get_abort().getValue() == 17;
                   }},
        ReportCase{"UserData",
                   [](Slot& slot) {
                       slot.OnUserData({'o', 'k'});
                   },
                   [](LGCP::Signal const& signal) {
                       return signal.userData_isSelected() &&
                              signal.get_userData() == std::vector<char>{'o', 'k'};
                   }},
        ReportCase{"Number", [](Slot& slot) { slot.OnNumber("5551234"); },
                   [](LGCP::Signal const& signal) {
                       return signal.number_isSelected() &&
                              std::string(signal.get_number()) == "5551234";
                   }}),
    [](testing::TestParamInfo<ReportCase> const& info) { return info.param.name; });

TEST_F(SlotTest, ReportDuringAnotherSlotsCommandCarriesItsOwnNumber) {
    ASSERT_TRUE(CreateExt(8));
    TestSlot& eight = factory.Last();
    // Slots copy the behaviour when they are built, so slot 3 gets this callback and slot 8, made
    // earlier, does not. Activating 3 then makes 8 report in the middle of the command: the signal
    // must say 8 and the answer 3.
    factory.behaviour.whenActivated = [&eight] { eight.OnActivated(); };
    ASSERT_TRUE(CreateExt(3));
    Reply const reply = Command(CommandOf(C::activate::id_), 3, 5);
    EXPECT_TRUE(IsSuccess(reply.answer));
    EXPECT_EQ(3u, SlotOf(reply.answer));
    ASSERT_EQ(1u, reply.before.size());
    EXPECT_EQ(8u, SlotOf(reply.before[0]));
    EXPECT_TRUE(SignalOf(reply.before[0]).activated_isSelected());
}

TEST_F(SlotTest, ReleaseOfASlotThatIsNotBeingDestroyedDoesNothing) {
    ASSERT_TRUE(CreateExt(4));
    // No destroy is pending, so there is nothing to answer and nothing to delete; the slot must go
    // on taking commands.
    factory.Last().FinishRelease();
    EXPECT_TRUE(controller->ExpectSilence(quietMs));
    EXPECT_EQ(1, TestSlot::alive);
    EXPECT_TRUE(IsSuccess(Command(CommandOf(C::activate::id_), 4).answer));
}

} // namespace
