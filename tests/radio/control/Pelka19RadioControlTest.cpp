/*
 * Runs the station engine through its C functions against a simulated line and a clock that the
 * test sets, and checks request bytes, task states and decoded values. process() picks the task
 * that is due, read() hands out its request, and write() takes reply bytes in and decodes them.
 * The engine's record is shared by these calls, so the order process, read, carry, write matters;
 * step() runs it once, and tests that look at a state in between make the calls singly. Changes of
 * the connection show up one process() call after the reply or time-out that causes them. The last
 * tests compare the text dump of the same record.
 */
#include "radio/control/Pelka19RadioControl.h"

#include "radio/control/P19Messages.h"

#include "P19Line.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

using namespace p19;

namespace {

// The engine is given absolute times; the millisecond values in the tests are offsets from this
// second.
constexpr long start_seconds = 1700000000;

// Splits the offset into seconds and microseconds: at(35009) is 35 seconds after the start and
// 9000 microseconds. The offset must not be negative, or the microseconds would be negative too.
Mux::timeval at(long ms) {
    return Mux::timeval(start_seconds + ms / 1000, (ms % 1000) * 1000);
}

} // namespace

// An engine opened for station 1, the station on its line, and a clock the test sets.
class P19Engine : public testing::Test {
protected:
    // The address is set before the open, which keeps it; the request frames the tests expect
    // begin with this 1.
    P19Engine() {
        rc.radio_addr = 1;
        pelka19_radio_control_open(&rc);
    }
    ~P19Engine() override { pelka19_radio_control_close(&rc); }

    void process(long ms) { pelka19_radio_control_process(&rc, at(ms)); }

    // Trims the buffer to what the engine handed out, so an empty result means that nothing was
    // due. A small size gives the first part of a request.
    Bytes read(int size = 512) {
        Bytes bytes(size);
        const int n = pelka19_radio_control_read(&rc, bytes.data(), size);
        bytes.resize(n > 0 ? n : 0);
        return bytes;
    }

    void write(const Bytes& bytes) {
        pelka19_radio_control_write(&rc, bytes.data(), static_cast<int>(bytes.size()));
    }

    // Process at ms, carry the request that is due to the station and its reply back.
    Bytes step(long ms) {
        // The clock moves first, because read() has nothing to hand out until process() has
        // started a task. If none is due, the returned request is empty.
        process(ms);
        const Bytes request = read();
        write(line.carry(request));
        return request;
    }

    // Identity, then the first poll; work from the process after them.
    void connect() {
        // Uses the times 0, 10 and 20, so callers go on with later ones and the next periodic poll
        // counts from 10. A failed ASSERT leaves this helper alone; the test that called it runs
        // on.
        ASSERT_EQ(frame(1, 17, {}), step(0));
        ASSERT_EQ(frame(1, 3, {0, 0, 0, 28}), step(10));
        process(20);
        ASSERT_EQ(1, pelka19_radio_control_isconnected(&rc));
    }

    // The returned count leaves out the closing zero byte, so after the resize the text can be
    // compared with a literal.
    std::string show() {
        std::string text(8192, '\0');
        const int n = pelka19_show_uni(&rc, text.data(), 8192);
        text.resize(n);
        return text;
    }

    s_pelka19_radio_control rc{};
    P19Line line;
};

