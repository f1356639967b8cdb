/*
 * Turns a LAPD frame into readable lines: a hex dump first, then the address and control octets,
 * the Q.931 header and its information elements. dlogframe lays a Text over the caller's buffer
 * and passes it to decode, which hands the layer 3 part to message and that in turn to elements,
 * where a table picks the printer for an identifier. Text is written through add, which checks the
 * room left and records a cut. The printers ask contents how many octets they may read, so a false
 * length octet does not lead them past the frame.
 */
#include "signalling/Q931Decoder.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace Q931 {

namespace {

struct MessageType {
    unsigned char type;
    char const* name;
};

// Ties an identifier to its name and to the printer for its content. The printers are declared in
// the header, so the table can name them ahead of their definitions.
struct Element {
    unsigned char id;
    char const* name;
    int (*print)(Text*, unsigned char const*, int);
};

struct CauseValue {
    unsigned char value;
    char const* text;
};

// Searched from the start by message_name, so the order of rows is free, but a second row with the
// same type would not be reached. A type absent here is still logged as a number, and its elements
// are still decoded.
MessageType const mtlist[] = {
    {0x01, "ALERTING"},
    {0x02, "CALL PROCEEDING"},
    {0x07, "CONNECT"},
    {0x0f, "CONNECT ACKNOWLEDGE"},
    {0x03, "PROGRESS"},
    {0x05, "SETUP"},
    {0x0d, "SETUP ACKNOWLEDGE"},
    {0x24, "HOLD"},
    {0x28, "HOLD ACKNOWLEDGE"},
    {0x30, "HOLD REJECT"},
    {0x31, "RETRIEVE"},
    {0x33, "RETRIEVE ACKNOWLEDGE"},
    {0x37, "RETRIEVE REJECT"},
    {0x26, "RESUME"},
    {0x2e, "RESUME ACKNOWLEDGE"},
    {0x22, "RESUME REJECT"},
    {0x25, "SUSPEND"},
    {0x2d, "SUSPEND ACKNOWLEDGE"},
    {0x21, "SUSPEND REJECT"},
    {0x20, "USER INFORMATION"},
    {0x45, "DISCONNECT"},
    {0x4d, "RELEASE"},
    {0x5a, "RELEASE COMPLETE"},
    {0x46, "RESTART"},
    {0x4e, "RESTART ACKNOWLEDGE"},
    {0x60, "SEGMENT"},
    {0x79, "CONGESTION CONTROL"},
    {0x7b, "INFORMATION"},
    {0x62, "FACILITY"},
    {0x6e, "NOTIFY"},
    {0x7d, "STATUS"},
    {0x75, "STATUS ENQUIRY"},
};

// Holds identifiers below 0x80, because elements sends octets with bit 8 set to single_octet
// before it looks here. Rows without a printer of their own use general, which shows the content
// as bits.
Element const ielist[] = {
    {0x00, "Segmented message", general},
    {0x04, "Bearer capability", prbearer},
    {0x08, "Cause", prcause},
    {0x10, "Call identity", general},
    {0x14, "Call state", general},
    {0x18, "Channel identification", prchident},
    {0x1c, "Facility", prfacility},
    {0x1e, "Progress indicator", general},
    {0x20, "Network-specific facilities", general},
    {0x27, "Notification indicator", general},
    {0x28, "Display", display},
    {0x29, "Date/Time", general},
    {0x2c, "Keypad facility", general},
    {0x34, "Signal", general},
    {0x40, "Information rate", general},
    {0x42, "End-to-end delay", general},
    {0x43, "Transit delay selection and indication", general},
    {0x44, "Packet layer binary parameters", general},
    {0x45, "Packet layer window size", general},
    {0x46, "Packet size", general},
    {0x47, "Closed user group", general},
    {0x4a, "Reverse charge indication", general},
    {0x6c, "Calling party number", prcalling},
    {0x6d, "Calling party subaddress", general},
    {0x70, "Called party number", prcalled},
    {0x71, "Called party subaddress", general},
    {0x74, "Redirecting number", general},
    {0x78, "Transit network selection", general},
    {0x79, "Restart indicator", general},
    {0x7c, "Low layer compatibility", general},
    {0x7d, "High layer compatibility", general},
    {0x7e, "User-user", general},
    {0x7f, "Escape for extension", general},
};

// The values have seven bits, as prcause strips the extension bit before the lookup: a received
// 0x90 is found as 0x10.
CauseValue const cvlist[] = {
    {0x01, "Unallocated (unassigned) number"},
    {0x02, "No route to specified transit network"},
    {0x03, "No route to destination"},
    {0x04, "Send special information tone"},
    {0x05, "Misdialled trunk prefix"},
    {0x06, "Channel unacceptable"},
    {0x07, "Channel awarded and being delivered in an established channel"},
    {0x08, "Preemption"},
    {0x09, "Preemption - circuit reserved for reuse"},
    {0x10, "Normal call clearing"},
    {0x11, "User busy"},
    {0x12, "No user responding"},
    {0x13, "No answer from user (user alerted)"},
    {0x14, "Subscriber absent"},
    {0x15, "Call rejected"},
    {0x16, "Number changed"},
    {0x1a, "non-selected user clearing"},
    {0x1b, "Destination out of order"},
    {0x1c, "Invalid number format (address incomplete)"},
    {0x1d, "Facility rejected"},
    {0x1e, "Response to Status enquiry"},
    {0x1f, "Normal, unspecified"},
    {0x22, "No circuit/channel available"},
    {0x26, "Network out of order"},
    {0x27, "Permanent frame mode connection out-of-service"},
    {0x28, "Permanent frame mode connection operational"},
    {0x29, "Temporary failure"},
    {0x2a, "Switching equipment congestion"},
    {0x2b, "Access information discarded"},
    {0x2c, "Requested circuit/channel not available"},
    {0x2e, "Precedence call blocked"},
    {0x2f, "Resource unavailable, unspecified"},
    {0x31, "Quality of service unavailable"},
    {0x32, "Requested facility not subscribed"},
    {0x35, "Outgoing calls barred within CUG"},
    {0x37, "Incoming calls barred within CUG"},
    {0x39, "Bearer capability not authorized"},
    {0x3a, "Bearer capability not presently available"},
    {0x3e, "Inconsistency in designated outgoing access information and subscriber class "},
    {0x3f, "Service or option not available, unspecified"},
    {0x41, "Bearer capability not implemented"},
    {0x42, "Channel type not implemented"},
    {0x43, "Requested facility not implemented"},
    {0x44, "Only restricted digital information bearer capability is available"},
    {0x4f, "Service or option not implemented"},
    {0x51, "Invalid call reference value"},
    {0x52, "Identified channel does not exist"},
    {0x53, "A suspended call exists, but this call identity does not"},
    {0x54, "Call identity in use"},
    {0x55, "No call suspended"},
    {0x56, "Call having the requested call identity has been cleared"},
    {0x57, "User not member of CUG"},
    {0x58, "Incompatible destination"},
    {0x5a, "Non-existent CUG"},
    {0x5b, "Invalid transit network selection"},
    {0x5f, "Invalid message, unspecified"},
    {0x60, "Mandatory information element is missing"},
    {0x61, "Message type non-existent or not implemented"},
    {0x62, "Message not compatible with call state or message type non-existent or not "
           "implemented "},
    {0x63, "Information element/parameter non-existent or not implemented"},
    {0x64, "Invalid information element contents"},
    {0x65, "Message not compatible with call state"},
    {0x66, "Recovery on timer expiry"},
    {0x67, "Parameter non-existent or not implemented - passed on"},
    {0x6e, "Message with unrecognized parameter discarded"},
    {0x6f, "Protocol error, unspecified"},
    {0x7f, "Interworking, unspecified"},
};

char const cut_mark[] = "...";

// Writes at t->at and moves it on by what really fitted, so calls can follow each other without
// the caller tracking a position. The attribute lets the compiler check the arguments against the
// format string.
__attribute__((format(printf, 2, 3))) int add(Text* t, char const* format, ...) {
    long room = t->end - t->at;
    if (room <= 0) {
        t->cut = 1;
        return 0;
    }
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(t->at, static_cast<size_t>(room), format, args);
    va_end(args);
    // On an output error at stays where it is, so the next call writes over whatever was left
    // there.
    if (n < 0)
        return 0;
    // vsnprintf returns the length the full text would have had, and a result equal to room
    // already means that the NUL took the place of the last character. With room 5 and a text of
    // 7, 4 characters stay and at stops at end - 1, which leaves a byte for the final NUL.
    if (n >= room) {
        t->cut = 1;
        n = static_cast<int>(room - 1);
    }
    t->at += n;
    return n;
}

int bits(Text* t, int octet, int bit, int count) {
    // The 8 bytes have no place for a NUL, so the precision, which is the result of printbits,
    // limits what is read. count must not exceed 8.
    char text[8];
    return add(t, "%.*s", printbits(text, octet, bit, count), text);
}

// Octets from the wire shown as characters: anything unprintable would break the log line.
int characters(Text* t, unsigned char const* p, int n) {
    int written = 0;
    for (int i = 0; i < n; ++i)
        written += add(t, "%c", p[i] >= 0x20 && p[i] < 0x7f ? p[i] : '.');
    return written;
}

// The content octets of an IE that lie inside the frame.
int contents(unsigned char const* ie, int size) {
    // Without a length octet inside the frame there is no content, and ie[1] must not be read.
    if (size < 2)
        return 0;
    // The smaller of the stated length and what is present: a length octet of 10 in an element cut
    // to 6 octets gives 4.
    return ie[1] < size - 2 ? ie[1] : size - 2;
}

char const* message_name(unsigned char type) {
    for (MessageType const& m : mtlist)
        if (m.type == type)
            return m.name;
    return nullptr;
}

Element const* element(unsigned char id) {
    for (Element const& e : ielist)
        if (e.id == id)
            return &e;
    return nullptr;
}

char const* cause_text(unsigned char value) {
    for (CauseValue const& c : cvlist)
        if (c.value == value)
            return c.text;
    return nullptr;
}

void single_octet(Text* t, unsigned char octet) {
    // Bits 7 to 5 choose the kind and the low four bits are its value: 0x95 gives 1 and prints as
    // shift 5. In group 2 the whole octet carries the meaning, so values other than 0xa0 and 0xa1
    // print nothing.
    switch ((octet >> 4) & 7) {
    case 1:
        add(t, "  Shift %x\n", octet & 0x0f);
        break;
    case 2:
        if (octet == 0xa0)
            add(t, "  More data\n");
        else if (octet == 0xa1)
            add(t, "  Sending complete\n");
        break;
    case 3:
        add(t, "  Congestion level %x\n", octet & 0x0f);
        break;
    case 5:
        add(t, "  Repeat indicator %x\n", octet & 0x0f);
        break;
    default:
        add(t, "  Reserved %x\n", octet);
        break;
    }
}

// Walks the elements up to end. Each round either moves p on by at least one octet or returns, so
// the loop ends on any input.
void elements(Text* t, unsigned char const* p, unsigned char const* end) {
    while (p < end) {
        if (*p & 0x80) {
            single_octet(t, *p++);
            continue;
        }
        int avail = static_cast<int>(end - p);
        // The octets of this element inside the frame, identifier and length included. With 6 left
        // and a length octet of 10 it is 6, not 12; with just the identifier left it is 1 and p[1]
        // is not read.
        int size = avail < 2 ? avail : (p[1] + 2 < avail ? p[1] + 2 : avail);
        if (Element const* e = element(*p)) {
            add(t, "  %s\n", e->name);
            e->print(t, p, size);
        } else if (avail >= 2) {
            add(t, "  attribute %x attribute size %d\n", *p, p[1]);
        }
        // The printer has already shown the part that arrived. Behind a cut element there is no
        // next identifier to find, so the walk stops.
        if (avail < 2 || p[1] + 2 > avail) {
            add(t, "  IE %x cut at the frame end\n", *p);
            return;
        }
        p += size;
    }
}

void message(Text* t, unsigned char const* p, unsigned char const* end) {
    int size = static_cast<int>(end - p);
    // Discriminator 8 marks Q.931 call control; other protocols have a different layout and are
    // not decoded. decode passes at least one octet, so *p may be read before the size check.
    if (*p != 8) {
        add(t, "Unknown protocol %x!", *p);
        return;
    }
    // Call reference: a length octet, then 0 to 2 octets; flag in bit 8 of the first.
    if (size < 2 || p[1] > 2 || p[1] + 2 >= size) {
        // The message type sits at index p[1] + 2, which must be below size: a reference of 2
        // octets needs a message of at least 5. A reference length above 2 ends here as well.
        add(t, "frame too short\n");
        return;
    }
    int length = p[1];
    unsigned char const* reference = p + 2;
    // The flag is split off before the octets are joined: 0x81 0x05 gives the flag set and 1 << 8
    // | 5 = 261. A reference of length 0 gives value 0 with the flag clear, and reference[0] is
    // then the message type.
    int flag = length > 0 && (reference[0] & 0x80);
    int value = length == 0 ? 0 : reference[0] & 0x7f;
    if (length == 2)
        value = value << 8 | reference[1];
    unsigned char type = reference[length];
    char const* flag_text = flag ? "called" : "caller";
    if (char const* name = message_name(type))
        add(t, "callref %d %s size %d message type %s\n", value, flag_text, size, name);
    else
        add(t, "callref %d %s size %d unknown message type %x!\n", value, flag_text, size, type);
    elements(t, reference + length + 1, end);
}

void decode(Text* t, unsigned char const* frame, int size, int direction) {
    // The SAPI is the upper six bits of the first octet and the TEI the upper seven of the second,
    // so 0xff there gives TEI 127, the broadcast value. The three reads rely on the size check in
    // dlogframe.
    int sapi = frame[0] >> 2;
    int tei = frame[1] >> 1;
    int control = frame[2];
    add(t, "frame %s ", direction ? "network->user" : "user->network");
    int start;
    if (tei == 127) {
        if (sapi != 0) {
            if (sapi < 63)
                add(t, "unknown sapi %d broadcast\n", sapi);
            else
                add(t, "tei management:\n");
            return;
        }
        // A broadcast is decoded further only as UI with the P bit clear, control 0x03. That
        // control field is one octet long, so layer 3 starts at index 3.
        if (control != 3) {
            add(t, "no UI broadcast\n");
            return;
        }
        add(t, "broadcast\n");
        start = 3;
    } else if (sapi != 0) {
        add(t, "unknown sapi = %d; tei = %d\n", sapi, tei);
        return;
    } else if (control & 1) {
        add(t, "SFrame tei = %d (", tei);
        for (int i = 2; i < size; ++i)
            add(t, "%02X ", frame[i]);
        add(t, ")\n");
        return;
    } else {
        add(t, "IFrame tei = %d\n", tei);
        start = 4;
    }
    if (start >= size) {
        add(t, "frame too short\n");
        return;
    }
    message(t, frame + start, frame + size);
}

} // namespace

