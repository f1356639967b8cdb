/*
 * Checks how a slot turns raw events of the signal processor into signals for the controller. A
 * test calls one of the slot's process methods directly, and a recorder bound to the server
 * collects what comes out, while the error stream is captured to see refused events. Expected
 * signals are built by small helpers and compared as printed text, so a mismatch shows readable
 * values. The last test reads the signals at the controller's end instead.
 */
#include "TestSlots.h"

#include "asn1/ASN1.h"
#include "server/SlotEvents.h"
#include "tests/support/SignalRecorder.h"
#include "tests/support/StreamCapture.h"

#include <cstring>
#include <iostream>
#include <limits>

namespace {

// A signal in value notation, as the controller would read it.
std::string Text(LGCP::Signal const& signal) {
    std::ostringstream text;
    text << signal;
    return text.str();
}

// One line per signal in the order sent, so a comparison also catches extra, missing or swapped
// signals. No signals give an empty string.
std::string Text(std::vector<LGCP::Signal> const& signals) {
    std::string out;
    for (auto const& signal : signals)
        out += Text(signal) + "\n";
    return out;
}

LGCP::Signal Tonec(int timestamp, LGCP::TonecCode const& code) {
    LGCP::TonecEvent event;
    event.set_timestamp(timestamp);
    event.set_event(code);
    return LGCP::Signal(LGCP::Signal::tonec::id_, event);
}

// A direction without a value is left out of the event, which is not the same as sending false.
LGCP::Signal Vad(std::optional<bool> rx, std::optional<bool> tx) {
    LGCP::VADEvent event;
    if (rx)
        event.set_vad_rx(*rx);
    if (tx)
        event.set_vad_tx(*tx);
    return LGCP::Signal(LGCP::Signal::vad::id_, event);
}

LGCP::Signal Selcal(bool inProgress) {
    LGCP::SelcalEvent event;
    event.set_in_progress(inProgress);
    return LGCP::Signal(LGCP::Signal::selcal::id_, event);
}

LGCP::Signal Bss(std::string const& score) {
    LGCP::BSSEvent event;
    event.set_score(score);
    return LGCP::Signal(LGCP::Signal::bss::id_, event);
}

class SlotEventsTest : public SlotLink {
protected:
    // The recorder is bound before the base class sets up the link. Slot 5 is then created, and
    // the factory hands over the object so that tests can call it directly.
    void SetUp() override {
        server.Bind(&recorder);
        SlotLink::SetUp();
        ASSERT_TRUE(CreateExt(5));
        slot = &factory.Last();
    }

    // What the slot sent for the event, and what went to the error stream meanwhile.
    template <class Event>
    std::pair<std::string, std::string> Translate(Event const& event) {
        // Signals from the slot's creation or an earlier case would otherwise be counted as part
        // of this event.
        recorder.signals.clear();
        TestSupport::StreamCapture errors{std::cerr};
        event(*slot);
        return {Text(recorder.signals), errors.str()};
    }

