/*
 * Declares value classes that pair a small C++ value with a pointer to a static info record
 * describing its ASN.1 type. One class can thus serve many types: the record supplies tag, limits
 * or names, and the object supplies the value. The setters store what they are given, so limits in
 * the record do not restrict them. Visitors reach a value through the do_accept overrides, the
 * const one for reading and the other for changing it. Classes with a richer record cast the
 * base's untyped pointer back, so they must be constructed with a record of their own kind.
 */
#ifndef ASN1_SIMPLETYPES_H
#define ASN1_SIMPLETYPES_H

// Leaf values holding a number, a flag or a time.

#include "asn1/AbstractData.h"

#include <string>
#include <vector>

namespace ASN1 {

class Null : public AbstractData, public detail::Allocator<Null> {
public:
    static InfoType const theInfo;
    static AbstractData* create(void const* info);

    Null() : AbstractData(&theInfo) {}
    explicit Null(void const* info) : AbstractData(info) {}

private:
    int do_compare(AbstractData const& other) const override;
    AbstractData* do_clone() const override;
    bool do_accept(Visitor& visitor) override;
    bool do_accept(ConstVisitor& visitor) const override;
};

class BOOLEAN : public AbstractData, public detail::Allocator<BOOLEAN> {
public:
    static InfoType const theInfo;
    static AbstractData* create(void const* info);

    explicit BOOLEAN(void const* info = &theInfo) : AbstractData(info) {}
    // The info has no default here, so a single constructor argument is taken as a record, not as
    // a flag.
    BOOLEAN(bool value, void const* info) : AbstractData(info), value(value) {}

    BOOLEAN& operator=(bool v) {
        value = v;
        return *this;
    }
    operator bool() const { return value; }

private:
    int do_compare(AbstractData const& other) const override;
    AbstractData* do_clone() const override;
    bool do_accept(Visitor& visitor) override;
    bool do_accept(ConstVisitor& visitor) const override;

    bool value = false;
};

class INTEGER : public ConstrainedObject, public detail::Allocator<INTEGER> {
public:
    static InfoType const theInfo;
    static AbstractData* create(void const* info);

    explicit INTEGER(void const* info = &theInfo) : ConstrainedObject(info) {}
    INTEGER(int value, void const* info) : ConstrainedObject(info), value(value) {}

    void setValue(int v) { value = v; }
    INTEGER& operator=(int v) {
        value = v;
        return *this;
    }
    int getValue() const { return value; }
    // Compares the numbers only; two INTEGERs with different constraints can be equal.
    bool operator==(INTEGER const& other) const { return value == other.value; }
    // Hides the base's clone to spare callers the cast, which holds because do_clone copies an
    // INTEGER.
    INTEGER* clone() const { return static_cast<INTEGER*>(AbstractData::clone()); }

private:
    int do_compare(AbstractData const& other) const override;
    AbstractData* do_clone() const override;
    bool do_accept(Visitor& visitor) override;
    bool do_accept(ConstVisitor& visitor) const override;

    int value = 0;
};

// An INTEGER type with a value constraint; stores without a range check.
template <ConstraintType type, int lb, unsigned ub>
class Constrained_INTEGER : public INTEGER {
public:
    static InfoType const theInfo;
    // Ignores the argument, since the template arguments already fix the one record this type
    // uses.
    static AbstractData* create(void const*) { return new Constrained_INTEGER(); }

    Constrained_INTEGER() : INTEGER(&theInfo) {}

    // Takes unsigned so that upper limits beyond int can be stored. 4294967295 is kept as -1, and
    // getValue turns it back into 4294967295.
    Constrained_INTEGER& operator=(unsigned v) {
        setValue(static_cast<int>(v));
        return *this;
    }
    // Hides INTEGER::getValue without overriding it: through an INTEGER reference the same object
    // yields the signed number.
    unsigned getValue() const { return static_cast<unsigned>(INTEGER::getValue()); }
};

template <ConstraintType type, int lb, unsigned ub>
ConstrainedObject::InfoType const Constrained_INTEGER<type, lb, ub>::theInfo = {
    &Constrained_INTEGER<type, lb, ub>::create, 2, type, lb, ub};

// Matches only this one instantiation; other ranges need getValue in a sum.
inline unsigned operator+(unsigned n, Constrained_INTEGER<FixedConstraint, 0, 127> const& v) {
    return n + v.getValue();
}

class IntegerWithNamedNumber : public INTEGER {
public:
    struct NameEntry {
        int value;
        char const* name;
    };
    // Compares an entry with a bare number, the argument order lower_bound uses, so getName need
    // not build an entry to search for.
    struct NameEntryCmp {
        bool operator()(NameEntry const& entry, int value) const { return entry.value < value; }
    };
    // The first five fields follow the order of INTEGER's own record, because the base classes
    // receive the same pointer. New fields belong at the end.
    struct InfoType {
        CreateFun create;
        unsigned tag;
        ConstraintType type;
        int lowerLimit;
        unsigned upperLimit;
        NameEntry const* nameEntries; // sorted by value
        unsigned entryCount;
    };

