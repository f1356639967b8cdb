// The radio channel control and its two sides on the simulated RTP extension device: the
// session's requests, the receive loop, access and merge rules, the packets sent into the
// channel, the receive filter and the periodic status on a pinned clock.

#include "board/Simulator.h"
#include "board/simulated/RtpExt.h"
#include "messages/term/TERM.h"
#include "radio/control/VeskRadioGWControl.h"
#include "radio/control/VeskRadioWSControl.h"
#include "tests/core/LoopHelpers.h"
#include "tests/support/StreamCapture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using board::sim::Request;
using board::sim::RtpExt;
using board::sim::Simulator;
using Bytes = std::vector<unsigned char>;

using Names = std::vector<std::string>;

// The value stays in network order, the form in which the controls' states and the simulated
// device hold addresses.
std::uint32_t ip(char const* dotted) {
    in_addr a{};
    inet_pton(AF_INET, dotted, &a);
    return a.s_addr;
}

// "/dev/rtp" as far as the controls use it: sessions that can be attached to another one.
class RtpStandIn : public board::sim::Device {
public:
    static constexpr char const* node = "/dev/rtp";
    // The request table lets the simulator log the attach by name and hand its record back to the
    // test.
    RtpStandIn() : Device(node, {{board::RTP_ATTACH_SESSION, "RTP_ATTACH_SESSION", Arg::Record}}) {}

protected:
    // Every request succeeds unless the test has told the simulator to fail it, and no session
    // state is kept.
    int request(board::sim::Handle&, unsigned long, unsigned long) override { return 0; }
};

// The owner: keeps every controller message it is handed.
struct Owner : IVeskRadioControlNotify {
    void VeskRadioControlNotify(TERM::RtpRadioRequest const& request) override {
        requests.push_back(request);
        // The tests that run the loop set this flag so that the first message delivered ends it.
        // Tests that call the event handler directly leave it off.
        if (stopLoop)
            multiplexer.terminate();
    }
    // The command alternative of each message, by name.
    std::vector<std::string> commands() const {
        std::vector<std::string> names;
        for (auto const& r : requests) {
            auto const& params = r.get_request().get_vesk().get_params();
            // A negative selection means that no command was chosen, and it must not be used as an
            // index into the names.
            names.push_back(params.currentSelection() < 0
                                ? "none"
                                : params.selectionNames[params.currentSelection()]);
        }
        return names;
    }
    std::vector<TERM::RtpRadioRequest> requests;
    bool stopLoop = false;
};

// The sides with their protected state in reach of the tests.
template <class Side>
struct Exposed : Side {
    using Side::chanState;
    using Side::filter;
    using Side::filterSet;
    using Side::lastSent;
    using Side::radioState;
    using Side::SendRadioStatus;
    using Side::Side;
};
using GW = Exposed<VeskRadioGWControl>;
using WS = Exposed<VeskRadioWSControl>;

// Sets up a fresh simulated machine per test, with an open RTP session that the controls attach
// their extension session to. Controls made by a test point back to the owner held here, so they
// have to be gone before the fixture is.
class RadioControlTest : public ::testing::Test {
protected:
    RadioControlTest() {
        simulator.reset();
        simulator.install(std::make_unique<RtpStandIn>());
        rtpSession = Fd(board::open(RtpStandIn::node, O_RDWR));
        // The attach record names the RTP session by its descriptor and the process that owns it,
        // so it can be filled only after the open above.
        attach = {rtpSession.lowlevel_fd(), static_cast<std::int32_t>(::getpid())};
    }
    ~RadioControlTest() override { simulator.reset(); }

    RtpExt& ext() { return simulator.device<RtpExt>(); }
    // Handles are counted in the order in which they were opened and are still open. After a
    // restart, index 0 is the new session; without an open session, at() throws.
    board::sim::Handle& session(std::size_t index = 0) { return *ext().handles().at(index); }

    // A request that failed is kept in the list with a suffix, so a test can tell a refused step
    // from one that was not tried.
    std::vector<std::string> requestNames() {
        std::vector<std::string> names;
        for (Request const& r : simulator.requests(RtpExt::node))
            names.push_back(r.name + (r.result < 0 ? " failed" : ""));
        return names;
    }

    template <class Control>
    std::unique_ptr<Control> make(int channel = 7) {
        // The constructor already starts the session, so tests that want a failing start must arm
        // the failure before calling this. Binding comes later, which means that messages can
        // reach the owner only from then on.
        auto control = std::make_unique<Control>(channel, attach, init);
        control->Bind(&owner);
        // The mode has to match the class: it is set after construction and not derived by the
        // control itself.
        control->SetRadioControlMode(std::is_same_v<Control, WS> ? VeskRadioControl::WorkstationMode
                                                                 : VeskRadioControl::GatewayMode);
        return control;
    }

    // Queues a packet as received from a sender.
    bool receive(sig_proto packet, char const* from, std::uint32_t ssrc = 1, std::size_t at = 0) {
        // The sender's address and ssrc are not part of the packed bytes; they are handed to the
        // device beside them, as its receive status. The result is false when the device's filter
        // drops the packet.
        unsigned char bytes[1024];
        int n = sig_proto_pack(&packet, bytes, sizeof bytes);
        return ext().inject(session(at), {ssrc, ip(from)}, bytes, static_cast<std::size_t>(n));
    }

    // A reference into the live session, so the next write or clear changes what it shows.
    std::vector<Bytes> const& written(std::size_t at = 0) {
        return ext().session(session(at)).written;
    }

    Simulator& simulator = Simulator::instance();
    Fd rtpSession;
    rtp_ext_attach_session_params attach{};
    rtp_ext_init_params init{0x1337};
    Owner owner;
};

// Priority 15 without push-to-talk is the default here, so a test that needs the access rules has
// to pass its own values.
sig_proto packet(std::uint32_t type, unsigned prio = 15, unsigned ptt = 0) {
    sig_proto p;
    sig_proto_init(&p);
    p.type = type;
    p.priority = prio;
    p.flag_p = ptt;
    return p;
}

// Carries an address but no command yet. Sent like this it is refused, so tests select a command
// first.
TERM::VeskRadioModifier modifier(char const* from = "10.0.0.1", unsigned ssrc = 5) {
    TERM::VeskRadioModifier m;
    m.set_addr().set_session_addr(from);
    m.set_addr().set_session_ssrc(ssrc);
    return m;
}

TERM::RadioFlags flags(int prio, bool ptt) {
    TERM::RadioFlags f;
    f.set_prio(prio);
    f.set_ptt(ptt);
    return f;
}

