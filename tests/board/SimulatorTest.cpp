/*
 * Tests what the simulated devices have in common: routing of paths and descriptors, injected
 * failures, the request log and reset. A path that belongs to a device gets a descriptor tied to
 * it, and the requests made there are logged with their results; other paths go to the system and
 * leave no trace in the log. Injected failures stay until they are set to 0 or the board is reset.
 */
#include "BoardTest.h"

#include "board/Requests.h"
#include "board/simulated/Hal.h"
#include "board/simulated/Mcc.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace {

using board::sim::Hal;
using board::sim::Mcc;

using Simulator = BoardTest;

TEST_F(Simulator, UnknownPathsReachTheSystem) {
    // A FIFO stands in for the watchdog.
    ASSERT_EQ(::mkdir("/dev/misc", 0755), 0);
    ASSERT_EQ(::mkfifo("/dev/misc/gw-wd", 0600), 0);
    // The reading end has to be opened first, since opening a FIFO for writing waits for a reader.
    // O_NONBLOCK keeps this open from waiting for a writer in turn.
    const int reader = ::open("/dev/misc/gw-wd", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const int watchdog = open("/dev/misc/gw-wd", O_WRONLY);
    ASSERT_GE(watchdog, 0);
    EXPECT_EQ(board::write(watchdog, "START", 5), 5);
    // The zeroed buffer is longer than the word, so the 5 bytes read are followed by a terminator.
    char word[8] = {};
    EXPECT_EQ(::read(reader, word, sizeof word), 5);
    EXPECT_EQ(std::string(word), "START");
    ::close(reader);

    EXPECT_EQ(open("/dev/none"), -1);
    EXPECT_EQ(errno, ENOENT);
    // The open, the write and the failed open above all went past the devices.
    EXPECT_TRUE(simulator.requests().empty());
}

TEST_F(Simulator, DescriptorKeepsTheOpenFlags) {
    const int blocking = open(Hal::node, O_RDWR);
    const int nonBlocking = open(Hal::node, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(blocking, 0);
    ASSERT_GE(nonBlocking, 0);
    EXPECT_EQ(::fcntl(blocking, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(::fcntl(blocking, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_NE(::fcntl(nonBlocking, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(nonBlocking, F_GETFD) & FD_CLOEXEC, 0);

    // An empty device has nothing to read.
    EXPECT_EQ(events(nonBlocking, POLLIN), 0);
    char buffer[16];
    EXPECT_EQ(board::read(nonBlocking, buffer, sizeof buffer), -1);
    EXPECT_EQ(errno, EAGAIN);
}

TEST_F(Simulator, MissingDeviceFailsToOpen) {
    simulator.device<Hal>().failOpen(ENOENT);
    EXPECT_EQ(open(Hal::node), -1);
    EXPECT_EQ(errno, ENOENT);

    simulator.device<Hal>().failOpen(0);
    EXPECT_GE(open(Hal::node), 0);

    const auto& log = simulator.requests();
    // A refused open is logged too, with its error.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].name, "open");
    EXPECT_EQ(log[0].error, ENOENT);
    EXPECT_GE(log[1].result, 0);
}

TEST_F(Simulator, InjectedRequestFailure) {
    const int fd = open(Hal::node);
    simulator.device<Hal>().failRequest(board::HWMUX_WRITE, EIO);
    board::hwmux_channel write{8192, 0x55};
    EXPECT_EQ(board::ioctl(fd, board::HWMUX_WRITE, &write), -1);
    EXPECT_EQ(errno, EIO);
    // The injected failure takes the place of the request, so the output was not touched.
    EXPECT_EQ(simulator.device<Hal>().output(8192).drive, Hal::Drive::Unset);

    simulator.device<Hal>().failRequest(board::HWMUX_WRITE, 0);
    EXPECT_EQ(board::ioctl(fd, board::HWMUX_WRITE, &write), 0);

    const auto log = simulator.requests(Hal::node);
    // The entries are the open, the failed write and the one that succeeded.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1].name, "HWMUX_WRITE");
    EXPECT_EQ(log[1].error, EIO);
    // The argument is kept with the entry even when the request failed.
    EXPECT_EQ(log[1].record<board::hwmux_channel>().value, 0x55);
    EXPECT_EQ(log[2].error, 0);
}

TEST_F(Simulator, RequestsTheDeviceDoesNotKnow) {
    const int fd = open(Hal::node);
    EXPECT_EQ(board::ioctl(fd, board::MCC_TIMESLOT), -1);
    EXPECT_EQ(errno, ENOTTY);
    // The cast makes this a request with a null pointer for its record, as opposed to one with a
    // plain value.
    EXPECT_EQ(board::ioctl(fd, board::HWMUX_DISABLE, static_cast<std::int32_t*>(nullptr)), -1);
    EXPECT_EQ(errno, EFAULT);
    // No write on a device without frames, no write on a descriptor opened for reading.
    EXPECT_EQ(board::write(fd, "x", 1), -1);
    EXPECT_EQ(errno, EINVAL);
    const int readOnly = open(Mcc::node, O_RDONLY | O_NONBLOCK);
    // This descriptor has no channel either, which alone would give EINVAL; EBADF shows that the
    // access mode is checked first.
    EXPECT_EQ(board::write(readOnly, "x", 1), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST_F(Simulator, InjectedReadAndWriteFailures) {
    const int fd = open(Mcc::node);
    // With a channel allocated the write would otherwise be accepted, so the errors below can only
    // be the injected ones. The two differ, so that a mix-up of read and write would show.
    board::mcc_allocate params{3, 512, 0, 1, 4};
    ASSERT_EQ(board::ioctl(fd, board::MCC_ALLOCATE, &params), 0);
    auto& mcc = simulator.device<Mcc>();
    mcc.failRead(EIO);
    mcc.failWrite(ENOBUFS);
    char buffer[8];
    EXPECT_EQ(board::read(fd, buffer, sizeof buffer), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(board::write(fd, "x", 1), -1);
    EXPECT_EQ(errno, ENOBUFS);
    EXPECT_TRUE(mcc.channel(mcc.channels().at(0))->sent.empty());
}

// The event loop keeps a duplicate of a device's descriptor and closes it with close(2).
TEST_F(Simulator, DuplicatesReachTheSameDeviceUntilTheLastIsClosed) {
    const int fd = open(Mcc::node);
    board::mcc_allocate params{0, 512, 0, 1, 4};
    ASSERT_EQ(board::ioctl(fd, board::MCC_ALLOCATE, &params), 0);
    const int number = board::ioctl(fd, board::MCC_TIMESLOT);
    const int duplicate = ::dup(fd);
    close(fd);

    auto& mcc = simulator.device<Mcc>();
    // Closing the original released nothing: the duplicate still has the same channel.
    EXPECT_EQ(board::ioctl(duplicate, board::MCC_TIMESLOT), number);
    // Both descriptors shared one handle. It goes, together with its channel, when the last of
    // them is closed, even by the plain system call.
    EXPECT_EQ(mcc.handles().size(), 1u);
    ::close(duplicate);
    EXPECT_TRUE(mcc.handles().empty());
    EXPECT_TRUE(mcc.channels().empty());
}

// Tests read the log without asking for it; only the daemon's executable turns it off.
TEST_F(Simulator, RequestLogIsOnAfterResetAndBounded) {
    const int fd = open(Hal::node);
    board::hwmux_channel write{8192, 0x11};
    ASSERT_EQ(board::ioctl(fd, board::HWMUX_WRITE, &write), 0);
    // The open is the first entry, the write the second.
    ASSERT_EQ(simulator.requests(Hal::node).size(), 2u);
    EXPECT_EQ(simulator.requests().back().name, "HWMUX_WRITE");

    // A limit of 0 stops the logging and also drops what was logged before.
    simulator.logRequests(0);
    EXPECT_TRUE(simulator.requests().empty());
    write.value = 0x22;
    ASSERT_EQ(board::ioctl(fd, board::HWMUX_WRITE, &write), 0);
    EXPECT_EQ(board::write(fd, "x", 1), -1);
    EXPECT_TRUE(simulator.requests().empty());
    EXPECT_EQ(simulator.device<Hal>().byteOn(8192), 0x22) << "answered all the same";

    simulator.logRequests(4);
    // Ten writes against a limit of 4: older entries have to go, and the newest, with the value 9,
    // must remain.
    for (int value = 0; value < 10; ++value) {
        write.value = value;
        ASSERT_EQ(board::ioctl(fd, board::HWMUX_WRITE, &write), 0);
    }
    const auto& log = simulator.requests();
    ASSERT_FALSE(log.empty());
    EXPECT_LE(log.size(), 4u);
    EXPECT_EQ(log.back().record<board::hwmux_channel>().value, 9);
}

// The number of a descriptor closed without the seam goes to the next device opened.
TEST_F(Simulator, ReusedDescriptorNumberReachesItsNewDevice) {
    const int hal = board::open(Hal::node, O_RDWR);
    ASSERT_GE(hal, 0);
    ::close(hal);
    const int mcc = open(Mcc::node);
    // The system gives out the lowest free number, so the second open gets the one just closed.
    ASSERT_EQ(mcc, hal);
    board::mcc_allocate params{0, 512, 0, 1, 4};
    // Were the number still tied to the first device, this would fail with ENOTTY, as a request
    // that device does not know.
    EXPECT_EQ(board::ioctl(mcc, board::MCC_ALLOCATE, &params), 0);
    EXPECT_EQ(simulator.device<Mcc>().channels().size(), 1u);
    EXPECT_TRUE(simulator.device<Hal>().handles().empty());
}

TEST_F(Simulator, ResetGivesAFreshBoard) {
    const int fd = open(Hal::node);
    board::hwmux_channel write{8200, 7};
    ASSERT_EQ(board::ioctl(fd, board::HWMUX_WRITE, &write), 0);
    // Left in place on purpose: the open after the reset succeeds only if injected failures are
    // cleared as well.
    simulator.device<Hal>().failOpen(ENOENT);

    simulator.reset();
    EXPECT_TRUE(simulator.requests().empty());
    EXPECT_EQ(simulator.device<Hal>().output(8200).drive, Hal::Drive::Unset);
    EXPECT_GE(open(Hal::node), 0);
    // The old descriptor belongs to no device any more.
    EXPECT_EQ(board::ioctl(fd, board::HWMUX_WRITE, &write), -1);
}

} // namespace
