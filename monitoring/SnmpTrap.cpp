/*
 * Builds a trap message front to back in the buffer of a snmp_trap, then goes back to fill in the
 * lengths. trap_pack_begin writes the fixed fields and remembers where each header and its content
 * start, trap_pack_add appends bindings at current, and trap_pack_end computes the lengths from
 * those pointers. The state field enforces this order. The builders pass a null position through,
 * so a chain of them needs one check at its end. The pointers lead into the struct's own buffer,
 * so it must not be copied or moved between begin and end.
 */
#include "monitoring/SnmpTrap.h"

#include <string.h>
#include <sys/sysinfo.h>
#include <sys/time.h>

const char snmp_default_community[] = "public";

/* Above this a length takes more than the two octets of the fixed forms. */
static const size_t max_length = 0xFFFF;
static const size_t max_oid_count = 128;

static unsigned char* put_octet(unsigned char* data, size_t* room, unsigned char octet) {
    *data = octet;
    --*room;
    return data + 1;
}

int _asn_build_header_check(const unsigned char* data, size_t room, size_t needed) {
    return data == NULL || room < needed;
}

// Lengths below 128 take one octet, up to 255 two and up to 65535 three: in hex, 100 becomes 64,
// 200 becomes 81 C8 and 300 becomes 82 01 2C.
unsigned char* asn_build_length(unsigned char* data, size_t* room, size_t length) {
    if (room == NULL || length > max_length)
        return NULL;
    if (length < 0x80) {
        if (_asn_build_header_check(data, *room, 1))
            return NULL;
        return put_octet(data, room, (unsigned char)length);
    }
    if (length <= 0xFF) {
        if (_asn_build_header_check(data, *room, 2))
            return NULL;
        data = put_octet(data, room, 0x81);
        return put_octet(data, room, (unsigned char)length);
    }
    if (_asn_build_header_check(data, *room, 3))
        return NULL;
    data = put_octet(data, room, 0x82);
    data = put_octet(data, room, (unsigned char)(length >> 8));
    return put_octet(data, room, (unsigned char)length);
}

unsigned char* asn_build_header(unsigned char* data, size_t* room, unsigned char type,
                                size_t length) {
    if (room == NULL || _asn_build_header_check(data, *room, 1))
        return NULL;
    // Counts on a copy, so a refusal leaves both the buffer and the caller's room untouched. Room
    // for the content is not checked here; the builders that write content do that.
    size_t left = *room - 1;
    unsigned char* end = asn_build_length(data + 1, &left, length);
    if (end == NULL)
        return NULL;
    *data = type;
    *room = left;
    return end;
}

unsigned char* asn_build_sequence(unsigned char* data, size_t* room, unsigned char type,
                                  size_t length) {
    if (room == NULL || length > max_length || _asn_build_header_check(data, *room, 4))
        return NULL;
    data = put_octet(data, room, type);
    data = put_octet(data, room, 0x82);
    data = put_octet(data, room, (unsigned char)(length >> 8));
    return put_octet(data, room, (unsigned char)length);
}

/* The low `octets` octets of the value, most significant first. */
static unsigned char* put_value(unsigned char* data, size_t* room, uint32_t value, size_t octets) {
    // The position may be null from a failed header. *room is read only here, after the header has
    // been built and has lowered it.
    if (data == NULL || *room < octets)
        return NULL;
    while (octets > 0) {
        --octets;
        data = put_octet(data, room, (unsigned char)(value >> (8 * octets)));
    }
    return data;
}

/* Octets of the shortest two's complement form: an octet goes while the nine top bits of
 * what is left agree, since the next octet's top bit then carries the sign alone. */
static size_t shortest_octets(uint32_t value) {
    size_t octets = 4;
    while (octets > 1) {
        // With 4 octets left these are bits 31 to 23, with 2 octets bits 15 to 7. So 127 shrinks
        // to 7F, 128 stops at 00 80 because bit 7 is set, and -129 stops at FF 7F.
        uint32_t top = value >> (8 * octets - 9) & 0x1FF;
        if (top != 0 && top != 0x1FF)
            break;
        --octets;
    }
    return octets;
}

