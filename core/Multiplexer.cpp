/*
 * Drives timers, deferred calls, plugins and descriptor handlers from one poll() loop. Each pass
 * of run() fires due timers, asks the plugins for their waits, builds the poll set, runs the
 * deferred calls again, polls and then services the handlers. A handler enters through pending_,
 * joins active_ when the next poll set is built and passes through serviced_ while events are
 * handed out. Callbacks may attach and detach during these steps, so an element is taken off its
 * working list before it is called, and removal searches the lists that could hold it.
 */
#include "core/Multiplexer.h"

#include "board/Device.h"

#include "core/Dpc.h"
#include "core/Event.h"
#include "core/Fd.h"
#include "core/Profile.h"
#include "core/Text.h"
#include "core/Timer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>

// Never destroyed: static owners of timers, events and deferred calls in other files may be
// destroyed after this file's statics, and they still unregister themselves.
Multiplexer& multiplexer = *new Multiplexer;

namespace {

// Stands for no wish, so that std::min() picks the other side: no timer and a plugin wish of 250
// give 250.
constexpr int noWait = INT_MAX;
// Two hours in milliseconds; timers_schedule() treats a longer wait as an error.
constexpr int longestWait = 7200000;
constexpr int watchdogPeriod = 1000;

template <class T>
bool holds(F_dual_list<T> const& list, T* element) {
    return std::find(list.begin(), list.end(), element) != list.end();
}

bool writeWord(int fd, char const* word) {
    const auto length = std::strlen(word);
    return board::write(fd, word, length) == static_cast<ssize_t>(length);
}

} // namespace

void EventHandler::mux_attach() {
    if (!attached)
        multiplexer.attach(this);
    attached = true;
}

void EventHandler::mux_detach() {
    if (attached)
        multiplexer.detach(this);
    attached = false;
}

void TimerPoolPlugin::timerHook() {
    if (!hooked_)
        multiplexer.hook(this);
    hooked_ = true;
}

void TimerPoolPlugin::timerUnhook() {
    if (hooked_)
        multiplexer.unhook(this);
    hooked_ = false;
}

void Multiplexer::run(bool watchdog, bool cacheOff) {
    stop_ = 0;
    unsigned int lastPing = 0;
    if (watchdog)
        openWatchdog();
    if (!cacheOff)
        Mux::mux_settimeofday();

    while (!stop_) {
        const int timerWait = timers_schedule();
        const int pluginWait = timerPoll_schedule();
        int wait =
            std::min(timerWait < 0 ? noWait : timerWait, pluginWait < 0 ? noWait : pluginWait);
        if (wait == noWait)
            wait = -1;

        const int entries = buildPollSet();
        // A timer or deferred call asked to stop: no wait, and nothing left is no hang.
        if (stop_)
            break;
        // With no timer, no plugin wish and no descriptor, nothing is left to wake the loop. The
        // test comes before the watchdog limit, which would turn the endless wait into a finite
        // one.
        if (wait < 0 && entries == 0) {
            std::cerr << "multiplexer: system hang detected!!!" << std::endl;
            std::abort();
        }
        // Keeps poll() short enough for the ping below to come about once a second even when idle.
        if (watchdog_ >= 0 && (wait < 0 || wait > watchdogPeriod))
            wait = watchdogPeriod;

        execute_dpc();
        if (stop_)
            break;
        const int result = ::poll(entries_.data(), entries_.size(), wait);
        // Saved at once, since the calls below may change errno.
        const int pollError = errno;
        if (!cacheOff)
            Mux::mux_settimeofday();

        const unsigned int now = Mux::milliseconds();
        // Pings on the first pass, when the millisecond counter has wrapped, and from 1000 ms
        // after the last ping: 5000 to 5999 is too soon, 6000 is not.
        if (lastPing == 0 || lastPing > now || now - lastPing > 999) {
            lastPing = now;
            resetWD();
        }

        if (result == 0)
            continue;
        if (result < 0) {
            // A signal ended the wait; the loop condition then sees a terminate() from its
            // handler.
            if (pollError == EINTR)
                continue;
            std::cerr << "multiplexer poll failed: " << std::strerror(pollError) << std::endl;
            std::abort();
        }
        dispatch();
    }

    std::clog << "Mux: terminating..." << std::endl;
    closeWatchdog();
}

int Multiplexer::buildPollSet() {
    while (EventHandler* handler = pending_.remove_from_head())
        active_.insert_to_tail(handler);
    // Entries keep their content from the last pass while the count is the same, so
    // shedule_event() has to set both descriptor and events.
    if (entries_.size() != active_.count())
        entries_.resize(active_.count(), pollfd{});
    polled_.assign(active_.begin(), active_.end());
    for (std::size_t i = 0; i < polled_.size(); ++i)
        polled_[i]->shedule_event(entries_[i]);
    return static_cast<int>(polled_.size());
}

