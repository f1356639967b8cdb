/*
 * Checks the reader that copies declared keys of one section occurrence into typed variables and
 * reports faults as text. Keys are declared on its required or optional part with a target, and
 * for enumerations with a symbol table; add returns a flag that the later call of the reader fills
 * in. A faulty required key fails the read and stops further reports, whereas a faulty optional
 * key adds a message and leaves its variable alone. The fixture does one such read per call,
 * mostly on text built around a single fault.
 */
#include "core/IniFileReader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

enum class Agent { First = 1, Second = 7 };

// The entry with a null name closes the table; its value only completes the entry.
IniFile::Symbol<Agent> const agents[] = {
    {"first", Agent::First}, {"second", Agent::Second}, {nullptr, Agent::First}};

// Reads the first occurrence of section "s" of the text with one required string key
// "host", one required enumeration "kind" and one optional bool "trace".
class IniFileReaderTest : public testing::Test {
protected:
    bool Read(std::string const& text) {
        // Loading has to replace the earlier model, since the table tests call Read repeatedly and
        // look at the first occurrence of the section each time.
        std::istringstream(text) >> file;
        IniFile::Reader reader("s: ", errors);
        // The references returned by add hold no result yet. The call of the reader below fills
        // them, and they are copied into valid while the reader still exists.
        bool const& hostValid = reader.required.add(&host, "host");
        bool const& kindValid = reader.required.add(&kind, "kind", agents);
        bool const& traceValid = reader.optional.add(&trace, "trace");
        bool const result = reader(*file["s"].begin());
        valid = {hostValid, kindValid, traceValid};
        return result;
    }

    IniFile::File file;
    std::ostringstream errors;
    // No test writes this text, so a host that was left alone can be recognised.
    std::string host = "unset";
    Agent kind = Agent::First;
    bool trace = false;
    std::vector<bool> valid; // the flags of host, kind and trace after the last read
};

TEST_F(IniFileReaderTest, ReadsEveryDeclaredKey) {
    // The undeclared key "other" is passed over without a message.
    EXPECT_TRUE(Read("[s]\nhost = 10.0.0.1\nkind = second\ntrace = enabled\nother = x\n"));
    EXPECT_EQ("", errors.str());
    EXPECT_EQ("10.0.0.1", host);
    EXPECT_EQ(Agent::Second, kind);
    EXPECT_TRUE(trace);
    EXPECT_EQ((std::vector<bool>{true, true, true}), valid);
}

TEST_F(IniFileReaderTest, EmptyStringValueIsValid) {
    // An empty string is a value, so the required host is satisfied. The 1 is taken as a number,
    // since no symbol has that name.
    EXPECT_TRUE(Read("[s]\nhost =\nkind = 1\n"));
    EXPECT_EQ("", host);
    EXPECT_EQ("", errors.str());
}

TEST_F(IniFileReaderTest, MissingRequiredKeyNamesHeaderLine) {
    // A missing key has no line of its own, so the message names the header's, here 3. The kind is
    // missing too but goes unreported after host.
    EXPECT_FALSE(Read("\n\n[s]\nunrelated = 1\n"));
    EXPECT_EQ("s: required key \"host\" not present, line 3\n", errors.str());
}

TEST_F(IniFileReaderTest, OnlyFirstRequiredFaultIsReported) {
    // Three faults: host appears twice, kind is absent and trace is unreadable. Only the first
    // declared key is reported, and neither host nor trace is written.
    EXPECT_FALSE(Read("[s]\nhost = a\nhost = b\ntrace = maybe\n"));
    EXPECT_EQ("s: required key \"host\" is duplicated!\n"
              "s:  first occurence at 2 line.\n"
              "s:  second occurence at 3 line.\n",
              errors.str());
    EXPECT_EQ("unset", host);
    EXPECT_FALSE(trace);
}

TEST_F(IniFileReaderTest, RequiredKeyMoreThanTwice) {
    // From three occurrences on, the message lists the line numbers together and drops the first
    // and second form used for a pair.
    EXPECT_FALSE(Read("[s]\nkind=1\nhost=a\n\nhost=b\n\n\n\nhost=c\n"));
    EXPECT_EQ("s: required key \"host\" specified more than once: 3 5 9 lines\n", errors.str());
}

struct EnumCase {
    char const* value;
    bool valid;
    Agent kind;
};

