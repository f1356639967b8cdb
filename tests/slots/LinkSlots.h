// The link slots' tests: the slot manager with the daemon's factories and the link slot
// factories on the simulated board, a test controller, and the MCC channels' far ends.
#pragma once

#include "SlotTypes.h"

#include "board/simulated/Mcc.h"
#include "slots/HdlcSlot.h"
#include "slots/IsdnSlot.h"
#include "slots/MccSlot.h"
#include "slots/PstnSlot.h"
#include "tests/net/Loop.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// An SS7 link on the trunk, from point code opc to dpc.
inline LGCP::CreateParams Ss7Link(int trunk, int dpc = 2, int opc = 1) {
    LGCP::CreateParams params;
    auto& ss7 = params.select_pstn().select_ss7();
    ss7.set_trunk(trunk);
    ss7.set_slc(0);
    ss7.set_dpc(dpc);
    ss7.set_opc(opc);
    ss7.set_emergency(false);
    return params;
}

// An ISDN link of the type, on the trunk and side given.
inline LGCP::CreateParams PstnIsdn(LGCP::IsdnType::NamedNumber type, bool network, int trunk = 1) {
    LGCP::CreateParams params;
    auto& isdn = params.select_pstn().select_isdn();
    isdn.set_type(type);
    isdn.set_trunk(trunk);
    isdn.set_log(0);
    if (network)
        isdn.set_side().select_network();
    else
        isdn.set_side().select_user();
    return params;
}

// The same ISDN link as a slot of its own, straight on an MCC channel.
inline LGCP::CreateParams IsdnLink(LGCP::IsdnType::NamedNumber type, bool network, int trunk = 1) {
    LGCP::CreateParams params;
    params.select_isdn() = PstnIsdn(type, network, trunk).get_pstn().get_isdn();
    return params;
}

class LinkSlotTest : public SlotTypeTest {
protected:
    using C = LGCP::Command;
    using Lines = std::vector<std::string>;

    void SetUp() override {
        PstnFactory::instance();
        MccFactory::instance();
        IsdnFactory::instance();
        HdlcSlotFactory::instance();
        SlotTypeTest::SetUp();
    }

    static board::sim::Mcc& mcc() {
        return board::sim::Simulator::instance().device<board::sim::Mcc>();
    }
    // The channel allocated last.
    static int LastChannel() {
        std::vector<int> const numbers = mcc().channels();
        return numbers.empty() ? -1 : numbers.back();
    }
    // The requests of one name asked of the MCC device.
    static std::vector<board::sim::Request> Asked(std::string const& name) {
        std::vector<board::sim::Request> found;
        for (auto const& request :
             board::sim::Simulator::instance().requests(board::sim::Mcc::node))
            if (request.name == name)
                found.push_back(request);
        return found;
    }

    static LGCP::Command Ioctl(LGCP::IoctlParams const& params) {
        LGCP::Command command;
        command.select_ioctl() = params;
        return command;
    }
    static LGCP::Command UserData(Bytes const& bytes) {
        LGCP::Command command;
        command.select_userData(std::vector<char>(bytes.begin(), bytes.end()));
        return command;
    }

    // A message in short: the answers as Brief gives them, and the link signals as
    // "<slot> activated", "<slot> deactivated", "<slot> userData 01 02", "<slot> hdlcLinkInfo",
    // "<slot> ss7LinkInfo", "<slot> isdnLinkInfo", "<slot> isdnLinkStatus congested|normal",
    // "<slot> ss7BSN <n>" and "<slot> hdlcPackages <count>".
    static std::string Say(LGCP::Message const& message) {
        if (!message.get_pdu().signal_isSelected())
            return Brief(message);
        LGCP::Signal const& signal = message.get_pdu().get_signal();
        std::string const slot = std::to_string(SlotOf(message).value_or(9999)) + " ";
        if (signal.activated_isSelected())
            return slot + "activated";
        if (signal.deactivated_isSelected())
            return slot + "deactivated";
        if (signal.userData_isSelected())
            return slot + "userData " + Hex(signal.get_userData());
        if (!signal.ioctl_isSelected())
            return Brief(message);
        LGCP::IoctlResponse const& response = signal.get_ioctl();
        if (response.hdlcLinkInfo_isSelected())
            return slot + "hdlcLinkInfo";
        if (response.ss7LinkInfo_isSelected())
            return slot + "ss7LinkInfo";
        if (response.isdnLinkInfo_isSelected())
            return slot + "isdnLinkInfo";
        if (response.isdnLinkStatus_isSelected())
            return slot + "isdnLinkStatus " +
                   (response.get_isdnLinkStatus() == LGCP::IsdnLinkStatus::congested ? "congested"
                                                                                     : "normal");
        if (response.ss7BSN_isSelected())
            return slot + "ss7BSN " + std::to_string(response.get_ss7BSN().getValue());
        if (response.hdlcPackages_isSelected())
            return slot + "hdlcPackages " + std::to_string(response.get_hdlcPackages().size());
        return Brief(message);
    }
    static std::vector<std::string> Say(std::vector<LGCP::Message> const& messages) {
        std::vector<std::string> out;
        for (LGCP::Message const& message : messages)
            out.push_back(Say(message));
        return out;
    }
    static std::string Hex(std::vector<char> const& bytes) {
        static char const digits[] = "0123456789abcdef";
        std::string text;
        for (char c : bytes) {
            auto const b = static_cast<unsigned char>(c);
            if (!text.empty())
                text += ' ';
            text += digits[b >> 4];
            text += digits[b & 15];
        }
        return text;
    }

    // The command's answer and what came before it, then the signals of the quiet time.
    std::vector<std::string> Said(unsigned int slot, LGCP::Command const& command) {
        Reply const reply = Command(command, slot);
        std::vector<std::string> got = Say(reply.before);
        got.push_back(Say(reply.answer));
        for (std::string const& line : Say(Signals()))
            got.push_back(line);
        return got;
    }

    // Runs the loop until done() holds or limit_ms of real time have passed; the controller's
    // messages stop a run of the loop, so it is resumed until then. Works under a FrozenClock,
    // where the controller's timed waits for nothing never end.
    static bool Wait(std::function<bool()> const& done, int limit_ms = 20000) {
        auto const until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
        while (!done() && std::chrono::steady_clock::now() < until)
            run_until(done, limit_ms);
        return done();
    }
    // As Wait, gathering every message that comes.
    bool Gather(std::vector<LGCP::Message>& got, std::function<bool()> const& done,
                int limit_ms = 20000) {
        return Wait(
            [&] {
                while (auto message = controller->Queued())
                    got.push_back(*message);
                return done();
            },
            limit_ms);
    }
    // The messages that come within about ms of real time.
    std::vector<std::string> Pending(int ms = 100) {
        std::vector<LGCP::Message> got;
        Gather(
            got, [] { return false; }, ms);
        return Say(got);
    }
    // The messages that come: at least count of them, however slow the machine, and what
    // follows them closely.
    std::vector<std::string> Next(std::size_t count) {
        std::vector<LGCP::Message> got;
        if (count > 0)
            Gather(got, [&] { return got.size() >= count; });
        std::vector<std::string> said = Say(got);
        for (std::string const& more : Pending(50))
            said.push_back(more);
        return said;
    }
};