void Multiplexer::dispatch() {
    // Deferred calls since the poll set was built may have detached handlers, so the active
    // list is now an ordered subsequence of the polled handlers.
    std::size_t entry = 0;
    for (EventHandler* handler : active_) {
        // With A, B, C polled and B detached since, C skips entry 1 and takes its events from
        // entry 2.
        while (entry < polled_.size() && polled_[entry] != handler)
            ++entry;
        handler->revents = entry < polled_.size() ? entries_[entry].revents : 0;
    }

    while (!stop_ && active_.count() != 0) {
        // Moved before the call, so that the handler can detach itself and others; a handler
        // attached meanwhile waits in pending_ for the next poll set. Handlers without events are
        // called too, with revents 0.
        EventHandler* handler = serviced_.insert_to_tail(active_.remove_from_head());
        eventMeasure_.begin();
        handler->svc_event();
        eventMeasure_.end();
    }
    // After a stop the handlers not yet called move over as well, so that all go back to active_
    // together.
    while (EventHandler* handler = active_.remove_from_head())
        serviced_.insert_to_tail(handler);
    active_.merge(serviced_);
}

void Multiplexer::openWatchdog() {
    watchdog_ = board::open(watchdogPath, O_WRONLY | O_CLOEXEC);
    if (watchdog_ < 0) {
        std::cerr << "Mux: fail to open watchdog: " << Errno() << std::endl;
        watchdog_ = -1;
        return;
    }
    if (!writeWord(watchdog_, "START")) {
        std::cerr << "Mux: fail to activate watchdog: " << Errno() << std::endl;
        board::close(watchdog_);
        watchdog_ = -1;
    }
}

void Multiplexer::closeWatchdog() {
    if (watchdog_ < 0)
        return;
    if (!writeWord(watchdog_, "STOP"))
        std::cerr << "Mux: stop watchdog failed: " << Errno() << std::endl;
    board::close(watchdog_);
    watchdog_ = -1;
}

void Multiplexer::resetWD() {
    if (watchdog_ >= 0 && !writeWord(watchdog_, "PING"))
        std::cerr << "Mux: ping watchdog failed: " << Errno() << std::endl;
}

void Multiplexer::attach(EventHandler* handler) {
    if (event_exists(handler)) {
        std::cerr << "duplicate multiplexer attach " << std::flush << '"' << handler->event_name()
                  << '"' << " ignored." << std::endl;
        return;
    }
    pending_.insert_to_tail(handler);
}

void Multiplexer::detach(EventHandler* handler) {
    // A handler sits in one list at a time, so the first hit ends the search.
    for (auto* list : {&pending_, &serviced_, &active_}) {
        if (holds(*list, handler)) {
            list->remove(handler);
            return;
        }
    }
    std::cerr << "indvalid Multiplexer::detach " << std::flush << handler->event_name()
              << std::endl;
}

bool Multiplexer::event_exists(EventHandler* handler) const {
    return holds(pending_, handler) || holds(serviced_, handler) || holds(active_, handler);
}

void Multiplexer::set(TimerEvent* timer) {
    // Taking the timer out first lets set() move an armed timer to a new deadline instead of
    // listing it twice.
    reset(timer);
    timers_.insert_to_tail_by_grown(timer);
}

void Multiplexer::reset(TimerEvent* timer) {
    if (holds<TimerEvent>(timers_, timer))
        timers_.remove(timer);
}

int Multiplexer::timers_schedule() {
    const unsigned int now = Mux::milliseconds();
    // The signed difference holds across the wrap of the counter: deadline 4294967290 and now 4
    // give 10, so the timer is due.
    while (timers_.count() != 0 && static_cast<int>(now - (*timers_.begin())->deadline_) >= 0) {
        timerMeasure_.begin();
        timers_.remove_from_head()->fire();
        timerMeasure_.end();
    }
    execute_dpc();

    if (timers_.count() == 0)
        return -1;
    const unsigned int first = (*timers_.begin())->deadline_;
    const int wait = static_cast<int>(first - now);
    if (wait >= 0 && wait <= longestWait)
        return wait;

    std::cerr << "******** RUNTIME ERROR CONDITION *************" << std::endl
              << "Multiplexer::timers_schedule() invalid wait time detected!" << std::endl
              << "now = " << now << std::endl
              << "first = " << first << std::endl
              << "count = " << timers_.count() << std::endl;
    // All deadlines become equal, which keeps the list sorted, and the loop goes on with a wait of
    // one second.
    for (TimerEvent* timer : timers_)
        timer->deadline_ = now + 1000;
    return 1000;
}

void Multiplexer::attach(Dpc* dpc) {
    dpcs_.push_back(dpc);
    // Sorting brings duplicates together for std::unique, so a call attached twice runs once per
    // sweep; sweeps go in address order, not in order of attachment.
    std::sort(dpcs_.begin(), dpcs_.end(), std::less<Dpc*>());
    dpcs_.erase(std::unique(dpcs_.begin(), dpcs_.end()), dpcs_.end());
}

