/*
 * Sends commands to the slot manager as a controller would and checks the answers, the order of
 * the hooks in the journal and the signals that follow. Most tests share one process with the
 * server, so deferred deletions and deadlines move on only while the event loop runs, as in
 * WaitFor. Behaviour set on the factory is copied into slots built later; a slot that exists is
 * changed through its own copy. The last test starts the daemon as a separate process and talks to
 * it over a port.
 */
#include "TestSlots.h"

#include "tests/support/ServerProcess.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <string>

namespace {

using TestSupport::ErrorCause;
using TestSupport::IsSuccess;
using C = LGCP::Command;
using Cause = LGCP::ErrorCause;

class SlotsTest : public SlotLink {};

// --- create ---

class FactoryChoiceTest : public SlotLink {
protected:
    // Members are built after the base's factory and in this order, so the chain runs newest,
    // newer, factory. For an ext create newest refuses and newer accepts, and factory, which would
    // accept too, is not reached.
    TestFactory newer{"newer", LGCP::CreateParams::ext::id_, journal};
    TestFactory newest{"newest", LGCP::CreateParams::trunk::id_, journal};
};

TEST_F(FactoryChoiceTest, CreateUsesTheNewestFactoryThatAccepts) {
    ASSERT_TRUE(CreateExt(5));
    EXPECT_TRUE(factory.GetSlots().empty());
    EXPECT_TRUE(newest.GetSlots().empty());
    ASSERT_EQ(1u, newer.GetSlots().size());
    EXPECT_EQ(5u, newer.Last().GetNumber());
    EXPECT_EQ(&newer, newer.Last().GetSlotFactory());

    LGCP::Command trunk;
    trunk.select_create().select_trunk();
    EXPECT_TRUE(IsSuccess(Command(trunk, 6).answer));
    EXPECT_EQ(1u, newest.GetSlots().size());
}

TEST_F(SlotsTest, CreateThatNoFactoryTakesIsInsufficientResources) {
    ASSERT_TRUE(CreateExt(5));
    LGCP::Command spiTdm;
    spiTdm.select_create().select_spi_tdm();
    // The test factory takes ext only. The old slot is gone by the time the create is refused, so
    // number 5 ends up free, as the destroy below shows.
    EXPECT_EQ(Cause::insufficientResources, ErrorCause(Command(spiTdm, 5).answer));
    EXPECT_EQ(0, TestSlot::alive) << "the old slot goes first";
    EXPECT_EQ(Cause::slotNotExists, ErrorCause(Command(CommandOf(C::destroy::id_), 5).answer));
}

TEST_F(SlotsTest, CreateOnATakenNumberDestroysTheOldSlotFirst) {
    ASSERT_TRUE(CreateExt(5, 8200, 8201));
    ASSERT_TRUE(CreateExt(6, 8202, 8203));
    // Taken now because Last() will mean the new slot 5 after the second create.
    TestSlot& six = factory.Last();
    ASSERT_TRUE(IsSuccess(ConnectSlots(5, 6).answer));
    // Set after slots 5 and 6 were built, so only the replacement reports its streams.
    factory.behaviour.reportStreams = true;
    journal.clear();

    Reply const reply = Command(CommandOf(C::create::id_), 5);
    EXPECT_TRUE(reply.before.empty());
    EXPECT_TRUE(IsSuccess(reply.answer));
    EXPECT_EQ(5u, SlotOf(reply.answer));
    // The connection is taken down first, while the old slot is still whole; then the slot is
    // asked whether it can go, and only then deleted.
    EXPECT_EQ((std::vector<std::string>{"05:test disconnects", "06:test input release",
                                        "05:test output release", "05:test before destroy",
                                        "05:test deleted"}),
              journal);
    EXPECT_EQ(nullptr, six.GetSource());
    // The new slot's own reports follow the answer.
    std::vector<LGCP::Message> const signals = Signals();
    // IAfterCreate turns on the output and then the input, and the signals keep that order.
    ASSERT_EQ(2u, signals.size());
    EXPECT_TRUE(SignalOf(signals[0]).transmitter_isSelected());
    EXPECT_TRUE(SignalOf(signals[1]).receiver_isSelected());
    for (LGCP::Message const& signal : signals)
        EXPECT_EQ(5u, SlotOf(signal));
}

// --- commands on a slot ---

struct MissingCase {
    char const* name;
    int command;
    std::optional<unsigned int> existing; // a slot made before, the others are free
};

void PrintTo(MissingCase const& c, std::ostream* out) {
    *out << c.name;
}

class CommandOnFreeNumber : public SlotLink, public testing::WithParamInterface<MissingCase> {};

TEST_P(CommandOnFreeNumber, IsSlotNotExists) {
    if (GetParam().existing)
        ASSERT_TRUE(CreateExt(*GetParam().existing));
    journal.clear();
    Reply const reply = Command(CommandOf(GetParam().command), 3, 12);
    EXPECT_EQ(Cause::slotNotExists, ErrorCause(reply.answer));
    EXPECT_EQ(12, SeqOf(reply.answer));
    // The answer names the slot the command was sent to, even when the missing one is the
    // destination.
    EXPECT_EQ(3u, SlotOf(reply.answer));
    EXPECT_TRUE(journal.empty());
}

// CommandOf always connects to slot 9 and the test always addresses slot 3. With 9 existing the
// source is missing; with 3 existing the destination is.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandOnFreeNumber,
    testing::Values(MissingCase{"ConnectFromFree", C::connect::id_, 9u},
                    MissingCase{"ConnectToFree", C::connect::id_, 3u},
                    MissingCase{"Disconnect", C::disconnect::id_, std::nullopt},
                    MissingCase{"Destroy", C::destroy::id_, std::nullopt},
                    MissingCase{"Activate", C::activate::id_, std::nullopt},
                    MissingCase{"Deactivate", C::deactivate::id_, std::nullopt},
                    MissingCase{"UserData", C::userData::id_, std::nullopt},
                    MissingCase{"Ioctl", C::ioctl::id_, std::nullopt}),
    [](testing::TestParamInfo<MissingCase> const& info) { return info.param.name; });

