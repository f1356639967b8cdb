#include "net/Packet.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <functional>
#include <new>
#include <sstream>
#include <string>
#include <vector>

namespace {

Packet filled(std::vector<unsigned char> const& bytes, unsigned int head = 16) {
    Packet p;
    p.reserve_head(head);
    for (unsigned char b : bytes)
        p.put8(b);
    return p;
}

unsigned int headroom(Packet const& p) {
    return packet_max_size - p.length() - p.tailroom();
}

// Blocks of whole pages, in a pool of their own.
struct PageBlock {
    alignas(4096) unsigned char bytes[2 * 4096];
};
using PagePool = List_allocator<PageBlock, 8, Dummy_critical_section>;

// How many of the pages from `first` for `bytes` are resident.
std::size_t residentPages(void const* first, std::size_t bytes) {
    std::size_t const page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> flags((bytes + page - 1) / page);
    if (::mincore(const_cast<void*>(first), bytes, flags.data()) != 0)
        return flags.size();
    std::size_t resident = 0;
    for (unsigned char flag : flags)
        resident += flag & 1;
    return resident;
}

TEST(PacketPool, BlocksStayUntouchedUntilTaken) {
    PageBlock* first = PagePool::allocate();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(0u, residentPages(first + 1, 7 * sizeof(PageBlock)));

    first->bytes[0] = 1;
    PagePool::deallocate(first);
    PageBlock* second = PagePool::allocate();
    EXPECT_EQ(first + 1, second) << "the released block waits at the tail";
    second->bytes[0] = 2;
    EXPECT_EQ(7u, PagePool::free_count());
    EXPECT_EQ(0u, residentPages(second + 1, 6 * sizeof(PageBlock)));
}

TEST(Packet, NullPacketHasNoLengthAndNoBuffer) {
    Packet p;
    EXPECT_TRUE(p.null());
    EXPECT_EQ(0u, p.length());
    EXPECT_TRUE(p.empty());
    EXPECT_TRUE(p < 1);
    EXPECT_EQ("(null)", p.text());
    std::ostringstream os;
    EXPECT_FALSE(p.dump(os));
    EXPECT_FALSE(p.dump_context(os));
    EXPECT_EQ("", os.str());
}

TEST(Packet, ReservationsOnNullPacketPlaceTheWindow) {
    struct Case {
        bool head;
        unsigned int n;
        unsigned int headroom;
        unsigned int tailroom;
    };
    for (Case c : {Case{true, 0, 0, 65536}, Case{false, 0, 65536, 0}, Case{true, 4, 4, 65532},
                   Case{false, 100, 65436, 100}}) {
        Packet p;
        c.head ? p.reserve_head(c.n) : p.reserve_tail(c.n);
        EXPECT_FALSE(p.null());
        EXPECT_EQ(0u, p.length());
        EXPECT_EQ(c.headroom, headroom(p)) << c.head << " " << c.n;
        EXPECT_EQ(c.tailroom, p.tailroom()) << c.head << " " << c.n;
    }
}

TEST(Packet, ReservationsShiftTheWindowOfANonNullPacket) {
    Packet p;
    p.reserve_head(0);
    p.reserve_head(10); // an empty packet turns tail room into head room
    EXPECT_EQ(10u, headroom(p));
    p.put8(7);
    p.reserve_tail(4); // the window moves, the bytes stay where they are
    EXPECT_EQ(6u, headroom(p));
    EXPECT_EQ(1u, p.length());
    EXPECT_EQ(65529u, p.tailroom());
}

TEST(Packet, ByteOrderOfTheFixedWidthOperations) {
    Packet p;
    p.reserve_head(8);
    p.push16_b(0x1234);
    EXPECT_EQ("12 34", p.text());
    p.put16(0x1234);
    p.put16_b(0xABCD);
    EXPECT_EQ("12 34 34 12 AB CD", p.text());
    EXPECT_EQ(0x1234, p.pull16_b());
    EXPECT_EQ(0x1234, p.pull16());
    EXPECT_EQ(0xCDAB, p.pull16_l());
    EXPECT_TRUE(p.empty());
}

TEST(Packet, PullingPastTheEndReadsZeroes) {
    Packet p = filled({0x41});
    EXPECT_EQ(0x41, p.pull8());
    EXPECT_EQ(0, p.pull8());
    EXPECT_TRUE(p.empty());
    EXPECT_FALSE(p.null());

    Packet s = filled({3, 'a'});
    EXPECT_EQ(std::string("a\0\0", 3), s.pull_string());
}

TEST(Packet, StringsCarryTheirLengthModulo256) {
    Packet p;
    p.reserve_head(0);
    p.put(std::string(300, 'x'));
    ASSERT_EQ(301u, p.length());
    EXPECT_EQ(44, p[0]);

    Packet q;
    q.reserve_head(0);
    q.put(std::string("abc"));
    EXPECT_EQ("abc", q.pull_string());
}

TEST(Packet, PullAndTrimReturnTheRemovedBytes) {
    Packet p = filled({1, 2, 3, 4, 5});
    unsigned char* front = p.pull(2);
    EXPECT_EQ(1, front[0]);
    EXPECT_EQ(2, front[1]);
    unsigned char* end = p.trim(1);
    EXPECT_EQ(5, *end);
    EXPECT_EQ("03 04", p.text());
    EXPECT_EQ(p.data() + 2, p.tail());
}

TEST(Packet, AppendingAPacketCopiesItsBytes) {
    Packet p = filled({1});
    p.put(filled({2, 3}));
    p.put(Packet()); // a null packet appends nothing
    EXPECT_EQ("01 02 03", p.text());
}

TEST(Packet, SubPacketHasItsOwnBuffer) {
    Packet p = filled({1, 2, 3, 4});
    Packet part = p.sub(1, 2);
    EXPECT_EQ("02 03", part.text());
    part[0] = 9;
    EXPECT_EQ("01 02 03 04", p.text());
}

TEST(Packet, CopiesShareUntilOneOfThemChanges) {
    unsigned int before = Packet_allocator::free_count();
    Packet first = filled({1, 2});
    Packet second = first;
    EXPECT_EQ(before - 1, Packet_allocator::free_count());

    second.put8(3);
    EXPECT_EQ("01 02", first.text());
    EXPECT_EQ("01 02 03", second.text());
    EXPECT_EQ(before - 2, Packet_allocator::free_count());

    Packet third = first;
    EXPECT_EQ(1, third.pull8()); // pulling changes the buffer, so it copies too
    EXPECT_EQ("01 02", first.text());
    EXPECT_EQ(before - 3, Packet_allocator::free_count());

    // The copy keeps the window's offsets.
    EXPECT_EQ(headroom(first) + 1, headroom(third));

    first.clear();
    second.clear();
    third.clear();
    EXPECT_EQ(before, Packet_allocator::free_count());
}

TEST(Packet, AssignmentToItselfKeepsTheBuffer) {
    Packet p = filled({5});
    Packet& same = p;
    p = same;
    EXPECT_EQ("05", p.text());
}

TEST(Packet, TextAndDumps) {
    Packet p = filled({0x01, 0xAB}, 3);
    EXPECT_EQ("01 AB", p.text());
    std::ostringstream os;
    os << p;
    EXPECT_EQ("01 AB", os.str());

    std::ostringstream dump;
    EXPECT_TRUE(p.dump(dump));
    EXPECT_EQ("head=3, data=2, tail=65531", dump.str());

    std::ostringstream context;
    EXPECT_TRUE(p.dump_context(context));
    EXPECT_EQ("dump: 1 ab", context.str());

    Packet empty;
    empty.reserve_head(0);
    EXPECT_EQ("", empty.text());
    std::ostringstream none;
    EXPECT_TRUE(empty.dump_context(none));
    EXPECT_EQ("", none.str());
}

TEST(PacketPool, The1025thLiveBufferThrows) {
    std::vector<Packet> live(packet_pool_size);
    for (Packet& p : live)
        p.reserve_head(0);
    EXPECT_EQ(0u, Packet_allocator::free_count());

    Packet one_more;
    EXPECT_THROW(one_more.reserve_tail(0), std::bad_alloc);
    EXPECT_TRUE(one_more.null());

    // Copy-on-write needs a buffer as well.
    Packet shared = live[0];
    EXPECT_THROW(shared.put8(1), std::bad_alloc);

    live.pop_back();
    one_more.reserve_tail(0);
    EXPECT_FALSE(one_more.null());
}

TEST(PacketPool, ReleasedBuffersAreReusedLast) {
    Packet a, b;
    a.reserve_head(0);
    b.reserve_head(0);
    unsigned char* buffer_a = a.data();
    unsigned char* buffer_b = b.data();
    a.clear();
    b.clear();

    unsigned int others = Packet_allocator::free_count() - 2;
    std::vector<Packet> taken(others);
    for (Packet& p : taken) {
        p.reserve_head(0);
        ASSERT_NE(buffer_a, p.data());
        ASSERT_NE(buffer_b, p.data());
    }
    Packet again_a, again_b;
    again_a.reserve_head(0);
    again_b.reserve_head(0);
    EXPECT_EQ(buffer_a, again_a.data());
    EXPECT_EQ(buffer_b, again_b.data());
}

TEST(SmartPointer, CountsItsHolders) {
    struct Target {
        unsigned int count = 0;
        bool* destroyed;
        ~Target() { *destroyed = true; }
    };
    bool destroyed = false;
    {
        Smart_pointer<Target> first(new Target{0, &destroyed});
        Smart_pointer<Target> second;
        EXPECT_TRUE(second.null());
        second = first;
        EXPECT_EQ(first.get(), second.get());
        EXPECT_EQ(2u, first.get()->count);
        first.clean();
        EXPECT_FALSE(destroyed);
        EXPECT_EQ(1u, second.get()->count);
    }
    EXPECT_TRUE(destroyed);
}

using Misuse = std::function<void()>;

struct MisuseCase {
    char const* name;
    Misuse misuse;
    char const* report;
};

class PacketDeathTest : public testing::TestWithParam<MisuseCase> {};

TEST_P(PacketDeathTest, MisuseTerminatesWithTheReport) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(GetParam().misuse(), GetParam().report);
}

