/*
 * Checks a ring queue of fixed capacity and a modulo-128 counter against literal expected values.
 * Queue cases are rows of a table: a callable drives a fresh queue and returns its results as
 * text, then the loop compares that text, the count and the drained contents. Elements are real
 * Packets from a shared pool, so the pool's free count serves as a leak detector. It must be read
 * before the first packet of a test is made, and compared only after local packets have let go of
 * their buffers.
 */
#include "signalling/CleanQueue.h"
#include "signalling/Cyclic.h"

#include "net/Packet.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using Queue = CleanQueue<Packet, 4>;
using Seq = Cyclic<unsigned, 127>;

// The tag is the first octet put after the reserved head, so it is p[0], where tag_of reads it.
// Each such packet takes one pool buffer.
Packet tagged(char tag) {
    Packet p;
    p.reserve_head(4);
    p.put8(static_cast<unsigned char>(tag));
    return p;
}

// A null packet gives "-", so a slot that wrongly handed out nothing shows up in the text rather
// than being read.
std::string tag_of(Packet const& p) {
    return p.null() ? "-" : std::string(1, static_cast<char>(p[0]));
}

// Every element in the order get takes them; the queue is left empty.
std::string drain(Queue& q) {
    std::string order;
    // p lives only as long as the loop, so the last buffer it holds is back in the pool when drain
    // returns.
    for (Packet p; q.get(p);)
        order += tag_of(p);
    return order;
}

TEST(CleanQueue, Operations) {
    struct Case {
        char const* name;
        std::function<std::string(Queue&)> run; // results of the calls, as text
        std::string results;
        unsigned count;  // after run
        std::string got; // drained after run
    };
    auto fill = [](Queue& q, std::string const& tags) {
        for (char c : tags)
            q.put(tagged(c));
    };
    Case const cases[] = {
        {"put on a full queue",
         [&](Queue& q) {
             fill(q, "abcd");
             return std::to_string(q.put(tagged('e')));
         },
         "0", 4, "abcd"},
        {"append on a full queue",
         [&](Queue& q) {
             // A refused append must leave the order alone as well as return 0; otherwise the
             // drained text would differ from "abcd".
             fill(q, "abcd");
             return std::to_string(q.append(tagged('e')));
         },
         "0", 4, "abcd"},
        {"append goes in front",
         [&](Queue& q) {
             fill(q, "ab");
             return std::to_string(q.append(tagged('c')));
         },
         "1", 3, "cab"},
        {"append on an empty queue wraps head",
         [&](Queue& q) {
             // With head at index 0, append has to step back to index 3, and the put that follows
             // must still land behind it: a in slot 3, b in slot 0.
             return std::to_string(q.append(tagged('a'))) + std::to_string(q.put(tagged('b')));
         },
         "11", 2, "ab"},
        {"get on an empty queue",
         [](Queue& q) {
             // The x already in out must survive the failed call, which is why the expected text
             // is "0x" and not "0-".
             Packet out = tagged('x');
             return std::to_string(q.get(&out)) + tag_of(out);
         },
         "0x", 0, ""},
        {"get_last and preview on an empty queue",
         [](Queue& q) {
             Packet out = tagged('x');
             return std::to_string(q.get_last(&out)) + std::to_string(q.preview(&out)) +
                    tag_of(out);
         },
         "00x", 0, ""},
        {"N puts and N gets, twice round the ring",
         [&](Queue& q) {
             std::string r;
             for (int round = 0; round < 2; ++round) {
                 fill(q, "abcd");
                 r += drain(q);
             }
             fill(q, "ef"); // head and tail met again at the same index
             return r;
         },
         "abcdabcd", 2, "ef"},
        {"get_last on one element keeps head",
         [&](Queue& q) {
             // After a is taken, b is the single element left, and get_last must give it by moving
             // tail back. If head moved too, the c put next would not be the one drained.
             fill(q, "ab");
             Packet first;
             q.get(first);
             Packet out;
             std::string r = std::to_string(q.get_last(&out)) + tag_of(out);
             fill(q, "c"); // tail equals head: the next put is the next get
             return r;
         },
         "1b", 1, "c"},
        {"get_last takes the newest",
         [&](Queue& q) {
             fill(q, "abc");
             Packet out;
             q.get_last(&out);
             return tag_of(out);
         },
         "c", 2, "ab"},
        {"preview shares the oldest and keeps it",
         [&](Queue& q) {
             fill(q, "ab");
             Packet out;
             // The null pointer asks only whether there is something to preview; the second call
             // still returns 1 because the first removed nothing.
             return std::to_string(q.preview(&out)) + tag_of(out) +
                    std::to_string(q.preview(nullptr));
         },
         "1a1", 2, "ab"},
        {"moving back for retransmission keeps the first order",
         [&](Queue& out) {
             CleanQueue<Packet, 3> ack;
             for (char c : std::string("abc"))
                 ack.put(tagged(c));
             out.put(tagged('d'));
             // get_last yields c, b, a and each is appended in front of d, so out grows as cd,
             // bcd, abcd. Taking from the other end of ack would reverse the three.
             for (Packet p; ack.get_last(&p);)
                 out.append(p);
             return std::to_string(ack.empty());
         },
         "1", 4, "abcd"},
        {"clear empties",
         [&](Queue& q) {
             fill(q, "abc");
             q.clear();
             fill(q, "d");
             // size() is the capacity, 4, whatever the queue holds; count() is the number of
             // elements, 1 here.
             return std::to_string(q.size());
         },
         "4", 1, "d"},
    };
    unsigned const free_before = Packet_allocator::free_count();
    for (Case const& c : cases) {
        {
            // The inner block gives each case a new queue, so head and tail start afresh and no
            // case depends on the one before.
            Queue q;
            EXPECT_EQ(c.results, c.run(q)) << c.name;
            EXPECT_EQ(c.count, q.count()) << c.name;
            EXPECT_EQ(c.count == 0, q.empty()) << c.name;
            EXPECT_EQ(c.got, drain(q)) << c.name;
            // Every slot holds a null element again: nothing stays pinned in the pool.
            EXPECT_EQ(free_before, Packet_allocator::free_count()) << c.name;
        }
    }
}