// Follows the start step by step where connect() just passes through it. Work needs both the
// identity and a register poll, and a process() call after them.
TEST_F(P19Engine, IdentityFirstThenAPollThenWork) {
    process(0);
    EXPECT_EQ(P19_TASK_GET_ID, rc.task);
    const Bytes get_id = read();
    EXPECT_EQ(frame(1, 17, {}), get_id);
    EXPECT_EQ(P19_SUBSTATE_WAIT_RESPONSE, rc.substate);
    EXPECT_TRUE(read().empty()); // one request on the line at a time
    write(line.carry(get_id));
    // The reply is decoded inside write(); no further process() is needed for the identity fields
    // to be filled.
    EXPECT_EQ(P19_TASK_STATE_WAS_UPDATE, rc.update_id);
    EXPECT_EQ(19, rc.id.id);
    EXPECT_EQ(0x5A, rc.id.poweron);
    EXPECT_EQ(0, pelka19_radio_control_isconnected(&rc));

    EXPECT_EQ(frame(1, 3, {0, 0, 0, 28}), step(10));
    // The registers have arrived by now, but the connection state changes in the next process().
    EXPECT_EQ(0, pelka19_radio_control_isconnected(&rc));
    process(20);
    EXPECT_EQ(1, pelka19_radio_control_isconnected(&rc));
    // The Control values start from the station's.
    EXPECT_FLOAT_EQ(150.0f, rc.freq);
    // Channel 6000 on a grid of 120 channels per MHz from 100 MHz up: 100 + 6000 / 120 = 150.
    EXPECT_FLOAT_EQ(150.0f, pelka19_radio_control_get_freq(&rc));
    EXPECT_EQ(1, rc.frrs.kf);
    EXPECT_EQ(6000, rc.frrs.f);
    EXPECT_EQ(0, rc.squelsh);
    EXPECT_EQ(0x0001, rc.mr1);
    EXPECT_EQ(-1, pelka19_radio_control_get_type_emission(&rc));
    EXPECT_EQ(2, rc.radio_regs.cntr);
    EXPECT_EQ(0x1010, rc.radio_regs.ad[0]);
    EXPECT_EQ(2, rc.radio_regs.varu.kf);
    // The first register is the low half and the second the high half: 0x0000 and 0x0101 make
    // 0x01010000.
    EXPECT_EQ(0x01010000u, rc.radio_regs.cw);
}

// The channel is (MHz - 100) * 120 rounded to the nearest whole number, and it must fit 13 bits, 0
// to 8191. 150.004 gives 6000.48 and so 6000, 150.005 gives 6000.6 and so 6001. 168.258 lands on
// 8191, the last channel, while 168.3 would need 8196 and is refused.
TEST_F(P19Engine, FrequenciesSnapToTheChannelGridWithinTheRegister) {
    struct Case {
        float mhz;
        bool taken;
        int channel;
        float freq;
    } cases[] = {
        {150.004f, true, 6000, 150.0f}, {150.005f, true, 6001, 150.00833f},
        {100.0f, true, 0, 100.0f},      {168.258f, true, 8191, 168.25833f},
        {99.99f, false, 0, 0},          {200.0f, false, 0, 0},
        {500.1f, false, 0, 0},          {168.3f, false, 0, 0},
    };
    for (const Case& c : cases) {
        // Opening again clears what the case before left in the record; the refused cases depend
        // on it, since they expect zeros.
        pelka19_radio_control_open(&rc);
        // A kf that differs from the cleared Control value shows that an accepted frequency takes
        // kf over from the station's registers.
        rc.radio_regs.frrs.kf = 5;
        pelka19_radio_control_set_freq(&rc, c.mhz);
        if (c.taken) {
            EXPECT_EQ(c.channel, rc.frrs.f) << c.mhz;
            EXPECT_NEAR(c.freq, rc.freq, 1e-4) << c.mhz;
            EXPECT_EQ(5, rc.frrs.kf) << c.mhz;
            EXPECT_EQ(P19_TASK_STATE_NEED_UPDATE, rc.update_freq) << c.mhz;
        } else {
            // A refused frequency changes nothing: even kf stays 0 although the station's is 5,
            // and no write is queued.
            EXPECT_EQ(0, rc.frrs.f) << c.mhz;
            EXPECT_EQ(0, rc.frrs.kf) << c.mhz;
            EXPECT_EQ(0.0f, rc.freq) << c.mhz;
            EXPECT_EQ(P19_TASK_STATE_NONE, rc.update_freq) << c.mhz;
        }
    }
}

TEST_F(P19Engine, AFrequencyWriteSetsRegister5AndAPollFollowsItsReply) {
    connect();
    pelka19_radio_control_set_freq(&rc, 150.005f);
    process(100);
    EXPECT_EQ(P19_TASK_SET_FREQ, rc.task);
    const Bytes request = read();
    // Register 5, one register, two data bytes. Channel 6001 is 0x1771 and kf 1 in the bits from
    // 13 up adds 0x2000, which makes 0x3771.
    EXPECT_EQ(frame(1, 16, {0, 5, 0, 1, 2, 0x37, 0x71}), request); // kf 1, channel 6001
    write(line.carry(request));
    EXPECT_EQ(1 << 13 | 6001, line.station.registers[5]);
    EXPECT_EQ(P19_TASK_STATE_WAS_UPDATE, rc.update_freq);
    // The new frequency can be read back as soon as the write is confirmed, before the poll brings
    // the register.
    EXPECT_NEAR(150.00833, pelka19_radio_control_get_freq(&rc), 1e-4);
    // The last poll was at 10, so the 30000 period is far from over; this poll is due because of
    // the write.
    EXPECT_EQ(frame(1, 3, {0, 0, 0, 28}), step(110));
    EXPECT_EQ(P19_TASK_STATE_WAS_UPDATE, rc.update_regs);
}

