// Slots that own tone and voice DSP receivers, driven by a controller on the simulated board.
#include "DspSlot.h"
#include "HardwareTest.h"

#include "board/Requests.h"
#include "board/simulated/Dsp.h"
#include "board/simulated/Dtmf.h"
#include "server/Slots.h"

#include <sstream>

namespace {

using board::sim::Dsp;
using board::sim::Dtmf;
using DspTest::DspFactory;
using DspTest::DspSlot;
using DspTest::ToneService;
using DspTest::VoiceService;

// "<slot> <signal in value notation on one line>".
std::string Brief(LGCP::Message const& message) {
    // A message without a slot is shown as -1.
    std::ostringstream text;
    text << (message.slot_isPresent() ? static_cast<int>(message.get_slot().getValue()) : -1) << ' '
         << SignalOf(message);
    std::string line = text.str();
    std::string out;
    bool blank = false;
    for (char c : line) {
        bool const space = c == ' ' || c == '\n';
        // Runs of spaces and line breaks shrink to a single space, so a value printed over several
        // indented lines can be compared with a one-line string.
        if (!(space && blank))
            out += space ? ' ' : c;
        blank = space;
    }
    return out;
}

class DspSlotTest : public HardwareTest {
protected:
    // The slot service is the one the daemon side is started with, so commands travel the same way
    // as from a real controller.
    void SetUp() override { Start({&Slots::instance()}); }

    // The answer to a command for the slot.
    LGCP::Message Command(LGCP::Command const& command, unsigned int slot) {
        controller->Send(TestSupport::MakeCommand(command, 7, slot));
        // Signals that arrive ahead of the response are read and dropped, so events a test wants
        // to see must be triggered after its last command.
        while (auto message = controller->Receive()) {
            if (message->get_pdu().response_isSelected())
                return *message;
        }
        ADD_FAILURE() << "no answer";
        // Reached when receiving ends without a response; the failure is already recorded and the
        // caller gets an empty message.
        return {};
    }
    bool Create(unsigned int slot, int timeslot) {
        LGCP::Command command;
        auto& ext = command.select_create().select_ext();
        ext.set_transmitter(timeslot);
        ext.set_receiver(-1);
        return TestSupport::IsSuccess(Command(command, slot));
    }
    bool Ioctl(unsigned int slot, LGCP::IoctlParams const& params) {
        LGCP::Command command;
        command.select_ioctl(params);
        return TestSupport::IsSuccess(Command(command, slot));
    }
    // Slot 5 on timeslot 3 with DTMF, VAD and SD on, slot 6 on timeslot 4 with DTMF on.
    void CreateTwo() {
        // Slot 5 is created first and so stands at index 0 of the factory's list, which SlotAt(0)
        // relies on.
        ASSERT_TRUE(Create(5, 3));
        ASSERT_TRUE(Create(6, 4));
        for (unsigned int slot : {5u, 6u})
            ASSERT_TRUE(Ioctl(slot, LGCP::IoctlParams(LGCP::IoctlParams::dtmf_enable::id_, true)));
        ASSERT_TRUE(Ioctl(5, LGCP::IoctlParams(LGCP::IoctlParams::vad_enable::id_, true)));
        ASSERT_TRUE(Ioctl(5, LGCP::IoctlParams(LGCP::IoctlParams::sd_enable::id_, true)));
    }
    // The index is the position in the factory's list, not the slot number. The cast holds because
    // DspFactory creates no other slot type.
    DspSlot& SlotAt(std::size_t index) {
        return static_cast<DspSlot&>(*factory.GetSlots().at(index));
    }
    std::vector<std::string> Briefs(std::size_t count) {
        std::vector<std::string> out;
        for (auto const& message : Receive(count))
            out.push_back(Brief(message));
        return out;
    }
    std::vector<std::string> Requests(char const* device) {
        std::vector<std::string> out;
        for (auto const& request : simulator.requests(device))
            out.push_back(request.name);
        return out;
    }

