// Our data link against libpri's on primary rate, over a real HDLC channel of the simulated
// board: once our user side against a libpri network, once our network side against a CPE.

#include "LapdFixture.h"
#include "PriPeer.h"

#include "board/Simulator.h"
#include "board/simulated/Mcc.h"

#include <gtest/gtest.h>

#ifdef HAVE_LIBPRI
extern "C" {
#include <libpri.h>
}
#endif

#include <memory>
#include <string>
#include <vector>

namespace {

#ifdef HAVE_LIBPRI

using ISDN::LAPD;
using ISDN::Side;

class PriLink {
public:
    explicit PriLink(Side::type side) : side(side), lapd(new LAPD(side, 3)) {
        board::sim::Simulator::instance().reset();
        stack.add_protocol_tail(lapd);
        lapd->hdlc(&channel);
        lapd->BindNotify(&stack);
        channel.bind(lapd);
        HDLC::Params params;
        params.tdm = 16;
        channel.params(params);
        ok = channel.activate();
        auto& mcc = board::sim::Simulator::instance().device<board::sim::Mcc>();
        int const far = ok ? mcc.attach(mcc.channels().back()) : -1;
        peer = std::make_unique<PriPeer>(far, side == Side::user ? PRI_NETWORK : PRI_CPE);
        ok = ok && far >= 0 && peer->pri;
    }

    bool run_until(std::function<bool()> const& condition, int limit_ms = 5000) {
        return ::run_until(
            [&] {
                peer->service();
                return condition();
            },
            limit_ms);
    }

    bool up() {
        return run_until([&] { return lapd->full_state().state == 6; });
    }

    // Hands down a Q.931 message of the call whose SETUP we received, from its other end.
    void answer(std::string const& setup, unsigned char type, Bytes const& ies = {}) {
        Bytes reference = bytes_of(setup.substr(0, 12));
        Bytes message{0x08, 0x02, static_cast<unsigned char>(reference[2] ^ 0x80), reference[3],
                      type};
        message.insert(message.end(), ies.begin(), ies.end());
        Packet p;
        stack.prepare_head(p);
        for (unsigned char b : message)
            p.put8(b);
        stack.message(p);
    }

    // The peer's own commands carry C/R 1 from the network, 0 from the user side.
    Bytes peer_command(unsigned char control) const {
        return {static_cast<unsigned char>(side == Side::user ? 0x02 : 0x00), 0x01, control};
    }
    Bytes our_response(unsigned char control, unsigned char octet4) const {
        return {static_cast<unsigned char>(side == Side::user ? 0x02 : 0x00), 0x01, control,
                octet4};
    }

