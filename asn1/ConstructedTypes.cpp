/*
 * Implements the values that own other values: one chosen alternative, a fixed row of fields with
 * presence bits, a list of like elements, and an open value held decoded, as octets or both. A
 * descriptor drives each of them: the parts are made through AbstractData::create from the
 * descriptors it lists, so ids and slots must match its tables. Copying clones the parts, and
 * assignment does so before the old content goes, so a clone that throws leaves the target as it
 * was. Comparison recurses into the parts, and do_accept hands the object to a visitor.
 */
#include "asn1/ConstructedTypes.h"

#include "asn1/Visitor.h"

#include <algorithm>
#include <utility>

namespace ASN1 {

namespace {

// Lets empty slots and missing values be copied as they are; the caller owns the clone.
AbstractData* cloneOrNull(AbstractData const* value) {
    return value != nullptr ? value->clone() : nullptr;
}
} // namespace

// CHOICE

AbstractData* CHOICE::create(void const* info) {
    return new CHOICE(info);
}

// Stores the pair as given and creates nothing: with the default arguments the id is -1 and there
// is no value until select or setSelection.
CHOICE::CHOICE(void const* info, int id, AbstractData* value)
    : AbstractData(info), value(value), choiceID(id) {}

CHOICE::CHOICE(CHOICE const& other)
    : AbstractData(other), value(cloneOrNull(other.value.get())), choiceID(other.choiceID) {}

CHOICE& CHOICE::operator=(CHOICE const& other) {
    if (this != &other) {
        // The clone is complete before reset deletes the old value, so a throw here changes
        // neither member.
        value.reset(cloneOrNull(other.value.get()));
        choiceID = other.choiceID;
    }
    return *this;
}

CHOICE::~CHOICE() = default;

void CHOICE::swap(CHOICE& other) {
    value.swap(other.value);
    std::swap(choiceID, other.choiceID);
}

// The previous value is deleted. The returned pointer is still owned here, and the caller must
// pair the id with a value of that alternative's type, as neither is checked.
AbstractData* CHOICE::setSelection(int id, AbstractData* newValue) {
    value.reset(newValue);
    choiceID = id;
    return newValue;
}

bool CHOICE::select(int id) {
    // Selecting the current alternative again keeps its value and content; another id gets a newly
    // created one.
    if (id == choiceID && id >= 0)
        return true;
    choiceID = id;
    return createSelection();
}

bool CHOICE::createSelection() {
    // Known extension alternatives can be created as well as roots: with numChoices 3 and
    // numKnownChoices 5, ids 0 to 4 pass.
    if (choiceID >= 0 && static_cast<unsigned>(choiceID) < info()->numKnownChoices) {
        if (AbstractData* created = AbstractData::create(info()->selectionInfos[choiceID])) {
            value.reset(created);
            return true;
        }
    }
    // On failure the old value goes too, so that it can't be taken for the content of the id just
    // asked for.
    choiceID = unknownSelection_;
    value.reset();
    return false;
}

char const* CHOICE::getSelectionName() const {
    if (choiceID < 0 || static_cast<unsigned>(choiceID) >= info()->numKnownChoices)
        return nullptr;
    return info()->selectionNames[choiceID];
}

unsigned CHOICE::getSelectionTag() const {
    // Without a tag table the tag is built from the index: alternative 2 gives 0x800002.
    if (info()->tags == nullptr)
        return 0x800000u | static_cast<unsigned>(choiceID);
    return info()->tags[choiceID];
}

int CHOICE::do_compare(AbstractData const& other) const {
    CHOICE const& that = detail::sameClass<CHOICE>(other);
    // Different selections order by id, so 3 against 1 gives 2. Two values with the same negative
    // id are equal, and their parts are not looked at.
    if (choiceID < 0 || choiceID != that.choiceID)
        return choiceID - that.choiceID;
    if (value == nullptr || that.value == nullptr)
        return int(value != nullptr) - int(that.value != nullptr);
    return value->compare(*that.value);
}

AbstractData* CHOICE::do_clone() const {
    return cloneValue(*this);
}
bool CHOICE::do_accept(Visitor& visitor) {
    return visitor.visit(*this);
}
bool CHOICE::do_accept(ConstVisitor& visitor) const {
    return visitor.visit(*this);
}

// SEQUENCE

unsigned const SEQUENCE::defaultTag = 0;

// Does what resize can't do by raising the count alone: shrinking, and moving the bits between the
// inline bytes and the vector.
void SEQUENCE::BitMap::reshape(unsigned n) {
    std::size_t const bytes = (static_cast<std::size_t>(n) + 7) / 8;
    if (n > inlineBits) {
        // The inline bytes are carried over before the vector grows with zero bytes: going from
        // 100 to 130 bits gives 16 copied bytes and one new one.
        if (bitCount <= inlineBits)
            moreBytes.assign(inlineBytes, inlineBytes + sizeof inlineBytes);
        moreBytes.resize(bytes);
    } else if (bitCount > inlineBits) {
        // The old count was above 128, so the vector holds at least 17 bytes and this copy stays
        // in range.
        std::copy(moreBytes.begin(), moreBytes.begin() + sizeof inlineBytes, inlineBytes);
        moreBytes.clear();
    }
    // The tests above need the old count, while data() below picks the storage by the new one, so
    // the assignment belongs exactly here.
    bitCount = n;
    // Bits beyond the count stay clear, so that growing again shows them absent.
    char* const bits = data();
    if (n <= inlineBits)
        std::fill(inlineBytes + bytes, inlineBytes + sizeof inlineBytes, 0);
    // Clears the tail of the last byte. For n = 10, 0xFF00 >> 2 is 0x3FC0, whose low byte 0xC0
    // keeps the top two bits of byte 1.
    if (n % 8 != 0)
        bits[bytes - 1] &= static_cast<char>(0xFF00u >> (n % 8));
}

void SEQUENCE::BitMap::set(unsigned i) {
    // A bit past the end is ignored and the map does not grow, so callers resize first. Bit 10 is
    // mask 0x20 in byte 1.
    if (i < bitCount)
        data()[i / 8] |= static_cast<char>(0x80 >> (i % 8));
}

void SEQUENCE::BitMap::clear(unsigned i) {
    if (i < bitCount)
        data()[i / 8] &= static_cast<char>(~(0x80 >> (i % 8)));
}

void SEQUENCE::BitMap::swap(BitMap& other) {
    std::swap(bitCount, other.bitCount);
    std::swap(inlineBytes, other.inlineBytes);
    moreBytes.swap(other.moreBytes);
}

bool SEQUENCE::BitMap::any() const {
    // Testing whole bytes is enough only because the bits after the last are kept clear.
    char const* const bits = data();
    return std::any_of(bits, bits + bytes(), [](char b) { return b != 0; });
}

SEQUENCE::FieldVector::FieldVector(size_type n) : count(n) {
    // Up to eight slots use the inline array, which starts out null. A larger block must be nulled
    // before use, because the destructor deletes what each slot points to.
    if (n > inlineSlots) {
        slots = static_cast<AbstractData**>(detail::allocateValue(n * sizeof(AbstractData*)));
        std::fill(slots, slots + n, nullptr);
    }
}

// Once the delegated constructor is done, a failed copy is cleaned up by the destructor.
SEQUENCE::FieldVector::FieldVector(FieldVector const& other) : FieldVector(other.size()) {
    for (size_type i = 0; i < count; ++i)
        slots[i] = cloneOrNull(other.slots[i]);
}

SEQUENCE::FieldVector::~FieldVector() {
    for (AbstractData* field : *this)
        delete field;
    // The block is given back with the size it was requested with, so count must stay as
    // constructed unless it is swapped together with slots.
    if (slots != inlineFields)
        detail::releaseValue(slots, count * sizeof(AbstractData*));
}

void SEQUENCE::FieldVector::swap(FieldVector& other) {
    // Noted before the swap, because a swapped pointer to an inline array would still aim into the
    // other object. Each side that receives inline fields is then pointed back at its own array.
    bool const mineInline = slots == inlineFields;
    bool const theirsInline = other.slots == other.inlineFields;
    std::swap(count, other.count);
    std::swap(inlineFields, other.inlineFields);
    std::swap(slots, other.slots);
    if (theirsInline)
        slots = inlineFields;
    if (mineInline)
        other.slots = other.inlineFields;
}

AbstractData* SEQUENCE::create(void const* info) {
    return new SEQUENCE(info);
}

SEQUENCE::SEQUENCE(void const* info)
    : AbstractData(info),
      fields(static_cast<std::size_t>(this->info()->numFields) + this->info()->knownExtensions) {
    InfoType const* const type = this->info();
    optionalFields.resize(type->numOptional);
    AbstractData** const slots = fields.begin();
    int const* const ids = type->fieldIds;
    void const* const* const infos = type->fieldInfos;
    // Only mandatory root fields get a value now; optional slots stay null until
    // includeOptionalField. If a creation throws, the finished fields member deletes what was made
    // so far.
    for (unsigned i = 0, roots = type->numFields; i < roots; ++i) {
        if (ids[i] == -1)
            slots[i] = AbstractData::create(infos[i]);
    }
    // Additions marked here start out present. With numFields 4 and a first byte of 0xA0, k = 0
    // and k = 2 are set and slots 4 and 6 are filled. Without the bitmap the extension map stays
    // empty until an addition is included.
    if (type->mandatoryExtensions != nullptr) {
        extensionFields.resize(type->knownExtensions);
        for (unsigned k = 0; k < type->knownExtensions; ++k) {
            if ((type->mandatoryExtensions[k / 8] & (0x80 >> (k % 8))) != 0) {
                extensionFields.set(k);
                fields[type->numFields + k] =
                    AbstractData::create(type->fieldInfos[type->numFields + k]);
            }
        }
    }
}

SEQUENCE& SEQUENCE::operator=(SEQUENCE const& other) {
    if (this != &other) {
        // All three copies are made before the first swap, so fields and presence bits change
        // together or not at all. The old parts are deleted with the local copies.
        FieldVector copy(other.fields);
        BitMap optional(other.optionalFields);
        BitMap extensions(other.extensionFields);
        fields.swap(copy);
        optionalFields.swap(optional);
        extensionFields.swap(extensions);
    }
    return *this;
}

void SEQUENCE::swap(SEQUENCE& other) {
    fields.swap(other.fields);
    optionalFields.swap(other.optionalFields);
    extensionFields.swap(other.extensionFields);
}

bool SEQUENCE::hasOptionalField(unsigned id) const {
    // Ids run through both maps: with three optional root fields, id 1 is optional bit 1 and id 4
    // is extension bit 1. An extension bit the map has not grown to reads as absent.
    if (id < optionalFields.size())
        return optionalFields[id];
    return extensionFields[id - optionalFields.size()];
}

bool SEQUENCE::includeOptionalField(unsigned id, unsigned slot) {
    if (id < optionalFields.size()) {
        optionalFields.set(id);
    } else {
        unsigned k = id - optionalFields.size();
        // The map grows only as far as the highest addition included, as set would ignore a bit
        // beyond its size.
        if (extensionFields.size() <= k)
            extensionFields.resize(k + 1);
        extensionFields.set(k);
    }
    // A value already in the slot is kept with its content, so including a field twice does not
    // reset it.
    if (fields[slot] == nullptr)
        fields[slot] = AbstractData::create(info()->fieldInfos[slot]);
    return fields[slot] != nullptr;
}

// Only the presence bit goes. The field object stays owned in its slot, and a later
// includeOptionalField shows it again with its old content.
void SEQUENCE::removeOptionalField(unsigned id) {
    if (id < optionalFields.size())
        optionalFields.clear(id);
    else
        extensionFields.clear(id - optionalFields.size());
}

bool SEQUENCE::hasExtensions() const {
    return extensionFields.any();
}

int SEQUENCE::tagMode() const {
    if (info()->tags == nullptr)
        return 0;
    // The address is compared, not the number stored there, so a descriptor must point at this
    // very object to select mode 2.
    return info()->tags == &defaultTag ? 2 : 1;
}

unsigned SEQUENCE::getFieldTag(unsigned slot) const {
    switch (tagMode()) {
    case 0:
        return 0x800000u | slot;
    case 2:
        // Reading the tag through the base descriptor relies on every field's descriptor starting
        // with the same create and tag members.
        return static_cast<AbstractData::InfoType const*>(info()->fieldInfos[slot])->tag;
    default:
        return info()->tags[slot];
    }
}

int SEQUENCE::do_compare(AbstractData const& other) const {
    SEQUENCE const& that = detail::sameClass<SEQUENCE>(other);
    InfoType const* const type = info();
    // A present field sorts after an absent one. Presence comes from the bits, not from the slot,
    // since a removed field may still have an object there.
    auto compareField = [&](unsigned slot, bool mine, bool theirs) {
        if (mine && theirs) {
            if (fields[slot] == nullptr || that.fields[slot] == nullptr)
                return int(fields[slot] != nullptr) - int(that.fields[slot] != nullptr);
            return fields[slot]->compare(*that.fields[slot]);
        }
        return int(mine) - int(theirs);
    };
    for (unsigned i = 0; i < type->numFields; ++i) {
        int id = type->fieldIds[i];
        bool mandatory = id == -1;
        int result = compareField(i, mandatory || hasOptionalField(id),
                                  mandatory || that.hasOptionalField(id));
        if (result != 0)
            return result;
    }
    for (unsigned k = 0; k < type->knownExtensions; ++k) {
        // Ids continue after the optional fields and slots after the root fields: with 5 root
        // fields, 2 of them optional, addition 1 has id 3 and slot 6.
        unsigned id = type->numOptional + k;
        int result =
            compareField(type->numFields + k, hasOptionalField(id), that.hasOptionalField(id));
        if (result != 0)
            return result;
    }
    return 0;
}

AbstractData* SEQUENCE::do_clone() const {
    return cloneValue(*this);
}
bool SEQUENCE::do_accept(Visitor& visitor) {
    // The result has to be compared with FAIL, as this visit does not return a plain bool; any
    // other outcome counts as success.
    return visitor.visit(*this) != Visitor::FAIL;
}
bool SEQUENCE::do_accept(ConstVisitor& visitor) const {
    return visitor.visit(*this);
}

// SEQUENCE_OF_Base

AbstractData* SEQUENCE_OF_Base::create(void const* info) {
    return new SEQUENCE_OF_Base(info);
}

SEQUENCE_OF_Base::SEQUENCE_OF_Base(SEQUENCE_OF_Base const& other) : ConstrainedObject(other) {
    insert(container.end(), other.begin(), other.end());
}

SEQUENCE_OF_Base& SEQUENCE_OF_Base::operator=(SEQUENCE_OF_Base const& other) {
    if (this != &other) {
        // The copy takes over the old elements in the swap and deletes them as it goes out of
        // scope.
        SEQUENCE_OF_Base copy(other);
        container.swap(copy.container);
    }
    return *this;
}

SEQUENCE_OF_Base::~SEQUENCE_OF_Base() {
    clear();
}

void SEQUENCE_OF_Base::push_back(AbstractData* element) {
    // Holds the element while the vector may have to allocate, so that it is deleted and not lost
    // if push_back throws.
    std::unique_ptr<AbstractData> owned(element);
    container.push_back(element);
    owned.release();
}

AbstractData* SEQUENCE_OF_Base::createElement() const {
    return AbstractData::create(info()->elementInfo);
}

void SEQUENCE_OF_Base::clear() {
    for (AbstractData* element : container)
        delete element;
    container.clear();
}

// Shrinking deletes the elements at the end; growing appends new ones made from the element
// descriptor.
void SEQUENCE_OF_Base::resize(unsigned n) {
    if (container.size() > n) {
        erase(container.begin() + n, container.end());
        return;
    }
    while (container.size() < n)
        push_back(createElement());
}

void SEQUENCE_OF_Base::insert(iterator position, unsigned n, AbstractData const& value) {
    std::vector<AbstractData*> copies;
    // With the room reserved, storing a pointer can't throw, so no clone is lost between its
    // creation and the vector.
    copies.reserve(n);
    try {
        for (unsigned i = 0; i < n; ++i)
            copies.push_back(value.clone());
        container.insert(position, copies.begin(), copies.end());
    } catch (...) {
        for (AbstractData* copy : copies)
            delete copy;
        throw;
    }
}

// The clones are gathered apart and inserted in one go, so the range may come from this same list,
// and on a throw the list is unchanged.
void SEQUENCE_OF_Base::insert(iterator position, const_iterator first, const_iterator last) {
    std::vector<AbstractData*> copies;
    copies.reserve(static_cast<std::size_t>(last - first));
    try {
        for (; first != last; ++first)
            copies.push_back((*first)->clone());
        container.insert(position, copies.begin(), copies.end());
    } catch (...) {
        for (AbstractData* copy : copies)
            delete copy;
        throw;
    }
}

SEQUENCE_OF_Base::iterator SEQUENCE_OF_Base::erase(iterator first, iterator last) {
    // The vector holds bare pointers, so the objects must be deleted before their slots are
    // erased.
    for (iterator it = first; it != last; ++it)
        delete *it;
    return container.erase(first, last);
}

// The slot stays in the list and holds null. Copying and comparing dereference each element they
// reach without a test, so refill or erase it before either.
void SEQUENCE_OF_Base::clean(iterator position) {
    delete *position;
    *position = nullptr;
}

int SEQUENCE_OF_Base::do_compare(AbstractData const& other) const {
    SEQUENCE_OF_Base const& that = detail::sameClass<SEQUENCE_OF_Base>(other);
    // The first differing element decides; if there is none the shorter list sorts first, so sizes
    // 2 and 5 give -3.
    std::size_t common = std::min(container.size(), that.container.size());
    for (std::size_t i = 0; i < common; ++i) {
        int result = container[i]->compare(*that.container[i]);
        if (result != 0)
            return result;
    }
    return static_cast<int>(container.size()) - static_cast<int>(that.container.size());
}

AbstractData* SEQUENCE_OF_Base::do_clone() const {
    return cloneValue(*this);
}
bool SEQUENCE_OF_Base::do_accept(Visitor& visitor) {
    return visitor.visit(*this);
}
bool SEQUENCE_OF_Base::do_accept(ConstVisitor& visitor) const {
    return visitor.visit(*this);
}

// OpenData

AbstractData::InfoType const OpenData::theInfo = {&OpenData::create, 0};

AbstractData* OpenData::create(void const* info) {
    return new OpenData(info);
}

OpenData::OpenData(OpenData const& other)
    : AbstractData(other), data(cloneOrNull(other.data.get())),
      buf(other.buf != nullptr ? new std::vector<char>(*other.buf) : nullptr) {}

OpenData& OpenData::operator=(OpenData const& other) {
    if (this != &other) {
        // Decoded value and octets are both copied before either is replaced, which keeps the two
        // from ever coming from different sources.
        OpenData copy(other);
        swap(copy);
    }
    return *this;
}

void OpenData::swap(OpenData& other) {
    data.swap(other.data);
    buf.swap(other.buf);
}

int OpenData::do_compare(AbstractData const& other) const {
    OpenData const& that = detail::sameClass<OpenData>(other);
    // Decoded values take precedence: octets are compared only when at least one side has no
    // decoded value.
    if (has_data() && that.has_data())
        return data->compare(*that.data);
    if (has_buf() && that.has_buf())
        return lexicographic_compare_bytes(buf->data(), buf->data() + buf->size(), that.buf->data(),
                                           that.buf->data() + that.buf->size());
    if (isEmpty() && that.isEmpty())
        return 0;
    return has_data() ? 1 : -1;
}

AbstractData* OpenData::do_clone() const {
    return cloneValue(*this);
}
bool OpenData::do_accept(Visitor& visitor) {
    return visitor.visit(*this);
}
bool OpenData::do_accept(ConstVisitor& visitor) const {
    return visitor.visit(*this);
}

// TypeConstrainedOpenData

AbstractData* TypeConstrainedOpenData::create(void const* info) {
    // The inner value is created at once from typeInfo, so the object starts with has_data() true
    // if that creation yields a value.
    std::unique_ptr<AbstractData> value(
        AbstractData::create(static_cast<InfoType const*>(info)->typeInfo));
    auto* created = new TypeConstrainedOpenData(value.get(), info);
    // Given up only after the new object owns the value; until then a failed allocation would
    // still delete it here.
    value.release();
    return created;
}

// Only the modifying visitor sees this type as such; a ConstVisitor gets it through the inherited
// do_accept, as an OpenData.
bool TypeConstrainedOpenData::do_accept(Visitor& visitor) {
    return visitor.visit(*this);
}

} // namespace ASN1
