/*
 * Runs the real loop with its watchdog and checks what arrives at the device path. In the first
 * test a FIFO stands there, and a thread notes each word with its time of arrival while the loop
 * runs in the test's own thread. In the second the device is absent or refuses to be written, and
 * the loop must log that and still serve its timers. Both use real time, so the intervals are
 * compared with tolerances.
 */
#include "core/Multiplexer.h"
#include "core/Timer.h"

#include "LoopHelpers.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr char const* device = "/dev/misc/gw-wd";

struct Idle {
    void OnTimer() {}
    Timer timer;
};

struct Stopper {
    void Stop() { multiplexer.terminate(); }
    Timer timer;
};

using Clock = std::chrono::steady_clock;
using Words = std::vector<std::pair<std::string, double>>; // word, ms after the start

// Reads the watchdog words from a FIFO on a thread of its own, with the time each arrived.
class FifoReader {
public:
    FifoReader() {
        ::mkdir("/dev/misc", 0755);
        ::mkfifo(device, 0600);
        // The read end has to be open before the loop opens the FIFO for writing, which would
        // otherwise block or fail for want of a reader. O_NONBLOCK lets this open return although
        // there is no writer yet.
        fd_ = Fd(::open(device, O_RDONLY | O_NONBLOCK));
        // SIGALRM must reach the loop's poll, not this thread.
        sigset_t alarm, saved;
        // A thread inherits the signal mask of its creator, so the signal is blocked just while
        // the thread is created and the old mask is restored afterwards.
        sigemptyset(&alarm);
        sigaddset(&alarm, SIGALRM);
        ::pthread_sigmask(SIG_BLOCK, &alarm, &saved);
        thread_ = std::thread([this] { read(); });
        ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    }
    // The thread uses fd_ and words_, so it must have ended before they are destroyed. After
    // words() it is no longer joinable.
    ~FifoReader() {
        if (thread_.joinable())
            thread_.join();
    }
    // Waits until the thread has ended, so words_ is not read while it is being written. Call it
    // once only: a second join would throw.
    Words words() {
        thread_.join();
        return words_;
    }

private:
    void read() {
        std::string pending;
        // The limit of five seconds and the short polls let the thread end even if STOP never
        // comes.
        while (Clock::now() - start_ < std::chrono::seconds(5)) {
            pollfd entry{fd_.lowlevel_fd(), POLLIN, 0};
            if (::poll(&entry, 1, 100) <= 0 || !(entry.revents & POLLIN))
                continue;
            char buffer[64];
            const auto n = ::read(fd_.lowlevel_fd(), buffer, sizeof buffer);
            if (n <= 0)
                continue;
            const double at =
                std::chrono::duration<double, std::milli>(Clock::now() - start_).count();
            pending.append(buffer, static_cast<std::size_t>(n));
            for (std::size_t length; !pending.empty(); pending.erase(0, length)) {
                // The words follow each other without separators: START has five letters, PING and
                // STOP have four. "STARTPI" yields START and keeps "PI" for the next read. Words
                // from one read share one time.
                length = pending.compare(0, 5, "START") == 0 ? 5 : 4;
                if (pending.size() < length)
                    break;
                words_.emplace_back(pending.substr(0, length), at);
                if (words_.back().first == "STOP")
                    return;
            }
        }
    }

    Clock::time_point start_ = Clock::now();
    Fd fd_;
    Words words_;
    std::thread thread_;
};

TEST(Watchdog, StartedPingedAboutOnceASecondAndStopped) {
    FifoReader reader;
    Idle idle;
    // Due after 100 s, far beyond the run of 2.2 s, so the waits get their length from the loop's
    // cap and not from this timer.
    idle.timer.set(100000, &Idle::OnTimer, &idle);
    {
        LoopDeadline deadline(2200);
        multiplexer.run(true, true);
    }
    const Words words = reader.words();
    ASSERT_GE(words.size(), 4u);
    EXPECT_EQ("START", words.front().first);
    EXPECT_EQ("STOP", words.back().first);
    // Every wait is capped at one second, and a ping follows each wait of a second.
    EXPECT_NEAR(1000.0, words[1].second - words[0].second, 250.0);
    // Covers the words between START and STOP. The first interval is checked above, so spacing is
    // compared from the second ping on.
    for (std::size_t i = 1; i + 1 < words.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ("PING", words[i].first);
        if (i > 1) {
            EXPECT_GE(words[i].second - words[i - 1].second, 150.0);
            EXPECT_LE(words[i].second - words[i - 1].second, 1500.0);
        }
    }
    EXPECT_NEAR(2200.0, words.back().second - words.front().second, 300.0);
}

TEST(Watchdog, LoopRunsWithoutADeviceThatCannotBeUsed) {
    struct Case {
        char const* target; // what stands at the device path, or null
        char const* log;
    };
    // Nothing at the path makes the open fail. /dev/full can be opened but answers writes with "no
    // space left", which reaches the failure after the open.
    const Case cases[] = {
        {nullptr, "Mux: fail to open watchdog: No such file or directory\n"},
        {"/dev/full", "Mux: fail to activate watchdog: No space left on device\n"},
    };
    ::mkdir("/dev/misc", 0755);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.log);
        ::unlink(device);
        if (c.target)
            ASSERT_EQ(0, ::symlink(c.target, device));
        Stopper stopper;
        stopper.timer.set(20, &Stopper::Stop, &stopper);
        StreamCapture errors(std::cerr);
        multiplexer.run(true, true);
        // The timer is idle only if the loop went on to run it after the watchdog had failed.
        EXPECT_FALSE(stopper.timer.is_running());
        EXPECT_EQ(c.log, errors.text());
    }
}

} // namespace