// The switch is bit 15 of mr1 and the other bits are kept: the station's 0x0001 becomes 0x8001
// when on and 0x0001 again when off.
TEST_F(P19Engine, SquelchWritesMr1WithBit15) {
    connect();
    pelka19_radio_control_set_sql(&rc, 1);
    EXPECT_EQ(frame(1, 16, {0, 3, 0, 1, 2, 0x80, 0x01}), step(100));
    EXPECT_EQ(0x8001, line.station.registers[3]);
    EXPECT_EQ(1, pelka19_radio_control_get_sql(&rc));
    // A poll that is due goes before the next write, so without this step the request at 120 would
    // be the poll and not the squelch write.
    step(110); // the poll after the write

    pelka19_radio_control_set_sql(&rc, 5); // no switch value: mr1 as it was, written all the same
    // The value is stored as given even though it does not change bit 15, which is still set from
    // the write before.
    EXPECT_EQ(5, rc.squelsh);
    EXPECT_EQ(frame(1, 16, {0, 3, 0, 1, 2, 0x80, 0x01}), step(120));
    step(130);
    pelka19_radio_control_set_sql(&rc, 0);
    EXPECT_EQ(frame(1, 16, {0, 3, 0, 1, 2, 0x00, 0x01}), step(140));
    EXPECT_EQ(0, pelka19_radio_control_get_sql(&rc));
}

// Two writes are queued at once. The frequency goes first, its poll comes next, and the squelch is
// sent after that.
TEST_F(P19Engine, WritesWaitForThePollAndGoInOrder) {
    connect();
    pelka19_radio_control_set_freq(&rc, 151.0f);
    pelka19_radio_control_set_sql(&rc, 1);
    // Byte 1 of a frame is the function: 16 writes registers, 3 reads them.
    EXPECT_EQ(16, step(100)[1]);
    EXPECT_EQ(P19_TASK_STATE_NEED_UPDATE, rc.update_squelsh);
    EXPECT_EQ(3, step(110)[1]); // the poll the frequency write asked for
    // The poll brought the station's mr1 back; the squelch asked for still goes on it.
    EXPECT_EQ(0x0001, rc.mr1);
    // The value is built when the request is made, from the mr1 just read: 0x0001 with bit 15 set
    // gives 0x8001.
    EXPECT_EQ(frame(1, 16, {0, 3, 0, 1, 2, 0x80, 0x01}), step(120));
    EXPECT_EQ(1, pelka19_radio_control_get_sql(&rc));
}

TEST_F(P19Engine, SilenceTimesOutBackToNoConnection) {
    connect();
    line.station.silent = true;
    // The poll of connect() was at 10, so the next is due at 30010 and nothing starts here.
    process(29999);
    EXPECT_EQ(P19_TASK_NONE, rc.task);
    EXPECT_EQ(frame(1, 3, {0, 0, 0, 28}), step(30010)); // 30000 after the last poll
    // The request went out at 30010 and the wait is 5000, so it still holds at 35009 and ends
    // exactly at 35010.
    process(35009);
    EXPECT_EQ(P19_SUBSTATE_WAIT_RESPONSE, rc.substate);
    process(35010);
    EXPECT_EQ(P19_SUBSTATE_TO_REQUEST, rc.substate);
    EXPECT_EQ(P19_TASK_STATE_NONE, rc.update_regs);
    // The time-out has ended the poll in this call; the connection is judged in the next one.
    EXPECT_EQ(1, pelka19_radio_control_isconnected(&rc));
    process(35011);
    EXPECT_EQ(0, pelka19_radio_control_isconnected(&rc));
    // The identity is still known: the link comes back with the next poll.
    line.station.silent = false;
    // A request that timed out is not handed out again.
    EXPECT_TRUE(read().empty());
    // The period counts from the request at 30010 and not from its time-out at 35010.
    EXPECT_EQ(frame(1, 3, {0, 0, 0, 28}), step(60010));
    process(60020);
    EXPECT_EQ(1, pelka19_radio_control_isconnected(&rc));
}