// The hook is the text TestSlot writes to the journal after the tag, so it must match that
// wording.
struct HookCase {
    int command;
    char const* hook;
};

void PrintTo(HookCase const& c, std::ostream* out) {
    *out << c.hook;
}

class CommandHook : public SlotLink, public testing::WithParamInterface<HookCase> {};

TEST_P(CommandHook, RefusalIsUnsupportedAcceptanceIsSuccess) {
    factory.behaviour.commands = false;
    ASSERT_TRUE(CreateExt(3));
    journal.clear();
    EXPECT_EQ(Cause::unsupported, ErrorCause(Command(CommandOf(GetParam().command), 3).answer));
    // The slot has its own copy of the behaviour by now; changing the factory's would not reach
    // it.
    factory.Last().behaviour.commands = true;
    EXPECT_TRUE(IsSuccess(Command(CommandOf(GetParam().command), 3).answer));
    std::string const hook = std::string("03:test ") + GetParam().hook;
    // One line for each command: the hook runs once whether it refuses or accepts.
    EXPECT_EQ((std::vector<std::string>{hook + " refused", hook}), journal);
}

TEST_P(CommandHook, ARefusalWithACauseIsAnsweredWithIt) {
    factory.behaviour.commands = false;
    factory.behaviour.failure = Cause::insufficientResources;
    ASSERT_TRUE(CreateExt(3));
    EXPECT_EQ(Cause::insufficientResources,
              ErrorCause(Command(CommandOf(GetParam().command), 3).answer));
    factory.Last().behaviour.failure = Cause::internal;
    EXPECT_EQ(Cause::internal, ErrorCause(Command(CommandOf(GetParam().command), 3).answer));
    // A cause answers only the refusal that left it.
    factory.Last().behaviour.failure.reset();
    // A cause kept from the command before would show up here as internal.
    EXPECT_EQ(Cause::unsupported, ErrorCause(Command(CommandOf(GetParam().command), 3).answer));
}