void dlogframe(unsigned char const* frame, int size, int direction, char* dest, int room) {
    if (!frame || !dest || size <= 2 || room <= 0)
        return;
    Text t{dest, dest + room, 0};
    *dest = '\0';
    for (int i = 0; i < size; ++i)
        add(&t, " %02X", frame[i]);
    add(&t, "\n");
    decode(&t, frame, size, direction);
    // A cut leaves at on the last byte of dest, so the mark replaces the three characters before
    // it: with room 10 it takes indexes 6 to 8 and the NUL takes 9. In a buffer of 4 bytes or
    // fewer the text just ends.
    if (t.cut && room > static_cast<int>(sizeof cut_mark))
        std::memcpy(t.at - (sizeof cut_mark - 1), cut_mark, sizeof cut_mark - 1);
    *t.at = '\0';
}

int printbits(char* dest, int octet, int bit, int count) {
    if (!dest)
        return 0;
    // Bits are numbered from 8, the highest, to 1, the lowest, hence the - 1: bit 7 with count 2
    // on 0x60 shifts by 6 and then 5 and gives 11.
    for (int i = 0; i < count; ++i)
        dest[i] = (octet >> (bit - 1 - i)) & 1 ? '1' : '0';
    return count;
}

unsigned char const* skipext(unsigned char const* p, unsigned char const* end) {
    // The step past an octet comes before its bit is tested, so the octet that ends the group is
    // skipped too: for 0x00 0x80 0x90 the result points to 0x90.
    while (p < end)
        if (*p++ & 0x80)
            break;
    return p;
}

