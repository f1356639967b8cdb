/*
 * Holds the catalogue of bus messages and derives the lookup tables of the frame layer from it.
 * One list of rows names sender, receivers, versions, converters and printer; constexpr functions
 * filter it at compile time into a receive and a transmit table for each role and version, a
 * printer table and a name table. At run time a caller picks a table by mode and version, then
 * searches it for the row of a message id. A separate pair of functions translates between numbers
 * and names. The tables are constant and shared, so lookups change nothing.
 */
#include "radio/serial/UnitBus.h"

#include "radio/serial/AnalogConfig.h"
#include "radio/serial/BasicPayloads.h"
#include "radio/serial/Commands.h"
#include "radio/serial/DigitalConfig.h"
#include "radio/serial/Dump.h"
#include "radio/serial/KeepAlive.h"
#include "radio/serial/P1Tunnel.h"

#include <cstddef>
#include <cstring>

namespace {

// Measures from the start of p1 to the end of the record, which may exceed the packet by at most 4
// bytes. A new payload member that outgrows p1 by more stops the build here, before stale bytes of
// an earlier message can survive a clearing.
static_assert(sizeof(s_data_cmd) - offsetof(s_data_cmd, p1) <= sizeof(s_p1_packet) + 4,
              "p1 must be the largest member, so that clearing it clears the payload");

// One bit per role, at the position given by the role's number: serves tests 1u << role, so
// gateway 0 matches bit 1, analog 1 matches bit 2 and digital 2 matches bit 4. A renumbered mode
// would need its bit moved too.
enum : unsigned { TO_GATEWAY = 1, TO_ANALOG = 2, TO_DIGITAL = 4 };
// The same scheme for versions, tested with 1u << version: the first version has index 0 and bit
// 1, the second has index 1 and bit 2.
enum : unsigned { V1 = 1, V2 = 2, BOTH = V1 | V2 };
// The roles are the channel modes themselves, so a mode can select a table directly. NOBODY equals
// none of them, which keeps a row out of the transmit tables.
enum { NOBODY = -1, GATEWAY = PROTO_MODE_GATEWAY, ANALOG = PROTO_MODE_ANALOG };
enum { DIGITAL = PROTO_MODE_DIGITAL };

// One message of the bus: who sends and who receives it in which versions, its converters
// for version 1 and 2 and its printer. GW_SET_CONFIG has a second, unnamed row for the
// converters of its digital receivers. A null converter makes the frame layer answer
// CONVERT_BAD_ID; a null printer leaves the message out of the dump table.
struct Message {
    // An id may stand in two rows only if no role and version gets both. The two GW_SET_CONFIG
    // rows meet this because one is for analog and the other for digital receivers; proto_find_row
    // would otherwise stop at the first and never reach the second.
    u16 id;
    // Null leaves the row out of the name table, so that an id with two rows is named once.
    const char* name;
    // A single role, compared for equality, whereas receivers is a mask that can hold several
    // roles.
    int sender;
    unsigned receivers;
    // This mask alone decides which tables take the row. A message of one version still fills both
    // converter slots: GW_RAD_COMMAND is V2 only, so its first slot is never copied into a table.
    unsigned versions;
    // Indexed by version number, 0 for version 1 and 1 for version 2. Messages whose layout is the
    // same in both versions list one converter twice.
    proto_convert trans[2];
    proto_convert recv[2];
    proto_sprintf print;
};

// clang-format off
constexpr Message messages[] = {
    {GW_GET_ID, "GW_GET_ID", GATEWAY, TO_ANALOG | TO_DIGITAL, BOTH, {convert_trans_dummy, convert_trans_dummy}, {convert_recv_dummy, convert_recv_dummy}, sprintf_dummy},
    {GW_KEEP_ALIVE, "GW_KEEP_ALIVE", GATEWAY, TO_ANALOG | TO_DIGITAL, BOTH, {convert_trans_dummy, convert_trans_v2_keep_alive}, {convert_recv_dummy, convert_recv_v2_keep_alive}, sprintf_keep_alive},
    {GW_SET_CONFIG, "GW_SET_CONFIG", GATEWAY, TO_ANALOG, BOTH, {convert_trans_config, convert_trans_v2_config}, {convert_recv_analog_config, convert_recv_v2_analog_config}, sprintf_config},
    {GW_SET_CONFIG, nullptr, NOBODY, TO_DIGITAL, BOTH, {nullptr, nullptr}, {convert_recv_digital_config, convert_recv_v2_digital_config}, nullptr},
    {GW_GET_CONFIG, "GW_GET_CONFIG", GATEWAY, TO_ANALOG | TO_DIGITAL, BOTH, {convert_trans_dummy, convert_trans_dummy}, {convert_recv_dummy, convert_recv_dummy}, sprintf_dummy},
    {GW_GET_NUMBER, "GW_GET_NUMBER", GATEWAY, TO_DIGITAL, BOTH, {convert_trans_dummy, convert_trans_dummy}, {convert_recv_dummy, convert_recv_dummy}, nullptr},
    {GW_REMOTE_KEEP_ALIVE, "GW_REMOTE_KEEP_ALIVE", GATEWAY, TO_GATEWAY, BOTH, {convert_trans_remote_keep_alive, convert_trans_remote_keep_alive}, {convert_recv_remote_keep_alive, convert_recv_remote_keep_alive}, nullptr},
    {GW_RAD_PTT_ON, "GW_RAD_PTT_ON", GATEWAY, TO_ANALOG | TO_DIGITAL, V1, {convert_trans_radio_command, convert_trans_radio_command}, {convert_recv_radio_command, convert_recv_radio_command}, sprintf_radio_command},
    {GW_RAD_PTT_OFF, "GW_RAD_PTT_OFF", GATEWAY, TO_ANALOG | TO_DIGITAL, V1, {convert_trans_dummy, convert_trans_dummy}, {convert_recv_dummy, convert_recv_dummy}, sprintf_dummy},
    {GW_RAD_SH_ON, "GW_RAD_SH_ON", GATEWAY, TO_ANALOG | TO_DIGITAL, V1, {convert_trans_dummy, convert_trans_dummy}, {convert_recv_dummy, convert_recv_dummy}, sprintf_dummy},
    {GW_RAD_SH_OFF, "GW_RAD_SH_OFF", GATEWAY, TO_ANALOG | TO_DIGITAL, V1, {convert_trans_dummy, convert_trans_dummy}, {convert_recv_dummy, convert_recv_dummy}, sprintf_dummy},
    {GW_RAD_BSS_ON, "GW_RAD_BSS_ON", GATEWAY, TO_DIGITAL, V1, {convert_trans_dummy, convert_trans_dummy}, {convert_recv_dummy, convert_recv_dummy}, sprintf_dummy},
    {GW_RAD_BSS_OFF, "GW_RAD_BSS_OFF", GATEWAY, TO_DIGITAL, V1, {convert_trans_dummy, convert_trans_dummy}, {convert_recv_dummy, convert_recv_dummy}, sprintf_dummy},
    {GW_RAD_RS485_CMD, "GW_RAD_RS485_CMD", GATEWAY, TO_ANALOG, V1, {convert_trans_rs485_cmd, convert_trans_rs485_cmd}, {convert_recv_rs485_cmd, convert_recv_rs485_cmd}, sprintf_rs485_cmd},
    {GW_RAD_RX_ON, "GW_RAD_RX_ON", GATEWAY, TO_DIGITAL, V1, {convert_trans_dummy, convert_trans_dummy}, {convert_recv_dummy, convert_recv_dummy}, sprintf_dummy},
    {GW_RAD_RX_OFF, "GW_RAD_RX_OFF", GATEWAY, TO_DIGITAL, V1, {convert_trans_dummy, convert_trans_dummy}, {convert_recv_dummy, convert_recv_dummy}, sprintf_dummy},
    {GW_RAD_RST_ON, "GW_RAD_RST_ON", GATEWAY, TO_ANALOG, V1, {convert_trans_dummy, convert_trans_dummy}, {convert_recv_dummy, convert_recv_dummy}, sprintf_dummy},
    {GW_RAD_RST_OFF, "GW_RAD_RST_OFF", GATEWAY, TO_ANALOG, V1, {convert_trans_dummy, convert_trans_dummy}, {convert_recv_dummy, convert_recv_dummy}, sprintf_dummy},
    {GW_RAD_AUX_ON, "GW_RAD_AUX_ON", GATEWAY, TO_ANALOG, V1, {convert_trans_dummy, convert_trans_dummy}, {convert_recv_dummy, convert_recv_dummy}, sprintf_dummy},
    {GW_RAD_AUX_OFF, "GW_RAD_AUX_OFF", GATEWAY, TO_ANALOG, V1, {convert_trans_dummy, convert_trans_dummy}, {convert_recv_dummy, convert_recv_dummy}, sprintf_dummy},
    {GW_RAD_SELECT_CHANNEL, "GW_RAD_SELECT_CHANNEL", GATEWAY, TO_ANALOG | TO_DIGITAL, V1, {convert_trans_select_channel, convert_trans_select_channel}, {convert_recv_select_channel, convert_recv_select_channel}, sprintf_select_channel},
    {GW_GGS_COMMAND, "GW_GGS_COMMAND", GATEWAY, TO_ANALOG | TO_DIGITAL, BOTH, {convert_trans_ggs_command, convert_trans_ggs_command}, {convert_recv_ggs_command, convert_recv_ggs_command}, sprintf_ggs_command},
    {GW_GGS_STATE, "GW_GGS_STATE", GATEWAY, TO_ANALOG | TO_DIGITAL, BOTH, {convert_trans_ggs_state, convert_trans_ggs_state}, {convert_recv_ggs_state, convert_recv_ggs_state}, sprintf_ggs_state},
    {GW_DCON_COMMAND, "GW_DCON_COMMAND", GATEWAY, TO_DIGITAL, BOTH, {convert_trans_dcon_command, convert_trans_dcon_command}, {convert_recv_dcon_command, convert_recv_dcon_command}, sprintf_dcon_command},
    {GW_DCON_STATE, "GW_DCON_STATE", GATEWAY, TO_DIGITAL, BOTH, {convert_trans_dcon_state, convert_trans_dcon_state}, {convert_recv_dcon_state, convert_recv_dcon_state}, sprintf_dcon_state},
    {GW_RAD_COMMAND, "GW_RAD_COMMAND", GATEWAY, TO_ANALOG | TO_DIGITAL, V2, {convert_trans_rad_command, convert_trans_rad_command}, {convert_recv_rad_command, convert_recv_rad_command}, sprintf_rad_command},
    {GW_RAD_STATE, "GW_RAD_STATE", GATEWAY, TO_ANALOG | TO_DIGITAL, V2, {convert_trans_rad_state, convert_trans_rad_state}, {convert_recv_rad_state, convert_recv_rad_state}, sprintf_rad_state},
    {GW_TEST, "GW_TEST", GATEWAY, TO_ANALOG | TO_DIGITAL, BOTH, {convert_trans_test_config, convert_trans_test_config}, {convert_recv_test_config, convert_recv_test_config}, sprintf_test_config},
    {GW_CLIENT_P1, "GW_CLIENT_P1", GATEWAY, TO_ANALOG | TO_DIGITAL, BOTH, {convert_trans_p1_packet, convert_trans_p1_packet}, {convert_recv_p1_packet, convert_recv_p1_packet}, sprintf_p1_packet},
    {GW_SHOW_DEBUG, "GW_SHOW_DEBUG", GATEWAY, TO_DIGITAL, BOTH, {convert_trans_show_debug, convert_trans_show_debug}, {convert_recv_show_debug, convert_recv_show_debug}, sprintf_show_debug},
    {GW_SET_DEBUG, "GW_SET_DEBUG", GATEWAY, TO_DIGITAL, BOTH, {convert_trans_set_debug, convert_trans_set_debug}, {convert_recv_set_debug, convert_recv_set_debug}, sprintf_set_debug},
    {GW_GET_INFO, "GW_GET_INFO", GATEWAY, TO_DIGITAL, BOTH, {convert_trans_get_info, convert_trans_get_info}, {convert_recv_get_info, convert_recv_get_info}, sprintf_get_info},
    {GW_SERVICE_CMD, "GW_SERVICE_CMD", GATEWAY, TO_DIGITAL, BOTH, {convert_trans_service_command, convert_trans_service_command}, {convert_recv_service_command, convert_recv_service_command}, sprintf_service_command},
    {DLI_SET_ID, "DLI_SET_ID", DIGITAL, TO_GATEWAY, BOTH, {convert_trans_id, convert_trans_id}, {convert_recv_id, convert_recv_id}, sprintf_id},
    {DLI_KEEP_ALIVE, "DLI_KEEP_ALIVE", DIGITAL, TO_GATEWAY, BOTH, {convert_trans_digital_keep_alive, convert_trans_v2_digital_keep_alive}, {convert_recv_digital_keep_alive, convert_recv_v2_digital_keep_alive}, sprintf_digital_keep_alive},
    {DLI_GET_CONFIG, "DLI_GET_CONFIG", DIGITAL, TO_GATEWAY, BOTH, {convert_trans_get_config, convert_trans_get_config}, {convert_recv_get_config, convert_recv_get_config}, sprintf_get_config},
    {DLI_SET_CONFIG, "DLI_SET_CONFIG", DIGITAL, TO_GATEWAY, BOTH, {convert_trans_digital_config, convert_trans_v2_digital_config}, {convert_recv_digital_config, convert_recv_v2_digital_config}, sprintf_digital_config},
    {DLI_SET_NUMBER, "DLI_SET_NUMBER", DIGITAL, TO_GATEWAY, BOTH, {convert_trans_number, convert_trans_number}, {convert_recv_number, convert_recv_number}, nullptr},
    {DLI_RAD_BSS_QUAL, "DLI_RAD_BSS_QUAL", DIGITAL, TO_GATEWAY, V1, {convert_trans_bss_quality, convert_trans_bss_quality}, {convert_recv_bss_quality, convert_recv_bss_quality}, sprintf_bss_quality},
    {DLI_RAD_LINK_ERR, "DLI_RAD_LINK_ERR", DIGITAL, TO_GATEWAY, V1, {convert_trans_dummy, convert_trans_dummy}, {convert_recv_dummy, convert_recv_dummy}, sprintf_dummy},
    {DLI_RAD_SELECT_CHANNEL, "DLI_RAD_SELECT_CHANNEL", DIGITAL, TO_GATEWAY, V1, {convert_trans_select_channel, convert_trans_select_channel}, {convert_recv_select_channel, convert_recv_select_channel}, sprintf_select_channel},
    {DLI_DEBUG, "DLI_DEBUG", DIGITAL, TO_GATEWAY, BOTH, {convert_trans_debug_msg, convert_trans_debug_msg}, {convert_recv_debug_msg, convert_recv_debug_msg}, sprintf_debug_msg},
    {DLI_TEST_KEEP_ALIVE, "DLI_TEST_KEEP_ALIVE", DIGITAL, TO_GATEWAY, BOTH, {convert_trans_test_keep_alive, convert_trans_test_keep_alive}, {convert_recv_test_keep_alive, convert_recv_test_keep_alive}, sprintf_test_keep_alive},
    {DLI_GGS_COMMAND, "DLI_GGS_COMMAND", DIGITAL, TO_GATEWAY, BOTH, {convert_trans_ggs_command, convert_trans_ggs_command}, {convert_recv_ggs_command, convert_recv_ggs_command}, sprintf_ggs_command},
    {DLI_GGS_STATE, "DLI_GGS_STATE", DIGITAL, TO_GATEWAY, BOTH, {convert_trans_ggs_digital_state, convert_trans_ggs_digital_state}, {convert_recv_ggs_digital_state, convert_recv_ggs_digital_state}, sprintf_ggs_digital_state},
    {DLI_DCON_COMMAND, "DLI_DCON_COMMAND", DIGITAL, TO_GATEWAY, BOTH, {convert_trans_dcon_digital_command, convert_trans_dcon_digital_command}, {convert_recv_dcon_digital_command, convert_recv_dcon_digital_command}, sprintf_dcon_digital_command},
    {DLI_DCON_STATE, "DLI_DCON_STATE", DIGITAL, TO_GATEWAY, BOTH, {convert_trans_dcon_digital_state, convert_trans_dcon_digital_state}, {convert_recv_dcon_digital_state, convert_recv_dcon_digital_state}, sprintf_dcon_digital_state},
    {DLI_RAD_COMMAND, "DLI_RAD_COMMAND", DIGITAL, TO_GATEWAY, V2, {convert_trans_rad_digital_command, convert_trans_rad_digital_command}, {convert_recv_rad_digital_command, convert_recv_rad_digital_command}, sprintf_rad_digital_command},
    {DLI_RAD_STATE, "DLI_RAD_STATE", DIGITAL, TO_GATEWAY, V2, {convert_trans_rad_digital_state, convert_trans_rad_digital_state}, {convert_recv_rad_digital_state, convert_recv_rad_digital_state}, sprintf_rad_digital_state},
    {DLI_SERVER_P1, "DLI_SERVER_P1", DIGITAL, TO_GATEWAY, BOTH, {convert_trans_p1_packet, convert_trans_p1_packet}, {convert_recv_p1_packet, convert_recv_p1_packet}, sprintf_p1_packet},
    {DLI_HW_STATE, "DLI_HW_STATE", DIGITAL, TO_GATEWAY, BOTH, {convert_trans_digital_hw_state, convert_trans_digital_hw_state}, {convert_recv_digital_hw_state, convert_recv_digital_hw_state}, sprintf_digital_hw_state},
    {DLI_SET_INFO, "DLI_SET_INFO", DIGITAL, TO_GATEWAY, BOTH, {convert_trans_digital_set_info, convert_trans_digital_set_info}, {convert_recv_digital_set_info, convert_recv_digital_set_info}, sprintf_digital_set_info},
    {ALI_SET_ID, "ALI_SET_ID", ANALOG, TO_GATEWAY, BOTH, {convert_trans_id, convert_trans_id}, {convert_recv_id, convert_recv_id}, sprintf_id},
    {ALI_KEEP_ALIVE, "ALI_KEEP_ALIVE", ANALOG, TO_GATEWAY, BOTH, {convert_trans_analog_keep_alive, convert_trans_v2_analog_keep_alive}, {convert_recv_analog_keep_alive, convert_recv_v2_analog_keep_alive}, sprintf_analog_keep_alive},
    {ALI_GET_CONFIG, "ALI_GET_CONFIG", ANALOG, TO_GATEWAY, BOTH, {convert_trans_get_config, convert_trans_get_config}, {convert_recv_get_config, convert_recv_get_config}, sprintf_get_config},
    {ALI_SET_CONFIG, "ALI_SET_CONFIG", ANALOG, TO_GATEWAY, BOTH, {convert_trans_analog_config, convert_trans_v2_analog_config}, {convert_recv_analog_config, convert_recv_v2_analog_config}, sprintf_analog_config},
    {ALI_RAD_RS485_STS, "ALI_RAD_RS485_STS", ANALOG, TO_GATEWAY, V1, {convert_trans_rs485_status, convert_trans_rs485_status}, {convert_recv_rs485_status, convert_recv_rs485_status}, sprintf_rs485_status},
    {ALI_DEBUG, "ALI_DEBUG", ANALOG, TO_GATEWAY, BOTH, {convert_trans_debug_msg, convert_trans_debug_msg}, {convert_recv_debug_msg, convert_recv_debug_msg}, sprintf_debug_msg},
    {ALI_TEST_KEEP_ALIVE, "ALI_TEST_KEEP_ALIVE", ANALOG, TO_GATEWAY, BOTH, {convert_trans_test_keep_alive, convert_trans_test_keep_alive}, {convert_recv_test_keep_alive, convert_recv_test_keep_alive}, sprintf_test_keep_alive},
    {ALI_GGS_COMMAND, "ALI_GGS_COMMAND", ANALOG, TO_GATEWAY, BOTH, {convert_trans_ggs_command, convert_trans_ggs_command}, {convert_recv_ggs_command, convert_recv_ggs_command}, sprintf_ggs_command},
    {ALI_GGS_STATE, "ALI_GGS_STATE", ANALOG, TO_GATEWAY, BOTH, {convert_trans_ggs_state, convert_trans_ggs_state}, {convert_recv_ggs_state, convert_recv_ggs_state}, sprintf_ggs_state},
    {ALI_RAD_COMMAND, "ALI_RAD_COMMAND", ANALOG, TO_GATEWAY, V2, {convert_trans_rad_analog_command, convert_trans_rad_analog_command}, {convert_recv_rad_analog_command, convert_recv_rad_analog_command}, sprintf_rad_analog_command},
    {ALI_RAD_STATE, "ALI_RAD_STATE", ANALOG, TO_GATEWAY, V2, {convert_trans_rad_analog_state, convert_trans_rad_analog_state}, {convert_recv_rad_analog_state, convert_recv_rad_analog_state}, sprintf_rad_analog_state},
    {ALI_HW_STATE, "ALI_HW_STATE", ANALOG, TO_GATEWAY, BOTH, {convert_trans_analog_hw_state, convert_trans_analog_hw_state}, {convert_recv_analog_hw_state, convert_recv_analog_hw_state}, sprintf_analog_hw_state},
    {ALI_SERVER_P1, "ALI_SERVER_P1", ANALOG, TO_GATEWAY, BOTH, {convert_trans_p1_packet, convert_trans_p1_packet}, {convert_recv_p1_packet, convert_recv_p1_packet}, sprintf_p1_packet},
};
// clang-format on

constexpr bool serves(const Message& m, int role, int version, bool transmit) {
    // The shift binds tighter than the &, so this tests the single bit of the version. For a V1
    // row and version index 1 it is 1 & 2, which is 0, and the row is left out.
    if (!(m.versions & 1u << version))
        return false;
    // Sending and receiving are independent tests, so a row can pass both for one role:
    // GW_REMOTE_KEEP_ALIVE goes from gateway to gateway and lands in both gateway tables.
    return transmit ? m.sender == role : (m.receivers & 1u << role) != 0;
}

// Gives the array size that table needs before it can fill its rows. Both use serves with the same
// arguments, so the count and the filling cannot drift apart.
constexpr std::size_t count_rows(int role, int version, bool transmit) {
    std::size_t n = 0;
    // The bool adds as 0 or 1, so n ends as the number of matching rows.
    for (auto const& m : messages)
        n += serves(m, role, version, transmit);
    return n;
}

// A table whose declared size differs from its rows does not compile.
template <int Role, int Version, bool Transmit>
constexpr auto table() {
    // The size has to be a constant expression, which is why role, version and direction are
    // template parameters and not function arguments.
    std::array<s_proto_transiver_event, count_rows(Role, Version, Transmit)> rows{};
    std::size_t n = 0;
    // Rows keep the order of the message list. Only the converter for the wanted direction and
    // version is copied; a null one is copied as it is.
    for (auto const& m : messages)
        if (serves(m, Role, Version, Transmit))
            rows[n++] = {m.id, 1, Transmit ? m.trans[Version] : m.recv[Version]};
    return rows;
}

// Four of the 65 rows have no printer: the second GW_SET_CONFIG row, GW_GET_NUMBER,
// GW_REMOTE_KEEP_ALIVE and DLI_SET_NUMBER. That leaves 61.
constexpr std::size_t count_printers() {
    std::size_t n = 0;
    for (auto const& m : messages)
        n += m.print != nullptr;
    return n;
}

// Printers depend on neither role nor version, so one table serves the whole bus. The result must
// have exactly the size declared for proto_sprintf_table, or the assignment of the two array types
// does not compile.
constexpr auto printers() {
    std::array<s_proto_sprintf_event, count_printers()> rows{};
    std::size_t n = 0;
    for (auto const& m : messages)
        if (m.print)
            rows[n++] = {m.id, 0, m.print};
    return rows;
}

// Fills the fixed-size name table from the front. The list has 64 named rows, so with the end mark
// 65 entries are in use; a new named message needs one more.
constexpr proto_const_names packet_names() {
    proto_const_names names{};
    std::size_t n = 0;
    for (auto const& m : messages)
        if (m.name)
            names[n++] = {m.id, m.name};
    // The lookups stop at the null name, not at the -1, so this entry has to follow the last name
    // directly.
    names[n] = {-1, nullptr};
    return names;
}

} // namespace

