/*
 * Defines the static build record and the text forms of a version. Streaming a Version goes
 * through put() and writes just its tag, while streaming a Version::Type writes the word from
 * version_string().
 */
#include "core/Version.h"

#include <ostream>

Version const Version::current(Version::snapshot, 0, "", "builder", "2021-11-12 20:13",
                               "T211112-2013", "ppc");

Version::Version(Type type, int number, char const* description, char const* builder,
                 char const* date, char const* tag, char const* architecture)
    : type_(type), number_(number), description_(description), builder_(builder), date_(date),
      tag_(tag), architecture_(architecture) {
    update();
}

void Version::put(std::ostream& os) const {
    os << tag_;
}

std::ostream& operator<<(std::ostream& os, Version const& version) {
    version.put(os);
    return os;
}

char const* version_string(Version::Type type) {
    switch (type) {
    case Version::snapshot:
        return "snapshot";
    case Version::test:
        return "test";
    case Version::release:
        return "release";
    case Version::unit_test:
        return "unit-test";
    }
    // Reached by a number cast to Type that matches no enumerator, such as 7; version_suffix()
    // answers U for it.
    return "unknown";
}

char const* version_suffix(Version::Type type) {
    switch (type) {
    case Version::snapshot:
        return "S";
    case Version::test:
    // Unit tests share the T of test builds, so the suffix alone does not tell the two apart.
    case Version::unit_test:
        return "T";
    case Version::release:
        return "R";
    }
    return "U";
}

std::ostream& operator<<(std::ostream& os, Version::Type type) {
    return os << version_string(type);
}
