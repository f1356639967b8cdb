/*
 * Runs HDLC slots against a simulated channel device and checks the frames they send, the reports
 * they give the controller and how they take and release channels. A command goes in through the
 * controller and comes out as frames in the device's sent list; frames put into the device come
 * back as hdlcPackages reports. Most frame tests call Start first, which activates the slot and
 * records its channel for Sent and Receive. Timer tests freeze the clock and move it by hand, so
 * that the limits can be checked to the millisecond.
 */
#include "LinkSlots.h"

#include "server/TraceCtl.h"

#include <limits>
#include <memory>

namespace {

LGCP::CreateParams Hdlc(int trunk, int address) {
    LGCP::CreateParams params;
    auto& hdlc = params.select_hdlcParams();
    hdlc.set_trunk(trunk);
    hdlc.set_log(0);
    hdlc.set_address(address);
    return params;
}

// Each body becomes one package, in the order given; an empty list still selects hdlcPackages,
// which differs from an ioctl with nothing selected.
LGCP::IoctlParams Packages(std::vector<Bytes> const& bodies) {
    LGCP::IoctlParams params;
    auto& list = params.select_hdlcPackages();
    for (Bytes const& body : bodies) {
        LGCP::HdlcPackage package;
        package.set_body(std::vector<char>(body.begin(), body.end()));
        list.push_back(package);
    }
    return params;
}

using Lines = std::vector<std::string>;

// Goes out high octet first, so frames of this slot begin with 0x12, 0x34.
constexpr int ourAddress = 0x1234;

class HdlcSlotTest : public LinkSlotTest {
protected:
    // The slot created last, or null when there is none; with several slots alive the earlier ones
    // are out of its reach.
    static HdlcSlot* Slot() {
        auto const& slots = HdlcSlotFactory::instance().GetSlots();
        return slots.empty() ? nullptr : dynamic_cast<HdlcSlot*>(slots.back());
    }
    // A slot on trunk 2 with its channel started and ready.
    void Start() {
        ASSERT_EQ((Lines{"success"}), Brief(Create(5, Hdlc(2, ourAddress))));
        ASSERT_EQ((Lines{"success"}), Said(5, CommandOf(C::activate::id_)));
        // The answer to activate does not show that the channel can send yet, so readiness is
        // awaited separately.
        ASSERT_TRUE(Wait([] { return Slot()->channel().is_ready(); }, 5000));
        channel = LastChannel();
    }
    // The answer only: usable under a frozen clock.
    std::string Answered(LGCP::Command const& command) {
        Reply const reply = Command(command, 5);
        // A signal arriving ahead of the answer fails the test, so reports still due must be taken
        // with Next before this is called.
        EXPECT_TRUE(reply.before.empty());
        return Brief(reply.answer);
    }
    std::vector<Bytes> Sent() const {
        std::vector<Bytes> frames;
        for (auto const& frame : mcc().channel(channel)->sent)
            frames.emplace_back(frame.begin(), frame.end());
        return frames;
    }
    void Receive(Bytes const& frame) { ASSERT_TRUE(mcc().receive(channel, frame)); }

