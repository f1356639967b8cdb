// The Q.931 numbers the bus tests speak: message types, causes and call states. The socket
// call of the same name hides `connect` from a using-directive: write q931::connect.
#pragma once

#include "tests/signalling/LapdCapture.h"

#include <string>

namespace q931 {

enum MessageType : int {
    alerting = 0x01,
    call_proceeding = 0x02,
    setup = 0x05,
    connect = 0x07,
    setup_acknowledge = 0x0D,
    connect_acknowledge = 0x0F,
    disconnect = 0x45,
    release = 0x4D,
    release_complete = 0x5A,
    status_enquiry = 0x75,
    information = 0x7B,
    status = 0x7D,
};

enum Cause : int {
    normal_clearing = 16,
    user_busy = 17,
    call_rejected = 21,
    non_selected_user_clearing = 26,
    destination_out_of_order = 27,
    temporary_failure = 41,
    status_enquiry_response = 30,
    invalid_call_reference = 81,
    wrong_message = 98,
    wrong_state = 101,
    timer_expired = 102,
};

// Call states of the user side (Q.931 2.1.1), as libpri reports them.
enum CallState : int {
    null_state = 0,
    call_initiated = 1,
    overlap_sending = 2,
    outgoing_call_proceeding = 3,
    call_delivered = 4,
    call_present = 6,
    call_received = 7,
    connect_request = 8,
    incoming_call_proceeding = 9,
    active = 10,
    disconnect_request = 11,
    disconnect_indication = 12,
    release_request = 19,
};

// A message as a layer 3 reads it, from its octets alone: nothing of its sender.
struct Message {
    int cref = -1; // with its flag (0x80)
    int type = -1;
    int cause = -1;
    int call_state = -1; // of a STATUS
    std::string digits;  // of its called party number
    std::string calling; // its calling party number element, octet 3 left out
};

// A message with a one-octet call reference; -1 and empty fields where it has none.
Message parse(Bytes const& m);
// The message type's name, as the trails of the bus tests print it.
std::string name_of_type(int type);

} // namespace q931