// The controller hands the gateway side a transmitting session.
TERM::VeskRadioModifier transmitting(char const* who, int prio = 5, bool ptt = true) {
    // The address inside the command is the transmitter. It is separate from the session address
    // of the modifier, and it is the one that the receive filter follows.
    TERM::VeskRadioModifier m = modifier();
    auto& trans = m.set_params().select_wm_trans();
    trans.set_flags(flags(prio, ptt));
    trans.set_ip(who);
    trans.set_ssrc(77);
    return m;
}

// Init must come before attach on a new descriptor, and detach before the close. A restart goes
// through the same steps on a new descriptor and logs nothing else.
TEST_F(RadioControlTest, SessionStartsStopsAndRestartsWithItsRequestsInOrder) {
    auto control = make<GW>();
    EXPECT_EQ((Names{"open", "RTP_EXT_INIT", "RTP_EXT_ATTACH"}), requestNames());
    auto const requests = simulator.requests(RtpExt::node);
    // Masking keeps the access mode and the non-blocking bit, so other open flags do not matter.
    // Non-blocking is needed because the receive loop reads until the queue is empty.
    EXPECT_EQ(O_RDWR | O_NONBLOCK, static_cast<int>(requests[0].value) & (O_ACCMODE | O_NONBLOCK));
    EXPECT_EQ(0x1337, requests[1].record<rtp_ext_init_params>().etype);
    auto const attached = requests[2].record<rtp_ext_attach_session_params>();
    EXPECT_EQ(attach.fd_rtp, attached.fd_rtp);
    EXPECT_EQ(attach.pid_rtp, attached.pid_rtp);
    EXPECT_TRUE(ext().session(session()).attached);

    simulator.clearRequests();
    EXPECT_TRUE(control->RtpExtStop());
    // A descriptor left open would keep the old session alive beside the restarted one.
    EXPECT_TRUE(ext().handles().empty()) << "every descriptor of the session is closed";
    EXPECT_TRUE(control->RtpExtStart(false));
    EXPECT_EQ((Names{"RTP_EXT_DETACH", "open", "RTP_EXT_INIT", "RTP_EXT_ATTACH"}), requestNames());

    // The restarted session is watched by the loop.
    ASSERT_TRUE(receive(packet(GW_FLAG_PTT), "192.0.2.9"));
    owner.stopLoop = true;
    LoopDeadline deadline(5000);
    // The packet was queued before the loop ran, so this returns once the owner has been given the
    // message and has terminated the loop.
    multiplexer.run(false, true);
    EXPECT_EQ((Names{"gw-set-ptt"}), owner.commands());
}

