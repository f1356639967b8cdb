// Copying a byte stream between two descriptors inside the event loop, without blocking.
#pragma once

#include "core/Event.h"
#include "core/Fd.h"

#include <poll.h>

#include <memory>

namespace ASync {

class Copy {
public:
    // The poll masks the copier waits for; a flush mask of 0 completes as soon as
    // everything read is written.
    struct EventsParams {
        int read = POLLIN;
        int write = POLLOUT;
        int flush = POLLWRNORM;
    };

    // The copier's state, and the outcome told to the handler (Failed, Done or Cancelled).
    struct Status {
        enum Type { Idle, Running, SourceDone, Flushing, Failed, Done, Cancelled };
    };

    class Handler {
    public:
        virtual ~Handler() = default;
        virtual void Invoke(Status::Type status) = 0;
    };

    template <class T>
    class THandler : public Handler {
    public:
        using Action = void (T::*)(Status::Type);

        THandler(Action action, T* object) : action_(action), object_(object) {}
        void Invoke(Status::Type status) override {
            if (action_)
                (object_->*action_)(status);
        }

    private:
        Action action_;
        T* object_;
    };

    Copy() = default;
    Copy(Copy const&) = delete;
    Copy& operator=(Copy const&) = delete;
    ~Copy() = default;

    template <class T>
    void Bind(typename THandler<T>::Action action, T* object) {
        Bind(new THandler<T>(action, object));
    }
    // Takes ownership; deletes the previous handler.
    void Bind(Handler* handler) { handler_.reset(handler); }
    void UnBind() { handler_.reset(); }

    // Each cancels a running copy.
    void set_events(EventsParams const& events);
    void set_bufsize(unsigned int size);

    // Copies between the copier's own duplicates of the descriptors; the first read is
    // tried at once.
    void Start(Fd source, Fd destination);
    // Ends reading; what was read is still written and the copy completes as done.
    void Stop();

private:
    using Step = bool (Copy::*)();

    bool SrcReady();
    bool DstReady();
    bool NotReady() { return false; }
    void Progress();
    void GoReading();
    void GoWriting();
    bool GoFlush();
    bool GoFlushDst();
    void SetMasks(int source, int destination);
    void CheckBuffer();
    void Complete(Status::Type status);
    void OnSrcEvent(int fd, short revents);
    void OnDstEvent(int fd, short revents);

    Fd source_;
    Fd destination_;
    EventsParams events_;
    unsigned int bufsize_ = 0;
    Step step_ = &Copy::NotReady;
    std::unique_ptr<Handler> handler_;
    Event srcEvent_;
    Event dstEvent_;
    unsigned int total_ = 0;
    char* writePos_ = nullptr;
    char* dataEnd_ = nullptr;
    Status::Type state_ = Status::Idle;
    std::unique_ptr<char[]> buffer_;
};

} // namespace ASync
