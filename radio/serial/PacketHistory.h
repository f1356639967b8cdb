// The last records seen on the unit bus in a ring of fixed size, each with the caller's
// time stamp, and field-by-field copies of single payload members.
#pragma once

#include "radio/serial/UnitRecord.h"

struct s_packet_history_item {
    s_data_cmd cmd;
    double time;
};

struct s_packet_history {
    s32 index = 0;
    s32 count = 0;
    s_packet_history_item* items = nullptr;
};

// count zeroed slots, releasing the earlier ones; 0 when they cannot be allocated. A null
// history or a count below 1 changes nothing and returns the count. index is kept.
int malloc_packet_history(s_packet_history* history, int count);
int free_packet_history(s_packet_history* history);
// Stores the record in slot index and moves index on: the new index, or -1 when nothing
// could be stored (an argument is null or there are no slots).
int add_packet_history(s_packet_history* history, const s_data_cmd* record, const double* time);
// The newest of the `depth` newest slots (all for depth below 1 or above count) whose record
// dumps as the given one; -1 when none does.
int find_packet_history(s_packet_history* history, const s_data_cmd* record, int depth);
// The newest item whose record has the id; null when none has.
s_packet_history_item* find_by_id_packet_history(s_packet_history* history, int msgID);

// Copies of one member, destination first; a null argument copies nothing. Always 0.
int cpy_rac(s_ra_config* to, const s_ra_config* from);
int cpy_raka(s_ra_keep_alive* to, const s_ra_keep_alive* from);
int cpy_rdc(s_rd_config* to, const s_rd_config* from);
int cpy_rdka(s_rd_keep_alive* to, const s_rd_keep_alive* from);
int cpy_gac(s_ga_config* to, const s_ga_config* from);
int cpy_gaka(s_id_keep_alive* to, const s_id_keep_alive* from);
int cpy_gdc(s_gd_config* to, const s_gd_config* from);
int cpy_gdka(s_id_keep_alive* to, const s_id_keep_alive* from);
int cpy_gc(s_ggs_command* to, const s_ggs_command* from);
int cpy_gs(s_ggs_state* to, const s_ggs_state* from);
int cpy_channel(s_channel* to, const s_channel* from);
int cpy_id(s_id* to, const s_id* from);
int cpy_bss(s_rd_bss* to, const s_rd_bss* from);
int cpy_ggc(s_gateway_config* to, const s_gateway_config* from);
int cpy_debug(s_debug* to, const s_debug* from);
int cpy_tstcfg(s_test_config* to, const s_test_config* from);
int cpy_tstka(s_tst_keep_alive* to, const s_tst_keep_alive* from);
