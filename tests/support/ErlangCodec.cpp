/*
 * Runs shell commands and builds on them to turn ASN.1 module texts into compiled Erlang codecs in
 * a given directory. Generation comes first and compilation follows only if it succeeded, so the
 * returned output belongs to the last step that ran.
 */
#include "tests/support/ErlangCodec.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace TestSupport {

namespace fs = std::filesystem;

CommandOutput RunCommand(std::string const& command) {
    CommandOutput result{-1, {}};
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return result;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        result.text += buffer;
    // This is the raw wait status, not the exit code: a command that exits with 1 gives 256 here.
    // Callers compare it with 0.
    result.status = pclose(pipe);
    return result;
}

TemporaryDirectory::TemporaryDirectory() {
    // mkdtemp overwrites the X's in place, so the name must be a writable array.
    char name[] = "/tmp/erlang-codec-XXXXXX";
    if (mkdtemp(name) != nullptr)
        path = name;
}

TemporaryDirectory::~TemporaryDirectory() {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ignored;
    if (!path.empty())
        fs::remove_all(path, ignored);
}

bool ErlangInstalled() {
    return RunCommand("command -v erl && command -v erlc").status == 0;
}

CommandOutput CompileErlangCodecs(std::string const& dir, std::string const& python,
                                  std::string const& sourceDir,
                                  std::vector<std::string> const& modules) {
    std::string texts;
    for (auto const& file : fs::recursive_directory_iterator(sourceDir + "/messages"))
        if (file.path().extension() == ".asn")
            texts += " " + file.path().string();
    CommandOutput generated =
        RunCommand(python + " " + sourceDir + "/tools/asn1gen.py --standard --out " + dir + texts);
    if (generated.status != 0)
        return generated;
    // The order of the modules is kept, since the loop below compiles them one after another and
    // stops at the first failure.
    std::string names;
    for (std::string const& module : modules)
        names += " " + module;
    // The Erlang sources then compile in parallel.
    return RunCommand("cd " + dir + " && for m in" + names +
                      "; do erlc -bper +maps +noobj $m.asn || exit 1; done"
                      " && ls *.erl | xargs -P 4 -n 1 erlc");
}

} // namespace TestSupport
