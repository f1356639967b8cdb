// The slot types' tests: the slot manager with the daemon's factories on the simulated board,
// driven by a test controller.
#pragma once

#include "tests/server/TestSlots.h"

#include "board/simulated/Mcc.h"
#include "hardware/HwMux.h"
#include "slots/EchoSlot.h"
#include "slots/ExtSlot.h"
#include "slots/MapSlot.h"
#include "slots/RtpSlot.h"
#include "tests/support/StreamCapture.h"

#include <algorithm>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

// Create parameters as a controller builds them.
inline LGCP::TrunkParams Timeslot(int trunk, int timeslot) {
    LGCP::TrunkParams params;
    params.set_trunk(trunk);
    params.set_timeslot(timeslot);
    return params;
}
inline LGCP::CreateParams Trunk(int trunk, int timeslot) {
    return LGCP::CreateParams(LGCP::CreateParams::trunk::id_, Timeslot(trunk, timeslot));
}
inline LGCP::CreateParams TrunkBRI(int trunk, int timeslot) {
    return LGCP::CreateParams(LGCP::CreateParams::trunk_bri::id_, Timeslot(trunk, timeslot));
}
inline LGCP::CreateParams Ext(int transmitter, int receiver) {
    LGCP::CreateParams params;
    auto& value = params.select_ext();
    value.set_transmitter(transmitter);
    value.set_receiver(receiver);
    return params;
}
inline LGCP::CreateParams Echo(int bus, int channel) {
    LGCP::CreateParams params;
    auto& value = params.select_echo();
    value.set_bus(bus);
    value.set_channel(channel);
    return params;
}

class SlotTypeTest : public SlotsLink {
protected:
    void SetUp() override {
        // In the daemon's creation order.
        MapFactory::instance();
        RtpFactory::instance();
        ExtFactory::instance();
        EchoFactory::instance();
        HwMux::instance();
        SlotsLink::SetUp();
    }

    static LGCP::Command CreateCommand(LGCP::CreateParams const& params) {
        return LGCP::Command(LGCP::Command::create::id_, params);
    }
    // Sends the create; the answer, then the messages that follow it within the quiet time.
    std::vector<LGCP::Message> Create(unsigned int slot, LGCP::CreateParams const& params) {
        Reply const reply = Command(CreateCommand(params), slot);
        EXPECT_TRUE(reply.before.empty());
        std::vector<LGCP::Message> got{reply.answer};
        for (LGCP::Message const& message : Signals())
            got.push_back(message);
        return got;
    }
    // The slot's answer to a command on it: "success" or "error <cause>", and the signals.
    std::vector<std::string> Answer(unsigned int slot, LGCP::Command const& command) {
        Reply const reply = Command(command, slot);
        std::vector<std::string> got;
        for (LGCP::Message const& message : reply.before)
            got.push_back(Brief(message));
        got.push_back(Brief(reply.answer));
        for (LGCP::Message const& message : Signals())
            got.push_back(Brief(message));
        return got;
    }
    std::vector<std::string> Answer(unsigned int slot, LGCP::CreateParams const& params) {
        return Answer(slot, CreateCommand(params));
    }
    // Joins the source to the destination: the connect's answer first, then the signals that
    // came before it and within the quiet time after it.
    std::vector<std::string> Join(unsigned int source, unsigned int destination) {
        Reply const reply = ConnectSlots(source, destination);
        std::vector<std::string> got{Brief(reply.answer)};
        for (LGCP::Message const& message : reply.before)
            got.push_back(Brief(message));
        for (LGCP::Message const& message : Signals())
            got.push_back(Brief(message));
        return got;
    }