INSTANTIATE_TEST_SUITE_P(Commands, CommandHook,
                         testing::Values(HookCase{C::activate::id_, "activate"},
                                         HookCase{C::deactivate::id_, "deactivate"},
                                         HookCase{C::userData::id_, "user data hi"},
                                         HookCase{C::ioctl::id_, "ioctl"}),
                         [](testing::TestParamInfo<HookCase> const& info) {
                             // GoogleTest allows no spaces in parameter names, so "user data hi"
                             // becomes "userdatahi".
                             std::string name = info.param.hook;
                             name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
                             return name;
                         });

TEST_F(SlotsTest, CommandsWithoutSlotOtherThanQueryAreNotTaken) {
    ASSERT_TRUE(CreateExt(3));
    for (int command : {int{C::destroy::id_}, int{C::activate::id_}, int{C::disconnect::id_}})
        EXPECT_EQ(Cause::unexpectedMsgType,
                  ErrorCause(Command(CommandOf(command), std::nullopt).answer));
    // The opposite case: a query concerns the whole server and is refused when it names a slot.
    EXPECT_EQ(Cause::unexpectedMsgType, ErrorCause(Command(CommandOf(C::query::id_), 3).answer));
    EXPECT_EQ(1, TestSlot::alive);
}

// --- query ---

TEST_F(SlotsTest, QueryAnswersThenReportsTheResourcesOfEveryFactory) {
    TestFactory newer{"newer", LGCP::CreateParams::trunk::id_, journal};
    // Both factories write into the same resources, newer first and this one second. For rtp_g711
    // the 4 is overwritten by 8, not added to it, while the modem and t38 values come from one
    // factory each.
    factory.query = [](LGCP::Resources& resources) {
        resources.set_rtp_g711(8);
        resources.set_modem(2);
    };
    newer.query = [](LGCP::Resources& resources) {
        resources.set_rtp_g711(4);
        resources.set_t38_instances(3);
    };
    Reply const reply = Command(CommandOf(C::query::id_), std::nullopt, 7);
    EXPECT_TRUE(IsSuccess(reply.answer));
    EXPECT_EQ(7, SeqOf(reply.answer));
    EXPECT_FALSE(reply.answer.slot_isPresent());

    std::vector<LGCP::Message> const signals = Signals();
    ASSERT_EQ(1u, signals.size());
    EXPECT_FALSE(signals[0].slot_isPresent());
    EXPECT_FALSE(signals[0].seq_isPresent());
    LGCP::Signal const signal = SignalOf(signals[0]);
    ASSERT_TRUE(signal.query_isSelected());
    LGCP::Resources const& resources = signal.get_query();
    EXPECT_EQ(8, resources.get_rtp_g711().getValue()) << "the older factory is asked last";
    EXPECT_EQ(2, resources.get_modem().getValue());
    EXPECT_EQ(3, resources.get_t38_instances().getValue());
    // No factory sets this or the mux, yet both are there with a value; the optional driver
    // version stays absent.
    EXPECT_EQ(0, resources.get_boardMajor().getValue());
    EXPECT_TRUE(static_cast<bool>(resources.get_mux()));
    EXPECT_FALSE(resources.drvVersion_isPresent());
}

// --- deferred destruction ---

