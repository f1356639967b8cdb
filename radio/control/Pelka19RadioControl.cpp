/*
 * Runs the controller's side of a radio station link as a state machine that does no waiting of
 * its own. The process call, given the current time, picks at most one task at a time; the read
 * call turns that task into request bytes, and the write call takes in received bytes and applies
 * the reply. Update flags carry each task's progress between these calls and decide whether the
 * station counts as connected. The record keeps wanted settings apart from the values last learned
 * from the station; setters change the former and mark them for sending, while getters return the
 * latter.
 */
#include "radio/control/Pelka19RadioControl.h"

#include "radio/control/P19Messages.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace p19 {

const s_proto_p19_const_name proto_p19_state[p19_name_rows] = {
    {P19_STATE_NO_CONNECTION, "no connection"},
    {P19_STATE_WORK, "work"},
    {-1, nullptr},
};

const s_proto_p19_const_name proto_p19_substate[p19_name_rows] = {
    {P19_SUBSTATE_NONE, "none"},
    {P19_SUBSTATE_SEND_REQUEST, "send request"},
    {P19_SUBSTATE_WAIT_RESPONSE, "wait response"},
    {P19_SUBSTATE_TO_REQUEST, "TO request"},
    {-1, nullptr},
};

const s_proto_p19_const_name proto_p19_task[p19_name_rows] = {
    {P19_TASK_NONE, "none"},
    {P19_TASK_GET_ID, "get id"},
    {P19_TASK_GET_ALL_REGS, "get all regs "},
    {P19_TASK_SET_FREQ, "set freq"},
    {P19_TASK_SET_SQUELSH, "set squelsh"},
    {-1, nullptr},
};

const s_proto_p19_const_name proto_p19_task_state[p19_name_rows] = {
    {P19_TASK_STATE_NONE, "none"},
    {P19_TASK_STATE_NEED_UPDATE, "need update"},
    {P19_TASK_STATE_SEND_UPDATE, "send update"},
    {P19_TASK_STATE_WAS_UPDATE, "was update"},
    {-1, nullptr},
};

