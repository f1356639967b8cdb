// The table of a basic-rate bus's calls alone: which terminals each message reaches, with
// which values, and how it changes the calls.

#include "LapdFixture.h"

#include "signalling/CallTable.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using ISDN::CallMessage;
using ISDN::CallTable;

// One step of a case: a terminal's message up ("65>08 01 01 05"), the slot's message down
// ("<08 01 81 02"), a terminal leaving the bus ("-65"), its link handing back a message it
// had not delivered ("!65:08 01 81 4D"), the terminal coming back ("+65") or a new terminal
// taking its TEI ("*65").
struct Calls {
    Calls()
        : table([this](unsigned char tei) { return on_bus.count(tei) != 0; },
                [this](unsigned char tei, unsigned char value, Packet&) {
                    sent.push_back(std::to_string(tei) + ":" + std::to_string(value));
                }) {}

    // What the step reached: the value a message went up with, else each terminal a message
    // down reached with its value, "tei:value", "kept" for a terminal away, or "dropped" when
    // no call holds it.
    std::string step(std::string const& step) {
        std::string const text = step.substr(1);
        switch (step[0]) {
        case '-':
            on_bus.erase(static_cast<unsigned char>(std::stoi(text)));
            return "";
        case '+': {
            auto const tei = static_cast<unsigned char>(std::stoi(text));
            on_bus.insert(tei);
            table.returned(tei);
            return take();
        }
        case '*':
            table.forget(static_cast<unsigned char>(std::stoi(text)));
            return "";
        case '!':
            table.take_back(static_cast<unsigned char>(std::stoi(text)),
                            packet_of(text.substr(text.find(':') + 1)));
            return "";
        case '<': {
            Packet const msg = packet_of(text);
            unsigned const kept = table.kept();
            if (!table.down(msg, CallMessage::of(msg)))
                return "dropped";
            std::string reached = take();
            if (table.kept() > kept)
                reached += (reached.empty() ? "" : " ") + std::string("kept");
            return reached;
        }
        default: {
            auto const tei = static_cast<unsigned char>(std::stoi(step.substr(0, step.find('>'))));
            Packet const msg = packet_of(step.substr(step.find('>') + 1));
            return std::to_string(table.up(tei, CallMessage::of(msg)));
        }
        }
    }
    // Every step's result, joined by " | ".
    std::string run(std::vector<std::string> const& steps) {
        std::string results;
        for (std::string const& s : steps) {
            results += (results.empty() ? "" : " | ") + step(s);
            EXPECT_TRUE(table.consistent()) << s;
        }
        return results;
    }

    std::string take() {
        std::string text;
        for (std::string const& s : sent)
            text += (text.empty() ? "" : " ") + s;
        sent.clear();
        return text;
    }

    CapturedStreams streams;
    std::set<unsigned char> on_bus{64, 65, 66};
    std::vector<std::string> sent;
    CallTable table;
};

struct Case {
    char const* name;
    std::vector<std::string> steps;
    char const* results;
    unsigned open; // calls left
};

void PrintTo(Case const& c, std::ostream* os) {
    *os << c.name;
}

class CallTableRoutes : public testing::TestWithParam<Case> {};

TEST_P(CallTableRoutes, EachMessageReachesItsCall) {
    Case const& c = GetParam();
    Calls calls;
    EXPECT_EQ(c.results, calls.run(c.steps));
    EXPECT_EQ(c.open, calls.table.size());
}

// An offered call of the slot's, value 7, ringing on 64, 65 and 66.
std::vector<std::string> ringing(std::vector<std::string> then) {
    std::vector<std::string> steps{"64>08 01 87 01", "65>08 01 87 01", "66>08 01 87 01"};
    steps.insert(steps.end(), then.begin(), then.end());
    return steps;
}
char const* const release26 = "<08 01 07 4D 08 02 80 9A";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Values, CallTableRoutes, testing::Values(
    Case{"terminals share a value",
         {"64>08 01 01 05", "65>08 01 01 05", "65>08 01 02 05", "<08 01 82 02", "<08 01 81 02",
          "65>08 01 01 5A", "66>08 01 01 05"},
         "1 | 2 | 3 | 65:1 | 64:1 | 2 | 2", 3},
    Case{"an offered call keeps the slot's value",
         {"64>08 01 01 05", "65>08 01 81 01", "<08 01 01 07", "<08 01 81 07"},
         "1 | 1 | 65:1 | 64:1", 2},
    Case{"references the table does not follow",
         {"64>08 01 00 46", "<08 01 05 07"},
         "0 | dropped", 0}
));

