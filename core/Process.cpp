/*
 * Finds processes by name through "/proc", forks children with default signal handling, writes a
 * time stamp and switches the modes of the input terminal. These jobs share no state here, so they
 * can be used in any order.
 */
#include "core/Process.h"

#include "core/Signal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>

namespace {

enum class Stat { Unreadable, Other, Named };

Stat CheckStat(int pid, char const* name) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    int const fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Stat::Unreadable;
    char text[256];
    ssize_t const length = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (length <= 0)
        return Stat::Unreadable;
    text[length] = '\0';
    // The name may itself hold ")", so it ends at the last one.
    if (char* end = std::strrchr(text, ')'))
        *end = '\0';
    // With "42 (a) b) S" the cut above leaves "42 (a) b", and the text after the first "(" is the
    // name "a) b".
    char const* begin = std::strchr(text, '(');
    return begin && std::strcmp(begin + 1, name) == 0 ? Stat::Named : Stat::Other;
}

} // namespace

int find_proc_by_name(char const* name, int pid) {
    int result = -1;
    DIR* proc = nullptr;
    // The hint goes through the same check as the scanned entries, and "/proc" is opened only when
    // it does not match.
    for (int candidate = pid;;) {
        if (candidate > 0) {
            Stat const stat = CheckStat(candidate, name);
            if (stat == Stat::Named) {
                result = candidate;
                break;
            }
            if (stat == Stat::Other)
                result = -1;
        }
        if (!proc && !(proc = ::opendir("/proc")))
            break;
        dirent const* entry = ::readdir(proc);
        if (!entry)
            break;
        // Entries that are not processes, such as "self", give 0 and are skipped at the top of the
        // loop.
        candidate = std::atoi(entry->d_name);
    }
    if (proc)
        ::closedir(proc);
    return result;
}

pid_t fork_program(std::function<void()> const& start) {
    sigset_t all;
    sigset_t saved;
    ::sigfillset(&all);
    ::sigprocmask(SIG_SETMASK, &all, &saved);
    pid_t const pid = ::fork();
    if (pid == 0) {
        // A signal that came meanwhile is pending and now takes its default action.
        for (int sig = 1; sig < NSIG; ++sig)
            IPC::Signal::system(sig);
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // If start() returns, _exit() ends the child without flushing stdio buffers or running
        // exit handlers copied from the parent.
        start();
        ::_exit(127);
    }
    int const forkErrno = errno;
    ::sigprocmask(SIG_SETMASK, &saved, nullptr);
    errno = forkErrno;
    return pid;
}

std::ostream& timestamp(std::ostream& os) {
    std::time_t const now = std::time(nullptr);
    std::tm local;
    char text[32];
    if (now != static_cast<std::time_t>(-1) && ::localtime_r(&now, &local) &&
        std::strftime(text, sizeof text, "%d/%m %H:%M:%S", &local) > 0)
        os << text;
    return os;
}

void Console::SwitchToBinaryMode() {
    termios attributes = {};
    if (::tcgetattr(STDIN_FILENO, &attributes) != 0)
        std::cerr << "can't obtain terminal attributes" << std::endl;
    // ISIG is not cleared, so the interrupt key can still raise its signal.
    attributes.c_lflag &= ~(ICANON | ECHO | ECHOE | ECHOK | ECHONL | ECHOPRT | ECHOCTL);
    if (::tcsetattr(STDIN_FILENO, TCSADRAIN, &attributes) != 0)
        std::cerr << "can't set terminal attributes" << std::endl;
}

void Console::SwitchToNonBlockMode() {
    // The mode belongs to the open file description, so processes sharing it get the mode too; a
    // read without input then fails with EAGAIN.
    int on = 1;
    if (::ioctl(STDIN_FILENO, FIONBIO, &on) != 0)
        std::cerr << "can't switch terminal to blocked mode" << std::endl;
}
