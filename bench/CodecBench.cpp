// Packed-encoding speed on seven control messages, the way the daemon codes them: encode
// appends to a reserved vector, decode fills a fresh message that is then destroyed. Each
// value is first checked against its expected octets. Prints one line per figure, the best
// of the bursts, in nanoseconds per message.
//
// Usage: codec_bench [label] [bursts] [iterations per burst]

#include "asn1/ASN1.h"
#include "messages/TypeCatalog.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

// One benchmark message. The octets are compared as text with the result of hex(), so they must be
// upper case and without separators.
struct Case {
    char const* name;
    std::function<void(LGCP::Message&)> build;
    char const* octets; // hex
};

// The creation of an RTP termination with every field of its parameters.
void createRtp(LGCP::Message& m) {
    // A set_ call without argument returns a reference to the nested field and a select_ call one
    // to the chosen alternative, so chained calls fill the message in place. Repeating
    // p.set_dhost() continues with the same field: the address set first is kept when the port
    // follows.
    m.set_seq(1234);
    m.set_slot(17);
    auto& rtp = m.set_pdu().select_command().select_create().select_rtp();
    auto& p = rtp.set_codecRTP();
    p.set_payload(TERM::Payload::ptG729);
    p.set_dhost().set_iaddr("192.168.10.20");
    p.set_dhost().set_port(5004);
    p.set_shost().set_iaddr("192.168.10.1");
    p.set_shost().set_port(6004);
    p.set_dname("gateway.example");
    p.set_jitter().set_start(40);
    p.set_jitter().set_max(120);
    p.set_pfactor(2);
    p.set_crate(8000);
    p.set_vad(true);
    p.set_echo().set_suppressor(false);
    p.set_echo().set_canceller(true);
    p.set_radio().set_status().select_ed_137();
    p.set_radio().set_rx_delay(20);
    p.set_radio().set_tx_delay(30);
    p.set_radio().set_bss_enable(true);
    p.set_radio().set_ng_enable(false);
    p.set_rtp_e2m().set_slot(3);
    p.set_rtp_e2m().set_channel(5);
    auto& only = p.set_rtp_e2m().set_mode().select_only_rtp();
    only.set_fd(9);
    only.set_pid(4321);
    p.set_ssrc(0xDEADBEEFu);
    rtp.set_txPayload(TERM::Payload::ptG729);
    rtp.set_rxPayload(TERM::Payload::ptG711_Alaw);
}

void trunkStatus(LGCP::Message& m) {
    m.set_slot(2);
    auto& s = m.set_pdu().select_signal().select_trunkStatus();
    s.set_trunk(1);
    s.set_state(ACP::TrunkState::lossCarrier);
    s.set_slips(3);
    s.set_lossBF(1);
    s.set_lossCarrier(12);
    s.set_lossAIS(0);
    s.set_lossRAI(0);
    s.set_name("E1-1");
    s.set_clockMaster(true);
    s.set_type(ACP::TrunkType::e1);
}

void tonec(LGCP::Message& m) {
    m.set_slot(40);
    auto& t = m.set_pdu().select_signal().select_tonec();
    t.set_timestamp(123456);
    t.set_event().select_dtmf(5);
}

void queryAnswer(LGCP::Message& m) {
    m.set_seq(77);
    auto& r = m.set_pdu().select_signal().select_query();
    r.set_boardMajor(3);
    r.set_boardMinor(1);
    auto& v = r.set_drvVersion();
    v.set_type(ACP::BuildType::release);
    v.set_version("2.4.1");
    v.set_date("2026-12-01");
    v.set_revision(5120);
    r.set_rtp_g729(60);
    r.set_rtp_g723(60);
    r.set_rtp_g711(120);
    r.set_rtp_g711mcc(30);
    r.set_modem(8);
    // Two list entries that differ just in their unit, 0 and 1. The local value starts afresh on
    // each pass, so nothing carries over from the previous entry.
    for (int unit = 0; unit < 2; ++unit) {
        LGCP::MixerResources_subtype mixer;
        mixer.set_unit(unit);
        mixer.set_tdm_inputs(32);
        mixer.set_tdm_outputs(32);
        mixer.set_mixer_inputs(64);
        mixer.set_dpu_per_mixer(4);
        mixer.set_dpu_per_ec(2);
        mixer.set_dpu_per_lms(1);
        r.set_mixer().push_back(mixer);
    }
    r.set_mux(true);
    r.set_mcc_data(16);
    r.set_mcc_bri(8);
    r.set_mcc_trans(4);
    for (int bus : {0, 1, 2, 3})
        r.set_echoBus().push_back(ASN1::INTEGER(bus, &ASN1::INTEGER::theInfo));
    r.set_t38_instances(4);
    r.set_digital_modems(2);
    r.set_lin16(10);
    r.set_universal(12);
}

