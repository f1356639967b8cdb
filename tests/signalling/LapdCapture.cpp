/*
 * Turns collected frames into a temporary pcap file, has tshark dissect it and parses the text
 * that comes back. The query methods go through run(), which writes the file, captures standard
 * output and deletes the file again. They differ in the options passed and in how they split the
 * lines.
 */
#include "LapdCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

// The braces build the string from a list of four characters, so zero octets are kept: le32(203)
// is CB 00 00 00.
std::string le32(unsigned v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
            static_cast<char>(v >> 24)};
}

std::string le16(unsigned v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8)};
}

} // namespace

bool LapdCapture::write(std::string const& path) const {
    // The file header, 24 octets, is written least significant octet first, as are the record
    // headers below; a reader learns the byte order from the first word.
    std::string file =
        le32(0xa1b2c3d4) + le16(2) + le16(4) + le32(0) + le32(0) + le32(65535) + le32(linktype);
    unsigned second = 0;
    for (Bytes const& frame : frames) {
        auto size = static_cast<unsigned>(frame.size());
        // Frame N is stamped N seconds, which keeps the times rising in order of capture. The
        // length appears twice, as captured and as original, because frames are stored whole.
        file += le32(++second) + le32(0) + le32(size) + le32(size);
        file.append(frame.begin(), frame.end());
    }
    std::ofstream out(path, std::ios::binary);
    out << file;
    return static_cast<bool>(out);
}

bool LapdCapture::have_tshark() {
    return std::system("command -v tshark >/dev/null 2>&1") == 0;
}

std::string LapdCapture::run(std::string const& options) const {
    // The process id keeps test programs running side by side apart. Within one process the name
    // repeats, so runs must not overlap.
    std::string path = testing::TempDir() + "lapd-" + std::to_string(getpid()) + ".pcap";
    if (!write(path))
        return {};
    std::string command = "tshark -r " + path + " " + options + " 2>/dev/null";
    std::string output;
    if (FILE* out = popen(command.c_str(), "r")) {
        char buffer[512];
        // A line longer than the buffer arrives in pieces and is joined again here.
        while (std::fgets(buffer, sizeof buffer, out))
            output += buffer;
        pclose(out);
    }
    std::remove(path.c_str());
    return output;
}

std::vector<std::string> LapdCapture::tshark(std::vector<std::string> const& fields) const {
    std::string options = "-T fields -E occurrence=a -E aggregator=, -E separator=/t";
    for (std::string const& field : fields)
        options += " -e " + field;
    std::vector<std::string> lines;
    std::istringstream in(run(options));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<LapdCapture::Fields>
LapdCapture::fields_in_order(std::vector<std::string> const& names) const {
    std::vector<Fields> frames;
    std::istringstream in(run("-T pdml"));
    auto attribute = [](std::string const& line, std::string const& key) {
        // The leading space keeps name from matching inside showname, and the =" keeps show from
        // matching it. The 3 added below skips the space, the equals sign and the quote.
        auto at = line.find(" " + key + "=\"");
        if (at == std::string::npos)
            return std::string();
        at += key.size() + 3;
        return line.substr(at, line.find('"', at) - at);
    };
    for (std::string line; std::getline(in, line);) {
        if (line.find("<packet>") != std::string::npos) {
            frames.emplace_back();
            continue;
        }
        std::string name = attribute(line, "name");
        // Lines before the first packet have no entry to go into.
        if (frames.empty() || line.find("<field") == std::string::npos)
            continue;
        for (std::string const& wanted : names)
            if (name == wanted)
                frames.back().emplace_back(name, attribute(line, "show"));
    }
    return frames;
}

std::vector<std::string> LapdCapture::columns(std::string const& line) {
    std::vector<std::string> values;
    std::istringstream fields(line);
    // Empty values between tabs are kept, but one after the last tab is not: "1", tab, tab gives
    // "1" and "".
    for (std::string value; std::getline(fields, value, '\t');)
        values.push_back(value);
    return values;
}

std::vector<std::string> LapdCapture::complaints() const {
    std::vector<std::string> found;
    std::istringstream in(run("-T fields -e frame.number -e _ws.malformed -e _ws.expert.severity "
                              "-e _ws.expert.message -E occurrence=a -E aggregator=, "
                              "-E separator=/t"));
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields = columns(line);
        // Pads the trailing empty values that columns() drops, so the four references below are
        // valid.
        fields.resize(4);
        std::string const &number = fields[0], &malformed = fields[1], &severity = fields[2],
                          &message = fields[3];
        // Expert severities are flags; 0x00800000 is an error.
        bool error = severity.find("8388608") != std::string::npos;
        if (!malformed.empty() || error)
            found.push_back("frame " + number + ": " + message);
    }
    return found;
}
