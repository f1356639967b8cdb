/*
 * Runs tone receivers against the simulated tone device. Commands go down from a receiver through
 * its service and show up in the device's request list; detected tones come back up when the event
 * loop reads them, the service picks a receiver by timeslot, and that receiver checks the id
 * before its callback runs. Dialling advances on timers, so a case has to run the loop to get past
 * the first tone. The request list and the captured logs grow through a case, so checks see the
 * whole history unless the requests are cleared.
 */
#include "HardwareTest.h"

#include "board/Device.h"
#include "board/Requests.h"
#include "board/simulated/Dtmf.h"
#include "hardware/TonecReceiver.h"

#include <fcntl.h>
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <tuple>

namespace {

using board::sim::Dtmf;
using Hardware::TonecReceiver;
using Hardware::TonecReceiverService;

// Makes the id counter reachable, so that a case can place it right before its wrap to zero.
class Service : public TonecReceiverService {
public:
    using TonecReceiverService::lastId;
};

// Records what the service and the timers call back, for the cases to inspect. Its timeslot is
// fixed at construction and decides which events are routed to it.
class Receiver : public TonecReceiver {
public:
    Receiver(TonecReceiverService& service, unsigned int timeslot)
        : TonecReceiver(service), timeslot(timeslot) {}

    void tonec_event(Params const& params) override { events.push_back(params); }
    unsigned int tonec_timeslot() const override { return timeslot; }
    void tone_gen_complete() override { ++completed; }

    std::vector<Params> events;
    int completed = 0;

private:
    unsigned int timeslot;
};

// freq1, freq2, amp1, amp2 of one DTMF_DIAL.
using Tone = std::tuple<int, int, int, int>;

// Two different ways to be quiet: off is what ends generation, silence is the gap after a digit
// while a string or cadence goes on. The frequencies of 1000 tell them apart in the request list.
Tone const off{0, 0, 0, 0};
Tone const silence{1000, 1000, 0, 0};

// Builds the dialling parameters from short initialisers. A value left empty is not set in the
// message at all, so the receiver falls back on its own default, which is different from sending
// 0.
struct Dialling {
    using Value = std::optional<int>;

    Dialling(std::vector<std::pair<int, int>> digits = {}, Value amp1 = {}, Value amp2 = {},
             Value toneMs = {}, Value pauseMs = {})
        : digits(std::move(digits)), amp1(amp1), amp2(amp2), toneMs(toneMs), pauseMs(pauseMs) {}

    std::vector<std::pair<int, int>> digits;
    Value amp1, amp2, toneMs, pauseMs;

    LGCP::TranslateDtmfParams Params() const {
        LGCP::TranslateDtmfParams params;
        for (auto const& [freq1, freq2] : digits) {
            LGCP::DualTone tone;
            tone.set_freq1(freq1);
            tone.set_freq2(freq2);
            params.set_digits().push_back(tone);
        }
        if (amp1)
            params.set_amp1(*amp1);
        if (amp2)
            params.set_amp2(*amp2);
        if (toneMs)
            params.set_toneDuration(*toneMs);
        if (pauseMs)
            params.set_pauseDuration(*pauseMs);
        return params;
    }
};

// Without an amplitude the field stays unset and the receiver's default applies, 12000 in the case
// below.
TERM::SelcalCommand Selcal(std::string const& signs, std::optional<int> amp = std::nullopt) {
    TERM::SelcalCommand command;
    command.set_signs(signs);
    if (amp)
        command.set_amp(*amp);
    return command;
}

class TonecReceiverTest : public HardwareTest {
protected:
    static constexpr unsigned int ts = 3;

    std::vector<std::string> Requests() {
        std::vector<std::string> names;
        for (auto const& request : simulator.requests(Dtmf::node)) {
            // Opening the device is left out, so an empty list means that no command reached it.
            if (request.name != "open")
                names.push_back(request.name);
        }
        return names;
    }
    std::vector<board::sim::Request> Named(std::string const& name) {
        return RequestsNamed(simulator, Dtmf::node, name);
    }
    // Also checks that each dial is for timeslot 3, so it does not suit a case in which a receiver
    // on another timeslot dials.
    std::vector<Tone> Dials() {
        std::vector<Tone> tones;
        for (auto const& request : Named("DTMF_DIAL")) {
            auto const dial = request.record<board::dtmf_dial>();
            EXPECT_EQ(dial.timeslot, ts);
            tones.emplace_back(dial.freq1, dial.freq2, dial.amp1, dial.amp2);
        }
        return tones;
    }
    // Runs the loop until the receiver has as many events.
    bool Deliver(Receiver& receiver, std::size_t count) {
        // The count is a total since the receiver was built, not a number of new events: after one
        // delivery, wait for 2 to see the next.
        return RunUntil([&] { return receiver.events.size() >= count; }, 1000);
    }

