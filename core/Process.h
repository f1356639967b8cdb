// Small process and terminal utilities.
#pragma once

#include <iosfwd>

// The pid of a running process whose command name (as the kernel keeps it, at most 15
// characters) is exactly name, or -1. The hint, normally the pid found last time, is
// tried before "/proc" is scanned; 0 or less means none.
int find_proc_by_name(char const* name, int pid);

// Writes the local time as "%d/%m %H:%M:%S"; nothing when the time cannot be read.
std::ostream& timestamp(std::ostream& os);

// Modes of the process's standard input terminal.
class Console {
public:
    // Non-canonical input without echo; every other flag stays.
    static void SwitchToBinaryMode();
    static void SwitchToNonBlockMode();
};
