/*
 * Tests the MCC slot, which allocates a channel on the MCC device and passes user data between
 * that channel and the controller. A test creates a slot, takes its channel with LastChannel and
 * attaches a socket as the far end; frames sent there come back as userData signals, and userData
 * commands can be read from it. The simulated device also injects faults: full channels, failing
 * opens and writes, hang-ups. Tests of the back-off after a channel's end freeze the clock and
 * advance it by hand, so they gather messages with the Wait family, which measures real time.
 */
#include "LinkSlots.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>

namespace {

LGCP::CreateParams Mcc(LGCP::MccType::NamedNumber type, LGCP::MccMode::NamedNumber mode) {
    LGCP::CreateParams params;
    auto& mcc = params.select_mcc();
    mcc.set_type(type);
    mcc.set_mode(mode);
    return params;
}

class MccSlotTest : public LinkSlotTest {
protected:
    // Reads two messages in order: the answer to the command, then a signal with the resource
    // report. A missing report is recorded with ADD_FAILURE and an empty Resources returned, since
    // the fatal ASSERT macros cannot be used in a function that returns a value.
    LGCP::Resources Query() {
        controller->Send(TestSupport::MakeCommand(CommandOf(C::query::id_), 1));
        std::optional<LGCP::Message> const answer = controller->ReceiveAnswer();
        EXPECT_TRUE(answer && TestSupport::IsSuccess(*answer));
        std::optional<LGCP::Message> const report = controller->ReceiveSignal();
        if (!report || !SignalOf(*report).query_isSelected()) {
            ADD_FAILURE() << "no resource report";
            return LGCP::Resources();
        }
        return SignalOf(*report).get_query();
    }
};

struct AllocationCase {
    LGCP::MccType::NamedNumber type;
    LGCP::MccMode::NamedNumber mode;
    // The type number expected in the MCC_ALLOCATE request.
    int allocated;
};

// In standard mode the type decides the number: data 0, bri 1, transparent 2. In ss7 mode the
// result is 3 for both data and transparent, so there the mode outweighs the type.
TEST_F(MccSlotTest, AllocatesTheChannelTypeOfItsParameters) {
    AllocationCase const cases[] = {
        {LGCP::MccType::data, LGCP::MccMode::standard, 0},
        {LGCP::MccType::bri, LGCP::MccMode::standard, 1},
        {LGCP::MccType::transparent, LGCP::MccMode::standard, 2},
        {LGCP::MccType::data, LGCP::MccMode::ss7, 3},
        {LGCP::MccType::transparent, LGCP::MccMode::ss7, 3},
    };
    unsigned int slot = 1;
    for (AllocationCase const& c : cases) {
        // A fresh capture for each case, so that the log compared holds just this create's
        // allocation line.
        TestSupport::StreamCapture lines(std::clog);
        EXPECT_EQ((Lines{"success"}), Brief(Create(slot, Mcc(c.type, c.mode)))) << c.allocated;
        EXPECT_EQ("mcc: MCC_ALLOCATE type=" + std::to_string(c.allocated) + "\n", Logged(lines));
        // The request list grows with each create, so the last entry belongs to the slot just
        // made.
        board::mcc_allocate const params =
            Asked("MCC_ALLOCATE").back().record<board::mcc_allocate>();
        EXPECT_EQ(c.allocated, params.type);
        EXPECT_EQ(512, params.rx_size);
        EXPECT_EQ(1, params.rx_threshold);
        EXPECT_EQ(1, params.tx_threshold);
        ++slot;
    }
    // None of the slots is destroyed in the loop, so all five channels are still allocated.
    EXPECT_EQ(5u, mcc().channels().size());
}

TEST_F(MccSlotTest, CarriesUserDataBothWaysFrameByFrame) {
    ASSERT_EQ((Lines{"success"}), Brief(Create(3, Mcc(LGCP::MccType::data, LGCP::MccMode::ss7))));
    int const channel = LastChannel();
    int const far = mcc().attach(channel);
    ASSERT_GE(far, 0);

    // Frames waiting together become one signal each, in order.
    for (Bytes const& frame : {Bytes{0x01}, Bytes{0x02, 0x03}, Bytes(1024, 0x44)})
        ASSERT_EQ(static_cast<ssize_t>(frame.size()), ::send(far, frame.data(), frame.size(), 0));
    // Three frames are already queued, and each must arrive as a signal of its own: no merging of
    // the short ones and no splitting of the 1024-byte one.
    std::vector<LGCP::Message> got;
    ASSERT_TRUE(Gather(got, [&] { return got.size() >= 3; }));
    EXPECT_EQ("3 userData 01", Say(got[0]));
    EXPECT_EQ("3 userData 02 03", Say(got[1]));
    // Compared as raw bytes, because the text from Say would run to 1024 hex pairs.
    EXPECT_EQ(std::vector<char>(1024, 0x44), SignalOf(got[2]).get_userData());

    // Said also collects signals that follow the answer, so a lone "success" shows that the data
    // is not echoed to the controller.
    EXPECT_EQ((Lines{"success"}), Said(3, UserData({0x0A, 0x0B})));
    std::uint8_t buffer[64];
    // No waiting is needed, as the slot has written the frame by the time it answers. The buffer
    // is larger than the frame, so a result of 2 is the frame's full length.
    ASSERT_EQ(2, ::recv(far, buffer, sizeof buffer, MSG_DONTWAIT));
    EXPECT_EQ((Bytes{0x0A, 0x0B}), Bytes(buffer, buffer + 2));
    ::close(far);
}

// Counts the passes of the event loop: each pass asks every plugin once when it next needs
// the loop.
struct LoopPasses : TimerPoolPlugin {
    // Hooks into the timer pool on construction, so counting starts at once. A test that needs a
    // new count makes a new object.
    LoopPasses() { timerHook(); }
    int timerPoll() override {
        ++count;
        // Asks for no wake-up, so the counter does not add passes to those it counts.
        return -1;
    }
    unsigned int count = 0;
};

// How the channel ends after the far end's last frame: every read after that frame finds 0
// bytes, or the driver reports only its hang-up or an error, with nothing to read.
struct EndCase {
    char const* name;
    // SHUT_WR: it still reads; SHUT_RDWR: it hangs up, which poll reports whatever the mask.
    // Done before the frame is read.
    std::optional<int> shut;
    // POLLHUP or POLLERR alone from the driver, once the frame is read.
    short reports;
    // The simulated board takes a hung-up channel for one given back: it no longer sees the
    // reads, and the far end takes no writes; the loop's passes still show a busy loop.
    bool held;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures
// instead of its raw bytes.
void PrintTo(EndCase const& c, std::ostream* out) {
    *out << c.name;
}

class MccChannelAtItsEnd : public MccSlotTest, public testing::WithParamInterface<EndCase> {};

// Once the end is met, the slot must stop watching the channel for endBackoffMs, or poll would
// report it at once on every pass and the loop would spin. The test runs one second inside the
// back-off and one after it. With waits of 10 ms, a second takes about 100 passes, so the limit of
// 300 leaves room for other wake-ups while a spinning loop would go far beyond it.
TEST_P(MccChannelAtItsEnd, DoesNotHoldTheLoop) {
    ASSERT_EQ((Lines{"success"}),
              Brief(Create(3, Mcc(LGCP::MccType::data, LGCP::MccMode::standard))));
    int const channel = LastChannel();
    int const far = mcc().attach(channel);
    ASSERT_GE(far, 0);
    Bytes const frame{0x01, 0x02};
    ASSERT_EQ(2, ::send(far, frame.data(), frame.size(), 0));
    if (GetParam().shut)
        ::shutdown(far, *GetParam().shut);
    std::vector<LGCP::Message> got;
    ASSERT_TRUE(Gather(got, [&] { return !got.empty(); }));
    // The frame still arrives although the far end may have shut down before it was read, so an
    // end must not discard data already queued.
    EXPECT_EQ("3 userData 01 02", Say(got[0]));
    // Zero in the cases that use shutdown, which have already brought about their end above.
    if (GetParam().reports) {
        ASSERT_TRUE(mcc().reportOnly(channel, GetParam().reports));
        run_for(100); // the slot meets the end on the running clock
    }

    // A second of the loop with its clock still: only the test's own 10 ms waits wake it.
    FrozenClock clock;
    // Baseline for the read counts below. The clock stands still from here, so the back-off cannot
    // run out until the test advances it.
    std::size_t const reads = mcc().reads();
    {
        LoopPasses passes;
        run_for(1000);
        EXPECT_EQ(0u, mcc().reads() - reads) << "no read during the back-off";
        EXPECT_LT(passes.count, 300u) << "the loop waits in poll";
    }
    // Moves the clock to where the back-off has run out. It then stands still again, so a second
    // back-off begun by the next read cannot end within this run.
    clock.advance(MccSlot::endBackoffMs);
    LoopPasses passes;
    run_for(1000);
    EXPECT_LT(passes.count, 300u);

    if (GetParam().held) {
        // Exactly one read: none would mean the channel was forgotten for good, and more would
        // mean the slot did not back off again on finding the end still there.
        EXPECT_EQ(1u, mcc().reads() - reads) << "watched again after the back-off, once";
        // The far end stopped only its sending, so the other direction must go on working after
        // the slot has met the end of its reads.
        EXPECT_EQ("success", Brief(Command(UserData({0x05}), 3).answer));
        std::uint8_t buffer[8];
        EXPECT_EQ(1, ::recv(far, buffer, sizeof buffer, MSG_DONTWAIT)) << "still open for writes";
    }
    ::close(far);
}

INSTANTIATE_TEST_SUITE_P(Ends, MccChannelAtItsEnd,
                         testing::Values(EndCase{"FarEndStopsSending", SHUT_WR, 0, true},
                                         EndCase{"FarEndHangsUp", SHUT_RDWR, 0, false},
                                         EndCase{"DriverReportsHangUpAlone", {}, POLLHUP, false},
                                         EndCase{"DriverReportsErrorAlone", {}, POLLERR, false}),
                         [](testing::TestParamInfo<EndCase> const& info) {
                             // The names become part of the test names, which is why they are
                             // plain letters without spaces.
                             return info.param.name;
                         });

// An empty frame reads as 0 bytes, just like a channel's end, so the slot backs off there too. The
// frame queued behind it must be delayed, not lost.
TEST_F(MccSlotTest, FramesAfterAnEmptyOneComeAfterTheBackOff) {
    ASSERT_EQ((Lines{"success"}),
              Brief(Create(3, Mcc(LGCP::MccType::data, LGCP::MccMode::standard))));
    int const far = mcc().attach(LastChannel());
    ASSERT_GE(far, 0);
    // Frozen before the frames are sent, so the back-off starts at a known time and its length can
    // be checked to the millisecond.
    FrozenClock clock;
    for (Bytes const& frame : {Bytes{0x01}, Bytes{}, Bytes{0x02}})
        ASSERT_EQ(static_cast<ssize_t>(frame.size()), ::send(far, frame.data(), frame.size(), 0));
    // Next also collects what closely follows the first message, so this fails if the frame 0x02
    // comes too early.
    EXPECT_EQ((Lines{"3 userData 01"}), Next(1));
    EXPECT_EQ(Lines{}, Pending(300));
    // One millisecond short of the back-off there is still nothing; the last millisecond, added
    // below, releases the frame.
    clock.advance(MccSlot::endBackoffMs - 1);
    EXPECT_EQ(Lines{}, Pending(100));
    clock.advance(1);
    EXPECT_EQ((Lines{"3 userData 02"}), Next(1));
    ::close(far);
}

// Shrinks the send buffer of every unix stream socket of the process: on the simulated board
// those are the transparent channels, so a large write takes only part.
void ShrinkStreamBuffers() {
    // Lists all open descriptors of the process, including files and the directory being read. For
    // those that are not sockets getsockopt fails and they are skipped.
    for (auto const& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        int const fd = std::stoi(entry.path().filename().string());
        int domain = 0;
        int type = 0;
        socklen_t size = sizeof domain;
        if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &size) != 0 || domain != AF_UNIX)
            continue;
        // getsockopt overwrites the size with the length it returned, so it is set again before
        // the next call.
        size = sizeof type;
        if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM)
            continue;
        // Linux doubles the value given for SO_SNDBUF, which makes about 8 KB, still well below
        // the 16000 bytes of the partial write.
        int const small = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    }
}

