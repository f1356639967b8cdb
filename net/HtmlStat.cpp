/*
 * Expands a template in one pass with a character-driven state machine and a recursive block
 * reader. parse() copies plain text straight to the output and returns at a value reference, an
 * object marker or the end of input. generate_body() acts on these tokens, calling itself through
 * sub_object() for a nested block, so the C++ call depth follows the nesting, and stack holds the
 * objects in scope with the root at the bottom. Text that may turn out to be a marker is captured
 * in held until that is decided.
 */
#include "net/HtmlStat.h"

#include <istream>
#include <ostream>

namespace Stat {
namespace Html {

bool generateV1(Object const& root, std::ostream& out, std::istream& in) {
    return GeneratorV1(root, out, in).generate();
}

GeneratorV1::GeneratorV1(Object const& root, std::ostream& out, std::istream& in)
    : out(out), in(in), stack{&root}, current(&root), input(&GeneratorV1::pinput_initial),
      output(&GeneratorV1::poutput_pass) {}

bool GeneratorV1::generate() {
    ignore = 0;
    return generate_body();
}

bool GeneratorV1::generate_body() {
    for (;;) {
        Token t = parse();
        switch (t.kind) {
        case Token::EndOfInput:
            return true;
        case Token::Value:
            put_value(t.name);
            break;
        case Token::ObjectMarker:
            if (t.name == "end")
                return true;
            // Lists and sub-objects are looked up in the current object alone, unlike values. A
            // list wins over a sub-object of the same name, and a name that is neither leads to
            // ignore_object().
            std::unique_ptr<IteratorBase> list = current->statistics_iterator(t.name);
            bool going = true;
            if (!list)
                going = sub_object(t.name);
            else if (!list->valid()) // an empty list
                going = ignore_object();
            else
                going = repeat(*list);
            if (!going)
                return false;
        }
    }
}

// Each element reads the block again from just behind its marker.
bool GeneratorV1::repeat(IteratorBase& list) {
    std::istream::pos_type block = in.tellg();
    if (!sub_object(list.object()))
        return false;
    // Without a position to go back to, the block is written for the first element only.
    if (!list.next() || block == std::istream::pos_type(-1))
        return true;
    while (list.valid()) {
        // A block without its end marker runs to the end of input, and the failed read must be
        // cleared before seekg() can work.
        in.clear();
        in.seekg(block);
        if (!sub_object(list.object()))
            return false;
        list.next();
    }
    return true;
}

// Searches from the innermost object outwards. When no object knows the name, held still has the
// whole reference, closing sign included, so "%foo%" stays in the page as written.
void GeneratorV1::put_value(std::string const& name) {
    for (auto object = stack.rbegin(); object != stack.rend(); ++object) {
        Value value = (*object)->statistics_value(name);
        if (value)
            return put(value.text());
    }
    put(held);
}

bool GeneratorV1::sub_object(Object const& object) {
    // The root already takes one place, so 64 nested blocks fit and the 65th fails; the false then
    // travels up through the levels to generate().
    if (stack.size() > max_depth)
        return false;
    stack.push_back(&object);
    current = &object;
    bool going = generate_body();
    stack.pop_back();
    current = stack.back();
    return going;
}

bool GeneratorV1::sub_object(std::string const& name) {
    Object const* object = current->statistics_object(name);
    return object ? sub_object(*object) : ignore_object();
}

bool GeneratorV1::ignore_object() {
    // Stands for an object that does not exist: its block is read without output.
    struct UnknownObject : Object {
        Value statistics_value(std::string const&) const override { return Value(); }
        Object const* statistics_object(std::string const&) const override { return nullptr; }
        std::unique_ptr<IteratorBase> statistics_iterator(std::string const&) const override {
            return nullptr;
        }
    } unknown;
    // A counter, not a flag: unknown blocks nest, and leaving an inner one must not turn the
    // output back on.
    ++ignore;
    bool going = sub_object(unknown);
    --ignore;
    return going;
}

GeneratorV1::Token GeneratorV1::parse() {
    next_state(&GeneratorV1::pinput_initial, &GeneratorV1::poutput_pass);
    token = Token();
    done = false;
    held.clear();
    // The input state runs first and may switch the output state, which then handles the same
    // character. So "<" is the first character captured, and the closing "%" of a reference still
    // lands in held.
    while (!done) {
        int c = in.get();
        if (c == std::istream::traits_type::eof()) {
            // The text of a marker cut short by the end is still template text.
            if (output == &GeneratorV1::poutput_capture)
                put(held);
            return Token();
        }
        (this->*input)(static_cast<char>(c));
        (this->*output)(static_cast<char>(c));
    }
    return token;
}

void GeneratorV1::put(char c) {
    if (ignore == 0)
        out.put(c);
}

void GeneratorV1::put(std::string const& text) {
    if (ignore == 0)
        out << text;
}

void GeneratorV1::install(State& slot, State state, Hook on_change) {
    if (state == slot)
        return;
    State old = slot;
    slot = state;
    (this->*on_change)(old, state);
}

void GeneratorV1::next_input(State state) {
    install(input, state, &GeneratorV1::on_change_input_state);
}

void GeneratorV1::next_output(State state) {
    install(output, state, &GeneratorV1::on_change_output_state);
}

void GeneratorV1::next_state(State input, State output) {
    next_input(input);
    next_output(output);
}

void GeneratorV1::on_change_output_state(State, State now) {
    if (now == &GeneratorV1::poutput_capture)
        held.clear();
}

// Writes what was captured; the character that did not fit follows through the pass state. For
// "<b>", "<" comes from held and "b" from poutput_pass().
void GeneratorV1::break_off() {
    put(held);
    next_state(&GeneratorV1::pinput_section_body, &GeneratorV1::poutput_pass);
}

void GeneratorV1::pinput_initial(char c) {
    if (c == '<') {
        matched = 0;
        next_state(&GeneratorV1::pinput_section_open, &GeneratorV1::poutput_capture);
    } else if (c == '%') {
        next_state(&GeneratorV1::pinput_value_open, &GeneratorV1::poutput_capture);
    }
}

// Inside a tag "%" starts no reference, so width="50%" is copied unchanged.
void GeneratorV1::pinput_section_body(char c) {
    if (c == '>')
        next_input(&GeneratorV1::pinput_initial);
}

// After "<": an object marker goes on with "!--GEN."; anything else is text, up to the ">".
void GeneratorV1::pinput_section_open(char c) {
    static char const prefix[] = "!--GEN.";
    if (c != prefix[matched])
        return break_off();
    if (++matched == sizeof prefix - 1) {
        token = Token{Token::ObjectMarker, std::string()};
        next_input(&GeneratorV1::pinput_object_name);
    }
}

void GeneratorV1::pinput_object_name(char c) {
    if (c == '-')
        next_input(&GeneratorV1::pinput_object_name_end1);
    else
        token.name += c;
}

// A single dash belongs to the name: "in-use" stays whole, while two in a row end it.
void GeneratorV1::pinput_object_name_end1(char c) {
    if (c == '-') {
        next_input(&GeneratorV1::pinput_object_name_end2);
    } else {
        token.name += '-';
        token.name += c;
        next_input(&GeneratorV1::pinput_object_name);
    }
}

// Whatever stands between the closing dashes and ">" is dropped.
void GeneratorV1::pinput_object_name_end2(char c) {
    if (c == '>')
        done = true;
}

void GeneratorV1::pinput_value_open(char c) {
    if (c == '%') {
        // The first sign was held back and is written here; the second passes through the output
        // state, so "%%" comes out as "%%".
        put('%');
        next_state(&GeneratorV1::pinput_initial, &GeneratorV1::poutput_pass);
    } else {
        token = Token{Token::Value, std::string(1, c)};
        next_input(&GeneratorV1::pinput_value_body);
    }
}

// The name takes everything up to the next "%", line ends and "<" included.
void GeneratorV1::pinput_value_body(char c) {
    if (c == '%')
        done = true;
    else
        token.name += c;
}

} // namespace Html
} // namespace Stat
