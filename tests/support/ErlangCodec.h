// The independent aligned-PER codec of the cross-checks: Erlang's asn1 application compiled
// from the standard form of the project's module texts.
#pragma once

#include <string>
#include <vector>

namespace TestSupport {

struct CommandOutput {
    int status;
    std::string text; // standard output and error together
};

CommandOutput RunCommand(std::string const& command);

class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(TemporaryDirectory const&) = delete;
    TemporaryDirectory& operator=(TemporaryDirectory const&) = delete;

    std::string path; // empty when none could be made
};

bool ErlangInstalled();

// Writes the standard form of every module text under sourceDir/messages into dir and
// compiles the named modules there, imported ones first.
CommandOutput CompileErlangCodecs(std::string const& dir, std::string const& python,
                                  std::string const& sourceDir,
                                  std::vector<std::string> const& modules);

} // namespace TestSupport
