// The OID parser and the BER builders on arbitrary texts, values, sizes and room: the first
// octets choose the builder, the type, the room and the value length; the rest is the value.

#include "monitoring/SnmpTrap.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    unsigned const choice = data[0];
    unsigned char const type = data[1];
    std::size_t room = data[2] * 8u + (choice >> 4);
    std::size_t const length = data[3] * 4u + (choice & 3);
    std::vector<uint8_t> value(data + 4, data + size);

    std::string const text(value.begin(), value.end());
    uint32_t oid[130];
    int const count = parse_oid(oid, static_cast<int>(choice % 131), text.c_str());

    // The room exactly as large as said, so the sanitizers see every octet past it.
    std::vector<unsigned char> out(room);
    unsigned char* at = out.data();
    // Values are read only as far as they go: a length beyond them gives a null pointer.
    void const* bytes = length <= value.size() ? value.data() : nullptr;
    std::vector<uint32_t> words(value.size() / 4 + 1);
    if (!value.empty())
        std::memcpy(words.data(), value.data(), value.size());
    std::size_t oid_count = static_cast<std::size_t>(count);
    switch (choice % 8) {
    case 0:
        asn_build_length(at, &room, length * 97);
        break;
    case 1:
        asn_build_header(at, &room, type, length * 97);
        break;
    case 2:
        asn_build_sequence(at, &room, type, length * 97);
        break;
    case 3:
        if (value.size() >= 4)
            asn_build_int(at, &room, type, reinterpret_cast<int32_t const*>(words.data()), 4);
        asn_build_unsigned_int(at, &room, type, words.data(), value.size() >= 4 ? 4 : 0);
        break;
    case 4:
        asn_build_string(at, &room, type, static_cast<unsigned char const*>(bytes), length);
        asn_build_bitstring(at, &room, type, static_cast<unsigned char const*>(bytes), length);
        break;
    case 5:
        asn_build_objid(at, &room, type, oid, oid_count);
        break;
    case 6:
        asn_build_objid(at, &room, type, words.data(), value.size() / 4);
        break;
    default:
        snmp_build_var_op(at, oid, &oid_count, type, length <= value.size() ? length : 0,
                          length <= value.size() ? static_cast<void const*>(words.data()) : nullptr,
                          &room);
        break;
    }

    // A whole trap of bindings from the same input.
    snmp_trap trap;
    snmp_session_seed(&trap, choice);
    trap_init(&trap, text.c_str());
    trap_pack_begin(&trap);
    for (std::size_t n = 0; n < 1 + choice % 40; ++n)
        trap_pack_add(&trap, oid, static_cast<std::size_t>(count), type,
                      length <= value.size() ? words.data() : nullptr,
                      length <= value.size() ? length : 0);
    trap_pack_end(&trap);
    return 0;
}