    SignalRecorder recorder;
    Slot* slot = nullptr;
};

// Codes 0 to 127 are digits except 17 and 18, which mean ced and cng. From 256 on, the code
// divided by 256 counts: 300 gives iva 1 and 5375 gives iva 20, while 5376 to 5631, where the
// quotient is 21, is ringoff. The gap from 128 to 255, values from 5632 up and negative ones are
// refused with a message.
TEST_F(SlotEventsTest, ToneCodes) {
    struct Case {
        std::int32_t code;
        std::optional<LGCP::TonecCode> event; // none: refused as a bad code
    };
    LGCP::IvaCode ringoff;
    ringoff.select_ringoff();
    auto const iva = [](unsigned int code) {
        LGCP::IvaCode value;
        value.select_code(code);
        return LGCP::TonecCode(LGCP::TonecCode::iva::id_, value);
    };
    auto const dtmf = [](unsigned int digit) {
        return LGCP::TonecCode(LGCP::TonecCode::dtmf::id_, digit);
    };
    Case const cases[] = {
        {5, dtmf(5)},
        {0, dtmf(0)},
        {17, LGCP::TonecCode(LGCP::TonecCode::ced::id_, ASN1::Null())},
        {18, LGCP::TonecCode(LGCP::TonecCode::cng::id_, ASN1::Null())},
        {127, dtmf(127)},
        {128, std::nullopt},
        {255, std::nullopt},
        {256, iva(1)},
        {300, iva(1)},
        {5375, iva(20)},
        {5376, LGCP::TonecCode(LGCP::TonecCode::iva::id_, ringoff)},
        {5631, LGCP::TonecCode(LGCP::TonecCode::iva::id_, ringoff)},
        {5632, std::nullopt},
        {-1, std::nullopt},
        {std::numeric_limits<std::int32_t>::min(), std::nullopt},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.code);
        auto const [signals, errors] = Translate([&](Slot& s) {
            // The largest unsigned timestamp reaches the signal as -1, because the signal's field
            // is signed.
            s.processTonecEvent({c.code, 4294967295u});
        });
        if (c.event) {
            EXPECT_EQ(signals, Text(Tonec(-1, *c.event)) + "\n");
            EXPECT_EQ(errors, "");
        } else {
            EXPECT_EQ(signals, "");
            EXPECT_EQ(errors, "bad DTMF code, ignored.\n");
        }
    }
}