struct WriteFailureCase {
    char const* name;
    LGCP::MccType::NamedNumber type;
    // Sets up the fault once the slot exists, since a case may need the number of its channel.
    std::function<void(int channel)> fail;
    std::size_t size;
    int cause;
    // The log text expected right after the two-digit slot number, as in "03:MCC: user data write
    // fail: ".
    char const* line;
};

// A full channel is answered with insufficient, while a write error and a write that takes only
// part are answered with internal. A partial write must not pass for success, as the rest of the
// data has not gone out.
TEST_F(MccSlotTest, UserDataTheChannelRefusesIsAnError) {
    WriteFailureCase const cases[] = {
        {"full", LGCP::MccType::data, [](int channel) { mcc().setFull(channel, true); }, 1,
         insufficient, ":MCC: user data write fail: "},
        {"failing", LGCP::MccType::data, [](int) { mcc().failWrite(EIO); }, 1,
         LGCP::ErrorCause::internal, ":MCC: user data write fail: "},
        {"partial", LGCP::MccType::transparent, [](int) { ShrinkStreamBuffers(); }, 16000,
         LGCP::ErrorCause::internal, ":MCC: user data write took "},
    };
    unsigned int slot = 3;
    for (WriteFailureCase const& c : cases) {
        ASSERT_EQ((Lines{"success"}), Brief(Create(slot, Mcc(c.type, LGCP::MccMode::standard))));
        c.fail(LastChannel());
        EXPECT_EQ((Lines{"error " + std::to_string(c.cause)}),
                  Said(slot, UserData(Bytes(c.size, 0x55))))
            << c.name;
        EXPECT_NE(std::string::npos, errors.str().find("0" + std::to_string(slot) + c.line))
            << c.name;
        // Clears the write error set by the "failing" case, so that the next case meets just its
        // own fault. The full state was set for one channel, and each case has a channel of its
        // own.
        mcc().failWrite(0);
        ++slot;
    }
}

