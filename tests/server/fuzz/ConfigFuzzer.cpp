// Reads arbitrary text as the configuration file: the trace switches take the section "traces"
// as at start-up, and every occurrence of every section is read as an agent link's section is,
// with required string and enumeration keys and optional keys of each kind.

#include "core/IniFile.h"
#include "core/IniFileReader.h"
#include "server/TraceCtl.h"
#include "tests/support/Silence.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

namespace {

enum class Kind { Agent = 1, Monitor = 2 };

IniFile::Symbol<Kind> const kinds[] = {
    {"agent", Kind::Agent}, {"monitor", Kind::Monitor}, {nullptr, Kind::Agent}};

void ReadSection(IniFile::SubSection& subSection, std::ostream& errors) {
    std::string host = "none", name;
    Kind kind = Kind::Agent;
    bool trace = false;
    std::string note = "default";
    Kind spare = Kind::Monitor;
    IniFile::Reader reader("fuzz: ", errors);
    bool const& hostValid = reader.required.add(&host, "host");
    reader.required.add(&name, "name");
    reader.required.add(&kind, "name", kinds);
    bool const& traceValid = reader.optional.add(&trace, "trace");
    reader.optional.add(&note, "note");
    reader.optional.add(&spare, "spare", kinds);
    bool const complete = reader(subSection);
    // A complete occurrence had each required key exactly once, with a valid value.
    if (complete && (!hostValid || subSection["host"].GetCount() != 1))
        std::abort();
    if (traceValid && subSection["trace"].GetCount() != 1)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    static bool const quiet = [] {
        TestSupport::Silence(std::cerr);
        return true;
    }();
    (void)quiet;
    IniFile::File file;
    std::istringstream in(std::string(reinterpret_cast<char const*>(data), size));
    in >> file;

    TraceCtl switches;
    switches.Configure(file["traces"]);

    std::ostringstream errors;
    for (auto& section : file) {
        for (auto& subSection : section)
            ReadSection(subSection, errors);
    }
    std::ostringstream dump;
    file.Dump(dump);
    return 0;
}
