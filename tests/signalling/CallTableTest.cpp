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
// ("*65"), a terminal acknowledging everything ("~65"), buffers running out or coming back ("!"),
// time passing ("@4000": milliseconds, in which the table's clock may release a part). After each
// step the table settles, as the bus has it do after every event.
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
    void deliver(std::vector<CallTable::Delivery>& messages) override {
        for (CallTable::Delivery& d : messages) {
            Bytes m;
            for (unsigned k = 0; k < d.msg.length(); ++k)
                m.push_back(octet(d.msg, static_cast<int>(k)));
            unsigned const value = m[2] & 0x7F;
            if (d.tei == CallTable::everyone) {
                if (value != CallMessage::of(stepped).value())
                    offer = "bus " + std::to_string(value);
                continue;
            }
            links[d.tei].push_back(m);
            std::string text = std::to_string(d.tei) + ":" + std::to_string(value);
            if (stepped.null() || !same_but_value(d.msg, stepped))
                text += " " + named(d.msg);
            reached.push_back(text);
        }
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
        offer.clear();
        unsigned const kept = table.kept();
        if (step[0] == '!')
            starved = !starved;
        // Buffers run out for the table alone: the step's own messages are made first.
        std::vector<Packet> held;
        if (step[0] == '-')
            for (Bytes const& m : links[tei()])
                held.push_back(packet_of(hex(m)));
        if (step[0] == '<')
            stepped = packet_of(assemble(text));
        else if (step[0] != '-' && step[0] != '+' && step[0] != '*' && step[0] != '~' &&
                 step[0] != '!' && step[0] != '@')
            stepped = packet_of(assemble(step.substr(step.find('>') + 1)));
        std::vector<Packet> hoard;
        while (starved) {
            Packet p;
            try {
                p = packet_of("00");
            } catch (std::bad_alloc const&) {
                break;
            }
            hoard.push_back(std::move(p));
        }
        switch (step[0]) {
        case '-': {
            bus.erase(tei());
            links.erase(tei());
            for (Packet const& m : held)
                table.take_back(tei(), m, 0);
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
            break;
        case '@':
            clock.advance(static_cast<unsigned>(std::stoul(text)));
            break;
        case '<': {
            if (!table.down(stepped, CallMessage::of(stepped)))
                result = "dropped";
            break;
        }
        default: {
            unsigned char const from =
                static_cast<unsigned char>(std::stoi(step.substr(0, step.find('>'))));
            bus.insert(from);
            unsigned const value = table.up(from, CallMessage::of(stepped));
            if (value != 0)
                result = std::to_string(value);
        }
        }
        table.settle();
        if (!offer.empty())
            result = offer;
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

    FrozenClock clock;
    CapturedStreams streams;
    std::set<unsigned char> bus{64, 65, 66};
    std::map<unsigned char, std::deque<Bytes>> links;
    bool starved = false;
    std::string offer; // "bus N": the step's offer goes on the bus with another value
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

// 68's own call, on which the slot answers an enquiry in 20 ms, then the slot's offer 7, then the
// steps.
std::vector<std::string> quick_offer(std::vector<std::string> then) {
    std::vector<std::string> steps{"68>SETUP 01", "<PROC 81",     "68>ENQ 01",
                                   "@20",         "<STATUS 81 3", "<SETUP 07"};
    steps.insert(steps.end(), then.begin(), then.end());
    return steps;
}

// The steps, then eight quick rounds of 66's enquiry and the slot's answer on 66's own call,
// then the rest.
std::vector<std::string> quick_rounds(std::vector<std::string> steps,
                                      std::vector<std::string> const& then) {
    steps.insert(steps.end(), {"66>SETUP 01", "<PROC 81"});
    for (int round = 0; round < 8; ++round)
        steps.insert(steps.end(), {"66>ENQ 01", "@10", "<STATUS 81 3"});
    steps.insert(steps.end(), then.begin(), then.end());
    return steps;
}

// The slot's offer 7 ringing on 64 and 65; 65 rejects, and the slot's RELEASE answers it `late` ms
// after; 64 answers; another RELEASE `then` ms after the first.
std::vector<std::string> answered_after_late_release(unsigned late, unsigned then) {
    return {"<SETUP 07",
            "64>ALERT 87",
            "65>ALERT 87",
            "65>DISC 87 21",
            "@" + std::to_string(late),
            "<REL 07 16",
            "64>CONN 87",
            "<ACK 07",
            "@" + std::to_string(then),
            "<REL 07 16"};
}

// The slot's offer 7 on 64, 65 and 66, which reject it; the slot releases 64, which answers
// between the steps `before` and `after`; the slot releases 65 and 66, which answer, and `wait` ms
// on gives the offer up; then the rest.
std::vector<std::string> given_up_amid_clearings(std::vector<std::string> const& before,
                                                 std::vector<std::string> const& after,
                                                 unsigned wait,
                                                 std::vector<std::string> const& then) {
    std::vector<std::string> steps{"<SETUP 07",     "64>PROC 87",    "65>PROC 87", "66>PROC 87",
                                   "@100",          "64>DISC 87 21", "@100",       "<REL 07 16",
                                   "65>DISC 87 21", "66>DISC 87 21", "@10"};
    steps.insert(steps.end(), before.begin(), before.end());
    steps.insert(steps.end(), {"64>RC 87", "@30"});
    steps.insert(steps.end(), after.begin(), after.end());
    steps.insert(steps.end(), {"@10", "<REL 07 16", "<REL 07 16", "@10", "65>RC 87", "66>RC 87",
                               "@" + std::to_string(wait), "<DISC 07 16", "@100"});
    steps.insert(steps.end(), then.begin(), then.end());
    return steps;
}

// The slot's offer 7, which 64 rejects, answered 2.5 s late; 65's response to it comes after the
// offer's T303 ran; the slot offers 7 anew, on the bus as 1; then the rest.
std::vector<std::string> after_rejected_offer(std::vector<std::string> const& then) {
    std::vector<std::string> steps{"<SETUP 07",  "64>ALERT 87", "64>DISC 87 21", "@2500",
                                   "<REL 07 16", "@10",         "64>RC 87",      "@3000",
                                   "65>PROC 87", "@10",         "<SETUP 07"};
    steps.insert(steps.end(), then.begin(), then.end());
    return steps;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Values, CallTableRoutes, testing::Values(
    Case{"terminals share a value",
         {"64>SETUP 01", "65>SETUP 01", "65>SETUP 02", "<PROC 82", "<PROC 81", "65>RC 01",
          "66>SETUP 01"},
         "1 | 2 | 3 | 65:1 | 64:1 | 2 | 2",
         "64:1 open, 65:2(3) open, 66:1(2) open"},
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
         "64:7 disconnected, 65:7 disconnecting, 66:7 disconnected"},
    Case{"the first CONNECT gets the call, a RELEASE 26 goes to each other responder",
         ringing({"66>CONN 87", "65>CONN 87", "<ACK 07", "<REL 07 26", "<REL 07 26",
                  "65>RC 87", "64>RC 87"}),
         "7 | 7 | 7 | 7 | 7 | 66:7 | 64:7 | 65:7 | 7 | 7",
         "66:7 chosen, 65:7 closing"},
    Case{"the slot's T308 repeat of a RELEASE 26 goes to the responder released longest ago",
         ringing({"66>CONN 87", "<REL 07 26", "<REL 07 26", "65>RC 87", "@4000", "<REL 07 26",
                  "64>RC 87"}),
         "7 | 7 | 7 | 7 | 64:7 | 65:7 | 7 |  | 64:7 | 7",
         "66:7 chosen, 64:7 closing"},
    Case{"a RELEASE 26 reaches a responder at most once a T308",
         {"64>ALERT 87", "65>ALERT 87", "65>CONN 87", "<REL 07 26", "<REL 07 26", "@2000",
          "<REL 07 26", "@1000", "<REL 07 26", "@1000", "<REL 07 26"},
         "7 | 7 | 7 | 64:7 | dropped |  | dropped |  | dropped |  | 64:7",
         "65:7 chosen, 64:7 closing"},
    Case{"a DISCONNECT of a responder another's answer came before crosses its RELEASE 26",
         ringing({"64>CONN 87", "66>DISC 87 21", "<ACK 07", "<REL 07 26", "<REL 07 26",
                  "65>RC 87", "66>RC 87", "~64", "~65", "~66"}),
         "7 | 7 | 7 | 7 |  | 64:7 | 65:7 | 66:7 | 7 | 7 |  |  | ",
         "64:7 chosen"},
    Case{"a responder ringing before one clearing",
         ringing({"64>DISC 87 21", "66>CONN 87", "<REL 07 26", "<REL 07 21"}),
         "7 | 7 | 7 | 7 | 7 | 65:7 | 64:7",
         "64:7 released, 65:7 excluded, 66:7 chosen"},
    Case{"the slot's STATUS to the terminal that asked",
         ringing({"65>ENQ 87", "<STATUS 07 7", "<STATUS 07 7"}),
         "7 | 7 | 7 | 7 | 65:7 | dropped",
         "64:7 ringing, 65:7 ringing, 66:7 ringing"}
));

// The slot answers in turn: each answer reaches the terminal whose question it answers.
INSTANTIATE_TEST_SUITE_P(Answers, CallTableRoutes, testing::Values(
    Case{"the answers to DISCONNECTs up before the first go in the order they went up",
         ringing({"66>DISC 87 21", "64>DISC 87 21", "65>DISC 87 21", "<REL 07 16", "<REL 07 16",
                  "<REL 07 16", "64>RC 87", "66>RC 87", "65>RC 87"}),
         "7 | 7 | 7 | 7 | 7 | 7 | 66:7 | 64:7 | 65:7 | 7 | 7 | 7",
         ""},
    Case{"every terminal rejecting in turn gets its own RELEASE, once",
         ringing({"65>DISC 87 17", "<REL 07 16", "64>DISC 87 21", "<REL 07 16", "65>RC 87",
                  "66>DISC 87 21", "<REL 07 16", "64>RC 87", "@4000", "<REL 07 16", "66>RC 87",
                  "~66"}),
         "7 | 7 | 7 | 7 | 65:7 | 7 | 64:7 | 7 | 7 | 66:7 | 7 |  | 66:7 | 7 | ", ""},
    Case{"a RELEASE 26 answers no DISCONNECT: the slot's answer follows it",
         ringing({"66>DISC 87 21", "64>CONN 87", "<REL 07 26", "<REL 07 26", "<REL 07 21",
                  "65>RC 87", "66>RC 87", "~66"}),
         "7 | 7 | 7 | 7 | 7 | 65:7 | 66:7 | 66:7 | 7 | 7 | ",
         "64:7 chosen"},
    Case{"the slot's objection to a STATUS before its answer to a RELEASE that came up after",
         ringing({"<DISC 07 16", "65>STATUS 87 7", "64>REL 87 16", "65>REL 87 16", "<RC 07 101",
                  "<RC 07 81", "<RC 07 81", "~64", "~65"}),
         "7 | 7 | 7 | 64:7 65:7 66:7 | 7 | 7 | 7 | 65:7 | 64:7 | 65:7 |  | ",
         "66:7 disconnected, 64:7 closing, 65:7 closing"},
    Case{"the slot's RELEASE to a STATUS it objects to",
         ringing({"64>CONN 87", "65>STATUS 87 7", "66>STATUS 87 7", "<REL 07 101",
                  "<RC 07 101", "65>RC 87", "~66"}),
         "7 | 7 | 7 | 7 | 7 | 7 | 65:7 | 66:7 | 7 | ", "64:7 chosen, 66:7 closing, 65:7 closing"},
    Case{"the slot's late answer to a RELEASE its own crossed goes where the RELEASE came from",
         ringing({"<DISC 07 16", "65>STATUS 87 7", "65>REL 87 16", "<REL 07 101", "<RC 07"}),
         "7 | 7 | 7 | 64:7 65:7 66:7 | 7 | 7 | 65:7 | 65:7",
         "64:7 disconnected, 66:7 disconnected, 65:7 closing"},
    Case{"the slot's answer to a RELEASE goes to the oldest, though its part ended first",
         ringing({"<DISC 07 16", "64>STATUS 87 7", "64>REL 87 16", "65>REL 87 16", "<REL 07 101",
                  "<RC 07", "<RC 07 81", "~64", "~65"}),
         "7 | 7 | 7 | 64:7 65:7 66:7 | 7 | 7 | 7 | 64:7 | 64:7 | 65:7 |  | ",
         "66:7 disconnected, 64:7 closing, 65:7 closing"},
    Case{"the slot's answer to a DISCONNECT whose part ended first goes where it came from",
         ringing({"66>DISC 87 17", "64>CONN 87", "<REL 07 26", "<REL 07 26", "66>RC 87",
                  "<REL 07 16", "65>RC 87"}),
         "7 | 7 | 7 | 7 | 7 | 65:7 | 66:7 | 7 | 66:7 | 7",
         "64:7 chosen, 66:7 closing"},
    Case{"the slot's RELEASE COMPLETE to the oldest RELEASE",
         ringing({"65>REL 87 21", "64>REL 87 21", "<RC 07", "<RC 07", "~64", "~65"}),
         "7 | 7 | 7 | 7 | 7 | 65:7 | 64:7 |  | ", "66:7 ringing, 65:7 closing, 64:7 closing"},
    Case{"a RELEASE that crossed the slot's DISCONNECT is answered alone",
         ringing({"<DISC 07 16", "66>REL 87 16", "<RC 07", "64>REL 87 16", "<RC 07 81",
                  "65>REL 87 16", "<RC 07 81", "~64", "~65", "~66"}),
         "7 | 7 | 7 | 64:7 65:7 66:7 | 7 | 66:7 | 7 | 64:7 | 7 | 65:7 |  |  | ",
         "66:7 closing, 64:7 closing, 65:7 closing"}
));

// The slot answers in turn whatever became of the part meanwhile: one that ended with its
// question unanswered still gets its answer, and the questions of parts still routed wait theirs.
INSTANTIATE_TEST_SUITE_P(AnswersInTurn, CallTableRoutes, testing::Values(
    Case{"the answer to a RELEASE the slot's crossed before the one to a RELEASE up after",
         ringing({"<DISC 07 16", "65>STATUS 87 7", "65>REL 87 16", "<REL 07 101", "64>REL 87 16",
                  "<RC 07", "<RC 07 81", "~64", "~65"}),
         "7 | 7 | 7 | 64:7 65:7 66:7 | 7 | 7 | 65:7 | 7 | 65:7 | 64:7 |  | ",
         "66:7 disconnected, 65:7 closing, 64:7 closing"},
    Case{"an objection to a STATUS leaves the answer to the terminal's RELEASE due",
         ringing({"<DISC 07 16", "65>STATUS 87 7", "65>REL 87 16", "64>REL 87 16", "<RC 07 101",
                  "<RC 07 81", "<RC 07 81", "~64", "~65"}),
         "7 | 7 | 7 | 64:7 65:7 66:7 | 7 | 7 | 7 | 65:7 | 65:7 | 64:7 |  | ",
         "66:7 disconnected, 65:7 closing, 64:7 closing"},
    Case{"RELEASE COMPLETEs 81 answer DISCONNECTs and RELEASEs alike, one each, in turn",
         ringing({"@900", "65>DISC 87 17", "@170", "<DISC 07 16", "@10", "66>REL 87 16", "@720",
                  "64>DISC 87 17", "64>REL 87 16", "@230", "<RC 07 81", "<RC 07 81", "<RC 07 81",
                  "<RC 07 81", "~64", "~65", "~66"}),
         "7 | 7 | 7 |  | 7 |  | 64:7 66:7 |  | 7 |  | 7 | 7 |  | 65:7 | 66:7 | 64:7 | 64:7 |  |  | ",
         "65:7 closing, 66:7 closing, 64:7 closing"},
    Case{"a terminal's DISCONNECT and RELEASE each get their RELEASE COMPLETE 81",
         {"<SETUP 07", "64>ALERT 87", "65>ALERT 87", "66>ALERT 87", "67>ALERT 87", "@900",
          "64>DISC 87 17", "@40", "<REL 07 16", "64>RC 87 16", "@40", "66>DISC 87 17", "@170",
          "<DISC 07 16", "@10", "67>REL 87 16", "@720", "65>DISC 87 17", "65>REL 87 16", "@230",
          "<RC 07 81", "<RC 07 81", "<RC 07 81", "<RC 07 81", "~64", "~65", "~66", "~67"},
         "7 | 7 | 7 | 7 |  | 7 |  | 64:7 | 7 |  | 7 |  | 65:7 67:7 |  | 7 |  | 7 | 7 |  | 66:7 | 67:7 | "
         "65:7 | 65:7 |  |  |  | ",
         "66:7 closing, 65:7 closing"},
    Case{"the answer to a part that ended reaches it with no other part left",
         {"64>ALERT 87", "64>DISC 87 21", "64>REL 87 16", "<REL 07 81", "<RC 07 81", "~64"},
         "7 | 7 | 7 | 64:7 | 64:7 | ", "64:7 closing"},
    Case{"the answer to a RELEASE of a call the slot offered anew reaches the old call's terminal",
         ringing({"<DISC 07 16", "65>REL 87 16", "<SETUP 07", "64>ALERT 81", "<RC 07 81", "~64",
                  "~65", "~66", "@6000"}),
         "7 | 7 | 7 | 64:7 65:7 66:7 | 7 | bus 1 | 7 | 65:7 |  |  |  | ", "64:1(7) ringing"},
    Case{"so does one most of a T308 later, once the old call's other parts left",
         ringing({"<DISC 07 16", "65>REL 87 16", "<SETUP 07", "~64", "~65", "~66", "@3000",
                  "<RC 07 81", "~65"}),
         "7 | 7 | 7 | 64:7 65:7 66:7 | 7 | bus 1 |  |  |  |  | 65:7 | ",
         "64:7 closing, 66:7 closing, 65:7 closing"},
    Case{"a response the slot heard before its clearing with another was complete gets no 81",
         {"<SETUP 07", "64>ALERT 87", "65>ALERT 87", "66>ALERT 87", "64>DISC 87 21",
          "<REL 07 16", "<DISC 07 16", "65>ALERT 87", "64>RC 87", "66>REL 87 16",
          "65>REL 87 16", "<RC 07 81", "<RC 07 81", "~65", "~66"},
         "7 | 7 | 7 | 7 | 64:7 | 65:7 66:7 | 7 | 7 | 7 | 7 | 66:7 | 65:7 |  | ", ""},
    Case{"a response after the slot completed another's RELEASE still gets its 81",
         {"<SETUP 07", "64>ALERT 87", "65>ALERT 87", "66>ALERT 87", "66>DISC 87 21",
          "<REL 07 16", "<DISC 07 16", "64>REL 87 16", "<RC 07", "65>ALERT 87", "66>RC 87",
          "<REL 07 81"},
         "7 | 7 | 7 | 7 | 66:7 | 64:7 65:7 | 7 | 64:7 | 7 | 7 | 65:7",
         "65:7 released, 64:7 closing"},
    Case{"a rejection the slot released while it offered the call on completes no clearing of it",
         {"<SETUP 07", "64>ALERT 87", "65>PROC 87", "66>ALERT 87", "66>DISC 87 17", "<REL 07 16",
          "66>RC 87", "65>ALERT 87", "@10", "<DISC 07 16", "64>REL 87 16", "65>REL 87 16",
          "<RC 07", "<RC 07 81", "67>PROC 87", "67>ALERT 87", "@1000", "<REL 07 81",
          "<REL 07 81"},
         "7 | 7 | 7 | 7 | 66:7 | 7 | 7 |  | 64:7 65:7 | 7 | 7 | 64:7 | 65:7 | 7 | 7 |  | 67:7 | "
         "67:7",
         "64:7 closing, 65:7 closing, 67:7 closing"},
    Case{"nor one before an answer: an 81 after the call's clearing reaches a late response",
         {"<SETUP 07", "64>ALERT 87", "65>ALERT 87", "65>DISC 87 21", "<REL 07 16", "65>RC 87",
          "64>CONN 87", "<ACK 07", "@10", "<DISC 07 16", "64>REL 87 16", "<RC 07", "66>PROC 87",
          "@1000", "<RC 07 81"},
         "7 | 7 | 7 | 65:7 | 7 | 7 | 64:7 |  | 64:7 | 7 | 64:7 | 7 |  | 66:7",
         "64:7 closing, 66:7 closing"},
    Case{"81s long after the clearing reach the response up after it, not what was heard before",
         {"<SETUP 07", "64>PROC 87", "64>ALERT 87", "@1100", "<DISC 07 16", "64>REL 87 16", "@325",
          "65>PROC 87", "65>ALERT 87", "@1100", "<RC 07", "<RC 07 81", "<RC 07 81"},
         "7 | 7 |  | 64:7 | 7 |  | 7 | 7 |  | 64:7 65:7 REL 16 | 65:7 | 65:7",
         "64:7 closing, 65:7 closing"},
    Case{"a terminal's repeat of a RELEASE the slot had yet to answer gets the second answer",
         ringing({"<DISC 07 16", "64>REL 87 16", "<RC 07", "65>REL 87 16", "65>REL 87 16",
                  "<RC 07 81", "<RC 07 81"}),
         "7 | 7 | 7 | 64:7 65:7 66:7 | 7 | 64:7 | 7 | 7 | 65:7 | 65:7",
         "66:7 disconnected, 64:7 closing, 65:7 closing"},
    Case{"a RELEASE 81 to the DISCONNECT of a part that ended on those to its responses",
         {"64>PROC 87", "64>ALERT 87", "64>DISC 87 17", "<REL 07 81", "<REL 07 81", "<REL 07 81",
          "~64"},
         "7 | 7 | 7 | 64:7 | 64:7 | 64:7 | ", ""},
    Case{"a RELEASE 81 for each message of a call the slot no longer holds",
         {"64>PROC 87", "64>ALERT 87", "65>ALERT 87", "<REL 07 81", "<REL 07 81", "<REL 07 81",
          "~64"},
         "7 | 7 | 7 | 64:7 | 64:7 | 65:7 | ", "65:7 released"},
    Case{"once the slot answers each message 81, what it was spoken to after waits its turn too",
         {"64>ALERT 87", "65>ALERT 87", "<INFO 07", "<RC 07 81", "66>ALERT 87", "66>DISC 87 21",
          "<RC 07 81", "<RC 07 81"},
         "7 | 7 | 64:7 65:7 | 64:7 | 7 | 7 | 65:7 | 66:7",
         "64:7 closing, 65:7 closing, 66:7 closing"},
    Case{"the slot's DISCONNECT leaves a STATUS just up its own objection",
         ringing({"65>STATUS 87 7", "<DISC 07 16", "<REL 07 101"}),
         "7 | 7 | 7 | 7 | 64:7 65:7 66:7 | 65:7",
         "64:7 disconnected, 65:7 released, 66:7 disconnected"},
    Case{"a STATUS up a while before the slot's next message awaits nothing more",
         ringing({"65>STATUS 87 7", "@1000", "<DISC 07 16", "66>STATUS 87 7", "<REL 07 101"}),
         "7 | 7 | 7 | 7 |  | 64:7 65:7 66:7 | 7 | 66:7",
         "64:7 disconnected, 65:7 disconnected, 66:7 released"},
    Case{"the answer to an older question leaves a STATUS just up its own objection",
         ringing({"<DISC 07 16", "64>REL 87 16", "65>STATUS 87 7", "<RC 07", "<RC 07 101"}),
         "7 | 7 | 7 | 64:7 65:7 66:7 | 7 | 7 | 64:7 | 65:7",
         "66:7 disconnected, 64:7 closing, 65:7 closing"},
    Case{"the slot's answer on another call to a question up after a STATUS shows it heard it",
         ringing({"<SETUP 05", "65>STATUS 87 7", "64>DISC 85 21", "<REL 05 16", "<DISC 07 16",
                  "66>STATUS 87 7", "<REL 07 101"}),
         "7 | 7 | 7 |  | 7 | 5 | 64:5 | 64:7 65:7 66:7 | 7 | 66:7",
         "64:7 disconnected, 65:7 disconnected, 66:7 released, 64:5 released"},
    Case{"a STATUS up twice as long before the slot's next message as it takes to answer",
         ringing({"65>DISC 87 21", "@30", "<REL 07 16", "65>RC 87", "66>STATUS 87 7", "@60",
                  "<DISC 07 16", "64>STATUS 87 7", "<REL 07 101"}),
         "7 | 7 | 7 | 7 |  | 65:7 | 7 | 7 |  | 64:7 66:7 | 7 | 64:7",
         "64:7 released, 66:7 disconnected"},
    Case{"a RELEASE its link handed back leaves the DISCONNECT it answered answered",
         ringing({"65>DISC 87 21", "66>DISC 87 21", "<REL 07 16", "<REL 07 16", "-66",
                  "64>DISC 87 16", "<REL 07 16"}),
         "7 | 7 | 7 | 7 | 7 | 65:7 | 66:7 | kept | 7 | 64:7",
         "64:7 released, 65:7 released, 66:7 disconnecting kept 1"},
    Case{"the slot's RELEASE to a DISCONNECT that crossed its first goes to that terminal",
         ringing({"<REL 07 16", "65>DISC 87 21", "<REL 07 16"}),
         "7 | 7 | 7 | 64:7 65:7 66:7 | 7 | 65:7", "64:7 released, 66:7 released, 65:7 closing"},
    Case{"the slot's repeats of RELEASEs two links handed back go one to each",
         ringing({"64>DISC 87 21", "65>DISC 87 21", "@30", "<REL 07 16", "<REL 07 16", "@4000",
                  "-64", "-65", "<REL 07 16", "+64", "<REL 07 16", "+65"}),
         "7 | 7 | 7 | 7 | 7 |  | 64:7 | 65:7 |  | kept | kept |  | 64:7 REL 16 |  | 65:7 REL 16",
         "66:7 ringing, 64:7 closing, 65:7 closing"},
    Case{"the slot's T308 repeat of a RELEASE the link handed back waits with it",
         ringing({"66>DISC 87 21", "@30", "<REL 07 16", "-66", "@4000", "<REL 07 16"}),
         "7 | 7 | 7 | 7 |  | 66:7 | kept |  | ", "64:7 ringing, 65:7 ringing, 66:7 left"},
    Case{"a RELEASE the slot's answer time after a DISCONNECT, long after a repeat was due",
         ringing({"65>DISC 87 21", "66>DISC 87 21", "@30", "<REL 07 16", "<REL 07 16", "-66",
                  "@4090", "64>DISC 87 16", "@30", "<REL 07 16"}),
         "7 | 7 | 7 | 7 | 7 |  | 65:7 | 66:7 | kept |  | 7 |  | 64:7",
         "64:7 released, 65:7 released, 66:7 disconnecting kept 1"},
    Case{"a RELEASE 81 answers nothing the slot heard before its answer to a later question",
         ringing({"65>DISC 87 21", "<REL 07 16", "65>RC 87", "67>ALERT 87", "<REL 07 81"}),
         "7 | 7 | 7 | 7 | 65:7 | 7 | 7 | 67:7",
         "64:7 ringing, 66:7 ringing, 67:7 released"},
    Case{"a RELEASE 81 answers what came up just before the slot's DISCONNECT",
         ringing({"<DISC 07 16", "<REL 07 81", "<REL 07 81"}),
         "7 | 7 | 7 | 64:7 65:7 66:7 | 64:7 | 65:7",
         "64:7 released, 65:7 released, 66:7 disconnected"},
    Case{"but nothing the slot heard a T308 before it",
         ringing({"@4000", "<DISC 07 16", "<REL 07 81"}),
         "7 | 7 | 7 |  | 64:7 65:7 66:7 | dropped",
         "64:7 disconnected, 65:7 disconnected, 66:7 disconnected"},
    Case{"a DISCONNECT the slot read while it held the call gets no RELEASE COMPLETE 81, though "
         "the slot's RELEASE took the response up before it",
         {"<SETUP 07", "64>PROC 87", "65>PROC 87", "66>PROC 87", "64>ALERT 87", "66>ALERT 87",
          "65>ALERT 87", "64>ENQ 87", "@20", "<STATUS 07 7", "@2000", "67>PROC 87", "67>ALERT 87",
          "67>DISC 87 17", "@15", "<DISC 07 16", "@10", "65>REL 87 16", "66>REL 87 16", "@10",
          "<REL 07 16", "@10", "67>RC 87", "@5", "<RC 07", "@10", "<RC 07 81"},
         "7 | 7 | 7 | 7 | 7 | 7 | 7 |  | 64:7 |  | 7 | 7 | 7 |  | 64:7 65:7 66:7 |  | 7 | 7 |  | "
         "67:7 |  | 7 |  | 65:7 |  | 66:7",
         "64:7 disconnected, 67:7 closing, 65:7 closing, 66:7 closing"},
    Case{"a phone's rejection ends no more than its part: what the others said since the slot "
         "heard while it held the call, and answers none of it as a call it does not hold",
         {"<SETUP 07", "64>ALERT 87", "65>ALERT 87", "66>ALERT 87", "66>DISC 87 21",
          "<REL 07 16", "66>RC 87", "64>INFO 87", "@1100", "<DISC 07 16", "64>REL 87 16",
          "65>REL 87 16", "<RC 07", "<RC 07 81", "67>PROC 87", "@1100", "<RC 07 81"},
         "7 | 7 | 7 | 7 | 66:7 | 7 | 7 |  | 64:7 65:7 | 7 | 7 | 64:7 | 65:7 | 7 |  | 67:7",
         "64:7 closing, 65:7 closing, 67:7 closing"},
    Case{"a terminal's repeat of a RELEASE gets its own RELEASE COMPLETE of a call the slot holds",
         {"<SETUP 07", "64>ALERT 87", "65>ALERT 87", "64>CONN 87", "<ACK 07", "<REL 07 26",
          "<DISC 07 16", "64>REL 87 16", "64>REL 87 16", "<RC 07", "<RC 07"},
         "7 | 7 | 7 | 64:7 | 65:7 | 64:7 | 7 | 7 | 64:7 | 64:7", "65:7 excluded, 64:7 closing"}
));

// Responses the slot hears only once it answered or gave up the call: it answers each in turn.
INSTANTIATE_TEST_SUITE_P(Late, CallTableRoutes, testing::Values(
    Case{"a RELEASE 26 goes to the late responses in the order they went up, however slow",
         {"64>ALERT 87", "65>ALERT 87", "64>CONN 87", "<ACK 07", "<REL 07 26", "66>ALERT 87",
          "@1500", "67>PROC 87", "<REL 07 26"},
         "7 | 7 | 7 | 64:7 | 65:7 | 7 |  | 7 | 66:7",
         "64:7 chosen, 65:7 excluded, 66:7 excluded, 67:7 not chosen"},
    Case{"not to one the slot read past without counting it",
         {"64>ALERT 87", "65>ALERT 87", "64>CONN 87", "<ACK 07", "<REL 07 26", "66>ALERT 87",
          "64>ENQ 87", "<STATUS 07 10", "67>PROC 87", "<REL 07 26"},
         "7 | 7 | 7 | 64:7 | 65:7 | 7 | 7 | 64:7 | 7 | 67:7",
         "64:7 chosen, 65:7 excluded, 66:7 not chosen, 67:7 excluded"},
    Case{"nor after a rejection the slot completed before the answer",
         {"<SETUP 07", "64>ALERT 87", "65>ALERT 87", "66>ALERT 87", "66>DISC 87 17", "<REL 07 16",
          "66>RC 87", "64>CONN 87", "<ACK 07", "<REL 07 26", "67>ALERT 87", "64>ENQ 87",
          "<STATUS 07 10", "68>PROC 87", "<REL 07 26"},
         "7 | 7 | 7 | 7 | 66:7 | 7 | 7 | 64:7 | 65:7 | 7 | 7 | 64:7 | 7 | 68:7",
         "64:7 chosen, 65:7 excluded, 67:7 not chosen, 68:7 excluded"},
    Case{"a RELEASE just after the slot gave up releases a responder its DISCONNECT missed",
         {"64>ALERT 87", "65>ALERT 87", "<DISC 07 16", "66>ALERT 87", "<REL 07 16"},
         "7 | 7 | 64:7 65:7 | 7 | 66:7",
         "64:7 disconnected, 65:7 disconnected, 66:7 released"},
    Case{"a RELEASE long after a response up before the DISCONNECT releases one up after it",
         {"<SETUP 07", "64>ALERT 87", "64>ENQ 87", "@900", "<STATUS 07 7", "@650", "65>ALERT 87",
          "@350", "<DISC 07 16", "@5", "66>ALERT 87", "@645", "<REL 07 16", "@30", "<REL 07 16"},
         "7 | 7 |  | 64:7 |  | 7 |  | 64:7 65:7 |  | 7 |  | 66:7 |  | 65:7",
         "64:7 disconnected, 65:7 released, 66:7 released"},
    Case{"a response surely owed its RELEASE gets it before one the slot may have heard in time",
         {"66>ALERT 87", "66>DISC 87 21", "@30", "<REL 07 16", "66>RC 87", "64>PROC 87",
          "<DISC 07 16", "65>PROC 87", "64>REL 87 16", "@30", "<REL 07 16", "<REL 07 16"},
         "7 | 7 |  | 66:7 | 7 | 7 | 64:7 | 7 | 7 |  | 65:7 | 64:7",
         "65:7 released, 64:7 closing"},
    Case{"a response the slot had yet to hear is released before the DISCONNECT after it",
         {"66>ALERT 87", "66>DISC 87 21", "@30", "<REL 07 16", "66>RC 87", "65>ALERT 87",
          "@1000", "64>PROC 87", "64>DISC 87 17", "<DISC 07 16", "65>REL 87 16", "@30",
          "<REL 07 16", "64>RC 87", "<REL 07 16", "<RC 07"},
         "7 | 7 |  | 66:7 | 7 | 7 |  | 7 | 7 | 65:7 | 7 |  | 64:7 | 7 | 64:7 | 65:7",
         "64:7 closing, 65:7 closing"},
    Case{"a response first heard after a DISCONNECT that reached nobody gets its RELEASE",
         {"<SETUP 07", "65>ALERT 87", "65>DISC 87 21", "<REL 07 16", "65>RC 87", "<DISC 07 16",
          "@4200", "64>PROC 87", "<REL 07 16"},
         "7 | 7 | 65:7 | 7 | dropped |  | 7 | 64:7", "64:7 released"},
    Case{"a response up after the clearing is released before a DISCONNECT up after it",
         {"64>ALERT 87", "<DISC 07 16", "65>PROC 87", "66>PROC 87", "66>DISC 87 17",
          "<REL 07 16", "<REL 07 16"},
         "7 | 64:7 | 7 | 7 | 7 | 65:7 | 66:7",
         "64:7 disconnected, 65:7 released, 66:7 released asked"},
    Case{"a response up after the clearing and the DISCONNECT after it get a RELEASE each",
         {"64>ALERT 87", "<DISC 07 16", "65>PROC 87", "65>DISC 87 17", "<REL 07 16",
          "<REL 07 16"},
         "7 | 64:7 | 7 | 7 | 65:7 | 65:7", "64:7 disconnected, 65:7 closing"},
    Case{"a DISCONNECT that came with the answers to younger questions is as late as they: a "
         "response up within that before it, the slot may have read after it gave up",
         {"<SETUP 07", "64>ALERT 87", "64>ENQ 87", "@60", "<STATUS 07 7", "65>ALERT 87", "@500",
          "66>PROC 87", "@10", "66>DISC 87 17", "@145", "<DISC 07 16", "<REL 07 16",
          "<REL 07 16"},
         "7 | 7 |  | 64:7 | 7 |  | 7 |  | 7 |  | 64:7 65:7 | 66:7 | 66:7",
         "64:7 disconnected, 65:7 disconnected, 66:7 closing"},
    Case{"a response seconds into the slot's clearing is released alone",
         {"64>ALERT 87", "<DISC 07 16", "@3500", "65>PROC 87", "<REL 07 16"},
         "7 | 64:7 |  | 7 | 65:7", "64:7 disconnected, 65:7 released"},
    Case{"else the last responder before it, which the slot may not have heard yet",
         {"64>ALERT 87", "65>ALERT 87", "@1000", "66>ALERT 87", "<DISC 07 16", "<REL 07 16"},
         "7 | 7 |  | 7 | 64:7 65:7 66:7 | 66:7",
         "64:7 disconnected, 65:7 disconnected, 66:7 released"},
    Case{"late responses up together, before the slot ever answered, are released in turn",
         {"64>ALERT 87", "65>ALERT 87", "@1000", "66>PROC 87", "67>PROC 87", "68>PROC 87", "@20",
          "<DISC 07 16", "@10", "<REL 07 16", "<REL 07 16", "<REL 07 16"},
         "7 | 7 |  | 7 | 7 | 7 |  | 64:7 65:7 66:7 67:7 68:7 |  | 66:7 | 67:7 | 68:7",
         "64:7 disconnected, 65:7 disconnected, 66:7 released, 67:7 released, 68:7 released"},
    Case{"as is the first of them though the slot read it before its DISCONNECT, which our side "
         "cannot tell: every phone is cleared all the same",
         {"64>ALERT 87", "65>ALERT 87", "@1000", "66>PROC 87", "67>PROC 87", "@15", "<DISC 07 16",
          "@5", "64>REL 87 16", "65>REL 87 16", "66>REL 87 16", "67>REL 87 16", "@5", "<REL 07 16",
          "<RC 07", "<RC 07 81", "<RC 07 81", "<RC 07 81", "@6000"},
         "7 | 7 |  | 7 | 7 |  | 64:7 65:7 66:7 67:7 |  | 7 | 7 | 7 | 7 |  | 66:7 | 64:7 | 65:7 | "
         "66:7 | 67:7 | ",
         "64:7 closing, 65:7 closing, 66:7 closing, 67:7 closing"},
    Case{"of responses a slow slot may have read before or after it gave up, one RELEASE answers "
         "the latest: it read the older ones first",
         {"68>SETUP 01", "<PROC 81", "68>ENQ 01", "@900", "<STATUS 81 3", "<SETUP 07", "@5",
          "64>PROC 87", "64>ALERT 87", "@500", "65>PROC 87", "65>ALERT 87", "@450", "66>PROC 87",
          "66>ALERT 87", "@40", "<DISC 07 16", "@5", "<REL 07 16"},
         "1 | 68:1 | 1 |  | 68:1 |  |  | 7 | 7 |  | 7 | 7 |  | 7 | 7 |  | 64:7 65:7 66:7 |  | 66:7",
         "68:1 open, 64:7 disconnected, 65:7 disconnected, 66:7 released"},
    Case{"and should it answer both, each gets one",
         {"68>SETUP 01", "<PROC 81", "68>ENQ 01", "@900", "<STATUS 81 3", "<SETUP 07", "@5",
          "64>PROC 87", "64>ALERT 87", "@500", "65>PROC 87", "65>ALERT 87", "@450", "66>PROC 87",
          "66>ALERT 87", "@40", "<DISC 07 16", "@5", "<REL 07 16", "<REL 07 16"},
         "1 | 68:1 | 1 |  | 68:1 |  |  | 7 | 7 |  | 7 | 7 |  | 7 | 7 |  | 64:7 65:7 66:7 |  | 66:7 | "
         "65:7",
         "68:1 open, 64:7 disconnected, 65:7 released, 66:7 released"},
    Case{"and should it answer more, they are the youngest, each with one",
         {"68>SETUP 01", "<PROC 81", "68>ENQ 01", "@900", "<STATUS 81 3", "<SETUP 07", "@5",
          "64>PROC 87", "65>PROC 87", "66>PROC 87", "67>PROC 87", "@40", "<DISC 07 16", "@5",
          "<REL 07 16", "<REL 07 16", "<REL 07 16"},
         "1 | 68:1 | 1 |  | 68:1 |  |  | 7 | 7 | 7 | 7 |  | 64:7 65:7 66:7 67:7 |  | 67:7 | 66:7 | "
         "65:7",
         "68:1 open, 64:7 disconnected, 65:7 released, 66:7 released, 67:7 released"},
    Case{"but not one up long enough before the DISCONNECT for the slot to have heard it",
         {"64>ALERT 87", "@820", "65>ALERT 87", "@20", "<DISC 07 16", "@10", "<REL 07 16"},
         "7 |  | 7 |  | 64:7 65:7 |  | 65:7", "64:7 disconnected, 65:7 released"},
    Case{"an older offer's late response the slot released tells nothing of what it heard since",
         {"<SETUP 07", "64>ALERT 87", "@1000", "65>ALERT 87", "@20", "<DISC 07 16", "@10",
          "<REL 07 16", "64>REL 87 16", "<RC 07", "65>RC 87", "~64", "~65", "@500", "<SETUP 07",
          "64>PROC 81", "65>PROC 81", "@1230", "66>PROC 81", "@365", "<DISC 07 16", "<REL 07 16"},
         "7 |  | 7 |  | 64:7 65:7 |  | 65:7 | 7 | 64:7 | 7 |  |  |  | bus 1 | 7 | 7 |  | 7 |  | "
         "64:1 65:1 66:1 | 66:1",
         "64:1(7) disconnected, 65:1(7) disconnected, 66:1(7) released"},
    Case{"nor any once the slot has had seconds to answer: its RELEASE then clears the call",
         {"64>ALERT 87", "65>ALERT 87", "<DISC 07 16", "@3500", "<REL 07 16"},
         "7 | 7 | 64:7 65:7 |  | 64:7 65:7", "64:7 released, 65:7 released"},
    Case{"a RELEASE 26 to each response after the answer, in turn",
         {"64>ALERT 87", "64>CONN 87", "<ACK 07", "@100", "65>ALERT 87", "66>ALERT 87",
          "65>DISC 87 21", "<REL 07 26", "<REL 07 26"},
         "7 | 7 | 64:7 |  | 7 | 7 |  | 65:7 | 66:7",
         "64:7 chosen, 65:7 excluded, 66:7 excluded"},
    Case{"the RELEASE 26 that go with the acknowledgement to those that responded before",
         {"64>ALERT 87", "65>ALERT 87", "64>CONN 87", "66>ALERT 87", "<ACK 07", "<REL 07 26",
          "@30", "<REL 07 26"},
         "7 | 7 | 7 | 7 | 64:7 | 65:7 |  | 66:7",
         "64:7 chosen, 65:7 excluded, 66:7 excluded"},
    Case{"the repeat whose first was answered is for one yet to answer its own, not the call's",
         ringing({"66>DISC 87 17", "64>CONN 87", "<ACK 07", "<REL 07 16", "66>RC 87", "@4000",
                  "<REL 07 16"}),
         "7 | 7 | 7 | 7 | 7 | 64:7 | 66:7 | 7 |  | dropped", "64:7 chosen, 65:7 not chosen"},
    Case{"never a RELEASE 26 to the terminal that answered",
         {"64>ALERT 87", "65>ALERT 87", "64>CONN 87", "<ACK 07", "<REL 07 26", "65>RC 87",
          "<DISC 07 16", "@4000", "<REL 07 26"},
         "7 | 7 | 7 | 64:7 | 65:7 | 7 | 64:7 |  | dropped", "64:7 disconnected"},
    Case{"the RELEASEs 26 reach the responders up before the CONNECT, then those after in turn",
         {"<SETUP 07", "64>PROC 87", "65>PROC 87", "66>PROC 87", "67>PROC 87", "68>PROC 87",
          "71>PROC 87", "@5", "64>ALERT 87", "65>ALERT 87", "66>ALERT 87", "67>ALERT 87",
          "68>ALERT 87", "71>ALERT 87", "@785", "66>DISC 87 21", "@30", "<REL 07 16", "@10",
          "66>RC 87", "@135", "64>CONN 87", "@35", "<ACK 07", "<REL 07 26", "<REL 07 26",
          "<REL 07 26", "@5", "69>PROC 87", "70>PROC 87", "<REL 07 26", "@15", "<REL 07 26", "@5",
          "<REL 07 26"},
         "7 | 7 | 7 | 7 | 7 | 7 |  | 7 | 7 | 7 | 7 | 7 | 7 |  | 7 |  | 66:7 |  | 7 |  | 7 |  | "
         "64:7 | 65:7 | 67:7 | 68:7 |  | 7 | 7 | 71:7 |  | 69:7 |  | 70:7",
         "64:7 chosen, 65:7 excluded, 67:7 excluded, 68:7 excluded, 71:7 excluded, 69:7 excluded, "
         "70:7 excluded"},
    Case{"so does a late response the slot surely owes one, of several phones",
         {"72>SETUP 01", "72>ENQ 01", "@800", "<STATUS 81 3", "<SETUP 07", "@10", "64>PROC 87",
          "66>PROC 87", "69>PROC 87", "70>PROC 87", "71>PROC 87", "@5", "64>ALERT 87",
          "69>ALERT 87", "70>ALERT 87", "71>ALERT 87", "@160", "-64", "@270", "67>PROC 87", "@65",
          "67>ALERT 87", "@500", "<DISC 07 16", "@5", "65>PROC 87", "66>ALERT 87", "@5",
          "65>ALERT 87", "66>REL 87 16", "69>REL 87 16", "70>REL 87 16", "71>REL 87 16", "@50",
          "<REL 07 16", "<RC 07", "@340", "<RC 07 81", "<RC 07 81", "<RC 07 81"},
         "1 | 1 |  | 72:1 |  |  | 7 | 7 | 7 | 7 | 7 |  | 7 | 7 | 7 | 7 |  |  |  | 7 |  | 7 |  | "
         "66:7 69:7 70:7 71:7 67:7 kept |  | 7 | 7 |  | 7 | 7 | 7 | 7 | 7 |  | 65:7 | 66:7 |  | "
         "69:7 | 70:7 | 71:7",
         "72:1 open, 64:7 disconnected kept 1, 67:7 disconnected, 65:7 released, 66:7 closing, "
         "69:7 closing, 70:7 closing, 71:7 closing"},
    Case{"a late response the slot read and holds the offer no longer for is released here",
         {"<SETUP 07", "64>PROC 87", "64>ALERT 87", "65>PROC 87", "@500", "<DISC 07 16", "@5",
          "66>ALERT 87", "@10", "64>REL 87 16", "@20", "<RC 07"},
         "7 | 7 | 7 |  | 64:7 65:7 |  | 7 |  | 7 |  | 64:7 66:7 REL 16",
         "65:7 disconnected, 66:7 released, 64:7 closing"},
    Case{"so is one the slot's answer for a call it does not hold read past",
         {"<SETUP 07", "64>ALERT 87", "66>ALERT 87", "-66", "<DISC 07 16", "65>ALERT 87", "@1100",
          "64>REL 87 16", "<RC 07 81"},
         "7 | 7 |  | 64:7 kept | 7 |  | 7 | 64:7 65:7 REL 16",
         "66:7 disconnected kept 1, 65:7 released, 64:7 closing"},
    Case{"a RELEASE 26 answering an answer after the give-up reaches the phone that answered it",
         {"<SETUP 07", "64>PROC 87", "64>ALERT 87", "-64", "@500", "<DISC 07 16", "@580",
          "65>PROC 87", "<REL 07 16", "@5", "65>ALERT 87", "@5", "65>CONN 87", "<REL 07 26", "@5",
          "65>DISC 87 16", "<REL 07 16", "@5", "65>RC 87"},
         "7 | 7 |  |  | kept |  | 7 | 65:7 |  | 7 |  | 7 | 65:7 |  | 7 | 65:7 |  | 7",
         "64:7 disconnected kept 1, 65:7 closing"},
    Case{"one more RELEASE than open questions answers the youngest response taken as heard",
         quick_rounds({}, {"<SETUP 07", "68>PROC 87", "67>PROC 87", "@5", "68>ALERT 87",
                           "67>ALERT 87", "@1000", "64>PROC 87", "65>PROC 87",
                           "67>DISC 87 21", "65>DISC 87 21", "@5", "<DISC 07 16", "@10",
                           "68>REL 87 16", "@10", "<REL 07 16", "<REL 07 16", "@15", "<REL 07 16",
                           "<REL 07 16", "<RC 07"}),
         "1 | 66:1 | 1 |  | 66:1 | 1 |  | 66:1 | 1 |  | 66:1 | 1 |  | 66:1 | 1 |  | 66:1 | 1 |  | "
         "66:1 | 1 |  | 66:1 | 1 |  | 66:1 |  | 7 | 7 |  | 7 | 7 |  | 7 | 7 | 7 | 7 |  | 68:7 64:7 |  "
         "| 7 |  | 67:7 | 65:7 |  | 65:7 | 64:7 | 68:7",
         "66:1 open, 67:7 released, 64:7 released, 65:7 closing, 68:7 closing"},
    Case{"a RELEASE that crossed the slot's and never went up awaits a stray answer after any sure one",
         {"<SETUP 07", "64>ALERT 87", "65>ALERT 87", "-65", "@500", "<DISC 07 16", "64>CONN 87",
          "@20", "<REL 07 26", "64>REL 87 16", "@1000", "+65", "65>REL 87 16", "@20", "<RC 07"},
         "7 | 7 |  |  | 64:7 kept | 7 |  | 64:7 |  |  | 65:7 DISC 16 | 7 |  | 65:7",
         "64:7 closing, 65:7 closing"},
    Case{"a rejecting terminal that leaves the bus before the slot's answer is released here",
         {"<SETUP 07", "64>ALERT 87", "65>ALERT 87", "65>DISC 87 17", "-65", "@31900", "@100",
          "@6000"},
         "7 | 7 | 7 |  |  | kept | ", "64:7 ringing, 65:7 left"},
    Case{"once each responder had its RELEASE 26, one more answers a STATUS of one in turn",
         {"<SETUP 07", "64>ALERT 87", "65>ALERT 87", "66>ALERT 87", "64>CONN 87",
          "65>STATUS 87 7", "66>STATUS 87 7", "@600", "<ACK 07", "<REL 07 26", "<REL 07 26",
          "@700", "<REL 07 26", "<REL 07 26"},
         "7 | 7 | 7 | 7 | 7 | 7 |  | 64:7 | 65:7 | 66:7 |  | 65:7 | 66:7",
         "64:7 chosen, 65:7 closing, 66:7 closing"},
    Case{"a DISCONNECT surely owed its RELEASE goes before another phone's response the slot "
         "may have heard in time",
         {"66>SETUP 01", "<PROC 81", "66>ENQ 01", "@500", "<STATUS 81 3", "<SETUP 07",
          "64>ALERT 87", "65>ALERT 87", "@100", "65>DISC 87 17", "@100", "<DISC 07 16",
          "<REL 07 16", "<REL 07 16"},
         "1 | 66:1 | 1 |  | 66:1 |  | 7 | 7 |  | 7 |  | 64:7 | 65:7 | 65:7",
         "66:1 open, 64:7 disconnected, 65:7 closing"},
    Case{"rejections the slot read as it gave up get a RELEASE each, in turn, though their "
         "responses too may have been heard late",
         {"67>SETUP 01", "<PROC 81", "67>ENQ 01", "@40", "<STATUS 81 3", "<SETUP 07", "@5",
          "64>PROC 87", "65>PROC 87", "66>PROC 87", "@5", "64>ALERT 87", "65>ALERT 87",
          "66>ALERT 87", "@5", "64>DISC 87 21", "65>DISC 87 21", "@25", "<DISC 07 16", "@5",
          "<REL 07 16", "@5", "66>REL 87 16", "<REL 07 16", "<RC 07"},
         "1 | 67:1 | 1 |  | 67:1 |  |  | 7 | 7 | 7 |  | 7 | 7 | 7 |  | 7 | 7 |  | 66:7 |  | "
         "64:7 |  | 7 | 65:7 | 66:7",
         "67:1 open, 64:7 released asked, 65:7 released asked, 66:7 closing"},
    Case{"the slot answers in turn: a RELEASE before the answer to a phone's RELEASE is of a "
         "response up before that, though one up after surely awaits a RELEASE",
         {"68>SETUP 01", "<PROC 81", "68>ENQ 01", "@100", "<STATUS 81 3", "<SETUP 07",
          "64>ALERT 87", "@500", "65>PROC 87", "@20", "<DISC 07 16", "@10", "64>REL 87 16",
          "65>REL 87 16", "@10", "66>PROC 87", "@100", "<REL 07 16", "<RC 07", "<RC 07"},
         "1 | 68:1 | 1 |  | 68:1 |  | 7 |  | 7 |  | 64:7 65:7 |  | 7 | 7 |  | 7 |  | 65:7 | 64:7 | "
         "65:7",
         "68:1 open, 66:7 ringing, 64:7 closing, 65:7 closing"},
    Case{"of two RELEASEs for a phone whose response went up as the slot gave up, the second "
         "is the answer to its DISCONNECT, not to another's up after the RELEASEs whose answers "
         "come later",
         quick_offer({"@10", "64>PROC 87", "65>PROC 87", "67>PROC 87", "@5", "64>ALERT 87",
                      "65>ALERT 87", "@1000", "66>PROC 87", "67>ALERT 87", "@5", "66>ALERT 87",
                      "<DISC 07 16", "@5", "66>DISC 87 17", "@5", "64>REL 87 16", "65>REL 87 16",
                      "66>REL 87 16", "67>DISC 87 17", "@5", "67>REL 87 16", "@15", "<REL 07 16",
                      "@5", "<REL 07 16", "<RC 07", "@10", "<RC 07 81", "@5", "<RC 07 81",
                      "<RC 07 81", "<RC 07 81"}),
         "1 | 68:1 | 1 |  | 68:1 |  |  | 7 | 7 | 7 |  | 7 | 7 |  | 7 | 7 |  | 7 | "
         "64:7 65:7 67:7 66:7 |  | 7 |  | 7 | 7 | 7 | 7 |  | 7 |  | 66:7 |  | 66:7 | 64:7 |  | "
         "65:7 |  | 66:7 | 67:7 | 67:7",
         "68:1 open, 64:7 closing, 65:7 closing, 66:7 closing, 67:7 closing"},
    Case{"a STATUS of a ringing phone up before the answer gets its RELEASE 26 with the answer's, "
         "before a response after it",
         {"<SETUP 07", "64>PROC 87", "65>PROC 87", "65>ALERT 87", "64>STATUS 87 7", "@1000",
          "65>CONN 87", "66>PROC 87", "66>ALERT 87", "@20", "<ACK 07", "<REL 07 26", "<REL 07 26",
          "<REL 07 26"},
         "7 | 7 | 7 | 7 |  | 7 | 7 | 7 |  | 65:7 | 64:7 | 64:7 | 66:7",
         "65:7 chosen, 66:7 excluded, 64:7 closing"},
    Case{"but one whose STATUS was all the slot heard of it gets one RELEASE 26 alone",
         {"<SETUP 07", "64>PROC 87", "65>PROC 87", "66>STATUS 87 7", "@1000", "64>CONN 87", "@20",
          "<ACK 07", "<REL 07 26", "<REL 07 26", "67>PROC 87", "<REL 07 26"},
         "7 | 7 | 7 |  | 7 |  | 64:7 | 65:7 | 66:7 | 7 | 67:7",
         "64:7 chosen, 65:7 excluded, 66:7 excluded, 67:7 excluded"},
    Case{"nor does a STATUS of an older offer of the value, on another bus value",
         {"<SETUP 07", "64>ALERT 87", "65>ALERT 87", "@500", "65>STATUS 87 7", "<DISC 07 16",
          "64>REL 87 16", "65>REL 87 16", "<RC 07", "<RC 07", "<SETUP 07", "66>ALERT 81", "@500",
          "66>CONN 81", "<ACK 07", "67>PROC 81", "<REL 07 26"},
         "7 | 7 |  | 7 | 64:7 65:7 | 7 | 7 | 64:7 | 65:7 | bus 1 | 7 |  | 7 | 66:1 | 7 | 67:1",
         "66:1(7) chosen, 67:1(7) excluded, 64:7 closing, 65:7 closing"},
    Case{"a late response up between rejections' clearings the slot may have read after it gave "
         "up gets its 81s",
         given_up_amid_clearings({}, {"67>PROC 87", "67>ALERT 87"}, 40,
                                 {"<REL 07 81", "<REL 07 81"}),
         "7 | 7 | 7 |  | 7 |  | 64:7 | 7 | 7 |  | 7 |  | 7 | 7 |  | 65:7 | 66:7 |  | 7 | 7 |  | "
         "67:7 |  | 67:7 | 67:7",
         "67:7 closing"},
    Case{"but not one up before the first of them: the slot read that while it held the call",
         given_up_amid_clearings({"67>PROC 87"}, {"68>PROC 87"}, 40, {"<REL 07 81"}),
         "7 | 7 | 7 |  | 7 |  | 64:7 | 7 | 7 |  | 7 | 7 |  | 7 |  | 65:7 | 66:7 |  | 7 | 7 |  | "
         "67:7 68:7 |  | 68:7",
         "67:7 disconnected, 68:7 released"},
    Case{"nor where the slot surely read each clearing before it gave up",
         given_up_amid_clearings({}, {"67>PROC 87", "67>ALERT 87"}, 400, {"<REL 07 81"}),
         "7 | 7 | 7 |  | 7 |  | 64:7 | 7 | 7 |  | 7 |  | 7 | 7 |  | 65:7 | 66:7 |  | 7 | 7 |  | "
         "67:7 |  | dropped",
         "67:7 disconnected"},
    Case{"an 81 no question awaits goes to a DISCONNECT the table took as read while the slot "
         "held the call: the slot ended it sooner, with a clearing it read after it gave up",
         {"<SETUP 07", "64>PROC 87", "65>PROC 87", "66>PROC 87", "67>PROC 87", "@100",
          "64>DISC 87 17", "65>DISC 87 17", "@30", "<REL 07 16", "@10", "64>RC 87",
          "66>DISC 87 17", "@160", "<DISC 07 16", "@10", "67>REL 87 16", "@540", "<REL 07 16",
          "65>RC 87", "<REL 07 81", "<RC 07 81"},
         "7 | 7 | 7 | 7 |  | 7 | 7 |  | 64:7 |  | 7 | 7 |  | 67:7 |  | 7 |  | 65:7 | 7 | 66:7 | "
         "67:7",
         "66:7 released, 67:7 closing"},
    Case{"so does a response up once the give-up came, though a clearing completes after it: the "
         "one the slot may have read after it gave up ended its call first",
         {"<SETUP 07", "64>PROC 87", "65>PROC 87", "66>PROC 87", "67>PROC 87", "@100",
          "64>DISC 87 21", "65>DISC 87 21", "@100", "<REL 07 16", "<REL 07 16", "@10", "64>RC 87",
          "@35", "<DISC 07 16", "@10", "66>ALERT 87", "67>REL 87 16", "65>RC 87", "@140",
          "<RC 07 81", "<RC 07 81"},
         "7 | 7 | 7 | 7 |  | 7 | 7 |  | 64:7 | 65:7 |  | 7 |  | 66:7 67:7 |  | 7 | 7 | 7 |  | "
         "66:7 | 67:7",
         "66:7 closing, 67:7 closing"},
    Case{"a rejection up so gets its 81 too, and leaves the table",
         given_up_amid_clearings({}, {"67>PROC 87", "67>DISC 87 21"}, 40,
                                 {"<REL 07 81", "<REL 07 81", "67>RC 87", "~67"}),
         "7 | 7 | 7 |  | 7 |  | 64:7 | 7 | 7 |  | 7 |  | 7 | 7 |  | 65:7 | 66:7 |  | 7 | 7 |  | "
         "dropped |  | 67:7 | 67:7 | 7 | ",
         ""}
));

INSTANTIATE_TEST_SUITE_P(Repeats, CallTableRoutes, testing::Values(
    Case{"the slot's repeat of a RELEASE reaches those that have not answered the first",
         ringing({"<REL 07 16", "64>RC 87", "@4000", "<REL 07 16", "~65"}),
         "7 | 7 | 7 | 64:7 65:7 66:7 | 7 |  | 65:7 66:7 | ",
         "66:7 closing"},
    Case{"the repeat that crosses the answer to its first reaches none of the call's holders",
         ringing({"64>DISC 87 21", "65>DISC 87 21", "<REL 07 16", "<REL 07 16", "64>RC 87",
                  "@4000", "65>RC 87", "<REL 07 16", "~64", "~65"}),
         "7 | 7 | 7 | 7 | 7 | 64:7 | 65:7 | 7 |  | 7 | dropped |  | ", "66:7 ringing"},
    Case{"a RELEASE sooner than a T308 after one unanswered answers a DISCONNECT since",
         {"64>ALERT 87", "65>ALERT 87", "65>DISC 87 21", "<REL 07 16", "@3400", "64>DISC 87 16",
          "<REL 07 16"},
         "7 | 7 | 7 | 65:7 |  | 7 | 64:7", "64:7 released, 65:7 released"},
    Case{"of a responder's answers to a RELEASE 26 and its repeat, the first alone goes up",
         ringing({"66>CONN 87", "<REL 07 26", "<REL 07 26", "~64", "@4000", "<REL 07 26",
                  "64>RC 87 26", "64>RC 87 81", "65>RC 87", "~64"}),
         "7 | 7 | 7 | 7 | 64:7 | 65:7 |  |  | 64:7 | 7 |  | 7 | ", "66:7 chosen"},
    Case{"a RELEASE too soon after the first is no repeat of it",
         ringing({"<REL 07 16", "<REL 07 16"}),
         "7 | 7 | 7 | 64:7 65:7 66:7 | dropped",
         "64:7 released, 65:7 released, 66:7 released"},
    Case{"the repeat gives the call up whatever the terminal answers",
         {"65>SETUP 01", "<PROC 81", "<REL 81 16", "<REL 81 16", "65>RC 01", "~65"},
         "1 | 65:1 | 65:1 | 65:1 | 1 | ", ""},
    Case{"what the slot still says of a terminal's call it gave up goes where its repeat went",
         {"65>SETUP 01", "<PROC 81", "<REL 81 16", "<REL 81 16", "<REL 81 16", "~65"},
         "1 | 65:1 | 65:1 | 65:1 | 65:1 | ", ""},
    Case{"a DISCONNECT that crossed the slot's RELEASE leaves its repeat the last word",
         {"65>SETUP 01", "<CONN 81", "<REL 81 16", "65>DISC 01 16", "@4000", "<REL 81 16",
          "~65"},
         "1 | 65:1 | 65:1 | 1 |  | 65:1 | ", ""},
    Case{"the slot's repeat of a RELEASE its link handed back gives the call up",
         {"65>SETUP 01", "<CONN 81", "~65", "65>DISC 01 16", "<REL 81 16", "-65", "@4000",
          "<REL 81 102"},
         "1 | 65:1 |  | 1 | 65:1 | kept |  | ", "65:1 left"},
    Case{"a terminal away keeps only the RELEASE of a call the slot gave up",
         {"65>SETUP 01", "<CONN 81", "~65", "-65", "<DISC 81 16", "<REL 81 16", "<REL 81 16",
          "+65"},
         "1 | 65:1 |  |  | kept | kept |  | 65:1 REL 16", "65:1 closing"},
    Case{"a repeat the slot counts as another's goes to the responder that has not answered",
         ringing({"66>CONN 87", "<REL 07 26", "<REL 07 26", "64>RC 87", "66>DISC 87 16",
                  "<REL 07 16", "66>RC 87", "@4000", "<REL 07 16"}),
         "7 | 7 | 7 | 7 | 64:7 | 65:7 | 7 | 7 | 66:7 | 7 |  | 65:7", "65:7 closing"},
    Case{"so it does once the terminal whose answer the slot counted for it is gone",
         ringing({"66>CONN 87", "<REL 07 26", "<REL 07 26", "64>RC 87", "66>DISC 87 16",
                  "<REL 07 16", "66>RC 87", "*66", "@4000", "<REL 07 16"}),
         "7 | 7 | 7 | 7 | 64:7 | 65:7 | 7 | 7 | 66:7 | 7 |  |  | 65:7", "65:7 closing"},
    Case{"the slot's T308 repeat of a RELEASE 26 never reaches the terminal whose answer it took",
         ringing({"66>CONN 87", "<ACK 07", "<REL 07 26", "<REL 07 26", "65>RC 87", "<DISC 07 16",
                  "@4000", "<REL 07 26", "66>REL 87 16", "<RC 07", "64>RC 87"}),
         "7 | 7 | 7 | 7 | 66:7 | 64:7 | 65:7 | 7 | 66:7 |  | 64:7 | 7 | 66:7 | 7",
         "64:7 closing, 66:7 closing"},
    Case{"the repeat of a message kept is kept once, whichever value it carries",
         {"64>SETUP 01", "65>SETUP 01", "<CONN 82", "~65", "<DISC 82 16", "-65", "<DISC 82 16"},
         "1 | 2 | 65:1 |  | 65:1 | kept | ", "64:1 open, 65:1(2) disconnected kept 1"},
    Case{"a RELEASE and its repeat a link hands back once the call is over are kept once",
         {"65>SETUP 01", "<CONN 81", "~65", "<REL 81 16", "@4000", "<REL 81 102", "-65", "+65"},
         "1 | 65:1 |  | 65:1 |  | 65:1 | kept | 65:1 REL 16", "65:1 closing"},
    Case{"the slot's own clearing and its answer to the DISCONNECT that crossed it both reach "
         "the phone",
         {"<SETUP 07", "64>ALERT 87", "64>CONN 87", "<ACK 07", "@1000", "64>DISC 87 16", "@585",
          "<REL 07 41", "<REL 07 16"},
         "7 | 7 | 64:7 |  | 7 |  | 64:7 | 64:7", "64:7 closing"},
    Case{"so they do though the phone answered the first meanwhile",
         {"<SETUP 07", "64>ALERT 87", "64>CONN 87", "<ACK 07", "@1000", "64>DISC 87 16", "@585",
          "<REL 07 41", "64>RC 87", "@200", "<REL 07 16"},
         "7 | 7 | 64:7 |  | 7 |  | 64:7 | 7 |  | 64:7", "64:7 closing"}
));

// The slot's T308 repeat of a RELEASE comes a T308 after the first left it: as soon, from when
// the first came, as that one showed itself late, however quickly the slot answers since.
INSTANTIATE_TEST_SUITE_P(RepeatTimes, CallTableRoutes, testing::Values(
    Case{"a RELEASE with the clearing of the call is the repeat that crossed an answer up after "
         "it could leave, never the clearing's",
         {"<SETUP 07", "64>ALERT 87", "65>ALERT 87", "65>DISC 87 21", "@10", "<REL 07 16",
          "64>CONN 87", "<ACK 07", "@4100", "65>RC 87", "@125", "<DISC 07 16", "<REL 07 16"},
         "7 | 7 | 7 |  | 65:7 | 7 | 64:7 |  | 7 |  | 64:7 | dropped", "64:7 disconnected"},
    Case{"so it is though an answer to another RELEASE came a second after the one it crossed, "
         "when the table forgets the answers the slot has surely heard",
         {"<SETUP 07", "64>ALERT 87", "65>ALERT 87", "66>ALERT 87", "65>DISC 87 21", "@10",
          "<REL 07 16", "64>CONN 87", "<ACK 07", "<REL 07 26", "@4100", "65>RC 87", "@1100",
          "66>RC 87", "@125", "<DISC 07 16", "<REL 07 16"},
         "7 | 7 | 7 | 7 |  | 65:7 | 7 | 64:7 | 66:7 |  | 7 |  | 7 |  | 64:7 | dropped",
         "64:7 disconnected"},
    Case{"so it is till a T308 and the slack from the first",
         {"<SETUP 07", "64>ALERT 87", "65>ALERT 87", "65>DISC 87 21", "@10", "<REL 07 16",
          "64>CONN 87", "<ACK 07", "@4100", "65>RC 87", "@125", "<DISC 07 16", "@1774",
          "<REL 07 16"},
         "7 | 7 | 7 |  | 65:7 | 7 | 64:7 |  | 7 |  | 64:7 |  | dropped", "64:7 disconnected"},
    Case{"but one up before the repeat could leave the slot heard first: the RELEASE is the "
         "clearing's",
         {"<SETUP 07", "64>ALERT 87", "65>ALERT 87", "65>DISC 87 21", "@10", "<REL 07 16",
          "64>CONN 87", "<ACK 07", "@3000", "65>RC 87", "@1125", "<DISC 07 16", "<REL 07 16"},
         "7 | 7 | 7 |  | 65:7 | 7 | 64:7 |  | 7 |  | 64:7 | 64:7", "64:7 released"},
    Case{"the repeat of a late RELEASE reaches its terminal after quick answers on another call",
         quick_rounds({"64>ALERT 87", "65>ALERT 87", "65>DISC 87 21", "@900", "<REL 07 16",
                       "64>CONN 87", "<ACK 07"},
                      {"@3060", "<REL 07 16"}),
         "7 | 7 | 7 |  | 65:7 | 7 | 64:7 | 1 | 66:1 | 1 |  | 66:1 | 1 |  | 66:1 | 1 |  | 66:1 | 1 |  | "
         "66:1 | 1 |  | 66:1 | 1 |  | 66:1 | 1 |  | 66:1 | 1 |  | 66:1 |  | 65:7",
         "64:7 chosen, 66:1 open, 65:7 closing"},
    Case{"so it does of an offer whose RELEASEs the slot counts",
         quick_rounds({"<SETUP 07", "64>ALERT 87", "65>ALERT 87", "65>DISC 87 21", "@900",
                       "<REL 07 16", "64>CONN 87", "<ACK 07"},
                      {"@3060", "<REL 07 16"}),
         "7 | 7 | 7 |  | 65:7 | 7 | 64:7 | 1 | 66:1 | 1 |  | 66:1 | 1 |  | 66:1 | 1 |  | 66:1 | 1 |  | "
         "66:1 | 1 |  | 66:1 | 1 |  | 66:1 | 1 |  | 66:1 | 1 |  | 66:1 |  | 65:7",
         "64:7 chosen, 66:1 open, 65:7 closing"},
    Case{"a repeat that can have crossed the answer to the late RELEASE reaches nobody",
         quick_rounds({"64>ALERT 87", "65>ALERT 87", "65>DISC 87 21", "@900", "<REL 07 16",
                       "64>CONN 87", "<ACK 07"},
                      {"@3060", "65>RC 87", "<REL 07 16"}),
         "7 | 7 | 7 |  | 65:7 | 7 | 64:7 | 1 | 66:1 | 1 |  | 66:1 | 1 |  | 66:1 | 1 |  | 66:1 | 1 |  | "
         "66:1 | 1 |  | 66:1 | 1 |  | 66:1 | 1 |  | 66:1 | 1 |  | 66:1 |  | 7 | dropped",
         "64:7 chosen, 66:1 open"},
    Case{"so does one long after an answer up just as the repeat could leave",
         quick_rounds({"<SETUP 07", "64>ALERT 87", "65>ALERT 87", "65>DISC 87 21", "@900",
                       "<REL 07 16", "64>CONN 87", "<ACK 07"},
                      {"@3020", "65>RC 87", "@1000", "<REL 07 16"}),
         "7 | 7 | 7 |  | 65:7 | 7 | 64:7 | 1 | 66:1 | 1 |  | 66:1 | 1 |  | 66:1 | 1 |  | 66:1 | 1 |  | "
         "66:1 | 1 |  | 66:1 | 1 |  | 66:1 | 1 |  | 66:1 | 1 |  | 66:1 |  | 7 |  | dropped",
         "64:7 chosen, 66:1 open"},
    Case{"so does one a little after the answer, as late as the first RELEASE was",
         quick_rounds({"<SETUP 07", "64>ALERT 87", "65>ALERT 87", "65>DISC 87 21", "@900",
                       "<REL 07 16", "64>CONN 87", "<ACK 07"},
                      {"@3010", "65>RC 87", "@50", "<REL 07 16"}),
         "7 | 7 | 7 |  | 65:7 | 7 | 64:7 | 1 | 66:1 | 1 |  | 66:1 | 1 |  | 66:1 | 1 |  | 66:1 | 1 |  | "
         "66:1 | 1 |  | 66:1 | 1 |  | 66:1 | 1 |  | 66:1 | 1 |  | 66:1 |  | 7 |  | dropped",
         "64:7 chosen, 66:1 open"},
    Case{"a RELEASE too soon after the late one to be its repeat clears the call",
         quick_rounds({"<SETUP 07", "64>ALERT 87", "65>ALERT 87", "65>DISC 87 21", "@900",
                       "<REL 07 16", "64>CONN 87", "<ACK 07"},
                      {"@2900", "<REL 07 16"}),
         "7 | 7 | 7 |  | 65:7 | 7 | 64:7 | 1 | 66:1 | 1 |  | 66:1 | 1 |  | 66:1 | 1 |  | 66:1 | 1 |  | "
         "66:1 | 1 |  | 66:1 | 1 |  | 66:1 | 1 |  | 66:1 | 1 |  | 66:1 |  | 64:7",
         "64:7 released, 65:7 released, 66:1 open"},
    Case{"a RELEASE sooner than a T308 after a late one answers a DISCONNECT since",
         {"<SETUP 07", "64>ALERT 87", "65>ALERT 87", "65>DISC 87 21", "@900", "<REL 07 16",
          "@3500", "64>DISC 87 16", "@100", "<REL 07 16"},
         "7 | 7 | 7 |  | 65:7 |  | 7 |  | 64:7", "64:7 released, 65:7 released"},
    Case{"the repeat of a RELEASE 1.4 s late never clears the call of the phone that answered",
         answered_after_late_release(1400, 2700),
         "7 | 7 | 7 |  | 65:7 | 7 | 64:7 |  | 65:7", "64:7 chosen, 65:7 closing"},
    Case{"nor that of one 2 s late, just after its earliest repeat",
         answered_after_late_release(2000, 2010),
         "7 | 7 | 7 |  | 65:7 | 7 | 64:7 |  | 65:7", "64:7 chosen, 65:7 closing"},
    Case{"nor that of one 3.5 s late",
         answered_after_late_release(3500, 510),
         "7 | 7 | 7 |  | 65:7 | 7 | 64:7 |  | 65:7", "64:7 chosen, 65:7 closing"},
    Case{"a RELEASE sooner than any repeat of one 2 s late clears the call",
         answered_after_late_release(2000, 1990),
         "7 | 7 | 7 |  | 65:7 | 7 | 64:7 |  | 64:7", "64:7 released, 65:7 released"},
    Case{"a RELEASE is never later than the question it answers: after a slow reply, the next "
         "RELEASE of a quick one clears another phone",
         {"66>SETUP 01", "<PROC 81", "66>ENQ 01", "@2500", "<STATUS 81 3", "<SETUP 07",
          "64>ALERT 87", "@200", "<DISC 07 16", "@5", "65>PROC 87", "67>PROC 87", "@20",
          "<REL 07 16", "@1600", "<REL 07 16"},
         "1 | 66:1 | 1 |  | 66:1 |  | 7 |  | 64:7 |  | 7 | 7 |  | 65:7 |  | 67:7", "66:1 open, 64:7 disconnected, 65:7 released, 67:7 released"},
    Case{"and one sooner than its repeat answers the answered phone's DISCONNECT",
         {"66>SETUP 01", "<PROC 81", "66>ENQ 01", "@2500", "<STATUS 81 3", "<SETUP 07",
          "64>ALERT 87", "65>ALERT 87", "65>DISC 87 21", "@20", "<REL 07 16", "64>CONN 87",
          "@20", "<ACK 07", "@1500", "64>DISC 87 16", "@20", "<REL 07 16"},
         "1 | 66:1 | 1 |  | 66:1 |  | 7 | 7 | 7 |  | 65:7 | 7 |  | 64:7 |  | 7 |  | 64:7",
         "66:1 open, 64:7 released, 65:7 released"},
    Case{"a RELEASE that came down with a later one is no later than its own question: a RELEASE "
         "sooner than its repeat is the slot's clearing of the others",
         {"<SETUP 07", "64>ALERT 87", "65>ALERT 87", "66>ALERT 87", "67>ALERT 87",
          "65>DISC 87 21", "@1400", "66>DISC 87 21", "@200", "<REL 07 16", "<REL 07 16", "@2500",
          "<REL 07 16", "<REL 07 16"},
         "7 | 7 | 7 | 7 | 7 |  | 7 |  | 65:7 | 66:7 |  | 65:7 | 64:7 67:7",
         "64:7 released, 66:7 released, 67:7 released, 65:7 closing"},
    Case{"answers 1.6 s late together, and their repeats, stop no phone the offer goes on with",
         {"<SETUP 07", "@10", "64>PROC 87", "65>PROC 87", "66>PROC 87", "67>PROC 87",
          "68>PROC 87", "69>PROC 87", "70>PROC 87", "71>PROC 87", "@5", "64>ALERT 87",
          "65>ALERT 87", "66>ALERT 87", "67>ALERT 87", "68>ALERT 87", "69>ALERT 87", "70>ALERT 87",
          "71>ALERT 87", "@935", "65>DISC 87 21", "68>DISC 87 21", "69>DISC 87 21", "@385",
          "66>CONN 87", "@910", "-64", "-65", "-66", "-67", "-68", "-69", "-70", "-71", "@305",
          "<REL 07 16", "<REL 07 16", "<REL 07 16", "<ACK 07", "<REL 07 26", "<REL 07 26",
          "<REL 07 26", "@50", "<REL 07 26", "@3235", "<REL 07 16", "<REL 07 16", "<REL 07 16",
          "@275", "<REL 07 26", "<REL 07 26", "<REL 07 26", "<REL 07 26", "@570", "+64", "+65",
          "+66", "+67", "+68", "+69", "+70", "+71"},
         "7 | 7 | 7 | 7 | 7 | 7 | 7 | 7 |  | 7 | 7 | 7 | 7 | 7 | 7 | 7 | 7 |  | 7 | 7 | 7 |  | 7 | "
         " |  |  |  |  |  |  |  |  |  | kept | kept | kept | kept | kept | kept | kept |  | kept | "
         " |  |  |  |  | dropped | dropped | dropped | dropped |  | 64:7 REL 26 | 65:7 REL 16 | "
         "66:7 ACK | 67:7 REL 26 | 68:7 REL 16 | 69:7 REL 16 | 70:7 REL 26 | 71:7 REL 26",
         "64:7 excluded, 66:7 chosen, 67:7 excluded, 70:7 excluded, 71:7 excluded, 65:7 closing, "
         "68:7 closing, 69:7 closing"},
    Case{"one that may be the repeat of a late RELEASE goes before the answer to a DISCONNECT of "
         "the phone that answered",
         {"<SETUP 07", "64>ALERT 87", "65>ALERT 87", "65>DISC 87 21", "@265", "<REL 07 16",
          "64>CONN 87", "<ACK 07", "@3800", "64>DISC 87 16", "@100", "<REL 07 16", "@50",
          "<REL 07 16"},
         "7 | 7 | 7 |  | 65:7 | 7 | 64:7 |  | 7 |  | 65:7 |  | 64:7",
         "64:7 released, 65:7 closing"},
    Case{"the slot repeats a RELEASE once: a RELEASE a T308 after the repeat answers the phone in "
         "the call",
         {"<SETUP 07", "64>ALERT 87", "65>ALERT 87", "65>DISC 87 21", "64>CONN 87", "@800",
          "<REL 07 16", "<ACK 07", "@4000", "<REL 07 16", "@4000", "64>STATUS 87 11",
          "<REL 07 16"},
         "7 | 7 | 7 | 7 |  | 65:7 | 64:7 |  | 65:7 |  | 7 | 64:7",
         "64:7 released asked, 65:7 closing"},
    Case{"a RELEASE 26 the slot adds for a phone it released leaves the repeat of the first to "
         "that phone, never to the one in the call",
         {"<SETUP 07", "64>PROC 87", "65>PROC 87", "64>ALERT 87", "65>STATUS 87 7", "@1020",
          "65>DISC 87 21", "<REL 07 16", "@85", "64>CONN 87", "<ACK 07", "<REL 07 26", "~65",
          "@3915", "<REL 07 16"},
         "7 | 7 | 7 | 7 |  | 7 | 65:7 |  | 7 | 64:7 | 65:7 |  |  | 65:7",
         "64:7 chosen, 65:7 closing"},
    Case{"where the phone answered the first, the repeat of the RELEASE 26 stops no phone",
         {"<SETUP 07", "64>PROC 87", "65>PROC 87", "64>ALERT 87", "65>STATUS 87 7", "@1020",
          "65>DISC 87 21", "<REL 07 16", "@85", "64>CONN 87", "<ACK 07", "<REL 07 26",
          "65>RC 87", "65>RC 87 81", "~65", "@4000", "<REL 07 26", "64>DISC 87 16", "<REL 07 16"},
         "7 | 7 | 7 | 7 |  | 7 | 65:7 |  | 7 | 64:7 | 65:7 | 7 |  |  |  | dropped | 7 | 64:7",
         "64:7 released"},
    Case{"so it does where both terminals were away and the repeat kept",
         {"<SETUP 07", "64>ALERT 87", "65>ALERT 87", "65>DISC 87 21", "64>CONN 87", "-64", "-65",
          "@800", "<REL 07 16", "<ACK 07", "@4000", "<REL 07 16", "@4000", "+64",
          "64>STATUS 87 11", "<REL 07 16"},
         "7 | 7 | 7 | 7 |  |  |  | kept | kept |  |  |  | 64:7 ACK | 7 | 64:7",
         "64:7 released asked, 65:7 left"}
));

// Once the slot's call is over, nothing times a responder but the table: one that does not
// answer is released a little after the slot's own T305 and T308 would have, and its answer to
// the table's RELEASE stays here. So is a responder not chosen the slot does not release.
INSTANTIATE_TEST_SUITE_P(Timed, CallTableRoutes, testing::Values(
    Case{"a responder not chosen that the slot does not release is released after T308",
         ringing({"64>CONN 87", "<ACK 07", "<REL 07 26", "65>RC 87", "@6000", "66>RC 87", "~66"}),
         "7 | 7 | 7 | 7 | 64:7 | 65:7 | 7 | 66:7 REL 26 |  | ", "64:7 chosen"},
    Case{"so is one that responded only after the answer",
         {"64>ALERT 87", "64>CONN 87", "<ACK 07", "65>ALERT 87", "@6000", "65>RC 87", "~64",
          "~65"},
         "7 | 7 | 64:7 | 7 | 65:7 REL 26 |  |  | ", "64:7 chosen"},
    Case{"a responder whose RELEASE is lost is released after T305, then once more",
         ringing({"<DISC 07 16", "64>REL 87 16", "<RC 07", "65>REL 87 16", "<RC 07 81",
                  "~64", "~65", "@31000", "@1000", "@5000", "@1000", "~66"}),
         "7 | 7 | 7 | 64:7 65:7 66:7 | 7 | 64:7 | 7 | 65:7 |  |  |  | 66:7 REL 16 |  | "
         "66:7 REL 16 | ",
         ""},
    Case{"so is one first heard of as the slot clears, which the slot never answers",
         {"64>ALERT 87", "<DISC 07 16", "65>ALERT 87", "@32000"},
         "7 | 64:7 | 7 | 64:7 REL 16 65:7 REL 102", "64:7 released, 65:7 released"},
    Case{"the slot's own T305 goes first while it holds the call",
         ringing({"<DISC 07 16", "64>REL 87 16", "<RC 07", "~64", "@30000", "<REL 07 102",
                  "@4000", "<REL 07 102", "~65", "~66"}),
         "7 | 7 | 7 | 64:7 65:7 66:7 | 7 | 64:7 |  |  | 65:7 66:7 |  | 65:7 66:7 |  | ", ""},
    Case{"a responder the slot released is released once more after T308",
         ringing({"64>CONN 87", "<REL 07 26", "<REL 07 26", "65>RC 87", "@5000", "@1000",
                  "~66"}),
         "7 | 7 | 7 | 7 | 65:7 | 66:7 | 7 |  | 66:7 REL 26 | ", "64:7 chosen"},
    Case{"a responder away keeps only the table's RELEASE",
         ringing({"-66", "<DISC 07 16", "64>REL 87 16", "<RC 07", "65>REL 87 16", "<RC 07 81",
                  "~64", "~65", "@32000", "@6000", "+66", "~66"}),
         "7 | 7 | 7 |  | 64:7 65:7 kept | 7 | 64:7 | 7 | 65:7 |  |  | kept |  | 66:7 REL 16 | ",
         ""},
    Case{"an answer stops nothing but the part it ends",
         ringing({"<DISC 07 16", "64>DISC 87 16", "@32000", "64>RC 87", "@6000"}),
         "7 | 7 | 7 | 64:7 65:7 66:7 | 7 | 64:7 REL 16 65:7 REL 16 66:7 REL 16 |  | "
         "65:7 REL 16 66:7 REL 16", "65:7 closing, 66:7 closing"}
));

INSTANTIATE_TEST_SUITE_P(Leaving, CallTableRoutes, testing::Values(
    Case{"a call leaves once the terminal has its last message, which a link ending hands back",
         {"65>SETUP 01", "<PROC 81", "~65", "65>REL 01 16", "<RC 81", "-65", "+65", "~65"},
         "1 | 65:1 |  | 1 | 65:1 | kept | 65:1 RC | ", ""},
    Case{"a RELEASE its link did not deliver is the responder's still",
         ringing({"-65", "64>CONN 87", "<REL 07 26", "<REL 07 26", "+65", "-65", "65>STATUS 87 7",
                  "65>RC 87"}),
         "7 | 7 | 7 |  | 7 | 66:7 | kept | 65:7 REL 26 | kept | 7 65:7 REL 26 | 7",
         "64:7 chosen, 66:7 excluded, 65:7 closing"},
    Case{"a ringing responder whose RELEASE comes back after another answered has its RELEASE 26 due",
         {"64>ALERT 87", "65>ALERT 87", "<REL 07 26", "65>CONN 87", "-64", "<ACK 07", "64>CONN 87"},
         "7 | 7 | 64:7 | 7 | kept | 65:7 | 7 64:7 REL 26",
         "64:7 excluded, 65:7 chosen"},
    Case{"the last responder on the bus done, those away stay for the slot's clearing",
         ringing({"-66", "<DISC 07 16", "64>REL 87 16", "<RC 07", "65>REL 87 16", "<RC 07", "~64",
                  "~65", "+66", "66>REL 87 16", "<RC 07", "~66"}),
         "7 | 7 | 7 |  | 64:7 65:7 kept | 7 | 64:7 | 7 | 65:7 |  |  | 66:7 DISC 16 | 7 | 66:7 | ",
         "64:7 closing, 65:7 closing, 66:7 closing"},
    Case{"the value of a call stays the slot's until its terminal has the last message",
         {"65>SETUP 01", "<CONN 81", "~65", "65>REL 01 16", "<RC 81", "64>SETUP 01", "~65",
          "66>SETUP 01"},
         "1 | 65:1 |  | 1 | 65:1 | 2 |  | 1", "64:1(2) open, 66:1 open"},
    Case{"a responder whose link ends with the last RELEASE 26 keeps it",
         ringing({"64>CONN 87", "<REL 07 26", "<REL 07 26", "66>RC 87", "64>DISC 87 16",
                  "<REL 07 16", "64>RC 87", "-65", "@6000", "+65"}),
         "7 | 7 | 7 | 7 | 65:7 | 66:7 | 7 | 7 | 64:7 | 7 | kept |  | 65:7 REL 26",
         "65:7 closing"},
    Case{"a responder away that nothing cleared yet stays for the slot's clearing",
         ringing({"-66", "64>DISC 87 21", "<REL 07 21", "64>RC 87", "65>DISC 87 21", "<REL 07 21",
                  "65>RC 87", "<DISC 07 16", "+66", "66>REL 87 16", "<RC 07"}),
         "7 | 7 | 7 |  | 7 | 64:7 | 7 | 7 | 65:7 | 7 | kept | 66:7 DISC 16 | 7 | 66:7",
         "66:7 closing"},
    Case{"the terminal that answered, away when the slot clears, answers the slot on its return",
         ringing({"64>CONN 87", "-64", "<ACK 07", "<DISC 07 16", "<REL 07 26", "<REL 07 26",
                  "65>RC 87", "66>RC 87", "+64", "64>REL 87 16", "<RC 07"}),
         "7 | 7 | 7 | 7 |  | kept | kept | 65:7 | 66:7 | 7 | 7 | 64:7 ACK 64:7 DISC 16 | 7 | 64:7",
         "64:7 closing"},
    Case{"what waits for two terminals away reaches each on its return",
         {"64>SETUP 01", "65>SETUP 02", "<CONN 81", "<CONN 82", "~64", "~65", "-64", "-65",
          "<DISC 81 16", "<DISC 82 16", "+64", "+65"},
         "1 | 2 | 64:1 | 65:2 |  |  |  |  | kept | kept | 64:1 DISC 16 | 65:2 DISC 16",
         "64:1 disconnected, 65:2 disconnected"},
    Case{"what waits for a buffer goes in turn once one is back",
         {"64>SETUP 01", "65>SETUP 01", "!", "<PROC 82", "<ALERT 82", "!"},
         "1 | 2 |  | kept | kept | 65:1 PROC 65:1 ALERT", "64:1 open, 65:1(2) open"},
    Case{"what waited for a buffer is bounded once its terminal went away",
         {"64>SETUP 01", "65>SETUP 01", "<CONN 82", "~65", "!", "<INFO 82 1", "<INFO 82 2",
          "<INFO 82 3", "<INFO 82 4", "<INFO 82 5", "-65", "!"},
         "1 | 2 | 65:1 |  |  | kept | kept | kept | kept | kept |  | ",
         "64:1 open, 65:1(2) open kept 4"},
    Case{"a new offer with the value leaves a RELEASE kept for a terminal away",
         ringing({"64>CONN 87", "-65", "<REL 07 26", "<REL 07 26", "<SETUP 07", "+65", "~65", "~66",
                  "@6000"}),
         "7 | 7 | 7 | 7 |  | 66:7 | kept | bus 1 | 65:7 REL 26 |  |  | ", ""},
    Case{"what a terminal says of the old call after the slot offered the value anew is answered",
         ringing({"<DISC 07 16", "64>REL 87 16", "<RC 07", "<SETUP 07", "66>REL 87 16", "64>RC 87",
                  "65>ALERT 87", "65>REL 87 16", "~64", "~65", "~66", "@6000"}),
         "7 | 7 | 7 | 64:7 65:7 66:7 | 7 | 64:7 | bus 1 | 66:7 RC |  | 65:7 RC 81 | 65:7 RC |  | "
         " |  | ",
         ""},
    Case{"a terminal away when the slot offers the value anew gets a RELEASE on its return",
         ringing({"-65", "<DISC 07 16", "64>REL 87 16", "<RC 07", "<SETUP 07", "+65", "65>RC 87",
                  "~64", "~65", "~66", "@6000"}),
         "7 | 7 | 7 |  | 64:7 66:7 kept | 7 | 64:7 | bus 1 | 65:7 REL 16 |  |  |  |  | ", ""},
    Case{"a terminal back gets the old call's RELEASE, and answers the new offer on its own value",
         ringing({"-65", "<DISC 07 16", "64>REL 87 16", "<RC 07", "<SETUP 07", "+65", "65>RC 87",
                  "65>ALERT 81", "~64", "~65", "~66", "@6000"}),
         "7 | 7 | 7 |  | 64:7 66:7 kept | 7 | 64:7 | bus 1 | 65:7 REL 16 |  | 7 |  |  |  | ",
         "65:1(7) ringing"},
    Case{"a terminal back that answers the old call is told it is gone",
         ringing({"-65", "<DISC 07 16", "64>REL 87 16", "<RC 07", "<SETUP 07", "+65", "65>CONN 87",
                  "65>RC 87", "~64", "~65", "~66", "@6000"}),
         "7 | 7 | 7 |  | 64:7 66:7 kept | 7 | 64:7 | bus 1 | 65:7 REL 16 | 65:7 RC 81 |  |  |  | "
         " | ",
         ""},
    Case{"a terminal back that rejects the old call is told it is gone",
         ringing({"<DISC 07 16", "64>REL 87 16", "<RC 07", "<SETUP 07", "-65", "+65",
                  "65>DISC 87 17", "65>REL 87 16", "~64", "~65", "~66", "@6000"}),
         "7 | 7 | 7 | 64:7 65:7 66:7 | 7 | 64:7 | bus 1 | kept | 65:7 DISC 16 | 65:7 RC 81 | "
         "65:7 RC |  |  |  | ",
         ""},
    Case{"a terminal that answers the old call after its clearing is told it is gone",
         ringing({"<DISC 07 16", "64>REL 87 16", "<RC 07", "<SETUP 07", "65>CONN 87",
                  "65>REL 87 16", "~64", "~65", "~66", "@6000"}),
         "7 | 7 | 7 | 64:7 65:7 66:7 | 7 | 64:7 | bus 1 | 65:7 RC 81 | 65:7 RC |  |  |  | ", ""},
    Case{"a DISCONNECT that crossed the old call's clearing is answered here",
         ringing({"<DISC 07 16", "64>REL 87 16", "<RC 07", "<SETUP 07", "~65", "65>DISC 87 17",
                  "65>REL 87 16", "~64", "~66", "@6000"}),
         "7 | 7 | 7 | 64:7 65:7 66:7 | 7 | 64:7 | bus 1 |  | 65:7 RC 81 | 65:7 RC |  |  | ", ""},
    Case{"a new offer leaves the RELEASE of a call given up while the terminal was away",
         ringing({"-65", "<REL 07 16", "@4000", "<REL 07 16", "<SETUP 07", "+65"}),
         "7 | 7 | 7 |  | 64:7 66:7 kept |  | 64:7 66:7 | bus 1 | 65:7 REL 16",
         "64:7 closing, 66:7 closing, 65:7 closing"}
));

// Two terminals away, the slot's two RELEASEs 26: one for each, whether a RELEASE was kept for
// one of them or handed back by its link.
INSTANTIATE_TEST_SUITE_P(Away, CallTableRoutes, testing::Values(
    Case{"a RELEASE 26 for each responder away",
         ringing({"-65", "-66", "64>CONN 87", "<REL 07 26", "<REL 07 26", "+65", "+66"}),
         "7 | 7 | 7 |  |  | 7 | kept | kept | 65:7 REL 26 | 66:7 REL 26",
         "64:7 chosen, 65:7 excluded, 66:7 excluded"},
    Case{"a responder whose RELEASE 26 its link handed back has had one",
         ringing({"64>CONN 87", "<REL 07 26", "-65", "-66", "<REL 07 26", "+65", "+66"}),
         "7 | 7 | 7 | 7 | 65:7 | kept |  | kept | 65:7 REL 26 | 66:7 REL 26",
         "64:7 chosen, 65:7 excluded, 66:7 excluded"}
));

INSTANTIATE_TEST_SUITE_P(Dropped, CallTableRoutes, testing::Values(
    Case{"a new terminal on the TEI of a responder: its part leaves at once",
         ringing({"64>CONN 87", "-65", "*65", "<REL 07 26", "<REL 07 26", "@4000",
                  "<REL 07 26"}),
         "7 | 7 | 7 | 7 |  |  | 66:7 | dropped |  | 66:7", "64:7 chosen, 66:7 closing"},
    Case{"a new terminal on the TEI of the terminal that answered: the call is cleared",
         ringing({"64>CONN 87", "<ACK 07", "*64", "<REL 07 16", "<REL 07 26", "<REL 07 26"}),
         "7 | 7 | 7 | 7 | 64:7 | slot:7 DISC 27 | slot:7 RC | 65:7 | 66:7",
         "65:7 excluded, 66:7 excluded"},
    Case{"a new terminal on the TEI of the terminal that answered a call the slot no longer holds",
         {"64>ALERT 87", "64>CONN 87", "<ACK 07", "*64", "<REL 07 81"},
         "7 | 7 | 64:7 | slot:7 DISC 27 | slot:7 RC", ""},
    Case{"a new terminal on the TEI of a call: the slot's value stays the call's until it ends",
         {"65>SETUP 01", "<CONN 81", "-65", "*65", "64>SETUP 01", "<REL 81 16", "<REL 81 16"},
         "1 | 65:1 | kept | slot:1 DISC 27 | 2 | slot:1 RC | dropped", "64:1(2) open"},
    Case{"a new terminal on the TEI of a call the slot released: the release is completed",
         {"65>SETUP 01", "<CONN 81", "~65", "-65", "<REL 81 16", "*65", "<REL 81 16"},
         "1 | 65:1 |  |  | kept | slot:1 RC | dropped", ""},
    Case{"a SETUP again on a call the terminal never left is the terminal's own repeat",
         {"65>SETUP 01", "<CONN 81", "~65", "65>SETUP 01", "65>ACK 01"},
         "1 | 65:1 |  | 1 | 1", "65:1 open"},
    Case{"a new call on the reference of a call given up while the terminal was away",
         {"65>SETUP 01", "<CONN 81", "~65", "-65", "<REL 81 16", "<REL 81 16", "65>SETUP 01",
          "<PROC 82"},
         "1 | 65:1 |  |  | kept |  | 2 | 65:1", "65:1(2) open"},
    Case{"a SETUP on the reference of a call with messages kept is a new call",
         {"65>SETUP 01", "<CONN 81", "~65", "-65", "<INFO 81 1", "65>SETUP 01", "<REL 81 16"},
         "1 | 65:1 |  |  | kept | 2 slot:1 DISC 27 | slot:1 RC", "65:1(2) open"},
    Case{"a SETUP on the reference of a call the slot is clearing is a new call",
         {"65>SETUP 01", "<CONN 81", "~65", "-65", "<DISC 81 16", "65>SETUP 01", "<REL 81 16"},
         "1 | 65:1 |  |  | kept | 2 slot:1 REL 27 | slot:1 RC", "65:1(2) open, -:1 closing"},
    Case{"a terminal's new call takes no value the slot holds until its last T308 has run",
         {"65>SETUP 01", "<CONN 81", "~65", "<REL 81 16", "@4000", "<REL 81 16", "~65",
          "64>SETUP 01", "@6000", "66>SETUP 01"},
         "1 | 65:1 |  | 65:1 |  | 65:1 |  | 2 |  | 1", "64:1(2) open, 66:1 open"},
    Case{"a SETUP sent again before the slot's answer is the same call",
         {"65>SETUP 01", "65>SETUP 01", "<PROC 81"}, "1 | 1 | 65:1", "65:1 open"}
));

INSTANTIATE_TEST_SUITE_P(Strangers, CallTableRoutes, testing::Values(
    Case{"a terminal that holds no part in a call another answered is answered by the table",
         ringing({"64>CONN 87", "67>STATUS 87 10", "67>ENQ 87", "67>DISC 87 16", "67>REL 87 16",
                  "67>STATUS 87 0", "67>ALERT 87", "67>RC 87"}),
         "7 | 7 | 7 | 7 | 67:7 RC 101 | 67:7 STATUS 0 | 67:7 RC 81 | 67:7 RC 81 |  | 7 | 7",
         "64:7 chosen, 65:7 not chosen, 66:7 not chosen, 67:7 closing"},
    Case{"a terminal that holds no part in an offered call clears it with the table alone",
         {"64>ALERT 87", "65>ALERT 87", "66>REL 87 16"}, "7 | 7 | 66:7 RC 81",
         "64:7 ringing, 65:7 ringing"},
    Case{"the slot's answer to one terminal's message reaches it alone",
         ringing({"64>CONN 87", "65>STATUS 87 7", "<RC 07 101", "66>ENQ 87", "<STATUS 07 7"}),
         "7 | 7 | 7 | 7 | 7 | 65:7 | 7 | 66:7",
         "64:7 chosen, 66:7 not chosen, 65:7 closing"},
    Case{"a STATUS the slot does not answer waits no more once it speaks of the call",
         ringing({"64>CONN 87", "65>STATUS 87 7", "@1000", "<ACK 07", "<RC 07"}),
         "7 | 7 | 7 | 7 | 7 |  | 64:7 | 64:7",
         "65:7 not chosen, 66:7 not chosen, 64:7 closing"}
));

INSTANTIATE_TEST_SUITE_P(Ending, CallTableRoutes, testing::Values(
    Case{"a RELEASE 26 of a terminal's own call releases it as any other",
         {"65>SETUP 01", "<REL 81 26", "65>STATUS 01 19", "65>RC 01"}, "1 | 65:1 | 1 | 1",
         "65:1 closing"},
    Case{"the slot's objection to the STATUS of a part that ended reaches its terminal",
         ringing({"65>DISC 87 21", "<REL 07 16", "65>STATUS 87 19", "65>RC 87", "<RC 07 101"}),
         "7 | 7 | 7 | 7 | 65:7 | 7 | 7 | 65:7", "64:7 ringing, 66:7 ringing, 65:7 closing"},
    Case{"RELEASE COMPLETE of the slot's, once the terminal has it",
         {"65>SETUP 01", "<RC 81", "~65"}, "1 | 65:1 | ", ""},
    Case{"RELEASE COMPLETE of the terminal's, at once",
         {"65>SETUP 01", "<PROC 81", "<REL 81 16", "65>RC 01"}, "1 | 65:1 | 65:1 | 1",
         ""},
    Case{"RELEASE crossing, the slot's answer to the terminal's",
         {"65>SETUP 01", "<REL 81 16", "65>REL 01 16", "~65", "<RC 81", "~65"},
         "1 | 65:1 | 1 |  | 65:1 | ", ""},
    Case{"RELEASE crossing the terminal's, the slot's answer to it",
         {"65>SETUP 01", "<PROC 81", "65>REL 01 16", "<REL 81 16", "~65", "<RC 81", "~65"},
         "1 | 65:1 | 1 | 65:1 |  | 65:1 | ", ""},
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
// Once the slot holds the call no longer, each of its answers for a call it does not hold reaches
// the part whose message it answers, routed or ended, and a part it may have missed still ends.
INSTANTIATE_TEST_SUITE_P(Unheld, CallTableRoutes, testing::Values(
    Case{"a RELEASE COMPLETE 81 reaches the responder whose response came up after the clearing",
         {"64>ALERT 87", "<DISC 07 16", "64>REL 87 16", "<RC 07", "65>PROC 87", "<RC 07 81",
          "~64", "~65", "@1000", "~65"},
         "7 | 64:7 | 7 | 64:7 | 7 | 65:7 |  |  |  | ", "64:7 closing"},
    Case{"they come in turn with those to RELEASEs",
         {"65>ALERT 87", "66>ALERT 87", "66>REL 87 16", "<RC 07 81", "<RC 07 81", "<RC 07 81"},
         "7 | 7 | 7 | 65:7 | 66:7 | 66:7", "65:7 closing, 66:7 closing"},
    Case{"but a RELEASE's come first from a slot that answers other messages with RELEASE",
         {"67>ALERT 87", "<REL 07 81", "64>ALERT 87", "65>ALERT 87", "@500", "65>REL 87 16",
          "<RC 07 81"},
         "7 | 67:7 | 7 | 7 |  | 7 | 65:7", "67:7 released, 64:7 ringing, 65:7 closing"},
    Case{"each RELEASE 81 reaches the part that spoke, though it ended since",
         {"64>PROC 87", "65>PROC 87", "64>ALERT 87", "65>ALERT 87", "66>DISC 87 17",
          "<REL 07 81", "64>RC 87", "<REL 07 81", "65>RC 87", "<REL 07 81", "<REL 07 81",
          "<REL 07 81"},
         "7 | 7 | 7 | 7 | 7 | 64:7 | 7 | 65:7 | 7 | 64:7 | 65:7 | 66:7",
         "66:7 released, 64:7 closing, 65:7 closing"},
    Case{"one that answers a response leaves the RELEASE of that terminal its own answer",
         {"65>ALERT 87", "66>ALERT 87", "65>REL 87 16", "<RC 07 81", "<RC 07 81", "<RC 07 81"},
         "7 | 7 | 7 | 65:7 | 66:7 | 65:7", "66:7 closing, 65:7 closing"},
    Case{"a terminal's RELEASE COMPLETE 81 of an offer it holds no part in stays here",
         {"<SETUP 07", "64>ALERT 87", "65>RC 87 81", "65>RC 87 16"}, "7 |  | 7",
         "64:7 ringing"},
    Case{"a RELEASE COMPLETE 81 reaches a response the slot had yet to hear when it last spoke",
         {"64>ALERT 87", "<DISC 07 16", "65>PROC 87", "64>REL 87 16", "66>PROC 87", "65>ALERT 87",
          "66>ALERT 87", "<REL 07 16", "<RC 07", "<RC 07 81", "<RC 07 81", "<RC 07 81"},
         "7 | 64:7 | 7 | 7 | 7 | 7 | 7 | 65:7 | 64:7 | 66:7 | 65:7 | 66:7",
         "64:7 closing, 65:7 closing, 66:7 closing"},
    Case{"so does one of the offer before from a terminal that responded to the new one",
         {"65>PROC 87", "<REL 07 81", "<SETUP 07", "65>ALERT 81", "65>RC 87 81"},
         "7 | 65:7 | bus 1 | 7 | ", "65:1(7) ringing, 65:7 closing"},
    Case{"a terminal still ringing when the slot offers the value anew is released first",
         ringing({"64>CONN 87", "<SETUP 07", "65>RC 87", "~65", "~66", "66>ALERT 81"}),
         "7 | 7 | 7 | 7 | bus 1 65:7 REL 26 66:7 REL 26 |  |  |  | 7",
         "66:1(7) ringing, 64:7 closing, 65:7 closing, 66:7 closing"},
    Case{"a STATUS of a call a terminal held with the value before is answered here",
         {"<SETUP 07", "64>ALERT 87", "65>STATUS 87 10", "65>STATUS 87 7"},
         "7 | 65:7 RC 101 | 7", "64:7 ringing, 65:7 ringing asked"},
    Case{"a responder the clearing missed is released once the slot holds the call no longer",
         {"64>ALERT 87", "<DISC 07 16", "65>ALERT 87", "64>REL 87 16", "<RC 07", "~64", "@1",
          "65>RC 87", "~65"},
         "7 | 64:7 | 7 | 7 | 64:7 |  | 65:7 REL 16 |  | ",
         "64:7 closing, 65:7 closing"},
    Case{"at once when the slot kept silent on its response for longer than it takes to answer",
         {"64>ALERT 87", "<DISC 07 16", "65>STATUS 87 7", "@300", "64>REL 87 16", "<RC 07",
          "65>RC 87", "~64", "~65"},
         "7 | 64:7 | 7 |  | 7 | 64:7 65:7 REL 16 |  |  | ",
         "64:7 closing, 65:7 closing"},
    Case{"a responder still ringing once the slot holds the call no longer is released after T305",
         {"64>ALERT 87", "65>ALERT 87", "<REL 07 81", "64>RC 87 81", "~64", "@32000", "65>RC 87"},
         "7 | 7 | 64:7 | 7 |  | 65:7 REL 102 | ", ""},
    Case{"the table's own answer to a terminal whose link ends waits for its return",
         {"<SETUP 07", "64>ALERT 87", "64>CONN 87", "<ACK 07", "65>STATUS 87 10", "-65", "+65"},
         "7 | 7 | 64:7 | 65:7 RC 101 | kept | 65:7 RC 101", "64:7 chosen"},
    Case{"a RELEASE 81 reaches the late response, not the DISCONNECT the slot released as held",
         {"<SETUP 07", "64>ALERT 87", "65>ALERT 87", "65>DISC 87 21", "@30", "<REL 07 16",
          "65>RC 87", "64>CONN 87", "<ACK 07", "@1000", "64>DISC 87 16", "@30", "<REL 07 16",
          "64>RC 87", "@2900", "66>PROC 87", "@700", "<REL 07 81"},
         "7 | 7 | 7 |  | 65:7 | 7 | 7 | 64:7 |  | 7 |  | 64:7 | 7 |  | 7 |  | 66:7",
         "66:7 released"},
    Case{"so does a RELEASE COMPLETE 81 past one to the late response before it",
         {"<SETUP 07", "64>ALERT 87", "65>ALERT 87", "65>DISC 87 21", "@30", "<REL 07 16",
          "65>RC 87", "64>CONN 87", "<ACK 07", "@2000", "64>DISC 87 16", "@45", "<REL 07 16",
          "64>RC 87", "@1000", "66>PROC 87", "66>ALERT 87", "@20", "<RC 07 81", "@500",
          "<RC 07 81"},
         "7 | 7 | 7 |  | 65:7 | 7 | 7 | 64:7 |  | 7 |  | 64:7 | 7 |  | 7 | 7 |  | 66:7 |  | 66:7",
         "66:7 closing"},
    Case{"nor the answer the slot acknowledged, once it cleared the call with its terminal",
         {"<SETUP 07", "64>ALERT 87", "65>ALERT 87", "65>DISC 87 21", "@30", "<REL 07 16",
          "65>RC 87", "64>CONN 87", "<ACK 07", "@500", "<DISC 07 16", "64>REL 87 16", "@30",
          "<RC 07", "@1000", "66>PROC 87", "@700", "<REL 07 81"},
         "7 | 7 | 7 |  | 65:7 | 7 | 7 | 64:7 |  | 64:7 | 7 |  | 64:7 |  | 7 |  | 66:7",
         "66:7 released, 64:7 closing"},
    Case{"a response up after the slot answered a RELEASE as of a call it does not hold gets its "
         "cause-81 answer, though a rejection's clearing completes after it",
         {"<SETUP 07", "64>ALERT 87", "65>ALERT 87", "66>ALERT 87", "64>DISC 87 21",
          "65>DISC 87 21", "@30", "<REL 07 16", "64>RC 87", "@600", "<DISC 07 16", "66>REL 87 16",
          "@30", "<REL 07 16", "<RC 07 81", "@1000", "67>PROC 87", "67>ALERT 87", "65>RC 87",
          "@30", "<REL 07 81", "@500", "<REL 07 81"},
         "7 | 7 | 7 | 7 | 7 |  | 64:7 | 7 |  | 66:7 | 7 |  | 65:7 | 66:7 |  | 7 | 7 | 7 |  | 67:7 |  "
         "| 67:7",
         "66:7 closing, 67:7 closing"}
));

// The slot's objection to a STATUS, and its answer to an enquiry, reach only a part that asked.
INSTANTIATE_TEST_SUITE_P(Asked, CallTableRoutes, testing::Values(
    Case{"an objection no STATUS awaits is what it says: it ends the call of the one that answered",
         ringing({"64>CONN 87", "<RC 07 101", "<REL 07 101", "<DISC 07 101"}),
         "7 | 7 | 7 | 7 | 64:7 | dropped | dropped",
         "65:7 not chosen, 66:7 not chosen, 64:7 closing"},
    Case{"the objection to an old call's STATUS reaches its terminal, not the new call's",
         {"64>ALERT 87", "65>ALERT 87", "<DISC 07 16", "64>REL 87 16", "<RC 07", "~64",
          "65>STATUS 87 12", "<SETUP 07", "64>ALERT 81", "65>REL 87 16", "<RC 07 101"},
         "7 | 7 | 64:7 65:7 | 7 | 64:7 |  | 7 | bus 1 | 7 | 65:7 RC | 65:7",
         "64:1(7) ringing, 64:7 closing, 65:7 closing"},
    Case{"so does one to a STATUS let pass by its time, up after what the slot answered for a call "
         "it does not hold",
         {"<SETUP 07", "64>ALERT 87", "65>ALERT 87", "<DISC 07 16", "64>REL 87 16",
          "65>STATUS 87 7", "@1000", "<RC 07 81", "<SETUP 07", "64>ALERT 81", "64>STATUS 81 7",
          "<RC 07 101"},
         "7 | 7 | 64:7 65:7 | 7 | 7 |  | 64:7 | bus 1 | 7 | 7 | 65:7",
         "64:1(7) ringing asked, 64:7 closing, 65:7 closing"},
    Case{"so too when that answer came before it, and the slot's word on another call let it pass",
         {"<SETUP 07", "64>ALERT 87", "65>ALERT 87", "66>SETUP 01", "<DISC 07 16", "64>REL 87 16",
          "<RC 07 81", "65>STATUS 87 7", "@1000", "<PROC 81", "<SETUP 07", "64>ALERT 81",
          "64>STATUS 81 7", "<RC 07 101"},
         "7 | 7 | 1 | 64:7 65:7 | 7 | 64:7 | 7 |  | 66:1 | bus 1 | 7 | 7 | 65:7",
         "66:1 open, 64:1(7) ringing asked, 64:7 closing, 65:7 closing"}
));

// A DISCONNECT, RELEASE or RELEASE COMPLETE with cause 101 answers a STATUS when one awaits it;
// with none, the slot cleared or released the call whatever its cause, and it is routed so.
INSTANTIATE_TEST_SUITE_P(Cause101, CallTableRoutes, testing::Values(
    Case{"of two STATUSes up together as the slot gave its offer up, one objection is to the "
         "later",
         quick_offer({"@10", "64>PROC 87", "65>PROC 87", "@5", "64>ALERT 87", "65>ALERT 87",
                      "@2000", "64>STATUS 87 7", "65>STATUS 87 7", "@15", "<DISC 07 16",
                      "<REL 07 101"}),
         "1 | 68:1 | 1 |  | 68:1 |  |  | 7 | 7 |  | 7 | 7 |  | 7 | 7 |  | 64:7 65:7 | 65:7",
         "68:1 open, 64:7 disconnected asked, 65:7 released"},
    Case{"and of two objections, each reaches one of them",
         quick_offer({"@10", "64>PROC 87", "65>PROC 87", "@5", "64>ALERT 87", "65>ALERT 87",
                      "@2000", "64>STATUS 87 7", "65>STATUS 87 7", "@15", "<DISC 07 16",
                      "<REL 07 101", "<REL 07 101"}),
         "1 | 68:1 | 1 |  | 68:1 |  |  | 7 | 7 |  | 7 | 7 |  | 7 | 7 |  | 64:7 65:7 | 65:7 | 64:7",
         "68:1 open, 64:7 released, 65:7 released"},
    Case{"nor does a STATUS the slot read well before it gave the offer up take the second",
         quick_offer({"@10", "64>PROC 87", "65>PROC 87", "66>PROC 87", "@5", "64>ALERT 87",
                      "65>ALERT 87", "66>ALERT 87", "@1000", "66>STATUS 87 7", "@1000",
                      "64>STATUS 87 7", "65>STATUS 87 7", "@15", "<DISC 07 16", "<REL 07 101",
                      "<REL 07 101"}),
         "1 | 68:1 | 1 |  | 68:1 |  |  | 7 | 7 | 7 |  | 7 | 7 | 7 |  | 7 |  | 7 | 7 |  | "
         "64:7 65:7 66:7 | 65:7 | 64:7",
         "68:1 open, 64:7 released, 65:7 released, 66:7 disconnected"},
    Case{"nor one the slot surely read, answering a later question first",
         ringing({"64>STATUS 87 7", "@5", "65>DISC 87 21", "@20", "<REL 07 16", "65>RC 87",
                  "66>STATUS 87 7", "@100", "<DISC 07 16", "<REL 07 101"}),
         "7 | 7 | 7 | 7 |  | 7 |  | 65:7 | 7 | 7 |  | 64:7 66:7 | 66:7",
         "64:7 disconnected, 66:7 released"},
    Case{"nor one let pass by its time that the slot read, answering a later question first",
         quick_offer({"64>ALERT 87", "65>ALERT 87", "66>ALERT 87", "64>STATUS 87 7", "@100",
                      "<INFO 81", "65>DISC 87 21", "@20", "<REL 07 16", "65>RC 87",
                      "66>STATUS 87 7", "@100", "<DISC 07 16", "<REL 07 101"}),
         "1 | 68:1 | 1 |  | 68:1 |  | 7 | 7 | 7 | 7 |  | 68:1 | 7 |  | 65:7 | 7 | 7 |  | "
         "64:7 66:7 | 66:7",
         "68:1 open, 64:7 disconnected, 66:7 released"},
    Case{"one up after the slot gave its offer up awaits its objection however slow it comes",
         quick_offer({"64>ALERT 87", "65>ALERT 87", "66>ALERT 87", "@1000", "<DISC 07 16", "@10",
                      "65>STATUS 87 7", "@800", "<INFO 81", "64>STATUS 87 7", "@10",
                      "<REL 07 101", "<RC 07 101"}),
         "1 | 68:1 | 1 |  | 68:1 |  | 7 | 7 | 7 |  | 64:7 65:7 66:7 |  | 7 |  | 68:1 | 7 |  | "
         "65:7 | 64:7",
         "68:1 open, 65:7 released, 66:7 disconnected, 64:7 closing"},
    Case{"the clearing of an offer nobody answered reaches every responder",
         {"<SETUP 07", "64>ALERT 87", "65>ALERT 87", "<DISC 07 101", "@30000", "<REL 07 101",
          "@4000", "<REL 07 101", "@600000", "~64", "~65"},
         "7 | 7 | 64:7 65:7 |  | 64:7 65:7 |  | 64:7 65:7 |  |  | ",
         ""},
    Case{"the clearing of an answered call reaches the one that answered",
         {"<SETUP 07", "64>ALERT 87", "64>CONN 87", "<ACK 07", "<DISC 07 101", "64>REL 87 16",
          "<RC 07", "~64"},
         "7 | 7 | 64:7 | 64:7 | 7 | 64:7 | ",
         ""},
    Case{"the answer to a terminal's DISCONNECT 101",
         {"<SETUP 07", "64>ALERT 87", "64>CONN 87", "<ACK 07", "64>DISC 87 101", "<REL 07 101",
          "64>RC 87"},
         "7 | 7 | 64:7 | 7 | 64:7 | 7",
         ""},
    Case{"the answer to a terminal's RELEASE 101",
         {"<SETUP 07", "64>ALERT 87", "64>CONN 87", "<ACK 07", "64>REL 87 101", "<RC 07 101", "~64"},
         "7 | 7 | 64:7 | 7 | 64:7 | ",
         ""},
    Case{"each STATUS of a terminal gets its own answer, though it sent the second before the "
         "first was answered",
         {"<SETUP 07", "64>ALERT 87", "65>ALERT 87", "66>ALERT 87", "<DISC 07 16", "64>REL 87 16",
          "<RC 07", "@500", "65>STATUS 87 7", "65>STATUS 87 7", "@20", "<RC 07 101",
          "<RC 07 101"},
         "7 | 7 | 7 | 64:7 65:7 66:7 | 7 | 64:7 |  | 7 | 7 |  | 65:7 | 65:7",
         "66:7 disconnected, 64:7 closing, 65:7 closing"},
    Case{"and in turn with another terminal's between them",
         {"<SETUP 07", "64>ALERT 87", "65>ALERT 87", "66>ALERT 87", "<DISC 07 16", "64>REL 87 16",
          "<RC 07", "@500", "65>STATUS 87 7", "66>STATUS 87 7", "65>STATUS 87 7", "@20",
          "<RC 07 101", "<RC 07 101", "<RC 07 101"},
         "7 | 7 | 7 | 64:7 65:7 66:7 | 7 | 64:7 |  | 7 | 7 | 7 |  | 65:7 | 66:7 | 65:7",
         "64:7 closing, 66:7 closing, 65:7 closing"},
    Case{"both STATUSes the slot read before what it answered it let pass",
         {"<SETUP 07", "64>ALERT 87", "65>ALERT 87", "66>ALERT 87", "65>STATUS 87 7",
          "65>STATUS 87 7", "64>DISC 87 21", "<REL 07 16"},
         "7 | 7 | 7 | 7 | 7 | 7 | 64:7", "64:7 released, 65:7 ringing, 66:7 ringing"},
    Case{"an objection to a STATUS let pass leaves the two open after it their answers",
         {"<SETUP 07", "64>ALERT 87", "65>ALERT 87", "<DISC 07 16", "64>REL 87 16",
          "65>STATUS 87 7", "@1000", "<RC 07 81", "65>STATUS 87 7", "65>STATUS 87 7",
          "<RC 07 101", "<RC 07 101", "<RC 07 101"},
         "7 | 7 | 64:7 65:7 | 7 | 7 |  | 64:7 | 7 | 7 | 65:7 | 65:7 | 65:7",
         "64:7 closing, 65:7 closing"}
));

// An answer closes the one question it was routed to: the answer to an enquiry leaves the
// STATUS after it to the slot's objection, and a message kept for a terminal away closes
// nothing when it reaches it at last.
INSTANTIATE_TEST_SUITE_P(OneQuestion, CallTableRoutes, testing::Values(
    Case{"the answer to an enquiry leaves the STATUS after it to a RELEASE COMPLETE 101",
         {"<SETUP 07", "64>ALERT 87", "64>CONN 87", "<ACK 07", "64>ENQ 87", "64>STATUS 87 7",
          "<STATUS 07 10", "<RC 07 101", "~64"},
         "7 | 7 | 64:7 | 7 | 7 | 64:7 | 64:7 | ",
         ""},
    Case{"the answer to an enquiry leaves the STATUS after it to a DISCONNECT 101",
         {"<SETUP 07", "64>ALERT 87", "64>CONN 87", "<ACK 07", "64>ENQ 87", "64>STATUS 87 7",
          "<STATUS 07 10", "<DISC 07 101"},
         "7 | 7 | 64:7 | 7 | 7 | 64:7 | 64:7",
         "64:7 disconnected"},
    Case{"objections to two STATUSes reach their terminals in turn past an enquiry's answer",
         {"<SETUP 07", "64>ALERT 87", "65>ALERT 87", "64>ENQ 87", "64>STATUS 87 10",
          "65>STATUS 87 10", "<STATUS 07 7", "<REL 07 101", "<REL 07 101"},
         "7 | 7 | 7 | 7 | 7 | 64:7 | 64:7 | 65:7",
         "64:7 released, 65:7 released"},
    Case{"a STATUS kept for a terminal away closes no question it asked since",
         {"<SETUP 07", "64>ALERT 87", "64>CONN 87", "<ACK 07", "64>ENQ 87", "-64",
          "<STATUS 07 10", "64>STATUS 87 7"},
         "7 | 7 | 64:7 | 7 | kept | kept | 7 64:7 ACK 64:7 STATUS 10",
         "64:7 chosen asked"}
));

// A question let pass keeps its part, and every one stays answerable, till its time.
INSTANTIATE_TEST_SUITE_P(PassedKept, CallTableRoutes, testing::Values(
    Case{"late responses let pass keep their parts though a new terminal takes one's TEI",
         {"<SETUP 07", "64>ALERT 87", "64>ENQ 87", "@20", "<STATUS 07 7", "<DISC 07 16",
          "64>REL 87 16", "<RC 07", "~64", "65>PROC 87", "66>PROC 87", "@50", "*65",
          "<RC 07 81", "<RC 07 81"},
         "7 | 7 |  | 64:7 | 64:7 | 7 | 64:7 |  | 7 | 7 |  |  |  | 66:7",
         "66:7 closing"},
    Case{"ten messages let pass get their ten answers",
         {"<SETUP 07", "64>ALERT 87", "64>ENQ 87", "@20", "<STATUS 07 7", "<DISC 07 16",
          "64>REL 87 16", "<RC 07", "~64", "65>PROC 87", "65>INFO 87", "65>INFO 87",
          "65>INFO 87", "65>INFO 87", "@50", "65>INFO 87", "65>INFO 87", "65>INFO 87",
          "65>INFO 87", "65>INFO 87", "@50", "<RC 07 81", "<RC 07 81", "<RC 07 81", "<RC 07 81",
          "<RC 07 81", "<RC 07 81", "<RC 07 81", "<RC 07 81", "<RC 07 81", "<RC 07 81"},
         "7 | 7 |  | 64:7 | 64:7 | 7 | 64:7 |  | 7 | 7 | 7 | 7 | 7 |  | 7 | 7 | 7 | 7 | 7 |  | 65:7 | 65:7 | 65:7 | 65:7 | 65:7 | 65:7 | 65:7 | 65:7 | 65:7 | 65:7",
         "65:7 closing"}
));

// What the slot says of a part that no longer routes waits behind what was kept for its
// terminal, and a terminal away keeps the slot's last word.
INSTANTIATE_TEST_SUITE_P(Over, CallTableRoutes, testing::Values(
    Case{"the slot's word on a call over goes behind what waits for a buffer",
         {"64>SETUP 01", "64>SETUP 02", "65>SETUP 01", "65>SETUP 02", "<CONN 83", "<CONN 84",
          "~65", "65>REL 01 16", "<RC 83", "!", "<DISC 84 16", "<RC 83", "!"},
         "1 | 2 | 3 | 4 | 65:1 | 65:2 |  | 3 | 65:1 |  | kept | kept | 65:2 DISC 16 65:1 RC",
         "64:1 open, 64:2 open, 65:2(4) disconnected, 65:1 closing"},
    Case{"the table's own answer to a terminal back on the bus goes behind what was kept for it",
         {"65>SETUP 01", "<CONN 81", "~65", "-65", "<DISC 81 16", "65>STATUS 87 10"},
         "1 | 65:1 |  |  | kept | 65:1 DISC 16 65:7 RC 101", "65:1 disconnected"},
    Case{"the slot's word on a call over waits for its terminal away",
         {"65>SETUP 01", "<CONN 81", "~65", "65>REL 01 16", "<RC 81", "-65", "<RC 81 81",
          "+65"},
         "1 | 65:1 |  | 1 | 65:1 | kept | kept | 65:1 RC 65:1 RC 81", "65:1 closing"},
    Case{"a terminal away keeps the final message, though one like it was kept before",
         {"65>SETUP 01", "<RC 81 81", "65>SETUP 01", "-65", "<CONN 82", "<RC 82 81", "+65"},
         "1 | 65:1 | 2 | kept | kept |  | 65:1 RC 81", "65:1 closing"},
    Case{"the table's T308 of a RELEASE kept for a terminal away runs from its delivery",
         ringing({"64>CONN 87", "-65", "<ACK 07", "<REL 07 26", "<REL 07 26", "66>RC 87",
                  "@5000", "+65", "@2000", "@4000"}),
         "7 | 7 | 7 | 7 |  | 64:7 | 66:7 | kept | 7 |  | 65:7 REL 26 |  | 65:7 REL 26",
         "64:7 chosen, 65:7 closing"}
));

// What the slot has heard is judged by time alone, and a part that loses its terminal keeps the
// answers it awaits.
INSTANTIATE_TEST_SUITE_P(Owed, CallTableRoutes, testing::Values(
    Case{"an answer after the slot gave the offer up chooses nobody and gets its own release",
         {"<SETUP 07", "67>ALERT 87", "67>DISC 87 21", "@30", "<REL 07 16", "67>RC 87", "64>ALERT 87",
          "65>ALERT 87", "@100", "<DISC 07 16", "@100", "66>PROC 87", "66>ALERT 87",
          "66>CONN 87", "66>DISC 87 16", "@30", "<REL 07 16", "<REL 07 26", "<REL 07 16",
          "64>REL 87 16", "65>REL 87 16", "<RC 07", "<RC 07 81"},
         "7 | 7 |  | 67:7 | 7 | 7 | 7 |  | 64:7 65:7 |  | 7 | 7 | 7 | 7 |  | 66:7 | 66:7 | 66:7 | 7 | "
         "7 | 64:7 | 65:7",
         "66:7 closing, 64:7 closing, 65:7 closing"},
    Case{"the slot's answer to a late answer as of a call it no longer holds leaves no question",
         {"<SETUP 07", "64>ALERT 87", "<DISC 07 16", "64>REL 87 16", "@30", "<RC 07", "65>PROC 87",
          "65>ALERT 87", "65>CONN 87", "@30", "<REL 07 81", "65>RC 87 81", "<REL 07 81",
          "<REL 07 81", "<SETUP 07", "66>ALERT 81", "64>ALERT 81", "64>DISC 81 17", "@30",
          "<REL 07 16"},
         "7 | 64:7 | 7 |  | 64:7 | 7 | 7 | 7 |  | 65:7 | 7 | 65:7 | 65:7 | bus 1 | 7 | 7 | 7 |  | 64:1",
         "66:1(7) ringing, 64:1(7) released, 64:7 closing, 65:7 closing"},
    Case{"a RELEASE kept for a terminal away holds the value from its delivery till the answer",
         {"<SETUP 07", "64>PROC 87", "65>PROC 87", "64>ALERT 87", "65>ALERT 87", "65>DISC 87 21",
          "@30", "<REL 07 16", "@300", "64>CONN 87", "@30", "<ACK 07", "@3470", "<DISC 07 16",
          "@485", "-65", "@1525", "64>REL 87 16", "@30", "<RC 07", "~64", "@4405", "+65", "~65",
          "@45", "<SETUP 07", "65>RC 87 16"},
         "7 | 7 | 7 | 7 | 7 |  | 65:7 |  | 7 |  | 64:7 |  | 64:7 |  | kept |  | 7 |  | 64:7 |  |  | "
         "65:7 REL 16 |  |  | bus 1 | ",
         ""},
    Case{"the slot's objection goes to the STATUS its reply time points to, not an older one",
         {"<SETUP 07", "64>ALERT 87", "65>ALERT 87", "66>ALERT 87", "66>DISC 87 21", "@30",
          "<REL 07 16", "66>RC 87", "65>STATUS 87 7", "@55", "<DISC 07 16", "@10",
          "64>STATUS 87 7", "@30", "<REL 07 101"},
         "7 | 7 | 7 | 7 |  | 66:7 | 7 | 7 |  | 64:7 65:7 |  | 7 |  | 64:7",
         "64:7 released, 65:7 disconnected"},
    Case{"nor to one it had heard by a message of its own to that terminal since",
         {"<SETUP 07", "64>ALERT 87", "65>ALERT 87", "66>ALERT 87", "66>DISC 87 21", "@30",
          "<REL 07 16", "66>RC 87", "65>STATUS 87 7", "@30", "64>STATUS 87 7", "@25",
          "<DISC 07 16", "@5", "<REL 07 101"},
         "7 | 7 | 7 | 7 |  | 66:7 | 7 | 7 |  | 7 |  | 64:7 65:7 |  | 64:7",
         "64:7 released, 65:7 disconnected"},
    Case{"a RELEASE a T308 after one the slot counts answered answers a DISCONNECT instead",
         {"<SETUP 07", "64>ALERT 87", "65>ALERT 87", "66>ALERT 87", "65>DISC 87 17", "@30",
          "<REL 07 16", "64>CONN 87", "<ACK 07", "<REL 07 26", "66>RC 87", "@3970",
          "64>DISC 87 16", "@30", "<REL 07 16"},
         "7 | 7 | 7 | 7 |  | 65:7 | 7 | 64:7 | 66:7 | 7 |  | 7 |  | 64:7",
         "64:7 released, 65:7 released"},
    Case{"the slot's T308 runs from the RELEASE it counts unanswered, not the part's own",
         {"<SETUP 07", "64>ALERT 87", "65>ALERT 87", "66>ALERT 87", "64>DISC 87 21", "@30",
          "<REL 07 16", "~64", "-64", "@100", "65>DISC 87 21", "@30", "<REL 07 16", "65>RC 87",
          "66>CONN 87", "<ACK 07", "@3990", "66>DISC 87 16", "@10", "<REL 07 16"},
         "7 | 7 | 7 | 7 |  | 64:7 |  |  |  | 7 |  | 65:7 | 7 | 7 | 66:7 |  | 7 |  | kept",
         "66:7 disconnecting, 64:7 left"},
    Case{"nor a RELEASE of a cause the slot counts answered, a T308 after one whose answer it had",
         {"<SETUP 07", "64>ALERT 87", "65>ALERT 87", "65>DISC 87 21", "@30", "<REL 07 16",
          "65>RC 87", "66>ALERT 87", "66>CONN 87", "<ACK 07", "<REL 07 26", "-64", "-66",
          "@4000", "<REL 07 26", "+64", "66>STATUS 87 11", "@30", "<REL 07 16"},
         "7 | 7 | 7 |  | 65:7 | 7 | 7 | 7 | 66:7 | 64:7 | kept | kept |  | dropped | 64:7 REL 26 | "
         "7 66:7 ACK |  | 66:7",
         "64:7 excluded, 66:7 released asked"},
    Case{"an answer the slot cannot have heard yet leaves the RELEASE it counts for awaited",
         {"<SETUP 07", "64>ALERT 87", "65>ALERT 87", "66>ALERT 87", "64>DISC 87 21", "@30",
          "<REL 07 16", "65>DISC 87 21", "@30", "<REL 07 16", "@3940", "66>DISC 87 21", "@20",
          "65>RC 87", "@10", "<REL 07 16"},
         "7 | 7 | 7 | 7 |  | 64:7 | 7 |  | 65:7 |  | 7 |  | 7 |  | 64:7",
         "66:7 disconnecting, 64:7 closing"},
    Case{"an answer the slot never took, crossing its DISCONNECT, leaves every responder its own",
         {"67>ALERT 87", "67>DISC 87 21", "@30", "<REL 07 16", "67>RC 87", "64>ALERT 87",
          "65>ALERT 87", "@100", "66>PROC 87", "66>ALERT 87", "66>CONN 87", "66>DISC 87 16",
          "<DISC 07 16", "@30", "<REL 07 16", "<REL 07 26", "<REL 07 16", "64>REL 87 16",
          "65>REL 87 16", "<RC 07", "<RC 07 81"},
         "7 | 7 |  | 67:7 | 7 | 7 | 7 |  | 7 | 7 | 7 | 7 | 64:7 65:7 |  | 66:7 | 66:7 | 66:7 | 7 | "
         "7 | 64:7 | 65:7",
         "66:7 closing, 64:7 closing, 65:7 closing"},
    Case{"the slot's answer on a terminal's own call tells it heard an older STATUS",
         {"64>ALERT 87", "65>ALERT 87", "64>SETUP 02", "64>STATUS 87 7", "64>REL 02 16",
          "65>STATUS 87 7", "<RC 82", "<DISC 07 16", "<REL 07 101"},
         "7 | 7 | 2 | 7 | 2 | 7 | 64:2 | 64:7 65:7 | 65:7",
         "64:7 disconnected, 65:7 released, 64:2 closing"},
    Case{"a responder's answer to the slot's RELEASE 81 leaves the late responses of others owed",
         {"<SETUP 07", "<DISC 07 16", "65>PROC 87", "@30", "<REL 07 81", "64>PROC 87",
          "64>ALERT 87", "65>ALERT 87", "65>RC 87 81", "@30", "<REL 07 81", "<REL 07 81",
          "<REL 07 81"},
         "dropped | 7 |  | 65:7 | 7 | 7 | 7 | 7 |  | 64:7 | 64:7 | 65:7",
         "64:7 closing, 65:7 closing"},
    Case{"the slot's clearing ends with the first RELEASE it takes, though another answers first; "
         "a RELEASE before the answers to RELEASEs up before a late response is of a phone that "
         "responded before them",
         {"<SETUP 07", "64>ALERT 87", "65>ALERT 87", "66>ALERT 87", "<DISC 07 16", "64>REL 87 16",
          "65>REL 87 16", "67>PROC 87", "@30", "<REL 07 16", "68>PROC 87", "68>ALERT 87",
          "67>RC 87", "<RC 07", "<RC 07 81", "<REL 07 81", "<REL 07 81"},
         "7 | 7 | 7 | 64:7 65:7 66:7 | 7 | 7 | 7 |  | 66:7 | 7 | 7 | 7 | 64:7 | 65:7 | 67:7 | 68:7",
         "66:7 released, 68:7 released, 64:7 closing, 65:7 closing, 67:7 closing"},
    Case{"while the slot offers the call on, its RELEASE after a phone's RELEASE it has yet to "
         "answer is of the DISCONNECT it answers, not of a response",
         {"<SETUP 07", "64>ALERT 87", "65>ALERT 87", "66>ALERT 87", "67>ALERT 87", "67>REL 87 16",
          "66>DISC 87 21", "<REL 07 16", "<RC 07"},
         "7 | 7 | 7 | 7 | 7 | 7 | 66:7 | 67:7",
         "64:7 ringing, 65:7 ringing, 66:7 released, 67:7 closing"},
    Case{"of a given-up offer, it is of the youngest response let pass before that RELEASE, "
         "though that phone left the bus",
         quick_offer({"64>ALERT 87", "65>ALERT 87", "@1000", "66>ALERT 87", "@5", "<DISC 07 16",
                      "@50", "-66", "*66", "64>REL 87 16", "65>REL 87 16", "67>PROC 87", "@30",
                      "<REL 07 16"}),
         "1 | 68:1 | 1 |  | 68:1 |  | 7 | 7 |  | 7 |  | 64:7 65:7 66:7 |  | kept | slot:7 REL 27 | 7 | "
         "7 | 7 |  | slot:7 RC",
         "68:1 open, 64:7 releasing, 65:7 releasing, 67:7 ringing, -:7 closing"},
    Case{"a RELEASE routed to a DISCONNECT up after a responder's RELEASE, once the slot gave up, "
         "is no sure answer: the RELEASEs between get their cause-81 answers",
         {"<SETUP 07", "64>ALERT 87", "65>ALERT 87", "@1000", "66>ALERT 87", "@250",
          "<DISC 07 16", "@10", "64>REL 87 16", "65>REL 87 16", "66>DISC 87 21", "66>REL 87 16",
          "@15", "<REL 07 16", "<RC 07", "<RC 07 81", "<RC 07 81", "<RC 07 81"},
         "7 | 7 |  | 7 |  | 64:7 65:7 66:7 |  | 7 | 7 | 7 | 7 |  | 66:7 | 64:7 | 65:7 | 66:7 | "
         "66:7",
         "64:7 closing, 65:7 closing, 66:7 closing"},
    Case{"but one routed to a DISCONNECT up before any is, and tells the slot read what came up "
         "before while it held the call",
         {"<SETUP 07", "64>ALERT 87", "65>ALERT 87", "@1000", "66>ALERT 87", "@250",
          "<DISC 07 16", "@10", "66>DISC 87 21", "64>REL 87 16", "65>REL 87 16", "@15",
          "<REL 07 16", "66>RC 87", "<RC 07 81", "<RC 07 81"},
         "7 | 7 |  | 7 |  | 64:7 65:7 66:7 |  | 7 | 7 | 7 |  | 66:7 | 7 | 64:7 | 65:7",
         "64:7 closing, 65:7 closing"},
    Case{"a RELEASE sooner than a T308 after the last answers a response, not repeats the last",
         {"64>PROC 87", "64>DISC 87 16", "<REL 07 16", "@3000", "65>PROC 87", "@5",
          "<REL 07 16"},
         "7 | 7 | 64:7 |  | 7 |  | 65:7", "64:7 released, 65:7 released"},
    Case{"a new terminal on the TEI leaves the slot's objection to the old STATUS with its part",
         {"64>ALERT 87", "65>ALERT 87", "<DISC 07 16", "64>REL 87 16", "<RC 07", "~64",
          "65>STATUS 87 12", "<SETUP 07", "64>ALERT 81", "64>STATUS 81 7", "*65", "<RC 07 101"},
         "7 | 7 | 64:7 65:7 | 7 | 64:7 |  | 7 | bus 1 | 7 | 7 |  | ",
         "64:1(7) ringing asked, 64:7 closing, -:7 closing"},
    Case{"a DISCONNECT sooner than the slot answers leaves what came up before it unheard",
         {"66>ALERT 87", "66>DISC 87 21", "@30", "<REL 07 16", "66>RC 87", "64>PROC 87",
          "65>PROC 87", "<DISC 07 16", "@10", "65>REL 87 16", "64>REL 87 16", "@15",
          "<RC 07 81", "<RC 07 81"},
         "7 | 7 |  | 66:7 | 7 | 7 | 7 | 64:7 65:7 |  | 7 | 7 |  | 64:7 | 65:7",
         "64:7 closing, 65:7 closing"},
    Case{"the slot's repeat of a RELEASE a link handed back goes where it went, not to the call",
         {"64>ALERT 87", "65>ALERT 87", "65>DISC 87 17", "<REL 07 16", "64>CONN 87", "<ACK 07",
          "-65", "@2000", "+65", "@2000", "<REL 07 16"},
         "7 | 7 | 7 | 65:7 | 7 | 64:7 | kept |  | 65:7 REL 16 |  | 65:7",
         "64:7 chosen, 65:7 closing"},
    Case{"a part dropped while it routes keeps its terminal's enquiry for the slot's answer",
         {"64>ALERT 87", "65>ALERT 87", "64>CONN 87", "<ACK 07", "64>ENQ 87", "*64",
          "65>ENQ 87", "<STATUS 07 10", "<STATUS 07 7"},
         "7 | 7 | 7 | 64:7 | 7 | slot:7 DISC 27 | 7 |  | 65:7",
         "-:7 disconnecting, 65:7 not chosen"},
    Case{"and the slot's answers to the late responses of a terminal gone",
         {"64>ALERT 87", "<DISC 07 16", "64>REL 87 16", "<RC 07", "~64", "65>PROC 87",
          "66>PROC 87", "*65", "<RC 07 81", "<RC 07 81"},
         "7 | 64:7 | 7 | 64:7 |  | 7 | 7 |  |  | 66:7", "64:7 closing, 66:7 closing"},
    Case{"a terminal away gets the table's RELEASE of the old call and the slot's of the new",
         {"64>ALERT 87", "<SETUP 07", "64>ALERT 81", "<REL 07 18", "-64", "@4000", "<REL 07 18",
          "+64"},
         "7 | bus 1 64:7 REL 102 | 7 | 64:1 | kept |  |  | 64:7 REL 102 64:1 REL 18",
         "64:7 closing, 64:1 closing"}
));

// An offer never shares its value on the bus with a call a terminal may still hold: it takes
// one of the table's own, and what terminals say of the older call stays here.
INSTANTIATE_TEST_SUITE_P(Offers, CallTableRoutes, testing::Values(
    Case{"the slot's cause-81 answer to an old call's message leaves the new offer's call alone",
         {"64>ALERT 81", "<DISC 01 16", "64>REL 81 16", "<RC 01", "~64", "65>PROC 81",
          "<SETUP 01", "66>ALERT 82", "<RC 01 81", "66>CONN 82", "<ACK 01", "@33000", "@10000"},
         "1 | 64:1 | 1 | 64:1 |  | 1 | bus 2 65:1 REL 102 | 1 | 65:1 | 1 | 66:2 |  | ",
         "66:2(1) chosen, 65:1 closing"},
    Case{"an offer keeps the slot's value where no call on the bus holds it",
         {"<SETUP 07", "64>CONN 87", "<ACK 07"}, "7 | 64:7", "64:7 chosen"},
    Case{"an old call's CONNECT is no answer to a new offer of its value",
         {"64>ALERT 81", "65>ALERT 81", "<DISC 01 16", "64>REL 81 16", "<RC 01", "~64",
          "<SETUP 01", "~65", "66>ALERT 82", "65>CONN 81", "65>REL 81 16", "<REL 01 16"},
         "1 | 1 | 64:1 65:1 | 1 | 64:1 |  | bus 2 |  | 1 | 65:1 RC 81 | 65:1 RC | 66:2",
         "66:2(1) released, 64:1 closing, 65:1 closing"},
    Case{"the slot's answers to an old call's late responses reach them, not the new offer's",
         {"64>ALERT 82", "<DISC 02 16", "64>REL 82 16", "<RC 02", "~64", "65>PROC 82",
          "65>ALERT 82", "<SETUP 02", "66>PROC 81", "65>RC 82", "<RC 02 81", "<RC 02 81"},
         "2 | 64:2 | 2 | 64:2 |  | 2 | 2 | bus 1 65:2 REL 102 | 2 |  | 65:2 | 65:2",
         "66:1(2) ringing, 64:2 closing, 65:2 closing"},
    Case{"an answer as of a call the slot does not hold, once it offered the value anew, is of "
         "the old call, though what it answers was let pass: the slot holds the new one",
         {"<SETUP 02", "@100", "<DISC 02 16", "@4000", "65>PROC 82", "65>ALERT 82", "@30",
          "<REL 02 81", "65>RC 82 81", "@1100", "<SETUP 02", "66>PROC 81", "@40", "<REL 02 81"},
         "dropped |  | 2 | 2 |  | 65:2 | 2 |  | bus 1 | 2 |  | 65:2", "66:1(2) ringing, 65:2 closing"},
    Case{"but an offer every responder rejected the slot lets go once its T303 ran: its answers "
         "as of a call it does not hold are of that offer",
         {"<SETUP 07", "65>ALERT 87", "65>DISC 87 21", "@20", "<REL 07 16", "@10", "65>RC 87",
          "@4000", "64>PROC 87", "64>ALERT 87", "@20", "<RC 07 81", "<RC 07 81"},
         "7 | 7 |  | 65:7 |  | 7 |  | 7 | 7 |  | 64:7 | 64:7", "64:7 closing"},
    Case{"its T303 judged as late as the slot's replies, however slow",
         {"<SETUP 07", "65>ALERT 87", "65>DISC 87 21", "@1500", "<REL 07 16", "@10", "65>RC 87",
          "@1100", "64>PROC 87", "64>ALERT 87", "@20", "<RC 07 81"},
         "7 | 7 |  | 65:7 |  | 7 |  | 7 | 7 |  | 64:7", "64:7 closing"},
    Case{"so they are from the moment its T303 may have run",
         {"<SETUP 07", "65>ALERT 87", "65>DISC 87 21", "@1500", "<REL 07 16", "@10", "65>RC 87",
          "@970", "64>PROC 87", "64>ALERT 87", "@20", "<RC 07 81"},
         "7 | 7 |  | 65:7 |  | 7 |  | 7 | 7 |  | 64:7", "64:7 closing"},
    Case{"an offer whose answer the slot acknowledged goes on though the phone in the call clears",
         after_rejected_offer({"@5", "67>PROC 81", "@5", "67>DISC 81 21", "@5", "66>CONN 81",
                               "@2490", "<REL 07 16", "@5", "<ACK 07", "@5", "67>RC 81", "@25",
                               "66>DISC 81 16", "@50", "<RC 07 81"}),
         "7 | 7 |  | 64:7 |  | 7 |  | 7 |  | bus 1 65:7 REL 102 |  | 7 |  | 7 |  | 7 |  | 67:1 |  | "
         "66:1 |  | 7 |  | 7 |  | 65:7",
         "66:1(7) disconnecting, 65:7 closing"},
    Case{"before its T303 ran, such an answer is of an older call of the value",
         {"<SETUP 07", "65>ALERT 87", "65>DISC 87 21", "@20", "<REL 07 16", "@10", "65>RC 87",
          "@1000", "64>PROC 87", "64>ALERT 87", "@20", "<RC 07 81"},
         "7 | 7 |  | 65:7 |  | 7 |  | 7 | 7 |  | dropped", "64:7 ringing"},
    Case{"an offer a rejecting responder cleared goes on once the slot acknowledged an answer: "
         "an answer as of a call it does not hold is of an older call",
         after_rejected_offer({"@5", "67>PROC 81", "@5", "67>DISC 81 21", "@5", "66>CONN 81",
                               "@2490", "<REL 07 16", "@5", "<ACK 07", "@5", "67>RC 81", "@25",
                               "66>INFO 81", "@50", "<RC 07 81"}),
         "7 | 7 |  | 64:7 |  | 7 |  | 7 |  | bus 1 65:7 REL 102 |  | 7 |  | 7 |  | 7 |  | 67:1 |  | "
         "66:1 |  | 7 |  | 7 |  | 65:7", "66:1(7) chosen, 65:7 closing"},
    Case{"so it does while a responder the slot surely heard rings",
         after_rejected_offer({"@5", "66>PROC 81", "67>PROC 81", "@5", "67>DISC 81 21", "@2500",
                               "<REL 07 16", "@10", "67>RC 81", "@20", "66>ALERT 81", "@50",
                               "<RC 07 81"}),
         "7 | 7 |  | 64:7 |  | 7 |  | 7 |  | bus 1 65:7 REL 102 |  | 7 | 7 |  | 7 |  | 67:1 |  | 7 |  "
         "| 7 |  | 65:7", "66:1(7) ringing, 65:7 closing"},
    Case{"and a RELEASE as of a call it does not hold stops no phone it rings",
         after_rejected_offer({"@5", "66>PROC 81", "67>PROC 81", "@5", "67>DISC 81 21", "@2500",
                               "<REL 07 16", "@10", "67>RC 81", "@20", "66>ALERT 81", "@50",
                               "<REL 07 81"}),
         "7 | 7 |  | 64:7 |  | 7 |  | 7 |  | bus 1 65:7 REL 102 |  | 7 | 7 |  | 7 |  | 67:1 |  | 7 |  "
         "| 7 |  | 65:7",
         "66:1(7) ringing, 65:7 closing"},
    Case{"the slot's T303 repeat of a SETUP nobody answered goes where the first went",
         {"64>ALERT 87", "<DISC 07 16", "64>REL 87 16", "<RC 07", "<SETUP 07", "@4000",
          "<SETUP 07", "65>ALERT 81"},
         "7 | 64:7 | 7 | 64:7 | bus 1 |  | bus 1 | 7", "65:1(7) ringing, 64:7 closing"},
    Case{"a new offer within T312 of the last of its value takes another though none answered",
         {"<SETUP 07 1", "@2000", "<SETUP 07 2", "@6000", "<SETUP 07 3"},
         "bus 1 |  | ", ""},
    Case{"an older call's RELEASE COMPLETE 26 is no response to an offer nobody answered",
         {"65>ALERT 87", "64>RC 87 26", "64>ALERT 87", "66>CONN 87", "<REL 07 26", "<REL 07 26",
          "64>RC 87 26"},
         "7 |  | 7 | 7 | 65:7 | 64:7 | 7", "65:7 excluded, 66:7 chosen, 64:7 closing"},
    Case{"an objection the slot never sent to an older call's STATUS is no question any more",
         {"<SETUP 01", "64>ALERT 81", "64>CONN 81", "<ACK 01", "64>STATUS 81 11", "@30",
          "<REL 01 16", "64>RC 81", "@5000", "<SETUP 01", "65>PROC 82", "<DISC 01 16",
          "65>STATUS 82 7", "<REL 01 101"},
         "1 | 1 | 64:1 | 1 |  | 64:1 | 1 |  | bus 2 | 1 | 65:2 | 1 | 65:2", "65:2(1) released"},
    Case{"a terminal's word on the older call is answered as for a call the slot does not hold",
         {"<SETUP 07", "64>ALERT 87", "<DISC 07 16", "64>REL 87 16", "<RC 07", "<SETUP 07",
          "65>ENQ 87", "65>STATUS 87 0", "65>STATUS 87 10", "65>ALERT 87", "65>REL 87 16",
          "65>RC 87"},
         "7 | 64:7 | 7 | 64:7 | bus 1 | 65:7 STATUS 0 |  | 65:7 RC 101 | 65:7 RC 81 | 65:7 RC | ",
         "64:7 closing"},
    Case{"and one on the slot's value, its offer on another, once the older call left",
         {"<SETUP 07", "64>ALERT 87", "<DISC 07 16", "64>REL 87 16", "<RC 07", "<SETUP 07",
          "~64", "66>ALERT 81", "@10000", "65>DISC 87 16", "65>ENQ 87", "66>CONN 81"},
         "7 | 64:7 | 7 | 64:7 | bus 1 |  | 7 |  | 65:7 RC 81 | 65:7 STATUS 0 | 7", "66:1(7) chosen"}
));

// The slot resends a SETUP nobody responded to once, a T303 after the first, and takes first
// responses to either until T312 from the last has run (Q.931 Table 9-1). A response may cross
// the repeat; a word of the slot's on the offer ends it as a repeat's first.
INSTANTIATE_TEST_SUITE_P(OfferTimes, CallTableRoutes, testing::Values(
    Case{"the slot's T303 repeat keeps the value and the responder whose answer crossed it",
         {"<SETUP 07", "@3990", "64>ALERT 87", "@10", "<SETUP 07", "64>CONN 87"},
         "7 |  |  | 7", "64:7 chosen"},
    Case{"the same SETUP after the slot gave the offer up is a new offer, not its repeat",
         {"<SETUP 07", "@1000", "<DISC 07 16", "@1000", "<SETUP 07", "64>ALERT 87"},
         "dropped |  | bus 1 | 64:7 RC 81", ""},
    Case{"T312 runs from the repeat: a new offer within it takes another value",
         {"<SETUP 07", "@4000", "<SETUP 07", "@4500", "<SETUP 07 1", "64>ALERT 87"},
         "bus 1 | 64:7 RC 81", ""},
    Case{"the slot resends a SETUP once: the same again after its repeat is a new offer",
         {"<SETUP 07", "@4000", "<SETUP 07", "@5000", "<SETUP 07", "64>ALERT 87"},
         "bus 1 | 64:7 RC 81", ""},
    Case{"the same SETUP two T303 after the first is a new offer, which the slot may repeat",
         {"<SETUP 07", "@8000", "<SETUP 07", "@4000", "<SETUP 07", "64>ALERT 87"},
         "7", "64:7 ringing"},
    Case{"the slot's answer to what a terminal said of an older call of the value is no word of "
         "the offer: its T303 repeat keeps the value",
         {"<SETUP 07", "64>ALERT 87", "<DISC 07 16", "64>REL 87 16", "<RC 07", "65>PROC 87",
          "<SETUP 07", "@600", "<RC 07 81", "@3400", "<SETUP 07", "66>ALERT 81"},
         "7 | 64:7 | 7 | 64:7 | 7 | bus 1 65:7 REL 102 |  | 65:7 |  | bus 1 | 7",
         "66:1(7) ringing, 64:7 closing, 65:7 closing"}
));

// An offer's value goes to another offer once its call is over, T312 has run from its last SETUP
// and no part holds it, though the slot never offered its value anew; what the slot still says
// of the old call then reaches none of the new one's responders. Till then the value stays the
// offer's. Where the slot offers 3, 66's older call holds that value.
INSTANTIATE_TEST_SUITE_P(OfferEnds, CallTableRoutes, testing::Values(
    Case{"an offer nobody responded to",
         {"<SETUP 01", "@7000", "66>ALERT 83", "<SETUP 03", "64>ALERT 81", "<DISC 01 16"},
         "3 | bus 1 66:3 REL 102 | 3 | dropped", "64:1(3) ringing, 66:3 closing"},
    Case{"an offer the slot cleared with its responder",
         {"<SETUP 01", "64>CONN 81", "<ACK 01", "64>DISC 81 16", "<REL 01 16", "64>RC 81", "~64",
          "@7000", "66>ALERT 83", "<SETUP 03", "64>ALERT 81", "<REL 01 16"},
         "1 | 64:1 | 1 | 64:1 | 1 |  |  | 3 | bus 1 66:3 REL 102 | 3 | dropped",
         "64:1(3) ringing, 66:3 closing"},
    Case{"an offer the slot gave up, its responder released here",
         {"<SETUP 01", "65>ALERT 81", "<DISC 01 16", "@40000", "~65", "@10000", "~65", "@10000",
          "66>ALERT 83", "<SETUP 03", "64>ALERT 81", "<REL 01 16"},
         "1 | 65:1 | 65:1 REL 16 |  | 65:1 REL 16 |  |  | 3 | bus 1 66:3 REL 102 | 3 | dropped",
         "64:1(3) ringing, 66:3 closing"},
    Case{"an offer the slot made anew stays past T312 while a part of it holds its value",
         {"64>ALERT 87", "<SETUP 07", "65>ALERT 81", "-65", "<SETUP 07 1", "@7000", "+65",
          "65>CONN 81"},
         "7 | bus 1 64:7 REL 102 | 7 |  | bus 2 kept |  | 65:1 REL 102 | 65:1 RC 81",
         "64:7 closing, 65:1 closing"},
    Case{"an offer's value stays its own while its call lives, though its responders left",
         {"<SETUP 01", "65>ALERT 81", "*65", "@7000", "66>ALERT 83", "<SETUP 03", "64>ALERT 82",
          "<DISC 01 16"},
         "1 |  |  | 3 | bus 2 66:3 REL 102 | 3 | dropped",
         "64:2(3) ringing, 66:3 closing"}
));

// The slot may answer later than it took lately: a question the table took it to have let pass
// stays answerable, behind every open one, till the Q.931 time that bounds it has run.
INSTANTIATE_TEST_SUITE_P(Passed, CallTableRoutes, testing::Values(
    Case{"an objection later than the reply time reaches the STATUS it answers",
         {"<SETUP 07", "64>ALERT 87", "64>CONN 87", "<ACK 07", "64>ENQ 87", "@20", "<STATUS 07 10",
          "64>STATUS 87 7", "@50", "<RC 07 101"},
         "7 | 7 | 64:7 | 7 |  | 64:7 | 7 |  | 64:7",
         "64:7 closing"},
    Case{"a RELEASE COMPLETE 81 later than the reply time reaches the late response",
         {"<SETUP 07", "64>ALERT 87", "64>ENQ 87", "@20", "<STATUS 07 7", "<DISC 07 16",
          "64>REL 87 16", "<RC 07", "~64", "66>PROC 87", "@50", "<RC 07 81", "@31000", "@2000"},
         "7 | 7 |  | 64:7 | 64:7 | 7 | 64:7 |  | 7 |  | 66:7 |  | ",
         "66:7 closing"},
    Case{"but none a message the slot surely read, answering a later question first",
         {"68>SETUP 01", "@20", "<PROC 81", "<SETUP 07", "64>ALERT 87", "65>PROC 87",
          "67>ALERT 87", "@100", "67>DISC 87 17", "@20", "<REL 07 16", "67>RC 87", "65>ALERT 87",
          "<DISC 07 16", "64>REL 87 16", "65>REL 87 16", "@20", "<RC 07", "<RC 07 81",
          "66>PROC 87", "@50", "<REL 07 81"},
         "1 |  | 68:1 |  | 7 | 7 | 7 |  | 7 |  | 67:7 | 7 | 7 | 64:7 65:7 | 7 | 7 |  | 64:7 | 65:7 | "
         "7 |  | 66:7",
         "68:1 open, 66:7 released, 64:7 closing, 65:7 closing"},
    Case{"an objection just after a message of the slot's on the call still reaches the STATUS",
         {"<SETUP 07", "64>ALERT 87", "64>CONN 87", "<ACK 07", "64>ENQ 87", "@20", "<STATUS 07 10",
          "64>STATUS 87 7", "@25", "<INFO 07", "@5", "<RC 07 101"},
         "7 | 7 | 64:7 | 7 |  | 64:7 | 7 |  | 64:7 |  | 64:7",
         "64:7 closing"},
    Case{"late objections reach the STATUSes they answer in the order those came up",
         ringing({"65>STATUS 87 7", "66>STATUS 87 7", "@1500", "<REL 07 101", "<REL 07 101"}),
         "7 | 7 | 7 | 7 | 7 |  | 65:7 | 66:7", "64:7 ringing, 65:7 released, 66:7 released"},
    Case{"a DISCONNECT 101 answers the STATUS it objects to",
         {"<SETUP 07", "64>ALERT 87", "65>ALERT 87", "64>STATUS 87 10", "<DISC 07 101",
          "65>STATUS 87 10", "<DISC 07 101"},
         "7 | 7 | 7 | 64:7 | 7 | 65:7",
         "64:7 disconnected, 65:7 disconnected"},
    Case{"an answer two questions could have no reply time of its own",
         ringing({"66>DISC 87 21", "@20", "<REL 07 16", "64>ENQ 87", "65>ENQ 87", "@1000",
                  "<STATUS 07 7", "64>STATUS 87 10", "@100", "<DISC 07 16", "65>STATUS 87 7",
                  "<REL 07 101"}),
         "7 | 7 | 7 | 7 |  | 66:7 | 7 | 7 |  | 64:7 | 7 |  | 64:7 65:7 | 7 | 65:7",
         "64:7 disconnected, 65:7 released asked, 66:7 released"}
));

// What is left of a part once it no longer routes: the slot's answers to its questions, its
// terminal's answers to the slot's repeat, and what was kept for its terminal away, which is
// that terminal's alone.
INSTANTIATE_TEST_SUITE_P(Leftovers, CallTableRoutes, testing::Values(
    Case{"a new terminal on the TEI gets nothing kept of the old terminal's call",
         {"65>SETUP 01", "<CONN 81", "~65", "65>REL 01 16", "<RC 81", "-65", "<RC 81 81", "*65"},
         "1 | 65:1 |  | 1 | 65:1 | kept | kept | ", ""},
    Case{"a responder's second RELEASE COMPLETE to the slot's T308 repeat stays here",
         ringing({"66>CONN 87", "<REL 07 26", "<REL 07 26", "~64", "@4000", "<REL 07 26",
                  "64>RC 87", "64>RC 87", "65>RC 87", "~64"}),
         "7 | 7 | 7 | 7 | 64:7 | 65:7 |  |  | 64:7 | 7 |  | 7 | ", "66:7 chosen"},
    Case{"a late RELEASE 81 reaches the DISCONNECT of a part that ended",
         {"64>ALERT 87", "64>DISC 87 17", "@30", "<REL 07 81", "64>RC 87", "@100", "<REL 07 81"},
         "7 | 7 |  | 64:7 | 7 |  | 64:7", "64:7 closing"},
    Case{"a terminal away keeps its call's final message past the bound on what is kept",
         {"65>SETUP 01", "<CONN 81", "~65", "65>REL 01 16", "65>ENQ 01", "65>STATUS 01 19",
          "65>DISC 01 16", "65>INFO 01", "-65", "<RC 81", "<STATUS 81 0", "<RC 81 101",
          "<REL 81 81", "<RC 81 81", "+65"},
         "1 | 65:1 |  | 1 | 1 | 1 | 1 | 1 |  | kept | kept | kept | kept |  | "
         "65:1 RC 65:1 RC 101 65:1 REL 81 65:1 RC 81",
         "65:1 closing"}
));

// No part stays for good. A terminal's own call the slot released while its terminal was away
// ends T308 and the slack after the RELEASE, whether the slot repeats it or not: its value is
// free then, and only the RELEASE waits for the terminal; a new terminal on the TEI ends it at
// once. A part another of its terminal's call took the place of keeps its value while the slot
// may still repeat its RELEASE, and nothing more of it reaches the terminal. A message of a
// terminal's own call that crossed the slot's last word keeps the value till its answer comes or
// its time has run.
INSTANTIATE_TEST_SUITE_P(Lifetimes, CallTableRoutes, testing::Values(
    Case{"a terminal's own call keeps its value while a question of it awaits the slot's answer",
         {"65>STATUS 01 10", "65>DISC 01 16", "@20", "<RC 81 101", "~65", "@300", "66>SETUP 01",
          "<RC 81 81"},
         "1 | 1 |  | 65:1 |  |  | 2 | 65:1", "66:1(2) open, 65:1 closing"},
    Case{"and frees it once the time of that answer ran",
         {"65>STATUS 01 10", "65>DISC 01 16", "@20", "<RC 81 101", "~65", "@6000", "66>SETUP 01"},
         "1 | 1 |  | 65:1 |  |  | 1", "66:1 open"},
    Case{"a terminal's own call whose RELEASE its link handed back ends with the terminal gone",
         {"65>DISC 01 16", "<REL 81 81", "-65", "@60000", "*65", "@60000"},
         "1 | 65:1 | kept |  |  | ", ""},
    Case{"it frees its value a T308 after, and its RELEASE reaches the terminal on its return",
         {"65>SETUP 01", "<CONN 81", "~65", "65>DISC 01 16", "<REL 81 16", "-65", "@5000",
          "64>SETUP 01", "@1000", "66>SETUP 01", "+65", "65>RC 01", "~65"},
         "1 | 65:1 |  | 1 | 65:1 | kept |  | 2 |  | 1 | 65:1 REL 16 | 3 | ",
         "64:1(2) open, 66:1 open"},
    Case{"so does one whose RELEASE came while its terminal was away",
         {"65>SETUP 01", "<CONN 81", "~65", "-65", "<REL 81 16", "@5000", "64>SETUP 01", "@1000",
          "66>SETUP 01", "+65"},
         "1 | 65:1 |  |  | kept |  | 2 |  | 1 | 65:1 REL 16", "64:1(2) open, 66:1 open"},
    Case{"the slot's last word on the call that took the value reaches that call's terminal",
         {"65>SETUP 01", "<CONN 81", "~65", "-65", "<REL 81 16", "@6000", "66>SETUP 01",
          "66>REL 01 16", "66>REL 01 16", "<RC 81", "<RC 81 81", "+65"},
         "1 | 65:1 |  |  | kept |  | 1 | 1 | 1 | 66:1 | 66:1 | 65:1 REL 16", "66:1 closing"},
    Case{"a new terminal on the TEI completes at once the RELEASE its link handed back",
         {"65>DISC 01 16", "<REL 81 81", "-65", "*65", "<REL 81 81", "64>SETUP 01"},
         "1 | 65:1 | kept | slot:1 RC | dropped | 2", "64:1(2) open"},
    Case{"so it does of a call the slot released as it was answered",
         {"65>SETUP 01", "<CONN 81", "<REL 81 16", "-65", "*65"},
         "1 | 65:1 | 65:1 | kept | slot:1 RC", ""},
    Case{"a call taken over by a later one of its reference keeps its value till the repeat is past",
         {"64>SETUP 01", "<REL 81 16", "<REL 81 16", "64>SETUP 01", "-64", "<REL 82 16",
          "64>SETUP 01", "@2000", "<REL 81 16", "@4000", "65>SETUP 01"},
         "1 | 64:1 | 64:1 | 2 | kept |  | 3 slot:2 RC |  | dropped |  | 1",
         "64:1(3) open, 65:1 open"},
    Case{"the slot's repeat of its RELEASE reaches not the later call of its terminal",
         {"64>SETUP 01", "<REL 81 16", "<REL 81 16", "64>SETUP 01", "<REL 82 16", "64>RC 01",
          "64>SETUP 01", "@2000", "<REL 81 16"},
         "1 | 64:1 | 64:1 | 2 | 64:1 | 2 | 3 |  | dropped", "64:1(3) open"},
    Case{"a call taken over holds its value a T308 from the slot's RELEASE, not for what it asked",
         {"64>SETUP 01", "64>ENQ 01", "<REL 81 16", "@3000", "64>RC 01", "64>SETUP 01",
          "<REL 82 16", "64>RC 01", "~64", "@3500", "65>SETUP 01"},
         "1 | 1 | 64:1 |  | 1 | 2 | 64:1 | 2 |  |  | 1", "65:1 open"},
    Case{"a value whose RELEASE the table completed itself waits for the slot's repeat",
         {"65>SETUP 01", "<REL 81 16", "-65", "@3900", "*65", "66>SETUP 01", "@200", "<REL 81 16"},
         "1 | 65:1 | kept |  | slot:1 RC | 2 |  | dropped", "66:1(2) open"},
    Case{"so does one whose RELEASE was kept for the terminal away",
         {"65>SETUP 01", "~65", "-65", "<REL 81 16", "@3900", "*65", "66>SETUP 01", "@200",
          "<REL 81 16"},
         "1 |  |  | kept |  | slot:1 RC | 2 |  | dropped", "66:1(2) open"},
    Case{"a value held past the time of the slot's repeat is free as the terminal reuses it",
         {"65>SETUP 01", "<REL 81 16", "@7000", "-65", "65>SETUP 01"},
         "1 | 65:1 |  | kept | 1 slot:1 RC", "65:1 open"},
    Case{"but not before that time ran",
         {"65>SETUP 01", "<REL 81 16", "@5900", "-65", "65>SETUP 01"},
         "1 | 65:1 |  | kept | 2 slot:1 RC", "65:1(2) open"},
    Case{"a held value is free a T308 and the slack from the slot's RELEASE, not sooner",
         {"65>SETUP 01", "<REL 81 16", "-65", "*65", "@5999", "66>SETUP 01", "@1",
          "67>SETUP 01"},
         "1 | 65:1 | kept | slot:1 RC |  | 2 |  | 1", "66:1(2) open, 67:1 open"}
));

// clang-format on

// However many messages go up meanwhile, the slot's answer to a late response reaches it.
TEST(CallTableOwed, AnAnswerReachesItsResponsePastAnyNumberOfMessages) {
    Calls calls;
    std::vector<std::string> steps{"64>ALERT 87", "<DISC 07 16", "64>REL 87 16",
                                   "<RC 07",      "~64",         "65>PROC 87"};
    for (int k = 0; k < 100; ++k)
        steps.push_back("66>STATUS 01 10");
    calls.run(steps);
    EXPECT_EQ("65:7", calls.step("<RC 07 81"));
}

// What the slot heard before its answer, it heard though no frame came meanwhile: a late
// response old enough is no question of its any more, and the answer is the RELEASE's.
TEST(CallTableOwed, WhatTheSlotHeardIsJudgedWhenItAnswers) {
    Calls calls;
    calls.run({"66>ALERT 87", "66>DISC 87 21", "@30", "<REL 07 16", "66>RC 87", "65>ALERT 87",
               "64>PROC 87", "@50", "64>REL 87 16"});
    calls.clock.advance(30);
    EXPECT_EQ("64:7", calls.step("<RC 07 81"));
    EXPECT_EQ("65:7 ringing, 64:7 closing", calls.described());
}

// What remains of a part that ended leaves at its time, before any frame comes.
TEST(CallTableOwed, APartOverLeavesAtItsTime) {
    Calls calls;
    calls.run({"64>ALERT 87", "65>ALERT 87", "<DISC 07 16", "64>REL 87 16", "<RC 07", "~64",
               "65>STATUS 87 12", "<SETUP 07", "*65"});
    ASSERT_EQ("64:7 closing, -:7 closing", calls.described());
    EXPECT_TRUE(calls.table.consistent());
    calls.clock.advance(CallTable::t308_ms + CallTable::slack_ms);
    EXPECT_EQ("", calls.described());
    EXPECT_EQ(0u, calls.table.size());
}

// A step with a call reference in hex: `text` holds one %02X.
std::string with_reference(char const* text, unsigned reference) {
    char step[32];
    std::snprintf(step, sizeof step, text, reference);
    return step;
}

// The values parts hold on the bus, routed or not, as `describe` gives them.
std::set<unsigned> held_values(std::string const& described) {
    std::set<unsigned> values;
    for (std::size_t at = described.find(':'); at != std::string::npos;
         at = described.find(':', at + 1))
        values.insert(static_cast<unsigned>(std::stoul(described.substr(at + 1))));
    return values;
}

// The slot offers a call and the table gives it a bus value; "bus N" says when it is not the
// slot's.
unsigned offered_on(Calls& calls, unsigned slot, char const* setup = "<SETUP %02X") {
    std::string const result = calls.step(with_reference(setup, slot));
    EXPECT_TRUE(calls.table.consistent());
    return result.rfind("bus ", 0) == 0 ? static_cast<unsigned>(std::stoul(result.substr(4)))
                                        : slot;
}

// A slot that numbers its offers in turn meets each value again long after its call is over:
// an offer's value is free once its call is over, though the slot never offered the value anew,
// and an offer never goes on a value a part holds. 65 went away before its release of the first
// call, whose part stays for its return.
TEST(CallTableOffers, ASlotNumberingItsOffersInTurnNeverRunsOutOfBusValues) {
    Calls calls;
    calls.run({"<SETUP 01", "65>ALERT 81", "-65", "64>CONN 81", "<ACK 01", "<REL 01 26",
               "<DISC 01 16", "64>REL 81 16", "<RC 01", "~64"});
    for (unsigned n = 2; n <= 2 * 127 + 2; ++n) {
        unsigned const slot = (n - 1) % 127 + 1;
        std::set<unsigned> const held = held_values(calls.described());
        unsigned const bus = offered_on(calls, slot);
        EXPECT_EQ(0u, held.count(bus)) << "offer " << n << " on " << bus;
        EXPECT_EQ(std::to_string(slot), calls.step(with_reference("64>CONN %02X", 0x80 | bus)));
        for (char const* step : {"<ACK %02X", "@500"})
            calls.step(with_reference(step, slot));
        EXPECT_EQ("64:" + std::to_string(bus), calls.step(with_reference("<DISC %02X 16", slot)));
        calls.run({with_reference("64>REL %02X 16", 0x80 | bus), with_reference("<RC %02X", slot),
                   "~64", "@500"});
    }
    EXPECT_EQ(0, calls.streams.count("no value free on the bus")) << calls.streams.all();
    EXPECT_EQ("65:1 left", calls.described());
}

// With every value on the bus held by an offer whose call lives, the slot's offer of a value
// anew takes the value of the offer it ends, never that of a call that lives, whose DISCONNECT
// still reaches its responder. 64's older call holds 1 at the first offer, so the slot's 1 goes
// on 2 and its 2 on 1.
TEST(CallTableOffers, AnOfferWithNoValueFreeTakesNoneOfACallThatLives) {
    Calls calls;
    calls.run({"64>ALERT 81", "<SETUP 01", "65>ALERT 82", "64>RC 81", "~64", "@7000"});
    for (unsigned slot = 2; slot <= 127; ++slot) {
        unsigned const bus = offered_on(calls, slot);
        EXPECT_EQ(slot == 2 ? 1u : slot, bus);
        EXPECT_EQ(std::to_string(slot), calls.step(with_reference("65>ALERT %02X", 0x80 | bus)));
    }
    EXPECT_EQ("bus 2 65:2 REL 102", calls.step("<SETUP 01 1"));
    EXPECT_EQ("65:1", calls.step("<DISC 02 16"));
    EXPECT_TRUE(calls.table.consistent());
}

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
