// The network side of a basic-rate bus: the TEI manager and its per-terminal links.

#include "LapdFixture.h"

#include "signalling/LAPD_NT.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using ISDN::CallTable;
using ISDN::LAPD_NT;
using ISDN::LAPD_NT_user;
using ISDN::octet;

// The slot's stack over the bus: frames the manager sends down, messages it hands up.
class BusStack : public ProtocolsFamily {
public:
    void transmit(Packet& p) override {
        frames.push_back(hex(p));
        if (keep)
            kept.push_back(p);
        // What a terminal that heard every frame would acknowledge: I frames up to the latest,
        // from our SABME on.
        if (p.length() >= 3 && octet(p, 0) == 0x02) {
            unsigned const tei = octet(p, 1) >> 1;
            unsigned char const control = octet(p, 2);
            if (!(control & 1))
                heard[tei] = ((control >> 1) + 1) & 127;
            else if ((control & ~0x10) == 0x6F)
                heard[tei] = 0;
        }
    }
    void on_message(Packet& p) override {
        messages.push_back(hex(p));
        if (answer)
            answer(p);
    }
    void on_activated(Protocol*) override { ++activated; }

    std::string take() {
        std::string text;
        for (std::string const& frame : frames)
            text += (text.empty() ? "" : " | ") + frame;
        frames.clear();
        return text;
    }

    std::vector<std::string> frames;
    std::vector<std::string> messages;
    int activated = 0;
    std::map<unsigned, unsigned> heard; // by TEI, the N(R) that acknowledges all we sent
    // The slot's answer while the message is handed up, as a slot that answers at once gives it.
    std::function<void(Packet&)> answer;
    // Holds on to the frames sent, as a channel's transmit queue does.
    bool keep = false;
    std::vector<Packet> kept;
};

struct Bus {
    Bus() : nt(new LAPD_NT) {
        nt->set_log(2);
        stack.add_protocol_tail(nt);
    }

    void rx(std::string const& frame) {
        Packet p = packet_of(frame);
        nt->receive(p);
    }
    // A terminal's identity message: Ri as two octets on the wire.
    void identity(unsigned char type, unsigned char ai, char const* ri = "34 12") {
        char tail[16];
        std::snprintf(tail, sizeof tail, " %02X %02X", type, ai << 1 | 1);
        rx(std::string("FC FF 03 0F ") + ri + tail);
    }
    // A layer-3 message from the slot.
    void send(std::string const& message) { send_down(stack, bytes_of(message)); }
    // A terminal's I frame carrying the message, numbered as its link goes on.
    void up(unsigned tei, std::string const& message) {
        char head[16];
        std::snprintf(head, sizeof head, "00 %02X %02X 00 ", tei << 1 | 1, sent_by[tei] << 1);
        sent_by[tei] = (sent_by[tei] + 1) & 127;
        rx(head + message);
    }
    // The terminal acknowledges everything it was sent, with an RR response.
    void acknowledge(unsigned tei) {
        char rr[16];
        std::snprintf(rr, sizeof rr, "02 %02X 01 %02X", tei << 1 | 1, stack.heard[tei] << 1);
        rx(rr);
    }
    // The messages our side sent in I frames since the last call, each as "TEI:message".
    std::string delivered() {
        std::string text;
        for (std::string const& frame : stack.frames) {
            Bytes const octets = bytes_of(frame);
            if (octets.size() <= 4 || (octets[2] & 1))
                continue;
            text += (text.empty() ? "" : " | ") + std::to_string(octets[1] >> 1) + ":" +
                    frame.substr(12);
        }
        stack.frames.clear();
        return text;
    }
    // The terminal answers our SABME: its link starts again from 0.
    void ua(unsigned tei) {
        char frame[16];
        std::snprintf(frame, sizeof frame, "02 %02X 73", tei << 1 | 1);
        rx(frame);
        sent_by[tei] = 0;
    }
    // n terminals assigned TEIs 64 and up, each answering our SABME; what was sent forgotten.
    void assign(int n) {
        for (int k = 0; k < n; ++k) {
            identity(1, 127);
            ua(static_cast<unsigned>(64 + k));
        }
        stack.take();
    }

    FrozenClock clock;
    CapturedStreams streams;
    BusStack stack;
    LAPD_NT* nt;
    std::map<unsigned, unsigned> sent_by; // the next N(S) of each terminal
};

TEST(LapdNt, IdentityRequests) {
    Bus bus;
    bus.identity(1, 127);
    EXPECT_EQ("FE FF 03 0F 34 12 02 81 | 02 81 7F", bus.stack.take());
    bus.identity(1, 127, "78 56");
    EXPECT_EQ("FE FF 03 0F 78 56 02 83 | 02 83 7F", bus.stack.take());
    EXPECT_EQ(1, bus.streams.count("LAPD(NT BRI):recieved identity request,TEI assigned:65"));

    // A freed TEI is the lowest free again.
    bus.rx("00 81 53"); // DISC from 64
    EXPECT_EQ("00 81 73", bus.stack.take());
    bus.identity(1, 127);
    EXPECT_EQ("FE FF 03 0F 34 12 02 81 | 02 81 7F", bus.stack.take());

    bus.identity(1, 70);
    EXPECT_EQ("FE FF 03 0F 34 12 03 8D", bus.stack.take());
    EXPECT_EQ(1, bus.streams.count("recieved identity request with wrong Ai=70,denied"));
    bus.identity(1, 3);
    EXPECT_EQ("", bus.stack.take());
    EXPECT_EQ(1, bus.streams.count("recieved identity request with wrong Ai=3,ignored"));
}

TEST(LapdNt, NinthTerminalIsDenied) {
    Bus bus;
    bus.assign(8);
    for (unsigned k = 0; k < 8; ++k)
        EXPECT_EQ(64 + k, bus.nt->user(k).get_Tei());
    bus.identity(1, 127);
    // Denied, and the check starts: a TEI nobody uses any more would be found.
    EXPECT_EQ("FE FF 03 0F 34 12 03 FF | FE FF 03 0F 00 00 04 FF", bus.stack.take());
    EXPECT_EQ(1, bus.streams.count("recieved identity request, but all TEI values is ussigned"));
    bus.identity(1, 127); // while the check runs, a request starts no other
    EXPECT_EQ("FE FF 03 0F 34 12 03 FF", bus.stack.take());
    // A frame from yet another TEI makes the manager remove it.
    bus.rx("00 0B 7F");
    EXPECT_EQ("FE FF 03 0F 00 00 06 0B | FE FF 03 0F 00 00 06 0B", bus.stack.take());
}

TEST(LapdNt, FrameFromAnUnknownTeiAdoptsIt) {
    Bus bus;
    bus.rx("00 0B 00 01 08 01 01 05"); // I frame, P = 1, from TEI 5
    EXPECT_EQ("02 0B 7F | 00 0B 01 01", bus.stack.take());
    EXPECT_EQ(std::vector<std::string>{"08 01 01 05"}, bus.stack.messages);
    EXPECT_EQ(1, bus.streams.count("Warning:recieved packet with unassigned TEI=5"));
}

// A terminal whose TEI was dropped keeps its link running. The frame by which it is adopted
// belongs to that link, which the SABME of the adoption ends: its message goes up, its sequence
// numbers are not looked at, and the answer it asks for is numbered as the new link starts.
TEST(LapdNt, AdoptionKeepsARunningTerminal) {
    struct Case {
        char const* frame;
        char const* sent;
        std::vector<std::string> messages;
    };
    Case const cases[] = {
        {"00 0B 08 08 08 01 81 05", "02 0B 7F", {"08 01 81 05"}}, // I, N(S) 4, N(R) 4
        {"02 0B 01 18", "02 0B 7F", {}},                          // RR response, N(R) 12
        {"00 0B 01 19", "02 0B 7F | 00 0B 01 01", {}},            // RR command with P
        {"00 0B 08 09 08 01 81 05", "02 0B 7F | 00 0B 01 01", {"08 01 81 05"}}, // P set
    };
    for (Case const& c : cases) {
        Bus bus;
        bus.rx(c.frame);
        EXPECT_EQ(c.sent, bus.stack.take()) << c.frame;
        EXPECT_EQ(c.messages, bus.stack.messages) << c.frame;
        LAPD_NT_user const* user = bus.nt->find_Tei(5);
        ASSERT_NE(nullptr, user) << c.frame;
        EXPECT_EQ(1, user->get_mode()) << c.frame;
    }

    // The terminal answers the SABME by starting again from 0: its next frame is in sequence.
    Bus bus;
    bus.rx("00 0B 08 09 08 01 81 05");
    bus.rx("02 0B 73"); // UA
    bus.rx("00 0B 00 01 08 01 81 07");
    EXPECT_EQ("02 0B 7F | 00 0B 01 01 | 00 0B 01 03", bus.stack.take());
    EXPECT_EQ((std::vector<std::string>{"08 01 81 05", "08 01 81 07"}), bus.stack.messages);
    EXPECT_EQ(1, bus.nt->find_Tei(5)->get_mode());
    // Its call is routed back to it.
    bus.send("08 01 01 02");
    EXPECT_EQ("02 0B 00 03 08 01 01 02", bus.stack.take());
}

TEST(LapdNt, CheckCycle) {
    Bus bus;
    bus.assign(2);
    bus.nt->local_activate();
    EXPECT_EQ(1, bus.stack.activated);
    EXPECT_EQ("FE FF 03 0F 00 00 04 FF", bus.stack.take());
    EXPECT_TRUE(bus.nt->user(0).is_check());

    // TEI 64 answers; a second answer with another Ri means a second terminal with it.
    bus.identity(5, 64, "01 00");
    EXPECT_FALSE(bus.nt->user(0).is_check());
    EXPECT_EQ(1, bus.streams.count("TEI 64 checked"));
    bus.identity(5, 64, "01 00");
    EXPECT_TRUE(bus.nt->user(0).is_assigned());
    bus.identity(5, 64, "02 00");
    EXPECT_FALSE(bus.nt->user(0).is_assigned());
    EXPECT_EQ("FE FF 03 0F 00 00 06 81 | FE FF 03 0F 00 00 06 81", bus.stack.take());

    // TEI 65 never answers: asked once more 2 seconds after the check, gone 2 seconds later.
    bus.clock.advance(LAPD_NT_user::check_ms);
    EXPECT_EQ("FE FF 03 0F 00 00 04 83", bus.stack.take());
    EXPECT_TRUE(bus.nt->user(1).is_assigned());
    bus.clock.advance(LAPD_NT_user::check_ms);
    EXPECT_FALSE(bus.nt->user(1).is_assigned());
    EXPECT_EQ("", bus.stack.take());

    // An answer for a TEI nobody holds takes a free user.
    bus.identity(5, 90, "03 00");
    EXPECT_EQ("02 B5 7F", bus.stack.take());
    EXPECT_EQ(90, bus.nt->find_Tei(90)->get_Tei());

    // The cycle repeats every minute; once its window has run, a verify request restarts it.
    bus.clock.advance(LAPD_NT::check_period_ms - 2 * LAPD_NT_user::check_ms);
    EXPECT_NE(std::string::npos, bus.stack.take().find("FE FF 03 0F 00 00 04 FF"));
    bus.identity(5, 90, "04 00");
    bus.clock.advance(LAPD_NT_user::check_ms);
    bus.stack.take();
    bus.identity(7, 127);
    EXPECT_EQ("FE FF 03 0F 00 00 04 FF", bus.stack.take());
    EXPECT_EQ(1, bus.streams.count("recieved verify request"));
    bus.identity(5, 127);
    EXPECT_EQ("FE FF 03 0F 00 00 06 FF | FE FF 03 0F 00 00 06 FF", bus.stack.take());

    bus.nt->local_deactivate();
    EXPECT_FALSE(bus.nt->user(0).is_assigned());
    bus.clock.advance(LAPD_NT::check_period_ms);
    EXPECT_EQ("", bus.stack.take());
}

TEST(LapdNt, OneLostCheckAnswerCostsNoTei) {
    Bus bus;
    bus.assign(2);
    bus.nt->local_activate();
    bus.identity(5, 64, "01 00");
    bus.stack.take();
    bus.clock.advance(LAPD_NT_user::check_ms); // the answer of 65 was lost
    EXPECT_EQ("FE FF 03 0F 00 00 04 83", bus.stack.take());
    EXPECT_TRUE(bus.nt->user(1).is_assigned());
    EXPECT_TRUE(bus.nt->user(1).is_check());
    bus.identity(5, 65, "02 00");
    EXPECT_FALSE(bus.nt->user(1).is_check());
    bus.clock.advance(LAPD_NT_user::check_ms);
    EXPECT_TRUE(bus.nt->user(1).is_assigned());
    EXPECT_TRUE(bus.nt->user(0).is_assigned());
    EXPECT_EQ("", bus.stack.take());

    // The next check asks twice again; two lost answers free the TEI.
    bus.identity(7, 127);
    bus.identity(5, 64, "01 00");
    EXPECT_EQ("FE FF 03 0F 00 00 04 FF", bus.stack.take());
    bus.clock.advance(LAPD_NT_user::check_ms);
    EXPECT_EQ("FE FF 03 0F 00 00 04 83", bus.stack.take());
    bus.clock.advance(LAPD_NT_user::check_ms);
    EXPECT_FALSE(bus.nt->user(1).is_assigned());
    EXPECT_TRUE(bus.nt->user(0).is_assigned());
}

// A check request that could not go out for want of a buffer is asked again: only two requests
// that went out and were left unanswered free the TEI, however many could not go.
TEST(LapdNt, OnlyCheckRequestsThatWentOutCount) {
    struct Step {
        bool short_pool;
        char const* sent;
    };
    struct Case {
        char const* name;
        std::vector<Step> steps; // the check, then the end of each answer window
    };
    char const* const to_all = "FE FF 03 0F 00 00 04 FF";
    char const* const to_64 = "FE FF 03 0F 00 00 04 81";
    Case const cases[] = {
        {"the check's own request", {{true, ""}, {false, to_64}, {false, to_64}}},
        {"the request asked again", {{false, to_all}, {true, ""}, {false, to_64}}},
        {"both", {{true, ""}, {true, ""}, {false, to_64}, {false, to_64}}},
    };
    for (Case const& c : cases) {
        Bus bus;
        bus.assign(1);
        for (std::size_t k = 0; k < c.steps.size(); ++k) {
            std::vector<Packet> hoard;
            if (c.steps[k].short_pool)
                hoard = hold_every_buffer();
            if (k == 0)
                bus.nt->check_all_Tei();
            else
                bus.clock.advance(LAPD_NT_user::check_ms);
            hoard.clear();
            EXPECT_EQ(c.steps[k].sent, bus.stack.take()) << c.name << " " << k;
            EXPECT_TRUE(bus.nt->user(0).is_assigned()) << c.name << " " << k;
        }
        bus.clock.advance(LAPD_NT_user::check_ms);
        EXPECT_EQ("", bus.stack.take()) << c.name;
        EXPECT_FALSE(bus.nt->user(0).is_assigned()) << c.name;
    }
}

// A terminal whose link carries frames while its check runs holds its TEI, though its answer
// was lost: it is neither asked again nor cut off from its calls.
TEST(LapdNt, TrafficDuringTheCheckShowsTheTeiInUse) {
    Bus bus;
    bus.assign(2);
    bus.up(65, "08 01 01 05 A1");
    bus.nt->check_all_Tei();
    bus.identity(5, 64, "01 00");
    bus.stack.take();
    bus.up(65, "08 01 01 7B"); // its check answer was lost, its link goes on
    bus.stack.take();
    bus.clock.advance(LAPD_NT_user::check_ms);
    bus.clock.advance(LAPD_NT_user::check_ms);
    EXPECT_EQ("", bus.stack.take());
    ASSERT_NE(nullptr, bus.nt->find_Tei(65));
    EXPECT_FALSE(bus.nt->find_Tei(65)->is_check());
    bus.send("08 01 81 02");
    EXPECT_EQ("65:08 01 81 02", bus.delivered());
}

// Terminals that answer every check request they hear, each answer with an Ri of its own, as
// Q.921 has them choose one per answer.
struct Checked : Bus {
    // Answers the check requests sent since the last call, for every TEI they ask of; returns
    // how many requests there were.
    int answer_checks(std::vector<unsigned> const& teis) {
        int requests = 0;
        std::vector<std::string> const sent = std::move(stack.frames);
        stack.frames.clear();
        for (std::string const& frame : sent) {
            Bytes const b = bytes_of(frame);
            if (b.size() != 8 || b[0] != 0xFE || b[6] != 4)
                continue;
            ++requests;
            for (unsigned tei : teis) {
                if (b[7] >> 1 != 127 && b[7] >> 1 != tei)
                    continue;
                char ri[8];
                std::snprintf(ri, sizeof ri, "%02X %02X", next_ri & 0xFF, next_ri >> 8);
                ++next_ri;
                identity(5, static_cast<unsigned char>(tei), ri);
            }
        }
        return requests;
    }
    unsigned next_ri = 0x101;
};

