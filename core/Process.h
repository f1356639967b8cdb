// Small process and terminal utilities.
#pragma once

#include <sys/types.h>

#include <functional>
#include <iosfwd>

// The pid of a running process whose command name (as the kernel keeps it, at most 15
// characters) is exactly name, or -1. The hint, normally the pid found last time, is
// tried before "/proc" is scanned; 0 or less means none.
int find_proc_by_name(char const* name, int pid);

// Forks the child of a program the daemon starts. Every signal stays blocked across the fork,
// so that none sent to the new pid is taken by one of the daemon's handlers in the child and
// lost; the child then gives every signal its default disposition, unblocks them all and runs
// start, which only moves descriptors and execs (and ends the child when the exec fails). The
// parent gets fork's result, with its own mask back and errno as fork left it.
pid_t fork_program(std::function<void()> const& start);

// Writes the local time as "%d/%m %H:%M:%S"; nothing when the time cannot be read.
std::ostream& timestamp(std::ostream& os);

// Modes of the process's standard input terminal.
class Console {
public:
    // Non-canonical input without echo; every other flag stays.
    static void SwitchToBinaryMode();
    static void SwitchToNonBlockMode();
};
