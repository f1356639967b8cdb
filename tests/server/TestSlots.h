// Slot types and factories for the tests of the slot framework: each test sets how its slots
// behave, and every hook call lands in a shared journal as "<tag> <hook>".
#pragma once

#include "ServerLink.h"

#include "board/simulated/Hal.h"
#include "core/Multiplexer.h"
#include "core/Timer.h"
#include "server/Slot.h"
#include "server/SlotFactory.h"
#include "server/Slots.h"

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

struct TestBehaviour {
    bool commands = true; // activate, deactivate, user data and ioctl are taken
    std::optional<LGCP::ErrorCause::NamedNumber> failure; // left with each refusal of them
    bool output = true;                                   // the transmit side opens
    bool input = true;                                    // the receive side opens
    bool defer = false; // the slot releases itself later, through FinishRelease()
    int priority = 0;
    bool reportStreams = false; // after create, both sides report active
    std::function<void()> whenActivated;
};

// A command with the given alternative and a plain value: connect to slot 9, activate with
// `empty`, user data "hi", ioctl `deactivateRecord`, create of `ext` with no channels.
inline LGCP::Command CommandOf(int alternative) {
    using C = LGCP::Command;
    LGCP::Command command;
    switch (alternative) {
    case C::query::id_:
        command.select_query();
        break;
    case C::connect::id_:
        command.select_connect(9);
        break;
    case C::disconnect::id_:
        command.select_disconnect();
        break;
    case C::create::id_: {
        auto& ext = command.select_create().select_ext();
        ext.set_transmitter(-1);
        ext.set_receiver(-1);
        break;
    }
    case C::destroy::id_:
        command.select_destroy();
        break;
    case C::activate::id_:
        command.select_activate().select_empty();
        break;
    case C::deactivate::id_:
        command.select_deactivate();
        break;
    case C::userData::id_:
        command.select_userData(std::vector<char>{'h', 'i'});
        break;
    case C::ioctl::id_:
        command.select_ioctl().select_deactivateRecord();
        break;
    default:
        break;
    }
    return command;
}

class TestSlot : public Slot {
public:
    TestSlot(std::vector<std::string>& journal, TestBehaviour behaviour, int transmit, int receive)
        : behaviour(std::move(behaviour)), journal(journal), transmit(transmit), receive(receive) {
        ++alive;
    }
    ~TestSlot() override {
        Note("deleted");
        --alive;
    }

    char const* GetName() const override { return "test"; }
    int GetConnectionPriority() const override { return behaviour.priority; }
    int IGetTransmitChannel() const override { return transmit; }
    int IGetReceiveChannel() const override { return receive; }

    void IAfterCreate() override {
        if (behaviour.reportStreams) {
            OnChangeOutputStream(true);
            OnChangeInputStream(true);
        }
    }
    bool IBeforeDestroy() override { return Noted("before destroy", !behaviour.defer); }
    bool IActivate(TERM::TermActivateParams const&) override {
        if (behaviour.whenActivated)
            behaviour.whenActivated();
        return Taken("activate");
    }
    bool IDeactivate() override { return Taken("deactivate"); }
    bool IUserData(std::vector<char> const& data) override {
        return Taken("user data " + std::string(data.begin(), data.end()));
    }
    bool Ioctl(LGCP::IoctlParams const&) override { return Taken("ioctl"); }
    bool IOnOutputStream() override { return Noted("output", behaviour.output); }
    bool IOnInputStream() override { return Noted("input", behaviour.input); }
    void IOnOutputRelease() override { Note("output release"); }
    void IOnInputRelease() override { Note("input release"); }
    bool IHwConnectTransmitter(Slot& destination) override {
        Note("connects");
        return Slot::IHwConnectTransmitter(destination);
    }
    bool IHwConnectReceiver(Slot& source) override {
        Note("connects");
        return Slot::IHwConnectReceiver(source);
    }
    bool IHwDisconnectTransmitter(Slot& destination) override {
        Note("disconnects");
        return Slot::IHwDisconnectTransmitter(destination);
    }
    bool IHwDisconnectReceiver(Slot& source) override {
        Note("disconnects");
        return Slot::IHwDisconnectReceiver(source);
    }

    // The end of a deferred release, reported from the slot's own callback, which goes on
    // using the slot afterwards.
    void FinishRelease() {
        on_release();
        Note("released");
    }

    TestBehaviour behaviour;
    static inline int alive = 0;

private:
    void Note(std::string const& what) {
        std::ostringstream line;
        line << *this << ' ' << what;
        journal.push_back(line.str());
    }
    bool Noted(std::string const& what, bool result) {
        Note(what + (result ? "" : " refused"));
        return result;
    }
    bool Taken(std::string const& command) {
        if (!behaviour.commands && behaviour.failure)
            SetFailure(*behaviour.failure);
        return Noted(command, behaviour.commands);
    }

    std::vector<std::string>& journal;
    int transmit;
    int receive;
};

// Accepts one alternative of the create parameters; the channels of an `ext` create become the
// slot's transmit and receive channels.
class TestFactory : public SlotFactory {
public:
    TestFactory(std::string name, int alternative, std::vector<std::string>& journal)
        : name(std::move(name)), alternative(alternative), journal(journal) {}

    char const* GetName() const override { return name.c_str(); }
    void Query(LGCP::Resources& resources) override {
        if (query)
            query(resources);
    }
    void SelfSignal(LGCP::Signal const&) override { journal.push_back(name + " signal"); }