// A verify request, or an identity request that finds no TEI free, while a check runs joins it:
// no second request goes out before the check's window has run, so each terminal answers once
// and keeps its TEI and its call. The next request after the window starts the next check,
// whose answers, with other Ri, count for it.
TEST(LapdNt, ARequestDuringACheckJoinsIt) {
    struct Case {
        char const* name;
        unsigned char type;
    };
    Case const cases[] = {{"verify", 7}, {"identity", 1}};
    std::vector<unsigned> teis;
    for (unsigned tei = 64; tei < 72; ++tei)
        teis.push_back(tei);
    for (Case const& c : cases) {
        Checked bus;
        bus.assign(8);
        for (unsigned tei : teis)
            bus.up(tei, "08 01 01 05 A1"); // a call of each
        bus.stack.take();
        bus.stack.messages.clear();

        bus.nt->check_all_Tei();
        bus.clock.advance(100);
        bus.identity(c.type, 127); // before the answers come
        EXPECT_EQ(1, bus.answer_checks(teis)) << c.name;
        bus.clock.advance(LAPD_NT_user::check_ms - 150);
        bus.identity(c.type, 127); // every answer in, the window not yet run
        EXPECT_EQ(0, bus.answer_checks(teis)) << c.name;
        bus.clock.advance(50);
        EXPECT_EQ(0, bus.answer_checks(teis)) << c.name;

        // The window has run: the next request starts a check of its own.
        bus.identity(c.type, 127);
        EXPECT_EQ(1, bus.answer_checks(teis)) << c.name;
        bus.clock.advance(2 * LAPD_NT_user::check_ms);
        EXPECT_EQ(0, bus.answer_checks(teis)) << c.name;
        EXPECT_EQ(0, bus.streams.count("dublicated")) << c.name;
        EXPECT_TRUE(bus.stack.messages.empty()) << c.name; // no call ended toward the slot
        for (unsigned tei : teis) {
            std::string const name = c.name + std::to_string(tei);
            EXPECT_EQ(2, bus.streams.count("TEI " + std::to_string(tei) + " checked")) << name;
            ASSERT_NE(nullptr, bus.nt->find_Tei(static_cast<unsigned char>(tei))) << name;
            char proceeding[16];
            std::snprintf(proceeding, sizeof proceeding, "08 01 %02X 02", 0x80 + tei - 63);
            bus.send(proceeding);
            EXPECT_EQ(std::to_string(tei) + ":08 01 81 02", bus.delivered()) << name;
        }
    }
}

// A terminal chooses a new Ri for each answer: two Ri for one TEI mean two terminals only
// within one check's window (T201), the first request's or its repeat's. An answer after the
// window answers a check that is over and counts for nothing.
TEST(LapdNt, OnlyTwoRiWithinOneCheckWindowRemoveATei) {
    struct Step {
        unsigned after_ms; // from the step before
        char const* ri;
    };
    struct Case {
        char const* name;
        unsigned char ai;
        std::vector<Step> steps;
        bool removed;
    };
    unsigned const window = LAPD_NT_user::check_ms;
    Case const cases[] = {
        {"the same Ri twice", 64, {{0, "01 00"}, {500, "01 00"}}, false},
        {"another Ri in the window", 64, {{0, "01 00"}, {window - 100, "02 00"}}, true},
        {"another Ri after the window", 64, {{0, "01 00"}, {window, "02 00"}}, false},
        {"the same Ri after the window", 64, {{0, "01 00"}, {window, "01 00"}}, false},
        {"two Ri in the repeat's window",
         64,
         {{window + 100, "01 00"}, {window - 200, "02 00"}},
         true},
        {"the first answer late, in the repeat's window",
         64,
         {{window + 100, "01 00"}, {window - 200, "01 00"}},
         false},
        {"a TEI nobody held, another Ri in its window",
         70,
         {{0, "01 00"}, {window - 100, "02 00"}},
         true},
        {"a TEI nobody held, another Ri after its window",
         70,
         {{0, "01 00"}, {window, "02 00"}},
         false},
    };
    for (Case const& c : cases) {
        Bus bus;
        bus.assign(1);
        bus.nt->check_all_Tei();
        for (Step const& step : c.steps) {
            bus.clock.advance(step.after_ms);
            bus.identity(5, c.ai, step.ri);
        }
        char removal[32];
        std::snprintf(removal, sizeof removal, "FE FF 03 0F 00 00 06 %02X", c.ai << 1 | 1);
        EXPECT_EQ(c.removed, bus.stack.take().find(removal) != std::string::npos) << c.name;
        EXPECT_EQ(c.removed, bus.nt->find_Tei(c.ai) == nullptr) << c.name;
        EXPECT_EQ(c.removed ? 1 : 0,
                  bus.streams.count("recieved check response with dublicated Ai=" +
                                    std::to_string(c.ai) + ",removed"))
            << c.name;
    }
}

// An answer with no check running, for a TEI nobody held, takes a free user, but answers no
// request: it opens no window that a second answer could fall in or a request would join.
TEST(LapdNt, AnAnswerOutsideAnyCheckOpensNoWindow) {
    Bus bus;
    bus.identity(5, 70, "01 00");
    EXPECT_EQ("02 8D 7F", bus.stack.take());
    bus.identity(5, 70, "02 00");
    EXPECT_EQ("", bus.stack.take());
    bus.identity(7, 127);
    EXPECT_EQ("FE FF 03 0F 00 00 04 FF", bus.stack.take());
    bus.identity(5, 70, "03 00");
    EXPECT_EQ("", bus.stack.take());
    EXPECT_EQ(2, bus.streams.count("TEI 70 checked"));
    EXPECT_NE(nullptr, bus.nt->find_Tei(70));
}

// A check request that could not go out for want of a buffer opens no window: answers then
// answer no request of ours, so two Ri neither remove a TEI held nor one a terminal took by its
// answer. A TEI held is asked again once buffers are back, and its answer then counts.
TEST(LapdNt, ACheckRequestThatWasLostOpensNoWindow) {
    struct Case {
        char const* name;
        bool repeat; // the request lost is the one to the TEI alone, the check's went out
        unsigned char ai;
        char const* sent; // by the answers
    };
    Case const cases[] = {
        {"the check's, a TEI held", false, 64, ""},
        {"the check's, a TEI nobody held", false, 70, "02 8D 7F"},
        {"the one asked again", true, 64, ""},
    };
    for (Case const& c : cases) {
        Bus bus;
        bus.assign(1);
        if (c.repeat) {
            bus.nt->check_all_Tei();
            EXPECT_EQ("FE FF 03 0F 00 00 04 FF", bus.stack.take()) << c.name;
        }
        {
            std::vector<Packet> const hoard = hold_every_buffer();
            if (c.repeat)
                bus.clock.advance(LAPD_NT_user::check_ms);
            else
                bus.nt->check_all_Tei();
        }
        EXPECT_EQ("", bus.stack.take()) << c.name;
        EXPECT_EQ(1, bus.streams.count("no packet buffer left: frame lost")) << c.name;
        bus.clock.advance(100);
        bus.identity(5, c.ai, "01 00");
        bus.identity(5, c.ai, "02 00");
        EXPECT_EQ(c.sent, bus.stack.take()) << c.name;
        EXPECT_EQ(0, bus.streams.count("dublicated")) << c.name;
        EXPECT_NE(nullptr, bus.nt->find_Tei(c.ai)) << c.name;
        if (*c.sent) // the terminal taken back by its answer takes our SABME
            bus.ua(c.ai);

        bus.clock.advance(LAPD_NT_user::check_ms - 100);
        EXPECT_EQ("FE FF 03 0F 00 00 04 81", bus.stack.take()) << c.name;
        bus.identity(5, 64, "03 00");
        bus.clock.advance(2 * LAPD_NT_user::check_ms);
        EXPECT_EQ("", bus.stack.take()) << c.name;
        EXPECT_NE(nullptr, bus.nt->find_Tei(64)) << c.name;
        EXPECT_NE(nullptr, bus.nt->find_Tei(c.ai)) << c.name;
    }
}

// The window of a check request to one TEI runs on when the TEI is freed meanwhile, as the
// terminal keeps it: a check of every TEI waits until that window has run, or the terminal's
// answers to both requests, each with an Ri of its own, would count as two terminals.
TEST(LapdNt, ACheckWaitsForTheWindowOfARequestToATeiFreedSince) {
    Checked bus;
    bus.assign(2);
    bus.nt->check_all_Tei();
    EXPECT_EQ(1, bus.answer_checks({64}));     // the answer of 65 is lost
    bus.clock.advance(LAPD_NT_user::check_ms); // 65 is asked again
    bus.rx("00 83 53");                        // and leaves its link, its TEI kept
    EXPECT_EQ(nullptr, bus.nt->find_Tei(65));
    bus.clock.advance(100);
    bus.identity(7, 127); // a verify request while the window of the request to 65 runs
    EXPECT_EQ(1, bus.answer_checks({64, 65}));
    EXPECT_EQ(0, bus.streams.count("dublicated"));
    EXPECT_NE(nullptr, bus.nt->find_Tei(65)); // 65 is back by its answer

    // Once the window has run, the next request starts a check, and the answer of 65 counts.
    bus.clock.advance(LAPD_NT_user::check_ms - 100);
    bus.stack.take();
    bus.identity(7, 127);
    EXPECT_EQ(1, bus.answer_checks({64, 65}));
    bus.clock.advance(2 * LAPD_NT_user::check_ms);
    EXPECT_EQ(0, bus.streams.count("dublicated"));
    EXPECT_EQ(2, bus.streams.count("TEI 65 checked"));
    EXPECT_NE(nullptr, bus.nt->find_Tei(64));
    EXPECT_NE(nullptr, bus.nt->find_Tei(65));
}

// A request that joins a check leaves the periodic cycle as that check set it: the next check
// comes a period after the one that ran, though no terminal is known yet.
TEST(LapdNt, AJoinedRequestKeepsThePeriodicCycle) {
    Bus bus;
    bus.nt->local_activate();
    EXPECT_EQ("FE FF 03 0F 00 00 04 FF", bus.stack.take());
    bus.clock.advance(1000);
    bus.identity(7, 127);
    EXPECT_EQ("", bus.stack.take());
    bus.clock.advance(LAPD_NT::check_period_ms - 1001);
    EXPECT_EQ("", bus.stack.take());
    bus.clock.advance(1);
    EXPECT_EQ("FE FF 03 0F 00 00 04 FF", bus.stack.take());
    bus.clock.advance(LAPD_NT::check_period_ms);
    EXPECT_EQ("FE FF 03 0F 00 00 04 FF", bus.stack.take());
}

TEST(LapdNt, RoutingOfMessages) {
    Bus bus;
    bus.assign(2);
    bus.send("08 01 01 05 04 02 80 90");
    EXPECT_EQ("02 FF 03 08 01 01 05 04 02 80 90", bus.stack.take());

    // TEI 65 holds calls 1 and 2 (one per B channel), TEI 64 call 3.
    bus.rx("00 83 00 00 08 01 81 02"); // CALL PROCEEDING of call 1 from 65
    bus.rx("00 83 02 00 08 01 82 02"); // call 2 from 65
    bus.rx("00 81 00 00 08 01 83 02"); // call 3 from 64
    EXPECT_EQ(3u, bus.stack.messages.size());
    bus.stack.take();
    bus.send("08 01 01 07"); // CONNECT of call 1: the reference 65 used last would miss it
    EXPECT_EQ("02 83 00 05 08 01 01 07", bus.stack.take());
    bus.send("08 01 03 07");
    EXPECT_EQ("02 81 00 03 08 01 03 07", bus.stack.take());
    bus.send("08 01 05 07"); // nobody's call
    EXPECT_EQ("", bus.stack.take());
    EXPECT_EQ(1, bus.streams.count("no terminal holds call reference 5: message dropped"));

    // RELEASE COMPLETE ends the call: its value then leads nowhere, though 65 spoke last of it.
    // The part stays till 65 has it, and while the slot may still answer 65's CALL PROCEEDING
    // as of a call it does not hold: heard, that is let pass, till its T308.
    bus.send("08 01 02 5A");
    EXPECT_EQ("02 83 02 05 08 01 02 5A", bus.stack.take());
    EXPECT_EQ(3u, bus.nt->open_calls());
    bus.acknowledge(65);
    EXPECT_EQ(3u, bus.nt->open_calls());
    bus.clock.advance(CallTable::reply_ms);
    bus.acknowledge(65);
    EXPECT_EQ(3u, bus.nt->open_calls());
    bus.clock.advance(CallTable::t308_ms);
    bus.acknowledge(65);
    EXPECT_EQ(2u, bus.nt->open_calls());
    bus.stack.take();
    bus.send("08 01 02 4D");
    EXPECT_EQ("", bus.stack.take());
    EXPECT_EQ(1, bus.streams.count("no terminal holds call reference 2: message dropped"));
    bus.send("08 01");
    EXPECT_EQ("", bus.stack.take());
}

// Only a one-octet call reference other than the global one names a call: the dummy reference,
// the global one and longer ones pass as they are, open no call, and the slot's answer goes
// back to the terminal that last used the same reference.
TEST(LapdNt, ReferencesThatNameNoCallPassAsTheyAre) {
    Bus bus;
    bus.assign(2);
    bus.rx("00 81 00 00 08 01 62 05 A1");       // SETUP of call 98 from 64
    bus.rx("00 83 00 00 08 01 62 05 A1");       // and from 65: the slot sees 1
    bus.rx("00 83 02 00 08 00 62 1C 02 91 A1"); // FACILITY with the dummy reference
    bus.stack.take();
    bus.send("08 00 62 1C 02 91 A2"); // the slot's answer
    EXPECT_EQ("02 83 00 05 08 00 62 1C 02 91 A2", bus.stack.take());
    bus.rx("00 83 04 02 08 02 05 33 7B");       // a two-octet reference
    bus.rx("00 81 02 00 08 01 00 46 79 01 87"); // RESTART, global reference
    EXPECT_EQ((std::vector<std::string>{"08 01 62 05 A1", "08 01 01 05 A1", "08 00 62 1C 02 91 A1",
                                        "08 02 05 33 7B", "08 01 00 46 79 01 87"}),
              bus.stack.messages);
    EXPECT_EQ(2u, bus.nt->open_calls());
    bus.stack.take();

    // The slot's messages of call 98 and of its value 1 reach the terminals that hold them.
    bus.send("08 01 E2 02");
    EXPECT_EQ("02 81 00 05 08 01 E2 02", bus.stack.take());
    bus.send("08 01 81 02");
    EXPECT_EQ("02 83 02 07 08 01 E2 02", bus.stack.take());
    bus.send("08 01 80 4E 79 01 87"); // RESTART ACKNOWLEDGE
    EXPECT_EQ("02 81 02 05 08 01 80 4E 79 01 87", bus.stack.take());
    bus.send("08 03 01 02 03 7B"); // nobody used such a reference
    EXPECT_EQ("", bus.stack.take());
}

// Terminals number their calls each on their own link, so two of them often start calls with
// the same value: the slot gets a free value for the later one, and its messages back reach the
// terminal with the terminal's own value.
TEST(LapdNt, CallsOfTwoTerminalsWithOneValueAreKeptApart) {
    Bus bus;
    bus.assign(3);                        // TEIs 64, 65, 66
    bus.rx("00 81 00 00 08 01 01 05 A1"); // SETUP of call 1 from 64
    bus.rx("00 83 00 00 08 01 01 05 A1"); // and from 65
    bus.rx("00 85 00 00 08 01 02 05 A1"); // SETUP of call 2 from 66
    bus.rx("00 83 02 00 08 01 01 7B");    // 65 goes on with its call
    EXPECT_EQ((std::vector<std::string>{"08 01 01 05 A1", "08 01 02 05 A1", "08 01 03 05 A1",
                                        "08 01 02 7B"}),
              bus.stack.messages);
    bus.stack.take();

    bus.send("08 01 82 02"); // CALL PROCEEDING of the slot's call 2: 65's call 1
    EXPECT_EQ("02 83 00 05 08 01 81 02", bus.stack.take());
    bus.send("08 01 81 02");
    EXPECT_EQ("02 81 00 03 08 01 81 02", bus.stack.take());
    bus.send("08 01 83 02");
    EXPECT_EQ("02 85 00 03 08 01 82 02", bus.stack.take());

    // RELEASE COMPLETE ends 65's call and frees its value toward the slot; 65's next call with
    // value 1 takes it again, 64 still holding 1.
    bus.rx("00 83 04 00 08 01 01 5A");
    bus.rx("00 83 06 00 08 01 01 05 A1");
    EXPECT_EQ("08 01 02 5A", bus.stack.messages[4]);
    EXPECT_EQ("08 01 02 05 A1", bus.stack.messages[5]);

    // Calls the slot offers keep the slot's value, whoever answers.
    bus.rx("00 83 08 00 08 01 81 01"); // ALERTING of the slot's call 1 from 65
    EXPECT_EQ("08 01 81 01", bus.stack.messages[6]);
    bus.stack.take();
    bus.send("08 01 01 07"); // CONNECT of the slot's call 1
    EXPECT_EQ("02 83 02 0B 08 01 01 07", bus.stack.take());
    bus.send("08 01 81 4D"); // RELEASE of 64's call, still 1 on both sides
    EXPECT_EQ("02 81 02 03 08 01 81 4D", bus.stack.take());

    // A terminal that goes away leaves its calls to the slot's clearing: their messages wait
    // for it, behind what its link had not had acknowledged, and reach it with its own value
    // when it comes back.
    bus.rx("00 85 53"); // DISC from 66
    bus.stack.take();
    bus.send("08 01 83 4D");
    EXPECT_EQ("", bus.stack.take());
    EXPECT_EQ(2, bus.streams.count("the terminal went away: call reference 3: message kept"));
    bus.rx("00 85 7F"); // 66's SABME
    EXPECT_EQ("66:08 01 82 02 | 66:08 01 82 4D", bus.delivered());
}