TEST_F(SlotsTest, DeferredDestroyIsAnsweredWhenTheSlotReleasesItself) {
    factory.behaviour.defer = true;
    ASSERT_TRUE(CreateExt(4));
    TestSlot& slot = factory.Last();

    // Sent without waiting, because Command() would fail the test when no answer comes. Sequence
    // number 21 identifies this destroy later on.
    controller->Send(TestSupport::MakeCommand(CommandOf(C::destroy::id_), 21, 4u));
    EXPECT_TRUE(controller->ExpectSilence(quietMs));
    EXPECT_EQ(Cause::destroyInProgress, ErrorCause(Command(CommandOf(C::destroy::id_), 4).answer));
    EXPECT_EQ(Cause::destroyInProgress, ErrorCause(Command(CommandOf(C::create::id_), 4).answer));
    EXPECT_TRUE(IsSuccess(Command(CommandOf(C::activate::id_), 4).answer))
        << "a releasing slot still takes the other commands";

    // FinishRelease() writes to the journal after on_release() returns, so deleting the slot
    // inside that call would leave it using freed memory.
    slot.FinishRelease();
    EXPECT_EQ(1, TestSlot::alive) << "not deleted inside its own callback";
    EXPECT_EQ("04:test released", journal.back());

    auto const answer = controller->Receive();
    ASSERT_TRUE(answer);
    EXPECT_TRUE(IsSuccess(*answer));
    // The answer belongs to the first destroy, not to the commands sent and answered while it was
    // pending.
    EXPECT_EQ(21, SeqOf(*answer));
    EXPECT_EQ(4u, SlotOf(*answer));
    // Shows that the answer comes only once, and also runs the loop, which is what lets the
    // deletion happen.
    EXPECT_TRUE(controller->ExpectSilence(quietMs));
    EXPECT_EQ(0, TestSlot::alive) << "deleted on a later pass";
    EXPECT_TRUE(factory.GetSlots().empty());
    EXPECT_EQ(Cause::slotNotExists, ErrorCause(Command(CommandOf(C::disconnect::id_), 4).answer));
}

TEST_F(SlotsTest, CreateOnADeferringSlotIsBusyUntilItReleases) {
    factory.behaviour.defer = true;
    ASSERT_TRUE(CreateExt(4));
    TestSlot& slot = factory.Last();
    // This create starts the release of the old slot and is refused because the slot defers. The
    // next one finds the release already under way, hence the different cause.
    EXPECT_EQ(Cause::slotIdBusy, ErrorCause(Command(CommandOf(C::create::id_), 4).answer));
    EXPECT_EQ(Cause::destroyInProgress, ErrorCause(Command(CommandOf(C::create::id_), 4).answer));

    // The create that began this release has been answered already and no destroy is waiting, so
    // the controller must hear nothing.
    slot.FinishRelease();
    EXPECT_TRUE(controller->ExpectSilence(quietMs)) << "nothing to answer for this release";
    factory.behaviour.defer = false;
    EXPECT_TRUE(CreateExt(4));
}

TEST_F(SlotsTest, SlotJoinedWhileReleasingIsDetachedWhenItGoes) {
    factory.behaviour.defer = true;
    ASSERT_TRUE(CreateExt(4, 8300, 8301));
    TestSlot& four = factory.Last();
    // Slot 4 keeps its deferring copy; slot 5 gets one that does not defer.
    factory.behaviour.defer = false;
    ASSERT_TRUE(CreateExt(5, 8302, 8303));
    TestSlot& five = factory.Last();
    controller->Send(TestSupport::MakeCommand(CommandOf(C::destroy::id_), 9, 4u));
    EXPECT_TRUE(controller->ExpectSilence(quietMs));
    // A releasing slot can still be connected, so the detaching has to be done when the release
    // ends and not only when it starts.
    ASSERT_TRUE(IsSuccess(ConnectSlots(4, 5).answer));
    journal.clear();

    four.FinishRelease();
    // Already detached when FinishRelease() returns, without a pass of the loop. The journal has
    // no second "before destroy": a slot that has deferred is not asked again.
    EXPECT_EQ(nullptr, five.GetSource());
    EXPECT_EQ((std::vector<std::string>{"04:test disconnects", "05:test input release",
                                        "04:test output release", "04:test released"}),
              journal);
    auto const answer = controller->Receive();
    ASSERT_TRUE(answer);
    EXPECT_TRUE(IsSuccess(*answer));
    EXPECT_EQ(9, SeqOf(*answer));
    // The answer may arrive before the deletion, which waits for a later pass; slot 5 is the one
    // that remains.
    EXPECT_TRUE(WaitFor([] { return TestSlot::alive == 1; }, 1000));
}

