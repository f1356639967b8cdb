// The table of a basic-rate bus's calls alone: which terminals each message reaches, with which
// values, and what it makes of each terminal's part in the call.

#include "LapdFixture.h"

#include "signalling/CallTable.h"
#include "signalling/LAPD.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ISDN::CallMessage;
using ISDN::CallTable;
using ISDN::octet;

// Q.931 messages from a line of their own: a name, the call reference octet in hex, and a cause
// (for STATUS, the call state; its cause is 30).
struct Type {
    char const* name;
    int type;
};
Type const types[] = {
    {"ALERT", 0x01}, {"PROC", 0x02}, {"SETUP", 0x05},  {"CONN", 0x07},
    {"ACK", 0x0F},   {"DISC", 0x45}, {"REL", 0x4D},    {"RC", 0x5A},
    {"ENQ", 0x75},   {"INFO", 0x7B}, {"STATUS", 0x7D},
};

std::string assemble(std::string const& line) {
    std::istringstream in(line);
    std::string name;
    unsigned reference = 0;
    int number = -1;
    in >> name >> std::hex >> reference >> std::dec >> number;
    int type = -1;
    for (Type const& t : types)
        if (name == t.name)
            type = t.type;
    char text[64];
    std::snprintf(text, sizeof text, "08 01 %02X %02X", reference, type);
    std::string m = text;
    if (type == 0x7D) {
        std::snprintf(text, sizeof text, " 08 02 80 9E 14 01 %02X", number);
        m += text;
    } else if (number >= 0) {
        std::snprintf(text, sizeof text, " 08 02 80 %02X", 0x80 | number);
        m += text;
    }
    return m;
}

// A message as the results show it: its name, and its cause, or the state a STATUS reports.
std::string named(Packet const& p) {
    CallMessage const m = CallMessage::of(p);
    std::string text = "?";
    for (Type const& t : types)
        if (m.type == t.type)
            text = t.name;
    int const number = m.type == 0x7D ? m.state : m.cause;
    return number >= 0 ? text + " " + std::to_string(number) : text;
}

// The bus under the table: which TEIs are on it, and each TEI's link, which holds what it was
// handed until the terminal acknowledges it all.
//
// One step of a case: a terminal's message up ("65>CONN 87", which brings the terminal back on
// the bus if it was away, as any frame of it does), the slot's message down ("<REL 07 26"; a
// SETUP is the slot's new offer), a terminal's link ending ("-65": it hands back what it held and
// the terminal is off the bus), the terminal coming back ("+65"), a new terminal taking its TEI
// ("*65"), a terminal acknowledging everything ("~65"), buffers running out or coming back ("!").
// After each step the table settles, as the bus has it do after every event.
struct Calls : CallTable::Links {
    Calls() : table(*this) {}

    bool on_bus(unsigned char tei) const override { return bus.count(tei) != 0; }
    bool holds(unsigned char tei, unsigned char value, bool flag) const override {
        auto const link = links.find(tei);
        if (link == links.end())
            return false;
        for (Bytes const& m : link->second)
            if (m[2] == ((flag ? 0x80 : 0) | value))
                return true;
        return false;
    }
    bool send(unsigned char tei, unsigned char value, Packet const& msg, unsigned header) override {
        if (starved)
            return false;
        Bytes m;
        for (unsigned k = header; k < msg.length(); ++k)
            m.push_back(octet(msg, static_cast<int>(k)));
        m[2] = static_cast<unsigned char>((m[2] & 0x80) | value);
        links[tei].push_back(m);
        std::string text = std::to_string(tei) + ":" + std::to_string(value);
        Packet const sent = packet_of(hex(m));
        if (stepped.null() || !same_but_value(sent, stepped))
            text += " " + named(sent);
        reached.push_back(text);
        return true;
    }
    void to_slot(Packet& msg) override {
        reached.push_back("slot:" + std::to_string(octet(msg, 2) & 0x7F) + " " + named(msg));
    }

    static bool same_but_value(Packet const& a, Packet const& b) {
        if (a.length() != b.length())
            return false;
        for (unsigned k = 0; k < a.length(); ++k)
            if (k != 2 && octet(a, static_cast<int>(k)) != octet(b, static_cast<int>(k)))
                return false;
        return true;
    }