namespace {

// These waits are compared directly with the results of Mux::timevaldiff and so share its unit.
constexpr std::int64_t default_wait_response = 5000;
constexpr std::int64_t default_send_request = 30000;
constexpr float default_freq_min = 100.0f;
constexpr float default_freq_max = 500.0f;
constexpr float default_freq_step = 0.008333f;
constexpr double base_mhz = 100.0;
constexpr double channels_per_mhz = 120.0;
// Channel 8191 lies at 100 + 8191 / 120, about 168.258 MHz. The register therefore ends well below
// default_freq_max, and pelka19_radio_control_set_freq needs its own check on the channel.
constexpr int last_channel = 0x1FFF; // the frrs register holds 13 bits
constexpr std::uint16_t squelsh_bit = 0x8000;
// pelka19_show_uni clears this many bytes, so show_buf must be at least this large.
constexpr int show_size = 8191;

s_pelka19_radio_control* record_of(void* rc) {
    return static_cast<s_pelka19_radio_control*>(rc);
}

// Channel 0 is 100 MHz, channel 60 is 100.5 MHz and channel 120 is 101 MHz. The sum is formed in
// double and rounded to float once at the end.
float channel_mhz(int channel) {
    return static_cast<float>(base_mhz + channel / channels_per_mhz);
}

std::int32_t squelsh_of(std::uint16_t mr1) {
    return (mr1 & squelsh_bit) != 0 ? 1 : 0;
}

// Zero seconds marks a time as unset, so a clock that starts at 0 looks unset during its first
// second.
bool never_set(const Mux::timeval& time) {
    return time.tv_sec == 0;
}

// A clock stepped back: the stored time restarts from now, so its wait still ends.
void clamp(Mux::timeval& stored, const Mux::timeval& now) {
    if (!never_set(stored) && Mux::timevaldiff(now, stored) > 0)
        stored = now;
}

// The time since a stored time; `never` when it was never set.
std::int64_t since(const Mux::timeval& stored, const Mux::timeval& now, std::int64_t never) {
    // Callers pass the full waiting time as `never`, which makes a request that was never sent due
    // at once.
    return never_set(stored) ? never : Mux::timevaldiff(stored, now);
}

// Occupies the single task slot, so callers first check that it is free. The substate is what
// makes the next pelka19_radio_control_read build the request; `update` must be the flag that
// belongs to the task.
void start_task(s_pelka19_radio_control& rc, std::int32_t task, std::int32_t& update,
                const Mux::timeval& now) {
    rc.time_request = now;
    update = P19_TASK_STATE_SEND_UPDATE;
    rc.task = task;
    rc.substate = P19_SUBSTATE_SEND_REQUEST;
}

// Gives the flag that start_task was handed for the running task, so that a timeout can reset it.
// A new task needs its case here as well.
std::int32_t* update_of_task(s_pelka19_radio_control& rc) {
    switch (rc.task) {
    case P19_TASK_GET_ID:
        return &rc.update_id;
    case P19_TASK_GET_ALL_REGS:
        return &rc.update_regs;
    case P19_TASK_SET_FREQ:
        return &rc.update_freq;
    case P19_TASK_SET_SQUELSH:
        return &rc.update_squelsh;
    default:
        return nullptr;
    }
}

void store_register(s_pelka19_radio_control& rc, const s_p19_reg& reg) {
    auto& regs = rc.radio_regs;
    switch (reg.addr) {
    case P19_REG_CW:
        regs.cw = reg.cw.cw;
        break;
    case P19_REG_CNTR:
        regs.cntr = reg.cntr.request;
        break;
    case P19_REG_MR1:
        regs.mr1 = reg.data;
        // The wanted copy follows the station too, so that a later squelsh write changes one bit
        // of the current register and keeps the others.
        rc.mr1 = reg.data;
        rc.radio_squelsh = squelsh_of(reg.data);
        break;
    case P19_REG_MR2:
        regs.mr2 = reg.data;
        break;
    case P19_REG_FRRS:
        regs.frrs = {reg.frrs.kf, reg.frrs.f};
        // Only kf reaches the wanted side. Copying f as well would let a poll overwrite a channel
        // that was asked for but not yet sent.
        rc.frrs.kf = reg.frrs.kf;
        rc.radio_freq = channel_mhz(reg.frrs.f);
        break;
    case P19_REG_PKM:
        regs.pkm = {reg.pkm.power, reg.pkm.kfamp};
        break;
    case P19_REG_KSW:
        regs.ksw = reg.ksw.kf;
        break;
    case P19_REG_TC:
        regs.tc = {reg.tc.tki, reg.tc.tr};
        break;
    case P19_REG_VARU:
        regs.varu = {reg.varu.kf, reg.varu.v};
        break;
    case P19_REG_SQL:
        regs.sql = reg.sql.sql;
        break;
    case P19_REG_DIN:
        regs.din = reg.data;
        break;
    case P19_REG_DTO:
        regs.dto = reg.data;
        break;
    case P19_REG_STRS:
        regs.strs = reg.data;
        break;
    case P19_REG_POUT:
        regs.pout = reg.data;
        break;
    default:
        // The registers from P19_REG_AD0 and from P19_REG_DV1 are stored by their distance from
        // the first of their group. An address outside both ranges is ignored.
        if (reg.addr >= P19_REG_AD0 && reg.addr < P19_REG_DV1)
            regs.ad[reg.addr - P19_REG_AD0] = reg.data;
        else if (reg.addr >= P19_REG_DV1 && reg.addr < p19_reg_count)
            regs.dv[reg.addr - P19_REG_DV1] = reg.data;
        break;
    }
}

void decode_registers(s_pelka19_radio_control& rc, const s_p19_rst_get_regs& reply) {
    // The words the reply carries, within the 32 a record holds; an odd byte counts as a word.
    const int words = std::min((reply.bytes_count + 1) / 2, p19_max_regs);
    // The reply does not say which registers it holds. The start address is the one build_request
    // stored when it built the request.
    int address = rc.get_regs_addr;
    for (int used = 0; used < rc.get_regs_count && used < words;) {
        s_p19_reg reg{};
        int n = -1;
        if (address != P19_REG_CW || used + 1 < words) // the cw pair needs both of its words
            n = unpack_p19_reg(&reg, static_cast<std::uint8_t>(address), reply.regs + used);
        if (n > 0)
            store_register(rc, reg);
        else
            n = 1;
        // Address and word index move together by the number of words the register used, so a
        // register of two words does not shift the ones after it.
        address += n;
        used += n;
    }
}

// A set-registers reply takes over the registers the request wrote.
void echo_registers(s_pelka19_radio_control& rc, const s_p19_rst_set_regs& reply) {
    const int first = reply.reg_addr;
    const int count = reply.regs_count;
    if (first >= P19_REG_FRRS && first <= count + P19_REG_FRRS) {
        // The reply carries just an address and a count, no values. The new channel is therefore
        // taken from the wanted side, and radio_freq changes without waiting for the next poll.
        rc.radio_regs.frrs.f = rc.frrs.f;
        rc.radio_freq = channel_mhz(rc.frrs.f);
    }
    if (first >= P19_REG_MR1 && first <= count + P19_REG_MR1) {
        rc.radio_regs.mr1 = rc.mr1;
        rc.radio_squelsh = squelsh_of(rc.mr1);
    }
}

// The flag is set in any case, but the task slot is emptied only if it holds this very task. A
// late reply to a request that has timed out thus does not remove the task that runs now.
void finish(s_pelka19_radio_control& rc, std::int32_t task, std::int32_t& update,
            std::int32_t state) {
    update = state;
    if (rc.task == task)
        rc.task = P19_TASK_NONE;
}

void handle_reply(s_pelka19_radio_control& rc, const s_p19_cmd& reply) {
    // Only the error cases use this value; in other replies the same byte belongs to another
    // payload member.
    const std::int32_t e = reply.rst_error.error;
    switch (reply.msgFunc) {
    case P19_GET_ID | P19_ERROR_FLAG:
        // Resetting the flag to none makes the next process call leave the work state, because
        // that state needs both the id and the registers.
        finish(rc, P19_TASK_GET_ID, rc.update_id, P19_TASK_STATE_NONE);
        rc.last_error = rc.last_error_id = e;
        break;
    case P19_GET_REGS | P19_ERROR_FLAG:
        finish(rc, P19_TASK_GET_ALL_REGS, rc.update_regs, P19_TASK_STATE_NONE);
        rc.last_error = rc.last_error_get_regs = e;
        break;
    case P19_SET_REGS | P19_ERROR_FLAG:
        // Frequency and squelsh are written with the same function code, so the running task is
        // what tells which write was refused. If neither runs, just the error fields change.
        if (rc.task == P19_TASK_SET_FREQ)
            finish(rc, P19_TASK_SET_FREQ, rc.update_freq, P19_TASK_STATE_NONE);
        else if (rc.task == P19_TASK_SET_SQUELSH)
            finish(rc, P19_TASK_SET_SQUELSH, rc.update_squelsh, P19_TASK_STATE_NONE);
        rc.last_error = rc.last_error_set_regs = e;
        break;
    case P19_GET_ID:
        finish(rc, P19_TASK_GET_ID, rc.update_id, P19_TASK_STATE_WAS_UPDATE);
        // A good reply clears the overall error and the one of its own kind; the errors of the
        // other kinds stay until their next reply.
        rc.last_error = rc.last_error_id = 0;
        rc.id = reply.rst_id;
        break;
    case P19_GET_REGS:
        finish(rc, P19_TASK_GET_ALL_REGS, rc.update_regs, P19_TASK_STATE_WAS_UPDATE);
        rc.last_error = rc.last_error_get_regs = 0;
        decode_registers(rc, reply.rst_get_regs);
        break;
    case P19_SET_REGS:
        // As with refusals, the running task decides which write has been confirmed.
        if (rc.task == P19_TASK_SET_FREQ)
            finish(rc, P19_TASK_SET_FREQ, rc.update_freq, P19_TASK_STATE_WAS_UPDATE);
        else if (rc.task == P19_TASK_SET_SQUELSH)
            finish(rc, P19_TASK_SET_SQUELSH, rc.update_squelsh, P19_TASK_STATE_WAS_UPDATE);
        rc.last_error = rc.last_error_set_regs = 0;
        echo_registers(rc, reply.rst_set_regs);
        break;
    // A function code without a case leaves the substate alone, so a pending request goes on
    // waiting for its answer.
    default:
        return;
    }
    rc.substate = P19_SUBSTATE_NONE;
}

// Changes the top bit alone: 0x0012 becomes 0x8012 when switched on and 0x0012 again when switched
// off. Values other than 0 and 1, such as the -1 set at open, leave the register as it is.
void apply_squelsh(s_pelka19_radio_control& rc) {
    if (rc.squelsh == 1)
        rc.mr1 |= squelsh_bit;
    else if (rc.squelsh == 0)
        rc.mr1 &= static_cast<std::uint16_t>(~squelsh_bit);
}

// Builds the request of the running task into cmd_out; false when there is none to send.
bool build_request(s_pelka19_radio_control& rc) {
    auto& out = rc.cmd_out;
    const auto addr = static_cast<std::uint8_t>(rc.radio_addr);
    const s_proto_p19_header set_regs{addr, P19_SET_REGS, 0};
    s_p19_reg reg{};
    switch (rc.task) {
    case P19_TASK_GET_ID:
        out.msgAddr = addr;
        out.msgFunc = P19_GET_ID;
        return true;
    case P19_TASK_GET_ALL_REGS:
        // The range is kept in the record because decode_registers needs it to give the words of
        // the reply their addresses.
        rc.get_regs_addr = 0;
        rc.get_regs_count = p19_reg_count;
        out.msgAddr = addr;
        out.msgFunc = P19_GET_REGS;
        out.ctl_get_regs = {rc.get_regs_addr, rc.get_regs_count};
        return true;
    case P19_TASK_SET_FREQ:
        reg.addr = P19_REG_FRRS;
        // kf and the channel share one register, which is written as a whole, so the kf last
        // learned from the station goes along with the new channel.
        reg.frrs.kf = rc.frrs.kf;
        reg.frrs.f = rc.frrs.f;
        return pack_p19_reg(&out, &set_regs, &reg) == 0;
    case P19_TASK_SET_SQUELSH:
        // A poll since set_sql has brought the station's mr1 back: the asked switch goes on it.
        apply_squelsh(rc);
        reg.addr = P19_REG_MR1;
        reg.data = rc.mr1;
        return pack_p19_reg(&out, &set_regs, &reg) == 0;
    default:
        return false;
    }
}

// The names go into %s conversions, so a number without a table entry must still yield a string.
const char* name_of(const s_proto_p19_const_name* table, std::int32_t id) {
    const char* name = proto_p19_find_name_by_id(table, id);
    return name != nullptr ? name : "unknown";
}

} // namespace

