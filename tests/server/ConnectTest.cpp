/*
 * Sends connect, disconnect and destroy commands to test slots over the controller link and
 * compares what each leaves behind: the answer with the reports sent before it, the journal of
 * slot hooks, and the paths in the simulated mux. Most tests build their slots first and then
 * clear the journal, so that only the hooks of the command under test are compared. Hook order
 * matters as much as the hooks themselves, because a failed connect has to be unwound step by
 * step. Failures come either from a slot's behaviour or from a mux request told to fail.
 */
#include "TestSlots.h"

#include "board/Requests.h"
#include "board/simulated/Hal.h"
#include "server/Connect.h"
#include "tests/support/StreamCapture.h"

#include <cerrno>
#include <iostream>

namespace {

using TestSupport::ErrorCause;
using TestSupport::IsSuccess;
using TestSupport::StreamCapture;
using C = LGCP::Command;
using Cause = LGCP::ErrorCause;
using Journal = std::vector<std::string>;

// Slots 1, 2 and 3 transmit on 8200, 8202 and 8204 and receive on 8201, 8203 and 8205.
class ConnectTest : public SlotLink {
protected:
    // The simulated Hal belongs to a process-wide simulator, so a failure one test leaves set
    // would reach the next. Passing 0 clears it.
    void SetUp() override {
        SlotLink::SetUp();
        hal().failRequest(board::HWMUX_CONNECT, 0);
        hal().failRequest(board::HWMUX_WRITE, 0);
    }
    void TearDown() override {
        // The failures are cleared before the base class tears down, so that its cleanup meets
        // working mux requests.
        hal().failRequest(board::HWMUX_CONNECT, 0);
        hal().failRequest(board::HWMUX_WRITE, 0);
        SlotLink::TearDown();
    }

