/*
 * Prints bytes and numbers in hexadecimal and draws the text table. The hex printers change the
 * stream's format through a guard object that resets it when Put returns. The table writes cell by
 * cell: row adds one cell and closes the line after the last column, and line first completes an
 * open row so that a border starts on a line of its own.
 */
#include "core/Text.h"

#include <algorithm>

namespace ext {

namespace {

constexpr auto hexFlags = std::ios::hex | std::ios::right | std::ios::uppercase;

// Restores the stream's format flags and leaves a blank fill, as every hex printer does.
class HexFormat {
public:
    // The flags are saved here, before a printer replaces them.
    explicit HexFormat(std::ostream& os) : os_(os), saved_(os.flags()) { os_.fill('0'); }
    ~HexFormat() {
        os_.fill(' ');
        os_.flags(saved_);
    }

private:
    std::ostream& os_;
    std::ios::fmtflags saved_;
};

} // namespace

void OutBufInHex::Put(std::ostream& os) const {
    HexFormat format(os);
    for (auto const* byte = begin_; byte < end_; ++byte) {
        os.flags(hexFlags);
        // The width applies to the next output alone, so it is set again for each byte.
        os.width(2);
        os << static_cast<unsigned int>(*byte) << ' ';
    }
}

void OutUnsignedInHex::Put(std::ostream& os) const {
    HexFormat format(os);
    os.flags(hexFlags);
    // Written before the width is set, or the prefix would use up the width meant for the digits.
    // Value 0x2a with width 4 gives "0x002A".
    os << "0x";
    os.width(width_);
    os << value_;
}

// Ends the current cell and empties its text, so the next cell starts blank.
void Table::Sentry::row() const {
    table_.row(os_, cell_.str());
    cell_.str(std::string());
}

// Once the last column is written, further cells are dropped until resetrow. An odd blank goes to
// the right: "abc" in a width of 10 gets 3 blanks before it and 4 after.
void Table::row(std::ostream& os, std::string const& text) {
    if (static_cast<unsigned int>(column_) >= widths_.size())
        return;
    rowOpen_ = true;
    const int width = std::max(widths_[column_], 0);
    // A text wider than its column is cut, so the columns stay aligned.
    const int length = std::min(static_cast<int>(text.size()), width);
    os << '|' << std::string((width - length) / 2, ' ') << text.substr(0, length)
       << std::string((width - length + 1) / 2, ' ');
    if (static_cast<unsigned int>(++column_) == widths_.size()) {
        os << '|' << std::endl;
        rowOpen_ = false;
    }
}

void Table::finalize(std::ostream& os) {
    if (!rowOpen_)
        return;
    // Each call to row moves column_ on, which ends the loop.
    while (static_cast<unsigned int>(column_) < widths_.size())
        row(os, " ");
}

void Table::delimeter(std::ostream& os) {
    line(os, '+', '-');
}

void Table::gap(std::ostream& os) {
    line(os, '|', ' ');
}

// Widths 3 and 5 with '+' and '-' give "+---+-----+". A negative width counts as 0.
void Table::line(std::ostream& os, char edge, char fill) {
    finalize(os);
    if (widths_.empty())
        return;
    for (int width : widths_)
        os << edge << std::string(std::max(width, 0), fill);
    os << edge << std::endl;
}

} // namespace ext
