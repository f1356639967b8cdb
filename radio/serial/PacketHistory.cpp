/*
 * Keeps recent records in a ring and copies single payload members. The index names the slot
 * written next, so adding stores there and steps on, while both searches start one slot before it
 * and walk back towards older records. malloc_packet_history has to supply slots before anything
 * can be stored or found. The cpy functions don't touch the ring; they run through copy_member,
 * which handles null arguments.
 */
#include "radio/serial/PacketHistory.h"

#include "radio/serial/Dump.h"

#include <cstring>
#include <new>

namespace {

// Must hold before newest or the step in add_packet_history runs, as both take a remainder by
// count.
bool usable(const s_packet_history* history) {
    return history && history->items && history->count > 0;
}

int newest(const s_packet_history& history) {
    // The index survives a reallocation and may lie past the end of a smaller ring: 7 in a ring of
    // 4 is read as 0. add_packet_history applies the same rule, so both agree on the next slot.
    int const index = history.index < 0 || history.index >= history.count ? 0 : history.index;
    // With 4 slots, index 2 gives slot 1 and index 0 gives (0 + 3) % 4 = 3.
    return (index + history.count - 1) % history.count;
}

// Walks back from the newest slot over `depth` slots; the first slot `match` accepts, or -1.
template <typename Match>
int search(const s_packet_history& history, int depth, Match match) {
    int slot = newest(history);
    for (int i = 0; i < depth; ++i) {
        // Slots not yet written are zeroed and are compared like the others, so a search for id 0
        // can return one of them.
        if (match(history.items[slot].cmd))
            return slot;
        // Adding count first keeps the operand from going negative, since the remainder of -1
        // would be -1 and not the last slot.
        slot = (slot + history.count - 1) % history.count;
    }
    return -1;
}

// Copies the named fields of one member; the rest of the destination stays.
template <typename Member, typename Copy>
int copy_member(Member* to, const Member* from, Copy copy) {
    if (to && from)
        copy(*to, *from);
    return 0;
}

template <typename T, std::size_t N>
void copy_array(T (&to)[N], const T (&from)[N]) {
    // N is deduced from both arguments, so arrays of different length don't compile, and sizeof
    // sees the whole array because it is passed by reference. The elements must be trivially
    // copyable.
    std::memcpy(to, from, sizeof to);
}

} // namespace

int malloc_packet_history(s_packet_history* history, int count) {
    if (!history || count < 1)
        return count;
    // The old slots go before the new ones are requested, so their records are lost even when the
    // allocation fails; the history is then empty with count 0.
    free_packet_history(history);
    // The parentheses zero the slots, which the searches rely on as they may read slots nothing
    // was stored in.
    history->items = new (std::nothrow) s_packet_history_item[count]();
    if (!history->items)
        return 0;
    history->count = count;
    return count;
}

int free_packet_history(s_packet_history* history) {
    if (!history)
        return 0;
    // Deleting null does nothing, so a second call is harmless. The pointer must be null or come
    // from malloc_packet_history, so a history has to be initialised before its first use.
    delete[] history->items;
    history->items = nullptr;
    history->count = 0;
    return 0;
}

int add_packet_history(s_packet_history* history, const s_data_cmd* record, const double* time) {
    if (!usable(history) || !record || !time)
        return -1;
    int const slot = history->index < 0 || history->index >= history->count ? 0 : history->index;
    history->items[slot].cmd = *record;
    history->items[slot].time = *time;
    // Wraps after the last slot: in a ring of 4, storing in slot 3 returns 0. The result is the
    // next slot to write, not the one just filled.
    history->index = (slot + 1) % history->count;
    return history->index;
}

int find_packet_history(s_packet_history* history, const s_data_cmd* record, int depth) {
    if (!usable(history) || !record)
        return -1;
    // Limits the walk to one round, so no slot is compared twice; in a ring of 4, depths 0 and 9
    // both become 4.
    if (depth < 1 || depth > history->count)
        depth = history->count;
    return search(*history, depth, [record](const s_data_cmd& stored) {
        return cmp_data_cmd(record, &stored) == 0;
    });
}

s_packet_history_item* find_by_id_packet_history(s_packet_history* history, int msgID) {
    if (!usable(history))
        return nullptr;
    int const slot = search(*history, history->count, [msgID](const s_data_cmd& stored) {
        // Only the low 16 bits of the argument count, so 0x12001 finds a record with id 0x2001.
        return stored.msgID == static_cast<u16>(msgID);
    });
    // The pointer refers into the ring: a later add may overwrite the item, and freeing or
    // reallocating the history invalidates it.
    return slot < 0 ? nullptr : &history->items[slot];
}

// Of the channels only entry 0 is copied, and only the fields named here, so a field added to the
// struct needs its own line. gain and pattern are copied whole, whatever gains_count and
// pattern_size say.
int cpy_rac(s_ra_config* to, const s_ra_config* from) {
    return copy_member(to, from, [](s_ra_config& t, const s_ra_config& f) {
        t.channels_count = f.channels_count;
        t.gains_count = f.gains_count;
        t.pattern_size = f.pattern_size;
        auto& tc = t.channels[0];
        auto const& fc = f.channels[0];
        tc.radio_type = fc.radio_type;
        tc.radio_conn = fc.radio_conn;
        tc.flag_agc1_tx_state = fc.flag_agc1_tx_state;
        tc.flag_agc2_rx_state = fc.flag_agc2_rx_state;
        tc.flag_mixer_doc_state = fc.flag_mixer_doc_state;
        copy_array(t.gain, f.gain);
        copy_array(t.pattern, f.pattern);
    });
}

