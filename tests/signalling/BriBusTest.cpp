// Basic-rate buses against libpri: our user side against a libpri network in
// point-to-multipoint mode, and our network side with libpri terminals on a simulated bus.

#include "LapdFixture.h"
#include "PriPeer.h"

#include "board/Simulator.h"
#include "board/simulated/Mcc.h"
#include "signalling/LAPD_NT.h"

#include <gtest/gtest.h>

#ifdef HAVE_LIBPRI
extern "C" {
#include <libpri.h>
}
#endif

#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

#ifdef HAVE_LIBPRI

using ISDN::LAPD;
using ISDN::LAPD_NT;
using ISDN::Side;

// An HDLC channel of the simulated board with its far end.
struct Channel {
    Channel() {
        board::sim::Simulator::instance().reset();
        HDLC::Params params;
        params.tdm = 16;
        hdlc.params(params);
    }
    // Activates the channel for the notify and returns its far end, -1 on failure.
    int open(HDLC::Notify* notify) {
        hdlc.bind(notify);
        if (!hdlc.activate())
            return -1;
        auto& mcc = board::sim::Simulator::instance().device<board::sim::Mcc>();
        return mcc.attach(mcc.channels().back());
    }
    HDLC hdlc;
};

// The slot's stack over the bus: frames go to the channel, those it refuses wait for it to be
// ready again; messages up are recorded.
class BusStack : public ProtocolsFamily, public HDLC::Notify {
public:
    explicit BusStack(HDLC& channel) : channel(channel) {}
    void transmit(Packet& p) override {
        waiting.push_back(p);
        on_hdlc_ready();
    }
    void on_message(Packet& p) override { messages.push_back(hex(p)); }
    void on_hdlc_receive(Packet& p) override { receive(p); }
    void on_hdlc_error(Cause::Type) override {}
    void on_hdlc_ready() override {
        while (!waiting.empty() && channel.hdlc_transmit(waiting.front()))
            waiting.pop_front();
    }

    HDLC& channel;
    std::deque<Packet> waiting;
    std::vector<std::string> messages;
};

// Our network side with n libpri terminals on the bus.
struct Bus : PriBus {
    explicit Bus(int n) : stack(channel.hdlc), nt(new LAPD_NT) {
        nt->set_log(2);
        stack.add_protocol_tail(nt);
        attach(channel.open(&stack), n);
    }
    bool run_until(std::function<bool()> const& condition, int limit_ms = 5000) {
        return ::run_until(
            [&] {
                pump();
                return condition();
            },
            limit_ms);
    }
    void settle(int ms = 200) {
        run_until([] { return false; }, ms);
    }
    // Assigned users whose terminal has not answered the check yet.
    int under_check() const {
        int n = 0;
        for (unsigned k = 0; k < LAPD_NT::users_count; ++k)
            n += nt->user(k).is_assigned() && nt->user(k).is_check();
        return n;
    }
    int assigned() const {
        int n = 0;
        for (unsigned k = 0; k < LAPD_NT::users_count; ++k)
            n += nt->user(k).is_assigned();
        return n;
    }
    // A layer-3 message from the slot.
    void hand_down(std::string const& message) { send_down(stack, bytes_of(message)); }
    // The k-th message handed up, a SETUP, answered with CALL PROCEEDING on the B channel.
    bool proceed(std::size_t k, int channel) {
        if (!run_until([&] { return stack.messages.size() > k; }))
            return false;
        Bytes const setup = bytes_of(stack.messages[k]);
        if (setup.size() < 4 || setup[3] != 0x05)
            return false;
        char proceeding[32];
        std::snprintf(proceeding, sizeof proceeding, "08 01 %02X 02 18 01 %02X", setup[2] ^ 0x80,
                      0x88 + channel);
        hand_down(proceeding);
        return true;
    }
    // Frames sent by the network side that start with the octets.
    std::vector<std::string> sent_starting(std::string const& start) const {
        std::vector<std::string> found;
        for (Bytes const& frame : sent)
            if (hex(frame).rfind(start, 0) == 0)
                found.push_back(hex(frame));
        return found;
    }