TEST_F(P19Engine, ErrorRepliesEndTheirTaskAndKeepTheCode) {
    // Makes the station answer function 17 with an error reply.
    line.station.errors[17] = P19_ERROR_BUSY;
    step(0);
    EXPECT_EQ(P19_TASK_STATE_NONE, rc.update_id);
    EXPECT_EQ(P19_TASK_NONE, rc.task);
    EXPECT_EQ(P19_ERROR_BUSY, rc.last_error_id);
    EXPECT_EQ(P19_ERROR_BUSY, pelka19_radio_control_protocol_error(&rc));

    line.station.errors.clear();
    step(10); // the poll still runs while there is no connection
    // A good reply to another request clears the protocol error.
    EXPECT_EQ(0, pelka19_radio_control_protocol_error(&rc));
    EXPECT_TRUE(step(20).empty()); // the next identity request waits its period
    // The refused identity request was made at 0, so its period of 30000 ends here, 10 before the
    // poll's.
    EXPECT_EQ(frame(1, 17, {}), step(30000));
    process(30010);
    EXPECT_EQ(1, pelka19_radio_control_isconnected(&rc));

    EXPECT_EQ(3, step(30020)[1]); // the poll is due first

    line.station.errors[16] = P19_ERROR_WRITE;
    pelka19_radio_control_set_freq(&rc, 160.0f);
    EXPECT_EQ(16, step(30030)[1]);
    // A refused write is dropped, not repeated: its flag falls back to none, and the station keeps
    // channel 6000.
    EXPECT_EQ(P19_TASK_STATE_NONE, rc.update_freq);
    EXPECT_EQ(P19_ERROR_WRITE, rc.last_error_set_regs);
    // The mask keeps the 13 channel bits and leaves out kf above them.
    EXPECT_EQ(6000, line.station.registers[5] & 0x1FFF);

    line.station.errors[3] = P19_ERROR_ADDRESS;
    // The last poll was just 10 earlier, so a write that was refused asks for a poll as well.
    EXPECT_EQ(3, step(30040)[1]);
    EXPECT_EQ(P19_ERROR_ADDRESS, rc.last_error_get_regs);
    EXPECT_EQ(P19_ERROR_ADDRESS, rc.last_error);
    process(30050);
    // A refused poll ends the connection like a silent one does, again in the process() after it.
    EXPECT_EQ(0, pelka19_radio_control_isconnected(&rc));
}

TEST_F(P19Engine, AReplySplitOrDamagedOnTheLine) {
    // The station's reply comes in two parts: carry() returns the first and flush() the rest.
    line.station.split_at = 4;
    process(0);
    const Bytes request = read();
    write(line.carry(request));
    // With part of the reply the task goes on waiting; the bytes are kept until the rest arrives.
    EXPECT_EQ(P19_TASK_STATE_SEND_UPDATE, rc.update_id);
    write(line.flush());
    EXPECT_EQ(P19_TASK_STATE_WAS_UPDATE, rc.update_id);

    line.station.split_at = 0;
    // The flag stays untouched for the rest of the test, yet the reply at 30010 is good: it
    // damages a single reply.
    line.station.corrupt_crc = true;
    step(10);
    // A reply with a wrong checksum counts as no reply, so the task ends through its time-out at
    // 10 + 5000.
    EXPECT_EQ(P19_TASK_STATE_SEND_UPDATE, rc.update_regs);
    process(5010);
    EXPECT_EQ(P19_TASK_STATE_NONE, rc.update_regs);
    // After the time-out no byte of the damaged reply is left to get in front of the next one.
    EXPECT_EQ(0, rc.chan.rx_len);
    EXPECT_EQ(frame(1, 3, {0, 0, 0, 28}), step(30010));
    EXPECT_EQ(P19_TASK_STATE_WAS_UPDATE, rc.update_regs);
}

TEST_F(P19Engine, ACutReplyIsDroppedAtTheTimeOutAndWhatFollowsIsRead) {
    process(0);
    read();
    // A reply cut after its byte count, then a whole identity reply.
    write(Bytes{1, 3, 200, 0, 0} + frame(1, 17, {4, 19, 0x5A, 0xC3, 0x83}));
    EXPECT_EQ(P19_TASK_STATE_SEND_UPDATE, rc.update_id);
    process(5000);
    EXPECT_EQ(P19_TASK_STATE_NONE, rc.update_id);
    // The held reply is decoded and taken at the next bytes from the line.
    write(Bytes{0});
    // The identity is accepted although its request has already timed out.
    EXPECT_EQ(P19_TASK_STATE_WAS_UPDATE, rc.update_id);
}

