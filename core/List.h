// Intrusive lists: the links live in the listed objects, so listing never allocates.
// The lists own nothing; an element leaves its list before it is destroyed.
#pragma once

#include <cstddef>
#include <cstring>
#include <iterator>
#include <list>

template <class T>
class F_dual_list;

template <class T>
class F_dual_list_item {
public:
    F_dual_list_item() = default;

    T* get_next() const { return next_; }
    T* get_prev() const { return prev_; }

private:
    friend class F_dual_list<T>;

    T* next_ = nullptr;
    T* prev_ = nullptr;
};

template <class T>
class F_dual_list {
public:
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T*;
        using difference_type = std::ptrdiff_t;
        using pointer = T* const*;
        using reference = T* const&;

        iterator() = default;
        iterator(T* element) : current_(element) {}

        T* const& operator*() const { return current_; }
        T* operator->() const { return current_; }
        iterator& operator++() {
            current_ = link(current_).next_;
            return *this;
        }
        iterator operator++(int) {
            iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(iterator const& other) const { return current_ == other.current_; }
        bool operator!=(iterator const& other) const { return current_ != other.current_; }
        bool good() const { return current_ != nullptr; }
        bool operator!() const { return current_ == nullptr; }

    private:
        T* current_ = nullptr;
    };

    F_dual_list() = default;
    F_dual_list(T* array, unsigned int n) { init(array, n); }

    // Threads a contiguous array into the list in array order.
    template <class Element>
    void init(Element* array, unsigned int n) {
        head_ = tail_ = nullptr;
        count_ = 0;
        for (unsigned int i = 0; i < n; ++i)
            insert_to_tail(&array[i]);
    }

    T* insert_to_tail(T* element) {
        link(element).prev_ = tail_;
        link(element).next_ = nullptr;
        if (tail_)
            link(tail_).next_ = element;
        else
            head_ = element;
        tail_ = element;
        ++count_;
        return element;
    }
    T* push_back(T* element) { return insert_to_tail(element); }

    T* insert_to_head(T* element) {
        link(element).next_ = head_;
        link(element).prev_ = nullptr;
        if (head_)
            link(head_).prev_ = element;
        else
            tail_ = element;
        head_ = element;
        ++count_;
        return element;
    }

    T* insert_after(T* position, T* element) {
        T* next = link(position).next_;
        link(element).prev_ = position;
        link(element).next_ = next;
        link(position).next_ = element;
        if (next)
            link(next).prev_ = element;
        else
            tail_ = element;
        ++count_;
        return element;
    }

    // The element must be in this list; its own links are left as they were.
    T* remove(T* element) {
        T* prev = link(element).prev_;
        T* next = link(element).next_;
        if (prev)
            link(prev).next_ = next;
        else
            head_ = next;
        if (next)
            link(next).prev_ = prev;
        else
            tail_ = prev;
        --count_;
        return element;
    }

    T* remove_from_head() { return head_ ? remove(head_) : nullptr; }
    T* remove_from_tail() { return tail_ ? remove(tail_) : nullptr; }

    unsigned int count() const { return count_; }
    unsigned int size() const { return count_; }

    iterator begin() const { return iterator(head_); }
    iterator end() const { return iterator(); }
    iterator last() const { return iterator(tail_); }

    // Exchanges the whole contents of the two lists.
    void merge(F_dual_list& other) {
        std::swap(head_, other.head_);
        std::swap(tail_, other.tail_);
        std::swap(count_, other.count_);
    }

private:
    static F_dual_list_item<T>& link(T* element) { return *element; }

    T* head_ = nullptr;
    T* tail_ = nullptr;
    unsigned int count_ = 0;
};

// Kept in non-decreasing key order by T::compare(T const*); equal keys keep insertion order.
template <class T>
class F_sorted_list : public F_dual_list<T> {
public:
    using F_dual_list<T>::count;

    T* insert_to_tail_by_grown(T* element) {
        for (auto it = this->last(); it.good(); it = iterator((*it)->get_prev())) {
            if ((*it)->compare(element) <= 0)
                return this->insert_after(*it, element);
        }
        return this->insert_to_head(element);
    }

private:
    using iterator = typename F_dual_list<T>::iterator;
};

namespace Containers {

// A ring of nodes; the head node serves as sentinel. A node alone links to itself.
class CyclicList {
public:
    template <class Ref, class Ptr>
    class TIterator {
    public:
        TIterator() = default;
        TIterator(Ptr node) : current_(node) {}

        Ref operator*() const { return *current_; }
        TIterator& operator++() {
            current_ = current_->next_;
            return *this;
        }
        bool operator==(TIterator const& other) const { return current_ == other.current_; }
        bool operator!=(TIterator const& other) const { return current_ != other.current_; }

    private:
        Ptr current_ = nullptr;
    };
    using iterator = TIterator<CyclicList&, CyclicList*>;

    CyclicList() { InternalInit(); }
    ~CyclicList() { InternalDel(prev_, next_); }
    CyclicList(CyclicList const&) = delete;
    CyclicList& operator=(CyclicList const&) = delete;

    // Called on a head: moves the node to the end of this ring.
    void AddToTail(CyclicList* node) {
        InternalDel(node->prev_, node->next_);
        InternalAddToTail(node);
    }

    iterator begin() { return iterator(next_); }
    iterator end() { return iterator(this); }

    CyclicList* next() const { return next_; }
    CyclicList* prev() const { return prev_; }

private:
    void InternalInit() { next_ = prev_ = this; }
    static void InternalAdd(CyclicList* node, CyclicList* prev, CyclicList* next) {
        next->prev_ = node;
        node->next_ = next;
        node->prev_ = prev;
        prev->next_ = node;
    }
    static void InternalDel(CyclicList* prev, CyclicList* next) {
        next->prev_ = prev;
        prev->next_ = next;
    }
    void InternalAddToTail(CyclicList* node) { InternalAdd(node, prev_, this); }

    CyclicList* next_;
    CyclicList* prev_;
};

// The object of which the node is the given member. Under the Itanium C++ ABI a pointer to
// data member holds the member's byte offset, which spares forming a member of no object.
template <class T>
T& offset(CyclicList& node, CyclicList T::*member) {
    static_assert(sizeof(member) == sizeof(std::ptrdiff_t), "pointer to member is an offset");
    std::ptrdiff_t distance;
    std::memcpy(&distance, &member, sizeof distance);
    return *reinterpret_cast<T*>(reinterpret_cast<char*>(&node) - distance);
}

// Calls a member on every listed object, first to last.
template <class T, class Base>
void for_each(std::list<T*>& objects, void (Base::*member)()) {
    for (T* object : objects)
        (object->*member)();
}

} // namespace Containers