    Dtmf& dtmf = simulator.device<Dtmf>();
    Dsp& dsp = simulator.device<Dsp>();
    // The services come before the factory, which keeps references to them. They are destroyed
    // after it, as slots still use them for their clean-up.
    ToneService tone;
    VoiceService voice;
    DspFactory factory{tone, voice};
};

TEST_F(DspSlotTest, DspEventsBecomeSignalsOfTheirSlot) {
    ASSERT_NO_FATAL_FAILURE(CreateTwo());
    // Called on the slot object itself, because DspSlot::Ioctl has no branch for BSS; without it
    // the score below would be dropped.
    ASSERT_TRUE(SlotAt(0).enableBSS(true));

    // The arguments are timeslot, code and timestamp. Code 9 on timeslot 4 becomes a DTMF signal
    // of slot 6, and code 300 on timeslot 3 becomes the iva code 1 of slot 5.
    dtmf.detect(4, 9, 100);
    dtmf.detect(3, 300, 200);
    // Mask 0x1 selects rx, so the signal carries vad-rx and no vad-tx.
    dsp.report(3, board::DSPROC_VAD, 0x1, 1);
    dsp.report(3, board::DSPROC_SD, 0);
    dsp.report(3, board::DSPROC_BSS, 0x3F000000); // 0.5
    dsp.report(3, board::DSPROC_FLAGS, 0x80000000, 0x80000000);
    dsp.report(3, board::DSPROC_TONE_FILTER, 2100, 1);
    auto got = Briefs(7);
    std::sort(got.begin(), got.end()); // the two devices are read in either order
    // Has to be kept in string order, since the received lines are sorted before the comparison.
    std::vector<std::string> const expected{
        "5 bss : { score \"0.500000\" }",
        "5 sd : { sd-rx FALSE }",
        "5 selcal : { in-progress TRUE }",
        "5 tonec : { timestamp 0, event tone-presence : { freq 2100, presence TRUE } }",
        "5 tonec : { timestamp 200, event iva : code : 1 }",
        "5 vad : { vad-rx TRUE }",
        "6 tonec : { timestamp 100, event dtmf : 9 }",
    };
    EXPECT_EQ(got, expected);
}

TEST_F(DspSlotTest, DiallingRunsOnTheSlotsTimeslotAndEndsWithASignal) {
    ASSERT_TRUE(Create(5, 3));
    LGCP::IoctlParams params;
    auto& dialling = params.select_translateDTMF();
    // The frequency pairs are those of the keys 1 and # in the DTMF standard.
    for (auto const& [freq1, freq2] : {std::pair{697, 1209}, std::pair{941, 1477}}) {
        LGCP::DualTone digit;
        digit.set_freq1(freq1);
        digit.set_freq2(freq2);
        dialling.set_digits().push_back(digit);
    }
    dialling.set_toneDuration(20);
    dialling.set_pauseDuration(10);
    ASSERT_TRUE(Ioctl(5, params));
    // Waiting for this signal ensures that the whole sequence has been dialled before the requests
    // are read.
    EXPECT_EQ(Briefs(1),
              std::vector<std::string>{"5 tonec : { timestamp 0, event dtmfDone : NULL }"});

    std::vector<std::string> dials;
    for (auto const& request : RequestsNamed(simulator, Dtmf::node, "DTMF_DIAL")) {
        auto const dial = request.record<board::dtmf_dial>();
        dials.push_back(std::to_string(dial.timeslot) + " " + std::to_string(dial.freq1) + "/" +
                        std::to_string(dial.freq2));
    }
    // Each digit is followed by a 1000/1000 record, and 0/0 closes the sequence, so two digits
    // make five dials, all on timeslot 3.
    EXPECT_EQ(dials, (std::vector<std::string>{"3 697/1209", "3 1000/1000", "3 941/1477",
                                               "3 1000/1000", "3 0/0"}));

    // A gain that does not fit the device is answered with an error, and nothing is sent.
    LGCP::IoctlParams gain;
    gain.select_rx_gain().set_gainDB(-200);
    simulator.clearRequests();
    EXPECT_FALSE(Ioctl(5, gain));
    EXPECT_EQ(RequestsNamed(simulator, Dsp::node, "DSPROC_CONFIGURE").size(), 0u);
}

TEST_F(DspSlotTest, DestroyingTheSlotStopsWhatItStartedOnTheDsps) {
    ASSERT_NO_FATAL_FAILURE(CreateTwo());
    LGCP::IoctlParams gain;
    // A gain other than 0 is set first, so that the reset to 0 after the destroy can be told from
    // a gain that was never touched.
    gain.select_rx_gain().set_gainDB(-6);
    ASSERT_TRUE(Ioctl(5, gain));
    LGCP::IoctlParams wait;
    wait.select_activateWaitTone();
    ASSERT_TRUE(Ioctl(5, wait));
    // Shows that the wait tone is really sounding on timeslot 3; otherwise the silence checked
    // below would prove nothing.
    ASSERT_EQ(dtmf.timeslot(3).generator.freq1, 425);

    LGCP::Command destroy;
    destroy.select_destroy();
    // Destroying the slot runs its destructor, which cleans up the tone receiver and then the
    // voice receiver.
    ASSERT_TRUE(TestSupport::IsSuccess(Command(destroy, 5)));
    EXPECT_FALSE(dtmf.timeslot(3).detector);
    board::dtmf_dial const generator = dtmf.timeslot(3).generator;
    // The combined value is 0 only if both frequencies and both amplitudes are 0.
    EXPECT_EQ(generator.freq1 | generator.freq2 | generator.amp1 | generator.amp2, 0);
    EXPECT_EQ(dsp.timeslot(3).features, 0u);
    EXPECT_EQ(dsp.timeslot(3).configs.at(board::DSPROC_RX_GAIN).body.rx_gain_dB, 0);
    // The other slot's timeslot is untouched.
    EXPECT_TRUE(dtmf.timeslot(4).detector);

    // The cadence is gone with the slot: nothing more reaches the DSP.
    simulator.clearRequests();
    // Gives a cadence timer that had outlived its slot the time to fire and show up as a request.
    Run(200);
    EXPECT_TRUE(Requests(Dtmf::node).empty());
}

} // namespace
