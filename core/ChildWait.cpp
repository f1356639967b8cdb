/*
 * Carries child exits from the SIGCHLD handler to the event loop. The signal side reaps children
 * and writes one pid and status record per child into a socket pair; the loop side reads the
 * records and calls the first waiter with that pid. The signal handler does not touch the waiter
 * list, so the list needs no signal blocking. The service must exist before Activate or Attach has
 * any effect.
 */
#include "core/ChildWait.h"

#include "core/Signal.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iostream>

// Both statics have constant initialisers, so they are set before any Init constructor runs in
// another source file, and the count is not reset later.
int ChildWait::UsageCounter = 0;
ChildWaitService* ChildWaitService::childWaitService = nullptr;

ChildWait::Init::Init() {
    if (++UsageCounter == 1)
        Initialize();
}

ChildWait::Init::~Init() {
    if (--UsageCounter == 0)
        Cleanup();
}

void ChildWait::Attach(int pid) {
    pid_ = pid;
    // The service is gone after the last Init, so waiters destroyed later must find null here and
    // do nothing.
    if (ChildWaitService::childWaitService)
        ChildWaitService::childWaitService->Attach(this);
}

void ChildWait::Detach() {
    if (ChildWaitService::childWaitService)
        ChildWaitService::childWaitService->Detach(this);
}

void ChildWait::Initialize() {
    ChildWaitService::childWaitService = new ChildWaitService;
}

void ChildWait::Cleanup() {
    delete ChildWaitService::childWaitService;
    ChildWaitService::childWaitService = nullptr;
}

void ChildWait::Activate() {
    if (ChildWaitService::childWaitService)
        ChildWaitService::childWaitService->Activate();
}

void ChildWaitService::Activate() {
    int pair[2];
    // Datagrams keep each record whole: one writev matches one readv.
    if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair) != 0) {
        std::cerr << "ChildWaitService: initialize fails" << std::endl;
        return;
    }
    writeEnd_ = Fd(pair[0]);
    // The signal handler must never wait for the loop it interrupted: a full pair drops
    // the record instead.
    writeEnd_.NonBlock();
    event_.Bind("ChildWaitService::OnChildEvent", &ChildWaitService::OnChildEvent, this);
    Fd readEnd(pair[1]);
    readEnd.NonBlock();
    // Schedule keeps a duplicate, so readEnd may close on return; O_NONBLOCK is shared between
    // duplicates and stays in force.
    event_.Schedule(readEnd, POLLIN);
    // Installed last, when the write end and the watcher are ready to take records.
    IPC::Signal::handle(SIGCHLD, &ChildWaitService::SigChldHandlerWrapper, SA_RESTART);
}

bool ChildWaitService::Contains(ChildWait* waiter) const {
    return std::find(waiters_.begin(), waiters_.end(), waiter) != waiters_.end();
}

void ChildWaitService::Attach(ChildWait* waiter) {
    if (Contains(waiter))
        waiters_.remove(waiter);
    waiters_.insert_to_tail(waiter);
}

void ChildWaitService::Detach(ChildWait* waiter) {
    if (Contains(waiter))
        waiters_.remove(waiter);
}

void ChildWaitService::SigChldHandlerWrapper(int, siginfo_t*, void*) {
    if (childWaitService)
        childWaitService->SigChldHandler();
}

void ChildWaitService::SigChldHandler() {
    // The interrupted code may be about to look at errno, which the calls below can change.
    int const savedErrno = errno;
    int status = 0;
    int pid;
    // Several exits can merge into one SIGCHLD, hence the loop. It reaps every child, so a waitpid
    // elsewhere can lose its status to this one.
    while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) {
        if (!writeEnd_)
            continue;
        iovec record[2] = {{&pid, sizeof pid}, {&status, sizeof status}};
        [[maybe_unused]] ssize_t const written = ::writev(writeEnd_.lowlevel_fd(), record, 2);
    }
    errno = savedErrno;
}

void ChildWaitService::OnChildEvent(int fd, short revents) {
    if (!(revents & POLLIN))
        return;
    for (;;) {
        int pid = 0;
        int status = 0;
        iovec record[2] = {{&pid, sizeof pid}, {&status, sizeof status}};
        // An empty pair makes readv return -1, which ends the draining.
        if (::readv(fd, record, 2) != static_cast<ssize_t>(sizeof pid + sizeof status))
            return;
        std::clog << "terminate child process, pid=" << pid << " status=" << status << std::endl;
        // The waiter leaves the list before its handler runs, so the handler may destroy
        // it or attach it again.
        for (ChildWait* waiter : waiters_) {
            // A pid without a waiter is only logged and its status lost, so attach before
            // returning to the loop. The status is raw: exit(3) arrives as 768 on Linux.
            if (waiter->pid_ == pid) {
                waiters_.remove(waiter);
                waiter->handler_->Invoke(*waiter, status);
                break;
            }
        }
    }
}