TEST_F(MccSlotTest, SlotCommandsAreUnsupported) {
    ASSERT_EQ((Lines{"success"}),
              Brief(Create(3, Mcc(LGCP::MccType::bri, LGCP::MccMode::standard))));
    // The braces turn the ids into plain ints, so the list has a single element type.
    for (int const command : {int{C::activate::id_}, int{C::deactivate::id_}, int{C::ioctl::id_}})
        EXPECT_EQ((Lines{"error " + std::to_string(unsupported)}), Said(3, CommandOf(command)))
            << command;
}

// Covers two points of failure: the first create opens the device but finds no free data channel,
// the second cannot open the device at all, although bri channels are free. Both give the same
// cause and differ in the log line.
TEST_F(MccSlotTest, RefusedCreatesLeaveNoChannel) {
    mcc().setResources({0, 4, 4, 0});
    EXPECT_EQ((Lines{"error " + std::to_string(insufficient)}),
              Brief(Create(3, Mcc(LGCP::MccType::data, LGCP::MccMode::standard))));
    EXPECT_NE(std::string::npos, errors.str().find("mcc: MCC_ALLOCATE fail: "));
    mcc().failOpen(ENOENT);
    EXPECT_EQ((Lines{"error " + std::to_string(insufficient)}),
              Brief(Create(4, Mcc(LGCP::MccType::bri, LGCP::MccMode::standard))));
    EXPECT_NE(std::string::npos, errors.str().find("mcc: fail to open MCC device: "));
    EXPECT_TRUE(mcc().channels().empty());
}