// The 29 rows are GW_REMOTE_KEEP_ALIVE, 17 messages from digital units and 11 from analog ones. A
// message added to the list changes the counts of the tables it enters, and the sizes declared
// here have to follow.
const std::array<s_proto_transiver_event, 29> v1_gateway_recv_table_event =
    table<GATEWAY, PROTO_VERSION_1, false>();
// 16 gateway messages exist in both versions and 14 in version 1 only, the latter being the
// separate radio commands.
const std::array<s_proto_transiver_event, 30> v1_gateway_trans_table_event =
    table<GATEWAY, PROTO_VERSION_1, true>();
// Eight messages of both versions and ten radio commands of version 1 are addressed to analog
// units.
const std::array<s_proto_transiver_event, 18> v1_analog_recv_table_event =
    table<ANALOG, PROTO_VERSION_1, false>();
// Ten messages of both versions, plus ALI_RAD_RS485_STS, which version 2 does not have.
const std::array<s_proto_transiver_event, 11> v1_analog_trans_table_event =
    table<ANALOG, PROTO_VERSION_1, true>();
// 15 messages of both versions and nine of version 1. The unnamed GW_SET_CONFIG row is among the
// 15 and brings the digital converter.
const std::array<s_proto_transiver_event, 24> v1_digital_recv_table_event =
    table<DIGITAL, PROTO_VERSION_1, false>();