    // Stays -1 until Start has run; Sent and Receive depend on it.
    int channel = -1;
};

TEST_F(HdlcSlotTest, FramesCarryTheAddressAndBothSequenceNumbers) {
    Start();
    std::vector<Bytes> bodies;
    for (std::uint8_t k = 0; k < 9; ++k)
        bodies.push_back({k});
    EXPECT_EQ("success", Answered(Ioctl(Packages(bodies))));
    ASSERT_TRUE(Wait([&] { return Sent().size() == 9; }, 5000));
    std::vector<Bytes> const sent = Sent();
    // The third octet holds the send sequence modulo 8 in its top three bits and the last received
    // sequence below them; the body follows. Frame 7 therefore has 7 << 5 = 0xE0.
    EXPECT_EQ((Bytes{0x12, 0x34, 0x00, 0x00}), sent[0]);
    EXPECT_EQ((Bytes{0x12, 0x34, 0xE0, 0x07}), sent[7]);
    EXPECT_EQ((Bytes{0x12, 0x34, 0x00, 0x08}), sent[8]) << "tx sequence 8 wraps to 0";

    Receive({0x12, 0x34, 0xA0});
    Receive({0x12, 0x35, 0xC0}); // another address: its number is not ours to record
    // Both frames must have been read before the next send, or the check below could pass without
    // the foreign frame having had its chance to change the number.
    ASSERT_TRUE(Wait([] { return Slot()->channel().statistics().rxSU == 2; }, 5000));
    EXPECT_EQ((Lines{"5 hdlcPackages 1"}), Next(1));
    EXPECT_EQ("success", Answered(Ioctl(Packages({{0xAB}}))));
    ASSERT_TRUE(Wait([&] { return Sent().size() == 10; }, 5000));
    // The tenth frame has sequence 9 modulo 8 = 1, giving 0x20, and 0xA0 >> 5 = 5 was received,
    // together 0x25. Had the foreign 0xC0 been recorded, it would be 0x26.
    EXPECT_EQ((Bytes{0x12, 0x34, 0x25, 0xAB}), Sent().back()) << "tx 9, rx 5";
}

// One received train per case: the reports that come at once, then those of the next 100 ms.
struct TrainCase {
    // Becomes part of the test's name, so it must be unique and made of characters GoogleTest
    // accepts there.
    char const* name;
    std::vector<Bytes> frames;
    Lines atOnce;
    Lines after99;
    Lines after100;
};

// GoogleTest finds this by argument lookup and prints the case's name in place of its raw
// contents.
void PrintTo(TrainCase const& c, std::ostream* out) {
    *out << c.name;
}

class HdlcTrain : public HdlcSlotTest, public testing::WithParamInterface<TrainCase> {};

TEST_P(HdlcTrain, GathersPackagesByTheMarkOfTheFifthOctet) {
    TrainCase const& c = GetParam();
    Start();
    // Frozen once the channel is ready, so that between the frames and the reports time passes
    // only through advance.
    FrozenClock clock;
    for (Bytes const& frame : c.frames)
        Receive(frame);
    unsigned int const frames = static_cast<unsigned int>(c.frames.size());
    // The count includes dropped and foreign frames, so it shows that the whole train has been
    // read before the clock moves.
    ASSERT_TRUE(Wait([&] { return Slot()->channel().statistics().rxSU == frames; }, 5000));
    EXPECT_EQ(c.atOnce, Next(c.atOnce.size()));
    clock.advance(99);
    EXPECT_EQ(c.after99, Next(c.after99.size()));
    clock.advance(1);
    EXPECT_EQ(c.after100, Next(c.after100.size()));
}

// A fifth octet of 0x80 or more marks a package as having more to follow, and it is held; one of
// 0x7F or less, or none at all, ends the train and reports it at once. A train left open is
// reported after 100 ms. A foreign unmarked frame ends the train without being counted in it,
// while a frame under three octets neither counts nor ends it.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, HdlcTrain,
    testing::Values(
        TrainCase{"Unmarked", {{0x12, 0x34, 0x00, 0x01, 0x02}}, {"5 hdlcPackages 1"}, {}, {}},
        TrainCase{"ThreeMarked",
                  {{0x12, 0x34, 0x00, 0x01, 0x80},
                   {0x12, 0x34, 0x20, 0x01, 0x81},
                   {0x12, 0x34, 0x40, 0x01, 0xFF}},
                  {},
                  {},
                  {"5 hdlcPackages 3"}},
        TrainCase{"MarkedThenUnmarked",
                  {{0x12, 0x34, 0x00, 0x01, 0x80}, {0x12, 0x34, 0x20, 0x01, 0x7F}},
                  {"5 hdlcPackages 2"},
                  {},
                  {}},
        TrainCase{"OtherAddressUnmarkedFlushes",
                  {{0x12, 0x34, 0x00, 0x01, 0x80}, {0x99, 0x99, 0x00, 0x01, 0x00}},
                  {"5 hdlcPackages 1"},
                  {},
                  {}},
        TrainCase{"OtherAddressAloneReportsNothing", {{0x99, 0x99, 0x00, 0x01, 0x00}}, {}, {}, {}},
        TrainCase{"NoFifthOctetCountsAsUnmarked",
                  {{0x12, 0x34, 0x00, 0x01, 0x80}, {0x12, 0x34, 0x20}, {0x12, 0x34, 0x40, 0x09}},
                  {"5 hdlcPackages 2", "5 hdlcPackages 1"},
                  {},
                  {}},
        TrainCase{"ShorterThanAHeaderIsDropped",
                  {{0x12, 0x34, 0x00, 0x01, 0x80}, {0x12, 0x34}, {0x12}},
                  {},
                  {},
                  {"5 hdlcPackages 1"}}),
    [](testing::TestParamInfo<TrainCase> const& info) { return info.param.name; });

