/*
 * Expands small page templates with Stat::Html::generateV1 against a tree of maps and compares the
 * whole output text. Node answers the lookups of values, objects and lists by name, and hands out
 * Elements to walk a list. The cases share the tree that board() builds, while nested() makes
 * pages of a chosen depth to test the nesting limit.
 */
#include "net/HtmlStat.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace {

// A statistics tree made of plain maps.
struct Node : Stat::Object {
    std::map<std::string, std::string> values;
    std::map<std::string, Node> objects;
    std::map<std::string, std::vector<Node>> lists;
    bool next_says_end = false; // its lists answer false at every next()

    // A missing name gives a default Stat::Value rather than an empty text, which is how a page
    // can keep the marker of a value nobody has.
    Stat::Value statistics_value(std::string const& name) const override {
        auto found = values.find(name);
        return found == values.end() ? Stat::Value() : Stat::Value(found->second);
    }
    Stat::Object const* statistics_object(std::string const& name) const override {
        // An object that contains itself lets a page nest to any depth without a tree of that
        // depth.
        if (name == "self")
            return this;
        auto found = objects.find(name);
        return found == objects.end() ? nullptr : &found->second;
    }
    std::unique_ptr<Stat::IteratorBase> statistics_iterator(std::string const& name) const override;
};

// Borrows the node's vector, so the tree must outlive the iterator and its lists must not change
// meanwhile.
class Elements : public Stat::IteratorBase {
public:
    Elements(std::vector<Node> const& nodes, bool next_says_end)
        : nodes(nodes), next_says_end(next_says_end) {}
    bool valid() const override { return at < nodes.size(); }
    // Moves on even when it answers false because of the flag, so valid() can still be true
    // afterwards. For the three ports of "liar" only e1 may appear, which requires the walk to
    // heed next().
    bool next() override { return ++at < nodes.size() && !next_says_end; }
    Stat::Object const& object() const override { return nodes.at(at); }

private:
    std::vector<Node> const& nodes;
    bool next_says_end;
    std::size_t at = 0;
};

std::unique_ptr<Stat::IteratorBase> Node::statistics_iterator(std::string const& name) const {
    auto found = lists.find(name);
    // An unknown list gives no iterator, whereas the empty list "none" gives one that is invalid
    // from the start.
    if (found == lists.end())
        return nullptr;
    return std::make_unique<Elements>(found->second, next_says_end);
}

Node named(std::string const& name) {
    Node node;
    node.values["name"] = name;
    return node;
}

Node board() {
    Node root;
    root.values = {{"title", "Board"}, {"unit", "ms"}};
    root.objects["cpu"].values["load"] = "7";
    root.objects["a-b"].values["v"] = "dashed";
    root.lists["ports"] = {named("e1"), named("e2"), named("e3")};
    root.lists["none"] = {};
    root.objects["liar"].next_says_end = true;
    // The same three ports as in the root, so the flag alone accounts for the different output.
    root.objects["liar"].lists["ports"] = root.lists["ports"];
    return root;
}

struct Case {
    char const* name;
    char const* in;
    char const* out;
};

class Expansion : public testing::TestWithParam<Case> {};

TEST_P(Expansion, WritesTheExpectedPage) {
    Node root = board();
    std::istringstream in(GetParam().in);
    std::ostringstream out;
    EXPECT_TRUE(Stat::Html::generateV1(root, out, in));
    EXPECT_EQ(GetParam().out, out.str());
}

// Lookup goes outward from a known block, so %unit% inside cpu comes from the root, but a block
// with an unknown name drops everything up to its own end, nested blocks included. A name ends at
// a double dash, which is why a-b stays whole. A list without an end marker repeats the rest of
// the page for each element.
INSTANTIATE_TEST_SUITE_P(
    Html, Expansion,
    testing::Values(
        Case{"TextWithoutMarkers", "<p class=x>a <!-- note --> 100%% b</p>\n",
             "<p class=x>a <!-- note --> 100%% b</p>\n"},
        Case{"Value", "<h1>%title%</h1>", "<h1>Board</h1>"},
        Case{"ValueNobodyHas", "[%missing%]", "[%missing%]"},
        Case{"PercentInsideATag", "<a href=\"%title%\">%title%", "<a href=\"%title%\">Board"},
        Case{"SubObjectWithOuterValue", "<!--GEN.cpu-->%load% %unit%<!--GEN.end-->!", "7 ms!"},
        Case{"ListOfThree", "<ul><!--GEN.ports--><li>%name%</li><!--GEN.end--></ul>",
             "<ul><li>e1</li><li>e2</li><li>e3</li></ul>"},
        Case{"EmptyList", "a<!--GEN.none-->[%name%]<!--GEN.end-->b", "ab"},
        Case{"FirstNextFalse", "<!--GEN.liar--><!--GEN.ports-->%name%<!--GEN.end--><!--GEN.end-->",
             "e1"},
        Case{"UnknownBlockHidesOuterValues",
             "<!--GEN.nothing-->%title%<!--GEN.ports-->x<!--GEN.end--><!--GEN.end-->after",
             "after"},
        Case{"OutermostEndStops", "before<!--GEN.end-->%title%", "before"},
        Case{"NotAMarker", "<!--gen.cpu--><!--GEn.cpu--><!--GEN cpu--><!-x-><!x>",
             "<!--gen.cpu--><!--GEn.cpu--><!--GEN cpu--><!-x-><!x>"},
        Case{"DashesInAName", "<!--GEN.a-b--dropped>%v%<!--GEN.end-->", "dashed"},
        Case{"MissingEndRunsToTheEnd", "<!--GEN.ports-->%name%,", "e1,e2,e3,"},
        Case{"CutShortByTheEnd", "50% off <!--GE", "50% off <!--GE"}),
    [](testing::TestParamInfo<Case> const& info) { return info.param.name; });

std::string nested(std::size_t depth) {
    std::string page;
    for (std::size_t i = 0; i < depth; ++i)
        page += "<!--GEN.self-->";
    // The only output of the page sits at the innermost level, so it appears only if every level
    // was entered.
    page += "%title%";
    for (std::size_t i = 0; i < depth; ++i)
        page += "<!--GEN.end-->";
    return page;
}

TEST(Html, NestingIsBounded) {
    Node root = board();
    std::size_t const limit = Stat::Html::GeneratorV1::max_depth;
    // The limit itself must still work and one more must fail; 100000 checks that refusal also
    // holds for a page nested far deeper.
    for (std::size_t depth : {limit, limit + 1, std::size_t{100000}}) {
        std::istringstream in(nested(depth));
        std::ostringstream out;
        bool within = depth <= limit;
        EXPECT_EQ(within, Stat::Html::generateV1(root, out, in)) << depth;
        EXPECT_EQ(within ? "Board" : "", out.str()) << depth;
    }
}

} // namespace
