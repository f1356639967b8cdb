// Eight libpri phones fill every TEI place of our basic-rate network side. One phone in a call
// loses its TEI (both answers to our identity check lost), a new phone takes the place, and the
// first phone speaks on its old TEI: with no place left, our side removes that TEI. The call on
// it is nobody's on the bus any more, so it must end toward the slot at once.
#include "PhoneBus.h"

#include <gtest/gtest.h>

#ifdef HAVE_LIBPRI
extern "C" {
#include <libpri.h>
}
#endif

#include <algorithm>
#include <string>
#include <vector>

namespace {

#ifdef HAVE_LIBPRI

using namespace phone_bus;
using namespace q931;

constexpr int phones_count = 8;
// The phone in the call, and the place a new phone takes.
constexpr int caller = 0;
constexpr int replaced = 1;
// The call is set up this long before the periodic check: the check's windows see no frame of
// the caller's link, so its TEI is freed when both its answers are lost.
constexpr long long lead_ms = 2500;

// A frame of ours removing the TEI (Q.921 identity remove).
bool removes(Bytes const& frame, int tei) {
    return frame.size() == 8 && frame[0] == 0xFE && frame[6] == 6 && frame[7] >> 1 == tei;
}

void remove_the_callers_tei(unsigned seed) {
    Bus bus(phones_count, 0.0, seed);
    Network network(bus);
    bus.slot = [&](Bytes const& m, int phone) { network.receive(m, phone); };
    int dropping = 0; // answers of the caller to our identity check that the relay loses
    bus.also_lose = [&](Phone const& p, Bytes const& frame, bool up) {
        bool const check_answer = up && frame.size() == 8 && frame[0] == 0xFC && frame[6] == 5;
        if (p.index != caller || !check_answer || dropping == 0)
            return false;
        --dropping;
        return true;
    };
    settle(bus, ISDN::LAPD_NT::check_period_ms - lead_ms);
    Phone& phone = *bus.phones[caller];
    int const tei = phone.tei;
    ASSERT_GE(tei, 64);

    q931_call* call = place_call(phone, false);
    int cref = -1;
    ASSERT_TRUE(run_until(bus, network, 2000, [&] {
        for (auto const& [value, connected_at] : network.placed_open())
            if (connected_at >= 0)
                cref = value;
        return cref >= 0;
    }));

    dropping = 2;
    ASSERT_TRUE(run_until(bus, network, 3 * ISDN::LAPD_NT_user::check_ms + lead_ms,
                          [&] { return !bus.holds_tei(tei); }));
    EXPECT_EQ(0, dropping);

    // The new phone takes the place freed; the phone it replaced still holds its own TEI here.
    int const old_tei = bus.phones[replaced]->tei;
    bus.replace(replaced);
    ASSERT_TRUE(run_until(bus, network, 1000, [&] { return bus.phones[replaced]->tei >= 0; }));
    ASSERT_NE(tei, bus.phones[replaced]->tei);
    ASSERT_TRUE(bus.holds_tei(old_tei));

    // The caller hangs up on its old TEI: our side has no place for it and removes the TEI.
    pri_hangup(phone.peer.pri, call, normal_clearing);
    ASSERT_TRUE(run_until(bus, network, 1000, [&] {
        return std::any_of(phone.down.begin(), phone.down.end(),
                           [&](Phone::Frame const& f) { return removes(f.bytes, tei); });
    }));
    long long const removed_at = bus.now();
    EXPECT_TRUE(bus.holds_tei(old_tei)); // the bus was full

    // Our side ends the call toward the slot in the phone's place: its DISCONNECT, cause 27,
    // the one the phone sent lost with the TEI.
    bool const over = run_until(bus, network, 1000, [&] {
        return network.open_calls() == 0 && bus.network_side().open_calls() == 0;
    });
    std::vector<Message> up; // the call's messages the slot got since
    for (Network::Received const& r : network.received)
        if (r.at >= removed_at && r.message.cref == cref)
            up.push_back(r.message);
    ASSERT_FALSE(up.empty());
    EXPECT_EQ(disconnect, up.front().type) << name_of_type(up.front().type);
    EXPECT_EQ(destination_out_of_order, up.front().cause);
    EXPECT_EQ(1, std::count_if(up.begin(), up.end(), [](Message const& m) {
                  return m.type == disconnect || m.type == release;
              }));
    EXPECT_TRUE(over) << network.open_calls() << " calls open in the slot, "
                      << bus.network_side().open_calls() << " in our table";
}

TEST(FullBusOfEightPhones, ARemovedTeiEndsItsPhonesCallTowardTheSlot) {
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        remove_the_callers_tei(seed);
        if (HasFatalFailure())
            return;
    }
}

#else

TEST(FullBusOfEightPhones, NeedsLibpri) {
    GTEST_SKIP() << "libpri is not installed";
}

#endif

} // namespace