unsigned char* asn_build_int(unsigned char* data, size_t* room, unsigned char type,
                             const int32_t* value, size_t size) {
    if (value == NULL || room == NULL || size != 4)
        return NULL;
    uint32_t bits = (uint32_t)*value;
    size_t octets = shortest_octets(bits);
    return put_value(asn_build_header(data, room, type, octets), room, bits, octets);
}

/* The value is read as 4 octets, so any other size would read past it. */
unsigned char* asn_build_unsigned_int(unsigned char* data, size_t* room, unsigned char type,
                                      const uint32_t* value, size_t size) {
    if (value == NULL || room == NULL || size != 4)
        return NULL;
    // shortest_octets reads the top bit as a sign: 4294967295 would shrink to the single octet FF,
    // which means -1. Values without that bit can use it, and 200 comes out as 00 C8.
    if ((*value & 0x80000000u) == 0) {
        size_t octets = shortest_octets(*value);
        return put_value(asn_build_header(data, room, type, octets), room, *value, octets);
    }
    /* A leading zero octet keeps the value positive. */
    data = asn_build_header(data, room, type, size + 1);
    if (data == NULL || *room < 1)
        return NULL;
    return put_value(put_octet(data, room, 0x00), room, *value, size);
}

unsigned char* asn_build_null(unsigned char* data, size_t* room, unsigned char type) {
    return asn_build_header(data, room, type, 0);
}

unsigned char* asn_build_string(unsigned char* data, size_t* room, unsigned char type,
                                const unsigned char* octets, size_t length) {
    data = asn_build_header(data, room, type, length);
    // A refusal here comes after the header was written and taken off *room; trap_pack_begin and
    // snmp_build_var_op therefore count on a copy and store it only on success.
    if (data == NULL || *room < length)
        return NULL;
    if (octets != NULL)
        memcpy(data, octets, length);
    else
        memset(data, 0, length);
    *room -= length;
    return data + length;
}

unsigned char* asn_build_bitstring(unsigned char* data, size_t* room, unsigned char type,
                                   const unsigned char* octets, size_t length) {
    // The octets are copied as they stand, so the first must already be BER's count of unused
    // bits; an empty value would lack it.
    if (octets == NULL || length == 0)
        return NULL;
    return asn_build_string(data, room, type, octets, length);
}

/* Octets of one sub-identifier in base 128. */
static size_t objid_octets(uint64_t value) {
    size_t octets = 1;
    while (value >= 0x80) {
        value >>= 7;
        ++octets;
    }
    return octets;
}

// Writes groups of seven bits from the highest down, with the top bit set on every octet but the
// last: 311 becomes 82 37. It does not check the room, so the caller must have measured the length
// first.
static unsigned char* put_objid_value(unsigned char* data, size_t* room, uint64_t value) {
    size_t octets = objid_octets(value);
    while (octets > 1) {
        --octets;
        data = put_octet(data, room, (unsigned char)(0x80 | (value >> (7 * octets) & 0x7F)));
    }
    return put_octet(data, room, (unsigned char)(value & 0x7F));
}

/* The first two arcs share one value: 40 × first + second, wider than 32 bits for a large
 * second arc under 2. */
unsigned char* asn_build_objid(unsigned char* data, size_t* room, unsigned char type,
                               const uint32_t* oid, size_t count) {
    if (room == NULL || (oid == NULL && count > 0))
        return NULL;
    uint64_t first = 0;
    if (count == 0) {
        // An empty OID is written as one zero octet, like 0.0; a count of 2 makes the loops below
        // add nothing.
        count = 2;
    } else if (oid[0] > 2) {
        return NULL;
    } else if (count == 1) {
        // A lone first arc is taken as if followed by 0, so 1 gives 40.
        first = (uint64_t)oid[0] * 40;
        count = 2;
    } else if (oid[1] > 40 && oid[0] < 2) {
        return NULL;
    } else {
        // 1.3 gives 43, the octet 2B, and 2.999 gives 1079, the octets 88 37.
        first = (uint64_t)oid[0] * 40 + oid[1];
    }
    if (count > max_oid_count)
        return NULL;

    size_t length = objid_octets(first);
    for (size_t n = 2; n < count; ++n)
        length += objid_octets(oid[n]);
    data = asn_build_header(data, room, type, length);
    if (data == NULL || *room < length)
        return NULL;
    data = put_objid_value(data, room, first);
    for (size_t n = 2; n < count; ++n)
        data = put_objid_value(data, room, oid[n]);
    return data;
}

