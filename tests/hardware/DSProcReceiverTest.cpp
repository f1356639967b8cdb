/*
 * Drives DSProcReceiver against the simulated DSP and checks it from three sides: the requests the
 * simulator recorded for the DSP node, the text in the log and error streams, and the events noted
 * by a receiver subclass. Calls go from a receiver through its service to the device; events come
 * back when the fixture broadcasts a record and runs the loop. Recorded requests and stream text
 * pile up within a test, so cases clear the former and remember the length of the latter before
 * the call under test. Receivers on one service share its id counter, so the order of enables
 * decides which id each gets.
 */
#include "HardwareTest.h"

#include "board/Requests.h"
#include "board/simulated/Dsp.h"
#include "hardware/DSProcReceiver.h"
#include "server/TraceCtl.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <tuple>

namespace {

using board::sim::Dsp;
using Hardware::DSProcReceiver;
using Hardware::DSProcReceiverService;

// Makes the id counter public, so that a test can place it right before its wrap instead of
// enabling four billion times.
class Service : public DSProcReceiverService {
public:
    using DSProcReceiverService::lastId;
};

// What reached the receiver, one line per event.
class Receiver : public DSProcReceiver {
public:
    Receiver(DSProcReceiverService& service, unsigned int timeslot)
        : DSProcReceiver(service), timeslot(timeslot) {}

    // A direction missing from the event's mask arrives here as -1, so a record with mask 0x2, rx
    // 1 and tx 5 is noted as "vad -1 5".
    void dsproc_vad_event(Hardware::DSProcVADEvent const& event) override {
        Note("vad " + std::to_string(event.vad_rx) + " " + std::to_string(event.vad_tx));
    }
    // std::to_string writes six decimals, so a score of 0.5 becomes "bss 0.500000" in the
    // expectations.
    void dsproc_bss_event(board::dsproc_bss_event const* event) override {
        Note("bss " + std::to_string(event->score));
    }
    void dsproc_sd_event(Hardware::DSProcSDEvent const& event) override {
        Note("sd " + std::to_string(event.sd_rx));
    }
    void dsproc_tone_flt_event(board::dsproc_tone_event const* event) override {
        Note("tone " + std::to_string(event->frequency) + " " + std::to_string(event->present));
    }
    // Both words are noted in decimal: 0xE0000000 appears as 3758096384.
    void dsproc_flags_event(board::dsproc_flags_event const* event) override {
        Note("flags " + std::to_string(event->flags) + " " + std::to_string(event->mask));
    }
    unsigned int dsproc_timeslot() const override { return timeslot; }

    // Kept in order of arrival; Settle() waits on its size and the tests compare the whole list.
    std::vector<std::string> events;

private:
    void Note(std::string const& line) { events.push_back(line); }