    TestSlot& Last() const { return static_cast<TestSlot&>(*GetSlots().back()); }

    TestBehaviour behaviour; // for the slots it builds from now on
    std::function<void(LGCP::Resources&)> query;

protected:
    std::unique_ptr<Slot> INewSlot(LGCP::CreateParams const& params) override {
        if (params.currentSelection() != alternative)
            return nullptr;
        int transmit = -1;
        int receive = -1;
        if (params.ext_isSelected()) {
            transmit = params.get_ext().get_transmitter().getValue();
            receive = params.get_ext().get_receiver().getValue();
        }
        return std::make_unique<TestSlot>(journal, behaviour, transmit, receive);
    }

private:
    std::string name;
    int alternative;
    std::vector<std::string>& journal;
};

inline std::optional<int> SeqOf(LGCP::Message const& message) {
    return message.seq_isPresent() ? std::optional<int>(message.get_seq().getValue())
                                   : std::nullopt;
}

inline std::optional<unsigned int> SlotOf(LGCP::Message const& message) {
    return message.slot_isPresent() ? std::optional<unsigned int>(message.get_slot().getValue())
                                    : std::nullopt;
}

// The signal a message carries; fails the test for anything else.
inline LGCP::Signal SignalOf(LGCP::Message const& message) {
    if (!message.get_pdu().signal_isSelected()) {
        ADD_FAILURE() << "not a signal";
        return LGCP::Signal();
    }
    return message.get_pdu().get_signal();
}

// Whether the message reports the slot's side active on the channel.
inline bool ReportsStream(LGCP::Message const& message, unsigned int slot, bool transmitter,
                          int channel) {
    LGCP::Signal const signal = SignalOf(message);
    if (SlotOf(message) != slot ||
        !(transmitter ? signal.transmitter_isSelected() : signal.receiver_isSelected()))
        return false;
    LGCP::Stream const& stream = transmitter ? signal.get_transmitter() : signal.get_receiver();
    return stream.active_isSelected() && stream.get_active().getValue() == channel;
}

// The slot manager bound to an in-process control server with a test controller connected.
class SlotsLink : public ServerLink {
protected:
    static constexpr unsigned int quietMs = 150;

    void SetUp() override {
        server.Bind(&Slots::instance());
        Activate();
        Connect();
    }

    // Runs the event loop until done() holds, looking every few milliseconds.
    static bool WaitFor(std::function<bool()> const& done, unsigned int ms) {
        struct Ticker {
            void Tick() {
                multiplexer.terminate();
                timer.set(5, &Ticker::Tick, this);
            }
            Timer timer;
        } ticker;
        ticker.Tick();
        return TestSupport::Controller::RunLoopUntil(done, ms);
    }

    struct Reply {
        std::vector<LGCP::Message> before; // signals that came before the answer
        LGCP::Message answer;
    };
    // Sends the command and collects what comes up to its answer.
    Reply Command(LGCP::Command const& command, std::optional<unsigned int> slot,
                  std::optional<int> seq = std::nullopt) {
        controller->Send(TestSupport::MakeCommand(command, seq, slot));
        Reply reply;
        while (auto message = controller->Receive()) {
            if (message->get_pdu().response_isSelected()) {
                reply.answer = *message;
                return reply;
            }
            reply.before.push_back(*message);
        }
        ADD_FAILURE() << "no answer";
        return reply;
    }
    // Creates an `ext` slot with the given channels at the number; true on success.
    bool CreateExt(unsigned int slot, int transmit = -1, int receive = -1) {
        LGCP::Command command;
        auto& ext = command.select_create().select_ext();
        ext.set_transmitter(transmit);
        ext.set_receiver(receive);
        return TestSupport::IsSuccess(Command(command, slot).answer);
    }
    Reply ConnectSlots(unsigned int source, unsigned int destination) {
        LGCP::Command command;
        command.select_connect(destination);
        return Command(command, source);
    }
    // The signals that came within the quiet time.
    std::vector<LGCP::Message> Signals() {
        std::vector<LGCP::Message> signals;
        while (auto message = controller->Receive(quietMs))
            signals.push_back(*message);
        return signals;
    }

    static board::sim::Hal& hal() {
        return board::sim::Simulator::instance().device<board::sim::Hal>();
    }
    // The source channel that drives the output, -1 when it is not cross-connected.
    static int DrivenBy(int output) {
        board::sim::Hal::Output const out = hal().output(output);
        return out.drive == board::sim::Hal::Drive::Source ? out.source : -1;
    }
    static bool Idle(int output) {
        board::sim::Hal::Output const out = hal().output(output);
        return out.drive == board::sim::Hal::Drive::Constant && out.value == 0xD5;
    }
    static bool Disabled(int output) {
        return hal().output(output).drive == board::sim::Hal::Drive::Disabled;
    }
};

// With a test factory that builds test slots for `ext` creates.
class SlotLink : public SlotsLink {
protected:
    void TearDown() override {
        SlotsLink::TearDown();
        EXPECT_TRUE(WaitFor([] { return TestSlot::alive == 0; }, 3000)) << "slots left behind";
    }

    // The journal lines that hold the text, in order.
    std::vector<std::string> Hooks(std::string const& text) const {
        std::vector<std::string> picked;
        for (std::string const& line : journal)
            if (line.find(text) != std::string::npos)
                picked.push_back(line);
        return picked;
    }

    TestFactory factory{"factory", LGCP::CreateParams::ext::id_, journal};
};