int general(Text* t, unsigned char const* ie, int size) {
    // The distance at moves becomes the result, so text dropped for lack of room is not counted.
    char* start = t->at;
    int n = contents(ie, size);
    // Octets 1 and 2 are the identifier and the length, so content starts at 3. A clear bit 8
    // keeps the number and steps the letter: 0x02 0x80 0x81 come out as octets 3, 3a and 4.
    int number = 3;
    char letter = ' ';
    for (int i = 0; i < n; ++i) {
        unsigned char octet = ie[2 + i];
        add(t, "    octet %d%c ", number, letter);
        bits(t, octet, 8, 8);
        add(t, "\n");
        if (octet & 0x80) {
            ++number;
            letter = ' ';
        } else {
            letter = letter == ' ' ? 'a' : static_cast<char>(letter + 1);
        }
    }
    return static_cast<int>(t->at - start);
}

int prbearer(Text* t, unsigned char const* ie, int size) {
    char* start = t->at;
    int n = contents(ie, size);
    unsigned char const* c = ie + 2;
    int i = 0;
    if (i < n) {
        add(t, "    octet 3  ");
        bits(t, c[i++], 8, 8);
        add(t, "\n");
    }
    if (i < n) {
        add(t, "    octet 4  ");
        bits(t, c[i], 8, 8);
        add(t, "\n");
        // The value 0x18 in the low five bits is the multirate one and announces an octet 4.1:
        // 0x98 has it, 0x90 does not. Without this test that octet would be taken for a layer
        // octet.
        bool multirate = (c[i++] & 0x1f) == 0x18;
        if (multirate && i < n) {
            add(t, "    octet 4.1 ");
            bits(t, c[i++], 8, 8);
            add(t, "\n");
        }
    }
    // Bits 7 and 6 name the layer an octet describes, 1, 2 or 3 for octets 5, 6 and 7: 0xa3 >> 5 &
    // 3 is 1, so it is octet 5. Each group may be absent, but those present are recognised only in
    // ascending order.
    if (i < n && ((c[i] >> 5) & 3) == 1) {
        // Octet 5 goes on as 5a, 5b and so on until one has bit 8 set or the content ends.
        for (char letter = ' '; i < n; letter = letter == ' ' ? 'a' : letter + 1) {
            add(t, "    octet 5%c ", letter);
            bits(t, c[i], 8, 8);
            add(t, "\n");
            if (c[i++] & 0x80)
                break;
        }
    }
    if (i < n && ((c[i] >> 5) & 3) == 2) {
        add(t, "    octet 6  ");
        bits(t, c[i++], 8, 8);
        add(t, "\n");
    }
    if (i < n && ((c[i] >> 5) & 3) == 3) {
        add(t, "    octet 7  ");
        bits(t, c[i++], 8, 8);
        add(t, "\n");
    }
    return static_cast<int>(t->at - start);
}