TEST_F(HdlcSlotTest, ReportedPackagesKeepTheirBodiesInOrder) {
    Start();
    Receive({0x12, 0x34, 0x00, 0x01, 0x80, 0x05});
    Receive({0x12, 0x34, 0x20});
    std::vector<LGCP::Message> got;
    ASSERT_TRUE(Gather(got, [&] { return !got.empty(); }));
    LGCP::Signal const signal = SignalOf(got[0]);
    auto const& packages = signal.get_ioctl().get_hdlcPackages();
    ASSERT_EQ(2u, packages.size());
    // The body is all that follows the three header octets, so the mark 0x80 stays in it. The cast
    // is needed because 0x80 in a braced list of signed chars would be a narrowing error.
    EXPECT_EQ((std::vector<char>{0x01, char(0x80), 0x05}), packages[0].get_body());
    EXPECT_TRUE(packages[1].get_body().empty());
}

TEST_F(HdlcSlotTest, PackagesBeyondTheQueueAreAnErrorAndCounted) {
    Start();
    mcc().setFull(channel, true);
    EXPECT_EQ("success", Answered(Ioctl(Packages({{0x00}}))));
    EXPECT_FALSE(Slot()->channel().is_ready());
    std::vector<Bytes> const bodies(120, Bytes{0x01});
    TestSupport::StreamCapture lines(std::clog);
    // One package is already waiting and the queue holds 120, so 119 of these fit and the last is
    // lost. The answer is an error although most were accepted.
    EXPECT_EQ("error " + std::to_string(insufficient), Answered(Ioctl(Packages(bodies))));
    EXPECT_EQ(120u, Slot()->queued());
    EXPECT_EQ(1u, Slot()->lost());
    // The name shows the trunk less one: Start gives trunk 2, the line says 1.
    EXPECT_EQ("HdlcSlot[1/*]: transmit queue full: 1 package(s) lost, 1 in all\n", Logged(lines));

    // The channel takes them all once it empties.
    mcc().setFull(channel, false);
    ASSERT_TRUE(Wait([&] { return Sent().size() == 120; }, 5000));
    EXPECT_EQ(0u, Slot()->queued());
}

TEST(HdlcSlotPool, PackagesWithoutAPacketAreAnErrorForWantOfResources) {
    LGCP::HdlcParams params;
    params.set_trunk(1);
    params.set_log(0);
    params.set_address(ourAddress);
    HdlcSlot slot(params);
    TestSupport::StreamCapture lines(std::clog);
    {
        // Holding every free packet leaves none for the Ioctl. The slot is built before this, and
        // the block's end gives the packets back.
        std::vector<Packet> everything(Packet_allocator::free_count());
        for (Packet& p : everything)
            p.reserve_head(0);
        EXPECT_FALSE(slot.Ioctl(Packages({{0x01}, {0x02}})));
    }
    EXPECT_EQ(LGCP::ErrorCause::insufficientResources, slot.GetFailure());
    EXPECT_EQ(2u, slot.lost());
    EXPECT_EQ(0u, slot.queued());
}

TEST_F(HdlcSlotTest, LinkInfoEveryThreeSecondsAndOnDeactivate) {
    // Frozen before the create, so the slot's timer starts at a known time: reports fall at 3000
    // and 6000 ms, the deactivate at 6000 adds one ahead of its answer, and the next comes at
    // 9000.
    FrozenClock clock;
    ASSERT_EQ("success", Brief(Command(CreateCommand(Hdlc(1, 7)), 5).answer));
    clock.advance(2999);
    EXPECT_EQ(Lines{}, Pending(50));
    clock.advance(1);
    EXPECT_EQ((Lines{"5 hdlcLinkInfo"}), Next(1));
    clock.advance(3000);
    EXPECT_EQ((Lines{"5 hdlcLinkInfo"}), Next(1));

    Reply const reply = Command(CommandOf(C::deactivate::id_), 5);
    std::vector<std::string> got = Say(reply.before);
    got.push_back(Say(reply.answer));
    EXPECT_EQ((Lines{"5 hdlcLinkInfo", "success"}), got);
    clock.advance(2999);
    EXPECT_EQ(Lines{}, Pending(50)) << "the deactivate re-armed the timer";
    clock.advance(1);
    EXPECT_EQ((Lines{"5 hdlcLinkInfo"}), Next(1));
}

TEST_F(HdlcSlotTest, AddressOutsideSixteenBitsRefusesTheCreate) {
    // Cut to 16 bits these would pass as 65535, 0 and 0x2345; they must be refused, not shortened.
    for (int const address : {-1, 65536, 0x12345})
        EXPECT_EQ((Lines{"error " + std::to_string(insufficient)}),
                  Brief(Create(5, Hdlc(1, address))))
            << address;
    EXPECT_EQ((Lines{"success"}), Brief(Create(5, Hdlc(1, 65535))));
    EXPECT_EQ((Lines{"success"}), Brief(Create(6, Hdlc(1, 0))));
    EXPECT_EQ((Lines{"success"}), Brief(Create(7, Hdlc(std::numeric_limits<int>::min(), 1))))
        << "any trunk number is only a label";
}

