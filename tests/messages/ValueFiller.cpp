/*
 * Builds pseudo-random message values and turns them into Erlang terms, packed octets and hex
 * text. fill() finds the kind of a value by dynamic_cast, then follows its descriptor down into
 * fields, alternatives and list elements, asking usable() which parts the standard-only mode may
 * enter. choicesBelow() walks descriptors instead of values and yields the CHOICEs whose
 * alternative can be pinned with force(). All random numbers come from one engine, so the content
 * depends on the seed and on the order of the calls.
 */
#include "tests/messages/ValueFiller.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <set>

namespace Messages::Testing {

namespace {

// A void const* descriptor does not reveal its kind, so usable() and choicesBelow() make a
// throwaway value from it and examine that.
std::unique_ptr<ASN1::AbstractData> make(void const* info) {
    return std::unique_ptr<ASN1::AbstractData>(ASN1::AbstractData::create(info));
}

// Values on both sides of the points where a signed number needs another octet, such as 127 and
// 128 or -128 and -129, and the two ends of int. The smallest int is written as a difference
// because 2147483648 is not an int literal.
int const interestingIntegers[] = {0,   1,   -1,    127,   128,        -128,           -129,
                                   255, 256, 65535, 65536, 2147483647, -2147483647 - 1};

} // namespace

ValueFiller::ValueFiller(unsigned seed, bool standardOnly)
    : engine(seed), standardOnly(standardOnly) {}

// Reads the numbers out of the name table. A plain name takes the number after the one before it,
// starting at 0, and "=n" restarts the count: "listen", "speak=4" and a plain name after them
// would give 2, 4 and 5 if "listen" is third.
std::vector<std::pair<std::string, int>> ValueFiller::enumerators(ASN1::ENUMERATED const& value) {
    std::vector<std::pair<std::string, int>> result;
    int next = 0;
    char const* const* names = value.info()->names;
    // Generated tables end with a null entry.
    for (; *names != nullptr; ++names) {
        std::string entry(*names);
        auto const equals = entry.find('=');
        if (equals != std::string::npos) {
            next = std::stoi(entry.substr(equals + 1));
            // Cuts off "=n", so callers get the bare name.
            entry.resize(equals);
        }
        result.emplace_back(entry, next++);
    }
    return result;
}

// Tells whether a value of this type can be built without an enumeration that has written values.
// The answer is stored per descriptor, so each type is examined once.
bool ValueFiller::usable(void const* info) {
    if (!standardOnly)
        return true;
    auto const known = usableInfos.find(info);
    if (known != usableInfos.end())
        return known->second;
    // Without this entry a type that contains itself would recurse without end.
    usableInfos[info] = true; // assumed while the type's parts are looked at
    auto value = make(info);
    bool result = true;
    // One written value anywhere in the table rules out the whole enumeration. Kinds without a
    // branch here, lists among them, keep the result true: fill() can leave a list empty.
    if (auto* e = dynamic_cast<ASN1::ENUMERATED*>(value.get())) {
        for (char const* const* names = e->info()->names; *names != nullptr; ++names)
            result = result && std::strchr(*names, '=') == nullptr;
    } else if (auto* s = dynamic_cast<ASN1::SEQUENCE*>(value.get())) {
        auto const* si = s->info();
        // Mandatory root fields alone decide, since optional fields and extension additions can be
        // left out.
        for (unsigned i = 0; i < si->numFields; ++i)
            if (si->fieldIds[i] < 0)
                result = result && usable(si->fieldInfos[i]);
    } else if (auto* c = dynamic_cast<ASN1::CHOICE*>(value.get())) {
        auto const* ci = c->info();
        // One usable alternative is enough for a CHOICE, so the search starts from false, whereas
        // a SEQUENCE starts from true.
        result = false;
        for (unsigned i = 0; i < ci->numKnownChoices; ++i)
            result = result || usable(ci->selectionInfos[i]);
    }
    usableInfos[info] = result;
    return result;
}

void ValueFiller::fill(ASN1::AbstractData& value, int depth) {
    // Below this depth optional fields and additions are left out and lists stay empty, even with
    // setComplete, which ends recursion through them. Mandatory fields and CHOICEs are still
    // filled.
    bool const deep = depth > 12;
    if (auto* s = dynamic_cast<ASN1::SEQUENCE*>(&value)) {
        auto const* info = s->info();
        for (unsigned i = 0; i < info->numFields; ++i) {
            int const id = info->fieldIds[i];
            // A mandatory field has a negative id and passes straight to fill(). For an optional
            // one chance() comes last, so no random number is spent on a field that is ruled out
            // anyway.
            if (id >= 0 && (deep || !usable(info->fieldInfos[i]) || !chance()))
                continue;
            if (id >= 0)
                s->includeOptionalField(id, i);
            fill(*s->getField(i), depth + 1);
        }
        for (unsigned k = 0; k < info->knownExtensions && !standardOnly && !deep; ++k) {
            if (!chance())
                continue;
            // Additions continue both counts after the root. With 6 root fields, all optional, and
            // 13 additions, the last one (k = 12) has presence id 18 and field index 18.
            s->includeOptionalField(info->numOptional + k, info->numFields + k);
            fill(*s->getField(info->numFields + k), depth + 1);
        }
    } else if (auto* c = dynamic_cast<ASN1::CHOICE*>(&value)) {
        auto const* info = c->info();
        int index;
        auto const f = forced.find(info);
        if (f != forced.end()) {
            // A forced alternative is taken as given, without asking usable().
            index = f->second;
        } else {
            std::vector<int> candidates;
            for (unsigned i = 0; i < info->numKnownChoices; ++i)
                if (usable(info->selectionInfos[i]))
                    candidates.push_back(static_cast<int>(i));
            // There must be a candidate, or this would be a division by zero; in standard-only
            // mode the type handed to fill() therefore has to be a usable one.
            index = candidates[random() % candidates.size()];
        }
        c->select(index);
        fill(*c->getSelection(), depth + 1);
    } else if (auto* l = dynamic_cast<ASN1::SEQUENCE_OF_Base*>(&value)) {
        // No elements when deep or when the element type is unusable, one when complete, otherwise
        // zero to two.
        unsigned const n = deep || !usable(l->info()->elementInfo) ? 0
                           : complete                              ? 1
                                                                   : random() % 3;
        for (unsigned i = 0; i < n; ++i) {
            ASN1::AbstractData* element = l->createElement();
            l->push_back(element);
            fill(*element, depth + 1);
        }
    } else if (auto* e = dynamic_cast<ASN1::ENUMERATED*>(&value)) {
        // A negative value cannot be coded.
        std::vector<int> numbers;
        // For "not-use=-1", "active", "standby" this leaves 0 and 1 to draw from.
        for (auto const& name : enumerators(*e))
            if (name.second >= 0)
                numbers.push_back(name.second);
        e->setFromInt(numbers[random() % numbers.size()]);
    } else if (auto* i = dynamic_cast<ASN1::INTEGER*>(&value)) {
        if (i->getConstraintType() == ASN1::FixedConstraint) {
            // Unsigned arithmetic gives the right width for negative limits too: -128 to 127
            // yields 255, so the offset is drawn from 256 values. For the full 32-bit range width
            // + 1 would wrap to 0, hence the separate case.
            unsigned const width = i->getUpperLimit() - static_cast<unsigned>(i->getLowerLimit());
            unsigned const offset = width == 0xFFFFFFFFu ? random() : random() % (width + 1);
            // Added as unsigned to avoid signed overflow. A value above 2147483647 is stored as a
            // negative int, which erlangTerm() turns back.
            i->setValue(static_cast<int>(static_cast<unsigned>(i->getLowerLimit()) + offset));
        } else {
            i->setValue(random() % 2
                            ? interestingIntegers[random() % std::size(interestingIntegers)]
                            : static_cast<int>(random()));
        }
    } else if (auto* b = dynamic_cast<ASN1::BOOLEAN*>(&value)) {
        *b = (random() & 1) != 0;
    } else if (auto* text = dynamic_cast<ASN1::AbstractString*>(&value)) {
        unsigned length = random() % 8;
        // The length goes from the lower limit to 7 above it, so the type's upper limit must leave
        // that room: a text of 1 to 64 characters gets 1 to 8.
        if (text->getConstraintType() == ASN1::FixedConstraint)
            length = static_cast<unsigned>(text->getLowerLimit()) + random() % 8;
        text->clear();
        // Adding 0 to 94 to the blank gives the printable ASCII characters, 32 to 126.
        for (unsigned n = 0; n < length; ++n)
            text->push_back(static_cast<char>(' ' + random() % 95));
    } else if (auto* octets = dynamic_cast<ASN1::OCTET_STRING*>(&value)) {
        octets->assign(random() % 5, '\0');
        for (char& octet : *octets)
            octet = static_cast<char>(random());
    } else if (auto* oid = dynamic_cast<ASN1::OBJECT_IDENTIFIER*>(&value)) {
        for (unsigned arc : {1u, 2u, 840u, random() % 100000})
            oid->append(arc);
    }
}

// Works through a list of pending descriptors, so deep nesting costs no call stack. It goes by
// types alone and includes extension additions, whatever mode a filler has.
std::vector<ASN1::CHOICE::InfoType const*> ValueFiller::choicesBelow(void const* root) {
    std::vector<ASN1::CHOICE::InfoType const*> result;
    std::set<void const*> seen;
    std::vector<void const*> pending{root};
    while (!pending.empty()) {
        void const* info = pending.back();
        pending.pop_back();
        // A descriptor reached a second time is skipped, which ends cycles and keeps duplicates
        // out of the result.
        if (!seen.insert(info).second)
            continue;
        auto value = make(info);
        if (auto* s = dynamic_cast<ASN1::SEQUENCE*>(value.get())) {
            auto const* si = s->info();
            pending.insert(pending.end(), si->fieldInfos,
                           si->fieldInfos + si->numFields + si->knownExtensions);
        } else if (auto* c = dynamic_cast<ASN1::CHOICE*>(value.get())) {
            result.push_back(c->info());
            pending.insert(pending.end(), c->info()->selectionInfos,
                           c->info()->selectionInfos + c->info()->numKnownChoices);
        } else if (auto* l = dynamic_cast<ASN1::SEQUENCE_OF_Base*>(value.get())) {
            pending.push_back(l->info()->elementInfo);
        }
    }
    return result;
}

namespace {

// The quotes make any such name an atom, including one with a hyphen or a capital first letter.
std::string erlangName(char const* name) {
    std::string result = "'";
    for (char const* p = name; *p != '\0'; ++p)
        result += *p == '_' ? '-' : *p;
    return result + "'";
}

} // namespace

std::string erlangTerm(ASN1::AbstractData const& value) {
    if (auto const* s = dynamic_cast<ASN1::SEQUENCE const*>(&value)) {
        auto const* info = s->info();
        std::string result = "#{";
        char const* separator = "";
        // The loop covers the root fields, so extension additions do not appear in the map. Absent
        // optional fields are left out as keys.
        for (unsigned i = 0; i < info->numFields; ++i) {
            if (info->fieldIds[i] >= 0 && !s->hasOptionalField(info->fieldIds[i]))
                continue;
            result +=
                separator + erlangName(info->fieldNames[i]) + " => " + erlangTerm(*s->getField(i));
            separator = ", ";
        }
        return result + "}";
    }
    if (auto const* c = dynamic_cast<ASN1::CHOICE const*>(&value))
        return "{" + erlangName(c->getSelectionName()) + ", " + erlangTerm(*c->getSelection()) +
               "}";
    if (auto const* l = dynamic_cast<ASN1::SEQUENCE_OF_Base const*>(&value)) {
        std::string result = "[";
        for (auto it = l->begin(); it != l->end(); ++it)
            result += (it == l->begin() ? "" : ", ") + erlangTerm(**it);
        return result + "]";
    }
    if (auto const* e = dynamic_cast<ASN1::ENUMERATED const*>(&value)) {
        // Where two names share a value the first declared one wins: with "rdoc1=11" and a later
        // "min=11", 11 becomes 'rdoc1'. A value without a name is written as a number.
        for (auto const& [name, number] : ValueFiller::enumerators(*e))
            if (number == e->asInt())
                return erlangName(name.c_str());
        return std::to_string(e->asInt());
    }
    if (auto const* i = dynamic_cast<ASN1::INTEGER const*>(&value)) {
        // A range that starts at 0 or above may reach 4294967295, which is held as -1; the cast
        // prints it as the large number again.
        if (i->getConstraintType() == ASN1::FixedConstraint && i->getLowerLimit() >= 0)
            return std::to_string(static_cast<unsigned>(i->getValue()));
        return std::to_string(i->getValue());
    }
    if (auto const* b = dynamic_cast<ASN1::BOOLEAN const*>(&value))
        return *b ? "true" : "false";
    if (auto const* text = dynamic_cast<ASN1::AbstractString const*>(&value)) {
        std::string result = "[";
        // Text becomes a list of character codes, "AB" giving [65,66]. The result starts out as
        // "[", so a size above 1 means that a code is already there.
        for (unsigned char ch : static_cast<std::string const&>(*text))
            result += (result.size() > 1 ? "," : "") + std::to_string(ch);
        return result + "]";
    }
    if (auto const* octets = dynamic_cast<ASN1::OCTET_STRING const*>(&value)) {
        std::string result = "<<";
        // The cast keeps octets from 128 up positive: FF is written as 255, not -1.
        for (std::size_t n = 0; n < octets->size(); ++n)
            result += (n ? "," : "") + std::to_string(static_cast<unsigned char>((*octets)[n]));
        return result + ">>";
    }
    if (dynamic_cast<ASN1::Null const*>(&value))
        return "'NULL'";
    if (auto const* oid = dynamic_cast<ASN1::OBJECT_IDENTIFIER const*>(&value)) {
        std::string result = "{";
        for (unsigned n = 0; n < oid->levels(); ++n)
            result += (n ? "," : "") + std::to_string((*oid)[n]);
        return result + "}";
    }
    return "undefined";
}

bool encode(ASN1::AbstractData const& value, std::vector<char>& octets) {
    ASN1::CoderEnv env;
    env.set_encodingRule(ASN1::CoderEnv::per);
    octets.clear();
    return ASN1::encode(value, &env, std::back_inserter(octets));
}

bool decode(std::vector<char> const& octets, ASN1::AbstractData& value) {
    ASN1::CoderEnv env;
    env.set_encodingRule(ASN1::CoderEnv::per);
    return ASN1::decode(octets.data(), octets.data() + octets.size(), &env, value, true);
}

std::string hex(std::vector<char> const& octets) {
    std::string result;
    // Room for a blank, two digits and the terminating null.
    char digits[4];
    for (char octet : octets) {
        // Without the cast a negative char would be widened to int and print as eight digits.
        std::snprintf(digits, sizeof digits, "%s%02X", result.empty() ? "" : " ",
                      static_cast<unsigned char>(octet));
        result += digits;
    }
    return result;
}

} // namespace Messages::Testing
