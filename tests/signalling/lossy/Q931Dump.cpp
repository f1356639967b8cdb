/*
 * Rebuilds messages from a text log, with state kept from line to line. DumpReader::read passes
 * each complete line to line, which opens a message, fills in current or calls finish. finish
 * stores an open message once its type is known, and closes it.
 */
#include "Q931Dump.h"

#include <cstdlib>

namespace {

bool starts(std::string const& text, char const* prefix) {
    return text.rfind(prefix, 0) == 0;
}

} // namespace

std::vector<Dumped> DumpReader::read(std::string& log) {
    std::vector<Dumped> found;
    std::size_t start = 0;
    for (std::size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1)
        line(log.substr(start, end - start), found);
    // An unfinished last line stays in the log for the next read.
    log.erase(0, start);
    finish(found);
    return found;
}

void DumpReader::line(std::string const& text, std::vector<Dumped>& found) {
    if (text.size() < 2 || (text[0] != '<' && text[0] != '>'))
        return finish(found);
    bool const out = text[0] == '>';
    std::string const rest = text.substr(2);
    if (out && starts(rest, "DL-DATA request")) {
        finish(found);
        handed = true;
    } else if (starts(rest, "Protocol Discriminator")) {
        finish(found);
        // A sent message opens only after a DL-DATA request, and handed is spent at once, so its
        // second dump is skipped.
        open = !out || handed;
        handed = false;
        current = Dumped{out};
    } else if (!open) {
        return;
    } else if (rest.find("Call Ref:") != std::string::npos) {
        std::size_t const at = rest.find("(reference ");
        // 11 is the length of "(reference "; atoi stops at the first character that is no digit.
        if (at != std::string::npos)
            current.cref = std::atoi(rest.c_str() + at + 11);
        current.flag = rest.find("(Sent to originator)") != std::string::npos;
    } else if (starts(rest, "Message Type:")) {
        std::size_t const at = rest.rfind('(');
        if (at != std::string::npos)
            current.type = std::atoi(rest.c_str() + at + 1);
    } else if (!out && starts(rest, "Display (len=")) {
        std::size_t const at = rest.find("[ ");
        if (at != std::string::npos)
            current.number = std::atoi(rest.c_str() + at + 2);
    }
}

void DumpReader::finish(std::vector<Dumped>& found) {
    if (open && current.type >= 0)
        found.push_back(current);
    open = false;
}
