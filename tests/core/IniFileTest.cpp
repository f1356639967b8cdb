/*
 * Checks the parser that turns configuration text into sections, their occurrences, keys and the
 * occurrences of those keys, with line numbers for the occurrences. Parse loads a text and Flatten
 * walks the model into strings, so one comparison covers structure, values and line numbers
 * together. The other tests cover opening files, lookup by name, which inserts what it does not
 * find, conversion of values to and from bool, int and float, and the dump text.
 */
#include "core/IniFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The model as lines: "[section]@line" for each occurrence, "key=value@line" for each
// occurrence of a key (value between angle brackets to show blanks and tabs).
std::vector<std::string> Flatten(IniFile::File const& file) {
    std::vector<std::string> lines;
    for (auto const& section : file) {
        // Headers with the same name are occurrences of one section, so the output follows the
        // model's grouping, which need not be the order of the text when names alternate.
        for (auto const& subSection : section) {
            lines.push_back("[" + section.GetName() + "]@" +
                            std::to_string(subSection.GetLineNo()));
            for (auto const& key : subSection) {
                for (auto const& subKey : key) {
                    lines.push_back(key.GetName() + "=<" + subKey.GetStr() + ">@" +
                                    std::to_string(subKey.GetLineNo()));
                }
            }
        }
    }
    return lines;
}

std::vector<std::string> Parse(std::string const& text) {
    IniFile::File file;
    std::istringstream in(text);
    in >> file;
    return Flatten(file);
}

struct ParseCase {
    // Becomes part of the test's name, so it has to be unique and made of alphanumeric characters.
    char const* name;
    std::string text;
    std::vector<std::string> model;
};

// GoogleTest finds this function through the argument's type and prints the name in place of the
// raw bytes of the struct.
void PrintTo(ParseCase const& c, std::ostream* os) {
    *os << c.name;
}

class IniFileParse : public testing::TestWithParam<ParseCase> {};

TEST_P(IniFileParse, BuildsModel) {
    EXPECT_EQ(GetParam().model, Parse(GetParam().text));
}

// A # starts a comment only after a blank: "a#b #c" gives a#b. Blanks around keys and values go
// and inner ones stay, but a tab after the equals sign belongs to the value. After the unclosed
// [broken, y=2 is dropped until [c] opens a section, while lines are still counted, so z is on 6.
// At the end of the text a value needs no line feed, but an unfinished key or header is lost.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniFileParse,
    testing::Values(
        ParseCase{
            "Example",
            "[traces]\n   signalling.hdlc = yes   # on\n[traces]\nsignalling.events=1\n",
            {"[traces]@1", "signalling.hdlc=<yes>@2", "[traces]@3", "signalling.events=<1>@4"}},
        ParseCase{"KeysBeforeFirstHeaderIgnored", "a=1\n# x\n[s]\nb=2\n", {"[s]@3", "b=<2>@4"}},
        ParseCase{"HeaderAnywhereBeforeFirstSection", "junk [s] tail\nb=2\n", {"[s]@1", "b=<2>@2"}},
        ParseCase{"UnclosedHeaderDropsFollowingKeys",
                  "[a]\nx=1\n[broken\ny=2\n[c]\nz=3\n",
                  {"[a]@1", "x=<1>@2", "[c]@5", "z=<3>@6"}},
        ParseCase{"BlanksInsideBracketsKept", "[ traces ]\nx=1\n", {"[ traces ]@1", "x=<1>@2"}},
        ParseCase{"InnerBlanksKeptOuterDropped",
                  "[s]\nab  cd   =   ef  gh   \n",
                  {"[s]@1", "ab  cd=<ef  gh>@2"}},
        ParseCase{"TabAfterEqualsStartsValue", "[s]\nk=\tx\n", {"[s]@1", "k=<\tx>@2"}},
        ParseCase{"CommentAfterEqualsGivesEmptyValue", "[s]\nk= # c\n", {"[s]@1", "k=<>@2"}},
        ParseCase{"LineEndAfterEqualsGivesEmptyValue", "[s]\nk=\n", {"[s]@1", "k=<>@2"}},
        ParseCase{
            "HashInsideValueKept", "[s]\nk=a#b #c\nl=a #b\n", {"[s]@1", "k=<a#b>@2", "l=<a>@3"}},
        ParseCase{"LineWithoutEqualsDropped", "[s]\nword\n  x = 1\n", {"[s]@1", "x=<1>@3"}},
        ParseCase{"LastLineWithoutLineFeed", "[s]\nk = v", {"[s]@1", "k=<v>@2"}},
        ParseCase{"IncompleteKeyAtEndDropped", "[s]\nk", {"[s]@1"}},
        ParseCase{"IncompleteHeaderAtEndDropped", "[s]\nk=1\n[t", {"[s]@1", "k=<1>@2"}},
        ParseCase{
            "RepeatedKeyKeepsOccurrences", "[s]\nk=1\n\nk=2\n", {"[s]@1", "k=<1>@2", "k=<2>@4"}},
        ParseCase{
            "CarriageReturnsIgnored", "[s]\r\nk = v\r\nl=w\r\n", {"[s]@1", "k=<v>@2", "l=<w>@3"}},
        ParseCase{"TextAfterHeaderIgnored", "[s] junk # c\nk=1\n", {"[s]@1", "k=<1>@2"}},
        ParseCase{"HighBytesAreOrdinary", "[s]\nk=\xff\xfe\n", {"[s]@1", "k=<\xff\xfe>@2"}},
        ParseCase{"Empty", "", {}}),
    [](testing::TestParamInfo<ParseCase> const& info) { return std::string(info.param.name); });

