/*
 * Implements a fixed-size packet buffer whose data is a window between fdata and ftail. Reserving
 * places an empty window, put() and trim() move its end, push() and pull() its front, so headers
 * can be added or removed without shifting the payload. The room is checked before a pointer
 * moves, and a broken rule prints the packet and terminates the process instead of throwing.
 * Packet reaches the buffer through a smart pointer that may be null: length() then gives 0, while
 * most other operations need reserve_head() or reserve_tail() first.
 */
#include "net/Packet.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <iomanip>
#include <iostream>
#include <vector>

void SmartPtrAssertion() {
    std::clog << "SMART POINTER ASSERTION!" << std::endl;
    std::terminate();
}

// The pointers are rebased onto the new buffer, since plain copies would point into the other one.
// With data at offsets 10 to 30, just those 20 bytes are copied, to the same offsets.
_Packet::_Packet(_Packet const& other)
    : fdata(buffer + (other.fdata - other.buffer)), ftail(buffer + (other.ftail - other.buffer)) {
    std::memcpy(fdata, other.fdata, other.ftail - other.fdata);
}

// Storage comes from Packet_allocator, so operator delete has to give it back there.
void* _Packet::operator new(std::size_t) {
    if (_Packet* p = Packet_allocator::allocate())
        return p;
    throw std::bad_alloc();
}

void _Packet::operator delete(void* p) {
    Packet_allocator::deallocate(static_cast<_Packet*>(p));
}

namespace {

// What an assertion prints of the packet it guards.
struct PacketInfo {
    explicit PacketInfo(_Packet const* p) : is_null(p == nullptr) {
        if (is_null)
            return;
        data = p->fdata - p->start();
        tail = p->ftail - p->start();
        // The bytes are taken only when the pointers are consistent; with wrong ones the copy
        // could read outside the buffer.
        consistent = p->consistent();
        if (consistent && tail > data)
            bytes.assign(p->fdata, p->ftail);
    }

    void put(std::ostream& os) const {
        if (is_null) {
            os << "(null)\n";
            return;
        }
        os << std::dec << "head=" << data << ", data=" << tail - data
           << ", tail=" << static_cast<long>(packet_max_size) - tail << '\n';
        if (!consistent) {
            os << "can't dump packet: wrong pointers\n";
            return;
        }
        if (bytes.empty())
            return;
        os << "dump:\n";
        for (unsigned char b : bytes)
            os << ' ' << std::hex << static_cast<unsigned>(b);
        os << std::dec << '\n';
    }

    bool is_null;
    long data = 0;
    long tail = 0;
    bool consistent = false;
    std::vector<unsigned char> bytes;
};

std::ostream& operator<<(std::ostream& os, PacketInfo const& info) {
    info.put(os);
    return os;
}

[[noreturn]] void check_fail(char const* format, char const* op) {
    char text[256];
    std::snprintf(text, sizeof text, format, op);
    std::clog << "packet check fail\n" << text << "\nterminate." << std::endl;
    std::terminate();
}

} // namespace

void Packet::passert(bool condition, char const* text) const {
    if (condition)
        return;
    std::clog << "PACKET ASSERTION FAILED!\n";
    PacketInfo info(ptr.get());
    std::clog << text << '\n' << info << std::endl;
    std::terminate();
}

// Either pointer may equal end(), as an empty window can sit at the very end. The range tests come
// first, so the last message means that both pointers lie in the buffer but have crossed.
void Packet::check(char const* op) {
    _Packet const* p = ptr.get();
    if (!p)
        check_fail("after \"%s\" packet is null", op);
    if (p->fdata < p->start() || p->fdata > p->end())
        check_fail("after \"%s\" fdata invalid", op);
    if (p->ftail < p->start() || p->ftail > p->end())
        check_fail("after \"%s\" ftail invalid", op);
    if (p->fdata > p->ftail)
        check_fail("after \"%s\" fdata>ftail", op);
}

// Changes go through the smart pointer's operator->, reads through get(); sub() depends on that
// difference.
_Packet* Packet::writable() {
    passert(!ptr.null(), "null packet");
    return ptr.operator->();
}

