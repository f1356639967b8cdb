// In-memory model of the INI-style configuration file. Every occurrence of a
// section header and of a key is kept apart with its line number, so that
// readers can report repeated keys by line.
#pragma once

#include <iosfwd>
#include <map>
#include <string>

extern char const configFile[];

namespace IniFile {

// Forward iterator over the linked members of one level, with null as the end. It hands out
// modifiable members even from a const container, and must not be advanced or dereferenced at the
// end.
template <class T>
class GenericIterator {
public:
    explicit GenericIterator(T* current = nullptr) : current_(current) {}
    T& operator*() const { return *current_; }
    T* operator->() const { return current_; }
    GenericIterator& operator++() {
        // Reads the link from the current member, so that member must still exist when the
        // iterator advances.
        current_ = current_->GetNext();
        return *this;
    }
    GenericIterator operator++(int) {
        GenericIterator before = *this;
        ++*this;
        return before;
    }
    bool operator!=(GenericIterator const& other) const { return current_ != other.current_; }
    bool operator==(GenericIterator const& other) const { return current_ == other.current_; }

private:
    T* current_;
};

namespace Private {

// Links of one member of a level of the model.
template <class T>
class Link {
public:
    T* GetNext() const { return next_; }
    T* GetPrev() const { return prev_; }

private:
    // Only the chain writes the links; members and iterators just read them.
    template <class>
    friend class Chain;
    T* next_ = nullptr;
    T* prev_ = nullptr;
};

// One level of the model: the members in file order, owned.
template <class T>
class Chain {
public:
    Chain() = default;
    // A copy would share the members, and both chains would delete them.
    Chain(Chain const&) = delete;
    Chain& operator=(Chain const&) = delete;
    ~Chain() { Clean(); }

    // Takes ownership: the item must come from new and belong to no other chain. The returned
    // pointer holds until Clean or the chain's destruction.
    T* Append(T* item) {
        item->prev_ = last_;
        item->next_ = nullptr;
        (last_ ? last_->next_ : first_) = item;
        last_ = item;
        ++count_;
        return item;
    }
    void Clean() {
        while (T* item = first_) {
            // The successor is read before the delete, since the link lives inside the deleted
            // member.
            first_ = item->next_;
            delete item;
        }
        last_ = nullptr;
        count_ = 0;
    }
    // Kept as a counter, so asking for it does not walk the chain.
    int Count() const { return count_; }
    T* First() const { return first_; }
    T* Last() const { return last_; }
    GenericIterator<T> begin() const { return GenericIterator<T>(first_); }
    GenericIterator<T> end() const { return GenericIterator<T>(); }

private:
    T* first_ = nullptr;
    T* last_ = nullptr;
    int count_ = 0;
};

} // namespace Private

// One "key = value" line: its text, unconverted, and the line it stood on. The getters convert on
// each call; the setters replace the text and leave the line number alone.
class SubKey : public Private::Link<SubKey> {
public:
    SubKey(std::string value, int line) : value_(std::move(value)), line_(line) {}

    std::string const& GetStr() const { return value_; }
    int GetLineNo() const { return line_; }

    bool GetBool(bool byDefault) const;
    void SetBool(bool value);
    int GetInt(int byDefault) const;
    void SetInt(int value);
    float GetFloat(float byDefault) const;
    void SetFloat(float value);

    void Dump(std::ostream& out) const;

private:
    std::string value_;
    // -1 for a placeholder that came from no line.
    int line_;
};

// A key name with its occurrences in file order. A count above one means the key was repeated; the
// first and last occurrence are then different objects.
class Key : public Private::Link<Key> {
public:
    explicit Key(std::string name) : name_(std::move(name)) {}