INSTANTIATE_TEST_SUITE_P(Offered, CallTableRoutes, testing::Values(
    Case{"before an answer to every terminal ringing",
         ringing({"65>08 01 87 45 08 02 80 95", "<08 01 07 45 08 02 80 90"}),
         "7 | 7 | 7 | 7 | 64:7 66:7", 3},
    Case{"the first CONNECT gets the call",
         ringing({"66>08 01 87 07", "65>08 01 87 07", "<08 01 07 0F", release26, release26,
                  release26, "64>08 01 87 5A", "65>08 01 87 5A"}),
         "7 | 7 | 7 | 7 | 7 | 66:7 | 64:7 | 65:7 | dropped | 7 | 7", 1},
    Case{"a responder ringing before one clearing",
         ringing({"64>08 01 87 45 08 02 80 95", "66>08 01 87 07", release26,
                  "<08 01 07 4D 08 02 80 95"}),
         "7 | 7 | 7 | 7 | 7 | 65:7 | 64:7", 3},
    Case{"the slot's STATUS to the terminal that asked",
         ringing({"65>08 01 87 75", "<08 01 07 7D 08 02 80 9E 14 01 07",
                  "<08 01 07 7D 08 02 80 9E 14 01 07"}),
         "7 | 7 | 7 | 7 | 65:7 | 64:7 65:7 66:7", 3}
));

INSTANTIATE_TEST_SUITE_P(Away, CallTableRoutes, testing::Values(
    Case{"a responder on the bus before one away",
         ringing({"-64", "66>08 01 87 07", release26, release26, release26, "+64",
                  "64>08 01 87 5A", "65>08 01 87 5A"}),
         "7 | 7 | 7 |  | 7 | 65:7 | kept |  | 64:7 | 7 | 7", 1},
    Case{"a message that reached nobody changes no routing",
         ringing({"-65", "64>08 01 87 07", release26, release26, "66>08 01 87 5A", release26,
                  "+65", "65>08 01 87 5A"}),
         "7 | 7 | 7 |  | 7 | 66:7 | kept | 7 |  | 65:7 | 7", 1},
    Case{"the slot gives a call up while its terminal is away",
         {"65>08 01 01 05", "-65", "<08 01 81 4D 08 02 80 90", "<08 01 81 4D 08 02 80 90",
          "64>08 01 01 05", "+65", "65>08 01 01 5A"},
         "1 |  | kept |  | 1 | 65:1 | 2", 1},
    Case{"a RELEASE its link did not deliver is the responder's still",
         ringing({"66>08 01 87 07", release26, release26, "-64", "!64:08 01 07 4D 08 02 80 9A",
                  release26, "+64"}),
         "7 | 7 | 7 | 7 | 64:7 | 65:7 |  |  |  | 64:7", 2},
    Case{"a responder away before one whose TEI another terminal took",
         ringing({"-64", "*64", "-65", "66>08 01 87 07", release26, release26}),
         "7 | 7 | 7 |  |  |  | 7 | kept | ", 3},
    Case{"the slot's messages of a call it gave up reach nobody",
         ringing({"-65", "64>08 01 87 07", release26, release26, release26, release26}),
         "7 | 7 | 7 |  | 7 | 66:7 | kept |  | dropped", 2},
    Case{"a new terminal on the TEI of a call the slot gave up",
         {"65>08 01 01 05", "-65", "<08 01 81 4D 08 02 80 90", "<08 01 81 4D 08 02 80 90", "*65",
          "+65"},
         "1 |  | kept |  |  | ", 0},
    Case{"the returning terminal's clearing of a call the slot gave up",
         {"65>08 01 01 05", "-65", "<08 01 81 4D 08 02 80 90", "<08 01 81 4D 08 02 80 90",
          "64>08 01 01 05", "<08 01 81 02", "65>08 01 01 5A", "+65"},
         "1 |  | kept |  | 1 | 64:1 | 2 | 65:1", 1},
    Case{"a call of a terminal away is cleared when it comes back",
         {"65>08 01 01 05", "-65", "<08 01 81 45 08 02 80 90", "<08 01 81 4D 08 02 80 90",
          "+65", "65>08 01 01 5A"},
         "1 |  | kept | kept | 65:1 65:1 | 1", 0},
    Case{"a new terminal on the TEI has none of it",
         {"65>08 01 01 05", "-65", "<08 01 81 45 08 02 80 90", "*65", "+65",
          "<08 01 81 4D 08 02 80 90", "<08 01 81 4D 08 02 80 90"},
         "1 |  | kept |  |  |  | ", 0}
));

