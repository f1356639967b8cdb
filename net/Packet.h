// Pooled, reference-counted, copy-on-write byte buffer handed between the protocol layers.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <new>
#include <string>
#include <type_traits>

// Writes the null-dereference report to the log stream and terminates.
[[noreturn]] void SmartPtrAssertion();

// Intrusive counting pointer: the target carries the `count` of the pointers that share it.
template <class T>
class Smart_pointer {
public:
    Smart_pointer(T* target = nullptr) : target_(target) {
        if (target_)
            ++target_->count;
    }
    Smart_pointer(Smart_pointer const& other) : Smart_pointer(other.target_) {}
    ~Smart_pointer() { remove_current(); }

    Smart_pointer& operator=(Smart_pointer const& other) {
        T* target = other.target_;
        if (target)
            ++target->count; // taken first, so self-assignment keeps the target
        remove_current();
        target_ = target;
        return *this;
    }
    Smart_pointer& operator=(T* target) { return *this = Smart_pointer(target); }

    void clean() { remove_current(); }
    bool null() const { return target_ == nullptr; }
    bool operator!() const { return target_ == nullptr; }
    explicit operator bool() const { return target_ != nullptr; }

    T* operator->() const {
        if (!target_)
            SmartPtrAssertion();
        return target_;
    }
    // Write access: a shared buffer is first replaced by a private copy.
    T* operator->() {
        if (!target_)
            SmartPtrAssertion();
        prepare_for_modify();
        return target_;
    }
    T* get() const { return target_; }

    void remove_current() {
        if (!target_)
            return;
        T* target = target_;
        target_ = nullptr;
        if (target->count > 0 && --target->count == 0)
            delete target;
    }

    void prepare_for_modify() {
        if constexpr (!std::is_polymorphic_v<T>) {
            if (target_ && target_->count > 1) {
                T* copy = new T(*target_);
                remove_current();
                target_ = copy;
                copy->count = 1;
            }
        }
    }

private:
    T* target_;
};

struct Dummy_critical_section {
    void lock() {}
    void unlock() {}
};

// Fixed pool of Blocks elements reserved once. Free blocks are taken from the head of the
// free list and returned to its tail, so a released block is reused last. The free list is a
// ring of block numbers outside the blocks, so a block's pages stay untouched until it is
// first taken.
template <class T, unsigned int Blocks, class Lock>
class List_allocator {
public:
    // Raw storage for one T; the caller constructs the value in it.
    static T* allocate() {
        Pool& p = pool();
        p.crit_section.lock();
        T* block = nullptr;
        if (p.free_count != 0) {
            block = reinterpret_cast<T*>(p.blocks[p.free[p.head]]);
            p.head = (p.head + 1) % Blocks;
            --p.free_count;
        }
        p.crit_section.unlock();
        return block;
    }

    static void deallocate(T* value) {
        Pool& p = pool();
        auto const offset = reinterpret_cast<unsigned char*>(value) - p.blocks[0];
        p.crit_section.lock();
        p.free[(p.head + p.free_count) % Blocks] = static_cast<unsigned int>(offset / sizeof(T));
        ++p.free_count;
        p.crit_section.unlock();
    }

    static unsigned int free_count() { return pool().free_count; }

private:
    struct Pool {
        Pool() {
            for (unsigned int i = 0; i < Blocks; ++i)
                free[i] = i;
        }
        alignas(T) unsigned char blocks[Blocks][sizeof(T)];
        unsigned int free[Blocks];
        unsigned int head = 0;
        unsigned int free_count = Blocks;
        Lock crit_section;
    };

    // Built by the first user, so it exists before the first block is taken.
    static Pool& pool() {
        static Pool* instance = new (storage()) Pool;
        return *instance;
    }
    static void* storage() {
        alignas(Pool) static unsigned char bytes[sizeof(Pool)];
        return bytes;
    }
};

constexpr unsigned int packet_max_size = 65536;
constexpr unsigned int packet_pool_size = 1024;

// One pooled buffer; the data window [fdata, ftail) lies inside it.
struct _Packet {
    _Packet() : fdata(buffer + packet_max_size), ftail(buffer + packet_max_size) {}
    // Keeps the window's offsets and copies only the data bytes; the caller sets the count.
    _Packet(_Packet const& other);
    _Packet& operator=(_Packet const&) = delete;

    static void* operator new(std::size_t);
    static void operator delete(void* p);

    unsigned char* start() { return buffer; }
    unsigned char* end() { return buffer + packet_max_size; }
    unsigned char const* start() const { return buffer; }
    unsigned char const* end() const { return buffer + packet_max_size; }
    bool consistent() const { return start() <= fdata && fdata <= ftail && ftail <= end(); }

    unsigned int count = 0;
    unsigned char* fdata;
    unsigned char* ftail;
    unsigned char buffer[packet_max_size];
};

using Packet_allocator = List_allocator<_Packet, packet_pool_size, Dummy_critical_section>;

class Packet {
public:
    Packet() = default;

    void clear() { ptr.clean(); }
    bool null() const { return ptr.null(); }
    unsigned int length() const;
    bool empty() const { return length() == 0; }
    bool operator<(unsigned int n) const { return length() < n; }
    unsigned int tailroom() const;

    void reserve_head(unsigned int n);
    void reserve_tail(unsigned int n);

    unsigned char* put(unsigned int n);
    void put8(unsigned char v);
    void put16(unsigned short v);
    void put16_b(unsigned short v);
    void put(Packet const& p);
    void put(std::string const& s);

    unsigned char* push(unsigned int n);
    void push8(unsigned char v);
    void push16_b(unsigned short v);

    unsigned char* pull(unsigned int n);
    unsigned char pull8();
    unsigned short pull16();
    unsigned short pull16_l() { return pull16(); }
    unsigned short pull16_b();
    std::string pull_string();

    unsigned char* trim(unsigned int n);

    unsigned char& operator[](int index);
    unsigned char operator[](int index) const;
    unsigned char* data();
    unsigned char* tail();

    Packet sub(unsigned int start, unsigned int len) const;
    // Whether both share one pooled buffer: copies do until either is written.
    bool shares(Packet const& other) const { return !null() && ptr.get() == other.ptr.get(); }

    std::string text() const;
    bool dump(std::ostream& os) const;
    bool dump_context(std::ostream& os);

private:
    _Packet* writable(); // null check, then copy-on-write
    _Packet const* readable() const;
    void passert(bool condition, char const* text) const;
    void check(char const* op);

    Smart_pointer<_Packet> ptr;
};

std::ostream& operator<<(std::ostream& os, Packet const& p);