// A value the slot still uses for a call that ended leads nowhere, not to the terminal that
// last used it, whose live call goes to the slot with another value.
TEST(LapdNt, AValueNoCallHoldsLeadsNowhere) {
    Bus bus;
    bus.assign(2);
    bus.up(64, "08 01 05 05 A1"); // call 5 of 64: 5 toward the slot
    bus.up(65, "08 01 05 05 A1"); // call 5 of 65: 1
    bus.up(65, "08 01 01 05 A1"); // call 1 of 65: 2
    bus.up(65, "08 01 05 5A");    // 65 ends its call 5
    EXPECT_EQ((std::vector<std::string>{"08 01 05 05 A1", "08 01 01 05 A1", "08 01 02 05 A1",
                                        "08 01 01 5A"}),
              bus.stack.messages);
    bus.stack.take();
    bus.send("08 01 81 45"); // the slot's DISCONNECT of 1 crossed that end
    EXPECT_EQ("", bus.delivered());
    bus.send("08 01 82 45");
    EXPECT_EQ("65:08 01 81 45", bus.delivered());
}

// The slot may still hold a call when its terminal goes away: the value stays the call's, and
// the terminal that comes back on its TEI goes on with it.
TEST(LapdNt, ACallOutlivesItsTerminalsLink) {
    struct Case {
        char const* name;
        std::function<void(Bus&)> away; // of TEI 65
    };
    Case const cases[] = {
        {"DISC", [](Bus& bus) { bus.rx("00 83 53"); }},
        {"no check answer",
         [](Bus& bus) {
             bus.nt->check_all_Tei();
             bus.identity(5, 64, "01 00");
             bus.identity(5, 66, "03 00");
             bus.clock.advance(LAPD_NT_user::check_ms); // asked once more
             bus.clock.advance(LAPD_NT_user::check_ms);
         }},
        {"no poll answer",
         [](Bus& bus) {
             bus.clock.advance(LAPD_NT_user::idle_ms);
             bus.rx("02 81 01 01");
             bus.rx("02 85 01 01");
             for (int k = 0; k <= LAPD_NT_user::n200; ++k)
                 bus.clock.advance(LAPD_NT_user::answer_ms);
         }},
    };
    for (Case const& c : cases) {
        Bus bus;
        bus.assign(3);
        bus.up(64, "08 01 01 05 A1"); // call 1 of 64: 1 toward the slot
        bus.up(65, "08 01 01 05 A1"); // call 1 of 65: 2
        c.away(bus);
        ASSERT_EQ(nullptr, bus.nt->find_Tei(65)) << c.name;
        ASSERT_NE(nullptr, bus.nt->find_Tei(66)) << c.name;
        bus.up(66, "08 01 01 05 A1"); // call 1 of 66: 3, as 2 is still the slot's
        EXPECT_EQ("08 01 03 05 A1", bus.stack.messages.back()) << c.name;
        bus.stack.take();
        bus.send("08 01 82 45");
        EXPECT_EQ("", bus.delivered()) << c.name;
        EXPECT_EQ(1, bus.streams.count("the terminal went away: call reference 2: message kept"))
            << c.name;
        bus.send("08 01 83 45");
        EXPECT_EQ("66:08 01 81 45", bus.delivered()) << c.name;

        // 65 comes back on its TEI and clears its call, which the slot's DISCONNECT then
        // reaches: the slot sees the value it knows, 65 its own.
        bus.up(65, "08 01 01 45 08 02 80 90");
        EXPECT_EQ("08 01 02 45 08 02 80 90", bus.stack.messages.back()) << c.name;
        EXPECT_EQ("", bus.delivered()) << c.name; // not before it takes the new link
        bus.ua(65);
        EXPECT_EQ("65:08 01 81 45", bus.delivered()) << c.name;
        bus.send("08 01 82 4D");
        EXPECT_EQ("65:08 01 81 4D", bus.delivered()) << c.name;
    }
}

// A terminal that asks for a TEI starts afresh: calls left on that TEI are not its own.
TEST(LapdNt, ANewTerminalOnAnOldTeiHasNoneOfItsCalls) {
    Bus bus;
    bus.assign(1);
    bus.up(64, "08 01 01 05 A1");
    bus.rx("00 81 53"); // DISC
    bus.assign(1);      // a new terminal gets 64
    bus.sent_by.clear();
    bus.up(64, "08 01 01 05 A1"); // its call 1: the slot still holds 1 for the old one
    EXPECT_EQ("08 01 02 05 A1", bus.stack.messages.back());
    bus.stack.take();
    bus.send("08 01 81 4D");
    EXPECT_EQ("", bus.delivered());
    bus.send("08 01 82 02");
    EXPECT_EQ("64:08 01 81 02", bus.delivered());
}

// Calls the slot offers and a terminal responds to never push the terminal's own call out.
TEST(LapdNt, OfferedCallsLeaveATerminalsOwnCallsAlone) {
    Bus bus;
    bus.assign(1);
    bus.up(64, "08 01 01 05 A1");
    for (int v = 1; v <= 20; ++v) {
        char setup[32];
        char alerting[32];
        std::snprintf(setup, sizeof setup, "08 01 %02X 05 A1", v);
        std::snprintf(alerting, sizeof alerting, "08 01 %02X 01", v | 0x80);
        bus.send(setup);
        bus.up(64, alerting);
    }
    bus.stack.take();
    bus.send("08 01 81 02"); // CALL PROCEEDING of 64's own call
    EXPECT_EQ("64:08 01 81 02", bus.delivered());
}

// The table holds a bounded number of calls. Full of calls whose terminals are still on the
// bus, it drops the new call, logged, rather than cut a live call off from the slot; a call of a
// terminal that went away makes room, its oldest first, as the slot may still clear the others.
// The slot hears of the call dropped as when its terminal drops it, and its answer stays here.
TEST(LapdNt, AFullRoutingTableKeepsItsLiveCalls) {
    Bus bus;
    bus.assign(3);
    // 64 and 65 respond to the slot's calls 1 to 127, and 64 starts two calls: 256 in all.
    for (unsigned v = 1; v < 128; ++v) {
        char setup[32];
        char alerting[32];
        std::snprintf(setup, sizeof setup, "08 01 %02X 05 A1", v);
        std::snprintf(alerting, sizeof alerting, "08 01 %02X 01", v | 0x80);
        bus.send(setup);
        bus.up(64, alerting);
        bus.up(65, alerting);
    }
    bus.up(64, "08 01 01 05 A1");
    bus.up(64, "08 01 02 05 A1");
    ASSERT_EQ(256u, bus.nt->open_calls()); // the table is full
    bus.stack.take();
    bus.stack.messages.clear();

    bus.up(66, "08 01 01 05 A1"); // no room: the call goes no further
    EXPECT_EQ(std::vector<std::string>{}, bus.stack.messages);
    EXPECT_EQ(1, bus.streams.count("no room for call reference 1: message dropped"));
    bus.stack.take();
    bus.send("08 01 01 45 08 02 80 90"); // the oldest call still rings on both
    EXPECT_EQ("64:08 01 01 45 08 02 80 90 | 65:08 01 01 45 08 02 80 90", bus.delivered());

    // 65 goes away: its call 1, the oldest of its calls, makes room; its call 2 stays.
    bus.rx("00 83 53"); // DISC
    bus.stack.take();
    bus.up(66, "08 01 01 05 A1");
    EXPECT_EQ(1, bus.streams.count("no room: call reference 1 of a terminal away dropped"));
    std::vector<std::string> const up{"08 01 81 4D 08 02 82 9B", "08 01 03 05 A1"};
    EXPECT_EQ(up, bus.stack.messages); // 65's RELEASE, cause 27, then 66's call
    bus.stack.take();
    bus.send("08 01 01 5A");
    EXPECT_EQ("", bus.delivered());
    bus.send("08 01 01 4D 08 02 80 90");
    EXPECT_EQ("64:08 01 01 4D 08 02 80 90", bus.delivered());
    EXPECT_EQ(0u, bus.nt->kept_messages()); // what waited for 65 on call 1 went with it
    bus.send("08 01 02 45 08 02 80 90");
    EXPECT_EQ("64:08 01 02 45 08 02 80 90", bus.delivered());
    EXPECT_EQ(1, bus.streams.count("the terminal went away: call reference 2: message kept"));
    EXPECT_EQ(1u, bus.nt->kept_messages());
    bus.send("08 01 83 02");
    EXPECT_EQ("66:08 01 81 02", bus.delivered());
    EXPECT_TRUE(bus.nt->consistent());
}

// A call the slot offers rings on every terminal; the first CONNECT wins it, each RELEASE with
// cause 26 clears one other responder, and a terminal's own clearing gets its answer.
struct Offered : Bus {
    Offered() {
        assign(3);
        send("08 01 07 05 04 03 80 90 A3");
        for (unsigned tei : {64, 65, 66})
            up(tei, "08 01 87 01"); // ALERTING
        stack.take();
        stack.messages.clear();
    }
    static constexpr char const* release26 = "08 01 07 4D 08 02 80 9A";
};

TEST(LapdNt, AnOfferedCallBelongsToTheTerminalThatAnsweredFirst) {
    Offered bus;
    bus.up(65, "08 01 87 07"); // CONNECT
    bus.up(66, "08 01 87 07"); // a later one
    bus.stack.take();
    bus.send("08 01 07 0F"); // CONNECT ACKNOWLEDGE
    EXPECT_EQ("65:08 01 07 0F", bus.delivered());
    // Once each has had one, the slot's T308 repeat goes to the one released longest ago.
    bus.send(Offered::release26);
    bus.send(Offered::release26);
    EXPECT_EQ("64:08 01 07 4D 08 02 80 9A | 66:08 01 07 4D 08 02 80 9A", bus.delivered());
    for (unsigned tei : {64, 65, 66})
        bus.acknowledge(tei);
    bus.clock.advance(CallTable::repeat_ms);
    bus.send(Offered::release26);
    EXPECT_EQ("64:08 01 07 4D 08 02 80 9A", bus.delivered());

    // A released terminal passes nothing up but its RELEASE COMPLETE; 64, given up, is answered
    // as a terminal that holds no part in the call.
    bus.up(64, "08 01 87 45 08 02 80 90");
    EXPECT_EQ("64:08 01 07 5A 08 02 82 D1", bus.delivered());
    bus.up(64, "08 01 87 5A");
    bus.up(66, "08 01 87 5A");
    EXPECT_EQ(
        (std::vector<std::string>{"08 01 87 07", "08 01 87 07", "08 01 87 5A", "08 01 87 5A"}),
        bus.stack.messages);

    // The call goes on with 65 to its end.
    bus.stack.take();
    bus.send("08 01 07 7B");
    bus.send("08 01 07 45 08 02 80 90");
    EXPECT_EQ("65:08 01 07 7B | 65:08 01 07 45 08 02 80 90", bus.delivered());
    bus.up(65, "08 01 87 4D");
    bus.stack.take();
    bus.send("08 01 07 5A");
    EXPECT_EQ("65:08 01 07 5A", bus.delivered());
    // Each call leaves once its terminal has the last message of it.
    EXPECT_EQ(2u, bus.nt->open_calls());
    bus.acknowledge(64);
    bus.acknowledge(65);
    EXPECT_EQ(0u, bus.nt->open_calls());
}

// The slot gives a value to a new call only once it is done with the old call of that value,
// whose entries may be left over (its clearing lost on the bus). The old call's chosen
// terminal would take the new call's CONNECT ACKNOWLEDGE from the terminal that answered it, and
// what a terminal says of the old call would go up as the new one's. A terminal still ringing
// with the old call would ignore the new SETUP and ring on: it is released first.
TEST(LapdNt, ANewOfferWithAnOldValueEndsTheOldCall) {
    Offered bus;
    bus.up(64, "08 01 87 07"); // 64 gets the old call
    bus.stack.take();
    bus.send("08 01 07 05 04 03 90 90 A3"); // another call: 3.1 kHz audio
    // The terminals still hold value 7: the new offer goes on the bus with one of its own.
    EXPECT_EQ("02 FF 03 08 01 01 05 04 03 90 90 A3", bus.stack.frames.back());
    EXPECT_EQ("65:08 01 07 4D 08 02 82 9A | 66:08 01 07 4D 08 02 82 9A", bus.delivered());
    bus.stack.messages.clear();
    bus.up(66, "08 01 87 4D 08 02 80 90"); // 66 is done with the old one
    EXPECT_EQ("66:08 01 07 5A", bus.delivered());
    bus.acknowledge(65);
    bus.up(65, "08 01 87 5A");             // 65's answer to its RELEASE stays here
    bus.up(64, "08 01 87 45 08 02 80 90"); // and so does what 64 says of the old call
    EXPECT_EQ("64:08 01 07 5A 08 02 82 D1", bus.delivered());
    EXPECT_EQ(std::vector<std::string>{}, bus.stack.messages);
    bus.up(65, "08 01 81 07"); // 65 answers the new one first
    EXPECT_EQ(std::vector<std::string>{"08 01 87 07"}, bus.stack.messages);
    bus.stack.take();
    bus.send("08 01 07 0F");
    EXPECT_EQ("65:08 01 01 0F", bus.delivered());
    bus.clock.advance(CallTable::t308_ms + CallTable::slack_ms);
    for (unsigned tei : {64, 65, 66})
        bus.acknowledge(tei);
    EXPECT_EQ(1u, bus.nt->open_calls());
}

// The slot's T303 repeat of its SETUP may cross the first answer: it is the same offer, on the
// same value, and the call goes on with the terminal that answered.
TEST(LapdNt, TheSlotsRepeatOfAnOfferAnAnswerCrossedKeepsItsValue) {
    Offered bus;
    bus.clock.advance(CallTable::t303_ms - 10);
    bus.up(64, "08 01 87 07");
    bus.stack.take();
    bus.clock.advance(10);
    bus.send("08 01 07 05 04 03 80 90 A3");
    EXPECT_EQ("02 FF 03 08 01 07 05 04 03 80 90 A3", bus.stack.frames.back());
    EXPECT_EQ("", bus.delivered());
    bus.send("08 01 07 0F");
    bus.send(Offered::release26);
    bus.send(Offered::release26);
    EXPECT_EQ("64:08 01 07 0F | 65:08 01 07 4D 08 02 80 9A | 66:08 01 07 4D 08 02 80 9A",
              bus.delivered());
    bus.up(64, "08 01 87 45 08 02 80 90");
    EXPECT_EQ((std::vector<std::string>{"08 01 87 07", "08 01 87 45 08 02 80 90"}),
              bus.stack.messages);
}

// The answers to a terminal's own clearing reach it, whenever the slot sends them.
TEST(LapdNt, ATerminalThatRejectsAnOfferedCallGetsItsAnswer) {
    struct Case {
        char const* name;
        std::vector<std::string> slot; // after 66 rejects and 64 answers
        std::string delivered;
    };
    Case const cases[] = {
        {"answer first",
         {"08 01 07 4D 08 02 80 95", "08 01 07 0F", Offered::release26},
         "66:08 01 07 4D 08 02 80 95 | 64:08 01 07 0F | 65:08 01 07 4D 08 02 80 9A"},
        // The slot counted 66 among the responders: one release 26 reaches it, and the answer
        // to its DISCONNECT then goes to it as well, never to 64.
        {"releases first",
         {"08 01 07 0F", Offered::release26, Offered::release26, "08 01 07 4D 08 02 80 95"},
         "64:08 01 07 0F | 65:08 01 07 4D 08 02 80 9A | 66:08 01 07 4D 08 02 80 9A | "
         "66:08 01 07 4D 08 02 80 95"},
    };
    for (Case const& c : cases) {
        Offered bus;
        bus.up(66, "08 01 87 45 08 02 80 95"); // DISCONNECT, call rejected
        bus.up(64, "08 01 87 07");
        bus.stack.take();
        for (std::string const& message : c.slot)
            bus.send(message);
        EXPECT_EQ(c.delivered, bus.delivered()) << c.name;
        bus.up(66, "08 01 87 5A");
        bus.up(65, "08 01 87 5A");
        bus.send("08 01 07 45 08 02 80 90");
        EXPECT_EQ("64:08 01 07 45 08 02 80 90", bus.delivered()) << c.name;
    }
}