// Whichever step fails, the constructor returns, logs one line and closes what it had opened. The
// control can then be started again.
TEST_F(RadioControlTest, FailedStepsAreLoggedAndLeaveTheControlUsable) {
    struct {
        char const* what;
        unsigned long request; // 0: the open fails
        char const* line;
    } const cases[] = {
        {"open", 0, "create rtp_ext session fail !!!"},
        {"init", board::RTP_EXT_INIT, "init rtp_ext session fail !!!"},
        {"attach", board::RTP_EXT_ATTACH, "attach rtp_ext session fail !!!"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // Zero stands for the open itself, which is not a numbered request and has its own switch.
        if (c.request == 0)
            ext().failOpen(ENOENT);
        else
            ext().failRequest(c.request, EIO);
        std::unique_ptr<GW> control;
        {
            TestSupport::StreamCapture errors(std::cerr);
            control = make<GW>(12);
            // The whole text must match, so a failed step is logged once and the steps after it
            // add no lines of their own. The number in brackets is the channel passed to make().
            std::regex const line(
                std::string(R"(rtp_ext\[12\] \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6}:)") + c.line +
                "\n");
            EXPECT_TRUE(std::regex_match(errors.str(), line)) << errors.str();
        }
        // When init or attach fails, the descriptor opened just before must not remain.
        EXPECT_TRUE(ext().handles().empty());
        // Clears both switches, whichever one this row had used; the error value 0 means no
        // failure.
        ext().failOpen(0);
        ext().failRequest(c.request, 0);

        // Nothing to write to, so a request into the channel is refused.
        EXPECT_FALSE(control->SendASNToChan(transmitting("192.0.2.1", 5, false)));

        // Started later, the session is read.
        owner.requests.clear();
        // Shows that the late start also registers the new descriptor with the loop, not merely
        // that it opens the device.
        ASSERT_TRUE(control->RtpExtStart(false));
        ASSERT_TRUE(receive(packet(GW_FLAG), "192.0.2.9"));
        owner.stopLoop = true;
        LoopDeadline deadline(5000);
        multiplexer.run(false, true);
        EXPECT_EQ((Names{"gw-set-flags"}), owner.commands());
        // The control has to go before the next row, or its open session would keep index 0 and
        // the next packet would be queued for the wrong control.
        control.reset();
        simulator.clearRequests();
    }
}

TEST_F(RadioControlTest, DetachFailureIsLoggedAndTheStopGoesOn) {
    auto control = make<GW>(3);
    ext().failRequest(board::RTP_EXT_DETACH, EIO);
    TestSupport::StreamCapture errors(std::cerr);
    // A failed detach does not stop the close, and the result is still true. Giving up here would
    // leak the descriptor.
    EXPECT_TRUE(control->RtpExtStop());
    EXPECT_NE(std::string::npos, errors.str().find(":detach rtp_ext session fail !!!\n"));
    EXPECT_TRUE(ext().handles().empty());
}

// The constructor arguments choose the kind of control. Stop and start behave differently for
// each: one kind ignores both calls, another repeats its attach on the RTP session.
TEST_F(RadioControlTest, ControlsWithoutAnAttachedExtensionSession) {
    // Type 2: an extension session without attach, and a prefix without channel.
    {
        TestSupport::StreamCapture errors(std::cerr);
        GW control(init);
        EXPECT_EQ((Names{"open", "RTP_EXT_INIT"}), requestNames());
        std::regex const prefix(R"(rtp_ext \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6}:)");
        EXPECT_TRUE(std::regex_match(control.GetPrefix(), prefix)) << control.GetPrefix();
        simulator.clearRequests();
        // Both calls report success without sending a request, so callers can use the same stop
        // and start sequence for any kind of control.
        EXPECT_TRUE(control.RtpExtStop());
        EXPECT_TRUE(control.RtpExtStart(false));
        EXPECT_TRUE(requestNames().empty()) << "type 2 neither detaches nor restarts";
        EXPECT_EQ("", errors.str());
    }
    // Type 1: the RTP session itself is attached; there is nothing to send on.
    simulator.clearRequests();
    rtp_attach_session_params rtpAttach{41, 42};
    auto control = std::make_unique<GW>(4, rtpSession, rtpAttach);
    auto const requests = simulator.requests(RtpStandIn::node);
    // The single request is the attach itself: the RTP session had been opened by the fixture and
    // is borrowed, not opened again.
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ("RTP_ATTACH_SESSION", requests[0].name);
    EXPECT_EQ(41, requests[0].record<rtp_attach_session_params>().fd_rtp);
    EXPECT_EQ(42, requests[0].record<rtp_attach_session_params>().pid_rtp);
    EXPECT_TRUE(ext().handles().empty());
    TestSupport::StreamCapture errors(std::cerr);
    // Having nothing to send on counts as success for this kind, whereas a control whose extension
    // session failed to start returns false for the same message.
    EXPECT_TRUE(control->SendASNToChan(transmitting("192.0.2.1", 5, false)));

    simulator.find(RtpStandIn::node)->failRequest(board::RTP_ATTACH_SESSION, EIO);
    // Here the start repeats the attach, so its failure is both returned and logged under the
    // control's channel.
    EXPECT_FALSE(control->RtpExtStart(true));
    EXPECT_NE(std::string::npos, errors.str().find("rtp_ext[4] "));
    EXPECT_NE(std::string::npos, errors.str().find(":attach rtp session fail !!!\n"));
}

// A run ends when the type, the sender's address or its ssrc changes. The two push-to-talk packets
// form one run, and the three channel packets form three, since the second changes the address and
// the third the ssrc.
TEST_F(RadioControlTest, RunsOfEqualPacketsAreDeliveredOnceAsTheirLast) {
    auto control = make<GW>();
    ASSERT_TRUE(receive(packet(GW_FLAG_PTT, 3, 1), "192.0.2.1"));
    ASSERT_TRUE(receive(packet(GW_FLAG_PTT, 4, 0), "192.0.2.1"));
    ASSERT_TRUE(receive(packet(GW_ADJUST_CHAN), "192.0.2.1"));
    ASSERT_TRUE(receive(packet(GW_ADJUST_CHAN), "192.0.2.2"));
    ASSERT_TRUE(receive(packet(GW_ADJUST_CHAN), "192.0.2.2", 9));
    // The handler is called with descriptor -1 and still reads the control's own session, so that
    // argument does not decide what is read.
    control->OnRtpExtEvent(-1, POLLIN);
    ASSERT_EQ((Names{"gw-set-ptt", "gw-set-freq", "gw-set-freq", "gw-set-freq"}), owner.commands());
    auto const& first = owner.requests[0].get_request().get_vesk();
    // The second packet of the run had priority 4 and replaced the first, which had 3. An
    // intermediate state within a run is lost on purpose.
    EXPECT_EQ(4, first.get_params().get_gw_set_ptt().get_flags().get_prio().getValue());
    EXPECT_EQ("192.0.2.1", std::string(first.get_addr().get_session_addr()));
    EXPECT_EQ(9u,
              owner.requests[3].get_request().get_vesk().get_addr().get_session_ssrc().getValue());
    EXPECT_EQ(ip("192.0.2.2"), control->radioState.ip.s_addr) << "the last sender";
    EXPECT_EQ(9u, control->radioState.ssrc);
}

TEST_F(RadioControlTest, BadPacketsUnknownSendersAndQuietOrBusyDevices) {
    auto control = make<GW>();
    // A run ending in a packet that does not unpack: the last good one, once.
    ASSERT_TRUE(receive(packet(GW_FLAG_BSS, 2), "192.0.2.1"));
    // Four bytes of a type that does not exist. Unpacking them stores the type 14 before reporting
    // the error, so the loop must not let this overwrite the last good packet, which is still to
    // be delivered.
    unsigned char const junk[] = {14, 0, 0, 0};
    ext().inject(session(), {1, ip("192.0.2.1")}, junk, sizeof junk);
    control->OnRtpExtEvent(-1, POLLIN);
    EXPECT_EQ((Names{"gw-set-bss"}), owner.commands());

    // No input bit: nothing is read.
    owner.requests.clear();
    ASSERT_TRUE(receive(packet(GW_FLAG), "192.0.2.1"));
    // Without the input bit the packet stays in the queue for a later event.
    control->OnRtpExtEvent(-1, POLLOUT);
    EXPECT_EQ(1u, ext().session(session()).queued.size());
    control->OnRtpExtEvent(-1, POLLIN);
    EXPECT_EQ(1u, owner.requests.size());
    // Empty: returns at once.
    control->OnRtpExtEvent(-1, POLLIN);
    EXPECT_EQ(1u, owner.requests.size());

    // A packet whose sender is not known is read and dropped.
    owner.requests.clear();
    // Without the receive status there is no sender to judge or to report. The packet is taken off
    // the queue all the same; otherwise it would block the ones behind it.
    ext().failRequest(board::RTP_EXT_RX_STATUS, EIO);
    ASSERT_TRUE(receive(packet(GW_FLAG), "192.0.2.1"));
    control->OnRtpExtEvent(-1, POLLIN);
    EXPECT_TRUE(owner.requests.empty());
    EXPECT_TRUE(ext().session(session()).queued.empty());
    ext().failRequest(board::RTP_EXT_RX_STATUS, 0);

    // A flood is read in rounds, each delivering the run's last packet.
    int const flood = VeskRadioControl::packetsPerEvent + 36;
    for (int i = 0; i < flood; ++i)
        ASSERT_TRUE(receive(packet(GW_FLAG_RV), "192.0.2.1"));
    control->OnRtpExtEvent(-1, POLLIN);
    EXPECT_EQ(1u, owner.requests.size());
    EXPECT_EQ(36u, ext().session(session()).queued.size());
    control->OnRtpExtEvent(-1, POLLIN);
    EXPECT_EQ(2u, owner.requests.size());
    EXPECT_TRUE(ext().session(session()).queued.empty());
}

// A lower number is a stronger priority. Against a transmitter with priority 5, another sender
// gets through with 3 but not with 5 or 7, and only with a push-to-talk command whose flag is set.
// The transmitter's own packets pass whatever their priority.
TEST_F(RadioControlTest, GatewayLetsOnlyTheTransmitterOrAStrongerPushToTalkThrough) {
    auto control = make<GW>();
    // Everything passes while nobody transmits.
    ASSERT_TRUE(receive(packet(GW_ADJUST_CHAN, 9), "192.0.2.7"));
    control->OnRtpExtEvent(-1, POLLIN);
    EXPECT_EQ(1u, owner.requests.size());

    ASSERT_TRUE(control->SendASNToChan(transmitting("192.0.2.1", 5)));
    ext().failRequest(board::RTP_EXT_SET_FILTER, 0);
    struct {
        std::uint32_t type;
        unsigned prio;
        unsigned ptt;
        char const* from;
        bool passes;
    } const cases[] = {
        {GW_FLAG_PTT, 3, 1, "192.0.2.2", true},    {GW_FLAG_PTT, 5, 1, "192.0.2.2", false},
        {GW_FLAG_PTT, 7, 1, "192.0.2.2", false},   {GW_FLAG_PTT, 3, 0, "192.0.2.2", false},
        {GW_FLAG_PTT, 5, 1, "192.0.2.1", true},    {GW_FLAG_PTT, 7, 1, "192.0.2.1", true},
        {GW_FLAG_PTT, 3, 0, "192.0.2.1", true},    {GW_ADJUST_CHAN, 0, 1, "192.0.2.2", false},
        {GW_ADJUST_CHAN, 0, 1, "192.0.2.1", true}, {GW_SEL_CALL, 0, 1, "192.0.2.2", true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " prio " + std::to_string(c.prio) + " ptt " +
                     std::to_string(c.ptt) + " from " + c.from);
        owner.requests.clear();
        // A refused packet must leave no trace in radioState, which is compared byte for byte
        // below.
        VeskRadioState const before = control->radioState;
        // The filter is dropped so that every sender reaches the control.
        ext().session(session()).filtered = false;
        ASSERT_TRUE(receive(packet(c.type, c.prio, c.ptt), c.from));
        control->OnRtpExtEvent(-1, POLLIN);
        EXPECT_EQ(c.passes ? 1u : 0u, owner.requests.size());
        if (!c.passes)
            EXPECT_EQ(0, std::memcmp(&before, &control->radioState, sizeof before));
    }
}

// With a session present, a filter that could not be set is tried again on the next occasion, and
// a packet that gets refused is such an occasion.
TEST_F(RadioControlTest, RefusedPacketsStillRunTheAccessUpdate) {
    auto control = make<GW>();
    ext().failRequest(board::RTP_EXT_SET_FILTER, EIO);
    {
        TestSupport::StreamCapture errors(std::cerr);
        // The report itself went out, so the request succeeds although the filter did not.
        ASSERT_TRUE(control->SendASNToChan(transmitting("192.0.2.1")));
        EXPECT_NE(std::string::npos, errors.str().find(":set filer rtp_ext session fail !!!\n"));
    }
    EXPECT_FALSE(control->filterSet);
    ext().failRequest(board::RTP_EXT_SET_FILTER, 0);
    ASSERT_TRUE(receive(packet(GW_ADJUST_CHAN), "192.0.2.2"));
    control->OnRtpExtEvent(-1, POLLIN);
    EXPECT_TRUE(owner.requests.empty());
    EXPECT_TRUE(control->filterSet);
    // The filter holds the transmitter reported by the controller, not the sender of the packet
    // that triggered the retry.
    EXPECT_EQ(ip("192.0.2.1"), ext().session(session()).filter);
}

TEST_F(RadioControlTest, ReceiveFilterFollowsTheTransmittingSession) {
    auto control = make<GW>();
    // Lists the filter requests since the last call and clears the log, so each expectation below
    // covers a single step.
    auto filterRequests = [this] {
        Names names;
        for (Request const& r : simulator.requests(RtpExt::node)) {
            std::string const failed = r.result < 0 ? " failed" : "";
            if (r.name == "RTP_EXT_SET_FILTER") {
                in_addr a{r.record<rtp_ext_filter>().session_addr};
                names.push_back(std::string("set ") + inet_ntoa(a) + failed);
            } else if (r.name == "RTP_EXT_RESET_FILTER") {
                names.push_back("reset" + failed);
            }
        }
        simulator.clearRequests();
        return names;
    };
    // The same priority without push-to-talk: nobody transmits any more, and the filter has to be
    // lifted.
    TERM::VeskRadioModifier quiet = modifier();
    quiet.set_params().select_wm_flags().set_flags(flags(5, false));

    control->SendASNToChan(quiet);
    EXPECT_TRUE(filterRequests().empty()) << "no filter to reset";
    control->SendASNToChan(transmitting("192.0.2.1"));
    EXPECT_EQ((Names{"set 192.0.2.1"}), filterRequests());
    // Repeating the same transmitter costs no request; only a changed address leads to a new one.
    // A filter can be replaced directly, without a reset in between.
    control->SendASNToChan(transmitting("192.0.2.1"));
    EXPECT_TRUE(filterRequests().empty()) << "the filter already holds the transmitter";
    control->SendASNToChan(transmitting("192.0.2.3"));
    EXPECT_EQ((Names{"set 192.0.2.3"}), filterRequests());

    // The device now lets only the transmitter through.
    EXPECT_FALSE(receive(packet(GW_FLAG), "192.0.2.1"));
    EXPECT_TRUE(receive(packet(GW_FLAG), "192.0.2.3"));

    control->SendASNToChan(quiet);
    EXPECT_EQ((Names{"reset"}), filterRequests());
    EXPECT_FALSE(ext().session(session()).filtered);

    // A failed reset is tried again at the next update.
    control->SendASNToChan(transmitting("192.0.2.1"));
    // Called for its side effect: it drops the "set" from the log so that the last list shows the
    // resets alone.
    filterRequests();
    ext().failRequest(board::RTP_EXT_RESET_FILTER, EIO);
    TestSupport::StreamCapture errors(std::cerr);
    control->SendASNToChan(quiet);
    EXPECT_NE(std::string::npos, errors.str().find(":reset filer rtp_ext session fail !!!\n"));
    // The flag must stay set after a failed reset. If it were cleared, the next update would see
    // nothing to undo and the device would go on filtering.
    EXPECT_TRUE(control->filterSet);
    ext().failRequest(board::RTP_EXT_RESET_FILTER, 0);
    control->SendASNToChan(quiet);
    EXPECT_EQ((Names{"reset failed", "reset"}), filterRequests());
    EXPECT_FALSE(control->filterSet);
}

// Without a session a failed change is remembered and not repeated until something new is wanted,
// or the log would grow with each update. Five equal requests therefore yield one line.
TEST_F(RadioControlTest, WithoutASessionEachFilterChangeFailsOnce) {
    struct {
        char const* what;
        int control; // 1: type 1; 0 and 2: a control whose start failed
        std::size_t linesForANewIp;
    } const cases[] = {
        {"type 1", 1, 2},
        // A report of a new transmitter is written, so it is refused: the ip stays.
        {"type 0, start failed", 0, 1},
        {"type 2, start failed", 2, 1},
    };
    auto ptt = [](bool on) {
        TERM::VeskRadioModifier m = modifier();
        m.set_params().select_gw_set_ptt().set_flags(flags(5, on));
        return m;
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // Armed before construction so that the extension session fails to start; the kind that
        // only attaches the RTP session does not use it.
        ext().failOpen(ENOENT);
        std::unique_ptr<GW> control;
        {
            TestSupport::StreamCapture startLines(std::cerr);
            if (c.control == 1)
                control = std::make_unique<GW>(4, rtpSession, rtp_attach_session_params{41, 42});
            else if (c.control == 0)
                control = make<GW>();
            else
                control = std::make_unique<GW>(init);
        }
        // Lifting the failure does not bring the session back: the control stays without one until
        // it is started again.
        ext().failOpen(0);
        TestSupport::StreamCapture errors(std::cerr);
        auto lines = [&errors](char const* text) {
            std::string const all = errors.str();
            // The leading colon matters, because "set filer" is also contained in "reset filer"
            // and would otherwise count those lines too.
            std::string const line = std::string(":") + text + "\n";
            std::size_t count = 0;
            for (auto at = all.find(line); at != std::string::npos; at = all.find(line, at + 1))
                ++count;
            return count;
        };
        // The gateway side merges a push-to-talk command without sending it.
        for (int i = 0; i < 5; ++i)
            control->SendASNToChan(ptt(true));
        EXPECT_EQ(1u, lines("set filer rtp_ext session fail !!!"));
        // The counts are totals, including the line from the first push-to-talk. Where the report
        // counts as sent, the new address makes a second attempt fail and the total is 2. Where it
        // is refused, the address stays and the total remains 1.
        for (int i = 0; i < 5; ++i)
            control->SendASNToChan(transmitting("192.0.2.3"));
        EXPECT_EQ(c.linesForANewIp, lines("set filer rtp_ext session fail !!!"));
        for (int i = 0; i < 5; ++i)
            control->SendASNToChan(ptt(false));
        EXPECT_EQ(1u, lines("reset filer rtp_ext session fail !!!"));
        EXPECT_EQ(c.linesForANewIp, lines("set filer rtp_ext session fail !!!"));
    }
}

// Starting a session has to discard what was remembered about the filter, both a failed attempt
// and a filter set on the old descriptor.
TEST_F(RadioControlTest, ANewSessionGetsTheFilterAtTheNextUpdate) {
    TERM::VeskRadioModifier talk = modifier();
    talk.set_params().select_gw_set_ptt().set_flags(flags(5, true));
    ext().failOpen(ENOENT);
    std::unique_ptr<GW> control;
    {
        TestSupport::StreamCapture errors(std::cerr);
        control = make<GW>();
        control->SendASNToChan(talk); // the filter fails for want of a session
    }
    ext().failOpen(0);
    ASSERT_TRUE(control->RtpExtStart(false));
    control->SendASNToChan(talk);
    // The request is the same as the one that had failed, yet it is carried out now because the
    // session is new.
    EXPECT_TRUE(ext().session(session()).filtered);

    // So does a session restarted around a codec change.
    control->SendASNToChan(transmitting("192.0.2.1"));
    control->RtpExtStop();
    ASSERT_TRUE(control->RtpExtStart(false));
    EXPECT_FALSE(ext().session(session()).filtered);
    // The transmitter has not changed. If the control still believed its filter was in place, it
    // would skip the request and the new session would stay open to any sender.
    control->SendASNToChan(transmitting("192.0.2.1"));
    EXPECT_TRUE(ext().session(session()).filtered);
    EXPECT_EQ(ip("192.0.2.1"), ext().session(session()).filter);
}

// If the write fails, the merged state, the periodic status, the group's time stamp and the filter
// must all stay as they were. The control therefore may not commit a request before it has gone
// out.
TEST_F(RadioControlTest, ARefusedRequestLeavesTheChannelAsItWas) {
    using Params = TERM::RadioModifierParams;
    // Builds a modifier around a command chosen by the caller; the argument fills in the command's
    // parameters.
    auto request = [](auto fill) {
        TERM::VeskRadioModifier m = modifier();
        fill(m.set_params());
        return m;
    };
    TERM::VeskRadioModifier const wmChan = request([](Params& p) {
        auto& chan = p.select_wm_chan();
        chan.set_freq().set_channel(9);
        chan.set_freq().set_frequency("433.5");
        chan.set_squelshe(TERM::RadioSquelshe::on);
        chan.set_rte(TERM::RadioRTE::a1b);
    });
    TERM::VeskRadioModifier const wmRemote = request([](Params& p) {
        p.select_wm_remote().set_remote().set_no(8);
        p.select_wm_remote().set_remote().set_ch(9);
    });
    TERM::VeskRadioModifier const wmStandby = request([](Params& p) {
        auto& standby = p.select_wm_standby();
        standby.set_state_channel(TERM::RadioStandby::standby);
        standby.set_group(3);
        standby.set_state_receiver(TERM::RadioStandby::active);
    });
    // Had this been accepted it would end the transmission and lift the filter, just as the next
    // one would move it to another address.
    TERM::VeskRadioModifier const wmQuiet =
        request([](Params& p) { p.select_wm_flags().set_flags(flags(1, false)); });
    TERM::VeskRadioModifier const wmOther = transmitting("192.0.2.200", 1);
    TERM::VeskRadioModifier const gwTalk =
        request([](Params& p) { p.select_gw_set_ptt().set_flags(flags(5, true)); });
    TERM::VeskRadioModifier const gwQuiet =
        request([](Params& p) { p.select_gw_set_ptt().set_flags(flags(1, false)); });
    TERM::VeskRadioModifier const gwFreq =
        request([](Params& p) { p.select_gw_set_freq().set_freq().set_channel(9); });
    // Holds references to the modifiers above, so the cases must not outlive them.
    struct Case {
        char const* what;
        TERM::VeskRadioModifier const& refused;
    };
    PinnedClock clock(100000);
    // Each side transmits first, so that a refused request could also move the filter.
    auto check = [&](auto& control, TERM::VeskRadioModifier const& talk, Case const& c) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(control.SendASNToChan(talk));
        // Empties the log, runs the status for the given time and returns a copy of what was
        // written, so later writes do not change a result already taken.
        auto periodic = [&](std::uint32_t at) {
            ext().session(session()).written.clear();
            control.SendRadioStatus(at);
            return written();
        };
        // 100 seconds after construction all groups are overdue, which gives the full report as a
        // reference and stamps the groups with 200000.
        std::vector<Bytes> const reported = periodic(200000);
        VeskRadioState const before = control.chanState;
        RtpExt::Session const device = ext().session(session());

        // Halfway through the period. If the refused request renewed its group's stamp to 200500,
        // only 500 ms would have passed at 201000 and that group would be absent from the report.
        clock.set(200500);
        ext().failWrite(EIO);
        EXPECT_FALSE(control.SendASNToChan(c.refused));
        ext().failWrite(0);
        EXPECT_EQ(0, std::memcmp(&before, &control.chanState, sizeof before));
        EXPECT_EQ(reported, periodic(201000)) << "a period after the last write that went out";
        EXPECT_EQ(reported, periodic(300000));
        EXPECT_EQ(device.filtered, ext().session(session()).filtered);
        EXPECT_EQ(device.filter, ext().session(session()).filter);
    };
    for (Case const& c :
         {Case{"wm-chan", wmChan}, Case{"wm-remote", wmRemote}, Case{"wm-standby", wmStandby},
          Case{"wm-flags", wmQuiet}, Case{"wm-trans", wmOther}}) {
        // The clock goes back for each case because a control takes its first time stamps when it
        // is constructed.
        clock.set(100000);
        // The temporary control lives until the end of this statement and is then destroyed, so
        // the next case finds its own session at index 0.
        check(*make<GW>(), transmitting("192.0.2.1"), c);
        simulator.clearRequests();
    }
    // The workstation side is checked with the commands that it sends itself; the gateway side
    // would merge these without a write that could fail.
    for (Case const& c : {Case{"gw-set-ptt", gwQuiet}, Case{"gw-set-freq", gwFreq}}) {
        clock.set(100000);
        check(*make<WS>(), gwTalk, c);
        simulator.clearRequests();
    }
}