INSTANTIATE_TEST_SUITE_P(
    Packet, PacketDeathTest,
    testing::Values(MisuseCase{"TailroomOfNull", [] { Packet().tailroom(); }, "null packet"},
                    MisuseCase{"DataOfNull", [] { Packet().data(); }, "null packet"},
                    MisuseCase{"Put8OfNull", [] { Packet().put8(1); }, "null packet"},
                    MisuseCase{"Pull8OfNull", [] { Packet().pull8(); }, "null packet"},
                    MisuseCase{"PushOfNull", [] { Packet().push(1); }, "null packet\n\\(null\\)"},
                    MisuseCase{"ReserveHeadTooBig", [] { Packet().reserve_head(65537); },
                               "length>packet_max_size"},
                    MisuseCase{"ReserveTailTooBig", [] { Packet().reserve_tail(65537); },
                               "len>packet_max_size"},
                    MisuseCase{"PutPastTheTail",
                               [] {
                                   Packet p;
                                   p.reserve_head(4);
                                   p.put(65532);
                                   p.put8(0);
                               },
                               "len<=_tailroom\\(\\)"},
                    MisuseCase{"PushPastTheHead",
                               [] {
                                   Packet p;
                                   p.reserve_head(1);
                                   p.push16_b(1);
                               },
                               "len<=_headroom\\(\\)"},
                    MisuseCase{"PullPastTheEnd", [] { filled({1}).pull(2); }, "len<=_length\\(\\)"},
                    MisuseCase{"TrimPastTheEnd", [] { filled({1}).trim(2); }, "len<=_length\\(\\)"},
                    MisuseCase{"IndexNegative", [] { filled({1})[-1]; }, "index out of range"},
                    MisuseCase{"IndexAtLength",
                               [] {
                                   Packet const p = filled({1, 0xAB}, 2);
                                   p[2];
                               },
                               "index out of range\nhead=2, data=2, tail=65532\ndump:\n 1 ab\n"},
                    MisuseCase{"SubPastTheEnd",
                               [] {
                                   filled({1, 2}).sub(1, 2);
                               },
                               "start\\+len<=_length"},
                    // A length whose end wraps past zero is still out of the packet.
                    MisuseCase{"SubEndWraps",
                               [] {
                                   filled({1, 2}).sub(1, 0xFFFFFFFFu);
                               },
                               "start\\+len<=_length"},
                    // The data a packet holds counts against the room a reservation may move into.
                    MisuseCase{"ReserveHeadOverHeldData",
                               [] {
                                   Packet p;
                                   p.reserve_head(0);
                                   p.put(100);
                                   p.reserve_head(65500);
                               },
                               "new_len>packet_max_size"},
                    MisuseCase{"ReserveTailOverHeldData",
                               [] {
                                   Packet p;
                                   p.reserve_tail(0);
                                   p.push(100);
                                   p.reserve_tail(65500);
                               },
                               "_tailroom\\(\\)\\+len <= packet_max_size"},
                    MisuseCase{"NullSmartPointer",
                               [] {
                                   Smart_pointer<_Packet> none;
                                   none->count = 1;
                               },
                               "SMART POINTER ASSERTION!"}),
    [](testing::TestParamInfo<MisuseCase> const& info) { return info.param.name; });

} // namespace
