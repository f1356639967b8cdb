// Typed reading of one occurrence of a configuration section: declared
// required and optional keys are checked for presence, repetition and value,
// and every fault is reported on an error stream.
#pragma once

#include "core/IniFile.h"

#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace IniFile {

// One entry of a table of names for an enumerated key; a null name ends it.
template <class T>
struct Symbol {
    char const* name;
    T value;
};

namespace Private {

class KeyValue {
public:
    virtual ~KeyValue() = default;
    virtual char const* name() const = 0;

    bool parse(std::string const& text) { return valid = do_parse(text.c_str()); }

    bool valid = false;

protected:
    virtual bool do_parse(char const* text) = 0;
};

// An enumerated key: a name of the table, or a whole number.
template <class T>
class TKeyValue : public KeyValue {
public:
    TKeyValue(T* target, char const* key, Symbol<T> const* table)
        : target_(target), key_(key), table_(table) {}
    char const* name() const override { return key_; }

protected:
    bool do_parse(char const* text) override {
        for (Symbol<T> const* entry = table_; entry && entry->name; ++entry) {
            if (std::string(entry->name) == text) {
                *target_ = entry->value;
                return true;
            }
        }
        char* end = nullptr;
        long const number = std::strtol(text, &end, 0);
        if (*text == '\0' || *end != '\0')
            return false;
        *target_ = static_cast<T>(number);
        return true;
    }

private:
    T* target_;
    char const* key_;
    Symbol<T> const* table_;
};

bool ParseBool(char const* text, bool& value);

template <>
class TKeyValue<bool> : public KeyValue {
public:
    TKeyValue(bool* target, char const* key, Symbol<bool> const*) : target_(target), key_(key) {}
    char const* name() const override { return key_; }

protected:
    bool do_parse(char const* text) override { return ParseBool(text, *target_); }

private:
    bool* target_;
    char const* key_;
};

template <>
class TKeyValue<std::string> : public KeyValue {
public:
    TKeyValue(std::string* target, char const* key, Symbol<std::string> const*)
        : target_(target), key_(key) {}
    char const* name() const override { return key_; }

protected:
    bool do_parse(char const* text) override {
        *target_ = text;
        return true;
    }

private:
    std::string* target_;
    char const* key_;
};

} // namespace Private

class Reader {
public:
    class Field {
    public:
        // Declares a key bound to the variable; the returned flag tells after
        // the parse whether the key occurred once with a valid value.
        template <class T>
        bool& add(T* target, char const* key, Symbol<T> const* table = nullptr) {
            return add(new Private::TKeyValue<T>(target, key, table));
        }
        bool& add(Private::KeyValue* keyValue) {
            keys_.emplace_back(keyValue);
            return keyValue->valid;
        }

        std::vector<std::unique_ptr<Private::KeyValue>> const& keys() const { return keys_; }

    private:
        std::vector<std::unique_ptr<Private::KeyValue>> keys_;
    };

    Reader(std::string const& prefix, std::ostream& errors) : prefix_(prefix), errors_(errors) {}

    bool operator()(SubSection& subSection) { return parse(subSection); }
    // True when every required key occurred exactly once with a valid value.
    bool parse(SubSection& subSection);

    Field required;
    Field optional;

private:
    bool Check(Private::KeyValue& keyValue, SubSection& subSection, bool isRequired);

    std::string prefix_;
    std::ostream& errors_;
};

} // namespace IniFile