TEST(IniFile, OpenReportsWhetherFileOpened) {
    IniFile::File file;
    EXPECT_FALSE(file.Open("/var/tmp/missing.conf"));
    EXPECT_EQ(0, file.GetCount());

    // An empty file opens and has no sections, so the result of Open, not the count, tells it from
    // a missing one.
    std::ofstream("/var/tmp/empty.conf").close();
    EXPECT_TRUE(file.Open("/var/tmp/empty.conf"));
    EXPECT_EQ(0, file.GetCount());

    std::ofstream("/var/tmp/one.conf") << "[s]\nk=1\n";
    ASSERT_TRUE(file.Open("/var/tmp/one.conf"));
    // Each level is reached by name or by its first occurrence; here the first [s] and the text of
    // its k.
    EXPECT_EQ("1", file["s"].begin()->operator[]("k").GetStr());
    // Reopening replaces the model.
    std::ofstream("/var/tmp/two.conf") << "[t]\n";
    ASSERT_TRUE(file.Open("/var/tmp/two.conf"));
    EXPECT_EQ((std::vector<std::string>{"[t]@1"}), Flatten(file));
}

TEST(IniFile, UnreadableFileCountsAsMissing) {
    IniFile::File file;
    std::ofstream("/var/tmp/one.conf") << "[s]\nk=1\n";
    ASSERT_TRUE(file.Open("/var/tmp/one.conf"));
    // On Linux a directory can be opened for reading, but reading from it fails, so it serves as a
    // path that exists and yields no text. The model loaded before must be gone after the failed
    // Open.
    ASSERT_EQ(0, mkdir("/var/tmp/server.conf", 0755));
    EXPECT_FALSE(file.Open("/var/tmp/server.conf"));
    EXPECT_FALSE(file.IsOpened());
    EXPECT_EQ(0, file.GetCount());
    EXPECT_EQ(0, file["traces"].GetCount());
}

TEST(IniFile, LookupCreatesEmptyEntries) {
    IniFile::File file;
    std::istringstream("[s]\nk=1\n") >> file;
    // Looking up a missing section inserts it, so the count rises to 2 although "traces" has no
    // occurrence. Code that only asks therefore changes the model.
    EXPECT_EQ(0, file["traces"].GetCount());
    EXPECT_EQ(2, file.GetCount());

    IniFile::SubSection& sub = *file["s"].begin();
    IniFile::Key& absent = sub["absent"];
    // The lookup alone leaves the key without an occurrence. After GetStr and GetFirstSubKey it
    // has one, whose line is -1 because it came from no text.
    EXPECT_EQ(0, absent.GetCount());
    EXPECT_EQ("", absent.GetStr());
    EXPECT_EQ(-1, absent.GetFirstSubKey()->GetLineNo());
    EXPECT_EQ(1, absent.GetCount());
}

// boolean: 1 true, 0 false, -1 the default.
struct TypedCase {
    std::string value;
    int boolean;
    int integer;
};

TEST(IniFile, TypedAccess) {
    // GetInt reads leading decimal digits: 12ab gives 12, 0x10 gives 0, and text without a leading
    // number gives the default 7. The reader's enumerations, by contrast, take 0x10 as 16. GetBool
    // matches whole words in lower case, so "Yes" falls back to the default.
    const TypedCase cases[] = {{"true", 1, 7},   {"no", 0, 7},   {"1", 1, 1},
                               {"off", 0, 7},    {"Yes", -1, 7}, {"0x10", -1, 0},
                               {"12ab", -1, 12}, {" 5", -1, 5},  {"enable", -1, 7}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value);
        IniFile::SubKey subKey(c.value, 1);
        // An unrecognised value has to return whichever default it is given, while a recognised
        // one ignores both.
        for (bool byDefault : {false, true})
            EXPECT_EQ(c.boolean < 0 ? byDefault : c.boolean == 1, subKey.GetBool(byDefault));
        EXPECT_EQ(c.integer, subKey.GetInt(7));
    }
    IniFile::SubKey subKey("", 1);
    subKey.SetBool(false);
    EXPECT_EQ("no", subKey.GetStr());
    subKey.SetInt(-42);
    EXPECT_EQ(-42, subKey.GetInt(0));
    subKey.SetFloat(2.5f);
    EXPECT_EQ("2.5", subKey.GetStr());
    EXPECT_FLOAT_EQ(2.5f, subKey.GetFloat(0));
    // Floats are kept as text with six significant digits, so a third is shortened when stored and
    // does not come back exactly.
    subKey.SetFloat(1.0f / 3);
    EXPECT_EQ("0.333333", subKey.GetStr());
}

TEST(IniFile, Dump) {
    IniFile::File file;
    std::istringstream("[s]\nk=v\n") >> file;
    std::ostringstream out;
    file.Dump(out);
    // Each level prints itself and then what it contains. The file name is empty because the text
    // came from a stream and not through Open. The comparison is exact, down to the quotes around
    // the line number of a subsection, which a subkey does not have.
    EXPECT_EQ("dumping IniFile::File\nmFileName=\"\"\n\nmSectionCount=1\n"
              "dumping IniFile::Section\nmName=\"s\"\nmSubSectionCount=1\n"
              "dumping IniFile::SubSection\nmLineNo=\"1\"\nmKeyCount=1\n"
              "dumping IniFile::Key\nmName=\"k\"\nmSubKeyCount=1\n"
              "dumping IniFile::SubKey\nmValue=\"v\"\nmLineNo=2\n",
              out.str());
}

} // namespace