    Side::type side;
    CapturedStreams streams;
    RecordingStack stack;
    LAPD* lapd;
    HDLC channel;
    std::unique_ptr<PriPeer> peer;
    bool ok = false;
};

int type_of(std::string const& message) {
    return bytes_of(message).at(4);
}

void run(Side::type side) {
    PriLink link(side);
    ASSERT_TRUE(link.ok);

    // The link comes up through SABME and UA.
    ASSERT_TRUE(link.up()) << link.streams.all();
    EXPECT_EQ("up", link.stack.take());

    // Ten calls from the peer: more SETUP messages than the window holds.
    int const calls = 10;
    std::vector<q931_call*> placed;
    for (int k = 0; k < calls; ++k) {
        q931_call* call = pri_new_call(link.peer->pri);
        char caller[] = "100";
        char called[] = "200";
        pri_call(link.peer->pri, call, PRI_TRANS_CAP_SPEECH, k + 1, 1, 0, caller, PRI_UNKNOWN,
                 nullptr, PRES_ALLOWED_USER_NUMBER_NOT_SCREENED, called, PRI_UNKNOWN,
                 PRI_LAYER_1_ALAW);
        placed.push_back(call);
    }
    ASSERT_TRUE(link.run_until([&] { return link.stack.messages.size() >= calls; }));
    std::vector<std::string> setups = link.stack.messages;
    link.stack.messages.clear();
    for (std::string const& setup : setups)
        EXPECT_EQ(0x05, type_of(setup)) << setup;

    // Our answers, while the peer stops reading for a while: the channel refuses writes, then
    // takes them again.
    link.peer->reading = false;
    for (int k = 0; k < calls; ++k)
        link.answer(setups[k], 0x02,
                    {0x18, 0x03, 0xA9, 0x83, static_cast<unsigned char>(0x81 + k)});
    link.run_until([] { return false; }, 100);
    EXPECT_GE(link.streams.count("tx full"), 1);
    link.peer->reading = true;
    ASSERT_TRUE(link.run_until([&] { return link.peer->of(PRI_EVENT_PROCEEDING).size() >= calls; }))
        << link.peer->log;
    std::vector<PriPeer::Event> proceeding = link.peer->of(PRI_EVENT_PROCEEDING);
    for (int k = 0; k < calls; ++k)
        EXPECT_EQ(placed[k], proceeding[k].call) << k;

    // One call answered and cleared by the peer.
    link.answer(setups[0], 0x01);
    link.answer(setups[0], 0x07);
    ASSERT_TRUE(link.run_until([&] { return !link.peer->of(PRI_EVENT_ANSWER).empty(); }));
    EXPECT_EQ(1u, link.peer->of(PRI_EVENT_RINGING).size());
    auto types = [&] {
        std::vector<int> found;
        for (std::string const& message : link.stack.messages)
            found.push_back(type_of(message));
        return found;
    };
    pri_hangup(link.peer->pri, placed[0], PRI_CAUSE_NORMAL_CLEARING);
    ASSERT_TRUE(link.run_until([&] { return types().size() >= 2; }));
    link.answer(setups[0], 0x4D, {0x08, 0x02, 0x80, 0x90});
    // The library reports the RELEASE and completes it when the application hangs up too.
    ASSERT_TRUE(link.run_until([&] { return !link.peer->of(PRI_EVENT_HANGUP).empty(); }))
        << link.peer->log;
    pri_hangup(link.peer->pri, placed[0], PRI_CAUSE_NORMAL_CLEARING);
    ASSERT_TRUE(link.run_until([&] { return types().size() >= 3; }));
    // CONNECT ACKNOWLEDGE, DISCONNECT, RELEASE COMPLETE
    EXPECT_EQ((std::vector<int>{0x0F, 0x45, 0x5A}), types());
    EXPECT_EQ(0u, link.lapd->statistics().rejected);

    // An N(R) error makes the peer establish the link again.
    link.peer->inject(link.our_response(0x01, 100 << 1));
    ASSERT_TRUE(link.run_until([&] { return !link.stack.events.empty(); })) << link.peer->log;
    link.run_until([&] { return link.stack.events.size() >= 2; });
    EXPECT_EQ("status Peer initiated re-establishment - SABME | up", link.stack.take());
    EXPECT_EQ(6u, link.lapd->full_state().state);

    // A DISC from the peer releases it.
    link.peer->send_raw(link.peer_command(0x53));
    ASSERT_TRUE(link.run_until([&] { return !link.stack.events.empty(); }));
    EXPECT_EQ("failed remote error (DISC received)", link.stack.take());
    EXPECT_EQ(3u, link.lapd->full_state().state);

    if (LapdCapture::have_tshark()) {
        std::vector<std::string> complaints = link.peer->capture.complaints();
        EXPECT_TRUE(complaints.empty()) << complaints.front();
    }
}

TEST(LapdAgainstLibpri, UserSideAgainstNetwork) {
    run(Side::user);
}

TEST(LapdAgainstLibpri, NetworkSideAgainstCpe) {
    run(Side::network);
}

#else

TEST(LapdAgainstLibpri, NeedsLibpri) {
    GTEST_SKIP() << "libpri is not installed";
}

#endif

} // namespace
