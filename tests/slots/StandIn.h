// Stand-ins for the programs that the daemon runs, installed at the daemon's paths in the
// test's own /usr/local; each run appends its arguments, joined by '|', to
// "/var/stand-in/<program>.runs".
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace StandIn {

constexpr char const* directory = "/var/stand-in/";

inline void Install(std::string const& path, char const* script, mode_t mode = 0755) {
    ::mkdir(directory, 0755);
    std::ofstream(path) << script;
    ::chmod(path.c_str(), mode);
}

// Forgets every earlier run.
inline void Clear() {
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
    ::mkdir(directory, 0755);
}

// The runs of a stand-in so far, one line each.
inline std::vector<std::string> Runs(std::string const& program) {
    std::vector<std::string> runs;
    std::ifstream in(directory + program + ".runs");
    for (std::string line; std::getline(in, line);)
        runs.push_back(line);
    return runs;
}

} // namespace StandIn
