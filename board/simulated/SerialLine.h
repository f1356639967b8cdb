// A serial line of the simulated board at a path the test chooses: opening the path through
// the seam hands out the terminal end of a pseudo-terminal pair, so line settings really
// apply and read back and poll behaves as on a port. The far end is the pair's other side,
// held here for whatever plays the units. TTY_OPEN_COUNT answers the number of open
// descriptions of the terminal, as the driver counts its openers.
//
// The line lays itself at its path while it lives; nothing runs by itself.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <string>

namespace board::sim {

class SerialLine {
public:
    explicit SerialLine(std::string path);
    ~SerialLine();
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    const std::string& path() const { return path_; }
    // The far end: raw and non-blocking; -1 after a hang-up.
    int far() const { return far_; }
    // The terminal's own node, for a test that holds the port as another opener would.
    const std::string& terminal() const { return terminal_; }

    // The settings the terminal has now.
    termios settings() const;
    // Open descriptions of the terminal in this process.
    int openers() const;
    // Bytes from the far end that wait for the terminal's reader; the far end's writes reach
    // the terminal a little later, in pieces.
    int readable() const;
    // Waits up to a second until `count` bytes wait for the terminal's reader.
    bool arrived(int count) const;

    // The far end goes away: the terminal reports a hang-up and the path opens no more.
    void hangUp();
    // A fresh pair behind the same path.
    void reconnect();

    // An errno for TTY_OPEN_COUNT to fail with; 0 answers.
    int count_error = 0;
    // Opens asked through the seam.
    int opens = 0;

    // The seam's side.
    int open(int flags);
    bool owns(int fd) const;
    int request(unsigned long code, unsigned long arg);

private:
    void connect();

    std::string path_;
    std::string terminal_;
    int far_ = -1;
    dev_t device_ = 0;
};

} // namespace board::sim