// 14 messages of both versions, plus the three DLI_RAD_ rows marked V1.
const std::array<s_proto_transiver_event, 17> v1_digital_trans_table_event =
    table<DIGITAL, PROTO_VERSION_1, true>();
// 29 again, but by another sum: GW_REMOTE_KEEP_ALIVE, 16 digital and 12 analog messages. Equal
// sizes do not mean equal rows.
const std::array<s_proto_transiver_event, 29> v2_gateway_recv_table_event =
    table<GATEWAY, PROTO_VERSION_2, false>();
// The 16 shared messages plus GW_RAD_COMMAND and GW_RAD_STATE, which take the place of the 14 rows
// of version 1.
const std::array<s_proto_transiver_event, 18> v2_gateway_trans_table_event =
    table<GATEWAY, PROTO_VERSION_2, true>();
// The eight shared messages plus the two general radio messages of version 2.
const std::array<s_proto_transiver_event, 10> v2_analog_recv_table_event =
    table<ANALOG, PROTO_VERSION_2, false>();
// Ten shared messages plus ALI_RAD_COMMAND and ALI_RAD_STATE.
const std::array<s_proto_transiver_event, 12> v2_analog_trans_table_event =
    table<ANALOG, PROTO_VERSION_2, true>();
// The 15 shared messages, again with the unnamed GW_SET_CONFIG row, plus the two radio messages of
// version 2.
const std::array<s_proto_transiver_event, 17> v2_digital_recv_table_event =
    table<DIGITAL, PROTO_VERSION_2, false>();
