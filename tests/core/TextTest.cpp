/*
 * Pins the exact text of the hex, object and table printers, the version names, the trace blocks
 * and the profile dump. Output goes to string streams and is compared whole, so blanks, padding
 * and line ends count. Profile points register themselves in a list shared by the process, so that
 * test first checks that the list is empty and then sets a pinned clock by hand to give each
 * measurement a known length.
 */
#include "core/Text.h"
#include "core/Profile.h"
#include "core/Trace.h"
#include "core/Version.h"

#include "LoopHelpers.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>
#include <string>

namespace {

TEST(HexPrinters, UpperCaseAndStreamStateRestored) {
    const unsigned char bytes[] = {0x0A, 0xFF, 0x00};
    struct Case {
        std::function<void(std::ostream&)> print;
        char const* text;
    };
    const Case cases[] = {
        {[&](std::ostream& os) { os << ext::hex(bytes, bytes + 3); }, "0A FF 00 "},
        {[&](std::ostream& os) { os << ext::hex(bytes, bytes); }, ""},
        {[&](std::ostream& os) {
             // The literal is split because "A" would otherwise be read as a further digit of the
             // hex escape. Plain char may be signed, and 0x8f must still print as 8F without sign
             // extension.
             os << ext::hex("\x8f"
                            "A",
                            2);
         },
         "8F 41 "},
        {[](std::ostream& os) { os << ext::hex(0u, 0); }, "0x0"},
        {[](std::ostream& os) { os << ext::hex(143u, 0); }, "0x8F"},
        {[](std::ostream& os) { os << ext::hex(0xABu, 4); }, "0x00AB"},
    };
    for (auto const& c : cases) {
        std::ostringstream os;
        os << std::showbase << std::setfill('*');
        c.print(os);
        EXPECT_EQ(c.text, os.str());
        // The flags come back as the caller had them, so neither hex nor upper case sticks. The
        // fill does not: it is a blank afterwards, not the '*' set above.
        EXPECT_EQ(' ', os.fill());
        EXPECT_EQ(std::ios::showbase | std::ios::dec | std::ios::skipws, os.flags());
    }
}

// Has no base class: the printers need only members of these names.
struct Named {
    void PutHeader(std::ostream& os) const { os << "named: "; }
    void PutShortInfo(std::ostream& os) const { os << "short"; }
};

TEST(ObjectPrinters, AskTheObjectOrQuote) {
    const Named named;
    std::ostringstream os;
    os << ext::header(&named) << ext::shortinfo(&named) << ' ' << ext::quoted("text") << ' '
       << ext::quoted(42);
    EXPECT_EQ("named: short \"text\" \"42\"", os.str());
}

class TableTest : public ::testing::Test {
protected:
    std::ostringstream os;
};

TEST_F(TableTest, CentresCellsAndDrawsSeparators) {
    ext::Table table(3, 5);
    os << table << ext::delimeter;
    // nextrow ends a cell, not a line, and values written before it join into one cell. "bc"
    // leaves three of five columns free, one on the left and two on the right; "toolong" below is
    // cut to five characters.
    os << table << ext::beginrow << "a" << ext::nextrow << "b" << 'c' << ext::nextrow;
    os << table << ext::beginrow << "abc" << ext::nextrow << "toolong" << ext::nextrow
       << ext::delimeter;
    table.gap(os);
    EXPECT_EQ("+---+-----+\n"
              "| a | bc  |\n"
              "|abc|toolo|\n"
              "+---+-----+\n"
              "|   |     |\n",
              os.str());
}

TEST_F(TableTest, UnfinishedRowsAreCompletedAndExtraCellsDropped) {
    ext::Table table;
    for (int width : {2, 2, 2})
        table.add(width);
    // "lost" is not followed by nextrow, so its text is dropped and its column stays blank like
    // the third.
    os << table << ext::beginrow << "x" << ext::nextrow << "lost";
    // The fourth cell has no column left and vanishes without widening the row.
    os << table << ext::beginrow << 1 << ext::nextrow << 2u << ext::nextrow << 3 << ext::nextrow
       << 4 << ext::nextrow;
    // Cells written without beginrow print nothing, not even a line end.
    os << table << "no row begun" << ext::nextrow;
    EXPECT_EQ("|x |  |  |\n"
              "|1 |2 |3 |\n",
              os.str());
}

TEST_F(TableTest, WithoutColumnsNothingIsPrinted) {
    ext::Table table;
    os << table << ext::delimeter << ext::beginrow << "cell" << ext::nextrow;
    table.gap(os);
    EXPECT_EQ("", os.str());
}

TEST(Version, NamesTheBuild) {
    std::ostringstream os;
    os << Version::current;
    // A fixed string, so it has to be changed together with the version of the build.
    EXPECT_EQ("T211112-2013", os.str());
    struct Case {
        int type;
        char const* name;
        char const* suffix;
    };
    // 7 belongs to no named type and shows the fallback. The suffix alone does not identify a
    // type, as test and unit-test share T.
    const Case cases[] = {{0, "snapshot", "S"},
                          {1, "test", "T"},
                          {2, "release", "R"},
                          {3, "unit-test", "T"},
                          {7, "unknown", "U"}};
    for (auto const& c : cases) {
        const auto type = static_cast<Version::Type>(c.type);
        EXPECT_STREQ(c.name, version_string(type));
        EXPECT_STREQ(c.suffix, version_suffix(type));
    }
}

TEST(TraceBlock, WritesEnterAndLeaveOnlyWhenEnabled) {
    std::ostringstream os;
    {
        // The inner scope destroys both blocks before the comparison, because the "Leave" line is
        // written on destruction.
        Trace::Block on(true, "scope", os);
        Trace::Block off(false, "silent", os);
    }
    EXPECT_EQ("Enter scope\nLeave scope\n", os.str());
}

TEST(ProfilePoint, RecordsAndDumpsNewestFirst) {
    PinnedClock clock(0);
    std::ostringstream empty;
    Profile::dump(empty);
    EXPECT_EQ("", empty.str());

    Profile::Point oldest("oldest");
    // Lives on the heap so that it can go while its older and newer neighbours remain. The dump
    // must still reach both of them.
    auto* middle = new Profile::Point("middle");
    Profile::Point newest("newest");
    // 40 and then 25 give min=25 and max=40. avg prints the latest duration, 25, not the mean of
    // 32.5.
    for (unsigned int duration : {40, 25}) {
        clock.setMicroseconds(100);
        newest.begin();
        clock.setMicroseconds(100 + duration);
        newest.end();
    }
    delete middle;
    std::ostringstream os;
    Profile::dump(os);
    EXPECT_EQ("[newest]: min=25 max=40 avg=25 counter=2\n"
              "[oldest]: min=0 max=0 avg=0 counter=0\n",
              os.str());
}

} // namespace