int pelka19_radio_control_open(void* p) {
    auto* rc = record_of(p);
    if (rc == nullptr)
        return 0;
    // The station address is not set here and must be in the record before the open, since the
    // channel takes it over below. The same holds for the channel member, which has to be
    // value-initialised before the first open.
    rc->state = P19_STATE_NO_CONNECTION;
    rc->substate = P19_SUBSTATE_NONE;
    rc->task = P19_TASK_NONE;
    rc->update_freq = rc->update_squelsh = rc->update_id = rc->update_regs = 0;
    rc->last_error = rc->last_error_id = rc->last_error_get_regs = rc->last_error_set_regs = 0;
    rc->control_init = 0;
    rc->freq = 0;
    rc->frrs = {0, 0};
    rc->mr1 = 0;
    rc->squelsh = -1;
    rc->type_emission = -1;
    rc->radio_freq = 0;
    rc->radio_squelsh = -1;
    rc->radio_type_emission = -1;
    // With these times unset, the first process call asks for the id at once, and the registers
    // follow as soon as the task slot is free.
    rc->time_now = rc->time_get_id = rc->time_get_regs = Mux::timeval();
    // A positive wait that the caller stored beforehand is kept; zero or a negative value is
    // replaced by the default.
    if (rc->to_send_request <= 0)
        rc->to_send_request = default_send_request;
    if (rc->to_wait_response <= 0)
        rc->to_wait_response = default_wait_response;
    rc->freq_min = default_freq_min;
    rc->freq_max = default_freq_max;
    rc->freq_step = default_freq_step;
    proto_p19_chan_open(&rc->chan, static_cast<std::uint8_t>(rc->radio_addr),
                        PROTO_MODE_P19_CONTROLER);
    return 0;
}

