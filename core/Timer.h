// One-shot millisecond timers run by the event loop.
#pragma once

#include "core/List.h"

class Timer;
template <class T>
class ObjTimerEvent1;
template <class T>
class ObjTimerEvent2;

// One armed expiry in the loop's timer queue.
class TimerEvent : public F_dual_list_item<TimerEvent> {
public:
    TimerEvent() = default;
    TimerEvent(TimerEvent const&) = delete;
    TimerEvent& operator=(TimerEvent const&) = delete;
    virtual ~TimerEvent() { reset(); }

    // Called by the loop after it has taken the event out of the queue.
    virtual void fire() = 0;

    // Arms the event ms from now (a deadline on the wrapping millisecond clock).
    void schedule(unsigned int ms);
    void reset();
    // Signed 32-bit difference of the deadlines.
    int compare(TimerEvent const* other) const {
        return static_cast<int>(deadline_ - other->deadline_);
    }
    unsigned int deadline() const { return deadline_; }

private:
    friend class Multiplexer;

    unsigned int deadline_ = 0;
};

// A timer member of its owner; holds at most one pending expiry.
class Timer {
public:
    Timer() = default;
    Timer(Timer const&) = delete;
    Timer& operator=(Timer const&) = delete;
    ~Timer() { reset(); }

    // T comes from the object alone, so a member of a base class binds as well.
    template <class T>
    void set(unsigned int ms, typename ObjTimerEvent1<T>::Member member, T* object);
    template <class T>
    void set(unsigned int ms, typename ObjTimerEvent2<T>::Member member, T* object);

    void reset() {
        delete pending_;
        pending_ = nullptr;
    }
    bool is_running() const { return pending_ != nullptr; }
    // Gives up the pending event without deleting it.
    void Unbind() { pending_ = nullptr; }

private:
    void replace(TimerEvent* event) {
        delete pending_;
        pending_ = event;
    }

    TimerEvent* pending_ = nullptr;
};

// The expiry of an event owned by a Timer: the timer is idle while the callback runs, so the
// callback may re-arm it or destroy its owner; nothing of the event is touched afterwards.
template <class Callback>
void fireOnce(TimerEvent* event, Timer* timer, Callback&& callback) {
    timer->Unbind();
    callback();
    delete event;
}

template <class T>
class ObjTimerEvent1 : public TimerEvent {
public:
    using Member = void (T::*)();

    ObjTimerEvent1(Timer* timer, Member member, T* object, unsigned int ms)
        : timer_(timer), member_(member), object_(object) {
        schedule(ms);
    }
    void fire() override {
        fireOnce(this, timer_, [object = object_, member = member_] { (object->*member)(); });
    }

private:
    Timer* timer_;
    Member member_;
    T* object_;
};

template <class T>
class ObjTimerEvent2 : public TimerEvent {
public:
    using Member = void (T::*)(Timer*);

    ObjTimerEvent2(Timer* timer, Member member, T* object, unsigned int ms)
        : timer_(timer), member_(member), object_(object) {
        schedule(ms);
    }
    void fire() override {
        fireOnce(this, timer_, [timer = timer_, object = object_, member = member_] {
            (object->*member)(timer);
        });
    }

private:
    Timer* timer_;
    Member member_;
    T* object_;
};

class SimpleTimerEvent1 : public TimerEvent {
public:
    SimpleTimerEvent1(Timer* timer, void (*function)(), unsigned int ms)
        : timer_(timer), function_(function) {
        schedule(ms);
    }
    void fire() override { fireOnce(this, timer_, function_); }

private:
    Timer* timer_;
    void (*function_)();
};

template <class T>
void Timer::set(unsigned int ms, typename ObjTimerEvent1<T>::Member member, T* object) {
    replace(new ObjTimerEvent1<T>(this, member, object, ms));
}

template <class T>
void Timer::set(unsigned int ms, typename ObjTimerEvent2<T>::Member member, T* object) {
    replace(new ObjTimerEvent2<T>(this, member, object, ms));
}

// A Timer whose delay and member come from a static record of T.
template <class T>
struct TimerSpec {
    struct Record {
        void (T::*member)();
        unsigned int delay;
    };

    template <Record const& Spec>
    class SpecTimer : public Timer {
    public:
        void set(T* object) { Timer::set(Spec.delay, Spec.member, object); }
    };
};