    std::string const& GetName() const { return name_; }
    // Always appends, even when the value is already there.
    SubKey* NewSubKey(std::string const& value, int line);
    int GetCount() const { return subKeys_.Count(); }
    // These add a placeholder occurrence (empty value, line -1) to a key
    // that has none.
    SubKey* GetFirstSubKey();
    SubKey* GetLastSubKey();
    std::string const& GetStr();
    void CheckEmpty();
    // The key itself stays, with no occurrences; pointers to the old ones become invalid.
    void CleanSubKeys() { subKeys_.Clean(); }

    GenericIterator<SubKey> begin() const { return subKeys_.begin(); }
    GenericIterator<SubKey> end() const { return subKeys_.end(); }
    void Dump(std::ostream& out) const;

private:
    std::string name_;
    Private::Chain<SubKey> subKeys_;
};

// The keys under one section header. Keys are reached by name through the map or in order of first
// appearance through the iterators.
class SubSection : public Private::Link<SubSection> {
public:
    explicit SubSection(int line) : line_(line) {}

    // A missing key is created empty, without occurrences.
    Key& operator[](std::string const& name);
    Key* NewKey(std::string const& name);
    SubKey* NewSubKey(std::string const& name, std::string const& value, int line);
    // Line of the header, or -1 when CheckEmpty of the section made this subsection.
    int GetLineNo() const { return line_; }
    int GetCount() const { return keys_.Count(); }
    void CleanKeys();

    GenericIterator<Key> begin() const { return keys_.begin(); }
    GenericIterator<Key> end() const { return keys_.end(); }
    void Dump(std::ostream& out) const;

private:
    int line_;
    Private::Chain<Key> keys_;
    // Points into keys_ and owns nothing, so it must never outlive the chain's contents.
    std::map<std::string, Key*> byName_;
};

// A section name with one subsection for each time its header occurred. A section made by a lookup
// has none, so GetCount tells whether the header was present.
class Section : public Private::Link<Section> {
public:
    explicit Section(std::string name) : name_(std::move(name)) {}

    std::string const& GetName() const { return name_; }
    SubSection* NewSubSection(int line);
    int GetCount() const { return subSections_.Count(); }
    // Adds a subsection with line -1 if there is none, so that a loop over the section runs at
    // least once.
    void CheckEmpty();
    void CleanSubSections() { subSections_.Clean(); }

    GenericIterator<SubSection> begin() const { return subSections_.begin(); }
    GenericIterator<SubSection> end() const { return subSections_.end(); }
    void Dump(std::ostream& out) const;

private:
    std::string name_;
    Private::Chain<SubSection> subSections_;
};

// Root of the model. It owns everything below, so references to sections, keys and values end with
// Close on an open file, CleanSections or destruction.
class File {
public:
    File() = default;
    // The result of Open is not reported here; ask IsOpened.
    explicit File(std::string const& path) { Open(path); }
    File(File const&) = delete;
    File& operator=(File const&) = delete;

    // True when the file could be opened; the model then holds its contents.
    bool Open(std::string const& path);
    void Close();
    void Sync() {}
    bool IsOpened() const { return opened_; }
    // Set even when Open fails, and empty after reading from a stream.
    std::string const& GetFileName() const { return fileName_; }

    // A missing section is created empty, without occurrences.
    Section& operator[](std::string const& name);
    // Appends without looking for the name; operator[] is the call that reuses a section.
    Section* NewSection(std::string const& name);
    SubSection* NewSubSection(std::string const& name, int line);
    int GetCount() const { return sections_.Count(); }
    void CleanSections();

    GenericIterator<Section> begin() const { return sections_.begin(); }
    GenericIterator<Section> end() const { return sections_.end(); }
    void Dump(std::ostream& out) const;

    // Needs access to the private parser and to the file name.
    friend std::istream& operator>>(std::istream& in, File& file);

private:
    void IntOpenStream(std::istream& in);

    std::string fileName_;
    bool opened_ = false;
    Private::Chain<Section> sections_;
    std::map<std::string, Section*> byName_;
};

std::istream& operator>>(std::istream& in, File& file);

} // namespace IniFile