    CapturedStreams streams;
    Channel channel;
    BusStack stack;
    LAPD_NT* nt;
};

// A call of the terminal on the B channel.
q931_call* place_call(PriPeer& terminal, int channel) {
    q931_call* call = pri_new_call(terminal.pri);
    char from[] = "100";
    char to[] = "200";
    pri_call(terminal.pri, call, PRI_TRANS_CAP_SPEECH, channel, 1, 0, from, PRI_UNKNOWN, nullptr,
             PRES_ALLOWED_USER_NUMBER_NOT_SCREENED, to, PRI_UNKNOWN, PRI_LAYER_1_ALAW);
    return call;
}

// Our basic-rate user side with a libpri network on the far end.
// Frames on the wire as text, in the order the peer saw them.
std::vector<std::string> texts(std::vector<Bytes> const& frames) {
    std::vector<std::string> found;
    for (Bytes const& frame : frames)
        found.push_back(hex(frame));
    return found;
}

TEST(BriBus, UserSideAgainstLibpriNetwork) {
    Channel channel;
    CapturedStreams streams;
    RecordingStack stack;
    auto* lapd = new LAPD(Side::user, 3);
    lapd->change_to_bri();
    lapd->hdlc(&channel.hdlc);
    stack.add_protocol_tail(lapd);
    int const far = channel.open(lapd);
    ASSERT_GE(far, 0);
    EXPECT_EQ(3u, lapd->full_state().state);
    EXPECT_EQ(0, lapd->full_state().tei);

    // The network removes every TEI as it starts; the link asks for one and takes it.
    PriPeer network(far, PRI_NETWORK, true);
    ASSERT_TRUE(network.pri);
    auto run_until = [&](std::function<bool()> const& condition, int ms = 5000) {
        return ::run_until(
            [&] {
                network.service();
                return condition();
            },
            ms);
    };
    auto has_tei = [&] { return lapd->full_state().tei >= 64 && lapd->full_state().state == 3; };
    ASSERT_TRUE(run_until(has_tei, 20000));
    run_until([] { return false; }, 300);
    ASSERT_TRUE(run_until(has_tei, 20000));
    EXPECT_EQ(3u, lapd->full_state().state);
    int const tei = lapd->full_state().tei;

    // Each identity remove is answered at once with a request under a fresh Ri; the TEI taken
    // is the one assigned to the last request.
    std::vector<std::string> frames = texts(network.capture.frames_seen());
    std::vector<std::string> ris;
    int removes = 0;
    for (std::string const& frame : frames) {
        removes += frame == "FE FF 03 0F 00 00 06 FF";
        if (frame.rfind("FC FF 03 0F", 0) == 0 && frame.substr(17) == " 01 FF") {
            if (!ris.empty())
                EXPECT_NE(ris.back(), frame.substr(12, 5));
            ris.push_back(frame.substr(12, 5));
        }
    }
    EXPECT_GE(removes, 1);
    EXPECT_EQ(static_cast<std::size_t>(removes), ris.size());
    ASSERT_FALSE(ris.empty());
    std::string const last_ri = ris.back();
    char assigned[32];
    std::snprintf(assigned, sizeof assigned, "FE FF 03 0F %s 02 %02X", last_ri.c_str(),
                  tei << 1 | 1);
    EXPECT_EQ(1, std::count(frames.begin(), frames.end(), std::string(assigned))) << assigned;

    // A call offered by the network arrives as a broadcast UI frame: it brings the link up
    // and goes up itself.
    q931_call* call = pri_new_call(network.pri);
    char caller[] = "100";
    char called[] = "200";
    pri_call(network.pri, call, PRI_TRANS_CAP_SPEECH, 1, 1, 0, caller, PRI_UNKNOWN, nullptr,
             PRES_ALLOWED_USER_NUMBER_NOT_SCREENED, called, PRI_UNKNOWN, PRI_LAYER_1_ALAW);
    ASSERT_TRUE(run_until([&] { return lapd->full_state().state == 6; })) << network.log;
    EXPECT_EQ("up", stack.take());
    ASSERT_FALSE(stack.messages.empty());
    EXPECT_EQ("08 01", stack.messages.front().substr(0, 5));
    EXPECT_EQ("05", stack.messages.front().substr(9, 2)); // SETUP

    if (LapdCapture::have_tshark()) {
        std::vector<std::string> complaints = network.capture.complaints();
        EXPECT_TRUE(complaints.empty()) << complaints.front();
    }
}

