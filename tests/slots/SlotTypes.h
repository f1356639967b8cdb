// The slot types' tests: the slot manager with the daemon's factories on the simulated board,
// driven by a test controller.
#pragma once

#include "tests/server/TestSlots.h"

#include "hardware/HwMux.h"
#include "slots/EchoSlot.h"
#include "slots/ExtSlot.h"
#include "slots/MapSlot.h"
#include "slots/RtpSlot.h"
#include "tests/support/StreamCapture.h"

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

    // "success", "error <cause>", or "<slot> transmitter|receiver active <channel>|inactive";
    // "other" for anything else.
    static std::string Brief(LGCP::Message const& message) {
        if (auto const cause = TestSupport::ErrorCause(message))
            return "error " + std::to_string(*cause);
        if (TestSupport::IsSuccess(message))
            return "success";
        if (!message.get_pdu().signal_isSelected())
            return "other";
        LGCP::Signal const& signal = message.get_pdu().get_signal();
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
