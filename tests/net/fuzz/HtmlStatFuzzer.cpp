// Expands arbitrary templates over a small statistics tree with a value, a sub-object that is
// its own sub-object, and a list of three elements.

#include "net/HtmlStat.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

namespace {

// A leaf of the tree: it has the value "n" and neither sub-objects nor lists. Other names give an
// empty Value or null.
struct Element : Stat::Object {
    Stat::Value statistics_value(std::string const& name) const override {
        return name == "n" ? Stat::Value("element") : Stat::Value();
    }
    Stat::Object const* statistics_object(std::string const&) const override { return nullptr; }
    std::unique_ptr<Stat::IteratorBase> statistics_iterator(std::string const&) const override {
        return nullptr;
    }
};

class Three : public Stat::IteratorBase {
public:
    bool valid() const override { return at < 3; }
    // Steps first and then tells whether an element is there, so successive calls give true, true,
    // false. The same element stands for all three positions.
    bool next() override { return ++at < 3; }
    Stat::Object const& object() const override { return element; }

private:
    int at = 0;
    Element element;
};

struct Root : Stat::Object {
    Stat::Value statistics_value(std::string const& name) const override {
        return name == "v" ? Stat::Value("value") : Stat::Value();
    }
    // Returns the root itself, so a template can descend through "o" to any depth.
    Stat::Object const* statistics_object(std::string const& name) const override {
        return name == "o" ? this : nullptr;
    }
    std::unique_ptr<Stat::IteratorBase>
    statistics_iterator(std::string const& name) const override {
        // Each request gets a new iterator, so nested or repeated lists each start at the first
        // element.
        return name == "l" ? std::make_unique<Three>() : nullptr;
    }
};

} // namespace

// The output is not examined; a run fails only by crashing, hanging or tripping a sanitizer. The
// explicit size keeps zero bytes in the template.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<char const*>(data), size));
    std::ostringstream out;
    Root root;
    Stat::Html::generateV1(root, out, in);
    return 0;
}