TEST_F(HdlcSlotTest, JoinsPlaceTheChannelOnTheTimeslot) {
    ASSERT_EQ(3u, Create(1, Trunk(0, 16)).size());
    ASSERT_EQ((Lines{"success"}), Brief(Create(5, Hdlc(1, 7))));
    EXPECT_EQ("success", Brief(ConnectSlots(1, 5).answer));
    ASSERT_EQ(1u, Asked("MCC_ALLOCATE").size());
    EXPECT_EQ(0, Asked("MCC_ALLOCATE").back().record<board::mcc_allocate>().type);
    int const first = LastChannel();
    EXPECT_EQ(16, Slot()->channel().params().tdm);
    EXPECT_EQ(1, Slot()->channel().params().mode);
    // A single join already connects both directions, since the channel is started on the timeslot
    // itself.
    EXPECT_EQ(16, DrivenBy(first));
    EXPECT_EQ(first, DrivenBy(16));

    // The second direction starts the channel once more, in place of the first.
    EXPECT_EQ("success", Brief(ConnectSlots(5, 1).answer));
    EXPECT_EQ(2u, Asked("MCC_ALLOCATE").size());
    EXPECT_EQ(1u, mcc().channels().size());
    // The number is read afresh because the restarted channel need not have the one kept in first.
    EXPECT_EQ(LastChannel(), DrivenBy(16));

    EXPECT_EQ((Lines{"success"}), Said(1, CommandOf(C::disconnect::id_)));
    EXPECT_FALSE(Slot()->channel().is_open()) << "a disconnect releases the channel";
    EXPECT_TRUE(mcc().channels().empty());
}

TEST_F(HdlcSlotTest, ActivateBeforeAnyJoinAllocatesAndSucceeds) {
    ASSERT_EQ((Lines{"success"}), Brief(Create(5, Hdlc(1, 7))));
    EXPECT_EQ((Lines{"success"}), Said(5, CommandOf(C::activate::id_)));
    EXPECT_EQ(1u, mcc().channels().size());
    // A tdm of -1 means that no timeslot has been given by a join.
    EXPECT_EQ(-1, Slot()->channel().params().tdm);
}

TEST_F(HdlcSlotTest, AChannelThatCannotStartIsReportedDeactivated) {
    ASSERT_EQ((Lines{"success"}), Brief(Create(5, Hdlc(1, 7))));
    mcc().failRequest(board::MCC_ALLOCATE, ENOSPC);
    // The failed start does not fail the command: it is told by a signal ahead of a successful
    // answer.
    EXPECT_EQ((Lines{"5 deactivated", "success"}), Said(5, CommandOf(C::activate::id_)));
}

TEST_F(HdlcSlotTest, OnlyPackagesAreTaken) {
    ASSERT_EQ((Lines{"success"}), Brief(Create(5, Hdlc(1, 7))));
    EXPECT_EQ((Lines{"error " + std::to_string(unsupported)}), Said(5, CommandOf(C::ioctl::id_)));
    EXPECT_EQ((Lines{"error " + std::to_string(unsupported)}), Said(5, UserData({0x01})));
}

TEST_F(HdlcSlotTest, TraceLinesNameTheSlot) {
    // This switch is global, so it is put back at the end to keep trace lines out of later tests.
    traces.signalling.hdlc = true;
    TestSupport::StreamCapture lines(std::clog);
    ASSERT_EQ((Lines{"success"}), Brief(Create(5, Hdlc(3, 9))));
    EXPECT_EQ(1u, Count(Logged(lines), "\n\nHdlcSlotFactory.INewSlot\n\n\n"));
    EXPECT_EQ(1u, Count(Logged(lines), "HdlcSlot[2/*]: trunk=2, address=9\n"));
    EXPECT_EQ((Lines{"success"}), Said(5, CommandOf(C::activate::id_)));
    EXPECT_EQ(1u, Count(Logged(lines), "HdlcSlot[2/*]: Try to activate HDCL, params.tdm = -1\n"));
    EXPECT_EQ(1u, Count(Logged(lines), "HdlcSlot[2/*]: HDLC activated successfully\n"));
    traces.signalling.hdlc = false;
}

} // namespace
