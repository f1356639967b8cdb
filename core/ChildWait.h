// Waiting for child processes from the event loop: SIGCHLD reaps every ended child into a
// socket pair, and the loop hands each exit status to the waiter of that pid.
#pragma once

#include "core/Event.h"
#include "core/Fd.h"
#include "core/List.h"

#include <csignal>
#include <cstddef>
#include <new>

class ChildWait : public F_dual_list_item<ChildWait> {
public:
    class Handler {
    public:
        virtual ~Handler() = default;
        virtual void Invoke(ChildWait& waiter, int status) = 0;
    };

    class DummyHandler : public Handler {
    public:
        void Invoke(ChildWait&, int) override {}
    };

    // Calls a member of the owner with the raw wait status; touches nothing of its own
    // afterwards, since the member may destroy the waiter that holds this handler.
    template <class T>
    class THandler1 : public Handler {
    public:
        using Action = void (T::*)(int);

        THandler1(T& owner, Action action) : owner_(owner), action_(action) {}
        void Invoke(ChildWait&, int status) override { (owner_.*action_)(status); }

    private:
        T& owner_;
        Action action_;
    };

    // One static instance per source file that uses ChildWait keeps the service alive from
    // the first static initialisation of such a file to the last static destruction.
    class Init {
    public:
        Init();
        ~Init();
        Init(Init const&) = delete;
        Init& operator=(Init const&) = delete;
    };

    ChildWait() : handler_(new (storage_) DummyHandler) {}
    ChildWait(ChildWait const&) = delete;
    ChildWait& operator=(ChildWait const&) = delete;
    ~ChildWait() {
        handler_->~Handler();
        Detach();
    }

    template <class T>
    void Bind(T* owner, typename THandler1<T>::Action action) {
        static_assert(sizeof(THandler1<T>) <= sizeof storage_, "handler fits the storage");
        handler_->~Handler();
        handler_ = new (storage_) THandler1<T>(*owner, action);
    }

    // Call in the parent right after fork.
    void Attach(int pid);
    void Detach();
    int pid() const { return pid_; }

    static void Initialize();
    static void Cleanup();
    // Starts reaping; call once before the loop runs.
    static void Activate();

    static int UsageCounter;

private:
    friend class ChildWaitService;

    int pid_ = 0;
    alignas(std::max_align_t) unsigned char storage_[64];
    Handler* handler_;
};

static ChildWait::Init ChildWaitInit;

class ChildWaitService {
public:
    ChildWaitService() = default;
    ChildWaitService(ChildWaitService const&) = delete;
    ChildWaitService& operator=(ChildWaitService const&) = delete;

    void Activate();
    void Attach(ChildWait* waiter);
    void Detach(ChildWait* waiter);

    static void SigChldHandlerWrapper(int, siginfo_t*, void*);
    void SigChldHandler();
    void OnChildEvent(int fd, short revents);

    static ChildWaitService* childWaitService;

private:
    bool Contains(ChildWait* waiter) const;

    Event event_;
    Fd writeEnd_; // used by the signal handler only
    F_dual_list<ChildWait> waiters_;
};
