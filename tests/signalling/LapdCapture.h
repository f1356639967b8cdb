// Raw link-layer captures for tshark's dissectors to judge: LAPD by default (LINKTYPE_LAPD,
// frames from the address field on), or MTP2 (LINKTYPE_MTP2, signal units without the check
// octets). No pseudo-header either way.
#pragma once

#include <string>
#include <utility>
#include <vector>

using Bytes = std::vector<unsigned char>;

class LapdCapture {
public:
    static constexpr unsigned linktype_lapd = 203;
    static constexpr unsigned linktype_mtp2 = 140;

    explicit LapdCapture(unsigned linktype = linktype_lapd) : linktype(linktype) {}

    void add(Bytes const& frame) { frames.push_back(frame); }
    bool empty() const { return frames.empty(); }
    size_t size() const { return frames.size(); }
    std::vector<Bytes> const& frames_seen() const { return frames; }

    // Writes the frames as a pcap file; true when the whole file was written.
    bool write(std::string const& path) const;

    // One line per frame: the values of the fields, tab-separated, repeated occurrences joined
    // with commas. Empty when tshark is missing or fails.
    std::vector<std::string> tshark(std::vector<std::string> const& fields) const;

    // For every frame, the named fields in the order tshark shows them, as {name, value}.
    using Fields = std::vector<std::pair<std::string, std::string>>;
    std::vector<Fields> fields_in_order(std::vector<std::string> const& names) const;

    // The tab-separated values of one line of tshark().
    static std::vector<std::string> columns(std::string const& line);

    // The frames tshark marks malformed or with an expert error, as "frame N: text".
    std::vector<std::string> complaints() const;

    static bool have_tshark();

private:
    std::string run(std::string const& options) const;

    unsigned linktype;
    std::vector<Bytes> frames;
};
