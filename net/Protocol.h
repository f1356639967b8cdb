// Layered protocol stacks: packets go down by message/transmit and up by receive/on_message;
// activation climbs from the bottom, a successful deactivation travels down, a failed one up.
#pragma once

#include "core/List.h"
#include "net/Packet.h"

#include <iosfwd>
#include <string>

// A name compared first by kind. Each subclass needs its own kind() value, because compare() takes
// equal kinds to mean that the two names can be matched by the same rule.
class Protocol_name {
public:
    virtual ~Protocol_name() = default;
    virtual int kind() const = 0;
    virtual char const* name() const = 0;
    virtual bool compare(Protocol_name const& other) const = 0;

    bool compatible(Protocol_name const& other) const { return kind() == other.kind(); }
    void out(std::ostream& os) const;
};

std::ostream& operator<<(std::ostream& os, Protocol_name const& name);

extern char const* no_name_ptr;

class Protocol_name_null : public Protocol_name {
public:
    int kind() const override { return 0; }
    char const* name() const override { return no_name_ptr; }
    // Two null names are equal on kind alone, without looking at the text.
    bool compare(Protocol_name const& other) const override { return compatible(other); }
};

class Protocol_name_str : public Protocol_name {
public:
    // A std::string cannot be built from a null pointer, so null text becomes the placeholder. The
    // kind stays 1: Protocol_name_str(nullptr) and Protocol_name_null, of kind 0, both print "(no
    // name)" but do not compare equal.
    explicit Protocol_name_str(char const* text) : text_(text ? text : no_name_ptr) {}
    int kind() const override { return 1; }
    char const* name() const override { return text_.c_str(); }
    bool compare(Protocol_name const& other) const override {
        return compatible(other) && text_ == other.name();
    }

private:
    std::string text_;
};

class Protocol_info {
public:
    virtual ~Protocol_info() = default;
    // A layer that does not override this is never found by ProtocolsList::search().
    virtual bool compare_name(Protocol_name const&) const { return false; }
    virtual Protocol_name const& name() const { return no_name; }

    void out(std::ostream& os) const;

private:
    Protocol_name_null no_name;
};

std::ostream& operator<<(std::ostream& os, Protocol_info& info);

// The outcome of a layer operation, reported through the stack.
class Internal_protocol_status {
public:
    explicit Internal_protocol_status(Protocol_info const* source) : source(source) {}
    // Statuses are shared, not copied: Smart_pointer skips its copy-on-write step for polymorphic
    // types, so access through a non-const pointer still reaches the same object.
    Internal_protocol_status(Internal_protocol_status const&) = delete;
    Internal_protocol_status& operator=(Internal_protocol_status const&) = delete;
    virtual ~Internal_protocol_status() = default;

    virtual bool success() const = 0;
    virtual std::string message() const = 0;
    virtual void out(std::ostream& os) const = 0;

    // Neither owned nor counted, so it may be followed only while the reporting layer exists, even
    // if the status is kept longer.
    Protocol_info const* source;

private:
    template <class T>
    friend class Smart_pointer;
    // The first Smart_pointer raises this from 0 to 1 and the last one to let go deletes the
    // object, so a status handed to a Status must come from new.
    unsigned int count = 0;
};

class Protocol_status_success : public Internal_protocol_status {
public:
    Protocol_status_success(Protocol_info const* source, std::string const& text)
        : Internal_protocol_status(source), text_(text) {}
    bool success() const override { return true; }
    std::string message() const override { return text_; }
    void out(std::ostream& os) const override;

private:
    std::string text_;
};

class Protocol_status_error : public Internal_protocol_status {
public:
    Protocol_status_error(Protocol_info const* source, std::string const& text)
        : Internal_protocol_status(source), text_(text) {}
    bool success() const override { return false; }
    std::string message() const override { return text_; }
    void out(std::ostream& os) const override;

private:
    std::string text_;
};

class Protocol_initialize_error : public Protocol_status_error {
public:
    explicit Protocol_initialize_error(Protocol_info const* source)
        : Protocol_status_error(source, "error") {}
};

class ProtocolsList;

// One layer; its list neighbours are the layer below (previous) and above (next).
class Protocol : public F_dual_list_item<Protocol>, public Protocol_info {
public:
    using Status = Smart_pointer<Internal_protocol_status>;

    Protocol() = default;
    // A copy would duplicate the parent pointer without being a member of that list.
    Protocol(Protocol const&) = delete;
    Protocol& operator=(Protocol const&) = delete;
    ~Protocol() override;

    // The local_ methods do this layer's own share of the work, while the walking methods choose
    // the order. An override of local_activate() or local_deactivate() has to lead to
    // on_activate() or on_deactivate(), at once or later, or the walk stops at this layer.
    virtual void local_prepare_head(Packet& p);
    virtual void local_prepare_tail(Packet& p);
    virtual Status local_initialize();
    virtual void local_activate();
    virtual void local_deactivate();
    virtual void transmit(Packet& p);
    virtual void on_message(Packet& p);
    virtual void on_activate();
    virtual void on_deactivate(Status status);
    virtual void on_status(Status status);
    // By default a packet is dropped here. A layer that carries data overrides message() and
    // receive() and passes the packet on with transmit() and on_message().
    virtual void message(Packet&) {}
    virtual void receive(Packet&) {}
    virtual void activate();
    virtual void deactivate();
    virtual void protocol_info(std::ostream&) const {}

    // Not virtual, so the order is fixed: the lowest layer acts first and this one last. Layers
    // vary only the local_ part.
    void prepare_head(Packet& p);
    void prepare_tail(Packet& p);
    Status initialize();

    ProtocolsList* get_parent() const { return parent; }

private:
    friend class ProtocolsList;

    Protocol* below() const { return get_prev(); }
    Protocol* above() const { return get_next(); }

    // Set by the add methods and not owned. While it is null, a call that runs off the end of the
    // stack is silently dropped.
    ProtocolsList* parent = nullptr;
};

// An ordered list of layers, bottom first, that owns them.
class ProtocolsList : public Protocol, private F_dual_list<Protocol> {
public:
    ProtocolsList() = default;
    ~ProtocolsList() override;

    // Reached when activation leaves the top layer, or when deactivation leaves either end; a
    // plain list ignores both, so an owner that needs the news overrides them.
    virtual void on_activated(Protocol*) {}
    virtual void on_deactivated(Protocol*, Status) {}
    // Takes ownership: the layer must come from new, since the list's destructor deletes it, and
    // must not be in another list, as its parent is overwritten.
    virtual Protocol* add_protocol_head(Protocol* layer);
    virtual Protocol* add_protocol_tail(Protocol* layer);

    Protocol* search(Protocol_name const& name) const;

protected:
    Protocol* bottom() const { return begin().good() ? *begin() : nullptr; }
    Protocol* top() const { return last().good() ? *last() : nullptr; }

private:
    // Lets ~Protocol() call remove() through the privately inherited list.
    friend class Protocol;
};

// A list that acts as one layer towards its owner or an enclosing stack.
class ProtocolsFamily : public ProtocolsList {
public:
    void local_prepare_head(Packet& p) override;
    void local_prepare_tail(Packet& p) override;
    Status local_initialize() override;
    void local_activate() override;
    void local_deactivate() override;
    void message(Packet& p) override;
    void receive(Packet& p) override;
    // Called by the inner layers, for which this family is the parent; the overrides above are
    // entered from outside.
    void on_activated(Protocol* layer) override;
    void on_deactivated(Protocol* layer, Status status) override;
};