TEST(CleanQueue, RemovedPacketsAreReferencedByTheCallerAlone) {
    unsigned const free_before = Packet_allocator::free_count();
    Queue q;
    q.put(tagged('a'));
    q.put(tagged('b'));
    EXPECT_EQ(free_before - 2, Packet_allocator::free_count());

    // taken is cleared after each removal, and the free count must rise at once. A reference left
    // behind in the slot would keep the buffer out of the pool.
    Packet taken;
    ASSERT_TRUE(q.get(taken));
    taken.clear();
    EXPECT_EQ(free_before - 1, Packet_allocator::free_count());

    ASSERT_TRUE(q.get_last(&taken));
    taken.clear();
    EXPECT_EQ(free_before, Packet_allocator::free_count());
}

TEST(CleanQueue, ClearReturnsEveryBufferToThePool) {
    unsigned const free_before = Packet_allocator::free_count();
    CleanQueue<Packet, 135> out;
    // 100 puts stay below the capacity of 135, so none is refused and exactly 100 buffers are in
    // use.
    for (int i = 0; i < 100; ++i)
        out.put(tagged('a'));
    EXPECT_EQ(free_before - 100, Packet_allocator::free_count());
    out.clear();
    EXPECT_EQ(free_before, Packet_allocator::free_count());
    EXPECT_TRUE(out.empty());
}

TEST(CleanQueue, Indices) {
    // Indices of the four-slot ring run from 0 to 3 and wrap at both ends.
    EXPECT_EQ(1u, Queue::inc_index(0));
    EXPECT_EQ(0u, Queue::inc_index(3));
    EXPECT_EQ(3u, Queue::dec_index(0));
    EXPECT_EQ(2u, Queue::dec_index(3));
}

TEST(Cyclic, Arithmetic) {
    struct Case {
        unsigned got;
        unsigned expected;
    };
    Seq a(127);
    // Postfix gives b the old value, 127, while a wraps to 0.
    Seq b = a++;
    Seq c(0);
    --c;
    Seq d(127);
    ++d;
    // Values are kept modulo 128: 200 becomes 72, and 3 - 120 = -117 becomes 11.
    for (Case k : {Case{Seq(200), 72}, Case{Seq(127) + Seq(1), 0}, Case{Seq(0) - Seq(1), 127},
                   Case{Seq(3) - Seq(120), 11}, Case{a, 0}, Case{b, 127}, Case{c, 127}, Case{d, 0},
                   Case{Seq(), 0}})
        EXPECT_EQ(k.expected, k.got);
}

TEST(Cyclic, WindowTest) {
    // The chained form asks whether the middle value lies in the window running upward from the
    // first to the last. From 120, 3 is 11 steps away and 10 is 18, so it holds across the wrap;
    // from 5, 9 is 4 steps away and 7 only 2, so it fails.
    EXPECT_TRUE((Seq(120) <= Seq(3)) <= Seq(10));
    EXPECT_FALSE((Seq(5) <= Seq(9)) <= Seq(7));
    EXPECT_TRUE((Seq(0) <= Seq(0)) <= Seq(0));
    // Both edges for several starts: the lower bound is inside its own window whatever the upper
    // bound, and a window from a to a holds a alone.
    for (unsigned a = 0; a < 128; a += 9) {
        for (unsigned x = 0; x < 128; ++x) {
            EXPECT_TRUE((Seq(a) <= Seq(a)) <= Seq(x)) << a << " " << x;
            if (x != a) {
                EXPECT_FALSE((Seq(a) <= Seq(x)) <= Seq(a)) << a << " " << x;
            }
        }
    }
}

} // namespace
