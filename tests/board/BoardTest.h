// Fixture of the simulated board's tests: a fresh board per test, and the descriptors the
// test opened closed after it.
#pragma once

#include "board/Device.h"
#include "board/Simulator.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

class BoardTest : public testing::Test {
protected:
    board::sim::Simulator& simulator = board::sim::Simulator::instance();

    // Before the derived fixtures take their device references, which a reset ends.
    BoardTest() { simulator.reset(); }

    ~BoardTest() override {
        for (int fd : open_) {
            ::close(fd);
        }
    }

    int open(const char* path, int flags = O_RDWR | O_NONBLOCK) {
        const int fd = board::open(path, flags);
        if (fd >= 0) {
            open_.push_back(fd);
        }
        return fd;
    }

    void close(int fd) {
        open_.erase(std::remove(open_.begin(), open_.end(), fd), open_.end());
        EXPECT_EQ(board::close(fd), 0);
    }

    // The events poll reports right now.
    static short events(int fd, short wanted = POLLIN | POLLOUT) {
        pollfd p{fd, wanted, 0};
        return ::poll(&p, 1, 0) == 1 ? p.revents : 0;
    }

private:
    std::vector<int> open_;
};