// --- controller loss ---

TEST_F(SlotsTest, ControllerLossDestroysEverySlotAndDeferredOnesASecondLater) {
    using Clock = std::chrono::steady_clock;
    ASSERT_TRUE(CreateExt(1));
    factory.behaviour.defer = true;
    ASSERT_TRUE(CreateExt(2, 8212, 8213));
    factory.behaviour.defer = false;
    ASSERT_TRUE(CreateExt(3, 8214, 8215));
    ASSERT_TRUE(IsSuccess(ConnectSlots(2, 3).answer));
    journal.clear();

    auto const lost = Clock::now();
    controller.reset();
    // Two lines come from slot 1, four from taking down slot 2 and its connection, and two from
    // slot 3. Slot 2 refuses to go but does not hold up slot 3.
    ASSERT_TRUE(WaitFor([this] { return journal.size() >= 8; }, 5000));
    EXPECT_EQ((std::vector<std::string>{"01:test before destroy", "01:test deleted",
                                        "02:test disconnects", "03:test input release",
                                        "02:test output release", "02:test before destroy refused",
                                        "03:test before destroy", "03:test deleted"}),
              journal);
    EXPECT_EQ(1, TestSlot::alive) << "the loop goes on while the deferred slot waits";
    EXPECT_EQ(1u, factory.GetSlots().size());

    ASSERT_TRUE(WaitFor([] { return TestSlot::alive == 0; }, 3000));
    // The wait is a second; the bound is 50 ms lower to leave room for timer inaccuracy.
    EXPECT_GE(Clock::now() - lost, std::chrono::milliseconds(950));
    // Slot 2 never calls FinishRelease(), so the deadline alone removed it.
    EXPECT_EQ("02:test deleted", journal.back());
    EXPECT_TRUE(factory.GetSlots().empty());
}

TEST_F(SlotsTest, AControllerComingBackDoesNotPutOffTheDeletionOfSlotsLostBefore) {
    using Clock = std::chrono::steady_clock;
    factory.behaviour.defer = true;
    ASSERT_TRUE(CreateExt(1));
    controller.reset();
    ASSERT_TRUE(WaitFor([this] { return !Hooks("01:test before destroy refused").empty(); }, 2000));

    Connect();
    ASSERT_TRUE(CreateExt(2));
    // The condition never holds, so this just runs the loop for half a second and sets the two
    // losses clearly apart.
    WaitFor([] { return false; }, 500);
    auto const secondLoss = Clock::now();
    controller.reset();

    // Slot 1 is due about a second after the first loss and slot 2 at least half a second later.
    // One shared deadline, restarted by the second loss, would remove both together and leave none
    // for the next check.
    ASSERT_TRUE(WaitFor([] { return TestSlot::alive < 2; }, 3000));
    EXPECT_EQ(1, TestSlot::alive) << "each lost slot goes a second after its own loss";
    EXPECT_EQ("01:test deleted", Hooks("deleted").front());
    ASSERT_TRUE(WaitFor([] { return TestSlot::alive == 0; }, 3000));
    EXPECT_GE(Clock::now() - secondLoss, std::chrono::milliseconds(950));
}

