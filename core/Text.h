// Stream printers for log lines and a fixed-width text table for status dumps.
#pragma once

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace ext {

// Bytes as upper-case hexadecimal pairs, each followed by a blank.
class OutBufInHex {
public:
    // Keeps the pointers, not the bytes, so the range must stay valid until it is printed. The end
    // is exclusive, and an empty range prints nothing.
    OutBufInHex(unsigned char const* begin, unsigned char const* end) : begin_(begin), end_(end) {}
    void Put(std::ostream& os) const;

private:
    unsigned char const* begin_;
    unsigned char const* end_;
};

// "0x" and the value in upper-case hexadecimal, zero-filled to width digits (0: no fill).
class OutUnsignedInHex {
public:
    OutUnsignedInHex(unsigned int value, unsigned int width) : value_(value), width_(width) {}
    void Put(std::ostream& os) const;

private:
    unsigned int value_;
    unsigned int width_;
};

inline OutBufInHex hex(unsigned char const* begin, unsigned char const* end) {
    return OutBufInHex(begin, end);
}
inline OutBufInHex hex(char const* data, unsigned int length) {
    // Read as unsigned, or a byte such as 0xFF could be sign-extended and print as FFFFFFFF
    // instead of FF.
    auto const* begin = reinterpret_cast<unsigned char const*>(data);
    return OutBufInHex(begin, begin + length);
}
inline OutUnsignedInHex hex(unsigned int value, unsigned int width) {
    return OutUnsignedInHex(value, width);
}

inline std::ostream& operator<<(std::ostream& os, OutBufInHex const& out) {
    out.Put(os);
    return os;
}
inline std::ostream& operator<<(std::ostream& os, OutUnsignedInHex const& out) {
    out.Put(os);
    return os;
}

// The object's log-line prefix, written by its PutHeader.
template <class T>
class OutObjHeader {
public:
    // T needs a const PutHeader that takes the stream. The object is not owned and must outlive
    // the printing.
    explicit OutObjHeader(T const* object) : object_(object) {}
    void Put(std::ostream& os) const { object_->PutHeader(os); }

private:
    T const* object_;
};

// The object's short description, written by its PutShortInfo under the same terms as
// OutObjHeader.
template <class T>
class OutShortInfo {
public:
    explicit OutShortInfo(T const* object) : object_(object) {}
    void Put(std::ostream& os) const { object_->PutShortInfo(os); }

private:
    T const* object_;
};

// A value between double quotes; quotes inside the value are not escaped.
template <class T>
class OutQuoted {
public:
    // Holds the value's address. A temporary passed to quoted() lives to the end of the full
    // expression, so print the result in that same statement.
    explicit OutQuoted(T const& value) : value_(&value) {}
    void Put(std::ostream& os) const { os << '"' << *value_ << '"'; }

private:
    T const* value_;
};

template <class T>
OutObjHeader<T> header(T const* object) {
    return OutObjHeader<T>(object);
}
template <class T>
OutShortInfo<T> shortinfo(T const* object) {
    return OutShortInfo<T>(object);
}
template <class T>
OutQuoted<T> quoted(T const& value) {
    return OutQuoted<T>(value);
}

template <class T>
std::ostream& operator<<(std::ostream& os, OutObjHeader<T> const& out) {
    out.Put(os);
    return os;
}
template <class T>
std::ostream& operator<<(std::ostream& os, OutShortInfo<T> const& out) {
    out.Put(os);
    return os;
}
template <class T>
std::ostream& operator<<(std::ostream& os, OutQuoted<T> const& out) {
    out.Put(os);
    return os;
}

// Rows of centred cells in fixed-width columns; a row is written within one statement.
class Table {
public:
    // Collects one statement's cells; completes an open row when it goes.
    class Sentry {
    public:
        Sentry(std::ostream& os, Table& table) : os_(os), table_(table) {}
        // A copy would run finalize a second time for the same statement.
        Sentry(Sentry const&) = delete;
        Sentry& operator=(Sentry const&) = delete;
        ~Sentry() { table_.finalize(os_); }

        template <class T>
        void put(T const& value) const {
            cell_ << value;
        }
        // Leaves text already collected in cell_ alone.
        void resetrow() const { table_.resetrow(); }
        void row() const;
        void delimeter() const { table_.delimeter(os_); }

    private:
        std::ostream& os_;
        Table& table_;
        // Mutable because the operators hand the sentry on as a const reference.
        mutable std::ostringstream cell_;
    };

    // Starts without columns, and cells are ignored until add has given it some.
    Table() = default;
    // The braces make a list of the widths, so Table(3) is one column of width 3 and not three
    // columns.
    template <class... Widths>
    explicit Table(Widths... widths) : widths_{widths...} {
        static_assert(sizeof...(Widths) <= 7, "up to seven columns at construction");
    }

    void add(int width) { widths_.push_back(width); }
    void init() { resetrow(); }
    // Goes back to the first column without writing anything, so an open row is not completed.
    void resetrow() {
        column_ = 0;
        rowOpen_ = false;
    }
    void row(std::ostream& os, std::string const& text);
    void finalize(std::ostream& os);
    void delimeter(std::ostream& os);
    void gap(std::ostream& os);

private:
    void line(std::ostream& os, char edge, char fill);

    std::vector<int> widths_;
    // Index of the next cell; it equals the number of columns once a row is complete.
    int column_ = 0;
    // True from a row's first cell until its last, so finalize knows whether there is something to
    // complete.
    bool rowOpen_ = false;
};

using Manipulator = Table::Sentry const& (*)(Table::Sentry const&);

// The sentry is a temporary that lives to the end of the full statement, where its destructor
// fills up the row. A statement reads: os << table << beginrow << "a" << nextrow << 5 << nextrow.
inline Table::Sentry operator<<(std::ostream& os, Table& table) {
    return Table::Sentry(os, table);
}

template <class T>
Table::Sentry const& operator<<(Table::Sentry const& sentry, T const& value) {
    sentry.put(value);
    return sentry;
}

// Preferred over the template above for beginrow, nextrow and delimeter, since a non-template wins
// between equal matches; the template would print the function instead of calling it.
inline Table::Sentry const& operator<<(Table::Sentry const& sentry, Manipulator manipulator) {
    return manipulator(sentry);
}

// Needed before each new row, because the table keeps its column between statements.
inline Table::Sentry const& beginrow(Table::Sentry const& sentry) {
    sentry.resetrow();
    return sentry;
}
// Ends a cell, not a row; the line ends by itself after the last column. Text with no nextrow
// behind it is never written.
inline Table::Sentry const& nextrow(Table::Sentry const& sentry) {
    sentry.row();
    return sentry;
}
inline Table::Sentry const& delimeter(Table::Sentry const& sentry) {
    sentry.delimeter();
    return sentry;
}

} // namespace ext