// Picks the builder by type. The length is in octets throughout, so for an OID it is divided by 4
// to count sub-identifiers, and the integer types are refused unless it is 4; a null ignores both
// value and length.
static unsigned char* build_value(unsigned char* data, size_t* room, unsigned char type,
                                  size_t length, const void* value) {
    switch (type) {
    case ASN_INTEGER:
        return asn_build_int(data, room, type, (const int32_t*)value, length);
    case ASN_BIT_STR:
        return asn_build_bitstring(data, room, type, (const unsigned char*)value, length);
    case ASN_OCTET_STR:
    case ASN_IPADDRESS:
    case ASN_OPAQUE:
    case ASN_NSAP:
        return asn_build_string(data, room, type, (const unsigned char*)value, length);
    case ASN_NULL:
        return asn_build_null(data, room, type);
    case ASN_OBJECT_ID:
        return asn_build_objid(data, room, type, (const uint32_t*)value, length / 4);
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
    case ASN_UINTEGER:
        return asn_build_unsigned_int(data, room, type, (const uint32_t*)value, length);
    default: /* Counter64 included */
        return NULL;
    }
}

unsigned char* snmp_build_var_op(unsigned char* data, const uint32_t* oid, size_t* oid_count,
                                 unsigned char type, size_t value_length, const void* value,
                                 size_t* room) {
    if (oid_count == NULL || room == NULL || _asn_build_header_check(data, *room, 4))
        return NULL;
    size_t left = *room - 4;
    unsigned char* name = data + 4;
    unsigned char* end = asn_build_objid(name, &left, ASN_OBJECT_ID, oid, *oid_count);
    end = end != NULL ? build_value(end, &left, type, value_length, value) : NULL;
    if (end == NULL)
        return NULL;
    size_t header_room = 4;
    if (asn_build_sequence(data, &header_room, ASN_SEQUENCE, (size_t)(end - name)) == NULL)
        return NULL;
    *room = left;
    return end;
}

int snmp_session_seed(struct snmp_trap* trap, uint32_t seed) {
    if (trap != NULL)
        trap->request_id = (int32_t)seed;
    return 0;
}

int trap_init(struct snmp_trap* trap, const char* community) {
    if (trap == NULL)
        return 0;
    trap->version = SNMP_VERSION_2C;
    trap->pdu_type = SNMP_PDU_V2TRAP;
    // Steps on from the previous id, so request_id must hold a value before the call, at first
    // from snmp_session_seed. The mask keeps the result from going negative, and the last bit
    // keeps it odd and so never 0; a seed of 0 gives 991873.
    uint32_t id = (uint32_t)trap->request_id;
    trap->request_id = (int32_t)(((id * 850009u + 991873u) & 0x7FFFFFFFu) | 1u);
    trap->error_status = 0;
    trap->error_index = 0;
    memset(trap->community, 0, sizeof trap->community);
    // At most 31 characters are copied; the cleared last octet ends the string, which strlen
    // relies on later.
    strncpy(trap->community, community != NULL ? community : snmp_default_community,
            sizeof trap->community - 1);
    memset(trap->buffer, 0, sizeof trap->buffer);
    trap->packed_length = 0;
    trap->room = sizeof trap->buffer;
    trap->state = 0;
    trap->message_body = NULL;
    return 0;
}