// The slot answers a responder's own DISCONNECT with its own RELEASE, and may count it no more
// among those it clears with cause 26: its one RELEASE 26 must reach the terminal still
// ringing, else that one rings on and the answer finds the other released already.
TEST(LapdNt, ARelease26GoesToATerminalStillRingingFirst) {
    Offered bus;
    bus.up(65, "08 01 87 45 08 02 80 95"); // DISCONNECT, call rejected
    bus.up(64, "08 01 87 07");
    bus.stack.take();
    bus.send("08 01 07 0F");
    bus.send(Offered::release26);
    bus.send("08 01 07 4D 08 02 80 95"); // the answer to 65
    EXPECT_EQ("64:08 01 07 0F | 66:08 01 07 4D 08 02 80 9A | 65:08 01 07 4D 08 02 80 95",
              bus.delivered());
    bus.up(65, "08 01 87 5A");
    bus.up(66, "08 01 87 5A");
    EXPECT_EQ(1u, bus.nt->open_calls()); // 64's alone
}

// A caller that gives up before any answer clears the call on every terminal it rings on.
TEST(LapdNt, AnOfferedCallClearedBeforeAnyAnswerReachesEveryTerminal) {
    Offered bus;
    bus.up(65, "08 01 87 45 08 02 80 95"); // 65 rejects first
    bus.stack.take();
    bus.send("08 01 07 45 08 02 80 90"); // DISCONNECT
    EXPECT_EQ("64:08 01 07 45 08 02 80 90 | 66:08 01 07 45 08 02 80 90", bus.delivered());
    bus.send("08 01 07 4D 08 02 80 95"); // the answer to 65
    EXPECT_EQ("65:08 01 07 4D 08 02 80 95", bus.delivered());
    bus.up(64, "08 01 87 4D");
    bus.up(66, "08 01 87 4D");
    bus.up(65, "08 01 87 5A");
    bus.stack.take();
    bus.send("08 01 07 5A");
    bus.send("08 01 07 5A");
    EXPECT_EQ("64:08 01 07 5A | 66:08 01 07 5A", bus.delivered());
    bus.acknowledge(64);
    bus.acknowledge(66);
    EXPECT_EQ(0u, bus.nt->open_calls());
}

// The slot's RELEASE ends nothing the terminal says of its own call: a RELEASE that crossed it
// goes up and ends the call on both sides (Q.931 5.3.5), an answer to the slot's enquiry goes
// up too. Only a responder released as not chosen is held to its RELEASE COMPLETE.
TEST(LapdNt, AfterTheSlotsReleaseATerminalStillSpeaks) {
    Bus bus;
    bus.assign(1);
    bus.up(64, "08 01 01 05 A1");
    bus.send("08 01 81 4D 08 02 80 90");            // RELEASE
    bus.up(64, "08 01 01 7D 08 02 80 E2 14 01 0A"); // STATUS, sent while active
    bus.up(64, "08 01 01 4D 08 02 80 90");          // RELEASE, crossing
    EXPECT_EQ((std::vector<std::string>{"08 01 01 05 A1", "08 01 01 7D 08 02 80 E2 14 01 0A",
                                        "08 01 01 4D 08 02 80 90"}),
              bus.stack.messages);
    // The slot's answer to it still reaches the terminal.
    bus.delivered();
    bus.send("08 01 81 5A");
    EXPECT_EQ("64:08 01 81 5A", bus.delivered());
    bus.acknowledge(64);
    // The STATUS it heard before, the slot may still object to till its T308.
    EXPECT_EQ(1u, bus.nt->open_calls());
    bus.clock.advance(CallTable::t308_ms + CallTable::slack_ms);
    EXPECT_EQ(0u, bus.nt->open_calls());

    // A responder not chosen whose RELEASE crossed the slot's is done with the call; an answer
    // the slot sends it all the same reaches it, not the terminal that answered.
    Offered offered;
    offered.up(64, "08 01 87 07");
    offered.send(Offered::release26);
    offered.up(65, "08 01 87 4D 08 02 80 90");
    offered.send(Offered::release26);
    EXPECT_EQ("65:08 01 07 4D 08 02 80 9A | 66:08 01 07 4D 08 02 80 9A", offered.delivered());
    EXPECT_EQ(std::vector<std::string>{"08 01 87 07"}, offered.stack.messages);
    offered.up(66, "08 01 87 5A");
    offered.send("08 01 07 5A");
    EXPECT_EQ("65:08 01 07 5A", offered.delivered());
    for (unsigned tei : {64, 65, 66})
        offered.acknowledge(tei);
    offered.clock.advance(CallTable::t308_ms + CallTable::slack_ms);
    offered.acknowledge(64);
    EXPECT_EQ(1u, offered.nt->open_calls()); // 64's alone
}

// A TEI given up because its terminal stopped answering may still be held by a terminal that
// lost touch: a new terminal gets another one while any is free, so the two never share it.
TEST(LapdNt, ATeiGivenUpForSilenceGoesToANewTerminalLast) {
    Bus bus;
    bus.assign(2);
    bus.clock.advance(LAPD_NT_user::idle_ms);
    bus.rx("02 83 01 01"); // 65 answers the poll, 64 never does
    for (int k = 0; k <= LAPD_NT_user::n200; ++k)
        bus.clock.advance(LAPD_NT_user::answer_ms);
    ASSERT_EQ(nullptr, bus.nt->find_Tei(64));
    bus.stack.take();
    bus.identity(1, 127);
    EXPECT_EQ("FE FF 03 0F 34 12 02 85 | 02 85 7F", bus.stack.take()); // 66
    // The terminal that kept 64 comes back and is adopted on it.
    bus.rx("00 81 7F");
    EXPECT_EQ("02 81 7F | 00 81 73", bus.stack.take());
    ASSERT_NE(nullptr, bus.nt->find_Tei(64));
    // After a DISC the TEI is the lowest free again.
    bus.rx("00 81 53");
    bus.stack.take();
    bus.identity(1, 127, "78 56");
    EXPECT_EQ("FE FF 03 0F 78 56 02 81 | 02 81 7F", bus.stack.take());
}

// With every free TEI given up, a new terminal gets the one given up longest ago: the terminal
// of the one given up last may be back on it any moment.
TEST(LapdNt, WithEveryFreeTeiGivenUpTheOldestGoesToANewTerminal) {
    Bus bus;
    auto const silent = [&bus] {
        bus.clock.advance(LAPD_NT_user::idle_ms);
        for (int k = 0; k <= LAPD_NT_user::n200; ++k)
            bus.clock.advance(LAPD_NT_user::answer_ms);
    };
    for (unsigned tei = 64; tei <= 126; ++tei) {
        bus.identity(1, 127);
        ASSERT_NE(nullptr, bus.nt->find_Tei(static_cast<unsigned char>(tei)));
        silent();
        ASSERT_EQ(nullptr, bus.nt->find_Tei(static_cast<unsigned char>(tei)));
    }
    // The terminal that had 64 comes back on it, and is given it up once more.
    bus.rx("00 81 7F");
    ASSERT_NE(nullptr, bus.nt->find_Tei(64));
    silent();
    ASSERT_EQ(nullptr, bus.nt->find_Tei(64));
    bus.stack.take();
    bus.identity(1, 127);
    EXPECT_EQ("FE FF 03 0F 34 12 02 83 | 02 83 7F", bus.stack.take()); // 65
}

// With every TEI held, a request that finds none starts the check. A TEI whose terminal never
// took it (its "identity assigned" was lost) is free once the check asked twice, as any other:
// a terminal not heard since its assignment may hold it all the same, its UA lost.
TEST(LapdNt, AFullBusFreesATeiItsTerminalNeverTook) {
    Bus bus;
    bus.assign(7);
    bus.identity(1, 127, "01 01"); // assigned 71; the terminal missed it
    bus.stack.take();
    bus.identity(1, 127, "01 01"); // it asks again
    EXPECT_EQ("FE FF 03 0F 01 01 03 FF | FE FF 03 0F 00 00 04 FF", bus.stack.take());
    for (unsigned tei = 64; tei < 71; ++tei) {
        char ri[8];
        std::snprintf(ri, sizeof ri, "%02X 00", tei);
        bus.identity(5, static_cast<unsigned char>(tei), ri);
    }
    bus.clock.advance(LAPD_NT_user::check_ms);
    EXPECT_NE(nullptr, bus.nt->find_Tei(71));
    EXPECT_EQ("FE FF 03 0F 00 00 04 8F", bus.stack.take());
    bus.identity(1, 127, "01 01");
    EXPECT_EQ("FE FF 03 0F 01 01 03 FF", bus.stack.take());
    bus.clock.advance(LAPD_NT_user::check_ms);
    EXPECT_EQ(nullptr, bus.nt->find_Tei(71));
    EXPECT_EQ("", bus.stack.take());
    bus.identity(1, 127, "01 01"); // 71, given up for silence, goes last
    EXPECT_EQ("FE FF 03 0F 01 01 02 91 | 02 91 7F", bus.stack.take());
    for (unsigned tei = 64; tei < 71; ++tei)
        EXPECT_NE(nullptr, bus.nt->find_Tei(static_cast<unsigned char>(tei))) << tei;
}

// One terminal, TEI 64, assigned; frames from it carry C/R 0 as commands, 1 as responses.
struct Terminal : Bus {
    Terminal() { assign(1); }
    LAPD_NT_user const& user() const { return nt->user(0); }
};

TEST(LapdNtUser, IdleSupervision) {
    Terminal t;
    t.clock.advance(LAPD_NT_user::idle_ms);
    EXPECT_EQ("02 81 01 01", t.stack.take());
    t.rx("02 81 01 01"); // the answer keeps the TEI another 10 seconds
    EXPECT_EQ(1, t.user().get_mode());
    t.clock.advance(LAPD_NT_user::idle_ms - 1);
    EXPECT_EQ("", t.stack.take());
    t.clock.advance(1);
    EXPECT_EQ("02 81 01 01", t.stack.take());

    // No answer: three more polls one second apart, then the TEI is gone.
    for (int k = 0; k < 3; ++k) {
        t.clock.advance(LAPD_NT_user::answer_ms);
        EXPECT_EQ("02 81 01 01", t.stack.take()) << k;
    }
    t.clock.advance(LAPD_NT_user::answer_ms);
    EXPECT_EQ("", t.stack.take());
    EXPECT_FALSE(t.user().is_assigned());
    EXPECT_EQ(1, t.streams.count("T200 expiried N200 times"));
}

TEST(LapdNtUser, SupervisionAfterTrafficStillPolls) {
    Terminal t;
    t.rx("00 81 00 00 08 01 81 02");
    t.send("08 01 01 07");
    t.rx("02 81 01 02"); // everything acknowledged
    t.stack.take();
    t.clock.advance(LAPD_NT_user::idle_ms);
    EXPECT_EQ("02 81 01 03", t.stack.take());
    t.clock.advance(LAPD_NT_user::answer_ms); // the answer was lost: poll again
    EXPECT_EQ("02 81 01 03", t.stack.take());
    t.rx("02 81 01 03");
    EXPECT_TRUE(t.user().is_assigned());
}

TEST(LapdNtUser, IFrames) {
    Terminal t;
    t.rx("00 81 00 01 08 01 81 05"); // P = 1, in sequence
    EXPECT_EQ("00 81 01 03", t.stack.take());
    EXPECT_EQ(1u, t.stack.messages.size());
    t.rx("00 81 04 01 08 01 81 05"); // out of sequence, every time
    t.rx("00 81 04 00 08 01 81 05");
    EXPECT_EQ("00 81 09 03 | 00 81 09 02", t.stack.take());
    EXPECT_EQ(1u, t.stack.messages.size());
    t.rx("00 81 02 00 08"); // too short to go up, P = 0: acknowledged all the same
    EXPECT_EQ("00 81 01 04", t.stack.take());
    EXPECT_EQ(1u, t.stack.messages.size());

    // An N(R) beyond V(S) acknowledges nothing ever sent.
    t.rx("00 81 04 0A 08 01 81 05");
    EXPECT_FALSE(t.user().is_assigned());
}

TEST(LapdNtUser, BusyTerminalGetsItsMessagesLater) {
    Terminal t;
    t.rx("00 81 00 00 08 01 81 02");
    t.rx("02 81 05 00"); // RNR
    t.stack.take();
    t.send("08 01 01 01");
    t.send("08 01 01 07");
    EXPECT_EQ("", t.stack.take());
    t.rx("02 81 01 00"); // RR
    EXPECT_EQ("02 81 00 03 08 01 01 01 | 02 81 02 03 08 01 01 07", t.stack.take());
    EXPECT_EQ(2, t.user().get_mode()); // waiting for their acknowledgement
    t.rx("02 81 01 04");
    EXPECT_EQ(1, t.user().get_mode());
    t.clock.advance(LAPD_NT_user::idle_ms);
    EXPECT_EQ("02 81 01 03", t.stack.take());
}

// Beyond what a busy terminal's link holds, its oldest message goes, and the log says so, with
// the terminal and the call.
TEST(LapdNtUser, ABusyTerminalsOldestHeldMessageGoesWithALogLine) {
    Terminal t;
    t.rx("00 81 00 00 08 01 81 02");
    t.rx("02 81 05 00"); // RNR
    for (int k = 0; k <= 128; ++k)
        t.send(k == 0 ? "08 01 01 7B 2C 01 30" : "08 01 01 7B 2C 01 31");
    EXPECT_EQ(1, t.streams.count("[Tei=64,assigned,busy]held queue full: call reference 1: "
                                 "oldest message dropped"));
    t.stack.take();
    t.rx("02 81 01 00"); // RR
    EXPECT_EQ(std::string::npos, t.stack.take().find("2C 01 30"));
}

TEST(LapdNtUser, SendWindowHoldsTheEighthMessage) {
    Terminal t;
    t.rx("00 81 00 00 08 01 81 02");
    t.stack.take();
    for (int k = 0; k < 8; ++k)
        t.send("08 01 01 7B");
    EXPECT_EQ(7u, t.stack.frames.size());
    t.stack.take();
    t.rx("02 81 01 02"); // one acknowledged
    EXPECT_EQ("02 81 0E 03 08 01 01 7B", t.stack.take());
}

TEST(LapdNtUser, RetransmissionCarriesTheCurrentNr) {
    Terminal t;
    t.rx("00 81 00 00 08 01 81 02");
    t.send("08 01 01 01");
    t.send("08 01 01 07");
    t.stack.take();
    t.rx("00 81 02 00 08 01 81 7B"); // V(R) is 2 now
    t.stack.take();
    t.rx("02 81 09 02"); // REJ 1: frame 0 arrived, frame 1 again, never frame 0
    EXPECT_EQ("02 81 02 05 08 01 01 07", t.stack.take());
    t.clock.advance(LAPD_NT_user::answer_ms); // no answer: the same frame again
    EXPECT_EQ("02 81 02 05 08 01 01 07", t.stack.take());
}

// The terminal missed the first I frame and rejects it: REJ with N(R) 0 asks for every frame
// again, right after an assignment or a SABME as after 128 acknowledged frames.
TEST(LapdNtUser, RejectOfTheFirstFrame) {
    struct Case {
        char const* name;
        std::function<void(Terminal&)> before;
        char const* resent;
    };
    auto const call = [](Terminal& t) { t.rx("00 81 00 00 08 01 81 02"); };
    Case const cases[] = {
        {"after the assignment", call, "02 81 00 03 08 01 01 07 | 02 81 02 03 08 01 01 7B"},
        {"after a SABME",
         [&](Terminal& t) {
             call(t);
             t.send("08 01 01 02");
             t.rx("02 81 01 02");
             t.rx("00 81 7F");
         },
         "02 81 00 01 08 01 01 07 | 02 81 02 01 08 01 01 7B"},
        {"after 128 acknowledged frames",
         [&](Terminal& t) {
             call(t);
             for (unsigned k = 1; k <= 128; ++k) {
                 t.send("08 01 01 7B");
                 char rr[16];
                 std::snprintf(rr, sizeof rr, "02 81 01 %02X", (k & 127) << 1);
                 t.rx(rr);
             }
         },
         "02 81 00 03 08 01 01 07 | 02 81 02 03 08 01 01 7B"},
    };
    for (Case const& c : cases) {
        Terminal t;
        c.before(t);
        t.send("08 01 01 07");
        t.send("08 01 01 7B");
        t.stack.take();
        t.rx("02 81 09 00"); // REJ response, N(R) 0
        EXPECT_EQ(c.resent, t.stack.take()) << c.name;
        EXPECT_TRUE(t.user().is_assigned()) << c.name;
        EXPECT_EQ(2, t.user().get_mode()) << c.name;
        // The window is still 0 to 2: an RR with N(R) 0, then one with 2, are accepted.
        t.rx("02 81 01 00");
        t.rx("02 81 01 04");
        EXPECT_TRUE(t.user().is_assigned()) << c.name;
    }
}

TEST(LapdNtUser, LinkFrames) {
    Terminal t;
    t.rx("00 81 7F"); // SABME
    EXPECT_EQ("00 81 73", t.stack.take());
    t.rx("00 81 6F"); // SABME without P: no UA
    EXPECT_EQ("", t.stack.take());
    t.rx("02 81 AF"); // XID is only logged
    EXPECT_EQ(1, t.streams.count("received XID frame"));
    t.rx("02 81 7F"); // a SABME response is ignored
    EXPECT_EQ("", t.stack.take());
    EXPECT_TRUE(t.user().is_assigned());
    t.rx("02 81 1F"); // DM
    EXPECT_FALSE(t.user().is_assigned());

    std::ostringstream header;
    t.user().PutHeader(header);
    EXPECT_EQ("LAPD_user(NT BRI)[unassigned]:", header.str());
    Terminal busy;
    busy.rx("02 81 05 00");
    busy.nt->check_all_Tei();
    std::ostringstream flags;
    busy.user().PutHeader(flags);
    EXPECT_EQ("LAPD_user(NT BRI)[Tei=64,assigned,check,busy]", flags.str());
}