// One write() handles one good reply and keeps the bytes behind it; the next write() goes on from
// there.
TEST_F(P19Engine, TwoRepliesInOneChunkAreHandledOneByOne) {
    process(0);
    read();
    write(frame(1, 17, {4, 19, 0x5A, 0xC3, 0x83}) + get_regs_reply(1, 28));
    EXPECT_EQ(P19_TASK_STATE_WAS_UPDATE, rc.update_id);
    EXPECT_EQ(P19_TASK_STATE_NONE, rc.update_regs);
    // The byte itself belongs to no reply; it just makes the engine look at what it holds. The
    // register reply is then accepted although no poll was sent.
    write(Bytes{0x55});
    EXPECT_EQ(P19_TASK_STATE_WAS_UPDATE, rc.update_regs);
}

TEST_F(P19Engine, FailedParsesNeverHoldAReplyBack) {
    process(0);
    read();
    // An error reply carries the function with 128 added: 17 + 128 = 145.
    Bytes damaged = frame(1, 145, {2});
    damaged.back() ^= 1;
    // The leading 1, 3 takes the address of the damaged frame as a byte count of 1, so it looks
    // like a short register reply with a wrong checksum. Bad frames are passed over within the
    // same write(), unlike a good reply, which ends it.
    write(Bytes{1, 3} + damaged + frame(1, 17, {4, 19, 0x5A, 0xC3, 0x83}));
    EXPECT_EQ(P19_TASK_STATE_WAS_UPDATE, rc.update_id);
}

TEST_F(P19Engine, AShortRegisterReplyUpdatesOnlyItsRegisters) {
    connect();
    // Puts the record in the state of a poll for 28 registers that is under way, while the reply
    // brings 6.
    rc.get_regs_count = 28;
    rc.task = P19_TASK_GET_ALL_REGS;
    // A register beyond the six of the reply, marked so that an overwrite would show.
    rc.radio_regs.din = 0xAAAA;
    Bytes reply{1, 3, 12};
    for (int i = 0; i < 6; ++i) {
        reply.push_back(0x77);
        reply.push_back(static_cast<std::uint8_t>(i));
    }
    // The checksum covers all bytes before it, starts from 0xFFFF and is sent low byte first.
    const std::uint16_t crc = calc_crc16(0xFFFF, reply.data(), static_cast<int>(reply.size()));
    reply.push_back(crc & 0xFF);
    reply.push_back(crc >> 8);
    write(reply);
    // The registers hold 0x7700 to 0x7705. The first two form cw with the low half first, cntr is
    // the high byte of the third, and f is the low 13 bits of the last: 0x7705 & 0x1FFF = 0x1705.
    EXPECT_EQ(0x77017700u, rc.radio_regs.cw);
    EXPECT_EQ(0x77, rc.radio_regs.cntr);
    EXPECT_EQ(0x7703, rc.radio_regs.mr1);
    EXPECT_EQ(0x7704, rc.radio_regs.mr2);
    EXPECT_EQ(0x1705, rc.radio_regs.frrs.f);
    EXPECT_EQ(0xAAAA, rc.radio_regs.din);
}

TEST_F(P19Engine, HardwareFaultsCountOnlyInWork) {
    line.station.registers[26] = 1; // dv3
    step(0);
    step(10);
    // The fault is already decoded here, but it is not reported until the next process() enters
    // work.
    EXPECT_EQ(0x0001, rc.radio_regs.dv[2]);
    EXPECT_EQ(0, pelka19_radio_control_hardware_error(&rc));
    process(20);
    EXPECT_EQ(1, pelka19_radio_control_hardware_error(&rc));
}