TEST_F(RadioControlTest, ControllerRequestsBecomeExactPackets) {
    auto control = make<GW>();
    TERM::VeskRadioModifier m = modifier();
    auto& chan = m.set_params().select_wm_chan();
    chan.set_freq().set_channel(3);
    chan.set_freq().set_frequency("145.5");
    chan.set_squelshe(TERM::RadioSquelshe::on);
    chan.set_rte(TERM::RadioRTE::j3e);
    EXPECT_TRUE(control->SendASNToChan(m));
    ASSERT_EQ(1u, written().size());
    // 0xF0 is the default priority 15 with no flags. The id 3 follows as four bytes, 145.5 as the
    // float 0x43118000, then squelch 2, mode 7 and two bytes of padding.
    EXPECT_EQ((Bytes{132, 0xF0, 0, 0, 0, 0, 0, 3, 0x43, 0x11, 0x80, 0x00, 2, 7, 0, 0}),
              written().back());

    // A GW_ command on the gateway side merges and sends nothing.
    TERM::VeskRadioModifier set = modifier();
    set.set_params().select_gw_set_freq().set_freq().set_frequency("100");
    VeskRadioState before = control->chanState;
    EXPECT_TRUE(control->SendASNToChan(set));
    EXPECT_EQ(1u, written().size());
    EXPECT_EQ(GW_ADJUST_CHAN, control->chanState.command);
    // Only the command is taken over. The frequency asked for does not enter the channel state,
    // which keeps 145.5 from the report above; push-to-talk and priority, in the next request, do.
    EXPECT_EQ(before.frequency, control->chanState.frequency);
    TERM::VeskRadioModifier flagsOnly = modifier();
    flagsOnly.set_params().select_gw_set_flags().set_flags(flags(2, true));
    EXPECT_TRUE(control->SendASNToChan(flagsOnly));
    EXPECT_EQ(1u, written().size());
    EXPECT_EQ(1, control->chanState.ptt);
    EXPECT_EQ(2, control->chanState.prio);

    // A whole state is merged and never sent.
    TERM::VeskRadioStatus status;
    status.set_freq().set_frequency("150.25");
    EXPECT_TRUE(control->SendASNToChan(status));
    EXPECT_EQ(1u, written().size());
    EXPECT_EQ(150.25f, control->chanState.frequency);

    // A caller ID with no zero byte in its 256 goes out as 255 characters.
    VeskRadioState selcall;
    selcall.command = WM_SEL_CALL_TRANS;
    // All 256 bytes are filled, leaving no terminator to find. The length must stop at 255, which
    // makes 4 + 4 + 4 + 1 + 255 = 268 bytes with the length byte at index 12.
    std::memset(selcall.cid, 'd', sizeof selcall.cid);
    EXPECT_EQ(0, control->SendRadioStateToChan(selcall));
    // The reference is good only until the next write, which may move the vector's elements.
    Bytes const& bytes = written().back();
    ASSERT_EQ(268u, bytes.size());
    EXPECT_EQ(255, bytes[12]);
    EXPECT_EQ(std::string(255, 'd'), std::string(bytes.begin() + 13, bytes.end()));

    // Refused messages and failed writes are reported.
    EXPECT_FALSE(control->SendASNToChan(transmitting("radio.example")));
    EXPECT_FALSE(control->SendASNToChan(modifier()));
    ext().failWrite(EIO);
    EXPECT_FALSE(control->SendASNToChan(m));
}