int pelka19_radio_control_close(void* p) {
    auto* rc = record_of(p);
    if (rc == nullptr)
        return 0;
    proto_p19_chan_close(&rc->chan);
    return 0;
}

// The order of the blocks sets the priority: connecting comes first, then the register poll, then
// frequency, then squelsh. Each start fills the task slot, so the blocks after it find it taken
// and wait for a later call.
int pelka19_radio_control_process(void* p, const Mux::timeval& now) {
    auto* rc = record_of(p);
    if (rc == nullptr)
        return 0;
    // pelka19_radio_control_read has no time argument and stamps its request with this value, so
    // process has to be called regularly for timeouts to be right.
    rc->time_now = now;
    clamp(rc->time_get_id, now);
    clamp(rc->time_get_regs, now);
    clamp(rc->time_request, now);

    // Connecting takes several calls. One starts the id request, a later one starts the register
    // poll once the id has been answered, and another one after the poll's reply sees both flags
    // updated and enters the work state.
    if (rc->state == P19_STATE_NO_CONNECTION) {
        if (rc->task == P19_TASK_NONE && rc->update_id == P19_TASK_STATE_NONE &&
            since(rc->time_get_id, now, rc->to_send_request) >= rc->to_send_request) {
            // Set when the request is started, not when it is answered, so a silent station is
            // asked again only after the full interval.
            rc->time_get_id = now;
            start_task(*rc, P19_TASK_GET_ID, rc->update_id, now);
        }
        if (rc->update_regs == P19_TASK_STATE_WAS_UPDATE &&
            rc->update_id == P19_TASK_STATE_WAS_UPDATE) {
            rc->state = P19_STATE_WORK;
            // Only the first connection after an open adopts the station's settings as the wanted
            // ones. After a reconnect the wanted frequency and squelsh stay as they were.
            if (rc->control_init == 0) {
                rc->control_init = 1;
                rc->freq = rc->radio_freq;
                rc->frrs = rc->radio_regs.frrs;
                rc->type_emission = rc->radio_type_emission;
                rc->squelsh = rc->radio_squelsh;
                rc->mr1 = rc->radio_regs.mr1;
            }
        }
    } else if (rc->state == P19_STATE_WORK) {
        // A refusal or a timeout puts a flag back to none and ends the connection here. A poll in
        // progress has its flag at send update, so routine polling does not interrupt the work
        // state.
        if (rc->update_regs == P19_TASK_STATE_NONE || rc->update_id == P19_TASK_STATE_NONE)
            rc->state = P19_STATE_NO_CONNECTION;
    } else {
        rc->state = P19_STATE_NO_CONNECTION;
    }

    // Polls when the interval has passed or when a write has asked for a fresh look. A poll
    // already marked as sent is not started a second time.
    if (rc->task == P19_TASK_NONE && rc->update_regs != P19_TASK_STATE_SEND_UPDATE &&
        (since(rc->time_get_regs, now, rc->to_send_request) >= rc->to_send_request ||
         rc->update_regs == P19_TASK_STATE_NEED_UPDATE)) {
        rc->time_get_regs = now;
        start_task(*rc, P19_TASK_GET_ALL_REGS, rc->update_regs, now);
    }
    if (rc->task == P19_TASK_NONE && rc->update_freq == P19_TASK_STATE_NEED_UPDATE) {
        start_task(*rc, P19_TASK_SET_FREQ, rc->update_freq, now);
        rc->update_regs = P19_TASK_STATE_NEED_UPDATE; // a poll follows the write
    }
    // If both settings are waiting, the frequency goes first, the poll it demands comes next, and
    // the squelsh is written after that. build_request therefore puts the wanted switch onto mr1
    // again.
    if (rc->task == P19_TASK_NONE && rc->update_squelsh == P19_TASK_STATE_NEED_UPDATE) {
        start_task(*rc, P19_TASK_SET_SQUELSH, rc->update_squelsh, now);
        rc->update_regs = P19_TASK_STATE_NEED_UPDATE;
    }

    // Counts only after the request has been built, from the time that read stored. With the
    // default wait of 5000, a request stamped 1000 is given up from 6000 on.
    if (rc->substate == P19_SUBSTATE_WAIT_RESPONSE &&
        Mux::timevaldiff(rc->time_request, now) >= rc->to_wait_response) {
        rc->substate = P19_SUBSTATE_TO_REQUEST;
        // For the id or the registers this ends the connection at the next call. For a frequency
        // or squelsh write the flag is no longer at need update, so the write is not repeated
        // unless it is asked for again.
        if (std::int32_t* update = update_of_task(*rc))
            *update = P19_TASK_STATE_NONE;
        rc->task = P19_TASK_NONE;
        // A reply cut short would otherwise hold its bytes for ever.
        proto_p19_chan_resync(&rc->chan);
    }
    return 0;
}