// 14 shared messages plus DLI_RAD_COMMAND and DLI_RAD_STATE.
const std::array<s_proto_transiver_event, 16> v2_digital_trans_table_event =
    table<DIGITAL, PROTO_VERSION_2, true>();

const std::array<s_proto_sprintf_event, PROTO_SPRINTF_ROWS> proto_sprintf_table = printers();

const proto_const_names proto_packet_const_name = packet_names();

// The names are also search keys for proto_find_id_by_name, which compares them exactly, so each
// text has to stay spelled like its constant. Entries behind the end mark are zero-initialized and
// never reached.
const proto_const_names proto_status_const_name = {{
    {CONVERT_OK, "CONVERT_OK"},
    {CONVERT_ERROR, "CONVERT_ERROR"},
    {CONVERT_UNKNOWN_ERROR, "CONVERT_UNKNOWN_ERROR"},
    {CONVERT_BAD_PROTOCOL_VERSION, "CONVERT_BAD_PROTOCOL_VERSION"},
    {CONVERT_BAD_START, "CONVERT_BAD_START"},
    {CONVERT_BAD_SEQNUM, "CONVERT_BAD_SEQNUM"},
    {CONVERT_BAD_ID, "CONVERT_BAD_ID"},
    {CONVERT_BAD_LENGHT, "CONVERT_BAD_LENGHT"},
    {CONVERT_BAD_CRC, "CONVERT_BAD_CRC"},
    {CONVERT_BAD_ADDR, "CONVERT_BAD_ADDR"},
    {CONVERT_BAD_MODE, "CONVERT_BAD_MODE"},
    {CONVERT_QUEUE_FULL, "CONVERT_QUEUE_FULL"},
    {CONVERT_NOT_ENOUGHT_MEMORY, "CONVERT_NOT_ENOUGHT_MEMORY"},
    {CONVERT_NOT_ENOUGHT_PAYLOAD_DATA, "CONVERT_NOT_ENOUGHT_PAYLOAD_DATA"},
    {CONVERT_BAD_PARAM, "CONVERT_BAD_PARAM"},
    {CONVERT_NOT_ENOUGHT_RAW_DATA, "CONVERT_NOT_ENOUGHT_RAW_DATA"},
    {-1, nullptr},
}};

