/*
 * Turns INI-style text into a tree of sections, their header occurrences, keys and key
 * occurrences, and converts stored values to and from typed ones. Open reads the whole file into
 * memory first, then hands it to the same character-driven parser that the stream operator uses.
 * The parser adds to the tree through the by-name lookups, which create what they do not find, so
 * repeated names gather under one node. Chains own the nodes while the name maps merely point into
 * them, so the two must be emptied together.
 */
#include "core/IniFile.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>

// External linkage despite const, because the header declares it extern.
char const configFile[] = "/usr/local/etc/server.conf";

namespace IniFile {

namespace {

struct BoolWord {
    char const* word;
    bool value;
};

// Matched exactly and with case, so "Yes" is not in the table and yields the caller's default.
constexpr BoolWord boolWords[] = {{"true", true}, {"false", false}, {"yes", true}, {"no", false},
                                  {"1", true},    {"0", false},     {"on", true},  {"off", false}};

// Scans the value with one conversion into a copy of the default.
template <class T>
T Scan(std::string const& text, char const* format, T byDefault) {
    // When nothing converts, sscanf leaves its target alone and the default survives. The format
    // must match T, since the compiler cannot check it here.
    std::sscanf(text.c_str(), format, &byDefault);
    return byDefault;
}

// The whole file, or false when it cannot be read to its end (a directory opens, then fails
// to read): such a file counts as missing.
bool ReadWhole(std::string const& path, std::string& text) {
    // The "e" in the mode asks for close-on-exec. unique_ptr does not call fclose on a null
    // pointer, so a failed open needs no special care.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rbe"),
                                                         std::fclose);
    if (!file)
        return false;
    char buffer[4096];
    for (;;) {
        std::size_t const got = std::fread(buffer, 1, sizeof buffer, file.get());
        text.append(buffer, got);
        // A short read means end of file or an error, and ferror tells which. A file of exactly
        // 4096 bytes takes a second read that returns 0.
        if (got < sizeof buffer)
            return !std::ferror(file.get());
    }
}

} // namespace

// ---- SubKey

bool SubKey::GetBool(bool byDefault) const {
    for (auto const& entry : boolWords) {
        if (value_ == entry.word)
            return entry.value;
    }
    return byDefault;
}

void SubKey::SetBool(bool value) {
    value_ = value ? "yes" : "no";
}

int SubKey::GetInt(int byDefault) const {
    // Trailing text is ignored: "12abc" gives 12, and "0x10" gives 0 because %d stops at the x.
    return Scan(value_, "%d", byDefault);
}

void SubKey::SetInt(int value) {
    value_ = std::to_string(value);
}

float SubKey::GetFloat(float byDefault) const {
    return Scan(value_, "%f", byDefault);
}

void SubKey::SetFloat(float value) {
    std::ostringstream text;
    // Default stream precision keeps six significant digits, so 0.1234567 is stored as 0.123457.
    text << value;
    value_ = text.str();
}

void SubKey::Dump(std::ostream& out) const {
    out << "dumping IniFile::SubKey" << std::endl;
    out << "mValue=\"" << value_ << '"' << std::endl;
    out << "mLineNo=" << line_ << std::endl;
}

// ---- Key

SubKey* Key::NewSubKey(std::string const& value, int line) {
    return subKeys_.Append(new SubKey(value, line));
}

// Guarantees the getters below a non-null result. The placeholder counts as an occurrence, so code
// that tests for presence must look at GetCount before calling them.
void Key::CheckEmpty() {
    if (subKeys_.Count() == 0)
        NewSubKey(std::string(), -1);
}

SubKey* Key::GetFirstSubKey() {
    CheckEmpty();
    return subKeys_.First();
}

SubKey* Key::GetLastSubKey() {
    CheckEmpty();
    return subKeys_.Last();
}

std::string const& Key::GetStr() {
    return GetFirstSubKey()->GetStr();
}