_Packet const* Packet::readable() const {
    passert(!ptr.null(), "null packet");
    return ptr.get();
}

unsigned int Packet::length() const {
    _Packet const* p = ptr.get();
    return p ? static_cast<unsigned int>(p->ftail - p->fdata) : 0;
}

unsigned int Packet::tailroom() const {
    _Packet const* p = readable();
    return static_cast<unsigned int>(p->end() - p->ftail);
}

// On a null packet this makes an empty window n bytes in: reserve_head(7) leaves room to push
// exactly 7 bytes. On an existing packet the pointers move but the bytes stay where they are.
void Packet::reserve_head(unsigned int n) {
    passert(n <= packet_max_size, "length>packet_max_size");
    if (ptr.null()) {
        ptr = new _Packet;
        ptr->fdata = ptr->ftail = ptr->start() + n;
        return;
    }
    // The window moves towards the end; the data it holds must still fit behind it.
    passert(n <= tailroom(), "new_len>packet_max_size");
    _Packet* p = writable();
    p->fdata += n;
    p->ftail += n;
}

// The mirror of reserve_head(): a new packet gets an empty window n bytes before the end, so put()
// can add n bytes and push() has the rest.
void Packet::reserve_tail(unsigned int n) {
    passert(n <= packet_max_size, "len>packet_max_size");
    if (ptr.null()) {
        ptr = new _Packet;
        ptr->fdata = ptr->ftail = ptr->end() - n;
        return;
    }
    _Packet const* r = ptr.get();
    passert(n <= static_cast<unsigned int>(r->fdata - r->start()),
            "_tailroom()+len <= packet_max_size");
    _Packet* p = writable();
    p->fdata -= n;
    p->ftail -= n;
}

// Returns the start of the n new bytes, which the caller has to fill.
unsigned char* Packet::put(unsigned int n) {
    passert(!ptr.null(), "null packet");
    passert(n <= tailroom(), "len<=_tailroom()");
    _Packet* p = writable();
    unsigned char* old = p->ftail;
    p->ftail += n;
    check("put");
    return old;
}

void Packet::put8(unsigned char v) {
    *put(1) = v;
}

// Low byte first: 0x1234 is stored as 34 12, whereas put16_b() stores 12 34.
void Packet::put16(unsigned short v) {
    put8(static_cast<unsigned char>(v & 0xFF));
    put8(static_cast<unsigned char>(v >> 8));
}

void Packet::put16_b(unsigned short v) {
    put8(static_cast<unsigned char>(v >> 8));
    put8(static_cast<unsigned char>(v & 0xFF));
}

void Packet::put(Packet const& other) {
    // The length is read once, so appending a packet to itself does not chase its own growth. A
    // null packet adds nothing.
    for (unsigned int i = 0, n = other.length(); i < n; ++i)
        put8(other[static_cast<int>(i)]);
}

// A length byte comes first: "abc" becomes 03 61 62 63, the form pull_string() reads.
void Packet::put(std::string const& s) {
    put8(static_cast<unsigned char>(s.size() % 256));
    for (char c : s)
        put8(static_cast<unsigned char>(c));
}

unsigned char* Packet::push(unsigned int n) {
    _Packet const* r = readable();
    passert(n <= static_cast<unsigned int>(r->fdata - r->start()), "len<=_headroom()");
    _Packet* p = writable();
    p->fdata -= n;
    check("push");
    return ptr.get()->fdata;
}

void Packet::push8(unsigned char v) {
    *push(1) = v;
}

// Bytes go in at the front, so the low one is pushed first: 0x1234 ends up as 12 34, the order
// pull16_b() expects.
void Packet::push16_b(unsigned short v) {
    push8(static_cast<unsigned char>(v & 0xFF));
    push8(static_cast<unsigned char>(v >> 8));
}

