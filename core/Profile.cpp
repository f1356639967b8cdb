/*
 * Links each Point into a list headed by mRoot as it is built and unlinks it when destroyed, so
 * dump() shows the points now alive.
 */
#include "core/Profile.h"

#include <ostream>

namespace Profile {

Point* mRoot = nullptr;

Point::Point(char const* name) : next_(mRoot), name_(name) {
    mRoot = this;
}

Point::~Point() {
    // Walking the links themselves treats the head like any other.
    for (Point** link = &mRoot; *link; link = &(*link)->next_) {
        if (*link == this) {
            *link = next_;
            return;
        }
    }
}

void Point::put(std::ostream& os) const {
    os << "[" << name_ << "]: " << measure_;
}

std::ostream& operator<<(std::ostream& os, Point const& point) {
    point.put(os);
    return os;
}

void dump(std::ostream& os) {
    for (Point const* point = mRoot; point; point = point->next())
        os << *point << std::endl;
}

} // namespace Profile