void Key::Dump(std::ostream& out) const {
    out << "dumping IniFile::Key" << std::endl;
    out << "mName=\"" << name_ << '"' << std::endl;
    out << "mSubKeyCount=" << subKeys_.Count() << std::endl;
    for (auto const& subKey : subKeys_)
        subKey.Dump(out);
}

// ---- SubSection

Key& SubSection::operator[](std::string const& name) {
    // Even a lookup made just to read adds the missing key, which then shows up in GetCount and in
    // iteration.
    auto found = byName_.find(name);
    return found != byName_.end() ? *found->second : *NewKey(name);
}

Key* SubSection::NewKey(std::string const& name) {
    Key* key = keys_.Append(new Key(name));
    // Does not look for an existing key: a second key of the same name joins the chain and takes
    // over the name, while the first is still reached by iteration.
    byName_[name] = key;
    return key;
}

SubKey* SubSection::NewSubKey(std::string const& name, std::string const& value, int line) {
    return (*this)[name].NewSubKey(value, line);
}

void SubSection::CleanKeys() {
    // The map holds plain pointers into the chain, so both go together; otherwise a later lookup
    // would return a deleted key.
    byName_.clear();
    keys_.Clean();
}

void SubSection::Dump(std::ostream& out) const {
    out << "dumping IniFile::SubSection" << std::endl;
    out << "mLineNo=\"" << line_ << '"' << std::endl;
    out << "mKeyCount=" << keys_.Count() << std::endl;
    for (auto const& key : keys_)
        key.Dump(out);
}

// ---- Section

SubSection* Section::NewSubSection(int line) {
    return subSections_.Append(new SubSection(line));
}

void Section::CheckEmpty() {
    if (subSections_.Count() == 0)
        NewSubSection(-1);
}

void Section::Dump(std::ostream& out) const {
    out << "dumping IniFile::Section" << std::endl;
    out << "mName=\"" << name_ << '"' << std::endl;
    out << "mSubSectionCount=" << subSections_.Count() << std::endl;
    for (auto const& subSection : subSections_)
        subSection.Dump(out);
}

// ---- File

bool File::Open(std::string const& path) {
    // Drops the previous contents before reading, so a failed open does not leave the old model in
    // place.
    Close();
    fileName_ = path;
    std::string text;
    if (!ReadWhole(path, text))
        return false;
    std::istringstream in(text);
    // Sets opened_ itself; an empty file therefore counts as opened, with no sections.
    IntOpenStream(in);
    return opened_;
}

void File::Close() {
    if (!opened_)
        return;
    CleanSections();
    opened_ = false;
}

Section& File::operator[](std::string const& name) {
    auto found = byName_.find(name);
    return found != byName_.end() ? *found->second : *NewSection(name);
}

Section* File::NewSection(std::string const& name) {
    Section* section = sections_.Append(new Section(name));
    byName_[name] = section;
    return section;
}

// Two [a] headers give one Section named a with two subsections, each with its own line number.
SubSection* File::NewSubSection(std::string const& name, int line) {
    return (*this)[name].NewSubSection(line);
}

void File::CleanSections() {
    byName_.clear();
    sections_.Clean();
}

void File::Dump(std::ostream& out) const {
    out << "dumping IniFile::File" << std::endl;
    out << "mFileName=\"" << fileName_ << '"' << std::endl << std::endl;
    out << "mSectionCount=" << sections_.Count() << std::endl;
    for (auto const& section : sections_)
        section.Dump(out);
}