const proto_const_names proto_mode_const_name = {{
    {PROTO_MODE_GATEWAY, "PROTO_MODE_GATEWAY"},
    {PROTO_MODE_ANALOG, "PROTO_MODE_ANALOG"},
    {PROTO_MODE_DIGITAL, "PROTO_MODE_DIGITAL"},
    {-1, nullptr},
}};

// A lookup compares the whole number, so a value that combines two of these flags finds no name.
const proto_const_names proto_state_error_const_name = {{
    {GGS_ERROR_OK, "GGS_ERROR_OK"},
    {GGS_ERROR_FLAG_FSM, "GGS_ERROR_FLAG_FSM"},
    {GGS_ERROR_FLAG_UNEXPECTED_CMD, "GGS_ERROR_FLAG_UNEXPECTED_CMD"},
    {GGS_ERROR_FLAG_HARDWARE, "GGS_ERROR_FLAG_HARDWARE"},
    {-1, nullptr},
}};

// Kept apart from the GGS table because the two sets of numbers belong to different enumerations;
// the caller has to pass the table that fits the value.
const proto_const_names proto_dcon_state_error_const_name = {{
    {DCON_ERROR_OK, "DCON_ERROR_OK"},
    {DCON_ERROR_FLAG_FSM, "DCON_ERROR_FLAG_FSM"},
    {DCON_ERROR_FLAG_UNEXPECTED_CMD, "DCON_ERROR_FLAG_UNEXPECTED_CMD"},
    {-1, nullptr},
}};

