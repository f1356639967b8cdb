// Opening one TCP connection inside the event loop, without blocking, with a time-out.
#pragma once

#include "core/Event.h"
#include "core/Fd.h"
#include "core/Timer.h"

#include <memory>
#include <string>

namespace ASync {

class Connect {
public:
    // The state, and the outcome told to the handler (Failed, Connected or Stopped).
    struct Status {
        enum Type { Idle, Connecting, Failed, Connected, Stopped };
    };

    // Receives its own duplicate of the connected socket, or an invalid Fd.
    class Handler {
    public:
        virtual ~Handler() = default;
        virtual void Invoke(Status::Type status, Fd socket) = 0;
    };

    template <class T>
    class THandler : public Handler {
    public:
        using Action = void (T::*)(Status::Type, Fd);

        THandler(Action action, T* object) : action_(action), object_(object) {}
        void Invoke(Status::Type status, Fd socket) override {
            if (action_)
                (object_->*action_)(status, socket);
        }

    private:
        Action action_;
        T* object_;
    };

    Connect() = default;
    Connect(Connect const&) = delete;
    Connect& operator=(Connect const&) = delete;

    template <class T>
    void Bind(typename THandler<T>::Action action, T* object) {
        Bind(new THandler<T>(action, object));
    }
    // Takes ownership; deletes the previous handler.
    void Bind(Handler* handler) { handler_.reset(handler); }
    void UnBind() { handler_.reset(); }

    // Connects to "a.b.c.d:port" (numbers and dots only) within timeout milliseconds.
    void Start(std::string const& address, unsigned int timeout);
    void Stop() { Complete(Status::Stopped); }
    void OnTimeOut(Timer*) { Complete(Status::Failed); }
    void OnSocketEvent(int fd, short revents);

private:
    // Only the first outcome of a start is reported.
    void Complete(Status::Type status);

    Status::Type state_ = Status::Idle;
    Fd socket_;
    Event event_;
    std::unique_ptr<Handler> handler_;
    Timer timer_;
};

} // namespace ASync