// The table holds functions, not finished messages; main calls them to fill its own objects. The
// position here is also the index into main's messages and encoded vectors.
std::vector<Case> const cases = {
    {"ping", [](LGCP::Message& m) { m.set_pdu().select_command().select_ping(); }, "0600"},
    {"create-rtp", createRtp,
     "C00204D200110821FF980D3139322E3136382E31302E3230138C0C3139322E3136382E31302E31177438"
     "676174657761792E6578616D706C65012801780102021F4093D00114011E90010301054001090210E1C0"
     "DEADBEEF30"},
    {"success", [](LGCP::Message& m) { m.set_pdu().select_response().select_success(); }, "10"},
    {"error",
     [](LGCP::Message& m) {
         m.set_seq(9);
         m.set_slot(5);
         m.set_pdu().select_response().select_error(LGCP::ErrorCause::slotIdBusy);
     },
     "C0010900056B"},
    {"trunk-status", trunkStatus, "4000028B0001014001030101010C010001000445312D3180"},
    {"tonec", tonec, "400028810301E24000A0"},
    {"query-answer", queryAnswer,
     "80014D8040010301010005322E342E310A323032362D31322D3031021400013C013C0178011E01080200"
     "010001200120014001040102010100010101200120014001040102010180011001080104040100010101"
     "02010301040102010A010C"},
};

// Selects the packed rules. main makes one such environment and passes it to the checks and to the
// timed calls alike, so both use the same settings.
ASN1::CoderEnv perEnv() {
    ASN1::CoderEnv env;
    env.set_encodingRule(ASN1::CoderEnv::per);
    return env;
}

// Two digits per octet, high half first: 0xC0 gives index 12, then index 0, and so the text "C0".
std::string hex(std::vector<char> const& octets) {
    static char const digits[] = "0123456789ABCDEF";
    std::string text;
    for (char c : octets) {
        text += digits[(static_cast<unsigned char>(c) >> 4) & 0xF];
        text += digits[static_cast<unsigned char>(c) & 0xF];
    }
    return text;
}

// Out of line, so that a profiler's counts of the two can be read apart.
[[gnu::noinline]] bool encodeOnce(LGCP::Message const& message, ASN1::CoderEnv& env) {
    std::vector<char> bytes;
    // The longest expected encoding, query-answer, has 95 octets, so the vector never regrows for
    // these cases. The allocation and its release are still part of the measured time, as the
    // vector is new on each call.
    bytes.reserve(200);
    return ASN1::encode(message, &env, std::back_inserter(bytes));
}

[[gnu::noinline]] bool decodeOnce(std::vector<char> const& octets, ASN1::CoderEnv& env) {
    // Built and destroyed inside the call, so the timing covers construction, decoding and
    // destruction together.
    LGCP::Message message;
    return ASN1::decode(octets.data(), octets.data() + octets.size(), &env, message, true);
}