// Returns a pointer to text owned by the table, or null for a null table or an unknown id. Callers
// that print the result have to handle the null, as status_name in the serial port code does.
const char* proto_find_name_by_id(const proto_const_names* table, int id) {
    if (!table)
        return nullptr;
    for (auto const& row : *table) {
        // Checked before the id, so that a search for -1 ends here with null instead of matching
        // the end mark.
        if (!row.name)
            break;
        if (row.id == id)
            return row.name;
    }
    return nullptr;
}

// The reverse search, case-sensitive and over whole names. It returns -1 for a null argument as
// well as for an unknown name, so the caller cannot tell the two apart.
int proto_find_id_by_name(const proto_const_names* table, const char* name) {
    if (!table || !name)
        return -1;
    for (auto const& row : *table) {
        // Has to come before the strcmp, which must not be given a null name.
        if (!row.name)
            break;
        if (std::strcmp(row.name, name) == 0)
            return row.id;
    }
    return -1;
}

namespace {

// Drops the array size from the type, so that tables of different lengths fit into one array. The
// view owns nothing; it stays valid because the tables it is used on live as long as the program.
template <std::size_t N>
proto_table view(const std::array<s_proto_transiver_event, N>& rows) {
    return {rows.data(), N};
}

proto_table select_table(int mode, int version, bool transmit) {
    // Indexed by direction, version and role, in that order: receive before transmit, version 1
    // before version 2, then gateway, analog, digital. The order of the initializers has to match
    // the numbers of the constants. The array is built on the first call.
    static const proto_table tables[2][2][3] = {
        {{view(v1_gateway_recv_table_event), view(v1_analog_recv_table_event),
          view(v1_digital_recv_table_event)},
         {view(v2_gateway_recv_table_event), view(v2_analog_recv_table_event),
          view(v2_digital_recv_table_event)}},
        {{view(v1_gateway_trans_table_event), view(v1_analog_trans_table_event),
          view(v1_digital_trans_table_event)},
         {view(v2_gateway_trans_table_event), view(v2_analog_trans_table_event),
          view(v2_digital_trans_table_event)}},
    };
    // Guards the index below. The empty table makes proto_find_row return null, so an unknown
    // version looks like an unknown id to a caller that searches it.
    if (version != PROTO_VERSION_1 && version != PROTO_VERSION_2)
        return {nullptr, 0};
    // A mode that is neither analog nor digital counts as gateway, which also keeps the index
    // within 0 to 2.
    int const role = mode == PROTO_MODE_ANALOG || mode == PROTO_MODE_DIGITAL ? mode : GATEWAY;
    // The bool serves as index 0 or 1. A transmitting analog unit in version 2 reads
    // tables[1][1][1], the table with 12 rows.
    return tables[transmit][version][role];
}

} // namespace

// Chosen by the role of the receiver, not of the sender: a gateway gets the rows for what units
// send to it.
proto_table proto_recv_table(int mode, int version) {
    return select_table(mode, version, false);
}

proto_table proto_trans_table(int mode, int version) {
    return select_table(mode, version, true);
}

// Linear search for the first row whose range holds the id. The range starts at msgID and ends
// before msgID + msgCount, so msgID 10 with a count of 1 matches 10 only, and with a count of 3 it
// matches 10 to 12. A count of 0 matches nothing.
const s_proto_transiver_event* proto_find_row(proto_table table, unsigned id) {
    for (std::size_t i = 0; i < table.count; ++i) {
        auto const& row = table.rows[i];
        // The sum is formed as unsigned int, so an id of 65535 with a count of 1 gives 65536 and
        // still matches, where a 16-bit sum would wrap to 0.
        if (row.msgID <= id && id < static_cast<unsigned>(row.msgID) + row.msgCount)
            return &row;
    }
    return nullptr;
}