// The answer wait goes on while frames are unacknowledged, so each expiry sends them again:
// a terminal that missed a frame and whose REJ was lost answers every later frame and poll
// with the same N(R), and nothing else would bring the frame to it.
struct Waiting : Terminal {
    Waiting() {
        rx("00 81 00 00 08 01 81 02"); // call 1; V(R) 1
        for (char const* type : {"61", "62", "63"})
            send(std::string("08 01 01 ") + type);
        stack.take();
    }
    static std::string frame(unsigned ns) {
        char text[32];
        std::snprintf(text, sizeof text, "02 81 %02X 03 08 01 01 %02X", ns << 1, 0x61 + ns);
        return text;
    }
    static std::string frames(unsigned from, unsigned to) {
        std::string text;
        for (unsigned ns = from; ns < to; ++ns)
            text += (text.empty() ? "" : " | ") + frame(ns);
        return text;
    }
};

TEST(LapdNtUser, UnacknowledgedFramesGoAgainWhenTheAnswerWaitEnds) {
    Waiting t;
    t.rx("02 81 01 02"); // RR response, N(R) 1: frames 1 and 2 still out
    EXPECT_EQ("", t.stack.take());
    EXPECT_EQ(2, t.user().get_mode());

    // Every acknowledgement of a frame starts the count afresh: the terminal that keeps
    // answering keeps its TEI, however many waits it takes.
    for (unsigned nr = 2; nr <= 3; ++nr) {
        for (int k = 0; k < LAPD_NT_user::n200; ++k) {
            t.clock.advance(LAPD_NT_user::answer_ms);
            EXPECT_EQ(Waiting::frames(nr - 1, 3), t.stack.take()) << nr << " " << k;
        }
        char rr[16];
        std::snprintf(rr, sizeof rr, "02 81 01 %02X", nr << 1);
        t.rx(rr);
        EXPECT_TRUE(t.user().is_assigned()) << nr;
    }
    EXPECT_EQ(1, t.user().get_mode());
    t.clock.advance(LAPD_NT_user::idle_ms);
    EXPECT_EQ("02 81 01 03", t.stack.take());
}

TEST(LapdNtUser, ATerminalThatStopsAcknowledgingLosesItsTei) {
    Waiting t;
    for (int k = 0; k < LAPD_NT_user::n200; ++k) {
        t.clock.advance(LAPD_NT_user::answer_ms);
        EXPECT_EQ(Waiting::frames(0, 3), t.stack.take()) << k;
        t.rx("02 81 01 00"); // an answer that acknowledges nothing keeps the count
    }
    t.clock.advance(LAPD_NT_user::answer_ms);
    EXPECT_EQ("", t.stack.take());
    EXPECT_FALSE(t.user().is_assigned());
}

// A cut of the bus loses our frames until the last wait: the terminal back polls us and sends
// before that wait runs out, its N(R) stale. It keeps its TEI and gets the frames again; one
// silent after them loses it at the next wait.
TEST(LapdNtUser, ATerminalThatSpeaksBeforeTheLastWaitEndsKeepsItsTei) {
    Waiting t;
    for (int k = 0; k < LAPD_NT_user::n200; ++k) {
        t.clock.advance(LAPD_NT_user::answer_ms);
        t.stack.take();
    }
    t.rx("00 81 01 01");                         // RR command, P = 1: nothing acknowledged
    t.rx("00 81 02 00 08 01 81 45 08 02 80 90"); // its DISCONNECT
    t.stack.take();
    t.clock.advance(LAPD_NT_user::answer_ms);
    EXPECT_EQ("02 81 00 05 08 01 01 61 | 02 81 02 05 08 01 01 62 | 02 81 04 05 08 01 01 63",
              t.stack.take()); // with the N(R) of now
    ASSERT_TRUE(t.user().is_assigned());
    t.clock.advance(LAPD_NT_user::answer_ms);
    EXPECT_EQ("", t.stack.take());
    EXPECT_FALSE(t.user().is_assigned());
}

// A REJ that acknowledges frames answers: the wait starts afresh from it, with its count, so a
// terminal that had left waits unanswered is not given up at the next one, and what it still
// lacks goes N200 times more before it is.
TEST(LapdNtUser, ARejectStartsTheAnswerWaitAfresh) {
    Waiting t;
    for (int k = 0; k < LAPD_NT_user::n200; ++k) {
        t.clock.advance(LAPD_NT_user::answer_ms);
        EXPECT_EQ(Waiting::frames(0, 3), t.stack.take()) << k;
    }
    t.clock.advance(LAPD_NT_user::answer_ms / 2);
    t.rx("02 81 09 02"); // REJ response, N(R) 1: frame 0 taken, 1 and 2 again
    EXPECT_EQ(Waiting::frames(1, 3), t.stack.take());
    t.clock.advance(LAPD_NT_user::answer_ms / 2); // where the wait before the REJ ends
    EXPECT_EQ("", t.stack.take());
    EXPECT_TRUE(t.user().is_assigned());
    for (int k = 0; k < LAPD_NT_user::n200; ++k) {
        t.clock.advance(k == 0 ? LAPD_NT_user::answer_ms / 2 : LAPD_NT_user::answer_ms);
        EXPECT_EQ(Waiting::frames(1, 3), t.stack.take()) << k;
        EXPECT_TRUE(t.user().is_assigned()) << k;
    }
    t.clock.advance(LAPD_NT_user::answer_ms);
    EXPECT_EQ("", t.stack.take());
    EXPECT_FALSE(t.user().is_assigned());
}

// A message sent while frames wait does not put their sending again off.
TEST(LapdNtUser, ANewMessageDoesNotPutTheAnswerWaitOff) {
    Waiting t;
    t.clock.advance(LAPD_NT_user::answer_ms - 100);
    t.send("08 01 01 64");
    EXPECT_EQ(Waiting::frame(3), t.stack.take());
    t.clock.advance(100);
    EXPECT_EQ(Waiting::frames(0, 4), t.stack.take());
}

// Every I frame of ours asks for an answer (P = 1), so the terminal's answers (F = 1) to the
// first frames leave the later ones out while they are still on their way: they send nothing
// again. Nor does a terminal that says it is busy get frames.
TEST(LapdNtUser, AnswersToOurFramesSendNothingAgain) {
    struct Case {
        char const* name;
        std::vector<std::string> answers;
        int mode;
    };
    Case const cases[] = {
        {"RR", {"02 81 01 03", "02 81 01 05"}, 2},
        {"RR repeated", {"02 81 01 01", "02 81 01 01", "02 81 01 03"}, 2},
        {"RNR", {"02 81 05 03", "02 81 05 03"}, 1},
    };
    for (Case const& c : cases) {
        Waiting t;
        for (std::size_t k = 0; k < c.answers.size(); ++k) {
            t.rx(c.answers[k]);
            EXPECT_EQ("", t.stack.take()) << c.name << " " << k;
        }
        EXPECT_EQ(c.mode, t.user().get_mode()) << c.name;
        EXPECT_TRUE(t.user().is_assigned()) << c.name;
    }
}

// A busy terminal is asked how it is when the idle wait ends; the answer that says it is ready
// shows which frames it never took: they go again at once, then the messages held for it. The
// answers to the frames sent again send nothing more.
TEST(LapdNtUser, TheAnswerToOurEnquiryShowsWhatWasLost) {
    Waiting t;
    t.rx("02 81 05 03"); // RNR, N(R) 1: frame 0 taken, 1 and 2 not
    t.send("08 01 01 64");
    EXPECT_EQ("", t.stack.take());
    t.clock.advance(LAPD_NT_user::idle_ms);
    EXPECT_EQ("02 81 01 03", t.stack.take()); // the enquiry
    t.rx("02 81 01 03");                      // ready now, N(R) 1
    EXPECT_EQ(Waiting::frames(1, 4), t.stack.take());
    t.rx("02 81 01 05");
    t.rx("02 81 01 07");
    EXPECT_EQ("", t.stack.take());
    t.rx("02 81 01 09");
    EXPECT_EQ(1, t.user().get_mode());
}

// The answer to our enquiry shows what the terminal lacked when the poll went: a frame sent
// after the poll may still be on its way, and sending it again would give it the terminal
// twice.
TEST(LapdNtUser, TheAnswerToOurEnquirySendsOnlyFramesBeforeIt) {
    Waiting t;
    t.rx("02 81 05 03"); // RNR, N(R) 1: frames 1 and 2 not taken
    t.clock.advance(LAPD_NT_user::idle_ms);
    EXPECT_EQ("02 81 01 03", t.stack.take()); // the enquiry
    t.rx("02 81 01 02");                      // ready again, F = 0: not the answer
    t.send("08 01 01 64");
    EXPECT_EQ(Waiting::frame(3), t.stack.take());
    t.rx("02 81 01 03"); // the answer, N(R) 1
    EXPECT_EQ(Waiting::frames(1, 3), t.stack.take());
    t.rx("02 81 01 09");
    EXPECT_EQ("", t.stack.take());
    EXPECT_EQ(1, t.user().get_mode());
}

// Frames sent all again void the enquiry: an answer with F = 1 may then answer one of them, and
// reading it as the enquiry's would send the frames a second time.
TEST(LapdNtUser, SendingEverythingAgainVoidsTheEnquiry) {
    struct Case {
        char const* name;
        std::function<void(Waiting&)> again;
    };
    Case const cases[] = {
        {"answer wait",
         [](Waiting& t) {
             t.rx("02 81 01 02"); // ready again, F = 0
             t.clock.advance(LAPD_NT_user::answer_ms);
         }},
        {"REJ", [](Waiting& t) { t.rx("02 81 09 02"); }}, // REJ response, N(R) 1
    };
    for (Case const& c : cases) {
        Waiting t;
        t.rx("02 81 05 03"); // RNR, N(R) 1
        t.clock.advance(LAPD_NT_user::idle_ms);
        EXPECT_EQ("02 81 01 03", t.stack.take()) << c.name; // the enquiry
        c.again(t);
        EXPECT_EQ(Waiting::frames(1, 3), t.stack.take()) << c.name;
        t.rx("02 81 01 03"); // F = 1, N(R) 1: the enquiry's late answer, or frame 1's
        EXPECT_EQ("", t.stack.take()) << c.name;
        t.rx("02 81 01 07");
        EXPECT_EQ(1, t.user().get_mode()) << c.name;
    }
}

// A terminal that answers every enquiry with RNR keeps its TEI, and gets nothing meanwhile.
TEST(LapdNtUser, ABusyTerminalThatAnswersKeepsItsTei) {
    Waiting t;
    t.rx("02 81 05 01"); // RNR, N(R) 0
    for (int k = 0; k < 5; ++k) {
        t.clock.advance(LAPD_NT_user::idle_ms);
        EXPECT_EQ("02 81 01 03", t.stack.take()) << k;
        t.clock.advance(LAPD_NT_user::answer_ms / 2);
        t.rx("02 81 05 01");
        EXPECT_EQ("", t.stack.take()) << k;
        EXPECT_TRUE(t.user().is_assigned()) << k;
    }
    t.rx("02 81 01 01"); // ready: the answer wait starts, and everything goes when it ends
    EXPECT_EQ("", t.stack.take());
    t.clock.advance(LAPD_NT_user::answer_ms);
    EXPECT_EQ(Waiting::frames(0, 3), t.stack.take());
}

// Q.921 5.6.2.1: a frame taken in sequence is acknowledged at once, by an I frame of ours when
// one goes out while it is handled, else by an RR response. A phone with a window of one sends
// its next message only then.
TEST(LapdNtUser, AFrameTakenInSequenceIsAcknowledgedAtOnce) {
    struct Case {
        char const* name;
        std::function<void(Terminal&)> before;
        char const* frame;
        char const* sent;
    };
    auto const nothing = [](Terminal&) {};
    auto const window_full = [](Terminal& t) {
        t.rx("00 81 00 00 08 01 81 02");
        for (int k = 0; k < 8; ++k) // the eighth waits for room
            t.send("08 01 01 7B");
        t.stack.take();
    };
    Case const cases[] = {
        {"P = 0", nothing, "00 81 00 00 08 01 81 02", "00 81 01 02"},
        {"P = 1", nothing, "00 81 00 01 08 01 81 02", "00 81 01 03"},
        {"a held frame goes", window_full, "00 81 02 02 08 01 81 02", "02 81 0E 05 08 01 01 7B"},
        {"out of sequence", nothing, "00 81 02 00 08 01 81 02", "00 81 09 00"},
    };
    for (Case const& c : cases) {
        Terminal t;
        c.before(t);
        t.rx(c.frame);
        EXPECT_EQ(c.sent, t.stack.take()) << c.name;
    }
}

// A busy terminal that stops answering is asked again, never sent the frames it would drop,
// and loses its TEI as any silent terminal does.
TEST(LapdNtUser, ASilentBusyTerminalIsAskedNotSentTo) {
    Waiting t;
    t.rx("02 81 05 01"); // RNR, N(R) 0
    t.clock.advance(LAPD_NT_user::idle_ms);
    for (int k = 0; k <= LAPD_NT_user::n200; ++k) {
        EXPECT_EQ("02 81 01 03", t.stack.take()) << k;
        t.clock.advance(LAPD_NT_user::answer_ms);
    }
    EXPECT_EQ("", t.stack.take());
    EXPECT_FALSE(t.user().is_assigned());
}

// A frame that cannot be rewritten for want of a buffer stays in the ack queue, unsent, and
// goes with the right numbers once buffers are back; the frames keep their order.
TEST(LapdNtUser, AFrameThatCannotBeRewrittenWaitsForABuffer) {
    struct Case {
        char const* name;
        bool reset; // else the answer wait ends
        char const* resent;
    };
    Case const cases[] = {
        {"answer wait", false,
         "02 81 00 03 08 01 01 61 | 02 81 02 03 08 01 01 62 | 02 81 04 03 08 01 01 63"},
        {"link reset", true,
         "02 81 00 01 08 01 01 61 | 02 81 02 01 08 01 01 62 | 02 81 04 01 08 01 01 63"},
    };
    for (Case const& c : cases) {
        Terminal t;
        t.stack.keep = true; // each frame sent is shared: rewriting it takes a buffer
        t.rx("00 81 00 00 08 01 81 02");
        for (char const* type : {"61", "62", "63"})
            t.send(std::string("08 01 01 ") + type);
        t.stack.take();
        Packet sabme = packet_of("00 81 7F");
        {
            std::vector<Packet> const hoard = hold_every_buffer();
            if (c.reset)
                t.nt->receive(sabme); // its UA is lost too
            else
                t.clock.advance(LAPD_NT_user::answer_ms);
            EXPECT_EQ("", t.stack.take()) << c.name;
            EXPECT_EQ(3, t.streams.count("no packet buffer left: frame sent later")) << c.name;
        }
        t.clock.advance(LAPD_NT_user::answer_ms);
        EXPECT_EQ(c.resent, t.stack.take()) << c.name;
        t.rx("02 81 01 06"); // all three acknowledged
        EXPECT_TRUE(t.user().is_assigned()) << c.name;
        EXPECT_EQ(1, t.user().get_mode()) << c.name;
    }
}

// A terminal that resets its link has lost what it had not acknowledged: that goes again on the
// new link, oldest first and numbered from 0, before the messages held back.
TEST(LapdNtUser, LinkResetSendsTheUnacknowledgedAgain) {
    Terminal t;
    t.rx("00 81 00 00 08 01 81 02");
    auto const message = [](unsigned k) {
        char text[16];
        std::snprintf(text, sizeof text, "08 01 01 %02X", 0x60 + k);
        return std::string(text);
    };
    auto const frame = [&](unsigned ns, unsigned nr, unsigned k) {
        char text[16];
        std::snprintf(text, sizeof text, "02 81 %02X %02X ", ns << 1, nr << 1 | 1);
        return text + message(k);
    };
    for (unsigned k = 0; k < 9; ++k) // seven in the window, two held back
        t.send(message(k));
    t.rx("02 81 01 04"); // N(R) 2: two acknowledged, the held ones go
    t.stack.take();

    t.rx("00 81 7F");
    std::string resent = "00 81 73";
    for (unsigned k = 2; k < 9; ++k)
        resent += " | " + frame(k - 2, 0, k);
    EXPECT_EQ(resent, t.stack.take());
    EXPECT_EQ(2, t.user().get_mode());

    for (unsigned k = 9; k < 11; ++k)
        t.send(message(k));
    EXPECT_EQ("", t.stack.take()); // the window is full again
    t.rx("02 81 01 0E");           // all seven acknowledged
    EXPECT_EQ(frame(7, 0, 9) + " | " + frame(8, 0, 10), t.stack.take());
}