TEST_F(SlotsTest, ShutdownDeletesAtOnceTheSlotsStillReleasing) {
    factory.behaviour.defer = true;
    ASSERT_TRUE(CreateExt(1));
    controller.reset();
    ASSERT_TRUE(WaitFor([this] { return !Hooks("01:test before destroy refused").empty(); }, 2000));
    ASSERT_EQ(1, TestSlot::alive);

    // The loop does not run between this call and the checks, so the deletion must happen inside
    // it, well before the deadline is up.
    Slots::instance().Shutdown();
    EXPECT_EQ(0, TestSlot::alive);
    EXPECT_EQ("01:test deleted", Hooks("deleted").back());
    EXPECT_TRUE(factory.GetSlots().empty());
}

// --- signals of other services ---

TEST_F(SlotsTest, TrunkStatusOfAnotherServiceReachesEveryFactory) {
    TestFactory newer{"newer", LGCP::CreateParams::trunk::id_, journal};
    server.Bind(&first);
    LGCP::Signal trunkStatus;
    trunkStatus.select_trunkStatus().set_trunk(2);
    first.SendSignal(trunkStatus);
    // The factories are told of the trunk status only; this signal must add nothing to the two
    // journal lines, which come newest factory first.
    LGCP::Signal power;
    power.select_power(LGCP::POWERStatus::NamedNumber{});
    first.SendSignal(power);
    EXPECT_EQ((std::vector<std::string>{"newer signal", "factory signal"}), journal);
}

// --- in the daemon ---

TEST(SlotsInTheDaemon, TakeSlotCommandsAndTheQuery) {
    unsigned short const port = TestSupport::FreePort();
    TestSupport::ServerProcess daemon(SERVER_EXECUTABLE, {"--port", std::to_string(port)});
    // Connecting before the daemon listens would fail, so wait for the port first.
    ASSERT_TRUE(TestSupport::WaitListening(port)) << daemon.Errors();
    {
        TestSupport::Controller controller(port);
        ASSERT_TRUE(controller.WaitConnected());
        // The board services report on their own meanwhile: pick what is asked for.
        auto const next = [&controller](auto wanted) {
            while (auto message = controller.Receive())
                if (wanted(message->get_pdu()))
                    return *message;
            ADD_FAILURE() << "nothing came";
            return LGCP::Message();
        };
        // Takes the next response whatever its sequence number, which works because a command is
        // sent only after the one before it was answered.
        auto const answer = [&](LGCP::Command const& command, int seq,
                                std::optional<unsigned int> slot) {
            controller.Send(TestSupport::MakeCommand(command, seq, slot));
            return next([](LGCP::PDU const& pdu) { return pdu.response_isSelected(); });
        };

        LGCP::Command spiTdm;
        spiTdm.select_create().select_spi_tdm();
        EXPECT_EQ(Cause::insufficientResources, ErrorCause(answer(spiTdm, 1, 5u)));
        EXPECT_EQ(Cause::slotNotExists, ErrorCause(answer(CommandOf(C::destroy::id_), 2, 5u)));
        LGCP::Message const queried = answer(CommandOf(C::query::id_), 3, std::nullopt);
        EXPECT_TRUE(IsSuccess(queried));
        EXPECT_EQ(3, SeqOf(queried));
        // The report comes after the answer, so waiting for the answer has not thrown it away.
        LGCP::Message const report = next([](LGCP::PDU const& pdu) {
            return pdu.signal_isSelected() && pdu.get_signal().query_isSelected();
        });
        // Stops here if next() came back empty, before the query is read from the signal.
        ASSERT_TRUE(report.get_pdu().signal_isSelected());
        EXPECT_FALSE(report.slot_isPresent());
        EXPECT_TRUE(static_cast<bool>(SignalOf(report).get_query().get_mux()));
    }
    // The controller is closed by now. Status 0 means the daemon handled the signal and exited by
    // itself, since the default action of SIGTERM would have killed it.
    daemon.Signal(SIGTERM);
    EXPECT_EQ(0, daemon.WaitExit()) << daemon.Errors();
}

} // namespace
