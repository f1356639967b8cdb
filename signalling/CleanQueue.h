// Fixed ring queue of handles for the data links. Removing an element clears its slot, so a
// packet the link is done with goes back to the pool at once instead of when the slot is reused.
#pragma once

template <class T, int N>
class CleanQueue {
    static_assert(N > 1, "a ring needs at least two slots");

public:
    CleanQueue() = default;
    CleanQueue(CleanQueue const&) = delete;
    CleanQueue& operator=(CleanQueue const&) = delete;
    ~CleanQueue() {
        for (unsigned i = N; i-- > 0;)
            slots[i] = T();
    }

    bool put(T const& x) {
        if (full())
            return false;
        ++count_;
        slots[tail] = x;
        tail = inc_index(tail);
        return true;
    }

    // Stores x in front of the oldest element, so it is the next one taken.
    bool append(T const& x) {
        if (full())
            return false;
        head = dec_index(head);
        slots[head] = x;
        ++count_;
        return true;
    }

    bool get(T* out) {
        if (count_ == 0)
            return false;
        *out = slots[head];
        slots[head] = T();
        --count_;
        head = inc_index(head);
        return true;
    }
    bool get(T& out) { return get(&out); }

    bool get_last(T* out) {
        if (count_ == 0)
            return false;
        tail = dec_index(tail);
        *out = slots[tail];
        slots[tail] = T();
        --count_;
        return true;
    }

    bool preview(T* out) const {
        if (count_ == 0)
            return false;
        if (out)
            *out = slots[head];
        return true;
    }

    // Whether an element, oldest first, satisfies the predicate.
    template <class Predicate>
    bool any_of(Predicate wanted) const {
        for (unsigned k = 0, i = head; k < count_; ++k, i = inc_index(i))
            if (wanted(slots[i]))
                return true;
        return false;
    }

    unsigned count() const { return count_; }
    unsigned size() const { return N; }
    bool empty() const { return count_ == 0; }

    // Releases what it drops: kept referenced, the discarded queues of a few links would pin
    // more buffers than the pool holds.
    void clear() {
        for (T& slot : slots)
            slot = T();
        head = tail = count_ = 0;
    }

    static unsigned inc_index(unsigned i) { return i > N - 2 ? 0 : i + 1; }
    static unsigned dec_index(unsigned i) { return i == 0 ? N - 1 : i - 1; }

private:
    bool full() const { return count_ >= static_cast<unsigned>(N); }

    T slots[N];
    unsigned head = 0;
    unsigned tail = 0;
    unsigned count_ = 0;
};