// A terminal that went away holds no packets of the pool every link shares but the few its
// calls keep for it: the slot's repeats of one message are kept once.
TEST(LapdNtUser, ATerminalThatWentAwayHoldsNoPackets) {
    struct Case {
        char const* name;
        std::function<void(Terminal&)> away;
    };
    Case const cases[] = {
        {"DISC", [](Terminal& t) { t.rx("00 81 53"); }},
        {"DM", [](Terminal& t) { t.rx("02 81 1F"); }},
        {"deactivation", [](Terminal& t) { t.nt->local_deactivate(); }},
        {"no answer",
         [](Terminal& t) {
             t.clock.advance(LAPD_NT_user::idle_ms);
             for (int k = 0; k <= LAPD_NT_user::n200; ++k)
                 t.clock.advance(LAPD_NT_user::answer_ms);
         }},
    };
    for (Case const& c : cases) {
        unsigned const free_before = Packet_allocator::free_count();
        Terminal t;
        t.rx("00 81 00 00 08 01 81 02");
        for (int k = 0; k < 3; ++k)
            t.send("08 01 01 7B");
        t.rx("02 81 05 00"); // RNR: the next ones are held back
        for (int k = 0; k < 100; ++k)
            t.send("08 01 01 7B");
        EXPECT_EQ(free_before - 103, Packet_allocator::free_count()) << c.name;
        c.away(t);
        EXPECT_FALSE(t.user().is_assigned()) << c.name;
        unsigned const kept = std::string(c.name) == "deactivation" ? 0 : 1;
        EXPECT_EQ(kept, t.nt->kept_messages()) << c.name;
        EXPECT_EQ(free_before - kept, Packet_allocator::free_count()) << c.name;
    }
}

// A terminal that goes away and comes back on its TEI.

// 64 and 65 on the bus; 65's call 1 is answered, 65 leaves its link, and the slot's next
// message of the call waits for it.
void leave_answered_call(Bus& bus, std::string const& kept) {
    bus.assign(2);
    bus.up(65, "08 01 01 05 A1");
    bus.send("08 01 81 07");
    bus.acknowledge(65);
    bus.rx("00 83 53"); // DISC: 65 leaves its link
    bus.send(kept);
}

// Frees TEI 65 as a check does whose two answers from 65 are lost; 64 and 66 answer.
void lose_check_answers_of_65(Bus& bus) {
    bus.nt->check_all_Tei();
    bus.identity(5, 64, "01 00");
    bus.identity(5, 66, "03 00");
    bus.clock.advance(LAPD_NT_user::check_ms);
    bus.clock.advance(LAPD_NT_user::check_ms);
    bus.stack.take();
}

// The slot releases a responder whose TEI was freed while the call rang on it: the RELEASE
// waits for it, the slot's repeat finds the call as the first did, and the terminal gets it as
// soon as a frame brings it back, then ends the call with its RELEASE COMPLETE.
TEST(LapdNt, ATerminalAwayWhileRingingIsReleasedWhenItComesBack) {
    struct Case {
        char const* name;
        std::function<void(Bus&)> back;
    };
    Case const cases[] = {
        {"poll",
         [](Bus& bus) {
             bus.rx("00 83 01 01");
             bus.ua(65);
         }},
        {"link reset", [](Bus& bus) { bus.rx("00 83 7F"); }},
        {"check answer",
         [](Bus& bus) {
             bus.nt->check_all_Tei();
             bus.identity(5, 65, "02 00");
             bus.ua(65);
         }},
    };
    for (Case const& c : cases) {
        Offered bus;
        lose_check_answers_of_65(bus);
        ASSERT_EQ(nullptr, bus.nt->find_Tei(65)) << c.name;
        bus.up(64, "08 01 87 07"); // CONNECT
        bus.stack.take();
        bus.send("08 01 07 0F");
        bus.send(Offered::release26);
        bus.send(Offered::release26);
        EXPECT_EQ("64:08 01 07 0F | 66:08 01 07 4D 08 02 80 9A", bus.delivered()) << c.name;
        bus.up(66, "08 01 87 5A");
        bus.send(Offered::release26); // the slot's T308 repeat for 65
        EXPECT_EQ("", bus.delivered()) << c.name;
        EXPECT_EQ(0, bus.streams.count("no terminal holds call reference 7")) << c.name;
        EXPECT_EQ(1u, bus.nt->kept_messages()) << c.name;

        c.back(bus);
        EXPECT_EQ("65:08 01 07 4D 08 02 80 9A", bus.delivered()) << c.name;
        EXPECT_EQ(0u, bus.nt->kept_messages()) << c.name;
        bus.sent_by[65] = 0;
        bus.up(65, "08 01 87 5A");
        EXPECT_EQ("08 01 87 5A", bus.stack.messages.back()) << c.name;
        bus.acknowledge(65);
        EXPECT_EQ(1u, bus.nt->open_calls()) << c.name; // 64's alone
    }
}

// A link given up with the slot's RELEASE unacknowledged hands it back: the terminal was not
// released, so what it says on its return goes up, and it gets the RELEASE on the new link.
TEST(LapdNt, AReleaseTheLinkDidNotDeliverWaitsForTheTerminal) {
    Offered bus;
    bus.up(64, "08 01 87 07");
    bus.send("08 01 07 0F");
    bus.send(Offered::release26);
    bus.send(Offered::release26);
    EXPECT_EQ("64:08 01 07 0F | 65:08 01 07 4D 08 02 80 9A | 66:08 01 07 4D 08 02 80 9A",
              bus.delivered());
    bus.rx("02 81 01 02"); // 64 and 66 acknowledge, 65 is resetting its link
    bus.rx("02 85 01 02");
    for (int k = 0; k <= LAPD_NT_user::n200; ++k)
        bus.clock.advance(LAPD_NT_user::answer_ms);
    ASSERT_EQ(nullptr, bus.nt->find_Tei(65));
    EXPECT_EQ(1u, bus.nt->kept_messages());
    bus.stack.take();

    bus.rx("00 83 00 00 08 01 87 7D 08 02 80 E2 14 01 07"); // STATUS: still ringing
    EXPECT_EQ("08 01 87 7D 08 02 80 E2 14 01 07", bus.stack.messages.back());
    bus.ua(65);
    EXPECT_EQ("65:08 01 07 4D 08 02 80 9A", bus.delivered());
}

// What waits for a terminal is bounded and goes to it in the order the slot sent it, across
// its calls; a new terminal on the TEI frees it.
TEST(LapdNt, WhatWaitsForATerminalIsBounded) {
    Bus bus;
    bus.assign(2);
    bus.up(65, "08 01 01 05 A1");
    bus.up(65, "08 01 02 05 A1");
    bus.rx("00 83 53"); // DISC
    bus.stack.take();
    unsigned const free_before = Packet_allocator::free_count();
    for (char const* info : {"31", "32", "33", "34", "35"}) {
        bus.send(std::string("08 01 81 7B 2C 01 ") + info);
        if (info[1] == '2')
            bus.send("08 01 82 7B 2C 01 32");
    }
    EXPECT_EQ(1, bus.streams.count("call reference 1: oldest kept message dropped"));
    EXPECT_EQ(5u, bus.nt->kept_messages());
    EXPECT_EQ(free_before - 5, Packet_allocator::free_count());
    bus.rx("00 83 7F"); // SABME
    EXPECT_EQ("65:08 01 81 7B 2C 01 32 | 65:08 01 82 7B 2C 01 32 | 65:08 01 81 7B 2C 01 33 | "
              "65:08 01 81 7B 2C 01 34 | 65:08 01 81 7B 2C 01 35",
              bus.delivered());

    bus.rx("02 83 01 0A"); // all five acknowledged
    bus.rx("00 83 53");
    bus.send("08 01 81 7B 2C 01 36");
    EXPECT_EQ(1u, bus.nt->kept_messages());
    bus.rx("00 81 53");
    bus.assign(1); // a new terminal takes 64, the lowest free
    bus.identity(1, 127, "78 56");
    EXPECT_EQ("FE FF 03 0F 78 56 02 83 | 02 83 7F", bus.stack.take()); // and then 65
    EXPECT_EQ(0u, bus.nt->kept_messages());
    EXPECT_EQ("", bus.delivered());
}

// The frame that brings a terminal back may carry a message the slot answers at once: the
// answer goes behind what waited for the terminal, of that call or another of its calls.
TEST(LapdNt, WhatWaitedGoesBeforeTheAnswerToTheReturningFrame) {
    for (char const* call : {"01", "02"}) {
        Bus bus;
        bus.assign(2);
        bus.up(65, "08 01 01 05 A1");
        bus.up(65, "08 01 02 05 A1");
        bus.rx("02 83 01 00"); // nothing of ours unacknowledged
        bus.rx("00 83 53");    // DISC
        bus.send("08 01 81 45 08 02 80 90");
        bus.stack.take();
        std::string const status = std::string("08 01 8") + call[1] + " 7D 08 02 80 9E 14 01 0C";
        bus.stack.answer = [&bus, &status](Packet&) { bus.send(status); };
        bus.rx(std::string("00 83 00 00 08 01 ") + call + " 75"); // STATUS ENQUIRY
        bus.stack.answer = nullptr;
        bus.ua(65);
        EXPECT_EQ("65:08 01 81 45 08 02 80 90 | 65:" + status, bus.delivered()) << call;
        EXPECT_TRUE(bus.nt->consistent()) << call;
    }
}

// A link given up hands back what it had not delivered in the order the slot sent it: the frames
// unacknowledged, then the messages held behind them for a busy terminal. The terminal gets
// them so when it comes back on its TEI.
TEST(LapdNt, AGivenUpLinksFramesGoBackBeforeItsHeldMessages) {
    auto const information = [](char n) { return std::string("08 01 81 7B 1C 01 0") + n; };
    Bus bus;
    bus.assign(1);
    bus.up(64, "08 01 01 05 A1"); // SETUP
    bus.send("08 01 81 02");      // CALL PROCEEDING
    bus.rx("02 81 01 02");        // acknowledged
    bus.send(information('1'));
    bus.send(information('2'));
    bus.rx("02 81 05 02"); // RNR, N(R) 1: 1 and 2 unacknowledged
    bus.send(information('3'));
    bus.send(information('4'));
    bus.stack.take();
    bus.clock.advance(LAPD_NT_user::idle_ms);
    for (int k = 0; k <= LAPD_NT_user::n200; ++k)
        bus.clock.advance(LAPD_NT_user::answer_ms);
    ASSERT_EQ(nullptr, bus.nt->find_Tei(64));
    EXPECT_EQ(4u, bus.nt->kept_messages());
    bus.stack.take();

    bus.rx("00 81 7F"); // SABME
    EXPECT_EQ("64:" + information('1') + " | 64:" + information('2') + " | 64:" + information('3') +
                  " | 64:" + information('4'),
              bus.delivered());
}

// A frame that brings a terminal back only to end its link leaves what waited for it waiting.
TEST(LapdNt, ATerminalThatComesBackToLeaveGetsNothingYet) {
    Bus bus;
    bus.assign(2);
    bus.up(65, "08 01 01 05 A1");
    bus.rx("00 83 53"); // DISC
    bus.send("08 01 81 45 08 02 80 90");
    bus.rx("00 83 53"); // DISC again: adopted, and gone at once
    EXPECT_EQ(nullptr, bus.nt->find_Tei(65));
    EXPECT_EQ("", bus.delivered());
    EXPECT_EQ(1u, bus.nt->kept_messages());
    bus.rx("00 83 7F"); // SABME
    EXPECT_EQ("65:08 01 81 45 08 02 80 90", bus.delivered());
}

// The slot's STATUS answers the terminal whose STATUS ENQUIRY asked for it, alone.
TEST(LapdNt, TheSlotsStatusGoesToTheTerminalThatAsked) {
    char const* const status = "08 01 07 7D 08 02 80 9E 14 01 07";
    Offered bus;
    bus.up(66, "08 01 87 75");
    bus.stack.take();
    bus.send(status);
    EXPECT_EQ("66:08 01 07 7D 08 02 80 9E 14 01 07", bus.delivered());
    bus.up(65, "08 01 87 07"); // 65 answers
    bus.up(66, "08 01 87 75");
    bus.stack.take();
    bus.send(status);
    EXPECT_EQ("66:08 01 07 7D 08 02 80 9E 14 01 07", bus.delivered());
}

// Q.931 5.8.11: a STATUS reporting the Null state ends the call on both sides, whichever side
// sends it; so does the slot's answer to a terminal's message of a call nobody holds. Its
// value toward the slot is free again.
TEST(LapdNt, ACallReportedNullLeavesTheTable) {
    struct Case {
        char const* name;
        std::vector<std::pair<bool, std::string>> steps; // from 65, else from the slot
    };
    Case const cases[] = {
        {"terminal reports Null",
         {{true, "08 01 01 05 A1"}, {true, "08 01 01 7D 08 02 80 E2 14 01 00"}}},
        {"slot reports Null",
         {{true, "08 01 01 05 A1"}, {false, "08 01 82 7D 08 02 80 E2 14 01 00"}}},
        {"enquiry of a call nobody holds",
         {{true, "08 01 01 75"}, {false, "08 01 82 7D 08 02 80 E2 14 01 00"}}},
        {"clearing of a call nobody holds",
         {{true, "08 01 01 45 08 02 80 90"}, {false, "08 01 82 5A 08 02 80 D1"}}},
        {"clearing of an offered call nobody holds",
         {{true, "08 01 81 45 08 02 80 90"}, {false, "08 01 01 5A 08 02 80 D1"}}},
    };
    for (Case const& c : cases) {
        Bus bus;
        bus.assign(3);
        bus.up(64, "08 01 01 05 A1"); // 64 holds 1 toward the slot
        for (auto const& [up, message] : c.steps) {
            if (up)
                bus.up(65, message);
            else
                bus.send(message);
        }
        bus.acknowledge(65);
        EXPECT_EQ(1u, bus.nt->open_calls()) << c.name;
        bus.up(66, "08 01 01 05 A1");
        EXPECT_EQ("08 01 02 05 A1", bus.stack.messages.back()) << c.name;
    }
}

// A REJ that acknowledges every frame leaves nothing to wait for: the link is idle.
TEST(LapdNtUser, ARejectThatAcknowledgesEverythingLeavesTheLinkIdle) {
    Waiting t;
    t.rx("02 81 09 06"); // REJ, N(R) 3
    EXPECT_EQ("", t.stack.take());
    EXPECT_EQ(1, t.user().get_mode());
    t.clock.advance(LAPD_NT_user::answer_ms);
    EXPECT_EQ("", t.stack.take());
    t.clock.advance(LAPD_NT_user::idle_ms - LAPD_NT_user::answer_ms);
    EXPECT_EQ("02 81 01 03", t.stack.take());
}

// A message held back that cannot be framed for want of a buffer stays first in line.
TEST(LapdNtUser, AHeldMessageWaitsForABuffer) {
    Terminal t;
    t.rx("00 81 00 00 08 01 81 02");
    t.rx("02 81 05 00"); // RNR
    t.send("08 01 01 61");
    t.stack.take();
    Packet rr = packet_of("02 81 01 00");
    {
        std::vector<Packet> const hoard = hold_every_buffer();
        t.nt->receive(rr);
        EXPECT_EQ("", t.stack.take());
        EXPECT_EQ(1, t.streams.count("no packet buffer left: message held"));
    }
    t.send("08 01 01 62");
    EXPECT_EQ("02 81 00 03 08 01 01 61 | 02 81 02 03 08 01 01 62", t.stack.take());
    EXPECT_TRUE(t.nt->consistent());
}

// A poll that never went out has no answer: a later F = 1 answers one of our I frames and
// shows nothing lost.
TEST(LapdNtUser, APollNotSentAwaitsNoAnswer) {
    Waiting t;
    t.rx("02 81 05 02"); // RNR, N(R) 1
    Packet answer = packet_of("02 81 01 05");
    {
        std::vector<Packet> const hoard = hold_every_buffer();
        t.clock.advance(LAPD_NT_user::idle_ms); // the poll is lost here
        t.nt->receive(answer);                  // RR F = 1, N(R) 2: the answer to frame 1
    }
    EXPECT_EQ("", t.stack.take());
    EXPECT_EQ(2, t.user().get_mode());
}