TEST_F(P19Engine, ABackwardClockStepRestartsTheWaits) {
    process(100000);
    read();
    // This time lies before the start of the wait, so the wait of 5000 starts anew at 40000 and
    // ends at 45000, not at 105000.
    process(40000); // the clock steps a minute back
    EXPECT_EQ(P19_SUBSTATE_WAIT_RESPONSE, rc.substate);
    process(44999);
    EXPECT_EQ(P19_SUBSTATE_WAIT_RESPONSE, rc.substate);
    process(45000);
    EXPECT_EQ(P19_SUBSTATE_TO_REQUEST, rc.substate);
    // The identity period restarted from the step too.
    process(69999);
    // The poll is chosen because the identity is not due before 70000, 30000 after the step back.
    EXPECT_EQ(P19_TASK_GET_ALL_REGS, rc.task);
    read();
    // The poll was requested at 69999, so its wait ends exactly here. The call that ends a task
    // does not start the next, which is why the identity, due since 70000, follows at 75000.
    process(74999);
    EXPECT_EQ(P19_TASK_NONE, rc.task);
    process(75000);
    EXPECT_EQ(P19_TASK_GET_ID, rc.task);
}

TEST_F(P19Engine, TheRestOfARequestHandedOutInPartComesFirst) {
    process(0);
    // The request is four bytes: address, function and two checksum bytes. Three go out here, and
    // the next read() returns the one that is left.
    const Bytes first = read(3);
    EXPECT_EQ(3u, first.size());
    const Bytes rest = read(100);
    EXPECT_EQ(frame(1, 17, {}), first + rest);
    EXPECT_TRUE(read().empty());
}

// Calls without a record or buffer return 0, except the two getters that return -1; for the
// squelch 0 is a real setting.
TEST_F(P19Engine, NullRecordsAndArgumentsAreNeutral) {
    std::uint8_t bytes[4] = {};
    EXPECT_EQ(0, pelka19_radio_control_open(nullptr));
    EXPECT_EQ(0, pelka19_radio_control_process(nullptr, at(0)));
    EXPECT_EQ(0, pelka19_radio_control_close(nullptr));
    EXPECT_EQ(0, pelka19_radio_control_set_freq(nullptr, 150.0f));
    EXPECT_EQ(0, pelka19_radio_control_read(nullptr, bytes, 4));
    EXPECT_EQ(0, pelka19_radio_control_read(&rc, nullptr, 4));
    EXPECT_EQ(0, pelka19_radio_control_read(&rc, bytes, 0));
    EXPECT_EQ(0, pelka19_radio_control_write(nullptr, bytes, 4));
    EXPECT_EQ(0.0f, pelka19_radio_control_get_freq(nullptr));
    EXPECT_EQ(-1, pelka19_radio_control_get_sql(nullptr));
    EXPECT_EQ(-1, pelka19_radio_control_get_type_emission(nullptr));
    EXPECT_EQ(0, pelka19_radio_control_isconnected(nullptr));
    EXPECT_EQ(0, pelka19_radio_control_protocol_error(nullptr));
    EXPECT_EQ(0, pelka19_radio_control_hardware_error(nullptr));
    EXPECT_EQ(0, pelka19_show_uni(nullptr, reinterpret_cast<char*>(bytes), 4));
    EXPECT_EQ(0, pelka19_show_uni(&rc, nullptr, 4));
    EXPECT_EQ(0, pelka19_radio_control_showfd(nullptr, 1));
}