// One pass over the characters, with the state telling which part of a line is being read. For "a
// b = 1 2 # x" the inner spaces are kept and the outer ones dropped, which stores key "a b" with
// value "1 2".
void File::IntOpenStream(std::istream& in) {
    enum class State { Outside, SectionName, AfterHeader, LineStart, KeyName, BeforeValue, Value };

    opened_ = true;
    State state = State::Outside;
    int line = 1;
    std::string sectionName, keyName, value;
    // Spaces seen since the last kept character. They are written out only when more text follows,
    // which trims trailing ones.
    int blanks = 0;
    // Set when a header is closed. The key states can be entered only after that, so storeKey
    // never meets a null pointer.
    SubSection* current = nullptr;
    bool comment = false;

    auto storeKey = [&] {
        current->NewSubKey(keyName, value, line);
        keyName.clear();
    };
    auto flushBlanks = [&](std::string& text) {
        text.append(blanks, ' ');
        blanks = 0;
    };

    // Reading the buffer directly skips no whitespace and leaves the stream's state flags
    // unchanged, even at the end of input.
    std::streambuf* source = in.rdbuf();
    for (int next = source->sbumpc(); next != std::char_traits<char>::eof();
         next = source->sbumpc()) {
        char const c = static_cast<char>(next);
        // Dropped wherever it occurs, so CRLF files parse like LF ones.
        if (c == '\r')
            continue;
        if (comment) {
            if (c != '\n')
                continue;
            // The newline goes on into the switch, so a value followed by a comment is still
            // stored and the line still ends.
            comment = false;
        }
        switch (state) {
        case State::Outside:
            if (c == '#') {
                comment = true;
            } else if (c == '[') {
                sectionName.clear();
                state = State::SectionName;
            }
            break;
        case State::SectionName:
            if (c == '\n') {
                // A header not closed on its line is abandoned, and lines are then ignored until
                // the next header.
                state = State::Outside;
            } else if (c == ']') {
                // The line counter moves only after a newline has been handled, so this is the
                // header's own line.
                current = NewSubSection(sectionName, line);
                state = State::AfterHeader;
            } else {
                sectionName += c;
            }
            break;
        case State::AfterHeader:
            if (c == '\n')
                state = State::LineStart;
            else if (c == '#')
                comment = true;
            break;
        case State::LineStart:
            if (c == '#') {
                comment = true;
            } else if (c == '[') {
                sectionName.clear();
                state = State::SectionName;
            } else if (c != '\t' && c != '\n' && c != ' ') {
                keyName.assign(1, c);
                blanks = 0;
                state = State::KeyName;
            }
            break;
        case State::KeyName:
            if (c == ' ') {
                ++blanks;
            } else if (c == '=') {
                value.clear();
                state = State::BeforeValue;
            } else if (c == '\n') {
                // A line without '=' is dropped silently.
                keyName.clear();
                blanks = 0;
                state = State::LineStart;
            } else {
                // A '#' also lands here, so it is part of a key name and starts no comment.
                flushBlanks(keyName);
                keyName += c;
            }
            break;
        case State::BeforeValue:
            if (c == '#') {
                comment = true;
            } else if (c == '\n') {
                // "a=" stores an empty value: the key counts as present.
                storeKey();
                state = State::LineStart;
            } else if (c != ' ') {
                // Only spaces are skipped before a value, so a leading tab becomes part of it.
                value += c;
                blanks = 0;
                state = State::Value;
            }
            break;
        case State::Value:
            if (c == ' ') {
                // Held back until the next character shows whether the space is inside the value
                // or trailing.
                ++blanks;
            } else if (c == '#' && blanks > 0) {
                // A '#' opens a comment only after a space: "x #1" gives "x", but "x#1" is kept
                // whole.
                blanks = 0;
                comment = true;
            } else if (c == '\n') {
                storeKey();
                state = State::LineStart;
            } else {
                flushBlanks(value);
                value += c;
            }
            break;
        }
        // Counted after the switch so that a key stored at the newline gets the line it stands on.
        if (c == '\n')
            ++line;
    }
    // The last line may lack a newline; its key is stored here, also when a comment follows the
    // value.
    if (state == State::BeforeValue || state == State::Value)
        storeKey();
}

std::istream& operator>>(std::istream& in, File& file) {
    // The stream replaces the contents of an open file, and the name is cleared because the new
    // contents have no path.
    file.Close();
    file.fileName_.clear();
    file.IntOpenStream(in);
    return in;
}

} // namespace IniFile
