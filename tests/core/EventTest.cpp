/*
 * Checks how an event watches a descriptor through the shared multiplexer: scheduling attaches it,
 * releasing detaches it, and a service call hands the descriptor and the returned poll bits to the
 * bound handler. Two tests call svc_event directly and so need no loop; the last one runs the
 * multiplexer until the handler terminates it. The handlers only record their calls, in counters
 * or vectors that outlive the event.
 */
#include "core/Event.h"
#include "core/Multiplexer.h"

#include "LoopHelpers.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

// Counts through references because the event deletes its handler, so the totals have to live
// outside it.
struct CountingHandler : Event::Handler {
    CountingHandler(int& calls, int& deleted) : calls(calls), deleted(deleted) {}
    ~CountingHandler() override { ++deleted; }
    void Invoke(int, short) override { ++calls; }
    int& calls;
    int& deleted;
};

struct Reader {
    void OnRead(int fd, short revents) {
        seen.push_back(revents);
        fds.push_back(fd);
    }
    std::vector<short> seen;
    std::vector<int> fds;
};

// Asks the kernel and not a wrapper: F_GETFD fails for a number that is not an open descriptor.
bool isOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

TEST(Event, StartsUnnamedUnboundAndIdle) {
    Event event;
    EXPECT_EQ("Unknown", event.event_name());
    EXPECT_TRUE(event.is_named());
    EXPECT_FALSE(event.is_bound());
    EXPECT_FALSE(event.IsActive());
    EXPECT_EQ(-1, event.lowlevel_fd());
    EXPECT_FALSE(multiplexer.event_exists(&event));
    // Cleared first, so that the EBADF below can only come from this Release.
    errno = 0;
    EXPECT_EQ(-1, event.Release());
    EXPECT_EQ(EBADF, errno);
}

TEST(Event, WatchesItsOwnDuplicate) {
    Pipe pipe;
    Event event;
    event.Schedule(pipe.read, POLLIN);
    const int first = event.lowlevel_fd();
    EXPECT_NE(pipe.read.lowlevel_fd(), first);
    EXPECT_TRUE(multiplexer.event_exists(&event));

    event.Schedule(pipe.read, POLLIN | POLLPRI);
    EXPECT_TRUE(event.IsActive());
    EXPECT_TRUE(multiplexer.event_exists(&event));
    // One detach has to undo both Schedule calls. The attach afterwards restores the registration,
    // so that Release has something to remove.
    multiplexer.detach(&event);
    EXPECT_FALSE(multiplexer.event_exists(&event)); // attached once only
    multiplexer.attach(&event);

    // The owner closing its own descriptor leaves the event's; Release closes only the event's.
    const int watched = event.lowlevel_fd();
    pipe.read.close();
    EXPECT_TRUE(isOpen(watched));
    EXPECT_EQ(0, event.Release());
    EXPECT_FALSE(multiplexer.event_exists(&event));
    EXPECT_FALSE(isOpen(watched));
    EXPECT_TRUE(isOpen(pipe.write.lowlevel_fd()));

    // Scheduling an invalid descriptor releases the event.
    event.Schedule(pipe.write, POLLOUT);
    event.Schedule(Fd(), POLLOUT);
    EXPECT_FALSE(event.IsActive());
    EXPECT_FALSE(multiplexer.event_exists(&event));
}

TEST(Event, ServiceCountsOnlyRequestedEventsButAlwaysCalls) {
    Pipe pipe;
    Reader reader;
    Event event;
    event.Bind("reader", &Reader::OnRead, &reader);
    event.Schedule(pipe.read, POLLIN);
    // No bits, an unrequested bit, then POLLIN with POLLHUP: the handler runs three times, but
    // count() ends at 1 because only the last call contains a requested bit.
    event.svc_event(0);
    event.svc_event(POLLOUT);
    event.svc_event(POLLIN | POLLHUP);
    EXPECT_EQ((std::vector<short>{0, POLLOUT, POLLIN | POLLHUP}), reader.seen);
    EXPECT_EQ(std::vector<int>(3, event.lowlevel_fd()), reader.fds);
    EXPECT_EQ(1u, event.count());

    // With a null method pointer Invoke does nothing, so the reader keeps its three entries.
    Event::THandler<Reader> nothing(nullptr, &reader);
    nothing.Invoke(3, POLLIN);
    EXPECT_EQ(3u, reader.seen.size());
}

TEST(Event, BindingReplacesAndDestructionDeletesTheHandler) {
    int calls = 0, deleted = 0;
    {
        Event event;
        event.Bind(new CountingHandler(calls, deleted));
        // Bind takes ownership, so the handler it displaces is deleted at once.
        event.Bind(new CountingHandler(calls, deleted));
        EXPECT_EQ(1, deleted);
        event.svc_event(0);
        EXPECT_EQ(1, calls);
        event.UnBind();
        EXPECT_EQ(2, deleted);
        event.svc_event(0);
        EXPECT_EQ(1, calls);
        // Left bound, so that the event's destructor has to delete this third handler as the scope
        // ends.
        event.Bind(new CountingHandler(calls, deleted));
    }
    EXPECT_EQ(3, deleted);
}

TEST(Event, PollsItsMaskFromTheNextPass) {
    Pipe pipe;
    pipe.put();
    struct Owner {
        void OnEvent(int, short revents) {
            seen.push_back(revents);
            // The first call brings POLLIN and clears the mask. Nobody reads from the pipe, so it
            // stays readable, and the 0 of the second call shows that poll was given the new mask.
            // That call ends the loop.
            if (seen.size() == 1)
                event.SetEvents(0);
            else
                multiplexer.terminate();
        }
        std::vector<short> seen;
        Event event;
    } owner;
    owner.event.Bind("owner", &Owner::OnEvent, &owner);
    owner.event.Schedule(pipe.read, POLLIN);
    // A second, always ready descriptor keeps the loop passing once the mask is 0.
    Pipe other;
    other.put();
    Event keepAlive;
    keepAlive.Schedule(other.read, POLLIN);
    LoopDeadline deadline(3000);
    multiplexer.run(false, true);
    EXPECT_EQ((std::vector<short>{POLLIN, 0}), owner.seen);
}

} // namespace
