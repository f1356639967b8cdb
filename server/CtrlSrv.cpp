/*
 * Runs the controller link: a frame from the transport is decoded, its command is offered to the
 * bound services, and the reply is encoded and sent back. Server holds the sequence number, slot
 * and answer state of one command at a time, and services reach these through the forwarding calls
 * in Service. A service either answers while it handles the command or takes the sequence number
 * with delayResponse and answers later. Signals can go out at any time, with or without a slot
 * number.
 */
#include "server/CtrlSrv.h"

#include "asn1/CoderEnv.h"
#include "core/Text.h"
#include "messages/term/TERM.h"

#include <algorithm>
#include <iostream>
#include <iterator>

CtrlSrv::Server ctrlServer;

namespace CtrlSrv {

namespace {

// Highest slot number a command may carry: 1023 is accepted, 1024 is answered with invalidSlot.
constexpr unsigned int maxSlot = 1023;
constexpr unsigned int maxDumpOctets = 256;

// The message as it may be logged: a dial-up password never shows in the clear.
LGCP::Message Printable(LGCP::Message const& message) {
    auto const& pdu = message.get_pdu();
    if (!pdu.signal_isSelected() || !pdu.get_signal().modemProceeding_isSelected())
        return message;
    auto const& proceeding = pdu.get_signal().get_modemProceeding();
    if (!proceeding.auth_isSelected())
        return message;
    // The password is replaced in a copy, and the enclosing choices are rebuilt around that copy,
    // so the caller's message keeps its real contents.
    TERM::MdmRequestUserAuth auth(proceeding.get_auth());
    auth.set_password(std::string("*****"));
    TERM::ModemProceeding masked;
    masked.select_auth(auth);
    LGCP::Signal signal;
    signal.select_modemProceeding(masked);
    LGCP::Message printable(message);
    printable.set_pdu().select_signal(signal);
    return printable;
}

} // namespace

// --- Service ---

void Service::OnSignal(LGCP::Signal const&) {}

bool Service::CheckServer() const {
    if (server_)
        return true;
    std::cerr << "CtrlSrv::Service error! service not connected to server." << std::endl;
    return false;
}

void Service::Success() {
    if (CheckServer())
        server_->Success();
}

void Service::Error(LGCP::ErrorCause::NamedNumber cause) {
    if (CheckServer())
        server_->Error(cause);
}

// The other services see the signal before it is sent. A signal sent directly through Server skips
// this step.
void Service::SendSignal(LGCP::Signal const& signal) {
    if (!CheckServer())
        return;
    OfferSignal(signal);
    server_->SendSignal(signal);
}

void Service::SendSignal(unsigned int slot, LGCP::Signal const& signal) {
    if (!CheckServer())
        return;
    OfferSignal(signal);
    server_->SendSignal(slot, signal);
}

void Service::OfferSignal(LGCP::Signal const& signal) {
    for (Service* service : server_->GetServices()) {
        if (service != this)
            service->OnSignal(signal);
    }
}

// -1 means either that no server is bound or that the current command has no slot.
int Service::GetSlot() const {
    return CheckServer() ? server_->GetSlot() : -1;
}

bool Service::IsSlotPresent() const {
    return CheckServer() && server_->IsSlotPresent();
}

// An empty result is ambiguous: the command carried no sequence number, or no server is bound.
// Only the second case is logged.
Service::Sequence Service::delayResponse() {
    return CheckServer() ? server_->delayResponse() : std::nullopt;
}

void Service::delayedSuccess(unsigned int slot, Sequence seq) {
    if (CheckServer())
        server_->delayedSuccess(slot, seq);
}

// Tests server_ directly, so an unbound service gets false without a log line. When the result is
// false, `connected` has not been written.
bool Service::CheckServerConnection(bool& connected) const {
    return server_ && server_->CheckServerConnection(connected);
}

// --- Server ---

Server::~Server() {
    Deactivate();
}

// The pointer is kept but not owned, and there is no unbind. Bind order decides which service sees
// a command first.
void Server::Bind(Service* service) {
    services.push_back(service);
    service->server_ = this;
}

// Takes ownership: the transport must come from new, as Deactivate deletes it. A previous
// transport is shut down first. On false the new one stays attached until the next Deactivate.
bool Server::Activate(Control::Service* newTransport) {
    Deactivate();
    transport = newTransport;
    transport->service_name("server");
    transport->Bind(this);
    transport->Activate();
    return transport->GetState() != Control::Service::State::Idle;
}

void Server::Deactivate() {
    if (!transport)
        return;
    transport->Deactivate();
    // Services are told while the transport object still exists; it is unbound and deleted only
    // afterwards.
    OnDisconnect();
    transport->UnBind();
    delete transport;
    transport = nullptr;
}

void Server::OnConnect() {
    std::clog << ext::header(this) << "controller connect." << std::endl;
    for (Service* service : services)
        service->OnConnect();
}

void Server::OnDisconnect() {
    for (Service* service : services)
        service->OnDisconnect();
}

void Server::OnMessage(char const* data, int length) {
    // A negative length becomes 0. Otherwise data + length would point before the buffer, and the
    // unsigned cast below would turn -1 into a huge count.
    length = std::max(length, 0);
    ASN1::CoderEnv env = ASN1::PerEnv();
    LGCP::Message message;
    if (ASN1::decode(data, data + length, &env, message, true)) {
        OnMessage(message);
    } else {
        // One garbage frame must not make a line of a hundred thousand characters.
        unsigned int const shown = std::min(static_cast<unsigned int>(length), maxDumpOctets);
        std::cerr << ext::header(this) << "receive fail: decode error!" << std::endl
                  << " msg: " << ext::hex(data, shown);
        if (shown < static_cast<unsigned int>(length))
            std::cerr << " ... (" << std::dec << length << " octets)";
        std::cerr << std::endl;
    }
    // The slot belongs to the command just handled. Without this reset, a later signal sent with
    // no explicit slot would carry the old number.
    slot = -1;
}

void Server::OnMessage(LGCP::Message const& message) {
    slot = -1;
    answer = Answer::None;
    // The sequence number is stored before any check, so that even a rejection carries it. An
    // invalid slot is rejected while slot is still -1, so that reply names no slot.
    seq.reset();
    if (message.seq_isPresent())
        seq = static_cast<int>(message.get_seq().getValue());

    if (!message.get_pdu().command_isSelected()) {
        Error(LGCP::ErrorCause::unexpectedMsgType);
        return;
    }
    if (message.slot_isPresent()) {
        unsigned int const number = message.get_slot().getValue();
        if (number > maxSlot) {
            Error(LGCP::ErrorCause::invalidSlot);
            return;
        }
        slot = static_cast<int>(number);
    }

    LGCP::Command const& command = message.get_pdu().get_command();
    // any_of stops at the first service that returns true; services bound after it do not see the
    // command.
    bool const taken = std::any_of(services.begin(), services.end(),
                                   [&](Service* service) { return service->OnCommand(command); });
    if (!taken) {
        Error(LGCP::ErrorCause::unexpectedMsgType);
    } else if (answer == Answer::None) {
        std::cerr << ext::header(this) << "software error: server do NOT send ack!!!" << std::endl
                  << ext::header(this) << "please report this to the gateway software support team"
                  << std::endl;
        Error(LGCP::ErrorCause::internal);
    }
}

// Only the first answer goes out. A Success after an Error or a deferral is dropped silently.
void Server::Success() {
    if (answer != Answer::None)
        return;
    SendResponse(std::nullopt);
    answer = Answer::SuccessOrDeferred;
}

void Server::Error(LGCP::ErrorCause::NamedNumber cause) {
    if (answer == Answer::SuccessOrDeferred) {
        // The command has its answer already; a second one would confuse the controller.
        std::cerr << ext::header(this) << "software error: error " << LGCP::ErrorCause(cause)
                  << " after the answer, not sent" << std::endl;
        return;
    }
    if (answer == Answer::Error)
        return;
    SendResponse(cause);
    answer = Answer::Error;
}

void Server::SendResponse(std::optional<LGCP::ErrorCause::NamedNumber> cause) {
    LGCP::Message message;
    AssignSeq(message);
    AssignSlot(message);
    LGCP::Response& response = message.set_pdu().select_response();
    if (cause)
        response.select_error(*cause);
    else
        response.select_success();
    SendMsg(message);
}

// Tagged with the slot of the command being handled. Outside a command slot is -1, and the signal
// goes out without one.
void Server::SendSignal(LGCP::Signal const& signal) {
    LGCP::Message message;
    AssignSlot(message);
    message.set_pdu().select_signal(signal);
    SendMsg(message);
}

void Server::SendSignal(unsigned int signalSlot, LGCP::Signal const& signal) {
    LGCP::Message message;
    message.set_slot(signalSlot);
    message.set_pdu().select_signal(signal);
    SendMsg(message);
}

// Counts as the answer, so OnMessage does not report a missing one. The caller must keep the
// returned number and the slot, because the next command overwrites both.
Service::Sequence Server::delayResponse() {
    answer = Answer::SuccessOrDeferred;
    return seq;
}

// Uses only its arguments and leaves the answer state alone, since another command may have been
// handled in between.
void Server::delayedSuccess(unsigned int answerSlot, Service::Sequence answerSeq) {
    LGCP::Message message;
    message.set_slot(answerSlot);
    if (answerSeq)
        message.set_seq(*answerSeq);
    message.set_pdu().select_response().select_success();
    SendMsg(message);
}

bool Server::CheckServerConnection(bool& connected) const {
    if (!transport)
        return false;
    connected = transport->IsConnected();
    return true;
}

// Drops the connection but keeps the transport attached, unlike Deactivate.
void Server::OnHeartbeatTimeout() {
    if (transport)
        transport->Disconnect();
}

void Server::PutHeader(std::ostream& out) const {
    if (!transport)
        out << "ctrl [null]: ";
    else if (transport->IsConnected())
        out << "ctrl [" << transport->GetAddr() << "]: ";
    else
        out << "ctrl [not connected]: ";
}

void Server::AssignSeq(LGCP::Message& message) const {
    if (seq)
        message.set_seq(*seq);
}

void Server::AssignSlot(LGCP::Message& message) const {
    if (slot != -1)
        message.set_slot(static_cast<unsigned int>(slot));
}

// All replies and signals leave through here. An encoding failure or a missing transport is logged
// and the message is lost; callers get no result, and a reply still counts as given.
void Server::SendMsg(LGCP::Message& message) {
    ASN1::CoderEnv env = ASN1::PerEnv();
    std::vector<char> bytes;
    bytes.reserve(200);
    if (!ASN1::encode(message, &env, std::back_inserter(bytes))) {
        std::cerr << ext::header(this) << "send fail: encode error!" << Printable(message)
                  << std::endl;
        return;
    }
    if (transport)
        transport->Send(bytes.data(), static_cast<int>(bytes.size()));
    else
        std::cerr << ext::header(this) << "send fail: Service not attached!" << std::endl;
}

} // namespace CtrlSrv