TEST_F(SlotEventsTest, VoiceActivityAndSd) {
    struct Case {
        std::int32_t rx, tx;
        std::string signals;
        std::string errors;
    };
    // A value of -1 means nothing is known for that direction, 0 is off and a positive number is
    // on. An event with -1 on both sides says nothing and is refused.
    Case const cases[] = {
        {0, 7, Text(Vad(false, true)) + "\n", ""},
        {-1, 0, Text(Vad(std::nullopt, false)) + "\n", ""},
        {3, -1, Text(Vad(true, std::nullopt)) + "\n", ""},
        {-1, -1, "", "bad VAD event, ignored.\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.rx) + " " + std::to_string(c.tx));
        auto const got = Translate([&](Slot& s) { s.processVADEvent({c.rx, c.tx}); });
        EXPECT_EQ(got, std::make_pair(c.signals, c.errors));
    }

    LGCP::SDEvent on;
    on.set_sd_rx(true);
    EXPECT_EQ(Translate([](Slot& s) { s.processSDEvent({2}); }),
              std::make_pair(Text(LGCP::Signal(LGCP::Signal::sd::id_, on)) + "\n", std::string()));
    // With only one direction, a single -1 is enough to refuse the event.
    EXPECT_EQ(Translate([](Slot& s) { s.processSDEvent({-1}); }),
              std::make_pair(std::string(), std::string("bad SD event, ignored.\n")));
}

TEST_F(SlotEventsTest, FlagsGiveVadThenSelcal) {
    struct Case {
        std::uint32_t flags, mask;
        std::string signals;
    };
    // The mask selects which flags are reported and the flags word gives their values. The top bit
    // is selcal, the next one vad tx and the third vad rx. In the second case only the selcal bit
    // is masked in and its flag is 0, so a single selcal false goes out. The last case masks out
    // these three bits, so nothing is sent although the flags are set.
    Case const cases[] = {
        {0xE0000000, 0xE0000000, Text(Vad(true, true)) + "\n" + Text(Selcal(true)) + "\n"},
        {0, 0x80000000, Text(Selcal(false)) + "\n"},
        {0, 0x20000000, Text(Vad(false, std::nullopt)) + "\n"},
        {0x40000000, 0x40000000, Text(Vad(std::nullopt, true)) + "\n"},
        {0xFFFFFFFF, 0x1FFFFFFF, ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.mask);
        board::dsproc_flags_event const event{c.flags, c.mask, 0};
        auto const got = Translate([&](Slot& s) { s.processFlagsEvent(&event); });
        EXPECT_EQ(got, std::make_pair(c.signals, std::string()));
    }
}

TEST_F(SlotEventsTest, BssScoreText) {
    struct Case {
        float score;
        std::string text;
    };
    // Scores are printed with six decimals. The float nearest to 1e30 has 31 digits before the
    // point, so its text loses the last digit and the whole fraction; the other scores are far
    // shorter than 30 characters and stay whole.
    Case const cases[] = {
        {0.5f, "0.500000"},
        {12.25f, "12.250000"},
        {-1.5f, "-1.500000"},
        {1.0e30f, "1000000015047466219876688855040"}, // cut to 30 characters
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        board::dsproc_bss_event const event{c.score, {}};
        auto const got = Translate([&](Slot& s) { s.processBSSEvent(&event); });
        EXPECT_EQ(got.first, Text(Bss(c.text.substr(0, 30))) + "\n");
    }
}

TEST_F(SlotEventsTest, ToneFilterRtpAndGeneratorEnd) {
    // The second number tells whether the tone is there: 0 gives presence false, and 9 stands for
    // any other value and gives true. The frequency is passed on unchanged.
    board::dsproc_tone_event const absent{2100, 0, {}};
    board::dsproc_tone_event const present{1750, 9, {}};
    LGCP::TonePresence presence;
    presence.set_freq(2100);
    presence.set_presence(false);
    EXPECT_EQ(Translate([&](Slot& s) { s.processToneFltEvent(&absent); }).first,
              Text(Tonec(0, LGCP::TonecCode(LGCP::TonecCode::tone_presence::id_, presence))) +
                  "\n");
    presence.set_freq(1750);
    presence.set_presence(true);
    EXPECT_EQ(Translate([&](Slot& s) { s.processToneFltEvent(&present); }).first,
              Text(Tonec(0, LGCP::TonecCode(LGCP::TonecCode::tone_presence::id_, presence))) +
                  "\n");

    // The generator's end has no data of its own and is reported as dtmfDone with timestamp 0.
    EXPECT_EQ(Translate([](Slot& s) { s.processToneGenEvent(); }).first,
              Text(Tonec(0, LGCP::TonecCode(LGCP::TonecCode::dtmfDone::id_, ASN1::Null()))) + "\n");

    LGCP::RtpEvent pd;
    LGCP::RtpPDEvent& detection = pd.select_pd();
    detection.set_value(3);
    detection.set_timeout(500);
    EXPECT_EQ(Translate([](Slot& s) {
                  s.processRtpEvent({1, 3, 500});
              }),
              std::make_pair(Text(LGCP::Signal(LGCP::Signal::rtp::id_, pd)) + "\n", std::string()));
    // Same numbers as above with type 2 instead of 1: this event is dropped silently, with neither
    // a signal nor an error line.
    EXPECT_EQ(Translate([](Slot& s) {
                  s.processRtpEvent({2, 3, 500});
              }),
              std::make_pair(std::string(), std::string()));
}

// The controller gets each signal under the number of the slot it translated for.
TEST_F(SlotEventsTest, SignalsCarryTheSlotNumber) {
    Signals(); // whatever the create left
    // Two different events, so the slot number is checked on two separate paths through the slot.
    // Both arrive as tonec signals.
    slot->processTonecEvent({5, 10});
    slot->processToneGenEvent();
    auto const messages = Signals();
    ASSERT_EQ(messages.size(), 2u);
    for (auto const& message : messages) {
        ASSERT_TRUE(message.slot_isPresent());
        EXPECT_EQ(message.get_slot().getValue(), 5u);
        // Signals are not answers to a command, so they carry no sequence number.
        EXPECT_FALSE(message.seq_isPresent());
        EXPECT_TRUE(message.get_pdu().get_signal().tonec_isSelected());
    }
}

} // namespace