std::string assigned_to(int tei) {
    char text[8];
    std::snprintf(text, sizeof text, " 02 %02X", tei << 1 | 1);
    return text;
}

TEST(BriBus, NetworkSideWithNineLibpriTerminals) {
    FrozenClock clock;
    Bus bus(9);
    ASSERT_GE(bus.far, 0);
    bus.nt->local_activate();

    // TEIs from 64 up, lowest free first, each followed by our SABME; the ninth is denied.
    ASSERT_TRUE(bus.run_until([&] {
        std::vector<std::string> const identities = bus.sent_starting("FE FF 03 0F");
        return std::any_of(identities.begin(), identities.end(),
                           [](std::string const& frame) { return frame.substr(18) == "03 FF"; });
    })) << bus.streams.all();
    std::vector<std::string> const sent = texts(bus.sent);
    int next = 64;
    for (std::size_t k = 0; k < sent.size(); ++k) {
        if (sent[k].rfind("FE FF 03 0F", 0) != 0 || sent[k].substr(17, 3) != " 02")
            continue;
        EXPECT_EQ(assigned_to(next), sent[k].substr(17)) << sent[k];
        ASSERT_LT(k + 1, sent.size());
        char sabme[16];
        std::snprintf(sabme, sizeof sabme, "02 %02X 7F", next << 1 | 1);
        EXPECT_EQ(sabme, sent[k + 1]);
        ++next;
    }
    EXPECT_EQ(72, next);
    EXPECT_EQ(8, bus.assigned());
    bus.settle();

    // A SETUP leaves once, as a broadcast.
    bus.hand_down("08 01 01 05 04 03 80 90 A3 18 01 89 70 04 81 32 30 30");
    bus.settle();
    EXPECT_EQ(1u, bus.sent_starting("02 FF 03").size());
    int rings = 0;
    for (auto& terminal : bus.terminals)
        rings += !terminal->of(PRI_EVENT_RING).empty();
    EXPECT_GE(rings, 8);

    // Two calls of one terminal: the messages of both reach it.
    PriPeer& caller = *bus.terminals[0];
    std::vector<q931_call*> calls;
    for (int channel : {1, 2})
        calls.push_back(place_call(caller, channel));
    for (int k = 0; k < 2; ++k)
        ASSERT_TRUE(bus.proceed(k, k + 1)) << bus.stack.messages.size();
    ASSERT_TRUE(bus.run_until([&] { return caller.of(PRI_EVENT_PROCEEDING).size() >= 2; }))
        << caller.log;
    EXPECT_EQ(calls[0], caller.of(PRI_EVENT_PROCEEDING)[0].call);
    EXPECT_EQ(calls[1], caller.of(PRI_EVENT_PROCEEDING)[1].call);

    // A terminal that misses the check request hears it again 2 seconds later and keeps its
    // TEI; one that stops answering loses it 2 seconds after that.
    auto tei_of = [&](std::size_t terminal) {
        int tei = -1;
        for (Bytes const& frame : bus.terminals[terminal]->capture.frames_seen())
            if (frame.size() >= 3 && frame[0] >> 2 == 0 && frame[1] != 0xFF)
                tei = frame[1] >> 1;
        return tei;
    };
    auto check_of = [](int tei) {
        char text[32];
        std::snprintf(text, sizeof text, "FE FF 03 0F 00 00 04 %02X", tei << 1 | 1);
        return std::string(text);
    };
    int const deaf_tei = tei_of(3);
    int const missed_tei = tei_of(2);
    ASSERT_GE(deaf_tei, 64);
    ASSERT_GE(missed_tei, 64);
    bus.deaf.insert(2);
    bus.deaf.insert(3);
    clock.advance(LAPD_NT::check_period_ms);
    ASSERT_TRUE(bus.run_until([&] { return bus.under_check() == 2; }, 20000));
    EXPECT_EQ(8, bus.assigned());
    bus.deaf.erase(2);
    clock.advance(ISDN::LAPD_NT_user::check_ms);
    EXPECT_EQ(8, bus.assigned()) << bus.streams.all();
    ASSERT_TRUE(bus.run_until([&] { return bus.under_check() == 1; }, 20000));
    EXPECT_EQ(1u, bus.sent_starting(check_of(missed_tei)).size());
    EXPECT_EQ(1u, bus.sent_starting(check_of(deaf_tei)).size());
    clock.advance(ISDN::LAPD_NT_user::check_ms);
    EXPECT_EQ(7, bus.assigned()) << bus.streams.all();
    EXPECT_NE(nullptr, bus.nt->find_Tei(static_cast<unsigned char>(missed_tei)));
    EXPECT_EQ(nullptr, bus.nt->find_Tei(static_cast<unsigned char>(deaf_tei)));

    // An identity verify request restarts the check at once; the terminals answer it.
    std::size_t const before = bus.sent_starting("FE FF 03 0F 00 00 04 FF").size();
    Bytes const verify = bytes_of("FC FF 03 0F 00 00 07 FF");
    ::send(bus.far, verify.data(), verify.size(), 0);
    ASSERT_TRUE(bus.run_until(
        [&] { return bus.sent_starting("FE FF 03 0F 00 00 04 FF").size() > before; }));
    bus.run_until([&] { return bus.under_check() == 0; }, 20000);
    clock.advance(ISDN::LAPD_NT_user::check_ms);
    for (unsigned char tei = 64; tei < 72; ++tei)
        if (tei != deaf_tei) // the deaf terminal may be adopted again when it speaks up
            EXPECT_NE(nullptr, bus.nt->find_Tei(tei)) << unsigned(tei);

    if (LapdCapture::have_tshark()) {
        LapdCapture all = bus.capture;
        for (auto& terminal : bus.terminals)
            for (Bytes const& frame : terminal->capture.frames_seen())
                all.add(frame);
        std::vector<std::string> complaints = all.complaints();
        EXPECT_TRUE(complaints.empty()) << complaints.front();
    }
}

