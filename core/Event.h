// Watching one descriptor from the event loop.
#pragma once

#include "core/Fd.h"
#include "core/Multiplexer.h"
#include "core/Time.h"

#include <string>

// Owns a duplicate of the watched descriptor and the handler that its poll results go to. Binding
// and scheduling are independent: either may be changed without the other, and results that arrive
// with no handler bound are dropped.
class Event : public EventHandler {
public:
    class Handler {
    public:
        virtual ~Handler() = default;
        // A callback may unbind the event and so delete this handler while it runs; an
        // implementation must not touch its own members after calling out.
        virtual void Invoke(int fd, short revents) = 0;
    };

    template <class T>
    class THandler : public Handler {
    public:
        using Action = void (T::*)(int, short);

        THandler(Action action, T* object) : action_(action), object_(object) {}
        void Invoke(int fd, short revents) override {
            if (action_)
                (object_->*action_)(fd, revents);
        }

    private:
        Action action_;
        // Not owned; it must outlive the binding.
        T* object_;
    };

    Event() = default;
    // A copy would delete the same handler_ twice.
    Event(Event const&) = delete;
    Event& operator=(Event const&) = delete;
    ~Event() override;

    template <class T>
    void Bind(std::string const& name, typename THandler<T>::Action action, T* object) {
        name_ = name;
        Bind(new THandler<T>(action, object));
    }
    // Takes ownership; deletes the previous handler.
    void Bind(Handler* handler);
    void UnBind();

    // Watches its own duplicate of fd; an invalid fd releases the event.
    void Schedule(Fd fd, short events);
    // Stops watching but keeps the handler, so a later Schedule reports to it again. Returns -1 if
    // nothing was watched.
    int Release();
    // Does not attach again: the new mask applies once shedule_event next fills the poll entry.
    void SetEvents(int events) { events_ = static_cast<short>(events); }

    int lowlevel_fd() const { return fd_.lowlevel_fd(); }
    bool IsActive() const { return fd_.is_valid(); }
    Measure const& measure() const { return measure_; }
    short events() const { return events_; }
    unsigned int count() const { return count_; }
    bool is_bound() const { return handler_ != nullptr; }

    void shedule_event(pollfd& entry) override;
    void svc_event(short revents) override;
    std::string event_name() const override { return name_; }
    bool is_named() const override { return true; }

private:
    Handler* handler_ = nullptr;
    Fd fd_;
    short events_ = 0;
    std::string name_ = "Unknown";
    unsigned int count_ = 0;
    Measure measure_;
};