// A positive result is the number of bytes to send, 0 means nothing to send and a negative value
// is the status of a failed build.
int pelka19_radio_control_read(void* p, void* bytes, int size) {
    auto* rc = record_of(p);
    if (rc == nullptr || bytes == nullptr || size < 1)
        return 0;
    auto* out = static_cast<std::uint8_t*>(bytes);
    // The rest of a request handed out in part goes before anything else.
    if (rc->chan.tx_buf != nullptr && rc->chan.tx_len > 0)
        return proto_p19_chan_read_input(&rc->chan, out, size);
    // The payload members share memory, so leftovers of an earlier request are cleared before the
    // new one is filled in.
    std::memset(&rc->cmd_out, 0, sizeof rc->cmd_out);
    std::memset(&rc->cmd_in, 0, sizeof rc->cmd_in);
    if (rc->substate != P19_SUBSTATE_SEND_REQUEST || !build_request(*rc))
        return 0;
    // Queueing also empties the written queue, so the record fetched below is the result of this
    // request and not of an earlier one.
    proto_p19_chan_write_output(&rc->chan, &rc->cmd_out, 1);
    const int n = proto_p19_chan_read_input(&rc->chan, out, size);
    if (proto_p19_chan_read_written_output(&rc->chan, &rc->cmd_in, 1) != 1)
        return 0;
    // The substate has not changed yet, so after a failed build the next read tries the same
    // request again.
    if (rc->cmd_in.cmdStatus != 0)
        return rc->cmd_in.cmdStatus;
    // The wait for the reply begins here. Had it kept the time from start_task, a caller that
    // reads late would lose part of the wait.
    rc->time_request = rc->time_now;
    rc->substate = P19_SUBSTATE_WAIT_RESPONSE;
    // If the caller's buffer was too small this is only the first part of the frame; the following
    // reads hand out the remainder before a new request is considered.
    return n;
}

