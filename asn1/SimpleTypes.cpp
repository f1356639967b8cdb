/*
 * Gives the leaf ASN.1 values their run-time behaviour: creation, comparison, copying, visiting,
 * and conversion to and from names, octets and text. An info record carries a create function, so
 * a value can be built from its record alone, and the new object is handed that record.
 * Enumerators and named numbers look up their names in tables reached through the record, while
 * object identifiers and times parse and write their own contents. Where there is a value to
 * compare, the other operand is first viewed through detail::sameClass.
 */
#include "asn1/SimpleTypes.h"

#include "asn1/Visitor.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <utility>

namespace ASN1 {

// Null

AbstractData::InfoType const Null::theInfo = {&Null::create, 5};

AbstractData* Null::create(void const* info) {
    return new Null(info);
}
int Null::do_compare(AbstractData const&) const {
    return 0;
}
AbstractData* Null::do_clone() const {
    return cloneValue(*this);
}
// Here *this has the static type Null, which selects the visitor overload; a body shared in the
// base class could not do that.
bool Null::do_accept(Visitor& visitor) {
    return visitor.visit(*this);
}
bool Null::do_accept(ConstVisitor& visitor) const {
    return visitor.visit(*this);
}

// BOOLEAN

AbstractData::InfoType const BOOLEAN::theInfo = {&BOOLEAN::create, 1};

AbstractData* BOOLEAN::create(void const* info) {
    return new BOOLEAN(info);
}
int BOOLEAN::do_compare(AbstractData const& other) const {
    return int(value) - int(detail::sameClass<BOOLEAN>(other).value);
}
AbstractData* BOOLEAN::do_clone() const {
    return cloneValue(*this);
}
bool BOOLEAN::do_accept(Visitor& visitor) {
    return visitor.visit(*this);
}
bool BOOLEAN::do_accept(ConstVisitor& visitor) const {
    return visitor.visit(*this);
}

// INTEGER

ConstrainedObject::InfoType const INTEGER::theInfo = {&INTEGER::create, 2, Unconstrained, 0,
                                                      4294967295u};

AbstractData* INTEGER::create(void const* info) {
    return new INTEGER(info);
}
int INTEGER::do_compare(AbstractData const& other) const {
    // Wrapping difference: callers only look at zero and non-zero.
    return static_cast<int>(static_cast<unsigned>(value) -
                            static_cast<unsigned>(detail::sameClass<INTEGER>(other).value));
}
AbstractData* INTEGER::do_clone() const {
    return cloneValue(*this);
}
bool INTEGER::do_accept(Visitor& visitor) {
    return visitor.visit(*this);
}
bool INTEGER::do_accept(ConstVisitor& visitor) const {
    return visitor.visit(*this);
}

// IntegerWithNamedNumber

AbstractData* IntegerWithNamedNumber::create(void const* info) {
    return new IntegerWithNamedNumber(info);
}

// Needs nameEntries sorted by value. The search stops at the first entry not below the value, so
// it may land on the end or on a larger number: with entries 1, 4 and 9, a value of 5 lands on 9
// and gives false. On false the caller's string is untouched.
bool IntegerWithNamedNumber::getName(std::string& name) const {
    NameEntry const* first = info()->nameEntries;
    NameEntry const* last = first + info()->entryCount;
    NameEntry const* entry = std::lower_bound(first, last, getValue(), NameEntryCmp());
    if (entry == last || entry->value != getValue())
        return false;
    name = entry->name;
    return true;
}

// Scans from the front because the table is ordered by value, not by name. An unknown name leaves
// the number as it was.
bool IntegerWithNamedNumber::setFromName(std::string const& name) {
    NameEntry const* first = info()->nameEntries;
    NameEntry const* last = first + info()->entryCount;
    for (NameEntry const* entry = first; entry != last; ++entry) {
        if (name == entry->name) {
            setValue(entry->value);
            return true;
        }
    }
    return false;
}

// Replaces INTEGER's version, whose body would pass the visitor a plain INTEGER without the names.
bool IntegerWithNamedNumber::do_accept(Visitor& visitor) {
    return visitor.visit(*this);
}
bool IntegerWithNamedNumber::do_accept(ConstVisitor& visitor) const {
    return visitor.visit(*this);
}

// ENUMERATED

AbstractData* ENUMERATED::create(void const* info) {
    return new ENUMERATED(info);
}

std::size_t ENUMERATED::nameLength(char const* entry) {
    return std::strcspn(entry, "=");
}

char const* ENUMERATED::getName() const {
    char const* const* names = info()->names;
    int const maximum = info()->maximum;
    if (names == nullptr)
        return nullptr;
    // Walk the table by value. A table without explicit numbers holds exactly
    // maximum + 1 entries and may have no terminator, so it is never read beyond
    // that; a table with explicit numbers ends with a null entry.
    bool explicitNumbers = false;
    // Starts one below zero so that a first entry without a number becomes 0; "a", "b=5", "c" then
    // count 0, 5, 6.
    long number = -1;
    for (long i = 0;; ++i) {
        // The first entry is read whatever the maximum, since only an entry's text can reveal
        // explicit numbers. Once one is seen, the null entry alone ends the walk.
        if (!explicitNumbers && i > 0 && i > maximum)
            return nullptr;
        char const* entry = names[i];
        if (entry == nullptr)
            return nullptr;
        char const* equals = std::strchr(entry, '=');
        if (equals != nullptr) {
            explicitNumbers = true;
            number = std::strtol(equals + 1, nullptr, 10);
        } else {
            ++number;
        }
        if (number == value)
            return entry;
    }
}

int ENUMERATED::do_compare(AbstractData const& other) const {
    return static_cast<int>(static_cast<unsigned>(value) -
                            static_cast<unsigned>(detail::sameClass<ENUMERATED>(other).value));
}
AbstractData* ENUMERATED::do_clone() const {
    return cloneValue(*this);
}
bool ENUMERATED::do_accept(Visitor& visitor) {
    return visitor.visit(*this);
}
bool ENUMERATED::do_accept(ConstVisitor& visitor) const {
    return visitor.visit(*this);
}

// OBJECT_IDENTIFIER

AbstractData::InfoType const OBJECT_IDENTIFIER::theInfo = {&OBJECT_IDENTIFIER::create, 6};

AbstractData* OBJECT_IDENTIFIER::create(void const* info) {
    return new OBJECT_IDENTIFIER(info);
}

// Replaces the arcs with numbers read seven bits per octet, where a set high bit means that more
// octets follow. 2A 86 48 yields 42 and 840, which become 1, 2, 840. Empty input succeeds with no
// arcs; input ending inside a number returns false and leaves arcs that are not a usable value.
bool OBJECT_IDENTIFIER::decodeCommon(char const* data, unsigned count) {
    arcs.clear();
    if (count == 0)
        return true;
    arcs.push_back(0); // the first subidentifier holds the first two arcs
    unsigned subidentifier = 0;
    bool inside = false;
    for (unsigned i = 0; i < count; ++i) {
        unsigned char octet = static_cast<unsigned char>(data[i]);
        subidentifier = (subidentifier << 7) | (octet & 0x7F);
        inside = (octet & 0x80) != 0;
        if (!inside) {
            arcs.push_back(subidentifier);
            subidentifier = 0;
        }
    }
    if (inside)
        return false;
    // arcs[1] exists: the input was not empty and its last octet closed a number, so one was
    // pushed behind the placeholder.
    unsigned first = arcs[1];
    // The number is 40 times the first arc plus the second. Only a first arc of 2 allows a second
    // of 40 or more, so 120 becomes 2, 40.
    if (first < 40) {
        arcs[0] = 0;
    } else if (first < 80) {
        arcs[0] = 1;
        arcs[1] = first - 40;
    } else {
        arcs[0] = 2;
        arcs[1] = first - 80;
    }
    return true;
}

void OBJECT_IDENTIFIER::encodeCommon(std::vector<char>& octets) const {
    if (arcs.size() < 2)
        return;
    auto put = [&octets](unsigned n) {
        unsigned groups = 1;
        // Five groups of seven bits cover 32 bits. Testing the limit first keeps the shift at 28
        // or less, within the type's width. 840 takes two groups, 86 48.
        while (groups < 5 && (n >> (7 * groups)) != 0)
            ++groups;
        for (unsigned g = groups; g-- > 0;) {
            unsigned char octet = (n >> (7 * g)) & 0x7F;
            if (g != 0)
                octet |= 0x80;
            octets.push_back(static_cast<char>(octet));
        }
    };
    // Arcs 1 and 2 merge into 42. decodeCommon can split the sum again only if a first arc of 0 or
    // 1 has a second below 40, a precondition on whoever appends the arcs.
    put(arcs[0] * 40 + arcs[1]);
    for (std::size_t i = 2; i < arcs.size(); ++i)
        put(arcs[i]);
}

int OBJECT_IDENTIFIER::do_compare(AbstractData const& other) const {
    std::vector<unsigned> const& theirs = detail::sameClass<OBJECT_IDENTIFIER>(other).arcs;
    // The search stops at the end of the shorter list. If nothing differs up to there, the shorter
    // identifier counts as less.
    auto differ = std::mismatch(arcs.begin(), arcs.end(), theirs.begin(), theirs.end());
    if (differ.first != arcs.end() && differ.second != theirs.end())
        return static_cast<int>(*differ.first - *differ.second);
    return static_cast<int>(arcs.size()) - static_cast<int>(theirs.size());
}
AbstractData* OBJECT_IDENTIFIER::do_clone() const {
    return cloneValue(*this);
}
bool OBJECT_IDENTIFIER::do_accept(Visitor& visitor) {
    return visitor.visit(*this);
}
bool OBJECT_IDENTIFIER::do_accept(ConstVisitor& visitor) const {
    return visitor.visit(*this);
}

// GeneralizedTime

AbstractData::InfoType const GeneralizedTime::theInfo = {&GeneralizedTime::create, 24};

AbstractData* GeneralizedTime::create(void const* info) {
    return new GeneralizedTime(info);
}

// Starts from the member defaults, so a field missing from the text keeps its default.
GeneralizedTime::GeneralizedTime(char const* text) : AbstractData(&theInfo) {
    set(text);
}

GeneralizedTime::GeneralizedTime(int year, int month, int day, int hour, int minute, int second,
                                 int millisec, int mindiff, bool utc)
    : AbstractData(&theInfo), year(year), month(month), day(day), hour(hour), minute(minute),
      second(second), millisec(millisec), mindiff(mindiff), utc(utc) {}

// Exchanges the time fields only; each object keeps its own info record.
void GeneralizedTime::swap(GeneralizedTime& other) {
    std::swap(year, other.year);
    std::swap(month, other.month);
    std::swap(day, other.day);
    std::swap(hour, other.hour);
    std::swap(minute, other.minute);
    std::swap(second, other.second);
    std::swap(millisec, other.millisec);
    std::swap(mindiff, other.mindiff);
    std::swap(utc, other.utc);
}

void GeneralizedTime::set(char const* text) {
    std::sscanf(text, "%4d%2d%2d%2d%2d%2d", &year, &month, &day, &hour, &minute, &second);
    std::size_t length = std::strlen(text);
    // Index 14 follows the full date and time digits. strtod starts at the dot and stops at the
    // zone by itself, so ".25Z" gives 250.
    if (length > 14 && text[14] == '.') {
        // The text may come from the wire: an exponent can push the fraction past any int.
        double const ms = std::strtod(text + 14, nullptr) * 1000;
        // Casting a double that int cannot hold is undefined, so such a fraction leaves millisec
        // alone. The bounds lie one outside the range because the cast drops the fractional part.
        if (ms > std::numeric_limits<int>::min() - 1.0 &&
            ms < std::numeric_limits<int>::max() + 1.0)
            millisec = static_cast<int>(ms);
    }
    if (length > 0 && text[length - 1] == 'Z') {
        utc = true;
    } else if (length >= 5 && (text[length - 5] == '+' || text[length - 5] == '-')) {
        // The four characters after the sign are hours and minutes: "-0530" gives 5 * 60 + 30,
        // negated to -330.
        char const* zone = text + length - 4;
        int hh = (zone[0] - '0') * 10 + (zone[1] - '0');
        int mm = (zone[2] - '0') * 10 + (zone[3] - '0');
        mindiff = text[length - 5] == '-' ? -(hh * 60 + mm) : hh * 60 + mm;
    }
}

// Writes the form that set reads. utc wins over mindiff, and an offset of 0 without utc gets no
// suffix.
std::string GeneralizedTime::get() const {
    char text[128];
    int n = std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", year, month, day, hour,
                          minute, second);
    std::string result(text, n > 0 ? std::min<std::size_t>(n, sizeof text - 1) : 0);
    if (millisec != 0) {
        // Padding keeps the scale: 50 becomes ".050", while ".50" would read back as 500.
        n = std::snprintf(text, sizeof text, ".%03d", millisec);
        result.append(text, n > 0 ? std::min<std::size_t>(n, sizeof text - 1) : 0);
    }
    if (utc) {
        result += 'Z';
    } else if (mindiff != 0) {
        int minutes = mindiff < 0 ? -mindiff : mindiff;
        n = std::snprintf(text, sizeof text, "%c%02d%02d", mindiff < 0 ? '-' : '+', minutes / 60,
                          minutes % 60);
        result.append(text, n > 0 ? std::min<std::size_t>(n, sizeof text - 1) : 0);
    }
    return result;
}

