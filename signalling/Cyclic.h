// Sequence numbers that count modulo M + 1: the 7-bit N(S)/N(R) of Q.921 and FSN/BSN of Q.703.
#pragma once

template <class T, T M>
class Cyclic {
public:
    // (a <= b) <= c: counting forward from a, b comes no later than c. This is the window
    // test of an acknowledgement, V(A) <= N(R) <= V(S).
    class LessEqPair {
    public:
        LessEqPair(Cyclic low, Cyclic high) : low(low), high(high) {}
        bool operator<=(Cyclic c) const { return (c - low).value >= (high - low).value; }

    private:
        Cyclic low;
        Cyclic high;
    };

    Cyclic() = default;
    Cyclic(T v) : value(v & M) {}

    operator T() const { return value; }

    Cyclic operator+(Cyclic const& b) const { return Cyclic(value + b.value); }
    Cyclic operator-(Cyclic const& b) const { return Cyclic(value - b.value); }

    Cyclic& operator++() {
        value = value == M ? 0 : value + 1;
        return *this;
    }
    Cyclic operator++(int) {
        Cyclic before = *this;
        ++*this;
        return before;
    }
    Cyclic& operator--() {
        value = value == 0 ? M : value - 1;
        return *this;
    }

    LessEqPair operator<=(Cyclic b) const { return LessEqPair(*this, b); }

private:
    T value = 0;
};