// Returns the old front: the pulled bytes stay in the buffer and can be read there until something
// overwrites them.
unsigned char* Packet::pull(unsigned int n) {
    passert(!ptr.null(), "null packet");
    passert(n <= length(), "len<=_length()");
    _Packet* p = writable();
    unsigned char* old = p->fdata;
    p->fdata += n;
    return old;
}

// An empty packet yields 0 while a null one terminates, so the multi-byte readers fill up short
// input with zeros.
unsigned char Packet::pull8() {
    passert(!ptr.null(), "null packet");
    return empty() ? 0 : *pull(1);
}

unsigned short Packet::pull16() {
    unsigned short low = pull8();
    return static_cast<unsigned short>(low | pull8() << 8);
}

unsigned short Packet::pull16_b() {
    // Pulled in a statement of its own because the operands of | have no fixed order of
    // evaluation. With just the byte 12 left the result is 0x1200, where pull16() would give
    // 0x0012.
    unsigned short high = pull8();
    return static_cast<unsigned short>(high << 8 | pull8());
}

// A length byte of 5 with two bytes left gives five characters, the last three of them zero.
std::string Packet::pull_string() {
    std::string s(pull8(), '\0');
    for (char& c : s)
        c = static_cast<char>(pull8());
    return s;
}

unsigned char* Packet::trim(unsigned int n) {
    passert(!ptr.null(), "null packet");
    passert(n <= length(), "len<=_length()");
    _Packet* p = writable();
    p->ftail -= n;
    check("trim");
    return ptr.get()->ftail;
}

unsigned char& Packet::operator[](int index) {
    passert(!ptr.null(), "null packet");
    passert(index >= 0 && static_cast<unsigned int>(index) < length(), "index out of range");
    return writable()->fdata[index];
}

unsigned char Packet::operator[](int index) const {
    _Packet const* p = readable();
    passert(index >= 0 && static_cast<unsigned int>(index) < length(), "index out of range");
    return p->fdata[index];
}

unsigned char* Packet::data() {
    return writable()->fdata;
}

unsigned char* Packet::tail() {
    return writable()->ftail;
}

// The start is checked first so that length() - start cannot wrap: of 10 bytes, sub(4, 6) is the
// longest part from 4. Moving the part's window must leave this packet alone, so writable() has to
// give the part a _Packet of its own.
Packet Packet::sub(unsigned int start, unsigned int len) const {
    passert(!ptr.null(), "null packet");
    passert(start <= length(), "start<=_length()");
    passert(len <= length() - start, "start+len<=_length()");
    Packet part(*this);
    _Packet* p = part.writable();
    p->fdata += start;
    p->ftail = p->fdata + len;
    return part;
}

std::string Packet::text() const {
    _Packet const* p = ptr.get();
    if (!p)
        return "(null)";
    // The loop below stops when b meets ftail, so crossed pointers would send it on past the
    // buffer.
    if (!p->consistent())
        return "(bad)";
    std::string s;
    // Room for a space, two digits and the terminating zero.
    char digits[4];
    for (unsigned char const* b = p->fdata; b != p->ftail; ++b) {
        std::snprintf(digits, sizeof digits, b == p->fdata ? "%02X" : " %02X", *b);
        s += digits;
    }
    return s;
}

std::ostream& operator<<(std::ostream& os, Packet const& p) {
    return os << p.text();
}

// Prints distances between pointers and reads no data, so it does not ask for consistent pointers
// as dump_context() does.
bool Packet::dump(std::ostream& os) const {
    _Packet const* p = ptr.get();
    if (!p)
        return false;
    os << std::dec << "head=" << p->fdata - p->start() << ", data=" << p->ftail - p->fdata
       << ", tail=" << p->end() - p->ftail;
    return true;
}

bool Packet::dump_context(std::ostream& os) {
    if (ptr.null() || !ptr.get()->consistent())
        return false;
    _Packet* p = writable();
    os.width(2);
    if (p->fdata == p->ftail)
        return true;
    os << "dump:";
    for (unsigned char const* b = p->fdata; b != p->ftail; ++b)
        os << ' ' << std::hex << static_cast<unsigned>(*b);
    os << std::dec;
    return true;
}