int prcause(Text* t, unsigned char const* ie, int size) {
    char* start = t->at;
    int n = contents(ie, size);
    unsigned char const* c = ie + 2;
    unsigned char const* end = c + n;
    if (n < 1)
        return 0;
    add(t, "    coding ");
    bits(t, c[0], 7, 2);
    add(t, " location ");
    bits(t, c[0], 4, 4);
    add(t, "\n");
    // Octet 3 may be continued by further octets, so the cause value is the one after the first
    // octet with bit 8 set, not simply c[1]. An element that ends before it keeps the coding and
    // location line.
    unsigned char const* p = skipext(c, end);
    if (p >= end)
        return static_cast<int>(t->at - start);
    int value = *p++ & 0x7f;
    if (char const* text = cause_text(static_cast<unsigned char>(value)))
        add(t, "  cause value %x : %s \n", value, text);
    else
        add(t, "Unknown cause type %x!\n", value);
    while (p < end) {
        add(t, "    diag attribute %d ", p[0] & 0x7f);
        // Diagnostics that stop early still end their line, so the next IE starts its own.
        if (p + 1 < end)
            add(t, " rej %d ", p[1] & 0x7f);
        if (p + 2 >= end || p[1] & 0x80) {
            add(t, "\n");
            break;
        }
        add(t, " av %d\n", p[2] & 0x7f);
        p += 2;
    }
    return static_cast<int>(t->at - start);
}