// The best burst's time per iteration, in nanoseconds.
template <class Work>
double best(int bursts, int iterations, Work work) {
    // Larger than any real timing, so the first burst replaces it. With a burst count of 0 the
    // loop does not run and this value is returned.
    double fastest = 1e300;
    for (int b = 0; b < bursts; ++b) {
        // The clock is read once before and once after the whole burst, which spreads the cost of
        // reading it over the iterations. A steady clock is unaffected by changes to the system
        // time.
        auto const start = std::chrono::steady_clock::now();
        for (int i = 0; i < iterations; ++i) {
            // A failed call ends the program, so no figure is ever averaged over work that did not
            // succeed.
            if (!work())
                std::abort();
        }
        std::chrono::duration<double, std::nano> const took =
            std::chrono::steady_clock::now() - start;
        fastest = std::min(fastest, took.count() / iterations);
    }
    return fastest;
}

} // namespace

int main(int argc, char** argv) {
    std::string const label = argc > 1 ? argv[1] : "codec";
    // atoi yields 0 for text that is not a number, so a mistyped count acts as zero instead of
    // falling back to the default.
    int const bursts = argc > 2 ? std::atoi(argv[2]) : 25;
    int const iterations = argc > 3 ? std::atoi(argv[3]) : 5000;
    ASN1::CoderEnv env = perEnv();

    // Both vectors get their full size at once and run parallel to cases. The checking loop fills
    // them, and the timed loops then reuse the same messages and octets without building anything.
    std::vector<LGCP::Message> messages(cases.size());
    std::vector<std::vector<char>> encoded(cases.size());
    bool checked = true;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        cases[i].build(messages[i]);
        // The comparison runs just when encoding succeeded. After a failed encode, the report
        // shows whatever octets had been appended by then.
        if (!ASN1::encode(messages[i], &env, std::back_inserter(encoded[i])) ||
            hex(encoded[i]) != cases[i].octets) {
            std::fprintf(stderr, "%s: %s encodes as %s, expected %s\n", label.c_str(),
                         cases[i].name, hex(encoded[i]).c_str(), cases[i].octets);
            checked = false;
            // Goes on with the next case, so one run reports all mismatches; decoding octets
            // already known to differ is skipped.
            continue;
        }
        // Decodes into a separate object and compares it with the original, which catches a
        // decoder that accepts the octets but loses or alters a field.
        LGCP::Message decoded;
        if (!ASN1::decode(encoded[i].data(), encoded[i].data() + encoded[i].size(), &env, decoded,
                          true) ||
            decoded != messages[i]) {
            std::fprintf(stderr, "%s: %s does not decode back\n", label.c_str(), cases[i].name);
            checked = false;
        }
    }
    // Nothing is timed unless all cases passed, so a changed encoding gives exit status 1 and no
    // figures.
    if (!checked)
        return 1;

    double encodeSet = 0;
    double decodeSet = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        double const e = best(bursts, iterations, [&] { return encodeOnce(messages[i], env); });
        double const d = best(bursts, iterations, [&] { return decodeOnce(encoded[i], env); });
        // Adds up the individual minima, which may come from bursts run under different
        // conditions. The total is printed beside the set's own figure for comparison.
        encodeSet += e;
        decodeSet += d;
        // The column is 12 wide to fit the longest names, trunk-status and query-answer; a longer
        // name would push its figure out of line.
        std::printf("%s encode %-12s %8.1f ns\n", label.c_str(), cases[i].name, e);
        std::printf("%s decode %-12s %8.1f ns\n", label.c_str(), cases[i].name, d);
    }
    // The set as one burst, as the reference figures are given.
    double const e = best(bursts, iterations, [&] {
        for (auto const& m : messages) {
            if (!encodeOnce(m, env))
                return false;
        }
        return true;
    });
    // The same for decoding, over the octets kept from the check; a false from any message makes
    // best() abort.
    double const d = best(bursts, iterations, [&] {
        for (auto const& octets : encoded) {
            if (!decodeOnce(octets, env))
                return false;
        }
        return true;
    });
    std::printf("%s encode %-12s %8.1f ns (sum of values %.1f)\n", label.c_str(), "set", e,
                encodeSet);
    std::printf("%s decode %-12s %8.1f ns (sum of values %.1f)\n", label.c_str(), "set", d,
                decodeSet);
    return 0;
}