// A terminal whose TEI the network side dropped keeps its link running; its next call adopts
// it again, and the call goes on.
TEST(BriBus, DroppedTerminalIsAdoptedWithItsCall) {
    FrozenClock clock;
    Bus bus(1);
    ASSERT_GE(bus.far, 0);
    bus.nt->local_activate();
    ASSERT_TRUE(bus.run_until([&] { return bus.assigned() == 1; })) << bus.streams.all();
    bus.settle();
    PriPeer& terminal = *bus.terminals[0];
    q931_call* first = place_call(terminal, 1);
    ASSERT_TRUE(bus.proceed(0, 1)) << bus.streams.all() << terminal.log;
    ASSERT_TRUE(bus.run_until([&] { return terminal.of(PRI_EVENT_PROCEEDING).size() == 1; }))
        << terminal.log;
    EXPECT_EQ(first, terminal.of(PRI_EVENT_PROCEEDING)[0].call);
    bus.settle();

    bus.nt->local_deactivate(); // every TEI dropped, without a word to the terminals
    ASSERT_EQ(0, bus.assigned());
    q931_call* second = place_call(terminal, 2); // N(S) 1, N(R) 1 on the running link
    ASSERT_TRUE(bus.proceed(1, 2)) << bus.streams.all() << terminal.log;
    EXPECT_EQ(1, bus.assigned());
    ASSERT_TRUE(bus.run_until([&] { return terminal.of(PRI_EVENT_PROCEEDING).size() == 2; }))
        << bus.streams.all() << terminal.log;
    EXPECT_EQ(second, terminal.of(PRI_EVENT_PROCEEDING)[1].call);
    bus.settle();
    EXPECT_EQ(1, bus.assigned());
    EXPECT_EQ(1, bus.streams.count("Warning:recieved packet with unassigned TEI=64"))
        << bus.streams.all();
}

#else

TEST(BriBus, NeedsLibpri) {
    GTEST_SKIP() << "libpri is not installed";
}

#endif

} // namespace
