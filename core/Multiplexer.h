// The single-threaded poll() event loop.
#pragma once

#include "core/List.h"
#include "core/Time.h"

#include <poll.h>

#include <csignal>
#include <iosfwd>
#include <string>
#include <vector>

class Dpc;
class TimerEvent;

// A participant of the poll set. A derived class detaches before its base is destroyed.
class EventHandler : public F_dual_list_item<EventHandler> {
public:
    virtual ~EventHandler() = default;

    // Fills in the descriptor and the requested events of the entry.
    virtual void shedule_event(pollfd& entry) = 0;
    virtual void svc_event(short revents) = 0;
    virtual std::string event_name() const { return "unknown"; }
    virtual bool is_named() const { return false; }

    void mux_attach();
    void mux_detach();
    void svc_event() { svc_event(revents); }

    bool attached = false;
    short revents;
};

// Tells the loop when a component next needs it.
class TimerPoolPlugin {
public:
    TimerPoolPlugin() = default;
    TimerPoolPlugin(TimerPoolPlugin const&) = delete;
    TimerPoolPlugin& operator=(TimerPoolPlugin const&) = delete;
    virtual ~TimerPoolPlugin() { timerUnhook(); }

    // Milliseconds until the plugin needs the loop; negative for no wish.
    virtual int timerPoll() = 0;

    void timerHook();
    void timerUnhook();

private:
    bool hooked_ = false;
};

class Multiplexer {
public:
    class TimerPollNotify {
    public:
        virtual ~TimerPollNotify() = default;
        virtual void removeTimerPoolPlugin(TimerPoolPlugin* plugin) = 0;
    };

    Multiplexer() = default;
    Multiplexer(Multiplexer const&) = delete;
    Multiplexer& operator=(Multiplexer const&) = delete;

    // Runs passes until terminate(); the watchdog flag opens the hardware watchdog, and a
    // false cache-off flag refreshes the clock cache once per pass.
    void run(bool watchdog, bool cacheOff);
    // Safe from a signal handler.
    void terminate() { stop_ = 1; }
    void resetWD();
    void dump(std::ostream& os) const;

    void attach(EventHandler* handler);
    void detach(EventHandler* handler);
    bool event_exists(EventHandler* handler) const;

    void set(TimerEvent* timer);
    void reset(TimerEvent* timer);
    // Fires the due timers, runs one deferred-call sweep and returns the wait in ms to the
    // next deadline: 0 when a timer is due, negative when no timer is armed.
    int timers_schedule();

    void attach(Dpc* dpc);
    void dettach(Dpc* dpc);
    void execute_dpc();

    void hook(TimerPoolPlugin* plugin);
    void unhook(TimerPoolPlugin* plugin);
    int timerPoll_schedule();

private:
    static constexpr char const* watchdogPath = "/dev/misc/gw-wd";

    void openWatchdog();
    void closeWatchdog();
    int buildPollSet();
    void dispatch();

    F_sorted_list<TimerEvent> timers_;
    F_dual_list<EventHandler> pending_;
    F_dual_list<EventHandler> serviced_;
    F_dual_list<EventHandler> active_;
    std::vector<pollfd> entries_;
    std::vector<EventHandler*> polled_; // the handler of each poll entry
    std::vector<Dpc*> dpcs_;
    std::vector<Dpc*> runningDpcs_;
    volatile std::sig_atomic_t stop_ = 0;
    Measure dpcMeasure_;
    Measure eventMeasure_;
    Measure timerMeasure_;
    std::vector<TimerPoolPlugin*> plugins_;
    TimerPollNotify* pollGuard_ = nullptr;
    int watchdog_ = -1;
};

extern Multiplexer& multiplexer;

// The names of the set bits of a poll mask, joined by '|'.
std::string PollEventAsText(short events);
