/*
 * Checks that a descriptor wrapper owns one descriptor of its own: copying and assigning duplicate
 * it, closing or reopening gives it up, and descriptors obtained in these ways are close-on-exec.
 * The tests ask the kernel through fcntl, and once through an exec'd shell, as well as the wrapper
 * itself. Another test goes through the simulated board, where duplicates share one device handle
 * that ends with the last of them. The last test covers Errno, a snapshot that later changes to
 * errno do not touch.
 */
#include "core/Fd.h"

#include "board/Device.h"
#include "board/Requests.h"
#include "board/Simulator.h"
#include "board/simulated/Mcc.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool isOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}
// Meaningful only for an open descriptor: the -1 that fcntl returns for a closed one has every bit
// set and would also answer true.
bool isCloexec(int fd) {
    return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
}
// Gives a bare read end without close-on-exec, since pipe does not set it. The caller owns the
// number and has to wrap or close it.
int rawPipeEnd() {
    int ends[2];
    EXPECT_EQ(0, ::pipe(ends));
    ::close(ends[1]);
    return ends[0];
}

TEST(Fd, CopyAndAssignmentDuplicate) {
    Fd first(rawPipeEnd());
    ASSERT_TRUE(first.is_valid());
    Fd copy(first);
    EXPECT_NE(first.lowlevel_fd(), copy.lowlevel_fd());
    // Closing the copy may not touch the first descriptor, which holds only if the copy has a
    // number of its own.
    EXPECT_EQ(0, copy.close());
    EXPECT_FALSE(copy.is_valid());
    EXPECT_TRUE(isOpen(first.lowlevel_fd()));

    Fd assigned(rawPipeEnd());
    const int replaced = assigned.lowlevel_fd();
    assigned = first;
    EXPECT_NE(first.lowlevel_fd(), assigned.lowlevel_fd());
    EXPECT_TRUE(isOpen(assigned.lowlevel_fd()));
    // The system may hand out the number just closed again, so finding it open is right when it is
    // the one that assigned now holds.
    EXPECT_TRUE(replaced == assigned.lowlevel_fd() || !isOpen(replaced));

    const int number = first.lowlevel_fd();
    auto& self = first;
    // Self-assignment through a reference: closing before duplicating would lose the only
    // descriptor, so the number has to stay the same and open.
    first = self;
    EXPECT_EQ(number, first.lowlevel_fd());
    EXPECT_TRUE(isOpen(number));
}

TEST(Fd, InvalidOneIsFalseAndClosesWithEbadf) {
    // A negative number is normalised: -5 reads back as -1.
    Fd invalid(-5);
    EXPECT_FALSE(invalid);
    EXPECT_EQ(-1, invalid.lowlevel_fd());
    EXPECT_EQ(-1, invalid.dup());
    EXPECT_FALSE(Fd(invalid).is_valid());
    EXPECT_FALSE(invalid.NonBlock());
    errno = 0;
    EXPECT_EQ(-1, invalid.close());
    EXPECT_EQ(EBADF, errno);
    // Destroying an invalid one sets errno to EBADF too, so code that needs errno has to save it
    // before an Fd goes out of scope.
    errno = 0;
    { Fd gone; }
    EXPECT_EQ(EBADF, errno);
}

TEST(Fd, ClosedEvenWhenCloseFails) {
    Fd fd(rawPipeEnd());
    const int number = fd.lowlevel_fd();
    ::close(number); // behind its back
    // The close fails because the number is already gone, yet the wrapper drops it. Keeping it
    // could later close a stranger's descriptor that was given the same number.
    EXPECT_EQ(-1, fd.close());
    EXPECT_FALSE(fd.is_valid());
}

TEST(Fd, OpenOfAMissingNodeClosesTheOldDescriptor) {
    Fd fd(rawPipeEnd());
    const int old = fd.lowlevel_fd();
    // The old descriptor goes even though the open fails, and errno must still hold ENOENT
    // afterwards for Errno to pick up.
    EXPECT_FALSE(fd.open("/dev/no-such-device", O_RDWR));
    EXPECT_EQ(ENOENT, Errno().value());
    EXPECT_FALSE(fd.is_valid());
    EXPECT_FALSE(isOpen(old));
    EXPECT_TRUE(fd.open("/dev/null", O_RDONLY));
    EXPECT_TRUE(fd);
}

