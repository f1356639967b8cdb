/*
 * Talks to the control server as a controller on the loopback address, with up to three scripted
 * services bound to it. A command travels from the controller through the server to the services
 * in bind order, until a script returns true; the answer comes back over the same link. The
 * services write what reaches them into one shared journal, which shows who was asked and in what
 * order. Services are bound before the server is activated, and the controller connects after
 * that.
 */
#include "ServerLink.h"

#include "messages/term/TERM.h"
#include "tests/support/StreamCapture.h"

#include <iostream>
#include <limits>
#include <optional>
#include <sstream>

namespace {

using TestSupport::ErrorCause;
using TestSupport::IsSuccess;
using TestSupport::MakeCommand;
using TestSupport::MakeMessage;
using TestSupport::PingCommand;

// How long the link must stay quiet before a test accepts that nothing was sent. Each such check
// costs this whole time when it passes.
constexpr unsigned int quietMs = 200;

// The scripts here ignore which command they are given, so a query can stand for any of them.
LGCP::Command QueryCommand() {
    LGCP::Command command;
    command.select_query();
    return command;
}

// An absent seq stays distinct from 0, which is a valid number of its own.
std::optional<int> SeqOf(LGCP::Message const& message) {
    return message.seq_isPresent() ? std::optional<int>(message.get_seq().getValue())
                                   : std::nullopt;
}

std::optional<unsigned int> SlotOf(LGCP::Message const& message) {
    return message.slot_isPresent() ? std::optional<unsigned int>(message.get_slot().getValue())
                                    : std::nullopt;
}

class CtrlSrvTest : public ServerLink {
protected:
    void SetUp() override {
        server.Bind(&first);
        server.Bind(&second);
        server.Bind(&third);
        Activate();
        Connect();
        // Drops the connect entries of the three services. Tests that wait for exactly three
        // entries rely on this empty start.
        journal.clear();
    }
};

// --- one answer per command ---

struct AnswerCase {
    // One script for the second service and its outcome: answer is what the service does with the
    // command, taken is what it returns to the server, and cause and logged are what must follow.
    char const* name;
    std::optional<int> seq;
    std::optional<unsigned int> slot;
    bool taken;
    std::function<void(CtrlSrv::Service&)> answer;
    std::optional<int> cause; // none: success
    char const* logged;       // on the error stream, "" for nothing
};

void PrintTo(AnswerCase const& c, std::ostream* out) {
    *out << c.name;
}

class AnswerRules : public CtrlSrvTest, public testing::WithParamInterface<AnswerCase> {};

// The first answer wins, and whatever comes after it never reaches the controller. Of the late
// answers only an error after a success is logged; a late success, or an error after an error, is
// dropped silently.
TEST_P(AnswerRules, ExactlyOneAnswerCarriesTheCommandsNumbers) {
    AnswerCase const& c = GetParam();
    second.script = [&c](ScriptedService& service, LGCP::Command const&) {
        c.answer(service);
        return c.taken;
    };
    TestSupport::StreamCapture errors(std::cerr);
    LGCP::Message const answer = Exchange(MakeCommand(QueryCommand(), c.seq, c.slot));

    EXPECT_EQ(c.seq, SeqOf(answer));
    EXPECT_EQ(c.slot, SlotOf(answer));
    if (c.cause)
        EXPECT_EQ(c.cause, ErrorCause(answer));
    else
        EXPECT_TRUE(IsSuccess(answer));
    // The first answer has been read already, so this catches a second one sent behind it.
    EXPECT_TRUE(controller->ExpectNoAnswer(quietMs));
    if (*c.logged)
        EXPECT_NE(std::string::npos, errors.str().find(c.logged)) << errors.str();
    else
        EXPECT_EQ("", errors.str());
}

// Leaves the command unanswered, for the cases in which the server itself has to answer.
void Nothing(CtrlSrv::Service&) {}
void Succeed(CtrlSrv::Service& s) {
    s.Success();
}
void SucceedTwice(CtrlSrv::Service& s) {
    s.Success();
    s.Success();
}
void SucceedThenFail(CtrlSrv::Service& s) {
    s.Success();
    s.Error(LGCP::ErrorCause::busError);
}
void FailThenSucceed(CtrlSrv::Service& s) {
    s.Error(LGCP::ErrorCause::slotIdBusy);
    s.Success();
}
void FailTwice(CtrlSrv::Service& s) {
    s.Error(LGCP::ErrorCause::slotIdBusy);
    s.Error(LGCP::ErrorCause::busError);
}

// In PassedOverWhateverItDid the second service sends Success but returns false. The server then
// finds no taker and raises unexpectedMsgType, but the success is already out, so the error only
// reaches the log. In NoTaker nothing was sent before, so the same error becomes the answer.
// SilentTaker is a service that claims the command and says nothing: the server answers internal
// in its place.
INSTANTIATE_TEST_SUITE_P(
    Commands, AnswerRules,
    testing::Values(
        AnswerCase{"SeqAndSlot", 7, 5u, true, Succeed, std::nullopt, ""},
        AnswerCase{"NeitherSeqNorSlot", std::nullopt, std::nullopt, true, Succeed, std::nullopt,
                   ""},
        AnswerCase{"NoTaker", 4, 9u, false, Nothing, LGCP::ErrorCause::unexpectedMsgType, ""},
        AnswerCase{"PassedOverWhateverItDid", 4, std::nullopt, false, Succeed, std::nullopt,
                   "unexpectedMsgType"},
        AnswerCase{"SilentTaker", 11, std::nullopt, true, Nothing, LGCP::ErrorCause::internal,
                   "software error: server do NOT send ack!!!"},
        AnswerCase{"SuccessTwice", 1, std::nullopt, true, SucceedTwice, std::nullopt, ""},
        AnswerCase{"ErrorAfterSuccess", 2, std::nullopt, true, SucceedThenFail, std::nullopt,
                   "busError"},
        AnswerCase{"SuccessAfterError", 3, std::nullopt, true, FailThenSucceed,
                   LGCP::ErrorCause::slotIdBusy, ""},
        AnswerCase{"ErrorTwice", 3, std::nullopt, true, FailTwice, LGCP::ErrorCause::slotIdBusy,
                   ""}),
    [](testing::TestParamInfo<AnswerCase> const& info) { return info.param.name; });

TEST_F(CtrlSrvTest, CommandIsOfferedInBindOrderUntilTaken) {
    second.script = [](ScriptedService& service, LGCP::Command const&) {
        service.Success();
        return true;
    };
    EXPECT_TRUE(IsSuccess(Exchange(MakeCommand(QueryCommand()))));
    // The first service has no script and passes the command on. The third is never asked, because
    // the second took it.
    EXPECT_EQ((std::vector<std::string>{"first command", "second command"}), journal);
}

TEST_F(CtrlSrvTest, PduOtherThanCommandIsRefusedWithoutSlot) {
    LGCP::PDU response;
    response.select_response().select_success();
    LGCP::PDU signal;
    signal.select_signal().select_activated();
    for (LGCP::PDU const& pdu : {response, signal}) {
        LGCP::Message const answer = Exchange(MakeMessage(pdu, 3, 5u));
        EXPECT_EQ(LGCP::ErrorCause::unexpectedMsgType, ErrorCause(answer));
        EXPECT_EQ(3, SeqOf(answer));
        // The request named slot 5, but the refusal carries only the seq.
        EXPECT_FALSE(answer.slot_isPresent());
    }
    EXPECT_TRUE(journal.empty());
}

// The coding of the slot number stops at 1023, so only a decoded message can carry more.
TEST_F(CtrlSrvTest, SlotAboveRangeIsRefusedAndNotOffered) {
    LGCP::Message message = MakeCommand(QueryCommand(), 8);
    message.set_slot(1024u);
    // Handing the message straight to the server skips the encoding, which would not let 1024
    // through. The refusal still arrives over the link.
    server.OnMessage(message);
    auto const answer = controller->Receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(LGCP::ErrorCause::invalidSlot, ErrorCause(*answer));
    EXPECT_EQ(8, SeqOf(*answer));
    EXPECT_FALSE(answer->slot_isPresent());
    EXPECT_TRUE(journal.empty());
}

TEST_F(CtrlSrvTest, UndecodableFrameIsLoggedAndDropped) {
    // Meant for the ping at the end of the test. Until then the journal must stay empty, which
    // shows that the broken frame was not offered to this service.
    first.script = [](ScriptedService& service, LGCP::Command const&) {
        service.Success();
        return true;
    };
    TestSupport::StreamCapture errors(std::cerr);
    controller->SendRaw({1, 2, 3});
    EXPECT_TRUE(controller->ExpectNoAnswer(quietMs));
    EXPECT_NE(std::string::npos, errors.str().find("ctrl [127.0.0.1:")) << errors.str();
    EXPECT_NE(std::string::npos,
              errors.str().find("]: receive fail: decode error!\n msg: 01 02 03 \n"))
        << errors.str();
    EXPECT_TRUE(journal.empty());
    // A frame that doesn't decode costs only itself: the connection stays up and the next command
    // is answered.
    EXPECT_TRUE(IsSuccess(Exchange(MakeCommand(PingCommand(), 1))));
}

TEST_F(CtrlSrvTest, DumpOfAnUndecodableFrameIsBounded) {
    std::vector<char> frame(300, '\x7f');
    // A zero octet in the middle shows that it neither ends the dump nor loses its leading digit:
    // it prints as "00".
    frame[1] = '\x00';
    TestSupport::StreamCapture errors(std::cerr);
    controller->SendRaw(frame);
    EXPECT_TRUE(controller->ExpectNoAnswer(quietMs));
    std::string dump;
    // Of the 300 octets the first 256 are printed, and the total follows in brackets.
    for (std::size_t i = 0; i < 256; ++i)
        dump += i == 1 ? "00 " : "7F ";
    EXPECT_NE(std::string::npos, errors.str().find("]: receive fail: decode error!\n msg: " + dump +
                                                   " ... (300 octets)\n"))
        << errors.str();
}

// --- deferred answers ---

TEST_F(CtrlSrvTest, DeferredAnswerCarriesTheSeqOfItsOwnCommand) {
    CtrlSrv::Service::Sequence deferredSeq;
    second.script = [&](ScriptedService& service, LGCP::Command const&) {
        // The service has to keep the returned seq itself and hand it back with the late answer.
        // Returning true without an answer is no error once the response is delayed.
        deferredSeq = service.delayResponse();
        return true;
    };
    // Every value of the seq is the controller's own, the ends of the range included.
    for (std::optional<int> seq :
         {std::optional<int>(9), std::optional<int>(), std::optional<int>(-1),
          std::optional<int>(std::numeric_limits<int>::min()),
          std::optional<int>(std::numeric_limits<int>::max()), std::optional<int>(0)}) {
        controller->Send(MakeCommand(QueryCommand(), seq, 12u));
        EXPECT_TRUE(controller->ExpectNoAnswer(quietMs)) << "a deferred command is not answered";
        // The command is over by now, so there is no current slot to fall back on and the slot is
        // passed along with the seq.
        second.delayedSuccess(12, deferredSeq);
        auto const answer = controller->Receive();
        ASSERT_TRUE(answer);
        EXPECT_TRUE(IsSuccess(*answer));
        EXPECT_EQ(seq, SeqOf(*answer));
        EXPECT_EQ(12u, SlotOf(*answer));
    }
}

// --- signals ---

TEST_F(CtrlSrvTest, SignalsCarryTheCurrentSlotAndNeverASeq) {
    LGCP::Signal activated;
    activated.select_activated();
    second.script = [&](ScriptedService& service, LGCP::Command const&) {
        // Without a slot argument the signal takes the slot of the command being handled, here 12.
        // The next line names slot 40 and overrides that for its own signal only.
        service.SendSignal(activated);
        service.SendSignal(40, activated);
        service.Success();
        return true;
    };
    controller->Send(MakeCommand(QueryCommand(), 6, 12u));
    std::vector<std::optional<unsigned int>> slots;
    for (int i = 0; i < 3; ++i) {
        auto const message = controller->Receive();
        ASSERT_TRUE(message);
        if (i < 2) {
            EXPECT_TRUE(message->get_pdu().signal_isSelected());
            EXPECT_FALSE(message->seq_isPresent());
        }
        slots.push_back(SlotOf(*message));
    }
    // The two signals come in the order they were sent, and the answer follows with the command's
    // slot, untouched by the 40 in between.
    EXPECT_EQ((std::vector<std::optional<unsigned int>>{12u, 40u, 12u}), slots);

    second.SendSignal(activated); // outside any command
    auto const later = controller->Receive();
    ASSERT_TRUE(later);
    EXPECT_FALSE(later->slot_isPresent());
    EXPECT_FALSE(later->seq_isPresent());
}

TEST_F(CtrlSrvTest, SignalIsOfferedToEveryOtherServiceInBindOrder) {
    LGCP::Signal activated;
    activated.select_activated();
    second.SendSignal(activated);
    // The sender itself is skipped, so the second service has no entry.
    EXPECT_EQ((std::vector<std::string>{"first signal", "third signal"}), journal);
}

TEST_F(CtrlSrvTest, LoggedMessageHidesTheDialUpPassword) {
    TERM::MdmRequestUserAuth auth;
    auth.set_username(std::string("alice"));
    auth.set_password(std::string("s3cret"));
    TERM::ModemProceeding proceeding;
    proceeding.select_auth(auth);
    LGCP::Signal signal;
    signal.select_modemProceeding(proceeding);

    TestSupport::StreamCapture errors(std::cerr);
    // A message that fails to encode is written to the error stream, which makes its printed form
    // readable here. The user name must show, so that the missing password can't be explained by a
    // missing message.
    second.SendSignal(2000, signal); // no slot number above 1023 encodes
    EXPECT_NE(std::string::npos, errors.str().find("send fail: encode error!")) << errors.str();
    EXPECT_NE(std::string::npos, errors.str().find("alice")) << errors.str();
    EXPECT_EQ(std::string::npos, errors.str().find("s3cret")) << errors.str();
}

// --- connects and disconnects ---

TEST_F(CtrlSrvTest, ServicesHearOfTheLostControllerInBindOrder) {
    // Destroying the controller closes its end of the connection. The server notices only while
    // the event loop runs, hence the wait for all three entries.
    controller.reset();
    ASSERT_TRUE(TestSupport::Controller::RunLoopUntil([&] { return journal.size() == 3; }, 5000));
    EXPECT_EQ(
        (std::vector<std::string>{"first disconnect", "second disconnect", "third disconnect"}),
        journal);
}

TEST_F(CtrlSrvTest, NextControllerIsServedAfterTheFirstGoes) {
    first.script = [](ScriptedService& service, LGCP::Command const&) {
        service.Success();
        return true;
    };
    controller.reset();
    // Waits until the services have heard of the loss before the next controller connects, so the
    // two events can't mix in the journal.
    ASSERT_TRUE(TestSupport::Controller::RunLoopUntil([&] { return journal.size() == 3; }, 5000));
    Connect();
    // The service bound last is told last, so its entry closes the round of connects.
    EXPECT_EQ("third connect", journal.back());
    EXPECT_TRUE(IsSuccess(Exchange(MakeCommand(PingCommand(), 2))));
}

// Uses the base fixture directly: CtrlSrvTest would already have connected in SetUp, before the
// log is captured.
TEST_F(ServerLink, ConnectIsLoggedAndPassedOnInBindOrder) {
    server.Bind(&first);
    server.Bind(&second);
    Activate();
    TestSupport::StreamCapture log(std::clog);
    Connect();
    EXPECT_EQ((std::vector<std::string>{"first connect", "second connect"}), journal);
    EXPECT_NE(std::string::npos, log.str().find("ctrl [127.0.0.1:")) << log.str();
    EXPECT_NE(std::string::npos, log.str().find("]: controller connect.\n")) << log.str();
}

TEST_F(ServerLink, DeactivateTellsEveryServiceOnceEvenWithoutController) {
    server.Bind(&first);
    Activate();
    server.Deactivate();
    // The second call must add nothing; the journal below still holds a single entry.
    server.Deactivate();
    EXPECT_EQ((std::vector<std::string>{"first disconnect"}), journal);
}

TEST_F(ServerLink, HeaderTellsTheLinkState) {
    auto header = [this] {
        std::ostringstream out;
        server.PutHeader(out);
        return out.str();
    };
    EXPECT_EQ("ctrl [null]: ", header());
    Activate();
    EXPECT_EQ("ctrl [not connected]: ", header());
    Connect();
    // Only the start is compared, since the port after the address differs from run to run.
    EXPECT_EQ(0u, header().find("ctrl [127.0.0.1:"));
}

TEST(CtrlSrvService, UnboundServiceSendsNothingAndSaysSo) {
    std::vector<std::string> journal;
    ScriptedService service("alone", journal);
    LGCP::Signal activated;
    activated.select_activated();

    TestSupport::StreamCapture errors(std::cerr);
    service.Success();
    service.Error(LGCP::ErrorCause::internal);
    service.SendSignal(activated);
    service.SendSignal(3, activated);
    service.delayedSuccess(3, 4);
    EXPECT_EQ(-1, service.GetSlot());
    EXPECT_FALSE(service.IsSlotPresent());
    // Without a server each query has a harmless default: slot -1, no slot present, and no seq to
    // defer.
    EXPECT_EQ(std::nullopt, service.delayResponse());
    bool connected = true;
    EXPECT_FALSE(service.CheckServerConnection(connected));

    std::string const line = "CtrlSrv::Service error! service not connected to server.\n";
    std::string expected;
    // Nine calls were made but eight lines are expected, so not every call complains. The texts
    // are compared whole, so another call added above may need this count raised.
    for (int i = 0; i < 8; ++i)
        expected += line;
    EXPECT_EQ(expected, errors.str());
}

} // namespace