TEST_F(IniFileReaderTest, EnumerationValues) {
    // Names must match in case, so "Second" fails. A number is accepted even if no symbol has it:
    // 2 becomes Agent(2) and 0x10 becomes Agent(16). Trailing text, as in 2a, or an empty value
    // fails and leaves kind as it was.
    EnumCase const cases[] = {{"second", true, Agent::Second}, {"2", true, Agent(2)},
                              {"0x10", true, Agent(16)},       {" 7", true, Agent::Second},
                              {"2a", false, Agent::First},     {"", false, Agent::First},
                              {"Second", false, Agent::First}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value);
        // The cases share the fixture's stream and variables, so both are set back before each
        // read.
        errors.str("");
        kind = Agent::First;
        EXPECT_EQ(c.valid, Read(std::string("[s]\nhost=h\nkind=") + c.value + "\n"));
        EXPECT_EQ(c.kind, kind);
        EXPECT_EQ(c.valid, valid[1]);
        EXPECT_EQ(c.valid ? ""
                          : std::string("s: required key \"kind\" has invalid value=\"") + c.value +
                                "\", line 3\n",
                  errors.str());
    }
}

struct OptionalCase {
    char const* name;
    char const* lines;
    bool trace; // starts true
    bool valid;
    char const* errors;
};

TEST_F(IniFileReaderTest, OptionalKeyFaultsLeaveVariable) {
    OptionalCase const cases[] = {
        {"absent", "", true, false, ""},
        {"valid", "trace=yes\n", true, true, ""},
        {"disable word", "trace=disable\n", false, true, ""},
        {"capitalised", "trace=TRUE\n", true, false,
         "s: optional key \"trace\" has invalid value=\"TRUE\", line 4. Key will be ignored.\n"},
        {"on is not a word here", "trace=on\n", true, false,
         "s: optional key \"trace\" has invalid value=\"on\", line 4. Key will be ignored.\n"},
        {"twice", "trace=no\ntrace=0\n", true, false,
         "s: optional key \"trace\" is duplicated!\n"
         "s:  first occurence at 4 line.\n"
         "s:  second occurence at 5 line. Both keys will be ignored.\n"},
        {"three times", "trace=no\ntrace=0\ntrace=false\n", true, false,
         "s: optional key \"trace\" specified more than once: 4 5 6 lines. All keys will be "
         "ignored.\n"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        errors.str("");
        // With true as the start, a false taken from one of the repeated keys, such as no or 0,
        // would show.
        trace = true;
        EXPECT_TRUE(Read(std::string("[s]\nhost=h\nkind=1\n") + c.lines));
        EXPECT_EQ(c.trace, trace);
        EXPECT_EQ(c.valid, valid[2]);
        EXPECT_EQ(c.errors, errors.str());
    }
}

TEST_F(IniFileReaderTest, OptionalFlagClearedAtStartOfCheck) {
    // This file, and valid below, hide the fixture's members of the same names.
    IniFile::File file;
    std::istringstream("[s]\n") >> file;
    bool flag = true;
    IniFile::Reader reader("s: ", errors);
    bool& valid = reader.optional.add(&flag, "absent");
    // A true left from before must not survive the next read: the absent key clears the flag,
    // while the variable behind it keeps its value.
    valid = true;
    EXPECT_TRUE(reader(*file["s"].begin()));
    EXPECT_FALSE(valid);
    EXPECT_TRUE(flag);
}

// The agent links read "name" both as text and as a type.
TEST_F(IniFileReaderTest, OneKeyReadIntoTwoTargets) {
    IniFile::File file;
    std::istringstream("[s]\nname = second\n[s]\nname = other\n") >> file;
    // The first occurrence satisfies both declarations. In the second, "other" is a good string
    // but no known type, so the read fails after text was already written: a failed read can leave
    // earlier targets changed.
    for (auto& occurrence : file["s"]) {
        std::string text;
        Agent type = Agent::First;
        IniFile::Reader reader("s: ", errors);
        reader.required.add(&text, "name");
        reader.required.add(&type, "name", agents);
        bool const read = reader(occurrence);
        // The header lines are 1 and 3, which tells the two occurrences apart.
        if (occurrence.GetLineNo() == 1) {
            EXPECT_TRUE(read);
            EXPECT_EQ("second", text);
            EXPECT_EQ(Agent::Second, type);
        } else {
            EXPECT_FALSE(read);
            EXPECT_EQ("other", text);
        }
    }
    EXPECT_EQ("s: required key \"name\" has invalid value=\"other\", line 4\n", errors.str());
}

} // namespace
