// What the mixer tests share: create parameters as a controller builds them, the simulated
// mixer, and the resource query that makes its units known.
#pragma once

#include "SlotTypes.h"

#include "board/simulated/Dsp.h"
#include "board/simulated/Dtmf.h"
#include "board/simulated/Mixer.h"
#include "slots/Mixer.h"

#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Names a channel by its TDM number, the kind the mixer units accept for inputs, outputs and
// summators.
inline LGCP::MixerChannel Tdm(int channel) {
    return LGCP::MixerChannel(LGCP::MixerChannel::tdm::id_, channel);
}
// A channel of the other kind, with which the tests provoke refusals and failed translations.
inline LGCP::MixerChannel RtpChannel(int channel) {
    return LGCP::MixerChannel(LGCP::MixerChannel::rtp::id_, channel);
}

// An aggregate, so a test can write MixerIn({2, Tdm(4), Tdm(10), std::nullopt}). An empty optional
// leaves its field out of the message altogether, which differs from sending a default value.
struct MixerInCreate {
    int unit = 0;
    LGCP::MixerChannel channel = Tdm(0);
    std::optional<LGCP::MixerChannel> summator;
    std::optional<std::pair<bool, bool>> ecm; // ec, es
};

inline LGCP::CreateParams MixerIn(MixerInCreate const& c) {
    LGCP::CreateParams params;
    // select_mixerIn() returns a reference into params, so filling input fills the message that is
    // returned.
    LGCP::MixerInParams& input = params.select_mixerIn();
    input.set_unit(c.unit);
    input.set_channel(c.channel);
    if (c.summator)
        input.set_summator(*c.summator);
    if (c.ecm) {
        // Calling set_ecm() is what puts the field into the message, so it must stay inside the
        // condition.
        LGCP::EchoCancelMode& mode = input.set_ecm();
        mode.set_ec(c.ecm->first);
        mode.set_es(c.ecm->second);
    }
    return params;
}

// inputs: channel and gain of each.
inline LGCP::CreateParams MixerOut(int unit, LGCP::MixerChannel const& channel,
                                   std::vector<std::pair<LGCP::MixerChannel, int>> const& inputs) {
    LGCP::CreateParams params;
    LGCP::MixerOutParams& output = params.select_mixerOut();
    output.set_unit(unit);
    output.set_channel(channel);
    // Called even when inputs is empty: the message then carries an empty list.
    auto& list = output.set_inputs();
    for (auto const& [from, gain] : inputs) {
        LGCP::MixerInput input;
        input.set_channel(from);
        input.set_gain(gain);
        list.push_back(input);
    }
    return params;
}

class MixerTest : public SlotTypeTest {
protected:
    void SetUp() override {
        // Touches the factory before the base set-up, so it already exists when that runs.
        Mixer::MixerFactory::instance();
        SlotTypeTest::SetUp();
    }

    static board::sim::Simulator& simulator() { return board::sim::Simulator::instance(); }
    static board::sim::Mixer& mixer() { return simulator().device<board::sim::Mixer>(); }
    static board::sim::Dtmf& dtmf() { return simulator().device<board::sim::Dtmf>(); }
    static board::sim::Dsp& dsp() { return simulator().device<board::sim::Dsp>(); }

    // The controller's query: the report's mixer entries as {unit, tdm_inputs, tdm_outputs,
    // mixer_inputs, dpu_per_mixer, dpu_per_ec, dpu_per_lms}, and the signals before the report.
    struct Report {
        std::vector<std::vector<int>> units;
        std::vector<LGCP::Message> before;
    };
    // Sends the query without a slot, checks its answer and then reads signals until the report
    // arrives. Units become known to the slots only through this, so tests call it before their
    // creates.
    Report Query() {
        Report report;
        Reply const reply = Command(CommandOf(LGCP::Command::query::id_), std::nullopt);
        EXPECT_TRUE(TestSupport::IsSuccess(reply.answer));
        // Each wait lasts up to 2000; when nothing more comes the loop ends and the test is marked
        // as failed.
        while (auto const message = controller->Receive(2000)) {
            LGCP::Signal const signal = SignalOf(*message);
            if (!signal.query_isSelected()) {
                // Signals ahead of the report, such as aborts for slots of lost units, are kept in
                // order of arrival.
                report.before.push_back(*message);
                continue;
            }
            for (LGCP::MixerResources_subtype const& unit : signal.get_query().get_mixer())
                report.units.push_back(
                    {unit.get_unit().getValue(), unit.get_tdm_inputs().getValue(),
                     unit.get_tdm_outputs().getValue(), unit.get_mixer_inputs().getValue(),
                     unit.get_dpu_per_mixer().getValue(), unit.get_dpu_per_ec().getValue(),
                     unit.get_dpu_per_lms().getValue()});
            // Stops at the first report; anything sent after it stays unread.
            return report;
        }
        // GoogleTest's fatal checks work only in functions returning void, so this one records the
        // failure and returns what it has.
        ADD_FAILURE() << "no report";
        return report;
    }

    // The first answer to the create: "success" or "error <cause>".
    std::string Made(unsigned int slot, LGCP::CreateParams const& params) {
        std::vector<std::string> const got = Brief(Create(slot, params));
        // An empty list gives "no answer", so a comparison fails with a readable text instead of
        // calling front() on nothing.
        return got.empty() ? "no answer" : got.front();
    }
    std::string Destroy(unsigned int slot) {
        return Brief(Command(CommandOf(LGCP::Command::destroy::id_), slot).answer);
    }

    // The requests of a name made of the mixer since the log was cleared.
    static std::vector<board::sim::Request> Asked(std::string const& name) {
        std::vector<board::sim::Request> picked;
        for (auto const& request : simulator().requests(board::sim::Mixer::node))
            if (request.name == name)
                picked.push_back(request);
        return picked;
    }
    static std::vector<std::string> Names(std::string const& device) {
        std::vector<std::string> names;
        // mixer_ctl opens the device for every request, so the opens are dropped to leave just the
        // sequence of real requests.
        for (auto const& request : simulator().requests(device))
            if (request.name != "open")
                names.push_back(request.name);
        return names;
    }
    static std::vector<int> Words(board::sim::Request const& request) {
        // Reads the record as whole ints, leaving out any odd bytes at the end: 28 bytes of a
        // MIX_RX_ADD give 7 words with a 4-byte int.
        std::vector<int> words(request.data.size() / sizeof(int));
        std::memcpy(words.data(), request.data.data(), words.size() * sizeof(int));
        return words;
    }

    using Inputs = std::vector<board::sim::Mixer::Input>;
    static std::string const success;
    static std::string const refused;
};

// Defined inline so that several test sources can include this header without defining the strings
// twice.
inline std::string const MixerTest::success = "success";
inline std::string const MixerTest::refused =
    "error " + std::to_string(LGCP::ErrorCause::insufficientResources);