    unsigned int timeslot;
};

// The request name, with the mask of an enable or disable or the type of a configuration.
std::string Describe(board::sim::Request const& request) {
    // The name is tested before the record is read, because it decides which struct the bytes
    // hold.
    if (request.name == "DSPROC_CONFIGURE")
        return request.name + " " + std::to_string(request.record<board::dsproc_configure>().type);
    // Enable and disable share one record layout, so both are read as dsproc_enable; muting both
    // directions gives "DSPROC_ENABLE 12".
    if (request.name == "DSPROC_ENABLE" || request.name == "DSPROC_DISABLE")
        return request.name + " " + std::to_string(request.record<board::dsproc_enable>().mask);
    return request.name;
}

std::uint32_t Bits(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

class DSProcReceiverTest : public HardwareTest {
protected:
    static constexpr unsigned int ts = 3;

    // Done here and not at the end of the test that turns the trace on, so that the switch is
    // reset even when an ASSERT leaves that test early.
    ~DSProcReceiverTest() override { traces.signalling.events = false; }

    // Gives the requests in the order they were sent. Opening the device is left out, so the lists
    // hold only what the receiver calls caused.
    std::vector<std::string> Requests() {
        std::vector<std::string> out;
        for (auto const& request : simulator.requests(Dsp::node)) {
            if (request.name != "open")
                out.push_back(Describe(request));
        }
        return out;
    }
    // Copies the records out in sending order, so index 0 belongs to the first configuring call
    // since the requests were last cleared.
    std::vector<board::dsproc_configure> Configurations() {
        std::vector<board::dsproc_configure> out;
        for (auto const& request : RequestsNamed(simulator, Dsp::node, "DSPROC_CONFIGURE"))
            out.push_back(request.record<board::dsproc_configure>());
        return out;
    }
    // Queues a record as the DSP would, with the given id.
    void Report(std::uint32_t timeslot, std::uint32_t id, std::uint32_t type, std::uint32_t a,
                std::uint32_t b = 0, std::uint32_t c = 0) {
        // The meaning of a, b and c depends on the type: for VAD they are the direction mask, rx
        // and tx, for BSS a holds the bits of a float. The id is free, so records with stale or
        // foreign ids can be made too.
        board::dsproc_event const event{timeslot, id, type, a, b, c};
        dsp.broadcast(&event, sizeof event);
    }
    // Runs the loop until the receiver has as many events, then a little more.
    void Settle(Receiver& receiver, std::size_t count) {
        RunUntil([&] { return receiver.events.size() >= count; }, 500);
        // The extra run gives a surplus event time to arrive; without it a wrongly delivered
        // record could come after the comparison and go unnoticed.
        Run(20);
    }

    Dsp& dsp = simulator.device<Dsp>();
    // Declared before the receiver, which is built on it; members are destroyed in reverse order,
    // so the receiver goes first.
    Service service;
    Receiver receiver{service, ts};
};

TEST_F(DSProcReceiverTest, FeaturesAreSwitchedOnlyWhenTheirStateDiffers) {
    struct Case {
        char const* name;
        // Pointer to the switching method, so that one loop body can run the same five calls for
        // each feature.
        bool (DSProcReceiver::*enable)(bool);
        std::uint32_t mask;
        bool offAtStart; // an unknown state always sends
    };
    // VAD and SD begin in an unknown state, so even a first "off" is sent. BSS and NG begin as
    // known to be off, so the same call sends nothing.
    Case const cases[] = {
        {"VAD", &DSProcReceiver::enableVAD, board::DSPROC_VAD, false},
        {"SD", &DSProcReceiver::enableSD, board::DSPROC_SD, false},
        {"BSS", &DSProcReceiver::enableBSS, board::DSPROC_BSS, true},
        {"NG", &DSProcReceiver::enableNG, board::DSPROC_NG, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // The remembered state belongs to the receiver, so each feature starts with a new one.
        // Timeslot 10 also keeps its log lines apart from those of the fixture's receiver on
        // timeslot 3.
        Receiver fresh{service, 10};
        simulator.clearRequests();
        std::string const mask = std::to_string(c.mask);
        // The calls are off, on, on, off, off. A repeated state returns true without a request, so
        // BSS sends one enable and one disable, while VAD sends disable, enable, disable.
        EXPECT_TRUE((fresh.*c.enable)(false));
        EXPECT_TRUE((fresh.*c.enable)(true));
        EXPECT_TRUE((fresh.*c.enable)(true));
        EXPECT_TRUE((fresh.*c.enable)(false));
        EXPECT_TRUE((fresh.*c.enable)(false));
        std::vector<std::string> expected{"DSPROC_ENABLE " + mask, "DSPROC_DISABLE " + mask};
        if (!c.offAtStart)
            expected.insert(expected.begin(), "DSPROC_DISABLE " + mask);
        EXPECT_EQ(Requests(), expected);
        // The text stops at "id=" because the number keeps counting up from case to case on the
        // shared service.
        EXPECT_NE(
            errors.str().find(std::string("DSPROC_ENABLE ") + c.name + " done: timeslot=10 id="),
            std::string::npos);
        // The newline directly after the timeslot pins that a disable is logged without an id.
        EXPECT_NE(
            errors.str().find(std::string("DSPROC_DISABLE ") + c.name + " done: timeslot=10\n"),
            std::string::npos);
    }
}

TEST_F(DSProcReceiverTest, IdsStartAtOneAndAFailedEnableUsesOneUp) {
    // The failure stays in force for this request until it is set back to 0 below.
    dsp.failRequest(board::DSPROC_ENABLE, EIO);
    EXPECT_FALSE(receiver.enableVAD(true));
    // The refused enable has already drawn id 1 from the counter, so the next one that succeeds
    // carries 2.
    EXPECT_NE(errors.str().find("DSPROC_ENABLE VAD fail: timeslot=3 id=1 errno=\"Input/output "
                                "error\"\n"),
              std::string::npos);
    dsp.failRequest(board::DSPROC_ENABLE, 0);
    EXPECT_TRUE(receiver.enableVAD(true));
    EXPECT_EQ(dsp.timeslot(ts).ids.at(board::DSPROC_VAD), 2u);
    // One more than 0xFFFFFFFF would be 0, but the next id is expected to be 1: the counter skips
    // 0. VAD and SD draw from the same counter, so setting it here affects the SD enable.
    service.lastId = 0xFFFFFFFFu;
    EXPECT_TRUE(receiver.enableSD(true));
    EXPECT_EQ(dsp.timeslot(ts).ids.at(board::DSPROC_SD), 1u);
}

TEST_F(DSProcReceiverTest, MutingKeepsBothDirectionsTrue) {
    // The arguments are receive and transmit; in the masks receive is 4 and transmit is 8.
    EXPECT_TRUE(receiver.enableMute(true, false));
    EXPECT_TRUE(receiver.enableMute(true, false));
    EXPECT_TRUE(receiver.enableMute(true, true));
    // Unmuting one direction while the other stays muted reaches the DSP.
    EXPECT_TRUE(receiver.enableMute(true, false));
    // Of the mask 12 set before, disabling 8 leaves 4, and the enable of 4 that follows keeps it
    // set.
    EXPECT_EQ(dsp.timeslot(ts).features, board::DSPROC_RX_MUTE);
    EXPECT_TRUE(receiver.disableMute());
    // Traced by call: rx alone sends 4, its repeat sends nothing, adding tx sends the full mask 12
    // and not just 8, going back to rx sends disable 8 and enable 4, and disableMute() clears both
    // with 12.
    std::vector<std::string> const expected{"DSPROC_ENABLE 4", "DSPROC_ENABLE 12",
                                            "DSPROC_DISABLE 8", "DSPROC_ENABLE 4",
                                            "DSPROC_DISABLE 12"};
    EXPECT_EQ(Requests(), expected);
    EXPECT_EQ(dsp.timeslot(ts).features, 0u);
}

TEST_F(DSProcReceiverTest, VadConfigurationFollowsTheDspVersion) {
    struct Case {
        int version;
        // Chooses which alternative of the parameters is filled in: voice threshold, silence
        // threshold and energy threshold for v2.
        std::optional<std::tuple<int, int, int>> v2; // none: the alternative v1
        bool configured;
        // Compared only for DSP version 1. Configured version 2 cases are checked against the
        // fixed values 300, 400 and 6 below, so a new one has to use these or extend that check.
        std::vector<std::uint32_t> body;
        // Null means that the call must leave the error text unchanged.
        char const* line;
    };
    // Version 2 needs the v2 parameters and refuses values that do not fit. Version 1 gets the
    // fixed body 3, 127, 0 whatever was passed, and an error line tells when v2 parameters were
    // dropped.
    Case const cases[] = {
        {2,
         std::nullopt,
         false,
         {},
         "DSPROC_CONFIGURE VAD: params not specified for v2:  "
         "timeslot=3\n"},
        {2, std::make_tuple(300, 400, 6), true, {}, nullptr},
        {2, std::make_tuple(70000, 400, 6), false, {}, "voice-th-msec=70000 out of range"},
        {2, std::make_tuple(300, 400, 256), false, {}, "e-th-dB=256 out of range"},
        {1, std::nullopt, true, {3, 127, 0}, nullptr},
        {1,
         std::make_tuple(300, 400, 6),
         true,
         {3, 127, 0},
         "DSPROC_CONFIGURE VAD: v2 params not taken by DSP version 1, defaults used: "
         "timeslot=3\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.version);
        simulator.clearRequests();
        // Changed between calls on the same receiver and service, so the choice of layout has to
        // follow the version current at the time of the call.
        dsp.setVersion(c.version);
        LGCP::VADParams params;
        if (c.v2) {
            auto& v2 = params.select_v2();
            v2.set_voice_th_msec(std::get<0>(*c.v2));
            v2.set_silence_th_msec(std::get<1>(*c.v2));
            v2.set_e_th_dB(std::get<2>(*c.v2));
        } else {
            params.select_v1();
        }
        // The error text grows over the cases; searching from its old length keeps an earlier
        // case's line from satisfying this one.
        std::string const before = errors.str();
        EXPECT_EQ(receiver.configureVAD(params), c.configured);
        auto const configurations = Configurations();
        // Fatal on a mismatch, because the first element is read below.
        ASSERT_EQ(configurations.size(), c.configured ? 1u : 0u);
        if (c.line)
            EXPECT_NE(errors.str().find(c.line, before.size()), std::string::npos);
        else
            EXPECT_EQ(errors.str(), before);
        if (!c.configured)
            continue;
        board::dsproc_configure const& sent = configurations[0];
        EXPECT_EQ(sent.type, board::DSPROC_VAD);
        // The body is laid out differently for each version, so the version decides which member
        // may be read.
        if (c.version == 2) {
            EXPECT_EQ(sent.body.vad_v2.voice_th_msec, 300);
            EXPECT_EQ(sent.body.vad_v2.silence_th_msec, 400);
            EXPECT_EQ(sent.body.vad_v2.e_th_dB, 6);
        } else {
            EXPECT_EQ(std::vector<std::uint32_t>(sent.body.vad, sent.body.vad + 3), c.body);
        }
    }
    EXPECT_NE(log.str().find("DSPROC_CONFIGURE VAD ts=3\n"), std::string::npos);
}

TEST_F(DSProcReceiverTest, ValuesThatDoNotFitTheirFieldsAreRefused) {
    struct Case {
        char const* what;
        std::function<bool(DSProcReceiver&)> call;
    };
    // Each number lies outside its field: 128 and -129 just miss a signed byte, 65536 is the first
    // value beyond 16 bits, 256 the first beyond a byte, and delays and durations take no
    // negatives.
    Case const cases[] = {
        {"gain_dB=128", [](DSProcReceiver& r) { return r.configureRxGain(128); }},
        {"gain_dB=-129", [](DSProcReceiver& r) { return r.configureRxGain(-129); }},
        {"rx=-1", [](DSProcReceiver& r) { return r.configureDelays(-1, 0); }},
        {"tx=-20", [](DSProcReceiver& r) { return r.configureDelays(0, -20); }},
        {"freq=65536", [](DSProcReceiver& r) { return r.configureToneFilter(65536, true, 1, 1); }},
        {"dur_th_msec=-1",
         [](DSProcReceiver& r) { return r.configureToneFilter(2100, true, -1, 1); }},
        {"det_lvl_dB=256",
         [](DSProcReceiver& r) { return r.configureToneFilter(2100, true, 1, 256); }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.call(receiver));
        // The message names the offending field and its value, so a case passes only if the
        // intended argument was the one refused.
        EXPECT_NE(errors.str().find(std::string(" timeslot=3 ") + c.what + " out of range"),
                  std::string::npos);
    }
    // The range check comes before any request, so a refused call leaves the DSP as it was.
    EXPECT_TRUE(Requests().empty());
    // Nothing was set, so nothing is reset.
    receiver.CleanBeforeDestroy();
    // Disabling the tone filter, mask 256, belongs to every clean-up. VAD and SD are in their
    // unknown state here and are not sent a disable.
    EXPECT_EQ(Requests(), std::vector<std::string>{"DSPROC_DISABLE 256"});
}

TEST_F(DSProcReceiverTest, ConfigurationsReachTheDspWithTheirSigns) {
    EXPECT_TRUE(receiver.configureRxGain(-6));
    EXPECT_TRUE(receiver.configureDelays(40, 0));
    EXPECT_TRUE(receiver.configureToneFilter(2100, true, 300, 20));
    EXPECT_TRUE(receiver.configureSD());
    auto const sent = Configurations();
    // Four calls give four records in the same order, and the indices below rely on that.
    ASSERT_EQ(sent.size(), 4u);
    // Read back with its sign: the byte for -6 is 0xFA, which would be 250 if taken as unsigned.
    EXPECT_EQ(sent[0].body.rx_gain_dB, -6);
    EXPECT_EQ(std::make_tuple(sent[1].body.delays.rx, sent[1].body.delays.tx),
              std::make_tuple(40u, 0u));
    auto const& filter = sent[2].body.tone_filter;
    EXPECT_EQ(std::make_tuple(filter.freq, filter.enable, filter.zero, filter.dur_th_msec,
                              filter.det_lvl_dB),
              std::make_tuple(2100, 1, 0, 300, 20));
    EXPECT_EQ(sent[3].type, board::DSPROC_SD);
    std::string const text = log.str();
    EXPECT_NE(text.find("DSPROC_CONFIGURE RX GAIN ts=3 gain_dB=-6\n"), std::string::npos);
    EXPECT_NE(text.find("DSPROC_CONFIGURE DELAYS ts=3 rx=40 tx=0\n"), std::string::npos);
    EXPECT_NE(text.find("DSPROC_CONFIGURE TONE FILTER ts=3 freq=2100, en=1, dur_th_msec=300, "
                        "det_lvl_dB=20\n"),
              std::string::npos);
    EXPECT_NE(text.find("DSPROC_CONFIGURE SD ts=3\n"), std::string::npos);
}

// Levels in dB are negative in practice: their byte takes -128 to 255, and only what no byte
// holds is refused.
TEST_F(DSProcReceiverTest, LevelsInDbGoToTheirByte) {
    // Returns the call to be made later by the loop, so the level is captured by value; a
    // reference would dangle once this lambda has returned.
    auto const filter = [](int level) {
        return [level](DSProcReceiver& r) { return r.configureToneFilter(2100, true, 300, level); };
    };
    // The two time thresholds fit their fields, which leaves the level as the only reason for a
    // refusal.
    auto const vad = [](int level) {
        return [level](DSProcReceiver& r) {
            LGCP::VADParams params;
            auto& v2 = params.select_v2();
            v2.set_voice_th_msec(300);
            v2.set_silence_th_msec(400);
            v2.set_e_th_dB(level);
            return r.configureVAD(params);
        };
    };
    auto const detection = [](board::dsproc_configure const& c) {
        return c.body.tone_filter.det_lvl_dB;
    };
    auto const energy = [](board::dsproc_configure const& c) { return c.body.vad_v2.e_th_dB; };
    struct Case {
        char const* what;
        std::function<bool(DSProcReceiver&)> call;
        // Picks the byte to compare out of the record, as the two settings keep their level in
        // different members of the body.
        std::function<std::uint8_t(board::dsproc_configure const&)> byte;
        std::optional<std::uint8_t> sent; // none: refused
    };
    // A negative level is stored as 256 plus its value: -30 gives 226, which is 0xE2, and -40
    // gives 216, which is 0xD8. The limits -128 and 255 pass, and one step beyond either is
    // refused.
    Case const cases[] = {
        {"det_lvl_dB=-30", filter(-30), detection, 0xE2},
        {"det_lvl_dB=-128", filter(-128), detection, 0x80},
        {"det_lvl_dB=255", filter(255), detection, 0xFF},
        {"det_lvl_dB=-129", filter(-129), detection, std::nullopt},
        {"det_lvl_dB=256", filter(256), detection, std::nullopt},
        {"e-th-dB=-40", vad(-40), energy, 0xD8},
        {"e-th-dB=-128", vad(-128), energy, 0x80},
        {"e-th-dB=255", vad(255), energy, 0xFF},
        {"e-th-dB=-129", vad(-129), energy, std::nullopt},
        {"e-th-dB=256", vad(256), energy, std::nullopt},
    };
    // Version 1 would ignore the v2 parameters and send its defaults, so the energy cases need
    // version 2.
    dsp.setVersion(2);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        simulator.clearRequests();
        std::string const before = errors.str();
        EXPECT_EQ(c.call(receiver), c.sent.has_value());
        auto const sent = Configurations();
        if (!c.sent) {
            EXPECT_TRUE(sent.empty());
            // A refusal must also state the accepted range, and it must have been written by this
            // call, hence the search from the old length.
            EXPECT_NE(
                errors.str().find(std::string(" timeslot=3 ") + c.what + " out of range -128..255",
                                  before.size()),
                std::string::npos);
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(c.byte(sent[0]), *c.sent);
        EXPECT_EQ(errors.str(), before);
    }
}

TEST_F(DSProcReceiverTest, CleanUpStopsEverythingTheReceiverStarted) {
    ASSERT_TRUE(receiver.enableVAD(true));
    ASSERT_TRUE(receiver.enableBSS(true));
    ASSERT_TRUE(receiver.enableNG(true));
    ASSERT_TRUE(receiver.enableSD(true));
    // Only the receive direction is muted, yet the clean-up below disables both with mask 12.
    ASSERT_TRUE(receiver.enableMute(true, false));
    ASSERT_TRUE(receiver.configureDelays(10, 20));
    ASSERT_TRUE(receiver.configureRxGain(3));
    // Forgets the requests of the set-up, so that only those of the clean-up are compared.
    simulator.clearRequests();
    receiver.CleanBeforeDestroy();
    // The order counts: VAD, BSS, NG, SD and mute are disabled, then delays (32) and gain (64) are
    // configured back to 0, and the tone filter (256) is disabled last.
    std::vector<std::string> const expected{
        "DSPROC_DISABLE 1",  "DSPROC_DISABLE 16",   "DSPROC_DISABLE 128",  "DSPROC_DISABLE 2",
        "DSPROC_DISABLE 12", "DSPROC_CONFIGURE 32", "DSPROC_CONFIGURE 64", "DSPROC_DISABLE 256"};
    EXPECT_EQ(Requests(), expected);
    EXPECT_EQ(dsp.timeslot(ts).features, 0u);
    auto const reset = Configurations();
    EXPECT_EQ(std::make_tuple(reset[0].body.delays.rx, reset[0].body.delays.tx),
              std::make_tuple(0u, 0u));
    EXPECT_EQ(reset[1].body.rx_gain_dB, 0);
}

TEST_F(DSProcReceiverTest, DelayAndGainFlagsFollowTheLastSetting) {
    ASSERT_TRUE(receiver.configureDelays(10, 0));
    // Delays of zero are the neutral setting, so this call takes back the need for a reset and no
    // "DSPROC_CONFIGURE 32" shows up at the end.
    ASSERT_TRUE(receiver.configureDelays(0, 0));
    dsp.failRequest(board::DSPROC_CONFIGURE, EIO);
    EXPECT_FALSE(receiver.configureRxGain(-2)); // a failed setting may have reached the DSP
    EXPECT_NE(errors.str().find("DSPROC_CONFIGURE Rx Gain fail: timeslot=3 errno="),
              std::string::npos);
    // Lifted before the clean-up, so that the reset of the gain is carried out.
    dsp.failRequest(board::DSPROC_CONFIGURE, 0);
    simulator.clearRequests();
    receiver.CleanBeforeDestroy();
    EXPECT_EQ(Requests(), (std::vector<std::string>{"DSPROC_CONFIGURE 64", "DSPROC_DISABLE 256"}));
}

TEST_F(DSProcReceiverTest, EventsReachTheirReceiverByTypeStateAndId) {
    Receiver younger{service, ts};
    // The younger receiver has to enable first: it then holds id 1 and the fixture's receiver id
    // 2, which is the one the simulated timeslot remembers and from which the younger one's id is
    // derived below.
    ASSERT_TRUE(younger.enableVAD(true));
    ASSERT_TRUE(receiver.enableVAD(true));
    ASSERT_TRUE(receiver.enableSD(true));
    std::uint32_t const vadId = dsp.timeslot(ts).ids.at(board::DSPROC_VAD);
    std::uint32_t const sdId = dsp.timeslot(ts).ids.at(board::DSPROC_SD);

    Report(ts, vadId, board::DSPROC_VAD, 0x2, 1, 5);
    // Mask 0x1 selects rx only. The first -1 in "vad -1 -1" is the value 0xFFFFFFFF read as
    // signed, the second marks the missing tx.
    Report(ts, vadId, board::DSPROC_VAD, 0x1, 0xFFFFFFFF, 7);
    Report(ts, vadId - 1, board::DSPROC_VAD, 0x3, 1, 1); // the younger one's id
    Report(ts, sdId, board::DSPROC_SD, 1);
    Report(ts, 77, board::DSPROC_BSS, Bits(0.5f)); // BSS is off
    // Tone and flag records are delivered with id 0 and without any enable, unlike VAD, SD and
    // BSS.
    Report(ts, 0, board::DSPROC_TONE_FILTER, 2100, 1);
    Report(ts, 0, board::DSPROC_FLAGS, 0xE0000000, 0x80000000);
    Report(ts, 0, 0x4, 1);
    // No receiver sits on timeslot 9. With the trace off the record is dropped without an error
    // line, as the last check confirms.
    Report(9, 0, board::DSPROC_FLAGS, 1, 1);
    // Nine records are queued and five may pass; those with a foreign id, a disabled feature,
    // another type or another timeslot are dropped.
    Settle(receiver, 5);
    std::vector<std::string> const expected{"vad -1 5", "vad -1 -1", "sd 1", "tone 2100 1",
                                            "flags 3758096384 2147483648"};
    EXPECT_EQ(receiver.events, expected);
    EXPECT_TRUE(younger.events.empty());

    // BSS counts while it is on, whatever the id; VAD stops with its switch.
    ASSERT_TRUE(receiver.enableBSS(true));
    ASSERT_TRUE(receiver.disableVAD());
    Report(ts, 77, board::DSPROC_BSS, Bits(0.5f));
    // The id is still the one last given to VAD, so it is the switched-off state that stops this
    // record.
    Report(ts, vadId, board::DSPROC_VAD, 0x3, 1, 1);
    Settle(receiver, 6);
    ASSERT_EQ(receiver.events.size(), 6u);
    EXPECT_EQ(receiver.events.back(), "bss 0.500000");
    // Without the trace switch nothing of this is logged.
    EXPECT_EQ(log.str().find("dsproc"), std::string::npos);
    EXPECT_EQ(errors.str().find("unknown timeslot"), std::string::npos);
}

TEST_F(DSProcReceiverTest, TraceSwitchLogsEveryRecord) {
    traces.signalling.events = true;
    ASSERT_TRUE(receiver.enableVAD(true));
    // The enable above drew id 1 from the fresh counter, so this record is accepted and the next
    // one, with id 9, is not.
    Report(ts, 1, board::DSPROC_VAD, 0x2, 0xFFFFFFFF, 5);
    Report(ts, 9, board::DSPROC_VAD, 0x2, 1, 5);
    Report(ts, 2, board::DSPROC_SD, 1);
    Report(ts, 0, board::DSPROC_BSS, Bits(1.5f));
    Report(ts, 0, board::DSPROC_FLAGS, 0xE0000000, 0x20000000);
    Report(12, 0, board::DSPROC_TONE_FILTER, 1, 0);
    // The record for timeslot 12 was queued last, so its error line shows that those before it
    // have been handled.
    RunUntil([&] { return errors.str().find("unknown timeslot") != std::string::npos; });
    // The record is logged as received, before mask and id are applied: with mask 2 the rx value
    // is still printed. A timeslot without a receiver gets the header line only.
    std::string const expected =
        "dsproc event:  timeslot=3 id=1 type=1\n"
        "dsproc vad event:  dir_mask=2 vad_rx=-1 vad_tx=5\n"
        "dsproc event:  timeslot=3 id=9 type=1\n"
        "dsproc vad event:  dir_mask=2 vad_rx=1 vad_tx=5\n"
        "ignore spurious dsproc vad event:  timeslot=3 id=9 type=1 rid=1\n"
        "dsproc event:  timeslot=3 id=2 type=2\n"
        "dsproc sd event:  sd_rx=1\n"
        "ignore spurious dsproc vad event:  timeslot=3 id=2 type=2 rid=0\n"
        "dsproc event:  timeslot=3 id=0 type=16\n"
        "dsproc bss event:  score=1.5\n"
        "ignore spurious dsproc bss event (dsproc disabled):  timeslot=3 id=0 type=16\n"
        "dsproc event:  timeslot=3 id=0 type=512\n"
        "dsproc flags event:  flags=e0000000, mask=20000000\n"
        "dsproc event:  timeslot=12 id=0 type=256\n";
    // Searched as one block, so the order of the lines counts and nothing may come between them.
    EXPECT_NE(log.str().find(expected), std::string::npos) << log.str();
    EXPECT_NE(errors.str().find("receive dsproc event from unknown timeslot 12\n"),
              std::string::npos);
}

TEST_F(DSProcReceiverTest, MissingDeviceIsRetriedByConfiguration) {
    // Has to come before the service is built, because the device is opened at that point; the
    // fixture's own service is already open and cannot show this case.
    dsp.failOpen(ENOENT);
    Service closed;
    Receiver lonely{closed, ts};
    EXPECT_FALSE(lonely.configureVAD(LGCP::VADParams()));
    EXPECT_FALSE(lonely.configureSD());
    EXPECT_FALSE(lonely.configureDelays(1, 1));
    EXPECT_FALSE(lonely.configureRxGain(1));
    EXPECT_FALSE(lonely.configureToneFilter(1, true, 1, 1));
    EXPECT_FALSE(lonely.disableToneAll());
    // Enabling does not try to open the device again. The request goes to the closed descriptor,
    // fails with "Bad file descriptor" and still uses up id 1.
    EXPECT_FALSE(lonely.enableVAD(true));
    std::string const text = errors.str();
    for (char const* line : {"configure VAD fail: (interface not opened) timeslot=3\n",
                             "configure SD fail: (interface not opened) timeslot=3\n",
                             "configure Delays fail: (interface not opened) timeslot=3\n",
                             "Configure Rx gain fail: (interface not opened) timeslot=3\n",
                             "Configure Tone Filter fail: (interface not opened) timeslot=3\n",
                             "Disable All Tone fail: (interface not opened) timeslot=3\n",
                             "DSPROC_ENABLE VAD fail: timeslot=3 id=1 errno=\"Bad file "
                             "descriptor\"\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    std::string const open =
        "open dsproc fail, VAD proceeding disabled: No such file or directory\n";
    std::size_t opens = 0;
    for (auto at = text.find(open); at != std::string::npos; at = text.find(open, at + 1))
        ++opens;
    // One attempt at start plus six from configureVAD, configureSD, configureDelays,
    // configureRxGain, configureToneFilter and disableToneAll.
    EXPECT_EQ(opens, 7u); // at start, then once for each configuring operation
}

} // namespace