TEST_F(MccSlotTest, QueryReportsTheFreeChannels) {
    // The first three counts are data, bri and transparent. The transparent slot created next
    // takes one of the 2, so the report shows 1 and leaves the others as they were.
    mcc().setResources({6, 4, 2, 9});
    ASSERT_EQ((Lines{"success"}),
              Brief(Create(3, Mcc(LGCP::MccType::transparent, LGCP::MccMode::standard))));
    LGCP::Resources const resources = Query();
    EXPECT_EQ(6, resources.get_mcc_data().getValue());
    EXPECT_EQ(4, resources.get_mcc_bri().getValue());
    EXPECT_EQ(1, resources.get_mcc_trans().getValue());

    // Without the device the counts are 0.
    mcc().failOpen(ENOENT);
    // Query itself still expects a success answer here: a device that cannot be opened shows as
    // zero counts, not as a failed command.
    LGCP::Resources const none = Query();
    EXPECT_EQ(0, none.get_mcc_data().getValue());
    EXPECT_EQ(0, none.get_mcc_trans().getValue());
}

TEST_F(MccSlotTest, DestroyGivesTheChannelBack) {
    ASSERT_EQ((Lines{"success"}),
              Brief(Create(3, Mcc(LGCP::MccType::data, LGCP::MccMode::standard))));
    // Checked before the destroy, so that the empty list afterwards is the work of the destroy.
    ASSERT_EQ(1u, mcc().channels().size());
    EXPECT_EQ((Lines{"success"}), Said(3, CommandOf(C::destroy::id_)));
    EXPECT_TRUE(mcc().channels().empty());
}

} // namespace