int pelka19_radio_control_write(void* p, const void* bytes, int size) {
    auto* rc = record_of(p);
    if (rc == nullptr || bytes == nullptr || size < 1)
        return 0;
    std::memset(&rc->cmd_out, 0, sizeof rc->cmd_out);
    std::memset(&rc->cmd_in, 0, sizeof rc->cmd_in);
    // Bytes may arrive in pieces of any size; the channel keeps an unfinished frame until a later
    // call completes it.
    proto_p19_chan_write_input(&rc->chan, static_cast<const std::uint8_t*>(bytes), size);
    // Records of failed parse attempts must not hold a reply back; one good reply per call.
    while (proto_p19_chan_read_output(&rc->chan, &rc->cmd_in, 1) == 1) {
        if (rc->cmd_in.cmdStatus == 0) {
            // Further good records stay in the receive queue and are handled by later calls, which
            // need new bytes to get this far.
            handle_reply(*rc, rc->cmd_in);
            break;
        }
    }
    return 0;
}

int pelka19_radio_control_set_freq(void* p, float mhz) {
    auto* rc = record_of(p);
    // Written as a negated range check so that a value that is not a number is turned away too;
    // every comparison with it is false.
    if (rc == nullptr || !(mhz >= rc->freq_min && mhz <= rc->freq_max))
        return 0;
    // Picks the nearer of the two channels around the asked frequency. For 118.005 MHz, 18.005 *
    // 120 is about 2160.6, so the choice is between 2160 at 118 MHz and 2161 at 118.00833 MHz, and
    // 2161 is closer. A tie takes the lower channel.
    const int n = static_cast<int>(std::floor((mhz - 100.0f) * 120.0f));
    const float a = channel_mhz(n);
    const float b = channel_mhz(n + 1);
    const int channel = mhz - a > b - mhz ? n + 1 : n;
    // A channel the register cannot hold would write another frequency.
    if (channel < 0 || channel > last_channel)
        return 0;
    rc->frrs.kf = rc->radio_regs.frrs.kf;
    // The frequency of the chosen channel is stored, not the one asked for, so the record shows
    // what will be sent.
    rc->freq = channel == n ? a : b;
    rc->frrs.f = static_cast<std::uint16_t>(channel);
    // Nothing is sent here. The flag waits until a process call finds the task slot free, and a
    // second call before that simply replaces the channel.
    rc->update_freq = P19_TASK_STATE_NEED_UPDATE;
    return 0;
}

int pelka19_radio_control_set_sql(void* p, std::int32_t squelsh) {
    auto* rc = record_of(p);
    if (rc == nullptr)
        return 0;
    // The switch is remembered apart from mr1 because a poll may replace mr1 before the write is
    // built. With a value other than 0 or 1 the register is still sent, but with its switch bit
    // unchanged.
    rc->squelsh = squelsh;
    apply_squelsh(*rc);
    rc->update_squelsh = P19_TASK_STATE_NEED_UPDATE;
    return 0;
}

int pelka19_radio_control_set_type_emission(void* p, std::int32_t type) {
    auto* rc = record_of(p);
    if (rc != nullptr)
        rc->type_emission = type;
    return 0;
}

// Returns what the station last reported or confirmed, not what was asked for, so a new setting
// shows up only after its reply. Before the first register reply it is 0.
float pelka19_radio_control_get_freq(void* p) {
    const auto* rc = record_of(p);
    return rc == nullptr ? 0.0f : rc->radio_freq;
}

// The result -1 stands for a null record and also for a station whose mr1 has not been read yet.
std::int32_t pelka19_radio_control_get_sql(void* p) {
    const auto* rc = record_of(p);
    return rc == nullptr ? -1 : rc->radio_squelsh;
}

std::int32_t pelka19_radio_control_get_type_emission(void* p) {
    const auto* rc = record_of(p);
    return rc == nullptr ? -1 : rc->radio_type_emission;
}

int pelka19_radio_control_isconnected(void* p) {
    const auto* rc = record_of(p);
    return rc != nullptr && rc->state == P19_STATE_WORK ? 1 : 0;
}