TEST_F(RadioControlTest, EachSideSendsOnlyItsOwnPackets) {
    std::uint32_t const gw[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    std::uint32_t const wm[] = {129, 130, 131, 132, 133, 134, 135};
    // Judges by the number of packets written, not by the result of the call, and then checks that
    // the first byte of the new packet is the command. The index picks the session: 0 for the
    // gateway, which is made first, 1 for the workstation.
    auto sends = [this](VeskRadioControl& control, std::uint32_t command, std::size_t at) {
        VeskRadioState state;
        state.command = static_cast<int>(command);
        std::size_t const before = written(at).size();
        control.SendRadioStateToChan(state);
        if (written(at).size() == before)
            return false;
        EXPECT_EQ(command, written(at).back().at(0));
        return true;
    };
    auto gateway = make<GW>();
    auto workstation = make<WS>();
    // Gateway commands travel from the workstation to the gateway and status codes travel the
    // other way, so for each code exactly one of the two sides may write.
    for (auto command : gw) {
        EXPECT_FALSE(sends(*gateway, command, 0)) << command;
        EXPECT_TRUE(sends(*workstation, command, 1)) << command;
    }
    for (auto command : wm) {
        EXPECT_TRUE(sends(*gateway, command, 0)) << command;
        EXPECT_FALSE(sends(*workstation, command, 1)) << command;
    }
}

TEST_F(RadioControlTest, LinkedGatewayAndWorkstationExchangeRequests) {
    auto gateway = make<GW>(1);
    // Declared before the workstation so that it is destroyed after it; the control keeps a
    // pointer to its owner.
    Owner workstationOwner;
    auto workstation = make<WS>(2);
    // Replaces the fixture's owner, which make() had bound. Otherwise both sides would report to
    // the same one.
    workstation->Bind(&workstationOwner);
    // The identity under which the other end sees this session's packets. The addresses checked
    // below come from here, not from the modifier's own 10.0.0.1.
    ext().session(session(0)).self = {11, ip("192.0.2.1")};
    ext().session(session(1)).self = {22, ip("192.0.2.2")};
    ext().link(session(0), session(1));
    LoopDeadline deadline(5000);

    // The workstation tunes the radio.
    TERM::VeskRadioModifier tune = modifier();
    auto& freq = tune.set_params().select_gw_set_freq().set_freq();
    freq.set_channel(12);
    freq.set_frequency("121.5");
    ASSERT_TRUE(workstation->SendASNToChan(tune));
    owner.stopLoop = true;
    multiplexer.run(false, true);
    ASSERT_EQ((Names{"gw-set-freq"}), owner.commands());
    auto const& request = owner.requests[0].get_request().get_vesk();
    EXPECT_EQ("192.0.2.2", std::string(request.get_addr().get_session_addr()));
    EXPECT_EQ(22u, request.get_addr().get_session_ssrc().getValue());
    // The text passes through a float and comes back with six decimals. 121.5 is exact in binary,
    // so no rounding shows.
    EXPECT_EQ("121.500000",
              std::string(request.get_params().get_gw_set_freq().get_freq().get_frequency()));
    EXPECT_EQ(121.5f, gateway->radioState.frequency);
    EXPECT_EQ(12, gateway->radioState.freq_channel);
    EXPECT_EQ(ip("192.0.2.2"), gateway->radioState.ip.s_addr);

    // The gateway reports the workstation as the transmitter.
    TERM::VeskRadioModifier trans = transmitting("192.0.2.2", 2);
    // The workstation had sent a request without becoming the transmitter; only this report from
    // the controller makes it one, with priority 2.
    ASSERT_TRUE(gateway->SendASNToChan(trans));
    workstationOwner.stopLoop = true;
    multiplexer.run(false, true);
    ASSERT_EQ((Names{"wm-trans"}), workstationOwner.commands());
    auto const& report = workstationOwner.requests[0].get_request().get_vesk();
    EXPECT_EQ("192.0.2.1", std::string(report.get_addr().get_session_addr()));
    EXPECT_EQ("192.0.2.2", std::string(report.get_params().get_wm_trans().get_ip()));
    EXPECT_EQ(ip("192.0.2.1"), workstation->radioState.ip.s_addr);
    EXPECT_EQ(2, workstation->radioState.prio);
}

// Flags or transmitter, channel, remote channel and standby form groups A to D, each with its own
// time stamp. A group is sent when 1000 ms have passed since it last went out, whether by the
// timer or on request.
TEST_F(RadioControlTest, PeriodicStatusSendsTheGroupsThatAreDue) {
    PinnedClock clock(100000);
    auto control = make<GW>();
    // Clears the log after reading it, so a test that wants the raw bytes has to look at them
    // before calling this.
    auto types = [this] {
        Names sent;
        for (Bytes const& bytes : written())
            sent.push_back(sig_proto_find_name_by_id(sig_proto_packet_const_name, bytes[0]));
        ext().session(session()).written.clear();
        return sent;
    };
    control->SetTimerEnable(true);
    EXPECT_EQ(1000, multiplexer.timers_schedule());
    clock.set(101000);
    EXPECT_EQ(1000, multiplexer.timers_schedule());
    // A fresh state: no standby, so group D stays out; unset values travel as 255.
    ASSERT_EQ(3u, written().size());
    EXPECT_EQ((Bytes{132, 0xF0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 0, 0}), written()[1]);
    EXPECT_EQ((Names{"WM_FLAG", "WM_CHAN", "WM_SELECT_RC_CHAN"}), types());
    control->SendRadioStatus(101000);
    EXPECT_TRUE(types().empty()) << "nothing is due again at once";

    // The channel report sent here stamps group B with 101500. At 102000 it is only 500 ms old and
    // stays out; it is due at 102500 and not at 102499.
    clock.set(101500);
    TERM::VeskRadioModifier chan = modifier();
    chan.set_params().select_wm_chan().set_freq().set_frequency("1");
    ASSERT_TRUE(control->SendASNToChan(chan));
    types();
    clock.set(102000);
    multiplexer.timers_schedule();
    EXPECT_EQ((Names{"WM_FLAG", "WM_SELECT_RC_CHAN"}), types()) << "group B waits a full period";
    control->SendRadioStatus(102499);
    EXPECT_TRUE(types().empty());
    control->SendRadioStatus(102500);
    EXPECT_EQ((Names{"WM_CHAN"}), types());

    // Transmitting, group A reports the transmitter; with standby set, group D is due too.
    ASSERT_TRUE(control->SendASNToChan(transmitting("192.0.2.1")));
    TERM::VeskRadioModifier standby = modifier();
    auto& state = standby.set_params().select_wm_standby();
    state.set_state_channel(TERM::RadioStandby::active);
    state.set_group(4);
    state.set_state_receiver(TERM::RadioStandby::standby);
    ASSERT_TRUE(control->SendASNToChan(standby));
    types();
    // Far enough ahead for all four groups. Group A now takes the form WM_TRANS instead of WM_FLAG
    // because push-to-talk is set.
    control->SendRadioStatus(110000);
    EXPECT_EQ((Names{"WM_TRANS", "WM_CHAN", "WM_SELECT_RC_CHAN", "WM_STANDBY"}), types());

    control->SetTimerEnable(false);
    // A negative result means that no timer is waiting.
    EXPECT_LT(multiplexer.timers_schedule(), 0);
    control->SetTimerEnable(true);
    control.reset();
    EXPECT_LT(multiplexer.timers_schedule(), 0) << "the destructor cancels the status";
}

// For an age between 0 and 1000 ms the wait is 1010 minus the age: 1 gives 1009 and 999 gives 11.
// The ten extra milliseconds make sure the group is due when the timer fires. At age 0, from 1000
// on, or after a clock that went backwards, the wait is a full 1000.
TEST_F(RadioControlTest, StatusTimerRearmsShortlyAfterTheOldestGroupFallsDue) {
    struct {
        unsigned long long start;
        long long elapsed;
        int next;
    } const cases[] = {
        {100000, 0, 1000},
        {100000, 1, 1009},
        {100000, 999, 11},
        {100000, 1000, 1000},
        {100000, 5000, 1000},
        {100000, -10, 1000},
        {(1ull << 32) - 500, 999, 11},
        {(1ull << 32) - 1, 1, 1009},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + " + " + std::to_string(c.elapsed));
        PinnedClock clock(c.start);
        auto control = make<WS>(); // stamps at construction, sends no status of its own
        // The last two rows of the table cross the 32-bit limit. Unsigned subtraction still gives
        // the true age, so a start 500 ms before the limit plus 999 yields 11 as usual.
        clock.set(c.start + c.elapsed);
        control->OnSendStatus(nullptr);
        EXPECT_EQ(c.next, multiplexer.timers_schedule());
    }
    PinnedClock clock(5000);
    auto control = make<WS>();
    // A zero or negative interval falls back to the full period, which keeps the timer from firing
    // continuously.
    for (int ms : {0, -5}) {
        control->SetTimer(ms);
        EXPECT_EQ(1000, multiplexer.timers_schedule());
    }
}