namespace {

int octet3(Text* t, unsigned char const* c, int n) {
    // Checks n before it reads c[0], so prchident and prfacility can pass empty content.
    if (n < 1)
        return 0;
    int written = add(t, "    octet 3 ");
    written += bits(t, c[0], 8, 8);
    return written + add(t, "\n");
}

int digits(Text* t, unsigned char const* c, int n) {
    int written = add(t, "    number digits ");
    written += characters(t, c, n);
    return written + add(t, "\n");
}

} // namespace

int prchident(Text* t, unsigned char const* ie, int size) {
    return octet3(t, ie + 2, contents(ie, size));
}

int prcalled(Text* t, unsigned char const* ie, int size) {
    int n = contents(ie, size);
    if (n < 1)
        return 0;
    // What follows octet 3 is taken as digits. With n = 1 there are none, and the digits line is
    // still printed, without a number.
    int written = octet3(t, ie + 2, n);
    return written + digits(t, ie + 3, n - 1);
}

int prcalling(Text* t, unsigned char const* ie, int size) {
    int n = contents(ie, size);
    if (n < 1)
        return 0;
    unsigned char const* c = ie + 2;
    int written = octet3(t, c, n);
    int i = 1;
    // A clear bit 8 in octet 3 means that octet 3a follows, which must not be shown as a digit.
    // 0x00 0x83 '1' '2' and 0x80 '1' '2' both give the number 12.
    if (!(c[0] & 0x80) && i < n) {
        written += add(t, "    octet 3a ");
        written += bits(t, c[i++], 8, 8);
        written += add(t, "\n");
    }
    return written + digits(t, c + i, n - i);
}

