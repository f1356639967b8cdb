/* A packer of SNMPv2c trap messages (RFC 1901, PDU of RFC 3416) in BER, built in one fixed
 * buffer, and the BER builders it rests on. Every constructed header (message, PDU, binding
 * list, each binding) takes the four-octet form 30 82 hi lo, so lengths can be filled in once
 * the content is known.
 *
 * Builders take a write position and the room left; they write at the position, lower the
 * room and return the position after what they wrote, or null when refused or out of room.
 * They never write past the room they are given. */
#pragma once

#include <stddef.h>
#include <stdint.h>

enum {
    SNMP_TRAP_BUFFER_SIZE = 2048,
    SNMP_COMMUNITY_SIZE = 32,
    SNMP_VERSION_2C = 1,
    SNMP_PDU_V2TRAP = 0xA7,
};

/* Identifiers of the universal and application types a binding may carry. */
enum {
    ASN_INTEGER = 0x02,
    ASN_BIT_STR = 0x03,
    ASN_OCTET_STR = 0x04,
    ASN_NULL = 0x05,
    ASN_OBJECT_ID = 0x06,
    ASN_SEQUENCE = 0x30,
    ASN_IPADDRESS = 0x40,
    ASN_COUNTER = 0x41,
    ASN_GAUGE = 0x42,
    ASN_TIMETICKS = 0x43,
    ASN_OPAQUE = 0x44,
    ASN_NSAP = 0x45,
    ASN_COUNTER64 = 0x46,
    ASN_UINTEGER = 0x47,
};

/* One trap under construction: trap_init (state 0), trap_pack_begin (1), trap_pack_add for
 * each binding (2), trap_pack_end (3); then packed_length octets of buffer are the message. */
struct snmp_trap {
    int32_t version;
    int32_t pdu_type;
    int32_t request_id;
    int32_t error_status;
    int32_t error_index;
    char community[SNMP_COMMUNITY_SIZE];
    int32_t state;
    unsigned char buffer[SNMP_TRAP_BUFFER_SIZE];
    uint32_t room;
    uint32_t packed_length;
    unsigned char* message_body; /* after the message header */
    unsigned char* pdu_header;
    unsigned char* pdu_body;
    unsigned char* list_header;
    unsigned char* list_body;
    unsigned char* current; /* null once an add failed */
};

/* The community trap_init takes when given none. */
extern const char snmp_default_community[];

int snmp_session_seed(struct snmp_trap* trap, uint32_t seed);
int trap_init(struct snmp_trap* trap, const char* community);
int trap_pack_begin(struct snmp_trap* trap);
int trap_pack_add(struct snmp_trap* trap, const uint32_t* oid, size_t oid_count, unsigned char type,
                  const void* value, size_t value_length);
int trap_pack_end(struct snmp_trap* trap);

/* The system's uptime in hundredths of a second, the unit of TimeTicks. */
int get_uptime(void);
/* Splits a dotted OID text into at most capacity sub-identifiers; returns how many. */
int parse_oid(uint32_t* oid, int capacity, const char* text);

unsigned char* asn_build_length(unsigned char* data, size_t* room, size_t length);
unsigned char* asn_build_header(unsigned char* data, size_t* room, unsigned char type,
                                size_t length);
/* Non-zero when nothing may be written: no position, or less room than needed. */
int _asn_build_header_check(const unsigned char* data, size_t room, size_t needed);
unsigned char* asn_build_sequence(unsigned char* data, size_t* room, unsigned char type,
                                  size_t length);
unsigned char* asn_build_int(unsigned char* data, size_t* room, unsigned char type,
                             const int32_t* value, size_t size);
unsigned char* asn_build_unsigned_int(unsigned char* data, size_t* room, unsigned char type,
                                      const uint32_t* value, size_t size);
unsigned char* asn_build_null(unsigned char* data, size_t* room, unsigned char type);
unsigned char* asn_build_string(unsigned char* data, size_t* room, unsigned char type,
                                const unsigned char* octets, size_t length);
unsigned char* asn_build_bitstring(unsigned char* data, size_t* room, unsigned char type,
                                   const unsigned char* octets, size_t length);
unsigned char* asn_build_objid(unsigned char* data, size_t* room, unsigned char type,
                               const uint32_t* oid, size_t count);
unsigned char* snmp_build_var_op(unsigned char* data, const uint32_t* oid, size_t* oid_count,
                                 unsigned char type, size_t value_length, const void* value,
                                 size_t* room);
