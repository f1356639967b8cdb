// The DSP requests of an RTP slot reach the tone and voice DSPs of its channel.
#include "RtpTest.h"

namespace {

using Lines = std::vector<std::string>;
using P = LGCP::IoctlParams;

// The texts are held as plain pointers, so they have to outlive the table; the string literals
// used below do.
struct IoctlCase {
    char const* name;
    P params;
    char const* device;
    char const* request; // the first request made
};

// GoogleTest finds this overload by the argument's type and prints the name in its messages
// instead of the bytes of the struct.
void PrintTo(IoctlCase const& c, std::ostream* out) {
    *out << c.name;
}

std::vector<IoctlCase> DspCases() {
    std::vector<IoctlCase> cases;
    // The callback makes the selection on a fresh P, so no case inherits anything from the one
    // before it.
    auto add = [&cases](char const* name, char const* device, char const* request, auto&& select) {
        IoctlCase c{name, P(), device, request};
        select(c.params);
        cases.push_back(c);
    };
    add("EchoSuppressor", "/dev/dtmf", "CHANNEL_LMS_ON",
        [](P& p) { p.select_echoSuppressor(true); });
    add("DtmfEnable", "/dev/dtmf", "DTMF_ENABLE_DETECTOR",
        [](P& p) { p.select_dtmf_enable(true); });
    add("DtmfRejectEnable", "/dev/dtmf", "DTMF_REJECTION_ENABLE",
        [](P& p) { p.select_dtmf_reject_enable(true); });
    // Starting and stopping the wait tone both arrive as DTMF_DIAL. The table compares the
    // request's name and timeslot, not the tones it carries.
    add("ActivateWaitTone", "/dev/dtmf", "DTMF_DIAL", [](P& p) { p.select_activateWaitTone(); });
    add("DeactivateWaitTone", "/dev/dtmf", "DTMF_DIAL",
        [](P& p) { p.select_deactivateWaitTone(); });
    add("TranslateDtmf", "/dev/dtmf", "DTMF_DIAL", [](P& p) {
        LGCP::DualTone tone;
        // 697 and 1209 Hz together are the DTMF digit 1.
        tone.set_freq1(697);
        tone.set_freq2(1209);
        p.select_translateDTMF().set_digits().push_back(tone);
    });
    add("DtmfParams", "/dev/dtmf", "DTMF_CONFIGURE_DETECTOR", [](P& p) { p.select_dtmf_params(); });
    add("Selcal", "/dev/dtmf", "SELCAL_DIAL", [](P& p) { p.select_selcal().set_signs("1234"); });
    add("VadEnable", "/dev/dsp", "DSPROC_ENABLE", [](P& p) { p.select_vad_enable(true); });
    add("VadDisable", "/dev/dsp", "DSPROC_DISABLE", [](P& p) { p.select_vad_disable(); });
    add("VadParams", "/dev/dsp", "DSPROC_CONFIGURE", [](P& p) {
        auto& v2 = p.select_vad_params().select_v2();
        v2.set_voice_th_msec(100);
        v2.set_silence_th_msec(200);
        v2.set_e_th_dB(30);
    });
    // Enabling, disabling and configuring use the same three DSP requests for sd as for vad, so
    // their names alone do not tell the two features apart.
    add("SdEnable", "/dev/dsp", "DSPROC_ENABLE", [](P& p) { p.select_sd_enable(true); });
    add("SdDisable", "/dev/dsp", "DSPROC_DISABLE", [](P& p) { p.select_sd_disable(); });
    add("SdParams", "/dev/dsp", "DSPROC_CONFIGURE", [](P& p) { p.select_sd_params(); });
    add("RxGain", "/dev/dsp", "DSPROC_CONFIGURE", [](P& p) { p.select_rx_gain().set_gainDB(-6); });
    add("ToneFilter", "/dev/dsp", "DSPROC_CONFIGURE", [](P& p) {
        LGCP::ToneFilter& filter = p.select_tone_filter();
        filter.set_freq(2100);
        filter.set_enable(true);
        filter.set_duration_th_msec(200);
        filter.set_det_level_dB(30);
    });
    return cases;
}

class RtpIoctl : public RtpTest, public testing::WithParamInterface<IoctlCase> {
protected:
    // The timeslot a DSP request names: by value or as its record's first word.
    static unsigned long Timeslot(board::sim::Request const& request) {
        // Some requests pass the timeslot as the ioctl value and carry no data; the others begin
        // their record with it as a 32-bit word.
        return request.data.empty() ? request.value : request.record<std::uint32_t>();
    }
};

TEST_P(RtpIoctl, ReachesTheDspOfTheSlotsChannel) {
    IoctlCase const& c = GetParam();
    int const channel = CreateRtp(1);
    ASSERT_GE(channel, 0);
    // Creating the slot makes requests of its own, which must not be taken for the command's.
    simulator().clearRequests();
    EXPECT_EQ((Lines{"success"}), Answer(1, IoctlCommand(c.params)));
    EXPECT_TRUE(Requests("/dev/rtp").empty());
    std::vector<board::sim::Request> asked;
    // The tone device is read first, so its requests come first in the list whatever the real
    // order was. A DSP case therefore also fails if the command made a request to /dev/dtmf.
    // Opening and asking for the version are preparation and are left out.
    for (char const* device : {"/dev/dtmf", "/dev/dsp"})
        for (auto const& request : simulator().requests(device))
            if (request.name != "open" && request.name != "DSPROC_VERSION")
                asked.push_back(request);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(c.device, asked.front().device);
    EXPECT_EQ(c.request, asked.front().name);
    // The request has to name the channel the slot was given, not the slot number 1 used in the
    // command.
    EXPECT_EQ(static_cast<unsigned long>(channel), Timeslot(asked.front()));
}

INSTANTIATE_TEST_SUITE_P(Table, RtpIoctl, testing::ValuesIn(DspCases()),
                         [](testing::TestParamInfo<IoctlCase> const& info) {
                             // The name becomes part of the test's name, so it must be unique and
                             // made of letters, digits and underscores.
                             return info.param.name;
                         });

class RtpIoctlTest : public RtpTest {};

TEST_F(RtpIoctlTest, ReceiveGainIsPassedWholeOrRefused) {
    int const channel = CreateRtp(1);
    simulator().clearRequests();
    P gain;
    gain.select_rx_gain().set_gainDB(-6);
    EXPECT_EQ((Lines{"success"}), Answer(1, IoctlCommand(gain)));
    auto configured = RequestsNamed("/dev/dsp", "DSPROC_CONFIGURE");
    ASSERT_EQ(1u, configured.size());
    EXPECT_EQ(static_cast<std::uint32_t>(channel),
              configured.front().record<board::dsproc_configure>().timeslot);
    // The negative gain must come back as -6 from the record, sign included.
    EXPECT_EQ(-6, configured.front().record<board::dsproc_configure>().body.rx_gain_dB);

    simulator().clearRequests();
    // 300 - 256 is 44, a plausible gain, so cutting the value to a byte would go unnoticed; the
    // command has to fail before anything is configured.
    gain.select_rx_gain().set_gainDB(300);
    EXPECT_EQ((Lines{"error " + std::to_string(unsupported)}), Answer(1, IoctlCommand(gain)));
    EXPECT_TRUE(RequestsNamed("/dev/dsp", "DSPROC_CONFIGURE").empty()) << "300 is not cut to 44";
}

// Detection and energy levels in dB are negative in practice; they reach the DSP as their byte,
// and only a level no byte holds is refused.
TEST_F(RtpIoctlTest, LevelsInDbReachTheDspAsTheirByte) {
    // Only the level varies. The other fields keep values that the DSP takes, so a refusal can
    // only be due to the level.
    auto const filter = [](int level) {
        P p;
        LGCP::ToneFilter& filter = p.select_tone_filter();
        filter.set_freq(2100);
        filter.set_enable(true);
        filter.set_duration_th_msec(200);
        filter.set_det_level_dB(level);
        return p;
    };
    auto const vad = [](int level) {
        P p;
        auto& v2 = p.select_vad_params().select_v2();
        v2.set_voice_th_msec(100);
        v2.set_silence_th_msec(200);
        v2.set_e_th_dB(level);
        return p;
    };
    struct Case {
        char const* name;
        P params;
        std::optional<std::uint8_t> sent; // none: refused
    };
    // A negative level is sent as its value plus 256: -30 gives 226, or 0xE2, and -40 gives 216,
    // or 0xD8. The refused values lie just outside what a byte can hold, signed or unsigned: -129
    // is one below -128, and 256 is one above 255.
    Case const cases[] = {
        {"tone filter -30", filter(-30), 0xE2},
        {"tone filter -129", filter(-129), std::nullopt},
        {"tone filter 256", filter(256), std::nullopt},
        {"vad -40", vad(-40), 0xD8},
        {"vad -129", vad(-129), std::nullopt},
        {"vad 256", vad(256), std::nullopt},
    };
    // The VAD cases fill in the v2 parameters, so the simulated DSP is set to version 2 before the
    // slot is created.
    simulator().device<board::sim::Dsp>().setVersion(2);
    int const channel = CreateRtp(1);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        simulator().clearRequests();
        Lines const answer{c.sent ? "success" : "error " + std::to_string(unsupported)};
        EXPECT_EQ(answer, Answer(1, IoctlCommand(c.params)));
        auto const configured = RequestsNamed("/dev/dsp", "DSPROC_CONFIGURE");
        // A refused level must leave no configure request, so there is no record to look at and
        // the loop moves on.
        if (!c.sent) {
            EXPECT_TRUE(configured.empty());
            continue;
        }
        ASSERT_EQ(1u, configured.size());
        auto const& sent = configured.front().record<board::dsproc_configure>();
        EXPECT_EQ(static_cast<std::uint32_t>(channel), sent.timeslot);
        // The level sits in a different part of the body for each command, so the selection in the
        // parameters decides which one to read.
        EXPECT_EQ(*c.sent, c.params.tone_filter_isSelected() ? sent.body.tone_filter.det_lvl_dB
                                                             : sent.body.vad_v2.e_th_dB);
    }
}

TEST_F(RtpIoctlTest, OtherRequestsAreUnsupported) {
    CreateRtp(1);
    // The first two are the counterparts of DTMF commands that are served: detection and rejection
    // can be enabled through this path but not disabled.
    std::vector<P> others(6);
    others[0].select_dtmf_disable();
    others[1].select_dtmf_reject_disable();
    others[2].select_mute_enable();
    others[3].select_iva_enable(true);
    others[4].select_delays().set_rx(10);
    auto& tone = others[5].select_tone_gen_enable();
    tone.set_freq(1000);
    tone.set_amp(100);
    simulator().clearRequests();
    for (P const& params : others)
        EXPECT_EQ((Lines{"error " + std::to_string(unsupported)}), Answer(1, IoctlCommand(params)))
            << params;
    // The check comes after all six commands, so a request made by any of them would show up here.
    for (char const* device : {"/dev/dtmf", "/dev/dsp", "/dev/rtp"})
        EXPECT_TRUE(Requests(device).empty()) << device;
}

} // namespace
