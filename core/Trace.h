// A scope tracer: an enter line when made, a leave line when it goes.
#pragma once

#include <ostream>

namespace Trace {

class Block {
public:
    Block(bool enabled, char const* name, std::ostream& os)
        : enabled_(enabled), name_(name), os_(os) {
        if (enabled_)
            os_ << "Enter " << name_ << std::endl;
    }
    Block(Block const&) = delete;
    Block& operator=(Block const&) = delete;
    ~Block() {
        if (enabled_)
            os_ << "Leave " << name_ << std::endl;
    }

private:
    bool enabled_;
    char const* name_;
    std::ostream& os_;
};

} // namespace Trace