// This is the code from the last refusal and returns to 0 with the next good reply of a handled
// kind. A timeout does not change it.
int pelka19_radio_control_protocol_error(void* p) {
    const auto* rc = record_of(p);
    return rc == nullptr ? 0 : rc->last_error;
}

int pelka19_radio_control_hardware_error(void* p) {
    const auto* rc = record_of(p);
    // Outside the work state the registers may be left over from an earlier connection, so no
    // fault is reported from them.
    if (rc == nullptr || rc->state != P19_STATE_WORK)
        return 0;
    // One non-zero dv register is enough to report a fault; the result does not tell which one it
    // was.
    for (std::uint16_t dv : rc->radio_regs.dv) {
        if (dv != 0)
            return 1;
    }
    return 0;
}

int pelka19_show_uni(void* p, char* text, int size) {
    const auto* rc = record_of(p);
    if (rc == nullptr || text == nullptr || size < 1)
        return 0;
    // The whole size given by the caller is cleared, so it must not exceed the real buffer.
    std::memset(text, 0, size);
    const auto& regs = rc->radio_regs;
    // The write position passes through each call: p19_append receives it and returns the one for
    // the next line, and the last one is the function's result.
    int n = 0;
    n = p19_append(text, size, n, "\nShow Pelka 19 status:\n");
    n = p19_append(text, size, n, "         Control :\n");
    n = p19_append(text, size, n, "      radio addr : %d,\n", rc->radio_addr);
    n = p19_append(text, size, n, " TO send request : %lld,\n",
                   static_cast<long long>(rc->to_send_request));
    n = p19_append(text, size, n, "TO wait response : %lld,\n",
                   static_cast<long long>(rc->to_wait_response));
    n = p19_append(text, size, n, "           state : %s(%d),\n",
                   name_of(proto_p19_state, rc->state), rc->state);
    n = p19_append(text, size, n, "            task : %s(%d),\n", name_of(proto_p19_task, rc->task),
                   rc->task);
    n = p19_append(text, size, n, "     update freq : %s(%d),\n",
                   name_of(proto_p19_task_state, rc->update_freq), rc->update_freq);
    n = p19_append(text, size, n, "  update squelsh : %s(%d),\n",
                   name_of(proto_p19_task_state, rc->update_squelsh), rc->update_squelsh);
    n = p19_append(text, size, n, "       update id : %s(%d),\n",
                   name_of(proto_p19_task_state, rc->update_id), rc->update_id);
    n = p19_append(text, size, n, "     update regs : %s(%d),\n",
                   name_of(proto_p19_task_state, rc->update_regs), rc->update_regs);
    n = p19_append(text, size, n, "      last error : %s(%d),\n",
                   name_of(proto_p19_error, rc->last_error), rc->last_error);
    n = p19_append(text, size, n, "    last error id: %s(%d),\n",
                   name_of(proto_p19_error, rc->last_error_id), rc->last_error_id);
    n = p19_append(text, size, n, "last error get regs: %s(%d),\n",
                   name_of(proto_p19_error, rc->last_error_get_regs), rc->last_error_get_regs);
    n = p19_append(text, size, n, "last error set regs: %s(%d),\n",
                   name_of(proto_p19_error, rc->last_error_set_regs), rc->last_error_set_regs);
    n = p19_append(text, size, n, "      last error : %s(%d),\n",
                   name_of(proto_p19_error, rc->last_error), rc->last_error);
    n = p19_append(text, size, n, "       freq, MHz : %5.6f,\n", rc->freq);
    n = p19_append(text, size, n, "[frrs]        kf : %d,\n", rc->frrs.kf);
    n = p19_append(text, size, n, "[frrs]         f : %d,\n", rc->frrs.f);
    n = p19_append(text, size, n, "         squelsh : %s(%d),\n",
                   name_of(proto_p19_squelsh, rc->squelsh), rc->squelsh);
    n = p19_append(text, size, n, "[mr1]        reg : 0x%04X,\n", rc->mr1);
    n = p19_append(text, size, n, "\n         Radio :\n");
    n = p19_append(text, size, n, "       freq, MHz : %5.6f,\n", rc->radio_freq);
    n = p19_append(text, size, n, "[id]          id : %d,\n", rc->id.id);
    n = p19_append(text, size, n, "[id]     poweron : 0x%02X,\n", rc->id.poweron);
    n = p19_append(text, size, n, "[id]     flag_tx : %d,\n", rc->id.flag_tx);
    n = p19_append(text, size, n, "[id]     flag_rx : %d,\n", rc->id.flag_rx);
    n = p19_append(text, size, n, "[id]      flag_p : %s(%d),\n",
                   name_of(proto_p19_transmiter, rc->id.flag_p), rc->id.flag_p);
    n = p19_append(text, size, n, "[id]     flag_ak : %d,\n", rc->id.flag_ak);
    n = p19_append(text, size, n, "[id]     version : %d.%d,\n", rc->id.version_major,
                   rc->id.version_minor);
    n = p19_append(text, size, n, "[cw]          cw : %ld,\n", static_cast<long>(regs.cw));
    n = p19_append(text, size, n, "[cntr]   request : %d,\n", regs.cntr);
    n = p19_append(text, size, n, "         squelsh : %s(%d),\n",
                   name_of(proto_p19_squelsh, rc->radio_squelsh), rc->radio_squelsh);
    n = p19_append(text, size, n, "[mr1]        mr1 : 0x%04X,\n", regs.mr1);
    n = p19_append(text, size, n, "[mr2]        mr2 : 0x%04X,\n", regs.mr2);
    n = p19_append(text, size, n, "[frrs]        kf : %d,\n", regs.frrs.kf);
    n = p19_append(text, size, n, "[frrs]         f : %d,\n", regs.frrs.f);
    // The 5 W transmitter reports its power in tenths of a watt.
    const int power = rc->id.flag_p == 0 ? regs.pkm.power / 10 : regs.pkm.power;
    // Whole watts are printed. With flag_p at 0 a reading of 52 means 5.2 W and appears as 5,
    // while with other values of flag_p it appears as 52.
    n = p19_append(text, size, n, "[pkm]   power, W : %d,\n", power);
    n = p19_append(text, size, n, "[pkm]      kfamp : %d,\n", regs.pkm.kfamp);
    n = p19_append(text, size, n, "[ksw]         kf : %d,\n", regs.ksw);
    n = p19_append(text, size, n, "[tc]      tki, C : %d,\n", regs.tc.tki);
    n = p19_append(text, size, n, "[tc]       tr, C : %d,\n", regs.tc.tr);
    n = p19_append(text, size, n, "[varu]        kf : %s(%d),\n",
                   name_of(proto_p19_aru, regs.varu.kf), regs.varu.kf);
    n = p19_append(text, size, n, "[varu]      v, V : %d,\n", regs.varu.v);
    n = p19_append(text, size, n, "[sql]        sql : %s(%d),\n", name_of(proto_p19_sql, regs.sql),
                   regs.sql);
    n = p19_append(text, size, n, "[din]            : 0x%04X,\n", regs.din);
    n = p19_append(text, size, n, "[dto]            : 0x%04X,\n", regs.dto);
    n = p19_append(text, size, n, "[strs]           : 0x%04X,\n", regs.strs);
    n = p19_append(text, size, n, "[pout]           : 0x%04X,\n", regs.pout);
    for (int i = 0; i < 8; ++i)
        n = p19_append(text, size, n, "[ad%d]            : 0x%04X,\n", i, regs.ad[i]);
    // The labels run from dv1 to dv4 while the array starts at 0, hence the added 1.
    for (int i = 0; i < 4; ++i)
        n = p19_append(text, size, n, "[dv%d]            : 0x%04X,\n", i + 1, regs.dv[i]);
    return n;
}