int prfacility(Text* t, unsigned char const* ie, int size) {
    char* start = t->at;
    int n = contents(ie, size);
    unsigned char const* c = ie + 2;
    octet3(t, c, n);
    // Each round takes a tag octet, a length and the contents. For 0x91 0xa1 0x03 1 2 3 the first
    // octet went out as octet 3, then come tag 0xa1, length 3 and three octets. The stated length
    // may exceed the element, so i < n also ends the inner loop.
    for (int i = 1; i < n;) {
        add(t, "   octet 4 ");
        bits(t, c[i++], 8, 8);
        add(t, "\n");
        if (i >= n)
            break;
        int length = c[i++] & 0x7f;
        add(t, "   octet 5 %d\n", length);
        add(t, "   contents ");
        for (int k = 0; k < length && i < n; ++k)
            add(t, "%2x ", c[i++]);
        add(t, "\n");
    }
    return static_cast<int>(t->at - start);
}

int display(Text* t, unsigned char const* ie, int size) {
    int written = add(t, "   \"");
    written += characters(t, ie + 2, contents(ie, size));
    return written + add(t, "\"\n");
}

int QuickHex(char* dest, int room, unsigned char const* src, int size) {
    if (!dest || room <= 0)
        return 0;
    Text t{dest, dest + room, 0};
    *dest = '\0';
    // A null src gives an empty string and the result 1. When room runs out the last group may be
    // partial and no mark is added: two bytes with room 6 leave the first group whole, then a
    // space and one digit, and the result is 6.
    for (int i = 0; src && i < size; ++i)
        add(&t, " %02X", src[i]);
    return static_cast<int>(t.at - dest) + 1;
}

} // namespace Q931