TEST_F(RadioControlTest, DebugLinesNameTheCommandAndTheMessage) {
    auto control = make<GW>(5);
    // Debug output goes to std::clog while failures go to std::cerr, which is why this test
    // captures a different stream from the others.
    control->SetDebug(true);
    TestSupport::StreamCapture log(std::clog);
    ASSERT_TRUE(receive(packet(WM_FLAG), "192.0.2.1"));
    control->OnRtpExtEvent(-1, POLLIN);
    control->SendASNToChan(transmitting("192.0.2.1"));
    std::string const text = log.str();
    EXPECT_NE(std::string::npos, text.find(":receive extension packet(s)!\n"));
    // 0x81 is 129, the WM_FLAG just received, and 0x82 is 130, the transmit report. The wording
    // gives the direction: to the controller for packets read, from it for requests.
    EXPECT_NE(std::string::npos, text.find(":command=0x81 send extension to controller: "));
    EXPECT_NE(std::string::npos, text.find(":command=0x82 receive extension from controller: "));
    EXPECT_EQ(0u, text.find("rtp_ext[5] "));
}

TEST(RadioControlDecode, PacketsBecomeStates) {
    sig_proto p;
    sig_proto_init(&p);
    p.type = WM_SEL_CALL_TRANS;
    // The flags alternate between 1 and 0, so two neighbours that are swapped in decoding show up.
    // The list further down follows the argument order under the state's own names: flag_p becomes
    // ptt, flag_c becomes selcall, and the status becomes li.
    sig_proto_set_base(&p, 4, 1, 0, 1, 0, 1, 0, 1, 0, 1, 2, 300);
    p.session_addr.s_addr = ip("203.0.113.1");
    p.session_ssrc = 8;
    // Differs from the session address above so that the two cannot be confused: the body's
    // address goes to ip, the record's goes to session_addr.
    in_addr transmitter{ip("192.0.2.5")};
    sig_proto_set_wm_selcall_transmite(&p, transmitter, 6, "", 0);
    // Overwrites the whole array, terminator included. Decoding must then cut the text at 255
    // characters so that the last byte can be zero.
    std::memset(p.body.wm_sel_call_trans.callerID, 'k', SIG_PROTO_CALLER_ID_SIZE);
    VeskRadioState s;
    ASSERT_EQ(0, VeskRadioControl::DecodeProto(p, s));
    EXPECT_EQ(WM_SEL_CALL_TRANS, s.command);
    EXPECT_EQ(4, s.prio);
    EXPECT_EQ((std::vector<int>{1, 0, 1, 0, 1, 0, 1, 0, 1, 2, 300}),
              (std::vector<int>{s.vad_tx, s.ptt, s.vad_rx, s.sql, s.bss, s.rv, s.sh, s.pwr, s.resv,
                                s.selcall, s.li}));
    EXPECT_EQ(ip("203.0.113.1"), s.session_addr.s_addr);
    EXPECT_EQ(8u, s.session_ssrc);
    EXPECT_EQ(ip("192.0.2.5"), s.ip.s_addr);
    EXPECT_EQ(6u, s.ssrc);
    EXPECT_EQ(std::string(255, 'k'), s.cid) << "the caller ID always ends in a zero byte";

    // The record is initialised again to drop the old body, while the state is deliberately reused
    // for the next decoding.
    sig_proto_init(&p);
    p.type = WM_STANDBY;
    sig_proto_set_wm_standby(&p, 255, 7, 1);
    ASSERT_EQ(0, VeskRadioControl::DecodeProto(p, s));
    // A signed byte would turn 255 into -1 here. The value has to stay 255, which is also how
    // unset fields travel in the status packets.
    EXPECT_EQ(255, s.standby_state_channel) << "one byte lands zero-extended";
    EXPECT_EQ(7, s.standby_group);
    EXPECT_EQ(1, s.standby_state_receiver);

    // A type that is no packet gives -1, so the caller must check the result before it uses the
    // state.
    p.type = 14;
    EXPECT_EQ(-1, VeskRadioControl::DecodeProto(p, s));
}

TEST(RadioControlRecords, PrintersShowTheirFields) {
    std::ostringstream text;
    // Both printers write complete indented blocks with their own line ends, so they can be
    // chained. The negative descriptor shows that the field is printed as a signed number.
    text << rtp_ext_init_params{4919} << rtp_ext_attach_session_params{-1, 321};
    EXPECT_EQ("  rtp_ext_init_params\n  {\n   etype = 4919\n  }\n"
              "  rtp_ext_attach_session_params\n  {\n   fd_rtp = -1\n   pid_rtp = 321\n  }\n",
              text.str());
}

} // namespace
