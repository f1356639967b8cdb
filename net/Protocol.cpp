/*
 * Gives a layer its default behaviour: calls are handed to the neighbour in the list and, at the
 * end of the list, to the list that holds the layer. A family turns calls from outside into calls
 * on its top or bottom layer, and sends what leaves its ends on to its own neighbours, so stacks
 * can nest. All routing rests on the list links and the parent pointer, so a layer must be added
 * before calls can pass through it.
 */
#include "net/Protocol.h"

#include <ostream>

// Set from a literal before any constructor of a global object runs, so such objects can already
// use it.
char const* no_name_ptr = "(no name)";

void Protocol_name::out(std::ostream& os) const {
    os << name();
}

std::ostream& operator<<(std::ostream& os, Protocol_name const& name) {
    name.out(os);
    return os;
}

void Protocol_info::out(std::ostream& os) const {
    os << name().name();
}

std::ostream& operator<<(std::ostream& os, Protocol_info& info) {
    info.out(os);
    return os;
}

void Protocol_status_success::out(std::ostream& os) const {
    os << text_;
}

void Protocol_status_error::out(std::ostream& os) const {
    os << text_;
}

Protocol::~Protocol() {
    // A layer deleted directly unlinks itself here; one deleted by its list arrives with parent
    // already null.
    if (parent)
        parent->remove(this);
}

void Protocol::local_prepare_head(Packet& p) {
    p.reserve_head(0);
}

void Protocol::local_prepare_tail(Packet& p) {
    p.reserve_tail(0);
}

Protocol::Status Protocol::local_initialize() {
    return new Protocol_status_success(this, "success");
}

void Protocol::local_activate() {
    on_activate();
}

void Protocol::local_deactivate() {
    on_deactivate(new Protocol_status_success(this, "success"));
}

void Protocol::transmit(Packet& p) {
    if (Protocol* layer = below())
        layer->message(p);
    else if (parent)
        parent->transmit(p);
}

void Protocol::on_message(Packet& p) {
    if (Protocol* layer = above())
        layer->receive(p);
    else if (parent)
        parent->on_message(p);
}

void Protocol::on_activate() {
    if (Protocol* layer = above())
        layer->local_activate();
    else if (parent)
        parent->on_activated(this);
}

void Protocol::on_deactivate(Status status) {
    if (status->success()) {
        // The layer below is stopped through its own deactivate() and does not receive this
        // status. With nothing below, control falls through to the parent.
        if (Protocol* layer = below())
            return layer->deactivate();
    } else if (Protocol* layer = above()) {
        return layer->on_deactivate(status);
    }
    if (parent)
        parent->on_deactivated(this, status);
}

void Protocol::on_status(Status status) {
    if (Protocol* layer = above())
        layer->on_status(status);
    else if (parent)
        parent->on_status(status);
}

void Protocol::activate() {
    // Recurses to the bottom layer and runs local_activate() there; each layer above starts when
    // the one beneath it calls on_activate().
    if (Protocol* layer = below())
        layer->activate();
    else
        local_activate();
}

void Protocol::deactivate() {
    local_deactivate();
}

void Protocol::prepare_head(Packet& p) {
    if (Protocol* layer = below())
        layer->prepare_head(p);
    local_prepare_head(p);
}

void Protocol::prepare_tail(Packet& p) {
    if (Protocol* layer = below())
        layer->prepare_tail(p);
    local_prepare_tail(p);
}

Protocol::Status Protocol::initialize() {
    if (Protocol* layer = below()) {
        Status status = layer->initialize();
        // The first failure ends the climb, so no layer initializes on top of a failed one.
        if (!status->success())
            return status;
    }
    return local_initialize();
}

ProtocolsList::~ProtocolsList() {
    while (Protocol* layer = remove_from_tail()) {
        // The layer has already left the list; with parent still set, its destructor would remove
        // it a second time.
        layer->parent = nullptr;
        delete layer;
    }
}

Protocol* ProtocolsList::add_protocol_head(Protocol* layer) {
    layer->parent = this;
    return insert_to_head(layer);
}

Protocol* ProtocolsList::add_protocol_tail(Protocol* layer) {
    layer->parent = this;
    return insert_to_tail(layer);
}

Protocol* ProtocolsList::search(Protocol_name const& name) const {
    // Goes from the bottom up and returns the first match; a nested list is compared as one layer,
    // not entered.
    for (auto it = begin(); it.good(); ++it) {
        if ((*it)->compare_name(name))
            return *it;
    }
    return nullptr;
}

void ProtocolsFamily::local_prepare_head(Packet& p) {
    if (Protocol* layer = top())
        layer->prepare_head(p);
}

void ProtocolsFamily::local_prepare_tail(Packet& p) {
    if (Protocol* layer = top())
        layer->prepare_tail(p);
}

Protocol::Status ProtocolsFamily::local_initialize() {
    if (Protocol* layer = top())
        return layer->initialize();
    // An empty family counts as a failure, which also stops initialize() in an enclosing stack.
    return new Protocol_initialize_error(this);
}

void ProtocolsFamily::local_activate() {
    if (Protocol* layer = top())
        layer->activate();
}

void ProtocolsFamily::local_deactivate() {
    if (Protocol* layer = top())
        layer->deactivate();
}

void ProtocolsFamily::message(Packet& p) {
    if (Protocol* layer = top())
        layer->message(p);
}

void ProtocolsFamily::receive(Packet& p) {
    if (Protocol* layer = bottom())
        layer->receive(p);
}

void ProtocolsFamily::on_activated(Protocol* layer) {
    if (layer == top())
        on_activate();
}

void ProtocolsFamily::on_deactivated(Protocol*, Status status) {
    // A success arrives from the bottom layer and goes on below the family; a failure arrives from
    // the top layer and goes on above it.
    on_deactivate(status);
}
