/*
 * Exercises Dpc through multiplexer.execute_dpc, which runs the active calls in one sweep. A call
 * stays active over further sweeps until it is deactivated or destroyed, and since the multiplexer
 * is shared, a call left active would run in later tests too. The fixture's calls append their
 * names to a common list, which shows both order and number of runs.
 */
#include "core/Dpc.h"
#include "core/Multiplexer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

struct Call {
    void OnRun() {
        calls->push_back(name);
        if (action)
            action();
    }
    Calls* calls = nullptr;
    std::string name;
    std::function<void()> action;
    Dpc dpc;
};

// Two calls in one array, so that the first has the lower address.
class DpcTest : public ::testing::Test {
protected:
    DpcTest() {
        for (int i = 0; i < 3; ++i) {
            call[i].calls = &calls;
            call[i].name = std::string(1, static_cast<char>('a' + i));
            call[i].dpc.Bind(&call[i], &Call::OnRun);
        }
    }
    Calls calls;
    Call call[3];
};

TEST_F(DpcTest, ActiveCallsRunInAddressOrderOncePerSweepUntilDeactivated) {
    call[2].dpc.Activate();
    call[0].dpc.Activate();
    // Activating twice does not queue a second run: a appears once per sweep.
    call[0].dpc.Activate();
    call[1].dpc.Deactivate();
    multiplexer.execute_dpc();
    multiplexer.execute_dpc();
    EXPECT_EQ((Calls{"a", "c", "a", "c"}), calls);

    call[0].dpc.Deactivate();
    call[2].dpc.Deactivate();
    calls.clear();
    multiplexer.execute_dpc();
    EXPECT_TRUE(calls.empty());
}

TEST_F(DpcTest, ChangesDuringASweep) {
    // a deactivates itself and c; b, activated by a, first runs in the next sweep.
    call[0].action = [this] {
        call[0].dpc.Deactivate();
        call[2].dpc.Deactivate();
        call[1].dpc.Activate();
    };
    call[0].dpc.Activate();
    call[2].dpc.Activate();
    multiplexer.execute_dpc();
    EXPECT_EQ((Calls{"a"}), calls);
    multiplexer.execute_dpc();
    EXPECT_EQ((Calls{"a", "b"}), calls);
    call[1].dpc.Deactivate();
}

TEST_F(DpcTest, CallMayDestroyItsOwner) {
    struct Doomed {
        // The sweep must not touch this Dpc after its handler returns, and must still go on to c.
        void OnRun() { delete this; }
        Dpc dpc;
    };
    auto* doomed = new Doomed;
    doomed->dpc.Bind(doomed, &Doomed::OnRun);
    doomed->dpc.Activate();
    call[2].dpc.Activate();
    multiplexer.execute_dpc();
    multiplexer.execute_dpc();
    EXPECT_EQ((Calls{"c", "c"}), calls);
    call[2].dpc.Deactivate();
}

TEST_F(DpcTest, UnboundOrReboundCalls) {
    // Static, so that the lambda can count without a capture.
    static int plain = 0;
    Dpc dpc;
    dpc.Activate();
    multiplexer.execute_dpc(); // no handler: runs and does nothing
    dpc.Bind([] { ++plain; });
    multiplexer.execute_dpc();
    // Replaces the handler but keeps the call active, so the next sweep runs a and leaves plain at
    // 1.
    dpc.Bind(&call[0], &Call::OnRun);
    multiplexer.execute_dpc();
    EXPECT_EQ(1, plain);
    EXPECT_EQ((Calls{"a"}), calls);
    EXPECT_TRUE(dpc.IsActive());
}

TEST_F(DpcTest, DestroyedCallLeavesTheLoop) {
    {
        Call gone;
        gone.calls = &calls;
        gone.name = "gone";
        gone.dpc.Bind(&gone, &Call::OnRun);
        // Destroyed while active; a sweep that still knew it would call into a dead object.
        gone.dpc.Activate();
    }
    multiplexer.execute_dpc();
    EXPECT_TRUE(calls.empty());
}

} // namespace