INSTANTIATE_TEST_SUITE_P(Ending, CallTableRoutes, testing::Values(
    Case{"RELEASE COMPLETE", {"65>08 01 01 05", "<08 01 81 5A"}, "1 | 65:1", 0},
    Case{"RELEASE crossing", {"65>08 01 01 05", "<08 01 81 4D", "65>08 01 01 4D"},
         "1 | 65:1 | 1", 0},
    Case{"the terminal reports Null",
         {"65>08 01 01 05", "65>08 01 01 7D 08 02 80 E2 14 01 00"}, "1 | 1", 0},
    Case{"the slot reports Null",
         {"65>08 01 01 05", "<08 01 81 7D 08 02 80 E2 14 01 00"}, "1 | 65:1", 0},
    Case{"a STATUS of another state",
         {"65>08 01 01 05", "<08 01 81 7D 08 02 80 E2 14 01 0A"}, "1 | 65:1", 1},
    Case{"an enquiry of a call nobody holds",
         {"65>08 01 81 75", "<08 01 01 7D 08 02 80 E2 14 01 00"}, "1 | 65:1", 0},
    Case{"a DISCONNECT of a call nobody holds",
         {"65>08 01 81 45 08 02 80 90", "<08 01 01 5A 08 02 80 D1"}, "1 | 65:1", 0},
    Case{"a Null STATUS of a call nobody holds",
         {"65>08 01 81 7D 08 02 80 E2 14 01 00"}, "1", 0}
));
// clang-format on

// The Cause and Call state elements are read from code set 0 alone, whatever their place.
TEST(CallMessage, ReadsTheElementsThatRoute) {
    struct Read {
        char const* msg;
        int type;
        int cause;
        int state;
    };
    Read const reads[] = {
        {"08 01 07 4D 08 02 80 9A", 0x4D, 26, -1},
        {"08 01 07 4D 08 03 00 80 9A", 0x4D, 26, -1}, // octet 3a
        {"08 01 07 7D 08 02 80 9E 14 01 07", 0x7D, 30, 7},
        {"08 01 07 7D 14 01 C0", 0x7D, -1, 0},                    // coding standard bits aside
        {"08 01 07 4D 96 08 02 80 9A", 0x4D, -1, -1},             // locking shift to code set 6
        {"08 01 07 4D 9E 08 02 80 9A 08 02 80 90", 0x4D, 16, -1}, // one element shifted
        {"08 01 07 4D 08 05 80", 0x4D, -1, -1},                   // element cut short
        {"08 01 07", -1, -1, -1},
        {"08 02 07", -1, -1, -1},
    };
    for (Read const& r : reads) {
        Packet const p = packet_of(r.msg);
        CallMessage const m = CallMessage::of(p);
        EXPECT_EQ(r.type, m.type) << r.msg;
        EXPECT_EQ(r.cause, m.cause) << r.msg;
        EXPECT_EQ(r.state, m.state) << r.msg;
    }
}

// A full table makes room with the oldest call of a terminal off the bus, and what was kept
// for it goes with it; it never drops a live call.
TEST(CallTable, AFullTableMakesRoomOnlyWithCallsOffTheBus) {
    Calls calls;
    for (int v = 1; v <= 127; ++v) {
        char up[32];
        std::snprintf(up, sizeof up, "64>08 01 %02X 01", v | 0x80);
        calls.step(up);
        up[0] = '6';
        up[1] = '5';
        calls.step(up);
    }
    calls.step("66>08 01 01 05");
    calls.step("66>08 01 02 05");
    ASSERT_EQ(CallTable::limit, calls.table.size());
    EXPECT_EQ("0", calls.step("66>08 01 03 05"));
    EXPECT_EQ(1, calls.streams.count("no room for call reference 3: message dropped"));
    // What ends a call nobody holds needs no room.
    EXPECT_EQ("5", calls.step("66>08 01 05 5A"));
    EXPECT_EQ("6", calls.step("66>08 01 06 7D 08 02 80 E2 14 01 00"));

    calls.step("-65");
    EXPECT_EQ("64:127 kept", calls.step("<08 01 7F 45 08 02 80 90")); // 65's last call
    EXPECT_EQ("3", calls.step("66>08 01 03 05"));
    EXPECT_EQ(1u, calls.table.kept());
    EXPECT_EQ("64:1", calls.step("<08 01 01 02")); // 65's call 1 made room
}

} // namespace