namespace {

// Compared character by character, so the spacing and the order of the lines count. The double
// percent sign is not a format here: it stands for two characters in the text.
const char fresh_dump[] = "\nShow Pelka 19 status:\n"
                          "         Control :\n"
                          "      radio addr : 1,\n"
                          " TO send request : 30000,\n"
                          "TO wait response : 5000,\n"
                          "           state : no connection(0),\n"
                          "            task : none(0),\n"
                          "     update freq : none(0),\n"
                          "  update squelsh : none(0),\n"
                          "       update id : none(0),\n"
                          "     update regs : none(0),\n"
                          "      last error : ok(0),\n"
                          "    last error id: ok(0),\n"
                          "last error get regs: ok(0),\n"
                          "last error set regs: ok(0),\n"
                          "      last error : ok(0),\n"
                          "       freq, MHz : 0.000000,\n"
                          "[frrs]        kf : 0,\n"
                          "[frrs]         f : 0,\n"
                          "         squelsh : no config(-1),\n"
                          "[mr1]        reg : 0x0000,\n"
                          "\n         Radio :\n"
                          "       freq, MHz : 0.000000,\n"
                          "[id]          id : 0,\n"
                          "[id]     poweron : 0x00,\n"
                          "[id]     flag_tx : 0,\n"
                          "[id]     flag_rx : 0,\n"
                          "[id]      flag_p : 5 W(0),\n"
                          "[id]     flag_ak : 0,\n"
                          "[id]     version : 0.0,\n"
                          "[cw]          cw : 0,\n"
                          "[cntr]   request : 0,\n"
                          "         squelsh : no config(-1),\n"
                          "[mr1]        mr1 : 0x0000,\n"
                          "[mr2]        mr2 : 0x0000,\n"
                          "[frrs]        kf : 0,\n"
                          "[frrs]         f : 0,\n"
                          "[pkm]   power, W : 0,\n"
                          "[pkm]      kfamp : 0,\n"
                          "[ksw]         kf : 0,\n"
                          "[tc]      tki, C : 0,\n"
                          "[tc]       tr, C : 0,\n"
                          "[varu]        kf : 60%% /  -6 dBm(0),\n"
                          "[varu]      v, V : 0,\n"
                          "[sql]        sql : 6 dB(0),\n"
                          "[din]            : 0x0000,\n"
                          "[dto]            : 0x0000,\n"
                          "[strs]           : 0x0000,\n"
                          "[pout]           : 0x0000,\n"
                          "[ad0]            : 0x0000,\n"
                          "[ad1]            : 0x0000,\n"
                          "[ad2]            : 0x0000,\n"
                          "[ad3]            : 0x0000,\n"
                          "[ad4]            : 0x0000,\n"
                          "[ad5]            : 0x0000,\n"
                          "[ad6]            : 0x0000,\n"
                          "[ad7]            : 0x0000,\n"
                          "[dv1]            : 0x0000,\n"
                          "[dv2]            : 0x0000,\n"
                          "[dv3]            : 0x0000,\n"
                          "[dv4]            : 0x0000,\n";

std::string read_all(int fd) {
    std::string text;
    char buffer[4096];
    // Reads until end of file, which comes after the write end of the pipe is closed; an error
    // ends the loop too.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, n);
    return text;
}

} // namespace

TEST_F(P19Engine, AFreshEngineDumpsItsStartingState) {
    EXPECT_EQ(fresh_dump, show());
    char small[40];
    // A small buffer gets the beginning of the text: 39 characters and a zero byte fill its 40.
    EXPECT_EQ(39, pelka19_radio_control_show(&rc, small, sizeof small));
    EXPECT_EQ(std::string(fresh_dump, 39), small);
}

TEST_F(P19Engine, TheDescriptorDumpPrintsOnePercentSignAndNamesUnknownValues) {
    int pipe_fds[2];
    ASSERT_EQ(0, ::pipe(pipe_fds));
    std::string expected = fresh_dump;
    expected.replace(expected.find("60%%"), 4, "60%");
    // The whole dump is written before anything reads it, so it has to fit in the pipe's buffer or
    // the call would block.
    EXPECT_EQ(static_cast<int>(expected.size()), pelka19_radio_control_showfd(&rc, pipe_fds[1]));
    ::close(pipe_fds[1]);
    EXPECT_EQ(expected, read_all(pipe_fds[0]));
    ::close(pipe_fds[0]);

    // Neither value has a name in the dump, so the number is printed beside "unknown" and the dump
    // goes on.
    rc.radio_regs.sql = 9;
    rc.state = 7;
    const std::string text = show();
    EXPECT_NE(std::string::npos, text.find("[sql]        sql : unknown(9),\n"));
    EXPECT_NE(std::string::npos, text.find("           state : unknown(7),\n"));
}

TEST_F(P19Engine, TheDumpShowsTheStationAfterWork) {
    // Set before connect(), because the dump shows what the poll brought. The high byte 0x32 is
    // 50.
    line.station.registers[6] = 0x3207; // pkm: 50 tenths of a watt on the 5 W transmitter
    line.station.identity.flag_p = 0;
    connect();
    const std::string text = show();
    EXPECT_NE(std::string::npos, text.find("           state : work(1),\n"));
    EXPECT_NE(std::string::npos, text.find("       freq, MHz : 150.000000,\n"));
    EXPECT_NE(std::string::npos, text.find("[pkm]   power, W : 5,\n"));
    EXPECT_NE(std::string::npos, text.find("[varu]        kf : 80%% /  -0 dBm(2),\n"));
    EXPECT_NE(std::string::npos, text.find("[id]     version : 2.3,\n"));
}
