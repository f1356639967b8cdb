// Named execution-time statistics of code sections, kept in one process-wide list.
#pragma once

#include "core/Time.h"

#include <iosfwd>

namespace Profile {

class Point {
public:
    explicit Point(char const* name);
    Point(Point const&) = delete;
    Point& operator=(Point const&) = delete;
    ~Point();

    void begin() { measure_.begin(); }
    void end() { measure_.end(); }
    void put(std::ostream& os) const;

    Point* next() const { return next_; }

private:
    Point* next_;
    char const* name_;
    Measure measure_;
};

// Newest point first; null when there is none.
extern Point* mRoot;

std::ostream& operator<<(std::ostream& os, Point const& point);
// Every point of the list, one line each.
void dump(std::ostream& os);

} // namespace Profile