int trap_pack_begin(struct snmp_trap* trap) {
    if (trap == NULL || trap->state != 0)
        return -1;
    trap->state = 1;
    trap->pdu_header = trap->pdu_body = trap->list_header = trap->list_body = NULL;
    trap->current = NULL;
    size_t room = trap->room;
    unsigned char* at = asn_build_sequence(trap->buffer, &room, ASN_SEQUENCE, 0);
    trap->message_body = at;
    at = asn_build_int(at, &room, ASN_INTEGER, &trap->version, sizeof trap->version);
    at = asn_build_string(at, &room, ASN_OCTET_STR, (const unsigned char*)trap->community,
                          strlen(trap->community));
    trap->pdu_header = at;
    at = asn_build_sequence(at, &room, (unsigned char)(trap->pdu_type & 0xFF), 0);
    trap->pdu_body = at;
    at = asn_build_int(at, &room, ASN_INTEGER, &trap->request_id, sizeof trap->request_id);
    at = asn_build_int(at, &room, ASN_INTEGER, &trap->error_status, sizeof trap->error_status);
    at = asn_build_int(at, &room, ASN_INTEGER, &trap->error_index, sizeof trap->error_index);
    trap->list_header = at;
    at = asn_build_sequence(at, &room, ASN_SEQUENCE, 0);
    trap->list_body = at;
    trap->current = at;
    if (at == NULL)
        return -1;
    trap->room = (uint32_t)room;
    return 0;
}

int trap_pack_add(struct snmp_trap* trap, const uint32_t* oid, size_t oid_count, unsigned char type,
                  const void* value, size_t value_length) {
    if (trap == NULL || (trap->state != 1 && trap->state != 2) || trap->current == NULL)
        return -1;
    size_t room = trap->room;
    // A refused binding leaves current null, so later adds and trap_pack_end fail too and a
    // message with a gap is not finished; trap_init starts over.
    trap->current =
        snmp_build_var_op(trap->current, oid, &oid_count, type, value_length, value, &room);
    if (trap->current == NULL)
        return -1;
    trap->room = (uint32_t)room;
    trap->state = 2;
    return 0;
}

/* Fills a fixed four-octet header in place with the length of what follows it up to end. */
static void fill_header(unsigned char* header, unsigned char type, const unsigned char* body,
                        const unsigned char* end) {
    size_t room = 4;
    asn_build_sequence(header, &room, type, (size_t)(end - body));
}

int trap_pack_end(struct snmp_trap* trap) {
    if (trap == NULL || (trap->state != 1 && trap->state != 2) || trap->message_body == NULL ||
        trap->pdu_header == NULL || trap->pdu_body == NULL || trap->list_header == NULL ||
        trap->list_body == NULL || trap->current == NULL)
        return -1;
    // All three contents end at current, so the order of these calls does not matter. With seed 0,
    // the community "public" and no binding, the lengths are 0, 15 and 30, and packed_length is
    // 34.
    fill_header(trap->list_header, ASN_SEQUENCE, trap->list_body, trap->current);
    fill_header(trap->pdu_header, (unsigned char)(trap->pdu_type & 0xFF), trap->pdu_body,
                trap->current);
    fill_header(trap->buffer, ASN_SEQUENCE, trap->message_body, trap->current);
    trap->packed_length = (uint32_t)(trap->current - trap->buffer);
    trap->state = 3;
    return 0;
}

int get_uptime(void) {
    struct sysinfo info;
    struct timeval now;
    if (sysinfo(&info) != 0 || gettimeofday(&now, NULL) != 0)
        return 0;
    return (int)(info.uptime * 100 + now.tv_usec / 10000);
}

int parse_oid(uint32_t* oid, int capacity, const char* text) {
    if (oid == NULL || text == NULL || capacity <= 0)
        return 0;
    // strsep cuts its text apart, so it works on a copy, which holds the first 127 characters at
    // most.
    char copy[128];
    strncpy(copy, text, sizeof copy - 1);
    copy[sizeof copy - 1] = '\0';
    int stored = 0;
    char* rest = copy;
    for (char* part; stored < capacity && (part = strsep(&rest, ".")) != NULL;) {
        // Empty parts come from leading, doubled or trailing dots: ".1.3.6" gives 1, 3 and 6. A
        // part that starts with no digit still counts, as 0.
        if (*part == '\0')
            continue;
        uint32_t value = 0;
        /* Leading digits only; a number above 32 bits stays at the largest. */
        for (; *part >= '0' && *part <= '9'; ++part) {
            uint32_t digit = (uint32_t)(*part - '0');
            // At the last digit of 4294967295 both sides are 429496729 and the digit is added; for
            // 4294967296 the limit is 429496728, so the value is capped.
            value = value > (UINT32_MAX - digit) / 10 ? UINT32_MAX : value * 10 + digit;
        }
        oid[stored++] = value;
    }
    return stored;
}
