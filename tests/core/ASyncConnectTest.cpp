/*
 * Drives ASync::Connect against loopback listeners and checks the status that each attempt
 * reports. Run starts an attempt and enters the shared multiplexer's loop if no result has come by
 * then; OnResult records the status and the socket and ends the loop. Listener plays the peer: one
 * that accepts, one that is gone, or one whose full queue leaves the attempt hanging until its
 * timeout or a Stop.
 */
#include "core/ASyncConnect.h"

#include "tests/core/LoopHelpers.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using Status = ASync::Connect::Status;

// A loopback listener on a port of its own.
struct Listener {
    explicit Listener(int backlog, in_addr_t host = INADDR_LOOPBACK) {
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(host);
        socklen_t length = sizeof address;
        bind(socket.lowlevel_fd(), reinterpret_cast<sockaddr*>(&address), length);
        listen(socket.lowlevel_fd(), backlog);
        // The port was left at 0, so the kernel picked a free one; address holds the real number
        // only after this call.
        getsockname(socket.lowlevel_fd(), reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        // Without this, accept in Pending would block when no caller is waiting, instead of giving
        // false.
        socket.NonBlock();
    }
    // With a backlog of 0, the connection made here fills the accept queue, and the
    // handshakes of further callers are dropped.
    Fd Saturate() const {
        Fd caller(::socket(AF_INET, SOCK_STREAM, 0));
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        if (::connect(caller.lowlevel_fd(), reinterpret_cast<sockaddr*>(&address),
                      sizeof address) != 0)
            caller.close();
        return caller;
    }
    // True when a connection waits to be accepted.
    bool Pending() const {
        // Accepting takes the connection off the queue, so a second call can only find a further
        // caller.
        int const fd = accept(socket.lowlevel_fd(), nullptr, nullptr);
        if (fd >= 0)
            close(fd);
        return fd >= 0;
    }

    Fd socket{::socket(AF_INET, SOCK_STREAM, 0)};
    int port = 0;
};

class ASyncConnectTest : public testing::Test {
protected:
    ASyncConnectTest() { connect.Bind(&ASyncConnectTest::OnResult, this); }

    void OnResult(Status::Type status, Fd socket) {
        statuses.push_back(status);
        connected = socket;
        multiplexer.terminate();
    }

    void Run(std::string const& address, unsigned int timeout = 2000) {
        connect.Start(address, timeout);
        // When Start has already reported, nothing is left to wait for and the loop is skipped.
        if (statuses.empty()) {
            LoopDeadline deadline(3000);
            multiplexer.run(false, true);
        }
    }

    ASync::Connect connect;
    std::vector<Status::Type> statuses;
    Fd connected;
};

TEST_F(ASyncConnectTest, ListeningPeerGivesConnectedSocket) {
    Listener listener(4);
    Run("127.0.0.1:" + std::to_string(listener.port));
    ASSERT_EQ(std::vector<Status::Type>{Status::Connected}, statuses);
    ASSERT_TRUE(connected.is_valid());
    sockaddr_in peer = {};
    socklen_t length = sizeof peer;
    ASSERT_EQ(0, getpeername(connected.lowlevel_fd(), reinterpret_cast<sockaddr*>(&peer), &length));
    EXPECT_EQ(listener.port, ntohs(peer.sin_port));
    EXPECT_TRUE(listener.Pending());
}

TEST_F(ASyncConnectTest, FailuresReportFailed) {
    int closedPort;
    {
        // Borrows a port from the kernel and gives it back, which leaves a number that nobody is
        // listening on.
        Listener gone(1);
        closedPort = gone.port;
    }
    // Any address, so that a connect to 0.0.0.0 would be accepted.
    Listener anyAddress(4, INADDR_ANY);
    std::string const any = std::to_string(anyAddress.port);
    // In turn: a port without a listener, a host name instead of a dotted address, no host, and no
    // port.
    for (std::string const& address :
         std::vector<std::string>{"127.0.0.1:" + std::to_string(closedPort), "localhost:" + any,
                                  ":" + any, "127.0.0.1"}) {
        SCOPED_TRACE(address);
        // A status left from the previous address would make Run skip the loop.
        statuses.clear();
        Run(address);
        EXPECT_EQ(std::vector<Status::Type>{Status::Failed}, statuses);
        EXPECT_FALSE(connected.is_valid());
        // A caller waiting here would mean that a malformed address had still led to a connect.
        EXPECT_FALSE(anyAddress.Pending());
    }
}

TEST_F(ASyncConnectTest, SilentPeerTimesOutAndStopIsIgnoredAfterwards) {
    Listener full(0);
    Fd const first = full.Saturate();
    ASSERT_TRUE(first.is_valid());
    // The timeout of 200 has to expire before the deadline of 3000 in Run, or no status would be
    // recorded.
    Run("127.0.0.1:" + std::to_string(full.port), 200);
    EXPECT_EQ(std::vector<Status::Type>{Status::Failed}, statuses);
    connect.Stop();
    EXPECT_EQ(1u, statuses.size());
}

TEST_F(ASyncConnectTest, StopWhileConnectingReportsStopped) {
    Listener full(0);
    Fd const first = full.Saturate();
    ASSERT_TRUE(first.is_valid());
    connect.Start("127.0.0.1:" + std::to_string(full.port), 5000);
    ASSERT_TRUE(statuses.empty());
    connect.Stop();
    // The loop never runs in this test, so Stop itself must deliver the status before it returns.
    EXPECT_EQ(std::vector<Status::Type>{Status::Stopped}, statuses);
}

} // namespace