    // What the step reached: the value a message went up with, and the table's own messages;
    // else each terminal a message of the slot reached, "tei:value", with its name where it is
    // not the message of the step; "kept" when it was kept, "dropped" when no call holds it.
    std::string step(std::string const& step) {
        std::string const text = step.substr(1);
        auto const tei = [&text] { return static_cast<unsigned char>(std::stoi(text)); };
        std::string result;
        stepped.clear();
        unsigned const kept = table.kept();
        switch (step[0]) {
        case '-': {
            bus.erase(tei());
            std::deque<Bytes> const held = std::move(links[tei()]);
            links.erase(tei());
            for (Bytes const& m : held)
                table.take_back(tei(), packet_of(hex(m)), 0);
            table.went_away(tei());
            break;
        }
        case '+':
            bus.insert(tei());
            break;
        case '*':
            table.forget(tei());
            bus.insert(tei());
            links.erase(tei());
            break;
        case '~':
            links.erase(tei());
            break;
        case '!':
            starved = !starved;
            break;
        case '<': {
            stepped = packet_of(assemble(text));
            CallMessage const m = CallMessage::of(stepped);
            if (m.type == 0x05)
                table.offered(m.value());
            else if (!table.down(stepped, m))
                result = "dropped";
            break;
        }
        default: {
            unsigned char const from =
                static_cast<unsigned char>(std::stoi(step.substr(0, step.find('>'))));
            bus.insert(from);
            stepped = packet_of(assemble(step.substr(step.find('>') + 1)));
            unsigned const value = table.up(from, CallMessage::of(stepped));
            if (value != 0)
                result = std::to_string(value);
        }
        }
        table.settle();
        for (std::string const& r : reached)
            result += (result.empty() ? "" : " ") + r;
        reached.clear();
        if (table.kept() > kept)
            result += result.empty() ? "kept" : " kept";
        return result;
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
    std::string described() const {
        std::ostringstream os;
        table.describe(os);
        return os.str();
    }

    CapturedStreams streams;
    std::set<unsigned char> bus{64, 65, 66};
    std::map<unsigned char, std::deque<Bytes>> links;
    bool starved = false;
    Packet stepped;
    std::vector<std::string> reached;
    CallTable table;
};

struct Case {
    char const* name;
    std::vector<std::string> steps;
    char const* results;
    char const* table; // as `describe` gives it after the last step
};

void PrintTo(Case const& c, std::ostream* os) {
    *os << c.name;
}

class CallTableRoutes : public testing::TestWithParam<Case> {};

TEST_P(CallTableRoutes, EachMessageReachesItsCall) {
    Case const& c = GetParam();
    Calls calls;
    EXPECT_EQ(c.results, calls.run(c.steps));
    EXPECT_EQ(c.table, calls.described());
}

// The slot's call 7 ringing on 64, 65 and 66, then the steps.
std::vector<std::string> ringing(std::vector<std::string> then) {
    std::vector<std::string> steps{"64>ALERT 87", "65>ALERT 87", "66>ALERT 87"};
    steps.insert(steps.end(), then.begin(), then.end());
    return steps;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Values, CallTableRoutes, testing::Values(
    Case{"terminals share a value",
         {"64>SETUP 01", "65>SETUP 01", "65>SETUP 02", "<PROC 82", "<PROC 81", "65>RC 01",
          "66>SETUP 01"},
         "1 | 2 | 3 | 65:1 | 64:1 | 2 | 2",
         "64:1 open, 65:2(3) calling, 66:1(2) calling"},
    Case{"an offered call keeps the slot's value",
         {"64>SETUP 01", "65>ALERT 81", "<CONN 01", "<PROC 81"},
         "1 | 1 | 65:1 | 64:1",
         "64:1 open, 65:1 ringing"},
    Case{"a call nobody holds",
         {"<CONN 05"}, "dropped", ""}
));

INSTANTIATE_TEST_SUITE_P(Offered, CallTableRoutes, testing::Values(
    Case{"before an answer to every terminal ringing",
         ringing({"65>DISC 87 21", "<DISC 07 16"}),
         "7 | 7 | 7 | 7 | 64:7 66:7",
         "64:7 ringing, 65:7 disconnecting, 66:7 ringing"},
    Case{"the first CONNECT gets the call, a RELEASE 26 goes to each other responder",
         ringing({"66>CONN 87", "65>CONN 87", "<ACK 07", "<REL 07 26", "<REL 07 26",
                  "65>RC 87", "64>RC 87"}),
         "7 | 7 | 7 | 7 | 7 | 66:7 | 64:7 | 65:7 | 7 | 7",
         "66:7 chosen"},
    Case{"the slot's T308 repeat of a RELEASE 26 goes to the responder released longest ago",
         ringing({"66>CONN 87", "<REL 07 26", "<REL 07 26", "65>RC 87", "<REL 07 26",
                  "64>RC 87"}),
         "7 | 7 | 7 | 7 | 64:7 | 65:7 | 7 | 64:7 | 7",
         "66:7 chosen, 64:7 closing"},
    Case{"a responder ringing before one clearing",
         ringing({"64>DISC 87 21", "66>CONN 87", "<REL 07 26", "<REL 07 21"}),
         "7 | 7 | 7 | 7 | 7 | 65:7 | 64:7",
         "64:7 released, 65:7 excluded, 66:7 chosen"},
    Case{"the slot's STATUS to the terminal that asked",
         ringing({"65>ENQ 87", "<STATUS 07 7", "<STATUS 07 7"}),
         "7 | 7 | 7 | 7 | 65:7 | 64:7 65:7 66:7",
         "64:7 ringing, 65:7 ringing, 66:7 ringing"}
));

INSTANTIATE_TEST_SUITE_P(Repeats, CallTableRoutes, testing::Values(
    Case{"the slot's repeat of a RELEASE reaches those that have not answered the first",
         ringing({"<REL 07 16", "64>RC 87", "<REL 07 16", "~65"}),
         "7 | 7 | 7 | 64:7 65:7 66:7 | 7 | 65:7 66:7 | ",
         "66:7 closing"},
    Case{"the repeat gives the call up whatever the terminal answers",
         {"65>SETUP 01", "<PROC 81", "<REL 81 16", "<REL 81 16", "65>RC 01", "~65"},
         "1 | 65:1 | 65:1 | 65:1 | 1 | ", ""},
    Case{"what the slot still says of a terminal's call it gave up goes where its repeat went",
         {"65>SETUP 01", "<PROC 81", "<REL 81 16", "<REL 81 16", "<REL 81 16", "~65"},
         "1 | 65:1 | 65:1 | 65:1 | 65:1 | ", ""},
    Case{"a terminal away keeps only the RELEASE of a call the slot gave up",
         {"65>SETUP 01", "<CONN 81", "~65", "-65", "<DISC 81 16", "<REL 81 16", "<REL 81 16",
          "+65"},
         "1 | 65:1 |  |  | kept | kept |  | 65:1 REL 16", "65:1 closing"},
    Case{"a repeat the slot counts as another's goes to the responder that has not answered",
         ringing({"66>CONN 87", "<REL 07 26", "<REL 07 26", "64>RC 87", "66>DISC 87 16",
                  "<REL 07 16", "66>RC 87", "<REL 07 16"}),
         "7 | 7 | 7 | 7 | 64:7 | 65:7 | 7 | 7 | 66:7 | 7 | 65:7", "65:7 closing"},
    Case{"the repeat of a message kept is kept once, whichever value it carries",
         {"64>SETUP 01", "65>SETUP 01", "<CONN 82", "~65", "<DISC 82 16", "-65", "<DISC 82 16"},
         "1 | 2 | 65:1 |  | 65:1 | kept | ", "64:1 calling, 65:1(2) open kept 1"}
));

INSTANTIATE_TEST_SUITE_P(Leaving, CallTableRoutes, testing::Values(
    Case{"a call leaves once the terminal has its last message, which a link ending hands back",
         {"65>SETUP 01", "<PROC 81", "~65", "65>REL 01 16", "<RC 81", "-65", "+65", "~65"},
         "1 | 65:1 |  | 1 | 65:1 | kept | 65:1 RC | ", ""},
    Case{"a RELEASE its link did not deliver is the responder's still",
         ringing({"-65", "64>CONN 87", "<REL 07 26", "<REL 07 26", "+65", "-65", "65>STATUS 87 7",
                  "65>RC 87"}),
         "7 | 7 | 7 |  | 7 | 66:7 | kept | 65:7 REL 26 | kept | 7 65:7 REL 26 | 7",
         "64:7 chosen, 66:7 excluded"},
    Case{"the last responder on the bus done, those away leave with what was kept",
         ringing({"-66", "<DISC 07 16", "64>REL 87 16", "<RC 07", "65>REL 87 16", "<RC 07", "~64",
                  "~65", "+66", "66>REL 87 16", "<RC 07", "~66"}),
         "7 | 7 | 7 |  | 64:7 65:7 kept | 7 | 64:7 | 7 | 65:7 |  |  | 66:7 DISC 16 | 7 | 66:7 | ",
         ""},
    Case{"the value of a call stays the slot's until its terminal has the last message",
         {"65>SETUP 01", "<CONN 81", "~65", "65>REL 01 16", "<RC 81", "64>SETUP 01", "~65",
          "66>SETUP 01"},
         "1 | 65:1 |  | 1 | 65:1 | 2 |  | 1", "64:1(2) calling, 66:1 calling"},
    Case{"a responder whose link ends with the last RELEASE 26 leaves with it kept",
         ringing({"64>CONN 87", "<REL 07 26", "<REL 07 26", "66>RC 87", "64>DISC 87 16",
                  "<REL 07 16", "64>RC 87", "-65"}),
         "7 | 7 | 7 | 7 | 65:7 | 66:7 | 7 | 7 | 64:7 | 7 | kept", "65:7 left"},
    Case{"a responder away that nothing cleared yet stays for the slot's clearing",
         ringing({"-66", "64>DISC 87 21", "<REL 07 21", "64>RC 87", "65>DISC 87 21", "<REL 07 21",
                  "65>RC 87", "<DISC 07 16", "+66"}),
         "7 | 7 | 7 |  | 7 | 64:7 | 7 | 7 | 65:7 | 7 | kept | 66:7 DISC 16", "66:7 closing"},
    Case{"a call answered on a terminal away stays while others are on the bus",
         ringing({"64>CONN 87", "-64", "<DISC 07 16", "<REL 07 26", "<REL 07 26", "65>RC 87",
                  "66>RC 87"}),
         "7 | 7 | 7 | 7 |  | kept | 65:7 | 66:7 | 7 | 7", "64:7 left"},
    Case{"what waits for two terminals away reaches each on its return",
         {"64>SETUP 01", "65>SETUP 02", "<CONN 81", "<CONN 82", "~64", "~65", "-64", "-65",
          "<DISC 81 16", "<DISC 82 16", "+64", "+65"},
         "1 | 2 | 64:1 | 65:2 |  |  |  |  | kept | kept | 64:1 DISC 16 | 65:2 DISC 16",
         "64:1 open, 65:2 open"},
    Case{"what waits for a buffer goes in turn once one is back",
         {"65>SETUP 01", "!", "<PROC 81", "<ALERT 81", "!"},
         "1 |  | kept | kept | 65:1 PROC 65:1 ALERT", "65:1 open"},
    Case{"what waited for a buffer is bounded once its terminal went away",
         {"65>SETUP 01", "<CONN 81", "~65", "!", "<INFO 81 1", "<INFO 81 2", "<INFO 81 3",
          "<INFO 81 4", "<INFO 81 5", "-65", "!"},
         "1 | 65:1 |  |  | kept | kept | kept | kept | kept |  | ", "65:1 open kept 4"},
    Case{"a new offer with the value leaves a RELEASE kept for a terminal away",
         ringing({"64>CONN 87", "-65", "<REL 07 26", "<REL 07 26", "<SETUP 07", "+65"}),
         "7 | 7 | 7 | 7 |  | 66:7 | kept |  | 65:7 REL 26", "65:7 closing"},
    Case{"a new offer leaves the RELEASE of a call given up while the terminal was away",
         ringing({"-65", "<REL 07 16", "<REL 07 16", "<SETUP 07", "+65"}),
         "7 | 7 | 7 |  | 64:7 66:7 kept | 64:7 66:7 |  | 65:7 REL 16",
         "64:7 closing, 66:7 closing, 65:7 closing"}
));

INSTANTIATE_TEST_SUITE_P(Dropped, CallTableRoutes, testing::Values(
    Case{"a new terminal on the TEI of a responder: its part leaves at once",
         ringing({"64>CONN 87", "-65", "*65", "<REL 07 26", "<REL 07 26", "<REL 07 26"}),
         "7 | 7 | 7 | 7 |  |  | 66:7 | 66:7 | dropped", "64:7 chosen, 66:7 closing"},
    Case{"a new terminal on the TEI of a call: the slot's value stays the call's until it ends",
         {"65>SETUP 01", "<CONN 81", "-65", "*65", "64>SETUP 01", "<REL 81 16", "<REL 81 16"},
         "1 | 65:1 | kept | slot:1 DISC 27 | 2 | slot:1 RC | dropped", "64:1(2) calling"},
    Case{"a SETUP again on a call the terminal never left is the terminal's own repeat",
         {"65>SETUP 01", "<CONN 81", "~65", "65>SETUP 01", "65>ACK 01"},
         "1 | 65:1 |  | 1 | 1", "65:1 open"},
    Case{"a new call on the reference of a call given up while the terminal was away",
         {"65>SETUP 01", "<CONN 81", "~65", "-65", "<REL 81 16", "<REL 81 16", "65>SETUP 01",
          "<PROC 82"},
         "1 | 65:1 |  |  | kept |  | 2 | 65:1", "65:1(2) open"},
    Case{"a SETUP on the reference of a call with messages kept is a new call",
         {"65>SETUP 01", "<CONN 81", "~65", "-65", "<DISC 81 16", "65>SETUP 01"},
         "1 | 65:1 |  |  | kept | 2 slot:1 DISC 27", "-:1 disconnecting, 65:1(2) calling"},
    Case{"a SETUP sent again before the slot's answer is the same call",
         {"65>SETUP 01", "65>SETUP 01", "<PROC 81"}, "1 | 1 | 65:1", "65:1 open"}
));

INSTANTIATE_TEST_SUITE_P(Strangers, CallTableRoutes, testing::Values(
    Case{"a terminal that holds no part in a call another answered is answered by the table",
         ringing({"64>CONN 87", "67>STATUS 87 10", "67>ENQ 87", "67>DISC 87 16", "67>REL 87 16",
                  "67>STATUS 87 0", "67>ALERT 87", "67>RC 87"}),
         "7 | 7 | 7 | 7 | 67:7 RC 101 | 67:7 STATUS 0 | 67:7 RC 81 | 67:7 RC 81 |  | 7 | 7",
         "64:7 chosen, 65:7 not chosen, 66:7 not chosen"},
    Case{"the slot's answer to one terminal's message reaches it alone",
         ringing({"64>CONN 87", "65>STATUS 87 7", "<RC 07 101", "66>ENQ 87", "<STATUS 07 7"}),
         "7 | 7 | 7 | 7 | 7 | 65:7 | 7 | 66:7",
         "64:7 chosen, 66:7 not chosen, 65:7 closing"}
));

INSTANTIATE_TEST_SUITE_P(Ending, CallTableRoutes, testing::Values(
    Case{"a RELEASE 26 of a terminal's own call releases it as any other",
         {"65>SETUP 01", "<REL 81 26", "65>STATUS 01 19", "65>RC 01"}, "1 | 65:1 | 1 | 1", ""},
    Case{"RELEASE COMPLETE of the slot's, once the terminal has it",
         {"65>SETUP 01", "<RC 81", "~65"}, "1 | 65:1 | ", ""},
    Case{"RELEASE COMPLETE of the terminal's, at once",
         {"65>SETUP 01", "<PROC 81", "<REL 81 16", "65>RC 01"}, "1 | 65:1 | 65:1 | 1",
         ""},
    Case{"RELEASE crossing",
         {"65>SETUP 01", "<REL 81 16", "65>REL 01 16"}, "1 | 65:1 | 1", ""},
    Case{"RELEASE crossing the terminal's",
         {"65>SETUP 01", "<PROC 81", "65>REL 01 16", "<REL 81 16", "~65"},
         "1 | 65:1 | 1 | 65:1 | ", ""},
    Case{"the terminal reports Null",
         {"65>SETUP 01", "65>STATUS 01 0"}, "1 | 1", ""},
    Case{"the slot reports Null",
         {"65>SETUP 01", "<STATUS 81 0", "~65"}, "1 | 65:1 | ", ""},
    Case{"a STATUS of another state",
         {"65>SETUP 01", "<STATUS 81 10"}, "1 | 65:1", "65:1 open"},
    Case{"an enquiry of a call nobody holds",
         {"65>ENQ 81", "<STATUS 01 0", "~65"}, "1 | 65:1 | ", ""},
    Case{"a DISCONNECT of a call nobody holds",
         {"65>DISC 81 16", "<RC 01 81", "~65"}, "1 | 65:1 | ", ""},
    Case{"a Null STATUS of a call nobody holds",
         {"65>STATUS 81 0"}, "1", ""}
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
    // The same, behind a frame's header.
    CallMessage const m = CallMessage::of(packet_of("02 83 00 01 08 01 07 4D 08 02 80 9A"), 4);
    EXPECT_EQ(0x4D, m.type);
    EXPECT_EQ(26, m.cause);
    EXPECT_EQ(7, m.value());
}

} // namespace
