/*
 * Checks a stream buffer that writes log lines to a file named for the local hour and puts a time
 * stamp before each line. Text reaches the file on a flush, and a line left open by a flush goes
 * on later without a second stamp. The fixture creates the directory, starts a buffer in it and
 * attaches an ostream; Contents then reads the single file back.
 */
#include "core/LogFile.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

char const directory[] = "/var/log/hourly";
// Matches the stamp by its shape, since the time of writing is not known in advance.
std::string const stamp = R"(\d\d:\d\d:\d{5,6}: )";

class LogFileTest : public testing::Test {
protected:
    // Called while buffer is being initialised, so the directory exists before the buffer opens
    // its file there.
    static std::string MakeDirectory() {
        EXPECT_EQ(0, mkdir(directory, 0755));
        return directory;
    }

    void TearDown() override {
        // The order matters: the stream lets go of the buffer before it is destroyed, and the
        // files go before rmdir, which needs an empty directory.
        out.rdbuf(nullptr);
        buffer.reset();
        for (std::string const& name : Files())
            unlink((std::string(directory) + "/" + name).c_str());
        rmdir(directory);
    }

    // The names of the files in the directory.
    static std::vector<std::string> Files() {
        std::vector<std::string> names;
        if (DIR* dir = opendir(directory)) {
            while (dirent* entry = readdir(dir)) {
                // Passes over the . and .. entries that readdir also returns.
                if (entry->d_name[0] != '.')
                    names.push_back(entry->d_name);
            }
            closedir(dir);
        }
        return names;
    }

    static std::string Contents() {
        std::vector<std::string> const names = Files();
        // With no file or several, the text returned gives the number, such as <2 files>, so a
        // failed comparison shows the reason.
        if (names.size() != 1)
            return "<" + std::to_string(names.size()) + " files>";
        std::ifstream in(std::string(directory) + "/" + names[0]);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Declared before out, because members are initialised in that order and out takes this
    // pointer.
    std::unique_ptr<LogFileStreamBuf> buffer{new LogFileStreamBuf(MakeDirectory())};
    std::ostream out{buffer.get()};
};

TEST_F(LogFileTest, FileIsNamedForTheLocalHour) {
    std::vector<std::string> const names = Files();
    ASSERT_EQ(1u, names.size());
    EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(20\d\d_[01]\d_[0-3]\d-[0-2]\d\.log)")))
        << names[0];
    EXPECT_EQ("", Contents());
}

TEST_F(LogFileTest, LongLineCarriesOnePrefix) {
    // A line of 40 characters must not be broken into several stamped pieces.
    std::string const line(40, 'a');
    out << line << std::endl << "second" << std::endl;
    EXPECT_TRUE(std::regex_match(Contents(), std::regex(stamp + line + "\n" + stamp + "second\n")))
        << Contents();
}

TEST_F(LogFileTest, OpenLineContinuesWithoutPrefix) {
    out << "abc" << std::flush;
    EXPECT_TRUE(std::regex_match(Contents(), std::regex(stamp + "abc"))) << Contents();
    // "def" completes the open line, so only "ghi", which starts a new one, gets a stamp.
    out << "def\nghi" << std::endl;
    EXPECT_TRUE(std::regex_match(Contents(), std::regex(stamp + "abcdef\n" + stamp + "ghi\n")))
        << Contents();
}

TEST_F(LogFileTest, UnflushedTextIsLostAtDestruction) {
    out << "pending";
    // The destructor does not write out pending text, so it has to be flushed before the buffer is
    // dropped.
    buffer.reset();
    EXPECT_EQ("", Contents());
}

TEST_F(LogFileTest, RestartWithinTheHourEmptiesTheFile) {
    out << "before restart" << std::endl;
    ASSERT_NE("", Contents());
    out.rdbuf(nullptr);
    // The name goes no finer than the hour, so the new buffer opens the same file and truncates it
    // instead of appending.
    buffer.reset(new LogFileStreamBuf(directory));
    EXPECT_EQ("", Contents());
}

TEST(LogFile, MissingDirectoryLosesTextQuietly) {
    LogFileStreamBuf buffer("/var/log/missing");
    std::ostream out(&buffer);
    // With no file to write to, the stream still reports success, so a caller cannot learn of the
    // loss from its state.
    out << "nowhere" << std::endl;
    EXPECT_TRUE(out.good());
}

} // namespace