// A wait whose poll or frames could not go out for want of a buffer is not counted: however
// long the pool is short, a terminal that answers once buffers are back keeps its TEI, and a
// silent one is given up after as many waits that sent as with buffers all along.
TEST(LapdNtUser, AShortPoolCostsNoTerminalItsTei) {
    struct Case {
        char const* name;
        std::function<void(Terminal&)> before;
        unsigned first_wait; // the wait the pool runs short in
        std::string sent;    // what each wait sends once buffers are back
        char const* answer;
        int sends; // the waits that send, once buffers are back, before a silent terminal goes
    };
    Case const cases[] = {
        {"idle poll", [](Terminal&) {}, LAPD_NT_user::idle_ms, "02 81 01 01", "02 81 01 01",
         LAPD_NT_user::n200 + 1},
        {"poll again", [](Terminal& t) { t.clock.advance(LAPD_NT_user::idle_ms); },
         LAPD_NT_user::answer_ms, "02 81 01 01", "02 81 01 01", LAPD_NT_user::n200},
        {"frames again",
         [](Terminal& t) {
             t.rx("00 81 00 00 08 01 81 02");
             for (char const* type : {"61", "62", "63"})
                 t.send(std::string("08 01 01 ") + type);
         },
         LAPD_NT_user::answer_ms, Waiting::frames(0, 3), "02 81 01 07", LAPD_NT_user::n200},
    };
    for (Case const& c : cases) {
        for (bool const answers : {true, false}) {
            std::string const name = std::string(c.name) + (answers ? " answered" : " silent");
            Terminal t;
            t.stack.keep = true; // each frame sent is shared: sending it again takes a buffer
            c.before(t);
            t.stack.take();
            {
                std::vector<Packet> const hoard = hold_every_buffer();
                t.clock.advance(c.first_wait);
                for (int k = 0; k < 3 * LAPD_NT_user::n200; ++k)
                    t.clock.advance(LAPD_NT_user::answer_ms);
                EXPECT_EQ("", t.stack.take()) << name;
                EXPECT_TRUE(t.user().is_assigned()) << name;
            }
            for (int k = 0; k < (answers ? 1 : c.sends); ++k) {
                t.clock.advance(LAPD_NT_user::answer_ms);
                EXPECT_EQ(c.sent, t.stack.take()) << name << " " << k;
                EXPECT_TRUE(t.user().is_assigned()) << name << " " << k;
            }
            if (answers) {
                t.rx(c.answer);
                EXPECT_EQ(1, t.user().get_mode()) << name;
                continue;
            }
            t.clock.advance(LAPD_NT_user::answer_ms);
            EXPECT_EQ("", t.stack.take()) << name;
            EXPECT_FALSE(t.user().is_assigned()) << name;
        }
    }
}

// Every frame taken in sequence acknowledges by its N(R), short ones too.
TEST(LapdNtUser, AShortFrameAcknowledges) {
    Terminal t;
    t.up(64, "08 01 01 05 A1");
    t.send("08 01 81 02"); // CALL PROCEEDING, N(S) 0
    t.stack.take();
    t.rx("00 81 02 02 08 00 7B"); // N(S) 1, N(R) 1
    EXPECT_EQ("00 81 01 04", t.stack.take());
    EXPECT_EQ(1, t.user().get_mode());
    t.clock.advance(LAPD_NT_user::answer_ms);
    EXPECT_EQ("", t.stack.take());
}

// An N(R) beyond V(S), in any frame that carries one, costs the terminal its TEI, which then
// goes to a new terminal last: the terminal may still use it.
TEST(LapdNtUser, ARefusedAcknowledgementGivesTheTeiUpLast) {
    for (char const* frame :
         {"00 81 00 0A 08 01 01 05 A1", "02 81 01 0A", "02 81 05 0A", "02 81 09 0A"}) {
        Terminal t;
        t.rx(frame);
        EXPECT_FALSE(t.user().is_assigned()) << frame;
        t.stack.take();
        t.identity(1, 127, "78 56");
        EXPECT_EQ("FE FF 03 0F 78 56 02 83 | 02 83 7F", t.stack.take()) << frame;
    }
}

// An N(R) is judged against the frames the terminal can have seen: the slot's answer to the
// frame does not make it valid. The terminal's message still goes up, its answer waits for the
// terminal, and the TEI, given up, goes to a new terminal last.
TEST(LapdNtUser, AnNrBeyondWhatWasSentIsRefusedBeforeTheSlotAnswers) {
    Terminal t;
    t.stack.answer = [&t](Packet&) { t.send("08 01 81 02"); };
    t.rx("00 81 00 02 08 01 01 05 A1"); // SETUP with N(R) 1: nothing was sent
    t.stack.answer = nullptr;
    EXPECT_EQ(std::vector<std::string>{"08 01 01 05 A1"}, t.stack.messages);
    EXPECT_FALSE(t.user().is_assigned());
    EXPECT_EQ(1u, t.nt->kept_messages());
    t.stack.take();
    t.identity(1, 127, "78 56");
    EXPECT_EQ("FE FF 03 0F 78 56 02 83 | 02 83 7F", t.stack.take());
    t.rx("00 81 7F"); // the terminal resets its link on 64
    EXPECT_EQ("64:08 01 81 02", t.delivered());
}

// A bus that runs for weeks: every call leaves the table, and what waits for terminals away is
// bounded and reaches only its own call.

// The slot's T308 repeat of a RELEASE reaches the terminals the first one reached and that have
// not answered it; after it, the slot gives the call up, and each call leaves once its terminal
// has the repeat, whatever it answers.
TEST(LapdNt, TheSlotsRepeatOfAReleaseReachesThoseThatHaveNotAnswered) {
    Offered bus;
    bus.send("08 01 07 4D 08 02 80 90"); // the caller gave up
    EXPECT_EQ("64:08 01 07 4D 08 02 80 90 | 65:08 01 07 4D 08 02 80 90 | "
              "66:08 01 07 4D 08 02 80 90",
              bus.delivered());
    bus.up(64, "08 01 87 5A");
    bus.acknowledge(64);
    bus.acknowledge(65);
    bus.acknowledge(66);
    bus.clock.advance(CallTable::t308_ms);
    bus.send("08 01 07 4D 08 02 80 90");
    EXPECT_EQ("65:08 01 07 4D 08 02 80 90 | 66:08 01 07 4D 08 02 80 90", bus.delivered());
    EXPECT_EQ(0, bus.streams.count("no terminal holds call reference 7"));
    bus.acknowledge(64);
    bus.acknowledge(65);
    bus.up(66, "08 01 87 5A"); // its answer to the repeat still goes up
    EXPECT_EQ("08 01 87 5A", bus.stack.messages.back());
    EXPECT_EQ(1u, bus.nt->open_calls());
    bus.acknowledge(66);
    EXPECT_EQ(0u, bus.nt->open_calls());

    // A RELEASE 26 once each responder has had one: to the one released longest ago.
    Offered answered;
    answered.up(64, "08 01 87 07");
    answered.stack.take();
    answered.send(Offered::release26);
    answered.send(Offered::release26);
    answered.up(65, "08 01 87 5A");
    answered.acknowledge(65);
    answered.acknowledge(66);
    answered.clock.advance(CallTable::t308_ms);
    answered.send(Offered::release26);
    EXPECT_EQ("65:08 01 07 4D 08 02 80 9A | 66:08 01 07 4D 08 02 80 9A | "
              "66:08 01 07 4D 08 02 80 9A",
              answered.delivered());
    answered.acknowledge(65);
    answered.acknowledge(66);
    EXPECT_EQ(1u, answered.nt->open_calls()); // 64's alone
}

// A responder whose link ended with the slot's RELEASE 26 unacknowledged, and whose TEI a new
// terminal then took, leaves the table at once: the slot's repeat for it finds nobody.
TEST(LapdNt, ACallWhoseTeiANewTerminalTookLeaves) {
    Offered bus;
    bus.up(64, "08 01 87 07");
    bus.send("08 01 07 0F");
    bus.send(Offered::release26);
    EXPECT_EQ("64:08 01 07 0F | 65:08 01 07 4D 08 02 80 9A", bus.delivered());
    bus.rx("00 83 53"); // 65 leaves its link before acknowledging
    EXPECT_EQ(1u, bus.nt->kept_messages());
    bus.stack.take();
    bus.identity(1, 127, "78 56"); // a new terminal gets 65
    EXPECT_EQ("FE FF 03 0F 78 56 02 83 | 02 83 7F", bus.stack.take());
    EXPECT_EQ(0u, bus.nt->kept_messages());
    bus.send(Offered::release26);
    EXPECT_EQ("66:08 01 07 4D 08 02 80 9A", bus.delivered());
    bus.up(66, "08 01 87 5A");
    bus.acknowledge(66);
    bus.send(Offered::release26); // the slot's repeat for the terminal that left
    EXPECT_EQ("", bus.delivered());
    EXPECT_EQ(1, bus.streams.count("no terminal holds call reference 7: message dropped"));
    bus.clock.advance(CallTable::reply_ms);
    bus.acknowledge(66);
    // What the others said, the slot may still answer till its T308.
    bus.clock.advance(CallTable::t308_ms + CallTable::slack_ms);
    EXPECT_EQ(1u, bus.nt->open_calls()); // 64's alone
}

// Terminals that restart leave the clearing of their calls kept for TEIs that new terminals
// take last: however many, what is kept holds no more than its share of the packet pool, the
// oldest going first.
TEST(LapdNt, WhatIsKeptIsBoundedInAll) {
    Bus bus;
    unsigned const free_before = Packet_allocator::free_count();
    unsigned const restarts = 20;
    for (unsigned k = 0; k < restarts; ++k) {
        char ri[8];
        std::snprintf(ri, sizeof ri, "%02X 00", k + 1);
        bus.identity(1, 127, ri);
        unsigned const tei = 64 + k; // a TEI given up goes to a new terminal last
        ASSERT_NE(nullptr, bus.nt->find_Tei(static_cast<unsigned char>(tei))) << k;
        bus.sent_by[tei] = 0;
        // Its calls 1 to 4, which go to the slot with values no other call holds.
        auto const slot_value = [k](unsigned call) { return k * CallTable::kept_limit + call; };
        for (unsigned call = 1; call <= CallTable::kept_limit; ++call) {
            char message[32];
            std::snprintf(message, sizeof message, "08 01 %02X 05 A1", call);
            bus.up(tei, message);
            std::snprintf(message, sizeof message, "08 01 %02X 07", 0x80 | slot_value(call));
            bus.send(message); // CONNECT
        }
        bus.acknowledge(tei);
        // The terminal goes silent, and our side gives it up.
        bus.clock.advance(LAPD_NT_user::idle_ms);
        for (int n = 0; n <= LAPD_NT_user::n200; ++n)
            bus.clock.advance(LAPD_NT_user::answer_ms);
        ASSERT_EQ(nullptr, bus.nt->find_Tei(static_cast<unsigned char>(tei))) << k;
        // The slot clears its calls.
        for (unsigned call = 1; call <= CallTable::kept_limit; ++call) {
            char disconnect[32];
            std::snprintf(disconnect, sizeof disconnect, "08 01 %02X 45 08 02 80 90",
                          0x80 | slot_value(call));
            bus.send(disconnect);
        }
        bus.stack.take();
    }
    EXPECT_EQ(CallTable::kept_total, bus.nt->kept_messages());
    EXPECT_EQ(free_before - CallTable::kept_total, Packet_allocator::free_count());
    EXPECT_EQ(0u, bus.nt->kept_messages(64));
    EXPECT_EQ(CallTable::kept_limit, bus.nt->kept_messages(64 + restarts - 1));
    EXPECT_TRUE(bus.nt->consistent());
}

// A terminal that comes back to messages kept for its call, with a SETUP on that call's
// reference, dropped the call while it was away: its SETUP is a new call, with a value the slot
// does not hold, and nothing of the old call reaches the new one. A call the slot would hold open
// with no timer running is cleared toward it as a call whose link failed (T309); one the slot is
// clearing already is released in the terminal's place, cause 27, and the slot's RELEASE that
// crosses it is answered there too.
TEST(LapdNt, ANewCallOnTheReferenceOfACallKeptForItsTerminalIsNew) {
    struct Case {
        char const* kept;
        std::vector<std::string> up;
    };
    Case const cases[] = {
        {"08 01 81 7B 2C 01 31", {"08 01 01 45 08 02 82 9B", "08 01 02 05 A1"}},    // INFORMATION
        {"08 01 81 45 08 02 80 90", {"08 01 01 4D 08 02 82 9B", "08 01 02 05 A1"}}, // DISCONNECT
    };
    for (Case const& c : cases) {
        Bus bus;
        leave_answered_call(bus, c.kept);
        EXPECT_EQ(1u, bus.nt->kept_messages()) << c.kept;
        bus.stack.take();
        bus.stack.messages.clear();

        bus.sent_by[65] = 0;
        bus.up(65, "08 01 01 05 A1"); // back, and its first frame says so
        bus.ua(65);
        EXPECT_EQ(c.up, bus.stack.messages) << c.kept;
        EXPECT_EQ("", bus.delivered()) << c.kept;
        EXPECT_EQ(0u, bus.nt->kept_messages()) << c.kept;
        bus.send("08 01 81 4D 08 02 80 90"); // the slot releases the old call...
        EXPECT_EQ("08 01 01 5A", bus.stack.messages.back()) << c.kept;
        EXPECT_EQ("", bus.delivered()) << c.kept;
        bus.send("08 01 82 02 18 01 89"); // ...and answers the new one
        EXPECT_EQ("65:08 01 81 02 18 01 89", bus.delivered()) << c.kept;
        bus.send("08 01 81 4D 08 02 80 90"); // its T308 repeat finds nobody
        EXPECT_EQ("", bus.delivered()) << c.kept;
        // What the old call awaited of the slot is over once a T308 has run.
        bus.clock.advance(CallTable::t308_ms + CallTable::slack_ms);
        EXPECT_EQ(1u, bus.nt->open_calls()) << c.kept;
        bus.up(64, "08 01 01 05 A1");
        EXPECT_EQ("08 01 01 05 A1", bus.stack.messages.back()) << c.kept; // its value is free
    }
}

// Q.931 5.8.3.2, 5.8.11: a terminal that holds no part in a call another terminal answered is
// answered as for a call it does not hold, on its own link, and the slot hears nothing of it.
TEST(LapdNt, ATerminalThatHoldsNoPartInACallIsAnsweredOnItsLink) {
    Offered bus;
    bus.up(64, "08 01 87 07");
    bus.send("08 01 07 0F");
    bus.stack.take();
    bus.stack.messages.clear();
    bus.assign(1); // 67, a new terminal: the phone that answered, on a new TEI
    bus.up(67, "08 01 87 7D 08 02 80 E2 14 01 0A"); // STATUS: active
    bus.up(67, "08 01 87 75");                      // STATUS ENQUIRY
    bus.up(67, "08 01 87 45 08 02 80 90");          // DISCONNECT
    EXPECT_EQ("67:08 01 07 5A 08 02 82 E5 | 67:08 01 07 7D 08 02 82 9E 14 01 00 | "
              "67:08 01 07 5A 08 02 82 D1",
              bus.delivered());
    EXPECT_TRUE(bus.stack.messages.empty());
    // The slot's answer to one terminal's message reaches that terminal alone.
    bus.up(65, "08 01 87 7D 08 02 80 E2 14 01 07");
    bus.send("08 01 07 5A 08 02 80 E5");
    EXPECT_EQ("65:08 01 07 5A 08 02 80 E5", bus.delivered());
}

// A RELEASE kept for a terminal away outlives the slot's next offer with the call's value: the
// terminal would ring on for good without it. The new offer goes on the bus with a value of its
// own, so the terminal back gets the RELEASE at once: it is of no call it may hold now.
TEST(LapdNt, AReleaseKeptForATerminalAwaySurvivesANewOffer) {
    Offered bus;
    lose_check_answers_of_65(bus);
    bus.send("08 01 07 4D 08 02 80 90"); // the caller gave up
    bus.up(64, "08 01 87 5A");
    bus.up(66, "08 01 87 5A");
    bus.send("08 01 07 4D 08 02 80 90"); // T308: the slot gives the call up
    EXPECT_EQ("64:08 01 07 4D 08 02 80 90 | 66:08 01 07 4D 08 02 80 90", bus.delivered());
    EXPECT_EQ(1u, bus.nt->kept_messages(65));
    bus.stack.take();
    bus.send("08 01 07 05 04 03 80 90 A3"); // a new call with the value
    EXPECT_EQ("02 FF 03 08 01 01 05 04 03 80 90 A3", bus.stack.take());
    EXPECT_EQ(1u, bus.nt->kept_messages(65));
    bus.acknowledge(64);
    bus.acknowledge(66);
    bus.rx("00 83 01 01"); // 65 polls, and says nothing of the new call
    bus.ua(65);
    EXPECT_EQ("65:08 01 07 4D 08 02 80 90", bus.delivered());
}

// A RELEASE that reaches a terminal on its return goes again when its link ends before the
// terminal acknowledged it: the call stays until the terminal has it, even one the slot gave up
// after its T308 repeat, which routes no more.
TEST(LapdNt, WhatATerminalGetsOnItsReturnGoesAgainIfItsLinkEndsFirst) {
    for (bool const given_up : {false, true}) {
        Offered bus;
        lose_check_answers_of_65(bus);
        bus.up(64, "08 01 87 07");
        bus.send("08 01 07 0F");
        bus.send(Offered::release26);
        bus.send(Offered::release26);
        if (given_up)
            bus.send(Offered::release26); // the slot's T308 repeat for 65
        bus.stack.take();
        bus.rx("00 83 01 01"); // 65 polls, takes the new link and gets its RELEASE
        bus.ua(65);
        EXPECT_EQ("65:08 01 07 4D 08 02 80 9A", bus.delivered()) << given_up;
        bus.rx("00 83 01 05"); // an N(R) of its old link: refused, the link ends
        ASSERT_EQ(nullptr, bus.nt->find_Tei(65)) << given_up;
        EXPECT_EQ(0, bus.streams.count("message lost")) << given_up;
        EXPECT_EQ(1u, bus.nt->kept_messages(65)) << given_up;
        bus.rx("00 83 7F");
        EXPECT_EQ("65:08 01 07 4D 08 02 80 9A", bus.delivered()) << given_up;
        bus.sent_by[65] = 0;
        bus.up(65, "08 01 87 5A");
        EXPECT_EQ("08 01 87 5A", bus.stack.messages.back()) << given_up;
    }
}

