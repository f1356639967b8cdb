// Voice players and recorders on the simulated board's transparent MCC channels, with hosts on
// loopback and phrase files in the test's own voice directory.
#include "SlotTypes.h"

#include "slots/PlaySlotFile.h"
#include "slots/RecordSlot.h"
#include "slots/VoiceSlot.h"

#include <gmock/gmock.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

namespace {

using Lines = std::vector<std::string>;
using Bytes = std::vector<unsigned char>;

// The step of 7 is odd, so the values repeat only after 256 bytes: Pattern(10, 3) runs 3, 10, 17
// and so on. A byte lost, doubled or swapped with its neighbour therefore breaks a comparison.
Bytes Pattern(std::size_t size, unsigned char seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>(seed + i * 7);
    return bytes;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (Bytes const& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TERM::HostAddress Address(std::string const& iaddr, int port) {
    TERM::HostAddress address;
    address.set_iaddr(iaddr);
    address.set_port(port);
    return address;
}

// A TCP host on loopback, served from the test while the event loop runs.
class LoopbackHost {
public:
    // A backlog of 0 with filled() makes the next caller wait unanswered.
    explicit LoopbackHost(int backlog = 4)
        : listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {
        // The port is left at 0, so bind picks a free one and getsockname reads it back into
        // address; without that step the port member would stay 0.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(0, ::bind(listener, reinterpret_cast<sockaddr*>(&address), length));
        EXPECT_EQ(0, ::listen(listener, backlog));
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~LoopbackHost() {
        Close();
        // The filler is -1 unless Fill() ran, so it is passed over here.
        for (int fd : {listener, filler})
            if (fd >= 0)
                ::close(fd);
    }

    TERM::HostAddress Where() const { return Address("127.0.0.1", port); }
    std::string Text() const { return "127.0.0.1:" + std::to_string(port); }

    // Takes the one place of a backlog of 0, so that the next caller waits.
    void Fill() {
        filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        // Connect returns once the kernel has completed the handshake, although nobody accepts
        // this caller; it then holds the queue's place until the host is destroyed.
        ASSERT_EQ(0, ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address));
    }
    // Takes the next caller, once; true while one is there.
    bool TryAccept() {
        // A caller already held is kept, so a wait can call this again and again without taking a
        // second one. The listener does not block, so an empty queue gives false at once. After
        // Close() the next call may take a new caller.
        if (peer < 0)
            peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        return peer >= 0;
    }
    // Collects what the caller sent; true once count bytes have come or the caller closed.
    bool TryRead(std::size_t count) {
        // A caller must have been accepted before: with peer at -1 recv fails with EBADF, which
        // would count as a close.
        unsigned char buffer[4096];
        while (received.size() < count) {
            ssize_t const n = ::recv(peer, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0) {
                // EAGAIN means nothing has come yet and leaves the flag alone. A result of 0 is an
                // orderly end, and another error, such as a reset, counts as closed too.
                closedByCaller = closedByCaller || n == 0 || errno != EAGAIN;
                break;
            }
            received.insert(received.end(), buffer, buffer + n);
        }
        // More than count bytes may have been gathered by now; the surplus stays in received.
        return received.size() >= count || closedByCaller;
    }
    void Send(Bytes const& bytes) {
        // The peer socket blocks and the test shares its thread with the event loop, so the bytes
        // must fit in the socket buffers; otherwise send would wait for a reader that cannot run.
        ASSERT_EQ(static_cast<ssize_t>(bytes.size()),
                  ::send(peer, bytes.data(), bytes.size(), MSG_NOSIGNAL));
    }
    // Ends the current connection and leaves the listener open, so the host can still be called
    // again afterwards.
    void Close() {
        if (peer >= 0)
            ::close(peer);
        peer = -1;
    }

    int listener;
    int filler = -1;
    int peer = -1;
    unsigned short port = 0;
    // Once set it stays set, also over Close() and a new caller.
    bool closedByCaller = false;
    // Bytes collected by TryRead and not yet taken out by VoiceTest::Read.
    Bytes received;
};

LGCP::CreateParams NetworkPlayer(TERM::HostAddress const& host, int id) {
    LGCP::CreateParams params;
    // The select calls give a reference into params, so the fields set through it are part of what
    // is returned.
    LGCP::PlayerParams_network& network = params.select_voice().select_player().select_network();
    network.set_host(host);
    network.set_id(id);
    return params;
}

// A repeat of 0 plays the list over and over until the slot is destroyed.
LGCP::CreateParams FilePlayer(std::vector<std::string> const& names, int repeat) {
    LGCP::CreateParams params;
    LGCP::PlayerParams_file& file = params.select_voice().select_player().select_file();
    for (std::string const& name : names)
        file.set_name().push_back(ASN1::IA5String(name));
    file.set_repeat(repeat);
    return params;
}

LGCP::CreateParams Recorder(TERM::HostAddress const& host) {
    LGCP::CreateParams params;
    params.select_voice().select_record(host);
    return params;
}

// The name is appended to the directory as it is, so a name such as sub/c needs its subdirectory
// to exist already. The stream is a temporary, so the file is written out and closed when the
// statement ends.
void Phrase(std::string const& name, Bytes const& bytes) {
    std::ofstream(std::string(PlaySlotFile::directory) + name, std::ios::binary)
        .write(reinterpret_cast<char const*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

class VoiceTest : public SlotTypeTest {
protected:
    void SetUp() override {
        // Some tests break a connection or channel that a slot still writes to; with the default
        // action the signal would end the whole test program.
        std::signal(SIGPIPE, SIG_IGN);
        // The timeout is static and one test lowers it to 100, so it is set anew before each test.
        VoiceSlot::connectTimeout = 5000;
        VoiceFactory::instance();
        SlotTypeTest::SetUp();
        // The trunk's 5 is the timeslot that the DrivenBy checks refer to later.
        ASSERT_EQ("success", Brief(Create(trunk, Trunk(0, 5))).front());
    }

    // The host's next caller, while the loop runs; false when none came within ms.
    static bool Accept(LoopbackHost& host, unsigned int ms = 5000) {
        return WaitFor([&] { return host.TryAccept(); }, ms);
    }
    // The next count bytes from the host's caller, fewer when it closed or ms passed.
    static Bytes Read(LoopbackHost& host, std::size_t count, unsigned int ms = 5000) {
        // The result of the wait is dropped on purpose, since a short read is a valid outcome. If
        // 10 bytes have come and 4 are asked for, 4 are returned and 6 remain for the next call.
        WaitFor([&] { return host.TryRead(count); }, ms);
        Bytes const got(host.received.begin(),
                        host.received.begin() +
                            static_cast<std::ptrdiff_t>(std::min(count, host.received.size())));
        host.received.erase(host.received.begin(), host.received.begin() + got.size());
        return got;
    }
    static constexpr unsigned int trunk = 1;
    // This slot number opens the expected signal lines, as in "2 transmitter active".
    static constexpr unsigned int voice = 2;
};

// --- factory ---

TEST_F(VoiceTest, EachKindAllocatesATransparentChannelWithItsOwnOpenModeAndThresholds) {
    LoopbackHost host;
    // Requests made before this point are dropped, so that the list below holds those of the two
    // creates.
    board::sim::Simulator::instance().clearRequests();
    Lines const created = Brief(Create(3, Recorder(host.Where())));
    ASSERT_EQ("success", created.at(0));
    ASSERT_EQ("success", Brief(Create(4, FilePlayer({"a"}, 1))).at(0));

    std::vector<board::sim::Request> const asked =
        board::sim::Simulator::instance().requests(board::sim::Mcc::node);
    // One entry for each open: its flags, then the fields of the allocation that follows it.
    // Filling seen.back() relies on the open coming before its MCC_ALLOCATE.
    std::vector<std::pair<unsigned long, std::vector<int>>> seen;
    for (board::sim::Request const& request : asked) {
        if (request.name == "open")
            seen.push_back({request.value, {}});
        else if (request.name == "MCC_ALLOCATE") {
            auto const a = request.record<board::mcc_allocate>();
            seen.back().second = {a.type, a.rx_size, a.reserved, a.rx_threshold, a.tx_threshold};
        }
    }
    ASSERT_EQ(2u, seen.size());
    // The recorder was created first. It reads from its channel and has the 5 as its receive
    // threshold; the player writes and has the 5 on the transmit side.
    EXPECT_EQ(static_cast<unsigned long>(O_RDONLY | O_NONBLOCK), seen[0].first);
    EXPECT_EQ((std::vector<int>{2, 1024, 0, 5, 0}), seen[0].second);
    EXPECT_EQ(static_cast<unsigned long>(O_WRONLY | O_NONBLOCK), seen[1].first);
    EXPECT_EQ((std::vector<int>{2, 1024, 0, 0, 5}), seen[1].second);
    EXPECT_EQ(2u, mcc().channels().size());
}

TEST_F(VoiceTest, AChannelThatCannotBeHadRefusesTheCreateWithOneLine) {
    LoopbackHost host;
    // A request of 0 makes the open itself fail with the given errno; another value makes that
    // ioctl fail.
    struct Case {
        int fail;
        unsigned long request;
        char const* line;
    };
    for (Case const& c :
         {Case{ENOENT, 0, "voice/mcc[0]: fail to open /dev/mcc/ctl device for reading: "},
          Case{ENOSPC, board::MCC_ALLOCATE, "voice/mcc[0]: MCC_ALLOCATE fail: "},
          Case{EIO, board::MCC_TIMESLOT, "voice/mcc[0]: MCC_TIMESLOT request failed."}}) {
        TestSupport::StreamCapture lines(std::cerr);
        if (c.request == 0)
            mcc().failOpen(c.fail);
        else
            mcc().failRequest(c.request, c.fail);
        EXPECT_EQ((Lines{"error " + std::to_string(insufficient)}),
                  Brief(Create(voice, Recorder(host.Where()))));
        // A position of 0 means that the output begins with the text, and the single newline shows
        // that no second line follows it.
        EXPECT_EQ(0u, lines.str().find(c.line)) << lines.str();
        EXPECT_EQ(1u, Count(lines.str(), "\n")) << lines.str();
        // Whichever step failed, no channel may be left allocated.
        EXPECT_TRUE(mcc().channels().empty());
        // Both failures are switched off after each case, or the next one would stop at the
        // earlier fault.
        mcc().failOpen(0);
        mcc().failRequest(c.request, 0);
    }
    // A player opens the device for writing, so the same failure must name the other direction.
    mcc().failOpen(ENOENT);
    TestSupport::StreamCapture lines(std::cerr);
    Brief(Create(voice, FilePlayer({"a"}, 1)));
    mcc().failOpen(0);
    EXPECT_EQ(0u, lines.str().find("voice/mcc[0]: fail to open /dev/mcc/ctl device for writing: "));
}

TEST_F(VoiceTest, TheResourceReportGetsNothingFromTheVoiceFactory) {
    LGCP::Resources resources;
    LGCP::Resources const before = resources;
    VoiceFactory::instance().Query(resources);
    EXPECT_EQ(before, resources);
}

TEST(VoiceText, HostAddressesAndHeaders) {
    EXPECT_EQ("10.1.2.3:4000", dhost2str(Address("10.1.2.3", 4000)));
    EXPECT_EQ("0.0.0.0:0", dhost2str(Address("0.0.0.0", 0)));
    std::ostringstream header;
    VoiceFactory::instance().PutHeader(header);
    // The log header is in lower case while GetName() begins with a capital; both spellings are
    // pinned.
    EXPECT_EQ("voice/mcc[0]: ", header.str());
    EXPECT_STREQ("Voice/mcc", VoiceFactory::instance().GetName());
}

// --- network player ---

TEST_F(VoiceTest, NetworkPlayerReportsStartThenEndWhenTheHostCloses) {
    LoopbackHost host;
    ASSERT_EQ("success", Brief(Create(voice, NetworkPlayer(host.Where(), 1))).at(0));
    std::string const channel = std::to_string(NewestChannel());
    EXPECT_EQ((Lines{"success", "2 transmitter active " + channel, "startPlaying"}),
              UpTo(Join(voice, trunk), "startPlaying"));
    // The slot named first in Join drives the second: here the voice channel feeds the trunk's
    // timeslot 5. Recorders are joined the other way round.
    EXPECT_EQ(NewestChannel(), DrivenBy(5));
    ASSERT_TRUE(Accept(host));
    // The identifier is read before the close, because closing a TCP socket with unread data sends
    // a reset in place of an orderly end, which could show up as a failed play.
    EXPECT_EQ(4u, Read(host, 4).size());
    host.Close();
    EXPECT_EQ((Lines{"2 transmitter inactive", "abort 0"}), Until("abort 0"));
    std::string const header = "player[" + channel + "]: ";
    EXPECT_NE(std::string::npos, log.str().find(header + "connected to " + host.Text() + "."));
    EXPECT_NE(std::string::npos,
              log.str().find(header + "connection to " + host.Text() + " closed."));
    EXPECT_EQ(std::string::npos, errors.str().find("play failed"));
    // Ended is final: a new listener only marks the transmit side active.
    EXPECT_EQ((Lines{"success", "2 transmitter active " + channel}), Join(voice, trunk));
    EXPECT_FALSE(Accept(host, 300));
}

TEST_F(VoiceTest, NetworkPlayerSendsItsIdentifierThenCopiesTheHostsBytesUnchanged) {
    LoopbackHost host;
    ASSERT_EQ("success", Brief(Create(voice, NetworkPlayer(host.Where(), 1))).at(0));
    int const channel = NewestChannel();
    Join(voice, trunk);
    ASSERT_TRUE(Accept(host));
    EXPECT_EQ((Bytes{0, 0, 0, 1}), Read(host, 4));
    Bytes const sound = Pattern(5000, 3);
    host.Send(sound);
    host.Close();
    EXPECT_THAT(Until("abort 0"), testing::Contains("abort 0"));
    // The host closes right after sending, so this also shows that the 5000 bytes under way are
    // not cut off by the close.
    EXPECT_EQ(sound, mcc().drain(channel));
    EXPECT_EQ(std::string::npos, errors.str().find("play failed"));
}

TEST_F(VoiceTest, NetworkPlayerIdentifierIsBigEndian) {
    LoopbackHost host;
    // As a 32-bit two's complement number -2 is FFFFFFFE; its one differing byte must arrive last.
    ASSERT_EQ("success", Brief(Create(voice, NetworkPlayer(host.Where(), -2))).at(0));
    Join(voice, trunk);
    ASSERT_TRUE(Accept(host));
    EXPECT_EQ((Bytes{0xFF, 0xFF, 0xFF, 0xFE}), Read(host, 4));
}

TEST_F(VoiceTest, NetworkPlayerGivesUpOnAHostThatDoesNotAnswer) {
    VoiceSlot::connectTimeout = 100;
    // With the one place taken, Linux leaves the player's connection attempt pending and does not
    // refuse it, so the 100 ms timeout is what ends it.
    LoopbackHost host(0);
    host.Fill();
    ASSERT_EQ("success", Brief(Create(voice, NetworkPlayer(host.Where(), 1))).at(0));
    std::string const channel = std::to_string(NewestChannel());
    // The attempt is still pending when the join is answered, so the transmit side goes active
    // first and inactive after the timeout.
    EXPECT_EQ(
        (Lines{"success", "2 transmitter active " + channel, "2 transmitter inactive", "abort 0"}),
        UpTo(Join(voice, trunk), "abort 0"));
    EXPECT_NE(std::string::npos,
              log.str().find("player[" + channel + "]: connection to " + host.Text() + " fail."));
    EXPECT_EQ(std::string::npos, log.str().find("connected to"));
}

TEST_F(VoiceTest, NetworkPlayerWithAnAddressThatCannotBeReachedEndsAtOnce) {
    // The name is not a dotted address, so the attempt fails within the join itself. The join
    // still answers success, unlike that of a file player with nothing to play, which answers
    // connectFail.
    ASSERT_EQ("success", Brief(Create(voice, NetworkPlayer(Address("no.such.host", 1), 1))).at(0));
    int const channel = NewestChannel();
    // The failure comes before the transmit side is marked active.
    EXPECT_EQ((Lines{"success", "abort 0", "2 transmitter active " + std::to_string(channel)}),
              Join(voice, trunk));
    EXPECT_NE(std::string::npos, log.str().find("connection to no.such.host:1 fail."));
}

TEST_F(VoiceTest, NetworkPlayerConnectsOnlyOnce) {
    LoopbackHost host;
    ASSERT_EQ("success", Brief(Create(voice, NetworkPlayer(host.Where(), 1))).at(0));
    EXPECT_THAT(UpTo(Join(voice, trunk), "startPlaying"), testing::Contains("startPlaying"));
    ASSERT_TRUE(Accept(host));
    // Taken away and joined again while it plays: no second connection.
    LGCP::Command disconnect;
    // The disconnect goes to the slot being driven, here the trunk, and leaves the player itself
    // in place.
    disconnect.select_disconnect();
    EXPECT_EQ("success", Brief(Command(disconnect, trunk).answer));
    EXPECT_EQ("success", Join(voice, trunk).at(0));
    // The listener is asked directly, because TryAccept would return true for the caller it
    // already holds.
    EXPECT_LT(::accept4(host.listener, nullptr, nullptr, SOCK_CLOEXEC), 0);
    // The play goes on to the end.
    EXPECT_EQ(4u, Read(host, 4).size());
    host.Send(Bytes{1, 2, 3});
    host.Close();
    EXPECT_THAT(Until("abort 0"), testing::Contains("abort 0"));
}

TEST_F(VoiceTest, NetworkPlayerWhoseChannelBreaksReportsPlayFailed) {
    LoopbackHost host;
    ASSERT_EQ("success", Brief(Create(voice, NetworkPlayer(host.Where(), 1))).at(0));
    int const channel = NewestChannel();
    EXPECT_THAT(UpTo(Join(voice, trunk), "startPlaying"), testing::Contains("startPlaying"));
    ASSERT_TRUE(Accept(host));
    // The far end of the channel goes away: the next write fails.
    int const far = mcc().attach(channel);
    ASSERT_GE(far, 0);
    ::shutdown(far, SHUT_RD);
    ::close(far);
    host.Send(Pattern(100, 1));
    // The signals are the same as after a normal end; the error line checked next is what tells a
    // broken channel from a host that closed.
    EXPECT_EQ((Lines{"2 transmitter inactive", "abort 0"}), Until("abort 0"));
    EXPECT_NE(std::string::npos, errors.str().find("play failed"));
}

TEST_F(VoiceTest, DestroyingAPlayingPlayerReportsNothingAndFreesTheChannel) {
    LoopbackHost host;
    ASSERT_EQ("success", Brief(Create(voice, NetworkPlayer(host.Where(), 1))).at(0));
    EXPECT_THAT(UpTo(Join(voice, trunk), "startPlaying"), testing::Contains("startPlaying"));
    ASSERT_TRUE(Accept(host));
    EXPECT_EQ("success", DestroySlot(voice));
    EXPECT_TRUE(controller->ExpectSilence(300));
    EXPECT_TRUE(mcc().channels().empty());
    // The player sends no more than its 4 identifier bytes, so asking for 100 keeps the read going
    // until the connection is closed or a second has passed.
    Read(host, 100, 1000);
    EXPECT_TRUE(host.closedByCaller);
}

// --- file player ---

class FilePlayerTest : public VoiceTest {
protected:
    void SetUp() override {
        VoiceTest::SetUp();
        Phrase("a", a);
        Phrase("b", b);
        ::mkdir("/usr/local/voice/sub", 0755);
        // The subdirectory has to be made first, since opening a file stream creates no
        // directories.
        Phrase("sub/c", c);
        ::mkdir("/usr/local/etc", 0755);
        // From the voice directory, ../etc/secret leads to this existing file. A player that
        // followed the name would play its contents, so the tests cannot pass merely because the
        // file is missing.
        std::ofstream("/usr/local/etc/secret") << "secret";
    }
    // Plays the list through the trunk; the signals up to the end, then what the channel got.
    std::pair<Lines, Bytes> Play(std::vector<std::string> const& names, int repeat) {
        // The slot stays in place after the play, so a caller must destroy it before playing
        // again. The check is an EXPECT because a gtest ASSERT cannot be used in a function that
        // returns a value.
        EXPECT_EQ("success", Brief(Create(voice, FilePlayer(names, repeat))).at(0));
        int const channel = NewestChannel();
        Lines const got = UpTo(Join(voice, trunk), "abort 0");
        return {got, mcc().drain(channel)};
    }

    // The seeds and lengths differ, so a phrase played twice, left out or out of order changes the
    // expected bytes.
    Bytes const a = Pattern(20000, 1);
    Bytes const b = Pattern(300, 2);
    Bytes const c = Pattern(10, 3);
};

TEST_F(FilePlayerTest, PlaysTheListTheGivenNumberOfTimesThenEnds) {
    auto const [signals, played] = Play({"a", "b"}, 2);
    std::string const channel = std::to_string(mcc().channels().back());
    // Unlike a network player, a file player gives no startPlaying between going active and
    // inactive.
    EXPECT_EQ(
        (Lines{"success", "2 transmitter active " + channel, "2 transmitter inactive", "abort 0"}),
        signals);
    // The list is repeated as a whole, not phrase by phrase: two rounds of 20000 and 300 bytes
    // make 40600.
    EXPECT_EQ(Concat({a, b, a, b}), played);
}

TEST_F(FilePlayerTest, MissingAndUnsafeNamesAreSkipped) {
    struct Case {
        std::vector<std::string> names;
        Bytes played;
    };
    // Besides plain missing names, the cases climb out of the directory at the start or in the
    // middle of the path, or begin with a slash. The last one shows that a subdirectory is
    // allowed.
    for (Case const& c : {Case{{"x", "b"}, b}, Case{{"../etc/secret", "b"}, b},
                          Case{{"a/../../etc/secret", "b"}, b}, Case{{"..", "", "b"}, b},
                          Case{{"/b"}, b}, Case{{"sub/c", "b"}, Concat({c, b})}}) {
        auto const [signals, played] = Play(c.names, 1);
        EXPECT_EQ("abort 0", signals.back()) << c.names.front();
        // The playable phrase b stands last in each list, so a bad name must not end the play
        // early.
        EXPECT_EQ(c.played, played) << c.names.front();
        EXPECT_EQ("success", DestroySlot(voice));
    }
    // Six names are skipped over these cases, but just four lines say "refused"; the missing x,
    // for one, is no refusal.
    EXPECT_EQ(4, Count(errors.str(), "refused"));
    EXPECT_NE(std::string::npos, errors.str().find("]: phrase \"a/../../etc/secret\" refused"));
}

TEST_F(FilePlayerTest, NothingToPlayFailsTheFirstConnectAndAbortsOnce) {
    // An empty list and a list without one playable name must behave alike.
    for (std::vector<std::string> const& names :
         {std::vector<std::string>{}, std::vector<std::string>{"x", "../etc/secret"}}) {
        ASSERT_EQ("success", Brief(Create(voice, FilePlayer(names, 1))).at(0));
        // The join is answered with an error, yet the abort signal still follows it, once.
        EXPECT_EQ((Lines{"error " + std::to_string(connectFail), "abort 0"}), Join(voice, trunk));
        EXPECT_TRUE(controller->ExpectSilence(300));
        EXPECT_EQ("success", DestroySlot(voice));
    }
}

TEST_F(FilePlayerTest, AFileThatTurnsUpLaterPlaysOnTheNextConnect) {
    ASSERT_EQ("success", Brief(Create(voice, FilePlayer({"late"}, 1))).at(0));
    std::string const channel = std::to_string(NewestChannel());
    EXPECT_EQ((Lines{"error " + std::to_string(connectFail), "abort 0"}), Join(voice, trunk));
    Phrase("late", c);
    // A failed first connect is not final: the same slot looks for its files again on the next
    // join. A network player that has ended does not start again.
    EXPECT_EQ(
        (Lines{"success", "2 transmitter active " + channel, "2 transmitter inactive", "abort 0"}),
        UpTo(Join(voice, trunk), "abort 0"));
    EXPECT_EQ(c, mcc().drain(NewestChannel()));
}

TEST_F(FilePlayerTest, RepeatZeroPlaysUntilDestroyed) {
    ASSERT_EQ("success", Brief(Create(voice, FilePlayer({"b"}, 0))).at(0));
    int const channel = NewestChannel();
    Join(voice, trunk);
    Bytes played;
    // Draining inside the wait makes room in the channel, so that the endless play can go on.
    WaitFor(
        [&] {
            Bytes const more = mcc().drain(channel);
            played.insert(played.end(), more.begin(), more.end());
            return played.size() >= 10 * b.size();
        },
        5000);
    ASSERT_GE(played.size(), 10 * b.size());
    // Ten rounds of 300 bytes are 3000, so the tenth copy begins at 2700 and must still match from
    // its first byte.
    EXPECT_TRUE(std::equal(b.begin(), b.end(), played.begin() + 9 * b.size()));
    EXPECT_EQ("success", DestroySlot(voice));
    EXPECT_TRUE(mcc().channels().empty());
}

TEST_F(FilePlayerTest, ACycleThatFindsNoFileAbortsOnceAndStalls) {
    Phrase("gone", c);
    ASSERT_EQ("success", Brief(Create(voice, FilePlayer({"gone"}, 0))).at(0));
    int const channel = NewestChannel();
    ASSERT_EQ("success", Join(voice, trunk).at(0));
    bool played = false;
    // Waiting for the first sound makes sure that the file was found at least once before it is
    // removed. The flag keeps its value, since a later drain may be empty.
    WaitFor([&] { return played = played || !mcc().drain(channel).empty(); }, 5000);
    ASSERT_TRUE(played);
    ::unlink("/usr/local/voice/gone");
    // The channel is kept drained, so that the cycle can end.
    Lines got;
    // At most 100 passes of 50 ms, about five seconds; Receive also runs the event loop, so the
    // player moves on between drains.
    for (int pass = 0; pass < 100 && got.empty(); ++pass) {
        mcc().drain(channel);
        if (auto message = controller->Receive(50))
            got.push_back(Brief(*message));
    }
    // The stall: abort, but the transmit side stays active and nothing more comes.
    EXPECT_EQ((Lines{"abort 0"}), got);
    EXPECT_TRUE(controller->ExpectSilence(300));
    EXPECT_TRUE(mcc().drain(channel).empty());
}

// --- recorder ---

TEST_F(VoiceTest, RecorderReportsItsReceiveSideRightAfterTheCreate) {
    LoopbackHost host;
    Lines const created = Brief(Create(voice, Recorder(host.Where())));
    // The receive side is reported without a join, whereas a player's transmit side goes active
    // when it is joined.
    EXPECT_EQ((Lines{"success", "2 receiver active " + std::to_string(NewestChannel())}), created);
}

TEST_F(VoiceTest, RecorderCopiesTheChannelToTheHostUnchanged) {
    LoopbackHost host;
    ASSERT_EQ("success", Brief(Create(voice, Recorder(host.Where()))).at(0));
    int const channel = NewestChannel();
    EXPECT_EQ("success", Join(trunk, voice).at(0));
    EXPECT_EQ(5, DrivenBy(channel));
    ASSERT_TRUE(Accept(host));
    Bytes const sound = Pattern(3000, 9);
    // Three pieces of 1000 bytes go in, and the host must see one stream of 3000 without gaps or
    // additions.
    for (std::size_t at = 0; at < sound.size(); at += 1000)
        ASSERT_TRUE(mcc().receive(channel, Bytes(sound.begin() + at, sound.begin() + at + 1000)));
    EXPECT_EQ(sound, Read(host, sound.size()));
    EXPECT_NE(std::string::npos, log.str().find("recorder[" + std::to_string(channel) +
                                                "]: connected to " + host.Text() + "."));
    // The channel's data ends: the recording stops at the user's request.
    int const far = mcc().attach(channel);
    ::shutdown(far, SHUT_WR);
    ::close(far);
    // The shutdown makes the recorder read the end of its data, which is cause 2. A refused host
    // gives 0 and a host that closes gives 1.
    EXPECT_EQ((Lines{"stopRecording 2"}), Until("stopRecording 2"));
    EXPECT_NE(std::string::npos, log.str().find("connection to " + host.Text() + " closed."));
}

TEST_F(VoiceTest, RecorderReportsARefusedHostAsConnectionFail) {
    // No one listens on this free port, so loopback refuses the connection at once and no timeout
    // is needed.
    TERM::HostAddress const refusing = Address("127.0.0.1", TestSupport::FreePort());
    ASSERT_EQ("success", Brief(Create(voice, Recorder(refusing))).at(0));
    Lines const got = UpTo(Join(trunk, voice), "stopRecording 0");
    EXPECT_EQ("success", got.front());
    // The failure must be reported once; other lines may stand between the answer and this signal,
    // so the full order is not checked.
    EXPECT_EQ(1, std::count(got.begin(), got.end(), "stopRecording 0"));
    EXPECT_NE(std::string::npos,
              log.str().find("]: connection to " + dhost2str(refusing) + " fail."));
    EXPECT_EQ(std::string::npos, log.str().find("connected to"));
}

TEST_F(VoiceTest, RecorderReportsAHostThatClosesAsConnectionAborted) {
    LoopbackHost host;
    ASSERT_EQ("success", Brief(Create(voice, Recorder(host.Where()))).at(0));
    int const channel = NewestChannel();
    Join(trunk, voice);
    ASSERT_TRUE(Accept(host));
    host.Close();
    // The next writes meet the closed connection.
    for (int i = 0; i < 3; ++i) {
        // On TCP the first write after the far end closed can still succeed; the reset it provokes
        // makes a later one fail. Hence several writes, with time between them.
        mcc().receive(channel, Pattern(100, 1));
        // This is used to run the loop for 50 ms. A stopRecording signal that comes meanwhile does
        // not end the wait and stays in the inbox for Until.
        controller->ExpectNoAnswer(50);
    }
    EXPECT_THAT(Until("stopRecording 1"), testing::Contains("stopRecording 1"));
    EXPECT_NE(std::string::npos,
              errors.str().find("recorder[" + std::to_string(channel) + "]: record aborted"));
    // A new source starts a new connection, also after a stop.
    LGCP::Command disconnect;
    disconnect.select_disconnect();
    EXPECT_EQ("success", Brief(Command(disconnect, voice).answer));
    EXPECT_EQ("success", Join(trunk, voice).at(0));
    // Close() has set peer back to -1, so this takes a second caller and not the old one.
    EXPECT_TRUE(Accept(host));
}

TEST_F(VoiceTest, DestroyingARecorderReportsNothing) {
    LoopbackHost host;
    ASSERT_EQ("success", Brief(Create(voice, Recorder(host.Where()))).at(0));
    Join(trunk, voice);
    ASSERT_TRUE(Accept(host));
    EXPECT_EQ("success", DestroySlot(voice));
    EXPECT_TRUE(controller->ExpectSilence(300));
    EXPECT_TRUE(mcc().channels().empty());
    // No sound was put on the channel, so this wait ends with the recorder's close or after a
    // second.
    Read(host, 1, 1000);
    EXPECT_TRUE(host.closedByCaller);
}

} // namespace
