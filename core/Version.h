// The build-information record of the daemon.
#pragma once

#include <iosfwd>

// Keeps the char pointers it is given without copying the text, so each string must live as long
// as the record; string literals, as current uses, do.
class Version {
public:
    enum Type : int { snapshot = 0, test = 1, release = 2, unit_test = 3 };

    Version(Type type, int number, char const* description, char const* builder, char const* date,
            char const* tag, char const* architecture);

    Type type() const { return type_; }
    int number() const { return number_; }
    char const* description() const { return description_; }
    char const* builder() const { return builder_; }
    char const* date() const { return date_; }
    char const* tag() const { return tag_; }
    char const* architecture() const { return architecture_; }
    void put(std::ostream& os) const;

    // Defined in one source file, so a static object elsewhere that reads it while being
    // constructed may find it not yet filled in.
    static Version const current;

private:
    void update() {}

    Type type_;
    int number_;
    char const* description_;
    char const* builder_;
    char const* date_;
    char const* tag_;
    char const* architecture_;
};

std::ostream& operator<<(std::ostream& os, Version const& version);
char const* version_string(Version::Type type);
char const* version_suffix(Version::Type type);
std::ostream& operator<<(std::ostream& os, Version::Type type);