    Dtmf& dtmf = simulator.device<Dtmf>();
    Service service;
    // Declared after the service it refers to, so it is destroyed first.
    Receiver receiver{service, ts};
};

TEST_F(TonecReceiverTest, DetectorIsSwitchedOnceWithIdsFromOne) {
    // Switching off a detector that is already off succeeds without a request, as does the second
    // enable below; the request counts prove both.
    EXPECT_TRUE(receiver.disableDTMF());
    EXPECT_TRUE(receiver.enableDTMF(true));
    EXPECT_TRUE(receiver.enableDTMF(true));
    auto const enables = Named("DTMF_ENABLE_DETECTOR");
    ASSERT_EQ(enables.size(), 1u);
    EXPECT_EQ(enables[0].record<board::dtmf_enable>().id, 1u);
    EXPECT_TRUE(Named("DTMF_DISABLE_DETECTOR").empty());

    EXPECT_TRUE(receiver.disableDTMF());
    EXPECT_FALSE(dtmf.timeslot(ts).detector);
    EXPECT_NE(errors.str().find("DTMF_ENABLE_DETECTOR done: timeslot=3 id=1\n"
                                "DTMF_DISABLE_DETECTOR done: timeslot=3\n"),
              std::string::npos);
}

TEST_F(TonecReceiverTest, FailedEnableUsesUpItsIdAndIdsSkipZero) {
    // The failure stays set for this request until it is reset with 0 below.
    dtmf.failRequest(board::DTMF_ENABLE_DETECTOR, EIO);
    EXPECT_FALSE(receiver.enableDTMF(true));
    EXPECT_NE(errors.str().find("DTMF_ENABLE_DETECTOR fail: timeslot=3 id=1 errno=\"Input/output "
                                "error\""),
              std::string::npos);
    dtmf.failRequest(board::DTMF_ENABLE_DETECTOR, 0);
    EXPECT_TRUE(receiver.enableDTMF(true));
    // Id 1 went to the failed attempt and is not reused.
    EXPECT_EQ(dtmf.timeslot(ts).id, 2u);

    // A second receiver is needed because the first has its detector on already and would not ask
    // for another id.
    Receiver other{service, 4};
    // The next increment gives 0, which is skipped, so the receiver gets id 1.
    service.lastId = 0xFFFFFFFFu;
    EXPECT_TRUE(other.enableDTMF(true));
    EXPECT_EQ(dtmf.timeslot(4).id, 1u);
}

TEST_F(TonecReceiverTest, DtmfAndIvaDetectionKeepTheirOwnState) {
    // IVA on does not stand for the DTMF detector: enabling DTMF still reaches the DSP.
    EXPECT_TRUE(receiver.enableIVA(true));
    EXPECT_TRUE(receiver.enableDTMF(true));
    EXPECT_TRUE(dtmf.timeslot(ts).detector);
    EXPECT_TRUE(dtmf.timeslot(ts).iva);

    // IVA off leaves DTMF events flowing.
    EXPECT_TRUE(receiver.enableIVA(false));
    // The DTMF detector is still on with a valid id, so this event must pass although IVA was
    // switched off.
    dtmf.detect(ts, 5, 100);
    ASSERT_TRUE(Deliver(receiver, 1));

    // DTMF off leaves IVA events flowing, with no DTMF id to judge them by.
    EXPECT_TRUE(receiver.enableIVA(true));
    EXPECT_TRUE(receiver.disableDTMF());
    // Code 300 arrives while only IVA is on, so it must be accepted without an id match.
    dtmf.detect(ts, 300, 200);
    ASSERT_TRUE(Deliver(receiver, 2));
    EXPECT_EQ(receiver.events[1].code, 300);
    EXPECT_EQ(receiver.events[1].timestamp, 200u);
}

TEST_F(TonecReceiverTest, EventsGoToTheOldestReceiverOfTheirTimeslotOnly) {
    // Built after the fixture's receiver on the same timeslot, which makes it the younger of the
    // two.
    Receiver younger{service, ts};
    ASSERT_TRUE(receiver.enableDTMF(true));
    ASSERT_TRUE(younger.enableDTMF(true)); // the DSP now stamps id 2

    // The event carries id 2 but is routed to the older receiver, which holds id 1. It is dropped
    // as spurious and not offered to the younger one, whose id would match.
    dtmf.detect(ts, 7, 4294967295u);
    // No receiver is on timeslot 9. Its error line is what the wait below looks for, and the Run
    // after it leaves time for a stray delivery.
    dtmf.detect(9, 1, 1);
    EXPECT_TRUE(
        RunUntil([&] { return errors.str().find("unknown timeslot") != std::string::npos; }));
    Run(20);
    EXPECT_TRUE(receiver.events.empty());
    EXPECT_TRUE(younger.events.empty());
    EXPECT_NE(log.str().find("dtmf event:  timestamp=4294967295 timeslot=3 code=7 id=2\n"
                             "ignore spurious dtmf event:  timestamp=4294967295 timeslot=3 code=7 "
                             "id=2 rid=1\n"),
              std::string::npos);
    EXPECT_NE(errors.str().find("receive tonec event from unknown timeslot 9\n"),
              std::string::npos);

    // Switching the older receiver off does not hand the timeslot over: the next event still goes
    // to it and is dropped there.
    ASSERT_TRUE(receiver.disableDTMF());
    dtmf.detect(ts, 8, 5);
    EXPECT_TRUE(RunUntil([&] { return log.str().find("(DTMF disabled)") != std::string::npos; }));
    Run(20);
    EXPECT_TRUE(younger.events.empty());
}

TEST_F(TonecReceiverTest, EventReachesItsReceiverUnchanged) {
    ASSERT_TRUE(receiver.enableDTMF(true));
    // The largest unsigned code reads as -1 in the signed code field, while the timestamp stays
    // unsigned and keeps its value.
    dtmf.detect(ts, 0xFFFFFFFFu, 4294967295u);
    ASSERT_TRUE(Deliver(receiver, 1));
    EXPECT_EQ(receiver.events[0].code, -1);
    EXPECT_EQ(receiver.events[0].timestamp, 4294967295u);
}

TEST_F(TonecReceiverTest, ReadFailuresOtherThanAnEmptyDeviceAreLogged) {
    // A descriptor of the test's own, non-blocking so that reading with nothing queued returns at
    // once instead of hanging.
    int const fd = board::open(Dtmf::node, O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    // Nothing is queued, so this read fails for lack of data, which must leave no error in the
    // log.
    service.OnEvent(fd, POLLIN);
    EXPECT_EQ(errors.str().find("fail to read"), std::string::npos);
    dtmf.failRead(EIO);
    service.OnEvent(fd, POLLIN);
    EXPECT_NE(errors.str().find("fail to read from tonec: Input/output error\n"),
              std::string::npos);
    board::close(fd);
}

// The controller's values are refused whole when one does not fit; nothing is dialled.
TEST_F(TonecReceiverTest, ValuesThatDoNotFitTheGeneratorAreRefused) {
    struct Case {
        char const* what;
        Dialling dialling;
    };
    // Each row has one value that does not fit, and its text is the field and value expected in
    // the error. In the first row the bad digit comes second, so the whole list has to be checked
    // before the valid first digit is dialled.
    Case const cases[] = {
        {"freq1=70000", {{{697, 1209}, {70000, 1336}}}},
        {"freq2=-1", {{{697, -1}}}},
        {"amp1=65536", {{{697, 1209}}, 65536}},
        {"amp2=-3", {{{697, 1209}}, std::nullopt, -3}},
        {"toneDuration=-5", {{{697, 1209}}, std::nullopt, std::nullopt, -5}},
        {"pauseDuration=7200001", {{{697, 1209}}, std::nullopt, std::nullopt, 70, 7200001}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(receiver.translateDTMF(c.dialling.Params()));
        EXPECT_FALSE(receiver.is_inDTMFTransmit());
        EXPECT_NE(errors.str().find(std::string("DTMF_DIAL fail: timeslot=3 ") + c.what +
                                    " out of range"),
                  std::string::npos);
    }
    // The single tone and the selective call refuse oversized values as well, here 70000 and
    // 65536.
    EXPECT_FALSE(receiver.enableToneGenerator(425, 0, 70000, 0));
    EXPECT_FALSE(receiver.translateSelcal(Selcal("ABCD", 65536)));
    // The requests were not cleared in between, so this covers all the refusals above.
    EXPECT_TRUE(Requests().empty());
}

TEST_F(TonecReceiverTest, DiallingFollowsTheToneTimeline) {
    Dialling const dialling{{{697, 1209}, {770, 1336}, {852, 1477}}, 9000, 8000, 40, 30};
    std::vector<long> stamps; // when each DTMF_DIAL showed, in ms from the start
    auto const start = std::chrono::steady_clock::now();
    // Polls the request list about every millisecond by re-arming its own timer, and runs on the
    // same loop as the dialling.
    struct Ticker {
        std::function<void()> tick;
        Timer timer;
        void Tick() {
            tick();
            timer.set(1, &Ticker::Tick, this);
        }
    } ticker{[&] {
                 // Adds one stamp for each dial not yet stamped, so two dials between ticks get
                 // the same time and the counts still agree.
                 while (stamps.size() < Named("DTMF_DIAL").size()) {
                     stamps.push_back(
                         static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - start)
                                               .count()));
                 }
             },
             {}};

    // The first tone goes out inside this call, before the ticker starts, hence the nominal time
    // of 0.
    ASSERT_TRUE(receiver.translateDTMF(dialling.Params()));
    EXPECT_TRUE(receiver.is_inDTMFTransmit());
    ticker.Tick();
    ASSERT_TRUE(RunUntil([&] { return receiver.completed > 0; }));
    // Completion can end the loop before the ticker has seen the final off; this last look stamps
    // it, or the sizes compared below could differ by one.
    ticker.tick();

    std::vector<Tone> const expected{{697, 1209, 9000, 8000},
                                     silence,
                                     {770, 1336, 9000, 8000},
                                     silence,
                                     {852, 1477, 9000, 8000},
                                     silence,
                                     off};
    EXPECT_EQ(Dials(), expected);
    EXPECT_EQ(receiver.completed, 1);
    EXPECT_FALSE(receiver.is_inDTMFTransmit());
    // Tones start every 70 ms and last 40; the generator goes off after the last pause.
    long const nominal[] = {0, 40, 70, 110, 140, 180, 210};
    // Three digits of 40 + 30 ms put the off at 210. The sizes must match before the loop indexes
    // nominal.
    ASSERT_EQ(stamps.size(), std::size(nominal));
    for (std::size_t i = 0; i < stamps.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(stamps[i], nominal[i] - 1); // the loop's millisecond clock may fire 1 ms early
        // Lateness is tolerated up to 400 ms, while a tone that comes early fails, as that would
        // cut the one before it short.
        EXPECT_LE(stamps[i], nominal[i] + 400);
    }
}

TEST_F(TonecReceiverTest, DefaultsAndNewDigitsDuringAString) {
    // The first digit is sent within the call with the default amplitudes, 16384 each, so the
    // second call finds only 770/1336 still waiting and replaces it.
    ASSERT_TRUE(receiver.translateDTMF(Dialling{{{697, 1209}, {770, 1336}}}.Params()));
    // The digits not yet sent are replaced, and the new settings hold from the next digit on.
    ASSERT_TRUE(receiver.translateDTMF(Dialling{{{941, 1633}}, 100, 200, 10, 10}.Params()));
    ASSERT_TRUE(RunUntil([&] { return receiver.completed > 0; }));
    std::vector<Tone> const expected{
        {697, 1209, 16384, 16384}, silence, {941, 1633, 100, 200}, silence, off};
    EXPECT_EQ(Dials(), expected);
}

TEST_F(TonecReceiverTest, EmptyStringEndsAtOnce) {
    // With no digit to time, the off and the completion both happen inside the call; the loop is
    // not run here.
    ASSERT_TRUE(receiver.translateDTMF(Dialling{}.Params()));
    EXPECT_EQ(Dials(), std::vector<Tone>{off});
    EXPECT_EQ(receiver.completed, 1);
    EXPECT_FALSE(receiver.is_inDTMFTransmit());
}

TEST_F(TonecReceiverTest, GeneratorOffOnlyWhenForcedOrSending) {
    // Nothing is being sent and it is not forced, so the call returns false and the device sees no
    // request.
    EXPECT_FALSE(receiver.disableToneGenerator(false));
    EXPECT_TRUE(Requests().empty());
    EXPECT_TRUE(receiver.disableToneGenerator(true));
    ASSERT_TRUE(receiver.translateDTMF(Dialling{{{697, 1209}}}.Params()));
    // A string is under way, so the unforced call works too. It abandons the string, which is why
    // no completion is reported.
    EXPECT_TRUE(receiver.disableToneGenerator(false));
    EXPECT_FALSE(receiver.is_inDTMFTransmit());
    // Gives a timer left over from the stopped string time to show itself; a silence or a
    // completion now would fail the checks below.
    Run(150);
    // The first off comes from the forced call, made before the string started.
    EXPECT_EQ(Dials(), (std::vector<Tone>{off, {697, 1209, 16384, 16384}, off}));
    EXPECT_EQ(receiver.completed, 0);
}

TEST_F(TonecReceiverTest, WaitingToneCadenceUntilCancelled) {
    auto const start = std::chrono::steady_clock::now();
    receiver.activateAudibleCall();
    // The tone is sent by the call itself, without waiting for the loop.
    EXPECT_EQ(Dials(), std::vector<Tone>{Tone(425, 0, 2048, 2048)});
    ASSERT_TRUE(RunUntil([&] { return Dials().size() == 2; }, 2000));
    // The tone must last about a second before the first pause; the bound of 990 leaves 10 ms for
    // timer rounding.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(990));
    EXPECT_EQ(Dials().back(), silence);

    receiver.cancelAudibleCall();
    EXPECT_EQ(Dials().back(), off);
    Run(50);
    // Tone, silence and off make three; a fourth dial would mean that the cadence outlived its
    // cancellation.
    EXPECT_EQ(Dials().size(), 3u);
}

TEST_F(TonecReceiverTest, CancelDuringAStringDoesNothing) {
    ASSERT_TRUE(receiver.translateDTMF(Dialling{{{697, 1209}}, {}, {}, 10, 10}.Params()));
    // Cancelling applies to the waiting tone alone, so the string still runs to its silence, off
    // and completion.
    receiver.cancelAudibleCall();
    ASSERT_TRUE(RunUntil([&] { return receiver.completed > 0; }));
    EXPECT_EQ(Dials(), (std::vector<Tone>{{697, 1209, 16384, 16384}, silence, off}));
}

// The waiting tone takes over from a string, and can then be cancelled like any other.
TEST_F(TonecReceiverTest, WaitingToneStartedDuringAStringCanBeCancelled) {
    ASSERT_TRUE(receiver.translateDTMF(Dialling{{{697, 1209}, {770, 1336}}}.Params()));
    receiver.activateAudibleCall();
    // The string is given up as soon as the waiting tone starts, so its second digit is not sent
    // and its completion is not reported.
    EXPECT_FALSE(receiver.is_inDTMFTransmit());
    receiver.cancelAudibleCall();
    Run(200);
    EXPECT_EQ(Dials(), (std::vector<Tone>{{697, 1209, 16384, 16384}, {425, 0, 2048, 2048}, off}));
    EXPECT_EQ(receiver.completed, 0);
}

TEST_F(TonecReceiverTest, SelectiveCallSendsFourSigns) {
    // Two signs are too few, and the call is refused before anything reaches the device.
    EXPECT_FALSE(receiver.translateSelcal(Selcal("AB")));
    EXPECT_TRUE(Named("SELCAL_DIAL").empty());
    EXPECT_NE(errors.str().find("SELCAL_DIAL fail: timeslot=3 incorect signs:AB\n"),
              std::string::npos);

    // Signs beyond the fourth are ignored: ABCDE goes out as ABCD.
    EXPECT_TRUE(receiver.translateSelcal(Selcal("ABCDE")));
    EXPECT_TRUE(receiver.translateSelcal(Selcal("WXYZ", 500)));
    auto const dials = Named("SELCAL_DIAL");
    ASSERT_EQ(dials.size(), 2u);
    auto const first = dials[0].record<board::selcal_dial>();
    // The length is given explicitly so that the comparison does not depend on a terminator after
    // the four signs.
    EXPECT_EQ(std::string(first.signs, 4), "ABCD");
    EXPECT_EQ(first.amplitude, 12000);
    EXPECT_EQ(dials[1].record<board::selcal_dial>().amplitude, 500);
}

TEST_F(TonecReceiverTest, ConfigurationReachesTheDsp) {
    LGCP::DTMFParams params;
    // Repeated calls to set_threshold() work on the same part of the message, so all three values
    // arrive together.
    params.set_threshold().set_twist(1);
    params.set_threshold().set_ratio(2);
    params.set_threshold().set_noise(3);
    params.set_level().set_silence(4);
    EXPECT_TRUE(receiver.configureDTMF(params));
    auto const thresholds = dtmf.timeslot(ts).thresholds;
    EXPECT_EQ(
        std::make_tuple(thresholds.twist, thresholds.ratio, thresholds.noise, thresholds.silence),
        std::make_tuple(1u, 2u, 3u, 4u));
    LGCP::IVAParams iva;
    iva.set_det_lvl_dB(-30);
    EXPECT_TRUE(receiver.configureIVA(iva));
    EXPECT_EQ(dtmf.timeslot(ts).ivaLevel, -30);
    EXPECT_NE(log.str().find("DTMF_CONFIGURE_DETECTOR ts=3 twist=1 ratio=2 noise=3 silence=4\n"),
              std::string::npos);
    EXPECT_NE(log.str().find("IVA_CONFIGURE_DETECTOR ts=3 det_lvl_dB=-30\n"), std::string::npos);
}

TEST_F(TonecReceiverTest, MissingDeviceIsRetriedOnlyByConfiguration) {
    // Must come before the new service is built, as that tries to open the device. The fixture's
    // own service already has its descriptor.
    dtmf.failOpen(ENOENT);
    Service closed;
    Receiver lonely{closed, ts};
    EXPECT_FALSE(lonely.configureDTMF(LGCP::DTMFParams()));
    EXPECT_FALSE(lonely.configureIVA(LGCP::IVAParams()));
    EXPECT_FALSE(lonely.enableDTMFReject(true));
    std::string const text = errors.str();
    std::string const open =
        "open tonec fail, DTMF proceeding disabled: No such file or directory\n";
    std::size_t opens = 0;
    // Resumes one character after each match, which counts every occurrence of the message.
    for (auto at = text.find(open); at != std::string::npos; at = text.find(open, at + 1))
        ++opens;
    EXPECT_EQ(opens, 3u); // at start, then once for each configuration
    EXPECT_NE(text.find("configure DTMF fail: (interface not opened) timeslot=3\n"),
              std::string::npos);
    EXPECT_NE(text.find("configure IVA fail: (interface not opened) timeslot=3\n"),
              std::string::npos);
    // Rejection does not try to open the device again; its request goes to the unopened descriptor
    // and fails there.
    EXPECT_NE(text.find("DTMF_REJECTION_ENABLE fail: timeslot=3 errno=\"Bad file descriptor\"\n"),
              std::string::npos);
}

TEST_F(TonecReceiverTest, CleanUpStopsEverythingTheReceiverStarted) {
    {
        // Starts all the features that cleanup has to undo, on a timeslot of its own, and is
        // destroyed at the end of the block.
        Receiver leaving{service, 6};
        ASSERT_TRUE(leaving.enableDTMF(true));
        ASSERT_TRUE(leaving.enableIVA(true));
        ASSERT_TRUE(leaving.enableDTMFReject(true));
        ASSERT_TRUE(leaving.echoCancel(true));
        leaving.activateAudibleCall();
        // Drops the requests of the setup, so that the list holds those of the cleanup alone.
        simulator.clearRequests();
        leaving.CleanBeforeDestroy();
    }
    // The order is part of the check: detectors, rejection and echo canceller first, the
    // generator's off last.
    std::vector<std::string> const expected{"DTMF_DISABLE_DETECTOR", "IVA_DETECTOR_DISABLE",
                                            "DTMF_REJECTION_DISABLE", "CHANNEL_LMS_OFF",
                                            "DTMF_DIAL"};
    EXPECT_EQ(Requests(), expected);
    Dtmf::Timeslot const left = dtmf.timeslot(6);
    EXPECT_FALSE(left.detector || left.iva || left.rejection || left.echoCanceller);
    // Zero frequency as well as zero amplitude shows that the generator is off and not merely in
    // the silent part of the cadence.
    EXPECT_EQ(std::make_tuple(left.generator.freq1, left.generator.amp1), std::make_tuple(0, 0));
    // The receiver no longer exists here, and running the loop must not bring further requests for
    // it.
    Run(50);
    EXPECT_EQ(Requests().size(), expected.size());

    // A receiver that started nothing leaves the DSP alone.
    simulator.clearRequests();
    receiver.CleanBeforeDestroy();
    EXPECT_TRUE(Requests().empty());
}

} // namespace