int cpy_raka(s_ra_keep_alive* to, const s_ra_keep_alive* from) {
    return copy_member(to, from, [](s_ra_keep_alive& t, const s_ra_keep_alive& f) {
        t.id = f.id;
        t.channels_count = f.channels_count;
        auto& tc = t.channels[0];
        auto const& fc = f.channels[0];
        tc.flag_ptt = fc.flag_ptt;
        tc.flag_self_hear = fc.flag_self_hear;
        tc.flag_radio_power = fc.flag_radio_power;
        tc.flag_radio_reserv = fc.flag_radio_reserv;
        tc.flag_detected_rx = fc.flag_detected_rx;
        tc.flag_detected_tx = fc.flag_detected_tx;
        tc.flag_sql = fc.flag_sql;
    });
}

int cpy_rdc(s_rd_config* to, const s_rd_config* from) {
    return copy_member(to, from, [](s_rd_config& t, const s_rd_config& f) {
        t.channels_count = f.channels_count;
        auto& tc = t.channels[0];
        auto const& fc = f.channels[0];
        tc.radio_type = fc.radio_type;
        tc.radio_conn = fc.radio_conn;
        tc.radio_call = fc.radio_call;
        tc.rc_state = fc.rc_state;
        tc.detector_level = fc.detector_level;
        tc.signal_level = fc.signal_level;
        tc.vad_timeout = fc.vad_timeout;
        tc.flag_rc_mode = fc.flag_rc_mode;
        tc.flag_ptt_prio = fc.flag_ptt_prio;
        tc.flag_sql_prio = fc.flag_sql_prio;
        tc.flag_wire = fc.flag_wire;
        tc.flag_agc_rx = fc.flag_agc_rx;
        tc.flag_ng = fc.flag_ng;
        tc.snr = fc.snr;
        tc.delay_rx = fc.delay_rx;
        tc.delay_tx = fc.delay_tx;
    });
}

int cpy_rdka(s_rd_keep_alive* to, const s_rd_keep_alive* from) {
    return copy_member(to, from, [](s_rd_keep_alive& t, const s_rd_keep_alive& f) {
        t.id = f.id;
        t.channels_count = f.channels_count;
        // Entry 0 is assigned as a whole, so new channel fields come along, unlike in cpy_raka and
        // cpy_rdc.
        t.channels[0] = f.channels[0];
    });
}

int cpy_gac(s_ga_config* to, const s_ga_config* from) {
    return copy_member(to, from, [](s_ga_config& t, const s_ga_config& f) {
        t.channels_count = f.channels_count;
        t.wire = f.wire;
        t.gains_count = f.gains_count;
        t.pattern_size = f.pattern_size;
        // Here the whole channel array is copied, independent of channels_count.
        copy_array(t.channels, f.channels);
        copy_array(t.gain, f.gain);
        copy_array(t.pattern, f.pattern);
    });
}

int cpy_gaka(s_id_keep_alive* to, const s_id_keep_alive* from) {
    return copy_member(to, from, [](s_id_keep_alive& t, const s_id_keep_alive& f) { t = f; });
}

int cpy_gdc(s_gd_config* to, const s_gd_config* from) {
    return copy_member(to, from, [](s_gd_config& t, const s_gd_config& f) {
        t.channels_count = f.channels_count;
        t.wire = f.wire;
        copy_array(t.channels, f.channels);
    });
}

// Both keep-alives have the same type, so one copy serves the two.
int cpy_gdka(s_id_keep_alive* to, const s_id_keep_alive* from) {
    return cpy_gaka(to, from);
}

// From here on the copies assign the whole struct, so a field added later is carried over without
// a change here.
int cpy_gc(s_ggs_command* to, const s_ggs_command* from) {
    return copy_member(to, from, [](s_ggs_command& t, const s_ggs_command& f) { t = f; });
}

int cpy_gs(s_ggs_state* to, const s_ggs_state* from) {
    return copy_member(to, from, [](s_ggs_state& t, const s_ggs_state& f) { t = f; });
}

int cpy_channel(s_channel* to, const s_channel* from) {
    return copy_member(to, from, [](s_channel& t, const s_channel& f) { t = f; });
}

int cpy_id(s_id* to, const s_id* from) {
    return copy_member(to, from, [](s_id& t, const s_id& f) { t = f; });
}

int cpy_bss(s_rd_bss* to, const s_rd_bss* from) {
    return copy_member(to, from, [](s_rd_bss& t, const s_rd_bss& f) { t = f; });
}

int cpy_ggc(s_gateway_config* to, const s_gateway_config* from) {
    return copy_member(to, from, [](s_gateway_config& t, const s_gateway_config& f) { t = f; });
}

int cpy_debug(s_debug* to, const s_debug* from) {
    return copy_member(to, from, [](s_debug& t, const s_debug& f) { t = f; });
}

int cpy_tstcfg(s_test_config* to, const s_test_config* from) {
    return copy_member(to, from, [](s_test_config& t, const s_test_config& f) { t = f; });
}

int cpy_tstka(s_tst_keep_alive* to, const s_tst_keep_alive* from) {
    return copy_member(to, from, [](s_tst_keep_alive& t, const s_tst_keep_alive& f) { t = f; });
}