int pelka19_radio_control_show(void* rc, char* text, int size) {
    return pelka19_show_uni(rc, text, size);
}

int pelka19_radio_control_showfd(void* p, int fd) {
    auto* rc = record_of(p);
    if (rc == nullptr)
        return 0;
    // The text is assembled in the record's own buffer, so two calls on the same record must not
    // overlap.
    std::memset(rc->show_buf, 0, sizeof rc->show_buf);
    const int n = pelka19_show_uni(rc, rc->show_buf, show_size);
    // The text is written as it stands but for its doubled percent signs, never as a format.
    char out[sizeof rc->show_buf];
    int len = 0;
    for (int i = 0; i < n; ++i) {
        out[len++] = rc->show_buf[i];
        // Of each doubled sign the second is skipped: `50%%` goes out as `50%`. The output can
        // only become shorter than the input, so an array of the same size holds it.
        if (rc->show_buf[i] == '%' && i + 1 < n && rc->show_buf[i + 1] == '%')
            ++i;
    }
    // A write may accept only part of the text, so the loop continues from the first byte not yet
    // written. An interrupted call is repeated; another error or a result of 0 ends the loop.
    for (int written = 0; written < len;) {
        const ssize_t w = ::write(fd, out + written, len - written);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            break;
        written += static_cast<int>(w);
    }
    // This is the length of the prepared text, also when writing ended early.
    return len;
}

} // namespace p19
