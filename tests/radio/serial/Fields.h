// Every leaf of an ASN.1 value by its path (`payload.dli-set-id.id`, `channels[0].ptt`), so a
// test names each field it expects and a field written from the wrong source shows by name.
#pragma once

#include "asn1/ConstructedTypes.h"
#include "messages/veskgw/VESKGW.h"

#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

namespace vesk_test {

using Fields = std::map<std::string, std::string>;

// Leaves as value notation (TRUE, 17, an enumeration's name, "text", NULL); a CHOICE without
// alternative as "-" and an empty list as "{}".
inline void flatten(ASN1::AbstractData const& value, std::string const& path, Fields& out) {
    std::string const prefix = path.empty() ? path : path + ".";
    if (auto const* seq = dynamic_cast<ASN1::SEQUENCE const*>(&value)) {
        auto const* type = seq->info();
        for (unsigned i = 0; i < type->numFields; ++i) {
            int const optional = type->fieldIds[i];
            if (optional == -1 || seq->hasOptionalField(static_cast<unsigned>(optional)))
                flatten(*seq->getField(i), prefix + seq->getFieldName(i), out);
        }
    } else if (auto const* choice = dynamic_cast<ASN1::CHOICE const*>(&value)) {
        if (choice->getSelection() == nullptr)
            out[path] = "-";
        else
            flatten(*choice->getSelection(), prefix + choice->getSelectionName(), out);
    } else if (auto const* list = dynamic_cast<ASN1::SEQUENCE_OF_Base const*>(&value)) {
        if (list->empty())
            out[path] = "{}";
        unsigned k = 0;
        for (ASN1::AbstractData const* element : *list)
            flatten(*element, path + "[" + std::to_string(k++) + "]", out);
    } else {
        out[path] = value.asValueNotation();
    }
}

inline Fields flatten(ASN1::AbstractData const& value, std::string const& path = {}) {
    Fields out;
    flatten(value, path, out);
    return out;
}

// Lines of "path value", each path under the base; a line of a value alone is the base's own.
inline Fields fields(std::string const& base, char const* lines) {
    Fields out;
    std::istringstream in(lines);
    std::string line;
    while (std::getline(in, line)) {
        auto const start = line.find_first_not_of(' ');
        if (start == std::string::npos)
            continue;
        auto const gap = line.find(' ', start);
        if (gap == std::string::npos) {
            out[base] = line.substr(start);
            continue;
        }
        std::string const path = line.substr(start, gap - start);
        out[base.empty() ? path : base + "." + path] = line.substr(gap + 1);
    }
    return out;
}

// The field at the path, as an existing value holds it: SEQUENCE fields by name, the chosen
// alternative by its name, list elements by [index]. A path the value lacks is a fault of the
// test and throws.
inline ASN1::AbstractData& at(ASN1::AbstractData& value, std::string const& path) {
    if (path.empty())
        return value;
    auto const dot = path.find('.');
    std::string const head = path.substr(0, dot);
    std::string const rest = dot == std::string::npos ? std::string() : path.substr(dot + 1);
    auto const bracket = head.find('[');
    std::string const name = head.substr(0, bracket);
    ASN1::AbstractData* next = nullptr;
    if (auto* seq = dynamic_cast<ASN1::SEQUENCE*>(&value)) {
        for (unsigned i = 0; i < seq->getNumFields(); ++i)
            if (name == seq->getFieldName(i))
                next = seq->getField(i);
    } else if (auto* choice = dynamic_cast<ASN1::CHOICE*>(&value)) {
        if (choice->getSelection() != nullptr && name == choice->getSelectionName())
            next = choice->getSelection();
    }
    if (next != nullptr && bracket != std::string::npos) {
        auto* list = dynamic_cast<ASN1::SEQUENCE_OF_Base*>(next);
        unsigned const k = std::stoul(head.substr(bracket + 1));
        next = list != nullptr && k < list->size() ? *(list->begin() + k) : nullptr;
    }
    if (next == nullptr)
        throw std::invalid_argument("no field " + head + " in " + value.asValueNotation());
    return at(*next, rest);
}

} // namespace vesk_test