long GeneralizedTime::get_time_t() const {
    std::tm t = {};
    // tm counts years from 1900 and months from 0, so January 2024 is stored as 124 and 0.
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return static_cast<long>(std::mktime(&t));
}

void GeneralizedTime::set_time_t(long seconds) {
    std::time_t time = static_cast<std::time_t>(seconds);
    std::tm t = {};
    // A null result means the time could not be converted; the object then stays unchanged.
    if (gmtime_r(&time, &t) == nullptr)
        return;
    year = t.tm_year + 1900;
    month = t.tm_mon + 1;
    day = t.tm_mday;
    hour = t.tm_hour;
    minute = t.tm_min;
    second = t.tm_sec;
}

// Goes from the largest unit to the smallest, and the first difference decides: 1 February against
// 31 January of the same year gives 1 from the month alone.
int GeneralizedTime::do_compare(AbstractData const& other) const {
    GeneralizedTime const& that = detail::sameClass<GeneralizedTime>(other);
    int const mine[] = {year, month, day, hour, minute, second, millisec};
    int const theirs[] = {that.year,   that.month,  that.day,     that.hour,
                          that.minute, that.second, that.millisec};
    for (int i = 0; i < 7; ++i) {
        if (mine[i] != theirs[i])
            return mine[i] - theirs[i];
    }
    return int(utc) - int(that.utc);
}
AbstractData* GeneralizedTime::do_clone() const {
    return cloneValue(*this);
}
bool GeneralizedTime::do_accept(Visitor& visitor) {
    return visitor.visit(*this);
}
bool GeneralizedTime::do_accept(ConstVisitor& visitor) const {
    return visitor.visit(*this);
}

} // namespace ASN1
