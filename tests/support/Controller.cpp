/*
 * Plays the controlling side of the LGCP connection in tests, on the same thread and event loop as
 * the code under test. The connector's callbacks store decoded messages in an inbox or note a
 * change of connection, then end the current run of the loop. The waiting methods go through
 * RunLoopUntil, which checks its condition again after each run until it holds or a deadline
 * passes. Messages that a wait does not ask for stay in the inbox in order of arrival, so answers
 * and signals can be fetched separately.
 */
#include "tests/support/Controller.h"

#include "asn1/CoderEnv.h"
#include "core/Multiplexer.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace TestSupport {

namespace {

// Ends the current run of the loop when it fires.
struct Deadline {
    // Setting the flag is not enough: terminate() makes the run return, so that the waiting loop
    // gets to see it.
    void Expire(Timer*) {
        expired = true;
        multiplexer.terminate();
    }
    bool expired = false;
    Timer timer;
};

} // namespace

Controller::Controller(unsigned short port) : connector("127.0.0.1", port) {
    connector.service_name("test controller");
    // Bound before it is activated, so that the callbacks have their target from the first event
    // on.
    connector.Bind(this);
    connector.Activate();
}

Controller::~Controller() {
    // Unbound first, so that the deactivation cannot call back into an object that is being
    // destroyed.
    connector.UnBind();
    connector.Deactivate();
}

bool Controller::RunLoopUntil(std::function<bool()> const& done, unsigned int ms) {
    Deadline deadline;
    deadline.timer.set(ms, &Deadline::Expire, &deadline);
    // The condition is tested before the first run, so one that already holds returns without
    // running the loop. The last test after the loop lets a condition win that came true together
    // with the deadline.
    while (!done() && !deadline.expired)
        multiplexer.run(false, true);
    return done();
}

bool Controller::WaitConnected(unsigned int ms) {
    return RunLoopUntil([this] { return connected; }, ms);
}

bool Controller::WaitDisconnected(unsigned int ms) {
    // The flag stays set, so a connection lost before this call counts as well.
    return RunLoopUntil([this] { return everDisconnected; }, ms);
}

void Controller::Send(LGCP::Message const& message) {
    ASN1::CoderEnv env = ASN1::PerEnv();
    std::vector<char> body;
    if (!ASN1::encode(message, &env, std::back_inserter(body)))
        throw std::invalid_argument("test controller: message does not encode");
    SendRaw(body);
}

// The body is sent without encoding or checks, so a test can also send bytes that are no valid
// message.
void Controller::SendRaw(std::vector<char> const& body) {
    connector.Send(body.data(), static_cast<int>(body.size()));
}

std::optional<LGCP::Message> Controller::Take(bool (*wanted)(LGCP::Message const&),
                                              unsigned int ms) {
    auto found = [&] { return std::find_if(inbox.begin(), inbox.end(), wanted); };
    RunLoopUntil([&] { return found() != inbox.end(); }, ms);
    // Searched again after the wait, because messages added meanwhile may have invalidated earlier
    // iterators. With a signal and then an answer in the inbox, ReceiveAnswer takes the answer and
    // leaves the signal.
    auto const it = found();
    if (it == inbox.end())
        return std::nullopt;
    LGCP::Message message = *it;
    inbox.erase(it);
    return message;
}

std::optional<LGCP::Message> Controller::Receive(unsigned int ms) {
    return Take([](LGCP::Message const&) { return true; }, ms);
}

std::optional<LGCP::Message> Controller::ReceiveAnswer(unsigned int ms) {
    return Take([](LGCP::Message const& m) { return m.get_pdu().response_isSelected(); }, ms);
}

std::optional<LGCP::Message> Controller::ReceiveSignal(unsigned int ms) {
    return Take([](LGCP::Message const& m) { return m.get_pdu().signal_isSelected(); }, ms);
}

std::vector<LGCP::Message> Controller::Receive(std::size_t count, unsigned int ms) {
    std::vector<LGCP::Message> got;
    // The time applies to each message, not to the whole: three messages at 100 ms may take nearly
    // 300 ms. A timeout returns what has come so far.
    while (got.size() < count) {
        auto message = Receive(ms);
        if (!message)
            break;
        got.push_back(*message);
    }
    return got;
}

LGCP::Message Controller::Exchange(LGCP::Message const& message, unsigned int ms) {
    Send(message);
    // The sequence number is not compared, so an older answer still in the inbox would be taken
    // for this one. A timeout gives a default message.
    return ReceiveAnswer(ms).value_or(LGCP::Message());
}

bool Controller::ExpectSilence(unsigned int ms) {
    // A message already waiting in the inbox breaks the silence too, and so does one that could
    // not be decoded.
    return !RunLoopUntil([this] { return !inbox.empty() || undecodable != 0; }, ms);
}

bool Controller::ExpectNoAnswer(unsigned int ms) {
    auto answered = [this] {
        return undecodable != 0 ||
               std::any_of(inbox.begin(), inbox.end(), [](LGCP::Message const& m) {
                   return m.get_pdu().response_isSelected();
               });
    };
    return !RunLoopUntil(answered, ms);
}

void Controller::OnConnect() {
    connected = true;
    multiplexer.terminate();
}

void Controller::OnDisconnect() {
    connected = false;
    everDisconnected = true;
    // The connector would reconnect by itself; a test asks for a new controller instead.
    connector.Deactivate();
    multiplexer.terminate();
}

void Controller::OnMessage(char const* data, int length) {
    ASN1::CoderEnv env = ASN1::PerEnv();
    LGCP::Message message;
    if (ASN1::decode(data, data + length, &env, message, true))
        inbox.push_back(message);
    else
        ++undecodable;
    multiplexer.terminate();
}

LGCP::Message MakeMessage(LGCP::PDU const& pdu, std::optional<int> seq,
                          std::optional<unsigned int> slot) {
    LGCP::Message message;
    // An absent seq or slot is left unset in the message, which differs from sending 0.
    if (seq)
        message.set_seq(*seq);
    if (slot)
        message.set_slot(*slot);
    message.set_pdu(pdu);
    return message;
}

LGCP::Message MakeCommand(LGCP::Command const& command, std::optional<int> seq,
                          std::optional<unsigned int> slot) {
    LGCP::PDU pdu;
    pdu.select_command(command);
    return MakeMessage(pdu, seq, slot);
}

LGCP::Command PingCommand() {
    LGCP::Command command;
    command.select_ping();
    return command;
}

bool IsSuccess(LGCP::Message const& message) {
    auto const& pdu = message.get_pdu();
    return pdu.response_isSelected() && pdu.get_response().success_isSelected();
}

std::optional<int> ErrorCause(LGCP::Message const& message) {
    auto const& pdu = message.get_pdu();
    // An empty result covers both a success and a message that is no response at all.
    if (!pdu.response_isSelected() || !pdu.get_response().error_isSelected())
        return std::nullopt;
    return pdu.get_response().get_error().asInt();
}

} // namespace TestSupport