    // "success", "error <cause>", "<slot> transmitter|receiver active <channel>|inactive",
    // "abort <code>", "startPlaying" or "stopRecording <cause>"; "other" for anything else.
    static std::string Brief(LGCP::Message const& message) {
        if (auto const cause = TestSupport::ErrorCause(message))
            return "error " + std::to_string(*cause);
        if (TestSupport::IsSuccess(message))
            return "success";
        if (!message.get_pdu().signal_isSelected())
            return "other";
        LGCP::Signal const& signal = message.get_pdu().get_signal();
        if (signal.abort_isSelected())
            return "abort " + std::to_string(signal.get_abort().getValue());
        if (signal.ioctl_isSelected() && signal.get_ioctl().startPlaying_isSelected())
            return "startPlaying";
        if (signal.ioctl_isSelected() && signal.get_ioctl().stopRecording_isSelected())
            return "stopRecording " +
                   std::to_string(signal.get_ioctl().get_stopRecording().asInt());
        if (!signal.transmitter_isSelected() && !signal.receiver_isSelected())
            return "other";
        LGCP::Stream const& stream =
            signal.transmitter_isSelected() ? signal.get_transmitter() : signal.get_receiver();
        std::string text = std::to_string(SlotOf(message).value_or(9999)) +
                           (signal.transmitter_isSelected() ? " transmitter " : " receiver ");
        return text + (stream.active_isSelected()
                           ? "active " + std::to_string(stream.get_active().getValue())
                           : "inactive");
    }
    static std::vector<std::string> Brief(std::vector<LGCP::Message> const& messages) {
        std::vector<std::string> out;
        for (LGCP::Message const& message : messages)
            out.push_back(Brief(message));
        return out;
    }

    // The messages, in brief, up to and including the first that reads `last`; all that came
    // when none does within ms of the one before.
    std::vector<std::string> Until(std::string const& last, unsigned int ms = 5000) {
        std::vector<std::string> got;
        while (auto message = controller->Receive(ms)) {
            got.push_back(Brief(*message));
            if (got.back() == last)
                break;
        }
        return got;
    }

    // The lines, and when they do not hold `last` yet, what comes after them up to it.
    std::vector<std::string> UpTo(std::vector<std::string> got, std::string const& last) {
        if (std::find(got.begin(), got.end(), last) == got.end()) {
            std::vector<std::string> const more = Until(last);
            got.insert(got.end(), more.begin(), more.end());
        }
        return got;
    }

    // Destroys the slot; the answer in brief.
    std::string DestroySlot(unsigned int slot) {
        LGCP::Command command;
        command.select_destroy();
        return Brief(Command(command, slot).answer);
    }

    static board::sim::Mcc& mcc() {
        return board::sim::Simulator::instance().device<board::sim::Mcc>();
    }
    // The newest MCC channel, -1 when none is allocated.
    static int NewestChannel() {
        std::vector<int> const channels = mcc().channels();
        return channels.empty() ? -1 : channels.back();
    }

    // Drives a constant on the output, so that a later change shows.
    static void Drive(int output) { ASSERT_TRUE(HwMux::instance().Write(output, 0x55)); }
    static bool Driven(int output) {
        board::sim::Hal::Output const out = hal().output(output);
        return out.drive == board::sim::Hal::Drive::Constant && out.value == 0x55;
    }
    // What was logged, without the event loop's own lines.
    static std::string Logged(TestSupport::StreamCapture const& capture) {
        std::istringstream all(capture.str());
        std::string kept;
        for (std::string line; std::getline(all, line);)
            if (line.rfind("Mux: ", 0) != 0)
                kept += line + "\n";
        return kept;
    }
    static std::size_t Count(std::string const& text, std::string const& what) {
        std::size_t count = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++count;
        return count;
    }

    static constexpr int insufficient = LGCP::ErrorCause::insufficientResources;
    static constexpr int unsupported = LGCP::ErrorCause::unsupported;
    static constexpr int connectFail = LGCP::ErrorCause::connectFail;

    TestSupport::StreamCapture log{std::clog};
    TestSupport::StreamCapture errors{std::cerr};
};