    // The transmit channel is 8198 + 2 * number and the receive channel the one after it: slot 2
    // gets 8202 and 8203. The reference is the factory's latest slot, so it is the right one only
    // if the creation succeeded.
    TestSlot& Make(unsigned int number) {
        int const base = 8198 + 2 * static_cast<int>(number);
        EXPECT_TRUE(CreateExt(number, base, base + 1));
        return factory.Last();
    }
};

TEST_F(ConnectTest, ConnectMakesThePathAndDisconnectTakesItDown) {
    Make(1);
    Make(2);
    journal.clear();
    Reply reply;
    {
        StreamCapture log(std::clog);
        reply = ConnectSlots(1, 2);
        EXPECT_NE(std::string::npos, log.str().find("mux: slot 01:test [8200] -> 02:test [8203]\n"))
            << log.str();
    }
    EXPECT_TRUE(IsSuccess(reply.answer));
    ASSERT_EQ(2u, reply.before.size()) << "the stream reports come before the answer";
    EXPECT_TRUE(ReportsStream(reply.before[0], 1, true, 8200));
    EXPECT_TRUE(ReportsStream(reply.before[1], 2, false, 8203));
    // The source opens its output first, then the destination its input, and only then is the path
    // made. With equal priorities the destination makes it.
    EXPECT_EQ((Journal{"01:test output", "02:test input", "02:test connects"}), journal);
    EXPECT_EQ(8200, DrivenBy(8203));

    journal.clear();
    {
        StreamCapture log(std::clog);
        reply = Command(CommandOf(C::disconnect::id_), 2);
        EXPECT_NE(std::string::npos, log.str().find("mux: disconnect slot 02:test [8203]\n"))
            << log.str();
    }
    EXPECT_TRUE(IsSuccess(reply.answer));
    EXPECT_TRUE(reply.before.empty());
    // The teardown runs the other way round: the path is broken first, then the input is released,
    // then the output.
    EXPECT_EQ((Journal{"01:test disconnects", "02:test input release", "01:test output release"}),
              journal);
    EXPECT_TRUE(Idle(8203));
    EXPECT_TRUE(controller->ExpectSilence(quietMs)) << "a disconnect reports no stream";
}

TEST_F(ConnectTest, ConnectingTheSamePairAgainDoesNothing) {
    Make(1);
    Make(2);
    ASSERT_TRUE(IsSuccess(ConnectSlots(1, 2).answer));
    journal.clear();
    StreamCapture log(std::clog);
    Reply const reply = ConnectSlots(1, 2);
    EXPECT_TRUE(IsSuccess(reply.answer));
    // Both ends are already active and the path stands, so nothing is reported, no hook runs and
    // the mux is left alone.
    EXPECT_TRUE(reply.before.empty());
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(std::string::npos, log.str().find("mux:")) << log.str();
}

// Disconnect is addressed to the receiving slot. One that has no source is already in the wanted
// state, which counts as success.
TEST_F(ConnectTest, DisconnectWithoutSourceSucceedsWithoutHooks) {
    Make(1);
    journal.clear();
    EXPECT_TRUE(IsSuccess(Command(CommandOf(C::disconnect::id_), 1).answer));
    EXPECT_TRUE(journal.empty());
}

// The priorities of the two slots, and the one journal line expected for making and for breaking
// the path.
struct PriorityCase {
    char const* name;
    int source;
    int destination;
    char const* connects;
    char const* disconnects;
};

// GoogleTest finds this overload by its name and prints the case with it instead of dumping the
// bytes of the struct.
void PrintTo(PriorityCase const& c, std::ostream* out) {
    *out << c.name;
}

class ConnectionSide : public ConnectTest, public testing::WithParamInterface<PriorityCase> {};

// The source makes the path only when its priority is strictly higher, and the destination breaks
// it only when its own is strictly higher. A tie therefore splits the work: with 0 and 0 the
// destination connects and the source disconnects, while with -1 and 0 the destination does both.
TEST_P(ConnectionSide, HigherPriorityMakesAndBreaksTheConnection) {
    Make(1).behaviour.priority = GetParam().source;
    Make(2).behaviour.priority = GetParam().destination;
    ASSERT_TRUE(IsSuccess(ConnectSlots(1, 2).answer));
    EXPECT_EQ(8200, DrivenBy(8203));
    ASSERT_TRUE(IsSuccess(Command(CommandOf(C::disconnect::id_), 2).answer));
    EXPECT_TRUE(Idle(8203));
    // The leading space matters: without it the filter would also pick up the "disconnects" lines.
    EXPECT_EQ((Journal{GetParam().connects}), Hooks(" connects"));
    EXPECT_EQ((Journal{GetParam().disconnects}), Hooks(" disconnects"));
}

INSTANTIATE_TEST_SUITE_P(
    Priorities, ConnectionSide,
    testing::Values(
        PriorityCase{"EqualDestinationMakesSourceBreaks", 0, 0, "02:test connects",
                     "01:test disconnects"},
        PriorityCase{"HigherSource", 1, 0, "01:test connects", "01:test disconnects"},
        PriorityCase{"HigherDestination", 0, 1, "02:test connects", "02:test disconnects"},
        PriorityCase{"NegativeIsLower", -1, 0, "02:test connects", "02:test disconnects"}),
    [](testing::TestParamInfo<PriorityCase> const& info) { return info.param.name; });

TEST_F(ConnectTest, NewSourceReplacesTheOldOneAndKeepsTheInputOpen) {
    Make(1);
    Make(2);
    Make(3);
    ASSERT_TRUE(IsSuccess(ConnectSlots(1, 2).answer));
    journal.clear();
    Reply const reply = ConnectSlots(3, 2);
    EXPECT_TRUE(IsSuccess(reply.answer));
    // Slot 2 was receiving before and still is, so only the new source is reported.
    ASSERT_EQ(1u, reply.before.size());
    EXPECT_TRUE(ReportsStream(reply.before[0], 3, true, 8204));
    // The new output opens before the old path is broken, and the old source's output is released
    // only after the new path stands. No input hook of slot 2 runs at all.
    EXPECT_EQ((Journal{"03:test output", "01:test disconnects", "02:test connects",
                       "01:test output release"}),
              journal);
    EXPECT_EQ(8204, DrivenBy(8203));
}

TEST_F(ConnectTest, SharedSourceOpensItsOutputForTheFirstAndReleasesItAfterTheLast) {
    Make(1);
    Make(2);
    Make(3);
    ASSERT_TRUE(IsSuccess(ConnectSlots(1, 2).answer));
    ASSERT_TRUE(IsSuccess(ConnectSlots(1, 3).answer));
    ASSERT_TRUE(IsSuccess(Command(CommandOf(C::disconnect::id_), 2).answer));
    // Slot 3 still listens to slot 1, so the output has to stay open after the first disconnect.
    EXPECT_TRUE(Hooks("01:test output release").empty());
    ASSERT_TRUE(IsSuccess(Command(CommandOf(C::disconnect::id_), 3).answer));
    // The filter also matches the release line, so this proves exactly one opening and one release
    // for two listeners.
    EXPECT_EQ((Journal{"01:test output", "01:test output release"}), Hooks("01:test output"));
}

// --- a connect that fails leaves the slots as they were ---

struct FailureCase {
    char const* name;
    // Makes the connect fail, or lets it work again.
    void (*fail)(TestSlot& source, TestSlot& destination, bool failing);
    // The whole journal of the failed connect, the releases that undo it included.
    Journal hooks;
    char const* message;
};

void PrintTo(FailureCase const& c, std::ostream* out) {
    *out << c.name;
}

class FailedConnect : public ConnectTest, public testing::WithParamInterface<FailureCase> {};

// Runs the same connect twice, first with the failure set and then without it. The second run is
// the real proof of the cleanup: a side left marked active by the first would not be reported
// again, and one of the two reports would be missing.
TEST_P(FailedConnect, UndoesWhatItOpenedSoTheNextStartsClean) {
    TestSlot& source = Make(1);
    TestSlot& destination = Make(2);
    GetParam().fail(source, destination, true);
    journal.clear();
    Reply reply;
    {
        StreamCapture errors(std::cerr);
        StreamCapture log(std::clog);
        reply = ConnectSlots(1, 2);
        // The message may come on either stream, so both texts are searched as one.
        EXPECT_NE(std::string::npos, (errors.str() + log.str()).find(GetParam().message))
            << errors.str() << log.str();
    }
    EXPECT_EQ(Cause::connectFail, ErrorCause(reply.answer));
    EXPECT_TRUE(reply.before.empty()) << "no side was reported active";
    EXPECT_EQ(GetParam().hooks, journal);
    EXPECT_EQ(-1, DrivenBy(8203));
    EXPECT_EQ(nullptr, destination.GetSource());
    EXPECT_TRUE(source.GetListeners().empty());

    GetParam().fail(source, destination, false);
    reply = ConnectSlots(1, 2);
    EXPECT_TRUE(IsSuccess(reply.answer));
    ASSERT_EQ(2u, reply.before.size()) << "both sides turn active now";
    EXPECT_TRUE(ReportsStream(reply.before[0], 1, true, 8200));
    EXPECT_TRUE(ReportsStream(reply.before[1], 2, false, 8203));
    EXPECT_EQ(8200, DrivenBy(8203));
}

// Each case fails one step later than the one before and so has more to undo. A refused output
// leaves nothing to release, a refused input releases the output, and a refused mux request
// releases the input and then the output. No "disconnects" hook runs in the last case, since no
// path was made.
INSTANTIATE_TEST_SUITE_P(
    Failures, FailedConnect,
    testing::Values(
        FailureCase{
            "OutputRefused",
            [](TestSlot& source, TestSlot&, bool failing) { source.behaviour.output = !failing; },
            {"01:test output refused"},
            "slot 01:test don't have output stream to 02:test\n"},
        FailureCase{"InputRefused",
                    [](TestSlot&, TestSlot& destination, bool failing) {
                        destination.behaviour.input = !failing;
                    },
                    {"01:test output", "02:test input refused", "01:test output release"},
                    "slot 02:test don't have input stream from 01:test\n"},
        FailureCase{"HardwareRefused",
                    [](TestSlot&, TestSlot&, bool failing) {
                        // The member is a plain function pointer, so the lambda can capture
                        // nothing and has to reach the Hal through the simulator instance instead
                        // of the fixture.
                        board::sim::Simulator::instance().device<board::sim::Hal>().failRequest(
                            board::HWMUX_CONNECT, failing ? EIO : 0);
                    },
                    {"01:test output", "02:test input", "02:test connects", "02:test input release",
                     "01:test output release"},
                    "hwMux: connect 8200 -> 8203 failed"}),
    [](testing::TestParamInfo<FailureCase> const& info) { return info.param.name; });

TEST_F(ConnectTest, FailedSwitchOfSourceRestoresTheOldPath) {
    TestSlot& one = Make(1);
    TestSlot& two = Make(2);
    ASSERT_TRUE(CreateExt(3)); // no channels: it cannot be cross-connected
    ASSERT_TRUE(IsSuccess(ConnectSlots(1, 2).answer));
    journal.clear();

    EXPECT_EQ(Cause::connectFail, ErrorCause(ConnectSlots(3, 2).answer));
    // The first "02:test connects" is the failed attempt with slot 3, the second puts back the
    // path from slot 1. Slot 1's output was never released in between, so it needs no new opening.
    EXPECT_EQ((Journal{"03:test output", "01:test disconnects", "02:test connects",
                       "03:test output release", "02:test connects"}),
              journal);
    EXPECT_EQ(8200, DrivenBy(8203));
    EXPECT_EQ(&one, two.GetSource());
}

TEST_F(ConnectTest, FailedSwitchThatCannotRestoreUnlinksTheOldSource) {
    TestSlot& one = Make(1);
    TestSlot& two = Make(2);
    Make(3);
    ASSERT_TRUE(IsSuccess(ConnectSlots(1, 2).answer));
    // Set only after the first connect, which needs a working request. From here on both the
    // switch and the attempt to restore the old path fail.
    hal().failRequest(board::HWMUX_CONNECT, EIO);
    journal.clear();

    Reply const reply = ConnectSlots(3, 2);
    EXPECT_EQ(Cause::connectFail, ErrorCause(reply.answer));
    // With the restore failing too, slot 2 has no source left, so its input and the old source's
    // output are released as in a disconnect.
    EXPECT_EQ((Journal{"03:test output", "01:test disconnects", "02:test connects",
                       "03:test output release", "02:test connects", "02:test input release",
                       "01:test output release"}),
              journal);
    EXPECT_EQ(nullptr, two.GetSource());
    EXPECT_TRUE(one.GetListeners().empty());
    // The controller is told that the destination no longer receives.
    ASSERT_FALSE(reply.before.empty());
    // Only the last report is checked, as it is the one that leaves the controller with the final
    // state of slot 2.
    LGCP::Message const& last = reply.before.back();
    EXPECT_EQ(2u, SlotOf(last));
    ASSERT_TRUE(SignalOf(last).receiver_isSelected());
    EXPECT_TRUE(SignalOf(last).get_receiver().inactive_isSelected());
}

TEST_F(ConnectTest, FailedHardwareDisconnectIsReportedAndTheLinkGoesAnyway) {
    TestSlot& one = Make(1);
    TestSlot& two = Make(2);
    ASSERT_TRUE(IsSuccess(ConnectSlots(1, 2).answer));
    hal().failRequest(board::HWMUX_WRITE, EIO);
    journal.clear();

    EXPECT_EQ(Cause::disconnectFail, ErrorCause(Command(CommandOf(C::disconnect::id_), 2).answer));
    // The hooks are those of a disconnect that worked: the error changes the answer but does not
    // stop the release of either side.
    EXPECT_EQ((Journal{"01:test disconnects", "02:test input release", "01:test output release"}),
              journal);
    EXPECT_EQ(nullptr, two.GetSource());
    EXPECT_TRUE(one.GetListeners().empty());
}

TEST_F(ConnectTest, DestroyTearsDownEveryPathOfTheSlot) {
    Make(1);
    Make(2);
    TestSlot& three = Make(3);
    // Slot 2 feeds slots 1 and 3 and listens to slot 3, so destroying it has to remove paths on
    // both of its sides, among them a loop between 2 and 3.
    ASSERT_TRUE(IsSuccess(ConnectSlots(2, 1).answer));
    ASSERT_TRUE(IsSuccess(ConnectSlots(2, 3).answer));
    ASSERT_TRUE(IsSuccess(ConnectSlots(3, 2).answer));
    journal.clear();

    Reply const reply = Command(CommandOf(C::destroy::id_), 2);
    EXPECT_TRUE(IsSuccess(reply.answer));
    EXPECT_TRUE(reply.before.empty());
    EXPECT_TRUE(Idle(8201));
    EXPECT_TRUE(Idle(8203));
    EXPECT_TRUE(Idle(8205));
    EXPECT_TRUE(three.GetListeners().empty());
    EXPECT_EQ(nullptr, three.GetSource());
    // The path into the destroyed slot goes first: slot 3 breaks it and releases its output. Its
    // input is released afterwards, when the path from slot 2 goes.
    EXPECT_EQ((Journal{"03:test disconnects", "03:test output release", "03:test input release"}),
              Hooks("03:test"));
}

} // namespace