// A responder away when the slot's call ends with the others' clearing stays routed: back on its
// TEI, it answers the slot's kept DISCONNECT to the slot. One that never comes back is released
// by the table itself once T305 and a T308 have run, and keeps only that RELEASE.
TEST(LapdNt, AResponderAwayWhenTheCallIsOverStaysForTheSlot) {
    for (bool const back : {true, false}) {
        Offered bus;
        lose_check_answers_of_65(bus);
        bus.send("08 01 07 45 08 02 80 90"); // the caller gave up
        EXPECT_EQ("64:08 01 07 45 08 02 80 90 | 66:08 01 07 45 08 02 80 90", bus.delivered());
        for (unsigned tei : {64, 66}) {
            bus.up(tei, "08 01 87 4D 08 02 80 90");
            bus.send("08 01 07 5A");
            bus.acknowledge(tei);
        }
        EXPECT_EQ(1u, bus.nt->open_calls()) << back;
        EXPECT_EQ(1u, bus.nt->kept_messages(65)) << back;
        bus.stack.take();
        if (back) {
            bus.rx("00 83 01 01");
            bus.ua(65);
            EXPECT_EQ("65:08 01 07 45 08 02 80 90", bus.delivered());
            bus.up(65, "08 01 87 4D 08 02 80 90");
            EXPECT_EQ("08 01 87 4D 08 02 80 90", bus.stack.messages.back());
            bus.send("08 01 07 5A");
            EXPECT_EQ("65:08 01 07 5A", bus.delivered());
            bus.acknowledge(65);
            EXPECT_EQ(0u, bus.nt->open_calls());
            continue;
        }
        bus.clock.advance(CallTable::t305_ms + CallTable::slack_ms);
        EXPECT_EQ(1u, bus.nt->open_calls());
        EXPECT_EQ(2u, bus.nt->kept_messages(65));
        bus.clock.advance(CallTable::t308_ms + CallTable::slack_ms);
        EXPECT_EQ(0u, bus.nt->open_calls());
        EXPECT_EQ(1u, bus.nt->kept_messages(65));
        EXPECT_TRUE(bus.nt->consistent());
        bus.stack.take();
        bus.rx("00 83 7F"); // SABME
        EXPECT_EQ("65:08 01 07 4D 08 02 82 90", bus.delivered());
    }
}

// 65 answers the offered call, the others are released, and 65 misses our check of the TEIs,
// which frees its TEI.
void answer_and_miss_the_check(Offered& bus) {
    bus.up(65, "08 01 87 07"); // CONNECT
    bus.send("08 01 07 0F");
    bus.send(Offered::release26);
    bus.send(Offered::release26);
    bus.up(64, "08 01 87 5A");
    bus.up(66, "08 01 87 5A");
    for (unsigned tei : {64, 65, 66})
        bus.acknowledge(tei);
    bus.nt->check_all_Tei();
    bus.identity(5, 64, "01 00");
    bus.identity(5, 66, "03 00");
    bus.clock.advance(LAPD_NT_user::check_ms);
    bus.clock.advance(LAPD_NT_user::check_ms);
}

// The terminal that answered loses its TEI in the call (its check answers lost) while the others
// are released: back on its TEI, it gets the slot's DISCONNECT and its RELEASE goes up to the
// slot, whose answer reaches it.
TEST(LapdNt, TheTerminalThatAnsweredAndLostItsTeiAnswersTheSlot) {
    Offered bus;
    answer_and_miss_the_check(bus);
    ASSERT_EQ(nullptr, bus.nt->find_Tei(65));
    bus.send("08 01 07 45 08 02 80 90"); // the slot clears the call
    EXPECT_EQ(1u, bus.nt->kept_messages(65));
    bus.stack.take();
    bus.stack.messages.clear();

    bus.rx("00 83 01 01"); // 65 polls
    bus.ua(65);
    EXPECT_EQ("65:08 01 07 45 08 02 80 90", bus.delivered());
    bus.up(65, "08 01 87 4D 08 02 80 90");
    EXPECT_EQ(std::vector<std::string>{"08 01 87 4D 08 02 80 90"}, bus.stack.messages);
    bus.send("08 01 07 5A");
    EXPECT_EQ("65:08 01 07 5A", bus.delivered());
    bus.acknowledge(65);
    EXPECT_EQ(0u, bus.nt->open_calls());
}

// On a full bus, the terminal that answered and lost its TEI in the call speaks again: our side
// removes the TEI, and the call ends toward the slot at once, as the terminal would have it
// end: its RELEASE, cause 27, once the slot's DISCONNECT has reached the part, else a DISCONNECT,
// cause 27. The slot's answer stays here.
TEST(LapdNt, ATeiRemovedEndsItsCallsTowardTheSlot) {
    struct Case {
        char const* name;
        bool cleared; // the slot's DISCONNECT waits for the terminal
        char const* up;
        char const* answer;
    };
    Case const cases[] = {
        {"cleared", true, "08 01 87 4D 08 02 82 9B", "08 01 07 5A"},
        {"active", false, "08 01 87 45 08 02 82 9B", "08 01 07 4D 08 02 80 90"},
    };
    for (Case const& c : cases) {
        Offered bus;
        answer_and_miss_the_check(bus);
        ASSERT_EQ(nullptr, bus.nt->find_Tei(65)) << c.name;
        // The bus fills up with five more terminals.
        for (int k = 0; k < 6; ++k)
            bus.identity(1, 127, "55 00");
        ASSERT_EQ(nullptr, bus.nt->find_free_Tei(127)) << c.name;
        if (c.cleared)
            bus.send("08 01 07 45 08 02 80 90");
        EXPECT_EQ(c.cleared ? 1u : 0u, bus.nt->kept_messages(65)) << c.name;
        bus.stack.take();
        bus.stack.messages.clear();

        bus.rx("00 83 01 01"); // 65 polls
        EXPECT_EQ("FE FF 03 0F 00 00 06 83 | FE FF 03 0F 00 00 06 83", bus.stack.take()) << c.name;
        EXPECT_EQ(1, bus.streams.count("recieved packet with unassigned TEI=65,removed")) << c.name;
        EXPECT_EQ(std::vector<std::string>{c.up}, bus.stack.messages) << c.name;
        EXPECT_EQ(0u, bus.nt->kept_messages()) << c.name;
        bus.send(c.answer);
        if (!c.cleared) // the slot's RELEASE of a call the terminal dropped is completed here
            EXPECT_EQ("08 01 87 5A", bus.stack.messages.back()) << c.name;
        EXPECT_EQ("", bus.delivered()) << c.name;
        // What the part said before, the slot may still answer till its T308.
        bus.clock.advance(CallTable::t308_ms + CallTable::slack_ms);
        EXPECT_EQ(0u, bus.nt->open_calls()) << c.name;
        EXPECT_TRUE(bus.nt->consistent()) << c.name;
    }
}

// A terminal that missed the removal of its TEI hears it again whenever it speaks on it, though
// there is room by then: its calls ended with the TEI. One whose TEI was dropped without a word
// is adopted as before.
TEST(LapdNt, ATerminalThatMissedTheRemovalOfItsTeiHearsItAgain) {
    Offered bus;
    answer_and_miss_the_check(bus);
    for (int k = 0; k < 6; ++k)
        bus.identity(1, 127, "55 00");
    ASSERT_EQ(nullptr, bus.nt->find_free_Tei(127));
    bus.rx("00 83 01 01"); // 65 polls
    EXPECT_EQ(1, bus.streams.count("recieved packet with unassigned TEI=65,removed"));

    bus.nt->local_deactivate(); // every TEI dropped, without a word to the terminals
    bus.stack.take();
    bus.rx("00 83 01 01"); // 65 missed the removal
    EXPECT_EQ("FE FF 03 0F 00 00 06 83 | FE FF 03 0F 00 00 06 83", bus.stack.take());
    EXPECT_EQ(2, bus.streams.count("recieved packet with unassigned TEI=65,removed"));
    EXPECT_EQ(nullptr, bus.nt->find_Tei(65));
    bus.rx("00 81 01 01"); // 64 polls
    EXPECT_EQ(1, bus.streams.count("Warning:recieved packet with unassigned TEI=64"));
    EXPECT_NE(nullptr, bus.nt->find_Tei(64));
    EXPECT_TRUE(bus.nt->consistent());
}

// A terminal that missed the removal of its TEI and answers a check with it hears the removal
// again, as for a frame, in a check or outside one, though a link is free by then: it is not
// taken back on a TEI whose calls ended toward the slot with the removal.
TEST(LapdNt, ATerminalThatMissedTheRemovalOfItsTeiHearsItAgainForItsCheckAnswer) {
    struct Case {
        char const* name;
        unsigned char tei;
        std::function<void(Offered&)> remove; // leaves a link free
    };
    Case const cases[] = {
        {"two terminals answered a check", 64,
         [](Offered& bus) {
             bus.nt->check_all_Tei();
             bus.identity(5, 64, "01 00");
             bus.identity(5, 64, "02 00");
             bus.identity(5, 65, "03 00");
             bus.identity(5, 66, "04 00");
         }},
        {"every TEI removed", 65, [](Offered& bus) { bus.identity(5, 127, "01 00"); }},
        {"a frame on a full bus", 65,
         [](Offered& bus) {
             answer_and_miss_the_check(bus);
             for (int k = 0; k < 6; ++k)
                 bus.identity(1, 127, "55 00");
             bus.rx("00 83 01 01"); // 65 polls
             bus.rx("00 8D 53");    // 70 leaves its link
         }},
    };
    for (Case const& c : cases) {
        for (bool const in_check : {false, true}) {
            std::string const name = std::string(c.name) + (in_check ? ", in a check" : "");
            std::string const tei = std::to_string(c.tei);
            char removal[32];
            std::snprintf(removal, sizeof removal, "FE FF 03 0F 00 00 06 %02X", c.tei << 1 | 1);
            Offered bus;
            c.remove(bus);
            ASSERT_EQ(nullptr, bus.nt->find_Tei(c.tei)) << name;
            bus.clock.advance(2 * LAPD_NT_user::check_ms);
            bus.stack.take();
            bus.stack.messages.clear();
            int const checked = bus.streams.count("TEI " + tei + " checked");
            if (in_check) {
                bus.nt->check_all_Tei();
                EXPECT_EQ("FE FF 03 0F 00 00 04 FF", bus.stack.take()) << name;
            }
            for (char const* ri : {"07 00", "08 00"}) {
                bus.identity(5, c.tei, ri);
                EXPECT_EQ(std::string(removal) + " | " + removal, bus.stack.take()) << name;
                EXPECT_EQ(nullptr, bus.nt->find_Tei(c.tei)) << name;
            }
            EXPECT_EQ(
                2, bus.streams.count("recieved check response with wrong Ai=" + tei + ",removed"))
                << name;
            EXPECT_EQ(checked, bus.streams.count("TEI " + tei + " checked")) << name;
            EXPECT_TRUE(bus.stack.messages.empty()) << name;
            EXPECT_TRUE(bus.nt->consistent()) << name;
        }
    }
}

// A check answered with Ai 127 removes every TEI: every link ends, and the calls on the bus end
// toward the slot as when each terminal drops its own.
TEST(LapdNt, ACheckAnsweredForEveryTeiRemovesThemAll) {
    Bus bus;
    bus.assign(3);
    bus.up(64, "08 01 01 05 A1"); // 64's call
    bus.send("08 01 81 07");      // answered
    bus.send("08 01 02 05 A1");   // the slot's offer
    bus.up(65, "08 01 82 07");    // 65 answers it
    bus.send("08 01 02 0F");
    bus.up(66, "08 01 03 05 A1");        // 66 dials
    bus.send("08 01 83 45 08 02 80 90"); // and the slot clears it
    for (unsigned tei : {64, 65, 66})
        bus.acknowledge(tei);
    bus.stack.take();
    bus.stack.messages.clear();

    bus.identity(5, 127, "01 00");
    EXPECT_EQ("FE FF 03 0F 00 00 06 FF | FE FF 03 0F 00 00 06 FF", bus.stack.take());
    for (unsigned tei : {64, 65, 66})
        EXPECT_EQ(nullptr, bus.nt->find_Tei(static_cast<unsigned char>(tei))) << tei;
    std::vector<std::string> const up{"08 01 01 45 08 02 82 9B", "08 01 82 45 08 02 82 9B",
                                      "08 01 03 4D 08 02 82 9B"};
    EXPECT_EQ(up, bus.stack.messages);
    bus.send("08 01 81 4D 08 02 80 90");
    bus.send("08 01 02 4D 08 02 80 90");
    bus.send("08 01 83 5A");
    EXPECT_EQ("", bus.delivered());
    // What the parts said before, the slot may still answer till its T308.
    bus.clock.advance(CallTable::t308_ms + CallTable::slack_ms);
    EXPECT_EQ(0u, bus.nt->open_calls());
    EXPECT_TRUE(bus.nt->consistent());
}

// A terminal back on its TEI goes on with the numbers of its old link until it takes our SABME:
// nothing goes to it before, and none of its N(R)s, in the new window by chance as here,
// acknowledges what waits for it. Our SABME goes again while unanswered, N200 times. It comes
// back by a frame of the old link, or by answering a check on the TEI we freed meanwhile.
TEST(LapdNt, AnAdoptedTerminalGetsNothingBeforeItTakesTheNewLink) {
    struct Case {
        char const* name;
        std::function<void(Bus&)> back;
        char const* sent; // our frames on 65 as it comes back
    };
    Case const cases[] = {
        {"poll", [](Bus& bus) { bus.rx("00 83 01 01"); }, "02 83 7F | 00 83 01 01"},
        {"check answer",
         [](Bus& bus) {
             bus.nt->check_all_Tei();
             bus.identity(5, 64, "01 00");
             bus.stack.take();
             bus.identity(5, 65, "02 00");
         },
         "02 83 7F"},
    };
    for (Case const& c : cases) {
        for (bool const answers : {true, false}) {
            std::string const name = std::string(c.name) + (answers ? "" : ", never answers");
            Bus bus;
            leave_answered_call(bus, "08 01 81 45 08 02 80 90");
            bus.stack.take();

            c.back(bus); // our SABME is lost to it
            EXPECT_EQ(c.sent, bus.stack.take()) << name;
            bus.rx("02 83 09 03"); // REJ, N(R) 1
            EXPECT_EQ("", bus.delivered()) << name;
            if (answers) {
                bus.rx("00 83 7F"); // it resets its link
                EXPECT_EQ("65:08 01 81 45 08 02 80 90", bus.delivered()) << name;
                EXPECT_TRUE(bus.nt->consistent()) << name;
                continue;
            }
            for (int k = 0; k < LAPD_NT_user::n200; ++k) {
                bus.clock.advance(LAPD_NT_user::answer_ms);
                EXPECT_EQ("02 83 7F", bus.stack.take()) << name << " " << k;
            }
            bus.clock.advance(LAPD_NT_user::answer_ms);
            EXPECT_EQ(nullptr, bus.nt->find_Tei(65)) << name;
            EXPECT_EQ(1u, bus.nt->kept_messages(65)) << name;
            EXPECT_TRUE(bus.nt->consistent()) << name;
        }
    }
}

// A message handed back by a link carries the terminal's value, the slot's repeat of it the
// slot's: the terminal gets it once all the same.
TEST(LapdNt, TheSlotsRepeatOfAMessageHandedBackIsKeptOnce) {
    Bus bus;
    bus.assign(2);
    bus.up(64, "08 01 01 05 A1");
    bus.up(65, "08 01 01 05 A1"); // toward the slot as 2
    bus.send("08 01 82 7B 2C 01 31");
    bus.rx("00 83 53"); // 65 leaves its link before acknowledging it
    bus.send("08 01 82 7B 2C 01 31");
    EXPECT_EQ(1u, bus.nt->kept_messages(65));
    bus.stack.take();
    bus.rx("00 83 7F");
    EXPECT_EQ("65:08 01 81 7B 2C 01 31", bus.delivered());
}

// A link that ends while the layer below still holds its frames hands them back whole: a short
// pool costs the message nothing.
TEST(LapdNt, AHandedBackFrameNeedsNoBuffer) {
    Bus bus;
    bus.assign(1);
    bus.up(64, "08 01 01 05 A1");
    bus.stack.keep = true; // the channel's transmit queue holds what is sent
    bus.send("08 01 81 07");
    std::vector<Packet> pool; // all but the block the DISC comes in
    while (Packet_allocator::free_count() > 1) {
        pool.emplace_back();
        pool.back().reserve_head(0);
    }
    bus.rx("00 81 53"); // DISC
    EXPECT_EQ(0, bus.streams.count("message lost"));
    EXPECT_EQ(1u, bus.nt->kept_messages(64));
    pool.clear();
    bus.stack.kept.clear();
    bus.stack.take();
    bus.rx("00 81 7F");
    EXPECT_EQ("64:08 01 81 07", bus.delivered());
}

} // namespace