void Multiplexer::dettach(Dpc* dpc) {
    dpcs_.erase(std::remove(dpcs_.begin(), dpcs_.end(), dpc), dpcs_.end());
    // Also drops the call from a sweep in progress, which would otherwise invoke it after it
    // detached.
    runningDpcs_.erase(std::remove(runningDpcs_.begin(), runningDpcs_.end(), dpc),
                       runningDpcs_.end());
}

void Multiplexer::execute_dpc() {
    // Works on a copy: a call attached during the sweep waits for the next one. Calls stay in
    // dpcs_ until dettach(), so each sweep runs them again.
    runningDpcs_ = dpcs_;
    while (!runningDpcs_.empty()) {
        Dpc* dpc = runningDpcs_.front();
        runningDpcs_.erase(runningDpcs_.begin());
        dpcMeasure_.begin();
        dpc->Invoke();
        dpcMeasure_.end();
    }
}

void Multiplexer::hook(TimerPoolPlugin* plugin) {
    plugins_.push_back(plugin);
}

void Multiplexer::unhook(TimerPoolPlugin* plugin) {
    // During a sweep the plugin may be in either of the guard's lists, so the guard removes it.
    if (pollGuard_)
        pollGuard_->removeTimerPoolPlugin(plugin);
    else
        plugins_.erase(std::remove(plugins_.begin(), plugins_.end(), plugin), plugins_.end());
}

int Multiplexer::timerPoll_schedule() {
    // Lets a plugin unhook itself or another one while the sweep runs.
    class TimerPollGuard : public TimerPollNotify {
    public:
        explicit TimerPollGuard(std::vector<TimerPoolPlugin*>& plugins) : plugins_(plugins) {}

        int sweep() {
            int wait = noWait;
            std::swap(plugins_, toPoll_);
            while (!toPoll_.empty()) {
                TimerPoolPlugin* plugin = toPoll_.front();
                toPoll_.erase(toPoll_.begin());
                // Put back before the call, so that a plugin unhooking itself is found in plugins_
                // and stays out.
                plugins_.push_back(plugin);
                const int answer = plugin->timerPoll();
                if (answer >= 0)
                    wait = std::min(wait, answer);
            }
            return wait;
        }

        void removeTimerPoolPlugin(TimerPoolPlugin* plugin) override {
            for (auto* list : {&plugins_, &toPoll_})
                list->erase(std::remove(list->begin(), list->end(), plugin), list->end());
        }

    private:
        std::vector<TimerPoolPlugin*>& plugins_;
        std::vector<TimerPoolPlugin*> toPoll_;
    };

    TimerPollGuard guard(plugins_);
    pollGuard_ = &guard;
    const int wait = guard.sweep();
    pollGuard_ = nullptr;
    return wait;
}

void Multiplexer::dump(std::ostream& os) const {
    os << "dpc transition measurement (min/max/cur/counter): " << dpcMeasure_ << std::endl;
    os << "event transition measurement (min/max/cur/counter): " << eventMeasure_ << std::endl;
    os << "timer transition measurement (min/max/cur/counter): " << timerMeasure_ << std::endl;
    Profile::dump(os);

    ext::Table table;
    for (int width : {40, 30, 10, 10, 5, 60})
        table.add(width);
    os << table << ext::delimeter;
    os << table << ext::beginrow << "name" << ext::nextrow << "events" << ext::nextrow << "count"
       << ext::nextrow << "handler" << ext::nextrow << "fd" << ext::nextrow << "measure"
       << ext::nextrow << ext::delimeter;
    for (EventHandler* handler : active_) {
        auto const* event = dynamic_cast<Event const*>(handler);
        if (!event || !handler->is_named())
            continue;
        os << table << ext::beginrow << event->event_name() << ext::nextrow
           << PollEventAsText(event->events()) << ext::nextrow << event->count() << ext::nextrow
           << (event->is_bound() ? "attached" : "unattached") << ext::nextrow
           << event->lowlevel_fd() << ext::nextrow << event->measure() << ext::nextrow;
    }
    os << table << ext::delimeter;
    os << std::endl;
}

std::string PollEventAsText(short events) {
    static const struct {
        short bit;
        char const* name;
    } names[] = {
        {POLLIN, "|POLLIN"},         {POLLPRI, "|POLLPRI"},       {POLLOUT, "|POLLOUT"},
        {POLLERR, "|POLLERR"},       {POLLHUP, "|POLLHUP"},       {POLLNVAL, "|POLLNVAL"},
        {POLLRDNORM, "|POLLRDNORM"}, {POLLRDBAND, "|POLLRDBAND"}, {POLLWRNORM, "|POLLWRNORM"},
        {POLLWRBAND, "|POLLWRBAND"}, {POLLMSG, "|POLLMSG"}};
    std::string text;
    for (auto const& name : names) {
        if (events & name.bit)
            text += name.name;
    }
    // Drops the leading bar: POLLIN and POLLOUT give "|POLLIN|POLLOUT", then "POLLIN|POLLOUT". An
    // empty text is returned as it is, because substr(1) would throw.
    return text.empty() ? text : text.substr(1);
}