    static AbstractData* create(void const* info);

    explicit IntegerWithNamedNumber(void const* info) : INTEGER(info) {}
    IntegerWithNamedNumber(int value, void const* info) : INTEGER(value, info) {}

    // The cast is unchecked: the pointer given to the constructor must refer to this InfoType, not
    // to INTEGER::theInfo.
    InfoType const* info() const { return static_cast<InfoType const*>(AbstractData::info()); }
    bool getName(std::string& name) const;
    bool setFromName(std::string const& name);

private:
    bool do_accept(Visitor& visitor) override;
    bool do_accept(ConstVisitor& visitor) const override;
};

// The names table lists the enumerators in declaration order, one C string each; an
// entry "name=N" gives its number explicitly, any other entry numbers one more than the
// entry before (the first 0). A table with explicit numbers ends with a null entry.
class ENUMERATED : public AbstractData, public detail::Allocator<ENUMERATED> {
public:
    struct InfoType {
        CreateFun create;
        unsigned tag; // 10
        bool extendable;
        // In a table without explicit numbers this is also the last index, and getName relies on
        // it to stop.
        int maximum;
        char const* const* names;
    };

    static AbstractData* create(void const* info);

    explicit ENUMERATED(void const* info) : AbstractData(info) {}
    ENUMERATED(ENUMERATED const&) = default;
    // Copies the number but not the record, so the target keeps its own names and maximum.
    ENUMERATED& operator=(ENUMERATED const& other) {
        value = other.value;
        return *this;
    }

    InfoType const* info() const { return static_cast<InfoType const*>(AbstractData::info()); }
    void setFromInt(int v) { value = v; }
    int asInt() const { return value; }
    int getMaximum() const { return info()->maximum; }
    bool extendable() const { return info()->extendable; }

    // The names-table entry of the value, or null; an explicit entry keeps its "=N".
    char const* getName() const;
    // The length of the name within a names-table entry.
    static std::size_t nameLength(char const* entry);

private:
    int do_compare(AbstractData const& other) const override;
    AbstractData* do_clone() const override;
    bool do_accept(Visitor& visitor) override;
    bool do_accept(ConstVisitor& visitor) const override;

    int value = 0;
};

class OBJECT_IDENTIFIER : public AbstractData, public detail::Allocator<OBJECT_IDENTIFIER> {
public:
    static InfoType const theInfo;
    static AbstractData* create(void const* info);

    explicit OBJECT_IDENTIFIER(void const* info = &theInfo) : AbstractData(info) {}

    unsigned levels() const { return static_cast<unsigned>(arcs.size()); }
    // Not range-checked; i must be below levels().
    unsigned operator[](unsigned i) const { return arcs[i]; }
    // Add arcs from the root down. encodeCommon writes nothing until there are two.
    void append(unsigned arc) { arcs.push_back(arc); }

    // X.690 contents octets.
    bool decodeCommon(char const* data, unsigned count);
    // Appends to octets, keeping what they already hold.
    void encodeCommon(std::vector<char>& octets) const;

private:
    int do_compare(AbstractData const& other) const override;
    AbstractData* do_clone() const override;
    bool do_accept(Visitor& visitor) override;
    bool do_accept(ConstVisitor& visitor) const override;

    // One element per arc, with the first two held apart although the encoding merges them. A
    // successful decode leaves either none or at least two.
    std::vector<unsigned> arcs;
};

class GeneralizedTime : public AbstractData, public detail::Allocator<GeneralizedTime> {
public:
    static InfoType const theInfo;
    static AbstractData* create(void const* info);

    GeneralizedTime() : AbstractData(&theInfo) {}
    explicit GeneralizedTime(void const* info) : AbstractData(info) {}
    explicit GeneralizedTime(char const* text);
    GeneralizedTime(int year, int month, int day, int hour, int minute, int second, int millisec,
                    int mindiff, bool utc);
    GeneralizedTime(GeneralizedTime const&) = default;
    GeneralizedTime& operator=(GeneralizedTime const&) = default;
    void swap(GeneralizedTime& other);

    void set(char const* text);
    std::string get() const;
    long get_time_t() const;
    void set_time_t(long t);

    int getYear() const { return year; }
    int getMonth() const { return month; }
    int getDay() const { return day; }
    int getHour() const { return hour; }
    int getMinute() const { return minute; }
    int getSecond() const { return second; }
    int getMillisec() const { return millisec; }
    int getMinDiff() const { return mindiff; }
    bool getUTC() const { return utc; }

private:
    int do_compare(AbstractData const& other) const override;
    AbstractData* do_clone() const override;
    bool do_accept(Visitor& visitor) override;
    bool do_accept(ConstVisitor& visitor) const override;

    // Month and day count from 1, so the defaults form a real date, unlike all zeros.
    int year = 1;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisec = 0;
    // Signed offset in minutes: "+0130" is 90. get writes it only when utc is false.
    int mindiff = 0;
    bool utc = false;
};

} // namespace ASN1

#endif