TEST(Fd, EveryHeldDescriptorIsCloseOnExec) {
    Fd wrapped(rawPipeEnd());
    Fd copied(wrapped);
    Fd assigned;
    assigned = wrapped;
    Fd opened;
    ASSERT_TRUE(opened.open("/dev/null", O_RDONLY));
    // dup returns a bare number, which needs a new owner to close it.
    Fd handedOver(wrapped.dup());
    const std::vector<int> held = {wrapped.lowlevel_fd(), copied.lowlevel_fd(),
                                   assigned.lowlevel_fd(), opened.lowlevel_fd(),
                                   handedOver.lowlevel_fd()};

    std::ostringstream script;
    for (int fd : held) {
        EXPECT_TRUE(isCloexec(fd)) << fd;
        // The exec'd shell looks up each number in /proc/self/fd. One that survived the exec ends
        // it with 1; otherwise it reaches exit 0.
        script << "test -e /proc/self/fd/" << fd << " && exit 1; ";
    }
    script << "exit 0";
    const pid_t child = ::fork();
    ASSERT_NE(-1, child);
    // If the exec fails, _exit keeps the child from running on into the parent's tests and exit
    // handlers, and 127 then fails the status check.
    if (child == 0) {
        ::execl("/bin/sh", "sh", "-c", script.str().c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status)) << "an exec'd child inherited a descriptor";
}

TEST(Fd, BlockingModeSwitches) {
    Fd fd(rawPipeEnd());
    EXPECT_TRUE(fd.NonBlock());
    EXPECT_TRUE(::fcntl(fd.lowlevel_fd(), F_GETFL) & O_NONBLOCK);
    EXPECT_TRUE(BlockMode(fd.lowlevel_fd()));
    EXPECT_FALSE(::fcntl(fd.lowlevel_fd(), F_GETFL) & O_NONBLOCK);
    EXPECT_FALSE(NonBlockMode(-1));
    EXPECT_FALSE(BlockMode(-1));

    SetCloexec(fd.lowlevel_fd(), false);
    EXPECT_FALSE(isCloexec(fd.lowlevel_fd()));
    SetCloexec(fd.lowlevel_fd(), true);
    EXPECT_TRUE(isCloexec(fd.lowlevel_fd()));
}

// Devices' descriptors are held in Fds: dropping them ends the device's handle, and the numbers
// they had no longer lead to the device once the system hands them out again.
TEST(Fd, DeviceDescriptorsCloseThroughTheBoard) {
    auto& simulator = board::sim::Simulator::instance();
    // The counts of handles and requests below are absolute, so the simulator has to start afresh.
    simulator.reset();
    auto& mcc = simulator.device<board::sim::Mcc>();
    int number = -1;
    {
        Fd opened(board::open(board::sim::Mcc::node, O_RDWR | O_NONBLOCK));
        ASSERT_TRUE(opened);
        Fd const copy = opened;
        board::mcc_allocate params{0, 512, 0, 1, 4};
        ASSERT_EQ(0, board::ioctl(copy.lowlevel_fd(), board::MCC_ALLOCATE, &params));
        number = opened.lowlevel_fd();
        opened.close();
        // Still one handle: the copy shares it, and it ends when the copy is destroyed with the
        // block.
        EXPECT_EQ(1u, mcc.handles().size());
    }
    // The lowest free number again.
    int ends[2];
    ASSERT_EQ(0, ::pipe(ends));
    Fd read(ends[0]);
    Fd const write(ends[1]);
    // pipe takes the lowest free numbers, so its read end lands on the number the device had. The
    // calls below must now reach the pipe: a byte passes through, and the device request fails
    // with ENOTTY.
    ASSERT_EQ(number, read.lowlevel_fd());
    ASSERT_TRUE(read.NonBlock());
    EXPECT_EQ(1, board::write(write.lowlevel_fd(), "x", 1));
    char byte = 0;
    EXPECT_EQ(1, board::read(read.lowlevel_fd(), &byte, 1));
    EXPECT_EQ('x', byte);
    EXPECT_EQ(-1, board::ioctl(number, board::MCC_TIMESLOT));
    EXPECT_EQ(ENOTTY, errno);
    // Neither the pipe traffic nor the refused request adds to the device's record.
    EXPECT_EQ(2u, simulator.requests(board::sim::Mcc::node).size())
        << "the open and the allocation";
    EXPECT_TRUE(mcc.handles().empty());
    EXPECT_TRUE(mcc.channels().empty());
}

TEST(Errno, PrintsTheSavedErrorText) {
    errno = ENOENT;
    // Takes errno as it is now; clearing errno next shows that value and text come from the saved
    // number.
    const Errno saved;
    errno = 0;
    std::ostringstream text;
    text << saved;
    EXPECT_EQ(ENOENT, saved.value());
    EXPECT_EQ("No such file or directory", text.str());
}

} // namespace
