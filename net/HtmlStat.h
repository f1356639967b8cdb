// Statistics objects and the expansion of HTML templates with their values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace Stat {

class Value {
public:
    Value() = default;
    explicit Value(std::string text) : valid_(true), text_(std::move(text)) {}

    explicit operator bool() const { return valid_; }
    std::string const& text() const { return text_; }

private:
    bool valid_ = false;
    std::string text_;
};

class Object;

class IteratorBase {
public:
    virtual ~IteratorBase() = default;
    // True while the iterator stands on an element.
    virtual bool valid() const = 0;
    // Advances; true while it still stands on an element.
    virtual bool next() = 0;
    virtual Object const& object() const = 0;
};

class Object {
public:
    virtual ~Object() = default;
    // Invalid when the object has no value of that name.
    virtual Value statistics_value(std::string const& name) const = 0;
    // Null when none; the sub-object stays owned by this object.
    virtual Object const* statistics_object(std::string const& name) const = 0;
    // Null when the object has no list of that name.
    virtual std::unique_ptr<IteratorBase> statistics_iterator(std::string const& name) const = 0;
};

namespace Html {

// Copies the template from in to out, filling in "%name%" references and repeating the blocks
// between "<!--GEN.name-->" and "<!--GEN.end-->" for the lists and sub-objects of root.
// False when the template nests its blocks deeper than GeneratorV1::max_depth.
bool generateV1(Object const& root, std::ostream& out, std::istream& in);

class GeneratorV1 {
public:
    // Statistics pages nest a few levels; the limit keeps a template from exhausting the stack.
    static constexpr std::size_t max_depth = 64;

    GeneratorV1(Object const& root, std::ostream& out, std::istream& in);

    bool generate();

private:
    struct Token {
        enum Kind { ObjectMarker, Value, EndOfInput };
        Kind kind = EndOfInput;
        std::string name;
    };
    using State = void (GeneratorV1::*)(char);
    using Hook = void (GeneratorV1::*)(State, State);

    bool generate_body();
    Token parse();
    bool sub_object(Object const& object);
    bool sub_object(std::string const& name);
    bool ignore_object();
    bool repeat(IteratorBase& list);
    void put_value(std::string const& name);

    void put(char c);
    void put(std::string const& text);

    // Installs a state that differs from the one in slot and tells the hook.
    void install(State& slot, State state, Hook on_change);
    void next_input(State state);
    void next_output(State state);
    void next_state(State input, State output);
    void on_change_input_state(State, State) {}
    void on_change_output_state(State, State now);

    void pinput_initial(char c);
    void pinput_section_open(char c);
    void pinput_section_body(char c);
    void pinput_object_name(char c);
    void pinput_object_name_end1(char c);
    void pinput_object_name_end2(char c);
    void pinput_value_open(char c);
    void pinput_value_body(char c);
    // A marker that turned out to be text.
    void break_off();

    void poutput_pass(char c) { put(c); }
    void poutput_capture(char c) { held += c; }

    std::ostream& out;
    std::istream& in;
    std::vector<Object const*> stack;
    Object const* current;
    std::int32_t ignore = 0;
    State input;
    State output;
    Token token;
    bool done = false;
    std::string held;
    std::size_t matched = 0; // characters of a marker's "!--GEN." read so far
};

} // namespace Html
} // namespace Stat
