// The Q.931 messages a libpri terminal sent and received, read from its own dump
// (PRI_DEBUG_Q931_DUMP) in its log.
#pragma once

#include <string>
#include <vector>

struct Dumped {
    bool sent = false; // by the terminal; else received
    int cref = -1;
    bool flag = false; // of the call reference: the message goes to the side that chose it
    int type = -1;
    int number = -1; // the sequence number a test put in the Display, -1 without one
};

// A message sent is dumped twice, first as handed to the data link ("DL-DATA request"); that
// one counts.
class DumpReader {
public:
    // The messages dumped whole so far; what they came from leaves the log.
    std::vector<Dumped> read(std::string& log);

private:
    void line(std::string const& text, std::vector<Dumped>& found);
    void finish(std::vector<Dumped>& found);

    Dumped current;
    bool open = false;
    bool handed = false;
};
